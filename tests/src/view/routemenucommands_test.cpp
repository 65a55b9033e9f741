// The route menu's, the trip editor's and the itinerary's commands on the demo map: moving via
// points inside the list, skipping, bypassing and avoiding (each starts a new search), deleting
// or exporting the route, the itinerary's three levels of detail and a row shown on the map.
#include "src/view/mainview.h"

#include "tests/gpslib/geodb/geodbtesting.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zquiscriptbuilder.h"
#include "tests/tools/narrowtext.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/tmcmanager/tmcmanager.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/model/itinerlistmodel.h"
#include "gpslib/visuals/model/tmclistmodel.h"
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "gpslib/visuals/model/tripmodels.h"
#include "gpslib/visuals/uilogic.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlisttable.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace routemenutest
{

GEOCOORD DemoAt(double dLon, double dLat)
{
    return GEOCOORD(int32_t(std::lround(dLon * 8388608)), int32_t(std::lround(dLat * 8388608)));
}

const GEOCOORD VADUZ = DemoAt(9.5227962, 47.1392862);
const GEOCOORD SCHAAN = DemoAt(9.510312, 47.1663397);
const GEOCOORD TRIESEN = DemoAt(9.5280, 47.1080);

class ROUTEMENUCOMMANDS : public GEODBTEST
{
protected:
    void SetUp() override
    {
        sFolder = ZQMakeTempDir("routemenu");
        ZQOSSetProgramPath((sFolder + "/zerv").c_str());
        GEODBTEST::SetUp();
        ZQInitMathTables();
        // The guidance tables the route controller loads and the traffic event tables, as the
        // build makes them for the program folder.
        mkdir((sFolder + "/config").c_str(), 0755);
        std::filesystem::copy(std::string(ZQ_APP_DIR) + "/config", sFolder + "/config",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS;
        mapList.Add(ZQ_DEMO_MAP, 3);
        RegisterRoutePlanning();
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        ASSERT_TRUE(display.Create(1, 240, 320));
        pView = new MainView(&display, nullptr, "main");
        pPlanner = pView->GetRoutePlanner();
        ASSERT_NE(pPlanner, nullptr);
        ASSERT_EQ(theUserDB.Open(u"user.db"), 0);
        pLogic = new UILOGIC;
        theUILogic = pLogic;
        pLayer = static_cast<ZQUILAYER_VECTOR*>(pView->CreateLayer("VECTOR"));
        pLayer->SetName("lay");
        pView->AddLayer(pLayer);
        pList = Add<ZQUI_VECTOR_LISTTABLE>("lt");
        pText = Add<ZQUI_VECTOR_TEXT>("txt");
        pOther = Add<ZQUI_VECTOR_TEXT>("txt2");
    }
    void TearDown() override
    {
        pList->SetModel(nullptr);
        theUILogic = nullptr;
        delete pLogic;
        DestroyTrackingListModel();
        delete pView;
        GeoDBSetAlgorithmMaker(nullptr);
        pDB.reset();
        EXPECT_EQ(theUserDB.Close(), 0);
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        ZQRemoveTree(sFolder);
        GEODBTEST::TearDown();
        ZQOSSetProgramPath(nullptr);
    }
    template <class T> T* Add(const char* szName)
    {
        auto* w = new T(pLayer);
        w->SetName(szName);
        pLayer->AddChild(w);
        pView->RegisterWidget(w);
        return w;
    }
    void Run(std::initializer_list<const char*> lLines)
    {
        static int n = 0;
        std::string sName = "sc_rm" + std::to_string(++n);
        BuildScript(pView, sName.c_str(), lLines)->Run(nullptr, 0);
    }
    // Idle frames until the running search is over.
    void Finish()
    {
        for (int n = 0; n < 100000 && (pView->bBusy & MainView::BUSY_ROUTESEARCH); n++)
            pView->OnIdle();
        ASSERT_FALSE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    }
    void PlanVaduzSchaan()
    {
        ASSERT_GE(pPlanner->AddStartPoint(VADUZ, nullptr, nullptr), 0);
        ASSERT_EQ(pPlanner->AddEndPoint(SCHAAN, nullptr, nullptr), 1);
        pView->bBusy |= MainView::BUSY_ROUTESEARCH;
        Finish();
        ASSERT_TRUE(pPlanner->HasRoute());
    }
    // The vehicle is known to be at the start.
    void KnownAtStart()
    {
        theState->bGpsFixSeen = 1;
        theState->ptStartPosition = {VADUZ.gpHorizontal, VADUZ.gpVertical};
    }
    std::vector<int32_t> WaypointXs()
    {
        std::vector<int32_t> a;
        for (int i = 0; i < pPlanner->result.lWaypoints.GetCount(); i++)
            a.push_back(pPlanner->result.lWaypoints[i]->gc_Pos.gpHorizontal);
        return a;
    }

    std::string sFolder;
    ZQDISPLAY display;
    MainView* pView = nullptr;
    ALGORITHM* pPlanner = nullptr;
    UILOGIC* pLogic = nullptr;
    ZQUILAYER_VECTOR* pLayer = nullptr;
    ZQUI_VECTOR_LISTTABLE* pList = nullptr;
    ZQUI_VECTOR_TEXT* pText = nullptr;
    ZQUI_VECTOR_TEXT* pOther = nullptr;
};
using ROUTEMENUCOMMANDSDeathTest = ROUTEMENUCOMMANDS;

TEST_F(ROUTEMENUCOMMANDS, TheItineraryCyclesItsThreeLevelsWithTheirRowIds)
{
    // The build's direction pictures, under the day theme.
    std::string sOldTheme = GetUiThemeName();
    std::filesystem::create_directories(sFolder + "/uicommon/daylight");
    for (const char* sz : {"diricon.spr", "diricon.bmp", "diricon_small.spr", "diricon_small.bmp"})
        std::filesystem::copy_file(std::string(ZQ_APP_DIR) + "/uicommon/daylight/" + sz,
                                   sFolder + "/uicommon/daylight/" + sz);
    SetUiTheme("daylight");
    ZQStocksCreate();
    PlanVaduzSchaan();
    auto* pModel = new ITINERLISTMODEL(pPlanner->itiner);
    pList->SetModel(pModel);
    struct LEVEL {
        const char* szName;
        int nList;
    } aLevels[] = {{"Detailed Instructions", 0},
                   {"Instructions", 1},
                   {"Simple Itiner", 2},
                   {"Detailed Instructions", 0}};
    for (const LEVEL& c : aLevels) {
        SCOPED_TRACE(c.szName);
        Run({"0 ITINERDETAIL lt, txt"});
        EXPECT_EQ(AsciiNarrow(pText->GetText()), c.szName);
        ASSERT_GT(pModel->GetCount(), 0) << "a route has instructions at every level";
        for (int i = 0; i < pModel->GetCount(); i++)
            EXPECT_EQ(pModel->GetItemId(i), i + c.nList * 65536);
        EXPECT_NE(pModel->GetItemText(0), nullptr);
        // Every row's icon has the build's picture to draw.
        for (int i = 0; i < pModel->GetCount(); i++) {
            std::unique_ptr<ZQSPRITE> pIcon(pModel->GetItemIcon(i));
            ASSERT_NE(pIcon, nullptr) << i;
            EXPECT_NE(pIcon->pBase, nullptr) << i;
        }
        // The table drew this level's rows and stands on its last one: the next level is
        // another list, which the table must lay out anew from its first row.
        pList->SetSelection(pModel->GetCount() - 1);
        pList->ClearContentChanged();
        Run({"0 ITINERDETAILCHANGE lt"});
        EXPECT_EQ(pModel->HasChanged(), 1);
        EXPECT_EQ(pModel->HasChanged(), 0);
        EXPECT_TRUE(pList->IsContentChanged()) << "the table keeps the old level's rows";
        EXPECT_EQ(pList->GetSelection(), 0);
    }
    // The model's pictures go back to the stocks before they close.
    pList->SetModel(nullptr);
    ZQStocksDelete();
    SetUiTheme(sOldTheme.c_str());
}

TEST_F(ROUTEMENUCOMMANDS, ViaPointsMoveOnlyInsideTheList)
{
    PlanVaduzSchaan();
    pPlanner->AddNextEndPoint(TRIESEN, nullptr, nullptr);
    pView->bBusy |= MainView::BUSY_ROUTESEARCH;
    Finish();
    pPlanner->ClearResult();
    ASSERT_EQ(pPlanner->GetWaypointCount(), 3);
    auto* pTrip = new AdvNavModel(pPlanner);
    pLogic->pTripModel = pTrip;
    pList->SetModel(pTrip);
    const std::vector<int32_t> aBefore = WaypointXs();
    pList->SetSelection(0);
    Run({"0 ADVNAV_MOVEUP lt"});
    EXPECT_EQ(WaypointXs(), aBefore) << "the first row has nowhere to go";
    EXPECT_EQ(pList->GetSelection(), 0);
    pList->SetSelection(2);
    Run({"0 ADVNAV_MOVEDOWN lt"});
    EXPECT_EQ(WaypointXs(), aBefore) << "nor the last";
    Run({"0 ADVNAV_MOVEUP lt"});
    EXPECT_EQ(WaypointXs(), (std::vector<int32_t>{aBefore[0], aBefore[2], aBefore[1]}));
    EXPECT_EQ(pList->GetSelection(), 1);
    // With a via point the drop button shows; the route has a start and an end.
    Run({"0 UPDATE_DROP_VIAPOINT txt, txt2"});
    EXPECT_TRUE(pText->IsVisible());
    EXPECT_FALSE(pOther->IsVisible());
    ZQUIVAR* pVia = new ZQUIVAR;
    pVia->SetName("vVia");
    pVia->SetInteger(0);
    pView->RegisterVar(pVia);
    pVia->Release();
    Run({"0 GETADDVIAAVAILABILITY vVia"});
    EXPECT_EQ(pVia->nValue, 1);
    pList->SetModel(nullptr);
    pLogic->pTripModel = nullptr;
}

// The texts of the boxes the program shows, recorded instead.
std::vector<std::string> aBoxes;
int RecordBox(const char16_t* pText, const char16_t*, UINT)
{
    aBoxes.push_back(AsciiNarrow(pText));
    return 1;
}

TEST_F(ROUTEMENUCOMMANDS, TheRouteMenuTellsWhyItDoesNothingWhenNothingIsDriven)
{
    ZQOSSetMessageBoxHook(RecordBox);
    struct CASE {
        const char* szLine;
        int bRoute;
        const char* szBox; // none: the command says nothing
    } aCases[] = {{"0 SKIPNEXTVIAPOINT", 0, "rm_no_route"},
                  {"0 BYPASSROUTE 1, \"2\"", 0, "rm_no_route"},
                  {"0 SAYNEXTCOMMAND", 0, "rm_no_route"},
                  // Nothing to skip on a route without a via point: that is the answer,
                  // whatever the position.
                  {"0 SKIPNEXTVIAPOINT", 1, "rm_no_via"},
                  {"0 BYPASSROUTE 1, \"2\"", 1, "rm_no_position"},
                  // Driven or not, a repeat with a route is the voice's (a sound when none).
                  {"0 SAYNEXTCOMMAND", 1, nullptr}};
    theState->bGpsFixSeen = 0;
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szLine);
        if (c.bRoute && !pPlanner->HasRoute())
            PlanVaduzSchaan();
        aBoxes.clear();
        Run({c.szLine});
        EXPECT_EQ(aBoxes, c.szBox ? std::vector<std::string>{c.szBox} : std::vector<std::string>{});
        EXPECT_FALSE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    }
    // With a via point ahead and no position the via point goes, the route is not planned.
    ASSERT_EQ(pPlanner->AddNextEndPoint(VADUZ, nullptr, nullptr), 1);
    pView->bBusy |= MainView::BUSY_ROUTESEARCH;
    Finish();
    ASSERT_EQ(pPlanner->GetWaypointCount(), 3);
    aBoxes.clear();
    Run({"0 SKIPNEXTVIAPOINT"});
    EXPECT_EQ(aBoxes, std::vector<std::string>{"rm_no_position"});
    EXPECT_EQ(pPlanner->GetWaypointCount(), 2);
    EXPECT_FALSE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    // Driven with a via point ahead: no box.
    ASSERT_EQ(pPlanner->AddNextEndPoint(VADUZ, nullptr, nullptr), 1);
    pView->bBusy |= MainView::BUSY_ROUTESEARCH;
    Finish();
    KnownAtStart();
    aBoxes.clear();
    Run({"0 SKIPNEXTVIAPOINT"});
    EXPECT_TRUE(aBoxes.empty());
    Finish();
    ZQOSSetMessageBoxHook(nullptr);
}

TEST_F(ROUTEMENUCOMMANDS, SkipBypassAndAvoidStartNewSearchesOnlyFromAKnownPosition)
{
    PlanVaduzSchaan();
    // Without a known position the route menu changes nothing.
    theState->bGpsFixSeen = 0;
    Run({"0 SKIPNEXTVIAPOINT", "0 BYPASSROUTE 1, \"2\""});
    EXPECT_FALSE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    KnownAtStart();
    // Two waypoints: nothing is removed, the route is only planned again.
    Run({"0 SKIPNEXTVIAPOINT"});
    EXPECT_EQ(pPlanner->GetWaypointCount(), 2);
    EXPECT_TRUE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    Finish();
    Run({"0 BYPASSROUTE 1, \"2\""});
    EXPECT_TRUE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    Finish();
    ASSERT_TRUE(pPlanner->HasRoute());
    Run({"0 ITINER_AVOID 0, \"S\""});
    EXPECT_TRUE(pView->bBusy & MainView::BUSY_ROUTESEARCH) << "the street is avoided";
    Finish();
}

TEST_F(ROUTEMENUCOMMANDSDeathTest, ABypassDistanceMustBeANumber)
{
    PlanVaduzSchaan();
    KnownAtStart();
    EXPECT_DEATH(Run({"0 BYPASSROUTE 1, \"two\""}), "bypass dist");
}

TEST_F(ROUTEMENUCOMMANDS, DeletingWithTiltDownHeldExportsTheRouteInstead)
{
    PlanVaduzSchaan();
    theState->nTiltDownHeld = 1;
    Run({"0 DELETEROUTE"});
    theState->nTiltDownHeld = 0;
    EXPECT_TRUE(std::filesystem::exists(sFolder + "/route000.kml"));
    EXPECT_TRUE(pPlanner->HasStartAndEnd()) << "the route stays";
    Run({"0 DELETEROUTE"});
    EXPECT_FALSE(pPlanner->HasStartAndEnd());
    EXPECT_EQ(pPlanner->GetWaypointCount(), 0);
}

TEST_F(ROUTEMENUCOMMANDS, HeldZoomTiltAndTheGuideDistanceSettings)
{
    struct CASE {
        const char* szLine;
        int MainView::*pHeld;
    } aCases[] = {{"0 START_STOP_ZOOM 0, 1", &MainView::bZoomInHeld},
                  {"0 START_STOP_ZOOM 1, 1", &MainView::bZoomOutHeld},
                  {"0 START_STOP_TILT 0, 1", &MainView::bTiltUpHeld},
                  {"0 START_STOP_TILT 1, 1", &MainView::bTiltDownHeld}};
    for (const CASE& c : aCases) {
        Run({c.szLine});
        EXPECT_EQ(pView->*c.pHeld, 1) << c.szLine;
    }
    BuildScript(pView, "sc_near", {"0 ASK_AUTOREPLAN_TO"});
    BuildScript(pView, "sc_far", {"0 ASK_AUTOREPLAN_TO"});
    Run({"0 SETGUIDEDISTSCRIPTS sc_near, sc_far"});
    ASSERT_NE(pView->pGuideDistNearScript, nullptr);
    Run({"0 SETGUIDEDISTSCRIPTS sc_near"});
    EXPECT_NE(pView->pGuideDistFarScript, nullptr) << "one argument changes nothing";
    Run({"0 SETGUIDEDISTSCRIPTS"});
    EXPECT_EQ(pView->pGuideDistNearScript, nullptr);
    EXPECT_EQ(pView->pGuideDistFarScript, nullptr);
    Run({"0 SETGUIDEDISTSPRITE txt, 2"});
    EXPECT_EQ(pView->pGuideDistSprite, pText);
    EXPECT_EQ(pView->nGuideDistMode, 2u);
    Run({"0 SETGUIDEDISTSPRITE"});
    EXPECT_EQ(pView->pGuideDistSprite, nullptr);
}

TEST_F(ROUTEMENUCOMMANDS, ATrafficMessageIsShownOnTheMapWhenItHasALocation)
{
    for (const char* szName : {"cb_browse_mapfollow", "cb_navigate_mapfollow",
                               "cb_browse_mapgrabbed", "cb_navigate_mapgrabbed"})
        BuildScript(pView, szName, {"0 ASK_AUTOREPLAN_TO"});
    pView->AddLayer(pView->CreateLayer("MAP"));
    ZQMAPLAYER* pMap = pView->pMapLayer;
    ASSERT_NE(pMap, nullptr);
    pMap->SetCenter(SCHAAN.gpHorizontal, SCHAAN.gpVertical, 0);
    // The program's traffic list: no messages yet.
    Run({"0 TMCLISTMODEL_INIT lt"});
    ASSERT_NE(dynamic_cast<TMCLISTMODEL*>(pList->GetModel()), nullptr);
    EXPECT_EQ(pList->GetModel()->GetCount(), 0);
    Run({"0 TMCLISTMODEL_SHOW lt"});
    EXPECT_EQ(pMap->gcCenter.x, SCHAAN.gpHorizontal) << "no row: the map stays";
    // A message at Vaduz and one without a location, nearest first.
    TMCMANAGER manager;
    for (const GEOCOORD& gc : {GEOCOORD(0, 0), VADUZ}) {
        auto* pRecord = new TMCRECORD;
        pRecord->nLongitude = gc.gpHorizontal;
        pRecord->nLatitude = gc.gpVertical;
        manager.lActiveTMCRecords.Add(pRecord);
    }
    pList->SetModel(new TMCLISTMODEL(&manager, SCHAAN));
    ASSERT_EQ(pList->GetModel()->GetCount(), 2);
    pList->SetSelection(1);
    Run({"0 TMCLISTMODEL_SHOW lt"});
    EXPECT_EQ(pMap->gcCenter.x, SCHAAN.gpHorizontal) << "no location: the map stays";
    pList->SetSelection(0);
    Run({"0 TMCLISTMODEL_SHOW lt"});
    EXPECT_EQ(pMap->gcCenter.x, VADUZ.gpHorizontal);
    EXPECT_EQ(pMap->gcCenter.y, VADUZ.gpVertical);
    Run({"0 TMCLISTMODEL_DONE lt"});
    EXPECT_EQ(pList->GetModel(), nullptr);
}

// Choosing a row of the itinerary shows it on the map: GOTOITINERPOS centres the map on the
// entry, zooms to the itinerary's scale for it, turns the map so that the road into the entry
// points up the screen (unless the map keeps north up) and gives the entry's turn the
// next-turn arrow; an id the itinerary no longer has, or no itinerary, leaves the map alone.
TEST_F(ROUTEMENUCOMMANDS, AnItineraryEntryIsShownCentredZoomedAndTurnedOnTheMap)
{
    for (const char* szName : {"cb_browse_mapfollow", "cb_navigate_mapfollow",
                               "cb_browse_mapgrabbed", "cb_navigate_mapgrabbed"})
        BuildScript(pView, szName, {"0 ASK_AUTOREPLAN_TO"});
    ZQUILAYER* pMapUi = pView->CreateLayer("MAP");
    pMapUi->SetName("map");
    pView->AddLayer(pMapUi);
    ZQMAPLAYER* pMap = pView->pMapLayer;
    ASSERT_NE(pMap, nullptr);
    pMap->SetSize(240, 320);
    pMap->SetCenter(TRIESEN.gpHorizontal, TRIESEN.gpVertical, 0);
    pMap->SetZoom(5000, 0, 0);
    MAPVIEWSTATE& state = GetMapViewState();
    state.bNorthUp = 0;
    // No itinerary yet: nothing to show.
    Run({"0 map.GOTOITINERPOS 65536"});
    EXPECT_EQ(pMap->gcCenter.x, TRIESEN.gpHorizontal);
    PlanVaduzSchaan();
    ITINER* it = pPlanner->itiner;
    // The instructions' first turn between two roads.
    int nEntry = -1;
    ITINERVIEW view;
    for (int i = 0; nEntry < 0 && i < it->lManeuvers.GetCount(); i++) {
        it->GetEntryView(&view, ITINERLIST_MANEUVERS << 16 | i, 0);
        if (view.nKind == 1)
            nEntry = ITINERLIST_MANEUVERS << 16 | i;
    }
    ASSERT_GE(nEntry, 0) << "a turn among the instructions";
    GEOCOORD at;
    int nZoom = 0;
    it->GetEntryPosition(&at, nEntry, &nZoom);
    const double dAngle = it->GetEntryHeading(nEntry);
    Run({("0 map.GOTOITINERPOS " + std::to_string(nEntry)).c_str()});
    EXPECT_EQ(pMap->gcCenter.x, at.gpHorizontal);
    EXPECT_EQ(pMap->gcCenter.y, at.gpVertical);
    EXPECT_EQ(pMap->nScale, IsDoubleResolution() ? nZoom / 2 : nZoom);
    EXPECT_EQ(state.bFollowGps, 0) << "the user's choice ends following";
    // The road into the entry comes from below: a point back along it lies under the centre
    // (the camera as the next frame computes it).
    pMap->ComputeCameraFactors();
    pMap->UpdateView();
    const double dCos = std::cos(at.gpVertical / 8388608.0 * M_PI / 180);
    int x0, y0, x1, y1;
    ASSERT_TRUE(pMap->GeoToScreen(&x0, &y0, at.gpHorizontal, at.gpVertical));
    ASSERT_TRUE(pMap->GeoToScreen(&x1, &y1,
                                  at.gpHorizontal + int32_t(std::cos(dAngle) * 2000 / dCos),
                                  at.gpVertical + int32_t(std::sin(dAngle) * 2000)));
    EXPECT_GT(y1 - y0, 10);
    EXPECT_LE(std::abs(x1 - x0), (y1 - y0) / 10 + 1);
    // The entry's turn has the next-turn arrow.
    EXPECT_EQ(state.Turn.nState, 1);
    EXPECT_EQ(state.Turn.nJunction, uint32_t(view.nJunctionId));
    EXPECT_EQ(state.Turn.nSegment, uint32_t(view.nSegmentId));
    EXPECT_EQ(state.Turn.gcPosition.x, view.gcPos.gpHorizontal);
    // North up: the map is centred but not turned.
    state.bNorthUp = 1;
    pMap->SetRotation(0, 0);
    pMap->SetCenter(TRIESEN.gpHorizontal, TRIESEN.gpVertical, 0);
    Run({("0 map.GOTOITINERPOS " + std::to_string(nEntry)).c_str()});
    EXPECT_EQ(pMap->gcCenter.x, at.gpHorizontal);
    EXPECT_EQ(pMap->nRotation & 4095, 0u);
    // Ids beyond the lists: the map stays.
    pMap->SetCenter(TRIESEN.gpHorizontal, TRIESEN.gpVertical, 0);
    const int nCount = it->lManeuvers.GetCount();
    for (int nId : {ITINERLIST_MANEUVERS << 16 | nCount, 3 << 16, -1})
        Run({("0 map.GOTOITINERPOS " + std::to_string(nId)).c_str()});
    EXPECT_EQ(pMap->gcCenter.x, TRIESEN.gpHorizontal);
}

// The route menu's overview fits the whole route into the part of the map that nothing covers:
// the compass and the scale bar lie over its top left (the flags stand above their points), a
// column of buttons down its right side (48 of 240 pixels) and a row along its bottom (28 of
// 320). The route fills that part in one direction, centred; the cursor's popup closes.
TEST_F(ROUTEMENUCOMMANDS, TheOverviewKeepsTheRouteClearOfTheMapsButtonsAndScaleBar)
{
    for (const char* szName : {"cb_browse_mapfollow", "cb_navigate_mapfollow",
                               "cb_browse_mapgrabbed", "cb_navigate_mapgrabbed"})
        BuildScript(pView, szName, {"0 ASK_AUTOREPLAN_TO"});
    ZQUILAYER* pMapUi = pView->CreateLayer("MAP");
    pMapUi->SetName("map");
    pView->AddLayer(pMapUi);
    ZQMAPLAYER* pMap = pView->pMapLayer;
    ASSERT_NE(pMap, nullptr);
    pMap->SetSize(240, 320);
    pMap->nZoomControlY = 46; // the map to browse's scale bar
    PlanVaduzSchaan();
    Run({"0 FITROUTETOSCREEN"});
    pMap->ComputeCameraFactors();
    int x[2] = {}, y[2] = {};
    for (int i = 0; i < 2; i++) {
        const GEOCOORD& g = i ? SCHAAN : VADUZ;
        ASSERT_TRUE(pMap->GeoToScreen(&x[i], &y[i], g.gpHorizontal, g.gpVertical));
        EXPECT_GE(x[i], 6);
        EXPECT_LE(x[i], 192 - 6) << "left of the buttons";
        EXPECT_GE(y[i], 46 + 16 + 20) << "the flag above the point stays below the scale bar";
        EXPECT_LE(y[i], 292 - 6) << "above the bottom row";
    }
    // The route's bounds fill the free part in one direction, centred there.
    GEOCOORD gcMin, gcMax;
    ASSERT_TRUE(pView->GetRoutePlanner()->GetRouteBounds(&gcMin, &gcMax));
    int bx[2] = {}, by[2] = {};
    ASSERT_TRUE(pMap->GeoToScreen(&bx[0], &by[0], gcMin.gpHorizontal, gcMax.gpVertical));
    ASSERT_TRUE(pMap->GeoToScreen(&bx[1], &by[1], gcMax.gpHorizontal, gcMin.gpVertical));
    const int left = 6, right = 192 - 6, top = 46 + 16 + 24, bottom = 292 - 6;
    EXPECT_GT(
        std::max(double(bx[1] - bx[0]) / (right - left), double(by[1] - by[0]) / (bottom - top)),
        0.8);
    EXPECT_NEAR((bx[0] + bx[1]) / 2.0, (left + right) / 2.0, 2);
    EXPECT_NEAR((by[0] + by[1]) / 2.0, (top + bottom) / 2.0, 2);
    EXPECT_EQ(pMap->bSuppressCursorInfo, 1) << "the cursor's popup is closed";
}

} // namespace routemenutest
