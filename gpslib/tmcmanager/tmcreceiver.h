#pragma once
// The traffic receiver: connects the program to the outside GPS and traffic receiver
// library, whose window messages (0x9001-0x9034) reach it through the main window.
// FIXME: the least form the shell needs; there is no receiver yet, so every message is
// left alone. Main thread only.
#include "lumora/platform/linux/zqos.h"

// Non-zero when the message was one of the receiver's; 0 for every message while no
// receiver exists.
int TmcReceiverWndProc(ZQHWND hWnd, WORD nMessage, WORD wParam, LPARAM lParam);
