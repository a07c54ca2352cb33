/*
 * Sends the global operator new and delete through one pair of functions that keep an atomic count
 * of heap bytes and its peak. Both measure a block by malloc_usable_size, so what was added for it
 * comes off again without its size being stored.
 */
#include "bench/memory_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace qhtml::bench {

namespace {

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> peak{0};

void* Allocate(std::size_t size) {
    // malloc may answer null for zero bytes, which would pass for a failure here.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    // fetch_add returns the count before the addition, so the size is added again: 100 in use and
    // a block of 24 give 124.
    const std::size_t now =
        inUse.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) + malloc_usable_size(block);
    std::size_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop also ends once another thread has stored a peak
    // as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
    return block;
}

void Deallocate(void* block) noexcept {
    if (!block) return;
    // The size must be read before free gives the block up.
    inUse.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

std::size_t HeapInUse() { return inUse.load(); }

std::size_t ResetHeapPeak() {
    const std::size_t now = inUse.load();
    peak.store(now);
    return now;
}

std::size_t HeapPeak() { return peak.load(); }

}  // namespace qhtml::bench

// Replacing the global operators here replaces them for the module and the host
// library too: both resolve operator new to this executable's definition.
void* operator new(std::size_t size) { return qhtml::bench::Allocate(size); }
void* operator new[](std::size_t size) { return qhtml::bench::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return qhtml::bench::Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { qhtml::bench::Deallocate(block); }
void operator delete[](void* block) noexcept { qhtml::bench::Deallocate(block); }
void operator delete(void* block, std::size_t) noexcept { qhtml::bench::Deallocate(block); }
void operator delete[](void* block, std::size_t) noexcept { qhtml::bench::Deallocate(block); }
