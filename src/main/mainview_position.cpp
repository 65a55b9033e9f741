// The main screen's share of route guidance: planning in idle frames and the chain every
// GPS fix runs through.
#include "src/main/directionslayer.h"
#include "src/main/gpsapp.h"
#include "src/main/mainview.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/gpscomm/gpsdata.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"

#include <cmath>

// Null both when there is no algorithm service and when the service is not an ALGORITHM, so one
// test in the caller covers both.
ALGORITHM* MainView::GetRoutePlanner() const
{
    return dynamic_cast<ALGORITHM*>(pAlgorithm);
}

// Planning is spread over idle calls: each call takes one FindPathStep, and a nonzero result
// leaves BUSY_PLANNING set so that the next call goes on.
void MainView::OnIdle()
{
    ALGORITHM* pPlanner = GetRoutePlanner();
    if (!pPlanner || !(bBusy & BUSY_PLANNING))
        return;
    if (pPlanner->FindPathStep())
        return;
    // Cleared before the scripts run: a script that starts planning again sets the flag anew, and
    // clearing it afterwards would stop that plan.
    bBusy &= ~BUSY_PLANNING;
    ZQUISTATE* pState = CurrentState();
    if (pState && ZQStrICmpA(pState->UIObjectName, "st_browsemap") == 0)
        if (ZQUISCRIPT* pScript = FindScript("main_routeinfo_show"))
            pScript->Run(nullptr, 0);
    // The callback is optional. It runs in whatever state the screen is, unlike the route info
    // script above, and only when the variable holds a script object.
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
    bool bValid = fix.GetFixMode() == GPSFIXMODE_2D || fix.GetFixMode() == GPSFIXMODE_3D;
    GEOCOORD p = GPSDRIVER::ToMapUnits(fix.Position.dLongitude, fix.Position.dLatitude);
    theState->ptGpsPosition = ZQPOINT(p.gpHorizontal, p.gpVertical);
    theState->fGpsSpeed = fix.dSpeed;
    theState->fGpsHeading = fix.dHeading;
    theState->bGpsFixValid = bValid ? 1 : 0;
    // The mode alone is not enough, since a coordinate may still be NaN or infinite. The
    // directions layer is then told that there is no position, and ptStartPosition keeps the last
    // good one.
    if (!bValid || !std::isfinite(fix.Position.dLongitude) ||
        !std::isfinite(fix.Position.dLatitude)) {
        if (pDirections)
            pDirections->OnPosition(DIRMODE_GPS, 0, 0, 0, 0, 0);
        return;
    }
    // Re-planning starts from the state's reference position: it follows the vehicle.
    theState->ptStartPosition = theState->ptGpsPosition;
    if (pDirections)
        pDirections->OnPosition(DIRMODE_GPS, 1, p.gpHorizontal, p.gpVertical, fix.dSpeed,
                                fix.dHeading);
}
