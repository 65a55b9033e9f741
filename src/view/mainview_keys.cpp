// The main screen's pen and keys: the hardware-key features (tilt, map to the top, volume,
// minimise, the feature scripts), the safe mode that shuts keys out while driving, and the
// debug key that plans the route again.
#include "src/view/mainview.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/debugfigures.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"

// Above every layer a skin gives.
static const int MAP_ON_TOP_Z = 200000;
// The UI framework's key code of RETURN (its key scripts' sixth key).
static const int ENGINE_KEY_RETURN = 6;

int MainView::OnMouse(int nEvent, int x, int y)
{
    // The pen's coordinates come as 16-bit unsigned values: those above 61440 were negative.
    if (x >= 61441)
        x -= 65536;
    if (y >= 61441)
        y -= 65536;
    bUserActivity = 1; // keeps the backlight on
    ZQUISCREEN::OnMouse(nEvent, x, y);
    return 1;
}

// The map layer in front of everything and back: the first press lifts it and hides the
// others, the second gives it its place again (what was hidden stays hidden).
static void ToggleMapOnTop(MainView* pView)
{
    if (!pView->pMapLayer)
        return;
    ZQUILAYER* pMap = pView->pMapLayer;
    if (pView->nSavedMapZ == -1) {
        pView->nSavedMapZ = pMap->nZ;
        pMap->nZ = MAP_ON_TOP_Z;
        pView->ReorderLayer(pMap);
        for (int i = 0; i < pView->lLayers.GetCount(); i++) {
            ZQUILAYER* pLayer = pView->lLayers[i];
            if (pLayer != pMap)
                pLayer->Invoke(pView, ZQUI_HIDE, theEmptyArgs);
        }
    } else {
        pMap->nZ = pView->nSavedMapZ;
        pView->ReorderLayer(pMap);
        pView->nSavedMapZ = -1;
    }
}

int MainView::OnKey(int nEvent, int nKey, int nRawKey)
{
    if (nEvent == 1) {
        nLastKey = nKey;
        nLastRawKey = nRawKey;
        theMainKeyFigures.nKey = nKey;
        theMainKeyFigures.nRawKey = nRawKey;
    }
    ZQUIVAR* pSafeMode = FindVar("vSafemode");
    if (nEvent == 1 && pSafeMode && pSafeMode->isInteger() && pSafeMode->nValue == 1)
        return 0;

    const int nFeature = hwKeys.GetFeature(nEvent, nKey, nRawKey);
    if (nEvent == 1 && nFeature == FEATURE_BRINGMAPTOTOP)
        ToggleMapOnTop(this);

    ALGORITHM* pPlanner = GetRoutePlanner();
    // The route search reads the tilt keys as its switches of the level limits.
    if (pPlanner) {
        pPlanner->bTiltDownHeld = hwKeys.GetHeldCount(FEATURE_TILTDOWN);
        pPlanner->bTiltUpHeld = hwKeys.GetHeldCount(FEATURE_TILTUP);
    }
    // The state keeps them too: the test modes, the route commands and the special-key query
    // read them, and the held tilt-down key is the map's debug tap key (with "clickygps" a tap
    // on the map becomes a GPS fix).
    if (theState) {
        theState->nTiltDownHeld = hwKeys.GetHeldCount(FEATURE_TILTDOWN);
        theState->nTiltUpHeld = hwKeys.GetHeldCount(FEATURE_TILTUP);
        GetMapViewState().bDebugTapKey = theState->nTiltDownHeld != 0;
    }

    if (!bDebugKeysRead) {
        bDebugKeysRead = 1;
        bTest3d = theSysIni ? theSysIni->GetInt(0, "test3d", "debug", 0, 0) : 0;
        bTestRecalc = theSysIni ? theSysIni->GetInt(0, "test_recalc", "debug", 0, 0) : 0;
    }
    if (nEvent == 1 && nKey == ENGINE_KEY_RETURN && bTestRecalc && pPlanner) {
        routeSimulation.Stop();
        SetRouteOptions();
        if (pPlanner->Recalculate())
            bBusy |= BUSY_PLANNING;
    }

    if (nEvent == 1) {
        switch (nFeature) {
        case FEATURE_VOLUMEUP:
        case FEATURE_VOLUMEDOWN:
            if (ZQUIVAR* pVolume = FindVar("vQuickMasterVol"))
                pVolume->SetInteger(500);
            break;
        case FEATURE_MINIMIZE:
            ZQHideMainWindow();
            break;
        case FEATURE_ZOOMIN:
        case FEATURE_ZOOMOUT:
            // The press zooms here: a key let go before the next update still zooms.
            if (pMapLayer && pMapLayer->IsVisible())
                ZoomPressStep(zoomKeyHold, nFeature == FEATURE_ZOOMIN ? -1 : 1);
            break;
        default:
            break;
        }
        static const struct {
            int nFeature;
            const char* szScript;
        } aFeatureScripts[] = {
            {FEATURE_ROUTEINFO, "feature_switch_route_menu"},
            {FEATURE_SWITCH_MAP_COCKPIT, "feature_switch_map_mode"},
            {FEATURE_FOLLOW_OR_ANNOUNCE, "feature_follow_or_announce"},
            {FEATURE_FIND_ADDRESS, "feature_find_address"},
            {FEATURE_PUTPINTOGPS, "feature_putpintogps"},
        };
        for (const auto& f : aFeatureScripts)
            if (f.nFeature == nFeature)
                if (ZQUISCRIPT* pScript = FindScript(f.szScript))
                    pScript->Run(nullptr, 0);
    }
    return ZQUISCREEN::OnKey(nEvent, nKey, nRawKey);
}
