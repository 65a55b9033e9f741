// The main screen's share of route guidance: planning in idle frames and the chain every
// GPS fix runs through.
#include "src/model/gpsdatamodel/gpsdatamodel.h"
#include "src/view/directionslayer.h"
#include "src/view/mainview.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/gpscomm/gpsdata.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"

#include <cmath>

ALGORITHM* MainView::GetRoutePlanner() const
{
    return dynamic_cast<ALGORITHM*>(pAlgorithm);
}

void MainView::OnIdle()
{
    if (bBusy & BUSY_POISEARCH) {
        MapViewStepPoiSearch();
        if (!MapViewPoiSearchPending())
            bBusy &= ~BUSY_POISEARCH;
    }
    ALGORITHM* pPlanner = GetRoutePlanner();
    if (!pPlanner || !(bBusy & BUSY_PLANNING))
        return;
    if (pPlanner->FindPathStep())
        return;
    bBusy &= ~BUSY_PLANNING;
    ZQUISTATE* pState = CurrentState();
    if (pState && ZQStrICmpA(pState->UIObjectName, "st_browsemap") == 0)
        if (ZQUISCRIPT* pScript = FindScript("main_routeinfo_show"))
            pScript->Run(nullptr, 0);
    ZQUIVAR* pCallback = FindVar("vRouteCalcFinishedCallback");
    if (pCallback && pCallback->isObject())
        if (auto* pScript = dynamic_cast<ZQUISCRIPT*>(pCallback->oValue))
            pScript->Run(nullptr, 0);
}

void MainView::ProcessPosition()
{
    if (pGpsDataModel)
        ProcessPosition(pGpsDataModel->Data);
}

void MainView::ProcessPosition(const GPSDATA& fix)
{
    if (!theState)
        return;
    // A position that is no number would be nowhere on the map: such a fix has no position.
    bool bValid = (fix.GetFixMode() == GPSFIXMODE_2D || fix.GetFixMode() == GPSFIXMODE_3D) &&
                  std::isfinite(fix.Position.dLongitude) && std::isfinite(fix.Position.dLatitude) &&
                  std::fabs(fix.Position.dLongitude) <= 180 &&
                  std::fabs(fix.Position.dLatitude) <= 90;
    theState->bGpsFixValid = bValid ? 1 : 0;
    if (!bValid) {
        if (pDirections)
            pDirections->OnPosition(DIRMODE_GPS, 0, 0, 0, 0, 0);
        return;
    }
    GEOCOORD p = GPSDRIVER::ToMapUnits(fix.Position.dLongitude, fix.Position.dLatitude);
    theState->ptGpsPosition = ZQPOINT(p.gpHorizontal, p.gpVertical);
    theState->fGpsSpeed = std::isfinite(fix.dSpeed) && fix.dSpeed > 0 ? fix.dSpeed : 0;
    theState->fGpsHeading = fix.dHeading;
    // Re-planning starts from the state's reference position: it follows the vehicle.
    theState->ptStartPosition = theState->ptGpsPosition;
    if (pDirections)
        pDirections->OnPosition(DIRMODE_GPS, 1, p.gpHorizontal, p.gpVertical, theState->fGpsSpeed,
                                fix.dHeading);
}
