/*
 * Tests the memory layer from the engine's allocation calls down to the page manager, above all
 * when no page can be committed. The fixture installs counting hooks and lifts the page limit; a
 * test then lowers the limit to what is already committed, makes its request, lifts the limit
 * again and only then checks, because the checks may allocate. The hooks are plain functions, so
 * their state sits in file-level variables that set-up resets. Cases that end the process run in a
 * child and are judged by exit code and stderr.
 */
#include "lumora/platform/zqmemory.h"

#include "lumora/platform/gmm.h"
#include "lumora/platform/gsbh.h"
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Counting stand-ins for the application's hooks. While installed, nothing else in the
// test may allocate between lowering and restoring a budget.
int nPurgeCalls = 0;
int nPurgeSuccesses = 0; // the purge reports progress this many times
size_t nLastPurgeBytes = 0;
// Runs inside the purge hook, so a test can free blocks or lift the limit at a chosen call. Being
// a plain pointer, it takes only lambdas without captures.
void (*pfnPurgeAction)() = nullptr;
int nOutOfMemoryCalls = 0;

int CountingPurge(size_t nBytes)
{
    ++nPurgeCalls;
    nLastPurgeBytes = nBytes;
    if (pfnPurgeAction)
        pfnPurgeAction();
    // With nPurgeSuccesses at 3, calls 1 to 3 return 1 and call 4 returns 0, which tells the
    // allocator to stop retrying.
    return nPurgeCalls <= nPurgeSuccesses;
}

void CountingOutOfMemory()
{
    ++nOutOfMemoryCalls;
}

class ZQMEMORYTEST : public testing::Test
{
protected:
    void SetUp() override
    {
        GmmInit();
        nPurgeCalls = nPurgeSuccesses = nOutOfMemoryCalls = 0;
        nLastPurgeBytes = 0;
        pfnPurgeAction = nullptr;
        ZQSetMemoryHooks(CountingPurge, CountingOutOfMemory);
        gmm().SetPageLimit(0);
        pKeep = GmmAlloc(4096); // so that a limit of the committed pages is never "none"
    }
    void TearDown() override
    {
        GmmFree(pKeep);
        ZQSetMemoryHooks(nullptr, nullptr);
        // 16384 pages of 4096 bytes, that is 64 MiB, apply again to whatever runs after this
        // fixture.
        gmm().SetPageLimit(16384);
    }
    static GMM& gmm() { return *GmmGetInstance(); }
    // From here on, no page can be committed.
    static void BlockCommits() { gmm().SetPageLimit(int(gmm().GetCommittedPages())); }
    static void AllowCommits() { gmm().SetPageLimit(0); }
    void* pKeep = nullptr;
};

} // namespace

TEST_F(ZQMEMORYTEST, BlocksAreAlignedAndNullIsIgnored)
{
    // Size 0 must also give a real block that can be freed, not null.
    for (size_t n : {0, 1, 24, 300, 12288, 50000}) {
        void* p = ZQMalloc(n);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(uintptr_t(p) % 16, 0u) << n;
        ZQFree(p);
    }
    ZQFree(nullptr);
    SafeFree(nullptr);
    delete static_cast<int*>(nullptr);
    delete[] static_cast<int*>(nullptr);
}

TEST_F(ZQMEMORYTEST, CallocZeroesAndRefusesAnOverflowingProduct)
{
    BYTE* p = static_cast<BYTE*>(ZQCalloc(10, 30));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(p[i], 0);
    ZQFree(p);
    // The product does not fit in size_t. Such a request is refused outright, so the out-of-memory
    // hook stays silent.
    EXPECT_EQ(ZQCalloc(SIZE_MAX / 2, 3), nullptr);
    EXPECT_EQ(nOutOfMemoryCalls, 0);
}

TEST_F(ZQMEMORYTEST, ReallocKeepsTheContent)
{
    char* p = static_cast<char*>(ZQRealloc(nullptr, 10));
    strcpy(p, "navigate");
    p = static_cast<char*>(ZQRealloc(p, 40000));
    EXPECT_STREQ(p, "navigate");
    // Nine bytes are just the eight letters and the terminator, so the shrink may not lose a
    // single byte.
    p = static_cast<char*>(ZQRealloc(p, 9));
    EXPECT_STREQ(p, "navigate");
    ZQFree(p);
}

TEST_F(ZQMEMORYTEST, OverFourMegabytesAnswersNullWithoutPurging)
{
    // The engine's largest request is the page manager's limit less the lead bytes, hence the two
    // different bounds tried below.
    const size_t nMax = GMM_MAX_BLOCK_BYTES - GSBH_LEAD_BYTES;
    void* p = ZQMalloc(nMax);
    EXPECT_NE(p, nullptr) << "the largest block";
    // A refused realloc leaves the old block with the caller, so p is still freed on the next
    // line.
    EXPECT_EQ(ZQRealloc(p, nMax + 1), nullptr);
    ZQFree(p);
    EXPECT_EQ(ZQMalloc(nMax + 1), nullptr);
    EXPECT_EQ(GmmAlloc(GMM_MAX_BLOCK_BYTES + 1), nullptr);
    EXPECT_EQ(GmmAllocDirect(GMM_MAX_BLOCK_BYTES + 1), nullptr);
    EXPECT_EQ(ZQMalloc(SIZE_MAX), nullptr);
    EXPECT_EQ(nPurgeCalls, 0);
    EXPECT_EQ(nOutOfMemoryCalls, 0);
}

TEST_F(ZQMEMORYTEST, GmmAllocRetriesWhilePurgeReportsProgress)
{
    // Each purge that returns nonzero earns another attempt. The limit never moves here, so all
    // attempts fail: calls 1 to 3 report progress, call 4 reports none, and only then does the
    // out-of-memory hook run, once.
    nPurgeSuccesses = 3;
    BlockCommits();
    void* p = GmmAlloc(8192);
    AllowCommits();
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(nPurgeCalls, 4) << "three successes, then one that freed nothing";
    EXPECT_EQ(nLastPurgeBytes, 8192u);
    EXPECT_EQ(nOutOfMemoryCalls, 1);
}

TEST_F(ZQMEMORYTEST, GmmAllocSucceedsOnceThePurgeFreesEnough)
{
    nPurgeSuccesses = 5;
    // The limit is lifted during the second purge, so the attempt after it succeeds and the three
    // remaining allowed successes are never used.
    pfnPurgeAction = [] {
        if (nPurgeCalls == 2)
            AllowCommits();
    };
    BlockCommits();
    void* p = GmmAlloc(8192);
    AllowCommits();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(uintptr_t(p) % 4096, 0u);
    EXPECT_EQ(nPurgeCalls, 2);
    EXPECT_EQ(nOutOfMemoryCalls, 0);
    GmmFree(p);
}

TEST_F(ZQMEMORYTEST, LargeEngineRequestCanReachTheOutOfMemoryHookTwice)
{
#ifdef ZQ_SYSTEM_HEAP
    GTEST_SKIP() << "engine blocks come from the C library's heap";
#endif
    // The purge hook returns 0 from the start here. The page manager's wrapper purges once, calls
    // the out-of-memory hook and answers null; ZQMalloc then does the same for itself, so both
    // counters reach 2.
    BlockCommits();
    void* p = ZQMalloc(20000);
    AllowCommits();
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(nPurgeCalls, 2) << "once in the page manager's wrapper, once in ZQMalloc";
    EXPECT_EQ(nOutOfMemoryCalls, 2);
    EXPECT_EQ(nLastPurgeBytes, 20000u);
}

TEST_F(ZQMEMORYTEST, GmmReallocTakesOverABlockOfTheCHeap)
{
    char* pOld = static_cast<char*>(malloc(100));
    memset(pOld, 'x', 100);
    // The old pointer lies outside the page manager's range. The call moves the 50 bytes that fit
    // into a block of its own and takes over the old one, which is why pOld is not freed here.
    char* pNew = static_cast<char*>(GmmRealloc(pOld, 50));
    ASSERT_NE(pNew, nullptr);
    EXPECT_TRUE(gmm().Contains(pNew));
    EXPECT_EQ(std::string(pNew, 50), std::string(50, 'x'));
    GmmFree(pNew);
    void* pHeap = malloc(10);
    GmmFree(pHeap); // a pointer outside the range goes back to the C heap
}

TEST_F(ZQMEMORYTEST, GmmReallocPurgesAndKeepsTheBlockOnFailure)
{
    BYTE* p = static_cast<BYTE*>(GmmAlloc(4096));
    p[0] = 0x77;
    void* pBlocker = GmmAlloc(4096);
    BlockCommits();
    // Growing from one page to three needs pages that cannot be committed. After one fruitless
    // purge the answer is null, and the old block keeps its content and its owner.
    EXPECT_EQ(GmmRealloc(p, 3 * 4096), nullptr);
    AllowCommits();
    EXPECT_EQ(nPurgeCalls, 1);
    EXPECT_EQ(nOutOfMemoryCalls, 1);
    EXPECT_EQ(p[0], 0x77);
    GmmFree(pBlocker);
    GmmFree(p);
}

TEST_F(ZQMEMORYTEST, DirectBlocksAreWholePages)
{
    BYTE* p = static_cast<BYTE*>(GmmAllocDirect(8192));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(uintptr_t(p) % 4096, 0u);
    memset(p, 1, 8192);
    GmmFreeDirect(p);
    GmmFreeDirect(nullptr);
}

TEST_F(ZQMEMORYTEST, SetLimitsPurgesUntilWithinTheLimit)
{
    std::vector<void*> aBlocks;
    for (int i = 0; i < 4; ++i)
        aBlocks.push_back(GmmAlloc(16 * 4096));
    static std::vector<void*>* pBlocks = &aBlocks;
    pfnPurgeAction = [] {
        if (!pBlocks->empty()) {
            GmmFree(pBlocks->back());
            pBlocks->pop_back();
        }
    };
    // Far more successes than needed, so the loop ends because the limit is met and not because
    // the purge gives up.
    nPurgeSuccesses = 100;
    DWORD nReserveBytes = DWORD(gmm().GetReservePages()) * 4096;
    int nCommitted = int(gmm().GetCommittedPages());
    // Free space is the limit less the reserve and the committed pages, so this limit starts at
    // minus 40 pages. Each purge frees a block of 16: minus 24, minus 8, plus 8, hence three
    // calls.
    DWORD nLimitBytes = DWORD(nCommitted + gmm().GetReservePages() - 40) * 4096;

    EXPECT_EQ(GmmSetLimits(nLimitBytes, nReserveBytes), 0);
    EXPECT_EQ(nPurgeCalls, 3) << "16 pages per purge against a deficit of 40";
    EXPECT_GE(GmmGetFreeBytes(), 0);
    DWORD nLimit, nReserve;
    GmmGetLimits(&nLimit, &nReserve);
    EXPECT_EQ(nLimit, nLimitBytes);
    EXPECT_EQ(nReserve, nReserveBytes);

    nPurgeCalls = 0;
    nPurgeSuccesses = 0;
    pfnPurgeAction = nullptr;
    // Another 100 pages are cut while the purge now returns 0, so one call is made and the deficit
    // remains.
    int nResult = GmmSetLimits(nLimitBytes - 100 * 4096, nReserveBytes);
    // Everything is read into locals while the limit is tight; the checks come after it is lifted.
    int nFreeBytes = GmmGetFreeBytes();
    GmmGetLimits(&nLimit, &nReserve);
    DWORD nTotalBytes = GmmGetTotalBytes();
    AllowCommits(); // before anything allocates again
    EXPECT_EQ(nResult, 1) << "the cache ran dry";
    EXPECT_EQ(nPurgeCalls, 1);
    EXPECT_LT(nFreeBytes, 0);
    EXPECT_EQ(nLastPurgeBytes, size_t(-nFreeBytes)) << "asked for the deficit";
    EXPECT_EQ(nLimit, nLimitBytes - 100 * 4096) << "the limit stays set all the same";
    EXPECT_EQ(nTotalBytes, nLimit);
    // The purges popped three of the four blocks from the list, so only the one left is freed
    // here.
    for (void* p : aBlocks)
        GmmFree(p);
}

namespace
{
long ResidentPages()
{
    // The second number in statm is the resident size in pages. When the file cannot be opened or
    // parsed the answer is -1.
    long nSize = 0, nResident = 0;
    FILE* pStatm = fopen("/proc/self/statm", "r");
    if (!pStatm || fscanf(pStatm, "%ld %ld", &nSize, &nResident) != 2)
        nResident = -1;
    if (pStatm)
        fclose(pStatm);
    return nResident;
}
} // namespace

TEST_F(ZQMEMORYTEST, ThePurgePathGivesCachedPagesBackToTheSystem)
{
    // Four runs the cache keeps, touched so that they are resident. The kernel's resident
    // count may lag by a few dozen pages, hence the margin.
    const int RUNS = 4, RUN_PAGES = 60, PAGES = RUNS * RUN_PAGES;
    BYTE* ap[RUNS];
    for (BYTE*& p : ap) {
        p = static_cast<BYTE*>(GmmAlloc(RUN_PAGES * 4096));
        ASSERT_NE(p, nullptr);
        // A page that was never written need not be resident, so without this the later drop could
        // not be measured.
        memset(p, 1, RUN_PAGES * 4096);
    }
    for (BYTE* p : ap)
        GmmFree(p);
    // The freed runs must still be cached, or there would be nothing for the purge path to give
    // back.
    ASSERT_GE(gmm().GetCachedPages(), DWORD(PAGES));
    long nBefore = ResidentPages();

    DWORD nLimit, nReserve;
    GmmGetLimits(&nLimit, &nReserve);
    // One page less than committed and reserve together, the smallest deficit that starts the
    // purge path. The hook reports no progress, so the call returns 1, yet the cache is emptied
    // all the same.
    DWORD nTight = (gmm().GetCommittedPages() + gmm().GetReservePages() - 1) * 4096;
    EXPECT_EQ(GmmSetLimits(nTight, nReserve), 1);
    long nAfter = ResidentPages();
    AllowCommits();
    EXPECT_EQ(nPurgeCalls, 1);
    EXPECT_EQ(gmm().GetCachedPages(), 0u);
    // Of the 240 pages freed, at least 160 must have left the resident count.
    EXPECT_LE(nAfter, nBefore - PAGES + 80) << "resident pages fell";
}

TEST_F(ZQMEMORYTEST, OperatorNewIsServedByTheHeap)
{
#ifdef ZQ_SYSTEM_HEAP
    GTEST_SKIP() << "operators belong to the C library's heap";
#endif
    int* p = new int(5);
    // A heap page found for the address shows that the small block came from the engine's heap and
    // not from the C library.
    EXPECT_NE(GsbhGetHeap().PageOf(p), nullptr);
    delete p;
    std::vector<char> aLarge(100000);
    EXPECT_TRUE(gmm().Contains(aLarge.data()));
    struct alignas(64) WIDE {
        char a[64];
    };
    WIDE* pWide = new WIDE;
    EXPECT_EQ(uintptr_t(pWide) % 64, 0u);
    delete pWide;
    WIDE* aWide = new WIDE[3];
    EXPECT_EQ(uintptr_t(aWide) % 64, 0u);
    delete[] aWide;
}

// The standard containers assume the throwing operator new gives a block or throws.
TEST_F(ZQMEMORYTEST, ThrowingNewNeverAnswersNull)
{
#ifdef ZQ_SYSTEM_HEAP
    GTEST_SKIP() << "operators belong to the C library's heap";
#endif
    const size_t nMax = GMM_MAX_BLOCK_BYTES - GSBH_LEAD_BYTES;
    {
        // Five MiB is over the size at which ZQMalloc answers null, so the throwing operator has
        // to get the block in some other way.
        std::string sLine(5u << 20, 'x'); // one line of a large text file
        sLine.back() = 'y';
        EXPECT_EQ(sLine[nMax], 'x');
        std::vector<char> aCopy(sLine.begin(), sLine.end());
        EXPECT_EQ(aCopy.back(), 'y');
    }
    EXPECT_EQ(nOutOfMemoryCalls, 0);
    struct alignas(64) WIDE {
        char a[64];
    };
    // Two elements more than fit push the array past the engine's limit, this time through the
    // over-aligned form of the operator.
    WIDE* aWide = new WIDE[nMax / 64 + 2];
    EXPECT_EQ(uintptr_t(aWide) % 64, 0u);
    delete[] aWide;
    // What no heap can give: the hooks run, then the exception.
    size_t nHuge = SIZE_MAX / 4;
    // The operator is called as a function because a compiler may drop a new-expression whose
    // result is unused.
    EXPECT_THROW(static_cast<void>(operator new(nHuge)), std::bad_alloc);
    EXPECT_EQ(nOutOfMemoryCalls, 1);
    EXPECT_GE(nPurgeCalls, 1);
    EXPECT_THROW(static_cast<void>(operator new[](nHuge)), std::bad_alloc);
    EXPECT_EQ(operator new(nHuge, std::nothrow), nullptr);
    EXPECT_EQ(ZQMalloc(nMax + 1), nullptr) << "the engine's own entry keeps its limit";
    // Within the engine's limit but with no page to commit: the same, after the hooks.
    // Nothing else may allocate meanwhile (the test framework neither).
    nOutOfMemoryCalls = 0;
    // A plain flag stands in for the EXPECT_THROW used above, as the macro might allocate while
    // commits are blocked.
    bool bThrew = false;
    BlockCommits();
    try {
        // The delete matters only if the allocation unexpectedly succeeds; it keeps that case from
        // leaking.
        operator delete(operator new(1u << 20));
    } catch (const std::bad_alloc&) {
        bThrew = true;
    }
    AllowCommits();
    EXPECT_TRUE(bThrew);
    EXPECT_GE(nOutOfMemoryCalls, 1) << "the hooks ran before the exception";
}

// A tool's blocks come from the C library's heap: any size, none of the page budget, grown
// there; blocks are released where they came from, before or after the scope; the engine's
// blocks are the engine's again once the scope ends.
TEST_F(ZQMEMORYTEST, SystemHeapScopeServesToolsOutsideTheEngine)
{
#ifdef ZQ_SYSTEM_HEAP
    GTEST_SKIP() << "every block belongs to the C library's heap";
#endif
    const size_t nMax = GMM_MAX_BLOCK_BYTES - GSBH_LEAD_BYTES;
    char* pBefore = static_cast<char*>(ZQMalloc(100));
    strcpy(pBefore, "engine");
    char *pSmall, *pLarge;
    std::vector<int>* pList;
    EXPECT_FALSE(ZQIsSystemHeap());
    {
        ZQSYSTEMHEAPSCOPE heap;
        EXPECT_TRUE(ZQIsSystemHeap());
        {
            // Ending the inner scope must leave the outer one in force, so the end of a scope may
            // not simply switch back to the engine's heap.
            ZQSYSTEMHEAPSCOPE nested;
        }
        EXPECT_TRUE(ZQIsSystemHeap()) << "scopes nest";
        // Nothing of the page budget is taken, even when no page could be committed.
        BlockCommits();
        pSmall = static_cast<char*>(ZQMalloc(24));
        pLarge = static_cast<char*>(ZQMalloc(nMax + 1));
        // Two million ints are 8 MiB, over the engine's block limit as well. Both the vector
        // object and its data are allocated inside the scope.
        pList = new std::vector<int>(2u << 20, 7);
        AllowCommits();
        ASSERT_NE(pSmall, nullptr);
        ASSERT_NE(pLarge, nullptr);
        EXPECT_EQ(uintptr_t(pSmall) % 16, 0u);
        EXPECT_FALSE(gmm().Contains(pSmall));
        EXPECT_FALSE(gmm().Contains(pLarge));
        EXPECT_FALSE(gmm().Contains(pList->data()));
        strcpy(pSmall, "tool");
        // Growing to three times the engine's limit works only because the block stays in the C
        // heap, where it began.
        pSmall = static_cast<char*>(ZQRealloc(pSmall, 3 * nMax));
        ASSERT_NE(pSmall, nullptr);
        EXPECT_STREQ(pSmall, "tool");
        EXPECT_FALSE(gmm().Contains(pSmall));
        // An engine block made before grows where it is.
        pBefore = static_cast<char*>(ZQRealloc(pBefore, 20000));
        EXPECT_TRUE(gmm().Contains(pBefore));
        EXPECT_STREQ(pBefore, "engine");
        ZQFree(pLarge);
    }
    EXPECT_FALSE(ZQIsSystemHeap());
    // The same size as pBefore had at first: with the scope ended, small requests land in the page
    // manager's range again.
    void* pAfter = ZQMalloc(100);
    EXPECT_TRUE(gmm().Contains(pAfter));
    ZQFree(pAfter);
    // Released after the scope, by the engine's entries.
    EXPECT_EQ((*pList)[(2u << 20) - 1], 7);
    delete pList;
    ZQFree(pSmall);
    ZQFree(pBefore);
    EXPECT_EQ(nOutOfMemoryCalls, 0);
}

TEST_F(ZQMEMORYTEST, EngineHeapSurvivesManyThreads)
{
    std::vector<std::thread> aThreads;
    std::vector<int> aBad(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Each thread fills its strings with a letter of its own, so a block handed to two threads
        // or overwritten by a neighbour shows up as a wrong character. Each thread also counts
        // into its own slot, so the counters need no lock.
        aThreads.emplace_back([t, &aBad] {
            std::mt19937 rng(100 + t);
            std::vector<std::string> aTexts;
            for (int i = 0; i < 20000; ++i) {
                if (aTexts.size() > 300 || (!aTexts.empty() && rng() % 2)) {
                    const std::string& s = aTexts.back();
                    if (s != std::string(s.size(), char('a' + t)))
                        ++aBad[t];
                    aTexts.pop_back();
                } else {
                    // About one string in sixteen may reach 20000 characters and the others stay
                    // within 300, so small and large blocks are mixed.
                    aTexts.emplace_back(1 + rng() % (rng() % 16 ? 300 : 20000), char('a' + t));
                }
                // Without the shuffle, pop_back would free in strict reverse order of allocation
                // and other release orders would go untested.
                if (i % 97 == 0)
                    std::shuffle(aTexts.begin(), aTexts.end(), rng);
            }
        });
    }
    for (std::thread& thread : aThreads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(aBad[t], 0) << t;
    GsbhCheck();
}

TEST_F(ZQMEMORYTEST, PageManagerEntriesAreSafeFromSeveralThreads)
{
    // Direct blocks on one thread while other threads take page-manager blocks: all reach
    // the page manager, which must see them one at a time.
    auto work = [](int nSeed, bool bDirect, int* pBad) {
        std::mt19937 rng(nSeed);
        std::vector<std::pair<BYTE*, size_t>> aLive;
        for (int i = 0; i < 3000; ++i) {
            if (aLive.size() > 20 || (!aLive.empty() && rng() % 2)) {
                auto [p, n] = aLive.back();
                aLive.pop_back();
                // One byte in every 512 is checked, enough to notice that another block was laid
                // over this one.
                for (size_t k = 0; k < n; k += 512)
                    *pBad += p[k] != BYTE(nSeed);
                // A block has to go back through the counterpart of the call that gave it.
                bDirect ? GmmFreeDirect(p) : GmmFree(p);
            } else {
                size_t n = 1 + rng() % 40000;
                BYTE* p = static_cast<BYTE*>(bDirect ? GmmAllocDirect(n) : GmmAlloc(n));
                // The block may grow by 5000 bytes, but only the first n are filled and recorded,
                // so the later check never reads bytes nobody wrote.
                if (!bDirect && rng() % 2)
                    p = static_cast<BYTE*>(GmmRealloc(p, n + 5000));
                memset(p, nSeed, n);
                aLive.push_back({p, n});
            }
        }
        for (auto [p, n] : aLive)
            bDirect ? GmmFreeDirect(p) : GmmFree(p);
    };
    int aBad[3] = {};
    std::thread a(work, 1, false, &aBad[0]), b(work, 2, false, &aBad[1]);
    // The direct blocks run on the test's own thread while the other two work; the counters are
    // added up only after both joins.
    work(3, true, &aBad[2]);
    a.join();
    b.join();
    EXPECT_EQ(aBad[0] + aBad[1] + aBad[2], 0);
    EXPECT_EQ(nOutOfMemoryCalls, 0);
}

namespace
{
int nBoxes = 0;
int RecordBox(const char16_t* pText, const char16_t* pTitle, UINT)
{
    // Only a box with exactly the expected title and text counts, so a wrong text shows as a
    // missing box.
    if (std::u16string(pTitle) == u"Memory full!" && std::u16string(pText) == u"Memory full!")
        ++nBoxes;
    return ZQID_OK;
}
} // namespace

TEST(MEMORYFULL, FourBoxesThenTheFifthCallEndsTheProcess)
{
    // The body runs in a child process, so its hook and counts do not reach other tests. The call
    // on the other thread only logs, but it uses up one of the four calls: three boxes follow on
    // the main thread, and the fifth call exits with code 1. The closing $ in the pattern fails
    // the test if "still running" is printed.
    EXPECT_EXIT(
        {
            ZQOSSetMessageBoxHook(RecordBox);
            std::thread([] { ShowMemoryFull(); }).join(); // other threads only log
            for (int i = 0; i < 3; ++i)
                ShowMemoryFull();
            fprintf(stderr, "boxes:%d\n", nBoxes);
            ShowMemoryFull();
            fprintf(stderr, "still running\n");
            exit(0);
        },
        testing::ExitedWithCode(1), "Memory full!\nboxes:3\n$");
}

// The box reports the engine's memory running out: what it needs (its texts, the picture
// behind it) comes from the C library's heap, so it is shown while the engine has nothing left.
TEST(MEMORYFULL, TheBoxNeedsNothingOfTheExhaustedEngine)
{
#ifdef ZQ_SYSTEM_HEAP
    GTEST_SKIP() << "engine blocks come from the C library's heap, which never runs out here";
#endif
    // The child takes 1 MiB blocks until none is left, then 1000-byte blocks to fill the gaps; the
    // hooks do nothing and return 0, so each failure is a plain null. The last request must fail
    // too, which shows that the engine was still exhausted after the box had been shown.
    EXPECT_EXIT(
        {
            ZQSetMemoryHooks([](size_t) { return 0; }, [] {});
            std::vector<void*> aHeld;
            aHeld.reserve(1 << 17); // the list itself never grows once the engine is full
            while (void* p = ZQMalloc(1 << 20))
                aHeld.push_back(p);
            while (void* p = ZQMalloc(1000))
                aHeld.push_back(p);
            ZQOSSetMessageBoxHook([](const char16_t* pText, const char16_t*, UINT) {
                // A box's own copy of its text and a picture's worth of pixels.
                std::u16string sCopy(pText);
                // 614400 bytes are far more than the filled engine could supply, so a non-null
                // answer proves that the request went to the C heap.
                void* pPicture = ::operator new(480 * 640 * 2, std::nothrow);
                fprintf(stderr, "box system=%d picture=%d text=%d\n", int(ZQIsSystemHeap()),
                        pPicture != nullptr, sCopy == u"Memory full!");
                ::operator delete(pPicture);
                return int(ZQID_OK);
            });
            ShowMemoryFull();
            fprintf(stderr, "engine=%d\n", ZQMalloc(1000) != nullptr);
            exit(0);
        },
        testing::ExitedWithCode(0), "box system=1 picture=1 text=1\nengine=0\n$");
}

TEST(MEMORYFULL, DefaultOutOfMemoryHookShowsTheBox)
{
    // Four calls show four boxes and the fifth ends the process with code 1; reaching exit(0)
    // would fail the test.
    EXPECT_EXIT(
        {
            ZQOSSetMessageBoxHook(RecordBox);
            for (int i = 0; i < 4; ++i)
                AppOutOfMemory();
            fprintf(stderr, "boxes:%d\n", nBoxes);
            AppOutOfMemory();
            exit(0);
        },
        testing::ExitedWithCode(1), "boxes:4");
}

TEST(GSBHERROR, DoubleReleaseOfAnEngineBlockIsFatal)
{
#ifdef ZQ_SYSTEM_HEAP
    GTEST_SKIP() << "engine blocks come from the C library's heap";
#endif
    // Keeps a block of the same size in use while p is released twice.
    void* pKeep = ZQMalloc(200);
    void* p = ZQMalloc(200);
    ZQFree(p);
    // The second release happens only in the child, so the parent's heap stays intact and can
    // still free pKeep.
    EXPECT_EXIT(ZQFree(p), testing::ExitedWithCode(1), "GSBH err:2");
    ZQFree(pKeep);
}
