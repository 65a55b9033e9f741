// The route requests of the main screen on the demo map with the real route planner: where the
// start goes for each request, the failure text of a place off every road, the demo drive's
// toggle and modes, and the trip list's attach, insert and delete.
#include "tests/src/view/routeviewtesting.h"

#include "gpslib/algorithm/findpathresult.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/historyitem.h"
#include "lumora/base/tools/zqiniread.h"
#include "gpslib/visuals/model/tripmodels.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "src/model/gpsdatamodel/gpsdatamodel.h"

#include <string>
#include <vector>

namespace
{

const GEOCOORD RC_VADUZ = RouteDemoAt(9.5227962, 47.1392862);
const GEOCOORD RC_SCHAAN = RouteDemoAt(9.510312, 47.1663397);
const GEOCOORD RC_TRIESEN = RouteDemoAt(9.5287, 47.1067);
const GEOCOORD RC_FAR_AWAY = RouteDemoAt(12.5, 40.0); // no map, no road

// Metres between two map points, enough to tell which place a waypoint stands for.
double Metres(const GEOCOORD& a, const GEOCOORD& b)
{
    double dx =
        (a.gpHorizontal - b.gpHorizontal) / 8388608.0 * 111320 * std::cos(47.15 * M_PI / 180);
    double dy = (a.gpVertical - b.gpVertical) / 8388608.0 * 111320;
    return std::sqrt(dx * dx + dy * dy);
}

class ROUTECOMMANDS : public ROUTEVIEWTEST
{
protected:
    void SetUp() override
    {
        ROUTEVIEWTEST::SetUp();
        pGps = new GpsDataModel(nullptr);
    }
    void TearDown() override
    {
        delete pGps;
        ROUTEVIEWTEST::TearDown();
    }
    // A valid fix at the place, as the position pass leaves it in the state.
    void FixAt(const GEOCOORD& p)
    {
        pGps->Data.nFixMode = GPSFIXMODE_3D;
        pGps->Data.nFixStatus = GPSFIXSTATUS_FIX;
        theState->ptGpsPosition = ZQPOINT(p.gpHorizontal, p.gpVertical);
        theState->bGpsFixSeen = 1;
        theState->bGpsFixValid = 1;
    }
    GEOCOORD Waypoint(int i) { return pPlanner->result.lWaypoints[i]->gc_Pos; }
    int Waypoints() { return pPlanner->result.lWaypoints.GetCount(); }
    GEOCOORD Start()
    {
        GEOCOORD p;
        EXPECT_TRUE(pPlanner->GetStartPosition(&p));
        return p;
    }
    // A planned route from Vaduz to Schaan.
    void PlanDemoRoute()
    {
        pMap->SetMapMode(MAPMODE_BROWSE);
        Choose(RC_VADUZ);
        Run(MainView::CMD_FINDPATH_FROM);
        Choose(RC_SCHAAN);
        Run(MainView::CMD_FINDPATH_TO);
        ASSERT_TRUE(Finish());
        ASSERT_TRUE(pPlanner->HasRoute());
    }
    ZQUI_MODELBASED_COMMON* NewList()
    {
        if (!pListLayer) {
            pListLayer = pView->CreateLayer("VECTOR");
            pListLayer->SetName("lists");
            pView->AddLayer(pListLayer);
        }
        auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(
            static_cast<ZQUILAYER_VECTOR*>(pListLayer)->CreateObject("LISTBOX"));
        EXPECT_NE(pList, nullptr);
        if (pList) {
            // A named member of the screen's widget pool, which deletes it with the screen.
            pList->SetName(("list" + std::to_string(aLists.size() + 1)).c_str());
            pView->RegisterWidget(pList);
        }
        aLists.push_back(pList);
        return pList;
    }
    int ListArgs(int nId, ZQUI_MODELBASED_COMMON* pList, int n = -2)
    {
        ZQUIVAR o, i;
        o.SetObject(pList);
        ZQUIARGS args(0);
        args.Add(&o);
        if (n != -2) {
            i.SetInteger(n);
            args.Add(&i);
        }
        return pView->Invoke(pView, nId, args);
    }

    GpsDataModel* pGps = nullptr;
    ZQUILAYER* pListLayer = nullptr;
    std::vector<ZQUI_MODELBASED_COMMON*> aLists;
};

// Where the destination's route starts: at the fix in the navigation view (the old waypoints
// gone), at the existing start in the browse view, at the state's position without either.
TEST_F(ROUTECOMMANDS, TheDestinationStartsAtTheFixTheStartOrTheLastPosition)
{
    // Browse view, a fix, a start: the start stays.
    pMap->SetMapMode(MAPMODE_BROWSE);
    Choose(RC_VADUZ);
    EXPECT_EQ(Run(MainView::CMD_FINDPATH_FROM), 0);
    FixAt(RC_TRIESEN);
    Choose(RC_SCHAAN);
    EXPECT_EQ(Run(MainView::CMD_FINDPATH_TO), 0);
    EXPECT_TRUE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    EXPECT_EQ(Waypoints(), 2);
    EXPECT_LT(Metres(Start(), RC_VADUZ), 300);
    ASSERT_TRUE(Finish());
    // Navigation view with the fix: everything before goes, the route starts at the fix.
    pMap->SetMapMode(MAPMODE_NAVIGATE);
    Choose(RC_SCHAAN);
    Run(MainView::CMD_FINDPATH_TO);
    EXPECT_EQ(Waypoints(), 2);
    EXPECT_LT(Metres(Start(), RC_TRIESEN), 300);
    ASSERT_TRUE(Finish());
    // Each destination went into the history.
    EXPECT_GE(HistoryCount(), 1);
}

TEST_F(ROUTECOMMANDS, WithoutFixOrStartTheRouteStartsWhereTheLastStartWasChosen)
{
    pMap->SetMapMode(MAPMODE_NAVIGATE);
    Choose(RC_TRIESEN);
    Run(MainView::CMD_FINDPATH_FROM);
    // Before any fix the chosen start stands for the vehicle.
    EXPECT_EQ(theState->ptGpsPosition.x, RC_TRIESEN.gpHorizontal);
    EXPECT_EQ(theState->ptGpsPosition.y, RC_TRIESEN.gpVertical);
    ASSERT_TRUE(Finish());
    pPlanner->ClearAll();
    ASSERT_FALSE(pPlanner->HasStart());
    Choose(RC_SCHAAN);
    Run(MainView::CMD_FINDPATH_TO);
    EXPECT_LT(Metres(Start(), RC_TRIESEN), 300);
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(pPlanner->HasRoute());
}

// A new user without a receiver has neither a fix nor a chosen start: the route starts where
// the map started, not at (0, 0), which no road is near.
TEST_F(ROUTECOMMANDS, WithoutAnyFixOrChosenStartTheRouteStartsAtTheStartPosition)
{
    pMap->SetMapMode(MAPMODE_BROWSE);
    theState->bGpsFixSeen = 0;
    theState->ptGpsPosition = ZQPOINT(0, 0);
    theState->ptStartPosition = ZQPOINT(RC_TRIESEN.gpHorizontal, RC_TRIESEN.gpVertical);
    Choose(RC_SCHAAN);
    Run(MainView::CMD_FINDPATH_TO);
    EXPECT_TRUE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    EXPECT_LT(Metres(Start(), RC_TRIESEN), 300);
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(pPlanner->HasRoute());
}

TEST_F(ROUTECOMMANDS, AStartChosenAfterAFixLeavesTheVehiclesPosition)
{
    FixAt(RC_TRIESEN);
    Choose(RC_VADUZ);
    Run(MainView::CMD_FINDPATH_FROM);
    EXPECT_EQ(theState->ptGpsPosition.x, RC_TRIESEN.gpHorizontal);
    EXPECT_EQ(theState->ptGpsPosition.y, RC_TRIESEN.gpVertical);
    EXPECT_LT(Metres(Start(), RC_VADUZ), 300);
}

// A place off every road queues nothing; the planner keeps the failure text for the periodic
// update ("sc_findpath_error") and its error reports are off again.
TEST_F(ROUTECOMMANDS, APlaceWithoutARoadNearbyLeavesTheFailureText)
{
    pMap->SetMapMode(MAPMODE_BROWSE);
    Choose(RC_VADUZ);
    Run(MainView::CMD_FINDPATH_FROM);
    ASSERT_TRUE(Finish());
    Choose(RC_FAR_AWAY);
    Run(MainView::CMD_FINDPATH_TO);
    EXPECT_FALSE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    EXPECT_EQ(pPlanner->bReportErrors, 0);
    EXPECT_EQ(pPlanner->nMessageState, 1);
    char16_t* pText = pPlanner->TakeMessage();
    ASSERT_NE(pText, nullptr);
    EXPECT_EQ(std::u16string(pText), u"Can't find any road\nnear this position");
    ZQFree(pText);
}

// The demo drive: the same mode toggles it, the other restarts it; "slowsim" swaps the modes;
// a held "TILTDOWN" drives slowly.
TEST_F(ROUTECOMMANDS, TheDemoDriveTogglesAndTakesItsMode)
{
    PlanDemoRoute();
    ROUTESIMULATION& sim = pView->routeSimulation;
    EXPECT_EQ(RunInt(MainView::CMD_FINDPATH_SIMULATE, 0), 0);
    EXPECT_EQ(sim.bRunning, 1);
    EXPECT_EQ(sim.nMode, 0);
    EXPECT_EQ(sim.bPositionChanged, 1) << "the first step runs at once";
    EXPECT_EQ(GetMapViewState().bFollowGps, 1);
    RunInt(MainView::CMD_FINDPATH_SIMULATE, 0);
    EXPECT_EQ(sim.bRunning, 0);
    EXPECT_EQ(sim.nStopped, ROUTESIM_STOPPED);
    RunInt(MainView::CMD_FINDPATH_SIMULATE, 1);
    EXPECT_EQ(sim.bRunning, 1);
    EXPECT_EQ(sim.nMode, 1);
    RunInt(MainView::CMD_FINDPATH_SIMULATE, 0);
    EXPECT_EQ(sim.bRunning, 1);
    EXPECT_EQ(sim.nMode, 0);
    // A route request stops the drive.
    Choose(RC_TRIESEN);
    Run(MainView::CMD_FINDPATH_AFTER);
    EXPECT_EQ(sim.bRunning, 0);
    ASSERT_TRUE(Finish());

    theState->nTiltDownHeld = 1;
    RunInt(MainView::CMD_FINDPATH_SIMULATE, 1);
    EXPECT_EQ(sim.nMode, 0);
    theState->nTiltDownHeld = 0;
    sim.Stop();

    WriteFile("sys.txt", "[debug]\nslowsim = 1\n");
    theSysIni->LoadA("sys.txt");
    RunInt(MainView::CMD_FINDPATH_SIMULATE, 1);
    EXPECT_EQ(sim.nMode, 0);
    sim.Stop();
    RunInt(MainView::CMD_FINDPATH_SIMULATE, 0);
    EXPECT_EQ(sim.nMode, 1);
}

// The demo drive moves the vehicle on the route through the periodic update: positions of
// kind 4 reach the screen, and the drive's last one is handed on when it stops.
TEST_F(ROUTECOMMANDS, TheDemoDriveMovesAlongTheRoute)
{
    PlanDemoRoute();
    RunInt(MainView::CMD_FINDPATH_SIMULATE, 1);
    ROUTESIMULATION& sim = pView->routeSimulation;
    GEOCOORD first = sim.gcLast;
    pView->ProcessPosition();
    EXPECT_EQ(pView->nLastPositionMode, MainView::POSMODE_SIM_MODE1);
    for (int i = 0; i < 5; i++) {
        sim.nLastStepTick -= 1000; // a second passed
        sim.Step();
    }
    EXPECT_GT(Metres(first, sim.gcLast), 20);
    RunInt(MainView::CMD_FINDPATH_SIMULATE, 1);
    pView->nLastPositionMode = 0;
    pView->ProcessPosition();
    EXPECT_EQ(pView->nLastPositionMode, MainView::POSMODE_SIM);
}

TEST_F(ROUTECOMMANDS, RecalcCentreAndTheRouteInformationScripts)
{
    ZQUIVAR* pShown = new ZQUIVAR;
    pShown->SetName("nShown");
    pShown->SetInteger(0);
    pView->RegisterVar(pShown);
    pShown->Release();
    BuildScript(pView, "main_routeinfo_show", {"0 nShown.SET 1"});
    BuildScript(pView, "main_routeinfo_hide", {"0 nShown.SET 2"});
    // Without a start the map stays and the information hides; Recalculate, with nothing to
    // plan again, says so in a box.
    pMap->SetCenter(RC_TRIESEN.gpHorizontal, RC_TRIESEN.gpVertical, 0);
    Run(MainView::CMD_FINDPATH_CENTERSTART);
    EXPECT_EQ(pMap->gcCenter.x, RC_TRIESEN.gpHorizontal);
    Run(MainView::CMD_SHOW_OPTIONAL_ROUTEINFO);
    EXPECT_EQ(pShown->GetInteger(), 2);
    static std::vector<std::u16string> aBoxes;
    aBoxes.clear();
    ZQOSSetMessageBoxHook([](const char16_t* pText, const char16_t*, UINT) {
        aBoxes.push_back(pText);
        return 1;
    });
    Run(MainView::CMD_FINDPATH_RECALC);
    ZQOSSetMessageBoxHook(nullptr);
    EXPECT_FALSE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    EXPECT_EQ(aBoxes, std::vector<std::u16string>{u"rm_no_route"});
    PlanDemoRoute();
    Run(MainView::CMD_FINDPATH_CENTERSTART);
    EXPECT_EQ(pMap->gcCenter.x, Start().gpHorizontal);
    EXPECT_EQ(pMap->gcCenter.y, Start().gpVertical);
    Run(MainView::CMD_SHOW_OPTIONAL_ROUTEINFO);
    EXPECT_EQ(pShown->GetInteger(), 1);
    Run(MainView::CMD_FINDPATH_RECALC);
    EXPECT_TRUE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    EXPECT_EQ(pPlanner->bReportErrors, 1);
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(pPlanner->HasRoute());
}

// The trip list: attached once, to the first widget; index -1 only marks the widget; a place
// is inserted after the row given; the chosen row goes without a new search.
TEST_F(ROUTECOMMANDS, TheTripListAttachesOnceInsertsAndDeletes)
{
    ZQUI_MODELBASED_COMMON* pFirst = NewList();
    ZQUI_MODELBASED_COMMON* pSecond = NewList();
    ASSERT_TRUE(pFirst && pSecond);
    EXPECT_EQ(ListArgs(MainView::CMD_ADVNAV_ATTACHMODEL, pFirst), 0);
    ZQUILISTMODEL* pModel = pView->uiLogic.pTripModel;
    ASSERT_NE(pModel, nullptr);
    EXPECT_EQ(pFirst->GetModel(), pModel);
    pSecond->ClearContentChanged();
    ListArgs(MainView::CMD_ADVNAV_ATTACHMODEL, pSecond);
    EXPECT_EQ(pSecond->GetModel(), nullptr);
    EXPECT_TRUE(pSecond->IsContentChanged());
    EXPECT_EQ(pModel->GetCount(), 0) << "no waypoints, no rows";

    PlanDemoRoute();
    EXPECT_EQ(pModel->GetCount(), 2);
    pFirst->ClearContentChanged();
    Choose(RC_TRIESEN);
    EXPECT_EQ(ListArgs(MainView::CMD_ADVNAV_NEWITEM, pFirst, -1), 0);
    EXPECT_TRUE(pFirst->IsContentChanged());
    EXPECT_EQ(Waypoints(), 2);
    EXPECT_TRUE(pPlanner->HasRoute());

    ListArgs(MainView::CMD_ADVNAV_NEWITEM, pFirst, 0);
    EXPECT_EQ(Waypoints(), 3);
    EXPECT_LT(Metres(Waypoint(1), RC_TRIESEN), 300);
    EXPECT_FALSE(pPlanner->HasRoute()) << "the planned route goes";
    EXPECT_FALSE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    EXPECT_EQ(pModel->GetCount(), 3);

    // No row chosen: nothing; row 1 chosen: the via point goes.
    pFirst->nLastCount = pModel->GetCount(); // as the list's last drawing left it
    pFirst->SetSelection(-1);
    ListArgs(MainView::CMD_ADVNAV_DELITEM, pFirst);
    EXPECT_EQ(Waypoints(), 3);
    pFirst->SetSelection(1);
    ListArgs(MainView::CMD_ADVNAV_DELITEM, pFirst);
    EXPECT_EQ(Waypoints(), 2);
    EXPECT_LT(Metres(Waypoint(1), RC_SCHAAN), 300);
    EXPECT_FALSE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
}

// Leaving the main screen (for the about page) lets its widgets go, and the trip list takes its
// model along: the list of the screen loaded anew gets a model of its own, over the same trip,
// and moving a waypoint in it works.
TEST_F(ROUTECOMMANDS, TheTripListOfTheReloadedScreenGetsAModel)
{
    ZQUI_MODELBASED_COMMON* pFirst = NewList();
    ASSERT_NE(pFirst, nullptr);
    ListArgs(MainView::CMD_ADVNAV_ATTACHMODEL, pFirst);
    ASSERT_NE(pView->uiLogic.pTripModel, nullptr);
    PlanDemoRoute();

    pView->Deactivate(); // as the switch to the start screen does
    pMap = nullptr;
    pListLayer = nullptr;
    aLists.clear();
    EXPECT_EQ(pView->uiLogic.pTripModel, nullptr) << "the widget took its model along";

    ZQUI_MODELBASED_COMMON* pAgain = NewList();
    ASSERT_NE(pAgain, nullptr);
    ListArgs(MainView::CMD_ADVNAV_ATTACHMODEL, pAgain);
    ASSERT_NE(pAgain->GetModel(), nullptr);
    EXPECT_EQ(pAgain->GetModel(), pView->uiLogic.pTripModel);
    EXPECT_EQ(pAgain->GetModel()->GetCount(), 2);
    const GEOCOORD start = Waypoint(0), end = Waypoint(1);
    pAgain->SetSelection(1);
    ListArgs(pView->FindMember("ADVNAV_MOVEUP"), pAgain);
    EXPECT_EQ(Waypoint(0).gpHorizontal, end.gpHorizontal);
    EXPECT_EQ(Waypoint(1).gpHorizontal, start.gpHorizontal);
    EXPECT_EQ(pAgain->GetSelection(), 0);
}

using ROUTECOMMANDSDeathTest = ROUTECOMMANDS;

TEST_F(ROUTECOMMANDSDeathTest, ArgumentsAndASelectionAreRequired)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(Run(MainView::CMD_FINDPATH_SIMULATE), "args\\[0\\]->isInteger\\(\\)");
    EXPECT_DEATH(Run(MainView::CMD_ADVNAV_ATTACHMODEL), "args\\[0\\]->isObject\\(\\)");
    EXPECT_DEATH(RunInt(MainView::CMD_ADVNAV_DELITEM, 1), "args\\[0\\]->isObject\\(\\)");
    // The skin selects before it asks for a route.
    pMap->SetCursor(RC_VADUZ.gpHorizontal, RC_VADUZ.gpVertical, 0);
    EXPECT_DEATH(Run(MainView::CMD_FINDPATH_TO), "pLastSelectedItem");
}

} // namespace

// With "clickygps" a tap on the map while the key bound to tilting down is held places the
// vehicle there as a GPS fix; without the key the tap moves the cursor.
TEST_F(ROUTECOMMANDS, TheHeldTiltDownKeyMakesAMapTapAGpsFix)
{
    ZQINIREAD keys;
    HwKeyHandler::UseFeatureNames(&keys);
    keys.Parse("[default]\nC3 = TILTDOWN\n");
    pView->hwKeys.Bind(keys, "PC_EMU");
    ASSERT_EQ(theSysIni->Parse("[debug]\nclickygps = 1\n"), 1);
    bVehiclePlacedByHand = 0;
    const GEOCOORD vaduz = RouteDemoAt(9.52, 47.14);
    const int32_t nCursorX = pMap->gcCursor.x;
    pView->OnKey(1, 0, 195);
    pMap->SetCursor(vaduz.gpHorizontal, vaduz.gpVertical, 1); // the pen's tap
    EXPECT_EQ(bVehiclePlacedByHand, 1) << "the tap became a fix that places the vehicle";
    EXPECT_EQ(GetMapViewState().bFollowGps, 1) << "and the map follows it";
    EXPECT_EQ(pMap->gcCursor.x, nCursorX) << "the cursor stays";
    bVehiclePlacedByHand = 0;
    pView->OnKey(2, 0, 195);
    pMap->SetCursor(vaduz.gpHorizontal, vaduz.gpVertical, 1);
    EXPECT_EQ(bVehiclePlacedByHand, 0);
    EXPECT_EQ(pMap->gcCursor.x, vaduz.gpHorizontal);
    ASSERT_EQ(theSysIni->Parse("[debug]\n"), 1);
}
