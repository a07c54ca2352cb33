#include "encoding/link_detection.h"

#include <algorithm>
#include <cstddef>

#include "encoding/escaper.h"
#include "encoding/work_scan.h"

namespace qhtml {

namespace {

constexpr std::size_t npos = WideView::npos;

constexpr WideView kWebPrefix = u"http://";
constexpr WideView kHostPrefix = u"www.";
constexpr WideView kAnchorOpen = u"<a href=\"";
constexpr WideView kAnchorMiddle = u"\">";
constexpr WideView kAnchorClose = u"</a>";

bool isWordSeparator(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
}

// Whether the text may hold either prefix, by the first and the last unit of
// each: one pass, eight positions at a time, since most pieces of body text
// hold neither and need no search for each prefix.
bool mayHoldPrefix(WideView text) {
    const std::size_t length = text.size();
    const std::size_t hostLast = kHostPrefix.size() - 1;
    const std::size_t webLast = kWebPrefix.size() - 1;
    std::size_t at = 0;
#if defined(QHTML_SCAN_SSE2)
    auto load = [&](std::size_t position) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + position));
    };
    auto equal = [](__m128i units, char16_t unit) {
        return _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(unit)));
    };
    auto hostAt = [&](std::size_t position) {
        return _mm_and_si128(equal(load(position), kHostPrefix.front()),
                             equal(load(position + hostLast), kHostPrefix.back()));
    };
    auto webAt = [&](std::size_t position) {
        return _mm_and_si128(equal(load(position), kWebPrefix.front()),
                             equal(load(position + webLast), kWebPrefix.back()));
    };
    if (length >= webLast + 8) {
        for (; at + webLast + 8 <= length; at += 8)
            if (_mm_movemask_epi8(_mm_or_si128(hostAt(at), webAt(at))) != 0) return true;
        // The last positions in two blocks that overlap what was tested: one
        // ending with the last place a web prefix fits, one with the last
        // place a host prefix fits.  Short pieces are the common case, and a
        // unit-by-unit tail would cost them as much as the blocks.
        const std::size_t lastWebBlock = length - webLast - 8;
        if (_mm_movemask_epi8(_mm_or_si128(hostAt(lastWebBlock), webAt(lastWebBlock))) != 0) return true;
        return _mm_movemask_epi8(hostAt(length - hostLast - 8)) != 0;
    }
#endif
    for (; at + hostLast < length; ++at) {
        if (text[at] == kHostPrefix.front() && text[at + hostLast] == kHostPrefix.back()) return true;
        if (at + webLast < length && text[at] == kWebPrefix.front() &&
            text[at + webLast] == kWebPrefix.back())
            return true;
    }
    return false;
}

// Finds the occurrences of one prefix that start a word.  An answer is kept
// until the scan passes it, so each prefix searches every part of the text once.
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
        for (std::size_t at = detail::findSequence(text_, prefix_, from); at != npos;
             at = detail::findSequence(text_, prefix_, at + 1))
            if (at == 0 || isWordSeparator(text_[at - 1])) return at;
        return npos;
    }

    WideView text_;
    WideView prefix_;
    std::size_t found_ = npos;
    bool known_ = false;
};

// A link runs to the first word separator after its prefix, or to the end.
std::size_t linkEnd(WideView text, std::size_t afterPrefix) {
    const auto separator = std::find_if(text.begin() + afterPrefix, text.end(), isWordSeparator);
    return static_cast<std::size_t>(separator - text.begin());
}

// The anchor of one link; escapeLink writes the link's text, escaped, once.
template <typename EscapeLink>
void appendAnchor(detail::OutputWriter& out, bool isHost, EscapeLink escapeLink) {
    out.append(kAnchorOpen);
    if (isHost) out.append(kWebPrefix);
    const std::size_t shownStart = out.size();
    escapeLink();
    const std::size_t shownLength = out.size() - shownStart;
    out.append(kAnchorMiddle);
    // The shown text repeats the target; copying it from out saves encoding it twice.
    out.appendCopyOf(shownStart, shownLength);
    out.append(kAnchorClose);
}

// Goes through text in order: stretch(from, to) for each stretch between
// links, link(start, end, isHost) for each link.
template <typename Stretch, typename Link>
void forEachLink(WideView text, Stretch stretch, Link link) {
    PrefixFinder web(text, kWebPrefix);
    PrefixFinder host(text, kHostPrefix);
    std::size_t position = 0;
    for (;;) {
        const std::size_t webStart = web.nextFrom(position);
        const std::size_t hostStart = host.nextFrom(position);
        const std::size_t start = std::min(webStart, hostStart);
        if (start == npos) break;
        const bool isHost = hostStart < webStart;
        stretch(position, start);
        const std::size_t end = linkEnd(text, start + (isHost ? kHostPrefix : kWebPrefix).size());
        link(start, end, isHost);
        position = end;
    }
    stretch(position, text.size());
}

}  // namespace

void appendWithLinks(detail::OutputWriter& out, WideView text, bool lineBreaks, bool autoLinks,
                     detail::Escaper& escaper) {
    if (!autoLinks || !mayHoldPrefix(text)) {
        escaper.append(out, text, lineBreaks);
        return;
    }
    forEachLink(
        text,
        [&](std::size_t from, std::size_t to) {
            escaper.append(out, text.substr(from, to - from), lineBreaks);
        },
        [&](std::size_t start, std::size_t end, bool isHost) {
            appendAnchor(out, isHost, [&] { escaper.append(out, text.substr(start, end - start), false); });
        });
}

// A link holds no line end, so it is escaped with the piece's line breaks:
// the escaper keeps its table as it is.  The piece is searched for links
// straight away: its caller has found a prefix in it.
void appendPieceWithLinks(detail::OutputWriter& out, WideView text, std::size_t from, std::size_t to,
                          detail::Escaper& escaper) {
    const WideView piece = text.substr(from, to - from);
    forEachLink(
        piece,
        [&](std::size_t start, std::size_t end) {
            escaper.appendPiece(out, text, from + start, from + end, true);
        },
        [&](std::size_t start, std::size_t end, bool isHost) {
            appendAnchor(out, isHost,
                         [&] { escaper.appendPiece(out, text, from + start, from + end, true); });
        });
}

void appendWithLinks(WideString& out, WideView text, bool lineBreaks, const ConversionSettings& settings) {
    detail::Escaper escaper(settings);
    detail::OutputWriter writer(out);
    appendWithLinks(writer, text, lineBreaks, !settings.noAutoLinks, escaper);
    writer.finish();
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
LinkPrefixFilter::Occurrence LinkPrefixFilter::nextPrefix(std::size_t from) const {
    Occurrence found{npos, npos};
    detail::findUnitWhere(text_, from + kHostPrefix.size() - 1, kHostPrefix.back(), kWebPrefix.back(),
                          [&](std::size_t last) { return prefixEndsAt(last, from, found); });
    return found;
}

void LinkPrefixFilter::findNext(std::size_t from) {
    next_ = nextPrefix(from);
    known_ = true;
}

WideString EncodeWithLinks(WideView text, bool lineBreaks, const ConversionSettings& settings) {
    WideString out;
    appendWithLinks(out, text, lineBreaks, settings);
    return out;
}

}  // namespace qhtml
