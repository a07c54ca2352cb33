// The state of one conversion of a styled text into HTML: one record that
// the conversion driver and the style markup writer share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/output_buffer.h"
#include "base/wide_string.h"
#include "encoding/escaper.h"
#include "encoding/link_detection.h"
#include "html/markup_state.h"
#include "html/prepared_settings.h"
#include "html/separator_finder.h"
#include "html/tag_markup.h"
#include "settings/conversion_settings.h"
#include "styles/styled_text.h"

namespace qhtml {

// The markup of one style as written when nothing is open: its element and
// its face tags, the state they leave, and the text that closes them.
struct StoredStyleMarkup {
    std::int32_t styleIndex = -1;  // the style it was written for; -1 for none yet
    MarkupState leavesOpen{0};
    WideString text;
    WideString closing;
};

struct ConversionState {
    ConversionState(const StyledText& source, const PreparedSettings& prepared);
    ConversionState(const ConversionState&) = delete;
    ConversionState& operator=(const ConversionState&) = delete;

    // The slot for a style index, which holds that style's markup when its
    // styleIndex says so.  As many slots as styles up to a bound, the index's
    // low bits choosing one, so a field with a million distinct styles keeps
    // no more than the bound.
    StoredStyleMarkup& storedMarkupOf(std::int32_t styleIndex) {
        return storedMarkup[static_cast<std::size_t>(styleIndex) & storedMarkupMask];
    }

    const ConversionSettings& settings;
    const TagMarkup& tags;
    const WideView characters;
    const std::vector<RunEntry>& runs;
    const std::vector<StyleEntry>& styles;
    // The paragraph separator of the settings' format, and where the next one is.
    const WideView separator;
    SeparatorFinder separators;
    const LinkSyntax linkSyntax;
    LinkPrefixFilter links;
    Escaper escaper;
    // Where the text is written up to.
    std::size_t position = 0;
    MarkupState markup;
    std::vector<StoredStyleMarkup> storedMarkup;
    std::size_t storedMarkupMask;
    OutputBuffer out;
};

}  // namespace qhtml
