#include "src/main/gpsapp.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqengine.h"
#include "lumora/platform/linux/zqmain_linux.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>

ZQDISPLAY* theDisplay = nullptr;
ZQSCREEN* pStartScreen = nullptr;

static const int nStartWidth = 240, nStartHeight = 320;

int AppStart()
{
    if (!ZQRegSetString(u"AppDir", theShell.szProgramFolder))
        return 0;
    theDisplay = new ZQDISPLAY();
    if (!theDisplay || !theDisplay->Create(1, nStartWidth, nStartHeight))
        return 0;
    pStartScreen = new ZQSCREEN(theDisplay, "start");
    if (!pStartScreen)
        return 0;
    pStartScreen->CreateFullWindow();
    theScreen = pStartScreen;
    ZQResetClock();
    AppContinueStart();
    ZQRegSetString(u"StartSuccess", u"T");
    return 1;
}

// FIXME: the debug switches "savesequence" and "screenshotfilename" of "sys.txt" are read
// here once the .ini reader lands; ZQDisplaySetScreenshotFormat refuses a format that is
// not exactly one integer conversion, and that refusal is then warned about.
int AppContinueStart()
{
    ZQRegSetString(u"StartSuccess", u"T");
    return 1;
}

int AppExit()
{
    AppLog("AppExit");
    if (theScreen == pStartScreen)
        theScreen = nullptr;
    delete pStartScreen;
    pStartScreen = nullptr;
    ZQStocksSweep();
    delete theDisplay;
    theDisplay = nullptr;
    return 1;
}

// Copies the backup in blocks into a temporary file beside the database; only a complete
// copy replaces it.
int AppRestoreUserDatabase()
{
    FILE* pBackup = ZQFileOpen(u"Zerv_backup.db", "rb");
    if (!pBackup)
        return 0;
    ZQATOMICFILE file;
    FILE* pCopy = file.Open(u"Zerv.db", "wb");
    bool bOk = pCopy != nullptr;
    char aBlock[65536];
    size_t n;
    while (bOk && (n = fread(aBlock, 1, sizeof(aBlock), pBackup)) > 0)
        bOk = fwrite(aBlock, 1, n, pCopy) == n;
    bOk = bOk && !ferror(pBackup);
    fclose(pBackup);
    if (!bOk) {
        file.Abort();
        return 0;
    }
    return file.Commit() ? 1 : 0;
}

int AppOnExitCode(int nCode)
{
    if (nCode == 3)
        AppRestoreUserDatabase();
    return 1;
}

void AppLog(const char* szText)
{
    char16_t* pWide = ZQNarrowToWideDup(szText ? szText : "(null)");
    if (!pWide)
        return;
    ZQDebugPrint(pWide);
    ZQFree(pWide);
}

void AppOnSystemMessage(UINT, WPARAM, LPARAM)
{
    // No application object yet: nothing handles device changes or the GPS messages.
}

void AppPurgeCaches()
{
    ZQStocksSweep();
}
