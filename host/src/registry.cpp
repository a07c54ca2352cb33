#include "registry.h"

#include <algorithm>
#include <map>
#include <utility>

namespace fmw {
namespace registry {
namespace {

using Key = std::pair<std::int16_t, std::array<char, 4>>;

using Functions =
    std::map<Key, RegisteredFunction, std::less<Key>, Allocator<std::pair<const Key, RegisteredFunction>>>;

Functions& functions() {
    static Functions instance;
    return instance;
}

}  // namespace

void add(RegisteredFunction function) {
    Key key{function.id, function.pluginId};
    functions()[key] = std::move(function);
}

void remove(const std::array<char, 4>& pluginId, std::int16_t id) { functions().erase(Key{id, pluginId}); }

Vector<RegisteredFunction> list() {
    Vector<RegisteredFunction> all;
    all.reserve(functions().size());
    for (const auto& entry : functions()) all.push_back(entry.second);
    return all;
}

const RegisteredFunction* findByName(const FM_Unichar* name, std::size_t length) {
    for (const auto& entry : functions()) {
        const Units& registered = entry.second.name;
        if (registered.size() == length && std::equal(registered.begin(), registered.end(), name))
            return &entry.second;
    }
    return nullptr;
}

void clear() { functions().clear(); }

}  // namespace registry
}  // namespace fmw
