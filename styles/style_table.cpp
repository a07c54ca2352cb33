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
    if (index < 0 || index >= RunCount()) return -1;
    return runs[index].start;
}

bool StyleTable::AddRun(std::int32_t start, std::uint16_t fontSize, std::uint16_t face, std::uint32_t rgb,
                        std::uint16_t fontId) {
    if (RunCount() >= runCapacity) return false;
    const StyleEntry entry{fontId,
                           face,
                           fontSize,
                           static_cast<std::uint8_t>(rgb >> 16),
                           static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb)};
    runs.push_back(RunEntry{start, findOrAddStyle(entry)});
    return true;
}

bool StyleTable::SelectRun(std::int32_t index) {
    if (index < 0 || index >= RunCount()) return false;
    currentRun = index;
    return true;
}

const StyleEntry& StyleTable::selectedStyle() const {
    static constexpr StyleEntry kNoStyle{0, 0, 0, 0, 0, 0};
    if (currentRun < 0) return kNoStyle;
    return styles[static_cast<std::size_t>(runs[static_cast<std::size_t>(currentRun)].styleIndex)];
}

namespace {

bool sameEntry(const StyleEntry& a, const StyleEntry& b) {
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

// A run adds at most one style, so the slots stay at most half full.
std::int32_t StyleTable::findOrAddStyle(const StyleEntry& entry) {
    const std::size_t mask = styleSlots.size() - 1;
    std::size_t slot = hashOf(entry) & mask;
    for (; styleSlots[slot] >= 0; slot = (slot + 1) & mask)
        if (sameEntry(styles[static_cast<std::size_t>(styleSlots[slot])], entry)) return styleSlots[slot];
    styleSlots[slot] = StyleCount();
    styles.push_back(entry);
    return styleSlots[slot];
}

}  // namespace qhtml
