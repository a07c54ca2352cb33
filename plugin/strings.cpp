#include "plugin/strings.h"

#include <limits>

#include "plugin/load_string.h"

namespace qhtml {

namespace {

constexpr unsigned kOptionsRequest = 131;
constexpr unsigned kOptionsString = 1;

}  // namespace

void lookupString(std::uintptr_t instance, unsigned id, std::uint16_t* buffer, std::uint32_t capacity) {
    // The platform call would hand back a pointer into the host's buffer for 0.
    if (capacity == 0 || buffer == nullptr) return;
    constexpr std::uint32_t kMaxCapacity = std::numeric_limits<int>::max();
    const int units = static_cast<int>(capacity < kMaxCapacity ? capacity : kMaxCapacity);
    loadString(instance, id == kOptionsRequest ? kOptionsString : id, buffer, units);
}

}  // namespace qhtml
