/*
 * Exercises the threading layer with real threads: starting and waiting, manual events, locks and
 * a replaceable sleep. A gate object carries the state shared with the workers: each worker notes
 * its own thread id, blocks on the gate's event, counts its run and returns, while the test body
 * decides when to set the event. The gate lives on the test's stack, so a test must see its
 * workers past their last use of it before returning.
 */
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

struct GATE {
    // Created unset, so a worker that starts at once still blocks until the test sets it.
    ZQOSEVENT hGo = ZQOSCreateManualEvent(0);
    std::atomic<uint32_t> nSeenId{0};
    std::atomic<int> nRuns{0};
    ~GATE() { ZQOSDestroyEvent(hGo); }
};

uint32_t WaitAtGate(void* pParam)
{
    auto* pGate = static_cast<GATE*>(pParam);
    pGate->nSeenId = ZQOSGetCurrentThreadId();
    // The timeout bounds a worker whose event is never set; the result is ignored, so the run is
    // counted either way.
    ZQOSWaitEvent(pGate->hGo, 10000);
    // The worker's last touch of the gate, which is why a test may let the gate go once it has
    // seen the count.
    pGate->nRuns++;
    return 7;
}

} // namespace

TEST(ZQOSTHREADS, AThreadRunsReportsItsIdAndIsSeenToEnd)
{
    GATE gate;
    uint32_t nId = 0;
    ZQOSTHREAD hThread = ZQOSCreateThread(WaitAtGate, &gate, &nId);
    ASSERT_NE(hThread, nullptr);
    EXPECT_NE(nId, 0u);
    EXPECT_NE(nId, ZQOSGetCurrentThreadId());
    EXPECT_EQ(ZQOSWaitThread(hThread, 0), 0) << "still waiting at the gate";
    EXPECT_EQ(ZQOSTerminateThread(hThread), 0);
    EXPECT_EQ(ZQOSGetLastError(), ZQOS_ERROR_NOT_SUPPORTED);
    ZQOSSetEvent(gate.hGo);
    EXPECT_EQ(ZQOSWaitThread(hThread, 10000), 1);
    EXPECT_EQ(gate.nSeenId.load(), nId);
    EXPECT_EQ(ZQOSWaitThread(hThread, 0), 1) << "an ended thread stays ended";
    ZQOSCloseThread(hThread);
}

TEST(ZQOSTHREADS, AClosedHandleLeavesTheThreadToFinishAlone)
{
    GATE gate;
    ZQOSTHREAD hThread = ZQOSCreateThread(WaitAtGate, &gate, nullptr);
    ASSERT_NE(hThread, nullptr);
    ZQOSCloseThread(hThread);
    ZQOSSetEvent(gate.hGo);
    // With the handle closed there is nothing left to wait on, so the counter is polled, at most
    // 1000 times with a millisecond between.
    for (int i = 0; i < 1000 && gate.nRuns == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(gate.nRuns.load(), 1);
    // The record is freed by the thread itself; the sanitizer tree sees a leak otherwise.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(ZQOSEVENTS, AManualEventReleasesEveryWaitUntilReset)
{
    GATE gate;
    ZQOSTHREAD aThreads[2] = {ZQOSCreateThread(WaitAtGate, &gate, nullptr),
                              ZQOSCreateThread(WaitAtGate, &gate, nullptr)};
    ZQOSSetEvent(gate.hGo);
    for (ZQOSTHREAD h : aThreads) {
        EXPECT_EQ(ZQOSWaitThread(h, 10000), 1);
        ZQOSCloseThread(h);
    }
    EXPECT_EQ(gate.nRuns.load(), 2);
    // A manual event is not used up by the two waits it released.
    EXPECT_EQ(ZQOSWaitEvent(gate.hGo, 0), 1) << "still set";
    ZQOSResetEvent(gate.hGo);
    EXPECT_EQ(ZQOSWaitEvent(gate.hGo, 0), 0);
    ZQOSEVENT hSet = ZQOSCreateManualEvent(1);
    EXPECT_EQ(ZQOSWaitEvent(hSet, 0), 1);
    ZQOSDestroyEvent(hSet);
}

TEST(ZQOSLOCKS, RecursiveLocksNestAndPlainLocksKeepOthersOut)
{
    for (int bRecursive : {0, 1}) {
        ZQOSLOCK hLock = ZQOSCreateLock(bRecursive);
        ASSERT_NE(hLock, nullptr);
        ZQOSEnterLock(hLock);
        if (bRecursive) {
            EXPECT_EQ(ZQOSTryEnterLock(hLock), 1) << "the holder takes it again";
            // Pays back the nested entry; otherwise the lock would still be held when the last
            // thread tries it.
            ZQOSLeaveLock(hLock);
        }
        int nOther = -1;
        // Exclusion needs a second thread, since the holder of a recursive lock would get in
        // again.
        std::thread other([&] {
            nOther = ZQOSTryEnterLock(hLock);
            if (nOther)
                ZQOSLeaveLock(hLock);
        });
        other.join();
        EXPECT_EQ(nOther, 0) << bRecursive;
        ZQOSLeaveLock(hLock);
        std::thread after([&] {
            nOther = ZQOSTryEnterLock(hLock);
            if (nOther)
                ZQOSLeaveLock(hLock);
        });
        after.join();
        EXPECT_EQ(nOther, 1) << bRecursive;
        ZQOSDestroyLock(hLock);
    }
}

namespace
{
uint32_t nSlept = 0;
void RecordSleep(uint32_t n)
{
    nSlept += n;
}
} // namespace

TEST(ZQOSTHREADS, ASleepSourceTakesTheSleeps)
{
    ZQOSSetSleepSource(RecordSleep);
    ZQOSSleep(100000);
    ZQOSSleep(5);
    // Null brings back the real sleep, so the recorder does not swallow later sleeps.
    ZQOSSetSleepSource(nullptr);
    EXPECT_EQ(nSlept, 100005u);
    ZQOSSleep(1); // real, and short
}
