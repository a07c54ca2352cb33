// The encoder on texts long enough for its block paths, against a plain
// unit-by-unit encoding of the same rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/wide_string.h"
#include "encoding/entities.h"
#include "encoding/escaper.h"
#include "encoding/text_encoder.h"
#include "encoding/unit_search.h"
#include "html/tag_builders.h"
#include "reference_encoding.h"
#include "settings/conversion_settings.h"

namespace qhtml {
namespace {

using testing::ReferenceEncoding;

constexpr std::size_t kStepRoom = kStepUnits * kMostReplacementUnits;

// Units of every kind the encoder tells apart, drawn at random; pairs of
// surrogates land on block edges often enough.
WideString RandomText(std::size_t length, std::mt19937& random) {
    static const char16_t kPool[] = {u'a',  u'b',  u' ',   u'\t',  u'\r',  u'\n',  u'"',   u'&',
                                     u'\'', u'<',  u'>',   u';',   0x7F,   0x9F,   0xA0,   0xE9,
                                     0xFF,  0x100, 0x20AC, 0x4E2D, 0xD83D, 0xDE00, 0xFFFF, 0x01,
                                     0x0B,  0x1F,  0x85,   0xFDD0, 0xFFFE, 0xD83F, 0xDFFF};
    WideString text;
    for (std::size_t i = 0; i < length; ++i) {
        // Mostly plain letters, as in running text, so that clean blocks occur.
        text += random() % 4 != 0 ? u'x' : kPool[random() % std::size(kPool)];
    }
    return text;
}

struct Variant {
    const char* name;
    int encodingFlags;
    const char16_t* breakTag;
};

const Variant kVariants[] = {
    {"Basic", 0, u"br /"},
    {"Entity", 1, u"br /"},
    {"PassThrough", 2, u"br /"},
    {"BasicLongBreakTag", 0, u"br class=\"a long break tag\""},
    {"EntityNoBreakTag", 1, u""},
    {"Standards", 16, u"br /"},
    {"StandardsEntity", 17, u"br /"},
    {"StandardsPassThrough", 18, u"br /"},
    {"StandardsEntityNoBreakTag", 17, u""},
};

TEST(LongTextEncoding, EqualsTheUnitByUnitEncoding) {
    std::mt19937 random(7);
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length < 160; ++length) lengths.push_back(length);
    // Lengths beside steps and windows, and texts long enough for the room
    // to be made again as they grow.
    for (std::size_t length : {255u, 256u, 257u, 1000u, 16383u, 16384u, 16385u, 17508u, 70000u})
        lengths.push_back(length);
    int compared = 0;
    for (const Variant& variant : kVariants) {
        ConversionSettings settings = ConversionSettings::defaults();
        settings.setEncodingFlags(variant.encodingFlags);
        settings.tag(TagKind::Break) = variant.breakTag;
        for (std::size_t length : lengths) {
            const WideString text = RandomText(length, random);
            for (bool lineBreaks : {true, false}) {
                ASSERT_EQ(EncodeText(text, lineBreaks, settings),
                          ReferenceEncoding(text, lineBreaks, settings))
                    << variant.name << ", " << length << " units, line breaks " << lineBreaks;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0);
}

// A pair split across the edge of a 64-unit block, and one that ends the text.
TEST(LongTextEncoding, SurrogatePairsAtBlockEdges) {
    ConversionSettings settings = ConversionSettings::defaults();
    settings.setEncodingFlags(1);
    for (std::size_t at : {7u, 15u, 63u, 64u, 127u, 128u, 198u}) {
        WideString text(200, u'x');
        text[at] = 0xD83D;
        text[at + 1] = 0xDE00;
        EXPECT_EQ(EncodeText(text, true, settings), ReferenceEncoding(text, true, settings))
            << "pair at " << at;
    }
}

// Pairs every few units make a dense text, taken unit by unit in stretches;
// pairs far apart leave most blocks clean.  Either way some pairs straddle
// the ends of the parts a long text is escaped in.
TEST(LongTextEncoding, SurrogatePairsAcrossLongTexts) {
    ConversionSettings settings = ConversionSettings::defaults();
    settings.setEncodingFlags(1);
    for (std::size_t spacing : {5u, 97u}) {
        for (std::size_t shift = 0; shift < 3; ++shift) {
            WideString text(70000 + shift, u'x');
            for (std::size_t at = shift; at + 1 < text.size(); at += spacing) {
                text[at] = 0xD83D;
                text[at + 1] = 0xDE00;
            }
            EXPECT_EQ(EncodeText(text, true, settings), ReferenceEncoding(text, true, settings))
                << "a pair every " << spacing << " units from " << shift;
        }
    }
}

// Every unit writes a whole entry: the most a long text's room must hold.  The
// last 1,124 units of 17,508 are finished in one part of 1,024.
TEST(LongTextEncoding, TextsWhoseEveryUnitWritesAWholeEntry) {
    ConversionSettings settings = ConversionSettings::defaults();
    settings.setEncodingFlags(1);
    settings.tag(TagKind::Break) = u"br  /";  // "<br  />" and the line end: eight units
    for (std::size_t length : {17508u, 70000u})
        for (char16_t unit : {char16_t(0x4E2D), u'\r'}) {
            const WideString text(length, unit);
            EXPECT_EQ(EncodeText(text, true, settings), ReferenceEncoding(text, true, settings))
                << length << " units " << std::hex << static_cast<int>(unit);
        }
}

// A text that becomes more than twice itself outgrows its first room, a
// quarter more than itself: the room made then is for exactly what the rest
// becomes and one step of replacements, counted as the escaper writes it,
// so that the text is copied to larger room once.  A count one unit short
// would make the room grow again, by half, and one long would leave it
// larger than the output.
TEST(LongTextEncoding, TextsThatOutgrowTheirFirstRoomGetRoomForWhatTheyWrite) {
    const struct {
        const char* name;
        int encodingFlags;
        WideString pattern;
    } cases[] = {
        {"markup and line ends", 0, u"a<&>\"'\r\n"},
        {"line ends passed through", 2, u"<\r\n\r\n"},
        {"references, pairs and lone surrogates", 1,
         WideString(u"\u4E2D\u00E9\U0001F600") + char16_t(0xD800) + u'x' + char16_t(0xDC00) +
             u"\u0100&\r\u00A0\uFFFF\U0010FFFF\u03E8\u2710"},
    };
    for (const auto& c : cases)
        for (std::size_t start : {0u, 5000u}) {
            SCOPED_TRACE(::testing::Message() << c.name << " after " << start << " letters");
            ConversionSettings settings = ConversionSettings::defaults();
            settings.setEncodingFlags(c.encodingFlags);
            WideString text(start, u'x');
            while (text.size() < 60000) text += c.pattern;
            const WideString encoded = EncodeText(text, true, settings);
            ASSERT_GT(encoded.size(), 2 * text.size());
            EXPECT_EQ(encoded, ReferenceEncoding(text, true, settings));
            // In entity mode a start that grows has its room counted first.
            if (c.encodingFlags == 1 && start == 0) continue;
            EXPECT_EQ(encoded.capacity(), encoded.size() + kStepRoom);
        }
}

// In entity mode a long text whose start grows by more than a quarter gets
// room once, before it is escaped, for half again the least it becomes, or
// the most where that is less (CJK, whose room is then its output): it
// holds the text without growing, however the rest of the text compares
// with its start, and is at most half again what the text becomes.  A text
// that becomes more than that (here mostly markup) grows its room as the
// loop finds it needs more.
TEST(LongTextEncoding, EntityModeCountsTheRoomOfATextWhoseStartGrows) {
    const struct {
        const char* name;
        WideString start;
        WideString rest;
        bool heldByTheCount;
    } cases[] = {
        {"CJK", u"\u4E2D", u"\u4E2D", true},
        {"accented words", u"caf\u00E9 na\u00EFve ", u"caf\u00E9 na\u00EFve ", true},
        {"pairs", u"\U0001F600", u"\U0001F600x", true},
        {"CJK, then letters", u"\u4E2D", u"x", true},
        {"CJK, then markup", u"\u4E2D", u"<&\r\n", false},
    };
    for (const auto& c : cases)
        for (bool lineBreaks : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", line breaks " << lineBreaks);
            ConversionSettings settings = ConversionSettings::defaults();
            settings.setEncodingFlags(1);
            WideString text;
            while (text.size() < 2000) text += c.start;
            while (text.size() < 60000) text += c.rest;
            const WideString encoded = EncodeText(text, lineBreaks, settings);
            EXPECT_EQ(encoded, ReferenceEncoding(text, lineBreaks, settings));
            const std::size_t lineEnd = lineBreaks ? BreakTagFor(true, settings).size() + 1 : 0;
            const EntityLengthBounds bounds =
                EntityLengthBoundsPlain(text.data(), text.data() + text.size(), lineEnd);
            ASSERT_LE(bounds.least, encoded.size());
            ASSERT_GE(bounds.most, encoded.size());
            EXPECT_LE(encoded.capacity(), encoded.size() + encoded.size() / 2 + kStepRoom);
            if (c.heldByTheCount) {
                EXPECT_EQ(encoded.capacity(),
                          std::min(bounds.least + bounds.least / 2, bounds.most) + kStepRoom);
            }
        }
}

// No unit, and no pair, becomes less than the least or more than the most
// that the count ahead of entity mode's loop takes it for, in either entity
// mode, with line breaks or without: the room made from that count holds
// the output and is never more than half again the output.
TEST(LongTextEncoding, EveryUnitBecomesWithinItsEntityLengthBounds) {
    for (int flags : {1, 17})
        for (bool lineBreaks : {true, false}) {
            ConversionSettings settings = ConversionSettings::defaults();
            settings.setEncodingFlags(flags);
            const std::size_t lineEnd = lineBreaks ? BreakTagFor(true, settings).size() + 1 : 0;
            const auto check = [&](const WideString& text) {
                const std::size_t length = EncodeText(text, lineBreaks, settings).size();
                const EntityLengthBounds bounds =
                    EntityLengthBoundsPlain(text.data(), text.data() + text.size(), lineEnd);
                return bounds.least <= length && length <= bounds.most;
            };
            for (std::uint32_t unit = 0; unit < 0x10000; ++unit)
                ASSERT_TRUE(check(WideString(1, static_cast<char16_t>(unit))))
                    << "flags " << flags << ", unit " << std::hex << unit;
            for (char16_t high : {0xD800, 0xD83D, 0xDBFF})
                for (char16_t low : {0xDC00, 0xDE00, 0xDFFE, 0xDFFF})
                    ASSERT_TRUE(check(WideString{high, low}))
                        << "flags " << flags << ", pair " << std::hex << int{high} << " " << int{low};
        }
}

// A text cut into pieces, each escaped alone as the conversion does it,
// into one output: short and long pieces, pieces that
// end a block or the text, and pairs cut in two by a piece's end.  The
// escaper may read past a piece's end; what lies there is left to the next.
TEST(LongTextEncoding, PiecesEqualTheirOwnEncoding) {
    std::mt19937 random(5);
    for (const Variant& variant : kVariants) {
        ConversionSettings settings = ConversionSettings::defaults();
        settings.setEncodingFlags(variant.encodingFlags);
        settings.tag(TagKind::Break) = variant.breakTag;
        const WideString breakTag = OpenTag(TagKind::Break, settings);
        for (int round = 0; round < 20; ++round) {
            const WideString text = RandomText(700 + random() % 200, random);
            Escaper escaper(settings, breakTag);
            WideString expected;
            OutputBuffer writer;
            for (std::size_t from = 0; from < text.size();) {
                const std::size_t length = random() % 4 == 0 ? random() % 300 : random() % 70;
                const std::size_t to = std::min(text.size(), from + length);
                escaper.appendPiece(writer, text, from, to, true);
                expected += ReferenceEncoding(WideView(text).substr(from, to - from), true, settings);
                from = to;
            }
            ASSERT_EQ(writer.take(), expected) << variant.name << ", round " << round;
        }
    }
}

// A break tag too long for a slot is appended through the output, which may
// move the text to larger room: what is written after it must follow.
TEST(LongTextEncoding, LongBreakTagsThatMoveTheOutput) {
    ConversionSettings settings = ConversionSettings::defaults();
    settings.tag(TagKind::Break) = u"br class=\"a long break tag\"";
    std::mt19937 random(17);
    for (std::size_t lines : {1u, 40u, 3000u}) {
        WideString text;
        for (std::size_t i = 0; i < lines; ++i) text += WideString(random() % 40, u'x') + u"<\r";
        // Markup grows the output fourfold past the room made at the last line end.
        text += WideString(400, u'<') + RandomText(100, random);
        for (int flags : {0, 1, 2}) {
            settings.setEncodingFlags(flags);
            EXPECT_EQ(EncodeText(text, true, settings), ReferenceEncoding(text, true, settings))
                << lines << " lines, flags " << flags;
        }
    }
}

// Appending to an output that holds text already keeps that text.
TEST(LongTextEncoding, AppendsAfterWhatIsThere) {
    std::mt19937 random(11);
    const ConversionSettings settings = ConversionSettings::defaults();
    const WideString first = RandomText(300, random);
    const WideString second = RandomText(70000, random);
    WideString out;
    AppendEncodedText(out, first, true, settings);
    AppendEncodedText(out, second, true, settings);
    EXPECT_EQ(out, ReferenceEncoding(first, true, settings) + ReferenceEncoding(second, true, settings));
}

}  // namespace
}  // namespace qhtml
