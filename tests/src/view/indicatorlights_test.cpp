// The status lights: the pass the thread makes for each state of the requests (alarm, level
// blink at a rate, heartbeat, idle), the requests that expire, and the thread itself, which
// writes "Light:" lines and stops within one pass.
#include "src/view/indicatorlights.h"

#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

// Checks the lights at three depths: the pass function takes plain values and returns a LIGHTPASS,
// expiry takes the time as an argument, and the last two tests start the real thread. The running
// thread is watched through the trace hook, which appends to aLines under mutexLines while the
// test polls. The object is stopped, and its block left, before the hook is taken away.
TEST(INDICATORLIGHTS, EachPassFollowsTheRequests)
{
    struct {
        const char* szName;
        int bAlarm, bHeartbeat, nA, nB, nRate, bPhase;
        // The rate rows fit a shown time of 1000 - 10 * rate ms and a dark time of half that: rate
        // 50 gives 500 and 250, rate 0 gives 1000 and 500.
        int a, b, nWait, bPhaseAfter, nBeats;
    } aCases[] = {
        {"alarm, phase clear", 1, 0, 1, 2, 0, 0, 0, 3, 100, 1, 0},
        {"alarm, phase set", 1, 1, 0, 0, 0, 1, 3, 0, 100, 0, 0},
        {"rate 50, levels shown", 0, 0, 1, 2, 50, 1, 1, 2, 500, 0, 0},
        {"rate 50, dark", 0, 0, 1, 2, 50, 0, 0, 0, 250, 1, 0},
        {"rate 0", 0, 0, 1, 0, 0, 1, 1, 0, 1000, 0, 0},
        {"rate 100: no wait", 0, 0, 0, 1, 100, 1, 0, 1, 0, 0, 0},
        {"a rate above 100 is 100", 0, 0, 0, 1, 250, 0, 0, 0, 0, 1, 0},
        {"a negative rate is 0", 0, 0, 0, 1, -20, 0, 0, 0, 500, 1, 0},
        {"heartbeat", 0, 1, 0, 0, 0, 1, 0, 0, 1000, 0, 2},
        {"idle", 0, 0, 0, 0, 70, 1, 0, 0, 100, 0, 0},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szName);
        LIGHTPASS p = IndicatorLightsPass(c.bAlarm, c.bHeartbeat, c.nA, c.nB, c.nRate, c.bPhase);
        EXPECT_EQ(p.a, c.a);
        EXPECT_EQ(p.b, c.b);
        EXPECT_EQ(p.nWaitMs, c.nWait);
        EXPECT_EQ(p.bPhase, c.bPhaseAfter);
        EXPECT_EQ(p.nBeats, c.nBeats);
        // The beat length counts only with beats: two of 50 ms plus the 1000 ms wait make the 1.1
        // s pass.
        if (p.nBeats) {
            EXPECT_EQ(p.nBeatMs, 50);
        }
    }
}

TEST(INDICATORLIGHTS, RequestsOlderThan10SecondsGoOff)
{
    IndicatorLights lights;
    lights.SetAlertRequest(1, 1000);
    lights.SetGuidanceRequest(1, 5000);
    lights.ExpireRequests(11000);
    EXPECT_EQ(lights.abAlarm[IndicatorLights::ALARM_ALERT], 1) << "exactly 10 s";
    lights.ExpireRequests(11001);
    EXPECT_EQ(lights.abAlarm[IndicatorLights::ALARM_ALERT], 0);
    EXPECT_EQ(lights.abAlarm[IndicatorLights::ALARM_GUIDANCE], 1);
    // Across the tick counter's wrap.
    lights.SetAlertRequest(1, 0xFFFFF000u);
    // The age must be an unsigned difference: 0x100 - 0xFFFFF000 wraps to 0x1100, or 4352 ms,
    // still on; at 0x2000 it is 12288 ms, past the limit.
    lights.ExpireRequests(0x00000100u);
    EXPECT_EQ(lights.abAlarm[IndicatorLights::ALARM_ALERT], 1);
    lights.ExpireRequests(0x00002000u);
    EXPECT_EQ(lights.abAlarm[IndicatorLights::ALARM_ALERT], 0);
}

namespace
{
// At namespace scope because the hook's lambda captures nothing.
std::mutex mutexLines;
std::vector<std::u16string> aLines;
} // namespace

TEST(INDICATORLIGHTS, TheThreadWritesLightLinesAndStopsWithinOnePass)
{
    aLines.clear();
    ZQOSSetTraceHook([](const char16_t* p) {
        std::lock_guard<std::mutex> lock(mutexLines);
        aLines.push_back(p);
    });
    {
        IndicatorLights lights;
        lights.bHeartbeat = 1; // the longest pass: 1.1 s
        lights.StartThread();
        EXPECT_TRUE(lights.IsRunning());
        lights.StartThread(); // once
        auto tStart = std::chrono::steady_clock::now();
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutexLines);
                if (aLines.size() >= 3)
                    break;
            }
            // Fails a silent thread instead of polling forever.
            ASSERT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The requests change while the thread runs (no tearing under ThreadSanitizer).
        lights.nLevelA = 1;
        lights.nRate = 50;
        lights.abAlarm[0] = 1;
        auto tStop = std::chrono::steady_clock::now();
        lights.Stop();
        EXPECT_FALSE(lights.IsRunning());
        EXPECT_LT(std::chrono::steady_clock::now() - tStop, std::chrono::milliseconds(1100));
    }
    ZQOSSetTraceHook(nullptr);
    std::lock_guard<std::mutex> lock(mutexLines);
    ASSERT_GE(aLines.size(), 3u);
    // Fixed indices hold because lines are only appended, and these three came before the requests
    // changed.
    EXPECT_EQ(aLines[0], u"Light: 2 0\n");
    EXPECT_EQ(aLines[1], u"Light: 0 1\n");
    EXPECT_EQ(aLines[2], u"Light: 0 0\n");
}

TEST(INDICATORLIGHTS, StoppingAThreadNeverStartedIsHarmless)
{
    IndicatorLights lights;
    lights.Stop();
    EXPECT_FALSE(lights.IsRunning());
    lights.StartThread(); // a stopped object may start again
    EXPECT_TRUE(lights.IsRunning());
    lights.Stop();
}
