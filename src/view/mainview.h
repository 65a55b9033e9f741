#pragma once
// The main screen: the UI screen whose layer factory makes the map view ("MAP") and whose
// clock chain A (every 20 ms) drains the GPS receive ring, turns each fix into a position for the
// directions layer and the map view, and drives the map view; its idle frames step route searches.
// It owns its route controller and, through its layer pool, the one map view layer. Main thread
// only, except MarkGpsStatusDirty (any thread).
#include "gpslib/visuals/routesimulation.h"
#include "gpslib/visuals/uilogic.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "src/model/gpsdatamodel/gpsdatamodel.h"
#include "src/view/guidancehost.h"
#include "src/view/hwkeyhandler.h"
#include "src/view/positionpredictor.h"

#include <atomic>

class ALGORITHM;
class ALGORITHMSERVICE;
class DirectionsLayer;
class UILOGIC;
struct GPSDATA;
class ZQMAPLAYER;
class ZQUILAYER;
class ZQUISCRIPT;
class ZQUI_VECTOR_COMMON;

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

class MainView : public ZQUISCREEN, public GPSMAINVIEW, public GUIDANCEHOST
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
        FOLLOW_HOLD_MS = 250,      // the longest a followed map waits for its frame to finish
        UNKNOWN_HDOP = 50,         // the hdop of a receiver that gives none
        GOOD_HDOP = 2,             // a fix this precise or better counts as a good one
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

    // The periodic update (chain A while the window is shown), in its twenty steps.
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
    // Chain A: the lights' old requests, the POI search bit, the GPS status, then the
    // periodic update, or the reduced one while the window is minimised; the lights learn
    // whether a route search runs.
    void OnTimer();
    // Minimised: GPS data only with "vfGpsActive", positions only with "vfVoiceGuidanceActive".
    void OnTimerUpdate();
    void EnterFollowMode();
    // The route changed: "common_routechanged", the map view's route buttons and a new frame.
    void OnRouteChanged() override;
    // What the directions layer tells the screen.
    void OnManeuverDistance(int nMetres, int bSimulated) override;
    void SetInterestingTimes(int bInteresting) override { bInterestingTimes = bInteresting; }
    void OnSomethingToSee() override { nQuietChecks = 0; }
    int IsMapViewSaved() override;
    void StopRouteSimulation() override { routeSimulation.Stop(); }
    int DemoDriveArrived() override { return routeSimulation.bReachedEnd; }
    int IsDemoDriveLeft() override { return bDemoResumable && !routeSimulation.bRunning; }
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
    // A zoom key or button held: its direction (-1 in, 1 out, 0 none) and the tick the held
    // steps are counted from (after the press's own step, a pause first).
    struct ZOOMHOLD {
        int nDir = 0;
        uint32_t nTick = 0;
    };
    ZOOMHOLD zoomKeyHold, zoomButtonHold;
    ROUTESIMULATION routeSimulation;
    // The demo drive ended because the user moved the map away from its car: once the drive's
    // end has been shown, the cockpit offers to take the car up again where it was left.
    int bDemoDriveLeft = 0;
    // A drive so left may be taken up where its car stood until the route changes.
    int bDemoResumable = 0;
    // The route is being planned again under a running demo drive: the drive waits, and goes
    // on from its car's place on the new route.
    int bDemoReplanning = 0;
    int nLastPositionMode = 0;    // the kind of the last position handed on; 0 before the first
    uint32_t nFollowMoveTick = 0; // ms, of the last time a followed map moved to the vehicle
    int bListening = 0;           // the four settings have the screen as listener
    // The debug test modes, read once from section "debug" of "sys.txt" (-1 before).
    int nTestRecalc = -1, nTestFindPath = -1;

private:
    // The GPS pass over a fix: 0 when nothing is handed on.
    int GpsPass(const GPSDATA& fix, int nDriverState);
    // A position of a kind to the directions layer, and the map re-centred on it;
    // bLastSimulated: the demo drive's last position, handed on after it stopped.
    void HandOn(int nMode, int bLastSimulated = 0);
    void RunDebugTestModes();
    void Listen(int bOn);

public:
    // ---- The periodic update, the GPS alerts, power and battery (mainview_update*.cpp) ----
    // The camera steps of the held keys and hold requests.
    void ZoomInStep();
    void ZoomOutStep();
    // A press of a zoom key or button: one step (the scale halved or doubled) at once, and
    // the held steps counted from it (nDir -1 in, 1 out).
    void ZoomPressStep(ZOOMHOLD& hold, int nDir);
    // The steps a key or button held in nDir (0 released) asks for since the last update.
    void ZoomHeldSteps(ZOOMHOLD& hold, int nDir);
    void TiltDownStep();
    void SwitchTo3D();
    void TiltUpStep();
    // The tilt keys act only while the current map mode's quick menu is closed.
    bool IsQuickMenuClosed();
    // The clock widgets from the program clock and the receiver's UTC time.
    void UpdateClockFields();
    // One quick-volume step per press of "VOLUMEUP" or "VOLUMEDOWN".
    void QuickVolumeStep();
    // The guide-distance bar: the near and far scripts around 300 m, the bar's size.
    void UpdateGuideDistance(int nDistance);
    // "gps_signal_lost" and "gps_disconnected", each at most once a minute.
    void CheckGpsAlerts();
    // The voice gets louder with the speed.
    void UpdateDynamicVolume();
    // Settings saved, battery shown, the backlight asked for, the idle timer reset.
    void PowerUpdate();
    void ResetIdleTimer(const char* szReason);
    // The route controller's failed-search text through "sc_findpath_error" and "vTmp".
    void ShowRouteError();
    // The safe-mode step, every 30th tick.
    void UpdateSafeMode();
    // The track replay's blinking mini-status widget.
    void UpdateReplayIndicator();
    // Pan, rotation, zoom and tilt from the held key features.
    void KeyMotion();
    // The GPS and battery status widgets: the first of each pair comes from the main screen's
    // commands, the second from the map view's mini-status; null when none.
    ZQUIOBJECT* GpsIcon(int i);
    ZQUIOBJECT* BatteryIcon(int i);

    int nSafeModeCount = 0; // ticks towards the next safe-mode check
    int nBlinkCount = 0;    // ticks of the replay indicator's blink
    int nSlowCount = 0;     // ticks towards the next slow tick
    int bClockRefresh = 1;  // the clock widgets are looked up again
    enum { CLOCK_WIDGETS = 8 };
    ZQUIOBJECT* apClockWidgets[CLOCK_WIDGETS] = {};
    ZQPOINT ptZoomAnchor{0, 0};     // the centre the last zoom step kept
    ZQPOINT ptCursorAfterPan{0, 0}; // where the pan keys left the cursor
    int bCursorMovedByKeys = 0;     // a pan step moved the cursor; selected once released
    ZQPOINT pt2DReturn{0, 0};       // the centre when the tilt keys went back to 2D
    // The quick volume's variables, looked up once.
    int bQuickVolumeLooked = 0;
    ZQUIVAR *pQuickMasterVol = nullptr, *pOsVolumeVar = nullptr, *pQuickMasterVolMax = nullptr;
    // The guide-distance bar ("SETGUIDEDISTSPRITE", "SETGUIDEDISTSCRIPTS"); not held.
    ZQUIOBJECT* pGuideDistSprite = nullptr;
    uint32_t nGuideDistMode = 0;
    ZQUISCRIPT* pGuideDistNearScript = nullptr;
    ZQUISCRIPT* pGuideDistFarScript = nullptr;
    uint32_t bGuideDistNear = 0;
    // The GPS alerts' ticks; 0: disarmed, or no alert given yet.
    uint32_t nFixSeenTick = 0, nConnectedSeenTick = 0;
    uint32_t nLastLostAlertTick = 0, nLastDisconnectAlertTick = 0;
    int bLostAlertGiven = 0, bDisconnectAlertGiven = 0;
    // The status widgets of the main screen's own commands are the settings block's
    // registered ones; the icon of an open GPS status screen ("GPS_BEGINSTATUSINFO").
    ZQUIOBJECT* pGpsStatusIcon = nullptr;
    int nGpsLevelShown = -1;              // the level the status widgets show
    int anBatteryShown[3] = {-2, -2, -2}; // two icons and the text
    // The power rules.
    uint32_t nLastPowerTick = 0;
    int bInterestingTimes = 1; // guidance is at an interesting point; cleared by each check
    int bUserActivity = 0;     // the user tapped since the last check
    int nQuietChecks = 0;      // checks in a row without either
    int bDisplayDimmed = 0;
    uint32_t nLastMovingTick = 0;
    uint32_t nLastIdleResetTick = 0;
    int nPredictionSteps = 0;  // ticks that stepped the position predictor
    int nCursorSelections = 0; // cursor positions the pan keys selected
    // ---- end of the periodic update block -------------------------------------------------

public:
    // ---- Tracks and the route menu (mainview_tracks.cpp) ------------------------------------
    // Whether the demo drive runs.
    int DemoDriveRuns() const;

private:
    // Each answers -1 for an id that is not its own.
    int InvokeTrackListCommand(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args);
    int TripCommand(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args);
    int RouteMenuCommand(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args);
    // A box with the dictionary's text for the key: a route command with nothing to act on,
    // or whose work did not come about, says so.
    static void TellRouteMenu(const char* szKey);
    int ViewCommand(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args);
    int TrackingInfo(ZQUIARGS& args);
    int TrackingRecord(ZQUIARGS& args);
    int TrackingReplay(ZQUIARGS& args);
    int TrackingChangeItemColor(ZQUIARGS& args);
    // A route search was queued: the idle frame steps it; its failure is told or kept quiet.
    void SearchStarted(int bReportErrors);

public:
    // ---- The position predictor (mainview_predict.cpp) ----
    // The periodic update's step between fixes: while the map's last frame is complete, no
    // route simulation runs, the scale is below 2,000 (1,000 on a double-resolution display)
    // and no new fix waits, the predictor moves the shown position of the GPS record on; the
    // map follows it when it follows the vehicle.
    void UpdatePredictedPosition();
    // The predictor takes up the directions layer's newest position: enabled by live fixes,
    // its road from a snapped fix, the fix heading smoothed, restarted (unless "TILTUP" is
    // held). A position is told from the predictor's own moves by what it left in the record.
    void SyncPredictor();
    POSITIONPREDICTOR predictor;
    // What the last position or step left in the GPS record and the state.
    struct PREDICTORMARK {
        int bHas = -1;
        int32_t x = 0, y = 0, xFix = 0, yFix = 0, xMatched = 0, yMatched = 0;
        int32_t nDistance = 0, nDistanceCm = 0;
        double fHeading = 0, fFixHeading = 0, fFixSpeed = 0;
        int bValid = 0, nMode = 0;
        bool operator==(const PREDICTORMARK& o) const;
    };
    PREDICTORMARK predictorMark;
    PREDICTORMARK PredictorMark() const;

public:
    // ---- Route requests, the trip list, the demo drive and the start parameters ----------
    // (mainview_route.cpp, mainview_startup.cpp)
    enum {
        CMD_FINDPATH_FROM = 60002,
        CMD_FINDPATH_TO = 60003,
        CMD_FINDPATH_CONTINUE = 60004,
        CMD_FINDPATH_AFTER = 60005,
        CMD_FINDPATH_RECALC = 60006,
        CMD_FINDPATH_FROMLAST = 60007,
        CMD_FINDPATH_CENTERSTART = 60008,
        CMD_FINDPATH_SIMULATE = 60011,
        CMD_SHOW_OPTIONAL_ROUTEINFO = 60021,
        CMD_ADVNAV_ATTACHMODEL = 60054,
        CMD_ADVNAV_DELITEM = 60055,
        CMD_ADVNAV_NEWITEM = 60056,
        CMD_EXEC_STARTUP_PARAMS = 60126,
    };
    enum { ROUTE_TEXT_CHARS = 201 }; // a route point's name or description, terminator included

    // FINDPATH_FROM, _TO, _CONTINUE and _AFTER: the cursor becomes a route point; a search is
    // queued when the planner accepted it.
    void RequestRoute(int nId);
    void RecalculateRoute();
    void CentreOnStart();
    // Starts the demo drive in mode nFast (0 or 1), or stops it when it runs in that mode.
    void SimulateRoute(int nFast);
    // The demo drive that waited for a re-plan is placed on the new route where its car stands.
    void ContinueDemoOnNewRoute();
    void FitRouteToScreen();
    void ShowOptionalRouteInfo();
    // The trip list: attached to the first widget that asks; a waypoint deleted or inserted
    // after row n (the current selection) without a new search.
    void AttachTripModel(ZQUIOBJECT* pWidget);
    void DeleteTripPoint(ZQUIOBJECT* pWidget);
    void InsertTripPoint(ZQUIOBJECT* pWidget, int n);
    // The route to a position from the state's current one, with the position selected and
    // kept in the history; "ST_NAVIGATE" entered when the screen has it.
    void NavigateTo(int32_t x, int32_t y);
    // Once a run: the KML import, the contacts, then the command line's destination.
    void ExecStartupParams();
    // The command line the start parameters read (tests set it; null: the program's own).
    void SetStartupArguments(int nCount, const char* const* ppArgs);

    // The application's answer whether the screen is a device model's (null: it is not).
    static int (*pfnIsDeviceModelScreen)();

    UILOGIC uiLogic;
    int bStartupParamsDone = 0;
    int bStartupParamsAsked = 0; // EXEC_STARTUP_PARAMS came; the next Update takes them
    int nStartupArgs = -1;       // -1: the shell's arguments
    const char* const* ppStartupArgs = nullptr;

public:
    // ---- POI browsing, user POIs and speed cameras (mainview_poi.cpp) ----
    // The road nearest to the map cursor: its direction at the nearest point (degrees of the
    // map's angle, counter-clockwise from east, 16.16; never exactly 0) and its speed limit in
    // the map's unit; away from every road 0 and 30.
    void GetRoadAtCursor(int32_t* pDirection, int* pLimit);
    // The camera editor's direction choice (0 the given direction, 1 the opposite one, 2 and 3
    // the store's two other modes) and angle in whole degrees into the store's direction mode
    // and an angle of 0 to 359.
    static void ConvertCamDirection(int nChoice, int nAngle, int* pMode, int* pAngle);

public:
    // ---- The address search, the selection, hotspots and script utilities ----------------
    // (mainview_address.cpp)
    enum {
        PHONEKEY_SLOTS = 10,      // keys 1 to 9, then one that stays empty
        PHONEKEY_SLOT_CHARS = 10, // nine letters and the terminator
        SIGN_TEXT_CHARS = 100,    // "ADD_SIGN": the sign, the text and the terminator
        TITLE_TEXT_CHARS = 256,   // "POIMENU_GETTITLE"
        RANGE_TEXT_CHARS = 100,   // a house-number range
    };
    // The facade the selection commands work on: the program's, else one of the screen's own
    // made on first use (a screen built without the application, as tests and tools do).
    UILOGIC* SelectionLogic();
    // SELECTGEOITEM by kind; ADDSELECTEDITEMTOHISTORY.
    int SelectGeoItem(ZQUIARGS& args);
    int SelectGeoItemKind(ZQUIARGS& args);
    int SelectStreetAddress(ZQUIARGS& args);
    int SelectCrossingOf(ZQUIOBJECT* pWidget);
    int SelectSearchHit(int nKind, DWORD nUid, DWORD nMapId);
    // The hotspot commands, the result-count, filter, title and message helpers.
    int HotspotCommand(int nId, ZQUIARGS& args);
    int CheckFindResultCount(ZQUIARGS& args);
    int CheckFindFilter(ZQUIARGS& args);
    int PoiMenuGetTitle(ZQUIARGS& args);
    // The typed-coordinate and keypad helpers.
    int SetCoordinateByCursor(ZQUIARGS& args, int bLatitude);
    int SaveGeoInput(ZQUIARGS& args);
    int KeybGeoHack(ZQUIARGS& args);
    int PhoneKeyInput(ZQUIARGS& args);
    int AddSign(ZQUIARGS& args);
    // The address steps: the house-number range of a street, a chosen city into the history.
    int FillFindHouseNumberFields(ZQUIARGS& args);
    int FindCitySaveCityData(ZQUIARGS& args);
    // The script utilities.
    int SwitchStateByInt(ZQUIARGS& args);
    int StepValue(ZQUIARGS& args, int nSign);
    int ZqdCommand(ZQUIARGS& args);

    int bPhoneKeyInput = 0;
    char16_t phoneKeyTexts[PHONEKEY_SLOTS][PHONEKEY_SLOT_CHARS] = {};
    // Made only when the program has no facade; lets go of theUILogic when it goes.
    struct OWNLOGIC {
        UILOGIC* pLogic = nullptr;
        OWNLOGIC() = default;
        OWNLOGIC(const OWNLOGIC&) = delete;
        OWNLOGIC& operator=(const OWNLOGIC&) = delete;
        ~OWNLOGIC();
    } ownLogic;
    // ---- end of the address block -----------------------------------------------------------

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

// The periodic update's arithmetic, for the tests: one pan step's move of the centre (map
// units) at a scale through a pan matrix at a latitude; the phase of a battery picture of
// nPhases phases for a level (-1 on external power), or -1 when the picture shows none.
ZQPOINT PanStep(int nScale, const int32_t* m, int32_t nLatitude);
int BatteryPhase(int nPhases, int nLevel);
