/* The block through which the host sends one message to the module.
 *
 * The host owns the block; the module reads and writes only the named
 * fields.  The host lays it out with 1-byte packing on every platform: the
 * version, an unused id, the entry point's own address, three single bytes
 * (a flag, the message, a flag), param1, then the pointer-sized fields, then
 * the callbacks.  The unused id is 16-bit on Windows and 32-bit on 64-bit
 * Linux and macOS, and 32-bit Windows keeps ten obsolete callbacks before the
 * two current ones; so the offsets differ by platform and are pinned below.
 */
#ifndef CALL_BLOCK_H
#define CALL_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
typedef uint16_t CallBlockUnusedId;
#else
typedef uint32_t CallBlockUnusedId;
#endif

#pragma pack(push, 1)
typedef struct CallBlock {
    int16_t hostVersion; /* the host's plug-in interface version */
    CallBlockUnusedId unusedId;
    uintptr_t entryAddress; /* the entry point's own address, the host's */
    uint8_t flag0;
    uint8_t message; /* the message code */
    uint8_t flag1;
    uint8_t param1; /* string request: the string id */
    uintptr_t param2;
    uintptr_t param3;   /* string request: buffer capacity in 16-bit units */
    uintptr_t instance; /* the module's handle, filled in by the host */
    uintptr_t result;   /* the answer, or the string request's buffer address */
    uintptr_t unused;
#if defined(_WIN32) && !defined(_WIN64)
    uintptr_t obsoleteCallbacks[10];
#endif
    uintptr_t callbacks[2];
} CallBlock;
#pragma pack(pop)

/* The module's single export. */
typedef void (*CallBlockProc)(CallBlock* block);

#ifdef __cplusplus
}
#define CALL_BLOCK_ASSERT(condition, message) static_assert(condition, message)
#else
#define CALL_BLOCK_ASSERT(condition, message) _Static_assert(condition, message)
#endif

CALL_BLOCK_ASSERT(offsetof(CallBlock, hostVersion) == 0, "hostVersion at 0");
#if defined(_WIN32) && !defined(_WIN64)
CALL_BLOCK_ASSERT(offsetof(CallBlock, message) == 9, "message at 9");
CALL_BLOCK_ASSERT(offsetof(CallBlock, param1) == 11, "param1 at 11");
CALL_BLOCK_ASSERT(offsetof(CallBlock, param2) == 12, "param2 at 12");
CALL_BLOCK_ASSERT(offsetof(CallBlock, param3) == 16, "param3 at 16");
CALL_BLOCK_ASSERT(offsetof(CallBlock, instance) == 20, "instance at 20");
CALL_BLOCK_ASSERT(offsetof(CallBlock, result) == 24, "result at 24");
#elif defined(_WIN64)
CALL_BLOCK_ASSERT(offsetof(CallBlock, message) == 13, "message at 13");
CALL_BLOCK_ASSERT(offsetof(CallBlock, param1) == 15, "param1 at 15");
CALL_BLOCK_ASSERT(offsetof(CallBlock, param2) == 16, "param2 at 16");
CALL_BLOCK_ASSERT(offsetof(CallBlock, param3) == 24, "param3 at 24");
CALL_BLOCK_ASSERT(offsetof(CallBlock, instance) == 32, "instance at 32");
CALL_BLOCK_ASSERT(offsetof(CallBlock, result) == 40, "result at 40");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
CALL_BLOCK_ASSERT(offsetof(CallBlock, message) == 15, "message at 15");
CALL_BLOCK_ASSERT(offsetof(CallBlock, param1) == 17, "param1 at 17");
CALL_BLOCK_ASSERT(offsetof(CallBlock, param2) == 18, "param2 at 18");
CALL_BLOCK_ASSERT(offsetof(CallBlock, param3) == 26, "param3 at 26");
CALL_BLOCK_ASSERT(offsetof(CallBlock, instance) == 34, "instance at 34");
CALL_BLOCK_ASSERT(offsetof(CallBlock, result) == 42, "result at 42");
#endif

#undef CALL_BLOCK_ASSERT

#endif /* CALL_BLOCK_H */
