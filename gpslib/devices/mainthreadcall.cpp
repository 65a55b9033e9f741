#include "gpslib/devices/mainthreadcall.h"

#include <atomic>

static std::atomic<uint32_t> nMainThreadId{0};
static std::atomic<bool> bMainThreadKnown{false};
static std::atomic<int> nMainBlocked{0};

// The record of one posted step, held by the waiter and by the message: whichever lets go
// last frees it (the event may still be inside its setting when the waiter wakes).
struct SOCKMAINCALL {
    void (*pfnStep)(void*);
    void* pContext;
    ZQOSEVENT hDone;
    std::atomic<int> nState; // CALL_*
    std::atomic<int> nHolders;
};
enum { CALL_PENDING, CALL_RUNNING, CALL_DONE, CALL_ABANDONED };

static const uint32_t MAINCALL_STEP_MS = 100;
static const int MAINCALL_STEPS = 300;

void SockMainThreadHere()
{
    nMainThreadId = ZQOSGetCurrentThreadId();
    bMainThreadKnown = true;
}

bool SockIsMainThread()
{
    return bMainThreadKnown && nMainThreadId == ZQOSGetCurrentThreadId();
}

static void ReleaseCall(SOCKMAINCALL* pCall)
{
    if (--pCall->nHolders > 0)
        return;
    ZQOSDestroyEvent(pCall->hDone);
    delete pCall;
}

SOCKMAINBLOCK::SOCKMAINBLOCK() : bCounted(SockIsMainThread())
{
    if (bCounted)
        nMainBlocked++;
}

SOCKMAINBLOCK::~SOCKMAINBLOCK()
{
    if (bCounted)
        nMainBlocked--;
}

int SockRunOnMainThread(void (*pfnStep)(void*), void* pContext)
{
    if (SockIsMainThread()) {
        pfnStep(pContext);
        return 1;
    }
    ZQHWND hWnd = ZQGetMainWindow();
    if (!hWnd)
        return 0;
    auto* pCall = new SOCKMAINCALL{pfnStep, pContext, ZQOSCreateEvent(), {CALL_PENDING}, {2}};
    if (!pCall->hDone) {
        delete pCall;
        return 0;
    }
    ZQOSPostMessage(hWnd, WM_SOCKDEVICE_MAINCALL, 0, LPARAM(pCall));
    for (int nStep = 0; pCall->nState != CALL_DONE; nStep++) {
        if (ZQOSWaitEvent(pCall->hDone, MAINCALL_STEP_MS))
            continue;
        int nExpected = CALL_PENDING;
        // Given up only while the step has not begun; a running step is always waited for.
        if ((nStep >= MAINCALL_STEPS || nMainBlocked > 0) &&
            pCall->nState.compare_exchange_strong(nExpected, CALL_ABANDONED)) {
            ReleaseCall(pCall);
            return 0;
        }
    }
    ReleaseCall(pCall);
    return 1;
}

int SockMainThreadMessage(UINT nMessage, WPARAM, LPARAM lParam)
{
    if (nMessage != WM_SOCKDEVICE_MAINCALL || !lParam)
        return 0;
    SockMainThreadHere();
    auto* pCall = reinterpret_cast<SOCKMAINCALL*>(lParam);
    int nExpected = CALL_PENDING;
    if (pCall->nState.compare_exchange_strong(nExpected, CALL_RUNNING)) {
        pCall->pfnStep(pCall->pContext);
        pCall->nState = CALL_DONE;
        ZQOSSetEvent(pCall->hDone);
    }
    ReleaseCall(pCall); // an abandoned step never runs: its waiter is gone
    return 1;
}
