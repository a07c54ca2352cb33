// The escaper's kernel: copying a step of units and marking those that need
// escaping.  A plain form and an SSE2 form of the same signature, chosen once
// (UseSse2), both tested.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "encoding/escape_rules.h"
#include "encoding/sse2.h"

namespace qhtml {

// Which units need work: line ends always; the markup characters unless
// escaping is off; in entity mode every unit from U+0080 up too.
enum class EscapeMode : std::uint8_t { LineEndsOnly, Markup, Entities };

template <EscapeMode mode>
constexpr bool NeedsWork(char16_t unit) {
    if (IsLineEnd(unit)) return true;
    if (mode == EscapeMode::Entities && unit >= 0x80) return true;
    return mode != EscapeMode::LineEndsOnly && IsMarkupCharacter(unit);
}

// Which units of a step need work, one bit a unit, the first unit in bit 0:
// a machine word, so a step is as many units as a word has bits.
using StepBits = std::uintptr_t;

// The units the escaper looks at in one step.
constexpr unsigned kStepUnits = sizeof(StepBits) * 8;
// Near the end of a text, fewer units than a step: a window at a time.
constexpr unsigned kWindowUnits = 8;

// Copies a step of units from in to out and returns which of them need
// work.  A step is kStepUnits units, or a window near the end of a text.
template <EscapeMode mode, unsigned units = kStepUnits>
StepBits CopyStepPlain(const char16_t* in, char16_t* out) {
    StepBits work = 0;
    for (unsigned i = 0; i < units; ++i) {
        out[i] = in[i];
        work |= StepBits{NeedsWork<mode>(in[i])} << i;
    }
    return work;
}

// The last units of a text, fewer than a window: the window that ends with
// the text's last unit is read, and its units from the skip-th on are copied
// to out as if they began a window (up to a window is written).  Returns
// which of those need work.  Nothing is read outside the window.
template <EscapeMode mode>
StepBits CopyLastUnitsPlain(const char16_t* window, unsigned skip, char16_t* out) {
    StepBits work = 0;
    for (unsigned i = skip; i < kWindowUnits; ++i) {
        out[i - skip] = window[i];
        work |= StepBits{NeedsWork<mode>(window[i])} << (i - skip);
    }
    return work;
}

// The same for the units of [in, end), however many: returns the first that
// needs work, or end.
template <EscapeMode mode>
const char16_t* CopyUntilWorkPlain(const char16_t* in, const char16_t* end, char16_t* out) {
    for (; in != end && !NeedsWork<mode>(*in); ++in) *out++ = *in;
    return in;
}

#if defined(QHTML_SSE2)

namespace sse2 {

// One comparison of bytes: all ones where a byte is the match's value with
// the match's spread bits set.
template <ByteMatch match>
QHTML_SSE2_TARGET inline __m128i MatchOne(__m128i bytes) {
    if constexpr (match.spread != 0)
        bytes = _mm_or_si128(bytes, _mm_set1_epi8(static_cast<char>(match.spread)));
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(match.value)));
}

// The bytes that one of matches finds, all ones, and zero elsewhere: the
// comparisons are folded out, each with its constants.  (A function of its
// own, not a lambda, so that it is compiled for SSE2 as its caller is.)
template <const auto& matches, std::size_t first, std::size_t... rest>
QHTML_SSE2_TARGET inline __m128i MatchBytes(__m128i bytes, std::index_sequence<first, rest...>) {
    __m128i found = MatchOne<matches[first]>(bytes);
    ((found = _mm_or_si128(found, MatchOne<matches[rest]>(bytes))), ...);
    return found;
}

template <const auto& matches>
QHTML_SSE2_TARGET inline __m128i MatchBytes(__m128i bytes) {
    return MatchBytes<matches>(bytes, std::make_index_sequence<std::size(matches)>());
}

// One bit for each of sixteen units (low, then high), set where the unit
// needs work.  The escape rules' units are looked for among bytes: the
// unsigned saturating pack keeps every unit below U+0100 as it is and turns
// every other one into 0x00 or 0xFF, neither of which a rule has.
template <EscapeMode mode>
QHTML_SSE2_TARGET inline unsigned WorkBits(__m128i low, __m128i high) {
    const __m128i bytes = _mm_packus_epi16(low, high);
    __m128i found = MatchBytes<kLineEndByteMatches>(bytes);
    if constexpr (mode != EscapeMode::LineEndsOnly)
        found = _mm_or_si128(found, MatchBytes<kMarkupByteMatches>(bytes));
    if constexpr (mode == EscapeMode::Entities) {
        // Units below U+0080 have none of the bits 0xFF80; the signed pack
        // keeps each comparison's all-ones or zero.
        const __m128i beyondAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i ascii =
            _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(low, beyondAscii), _mm_setzero_si128()),
                            _mm_cmpeq_epi16(_mm_and_si128(high, beyondAscii), _mm_setzero_si128()));
        found = _mm_or_si128(found, _mm_xor_si128(ascii, _mm_set1_epi8(-1)));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(found));
}

}  // namespace sse2

template <EscapeMode mode, unsigned units = kStepUnits>
QHTML_SSE2_TARGET inline StepBits CopyStepSse2(const char16_t* in, char16_t* out) {
    static_assert(units >= kWindowUnits && units <= kStepUnits && std::has_single_bit(units),
                  "a window, a step or a power of two between");
    if constexpr (units == 8) {
        const __m128i window = sse2::Load(in);
        sse2::Store(out, window);
        return sse2::WorkBits<mode>(window, window) & 0xFF;
    } else if constexpr (units == 16) {
        const __m128i low = sse2::Load(in);
        const __m128i high = sse2::Load(in + 8);
        sse2::Store(out, low);
        sse2::Store(out + 8, high);
        return sse2::WorkBits<mode>(low, high);
    } else {
        const StepBits first = CopyStepSse2<mode, units / 2>(in, out);
        return first | CopyStepSse2<mode, units / 2>(in + units / 2, out + units / 2) << (units / 2);
    }
}

template <EscapeMode mode>
QHTML_SSE2_TARGET inline StepBits CopyLastUnitsSse2(const char16_t* window, unsigned skip, char16_t* out) {
    // Moved down by skip units through memory: SSE2 shifts a register only by
    // a constant, and a branch for each skip would be foreseen wrongly.
    alignas(16) char16_t moved[2 * kWindowUnits] = {};
    sse2::Store(moved, sse2::Load(window));
    const __m128i units = sse2::Load(moved + skip);
    sse2::Store(out, units);
    return sse2::WorkBits<mode>(units, units) & (0xFFu >> skip);
}

#endif

// The two forms of a step as types, so that a loop over steps is written
// once and compiled for each: the SSE2 one, in a function compiled for SSE2,
// inlines its steps there.
struct PlainSteps {
    template <EscapeMode mode, unsigned units = kStepUnits>
    static StepBits copy(const char16_t* in, char16_t* out) {
        return CopyStepPlain<mode, units>(in, out);
    }
    template <EscapeMode mode>
    static StepBits copyLast(const char16_t* window, unsigned skip, char16_t* out) {
        return CopyLastUnitsPlain<mode>(window, skip, out);
    }
};

#if defined(QHTML_SSE2)
struct Sse2Steps {
    template <EscapeMode mode, unsigned units = kStepUnits>
    QHTML_SSE2_TARGET static StepBits copy(const char16_t* in, char16_t* out) {
        return CopyStepSse2<mode, units>(in, out);
    }
    template <EscapeMode mode>
    QHTML_SSE2_TARGET static StepBits copyLast(const char16_t* window, unsigned skip, char16_t* out) {
        return CopyLastUnitsSse2<mode>(window, skip, out);
    }
};
#endif

}  // namespace qhtml
