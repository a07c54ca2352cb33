// Two styles that differ in one attribute are never written as one: the
// output, read back tag by tag, shows every character in its own style.  Each
// attribute at its smallest and largest difference, and fields with enough
// distinct styles that the style table's slots and the markup writer's slots
// are shared by many of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace qhtml::testing {
namespace {

constexpr unsigned kBold = 1, kItalic = 2, kUnderline = 4, kSubscript = 8, kSuperscript = 16;

// What the output shows for one character.
struct ShownStyle {
    int element = -1;  // which style element it stands in, counted in the output
    int size = -1;
    long color = -1;
    unsigned faces = 0;
};

struct ReadBack {
    std::vector<ShownStyle> characters;
    std::string nestingError;  // empty when every tag closes the last one opened
};

unsigned FaceOfTag(const std::u16string& name) {
    if (name == u"strong") return kBold;
    if (name == u"em") return kItalic;
    if (name == u"u") return kUnderline;
    if (name == u"sub") return kSubscript;
    if (name == u"sup") return kSuperscript;
    return 0;
}

// The number after `key` inside a style attribute, or `fallback` without one.
long NumberAfter(const std::u16string& tag, const std::u16string& key, int base, long fallback) {
    const std::size_t at = tag.find(key);
    if (at == std::u16string::npos) return fallback;
    std::string digits;
    for (std::size_t i = at + key.size(); i < tag.size(); ++i) {
        const char16_t unit = tag[i];
        const bool digit = unit == u'-' || (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f');
        if (!digit) break;
        digits.push_back(static_cast<char>(unit));
    }
    return std::stol(digits, nullptr, base);
}

// Reads the default markup (paragraphs, span elements, the five default face
// tags) back into the style each character is shown in.
ReadBack ReadBackOf(const std::u16string& html) {
    struct Open {
        unsigned face;  // 0 for a style element
        ShownStyle shown;
    };
    ReadBack result;
    std::vector<Open> open;
    int elements = 0;
    auto current = [&] { return open.empty() ? ShownStyle{} : open.back().shown; };
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] != u'<') {
            if (html[i] != u'\r' && html[i] != u'\n') result.characters.push_back(current());
            continue;
        }
        const std::size_t end = html.find(u'>', i);
        if (end == std::u16string::npos) {
            result.nestingError = "unfinished tag";
            break;
        }
        const std::u16string tag = html.substr(i + 1, end - i - 1);
        i = end;
        const bool closing = tag.starts_with(u"/");
        const std::u16string name = tag.substr(closing ? 1 : 0, tag.find(u' ') - (closing ? 1 : 0));
        const unsigned face = FaceOfTag(name);
        if (name != u"span" && face == 0) continue;  // paragraphs and breaks
        if (closing) {
            if (open.empty() || open.back().face != face) {
                if (result.nestingError.empty()) result.nestingError = "</" + Narrow(name) + "> out of order";
                continue;
            }
            open.pop_back();
            continue;
        }
        ShownStyle shown = current();
        if (face != 0) {
            shown.faces |= face;
        } else {
            shown.element = elements++;
            shown.size = static_cast<int>(NumberAfter(tag, u"font-size: ", 10, shown.size));
            shown.color = NumberAfter(tag, u"color: #", 16, shown.color);
        }
        open.push_back({face, shown});
    }
    if (!open.empty() && result.nestingError.empty()) result.nestingError = "tags left open";
    return result;
}

unsigned FacesOf(std::uint16_t face) {
    return ((face & kFaceBold) ? kBold : 0) | ((face & kFaceItalic) ? kItalic : 0) |
           ((face & kFaceUnderline) ? kUnderline : 0) | ((face & kFaceSubscript) ? kSubscript : 0) |
           ((face & kFaceSuperscript) ? kSuperscript : 0);
}

bool SameElement(const StyleRun& a, const StyleRun& b) {
    return a.fontId == b.fontId && a.fontSize == b.fontSize && a.rgb == b.rgb;
}

// Converts one character per style, in order, and checks each character's
// shown style; a change of font, size or colour must open a new element.
// Answers the first few faults found, or nothing.
std::string FaultsOfOneCharacterRuns(const std::vector<StyleRun>& styles) {
    std::vector<Piece> pieces;
    for (const StyleRun& style : styles) pieces.push_back({u"x", style});
    const ReadBack shown = ReadBackOf(Convert(pieces, ConversionSettings::defaults()));
    std::string faults = shown.nestingError;
    if (shown.characters.size() != styles.size())
        return faults + " characters read back: " + std::to_string(shown.characters.size());
    int found = 0;
    for (std::size_t i = 0; i < styles.size() && found < 5; ++i) {
        const StyleRun& style = styles[i];
        const ShownStyle& got = shown.characters[i];
        const bool newElement =
            i == 0 || SameElement(styles[i - 1], style) || got.element != shown.characters[i - 1].element;
        if (got.size == static_cast<std::int16_t>(style.fontSize) &&
            got.color == static_cast<long>(style.rgb) && got.faces == FacesOf(style.face) && newElement)
            continue;
        ++found;
        faults += " [run " + std::to_string(i) + ": size " + std::to_string(got.size) + " colour " +
                  std::to_string(got.color) + " faces " + std::to_string(got.faces) +
                  (newElement ? "" : " in the element before") + "]";
    }
    return faults;
}

StyleRun WithFace(std::uint16_t face, const StyleRun& base = PlainStyle()) {
    StyleRun style = base;
    style.face = face;
    return style;
}

struct PairCase {
    std::string name;
    StyleRun first;
    StyleRun second;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class StylePair : public ::testing::TestWithParam<PairCase> {};

// Both orders, and the first style again after the second.
TEST_P(StylePair, KeptApart) {
    const PairCase& c = GetParam();
    EXPECT_EQ(FaultsOfOneCharacterRuns({c.first, c.second, c.first}), "");
    EXPECT_EQ(FaultsOfOneCharacterRuns({c.second, c.first, c.second}), "");
}

constexpr std::uint16_t kAllFaces =
    kFaceBold | kFaceItalic | kFaceUnderline | kFaceSubscript | kFaceSuperscript;

std::vector<PairCase> PairCases() {
    std::vector<PairCase> cases;
    const std::pair<const char*, std::uint16_t> faces[] = {{"bold", kFaceBold},
                                                           {"italic", kFaceItalic},
                                                           {"underline", kFaceUnderline},
                                                           {"subscript", kFaceSubscript},
                                                           {"superscript", kFaceSuperscript}};
    for (const auto& [name, bit] : faces) {
        cases.push_back({std::string(name) + "_alone", PlainStyle(), WithFace(bit)});
        cases.push_back({std::string(name) + "_among_all", WithFace(kAllFaces & ~bit), WithFace(kAllFaces)});
    }
    const PairCase others[] = {
        {"font_next", PlainStyle(12, 0, 0, 0), PlainStyle(12, 0, 0, 1)},
        {"font_farthest", PlainStyle(12, 0, 0, 0), PlainStyle(12, 0, 0, 0xFFFF)},
        {"size_next", PlainStyle(12), PlainStyle(13)},
        {"size_farthest", PlainStyle(1), PlainStyle(0x7FFF)},
        {"red_next", PlainStyle(12, 0x000000), PlainStyle(12, 0x010000)},
        {"red_farthest", PlainStyle(12, 0x00FFFF), PlainStyle(12, 0xFFFFFF)},
        {"green_next", PlainStyle(12, 0x000000), PlainStyle(12, 0x000100)},
        {"green_farthest", PlainStyle(12, 0xFF00FF), PlainStyle(12, 0xFFFFFF)},
        {"blue_next", PlainStyle(12, 0x000000), PlainStyle(12, 0x000001)},
        {"blue_farthest", PlainStyle(12, 0xFFFF00), PlainStyle(12, 0xFFFFFF)},
        {"green_1a_after_black", PlainStyle(12, 0x000000), PlainStyle(12, 0x001A00)},
    };
    cases.insert(cases.end(), std::begin(others), std::end(others));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(OneAttribute, StylePair, ::testing::ValuesIn(PairCases()),
                         [](const ::testing::TestParamInfo<PairCase>& info) { return info.param.name; });

// Many distinct styles in one field, then the first of them again, so that
// many styles share the slots where the style table keeps them (nearly half
// its slots are taken) and the markup writer's slots are each shared by two
// styles when the first ones come back.  Within each field most styles differ
// from many others in one attribute alone, so a table that overlooks that
// attribute would merge them.
struct CrowdCase {
    const char* name;
    StyleRun (*styleOf)(unsigned k);
};

void PrintTo(const CrowdCase& c, std::ostream* os) { *os << c.name; }

constexpr unsigned kCrowdStyles = 7000;
constexpr unsigned kCrowdStylesAgain = 1000;

unsigned Channel(unsigned value, int shift) { return (value & 0xFF) << shift; }

// The five face bits from the low bits of k.
std::uint16_t FaceOf(unsigned k) {
    const std::uint16_t faces[] = {kFaceBold, kFaceItalic, kFaceUnderline, kFaceSubscript, kFaceSuperscript};
    std::uint16_t face = 0;
    for (unsigned bit = 0; bit < 5; ++bit)
        if (k & (1u << bit)) face |= faces[bit];
    return face;
}

const CrowdCase kCrowdCases[] = {
    {"red_over_green", [](unsigned k) { return PlainStyle(12, Channel(k, 16) | Channel(k >> 8, 8)); }},
    {"green_over_blue", [](unsigned k) { return PlainStyle(12, Channel(k, 8) | Channel(k >> 8, 0)); }},
    {"blue_over_red", [](unsigned k) { return PlainStyle(12, Channel(k, 0) | Channel(k >> 8, 16)); }},
    {"size", [](unsigned k) { return PlainStyle(static_cast<std::uint16_t>(1 + k)); }},
    {"font", [](unsigned k) { return PlainStyle(12, 0, 0, static_cast<std::uint16_t>(k)); }},
    // Faces change within an element, and the element changes every 32 runs.
    {"faces_over_size",
     [](unsigned k) { return PlainStyle(static_cast<std::uint16_t>(12 + (k >> 5)), 0, FaceOf(k)); }},
    // Every run closes the faces of the one before with its element.
    {"faces_with_each_size",
     [](unsigned k) { return PlainStyle(static_cast<std::uint16_t>(12 + k), 0, FaceOf(k)); }},
};

class CrowdedField : public ::testing::TestWithParam<CrowdCase> {};

TEST_P(CrowdedField, EveryStyleKeptApart) {
    std::vector<StyleRun> runs;
    for (unsigned k = 0; k < kCrowdStyles + kCrowdStylesAgain; ++k)
        runs.push_back(GetParam().styleOf(k % kCrowdStyles));
    EXPECT_EQ(FaultsOfOneCharacterRuns(runs), "");
}

INSTANTIATE_TEST_SUITE_P(SharedSlots, CrowdedField, ::testing::ValuesIn(kCrowdCases),
                         [](const ::testing::TestParamInfo<CrowdCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qhtml::testing
