// The external functions that modules have registered.  Callers hold HostLock().
#pragma once

#include <array>
#include <cstdint>

#include "fm_wrapper.h"
#include "objects.h"

namespace fmw {

struct RegisteredFunction {
    std::array<char, 4> pluginId{};
    std::int16_t id = 0;
    Units name;
    Units prototype;
    std::int16_t minParams = 0;
    std::int16_t maxParams = 0;
    std::uint32_t flags = 0;
    FM_ExternalFunction handler = nullptr;
};

namespace registry {

// Registering an existing (plug-in, id) pair replaces it.
void Add(RegisteredFunction function);
// Forgetting a pair that is not registered is no error.
void Remove(const std::array<char, 4>& pluginId, std::int16_t id);
// In ascending id, then plug-in id.
Vector<RegisteredFunction> List();
const RegisteredFunction* FindByName(const FM_Unichar* name, std::size_t length);
void Clear();

}  // namespace registry
}  // namespace fmw
