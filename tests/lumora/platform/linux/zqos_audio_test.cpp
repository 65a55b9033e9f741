// The audio output over SDL's dummy driver (no sound card needed): a backend made ready early
// on a thread of its own opens the same outputs as one started by the first open.
#include "lumora/platform/linux/zqos.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace zqosaudiotest
{

std::atomic<int> nFills{0};

void Fill(void* pUser, uint8_t* pBuffer, int nBytes)
{
    for (int i = 0; i < nBytes; i++)
        pBuffer[i] = 0;
    static_cast<std::atomic<int>*>(pUser)->fetch_add(1);
}

TEST(ZQOSAUDIO, APreparedBackendOpensOutputsThatAreFilled)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ZQOSAudioPrepare();
    ZQOSAudioPrepare(); // asked again while it runs or after: nothing more happens
    ZQOSAudioLoadNow();
    struct CASE {
        int nRate, nChannels, nBits, nFrames;
        bool bOpens;
    } aCases[] = {
        {22050, 1, 16, 1024, true},  {11025, 2, 8, 512, true}, {22050, 3, 16, 1024, false},
        {22050, 1, 12, 1024, false}, {0, 1, 16, 1024, false},  {22050, 1, 16, 0x10000, false},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nRate << " Hz, " << c.nChannels << " channels, "
                                        << c.nBits << " bits, " << c.nFrames << " frames");
        nFills = 0;
        ZQOSAUDIO h = ZQOSAudioOpen(c.nRate, c.nChannels, c.nBits, c.nFrames, Fill, &nFills);
        ASSERT_EQ(h != nullptr, c.bOpens);
        if (!h)
            continue;
        ZQOSAudioPause(h, 0);
        // The dummy driver asks for data at the pace of the rate: wait for the first fill.
        for (int i = 0; i < 2000 && nFills.load() == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(nFills.load(), 0);
        ZQOSAudioClose(h);
    }
    ZQOSAudioPrepare(); // once the backend runs there is nothing to prepare
}

} // namespace zqosaudiotest

namespace zqosaudiohandover
{

std::atomic<int> nFills{0};
std::atomic<int> nQuiet{0}; // fills of an output that was never unpaused

void Fill(void* pUser, uint8_t* pBuffer, int nBytes)
{
    for (int i = 0; i < nBytes; i++)
        pBuffer[i] = 0;
    static_cast<std::atomic<int>*>(pUser)->fetch_add(1);
}

bool WaitForFills(const std::atomic<int>& n, int nAtLeast, int nMs)
{
    for (int i = 0; i < nMs && n.load() < nAtLeast; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return n.load() >= nAtLeast;
}

int FillsDuring(int nMs)
{
    const int n0 = nFills.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
    return nFills.load() - n0;
}

// Outputs opened while the backend is still being prepared: the opener goes on at once, and
// each output behaves as if it had opened then: paused until asked, filled once playing,
// never filled while its lock is held, closed before the backend ran without harm.
// bDevice: the backend has a device (SDL's dummy driver), else none takes the outputs.
void RunHandedOver(bool bDevice)
{
    setenv("SDL_AUDIODRIVER", bDevice ? "dummy" : "zq-no-such-driver", 1);
    ZQOSAudioPrepare();
    nFills = nQuiet = 0;
    ZQOSAUDIO hPlaying = ZQOSAudioOpen(22050, 1, 16, 1024, Fill, &nFills);
    ZQOSAUDIO hPaused = ZQOSAudioOpen(11025, 2, 8, 512, Fill, &nQuiet);
    ZQOSAUDIO hClosedEarly = ZQOSAudioOpen(22050, 1, 16, 1024, Fill, &nQuiet);
    ASSERT_NE(hPlaying, nullptr);
    ASSERT_NE(hPaused, nullptr);
    ASSERT_NE(hClosedEarly, nullptr);
    ZQOSAudioPause(hClosedEarly, 0);
    ZQOSAudioClose(hClosedEarly);
    ZQOSAudioPause(hPlaying, 0);
    // Nothing is loaded before the start is over.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(nFills.load(), 0);
    // The lock holds across the backend's start: the device opens only once it is let go. The
    // start may end under it (ZQOSAudioLoadNow is allowed there, unlike an open or a close).
    ZQOSAudioLock(hPlaying);
    ZQOSAudioLoadNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(nFills.load(), 0);
    ZQOSAudioUnlock(hPlaying);
    EXPECT_TRUE(WaitForFills(nFills, 3, 3000));
    ZQOSAudioLock(hPlaying);
    EXPECT_EQ(FillsDuring(150), 0);
    ZQOSAudioUnlock(hPlaying);
    EXPECT_TRUE(WaitForFills(nFills, nFills.load() + 1, 3000));
    // 1024 frames at 22,050 Hz: one fill every 46 ms, whether heard or not.
    const int nInSecond = FillsDuring(1000);
    EXPECT_GE(nInSecond, 10);
    EXPECT_LE(nInSecond, 40);
    ZQOSAudioPause(hPlaying, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(FillsDuring(200), 0);
    EXPECT_EQ(nQuiet.load(), 0);
    ZQOSAudioPause(hPaused, 0);
    EXPECT_TRUE(WaitForFills(nQuiet, 1, 3000));
    ZQOSAudioClose(hPaused);
    ZQOSAudioClose(hPlaying);
    const int nAfterClose = nFills.load() + nQuiet.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(nFills.load() + nQuiet.load(), nAfterClose);
    // Once the backend has run, an open no longer waits for it: it succeeds or fails at once.
    ZQOSAUDIO hLater = ZQOSAudioOpen(22050, 1, 16, 1024, Fill, &nFills);
    EXPECT_EQ(hLater != nullptr, bDevice);
    ZQOSAudioClose(hLater);
}

TEST(ZQOSAUDIOHANDEDOVER, OutputsOpenedWhileTheBackendStartsPlayOnceItRuns)
{
    RunHandedOver(true);
}

TEST(ZQOSAUDIONODEVICE, OutputsHandedOverThatNoDeviceTakesAreFilledUnheard)
{
    RunHandedOver(false);
}

// A start that never says it is over still gets its sound, two seconds after the backend was
// asked for.
TEST(ZQOSAUDIOLATE, AStartThatNeverEndsStillHasItsOutputOpened)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const auto t0 = std::chrono::steady_clock::now();
    ZQOSAudioPrepare();
    nFills = 0;
    ZQOSAUDIO h = ZQOSAudioOpen(22050, 1, 16, 1024, Fill, &nFills);
    ASSERT_NE(h, nullptr);
    ZQOSAudioPause(h, 0);
    EXPECT_TRUE(WaitForFills(nFills, 1, 6000));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_GE(ms, 1900);
    ZQOSAudioClose(h);
}

// A start that is over while an output's lock is held, just as the preparing thread's deadline
// has passed: that thread holds the outputs handed to it and waits for the lock to open this
// one, so the word that the start is over must not wait for that thread in turn.
TEST(ZQOSAUDIOLOCKED, TheDeadlinePassingUnderAnOutputsLockHoldsNoOneUp)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const auto t0 = std::chrono::steady_clock::now();
    ZQOSAudioPrepare();
    nFills = 0;
    ZQOSAUDIO h = ZQOSAudioOpen(22050, 1, 16, 1024, Fill, &nFills);
    ASSERT_NE(h, nullptr);
    ZQOSAudioPause(h, 0);
    ZQOSAudioLock(h);
    // Nobody says the start is over: at its deadline the thread starts the backend and takes
    // the output up, then waits for the lock held here.
    bool bTakenUp = false;
    for (int i = 0; i < 20000 && !(bTakenUp = ZQOSAudioIsBeingOpened(h) != 0); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    ZQOSAudioLoadNow();
    const int nFillsWhileLocked = nFills.load();
    ZQOSAudioUnlock(h);
    EXPECT_TRUE(bTakenUp);
    EXPECT_GE(ms, 1900);
    EXPECT_EQ(nFillsWhileLocked, 0);
    EXPECT_TRUE(WaitForFills(nFills, 1, 3000));
    ZQOSAudioClose(h);
}

// A program that ends before its start is over (a broken screen file, say) ends at once: the
// thread waiting to load the backend does not hold its exit for two seconds, nor load it.
TEST(ZQOSAUDIOLATE, AProgramEndingBeforeItsStartIsOverEndsAtOnce)
{
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ZQOSAudioPrepare();
        ZQOSAUDIO h = ZQOSAudioOpen(22050, 1, 16, 1024, Fill, &nFills);
        exit(h ? 0 : 3);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_LT(ms, 1000);
}

} // namespace zqosaudiohandover
