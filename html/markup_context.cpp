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

MarkupContext::Element& MarkupContext::elementFor(std::uint64_t key, std::uint32_t rgb) const {
    constexpr std::size_t kSlots = 256;
    if (elements_.empty()) elements_.resize(kSlots);
    const std::uint64_t mixed = (key ^ rgb) * 0x9E3779B97F4A7C15ull;
    Element& slot = elements_[static_cast<std::size_t>(mixed >> 56) % kSlots];
    if (!slot.known || slot.key != key || slot.rgb != rgb) {
        slot.known = false;
        slot.key = key;
        slot.rgb = rgb;
    }
    return slot;
}

}  // namespace qhtml
