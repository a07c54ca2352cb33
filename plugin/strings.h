// The string lookup shared by registration and the host's string requests.
#pragma once

#include <cstdint>

namespace qhtml {

// Copies string `id` (131 answers string 1), cut to fit, into the host's
// buffer; with capacity 0 nothing at all is written.
void LookupString(std::uintptr_t instance, unsigned id, std::uint16_t* buffer, std::uint32_t capacity);

}  // namespace qhtml
