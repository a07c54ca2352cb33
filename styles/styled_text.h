// A field's characters and its style runs, as the conversion reads them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/wide_string.h"

namespace qhtml {

// A run as the text keeps it: where it starts, in 16-bit units, and its style
// as an index among the text's distinct styles.
struct RunEntry {
    std::int32_t start;
    std::int32_t styleIndex;
};

// One distinct style.
struct StyleEntry {
    std::uint16_t fontId;
    std::uint16_t face;
    std::uint16_t fontSize;
    std::uint8_t red, green, blue;
};

constexpr std::uint32_t RgbOf(const StyleEntry& style) {
    return (std::uint32_t{style.red} << 16) | (std::uint32_t{style.green} << 8) | style.blue;
}

// The runs in the order they were added, and every distinct style once, in
// the order of first use.  A style table fills them; the conversion reads
// them in place.
class StyledText {
public:
    const WideString& text() const { return text_; }
    const std::vector<RunEntry>& runs() const { return runs_; }
    const std::vector<StyleEntry>& styles() const { return styles_; }

protected:
    explicit StyledText(WideString characters) : text_(std::move(characters)) {}
    StyledText(StyledText&&) = default;
    StyledText& operator=(StyledText&&) = default;
    // Not deleted through this class, which has nothing virtual.
    ~StyledText() = default;

    WideString text_;
    std::vector<RunEntry> runs_;
    std::vector<StyleEntry> styles_;
};

}  // namespace qhtml
