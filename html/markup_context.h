// The settings of one conversion, the tags built from them, and the markup
// of the styles written so far.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/wide_string.h"
#include "html/markup_state.h"
#include "settings/conversion_settings.h"

namespace qhtml {

// Tags are built once per conversion: the settings cannot change while it runs,
// so every tag comes out as it would if it were built again at each use.
class MarkupContext {
public:
    // For a text of styleCount distinct styles.
    MarkupContext(const ConversionSettings& settings, std::int32_t styleCount);

    const ConversionSettings& settings() const { return settings_; }
    const WideString& open(TagKind kind) const { return open_[static_cast<int>(kind)]; }
    const WideString& close(TagKind kind) const { return close_[static_cast<int>(kind)]; }

    // The markup of one style as written when nothing is open: its element
    // and its face tags, the state they leave, and the text that closes them.
    struct Element {
        std::int32_t styleIndex = -1;  // the style it was written for; -1 for none yet
        MarkupState leavesOpen{0};
        WideString text;
        WideString closing;
    };
    // The slot for a style index, which holds that style's markup when its
    // styleIndex says so.  As many slots as styles up to a bound, the index's
    // low bits choosing one, so a field with a million distinct styles keeps
    // no more than the bound.
    Element& slotOfStyle(std::int32_t index) { return slots_[static_cast<std::size_t>(index) & slotMask_]; }

private:
    const ConversionSettings& settings_;
    std::array<WideString, kTagKindCount> open_;
    std::array<WideString, kTagKindCount> close_;
    std::vector<Element> slots_;
    std::size_t slotMask_;
};

}  // namespace qhtml
