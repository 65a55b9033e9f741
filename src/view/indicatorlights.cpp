/*
 * Works out what the two lights show from the current requests and blinks them from a worker
 * thread. Run gathers the request fields, asks IndicatorLightsPass for one pass, shows it and
 * waits it out, carrying the phase over to the next pass. New requests do not wake the thread;
 * only Stop cuts a wait short.
 */
#include "src/view/indicatorlights.h"

#include "gpslib/globals/appglobals.h"

#include <chrono>

IndicatorLights theIndicatorLights;

// An alarm hides the level blink, and the level blink hides the heartbeat.
LIGHTPASS IndicatorLightsPass(int bAlarm, int bHeartbeat, int nLevelA, int nLevelB, int nRate,
                              int bPhase)
{
    LIGHTPASS pass;
    if (bAlarm) {
        // The alternate blink: one light, then the other, every 100 ms.
        pass.a = bPhase ? 3 : 0;
        pass.b = bPhase ? 0 : 3;
        pass.nWaitMs = 100;
        pass.bPhase = !bPhase;
    } else if (nLevelA != 0 || nLevelB != 0) {
        // On for two thirds of each period: 1.5 s at rate 0, no wait at rate 100.
        int nClamped = nRate > 100 ? 100 : nRate < 0 ? 0 : nRate;
        // At rate 50 c is 250, so the lights are on for 500 ms and off for 250 ms.
        int c = 500 - 5 * nClamped;
        if (bPhase) {
            pass.a = nLevelA;
            pass.b = nLevelB;
            pass.nWaitMs = 2 * c;
        } else {
            // The dark part: the pair keeps the zeros that LIGHTPASS starts with.
            pass.nWaitMs = c;
        }
        pass.bPhase = !bPhase;
    } else {
        pass.bPhase = 0;
        if (bHeartbeat) {
            pass.nBeats = 2;
            pass.nBeatMs = 50;
            pass.nWaitMs = 1000;
        } else {
            pass.nWaitMs = 100;
        }
    }
    return pass;
}

void IndicatorLights::StartThread()
{
    if (thread.joinable())
        return;
    // Cleared before the thread starts, or Run would end at once after an earlier Stop.
    bStop = 0;
    thread = std::thread(&IndicatorLights::Run, this);
}

void IndicatorLights::Stop()
{
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the waiter's
        // test of the flag and its sleep.
        std::lock_guard<std::mutex> lock(mutex);
        bStop = 1;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void IndicatorLights::SetLights(int a, int b)
{
    if (pfnShow)
        pfnShow(a, b);
    else
        DebugPrint(u"Light: %d %d\n", a, b);
}

bool IndicatorLights::Wait(int nMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // A pass without a wait must still notice the stop flag.
    if (nMs <= 0)
        return !bStop;
    wake.wait_for(lock, std::chrono::milliseconds(nMs), [this] { return bStop != 0; });
    return !bStop;
}

void IndicatorLights::Run()
{
    while (!bStop) {
        int bAlarm = 0;
        for (const auto& f : abAlarm)
            bAlarm |= f != 0;
        LIGHTPASS pass = IndicatorLightsPass(bAlarm, bHeartbeat, nLevelA, nLevelB, nRate, bPhase);
        bPhase = pass.bPhase;
        if (pass.nBeats) {
            SetLights(2, 0);
            if (!Wait(pass.nBeatMs))
                break;
            SetLights(0, 1);
            if (!Wait(pass.nBeatMs))
                break;
        }
        SetLights(pass.a, pass.b);
        if (!Wait(pass.nWaitMs))
            break;
    }
}

void IndicatorLights::SetAlertRequest(int bOn, uint32_t nNow)
{
    abAlarm[ALARM_ALERT] = bOn ? 1 : 0;
    if (bOn)
        anRequestTick[ALARM_ALERT] = nNow;
}

void IndicatorLights::SetGuidanceRequest(int bOn, uint32_t nNow)
{
    abAlarm[ALARM_GUIDANCE] = bOn ? 1 : 0;
    if (bOn)
        anRequestTick[ALARM_GUIDANCE] = nNow;
}

void IndicatorLights::ExpireRequests(uint32_t nNow)
{
    // The unsigned difference stays right when the tick counter wraps: a request at 0xFFFFFFF6 is
    // 15 ms old at tick 5. The overspeed flag is left out, as it lasts until it is switched off.
    for (int i : {int(ALARM_ALERT), int(ALARM_GUIDANCE)})
        if (abAlarm[i] && nNow - anRequestTick[i] > uint32_t(REQUEST_EXPIRY_MS))
            abAlarm[i] = 0;
}
