// The main screen's keys and pen: safe mode, the map brought to the top and back, the feature
// scripts, the tilt keys' held counts (the debug tap key among them), the debug key, and pen
// coordinates that came through unsigned.
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/debugfigures.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "tests/src/view/viewtesting.h"
#include "tests/tools/zquiscriptbuilder.h"

namespace
{

// A layer over the whole coordinate range that records the pen events it gets.
class PENLOG : public ZQLAYER, public ZQUILAYER
{
public:
    PENLOG() { pLayer = static_cast<ZQLAYER*>(this); }
    void Paint(ZQPAINTDATA*) override {}
    int OnMouse(int nEvent, int x, int y) override
    {
        aEvents.push_back({nEvent, x, y});
        return 1;
    }
    struct EVENT {
        int nEvent, x, y;
        bool operator==(const EVENT& o) const { return nEvent == o.nEvent && x == o.x && y == o.y; }
    };
    std::vector<EVENT> aEvents;
};

} // namespace

class MAINVIEWKEYS : public VIEWTEST
{
protected:
    void SetUp() override
    {
        VIEWTEST::SetUp();
        pView->SetWindow(0, 0, 240, 320);
        ZQINIREAD file;
        HwKeyHandler::UseFeatureNames(&file);
        file.Parse("[default]\nC1 = ZOOMIN\nC2 = ROUTEINFO\nC3 = TILTDOWN\nC4 = VOLUMEUP\n"
                   "C5 = TILTUP\n");
        pView->hwKeys.Bind(file, "PC_EMU");
    }
    // A shown, attached layer at depth nZ.
    template <class T> T* Show(T* pLayer, const char* szName, int nZ)
    {
        pLayer->pScreen = pView;
        pLayer->SetName(szName);
        static_cast<ZQUILAYER*>(pLayer)->nZ = nZ;
        pView->AddLayer(pLayer);
        pLayer->Attach();
        pLayer->pLayer->Show(1);
        return pLayer;
    }
};

TEST_F(MAINVIEWKEYS, PenCoordinatesAbove61440AreNegative)
{
    PENLOG* pLog = Show(new PENLOG, "log", 100);
    pLog->pLayer->SetPos(-70000, -70000);
    pLog->pLayer->SetSize(200000, 200000);
    EXPECT_EQ(pView->OnMouse(ZQUI_PEN_DOWN, 10, 61441), 1);
    EXPECT_EQ(pView->OnMouse(ZQUI_PEN_MOVE, 61441, 61440), 1);
    EXPECT_EQ(pView->OnMouse(ZQUI_PEN_UP, 65535, 0), 1);
    std::vector<PENLOG::EVENT> aWant = {
        {ZQUI_PEN_DOWN, 10, -4095}, {ZQUI_PEN_MOVE, -4095, 61440}, {ZQUI_PEN_UP, -1, 0}};
    EXPECT_EQ(pLog->aEvents, aWant);
    // Nothing under the pen: still answered.
    EXPECT_EQ(pView->OnMouse(ZQUI_PEN_UP, 1, 1), 1);
}

TEST_F(MAINVIEWKEYS, SafeModeShutsOutKeyDownsButNotKeyUps)
{
    ZQUIVAR* pSafe = IntVar("vSafemode", 1);
    ZQUIVAR* pRan = IntVar("vRan", 0);
    BuildScript(pView, "feature_switch_route_menu", {"0 vRan.SET 1"});
    EXPECT_EQ(pView->OnKey(1, 9, 194), 0);
    EXPECT_EQ(pView->hwKeys.GetHeldCount(FEATURE_ROUTEINFO), 0) << "not counted";
    EXPECT_EQ(pRan->nValue, 0) << "not passed on";
    EXPECT_EQ(pView->nLastRawKey, 194) << "still the last key";
    EXPECT_EQ(theMainKeyFigures.nKey, 9) << "for the map's debug overlay";
    EXPECT_EQ(theMainKeyFigures.nRawKey, 194);
    // The key-up is handled: the screen's key script for C2 runs.
    ZQUISCRIPT* pC2 = BuildScript(pView, "sc_c2", {"0 vRan.SET 2"});
    pC2->AddRef();
    pView->aKeyHandlers[1] = pC2;
    EXPECT_EQ(pView->OnKey(2, 9, 194), 1);
    EXPECT_EQ(pRan->nValue, 2);
    // Out of safe mode the key-down counts and runs the feature's script.
    pSafe->SetInteger(0);
    pView->OnKey(1, 9, 194);
    EXPECT_EQ(pView->hwKeys.GetHeldCount(FEATURE_ROUTEINFO), 1);
    EXPECT_EQ(pRan->nValue, 1);
}

TEST_F(MAINVIEWKEYS, BringMapToTopTwiceRestoresTheMapButNotTheOthers)
{
    ZQUILAYER* pMap = pView->CreateLayer("MAP");
    Show(pMap, "map", 10);
    ZQUILAYER* pA = Show(pView->CreateLayer("directions"), "a", 20);
    ZQUILAYER* pB = Show(pView->CreateLayer("routeinfo"), "b", 30);
    ASSERT_EQ(pView->lLayers[2], pMap);
    pView->OnKey(1, 0, HWKEY_MAPTOTOP);
    EXPECT_EQ(pView->lLayers[0], pMap);
    EXPECT_EQ(pView->pMapLayer->ZQUILAYER::nZ, 200000);
    EXPECT_FALSE(pA->IsVisible());
    EXPECT_FALSE(pB->IsVisible());
    EXPECT_TRUE(pMap->IsVisible());
    pView->OnKey(1, 0, HWKEY_MAPTOTOP); // auto-repeat: no second press
    EXPECT_EQ(pMap->nZ, 200000);
    pView->OnKey(2, 0, HWKEY_MAPTOTOP);
    pView->OnKey(1, 0, HWKEY_MAPTOTOP);
    EXPECT_EQ(pMap->nZ, 10);
    EXPECT_EQ(pView->lLayers[2], pMap);
    EXPECT_EQ(pView->nSavedMapZ, -1);
    EXPECT_FALSE(pA->IsVisible()) << "what was hidden stays hidden";
    EXPECT_FALSE(pB->IsVisible());
}

TEST_F(MAINVIEWKEYS, FeaturesOfTheKeys)
{
    ZQUIVAR* pVolume = IntVar("vQuickMasterVol", 0);
    pView->OnKey(1, 0, 196); // VOLUMEUP
    EXPECT_EQ(pVolume->nValue, 500);
    // The tilt keys are the route search's switches.
    pView->OnKey(1, 0, 195);
    EXPECT_EQ(pView->GetRoutePlanner()->bTiltDownHeld, 1);
    pView->OnKey(2, 0, 195);
    EXPECT_EQ(pView->GetRoutePlanner()->bTiltDownHeld, 0);
    // A feature without its script is skipped.
    EXPECT_EQ(pView->OnKey(1, 0, 194), 0);
}

// The state keeps the tilt keys' held counts: the test modes, the route commands and the
// special-key query read them, and the held tilt-down key is the map's debug tap key.
TEST_F(MAINVIEWKEYS, TheStateKeepsTheTiltKeysAndTheDebugTapKey)
{
    CreateAppGlobals();
    pView->OnKey(1, 0, 195);
    EXPECT_EQ(theState->nTiltDownHeld, 1);
    EXPECT_EQ(GetMapViewState().bDebugTapKey, 1);
    pView->OnKey(1, 0, 197);
    EXPECT_EQ(theState->nTiltUpHeld, 1);
    EXPECT_EQ(GetMapViewState().bDebugTapKey, 1) << "tilting up is no tap key";
    ZQUIVAR* pSpecial = IntVar("vSpecial", -1);
    BuildScript(pView, "sc_special", {"0 ISSPECKEYPRESSED vSpecial"})->Run(nullptr, 0);
    EXPECT_EQ(pSpecial->nValue, 1);
    pView->OnKey(2, 0, 195);
    EXPECT_EQ(theState->nTiltDownHeld, 0);
    EXPECT_EQ(GetMapViewState().bDebugTapKey, 0);
    BuildScript(pView, "sc_special2", {"0 ISSPECKEYPRESSED vSpecial"})->Run(nullptr, 0);
    EXPECT_EQ(pSpecial->nValue, 0);
    pView->OnKey(2, 0, 197);
    EXPECT_EQ(theState->nTiltUpHeld, 0);
    DestroyAppGlobals();
    ResetMapViewState();
}

TEST_F(MAINVIEWKEYS, TheDebugKeyPlansTheRouteAgainOnlyWhenSwitchedOn)
{
    for (const char* sz : {"nCorrectness", "bUnpaved", "bHighway", "bFerry", "bToll", "bUTurn",
                           "vUturn_penalty1", "vCrossBorderRoutes", "bSpecialRoad", "nVehicle"})
        IntVar(sz, 0);
    TextVar("vRouteType", "FAST");
    ALGORITHM* a = pView->GetRoutePlanner();
    a->nCorrectness = 55;
    pView->OnKey(1, 6, 13); // RETURN without the switch
    pView->OnKey(2, 6, 13);
    EXPECT_EQ(a->nCorrectness, 55) << "no route options copied";
    EXPECT_EQ(pView->bDebugKeysRead, 1);
    pView->bTestRecalc = 1;
    pView->OnKey(1, 6, 13);
    EXPECT_EQ(a->nCorrectness, 0) << "the route options were copied for the new search";
    EXPECT_EQ(pView->bBusy & MainView::BUSY_PLANNING, 0) << "no waypoints: nothing queued";
}
