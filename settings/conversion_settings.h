// The record of settings that steers every conversion.
#pragma once

#include <array>
#include <cstdint>

#include "base/wide_string.h"

namespace qhtml {

enum class TagKind : int { Paragraph = 0, Break, Bold, Italic, Underline, Subscript, Superscript };
constexpr int kTagKindCount = 7;

struct ConversionSettings {
    std::int32_t paragraphFormat = 2;  // 0 none, 1 "\r", 2 "\r\r"
    std::array<std::int16_t, 7> fontSizes{};
    std::array<WideString, kTagKindCount> tags;
    WideString fontFace;
    std::int32_t defaultColor = -1;  // -1 none, 0 black
    bool skipControlOnlyRuns = false;
    bool ignoreFontFace = false;
    bool ignoreFontSize = false;
    bool ignoreFontColor = false;
    bool useFontTags = false;
    bool latin1Charset = false;
    bool noEscaping = false;
    bool noAutoLinks = false;
    // https, mailto and e-mail addresses become links too, and trailing
    // punctuation stays outside a link.
    bool modernLinks = false;
    // The page opens with a doctype and a meta charset, and the characters
    // that HTML forbids are written as U+FFFD (a reference on Latin-1 pages).
    bool standardsMode = false;

    // What the record holds when the module is loaded, before any initialisation.
    static ConversionSettings loadTime();
    static ConversionSettings defaults();

    void resetFontSizes();
    void resetTags();
    void resetAll();
    void setFontFlags(std::int32_t number);
    void setEncodingFlags(std::int32_t number);

    // HTML font size 1 to 7 for a point size, from the fontSizes thresholds.
    int htmlSizeFor(std::int16_t pointSize) const;

    const WideString& tag(TagKind kind) const { return tags[static_cast<int>(kind)]; }
    WideString& tag(TagKind kind) { return tags[static_cast<int>(kind)]; }
};

}  // namespace qhtml
