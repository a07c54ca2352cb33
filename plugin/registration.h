// The calculation functions the module registers with the host.
#pragma once

#include <cstdint>

#include "fm_wrapper.h"

namespace qhtml {

struct FunctionEntry {
    std::int16_t id;
    std::int16_t minParams;
    std::int16_t maxParams;
    FM_ExternalFunction handler;
};

// The host's option word for every function, passed unchanged.
constexpr std::uint32_t kFunctionFlags = 0xFF01;
// Function k takes its name and prototype from string kPrototypeBase + k.
constexpr unsigned kPrototypeBase = 102;

// One entry for each line of the table of functions, in its order.
extern const FunctionEntry kFunctions[];

// Registers every function in ascending id.  On a failure nothing stays
// registered, and the failure travels on.
void RegisterFunctions(std::uintptr_t instance);
// Unregisters every function, also past a failure, which then travels on.
void UnregisterFunctions();

}  // namespace qhtml
