#pragma once
// zqos: everything the engine asks of the operating system, and nothing more. Windows with a
// window procedure, one message queue with timers, message boxes, the tick count, memory and
// program-path queries, the program's key/value store (its "registry"), debug output and the
// debugger. Written over SDL2 (windows, input, presenting) and POSIX (the rest); no other
// folder includes SDL or a POSIX header for these concerns.
//
// Threads: ZQOSPostMessage, ZQOSGetTickCount, the trace output and the message box may be
// called from any thread; everything else belongs to the main thread (the one that runs the
// message loop). Failures are reported by results (0 or null), never by exceptions.
#include "lumora/base/tools/zqbase.h"

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

// A window of ours. A handle stays unique for the whole process: a handle of a destroyed
// window never names another window.
typedef struct ZQOSWINDOW_* ZQHWND;
typedef LRESULT (*ZQWNDPROC)(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);

struct ZQMSG {
    ZQHWND hWnd;
    UINT nMessage;
    WPARAM wParam;
    LPARAM lParam;
};

// Message numbers as the desktop window system numbers them; private messages are WM_USER+n.
enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_NOTIFY = 0x004E,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_TIMER = 0x0113,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_DEVICECHANGE = 0x0219,
    WM_IME_SETCONTEXT = 0x0281,
    WM_USER = 0x0400,
};

// WM_SIZE's kind of change: the window was minimised.
enum : WPARAM { SIZE_MINIMIZED = 1 };

// Virtual-key codes the shell itself looks at (the key map translates the rest).
enum : int {
    VK_F1 = 0x70,
    VK_F2,
    VK_F3,
    VK_F4,
    VK_F5,
    VK_F6,
    VK_F7,
    VK_F8,
    VK_F9,
};

// ---- Start and stop --------------------------------------------------------------------

// Starts the window backend once per process. Without DISPLAY and WAYLAND_DISPLAY (and no
// SDL_VIDEODRIVER of the caller's choice) it picks SDL's dummy driver and says so on stderr.
// Returns 0 when no window can be shown although one was asked for: SDL could not be loaded or
// started, or the display could not be opened (the reason is on stderr). Later calls return
// what the first did.
int ZQOSInit();
// True when nothing is shown: the dummy driver, or no backend.
int ZQOSIsHeadless();
// From now on SIGINT and SIGTERM post WM_CLOSE to the window given by ZQOSSetCloseTarget.
void ZQOSCatchTermination();
void ZQOSSetCloseTarget(ZQHWND hWnd);
// From now on SIGUSR1 and SIGUSR2 post nMessage to that window too, with wParam 1 and 2: how
// another program reaches the running one.
void ZQOSCatchUserSignals(UINT nMessage);
// From now on another start's request to come to the front (ZQOSRequestFront) posts nMessage
// to that window.
void ZQOSCatchFrontRequests(UINT nMessage);

// One running program per program folder: claims the folder ("zerv.lock" there, under a record
// lock) before any file of it is opened. Returns 0 when another process holds it, with that
// process in *pHolder (0 when the kernel does not say); 1 when the claim is this process's, or
// when the folder cannot hold a lock at all (then nothing is claimed). Again in one process:
// 1, the first claim stays.
int ZQOSClaimProgramFolder(long* pHolder);
// Gives the claim up and removes the lock file.
void ZQOSReleaseProgramFolder();
// Asks the process that holds the folder to bring its window to the front; 0 when it cannot be
// reached.
int ZQOSRequestFront(long nProcess);
// Claims a folder other copies of the program may share (the user's documents) for the rest
// of this process, by an exclusive lock on the folder itself. 1 when this process holds it (a
// second call for the same folder answers 1 again) or when the folder cannot be locked at all;
// 0 when another process holds it.
int ZQOSClaimSharedFolder(const char* szFolder);

// ---- Windows -----------------------------------------------------------------------------

enum {
    ZQOS_WINDOW_MAIN = 1,   // the visible main window (an SDL window unless headless)
    ZQOS_WINDOW_HIDDEN = 2, // a window that only has a procedure and a title (the console)
};
enum {
    ZQOS_SHOW = 1,
    ZQOS_SHOW_NOACTIVATE = 2,
    ZQOS_HIDE = 3,
    ZQOS_MINIMIZE = 4,
};

// Creates a window and sends it WM_CREATE before returning; null when WM_CREATE answers -1.
ZQHWND ZQOSCreateWindow(int nKind, const char16_t* pTitle, ZQWNDPROC pfnProc, int nWidth,
                        int nHeight);
// Sends WM_DESTROY, then forgets the window, its timers and its pending messages.
int ZQOSDestroyWindow(ZQHWND hWnd);
int ZQOSIsWindow(ZQHWND hWnd);
int ZQOSIsWindowVisible(ZQHWND hWnd);
int ZQOSIsMinimized(ZQHWND hWnd);
int ZQOSShowWindow(ZQHWND hWnd, int nHow);
void ZQOSSetForegroundWindow(ZQHWND hWnd);
void ZQOSSetFocus(ZQHWND hWnd);
int ZQOSSetWindowText(ZQHWND hWnd, const char16_t* pText);
// Copies the title into the buffer (capacity in characters, terminator included).
int ZQOSGetWindowText(ZQHWND hWnd, char16_t* pBuffer, int nCapacity);
// Gives the window a client area of the given size and centres it on the desktop.
void ZQOSSetClientSize(ZQHWND hWnd, int nWidth, int nHeight);
void ZQOSGetClientSize(ZQHWND hWnd, int* pWidth, int* pHeight);
// Mouse capture: the pen keeps reporting to the window while the button is held outside it.
void ZQOSSetCapture(ZQHWND hWnd);
void ZQOSReleaseCapture();
ZQHWND ZQOSGetCapture();

// Copies RGB565 rectangles of a top-down buffer (nRowStep bytes per row) to the window's
// client area. A shadow copy of what the window shows is always kept; ZQOSGetPresented
// returns it (its width and height are the client size), for tests and screenshots. Only the
// rows that differ from the shadow reach the window; when none does, nothing is presented.
void ZQOSPresent(ZQHWND hWnd, const ZQPIXEL* pPixels, int nRowStep, const ZQRECT* aRects,
                 int nRects);
void ZQOSFillClient(ZQHWND hWnd, ZQPIXEL nColour);
const ZQPIXEL* ZQOSGetPresented(ZQHWND hWnd, int* pWidth, int* pHeight);
// How many presents reached a window since the process started (headless too: those that
// changed what it shows).
unsigned ZQOSGetPresentCount();

// ---- Messages and timers -----------------------------------------------------------------

// Calls the window's procedure at once; 0 for an unknown window.
LRESULT ZQOSSendMessage(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
// Queues a message for the window (any thread); returns 1. A message whose window is gone by
// the time it comes up is dropped. C linkage: the program exports it to the outside libraries
// it loads, which post their window messages through it.
extern "C" int ZQOSPostMessage(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
// Ends the message loop: the next ZQOSGetMessage after the posted messages answers WM_QUIT.
void ZQOSPostQuitMessage(int nCode);
// Waits for the next message. Order: posted messages (first in, first out), then the quit
// request, then window-system input, then timers (low priority, one pending message per
// timer however late it is). Returns 0 for WM_QUIT, else 1.
int ZQOSGetMessage(ZQMSG* pMsg);
// The message ZQOSGetMessage would return next, without removing it; 0 when none is waiting.
int ZQOSPeekMessage(ZQMSG* pMsg);
LRESULT ZQOSDispatchMessage(const ZQMSG* pMsg);
// The window's default handling: WM_CLOSE destroys the window; the rest answers 0.
LRESULT ZQOSDefWindowProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);

// Starts (or restarts) a timer of the window: WM_TIMER with wParam = nId every nPeriod ms.
int ZQOSSetTimer(ZQHWND hWnd, UINT nId, UINT nPeriod);
int ZQOSKillTimer(ZQHWND hWnd, UINT nId);

// ---- Key state ---------------------------------------------------------------------------

// Whether the key of that virtual-key number (32 the space bar, letters as their capitals) is
// held down at this moment. Headless, and before the window exists, no key is ever down.
int ZQOSIsKeyDown(int nVirtualKey);
// Tests: the hook answers in place of the keyboard; nullptr = the keyboard.
typedef int (*ZQKEYSTATEHOOK)(int nVirtualKey);
void ZQOSSetKeyStateHook(ZQKEYSTATEHOOK pfnHook);

// ---- Message boxes -----------------------------------------------------------------------

enum : UINT {
    ZQMB_OK = 0x0000,
    ZQMB_YESNO = 0x0004,
    ZQMB_ICONWARNING = 0x0030,
};
enum { ZQID_OK = 1, ZQID_YES = 6, ZQID_NO = 7 };

// Shows a box and returns the button chosen. Every box's title and text also go to stderr.
// The box is drawn inside the program's own window by the presenter the shell registers
// (ZQOSSetBoxPresenter), on the thread that made the main window; without a presenter or a
// main window, or on another thread, the default answer (the first button) is returned at
// once. A termination signal (once ZQOSCatchTermination runs) closes the box as its close
// button would (ZQID_NO for a yes/no box, else ZQID_OK) and stays pending, so that the
// program then shuts down; with one pending no box is shown.
int ZQOSMessageBox(ZQHWND hOwner, const char16_t* pText, const char16_t* pTitle, UINT nFlags);
// Draws the box over the window's picture, waits for its answer and puts the picture back;
// answers ZQID_OK, ZQID_YES or ZQID_NO (0 or less: it could not be shown, the default
// answer applies).
typedef int (*ZQBOXPRESENTER)(ZQHWND hWnd, const char16_t* pText, const char16_t* pTitle,
                              UINT nFlags);
void ZQOSSetBoxPresenter(ZQBOXPRESENTER pfnPresenter);
// While held, a termination signal stays pending (ZQOSTerminationRequested) instead of
// becoming WM_CLOSE: an open box answers it first and the shut-down follows the box.
void ZQOSHoldTermination(int bHold);
// 1 while a termination signal waits to become the main window's WM_CLOSE.
int ZQOSTerminationRequested();
// Tests: every box goes to the hook instead, which gives the answer; nullptr = normal boxes.
typedef int (*ZQMESSAGEBOXHOOK)(const char16_t* pText, const char16_t* pTitle, UINT nFlags);
void ZQOSSetMessageBoxHook(ZQMESSAGEBOXHOOK pfnHook);

// The program's main window, which the shell sets when it creates it and clears when it
// goes (null between runs). Every layer's boxes and the display use it.
ZQHWND ZQGetMainWindow();
void ZQSetMainWindow(ZQHWND hWnd);

// ---- Time, memory, paths -----------------------------------------------------------------

// Milliseconds from a monotonic clock; wraps after 49 days, so compare ticks by difference.
uint32_t ZQOSGetTickCount();
void ZQOSSetTickSource(uint32_t (*pfnTick)()); // tests only; nullptr = the real clock

// The calendar clock: seconds since 1 January 1970, 00:00 UTC.
int64_t ZQOSGetSystemTime();
void ZQOSSetSystemTimeSource(int64_t (*pfnTime)()); // tests only; nullptr = the real clock

// A broken-down calendar time: full year, month 1-12, day 1-31, hour, minute, second, and
// the weekday (0 Sunday; ignored when joining).
struct ZQOSCALENDAR {
    int nYear, nMonth, nDay, nHour, nMinute, nSecond, nWeekday;
};
// Splits a count into calendar fields, in UTC or in the local zone (TZ); 0 when the system
// cannot represent the count.
int ZQOSSplitTime(int64_t nSeconds, int bLocal, ZQOSCALENDAR* pOut);
// The count of calendar fields read as UTC or as local time. The fields must already be in
// their ranges: the system would roll them over silently. 0 when it cannot be converted.
int ZQOSJoinTime(const ZQOSCALENDAR* pTime, int bLocal, int64_t* pSeconds);

// Available physical memory in bytes (MemAvailable), at most 0x7FFFFFFF as the engine's
// 32-bit queries expect.
uint32_t ZQOSGetAvailableMemory();
void ZQOSSetMemorySource(uint32_t (*pfnMemory)()); // tests only; nullptr = the real query

// The program's own path (UTF-8), from /proc/self/exe; 0 when it does not fit.
int ZQOSGetProgramPath(char* szBuffer, size_t nCapacity);
void ZQOSSetProgramPath(const char* szPath); // tests only; nullptr = the real path

// Files written through the C library: the id of this process (for temporary names), and
// a flush of a stream's written data to the disk; 1 on success.
int ZQOSGetProcessId();
int ZQOSSyncFile(FILE* pFile);
// The folder holding the file (UTF-8 host path) synced, so that a rename into it, or a file
// made in it, is kept over a power loss; 1 on success.
int ZQOSSyncFolderOf(const char* szFilePath);

// The entries of a folder (UTF-8 host path) other than "." and "..", in byte order of their
// names, each handed to the callback; 0 when the folder cannot be read.
int ZQOSListFolder(const char* szFolder, void (*pfnEntry)(const char* szName, void* pContext),
                   void* pContext);

// The bytes this process may still write on the volume that holds the folder (UTF-8 host
// path), as the unprivileged caller sees them; 1 on success, 0 (and *pBytes = 0) when the
// folder cannot be queried.
int ZQOSGetFreeSpace(const char* szFolder, uint64_t* pBytes);
// Creates a folder (UTF-8 host path; its parent must exist); 1 when it exists afterwards.
int ZQOSCreateFolder(const char* szFolder);
// The user's documents folder (UTF-8 host path, no trailing "/"): XDG_DOCUMENTS_DIR of the
// user's "user-dirs.dirs" (in $XDG_CONFIG_HOME, else $HOME/.config), else $HOME/Documents,
// created with its missing parents. 1 when it exists afterwards; 0 and an empty text when there
// is no home, the folder cannot be made or its path does not fit.
int ZQOSGetDocumentsFolder(char* szBuffer, size_t nCapacity);

// UTF-16 <-> UTF-8 at the system boundary. Both write at most nCapacity units including the
// terminator (a text that does not fit is cut at a character boundary) and return the
// number of units written without the terminator.
size_t ZQOSWideToUtf8(const char16_t* pWide, char* szOut, size_t nCapacity);
size_t ZQOSUtf8ToWide(const char* szUtf8, char16_t* pOut, size_t nCapacity);

// ---- Debugging ---------------------------------------------------------------------------

// One line of debug output (the text plus nothing; callers add their line ends). Goes to
// stderr when tracing is on (environment ZQ_TRACE=1) and to the trace hook when one is set.
void ZQOSDebugOutput(const char16_t* pText);
void ZQOSSetTracing(int bOn);
typedef void (*ZQTRACEHOOK)(const char16_t* pText);
void ZQOSSetTraceHook(ZQTRACEHOOK pfnHook);
int ZQOSIsDebuggerPresent();
// Breaks into the debugger when one is attached; does nothing otherwise.
void ZQOSDebugBreak();

enum { ZQOS_CURSOR_ARROW = 0, ZQOS_CURSOR_WAIT = 1 };
void ZQOSSetCursor(int nCursor);
int ZQOSGetCursor();

// The tray icon has no counterpart here: adding and removing it is only recorded.
void ZQOSSetTrayIcon(int bShown);
int ZQOSIsTrayIconShown();

// ---- Key/value store ("registry") --------------------------------------------------------

// One small text file in the program folder ("registry.ini"), rewritten as a whole through a
// temporary file and a rename, so a failed write leaves the old values whole. Keys are paths
// under a root; key and value names compare without regard to the case of A-Z.
enum : uint32_t {
    ZQOS_HKEY_CURRENT_USER = 0x80000001u,
    ZQOS_HKEY_LOCAL_MACHINE = 0x80000002u,
};
enum : uint32_t {
    ZQOS_REG_SZ = 1,
    ZQOS_REG_BINARY = 3,
    ZQOS_REG_DWORD = 4,
};

// Whether the key exists.
int ZQOSRegKeyExists(uint32_t nRoot, const char16_t* pKey);
// Stores a value, creating its key; 1 only when the file was written and renamed in place.
int ZQOSRegSetValue(uint32_t nRoot, const char16_t* pKey, const char16_t* pName, uint32_t nType,
                    const void* pData, uint32_t nSize);
// Reads a value of any stored type: its type and its bytes (a text as UTF-16 with its
// terminator). 1 when the value exists and fits into nCapacity bytes (*pSize = its size);
// 0 otherwise (*pSize = the size it needs, or 0 when it does not exist).
int ZQOSRegGetValue(uint32_t nRoot, const char16_t* pKey, const char16_t* pName, uint32_t* pType,
                    void* pData, uint32_t nCapacity, uint32_t* pSize);
// Every value of the key in stored order, each handed to the callback with its type and
// bytes; 0 when the key does not exist.
typedef void (*ZQOSREGVALUEPROC)(const char16_t* pName, uint32_t nType, const void* pData,
                                 uint32_t nSize, void* pContext);
int ZQOSRegEnumValues(uint32_t nRoot, const char16_t* pKey, ZQOSREGVALUEPROC pfnValue,
                      void* pContext);
// The file that holds the store (UTF-8 path).
void ZQOSRegGetFilePath(char* szBuffer, size_t nCapacity);

// ---- Events and shared libraries ---------------------------------------------------------

// An automatic-reset event: set by any thread, it releases one wait and is reset by it.
// Created not signalled; null when the system has no room for it.
typedef struct ZQOSEVENT_* ZQOSEVENT;
ZQOSEVENT ZQOSCreateEvent();
void ZQOSDestroyEvent(ZQOSEVENT hEvent);
void ZQOSSetEvent(ZQOSEVENT hEvent);
// Waits until the event is set (1, and it is reset) or nTimeout ms have passed (0).
int ZQOSWaitEvent(ZQOSEVENT hEvent, uint32_t nTimeout);
// Tests only: every wait goes to the source instead, which answers as ZQOSWaitEvent would
// without the time passing; nullptr = real waits.
typedef int (*ZQOSWAITSOURCE)(ZQOSEVENT hEvent, uint32_t nTimeout);
void ZQOSSetWaitSource(ZQOSWAITSOURCE pfnWait);

// A shared library loaded at run time (UTF-8 host path; a name without "/" is searched as
// the system searches). Null when it cannot be loaded; the reason goes to the debug output.
typedef struct ZQOSLIBRARY_* ZQOSLIBRARY;
ZQOSLIBRARY ZQOSLoadLibrary(const char* szPath);
// The address of an entry point by name; null when the library has none.
void* ZQOSGetProcAddress(ZQOSLIBRARY hLibrary, const char* szName);
void ZQOSFreeLibrary(ZQOSLIBRARY hLibrary);

// ---- Threads, events, locks and the sleeper -------------------------------------------------

// A thread of ours. Its procedure's answer is its exit code. A thread cannot be ended from
// outside on this system: every wait of a thread must be bounded and watch a flag of its own,
// so that it ends when asked.
typedef struct ZQOSTHREAD_* ZQOSTHREAD;
typedef uint32_t (*ZQOSTHREADPROC)(void* pParam);
// Starts the thread; null when the system refuses (nothing is started then). *pId, when
// given, receives the id ZQOSGetCurrentThreadId answers on that thread.
ZQOSTHREAD ZQOSCreateThread(ZQOSTHREADPROC pfnProc, void* pParam, uint32_t* pId);
// Waits up to nTimeout ms for the thread to end; 1 when it has ended.
int ZQOSWaitThread(ZQOSTHREAD hThread, uint32_t nTimeout);
// Forgets the handle. A thread still running goes on alone and frees itself when it ends.
void ZQOSCloseThread(ZQOSTHREAD hThread);
// Raises the thread above the normal priority where the system allows it; 0 when refused
// (an unprivileged process may not raise a priority).
int ZQOSRaiseThreadPriority(ZQOSTHREAD hThread);
// Always 0 with the last error ZQOS_ERROR_NOT_SUPPORTED: no thread is ended from outside.
int ZQOSTerminateThread(ZQOSTHREAD hThread);
// The calling thread's id as the system numbers it (unique among the running threads).
uint32_t ZQOSGetCurrentThreadId();

// A manual-reset event: once set it releases every wait until ZQOSResetEvent. Destroyed,
// set and waited for with the same calls as the automatic one (the wait source applies too).
ZQOSEVENT ZQOSCreateManualEvent(int bSignalled);
void ZQOSResetEvent(ZQOSEVENT hEvent);

// A lock between threads. A recursive lock may be taken again by the thread that holds it
// (and is released as often as taken); a plain one must not be.
typedef struct ZQOSLOCK_* ZQOSLOCK;
ZQOSLOCK ZQOSCreateLock(int bRecursive); // null when the system has no room for it
void ZQOSDestroyLock(ZQOSLOCK hLock);
void ZQOSEnterLock(ZQOSLOCK hLock);
int ZQOSTryEnterLock(ZQOSLOCK hLock); // 1 when taken
void ZQOSLeaveLock(ZQOSLOCK hLock);

// Pauses the calling thread for nMilliseconds.
void ZQOSSleep(uint32_t nMilliseconds);
// Tests only: every sleep goes to the source instead (which may move a fake tick count);
// nullptr = real sleeps.
void ZQOSSetSleepSource(void (*pfnSleep)(uint32_t nMilliseconds));

// The calling thread's last error number of the calls below (and of ZQOSTerminateThread),
// kept apart from errno so that calls made in between (a trace line) do not change it.
enum : uint32_t { ZQOS_ERROR_NOT_SUPPORTED = 95 }; // EOPNOTSUPP
uint32_t ZQOSGetLastError();
void ZQOSSetLastError(uint32_t nError);

// ---- Serial ports ----------------------------------------------------------------------------

// An open serial port, opened exclusively (a second opener, also a privileged one, is
// refused with EBUSY or EWOULDBLOCK). Failures answer 0 or null and set the last error.
typedef struct ZQOSSERIAL_* ZQOSSERIAL;

// The line settings of a port. The system's own record rides along, so that what was read
// is written back whole (the settings a port had before it was opened are restored).
struct ZQOSSERIALSTATE {
    uint32_t nBaudRate;
    int nByteSize;    // 5 to 8
    int nParity;      // 0 none, 1 odd, 2 even
    int nStopBits;    // 0 one, 2 two
    int bParityCheck; // check the parity of received bytes (with a parity set)
    int bOutxCtsFlow; // hardware output flow control
    int bOutxDsrFlow; // unsupported here: ignored
    int bDtr;         // 1 raise DTR, 0 lower it (where the device has the line; -1 none)
    int bRts;         // the same for RTS
    int bOutX, bInX;  // XON/XOFF flow control of output and input
    int bTxContinueOnXoff;
    int bErrorChar;
    int bAbortOnError;
    int bBinary;                          // raw bytes: no line editing, echo or translation
    alignas(8) unsigned char aSystem[64]; // the system's record as read
};
// Time-outs in ms, as the port keeps them: a read waits at most the total (multiplier x
// bytes + constant) for its first byte and returns what has come by then; a write waits at
// most its total for the line to take the bytes (a total of 0: at most ZQOS_SERIAL_WRITE_LIMIT).
struct ZQOSSERIALTIMEOUTS {
    uint32_t nReadInterval;
    uint32_t nReadTotalMultiplier;
    uint32_t nReadTotalConstant;
    uint32_t nWriteTotalMultiplier;
    uint32_t nWriteTotalConstant;
};
enum : uint32_t { ZQOS_SERIAL_WRITE_LIMIT = 5000 };

// Opens a port by name: "COM<n>" names the device its "Ports" value gives in the key/value
// store (HKEY_LOCAL_MACHINE, value "COM<n>" = device path), anything else is a device path.
// Null when it cannot be opened (ENOENT for a COM number that names no device).
ZQOSSERIAL ZQOSOpenSerial(const char* szName);
// Closes the port (a failure is reported and the port is gone all the same).
int ZQOSCloseSerial(ZQOSSERIAL hPort);
int ZQOSGetSerialState(ZQOSSERIAL hPort, ZQOSSERIALSTATE* pState);
// Applies the fields (baud rate, framing, flow control, DTR, RTS) over the system record of
// pState: a record read from the port and written back unchanged restores it exactly.
int ZQOSSetSerialState(ZQOSSERIAL hPort, const ZQOSSERIALSTATE* pState);
int ZQOSGetSerialTimeouts(ZQOSSERIAL hPort, ZQOSSERIALTIMEOUTS* pTimeouts);
int ZQOSSetSerialTimeouts(ZQOSSERIAL hPort, const ZQOSSERIALTIMEOUTS* pTimeouts);
// Drops what waits in both directions.
int ZQOSPurgeSerial(ZQOSSERIAL hPort);
// Line errors (overrun, framing, parity, break) counted since the last call: *pErrors gets
// a non-zero mask when there were any. A device that keeps no counts reports none.
int ZQOSClearSerialErrors(ZQOSSERIAL hPort, uint32_t* pErrors);
// Reads up to nLength bytes as the time-outs say; *pRead may be 0 after a time-out (1).
int ZQOSReadSerial(ZQOSSERIAL hPort, void* pBuffer, uint32_t nLength, uint32_t* pRead);
// Writes as the time-outs say; *pWritten may be short after a time-out (1).
int ZQOSWriteSerial(ZQOSSERIAL hPort, const void* pBuffer, uint32_t nLength, uint32_t* pWritten);

// The serial ports present, from "<root>/class/tty/*/device" (root "/sys" unless set): each
// with its port name (the "COM<n>" whose "Ports" value names its device; a device without one
// gets the lowest free number, stored so that it keeps it across starts; another name stored
// there is handed on as it stands) and its description (the USB product, else the driver's
// name; empty when neither is known). Built-in UARTs that report no type are left out.
typedef void (*ZQOSSERIALPORTPROC)(const char* szPortName, const char* szDescription,
                                   void* pContext);
int ZQOSEnumSerialPorts(ZQOSSERIALPORTPROC pfnPort, void* pContext);
// Tests only: the folder that stands for "/sys" ("" lists no ports at all); nullptr = "/sys".
void ZQOSSetSysfsRoot(const char* szRoot);

// ---- Audio output ------------------------------------------------------------------------

// One open output of interleaved PCM: 16-bit signed or 8-bit unsigned, 1 or 2 channels. The
// fill callback runs on the audio thread, with the device's lock held, whenever the output
// wants nBytes more; it must fill them all. The output opens paused.
typedef struct ZQOSAUDIO_* ZQOSAUDIO;
typedef void (*ZQOSAUDIOFILL)(void* pUser, uint8_t* pBuffer, int nBytes);
// Null when no output accepts the format or there is no audio backend (the reason goes to
// the debug output). nBufferFrames is the output's buffer length in frames. While the backend
// is being prepared (ZQOSAudioPrepare) the output is returned at once and opened once the
// backend runs; should no device take it then, it is filled at its pace and nothing is heard.
ZQOSAUDIO ZQOSAudioOpen(int nRate, int nChannels, int nBits, int nBufferFrames,
                        ZQOSAUDIOFILL pfnFill, void* pUser);
void ZQOSAudioPause(ZQOSAUDIO hAudio, int bPause);
// The lock the fill callback runs under; any thread, may be taken again by its holder.
// Its holder may pause or start that output and call ZQOSAudioLoadNow, but never
// ZQOSAudioOpen, ZQOSAudioClose or ZQOSAudioPrepare (of any output): the thread that opens
// the outputs handed to it waits for this lock, and those calls wait for that thread. The
// fill callback calls none of these functions.
void ZQOSAudioLock(ZQOSAUDIO hAudio);
void ZQOSAudioUnlock(ZQOSAUDIO hAudio);
// Stops the output; the callback is not called again once this returns.
void ZQOSAudioClose(ZQOSAUDIO hAudio);
// Headless, starts a thread of its own that loads and starts the audio backend once
// ZQOSAudioLoadNow is called (at the latest 2 s later); outputs opened meanwhile are handed to
// it. With a display it does nothing.
void ZQOSAudioPrepare();
// The program's start is over: the prepared backend is loaded now. Any thread, whatever it
// holds (an output's lock too).
void ZQOSAudioLoadNow();
// Tests only: the preparing thread has begun to open hAudio, handed to it (it waits for the
// output's lock while another thread holds it).
int ZQOSAudioIsBeingOpened(ZQOSAUDIO hAudio);

// ---- TCP sockets -------------------------------------------------------------------------

// A TCP socket of IPv4. Addresses are 32-bit values holding the four parts of the dotted
// form from the lowest byte up (192.168.55.100 is 0x6437A8C0), ports are plain numbers.
// Failures answer 0, -1 or null and set the last error (ZQOSGetLastError). A socket may be
// read by one thread while another sends on it; ZQOSShutdownSocket (any thread) wakes both,
// but only the one owner calls ZQOSCloseSocket, once no other thread uses the socket.
typedef struct ZQOSSOCKET_* ZQOSSOCKET;

ZQOSSOCKET ZQOSCreateSocket();
void ZQOSCloseSocket(ZQOSSOCKET hSocket);
// Ends both directions: a blocked read returns 0, a blocked or later send fails, a waiting
// accept or poll of a listening socket returns. The socket stays allocated.
void ZQOSShutdownSocket(ZQOSSOCKET hSocket);
// Connects, waiting as long as the system does; 1 when connected.
int ZQOSConnectSocket(ZQOSSOCKET hSocket, uint32_t nAddress, uint16_t nPort);
// Binds to the address and port (port 0: one the system picks), allowing a quick rebind of
// a port whose previous connection is still winding down; 1 on success.
int ZQOSBindSocket(ZQOSSOCKET hSocket, uint32_t nAddress, uint16_t nPort);
int ZQOSListenSocket(ZQOSSOCKET hSocket, int nBacklog);
// The port the socket is bound to; 0 when it is not bound.
uint16_t ZQOSGetSocketPort(ZQOSSOCKET hSocket);
// Waits up to nTimeout ms for a listening socket to have a connection (or a connected one to
// have bytes, or its end): 1 ready, 0 time-out, -1 failure or shut down.
int ZQOSPollSocket(ZQOSSOCKET hSocket, uint32_t nTimeout);
// The next connection of a listening socket; null on failure.
ZQOSSOCKET ZQOSAcceptSocket(ZQOSSOCKET hListening);
// Reads what has arrived, at most nLength bytes, waiting for the first: the count, 0 when
// the peer closed its side (or the socket was shut down), -1 on failure.
int ZQOSRecvSocket(ZQOSSOCKET hSocket, void* pBuffer, int nLength);
// Sends all nLength bytes, repeating partial sends; the count sent, which is short or -1 only
// on failure. A peer that closed the connection makes the send fail; the process goes on.
int ZQOSSendSocket(ZQOSSOCKET hSocket, const void* pBuffer, int nLength);
// Two sockets connected to each other (a local pair, for tests and in-process links).
int ZQOSCreateSocketPair(ZQOSSOCKET* pFirst, ZQOSSOCKET* pSecond);

// "a.b.c.d" to an address; 0 when the text is no dotted IPv4 address.
int ZQOSParseIPv4(const char* szText, uint32_t* pAddress);
// An address as dotted text (at least 16 bytes).
void ZQOSFormatIPv4(uint32_t nAddress, char* szOut, size_t nCapacity);
// The first IPv4 address of a host name (dotted text is taken as it stands); 0 when the name
// does not resolve.
int ZQOSResolveHost(const char* szName, uint32_t* pAddress);
// The machine's own IPv4 addresses, those of the local host name first (the loopback address
// included), at most nMax of them; the count.
int ZQOSGetLocalAddresses(uint32_t* aAddresses, int nMax);

// Tests only: the machine's addresses, the name service and the connections come from the
// hooks instead; nullptr = the system's. A connect hook answers 1 to connect for real, 0 to
// refuse at once (the connection fails with ECONNREFUSED, nothing is sent anywhere).
typedef int (*ZQOSLOCALADDRESSHOOK)(uint32_t* aAddresses, int nMax);
typedef int (*ZQOSRESOLVEHOOK)(const char* szName, uint32_t* pAddress);
typedef int (*ZQOSCONNECTHOOK)(uint32_t nAddress, uint16_t nPort);
void ZQOSSetLocalAddressHook(ZQOSLOCALADDRESSHOOK pfnHook);
void ZQOSSetResolveHook(ZQOSRESOLVEHOOK pfnHook);
void ZQOSSetConnectHook(ZQOSCONNECTHOOK pfnHook);

// ---- Files named by a peer -------------------------------------------------------------------

// Files below a root folder (UTF-8 host path) named by a relative path with "/" between its
// parts: each folder is entered without following a symbolic link and the file itself is
// never a symbolic link, so nothing outside the root is reached whatever the links inside
// it say. Folders are not created. Null or 0 (with the last error) on failure.
// szMode: "rb" read, "wb" create or truncate, "ab" append (created when missing).
FILE* ZQOSOpenBelow(const char* szRoot, const char* szRelative, const char* szMode);
int ZQOSDeleteBelow(const char* szRoot, const char* szRelative);
// Puts the file szFrom in the place of szTo (both named as above), its content synced to the
// disk first: szTo is the old file or the new one, never a part of either.
int ZQOSReplaceBelow(const char* szRoot, const char* szFrom, const char* szTo);

// ---- Input script (test tooling) -----------------------------------------------------------

// A file of timed key and pen events that the program posts to its own main window, as the
// window system would post the user's input: headless runs accept pages and type with it.
// One event a line; ';' starts a comment. The time is in ms from the script's start and never
// goes back:
//   <ms> key <k>          press and release (WM_KEYDOWN, then WM_KEYUP)
//   <ms> keydown <k>      <ms> keyup <k>
//   <ms> tap <x> <y>      pen down and up at one point (WM_LBUTTONDOWN, WM_LBUTTONUP)
//   <ms> pendown <x> <y>  <ms> penmove <x> <y>  <ms> penup <x> <y>
//   <ms> close            the window's close (WM_CLOSE): the run ends as the user ends it
// <k> is a virtual-key number (1 to 255) or a name: LEFT UP RIGHT DOWN RETURN ESCAPE SPACE
// BACK TAB, F1 to F24, C1 to C4 (the device keys 193 to 196) or a letter (a digit is a
// number: the digit keys are 48 to 57). Window
// coordinates are 0 to 65535.
struct ZQOSINPUTEVENT {
    uint32_t nAt; // ms from the start
    UINT nMessage;
    WPARAM wParam;
    LPARAM lParam;
};
enum { ZQOS_INPUTSCRIPT_MAX_EVENTS = 10000 };
// Parses a script into events. 1 on success; 0 on the first line out of shape (*pBadLine =
// its number, from 1) or beyond ZQOS_INPUTSCRIPT_MAX_EVENTS events, when nothing is kept.
int ZQOSParseInputScript(const char* pText, size_t nSize, std::vector<ZQOSINPUTEVENT>* pEvents,
                         int* pBadLine);
// Reads and parses the file (UTF-8 host path) and starts posting its events to the main window
// of the moment (ZQGetMainWindow; an event due while there is none is dropped), from a hidden
// window's 10 ms timer on the main thread. A running script is stopped first. 1 when started;
// 0 when the file cannot be read (*pBadLine = 0) or is out of shape (*pBadLine as above).
int ZQOSStartInputScript(const char* szPath, int* pBadLine);
// Stops a running script: its events not yet posted are dropped.
void ZQOSStopInputScript();
// 1 while a script has events left to post.
int ZQOSIsInputScriptRunning();
// While held, the script's clock stands still and nothing is posted (the program is loading
// and shows no screen that takes input); released, its times go on from where they stood.
void ZQOSHoldInputScript(int bHold);
