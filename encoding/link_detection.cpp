#include "encoding/link_detection.h"

#include <algorithm>

#include "encoding/ascii_search.h"
#include "encoding/text_encoder.h"

namespace qhtml {

namespace {

constexpr std::size_t npos = WideView::npos;

constexpr WideView kWebPrefix = u"http://";
constexpr WideView kSecureWebPrefix = u"https://";
constexpr WideView kHostPrefix = u"www.";
constexpr WideView kMailPrefix = u"mailto:";
constexpr WideView kAnchorOpen = u"<a href=\"";
constexpr WideView kAnchorMiddle = u"\">";
constexpr WideView kAnchorClose = u"</a>";

bool IsWordSeparator(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
}

bool IsAsciiLetterOrDigit(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9');
}

// What the local part of an e-mail address, before its "@", is made of.
bool IsLocalPartUnit(char16_t unit) {
    return IsAsciiLetterOrDigit(unit) ||
           (unit < 0x80 && WideView(u".!#$%&'*+/=?^_`{|}~-").find(unit) != npos);
}

bool IsTrailingPunctuation(char16_t unit) { return WideView(u".,:;!?").find(unit) != npos; }

// A host of an e-mail address: at least two labels of letters, digits and
// hyphens, parted by single full stops.
bool IsMailHost(WideView host) {
    std::size_t labels = 0;
    std::size_t labelStart = 0;
    for (std::size_t at = 0; at <= host.size(); ++at) {
        if (at < host.size() && host[at] != u'.') {
            if (!IsAsciiLetterOrDigit(host[at]) && host[at] != u'-') return false;
            continue;
        }
        if (at == labelStart) return false;
        ++labels;
        labelStart = at + 1;
    }
    return labels >= 2;
}

// A link runs to the first word separator after its prefix, or to the end.
std::size_t LinkEnd(WideView text, std::size_t afterPrefix) {
    const auto separator = std::find_if(text.begin() + afterPrefix, text.end(),
                                        [](char16_t unit) { return IsWordSeparator(unit); });
    return static_cast<std::size_t>(separator - text.begin());
}

// Where a modern link ends once the punctuation after the address is left
// out: trailing .,:;!? and each closing parenthesis that no opening one in
// the link matches.
std::size_t EndBeforeTrailingPunctuation(WideView text, std::size_t start, std::size_t end) {
    const WideView link = text.substr(start, end - start);
    std::ptrdiff_t unmatched =
        std::count(link.begin(), link.end(), u')') - std::count(link.begin(), link.end(), u'(');
    while (end > start) {
        const char16_t last = text[end - 1];
        if (IsTrailingPunctuation(last)) {
            --end;
        } else if (last == u')' && unmatched > 0) {
            --unmatched;
            --end;
        } else {
            break;
        }
    }
    return end;
}

// Finds the occurrences of some prefixes that start a word, one after the
// other, in the order of their starts.
class WordStartFinder {
public:
    using Occurrence = PrefixOccurrences::Occurrence;

    WordStartFinder(WideView text, std::array<WideView, 3> prefixes)
        : text_(text), occurrences_(text, prefixes) {}

    // The first word-starting occurrence at or after position, or kNone.
    // Positions must not decrease from one call to the next.  An answer is
    // kept until a position passes it, so the occurrences are asked for at
    // positions that do not decrease either.
    Occurrence nextFrom(std::size_t position) {
        if (known_ && (found_.start == npos || found_.start >= position)) return found_;
        known_ = true;
        for (;;) {
            found_ = occurrences_.nextFrom(position);
            if (found_.start == npos || found_.start == 0 || IsWordSeparator(text_[found_.start - 1]))
                return found_;
            position = found_.start + 1;
        }
    }

private:
    WideView text_;
    PrefixOccurrences occurrences_;
    Occurrence found_ = PrefixOccurrences::kNone;
    bool known_ = false;
};

// Finds the words that are a whole e-mail address once trailing punctuation
// is left out, by their "@".  A word whose first "@" fails is passed whole,
// so no unit is looked at more than a few times.
class MailAddressFinder {
public:
    struct Address {
        std::size_t start = npos;
        std::size_t end = npos;
    };

    explicit MailAddressFinder(WideView text) : text_(text) {}

    // The first address that starts at or after position; positions must not decrease.
    Address nextFrom(std::size_t position) {
        if (!known_ || (found_.start != npos && found_.start < position)) {
            found_ = search(position);
            known_ = true;
        }
        return found_;
    }

private:
    Address search(std::size_t from) const {
        for (std::size_t at = FindEither(text_, from, u'@', u'@'); at != npos;
             at = FindEither(text_, from, u'@', u'@')) {
            std::size_t start = at;
            while (start > from && IsLocalPartUnit(text_[start - 1])) --start;
            const bool startsWord = start == 0 || IsWordSeparator(text_[start - 1]);
            const std::size_t wordEnd = LinkEnd(text_, at);
            if (start < at && startsWord) {
                const std::size_t end = EndBeforeTrailingPunctuation(text_, start, wordEnd);
                if (end > at && IsMailHost(text_.substr(at + 1, end - at - 1))) return {start, end};
            }
            // Every other "@" of the word would have this one in its local part.
            from = wordEnd;
        }
        return {};
    }

    WideView text_;
    Address found_;
    bool known_ = false;
};

// A link holds no line end, so it is escaped with the line breaks of the
// text around it: switching the escaper's line breaks for it and back would
// rewrite the line ends' replacements twice a link.
void AppendAnchor(OutputBuffer& out, WideView link, WideView targetPrefix, Escaper& escaper,
                  bool lineBreaks) {
    out.append(kAnchorOpen);
    out.append(targetPrefix);
    const std::size_t shownStart = out.size();
    escaper.append(out, link, lineBreaks);
    const std::size_t shownLength = out.size() - shownStart;
    out.append(kAnchorMiddle);
    // The shown text repeats the target; copying it from out saves encoding it twice.
    out.appendCopyOf(shownStart, shownLength);
    out.append(kAnchorClose);
}

void AppendWithClassicLinks(OutputBuffer& out, WideView text, bool lineBreaks, Escaper& escaper) {
    // The prefixes in this order: a host's link has the web prefix put before it.
    WordStartFinder prefixes(text, {kHostPrefix, kWebPrefix, {}});
    std::size_t position = 0;
    for (;;) {
        const WordStartFinder::Occurrence prefix = prefixes.nextFrom(position);
        if (prefix.start == npos) break;
        const bool isHost = prefix.prefix == 0;
        escaper.append(out, text.substr(position, prefix.start - position), lineBreaks);
        const std::size_t end = LinkEnd(text, prefix.end);
        AppendAnchor(out, text.substr(prefix.start, end - prefix.start), isHost ? kWebPrefix : WideView(),
                     escaper, lineBreaks);
        position = end;
    }
    escaper.append(out, text.substr(position), lineBreaks);
}

// A prefix of a modern link and what its target puts before the address.
struct ModernPrefix {
    WideView prefix;
    WideView targetPrefix;
};

// Those that "www." can start, in this order, and "mailto:".
constexpr ModernPrefix kModernWebPrefixes[] = {
    {kHostPrefix, kWebPrefix},
    {kWebPrefix, {}},
    {kSecureWebPrefix, {}},
};
constexpr ModernPrefix kModernMailPrefix{kMailPrefix, {}};

// A link found: where it starts and ends, and what its target puts first.
struct FoundLink {
    std::size_t start = npos;
    std::size_t end = npos;
    WideView targetPrefix;
};

// The modern links one after the other.  A prefix with nothing after it but
// punctuation makes no link, and the search goes on after it.  Where a word
// is an e-mail address it is one, whatever prefix it starts with.
class ModernLinkFinder {
public:
    explicit ModernLinkFinder(WideView text)
        : text_(text),
          web_(text,
               {kModernWebPrefixes[0].prefix, kModernWebPrefixes[1].prefix, kModernWebPrefixes[2].prefix}),
          mail_(text, {kModernMailPrefix.prefix, {}, {}}),
          addresses_(text) {}

    // The first link that starts at or after position; positions must not decrease.
    FoundLink nextFrom(std::size_t position) {
        for (std::size_t from = position;;) {
            const MailAddressFinder::Address address = addresses_.nextFrom(from);
            const WordStartFinder::Occurrence web = web_.nextFrom(from);
            const WordStartFinder::Occurrence mail = mail_.nextFrom(from);
            const bool isWeb = web.start < mail.start;
            const std::size_t start = isWeb ? web.start : mail.start;
            if (address.start != npos && address.start <= start)
                return {address.start, address.end, kMailPrefix};
            if (start == npos) return {};
            const ModernPrefix& prefix = isWeb ? kModernWebPrefixes[web.prefix] : kModernMailPrefix;
            const std::size_t afterPrefix = isWeb ? web.end : mail.end;
            const std::size_t end = EndBeforeTrailingPunctuation(text_, start, LinkEnd(text_, afterPrefix));
            if (end > afterPrefix) return {start, end, prefix.targetPrefix};
            from = start + 1;
        }
    }

private:
    WideView text_;
    WordStartFinder web_;
    WordStartFinder mail_;
    MailAddressFinder addresses_;
};

void AppendWithModernLinks(OutputBuffer& out, WideView text, bool lineBreaks, Escaper& escaper) {
    ModernLinkFinder links(text);
    std::size_t position = 0;
    for (FoundLink link = links.nextFrom(0); link.start != npos; link = links.nextFrom(position)) {
        escaper.append(out, text.substr(position, link.start - position), lineBreaks);
        AppendAnchor(out, text.substr(link.start, link.end - link.start), link.targetPrefix, escaper,
                     lineBreaks);
        position = link.end;
    }
    escaper.append(out, text.substr(position), lineBreaks);
}

}  // namespace

void AppendWithLinks(OutputBuffer& out, WideView text, bool lineBreaks, Escaper& escaper, LinkSyntax syntax) {
    if (syntax == LinkSyntax::Modern)
        AppendWithModernLinks(out, text, lineBreaks, escaper);
    else
        AppendWithClassicLinks(out, text, lineBreaks, escaper);
}

WideString EncodeWithLinks(WideView text, bool lineBreaks, const ConversionSettings& settings) {
    OutputBuffer out;
    out.reserve(text.size() + text.size() / 8 + 16);
    const WideString breakTag = BreakTagFor(lineBreaks, settings);
    Escaper escaper(settings, breakTag);
    if (settings.noAutoLinks)
        escaper.append(out, text, lineBreaks);
    else
        AppendWithLinks(out, text, lineBreaks, escaper, LinkSyntaxFor(settings));
    return out.take();
}

PrefixOccurrences::PrefixOccurrences(WideView text, std::array<WideView, 3> prefixes)
    : text_(text), prefixes_(prefixes), lastA_(prefixes[0].back()) {
    lastB_ = prefixes[1].empty() ? lastA_ : prefixes[1].back();
    shortest_ = prefixes[0].size();
    for (WideView prefix : prefixes)
        if (!prefix.empty()) shortest_ = std::min(shortest_, prefix.size());
}

bool PrefixOccurrences::prefixEndsAt(std::size_t last, std::size_t from, Occurrence& found) const {
    for (std::size_t k = 0; k < prefixes_.size(); ++k) {
        const WideView prefix = prefixes_[k];
        if (prefix.empty() || text_[last] != prefix.back() || last + 1 < from + prefix.size()) continue;
        const std::size_t start = last + 1 - prefix.size();
        if (text_.compare(start, prefix.size(), prefix) != 0) continue;
        found = {start, last + 1, k};
        return true;
    }
    return false;
}

// By the last unit of each prefix, so that the occurrences starting at or
// after from come in the order of their ends.
void PrefixOccurrences::findNext(std::size_t from) {
    next_ = kNone;
    known_ = true;
    for (std::size_t last = FindEither(text_, from + shortest_ - 1, lastA_, lastB_); last != npos;
         last = FindEither(text_, last + 1, lastA_, lastB_))
        if (prefixEndsAt(last, from, next_)) return;
}

LinkPrefixFilter::LinkPrefixFilter(WideView text, LinkSyntax syntax)
    : syntax_(syntax),
      web_(text, {kHostPrefix, kWebPrefix, syntax == LinkSyntax::Modern ? kSecureWebPrefix : WideView()}),
      mail_(text, {kMailPrefix, u"@", {}}) {}

}  // namespace qhtml
