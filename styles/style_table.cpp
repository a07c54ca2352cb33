#include "styles/style_table.h"

namespace qhtml {

StyleTable::StyleTable(WideString characters, std::int32_t capacity)
    : StyledText(std::move(characters)), runCapacity(capacity) {
    runs.reserve(static_cast<std::size_t>(capacity));
    styles.reserve(static_cast<std::size_t>(capacity));
    styleIndex.reserve(static_cast<std::size_t>(capacity));
}

StyleTable::StyleTable(WideString characters, const std::vector<StyleRun>& collected)
    : StyleTable(std::move(characters), static_cast<std::int32_t>(collected.size())) {
    for (const StyleRun& run : collected) AddRun(run.start, run.fontSize, run.face, run.rgb, run.fontId);
}

std::int32_t StyleTable::RunStart(std::int32_t index) const {
    if (index < 0 || index >= runCount) return -1;
    return runs[index].start;
}

bool StyleTable::AddRun(std::int32_t start, std::uint16_t fontSize, std::uint16_t face,
                        std::uint32_t rgb, std::uint16_t fontId) {
    if (runCount >= runCapacity) return false;
    const StyleEntry entry{fontId,
                           face,
                           fontSize,
                           static_cast<std::uint8_t>(rgb >> 16),
                           static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb)};
    const std::int32_t index = findOrAddStyle(entry);
    runs.push_back(RunEntry{start, index});
    ++runCount;
    return true;
}

bool StyleTable::SelectRun(std::int32_t index) {
    if (index < 0 || index >= runCount) return false;
    currentRun = index;
    currentStyle = &styles[runs[index].styleIndex];
    return true;
}

std::uint32_t StyleTable::ColorRgb() const {
    return (std::uint32_t{Red()} << 16) | (std::uint32_t{Green()} << 8) | Blue();
}

StyleTable::StyleKey StyleTable::keyOf(const StyleEntry& entry) {
    return StyleKey{(std::uint64_t{entry.fontId} << 32) | (std::uint64_t{entry.face} << 16) | entry.fontSize,
                    (std::uint32_t{entry.red} << 16) | (std::uint32_t{entry.green} << 8) | entry.blue};
}

std::int32_t StyleTable::findOrAddStyle(const StyleEntry& entry) {
    // A run adds at most one style, so `styles` never outgrows its reserved room
    // and `currentStyle` never dangles.
    const auto [found, added] = styleIndex.try_emplace(keyOf(entry), styleCount);
    if (added) {
        styles.push_back(entry);
        ++styleCount;
    }
    return found->second;
}

}  // namespace qhtml
