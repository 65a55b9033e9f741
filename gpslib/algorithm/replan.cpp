// Re-planning from the vehicle's position: after leaving the route, to bypass the road ahead,
// or to skip the next via point, the first leg is planned again from the vehicle's matched
// road, and the old leg from where the vehicle left it is handed to the new search as the
// known route. Also the smoothed speed ratio that the remaining-time estimate reads.
#include "gpslib/algorithm/algorithm.h"

#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <cstdint>

// ---- The speed ratio ----------------------------------------------------------------------

void SPEEDRATIO::Move(int nMs, double fSample)
{
    // The two rates let the ratio rise and fall at different speeds. When it equals the sample,
    // either rate leaves it unchanged.
    double fRate = fRatio < fSample ? fUpRate : fDownRate;
    // k is the weight of the sample against a weight of 1 for the old ratio. Dividing by 1 + k
    // keeps the result between the two for any k of zero or more, however long the step. With a
    // ratio of 1.0, a sample of 0.5 and a rate of 0.1, 1000 ms gives k = 0.1 and (1.0 + 0.05) /
    // 1.1, about 0.955.
    double k = fRate * nMs / 1000.0;
    fRatio = (fRatio + k * fSample) / (1 + k);
}

// A sample vouches for one second at most. Time beyond that is treated as driven at the ratio 1.0,
// so an old deviation fades during a pause instead of persisting.
void SPEEDRATIO::Update(double fSample)
{
    uint32_t nNow = ZQOSGetTickCount();
    int nMs = int(nNow - uint32_t(nLastTick));
    // A tick of 0 means no sample has come yet; the first one counts as a full second.
    if (nLastTick == 0) {
        nMs = 1000;
    } else if (uint32_t(nLastTick) + 1000 < nNow) {
        // The unsampled part comes first, so that the fresh sample has the last word: after a gap
        // of 5000 ms the ratio moves 4000 ms towards 1.0, then 1000 ms towards the sample.
        Move(nMs - 1000, 1.0);
        nMs = 1000;
    }
    nLastTick = int(nNow);
    Move(nMs, fSample);
}

// ---- Known route --------------------------------------------------------------------------

void KNOWNROUTE::Build(const FINDPATHRESULT& result, int nFirst, int nLast)
{
    // The object may be filled again, so the offset and entries of an earlier build go first.
    nEndNodeOffset = 0;
    lEntries.Clear();
    if (nLast >= nFirst)
        lEntries.SetAlloc(nLast - nFirst + 1);
    int bEndFound = 0;
    // Both bounds are inclusive. For the entries start, a, b, end the result is a, b, end: the
    // start marker's entry is skipped, the end marker's entry is kept.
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
                // An end marker before nLast would mean that the range reaches into the next leg.
                ROUTE_CHECK(i == nLast, u"i==nTo");
                nEndNodeOffset = pNode->nOffset;
                bEndFound = 1;
                // This leaves only the switch, so the end marker's entry is still added below.
                break;
            case FINDPATHRESULTNODE_KIND_STARTANDEND:
                // The leg began and ended on one segment: nothing to reuse.
                lEntries.Clear();
                // Returns ahead of the final check, as such a leg has no separate end marker. The
                // caller recognises the empty list and searches without a known route.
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
    // The count is tested first because both waypoints of the first leg are read after it.
    return result.lWaypoints.GetCount() >= 2 && !result.lWaypoints[0]->bStartFailed &&
           !result.lWaypoints[1]->bTargetFailed;
}

// The waypoints a marker starts and ends, checked against what the first leg may hold.
static void CheckFirstLegMarker(const FINDPATHRESULTNODE* pNode, bool* pEnd)
{
    *pEnd = false;
    switch (pNode->nKind) {
    case FINDPATHRESULTNODE_KIND_START:
        // Waypoint numbers are indexes into lWaypoints, so the first leg can only start at 0 and
        // end at 1.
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
        // Checked before the decrement: a start at 0 would become -1, and an end at 1 would become
        // 0, where no leg ends. A leg from 1 to 2 becomes the leg from 0 to 1.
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

// With bRemoveWaypoint unset this only checks the first leg's markers and changes nothing. With it
// set, the first waypoint and its leg are cut out and everything behind moves down by one.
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
    // Has to be read before wp.Remove(0), which shifts the waypoints the two flags are read from.
    // A failed leg has no entries, so the scan and the cut below are skipped for it.
    bool bFailed = bRemoveWaypoint && (wp[0]->bStartFailed || wp[1]->bTargetFailed);
    if (bRemoveWaypoint) {
        // Both values describe progress on the leg that is being dropped.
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
        // The next leg begins right behind the end marker: with the marker at index 7, entries 0
        // to 7 go, nRemoved is 8 and nNextWaypointEntryId must be 8 too.
        ROUTE_CHECK(result.nNextWaypointEntryId == i + 1,
                    u"!bRemoveWaypoint || result.nNextWaypointEntryId==nRemovedEntriesCount");
        result.RemoveEntries(0, i);
        nRemoved = i + 1;
    }
    result.nStartFlagWaypointId = 0;
    // A single waypoint leaves no leg to drive, so the route goes altogether, and the avoided
    // roads with it.
    if (wp.GetCount() < 2) {
        ClearAll();
        ClearRestrictions();
        return 1;
    }
    result.nEndFlagWaypointId = wp.GetCount() - 1;
    // Runs after the first leg is cut out, because a marker of that leg still in the list would
    // fail the checks on the numbers 0 and 1.
    for (int k = 0; k < result.lNodes.GetCount(); k++)
        LowerMarkerWaypoints(result.lNodes[k]);
    // The itinerary refers to result entries by index, so it has to learn how many have gone from
    // the front.
    if (nRemoved)
        itiner->RemovePassed(nRemoved);
    result.Rebuild();
    RouteChanged();
    return 1;
}

// The order matters: everything that depends on the old itinerary and the old entries is read
// first, then both are cleared, and only then does the search start. Returns 1 once a search has
// been started.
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
    // Looked up before anything is changed, so a position without a road near it leaves the
    // present route as it was.
    WAYPOINT* w = FindNearestRoad(gcPos, 1, nullptr, nullptr);
    if (!w)
        return 0;
    w->bCurrentPosition = 1;
    // Needs the itinerary before it is cleared below. The product is formed in 64 bits and capped:
    // 3 km gives 3000 m, while 3,000,000 km would overflow an int and becomes INT32_MAX.
    if (request.nBypassKm)
        itiner->AvoidAhead(int(std::min<int64_t>(int64_t(request.nBypassKm) * 1000, INT32_MAX)));
    // Adds the distance driven on the old itinerary to the running total, as the new one starts
    // counting at the vehicle. Without a valid record the total stays as it is.
    int r = itiner->nLastValidRecord;
    if (r >= 0 && r < itiner->GetRecordCount())
        result.nPassedLength += itiner->GetCumulativeLengthBefore(r) + itiner->nRecordOffset;
    // The first argument 0 makes this a pure check of the markers; no waypoint is removed.
    if (!bFirstFailed)
        RemovePassedWaypoints(0, r, itiner->nRecordOffset, 0);
    // The new start takes over the slot of the old one, so the count and the numbers in the later
    // legs' markers stay valid.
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
        // The loop has stepped once past the marker it found: a marker at index 5 leaves i at 6,
        // and this brings it back to 5.
        i--;
        if (t < 0) {
            ROUTE_CHECK(false, u"i<result.lEntries.nCount");
            ClearAll();
            return 0;
        }
        ROUTE_CHECK(t == 1, u"nWaypointTo == 1");
    }

    KNOWNROUTE* pKnown = nullptr;
    // A bypass must not lead back onto the road it avoids; without a distance, asked while
    // the vehicle drives the route, it asks for another way than the one being driven.
    bool bOnRouteNow = theState && theState->bGpsFixValid && theState->bOnRoute;
    bool bNoReuse = request.nMode == REPLAN_BYPASS && (request.nBypassKm != 0 || bOnRouteNow);
    if (nEntries && !bNoReuse) {
        pKnown = new KNOWNROUTE;
        // Must come before RemoveEntries, which takes these very entries out of the result.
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
    // The first leg was cut out at the front, so that is where the new one belongs.
    result.nResultTarget = 0;
    // With two waypoints left, waypoint 1 is the destination and its arrival direction is dropped;
    // a via point keeps its own.
    if (wp.GetCount() == 2)
        wp[1]->nArrivalDirection = 0;
    StartPlanningRun();
    Findpath_Start(0, 1, pKnown);
    return 1;
}

// ---- Avoiding an itinerary item -----------------------------------------------------------

// The text's number of units in metres, kept within the int range.
static int AvoidDistance(const char16_t* pText, int nUnit)
{
    // Holds 31 characters and the terminator; longer text is cut off. A character outside ASCII
    // becomes '?' rather than being narrowed to some other character.
    char szNumber[32];
    size_t n = 0;
    for (; pText[n] && n + 1 < sizeof(szNumber); n++)
        szNumber[n] = pText[n] < 128 ? char(pText[n]) : '?';
    szNumber[n] = 0;
    // Multiplied in 64 bits and then clamped: 5 with a unit of 1000 gives 5000, while 3,000,000
    // with the same unit ends at INT32_MAX.
    int64_t nMetres = int64_t(AtoiChecked(szNumber, "ItinerAvoidDist")) * nUnit;
    return int(std::max<int64_t>(std::min<int64_t>(nMetres, INT32_MAX), INT32_MIN));
}

// Either turns the arrival at a waypoint round or avoids a stretch of road, then plans the
// affected legs again. The itinerary supplies the record range, which is translated into result
// entries before it is cleared.
int ALGORITHM::AvoidItineraryItem(int nEntryId, const char16_t* pText, int nUnit)
{
    if (!HasRoute())
        return 0;
    // The list number sits in the upper 16 bits and the index in the lower: 0x00010005 is entry 5
    // of list 1.
    int nList = nEntryId >> 16;
    if (nList < ITINERLIST_DESC || nList > ITINERLIST_STREETS)
        return 0;
    listof<ITINERDESC>* pList = itiner->GetList(nList);
    int nIndex = nEntryId & 0xFFFF;
    if (nIndex >= pList->GetCount())
        return 0;
    const ITINERDESC* pDesc = (*pList)[nIndex];
    bool bLastDesc = nIndex == pList->GetCount() - 1;
    int r = pDesc->first_list_index;
    int w = pDesc->nWaypoint;
    int nRecords = itiner->GetRecordCount();
    listof<WAYPOINT>& wp = result.lWaypoints;
    if (!bLastDesc) {
        ROUTE_CHECK(r >= 0 && r < nRecords, u"nRec>=0 && nRec<itiner->lList.nCount");
        ROUTE_CHECK(itiner->lList[r].nResultEntry < result.lEntries.GetCount(),
                    u"pItinerRec->nResultEntry<result.lEntries.nCount");
        // An entry without a segment has no road to avoid, so the next record stands in for it.
        if (result.lEntries[itiner->lList[r].nResultEntry].nSegmentId == 0) {
            if (r + 1 >= nRecords)
                return 0;
            r++;
        }
    }
    char16_t c = pText ? pText[0] : 0;
    bool bTurnRound = c == u'M' && w != -1;
    int nLast = r;
    if (bTurnRound) {
        ROUTE_CHECK(w >= 0 && w < wp.GetCount(),
                    u"nWaypointId>=0 && nWaypointId<lWaypoints.nCount");
        WAYPOINT* pWaypoint = wp[w];
        // Switches between 1 and 2; an unset direction of 0 becomes 1.
        pWaypoint->nArrivalDirection = pWaypoint->nArrivalDirection == 1 ? 2 : 1;
        // Widens the range to one record on either side of the waypoint, so that the scans below
        // find the leg arriving there and the leg leaving it.
        nLast = r + 1;
        r = r - 1;
    } else {
        int nMode = c == u'M' ? 0 : c == u'S' ? 1 : 2;
        int nDistance = nMode == 2 ? AvoidDistance(pText ? pText : u"", nUnit) : 0;
        // The last item can only be turned round; no stretch is avoided from it.
        if (bLastDesc)
            return 0;
        itiner->AvoidRange(r, nMode, 0, nDistance, &nLast);
    }
    ROUTE_CHECK(r >= 0 && r < nRecords, u"nRec>=0 && nRec<itiner->lList.nCount");

    // The legs around the stretch are planned again: from the start marker before it to the
    // end marker after it.
    int nEntries = result.lEntries.GetCount();
    int nStart, nEnd;
    int s0 = 0, a = 0;
    // Walks back to the nearest marker that starts a leg. If none is found, the cut begins at
    // entry 0 and waypoint 0.
    for (int i = itiner->lList[r].nResultEntry; i >= 0; i--) {
        int nNode = result.lEntries[i].nNode;
        if (nNode < 0)
            continue;
        MarkerWaypoints(result.lNodes[nNode], &nStart, &nEnd);
        if (nStart >= 0) {
            s0 = nStart;
            a = i;
            break;
        }
    }
    if (a > 0 && result.lEntries[a - 1].nSegmentId == 0)
        a--;
    int e0 = result.nEndFlagWaypointId, b = nEntries - 1;
    // A range that runs past the last record skips the forward scan, and the cut then extends to
    // the last entry and the last waypoint.
    int nFrom = nLast < nRecords ? itiner->lList[nLast].nResultEntry : nEntries;
    for (int i = nFrom; i < nEntries; i++) {
        int nNode = result.lEntries[i].nNode;
        if (nNode < 0)
            continue;
        MarkerWaypoints(result.lNodes[nNode], &nStart, &nEnd);
        if (nEnd >= 0) {
            e0 = nEnd;
            b = i;
            break;
        }
    }

    StartPlanningRun();
    // Cleared only here, because the scans above read their entry indexes from its records.
    itiner->Clear();
    result.RemoveEntries(a, b);
    result.Rebuild();
    result.nResultTarget = a;
    if (bTurnRound) {
        // Turning at waypoint 2 must replan exactly 1 to 2 and 2 to 3. At the first or last
        // waypoint one of the two legs does not exist.
        ROUTE_CHECK(s0 == w - 1 || w == 0,
                    u"nStartWaypointId == nWaypointId - 1 || nWaypointId == 0");
        ROUTE_CHECK(
            e0 == w + 1 || w == wp.GetCount() - 1,
            u"nEndWaypointId == nWaypointId + 1 || nWaypointId == result.lWaypoints.nCount-1");
    } else if (e0 == result.nEndFlagWaypointId) {
        wp[e0]->nArrivalDirection = 0;
    }
    // One search for each leg, in driving order: s0 = 1 and e0 = 3 start 1 to 2 and 2 to 3.
    // Without a turn, the via points in between lose their arrival direction, but a via point at
    // e0 keeps it, since the leg behind it is not replanned.
    for (int k = s0; k < e0; k++) {
        if (!bTurnRound && k + 1 < e0)
            wp[k + 1]->nArrivalDirection = 0;
        Findpath_Start(k, k + 1, nullptr);
    }
    return 1;
}
