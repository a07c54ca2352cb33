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

// For the pieces of one text taken in order: whether a piece may hold a link.
// One pass over the whole text finds the occurrences of the prefixes (an
// e-mail address counts by its "@") and remembers the next one, so that most
// pieces need no scan of their own.
class LinkPrefixFilter {
public:
    LinkPrefixFilter(WideView text, LinkSyntax syntax);
    // Whether [from, to) holds a whole prefix; from must not decrease.
    bool mayHoldLink(std::size_t from, std::size_t to) {
        return web_.holdsWhole(from, to) || (syntax_ == LinkSyntax::Modern && mail_.holdsWhole(from, to));
    }

private:
    // The prefixes that end in one of two units, found by those units.
    class Prefixes {
    public:
        Prefixes(WideView text, std::array<WideView, 3> prefixes);
        bool holdsWhole(std::size_t from, std::size_t to) {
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
        std::array<WideView, 3> prefixes_;  // an empty one is not looked for
        char16_t lastA_, lastB_;
        std::size_t shortest_;
        Occurrence next_{WideView::npos, WideView::npos};
        bool known_ = false;
    };

    LinkSyntax syntax_;
    Prefixes web_;   // "www.", "http://" and, for modern links, "https://"
    Prefixes mail_;  // "mailto:" and the "@" of an e-mail address
};

}  // namespace qhtml
