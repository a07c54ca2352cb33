// The settings of one conversion and the tags built from them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/wide_string.h"
#include "settings/conversion_settings.h"
#include "styles/styled_text.h"

namespace qhtml {

// Tags are built once per conversion: the settings cannot change while it runs,
// so every tag comes out as it would if it were built again at each use.
class MarkupContext {
public:
    explicit MarkupContext(const ConversionSettings& settings);

    const ConversionSettings& settings() const { return settings_; }
    const WideString& open(TagKind kind) const { return open_[static_cast<int>(kind)]; }
    const WideString& close(TagKind kind) const { return close_[static_cast<int>(kind)]; }

    // The markup of a style as written when nothing is open: its element and
    // its face tags, what they leave open, and the text that closes them.
    struct Element {
        bool known = false;
        std::uint64_t key = 0;
        std::uint32_t rgb = 0;
        bool opens = false;
        std::int16_t activeFontId = -1;
        std::int16_t activeFontSize = -1;
        std::int32_t activeColor = 0;
        std::array<TagKind, 6> faces{};
        std::int16_t faceCount = 0;
        unsigned faceBits = 0;
        RunStyle style{};  // what it was written for
        WideString text;
        WideString closing;
    };
    // The slot of a style (font, size, faces and colour channels in key, and
    // its colour word).  Slots are few and overwritten by other styles, so a
    // field with a million distinct styles keeps no more than the slots.
    Element& elementFor(std::uint64_t key, std::uint32_t rgb) const;
    // Room for about as many slots as the runs can have styles, so that a
    // few hundred styles do not keep evicting each other's elements.
    void expectRuns(std::int32_t runCount) const;

    // The slot for the style of a dense index (StyledText::SelectedStyleIndex),
    // which holds that style's markup when holdsStyle says so.  As many slots as
    // styles up to the same bound as above, the index's low bits choosing one.
    Element& slotOfStyle(std::int32_t index) const {
        if (indexed_.empty()) makeIndexedSlots();
        return indexed_[static_cast<std::size_t>(index) & indexedMask_];
    }
    static bool holdsStyle(const Element& slot, std::int32_t index) {
        return slot.known && slot.key == static_cast<std::uint64_t>(index);
    }
    void expectStyles(std::int32_t styleCount) const { styleCount_ = styleCount; }

private:
    const ConversionSettings& settings_;
    std::array<WideString, kTagKindCount> open_;
    std::array<WideString, kTagKindCount> close_;
    void makeIndexedSlots() const;

    mutable std::vector<Element> elements_;
    mutable int slotBits_ = 8;
    mutable std::vector<Element> indexed_;
    mutable std::size_t indexedMask_ = 0;
    mutable std::int32_t styleCount_ = -1;
};

}  // namespace qhtml
