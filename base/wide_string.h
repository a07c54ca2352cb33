// The module's text type: a growable string of 16-bit (UTF-16) code units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qhtml {

using WideString = std::u16string;
using WideView = std::u16string_view;

// The two halves of a character outside the Basic Multilingual Plane.
constexpr bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
// The code point of a high and a low surrogate.
constexpr std::uint32_t CombineSurrogates(char16_t high, char16_t low) {
    return 0x10000 + ((static_cast<std::uint32_t>(high) - 0xD800) << 10) + (low - 0xDC00);
}

// Appends 7-bit ASCII text, unit for byte.
inline void AppendAscii(WideString& out, std::string_view ascii) { out.append(ascii.begin(), ascii.end()); }

inline WideString Widen(std::string_view ascii) { return WideString(ascii.begin(), ascii.end()); }

// Appends a value in decimal, with a minus sign when negative.
void AppendDecimal(WideString& out, std::int64_t value);

}  // namespace qhtml
