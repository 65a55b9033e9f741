/*
 * Runs the main screen: it owns the route planner and the directions layer, and ties them to the
 * map, the voice, the settings and the status lights. Activate chooses the first page, starts
 * listening to the settings and loads the voice commands. From then on each tick goes through
 * OnTimer, which does the full update or, while minimised, a reduced one. The planner may be
 * missing, and the map layer is null while the screen is inactive, so both are checked before use.
 * Teardown must release the layers before the planner they use.
 */
#include "src/view/mainview.h"

#include "src/model/gpsdatamodel/gpsdatamodel.h"
#include "src/sound/soundsystem.h"
#include "src/view/directionslayer.h"
#include "src/view/indicatorlights.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/voicecommand.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/tracking/trackrecord.h"
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"

MAINVIEWAPPHOOKS theMainViewAppHooks;

MainView::MainView(ZQDISPLAY* pDisp, ZQUIMusicPlayer* pPlayer, const char* szName)
    : ZQUISCREEN(pDisp, pPlayer, szName), pMapLayer(nullptr), pDirections(nullptr)
{
    // Guidance and GPS go on while the window is minimised.
    ZQSetRunMinimized(1);
    pAlgorithm = GeoDBMakeAlgorithm();
    if (ALGORITHM* pPlanner = GetRoutePlanner()) {
        pPlanner->itiner->itinerConfig.Load();
        // The route planned before the last exit is shown at once; the vehicle joins it with
        // the first valid fix.
        pPlanner->RestoreRoute();
        // The screen keeps its own reference to this layer until the destructor releases it. It
        // also passes itself as the layer's host, so the layer must not call back after the screen
        // is gone.
        pDirections = new DirectionsLayer(this, pPlanner, this);
    }
    routeSimulation.SetAlgorithm(GetRoutePlanner());
    nTickPeriodA = CHAIN_A_PERIOD;
    theUILogic = &uiLogic;
    if (theState) {
        // The state is marked as modified only if the index really changes, so an ordinary start
        // causes no needless save.
        if (theState->nSelectedMapIndex != 0) {
            theState->nSelectedMapIndex = 0;
            theState->SetModified();
        }
        theState->nActPOILevel.SetInteger(1);
        // The POI search's variables join this screen under their script names.
        struct {
            ZQUIVAR* pVar;
            const char* szName;
        } aVars[] = {
            {theState->vDefaultPoiSearchDistance, "vDefaultPoiSearchDistance"},
            {&theState->nCurPoiCat, "nCurPoiCat"},
            {&theState->nCurPoiGroup, "nCurPoiGroup"},
            {&theState->sCurPoiBrand, "sCurPoiBrand"},
            {&theState->nActPOILevel, "nActPOILevel"},
            {&theState->nCurPoiItemFileID, "nCurPoiItemFileID"},
            {&theState->nCurPoiItemID, "nCurPoiItemID"},
        };
        for (auto& v : aVars) {
            // The search distance is held by pointer and may be null; the other entries are
            // addresses of members.
            if (!v.pVar)
                continue;
            // The name is set before the variable is registered, because scripts and FindVar look
            // it up by that name.
            v.pVar->SetName(v.szName);
            RegisterVar(v.pVar);
        }
    }
}

MainView::~MainView()
{
    // The variables belong to the application state and can outlive the screen, so they must not
    // keep it as a listener. Deactivate calls Listen(0) again, which then does nothing.
    Listen(0);
    // The layers go with the screen's pools first: the map view only borrows the controller.
    Deactivate();
    // The layer pool may still hold the directions layer; its last release deletes it.
    if (pDirections)
        pDirections->Release();
    // A route that could not be written has a last try.
    if (ALGORITHM* pPlanner = GetRoutePlanner())
        pPlanner->RetryRouteSave(true);
    // Deleted only after the layers are gone and the route has had its last try at being saved,
    // since both use the planner.
    delete pAlgorithm;
    pAlgorithm = nullptr;
    // Cleared only while it still points at this screen's member, so that another screen's logic
    // stays in place.
    if (theUILogic == &uiLogic)
        theUILogic = nullptr;
}

void MainView::Activate(const char* /*szState*/)
{
    SetWindow(0, 0, pDisplay ? pDisplay->nWidth : 0, pDisplay ? pDisplay->nHeight : 0);
    // Every activation puts the search distance back to 300, whatever was set before.
    if (theState && theState->vDefaultPoiSearchDistance)
        theState->vDefaultPoiSearchDistance->SetString("300");
    ZQUIVAR* pVar = FindVar("vEULAAccepted");
    ZQASSERT2(pVar, "pVar", nullptr);
    // Until the user accepted the agreement, the screen shows it; a skin without the page
    // enters its first state.
    SetState(pVar->isInteger() && pVar->GetInteger() != 0 ? nullptr
                                                          : FindState("ST_XML_LEGAL_SCREEN"));
    if (theState) {
        theState->GetUnitType();
        theState->GetVoiceUnitType();
        theState->GetForceQVGAMode();
        theState->GetOverspeedType();
        theState->GetOverspeedAltType();
    }
    Listen(1);
    AdjustVoiceUnits();
    // Comes after AdjustVoiceUnits, so that the commands are loaded for the units just chosen. The
    // load is unconditional here, while a later change of units reloads them only if the voice
    // format changed.
    if (ALGORITHM* pPlanner = GetRoutePlanner())
        pPlanner->itiner->itinerConfig.LoadVoiceCommands(-1);
    bZoomInHeld = bZoomOutHeld = bTiltUpHeld = bTiltDownHeld = 0;
    auto* cb = dynamic_cast<ZQUI_VECTOR_COMMON*>(FindWidget("cb_forceQVGA"));
    ZQASSERT2(cb, "cb", nullptr);
    cb->Enable();
    cb->StateChanged();
}

void MainView::Deactivate()
{
    Listen(0);
    ZQUISCREEN::Deactivate();
    // The base screen has let go of its layers by now, so the pointer must not be used any more.
    pMapLayer = nullptr;
}

// The settings whose changes the screen follows while it is active.
static const char* const aListenedVars[] = {"bUnitType", "vOverspeedType", "vOverspeedAltType",
                                            "vBackLightCustomOff"};

// Adds or removes the screen as listener of each setting. The remembered state makes repeated
// calls harmless, so no variable gets the screen twice; pass exactly 0 or 1, as the values are
// compared. Settings that do not exist are skipped.
void MainView::Listen(int bOn)
{
    if (bOn == bListening)
        return;
    bListening = bOn;
    for (const char* szName : aListenedVars) {
        ZQUIVAR* pVar = APPSTATE::FindVariable(szName);
        if (!pVar)
            continue;
        if (bOn)
            pVar->AddListener(this);
        else
            pVar->RemoveListener(this);
    }
}

void MainView::OnVarChanged(ZQUIVAR* pVar, int nStatus)
{
    if (nStatus != 0 || !pVar)
        return;
    // The variable is recognised by its address, not by its name.
    auto Is = [pVar](const char* szName) { return pVar == APPSTATE::FindVariable(szName); };
    if (Is("bUnitType")) {
        if (AdjustVoiceUnits()) {
            if (ALGORITHM* pPlanner = GetRoutePlanner())
                pPlanner->itiner->itinerConfig.LoadVoiceCommands(-1);
            // The voice state held indices of the old tables: the manoeuvre starts afresh.
            if (pDirections)
                pDirections->nVoiceEntry = -1;
        }
        if (pMapLayer)
            pMapLayer->nScaleBarScale = -1;
    } else if (Is("vOverspeedType")) {
        if (ZQUISCRIPT* pScript = FindScript("sc_OverspeedType_reinit"))
            pScript->Run(nullptr, 0);
    } else if (Is("vOverspeedAltType")) {
        if (ZQUISCRIPT* pScript = FindScript("sc_OverspeedAltType_reinit"))
            pScript->Run(nullptr, 0);
    }
    // "vBackLightCustomOff": the desktop has no backlight to set.
}

// Chooses the units for spoken distances from the unit setting and what the voice pack offers, and
// returns 1 only if the stored format changed. Example: unit type 2 asks for VOICE_UNITS_MLF; if
// the pack's mask has only MLY and KMM, the error script runs, MLY is taken as the first
// preference, and 1 is returned unless MLY was already stored.
int MainView::AdjustVoiceUnits()
{
    ZQUIVAR* pUnits = APPSTATE::FindVariable("bUnitType");
    // A missing setting counts as 1, which leads to VOICE_UNITS_KMM.
    int nUnitType = pUnits ? APPSTATE::IntegerOf(pUnits) : 1;
    int u = nUnitType == 0 ? VOICE_UNITS_MLY : nUnitType == 2 ? VOICE_UNITS_MLF : VOICE_UNITS_KMM;
    // Without a voice pack nothing is spoken: the units stay as set.
    VOICEPACK* pVoice = theLanguageCfg ? theLanguageCfg->GetCurrentVoice() : nullptr;
    uint32_t nMask = pVoice ? pVoice->nUnitMask : uint32_t(u);
    int nChoice = u;
    if (nMask & uint32_t(u)) {
        // One of the two scripts runs on every call if the skin has it, even when the format stays
        // the same.
        if (ZQUISCRIPT* pScript = FindScript("sc_change_voice_units_noerr"))
            pScript->Run(nullptr, 0);
    } else {
        if (ZQUISCRIPT* pScript = FindScript("sc_change_voice_units_err"))
            pScript->Run(nullptr, 0);
        int aPreference[2];
        if (u == VOICE_UNITS_KMM) {
            aPreference[0] = VOICE_UNITS_MLY;
            aPreference[1] = VOICE_UNITS_MLF;
        } else if (u == VOICE_UNITS_MLY) {
            aPreference[0] = VOICE_UNITS_MLF;
            aPreference[1] = VOICE_UNITS_KMM;
        } else {
            aPreference[0] = VOICE_UNITS_MLY;
            aPreference[1] = VOICE_UNITS_KMM;
        }
        // The last resort when the mask has neither of the preferred units.
        nChoice = VOICE_UNITS_KMM;
        for (int n : aPreference)
            if (nMask & uint32_t(n)) {
                nChoice = n;
                break;
            }
    }
    ZQUIVAR* pFormat = APPSTATE::FindVariable("vVoiceUnitsFormat");
    if (!pFormat || APPSTATE::IntegerOf(pFormat) == nChoice)
        return 0;
    pFormat->SetInteger(nChoice);
    return 1;
}

void MainView::TickA()
{
    OnTimer();
    if (theMainViewAppHooks.pfnRunPendingScreen)
        theMainViewAppHooks.pfnRunPendingScreen(); // last: it may leave this screen
}

// One tick of the screen. The lights' requests expire here, so their time limit depends on this
// being called regularly.
void MainView::OnTimer()
{
    theIndicatorLights.ExpireRequests(ZQOSGetTickCount());
    int bPoiQuery =
        theMainViewPoiSearchHooks.pfnIsCurrent && theMainViewPoiSearchHooks.pfnIsCurrent();
    if (bPoiQuery)
        bBusy |= BUSY_POIQUERY;
    else
        bBusy &= ~BUSY_POIQUERY;
    // Reads and clears the flag in one step: several changes since the last tick give one update,
    // and a change that comes during the update is kept for the next tick.
    if (bGpsStatusDirty.exchange(0))
        UpdateGpsStatusText();
    if (ZQIsMinimized())
        OnTimerUpdate();
    else
        Update();
    ALGORITHM* pPlanner = GetRoutePlanner();
    // Set on every tick from the planner's present state, so the heartbeat ends by itself when the
    // search does; without a planner it is off.
    theIndicatorLights.SetRouteSearch(pPlanner && pPlanner->IsFindPathRunning());
}

// The reduced tick while minimised. Taking GPS data and speaking depend on two separate settings,
// so either can go on without the other. The volume and the directions layer are served in both
// cases.
void MainView::OnTimerUpdate()
{
    if (!theState)
        return;
    if (theState->GetGpsActiveMinimized())
        LockGpsData();
    if (theState->GetVoiceActiveWhileMinimized()) {
        CheckGpsAlerts();
        if (theSoundSystem)
            theSoundSystem->Update();
        ProcessPosition();
    }
    UpdateDynamicVolume();
    if (pDirections)
        pDirections->Idle();
}

void MainView::EnterFollowMode()
{
    MAPVIEWSTATE& state = GetMapViewState();
    state.bFollowGps = 1;
    // Following turns the map with the vehicle unless the user wants north at the top.
    state.bHeadingUp = state.bNorthUp ? 0 : 1;
    ZQUIVAR* pAutoZoom = FindVar("bMapAutoZoom");
    // A variable that is missing or not an integer counts as off. The one setting governs both the
    // automatic zoom and the automatic tilt.
    int bAutoZoom = pAutoZoom && pAutoZoom->isInteger() ? pAutoZoom->GetInteger() : 0;
    state.bAutoZoomOn = bAutoZoom;
    state.bAutoTiltOn = bAutoZoom;
    if (theState)
        state.bAutoZoomNorthUp = theState->GetAutoZoomNorthOn();
    // Called once all the flags of the view state are written.
    if (pMapLayer)
        pMapLayer->SetupFollowMode();
}

void MainView::OnRouteChanged()
{
    if (ZQUISCRIPT* pScript = FindScript("common_routechanged"))
        pScript->Run(nullptr, 0);
    // The route editor's list shows the new waypoints from its first row, with none chosen.
    if (ZQUIOBJECT* pList = FindObject("lb_advnav")) {
        // The old selection is dropped before the new model is attached, as its row may not exist
        // in the changed route.
        if (auto* pWidget = dynamic_cast<ZQUI_MODELBASED_COMMON*>(pList))
            pWidget->SetSelection(-1);
        AttachTripModel(pList);
    }
    if (pMapLayer) {
        pMapLayer->UpdateRouteButtons();
        pMapLayer->Refresh(0);
    }
}

void MainView::Restart()
{
    // The value passed to ZQQuit is what tells this restart from the one with a backup, which
    // passes 3, so the two must stay different.
    ZQQuit(2);
}

void MainView::RestartWithBackup()
{
    ZQQuit(3);
}

// ---- GPS ---------------------------------------------------------------------------------

void MainView::IdleFrame()
{
    OnIdle();
}

bool MainView::IsCurrentScreen()
{
    return theScreen == this;
}

void MainView::NoteFixAcquired()
{
    // The tick is read once and copied, so that the screen and the directions layer count from the
    // same moment.
    dwFixAcquiredTick = ZQOSGetTickCount();
    if (pDirections)
        pDirections->dwFixAcquiredTick = dwFixAcquiredTick;
}

void MainView::RunScript(const char* szName)
{
    // This name, in any case, is handled in code and does not reach a script of the skin.
    // Recording starts only if there is a GPS model that is not recording yet, so a repeated call
    // does not start a second track.
    if (ZQStrICmpA(szName, "sc_track_record_start") == 0) {
        if (pGpsDataModel && !pGpsDataModel->IsRecording())
            pGpsDataModel->StartTrackRecording(pMapLayer, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
        return;
    }
    if (ZQUISCRIPT* pScript = FindScript(szName))
        pScript->Run(nullptr, 0);
}

void MainView::SetVariable(const char* szName, int nValue)
{
    ZQUIVAR* pVar = FindVar(szName);
    // Only an existing integer variable is changed; an unknown name or another type is passed over
    // silently.
    if (pVar && pVar->isInteger())
        pVar->SetInteger(nValue);
}
