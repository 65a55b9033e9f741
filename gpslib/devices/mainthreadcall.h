#pragma once
// Steps that must run on the main thread (the user database and the POI container belong to
// it), asked for from the link's threads: the step is posted to the main window and the
// asking thread waits on an event until it has run. The main window's procedure hands every
// message to SockMainThreadMessage first.
#include "lumora/platform/linux/zqos.h"

enum : UINT { WM_SOCKDEVICE_MAINCALL = WM_USER + 0x1D4C }; // lParam: the call record

// The thread that runs the message loop calls this once before the link starts (the
// application's start, a test's main loop).
void SockMainThreadHere();
bool SockIsMainThread();
// Runs pfnStep(pContext) on the main thread: at once when called there, else posted and
// waited for (up to 30 s). 1 when the step ran; 0 when there is no main window or it did not
// take the step in time (the step then never runs).
int SockRunOnMainThread(void (*pfnStep)(void*), void* pContext);
// The main window's share: 1 when the message was a posted step (which has now run).
int SockMainThreadMessage(UINT nMessage, WPARAM wParam, LPARAM lParam);

// While one lives on the main thread, that thread waits for the link's threads (it stops the
// link): steps asked for meanwhile are given up at once instead of after the full wait.
class SOCKMAINBLOCK
{
public:
    SOCKMAINBLOCK();
    ~SOCKMAINBLOCK();
    SOCKMAINBLOCK(const SOCKMAINBLOCK&) = delete;
    SOCKMAINBLOCK& operator=(const SOCKMAINBLOCK&) = delete;

private:
    bool bCounted;
};

// Any callable, through SockRunOnMainThread.
template <class F> int SockRunOnMain(F step)
{
    return SockRunOnMainThread([](void* p) { (*static_cast<F*>(p))(); }, &step);
}
