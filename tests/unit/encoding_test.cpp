/*
 * Checks how text is turned into HTML: which units are escaped, named or written as decimal
 * references, what happens at line ends, and how quotes come back in tag texts. Most tests are
 * tables whose rows name a mode; SettingsFor turns it into settings, and the encoder's result is
 * compared with the row's expected text. The plain tests look at the helpers underneath, the
 * entity table and the decimal writer, and check that the encoder and that table agree. Settings
 * are built anew within each test, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "base/wide_string.h"
#include "encoding/entities.h"
#include "encoding/text_encoder.h"
#include "settings/conversion_settings.h"

namespace qhtml {
namespace {

// The combinations of the two settings that choose an encoding. The last one sets both, to show
// that escaping turned off wins over the Latin-1 charset.
enum class Mode { Basic, Entity, PassThrough, PassThroughOverLatin1 };

// Sets both flags whatever the defaults hold, so Basic means neither of them; the other settings,
// the break tag among them, stay at their defaults.
ConversionSettings SettingsFor(Mode mode) {
    ConversionSettings s = ConversionSettings::defaults();
    s.latin1Charset = mode == Mode::Entity || mode == Mode::PassThroughOverLatin1;
    s.noEscaping = mode == Mode::PassThrough || mode == Mode::PassThroughOverLatin1;
    return s;
}

struct EncodeCase {
    const char* name;
    Mode mode;
    // True writes the break tag before each carriage return and line feed and keeps the character;
    // false drops both characters and writes no tag.
    bool lineBreaks;
    WideString input;
    WideString expected;
};

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of
// EncodeCase. The same holds for the other PrintTo functions here.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class EncodeTextTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTextTest, Encodes) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(EncodeText(c.input, c.lineBreaks, SettingsFor(c.mode)), c.expected);
}

// Basic mode replaces the five markup characters and leaves the rest. Entity mode adds names for
// U+00A0 to U+00FF and decimal references above, while U+0080 to U+009F pass. D83D DE00 is one
// code point, 0x10000 + (0x3D << 10) + 0x200 = 128512; a half without its partner is written as
// its own number, so in high, high, low the first stands alone. The literal before the letter a is
// split because a is a hex digit and would join the escape.
const EncodeCase kEncodeCases[] = {
    {"EmptyBasic", Mode::Basic, true, u"", u""},
    {"EmptyEntity", Mode::Entity, true, u"", u""},
    {"EmptyPassThrough", Mode::PassThrough, true, u"", u""},

    {"BasicMarkup", Mode::Basic, true, u"a\"b&c'd<e>f", u"a&quot;b&amp;c&apos;d&lt;e&gt;f"},
    {"BasicMarkupOnly", Mode::Basic, true, u"<&>", u"&lt;&amp;&gt;"},
    {"BasicLeavesNonAscii", Mode::Basic, true, u"caf\u00e9 \u20ac \u00a0", u"caf\u00e9 \u20ac \u00a0"},
    {"BasicLeavesSurrogatePair", Mode::Basic, true, u"\U0001F600", u"\U0001F600"},
    {"BasicControlsPass", Mode::Basic, true, u"\t\v\x01\x7f\x80\x9f", u"\t\v\x01\x7f\x80\x9f"},

    {"EntityMarkup", Mode::Entity, true, u"a\"b&c'd<e>f", u"a&quot;b&amp;c&apos;d&lt;e&gt;f"},
    {"EntityLatin1", Mode::Entity, true, u"caf\u00e9\u00a0\u00ff", u"caf&eacute;&nbsp;&yuml;"},
    {"EntityC1Passes", Mode::Entity, true, u"\x80\x9f", u"\x80\x9f"},
    {"EntityFirstNumeric", Mode::Entity, true, u"\u0100", u"&#256;"},
    {"EntityEuro", Mode::Entity, true, u"5\u20ac", u"5&#8364;"},
    {"EntityLastBmpUnit", Mode::Entity, true, u"\uffff", u"&#65535;"},
    {"EntityControlsPass", Mode::Entity, true, u"\t\v\x01\x7f", u"\t\v\x01\x7f"},
    {"EntityPairIsOneReference", Mode::Entity, true, u"a\U0001F600b", u"a&#128512;b"},
    {"EntityFirstSupplementary", Mode::Entity, true, u"\U00010000", u"&#65536;"},
    {"EntityLastSupplementary", Mode::Entity, true, u"\U0010FFFF", u"&#1114111;"},
    {"EntityAdjacentPairs", Mode::Entity, true, u"\U0001F600\U0001F601", u"&#128512;&#128513;"},
    {"EntityLoneHigh", Mode::Entity, true, u"\xD83D", u"&#55357;"},
    {"EntityLoneHighBeforeLetter", Mode::Entity, true,
     u"\xD83D"
     u"a",
     u"&#55357;a"},
    {"EntityLoneLow", Mode::Entity, true, u"a\xDE00", u"a&#56832;"},
    {"EntityLowThenHigh", Mode::Entity, true, u"\xDE00\xD83D", u"&#56832;&#55357;"},
    {"EntityHighHighLow", Mode::Entity, true, u"\xD83D\xD83D\xDE00", u"&#55357;&#128512;"},

    {"PassThroughMarkup", Mode::PassThrough, true, u"<a href=\"x\">&amp; 'y'</a>",
     u"<a href=\"x\">&amp; 'y'</a>"},
    {"PassThroughNonAscii", Mode::PassThrough, true, u"\u00e9\u20ac\U0001F600", u"\u00e9\u20ac\U0001F600"},
    {"PassThroughOverridesLatin1", Mode::PassThroughOverLatin1, true, u"<\u00e9\u20ac>", u"<\u00e9\u20ac>"},

    {"CrBecomesBreak", Mode::Basic, true, u"a\rb", u"a<br />\rb"},
    {"LfBecomesBreak", Mode::Basic, true, u"a\nb", u"a<br />\nb"},
    {"CrLfGivesTwoBreaks", Mode::Basic, true, u"a\r\nb", u"a<br />\r<br />\nb"},
    {"BreaksAtEnds", Mode::Basic, true, u"\ra\r", u"<br />\ra<br />\r"},
    {"BreakInEntityMode", Mode::Entity, true, u"\u00e9\r\u20ac", u"&eacute;<br />\r&#8364;"},
    {"BreakInPassThrough", Mode::PassThrough, true, u"<b>\r</b>", u"<b><br />\r</b>"},
    {"LineBreaksOffDropsCrLf", Mode::Basic, false, u"a\rb\r\nc\n", u"abc"},
    {"LineBreaksOffPassThrough", Mode::PassThrough, false, u"<a\r>", u"<a>"},
    {"LineBreaksOffKeepsEscaping", Mode::Entity, false, u"\u00e9\n&", u"&eacute;&amp;"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EncodeTextTest, testing::ValuesIn(kEncodeCases),
                         [](const testing::TestParamInfo<EncodeCase>& info) { return info.param.name; });

// Entity mode at every change in the number of decimal digits of a code
// point: a reference that loses or gains a digit shows only at these edges.
// Units below U+00A0 are not references there, U+00A0 to U+00FF are named,
// and a surrogate pair is one reference to its code point.
struct CodePointCase {
    // Up to 0x10FFFF. Values in the surrogate range are allowed and stand for a lone unit.
    std::uint32_t codePoint;
    WideString expected;
};

void PrintTo(const CodePointCase& c, std::ostream* os) { *os << "U+" << std::hex << c.codePoint; }

// The UTF-16 units of a code point. Above 0xFFFF the offset from 0x10000 has 20 bits, ten for each
// half: 0x1F600 gives offset 0xF600, so 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
WideString UnitsOf(std::uint32_t codePoint) {
    // Lone surrogates also leave here, unchanged as a single unit.
    if (codePoint < 0x10000) return WideString(1, static_cast<char16_t>(codePoint));
    const std::uint32_t offset = codePoint - 0x10000;
    return {static_cast<char16_t>(0xD800 + (offset >> 10)), static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

class EntityModeCodePoint : public testing::TestWithParam<CodePointCase> {};

// Alone, and inside a text long enough for the encoder's long-text paths.
TEST_P(EntityModeCodePoint, EncodesAloneAndInsideLongText) {
    const CodePointCase& c = GetParam();
    const ConversionSettings s = SettingsFor(Mode::Entity);
    EXPECT_EQ(EncodeText(UnitsOf(c.codePoint), true, s), c.expected);
    // Neither x nor y is ever replaced, so both stretches must come out as they went in, and a
    // letter on each side keeps a lone surrogate from finding a partner. The length is odd, so the
    // code point starts at an odd position.
    const WideString before(70'001, u'x');
    const WideString after(129, u'y');
    EXPECT_EQ(EncodeText(before + UnitsOf(c.codePoint) + after, true, s), before + c.expected + after);
}

// Pairs such as 999 and 1000 lie on either side of a digit more. 99 and 100 come out as the
// letters c and d, because references start above U+00FF; 65535 and 65536 also mark the step from
// one unit to two.
const CodePointCase kCodePointCases[] = {
    {9, u"\t"},
    {10, u"<br />\n"},
    {99, u"c"},
    {100, u"d"},
    {0x9F, u"\x9f"},
    {0xA0, u"&nbsp;"},
    {0xFF, u"&yuml;"},
    {0x100, u"&#256;"},
    {999, u"&#999;"},
    {1000, u"&#1000;"},
    {9999, u"&#9999;"},
    {10000, u"&#10000;"},
    {0xD7FF, u"&#55295;"},
    {0xE000, u"&#57344;"},
    {65535, u"&#65535;"},
    {65536, u"&#65536;"},
    {99999, u"&#99999;"},
    {100000, u"&#100000;"},
    {999999, u"&#999999;"},
    {1000000, u"&#1000000;"},
    {1114111, u"&#1114111;"},
    // Lone surrogates, first and last of each half: a reference to the unit.
    {0xD800, u"&#55296;"},
    {0xDBFF, u"&#56319;"},
    {0xDC00, u"&#56320;"},
    {0xDFFF, u"&#57343;"},
};

INSTANTIATE_TEST_SUITE_P(DigitCountEdges, EntityModeCodePoint, testing::ValuesIn(kCodePointCases),
                         [](const testing::TestParamInfo<CodePointCase>& info) {
                             // The name is in decimal while PrintTo shows hex: 0x100 is the test
                             // U256. The values in the table must differ, or two tests would share
                             // a name.
                             return std::string("U").append(std::to_string(info.param.codePoint));
                         });

// Ties the encoder to the table: what NamedEntity returns for a unit is exactly what entity mode
// writes for it.
TEST(EncodeText, EveryLatin1UnitGivesItsNamedEntityInEntityMode) {
    const ConversionSettings s = SettingsFor(Mode::Entity);
    for (char16_t unit = 0xA0; unit <= 0xFF; ++unit) {
        const char* entity = NamedEntity(unit);
        // Has to stop the test, since the next line hands the pointer to Widen.
        ASSERT_NE(entity, nullptr) << std::hex << static_cast<int>(unit);
        EXPECT_EQ(EncodeText(WideString(1, unit), true, s), Widen(entity))
            << std::hex << static_cast<int>(unit);
    }
}

// The stretches between replacements are copied whole, so a unit lost or doubled where one begins
// or ends shows here.
TEST(EncodeText, LongCleanStretchesSurviveAroundReplacements) {
    const WideString clean(1000, u'x');
    const WideString input = clean + u"<" + clean + u"\u00e9" + clean;
    EXPECT_EQ(EncodeText(input, true, SettingsFor(Mode::Entity)),
              clean + u"&lt;" + clean + u"&eacute;" + clean);
}

// The text already in the output is neither cleared nor escaped: the angle brackets of the p tag
// stay while the one in the new text is replaced.
TEST(AppendEncodedText, AppendsToWhatIsThere) {
    WideString out = u"<p>";
    AppendEncodedText(out, u"a<b", true, ConversionSettings::defaults());
    EXPECT_EQ(out, u"<p>a&lt;b");
}

// Both ends of the range and a few units between. A table shifted by one place would still pass
// the next test but not this one.
TEST(NamedEntity, Latin1TableHitsKnownNames) {
    EXPECT_STREQ(NamedEntity(0xA0), "&nbsp;");
    EXPECT_STREQ(NamedEntity(0xA9), "&copy;");
    EXPECT_STREQ(NamedEntity(0xD7), "&times;");
    EXPECT_STREQ(NamedEntity(0xDD), "&Yacute;");
    EXPECT_STREQ(NamedEntity(0xE9), "&eacute;");
    EXPECT_STREQ(NamedEntity(0xFF), "&yuml;");
}

TEST(NamedEntity, Latin1TableIsWholeAndDistinct) {
    std::set<std::string> seen;
    for (char16_t unit = 0xA0; unit <= 0xFF; ++unit) {
        const char* entity = NamedEntity(unit);
        ASSERT_NE(entity, nullptr) << std::hex << static_cast<int>(unit);
        const std::string text = entity;
        // An ampersand, at least two characters of name and a semicolon.
        EXPECT_GE(text.size(), 4u);
        EXPECT_EQ(text.front(), '&');
        EXPECT_EQ(text.back(), ';');
        // Digits belong in the set because of names such as those of the fractions and the
        // superscript numbers.
        EXPECT_EQ(text.find_first_not_of("&;abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                  std::string::npos)
            << text;
        seen.insert(text);
    }
    // 0xFF - 0xA0 + 1 = 96 units; fewer texts in the set would mean that two units share a name.
    EXPECT_EQ(seen.size(), 96u);
}

// Null means that a unit has no name, not that it is written as it is: entity mode gives U+0100 a
// decimal reference, and line ends get the break tag.
TEST(NamedEntity, MarkupCharactersAndNothingElse) {
    EXPECT_STREQ(NamedEntity(u'"'), "&quot;");
    EXPECT_STREQ(NamedEntity(u'&'), "&amp;");
    EXPECT_STREQ(NamedEntity(u'\''), "&apos;");
    EXPECT_STREQ(NamedEntity(u'<'), "&lt;");
    EXPECT_STREQ(NamedEntity(u'>'), "&gt;");
    // The casts give the list a single element type, which the loop needs to deduce it.
    for (char16_t unit : {u'a', u'\r', u'\n', u'\0', char16_t(0x7F), char16_t(0x9F), char16_t(0x100),
                          char16_t(0x20AC), char16_t(0xD83D), char16_t(0xFFFF)})
        EXPECT_EQ(NamedEntity(unit), nullptr) << std::hex << static_cast<int>(unit);
}

// The break tag comes from the settings and is escaped like any tag text.
struct BreakTagCase {
    const char* name;
    Mode mode;
    // The tag's text without its angle brackets, which are added when it is written.
    WideString tag;
    WideString expected;  // for the input "a\rb\nc"
};

void PrintTo(const BreakTagCase& c, std::ostream* os) { *os << c.name; }

class BreakTagTest : public testing::TestWithParam<BreakTagCase> {};

// The input holds one line end of each kind, so the tag must appear twice, each time before the
// character it belongs to.
TEST_P(BreakTagTest, WrittenBeforeEveryLineEnd) {
    const BreakTagCase& c = GetParam();
    ConversionSettings s = SettingsFor(c.mode);
    s.tag(TagKind::Break) = c.tag;
    EXPECT_EQ(EncodeText(u"a\rb\nc", true, s), c.expected);
}

// Double quotes come back plain, so attributes keep working, while apostrophes stay escaped unless
// escaping is off. Line ends inside the tag are dropped. An empty tag text writes nothing before
// the line end, but a text of just a carriage return is not empty and leaves a bare pair of angle
// brackets.
const BreakTagCase kBreakTagCases[] = {
    {"Default", Mode::Basic, u"br /", u"a<br />\rb<br />\nc"},
    {"Empty", Mode::Basic, u"", u"a\rb\nc"},
    {"EmptyInEntityMode", Mode::Entity, u"", u"a\rb\nc"},
    {"DoubleQuotesStayPlain", Mode::Basic, u"br class=\"x\"", u"a<br class=\"x\">\rb<br class=\"x\">\nc"},
    {"DoubleQuotesStayPlainInEntityMode", Mode::Entity, u"br class=\"x\"",
     u"a<br class=\"x\">\rb<br class=\"x\">\nc"},
    {"DoubleQuotesInPassThrough", Mode::PassThrough, u"br class=\"x\"",
     u"a<br class=\"x\">\rb<br class=\"x\">\nc"},
    {"ApostrophesEscaped", Mode::Basic, u"br class='x'",
     u"a<br class=&apos;x&apos;>\rb<br class=&apos;x&apos;>\nc"},
    {"ApostrophesEscapedInEntityMode", Mode::Entity, u"br class='x'",
     u"a<br class=&apos;x&apos;>\rb<br class=&apos;x&apos;>\nc"},
    {"ApostrophesInPassThrough", Mode::PassThrough, u"br class='x'", u"a<br class='x'>\rb<br class='x'>\nc"},
    {"Latin1InEntityMode", Mode::Entity, u"br title=\"\u00e9\"",
     u"a<br title=\"&eacute;\">\rb<br title=\"&eacute;\">\nc"},
    {"AmpersandEscaped", Mode::Basic, u"br&", u"a<br&amp;>\rb<br&amp;>\nc"},
    {"LineEndInTagDropped", Mode::Basic, u"br\r\n", u"a<br>\rb<br>\nc"},
    {"OnlyLineEndStillWritesBrackets", Mode::Basic, u"\r", u"a<>\rb<>\nc"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BreakTagTest, testing::ValuesIn(kBreakTagCases),
                         [](const testing::TestParamInfo<BreakTagCase>& info) { return info.param.name; });

struct RestoreCase {
    const char* name;
    Mode mode;
    WideString input;
    WideString expected;
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreQuotesTest : public testing::TestWithParam<RestoreCase> {};

// The input is raw text: RestoreQuotes escapes it as the mode asks and then brings quotes back, so
// a row's input is not encoded beforehand.
TEST_P(RestoreQuotesTest, Restores) {
    const RestoreCase& c = GetParam();
    EXPECT_EQ(RestoreQuotes(c.input, SettingsFor(c.mode)), c.expected);
}

// In the escaping modes the text is escaped first and double quotes alone return; a typed &ldquo;
// has by then become &amp;ldquo; and is no quote any more. In pass-through five sequences turn
// into plain quotes: &quot;, &ldquo; and &rdquo; into double ones, &lsquo; and &rsquo; into
// apostrophes. They must match in case and be complete with their semicolon, and &apos; is not
// among them.
const RestoreCase kRestoreCases[] = {
    {"Empty", Mode::Basic, u"", u""},
    {"NothingToRestore", Mode::Basic, u"strong", u"strong"},
    {"DoubleQuotesBack", Mode::Basic, u"p class=\"a\"", u"p class=\"a\""},
    {"AdjacentDoubleQuotes", Mode::Basic, u"\"\"\"", u"\"\"\""},
    {"ApostrophesStayEscaped", Mode::Basic, u"p class='a'", u"p class=&apos;a&apos;"},
    {"OtherMarkupStaysEscaped", Mode::Basic, u"a<&>\"", u"a&lt;&amp;&gt;\""},
    {"LiteralSequenceIsEscapedFirst", Mode::Basic, u"&ldquo;x&rsquo;", u"&amp;ldquo;x&amp;rsquo;"},
    {"EntityModeLatin1", Mode::Entity, u"p title=\"\u00e9\u20ac\"", u"p title=\"&eacute;&#8364;\""},
    {"LineEndsDropped", Mode::Basic, u"p\r\n class=\"a\"\r", u"p class=\"a\""},
    {"PassThroughAllFive", Mode::PassThrough, u"&quot;&ldquo;&rdquo;&lsquo;&rsquo;", u"\"\"\"''"},
    {"PassThroughInsideText", Mode::PassThrough, u"p title=&lsquo;x&rsquo; id=&ldquo;y&rdquo;",
     u"p title='x' id=\"y\""},
    {"PassThroughAmpersandBeforeSequence", Mode::PassThrough, u"&&quot;&", u"&\"&"},
    {"PassThroughUnfinishedSequence", Mode::PassThrough, u"&quot &quo", u"&quot &quo"},
    {"PassThroughCaseSensitive", Mode::PassThrough, u"&QUOT;&Ldquo;", u"&QUOT;&Ldquo;"},
    {"PassThroughApos", Mode::PassThrough, u"&apos;", u"&apos;"},
    {"PassThroughEscapedSequence", Mode::PassThrough, u"&amp;quot;", u"&amp;quot;"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RestoreQuotesTest, testing::ValuesIn(kRestoreCases),
                         [](const testing::TestParamInfo<RestoreCase>& info) { return info.param.name; });

TEST(AppendDecimal, WritesDigitsAndSign) {
    // The smallest value has no positive counterpart in 64 signed bits, so a writer that simply
    // negates its argument would fail on that row.
    const std::pair<std::int64_t, const char16_t*> cases[] = {
        {0, u"0"},
        {7, u"7"},
        {42, u"42"},
        {-1, u"-1"},
        {1000000, u"1000000"},
        {std::numeric_limits<std::int64_t>::max(), u"9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), u"-9223372036854775808"},
    };
    for (const auto& [value, expected] : cases) {
        // Starts with text in place, so that each row also shows the digits being added after it.
        WideString out = u"n=";
        AppendDecimal(out, value);
        EXPECT_EQ(out, WideString(u"n=") + expected) << value;
    }
}

}  // namespace
}  // namespace qhtml
