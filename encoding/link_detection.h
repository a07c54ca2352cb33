// Web addresses in body text become anchors.
#pragma once

#include "encoding/escaper.h"
#include "base/wide_string.h"
#include "settings/conversion_settings.h"

namespace qhtml {

// For many stretches of one conversion, into its one output: the escaper
// carries its settings.
void appendWithLinks(detail::OutputWriter& out, WideView text, bool lineBreaks, bool autoLinks,
                     detail::Escaper& escaper);

void appendWithLinks(WideString& out, WideView text, bool lineBreaks, const ConversionSettings& settings);

// As appendWithLinks with line breaks, for text[from, to), one piece of a
// text cut into many: the escaper may read past the piece within text.  For
// pieces that LinkPrefixFilter says may hold a link.
void appendPieceWithLinks(detail::OutputWriter& out, WideView text, std::size_t from, std::size_t to,
                          detail::Escaper& escaper);

// For the pieces of one text taken in order: whether a piece may hold a link
// prefix.  One pass over the whole text finds the occurrences of either
// prefix and remembers the next one, so that most pieces need no scan of
// their own.
class LinkPrefixFilter {
public:
    explicit LinkPrefixFilter(WideView text) : text_(text) {}
    // Whether [from, to) holds a whole prefix; from must not decrease.
    // Inline for the common answer, from the occurrence found before.
    bool mayHoldLink(std::size_t from, std::size_t to) {
        if (!known_ || (next_.start != WideView::npos && next_.start < from)) findNext(from);
        return next_.end != WideView::npos && next_.end <= to;
    }

private:
    void findNext(std::size_t from);

    // An occurrence of a prefix: where it starts and where it ends.
    struct Occurrence {
        std::size_t start;
        std::size_t end;
    };
    // The occurrence starting at or after from that ends first.
    Occurrence nextPrefix(std::size_t from) const;
    // The occurrence whose last unit is at last and that starts at or after from.
    bool prefixEndsAt(std::size_t last, std::size_t from, Occurrence& found) const;

    WideView text_;
    Occurrence next_{WideView::npos, WideView::npos};
    bool known_ = false;
};

WideString EncodeWithLinks(WideView text, bool lineBreaks, const ConversionSettings& settings);

}  // namespace qhtml
