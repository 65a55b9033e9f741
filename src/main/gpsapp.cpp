#include "src/main/gpsapp.h"

#include "src/main/appuihooks.h"
#include "lumora/modules/zqui/zquihost.h"

#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/userdbfiles.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/tmcmanager/tmcreceiver.h"
#include "gpslib/visuals/maplayer/mapvector.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/modules/layers/2dsprite/zqlayer_sprites.h"
#include "lumora/modules/layers/zqlayer_solid.h"
#include "lumora/truetype/i_freetype.h"
#include "lumora/truetype/zqttffont.h"
#include "lumora/truetype/zqttfstock.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/shell/zqengine.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>

ZQDISPLAY* theDisplay = nullptr;
ZQSCREEN* pStartScreen = nullptr;

static const int nStartWidth = 240, nStartHeight = 320;

// FIXME: interim start screen until the application's screens land: a line of TrueType
// text on a dark background.
static void AddStartText(ZQWINDOW* pWindow)
{
    ZQSOLIDLAYER* pBackground = new ZQSOLIDLAYER;
    ZQSPRITELAYER* pTextLayer = new ZQSPRITELAYER;
    if (!pBackground || !pTextLayer) {
        delete pBackground;
        delete pTextLayer;
        return;
    }
    pBackground->SetColor(0x0010);
    pWindow->AddLayerFull(pBackground, 0);
    pWindow->AddLayerFull(pTextLayer, 1);
    ZQTTFFONT* pFont = ZQLoadSystemFont("tahoma");
    int nBaseline = 0;
    ZQSPRITE* pText = pFont->RenderToSprite(u"Zerv 2006", 24, 0xFFFF, &nBaseline, true);
    if (pText)
        pTextLayer->AddSprite(pText, 20, 150 - nBaseline, 0, 0, 0, 0);
    theTTFStock->Release(pFont);
}

int AppStart()
{
    if (!ZQRegSetString(u"AppDir", theShell.szProgramFolder))
        return 0;
    CreateAppGlobals();
    theSysIni->LoadA("sys.txt");
    GetDebugOptions();
    theDisplay = new ZQDISPLAY();
    if (!theDisplay || !theDisplay->Create(1, nStartWidth, nStartHeight))
        return 0;
    AppRegisterUiHooks(theDisplay->nWidth, theDisplay->nHeight);
    pStartScreen = new ZQSCREEN(theDisplay, "start");
    if (!pStartScreen)
        return 0;
    AddStartText(pStartScreen->CreateFullWindow());
    theScreen = pStartScreen;
    ZQResetClock();
    AppContinueStart(); // which writes the start marker
    return 1;
}

static const char16_t* const szDefaultScreenshotName = u"\\zqscreen_%05d.bmp";

// The debug switches of the display: every frame as a screenshot, and the file-name format.
// A format other than one integer conversion could make the formatter read what was never
// passed, so it is refused: the default stays and the user is warned.
static void ApplyDisplaySwitches()
{
    if (!theSysIni)
        return;
    bSaveSequence = theSysIni->GetInt(0, "savesequence", "debug", 0, 0) != 0;
    const char16_t* pFormat =
        theSysIni->GetWString(szDefaultScreenshotName, "screenshotfilename", "debug", 0, 0);
    if (ZQDisplaySetScreenshotFormat(pFormat))
        return;
    ZQDisplaySetScreenshotFormat(szDefaultScreenshotName);
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"screenshotfilename",
              u"needs exactly one integer conversion and no other '%'; the default is used");
}

int AppContinueStart()
{
    ApplyDisplaySwitches();
    ZQRegSetString(u"StartSuccess", u"T");
    return 1;
}

int AppExit()
{
    AppLog("AppExit");
    ZQUISetHost(nullptr);
    if (theScreen == pStartScreen)
        theScreen = nullptr;
    delete pStartScreen;
    pStartScreen = nullptr;
    ZQStocksSweep();
    delete theDisplay;
    theDisplay = nullptr;
    DestroyAppGlobals();
    return 1;
}

static const int USERDB_PATH_CHARS = 260;

int AppRestoreUserDatabase()
{
    char16_t szBackup[USERDB_PATH_CHARS], szDatabase[USERDB_PATH_CHARS];
    GetUserDBBackupPath(szBackup, USERDB_PATH_CHARS);
    GetDatabasePath(szDatabase, USERDB_PATH_CHARS);
    return RestoreDatabaseFile(szBackup, szDatabase);
}

int AppBackupUserDatabase()
{
    char16_t szBackup[USERDB_PATH_CHARS], szDatabase[USERDB_PATH_CHARS];
    GetUserDBBackupPath(szBackup, USERDB_PATH_CHARS);
    GetDatabasePath(szDatabase, USERDB_PATH_CHARS);
    return CopyDatabaseFile(szDatabase, szBackup);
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

void AppRegisterHooks()
{
    const ZQAPPHOOKS hooks = {
        AppStart,           AppContinueStart,    AppExit,           AppOnExitCode, AppLog,
        AppOnSystemMessage, LanguageCfgFreeText, TmcReceiverWndProc};
    ZQSetAppHooks(&hooks);
    ZQSetPurgeCachesHook(AppPurgeCaches);
    ZQSetPowerLogHook(PowerLog);
    ZQSetDrawSpanHook(DrawSpanPx);
}
