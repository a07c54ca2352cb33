// The settings record: defaults, resets, flag numbers and the size table.
#include <gtest/gtest.h>

#include "settings/conversion_settings.h"

namespace qhtml {
namespace {

// Patches the known differences by hand, then compares whole tables, so a further difference in
// any other tag or font size fails here.
TEST(Settings, LoadTimeDiffersFromDefaultsInThreePlaces) {
    ConversionSettings loaded = ConversionSettings::loadTime();
    const ConversionSettings defaults = ConversionSettings::defaults();
    EXPECT_EQ(loaded.tag(TagKind::Bold), u"b");
    EXPECT_EQ(loaded.tag(TagKind::Italic), u"i");
    EXPECT_TRUE(loaded.fontFace.empty());
    loaded.tag(TagKind::Bold) = u"strong";
    loaded.tag(TagKind::Italic) = u"em";
    loaded.fontFace = defaults.fontFace;
    EXPECT_EQ(loaded.tags, defaults.tags);
    EXPECT_EQ(loaded.fontSizes, defaults.fontSizes);
    EXPECT_EQ(loaded.paragraphFormat, 2);
}

// Each row expects the one-based position of the first entry that is at least the given points, or
// 7 when none is. With the defaults, 15 passes over 10, 12 and 14 and stops at 18, the fourth
// entry, while -5 already stops at the first.
TEST(Settings, HtmlSizeForScansTheTableInOrder) {
    struct Case {
        std::array<std::int16_t, 7> table;
        std::int16_t points;
        int size;
    };
    const std::array<std::int16_t, 7> defaults{10, 12, 14, 18, 24, 32, 48};
    const std::array<std::int16_t, 7> smaller{8, 10, 12, 14, 16, 18, 20};
    // A falling table shows that the scan doesn't rely on sorted sizes: 48 is met at once and
    // gives 1, where a binary search would step past it.
    const std::array<std::int16_t, 7> reversed{48, 32, 24, 18, 14, 12, 10};
    const Case cases[] = {{defaults, -5, 1}, {defaults, 10, 1}, {defaults, 11, 2}, {defaults, 14, 3},
                          {defaults, 15, 4}, {defaults, 24, 5}, {defaults, 32, 6}, {defaults, 33, 7},
                          {smaller, 13, 4},  {smaller, 21, 7},  {reversed, 1, 1},  {reversed, 48, 1},
                          {reversed, 49, 7}};
    for (const Case& c : cases) {
        ConversionSettings settings = ConversionSettings::defaults();
        settings.fontSizes = c.table;
        EXPECT_EQ(settings.htmlSizeFor(c.points), c.size) << c.points;
    }
}

// One object takes all three calls, so each call must also clear what the call before it set.
TEST(Settings, FontFlagsSetAllSixFieldsEveryTime) {
    ConversionSettings s = ConversionSettings::defaults();
    // 63 is bits 0 to 5 together. The colour is the odd field: it becomes 0 when its flag is set
    // and -1 when it is clear, while the other five are plain booleans.
    s.setFontFlags(63);
    EXPECT_EQ(s.defaultColor, 0);
    EXPECT_TRUE(s.skipControlOnlyRuns && s.ignoreFontFace && s.ignoreFontSize && s.ignoreFontColor &&
                s.useFontTags);
    s.setFontFlags(64);  // bits above 5 are ignored: the same as 0
    EXPECT_EQ(s.defaultColor, -1);
    EXPECT_FALSE(s.skipControlOnlyRuns || s.ignoreFontFace || s.ignoreFontSize || s.ignoreFontColor ||
                 s.useFontTags);
    s.setFontFlags(1 | 32);
    EXPECT_EQ(s.defaultColor, 0);
    EXPECT_TRUE(s.useFontTags);
    EXPECT_FALSE(s.ignoreFontFace);
}

// Flags replace the earlier state instead of adding to it: 4 | 8 after 3 must turn the first two
// fields off again, and 16 must drop both link fields.
TEST(Settings, EncodingFlags) {
    ConversionSettings s = ConversionSettings::defaults();
    s.setEncodingFlags(3);
    EXPECT_TRUE(s.latin1Charset && s.noEscaping);
    EXPECT_FALSE(s.noAutoLinks);
    EXPECT_FALSE(s.modernLinks);
    s.setEncodingFlags(4 | 8);
    EXPECT_FALSE(s.latin1Charset || s.noEscaping);
    EXPECT_TRUE(s.noAutoLinks && s.modernLinks);
    EXPECT_FALSE(s.standardsMode);
    s.setEncodingFlags(16);
    EXPECT_TRUE(s.standardsMode);
    EXPECT_FALSE(s.noAutoLinks || s.modernLinks);
    // 32 sets none of these three fields, yet the call still clears the standards mode left by 16.
    s.setEncodingFlags(32);
    EXPECT_FALSE(s.noAutoLinks || s.modernLinks || s.standardsMode);
}

// Every field checked here is first moved off its default, so a reset that does too much shows up
// as clearly as one that does too little.
TEST(Settings, ResetsTouchOnlyTheirFields) {
    ConversionSettings s = ConversionSettings::defaults();
    s.fontFace = u"Georgia";
    s.tag(TagKind::Bold) = u"b";
    s.fontSizes[0] = 99;
    s.noAutoLinks = s.modernLinks = s.standardsMode = true;
    s.resetTags();
    EXPECT_EQ(s.tag(TagKind::Bold), u"strong");
    EXPECT_EQ(s.fontFace, u"Georgia");
    EXPECT_EQ(s.fontSizes[0], 99);
    // The narrower resets leave the flags alone; only resetAll below clears them and brings the
    // font face back.
    s.resetFontSizes();
    EXPECT_EQ(s.fontSizes[0], 10);
    EXPECT_TRUE(s.noAutoLinks);
    s.resetAll();
    EXPECT_EQ(s.fontFace, u"Verdana, Arial, Helvetica, sans-serif");
    EXPECT_FALSE(s.noAutoLinks || s.modernLinks || s.standardsMode);
}

}  // namespace
}  // namespace qhtml
