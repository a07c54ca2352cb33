#include "number_text.h"

#include <charconv>
#include <cstdlib>

namespace fmhost {

// The shortest round-trip digits come from the scientific form, which is then
// written out positionally, so large values end in zeros rather than in the
// binary value's exact digits.
std::string ShortestDecimal(double value) {
    if (value == 0) return "0";  // also for -0
    char scientific[32];
    auto written =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    std::string form(scientific, written.ptr);

    std::string sign = form[0] == '-' ? "-" : "";
    std::size_t exponentAt = form.find('e');
    int exponent = std::atoi(form.c_str() + exponentAt + 1);
    std::string digits;
    for (std::size_t i = sign.size(); i < exponentAt; ++i)
        if (form[i] != '.') digits += form[i];

    int integerDigits = exponent + 1;
    if (integerDigits <= 0) return sign + "0." + std::string(-integerDigits, '0') + digits;
    if (integerDigits >= static_cast<int>(digits.size()))
        return sign + digits + std::string(integerDigits - digits.size(), '0');
    return sign + digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
}

}  // namespace fmhost
