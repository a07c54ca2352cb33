// A styled text built from a field: its characters, its runs, and every
// distinct style once.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "styles/style_hash.h"
#include "styles/style_run.h"
#include "styles/styled_text.h"

namespace qhtml {

class StyleTable final : public StyledText {
public:
    // Room for `capacity` runs; none added yet.  Styles are hashed under
    // hashSeed: the process's own, unless a test needs to know it.
    StyleTable(WideString characters, std::int32_t capacity, std::uint64_t hashSeed = ProcessStyleSeed());
    // Adds every collected run in order.
    StyleTable(WideString characters, const std::vector<StyleRun>& collected,
               std::uint64_t hashSeed = ProcessStyleSeed());

    // False, with nothing added, once the room for runs is full.
    bool AddRun(std::int32_t start, std::uint16_t fontSize, std::uint16_t face, std::uint32_t rgb,
                std::uint16_t fontId);

    // Whether a probe grew so long that styles are found in order instead.
    bool findsStylesInOrder() const { return inOrder; }

private:
    std::int32_t styleCount() const { return static_cast<std::int32_t>(styles_.size()); }
    std::int32_t findOrAddStyle(const StyleEntry& entry);
    std::int32_t findOrAddInOrder(const StyleEntry& entry);
    std::int32_t addStyle(const StyleEntry& entry);
    // Twice the slots; false when a style could not be placed near its hash.
    bool growSlots();
    void findStylesInOrder();

    std::int32_t runCapacity = 0;
    std::uint64_t seed;
    // Finding a style takes constant time on average whatever styles a field
    // holds, while `styles` keeps the order of first use: open addressing
    // over indexes into `styles` (-1 for a free slot), at most half of the
    // slots in use, no allocation per style.  The seed is the process's
    // own, so no field can be made of styles that crowd into a few slots;
    // should a probe still grow long, every style goes into an ordered
    // index, where finding one takes logarithmic time at worst.
    std::vector<std::int32_t> styleSlots;
    bool inOrder = false;
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::int32_t> orderedStyles;
};

}  // namespace qhtml
