// Finding the next of one or two ASCII units, or of a sequence that starts
// with one: the paragraph separators and the link prefixes of a text.  A
// plain form and an SSE2 form of the same signature, chosen once (UseSse2),
// both tested.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "encoding/sse2.h"

namespace qhtml {

// The first unit in [at, end) that is a or b (both below U+0080), or end.
inline const char16_t* FindEitherPlain(const char16_t* at, const char16_t* end, char16_t a, char16_t b) {
    while (at != end && *at != a && *at != b) ++at;
    return at;
}

#if defined(QHTML_SSE2)

namespace sse2 {

// One bit for each of sixteen units (low, then high), set where the unit is
// a or b.  Both are below U+0080, so no unit from U+0080 up, 0xFF or not
// after the unsigned saturating pack, can match.
struct EitherBits {
    QHTML_SSE2_TARGET EitherBits(char16_t a, char16_t b)
        : a(_mm_set1_epi8(static_cast<char>(a))), b(_mm_set1_epi8(static_cast<char>(b))) {}
    QHTML_SSE2_TARGET unsigned operator()(const char16_t* low, const char16_t* high) const {
        const __m128i bytes = _mm_packus_epi16(Load(low), Load(high));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b))));
    }
    __m128i a, b;
};

// The same for a and b that differ in one bit at most (a unit alone, or "."
// and "/"): with that bit set in every byte both are one value, found by one
// comparison.  0xFF, which every unit from U+0100 up becomes, stays 0xFF.
struct FoldedBits {
    static constexpr bool Folds(char16_t a, char16_t b) { return ((a ^ b) & ((a ^ b) - 1)) == 0; }
    QHTML_SSE2_TARGET FoldedBits(char16_t a, char16_t b)
        : spread(_mm_set1_epi8(static_cast<char>(a ^ b))), value(_mm_set1_epi8(static_cast<char>(a | b))) {}
    QHTML_SSE2_TARGET unsigned operator()(const char16_t* low, const char16_t* high) const {
        const __m128i bytes = _mm_packus_epi16(Load(low), Load(high));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, spread), value)));
    }
    __m128i spread, value;
};

// 32 units a test; the last units as the end of a 16-unit test that ends the
// text, or as two halves that overlap; nullptr for fewer than 8 units left
// in a text shorter than 16.
template <typename Bits>
QHTML_SSE2_TARGET inline const char16_t* FindBy(const char16_t* at, const char16_t* end, const Bits& bitsOf) {
    const char16_t* const start = at;
    for (; end - at >= 32; at += 32) {
        const std::uint32_t bits = bitsOf(at, at + 8) | bitsOf(at + 16, at + 24) << 16;
        if (bits) return at + __builtin_ctz(bits);
    }
    for (; end - at >= 16; at += 16)
        if (const unsigned bits = bitsOf(at, at + 8)) return at + __builtin_ctz(bits);
    if (at == end) return end;
    if (end - start >= 16) {
        const char16_t* const last = end - 16;
        const unsigned bits = bitsOf(last, last + 8);
        return bits ? last + __builtin_ctz(bits) : end;
    }
    if (end - at >= 8) {
        // The low half is [at, at + 8), the high half [end - 8, end).
        const unsigned bits = bitsOf(at, end - 8);
        if (bits & 0xFF) return at + __builtin_ctz(bits);
        return bits ? end - 16 + __builtin_ctz(bits) : end;
    }
    return nullptr;
}

}  // namespace sse2

QHTML_SSE2_TARGET inline const char16_t* FindEitherSse2(const char16_t* at, const char16_t* end, char16_t a,
                                                        char16_t b) {
    const char16_t* const found = sse2::FoldedBits::Folds(a, b)
                                      ? sse2::FindBy(at, end, sse2::FoldedBits(a, b))
                                      : sse2::FindBy(at, end, sse2::EitherBits(a, b));
    return found ? found : FindEitherPlain(at, end, a, b);
}

#endif

inline const char16_t* FindEither(const char16_t* at, const char16_t* end, char16_t a, char16_t b) {
#if defined(QHTML_SSE2)
    if (UseSse2()) return FindEitherSse2(at, end, a, b);
#endif
    return FindEitherPlain(at, end, a, b);
}

// The same over a text, from a position: the first position at or after
// from that holds a or b, or npos.
inline std::size_t FindEither(std::u16string_view text, std::size_t from, char16_t a, char16_t b) {
    const char16_t* const end = text.data() + text.size();
    const char16_t* const found = FindEither(text.data() + std::min(from, text.size()), end, a, b);
    return found == end ? std::u16string_view::npos : static_cast<std::size_t>(found - text.data());
}

// The first position at or after from where sequence starts, or npos.  Its
// first unit, below U+0080, is looked for, and each place found compared.
inline std::size_t FindSequence(std::u16string_view text, std::size_t from, std::u16string_view sequence) {
    const char16_t first = sequence.front();
    for (std::size_t at = FindEither(text, from, first, first); at != std::u16string_view::npos;
         at = FindEither(text, at + 1, first, first))
        if (text.compare(at, sequence.size(), sequence) == 0) return at;
    return std::u16string_view::npos;
}

}  // namespace qhtml
