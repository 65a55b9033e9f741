#pragma once
// The application object GPSAPP and the program's start and shut-down as the engine calls
// them: the shell's hooks (lumora/platform/linux/shell/zqengine.h), the allocator's memory
// hooks and the base tools' cache purge, registered by AppRegisterHooks.
//
// The start runs in two phases: AppStart builds GPSAPP (the databases, the settings, the
// display chosen from "sys.txt") and the sound system, then runs AppContinueStart at once
// (after the start-language screen when no language or voice is chosen): it opens the maps,
// builds the map database and the main screen behind the loading screen, loads the settings
// and starts the GPS driver. Main thread only.
#include "lumora/platform/linux/shell/zqengine.h"
#include "src/main/screenapp.h"

#include <cstddef>

class ZQDISPLAY;
class ZQINIREAD;
class ZQUISCREEN;
class GEODB;
class MainView;
class GpsDataModel;

// The screen variant: 0 none, 1 landscape, 2 portrait, 3 to 5 the device firm's models
// "PEMOT430", "PEMOT650", "PEMOT870". Set by the GPSAPP constructor.
extern int nPnaMode;
// The display is 480 pixels wide or high: pictures outside "vga/" load doubled.
extern int bVGA;
// nPnaMode is not 0; set at "MAINSCREEN LOAD PATCH".
extern int bPNA;

int AppIsPna();
int AppIsPortraitPna();
int AppIsLandscapePna();
int AppIsDeviceModelScreenMode(); // nPnaMode 3, 4 or 5
// "PEMOT430", "PEMOT650", "PEMOT870" for the device models, else "".
const char* AppGetDeviceModelName();

// The variant of a device name ("pna" of "sys.txt", else the platform's): 3 to 5 for the
// device models (with or without "PEMO"), 1 "landscape", 2 "portrait", else 0. Any case.
int AppPnaModeOf(const char* szName);

// What "sys.txt" and the settings choose for the display: the GPSAPP constructor's steps 5 to
// 12 without their side effects.
struct APPLAYOUT {
    int nPnaMode;
    int bEdition;        // the device firm's skin flag ("pemo" of "interface")
    int nOrientation;    // 0 portrait, 1 and 2 the two landscapes
    int nStateLandscape; // the settings' landscape value afterwards
    int nMode;           // ZQDISPLAY::Create's mode: 1 portrait, 4 or 2 landscape
    int nWidth, nHeight; // the display
    int bVGA;
    char szFolder[64]; // the skin folder
};
// pIni is "sys.txt" (null reads as empty); szDeviceName the platform's name; the settings'
// landscape value, the skin flag and the forced-QVGA switch as the state holds them.
APPLAYOUT AppChooseLayout(ZQINIREAD* pIni, const char* szDeviceName, int nStateLandscape,
                          int bEdition, int bForceQVGA);

// The loading picture's candidates, first found wins, and the step text's colour.
struct LOADINGCHAIN {
    const char* aNames[4];
    int nCount;
    int nRequired;    // the index of the required candidate: the last
    int nOptional;    // candidates before this index may be missing (the "vga/" ones)
    int bFixedColour; // the step text takes the firm's colour instead of white
    unsigned nColour; // RGB565
};
LOADINGCHAIN AppLoadingChain(int nPnaMode, int bVGA, int nWidth, int nHeight, int nLandscape,
                             int bDeviceModelOrFlag);

class GPSAPP : public ScreenApp
{
public:
    // Builds the program-wide objects in order (user database, message sink, settings, user
    // POIs, language packs, system configuration, display) and sets theApp. A database or a
    // language pack that cannot be opened ends the process with a box and status 1.
    GPSAPP();
    ~GPSAPP() override;

    void OnMinimize() override;
    // Opens the GPS connection again when the minimise closed it.
    void OnResume() override;
    void OnSystemMessage(UINT nMessage, WPARAM wParam, LPARAM lParam) override;

    // The second start phase's three parts.
    void OpenMaps();
    void LoadMainScreen();
    void InitModels();
    // The loading screen: the picture, then one step name at a time.
    void ShowLoadingScreen();
    void ShowProgress(const char* szStep);
    // Saves the settings, leaves the main screen's state, stops the GPS driver and takes the
    // state variables out of the main screen.
    void Deactivate();
    // A device model's screen, or the device firm's skin flag of the settings.
    static int IsDeviceModelOrFlag();

    ZQUISCREEN* pStartLangScreen = nullptr;
    GEODB* pGeoDB = nullptr;
    int nScreenMode = 0;
    MainView* pMainScreen = nullptr;
};

// The display, the application and the screens; null before AppStart and after AppExit.
extern ZQDISPLAY* theDisplay;
extern GPSAPP* theApp;
// The screen whose variables and scripts the application and the sound system use: the
// synchronisation screen while shown, then the main screen.
extern ZQUISCREEN* theUIScreen;
// The start screen with its about page, made when the main screen first asks for it.
extern ZQUISCREEN* pStartScreen;
extern MainView* pMainScreen; // the map's screen ("main")
// pGpsDataModel (the GPS driver, theGPSDriver) is built at "GPSDATA CTOR", stopped and deleted
// by GPSAPP::Deactivate before the settings' last save.

// Each step name the loading screen shows also goes here (tests and the start-up bench).
void AppSetProgressObserver(void (*pfnObserver)(const char* szStep));

// The screens a script may ask for: the map, or the start screen's about page (from whose
// start page the way leads back to the map). The switch runs after the asking screen's
// scripts have ticked (AppRunPendingScreen from its TickA); a later request replaces an
// earlier one.
enum {
    APPSCREEN_MAIN = 1,
    APPSCREEN_ABOUT = 2,
};
void AppRequestScreen(int nWhich);
void AppRunPendingScreen();

// The start's parts that a test may run alone.
void AppShowStartLanguage();
void AppSyncStart();
void AppHideLoadingScreen();

// Replaces the user database "Zerv.db" by a copy of its backup (GetUserDBBackupPath) and
// removes the old database's journal. 1 when restored; 0 changes nothing: the backup is
// missing, empty, not an SQLite database that passes its quick check with the settings table,
// or the copy failed. Runs while the database is closed (restart code 3).
int AppRestoreUserDatabase();
// The factory reset's step before the new start (restart code 2): nothing is removed yet.
extern void (*pfnAppFactoryReset)();

// Registers with the layers below every hook the application, the settings, the traffic
// receiver and the map view provide. The program calls it first, before the shell starts.
void AppRegisterHooks();

// The shell's hooks (see ZQAPPHOOKS for what each does).
int AppStart();
int AppContinueStart();
int AppExit();
int AppOnExitCode(int nCode);
void AppLog(const char* szText);
void AppOnSystemMessage(UINT nMessage, WPARAM wParam, LPARAM lParam);
// The shell's minimise hook: the application's OnMinimize.
void AppOnMinimize();
// The shell's restore hook: the application's OnResume.
void AppOnRestore();

// The allocator's purge (AppPurgeMemory of the engine calls it): frees map objects of the
// cache until max(nBytes, 100,000) bytes are free, then tops up the block pool; 1 when the
// cache freed anything (the allocator then retries). Without a map database only the pool
// grows and the answer is 0. Out of memory stays the engine's "Memory full!" box.
int AppPurgeMapMemory(size_t nBytes);
// Releases the application's cached memory before a failure box: sound, UI clients (the UI
// screen reloads its theme), unreferenced stock entries.
void AppPurgeCaches();

// ---- Parts the tests run alone ----
// "vDeviceType", "vPNA" and "vPNAType" of the screen from the variant; sets bPNA.
void AppSetDeviceVariables(ZQUISCREEN* pScreen);
// The day or night theme on the application's screens ("ui/night/" or "ui/daylight/" below
// the skin folder); AppSetDayNight's answer on theApp.
void AppSetDayNightOn(ScreenApp* pApp, int bNight);
// Says once, after the restart, that the last run's restore did not happen.
void AppReportFailedRestore();
// The map cache's purge that AppPurgeMemory calls (null: the map database's own).
void AppSetMapCachePurge(int (*pfnFree)(size_t nBytes));
