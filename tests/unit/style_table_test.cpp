// Runs and distinct styles of a styled text.
#include <gtest/gtest.h>

#include "styles/face_tags.h"
#include "test_support.h"

namespace qhtml::testing {
namespace {

TEST(StyleTable, AlternatingStylesShareEntries) {
    const StyleRun a = PlainStyle(12), b = PlainStyle(12, 0, kFaceBold);
    std::u16string text;
    const auto runs = RunsOf({{u"a", a}, {u"b", b}, {u"a", a}, {u"b", b}}, text);
    const StyleTable table(text, runs);
    ASSERT_EQ(table.runs().size(), 4u);
    EXPECT_EQ(table.styles().size(), 2u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(table.runs()[i].styleIndex, i % 2);
        EXPECT_EQ(table.runs()[i].start, i);
    }
}

TEST(StyleTable, AFullTableAddsNothing) {
    StyleTable table(u"ab", 2);
    ASSERT_TRUE(table.AddRun(0, 12, 0, 0x112233, 0));
    ASSERT_TRUE(table.AddRun(1, 18, kFaceBold, 0, 5));
    EXPECT_FALSE(table.AddRun(2, 12, 0x0800, 0, 0)) << "the run array is full";
    ASSERT_EQ(table.runs().size(), 2u);
    ASSERT_EQ(table.styles().size(), 2u) << "nor is its style added";
    const StyleEntry& first = table.styles()[table.runs()[0].styleIndex];
    EXPECT_EQ(first.fontSize, 12);
    EXPECT_EQ(RgbOf(first), 0x112233u);
    EXPECT_EQ(first.red, 0x11);
    EXPECT_EQ(first.blue, 0x33);
    const StyleEntry& second = table.styles()[table.runs()[1].styleIndex];
    EXPECT_EQ(second.fontId, 5);
    EXPECT_EQ(second.face, kFaceBold);
}

// Every face bit tells styles apart; only five of them have tags.
TEST(StyleTable, UnnamedBitsSeparateStylesButHaveNoTags) {
    StyleTable table(u"xy", 3);
    table.AddRun(0, 12, 0x0800, 0, 0);
    table.AddRun(1, 12, 0x00C0, 0, 0);
    table.AddRun(2, 12, 0, 0, 0);
    EXPECT_EQ(table.styles().size(), 3u);
    for (const StyleEntry& style : table.styles()) EXPECT_EQ(FaceTagsOf(style.face), 0u) << style.face;
}

TEST(FaceTags, EachTaggedBitGivesItsTagAlone) {
    struct Bit {
        std::uint16_t face;
        unsigned tags;
    };
    const Bit bits[] = {
        {kFaceBold, FaceTagBit(TagKind::Bold)},
        {kFaceItalic, FaceTagBit(TagKind::Italic)},
        {kFaceUnderline, FaceTagBit(TagKind::Underline)},
        {kFaceSubscript, FaceTagBit(TagKind::Subscript)},
        {kFaceSuperscript, FaceTagBit(TagKind::Superscript)},
        {kFaceCondensed, 0},
        {kFaceExtended, 0},
        {kFaceStrikethrough, 0},
        {kFaceSmallCaps, 0},
        {0x0040, 0},
        {0x0080, 0},
    };
    constexpr unsigned kAllTags = (1u << kFaceTagOrder.size()) - 1;
    for (const Bit& bit : bits) {
        EXPECT_EQ(FaceTagsOf(bit.face), bit.tags) << bit.face;
        EXPECT_EQ(FaceTagsOf(static_cast<std::uint16_t>(~bit.face)), kAllTags & ~bit.tags) << bit.face;
    }
}

// Distinct styles, each a font and a colour; `crowded` chooses those whose
// hashes share their low 20 bits below `window`, so that they fall near one
// slot in any table of up to a million slots.
std::vector<StyleEntry> StylesCrowdedBy(std::size_t count, std::uint64_t (*hash)(const StyleEntry&),
                                        std::uint64_t window) {
    std::vector<StyleEntry> styles;
    for (std::uint32_t i = 0; styles.size() < count; ++i) {
        const StyleEntry style{static_cast<std::uint16_t>(i >> 24),
                               0,
                               12,
                               static_cast<std::uint8_t>(i >> 16),
                               static_cast<std::uint8_t>(i >> 8),
                               static_cast<std::uint8_t>(i)};
        if ((hash(style) & 0xFFFFF) < window) styles.push_back(style);
    }
    return styles;
}

constexpr std::uint64_t kKnownSeed = 0x5EED;

std::uint64_t UnderTheKnownSeed(const StyleEntry& style) { return StyleHash(style, kKnownSeed); }

// A hash fixed for good, the same in every process, as a field's author can
// compute it: the styles it crowds are spread by a seed of the process.
std::uint64_t FixedHash(const StyleEntry& style) {
    const std::uint64_t fontFaceSize =
        (std::uint64_t{style.fontId} << 32) | (std::uint64_t{style.face} << 16) | style.fontSize;
    std::uint64_t mixed =
        fontFaceSize * 0x9E3779B97F4A7C15ull ^ std::uint64_t{RgbOf(style)} * 0xC2B2AE3D27D4EB4Full;
    return mixed ^ (mixed >> 29);
}

std::vector<StyleEntry> OrdinaryStyles(std::size_t count) {
    std::vector<StyleEntry> styles;
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint32_t>((i * 7919) % count);
        styles.push_back({static_cast<std::uint16_t>(v % 17), static_cast<std::uint16_t>(v >> 3),
                          static_cast<std::uint16_t>(v), static_cast<std::uint8_t>(v * 31 >> 16),
                          static_cast<std::uint8_t>(v * 31 >> 8), static_cast<std::uint8_t>(v * 31)});
    }
    return styles;
}

struct StyleSetCase {
    const char* name;
    std::vector<StyleEntry> (*styles)();
    std::uint64_t seed;
    bool inOrder;  // whether a probe grows long enough to find styles in order
};

void PrintTo(const StyleSetCase& c, std::ostream* os) { *os << c.name; }

class StyleSets : public ::testing::TestWithParam<StyleSetCase> {};

// Each style used twice, in an order unrelated to its value: the indexes
// follow the first use and every run finds its own style, whether the
// styles are found by their hash or in order.
TEST_P(StyleSets, KeepTheOrderOfFirstUse) {
    const StyleSetCase& c = GetParam();
    const std::vector<StyleEntry> styles = c.styles();
    ASSERT_GT(styles.size(), 0u);
    const auto count = static_cast<std::int32_t>(styles.size());
    StyleTable table(u"", 2 * count, c.seed);
    for (std::int32_t run = 0; run < 2 * count; ++run) {
        const StyleEntry& style = styles[static_cast<std::size_t>(run % count)];
        ASSERT_TRUE(table.AddRun(run, style.fontSize, style.face, RgbOf(style), style.fontId));
    }
    EXPECT_EQ(table.findsStylesInOrder(), c.inOrder);
    EXPECT_EQ(table.styles().size(), static_cast<std::size_t>(count));
    for (std::int32_t run = 0; run < 2 * count; ++run) {
        const RunEntry& entry = table.runs()[static_cast<std::size_t>(run)];
        ASSERT_EQ(entry.styleIndex, run % count) << "run " << run;
        const StyleEntry& stored = table.styles()[static_cast<std::size_t>(entry.styleIndex)];
        const StyleEntry& style = styles[static_cast<std::size_t>(run % count)];
        ASSERT_EQ(stored.fontId, style.fontId);
        ASSERT_EQ(stored.fontSize, style.fontSize);
        ASSERT_EQ(stored.face, style.face);
        ASSERT_EQ(RgbOf(stored), RgbOf(style));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ByHash, StyleSets,
    ::testing::Values(
        StyleSetCase{"Ordinary", [] { return OrdinaryStyles(5000); }, ProcessStyleSeed(), false},
        StyleSetCase{"CrowdedByAFixedHash", [] { return StylesCrowdedBy(2000, FixedHash, 4096); },
                     ProcessStyleSeed(), false},
        StyleSetCase{"CrowdedUnderAKnownSeed", [] { return StylesCrowdedBy(1000, UnderTheKnownSeed, 64); },
                     kKnownSeed, true}),
    [](const ::testing::TestParamInfo<StyleSetCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qhtml::testing
