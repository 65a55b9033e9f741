// zqos: automatic- and manual-reset events over a mutex and a condition variable, and the
// wait source that lets tests answer waits without the time passing.
#include "lumora/platform/linux/zqos.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

struct ZQOSEVENT_ {
    std::mutex mtx;
    std::condition_variable cv;
    bool bSignalled = false; // guarded by mtx
    bool bManual = false;    // a manual event stays set until reset
};

static std::atomic<ZQOSWAITSOURCE> pfnWaitSource{nullptr};

ZQOSEVENT ZQOSCreateEvent()
{
    return new (std::nothrow) ZQOSEVENT_;
}

ZQOSEVENT ZQOSCreateManualEvent(int bSignalled)
{
    ZQOSEVENT hEvent = new (std::nothrow) ZQOSEVENT_;
    if (hEvent) {
        hEvent->bManual = true;
        hEvent->bSignalled = bSignalled != 0;
    }
    return hEvent;
}

void ZQOSResetEvent(ZQOSEVENT hEvent)
{
    std::lock_guard<std::mutex> lock(hEvent->mtx);
    hEvent->bSignalled = false;
}

void ZQOSDestroyEvent(ZQOSEVENT hEvent)
{
    delete hEvent;
}

void ZQOSSetEvent(ZQOSEVENT hEvent)
{
    // Notified under the lock: a waiter that takes the signal may destroy the event as soon
    // as it runs, and must not find the setter still inside the condition variable.
    std::lock_guard<std::mutex> lock(hEvent->mtx);
    hEvent->bSignalled = true;
    if (hEvent->bManual)
        hEvent->cv.notify_all();
    else
        hEvent->cv.notify_one();
}

int ZQOSWaitEvent(ZQOSEVENT hEvent, uint32_t nTimeout)
{
    ZQOSWAITSOURCE pfn = pfnWaitSource.load();
    if (pfn)
        return pfn(hEvent, nTimeout);
    std::unique_lock<std::mutex> lock(hEvent->mtx);
    if (!hEvent->cv.wait_for(lock, std::chrono::milliseconds(nTimeout),
                             [hEvent] { return hEvent->bSignalled; }))
        return 0;
    if (!hEvent->bManual)
        hEvent->bSignalled = false; // automatic reset: this wait takes the signal
    return 1;
}

void ZQOSSetWaitSource(ZQOSWAITSOURCE pfnWait)
{
    pfnWaitSource = pfnWait;
}
