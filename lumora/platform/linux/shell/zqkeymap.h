#pragma once
// Key map and pen input: turns the main window's key and mouse messages into the engine's
// key events (1 down, 2 up) and pen events (3 move, 4 down, 5 up) for theScreen. The main
// window procedure calls in here after its own debug keys. Main thread only.
#include "lumora/platform/linux/zqos.h"

// Empties the key map and loads it from "ZQkeymap.txt" (after each engine start).
void ZQLoadKeyMap();
// The device key of a key message after auto-repeat, device remaps or the key map; 0 drops.
int ZQMapDeviceKey(UINT nMessage, int nKey, LPARAM lParam);
int ZQKeyMapLookup(UINT nMessage, int nKey);

// The key path of WM_KEYDOWN and WM_KEYUP (the debug keys are already taken).
void ZQKeyInput(UINT nMessage, WPARAM wParam, LPARAM lParam);
// The pen path of WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_LBUTTONUP; the shell has already
// refused button messages while the main window is not active.
void ZQPenInput(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
// Where the pen went down (-1, -1 after a release); the vector layer measures drags from it.
void ZQGetPenDownPoint(int* pX, int* pY);
