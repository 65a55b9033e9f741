#include "src/view/mainview.h"

#include "src/model/gpsdatamodel/gpsdatamodel.h"
#include "src/view/directionslayer.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/tracking/trackrecord.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

MAINVIEWAPPHOOKS theMainViewAppHooks;

MainView::MainView(ZQDISPLAY* pDisp, ZQUIMusicPlayer* pPlayer, const char* szName)
    : ZQUISCREEN(pDisp, pPlayer, szName), pMapLayer(nullptr), pAlgorithm(GeoDBMakeAlgorithm()),
      pDirections(nullptr)
{
    if (ALGORITHM* pPlanner = GetRoutePlanner())
        pDirections = new DirectionsLayer(this, pPlanner);
}

MainView::~MainView()
{
    // The layers go with the screen's pools first: the map view only borrows the controller.
    Deactivate();
    delete pDirections;
    delete pAlgorithm;
}

void MainView::Deactivate()
{
    ZQUISCREEN::Deactivate();
    pMapLayer = nullptr;
}

void MainView::Update()
{
    if (!pMapLayer)
        return;
    pMapLayer->TimerStep();
    pMapLayer->UpdateAutoView();
    // A moving frame is drawn quickly (no areas, no labels) and asks to be redrawn: once the
    // camera rests, the frame requested here is a still one, completed in idle steps.
    if (pMapLayer->IsFullRedraw())
        pMapLayer->Refresh(0);
}

void MainView::TickA()
{
    ZQUISCREEN::TickA();
    // Planning runs in idle frames: the screen asks for them while a search is queued.
    if (ALGORITHM* pPlanner = GetRoutePlanner())
        if (pPlanner->IsFindPathRunning())
            bBusy |= BUSY_PLANNING;
    LockGpsData();
    Update();
    if (theState)
        theState->AutoSave();
    if (theMainViewAppHooks.pfnRunPendingScreen)
        theMainViewAppHooks.pfnRunPendingScreen(); // last: it may leave this screen
}

void MainView::IdleFrame()
{
    OnIdle();
    if (pMapLayer && (bBusy & 1))
        pMapLayer->IdleFrameStep();
}

// ---- GPS ---------------------------------------------------------------------------------

void MainView::LockGpsData()
{
    if (!pGpsDataModel)
        return;
    bool bProcessed = pGpsDataModel->ProcessQueuedPackets();
    // The guidance follows the newest fix once per step, however many sentences told of it.
    if (bGpsChanged) {
        bGpsChanged = 0;
        ProcessPosition();
    }
    pGpsDataModel->UpdateStatusIcon(bProcessed ? 1 : 0);
    if (bGpsStateChanged.exchange(0))
        UpdateGpsStatusText();
}

bool MainView::IsCurrentScreen()
{
    return theScreen == this;
}

void MainView::NoteFixAcquired()
{
    dwFixAcquiredTick = ZQOSGetTickCount();
    if (pDirections)
        pDirections->dwFixAcquiredTick = dwFixAcquiredTick;
}

void MainView::UpdateGpsStatusText()
{
    int nLevel = 0;
    if (pGpsDataModel) {
        int nState = pGpsDataModel->GetState();
        if (nState == GPSSTATE_SIMULATION_PLAY || nState == GPSSTATE_CONNECTED) {
            int nMode = pGpsDataModel->Data.GetFixMode();
            nLevel = nMode == GPSFIXMODE_2D ? 2 : nMode == GPSFIXMODE_3D ? 3 : 1;
        }
    }
    nGpsLevel = nLevel;
}

void MainView::RunScript(const char* szName)
{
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
    if (pVar && pVar->isInteger())
        pVar->SetInteger(nValue);
}
