// zqos: windows, the message queue, timers, presenting, message boxes, cursor and the
// termination signals, over SDL2. Headless (SDL's dummy driver, or no display) no SDL window
// is made at all: windows, queue and timers work the same and presenting fills only the
// shadow copy.
#include "lumora/platform/linux/zqos.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

int ZQOSVirtualKeyOf(int nSdlKey); // zqos_keys_linux.cpp
void ZQOSNoteKey(int nVirtualKey, int bDown);

// SDL is opened at run time, and only when there is a display to show windows on. Linked in,
// it and the sixty-odd libraries it pulls in (sound servers, X11, Wayland, codecs) were
// loaded and relocated at every start, headless ones included: most of the time before main.
// Every SDL call of this file goes through this table once ZQOSInit has filled it, and none
// is made before (headless makes none at all).
#define ZQ_SDL_CALLS(X)                                                                            \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_QuitSubSystem)                                                                           \
    X(SDL_GetCurrentVideoDriver)                                                                   \
    X(SDL_SetHint)                                                                                 \
    X(SDL_GetError)                                                                                \
    X(SDL_CreateWindow)                                                                            \
    X(SDL_CreateRenderer)                                                                          \
    X(SDL_DestroyTexture)                                                                          \
    X(SDL_DestroyRenderer)                                                                         \
    X(SDL_DestroyWindow)                                                                           \
    X(SDL_MinimizeWindow)                                                                          \
    X(SDL_HideWindow)                                                                              \
    X(SDL_ShowWindow)                                                                              \
    X(SDL_RestoreWindow)                                                                           \
    X(SDL_RaiseWindow)                                                                             \
    X(SDL_SetWindowInputFocus)                                                                     \
    X(SDL_SetWindowTitle)                                                                          \
    X(SDL_SetWindowSize)                                                                           \
    X(SDL_SetWindowPosition)                                                                       \
    X(SDL_CaptureMouse)                                                                            \
    X(SDL_CreateTexture)                                                                           \
    X(SDL_UpdateTexture)                                                                           \
    X(SDL_RenderCopy)                                                                              \
    X(SDL_RenderPresent)                                                                           \
    X(SDL_GetWindowID)                                                                             \
    X(SDL_PollEvent)                                                                               \
    X(SDL_CreateSystemCursor)                                                                      \
    X(SDL_SetCursor)

struct ZQSDLCALLS {
#define ZQ_SDL_POINTER(name) decltype(&::name) p##name = nullptr;
    ZQ_SDL_CALLS(ZQ_SDL_POINTER)
#undef ZQ_SDL_POINTER
};
static ZQSDLCALLS theSdlCalls;

// False, with the reason in szWhy, when the library or one of its calls cannot be had.
static bool LoadSdlCalls(std::string* pWhy)
{
    void* pLibrary = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!pLibrary) {
        const char* szError = dlerror();
        *pWhy = szError ? szError : "libSDL2-2.0.so.0 not found";
        return false;
    }
#define ZQ_SDL_RESOLVE(name)                                                                       \
    theSdlCalls.p##name = reinterpret_cast<decltype(&::name)>(dlsym(pLibrary, #name));             \
    if (!theSdlCalls.p##name) {                                                                    \
        *pWhy = std::string("no ") + #name + " in libSDL2-2.0.so.0";                               \
        return false;                                                                              \
    }
    ZQ_SDL_CALLS(ZQ_SDL_RESOLVE)
#undef ZQ_SDL_RESOLVE
    return true;
}

#define SDL_InitSubSystem theSdlCalls.pSDL_InitSubSystem
#define SDL_QuitSubSystem theSdlCalls.pSDL_QuitSubSystem
#define SDL_GetCurrentVideoDriver theSdlCalls.pSDL_GetCurrentVideoDriver
#define SDL_SetHint theSdlCalls.pSDL_SetHint
#define SDL_GetError theSdlCalls.pSDL_GetError
#define SDL_CreateWindow theSdlCalls.pSDL_CreateWindow
#define SDL_CreateRenderer theSdlCalls.pSDL_CreateRenderer
#define SDL_DestroyTexture theSdlCalls.pSDL_DestroyTexture
#define SDL_DestroyRenderer theSdlCalls.pSDL_DestroyRenderer
#define SDL_DestroyWindow theSdlCalls.pSDL_DestroyWindow
#define SDL_MinimizeWindow theSdlCalls.pSDL_MinimizeWindow
#define SDL_HideWindow theSdlCalls.pSDL_HideWindow
#define SDL_ShowWindow theSdlCalls.pSDL_ShowWindow
#define SDL_RestoreWindow theSdlCalls.pSDL_RestoreWindow
#define SDL_RaiseWindow theSdlCalls.pSDL_RaiseWindow
#define SDL_SetWindowInputFocus theSdlCalls.pSDL_SetWindowInputFocus
#define SDL_SetWindowTitle theSdlCalls.pSDL_SetWindowTitle
#define SDL_SetWindowSize theSdlCalls.pSDL_SetWindowSize
#define SDL_SetWindowPosition theSdlCalls.pSDL_SetWindowPosition
#define SDL_CaptureMouse theSdlCalls.pSDL_CaptureMouse
#define SDL_CreateTexture theSdlCalls.pSDL_CreateTexture
#define SDL_UpdateTexture theSdlCalls.pSDL_UpdateTexture
#define SDL_RenderCopy theSdlCalls.pSDL_RenderCopy
#define SDL_RenderPresent theSdlCalls.pSDL_RenderPresent
#define SDL_GetWindowID theSdlCalls.pSDL_GetWindowID
#define SDL_PollEvent theSdlCalls.pSDL_PollEvent
#define SDL_CreateSystemCursor theSdlCalls.pSDL_CreateSystemCursor
#define SDL_SetCursor theSdlCalls.pSDL_SetCursor

namespace
{

struct WINDOWREC {
    int nKind;
    ZQWNDPROC pfnProc;
    std::u16string sTitle;
    bool bVisible;
    bool bMinimized;
    int nWidth, nHeight; // client size, pixels
    // What the client area shows, top-down; black until drawn. Made on first use: a hidden
    // window (the debug console) is never drawn in most runs, and clearing its pixels would
    // only bring in pages that nothing reads.
    std::vector<ZQPIXEL> aShadow;
    SDL_Window* pSdlWindow; // null when headless or for hidden windows
    SDL_Renderer* pRenderer;
    SDL_Texture* pTexture;
};

// The window's shadow, made (black) when it does not have the client size.
ZQPIXEL* Shadow(WINDOWREC& w)
{
    const size_t nPixels = size_t(w.nWidth) * size_t(w.nHeight);
    if (w.aShadow.size() != nPixels)
        w.aShadow.assign(nPixels, 0);
    return w.aShadow.data();
}

// Forgets the shadow's pixels: the window reads black again until drawn.
void DropShadow(WINDOWREC& w)
{
    std::vector<ZQPIXEL>().swap(w.aShadow);
}

struct TIMERREC {
    uintptr_t nWindow;
    UINT nId;
    UINT nPeriod;  // ms
    uint32_t nDue; // tick count of the next message
};

// Backend state. The posted queue is shared with other threads under mtxQueue; everything
// else belongs to the main thread.
int nBackend = -1; // -1 not started, 0 headless, 1 SDL video
std::map<uintptr_t, WINDOWREC> mWindows;
uintptr_t nNextWindowId = 0x100;
std::vector<TIMERREC> lTimers;
uintptr_t nCapture = 0;
int nCursor = ZQOS_CURSOR_ARROW;
int bTrayIcon = 0;
SDL_Cursor* aSdlCursors[2] = {nullptr, nullptr};

std::mutex mtxQueue;
std::condition_variable cvQueue;
std::deque<ZQMSG> qPosted;
bool bQuitRequested = false;
int nQuitCode = 0;

std::atomic<ZQMESSAGEBOXHOOK> pfnBoxHook{nullptr};
std::atomic<ZQBOXPRESENTER> pfnBoxPresenter{nullptr};
volatile sig_atomic_t bTerminateRequested = 0;
volatile sig_atomic_t abUserSignals[2] = {0, 0}; // SIGUSR1, SIGUSR2 arrived and not yet posted
std::atomic<UINT> nUserSignalMessage{0};         // what they post; 0 until they are caught
volatile sig_atomic_t bFrontRequested = 0;       // another start asked for the window
std::atomic<UINT> nFrontMessage{0};              // what that posts; 0 until it is caught
bool bHoldTermination = false;                   // a box is open: the signal waits for it to close
std::atomic<pid_t> nWindowThread{0}; // made the main window: the only one that may draw a box
std::atomic<uintptr_t> nCloseTarget{0};

} // namespace

static uintptr_t IdOf(ZQHWND hWnd)
{
    return reinterpret_cast<uintptr_t>(hWnd);
}

static ZQHWND HandleOf(uintptr_t nId)
{
    return reinterpret_cast<ZQHWND>(nId);
}

static WINDOWREC* Find(ZQHWND hWnd)
{
    auto it = mWindows.find(IdOf(hWnd));
    return it == mWindows.end() ? nullptr : &it->second;
}

static std::string Utf8(const char16_t* p)
{
    std::u16string s = p ? p : u"";
    std::string sOut(s.size() * 3 + 1, '\0');
    sOut.resize(ZQOSWideToUtf8(s.c_str(), &sOut[0], sOut.size()));
    return sOut;
}

// ---- Start -----------------------------------------------------------------------------

static bool EnvSet(const char* szName)
{
    const char* sz = getenv(szName);
    return sz && *sz;
}

// SDL's video drivers that draw into memory only.
static bool ShowsNothing(const char* szDriver)
{
    for (const char* sz : {"offscreen", "dummy", "evdev"})
        if (strcmp(szDriver, sz) == 0)
            return true;
    return false;
}

static int StartBackend()
{
    if (!EnvSet("SDL_VIDEODRIVER") && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        fprintf(stderr, "zerv: no DISPLAY or WAYLAND_DISPLAY; running headless (SDL dummy "
                        "video driver), nothing is shown\n");
    }
    const char* szDriver = getenv("SDL_VIDEODRIVER");
    if (szDriver && strcmp(szDriver, "dummy") == 0) {
        nBackend = 0; // nothing to show: no SDL window is made at all
        return 1;
    }
    std::string sWhy;
    if (!LoadSdlCalls(&sWhy)) {
        fprintf(stderr, "zerv: cannot load the video backend (%s)\n", sWhy.c_str());
        nBackend = 0;
        return 0;
    }
    // The software renderer draws into the window's own surface. Left to itself, SDL would
    // carry that surface through a GL renderer: it loads a GL driver (seconds on a busy
    // machine) and makes the window anew, so that the window shown first goes away.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Left to choose, SDL goes on from a display it cannot open to drivers that show nothing:
    // the program would run unseen, and a user would wait for a window that never comes. A
    // display server that is still starting (started with the session, or on a loaded
    // machine) may refuse the first connections, so the display is tried for a few seconds.
    // A driver named in SDL_VIDEODRIVER is the only one SDL tries: its display not answering
    // yet fails the start itself, and is tried again the same way.
    const int DISPLAY_TRIES = 10;
    const useconds_t DISPLAY_RETRY_US = 500000;
    for (int nTry = 1;; nTry++) {
        std::string sFailure;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            sFailure = SDL_GetError();
        } else {
            const char* szTaken = SDL_GetCurrentVideoDriver();
            if (EnvSet("SDL_VIDEODRIVER") || !szTaken || !ShowsNothing(szTaken)) {
                if (nTry > 1)
                    fprintf(stderr, "zerv: the display opened at try %d\n", nTry);
                break;
            }
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        if (nTry == DISPLAY_TRIES) {
            const char* szDisplay = getenv("DISPLAY");
            const char* szWayland = getenv("WAYLAND_DISPLAY");
            fprintf(stderr,
                    "zerv: cannot open the display (DISPLAY=%s, WAYLAND_DISPLAY=%s), tried %d "
                    "times%s%s%s\n",
                    szDisplay ? szDisplay : "", szWayland ? szWayland : "", nTry,
                    sFailure.empty() ? "" : " (", sFailure.c_str(), sFailure.empty() ? "" : ")");
            nBackend = 0;
            return 0;
        }
        usleep(DISPLAY_RETRY_US);
    }
    nBackend = 1;
    return 1;
}

int ZQOSInit()
{
    // Once per process; a later call answers as the first did.
    static const int nStarted = StartBackend();
    return nStarted;
}

int ZQOSIsHeadless()
{
    ZQOSInit();
    return nBackend != 1;
}

static void OnTerminationSignal(int)
{
    bTerminateRequested = 1;
}

static void CatchSignal(int nSignal, void (*pfnHandler)(int))
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = pfnHandler;
    sigemptyset(&sa.sa_mask);
    sigaction(nSignal, &sa, nullptr);
}

void ZQOSCatchTermination()
{
    CatchSignal(SIGINT, OnTerminationSignal);
    CatchSignal(SIGTERM, OnTerminationSignal);
}

static void OnUserSignal(int nSignal)
{
    abUserSignals[nSignal == SIGUSR2 ? 1 : 0] = 1;
}

void ZQOSCatchUserSignals(UINT nMessage)
{
    nUserSignalMessage = nMessage;
    CatchSignal(SIGUSR1, OnUserSignal);
    CatchSignal(SIGUSR2, OnUserSignal);
}

static void OnFrontRequest(int)
{
    bFrontRequested = 1;
}

void ZQOSCatchFrontRequests(UINT nMessage)
{
    nFrontMessage = nMessage;
    CatchSignal(SIGURG, OnFrontRequest);
}

void ZQOSSetCloseTarget(ZQHWND hWnd)
{
    nCloseTarget = IdOf(hWnd);
}

// A user signal or a request for the front becomes its message once there is a window to
// take it; one that comes again before it was posted is posted once.
static void CheckUserSignals()
{
    const UINT nMessage = nUserSignalMessage.load();
    ZQHWND hTarget = HandleOf(nCloseTarget.load());
    if (!Find(hTarget))
        return;
    if (bFrontRequested && nFrontMessage.load()) {
        bFrontRequested = 0;
        ZQOSDebugOutput(u"zqos: another start asked for the window\n");
        ZQOSPostMessage(hTarget, nFrontMessage.load(), 0, 0);
    }
    if (!nMessage)
        return;
    for (int i = 0; i < 2; i++) {
        if (!abUserSignals[i])
            continue;
        abUserSignals[i] = 0;
        ZQOSPostMessage(hTarget, nMessage, WPARAM(i + 1), 0);
    }
}

// A termination signal becomes WM_CLOSE once there is a window to close.
static void CheckTermination()
{
    if (!bTerminateRequested || bHoldTermination)
        return;
    ZQHWND hTarget = HandleOf(nCloseTarget.load());
    if (!Find(hTarget))
        return;
    bTerminateRequested = 0;
    ZQOSPostMessage(hTarget, WM_CLOSE, 0, 0);
}

// ---- Windows ---------------------------------------------------------------------------

static void MakeSdlWindow(WINDOWREC& w)
{
    if (nBackend != 1 || w.nKind != ZQOS_WINDOW_MAIN)
        return;
    w.pSdlWindow = SDL_CreateWindow(Utf8(w.sTitle.c_str()).c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, std::max(w.nWidth, 1),
                                    std::max(w.nHeight, 1), SDL_WINDOW_SHOWN);
    if (!w.pSdlWindow)
        return;
    // Presenting is a plain copy of 16-bit rectangles: the software renderer does it without
    // loading a GL driver.
    w.pRenderer = SDL_CreateRenderer(w.pSdlWindow, -1, SDL_RENDERER_SOFTWARE);
    if (!w.pRenderer)
        w.pRenderer = SDL_CreateRenderer(w.pSdlWindow, -1, 0);
}

static void FreeSdlWindow(WINDOWREC& w)
{
    if (w.pTexture)
        SDL_DestroyTexture(w.pTexture);
    if (w.pRenderer)
        SDL_DestroyRenderer(w.pRenderer);
    if (w.pSdlWindow)
        SDL_DestroyWindow(w.pSdlWindow);
    w.pTexture = nullptr, w.pRenderer = nullptr, w.pSdlWindow = nullptr;
}

ZQHWND ZQOSCreateWindow(int nKind, const char16_t* pTitle, ZQWNDPROC pfnProc, int nWidth,
                        int nHeight)
{
    ZQOSInit();
    uintptr_t nId = nNextWindowId++;
    WINDOWREC w{};
    w.nKind = nKind;
    w.pfnProc = pfnProc;
    w.sTitle = pTitle ? pTitle : u"";
    w.bVisible = nKind == ZQOS_WINDOW_MAIN;
    w.nWidth = std::max(nWidth, 0);
    w.nHeight = std::max(nHeight, 0);
    MakeSdlWindow(w);
    if (nKind == ZQOS_WINDOW_MAIN)
        nWindowThread = pid_t(gettid());
    mWindows[nId] = std::move(w);
    if (ZQOSSendMessage(HandleOf(nId), WM_CREATE, 0, 0) == -1) {
        ZQOSDestroyWindow(HandleOf(nId));
        return nullptr;
    }
    return HandleOf(nId);
}

int ZQOSDestroyWindow(ZQHWND hWnd)
{
    if (!Find(hWnd))
        return 0;
    ZQOSSendMessage(hWnd, WM_DESTROY, 0, 0);
    WINDOWREC* pWindow = Find(hWnd); // the procedure may have destroyed it itself
    if (!pWindow)
        return 1;
    FreeSdlWindow(*pWindow);
    mWindows.erase(IdOf(hWnd));
    lTimers.erase(std::remove_if(lTimers.begin(), lTimers.end(),
                                 [&](const TIMERREC& t) { return t.nWindow == IdOf(hWnd); }),
                  lTimers.end());
    if (nCapture == IdOf(hWnd))
        ZQOSReleaseCapture();
    std::lock_guard<std::mutex> lock(mtxQueue);
    qPosted.erase(std::remove_if(qPosted.begin(), qPosted.end(),
                                 [&](const ZQMSG& m) { return m.hWnd == hWnd; }),
                  qPosted.end());
    return 1;
}

int ZQOSIsWindow(ZQHWND hWnd)
{
    return Find(hWnd) != nullptr;
}

int ZQOSIsWindowVisible(ZQHWND hWnd)
{
    WINDOWREC* p = Find(hWnd);
    return p && p->bVisible;
}

int ZQOSIsMinimized(ZQHWND hWnd)
{
    WINDOWREC* p = Find(hWnd);
    return p && p->bMinimized;
}

// A window that becomes minimised, by the program or by the window system, is told once
// (WM_SIZE, SIZE_MINIMIZED), as the desktop system tells its windows.
static void NoteMinimized(ZQHWND hWnd, WINDOWREC& w, bool bMinimized)
{
    if (bMinimized && !w.bMinimized)
        ZQOSPostMessage(hWnd, WM_SIZE, SIZE_MINIMIZED, 0);
    w.bMinimized = bMinimized;
}

int ZQOSShowWindow(ZQHWND hWnd, int nHow)
{
    WINDOWREC* p = Find(hWnd);
    if (!p)
        return 0;
    int bWasVisible = p->bVisible;
    p->bVisible = nHow == ZQOS_SHOW || nHow == ZQOS_SHOW_NOACTIVATE;
    NoteMinimized(hWnd, *p, nHow == ZQOS_MINIMIZE);
    if (p->pSdlWindow) {
        if (nHow == ZQOS_MINIMIZE)
            SDL_MinimizeWindow(p->pSdlWindow);
        else if (nHow == ZQOS_HIDE)
            SDL_HideWindow(p->pSdlWindow);
        else
            SDL_ShowWindow(p->pSdlWindow), SDL_RestoreWindow(p->pSdlWindow);
    }
    return bWasVisible;
}

void ZQOSSetForegroundWindow(ZQHWND hWnd)
{
    WINDOWREC* p = Find(hWnd);
    if (p && p->pSdlWindow)
        SDL_RaiseWindow(p->pSdlWindow);
}

void ZQOSSetFocus(ZQHWND hWnd)
{
    WINDOWREC* p = Find(hWnd);
    if (p && p->pSdlWindow)
        SDL_SetWindowInputFocus(p->pSdlWindow);
}

int ZQOSSetWindowText(ZQHWND hWnd, const char16_t* pText)
{
    WINDOWREC* p = Find(hWnd);
    if (!p)
        return 0;
    p->sTitle = pText ? pText : u"";
    if (p->pSdlWindow)
        SDL_SetWindowTitle(p->pSdlWindow, Utf8(p->sTitle.c_str()).c_str());
    return 1;
}

int ZQOSGetWindowText(ZQHWND hWnd, char16_t* pBuffer, int nCapacity)
{
    WINDOWREC* p = Find(hWnd);
    if (!pBuffer || nCapacity <= 0)
        return 0;
    pBuffer[0] = 0;
    if (!p)
        return 0;
    size_t n = std::min(p->sTitle.size(), size_t(nCapacity - 1));
    std::copy(p->sTitle.begin(), p->sTitle.begin() + n, pBuffer);
    pBuffer[n] = 0;
    return int(n);
}

void ZQOSSetClientSize(ZQHWND hWnd, int nWidth, int nHeight)
{
    WINDOWREC* p = Find(hWnd);
    if (!p || nWidth < 0 || nHeight < 0)
        return;
    p->nWidth = nWidth, p->nHeight = nHeight;
    DropShadow(*p);
    if (p->pTexture)
        SDL_DestroyTexture(p->pTexture), p->pTexture = nullptr;
    if (p->pSdlWindow) {
        SDL_SetWindowSize(p->pSdlWindow, std::max(nWidth, 1), std::max(nHeight, 1));
        SDL_SetWindowPosition(p->pSdlWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

void ZQOSGetClientSize(ZQHWND hWnd, int* pWidth, int* pHeight)
{
    WINDOWREC* p = Find(hWnd);
    if (pWidth)
        *pWidth = p ? p->nWidth : 0;
    if (pHeight)
        *pHeight = p ? p->nHeight : 0;
}

void ZQOSSetCapture(ZQHWND hWnd)
{
    if (!Find(hWnd))
        return;
    nCapture = IdOf(hWnd);
    if (nBackend == 1)
        SDL_CaptureMouse(SDL_TRUE);
}

void ZQOSReleaseCapture()
{
    if (nCapture && nBackend == 1)
        SDL_CaptureMouse(SDL_FALSE);
    nCapture = 0;
}

ZQHWND ZQOSGetCapture()
{
    return HandleOf(nCapture);
}

// ---- Presenting ------------------------------------------------------------------------

// Uploads the changed rectangles of the shadow (all of it when nRects is -1 or the texture
// is new) into the window's RGB565 texture and shows it.
static void ShowShadow(WINDOWREC& w, const SDL_Rect* aRects = nullptr, int nRects = -1)
{
    if (!w.pRenderer || w.nWidth <= 0 || w.nHeight <= 0)
        return;
    if (!w.pTexture) {
        w.pTexture = SDL_CreateTexture(w.pRenderer, SDL_PIXELFORMAT_RGB565,
                                       SDL_TEXTUREACCESS_STREAMING, w.nWidth, w.nHeight);
        nRects = -1;
    }
    if (!w.pTexture)
        return;
    if (nRects < 0) {
        SDL_UpdateTexture(w.pTexture, nullptr, Shadow(w), w.nWidth * 2);
    } else {
        ZQPIXEL* pShadow = Shadow(w);
        for (int i = 0; i < nRects; i++) {
            const SDL_Rect& r = aRects[i];
            SDL_UpdateTexture(w.pTexture, &r, pShadow + size_t(r.y) * w.nWidth + r.x, w.nWidth * 2);
        }
    }
    SDL_RenderCopy(w.pRenderer, w.pTexture, nullptr, nullptr);
    SDL_RenderPresent(w.pRenderer);
}

// Presents that reached the window (ZQOSGetPresentCount).
static std::atomic<unsigned> nWindowPresents{0};

// The window is shown anew whole: what it showed before, after the window system lost it.
static void ShowAgain(WINDOWREC& w)
{
    nWindowPresents++;
    ShowShadow(w);
}

// Only rows that differ from what the window shows reach it: a screen that marks itself
// wholly dirty on every tick while nothing moves costs a comparison, not an upload and a
// present (the window system's copy of the whole window) fifty times a second.
void ZQOSPresent(ZQHWND hWnd, const ZQPIXEL* pPixels, int nRowStep, const ZQRECT* aRects,
                 int nRects)
{
    WINDOWREC* p = Find(hWnd);
    if (!p || !pPixels)
        return;
    std::vector<SDL_Rect> aChanged;
    ZQPIXEL* pShadow = Shadow(*p);
    for (int i = 0; i < nRects; i++) {
        int nLeft = std::max(aRects[i].left, 0), nTop = std::max(aRects[i].top, 0);
        int nRight = std::min(aRects[i].right, p->nWidth);
        int nBottom = std::min(aRects[i].bottom, p->nHeight);
        if (nLeft >= nRight || nTop >= nBottom)
            continue;
        int nFirst = -1, nLast = -1;
        for (int y = nTop; y < nBottom; y++) {
            const ZQPIXEL* pRow = reinterpret_cast<const ZQPIXEL*>(
                reinterpret_cast<const BYTE*>(pPixels) + ptrdiff_t(y) * nRowStep);
            ZQPIXEL* pShown = pShadow + size_t(y) * p->nWidth + nLeft;
            const size_t nBytes = size_t(nRight - nLeft) * sizeof(ZQPIXEL);
            if (memcmp(pShown, pRow + nLeft, nBytes) == 0)
                continue;
            memcpy(pShown, pRow + nLeft, nBytes);
            nFirst = nFirst < 0 ? y : nFirst;
            nLast = y;
        }
        if (nFirst >= 0)
            aChanged.push_back(SDL_Rect{nLeft, nFirst, nRight - nLeft, nLast - nFirst + 1});
    }
    // A window never shown yet is shown whole once.
    if (aChanged.empty() && (p->pTexture || !p->pRenderer))
        return;
    nWindowPresents++;
    ShowShadow(*p, aChanged.data(), int(aChanged.size()));
}

unsigned ZQOSGetPresentCount()
{
    return nWindowPresents.load();
}

void ZQOSFillClient(ZQHWND hWnd, ZQPIXEL nColour)
{
    WINDOWREC* p = Find(hWnd);
    if (!p)
        return;
    ZQPIXEL* pShadow = Shadow(*p);
    std::fill(pShadow, pShadow + p->aShadow.size(), nColour);
    ShowAgain(*p);
}

const ZQPIXEL* ZQOSGetPresented(ZQHWND hWnd, int* pWidth, int* pHeight)
{
    WINDOWREC* p = Find(hWnd);
    if (pWidth)
        *pWidth = p ? p->nWidth : 0;
    if (pHeight)
        *pHeight = p ? p->nHeight : 0;
    return p ? Shadow(*p) : nullptr;
}

// ---- Messages --------------------------------------------------------------------------

LRESULT ZQOSSendMessage(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    WINDOWREC* p = Find(hWnd);
    if (!p || !p->pfnProc)
        return 0;
    return p->pfnProc(hWnd, nMessage, wParam, lParam);
}

extern "C" int ZQOSPostMessage(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    {
        std::lock_guard<std::mutex> lock(mtxQueue);
        qPosted.push_back(ZQMSG{hWnd, nMessage, wParam, lParam});
    }
    cvQueue.notify_one();
    return 1;
}

void ZQOSPostQuitMessage(int nCode)
{
    {
        std::lock_guard<std::mutex> lock(mtxQueue);
        bQuitRequested = true;
        nQuitCode = nCode;
    }
    cvQueue.notify_one();
}

static LPARAM PointParam(int x, int y)
{
    return LPARAM((uint32_t(uint16_t(y)) << 16) | uint16_t(x));
}

static uintptr_t WindowOfSdl(uint32_t nSdlId)
{
    for (auto& it : mWindows) {
        if (it.second.pSdlWindow && SDL_GetWindowID(it.second.pSdlWindow) == nSdlId)
            return it.first;
    }
    return 0;
}

static void QueueWindowEvent(const SDL_WindowEvent& e)
{
    uintptr_t nId = WindowOfSdl(e.windowID);
    WINDOWREC* p = Find(HandleOf(nId));
    if (!p)
        return;
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        ZQOSPostMessage(HandleOf(nId), WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        ZQOSPostMessage(HandleOf(nId), WM_SETFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        ZQOSPostMessage(HandleOf(nId), WM_KILLFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        // The window system may have dropped the window's pixels: they are shown again at
        // once, since a repaint that draws what was shown before presents nothing.
        ShowAgain(*p);
        ZQOSPostMessage(HandleOf(nId), WM_ERASEBKGND, 0, 0);
        ZQOSPostMessage(HandleOf(nId), WM_PAINT, 0, 0);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        NoteMinimized(HandleOf(nId), *p, true);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        p->bMinimized = false;
        break;
    }
}

// Window-system input becomes posted messages, in the order it happened.
static void PumpInput()
{
    if (nBackend != 1)
        return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        uintptr_t nTarget = nCapture;
        switch (e.type) {
        case SDL_WINDOWEVENT:
            QueueWindowEvent(e.window);
            break;
        case SDL_MOUSEMOTION:
            nTarget = nTarget ? nTarget : WindowOfSdl(e.motion.windowID);
            ZQOSPostMessage(HandleOf(nTarget), WM_MOUSEMOVE,
                            (e.motion.state & SDL_BUTTON_LMASK) ? 1 : 0,
                            PointParam(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT)
                break;
            nTarget = nTarget ? nTarget : WindowOfSdl(e.button.windowID);
            ZQOSPostMessage(
                HandleOf(nTarget), e.type == SDL_MOUSEBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP,
                e.type == SDL_MOUSEBUTTONDOWN ? 1 : 0, PointParam(e.button.x, e.button.y));
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            int nKey = ZQOSVirtualKeyOf(e.key.keysym.sym);
            if (!nKey)
                break;
            ZQOSNoteKey(nKey, e.type == SDL_KEYDOWN);
            // Bit 30: the key was down before (auto-repeat, and every key-up); bit 31: key-up.
            uint32_t nFlags = 1u | (e.key.repeat || e.type == SDL_KEYUP ? 1u << 30 : 0u) |
                              (e.type == SDL_KEYUP ? 1u << 31 : 0u);
            ZQOSPostMessage(HandleOf(WindowOfSdl(e.key.windowID)),
                            e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, WPARAM(nKey),
                            LPARAM(nFlags));
            break;
        }
        case SDL_QUIT:
            break; // each window's close event asks for itself
        }
    }
}

// The timer whose message is due first, or lTimers.end().
static std::vector<TIMERREC>::iterator DueTimer(uint32_t nNow)
{
    auto itBest = lTimers.end();
    for (auto it = lTimers.begin(); it != lTimers.end(); ++it) {
        if (int32_t(nNow - it->nDue) < 0)
            continue;
        if (itBest == lTimers.end() || int32_t(it->nDue - itBest->nDue) < 0)
            itBest = it;
    }
    return itBest;
}

// The next message in queue order; removed when bRemove is set.
static bool NextMessage(ZQMSG* pMsg, bool bRemove)
{
    CheckTermination();
    CheckUserSignals();
    PumpInput();
    {
        std::lock_guard<std::mutex> lock(mtxQueue);
        if (!qPosted.empty()) {
            *pMsg = qPosted.front();
            if (bRemove)
                qPosted.pop_front();
            return true;
        }
        if (bQuitRequested) {
            *pMsg = ZQMSG{nullptr, WM_QUIT, WPARAM(nQuitCode), 0};
            if (bRemove)
                bQuitRequested = false;
            return true;
        }
    }
    uint32_t nNow = ZQOSGetTickCount();
    auto it = DueTimer(nNow);
    if (it == lTimers.end())
        return false;
    *pMsg = ZQMSG{HandleOf(it->nWindow), WM_TIMER, WPARAM(it->nId), 0};
    if (bRemove)
        it->nDue = nNow + it->nPeriod; // however late, one message: the rest is dropped
    return true;
}

// Sleeps until a message may be there: a post, the next timer, or at most 10 ms (input and
// termination signals are looked at that often).
static void WaitForMessage()
{
    uint32_t nWait = 10;
    uint32_t nNow = ZQOSGetTickCount();
    for (const TIMERREC& t : lTimers) {
        int32_t nLeft = int32_t(t.nDue - nNow);
        nWait = std::min<uint32_t>(nWait, nLeft > 0 ? uint32_t(nLeft) : 0);
    }
    std::unique_lock<std::mutex> lock(mtxQueue);
    if (!qPosted.empty() || bQuitRequested || nWait == 0)
        return;
    cvQueue.wait_for(lock, std::chrono::milliseconds(nWait));
}

int ZQOSGetMessage(ZQMSG* pMsg)
{
    while (!NextMessage(pMsg, true))
        WaitForMessage();
    return pMsg->nMessage != WM_QUIT;
}

int ZQOSPeekMessage(ZQMSG* pMsg)
{
    ZQMSG msg;
    if (!NextMessage(&msg, false))
        return 0;
    if (pMsg)
        *pMsg = msg;
    return 1;
}

LRESULT ZQOSDispatchMessage(const ZQMSG* pMsg)
{
    if (!pMsg || !pMsg->hWnd)
        return 0;
    return ZQOSSendMessage(pMsg->hWnd, pMsg->nMessage, pMsg->wParam, pMsg->lParam);
}

LRESULT ZQOSDefWindowProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage == WM_CLOSE)
        ZQOSDestroyWindow(hWnd);
    return 0;
}

int ZQOSSetTimer(ZQHWND hWnd, UINT nId, UINT nPeriod)
{
    if (!Find(hWnd))
        return 0;
    uint32_t nDue = ZQOSGetTickCount() + nPeriod;
    for (TIMERREC& t : lTimers) {
        if (t.nWindow == IdOf(hWnd) && t.nId == nId) {
            t.nPeriod = nPeriod, t.nDue = nDue;
            return 1;
        }
    }
    lTimers.push_back(TIMERREC{IdOf(hWnd), nId, nPeriod, nDue});
    return 1;
}

int ZQOSKillTimer(ZQHWND hWnd, UINT nId)
{
    for (auto it = lTimers.begin(); it != lTimers.end(); ++it) {
        if (it->nWindow == IdOf(hWnd) && it->nId == nId) {
            lTimers.erase(it);
            return 1;
        }
    }
    return 0;
}

// ---- The main window and message boxes -------------------------------------------------

// Read by the reporters from any thread.
static std::atomic<ZQHWND> hTheMainWindow{nullptr};

ZQHWND ZQGetMainWindow()
{
    return hTheMainWindow;
}

void ZQSetMainWindow(ZQHWND hWnd)
{
    hTheMainWindow = hWnd;
}

void ZQOSSetMessageBoxHook(ZQMESSAGEBOXHOOK pfnHook)
{
    pfnBoxHook = pfnHook;
}

int ZQOSTerminationRequested()
{
    return bTerminateRequested ? 1 : 0;
}

void ZQOSSetBoxPresenter(ZQBOXPRESENTER pfnPresenter)
{
    pfnBoxPresenter = pfnPresenter;
}

void ZQOSHoldTermination(int bHold)
{
    bHoldTermination = bHold != 0;
}

int ZQOSMessageBox(ZQHWND hOwner, const char16_t* pText, const char16_t* pTitle, UINT nFlags)
{
    ZQMESSAGEBOXHOOK pfn = pfnBoxHook.load();
    if (pfn)
        return pfn(pText ? pText : u"", pTitle ? pTitle : u"", nFlags);
    bool bYesNo = (nFlags & 0x0F) == ZQMB_YESNO;
    int nDefault = bYesNo ? ZQID_YES : ZQID_OK;
    int nClosed = bYesNo ? ZQID_NO : ZQID_OK;
    // Every box is also a line on standard error: the log of a run says what it was told.
    fprintf(stderr, "[%s] %s\n", Utf8(pTitle).c_str(), Utf8(pText).c_str());
    fflush(stderr);
    if (bTerminateRequested)
        return nClosed; // the user asked the program to end: nobody waits for this box
    // The box is drawn inside the program's window by the presenter the shell registered,
    // on the window's own thread; anywhere else (no window yet, another thread) the default
    // answer is all there is.
    ZQBOXPRESENTER pfnPresenter = pfnBoxPresenter.load();
    ZQHWND hWindow = Find(hOwner) ? hOwner : ZQGetMainWindow();
    if (!pfnPresenter || !Find(hWindow) || nWindowThread.load() != pid_t(gettid()))
        return nDefault;
    int nAnswer = pfnPresenter(hWindow, pText ? pText : u"", pTitle ? pTitle : u"", nFlags);
    return nAnswer > 0 ? nAnswer : nDefault;
}

// ---- Cursor and tray -------------------------------------------------------------------

void ZQOSSetCursor(int nNewCursor)
{
    nCursor = nNewCursor == ZQOS_CURSOR_WAIT ? ZQOS_CURSOR_WAIT : ZQOS_CURSOR_ARROW;
    if (nBackend != 1)
        return;
    if (!aSdlCursors[nCursor])
        aSdlCursors[nCursor] = SDL_CreateSystemCursor(
            nCursor == ZQOS_CURSOR_WAIT ? SDL_SYSTEM_CURSOR_WAIT : SDL_SYSTEM_CURSOR_ARROW);
    if (aSdlCursors[nCursor])
        SDL_SetCursor(aSdlCursors[nCursor]);
}

int ZQOSGetCursor()
{
    return nCursor;
}

void ZQOSSetTrayIcon(int bShown)
{
    bTrayIcon = bShown ? 1 : 0;
}

int ZQOSIsTrayIconShown()
{
    return bTrayIcon;
}
