#include "lumora/platform/linux/gmm_osl_linux.h"

#include "lumora/platform/gsbh.h"
#include "lumora/platform/zqmemory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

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
        std::lock_guard<std::recursive_mutex> lock(GsbhGetHeap().GetLock());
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
