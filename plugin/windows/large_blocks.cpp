// The module's allocation functions on Windows: the heap's, with the large
// blocks freed kept for the next calls (large_blocks.h).  They replace the
// compiler runtime's in every program linked with them: the module, and the
// tests and benchmarks of the Windows build, so that those run what ships.
#include "plugin/windows/large_blocks.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

constinit qhtml::LargeBlocks largeBlocks;

// Frees what is kept when the module is unloaded (or a program ends).
struct CloseAtUnload {
    ~CloseAtUnload() {
        largeBlocks.close([](void* block) { std::free(block); });
    }
} closeAtUnload;

void* Allocate(std::size_t size) {
    if (void* const kept = largeBlocks.take(size)) return kept;
    for (;;) {
        if (void* const block = std::malloc(size == 0 ? 1 : size)) return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void Release(void* block) noexcept {
    if (!block) return;
    // The size the block was allocated with, which a kept block handed out
    // again keeps.
    if (largeBlocks.keep(block, _msize(block), [](void* displaced) { std::free(displaced); })) return;
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
    return operator new(size, nothrow);
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
