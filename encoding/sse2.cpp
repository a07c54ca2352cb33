#include "encoding/sse2.h"

namespace qhtml {

#if defined(QHTML_SSE2_BY_PROCESSOR)

// Older 32-bit processors the host may run on have no SSE2, and an SSE2
// instruction would fault there.
const bool kProcessorHasSse2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
}();

#endif

}  // namespace qhtml
