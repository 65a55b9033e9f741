#include "lumora/platform/gsbh.h"

#include "lumora/platform/gmm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{

// A heap over its own page manager, so page counts and committed pages are this test's.
class GSBHTEST : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gmm.Init());
        heap.SetFills(true); // as in Debug builds, so that the fills can be checked
    }
    void TearDown() override { gmm.Done(); }
    bool AllBytes(const void* p, size_t n, BYTE b)
    {
        for (size_t i = 0; i < n; ++i)
            if (static_cast<const BYTE*>(p)[i] != b)
                return false;
        return true;
    }
    GMM gmm;
    GSBH heap{&gmm};
};

} // namespace

TEST(GSBHCLASSES, SizesMapToTheSmallestClassThatHoldsThem)
{
    struct CLASSCASE {
        size_t nSize;
        int nClass;
        const char* szWhy;
    };
    static const CLASSCASE aCases[] = {
        {0, 0, "0 counts as 1"},     {1, 0, "smallest"},
        {16, 0, "first class full"}, {17, 1, "next 16 bytes"},
        {112, 6, "last linear"},     {128, 7, "first doubling"},
        {129, 8, "160-byte class"},  {256, 11, "256"},
        {257, 12, "320-byte class"}, {12288, 33, "largest class"},
        {12289, -1, "page manager"},
    };
    for (const CLASSCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(GSBH::ClassOf(c.nSize), c.nClass);
    }
    static const DWORD aBytes[GSBH_CLASS_COUNT] = {
        16,   32,   48,   64,   80,   96,   112,  128,  160,   192,  224,  256,
        320,  384,  448,  512,  640,  768,  896,  1024, 1280,  1536, 1792, 2048,
        2560, 3072, 3584, 4096, 5120, 6144, 7168, 8192, 10240, 12288};
    for (int c = 0; c < GSBH_CLASS_COUNT; ++c) {
        EXPECT_EQ(GSBH::ClassBytes(c), aBytes[c]) << c;
        EXPECT_GE(GSBH::ClassCapacity(c), 2) << c;
    }
    // The closed formula against the plain definition, for every small size.
    int nClass = 0;
    for (size_t n = 1; n <= GSBH_MAX_SMALL_BYTES; ++n) {
        while (GSBH::ClassBytes(nClass) < n)
            ++nClass;
        ASSERT_EQ(GSBH::ClassOf(n), nClass) << n;
    }
}

TEST_F(GSBHTEST, BlocksAreAlignedFilledAndOwnedByTheirPage)
{
    for (size_t n : {1, 16, 17, 100, 129, 1000, 5000, 12288, 12289, 100000}) {
        SCOPED_TRACE(n);
        void* p = heap.Alloc(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(uintptr_t(p) % 16, 0u);
        if (n <= GSBH_MAX_SMALL_BYTES) {
            EXPECT_NE(heap.PageOf(p), nullptr);
            EXPECT_TRUE(AllBytes(p, GSBH::ClassBytes(GSBH::ClassOf(n)), 0xCF));
        } else {
            EXPECT_EQ(heap.PageOf(p), nullptr) << "a page-manager block has a 0 prefix";
        }
        heap.Free(p);
    }
    EXPECT_EQ(gmm.GetCommittedPages(), 0u);
}

TEST_F(GSBHTEST, ReleaseFillsTheBlock)
{
    BYTE* pKeep = static_cast<BYTE*>(heap.Alloc(40));
    BYTE* p = static_cast<BYTE*>(heap.Alloc(40));
    memset(p, 0x55, 48);
    heap.Free(p);
    EXPECT_TRUE(AllBytes(p, 48, 0xDE)) << "the page lives on through pKeep";
    heap.Free(pKeep);
}

TEST_F(GSBHTEST, WithoutFillsBlocksAreLeftAsTheyWere)
{
    heap.SetFills(false);
    BYTE* pKeep = static_cast<BYTE*>(heap.Alloc(40));
    BYTE* p = static_cast<BYTE*>(heap.Alloc(40));
    memset(p, 0x55, 48);
    heap.Free(p);
    EXPECT_TRUE(AllBytes(p, 48, 0x55)) << "release writes nothing into the block";
    EXPECT_EQ(heap.Alloc(40), p);
    EXPECT_TRUE(AllBytes(p, 48, 0x55)) << "nor does taking it again";
    heap.Free(p);
    heap.Free(pKeep);
}

// Fills turned on or off while the heap holds pages take effect at once, on the short
// path's blocks too.
TEST_F(GSBHTEST, FillsTurnedOnOrOffLaterTakeEffectAtOnce)
{
    heap.SetFills(false);
    BYTE* pKeep = static_cast<BYTE*>(heap.Alloc(40));
    BYTE* p = static_cast<BYTE*>(heap.Alloc(40));
    for (int i = 0; i < 100; ++i) // long enough for the lock to lean toward this thread
        heap.Free(heap.Alloc(40));
    heap.SetFills(true);
    heap.Free(p);
    EXPECT_TRUE(AllBytes(p, 48, 0xDE));
    EXPECT_EQ(heap.Alloc(40), p);
    EXPECT_TRUE(AllBytes(p, 48, 0xCF));
    heap.SetFills(false);
    memset(p, 0x55, 48);
    heap.Free(p);
    EXPECT_TRUE(AllBytes(p, 48, 0x55));
    heap.Free(pKeep);
}

TEST_F(GSBHTEST, ReallocKeepsTheBlockWhileItsClassHoldsTheSize)
{
    BYTE* p = static_cast<BYTE*>(heap.Alloc(100));
    for (int i = 0; i < 112; ++i)
        p[i] = BYTE(i);
    EXPECT_EQ(heap.Realloc(p, 112), p);
    EXPECT_EQ(heap.Realloc(p, 10), p) << "blocks never shrink into a smaller class";
    BYTE* pMoved = static_cast<BYTE*>(heap.Realloc(p, 113));
    ASSERT_NE(pMoved, p);
    EXPECT_EQ(GSBH::ClassOf(113), 7);
    for (int i = 0; i < 112; ++i)
        ASSERT_EQ(pMoved[i], BYTE(i));
    EXPECT_EQ(heap.GetPageCount(6), 0) << "the old block was released";
    heap.Free(pMoved);
}

TEST_F(GSBHTEST, LargeBlocksReallocInThePageManager)
{
    BYTE* p = static_cast<BYTE*>(heap.Realloc(nullptr, 20000));
    memset(p, 0x33, 20000);
    p = static_cast<BYTE*>(heap.Realloc(p, 60000));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytes(p, 20000, 0x33));
    p = static_cast<BYTE*>(heap.Realloc(p, 100));
    EXPECT_EQ(heap.PageOf(p), nullptr) << "a large block stays large";
    EXPECT_TRUE(AllBytes(p, 100, 0x33));

    gmm.SetPageLimit(int(gmm.GetCommittedPages()));
    EXPECT_EQ(heap.Realloc(p, 200000), nullptr);
    EXPECT_TRUE(AllBytes(p, 100, 0x33)) << "a failed reallocation leaves the block";
    gmm.SetPageLimit(0);
    heap.Free(p);
    EXPECT_EQ(gmm.GetCommittedPages(), 0u);
}

TEST_F(GSBHTEST, AnEmptiedPageGoesBackAtOnce)
{
    void* p = heap.Alloc(90);
    EXPECT_EQ(heap.GetPageCount(5), 1);
    EXPECT_GT(gmm.GetCommittedPages(), 0u);
    heap.Free(p);
    EXPECT_EQ(heap.GetPageCount(5), 0);
    EXPECT_EQ(gmm.GetCommittedPages(), 0u);
    p = heap.Alloc(90);
    EXPECT_EQ(heap.GetPageCount(5), 1) << "the next allocation makes a new page";
    heap.Free(p);
}

// An emptied page's memory comes straight back for the next page of any class, with the
// slots of its old class in other places. Every block must still name its own page, those
// taken for the first time and those taken again after a release alike.
TEST_F(GSBHTEST, BlocksNameTheirPageWhenThePageMemoryServedAnotherClass)
{
    struct CLASSPAIR {
        int nBefore, nAfter; // classes whose pages take the same number of 4 KB pages
    };
    static const CLASSPAIR aPairs[] = {{0, 11}, {11, 0}, {3, 7}, {7, 30}, {31, 33}, {33, 31}};
    std::mt19937 rng(15);
    for (const CLASSPAIR& c : aPairs) {
        SCOPED_TRACE(c.nBefore);
        SCOPED_TRACE(c.nAfter);
        std::vector<void*> aBlocks;
        for (int i = 0; i < GSBH::ClassCapacity(c.nBefore); ++i)
            aBlocks.push_back(heap.Alloc(GSBH::ClassBytes(c.nBefore)));
        const GSBHPAGE* pOld = heap.PageOf(aBlocks[0]);
        for (void* p : aBlocks)
            heap.Free(p);
        ASSERT_EQ(heap.GetPageCount(c.nBefore), 0);

        aBlocks.clear();
        const int nCapacity = GSBH::ClassCapacity(c.nAfter);
        for (int i = 0; i < nCapacity; ++i)
            aBlocks.push_back(heap.Alloc(GSBH::ClassBytes(c.nAfter)));
        const GSBHPAGE* pPage = heap.PageOf(aBlocks[0]);
        EXPECT_EQ(static_cast<const void*>(pPage), static_cast<const void*>(pOld))
            << "the same memory, so the old slots lie under the new ones";
        for (void* p : aBlocks)
            ASSERT_EQ(heap.PageOf(p), pPage);
        // Half of them released and taken again, in a shuffled order.
        std::vector<int> aOrder(static_cast<size_t>(nCapacity));
        for (int i = 0; i < nCapacity; ++i)
            aOrder[size_t(i)] = i;
        std::shuffle(aOrder.begin(), aOrder.end(), rng);
        for (int i = 0; i < nCapacity / 2 + 1; ++i)
            heap.Free(aBlocks[size_t(aOrder[size_t(i)])]);
        for (int i = 0; i < nCapacity / 2 + 1; ++i) {
            void*& p = aBlocks[size_t(aOrder[size_t(i)])];
            p = heap.Alloc(GSBH::ClassBytes(c.nAfter));
            ASSERT_EQ(heap.PageOf(p), pPage);
        }
        for (void* p : aBlocks)
            heap.Free(p);
        heap.Check();
    }
    EXPECT_EQ(gmm.GetCommittedPages(), 0u);
}

// A block the page manager hands out whole, in memory a heap page held before: its
// release must see the page manager's block, not the heap page that is gone.
TEST_F(GSBHTEST, ALargeBlockWhereAHeapPageWasGoesBackWhole)
{
    for (size_t nSmall : {size_t(16), size_t(8000)}) {
        SCOPED_TRACE(nSmall);
        void* p = heap.Alloc(nSmall);
        const BYTE* pPage = reinterpret_cast<const BYTE*>(heap.PageOf(p));
        heap.Free(p);
        BYTE* pLarge = static_cast<BYTE*>(heap.Alloc(20000));
        ASSERT_NE(pLarge, nullptr);
        EXPECT_EQ(heap.PageOf(pLarge), nullptr);
        EXPECT_LT(pLarge, pPage + 16384) << "the same memory";
        heap.Free(pLarge);
        EXPECT_EQ(gmm.GetCommittedPages(), 0u);
        heap.Check();
    }
}

// The same for a large block that a reallocation moves into such memory: a 7-page heap
// page, then a large block with a heap page right after it, so that growing it moves it.
TEST_F(GSBHTEST, ALargeBlockMovedWhereAHeapPageWasGoesBackWhole)
{
    void* pSmall = heap.Alloc(8000);
    const BYTE* pPage = reinterpret_cast<const BYTE*>(heap.PageOf(pSmall));
    BYTE* pLarge = static_cast<BYTE*>(heap.Alloc(12289));
    void* pBlocker = heap.Alloc(16);
    ASSERT_NE(pLarge, nullptr);
    ASSERT_NE(pBlocker, nullptr);
    heap.Free(pSmall);
    memset(pLarge, 0x5A, 12289);
    BYTE* pMoved = static_cast<BYTE*>(heap.Realloc(pLarge, 20000));
    ASSERT_NE(pMoved, nullptr);
    EXPECT_NE(pMoved, pLarge) << "the heap page after it keeps it from growing in place";
    EXPECT_LT(pMoved, pPage + 4096) << "the memory of the released heap page";
    EXPECT_EQ(heap.PageOf(pMoved), nullptr);
    EXPECT_EQ(pMoved[0], 0x5A);
    EXPECT_EQ(pMoved[12288], 0x5A);
    heap.Free(pMoved);
    heap.Free(pBlocker);
    EXPECT_EQ(gmm.GetCommittedPages(), 0u);
    heap.Check();
}

TEST_F(GSBHTEST, ThePageWithFewestFreeBlocksServesFirst)
{
    struct ORDERCASE {
        int nFreeInFirst, nFreeInSecond;
        const char* szWhy;
    };
    static const ORDERCASE aCases[] = {
        {3, 10, "first page emptied least"},
        {10, 3, "second page emptied least"},
    };
    const int nCapacity = GSBH::ClassCapacity(0);
    for (const ORDERCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        std::vector<void*> aFirst, aSecond;
        for (int i = 0; i < nCapacity; ++i)
            aFirst.push_back(heap.Alloc(8));
        for (int i = 0; i < nCapacity; ++i)
            aSecond.push_back(heap.Alloc(8));
        ASSERT_EQ(heap.GetPageCount(0), 2);
        const GSBHPAGE* pFirst = heap.PageOf(aFirst[0]);
        const GSBHPAGE* pSecond = heap.PageOf(aSecond[0]);
        ASSERT_NE(pFirst, pSecond);
        for (int i = 0; i < c.nFreeInFirst; ++i)
            heap.Free(aFirst[10 + i]);
        for (int i = 0; i < c.nFreeInSecond; ++i)
            heap.Free(aSecond[20 + i]);
        EXPECT_EQ(GSBH::GetPageFreeCount(pFirst), c.nFreeInFirst);
        heap.Check();
        void* p = heap.Alloc(8);
        EXPECT_EQ(heap.PageOf(p), c.nFreeInFirst < c.nFreeInSecond ? pFirst : pSecond);
        heap.Free(p);
        for (int i = 0; i < nCapacity; ++i) {
            if (i < 10 || i >= 10 + c.nFreeInFirst)
                heap.Free(aFirst[i]);
            if (i < 20 || i >= 20 + c.nFreeInSecond)
                heap.Free(aSecond[i]);
        }
        EXPECT_EQ(heap.GetPageCount(0), 0);
    }
}

// A request takes the lowest free slot of its page, also where it lies in a bitmap word
// that had filled and opened again, and past words that are full.
TEST_F(GSBHTEST, ARequestTakesTheLowestFreeSlotAcrossTheBitmapWords)
{
    heap.SetFills(false);
    for (int nClass : {0, 3, 8, 20, GSBH_CLASS_COUNT - 1}) {
        const int nCapacity = GSBH::ClassCapacity(nClass);
        SCOPED_TRACE(testing::Message() << "class " << nClass << ", " << nCapacity << " slots");
        std::vector<void*> aSlots;
        for (int i = 0; i < nCapacity; ++i)
            aSlots.push_back(heap.Alloc(GSBH::ClassBytes(nClass)));
        ASSERT_EQ(heap.GetPageCount(nClass), 1);
        // Released out of order: the last slot, then slots on both sides of word boundaries.
        std::vector<int> aReleased = {nCapacity - 1};
        for (int nSlot : {200, 63, 64, 5, 130, 127, 0, 1})
            if (nSlot < nCapacity - 1)
                aReleased.push_back(nSlot);
        for (int nSlot : aReleased)
            heap.Free(aSlots[nSlot]);
        heap.Check();
        std::sort(aReleased.begin(), aReleased.end());
        for (int nSlot : aReleased)
            EXPECT_EQ(heap.Alloc(GSBH::ClassBytes(nClass)), aSlots[nSlot]) << "slot " << nSlot;
        // Full again: one more request opens a second page.
        void* pNext = heap.Alloc(GSBH::ClassBytes(nClass));
        EXPECT_EQ(heap.GetPageCount(nClass), 2);
        heap.Free(pNext);
        for (void* p : aSlots)
            heap.Free(p);
        EXPECT_EQ(heap.GetPageCount(nClass), 0);
    }
}

// Pages of every class side by side in the range, several of each, their sizes (four to
// eight 4 KB pages) mixed: each page keeps its own counts and bitmap however close its
// neighbours start, through releases in random order and requests that fill the gaps again.
TEST_F(GSBHTEST, PagesOfEveryClassSideBySideKeepTheirOwnCounts)
{
    struct LIVE {
        BYTE* p;
        int nClass;
        DWORD nTag;
    };
    for (bool bFills : {true, false}) {
        SCOPED_TRACE(bFills);
        heap.SetFills(bFills);
        std::mt19937 rng(bFills ? 3 : 4);
        std::vector<LIVE> aLive;
        DWORD nNextTag = 1;
        auto Take = [&](int c) {
            BYTE* p = static_cast<BYTE*>(heap.Alloc(GSBH::ClassBytes(c)));
            ASSERT_NE(p, nullptr);
            const DWORD nTag = nNextTag++;
            for (DWORD i = 0; i < GSBH::ClassBytes(c); i += 4)
                memcpy(p + i, &nTag, 4);
            aLive.push_back({p, c, nTag});
        };
        // Every class in turn, one block at a time, until each holds three full pages.
        const int PAGES = 3;
        for (int k = 0; k < PAGES * GSBH::ClassCapacity(0); ++k)
            for (int c = 0; c < GSBH_CLASS_COUNT; ++c)
                if (k < PAGES * GSBH::ClassCapacity(c))
                    Take(c);
        for (int c = 0; c < GSBH_CLASS_COUNT; ++c)
            ASSERT_EQ(heap.GetPageCount(c), PAGES) << c;
        auto CheckAll = [&] {
            std::map<const GSBHPAGE*, int> mLivePerPage;
            int nBad = 0;
            for (const LIVE& b : aLive) {
                ++mLivePerPage[heap.PageOf(b.p)];
                for (DWORD i = 0; i < GSBH::ClassBytes(b.nClass); i += 4)
                    nBad += memcmp(b.p + i, &b.nTag, 4) != 0;
            }
            EXPECT_EQ(nBad, 0) << "blocks overlap";
            std::vector<int> aPages(GSBH_CLASS_COUNT, 0);
            for (const LIVE& b : aLive) {
                const GSBHPAGE* pPage = heap.PageOf(b.p);
                auto it = mLivePerPage.find(pPage);
                if (it == mLivePerPage.end())
                    continue;
                EXPECT_EQ(GSBH::GetPageFreeCount(pPage), GSBH::ClassCapacity(b.nClass) - it->second)
                    << b.nClass;
                ++aPages[size_t(b.nClass)];
                mLivePerPage.erase(it);
            }
            for (int c = 0; c < GSBH_CLASS_COUNT; ++c)
                EXPECT_EQ(heap.GetPageCount(c), aPages[size_t(c)]) << c;
            heap.Check();
        };
        CheckAll();
        for (int nRound = 0; nRound < 3; ++nRound) {
            std::shuffle(aLive.begin(), aLive.end(), rng);
            std::vector<int> aFreed;
            for (size_t n = aLive.size() * 2 / 3; n > 0; --n) {
                aFreed.push_back(aLive.back().nClass);
                heap.Free(aLive.back().p);
                aLive.pop_back();
            }
            CheckAll();
            std::shuffle(aFreed.begin(), aFreed.end(), rng);
            for (size_t i = 0; i < aFreed.size() / 2; ++i)
                Take(aFreed[i]);
            CheckAll();
        }
        for (const LIVE& b : aLive)
            heap.Free(b.p);
        heap.Check();
        for (int c = 0; c < GSBH_CLASS_COUNT; ++c)
            EXPECT_EQ(heap.GetPageCount(c), 0) << c;
        EXPECT_EQ(gmm.GetCommittedPages(), 0u);
    }
}

// Without fills, a heap whose lock leans toward the caller serves requests and releases on
// its short path; with fills, every one goes the long way. Both must hand out the same
// blocks, in the same places, and keep the same lists: one random series on two heaps,
// with few live blocks (every page makes the round trip to the page manager) and with
// many of a few classes (several pages per class fill up, drain and reorder), small,
// large and page-manager blocks.
TEST(GSBHPATHS, TheShortPathHandsOutWhatTheLongPathDoes)
{
    struct HEAP {
        GMM gmm;
        GSBH heap{&gmm};
        std::vector<std::pair<BYTE*, size_t>> aLive;
    };
    std::vector<std::unique_ptr<HEAP>> aHeaps;
    for (bool bFills : {true, false}) {
        aHeaps.push_back(std::make_unique<HEAP>());
        ASSERT_TRUE(aHeaps.back()->gmm.Init());
        aHeaps.back()->heap.SetFills(bFills);
    }
    HEAP& fast = *aHeaps[1];
    std::mt19937 rng(2006);
    bool bLeaned = false;
    int nBadBytes = 0;
    struct PHASE {
        size_t nMaxLive, nSizes; // most small requests are of 0 to nSizes - 1 bytes
    };
    for (PHASE phase : {PHASE{2, 300}, PHASE{600, 300}, PHASE{2000, 48}, PHASE{3, 300}}) {
        SCOPED_TRACE(phase.nMaxLive);
        const size_t nMaxLive = phase.nMaxLive;
        for (int nStep = 0; nStep < 40000; ++nStep) {
            // Up to nMaxLive live blocks, then random victims at that level.
            const bool bFree =
                fast.aLive.size() >= nMaxLive || (!fast.aLive.empty() && rng() % 4 == 0);
            const size_t nVictim = fast.aLive.empty() ? 0 : rng() % fast.aLive.size();
            const unsigned nKind = rng() % 64;
            const size_t nSize = nKind == 0   ? 12289 + rng() % 20000
                                 : nKind == 1 ? 1 + rng() % GSBH_MAX_SMALL_BYTES
                                              : rng() % phase.nSizes;
            std::vector<uintptr_t> aOffsets;
            for (std::unique_ptr<HEAP>& h : aHeaps) {
                if (bFree) {
                    auto [p, n] = h->aLive[nVictim];
                    aOffsets.push_back(uintptr_t(p - h->gmm.GetBase()));
                    for (size_t k = 0; k < std::min<size_t>(n, 64); ++k)
                        nBadBytes += p[k] != BYTE(n);
                    h->heap.Free(p);
                    h->aLive[nVictim] = h->aLive.back();
                    h->aLive.pop_back();
                } else {
                    BYTE* p = static_cast<BYTE*>(h->heap.Alloc(nSize));
                    ASSERT_NE(p, nullptr);
                    aOffsets.push_back(uintptr_t(p - h->gmm.GetBase()));
                    memset(p, BYTE(nSize), std::min<size_t>(nSize, 64));
                    h->aLive.push_back({p, nSize});
                }
            }
            ASSERT_EQ(aOffsets[0], aOffsets[1]) << "step " << nStep;
            bLeaned = bLeaned || fast.heap.GetLock().LeansToCaller();
            if (nStep % 1000 == 0)
                for (std::unique_ptr<HEAP>& h : aHeaps)
                    h->heap.Check();
        }
    }
    EXPECT_EQ(nBadBytes, 0);
    EXPECT_TRUE(bLeaned) << "the lock never leaned, so the short path went untested";
    for (std::unique_ptr<HEAP>& h : aHeaps) {
        for (int c = 0; c < GSBH_CLASS_COUNT; ++c)
            EXPECT_EQ(h->heap.GetPageCount(c), fast.heap.GetPageCount(c)) << c;
        for (auto [p, n] : h->aLive)
            h->heap.Free(p);
        h->heap.Check();
        for (int c = 0; c < GSBH_CLASS_COUNT; ++c)
            EXPECT_EQ(h->heap.GetPageCount(c), 0) << c;
        EXPECT_EQ(h->gmm.GetCommittedPages(), 0u);
        h->gmm.Done();
    }
}

TEST_F(GSBHTEST, ReleasingABlockTwiceIsFatal)
{
    void* pKeep = heap.Alloc(30);
    void* p = heap.Alloc(30);
    heap.Free(p);
    EXPECT_EXIT(heap.Free(p), testing::ExitedWithCode(1), "GSBH err:2");
    heap.Free(pKeep);
}

// A pointer into the middle of a large block has no page entry, so its release trusts the
// four bytes before it; a value beyond the heap's range must end the process, not index
// past the heap's tables.
TEST_F(GSBHTEST, AReleaseWhosePrefixLiesBeyondTheRangeIsFatal)
{
    BYTE* pLarge = static_cast<BYTE*>(heap.Alloc(64 * 1024));
    ASSERT_NE(pLarge, nullptr);
    BYTE* pInside = pLarge + 3 * 4096 + 64;
    for (DWORD nPrefix : {0xFFFFFFF0u, DWORD(GSBH_RANGE_PAGES * 4096 + 1)}) {
        SCOPED_TRACE(nPrefix);
        memcpy(pInside - sizeof(DWORD), &nPrefix, sizeof(DWORD));
        EXPECT_EXIT(heap.Free(pInside), testing::ExitedWithCode(1), "GSBH err:2");
        EXPECT_EXIT(heap.Realloc(pInside, 20000), testing::ExitedWithCode(1), "GSBH err:2");
    }
    heap.Free(pLarge);
}

TEST_F(GSBHTEST, ManyThreadsShareOneHeap)
{
    const int nThreads = 4, nSteps = 20000;
    std::vector<std::thread> aThreads;
    std::vector<int> aFailures(nThreads, 0);
    for (int t = 0; t < nThreads; ++t) {
        aThreads.emplace_back([this, t, &aFailures] {
            std::mt19937 rng(t);
            std::vector<std::pair<BYTE*, size_t>> aLive;
            for (int nStep = 0; nStep < nSteps; ++nStep) {
                if (aLive.size() > 200 || (!aLive.empty() && rng() % 2)) {
                    size_t i = rng() % aLive.size();
                    auto [p, n] = aLive[i];
                    for (size_t k = 0; k < n; ++k)
                        if (p[k] != BYTE(t + n))
                            ++aFailures[t];
                    heap.Free(p);
                    aLive[i] = aLive.back();
                    aLive.pop_back();
                } else {
                    size_t n = rng() % 8 ? 1 + rng() % 512 : 1 + rng() % 30000;
                    BYTE* p = static_cast<BYTE*>(
                        rng() % 4 ? heap.Alloc(n) : heap.Realloc(heap.Alloc(n / 2 + 1), n));
                    if (!p) {
                        ++aFailures[t];
                        continue;
                    }
                    memset(p, BYTE(t + n), n);
                    aLive.push_back({p, n});
                }
            }
            for (auto [p, n] : aLive)
                heap.Free(p);
        });
    }
    for (std::thread& thread : aThreads)
        thread.join();
    for (int t = 0; t < nThreads; ++t)
        EXPECT_EQ(aFailures[t], 0) << t;
    heap.Check();
    for (int c = 0; c < GSBH_CLASS_COUNT; ++c)
        EXPECT_EQ(heap.GetPageCount(c), 0) << c;
    EXPECT_EQ(gmm.GetCommittedPages(), 0u);
}

// The lock against itself: threads take it in turns and together, in rounds where one
// thread first takes it alone long enough for the lock to lean toward it, and the others
// then break in. Inside, a plain counter and an occupancy mark would show any overlap.
TEST(GSBHLOCK, LeaningLockStillKeepsThreadsApart)
{
    GSBHLOCK lock;
    long nCount = 0;
    int nInside = 0, nOverlaps = 0;
    auto Take = [&](int nTimes) {
        for (int i = 0; i < nTimes; ++i) {
            lock.lock();
            if (nInside++ != 0)
                ++nOverlaps;
            const long nSeen = nCount;
            for (volatile int k = 0; k < 50; ++k) {
            } // a window wide enough for an overlap to show
            nCount = nSeen + 1;
            --nInside;
            lock.unlock();
        }
    };
    const int nThreads = 4, nRounds = 6, nSolo = 5000, nTogether = 20000;
    bool bLeaned = false;
    // Phase 2r: thread r % 4 alone; phase 2r + 1: everyone.
    std::atomic<int> nPhase{-1}, nDone{0};
    auto WaitFor = [&](int nWanted) {
        while (nPhase.load() < nWanted)
            std::this_thread::yield();
    };
    std::vector<std::thread> aThreads;
    for (int t = 0; t < nThreads; ++t)
        aThreads.emplace_back([&, t] {
            for (int r = 0; r < nRounds; ++r) {
                WaitFor(2 * r);
                if (t == r % nThreads) {
                    Take(nSolo);
                    if (lock.LeansToCaller())
                        bLeaned = true; // read after the joins
                    nPhase.store(2 * r + 1);
                }
                WaitFor(2 * r + 1);
                Take(nTogether);
                if (nDone.fetch_add(1) + 1 == nThreads * (r + 1))
                    nPhase.store(2 * r + 2);
            }
        });
    nPhase.store(0);
    for (std::thread& thread : aThreads)
        thread.join();
    EXPECT_EQ(nOverlaps, 0);
    EXPECT_EQ(nCount, long(nRounds) * (nSolo + long(nThreads) * nTogether));
    EXPECT_TRUE(bLeaned)
        << "the solo takes never made the lock lean, so its owner's way went untested";
}

// A thread that keeps taking the lock without pause holds its lean only for a slice: one
// that waits gets in, again and again, while the other never stops. A waiter that starved
// would hang here.
TEST(GSBHLOCK, AWaiterGetsInWhileTheOwnerKeepsTakingTheLock)
{
    GSBHLOCK lock;
    std::atomic<bool> bDone{false};
    long nOwnerTakes = 0, nWaiterTakes = 0;
    std::thread owner([&] {
        while (!bDone.load(std::memory_order_relaxed)) {
            lock.lock();
            ++nOwnerTakes;
            lock.unlock();
        }
    });
    while (true) { // until the owner has taken it long enough to lean, if the system can
        lock.lock();
        const long n = nOwnerTakes;
        lock.unlock();
        if (n > 100000)
            break;
        std::this_thread::yield();
    }
    for (int i = 0; i < 200; ++i) {
        lock.lock();
        ++nWaiterTakes;
        lock.unlock();
    }
    bDone = true;
    owner.join();
    EXPECT_EQ(nWaiterTakes, 200);
    EXPECT_GT(nOwnerTakes, 100000);
}

// A thread that owned the lean ends; a new thread (which may take over its slot) and the
// main thread share the lock afterwards without overlap.
TEST(GSBHLOCK, LeanOfAThreadThatEndedIsHarmless)
{
    GSBHLOCK lock;
    int nInside = 0, nOverlaps = 0;
    auto Take = [&](int nTimes) {
        for (int i = 0; i < nTimes; ++i) {
            lock.lock();
            if (nInside++ != 0)
                ++nOverlaps;
            --nInside;
            lock.unlock();
        }
    };
    for (int nGeneration = 0; nGeneration < 20; ++nGeneration) {
        std::thread([&] { Take(3000); }).join();
        std::thread other([&] { Take(3000); });
        Take(3000);
        other.join();
    }
    EXPECT_EQ(nOverlaps, 0);
}

// The engine's heap from many threads that start and end, each first alone long enough
// for the lock to lean toward it: blocks never overlap and every page goes back.
TEST_F(GSBHTEST, ThreadsComingAndGoingShareOneHeap)
{
    std::atomic<int> nFailures{0};
    auto Work = [&](int nSeed, int nSteps) {
        std::mt19937 rng(nSeed);
        std::vector<std::pair<BYTE*, size_t>> aLive;
        for (int nStep = 0; nStep < nSteps; ++nStep) {
            if (aLive.size() > 100 || (!aLive.empty() && rng() % 2)) {
                size_t i = rng() % aLive.size();
                auto [p, n] = aLive[i];
                for (size_t k = 0; k < n; ++k)
                    if (p[k] != BYTE(nSeed + n))
                        nFailures.fetch_add(1);
                heap.Free(p);
                aLive[i] = aLive.back();
                aLive.pop_back();
            } else {
                size_t n = 1 + rng() % 300;
                BYTE* p = static_cast<BYTE*>(heap.Alloc(n));
                if (!p) {
                    nFailures.fetch_add(1);
                    continue;
                }
                memset(p, BYTE(nSeed + n), n);
                aLive.push_back({p, n});
            }
        }
        for (auto [p, n] : aLive)
            heap.Free(p);
    };
    for (int nGeneration = 0; nGeneration < 8; ++nGeneration) {
        std::vector<std::thread> aThreads;
        for (int t = 0; t < 3; ++t)
            aThreads.emplace_back([&, t] { Work(nGeneration * 3 + t, 8000); });
        Work(1000 + nGeneration, 8000);
        for (std::thread& thread : aThreads)
            thread.join();
    }
    EXPECT_EQ(nFailures.load(), 0);
    heap.Check();
    for (int c = 0; c < GSBH_CLASS_COUNT; ++c)
        EXPECT_EQ(heap.GetPageCount(c), 0) << c;
    EXPECT_EQ(gmm.GetCommittedPages(), 0u);
}
