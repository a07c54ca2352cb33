// Small builders shared by the unit tests.
#pragma once

#include <string>
#include <vector>

#include "base/wide_string.h"
#include "html/conversion_driver.h"
#include "styles/style_run.h"
#include "styles/style_table.h"

namespace qhtml::testing {

// A stretch of text in one style; start is filled in by the builder.
struct Piece {
    std::u16string text;
    StyleRun style;
};

inline StyleRun PlainStyle(std::uint16_t size = 12, std::uint32_t rgb = 0, std::uint16_t face = 0,
                           std::uint16_t font = 0) {
    StyleRun run;
    run.fontSize = size;
    run.rgb = rgb;
    run.face = face;
    run.fontId = font;
    return run;
}

inline StyleRun BoldStyle() { return PlainStyle(12, 0, kFaceBold); }

// Joins the pieces into one field, one run wherever the style changes, as the
// host's styles would be read.
inline std::vector<StyleRun> RunsOf(const std::vector<Piece>& pieces, std::u16string& text) {
    std::vector<StyleRun> runs;
    for (const Piece& piece : pieces) {
        StyleRun run = piece.style;
        run.start = static_cast<std::int32_t>(text.size());
        if (runs.empty() || !SameStyle(runs.back(), run)) runs.push_back(run);
        text += piece.text;
    }
    if (runs.empty()) runs.push_back(PlainStyle());
    return runs;
}

inline std::u16string Convert(const std::vector<Piece>& pieces, const ConversionSettings& settings) {
    std::u16string text;
    const std::vector<StyleRun> runs = RunsOf(pieces, text);
    return ConvertStyledText(StyleTable(text, runs), PreparedSettings(settings));
}

inline std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            out.push_back(static_cast<char>(unit));
        } else {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
        }
    }
    return out;
}

}  // namespace qhtml::testing
