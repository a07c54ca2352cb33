#include "registry.h"

#include <algorithm>
#include <map>
#include <utility>

namespace fmw {
namespace registry {
namespace {

using Key = std::pair<std::int16_t, std::array<char, 4>>;

std::map<Key, RegisteredFunction>& functions() {
    static std::map<Key, RegisteredFunction> instance;
    return instance;
}

}  // namespace

void add(RegisteredFunction function) {
    Key key{function.id, function.pluginId};
    functions()[key] = std::move(function);
}

void remove(const std::array<char, 4>& pluginId, std::int16_t id) { functions().erase(Key{id, pluginId}); }

std::vector<RegisteredFunction> list() {
    std::vector<RegisteredFunction> all;
    all.reserve(functions().size());
    for (const auto& entry : functions()) all.push_back(entry.second);
    return all;
}

const RegisteredFunction* findByName(const FM_Unichar* name, std::size_t length) {
    for (const auto& entry : functions()) {
        const std::vector<FM_Unichar>& registered = entry.second.name;
        if (registered.size() == length && std::equal(registered.begin(), registered.end(), name))
            return &entry.second;
    }
    return nullptr;
}

void clear() { functions().clear(); }

}  // namespace registry
}  // namespace fmw
