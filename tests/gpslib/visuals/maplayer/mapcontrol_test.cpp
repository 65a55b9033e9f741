// The map view's steering, automatic view, cursor and pen, on a screen of its own with the
// follow scripts, the cursor info popup and the popup buttons, a clock the tests set, and a
// record of the debug output (scripts run, follow changes, zoom traces) and the sounds.
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/visuals/maplayer/mapviewservices.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

static const int32_t MAPDEG = 8388608;
static uint32_t nControlTick = 100000;
static std::vector<std::string> lControlLog; // script runs, follow changes, sounds
static std::vector<std::string> lZoomTrace;  // the automatic zoom's lines
static int bReceiving = 0;
static int bDoubleRes = 0;

static void RecordTrace(const char16_t* pText)
{
    std::string s;
    for (const char16_t* p = pText; *p; p++)
        s += char(*p);
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    if (s.rfind("Run script: [", 0) == 0 || s.rfind("SetupFollowMode", 0) == 0)
        lControlLog.push_back(s);
    else if (s.rfind("AutoZoom", 0) == 0 || s.rfind("  ", 0) == 0)
        lZoomTrace.push_back(s);
}

class ALGOFAKE : public ALGORITHMSERVICE
{
public:
    int IsFindPathRunning() override { return bRunning; }
    void GetFindPathProgress(int* pLegs, int* pActive, int* pProgress) override
    {
        *pLegs = nLegs;
        *pActive = nActive;
        *pProgress = nProgress;
    }
    int bRunning = 0, nLegs = 0, nActive = -1, nProgress = 0;
};

class MAPTESTBASE : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string sFolder = ZQMakeTempDir("mapcontrol");
        ZQSetProgramFolder(sFolder.c_str());
        ZQOSSetProgramPath((sFolder + "/zerv").c_str());
        ASSERT_EQ(theUserDB.Open(u"Zerv.db"), 0);
        nControlTick = 100000;
        ZQOSSetTickSource([] { return nControlTick; });
        ZQOSSetTraceHook(RecordTrace);
        ZQOSSetMessageBoxHook([](const char16_t*, const char16_t*, UINT) { return 1; });
        lControlLog.clear();
        lZoomTrace.clear();
        bReceiving = 0;
        bDoubleRes = 0;
        ZQUIHOST host{};
        host.pfnIsDoubleResolution = [] { return bDoubleRes; };
        host.pfnPlayUISound = [](int nType, const char*) {
            lControlLog.push_back("sound " + std::to_string(nType));
        };
        ZQUISetHost(&host);
        MAPVIEWHOOKS hooks = {[] { return bReceiving; }, nullptr};
        MapViewSetHooks(&hooks);
        MapViewResetRecords();
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        CreateAppGlobals();
        pScreen = new ZQUISCREEN(nullptr, nullptr, "maptest");
        for (const char* szName : {"cb_browse_mapfollow", "cb_navigate_mapfollow",
                                   "cb_browse_mapgrabbed", "cb_navigate_mapgrabbed"}) {
            ZQUISCRIPT* pScript = new ZQUISCRIPT(pScreen);
            pScript->SetName(szName);
            pScreen->RegisterScript(pScript);
            pScript->Release();
        }
    }
    void TearDown() override
    {
        if (pLayer)
            pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        theState->ResetAllToDefaults();
        DestroyAppGlobals();
        MapViewSetHooks(nullptr);
        ZQUISetHost(nullptr);
        ZQOSSetTraceHook(nullptr);
        ZQOSSetMessageBoxHook(nullptr);
        ZQOSSetTickSource(nullptr);
        theUserDB.Close();
        ZQOSSetProgramPath(nullptr);
        ZQSetProgramFolder("");
        ResetMapViewState();
    }
    void AddIntVar(const char* szName, int nValue)
    {
        ZQUIVAR* pVar = new ZQUIVAR;
        pVar->SetName(szName);
        pVar->SetInteger(nValue);
        pScreen->RegisterVar(pVar);
        pVar->Release();
    }
    void AddTextVar(const char* szName, const char* szValue)
    {
        ZQUIVAR* pVar = new ZQUIVAR;
        pVar->SetName(szName);
        pVar->SetString(szValue);
        pScreen->RegisterVar(pVar);
        pVar->Release();
    }
    // The layer at 240 x 320 around Vaduz, shown, with its camera computed.
    ZQMAPLAYER* Make(ALGORITHMSERVICE* pAlgo = nullptr)
    {
        theState->SetMapCentre(ZQPOINT{int32_t(9.52 * MAPDEG), int32_t(47.14 * MAPDEG)});
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, pAlgo, 0);
        // The compass pictures are the frame tests' business: the tick loads none here.
        delete pLayer->pCircleSprite;
        delete pLayer->pNorthLockSprite;
        pLayer->pCircleSprite = pLayer->pNorthLockSprite = nullptr;
        pLayer->SetSize(240, 320);
        pLayer->CreateFrameBuffers();
        pLayer->ZQVECTORLAYER::Show(1);
        pLayer->SetZoom(1000, 0, 0);
        Settle();
        lControlLog.clear();
        return pLayer;
    }
    ZQUI_VECTOR_TEXT* AddText(ZQUILAYER_VECTOR* pOn, const char* szName)
    {
        auto* pText = new ZQUI_VECTOR_TEXT(pOn);
        pText->SetName(szName);
        pScreen->RegisterWidget(pText);
        return pText;
    }
    // The camera anew, as the next frame computes it.
    void Settle()
    {
        pLayer->ComputeCameraFactors();
        pLayer->UpdateView();
    }
    ZQUIVAR* StateVar(const char* szName) { return APPSTATE::FindVariable(szName); }
    static std::string Narrow(const char16_t* p)
    {
        std::string s;
        for (; p && *p; p++)
            s += char(*p);
        return s;
    }
    // The map point under a layer pixel.
    ZQPOINT At(int x, int y)
    {
        ZQPOINT p{0, 0};
        pLayer->ScreenPointToGeo(x, y, &p, nullptr);
        return p;
    }

    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
};

// ---- Steering -----------------------------------------------------------------------------

class MAPCONTROL : public MAPTESTBASE
{
};

TEST_F(MAPCONTROL, ZoomAndTiltKeepTheirLimits)
{
    AddIntVar("nPerspectivAngleModifier", 6000);
    Make();
    struct CASE {
        int bVGA, nAsked, nExpected;
    } aZoom[] = {{0, 5, 20}, {0, 9000000, 7500000}, {1, 5, 10}, {1, 9000000, 3750000}};
    for (const CASE& c : aZoom) {
        bDoubleRes = c.bVGA;
        pLayer->SetZoom(c.nAsked, 0, 0);
        EXPECT_EQ(pLayer->nScale, c.nExpected) << c.nAsked << " vga " << c.bVGA;
    }
    bDoubleRes = 0;
    struct TILT {
        int nAsked, nExpected;
    } aTilt[] = {{224, 225}, {226, 226}, {100, 225}, {6000, 6000}};
    for (const TILT& c : aTilt) {
        pLayer->SetPerspective(c.nAsked, 0);
        EXPECT_EQ(pLayer->nTilt, c.nExpected);
        EXPECT_EQ(pScreen->FindVar("nPerspectivAngleModifier")->GetInteger(), c.nExpected);
    }
}

TEST_F(MAPCONTROL, TheCentreWrapsItsLongitudeAndClampsItsLatitude)
{
    Make();
    struct CASE {
        int32_t x, y, xExpected, yExpected;
    } aCases[] = {
        {0, 700000000, 0, 610000000},        {0, -700000000, 0, -610000000},
        {181 * MAPDEG, 0, -179 * MAPDEG, 0}, {-181 * MAPDEG, 10, 179 * MAPDEG, 10},
        {180 * MAPDEG, 5, 180 * MAPDEG, 5},
    };
    for (const CASE& c : aCases) {
        pLayer->SetCenter(c.x, c.y, 0);
        EXPECT_EQ(pLayer->gcCenter.x, c.xExpected);
        EXPECT_EQ(pLayer->gcCenter.y, c.yExpected);
        EXPECT_EQ(theState->ptMapCentre.x, c.xExpected);
    }
}

TEST_F(MAPCONTROL, AZeroSizeRectangleZoomsTo24AndEndsFollowing)
{
    Make();
    GetMapViewState().bFollowGps = 1;
    pLayer->SetRotation(700, 0);
    pLayer->ZoomToRect(10 * MAPDEG, 47 * MAPDEG, 10 * MAPDEG, 47 * MAPDEG);
    EXPECT_EQ(pLayer->nScale, 24);
    EXPECT_EQ(pLayer->nRotation, 0u);
    EXPECT_EQ(pLayer->gcCenter.x, 10 * MAPDEG);
    EXPECT_EQ(GetMapViewState().bFollowGps, 0);
    // A real rectangle: its larger side fills the layer, with a fifth to spare.
    pLayer->ZoomToRect(9 * MAPDEG, 47 * MAPDEG, 10 * MAPDEG, 48 * MAPDEG);
    EXPECT_GT(pLayer->nScale, 40000);
    EXPECT_LT(pLayer->nScale, 60000);
}

TEST_F(MAPCONTROL, UserChangesEndTheAutomaticModesTheyContradict)
{
    Make();
    MAPVIEWSTATE& state = GetMapViewState();
    state.bFollowGps = state.bNorthUp = state.bHeadingUp = state.bAutoTiltOn = 1;
    state.bAutoZoomOn = 1;
    // From the program nothing ends.
    pLayer->SetZoom(2000, 0, 0);
    pLayer->SetRotation(100, 0);
    pLayer->SetPerspective(5000, 0);
    pLayer->SetCenter(pLayer->gcCenter.x + 10, pLayer->gcCenter.y, 0);
    EXPECT_EQ(state.bFollowGps + state.bNorthUp + state.bHeadingUp + state.bAutoTiltOn +
                  state.bAutoZoomOn,
              5);
    pLayer->SetZoom(3000, 1, 0);
    EXPECT_EQ(state.bAutoZoomOn, 0);
    pLayer->SetRotation(200, 1);
    EXPECT_EQ(state.bNorthUp, 0);
    EXPECT_EQ(state.bHeadingUp, 0);
    pLayer->SetPerspective(4000, 1);
    EXPECT_EQ(state.bAutoTiltOn, 0);
    pLayer->SetCenter(pLayer->gcCenter.x + 10, pLayer->gcCenter.y, 1);
    EXPECT_EQ(state.bFollowGps, 0);
    EXPECT_EQ(pLayer->bFollowCenter, 0);
    // Each of them ran the follow scripts anew.
    EXPECT_EQ(std::count(lControlLog.begin(), lControlLog.end(), "SetupFollowMode(0)"), 4);
}

TEST_F(MAPCONTROL, FollowAndGrabRunTheScreensScripts)
{
    Make();
    pLayer->SetMapMode(MAPMODE_NAVIGATE);
    MAPVIEWSTATE& state = GetMapViewState();
    StateVar("vcf_bAutoFollowModeOn")->SetInteger(1);
    state.bFollowGps = 1;
    state.bHeadingUp = 1;
    state.bAutoZoomOn = state.bAutoTiltOn = 1;
    bReceiving = 1;
    pLayer->TimerStep(); // the tick sees the link receiving
    lControlLog.clear();
    pLayer->SetupFollowMode();
    EXPECT_EQ(lControlLog,
              (std::vector<std::string>{"SetupFollowMode(0)", "Run script: [cb_browse_mapfollow]",
                                        "Run script: [cb_navigate_mapfollow]"}));
    EXPECT_EQ(pLayer->nLastUserActionTick, 0u);
    lControlLog.clear();
    pLayer->SetCenter(pLayer->gcCenter.x + 1000, pLayer->gcCenter.y, 1);
    EXPECT_EQ(lControlLog, (std::vector<std::string>{"SetupFollowMode(1)",
                                                     "Run script: [cb_navigate_mapgrabbed]"}));
    EXPECT_EQ(pLayer->nLastUserActionTick, nControlTick);
    // The timed return after "vcf_nAutoFollowTime" seconds without a user action.
    StateVar("vcf_nAutoFollowTime")->SetInteger(10);
    state.bNorthUp = 1;
    nControlTick += 10000;
    pLayer->TimerStep();
    EXPECT_EQ(state.bFollowGps, 0);
    nControlTick += 1;
    lControlLog.clear();
    pLayer->TimerStep();
    EXPECT_EQ(state.bFollowGps, 1);
    EXPECT_EQ(state.bHeadingUp, 0); // north-up stays
    EXPECT_EQ(state.bAutoZoomOn, 1);
    EXPECT_EQ(pLayer->nLastUserActionTick, 0u);
    EXPECT_EQ(lControlLog.front(), "SetupFollowMode(0)");
    // A saved view keeps the grabbed scripts from running.
    pLayer->SaveView();
    lControlLog.clear();
    pLayer->SetCenter(pLayer->gcCenter.x + 1000, pLayer->gcCenter.y, 1);
    EXPECT_EQ(lControlLog,
              (std::vector<std::string>{"SetupFollowMode(1)", "Run script: [cb_browse_mapfollow]",
                                        "Run script: [cb_navigate_mapfollow]"}));
    // Restored: centre, scale and follow as they were.
    pLayer->RestoreView();
    EXPECT_EQ(state.bFollowGps, 1);
    EXPECT_EQ(pLayer->bViewSaved, 0);
}

TEST_F(MAPCONTROL, TheNorthLockCyclesHeadingUpNorthUpAndOverview)
{
    Make();
    MAPVIEWSTATE& state = GetMapViewState();
    GetViewRecord()->dHeading = 90;
    state.bHeadingUp = 1;
    pLayer->SetRotation(1024, 0);
    pLayer->ToggleNorthLock();
    EXPECT_EQ(state.bNorthUp, 1);
    EXPECT_EQ(state.bHeadingUp, 0);
    EXPECT_EQ(pLayer->nRotation, 0u);
    // Within 3 s: on to the overview without north-up.
    nControlTick += 2999;
    pLayer->ToggleNorthLock();
    EXPECT_EQ(state.bOverview, 1);
    EXPECT_EQ(state.bNorthUp, 0);
    EXPECT_GE(pLayer->nScale, 4000);
    // Out of the overview: heading-up again, the scale restored.
    pLayer->ToggleNorthLock();
    EXPECT_EQ(state.bOverview, 0);
    EXPECT_EQ(state.bHeadingUp, 1);
    EXPECT_EQ(pLayer->nRotation, 1024u);
    EXPECT_EQ(pLayer->nScale, 1000);
    // After 3 s north-up stays on in the overview.
    pLayer->ToggleNorthLock();
    nControlTick += 3000;
    pLayer->ToggleNorthLock();
    EXPECT_EQ(state.bOverview, 1);
    EXPECT_EQ(state.bNorthUp, 1);
    EXPECT_EQ(std::count(lControlLog.begin(), lControlLog.end(), "sound 16"), 5);
}

TEST_F(MAPCONTROL, The2D3DChoiceIsWrittenPerModeUnlessInTheOverview)
{
    AddTextVar("bBrowseMapView2d3d", "3D");
    AddTextVar("bNavMapView2d3d", "3D");
    AddTextVar("vMapSettings2d3d", "3D");
    AddIntVar("nRotationAngle", 0);
    AddIntVar("nZoomLevel", 0);
    Make();
    pLayer->nMapMode = MAPMODE_BROWSE;
    pLayer->Store2D3DSetting(1);
    EXPECT_STREQ(pScreen->FindVar("bBrowseMapView2d3d")->szValue, "2D");
    EXPECT_STREQ(pScreen->FindVar("bNavMapView2d3d")->szValue, "3D");
    GetMapViewState().bOverview = 1;
    pLayer->nMapMode = MAPMODE_NAVIGATE;
    pLayer->Store2D3DSetting(1);
    EXPECT_STREQ(pScreen->FindVar("bNavMapView2d3d")->szValue, "3D");
    EXPECT_STREQ(pScreen->FindVar("vMapSettings2d3d")->szValue, "2D");
    pLayer->SetRotation(300, 0);
    pLayer->SetZoom(5000, 0, 0);
    EXPECT_EQ(pScreen->FindVar("nRotationAngle")->GetInteger(), 300);
    EXPECT_EQ(pScreen->FindVar("nZoomLevel")->GetInteger(), 5000);
}

TEST_F(MAPCONTROL, NightColoursFollowTheSunButNotBetweenMinus3AndMinus1)
{
    AddIntVar("bAutoNightMode", 1);
    Make();
    // Before any sun position the start value switches nothing, day or night.
    for (int nMode : {0, 1}) {
        theState->nNightMode = nMode;
        pLayer->SlowTick();
        EXPECT_EQ(theState->IsNightMode(), nMode);
    }
    MAPVIEWSTATE& state = GetMapViewState();
    state.bGpsPositionKnown = 1;
    state.gcGpsPosition = pLayer->gcCenter;
    struct CASE {
        double dElevation;
        int nBefore, nAfter;
    } aCases[] = {{-2.5, 0, 0}, {-2.5, 1, 1}, {-5, 0, 1}, {-1.5, 1, 1}, {5, 1, 0}, {-0.5, 1, 0}};
    for (const CASE& c : aCases) {
        theState->nNightMode = c.nBefore;
        pLayer->bSunComputed = 1;
        pLayer->nSunTick = nControlTick;
        pLayer->gcSunReference = state.gcGpsPosition;
        pLayer->dSunElevation = c.dElevation;
        pLayer->SlowTick();
        EXPECT_EQ(theState->IsNightMode(), c.nAfter) << c.dElevation;
        theState->nNightMode = c.nBefore;
        pLayer->TimerStep();
        EXPECT_EQ(theState->IsNightMode(), c.nBefore) << "the layer's own tick leaves them";
    }
}

TEST_F(MAPCONTROL, TheProgressTextShowsTheShareDoneAndHidesWithoutLegs)
{
    ALGOFAKE algo;
    Make(&algo);
    auto* pVector = new ZQUILAYER_VECTOR;
    auto* pText = new ZQUI_VECTOR_TEXT(pVector);
    pLayer->pProgressWidget = pText;
    algo.bRunning = 1;
    algo.nLegs = 2;
    algo.nActive = 1;
    algo.nProgress = 501;
    pLayer->TimerStep();
    EXPECT_EQ(Narrow(pText->GetText()), "75.0% done");
    EXPECT_TRUE(pText->IsVisible());
    algo.nLegs = 0; // no legs: no figure rather than a division by nothing
    pLayer->TimerStep();
    EXPECT_FALSE(pText->IsVisible());
    algo.nLegs = 3;
    algo.bRunning = 0;
    pLayer->TimerStep();
    EXPECT_FALSE(pText->IsVisible());
    pLayer->pProgressWidget = nullptr;
    pText->Release();
    pVector->Release();
}

// The contracts with the program's own description files end the program when broken.
struct MAPCONTROLFATAL {
};

TEST_F(MAPCONTROL, BrokenContractsWithTheScreenAreFatal)
{
    Make();
    struct CASE {
        const char* szWhat;
        void (*pfnBreak)(ZQMAPLAYER* p, ZQUISCREEN* s);
    } aCases[] = {
        {"a missing follow script",
         [](ZQMAPLAYER* p, ZQUISCREEN* s) {
             s->RemoveScript("cb_navigate_mapfollow");
             p->SetupFollowMode();
         }},
        {"a third map mode", [](ZQMAPLAYER* p, ZQUISCREEN*) { p->SetMapMode(2); }},
        {"a popup without its texts",
         [](ZQMAPLAYER* p, ZQUISCREEN* s) {
             auto* pPopup = new ZQUILAYER_VECTOR;
             pPopup->SetName("ui_cockpit_info");
             s->AddLayer(pPopup);
             p->gcCursor = p->gcCenter;
             p->ShowCursorInfo();
         }},
    };
    ZQSetFatalHook([] { throw MAPCONTROLFATAL(); });
    for (const CASE& c : aCases) {
        bool bFatal = false;
        try {
            c.pfnBreak(pLayer, pScreen);
        } catch (const MAPCONTROLFATAL&) {
            bFatal = true;
        }
        EXPECT_TRUE(bFatal) << c.szWhat;
    }
    ZQSetFatalHook(nullptr);
    EXPECT_EQ(GetMapViewState().bFollowGps, 0); // the third mode ended following first
}

// ---- The automatic view -------------------------------------------------------------------

class AUTOVIEW : public MAPTESTBASE
{
protected:
    void Drive(double dSpeed, int bManeuver, int nDistanceM)
    {
        MAPVIEWRECORD* r = GetViewRecord();
        r->dSpeed = r->dSmoothedSpeed = dSpeed;
        r->bNextManeuver = bManeuver;
        r->nNextManeuverDistance = nDistanceM;
        r->nNextManeuverDistanceCm = nDistanceM * 100;
    }
};

TEST_F(AUTOVIEW, InTheOverviewHeadingStaysNorthAndNeitherTiltNorZoomMove)
{
    Make();
    pLayer->SetViewMode(MAPVIEW_3D);
    GetMapViewState().bOverview = 1;
    GetViewRecord()->dHeading = 90;
    pLayer->nRotation = 500;
    Drive(80, 0, 0);
    int nTilt = pLayer->nTilt, nScale = pLayer->nScale;
    pLayer->FollowHeading(-1);
    pLayer->AutoTilt(-1);
    pLayer->AutoZoom(-1);
    EXPECT_EQ(pLayer->nRotation, 0u);
    EXPECT_EQ(pLayer->nTilt, nTilt);
    EXPECT_EQ(pLayer->nScale, nScale);
    // Out of it the map turns to the heading at once.
    GetMapViewState().bOverview = 0;
    pLayer->FollowHeading(10);
    EXPECT_EQ(pLayer->nRotation, 1024u);
}

TEST_F(AUTOVIEW, TheTargetScale)
{
    Make();
    struct CASE {
        double dSpeed;
        int bManeuver, nDistanceM, nMax, nCurrent;
        double dExpected;
    } aCases[] = {
        // Without a manoeuvre the speed alone: (zmax - zmin) x v / 100 + zmin.
        {10, 0, 0, 150, 100, 42},
        {5, 0, 0, 150, 100, 42},
        {100, 0, 0, 150, 100, 150},
        {130, 0, 0, 150, 100, 150},
        // 1000 m at 180 km/h is 20 s ahead: 1000 before the limits.
        {180, 1, 1000, 2000, 100, 1000},
        {180, 1, 1000, 150, 100, 150},
        // The speed for the time stops at 200: 3000 m are 54 s ahead, never less.
        {300, 1, 3000, 5000, 100, 300000.0 * 30 / 54 / 100},
        // Between 30 and 60 s it never zooms in within zmin..zmax.
        {30, 1, 400, 5000, 1000, 1000},
        // Beyond 60 s: zmax x the speed / 100.
        {40, 1, 3000, 150, 100, 60},
    };
    for (const CASE& c : aCases) {
        StateVar("vMaxAutoZoomValue")->SetInteger(c.nMax);
        pLayer->SetZoom(c.nCurrent, 0, 0);
        Drive(c.dSpeed, c.bManeuver, c.nDistanceM);
        pLayer->AutoZoom(-1);
        EXPECT_NEAR(pLayer->dScale, c.dExpected, 0.001) << c.dSpeed << " " << c.nDistanceM;
    }
}

TEST_F(AUTOVIEW, AScaleAboveZmaxIsSetToZmaxAtOnceAndStepsAreTraced)
{
    Make();
    pLayer->SetZoom(400, 0, 0);
    Drive(30, 1, 400); // 48 s ahead
    lZoomTrace.clear();
    pLayer->AutoZoom(500);
    EXPECT_EQ(pLayer->nScale, 150);
    EXPECT_EQ(lZoomTrace.front(), "AutoZoom: current 150.000 new 150.000");
    // A step towards a smaller target: by the factor 1 + dt x 0.2 / 1000.
    pLayer->SetZoom(120, 0, 0);
    Drive(10, 0, 0); // target 42
    lZoomTrace.clear();
    pLayer->AutoZoom(1000);
    EXPECT_NEAR(pLayer->dScale, 100.0, 0.001);
    EXPECT_EQ(lZoomTrace, (std::vector<std::string>{"AutoZoom: current 120.000 new 42.000",
                                                    "  Trying 100.000", "  Set to 100.000"}));
    // Both GPS quality flags: 1 + dt x 0.5 / 1000.
    GetMapViewState().abGpsQuality[0] = GetMapViewState().abGpsQuality[1] = 1;
    pLayer->AutoZoom(1000);
    EXPECT_NEAR(pLayer->dScale, 100.0 / 1.5, 0.001);
}

TEST_F(AUTOVIEW, DoubleResolutionComparesTheScaleDoubledAndScalesTheTilt)
{
    Make();
    bDoubleRes = 1;
    pLayer->SetViewMode(MAPVIEW_3D);
    Drive(50, 0, 0);
    pLayer->AutoTilt(-1);
    EXPECT_EQ(pLayer->nTilt, 5100);
    // The current 100 counts as 200, above zmax 150: set to zmax (75 on this screen) at once.
    pLayer->SetZoom(100, 0, 0);
    pLayer->AutoZoom(-1);
    EXPECT_NEAR(pLayer->dScale * 2, 90, 0.001); // target (150 - 30) x 0.5 + 30
}

TEST_F(AUTOVIEW, TheTiltJumpsAfterAPauseAndEasesOtherwise)
{
    Make();
    pLayer->SetViewMode(MAPVIEW_3D);
    pLayer->SetPerspective(6000, 0);
    Drive(50, 0, 0); // no manoeuvre: 2000 m, target 6900
    pLayer->AutoTilt(1000);
    EXPECT_EQ(pLayer->nTilt, 6450);
    Drive(50, 1, 100); // 10000 cm, fast: 3000
    pLayer->AutoTilt(-1);
    EXPECT_EQ(pLayer->nTilt, 3000);
    Drive(5, 1, 100); // slow: 4500
    pLayer->SetPerspective(4450, 0);
    pLayer->AutoTilt(200); // near: 20 per step
    EXPECT_EQ(pLayer->nTilt, 4470);
    pLayer->AutoTilt(1000);
    EXPECT_EQ(pLayer->nTilt, 4500);
    // The 2D view and a negative distance are left alone.
    Drive(5, 1, -1);
    pLayer->AutoTilt(-1);
    EXPECT_EQ(pLayer->nTilt, 4500);
}

TEST_F(AUTOVIEW, TwentySecondsBetweenStepsMakeTheSmoothedSpeedJump)
{
    Make();
    pLayer->bFrameComplete = 1;
    Drive(0, 0, 0);
    pLayer->UpdateAutoView();
    GetViewRecord()->dSpeed = 50;
    nControlTick += 500;
    pLayer->UpdateAutoView();
    EXPECT_NEAR(GetViewRecord()->dSmoothedSpeed, 10.0, 1e-9); // e = 0.2
    EXPECT_NEAR(pLayer->dSmoothedSpeed, 10.0, 1e-9);
    nControlTick += 20000;
    pLayer->UpdateAutoView();
    EXPECT_EQ(GetViewRecord()->dSmoothedSpeed, 50.0);
    // An incomplete frame skips the step.
    pLayer->bFrameComplete = 0;
    GetViewRecord()->dSpeed = 90;
    nControlTick += 20000;
    pLayer->UpdateAutoView();
    EXPECT_EQ(GetViewRecord()->dSmoothedSpeed, 50.0);
}

TEST_F(AUTOVIEW, TheOverviewComesWhenTheManoeuvreIsFarAndGoesWhenItIsNear)
{
    Make();
    MAPVIEWSTATE& state = GetMapViewState();
    StateVar("vMapNorthUpOnAutoZoom")->SetInteger(1);
    state.bAutoZoomOn = 1;
    Drive(50, 1, 2000); // near: arms the control
    pLayer->AutoOverview(100);
    EXPECT_EQ(state.bAutoZoomNorthUp, 1);
    EXPECT_EQ(state.bOverview, 0);
    Drive(50, 1, 3200); // inside the margin: nothing
    pLayer->AutoOverview(100);
    EXPECT_EQ(state.bOverview, 0);
    Drive(50, 1, 3301);
    pLayer->AutoOverview(100);
    EXPECT_EQ(state.bOverview, 1);
    EXPECT_EQ(pLayer->nScale, 4000);
    Drive(50, 1, 2999);
    pLayer->AutoOverview(100);
    EXPECT_EQ(state.bOverview, 0);
    EXPECT_EQ(pLayer->nScale, 270); // 1.8 x zmax in 2D
    EXPECT_EQ(state.bAutoZoomNorthUp, 1);
}

// ---- The cursor, pins and popups ----------------------------------------------------------

class MAPCURSOR : public MAPTESTBASE
{
protected:
    // The popup layer with its texts, and the popup buttons.
    void MakePopup()
    {
        pPopup = new ZQUILAYER_VECTOR;
        pPopup->SetName("ui_cockpit_info");
        pPopup->pLayer->SetSize(120, 0);
        pScreen->AddLayer(pPopup);
        for (const char* szName :
             {"txt_cck_1", "txt_cck_1b", "txt_cck_2", "txt_cck_3", "txt_cck_4", "txt_cck_5"})
            AddText(pPopup, szName);
        for (const char* szName :
             {"btn_navigate_popup_poinew", "btn_browse_popup_poinew", "btn_navigate_popup_poi",
              "btn_browse_popup_poi", "btn_browse_popup_pin", "btn_browse_popup_unpin"})
            AddText(pPopup, szName)->Hide();
    }
    std::string TextOf(const char* szName)
    {
        auto* p = dynamic_cast<ZQUI_VECTOR_TEXT*>(pScreen->FindWidget(szName));
        return p ? Narrow(p->GetText()) : "<none>";
    }
    int Shown(const char* szName)
    {
        auto* p = dynamic_cast<ZQUI_VECTOR_COMMON*>(pScreen->FindWidget(szName));
        return p && p->IsVisible();
    }
    ZQUILAYER_VECTOR* pPopup = nullptr;
};

TEST_F(MAPCURSOR, ATapSnapsOntoAPinCloserThan20Pixels)
{
    Make();
    ZQPOINT tap = At(120, 160);
    int tx = 0, ty = 0;
    pLayer->GeoToScreen(&tx, &ty, tap.x, tap.y);
    int bSeen19 = 0, bSeen20 = 0;
    for (int dx = 8; dx <= 14; dx++) {
        pLayer->lPins.Clear();
        ZQPOINT pin = At(120 + dx, 160 + 8);
        int px = 0, py = 0;
        pLayer->GeoToScreen(&px, &py, pin.x, pin.y);
        int d = std::abs(px - tx) + std::abs(py - ty);
        bSeen19 |= d == 19;
        bSeen20 |= d == 20;
        pLayer->lPins.Add(new HISTORYITEM_POSITION(pin.x, pin.y, 7, u"Pin"));
        pLayer->SetCursor(tap.x, tap.y, 1);
        int bSnapped = pLayer->gcCursor.x == pin.x && pLayer->gcCursor.y == pin.y;
        EXPECT_EQ(bSnapped, d < 20) << d;
        EXPECT_EQ((pLayer->nCursorHit & 2) != 0, d < 20);
        EXPECT_EQ(Narrow(pLayer->szSelectedName), d < 20 ? "Pin" : "");
    }
    EXPECT_TRUE(bSeen19 && bSeen20);
}

TEST_F(MAPCURSOR, APinAtTheGpsPositionNeedsTenMetresOfRoom)
{
    Make();
    MAPVIEWSTATE& state = GetMapViewState();
    EXPECT_EQ(pLayer->PutPinAtGps(), 0); // no position
    state.bGpsPositionValid = 1;
    state.gcGpsPosition = pLayer->gcCenter;
    const double dUnitsPerMetre = 360.0 * MAPDEG / 40000000.0;
    pLayer->lPins.Add(new HISTORYITEM_POSITION(
        state.gcGpsPosition.x, state.gcGpsPosition.y + int32_t(5 * dUnitsPerMetre), 1, u"Near"));
    EXPECT_EQ(pLayer->PutPinAtGps(), 0);
    pLayer->lPins[0]->y = state.gcGpsPosition.y + int32_t(15 * dUnitsPerMetre);
    EXPECT_EQ(pLayer->PutPinAtGps(), 1);
    ASSERT_EQ(pLayer->lPins.GetCount(), 2);
    EXPECT_EQ(pLayer->lPins[1]->x, state.gcGpsPosition.x);
    EXPECT_EQ(pLayer->nCursorHit, 0); // the cursor is not touched
}

TEST_F(MAPCURSOR, PinsComeBackFromTheUserDatabaseAndGoWithIt)
{
    Make();
    ZQPOINT a = At(100, 100);
    pLayer->SetCursor(a.x, a.y, 0);
    pLayer->TogglePin();
    EXPECT_EQ(pLayer->nCursorHit, 2);
    EXPECT_EQ(Narrow(static_cast<HISTORYITEM_POSITION*>(pLayer->lPins[0])->pName), "unnamed");
    ASSERT_EQ(theState->pHistory->GetCount(), 1);
    pLayer->Release();
    pLayer = nullptr;
    Make();
    ASSERT_EQ(pLayer->lPins.GetCount(), 1);
    EXPECT_EQ(pLayer->lPins[0]->x, a.x);
    // On the pin the toggle removes it, row and all.
    pLayer->SetCursor(a.x, a.y, 0);
    EXPECT_EQ(pLayer->nCursorHit, 2);
    pLayer->TogglePin();
    EXPECT_EQ(pLayer->lPins.GetCount(), 0);
    pLayer->Release();
    pLayer = nullptr;
    Make();
    EXPECT_EQ(pLayer->lPins.GetCount(), 0);
}

TEST_F(MAPCURSOR, APinThatCannotBeStoredStaysUntilTheEnd)
{
    Make();
    theUserDB.Close();
    pLayer->TogglePin();
    EXPECT_EQ(pLayer->lPins.GetCount(), 1);
    ASSERT_EQ(theUserDB.Open(u"Zerv.db"), 0);
    EXPECT_EQ(theUserDB.TableExists("PIN_V1"), 0);
}

TEST_F(MAPCURSOR, AfterTheLastPinTheWalkStartsAtTheFirst)
{
    Make();
    ZQPOINT a = At(50, 50), b = At(200, 300);
    pLayer->SetCursor(a.x, a.y, 0);
    pLayer->TogglePin();
    pLayer->SetCursor(b.x, b.y, 0);
    pLayer->TogglePin();
    std::vector<int32_t> lVisited;
    for (int i = 0; i < 3; i++) {
        pLayer->GotoNextPin();
        lVisited.push_back(pLayer->gcCursor.x);
    }
    EXPECT_NE(lVisited[0], lVisited[1]);
    EXPECT_EQ(lVisited[2], lVisited[0]);
    EXPECT_EQ(pLayer->gcCenter.x, lVisited[2]);
}

TEST_F(MAPCURSOR, ThePopupShowsThePlaceAndUpToFourItems)
{
    MakePopup();
    Make();
    for (int i = 0; i < 5; i++) {
        auto* pItem = new CURSORITEM;
        pItem->nKind = 2;
        std::u16string sName = u"Item " + std::u16string(1, char16_t('A' + i));
        pItem->pName = WStrDup(sName.c_str());
        pLayer->lItemsAtCursor.Add(pItem);
    }
    pLayer->gcCursor = At(120, 100);
    pLayer->ShowCursorInfo();
    EXPECT_EQ(TextOf("txt_cck_1"), ""); // no street there
    EXPECT_EQ(TextOf("txt_cck_1b"), "");
    EXPECT_EQ(TextOf("txt_cck_2"), "Item A");
    EXPECT_EQ(TextOf("txt_cck_5"), "Item D");
    EXPECT_EQ(pPopup->pLayer->nH, 19 * 5 + 16);
    EXPECT_EQ(pPopup->pLayer->nY, 105); // below a cursor in the upper half
    // The place text in two lines, each cut to 25 characters.
    ZQFree(pLayer->pCursorPlaceText);
    pLayer->pCursorPlaceText = WStrDup(u"Aeulestrasse 12\n9490 Vaduz, Liechtenstein and more");
    pLayer->gcCursor = At(120, 300);
    pLayer->ShowCursorInfo();
    EXPECT_EQ(TextOf("txt_cck_1"), "Aeulestrasse 12");
    EXPECT_EQ(TextOf("txt_cck_1b").size(), 25u);
    EXPECT_LT(pPopup->pLayer->nY, 300 - 5 - 100);
    // Off the map: the popup closes.
    pLayer->gcCursor = At(120, -50);
    pLayer->ShowCursorInfo();
    EXPECT_EQ(pPopup->pLayer->nH, 0);
}

TEST_F(MAPCURSOR, WithoutPopupInfoThePopupStaysClosed)
{
    MakePopup();
    AddIntVar("bPopupInfo", 0);
    Make();
    pPopup->pLayer->SetSize(120, 50);
    pLayer->SetCursor(pLayer->gcCenter.x, pLayer->gcCenter.y, 1);
    // A place at the cursor (the test has no map to name one).
    pLayer->pCursorPlaceText = WStrDup(u"Aeulestrasse 12");
    pLayer->UpdateCockpitInfo();
    EXPECT_EQ(pPopup->pLayer->nH, 0);
    pScreen->FindVar("bPopupInfo")->SetInteger(1);
    pLayer->UpdateCockpitInfo();
    EXPECT_EQ(pPopup->pLayer->nH, 19 + 16);
}

// The popup says what lies at the cursor once the cursor moved, and gives the map back 8 s
// later, or at once when the map is dragged (a tap's small wander is no drag); the next move of
// the cursor opens it again, and a new frame does not.
TEST_F(MAPCURSOR, ThePopupClosesAWhileAfterTheCursorMovedAndWhenTheMapIsDragged)
{
    MakePopup();
    AddIntVar("bPopupInfo", 1);
    Make();
    const int nOpen = 19 + 16; // the place's line
    auto MoveCursor = [&] {
        pLayer->SetCursor(pLayer->gcCenter.x, pLayer->gcCenter.y, 1);
        // A place at the cursor (the test has no map to name one).
        pLayer->pCursorPlaceText = WStrDup(u"Aeulestrasse 12");
        pLayer->UpdateCockpitInfo();
    };
    MoveCursor();
    EXPECT_EQ(pPopup->pLayer->nH, nOpen);
    nControlTick += 8000;
    pLayer->TimerStep();
    EXPECT_EQ(pPopup->pLayer->nH, nOpen) << "still within its time";
    nControlTick += 1;
    pLayer->TimerStep();
    EXPECT_EQ(pPopup->pLayer->nH, 0);
    pLayer->Refresh(0);
    EXPECT_EQ(pPopup->pLayer->nH, 0) << "a new frame leaves it closed";
    MoveCursor();
    EXPECT_EQ(pPopup->pLayer->nH, nOpen);
    pLayer->OnMouse(ZQUI_PEN_DOWN, 100, 150);
    pLayer->OnMouse(ZQUI_PEN_MOVE, 110, 160);
    EXPECT_EQ(pPopup->pLayer->nH, nOpen) << "a tap's wander";
    pLayer->OnMouse(ZQUI_PEN_MOVE, 140, 190);
    EXPECT_EQ(pPopup->pLayer->nH, 0) << "a drag";
    pLayer->OnMouse(ZQUI_PEN_UP, 140, 190);
    EXPECT_EQ(pPopup->pLayer->nH, 0);
}

// Far out, beyond the maps, no place is named and nothing lies at the cursor: no empty panel
// covers the map.
TEST_F(MAPCURSOR, NoPlaceAndNoItemLeaveThePopupClosed)
{
    MakePopup();
    Make();
    pPopup->pLayer->SetSize(120, 50);
    pLayer->gcCursor = At(120, 100);
    pLayer->ShowCursorInfo();
    EXPECT_EQ(pPopup->pLayer->nH, 0);
    // One item is a line of its own, with the empty place line above it.
    auto* pItem = new CURSORITEM;
    pItem->nKind = 2;
    pItem->pName = WStrDup(u"Item A");
    pLayer->lItemsAtCursor.Add(pItem);
    pLayer->ShowCursorInfo();
    EXPECT_EQ(pPopup->pLayer->nH, 19 * 2 + 16);
}

TEST_F(MAPCURSOR, AnEmptyItemListShowsOnlyTheNewPoiButtons)
{
    MakePopup();
    Make();
    pLayer->RefreshItemsAtCursor();
    EXPECT_EQ(Shown("btn_navigate_popup_poinew") + Shown("btn_browse_popup_poinew"), 2);
    EXPECT_EQ(Shown("btn_navigate_popup_poi") + Shown("btn_browse_popup_poi"), 0);
    // The pin buttons follow what the cursor sits on.
    pLayer->nCursorHit = 2;
    pLayer->UpdatePopupButtons(0);
    EXPECT_EQ(Shown("btn_browse_popup_unpin"), 1);
    EXPECT_EQ(Shown("btn_browse_popup_pin"), 0);
}

TEST_F(MAPCURSOR, OpeningTheSelectedPoiTwiceDoesNothingTheSecondTime)
{
    Make();
    auto* pVector = new ZQUILAYER_VECTOR;
    auto* pList = new ZQUI_VECTOR_LISTBOX(pVector);
    pList->nSelectedItem = 3; // beyond the items
    EXPECT_EQ(pLayer->EditOrViewSelectedPoi(pList, 0), ZQUI_OK);
    EXPECT_EQ(pList->nSelectedItem, -1);
    EXPECT_EQ(pLayer->EditOrViewSelectedPoi(pList, 0), ZQUI_OK);
    EXPECT_EQ(pLayer->EditOrViewSelectedPoi(nullptr, 1), ZQUI_OK);
    pList->Release();
    pVector->Release();
}

// The "New" row after the items adds the cursor as a user POI.
TEST_F(MAPCURSOR, TheNewRowAfterTheItemsOpensTheAddPoiState)
{
    Make();
    auto* pAdd = new ZQUISTATE(pScreen);
    pAdd->SetName("st_addptaspoi");
    pScreen->RegisterState(pAdd);
    auto* pItem = new CURSORITEM;
    pItem->nKind = 2;
    pItem->pName = WStrDup(u"Home");
    pLayer->lItemsAtCursor.Add(pItem);
    auto* pVector = new ZQUILAYER_VECTOR;
    auto* pList = new ZQUI_VECTOR_LISTBOX(pVector);
    pList->nSelectedItem = 1; // "New"
    EXPECT_EQ(pLayer->EditOrViewSelectedPoi(pList, 0), ZQUI_OK);
    EXPECT_EQ(pScreen->CurrentState(), pAdd);
    EXPECT_EQ(pList->nSelectedItem, -1);
    pList->Release();
    pVector->Release();
}

// The cursor info popup keeps the mini-status widgets uncovered: it moves left of them.
TEST_F(MAPCURSOR, ThePopupMovesLeftOfTheMiniStatusWidgets)
{
    MakePopup();
    Make();
    auto* pStatusLayer = new ZQUILAYER_VECTOR;
    pScreen->AddLayer(pStatusLayer);
    ZQUI_VECTOR_TEXT* pFirst = AddText(pStatusLayer, "ministatus1");
    ZQUI_VECTOR_TEXT* pSecond = AddText(pStatusLayer, "ministatus2");
    for (ZQUI_VECTOR_TEXT* p : {pFirst, pSecond}) {
        p->nContentW = 40;
        p->nContentH = 60;
        p->Show();
    }
    pFirst->nScreenX = 200, pFirst->nScreenY = 100;
    pSecond->nScreenX = 160, pSecond->nScreenY = 100;
    pLayer->apMiniStatus[0] = pFirst;
    pLayer->apMiniStatus[1] = pSecond;
    pLayer->gcCursor = At(160, 100);
    pLayer->ShowCursorInfo();
    // Below the cursor, 120 wide from column 100: over both; left of the second, then of the
    // first, which it no longer reaches.
    EXPECT_EQ(pPopup->pLayer->nX, 160 - 120 - 3);
    // Above them, or with them hidden, the popup keeps its place.
    pSecond->Hide();
    pFirst->Hide();
    pLayer->ShowCursorInfo();
    EXPECT_EQ(pPopup->pLayer->nX, 100);
}

TEST_F(MAPCURSOR, TheDebugTapPutsAGpsFixInsteadOfTheCursor)
{
    Make();
    MAPVIEWSTATE& state = GetMapViewState();
    state.gcGpsPosition = pLayer->gcCenter;
    ZQPOINT east{pLayer->gcCenter.x + MAPDEG / 100, pLayer->gcCenter.y};
    // The key alone, without the switch: an ordinary cursor move.
    state.bDebugTapKey = 1;
    bVehiclePlacedByHand = 0;
    pLayer->SetCursor(east.x, east.y, 1);
    EXPECT_EQ(pLayer->gcCursor.x, east.x);
    EXPECT_EQ(MapViewDebugFixCount(), 0);
    EXPECT_EQ(bVehiclePlacedByHand, 0);
    ASSERT_EQ(theSysIni->Parse("[debug]\nclickygps = 1\n"), 1);
    pLayer->SetCursor(pLayer->gcCenter.x, pLayer->gcCenter.y, 0); // the program's own: a move
    EXPECT_EQ(pLayer->gcCursor.x, pLayer->gcCenter.x);
    pLayer->SetCursor(east.x, east.y, 1);
    EXPECT_EQ(pLayer->gcCursor.x, pLayer->gcCenter.x); // the cursor stays
    ASSERT_EQ(MapViewDebugFixCount(), 1);
    // The vehicle was placed by hand: the matcher must not take the jump as driven.
    EXPECT_EQ(bVehiclePlacedByHand, 1);
    bVehiclePlacedByHand = 0;
    const MAPDEBUGFIX* pFix = MapViewLastDebugFix();
    EXPECT_DOUBLE_EQ(pFix->dLongitude, double(east.x) / MAPDEG);
    EXPECT_DOUBLE_EQ(pFix->dSpeed, 20.0);
    EXPECT_DOUBLE_EQ(pFix->dHdop, 25.0);
    EXPECT_EQ(pFix->bHeading, 1);
    EXPECT_DOUBLE_EQ(pFix->dHeading, 90.0); // due east of the last position
    EXPECT_EQ(state.bFollowGps, 1);
    EXPECT_EQ(state.bHeadingUp, 1);
    EXPECT_EQ(state.bAutoZoomOn + state.bAutoTiltOn + state.bAutoZoomNorthUp, 0);
    // A second tap in the same tick keeps the heading the record has.
    pLayer->SetCursor(east.x, east.y + 1000, 1);
    EXPECT_EQ(MapViewLastDebugFix()->bHeading, 0);
}

// ---- Pen input ----------------------------------------------------------------------------

class MAPPENINPUT : public MAPTESTBASE
{
protected:
    void Pen(int nEvent, int x, int y) { pLayer->OnMouse(nEvent, x, y); }
};

TEST_F(MAPPENINPUT, AShortTapMovesTheCursorUnlessThePenTravelledTooFar)
{
    struct CASE {
        int nBack, bMoves;
    } aCases[] = {{10, 1}, {11, 0}};
    for (const CASE& c : aCases) {
        Make();
        ZQPOINT before = pLayer->gcCursor;
        Pen(ZQUI_PEN_DOWN, 100, 100);
        Pen(ZQUI_PEN_MOVE, 110, 100);
        Pen(ZQUI_PEN_MOVE, 110 - c.nBack, 100);
        nControlTick += 250;
        Pen(ZQUI_PEN_UP, 110 - c.nBack, 100);
        EXPECT_EQ(pLayer->nPenTravel, 10 + c.nBack);
        EXPECT_EQ(pLayer->gcCursor.x != before.x, c.bMoves != 0) << c.nBack;
        EXPECT_EQ(std::count(lControlLog.begin(), lControlLog.end(), "sound 17"), c.bMoves);
        pLayer->Release();
        pLayer = nullptr;
    }
}

TEST_F(MAPPENINPUT, DraggingStopsAtTheLatitudeLimitAndWrapsTheLongitude)
{
    Make();
    pLayer->SetZoom(7500000, 0, 0);
    pLayer->SetCenter(179 * MAPDEG, 600000000, 0);
    Pen(ZQUI_PEN_DOWN, 120, 100);
    for (int i = 1; i <= 10; i++)
        Pen(ZQUI_PEN_MOVE, 120 - 10 * i, 100 + 20 * i);
    EXPECT_EQ(pLayer->gcCenter.y, 610000000);
    EXPECT_LE(int64_t(pLayer->gcCenter.x), int64_t(180) * MAPDEG);
    EXPECT_GE(int64_t(pLayer->gcCenter.x), -int64_t(180) * MAPDEG);
    Pen(ZQUI_PEN_UP, 20, 300);
    // In 3D the dragged centre is normalised too.
    pLayer->SetViewMode(MAPVIEW_3D);
    pLayer->SetCenter(int32_t(179.9 * MAPDEG), 609000000, 0);
    Settle();
    Pen(ZQUI_PEN_DOWN, 120, 200);
    for (int i = 1; i <= 10; i++) {
        Pen(ZQUI_PEN_MOVE, 120 - 10 * i, 200 + 10 * i);
        Settle();
        EXPECT_LE(pLayer->gcCenter.y, 610000000);
        EXPECT_LE(int64_t(pLayer->gcCenter.x), int64_t(180) * MAPDEG);
        EXPECT_GE(int64_t(pLayer->gcCenter.x), -int64_t(180) * MAPDEG);
    }
}

TEST_F(MAPPENINPUT, AStillPressActsAtTheNextTickAfter300Ms)
{
    Make();
    ZQPOINT before = pLayer->gcCursor;
    Pen(ZQUI_PEN_DOWN, 40, 60);
    nControlTick += 300;
    pLayer->TimerStep();
    EXPECT_EQ(pLayer->gcCursor.x, before.x);
    nControlTick += 50;
    pLayer->TimerStep();
    ZQPOINT pressed = At(40, 60);
    EXPECT_EQ(pLayer->gcCursor.x, pressed.x);
    EXPECT_EQ(pLayer->bPopupOpen, 1);
    EXPECT_EQ(pLayer->bPenDown, 0);
    lControlLog.clear();
    pLayer->SetCursor(before.x, before.y, 0);
    Pen(ZQUI_PEN_UP, 40, 60);
    EXPECT_EQ(pLayer->gcCursor.x, before.x); // the release does nothing more
    EXPECT_TRUE(lControlLog.empty());
}

TEST_F(MAPPENINPUT, TheCompassTogglesTheNorthLockOnceAndNeverDrags)
{
    Make();
    ZQPOINT centre = pLayer->gcCenter;
    Pen(ZQUI_PEN_DOWN, 22, 25);
    Pen(ZQUI_PEN_MOVE, 60, 80);
    Pen(ZQUI_PEN_UP, 22, 25);
    EXPECT_EQ(GetMapViewState().bNorthUp, 1);
    EXPECT_EQ(pLayer->gcCenter.x, centre.x);
    EXPECT_EQ(pLayer->gcCenter.y, centre.y);
    EXPECT_EQ(std::count(lControlLog.begin(), lControlLog.end(), "sound 16"), 1);
    // A drag released over the compass ends there: no long press follows.
    Pen(ZQUI_PEN_DOWN, 120, 200);
    Pen(ZQUI_PEN_MOVE, 22, 25);
    Pen(ZQUI_PEN_UP, 22, 25);
    EXPECT_EQ(GetMapViewState().bNorthUp, 1);
    EXPECT_EQ(pLayer->bPenDown, 0);
}

TEST_F(MAPPENINPUT, TheZoomBarScalesByThePensPlaceAlongIt)
{
    Make();
    pLayer->nZoomControlY = 280;
    Pen(ZQUI_PEN_DOWN, 87 + 64, 285);
    Pen(ZQUI_PEN_MOVE, 87 + 32, 290);
    EXPECT_EQ(pLayer->nScale, 2000);
    Pen(ZQUI_PEN_MOVE, 87 + 32, 200); // off the bar: swallowed
    EXPECT_EQ(pLayer->nScale, 2000);
    Pen(ZQUI_PEN_UP, 87 + 32, 290);
    EXPECT_EQ(pLayer->nZoomDragScale, 0);
}

TEST_F(MAPPENINPUT, ATapOnThe3DSkyPlaysTheOffMapSoundAndLeavesTheCursor)
{
    Make();
    pLayer->SetViewMode(MAPVIEW_3D);
    Settle();
    ZQPOINT before = pLayer->gcCursor;
    pLayer->TapAt(120, 2);
    EXPECT_EQ(pLayer->gcCursor.x, before.x);
    EXPECT_EQ(lControlLog, (std::vector<std::string>{"sound 18"}));
}

// A session as a user would have it, against the calls and variables it must leave.
TEST_F(MAPPENINPUT, AScriptedSession)
{
    AddIntVar("nZoomLevel", 1000);
    Make();
    MAPVIEWSTATE& state = GetMapViewState();
    StateVar("vcf_bAutoFollowModeOn")->SetInteger(1);
    StateVar("vcf_nAutoFollowTime")->SetInteger(5);
    pLayer->SetMapMode(MAPMODE_NAVIGATE);
    state.bFollowGps = state.bHeadingUp = 1;
    state.bAutoZoomOn = state.bAutoTiltOn = 1;
    bReceiving = 1;
    pLayer->TimerStep(); // the link starts receiving: follow
    Pen(ZQUI_PEN_DOWN, 100, 100);
    Pen(ZQUI_PEN_MOVE, 130, 100); // a drag grabs the map
    Pen(ZQUI_PEN_UP, 130, 100);
    nControlTick += 1000;
    Pen(ZQUI_PEN_DOWN, 60, 200); // a tap
    nControlTick += 100;
    Pen(ZQUI_PEN_UP, 60, 200);
    Pen(ZQUI_PEN_DOWN, 20, 20); // the compass
    Pen(ZQUI_PEN_UP, 20, 20);
    nControlTick += 5001;
    pLayer->TimerStep(); // the timed return
    EXPECT_EQ(lControlLog, (std::vector<std::string>{
                               "SetupFollowMode(0)", "Run script: [cb_browse_mapfollow]",
                               "Run script: [cb_navigate_mapfollow]", // navigate mode
                               "SetupFollowMode(0)", "Run script: [cb_browse_mapfollow]",
                               "Run script: [cb_navigate_mapfollow]", "SetupFollowMode(1)",
                               "Run script: [cb_navigate_mapgrabbed]", "sound 17", "sound 16",
                               "SetupFollowMode(1)", "Run script: [cb_navigate_mapgrabbed]",
                               "SetupFollowMode(0)", "Run script: [cb_browse_mapfollow]",
                               "Run script: [cb_navigate_mapfollow]"}));
    EXPECT_EQ(state.bFollowGps, 1);
    EXPECT_EQ(state.bNorthUp, 1);
    EXPECT_EQ(state.bHeadingUp, 0);
    EXPECT_EQ(pScreen->FindVar("nZoomLevel")->GetInteger(), 1000);
}

// In 3D a drag that ends at the horizon or in the sky moves the map no further than the
// ground an eighth of the view below the horizon: it never throws the centre out of sight.
TEST_F(MAPPENINPUT, A3DDragToTheHorizonMovesTheMapOnlyAsFarAsTheGroundInView)
{
    Make();
    pLayer->SetViewMode(MAPVIEW_3D);
    Settle();
    const int H = pLayer->nLayerHeight;
    const int nHorizon = H / 2 + pLayer->nHorizon;
    ASSERT_GT(nHorizon, 0) << "the view shows sky";
    ASSERT_LT(nHorizon + H / 8, H - 10);
    const ZQPOINT before = pLayer->gcCenter;
    // The ground the pen may reach: from the press to an eighth of the view below the horizon.
    const ZQPOINT a = At(120, H - 10), b = At(120, nHorizon + H / 8);
    const int64_t nMost = std::abs(int64_t(a.x) - b.x) + std::abs(int64_t(a.y) - b.y);
    Pen(ZQUI_PEN_DOWN, 120, H - 10);
    Pen(ZQUI_PEN_MOVE, 120, nHorizon + 1);
    Settle();
    Pen(ZQUI_PEN_MOVE, 120, nHorizon - 20); // the sky
    Settle();
    Pen(ZQUI_PEN_UP, 120, nHorizon - 20);
    const int64_t nMoved = std::abs(int64_t(pLayer->gcCenter.x) - before.x) +
                           std::abs(int64_t(pLayer->gcCenter.y) - before.y);
    EXPECT_GT(nMoved, 0) << "the drag moved the map";
    EXPECT_LE(nMoved, nMost + nMost / 8);
}
