// Reading the module's string resources through the platform.
#pragma once

#include <cstdint>

namespace qhtml {

// Copies at most capacity - 1 units of string `id` and a terminating U+0000
// into buffer; an id the module does not hold copies nothing.  Answers the
// number of units copied.  As on Windows, capacity 0 would hand back a pointer
// to the resource instead, so callers never pass 0.
int loadString(std::uintptr_t instance, unsigned id, std::uint16_t* buffer, int capacity);

}  // namespace qhtml
