// Web addresses in body text become anchors.
#pragma once

#include <cstddef>

#include "base/output_buffer.h"
#include "base/wide_string.h"
#include "encoding/escaper.h"
#include "settings/conversion_settings.h"

namespace qhtml {

// Escapes text into out with every web address in it as an anchor: a word
// that starts with "http://" or "www." runs to the next space, tab or line end.
void AppendWithLinks(OutputBuffer& out, WideView text, bool lineBreaks, Escaper& escaper);

// EncodeText with links, unless the settings turn links off.
WideString EncodeWithLinks(WideView text, bool lineBreaks, const ConversionSettings& settings);

// For the pieces of one text taken in order: whether a piece may hold a link
// prefix.  One pass over the whole text finds the occurrences of either
// prefix and remembers the next one, so that most pieces need no scan of
// their own.
class LinkPrefixFilter {
public:
    explicit LinkPrefixFilter(WideView text) : text_(text) {}
    // Whether [from, to) holds a whole prefix; from must not decrease.
    bool mayHoldLink(std::size_t from, std::size_t to) {
        if (!known_ || (next_.start != WideView::npos && next_.start < from)) findNext(from);
        return next_.end != WideView::npos && next_.end <= to;
    }

private:
    // An occurrence of a prefix: where it starts and where it ends.
    struct Occurrence {
        std::size_t start;
        std::size_t end;
    };
    void findNext(std::size_t from);
    // The occurrence whose last unit is at last and that starts at or after from.
    bool prefixEndsAt(std::size_t last, std::size_t from, Occurrence& found) const;

    WideView text_;
    Occurrence next_{WideView::npos, WideView::npos};
    bool known_ = false;
};

}  // namespace qhtml
