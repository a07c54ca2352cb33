// The large blocks the module has freed, kept for its next calls, whose pages
// Windows' heap would map afresh (docs/performance.md, "Large blocks").
#pragma once

#include <atomic>
#include <cstddef>

namespace qhtml {

class LargeBlocks {
public:
    // The smallest block kept: below it the heap reuses freed memory itself.
    static constexpr std::size_t kLeastBlock = std::size_t{1} << 20;
    static constexpr std::size_t kMostKept = std::size_t{64} << 20;
    static constexpr std::size_t kSlots = 4;

    constexpr LargeBlocks() = default;

    // A kept block of at least size bytes and at most twice that, taken out of
    // the kept ones; nullptr when none fits.
    void* take(std::size_t size) {
        if (size < kLeastBlock) return nullptr;
        const Lock lock(busy_);
        Kept* best = nullptr;
        for (Kept& kept : kept_)
            if (kept.block && kept.size >= size && kept.size / 2 <= size && (!best || kept.size < best->size))
                best = &kept;
        if (!best) return nullptr;
        void* const block = best->block;
        keptBytes_ -= best->size;
        *best = Kept{};
        return block;
    }

    // Whether block, of size bytes, is kept; if not the caller frees it.  The
    // oldest kept blocks that make room for it go to release, outside the lock.
    template <typename Release>
    bool keep(void* block, std::size_t size, Release release) {
        if (size < kLeastBlock || size > kMostKept) return false;
        Kept displaced[kSlots]{};
        {
            const Lock lock(busy_);
            if (closed_) return false;
            std::size_t count = 0;
            Kept* slot;
            while (!(slot = freeSlot()) || keptBytes_ + size > kMostKept) {
                Kept& oldest = oldestKept();
                displaced[count++] = oldest;
                keptBytes_ -= oldest.size;
                oldest = Kept{};
            }
            *slot = Kept{block, size, ++lastAge_};
            keptBytes_ += size;
        }
        for (const Kept& kept : displaced)
            if (kept.block) release(kept.block);
        return true;
    }

    // Hands every kept block to release and keeps none from then on.
    template <typename Release>
    void close(Release release) {
        const Lock lock(busy_);
        closed_ = true;
        for (Kept& kept : kept_) {
            if (kept.block) release(kept.block);
            kept = Kept{};
        }
        keptBytes_ = 0;
    }

    std::size_t keptBytes() const {
        const Lock lock(busy_);
        return keptBytes_;
    }

private:
    struct Kept {
        void* block = nullptr;
        std::size_t size = 0;
        std::size_t age = 0;  // larger for a block kept later
    };

    Kept* freeSlot() {
        for (Kept& kept : kept_)
            if (!kept.block) return &kept;
        return nullptr;
    }
    // Only while some block is kept.
    Kept& oldestKept() {
        Kept* oldest = nullptr;
        for (Kept& kept : kept_)
            if (kept.block && (!oldest || kept.age < oldest->age)) oldest = &kept;
        return *oldest;
    }

    // A spin lock: held for a few comparisons only, and, unlike a mutex, usable
    // from the allocation functions before and after every other object's
    // lifetime.
    class Lock {
    public:
        explicit Lock(std::atomic_flag& flag) : flag_(flag) {
            while (flag_.test_and_set(std::memory_order_acquire)) {
            }
        }
        ~Lock() { flag_.clear(std::memory_order_release); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        std::atomic_flag& flag_;
    };

    mutable std::atomic_flag busy_;
    Kept kept_[kSlots]{};
    std::size_t keptBytes_ = 0;
    std::size_t lastAge_ = 0;
    bool closed_ = false;
};

}  // namespace qhtml
