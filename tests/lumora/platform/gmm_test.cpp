#include "lumora/platform/gmm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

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
    void RandomBlocks(unsigned nSeed, int nMaxPages, int nFillerPages, int nSteps);
    GMM gmm;
};

// First fit over the maps as they read, page by page.
int ShadowFirstFit(const GMM& gmm, int nPages)
{
    for (int r = 1; r < GMM_REGION_COUNT; ++r) {
        if (!gmm.HasRegionMap(r))
            continue;
        for (int i = 0, nRun = 0; i < GMM_REGION_PAGES; ++i) {
            nRun = gmm.GetMapEntry(r * GMM_REGION_PAGES + i) == 0 ? nRun + 1 : 0;
            if (nRun == nPages)
                return r * GMM_REGION_PAGES + i - nPages + 1;
        }
    }
    for (int r = 1; r < GMM_REGION_COUNT; ++r)
        if (!gmm.HasRegionMap(r))
            return r * GMM_REGION_PAGES;
    return -1;
}

void GMMTEST::RandomBlocks(unsigned nSeed, int nMaxPages, int nFillerPages, int nSteps)
{
    std::mt19937 rng(nSeed);
    struct BLOCK {
        BYTE* p;
        int nPages;
    };
    std::vector<BLOCK> aLive;
    void* pFiller = gmm.Alloc(size_t(nFillerPages) * 4096);
    ASSERT_EQ(pFiller, Page(GMM_REGION_PAGES));
    for (int nStep = 0; nStep < nSteps; ++nStep) {
        if (aLive.size() > 30 || (!aLive.empty() && rng() % 2)) {
            size_t i = rng() % aLive.size();
            gmm.Free(aLive[i].p);
            aLive[i] = aLive.back();
            aLive.pop_back();
        } else if (!aLive.empty() && rng() % 5 == 0) {
            BLOCK& block = aLive[rng() % aLive.size()];
            const int nPages = block.nPages + 1 + int(rng() % 3);
            BYTE* p = static_cast<BYTE*>(gmm.Realloc(block.p, size_t(nPages) * 4096));
            ASSERT_NE(p, nullptr);
            block = {p, nPages};
        } else {
            const int nPages = 1 + int(rng() % unsigned(nMaxPages));
            const int nWant = ShadowFirstFit(gmm, nPages);
            BYTE* p = static_cast<BYTE*>(gmm.Alloc(size_t(nPages) * 4096, false));
            ASSERT_EQ(p, Page(nWant)) << "step " << nStep;
            aLive.push_back({p, nPages});
        }
        std::vector<int> aUsed(GMM_REGION_COUNT, 0);
        aUsed[1] = nFillerPages;
        for (const BLOCK& block : aLive) {
            int nPage = gmm.PageOf(block.p);
            for (int k = 0; k < block.nPages; ++k, ++nPage) {
                ++aUsed[nPage / GMM_REGION_PAGES];
                ASSERT_EQ(gmm.GetMapEntry(nPage), k + 1 == block.nPages ? -1 : nPage + 1)
                    << "step " << nStep;
            }
        }
        for (int r = 1; r < GMM_REGION_COUNT; ++r) {
            ASSERT_EQ(gmm.HasRegionMap(r), aUsed[r] > 0) << "region " << r << " step " << nStep;
            if (gmm.HasRegionMap(r)) {
                ASSERT_EQ(gmm.GetRegionFreeCount(r), DWORD(GMM_REGION_PAGES - aUsed[r]))
                    << "region " << r << " step " << nStep;
            }
        }
    }
    for (const BLOCK& block : aLive)
        gmm.Free(block.p);
    gmm.Free(pFiller);
    EXPECT_EQ(gmm.GetCommittedPages(), 0u);
}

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

// Random blocks taken and released (some grown, some across a region end): after every
// step the maps agree with the live blocks and the free counts, and each new block lands
// on the first free run that first fit finds in the maps. Short blocks after a filler that
// leaves little of region 1; and blocks of up to 200 pages, whose free runs span many
// 64-page words and several regions.
TEST_F(GMMTEST, MapsAndCountsFollowRandomBlocks)
{
    struct RANDOMCASE {
        unsigned nSeed;
        int nMaxPages;    // a new block has 1 to this many pages
        int nFillerPages; // a first block at the start of region 1
        int nSteps;
    };
    static const RANDOMCASE aCases[] = {
        {110, 9, 1000, 3000},
        {111, 200, 300, 1500},
    };
    for (const RANDOMCASE& c : aCases) {
        SCOPED_TRACE(c.nMaxPages);
        RandomBlocks(c.nSeed, c.nMaxPages, c.nFillerPages, c.nSteps);
        if (HasFatalFailure())
            return;
    }
}

// A block given straight back and asked for again: every figure and map read in between
// shows it released (the region's map too when it was the region's only block), and the
// same size comes back at the same place with its pages as they were.
TEST_F(GMMTEST, RoundTripLooksReleasedAndComesBackInPlace)
{
    struct CASE {
        const char* szName;
        bool bNeighbour; // another block keeps region 1's map
    };
    const CASE aCases[] = {{"only block", false}, {"beside another block", true}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        ASSERT_TRUE(gmm.Init());
        void* pNeighbour = c.bNeighbour ? gmm.Alloc(4096) : nullptr;
        const DWORD nCommittedBefore = gmm.GetCommittedPages();
        BYTE* p = static_cast<BYTE*>(gmm.Alloc(4 * 4096, false));
        memset(p, 0x5A, 4 * 4096);
        const int nFirst = gmm.PageOf(p);
        gmm.Free(p);
        EXPECT_EQ(gmm.GetMapEntry(nFirst), 0);
        EXPECT_EQ(gmm.HasRegionMap(1), c.bNeighbour);
        EXPECT_EQ(gmm.GetCommittedPages(), nCommittedBefore);
        EXPECT_EQ(gmm.GetCachedPages(), c.bNeighbour ? 4u : 5u) << "block pages and the map";
        EXPECT_EQ(gmm.Alloc(4 * 4096, false), p);
        EXPECT_TRUE(AllBytes(p, 4 * 4096, 0x5A)) << "the pages come back as they were";
        EXPECT_EQ(gmm.GetCommittedPages(), nCommittedBefore + 4 + (c.bNeighbour ? 0 : 1));

        // Without a look in between: the same answers.
        gmm.Free(p);
        EXPECT_EQ(gmm.Alloc(4 * 4096, false), p);
        gmm.Free(p);
        BYTE* pFilled = static_cast<BYTE*>(gmm.Alloc(5000));
        EXPECT_EQ(pFilled, p) << "a different size searches the released maps";
        EXPECT_TRUE(AllBytes(pFilled, 5000, 0xCC));
        gmm.Free(pFilled);
        if (pNeighbour)
            gmm.Free(pNeighbour);
        EXPECT_EQ(gmm.GetCommittedPages(), 0u);
        EXPECT_FALSE(gmm.HasRegionMap(1));
        gmm.Done();
    }
}

// A round trip the budgets no longer allow fails as a real release and request would, and
// a purge of the page layer's cache really gives the held pages back.
TEST_F(GMMTEST, HeldBlockObeysBudgetsAndThePurge)
{
    void* pKeep = gmm.Alloc(4096);
    void* p = gmm.Alloc(4 * 4096);
    gmm.Free(p);
    gmm.SetReservePages(10);
    gmm.SetPageLimit(int(gmm.GetCommittedPages()) + 13);
    EXPECT_EQ(gmm.Alloc(4 * 4096), nullptr) << "4 pages and the reserve of 10 exceed 13";
    EXPECT_EQ(gmm.GetCommittedPages(), 2u) << "one block and the map";
    EXPECT_EQ(gmm.GetMapEntry(gmm.PageOf(p)), 0);
    gmm.SetPageLimit(0);
    EXPECT_EQ(gmm.Alloc(4 * 4096), p);

    gmm.Free(p);
    gmm.ReleaseCache();
    EXPECT_EQ(gmm.GetCachedPages(), 0u);
    EXPECT_EQ(gmm.GetCommittedPages(), 2u);
    gmm.Free(pKeep);
}

// Whatever budget changes while a block is held is asked again when the block comes back,
// also after an earlier return passed under changed budgets; budgets with room for it let
// it come back.
TEST_F(GMMTEST, HeldBlockAsksAgainAfterEveryBudgetChange)
{
    const int KEEP = -1000; // leaves that budget alone
    struct CASE {
        const char* szName;
        int nLimitAbove;   // new limit, pages above those committed with the block held
        int nReserve;      // new reserve
        bool bPassedFirst; // one return under other budgets passed before the change
        bool bComesBack;
    } aCases[] = {
        {"limit alone, too low", -1, KEEP, false, false},
        {"reserve alone, too high", KEEP, 200, false, false},
        {"roomy limit, no reserve", 100, 0, false, true},
        {"limit too low after a return that passed", -1, KEEP, true, false},
        {"reserve too high after a return that passed", KEEP, 200, true, false},
        {"roomy budgets after a return that passed", 200, 10, true, true},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        gmm.Done();
        ASSERT_TRUE(gmm.Init());
        void* pKeep = gmm.Alloc(4096);
        gmm.SetReservePages(0);
        gmm.SetPageLimit(int(gmm.GetCommittedPages()) + 100);
        void* p = gmm.Alloc(4 * 4096, false);
        ASSERT_NE(p, nullptr);
        gmm.Free(p);
        if (c.bPassedFirst) {
            gmm.SetPageLimit(gmm.GetPageLimit() + 1);
            ASSERT_EQ(gmm.Alloc(4 * 4096, false), p);
            gmm.Free(p);
        }
        // The held pages still count as committed here.
        const int nHeld = int(gmm.GMM_OSL::GetCommittedPages());
        if (c.nReserve != KEEP)
            gmm.SetReservePages(c.nReserve);
        if (c.nLimitAbove != KEEP)
            gmm.SetPageLimit(nHeld + c.nLimitAbove);
        void* pBack = gmm.Alloc(4 * 4096, false);
        EXPECT_EQ(pBack, c.bComesBack ? p : nullptr);
        gmm.SetPageLimit(0);
        gmm.SetReservePages(0);
        if (pBack)
            gmm.Free(pBack);
        gmm.Free(pKeep);
    }
}

// Blocks of 1 to 8 pages where the newest block is often given straight back (the held
// round trip) and nothing looks at the maps in between: every block lands where first
// fit over the live blocks puts it, and the figures agree at the end.
TEST_F(GMMTEST, HeldRoundTripsKeepFirstFit)
{
    std::mt19937 rng(109);
    std::vector<int> aOwner(GMM_REGION_PAGES * 3, 0); // pages of regions 1 and 2: block size
    struct BLOCK {
        BYTE* p;
        int nFirst, nPages;
    };
    std::vector<BLOCK> aLive;
    auto ShadowFirstFit = [&](int nPages) {
        for (int r = 1; r <= 2; ++r) {
            bool bMapped = false;
            for (int i = 0; i < GMM_REGION_PAGES; ++i)
                bMapped |= aOwner[r * GMM_REGION_PAGES + i] != 0;
            if (!bMapped)
                continue;
            for (int i = 0, nRun = 0; i < GMM_REGION_PAGES; ++i) {
                nRun = aOwner[r * GMM_REGION_PAGES + i] == 0 ? nRun + 1 : 0;
                if (nRun == nPages)
                    return r * GMM_REGION_PAGES + i - nPages + 1;
            }
        }
        for (int r = 1; r <= 2; ++r) {
            bool bMapped = false;
            for (int i = 0; i < GMM_REGION_PAGES; ++i)
                bMapped |= aOwner[r * GMM_REGION_PAGES + i] != 0;
            if (!bMapped)
                return r * GMM_REGION_PAGES;
        }
        return -1;
    };
    auto Release = [&](size_t i) {
        gmm.Free(aLive[i].p);
        for (int k = 0; k < aLive[i].nPages; ++k)
            aOwner[aLive[i].nFirst + k] = 0;
        aLive.erase(aLive.begin() + long(i));
    };
    for (int nStep = 0; nStep < 4000; ++nStep) {
        const unsigned nDice = rng() % 10;
        if (!aLive.empty() && (nDice < 4 || aLive.size() > 40)) {
            Release(nDice < 3 ? aLive.size() - 1 : rng() % aLive.size());
        } else {
            const int nPages = nDice == 9 ? 1 + int(rng() % 8) : rng() % 2 ? 4 : 1;
            const int nWant = ShadowFirstFit(nPages);
            BYTE* p = static_cast<BYTE*>(gmm.Alloc(size_t(nPages) * 4096 - 100, false));
            ASSERT_EQ(p, Page(nWant)) << "step " << nStep;
            for (int k = 0; k < nPages; ++k)
                aOwner[nWant + k] = nPages;
            aLive.push_back({p, nWant, nPages});
        }
    }
    DWORD nPages = 0;
    for (const BLOCK& block : aLive)
        nPages += DWORD(block.nPages);
    EXPECT_EQ(gmm.GetCommittedPages(), nPages + (aLive.empty() ? 0u : 1u));
    for (int i = 0; i < GMM_REGION_PAGES * 3; ++i)
        ASSERT_EQ(gmm.GetMapEntry(i) != 0, aOwner[i] != 0) << "page " << i;
    while (!aLive.empty())
        Release(aLive.size() - 1);
    EXPECT_EQ(gmm.GetCommittedPages(), 0u);
}
