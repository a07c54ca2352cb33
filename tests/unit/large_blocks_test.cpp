// The large freed blocks the Windows module keeps for its next calls: which
// it keeps, which kept ones make room for a newer one, which request gets one
// back, and that closing hands all back.
#include "plugin/windows/large_blocks.h"

#include <gtest/gtest.h>

#include <vector>

namespace qhtml {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Addresses only: the cache never touches a block's bytes.
void* FakeBlock(std::uintptr_t n) { return reinterpret_cast<void*>(n * 4096); }

// The cache, with the blocks it gave back to be freed in the order it gave them.
struct Cache {
    LargeBlocks blocks;
    std::vector<void*> released;

    bool keep(std::uintptr_t n, std::size_t size) {
        return blocks.keep(FakeBlock(n), size, [this](void* block) { released.push_back(block); });
    }
};

TEST(LargeBlocks, KeepsOnlyLargeBlocks) {
    Cache cache;
    EXPECT_FALSE(cache.keep(1, kMiB - 1));
    EXPECT_FALSE(cache.keep(2, LargeBlocks::kMostKept + 1));
    EXPECT_TRUE(cache.keep(3, kMiB));
    EXPECT_TRUE(cache.keep(4, LargeBlocks::kMostKept - kMiB));
    EXPECT_EQ(cache.blocks.keptBytes(), LargeBlocks::kMostKept);
    EXPECT_TRUE(cache.released.empty());
}

// The oldest blocks make room for the newest, as many as it needs and no more.
TEST(LargeBlocks, TheNewestBlockDisplacesTheOldestBeyondTheTotal) {
    Cache cache;
    ASSERT_TRUE(cache.keep(1, 40 * kMiB));
    ASSERT_TRUE(cache.keep(2, 20 * kMiB));
    ASSERT_TRUE(cache.keep(3, 2 * kMiB));
    // 40 + 20 + 2 + 8 MiB would pass the total: the 40 MiB go.
    EXPECT_TRUE(cache.keep(4, 8 * kMiB));
    EXPECT_EQ(cache.released, (std::vector<void*>{FakeBlock(1)}));
    EXPECT_EQ(cache.blocks.keptBytes(), 30 * kMiB);
    // 30 + 60 MiB: the 20, 2 and 8 MiB go, oldest first.
    EXPECT_TRUE(cache.keep(5, 60 * kMiB));
    EXPECT_EQ(cache.released, (std::vector<void*>{FakeBlock(1), FakeBlock(2), FakeBlock(3), FakeBlock(4)}));
    EXPECT_EQ(cache.blocks.keptBytes(), 60 * kMiB);
    EXPECT_EQ(cache.blocks.take(60 * kMiB), FakeBlock(5));
}

TEST(LargeBlocks, TheNewestBlockDisplacesTheOldestBeyondTheSlots) {
    Cache cache;
    for (std::uintptr_t i = 0; i < LargeBlocks::kSlots; ++i) ASSERT_TRUE(cache.keep(i + 1, kMiB));
    // A block taken and kept again is the newest.
    ASSERT_EQ(cache.blocks.take(kMiB), FakeBlock(1));
    ASSERT_TRUE(cache.keep(1, kMiB));
    EXPECT_TRUE(cache.keep(99, kMiB));
    EXPECT_EQ(cache.released, (std::vector<void*>{FakeBlock(2)}));
    EXPECT_EQ(cache.blocks.keptBytes(), LargeBlocks::kSlots * kMiB);
}

// The smallest kept block that holds the request and is at most twice it.
TEST(LargeBlocks, HandsOutTheSmallestFittingBlockOnce) {
    Cache cache;
    LargeBlocks& blocks = cache.blocks;
    ASSERT_TRUE(cache.keep(1, 30 * kMiB));
    ASSERT_TRUE(cache.keep(2, 12 * kMiB));
    ASSERT_TRUE(cache.keep(3, 10 * kMiB));
    EXPECT_EQ(blocks.take(kMiB / 2), nullptr);
    EXPECT_EQ(blocks.take(4 * kMiB), nullptr);  // 10 MiB is more than twice 4
    EXPECT_EQ(blocks.take(31 * kMiB), nullptr);
    EXPECT_EQ(blocks.take(9 * kMiB), FakeBlock(3));
    EXPECT_EQ(blocks.take(9 * kMiB), FakeBlock(2));
    EXPECT_EQ(blocks.take(9 * kMiB), nullptr);
    EXPECT_EQ(blocks.take(20 * kMiB), FakeBlock(1));
    EXPECT_EQ(blocks.keptBytes(), 0u);
}

TEST(LargeBlocks, ClosingReleasesEveryBlockAndKeepsNoneAfter) {
    Cache cache;
    ASSERT_TRUE(cache.keep(1, 2 * kMiB));
    ASSERT_TRUE(cache.keep(2, 3 * kMiB));
    cache.blocks.close([&](void* block) { cache.released.push_back(block); });
    EXPECT_EQ(cache.released, (std::vector<void*>{FakeBlock(1), FakeBlock(2)}));
    EXPECT_EQ(cache.blocks.keptBytes(), 0u);
    EXPECT_FALSE(cache.keep(3, 2 * kMiB));
    EXPECT_EQ(cache.blocks.take(2 * kMiB), nullptr);
}

}  // namespace
}  // namespace qhtml
