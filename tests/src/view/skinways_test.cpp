// The shipped skin's ways to the route's trip, the tracks, the user's POI groups and the two
// favourite places, over the demo map, pressed as a driver presses them: the buttons' own
// scripts run, the screen changes state, and what the user sees or keeps is read back (the
// route's waypoints, the stored track, the stored POI groups, the map cursor).
#include "tests/src/view/routeviewtesting.h"

#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/poivisdata.h"
#include "gpslib/globals/systemconfig.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "gpslib/visuals/model/findpoistrmodel.h"
#include "gpslib/visuals/model/poilistmodels.h"
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "gpslib/visuals/uilogic.h"
#include "src/view/directionslayer.h"
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/tools/zqunireader.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/vector_objects/zquivectorbutton.h"
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/vector_objects/zquivectorscrollbar.h"
#include "lumora/modules/zqui/vector_objects/zquivectorslider.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquilayer_xhtml.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "tests/tools/narrowtext.h"
#include "tests/tools/trackwriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace skinwaystest
{

const GEOCOORD VADUZ = RouteDemoAt(9.5227962, 47.1392862);
const GEOCOORD SCHAAN = RouteDemoAt(9.510312, 47.1663397);
const GEOCOORD TRIESEN = RouteDemoAt(9.5280, 47.1080);
// On the road between Vaduz and Schaan, near Schaan.
const GEOCOORD NORTH = RouteDemoAt(9.5140, 47.1580);
// On the same road, half way between Vaduz and Schaan.
const GEOCOORD MIDWAY = RouteDemoAt(9.5180, 47.1500);
const GEOCOORD NEAR_SCHAAN = RouteDemoAt(9.5120, 47.1620);

class SKINWAYS : public ROUTEVIEWTEST
{
protected:
    SKINWAYS() { szSkin = "ui/main_240_320.ui"; }
    void SetUp() override
    {
        // The daylight colours, as the program starts by day: their pictures are the theme's.
        SetUiTheme("daylight");
        ROUTEVIEWTEST::SetUp();
        if (HasFatalFailure())
            return;
        RegisterTrackingListModel();
        // The POI types and their visibility, and the user's POI groups stored with it, as the
        // start arranges.
        pDB->InitAddons();
        RegisterUserPoiHooks();
        // The terms are accepted: the screen opens on the map, and its frames are drawn.
        APPSTATE::FindVariable("vEULAAccepted")->SetInteger(1);
        pView->Activate(nullptr);
    }
    void TearDown() override
    {
        // The screen's facade lets go of the track list first.
        ROUTEVIEWTEST::TearDown();
        POIVISDATASetUserPoiHooks(nullptr);
        DestroyTrackingListModel();
        GpsSetTrackingHooks(nullptr);
        SetUiTheme("");
    }
    // Runs a script to its end, as the screen's ticks would.
    static void RunToEnd(ZQUISCRIPT* pScript)
    {
        ASSERT_NE(pScript, nullptr);
        pScript->Run(nullptr, 0);
        for (int i = 0; i < 300 && pScript->bRunning; i++)
            pScript->Tick();
    }
    // A press on a button of the shipped skin: it must be shown and take the press.
    void Press(const char* szButton)
    {
        auto* pButton = dynamic_cast<ZQUI_VECTOR_BUTTON*>(pView->FindWidget(szButton));
        ASSERT_NE(pButton, nullptr) << szButton;
        EXPECT_TRUE(pButton->IsVisible()) << szButton;
        EXPECT_TRUE(pButton->IsEnabled()) << szButton;
        RunToEnd(pButton->pOnClick);
        Frame();
    }
    bool Shown(const char* szWidget)
    {
        auto* pWidget = dynamic_cast<ZQUI_VECTOR_COMMON*>(pView->FindWidget(szWidget));
        EXPECT_NE(pWidget, nullptr) << szWidget;
        return pWidget && pWidget->IsVisible();
    }
    void Go(const char* szState)
    {
        ZQUISTATE* pState = pView->FindState(szState);
        ASSERT_NE(pState, nullptr) << szState;
        pView->SetState(pState);
        Frame();
    }
    std::string State()
    {
        ZQUISTATE* pState = pView->CurrentState();
        return pState ? pState->UIObjectName : "";
    }
    ZQUI_MODELBASED_COMMON* List(const char* szName)
    {
        auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(pView->FindWidget(szName));
        EXPECT_NE(pList, nullptr) << szName;
        return pList;
    }
    ZQUI_VECTOR_TEXT* TextWidget(const char* szName)
    {
        auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(pView->FindWidget(szName));
        EXPECT_NE(pText, nullptr) << szName;
        return pText;
    }
    std::string Text(const char* szName)
    {
        ZQUI_VECTOR_TEXT* pText = TextWidget(szName);
        return pText ? AsciiNarrow(pText->GetText()) : "";
    }
    // What the user types into a field of a page.
    void Type(const char* szField, const char16_t* pText)
    {
        auto* pField = dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(pView->FindWidget(szField));
        ASSERT_NE(pField, nullptr) << szField;
        pField->sText = pText;
        if (pField->pOnChange)
            RunToEnd(pField->pOnChange);
    }
    // A frame of the screen: the lists take their new rows (a row is chosen among those shown).
    void Frame()
    {
        theScreen = pView;
        ZQUpdateScreen();
        theScreen = nullptr;
    }
    std::string Field(const char* szField)
    {
        auto* pField = dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(pView->FindWidget(szField));
        EXPECT_NE(pField, nullptr) << szField;
        return pField ? AsciiNarrow(pField->GetInputText().c_str()) : "";
    }
    static std::string Words(const char* szKey)
    {
        return AsciiNarrow(theDictionary.Translate(szKey));
    }
    std::vector<int32_t> WaypointXs()
    {
        std::vector<int32_t> a;
        for (int i = 0; i < pPlanner->result.lWaypoints.GetCount(); i++)
            a.push_back(pPlanner->result.lWaypoints[i]->gc_Pos.gpHorizontal);
        return a;
    }
    // Which of the places each waypoint was put nearest to, in the route's order.
    std::vector<std::string> Order(const std::vector<std::pair<std::string, GEOCOORD>>& aPlaces)
    {
        std::vector<std::string> a;
        for (int i = 0; i < pPlanner->result.lWaypoints.GetCount(); i++) {
            const GEOCOORD& p = pPlanner->result.lWaypoints[i]->gc_Pos;
            std::string sBest;
            int64_t nBest = INT64_MAX;
            for (const auto& place : aPlaces) {
                int64_t dx = int64_t(p.gpHorizontal) - place.second.gpHorizontal;
                int64_t dy = int64_t(p.gpVertical) - place.second.gpVertical;
                if (dx * dx + dy * dy < nBest) {
                    nBest = dx * dx + dy * dy;
                    sBest = place.first;
                }
            }
            a.push_back(sBest);
        }
        return a;
    }
    // The route from one place to another through the route menu's "Start here" and "Route
    // here", planned.
    void PlanFromTo(const GEOCOORD& from, const GEOCOORD& to)
    {
        Go("st_route_menu");
        Choose(from);
        Press("btn_route_start");
        ASSERT_TRUE(Finish());
        Go("st_route_menu");
        Choose(to);
        Press("btn_route_here");
        ASSERT_TRUE(Finish());
        ASSERT_TRUE(pPlanner->HasRoute());
    }
    // The trip's "Add here" after row n, with the map's place at p.
    void AddAfter(int n, const GEOCOORD& p)
    {
        List("lb_advnav")->SetSelection(n);
        Choose(p);
        Press("btn_trip_add");
    }
};

TEST_F(SKINWAYS, TheTripReordersTwoViaPointsAndTheRouteFollowsTheNewOrder)
{
    PlanFromTo(VADUZ, SCHAAN);
    Go("st_route_menu");
    EXPECT_TRUE(Shown("btn_route_via")) << "a route to pass on the way";
    Press("btn_route_trip");
    ASSERT_EQ(State(), "st_trip");
    ZQUI_MODELBASED_COMMON* pTrip = List("lb_advnav");
    ASSERT_NE(pTrip->GetModel(), nullptr);
    EXPECT_EQ(pTrip->ItemCount(), 2);
    // Without a via point there is nothing to drop, and the place says so.
    EXPECT_FALSE(Shown("btn_trip_drop"));
    EXPECT_TRUE(Shown("txt_trip_novia"));
    AddAfter(0, TRIESEN);
    AddAfter(1, NORTH);
    const std::vector<std::pair<std::string, GEOCOORD>> aPlaces = {
        {"Vaduz", VADUZ}, {"Schaan", SCHAAN}, {"Triesen", TRIESEN}, {"North", NORTH}};
    ASSERT_EQ(Order(aPlaces), (std::vector<std::string>{"Vaduz", "Triesen", "North", "Schaan"}));
    EXPECT_EQ(pTrip->ItemCount(), 4);
    EXPECT_TRUE(Shown("btn_trip_drop"));
    EXPECT_FALSE(Shown("txt_trip_novia"));

    // The first via point one row down, then the route planned along the list.
    pTrip->SetSelection(1);
    Press("btn_trip_down");
    EXPECT_EQ(pTrip->GetSelection(), 2) << "the row moves with the waypoint";
    EXPECT_EQ(Order(aPlaces), (std::vector<std::string>{"Vaduz", "North", "Triesen", "Schaan"}));
    EXPECT_FALSE(pPlanner->HasRoute()) << "the old route goes with the old order";
    Press("btn_trip_recalc");
    EXPECT_EQ(State(), "st_browsemap");
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(pPlanner->HasRoute());
    EXPECT_EQ(Order(aPlaces), (std::vector<std::string>{"Vaduz", "North", "Triesen", "Schaan"}));

    // And back up; the start cannot go up.
    Go("st_trip");
    pTrip->SetSelection(2);
    Press("btn_trip_up");
    EXPECT_EQ(Order(aPlaces), (std::vector<std::string>{"Vaduz", "Triesen", "North", "Schaan"}));
    const std::vector<int32_t> aBefore = WaypointXs();
    pTrip->SetSelection(0);
    Press("btn_trip_up");
    EXPECT_EQ(WaypointXs(), aBefore);

    // A via point dropped: three waypoints are left.
    pTrip->SetSelection(1);
    Press("btn_trip_drop");
    EXPECT_EQ(Order(aPlaces), (std::vector<std::string>{"Vaduz", "North", "Schaan"}));
}

// A distance as the page shows it ("850 m", "3.2 km"), in metres.
static double Metres(const std::string& s)
{
    double d = std::atof(s.c_str());
    return s.find("km") != std::string::npos ? d * 1000 : d;
}

static bool IsClock(const std::string& s)
{
    int h = -1, m = -1;
    char c = 0;
    return std::sscanf(s.c_str(), "%d:%d%c", &h, &m, &c) >= 2 && h >= 0 && h < 24 && m >= 0 &&
           m < 60;
}

// The route information from the route menu: it opens on the destination, "Next" steps through
// the three via points, farther each time, and on to the destination, each with its distance,
// time and arrival; "First" goes back to the first via point.
TEST_F(SKINWAYS, TheRouteInformationStepsThroughTheViaPointsWithDistanceAndArrival)
{
    Go("st_route_menu");
    Press("btn_route_info");
    ASSERT_EQ(State(), "st_route_info");
    EXPECT_EQ(Text("txt_ri_dist"), "n/a") << "no route yet";
    EXPECT_EQ(Text("txt_ri_arrival"), "n/a");
    Press("btn_ri_back");

    PlanFromTo(VADUZ, SCHAAN);
    Go("st_trip");
    AddAfter(0, TRIESEN);
    AddAfter(1, MIDWAY);
    AddAfter(2, NEAR_SCHAAN);
    Press("btn_trip_recalc");
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(pPlanner->HasRoute());
    ASSERT_EQ(pPlanner->result.lWaypoints.GetCount(), 5);

    Go("st_route_menu");
    Press("btn_route_info");
    ASSERT_EQ(State(), "st_route_info");
    struct SHOWN {
        std::string sKind, sNum, sDist, sTime, sArrival;
    };
    auto Now = [this] {
        return SHOWN{Text("txt_ri_kind"), Text("txt_ri_num"), Text("txt_ri_dist"),
                     Text("txt_ri_time"), Text("txt_ri_arrival")};
    };
    const SHOWN dest = Now();
    EXPECT_EQ(dest.sKind, Words("ri_destination"));
    EXPECT_EQ(dest.sNum, "") << "the destination has no via point number";
    EXPECT_TRUE(Shown("btn_ri_first"));
    double dLast = 0;
    for (int i = 1; i <= 3; i++) {
        Press("btn_ri_next");
        const SHOWN via = Now();
        SCOPED_TRACE(i);
        EXPECT_EQ(via.sKind, Words("ri_via"));
        EXPECT_EQ(via.sNum, std::to_string(i) + " / 4");
        EXPECT_GT(Metres(via.sDist), dLast) << via.sDist << ": each one farther on";
        dLast = Metres(via.sDist);
        EXPECT_FALSE(via.sTime.empty());
        EXPECT_TRUE(IsClock(via.sArrival)) << via.sArrival;
        EXPECT_EQ(Shown("btn_ri_first"), i != 1) << "no way back from the first";
    }
    Press("btn_ri_next");
    EXPECT_EQ(Now().sKind, Words("ri_destination"));
    EXPECT_GT(Metres(Now().sDist), dLast);
    EXPECT_EQ(Now().sDist, dest.sDist);
    EXPECT_TRUE(IsClock(Now().sArrival)) << Now().sArrival;
    // The route's notices: a picture for each, none where there is no notice.
    const int nNotices = pPlanner->itiner->lNotices.GetCount();
    for (int i = 0; i < 4 && nNotices <= 4; i++) {
        EXPECT_EQ(Shown(("spr_ri_icon" + std::to_string(i)).c_str()), i < nNotices) << i;
    }
    Press("btn_ri_first");
    EXPECT_EQ(Now().sNum, "1 / 4");
    Press("btn_ri_next");
    EXPECT_EQ(Now().sNum, "2 / 4");
}

TEST_F(SKINWAYS, TheTripPutsFourWaypointsInTheirShortOrder)
{
    PlanFromTo(TRIESEN, SCHAAN);
    Go("st_route_menu");
    Press("btn_route_trip");
    // Triesen, past Schaan's edge first and Vaduz after: a detour.
    AddAfter(0, NORTH);
    AddAfter(1, VADUZ);
    const std::vector<std::pair<std::string, GEOCOORD>> aPlaces = {
        {"Vaduz", VADUZ}, {"Schaan", SCHAAN}, {"Triesen", TRIESEN}, {"North", NORTH}};
    ASSERT_EQ(Order(aPlaces), (std::vector<std::string>{"Triesen", "North", "Vaduz", "Schaan"}));
    Press("btn_trip_optimize");
    EXPECT_EQ(Order(aPlaces), (std::vector<std::string>{"Triesen", "Vaduz", "North", "Schaan"}));
    Press("btn_trip_recalc");
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(pPlanner->HasRoute());
}

TEST_F(SKINWAYS, TheRouteMenuOffersAViaPointOnlyWithARoute)
{
    Go("st_route_menu");
    EXPECT_FALSE(Shown("btn_route_via"));
    EXPECT_TRUE(Shown("btn_route_after"));
    // The trip starts at the last known position and shows the start on the map.
    theState->ptStartPosition = {VADUZ.gpHorizontal, VADUZ.gpVertical};
    Press("btn_route_trip");
    Press("btn_trip_fromlast");
    EXPECT_EQ(pPlanner->GetWaypointCount(), 1);
    Finish();
    Choose(SCHAAN);
    Press("btn_trip_showstart");
    EXPECT_EQ(State(), "st_browsemap");
    const GEOCOORD& start = pPlanner->result.lWaypoints[0]->gc_Pos;
    EXPECT_LT(std::abs(pMap->gcCenter.x - start.gpHorizontal), 2);
    EXPECT_LT(std::abs(pMap->gcCenter.y - start.gpVertical), 2);
}

TEST_F(SKINWAYS, ARenamedTrackKeepsItsNameAfterARestart)
{
    TRACKWRITERHEADER h;
    h.sName = u"Track saved at 12:00";
    h.nSpareFlag = 1;
    h.nPointsSize = 36;
    h.nShown = 1;
    std::vector<uint8_t> aPoints = TrackPointBytes(
        TrackRun(VADUZ.gpHorizontal, VADUZ.gpVertical, 1000, 1000, 1150000000, 1, 3));
    ASSERT_GT(WriteTrackRow(theUserDB.GetConnection(), 1150000000, 1150000000, TrackHeaderBytes(h),
                            &aPoints),
              0);
    // The program's start reads the stored tracks.
    pView->uiLogic.GetTrackingListModel(1);
    Go("st_tracks");
    ZQUI_MODELBASED_COMMON* pTracks = List("lt_tracks");
    ASSERT_EQ(pTracks->ItemCount(), 1);
    pTracks->SetSelection(0);
    Press("btn_track_info");
    ASSERT_EQ(State(), "st_track_info");
    EXPECT_EQ(Text("txt_trackinfo_name").rfind("Track saved at ", 0), 0u);
    EXPECT_FALSE(Text("txt_trackinfo_length").empty());
    // The name the program gave is not offered: the field starts empty.
    Press("btn_trackinfo_rename");
    ASSERT_EQ(State(), "st_track_rename");
    EXPECT_EQ(Field("in_trackren_name"), "");
    Type("in_trackren_name", u"Alps");
    Press("btn_trackren_ok");
    EXPECT_EQ(State(), "st_track_info");
    EXPECT_EQ(AsciiNarrow(pTracks->GetModel()->GetItemText(0)), "Alps");

    // The colour steps and the map fits the track.
    Press("btn_trackinfo_colour");
    EXPECT_TRUE(Shown("spr_trackinfo_colour"));
    Press("btn_trackinfo_fit");
    EXPECT_EQ(State(), "st_browsemap");

    // A restart: a new track list read from the user database.
    pTracks->SetModel(nullptr);
    pView->uiLogic.GetTrackingListModel(1);
    Go("st_tracks");
    ASSERT_EQ(pTracks->ItemCount(), 1);
    EXPECT_EQ(AsciiNarrow(pTracks->GetModel()->GetItemText(0)), "Alps");
    EXPECT_FALSE(Text("txt_tracks_size").empty()) << "the store's size";
}

TEST_F(SKINWAYS, AUserGroupIsMadeWithAnIconAndTakesAPoi)
{
    IntVar("nCurPoiCat", 100);
    Go("st_findpoi_groups");
    EXPECT_TRUE(Shown("btn_poigrp_edit"));
    // No group of the user's yet: the page makes one.
    Press("btn_poigrp_edit");
    ASSERT_EQ(State(), "st_poi_group");
    EXPECT_FALSE(Shown("btn_poigroup_save"));
    Type("in_poigroup_name", u"Friends");
    for (int i = 0; i < 3; i++)
        Press("btn_poigroup_icon");
    Press("btn_poigroup_new");
    EXPECT_EQ(State(), "st_findpoi_groups");

    // A POI at the cursor goes into the first of the user's groups, the new one.
    Go("st_browsemap");
    Choose(VADUZ);
    Go("st_addptaspoi");
    Type("in_addpoi_name", u"Anna");
    Press("btn_addpoi_ok");
    EXPECT_EQ(State(), "st_viewpoi");

    // Its zoom changed later, on the group's own page.
    IntVar("nCurPoiCat", 100);
    Go("st_findpoi_groups");
    ZQUI_MODELBASED_COMMON* pGroups = List("lb_poigrp");
    ASSERT_GE(pGroups->ItemCount(), 1);
    int nRow = -1;
    for (int i = 0; i < pGroups->ItemCount(); i++)
        if (AsciiNarrow(pGroups->GetModel()->GetItemText(i)) == "Friends")
            nRow = i;
    ASSERT_GE(nRow, 0);
    pGroups->SetSelection(nRow);
    Press("btn_poigrp_edit");
    ASSERT_EQ(State(), "st_poi_group");
    EXPECT_EQ(Field("in_poigroup_name"), "Friends");
    EXPECT_EQ(Text("txt_poigroup_zoom"), "1000");
    Press("btn_poigroup_zoom");
    EXPECT_EQ(Text("txt_poigroup_zoom"), "10000");
    Press("btn_poigroup_save");

    // What the user database keeps, read again as at the next start.
    delete thePOIContainer;
    thePOIContainer = nullptr;
    auto* pStored = new POICONTAINER; // the program's container again
    pStored->Load();
    int nGroup = pStored->FindGroupIndex(u"Friends");
    ASSERT_GE(nGroup, 0);
    listof<WPOIGROUP>* pAll = pStored->GetGroups(0);
    WPOIGROUP* pGroup = nullptr;
    for (int i = 0; i < pAll->GetCount(); i++)
        if (AsciiNarrow((*pAll)[i]->szName) == "Friends")
            pGroup = (*pAll)[i];
    delete pAll;
    ASSERT_NE(pGroup, nullptr);
    EXPECT_EQ(pGroup->nIcon, 3);
    EXPECT_EQ(pGroup->nZoom, 10000);
    EXPECT_EQ(pStored->CountGroupLabels(nGroup), 1);
}

TEST_F(SKINWAYS, AFavouritePlaceIsSetAndLeadsBackToItAndTheCurrentCityToItsStreets)
{
    Go("st_hotspots");
    // An empty one says how to set it.
    Press("btn_hotspot1_go");
    EXPECT_EQ(State(), "st_hotspots");
    EXPECT_EQ(Text("txt_hotspots_note"), Words("hotspot_empty"));

    // The place chosen last becomes home.
    Choose(VADUZ);
    Press("btn_hotspot0_set");
    EXPECT_FALSE(Text("txt_hotspot0_desc").empty());
    EXPECT_EQ(Text("txt_hotspot1_desc"), "");

    // Elsewhere on the map, home leads back: the map's cursor is there again.
    Go("st_browsemap");
    Choose(SCHAAN);
    Go("st_hotspots");
    Press("btn_hotspot0_go");
    EXPECT_EQ(State(), "st_find_done");
    EXPECT_LT(std::abs(pMap->gcCursor.x - VADUZ.gpHorizontal), 2);
    EXPECT_LT(std::abs(pMap->gcCursor.y - VADUZ.gpVertical), 2);

    // The city the map's cursor is in leads to its streets.
    Go("st_browsemap");
    Choose(SCHAAN);
    Go("st_hotspots");
    Press("btn_hotspots_city");
    EXPECT_EQ(State(), "st_find_street");
    EXPECT_EQ(AsciiNarrow(pView->FindVar("vSelectedCityName")->wValue), "Schaan");
}

// A row of a result list tapped: it becomes the list's choice and the list's own script runs.
static void Tap(ZQUI_MODELBASED_COMMON* pList, int nRow)
{
    ASSERT_NE(pList, nullptr);
    pList->SetSelection(nRow);
    auto* pBox = dynamic_cast<ZQUI_VECTOR_LISTBOX*>(pList);
    ASSERT_NE(pBox, nullptr);
    if (pBox->pOnClick) {
        pBox->pOnClick->Run(nullptr, 0);
        for (int i = 0; i < 300 && pBox->pOnClick->bRunning; i++)
            pBox->pOnClick->Tick();
    }
}

// The program's list models of the map's scripts for one test; the least forms again after it.
struct LISTMAKERS {
    explicit LISTMAKERS(const MAPLISTMODELMAKERS* pMakers = nullptr)
    {
        if (pMakers) {
            MapViewAddListModelMakers(pMakers);
            return;
        }
        RegisterPoiSearchModel();
        RegisterPoiListModels();
    }
    ~LISTMAKERS() { MapViewSetListModelMakers(nullptr); }
};

// A place list whose query "Vaduz" folds two parts of Vaduz into it, as a map with parts of
// places gives (the folding itself is the search's, tested with its own maps).
class PARTSLIST : public MAPLISTMODEL
{
public:
    const char16_t* GetItemText(int n) override
    {
        // Vaduz and its parts; without a name, the country's five places.
        static const char16_t* const apVaduz[] = {u"Vaduz", u"Vaduz, Ebenholz",
                                                  u"Vaduz, Muehleholz"};
        static const char16_t* const apAll[] = {u"Balzers", u"Eschen", u"Schaan", u"Triesen",
                                                u"Vaduz"};
        if (n < 0 || n >= GetCount())
            return nullptr;
        return sTyped == u"Vaduz" ? apVaduz[n] : apAll[n];
    }
    int GetCount() override { return sTyped == u"Vaduz" ? (bParts ? 3 : 1) : 5; }
    void SetSearchText(const char16_t* p) override
    {
        sTyped = p ? p : u"";
        bParts = 0;
    }
    int HasMunicipalList() override { return sTyped == u"Vaduz"; }
    void ShowMunicipalList(int bOn) override { bParts = bOn && HasMunicipalList(); }

private:
    std::u16string sTyped;
    int bParts = 0;
};

// The map's POI search, which the main screen's idle frames step, run to its end.
static void SearchToEnd()
{
    for (int i = 0; i < 100000 && FINDPOISTRMODEL::StepCurrentSearch(); i++) {
    }
}

static std::vector<std::string> Rows(ZQUI_MODELBASED_COMMON* pList)
{
    std::vector<std::string> a;
    for (int i = 0; pList && pList->GetModel() && i < pList->ItemCount(); i++)
        a.push_back(AsciiNarrow(pList->GetModel()->GetItemText(i)));
    return a;
}

TEST_F(SKINWAYS, ThePlacesNearestFirstFollowTheTypedNameAndOneIsShownOnTheMap)
{
    // The program's own search of the map's POIs, run in steps.
    LISTMAKERS makers;
    // Searched around the cursor: at Schaan, Schaan comes first.
    Choose(SCHAAN);
    Go("st_find_city");
    Press("btn_city_near");
    ASSERT_EQ(State(), "st_find_near");
    SearchToEnd();
    ZQUI_MODELBASED_COMMON* pNear = List("lb_near");
    std::vector<std::string> aAll = Rows(pNear);
    ASSERT_GT(aAll.size(), 2u);
    EXPECT_EQ(aAll[0].substr(0, aAll[0].find('\n')), "Schaan");
    EXPECT_EQ(Text("txt_near_count"), std::to_string(aAll.size()));

    // Typing narrows the list to the places of that name, and the count follows.
    Type("in_near", u"Vaduz");
    SearchToEnd();
    std::vector<std::string> aVaduz = Rows(pNear);
    ASSERT_FALSE(aVaduz.empty());
    EXPECT_LT(aVaduz.size(), aAll.size());
    for (const std::string& sRow : aVaduz)
        EXPECT_NE(sRow.find("Vaduz"), std::string::npos) << sRow;
    EXPECT_EQ(Text("txt_near_count"), std::to_string(aVaduz.size()));

    // The place chosen stands under the map's cursor.
    Tap(pNear, 0);
    EXPECT_EQ(State(), "st_find_done");
    EXPECT_LT(std::abs(pMap->gcCursor.x - VADUZ.gpHorizontal), 2000);
    EXPECT_LT(std::abs(pMap->gcCursor.y - VADUZ.gpVertical), 2000);
}

TEST_F(SKINWAYS, ThePartsOfThePlacesAreOfferedOnlyWhenTheListFoldsThem)
{
    MAPLISTMODELMAKERS parts{};
    parts.pfnCityZip = [](const char*) -> MAPLISTMODEL* { return new PARTSLIST; };
    LISTMAKERS makers(&parts);
    Go("st_find_city");
    ZQUI_MODELBASED_COMMON* pCity = List("lb_city");
    // No name typed folds nothing here: nothing to unfold.
    EXPECT_FALSE(Shown("btn_city_parts"));
    const size_t nEvery = Rows(pCity).size();

    // Vaduz's parts are folded into it; the button unfolds them and folds them back.
    Type("in_city", u"Vaduz");
    ASSERT_TRUE(Shown("btn_city_parts"));
    const std::vector<std::string> aFolded = Rows(pCity);
    Press("btn_city_parts");
    const std::vector<std::string> aParts = Rows(pCity);
    EXPECT_GT(aParts.size(), aFolded.size());
    EXPECT_EQ(Text("txt_city_count"), std::to_string(aParts.size()));
    EXPECT_EQ(AsciiNarrow(TextWidget("btn_city_parts")->GetText()), Words("city_places"));
    Press("btn_city_parts");
    EXPECT_EQ(Rows(pCity), aFolded);
    EXPECT_EQ(Text("txt_city_count"), std::to_string(aFolded.size()));
    EXPECT_EQ(AsciiNarrow(TextWidget("btn_city_parts")->GetText()), Words("city_parts"));

    // A new name starts folded again.
    Press("btn_city_parts");
    Type("in_city", u"");
    EXPECT_EQ(Rows(pCity).size(), nEvery);
    EXPECT_FALSE(Shown("btn_city_parts"));
}

TEST_F(SKINWAYS, ANameTheSearchFoundNowhereBecomesAPoiOfTheUsersOwn)
{
    LISTMAKERS makers;
    Choose(TRIESEN);
    IntVar("nActPOILevel", 1);
    Go("st_findpoi_name");
    Type("in_poiname", u"Grandma");
    SearchToEnd();
    Frame();
    EXPECT_EQ(List("lb_poifound")->ItemCount(), 0);
    Press("btn_poiname_add");
    ASSERT_EQ(State(), "st_addptaspoi");
    EXPECT_EQ(Field("in_addpoi_name"), "Grandma");
    Press("btn_addpoi_ok");
    EXPECT_EQ(State(), "st_viewpoi");
    EXPECT_EQ(Text("l_viewpoi_name"), "Grandma");

    // The name is handed over once: the next new POI starts without one.
    Go("st_addptaspoi");
    EXPECT_EQ(Field("in_addpoi_name"), "");
}

TEST_F(SKINWAYS, ThePoisAtTheCursorShowTheChosenOneOnTheMapOrTheCursorsPlace)
{
    LISTMAKERS makers;
    theState->ptStartPosition = {SCHAAN.gpHorizontal, SCHAAN.gpVertical};
    Choose(VADUZ);
    Go("st_addptaspoi");
    Type("in_addpoi_name", u"Anna");
    Press("btn_addpoi_ok");

    // The cursor a little off the POI, close enough that the user's POIs show.
    const GEOCOORD nearby = RouteDemoAt(9.5232, 47.1394);
    Choose(nearby);
    pMap->SetZoom(200, 1, 0);
    Go("st_poi_cursor");
    ZQUI_MODELBASED_COMMON* pHere = List("lb_poicursor");
    const std::vector<std::string> aRows = Rows(pHere);
    ASSERT_EQ(aRows.size(), 2u) << "the POI, then the \"New\" row";
    EXPECT_NE(aRows[0].find("Anna"), std::string::npos);
    pHere->SetSelection(0);
    RunToEnd(pView->FindScript("poicursor_selected"));
    Press("btn_poicursor_map");
    ASSERT_EQ(State(), "st_find_done");
    EXPECT_LT(std::abs(pMap->gcCursor.x - VADUZ.gpHorizontal), 2);
    EXPECT_LT(std::abs(pMap->gcCursor.y - VADUZ.gpVertical), 2);
    EXPECT_EQ(AsciiNarrow(pMap->szSelectedName), "Anna");
    // The route leads there.
    Press("btn_done_route");
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(pPlanner->HasRoute());
    const GEOCOORD& to = pPlanner->result.lWaypoints[pPlanner->GetWaypointCount() - 1]->gc_Pos;
    EXPECT_LT(std::abs(to.gpHorizontal - VADUZ.gpHorizontal), 2);
    EXPECT_LT(std::abs(to.gpVertical - VADUZ.gpVertical), 2);

    // The closing "New" row is no POI (once it ended the program): the cursor's place is shown.
    Choose(nearby);
    Go("st_poi_cursor");
    pHere->SetSelection(pHere->ItemCount() - 1);
    RunToEnd(pView->FindScript("poicursor_selected"));
    Press("btn_poicursor_map");
    ASSERT_EQ(State(), "st_find_done");
    EXPECT_LT(std::abs(pMap->gcCursor.x - nearby.gpHorizontal), 2);
    EXPECT_LT(std::abs(pMap->gcCursor.y - nearby.gpVertical), 2);
}

// Umlauts typed as they are written without them: "Aeule" finds Vaduz's \u00C4ulestrasse; a
// name that is found as typed stays as it is. Back from the house number keeps the street typed.
TEST_F(SKINWAYS, AStreetTypedWithAeForTheUmlautIsFound)
{
    Go("st_find_city");
    Type("in_city", u"Vaduz");
    Tap(List("lb_city"), 0);
    ASSERT_EQ(State(), "st_find_street");
    for (const char16_t* pTyped : {u"Aeule", u"aeule", u"\u00C4ule"}) {
        Type("in_street", pTyped);
        ZQUI_MODELBASED_COMMON* pList = List("lb_street");
        ASSERT_NE(pList, nullptr);
        ASSERT_NE(pList->GetModel(), nullptr);
        ASSERT_GE(pList->GetModel()->GetCount(), 1) << AsciiNarrow(pTyped);
        const std::u16string sRow = pList->GetModel()->GetItemText(0);
        EXPECT_NE(sRow.find(u"\u00C4ulestrasse"), std::u16string::npos)
            << AsciiNarrow(sRow.c_str());
    }
    // The street chosen, Back from its house number: the street typed is still there; a new
    // city empties it.
    Tap(List("lb_street"), 0);
    ASSERT_EQ(State(), "st_find_house");
    Press("btn_house_back");
    ASSERT_EQ(State(), "st_find_street");
    EXPECT_EQ(Field("in_street"), "?ule");
    Press("btn_street_back");
    ASSERT_EQ(State(), "st_find_city");
    Tap(List("lb_city"), 0);
    ASSERT_EQ(State(), "st_find_street");
    EXPECT_EQ(Field("in_street"), "");
}

TEST_F(SKINWAYS, TheHouseNumberPageShowsAndStepsTheMapItIsLookedUpIn)
{
    // A second map open: the demo map once more, after the first.
    struct stat st;
    ASSERT_EQ(stat(ZQ_DEMO_MAP, &st), 0);
    const std::string sDemo = ZQ_DEMO_MAP;
    const std::u16string sPath(sDemo.begin(), sDemo.end());
    ASSERT_EQ(pDB->AddDBFile(sPath.c_str(), 0, DWORD(st.st_size), 0), 1);
    theState->nSelectedMapIndex = 1;

    // Vaduz's first street: its house numbers are looked up in the street's own map.
    Go("st_find_city");
    Type("in_city", u"Vaduz");
    Tap(List("lb_city"), 0);
    ASSERT_EQ(State(), "st_find_street");
    Tap(List("lb_street"), 0);
    ASSERT_EQ(State(), "st_find_house");
    auto* pMapNumber = dynamic_cast<ZQUI_VECTOR_COMMON*>(pView->FindWidget("s_house_map"));
    ASSERT_NE(pMapNumber, nullptr);
    EXPECT_TRUE(pMapNumber->IsVisible());
    EXPECT_EQ(theState->nSelectedMapIndex, 0);
    EXPECT_EQ(pMapNumber->nPhase, 0) << "the first map's number";

    // The next map in turn, and round to the first again.
    Press("btn_house_map");
    EXPECT_EQ(theState->nSelectedMapIndex, 1);
    EXPECT_EQ(pMapNumber->nPhase, 1);
    Press("btn_house_map");
    EXPECT_EQ(theState->nSelectedMapIndex, 0);
    EXPECT_EQ(pMapNumber->nPhase, 0);
}

// The settings pages' scroll bars: a tap on an end arrow steps the bar by one value, as the
// user's stylus does.
class SKINSETTINGS : public SKINWAYS
{
protected:
    // The running program's tuning values, which the pages bring up to date.
    void SetUp() override
    {
        SKINWAYS::SetUp();
        if (!theSystemConfig)
            CreateSystemConfig();
        // The start reads the stored settings (none yet: a first start) before anything is
        // stored.
        theState->LoadSettings();
    }
    void TearDown() override
    {
        SKINWAYS::TearDown();
        if (theSystemConfig)
            DestroySystemConfig();
        theDictionary.Clear();
    }
    ZQUI_VECTOR_SCROLLBAR* Bar(const char* szName)
    {
        auto* pBar = dynamic_cast<ZQUI_VECTOR_SCROLLBAR*>(pView->FindWidget(szName));
        EXPECT_NE(pBar, nullptr) << szName;
        return pBar;
    }
    void Tap(const char* szBar, bool bRight)
    {
        ZQUI_VECTOR_SCROLLBAR* pBar = Bar(szBar);
        ASSERT_NE(pBar, nullptr);
        ASSERT_TRUE(pBar->IsVisible()) << szBar;
        ASSERT_GT(pBar->nContentW, 40) << szBar << ": its track is drawn";
        const int x = bRight ? pBar->nScreenX + pBar->nContentW - 3 : pBar->nScreenX + 3;
        const int y = pBar->nScreenY + pBar->nContentH / 2;
        pBar->OnPenDown(x, y);
        pBar->OnPenUp(x, y);
        Frame();
    }
    int Setting(const char* szName)
    {
        ZQUIVAR* pVar = APPSTATE::FindVariable(szName);
        EXPECT_NE(pVar, nullptr) << szName;
        return pVar ? APPSTATE::IntegerOf(pVar) : -1;
    }
    // What the settings keep: the values changed in the running program, then the stored
    // ones read back.
    void Reload(std::initializer_list<const char*> aNames)
    {
        for (const char* sz : aNames)
            APPSTATE::FindVariable(sz)->SetInteger(-7);
        theState->LoadSettings();
    }
    // The shipped English words, as the start loads them.
    static void LoadShippedWords()
    {
        std::ifstream in(ZQ_SOURCE_DIR "/packs/lang/english_us/i18n/dictionary.lang",
                         std::ios::binary);
        std::string sRaw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(sRaw.size(), 1000u);
        auto* pReader = new ZQUNIREAD;
        pReader->bCaseSensitive = 1;
        pReader->Parse(sRaw.data(), sRaw.size());
        ASSERT_NE(theDictionary.LoadParsed("english", pReader), 0);
    }
    void ToAdvanced()
    {
        Go("st_device_settings");
        Press("btn_device_advanced");
        ASSERT_EQ(State(), "st_advanced_settings");
    }
};

TEST_F(SKINSETTINGS, TheRecordingPageSetsTheIntervalAndTheStoreSizeAndKeepsThem)
{
    ToAdvanced();
    Press("btn_advanced_recording");
    ASSERT_EQ(State(), "st_recording_settings");
    // The settings as they stand: a point every second, a store of 100 kB.
    EXPECT_EQ(Bar("sb_recording_interval")->GetValueOf(), 1);
    EXPECT_EQ(Text("txt_recording_interval"), "1sec");
    EXPECT_EQ(Text("txt_recording_size"), "100 kByte");
    EXPECT_FALSE(Text("txt_recording_used").empty());
    EXPECT_EQ(Setting("vTrackGpsSaveInterval"), 1) << "opening the page changes nothing";

    Tap("sb_recording_interval", true);
    Tap("sb_recording_interval", true);
    EXPECT_EQ(Setting("vTrackGpsSaveInterval"), 5);
    EXPECT_EQ(Text("txt_recording_interval"), "5sec");
    // 100, 250, 500, 1024, 2048 kB: above a megabyte in megabytes.
    for (int i = 0; i < 3; i++)
        Tap("sb_recording_size", true);
    EXPECT_EQ(Setting("vTrackLimitDBSizeValue"), 1024);
    EXPECT_EQ(Text("txt_recording_size"), "1024 kByte");
    Tap("sb_recording_size", true);
    EXPECT_EQ(Setting("vTrackLimitDBSizeValue"), 2048);
    EXPECT_EQ(Text("txt_recording_size"), "2 MByte");
    Tap("sb_recording_interval", false);
    EXPECT_EQ(Setting("vTrackGpsSaveInterval"), 2);

    // Back stores them.
    Press("btn_recording_back");
    EXPECT_EQ(State(), "st_advanced_settings");
    Reload({"vTrackGpsSaveInterval", "vTrackLimitDBSizeValue"});
    EXPECT_EQ(Setting("vTrackGpsSaveInterval"), 2);
    EXPECT_EQ(Setting("vTrackLimitDBSizeValue"), 2048);
}

TEST_F(SKINSETTINGS, TheDistancesPageStepsInTheUsersUnitsAndKeepsMetresAndKmh)
{
    // Miles and yards.
    APPSTATE::FindVariable("bUnitType")->SetInteger(0);
    ToAdvanced();
    Press("btn_advanced_values");
    ASSERT_EQ(State(), "st_value_settings");
    EXPECT_EQ(Text("txt_values_offroad_unit"), "yd");
    // 300 m are 328 yd, 10 km/h are 6 mph: shown as the settings hold them, nothing stored.
    EXPECT_EQ(Text("txt_values_offroad"), "328");
    EXPECT_EQ(Text("txt_values_safe"), "6");
    EXPECT_EQ(Setting("vcf_nMaxStrapDistance"), 300);
    EXPECT_EQ(Setting("vcf_nSafeModeMinSpeed"), 10);
    EXPECT_EQ(Setting("vNorthUpAutoZoomDistance"), 3000);
    EXPECT_EQ(Setting("vNorthUpAutoZoomValue"), 4000);
    // The bars hold the lists of miles and yards (in metres) and of miles an hour.
    EXPECT_EQ(Bar("sb_values_overview")->lPossibleValues.GetCount(), 9);
    EXPECT_EQ(Bar("sb_values_overview")->GetValueOf(), 3160) << "the first at least 3000 m";
    EXPECT_EQ(Bar("sb_values_safe")->GetValueOf(), 10) << "the first at least 6 mph";

    // Ten yards further: 338 yd are 309 m.
    Tap("sb_values_offroad", true);
    EXPECT_EQ(Text("txt_values_offroad"), "338");
    EXPECT_EQ(Setting("vcf_nMaxStrapDistance"), 309);
    // 15 mph are 24 km/h, which the running program takes at once.
    Tap("sb_values_safe", true);
    EXPECT_EQ(Text("txt_values_safe"), "15");
    EXPECT_EQ(Setting("vcf_nSafeModeMinSpeed"), 24);
    ASSERT_NE(theSystemConfig, nullptr);
    EXPECT_EQ(theSystemConfig->nSafeModeMinSpeed, 24);
    EXPECT_EQ(theSystemConfig->nMaxStrapDistance, 309);
    // The overview from 8000 m (5 miles), its scale one step down the list of kind 3.
    Tap("sb_values_overview", true);
    EXPECT_EQ(Setting("vNorthUpAutoZoomDistance"), 8000);
    EXPECT_NE(Text("txt_values_overview").find("mi"), std::string::npos)
        << Text("txt_values_overview");
    Tap("sb_values_scale", false);
    EXPECT_EQ(Setting("vNorthUpAutoZoomValue"), 3218);

    Press("btn_values_back");
    Reload({"vcf_nMaxStrapDistance", "vcf_nSafeModeMinSpeed", "vNorthUpAutoZoomDistance",
            "vNorthUpAutoZoomValue"});
    EXPECT_EQ(Setting("vcf_nMaxStrapDistance"), 309);
    EXPECT_EQ(Setting("vcf_nSafeModeMinSpeed"), 24);
    EXPECT_EQ(Setting("vNorthUpAutoZoomDistance"), 8000);
    EXPECT_EQ(Setting("vNorthUpAutoZoomValue"), 3218);
}

TEST_F(SKINSETTINGS, TheMetricDistancesPageStepsMetres)
{
    ToAdvanced();
    Press("btn_advanced_values");
    EXPECT_EQ(Text("txt_values_offroad_unit"), "m");
    EXPECT_EQ(Text("txt_values_offroad"), "300");
    EXPECT_EQ(Bar("sb_values_overview")->GetValueOf(), 5000) << "the first at least 3000 m";
    Tap("sb_values_offroad", false);
    EXPECT_EQ(Setting("vcf_nMaxStrapDistance"), 290);
    Tap("sb_values_safe", true);
    EXPECT_EQ(Setting("vcf_nSafeModeMinSpeed"), 20);
    EXPECT_EQ(Text("txt_values_safe"), "20");
}

TEST_F(SKINSETTINGS, TheAlternativeNamesLanguageIsChosenBelowTheLanguage)
{
    Go("st_settings_language");
    auto* pList = dynamic_cast<ZQUI_VECTOR_LISTBOX*>(pView->FindWidget("lb_packs_altlang"));
    ASSERT_NE(pList, nullptr);
    ASSERT_NE(pList->GetModel(), nullptr);
    EXPECT_EQ(pList->ItemCount(), 19);
    EXPECT_EQ(Text("txt_packs_altlang_now"), "") << "none chosen yet";
    EXPECT_EQ(AsciiNarrow(pList->GetModel()->GetItemText(3)), Words("English"));
    pList->SetSelection(3);
    RunToEnd(pList->pOnClick);
    Frame();
    EXPECT_EQ(AsciiNarrow(theState->GetAltCityName()), "ENG");
    EXPECT_EQ(Text("txt_packs_altlang_now"), "ENG");
    // Kept with the settings.
    APPSTATE::FindVariable("sAlternativeCityNameLang")->SetWString(u"XXX");
    theState->LoadSettings();
    EXPECT_EQ(AsciiNarrow(theState->GetAltCityName()), "ENG");
    // The last row: no alternative names.
    pList->SetSelection(18);
    RunToEnd(pList->pOnClick);
    EXPECT_EQ(AsciiNarrow(theState->GetAltCityName()), "");
}

TEST_F(SKINSETTINGS, TheGpsPageSaysTheReceiversStateInWords)
{
    Go("st_gps_settings");
    // No receiver in the test: the words of the lowest level, in the warning colour.
    EXPECT_EQ(Text("txt_gps_state"), Words("^No GPS^"));
    ZQUI_VECTOR_TEXT* pState = TextWidget("txt_gps_state");
    ASSERT_NE(pState, nullptr);
    EXPECT_EQ(pState->GetColor2(), ZQPIXEL((0xFF >> 3) << 11 | (0xC0 >> 2) << 5 | 0x40 >> 3));
    EXPECT_EQ(pView->apGpsStatusWidgets[1], pState);
    // Another page lets it go: the status no longer writes into a page not shown.
    Go("st_advanced_settings");
    EXPECT_EQ(pView->apGpsStatusWidgets[1], nullptr);
}

TEST_F(SKINSETTINGS, TheTermsGlideToTheirEndAndTheEndButtonGoes)
{
    // The terms in the shipped words: the page is longer than the screen.
    LoadShippedWords();
    if (HasFatalFailure())
        return;
    // The page lays its text out when it is first shown; the program enters it once laid out.
    Go("ST_XML_LEGAL_SCREEN");
    Go("st_browsemap");
    Go("ST_XML_LEGAL_SCREEN");
    ASSERT_TRUE(Shown("btn_legal_end")) << "the terms are longer than the screen";
    EXPECT_TRUE(Shown("btn_legal_down"));
    const int nTop = pView->FindLayer("legal_page")->pLayer->nY;
    // End sends the text on its way: both buttons go, and the page glides a pixel a tick
    // while the button's script runs.
    Press("btn_legal_end");
    EXPECT_FALSE(Shown("btn_legal_end"));
    EXPECT_FALSE(Shown("btn_legal_down"));
    EXPECT_EQ(pView->FindVar("vLegalRead")->nValue, 1);
    ZQUISCRIPT* pGlide = pView->FindScript("legal_end");
    ASSERT_NE(pGlide, nullptr);
    ZQLAYER* pPage = pView->FindLayer("legal_page")->pLayer;
    ASSERT_NE(pPage, nullptr);
    int nTicks = 0;
    while (nTicks < 5000 && !pGlide->Tick())
        nTicks++;
    EXPECT_LT(nTicks, 5000) << "the glide ends";
    EXPECT_GT(nTicks, 100) << "slowly";
    // Its end at the bottom of the page's area, above the buttons' bar.
    auto* pXhtml = dynamic_cast<ZQUILAYER_XHTML*>(pView->FindLayer("legal_page"));
    ASSERT_NE(pXhtml, nullptr);
    EXPECT_NEAR(pPage->nY,
                pXhtml->GetViewBottom() + pXhtml->GetViewTop() - pXhtml->GetTotalBottom(), 1);
    EXPECT_LT(pPage->nY, nTop - 100);
    Press("btn_legal_up");
    EXPECT_TRUE(Shown("btn_legal_end")) << "back up, it can glide again";
}

// A tap on a chooser's "next" arrow, where the driver's pen lands.
static void TapNext(ZQUI_VECTOR_SLIDER* pSlider)
{
    ASSERT_NE(pSlider, nullptr);
    ASSERT_TRUE(pSlider->IsVisible());
    ASSERT_NE(pSlider->pArrow2, nullptr);
    const ZQRECT r = pSlider->pArrow2->GetRect(0, 0);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    ASSERT_TRUE(pSlider->OnPenDown(x, y)) << "the arrow takes the tap";
    pSlider->OnPenUp(x, y);
}

TEST_F(SKINSETTINGS, TheRouteOptionsChooseTheRouteAndItsRoadsAndAreKept)
{
    // The settings of a first start.
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        for (const char* szName : {"bHighway", "bToll", "bFerry", "bUTurn", "vRouteType"})
            if (strcmp(p->szName, szName) == 0)
                p->Reset();
    Go("st_route_menu");
    Press("btn_route_options");
    ASSERT_EQ(State(), "st_route_options");
    auto Slider = [this](const char* szName) {
        auto* p = dynamic_cast<ZQUI_VECTOR_SLIDER*>(pView->FindWidget(szName));
        EXPECT_NE(p, nullptr) << szName;
        return p;
    };
    // The choosers took their labels when the skin was read, before any words were loaded:
    // they show the keys, which the shipped words translate.
    auto Shows = [&](const char* szName) {
        ZQUI_VECTOR_SLIDER* p = Slider(szName);
        return p ? AsciiNarrow(p->GetText()) : "";
    };
    // The defaults: the fastest route over every kind of road, without U-turns.
    EXPECT_EQ(Shows("sl_ropt_type"), "ro_fast");
    EXPECT_EQ(Shows("sl_ropt_highway"), "ro_highway_on");
    EXPECT_EQ(Shows("sl_ropt_toll"), "ro_toll_on");
    EXPECT_EQ(Shows("sl_ropt_ferry"), "ro_ferry_on");
    EXPECT_EQ(Shows("sl_ropt_uturn"), "ro_uturn_off");

    // The type steps through fastest, shortest and economical, and round again.
    struct {
        const char* szType;
        const char* szWords;
    } aTypes[] = {
        {"SHORT", "ro_short"}, {"ECO", "ro_eco"}, {"FAST", "ro_fast"}, {"SHORT", "ro_short"}};
    for (const auto& t : aTypes) {
        TapNext(Slider("sl_ropt_type"));
        Frame();
        ZQUIVAR* pType = pView->FindVar("vRouteType");
        ASSERT_TRUE(pType && pType->isString() && pType->szValue);
        EXPECT_STREQ(pType->szValue, t.szType);
        EXPECT_EQ(Shows("sl_ropt_type"), t.szWords);
    }
    TapNext(Slider("sl_ropt_toll"));
    Frame();
    EXPECT_EQ(Setting("bToll"), 0);
    EXPECT_EQ(Shows("sl_ropt_toll"), "ro_toll_off");
    EXPECT_EQ(Setting("bHighway"), 1) << "the other roads stay as they were";
    EXPECT_EQ(Setting("bFerry"), 1);

    // Back keeps them with the settings.
    Press("btn_ropt_back");
    EXPECT_EQ(State(), "st_route_menu");
    APPSTATE::FindVariable("vRouteType")->SetString("FAST");
    Reload({"bToll"});
    EXPECT_EQ(Setting("bToll"), 0);
    EXPECT_STREQ(APPSTATE::FindVariable("vRouteType")->szValue, "SHORT");

    // The next route search takes them.
    pPlanner->nRouteType = ROUTETYPE_FAST;
    pPlanner->bToll = 1;
    PlanFromTo(VADUZ, SCHAAN);
    EXPECT_EQ(pPlanner->nRouteType, ROUTETYPE_SHORT);
    EXPECT_EQ(pPlanner->bToll, 0);
    EXPECT_EQ(pPlanner->bUTurn, 0);

    // Every label has its shipped words.
    LoadShippedWords();
    for (const char* szKey : {"route_options", "ro_fast", "ro_short", "ro_eco", "ro_highway_on",
                              "ro_highway_off", "ro_toll_on", "ro_toll_off", "ro_ferry_on",
                              "ro_ferry_off", "ro_uturn_on", "ro_uturn_off"})
        EXPECT_NE(Words(szKey), szKey);
    EXPECT_EQ(Words("ro_short"), "Shortest route");
}

// A changed route option plans the planned route again at once, and the map shows it: the
// shortest route from Schaan to half way to Vaduz (2.4 km) is shorter than the fastest one.
TEST_F(SKINSETTINGS, BackFromTheRouteOptionsPlansTheRouteAgainAndShowsIt)
{
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        if (strcmp(p->szName, "vRouteType") == 0)
            p->Reset();
    PlanFromTo(SCHAAN, MIDWAY);
    auto Length = [this] {
        ITINER* it = pPlanner->itiner;
        return it->GetRecordCount() > 0 ? it->lList[it->GetRecordCount() - 1].nCumLength : -1;
    };
    const int nFastest = Length();
    ASSERT_GT(nFastest, 0);
    Go("st_route_menu");
    Press("btn_route_options");
    ASSERT_EQ(State(), "st_route_options");
    TapNext(dynamic_cast<ZQUI_VECTOR_SLIDER*>(pView->FindWidget("sl_ropt_type")));
    Frame();
    Press("btn_ropt_back");
    EXPECT_TRUE(pView->bBusy & MainView::BUSY_ROUTESEARCH) << "the route is planned again";
    EXPECT_EQ(pPlanner->nRouteType, ROUTETYPE_SHORT);
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(pPlanner->HasRoute());
    EXPECT_LT(Length(), nFastest) << "the shortest route, not the fastest";
    Frame();
    EXPECT_EQ(State(), "ST_NAVIGATE") << "the new route is shown";
}

} // namespace skinwaystest

namespace skinwaystest
{

// The warnings page: what happens off the route, the spoken over-speed warning with its margin
// and kind, the camera sounds; the second page's margin above a speed. Each choice is kept.
TEST_F(SKINSETTINGS, TheWarningsPageChoosesTheWarningsAndKeepsThem)
{
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        p->Reset();
    Go("st_display_settings");
    Press("btn_settings_warnings");
    ASSERT_EQ(State(), "st_warnings");
    auto Slider = [this](const char* szName) {
        auto* p = dynamic_cast<ZQUI_VECTOR_SLIDER*>(pView->FindWidget(szName));
        EXPECT_NE(p, nullptr) << szName;
        return p;
    };
    auto Named = [](const char* szVar) {
        ZQUIVAR* p = APPSTATE::FindVariable(szVar);
        return p && p->isString() && p->szValue ? std::string(p->szValue) : std::string();
    };
    // Off the route: planned again, then asked, then only told.
    EXPECT_EQ(Named("vAutoReplan"), "AUTO");
    TapNext(Slider("sl_warn_replan"));
    Frame();
    EXPECT_EQ(Named("vAutoReplan"), "ASK");
    TapNext(Slider("sl_warn_replan"));
    Frame();
    EXPECT_EQ(Named("vAutoReplan"), "OFF");
    TapNext(Slider("sl_warn_delay"));
    Frame();
    EXPECT_EQ(Setting("nAutoReplanDelay"), 3);
    // The over-speed warning is off by default; one switch turns it on wherever the car is.
    EXPECT_EQ(Setting("bWarnInCities"), 0);
    TapNext(Slider("sl_warn_speed"));
    Frame();
    for (ZQUISCRIPT* p = pView->FindScript("sc_warn_speed_everywhere"); p && p->bRunning;)
        p->Tick();
    EXPECT_EQ(Setting("bWarnInCities"), 1);
    EXPECT_EQ(Setting("bWarnOnHighways"), 1);
    EXPECT_EQ(Setting("bWarnOutsideCities"), 1);
    TapNext(Slider("sl_warn_kind"));
    TapNext(Slider("sl_warn_margin"));
    TapNext(Slider("sl_warn_margin"));
    TapNext(Slider("sl_warn_cam"));
    TapNext(Slider("sl_warn_cam"));
    Frame();
    EXPECT_EQ(Setting("vOverspeedType"), 1);
    EXPECT_EQ(Setting("vcf_nOverspeedAddPercentage"), 10);
    EXPECT_EQ(Setting("nSpeedWarnSoundType"), 2) << "the section beeps";
    Press("btn_warn_more");
    ASSERT_EQ(State(), "st_warnings_more");
    TapNext(Slider("sl_warn_border"));
    TapNext(Slider("sl_warn_kind2"));
    TapNext(Slider("sl_warn_margin2"));
    TapNext(Slider("sl_warn_rewarn"));
    Frame();
    EXPECT_EQ(Setting("vcf_nOverspeed2Border"), 80);
    EXPECT_EQ(Setting("vOverspeedAltType"), 1);
    EXPECT_EQ(Setting("vcf_nOverspeedAddPercentage2"), 5);
    EXPECT_EQ(Setting("vcf_nOverspeedRewarnBelow"), 20);
    Press("btn_warn_more_back");
    Press("btn_warn_back");
    EXPECT_EQ(State(), "st_display_settings");

    // Kept with the settings: the next start has them.
    APPSTATE::FindVariable("vAutoReplan")->SetString("AUTO");
    Reload({"nAutoReplanDelay", "bWarnInCities", "bWarnOnHighways", "vOverspeedType",
            "vcf_nOverspeedAddPercentage", "nSpeedWarnSoundType", "vcf_nOverspeed2Border",
            "vcf_nOverspeedRewarnBelow"});
    EXPECT_EQ(Named("vAutoReplan"), "OFF");
    EXPECT_EQ(Setting("nAutoReplanDelay"), 3);
    EXPECT_EQ(Setting("bWarnInCities"), 1);
    EXPECT_EQ(Setting("bWarnOnHighways"), 1);
    EXPECT_EQ(Setting("vOverspeedType"), 1);
    EXPECT_EQ(Setting("vcf_nOverspeedAddPercentage"), 10);
    EXPECT_EQ(Setting("nSpeedWarnSoundType"), 2);
    EXPECT_EQ(Setting("vcf_nOverspeed2Border"), 80);
    EXPECT_EQ(Setting("vcf_nOverspeedRewarnBelow"), 20);

    LoadShippedWords();
    for (const char* szKey :
         {"warn_title", "warn_replan_ask", "warn_speed_on", "warn_margin_10", "warn_cam_sound_2",
          "warn_border_80", "replan_question", "replan_yes", "replan_no"})
        EXPECT_NE(Words(szKey), szKey);
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        p->Reset();
}

// The second route options page: the vehicle, closed and unpaved roads, the search's care and
// borders; the next search takes them and the settings keep them.
TEST_F(SKINSETTINGS, TheVehicleAndTheOtherRouteOptionsAreKeptAndPlannedWith)
{
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        p->Reset();
    Go("st_route_options");
    Press("btn_ropt_more");
    ASSERT_EQ(State(), "st_route_options_more");
    auto Slider = [this](const char* szName) {
        auto* p = dynamic_cast<ZQUI_VECTOR_SLIDER*>(pView->FindWidget(szName));
        EXPECT_NE(p, nullptr) << szName;
        return p;
    };
    for (int i = 0; i < 6; i++)
        TapNext(Slider("sl_ropt_vehicle"));
    TapNext(Slider("sl_ropt_special"));
    TapNext(Slider("sl_ropt_unpaved"));
    TapNext(Slider("sl_ropt_correct"));
    TapNext(Slider("sl_ropt_border"));
    Frame();
    EXPECT_EQ(Setting("nVehicle"), 6) << "the bicycle";
    EXPECT_EQ(Setting("bSpecialRoad"), 1);
    EXPECT_EQ(Setting("bUnpaved"), 1);
    EXPECT_EQ(Setting("nCorrectness"), 100);
    EXPECT_EQ(Setting("vCrossBorderRoutes"), 0);
    Press("btn_ropt_more_back");
    EXPECT_EQ(State(), "st_route_options");

    // The next search plans for the bicycle: no motorways, pedestrian roads open.
    PlanFromTo(VADUZ, SCHAAN);
    EXPECT_EQ(pPlanner->nVehicleMask, 32) << "a bicycle, closed roads allowed";
    EXPECT_EQ(pPlanner->nCorrectness, 100);
    EXPECT_EQ(pPlanner->nCrossBorderRoutes, 0);

    Reload({"nVehicle", "bSpecialRoad", "bUnpaved", "nCorrectness", "vCrossBorderRoutes"});
    EXPECT_EQ(Setting("nVehicle"), 6);
    EXPECT_EQ(Setting("bSpecialRoad"), 1);
    EXPECT_EQ(Setting("bUnpaved"), 1);
    EXPECT_EQ(Setting("nCorrectness"), 100);
    EXPECT_EQ(Setting("vCrossBorderRoutes"), 0);
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        p->Reset();
}

// "ASK" chosen on the warnings page: leaving the route brings the question over the cockpit
// with its alert; "Keep route" closes it and nothing asks again until the vehicle was back on
// the route.
TEST_F(SKINSETTINGS, AskedBeforeReplanningTheQuestionComesAndKeepRouteClosesIt)
{
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        p->Reset();
    Go("st_warnings");
    auto* pReplan = dynamic_cast<ZQUI_VECTOR_SLIDER*>(pView->FindWidget("sl_warn_replan"));
    TapNext(pReplan);
    Frame();
    ASSERT_STREQ(APPSTATE::FindVariable("vAutoReplan")->szValue, "ASK");
    PlanFromTo(VADUZ, SCHAAN);
    Go("ST_NAVIGATE");
    ASSERT_EQ(State(), "ST_NAVIGATE");
    std::vector<std::string> aHeard;
    DirectionsLayer* d = pView->pDirections;
    ASSERT_NE(d, nullptr);
    d->pfnSound = [](void* pContext, int nHow, const char* szName) {
        static_cast<std::vector<std::string>*>(pContext)->push_back(std::to_string(nHow) + ":" +
                                                                    (szName ? szName : ""));
    };
    d->pSoundContext = &aHeard;
    auto Position = [&](int bOnRoute) {
        aHeard.clear();
        d->CheckOffRoute(bOnRoute, 1);
        Frame();
        return State() + (aHeard.empty() ? "" : " " + aHeard[0]);
    };
    const std::string sAlert = std::to_string(DirectionsLayer::SAY_ALERT) + ":ask_for_replan";
    EXPECT_EQ(Position(1), "ST_NAVIGATE");
    EXPECT_EQ(Position(0), "st_replan_ask " + sAlert);
    EXPECT_TRUE(Shown("btn_replan_yes"));
    EXPECT_EQ(Position(0), "st_replan_ask") << "asked once";
    Press("btn_replan_no");
    EXPECT_EQ(State(), "ST_NAVIGATE");
    EXPECT_EQ(Position(0), "ST_NAVIGATE") << "the question was closed";
    // Back on the route and off it again: asked again; back on the route closes the question.
    EXPECT_EQ(Position(1), "ST_NAVIGATE");
    EXPECT_EQ(Position(0), "st_replan_ask " + sAlert);
    EXPECT_EQ(Position(1), "ST_NAVIGATE");
    d->pfnSound = nullptr;
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        p->Reset();
}

// The backlight page from the device settings: the mode is kept, the brightness range shown.
TEST_F(SKINSETTINGS, TheBacklightPageChoosesTheModeAndShowsTheRange)
{
    APPSTATE::FindVariable("nBacklightOn")->SetInteger(1);
    Go("st_device_settings");
    Press("btn_device_power");
    ASSERT_EQ(State(), "st_power");
    EXPECT_EQ(Text("txt_power_min"), "0");
    EXPECT_EQ(Text("txt_power_max"), "10");
    TapNext(dynamic_cast<ZQUI_VECTOR_SLIDER*>(pView->FindWidget("sl_power_mode")));
    Frame();
    EXPECT_EQ(Setting("nBacklightOn"), 2) << "dimmed when quiet";
    Press("btn_power_back");
    EXPECT_EQ(State(), "st_device_settings");
    Reload({"nBacklightOn"});
    EXPECT_EQ(Setting("nBacklightOn"), 2);
    APPSTATE::FindVariable("nBacklightOn")->SetInteger(1);
}

// A tap on the cockpit's fields chooses them: the first field steps past the two in use to the
// next via point's distance, which the cockpit then shows in the first place (the
// destination's distance goes); the choice is kept with the settings.
TEST_F(SKINSETTINGS, TheCockpitFieldsAreChosenFromTheCockpitAndShownThere)
{
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        p->Reset();
    PlanFromTo(VADUZ, SCHAAN);
    Go("ST_NAVIGATE");
    ASSERT_EQ(State(), "ST_NAVIGATE");
    auto Widget = [this](const char* szName) {
        auto* p = dynamic_cast<ZQUI_VECTOR_COMMON*>(pView->FindWidget(szName));
        EXPECT_NE(p, nullptr) << szName;
        return p;
    };
    // The first start's fields: the destination's distance, time left and arrival.
    EXPECT_TRUE(Shown("txt_navmain_info_destdist"));
    EXPECT_EQ(Widget("txt_dist_to_near_wp")->Y, 40) << "the via point in its own row";
    Press("btn_cockpit_fields");
    ASSERT_EQ(State(), "st_cockpit_fields");
    auto* pFirst = dynamic_cast<ZQUI_VECTOR_SLIDER*>(pView->FindWidget("sl_cf_field1"));
    TapNext(pFirst);
    // The chooser steps on in the screen's next periods while the value is in use.
    for (int i = 0; i < 4; i++) {
        pView->TickA();
        Frame();
    }
    EXPECT_EQ(Setting("nNavigationField1Type"), 3) << "past the time left and the arrival";
    EXPECT_EQ(AsciiNarrow(pFirst->GetText()), "cf_wpdist");
    Press("btn_cf_back");
    ASSERT_EQ(State(), "ST_NAVIGATE");
    // The receiver's next word, still without a fix: the cockpit counts from the route's start.
    GPSDATA fix{};
    pView->ProcessPosition(fix);
    Frame();
    EXPECT_FALSE(Shown("txt_navmain_info_destdist")) << "not chosen any more";
    EXPECT_FALSE(Shown("txt_navmain_info_destdist_metric"));
    ZQUI_VECTOR_COMMON* pVia = Widget("txt_dist_to_near_wp");
    ASSERT_NE(pVia, nullptr);
    EXPECT_TRUE(pVia->IsVisible());
    EXPECT_EQ(pVia->X, 86) << "in the first field's place";
    EXPECT_EQ(pVia->Y, 2);
    EXPECT_EQ(Widget("txt_dist_to_near_wp_metric")->X, 86);
    // No via point: the next one is the destination, whose distance the field now gives.
    EXPECT_GT(Metres(Text("txt_dist_to_near_wp") + " " + Text("txt_dist_to_near_wp_metric")), 0.0);
    EXPECT_EQ(Widget("txt_navmain_info_timeleft")->X, 140) << "the others stay";
    EXPECT_TRUE(Shown("txt_ETA_to_dest"));

    Reload({"nNavigationField1Type", "nNavigationField2Type", "nNavigationField3Type"});
    EXPECT_EQ(Setting("nNavigationField1Type"), 3);
    EXPECT_EQ(Setting("nNavigationField2Type"), 1);
    EXPECT_EQ(Setting("nNavigationField3Type"), 2);
    LoadShippedWords();
    for (const char* szKey : {"cf_title", "cf_field1", "cf_destdist", "cf_wpdist", "cf_wptime"})
        EXPECT_NE(Words(szKey), szKey);
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        p->Reset();
}

// The sound page's switches: the spoken guidance and the key clicks go off with a tap each and
// stay off after a restart.
TEST_F(SKINSETTINGS, TheSoundPageSwitchesTheVoiceAndTheKeyClicksAndKeepsThem)
{
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        p->Reset();
    Go("st_display_settings");
    Press("btn_settings_sound");
    ASSERT_EQ(State(), "st_sound_settings");
    for (const char* szBox : {"cb_sound_voice", "cb_sound_keys"}) {
        auto* pBox = dynamic_cast<ZQUI_VECTOR_COMMON*>(pView->FindWidget(szBox));
        ASSERT_NE(pBox, nullptr) << szBox;
        ASSERT_TRUE(pBox->IsVisible()) << szBox;
        const int x = pBox->nScreenX + pBox->nContentW / 2;
        const int y = pBox->nScreenY + pBox->nContentH / 2;
        pBox->OnPenDown(x, y);
        pBox->OnPenUp(x, y);
        Frame();
    }
    EXPECT_EQ(Setting("bNavVoice"), 0);
    EXPECT_EQ(Setting("bKeySounds"), 0);
    Press("btn_sound_back");
    Reload({"bNavVoice", "bKeySounds"});
    EXPECT_EQ(Setting("bNavVoice"), 0);
    EXPECT_EQ(Setting("bKeySounds"), 0);
    LoadShippedWords();
    EXPECT_EQ(Words("sound_voice"), "Voice");
    EXPECT_EQ(Words("sound_keys"), "Key sounds");
    for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++)
        p->Reset();
}

} // namespace skinwaystest
