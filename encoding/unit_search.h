// The escaper's kernel: copying a step of units and marking those that need
// escaping.  A plain form and an SSE2 form of the same signature, chosen once
// (UseSse2), both tested.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>

#include "base/wide_string.h"
#include "encoding/escape_rules.h"
#include "encoding/sse2.h"

namespace qhtml {

// Which units need work: line ends always; the markup characters unless
// escaping is off; in entity mode every unit from U+0080 up too.  On a
// standards-mode page (the Standards modes) also the units of the ranges it
// may not hold, surrogates among them, whose pair decides.
enum class EscapeMode : std::uint8_t {
    LineEndsOnly,
    Markup,
    Entities,
    StandardsLineEndsOnly,
    StandardsMarkup,
    StandardsEntities
};

constexpr bool EscapesMarkup(EscapeMode mode) {
    return mode != EscapeMode::LineEndsOnly && mode != EscapeMode::StandardsLineEndsOnly;
}
constexpr bool WritesEntities(EscapeMode mode) {
    return mode == EscapeMode::Entities || mode == EscapeMode::StandardsEntities;
}
constexpr bool ReplacesForbidden(EscapeMode mode) { return mode >= EscapeMode::StandardsLineEndsOnly; }

template <EscapeMode mode>
constexpr bool NeedsWork(char16_t unit) {
    if (IsLineEnd(unit)) return true;
    if (WritesEntities(mode) && unit >= 0x80) return true;
    if (ReplacesForbidden(mode) && IsForbiddenOrSurrogate(unit)) return true;
    return EscapesMarkup(mode) && IsMarkupCharacter(unit);
}

// The character at text[at]: its units (two for a surrogate pair), and
// whether a standards-mode page may not hold it.
struct CharacterAt {
    std::size_t units;
    bool forbidden;
};
constexpr CharacterAt CharacterAtOf(std::u16string_view text, std::size_t at) {
    const char16_t unit = text[at];
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
        text[at + 1] <= 0xDFFF)
        return {2, IsNoncharacterPair(unit, text[at + 1])};
    return {1, IsForbiddenOrSurrogate(unit)};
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

// What a unit becomes in entity mode, at least: a line end lineEnd units
// (the break tag and itself, or nothing); any other unit below U+00A0 one
// (U+0080 to U+009F stay themselves unless forbidden); five from U+00A0 on (a
// Latin-1 name has three letters at least, a reference three digits); eight
// from U+2800 on (five digits), but four for a surrogate, half the least
// reference to a pair's code point.
constexpr std::size_t LeastEntityLength(char16_t unit, std::size_t lineEnd) {
    if (IsLineEnd(unit)) return lineEnd;
    return 1 + 4 * std::size_t{unit >= 0xA0} + 3 * std::size_t{unit >= 0x2800} -
           4 * std::size_t{IsSurrogate(unit)};
}

// Whether a unit becomes exactly its least: a line end, and a unit from
// U+2800 on that is no surrogate (a five-digit reference, or on a
// standards-mode page the reference to U+FFFD).  Every other unit becomes
// at most kMostBeyondLeast units more (a control character on such a page:
// one unit, then the eight of "&#65533;").
constexpr bool BecomesItsLeast(char16_t unit) {
    return IsLineEnd(unit) || (unit >= 0x2800 && !IsSurrogate(unit));
}
constexpr std::size_t kMostBeyondLeast = 7;

// What a text becomes in entity mode, at least and at most.
struct EntityLengthBounds {
    std::size_t least;
    std::size_t most;
};

// The bounds of what [in, end) becomes in entity mode, a line end lineEnd
// units: a pass ahead of the loop, which tells the room to make once.
inline EntityLengthBounds EntityLengthBoundsPlain(const char16_t* in, const char16_t* end,
                                                  std::size_t lineEnd) {
    EntityLengthBounds bounds{0, 0};
    for (; in != end; ++in) {
        const std::size_t least = LeastEntityLength(*in, lineEnd);
        bounds.least += least;
        bounds.most += BecomesItsLeast(*in) ? least : least + kMostBeyondLeast;
    }
    return bounds;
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

// The forbidden ranges below U+0100, which the kernel compares as bytes, and
// those from U+0100 on, compared as units.
constexpr bool IsByteRange(const EscapeRule& range) { return range.last < 0x100; }

constexpr bool IsWideRange(const EscapeRule& range) { return !IsByteRange(range); }

inline constexpr auto kForbiddenByteRanges = detail::Picked<kForbiddenRanges, &IsByteRange>();
inline constexpr auto kForbiddenWideRanges = detail::Picked<kForbiddenRanges, &IsWideRange>();
static_assert(kForbiddenWideRanges.size() > 0 && kForbiddenWideRanges[0].unit >= 0x100,
              "the wide ranges ascend, so that the first bounds them all");

// All ones in each byte of the sixteen units (low, then high) that lies in
// one of kForbiddenRanges.  A value minus the range's first is at most its
// span, unsigned, exactly when the saturating subtraction of the span leaves
// nothing.  The byte ranges are compared among the units held to 0xFF (the
// unit less what lies above 0xFF), where none but the units below U+00FF
// keep their value; the wide ones among the units, and only where some unit
// reaches the lowest of them.
QHTML_SSE2_TARGET inline __m128i ForbiddenOrSurrogate(__m128i low, __m128i high) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i byteMax = _mm_set1_epi16(0xFF);
    const __m128i held = _mm_packus_epi16(_mm_sub_epi16(low, _mm_subs_epu16(low, byteMax)),
                                          _mm_sub_epi16(high, _mm_subs_epu16(high, byteMax)));
    __m128i found = zero;
    for (const EscapeRule& range : kForbiddenByteRanges) {
        const __m128i first = _mm_set1_epi8(static_cast<char>(range.unit));
        const __m128i span = _mm_set1_epi8(static_cast<char>(range.last - range.unit));
        found = _mm_or_si128(found, _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(held, first), span), zero));
    }
    const __m128i belowWide = _mm_set1_epi16(static_cast<short>(kForbiddenWideRanges[0].unit - 1));
    const __m128i reaching = _mm_or_si128(_mm_subs_epu16(low, belowWide), _mm_subs_epu16(high, belowWide));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(reaching, zero)) == 0xFFFF) return found;
    __m128i inLow = zero;
    __m128i inHigh = zero;
    for (const EscapeRule& range : kForbiddenWideRanges) {
        const __m128i first = _mm_set1_epi16(static_cast<short>(range.unit));
        const __m128i span = _mm_set1_epi16(static_cast<short>(range.last - range.unit));
        inLow = _mm_or_si128(inLow, _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(low, first), span), zero));
        inHigh =
            _mm_or_si128(inHigh, _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(high, first), span), zero));
    }
    return _mm_or_si128(found, _mm_packs_epi16(inLow, inHigh));
}

// One bit for each of sixteen units (low, then high), set where the unit
// needs work.  The escape rules' units are looked for among bytes: the
// unsigned saturating pack keeps every unit below U+0100 as it is and turns
// every other one into 0x00 or 0xFF, neither of which a rule has.
template <EscapeMode mode>
QHTML_SSE2_TARGET inline unsigned WorkBits(__m128i low, __m128i high) {
    const __m128i bytes = _mm_packus_epi16(low, high);
    __m128i found = MatchBytes<kLineEndByteMatches>(bytes);
    if constexpr (EscapesMarkup(mode)) found = _mm_or_si128(found, MatchBytes<kMarkupByteMatches>(bytes));
    if constexpr (ReplacesForbidden(mode)) found = _mm_or_si128(found, ForbiddenOrSurrogate(low, high));
    if constexpr (WritesEntities(mode)) {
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

namespace sse2 {

// The units of a register moved down by count units, zeros coming in: SSE2
// shifts a register as one only by a constant, so its two halves are shifted
// by variable counts, a shift of 64 bits or more giving zero.  (Moved
// through memory instead, the load that spans two stores waits for both.)
QHTML_SSE2_TARGET inline __m128i ShiftDownUnits(__m128i units, unsigned count) {
    const int bits = static_cast<int>(count) * 16;
    const __m128i upperHalf = _mm_srli_si128(units, 8);
    const __m128i withinHalves = _mm_srl_epi64(units, _mm_cvtsi32_si128(bits));
    const __m128i acrossHalves = _mm_sll_epi64(upperHalf, _mm_cvtsi32_si128(64 - bits));
    const __m128i fromUpperHalf = _mm_srl_epi64(upperHalf, _mm_cvtsi32_si128(bits - 64));
    return _mm_or_si128(_mm_or_si128(withinHalves, acrossHalves), fromUpperHalf);
}

}  // namespace sse2

template <EscapeMode mode>
QHTML_SSE2_TARGET inline StepBits CopyLastUnitsSse2(const char16_t* window, unsigned skip, char16_t* out) {
    const __m128i units = sse2::ShiftDownUnits(sse2::Load(window), skip);
    sse2::Store(out, units);
    return sse2::WorkBits<mode>(units, units) & (0xFFu >> skip);
}

#endif

#if defined(QHTML_SSE2)

// EntityLengthBoundsPlain sixteen units at a time: the units' low bytes
// (saturated) tell the line ends and, with their high bytes, U+00A0 and up;
// the high bytes U+2800 and up and the surrogates.  Each unit's part of its
// least beyond one is summed as bytes, and so are the line ends and the
// five-digit references.  No popcount: the 32-bit baseline has no
// instruction for it.
QHTML_SSE2_TARGET inline EntityLengthBounds EntityLengthBoundsSse2(const char16_t* in, const char16_t* end,
                                                                   std::size_t lineEnd) {
    static_assert(kLineEnds.size() == 2, "the line ends are compared two at a time");
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    __m128i beyondOne = zero;
    __m128i lineEnds = zero;
    __m128i fiveDigits = zero;
    const std::size_t units = static_cast<std::size_t>(end - in);
    const char16_t* const last = in + units / 16 * 16;
    for (; in != last; in += 16) {
        const __m128i low = sse2::Load(in);
        const __m128i high = sse2::Load(in + 8);
        const __m128i lowBytes = _mm_packus_epi16(low, high);
        const __m128i highBytes = _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8));
        // Below U+00A0 where the low byte is below 0xA0 and the high byte 0:
        // the pack turns a unit from U+8000 on into 0x00 (it takes units as
        // signed), and every other one from U+0100 on into 0xFF.
        const __m128i belowNames = _mm_cmpeq_epi8(
            _mm_or_si128(_mm_subs_epu8(lowBytes, _mm_set1_epi8(static_cast<char>(0x9F))), highBytes), zero);
        const __m128i belowFiveDigits = _mm_cmpeq_epi8(_mm_subs_epu8(highBytes, _mm_set1_epi8(0x27)), zero);
        const __m128i surrogate = _mm_cmpeq_epi8(
            _mm_subs_epu8(_mm_sub_epi8(highBytes, _mm_set1_epi8(static_cast<char>(0xD8))), _mm_set1_epi8(7)),
            zero);
        const __m128i lineEnd =
            _mm_or_si128(_mm_cmpeq_epi8(lowBytes, _mm_set1_epi8(static_cast<char>(kLineEnds[0]))),
                         _mm_cmpeq_epi8(lowBytes, _mm_set1_epi8(static_cast<char>(kLineEnds[1]))));
        // 4 from U+00A0, 3 more from U+2800, 4 less for a surrogate: 0 to 7.
        __m128i beyond = _mm_andnot_si128(belowNames, _mm_set1_epi8(4));
        beyond = _mm_add_epi8(beyond, _mm_andnot_si128(belowFiveDigits, _mm_set1_epi8(3)));
        beyond = _mm_sub_epi8(beyond, _mm_and_si128(surrogate, _mm_set1_epi8(4)));
        beyondOne = _mm_add_epi64(beyondOne, _mm_sad_epu8(beyond, zero));
        lineEnds = _mm_add_epi64(lineEnds, _mm_sad_epu8(_mm_and_si128(lineEnd, one), zero));
        const __m128i fiveDigit = _mm_andnot_si128(_mm_or_si128(belowFiveDigits, surrogate), one);
        fiveDigits = _mm_add_epi64(fiveDigits, _mm_sad_epu8(fiveDigit, zero));
    }
    std::uint64_t sums[3][2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums[0]), beyondOne);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums[1]), lineEnds);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums[2]), fiveDigits);
    const std::size_t counted = units / 16 * 16;
    const auto lineEndCount = static_cast<std::size_t>(sums[1][0] + sums[1][1]);
    const auto known = lineEndCount + static_cast<std::size_t>(sums[2][0] + sums[2][1]);
    const std::size_t least =
        counted - lineEndCount + static_cast<std::size_t>(sums[0][0] + sums[0][1]) + lineEndCount * lineEnd;
    const EntityLengthBounds rest = EntityLengthBoundsPlain(last, end, lineEnd);
    return {least + rest.least, least + (counted - known) * kMostBeyondLeast + rest.most};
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
    static EntityLengthBounds entityLengthBounds(const char16_t* in, const char16_t* end,
                                                 std::size_t lineEnd) {
        return EntityLengthBoundsPlain(in, end, lineEnd);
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
    QHTML_SSE2_TARGET static EntityLengthBounds entityLengthBounds(const char16_t* in, const char16_t* end,
                                                                   std::size_t lineEnd) {
        return EntityLengthBoundsSse2(in, end, lineEnd);
    }
};
#endif

}  // namespace qhtml
