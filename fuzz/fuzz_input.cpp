/*
 * Decodes a fuzzer's bytes into conversion settings and a text. The readers share one position
 * that moves forward, so the order of reads defines what each byte means, and changing it gives
 * saved inputs another meaning.
 */
#include "fuzz_input.h"

namespace qhtml::fuzz {

namespace {

// Units that take their own path through the encoder.
constexpr char16_t kSpecialUnits[] = {
    0x00A0, 0x00A9, 0x00E9, 0x00FF, 0x0080, 0x009F, 0x0100, 0x20AC, 0xFFFF, 0xFFFE,
    0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00, 0x0085, 0x2028, 0x0D0A, 0x0A0D,
};
constexpr std::size_t kSpecialCount = sizeof kSpecialUnits / sizeof kSpecialUnits[0];

}  // namespace

// Past the end it yields 0 and stays put, so short inputs still decode.
std::uint8_t FuzzInput::byte() { return position_ < size_ ? data_[position_++] : 0; }

std::uint16_t FuzzInput::word() {
    const std::uint16_t high = byte();
    return static_cast<std::uint16_t>(high << 8 | byte());
}

// Bytes below 0x80 stand for themselves, 0xFF takes the next two bytes as a unit, and the others
// index the table, wrapping round: 0x80 and 0x94 both give U+00A0.
char16_t FuzzInput::unit() {
    const std::uint8_t b = byte();
    if (b < 0x80) return b;
    if (b == 0xFF) return word();
    return kSpecialUnits[(b - 0x80u) % kSpecialCount];
}

std::u16string FuzzInput::text(std::size_t maxUnits) {
    // With maxUnits 12, a byte of 14 gives length 1.
    const std::size_t length = byte() % (maxUnits + 1);
    std::u16string units;
    for (std::size_t i = 0; i < length && !empty(); ++i) units.push_back(unit());
    return units;
}

namespace {

// Tag texts and the face come from host texts, which end before a U+0000.
std::u16string SettingText(FuzzInput& input, std::size_t maxUnits) {
    std::u16string text = input.text(maxUnits);
    return text.substr(0, text.find(u'\0'));
}

}  // namespace

std::u16string FuzzInput::rest() {
    std::u16string units;
    while (!empty()) units.push_back(unit());
    return units;
}

SettingsChoice ReadSettings(FuzzInput& input) {
    SettingsChoice choice;
    const std::uint8_t flags = input.byte();
    ConversionSettings& s = choice.settings;
    // Low six bits of zero keep the defaults and spend one byte; the top two choose encoding flags
    // 0, 8, 16 or 24.
    if ((flags & 0x3F) == 0) {
        s.setEncodingFlags((flags >> 6) * 8);
        return choice;
    }
    choice.defaultEscaping = false;
    s.paragraphFormat = input.byte() % 3;
    s.setFontFlags(input.byte() & 0x3F);
    s.setEncodingFlags(input.byte() & 0x1F);
    if (flags & 0x01) {
        const std::uint8_t ownTags = input.byte() & 0x7F;
        for (int kind = 0; kind < kTagKindCount; ++kind) {
            if (ownTags & (1u << kind)) {
                s.tags[static_cast<std::size_t>(kind)] = SettingText(input, 12);
                // Even an empty own text counts as not default.
                choice.defaultTags = false;
            }
        }
    }
    if (flags & 0x02) s.fontFace = SettingText(input, 16);
    if (flags & 0x04) {
        for (std::int16_t& size : s.fontSizes) size = static_cast<std::int16_t>(input.word());
    }
    return choice;
}

TextInput ReadTextInput(FuzzInput& input) {
    // Settings come first because rest() consumes everything left.
    TextInput read{ReadSettings(input), false, {}};
    read.lineBreaks = input.byte() & 1;
    read.text = input.rest();
    return read;
}

}  // namespace qhtml::fuzz
