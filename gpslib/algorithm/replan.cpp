// Re-planning from the vehicle's position: after leaving the route, to bypass the road ahead,
// or to skip the next via point, the first leg is planned again from the vehicle's matched
// road, and the old leg from where the vehicle left it is handed to the new search as the
// known route. Also the smoothed speed ratio that the remaining-time estimate reads.
#include "gpslib/algorithm/algorithm.h"

#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/globals/appstate.h"
#include "lumora/platform/linux/zqos.h"

// ---- The speed ratio ----------------------------------------------------------------------

void SPEEDRATIO::Move(int nMs, double fSample)
{
    double fRate = fRatio < fSample ? fUpRate : fDownRate;
    double k = fRate * nMs / 1000.0;
    fRatio = (fRatio + k * fSample) / (1 + k);
}

void SPEEDRATIO::Update(double fSample)
{
    uint32_t nNow = ZQOSGetTickCount();
    int nMs = int(nNow - uint32_t(nLastTick));
    if (nLastTick == 0) {
        nMs = 1000;
    } else if (uint32_t(nLastTick) + 1000 < nNow) {
        Move(nMs - 1000, 1.0);
        nMs = 1000;
    }
    nLastTick = int(nNow);
    Move(nMs, fSample);
}

// ---- Known route --------------------------------------------------------------------------

void KNOWNROUTE::Build(const FINDPATHRESULT& result, int nFirst, int nLast)
{
    nEndNodeOffset = 0;
    lEntries.Clear();
    if (nLast >= nFirst)
        lEntries.SetAlloc(nLast - nFirst + 1);
    int bEndFound = 0;
    for (int i = nFirst; i <= nLast; i++) {
        const FINDPATHRESULTENTRY& e = result.lEntries[i];
        if (e.nNode >= 0) {
            const FINDPATHRESULTNODE* pNode = result.lNodes[e.nNode];
            switch (pNode->nKind) {
            case FINDPATHRESULTNODE_KIND_START:
                // The known route begins after the last start marker.
                lEntries.Clear();
                continue;
            case FINDPATHRESULTNODE_KIND_END:
                ROUTE_CHECK(!bEndFound, u"!nEndFound");
                ROUTE_CHECK(i == nLast, u"i==nTo");
                nEndNodeOffset = pNode->nOffset;
                bEndFound = 1;
                break;
            case FINDPATHRESULTNODE_KIND_STARTANDEND:
                // The leg began and ended on one segment: nothing to reuse.
                lEntries.Clear();
                return;
            default:
                ROUTE_CHECK(false, u"0");
            }
        }
        lEntries.Add(e);
    }
    ROUTE_CHECK(bEndFound, u"nEndFound");
}

// ---- Re-planning --------------------------------------------------------------------------

bool ALGORITHM::IsOffRouteCandidate()
{
    return result.lWaypoints.GetCount() >= 2 && !result.lWaypoints[0]->bStartFailed &&
           !result.lWaypoints[1]->bTargetFailed;
}

// The waypoints a marker starts and ends, checked against what the first leg may hold.
static void CheckFirstLegMarker(const FINDPATHRESULTNODE* pNode, bool* pEnd)
{
    *pEnd = false;
    switch (pNode->nKind) {
    case FINDPATHRESULTNODE_KIND_START:
        ROUTE_CHECK(static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId == 0,
                    u"((FINDPATHRESULTNODE_StartNode*)pNode)->nWaypointId == 0");
        break;
    case FINDPATHRESULTNODE_KIND_END:
        ROUTE_CHECK(static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId == 1,
                    u"((FINDPATHRESULTNODE_EndNode*)pNode)->nWaypointId == 1");
        *pEnd = true;
        break;
    case FINDPATHRESULTNODE_KIND_STARTANDEND:
        ROUTE_CHECK(
            static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode)->nStartWaypointId == 0,
            u"((FINDPATHRESULTNODE_StartAndEndNode*)pNode)->nStartWaypointId == 0");
        *pEnd = true;
        break;
    default:
        ROUTE_CHECK(false, u"0");
    }
}

// Lowers the marker's waypoints by one: the first waypoint is gone.
static void LowerMarkerWaypoints(FINDPATHRESULTNODE* pNode)
{
    switch (pNode->nKind) {
    case FINDPATHRESULTNODE_KIND_START: {
        auto* p = static_cast<FINDPATHRESULTNODE_OneWaypoint*>(pNode);
        ROUTE_CHECK(p->nWaypointId != 0,
                    u"((FINDPATHRESULTNODE_StartNode*)pNode)->nWaypointId != 0");
        p->nWaypointId--;
        break;
    }
    case FINDPATHRESULTNODE_KIND_END: {
        auto* p = static_cast<FINDPATHRESULTNODE_OneWaypoint*>(pNode);
        ROUTE_CHECK(p->nWaypointId != 1, u"((FINDPATHRESULTNODE_EndNode*)pNode)->nWaypointId != 1");
        p->nWaypointId--;
        break;
    }
    case FINDPATHRESULTNODE_KIND_STARTANDEND: {
        auto* p = static_cast<FINDPATHRESULTNODE_StartAndEndNode*>(pNode);
        ROUTE_CHECK(p->nStartWaypointId != 0,
                    u"((FINDPATHRESULTNODE_StartAndEndNode*)pNode)->nStartWaypointId != 0");
        ROUTE_CHECK(p->nEndWaypointId != 1,
                    u"((FINDPATHRESULTNODE_StartAndEndNode*)pNode)->nEndWaypointId != 1");
        p->nStartWaypointId--;
        p->nEndWaypointId--;
        break;
    }
    default:
        ROUTE_CHECK(false, u"0");
    }
}

int ALGORITHM::RemovePassedWaypoints(int bRemoveWaypoint, int /*nCount*/, int, int)
{
    if (!HasRoute())
        return 0;
    listof<WAYPOINT>& wp = result.lWaypoints;
    ROUTE_CHECK(wp.GetCount() >= 2, u"result.lWaypoints.nCount>=2");
    if (result.lEntries.GetCount() == 0)
        return 1;
    ROUTE_CHECK(result.nStartFlagWaypointId == 0, u"result.nStartFlagWaypointId == 0");
    ROUTE_CHECK(result.nEndFlagWaypointId == wp.GetCount() - 1,
                u"result.nEndFlagWaypointId == result.lWaypoints.nCount-1");
    bool bFailed = bRemoveWaypoint && (wp[0]->bStartFailed || wp[1]->bTargetFailed);
    if (bRemoveWaypoint) {
        result.nPassedLength = 0;
        result.nReusedEntryId = 0;
        wp.Remove(0);
    }
    // The first leg's markers are checked over the whole route: the leg ends at the first end
    // marker, wherever the vehicle is on it.
    int n = result.lEntries.GetCount();
    int i = 0;
    if (!bFailed) {
        for (; i < n; i++) {
            int nNode = result.lEntries[i].nNode;
            if (nNode < 0)
                continue;
            bool bEnd;
            CheckFirstLegMarker(result.lNodes[nNode], &bEnd);
            if (bEnd)
                break;
        }
        ROUTE_CHECK(i < n, u"i<result.lEntries.nCount");
    }
    if (!bRemoveWaypoint)
        return 1;

    int nRemoved = 0;
    if (!bFailed) {
        ROUTE_CHECK(result.nNextWaypointEntryId == i + 1,
                    u"!bRemoveWaypoint || result.nNextWaypointEntryId==nRemovedEntriesCount");
        result.RemoveEntries(0, i);
        nRemoved = i + 1;
    }
    result.nStartFlagWaypointId = 0;
    if (wp.GetCount() < 2) {
        ClearAll();
        ClearRestrictions();
        return 1;
    }
    result.nEndFlagWaypointId = wp.GetCount() - 1;
    for (int k = 0; k < result.lNodes.GetCount(); k++)
        LowerMarkerWaypoints(result.lNodes[k]);
    if (nRemoved)
        itiner->RemovePassed(nRemoved);
    result.Rebuild();
    SaveRoute();
    return 1;
}

int ALGORITHM::ReplanFromPosition(const REPLANREQUEST& request)
{
    GEOCOORD gcPos = theState ? GEOCOORD(theState->ptStartPosition.x, theState->ptStartPosition.y)
                              : StartingPoint.gc_StatePos;
    listof<WAYPOINT>& wp = result.lWaypoints;
    if (!HasRoute() || wp.GetCount() < 2)
        return 0;
    // A first leg that could not be planned has no entries: there is nothing to cut out of
    // the route and nothing to reuse, and the first end marker belongs to a later leg.
    bool bFirstFailed = !IsOffRouteCandidate();
    if (request.nMode == REPLAN_OFFROUTE && bFirstFailed)
        return 0;
    WAYPOINT* w = FindNearestRoad(gcPos, 1, nullptr, nullptr);
    if (!w)
        return 0;
    w->bCurrentPosition = 1;
    if (request.nBypassKm)
        itiner->AvoidAhead(request.nBypassKm * 1000);
    int r = itiner->nLastValidRecord;
    if (r >= 0 && r < itiner->GetRecordCount())
        result.nPassedLength += itiner->GetCumulativeLengthBefore(r) + itiner->nRecordOffset;
    if (!bFirstFailed)
        RemovePassedWaypoints(0, r, itiner->nRecordOffset, 0);
    delete wp[0];
    wp.pItems[0] = w;

    int nEntries = bFirstFailed ? 0 : result.lEntries.GetCount();
    int i = 0;
    if (nEntries) {
        int t = -1;
        for (; i < nEntries && t < 0; i++) {
            int nNode = result.lEntries[i].nNode;
            if (nNode < 0)
                continue;
            const FINDPATHRESULTNODE* pNode = result.lNodes[nNode];
            if (pNode->nKind == FINDPATHRESULTNODE_KIND_END)
                t = static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId;
            else if (pNode->nKind == FINDPATHRESULTNODE_KIND_STARTANDEND)
                t = static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode)->nEndWaypointId;
        }
        i--;
        if (t < 0) {
            ROUTE_CHECK(false, u"i<result.lEntries.nCount");
            ClearAll();
            return 0;
        }
        ROUTE_CHECK(t == 1, u"nWaypointTo == 1");
    }

    KNOWNROUTE* pKnown = nullptr;
    // A bypass must not lead back onto the road it avoids. (The application state keeps no
    // on-route flag yet, so a bypass without a distance keeps the known route.)
    bool bNoReuse = request.nMode == REPLAN_BYPASS && request.nBypassKm != 0;
    if (nEntries && !bNoReuse) {
        pKnown = new KNOWNROUTE;
        pKnown->Build(result, result.nReusedEntryId, i);
        if (pKnown->lEntries.GetCount() == 0) {
            delete pKnown;
            pKnown = nullptr;
        }
    }
    itiner->Clear();
    if (nEntries)
        result.RemoveEntries(0, i);
    result.Rebuild();
    result.nResultTarget = 0;
    if (wp.GetCount() == 2)
        wp[1]->nArrivalDirection = 0;
    StartPlanningRun();
    Findpath_Start(0, 1, pKnown);
    return 1;
}
