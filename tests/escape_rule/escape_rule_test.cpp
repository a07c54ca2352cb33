// A new escape rule is one line in the rule table: this program's encoder is
// built with the shipped table and a rule for '/' (encoding/escape_rules.inc
// beside this file), and every path escapes '/' while line ends keep their
// break tag.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "base/wide_string.h"
#include "encoding/entities.h"
#include "encoding/escape_rules.h"
#include "encoding/text_encoder.h"
#include "encoding/unit_search.h"
#include "settings/conversion_settings.h"

namespace qhtml {
namespace {

static_assert(IsMarkupCharacter(u'/') && !IsLineEnd(u'/'), "this build's table has the rule for '/'");
static_assert(EscapeSlot(u'/') != EscapeSlot(u'\r') && EscapeSlot(u'/') != EscapeSlot(u'\n'),
              "the new rule has a slot of its own");

// The break tag "br", which holds no '/': a tag text is escaped like any
// text, so the default "br /" would show the new rule too.
ConversionSettings settingsWithFlags(int flags) {
    ConversionSettings settings = ConversionSettings::defaults();
    settings.setEncodingFlags(flags);
    settings.tag(TagKind::Break) = u"br";
    return settings;
}

// A line of text with '/', a markup character and both line ends, repeated
// so that a text of that many units goes through the steps, the windows and
// the last units alike.
WideString sample(std::size_t repeats) {
    WideString text;
    for (std::size_t i = 0; i < repeats; ++i) text += u"a/b <c>\r\nd//e f";
    return text;
}

WideString expectedOf(std::size_t repeats, const WideString& line) {
    WideString expected;
    for (std::size_t i = 0; i < repeats; ++i) expected += line;
    return expected;
}

TEST(NewEscapeRule, EscapesItsUnitAndLeavesLineEndsTheirBreakTag) {
    const WideString basic = u"a&#47;b &lt;c&gt;<br>\r<br>\nd&#47;&#47;e f";
    for (std::size_t repeats : {1, 2, 5, 40}) {
        EXPECT_EQ(EncodeText(sample(repeats), true, settingsWithFlags(0)), expectedOf(repeats, basic))
            << repeats;
        EXPECT_EQ(EncodeText(sample(repeats), true, settingsWithFlags(1)), expectedOf(repeats, basic))
            << repeats;
        EXPECT_EQ(EncodeText(sample(repeats), false, settingsWithFlags(0)),
                  expectedOf(repeats, u"a&#47;b &lt;c&gt;d&#47;&#47;e f"))
            << repeats;
        // Escaping off leaves '/' as it leaves every markup character.
        EXPECT_EQ(EncodeText(sample(repeats), true, settingsWithFlags(2)),
                  expectedOf(repeats, u"a/b <c><br>\r<br>\nd//e f"))
            << repeats;
    }
    EXPECT_STREQ(NamedEntity(u'/'), "&#47;");
    EXPECT_EQ(RestoreQuotes(u"br /", settingsWithFlags(0)), u"br &#47;");
}

// Both kernels mark '/' in every mode that escapes, beside the units they
// marked before.
template <EscapeMode mode>
void checkKernels() {
    char16_t in[kStepUnits];
    for (unsigned i = 0; i < kStepUnits; ++i) in[i] = u'x';
    in[3] = u'/';
    in[9] = u'\r';
    in[kStepUnits - 1] = u'/';
    const StepBits rule = (StepBits{1} << 3) | (StepBits{1} << (kStepUnits - 1));
    const StepBits expected = (mode == EscapeMode::LineEndsOnly ? 0 : rule) | StepBits{1} << 9;
    char16_t out[kStepUnits];
    EXPECT_EQ(CopyStepPlain<mode>(in, out), expected);
#if defined(QHTML_SSE2)
    if (UseSse2()) {
        EXPECT_EQ(CopyStepSse2<mode>(in, out), expected);
    }
#endif
}

TEST(NewEscapeRule, BothKernelsFindItsUnit) {
    checkKernels<EscapeMode::LineEndsOnly>();
    checkKernels<EscapeMode::Markup>();
    checkKernels<EscapeMode::Entities>();
}

}  // namespace
}  // namespace qhtml
