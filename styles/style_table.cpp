/*
 * Builds a styled text run by run, storing each distinct style once and giving every run the index
 * of its style. A style is looked up first in a hash table of indexes into `styles_`; when a probe
 * runs too long, the table moves for good to an ordered map. Both ways hand out the same indexes,
 * because new styles are only ever appended to `styles_`, so runs stored before the move stay
 * valid.
 */
#include "styles/style_table.h"

#include <algorithm>

namespace qhtml {

StyleTable::StyleTable(WideString characters, std::int32_t capacity, std::uint64_t hashSeed)
    : StyledText(std::move(characters)), runCapacity(capacity), seed(hashSeed) {
    // A negative capacity reserves nothing, and AddRun then refuses every run.
    runs_.reserve(static_cast<std::size_t>(std::max(capacity, 0)));
}

StyleTable::StyleTable(WideString characters, const std::vector<StyleRun>& collected, std::uint64_t hashSeed)
    : StyleTable(std::move(characters), static_cast<std::int32_t>(collected.size()), hashSeed) {
    for (const StyleRun& run : collected) AddRun(run.start, run.fontSize, run.face, run.rgb, run.fontId);
}

bool StyleTable::AddRun(std::int32_t start, std::uint16_t fontSize, std::uint16_t face, std::uint32_t rgb,
                        std::uint16_t fontId) {
    // Tested before the style is looked up, so a refused run leaves no unused style behind.
    if (static_cast<std::int32_t>(runs_.size()) >= runCapacity) return false;
    // The casts keep the low 24 bits of rgb: 0x01FF8000 gives red 255, green 128, blue 0, the same
    // style as 0x00FF8000.
    const StyleEntry entry{fontId,
                           face,
                           fontSize,
                           static_cast<std::uint8_t>(rgb >> 16),
                           static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb)};
    runs_.push_back(RunEntry{start, findOrAddStyle(entry)});
    return true;
}

namespace {

// With at most half the slots in use and a hash the field cannot foresee, a
// probe this long comes by chance in fewer than one in a billion tables of a
// million styles: one that grows longer is taken for styles chosen against
// the hash.
constexpr std::size_t kLongestProbe = 128;
constexpr std::size_t kFewestSlots = 16;

bool SameEntry(const StyleEntry& a, const StyleEntry& b) {
    return a.fontId == b.fontId && a.face == b.face && a.fontSize == b.fontSize && a.red == b.red &&
           a.green == b.green && a.blue == b.blue;
}

// The three 16-bit fields do not overlap, so keys are equal exactly when SameEntry holds: font 1,
// face 256, size 12 gives 0x10100000C.
std::pair<std::uint64_t, std::uint32_t> OrderOf(const StyleEntry& entry) {
    return {(std::uint64_t{entry.fontId} << 32) | (std::uint64_t{entry.face} << 16) | entry.fontSize,
            RgbOf(entry)};
}

}  // namespace

std::int32_t StyleTable::findOrAddStyle(const StyleEntry& entry) {
    // Counts the style about to be added: the first call makes 16 slots, and with 8 styles stored
    // 18 > 16 doubles them to 32, even if the entry turns out to be known.
    if (!inOrder && 2 * (styles_.size() + 1) > styleSlots.size() && !growSlots()) findStylesInOrder();
    if (inOrder) return findOrAddInOrder(entry);
    // The slot count is 16 doubled some number of times, so the mask wraps like a modulo.
    const std::size_t mask = styleSlots.size() - 1;
    std::size_t slot = static_cast<std::size_t>(StyleHash(entry, seed)) & mask;
    for (std::size_t probe = 0; probe < kLongestProbe; ++probe, slot = (slot + 1) & mask) {
        const std::int32_t index = styleSlots[slot];
        // Styles are never removed, so a free slot proves the entry is new.
        if (index < 0) {
            styleSlots[slot] = addStyle(entry);
            return styleSlots[slot];
        }
        if (SameEntry(styles_[static_cast<std::size_t>(index)], entry)) return index;
    }
    findStylesInOrder();
    return findOrAddInOrder(entry);
}

std::int32_t StyleTable::addStyle(const StyleEntry& entry) {
    styles_.push_back(entry);
    return styleCount() - 1;
}

// Rehashes into a separate vector, so a failure leaves `styleSlots` as it was.
bool StyleTable::growSlots() {
    std::vector<std::int32_t> slots(std::max(2 * styleSlots.size(), kFewestSlots), -1);
    const std::size_t mask = slots.size() - 1;
    for (std::int32_t index = 0; index < styleCount(); ++index) {
        std::size_t slot =
            static_cast<std::size_t>(StyleHash(styles_[static_cast<std::size_t>(index)], seed)) & mask;
        for (std::size_t probe = 0; slots[slot] >= 0; ++probe, slot = (slot + 1) & mask)
            if (probe == kLongestProbe) return false;
        slots[slot] = index;
    }
    styleSlots = std::move(slots);
    return true;
}

void StyleTable::findStylesInOrder() {
    for (std::int32_t index = 0; index < styleCount(); ++index)
        orderedStyles.emplace(OrderOf(styles_[static_cast<std::size_t>(index)]), index);
    inOrder = true;
    styleSlots = {};
}

std::int32_t StyleTable::findOrAddInOrder(const StyleEntry& entry) {
    // styleCount() is read before addStyle appends, so it is the index the new style will get.
    const auto [found, added] = orderedStyles.try_emplace(OrderOf(entry), styleCount());
    if (added) addStyle(entry);
    return found->second;
}

}  // namespace qhtml
