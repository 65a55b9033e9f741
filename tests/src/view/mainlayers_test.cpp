// The main screen's layer kinds: names in any case, the map view's first scale, and the three
// tap catchers, which hold the pen from its pen-down and act on its pen-up.
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "tests/src/view/viewtesting.h"
#include "tests/tools/zquiscriptbuilder.h"

// Drives the main screen's layers directly: a test creates one by its type name, sends pen events
// to OnMouse and reads the effect from a variable or the current state. The small scripts carry
// the names, or sit in the variables, that the layers look up, and most just set a flag, so a flag
// of 1 means the script ran. The fly-over tests meet in StopFlyOver, which is called directly or
// reached by a pen-up.
class MAINLAYERS : public VIEWTEST
{
protected:
    ZQUISTATE* State(const char* szName)
    {
        auto* pState = new ZQUISTATE(pView);
        pState->SetName(szName);
        pView->RegisterState(pState);
        return pState;
    }
    ZQUIVAR* ObjectVar(const char* szName, ZQUIOBJECT* pObject)
    {
        ZQUIVAR* pVar = IntVar(szName, 0);
        pVar->SetObject(pObject);
        return pVar;
    }
};
using MAINLAYERSDeathTest = MAINLAYERS;

TEST_F(MAINLAYERS, TypeNamesInAnyCaseBuildTheirLayers)
{
    ZQUILAYER* pMap = AddLayer("Map", "map", 10);
    ASSERT_NE(pMap, nullptr);
    // Creating the map also stores it in the screen's pMapLayer; the cast makes both sides the
    // same base type.
    EXPECT_EQ(pMap, static_cast<ZQUILAYER*>(pView->pMapLayer));
    EXPECT_EQ(pView->pMapLayer->nScale, 4096) << "no zoom variable";
    for (const char* sz : {"FLYOVER", "flyover", "QuickMenuBack", "SAFEMODE", "Directions"}) {
        SCOPED_TRACE(sz);
        ZQUILAYER* pLayer = pView->CreateLayer(sz);
        ASSERT_NE(pLayer, nullptr);
        EXPECT_EQ(pLayer->pScreen, pView);
        EXPECT_EQ(pLayer->pLayer, dynamic_cast<ZQLAYER*>(pLayer)) << "its own drawing layer";
        // Of these names only "Directions" starts with D: it lets the pen through with 0, while
        // the tap catchers hold it with 1.
        EXPECT_EQ(pLayer->OnMouse(ZQUI_PEN_DOWN, 1, 1), sz[0] == 'D' ? 0 : 1);
        pLayer->Release();
    }
    ZQUILAYER* pRouteInfo = AddLayer("ROUTEINFO", "routeinfo", 5);
    EXPECT_EQ(pView->pRouteInfoLayer, pRouteInfo);
    // The framework's kinds and unknown ones.
    ZQUILAYER* pSolid = pView->CreateLayer("solid");
    ASSERT_NE(pSolid, nullptr);
    pSolid->Release();
    // A name must match whole: "MAPS" is not taken for "MAP".
    EXPECT_EQ(pView->CreateLayer("MAPS"), nullptr);
}

TEST_F(MAINLAYERS, TheMapsFirstScaleIsAnIntegerZoomLevelOr4096)
{
    struct CASE {
        const char* szName;
        int bText;
        int nScale;
    } aCases[] = {{"integer", 0, 1000}, {"text", 1, 4096}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        pView->Deactivate();
        // The text "1000" is not converted to a number, so that row falls back to 4096.
        if (c.bText)
            TextVar("nZoomLevel", "1000");
        else
            IntVar("nZoomLevel", 1000);
        ZQUILAYER* pMap = pView->CreateLayer("MAP");
        ASSERT_NE(pMap, nullptr);
        EXPECT_EQ(pView->pMapLayer->nScale, c.nScale);
        pMap->Release();
        // Cleared by hand so that the released layer is not reachable through the screen when the
        // next round makes its own.
        pView->pMapLayer = nullptr;
    }
}

TEST_F(MAINLAYERS, TheSafeModeLayerWarnsOnThePenUpOnly)
{
    IntVar("vWarned", 0);
    BuildScript(pView, "sc_notsafewarning", {"0 vWarned.SET 1"});
    ZQUILAYER* pSafe = AddLayer("safemode", "safemode_layer", 50);
    EXPECT_EQ(pSafe->OnMouse(ZQUI_PEN_DOWN, 10, 10), 1) << "it holds the pen";
    // The pen moves 20 pixels and the warning still comes at the pen-up, so the layer does not ask
    // for a tap on one spot.
    EXPECT_EQ(pSafe->OnMouse(ZQUI_PEN_MOVE, 30, 10), 1);
    EXPECT_EQ(pView->FindVar("vWarned")->nValue, 0);
    EXPECT_EQ(pSafe->OnMouse(ZQUI_PEN_UP, 30, 10), 0);
    EXPECT_EQ(pView->FindVar("vWarned")->nValue, 1);
}

TEST_F(MAINLAYERS, TheQuickMenuBackgroundClosesTheMenu)
{
    // Starts at 1 so that the 0 after the pen-up is a visible change.
    IntVar("vAutoGo", 1);
    IntVar("vClosed", 0);
    ZQUISCRIPT* pClose = BuildScript(pView, "sc_close", {"0 vClosed.SET 1"});
    // The layer finds the closing script through this variable, not by the script's name.
    ObjectVar("vCockpitCurrentQuickMenuCloseScript", pClose);
    ZQUILAYER* pBack = AddLayer("quickmenuback", "qmb", 40);
    EXPECT_EQ(pBack->OnMouse(ZQUI_PEN_DOWN, 5, 5), 1);
    EXPECT_EQ(pBack->OnMouse(ZQUI_PEN_UP, 5, 5), 0);
    EXPECT_EQ(pView->FindVar("vAutoGo")->nValue, 0);
    EXPECT_EQ(pView->FindVar("vClosed")->nValue, 1);
}

TEST_F(MAINLAYERS, AFlyOverEndsInTheStateTheScriptsNamed)
{
    ZQUISTATE* pFirst = State("st_first");
    ZQUISTATE* pNext = State("st_next");
    pView->SetState(pFirst);
    // After a demo drive: nothing named, the state stays.
    IntVar("vFlyOverNextState", 0);
    pView->StopFlyOver();
    EXPECT_EQ(pView->CurrentState(), pFirst);
    ObjectVar("vFlyOverNextState", pNext);
    pView->StopFlyOver();
    EXPECT_EQ(pView->CurrentState(), pNext);
    EXPECT_EQ(CountTrace(u"STOPFLYOVER (60086)"), 0) << "its command stops drive and replay";
    // A tap on the fly-over layer does the same.
    pView->SetState(pFirst);
    ZQUILAYER* pFly = AddLayer("flyover", "fly", 60);
    EXPECT_EQ(pFly->OnMouse(ZQUI_PEN_DOWN, 5, 5), 1);
    EXPECT_EQ(pView->CurrentState(), pFirst);
    // Unlike the other two catchers, which answer 0 to the pen-up, this layer answers 1.
    EXPECT_EQ(pFly->OnMouse(ZQUI_PEN_UP, 5, 5), 1);
    EXPECT_EQ(pView->CurrentState(), pNext);
}

// A demo drive that a move of the map ended: its end lets go of the view kept at its start
// (kept, the map would never again run its grabbed scripts) and, in the cockpit, shows the way
// back to its car; a drive ended another way restores the kept view and shows nothing.
TEST_F(MAINLAYERS, ADriveThatAPanEndedLetsItsViewGoAndShowsTheWayBack)
{
    for (const char* szName : {"cb_browse_mapfollow", "cb_navigate_mapfollow",
                               "cb_browse_mapgrabbed", "cb_navigate_mapgrabbed"})
        BuildScript(pView, szName, {"0 ASK_AUTOREPLAN_TO"});
    IntVar("vLeft", 0);
    BuildScript(pView, "sc_demo_left", {"0 vLeft.SET 1"});
    IntVar("vFlyOverNextState", 0);
    AddLayer("MAP", "map", 10);
    ZQMAPLAYER* pMap = pView->pMapLayer;
    ASSERT_NE(pMap, nullptr);
    MAPVIEWSTATE& state = GetMapViewState();
    struct CASE {
        const char* szName;
        int nMapMode, bFollowing, bLeft, bShown;
    } aCases[] = {{"panned in the cockpit", MAPMODE_NAVIGATE, 0, 1, 1},
                  {"panned on the map to browse", MAPMODE_BROWSE, 0, 1, 0},
                  {"ended by a tap", MAPMODE_NAVIGATE, 1, 0, 0}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        // The rows share this flag, and the first leaves it at 1.
        pView->FindVar("vLeft")->SetInteger(0);
        pMap->nMapMode = c.nMapMode;
        state.bFollowGps = 1;
        // The view is kept while following is on. In the first row following then goes off, as a
        // pan would do, and must still be off at the end; a restored view would have turned it on
        // again.
        pMap->SaveView();
        state.bFollowGps = c.bFollowing;
        pView->bDemoDriveLeft = c.bLeft;
        pView->StopFlyOver();
        // Zero in every row, whether the kept view was dropped or restored.
        EXPECT_EQ(pMap->bViewSaved, 0);
        EXPECT_EQ(state.bFollowGps, 1 - c.bLeft) << "a tap's end restores the kept view";
        EXPECT_EQ(pView->FindVar("vLeft")->nValue, c.bShown);
        // The mark serves one drive only; left set, it would make the next one end as if panned.
        EXPECT_EQ(pView->bDemoDriveLeft, 0);
    }
}

TEST_F(MAINLAYERSDeathTest, MissingScriptsOfTheTapLayersAreFatal)
{
    ZQUILAYER* pSafe = AddLayer("safemode", "safemode_layer", 50);
    // No sc_notsafewarning was built, so the pen-up has nothing to run; the death message must
    // contain "warning".
    EXPECT_DEATH(pSafe->OnMouse(ZQUI_PEN_UP, 1, 1), "warning");
    IntVar("vAutoGo", 1);
    // Both variables exist, so what is missing is the script itself: the variable holds a plain 0
    // instead of an object.
    IntVar("vCockpitCurrentQuickMenuCloseScript", 0);
    ZQUILAYER* pBack = AddLayer("quickmenuback", "qmb", 40);
    EXPECT_DEATH(pBack->OnMouse(ZQUI_PEN_UP, 1, 1), "sc2");
}
