// Finding the paragraph separators of a text in one pass.
#pragma once

#include <cstddef>

#include "base/wide_string.h"
#include "encoding/ascii_search.h"

namespace qhtml {

// Finds separators for positions that only grow, remembering the next one (or
// that there is none), so the text is searched once over.
class SeparatorFinder {
public:
    SeparatorFinder(WideView text, WideView separator) : text_(text), separator_(separator) {}

    std::size_t nextAtOrAfter(std::size_t position) {
        if (!searched_ || (next_ != WideView::npos && next_ < position)) {
            next_ = search(position);
            searched_ = true;
        }
        return next_;
    }

private:
    // A separator begins with a CR, which body text holds once a line, so
    // the text is searched for that unit alone and each one found is compared
    // whole.
    std::size_t search(std::size_t from) const {
        return separator_.empty() ? WideView::npos : FindSequence(text_, from, separator_);
    }

    WideView text_;
    WideView separator_;
    std::size_t next_ = WideView::npos;
    bool searched_ = false;
};

}  // namespace qhtml
