// What a unit becomes in escaped text: a markup entity, a Latin-1 name or a
// numeric reference, each written as one fixed copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace qhtml {

// What a unit becomes when that is at most eight units: copied whole and cut
// by length, so that writing it is one fixed copy.
constexpr std::size_t kReplacementUnits = 8;

struct Replacement {
    char16_t text[kReplacementUnits];
    std::uint8_t length;
};

// "&#", the decimal digits, ";": at most ten units, the code point being
// below 0x110000.
constexpr std::size_t kMostReferenceUnits = 10;
// The room any one replacement may need.
constexpr std::size_t kMostReplacementUnits = std::max(kReplacementUnits, kMostReferenceUnits);

// The entity of a markup character (escape_rules.h).
const Replacement& MarkupEntity(char16_t unit);

// The entity text for a markup character or a unit U+00A0 to U+00FF;
// nullptr for every other unit.
const char* NamedEntity(char16_t unit);

// Writes "&#" and the decimal digits of codePoint and ";" at reference, and
// returns where it ends: kMostReferenceUnits at most.
char16_t* WriteNumericReference(char16_t* reference, std::uint32_t codePoint);

// There is always room to copy a replacement whole (kMostReplacementUnits).
inline char16_t* WriteEntity(char16_t* at, const Replacement& entity) {
    std::memcpy(at, entity.text, sizeof entity.text);
    return at + entity.length;
}

// What each unit becomes in entity mode, as one entry to copy: itself, a
// markup entity, a Latin-1 name, a reference of three to five digits.  Line
// ends and surrogates are left to the writer (kWrittenApart): what they
// become depends on the settings and on the unit after them.
//
// Where running text in entity mode is not ASCII, most of its units need
// work, mixed at random with units that need none: there each unit is looked
// up, with no branch for its kind, and the benchmarks' mixed text takes about
// half the time that writing names and references by their kind took.  The
// texts are 16-byte aligned and the lengths apart, so that a lookup touches
// one line of each.
struct EntityTable {
    static constexpr std::uint8_t kWrittenApart = 0xFF;

    alignas(16) char16_t text[0x10000][kReplacementUnits];
    std::uint8_t length[0x10000];
    // The same for a text looked up unit by unit, where a branch for each
    // line end would be foreseen wrongly: there line ends become the default
    // break tag and themselves (their texts above hold that), or nothing.
    std::uint8_t lengthBreaking[0x10000];
    std::uint8_t lengthDropping[0x10000];

    // The break tag that the line ends' texts hold.
    std::basic_string_view<char16_t> breakTag() const {
        const std::uint8_t length = lengthBreaking[u'\r'];
        if (length == kWrittenApart) return {};
        return {text[u'\r'], static_cast<std::size_t>(length - 1)};
    }
};

// Writes a line end as the break tag and itself into an entry's text where
// the two fit there, and returns their length; else leaves the text and
// returns EntityTable::kWrittenApart.
inline std::uint8_t WriteBreakingLineEnd(char16_t (&text)[kReplacementUnits],
                                         std::basic_string_view<char16_t> breakTag, char16_t lineEnd) {
    if (breakTag.size() + 1 > kReplacementUnits) return EntityTable::kWrittenApart;
    std::copy(breakTag.begin(), breakTag.end(), text);
    text[breakTag.size()] = lineEnd;
    return static_cast<std::uint8_t>(breakTag.size() + 1);
}

// Built the first time it is asked for: 64 Ki entries, about 1.2 MiB.
const EntityTable& EntityModeTable();
// The same for a standards-mode page, where each unit of a character that
// HTML forbids becomes the reference to U+FFFD; built on its first use too.
const EntityTable& StandardsEntityModeTable();

// The numeric reference to a code point below U+10000, as one fixed copy.
Replacement ReferenceTo(char16_t codePoint);

}  // namespace qhtml
