/*
 * Turns units into entities and numeric references, one at a time or through tables of all 65536
 * units. The entity texts are widened at compile time; the two tables, one for standards mode, are
 * filled on first use from those and from references written digit by digit. Line ends get their
 * break tag or nothing in two further length arrays, so one set of texts serves three ways of
 * writing.
 */
#include "encoding/entities.h"

#include <array>
#include <iterator>

#include "base/wide_string.h"
#include "encoding/escape_rules.h"
#include "encoding/text_encoder.h"
#include "settings/conversion_settings.h"

namespace qhtml {

namespace {

// Entity mode names the units from here to U+00FF.
constexpr char16_t kFirstEntityUnit = 0xA0;

constexpr const char* kLatin1Entities[] = {
#include "encoding/latin1_entities.inc"
};
// The table is indexed by unit - 0xA0, so a missing or extra line in the list would shift names or
// leave the last units out of bounds.
static_assert(std::size(kLatin1Entities) == 0x100 - kFirstEntityUnit,
              "one entity for each unit U+00A0 to U+00FF");

// An entity widened at compile time, so that writing it is one fixed copy.
constexpr Replacement WidenEntity(const char* ascii) {
    Replacement entity{};
    for (; ascii[entity.length] != '\0'; ++entity.length) {
        // Reaching a throw ends constant evaluation, so an entity of nine units stops the build;
        // one of exactly eight still fits.
        if (entity.length == kReplacementUnits) throw "an entity longer than kReplacementUnits";
        entity.text[entity.length] = ascii[entity.length];
    }
    return entity;
}

template <std::size_t N>
constexpr std::array<Replacement, N> WidenEntities(const char* const (&texts)[N]) {
    std::array<Replacement, N> entities{};
    for (std::size_t i = 0; i < N; ++i) entities[i] = WidenEntity(texts[i]);
    return entities;
}

constexpr auto kWideLatin1Entities = WidenEntities(kLatin1Entities);

// The rules' entities widened, in the table's order; a line end's and a
// range's stay empty.
constexpr auto kWideRuleEntities = [] {
    // Entries keep the rules' positions, so EscapeRuleIndex serves as the index here too.
    std::array<Replacement, kEscapeRuleCount> entities{};
    for (std::size_t i = 0; i < kEscapeRuleCount; ++i)
        if (kEscapeRules[i].isEntity()) entities[i] = WidenEntity(kEscapeRules[i].entity);
    return entities;
}();

// The entity of a markup character, or nullptr for any other unit.
constexpr const char* MarkupEntityText(char16_t unit) {
    const int rule = EscapeRuleIndex(unit);
    return rule < 0 ? nullptr : kEscapeRules[rule].entity;
}

// The two digits of n stand at 2 * n: 37 is read from offsets 74 and 75.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

Replacement EntityModeEntry(std::uint32_t unit, bool standardsMode) {
    Replacement entry{};
    const auto c = static_cast<char16_t>(unit);
    // This test comes first because the forbidden test below also holds for surrogates, and a pair
    // must reach the writer whole.
    if (IsLineEnd(c) || IsSurrogate(c)) {
        entry.length = EntityTable::kWrittenApart;
    } else if (standardsMode && IsForbiddenOrSurrogate(c)) {
        entry = ReferenceTo(0xFFFD);
    } else if (IsMarkupCharacter(c)) {
        entry = MarkupEntity(c);
    } else if (unit < kFirstEntityUnit) {
        entry.text[0] = c;
        entry.length = 1;
    } else if (unit <= 0xFF) {
        entry = kWideLatin1Entities[unit - kFirstEntityUnit];
    } else {
        // The largest unit, 65535, takes five digits and so fills the eight units of an entry
        // exactly.
        entry.length = static_cast<std::uint8_t>(WriteNumericReference(entry.text, unit) - entry.text);
    }
    return entry;
}

}  // namespace

// Only for a unit that has a rule: without one the index is -1, which the cast turns into a huge
// offset.
const Replacement& MarkupEntity(char16_t unit) {
    return kWideRuleEntities[static_cast<std::size_t>(EscapeRuleIndex(unit))];
}

const char* NamedEntity(char16_t unit) {
    if (unit >= kFirstEntityUnit && unit <= 0xFF) return kLatin1Entities[unit - kFirstEntityUnit];
    return MarkupEntityText(unit);
}

// Counts the digits first, then writes them backwards from the semicolon, two per division. For
// 8364 the semicolon goes to index 6, 64 to 4 and 5, 83 to 2 and 3, and the end returned is index
// 7.
char16_t* WriteNumericReference(char16_t* reference, std::uint32_t codePoint) {
    const std::size_t digits = 1 + (codePoint >= 10) + (codePoint >= 100) + (codePoint >= 1000) +
                               (codePoint >= 10000) + (codePoint >= 100000) + (codePoint >= 1000000);
    reference[0] = u'&';
    reference[1] = u'#';
    char16_t* digit = reference + 2 + digits;
    *digit = u';';
    for (; codePoint >= 100; codePoint /= 100) {
        const char* const pair = kDigitPairs + 2 * (codePoint % 100);
        *--digit = static_cast<char16_t>(pair[1]);
        *--digit = static_cast<char16_t>(pair[0]);
    }
    // One or two digits are left here; zero also takes the single-digit path and gives one 0.
    if (codePoint >= 10) {
        *--digit = static_cast<char16_t>(kDigitPairs[2 * codePoint + 1]);
        *--digit = static_cast<char16_t>(kDigitPairs[2 * codePoint]);
    } else {
        *--digit = static_cast<char16_t>(u'0' + codePoint);
    }
    return reference + digits + 3;
}

namespace {

void BuildEntityTable(EntityTable& table, bool standardsMode) {
    // The counter is wider than char16_t, which would wrap after 0xFFFF and never end the loop.
    for (std::uint32_t unit = 0; unit < 0x10000; ++unit) {
        const Replacement entry = EntityModeEntry(unit, standardsMode);
        std::copy(std::begin(entry.text), std::end(entry.text), table.text[unit]);
        table.length[unit] = entry.length;
    }
    // Copied before the line ends are changed, so the three length arrays differ at line ends
    // only, and length itself keeps kWrittenApart there.
    std::copy(std::begin(table.length), std::end(table.length), table.lengthBreaking);
    std::copy(std::begin(table.length), std::end(table.length), table.lengthDropping);
    const ConversionSettings defaults = ConversionSettings::defaults();
    const WideString breakTag = TagFromText(defaults.tag(TagKind::Break), defaults);
    static_assert(kLineEnds.size() > 0);
    for (char16_t lineEnd : kLineEnds) {
        table.lengthDropping[lineEnd] = 0;
        // A default break tag too long for an entry stays written apart.
        table.lengthBreaking[lineEnd] = WriteBreakingLineEnd(table.text[lineEnd], breakTag, lineEnd);
    }
}

}  // namespace

// A char16_t has five digits at most, so the reference fits an entry; larger code points need
// WriteNumericReference and a buffer of kMostReferenceUnits.
Replacement ReferenceTo(char16_t codePoint) {
    Replacement reference{};
    reference.length =
        static_cast<std::uint8_t>(WriteNumericReference(reference.text, codePoint) - reference.text);
    return reference;
}

namespace {

// Each table is built once, on its first use.
template <bool standardsMode>
const EntityTable& BuiltEntityTable() {
    // Initialization of a local static runs once even when threads race to it, and each value of
    // standardsMode has its own table.
    static const EntityTable* const table = [] {
        // Static storage keeps the large table off the stack and the returned reference valid.
        static EntityTable built;
        BuildEntityTable(built, standardsMode);
        return &built;
    }();
    return *table;
}

}  // namespace

const EntityTable& EntityModeTable() { return BuiltEntityTable<false>(); }

const EntityTable& StandardsEntityModeTable() { return BuiltEntityTable<true>(); }

}  // namespace qhtml
