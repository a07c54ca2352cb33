// The two kernels that run over whole texts: copying a step of units and
// marking those that need escaping, and finding the next of one or two ASCII
// units.  Each has a plain form and an SSE2 form of the same signature;
// which one runs is chosen once (see useSse2), and both are tested.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if !defined(QHTML_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64))
// The processor is known to have SSE2.
#define QHTML_SSE2 1
#define QHTML_SSE2_TARGET
#elif !defined(QHTML_NO_SIMD) && defined(__GNUC__) && defined(__i386__)
// 32-bit x86 without SSE2 in the baseline: the SSE2 form is compiled for it
// alone and runs only where the processor reports SSE2 (useSse2).
#define QHTML_SSE2 1
#define QHTML_SSE2_BY_PROCESSOR 1
#define QHTML_SSE2_TARGET __attribute__((target("sse2")))
#endif

#if defined(QHTML_SSE2)
#include <emmintrin.h>
#endif

namespace qhtml {

// Which units need work: line ends always; the five markup characters unless
// escaping is off; in entity mode every unit from U+0080 up too.
enum class EscapeMode : std::uint8_t { LineEndsOnly, Markup, Entities };

constexpr bool isMarkupCharacter(char16_t unit) {
    return unit == u'"' || unit == u'&' || unit == u'\'' || unit == u'<' || unit == u'>';
}

template <EscapeMode mode>
constexpr bool needsWork(char16_t unit) {
    if (unit == u'\r' || unit == u'\n') return true;
    if (mode == EscapeMode::Entities && unit >= 0x80) return true;
    return mode != EscapeMode::LineEndsOnly && isMarkupCharacter(unit);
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
StepBits copyStepPlain(const char16_t* in, char16_t* out) {
    StepBits work = 0;
    for (unsigned i = 0; i < units; ++i) {
        out[i] = in[i];
        work |= StepBits{needsWork<mode>(in[i])} << i;
    }
    return work;
}

// The last units of a text, fewer than a window: the window that ends with
// the text's last unit is read, and its units from the skip-th on are copied
// to out as if they began a window (up to a window is written).  Returns
// which of those need work.  Nothing is read outside the window.
template <EscapeMode mode>
StepBits copyLastUnitsPlain(const char16_t* window, unsigned skip, char16_t* out) {
    StepBits work = 0;
    for (unsigned i = skip; i < kWindowUnits; ++i) {
        out[i - skip] = window[i];
        work |= StepBits{needsWork<mode>(window[i])} << (i - skip);
    }
    return work;
}

// The same for the units of [in, end), however many: returns the first that
// needs work, or end.
template <EscapeMode mode>
const char16_t* copyUntilWorkPlain(const char16_t* in, const char16_t* end, char16_t* out) {
    for (; in != end && !needsWork<mode>(*in); ++in) *out++ = *in;
    return in;
}

// The first unit in [at, end) that is a or b (both below U+0080), or end.
inline const char16_t* findEitherPlain(const char16_t* at, const char16_t* end, char16_t a, char16_t b) {
    while (at != end && *at != a && *at != b) ++at;
    return at;
}

#if defined(QHTML_SSE2)

namespace sse2 {

QHTML_SSE2_TARGET inline __m128i load(const char16_t* units) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
}

// One bit for each of sixteen units (low, then high), set where the unit
// needs work.  The markup characters and line ends are looked for among
// bytes: the unsigned saturating pack keeps every unit below U+0100 as it is
// and turns every other one into 0x00 or 0xFF, neither of which needs work.
template <EscapeMode mode>
QHTML_SSE2_TARGET inline unsigned workBits(__m128i low, __m128i high) {
    const __m128i bytes = _mm_packus_epi16(low, high);
    __m128i found =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    if constexpr (mode != EscapeMode::LineEndsOnly) {
        // '&' and '\'' differ only in bit 0, '<' and '>' only in bit 1.
        const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
        const __m128i ampersandOrApostrophe =
            _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(1)), _mm_set1_epi8('\''));
        const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(2)), _mm_set1_epi8('>'));
        found = _mm_or_si128(found, _mm_or_si128(quote, _mm_or_si128(ampersandOrApostrophe, angle)));
    }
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

// The same for the units a and b (both below U+0080, so no unit from U+0080
// up, 0xFF or not after the pack, can match).
struct EitherBits {
    QHTML_SSE2_TARGET EitherBits(char16_t a, char16_t b)
        : a(_mm_set1_epi8(static_cast<char>(a))), b(_mm_set1_epi8(static_cast<char>(b))) {}
    QHTML_SSE2_TARGET unsigned operator()(__m128i low, __m128i high) const {
        const __m128i bytes = _mm_packus_epi16(low, high);
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b))));
    }
    __m128i a, b;
};

QHTML_SSE2_TARGET inline void store(char16_t* units, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units), value);
}

// The bits of the units at low and high, eight each.
template <typename Bits>
QHTML_SSE2_TARGET inline unsigned testUnits(const char16_t* low, const char16_t* high, const Bits& bitsOf) {
    return bitsOf(load(low), load(high));
}

template <typename Bits>
QHTML_SSE2_TARGET inline const char16_t* findBy(const char16_t* at, const char16_t* end, const Bits& bitsOf) {
    const char16_t* const start = at;
    for (; end - at >= 32; at += 32) {
        const std::uint32_t bits = testUnits(at, at + 8, bitsOf) | testUnits(at + 16, at + 24, bitsOf) << 16;
        if (bits) return at + __builtin_ctz(bits);
    }
    for (; end - at >= 16; at += 16)
        if (const unsigned bits = testUnits(at, at + 8, bitsOf)) return at + __builtin_ctz(bits);
    if (at == end) return end;
    if (end - start >= 16) {
        const char16_t* const last = end - 16;
        const unsigned bits = testUnits(last, last + 8, bitsOf);
        return bits ? last + __builtin_ctz(bits) : end;
    }
    if (end - at >= 8) {
        // The low half is [at, at + 8), the high half [end - 8, end).
        const unsigned bits = testUnits(at, end - 8, bitsOf);
        if (bits & 0xFF) return at + __builtin_ctz(bits);
        return bits ? end - 16 + __builtin_ctz(bits) : end;
    }
    return nullptr;
}

}  // namespace sse2

template <EscapeMode mode, unsigned units = kStepUnits>
QHTML_SSE2_TARGET inline StepBits copyStepSse2(const char16_t* in, char16_t* out) {
    static_assert(units >= kWindowUnits && units <= kStepUnits && std::has_single_bit(units),
                  "a window, a step or a power of two between");
    if constexpr (units == 8) {
        const __m128i window = sse2::load(in);
        sse2::store(out, window);
        return sse2::workBits<mode>(window, window) & 0xFF;
    } else if constexpr (units == 16) {
        const __m128i low = sse2::load(in);
        const __m128i high = sse2::load(in + 8);
        sse2::store(out, low);
        sse2::store(out + 8, high);
        return sse2::workBits<mode>(low, high);
    } else {
        const StepBits first = copyStepSse2<mode, units / 2>(in, out);
        return first | copyStepSse2<mode, units / 2>(in + units / 2, out + units / 2) << (units / 2);
    }
}

template <EscapeMode mode>
QHTML_SSE2_TARGET inline StepBits copyLastUnitsSse2(const char16_t* window, unsigned skip, char16_t* out) {
    // Moved down by skip units through memory: SSE2 shifts a register only by
    // a constant, and a branch for each skip would be foreseen wrongly.
    alignas(16) char16_t moved[2 * kWindowUnits] = {};
    sse2::store(moved, sse2::load(window));
    const __m128i units = sse2::load(moved + skip);
    sse2::store(out, units);
    return sse2::workBits<mode>(units, units) & (0xFFu >> skip);
}

QHTML_SSE2_TARGET inline const char16_t* findEitherSse2(const char16_t* at, const char16_t* end, char16_t a,
                                                        char16_t b) {
    const char16_t* const found = sse2::findBy(at, end, sse2::EitherBits(a, b));
    return found ? found : findEitherPlain(at, end, a, b);
}

#endif

// Whether the SSE2 forms run: always where the processor is known to have
// SSE2, never without them, and as the processor says where it may lack it.
#if defined(QHTML_SSE2_BY_PROCESSOR)
// Asked of the processor once, when the module is loaded.
extern const bool kProcessorHasSse2;
inline bool useSse2() { return kProcessorHasSse2; }
#elif defined(QHTML_SSE2)
constexpr bool useSse2() { return true; }
#else
constexpr bool useSse2() { return false; }
#endif

// The two forms of a step as types, so that a loop over steps is written
// once and compiled for each: the SSE2 one, in a function compiled for SSE2,
// inlines its steps there.
struct PlainSteps {
    template <EscapeMode mode, unsigned units = kStepUnits>
    static StepBits copy(const char16_t* in, char16_t* out) {
        return copyStepPlain<mode, units>(in, out);
    }
    template <EscapeMode mode>
    static StepBits copyLast(const char16_t* window, unsigned skip, char16_t* out) {
        return copyLastUnitsPlain<mode>(window, skip, out);
    }
};

#if defined(QHTML_SSE2)
struct Sse2Steps {
    template <EscapeMode mode, unsigned units = kStepUnits>
    QHTML_SSE2_TARGET static StepBits copy(const char16_t* in, char16_t* out) {
        return copyStepSse2<mode, units>(in, out);
    }
    template <EscapeMode mode>
    QHTML_SSE2_TARGET static StepBits copyLast(const char16_t* window, unsigned skip, char16_t* out) {
        return copyLastUnitsSse2<mode>(window, skip, out);
    }
};
#endif

inline const char16_t* findEither(const char16_t* at, const char16_t* end, char16_t a, char16_t b) {
#if defined(QHTML_SSE2)
    if (useSse2()) return findEitherSse2(at, end, a, b);
#endif
    return findEitherPlain(at, end, a, b);
}

// The same over a text, from a position: the first position at or after
// from that holds a or b, or npos.
inline std::size_t findEither(std::u16string_view text, std::size_t from, char16_t a, char16_t b) {
    const char16_t* const end = text.data() + text.size();
    const char16_t* const found = findEither(text.data() + std::min(from, text.size()), end, a, b);
    return found == end ? std::u16string_view::npos : static_cast<std::size_t>(found - text.data());
}

// The first position at or after from where sequence starts, or npos.  Its
// first unit, below U+0080, is looked for, and each place found compared.
inline std::size_t findSequence(std::u16string_view text, std::size_t from, std::u16string_view sequence) {
    const char16_t first = sequence.front();
    for (std::size_t at = findEither(text, from, first, first); at != std::u16string_view::npos;
         at = findEither(text, at + 1, first, first))
        if (text.compare(at, sequence.size(), sequence) == 0) return at;
    return std::u16string_view::npos;
}

}  // namespace qhtml
