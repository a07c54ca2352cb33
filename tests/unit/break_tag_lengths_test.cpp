// Break tags whose lengths straddle the rooms the escaper writes into: a
// line end whose tag fits a replacement's room is written as one
// replacement, a longer one apart through the output, and the room kept
// ahead of the write position holds a step of the largest replacements.
// Each length is held to the unit-by-unit encoding for a line end that
// starts, sits inside and ends a text, in every encoding mode: with the
// break tag EncodeText builds, and with the one the settings' tag markup
// holds, which HTMLEncodeRaw and the conversion write.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/wide_string.h"
#include "encoding/entities.h"
#include "encoding/text_encoder.h"
#include "encoding/unit_search.h"
#include "html/tag_builders.h"
#include "html/tag_markup.h"
#include "reference_encoding.h"
#include "settings/conversion_settings.h"
#include "test_support.h"

namespace qhtml::testing {
namespace {

// The lengths of the built tag (angle brackets included) around each room:
// a replacement's, the most any one replacement needs, and a step of those.
// The tag alone and the tag with its line end each lie one below, at and one
// above the room.
std::vector<std::size_t> TagLengthsAroundTheRooms() {
    const std::size_t rooms[] = {kReplacementUnits, kMostReplacementUnits,
                                 kStepUnits * kMostReplacementUnits};
    std::vector<std::size_t> lengths;
    for (std::size_t room : rooms)
        for (std::size_t length = room - 2; length <= room + 1; ++length) lengths.push_back(length);
    return lengths;
}

// A tag text whose tag is length units long: "<b", an ampersand where it
// fits, padding and ">".  Where the mode escapes, the tag is then longer than
// its text.
WideString BreakTagText(std::size_t length, const ConversionSettings& settings) {
    const std::size_t ampersand = EncodeText(u"&", false, settings).size();
    const bool withAmpersand = length >= 3 + ampersand;
    WideString text = withAmpersand ? u"b&" : u"b";
    text.append(length - 3 - (withAmpersand ? ampersand : 0), u'r');
    return text;
}

struct LineEndText {
    std::string name;
    WideString units;
};

// Texts shorter than a window, of a few windows and of a few steps, sparse
// and dense in work, each with one line end first, in the middle or last.
// A markup character follows the line end, so that a replacement comes right
// after a tag written apart.
std::vector<LineEndText> LineEndTexts() {
    struct Fill {
        const char* name;
        WideString pattern;
    };
    const Fill fills[] = {{"plain", u"x"}, {"dense", u"\u00e9<\u20ac"}};
    struct Place {
        const char* name;
        std::size_t (*at)(std::size_t length);
        char16_t lineEnd;
    };
    const Place places[] = {
        {"first", [](std::size_t) { return std::size_t{0}; }, u'\r'},
        {"in the middle", [](std::size_t length) { return length / 2; }, u'\n'},
        {"last", [](std::size_t length) { return length - 1; }, u'\r'},
    };
    std::vector<LineEndText> texts;
    for (std::size_t length : {3u, 20u, 200u})
        for (const Fill& fill : fills)
            for (const Place& place : places) {
                WideString units;
                while (units.size() < length) units += fill.pattern;
                units.resize(length);
                const std::size_t at = place.at(length);
                units[at] = place.lineEnd;
                if (at + 1 < length) units[at + 1] = u'<';
                texts.push_back(
                    {std::to_string(length) + " " + fill.name + " units, line end " + place.name, units});
            }
    return texts;
}

struct Mode {
    const char* name;
    int encodingFlags;
};

const Mode kModes[] = {{"escaping", 0}, {"entity mode", 1}, {"no escaping", 2}};

TEST(BreakTagLengths, AroundEachRoomEqualTheUnitByUnitEncoding) {
    const std::vector<LineEndText> texts = LineEndTexts();
    int compared = 0;
    for (const Mode& mode : kModes) {
        ConversionSettings settings = ConversionSettings::defaults();
        settings.setEncodingFlags(mode.encodingFlags);
        for (std::size_t length : TagLengthsAroundTheRooms()) {
            settings.tag(TagKind::Break) = BreakTagText(length, settings);
            ASSERT_EQ(OpenTag(TagKind::Break, settings).size(), length) << mode.name;
            const TagMarkup tags(settings);
            ASSERT_EQ(tags.breakTag().size(), length) << mode.name;
            for (const LineEndText& text : texts) {
                const std::string expected = Narrow(ReferenceEncoding(text.units, true, settings));
                EXPECT_EQ(Narrow(EncodeText(text.units, true, settings)), expected)
                    << mode.name << ", a break tag of " << length << " units, " << text.name;
                EXPECT_EQ(Narrow(EncodeTextWithBreakTag(text.units, tags.breakTag(), settings)), expected)
                    << mode.name << ", a made break tag of " << length << " units, " << text.name;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace qhtml::testing
