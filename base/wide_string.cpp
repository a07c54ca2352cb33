#include "base/wide_string.h"

namespace qhtml {

void AppendDecimal(WideString& out, std::int64_t value) {
    // The magnitude is taken unsigned so that the most negative value has one too.
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char16_t digits[20];  // 2^64 has 20 decimal digits
    char16_t* first = digits + sizeof digits / sizeof digits[0];
    do {
        *--first = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) out.push_back(u'-');
    out.append(first, digits + sizeof digits / sizeof digits[0] - first);
}

}  // namespace qhtml
