#include "src/main/gpsapp.h"

#include "src/main/appmessagesink.h"
#include "src/main/appuihooks.h"
#include "src/view/langview.h"
#include "src/view/mainview.h"
#include "src/main/screenapp.h"
#include "src/sound/soundsystem.h"
#include "src/model/gpsdatamodel/gpsdatamodel.h"
#include "lumora/modules/zqui/zquiapp.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/devices/mainthreadcall.h"
#include "gpslib/devices/socketdevice.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/maplist.h"
#include "gpslib/geodb/userdbfiles.h"
#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appservices.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/globals/systemconfig.h"
#include "gpslib/installers/mapmanager.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/tmcmanager/tmclookup.h"
#include "gpslib/tmcmanager/tmcreceiver.h"
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "gpslib/visuals/maplayer/mapvector.h"
#include "gpslib/visuals/maplayer/mapviewservices.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/model/findaddresslistmodel.h"
#include "gpslib/visuals/model/findpoistrmodel.h"
#include "gpslib/visuals/model/poilistmodels.h"
#include "gpslib/visuals/model/itinerlistmodel.h"
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "gpslib/visuals/renderer/speedcamcache.h"
#include "gpslib/visuals/renderer/speedcamstore.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqcacheclient.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/modules/layers/2dsprite/zqlayer_sprites.h"
#include "lumora/modules/layers/zqlayer_solid.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/truetype/i_freetype.h"
#include "lumora/truetype/zqttffont.h"
#include "lumora/truetype/zqttfstock.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/linux/shell/zqengine.h"
#include "lumora/platform/linux/shell/zqmachine.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos_devices.h"
#include "lumora/platform/gmm.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "gpslib/geodb/userdbfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

ZQDISPLAY* theDisplay = nullptr;
GPSAPP* theApp = nullptr;
ZQUISCREEN* theUIScreen = nullptr;
ZQUISCREEN* pStartScreen = nullptr;
MainView* pMainScreen = nullptr;
int nPnaMode = 0;
int bVGA = 0;
int bPNA = 0;
void (*pfnAppFactoryReset)() = [] {};

// The map manager of the installed maps: one for the whole process, registered at start.
static MAPMANAGER theMapManager;

// A screen switch that a script asks for waits until the asking screen's scripts have ticked:
// the switch deactivates that screen, which must not happen under its own running script.
static int nPendingScreen = 0;
// The start screen is loaded again to show its about page.
static int bAboutAsked = 0;
// The night mode the start-language screen set aside; -1 when none was.
static int nSavedNightMode = -1;
// "StartSuccess" is stored once a run: each write of the registry file is synced to the disk.
static int bStartMarked = 0;

static void MarkStartSuccess()
{
    if (bStartMarked)
        return;
    ZQRegSetString(u"StartSuccess", u"T");
    bStartMarked = 1;
}

// A connection the minimise closed: the window's return opens it again.
static int bGpsClosedByMinimize = 0;

// A restore of the user database that could not happen: said once by the next start.
static int bRestoreFailed = 0;

// ---- Screen variant -------------------------------------------------------------------------

int AppIsPna()
{
    return nPnaMode != 0;
}

int AppIsPortraitPna()
{
    return nPnaMode == 2;
}

int AppIsLandscapePna()
{
    return nPnaMode != 0 && nPnaMode != 2;
}

int AppIsDeviceModelScreenMode()
{
    return nPnaMode >= 3 && nPnaMode <= 5;
}

const char* AppGetDeviceModelName()
{
    switch (nPnaMode) {
    case 3:
        return "PEMOT430";
    case 4:
        return "PEMOT650";
    case 5:
        return "PEMOT870";
    default:
        return "";
    }
}

int GPSAPP::IsDeviceModelOrFlag()
{
    return AppIsDeviceModelScreenMode() || (theState && theState->bEdition);
}

int AppPnaModeOf(const char* szName)
{
    struct PNANAME {
        const char* szName;
        int nMode;
    };
    static const PNANAME aNames[] = {
        {"PEMOT430", 3}, {"T430", 3}, {"PEMOT650", 4},  {"T650", 4},
        {"PEMOT870", 5}, {"T870", 5}, {"landscape", 1}, {"portrait", 2},
    };
    for (const PNANAME& n : aNames) {
        if (szName && ZQStrICmpA(szName, n.szName) == 0)
            return n.nMode;
    }
    return 0;
}

APPLAYOUT AppChooseLayout(ZQINIREAD* pIni, const char* szDeviceName, int nStateLandscape,
                          int bEdition, int bForceQVGA)
{
    ZQINIREAD empty;
    ZQINIREAD& ini = pIni ? *pIni : empty;
    APPLAYOUT layout = {};
    const char* szPna = ini.GetString("", "pna", nullptr, 0, 0);
    layout.nPnaMode = AppPnaModeOf(szPna && szPna[0] ? szPna : szDeviceName);
    layout.bEdition = ini.GetInt(bEdition, "pemo", "interface", 0, 0) != 0;
    const int bDeviceModel = layout.nPnaMode >= 3 && layout.nPnaMode <= 5;
    const int bFirmSkin = bDeviceModel || layout.bEdition;

    // Orientation: a landscape device starts in landscape, a portrait one upright; otherwise
    // the settings decide unless "sys.txt" does. A value no display mode has counts as upright.
    layout.nStateLandscape = nStateLandscape;
    int nDefault = nStateLandscape;
    if (layout.nPnaMode != 0 && layout.nPnaMode != 2) {
        layout.nStateLandscape = 1;
        nDefault = 2;
    } else if (layout.nPnaMode == 2) {
        nDefault = 0;
    }
    layout.nOrientation = ini.GetInt(nDefault, "landscape", "interface", 0, 0);
    if (layout.nOrientation < 0 || layout.nOrientation > 2)
        layout.nOrientation = 0;

    const int nKeyWidth = ini.GetInt(240, "width", "interface", 0, 0);
    const int nKeyHeight = ini.GetInt(320, "height", "interface", 0, 0);
    int nWidth = nKeyWidth, nHeight = nKeyHeight;
    if (ini.GetInt(bForceQVGA ? 0 : 1, "vga", "interface", 0, 0) != 0) {
        nWidth *= 2;
        nHeight *= 2;
    }
    const char* szFolder = nullptr;
    if (nKeyWidth == 240 && nKeyHeight == 240) {
        szFolder = ini.GetString("ui240x240/", "base240x240", "interface", 0, 0);
        static const int aModes[3] = {1, 4, 2};
        layout.nMode = aModes[layout.nOrientation];
        layout.nWidth = nWidth;
        layout.nHeight = nHeight;
    } else if (layout.nOrientation == 0) {
        szFolder = ini.GetString(bFirmSkin ? "uip_pemo/" : "ui/", "base", "interface", 0, 0);
        layout.nMode = 1;
        layout.nWidth = nWidth;
        layout.nHeight = nHeight;
    } else {
        szFolder = ini.GetString(bFirmSkin ? "ui_pemo/" : "uil/", "basel", "interface", 0, 0);
        layout.nMode = layout.nOrientation == 1 ? 4 : 2;
        layout.nWidth = nHeight;
        layout.nHeight = nWidth;
    }
    snprintf(layout.szFolder, sizeof layout.szFolder, "%s", szFolder ? szFolder : "");
    layout.bVGA = layout.nWidth == 480 || layout.nHeight == 480;
    return layout;
}

// ---- Start --------------------------------------------------------------------------------

static const int USERDB_PATH_CHARS = 260;

// The user database must open before anything reads a table; without it the program
// cannot keep a setting, so it ends. A damaged one is set aside and replaced by the backup or
// a new database, and the user is told which (the backup's folder is read from "sys.txt",
// which is otherwise loaded later).
static void OpenUserDatabase()
{
    char16_t szDatabase[USERDB_PATH_CHARS], szBackup[USERDB_PATH_CHARS];
    char16_t szAside[USERDB_PATH_CHARS];
    GetDatabasePath(szDatabase, USERDB_PATH_CHARS);
    ZQINIREAD sysIni;
    sysIni.LoadA("sys.txt");
    const char16_t* pCard = sysIni.GetWString(u"", "sdcardpath", nullptr, 0, 0);
    JoinBackupPath(szBackup, USERDB_PATH_CHARS, pCard);
    int nOpen = OpenOrRecoverUserDatabase(szDatabase, szBackup, szAside, USERDB_PATH_CHARS);
    if (nOpen == USERDB_OPENED)
        return;
    if (nOpen == USERDB_FAILED) {
        ZQOSMessageBox(ZQGetMainWindow(), u"Unable to open application database", u"Fatal error",
                       ZQMB_OK | ZQMB_ICONWARNING);
        exit(1);
    }
    char16_t aText[3 * USERDB_PATH_CHARS + 200];
    if (nOpen == USERDB_RESTORED)
        ZQSNPrintfW(aText, sizeof aText / sizeof aText[0],
                    u"The application database %s could not be read. It was kept as %s, "
                    u"and the backup %s was restored.",
                    szDatabase, szAside, szBackup);
    else
        ZQSNPrintfW(aText, sizeof aText / sizeof aText[0],
                    u"The application database %s could not be read. It was kept as %s, "
                    u"and a new, empty database was created.",
                    szDatabase, szAside);
    ZQOSMessageBox(ZQGetMainWindow(), aText, u"Application database", ZQMB_OK | ZQMB_ICONWARNING);
}

// The program keeps its values in the program folder: when it cannot write there, it says
// where and why, and ends with status 1.
static void RecordProgramFolder()
{
    errno = 0;
    if (ZQRegSetString(u"AppDir", theShell.szProgramFolder))
        return;
    int nError = errno;
    char16_t* pReason = ZQNarrowToWideDup(nError ? strerror(nError) : "the file cannot be written");
    char16_t aText[1200];
    ZQSNPrintfW(aText, sizeof aText / sizeof aText[0],
                u"Unable to write registry.ini in the program folder %s: %s",
                theShell.szProgramFolder, pReason ? pReason : u"");
    ZQFree(pReason);
    ZQOSMessageBox(ZQGetMainWindow(), aText, u"Fatal error", ZQMB_OK | ZQMB_ICONWARNING);
    exit(1);
}

// The language and voice packs: without them the program cannot speak to the user, so it
// ends.
static void LoadLanguageConfiguration()
{
    if (!theLanguageCfg)
        theLanguageCfg = new LANGUAGECFG;
    if (theLanguageCfg->Load())
        return;
    char16_t aText[600];
    ZQSNPrintfW(aText, sizeof aText / sizeof aText[0], u"Initialization error: %s",
                theLanguageCfg->GetErrorText());
    ZQOSMessageBox(ZQGetMainWindow(), aText, u"Fatal error", ZQMB_OK | ZQMB_ICONWARNING);
    exit(1);
}

static int ScreenModeOfApp()
{
    return nPnaMode;
}

GPSAPP::GPSAPP()
{
    OpenUserDatabase();
    AppGetMessageSink();
    CreateAppGlobals();
    AppLog("USER POIS");
    CreateUserPoiContainer();
    theSysIni->LoadA("sys.txt");
    theSocketDevice.LoadSettings(); // where the desktop link listens
    GetDebugOptions();

    const char* szDevice = ZQGetIdentifiedDevice();
    APPLAYOUT layout =
        AppChooseLayout(theSysIni, szDevice, theState->nScreenOrientation, theState->bEdition, 0);
    nPnaMode = layout.nPnaMode;
    LANGUAGECFG::SetScreenModeSource(ScreenModeOfApp);
    theState->bEdition = BYTE(layout.bEdition);
    theState->SetEditionDefaults();
    theState->LoadDeviceSettings();
    LoadLanguageConfiguration();
    CreateSystemConfig();
    theApp = this;

    // The settings now hold the landscape value and the forced-QVGA switch: the layout again.
    layout = AppChooseLayout(theSysIni, szDevice, theState->nScreenOrientation, theState->bEdition,
                             theState->GetForceQVGAMode());
    theState->nScreenOrientation = layout.nStateLandscape;
    // The map view looks further ahead of the vehicle on the wider landscape screen.
    GetMapViewState().bLandscape = layout.nStateLandscape != 0;
    SetUiFolder(layout.szFolder);
    theDisplay = new ZQDISPLAY();
    if (!theDisplay->Create(layout.nMode, layout.nWidth, layout.nHeight)) {
        ZQOSMessageBox(ZQGetMainWindow(), u"Unable to create the display", u"Fatal error",
                       ZQMB_OK | ZQMB_ICONWARNING);
        exit(1);
    }
    bVGA = theDisplay->nWidth == 480 || theDisplay->nHeight == 480;
    AppRegisterUiHooks(theDisplay->nWidth, theDisplay->nHeight);
    // The storage card's folder comes from "sys.txt". Imported once the display and the skin's
    // folder exist, so that a file refused (too large, broken) is told in a box the user sees.
    thePOIContainer->ImportKml();
}

GPSAPP::~GPSAPP()
{
    if (theState)
        theState->SaveDeviceSettings();
    delete theGeoDB;
    pGeoDB = nullptr;
    theMapManager.ClearMapList();
    DestroyUserPoiContainer();
    if (theSystemConfig)
        DestroySystemConfig();
    delete theLanguageCfg;
    theLanguageCfg = nullptr;
    DestroyAppGlobals();
    GEOSQLDB::CloseAll();
    LANGUAGECFG::SetScreenModeSource(nullptr);
    if (theApp == this)
        theApp = nullptr;
}

// A restore asked for by the last run that could not happen: the user learns it once, and
// the log keeps it.
void AppReportFailedRestore()
{
    if (!bRestoreFailed)
        return;
    bRestoreFailed = 0;
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"USERDB_RESTORE",
              u"The backup of the application database could not be restored; the database "
              u"was kept as it was.");
}

static void NoteScreenShown();

int AppStart()
{
    RecordProgramFolder();
    // The map's projection, its view box and vector text turn through the sine table: left
    // empty, every view collapses to its centre and the map draws nothing.
    ZQInitMathTables();
    // A picture nobody shows any more gives its memory back at once: the map needs it more.
    ZQStocksSetKeep(0);
    new GPSAPP; // sets theApp
    ZQASSERT(!theSoundSystem);
    theSoundSystem = new SOUNDSYSTEM(theSysIni);
    AppReportFailedRestore();
    if (theShell.bSyncStart)
        AppSyncStart();
    else if (theLanguageCfg->m_fCallLangDialog || theLanguageCfg->m_fCallVoiceDialog)
        AppShowStartLanguage();
    else
        AppContinueStart(); // the loading screen, its steps, the map
    MarkStartSuccess();
    return 1;
}

// The start-language screen asks for the language and the voice; it posts WM_USER+99 when the
// user has chosen, and the main window's procedure then goes on with AppContinueStart. It is
// shown in day colours; the night mode comes back at "LOAD THEME".
void AppShowStartLanguage()
{
    LangView* pScreen = new LangView(theDisplay, nullptr, "startlang");
    theApp->pStartLangScreen = pScreen;
    theApp->AddScreen(pScreen);
    if (theState) {
        nSavedNightMode = theState->IsNightMode();
        theState->SetNightMode(0);
        theState->ApplyNightMode();
    }
    theUIScreen = pScreen;
    pScreen->Load();
    theApp->SwitchTo("startlang", nullptr);
    // The page waits for the user: the input script's times count from its first frame.
    ZQDisplaySetPresentHook(NoteScreenShown);
}

// The desktop companion's host: "desktophost" of section "interface", the loopback address
// unless the user names another.
static const char* DesktopHost()
{
    return theSysIni ? theSysIni->GetString("127.0.0.1", "desktophost", "interface", 0, 0)
                     : "127.0.0.1";
}

void AppSyncStart()
{
    ZQUISCREEN* pSync = new ZQUISCREEN(theDisplay, nullptr, "sync");
    theApp->AddScreen(pSync);
    theUIScreen = pSync;
    pSync->Load();
    // The desktop companion waits for this end to call it; its commands restart the program
    // once the synchronisation is done. When it cannot be reached the screen stays, and says
    // so through the log.
    theSocketDevice.Close();
    theSocketDevice.SetDesktopHost(DesktopHost());
    if (!theSocketDevice.ConnectToHost(theSocketDevice.GetDesktopHost()))
        AppLog("SYNC: the desktop companion cannot be reached");
    theApp->SwitchTo("sync", nullptr);
    ZQOSSetWindowText(ZQGetMainWindow(), u"SYNC");
    MarkStartSuccess();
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
    if (theSocketDevice.IsConnected())
        theSocketDevice.Close();
    // The switches first: with "savesequence" the loading screen's frames are saved too.
    ApplyDisplaySwitches();
    if (theApp && !theApp->pMainScreen) {
        theApp->OpenMaps();
        theApp->LoadMainScreen();
        theApp->InitModels();
    }
    MarkStartSuccess();
    AppLog("START SUCCESS");
    return 1;
}

// Where the user may find maps of the current format.
static const char16_t* const szMapSupplier = u"the web site of your map supplier";

// A map file that holds no map to read (an empty or cut copy, a file without read permission)
// is left out and the other maps are used: the user learns which file, once at the start,
// rather than finding its area blank.
static void TellUnreadableMaps()
{
    char16_t aNames[1000];
    if (theMapManager.ListUnreadable(aNames, sizeof aNames / sizeof aNames[0]) == 0)
        return;
    // The dictionary answers in a buffer that the next lookup reuses.
    char16_t aText[1400], aTitle[128];
    ZQSNPrintfW(aText, sizeof aText / sizeof aText[0], u"%s%s",
                theDictionary.Translate("This map file cannot be read and is not used: "), aNames);
    ZQStrCpyNW(aTitle, sizeof aTitle / sizeof aTitle[0],
               theDictionary.Translate("Map initialization error"));
    ZQOSMessageBox(ZQGetMainWindow(), aText, aTitle, ZQMB_OK | ZQMB_ICONWARNING);
}

void GPSAPP::OpenMaps()
{
    GetMapListService()->ClearMapList();
    GetMapListService()->ScanMaps();
    valuelistof<MAPRECORD>* pList = GetMapListService()->GetMapList();
    if (pList && pList->GetCount() > 0) {
        TellUnreadableMaps();
        return;
    }
    // Nothing to show: the user learns why, and the start ends.
    char16_t aText[400], aTitle[128];
    if (theMapManager.GetRejectedCount() > 0)
        ZQSNPrintfW(aText, sizeof aText / sizeof aText[0], u"%s%s",
                    theDictionary.Translate("Your map files are outdated, please visit "),
                    szMapSupplier);
    else
        ZQStrCpyNW(aText, sizeof aText / sizeof aText[0],
                   theDictionary.Translate("Couldn't find any map files"));
    ZQStrCpyNW(aTitle, sizeof aTitle / sizeof aTitle[0],
               theDictionary.Translate("Map initialization error"));
    ZQOSMessageBox(ZQGetMainWindow(), aText, aTitle, ZQMB_OK | ZQMB_ICONWARNING);
    exit(1);
}

void GPSAPP::LoadMainScreen()
{
    if (pStartLangScreen) {
        RemoveScreenObject(pStartLangScreen);
        pStartLangScreen->Release();
        pStartLangScreen = nullptr;
    }
    // Nothing takes input while the program loads: the input script's clock stands still.
    ZQOSHoldInputScript(1);
    ShowLoadingScreen();
    ShowProgress("GEODB CTOR");
    if (!theLanguageCfg)
        theLanguageCfg = new LANGUAGECFG;
    pGeoDB = new GEODB; // which is theGeoDB from now on
    ShowProgress("GEODBCONFIG INIT");
    theGeoDB->ColorConfig.LoadProfiles();
    ShowProgress("GEODB INITDBFILES");
    if (!theGeoDB->InitDBFiles())
        ZQAssertFailed(u"", 0, u"DBFile init error ...", nullptr, nullptr);
    // The scan's list stays until the next start: the desktop link and its marks read it.
    nScreenMode = 0;
    ShowProgress("GPSAPP CTOR");
    const char* szUiFile = theSysIni->GetString("main", "uifile", "interface", 0, 0);
    theMainViewAppHooks.pfnShowAbout = [] { AppRequestScreen(APPSCREEN_ABOUT); };
    theMainViewAppHooks.pfnRunPendingScreen = AppRunPendingScreen;
    theMainViewAppHooks.pfnMinimize = AppOnMinimize;
    MainView::pfnIsDeviceModelScreen = AppIsDeviceModelScreenMode;
    // The POI name search the map's scripts start runs in the main screen's idle frames.
    theMainViewPoiSearchHooks.pfnIsCurrent = MapViewPoiSearchPending;
    theMainViewPoiSearchHooks.pfnStep = MapViewStepPoiSearch;
    pMainScreen = new MainView(theDisplay, nullptr, szUiFile);
    ::pMainScreen = pMainScreen;
    AddScreen(pMainScreen);
    theUIScreen = pMainScreen;
    ShowProgress("LOAD THEME");
    if (nSavedNightMode >= 0) {
        theState->SetNightMode(nSavedNightMode);
        nSavedNightMode = -1;
    }
    theState->ApplyNightMode();
}

// The main screen's first zoom when no settings were saved: a town, not the whole country.
static const int FIRST_START_ZOOM = 400;

// The device's variables of the main screen; a screen without them is left alone.
static void SetScreenInteger(ZQUISCREEN* pScreen, const char* szName, int nValue)
{
    ZQUIVAR* pVar = pScreen->FindVar(szName);
    if (pVar)
        pVar->SetInteger(nValue);
}

static void SetScreenText(ZQUISCREEN* pScreen, const char* szName, const char* szText)
{
    ZQUIVAR* pVar = pScreen->FindVar(szName);
    if (pVar)
        pVar->SetString(szText);
}

void AppSetDeviceVariables(ZQUISCREEN* pScreen)
{
    const int bNamed = theSysIni && theSysIni->GetKey(nullptr, 0, "pna");
    SetScreenText(pScreen, "vDeviceType",
                  bNamed ? AppGetDeviceModelName() : ZQGetIdentifiedDevice());
    SetScreenInteger(pScreen, "vPNA", AppIsPna());
    SetScreenText(pScreen, "vPNAType", AppGetDeviceModelName());
    bPNA = AppIsPna();
}

// The GPS driver runs on the configured receiver or, with none, autodetects one.
static void StartGpsDriver(ZQUISCREEN* pScreen)
{
    if (pGpsDataModel)
        return;
    pGpsDataModel = new GpsDataModel(static_cast<MainView*>(pScreen));
    pGpsDataModel->Start(pGpsDataModel->Cfg.GetProtocol() ? 0 : 1);
    // Receivers plugged in later join the port list as they come (WM_DEVICECHANGE).
    ZQOSStartDeviceWatch(ZQGetMainWindow());
}

// The debug switch "inputscript": a file of the program folder whose timed key and pen events
// go to the main window as its own input, counted from the first frame of the first screen
// that waits for the user (the start-language page of a first start, else the main screen),
// the time the program spends loading left out (headless runs choose the language, accept
// pages and type with it); each run of the program starts it afresh.
static int bInputScriptStarted = 0;

static void StartInputScript()
{
    if (bInputScriptStarted || !theSysIni)
        return;
    bInputScriptStarted = 1;
    const char* szFile = theSysIni->GetString("", "inputscript", "debug", 0, 0);
    if (!szFile || !*szFile)
        return;
    int nBadLine = 0;
    // Only names below the program folder: the setting never reads elsewhere.
    if (ZQIsConfinedNameA(szFile) && ZQOSStartInputScript(ZQHostPathA(szFile).c_str(), &nBadLine))
        return;
    char16_t aText[128];
    if (nBadLine > 0)
        ZQSNPrintfW(aText, sizeof aText / sizeof aText[0], u"line %d is out of shape", nBadLine);
    else
        ZQSNPrintfW(aText, sizeof aText / sizeof aText[0], u"the file cannot be read");
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"inputscript", aText);
}

// The first frame of a screen that waits for the user is on the window: the input script
// starts (or goes on after the load), the sound backend is loaded, and the trace says when
// the main screen is first there, when the start is over for the user.
static void NoteScreenShown()
{
    if (theApp && theApp->pStartLangScreen && theScreen == theApp->pStartLangScreen) {
        ZQDisplaySetPresentHook(nullptr);
        ZQOSAudioLoadNow();
        StartInputScript();
        return;
    }
    if (!pMainScreen || theScreen != pMainScreen)
        return;
    ZQDisplaySetPresentHook(nullptr);
    ZQOSAudioLoadNow();
    AppLog("MAIN SCREEN SHOWN");
    ZQOSHoldInputScript(0);
    StartInputScript();
}

void GPSAPP::InitModels()
{
    ShowProgress("INIT ADDONS");
    theGeoDB->InitAddons();
    ShowProgress("GPSAPP REGVARS");
    if (!theState->bSettingsRegistered)
        theState->RegisterSettings(pMainScreen);
    ShowProgress("LOAD APPSTATE");
    theState->LoadSettings();
    if (!theState->bSettingsRead) {
        ZQUIVAR* pZoom = APPSTATE::FindVariable("nZoomLevel");
        if (pZoom)
            pZoom->SetInteger(FIRST_START_ZOOM);
    }
    theGeoDB->FixStartPosition();
    theSystemConfig->LoadFromState();
    theSystemConfig->LoadFromIni();
    ShowProgress("MAINSCREEN LOAD");
    theGeoDB->PurgeCache();
    GMM* pGmm = GmmGetInstance();
    const DWORD nPagesBefore = pGmm ? pGmm->GetCommittedPages() : 0;
    const DWORD nTickBefore = ZQOSGetTickCount();
    pMainScreen->Load();
    ShowProgress("MAINSCREEN LOAD PATCH");
    AppSetDeviceVariables(pMainScreen);
    if (ZQUISCRIPT* pScript = pMainScreen->FindScript("s_pemo_wince_default"))
        pScript->Run(nullptr, 0);
    theGeoDB->PurgeCache();
    const DWORD nPagesAfter = pGmm ? pGmm->GetCommittedPages() : 0;
    DebugPrint(u"ZQUI Load Mainscreen Mem. usage: %u bytes. Loaded in %u seconds.",
               unsigned(nPagesAfter - nPagesBefore) * 4096u,
               unsigned((ZQOSGetTickCount() - nTickBefore + 500) / 1000));
    theState->NotifyAll();
    ShowProgress("GPSDATA CTOR");
    StartGpsDriver(pMainScreen);
    ShowProgress("STARTING");
    AppHideLoadingScreen();
    if (theSoundSystem)
        theSoundSystem->RegVars(pMainScreen);
    SwitchTo(pMainScreen->pName, nullptr);
    ZQDisplaySetPresentHook(NoteScreenShown);
    if (AppIsDeviceModelScreenMode()) {
        ZQHWND hMain = ZQGetMainWindow();
        ZQOSShowWindow(hMain, ZQOS_SHOW);
        ZQOSSetFocus(hMain);
        ZQOSSetForegroundWindow(hMain);
    }
}

// ---- Screens a script asks for --------------------------------------------------------------

enum { STARTSCREEN_STARTING = 62100 };

// The start screen with its about page: it hands over to the main screen ("STARTING").
class STARTSCREEN : public ZQUISCREEN
{
public:
    using ZQUISCREEN::ZQUISCREEN;
    int FindMember(const char* szName) override
    {
        if (ZQStrICmpA(szName, "STARTING") == 0)
            return STARTSCREEN_STARTING;
        return ZQUISCREEN::FindMember(szName);
    }
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override
    {
        if (nId != STARTSCREEN_STARTING)
            return ZQUISCREEN::Invoke(pCaller, nId, args);
        AppRequestScreen(APPSCREEN_MAIN);
        return ZQUI_OK;
    }
    // Loading it again (the screen forgets everything when it is left) keeps what the
    // program knows: whether the about page is asked for.
    void Load() override
    {
        ZQUISCREEN::Load();
        SetFlag("vAboutAsked", bAboutAsked);
        bAboutAsked = 0;
    }
    void TickA() override
    {
        ZQUISCREEN::TickA();
        AppRunPendingScreen();
    }

private:
    void SetFlag(const char* szName, int nValue)
    {
        ZQUIVAR* pVar = FindVar(szName);
        if (pVar && pVar->isInteger())
            pVar->SetInteger(nValue);
    }
};

void AppRequestScreen(int nWhich)
{
    nPendingScreen = nWhich;
}

// The main screen's About shows the start screen's about page, the start screen made the
// first time it is asked for; Back leads through its title page ("STARTING") to the map.
void AppRunPendingScreen()
{
    int nWhich = nPendingScreen;
    nPendingScreen = 0;
    if (!theApp || !pMainScreen)
        return;
    if (nWhich == APPSCREEN_MAIN && theApp->pCurrent != pMainScreen) {
        if (pMainScreen->lStates.GetCount() == 0) {
            theState->RegisterSettings(pMainScreen);
            theGeoDB->PurgeCache();
            pMainScreen->Load();
            theGeoDB->PurgeCache();
            theState->NotifyAll();
        }
        AppLog("STARTING");
        theApp->SwitchTo(pMainScreen->pName, nullptr);
    } else if (nWhich == APPSCREEN_ABOUT && theApp->pCurrent != pStartScreen) {
        if (!pStartScreen) {
            pStartScreen = new STARTSCREEN(theDisplay, nullptr, "start");
            theApp->AddScreen(pStartScreen);
        }
        bAboutAsked = 1;
        pStartScreen->Load();
        theApp->SwitchTo("start", nullptr);
        // The main screen let its variables go; they join it again when it is loaded anew.
        theState->UnregisterSettings(pMainScreen);
    }
}

// ---- Shut-down ------------------------------------------------------------------------------

// Before the settings are saved: a recording running is handed to the track list, and the
// receiver's hot-start values are saved as the connection closes.
static void StopGpsDriver()
{
    if (!pGpsDataModel)
        return;
    pGpsDataModel->Stop();
    ZQOSStopDeviceWatch();
    delete pGpsDataModel;
    pGpsDataModel = nullptr;
    DestroyTrackingListModel();
}

void GPSAPP::Deactivate()
{
    AppLog("GPSAPP::Deactivate");
    AppLog("delete theGPSDriver");
    theSocketDevice.Close(); // its threads end before what their transfers use goes
    // The GPS driver first: a recording running is handed to the track list, which the
    // settings' save then keeps.
    StopGpsDriver();
    if (theState)
        theState->SaveSettings();
    if (theState) {
        for (int i = 0; i < lScreens.GetCount(); i++)
            theState->UnregisterSettings(lScreens[i]);
    }
}

int AppExit()
{
    AppLog("AppExit");
    ZQUISetHost(nullptr);
    if (theApp) {
        theApp->Deactivate();
        theApp->DeactivateAll();
        delete theApp;
    }
    theApp = nullptr;
    theUIScreen = nullptr;
    pStartScreen = nullptr;
    pMainScreen = nullptr;
    nPendingScreen = 0;
    bAboutAsked = 0;
    bInputScriptStarted = 0;
    bPNA = 0;
    bStartMarked = 0; // the next run stores it again
    bGpsClosedByMinimize = 0;
    ZQDisplaySetPresentHook(nullptr);
    ZQStocksSweep();
    delete theDisplay;
    theDisplay = nullptr;
    // Last: its output thread may still be mixing until the mixer closes.
    delete theSoundSystem;
    theSoundSystem = nullptr;
    return 1;
}

int AppRestoreUserDatabase()
{
    char16_t szBackup[USERDB_PATH_CHARS], szDatabase[USERDB_PATH_CHARS];
    GetUserDBBackupPath(szBackup, USERDB_PATH_CHARS);
    GetDatabasePath(szDatabase, USERDB_PATH_CHARS);
    // Only a backup that is a sound user database replaces the one the user has.
    if (!IsUsableUserDbBackup(szBackup))
        return 0;
    return RestoreDatabaseFile(szBackup, szDatabase);
}

int AppOnExitCode(int nCode)
{
    if (nCode == 2) {
        pfnAppFactoryReset();
    } else if (nCode == 3) {
        nAppRestartMarker = 3; // the next start writes the Today values from the settings
        if (!AppRestoreUserDatabase())
            bRestoreFailed = 1;
    }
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

void GPSAPP::OnMinimize()
{
    if (theShell.bMinimized && !(theState && theState->GetGpsActiveMinimized()) && pGpsDataModel) {
        GpsTrace("minimized: closing the driver");
        bGpsClosedByMinimize = bGpsClosedByMinimize || pGpsDataModel->IsThreadRunning();
        pGpsDataModel->Stop();
    }
    if (theSoundSystem)
        theSoundSystem->Suspend();
}

void GPSAPP::OnResume()
{
    if (!bGpsClosedByMinimize)
        return;
    bGpsClosedByMinimize = 0;
    if (!pGpsDataModel)
        return;
    GpsTrace("restored: opening the driver");
    pGpsDataModel->Start(pGpsDataModel->Cfg.GetProtocol() ? 0 : 1);
}

void AppOnRestore()
{
    if (theApp)
        theApp->OnResume();
}

void AppOnMinimize()
{
    if (theApp)
        theApp->OnMinimize();
}

void GPSAPP::OnSystemMessage(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (pGpsDataModel && (nMessage == WM_GPS_EVENT || nMessage == WM_GPS_THREAD_STUCK))
        pGpsDataModel->OnWindowMessage(nMessage, wParam, lParam);
    // A serial port came or went: the port list follows.
    const auto* pHeader = reinterpret_cast<const ZQOSDEVBROADCAST*>(lParam);
    if (pGpsDataModel && nMessage == WM_DEVICECHANGE && pHeader &&
        pHeader->nDeviceType == ZQOS_DBT_DEVTYP_PORT) {
        if (wParam == ZQOS_DBT_DEVICEARRIVAL)
            pGpsDataModel->OnPortArrival(nullptr);
        else if (wParam == ZQOS_DBT_DEVICEREMOVECOMPLETE)
            pGpsDataModel->OnPortRemoval(nullptr);
    }
}

void AppOnSystemMessage(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    // The desktop link's steps on the user database and the POI container run here, and the
    // device watch's port arrivals and removals.
    SockMainThreadMessage(nMessage, wParam, lParam);
    if (theApp)
        theApp->OnSystemMessage(nMessage, wParam, lParam);
}

// ---- Services for the engine and the map library -------------------------------------------

static int FreeMapCacheBytes(size_t nBytes)
{
    return GeoDBPurgeMemory(nBytes);
}

static int (*pfnFreeMapCacheBytes)(size_t) = FreeMapCacheBytes;

void AppSetMapCachePurge(int (*pfnFree)(size_t))
{
    pfnFreeMapCacheBytes = pfnFree ? pfnFree : FreeMapCacheBytes;
}

int AppPurgeMapMemory(size_t nBytes)
{
    int bFreed = 0;
    if (theGeoDB)
        bFreed = pfnFreeMapCacheBytes(nBytes > 100000 ? nBytes : 100000) != 0;
    BlockPoolGrow();
    return bFreed;
}

void AppPurgeCaches()
{
    if (theSoundSystem)
        theSoundSystem->StopAll();
    if (theGeoDB)
        theGeoDB->OnPurgeCaches();
    AppCachePurgeClients();
    if (theUIScreen && theUIScreen->lStates.GetCount() > 0)
        theUIScreen->LoadScheme();
    ZQStocksSweep();
}

// The day and night themes: "ui/daylight/", "ui/night/" below the skin folder; every
// loaded screen takes the new theme files.
void AppSetDayNightOn(ScreenApp* pApp, int bNight)
{
    SetUiTheme(bNight ? "night" : "daylight");
    // A screen not loaded yet reads the theme when it is; a loaded one reads it now.
    for (int i = 0; pApp && i < pApp->lScreens.GetCount(); i++) {
        ZQUISCREEN* pScreen = pApp->lScreens[i];
        if (pScreen->lStates.GetCount() == 0)
            continue;
        AppCachePurgeClients();
        pScreen->LoadScheme();
    }
}

static void SetDayNight(int bNight)
{
    AppSetDayNightOn(theApp, bNight);
}

static int IsDeviceModelScreenHook()
{
    return AppIsDeviceModelScreenMode();
}

void AppRegisterHooks()
{
    const ZQAPPHOOKS hooks = {AppStart,
                              AppContinueStart,
                              AppExit,
                              AppOnExitCode,
                              AppLog,
                              AppOnSystemMessage,
                              LanguageCfgFreeText,
                              TmcReceiverWndProc,
                              AppOnMinimize,
                              AppOnRestore};
    ZQSetAppHooks(&hooks);
    ZQSetPurgeCachesHook(AppPurgeCaches);
    ZQSetPowerLogHook(PowerLog);
    ZQSetDrawSpanHook(DrawSpanPx);
    ZQSetMemoryHooks(AppPurgeMapMemory, nullptr); // out of memory: the engine's box
    static const APPSERVICEHOOKS serviceHooks = {SetDayNight, IsDeviceModelScreenHook};
    SetAppServiceHooks(&serviceHooks);
    RegisterAddressListModels();
    // The POI search and browsing lists of the map view.
    RegisterPoiSearchModel();
    RegisterPoiListModels();
    // The list models the map's script methods attach: the search's own where it has them.
    MAPLISTMODELMAKERS listModelMakers{};
    FillAddressModelMakers(&listModelMakers);
    MapViewAddListModelMakers(&listModelMakers);
    RegisterTrafficLookup();
    RegisterRoutePlanning();
    RegisterTrackingListModel();
    RegisterItineraryListModel();
    RegisterSpeedCamCache();
    SpeedCamSetProviderMaker(MakeUserSpeedCamStore); // the user's own cameras
    static const MAPVIEWHOOKS mapViewHooks = {nullptr, SoundSystemUpdate};
    MapViewSetHooks(&mapViewHooks);
    // The map view asks for the GPS link's state to be announced again (entering the
    // navigate mode): the next timer step raises all the driver's events.
    MapViewSetForceRepaintHook([] {
        if (theGPSDriver)
            theGPSDriver->bDataReset = 1;
    });
    SetMapListService(&theMapManager);
    SocketDeviceRegister();
}
