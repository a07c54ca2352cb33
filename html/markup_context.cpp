/*
 * Builds the tags of one conversion up front and sizes its slots for style markup.
 */
#include "html/markup_context.h"

#include "html/tag_builders.h"

namespace qhtml {

namespace {

constexpr int kFewestSlotBits = 4;
constexpr int kMostSlotBits = 12;

// Rounds up to a power of two from 16 to 4096, as slotMask_ requires: 100 styles get 128 slots.
std::size_t slotCountFor(std::int32_t styleCount) {
    int bits = kFewestSlotBits;
    while (bits < kMostSlotBits && (std::int32_t{1} << bits) < styleCount) ++bits;
    return std::size_t{1} << bits;
}

}  // namespace

MarkupContext::MarkupContext(const ConversionSettings& settings, std::int32_t styleCount)
    : settings_(settings), slots_(slotCountFor(styleCount)), slotMask_(slots_.size() - 1) {
    for (int i = 0; i < kTagKindCount; ++i) {
        const auto kind = static_cast<TagKind>(i);
        open_[i] = OpenTag(kind, settings);
        // Break gets no closing tag, so its close_ entry stays empty.
        if (kind != TagKind::Break) close_[i] = CloseTag(kind, settings);
    }
}

}  // namespace qhtml
