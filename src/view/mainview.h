#pragma once
// The main screen: the UI screen whose layer factory makes the map view ("MAP") and whose
// periodic update drives it. It owns its route controller and, through its layer pool, the one
// map view layer. FIXME: the least form the map view needs; the main screen's commands and position
// step come with the application. Main thread only.
#include "lumora/modules/zqui/zquiscreen.h"
#include "src/model/gpsdatamodel/gpsdatamodel.h"

#include <atomic>

class ALGORITHM;
class ALGORITHMSERVICE;
class DirectionsLayer;
struct GPSDATA;
class ZQMAPLAYER;

// What the main screen asks of the application above it, which sets these at start; a hook
// left null does nothing.
struct MAINVIEWAPPHOOKS {
    void (*pfnShowAbout)() = nullptr;        // the start screen's about page, after this tick
    void (*pfnRunPendingScreen)() = nullptr; // a screen switch the scripts asked for
};
extern MAINVIEWAPPHOOKS theMainViewAppHooks;

class MainView : public ZQUISCREEN, public GPSMAINVIEW
{
public:
    // The screen's busy bits: the map view's refinement (1), route planning and a POI search.
    enum { BUSY_PLANNING = 2, BUSY_POISEARCH = 4 };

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
};
