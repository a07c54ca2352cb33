// Reading the module's string resources through the platform.
#pragma once

#include <cstdint>

namespace qhtml {

// The platform's string call, with its Windows meaning: copies at most
// capacity - 1 units of string `id` and a terminating U+0000 into buffer, and
// answers the number of units copied; an id the module does not hold copies
// nothing and answers 0.  With capacity 0 it stores a read-only pointer to the
// resource's units in buffer instead, and answers the string's length.
int LoadStringResource(std::uintptr_t instance, unsigned id, std::uint16_t* buffer, int capacity);

}  // namespace qhtml
