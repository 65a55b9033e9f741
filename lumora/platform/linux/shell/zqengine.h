#pragma once
// Engine start and stop, and the hooks through which the engine calls the subsystems above
// it (the application, settings, traffic receiver), which define them. Main thread only.
#include "lumora/platform/linux/zqos.h"

// Creates the engine singletons in order and runs the application's start; non-zero when
// both succeeded, 0 makes the shell destroy the main window.
int ZQEngineInit();
// Runs the application's exit step, then destroys the singletons; returns the exit step's
// result.
int ZQEngineDone();

// ---- Hooks of the subsystems above the shell ---------------------------------------------
// The application, the settings and the traffic receiver sit above the shell and reach it
// through these, which the program registers before ZQMain starts. A hook left null answers
// as the shell alone can, as noted.
struct ZQAPPHOOKS {
    // The application's start: stores the program folder, builds the application, chooses
    // the first screen. 1 when started; 0 when the registry cannot be written or the
    // application was not built. Unset: 0, so no engine runs without an application.
    int (*pfnAppStart)();
    // The second start phase (messages 1122 and 1123); returns 1. Unset: 1.
    int (*pfnAppContinueStart)();
    // The application's exit step: deactivates and deletes the application; returns 1.
    // Unset: 1.
    int (*pfnAppExit)();
    // Called with the restart code after each run's message loop; code 3 restores the user
    // database from its backup. Unset: nothing.
    int (*pfnAppOnExitCode)(int nCode);
    // One line of the debug log (the console's dump text and the debug output). Unset:
    // the shell writes it there itself.
    void (*pfnAppLog)(const char* szText);
    // The application object's handling of system messages the shell leaves alone (device
    // changes, the GPS driver's 7690 and 7691). Unset: nothing.
    void (*pfnAppOnSystemMessage)(UINT nMessage, WPARAM wParam, LPARAM lParam);
    // The settings: frees the language configuration's global text copy. Unset: nothing.
    void (*pfnLanguageCfgFreeText)();
    // The traffic receiver: handles the receiver library's messages 0x9001-0x9034; non-zero
    // when it took the message. Unset: 0.
    int (*pfnTmcReceiverWndProc)(ZQHWND hWnd, WORD nMessage, WORD wParam, LPARAM lParam);
    // The main window was minimised (by the program or the window system); the hidden mark
    // is already set. Unset: nothing.
    void (*pfnAppOnMinimize)();
    // The main window is back from being minimised (it has the focus again and the hidden
    // mark is cleared). Unset: nothing.
    void (*pfnAppOnRestore)();
};
// Copies the hooks in; nullptr, or a null member, restores the shell's own answer.
void ZQSetAppHooks(const ZQAPPHOOKS* pHooks);
// The hooks in force, every member set.
extern ZQAPPHOOKS theAppHooks;
