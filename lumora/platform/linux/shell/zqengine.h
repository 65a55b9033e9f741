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

// ---- Hooks defined by the application --------------------------------------------------

// The application's start: stores the program folder, builds the application, chooses the
// first screen. 1 when started; 0 when the registry cannot be written or the application
// was not built.
int AppStart();
// The second start phase (messages 1122 and 1123); returns 1.
int AppContinueStart();
// The application's exit step: deactivates and deletes the application; returns 1.
int AppExit();
// Called with the restart code after each run's message loop; code 3 restores the user
// database from its backup.
int AppOnExitCode(int nCode);
// One line of the debug log (the console's dump text and the debug output).
void AppLog(const char* szText);
// The application object's handling of system messages the shell leaves alone (device
// changes, the GPS driver's 7690 and 7691); does nothing while there is no application.
void AppOnSystemMessage(UINT nMessage, WPARAM wParam, LPARAM lParam);

// ---- Hooks defined by the settings subsystem --------------------------------------------

// Frees the language configuration's global text copy and clears it.
void LanguageCfgFreeText();

// ---- Hooks defined by the traffic receiver ----------------------------------------------

// Handles the receiver library's messages 0x9001-0x9034; non-zero when it took the message.
int TmcReceiverWndProc(ZQHWND hWnd, WORD nMessage, WORD wParam, LPARAM lParam);
