// Reading a fuzz input: settings from its first bytes, then units and runs.
// Bytes are copied out, never cast, and every value is masked to one the
// module can be given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/conversion_settings.h"

namespace qhtml::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }
    // The next byte, or 0 past the end.
    std::uint8_t byte();
    std::uint16_t word();
    // A unit from a byte: ASCII as it is (CR, LF and U+0000 included), a few
    // bytes for units the encoder treats apart (Latin-1, references, lone
    // surrogates, U+FFFF), and 0xFF for the next two bytes as any unit.
    char16_t unit();
    // A text of up to maxUnits units, its length from the next byte.
    std::u16string text(std::size_t maxUnits);
    // Every unit left in the input.
    std::u16string rest();

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// What the settings the input chose keep of the defaults, for the oracles.
struct SettingsChoice {
    ConversionSettings settings = ConversionSettings::defaults();
    bool defaultTags = true;
    // The defaults but perhaps for the encoding flags of modern links and of
    // a standards-mode page, none of which changes the text a reader sees.
    bool defaultEscaping = true;
};

// A settings record from the next bytes: flags, paragraph format, and
// optionally own tag texts, face and sizes.  A first byte whose low six bits
// are 0 keeps the defaults, its top two bits choosing the encoding flags 8
// and 16, so that the oracles that need default escaping are reached often.
SettingsChoice ReadSettings(FuzzInput& input);

// A plain text to encode: settings, whether line ends become breaks, and
// every unit left.  The encoder's and the link detection's targets read the
// same layout, so one corpus serves both.
struct TextInput {
    SettingsChoice choice;
    bool lineBreaks;
    std::u16string text;
};
TextInput ReadTextInput(FuzzInput& input);

}  // namespace qhtml::fuzz
