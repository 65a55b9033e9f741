#pragma once
// The process shell: the once-per-process steps, the restart loop, the main window with its
// procedure, the message loop with its idle frames, and the engine clock that ticks the
// current screen. Everything here runs on the main thread; other threads reach it only by
// posting messages to the main window.
#include "lumora/platform/linux/zqos.h"

#include <string>
#include <vector>

class ZQTTFFONT;

// Private messages of the main window.
enum : UINT {
    ZQ_WM_CONTINUE_START = WM_USER + 98,  // 1122: the application's second start phase
    ZQ_WM_CONTINUE_START2 = WM_USER + 99, // 1123: the same, after the start-language screen
    ZQ_WM_BRING_TO_FRONT = 3499,
    ZQ_WM_IGNORED_1 = 6025,
    ZQ_WM_IGNORED_2 = 6026,
    ZQ_WM_PC_COMMAND = 11025, // low 16 bits of wParam: the command code
    ZQ_WM_TRAY_NOTIFY = 55556,
};
enum : UINT {
    ZQ_TIMER_CLOCK = 1,      // 5 ms, once the engine has started
    ZQ_TIMER_SLOW_CLOCK = 2, // 5,000 ms, from WM_CREATE
    ZQ_TIMER_START = 3,      // 100 ms, one-shot: its first tick starts the engine
};
enum { ZQ_TRAY_ICON_ID = 55555 };

// The shell's process-wide state. One instance, theShell.
struct ZQSHELL {
    int nRestartCode;               // 0 ends the program after the loop; others start it again
    int bSyncStart;                 // the desktop-link start, set by PC command 1
    int bActive1, bActive2;         // set on WM_CREATE and WM_SETFOCUS, never cleared
    int bMinimized;                 // set by ZQHideMainWindow, cleared by the focus
    int bRunMinimized;              // the clock runs while minimised
    int bSlow;                      // debug slow motion: periods count ten times
    int bMonkeyTest;                // random presses and releases on every second timer message
    int nMonkeyCounter;             // timer messages seen by the monkey test
    int bMonkeyPressed;             // its last posted button message was a press
    int nMonkeyX, nMonkeyY;         // the point of that press
    int nTimerMessages;             // engine-clock timer messages, for the memory log
    int nLastRawKey;                // virtual-key code of the last key-down
    int bTrayIcon;                  // the tray icon is added
    char16_t szProgramFolder[1024]; // the program's folder, ending in "/"
};
extern ZQSHELL theShell;

// The process entry: returns the exit status. The arguments are kept for the application.
int ZQMain(int argc, char** argv);
// The arguments ZQMain was given, argument 0 the program: the count (0 before ZQMain).
int ZQGetArguments(const char* const** pppArgs);

LRESULT ZQMainWndProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);

// Stores the restart code and closes the main window (the run ends after the shut-down).
void ZQQuit(int nCode);
void ZQPostClose();
// Minimises the program: lowers the page limit for a moment so caches are purged, then
// hides the main window.
void ZQHideMainWindow();
// An empty hook around start-up, shut-down and input steps.
void ZQDebugHook();
// Fills theShell.szProgramFolder from the program's path.
void ZQGetProgramFolder();
void ZQPcCommand(ZQHWND hWnd, int nCode);
void ZQTrayIcon(int bAdd);

// One run: creates the windows, runs the message loop until WM_QUIT. Returns the restart
// code.
int ZQRunOnce();
// The message loop with its idle frames, until WM_QUIT.
void ZQMessageLoop();
// The engine clock for timers 1 and 2; returns the timer message's result.
LRESULT ZQEngineClock();

// The program's message box (zqmsgbox_linux.cpp), which ZQMain registers as the platform's
// box presenter: drawn inside the main window over the current screen and answered there.
// Headless it answers itself (the first button) after this many milliseconds, unless the
// input script answers it first.
enum : uint32_t { ZQ_BOX_HEADLESS_TIMEOUT = 3000 };
int ZQShellMessageBox(ZQHWND hWnd, const char16_t* pText, const char16_t* pTitle, UINT nFlags);
// The box's text broken into lines no wider than nMaxWidth pixels in the font at nSize: at
// blanks and line feeds, a longer word where it stops fitting; nothing cut, no character split.
std::vector<std::u16string> ZQShellWrapText(ZQTTFFONT* pFont, int nSize,
                                            const std::u16string& sText, int nMaxWidth);
