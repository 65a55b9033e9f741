// The process shell.
//
// One run of the restart loop:
//   ZQRunOnce: identify the device, check memory, create the console and the main window
//     WM_CREATE: timers 2 (5 s) and 3 (100 ms)
//     first tick of timer 3: stop it, ZQEngineInit; on success timer 1 (5 ms) and the key map,
//                            on failure the engine is stopped again and the window destroyed
//     timers 1 and 2: the engine clock (ZQEngineClock) ticks theScreen's two chains
//     WM_CLOSE (ZQQuit, ZQPostClose, PC command 3, SIGINT/SIGTERM, the close box):
//       console destroyed, ZQEngineDone, theScreen cleared, window destroyed
//     WM_DESTROY: WM_QUIT ends the message loop
//   then AppOnExitCode(restart code); a non-zero code starts the next run.
#include "lumora/platform/linux/shell/zqmain_linux.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/linux/shell/zqconsole_linux.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/shell/zqengine.h"
#include "lumora/platform/linux/shell/zqkeymap.h"
#include "lumora/platform/linux/shell/zqmachine_engine.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

ZQSHELL theShell;

static const char16_t* const szProductTitle = u"Zerv 2006";
static const uint32_t nMinimumFreeMemory = 6291456;          // 6 MB
static const DWORD nHiddenPageLimit = 10485760;              // 10 MB: purges caches when minimised
static const int nIdleEvery = 100;                           // pending messages between idle frames
static const uint32_t nResyncAfter = 2000;                   // ms: a later chain runs one tick only
static const UINT nClockPeriod = 5, nSlowClockPeriod = 5000; // ms
// The engine starts on the message loop's first pass, once the window's creation is handled:
// a start timer that waited on would only keep the driver from the map.
static const UINT nStartPeriod = 0;

static int IsActive()
{
    return theShell.bActive1 && theShell.bActive2;
}

void ZQDebugHook() {}

// ---- Small commands ----------------------------------------------------------------------

void ZQPostClose()
{
    ZQOSPostMessage(ZQGetMainWindow(), WM_CLOSE, 0, 0);
}

void ZQQuit(int nCode)
{
    theShell.nRestartCode = nCode;
    ZQPostClose();
}

// A minimised program keeps little: the page limit is lowered for a moment, so that the
// caches are purged down to it.
static void MarkMinimized()
{
    theShell.bMinimized = 1;
    DWORD nLimit = 0, nReserve = 0;
    GmmGetLimits(&nLimit, &nReserve);
    GmmSetLimits(nHiddenPageLimit, nReserve);
    GmmSetLimits(nLimit, nReserve);
}

void ZQHideMainWindow()
{
    MarkMinimized();
    ZQOSShowWindow(ZQGetMainWindow(), ZQOS_MINIMIZE);
}

// The window was minimised, by the program or by the window system's own button: the
// application learns it once the hidden mark is set.
static LRESULT OnMinimized()
{
    if (!theShell.bMinimized)
        MarkMinimized();
    theAppHooks.pfnAppOnMinimize();
    return 0;
}

void ZQTrayIcon(int bAdd)
{
    if (bool(bAdd) == bool(theShell.bTrayIcon))
        return;
    theShell.bTrayIcon = bAdd ? 1 : 0;
    ZQOSSetTrayIcon(theShell.bTrayIcon);
}

int ZQIsMinimized()
{
    return theShell.bMinimized;
}

void ZQSetRunMinimized(int bRun)
{
    theShell.bRunMinimized = bRun;
}

void ZQGetProgramFolder()
{
    char szPath[4096];
    std::string sFolder = "./";
    if (ZQOSGetProgramPath(szPath, sizeof(szPath))) {
        sFolder = szPath;
        sFolder.erase(sFolder.rfind('/') + 1); // the separator stays at its end
    }
    const size_t nCapacity = sizeof(theShell.szProgramFolder) / sizeof(char16_t);
    ZQOSUtf8ToWide(sFolder.c_str(), theShell.szProgramFolder, nCapacity);
    ZQSetProgramFolder(sFolder.c_str());
}

void ZQPcCommand(ZQHWND hWnd, int nCode)
{
    switch (nCode) {
    case 1:
        theShell.bSyncStart = 1;
        ZQQuit(1);
        break;
    case 2:
    case 4:
        theShell.bSyncStart = 0;
        ZQQuit(1);
        break;
    case 3:
        ZQOSPostMessage(hWnd, WM_CLOSE, 0, 0);
        break;
    case 5:
        break;
    default:
        ZQOSMessageBox(hWnd, u"Unsupported PC command!", szProductTitle, ZQMB_OK);
        break;
    }
}

// ---- Debug keys --------------------------------------------------------------------------

static void ShowClockTitle(ZQHWND hWnd)
{
    ZQOSSetWindowText(hWnd, bEnginePaused    ? u"Lumora - Paused"
                            : theShell.bSlow ? u"Lumora - Slow"
                                             : u"Lumora");
}

// F1-F6, F8 and F9 are the shell's own; true when the key was one of them.
static bool DebugKey(ZQHWND hWnd, int nKey)
{
    switch (nKey) {
    case VK_F1:
        ZQConsoleClearDump();
        if (theScreen)
            theScreen->Dump();
        return true;
    case VK_F2:
        ZQConsoleClearDump();
        ZQSpriteStockDump();
        return true;
    case VK_F3:
        ZQConsoleClearDump();
        ZQBmpStockDump();
        return true;
    case VK_F4:
        bEnginePaused ^= 1;
        ShowClockTitle(hWnd);
        return true;
    case VK_F5:
        theShell.bSlow = !theShell.bSlow;
        ShowClockTitle(hWnd);
        return true;
    case VK_F6:
        ZQBmpStockReloadAll();
        return true;
    case VK_F8:
        bScreenshotRequested = 1;
        return true;
    case VK_F9:
        ZQConsoleToggle();
        return true;
    }
    return false;
}

// ---- Engine clock ------------------------------------------------------------------------

// Every second timer message alternates a press and its release at a random point.
static void MonkeyTest(ZQHWND hWnd)
{
    srand(ZQOSGetTickCount());
    if (!theScreen || !theScreen->pDisplay || theShell.nMonkeyCounter % 2 != 0) {
        theShell.nMonkeyCounter++;
        return;
    }
    if (!theShell.bMonkeyPressed) {
        int nWidth = theScreen->pDisplay->nWidth, nHeight = theScreen->pDisplay->nHeight;
        theShell.nMonkeyX = nWidth > 0 ? rand() % nWidth : 0;
        theShell.nMonkeyY = nHeight > 0 ? rand() % nHeight : 0;
    }
    LPARAM lPoint = LPARAM((uint32_t(theShell.nMonkeyY) << 16) | uint32_t(theShell.nMonkeyX));
    ZQOSPostMessage(hWnd, theShell.bMonkeyPressed ? WM_LBUTTONUP : WM_LBUTTONDOWN, 1, lPoint);
    theShell.bMonkeyPressed = !theShell.bMonkeyPressed;
    theShell.nMonkeyCounter++;
}

// Every 100th timer message leaves a line in the memory log.
static void LogMemory()
{
    if (++theShell.nTimerMessages % 100 != 0)
        return;
    FILE* pFile = ZQFileOpen(u"\\memlog.txt", "a");
    if (!pFile)
        return;
    fprintf(pFile, "%d memory free\n", int(ZQOSGetAvailableMemory()));
    fclose(pFile);
}

typedef void (ZQSCREEN::*ZQSCREENTICK)();
typedef void (ZQSCREENSTATE::*ZQSTATETICK)();

// One catch-up chain: a tick for every period elapsed since its due time. A chain never
// started, or more than two seconds late, runs one tick and continues from now. The period
// is read again on every tick, so a screen may change it at any time.
static int RunChain(DWORD nNow, DWORD ZQSCREEN::*pDue, DWORD ZQSCREEN::*pPeriod,
                    ZQSCREENTICK pfnTick, ZQSTATETICK pfnStateTick)
{
    int nTicks = 0;
    if (!theScreen)
        return 0;
    DWORD& nDue = theScreen->*pDue;
    if (nDue == 0 || int32_t(nNow - nResyncAfter - nDue) > 0)
        nDue = nNow - theScreen->*pPeriod;
    while (theScreen && theScreen->*pDue != 0 && int32_t(theScreen->*pDue - nNow) < 0) {
        ZQSCREEN* pScreen = theScreen;
        if (bMemoryLow)
            ZQRestoreReserve();
        DWORD nPeriod = pScreen->*pPeriod ? pScreen->*pPeriod : 1; // a zero period would hang
        pScreen->*pDue += theShell.bSlow ? 10 * nPeriod : nPeriod;
        (pScreen->*pfnTick)();
        if (pScreen == theScreen && pScreen->pCurrentState)
            (pScreen->pCurrentState->*pfnStateTick)();
        nTicks++;
    }
    return nTicks;
}

// The first tick of timer 3: the engine start.
static LRESULT StartEngine(ZQHWND hWnd)
{
    ZQOSKillTimer(hWnd, ZQ_TIMER_START);
    if (!ZQEngineInit()) {
        // What the start did build is taken down again, so a restart finds nothing of it.
        ZQEngineDone();
        theScreen = nullptr;
        ZQOSDestroyWindow(hWnd);
        return 0;
    }
    int nRv = ZQOSSetTimer(hWnd, ZQ_TIMER_CLOCK, nClockPeriod);
    ZQASSERT(nRv);
    ZQLoadKeyMap();
    return 0;
}

static LRESULT OnTimer(ZQHWND hWnd, UINT nTimer)
{
    if (theShell.bMinimized && !theShell.bRunMinimized)
        return 0;
    if (bMemoryLow)
        ZQRestoreReserve();
    if (bEnginePaused)
        return 0;
    if (theShell.bMonkeyTest)
        MonkeyTest(hWnd);
    ZQDebugHook();
    if (nTimer == ZQ_TIMER_START)
        return StartEngine(hWnd);
    return ZQEngineClock();
}

LRESULT ZQEngineClock()
{
    if (!theScreen)
        return 1;
    DWORD nNow = ZQOSGetTickCount();
    LogMemory();
    int nTicks = RunChain(nNow, &ZQSCREEN::nDueTimeA, &ZQSCREEN::nTickPeriodA, &ZQSCREEN::TickA,
                          &ZQSCREENSTATE::TickA);
    nTicks += RunChain(nNow, &ZQSCREEN::nDueTimeB, &ZQSCREEN::nTickPeriodB, &ZQSCREEN::TickB,
                       &ZQSCREENSTATE::TickB);
    if (nTicks && theScreen && !theShell.bMinimized && IsActive())
        ZQUpdateScreen();
    if (bMemoryLow)
        ZQRestoreReserve();
    ZQSetBusyCursor(0);
    return 1;
}

// ---- Main window -------------------------------------------------------------------------

static const char* const aConsoleHelp[] = {
    "Lumora Debug Console 0.3", "F1 - Window/Layer/Sprite dump",
    "F2 - Sprite stock dump",   "F3 - Bitmap stock dump",
    "F4 - Pause game",          "F5 - Slow game",
    "F8 - Take screenshot",     "F9 - Show/Hide this window",
};

static LRESULT OnCreate(ZQHWND hWnd)
{
    ZQSetMainWindow(hWnd);
    theShell.bActive1 = theShell.bActive2 = 1;
    ZQTrayIcon(1);
    ZQOSSetTimer(hWnd, ZQ_TIMER_SLOW_CLOCK, nSlowClockPeriod);
    ZQOSSetTimer(hWnd, ZQ_TIMER_START, nStartPeriod);
    for (const char* szLine : aConsoleHelp)
        theAppHooks.pfnAppLog(szLine);
    return 1;
}

static LRESULT OnClose(ZQHWND hWnd)
{
    ZQConsoleDestroy();
    ZQEngineDone();
    theScreen = nullptr;
    ZQOSDestroyWindow(hWnd);
    return 1;
}

static LRESULT OnSetFocus(ZQHWND hWnd)
{
    theShell.bActive1 = theShell.bActive2 = 1;
    if (theShell.bMinimized) {
        theShell.bMinimized = 0;
        ZQOSShowWindow(hWnd, ZQOS_SHOW);
        ZQDeviceRestore();
        theAppHooks.pfnAppOnRestore();
        return 1;
    }
    if (bEnginePaused) {
        bEnginePaused = 0;
        ZQOSShowWindow(hWnd, ZQOS_SHOW);
        if (theScreen && theScreen->lWindows.GetCount() > 0)
            theScreen->lWindows[0]->InvalidateAll();
    }
    return 0;
}

static LRESULT OnPaint(ZQHWND hWnd)
{
    if (!IsActive())
        return 1;
    if (theScreen && theScreen->lWindows.GetCount() > 0) {
        theScreen->lWindows[0]->InvalidateAll();
        ZQUpdateScreen();
    } else {
        ZQOSFillClient(hWnd, 0);
    }
    return 1;
}

// The notification header a WM_NOTIFY points to.
struct ZQNMHDR {
    ZQHWND hwndFrom;
    uintptr_t idFrom;
    UINT code;
};

static LRESULT OnNotify(WPARAM wParam, LPARAM lParam)
{
    const ZQNMHDR* pHeader = reinterpret_cast<const ZQNMHDR*>(lParam);
    char szLine[128];
    snprintf(szLine, sizeof(szLine), "WM_NOTIFY (ctl: %08x), code: %08x, from: %08x, %08x\n",
             unsigned(wParam), pHeader ? pHeader->code : 0u,
             pHeader ? unsigned(reinterpret_cast<uintptr_t>(pHeader->hwndFrom)) : 0u,
             pHeader ? unsigned(pHeader->idFrom) : 0u);
    std::u16string sLine(szLine, szLine + strlen(szLine));
    ZQOSDebugOutput(sLine.c_str());
    return 1;
}

static LRESULT OnKeyDown(ZQHWND hWnd, WPARAM wParam, LPARAM lParam)
{
    if (!IsActive())
        return 0;
    theShell.nLastRawKey = int(wParam);
    if (!DebugKey(hWnd, int(wParam)))
        ZQKeyInput(WM_KEYDOWN, wParam, lParam);
    return 1;
}

// Messages the shell leaves alone: the application, the traffic receiver, then the default.
static LRESULT FallThrough(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    theAppHooks.pfnAppOnSystemMessage(nMessage, wParam, lParam);
    theAppHooks.pfnTmcReceiverWndProc(hWnd, WORD(nMessage), WORD(wParam), lParam);
    return ZQOSDefWindowProc(hWnd, nMessage, wParam, lParam);
}

LRESULT ZQMainWndProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    switch (nMessage) {
    case WM_CREATE:
        return OnCreate(hWnd);
    case WM_DESTROY:
        ZQTrayIcon(0);
        ZQOSPostQuitMessage(0);
        return 1;
    case WM_CLOSE:
        return OnClose(hWnd);
    case WM_SETFOCUS:
        return OnSetFocus(hWnd);
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED)
            return OnMinimized();
        return ZQOSDefWindowProc(hWnd, nMessage, wParam, lParam);
    case WM_KILLFOCUS:
        if (theShell.bMinimized)
            return 1;
        bEnginePaused = 1;
        return 0;
    case WM_PAINT:
        return OnPaint(hWnd);
    case WM_ERASEBKGND:
        if (IsActive() && theScreen)
            theScreen->gDirty.MarkAll();
        return 1;
    case WM_NOTIFY:
        return OnNotify(wParam, lParam);
    case WM_IME_SETCONTEXT:
        if (uint32_t(lParam) == 0xC000000Fu && wParam == 1)
            ZQOSSetForegroundWindow(hWnd);
        return ZQOSDefWindowProc(hWnd, nMessage, wParam, lParam);
    case WM_TIMER:
        return OnTimer(hWnd, UINT(wParam));
    case WM_KEYDOWN:
        return OnKeyDown(hWnd, wParam, lParam);
    case WM_KEYUP:
        if (!IsActive())
            return 0;
        ZQKeyInput(WM_KEYUP, wParam, lParam);
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        if (!IsActive())
            return 0;
        ZQPenInput(hWnd, nMessage, wParam, lParam);
        return 1;
    case WM_MOUSEMOVE:
        ZQPenInput(hWnd, nMessage, wParam, lParam);
        return 1;
    case WM_LBUTTONDBLCLK:
        return IsActive();
    case ZQ_WM_CONTINUE_START:
    case ZQ_WM_CONTINUE_START2:
        theAppHooks.pfnAppContinueStart();
        return 1;
    case ZQ_WM_BRING_TO_FRONT:
        // A minimised window is shown again first: only then can it come to the front.
        if (theShell.bMinimized)
            ZQOSShowWindow(hWnd, ZQOS_SHOW);
        ZQOSSetForegroundWindow(hWnd);
        ZQOSSetFocus(hWnd);
        return 0;
    case ZQ_WM_IGNORED_1:
    case ZQ_WM_IGNORED_2:
        return 1;
    case ZQ_WM_PC_COMMAND:
        ZQPcCommand(hWnd, int(wParam & 0xFFFF));
        return 1;
    case ZQ_WM_TRAY_NOTIFY:
        if (wParam == ZQ_TRAY_ICON_ID && lParam == WM_LBUTTONDOWN) {
            ZQOSShowWindow(hWnd, ZQOS_SHOW);
            ZQOSSetForegroundWindow(hWnd);
        }
        return 1;
    }
    return FallThrough(hWnd, nMessage, wParam, lParam);
}

// ---- Message loop and restart loop -------------------------------------------------------

// While the current screen is busy it gets an idle frame whenever no message waits, before
// every timer message, and at the latest after 101 other messages in a row.
void ZQMessageLoop()
{
    int nPending = 0;
    ZQMSG msg;
    while (ZQOSGetMessage(&msg)) {
        ZQOSDispatchMessage(&msg);
        if (!theScreen || !theScreen->bBusy) {
            nPending = 0;
            continue;
        }
        while (theScreen && theScreen->bBusy) {
            ZQMSG next;
            if (nPending > nIdleEvery) {
                nPending = 0;
                theScreen->IdleFrame();
            } else if (!ZQOSPeekMessage(&next)) {
                nPending = 0;
                theScreen->IdleFrame();
            } else {
                nPending++;
                if (next.nMessage == WM_TIMER) {
                    nPending = 0;
                    theScreen->IdleFrame();
                }
                break;
            }
        }
    }
}

// A start with too little memory ends the process (with a failure status).
static void CheckFreeMemory()
{
    if (ZQOSGetAvailableMemory() >= nMinimumFreeMemory)
        return;
    ZQOSMessageBox(nullptr,
                   u"You need at least 6 MB of free RAM to run this application. Please free up "
                   u"some memory or adjust memory settings and try again.",
                   szProductTitle, ZQMB_OK | ZQMB_ICONWARNING);
    fflush(nullptr);
    _Exit(1);
}

int ZQRunOnce()
{
    theShell.nRestartCode = 0;
    theScreen = nullptr;
    ZQIdentifyDevice("PC_EMU");
    CheckFreeMemory();
    ZQConsoleCreate();
    ZQHWND hWnd = ZQOSCreateWindow(ZQOS_WINDOW_MAIN, szProductTitle, ZQMainWndProc, 0, 0);
    ZQOSSetCloseTarget(hWnd);
    if (hWnd)
        ZQMessageLoop();
    ZQConsoleDestroy(); // a run that ended without WM_CLOSE still leaves no console behind
    ZQSetMainWindow(nullptr);
    return theShell.nRestartCode;
}

static std::thread::id idTheShellThread;

// A termination signal closed a fatal end's box: the run shuts down as WM_CLOSE would, on the
// main thread only (the fatal end may come from any thread; elsewhere the exit alone follows).
static void ShutDownAfterFatalEnd()
{
    ZQHWND hWnd = ZQGetMainWindow();
    if (std::this_thread::get_id() != idTheShellThread || !hWnd)
        return;
    OnClose(hWnd);
}

namespace
{
int nTheArgCount = 0;
const char* const* ppTheArgs = nullptr;
} // namespace

int ZQGetArguments(const char* const** pppArgs)
{
    *pppArgs = ppTheArgs;
    return nTheArgCount;
}

int ZQMain(int argc, char** argv)
{
    nTheArgCount = argc > 0 && argv ? argc : 0;
    ppTheArgs = argv;
    // A navigator runs once per folder: a second copy would write over the first one's
    // database, stored route and recording. The request is listened for before the claim, so
    // that no start asks in vain once the folder is claimed.
    ZQOSCatchFrontRequests(ZQ_WM_BRING_TO_FRONT);
    long nHolder = 0;
    if (!ZQOSClaimProgramFolder(&nHolder)) {
        if (nHolder && ZQOSRequestFront(nHolder))
            fprintf(stderr,
                    "zerv: the navigator already runs in this folder (process %ld): its "
                    "window is brought to the front and this start ends\n",
                    nHolder);
        else
            fprintf(stderr, "zerv: the navigator already runs in this folder: this start ends\n");
        return 1;
    }
    // A window was asked for (a display is set) and none can be shown: running on unseen
    // would leave the user waiting for a window that never comes.
    if (!ZQOSInit()) {
        ZQOSReleaseProgramFolder();
        fprintf(stderr, "zerv: no window can be shown; SDL_VIDEODRIVER=dummy runs the program "
                        "without one\n");
        return 1;
    }
    // The sound output the start opens takes loading its libraries and probing the sound
    // servers: the start hands it over and goes on, and it is loaded once the start is over.
    ZQOSAudioPrepare();
    ZQOSCatchTermination();
    // The desktop companion's commands reach the running program as signals: SIGUSR1 is PC
    // command 1 (start again in synchronisation with the desktop), SIGUSR2 PC command 2 (start
    // again as usual).
    ZQOSCatchUserSignals(ZQ_WM_PC_COMMAND);
    ZQOSSetBoxPresenter(ZQShellMessageBox);
    idTheShellThread = std::this_thread::get_id();
    ZQSetFatalShutdownHook(ShutDownAfterFatalEnd);
    GmmInit();
    ZQGetProgramFolder();
    ZQSetBaseFolder(u".\\");
    ZQRestoreReserve();
    int nCode;
    do {
        nCode = ZQRunOnce();
        theAppHooks.pfnAppOnExitCode(nCode);
    } while (nCode != 0);
    ZQOSSetBoxPresenter(nullptr);
    ZQOSReleaseProgramFolder();
    return 0;
}
