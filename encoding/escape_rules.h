// The escape rules: one table of the units below U+0080 that need work and
// what each becomes, and everything the escaper takes from it, derived at
// compile time: which units are markup characters and which line ends, their
// slots, and the SSE2 kernel's comparisons.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

namespace qhtml {

struct EscapeRule {
    char16_t unit;
    // The entity the unit becomes; nullptr for a line end, which becomes the
    // break tag and itself.
    const char* entity;

    constexpr bool isLineEnd() const { return entity == nullptr; }
};

constexpr EscapeRule EscapeAs(char16_t unit, const char* entity) { return {unit, entity}; }
constexpr EscapeRule BreakLineAt(char16_t unit) { return {unit, nullptr}; }

inline constexpr EscapeRule kEscapeRules[] = {
#include "encoding/escape_rules.inc"
};
constexpr std::size_t kEscapeRuleCount = std::size(kEscapeRules);

constexpr int EscapeRuleIndex(char16_t unit) {
    for (std::size_t i = 0; i < kEscapeRuleCount; ++i)
        if (kEscapeRules[i].unit == unit) return static_cast<int>(i);
    return -1;
}

namespace detail {

constexpr bool RulesAreSound() {
    for (std::size_t i = 0; i < kEscapeRuleCount; ++i) {
        const char16_t unit = kEscapeRules[i].unit;
        // A wide unit has no slot, and the SSE2 kernel, which compares bytes,
        // sees 0x00 where a unit is beyond a byte.
        if (unit == 0 || unit >= 0x80) return false;
        if (EscapeRuleIndex(unit) != static_cast<int>(i)) return false;
    }
    return true;
}

template <bool lineEnds>
constexpr std::size_t CountRules() {
    std::size_t count = 0;
    for (const EscapeRule& rule : kEscapeRules) count += rule.isLineEnd() == lineEnds;
    return count;
}

template <bool lineEnds>
constexpr auto RuleUnits() {
    std::array<char16_t, CountRules<lineEnds>()> units{};
    std::size_t next = 0;
    for (const EscapeRule& rule : kEscapeRules)
        if (rule.isLineEnd() == lineEnds) units[next++] = rule.unit;
    return units;
}

}  // namespace detail

// Each unit has one rule, and so one slot: a new rule can take no line end's.
static_assert(detail::RulesAreSound(), "each rule for a unit of its own, from U+0001 to U+007F");

// The units that become an entity, and the line ends, in the table's order.
inline constexpr auto kMarkupCharacters = detail::RuleUnits<false>();
inline constexpr auto kLineEnds = detail::RuleUnits<true>();

namespace detail {

template <const auto& units, std::size_t... i>
constexpr bool IsOneOf(char16_t unit, std::index_sequence<i...>) {
    return ((unit == units[i]) || ...);
}

}  // namespace detail

// The comparisons are folded out, so that the kernels test each unit against
// constants and look nothing up.
template <const auto& units>
constexpr bool IsOneOf(char16_t unit) {
    return detail::IsOneOf<units>(unit, std::make_index_sequence<std::size(units)>());
}

constexpr bool IsMarkupCharacter(char16_t unit) { return IsOneOf<kMarkupCharacters>(unit); }
constexpr bool IsLineEnd(char16_t unit) { return IsOneOf<kLineEnds>(unit); }

// The slots of the escaper's replacements for the units below U+0080: 0 for
// a unit that needs no work, and one for each rule, in the table's order.
constexpr std::size_t kEscapeSlotCount = kEscapeRuleCount + 1;
constexpr std::uint8_t EscapeSlot(char16_t unit) {
    return static_cast<std::uint8_t>(EscapeRuleIndex(unit) + 1);
}
static_assert(kEscapeSlotCount <= 0xFF, "a slot number in a byte");

// A comparison of the SSE2 kernel: a byte matches when it equals value with
// the bits of spread set.  Two units that differ in one bit only are found by
// one comparison (spread that bit), so the five markup characters take three.
struct ByteMatch {
    std::uint8_t spread;
    std::uint8_t value;
};

namespace detail {

template <std::size_t count>
constexpr std::size_t PairedMatches(const std::array<char16_t, count>& units,
                                    std::array<ByteMatch, count>* matches) {
    std::array<bool, count> taken{};
    std::size_t made = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (taken[i]) continue;
        taken[i] = true;
        ByteMatch match{0, static_cast<std::uint8_t>(units[i])};
        for (std::size_t j = i + 1; j < count; ++j) {
            const unsigned differ = units[i] ^ units[j];
            if (taken[j] || (differ & (differ - 1)) != 0) continue;
            taken[j] = true;
            match = {static_cast<std::uint8_t>(differ), static_cast<std::uint8_t>(units[i] | differ)};
            break;
        }
        if (matches) (*matches)[made] = match;
        ++made;
    }
    return made;
}

template <const auto& units>
constexpr auto ByteMatchesOf() {
    constexpr std::size_t count = std::size(units);
    std::array<ByteMatch, count> all{};
    PairedMatches(units, &all);
    std::array<ByteMatch, PairedMatches<count>(units, nullptr)> matches{};
    for (std::size_t i = 0; i < matches.size(); ++i) matches[i] = all[i];
    return matches;
}

}  // namespace detail

inline constexpr auto kMarkupByteMatches = detail::ByteMatchesOf<kMarkupCharacters>();
inline constexpr auto kLineEndByteMatches = detail::ByteMatchesOf<kLineEnds>();

}  // namespace qhtml
