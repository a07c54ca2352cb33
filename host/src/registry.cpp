/*
 * Keeps the registered functions in one process-wide map ordered by id, then plug-in id: Add and
 * Remove address an entry by that pair, List copies the records out, and FindByName scans for an
 * exact name and returns the first match in key order.
 */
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

Functions& RegisteredFunctions() {
    static Functions instance;
    return instance;
}

}  // namespace

void Add(RegisteredFunction function) {
    Key key{function.id, function.pluginId};
    RegisteredFunctions()[key] = std::move(function);
}

void Remove(const std::array<char, 4>& pluginId, std::int16_t id) {
    RegisteredFunctions().erase(Key{id, pluginId});
}

Vector<RegisteredFunction> List() {
    Vector<RegisteredFunction> all;
    all.reserve(RegisteredFunctions().size());
    for (const auto& entry : RegisteredFunctions()) all.push_back(entry.second);
    return all;
}

// The pointer refers into the map, so it lasts only until that entry is removed.
const RegisteredFunction* FindByName(const FM_Unichar* name, std::size_t length) {
    for (const auto& entry : RegisteredFunctions()) {
        const Units& registered = entry.second.name;
        // Comparing lengths first keeps std::equal within name, which needs no terminator.
        if (registered.size() == length && std::equal(registered.begin(), registered.end(), name))
            return &entry.second;
    }
    return nullptr;
}

void Clear() { RegisteredFunctions().clear(); }

}  // namespace registry
}  // namespace fmw
