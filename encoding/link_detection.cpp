#include "encoding/link_detection.h"

#include <algorithm>

#include "encoding/ascii_search.h"
#include "encoding/text_encoder.h"

namespace qhtml {

namespace {

constexpr std::size_t npos = WideView::npos;

constexpr WideView kWebPrefix = u"http://";
constexpr WideView kHostPrefix = u"www.";
constexpr WideView kAnchorOpen = u"<a href=\"";
constexpr WideView kAnchorMiddle = u"\">";
constexpr WideView kAnchorClose = u"</a>";

bool IsWordSeparator(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
}

// Finds the occurrences of one prefix that start a word.  An answer is kept
// until the walk passes it, so each prefix searches every part of the text once.
class PrefixFinder {
public:
    PrefixFinder(WideView text, WideView prefix) : text_(text), prefix_(prefix) {}

    // The first word-starting occurrence at or after position, or npos.
    // Positions must not decrease from one call to the next.
    std::size_t nextFrom(std::size_t position) {
        if (!known_ || (found_ != npos && found_ < position)) {
            found_ = search(position);
            known_ = true;
        }
        return found_;
    }

private:
    std::size_t search(std::size_t from) const {
        for (std::size_t at = FindSequence(text_, from, prefix_); at != npos;
             at = FindSequence(text_, at + 1, prefix_))
            if (at == 0 || IsWordSeparator(text_[at - 1])) return at;
        return npos;
    }

    WideView text_;
    WideView prefix_;
    std::size_t found_ = npos;
    bool known_ = false;
};

// A link runs to the first word separator after its prefix, or to the end.
std::size_t LinkEnd(WideView text, std::size_t afterPrefix) {
    const auto separator = std::find_if(text.begin() + afterPrefix, text.end(), IsWordSeparator);
    return static_cast<std::size_t>(separator - text.begin());
}

void AppendAnchor(OutputBuffer& out, WideView link, bool isHost, Escaper& escaper) {
    out.append(kAnchorOpen);
    if (isHost) out.append(kWebPrefix);
    const std::size_t shownStart = out.size();
    // A link holds no line end, so the line breaks do not matter.
    escaper.append(out, link, false);
    const std::size_t shownLength = out.size() - shownStart;
    out.append(kAnchorMiddle);
    // The shown text repeats the target; copying it from out saves encoding it twice.
    out.appendCopyOf(shownStart, shownLength);
    out.append(kAnchorClose);
}

}  // namespace

void AppendWithLinks(OutputBuffer& out, WideView text, bool lineBreaks, Escaper& escaper) {
    PrefixFinder web(text, kWebPrefix);
    PrefixFinder host(text, kHostPrefix);
    std::size_t position = 0;
    for (;;) {
        const std::size_t webStart = web.nextFrom(position);
        const std::size_t hostStart = host.nextFrom(position);
        const std::size_t start = std::min(webStart, hostStart);
        if (start == npos) break;
        const bool isHost = hostStart < webStart;
        escaper.append(out, text.substr(position, start - position), lineBreaks);
        const std::size_t end = LinkEnd(text, start + (isHost ? kHostPrefix : kWebPrefix).size());
        AppendAnchor(out, text.substr(start, end - start), isHost, escaper);
        position = end;
    }
    escaper.append(out, text.substr(position), lineBreaks);
}

WideString EncodeWithLinks(WideView text, bool lineBreaks, const ConversionSettings& settings) {
    OutputBuffer out;
    out.reserve(text.size() + text.size() / 8 + 16);
    const WideString breakTag = BreakTagFor(lineBreaks, settings);
    Escaper escaper(settings, breakTag);
    if (settings.noAutoLinks)
        escaper.append(out, text, lineBreaks);
    else
        AppendWithLinks(out, text, lineBreaks, escaper);
    return out.take();
}

bool LinkPrefixFilter::prefixEndsAt(std::size_t last, std::size_t from, Occurrence& found) const {
    for (WideView prefix : {kHostPrefix, kWebPrefix}) {
        if (text_[last] != prefix.back() || last + 1 < from + prefix.size()) continue;
        const std::size_t start = last + 1 - prefix.size();
        if (text_.compare(start, prefix.size(), prefix) != 0) continue;
        found = {start, last + 1};
        return true;
    }
    return false;
}

// By the last unit of each prefix, so that the occurrences starting at or
// after a piece's start come in the order of their ends: the piece holds a
// whole one exactly when the first of them ends within it.
void LinkPrefixFilter::findNext(std::size_t from) {
    next_ = {npos, npos};
    known_ = true;
    for (std::size_t last =
             FindEither(text_, from + kHostPrefix.size() - 1, kHostPrefix.back(), kWebPrefix.back());
         last != npos; last = FindEither(text_, last + 1, kHostPrefix.back(), kWebPrefix.back()))
        if (prefixEndsAt(last, from, next_)) return;
}

}  // namespace qhtml
