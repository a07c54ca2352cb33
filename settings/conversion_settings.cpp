/*
 * Fills the settings record and maps point sizes to HTML sizes. Both starting states come from
 * resetAll, after which loadTime replaces the bold and italic tags and empties the font face. The
 * flag setters overwrite every field they cover, so a zero bit clears what an earlier call set.
 */
#include "settings/conversion_settings.h"

namespace qhtml {

namespace {

constexpr std::array<std::int16_t, 7> kDefaultFontSizes{10, 12, 14, 18, 24, 32, 48};
constexpr const char* kDefaultTags[kTagKindCount] = {"p", "br /", "strong", "em", "u", "sub", "sup"};
constexpr const char* kDefaultFontFace = "Verdana, Arial, Helvetica, sans-serif";

bool Bit(std::int32_t number, int index) { return (number >> index) & 1; }

}  // namespace

ConversionSettings ConversionSettings::loadTime() {
    ConversionSettings settings = defaults();
    settings.tag(TagKind::Bold) = u"b";
    settings.tag(TagKind::Italic) = u"i";
    settings.fontFace.clear();
    return settings;
}

ConversionSettings ConversionSettings::defaults() {
    ConversionSettings settings;
    settings.resetAll();
    return settings;
}

void ConversionSettings::resetFontSizes() { fontSizes = kDefaultFontSizes; }

void ConversionSettings::resetTags() {
    for (int kind = 0; kind < kTagKindCount; ++kind) tags[kind] = Widen(kDefaultTags[kind]);
}

void ConversionSettings::resetAll() {
    resetTags();
    resetFontSizes();
    paragraphFormat = 2;
    fontFace = Widen(kDefaultFontFace);
    defaultColor = -1;
    skipControlOnlyRuns = ignoreFontFace = ignoreFontSize = ignoreFontColor = false;
    useFontTags = latin1Charset = noEscaping = noAutoLinks = modernLinks = standardsMode = false;
}

// Bit 0 chooses a colour, not a boolean: 5 (bits 0 and 2) gives black and ignores the font face,
// while 4 gives no default colour.
void ConversionSettings::setFontFlags(std::int32_t number) {
    defaultColor = Bit(number, 0) ? 0 : -1;
    skipControlOnlyRuns = Bit(number, 1);
    ignoreFontFace = Bit(number, 2);
    ignoreFontSize = Bit(number, 3);
    ignoreFontColor = Bit(number, 4);
    useFontTags = Bit(number, 5);
}

void ConversionSettings::setEncodingFlags(std::int32_t number) {
    latin1Charset = Bit(number, 0);
    noEscaping = Bit(number, 1);
    noAutoLinks = Bit(number, 2);
    modernLinks = Bit(number, 3);
    standardsMode = Bit(number, 4);
}

// The first threshold not below the size decides, so they need to ascend. With the defaults, 13
// passes 10 and 12, stops at 14 and gives 3.
int ConversionSettings::htmlSizeFor(std::int16_t pointSize) const {
    for (int i = 0; i < 7; ++i)
        if (pointSize <= fontSizes[i]) return i + 1;
    return 7;
}

}  // namespace qhtml
