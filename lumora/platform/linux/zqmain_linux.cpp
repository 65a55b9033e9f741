#include "lumora/platform/linux/zqmain_linux.h"

ZQSHELL theShell;

ZQHWND ZQGetMainWindow()
{
    return theShell.hMainWnd;
}

// FIXME: the shell lands with the platform layer.
int ZQMain(int, char**)
{
    return 0;
}

int ZQIsMinimized()
{
    return theShell.bMinimized;
}

void ZQSetRunMinimized(int bRun)
{
    theShell.bRunMinimized = bRun;
}
