// Which units the encoder must replace, tested sixteen at a time where the
// processor allows it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if !defined(QHTML_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define QHTML_SCAN_SSE2 1
#include <emmintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
#endif

namespace qhtml::detail {

// Which units need work: line ends always; the five markup characters unless
// escaping is off; in entity mode also every unit from U+00A0 on.
enum class EscapeMode : std::uint8_t { LineEndsOnly, Markup, Entities };

constexpr std::uint32_t kFirstEntityUnit = 0xA0;

constexpr std::array<bool, 0x80> asciiNeedingWork(EscapeMode mode) {
    std::array<bool, 0x80> needs{};
    needs[u'\r'] = needs[u'\n'] = true;
    if (mode != EscapeMode::LineEndsOnly)
        for (char16_t unit : {u'"', u'&', u'\'', u'<', u'>'}) needs[unit] = true;
    return needs;
}

template <EscapeMode mode>
inline bool needsWork(char16_t unit) {
    static constexpr std::array<bool, 0x80> kAscii = asciiNeedingWork(mode);
    if (unit < 0x80) return kAscii[unit];
    return mode == EscapeMode::Entities && unit >= kFirstEntityUnit;
}

#if defined(QHTML_SCAN_SSE2)

inline int lowestSetBit(unsigned bits) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward(&index, bits);
    return static_cast<int>(index);
#else
    return __builtin_ctz(bits);
#endif
}

// One instruction on 64-bit targets: a branch on which half holds the bit
// would be mispredicted once in most blocks.
inline int lowestSetBit64(std::uint64_t bits) {
#if defined(_MSC_VER) && !defined(__clang__) && defined(_M_X64)
    unsigned long index;
    _BitScanForward64(&index, bits);
    return static_cast<int>(index);
#elif !defined(_MSC_VER) && defined(__x86_64__)
    return __builtin_ctzll(bits);
#else
    const auto low = static_cast<unsigned>(bits);
    return low != 0 ? lowestSetBit(low) : 32 + lowestSetBit(static_cast<unsigned>(bits >> 32));
#endif
}

// One bit for each of sixteen units, set where the unit needs work.  The
// markup characters and line ends are looked for among bytes: the unsigned
// saturating pack keeps every unit below U+0100 as it is and turns every other
// one into 0x00 or 0xFF, neither of which needs work.
template <EscapeMode mode>
inline unsigned workBits(__m128i low, __m128i high) {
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
        // The saturating subtraction leaves 0 exactly in the lanes below U+00A0.
        const __m128i limit = _mm_set1_epi16(kFirstEntityUnit - 1);
        const __m128i zero = _mm_setzero_si128();
        const __m128i below = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_subs_epu16(low, limit), zero),
                                              _mm_cmpeq_epi16(_mm_subs_epu16(high, limit), zero));
        found = _mm_or_si128(found, _mm_xor_si128(below, _mm_set1_epi8(-1)));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(found));
}

#endif

// The first position at or after from that holds the unit a or b (both below
// U+0080) and that accepted takes, or npos.  Sixty-four units a test, as
// bytes after the unsigned saturating pack, which leaves no unit from U+0100
// up equal to either: the units looked for are rare in running text, and a
// test of sixteen would cost a branch for every sixteen units.
template <typename Accept>
std::size_t findUnitWhere(std::u16string_view text, std::size_t from, char16_t a, char16_t b,
                          Accept accepted) {
    std::size_t at = from;
#if defined(QHTML_SCAN_SSE2)
    const __m128i first = _mm_set1_epi8(static_cast<char>(a));
    const __m128i second = _mm_set1_epi8(static_cast<char>(b));
    const bool oneUnit = a == b;
    auto candidatesAt = [&](std::size_t position) {
        const auto* units = reinterpret_cast<const __m128i*>(text.data() + position);
        const __m128i bytes = _mm_packus_epi16(_mm_loadu_si128(units), _mm_loadu_si128(units + 1));
        __m128i found = _mm_cmpeq_epi8(bytes, first);
        if (!oneUnit) found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, second));
        return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(found))};
    };
    auto firstAccepted = [&](std::size_t base, std::uint64_t candidates) {
        for (; candidates != 0; candidates &= candidates - 1) {
            const std::size_t candidate = base + static_cast<std::size_t>(lowestSetBit64(candidates));
            if (accepted(candidate)) return candidate;
        }
        return std::u16string_view::npos;
    };
    for (; at + 64 <= text.size(); at += 64) {
        const std::uint64_t candidates = candidatesAt(at) | candidatesAt(at + 16) << 16 |
                                         candidatesAt(at + 32) << 32 | candidatesAt(at + 48) << 48;
        if (candidates == 0) continue;
        const std::size_t found = firstAccepted(at, candidates);
        if (found != std::u16string_view::npos) return found;
    }
    for (; at + 16 <= text.size(); at += 16) {
        const std::size_t found = firstAccepted(at, candidatesAt(at));
        if (found != std::u16string_view::npos) return found;
    }
#endif
    for (; at < text.size(); ++at)
        if ((text[at] == a || text[at] == b) && accepted(at)) return at;
    return std::u16string_view::npos;
}

// The first occurrence of sequence at or after from, or npos.  Candidates are
// the positions that hold the sequence's first unit and, where it must end,
// its last one: tested eight at a time, they are rare in running text.
inline std::size_t findSequence(std::u16string_view text, std::u16string_view prefix, std::size_t from) {
    constexpr std::size_t npos = std::u16string_view::npos;
    const std::size_t length = prefix.size();
    if (length == 0) return from <= text.size() ? from : npos;
    if (text.size() < length || from > text.size() - length) return npos;
    const std::size_t lastStart = text.size() - length;
    auto matchesAt = [&](std::size_t at) { return text.compare(at, length, prefix) == 0; };
    std::size_t at = from;
#if defined(QHTML_SCAN_SSE2)
    const __m128i first = _mm_set1_epi16(static_cast<short>(prefix.front()));
    const __m128i last = _mm_set1_epi16(static_cast<short>(prefix.back()));
    auto load = [&](std::size_t position) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + position));
    };
    for (; at + 8 <= lastStart + 1; at += 8) {
        auto candidates = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi16(load(at), first), _mm_cmpeq_epi16(load(at + length - 1), last))));
        for (; candidates != 0; candidates &= candidates - 1) {
            // Two mask bits per position; the lower one is the position's.
            const std::size_t candidate = at + static_cast<std::size_t>(lowestSetBit(candidates)) / 2;
            candidates &= candidates - 1;
            if (matchesAt(candidate)) return candidate;
        }
    }
#endif
    for (; at <= lastStart; ++at)
        if (text[at] == prefix.front() && matchesAt(at)) return at;
    return npos;
}

}  // namespace qhtml::detail
