// The conversion of styled text into an HTML fragment: paragraphs, style
// elements, face tags and their nesting.
#include <gtest/gtest.h>

#include "test_support.h"

namespace qhtml::testing {
namespace {

// The opening tag that PlainStyle() gives under the default settings: 12 pixels, black. The space
// after the last semicolon is part of the output. RoomFollowsTheOutputNotTheTagTexts cuts the last
// five characters off this text to put in another colour, so a change to its ending must be
// followed there.
const std::u16string S12 =
    u"<span style=\"font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 12px; color: #000000; \">";
const std::u16string S18red =
    u"<span style=\"font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 18px; color: #ff0000; \">";
// Size and colour must match S18red, which the expectations use where this style opens an element.
const StyleRun kRed18 = PlainStyle(18, 0xFF0000);

// One row of the tables below: pieces of styled text in order, and the whole fragment they must
// give. Rows are initialized by position, so a new field belongs at the end with a default value,
// as adjust has.
struct ConversionCase {
    const char* name;
    std::vector<Piece> pieces;
    std::u16string expected;
    // Called on the default settings before the conversion. Null, the value for rows that leave it
    // out, keeps the defaults.
    void (*adjust)(ConversionSettings&) = nullptr;
};

// Named by their case, so test names stay the same from one build to the next.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

// Instantiated suites carry their prefix, as in WorkedOutputs/Conversion, so they stay apart from
// the plain TEST(Conversion, ...) suite further down, which does not use this fixture.
class Conversion : public ::testing::TestWithParam<ConversionCase> {};

// Google Test accepts only letters, digits and underscores here and needs the names to differ
// within one instantiation, so a row's name has to read like an identifier.
std::string CaseName(const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; }

TEST_P(Conversion, WritesExpectedFragment) {
    const ConversionCase& c = GetParam();
    ConversionSettings settings = ConversionSettings::defaults();
    // The settings object is local to the test, so what one row changes does not reach the next.
    if (c.adjust) c.adjust(settings);
    EXPECT_EQ(Narrow(Convert(c.pieces, settings)), Narrow(c.expected));
}

// The p element goes, but the closing carriage return stays: no text at all still gives "\r".
void ParagraphsOff(ConversionSettings& s) { s.paragraphFormat = 0; }
// One carriage return then ends a paragraph, while a line feed is still a break: "a\rb\nc" gives
// two paragraphs, the second holding b, a break and c.
void SingleCrParagraphs(ConversionSettings& s) { s.paragraphFormat = 1; }
// Text of control characters alone then opens no style element, though it is still written: "\r\t"
// gives a break tag, the carriage return and the tab, outside any span. A space is not counted as
// a control character.
void SkipControlOnly(ConversionSettings& s) { s.skipControlOnlyRuns = true; }
// A run in the default colour leaves its colour declaration out, so black text states face and
// size alone.
void BlackIsDefault(ConversionSettings& s) { s.defaultColor = 0; }
void FontTags(ConversionSettings& s) { s.useFontTags = true; }
// With face and size ignored and black the default, a black run has nothing to state and gets no
// element: red r, then black b, gives a span around r and a bare b.
void ColourOnly(ConversionSettings& s) {
    s.ignoreFontFace = s.ignoreFontSize = true;
    s.defaultColor = 0;
}
// With the three attributes ignored no style element is written, but the face tags stay, since
// they do not depend on these flags.
void IgnoreAll(ConversionSettings& s) { s.ignoreFontFace = s.ignoreFontSize = s.ignoreFontColor = true; }
// The face is emptied here, not ignored, and the output differs: the element is still written,
// with an empty style attribute, where IgnoreAll gets no element.
void NoFaceNoSizeNoColour(ConversionSettings& s) {
    s.fontFace.clear();
    s.ignoreFontSize = s.ignoreFontColor = true;
}
void NoFaceFontTags(ConversionSettings& s) {
    NoFaceNoSizeNoColour(s);
    s.useFontTags = true;
}
// Bold then writes nothing but keeps its place in the nesting: going from bold italic to italic
// still closes em and opens it again.
void EmptyBoldTag(ConversionSettings& s) { s.tag(TagKind::Bold).clear(); }

// The rows count on this style sharing size and colour with PlainStyle(), so that a switch between
// the two leaves the S12 span open and changes the face tags alone.
const StyleRun kBold = BoldStyle();
const StyleRun kBoldItalic = PlainStyle(12, 0, kFaceBold | kFaceItalic);
const StyleRun kItalic = PlainStyle(12, 0, kFaceItalic);

// The basic rules the later tables build on. Two carriage returns in a row separate paragraphs and
// are not written themselves; a single one is a break, with the tag before it and the character
// kept. A change of size or colour closes the span and opens another, a change of face does not.
// Each closed paragraph is followed by a carriage return.
INSTANTIATE_TEST_SUITE_P(
    WorkedOutputs, Conversion,
    ::testing::Values(
        ConversionCase{"empty", {}, u"<p></p>\r"},
        ConversionCase{"word", {{u"word", PlainStyle()}}, u"<p>" + S12 + u"word</span></p>\r"},
        ConversionCase{"two_paragraphs",
                       {{u"one\r\rtwo", PlainStyle()}},
                       u"<p>" + S12 + u"one</span></p>\r<p>" + S12 + u"two</span></p>\r"},
        ConversionCase{"bold_middle",
                       {{u"a ", PlainStyle()}, {u"b", kBold}, {u" c", PlainStyle()}},
                       u"<p>" + S12 + u"a <strong>b</strong> c</span></p>\r"},
        ConversionCase{"size_and_colour_change",
                       {{u"a", PlainStyle()}, {u"b", kRed18}},
                       u"<p>" + S12 + u"a</span>" + S18red + u"b</span></p>\r"},
        ConversionCase{
            "single_cr_is_break", {{u"a\rb", PlainStyle()}}, u"<p>" + S12 + u"a<br />\rb</span></p>\r"},
        ConversionCase{
            "paragraphs_off_word", {{u"word", PlainStyle()}}, S12 + u"word</span>\r", ParagraphsOff},
        ConversionCase{"paragraphs_off_empty", {}, u"\r", ParagraphsOff}),
    CaseName);

// Carriage returns pair up from the left, also across a run boundary. In "a\r\r\r\rb" two pairs
// leave an empty paragraph between them; in "a\r\r\rb" the third is left over and opens the second
// paragraph as a break. The empty middle paragraph still gets its span unless control-only text is
// skipped, while an empty paragraph at the end of the text gets none.
INSTANTIATE_TEST_SUITE_P(
    Paragraphs, Conversion,
    ::testing::Values(ConversionCase{"four_crs_make_empty_middle",
                                     {{u"a\r\r\r\rb", PlainStyle()}},
                                     u"<p>" + S12 + u"a</span></p>\r<p>" + S12 + u"</span></p>\r<p>" + S12 +
                                         u"b</span></p>\r"},
                      ConversionCase{"four_crs_skip_control_only",
                                     {{u"a\r\r\r\rb", PlainStyle()}},
                                     u"<p>" + S12 + u"a</span></p>\r<p></p>\r<p>" + S12 + u"b</span></p>\r",
                                     SkipControlOnly},
                      ConversionCase{"three_crs_leave_a_break",
                                     {{u"a\r\r\rb", PlainStyle()}},
                                     u"<p>" + S12 + u"a</span></p>\r<p>" + S12 + u"<br />\rb</span></p>\r"},
                      ConversionCase{"separator_at_end_leaves_empty_paragraph",
                                     {{u"a\r\r", PlainStyle()}},
                                     u"<p>" + S12 + u"a</span></p>\r<p></p>\r"},
                      ConversionCase{"single_cr_format_splits_every_cr",
                                     {{u"a\rb\nc", PlainStyle()}},
                                     u"<p>" + S12 + u"a</span></p>\r<p>" + S12 + u"b<br />\nc</span></p>\r",
                                     SingleCrParagraphs},
                      ConversionCase{"separator_across_run_boundary",
                                     {{u"a\r", PlainStyle()}, {u"\rb", kRed18}},
                                     u"<p>" + S12 + u"a</span></p>\r<p>" + S18red + u"b</span></p>\r"},
                      ConversionCase{"greek_is_visible",
                                     {{u"\r\t", PlainStyle()}, {u"\u03b1\u03b2", kRed18}},
                                     u"<p><br />\r\t" + S18red + u"\u03b1\u03b2</span></p>\r",
                                     SkipControlOnly},
                      ConversionCase{"space_is_visible",
                                     {{u" ", PlainStyle()}},
                                     u"<p>" + S12 + u" </span></p>\r",
                                     SkipControlOnly}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    StyleMarkup, Conversion,
    ::testing::Values(
        ConversionCase{"bold_italic_then_italic",
                       {{u"x", kBoldItalic}, {u"y", kItalic}},
                       u"<p>" + S12 + u"<strong><em>x</em></strong><em>y</em></span></p>\r"},
        // Both styles' markup written once already: going from one to the
        // other keeps the element and changes only the face tags.
        ConversionCase{"stored_styles_of_one_element_change_faces_only",
                       {{u"x", kBold}, {u"y", kRed18}, {u"z", kItalic}, {u"w", kBold}},
                       u"<p>" + S12 + u"<strong>x</strong></span>" + S18red + u"y</span>" + S12 +
                           u"<em>z</em><strong>w</strong></span></p>\r"},
        ConversionCase{"bold_first_then_plain",
                       {{u"x", kBold}, {u"y", PlainStyle()}},
                       u"<p>" + S12 + u"<strong>x</strong>y</span></p>\r"},
        ConversionCase{"sub_and_super_nest_sub_outside",
                       {{u"x", PlainStyle(12, 0, kFaceSubscript | kFaceSuperscript | kFaceUnderline)}},
                       u"<p>" + S12 + u"<u><sub><sup>x</sup></sub></u></span></p>\r"},
        ConversionCase{"unnamed_face_bit_has_no_tag",
                       {{u"x", PlainStyle(12, 0, 0x0800 | 0x0040 | kFaceStrikethrough)}},
                       u"<p>" + S12 + u"x</span></p>\r"},
        ConversionCase{
            "default_black_writes_no_colour",
            {{u"x", PlainStyle()}},
            u"<p><span style=\"font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 12px; "
            u"\">x</span></p>\r",
            BlackIsDefault},
        ConversionCase{"font_form",
                       {{u"x", PlainStyle()}},
                       u"<p><font face=\"Verdana, Arial, Helvetica, sans-serif\" size=\"2\" "
                       u"color=\"#000000\">x</font></p>\r",
                       FontTags},
        ConversionCase{"colour_only_then_black_outside",
                       {{u"r", PlainStyle(12, 0xFF0000)}, {u"b", PlainStyle()}},
                       u"<p><span style=\"color: #ff0000; \">r</span>b</p>\r",
                       ColourOnly},
        ConversionCase{"everything_ignored_keeps_face_tags",
                       {{u"a", PlainStyle(9, 0x123456)}, {u"b", PlainStyle(30, 0, kFaceBold, 3)}},
                       u"<p>a<strong>b</strong></p>\r",
                       IgnoreAll},
        ConversionCase{"element_without_attributes_span",
                       {{u"x", PlainStyle()}},
                       u"<p><span style=\"\">x</span></p>\r",
                       NoFaceNoSizeNoColour},
        ConversionCase{"element_without_attributes_font",
                       {{u"x", PlainStyle()}},
                       u"<p><font>x</font></p>\r",
                       NoFaceFontTags},
        ConversionCase{
            "channel_digits",
            {{u"x", PlainStyle(0, 0x0AC8FF)}},
            u"<p><span style=\"font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 0px; "
            u"color: #0ac8ff; \">x</span></p>\r"},
        ConversionCase{"empty_bold_tag_keeps_nesting",
                       {{u"x", kBoldItalic}, {u"y", kItalic}},
                       u"<p>" + S12 + u"<em>x</em><em>y</em></span></p>\r",
                       EmptyBoldTag},
        ConversionCase{
            "partly_bold_address_links_first_run_only",
            {{u"www.ex", kBold}, {u"ample.com", PlainStyle()}},
            u"<p>" + S12 + u"<strong><a href=\"http://www.ex\">www.ex</a></strong>ample.com</span></p>\r"},
        // Links are found run by run: a prefix split by a run boundary is none,
        // and a run's start counts as the start of a word.
        ConversionCase{"prefix_split_by_runs_is_no_link",
                       {{u"see ww", kBold}, {u"w.example.com", PlainStyle()}},
                       u"<p>" + S12 + u"<strong>see ww</strong>w.example.com</span></p>\r"},
        ConversionCase{"prefix_at_run_start_after_a_letter_links",
                       {{u"x", kBold}, {u"www.a b", PlainStyle()}},
                       u"<p>" + S12 + u"<strong>x</strong><a href=\"http://www.a\">www.a</a> b</span></p>\r"},
        ConversionCase{
            "prefix_ending_with_its_run_links_alone",
            {{u"go http://", kBold}, {u"x.org", PlainStyle()}},
            u"<p>" + S12 + u"<strong>go <a href=\"http://\">http://</a></strong>x.org</span></p>\r"},
        ConversionCase{
            "prefix_after_a_split_one_links",
            {{u"ab www", kBold}, {u".x www.y", PlainStyle()}},
            u"<p>" + S12 + u"<strong>ab www</strong>.x <a href=\"http://www.y\">www.y</a></span></p>\r"}),
    CaseName);

// Face and colour are ignored, so the size is the one attribute left and each change of it opens a
// new font element.
TEST(Conversion, FontFormSizesFollowTheThresholds) {
    ConversionSettings settings = ConversionSettings::defaults();
    settings.useFontTags = true;
    settings.ignoreFontFace = settings.ignoreFontColor = true;
    // 12 and 13 lie on either side of a threshold: 12 pixels still give size 2, and 13 already
    // give 3.
    const std::u16string html = Convert(
        {{u"a", PlainStyle(9)}, {u"b", PlainStyle(12)}, {u"c", PlainStyle(13)}, {u"d", PlainStyle(72)}},
        settings);
    EXPECT_EQ(Narrow(html),
              Narrow(u"<p><font size=\"1\">a</font><font size=\"2\">b</font><font size=\"3\">c</font>"
                     u"<font size=\"7\">d</font></p>\r"));
}

// No font and no size means "nothing shown yet", the ends of the 16-bit
// range included: each element states its face, its size (read back as a
// signed 16-bit number) and its colour, and a change of face alone keeps it.
TEST(Conversion, EveryFontAndSizeIsStated) {
    // Each size as it is passed in, with the text the span must show for it: 65534 does not fit a
    // signed 16-bit number and reads as 65534 - 65536 = -2.
    const struct {
        std::uint16_t host;
        std::u16string pixels;
    } sizes[] = {{0, u"0"}, {1, u"1"}, {65534, u"-2"}, {65535, u"-1"}};
    // The same face text is expected for each font number below, so the number itself must not
    // show in the output.
    const std::u16string face = u"Verdana, Arial, Helvetica, sans-serif";
    for (const std::uint16_t font : {0, 1, 65534, 65535})
        for (const auto& size : sizes)
            for (const bool fontTags : {false, true}) {
                // Names the combination in a failure message; without it a failure in one of the
                // 32 rounds could not be told from another.
                SCOPED_TRACE(::testing::Message() << "font " << font << ", size " << size.host
                                                  << (fontTags ? ", font tags" : ", spans"));
                ConversionSettings settings = ConversionSettings::defaults();
                settings.useFontTags = fontTags;
                // The opening tag expected in this round for a colour. It captures the loop
                // variables by reference, so it is made anew in each round.
                auto element = [&](const std::u16string& colour) {
                    // Every size here lies below the first threshold: HTML size 1.
                    return fontTags ? u"<font face=\"" + face + u"\" size=\"1\" color=\"#" + colour + u"\">"
                                    : u"<span style=\"font-family: " + face + u"; font-size: " + size.pixels +
                                          u"px; color: #" + colour + u"; \">";
                };
                const std::u16string closing = fontTags ? u"</font>" : u"</span>";
                // a and b differ in bold alone and must share one element; c differs from a in
                // colour alone and must get its own. With font 0 and size 0 the first run still
                // has to open its element.
                const std::u16string html = Convert({{u"a", PlainStyle(size.host, 0, 0, font)},
                                                     {u"b", PlainStyle(size.host, 0, kFaceBold, font)},
                                                     {u"c", PlainStyle(size.host, 0xFF0000, 0, font)}},
                                                    settings);
                EXPECT_EQ(Narrow(html), Narrow(u"<p>" + element(u"000000") + u"a<strong>b</strong>" +
                                               closing + element(u"ff0000") + u"c" + closing + u"</p>\r"));
            }
}

TEST(Conversion, RunsPastTheStoredTextWriteNothing) {
    // The field held U+0000 at position 2: the stored text ends there, the runs go on.
    StyleTable table(u"ab", 3);
    // The arguments are start, size, face bits, colour and font. This run covers the stored text,
    // and its span is the one expected in the output.
    table.AddRun(0, 12, 0, 0, 0);
    // Starts at 2, where the two stored characters end. If it were written, an empty red span
    // would follow "ab".
    table.AddRun(2, 18, 0, 0xFF0000, 0);
    // Starts at the stated length, 3, and must leave no strong tag behind.
    table.AddRun(3, 12, kFaceBold, 0, 0);
    EXPECT_EQ(Narrow(ConvertStyledText(table, PreparedSettings(ConversionSettings::defaults()))),
              Narrow(u"<p>" + S12 + u"ab</span></p>\r"));
}

// One span must stay open over the 1000 runs while strong opens and closes 500 times inside it; a
// tag lost or doubled along the way shows in the comparison.
TEST(Conversion, ManyAlternatingRunsStayBalanced) {
    std::vector<Piece> pieces;
    std::u16string expected = u"<p>" + S12;
    for (int i = 0; i < 1000; ++i) {
        pieces.push_back({u"x", i % 2 ? kBold : PlainStyle()});
        expected += i % 2 ? u"<strong>x</strong>" : u"x";
    }
    expected += u"</span></p>\r";
    EXPECT_EQ(Convert(pieces, ConversionSettings::defaults()), expected);
}

// The output is written into room made from the text's length; texts that
// write far more than it, in the middle of an escaped stretch or of a link
// whose shown text is copied from what was written, come out whole.
TEST(Conversion, OutputsFarLongerThanTheirText) {
    // Each ampersand becomes five units, so 3000 units of text grow to 15000 inside a single run
    // with no tag in between.
    std::u16string ampersands(3000, u'&');
    std::u16string escaped;
    for (int i = 0; i < 3000; ++i) escaped += u"&amp;";
    EXPECT_EQ(Convert({{ampersands, PlainStyle()}}, ConversionSettings::defaults()),
              u"<p>" + S12 + escaped + u"</span></p>\r");

    std::u16string links;
    std::u16string anchors;
    for (int i = 0; i < 2000; ++i) {
        // One to seven ampersands, so the room runs out at differing points within a link. With
        // seven, 23 units of text become an anchor of 124, since the 51 units of escaped text are
        // written twice: in the address and as the shown text.
        const std::u16string link = u"www.example.com/" + std::u16string(1 + i % 7, u'&');
        std::u16string shown = u"www.example.com/";
        for (int j = 0; j < 1 + i % 7; ++j) shown += u"&amp;";
        // The space ends the link; it is written after the anchor and not inside it.
        links += link + u" ";
        anchors += u"<a href=\"http://" + shown + u"\">" + shown + u"</a> ";
    }
    EXPECT_EQ(Convert({{links, PlainStyle()}}, ConversionSettings::defaults()),
              u"<p>" + S12 + anchors + u"</span></p>\r");
}

// The room reserved follows what is written: a tag that no run opens costs
// nothing, however long it is and however many runs there are.
TEST(Conversion, RoomFollowsTheOutputNotTheTagTexts) {
    ConversionSettings settings = ConversionSettings::defaults();
    // No run below is bold. Reserving this tag for each run would ask for 65536 * 100000 units,
    // about 6.5 billion.
    settings.tag(TagKind::Bold) = std::u16string(65536, u'b');
    constexpr int kRuns = 100000;
    StyleTable table(std::u16string(kRuns, u'x'), kRuns);
    std::u16string expected = u"<p>";
    for (int i = 0; i < kRuns; ++i) {
        // One character to a run, with colours 0 and 1 in turn, so that each run closes the last
        // element and opens its own.
        table.AddRun(i, 12, 0, static_cast<std::uint32_t>(i % 2), 0);
        // S12 without its last five characters ends in five of the six colour digits; the text
        // added supplies the last digit as 1 and closes the tag again, which gives #000001.
        expected += (i % 2 ? S12.substr(0, S12.size() - 5) + u"1; \">" : S12) + u"x</span>";
    }
    expected += u"</p>\r";
    const std::u16string html = ConvertStyledText(table, PreparedSettings(settings));
    // Compared inside EXPECT_TRUE, so that a failure does not print two texts of more than ten
    // million units each.
    EXPECT_TRUE(html == expected);
    // Growth by half and a small fixed amount are allowed, which bounds the reservation by what
    // was written.
    EXPECT_LE(html.capacity(), html.size() + html.size() / 2 + 1024);
}

}  // namespace
}  // namespace qhtml::testing
