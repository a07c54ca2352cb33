// The escape rules: one table of the units below U+0080 that need work and
// what each becomes, and of the ranges of units that a standards-mode page
// may not hold, and everything the escaper takes from it, derived at compile
// time: which units are markup characters, which line ends and which
// forbidden, their slots, and the SSE2 kernel's comparisons.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

namespace qhtml {

// A rule for one unit, which becomes an entity or, a line end, the break tag
// and itself; or for a range of units that a standards-mode page may not
// hold (encoding flag 16), which become U+FFFD.
struct EscapeRule {
    char16_t unit;
    // The entity the unit becomes; nullptr for a line end, which becomes the
    // break tag and itself, and for a range.
    const char* entity;
    // The last unit of a range; 0 for a rule of one unit.
    char16_t last = 0;

    constexpr bool isRange() const { return last != 0; }
    constexpr bool isLineEnd() const { return entity == nullptr && !isRange(); }
    constexpr bool isEntity() const { return entity != nullptr; }
    constexpr bool holds(char16_t c) const { return isRange() ? c >= unit && c <= last : c == unit; }
};

constexpr EscapeRule EscapeAs(char16_t unit, const char* entity) { return {unit, entity}; }
constexpr EscapeRule BreakLineAt(char16_t unit) { return {unit, nullptr}; }
// Surrogates are forbidden alone: the writer tells a pair, which it keeps
// unless it makes a noncharacter.
constexpr EscapeRule ReplaceOnStandardsPages(char16_t first, char16_t last) { return {first, nullptr, last}; }

inline constexpr EscapeRule kEscapeRules[] = {
#include "encoding/escape_rules.inc"
};
constexpr std::size_t kEscapeRuleCount = std::size(kEscapeRules);

// The rule that holds a unit, or -1.
constexpr int EscapeRuleIndex(char16_t unit) {
    for (std::size_t i = 0; i < kEscapeRuleCount; ++i)
        if (kEscapeRules[i].holds(unit)) return static_cast<int>(i);
    return -1;
}

namespace detail {

constexpr bool RulesAreSound() {
    for (std::size_t i = 0; i < kEscapeRuleCount; ++i) {
        const EscapeRule& rule = kEscapeRules[i];
        if (rule.isRange()) {
            // The ranges in ascending order, apart from each other and from
            // every unit rule, so that each unit has one rule.
            if (rule.last < rule.unit) return false;
            if (i > 0 && kEscapeRules[i - 1].isRange() && kEscapeRules[i - 1].last >= rule.unit) return false;
            continue;
        }
        // A wide unit has no slot, and the SSE2 kernel, which compares bytes,
        // sees 0x00 where a unit is beyond a byte.
        if (rule.unit == 0 || rule.unit >= 0x80) return false;
        for (std::size_t j = 0; j < kEscapeRuleCount; ++j)
            if (j != i && kEscapeRules[j].holds(rule.unit)) return false;
    }
    return true;
}

enum class RuleKind { Entity, LineEnd, Range };

constexpr bool IsOfKind(const EscapeRule& rule, RuleKind kind) {
    switch (kind) {
        case RuleKind::Entity: return rule.isEntity();
        case RuleKind::LineEnd: return rule.isLineEnd();
        case RuleKind::Range: return rule.isRange();
    }
    return false;
}

// The entries of a table that pick takes, in the table's order, as an array
// of exactly their number.
template <const auto& table, auto pick>
constexpr auto Picked() {
    constexpr std::size_t count = [] {
        std::size_t taken = 0;
        for (const auto& entry : table) taken += pick(entry);
        return taken;
    }();
    std::array<std::remove_cvref_t<decltype(table[0])>, count> picked{};
    std::size_t next = 0;
    for (const auto& entry : table)
        if (pick(entry)) picked[next++] = entry;
    return picked;
}

template <RuleKind kind>
constexpr bool IsRuleOf(const EscapeRule& rule) {
    return IsOfKind(rule, kind);
}

template <std::size_t count>
constexpr auto UnitsOf(const std::array<EscapeRule, count>& rules) {
    std::array<char16_t, count> units{};
    for (std::size_t i = 0; i < count; ++i) units[i] = rules[i].unit;
    return units;
}

}  // namespace detail

// Each unit has one rule, and so one slot: a new rule can take no line end's.
static_assert(detail::RulesAreSound(),
              "each rule for a unit of its own, from U+0001 to U+007F, and the ranges apart, ascending");

// The units that become an entity, and the line ends, in the table's order.
inline constexpr auto kMarkupCharacters =
    detail::UnitsOf(detail::Picked<kEscapeRules, &detail::IsRuleOf<detail::RuleKind::Entity>>());
inline constexpr auto kLineEnds =
    detail::UnitsOf(detail::Picked<kEscapeRules, &detail::IsRuleOf<detail::RuleKind::LineEnd>>());
// The ranges that a standards-mode page may not hold.
inline constexpr auto kForbiddenRanges =
    detail::Picked<kEscapeRules, &detail::IsRuleOf<detail::RuleKind::Range>>();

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

// Whether a standards-mode page may not hold the unit alone: a surrogate is
// held in a pair.
constexpr bool IsForbiddenOrSurrogate(char16_t unit) {
    for (const EscapeRule& range : kForbiddenRanges)
        if (range.holds(unit)) return true;
    return false;
}

// A pair of surrogates that makes a noncharacter: U+nFFFE or U+nFFFF.
constexpr bool IsNoncharacterPair(char16_t high, char16_t low) {
    return (high & 0x3F) == 0x3F && low >= 0xDFFE;
}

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
