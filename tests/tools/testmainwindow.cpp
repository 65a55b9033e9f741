#include "tests/tools/testmainwindow.h"

#include "lumora/platform/linux/shell/zqmain_linux.h"

TESTMAINWINDOW::TESTMAINWINDOW() : hWnd(nullptr), hPrevious(theShell.hMainWnd)
{
    ZQOSInit();
    hWnd = ZQOSCreateWindow(ZQOS_WINDOW_MAIN, u"Zerv 2006", ZQOSDefWindowProc, 0, 0);
    theShell.hMainWnd = hWnd;
}

TESTMAINWINDOW::~TESTMAINWINDOW()
{
    theShell.hMainWnd = hPrevious;
    ZQOSDestroyWindow(hWnd);
}

const ZQPIXEL* TESTMAINWINDOW::Presented(int* pWidth, int* pHeight) const
{
    return ZQOSGetPresented(hWnd, pWidth, pHeight);
}
