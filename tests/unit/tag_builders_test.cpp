// Opening and closing tags built from tag texts, as the builders give them
// and as the settings' tag markup holds them.
#include "html/tag_builders.h"

#include <gtest/gtest.h>

#include "html/tag_markup.h"
#include "test_support.h"

namespace qhtml::testing {
namespace {

// One tag text with the exact opening and closing tags expected from it. Rows that leave out the
// last two members run with no encoding flags and with paragraph tags written.
struct TagCase {
    const char* name;
    TagKind kind;
    std::u16string tagText;
    std::u16string open;
    std::u16string close;
    // Passed to setEncodingFlags: in the rows below, 1 turns U+00E9 into a named entity and 2
    // leaves ampersands and apostrophes as they are.
    int encodingFlags = 0;
    // With 0 the paragraph tags come out empty, while other kinds keep theirs.
    int paragraphFormat = 2;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TagCase.
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class TagBuilders : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagBuilders, BuildOpeningAndClosingTags) {
    const TagCase& c = GetParam();
    ConversionSettings settings = ConversionSettings::defaults();
    settings.tag(c.kind) = c.tagText;
    settings.setEncodingFlags(c.encodingFlags);
    settings.paragraphFormat = c.paragraphFormat;
    EXPECT_EQ(Narrow(OpenTag(c.kind, settings)), Narrow(c.open));
    EXPECT_EQ(Narrow(CloseTag(c.kind, settings)), Narrow(c.close));
    // Built only after all three settings are in place, since its tags are made from them.
    const TagMarkup tags(settings);
    EXPECT_EQ(Narrow(tags.open(c.kind)), Narrow(c.open));
    EXPECT_EQ(Narrow(tags.close(c.kind)), Narrow(c.close));
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagBuilders,
    ::testing::Values(
        TagCase{"default_bold", TagKind::Bold, u"strong", u"<strong>", u"</strong>"},
        TagCase{"attribute_quotes_stay_plain", TagKind::Paragraph, u"p class=\"note\"", u"<p class=\"note\">",
                u"</p>"},
        TagCase{"empty_text_writes_nothing", TagKind::Bold, u"", u"", u""},
        TagCase{"paragraphs_off", TagKind::Paragraph, u"p", u"", u"", 0, 0},
        TagCase{"paragraphs_off_leaves_others", TagKind::Italic, u"em", u"<em>", u"</em>", 0, 0},
        TagCase{"leading_space_gives_empty_name", TagKind::Bold, u" b", u"< b>", u"</>"},
        TagCase{"tab_is_no_separator", TagKind::Bold, u"b\tx", u"<b\tx>", u"</b\tx>"},
        TagCase{"ampersand_and_apostrophe_escaped", TagKind::Bold, u"b&'c d'", u"<b&amp;&apos;c d&apos;>",
                u"</b&amp;&apos;c>"},
        TagCase{"pass_through_leaves_them", TagKind::Bold, u"b&'c d", u"<b&'c d>", u"</b&'c>", 2},
        TagCase{"latin1_named_entity", TagKind::Bold, u"\u00e9m x", u"<&eacute;m x>", u"</&eacute;m>", 1},
        TagCase{"single_cr_still_counts", TagKind::Underline, u"\r", u"<>", u"</>"},
        TagCase{"break_with_attribute", TagKind::Break, u"br class=\"x\"", u"<br class=\"x\">", u"</br>"}),
    [](const auto& info) { return std::string(info.param.name); });

// The closing tag's name ends at the first space, whatever follows it, in
// every kind alike; a tab is part of the name.
TEST(TagBuilders, CloseAtTheFirstSpaceInEveryKind) {
    struct Spacing {
        std::u16string tagText;
        std::u16string close;
    };
    // In "e a b" the name ends after e; in " e a" the space comes first, so the name is empty and
    // the tag is </>. None of these texts holds a character that escaping would change.
    const Spacing spacings[] = {
        {u"e", u"</e>"},    {u"e a", u"</e>"}, {u"e a b", u"</e>"},   {u"e a=\"1 2\" b", u"</e>"},
        {u"e  a", u"</e>"}, {u" e a", u"</>"}, {u"e\ta", u"</e\ta>"}, {u"e\ta b\tc", u"</e\ta>"},
    };
    int compared = 0;
    for (int kind = 0; kind < kTagKindCount; ++kind) {
        ConversionSettings settings = ConversionSettings::defaults();
        for (const Spacing& spacing : spacings) {
            settings.tag(static_cast<TagKind>(kind)) = spacing.tagText;
            const std::string trace = "kind " + std::to_string(kind) + ", \"" + Narrow(spacing.tagText) + '"';
            const auto tagKind = static_cast<TagKind>(kind);
            // Made anew for each text, because the settings have just changed.
            const TagMarkup tags(settings);
            // The opening tag keeps the whole text, spaces and attributes included; only the
            // closing tag is cut.
            std::string open = "<";
            open += Narrow(spacing.tagText);
            open += '>';
            EXPECT_EQ(Narrow(OpenTag(tagKind, settings)), open) << trace;
            EXPECT_EQ(Narrow(tags.open(tagKind)), open) << trace;
            EXPECT_EQ(Narrow(CloseTag(tagKind, settings)), Narrow(spacing.close)) << trace;
            EXPECT_EQ(Narrow(tags.close(tagKind)), Narrow(spacing.close)) << trace;
            ++compared;
        }
    }
    // Fails if the loops ran no comparison, which would otherwise pass unnoticed.
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace qhtml::testing
