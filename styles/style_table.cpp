#include "styles/style_table.h"

#include <algorithm>

namespace qhtml {

StyleTable::StyleTable(WideString characters, std::int32_t capacity)
    : StyledText(std::move(characters)), runCapacity(capacity) {
    runs.reserve(static_cast<std::size_t>(capacity));
    styles.reserve(static_cast<std::size_t>(capacity));
    std::size_t slots = 2;
    while (slots < 2 * static_cast<std::size_t>(std::max(capacity, 1))) slots *= 2;
    styleSlots.assign(slots, -1);
}

StyleTable::StyleTable(WideString characters, const std::vector<StyleRun>& collected)
    : StyleTable(std::move(characters), static_cast<std::int32_t>(collected.size())) {
    for (const StyleRun& run : collected) AddRun(run.start, run.fontSize, run.face, run.rgb, run.fontId);
}

std::int32_t StyleTable::RunStart(std::int32_t index) const {
    if (index < 0 || index >= runCount) return -1;
    return runs[index].start;
}

bool StyleTable::AddRun(std::int32_t start, std::uint16_t fontSize, std::uint16_t face, std::uint32_t rgb,
                        std::uint16_t fontId) {
    if (runCount >= runCapacity) return false;
    const StyleEntry entry{fontId,
                           face,
                           fontSize,
                           static_cast<std::uint8_t>(rgb >> 16),
                           static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb)};
    const std::int32_t index = findOrAddStyle(entry);
    runs.push_back(IndexedRun{start, index});
    ++runCount;
    return true;
}

bool StyleTable::SelectRun(std::int32_t index) {
    if (index < 0 || index >= runCount) return false;
    currentRun = index;
    currentStyle = &styles[runs[index].styleIndex];
    return true;
}

namespace {

std::uint32_t rgbOf(const StyleTable::StyleEntry& entry) {
    return (std::uint32_t{entry.red} << 16) | (std::uint32_t{entry.green} << 8) | entry.blue;
}

}  // namespace

std::uint32_t StyleTable::ColorRgb() const { return rgbOf(*currentStyle); }

void StyleTable::ReadSelectedStyle(RunStyle& style) const { readStyle(*currentStyle, style); }

void StyleTable::ReadIndexedStyle(std::int32_t index, RunStyle& style) const {
    readStyle(styles[static_cast<std::size_t>(index)], style);
}

// The face bits rearranged into the order of the face tags: bold, italic and
// underline move down together, subscript and superscript follow them.
void StyleTable::readStyle(const StyleEntry& entry, RunStyle& style) {
    const unsigned face = entry.face;
    style.fontId = entry.fontId;
    style.fontSize = entry.fontSize;
    style.rgb = rgbOf(entry);
    style.red = entry.red;
    style.green = entry.green;
    style.blue = entry.blue;
    style.faceTags =
        static_cast<std::uint8_t>(((face / kFaceBold) & 7u) | ((face & kFaceSubscript) ? 8u : 0u) |
                                  ((face & kFaceSuperscript) ? 16u : 0u));
}

namespace {

bool sameEntry(const StyleTable::StyleEntry& a, const StyleTable::StyleEntry& b) {
    return a.fontId == b.fontId && a.face == b.face && a.fontSize == b.fontSize && a.red == b.red &&
           a.green == b.green && a.blue == b.blue;
}

}  // namespace

std::size_t StyleTable::hashOf(const StyleEntry& entry) {
    const std::uint64_t fontFaceSize =
        (std::uint64_t{entry.fontId} << 32) | (std::uint64_t{entry.face} << 16) | entry.fontSize;
    std::uint64_t mixed =
        fontFaceSize * 0x9E3779B97F4A7C15ull ^ std::uint64_t{rgbOf(entry)} * 0xC2B2AE3D27D4EB4Full;
    mixed ^= mixed >> 29;
    return static_cast<std::size_t>(mixed);
}

std::int32_t StyleTable::findOrAddStyle(const StyleEntry& entry) {
    // A run adds at most one style, so `styles` never outgrows its reserved room
    // and `currentStyle` never dangles; the slots stay at most half full.
    const std::size_t mask = styleSlots.size() - 1;
    std::size_t slot = hashOf(entry) & mask;
    for (; styleSlots[slot] >= 0; slot = (slot + 1) & mask)
        if (sameEntry(styles[static_cast<std::size_t>(styleSlots[slot])], entry)) return styleSlots[slot];
    styleSlots[slot] = styleCount;
    styles.push_back(entry);
    return styleCount++;
}

}  // namespace qhtml
