#include "src/main/gpsapp.h"

#include "src/main/appuihooks.h"
#include "src/main/mainview.h"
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
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appservices.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/globals/systemconfig.h"
#include "gpslib/installers/mapmanager.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/tmcmanager/tmclookup.h"
#include "gpslib/tmcmanager/tmcreceiver.h"
#include "gpslib/visuals/maplayer/mapvector.h"
#include "gpslib/visuals/maplayer/mapviewservices.h"
#include "gpslib/visuals/model/findaddresslistmodel.h"
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "gpslib/visuals/renderer/speedcamcache.h"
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
#include "lumora/platform/linux/shell/zqengine.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/zqmemory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

ZQDISPLAY* theDisplay = nullptr;
ZQUISCREEN* pStartScreen = nullptr;
MainView* pMainScreen = nullptr;
ScreenApp* theApp = nullptr;
GpsDataModel* pGpsDataModel = nullptr;

// A screen switch that a script asks for waits until the asking screen's scripts have ticked:
// the switch deactivates that screen, which must not happen under its own running script.
static int nPendingScreen = 0;
// The start screen's page was shown whole once (its fade ran out): later entries skip the fade.
static int bStartEntered = 0;
// The start screen is loaded again to show its about page.
static int bAboutAsked = 0;

enum { STARTSCREEN_STARTING = 62100 };

// The first screen: it fades in, then hands over to the main screen ("STARTING"); later it
// shows its about page for the main screen and returns to it.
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
        bStartEntered = 1;
        AppRequestScreen(APPSCREEN_MAIN);
        return ZQUI_OK;
    }
    // Loading it again (the screen forgets everything when it is left) keeps what the
    // program knows: whether the fade ran, and whether the about page is asked for.
    void Load() override
    {
        ZQUISCREEN::Load();
        SetFlag("vStartEntered", bStartEntered);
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

static const int nStartWidth = 240, nStartHeight = 320;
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
    ZQSNPrintfW(szBackup, USERDB_PATH_CHARS, u"%sZerv_backup.db", pCard ? pCard : u"");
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

// FIXME: interim start order until the application object lands. After "sys.txt" the edition
// defaults and the device settings row; the saved settings ("LOAD APPSTATE") follow once the
// maps are open (AppContinueStart).
int AppStart()
{
    // The map's projection, its view box and vector text turn through the sine table: left
    // empty, every view collapses to its centre and the map draws nothing.
    ZQInitMathTables();
    RecordProgramFolder();
    OpenUserDatabase();
    CreateAppGlobals();
    AppLog("USER POIS");
    CreateUserPoiContainer();
    theSysIni->LoadA("sys.txt");
    theSocketDevice.LoadSettings(); // where the desktop link listens
    theState->SetEditionDefaults();
    theState->LoadDeviceSettings();
    thePOIContainer->ImportKml(); // the storage card's folder comes from "sys.txt"
    GetDebugOptions();
    CreateSystemConfig();
    LoadLanguageConfiguration();
    ZQASSERT(!theSoundSystem);
    theSoundSystem = new SOUNDSYSTEM(theSysIni);
    theDisplay = new ZQDISPLAY();
    if (!theDisplay || !theDisplay->Create(1, nStartWidth, nStartHeight))
        return 0;
    AppRegisterUiHooks(theDisplay->nWidth, theDisplay->nHeight);
    // The first screen is data: "ui/start_240_320.ui" and its theme files.
    SetUiFolder("ui/");
    theApp = new ScreenApp;
    pStartScreen = new STARTSCREEN(theDisplay, nullptr, "start");
    theApp->AddScreen(pStartScreen);
    pStartScreen->Load();
    SetUiTheme(theApp, "");
    theApp->SwitchTo("start", nullptr);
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

// FIXME: the interim start's map steps; the application object and its other steps come later.
static void OpenMaps()
{
    AppLog("GEODB CTOR");
    if (!theLanguageCfg)
        theLanguageCfg = new LANGUAGECFG;
    if (!new GEODB)
        return;
    AppLog("GEODBCONFIG INIT");
    theGeoDB->ColorConfig.LoadProfiles();
    AppLog("GEODB INITDBFILES");
    // The list stays until the next start: the desktop link and the marks read it.
    GetMapListService()->ClearMapList();
    GetMapListService()->ScanMaps();
    // Without a map the program has nothing to show: the start ends here.
    if (!theGeoDB->InitDBFiles())
        ZQAssertFailed(u"", 0, u"DBFile init error ...", nullptr, nullptr);
    theState->ApplyNightMode();
    AppLog("INIT ADDONS");
    if (theGeoDB)
        theGeoDB->InitAddons();
}

// The main screen's first zoom when no settings were saved: a town, not the whole country.
static const int FIRST_START_ZOOM = 400;

// "GPSAPP CTOR": the main screen joins the application (it is loaded once the settings are).
static void CreateMainScreen()
{
    if (!theApp || !theDisplay || pMainScreen)
        return;
    AppLog("GPSAPP CTOR");
    pMainScreen = new MainView(theDisplay, nullptr, "main");
    theApp->AddScreen(pMainScreen);
}

// "MAINSCREEN LOAD": the state variables join the main screen, then its description file
// (which declares none of them) is read, its map view taking the zoom from "nZoomLevel".
static void LoadMainScreen()
{
    if (!pMainScreen || !theState)
        return;
    if (!theState->bSettingsRegistered)
        theState->RegisterSettings(pMainScreen);
    if (theGeoDB)
        theGeoDB->PurgeCache();
    pMainScreen->Load();
    if (theGeoDB)
        theGeoDB->PurgeCache();
}

// The state variables join the main screen (or, without one, the start screen), the saved
// settings are read, then the system configuration is derived from them and from "sys.txt".
static void LoadAppState()
{
    if (!theState || !theSystemConfig)
        return; // the start ended before the settings existed
    AppLog("GPSAPP REGVARS");
    ZQUISCREEN* pVarScreen = pMainScreen ? static_cast<ZQUISCREEN*>(pMainScreen) : pStartScreen;
    if (pVarScreen && !theState->bSettingsRegistered)
        theState->RegisterSettings(pVarScreen);
    // The sound switches and volumes are among the state variables of that screen.
    if (pVarScreen && theSoundSystem)
        theSoundSystem->RegVars(pVarScreen);
    AppLog("LOAD APPSTATE");
    theState->LoadSettings();
    if (!theState->bSettingsRead) {
        ZQUIVAR* pZoom = APPSTATE::FindVariable("nZoomLevel");
        if (pZoom)
            pZoom->SetInteger(FIRST_START_ZOOM);
    }
    theSystemConfig->LoadFromState();
    theSystemConfig->LoadFromIni();
    if (theGeoDB)
        theGeoDB->FixStartPosition();
    if (pMainScreen) {
        AppLog("MAINSCREEN LOAD");
        LoadMainScreen();
    }
    theState->NotifyAll();
}

void AppRequestScreen(int nWhich)
{
    nPendingScreen = nWhich;
}

void AppRunPendingScreen()
{
    int nWhich = nPendingScreen;
    nPendingScreen = 0;
    if (!theApp || !pStartScreen || !pMainScreen)
        return;
    if (nWhich == APPSCREEN_MAIN && theScreen != pMainScreen) {
        if (pMainScreen->lStates.GetCount() == 0)
            LoadMainScreen();
        AppLog("STARTING");
        theApp->SwitchTo("main", nullptr);
    } else if (nWhich == APPSCREEN_ABOUT && theScreen != pStartScreen) {
        bAboutAsked = 1;
        pStartScreen->Load();
        theApp->SwitchTo("start", nullptr);
        // The main screen let its variables go; they join it again when it is loaded anew.
        if (theState)
            theState->UnregisterSettings(pMainScreen);
    }
}

// FIXME: the application object's GPS steps until it lands: "GPSDATA CTOR" builds the driver
// once the settings are loaded and starts it, on the configured receiver or, with none,
// autodetecting one.
static void StartGpsDriver()
{
    if (pGpsDataModel || !theState)
        return;
    AppLog("GPSDATA CTOR");
    pGpsDataModel = new GpsDataModel(pMainScreen);
    pGpsDataModel->Start(pGpsDataModel->Cfg.GetProtocol() ? 0 : 1);
}

// Before the settings are saved: a recording running is handed to the track list, and the
// receiver's hot-start values are saved as the connection closes.
static void StopGpsDriver()
{
    if (!pGpsDataModel)
        return;
    pGpsDataModel->Stop();
    delete pGpsDataModel;
    pGpsDataModel = nullptr;
    DestroyTrackingListModel();
}

int AppContinueStart()
{
    ApplyDisplaySwitches();
    if (!theGeoDB) {
        OpenMaps();
        CreateMainScreen();
        LoadAppState();
        StartGpsDriver();
    }
    ZQRegSetString(u"StartSuccess", u"T");
    AppLog("START SUCCESS");
    return 1;
}

int AppExit()
{
    AppLog("AppExit");
    theSocketDevice.Close(); // its threads end before what their transfers use goes
    StopGpsDriver();
    ZQUISetHost(nullptr);
    if (theState) {
        theState->SaveSettings();
        ZQUISCREEN* pVarScreen = pMainScreen ? static_cast<ZQUISCREEN*>(pMainScreen) : pStartScreen;
        if (pVarScreen)
            theState->UnregisterSettings(pVarScreen);
    }
    delete theApp; // which deactivates and releases its screens
    theApp = nullptr;
    pStartScreen = nullptr;
    pMainScreen = nullptr;
    nPendingScreen = 0;
    bStartEntered = 0;
    bAboutAsked = 0;
    ZQStocksSweep();
    delete theDisplay;
    theDisplay = nullptr;
    delete theGeoDB;
    delete theLanguageCfg;
    theLanguageCfg = nullptr;
    if (theState)
        theState->SaveDeviceSettings();
    if (theSystemConfig)
        DestroySystemConfig();
    DestroyAppGlobals();
    DestroyUserPoiContainer();
    GEOSQLDB::CloseAll();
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
    return RestoreDatabaseFile(szBackup, szDatabase);
}

int AppBackupUserDatabase()
{
    char16_t szBackup[USERDB_PATH_CHARS], szDatabase[USERDB_PATH_CHARS];
    GetUserDBBackupPath(szBackup, USERDB_PATH_CHARS);
    GetDatabasePath(szDatabase, USERDB_PATH_CHARS);
    return CopyDatabaseFile(szDatabase, szBackup);
}

int AppUserDBRestoreCommand()
{
    char16_t szBackup[USERDB_PATH_CHARS], szDatabase[USERDB_PATH_CHARS];
    GetUserDBBackupPath(szBackup, USERDB_PATH_CHARS);
    GetDatabasePath(szDatabase, USERDB_PATH_CHARS);
    if (!ZQFileExistsW(szDatabase) || !ZQFileExistsW(szBackup))
        return 0;
    ZQQuit(3); // the restore runs after the database is closed
    return 1;
}

int AppOnExitCode(int nCode)
{
    if (nCode == 3 && AppRestoreUserDatabase())
        nAppRestartMarker = 3; // the next start writes the restored Today values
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

void AppOnSystemMessage(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    // The desktop link's steps on the user database and the POI container run here, and the
    // GPS driver's messages. Port arrivals and removals come from the GPS settings' refresh:
    // the system sends no device-change message.
    SockMainThreadMessage(nMessage, wParam, lParam);
    if (pGpsDataModel && (nMessage == WM_GPS_EVENT || nMessage == WM_GPS_THREAD_STUCK))
        pGpsDataModel->OnWindowMessage(nMessage, wParam, lParam);
}

void AppPurgeCaches()
{
    if (theSoundSystem)
        theSoundSystem->StopAll();
    if (theGeoDB)
        theGeoDB->OnPurgeCaches();
    AppCachePurgeClients();
    ZQStocksSweep();
}

// The allocator's memory-pressure hook: tops up the block pool, then frees released map objects.
static int PurgeMapMemory(size_t nBytes)
{
    BlockPoolGrow();
    return GeoDBPurgeMemory(nBytes);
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
    ZQSetMemoryHooks(PurgeMapMemory, nullptr);
    RegisterAddressListModels();
    RegisterTrafficLookup();
    RegisterRoutePlanning();
    RegisterTrackingListModel();
    RegisterSpeedCamCache();
    static const MAPVIEWHOOKS mapViewHooks = {nullptr, SoundSystemUpdate};
    MapViewSetHooks(&mapViewHooks);
    static MAPMANAGER mapManager; // the installed maps, for the whole process
    SetMapListService(&mapManager);
    SocketDeviceRegister();
}
