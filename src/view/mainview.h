#pragma once
// The main screen: the UI screen whose layer factory makes the map view ("MAP") and whose
// clock chain A (every 20 ms) drains the GPS receive ring, turns each fix into a position for the
// directions layer and the map view, and drives the map view; its idle frames step route searches.
// It owns its route controller and, through its layer pool, the one map view layer. Main thread
// only, except MarkGpsStatusDirty (any thread).
#include "lumora/modules/zqui/zquiscreen.h"
#include "src/model/gpsdatamodel/gpsdatamodel.h"
#include "src/view/hwkeyhandler.h"
#include "src/view/routesimulation.h"

#include <atomic>

class ALGORITHM;
class ALGORITHMSERVICE;
class DirectionsLayer;
struct GPSDATA;
class ZQMAPLAYER;
class ZQUILAYER;
class ZQUISCRIPT;

// The main screen's command table: every command name with its id, ended by a null name.
const CommandTableEntry* MainViewCommandTable();

// What the main screen asks of the application above it, which sets these at start; a hook
// left null does nothing.
struct MAINVIEWAPPHOOKS {
    void (*pfnShowAbout)() = nullptr;        // the start screen's about page, after this tick
    void (*pfnRunPendingScreen)() = nullptr; // a screen switch the scripts asked for
    void (*pfnMinimize)() = nullptr;         // the application's minimise step ("HIDE")
};
extern MAINVIEWAPPHOOKS theMainViewAppHooks;

// The POI name search of the list models above, which the idle frame steps while it is the
// current search; null hooks: there is none.
struct MAINVIEWPOISEARCHHOOKS {
    int (*pfnIsCurrent)() = nullptr; // a POI name search is the current search
    void (*pfnStep)() = nullptr;     // one step; the search lets go of itself when complete
};
extern MAINVIEWPOISEARCHHOOKS theMainViewPoiSearchHooks;

class MainView : public ZQUISCREEN, public GPSMAINVIEW
{
public:
    // The screen's busy bits: the map view's refinement, a route search stepped in idle frames,
    // a POI name search waiting for them.
    enum {
        BUSY_REFINE = 1,
        BUSY_ROUTESEARCH = 2,
        BUSY_POIQUERY = 4,
        BUSY_PLANNING = BUSY_ROUTESEARCH,
    };
    enum {
        CHAIN_A_PERIOD = 20,       // ms
        POSITION_CHANGE_MS = 800,  // a fix that tells nothing new is taken this often
        UNKNOWN_HDOP = 50,         // the hdop of a receiver that gives none
        TEST_MIN_RADIUS = 10,      // a debug test radius below it counts as the default
        TEST_DEFAULT_RADIUS = 500, // metres
        TEST_FINDPATH_TRIES = 100, // random start and end pairs drawn before the test gives up
    };
    // The kinds of position handed to the directions layer.
    enum {
        POSMODE_GPS = 1,
        POSMODE_GPS_SIM = 3,
        POSMODE_SIM = 4,
        POSMODE_SIM_MODE1 = 6,
        POSMODE_TRACK = 7,
    };

    MainView(ZQDISPLAY* pDisplay, ZQUIMusicPlayer* pMusicPlayer, const char* szName);
    ~MainView() override;

    // The periodic update: the map view's tick and its automatic view.
    void Update();

    // ZQUISCREEN overrides
    // "MAP" (any case) makes the map view once: its zoom from "nZoomLevel" (4096 without it)
    // and its frame buffers; every other kind is the framework's.
    ZQUILAYER* CreateLayer(const char* szType) override;
    // "ABOUT": the start screen's about page, from which Back leads to the map again.
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;

    // ZQSCREEN overrides
    void Deactivate() override; // the layer pool lets the map view go
    void TickA() override;
    void IdleFrame() override; // OnIdle

    // ---- The screen object (mainview.cpp) ----
    // The whole display; the first state when "vEULAAccepted" (required) is set, else the
    // agreement page "ST_XML_LEGAL_SCREEN"; the settings it listens to, the voice units, and
    // the required widget "cb_forceQVGA" enabled.
    void Activate(const char* szState) override;
    // "bUnitType", "vOverspeedType", "vOverspeedAltType", "vBackLightCustomOff".
    void OnVarChanged(ZQUIVAR* pVar, int nStatus) override;
    // The voice units the current voice can speak for the unit setting, into
    // "vVoiceUnitsFormat"; 1 when that changed.
    int AdjustVoiceUnits();
    // Chain A after the scripts and layers: the POI search bit, the GPS status, then the
    // periodic update, or the reduced one while the window is minimised.
    void OnTimer();
    // Minimised: GPS data only with "vfGpsActive", positions only with "vfVoiceGuidanceActive".
    void OnTimerUpdate();
    void EnterFollowMode();
    // The route changed: "common_routechanged", the map view's route buttons and a new frame.
    void OnRouteChanged();
    // The program ends and starts again; with the backup the user database is restored first.
    void Restart();
    void RestartWithBackup();
    void AddKeyboardFeature(const char* /*szFeature*/, const char* /*szLabel*/,
                            ZQUIOBJECT* /*pObject*/)
    {
    }
    // No other program version is ever offered.
    static int QueryUpdateAvailable() { return 0; }
    static void UpdateProgram() {}

    // ---- The GPS fix road and the idle frame (mainview_position.cpp) ----
    // The idle frame: a POI name search step, a refinement step of the map view, a time slice
    // of a running route search; a finished search runs "main_routeinfo_show" (in
    // "st_browsemap") and the script held by "vRouteCalcFinishedCallback", then the debug
    // test modes "test_recalc" and "test_findpath" may start the next.
    void OnIdle();
    // The simulation pass, then, after a noted GPS change, the GPS pass over the driver's fix:
    // the fix into the application state, each position to the directions layer with its
    // kind, and the map re-centred while it follows.
    void ProcessPosition();
    // The GPS pass with a fix handed in as the driver's newest (tests, benches).
    void ProcessPosition(const GPSDATA& fix);
    // The controller when it is the route planner (null for the map database's least form).
    ALGORITHM* GetRoutePlanner() const;

    // Chain A's GPS step: under the driver's buffer operation lock every received block goes
    // to the protocol parser, oldest first; then the status icon. 1 when a block was parsed.
    int LockGpsData();
    // A fix changed: marked for the next position step unless it tells nothing new (same
    // validity, same position, within 800 ms of the last mark).
    void NoteGpsChange() override;
    void MarkGpsStatusDirty() { bGpsStatusDirty = 1; }

    // GPSMAINVIEW: what the GPS data model tells the main screen. FIXME: the least form; the
    // status icon, the clock display and the directions layer come with the main screen.
    ZQUISCREEN* GetGpsScreen() override { return this; }
    bool IsCurrentScreen() override;
    void NoteGpsStateChanged() override { MarkGpsStatusDirty(); }
    void NoteClockChange() override { bClockChanged = 1; }
    void NoteFixAcquired() override;
    // The GPS level from the driver's state and fix: 0 not receiving, 1 no fix, 2 a 2D fix,
    // 3 a 3D fix.
    void UpdateGpsStatusText() override;
    // "sc_track_record_start" starts a recording for the map view; other scripts run as the
    // screen's own.
    void RunScript(const char* szName) override;
    void SetVariable(const char* szName, int nValue) override;

    ZQMAPLAYER* pMapLayer;        // held by the layer pool; null until made
    ALGORITHMSERVICE* pAlgorithm; // owned
    DirectionsLayer* pDirections; // owned; null without a route planner
    int bClockChanged = 0;
    uint32_t dwFixAcquiredTick = 0; // when the last fix was acquired
    int nGpsLevel = 0;              // as UpdateGpsStatusText last found it

    // ---- Commands, keys and pen, layers, route options, the agreement page ----------------
    // (mainview_commands.cpp, mainview_keys.cpp, mainview_layers.cpp, routeoptions.cpp,
    // mainview_eula.cpp)

    // Command ids of the table that the dispatcher handles by name here.
    enum {
        CMD_FIRST = 60001,
        CMD_FINDPATH_SHORT = 60009,
        CMD_FINDPATH_FAST = 60010,
        CMD_SET_ROTATE_MODE = 60050,
        CMD_STOPFLYOVER = 60086,
        CMD_SET_GROUPZOOMLEVEL = 60106,
        CMD_ABOUT_GETVERSION = 60116,
        CMD_SCROLL_Y = 60123,
        CMD_SETUP_EULA = 60124,
        CMD_CHECK_EULA_SCROLL = 60125,
        CMD_EULA_XTML_SCROLL_BEGIN = 60147,
        CMD_EULA_XTML_ACCEPT_OK = 60148,
        CMD_XHTMLLAYERFITSTOSCREEN = 60149,
        CMD_DEBUG = 60173,
        CMD_CHECK_EULA_TERM_SIGNAL = 60204,
        CMD_SCROLL_Y_AUTO = 60205,
        CMD_LAST = 60215,
        CMD_ABOUT = 62200, // the start screen's about page
    };
    // The command id of a name (any case): the main table first, then the screen's own
    // members; -1 when neither knows it.
    int GetCommandId(const char* szName) { return FindMember(szName); }

    // The command families, each in a file of its own: true when the id is the family's,
    // with the command's answer in *pnResult.
    bool InvokeUpdateCommands(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args, int* pnResult);
    bool InvokeRouteCommands(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args, int* pnResult);
    bool InvokeAddressCommands(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args, int* pnResult);
    bool InvokePoiCommands(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args, int* pnResult);
    bool InvokeTrackCommands(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args, int* pnResult);
    bool InvokePackCommands(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args, int* pnResult);
    bool InvokeSettingsCommands(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args, int* pnResult);

    // Pen: a coordinate of 61441 and above is a negative one that came through unsigned.
    int OnMouse(int nEvent, int x, int y) override;
    // Keys: safe mode, the hardware-key features, the debug keys, then the screen's scripts.
    int OnKey(int nEvent, int nKey, int nRawKey) override;

    // The route settings of the script variables into the route controller.
    void SetRouteOptions();
    // The route starts at the state's current position; non-zero when it was accepted.
    int StartFromLastPosition();
    // After a demo drive: the fly-over ends, the next state is entered, the camera is back.
    void StopFlyOver();

    HwKeyHandler hwKeys;
    ZQUILAYER* pRouteInfoLayer = nullptr; // "routeinfo"; held by the layer pool
    // The running "SCROLL_Y" animation: the script that waits for it and its layer.
    ZQUISCRIPT* pScrollObject = nullptr;
    ZQUILAYER* pScrollLayer = nullptr;
    int nLastKey = 0, nLastRawKey = 0; // the last key-down
    int nSavedMapZ = -1;               // the map's Z while "BRINGMAPTOTOP" holds it on top
    int bDebugKeysRead = 0;            // the two debug switches below were read
    int bTestRecalc = 0;               // "test_recalc" of section "debug"
    int bTest3d = 0;                   // "test3d" of section "debug"

    // The commands of this block, as the dispatcher runs them.
    int AboutGetVersion(ZQUIARGS& args);
    int DebugOutput(ZQUIARGS& args);
    int ScrollY(ZQUIOBJECT* pCaller, ZQUIARGS& args);
    int ScrollYAuto(ZQUIOBJECT* pCaller, ZQUIARGS& args);
    int SetupEula(ZQUIARGS& args);
    int CheckEulaScroll(ZQUIARGS& args);
    int EulaScrollBegin(ZQUIARGS& args);
    int EulaAcceptOk();
    int XhtmlLayerFitsToScreen(ZQUIARGS& args);
    int CheckEulaTermSignal(ZQUIARGS& args);

private:
    void StopScroll();
    void StartScroll(ZQUIOBJECT* pCaller, ZQUILAYER* pLayer, int nTarget, int nSteps);

public:
    // ---- end of the commands block ----------------------------------------------------------

public:
    // ---- The screen object and the GPS fix road ----
    // The GPS status changed (the data model, also from the poll thread); chain A refreshes it.
    std::atomic<int> bGpsStatusDirty{0};
    int bPositionChanged = 0;         // set by NoteGpsChange, taken by ProcessPosition
    uint32_t nPositionChangeTick = 0; // ms, of the last mark
    ZQPOINT lastGpsPosition{0, 0};    // the driver's position at the last mark, map units
    int bZoomInHeld = 0, bZoomOutHeld = 0, bTiltDownHeld = 0, bTiltUpHeld = 0;
    ROUTESIMULATION routeSimulation;
    int nLastPositionMode = 0; // the kind of the last position handed on; 0 before the first
    int bListening = 0;        // the four settings have the screen as listener
    // The debug test modes, read once from section "debug" of "sys.txt" (-1 before).
    int nTestRecalc = -1, nTestFindPath = -1;

private:
    // The GPS pass over a fix: 0 when nothing is handed on.
    int GpsPass(const GPSDATA& fix, int nDriverState);
    // A position of a kind to the directions layer, and the map re-centred on it.
    void HandOn(int nMode);
    void RunDebugTestModes();
    void Listen(int bOn);

public:
    // ---- The settings screens: GPS, units and clock, display and device values; the voice
    // test (mainview_settings.cpp, mainview_voicetest.cpp) ----
    // The connection the GPS commands drive: theGPSDriver unless a test set another.
    GPSCONNECTIONMANAGER* pGpsConnection = nullptr;
    GPSCONNECTIONMANAGER* GpsConnection() const;
    // The text widget that shows the port being tried, and the script that waits for the
    // detection (null when none waits). Neither is held: both belong to the screen.
    ZQUIOBJECT* pGpsMessageText = nullptr;
    ZQUISCRIPT* pAutodetectScript = nullptr;
    ZQUIOBJECT* pGpsStatusIcon = nullptr; // of an open GPS status screen
    // The status widgets the skin registered: two GPS icons, the battery icon and its simple
    // status, with the levels they last showed (-2: show again).
    ZQUIOBJECT* apGpsStatusWidgets[2] = {nullptr, nullptr};
    ZQUIOBJECT* apBatteryWidgets[2] = {nullptr, nullptr};
    int nLastGpsShown = -2;
    int anLastBatteryShown[3] = {-2, -2, -2};
    // One poll of a running detection (the waiting script's tick).
    int CallbackAutodetect();
    // Moves the shown clock by nSeconds through the program clock's offset; the machine's
    // clock is never set.
    void MoveProgramClock(int nSeconds);
    // The voice-guidance test of section "debug" of "sys.txt" ("testitiner", "testsound"):
    // the test table's manoeuvres through the guidance rules into "sound_sample.txt", spoken
    // three entries a run in the sound mode. Nothing without either key.
    void RunVoiceTest();
    // Forgets the voice, the window and the output file of earlier runs (tests).
    static void ResetVoiceTest();
    // What the sound mode would say, in order, for the tests; null: spoken only.
    void (*pfnVoiceTestSaid)(const char* szName) = nullptr;

private:
    int SettingsGpsCommand(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args);
    int SettingsUnitCommand(int nId, ZQUIARGS& args);
    int SettingsDeviceCommand(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args);
};
