/* The module's registration of its unwind tables on 32-bit Windows, linked in
 * place of the compiler's crtbegin.o (cmake/windows.cmake): always with the
 * linked-in libgcc, never with a shared one another plug-in brought
 * (docs/windows.md, "The compiler's shared runtime").
 *
 * crtend.o calls __gcc_register_frame from its constructor and ends the
 * tables with a zero terminator. */
#include <stdlib.h>

void __register_frame_info(const void* begin, void* object);
void* __deregister_frame_info(const void* begin);

void __gcc_register_frame(void);
void __gcc_deregister_frame(void);

/* Linked ahead of every other object's tables, so it marks their start. */
static const char eh_frame_begin[] __attribute__((used, section(".eh_frame"), aligned(4))) = {};

/* libgcc's record of the registered tables: six pointers in GCC 12, room for more. */
static void* unwind_object[16];

void __gcc_register_frame(void) {
    __register_frame_info(eh_frame_begin, unwind_object);
    atexit(__gcc_deregister_frame);
}

void __gcc_deregister_frame(void) { __deregister_frame_info(eh_frame_begin); }
