#include "lumora/platform/linux/gmm_osl_linux.h"

#include "lumora/platform/gsbh.h"
#include "lumora/platform/zqmemory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

uint64_t nFakeVirtual = 0;
uint64_t FakeVirtual()
{
    return nFakeVirtual;
}

// Drives the available-virtual figure for the life of one test.
class GMMOSLTEST : public testing::Test
{
protected:
    void SetUp() override { UseVirtual(uint64_t(1) << 40); }
    void TearDown() override
    {
        osl.Done();
        GmmOslSetAvailableVirtualSource(nullptr);
    }
    void UseVirtual(uint64_t nBytes)
    {
        nFakeVirtual = nBytes;
        GmmOslSetAvailableVirtualSource(FakeVirtual);
    }
    GMM_OSL osl;
};

const size_t RANGE = size_t(256) << 20;

} // namespace

TEST_F(GMMOSLTEST, ReserveFollowsAvailableVirtual)
{
    struct RESERVECASE {
        uint64_t nVirtual;
        int nReservePages;
        const char* szWhy;
    };
    static const RESERVECASE aCases[] = {
        {uint64_t(1) << 40, 1024, "ample: 4 MB"},
        {14680064, 1024, "exactly 14 MB: 4 MB"},
        {13631488, 768, "13 MB: V - 10 MB = 3 MB"},
        {10747904, 128, "10.25 MB: 256 KB, raised to 512 KB"},
        {4194304, 128, "under 10 MB: 512 KB"},
    };
    for (const RESERVECASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        UseVirtual(c.nVirtual);
        ASSERT_TRUE(osl.Init(RANGE));
        EXPECT_EQ(osl.GetReservePages(), c.nReservePages);
        EXPECT_EQ(osl.GetPageLimit(), 16384);
        EXPECT_EQ(osl.GetCommittedPages(), 0u);
        osl.Done();
    }
}

TEST_F(GMMOSLTEST, AvailableVirtualIsClampedBelowTwoGigabytes)
{
    GmmOslSetAvailableVirtualSource(nullptr);
    EXPECT_LT(GmmOslAvailableVirtual(), uint64_t(1) << 31);
    UseVirtual(uint64_t(1) << 40);
    EXPECT_EQ(GmmOslAvailableVirtual(), 0x80000000u - 4096);
    ASSERT_TRUE(osl.Init(RANGE));
    osl.SetPageLimit(0);
    EXPECT_EQ(osl.GetAvailablePages(), 524287);
    EXPECT_EQ(osl.GetTotalPages(), 524287u);
}

TEST_F(GMMOSLTEST, CommitFillsPagesAndCountsThem)
{
    ASSERT_TRUE(osl.Init(RANGE));
    BYTE* p = osl.Commit(8192, 2);
    ASSERT_EQ(p, osl.GetBase() + 8192);
    EXPECT_EQ(osl.GetCommittedPages(), 2u);
    EXPECT_EQ(p[0], 0xDB);
    EXPECT_EQ(p[8191], 0xDB);
    EXPECT_TRUE(osl.Contains(p));
    EXPECT_TRUE(osl.Contains(osl.GetBase() + RANGE - 1));
    EXPECT_FALSE(osl.Contains(osl.GetBase() + RANGE));
    EXPECT_FALSE(osl.Contains(&osl));
    osl.Decommit(8192, 2);
    EXPECT_EQ(osl.GetCommittedPages(), 0u);
}

TEST_F(GMMOSLTEST, DefaultBudgetsRefuseBeyondLimitMinusReserve)
{
    ASSERT_TRUE(osl.Init(RANGE));
    ASSERT_NE(osl.Commit(0, 15000), nullptr);
    ASSERT_NE(osl.Commit(15000 * 4096, 360), nullptr);
    EXPECT_EQ(osl.Commit(15360 * 4096, 1), nullptr) << "15,361 pages would eat the reserve";
    EXPECT_EQ(osl.GetCommittedPages(), 15360u);
    EXPECT_EQ(osl.GetFreePages(), 0);

    osl.SetPageLimit(2560);
    EXPECT_LT(osl.GetFreePages(), 0);
    EXPECT_EQ(osl.Commit(15360 * 4096, 1), nullptr) << "over the limit";
    osl.Decommit(1536 * 4096, 15360 - 1537);
    EXPECT_EQ(osl.GetFreePages(), -1) << "1,537 committed";
    osl.Decommit(15359 * 4096, 1);
    EXPECT_EQ(osl.GetFreePages(), 0) << "1,536 committed";
    EXPECT_EQ(osl.GetTotalPages(), 2560u);
}

TEST_F(GMMOSLTEST, ReserveRefusesWhenVirtualRunsShort)
{
    UseVirtual(uint64_t(20) << 20);
    ASSERT_TRUE(osl.Init(RANGE));
    osl.SetPageLimit(0);
    EXPECT_EQ(osl.GetAvailablePages(), 5120);
    EXPECT_EQ(osl.Commit(0, 4097), nullptr) << "4,097 + 1,024 reserve > 5,120";
    EXPECT_NE(osl.Commit(0, 4096), nullptr);
}

TEST_F(GMMOSLTEST, ReleasedPagesWaitInTheCacheAndComeBackAsTheyWere)
{
    ASSERT_TRUE(osl.Init(RANGE));
    BYTE* p = osl.Commit(4 * 4096, 4, GMMFILL_NONE);
    ASSERT_NE(p, nullptr);
    memset(p, 0x5A, 4 * 4096);
    osl.Decommit(4 * 4096, 4);
    EXPECT_EQ(osl.GetCommittedPages(), 0u) << "cached pages do not count";
    EXPECT_EQ(osl.GetCachedPages(), 4u);
    EXPECT_EQ(osl.GetFreePages(), 16384 - 1024);

    ASSERT_EQ(osl.Commit(4 * 4096, 4, GMMFILL_NONE), p);
    EXPECT_EQ(osl.GetCommittedPages(), 4u);
    EXPECT_EQ(osl.GetCachedPages(), 0u);
    EXPECT_EQ(p[0], 0x5A) << "the same pages, not fresh ones";
    EXPECT_EQ(p[4 * 4096 - 1], 0x5A);

    // A commit that takes part of a cached run: the pages before and after it stay cached
    // as they were, and come back without a fill of their own.
    osl.Decommit(4 * 4096, 4);
    ASSERT_EQ(osl.Commit(5 * 4096, 1, GMMFILL_COMMITTED), p + 4096);
    EXPECT_EQ(p[4096], 0xDB) << "a commit fill is still written";
    EXPECT_EQ(osl.GetCachedPages(), 3u);
    ASSERT_EQ(osl.Commit(4 * 4096, 1, GMMFILL_NONE), p);
    EXPECT_EQ(p[0], 0x5A) << "the page before stayed cached";
    ASSERT_EQ(osl.Commit(6 * 4096, 2, GMMFILL_NONE), p + 2 * 4096);
    EXPECT_EQ(p[2 * 4096], 0x5A) << "the pages after stayed cached";
    EXPECT_EQ(p[4 * 4096 - 1], 0x5A);
    EXPECT_EQ(osl.GetCachedPages(), 0u);
    EXPECT_EQ(osl.GetCommittedPages(), 4u);
    osl.Decommit(4 * 4096, 4);
    osl.ReleaseCache();
    ASSERT_EQ(osl.Commit(4 * 4096, 1, GMMFILL_NONE), p);
    EXPECT_EQ(p[0], 0) << "that page went back to the system";
    osl.Decommit(4 * 4096, 1);
}

// A large block grown step by step in place, released, and grown again in the same place:
// the second time every step comes from the cache, as it was left.
TEST_F(GMMOSLTEST, ALargeBlockGrownAgainWhereItWasComesFromTheCache)
{
    ASSERT_TRUE(osl.Init(RANGE));
    osl.SetPageLimit(0);
    const DWORD PAGES = 600;
    static_assert(PAGES <= GMM_CACHE_RUN_PAGES && PAGES <= GMM_CACHE_PAGES, "a cached run");
    BYTE* p = osl.Commit(0, 1, GMMFILL_NONE);
    ASSERT_NE(p, nullptr);
    for (DWORD n = 1; n < PAGES; n += n) {
        const DWORD nMore = std::min(n, PAGES - n);
        ASSERT_EQ(osl.Commit(size_t(n) * 4096, nMore, GMMFILL_NONE), p + n * 4096);
    }
    for (DWORD n = 0; n < PAGES; ++n)
        p[n * 4096] = BYTE(n % 251 + 1);
    osl.Decommit(0, PAGES);
    EXPECT_EQ(osl.GetCachedPages(), PAGES) << "a large block stays cached";
    ASSERT_EQ(osl.Commit(0, 1, GMMFILL_NONE), p);
    for (DWORD n = 1; n < PAGES; n += n) {
        const DWORD nMore = std::min(n, PAGES - n);
        ASSERT_EQ(osl.Commit(size_t(n) * 4096, nMore, GMMFILL_NONE), p + n * 4096);
        EXPECT_EQ(osl.GetCachedPages(), PAGES - n - nMore);
    }
    for (DWORD n = 0; n < PAGES; ++n)
        ASSERT_EQ(p[n * 4096], BYTE(n % 251 + 1)) << "page " << n << " came from the cache";
    EXPECT_EQ(osl.GetCommittedPages(), PAGES);
    osl.Decommit(0, PAGES);
}

TEST_F(GMMOSLTEST, TheCacheStaysSmall)
{
    ASSERT_TRUE(osl.Init(RANGE));
    osl.SetPageLimit(0);
    const DWORD LONG = GMM_CACHE_RUN_PAGES + 1, RUN = GMM_CACHE_PAGES / 12, RUNS = 40;
    const DWORD SINGLES = LONG + RUNS * RUN, PAGES = SINGLES + 2 * GMM_CACHE_RUNS + 10;
    ASSERT_NE(osl.Commit(0, PAGES, GMMFILL_NONE), nullptr);
    osl.Decommit(0, LONG);
    EXPECT_EQ(osl.GetCachedPages(), 0u) << "a long run goes back at once";
    DWORD nMost = 0;
    for (DWORD i = 0; i < RUNS; ++i) {
        osl.Decommit(size_t(LONG + RUN * i) * 4096, RUN);
        EXPECT_LE(osl.GetCachedPages(), GMM_CACHE_PAGES);
        EXPECT_GE(osl.GetCachedPages(), RUN) << "the run released last stays";
        nMost = std::max(nMost, osl.GetCachedPages());
    }
    EXPECT_GT(nMost, GMM_CACHE_PAGES - RUN) << "the cache fills before it gives back";
    osl.ReleaseCache();
    EXPECT_EQ(osl.GetCachedPages(), 0u);
    for (DWORD i = 0; i < 2 * GMM_CACHE_RUNS; ++i) {
        osl.Decommit(size_t(SINGLES + i) * 4096, 1);
        EXPECT_LE(osl.GetCachedPages(), DWORD(GMM_CACHE_RUNS)) << "at most this many runs";
    }
    osl.ReleaseCache();
    EXPECT_EQ(osl.GetCachedPages(), 0u);
    EXPECT_EQ(osl.GetCommittedPages(), 10u);
}

// A full cache gives its older runs back in few calls, each covering the pages between
// runs where they are cached or unmapped. Pages still committed between them must keep
// their contents, and every run the cache still lists must come back as it was.
TEST_F(GMMOSLTEST, AFullCacheGivesBackOnlyWhatItHolds)
{
    ASSERT_TRUE(osl.Init(RANGE));
    osl.SetPageLimit(0);
    const DWORD GAP = GMM_CACHE_RUN_PAGES + 1, AFTER = 1000 + GAP, PAGES = AFTER + 100;
    BYTE* p = osl.Commit(0, PAGES, GMMFILL_NONE);
    ASSERT_NE(p, nullptr);
    for (DWORD n = 0; n < PAGES; ++n)
        memset(p + n * 4096, int(n % 251) + 1, 4096);
    // Runs of four pages (some of two) released in a scattered order; a few stay
    // committed, and the GAP pages from 1,000 on went back at once (a run beyond the
    // cache's length), leaving unmapped pages.
    osl.Decommit(size_t(1000) * 4096, GAP);
    std::vector<bool> abLive(PAGES, true);
    for (DWORD n = 1000; n < AFTER; ++n)
        abLive[n] = false;
    for (DWORD k = 0; k < 275; ++k) {
        const DWORD nRun = (k * 37) % 275,
                    nFirst = nRun < 250 ? nRun * 4 : AFTER + (nRun - 250) * 4;
        const DWORD nPages = nRun % 23 == 3 ? 2 : 4;
        if (nRun % 25 == 4)
            continue; // stays committed
        osl.Decommit(size_t(nFirst) * 4096, nPages);
        for (DWORD n = nFirst; n < nFirst + nPages; ++n)
            abLive[n] = false;
        ASSERT_LE(osl.GetCachedPages(), GMM_CACHE_PAGES);
    }
    for (DWORD n = 0; n < PAGES; ++n) {
        if (!abLive[n])
            continue;
        ASSERT_EQ(p[n * 4096], BYTE(n % 251 + 1)) << "committed page " << n;
        ASSERT_EQ(p[n * 4096 + 4095], BYTE(n % 251 + 1)) << "committed page " << n;
    }
    // Every page back, one at a time: a cached one as it was, another zeroed, none
    // inaccessible.
    DWORD nAsTheyWere = 0;
    for (DWORD n = 0; n < PAGES; ++n) {
        if (abLive[n])
            continue;
        ASSERT_EQ(osl.Commit(size_t(n) * 4096, 1, GMMFILL_NONE), p + n * 4096);
        const BYTE b = p[n * 4096];
        ASSERT_TRUE(b == 0 || b == BYTE(n % 251 + 1)) << "page " << n;
        nAsTheyWere += b != 0;
        p[n * 4096 + 4095] = 1;
    }
    EXPECT_GT(nAsTheyWere, 0u) << "the newest runs were kept";
    EXPECT_EQ(osl.GetCachedPages(), 0u);
    EXPECT_EQ(osl.GetCommittedPages(), PAGES);
}

TEST_F(GMMOSLTEST, CachedPagesStillObeyThePageLimit)
{
    ASSERT_TRUE(osl.Init(RANGE));
    ASSERT_NE(osl.Commit(0, 8, GMMFILL_NONE), nullptr);
    osl.Decommit(0, 8);
    osl.SetPageLimit(1024 + 7);
    EXPECT_EQ(osl.Commit(0, 8, GMMFILL_NONE), nullptr) << "8 + 1,024 reserve > 1,031";
    osl.SetPageLimit(4);
    EXPECT_EQ(osl.Commit(0, 8, GMMFILL_NONE), nullptr) << "over the limit";
    EXPECT_EQ(osl.GetCachedPages(), 8u) << "a refused commit leaves the cache";
    osl.SetPageLimit(16384);
    EXPECT_NE(osl.Commit(0, 8, GMMFILL_NONE), nullptr);
}

TEST(GMMOSL, CommitBeyondTheRangeIsFatal)
{
    GMM_OSL osl;
    ASSERT_TRUE(osl.Init(RANGE));
    EXPECT_EXIT(osl.Commit(RANGE - 4096, 2), testing::ExitedWithCode(1), "nPosition");
    osl.Done();
}

TEST(GMMOSLFORK, ChildAllocatesThoughAnotherThreadHeldTheHeap)
{
    GmmInit();
    std::atomic<bool> bHeld{false};
    std::thread holder([&bHeld] {
        std::lock_guard<GSBHLOCK> lock(GsbhGetHeap().GetLock());
        bHeld = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    while (!bHeld)
        std::this_thread::yield();
    pid_t nChild = fork(); // nothing may allocate between the hold and the fork
    if (nChild == 0) {
        alarm(5); // a child stuck on the heap's lock dies instead of hanging
        void* p = ZQMalloc(100);
        ZQFree(p);
        _exit(p ? 0 : 2);
    }
    int nStatus = 0;
    waitpid(nChild, &nStatus, 0);
    holder.join();
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
}

namespace
{

uint64_t AddressSpaceInUse()
{
    uint64_t nPages = 0;
    std::ifstream("/proc/self/statm") >> nPages;
    return nPages * uint64_t(sysconf(_SC_PAGESIZE));
}

// Asks for the figure until it meets bWanted, for at most two seconds: the limit is not
// read again at every question.
template <typename PRED> bool FigureComesTo(PRED bWanted)
{
    for (int i = 0; i < 200; ++i) {
        if (bWanted(GmmOslAvailableVirtual()))
            return true;
        GmmOslNap(10000);
    }
    return false;
}

} // namespace

// The real figure, under a real limit: the process's own, set and lifted in a child.
TEST(GMMOSLFORK, AvailableVirtualFollowsAnAddressSpaceLimit)
{
    struct rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &rl), 0);
    if (rl.rlim_cur != RLIM_INFINITY || rl.rlim_max != RLIM_INFINITY)
        GTEST_SKIP() << "the tests already run under an address-space limit";
    GmmOslSetAvailableVirtualSource(nullptr);
    static constexpr uint64_t nCeiling = 0x80000000u - 4096;
    ASSERT_EQ(GmmOslAvailableVirtual(), nCeiling);
    pid_t nChild = fork();
    if (nChild == 0) {
        alarm(10);
        static constexpr uint64_t nRoom = uint64_t(256) << 20;
        struct rlimit limited = {AddressSpaceInUse() + nRoom, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limited) != 0)
            _exit(2);
        // Under the limit, what is left of it: the room given, or a little less should the
        // process map a few pages of its own meanwhile.
        if (!FigureComesTo([](uint64_t n) { return n <= nRoom; }))
            _exit(3);
        const uint64_t nLeft = GmmOslAvailableVirtual();
        if (nLeft <= nRoom / 2)
            _exit(4);
        // Used space is read at every question, not kept with the limit.
        void* pMap = mmap(nullptr, nRoom / 4, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pMap == MAP_FAILED)
            _exit(5);
        if (GmmOslAvailableVirtual() > nLeft - nRoom / 4 + (uint64_t(1) << 20))
            _exit(6);
        munmap(pMap, nRoom / 4);
        struct rlimit lifted = {RLIM_INFINITY, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &lifted) != 0)
            _exit(7);
        if (!FigureComesTo([](uint64_t n) { return n == nCeiling; }))
            _exit(8);
        _exit(0);
    }
    int nStatus = 0;
    waitpid(nChild, &nStatus, 0);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
}
