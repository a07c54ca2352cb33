#include "html/tag_markup.h"

#include "html/tag_builders.h"

namespace qhtml {

TagMarkup::TagMarkup(const ConversionSettings& settings) {
    for (int i = 0; i < kTagKindCount; ++i) {
        open_[i] = OpenTag(static_cast<TagKind>(i), settings);
        close_[i] = CloseTag(static_cast<TagKind>(i), settings);
    }
}

}  // namespace qhtml
