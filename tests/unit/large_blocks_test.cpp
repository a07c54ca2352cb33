// The large freed blocks the Windows module keeps for its next calls: which
// it keeps, which request gets one back, and that closing hands all back.
#include "plugin/windows/large_blocks.h"

#include <gtest/gtest.h>

#include <vector>

namespace qhtml {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Addresses only: the cache never touches a block's bytes.
void* fakeBlock(std::uintptr_t n) { return reinterpret_cast<void*>(n * 4096); }

TEST(LargeBlocks, KeepsOnlyLargeBlocksWithinTheTotal) {
    LargeBlocks blocks;
    EXPECT_FALSE(blocks.keep(fakeBlock(1), kMiB - 1));
    EXPECT_FALSE(blocks.keep(fakeBlock(2), LargeBlocks::kMostKept + 1));
    EXPECT_TRUE(blocks.keep(fakeBlock(3), 40 * kMiB));
    EXPECT_TRUE(blocks.keep(fakeBlock(4), 20 * kMiB));
    // 40 + 20 + 8 MiB would pass the total.
    EXPECT_FALSE(blocks.keep(fakeBlock(5), 8 * kMiB));
    EXPECT_TRUE(blocks.keep(fakeBlock(6), 4 * kMiB));
    EXPECT_EQ(blocks.keptBytes(), 64 * kMiB);
}

TEST(LargeBlocks, KeepsAtMostItsSlots) {
    LargeBlocks blocks;
    for (std::uintptr_t i = 0; i < LargeBlocks::kSlots; ++i) EXPECT_TRUE(blocks.keep(fakeBlock(i + 1), kMiB));
    EXPECT_FALSE(blocks.keep(fakeBlock(99), kMiB));
}

// The smallest kept block that holds the request and is at most twice it.
TEST(LargeBlocks, HandsOutTheSmallestFittingBlockOnce) {
    LargeBlocks blocks;
    ASSERT_TRUE(blocks.keep(fakeBlock(1), 30 * kMiB));
    ASSERT_TRUE(blocks.keep(fakeBlock(2), 12 * kMiB));
    ASSERT_TRUE(blocks.keep(fakeBlock(3), 10 * kMiB));
    EXPECT_EQ(blocks.take(kMiB / 2), nullptr);
    EXPECT_EQ(blocks.take(4 * kMiB), nullptr);  // 10 MiB is more than twice 4
    EXPECT_EQ(blocks.take(31 * kMiB), nullptr);
    EXPECT_EQ(blocks.take(9 * kMiB), fakeBlock(3));
    EXPECT_EQ(blocks.take(9 * kMiB), fakeBlock(2));
    EXPECT_EQ(blocks.take(9 * kMiB), nullptr);
    EXPECT_EQ(blocks.take(20 * kMiB), fakeBlock(1));
    EXPECT_EQ(blocks.keptBytes(), 0u);
}

TEST(LargeBlocks, ClosingReleasesEveryBlockAndKeepsNoneAfter) {
    LargeBlocks blocks;
    ASSERT_TRUE(blocks.keep(fakeBlock(1), 2 * kMiB));
    ASSERT_TRUE(blocks.keep(fakeBlock(2), 3 * kMiB));
    std::vector<void*> released;
    blocks.close([&](void* block) { released.push_back(block); });
    EXPECT_EQ(released, (std::vector<void*>{fakeBlock(1), fakeBlock(2)}));
    EXPECT_EQ(blocks.keptBytes(), 0u);
    EXPECT_FALSE(blocks.keep(fakeBlock(3), 2 * kMiB));
    EXPECT_EQ(blocks.take(2 * kMiB), nullptr);
}

}  // namespace
}  // namespace qhtml
