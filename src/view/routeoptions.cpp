// The user's route settings, kept by the scripts in variables of the main screen, become the
// route controller's preferences before every route search.
#include "src/view/mainview.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/modules/zqui/zquivar.h"

#include <cstring>

// Every route variable is declared by the skin or the settings: a missing one is a broken
// installation.
static int RouteInteger(MainView* pView, const char* szName)
{
    ZQUIVAR* pVar = pView->FindVar(szName);
    ZQASSERT2(pVar, "route option", szName);
    return pVar->GetInteger();
}

// A stored setting that no route type or vehicle knows must not stop every route request:
// it counts as the default, and the warning says so once.
static void WarnUnknownSetting(int* pWarned, const char16_t* pText)
{
    if (*pWarned)
        return;
    *pWarned = 1;
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, pText, u"The default is used instead.");
}

void MainView::SetRouteOptions()
{
    ALGORITHM* pPlanner = GetRoutePlanner();
    if (!pPlanner)
        return;
    pPlanner->ResetPreferences();
    pPlanner->nCorrectness = RouteInteger(this, "nCorrectness");
    pPlanner->SetRoadFlag(FOW_UNPAVED, RouteInteger(this, "bUnpaved") != 0);
    pPlanner->SetRoadFlag(FOW_HIGHWAY, RouteInteger(this, "bHighway") != 0);
    const int bFerry = RouteInteger(this, "bFerry") != 0;
    pPlanner->SetRoadFlag(FOW_FERRY_A, bFerry);
    pPlanner->SetRoadFlag(FOW_FERRY_B, bFerry);
    pPlanner->bToll = RouteInteger(this, "bToll");
    pPlanner->bUTurn = RouteInteger(this, "bUTurn");
    const int nPenalty = RouteInteger(this, "vUturn_penalty1");
    pPlanner->nUTurnPenalty = nPenalty;
    pPlanner->nStartUTurnPenalty = nPenalty;
    pPlanner->nDirectionPenalty = 0;
    pPlanner->nCrossBorderRoutes = RouteInteger(this, "vCrossBorderRoutes");

    ZQUIVAR* pType = FindVar("vRouteType");
    ZQASSERT2(pType, "route option", "vRouteType");
    static const struct {
        const char* szName;
        int nType;
    } aTypes[] = {{"ECO", ROUTETYPE_ECO},
                  {"FAST", ROUTETYPE_FAST},
                  {"SHORT", ROUTETYPE_SHORT},
                  {"SIMPLE", ROUTETYPE_SIMPLE}};
    int nType = -1;
    for (const auto& t : aTypes)
        if (pType->isString() && pType->szValue && strcmp(pType->szValue, t.szName) == 0)
            nType = t.nType;
    if (nType < 0) {
        static int bWarned = 0;
        WarnUnknownSetting(&bWarned,
                           u"The route type \"vRouteType\" is none of ECO, FAST, SHORT, SIMPLE.");
        nType = ROUTETYPE_FAST;
    }
    pPlanner->nRouteType = nType;
    pPlanner->ApplyRouteType();

    int nVehicle = RouteInteger(this, "nVehicle");
    if (nVehicle < 0 || nVehicle > 6) {
        static int bWarned = 0;
        WarnUnknownSetting(&bWarned, u"The vehicle \"nVehicle\" is not 0..6.");
        nVehicle = 0;
    }
    // The special profiles come after the settings above and override what they share.
    pPlanner->SetVehicleProfile(nVehicle, RouteInteger(this, "bSpecialRoad"));
}

int MainView::StartFromLastPosition()
{
    ALGORITHM* pPlanner = GetRoutePlanner();
    if (!pPlanner || !theState)
        return 0;
    // Before the first fix of a run and before a start is chosen on the map the vehicle's
    // position is unknown (0, 0, far from any road): the last known position is then the
    // state's start position, where the map started.
    ZQPOINT pt = theState->ptGpsPosition;
    if (pt.x == 0 && pt.y == 0)
        pt = theState->ptStartPosition;
    GEOCOORD p(pt.x, pt.y);
    int bAccepted = pPlanner->AddGpsStartPoint(p, nullptr, nullptr);
    if (bAccepted)
        bBusy |= BUSY_PLANNING;
    return bAccepted;
}
