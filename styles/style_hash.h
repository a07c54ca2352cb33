// The hash by which a style table finds a style among the distinct ones.
#pragma once

#include <cstdint>

#include "styles/styled_text.h"

namespace qhtml {

// Every field of the style mixed into every bit of the result, under a seed.
std::uint64_t StyleHash(const StyleEntry& style, std::uint64_t seed);

// The seed of this process, made at its first use from what no field can
// foresee.  Its making cannot fail.
std::uint64_t ProcessStyleSeed();

}  // namespace qhtml
