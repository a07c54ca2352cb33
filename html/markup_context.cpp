#include "html/markup_context.h"

#include <algorithm>

#include "html/tag_builders.h"

namespace qhtml {

MarkupContext::MarkupContext(const ConversionSettings& settings) : settings_(settings) {
    for (int i = 0; i < kTagKindCount; ++i) {
        const auto kind = static_cast<TagKind>(i);
        open_[i] = OpenTag(kind, settings);
        if (kind != TagKind::Break) close_[i] = CloseTag(kind, settings);
    }
}

namespace {

constexpr int kMostSlotBits = 12;

}  // namespace

void MarkupContext::expectRuns(std::int32_t runCount) const {
    const std::size_t wanted = 4 * static_cast<std::size_t>(std::max(runCount, 0));
    int bits = 4;
    while (bits < kMostSlotBits && (std::size_t{1} << bits) < wanted) ++bits;
    slotBits_ = bits;
}

// Without a known count of styles, as many slots as for the hashed styles.
void MarkupContext::makeIndexedSlots() const {
    int bits = 4;
    if (styleCount_ < 0)
        bits = slotBits_;
    else
        while (bits < kMostSlotBits && (std::int32_t{1} << bits) < styleCount_) ++bits;
    indexed_.resize(std::size_t{1} << bits);
    indexedMask_ = indexed_.size() - 1;
}

MarkupContext::Element& MarkupContext::elementFor(std::uint64_t key, std::uint32_t rgb) const {
    if (elements_.empty()) elements_.resize(std::size_t{1} << slotBits_);
    // The slot comes from the top bits of the product, which depend on every
    // bit of key and colour; the low bits would ignore the font.  The colour
    // word is mixed in apart, since the key holds the colour channels too.
    const std::uint64_t mixed = (key * 0x9E3779B97F4A7C15ull + rgb) * 0xC2B2AE3D27D4EB4Full;
    // Two neighbouring slots per style, so that two styles of the few hundred
    // a field uses that share a slot do not keep rewriting each other.
    const auto first = static_cast<std::size_t>(mixed >> (64 - slotBits_));
    auto holds = [&](const Element& slot) { return slot.known && slot.key == key && slot.rgb == rgb; };
    Element& slot = elements_[first];
    if (holds(slot)) return slot;
    Element& other = elements_[first ^ 1];
    if (holds(other)) return other;
    Element& chosen = slot.known && !other.known ? other : slot;
    chosen.known = false;
    chosen.key = key;
    chosen.rgb = rgb;
    return chosen;
}

}  // namespace qhtml
