// Every tag as it is written, made from the settings' tag texts.
#pragma once

#include <array>

#include "base/wide_string.h"
#include "settings/conversion_settings.h"

namespace qhtml {

// The opening and closing text of each tag, as OpenTag and CloseTag build
// them, and the font face as the style elements write it.  The settings do
// not change while they are in use, so each is made once and comes out as it
// would if it were built again at each use.
class TagMarkup {
public:
    explicit TagMarkup(const ConversionSettings& settings);

    const WideString& open(TagKind kind) const { return open_[static_cast<int>(kind)]; }
    const WideString& close(TagKind kind) const { return close_[static_cast<int>(kind)]; }
    // What the escaper writes before each line end.
    const WideString& breakTag() const { return open(TagKind::Break); }
    // The font face as it stands inside the style element's attribute.
    const WideString& fontFace() const { return fontFace_; }

private:
    std::array<WideString, kTagKindCount> open_;
    std::array<WideString, kTagKindCount> close_;
    WideString fontFace_;
};

}  // namespace qhtml
