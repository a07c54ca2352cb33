// Runs and distinct styles of a styled text.
#include <gtest/gtest.h>

#include "test_support.h"

namespace qhtml::testing {
namespace {

TEST(StyleTable, AlternatingStylesShareEntries) {
    const StyleRun a = plainStyle(12), b = plainStyle(12, 0, kFaceBold);
    std::u16string text;
    const auto runs = runsOf({{u"a", a}, {u"b", b}, {u"a", a}, {u"b", b}}, text);
    StyleTable table(text, runs);
    ASSERT_EQ(table.RunCount(), 4);
    EXPECT_EQ(table.StyleCount(), 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(table.StyleIndexOfRun(i), i % 2);
        EXPECT_EQ(table.RunStart(i), i);
    }
}

TEST(StyleTable, OutOfRangeQueriesChangeNothing) {
    StyleTable table(u"ab", 2);
    ASSERT_TRUE(table.AddRun(0, 12, 0, 0x112233, 0));
    ASSERT_TRUE(table.AddRun(1, 18, kFaceBold, 0, 5));
    EXPECT_FALSE(table.AddRun(2, 12, 0, 0, 0)) << "the run array is full";
    EXPECT_EQ(table.RunCount(), 2);
    EXPECT_EQ(table.RunStart(-1), -1);
    EXPECT_EQ(table.RunStart(2), -1);

    ASSERT_TRUE(table.SelectRun(0));
    EXPECT_FALSE(table.SelectRun(2));
    EXPECT_FALSE(table.SelectRun(-1));
    EXPECT_EQ(table.FontSize(), 12) << "the earlier selection stays";
    EXPECT_EQ(table.ColorRgb(), 0x112233u);
    EXPECT_EQ(table.Red(), 0x11);
    EXPECT_EQ(table.Blue(), 0x33);
}

TEST(StyleTable, FaceQueriesReadOneBitEach) {
    struct Bit {
        std::uint16_t face;
        bool (StyleTable::*query)() const;
    };
    const Bit bits[] = {
        {kFaceBold, &StyleTable::IsBold},           {kFaceItalic, &StyleTable::IsItalic},
        {kFaceUnderline, &StyleTable::IsUnderline}, {kFaceCondensed, &StyleTable::IsCondensed},
        {kFaceExtended, &StyleTable::IsExtended},   {kFaceStrikethrough, &StyleTable::IsStrikethrough},
        {kFaceSmallCaps, &StyleTable::IsSmallCaps}, {kFaceSuperscript, &StyleTable::IsSuperscript},
        {kFaceSubscript, &StyleTable::IsSubscript}};
    for (const Bit& bit : bits) {
        StyleTable table(u"x", 2);
        table.AddRun(0, 12, bit.face, 0, 0);
        table.AddRun(0, 12, static_cast<std::uint16_t>(~bit.face), 0, 0);
        table.SelectRun(0);
        EXPECT_TRUE((table.*bit.query)()) << bit.face;
        EXPECT_FALSE(table.IsPlain());
        table.SelectRun(1);
        EXPECT_FALSE((table.*bit.query)()) << bit.face;
    }
}

TEST(StyleTable, UnnamedBitsSeparateStylesButReportNothing) {
    StyleTable table(u"xy", 3);
    table.AddRun(0, 12, 0x0800, 0, 0);
    table.AddRun(1, 12, 0x00C0, 0, 0);
    table.AddRun(2, 12, 0, 0, 0);
    EXPECT_EQ(table.StyleCount(), 3);
    table.SelectRun(1);
    EXPECT_FALSE(table.IsUnderline()) << "0x0040 and 0x0080 are no underline";
    table.SelectRun(2);
    EXPECT_TRUE(table.IsPlain());
}

TEST(StyleTable, StylesKeepTheOrderOfFirstUse) {
    // Many distinct styles, each used twice, in an order unrelated to their values.
    constexpr int kStyles = 5000;
    StyleTable table(u"", 2 * kStyles);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < kStyles; ++i) {
            const int v = (i * 7919) % kStyles;
            table.AddRun(pass * kStyles + i, static_cast<std::uint16_t>(v),
                         static_cast<std::uint16_t>(v >> 3), static_cast<std::uint32_t>(v * 31),
                         static_cast<std::uint16_t>(v % 17));
        }
    EXPECT_EQ(table.StyleCount(), kStyles);
    for (int i = 0; i < kStyles; ++i) {
        EXPECT_EQ(table.StyleIndexOfRun(i), i);
        EXPECT_EQ(table.StyleIndexOfRun(kStyles + i), i);
    }
}

}  // namespace
}  // namespace qhtml::testing
