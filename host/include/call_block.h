/* The block through which the host sends one message to the module.
 *
 * The host owns the block; the module reads and writes only the named
 * fields.  On 32-bit builds the layout is the host's fixed one; on 64-bit
 * builds the pointer-sized fields widen in the same order.
 */
#ifndef CALL_BLOCK_H
#define CALL_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CallBlock {
    int16_t hostVersion; /* the host's plug-in interface version */
    uint8_t reserved0[7];
    uint8_t message; /* the message code */
    uint8_t reserved1;
    uint8_t param1; /* string request: the string id */
    uintptr_t param2;
    uintptr_t param3;   /* string request: buffer capacity in 16-bit units */
    uintptr_t instance; /* the module's handle, filled in by the host */
    uintptr_t result;   /* the answer, or the string request's buffer address */
} CallBlock;

/* The module's single export. */
typedef void (*CallBlockProc)(CallBlock* block);

#ifdef __cplusplus
}
#define CALL_BLOCK_ASSERT(condition, message) static_assert(condition, message)
#else
#define CALL_BLOCK_ASSERT(condition, message) _Static_assert(condition, message)
#endif

CALL_BLOCK_ASSERT(offsetof(CallBlock, hostVersion) == 0, "hostVersion at 0");
CALL_BLOCK_ASSERT(offsetof(CallBlock, message) == 9, "message at 9");
CALL_BLOCK_ASSERT(offsetof(CallBlock, param1) == 11, "param1 at 11");
#if UINTPTR_MAX == 0xFFFFFFFFu
CALL_BLOCK_ASSERT(offsetof(CallBlock, param2) == 12, "param2 at 12");
CALL_BLOCK_ASSERT(offsetof(CallBlock, param3) == 16, "param3 at 16");
CALL_BLOCK_ASSERT(offsetof(CallBlock, instance) == 20, "instance at 20");
CALL_BLOCK_ASSERT(offsetof(CallBlock, result) == 24, "result at 24");
CALL_BLOCK_ASSERT(sizeof(CallBlock) == 28, "block of 28 bytes");
#else
CALL_BLOCK_ASSERT(offsetof(CallBlock, param2) == 16, "param2 at 16");
CALL_BLOCK_ASSERT(offsetof(CallBlock, param3) == 24, "param3 at 24");
CALL_BLOCK_ASSERT(offsetof(CallBlock, instance) == 32, "instance at 32");
CALL_BLOCK_ASSERT(offsetof(CallBlock, result) == 40, "result at 40");
CALL_BLOCK_ASSERT(sizeof(CallBlock) == 48, "block of 48 bytes");
#endif

#undef CALL_BLOCK_ASSERT

#endif /* CALL_BLOCK_H */
