// How a text value reads as a number.
#include <charconv>
#include <limits>
#include <string>

#include "objects.h"

namespace fmw {
namespace {

// Copies the sign-free ASCII digits at the start of a text into a string for std::from_chars,
// which does not depend on the C locale, and applies the sign afterwards.
bool IsDigit(FM_Unichar unit) { return unit >= '0' && unit <= '9'; }

}  // namespace

// Optional spaces, an optional sign, then digits with an optional fraction
// (".5" counts too); whatever follows is ignored.
double LeadingNumber(const FM_Unichar* units, std::size_t count) {
    std::size_t at = 0;
    while (at < count && units[at] == ' ') ++at;
    bool negative = false;
    if (at < count && (units[at] == '+' || units[at] == '-')) negative = units[at++] == '-';

    std::string digits;
    bool integerDigits = false;
    while (at < count && IsDigit(units[at])) {
        digits.push_back(static_cast<char>(units[at++]));
        integerDigits = true;
    }
    bool fractionDigits = false;
    if (at < count && units[at] == '.') {
        std::string fraction = ".";
        ++at;
        while (at < count && IsDigit(units[at])) {
            fraction.push_back(static_cast<char>(units[at++]));
            fractionDigits = true;
        }
        // A point without digits after it is dropped, so "12." reads as 12.
        if (fractionDigits) digits += fraction;
    }
    if (!integerDigits && !fractionDigits) return 0;
    if (!integerDigits) digits.insert(digits.begin(), '0');

    double value = 0;
    auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Out of range means too large or too small, and a nonzero digit before the point tells which.
    // A 1 with 400 zeros gives infinity; "0." with 400 zeros and a 1 gives 0.
    if (parsed.ec == std::errc::result_out_of_range)
        value =
            digits.find_first_not_of("0.") < digits.find('.') ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

}  // namespace fmw
