#include "plugin/strings.h"

#include <algorithm>
#include <cstring>

#include "plugin/load_string.h"

namespace qhtml {

namespace {

constexpr unsigned kOptionsRequest = 131;
constexpr unsigned kOptionsString = 1;

}  // namespace

void LookupString(std::uintptr_t instance, unsigned id, std::uint16_t* buffer, std::uint32_t capacity) {
    // The platform call would hand back a pointer into the host's buffer for 0.
    if (capacity == 0 || buffer == nullptr) return;
    // The resource is read in place and copied here, so that a missing string
    // writes nothing and a short buffer is cut the same way on every platform.
    const std::uint16_t* resource = nullptr;
    std::uint16_t* const pointerSlot = reinterpret_cast<std::uint16_t*>(&resource);
    const int length =
        LoadStringResource(instance, id == kOptionsRequest ? kOptionsString : id, pointerSlot, 0);
    if (length <= 0 || resource == nullptr) return;
    const std::uint32_t copied = std::min<std::uint32_t>(static_cast<std::uint32_t>(length), capacity - 1);
    std::memcpy(buffer, resource, copied * sizeof *buffer);
    buffer[copied] = 0;
}

}  // namespace qhtml
