// The module's text type: a growable string of 16-bit (UTF-16) code units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qhtml {

using WideString = std::u16string;
using WideView = std::u16string_view;

// Appends 7-bit ASCII text, unit for byte.
inline void appendAscii(WideString& out, std::string_view ascii) { out.append(ascii.begin(), ascii.end()); }

inline WideString widen(std::string_view ascii) { return WideString(ascii.begin(), ascii.end()); }

// Appends a value in decimal, with a minus sign when negative.
void appendDecimal(WideString& out, std::int64_t value);

}  // namespace qhtml
