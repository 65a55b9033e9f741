// The main screen's periodic update (the camera from held keys and hold requests, safe mode,
// the clock fields, quick volume, the guide-distance bar, prediction's limits, the route error
// box), its GPS alerts and status, the voice boost with speed, and the power rules, on a main
// screen with fake ticks, the application state and a GPS driver whose state the tests set.
#include "src/model/gpsdatamodel/gpsdatamodel.h"
#include "src/sound/soundsystem.h"
#include "src/view/directionslayer.h"
#include "src/view/indicatorlights.h"
#include "tests/src/view/viewtesting.h"
#include "tests/tools/nmeawriter.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zquiscriptbuilder.h"
#include "tests/tools/narrowtext.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/debugfigures.h"
#include "gpslib/globals/systemconfig.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/filesys/zqzipfs.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"

#include <chrono>
#include <atomic>
#include <climits>
#include <functional>
#include <pty.h>
#include <sys/stat.h>
#include <thread>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{

// The fake ticks; the GPS poll thread of the receiver test reads them too.
std::atomic<uint32_t> nMainNow{0};
// Installed as the tick source, so time moves just as far as a test adds to nMainNow. Waiting in
// real time changes nothing the view measures.
uint32_t MainNow()
{
    return nMainNow;
}
int64_t nCalendar = 0;
// Stands in for the wall clock once a test installs it; nCalendar is in seconds since 1970, UTC.
int64_t Calendar()
{
    return nCalendar;
}

std::vector<std::string> aPowerLog;
// Text and argument are joined with nothing between them, so the tests compare the whole string,
// such as "ZQKeepBackLightOnMIP(1[ON], reset 0)".
void PowerLine(const char* szText, const char* szArgument)
{
    aPowerLog.push_back(std::string(szText) + szArgument);
}

} // namespace

// Base of the fixtures here. A test puts a state into the driver's data, the application state or
// the script variables, moves the fake clock, and calls Update() through Tick() or one of the
// view's steps directly. Results are read from the view's fields, from aHeard (alerts) and from
// aPowerLog (power requests). Much of this state is program-wide, so what SetUp installs TearDown
// has to put back.
class MAINUPDATE : public VIEWTEST
{
protected:
    void SetUp() override
    {
        // Kept because SetDouble() replaces the host; TearDown puts this copy back.
        savedHost = ZQUIGetHost();
        // The globals and the system configuration are made before the base fixture's set-up and
        // destroyed after its tear-down, so they exist for as long as the view is in use.
        CreateAppGlobals();
        CreateSystemConfig();
        // nMainNow is a global and keeps its value between tests; each test has to start from the
        // same tick.
        nMainNow = 100000;
        ZQOSSetTickSource(&MainNow);
        VIEWTEST::SetUp();
        // Made but not started: no thread reads a port, so a test may write nState and Data
        // directly. The receiver test replaces this model with a started one.
        pGpsDataModel = new GpsDataModel(pView);
        pGpsDataModel->nState = GPSSTATE_CONNECTED;
        // Alerts from the directions layer end in aHeard by name. The context pointer lets the
        // static callback find this fixture.
        pView->pDirections->pfnSound = &Heard;
        pView->pDirections->pSoundContext = this;
        aHeard.clear();
        aPowerLog.clear();
        ZQSetPowerLogHook(&PowerLine);
        // The left-hand numbers are the key codes that the tests pass to Key(): Key(1, 33) presses
        // ZOOMIN, Key(2, 33) lets it go. The feature names are registered before the parse, which
        // uses them on the right-hand side.
        ZQINIREAD keys;
        HwKeyHandler::UseFeatureNames(&keys);
        keys.Parse("[default]\n38 = MOVEUP\n40 = MOVEDOWN\n37 = MOVELEFT\n39 = MOVERIGHT\n"
                   "33 = ZOOMIN\n34 = ZOOMOUT\n65 = ROTATERIGHT\n66 = ROTATELEFT\n"
                   "67 = TILTDOWN\n68 = TILTUP\n69 = VOLUMEUP\n70 = VOLUMEDOWN\n");
        pView->hwKeys.Bind(keys, "PC_EMU");
    }
    void TearDown() override
    {
        ZQSetPowerLogHook(nullptr);
        // Just the tests that need sound create this object; for the others the pointer is null
        // and delete does nothing.
        delete theSoundSystem;
        theSoundSystem = nullptr;
        // The map view remembers the receiving state it last saw program-wide: not receiving,
        // as the next test starts.
        pGpsDataModel->nState = GPSSTATE_OFFLINE;
        if (pView->pMapLayer)
            pView->pMapLayer->TimerStep();
        // Deleted after the map's timer step above, so that step still finds the offline state
        // just set.
        delete pGpsDataModel;
        pGpsDataModel = nullptr;
        VIEWTEST::TearDown();
        ResetMapViewState(); // the follow flags are the program's
        ZQOSSetTickSource(nullptr);
        ZQOSSetSystemTimeSource(nullptr);
        DestroySystemConfig();
        DestroyAppGlobals();
        ZQUISetHost(&savedHost);
    }
    // Static because the hook is a plain function pointer. A null name is recorded as an empty
    // string, since building a std::string from null is undefined.
    static void Heard(void* pContext, int, const char* szName)
    {
        static_cast<MAINUPDATE*>(pContext)->aHeard.push_back(szName ? szName : "");
    }
    // The map view, shown, following, its last frame complete.
    ZQMAPLAYER* Map()
    {
        // Empty scripts stand in for those the skin would bring; one that the test has already
        // built under the same name is kept.
        for (const char* szName : {"cb_browse_mapfollow", "cb_navigate_mapfollow",
                                   "cb_browse_mapgrabbed", "cb_navigate_mapgrabbed"})
            if (!pView->FindScript(szName))
                BuildScript(pView, szName, {});
        // The layer is made on the first call. Later calls in the same test return the same one
        // and merely renew its frame flags.
        if (!pView->pMapLayer) {
            Window();
            ZQUILAYER* pLayer = pView->CreateLayer("MAP");
            pLayer->SetName("map");
            pView->AddLayer(pLayer);
            pLayer->Attach();
            pLayer->pLayer->Show(1);
        }
        FrameDone();
        return pView->pMapLayer;
    }
    // Puts the map into the state after a finished drawing: nothing requested, the frame complete,
    // no refresh of its own. Prediction depends on these flags, so its test calls this again
    // before each update.
    void FrameDone()
    {
        ZQMAPLAYER* pMap = pView->pMapLayer;
        pMap->bFrameRequested = 0;
        pMap->bFrameComplete = 1;
        pMap->bAutoRefresh = 0;
    }
    // Creates the window once; the helpers that need one may call it in any order.
    void Window()
    {
        if (!pView->pWindow)
            pView->SetWindow(0, 0, 240, 320);
    }
    // Event 1 is a press and 2 a release. The same code goes into both code arguments of OnKey().
    void Key(int nEvent, int nCode) { pView->OnKey(nEvent, nCode, nCode); }
    // The clock moves before the update, so Update() already sees the new time. At 20 ms a tick,
    // Tick(30) is 600 ms and Tick(50) one second.
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            nMainNow += 20;
            pView->Update();
        }
    }
    // The driver's fix: a 3D fix at the speed, or none.
    void Fix(bool bValid, double dSpeed = 0)
    {
        // Writes the driver's data and the application state together, because the checks under
        // test read from both. The speed is stored even without a valid fix, which lets a test
        // show that a fast but invalid reading is ignored.
        GPSDATA& d = pGpsDataModel->Data;
        d.nFixMode = bValid ? GPSFIXMODE_3D : GPSFIXMODE_NO_FIX;
        d.nFixStatus = bValid ? GPSFIXSTATUS_FIX : GPSFIXSTATUS_NO_FIX;
        theState->bGpsFixValid = bValid;
        theState->fGpsSpeed = dSpeed;
    }
    // One vector layer shared by the text and sprite widgets of a test, made when the first of
    // them is asked for.
    ZQUILAYER_VECTOR* Lay()
    {
        if (!pLay) {
            Window();
            pLay = AddLayer<ZQUILAYER_VECTOR>("VECTOR", "lay", 30);
        }
        return pLay;
    }
    ZQUI_VECTOR_TEXT* Text(const char* szName)
    {
        // The name is set before the widget is registered, since the view looks up fields such as
        // "l_time" by name.
        auto* p = new ZQUI_VECTOR_TEXT(Lay());
        p->SetName(szName);
        pView->RegisterWidget(p);
        return p;
    }
    ZQUI_VECTOR_SPRITE* Sprite(const char* szName, const char* szPicture)
    {
        // The picture is loaded at once, because tests read its bitmap width and its number of
        // phases.
        auto* p = new ZQUI_VECTOR_SPRITE(Lay());
        p->SetName(szName);
        p->pPicture = new ZQUISPRITE(szPicture);
        p->pPicture->Load();
        pView->RegisterWidget(p);
        return p;
    }

    // Double-resolution mode through the UI framework's host.
    void SetDouble(int bOn)
    {
        // Static because the host's callback is a plain function pointer: the lambda can't capture
        // bOn, but it can read a static variable.
        static int bDouble;
        bDouble = bOn;
        ZQUIHOST host = ZQUIGetHost();
        host.pfnIsDoubleResolution = [] { return bDouble; };
        ZQUISetHost(&host);
    }

    std::vector<std::string> aHeard;
    ZQUILAYER_VECTOR* pLay = nullptr;
    ZQUIHOST savedHost{};
};

using MAINUPDATEDeathTest = MAINUPDATE;

// ---- The camera ----------------------------------------------------------------------------

TEST_F(MAINUPDATE, ZoomStepsKeepTheScaleLimitsHalvedOnADoubleDisplay)
{
    ZQMAPLAYER* pMap = Map();
    // A step is 3 percent, and the result is held between 20 and 7500000. So 7400000 x 1.03 =
    // 7622000 ends at 7500000, 21 / 1.03 = 20.39 at 20, and 20 / 1.03 = 19.4 is lifted back to 20.
    struct {
        int nFrom;
        bool bIn;
        int nTo;
    } aCases[] = {
        {20, false, 21},           // 20 x 1.03 truncates to 20: at least one more
        {1000, false, 1030},       //
        {1000, true, 970},         // 1000 / 1.03 = 970.87
        {20, true, 20},            // the least scale
        {21, true, 20},            //
        {7500000, false, 7500000}, // the largest
        {7400000, false, 7500000},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::to_string(c.nFrom) + (c.bIn ? " in" : " out"));
        pMap->SetZoom(c.nFrom, 1, 0);
        // Makes sure that SetZoom() took the starting scale as given; otherwise the step below
        // would be measured from another value.
        ASSERT_EQ(pMap->nScale, c.nFrom);
        if (c.bIn)
            pView->ZoomInStep();
        else
            pView->ZoomOutStep();
        EXPECT_EQ(pMap->nScale, c.nTo);
    }
}

// A press of a zoom key or button is one step, the scale halved or doubled, even when it is let
// go before the next update (an input script's key, a quick tap). Held on, it zooms on after a
// pause, every 30 ms of the clock however often the updates come.
TEST_F(MAINUPDATE, AZoomPressHalvesOrDoublesTheScaleAndAHoldZoomsOnByTheClock)
{
    ZQMAPLAYER* pMap = Map();
    // The map's "+" and "-" as the skin has them: the press holds, the release lets go.
    ZQUISCRIPT* pInDown = BuildScript(pView, "sc_in_down", {"0 START_STOP_ZOOM 0, 1"});
    ZQUISCRIPT* pInUp = BuildScript(pView, "sc_in_up", {"0 START_STOP_ZOOM 0, 0"});
    // The first argument is the direction, 0 for in and 1 for out; the second is 1 for the press
    // and 0 for the release.
    ZQUISCRIPT* pOutDown = BuildScript(pView, "sc_out_down", {"0 START_STOP_ZOOM 1, 1"});
    ZQUISCRIPT* pOutUp = BuildScript(pView, "sc_out_up", {"0 START_STOP_ZOOM 1, 0"});
    struct {
        const char* szName;
        std::function<void(int)> press; // 1 down, 0 up
        // The scale before the press and after its one step. 7000000 doubled would be 14000000 and
        // stops at 7500000; 30 halved would be 15 and stops at 20.
        int nFrom, nTo;
    } aCases[] = {
        {"Page Down", [&](int b) { Key(b ? 1 : 2, 34); }, 1000, 2000},
        {"Page Up", [&](int b) { Key(b ? 1 : 2, 33); }, 1000, 500},
        {"the button -", [&](int b) { (b ? pOutDown : pOutUp)->Run(nullptr, 0); }, 1000, 2000},
        {"the button +", [&](int b) { (b ? pInDown : pInUp)->Run(nullptr, 0); }, 1000, 500},
        {"- at the largest scale", [&](int b) { Key(b ? 1 : 2, 34); }, 7000000, 7500000},
        {"+ at the least", [&](int b) { Key(b ? 1 : 2, 33); }, 30, 20},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szName);
        pMap->SetZoom(c.nFrom, 1, 0);
        // A tap: pressed and let go between two updates.
        c.press(1);
        // The release arrives before any update has run, so a step taken merely while the key is
        // seen held would be lost here.
        c.press(0);
        Tick();
        EXPECT_EQ(pMap->nScale, c.nTo) << "a tap";
        // 600 ms is longer than the pause of a held key: a hold that the release failed to end
        // would show as a further change of scale.
        Tick(30);
        EXPECT_EQ(pMap->nScale, c.nTo) << "nothing more";
        // Held: the press's step, the pause, then on.
        pMap->SetZoom(c.nFrom, 1, 0);
        c.press(1);
        Tick(19);
        EXPECT_EQ(pMap->nScale, c.nTo) << "380 ms held: the press's step alone";
        // 1020 ms more, still held. With a 3 percent step every 30 ms that is about 34 steps, and
        // 1.03 to the power of 34 is 2.7, well inside the limits of 2 and 4 below.
        Tick(51);
        const int nHeld = pMap->nScale;
        c.press(0);
        // At either end of the range the scale can't go on, so there is no factor to measure in
        // those two rows.
        if (c.nTo != 7500000 && c.nTo != 20) {
            // Measured from the scale after the press's own step and turned so that it is above 1
            // in both directions: from 2000 to 5400 is 2.7, and so is from 500 to 185.
            const double dFactor = c.nTo > c.nFrom ? double(nHeld) / c.nTo : double(c.nTo) / nHeld;
            EXPECT_GT(dFactor, 2.0) << "a second held on zooms between two and four times";
            EXPECT_LT(dFactor, 4.0);
        }
        Tick(10);
        EXPECT_EQ(pMap->nScale, nHeld) << "let go";
    }
}

TEST_F(MAINUPDATE, ZoomingWithARotateKeyOnlyZooms)
{
    ZQMAPLAYER* pMap = Map();
    pMap->SetZoom(1000, 1, 0);
    uint32_t nRotation = pMap->nRotation;
    Key(1, 65); // ROTATERIGHT
    Tick();
    // Compared modulo 4096, as the rotation may wrap: 4090 + 16 = 4106 counts as 10.
    EXPECT_EQ(pMap->nRotation & 4095, (nRotation + 16) & 4095) << "alone it rotates";
    nRotation = pMap->nRotation;
    Key(1, 33); // and ZOOMIN
    Tick();
    // Both keys are still held. Zooming takes precedence, so the rotation stands still while the
    // scale takes the press's halving from 1000 to 500.
    EXPECT_EQ(pMap->nRotation, nRotation);
    EXPECT_EQ(pMap->nScale, 500);
}

TEST_F(MAINUPDATE, TiltStepsStayBetween225And8099AndSwitch2DAnd3D)
{
    ZQMAPLAYER* pMap = Map();
    ASSERT_EQ(pMap->GetViewMode(), MAPVIEW_2D);
    Key(1, 67); // TILTDOWN
    Tick();
    // The first step down from 2D switches to 3D at the least tilt of 225.
    EXPECT_EQ(pMap->GetViewMode(), MAPVIEW_3D);
    EXPECT_EQ(pMap->nTilt, 225);
    // Let go, so that the steps below come from the direct calls alone.
    Key(2, 67);
    // Tilting down stops above 8099 (or where the horizon would come too low).
    pMap->SetPerspective(8099, 1);
    // Puts the horizon far from its own limit, so that the tilt limit alone decides here.
    pMap->nHorizon = -1000;
    pView->TiltDownStep();
    // A step is 450, and the limit is checked before it is taken: 8099 may still go to 8549, while
    // from 8549 the next call changes nothing.
    EXPECT_EQ(pMap->nTilt, 8549);
    pView->TiltDownStep();
    EXPECT_EQ(pMap->nTilt, 8549);
    pMap->SetPerspective(3000, 1);
    // Exactly the horizon's limit, 6/16 of the layer height: a height of 320 gives -120. The tilt
    // of 3000 would still allow a step, so the horizon is what stops it.
    pMap->nHorizon = pMap->nLayerHeight * -6 / 16;
    pView->TiltDownStep();
    EXPECT_EQ(pMap->nTilt, 3000) << "the horizon is low enough";
    // Tilting up goes back to 2D from the least tilt.
    pMap->SetPerspective(675, 1);
    // 675 - 450 = 225, the least tilt, which is still 3D. The second call has no lower tilt to go
    // to and returns to 2D.
    pView->TiltUpStep();
    EXPECT_EQ(pMap->nTilt, 225);
    EXPECT_EQ(pMap->GetViewMode(), MAPVIEW_3D);
    pView->TiltUpStep();
    EXPECT_EQ(pMap->GetViewMode(), MAPVIEW_2D);
}

TEST_F(MAINUPDATE, TheTiltKeysWaitForTheQuickMenuToClose)
{
    ZQMAPLAYER* pMap = Map();
    pMap->nMapMode = MAPMODE_BROWSE;
    // 1 means that the quick menu of browse mode is open.
    ZQUIVAR* pUp = IntVar("vBrowseQuickMenuUp", 1);
    IntVar("vNavigateQuickMenuUp", 0);
    EXPECT_FALSE(pView->IsQuickMenuClosed());
    // The hold is set directly, without a key event. It stays set while the menu is open, so the
    // tilt begins on the first update after the menu closes, with no new press.
    pView->bTiltDownHeld = 1;
    Tick();
    EXPECT_EQ(pMap->GetViewMode(), MAPVIEW_2D);
    pUp->SetInteger(0);
    Tick();
    EXPECT_EQ(pMap->GetViewMode(), MAPVIEW_3D);
    pView->bTiltDownHeld = 0;
    pMap->nMapMode = MAPMODE_NAVIGATE;
    EXPECT_TRUE(pView->IsQuickMenuClosed()) << "navigate has its own menu";
}

TEST(MAINUPDATERULES, PanStepsFollowTheScaleTheMatrixAndTheLatitude)
{
    // The matrices are fixed-point with 1 << 25 as 1.0, and latitudes have 8388608 units to the
    // degree. The step comes out along the second column: {0, 1} without rotation gives a pure y,
    // {-1, 0} after the quarter turn a pure negative x.
    const int32_t I[4] = {1 << 25, 0, 0, 1 << 25};    // no rotation
    const int32_t R[4] = {0, -(1 << 25), 1 << 25, 0}; // a quarter turn
    const int32_t nPole = 90 * 8388608;
    // s = trunc(4096 x 360 / 40,000,000 x 8,388,608) = 309237; (309237 / 16) x 4096 / 1280.
    EXPECT_EQ(PanStep(4096, I, 0).x, 0);
    // In numbers: 309237 / 16 is 19327 in whole numbers, x 4096 = 79163392, / 1280 = 61846.
    EXPECT_EQ(PanStep(4096, I, 0).y, 61846);
    EXPECT_EQ(PanStep(4096, R, 0).x, -61846);
    EXPECT_EQ(PanStep(4096, R, 0).y, 0);
    // Across the meridians the step grows with the latitude; at the pole it is that of 89
    // degrees instead of a division by zero.
    int32_t x60 = PanStep(4096, R, 60 * 8388608).x;
    // cos 60 degrees is 0.5, so the step doubles: 2 x 61846 = 123692. The tolerance allows for
    // rounding.
    EXPECT_NEAR(x60, -123692, 1);
    int32_t xPole = PanStep(4096, R, nPole).x;
    EXPECT_NEAR(xPole, -61846 / std::cos(89 * M_PI / 180), 2);
    // The limit of 89 degrees holds for the south pole too, with the same sign of the step.
    EXPECT_EQ(PanStep(4096, R, -nPole).x, xPole);
    // The largest scale at the pole stays inside the 32-bit range.
    EXPECT_EQ(PanStep(7500000, R, nPole).x, INT32_MIN);
    // The result is clamped, not wrapped: a value that wrapped round would change its sign and
    // move the map the opposite way.
    EXPECT_EQ(PanStep(7500000, I, nPole).y, INT32_MAX);
}

TEST_F(MAINUPDATE, PanKeysMoveTheCentreStopFollowingAndSelectTheCursorOnceReleased)
{
    ZQMAPLAYER* pMap = Map();
    GetMapViewState().bFollowGps = 1;
    pMap->SetZoom(4096, 1, 0);
    pMap->SetCenter(0, 0, 1);
    // The camera is brought up to date after the new scale and centre, before its matrix is read
    // for the expected step.
    pMap->UpdateCamera();
    // The expected move comes from PanStep() itself, whose numbers have their own test; here it
    // matters that the step is applied to the centre once.
    ZQPOINT d = PanStep(4096, pMap->GetPanMatrixA(), 0);
    // A step of zero would let the comparisons below pass without any movement.
    ASSERT_TRUE(d.x != 0 || d.y != 0);
    Key(1, 38); // MOVEUP
    Tick();
    EXPECT_EQ(pMap->gcCenter.x, d.x);
    EXPECT_EQ(pMap->gcCenter.y, d.y);
    EXPECT_EQ(GetMapViewState().bFollowGps, 0);
    EXPECT_EQ(pView->nCursorSelections, 0) << "not while held";
    Key(1, 40); // and MOVEDOWN: the two cancel out
    Tick();
    EXPECT_EQ(pMap->gcCenter.x, d.x);
    Key(2, 38);
    Key(2, 40);
    Tick();
    // The selection waits until no pan key is held any more. It then puts the cursor where the
    // centre has ended up, one step from the start, since the opposite keys cancelled out.
    EXPECT_EQ(pView->nCursorSelections, 1);
    EXPECT_EQ(pMap->gcCursor.x, d.x);
    EXPECT_EQ(pMap->gcCursor.y, d.y);
    Tick(3);
    EXPECT_EQ(pView->nCursorSelections, 1) << "once";
    // In safe mode the keys move nothing.
    IntVar("vSafemode", 1);
    // The key stays pressed during the tick; an unchanged centre shows that safe mode blocks the
    // move and not a missing press.
    Key(1, 38);
    Tick();
    EXPECT_EQ(pMap->gcCenter.y, d.y);
}

// ---- Prediction, safe mode, the route error box --------------------------------------------

TEST_F(MAINUPDATE, PredictionRunsBelowScale2000HalvedOnADoubleDisplay)
{
    ZQMAPLAYER* pMap = Map();
    struct {
        int nScale;
        int bDouble;
        int nSteps;
    } aCases[] = {{1999, 0, 1}, {2000, 0, 0}, {999, 1, 1}, {1000, 1, 0}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::to_string(c.nScale) + (c.bDouble ? " double" : ""));
        // The limit is 2000, or 1000 in double resolution, and the scale must be below it: 999
        // predicts and 1000 does not.
        SetDouble(c.bDouble);
        pMap->nScale = c.nScale;
        FrameDone();
        pView->nPredictionSteps = 0;
        // Cleared, because a new position that is still waiting would hold prediction back as
        // well.
        pView->bPositionChanged = 0;
        nMainNow += 20;
        pView->Update();
        EXPECT_EQ(pView->nPredictionSteps, c.nSteps);
    }
    // Switched off again, so that the part below runs with the normal limit.
    SetDouble(0);
    // Not while a new fix waits, nor before the last frame is complete.
    pMap->nScale = 100;
    pView->nPredictionSteps = 0;
    FrameDone();
    // A frame has been requested and not yet drawn. The scale of 100 would allow prediction, so
    // this flag alone holds it back.
    pMap->bFrameRequested = 1;
    nMainNow += 20;
    pView->Update();
    EXPECT_EQ(pView->nPredictionSteps, 0);
}

// The start parameters the skin asks for are taken on the running screen's next tick.
TEST_F(MAINUPDATE, TheStartParametersAreTakenOnTheNextTick)
{
    // Static, so the array is still there on the later tick when the arguments are taken.
    static const char* const aArgs[] = {"zerv"};
    pView->SetStartupArguments(1, aArgs);
    // The command just notes the request. The next Update() carries it out and clears
    // bStartupParamsAsked, so the work is not done from inside a running script.
    BuildScript(pView, "sc_startparams", {"0 EXEC_STARTUP_PARAMS"})->Run(nullptr, 0);
    EXPECT_EQ(pView->bStartupParamsDone, 0) << "not while the script runs";
    Tick();
    EXPECT_EQ(pView->bStartupParamsDone, 1);
    EXPECT_EQ(pView->bStartupParamsAsked, 0);
}

// The map view's slow work (night colours by the sun) runs on every sixth tick only.
TEST_F(MAINUPDATE, TheNightColoursFollowTheSunOnEverySixthTick)
{
    IntVar("bAutoNightMode", 1);
    ZQMAPLAYER* pMap = Map();
    MAPVIEWSTATE& state = GetMapViewState();
    // The sun is judged at the GPS position, so one has to be known; the map's centre serves.
    state.bGpsPositionKnown = 1;
    state.gcGpsPosition = pMap->gcCenter;
    // Stores an elevation as if it had just been worked out here and now, with tick and place
    // matching, so that the map uses it and does not calculate its own.
    auto SunAt = [&](double dElevation) {
        pMap->bSunComputed = 1;
        pMap->nSunTick = nMainNow;
        pMap->gcSunReference = state.gcGpsPosition;
        pMap->dSunElevation = dElevation;
    };
    theState->nNightMode = 0;
    SunAt(-5);
    // Starts the count of six from here. After the sixth tick it begins anew, so the second round
    // below needs no reset.
    pView->nSlowCount = 0;
    Tick(5);
    EXPECT_EQ(theState->IsNightMode(), 0) << "not before the sixth tick";
    Tick();
    // An elevation of -5, the sun below the horizon, switches to night; 5 switches back in the
    // second round.
    EXPECT_EQ(theState->IsNightMode(), 1);
    SunAt(5);
    Tick(5);
    EXPECT_EQ(theState->IsNightMode(), 1);
    Tick();
    EXPECT_EQ(theState->IsNightMode(), 0);
}

// The map view learns the fix's quality with each position: a 3D fix, and a precise one.
TEST_F(MAINUPDATE, EachPositionTellsTheMapViewTheFixQuality)
{
    GPSDATA fix;
    fix.Position.dLatitude = 47.141;
    fix.Position.dLongitude = 9.521;
    struct CASE {
        int nMode;
        double dHdop;
        // The two flags are independent: a 2D fix with an hdop of 1.0 is precise but not 3D, and a
        // 3D fix with 2.5 the reverse. Without a fix both are 0, however good the hdop.
        int bFirst, bSecond;
    } aCases[] = {{GPSFIXMODE_3D, 1.2, 1, 1},
                  {GPSFIXMODE_3D, 2.5, 1, 0},
                  {GPSFIXMODE_2D, 1.0, 0, 1},
                  {GPSFIXMODE_NO_FIX, 1.0, 0, 0}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.dHdop);
        fix.nFixMode = c.nMode;
        // The status follows from the mode, so that the record doesn't contradict itself.
        fix.nFixStatus = c.nMode == GPSFIXMODE_NO_FIX ? GPSFIXSTATUS_NO_FIX : GPSFIXSTATUS_FIX;
        fix.Position.hdop.Set(c.dHdop);
        pView->ProcessPosition(fix);
        EXPECT_EQ(GetMapViewState().abGpsQuality[0], c.bFirst);
        EXPECT_EQ(GetMapViewState().abGpsQuality[1], c.bSecond);
    }
}

TEST_F(MAINUPDATE, SafeModeIsCheckedEvery30thTickAndNeedsAValidFix)
{
    Window();
    ZQUILAYER* pSafe = AddLayer("safemode", "safemode_layer", 50);
    pSafe->Attach();
    pSafe->pLayer->Show(0);
    ZQUIVAR* pSafemode = IntVar("vSafemode", 0);
    IntVar("vApplySafemode", 1);
    // The view runs these scripts by name; the scripts change the variable and the layer. Their
    // effect is how the test sees a switch.
    BuildScript(pView, "switch_safemode_on", {"0 vSafemode.SET 1", "0 safemode_layer.SHOW"});
    BuildScript(pView, "switch_safemode_off", {"0 vSafemode.SET 0", "0 safemode_layer.HIDE"});
    // Without the setting nothing happens.
    Fix(true, 80);
    // 60 ticks cover two checks, so the missing setting is what keeps the layer hidden, not a
    // check that hasn't come yet.
    Tick(60);
    EXPECT_FALSE(pSafe->IsVisible());
    ZQUIVAR* pMode = IntVar("bSafemode", 1);
    // Counts the 30 ticks from here. From now on the ticks come to multiples of 30, so each block
    // of 30 ends with exactly one check.
    pView->nSafeModeCount = 0;
    Tick(29);
    EXPECT_FALSE(pSafe->IsVisible()) << "not before the 30th tick";
    Tick();
    EXPECT_TRUE(pSafe->IsVisible());
    EXPECT_EQ(pSafemode->nValue, 1);
    // Fast but without a valid fix: off at the next check.
    Fix(false, 80);
    Tick(30);
    EXPECT_FALSE(pSafe->IsVisible());
    EXPECT_EQ(pSafemode->nValue, 0);
    // Exactly the minimum speed is not above it.
    Fix(true, theSystemConfig->nSafeModeMinSpeed);
    // The speed of 80 used elsewhere in this test therefore has to stay above the configured
    // minimum.
    Tick(30);
    EXPECT_FALSE(pSafe->IsVisible());
    Fix(true, 80);
    Tick(30);
    EXPECT_TRUE(pSafe->IsVisible());
    // Mode 0 switches it off.
    pMode->SetInteger(0);
    Tick(30);
    EXPECT_FALSE(pSafe->IsVisible());
}

TEST_F(MAINUPDATE, ARouteErrorIsShownOnceThroughItsScript)
{
    TextVar("vTmp", "");
    IntVar("vShown", 0);
    BuildScript(pView, "sc_findpath_error", {"0 vShown.SET 1"});
    ALGORITHM* pPlanner = pView->GetRoutePlanner();
    // The text is a copy on the heap. Update() takes it, puts it into vTmp for the script to show,
    // and leaves the pointer null.
    pPlanner->pMessageBoxText = ZQNarrowToWideDup("Can't find path");
    // State 1 is a message waiting to be shown; the update moves it on to 2, which is why the next
    // tick doesn't run the script again.
    pPlanner->nMessageState = 1;
    Tick();
    EXPECT_EQ(AsciiNarrow(pView->FindVar("vTmp")->wValue), "Can't find path");
    EXPECT_EQ(pView->FindVar("vShown")->nValue, 1);
    EXPECT_EQ(pPlanner->nMessageState, 2);
    EXPECT_EQ(pPlanner->pMessageBoxText, nullptr);
    pView->FindVar("vShown")->SetInteger(0);
    Tick();
    EXPECT_EQ(pView->FindVar("vShown")->nValue, 0) << "once";
}

TEST_F(MAINUPDATEDeathTest, AHeldMessageWithoutTextIsFatal)
{
    ALGORITHM* pPlanner = pView->GetRoutePlanner();
    pPlanner->nMessageState = 1;
    // EXPECT_DEATH runs the call in a child process and looks for the text in its error output, so
    // this process goes on with its state untouched. The message text was not set here.
    EXPECT_DEATH(pView->ShowRouteError(), "pMessageBoxText");
}

// ---- Clocks, quick volume, the guide-distance bar ------------------------------------------

TEST_F(MAINUPDATE, TheClockFieldsShowLocalTimeAndTheReceiversTimeInTheLocalZone)
{
    const char* szOldTz = getenv("TZ");
    // Copied before setenv(), which may invalidate the string that getenv() returned.
    std::string sOldTz = szOldTz ? szOldTz : "";
    setenv("TZ", "Asia/Kolkata", 1); // UTC + 5:30
    tzset();
    nCalendar = 1765841400; // 2025-12-15 23:30:00 UTC
    ZQOSSetSystemTimeSource(&Calendar);
    APPSTATE::FindVariable("vTimeFormat")->SetInteger(0);
    ZQUI_VECTOR_TEXT* pNow = Text("txt_navmain_info_currenttime");
    ZQUI_VECTOR_TEXT* pMarker = Text("txt_navmain_info_currenttime_metric");
    ZQUI_VECTOR_TEXT* pLong = Text("l_mainscreen_time");
    ZQUI_VECTOR_TEXT* pGpsTime = Text("l_time");
    ZQUI_VECTOR_TEXT* pAdvGps = Text("adv_gps_time");
    pView->bClockRefresh = 1;
    Fix(false);
    pView->UpdateClockFields();
    // 23:30 UTC + 5:30 = 05:00 on the next day.
    EXPECT_EQ(AsciiNarrow(pNow->GetText()), "05:00");
    EXPECT_EQ(AsciiNarrow(pMarker->GetText()), "");
    EXPECT_EQ(AsciiNarrow(pLong->GetText()), "05:00:00");
    // Without a fix the receiver's time is not shown: one field is emptied, the other gives its
    // placeholder.
    EXPECT_EQ(AsciiNarrow(pGpsTime->GetText()), "");
    EXPECT_EQ(AsciiNarrow(pAdvGps->GetText()), "<no gps signal>");
    // The receiver's 22:10:05 UTC is 03:40:05 the next day here; the user's offset moves both.
    GPSDATA& d = pGpsDataModel->Data;
    Fix(true);
    d.nYear = 2025;
    d.nMonth = 12;
    d.nDay = 15;
    d.nHour = 22;
    d.nMinute = 10;
    d.nSecond = 5;
    pView->UpdateClockFields();
    EXPECT_EQ(AsciiNarrow(pGpsTime->GetText()), "03:40:05");
    // In seconds: half an hour back, so 03:40:05 becomes 03:10:05 and the local 05:00 becomes
    // 04:30.
    APPSTATE::FindVariable("nTimeOffset")->SetInteger(-1800);
    pView->UpdateClockFields();
    EXPECT_EQ(AsciiNarrow(pGpsTime->GetText()), "03:10:05");
    EXPECT_EQ(AsciiNarrow(pNow->GetText()), "04:30");
    // In 12-hour mode the marker stands apart.
    APPSTATE::FindVariable("vTimeFormat")->SetInteger(1);
    pView->UpdateClockFields();
    EXPECT_EQ(AsciiNarrow(pNow->GetText()), "04:30");
    EXPECT_EQ(AsciiNarrow(pMarker->GetText()), "am");
    // The time zone belongs to the whole process, so later tests would see it. The checks in this
    // test are EXPECTs, which do not return, so a failed one still reaches this point.
    if (szOldTz)
        setenv("TZ", sOldTz.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library read TZ again; changing the variable alone is not enough for it.
    tzset();
}

TEST_F(MAINUPDATE, QuickVolumeMakesOneStepPerPress)
{
    // Has two uses: a key press writes the mark 500 into it, and the next update takes the step
    // and replaces the mark with the percentage to show.
    ZQUIVAR* pQuick = IntVar("vQuickMasterVol", 0);
    ZQUIVAR* pOs = IntVar("nOsVolume", 100);
    IntVar("vQuickMasterVolMax", 100);
    IntVar("vRan", 0);
    BuildScript(pView, "quick_show_volume", {"0 vRan.SET 1"});
    struct {
        // Volumes run from 0 to 255 and are shown in percent: 110 x 100 / 255 = 43, 90 x 100 / 255
        // = 35. Steps land on multiples of ten: 15 - 10 = 5 becomes 0, and 250 + 10 = 260 is cut
        // to 255.
        int nKey, nFrom, nTo, nShown;
    } aCases[] = {
        {69, 100, 110, 43},                     // up: (100 + 10) / 10 x 10
        {69, 250, 255, 100},                    // 26 steps and more: the top
        {69, 255, 255, 100}, {70, 100, 90, 35}, // down
        {70, 5, 0, 1},                          // never below 0, and shown as at least 1
        {70, 15, 0, 1},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::to_string(c.nKey) + " from " + std::to_string(c.nFrom));
        pOs->SetInteger(c.nFrom);
        pView->FindVar("vRan")->SetInteger(0);
        Key(1, c.nKey); // the press marks 500
        EXPECT_EQ(pQuick->nValue, 500);
        Tick();
        EXPECT_EQ(pOs->nValue, c.nTo);
        EXPECT_EQ(pQuick->nValue, c.nShown);
        EXPECT_EQ(pView->FindVar("vRan")->nValue, 1);
        pView->FindVar("vRan")->SetInteger(0);
        // The key is still held here, so this also shows that a held key does not repeat.
        Tick(3);
        EXPECT_EQ(pOs->nValue, c.nTo) << "one step per press";
        EXPECT_EQ(pView->FindVar("vRan")->nValue, 0);
        Key(2, c.nKey);
    }
}

TEST_F(MAINUPDATEDeathTest, QuickVolumeWithoutItsScriptIsFatal)
{
    IntVar("vQuickMasterVol", 0);
    IntVar("nOsVolume", 100);
    IntVar("vQuickMasterVolMax", 100);
    Key(1, 69);
    // The step is called directly after the press, without the script "quick_show_volume" that it
    // needs.
    EXPECT_DEATH(pView->QuickVolumeStep(), "QuickVolumeSetting != NULL");
}

TEST_F(MAINUPDATE, TheGuideDistanceBarRunsItsScriptsOnceAround300Metres)
{
    IntVar("vNear", 0);
    IntVar("vFar", 0);
    // The two scripts leave a trace in vNear and vFar, which are cleared after each distance, so
    // that a trace belongs to the current step.
    pView->pGuideDistNearScript = BuildScript(pView, "near", {"0 vNear.SET 1"});
    pView->pGuideDistFarScript = BuildScript(pView, "far", {"0 vFar.SET 1"});
    // Which script each distance ran: n near, f far, - none.
    struct {
        // Near is 1 to 299, far is 0 or above 300, and a script runs just when the side changes.
        // The bar starts as far, so 500 runs nothing; 300 after 150 keeps near, and 0 then counts
        // as a change to far.
        int d;
        char cRan;
    } aSteps[] = {
        {500, '-'}, {300, '-'}, // exactly 300 changes nothing
        {299, 'n'}, {150, '-'}, // once
        {300, '-'}, {0, 'f'},   // 0 is far
        {1, 'n'},   {301, 'f'}, {400, '-'},
    };
    for (const auto& s : aSteps) {
        pView->UpdateGuideDistance(s.d);
        ZQUIVAR* pNear = pView->FindVar("vNear");
        ZQUIVAR* pFar = pView->FindVar("vFar");
        char cRan = pNear->nValue ? 'n' : pFar->nValue ? 'f' : '-';
        EXPECT_EQ(cRan, s.cRan) << s.d;
        pNear->SetInteger(0);
        pFar->SetInteger(0);
    }
    // The bar's sprite: its width shrinks as the manoeuvre comes nearer.
    ZQUI_VECTOR_SPRITE* pBar = Sprite("bar", "uicommon/daylight/smallcar.spr");
    // The bitmap's own width is the full width of the bar. The size set on the picture is worked
    // out from it, so the bitmap's value stays usable for the next distance.
    int nWidth = pBar->pPicture->pBase->pBmp->SizeX;
    pView->pGuideDistSprite = pBar;
    pView->nGuideDistMode = 0;
    pView->UpdateGuideDistance(150);
    // 150 of the 300 metres leave half the width.
    EXPECT_EQ(pBar->pPicture->SizeX, (300 - 150) * nWidth / 300);
}

// ---- GPS alerts and status -----------------------------------------------------------------

class GPSALERTS : public MAINUPDATE
{
};

TEST_F(GPSALERTS, NoSignalAlertWithoutAFixEverSeen)
{
    Fix(false);
    // Ten seconds are twice what a lost fix needs for its alert, but the alert is armed by a fix
    // having been seen, and there was none.
    for (int i = 0; i < 10; i++) {
        nMainNow += 1000;
        pView->CheckGpsAlerts();
    }
    EXPECT_TRUE(aHeard.empty());
}

TEST_F(GPSALERTS, ALostFixIsSpokenOnceAMinuteAtMost)
{
    // Moves on in steps of half a second with a check at each, as the running screen would, so
    // that ticks last seen are kept up to date.
    auto Run = [&](int nMs) {
        for (int t = 0; t < nMs; t += 500) {
            nMainNow += 500;
            pView->CheckGpsAlerts();
        }
    };
    Fix(true);
    Run(1000);
    Fix(false);
    // Exactly 5000 ms after the last check with a fix. The alert needs more than that, so it comes
    // with the next half second.
    Run(5000);
    EXPECT_TRUE(aHeard.empty()) << "5 s is not yet past";
    Run(500);
    EXPECT_EQ(aHeard, std::vector<std::string>{"gps_signal_lost"});
    EXPECT_EQ(theIndicatorLights.abAlarm[IndicatorLights::ALARM_ALERT], 1);
    Run(20000);
    EXPECT_EQ(aHeard.size(), 1u) << "disarmed until a fix is seen";
    // A second loss 30 s after the first: no alert.
    Fix(true);
    Run(2000);
    Fix(false);
    // The alert would fall due about 27 s after the first one, inside the minute. It is dropped,
    // not postponed.
    Run(10000);
    EXPECT_EQ(aHeard.size(), 1u);
    // One after 70 s: another.
    Fix(true);
    Run(40000);
    Fix(false);
    // Counted from the first alert, this one falls due after 20 + 2 + 10 + 40 + 5.5 = 77.5 s, past
    // the minute.
    Run(6000);
    EXPECT_EQ(aHeard.size(), 2u);
    Fix(true);
    Run(500);
    // A single check with a fix puts the alert light out.
    EXPECT_EQ(theIndicatorLights.abAlarm[IndicatorLights::ALARM_ALERT], 0);
}

TEST_F(GPSALERTS, AFeedThatStopsIsSpokenAfter6Seconds)
{
    Fix(true);
    // This check notes the last tick on which the driver was connected; the 6 seconds run from it.
    pView->CheckGpsAlerts();
    pGpsDataModel->nState = GPSSTATE_DISCONNECTED;
    // Exactly 6000 ms is not yet enough, 6001 is. The fix stays marked as valid, so the driver's
    // state is the sole cause of this alert.
    nMainNow += 6000;
    pView->CheckGpsAlerts();
    EXPECT_TRUE(aHeard.empty());
    nMainNow += 1;
    pView->CheckGpsAlerts();
    EXPECT_EQ(aHeard, std::vector<std::string>{"gps_disconnected"});
}

TEST_F(GPSALERTS, SimulationsGiveNoAlerts)
{
    // 0 is a driver that plays a simulation; 1 is a connected driver while the route simulation
    // runs.
    for (int bDemoDrive : {0, 1}) {
        SCOPED_TRACE(bDemoDrive);
        // Both ticks are set as if fix and connection had just been seen. This arms the alerts,
        // and the 20 s below would set them off without the simulation.
        pView->nFixSeenTick = pView->nConnectedSeenTick = nMainNow;
        pGpsDataModel->nState = bDemoDrive ? GPSSTATE_CONNECTED : GPSSTATE_SIMULATION_PLAY;
        pView->routeSimulation.bRunning = bDemoDrive;
        Fix(false);
        for (int i = 0; i < 20; i++) {
            nMainNow += 1000;
            pView->CheckGpsAlerts();
        }
        EXPECT_TRUE(aHeard.empty());
    }
    pView->routeSimulation.bRunning = 0;
}

TEST_F(GPSALERTS, TheStatusWidgetsFollowTheDriverStateAndFix)
{
    ZQUI_VECTOR_TEXT* pText = Text("gpstext");
    pView->apGpsStatusWidgets[1] = pText;
    struct {
        // The driver's state comes before the fix mode: offline is level 0 even with a 3D mode in
        // the data. A played simulation counts as a good signal, whereas a played track does not.
        int nState, nMode, nLevel;
        const char* szText;
    } aCases[] = {
        {GPSSTATE_OFFLINE, GPSFIXMODE_3D, 0, "^No GPS^"},
        {GPSSTATE_CONNECTED, GPSFIXMODE_NO_FIX, 1, "^No signal^"},
        {GPSSTATE_CONNECTED, GPSFIXMODE_2D, 2, "Weak signal"},
        {GPSSTATE_SIMULATION_PLAY, GPSFIXMODE_3D, 3, "GPS OK"},
        {GPSSTATE_TRACK_PLAY, GPSFIXMODE_3D, 0, "^No GPS^"},
    };
    for (const auto& c : aCases) {
        pGpsDataModel->nState = c.nState;
        pGpsDataModel->Data.nFixMode = c.nMode;
        pView->UpdateGpsStatusText();
        EXPECT_EQ(pView->nGpsLevel, c.nLevel);
        EXPECT_EQ(AsciiNarrow(pText->GetText()), c.szText);
    }
}

// A receiver on COM1 (a pseudo-terminal): fixes, then sentences without a fix, then silence.
// The alerts and the status text follow what the driver makes of the line.
TEST_F(GPSALERTS, ARealReceiverLosesItsFixAndThenFallsSilent)
{
    std::string sFolder = ZQMakeTempDir("gpsalerts");
    mkdir((sFolder + "/sys").c_str(), 0755);
    ZQOSSetProgramPath((sFolder + "/zerv").c_str()); // the registry file goes there
    ZQOSSetSysfsRoot((sFolder + "/sys").c_str());    // no serial ports of the machine
    // The model from SetUp goes first; the new one is made later, when registry, port and sound
    // are in place.
    delete pGpsDataModel;
    pGpsDataModel = nullptr;
    int fdMaster = -1, fdSlave = -1;
    char szName[256];
    // The test writes to the master end, and the driver opens the slave end by its name. fdSlave
    // stays open here, so the line exists whether or not the driver has it open.
    ASSERT_EQ(openpty(&fdMaster, &fdSlave, szName, nullptr, nullptr), 0);
    // A failed ASSERT returns from the test at once, so the cleaning up sits in a destructor,
    // which runs on that path too.
    struct RECEIVERDONE {
        int fdMaster, fdSlave;
        std::string sFolder;
        ~RECEIVERDONE()
        {
            // The poll thread has to stop before the line is closed and the folder goes, since it
            // may still be reading.
            if (pGpsDataModel)
                pGpsDataModel->Stop();
            close(fdMaster);
            close(fdSlave);
            ZQOSSetSysfsRoot(nullptr);
            ZQOSSetProgramPath(nullptr);
            ZQRemoveTree(sFolder);
        }
    } done{fdMaster, fdSlave, sFolder};
    // Widened character by character, which is enough because a terminal's path is plain ASCII.
    std::u16string sPath(szName, szName + strlen(szName));
    // Maps COM1 to the pseudo-terminal. The size is in bytes and includes the closing zero: a path
    // of 10 characters is (10 + 1) x 2 = 22.
    ASSERT_EQ(ZQOSRegSetValue(ZQOS_HKEY_LOCAL_MACHINE, u"Ports", u"COM1", ZQOS_REG_SZ,
                              sPath.c_str(), uint32_t((sPath.size() + 1) * 2)),
              1);
    // The bundled voice speaks the alerts into a WAV capture with its notes.
    const std::string sCapture = "gpsalerts_" + std::to_string(getpid()) + ".wav";
    const std::string sCapturePath = ZQHostPathA(sCapture.c_str());
    struct CAPTUREDONE {
        std::string sPath;
        ~CAPTUREDONE()
        {
            // The sound system goes first, so that it no longer has the files when they are
            // removed. Being declared later, this object is destroyed before the receiver's.
            delete theSoundSystem;
            theSoundSystem = nullptr;
            remove(sPath.c_str());
            remove((sPath + ".txt").c_str());
        }
    } captured{sCapturePath};
    auto* pVoice = new ZQZIPFS;
    ASSERT_EQ(pVoice->OpenArchiveA("voice/english_m1_us.zip"), ZQFS_OK);
    theFileSystem->lBackends.Add(pVoice);
    ZQINIREAD ini;
    ini.Parse(("[debug]\nsound_capture = \"" + sCapture + "\"\n").c_str());
    theSoundSystem = new SOUNDSYSTEM(&ini);
    ASSERT_NE(theSoundSystem->pMixer, nullptr);
    pGpsDataModel = new GpsDataModel(pView);
    pGpsDataModel->Cfg.SetConnection(1, 4800, "NMEA");
    ZQUI_VECTOR_TEXT* pText = Text("gpstext");
    pView->apGpsStatusWidgets[1] = pText;
    ASSERT_TRUE(pGpsDataModel->Start(0));
    // Waits in real time, as the port is read by another thread. nMs is the number of tries with a
    // millisecond between them, so a condition that itself sleeps makes the limit longer.
    auto WaitFor = [](auto f, int nMs) {
        for (int i = 0; i < nMs; i++) {
            if (f())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    auto Send = [&](const std::string& s) {
        return write(fdMaster, s.data(), s.size()) == ssize_t(s.size());
    };
    // Chain A's part of it, one second of fake ticks later.
    auto Second = [&] {
        // The clock moves first, then the queued sentences are taken in. Alerts and status are
        // judged on that data, and the sound comes last so that it can start an alert raised in
        // the same pass.
        nMainNow += 1000;
        pView->LockGpsData();
        pView->CheckGpsAlerts();
        pView->UpdateGpsStatusText();
        theSoundSystem->Update();
    };
    // Until the port is open and read.
    std::string sHello = NmeaSentence("GPTXT,01,01,02,hello") + "\r\n";
    ASSERT_TRUE(WaitFor(
        [&] {
            // Sent again on each try, since the driver may open the port after the first ones. The
            // sentence carries no fix, so connecting doesn't arm the alert for a lost one.
            Send(sHello);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return pGpsDataModel->GetState() == GPSSTATE_CONNECTED;
        },
        10000));
    NMEAFIX fix;
    fix.dLatitude = 47.141;
    fix.dLongitude = 9.521;
    // An ASSERT inside this lambda leaves the lambda and not the test; the test goes on with the
    // next call.
    auto SendSecond = [&](bool bValid) {
        fix.bValid = bValid;
        fix.nQuality = bValid ? 1 : 0;
        // Each second has its own time, which makes its RMC sentence different from the one
        // before. The wait below relies on that.
        fix.dSecond += 1;
        std::string sRmc = NmeaRMC(fix);
        std::string s = NmeaGGA(fix) + "\r\n" +
                        NmeaGSA(bValid ? 3 : 1, {1, 2, 3, 4, 5}, 1.8, 1.2, 1.4) + "\r\n" + sRmc +
                        "\r\n";
        ASSERT_TRUE(Send(s));
        // The second's last sentence is queued, so the whole second is.
        ASSERT_TRUE(WaitFor(
            [&] {
                // Acquire order: once the new index is seen, the packet written before it can be
                // read from this thread.
                uint32_t nWrite = pGpsDataModel->nWriteIndex.load(std::memory_order_acquire);
                // The last packet written is one before the write index. Adding the queue's size
                // first keeps this from going below zero: index 0 gives the last slot.
                uint32_t nLast = (nWrite + GPS_QUEUE_PACKETS - 1) % GPS_QUEUE_PACKETS;
                // The queue must hold something unread, and its newest packet must begin with this
                // second's RMC. Comparing just the beginning tolerates what follows the sentence.
                return nWrite != pGpsDataModel->nReadIndex.load() &&
                       std::string(reinterpret_cast<char*>(pGpsDataModel->aPackets[nLast]),
                                   pGpsDataModel->anPacketLengths[nLast])
                               .compare(0, sRmc.size(), sRmc) == 0;
            },
            5000));
        Second();
    };
    for (int i = 0; i < 3; i++)
        SendSecond(true);
    EXPECT_EQ(pView->nGpsLevel, 3);
    EXPECT_EQ(AsciiNarrow(pText->GetText()), "GPS OK");
    EXPECT_TRUE(aHeard.empty());
    // The fix is lost: one alert after 5 s.
    for (int i = 0; i < 5; i++)
        SendSecond(false);
    // The driver is connected and its sentences arrive, so this is level 1 and not 0, although no
    // fix is left.
    EXPECT_EQ(pView->nGpsLevel, 1);
    EXPECT_EQ(AsciiNarrow(pText->GetText()), "^No signal^");
    EXPECT_TRUE(aHeard.empty());
    // The sixth second without a fix; five were exactly the limit.
    SendSecond(false);
    EXPECT_EQ(aHeard, std::vector<std::string>{"gps_signal_lost"});
    // Silence: the driver gives up on the line after its read time-out (the fake clock runs
    // ten times as fast meanwhile, chain A going on).
    ASSERT_TRUE(WaitFor(
        [&] {
            // At least a real millisecond passes for each 10 ms of fake time. The alert checks go
            // on meanwhile, so the tick of the last connection stays current until the driver
            // gives up.
            nMainNow += 10;
            pView->LockGpsData();
            pView->CheckGpsAlerts();
            theSoundSystem->Update();
            return pGpsDataModel->GetState() == GPSSTATE_DISCONNECTED;
        },
        15000));
    EXPECT_EQ(aHeard.size(), 1u) << "no second lost alert while the line was quiet";
    for (int i = 0; i < 7; i++)
        Second();
    // The alert for a lost connection needs more than 6 s since the last connected check, which
    // the seven seconds above cover.
    EXPECT_EQ(aHeard, (std::vector<std::string>{"gps_signal_lost", "gps_disconnected"}));
    EXPECT_EQ(AsciiNarrow(pText->GetText()), "^No GPS^");
    // Both were spoken: the capture's notes name them in order.
    ASSERT_TRUE(WaitFor(
        [&] {
            // Playing goes on in real time and the queue moves on through Update(), so the wait
            // has to keep calling it until both are empty.
            theSoundSystem->Update();
            return !theSoundSystem->pMixer->IsPlaying() &&
                   theSoundSystem->lAlertQueue.GetCount() == 0;
        },
        10000));
    // Deleted before the files are read, so that the capture is complete. The pointer is set to
    // null, so the destructor above deletes nothing twice.
    delete theSoundSystem;
    theSoundSystem = nullptr;
    std::vector<std::string> aNotes;
    if (FILE* pNotes = fopen((sCapturePath + ".txt").c_str(), "r")) {
        char aLine[256];
        while (fgets(aLine, sizeof aLine, pNotes)) {
            std::string sLine(aLine);
            size_t n = sLine.find(' ');
            // Each note is a first word, a space and the sound's name; the name is taken from
            // behind the space up to the line end.
            if (n != std::string::npos)
                aNotes.push_back(sLine.substr(n + 1, sLine.find_last_not_of("\r\n") - n));
        }
        fclose(pNotes);
    }
    EXPECT_EQ(aNotes, (std::vector<std::string>{"gps_signal_lost", "gps_disconnected"}));
    FILE* pWav = fopen(sCapturePath.c_str(), "rb");
    ASSERT_NE(pWav, nullptr);
    fseek(pWav, 0, SEEK_END);
    // 44 bytes are the header of a plain WAV file, which alone must not pass as sound.
    EXPECT_GT(ftell(pWav), 44 + 22050) << "more than half a second of sound";
    fclose(pWav);
}

TEST_F(GPSALERTS, TheVoiceGetsLouderWithSpeed)
{
    theSoundSystem = new SOUNDSYSTEM(nullptr);
    // 40 is the user's own volume; the boost is kept apart from it in nVolumeBoost.
    ZQUIVAR* pVoice = IntVar("nVoiceVolume", 40);
    theSoundSystem->nVoiceVolume = pVoice;
    theSystemConfig->bDynamicVolume = 1;
    theSystemConfig->nDynamicVolumeMinSpeed = 50;
    theSystemConfig->nDynamicVolumeMaxSpeed = 130;
    struct {
        double dSpeed;
        // The boost grows evenly from 0 at 50 km/h to 24 at 130: 90 gives (90 - 50) x 24 / 80 =
        // 12. Above 130 it stays at 24, below 50 at 0, and 50.9 comes out as 0 in whole numbers.
        int nBoost;
    } aCases[] = {{90, 12}, {131, 24}, {130, 24}, {50, 0}, {50.9, 0}, {10, 0}};
    for (const auto& c : aCases) {
        Fix(true, c.dSpeed);
        pView->UpdateDynamicVolume();
        EXPECT_EQ(theSoundSystem->nVolumeBoost, c.nBoost) << c.dSpeed;
    }
    Fix(true, 90);
    pView->UpdateDynamicVolume();
    // 131 would give 24 if the speed were used; the 12 from the last valid fix stays.
    Fix(false, 131);
    pView->UpdateDynamicVolume();
    EXPECT_EQ(theSoundSystem->nVolumeBoost, 12) << "kept without a fix";
    // Switching the feature off leaves the last boost as it is and does not set it back to 0.
    theSystemConfig->bDynamicVolume = 0;
    Fix(true, 131);
    pView->UpdateDynamicVolume();
    EXPECT_EQ(theSoundSystem->nVolumeBoost, 12) << "switched off";
    theSoundSystem->nVoiceVolume = nullptr;
}

// ---- Power, backlight and battery ----------------------------------------------------------

// The power rules' lines of "power.log" go to a file of the test's own.
std::string sPowerFile;
// Redirects just the one name; other log files are opened as usual.
FILE* OpenPowerLog(const char* szName, const char* szMode)
{
    return strcmp(szName, "power.log") == 0 ? fopen(sPowerFile.c_str(), szMode)
                                            : fopen(szName, szMode);
}

// Adds the "power.log" file to the main fixture. The power rules show up in two places: requests
// to the system in aPowerLog, through the hook of the base class, and the log lines in a file of
// the test's own. Check() runs the rules once, 500 ms later.
class POWERRULES : public MAINUPDATE
{
protected:
    void SetUp() override
    {
        MAINUPDATE::SetUp();
        sPowerFile = testing::TempDir() + "power_" + std::to_string(getpid()) + ".log";
        // A file left by an earlier test of this process would add its lines to the ones read
        // back.
        remove(sPowerFile.c_str());
        ZQSetLogOpenHook(&OpenPowerLog);
        // Without this option the rules write no lines, and PowerFile() would find nothing.
        GetDebugOptions()->log_power = 1;
    }
    void TearDown() override
    {
        // The hook goes before the file, so that nothing opens the file again after its removal.
        ZQSetLogOpenHook(nullptr);
        remove(sPowerFile.c_str());
        ResetDebugOptions();
        MAINUPDATE::TearDown();
    }
    // The lines of "power.log" without their tick.
    static std::vector<std::string> PowerFile()
    {
        // A file that does not exist gives an empty list.
        std::vector<std::string> a;
        FILE* pFile = fopen(sPowerFile.c_str(), "r");
        char aLine[400];
        while (pFile && fgets(aLine, sizeof aLine, pFile)) {
            std::string s(aLine);
            while (!s.empty() && s.back() == '\n')
                s.pop_back();
            // The tick stands before the first space. It is cut off so that lines can be compared
            // whole.
            size_t n = s.find(' ');
            a.push_back(n == std::string::npos ? s : s.substr(n + 1));
        }
        if (pFile)
            fclose(pFile);
        return a;
    }
    std::vector<std::string> Backlight()
    {
        std::vector<std::string> a;
        // rfind() from position 0 matches at the very start of the line, so this picks lines by
        // their beginning.
        for (const std::string& s : aPowerLog)
            if (s.rfind("ZQKeepBackLightOnMIP", 0) == 0)
                a.push_back(s);
        return a;
    }
    // Runs the rules once and returns the last backlight request, or an empty string if there was
    // none. The log is cleared first, so an old request can't be mistaken for a new one.
    std::string Check()
    {
        aPowerLog.clear();
        nMainNow += 500;
        pView->PowerUpdate();
        auto a = Backlight();
        return a.empty() ? "" : a.back();
    }
};

TEST_F(POWERRULES, BatteryPhasesOfAPictureOf12)
{
    // The last phase is for charging (-1), the others run from full to empty. With 12 phases a
    // step is 100 / (12 - 2) = 10 percent and the phase 10 - level / 10: 55 gives 10 - 5 = 5, and
    // 9 gives 10.
    EXPECT_EQ(BatteryPhase(12, 100), 0);
    EXPECT_EQ(BatteryPhase(12, 0), 10);
    EXPECT_EQ(BatteryPhase(12, -1), 11);
    EXPECT_EQ(BatteryPhase(12, 55), 5);
    EXPECT_EQ(BatteryPhase(12, 9), 10);
    // Three phases: empty, full, charging.
    EXPECT_EQ(BatteryPhase(3, 100), 0);
    EXPECT_EQ(BatteryPhase(3, 0), 1);
    // Fewer than three phases show no level instead of dividing by zero; so many phases that
    // a step would be 0 percent count one percent a step.
    EXPECT_EQ(BatteryPhase(2, 50), -1);
    EXPECT_EQ(BatteryPhase(1, -1), -1);
    // 100 / 300 would be 0, so the step is 1: 300 - 100 = 200 for full and 300 for empty. Phases 0
    // to 199 are not used.
    EXPECT_EQ(BatteryPhase(302, 100), 200);
    EXPECT_EQ(BatteryPhase(302, 0), 300);
}

TEST_F(POWERRULES, Mode2DimsAfter30QuietChecksAndATapLightsItAgain)
{
    IntVar("nBacklightOn", 2);
    nMainNow = 1000000; // long after any driving
    pView->nLastMovingTick = 0;
    EXPECT_EQ(Check(), "ZQKeepBackLightOnMIP(1[ON], reset 0)") << "the first check is interesting";
    for (int i = 1; i < 30; i++)
        EXPECT_EQ(Check(), "ZQKeepBackLightOnMIP(1[ON], reset 0)") << i;
    // The first check counts as active, the next 29 are quiet but still below the limit, and this
    // is the 30th quiet one: 15 s without anything happening.
    EXPECT_EQ(Check(), "ZQKeepBackLightOnMIP(0[DIM], reset 0)");
    EXPECT_EQ(pView->bDisplayDimmed, 1);
    // The map's debug overlay ("powersave") shows the same.
    EXPECT_EQ(thePowerFigures.nQuietChecks, 30);
    EXPECT_EQ(thePowerFigures.bDisplayDimmed, 1);
    // The tap sets the count of quiet checks back to 0, so the dimming starts again from the
    // beginning.
    pView->OnMouse(ZQUI_PEN_DOWN, 10, 10);
    EXPECT_EQ(Check(), "ZQKeepBackLightOnMIP(1[ON], reset 0)");
    EXPECT_EQ(pView->bDisplayDimmed, 0);
    EXPECT_EQ(thePowerFigures.nQuietChecks, 0);
    EXPECT_EQ(thePowerFigures.bDisplayDimmed, 0);
}

TEST_F(POWERRULES, TheModesAndDrivingChooseTheRequest)
{
    nMainNow = 1000000;
    pView->nLastMovingTick = 0;
    ZQUIVAR* pMode = IntVar("nBacklightOn", 0);
    // Mode 0 leaves the light to the system, which is a request of its own and differs from making
    // none.
    EXPECT_EQ(Check(), "ZQKeepBackLightOnMIP(-1[RESTORE], reset 1)");
    pMode->SetInteger(1);
    EXPECT_EQ(Check(), "ZQKeepBackLightOnMIP(1[ON], reset 1)") << "active: quiet checks";
    pMode->SetInteger(7);
    EXPECT_EQ(Check(), "") << "a mode the rules do not know";
    // Exactly 10 km/h is not moving; 11 is, and resets the idle timer.
    pMode->SetInteger(2);
    Fix(true, 10);
    EXPECT_EQ(Check(), "ZQKeepBackLightOnMIP(1[ON], reset 0)");
    // Still the 0 set above: at exactly 10 km/h the tick is not renewed.
    EXPECT_EQ(pView->nLastMovingTick, 0u);
    Fix(true, 11);
    EXPECT_EQ(Check(), "ZQKeepBackLightOnMIP(1[ON], reset 1)");
    EXPECT_EQ(pView->nLastMovingTick, nMainNow);
    EXPECT_EQ(PowerFile().back(), "SystemIdleTimerReset from bCarMoving");
    EXPECT_EQ(pView->nLastIdleResetTick, nMainNow);
}

TEST_F(POWERRULES, TheLogLineTellsTheState)
{
    nMainNow = 1000000;
    pView->nLastMovingTick = 0;
    IntVar("nBacklightOn", 1);
    Check();
    auto a = PowerFile();
    // The state line comes first and the reset second. The reset here comes from the active check,
    // as the car has long been standing.
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0], "BATT100 IT1 ITEXP0 SP1 GPS1 FLY0 SPDT1000 SOK0");
    EXPECT_EQ(a[1], "SystemIdleTimerReset from bInterestingTimes");
}

TEST_F(POWERRULES, TheBatteryIconShowsTheLevelOnceAndTheTextItsTranslation)
{
    ZQMAPLAYER* pMap = Map();
    ZQUI_VECTOR_SPRITE* pIcon = Sprite("battery", "uicommon/daylight/small_flags.spr");
    ZQUI_VECTOR_TEXT* pText = Text("batterytext");
    pMap->apMiniStatus[1] = pIcon;
    pView->apBatteryWidgets[1] = pText;
    // The phases that show a level: all but the charging one, less one more because empty and full
    // both need a phase.
    int n = pIcon->pPicture->nPhaseCount - 2;
    ASSERT_GE(n, 1);
    // A marker: if it is still 5 after a check, the icon was not written.
    pIcon->nPhase = 5;
    Check();
    EXPECT_EQ(pIcon->nPhase, BatteryPhase(n + 2, 100));
    EXPECT_EQ(AsciiNarrow(pText->GetText()), "Battery level: 100");
    pIcon->nPhase = 5;
    Check();
    EXPECT_EQ(pIcon->nPhase, 5) << "the same level is not shown again";
    // anMiniStatus remembers the level shown last. -2 is neither a level nor the -1 for charging,
    // so the next check sees a difference and writes the icon again.
    pMap->anMiniStatus[1] = -2; // registered again
    Check();
    EXPECT_EQ(pIcon->nPhase, BatteryPhase(n + 2, 100));
}

TEST_F(POWERRULES, TheUpdateRunsThePowerRulesEvery500Milliseconds)
{
    IntVar("nBacklightOn", 1);
    // The 500 ms are counted from here; otherwise the first check could come at any tick.
    pView->nLastPowerTick = nMainNow;
    int nChecks = 0;
    for (int i = 0; i < 100; i++) { // 2 s
        aPowerLog.clear();
        Tick();
        nChecks += !Backlight().empty();
    }
    // More than 500 ms must have passed, so with ticks of 20 ms the check comes at 520 and not at
    // 500. The fourth would be at 2080, after the 2000 ms of the loop.
    EXPECT_EQ(nChecks, 3); // after 520, 1040 and 1560 ms
}

// With "UseLightAPI" the directions layer's lights go to the status-light thread, which it
// starts; the thread shows them and stops within a pass at the end.
TEST_F(MAINUPDATE, TheDirectionsLayerStartsTheLightThreadWithUseLightApi)
{
    // Static and atomic: the lambda is a plain function pointer without captures, and the light
    // thread counts while this one reads.
    static std::atomic<int> nShown{0};
    nShown = 0;
    theIndicatorLights.pfnShow = [](int a, int b) {
        if (a == 0 && b == 0)
            nShown++;
    };
    pView->pDirections->bUseLightApi = 1;
    EXPECT_FALSE(theIndicatorLights.IsRunning());
    pView->pDirections->OnPosition(DIRMODE_GPS, 0, 0, 0, 0, 0); // no position: lights off
    EXPECT_TRUE(theIndicatorLights.IsRunning());
    // Waits in real time, about two seconds at most, because the light thread does not follow the
    // fake ticks.
    for (int i = 0; i < 2000 && nShown < 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(nShown, 2) << "idle: (0, 0) every 100 ms";
    auto t = std::chrono::steady_clock::now();
    theIndicatorLights.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::milliseconds(1100));
    EXPECT_FALSE(theIndicatorLights.IsRunning());
    // Cleared after Stop(), when no thread is left that could call it.
    theIndicatorLights.pfnShow = nullptr;
}

// The bar's commands: two scripts or none, a sprite with its direction or none.
TEST_F(MAINUPDATE, TheGuideDistanceCommandsSetAndClearTheBar)
{
    ZQUISCRIPT* pNear = BuildScript(pView, "near", {});
    ZQUISCRIPT* pFar = BuildScript(pView, "far", {});
    ZQUI_VECTOR_SPRITE* pBar = Sprite("bar", "uicommon/daylight/smallcar.spr");
    // Each command runs from a script without a name, released as soon as it has run; what the
    // command set must last beyond that.
    auto Run = [&](const char* szLine) {
        ZQUISCRIPT* pScript = BuildScript(pView, nullptr, {szLine});
        pScript->Run(nullptr, 0);
        pScript->Release();
    };
    Run("0 SETGUIDEDISTSCRIPTS near, far");
    EXPECT_EQ(pView->pGuideDistNearScript, pNear);
    EXPECT_EQ(pView->pGuideDistFarScript, pFar);
    Run("0 SETGUIDEDISTSPRITE bar, 1");
    EXPECT_EQ(pView->pGuideDistSprite, pBar);
    EXPECT_EQ(pView->nGuideDistMode, 1u);
    // Without arguments the command clears both scripts, which switches the bar's scripts off.
    Run("0 SETGUIDEDISTSCRIPTS");
    EXPECT_EQ(pView->pGuideDistNearScript, nullptr);
    EXPECT_EQ(pView->pGuideDistFarScript, nullptr);
    Run("0 SETGUIDEDISTSPRITE");
    EXPECT_EQ(pView->pGuideDistSprite, nullptr);
}
