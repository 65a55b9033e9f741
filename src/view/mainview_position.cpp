// The main screen's road of every position (the GPS receive ring drained on this thread, each fix
// into the application state, each position to the directions layer, the map re-centred) and its
// idle frame (POI search, map refinement, route search and what follows a finished search).
#include "src/model/gpsdatamodel/gpsdatamodel.h"
#include "src/view/directionslayer.h"
#include "src/view/mainview.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/gpscomm/gpsdata.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <cmath>
#include <cstdlib>

MAINVIEWPOISEARCHHOOKS theMainViewPoiSearchHooks;

ALGORITHM* MainView::GetRoutePlanner() const
{
    return dynamic_cast<ALGORITHM*>(pAlgorithm);
}

// ---- The GPS fix road ------------------------------------------------------------------------

int MainView::LockGpsData()
{
    if (!pGpsDataModel)
        return 0;
    // The driver drains its ring under its buffer operation lock: a raised reset flag first
    // brings the shown values up to date, then every waiting block goes to the parser.
    int bParsed = pGpsDataModel->ProcessQueuedPackets() ? 1 : 0;
    pGpsDataModel->UpdateStatusIcon(bParsed);
    return bParsed;
}

// A fix the receiver reports valid whose position is a place on the earth: a position that is
// no number would put the vehicle nowhere.
static bool IsUsableFix(const GPSDATA& fix)
{
    return fix.nFixMode != GPSFIXMODE_NO_FIX && fix.nFixStatus != GPSFIXSTATUS_NO_FIX &&
           std::isfinite(fix.Position.dLongitude) && std::isfinite(fix.Position.dLatitude) &&
           std::fabs(fix.Position.dLongitude) <= 180 && std::fabs(fix.Position.dLatitude) <= 90;
}

static ZQPOINT MapPosition(const GPSDATA& fix)
{
    if (!std::isfinite(fix.Position.dLongitude) || !std::isfinite(fix.Position.dLatitude))
        return ZQPOINT(0, 0);
    GEOCOORD p = GPSDRIVER::ToMapUnits(fix.Position.dLongitude, fix.Position.dLatitude);
    return ZQPOINT(p.gpHorizontal, p.gpVertical);
}

void MainView::NoteGpsChange()
{
    if (!theGPSDriver)
        return;
    uint32_t nNow = ZQOSGetTickCount();
    const GPSDATA& fix = theGPSDriver->Data;
    int bValid = IsUsableFix(fix) ? 1 : 0;
    ZQPOINT p = MapPosition(fix);
    int bStateValid = theState ? theState->bGpsFixValid : 0;
    if (bValid == bStateValid && nNow - nPositionChangeTick <= POSITION_CHANGE_MS &&
        p.x == lastGpsPosition.x && p.y == lastGpsPosition.y)
        return;
    bPositionChanged = 1;
    nPositionChangeTick = nNow;
    lastGpsPosition = p;
}

int MainView::GpsPass(const GPSDATA& fix, int nDriverState)
{
    int bValid = IsUsableFix(fix) ? 1 : 0;
    // The map's look-ahead in navigation follows a valid fix only.
    GetMapViewState().bValidFix = bValid;
    if (bValid != theState->bGpsFixValid) {
        theState->bGpsFixValid = bValid;
        if (ZQUISCRIPT* pScript =
                FindScript(bValid ? "enable_gps_position" : "disable_gps_position"))
            pScript->Run(nullptr, 0);
        if (GetMapViewState().bFollowGps && pMapLayer)
            pMapLayer->SetupFollowMode();
    }
    if (bValid) {
        theState->bGpsFixSeen = 1;
        theState->ptGpsPosition = MapPosition(fix);
        if (nDriverState != GPSSTATE_TRACK_PLAY)
            theState->ptLastRealGpsPosition = theState->ptGpsPosition;
        // A receiver that gives no hdop, or one beyond the scale (which a sentence may carry),
        // counts as the usual one.
        double dHdop = fix.Position.hdop.dValue;
        theState->fGpsHdop = fix.HasHdop() && std::isfinite(dHdop) && dHdop > 0 && dHdop < 1000
                                 ? dHdop
                                 : double(UNKNOWN_HDOP);
        theState->fGpsSpeed = std::isfinite(fix.dSpeed) && fix.dSpeed > 0 ? fix.dSpeed : 0;
        theState->fGpsHeading = std::isfinite(fix.dHeading) ? fix.dHeading : 0;
        // Re-planning starts from the state's reference position: it follows the vehicle.
        theState->ptStartPosition = theState->ptGpsPosition;
    }
    // The fix's quality for the map view: a 3D fix and a precise one. With both the
    // automatic zoom follows the speed in its quicker steps.
    MAPVIEWSTATE& view = GetMapViewState();
    view.abGpsQuality[0] = bValid && fix.nFixMode == GPSFIXMODE_3D;
    view.abGpsQuality[1] = bValid && fix.HasHdop() && fix.Position.hdop.dValue > 0 &&
                           fix.Position.hdop.dValue <= GOOD_HDOP;
    bPositionChanged = 0;
    if (nDriverState == GPSSTATE_TRACK_PLAY || nDriverState == GPSSTATE_TRACK_PAUSED)
        return POSMODE_TRACK;
    return routeSimulation.bRunning ? POSMODE_GPS_SIM : POSMODE_GPS;
}

void MainView::HandOn(int nMode, int bLastSimulated)
{
    int bValid;
    ZQPOINT p;
    double fSpeed, fHeading;
    if (nMode == POSMODE_SIM || nMode == POSMODE_SIM_MODE1) {
        bValid = routeSimulation.bRunning || bLastSimulated;
        p = ZQPOINT{routeSimulation.gcLast.gpHorizontal, routeSimulation.gcLast.gpVertical};
        fSpeed = routeSimulation.fixes.dSpeed;
        fHeading = routeSimulation.fixes.dHeading;
    } else {
        bValid = theState->bGpsFixValid;
        p = theState->ptGpsPosition;
        fSpeed = theState->fGpsSpeed;
        fHeading = theState->fGpsHeading;
    }
    nLastPositionMode = nMode;
    // The directions layer keeps the position it was given: the map centres on it.
    if (pDirections)
        pDirections->OnPosition(nMode, bValid, p.x, p.y, fSpeed, fHeading);
    // A live fix while the demo drive runs never moves the map.
    if (nMode == POSMODE_GPS_SIM || !pMapLayer || !bValid || GetMapViewState().bFollowGps != 1)
        return;
    if (p.x == pMapLayer->gcCenter.x && p.y == pMapLayer->gcCenter.y)
        return;
    // A frame an earlier position asked for is still being drawn: the map marks the new
    // position and keeps drawing the vehicle where that frame shows it; the centre moves with
    // a later position. Not for long: while the automatic zoom changes the scale no frame
    // finishes, and a map that waited for one let the vehicle drive off it.
    uint32_t nNow = ZQOSGetTickCount();
    if (!pMapLayer->IsFrameComplete() && pMapLayer->bAutoRefresh &&
        nNow - nFollowMoveTick < FOLLOW_HOLD_MS) {
        pMapLayer->bNewPosition = 1;
        return;
    }
    nFollowMoveTick = nNow;
    pMapLayer->bFollowCenter = 1;
    pMapLayer->SetCenter(p.x, p.y, 0);
    pMapLayer->Refresh(1);
    pMapLayer->UpdateCockpitInfo();
}

void MainView::ProcessPosition()
{
    if (!theState)
        return;
    theState->bSimulationActive = routeSimulation.bRunning;
    theState->bSimulationMode1 = routeSimulation.bRunning && routeSimulation.nMode != 0;
    // Pass 0: the demo drive's new position, or the one it stopped at. The last position of a
    // drive that reached the destination is handed on before the stop: the cockpit counts
    // down to the arrival.
    int nMode = 0;
    int nSimMode = routeSimulation.nMode == 1 ? POSMODE_SIM_MODE1 : POSMODE_SIM;
    if (routeSimulation.bRunning && routeSimulation.bPositionChanged) {
        routeSimulation.bPositionChanged = 0;
        nMode = nSimMode;
    } else if (routeSimulation.nStopped) {
        if (routeSimulation.bPositionChanged) {
            routeSimulation.bPositionChanged = 0;
            HandOn(nSimMode, 1);
        }
        nMode = POSMODE_SIM;
    }
    routeSimulation.nStopped = ROUTESIM_NOT_STOPPED;
    if (nMode)
        HandOn(nMode);
    // Pass 1: the driver's fix, once a change was noted.
    if (bPositionChanged && theGPSDriver) {
        nMode = GpsPass(theGPSDriver->Data, theGPSDriver->GetState());
        if (nMode)
            HandOn(nMode);
    }
}

void MainView::ProcessPosition(const GPSDATA& fix)
{
    if (!theState)
        return;
    theState->bSimulationActive = routeSimulation.bRunning;
    theState->bSimulationMode1 = routeSimulation.bRunning && routeSimulation.nMode != 0;
    int nMode = GpsPass(fix, theGPSDriver ? theGPSDriver->GetState() : GPSSTATE_CONNECTED);
    HandOn(nMode);
}

// ---- The idle frame --------------------------------------------------------------------------

void MainView::OnIdle()
{
    if (theMainViewPoiSearchHooks.pfnIsCurrent && theMainViewPoiSearchHooks.pfnStep &&
        theMainViewPoiSearchHooks.pfnIsCurrent())
        theMainViewPoiSearchHooks.pfnStep();
    if ((bBusy & BUSY_REFINE) && pMapLayer)
        pMapLayer->IdleFrameStep();
    if (!(bBusy & BUSY_ROUTESEARCH))
        return;
    ALGORITHM* pPlanner = GetRoutePlanner();
    if (pPlanner && pPlanner->FindPathStep())
        return;
    // The search is over, with a route or with a failure text the controller keeps. A demo
    // drive left on the old route is not taken up on the new one.
    bDemoResumable = 0;
    if (bDemoReplanning)
        ContinueDemoOnNewRoute();
    if (pMapLayer) {
        pMapLayer->Refresh(0);
        pMapLayer->bFrameComplete = 0;
    }
    ZQUISTATE* pState = CurrentState();
    if (pState && ZQStrICmpA(pState->UIObjectName, "st_browsemap") == 0)
        if (ZQUISCRIPT* pScript = FindScript("main_routeinfo_show"))
            pScript->Run(nullptr, 0);
    ZQUIVAR* pCallback = FindVar("vRouteCalcFinishedCallback");
    if (pCallback && pCallback->isObject())
        if (auto* pScript = dynamic_cast<ZQUISCRIPT*>(pCallback->oValue))
            pScript->Run(nullptr, 0);
    bBusy &= ~BUSY_ROUTESEARCH;
    if (pPlanner)
        RunDebugTestModes();
}

// A debug radius: a switch found non-zero below the least radius counts as the default.
static int TestRadius(int n)
{
    return n < MainView::TEST_MIN_RADIUS ? MainView::TEST_DEFAULT_RADIUS : n;
}

// A random point around a position: east and north offsets each from -n to n - 1 metres.
static GEOCOORD RandomPointAround(const GEOCOORD& gc, int n)
{
    GEOPROJ proj;
    proj.SetOrigin(gc.gpHorizontal, gc.gpVertical);
    int32_t dx = rand() % (2 * n) - n;
    int32_t dy = rand() % (2 * n) - n;
    GEOCOORD out;
    proj.FromMeters(dx, dy, &out);
    return out;
}

void MainView::RunDebugTestModes()
{
    if (nTestRecalc < 0) {
        nTestRecalc = theSysIni ? theSysIni->GetInt(0, "test_recalc", "debug", 0, 0) : 0;
        nTestFindPath = theSysIni ? theSysIni->GetInt(0, "test_findpath", "debug", 0, 0) : 0;
    }
    ALGORITHM* pPlanner = GetRoutePlanner();
    if ((!nTestRecalc && !nTestFindPath) || !theState || theState->nTiltDownHeld != 0)
        return;
    listof<WAYPOINT>& lWaypoints = pPlanner->result.lWaypoints;
    if (lWaypoints.GetCount() != 2)
        return;
    GEOCOORD gcFirst = lWaypoints[0]->gc_Pos, gcSecond = lWaypoints[1]->gc_Pos;
    if (nTestRecalc) {
        GEOCOORD p = RandomPointAround(gcFirst, TestRadius(nTestRecalc));
        theState->ptStartPosition = ZQPOINT(p.gpHorizontal, p.gpVertical);
        int nEntry = rand() % 10;
        pPlanner->itiner->nLastValidRecord =
            nEntry < pPlanner->itiner->GetRecordCount() ? nEntry : 0;
        pPlanner->itiner->nRecordOffset = 0;
        REPLANREQUEST request;
        request.gcPos = p;
        if (pPlanner->ReplanFromPosition(request))
            bBusy |= BUSY_ROUTESEARCH;
        return;
    }
    int n = TestRadius(nTestFindPath);
    pPlanner->HoldRouteSave();
    pPlanner->ClearAll();
    // Draws until a point lands near a road; a map without roads there ends the test rather
    // than the program's idle frames.
    int bAccepted = 0;
    for (int nTry = 0; !bAccepted && nTry < TEST_FINDPATH_TRIES; nTry++) {
        GEOCOORD gcFrom = RandomPointAround(gcFirst, n), gcTo = RandomPointAround(gcSecond, n);
        int bStart = pPlanner->AddStartPoint(gcFrom, u"test from", u"test from");
        if (pMapLayer)
            pMapLayer->Refresh(0);
        int bEnd = pPlanner->AddEndPoint(gcTo, u"test to", u"test to");
        bAccepted = bStart || bEnd;
    }
    pPlanner->ReleaseRouteSave();
    pPlanner->SetReportErrors(0);
    if (!bAccepted)
        return;
    bBusy |= BUSY_ROUTESEARCH;
    if (pMapLayer)
        pMapLayer->Invalidate();
}
