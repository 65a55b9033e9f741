#pragma once
// The device's two status lights, driven by a thread of their own: an alternating alarm
// blink, a level blink whose speed follows a rate, and a slow heartbeat. The main screen and
// the directions layer write the request fields (single words, atomic, no lock); the thread
// only reads them, and a change takes effect at its next pass. On the desktop each change of
// the lights is a "Light: a b" line on the debug output. One program-wide instance
// (theIndicatorLights), stopped and joined when the program ends.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// One pass of the light thread: what it shows, for how long, and the phase it leaves.
struct LIGHTPASS {
    int nBeats = 0;   // heartbeat flashes shown before the pair: (2, 0), then (0, 1)
    int nBeatMs = 0;  // each flash's time
    int a = 0, b = 0; // the pair shown for the wait
    int nWaitMs = 0;
    int bPhase = 0; // the phase after the pass
};

// The pass for a state of the requests and the phase before it. A rate above 100 counts as
// 100 and a negative one as 0.
LIGHTPASS IndicatorLightsPass(int bAlarm, int bHeartbeat, int nLevelA, int nLevelB, int nRate,
                              int bPhase);

class IndicatorLights
{
public:
    enum {
        ALARM_ALERT = 0,     // a spoken GPS alert
        ALARM_GUIDANCE = 1,  // the guidance's alert: the vehicle left the route
        ALARM_OVERSPEED = 2, // the vehicle drives above the limit
        ALARM_FLAGS = 3,
        REQUEST_EXPIRY_MS = 10000,
    };

    IndicatorLights() = default;
    ~IndicatorLights() { Stop(); }
    IndicatorLights(const IndicatorLights&) = delete;
    IndicatorLights& operator=(const IndicatorLights&) = delete;

    // Starts the thread unless it runs.
    void StartThread();
    // Sets the stop flag, wakes the thread and waits for it (it ends within one pass).
    void Stop();
    int IsRunning() const { return thread.joinable() ? 1 : 0; }
    // Shows the pair: a "Light: a b" line on the debug output, or the test hook.
    void SetLights(int a, int b);

    // The main screen's requests: an alert or guidance request on (with the tick) or off; a
    // request on for more than 10 s goes off by itself at the next ExpireRequests.
    void SetAlertRequest(int bOn, uint32_t nNow);
    void SetGuidanceRequest(int bOn, uint32_t nNow);
    void SetRouteSearch(int bOn) { bHeartbeat = bOn ? 1 : 0; }
    // The directions layer's warnings: above the limit (as long as it lasts), and off the
    // route (a guidance request, with its tick, that goes off by itself after 10 s).
    void SetOverspeed(int bOn) { abAlarm[ALARM_OVERSPEED] = bOn ? 1 : 0; }
    void SetAlert(int bOn, uint32_t nNow) { SetGuidanceRequest(bOn, nNow); }
    void ExpireRequests(uint32_t nNow);
    // The level blink's values and speed (the directions layer's light table).
    void SetLevels(int a, int b, int nNewRate)
    {
        nLevelA = a;
        nLevelB = b;
        nRate = nNewRate;
    }

    std::atomic<int32_t> abAlarm[ALARM_FLAGS] = {};
    std::atomic<int32_t> bHeartbeat{0};
    std::atomic<int32_t> bPhase{0};
    std::atomic<int32_t> bStop{0};
    std::atomic<int32_t> nLevelA{0}, nLevelB{0}, nRate{0};
    uint32_t anRequestTick[ALARM_FLAGS] = {}; // main thread only
    // Tests: receives the pairs instead of the debug output (set before the thread starts).
    void (*pfnShow)(int a, int b) = nullptr;

private:
    void Run();
    // Waits the time unless the stop flag is set first; false when stopping.
    bool Wait(int nMs);

    std::thread thread;
    std::mutex mutex; // only for the waits, so that Stop wakes the thread at once
    std::condition_variable wake;
};

extern IndicatorLights theIndicatorLights;
