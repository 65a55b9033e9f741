#include "lumora/platform/gmm.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// A private page manager with ample virtual memory, released after each test.
class GMMTEST : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(gmm.Init()); }
    void TearDown() override { gmm.Done(); }
    BYTE* Page(int nGlobalPage) { return gmm.GetBase() + size_t(nGlobalPage) * 4096; }
    bool AllBytes(const BYTE* p, size_t nBytes, BYTE b)
    {
        for (size_t i = 0; i < nBytes; ++i)
            if (p[i] != b)
                return false;
        return true;
    }
    GMM gmm;
};

} // namespace

TEST_F(GMMTEST, FirstBlockLandsInRegionOnePageZero)
{
    BYTE* p = static_cast<BYTE*>(gmm.Alloc(5000));
    ASSERT_EQ(p, Page(1024));
    EXPECT_TRUE(gmm.HasRegionMap(1));
    EXPECT_EQ(gmm.GetCommittedPages(), 3u) << "two block pages and the map of region 1";
    EXPECT_EQ(gmm.GetMapEntry(1024), 1025);
    EXPECT_EQ(gmm.GetMapEntry(1025), -1);
    EXPECT_EQ(gmm.GetRegionFreeCount(1), 1022u);
    EXPECT_TRUE(AllBytes(p, 5000, 0xCC));
    EXPECT_TRUE(AllBytes(p + 5000, 8192 - 5000, 0xDD));

    gmm.Free(p);
    EXPECT_FALSE(gmm.HasRegionMap(1)) << "the only block went, so did the map";
    EXPECT_EQ(gmm.GetCommittedPages(), 0u);
}

TEST_F(GMMTEST, FirstFitSkipsAShortRun)
{
    void* pA = gmm.Alloc(4096);
    void* pB = gmm.Alloc(4096);
    void* pC = gmm.Alloc(8192);
    void* pD = gmm.Alloc(4096);
    ASSERT_EQ(pD, Page(1028));
    gmm.Free(pA);
    gmm.Free(pC);
    // free, used, free, free, used
    EXPECT_EQ(gmm.Alloc(8000), Page(1026));
    EXPECT_EQ(gmm.Alloc(100), Page(1024));
    (void)pB;
}

TEST_F(GMMTEST, FullRegionSpillsIntoTheNext)
{
    void* pWhole = gmm.Alloc(GMM_REGION_BYTES);
    ASSERT_EQ(pWhole, Page(1024));
    EXPECT_EQ(gmm.GetRegionFreeCount(1), 0u);
    EXPECT_EQ(gmm.Alloc(1), Page(2048));
    EXPECT_TRUE(gmm.HasRegionMap(2));
}

TEST_F(GMMTEST, OverFourMegabytesAnswersNull)
{
    EXPECT_EQ(gmm.Alloc(GMM_REGION_BYTES + 1), nullptr);
    EXPECT_EQ(gmm.GetCommittedPages(), 0u);
    void* p = gmm.Alloc(100);
    EXPECT_EQ(gmm.Realloc(p, GMM_REGION_BYTES + 1), nullptr);
    EXPECT_EQ(gmm.GetMapEntry(gmm.PageOf(p)), -1) << "the block is unchanged";
}

TEST_F(GMMTEST, GrowsInPlaceWhenTheFollowingPagesAreFree)
{
    BYTE* p = static_cast<BYTE*>(gmm.Alloc(4096));
    memset(p, 0x11, 4096);
    BYTE* pGrown = static_cast<BYTE*>(gmm.Realloc(p, 3 * 4096));
    ASSERT_EQ(pGrown, p);
    EXPECT_EQ(gmm.GetMapEntry(1024), 1025);
    EXPECT_EQ(gmm.GetMapEntry(1026), -1);
    EXPECT_TRUE(AllBytes(p, 4096, 0x11));
    EXPECT_TRUE(AllBytes(p + 4096, 8192, 0xDB)) << "fresh pages keep their commit fill";
    EXPECT_EQ(gmm.GetCommittedPages(), 4u);
}

TEST_F(GMMTEST, GrowthMovesWhenTheNextPageIsUsed)
{
    BYTE* p = static_cast<BYTE*>(gmm.Alloc(4096));
    void* pBlocker = gmm.Alloc(4096);
    memset(p, 0x22, 4096);
    BYTE* pMoved = static_cast<BYTE*>(gmm.Realloc(p, 6000));
    ASSERT_EQ(pMoved, Page(1026));
    EXPECT_TRUE(AllBytes(pMoved, 4096, 0x22)) << "whole old pages are copied";
    EXPECT_TRUE(AllBytes(pMoved + 6000, 8192 - 6000, 0xDA));
    EXPECT_EQ(gmm.GetMapEntry(1024), 0) << "old page given back";
    EXPECT_EQ(gmm.GetCommittedPages(), 4u);
    gmm.Free(pBlocker);
    gmm.Free(pMoved);
    EXPECT_EQ(gmm.GetCommittedPages(), 0u);
}

TEST_F(GMMTEST, GrowthRunsOnIntoTheNextRegion)
{
    void* pFiller = gmm.Alloc(1023 * 4096);
    BYTE* p = static_cast<BYTE*>(gmm.Alloc(4096));
    ASSERT_EQ(p, Page(2047));
    ASSERT_FALSE(gmm.HasRegionMap(2));
    ASSERT_EQ(gmm.Realloc(p, 3 * 4096), p);
    EXPECT_TRUE(gmm.HasRegionMap(2));
    EXPECT_EQ(gmm.GetMapEntry(2047), 2048);
    EXPECT_EQ(gmm.GetMapEntry(2049), -1);
    EXPECT_EQ(gmm.GetRegionFreeCount(2), 1022u);
    gmm.Free(p);
    gmm.Free(pFiller);
    EXPECT_EQ(gmm.GetCommittedPages(), 0u);
    EXPECT_FALSE(gmm.HasRegionMap(1));
    EXPECT_FALSE(gmm.HasRegionMap(2));
}

TEST_F(GMMTEST, ShrinkKeepsTheBlockAndFillsBehindTheNewSize)
{
    BYTE* p = static_cast<BYTE*>(gmm.Alloc(3 * 4096));
    DWORD nBefore = gmm.GetCommittedPages();
    ASSERT_EQ(gmm.Realloc(p, 5000), p);
    EXPECT_EQ(gmm.GetCommittedPages(), nBefore - 1);
    EXPECT_EQ(gmm.GetMapEntry(1025), -1);
    EXPECT_EQ(gmm.GetMapEntry(1026), 0);
    EXPECT_TRUE(AllBytes(p, 5000, 0xCC));
    EXPECT_TRUE(AllBytes(p + 5000, 8192 - 5000, 0xDA));
    EXPECT_EQ(gmm.Alloc(1), Page(1026)) << "the cut page is free again";
}

TEST_F(GMMTEST, SameSizeReallocOnlyFills)
{
    BYTE* p = static_cast<BYTE*>(gmm.Alloc(8000));
    ASSERT_EQ(gmm.Realloc(p, 4100), p);
    EXPECT_TRUE(AllBytes(p + 4100, 8192 - 4100, 0xDA));
    EXPECT_EQ(gmm.GetMapEntry(1025), -1);
}

TEST_F(GMMTEST, RefusedAllocationLeavesCountsAsTheyWere)
{
    void* p = gmm.Alloc(4096);
    DWORD nCommitted = gmm.GetCommittedPages();
    gmm.SetPageLimit(int(nCommitted) + 1);
    EXPECT_EQ(gmm.Alloc(8192), nullptr);
    EXPECT_EQ(gmm.GetCommittedPages(), nCommitted);
    EXPECT_EQ(gmm.GetRegionFreeCount(1), 1023u);
    EXPECT_EQ(gmm.Realloc(p, 3 * 4096), nullptr) << "growth refused by the limit";
    EXPECT_EQ(gmm.GetMapEntry(1024), -1);
    EXPECT_EQ(gmm.GetMapEntry(1025), 0);
}
