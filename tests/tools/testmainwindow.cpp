/*
 * Makes a newly created window the program's main window for the object's lifetime; the destructor
 * puts the previous one back before destroying its own.
 */
#include "tests/tools/testmainwindow.h"

TESTMAINWINDOW::TESTMAINWINDOW() : hWnd(nullptr), hPrevious(ZQGetMainWindow())
{
    ZQOSInit();
    hWnd = ZQOSCreateWindow(ZQOS_WINDOW_MAIN, u"Zerv 2006", ZQOSDefWindowProc, 0, 0);
    ZQSetMainWindow(hWnd);
}

TESTMAINWINDOW::~TESTMAINWINDOW()
{
    ZQSetMainWindow(hPrevious);
    ZQOSDestroyWindow(hWnd);
}

const ZQPIXEL* TESTMAINWINDOW::Presented(int* pWidth, int* pHeight) const
{
    return ZQOSGetPresented(hWnd, pWidth, pHeight);
}
