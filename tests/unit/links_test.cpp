/*
 * Feeds text to the link-aware encoder and compares the complete output with anchors assembled by
 * hand. Two tables of cases share one struct and the same anchor helpers: the first runs with the
 * default settings, the second with encoding flag 8, which recognises more kinds of address and
 * trims what follows them. The single tests after them change one setting at a time, append to an
 * output that already holds text, or use very long inputs with thousands of possible link starts.
 * The helpers escape nothing, so expected addresses are written in their encoded form.
 */
#include <gtest/gtest.h>

#include <string>

#include "encoding/link_detection.h"
#include "encoding/text_encoder.h"
#include "settings/conversion_settings.h"

namespace qhtml {
namespace {

// Copies both parts as given. A case whose address holds markup must pass the escaped form, as
// AmpersandEscapedInLink does with "x=1&amp;y=".
WideString Anchor(WideView target, WideView shown) {
    WideString out = u"<a href=\"";
    out.append(target);
    out.append(u"\">");
    out.append(shown);
    out.append(u"</a>");
    return out;
}

WideString WebLink(WideView address) { return Anchor(address, address); }

WideString HostLink(WideView address) { return Anchor(WideString(u"http://").append(address), address); }

WideString MailLink(WideView address) { return Anchor(WideString(u"mailto:").append(address), address); }

struct LinkCase {
    // Also becomes the end of the test's name, so it must be unique within its table and hold only
    // letters and digits.
    const char* name;
    WideString input;
    WideString expected;  // with the default settings and line breaks on
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkTest, Links) {
    const LinkCase& c = GetParam();
    EXPECT_EQ(EncodeWithLinks(c.input, true, ConversionSettings::defaults()), c.expected);
}

const LinkCase kLinkCases[] = {
    {"Empty", u"", u""},
    {"NoAddress", u"a <b> & c\rd", u"a &lt;b&gt; &amp; c<br />\rd"},
    {"HostAtStart", u"www.a.example", HostLink(u"www.a.example")},
    {"WebAtStart", u"http://a.example/x", WebLink(u"http://a.example/x")},
    {"HostAfterSpace", u"see www.a.example", u"see " + HostLink(u"www.a.example")},
    {"HostAfterTab", u"see\twww.a.example", u"see\t" + HostLink(u"www.a.example")},
    {"WebAfterLf", u"see\nhttp://a", u"see<br />\n" + WebLink(u"http://a")},
    {"WebAfterCr", u"see\rhttp://a", u"see<br />\r" + WebLink(u"http://a")},
    {"TextAfterLink", u"www.a is it", HostLink(u"www.a") + u" is it"},
    {"AfterLetter", u"xwww.a xhttp://b", u"xwww.a xhttp://b"},
    {"AfterParenthesis", u"(www.a)", u"(www.a)"},
    {"AfterQuote", u"\"http://a\"", u"&quot;http://a&quot;"},
    {"AfterEquals", u"href=www.a", u"href=www.a"},
    {"SkippedHostThenLinked", u"(www.a.example) and www.b.example",
     u"(www.a.example) and " + HostLink(u"www.b.example")},
    {"SkippedWebThenLinked", u"xhttp://a http://b", u"xhttp://a " + WebLink(u"http://b")},
    {"ManySkippedBeforeLink", u"xwww.a,www.b/www.c www.d", u"xwww.a,www.b/www.c " + HostLink(u"www.d")},
    {"HttpsIsNoLink", u"https://www.a.example", u"https://www.a.example"},
    {"HttpsThenHost", u"https://a and www.b", u"https://a and " + HostLink(u"www.b")},
    {"CapitalsAreNoLink", u"WWW.A HTTP://B Www.c", u"WWW.A HTTP://B Www.c"},
    {"WebWithHostInside", u"http://www.a.example", WebLink(u"http://www.a.example")},
    {"TwoLinksSpace", u"www.a www.b", HostLink(u"www.a") + u" " + HostLink(u"www.b")},
    {"TwoLinksComma", u"www.a,www.b", HostLink(u"www.a,www.b")},
    {"HostThenWeb", u"www.a http://b", HostLink(u"www.a") + u" " + WebLink(u"http://b")},
    {"WebThenHost", u"http://a www.b", WebLink(u"http://a") + u" " + HostLink(u"www.b")},
    {"HostBeforeLaterWebs", u"x www.a y http://b z http://c",
     u"x " + HostLink(u"www.a") + u" y " + WebLink(u"http://b") + u" z " + WebLink(u"http://c")},
    {"FullStopBelongsToLink", u"Go to www.a.example.", u"Go to " + HostLink(u"www.a.example.")},
    {"ParenthesisBelongsToLink", u"(see www.a)", u"(see " + HostLink(u"www.a)")},
    {"WebPrefixAlone", u"http:// x", WebLink(u"http://") + u" x"},
    {"HostPrefixAlone", u"www. x", HostLink(u"www.") + u" x"},
    {"PrefixAloneAtEnd", u"x www.", u"x " + HostLink(u"www.")},
    {"CrEndsLink", u"www.a\rb", HostLink(u"www.a") + u"<br />\rb"},
    {"CrLfAfterLink", u"http://a\r\nb", WebLink(u"http://a") + u"<br />\r<br />\nb"},
    {"AmpersandEscapedInLink", u"http://a/?x=1&y=\"2\"", WebLink(u"http://a/?x=1&amp;y=&quot;2&quot;")},
    {"SeparatorsBetweenLinks", u"www.a \t\r www.b",
     HostLink(u"www.a") + u" \t<br />\r " + HostLink(u"www.b")},
    {"NonAsciiAroundLink", u"\u00e9 www.\u00e9", u"\u00e9 " + HostLink(u"www.\u00e9")},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkTest, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

ConversionSettings WithModernLinks() {
    ConversionSettings s = ConversionSettings::defaults();
    s.setEncodingFlags(8);
    return s;
}

class ModernLinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(ModernLinkTest, Links) {
    const LinkCase& c = GetParam();
    EXPECT_EQ(EncodeWithLinks(c.input, true, WithModernLinks()), c.expected);
}

// With encoding flag 8; expected as with the default settings otherwise.
const LinkCase kModernLinkCases[] = {
    {"NoAddress", u"a <b> & c\rd", u"a &lt;b&gt; &amp; c<br />\rd"},
    {"HttpsAtStart", u"https://a.example/x", WebLink(u"https://a.example/x")},
    {"HttpsAfterSpace", u"see https://a.example", u"see " + WebLink(u"https://a.example")},
    {"HttpsWithHostInside", u"https://www.a.example", WebLink(u"https://www.a.example")},
    {"HttpsAfterLetter", u"xhttps://a.example", u"xhttps://a.example"},
    {"ClassicPrefixesStill", u"http://a www.b", WebLink(u"http://a") + u" " + HostLink(u"www.b")},
    {"MailtoPrefix", u"write to mailto:a@b.example", u"write to " + WebLink(u"mailto:a@b.example")},
    {"MailAtStart", u"a.b+c@d.example wrote", MailLink(u"a.b+c@d.example") + u" wrote"},
    {"MailAtEnd", u"write to a@b.example", u"write to " + MailLink(u"a@b.example")},
    {"MailAfterTab", u"x\tn_1@a-b.c.example", u"x\t" + MailLink(u"n_1@a-b.c.example")},
    {"MailLocalPartSymbols", u"!#$%&'*+/=?^_`{|}~-@a.example",
     MailLink(u"!#$%&amp;&apos;*+/=?^_`{|}~-@a.example")},
    {"MailThenWeb", u"a@b.example https://c", MailLink(u"a@b.example") + u" " + WebLink(u"https://c")},
    {"WebThenMail", u"https://c a@b.example", WebLink(u"https://c") + u" " + MailLink(u"a@b.example")},
    {"MailOneLabelIsNoLink", u"a@localhost", u"a@localhost"},
    {"MailEmptyLabelIsNoLink", u"a@b..example a@.b.example", u"a@b..example a@.b.example"},
    {"MailWithoutLocalPartIsNoLink", u"@b.example", u"@b.example"},
    {"MailAfterOtherUnitIsNoLink", u"<a@b.example> (c@d.example)", u"&lt;a@b.example&gt; (c@d.example)"},
    {"MailWithPathIsNoLink", u"a@b.example/x", u"a@b.example/x"},
    {"MailTwoAtsIsNoLink", u"a@b.example@c.example", u"a@b.example@c.example"},
    {"FailedMailThenMail", u"a@b x@y.example", u"a@b " + MailLink(u"x@y.example")},
    {"MailWinsOverHostPrefix", u"www.a@b.example", MailLink(u"www.a@b.example")},
    {"FullStopOutside", u"Go to www.a.example.", u"Go to " + HostLink(u"www.a.example") + u"."},
    {"CommaOutside", u"https://a.example, b", WebLink(u"https://a.example") + u", b"},
    {"ColonOutside", u"http://a.example: b", WebLink(u"http://a.example") + u": b"},
    {"SemicolonOutside", u"a@b.example;", MailLink(u"a@b.example") + u";"},
    {"ExclamationOutside", u"www.a.example!", HostLink(u"www.a.example") + u"!"},
    {"QuestionOutside", u"mailto:a@b.example?", WebLink(u"mailto:a@b.example") + u"?"},
    {"PunctuationRunOutside", u"https://a.example/?!.", WebLink(u"https://a.example/") + u"?!."},
    {"PunctuationInsideStays", u"https://a.example/a.b?c=d,e", WebLink(u"https://a.example/a.b?c=d,e")},
    {"MatchedParenthesesInside", u"https://a.example/w_(b)", WebLink(u"https://a.example/w_(b)")},
    {"UnmatchedParenthesisOutside", u"(see https://a.example/w_(b))",
     u"(see " + WebLink(u"https://a.example/w_(b)") + u")"},
    {"UnmatchedParenthesesThenStop", u"(see www.a.example).", u"(see " + HostLink(u"www.a.example") + u")."},
    {"OpenParenthesisStays", u"www.a.example/(b", HostLink(u"www.a.example/(b")},
    {"PrefixAloneIsNoLink", u"https:// www. http://. mailto:", u"https:// www. http://. mailto:"},
    {"PrefixAloneThenLink", u"https://, https://a", u"https://, " + WebLink(u"https://a")},
    {"CrEndsLink", u"https://a.\rb", WebLink(u"https://a") + u".<br />\rb"},
    {"CapitalsAreNoLink", u"HTTPS://A MAILTO:b@c.example", u"HTTPS://A MAILTO:b@c.example"},
};

// A fixture of its own lets this table reuse the prefix "Cases" and row names such as NoAddress
// and CrEndsLink without clashing with LinkTest's.
INSTANTIATE_TEST_SUITE_P(Cases, ModernLinkTest, testing::ValuesIn(kModernLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST(EncodeWithLinks, NoAutoLinksOnlyEncodes) {
    ConversionSettings s = ConversionSettings::defaults();
    s.noAutoLinks = true;
    const WideString text = u"see www.a.example & http://b\r";
    // The comparison with EncodeText ties the two paths together; the literal below pins the
    // answer itself, so both being wrong in the same way would still fail.
    EXPECT_EQ(EncodeWithLinks(text, true, s), EncodeText(text, true, s));
    EXPECT_EQ(EncodeWithLinks(text, true, s), u"see www.a.example &amp; http://b<br />\r");
}

TEST(EncodeWithLinks, EntityModeEncodesTargetAndShownText) {
    ConversionSettings s = ConversionSettings::defaults();
    s.latin1Charset = true;
    // The address is encoded in the target as well as in the shown text. U+00E9 has a named
    // entity, while U+20AC is written as its decimal number, 8364.
    EXPECT_EQ(EncodeWithLinks(u"caf\u00e9 www.caf\u00e9.example/\u20ac", true, s),
              u"caf&eacute; " + HostLink(u"www.caf&eacute;.example/&#8364;"));
}

TEST(EncodeWithLinks, PassThroughWritesAddressUnchanged) {
    ConversionSettings s = ConversionSettings::defaults();
    s.noEscaping = true;
    // No link here: the address follows ">", which is not a separator, even though the tag is
    // passed through as markup. The next input has a space there, so its address links and runs to
    // the end, taking "<2>" into the target unescaped.
    EXPECT_EQ(EncodeWithLinks(u"<b>http://a/?x=1&y=<2></b>", true, s), u"<b>http://a/?x=1&y=<2></b>");
    EXPECT_EQ(EncodeWithLinks(u"<b> http://a/?x=1&y=<2>", true, s),
              u"<b> " + WebLink(u"http://a/?x=1&y=<2>"));
}

TEST(EncodeWithLinks, LineBreaksOffDropsLineEndsButTheyStillSeparate) {
    EXPECT_EQ(EncodeWithLinks(u"a\rwww.b\nc", false, ConversionSettings::defaults()),
              u"a" + HostLink(u"www.b") + u"c");
}

TEST(EncodeWithLinks, StretchesUseTheConfiguredBreakTag) {
    ConversionSettings s = ConversionSettings::defaults();
    // The setting holds the inside of the tag; the angle brackets are added when it is written.
    // The input has a line end on each side of the link, so both stretches of plain text must use
    // it.
    s.tag(TagKind::Break) = u"br class=\"n\"";
    EXPECT_EQ(EncodeWithLinks(u"a\rwww.b\rc", true, s),
              u"a<br class=\"n\">\r" + HostLink(u"www.b") + u"<br class=\"n\">\rc");
}

TEST(AppendWithLinks, AppendsToWhatIsThere) {
    const ConversionSettings settings = ConversionSettings::defaults();
    // Here the break tag is handed over complete with its brackets, unlike the setting above. The
    // input has no line end, so it must not show up in the output.
    Escaper escaper(settings, u"<br>");
    OutputBuffer out(u"<p>");
    // The link syntax is an argument at this level, so the caller chooses it rather than the
    // encoding flags.
    AppendWithLinks(out, u"www.a", true, escaper, LinkSyntax::Classic);
    EXPECT_EQ(out.take(), u"<p>" + HostLink(u"www.a"));
}

WideString Repeat(WideView piece, int count) {
    WideString out;
    for (int i = 0; i < count; ++i) out.append(piece);
    return out;
}

// Long inputs whose answers depend on candidates remembered far ahead of the scan.
TEST(EncodeWithLinks, TextWithoutSeparatorIsOneLink) {
    const ConversionSettings s = ConversionSettings::defaults();
    const WideString hosts = Repeat(u"www._", 50000);
    EXPECT_EQ(EncodeWithLinks(hosts, true, s), HostLink(hosts));
    const WideString webs = Repeat(u"http://x", 50000);
    EXPECT_EQ(EncodeWithLinks(webs, true, s), WebLink(webs));
}

TEST(EncodeWithLinks, ManyLinksOfOneKindThenTheOther) {
    const ConversionSettings s = ConversionSettings::defaults();
    const int count = 10000;
    const WideString hostsThenWeb = Repeat(u"www.a ", count) + u"http://b";
    EXPECT_EQ(EncodeWithLinks(hostsThenWeb, true, s),
              Repeat(HostLink(u"www.a") + u" ", count) + WebLink(u"http://b"));
    // The same with the kinds swapped, since each prefix has its own candidate to keep.
    const WideString websThenHost = Repeat(u"http://a ", count) + u"www.b";
    EXPECT_EQ(EncodeWithLinks(websThenHost, true, s),
              Repeat(WebLink(u"http://a") + u" ", count) + HostLink(u"www.b"));
}

TEST(EncodeWithLinks, ManyFailedCandidatesBeforeOneLink) {
    const ConversionSettings s = ConversionSettings::defaults();
    const WideString failed = Repeat(u"xwww.xhttp://", 20000);
    EXPECT_EQ(EncodeWithLinks(failed + u" www.a", true, s), failed + u" " + HostLink(u"www.a"));
}

}  // namespace
}  // namespace qhtml
