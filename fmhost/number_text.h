#pragma once

#include <cstdint>
#include <string>

namespace fmhost {

// The shortest decimal form that reads back as the same double, never in
// exponent notation (12 -> "12", 12.5 -> "12.5", 2^70 -> "1180591620717411300000").
// value must be finite.
std::string ShortestDecimal(double value);

}  // namespace fmhost
