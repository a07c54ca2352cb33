/*
 * Converts UTF-8 to UTF-16 by taking one character at a time off the front of a view. Each step
 * drops at least one byte, so the loop ends on malformed input too.
 */
#include "unicode.h"

namespace fmhost {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at the front of text and drops its bytes.
char32_t TakeCharacter(std::string_view& text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || length > text.size()) {
        text.remove_prefix(1);
        return kReplacement;
    }
    char32_t character = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            // Keeps the byte that broke the sequence, as it may start a character: E2 41 42 gives
            // U+FFFD, "A", "B".
            text.remove_prefix(i);
            return kReplacement;
        }
        character = (character << 6) | (byte(i) & 0x3F);
    }
    text.remove_prefix(length);
    // The least value each length may encode; C0 80 decodes to 0, below 0x80, and is replaced as
    // overlong.
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    bool valid =
        character >= smallest[length] && character <= 0x10FFFF && (character < 0xD800 || character > 0xDFFF);
    return valid ? character : kReplacement;
}

}  // namespace

std::u16string Utf16FromUtf8(std::string_view utf8) {
    std::u16string units;
    units.reserve(utf8.size());
    while (!utf8.empty()) {
        char32_t character = TakeCharacter(utf8);
        if (character < 0x10000) {
            units.push_back(static_cast<char16_t>(character));
        } else {
            // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200: D83D DE00.
            character -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (character >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (character & 0x3FF)));
        }
    }
    return units;
}

}  // namespace fmhost
