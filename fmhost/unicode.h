#pragma once

#include <string>
#include <string_view>

namespace fmhost {

// UTF-8 to UTF-16; characters outside the BMP become surrogate pairs and
// malformed bytes become U+FFFD.
std::u16string Utf16FromUtf8(std::string_view utf8);

}  // namespace fmhost
