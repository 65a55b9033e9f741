// The main screen's small feedback paths: the spoken GPS alerts, the GPS status widgets, the
// voice volume that grows with the speed, and the power rules (settings saved, battery shown,
// backlight asked for, idle timer reset).
#include "src/view/mainview.h"

#include "src/sound/soundsystem.h"
#include "src/view/directionslayer.h"
#include "src/view/indicatorlights.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/debugfigures.h"
#include "gpslib/globals/systemconfig.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpslibutils/translatedformat.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "gpslib/visuals/uilogic.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/platform/linux/zqos.h"

#include <cstdio>

namespace
{

enum {
    SIGNAL_LOST_MS = 5000,
    DISCONNECTED_MS = 6000,
    ALERT_SPACING_MS = 60000,
    MOVING_SPEED = 10,       // km/h; a speed above it counts as driving
    MOVING_HOLD_MS = 180000, // driving keeps the screen active this long
    QUIET_CHECKS = 30,       // checks without events before mode 2 dims
    BATTERY_TEXT_CHARS = 300,
};

// The dictionary keys of the GPS levels.
const char* const aGpsLevelKeys[4] = {"^No GPS^", "^No signal^", "Weak signal", "GPS OK"};

int ReplayRunning()
{
    // Asked without making the track list: a list nobody made replays nothing.
    TrackingListModel* pModel = theUILogic ? theUILogic->pTrackingListModel : nullptr;
    return pModel && pModel->GetReplay() ? 1 : 0;
}

// A tick that is never 0, for the stamps whose 0 means disarmed.
uint32_t Armed(uint32_t nTick)
{
    return nTick ? nTick : 1;
}

// A sprite widget's picture, loaded; null without one.
ZQUI_VECTOR_SPRITE* LoadedSprite(ZQUIOBJECT* p)
{
    auto* pSprite = dynamic_cast<ZQUI_VECTOR_SPRITE*>(p);
    if (!pSprite || !pSprite->pPicture || !pSprite->pPicture->IsLoaded())
        return nullptr;
    return pSprite;
}

void ShowPhase(ZQUI_VECTOR_SPRITE* pSprite, int nPhase)
{
    pSprite->nPhase = nPhase;
    pSprite->StateChanged();
}

} // namespace

ZQUIOBJECT* MainView::GpsIcon(int i)
{
    if (i == 0)
        return apGpsStatusWidgets[0];
    return pMapLayer ? pMapLayer->apMiniStatus[0] : nullptr;
}

ZQUIOBJECT* MainView::BatteryIcon(int i)
{
    if (i == 0)
        return apBatteryWidgets[0];
    return pMapLayer ? pMapLayer->apMiniStatus[1] : nullptr;
}

// ---- GPS alerts and status ------------------------------------------------------------------

// An alert through the directions layer's sound hook (which the tests watch) and the sound
// system.
static void PlayAlert(MainView* pView, const char* szName)
{
    if (pView->pDirections && pView->pDirections->pfnSound)
        pView->pDirections->pfnSound(pView->pDirections->pSoundContext, DirectionsLayer::SAY_ALERT,
                                     szName);
    if (theSoundSystem)
        theSoundSystem->PlayAlert(szName);
}

void MainView::CheckGpsAlerts()
{
    const uint32_t nNow = ZQOSGetTickCount();
    const int nState = theGPSDriver ? theGPSDriver->GetState() : GPSSTATE_OFFLINE;
    int bLost = 0, bDisconnected = 0;
    // A simulated feed or a demo drive never warns.
    if (nState == GPSSTATE_SIMULATION_PLAY || routeSimulation.bRunning) {
    } else if (nState == GPSSTATE_CONNECTED) {
        int nMode = theGPSDriver->Data.GetFixMode();
        if (nMode == GPSFIXMODE_2D || nMode == GPSFIXMODE_3D)
            nFixSeenTick = Armed(nNow);
        else
            bLost = 1;
        nConnectedSeenTick = Armed(nNow);
    } else {
        bDisconnected = 1;
    }
    if (!bLost && !bDisconnected)
        theIndicatorLights.SetAlertRequest(0, nNow);
    if (bLost && nFixSeenTick && nNow - nFixSeenTick > uint32_t(SIGNAL_LOST_MS)) {
        if (!bLostAlertGiven || nNow - nLastLostAlertTick > uint32_t(ALERT_SPACING_MS)) {
            bLostAlertGiven = 1;
            nLastLostAlertTick = nNow;
            PlayAlert(this, "gps_signal_lost");
            theIndicatorLights.SetAlertRequest(1, nNow);
        }
        nFixSeenTick = 0; // no further alert until a fix was seen again
    }
    if (bDisconnected && nConnectedSeenTick &&
        nNow - nConnectedSeenTick > uint32_t(DISCONNECTED_MS)) {
        if (!bDisconnectAlertGiven ||
            nNow - nLastDisconnectAlertTick > uint32_t(ALERT_SPACING_MS)) {
            bDisconnectAlertGiven = 1;
            nLastDisconnectAlertTick = nNow;
            PlayAlert(this, "gps_disconnected");
            theIndicatorLights.SetAlertRequest(1, nNow);
        }
        nConnectedSeenTick = 0;
    }
}

void MainView::UpdateGpsStatusText()
{
    int nLevel = 0;
    if (theGPSDriver) {
        int nState = theGPSDriver->GetState();
        if (nState == GPSSTATE_SIMULATION_PLAY || nState == GPSSTATE_CONNECTED) {
            int nMode = theGPSDriver->Data.GetFixMode();
            nLevel = nMode == GPSFIXMODE_2D ? 2 : nMode == GPSFIXMODE_3D ? 3 : 1;
        }
    }
    nGpsLevel = nLevel;
    if (auto* pIcon = LoadedSprite(pGpsStatusIcon))
        ShowPhase(pIcon, nLevel);
    // The map view forgets the level it showed when its widgets are registered again.
    if (pMapLayer && pMapLayer->anMiniStatus[0] == -1)
        nGpsLevelShown = -1;
    if (nLevel == nGpsLevelShown)
        return;
    nGpsLevelShown = nLevel;
    if (pMapLayer)
        pMapLayer->anMiniStatus[0] = nLevel;
    for (int i = 0; i < 2; i++)
        if (auto* pIcon = LoadedSprite(GpsIcon(i)))
            ShowPhase(pIcon, nLevel);
    if (auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(apGpsStatusWidgets[1])) {
        ZQSTRING s = theDictionary.Translate(aGpsLevelKeys[nLevel]);
        pText->SetTextW(s.GetChars());
    }
}

void MainView::UpdateDynamicVolume()
{
    if (!theSystemConfig || !theSystemConfig->bDynamicVolume || !theState ||
        !theState->bGpsFixValid || ReplayRunning())
        return;
    const int v = theSoundSystem ? theSoundSystem->GetVoiceVolume() : 64;
    const int s = int(theState->fGpsSpeed);
    const int lo = theSystemConfig->nDynamicVolumeMinSpeed;
    const int hi = theSystemConfig->nDynamicVolumeMaxSpeed;
    int nBoost = 0;
    if (s > hi)
        nBoost = 64 - v;
    else if (s > lo)
        nBoost = (64 - v) * (s - lo) / (hi - lo);
    if (theSoundSystem)
        theSoundSystem->SetVolumeBoost(nBoost);
}

// ---- Power, backlight and battery ---------------------------------------------------------

// The phase of a battery picture of n + 2 phases for a level (-1: external power); -1 for a
// picture of fewer than three phases, which shows no level.
int BatteryPhase(int nPhases, int nLevel)
{
    int n = nPhases - 2;
    if (n < 1)
        return -1;
    if (nLevel == -1)
        return n + 1;
    // Pictures of more than 200 phases would divide by 0: each step is then one percent.
    int nStep = (n / 2 + 100) / n;
    if (nStep < 1)
        nStep = 1;
    int nFull = nLevel / nStep;
    if (nFull < 0)
        nFull = 0;
    return n - (nFull < n ? nFull : n);
}

void MainView::PowerUpdate()
{
    const uint32_t nNow = ZQOSGetTickCount();
    if (theState)
        theState->AutoSave();
    // What could not be written for lack of space is tried again.
    if (ALGORITHM* pPlanner = GetRoutePlanner())
        pPlanner->RetryRouteSave();
    if (TrackingListModel* pTracks = theUILogic ? theUILogic->pTrackingListModel : nullptr)
        pTracks->RetryUnsavedTracks();
    const int L = ZQGetBatteryLevel();
    // The battery icons and text, on a change.
    for (int i = 0; i < 2; i++) {
        auto* pIcon = LoadedSprite(BatteryIcon(i));
        if (!pIcon)
            continue;
        int& nShown = i == 1 && pMapLayer ? pMapLayer->anMiniStatus[1] : anBatteryShown[i];
        if (nShown == L)
            continue;
        nShown = L;
        int nPhase = BatteryPhase(pIcon->pPicture->nPhaseCount, L);
        if (nPhase >= 0)
            ShowPhase(pIcon, nPhase);
    }
    if (auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(apBatteryWidgets[1])) {
        if (anBatteryShown[2] != L) {
            anBatteryShown[2] = L;
            if (L == -1) {
                ZQSTRING s = theDictionary.Translate("Battery is charging");
                pText->SetTextW(s.GetChars());
            } else {
                char16_t aText[BATTERY_TEXT_CHARS + 1];
                ZQSTRING sFormat = GetTranslatedFormat("Battery level: %d");
                ZQSNPrintfW(aText, BATTERY_TEXT_CHARS, sFormat.GetChars(), L);
                pText->SetTextW(aText);
            }
        }
    }
    if (theState && theState->bGpsFixValid && theState->fGpsSpeed > MOVING_SPEED)
        nLastMovingTick = nNow;
    if (ZQIsMinimized()) {
        bDisplayDimmed = 1;
    } else {
        bDisplayDimmed = 0;
        bInterestingTimes |= bUserActivity;
        nQuietChecks = bInterestingTimes ? 0 : nQuietChecks + 1;
        // Unsigned: a tick count that wrapped still gives the time since.
        const uint32_t nSinceMoving = nNow - nLastMovingTick;
        const int bMoving = nSinceMoving < uint32_t(MOVING_HOLD_MS);
        const int bFlyOver = pMapLayer && pMapLayer->bViewSaved;
        const int bActive = bMoving || bFlyOver || bInterestingTimes || nQuietChecks < QUIET_CHECKS;
        ZQUIVAR* pBacklight = FindVar("nBacklightOn");
        const int bBacklightMode = pBacklight && pBacklight->isInteger();
        char szLine[160];
        snprintf(szLine, sizeof szLine, "BATT%d IT%d ITEXP%d SP%d GPS%d FLY%d SPDT%d SOK%d", L,
                 bInterestingTimes, nQuietChecks, bBacklightMode ? pBacklight->GetInteger() : -100,
                 theGPSDriver && theGPSDriver->IsReceiving() ? 1 : 0, bFlyOver,
                 int(nSinceMoving / 1000), bMoving);
        PowerLog(szLine, "");
        if (L == -1) {
            ZQKeepBackLightOnMIP(1, 1);
            ResetIdleTimer("external battery");
        } else {
            switch (bBacklightMode ? pBacklight->GetInteger() : -1) {
            case 0:
                ZQKeepBackLightOnMIP(-1, 1);
                break;
            case 1:
                ZQKeepBackLightOnMIP(1, bActive ? 1 : 0);
                break;
            case 2:
                if (bInterestingTimes || nQuietChecks < QUIET_CHECKS) {
                    ZQKeepBackLightOnMIP(1, bMoving || bFlyOver ? 1 : 0);
                } else {
                    bDisplayDimmed = 1;
                    ZQKeepBackLightOnMIP(0, 0);
                }
                break;
            default: // no setting, or one the rules do not know: no request
                break;
            }
            if (bMoving)
                ResetIdleTimer("bCarMoving");
            else if (bFlyOver)
                ResetIdleTimer("bFlyOver");
            else if (bInterestingTimes)
                ResetIdleTimer("bInterestingTimes");
        }
    }
    bInterestingTimes = 0;
    bUserActivity = 0;
    thePowerFigures.nQuietChecks = nQuietChecks;
    thePowerFigures.bDisplayDimmed = bDisplayDimmed;
    UpdateDynamicVolume();
}

void MainView::ResetIdleTimer(const char* szReason)
{
    nLastIdleResetTick = ZQOSGetTickCount();
    PowerLog("SystemIdleTimerReset from ", szReason);
}
