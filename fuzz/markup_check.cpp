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
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
            out += escaped;
        }
    }
    return out;
}

// The length of a character reference at text[at], or 0 when there is none.
std::size_t ReferenceLength(std::u16string_view text, std::size_t at) {
    std::size_t end = at + 1;
    if (end < text.size() && text[end] == u'#') {
        ++end;
        while (end < text.size() && IsDigit(text[end])) ++end;
        if (end == at + 2) return 0;
    } else {
        while (end < text.size() && (IsLetter(text[end]) || IsDigit(text[end]))) ++end;
        if (end == at + 1) return 0;
    }
    return end < text.size() && text[end] == u';' ? end + 1 - at : 0;
}

}  // namespace

std::string CheckMarkup(std::u16string_view html, std::initializer_list<std::string_view> elements) {
    std::vector<std::u16string> open;
    std::size_t i = 0;
    while (i < html.size()) {
        const char16_t unit = html[i];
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
        const std::size_t end = html.find(u'>', i);
        if (end == std::u16string_view::npos) return "a tag that never ends at " + std::to_string(i);
        const std::u16string_view tag = html.substr(i + 1, end - i - 1);
        if (tag.find(u'<') != std::u16string_view::npos) return "a '<' inside a tag at " + std::to_string(i);
        const bool closing = !tag.empty() && tag[0] == u'/';
        const std::u16string_view rest = tag.substr(closing ? 1 : 0);
        std::size_t nameLength = 0;
        while (nameLength < rest.size() && IsLetter(rest[nameLength])) ++nameLength;
        const std::u16string name(rest.substr(0, nameLength));
        const bool known = std::any_of(elements.begin(), elements.end(), [&](std::string_view element) {
            return std::u16string(element.begin(), element.end()) == name;
        });
        if (!known) return "a tag of no element we write at " + std::to_string(i);
        if (closing) {
            if (nameLength != rest.size())
                return "a closing tag with more than a name at " + std::to_string(i);
            if (open.empty() || open.back() != name)
                return "a closing tag that closes nothing open at " + std::to_string(i);
            open.pop_back();
        } else if (nameLength < rest.size() && rest[nameLength] != u' ') {
            return "a name run into its attributes at " + std::to_string(i);
        } else if (name != u"br") {
            if (name == u"a" && std::find(open.begin(), open.end(), u"a") != open.end())
                return "an anchor inside an anchor at " + std::to_string(i);
            open.push_back(name);
        }
        i = end + 1;
    }
    if (!open.empty()) return std::to_string(open.size()) + " elements left open";
    return {};
}

std::u16string VisibleText(std::u16string_view html) {
    static const std::pair<std::u16string_view, char16_t> kReferences[] = {
        {u"&quot;", u'"'}, {u"&amp;", u'&'}, {u"&apos;", u'\''}, {u"&lt;", u'<'}, {u"&gt;", u'>'},
    };
    std::u16string out;
    std::size_t i = 0;
    while (i < html.size()) {
        if (html[i] == u'<') {
            const std::size_t end = std::min(html.find(u'>', i), html.size() - 1);
            const bool paragraphEnd = html.substr(i, end + 1 - i) == u"</p>";
            i = end + 1;
            if (paragraphEnd && i < html.size() && html[i] == u'\r') ++i;
            continue;
        }
        if (html[i] == u'&') {
            const auto* reference =
                std::find_if(std::begin(kReferences), std::end(kReferences),
                             [&](const auto& r) { return html.substr(i, r.first.size()) == r.first; });
            if (reference != std::end(kReferences)) {
                out += reference->second;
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

void Fail(const std::string& what, std::u16string_view text) {
    std::fprintf(stderr, "finding: %s\n  in: %s\n", what.c_str(), Narrow(text).c_str());
    std::abort();
}

}  // namespace qhtml::fuzz
