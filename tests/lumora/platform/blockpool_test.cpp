/*
 * Drains the block pool's first chunk, adds a second, then releases and retakes blocks, so each
 * expected count and address depends on the calls before it.
 */
#include "lumora/platform/zqmemory.h"

#include <gtest/gtest.h>

#include <vector>

// One test, because the pool is one per process and its history matters.
TEST(BLOCKPOOL, HandsOutAChunkThenNullThenGrowsAndReusesOlderChunksFirst)
{
    BlockPoolInit();
    DWORD nFree = BlockPoolGetFreeCount();
    EXPECT_EQ(nFree, 512u) << "a fresh pool holds one chunk";

    std::vector<BYTE*> aBlocks;
    // Draining until null leaves the first chunk with no free block, so the block taken after the
    // growth below must come from the new chunk.
    while (BYTE* p = static_cast<BYTE*>(BlockPoolAlloc(1)))
        aBlocks.push_back(p);
    ASSERT_EQ(aBlocks.size(), nFree);
    EXPECT_EQ(BlockPoolGetFreeCount(), 0u);
    EXPECT_EQ(BlockPoolAlloc(40), nullptr) << "the pool never grows inside an allocation";
    for (size_t i = 1; i < 512; ++i)
        ASSERT_EQ(aBlocks[i] - aBlocks[i - 1], ptrdiff_t(BLOCKPOOL_BLOCK_BYTES));

    BlockPoolGrow();
    EXPECT_EQ(BlockPoolGetFreeCount(), 512u);
    BlockPoolGrow();
    EXPECT_EQ(BlockPoolGetFreeCount(), 512u) << "512 free: nothing to add";
    BYTE* pNewChunk = static_cast<BYTE*>(BlockPoolAlloc(1));
    ASSERT_NE(pNewChunk, nullptr);

    // Taking pNewChunk left 511 free, so this release makes 512; counting the repeated one would
    // show 513.
    BlockPoolFree(aBlocks[7]);
    EXPECT_EQ(BlockPoolGetFreeCount(), 512u);
    BlockPoolFree(aBlocks[7]);
    EXPECT_EQ(BlockPoolGetFreeCount(), 512u) << "a second release changes nothing";
    int nForeign = 0;
    BlockPoolFree(&nForeign);
    BlockPoolFree(nullptr);
    EXPECT_EQ(BlockPoolGetFreeCount(), 512u);

    EXPECT_EQ(BlockPoolAlloc(1), aBlocks[7]) << "older chunk first";
    // Retaking aBlocks[7] filled the older chunk again, so this request gets the new chunk's
    // second block.
    EXPECT_EQ(BlockPoolAlloc(1), pNewChunk + BLOCKPOOL_BLOCK_BYTES);

    for (BYTE* p : aBlocks)
        BlockPoolFree(p);
}
