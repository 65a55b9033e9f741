// The route requests: start, destination and via points, the search, the trip list, the demo
// drive and the start parameters.
#include "src/view/mainview.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpathresult.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/model/tripmodels.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#define ROUTE_CHECK(e, szText)                                                                     \
    ((e) ? (void)0 : ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, (szText), nullptr, nullptr))

namespace
{

ZQUI_MODELBASED_COMMON* ListWidget(ZQUIOBJECT* pObject)
{
    return dynamic_cast<ZQUI_MODELBASED_COMMON*>(pObject);
}

void MarkChanged(ZQUIOBJECT* pObject)
{
    if (auto* pWidget = dynamic_cast<ZQUI_VECTOR_COMMON*>(pObject))
        pWidget->ContentChanged();
}

} // namespace

int (*MainView::pfnIsDeviceModelScreen)() = nullptr;

bool MainView::InvokeRouteCommands(ZQUIOBJECT*, int nId, ZQUIARGS& args, int* pnResult)
{
    *pnResult = ZQUI_OK;
    switch (nId) {
    case CMD_FINDPATH_FROM:
    case CMD_FINDPATH_TO:
    case CMD_FINDPATH_CONTINUE:
    case CMD_FINDPATH_AFTER:
        RequestRoute(nId);
        return true;
    case CMD_FINDPATH_RECALC:
        RecalculateRoute();
        return true;
    case CMD_FINDPATH_FROMLAST:
        routeSimulation.Stop();
        bDemoResumable = 0;
        StartFromLastPosition();
        return true;
    case CMD_FINDPATH_CENTERSTART:
        CentreOnStart();
        return true;
    case CMD_FINDPATH_SIMULATE:
        ROUTE_CHECK(args.GetCount() >= 1 && args[0]->isInteger(), u"args[0]->isInteger()");
        SimulateRoute(args[0]->GetInteger());
        return true;
    case CMD_SHOW_OPTIONAL_ROUTEINFO:
        ShowOptionalRouteInfo();
        return true;
    case CMD_ADVNAV_ATTACHMODEL:
        ROUTE_CHECK(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        AttachTripModel(args[0]->oValue);
        return true;
    case CMD_ADVNAV_DELITEM:
        ROUTE_CHECK(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        DeleteTripPoint(args[0]->oValue);
        return true;
    case CMD_ADVNAV_NEWITEM:
        ROUTE_CHECK(args.GetCount() >= 1 && args[0]->isObject(), u"args[0]->isObject()");
        ROUTE_CHECK(args.GetCount() >= 2 && args[1]->isInteger(), u"args[1]->isInteger()");
        InsertTripPoint(args[0]->oValue, args[1]->GetInteger());
        return true;
    case CMD_EXEC_STARTUP_PARAMS:
        // Taken on the next tick of the running screen: a state's entry script may ask while
        // the screen is still being loaded, before it shows and before the GPS driver exists.
        bStartupParamsAsked = 1;
        return true;
    default:
        return false;
    }
}

void MainView::RequestRoute(int nId)
{
    ALGORITHM* pPlanner = GetRoutePlanner();
    if (!pPlanner || !pMapLayer)
        return;
    pPlanner->SetReportErrors(1);
    routeSimulation.Stop();
    bDemoResumable = 0;
    SetRouteOptions();
    const GEOCOORD cursor(pMapLayer->gcCursor.x, pMapLayer->gcCursor.y);
    const char16_t* pName = pMapLayer->szSelectedName;
    const char16_t* pDescription = pMapLayer->szSelectedDescription;
    int q = 0;
    switch (nId) {
    case CMD_FINDPATH_FROM:
        q = pPlanner->AddStartPoint(cursor, pName, pDescription);
        pMapLayer->Refresh(0);
        uiLogic.AddSelectedToHistory();
        // Before the first fix the chosen start stands for the vehicle.
        if (theState && !theState->bGpsFixSeen)
            theState->ptGpsPosition = pMapLayer->gcCursor;
        break;
    case CMD_FINDPATH_TO:
        // One query: the stored route stays until this one has its route.
        pPlanner->HoldRouteSave();
        if (pMapLayer->nMapMode == MAPMODE_NAVIGATE && theGPSDriver &&
            theGPSDriver->HasValidFix()) {
            pPlanner->ClearAll();
            // The position pass keeps the driver's newest valid fix in the state.
            const GEOCOORD fix(theState ? theState->ptGpsPosition.x : 0,
                               theState ? theState->ptGpsPosition.y : 0);
            q = pPlanner->AddGpsStartPoint(fix, nullptr, nullptr);
        } else if (!pPlanner->HasStart()) {
            pPlanner->ClearAll();
            StartFromLastPosition();
        }
        q |= pPlanner->AddEndPoint(cursor, pName, pDescription);
        pPlanner->ReleaseRouteSave();
        uiLogic.AddSelectedToHistory();
        break;
    case CMD_FINDPATH_CONTINUE:
        q = pMapLayer->ToggleViaPoint();
        uiLogic.AddSelectedToHistory();
        break;
    default: // CMD_FINDPATH_AFTER
        q = pPlanner->AddNextEndPoint(cursor, pName, pDescription);
        uiLogic.AddSelectedToHistory();
        break;
    }
    if (q)
        bBusy |= BUSY_ROUTESEARCH;
    else
        pPlanner->bReportErrors = 0; // the stored failure text stays for the update to show
    pMapLayer->Refresh(0);
}

void MainView::RecalculateRoute()
{
    // A running demo drive waits for the new route and goes on along it from where its car
    // stands: the car, the route and the followed view stay.
    const int bDriving = routeSimulation.bRunning;
    if (!bDriving)
        routeSimulation.Stop();
    bDemoResumable = 0;
    SetRouteOptions();
    ALGORITHM* pPlanner = GetRoutePlanner();
    if (pPlanner && pPlanner->Recalculate()) {
        pPlanner->SetReportErrors(1);
        bBusy |= BUSY_ROUTESEARCH;
        bDemoReplanning = bDriving;
    } else {
        routeSimulation.Stop();
        // Nothing to plan again: the tap is not met by silence.
        if (pPlanner && !pPlanner->HasStartAndEnd())
            TellRouteMenu("rm_no_route");
    }
}

void MainView::ContinueDemoOnNewRoute()
{
    bDemoReplanning = 0;
    ALGORITHM* pPlanner = GetRoutePlanner();
    if (!routeSimulation.bRunning)
        return;
    ITINER* it = pPlanner ? pPlanner->itiner : nullptr;
    ITINERSTAT stat{};
    it = it && pPlanner->HasRoute() && it->GetRecordCount() > 0 ? it : nullptr;
    if (it) {
        it->StartSimulation();
        it->MatchPositionToRoute(routeSimulation.gcLast.gpHorizontal,
                                 routeSimulation.gcLast.gpVertical, 1, &stat);
    }
    int nRecord = it ? it->nLastValidRecordSim : -1;
    if (nRecord < 0 || nRecord >= it->GetRecordCount()) {
        // No new route (the search's own failure text says why), or one that does not pass
        // the car: the drive ends, and the driver is told.
        routeSimulation.Stop();
        if (it)
            TellRouteMenu("demo_route_left");
        return;
    }
    routeSimulation.nRouteEntry = it->lList[nRecord].nResultEntry;
    routeSimulation.nOffset = it->nRecordOffsetSim * 100;
    // The car waited for its route: it goes on from now, not with the whole wait driven at
    // once (a jump that showed as a burst of speed).
    routeSimulation.nLastStepTick = ZQOSGetTickCount();
    if (ZQUIVAR* pNext = FindVar("vFlyOverNextState"))
        if (pNext->isObject()) {
            ZQUIARGS args(0);
            args.Add(pNext);
            Invoke(this, ZQUI_STATE, args);
        }
    EnterFollowMode();
}

void MainView::CentreOnStart()
{
    ALGORITHM* pPlanner = GetRoutePlanner();
    GEOCOORD start;
    if (!pPlanner || !pMapLayer || !pPlanner->GetStartPosition(&start))
        return;
    pMapLayer->SetCenter(start.gpHorizontal, start.gpVertical, 1);
    pMapLayer->bCursorZoomAnchor = 0;
    pMapLayer->Refresh(0);
}

void MainView::SimulateRoute(int nFast)
{
    if (routeSimulation.bRunning && routeSimulation.nMode == nFast) {
        routeSimulation.Stop();
        return;
    }
    if (pMapLayer)
        pMapLayer->SaveView();
    routeSimulation.Stop();
    int m = nFast;
    if (hwKeys.GetHeldCount(FEATURE_TILTDOWN) || (theState && theState->nTiltDownHeld))
        m = 0;
    if (pfnIsDeviceModelScreen && pfnIsDeviceModelScreen() &&
        hwKeys.GetHeldCount(FEATURE_FOLLOW_OR_ANNOUNCE))
        m = 0;
    if (theSysIni && theSysIni->GetInt(0, "slowsim", "debug", 0, 0))
        m = m == 0 ? 1 : 0;
    // The guide-distance bar's near script runs again for the drive's first manoeuvre.
    bGuideDistNear = 0;
    if (pMapLayer)
        pMapLayer->SetOverview(0, 0);
    routeSimulation.SetAlgorithm(GetRoutePlanner());
    if (!routeSimulation.pAlgorithm)
        return;
    // A drive the map was moved away from goes on where its car stood; any other starts where
    // guidance last placed the vehicle.
    const int bResume = bDemoResumable;
    bDemoResumable = 0;
    if (!bResume || !routeSimulation.Resume(m))
        routeSimulation.Start(m, 1);
    EnterFollowMode();
}

void MainView::ShowOptionalRouteInfo()
{
    ALGORITHM* pPlanner = GetRoutePlanner();
    const char* szScript =
        pPlanner && pPlanner->HasStartAndEnd() ? "main_routeinfo_show" : "main_routeinfo_hide";
    if (ZQUISCRIPT* pScript = FindScript(szScript))
        pScript->Run(nullptr, 0);
}

void MainView::AttachTripModel(ZQUIOBJECT* pWidget)
{
    if (!uiLogic.pTripModel) {
        uiLogic.pTripModel = new AdvNavModel(pAlgorithm);
        uiLogic.pTripModel->ppKeeper = &uiLogic.pTripModel;
        if (ZQUI_MODELBASED_COMMON* pList = ListWidget(pWidget))
            pList->SetModel(uiLogic.pTripModel);
    }
    MarkChanged(pWidget);
}

void MainView::DeleteTripPoint(ZQUIOBJECT* pWidget)
{
    ZQUI_MODELBASED_COMMON* pList = ListWidget(pWidget);
    const int s = pList ? pList->GetSelection() : -1;
    ALGORITHM* pPlanner = GetRoutePlanner();
    if (s < 0 || !pPlanner)
        return;
    pPlanner->ClearResult();
    pPlanner->DeleteWaypoint(s, 0);
    MarkChanged(pWidget);
    if (pMapLayer)
        pMapLayer->Refresh(0);
}

void MainView::InsertTripPoint(ZQUIOBJECT* pWidget, int n)
{
    ALGORITHM* pPlanner = GetRoutePlanner();
    ZQPOINT p;
    if (n >= 0 && pPlanner) {
        if (pPlanner->GetWaypointCount() == 0)
            StartFromLastPosition();
        pPlanner->ClearResult();
        char16_t aName[ROUTE_TEXT_CHARS], aDescription[ROUTE_TEXT_CHARS];
        uiLogic.GetSelectedName(aName, ROUTE_TEXT_CHARS);
        uiLogic.GetSelectedDescription(aDescription, ROUTE_TEXT_CHARS);
        pPlanner->SetReportErrors(1);
        if (uiLogic.GetSelectedPosition(&p)) {
            WAYPOINT* w = pPlanner->FindNearestRoad(GEOCOORD(p.x, p.y), 0, aName, aDescription);
            if (w)
                pPlanner->result.InsertWaypoint(n, w);
        }
    }
    MarkChanged(pWidget);
}
