// Texts of 16 million units and fields of a million runs: every handler
// answers in full, and releases all it made.  No time is asserted; the test
// has a generous timeout of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host_control.h"
#include "module_host.h"

namespace robustness {
namespace {

// This is 16,777,216, which divides by 2 and 4 but not by 5 or 11, so some texts below end in the
// middle of their repeated piece.
constexpr std::size_t kUnits = 16u << 20;
constexpr std::uint32_t kRuns = 1u << 20;

// The span expected around plain text while no setting has been changed. It is compared unit by
// unit, so even the space before the closing quote counts.
const std::u16string kSpan =
    u"<span style=\"font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 12px; color: #000000; \">";

// One call through the host library, the way the host makes it.
class Call {
public:
    explicit Call(std::u16string name) : name_(std::move(name)) {}

    // Adds one parameter, so the order of these calls is the handler's parameter order. Returning
    // the object lets a temporary Call be chained up to result() in one expression. Without runs
    // there is no tail style; otherwise the tail repeats the last run's style.
    Call& text(const std::u16string& units, const std::vector<FMH_StyleRun>& runs = {}) {
        const FMH_Style* tail = runs.empty() ? nullptr : &runs.back().style;
        FM_Text* text = FMH_Text_Create(reinterpret_cast<const FM_Unichar*>(units.data()),
                                        static_cast<std::uint32_t>(units.size()), runs.data(),
                                        static_cast<std::uint32_t>(runs.size()), tail);
        FMH_DataVect_Append(parameters_, FMH_Data_CreateFromText(text));
        return *this;
    }

    // The stored text; fails the test unless the handler answered 0 and released everything.
    std::u16string result() {
        // The handler is looked up by name at each call, so init must have registered it first, as
        // SetUp does.
        std::int16_t id = 0;
        FM_ExternalFunction handler = HandlerOf(name_, &id);
        EXPECT_NE(handler, nullptr);
        if (!handler) return {};
        FM_Data* result = FMH_Data_CreateResult();
        FMH_Request_Begin(0, 0);
        EXPECT_EQ(FMH_Invoke(handler, id, parameters_, result), 0);
        // Counted while result and parameters_ still exist, so neither may figure in the zero
        // expected here.
        EXPECT_EQ(FMH_Request_LiveObjects(), 0);
        const FM_Unichar* units = nullptr;
        std::uint32_t length = 0;
        FMH_Data_StoredText(result, &units, &length);
        // The text is copied out before result is freed, since units may point into it.
        std::u16string stored(reinterpret_cast<const char16_t*>(units), length);
        FMH_Data_Free(result);
        return stored;
    }

    ~Call() { FMH_DataVect_Free(parameters_); }

private:
    std::u16string name_;
    FM_DataVect* parameters_ = FMH_DataVect_Create();
};

// Answers exactly the given number of units, cutting the last piece if need be: "T&" to 16,383
// units ends in T. The piece must not be empty, or the loop would never end.
std::u16string Repeated(const std::u16string& piece, std::size_t units) {
    std::u16string text;
    text.reserve(units + piece.size());
    while (text.size() < units) text += piece;
    text.resize(units);
    return text;
}

// The escaping that HTMLEncodeRaw gives with the default settings, unit by
// unit, to hold the module's block paths to.
std::u16string RawEncoding(const std::u16string& text) {
    std::u16string html;
    html.reserve(text.size() * 2);
    for (char16_t unit : text) {
        switch (unit) {
            case u'&': html += u"&amp;"; break;
            case u'<': html += u"&lt;"; break;
            case u'>': html += u"&gt;"; break;
            case u'"': html += u"&quot;"; break;
            case u'\'': html += u"&apos;"; break;
            case u'\r':
            case u'\n':
                // The break goes in front and the unit itself stays, so \r\n gives two breaks,
                // each followed by its own control character.
                html += u"<br />";
                html += unit;
                break;
            default: html += unit;
        }
    }
    return html;
}

// Equal texts, or where the first difference is: a failure must not print
// texts of millions of units.
::testing::AssertionResult SameText(const std::u16string& actual, const std::u16string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // This form stops at the end of the shorter text, so if one text begins the other, the offset
    // is the shorter length: "ab" against "abc" gives 2.
    const auto [at, ignored] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const std::size_t offset = static_cast<std::size_t>(at - actual.begin());
    return ::testing::AssertionFailure() << actual.size() << " units instead of " << expected.size()
                                         << ", the first difference at unit " << offset;
}

// Empties the registrations before sending init, so the handlers a test finds are those this init
// registered. After each test no module object may be left alive.
class LargeInputs : public ::testing::Test {
protected:
    void SetUp() override {
        ForgetRegistrations();
        Ask(json{{"message", "init"}});
    }
    void TearDown() override { EXPECT_EQ(FMH_LiveModuleObjects(), 0); }
};

TEST_F(LargeInputs, EncodeRawOfSixteenMillionUnits) {
    const std::u16string text = Repeated(u"a<b\r", kUnits);
    const std::u16string html = Call(u"HTMLEncodeRaw").text(text).result();
    // Each 4 units become 13: a, 4 for the reference, b, 6 for the break and the kept \r. kUnits
    // divides by 4, so no piece is cut.
    EXPECT_TRUE(SameText(html, Repeated(u"a&lt;b<br />\r", kUnits / 4 * 13)));
}

// From 16,384 units on, a text is escaped in parts; a part must never write
// past the room it was given, whichever search (SSE2 or plain) the build runs.
TEST_F(LargeInputs, EncodeRawGivesTheWholeResultOnBothSidesOfTheFirstPartAndAtEightMillionUnits) {
    const std::u16string mixed = u"Caf\u00e9 & <b>\"\u20ac\" 'x' \U0001F600\r\nline\n\r";
    const struct {
        const char* name;
        std::u16string text;
    } cases[] = {
        {"16383 letters", Repeated(u"a", 16383)},        {"16384 letters", Repeated(u"a", 16384)},
        {"16384 mixed units", Repeated(mixed, 16384)},   {"16385 mixed units", Repeated(mixed, 16385)},
        {"8 million letters", Repeated(u"a", 8u << 20)}, {"8 million mixed units", Repeated(mixed, 8u << 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(SameText(Call(u"HTMLEncodeRaw").text(c.text).result(), RawEncoding(c.text)));
    }
}

TEST_F(LargeInputs, HeaderGivesTheWholeTitleOnBothSidesOfTheFirstPart) {
    // The odd lengths end in T and the even one in an ampersand, so the title's last unit is tried
    // both with and without escaping.
    for (std::size_t units : {16383u, 16384u, 16385u}) {
        SCOPED_TRACE(std::to_string(units) + " units of title");
        const std::u16string title = Repeated(u"T&", units);
        EXPECT_TRUE(SameText(Call(u"HTMLHeader").text(title).result(),
                             u"<html>\r<head>\r\t<meta http-equiv=\"content-type\" content=\"text/html; "
                             u"charset=utf-8\">\r\t<title>" +
                                 RawEncoding(title) + u"</title>\r</head>\r<body>\r"));
    }
}

TEST_F(LargeInputs, EncodeOfSixteenMillionUnitsInOneStyle) {
    const std::u16string text = Repeated(u"ab www.c d&", kUnits);
    const std::u16string html = Call(u"HTMLEncode").text(text).result();
    ASSERT_GT(html.size(), text.size());
    EXPECT_EQ(html.compare(0, 3 + kSpan.size(), u"<p>" + kSpan), 0);
    EXPECT_EQ(html.compare(html.size() - 12, 12, u"</span></p>\r"), 0);
    // Every address became an anchor and every ampersand a reference.
    std::size_t anchors = 0;
    // The first search checks the whole anchor; the later ones look just for the start of an
    // opening tag.
    for (std::size_t at = html.find(u"<a href=\"http://www.c\">www.c</a>"); at != std::u16string::npos;
         at = html.find(u"<a href=", at + 1))
        ++anchors;
    // Each 11 units hold one address. 16,777,216 is 1,525,201 times 11 with 5 left over, and those
    // 5 stop inside the address, so rounding down is exact.
    EXPECT_EQ(anchors, kUnits / 11);
}

TEST_F(LargeInputs, SettingsAndHeaderOfSixteenMillionUnits) {
    const std::u16string face = Repeated(u"Face ", kUnits);
    // The module keeps the face after this Call is gone, and the separate Call below must show it
    // in its span.
    EXPECT_EQ(Call(u"HTMLSetFontFace").text(face).result(), u"");
    EXPECT_EQ(
        Call(u"HTMLEncode").text(u"x").result(),
        u"<p><span style=\"font-family: " + face + u"; font-size: 12px; color: #000000; \">x</span></p>\r");

    const std::u16string title = Repeated(u"T&", kUnits);
    const std::u16string header = Call(u"HTMLHeader").text(title).text(u"en").result();
    // Before the title come 5 + 86 fixed units and 7 + 2 + 1 for the language en. Each pair of
    // title units becomes 6, and 24 units follow the title.
    EXPECT_EQ(header.size(), 5 + 7 + 2 + 1 + 86 + kUnits / 2 * 6 + 24);
}

TEST_F(LargeInputs, EncodeOfAMillionRunsThatAlternateBold) {
    std::u16string units;
    std::vector<FMH_StyleRun> runs;
    FMH_Style style = FMH_PlainStyle();
    for (std::uint32_t i = 0; i < kRuns; ++i) {
        // Each run covers one unit, and 0x0100 is the face expected to come out as bold.
        style.face = i % 2 ? 0x0100 : 0;
        runs.push_back(FMH_StyleRun{i, style});
        units += i % 2 ? u'b' : u'a';
    }
    const std::u16string html = Call(u"HTMLEncode").text(units, runs).result();
    // Two runs give 19 units: a, 8 for the opening tag, b and 9 for the closing one. Font, size
    // and colour stay the same, so one span encloses them all.
    EXPECT_TRUE(
        SameText(html, u"<p>" + kSpan + Repeated(u"a<strong>b</strong>", kRuns / 2 * 19) + u"</span></p>\r"));
}

TEST_F(LargeInputs, EncodeOfAMillionRunsInDistinctColours) {
    std::u16string units(kRuns, u'x');
    std::vector<FMH_StyleRun> runs;
    FMH_Style style = FMH_PlainStyle();
    for (std::uint32_t i = 0; i < kRuns; ++i) {
        // No two runs share a colour, so each unit needs a span of its own.
        style.color = i;
        runs.push_back(FMH_StyleRun{i, style});
    }
    const std::u16string html = Call(u"HTMLEncode").text(units, runs).result();
    std::size_t spans = 0;
    for (std::size_t at = html.find(u"<span "); at != std::u16string::npos; at = html.find(u"<span ", at + 1))
        ++spans;
    EXPECT_EQ(spans, kRuns);
    // The last run's colour is 1,048,575, or 0x0FFFFF, padded to six digits; finding it shows that
    // the end of the field was converted.
    EXPECT_NE(html.find(u"color: #0fffff; \">x</span>"), std::u16string::npos);
}

}  // namespace
}  // namespace robustness
