// Whether the SSE2 forms of the kernels are compiled, and whether they run:
// chosen once, at compile time where the baseline has SSE2 and by the
// processor where a 32-bit build may run without it.
#pragma once

#if !defined(QHTML_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64))
// The processor is known to have SSE2.
#define QHTML_SSE2 1
#define QHTML_SSE2_TARGET
#elif !defined(QHTML_NO_SIMD) && defined(__GNUC__) && defined(__i386__)
// 32-bit x86 without SSE2 in the baseline: the SSE2 form is compiled for it
// alone and runs only where the processor reports SSE2 (UseSse2).
#define QHTML_SSE2 1
#define QHTML_SSE2_BY_PROCESSOR 1
#define QHTML_SSE2_TARGET __attribute__((target("sse2")))
#endif

#if defined(QHTML_SSE2)
#include <emmintrin.h>
#endif

namespace qhtml {

// Whether the SSE2 forms run: always where the processor is known to have
// SSE2, never without them, and as the processor says where it may lack it.
#if defined(QHTML_SSE2_BY_PROCESSOR)
// Asked of the processor once, when the module is loaded.
extern const bool kProcessorHasSse2;
inline bool UseSse2() { return kProcessorHasSse2; }
#elif defined(QHTML_SSE2)
constexpr bool UseSse2() { return true; }
#else
constexpr bool UseSse2() { return false; }
#endif

#if defined(QHTML_SSE2)

namespace sse2 {

QHTML_SSE2_TARGET inline __m128i Load(const char16_t* units) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
}

QHTML_SSE2_TARGET inline void Store(char16_t* units, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units), value);
}

}  // namespace sse2

#endif

}  // namespace qhtml
