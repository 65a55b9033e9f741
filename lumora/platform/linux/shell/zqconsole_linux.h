#pragma once
// The shell's debug console: a hidden window with three text fields (memory line, sprite
// line, dump text). Here it has no face of its own: the fields are texts in memory that
// tests read, and the dump lines also reach the debug output (stderr when tracing is on).
// Created and destroyed by the shell once per run; main thread only.
#include "lumora/platform/linux/zqos.h"

// Creates the console window (not shown); its WM_CREATE makes the fields and starts the
// console's timer. Returns the window.
ZQHWND ZQConsoleCreate();
// Destroys the console window and forgets it; the fields go with it.
void ZQConsoleDestroy();
ZQHWND ZQConsoleWindow();
// Whether the dump text field exists (the console's window is alive).
int ZQConsoleExists();

void ZQConsoleClearDump();
// Appends one line: the dump keeps its first 30,000 characters plus the newest line.
void ZQConsoleAppendLine(const char16_t* pText);
const char16_t* ZQConsoleGetDump();
const char16_t* ZQConsoleGetMemLine();
const char16_t* ZQConsoleGetSpriteLine();

// F9: shows the console without activating it, or hides it.
void ZQConsoleToggle();
int ZQConsoleIsVisible();

LRESULT ZQDebugWndProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
