// Web addresses in body text become anchors.
#pragma once

#include <array>
#include <cstddef>

#include "base/output_buffer.h"
#include "base/wide_string.h"
#include "encoding/escaper.h"
#include "settings/conversion_settings.h"

namespace qhtml {

// Which addresses become links.  Classic: a word that starts with "http://"
// or "www." runs to the next space, tab or line end.  Modern adds "https://",
// "mailto:" and bare e-mail addresses, and leaves trailing punctuation and an
// unmatched closing parenthesis outside the link.
enum class LinkSyntax { Classic, Modern };

inline LinkSyntax LinkSyntaxFor(const ConversionSettings& settings) {
    return settings.modernLinks ? LinkSyntax::Modern : LinkSyntax::Classic;
}

// Escapes text into out with every address in it as an anchor.
void AppendWithLinks(OutputBuffer& out, WideView text, bool lineBreaks, Escaper& escaper, LinkSyntax syntax);

// EncodeText with links, unless the settings turn links off.
WideString EncodeWithLinks(WideView text, bool lineBreaks, const ConversionSettings& settings);

// The occurrences of up to three prefixes in a text, one after the other,
// found by the prefixes' last units (two at most among them), which text
// holds far more rarely than their first: "www." by its full stop, "http://"
// by its slash.  No two of the prefixes looked for can overlap, so the order
// of their ends is the order of their starts.  The next one found is kept
// until a position passes it, so the text is searched once over.
class PrefixOccurrences {
public:
    struct Occurrence {
        std::size_t start;
        std::size_t end;
        std::size_t prefix;  // its index among the prefixes
    };
    static constexpr Occurrence kNone{WideView::npos, WideView::npos, 0};

    // The first prefix is not empty, an empty one after it is not looked
    // for, and the prefixes have two last units at most between them.
    PrefixOccurrences(WideView text, std::array<WideView, 3> prefixes);
    // The first occurrence that starts at or after from, or kNone; from must
    // not decrease from one call to the next.
    const Occurrence& nextFrom(std::size_t from) {
        if (!known_ || (next_.start != WideView::npos && next_.start < from)) findNext(from);
        return next_;
    }

private:
    void findNext(std::size_t from);
    // The occurrence whose last unit is at last and that starts at or after from.
    bool prefixEndsAt(std::size_t last, std::size_t from, Occurrence& found) const;

    WideView text_;
    std::array<WideView, 3> prefixes_;
    char16_t lastA_, lastB_;
    std::size_t shortest_;
    Occurrence next_ = kNone;
    bool known_ = false;
};

// For the pieces of one text taken in order: whether a piece may hold a link.
// One pass over the whole text finds the occurrences of the prefixes (an
// e-mail address counts by its "@") and remembers the next one, so that most
// pieces need no scan of their own.
class LinkPrefixFilter {
public:
    LinkPrefixFilter(WideView text, LinkSyntax syntax);
    // Whether [from, to) holds a whole prefix; from must not decrease.
    bool mayHoldLink(std::size_t from, std::size_t to) {
        return HoldsWhole(web_, from, to) || (syntax_ == LinkSyntax::Modern && HoldsWhole(mail_, from, to));
    }

private:
    // The first occurrence at or after from ends within [from, to) exactly
    // when [from, to) holds a whole one, since they come in the order of their ends.
    static bool HoldsWhole(PrefixOccurrences& prefixes, std::size_t from, std::size_t to) {
        const std::size_t end = prefixes.nextFrom(from).end;
        return end != WideView::npos && end <= to;
    }

    LinkSyntax syntax_;
    PrefixOccurrences web_;   // "www.", "http://" and, for modern links, "https://"
    PrefixOccurrences mail_;  // "mailto:" and the "@" of an e-mail address
};

}  // namespace qhtml
