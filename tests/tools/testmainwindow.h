#pragma once
// A main window for tests that draw and present: the display sizes it and presents into it,
// and its shadow copy (ZQOSGetPresented) shows what a real window would show. Headless under
// SDL's dummy driver. While it lives it is the program's main window.
#include "lumora/platform/linux/zqos.h"

class TESTMAINWINDOW
{
public:
    TESTMAINWINDOW();
    ~TESTMAINWINDOW();
    TESTMAINWINDOW(const TESTMAINWINDOW&) = delete;
    TESTMAINWINDOW& operator=(const TESTMAINWINDOW&) = delete;

    // What the window shows, top-down RGB565, client width x height; null when none.
    const ZQPIXEL* Presented(int* pWidth = nullptr, int* pHeight = nullptr) const;

    ZQHWND hWnd;
    ZQHWND hPrevious; // the main window before this one
};
