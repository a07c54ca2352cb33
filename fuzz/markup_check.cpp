/*
 * Scans converted text for faults and works out the text a reader should see. The check functions
 * return an empty string or a description of the first fault they meet, and CheckAnchors relies on
 * tags that CheckMarkup has passed. VisibleText turns output back into plain text, for comparison
 * with an input put through WithForbiddenReplaced where needed and then through the removal of
 * separators or line ends. One helper decides which characters are forbidden, so the check and the
 * replacement agree. Nothing is kept between calls, and Fail ends the process.
 */
#include "markup_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qhtml::fuzz {

namespace {

bool IsLetter(char16_t unit) { return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'); }
bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            // Six characters and the terminator take 7 bytes; a 16-bit unit never needs more than
            // four hex digits.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
            out += escaped;
        }
    }
    return out;
}

// The length of a character reference at text[at], or 0 when there is none.
std::size_t ReferenceLength(std::u16string_view text, std::size_t at) {
    // The caller passes the position of a '&'. For "&amp;" at 0, end stops on the semicolon at 4
    // and the length is 5.
    std::size_t end = at + 1;
    if (end < text.size() && text[end] == u'#') {
        ++end;
        while (end < text.size() && IsDigit(text[end])) ++end;
        // No digit after the '#'. A hexadecimal reference ends here too, as 'x' is no digit.
        if (end == at + 2) return 0;
    } else {
        while (end < text.size() && (IsLetter(text[end]) || IsDigit(text[end]))) ++end;
        if (end == at + 1) return 0;
    }
    return end < text.size() && text[end] == u';' ? end + 1 - at : 0;
}

// The attributes after a tag's name: each a space, a name and a value in
// double quotes, which holds none; a break tag may end with " /".
bool WellFormedAttributes(std::u16string_view attributes, bool isBreak) {
    std::size_t at = 0;
    while (at < attributes.size()) {
        // For ' href="x"' the space is at 0, the name ends at 5, the closing quote is at 8, and at
        // becomes 9, the size, which ends the loop.
        if (attributes[at++] != u' ') return false;
        if (isBreak && attributes.substr(at) == u"/") return true;
        std::size_t nameEnd = at;
        while (nameEnd < attributes.size() && (IsLetter(attributes[nameEnd]) || attributes[nameEnd] == u'-'))
            ++nameEnd;
        if (nameEnd == at || attributes.substr(nameEnd, 2) != u"=\"") return false;
        const std::size_t close = attributes.find(u'"', nameEnd + 2);
        if (close == std::u16string_view::npos) return false;
        at = close + 1;
    }
    return true;
}

// A semicolon that ends a character reference is no punctuation.
bool EndsWithTrailingPunctuation(std::u16string_view text) {
    if (text.empty() || std::u16string_view(u".,:;!?").find(text.back()) == std::u16string_view::npos)
        return false;
    const std::size_t reference = text.rfind(u'&');
    // In "a&amp;" the last reference reaches the end of the text, so its semicolon does not count.
    // In "a&amp;;" it stops one unit short, so the last semicolon does.
    return text.back() != u';' || reference == std::u16string_view::npos ||
           ReferenceLength(text, reference) != text.size() - reference;
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Whether a modern link's shown text ends in a closing parenthesis that no
// opening one in it matches.
bool EndsWithUnmatchedParenthesis(std::u16string_view text) {
    // "(a)" has one of each and passes; "(a))" has two closing against one opening and is
    // reported.
    return !text.empty() && text.back() == u')' &&
           std::count(text.begin(), text.end(), u')') > std::count(text.begin(), text.end(), u'(');
}

constexpr bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The forbidden character at text[at], if any: how many units it takes.
std::size_t ForbiddenLength(std::u16string_view text, std::size_t at) {
    const char16_t unit = text[at];
    // The low six bits of the high unit and the ten of the low unit are the last 16 bits of the
    // code point. D83F DFFE is U+1FFFE: six set bits, then 3FE, so both units are forbidden
    // together.
    if (IsHigh(unit) && at + 1 < text.size() && IsLow(text[at + 1])) {
        // A pair is forbidden when it is a noncharacter: U+nFFFE or U+nFFFF.
        return (unit & 0x3F) == 0x3F && text[at + 1] >= 0xDFFE ? 2 : 0;
    }
    // Valid pairs have returned above, so a surrogate that gets here is a lone one.
    const bool forbidden = (unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r') ||
                           (unit >= 0x7F && unit <= 0x9F) || (unit >= 0xD800 && unit <= 0xDFFF) ||
                           (unit >= 0xFDD0 && unit <= 0xFDEF) || unit >= 0xFFFE;
    return forbidden ? 1 : 0;
}

}  // namespace

// Text from WithForbiddenReplaced passes: U+FFFD is itself allowed, and as no character is dropped
// without a replacement, no two surrogates are newly joined.
std::string CheckStandardsCharacters(std::u16string_view html) {
    for (std::size_t at = 0; at < html.size(); ++at) {
        if (ForbiddenLength(html, at) != 0)
            return "a character a standards-mode page may not hold at " + std::to_string(at);
        // A pair's low unit is no lone one.
        if (IsHigh(html[at]) && at + 1 < html.size() && IsLow(html[at + 1])) ++at;
    }
    return {};
}

std::u16string WithForbiddenReplaced(std::u16string_view text) {
    std::u16string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::size_t length = ForbiddenLength(text, at);
        if (length == 0) {
            out += text[at];
            // A pair is taken whole, so that its low unit is not seen alone.
            if (IsHigh(text[at]) && at + 1 < text.size() && IsLow(text[at + 1])) out += text[++at];
            continue;
        }
        // One U+FFFD stands for one character, so a forbidden pair shrinks from two units to one.
        // The loop adds 1 itself, hence length - 1.
        out += u'\uFFFD';
        at += length - 1;
    }
    return out;
}

std::string CheckMarkup(std::u16string_view html, std::initializer_list<std::string_view> elements) {
    // Names of the open elements, the innermost last. A br is never pushed, as it has no closing
    // tag.
    std::vector<std::u16string> open;
    std::size_t i = 0;
    while (i < html.size()) {
        const char16_t unit = html[i];
        // Tags are stepped over whole below, so a '>' met here belongs to none.
        if (unit == u'>') return "a '>' outside a tag at " + std::to_string(i);
        if (unit == u'&') {
            const std::size_t length = ReferenceLength(html, i);
            if (length == 0) return "a '&' that starts no reference at " + std::to_string(i);
            i += length;
            continue;
        }
        if (unit != u'<') {
            ++i;
            continue;
        }
        // The first '>' ends the tag even within quotes, so an attribute value must not hold a raw
        // one.
        const std::size_t end = html.find(u'>', i);
        if (end == std::u16string_view::npos) return "a tag that never ends at " + std::to_string(i);
        const std::u16string_view tag = html.substr(i + 1, end - i - 1);
        if (tag.find(u'<') != std::u16string_view::npos) return "a '<' inside a tag at " + std::to_string(i);
        const bool closing = !tag.empty() && tag[0] == u'/';
        const std::u16string_view rest = tag.substr(closing ? 1 : 0);
        std::size_t nameLength = 0;
        while (nameLength < rest.size() && IsLetter(rest[nameLength])) ++nameLength;
        const std::u16string name(rest.substr(0, nameLength));
        // The match is exact and case-sensitive: "BR" is not "br", and an empty name, as in "<>",
        // matches none of the names the targets pass.
        const bool known = std::any_of(elements.begin(), elements.end(), [&](std::string_view element) {
            return std::u16string(element.begin(), element.end()) == name;
        });
        if (!known) return "a tag of no element we write at " + std::to_string(i);
        if (closing) {
            if (nameLength != rest.size())
                return "a closing tag with more than a name at " + std::to_string(i);
            // Only the innermost element may close, so "<em><u></em>" fails at its last tag.
            if (open.empty() || open.back() != name)
                return "a closing tag that closes nothing open at " + std::to_string(i);
            open.pop_back();
        } else if (nameLength < rest.size() && rest[nameLength] != u' ') {
            return "a name run into its attributes at " + std::to_string(i);
        } else if (!WellFormedAttributes(rest.substr(nameLength), name == u"br")) {
            return "an attribute that is no name and double-quoted value at " + std::to_string(i);
        } else if (name != u"br") {
            // The whole stack is searched, as the outer anchor may lie several elements up, as in
            // "<a><u><a>".
            if (name == u"a" && std::find(open.begin(), open.end(), u"a") != open.end())
                return "an anchor inside an anchor at " + std::to_string(i);
            open.push_back(name);
        }
        i = end + 1;
    }
    if (!open.empty()) return std::to_string(open.size()) + " elements left open";
    return {};
}

std::string CheckAnchors(std::u16string_view html, bool modernLinks) {
    static constexpr std::u16string_view kOpen = u"<a href=\"";
    for (std::size_t at = html.find(kOpen); at != std::u16string_view::npos; at = html.find(kOpen, at + 1)) {
        const std::size_t targetStart = at + kOpen.size();
        // The quote and '>' must be adjacent, so with a second attribute the target would take
        // that in and differ from the shown text. If nothing is found, the next search starts at
        // npos and finds nothing either; both are tested together.
        const std::size_t targetEnd = html.find(u"\">", targetStart);
        const std::size_t shownEnd = html.find(u"</a>", targetEnd);
        if (targetEnd == std::u16string_view::npos || shownEnd == std::u16string_view::npos)
            return "an anchor that is not whole at " + std::to_string(at);
        const std::u16string_view target = html.substr(targetStart, targetEnd - targetStart);
        const std::u16string_view shown = html.substr(targetEnd + 2, shownEnd - targetEnd - 2);
        const bool isHost = StartsWith(shown, u"www.") && target.size() == shown.size() + 7 &&
                            StartsWith(target, u"http://") && target.substr(7) == shown;
        const bool isMail = modernLinks && target.size() == shown.size() + 7 &&
                            StartsWith(target, u"mailto:") && target.substr(7) == shown &&
                            shown.find(u'@') != std::u16string_view::npos;
        if (target != shown && !isHost && !isMail)
            return "an anchor whose target is not its address at " + std::to_string(at);
        if (!modernLinks) continue;
        if (EndsWithTrailingPunctuation(shown) || EndsWithUnmatchedParenthesis(shown))
            return "a modern link that ends in punctuation at " + std::to_string(at);
        for (std::u16string_view prefix : {u"http://", u"https://", u"www.", u"mailto:"})
            if (shown == prefix) return "a modern link of its prefix alone at " + std::to_string(at);
    }
    return {};
}

std::u16string VisibleText(std::u16string_view html) {
    // Other references stay as written, so an unexpected one shows up as a difference from the
    // input.
    static const std::pair<std::u16string_view, char16_t> kReferences[] = {
        {u"&quot;", u'"'}, {u"&amp;", u'&'}, {u"&apos;", u'\''}, {u"&lt;", u'<'}, {u"&gt;", u'>'},
    };
    std::u16string out;
    std::size_t i = 0;
    while (i < html.size()) {
        if (html[i] == u'<') {
            // A '<' without a '>' takes everything to the end; html is not empty here, so size() -
            // 1 cannot wrap.
            const std::size_t end = std::min(html.find(u'>', i), html.size() - 1);
            const bool paragraphEnd = html.substr(i, end + 1 - i) == u"</p>";
            i = end + 1;
            // "<p>a</p>", CR, "<p>b</p>" gives "ab", as WithoutParagraphSeparators makes of a, CR,
            // CR, b.
            if (paragraphEnd && i < html.size() && html[i] == u'\r') ++i;
            continue;
        }
        if (html[i] == u'&') {
            const auto* reference =
                std::find_if(std::begin(kReferences), std::end(kReferences),
                             [&](const auto& r) { return html.substr(i, r.first.size()) == r.first; });
            if (reference != std::end(kReferences)) {
                out += reference->second;
                // Decoded text is not scanned again, so "&amp;lt;" becomes "&lt;" and not '<'.
                i += reference->first.size();
                continue;
            }
        }
        out += html[i++];
    }
    return out;
}

std::u16string WithoutParagraphSeparators(std::u16string_view text) {
    text = text.substr(0, std::min(text.find(u'\0'), text.size()));
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Pairs are taken from the left: of three CRs the first two go and the third stays.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\r')
            ++i;
        else
            out += text[i];
    }
    return out;
}

std::u16string WithoutLineEnds(std::u16string_view text) {
    std::u16string out;
    for (char16_t unit : text)
        if (unit != u'\r' && unit != u'\n') out += unit;
    return out;
}

// The abort is what makes a fuzzer or a test see the failure; callers rely on not getting control
// back.
void Fail(const std::string& what, std::u16string_view text) {
    std::fprintf(stderr, "finding: %s\n  in: %s\n", what.c_str(), Narrow(text).c_str());
    std::abort();
}

}  // namespace qhtml::fuzz
