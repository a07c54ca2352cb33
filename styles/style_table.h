// A styled text built from a field: its characters, its runs, and every
// distinct style once.
#pragma once

#include <cstdint>
#include <vector>

#include "styles/style_run.h"
#include "styles/styled_text.h"

namespace qhtml {

class StyleTable final : public StyledText {
public:
    struct StyleEntry {
        std::uint16_t fontId;
        std::uint16_t face;
        std::uint16_t fontSize;
        std::uint8_t red, green, blue;
    };

    // Room for `capacity` runs; none added yet.
    StyleTable(WideString characters, std::int32_t capacity);
    // Adds every collected run in order.
    StyleTable(WideString characters, const std::vector<StyleRun>& collected);
    // The selection points into the table itself.
    StyleTable(const StyleTable&) = delete;
    StyleTable& operator=(const StyleTable&) = delete;

    std::int32_t RunCount() const override { return runCount; }
    std::int32_t RunStart(std::int32_t index) const override;
    bool AddRun(std::int32_t start, std::uint16_t fontSize, std::uint16_t face, std::uint32_t rgb,
                std::uint16_t fontId) override;
    bool SelectRun(std::int32_t index) override;

    std::uint16_t Face() const override { return currentStyle->face; }
    std::uint16_t FontSize() const override { return currentStyle->fontSize; }
    std::uint16_t FontId() const override { return currentStyle->fontId; }
    std::uint32_t ColorRgb() const override;
    std::uint8_t Red() const override { return currentStyle->red; }
    std::uint8_t Green() const override { return currentStyle->green; }
    std::uint8_t Blue() const override { return currentStyle->blue; }
    bool IsPlain() const override { return Face() == 0; }
    bool IsBold() const override { return hasFaceBit(kFaceBold); }
    bool IsItalic() const override { return hasFaceBit(kFaceItalic); }
    bool IsUnderline() const override { return hasFaceBit(kFaceUnderline); }
    bool IsCondensed() const override { return hasFaceBit(kFaceCondensed); }
    bool IsExtended() const override { return hasFaceBit(kFaceExtended); }
    bool IsStrikethrough() const override { return hasFaceBit(kFaceStrikethrough); }
    bool IsSmallCaps() const override { return hasFaceBit(kFaceSmallCaps); }
    bool IsSuperscript() const override { return hasFaceBit(kFaceSuperscript); }
    bool IsSubscript() const override { return hasFaceBit(kFaceSubscript); }
    void ReadSelectedStyle(RunStyle& style) const override;

    std::int32_t SelectedStyleIndex() const override {
        return currentRun >= 0 ? runs[static_cast<std::size_t>(currentRun)].styleIndex : -1;
    }
    std::int32_t StyleIndexCount() const override { return styleCount; }
    void ReadIndexedStyle(std::int32_t index, RunStyle& style) const override;
    const IndexedRun* IndexedRuns() const override { return runs.data(); }

    std::int32_t StyleCount() const { return styleCount; }
    std::int32_t StyleIndexOfRun(std::int32_t index) const { return runs[index].styleIndex; }

private:
    static std::size_t hashOf(const StyleEntry& entry);
    static void readStyle(const StyleEntry& entry, RunStyle& style);

    bool hasFaceBit(std::uint16_t bit) const { return (Face() & bit) != 0; }
    std::int32_t findOrAddStyle(const StyleEntry& entry);

    std::int32_t runCount = 0;
    std::int32_t runCapacity = 0;
    std::vector<IndexedRun> runs;
    std::int32_t styleCount = 0;
    std::vector<StyleEntry> styles;
    // Keeps finding a style constant-time while `styles` keeps the order of
    // first use: open addressing over indexes into `styles` (-1 for a free
    // slot), at least twice as many slots as runs, so a million distinct
    // styles cost four bytes a slot and no allocation each.
    std::vector<std::int32_t> styleSlots;
    // Before the first selection the queries answer for a plain, empty style.
    StyleEntry noStyle{0, 0, 0, 0, 0, 0};
    const StyleEntry* currentStyle = &noStyle;
};

}  // namespace qhtml
