// The main screen's periodic update (clock chain A while the window is shown): the GPS data,
// the camera moved by held keys and hold requests, safe mode, the replay indicator, the route
// controller's failure text, the clock fields, sound, the demo drive and position prediction,
// the screen's scripts, the position step, the power rules and the quick volume; and the
// commands of the guide-distance bar.
#include "src/view/mainview.h"

#include "src/sound/soundsystem.h"
#include "src/view/directionslayer.h"
#include "src/view/indicatorlights.h"
#include "src/view/programclock.h"
#include "src/view/routeinfolayer.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/systemconfig.h"
#include "gpslib/gpslibutils/datetime.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "gpslib/visuals/uilogic.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{

enum {
    SAFE_MODE_TICKS = 30, // ticks between safe-mode checks
    BLINK_TICKS = 30,     // ticks the replay indicator stays on or off
    SLOW_TICK_EVERY = 6,  // the slow work runs every sixth tick
    POWER_CHECK_MS = 500, // the power rules run at most this often
    MIN_SCALE = 20,       // the zoom limits (halved on a double-resolution display)
    MAX_SCALE = 7500000,
    PREDICT_MAX_SCALE = 2000, // no position prediction from this scale on (doubled on VGA)
    TILT_STEP = 450,          // 1/100 degree
    TILT_MIN = 225,
    TILT_MAX_FOR_DOWN = 8099,
    ROTATE_STEP = 16,       // 4096 per turn
    GUIDE_DIST_RANGE = 300, // metres
    QUICK_VOLUME_MARK = 500,
};

// The cosine of the centre's latitude never falls below that of 89 degrees, so the pan step
// stays finite at the poles.
const double PAN_MIN_COS = 0.0174524064372835; // cos 89 degrees

int ScreenInteger(ZQUISCREEN* pScreen, const char* szName, int nDefault)
{
    ZQUIVAR* pVar = pScreen->FindVar(szName);
    return pVar && pVar->isInteger() ? pVar->GetInteger() : nDefault;
}

int TrackReplayRuns()
{
    // Asked without making the track list: a list nobody made replays nothing.
    TrackingListModel* pModel = theUILogic ? theUILogic->pTrackingListModel : nullptr;
    return pModel && pModel->GetReplay() ? 1 : 0;
}

ZQUI_VECTOR_COMMON* Widget(ZQUIOBJECT* p)
{
    return dynamic_cast<ZQUI_VECTOR_COMMON*>(p);
}

void SetWidgetText(ZQUIOBJECT* p, const char16_t* pText)
{
    if (auto* pText_ = dynamic_cast<ZQUI_VECTOR_TEXT*>(p))
        pText_->SetTextW(pText);
}

} // namespace

// A camera step took long: no catch-up ticks follow it.
static void ResetClock()
{
    if (theScreen)
        ZQResetClock();
}

// The scale limits of the display.
static int MinScale()
{
    return IsDoubleResolution() ? MIN_SCALE / 2 : MIN_SCALE;
}

static int MaxScale()
{
    return IsDoubleResolution() ? MAX_SCALE / 2 : MAX_SCALE;
}

void MainView::Update()
{
    if (bStartupParamsAsked) {
        bStartupParamsAsked = 0;
        ExecStartupParams();
    }
    if (ALGORITHM* pPlanner = GetRoutePlanner())
        if (pPlanner->IsFindPathRunning())
            bBusy |= BUSY_ROUTESEARCH;
    // 1, 2: the received GPS data, then what its absence means.
    LockGpsData();
    CheckGpsAlerts();
    // 3: the hold requests of the scripts.
    if (pMapLayer) {
        ZoomHeldSteps(zoomButtonHold, bZoomInHeld ? -1 : bZoomOutHeld ? 1 : 0);
        if (!GetMapViewState().bOverview && (bTiltDownHeld || bTiltUpHeld) && IsQuickMenuClosed()) {
            if (bTiltDownHeld) {
                if (pMapLayer->GetViewMode() == MAPVIEW_3D)
                    TiltDownStep();
                else
                    SwitchTo3D();
            }
            if (bTiltUpHeld && pMapLayer->GetViewMode() == MAPVIEW_3D)
                TiltUpStep();
        }
    }
    // 4 to 7.
    UpdateSafeMode();
    UpdateReplayIndicator();
    ShowRouteError();
    UpdateClockFields();
    // 8: sound.
    if (theSoundSystem)
        theSoundSystem->Update();
    // 9: a demo drive ends when the map stops following it.
    if (routeSimulation.bRunning && !bDemoReplanning && GetMapViewState().bFollowGps != 1) {
        routeSimulation.Stop();
        bDemoDriveLeft = 1;
        bDemoResumable = 1;
    }
    // 10: once the last frame is on screen, the demo drive's step, or else the predicted
    // position.
    int bPredicted = 0;
    if (routeSimulation.bRunning && bDemoReplanning) {
        // the drive waits for its new route
    } else if (routeSimulation.bRunning && (!pMapLayer || pMapLayer->IsFrameComplete())) {
        routeSimulation.Step();
    } else if (pMapLayer && pMapLayer->IsFrameComplete() && !routeSimulation.bRunning) {
        int nScale = IsDoubleResolution() ? pMapLayer->nScale * 2 : pMapLayer->nScale;
        if (nScale < PREDICT_MAX_SCALE && !bPositionChanged) {
            nPredictionSteps++;
            bPredicted = 1;
            UpdatePredictedPosition(); // with the follow step when it moved the position
        }
    }
    // 11.
    if (pDirections)
        pDirections->Idle();
    // 12: the drive that stopped ends its fly-over once.
    if (!routeSimulation.bRunning && routeSimulation.nStopped == ROUTESIM_STOPPED) {
        StopFlyOver();
        routeSimulation.nStopped = ROUTESIM_STOP_SEEN;
    }
    // 13.
    if (theState)
        theState->bSimulationMode1 = routeSimulation.bRunning && routeSimulation.nMode != 0;
    // 14: the scripts and the visible layers, the map view's own tick among them.
    ZQUISCREEN::TickA();
    if (pMapLayer) {
        pMapLayer->TimerStep();
        // Without a prediction step this tick the automatic view still follows the vehicle
        // between positions.
        if (!bPredicted && GetMapViewState().bFollowGps == 1)
            pMapLayer->UpdateAutoView();
    }
    // 15.
    ProcessPosition();
    // 16: the power rules. Tick differences are unsigned, so the 49.7-day wrap is harmless.
    uint32_t nNow = ZQOSGetTickCount();
    uint32_t nSince = nNow - nLastPowerTick;
    if (nSince > POWER_CHECK_MS && uint32_t(0) - nSince > POWER_CHECK_MS) {
        nLastPowerTick = nNow;
        PowerUpdate();
    }
    // 17: the slow work.
    if (++nSlowCount > SLOW_TICK_EVERY - 1) {
        nSlowCount = 0;
        if (pMapLayer && !(bBusy & BUSY_REFINE))
            pMapLayer->ZQVECTORLAYER::Invalidate();
        if (pMapLayer)
            pMapLayer->SlowTick();
        if (auto* pRouteInfo = dynamic_cast<RouteInfoLayer*>(pRouteInfoLayer))
            pRouteInfo->nAnimCounter++;
    }
    // 18, 19.
    if (hwKeys.GetHeldCount(FEATURE_VOLUMEUP) || hwKeys.GetHeldCount(FEATURE_VOLUMEDOWN))
        QuickVolumeStep();
    KeyMotion();
    // 20: a moving frame is drawn quickly (no areas, no labels) and asks to be redrawn: once
    // the camera rests, the frame requested here is a still one, completed in idle steps.
    if (pMapLayer && pMapLayer->IsFullRedraw())
        pMapLayer->Refresh(0);
}

// ---- Safe mode, the replay indicator, the route controller's failure text ------------------

void MainView::UpdateSafeMode()
{
    if (++nSafeModeCount < SAFE_MODE_TICKS)
        return;
    nSafeModeCount = 0;
    ZQUIVAR* pSafemode = FindVar("bSafemode");
    if (!pSafemode || !pSafemode->isInteger())
        return;
    const int nMode = pSafemode->GetInteger();
    ZQUILAYER* pLayer = FindLayer("safemode_layer");
    if (!pLayer)
        return;
    const int bShown = pLayer->IsVisible();
    if (nMode == 1) {
        ZQUIVAR* pApply = FindVar("vApplySafemode");
        int nMinSpeed = theSystemConfig ? theSystemConfig->nSafeModeMinSpeed : 10;
        int nSpeed = theState ? int(theState->fGpsSpeed) : 0;
        int bDue = nSpeed > nMinSpeed && theState && theState->bGpsFixValid &&
                   (!pApply || !pApply->isInteger() || pApply->GetInteger() == 1) &&
                   !TrackReplayRuns();
        ZQUIVAR* pState = FindVar("vSafemode");
        if (bDue && !bShown) {
            if (pState)
                pState->SetInteger(1);
            if (ZQUISCRIPT* pScript = FindScript("switch_safemode_on"))
                pScript->Run(nullptr, 0);
        } else if (!bDue && bShown) {
            if (pState)
                pState->SetInteger(0);
            if (ZQUISCRIPT* pScript = FindScript("switch_safemode_off"))
                pScript->Run(nullptr, 0);
        }
    } else if ((nMode == 0 || nMode == 2) && bShown) {
        if (ZQUISCRIPT* pScript = FindScript("switch_safemode_off"))
            pScript->Run(nullptr, 0);
    }
}

void MainView::UpdateReplayIndicator()
{
    if (!pMapLayer || !pMapLayer->apMiniStatus[2] || !TrackReplayRuns())
        return;
    nBlinkCount++;
    if (auto* pFourth = Widget(pMapLayer->apMiniStatus[3]))
        if (!pFourth->IsVisible()) {
            pFourth->Show();
            pFourth->StateChanged();
        }
    if (nBlinkCount >= BLINK_TICKS) {
        nBlinkCount = 0;
        if (auto* pThird = Widget(pMapLayer->apMiniStatus[2])) {
            if (pThird->IsVisible())
                pThird->Hide();
            else
                pThird->Show();
            pThird->StateChanged();
        }
    }
}

void MainView::ShowRouteError()
{
    // The failure text the route controller holds for the user is taken once; it is ours.
    ALGORITHM* pPlanner = GetRoutePlanner();
    char16_t* pText = pPlanner ? pPlanner->TakeMessage() : nullptr;
    if (!pText)
        return;
    ZQUISCRIPT* pScript = FindScript("sc_findpath_error");
    ZQUIVAR* pTmp = FindVar("vTmp");
    if (pScript && pTmp) {
        pTmp->SetWString(pText);
        pScript->Run(nullptr, 0);
    }
    ZQFree(pText);
}

// ---- The clock fields ------------------------------------------------------------------------

static const char* const aClockNames[MainView::CLOCK_WIDGETS] = {
    "txt_navmain_info_currenttime",
    "txt_navmain_info_currenttime_metric",
    "l_mainscreen_date",
    "l_mainscreen_time",
    "adv_local_time",
    "l_date",
    "l_time",
    "adv_gps_time",
};

// The receiver's UTC date and time as the program's local time; false when they form no
// time.
static bool GpsLocalTime(const GPSDATA& fix, ZQOSCALENDAR* pOut)
{
    ZQOSCALENDAR utc{fix.nYear, fix.nMonth, fix.nDay, fix.nHour, fix.nMinute, fix.nSecond, 0};
    if (utc.nMonth < 1 || utc.nMonth > 12 || utc.nDay < 1 || utc.nDay > 31 || utc.nHour > 23 ||
        utc.nMinute > 59 || utc.nSecond > 60)
        return false;
    int64_t nSeconds = 0;
    if (!ZQOSJoinTime(&utc, 0, &nSeconds))
        return false;
    ZQUIVAR* pOffset = APPSTATE::FindVariable("nTimeOffset");
    if (pOffset && pOffset->isInteger())
        nSeconds += pOffset->GetInteger(); // seconds
    return ZQOSSplitTime(nSeconds, 1, pOut) != 0;
}

void MainView::UpdateClockFields()
{
    // Looked up on every update (a tree lookup each): a reloaded skin or a state that brings
    // or drops them never leaves a pointer to a widget that is gone.
    for (int i = 0; i < CLOCK_WIDGETS; i++)
        apClockWidgets[i] = FindWidget(aClockNames[i]);
    bClockRefresh = apClockWidgets[0] == nullptr;
    ZQOSCALENDAR now;
    GetProgramLocalTime(&now);
    char16_t aTime[TIME_TEXT_CHARS], aSuffix[TIME_SUFFIX_CHARS], aDate[DATE_TEXT_CHARS];
    FormatTime(now.nHour, now.nMinute, now.nSecond, aTime, TIME_SHORT, aSuffix, TIME_WITH_SUFFIX);
    FormatTime(now.nHour, now.nMinute, now.nSecond, aTime, TIME_SHORT, nullptr, TIME_NO_SUFFIX);
    // The 12-hour short form leaves a blank where the marker would stand.
    int n = ZQStrLenW(aTime);
    while (n > 0 && aTime[n - 1] == u' ')
        aTime[--n] = 0;
    SetWidgetText(apClockWidgets[0], aTime);
    SetWidgetText(apClockWidgets[1], aSuffix);
    FormatDate(now.nYear, now.nMonth, now.nDay, aDate);
    SetWidgetText(apClockWidgets[2], aDate);
    FormatTime(now.nHour, now.nMinute, now.nSecond, aTime, TIME_LONG, nullptr, TIME_WITH_SUFFIX);
    SetWidgetText(apClockWidgets[3], aTime);
    SetWidgetText(apClockWidgets[4], aTime);
    ZQOSCALENDAR gps;
    if (theGPSDriver && theGPSDriver->HasValidFix() && GpsLocalTime(theGPSDriver->Data, &gps)) {
        FormatDate(gps.nYear, gps.nMonth, gps.nDay, aDate);
        FormatTime(gps.nHour, gps.nMinute, gps.nSecond, aTime, TIME_LONG, nullptr,
                   TIME_WITH_SUFFIX);
        SetWidgetText(apClockWidgets[5], aDate);
        SetWidgetText(apClockWidgets[6], aTime);
        SetWidgetText(apClockWidgets[7], aTime);
    } else {
        SetWidgetText(apClockWidgets[5], u"");
        SetWidgetText(apClockWidgets[6], u"");
        if (apClockWidgets[7]) {
            ZQSTRING sNone = theDictionary.Translate("<no gps signal>");
            SetWidgetText(apClockWidgets[7], sNone.GetChars());
        }
    }
}

// ---- Quick volume and the guide-distance bar ----------------------------------------------

void MainView::QuickVolumeStep()
{
    if (!bQuickVolumeLooked) {
        bQuickVolumeLooked = 1;
        pQuickMasterVol = FindVar("vQuickMasterVol");
        pOsVolumeVar = FindVar("nOsVolume");
        pQuickMasterVolMax = FindVar("vQuickMasterVolMax");
    }
    if (!pQuickMasterVol || !pOsVolumeVar || !pQuickMasterVolMax)
        return;
    if (!pQuickMasterVol->isInteger() || pQuickMasterVol->GetInteger() != QUICK_VOLUME_MARK)
        return;
    int nOs = pOsVolumeVar->isInteger() ? pOsVolumeVar->GetInteger() : 0;
    int v;
    if (hwKeys.GetHeldCount(FEATURE_VOLUMEUP)) {
        if (theSoundSystem)
            theSoundSystem->SetMute(0);
        v = (nOs + 10) / 10;
        v = v < 26 ? v * 10 : 255;
    } else {
        v = (nOs - 10) / 10;
        v = v < 0 ? 0 : v * 10;
    }
    if (theSoundSystem)
        theSoundSystem->SetOsVolume(v);
    else
        pOsVolumeVar->SetInteger(v);
    nOs = pOsVolumeVar->isInteger() ? pOsVolumeVar->GetInteger() : v;
    int nMax = pQuickMasterVolMax->isInteger() ? pQuickMasterVolMax->GetInteger() : 0;
    int nShown = nOs * nMax / 255;
    pQuickMasterVol->SetInteger(nShown < 1 ? 1 : nShown);
    ZQUISCRIPT* QuickVolumeSetting = FindScript("quick_show_volume");
    if (!QuickVolumeSetting)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"QuickVolumeSetting != NULL", nullptr,
                       nullptr);
    QuickVolumeSetting->Run(nullptr, 0);
}

void MainView::OnManeuverDistance(int nMetres, int bSimulated)
{
    if (bSimulated)
        routeSimulation.nDistanceToManeuver = nMetres;
    UpdateGuideDistance(nMetres);
}

int MainView::IsMapViewSaved()
{
    return pMapLayer && pMapLayer->bViewSaved;
}

void MainView::UpdateGuideDistance(int d)
{
    if (d > 0 && d < GUIDE_DIST_RANGE && !bGuideDistNear && pGuideDistNearScript) {
        pGuideDistNearScript->Run(nullptr, 0);
        bGuideDistNear = 1;
    } else if ((d == 0 || d > GUIDE_DIST_RANGE) && bGuideDistNear && pGuideDistFarScript) {
        pGuideDistFarScript->Run(nullptr, 0);
        bGuideDistNear = 0;
    }
    auto* pSprite = dynamic_cast<ZQUI_VECTOR_SPRITE*>(pGuideDistSprite);
    if (!bGuideDistNear || !pSprite || !pSprite->pPicture)
        return;
    if (!pSprite->pPicture->IsLoaded())
        pSprite->pPicture->Load();
    if (!pSprite->pPicture->pBase || !pSprite->pPicture->pBase->pBmp)
        return;
    int nDiv = IsDoubleResolution() ? 2 : 1;
    ZQUIVAR value;
    ZQUIARGS args(0);
    args.Add(&value);
    if (nGuideDistMode) {
        value.SetInteger(d * (pSprite->pPicture->pBase->pBmp->SizeY / nDiv) / GUIDE_DIST_RANGE);
        pSprite->Invoke(this, ZQUI_SIZEY, args);
    } else {
        value.SetInteger((GUIDE_DIST_RANGE - d) * (pSprite->pPicture->pBase->pBmp->SizeX / nDiv) /
                         GUIDE_DIST_RANGE);
        pSprite->Invoke(this, ZQUI_SIZEX, args);
    }
}

// ---- The camera steps ------------------------------------------------------------------------

// A press of a zoom key or button is one step: the scale halved or doubled at once, on the
// press itself, so that a tap whose release comes before the next update still zooms. Held on,
// it zooms on after a pause, by the clock, not by the updates, which come as fast as frames are
// drawn: at a pace the eye can follow.
static const uint32_t ZOOM_HOLD_PAUSE_MS = 400; // a tap's release comes well before
static const uint32_t ZOOM_HELD_MS = 30;        // then 1.03 every 30 ms: about 2.7 times a second
static const int ZOOM_HELD_MAX_STEPS = 10;      // after a long frame, no leap

void MainView::ZoomPressStep(ZOOMHOLD& hold, int nDir)
{
    hold.nDir = nDir;
    hold.nTick = ZQOSGetTickCount() + ZOOM_HOLD_PAUSE_MS;
    if (!pMapLayer || !nDir)
        return;
    ptZoomAnchor = pMapLayer->gcCenter;
    const int64_t nScale = nDir < 0 ? pMapLayer->nScale / 2 : int64_t(pMapLayer->nScale) * 2;
    pMapLayer->SetZoom(int(std::max<int64_t>(MinScale(), std::min<int64_t>(MaxScale(), nScale))), 1,
                       0);
}

void MainView::ZoomHeldSteps(ZOOMHOLD& hold, int nDir)
{
    const uint32_t nNow = ZQOSGetTickCount();
    if (nDir != hold.nDir) {
        // Released, or held without a press seen (a press refused in safe mode): the pause
        // starts now.
        hold.nDir = nDir;
        hold.nTick = nNow + ZOOM_HOLD_PAUSE_MS;
        return;
    }
    if (!nDir || int32_t(nNow - hold.nTick) < 0)
        return;
    int nSteps = int((nNow - hold.nTick) / ZOOM_HELD_MS);
    hold.nTick += uint32_t(nSteps) * ZOOM_HELD_MS;
    nSteps = std::min(nSteps, ZOOM_HELD_MAX_STEPS);
    for (int i = 0; i < nSteps; i++) {
        if (nDir < 0)
            ZoomInStep();
        else
            ZoomOutStep();
    }
}

void MainView::ZoomInStep()
{
    if (!pMapLayer)
        return;
    ptZoomAnchor = pMapLayer->gcCenter;
    int nScale = int(pMapLayer->nScale / 1.03);
    if (nScale < MinScale())
        nScale = MinScale();
    pMapLayer->SetZoom(nScale, 1, 0);
}

void MainView::ZoomOutStep()
{
    if (!pMapLayer)
        return;
    ptZoomAnchor = pMapLayer->gcCenter;
    int nOld = pMapLayer->nScale;
    double dScale = nOld * 1.03;
    int nScale = dScale >= MaxScale() ? MaxScale() : int(dScale);
    if (nScale == nOld)
        nScale++;
    if (nScale > MaxScale())
        nScale = MaxScale();
    pMapLayer->SetZoom(nScale, 1, 0);
}

void MainView::TiltDownStep()
{
    if (!pMapLayer || pMapLayer->nTilt > TILT_MAX_FOR_DOWN)
        return;
    if (pMapLayer->nHorizon >= pMapLayer->nLayerHeight * -6 / 16)
        return;
    pMapLayer->SetPerspective(pMapLayer->nTilt + TILT_STEP, 1);
    pMapLayer->MarkFullRedraw();
    ResetClock();
}

void MainView::SwitchTo3D()
{
    if (!pMapLayer)
        return;
    pMapLayer->Store2D3DSetting(0);
    pMapLayer->SetViewMode(MAPVIEW_3D);
    pMapLayer->bFrameComplete = 0;
    pMapLayer->SetPerspective(TILT_MIN, 1);
    pMapLayer->MarkFullRedraw();
    ResetClock();
}

void MainView::TiltUpStep()
{
    if (!pMapLayer)
        return;
    if (pMapLayer->nTilt < TILT_MIN + 1) {
        pMapLayer->Store2D3DSetting(1);
        pMapLayer->SetViewMode(MAPVIEW_2D);
        pt2DReturn = pMapLayer->gcCenter;
    } else {
        pMapLayer->SetPerspective(pMapLayer->nTilt - TILT_STEP, 1);
    }
    pMapLayer->MarkFullRedraw();
    ResetClock();
}

bool MainView::IsQuickMenuClosed()
{
    if (!pMapLayer)
        return true;
    if (pMapLayer->nMapMode == MAPMODE_BROWSE)
        return ScreenInteger(this, "vBrowseQuickMenuUp", 0) == 0;
    if (pMapLayer->nMapMode == MAPMODE_NAVIGATE)
        return ScreenInteger(this, "vNavigateQuickMenuUp", 0) == 0;
    return true;
}

// The centre's move of one pan step: the vector (0, s) through the pan matrix, scaled, and
// across the meridians divided by the cosine of the latitude (never below that of 89 degrees)
// and held inside the 32-bit range.
ZQPOINT PanStep(int nScale, const int32_t* m, int32_t nLatitude)
{
    double s = std::trunc(nScale * 360.0 / 40000000.0 * 8388608.0);
    ZQPOINT v(0, int32_t(s));
    v.Transform(m[0], m[1], m[2], m[3]);
    double dCos = std::cos(nLatitude / 8388608.0 * M_PI / 180.0);
    if (!(dCos >= PAN_MIN_COS))
        dCos = PAN_MIN_COS;
    int64_t nX = int64_t(v.x / 16) * nScale / 1280;
    int64_t nY = int64_t(v.y / 16) * nScale / 1280;
    double dx = std::trunc(double(nX) / dCos);
    if (dx > INT32_MAX)
        dx = INT32_MAX;
    if (dx < INT32_MIN)
        dx = INT32_MIN;
    if (nY > INT32_MAX)
        nY = INT32_MAX;
    if (nY < INT32_MIN)
        nY = INT32_MIN;
    return ZQPOINT(int32_t(dx), int32_t(nY));
}

void MainView::KeyMotion()
{
    if (!pMapLayer || !pMapLayer->IsVisible() || ScreenInteger(this, "vSafemode", 0) == 1)
        return;
    MAPVIEWSTATE& state = GetMapViewState();
    static const struct {
        int nFeature;
        int bMatrixB;
        int bNegate;
    } aPan[] = {
        {FEATURE_MOVEUP, 0, 0},
        {FEATURE_MOVEDOWN, 0, 1},
        {FEATURE_MOVELEFT, 1, 0},
        {FEATURE_MOVERIGHT, 1, 1},
    };
    int bPanned = 0;
    for (const auto& p : aPan) {
        if (!hwKeys.GetHeldCount(p.nFeature))
            continue;
        bPanned = 1;
        const int32_t* m = p.bMatrixB ? pMapLayer->GetPanMatrixB() : pMapLayer->GetPanMatrixA();
        ZQPOINT d = PanStep(pMapLayer->nScale, m, pMapLayer->gcCenter.y);
        if (p.bNegate) {
            d.x = d.x == INT32_MIN ? INT32_MAX : -d.x;
            d.y = d.y == INT32_MIN ? INT32_MAX : -d.y;
        }
        int64_t x = int64_t(pMapLayer->gcCenter.x) + d.x;
        int64_t y = int64_t(pMapLayer->gcCenter.y) + d.y;
        // The map view wraps the longitude and clamps the latitude; the sum stays in range.
        x = x > INT32_MAX ? x - 4294967296LL : x < INT32_MIN ? x + 4294967296LL : x;
        y = y > INT32_MAX ? INT32_MAX : y < INT32_MIN ? INT32_MIN : y;
        pMapLayer->SetCenter(int32_t(x), int32_t(y), 1);
        ptCursorAfterPan = pMapLayer->gcCenter;
        bCursorMovedByKeys = 1;
        pMapLayer->Refresh(0);
        if (state.bFollowGps) {
            state.bFollowGps = 0;
            pMapLayer->SetupFollowMode();
        }
    }
    if (!bPanned && bCursorMovedByKeys) {
        bCursorMovedByKeys = 0;
        pMapLayer->SetCursor(ptCursorAfterPan.x, ptCursorAfterPan.y, 0);
        if (theUILogic)
            theUILogic->SelectPosition(ptCursorAfterPan.x, ptCursorAfterPan.y);
        nCursorSelections++;
    }
    const int bZoomKey =
        hwKeys.GetHeldCount(FEATURE_ZOOMIN) || hwKeys.GetHeldCount(FEATURE_ZOOMOUT);
    if (!state.bOverview && !bZoomKey) {
        if (hwKeys.GetHeldCount(FEATURE_ROTATERIGHT))
            pMapLayer->SetRotation(pMapLayer->nRotation + ROTATE_STEP, 1);
        if (hwKeys.GetHeldCount(FEATURE_ROTATELEFT))
            pMapLayer->SetRotation(pMapLayer->nRotation - ROTATE_STEP, 1);
    }
    ZoomHeldSteps(zoomKeyHold, hwKeys.GetHeldCount(FEATURE_ZOOMIN)    ? -1
                               : hwKeys.GetHeldCount(FEATURE_ZOOMOUT) ? 1
                                                                      : 0);
    if (!state.bOverview) {
        if (pMapLayer->GetViewMode() == MAPVIEW_3D) {
            if (hwKeys.GetHeldCount(FEATURE_TILTDOWN) && IsQuickMenuClosed())
                TiltDownStep();
            if (hwKeys.GetHeldCount(FEATURE_TILTUP) && IsQuickMenuClosed())
                TiltUpStep();
        } else if (hwKeys.GetHeldCount(FEATURE_TILTDOWN) && IsQuickMenuClosed()) {
            SwitchTo3D();
        }
    }
}

// ---- Commands ------------------------------------------------------------------------------

// The guide-distance bar's two commands are the route menu's; the update only reads what they
// set.
bool MainView::InvokeUpdateCommands(ZQUIOBJECT*, int, ZQUIARGS&, int*)
{
    return false;
}
