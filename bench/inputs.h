// Generated inputs of the benchmarks and the scaling guard, one generator per
// shape.  Every generator is deterministic: the same size gives the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qhtml::bench {

// One stretch of a styled field, from start up to the next run's start.
struct FieldRun {
    std::uint32_t start = 0;
    std::uint16_t font = 0;
    std::uint16_t face = 0;
    std::uint16_t size = 12;
    std::uint32_t rgb = 0;  // 0x00RRGGBB
};

struct StyledField {
    std::u16string units;
    std::vector<FieldRun> runs;  // at least one, the first at 0
};

// What a shape sets before its conversion; the rest stays at the defaults.
struct ShapeSettings {
    std::int32_t paragraphFormat = 2;
    std::int32_t encodingFlags = 0;
    bool setsBreakTag = false;
    std::u16string breakTag;
};

// English-like text: words, about 2% of the five markup characters, a CR every
// 70 to 80 units and a blank line every few lines.
std::u16string EnglishText(std::size_t length);
// The same, with about 17% of U+00A0 to U+00FF and 13% of CJK units.
std::u16string MixedText(std::size_t length);
// Words with about a quarter of their letters accented (U+00C0 to U+00FF) and
// one word in eight a run of two to six CJK units.
std::u16string AccentedText(std::size_t length);

// A newsletter: English-like text with a paragraph every few hundred units,
// a web address now and then, runs drawn from `styleCount` distinct styles.
StyledField NewsletterField(std::size_t length, std::size_t runCount, std::size_t styleCount);

// A field as designers convert most: about 300 units of newsletter text in
// five runs of three styles, converted with the default settings.
StyledField SmallField();

// A field whose runs grow with its length, with what it stresses.
struct ScalingShape {
    const char* name;
    const char* description;
    StyledField (*field)(std::size_t length);
    ShapeSettings (*settings)(std::size_t length);
    // The smaller of the scaling guard's two lengths; the larger is four times it.
    std::size_t guardLength;
    // Converted through HTMLEncode, or (when set) on a style table built
    // under this seed in the measured call, for styles chosen against it.
    std::optional<std::uint64_t> tableSeed;
};

constexpr std::size_t kGuardLength = 16384;

const std::vector<ScalingShape>& ScalingShapes();
const ScalingShape* FindScalingShape(const std::string& name);

// The shape's field converted on a style table of the core, built in the
// call under the shape's seed, with the shape's settings.
std::u16string ConvertOnTable(const StyledField& field, const ShapeSettings& settings, std::uint64_t seed);

// The bytes of a text as little-endian UTF-16, for programs outside this one.
std::string Utf16leBytes(const std::u16string& text);

}  // namespace qhtml::bench
