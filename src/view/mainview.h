#pragma once
// The main screen: the UI screen whose layer factory makes the map view ("MAP") and whose
// periodic update drives it. It owns its route controller and, through its layer pool, the one
// map view layer. FIXME: the least form the map view needs; the main screen's commands and position
// step come with the application. Main thread only.
#include "lumora/modules/zqui/zquiscreen.h"
#include "src/model/gpsdatamodel/gpsdatamodel.h"
#include "src/view/hwkeyhandler.h"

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

class MainView : public ZQUISCREEN, public GPSMAINVIEW
{
public:
    // The screen's busy bits: the map view's refinement (1) and route planning.
    enum { BUSY_PLANNING = 2 };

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
    void IdleFrame() override; // one refinement step of the map view while the screen is busy

    // Route planning from the idle frame: one step of the controller's planning per frame
    // while it runs; when it is over, "main_routeinfo_show" (in "st_browsemap") and the
    // script named by "vRouteCalcFinishedCallback".
    void OnIdle();
    // The fix of the GPS driver (or the one given) into the application state, then the
    // directions layer's step: match, progress, voice, waypoints, re-planning.
    void ProcessPosition();
    void ProcessPosition(const GPSDATA& fix);
    // The controller when it is the route planner (null for the map database's least form).
    ALGORITHM* GetRoutePlanner() const;

    // The timer's GPS step: the driver's queue drained on this thread (the fix events run
    // here), then the activity indicator. Nothing without a driver.
    void LockGpsData();

    // GPSMAINVIEW: what the GPS data model tells the main screen. FIXME: the least form; the
    // status icon, the clock display and the directions layer come with the main screen.
    ZQUISCREEN* GetGpsScreen() override { return this; }
    bool IsCurrentScreen() override;
    void NoteGpsStateChanged() override { bGpsStateChanged = 1; }
    void NoteClockChange() override { bClockChanged = 1; }
    void NoteGpsChange() override { bGpsChanged = 1; }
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
    // The GPS notes: set by the data model (the state change also from the poll thread),
    // taken by the screen's periodic update.
    std::atomic<int> bGpsStateChanged{0};
    int bClockChanged = 0;
    int bGpsChanged = 0;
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
};
