#include "html/markup_context.h"

#include "html/tag_builders.h"

namespace qhtml {

MarkupContext::MarkupContext(const ConversionSettings& settings) : settings_(settings) {
    for (int i = 0; i < kTagKindCount; ++i) {
        const auto kind = static_cast<TagKind>(i);
        open_[i] = OpenTag(kind, settings);
        if (kind != TagKind::Break) close_[i] = CloseTag(kind, settings);
    }
}

}  // namespace qhtml
