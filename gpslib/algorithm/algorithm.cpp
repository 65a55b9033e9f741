/*
 * Plans routes as a queue of leg searches and keeps the waypoints, route entries and itinerary in
 * step. An edit snaps a point to the nearest road, changes the waypoint list and queues a search
 * for each affected leg through Findpath_Start; repeated calls of FindPathStep then work the queue
 * off until it returns 0. Route entries point to marker nodes, and those name waypoints by index,
 * so an edit must cut or renumber them before new legs are planned. Changes to the route are
 * written to storage only when no save hold is active and the queue is empty.
 */
#include "gpslib/algorithm/algorithm.h"

#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/mapmatcher.h"
#include "gpslib/algorithm/restriction.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

// Forms of way every profile starts from: all but the pedestrian roads (13) and bit 31.
static const int FOW_DEFAULT = 0x7FFFDFFF;
// How near (whole metres) the vehicle must come to a waypoint for it to count as reached.
static const int REACHED_DISTANCE = 299;
// The nearest-road search reaches no farther.
static const int NEAREST_ROAD_LIMIT = 5000;

ALGORITHM::ALGORITHM()
    : nRouteType(ROUTETYPE_FAST), nCorrectness(100), nProgress(-1), bReportErrors(0),
      nMessageState(0), pMessageBoxText(nullptr), nActFindPath(-1),
      bRebuilding(0), LastR2Restriction{0, 0, -1}
{
    ResetPreferences();
    itiner = new ITINER(this);
    pStrap = new STRAPHOLDER{this, new TAZZLESTRAPON(this, nullptr)};
}

ALGORITHM::~ALGORITHM()
{
    delete pStrap;
    delete itiner;
    ZQFree(pMessageBoxText);
    // Each search was handed pPathLog when it was created, so the searches go before the log is
    // closed.
    DeleteSearches();
    delete[] pRestrictionTables;
    if (pPathLog)
        fclose(pPathLog);
}

// ---- Queries ------------------------------------------------------------------------------

int ALGORITHM::IsFindPathRunning()
{
    // A queue whose first search has not begun still has nActFindPath at -1 and already counts as
    // running; only -1 together with an empty queue means idle.
    if (nActFindPath == -1 && lFindPath.GetCount() == 0)
        return 0;
    ROUTE_CHECK(nActFindPath < lFindPath.GetCount(), u"nActFindPath < lFindPath.nCount");
    return nActFindPath < lFindPath.GetCount();
}

// Route entries are not looked at: waypoints whose legs all failed still count as a route.
// bRebuilding hides the time between ClearResult and the start of the next planning run.
int ALGORITHM::HasRoute()
{
    return HasStartAndEnd() && !IsFindPathRunning() && !bRebuilding;
}

bool ALGORITHM::GetRouteBounds(GEOCOORD* pMin, GEOCOORD* pMax)
{
    // The smallest longitude and latitude, then the largest, over the records with a segment.
    bool bAny = false;
    for (int i = 0; i < itiner->lList.GetCount(); i++) {
        const ITINERREC& r = itiner->lList[i];
        // Entries without a segment are junctions and add nothing to the box. If no record has a
        // segment, the result is false and both corners stay untouched.
        if (result.lEntries[r.nResultEntry].nSegmentId == 0)
            continue;
        if (!bAny) {
            *pMin = GEOCOORD(r.nBoxWest, r.nBoxSouth);
            *pMax = GEOCOORD(r.nBoxEast, r.nBoxNorth);
            bAny = true;
            continue;
        }
        pMin->gpHorizontal = std::min(pMin->gpHorizontal, r.nBoxWest);
        pMin->gpVertical = std::min(pMin->gpVertical, r.nBoxSouth);
        pMax->gpHorizontal = std::max(pMax->gpHorizontal, r.nBoxEast);
        pMax->gpVertical = std::max(pMax->gpVertical, r.nBoxNorth);
    }
    return bAny;
}

// The active leg is -1 until the first FindPathStep, and a progress not yet set (-1) is given as
// 0.
void ALGORITHM::GetFindPathProgress(int* pLegs, int* pActiveLeg, int* pProgress)
{
    *pLegs = lFindPath.GetCount();
    *pActiveLeg = nActFindPath;
    *pProgress = nProgress < 0 ? 0 : nProgress;
}

int ALGORITHM::GetRouteResult(FINDPATHRESULTVIEW* pOut)
{
    result.GetView(pOut);
    // A via point the demo drive has passed stays in the route: the leg it drives now is the
    // one up to the next waypoint ahead of its place.
    int nOffset;
    int a = itiner ? itiner->GetProgress(1, &nOffset) : -1;
    if (itiner && itiner->bSimulationShown && a >= 0 && a < itiner->lList.GetCount()) {
        pOut->nActiveLegEnd = result.LegEndAfter(itiner->lList[a].nResultEntry);
    }
    return result.lWaypoints.GetCount() > 0 || result.lEntries.GetCount() > 0;
}

// The id holds the list number in its upper 16 bits and the index within that list in the lower
// 16: 0x00020005 means list 2, entry 5.
int ALGORITHM::GetItineraryPlace(int nEntryId, ITINERPLACE* pOut)
{
    // A script's id may be left from an itinerary since rebuilt: one outside the lists shows
    // nothing rather than ending the program.
    const int nList = nEntryId >> 16, nIndex = nEntryId & 0xFFFF;
    if (!itiner || itiner->lDesc.GetCount() == 0 || nList < ITINERLIST_DESC ||
        nList > ITINERLIST_STREETS || nIndex >= itiner->GetList(nList)->GetCount())
        return 0;
    *pOut = ITINERPLACE();
    itiner->GetEntryPosition(&pOut->gcPosition, nEntryId, &pOut->nZoom);
    pOut->dAngle = itiner->GetEntryHeading(nEntryId);
    ITINERVIEW view;
    itiner->GetEntryView(&view, nEntryId, 0);
    pOut->nTurnKind = view.nKind;
    pOut->gcTurn = view.gcPos;
    pOut->nTurnFile = view.nFileId;
    pOut->nTurnJunction = DWORD(view.nJunctionId);
    pOut->nTurnSegment = DWORD(view.nSegmentId);
    return 1;
}

// Gives the point as it was asked for, not the point on the road it was snapped to. Without a
// start, pOut is left untouched.
bool ALGORITHM::GetStartPosition(GEOCOORD* pOut) const
{
    if (!HasStart())
        return false;
    *pOut = result.lWaypoints[result.nStartFlagWaypointId]->gc_Pos;
    return true;
}

// Short legs may stop earlier: the correctness counts double up to 20 km and falls back to
// its own value at 100 km.
int ALGORITHM::GetEffectiveCorrectness(int nDistance) const
{
    // With nCorrectness 60, a leg of 10 km gives 120, capped to 100; one of 60 km has the factor 2
    // - 40000 / 80000 = 1.5 and gives 90; from 100 km on it is 60.
    double f = 1.0;
    if (nDistance < 20000)
        f = 2.0;
    else if (nDistance <= 100000)
        f = 2.0 - double(nDistance - 20000) / 80000.0;
    int e = int(nCorrectness * f);
    return e < 100 ? e : 100;
}

// Long legs keep the estimate at 87 % from 250 km on; between 250 and 400 km it climbs back
// towards the full value.
int ALGORITHM::GetHeuristicPercent(int nDistance) const
{
    int b = GetEffectiveCorrectness(nDistance);
    // The interpolation starts at 87 just past 250 km and reaches the full value at 400 km, after
    // which it drops back to 87. With b at 100 and 325 km the result is 13 * 75000 / 150000 + 87 =
    // 93 in whole numbers.
    if (nDistance > 250000 && b > 87) {
        if (nDistance > 400000)
            b = 87;
        else
            b = (b - 87) * (nDistance - 250000) / 150000 + 87;
    }
    // Maps the range 50..100 of b onto k..100, where k grows from 50 to 80 with nShortestWeight.
    // With a weight of 30, k is 59, and a b of 80 becomes 30 * 41 / 50 + 59 = 83.
    int k = nShortestWeight * 30 / 100 + 50;
    return (b - 50) * (100 - k) / 50 + k;
}

// ---- Preferences --------------------------------------------------------------------------

void ALGORITHM::ResetPreferences()
{
    // nRouteType, nCorrectness and the weights for shortness, road class and main roads are not
    // reset here; ApplyRouteType settles the weights when a planning run starts.
    nRelaxedFowMask = FOW_DEFAULT;
    nFowMask = FOW_DEFAULT;
    nVehicleMask = 1;
    bIgnoreDirections = 0;
    bUTurn = 0;
    bIgnoreOneWay = 0;
    bNoManoeuvreRules = 0;
    nUTurnPenalty = 0;
    nStartUTurnPenalty = 0;
    nDirectionPenalty = 0;
    bToll = 1;
    nMaxSpeed = 120;
    nTurnPenalty = 0;
}

// Each case writes only the fields it names, so values left by an earlier profile persist unless
// ResetPreferences runs first. Vehicle 2 with the special roads closed gets 8 | 128 = 136 as its
// mask.
void ALGORITHM::SetVehicleProfile(int nVehicle, int bSpecialRoad)
{
    // Vehicles 0..3 differ only in their class bit; bit 7 closes the special roads to them.
    static const int anClassBit[4] = {1, 4, 8, 2};
    const int SPECIAL_ROADS_CLOSED = 128;
    switch (nVehicle) {
    case 0:
    case 1:
    case 2:
    case 3:
        nVehicleMask = anClassBit[nVehicle] | (bSpecialRoad ? 0 : SPECIAL_ROADS_CLOSED);
        break;
    case 4:
        nVehicleMask = 0x4000;
        bIgnoreOneWay = 0;
        bIgnoreDirections = 0;
        bNoManoeuvreRules = 1;
        bUTurn = 1;
        nUTurnPenalty = 0;
        break;
    case 5: // on foot
        // Unlike FOW_DEFAULT, this mask has bit 13 set, which opens the pedestrian roads, and bit
        // 1 clear.
        nRelaxedFowMask = 0x7FFFFFFD;
        nFowMask = 0x7FFFFFFD;
        nVehicleMask = 64;
        bIgnoreOneWay = 1;
        bIgnoreDirections = 1;
        bNoManoeuvreRules = 1;
        bUTurn = 1;
        nUTurnPenalty = 0;
        nStartUTurnPenalty = 0;
        nDirectionPenalty = 0;
        bToll = 1;
        nMaxSpeed = 5;
        // ROUTETYPE_QUICK makes ApplyRouteType leave nShortestWeight alone, so the 100 set below
        // survives the start of the planning run.
        nRouteType = ROUTETYPE_QUICK;
        nMainroadWeight = 0;
        nFrcPenalty = 0;
        nTurnPenalty = 0;
        nShortestWeight = 100;
        break;
    case 6:
        // Both masks are edited from their present values, not from the default, so road flags set
        // earlier are kept apart from these two bits.
        nRelaxedFowMask = (nRelaxedFowMask & ~(1 << FOW_HIGHWAY)) | (1 << FOW_PEDESTRIAN);
        nFowMask = (nFowMask & ~(1 << FOW_HIGHWAY)) | (1 << FOW_PEDESTRIAN);
        nVehicleMask = 32 | (bSpecialRoad ? 0 : SPECIAL_ROADS_CLOSED);
        bUTurn = 1;
        nMaxSpeed = 30;
        break;
    default:
        ROUTE_CHECK(false, u"0");
    }
}

// Changes nFowMask only; nRelaxedFowMask keeps the value given by the reset or the vehicle
// profile.
void ALGORITHM::SetRoadFlag(int nBit, int bOn)
{
    if (bOn)
        nFowMask |= 1 << nBit;
    else
        nFowMask &= ~(1 << nBit);
}

// Runs at the start of each planning run, so weights set by hand are overwritten, except that
// ROUTETYPE_QUICK returns early and keeps the caller's nShortestWeight and nTurnPenalty. Even then
// nMainroadWeight and nFrcPenalty go to 0.
void ALGORITHM::ApplyRouteType()
{
    nMainroadWeight = 0;
    nFrcPenalty = 0;
    if (nRouteType == ROUTETYPE_QUICK)
        return;
    nTurnPenalty = 0;
    switch (nRouteType) {
    case ROUTETYPE_FAST:
        nShortestWeight = 0;
        break;
    case ROUTETYPE_SHORT:
        nShortestWeight = 100;
        break;
    case ROUTETYPE_ECO:
        nShortestWeight = 30;
        break;
    case ROUTETYPE_SIMPLE:
        nShortestWeight = 0;
        nFrcPenalty = 100;
        break;
    default:
        ROUTE_CHECK(false, u"0");
    }
}

void ALGORITHM::SetQuickRouteParams()
{
    // The reset has to come first, because it replaces the whole mask that the SetRoadFlag calls
    // below edit bit by bit.
    ResetPreferences();
    nRouteType = ROUTETYPE_QUICK;
    nCorrectness = 80;
    nFrcPenalty = 0;
    nShortestWeight = 30;
    nTurnPenalty = 0;
    SetRoadFlag(FOW_UNPAVED, 0);
    SetRoadFlag(FOW_HIGHWAY, 1);
    SetRoadFlag(FOW_FERRY_A, 1);
    SetRoadFlag(FOW_FERRY_B, 1);
    bToll = 1;
    bUTurn = 0;
}

// A message already taken makes room for a new one, while one still waiting (state 1) is kept for
// TakeMessage.
void ALGORITHM::SetReportErrors(int bReport)
{
    bReportErrors = bReport;
    if (nMessageState == 2)
        nMessageState = 0;
}

// nMessageState is 0 when a message may be recorded, 1 while one waits and 2 once it was taken.
// The text then belongs to the caller, and the pointer is cleared so that neither the destructor
// nor RecordMessage frees it again. State 2 blocks further messages until SetReportErrors or the
// next planning run sets it back to 0.
char16_t* ALGORITHM::TakeMessage()
{
    if (nMessageState != 1)
        return nullptr;
    nMessageState = 2;
    ROUTE_CHECK(pMessageBoxText != nullptr, u"pMessageBoxText");
    char16_t* pText = pMessageBoxText;
    pMessageBoxText = nullptr;
    return pText;
}

// Only the first message is kept: with several failing legs, the later ones find nMessageState at
// 1 and are dropped.
void ALGORITHM::RecordMessage(const char* szKey)
{
    if (!bReportErrors || nMessageState != 0)
        return;
    ZQFree(pMessageBoxText);
    pMessageBoxText = WStrDup(theDictionary.Translate(szKey));
    nMessageState = 1;
}

// ---- Waypoints ----------------------------------------------------------------------------

static bool SamePosition(const GEOCOORD& a, const GEOCOORD& b)
{
    return a.gpHorizontal == b.gpHorizontal && a.gpVertical == b.gpVertical;
}

// A copy of the given name when it has text, else the map's description of the road
// position, else the translated "unnamed".
static char16_t* WaypointName(const char16_t* pGiven, const WAYPOINT* w, int nKind)
{
    if (pGiven && pGiven[0])
        return WStrDup(pGiven);
    char16_t* pText =
        theGeoDB ? theGeoDB->DescribePosition(w->nFileId, DWORD(w->nJuncId), DWORD(w->nSegmentId),
                                              w->nDistOnSegment, w->nSide, nKind)
                 : nullptr;
    if (pText && pText[0])
        return pText;
    ZQFree(pText);
    return WStrDup(theDictionary.Translate("unnamed"));
}

// Returns a new waypoint that the caller owns, or null, with a message recorded if reporting is
// on, when no road is near enough.
WAYPOINT* ALGORITHM::FindNearestRoad(const GEOCOORD& gcPos, int bCurrentPosition,
                                     const char16_t* pName, const char16_t* pName2)
{
    WAYPOINT* w = new WAYPOINT;
    // The already matched position of the vehicle is reused only if the coordinates equal the fix
    // or the state position exactly; any other point goes through the road search, even when it is
    // meant as the current position.
    if (bCurrentPosition && StartingPoint.nFileId != -1 &&
        (SamePosition(gcPos, StartingPoint.gc_FixPos) ||
         SamePosition(gcPos, StartingPoint.gc_StatePos))) {
        int nDirection = StartingPoint.nDirectionOnLastSegment;
        ROUTE_CHECK(nDirection >= -1 && nDirection <= 1,
                    u"StartingPoint.nDirectionOnLastSegment>=-1 && "
                    u"StartingPoint.nDirectionOnLastSegment<=1");
        w->nFileId = StartingPoint.nFileId;
        w->nSegmentId = StartingPoint.nSegmentId;
        w->nJuncId = StartingPoint.nJuncId;
        w->nJuncId2 = StartingPoint.nJuncId2;
        w->nDistOnSegment = StartingPoint.nDistOnSegment;
        w->nDistFromRoad = 0;
        w->nSide = 0;
        // The signed direction of travel is recoded: 1 becomes 2, -1 becomes 1 and 0 stays 0.
        w->nArrivalDirection = nDirection == 1 ? 2 : nDirection == -1 ? 1 : 0;
    } else {
        DWORD nSegment = 0, nStart = 0, nEnd = 0;
        int32_t nPosition = 0;
        int nSide = 0, nFile = 0;
        int nDistance =
            theGeoDB ? theGeoDB->FindNearestRoad(gcPos.gpHorizontal, gcPos.gpVertical, &nSegment,
                                                 &nStart, &nEnd, &nPosition, &nSide, &nFile)
                     : -1;
        // A distance of 4999 is accepted and 5000 refused; -1 also covers the case that no map
        // database is open.
        if (nDistance < 0 || nDistance >= NEAREST_ROAD_LIMIT) {
            RecordMessage(bCurrentPosition ? "Can't find any road\nnear your current position"
                                           : "Can't find any road\nnear this position");
            delete w;
            return nullptr;
        }
        w->nFileId = nFile;
        w->nSegmentId = int(nSegment);
        w->nJuncId = int(nStart);
        w->nJuncId2 = int(nEnd);
        w->nDistOnSegment = nPosition;
        w->nSide = nSide;
        w->nArrivalDirection = 0;
        w->nDistFromRoad = nDistance;
    }
    w->gc_Pos = gcPos;
    w->bCurrentPosition = 0;
    w->bReached = 0;
    // The given position stands in as the road position and remains so when there is no map
    // database to compute the real one.
    w->gc_RoadPos = gcPos;
    if (theGeoDB)
        theGeoDB->GetPointOnSegment(w->nFileId, DWORD(w->nJuncId), DWORD(w->nSegmentId),
                                    w->nDistOnSegment * 100, nullptr, &w->gc_RoadPos, 0, nullptr,
                                    1);
    // The names come last because WaypointName may describe the road position, for which it reads
    // the file, junction, segment, distance and side stored above.
    w->wName = WaypointName(pName, w, 1);
    w->wName2 = WaypointName(pName2, w, 2);
    return w;
}

// Returns 1 when at least one leg search was queued, so 0 can also mean that the point was stored
// but there is nothing to plan yet, as with a first start point.
int ALGORITHM::AddPoint(const GEOCOORD& gcPos, int nKind, const char16_t* pName,
                        const char16_t* pName2)
{
    // A running search refers to waypoints by index, so the list must not change under it. During
    // a rebuild only a new GPS start is let in.
    if (IsFindPathRunning() || (bRebuilding && nKind != ADDPOINT_GPSSTART))
        return 0;
    WAYPOINT* w = FindNearestRoad(gcPos, nKind == ADDPOINT_GPSSTART, pName, pName2);
    if (!w)
        return 0;
    if (!bRebuilding)
        StartPlanningRun();
    listof<WAYPOINT>& wp = result.lWaypoints;
    // ClearAll reports a changed route while the queue is still empty. Without the hold, the
    // emptied route would be saved before the new leg is queued.
    HoldRouteSave();
    switch (nKind) {
    case ADDPOINT_START:
    case ADDPOINT_GPSSTART: {
        // ClearAll empties the waypoint list, so the end is copied beforehand. Only the start and
        // the end survive this; via points are dropped.
        WAYPOINT* pEnd = HasEnd() ? new WAYPOINT(*wp[result.nEndFlagWaypointId]) : nullptr;
        ClearAll();
        result.nStartFlagWaypointId = wp.Add(w);
        if (pEnd) {
            result.nEndFlagWaypointId = wp.Add(pEnd);
            pEnd->nArrivalDirection = 0;
            Findpath_Start(result.nStartFlagWaypointId, result.nEndFlagWaypointId, nullptr);
        }
        break;
    }
    case ADDPOINT_END: {
        WAYPOINT* pStart = HasStart() ? new WAYPOINT(*wp[result.nStartFlagWaypointId]) : nullptr;
        ClearAll();
        if (pStart)
            result.nStartFlagWaypointId = wp.Add(pStart);
        result.nEndFlagWaypointId = wp.Add(w);
        if (pStart)
            Findpath_Start(result.nStartFlagWaypointId, result.nEndFlagWaypointId, nullptr);
        break;
    }
    case ADDPOINT_NEXTEND: {
        // The waypoint has not joined the list yet and must be deleted here. Leaving by break
        // rather than return lets ReleaseRouteSave below balance the hold.
        if (!HasStartAndEnd()) {
            delete w;
            break;
        }
        // The new point is appended, so the old end must be the last waypoint for the new leg to
        // join neighbours.
        ROUTE_CHECK(result.nStartFlagWaypointId == 0 &&
                        result.nEndFlagWaypointId == wp.GetCount() - 1,
                    u"result.nStartFlagWaypointId==0 && "
                    u"result.nEndFlagWaypointId==result.lWaypoints.nCount-1");
        int nOldEnd = result.nEndFlagWaypointId;
        result.nEndFlagWaypointId = wp.Add(w);
        // StartPlanningRun set the target to 0; moving it behind the existing entries lets the new
        // leg extend the finished route instead of going in at its front.
        result.nResultTarget = result.lEntries.GetCount();
        Findpath_Start(nOldEnd, result.nEndFlagWaypointId, nullptr);
        break;
    }
    case ADDPOINT_VIA:
        // A via point goes into the leg whose itinerary record lies nearest; without a route
        // and its itinerary there is no leg to put it in.
        if (!HasStartAndEnd() || itiner->GetRecordCount() == 0) {
            delete w;
            break;
        }
        InsertViaPoint(w);
        break;
    default:
        delete w;
        ROUTE_CHECK(false, u"0");
    }
    ReleaseRouteSave();
    // Findpath_Start queues nothing when the maps are not connected or need a forbidden ferry, so
    // the queue itself is asked.
    return lFindPath.GetCount() > 0;
}

// Takes ownership of w. The nearest itinerary record gives a route entry e; from there the code
// walks back to the marker where the leg starts and forward to the one where it ends, cuts these
// entries out and queues two searches in their place. If the leg from waypoint 1 to 2 is hit, the
// point goes in between and the old waypoint 2 moves to 3.
void ALGORITHM::InsertViaPoint(WAYPOINT* w)
{
    listof<WAYPOINT>& wp = result.lWaypoints;
    int e = -1;
    itiner->FindNearestRecord(w->gc_RoadPos.gpHorizontal, w->gc_RoadPos.gpVertical, &e);
    int n = result.lEntries.GetCount();
    ROUTE_CHECK(e >= 0 && e < n, u"e>=0 && e<result.lEntries.nCount");
    // A junction entry is removed together with the leg that follows it, so the walk starts inside
    // that leg.
    if (result.lEntries[e].nSegmentId == 0 && e + 1 < n)
        e++;
    int nFrom = -1, nTo = -1, nStart, nEnd;
    int s = e;
    // The entry e itself is tested in both directions, since a leg may consist of a single entry
    // whose node carries both its start and its end.
    for (; s >= 0; s--) {
        int nNode = result.lEntries[s].nNode;
        if (nNode < 0)
            continue;
        MarkerWaypoints(result.lNodes[nNode], &nStart, &nEnd);
        if (nStart >= 0) {
            nFrom = nStart;
            break;
        }
    }
    ROUTE_CHECK(s >= 0, u"i>=0");
    int t = e;
    for (; t < n; t++) {
        int nNode = result.lEntries[t].nNode;
        if (nNode < 0)
            continue;
        MarkerWaypoints(result.lNodes[nNode], &nStart, &nEnd);
        if (nEnd >= 0) {
            nTo = nEnd;
            break;
        }
    }
    ROUTE_CHECK(t < n, u"i<result.lEntries.nCount");
    // A leg joins two neighbouring waypoints; any other pair would mean that the markers and the
    // waypoint list have drifted apart.
    ROUTE_CHECK(nFrom + 1 == nTo, u"nWaypointFrom + 1 == nWaypointTo");
    // The leg's leading junction goes with it.
    if (s > 0 && result.lEntries[s - 1].nSegmentId == 0)
        s--;
    // Itinerary records refer to route entries by index, so they are dropped before the entries
    // shift.
    itiner->Clear();
    result.RemoveEntries(s, t);
    result.Rebuild();
    // The new legs go in where the old one was cut out, and the entries behind that place stay in
    // use.
    result.nResultTarget = s;
    // Inserting shifts the indexes but not the waypoint objects, so both neighbours are remembered
    // by pointer and looked up again.
    WAYPOINT* pFrom = wp[nFrom];
    WAYPOINT* pTo = wp[nTo];
    int nVia = result.InsertWaypoint(nFrom, w);
    nFrom = result.GetWaypointIndex(pFrom);
    nTo = result.GetWaypointIndex(pTo);
    if (nTo == result.nEndFlagWaypointId)
        pTo->nArrivalDirection = 0;
    Findpath_Start(nFrom, nVia, nullptr);
    Findpath_Start(nVia, nTo, nullptr);
}

// Gives the waypoint that a leg starts from and the one that a leg ends at on this node, with -1
// for a side it lacks. The kind with both belongs to a leg of one entry: start 0 and end 1 there
// mean that the whole leg from 0 to 1 is that entry.
void ALGORITHM::MarkerWaypoints(const FINDPATHRESULTNODE* pNode, int* pStart, int* pEnd)
{
    *pStart = -1;
    *pEnd = -1;
    switch (pNode->nKind) {
    case FINDPATHRESULTNODE_KIND_START:
        *pStart = static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId;
        break;
    case FINDPATHRESULTNODE_KIND_END:
        *pEnd = static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId;
        break;
    case FINDPATHRESULTNODE_KIND_STARTANDEND: {
        auto* pBoth = static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode);
        *pStart = pBoth->nStartWaypointId;
        *pEnd = pBoth->nEndWaypointId;
        break;
    }
    default:
        ROUTE_CHECK(false, u"0");
    }
}

// With do_recalc, the two legs around the waypoint are cut out and one search bridges the gap:
// deleting 2 from 0..3 turns waypoint 3 into 2 and plans 1 to 2. Without it, only the waypoint
// goes, which requires a route without entries. Returns nonzero only if a search was queued, so 0
// does not mean that the waypoint is still there.
int ALGORITHM::DeleteWaypoint(int nWaypointId, int do_recalc)
{
    if (IsFindPathRunning() || (do_recalc && !HasRoute()))
        return 0;
    listof<WAYPOINT>& wp = result.lWaypoints;
    ROUTE_CHECK(nWaypointId >= 0 && nWaypointId < wp.GetCount(),
                u"nWaypointId >=0 && nWaypointId < result.lWaypoints.nCount");
    ROUTE_CHECK(!result.lEntries.GetCount() || do_recalc, u"!result.lEntries.nCount || do_recalc");
    int nEndRec = -1, nStartRec = -1;
    if (do_recalc) {
        StartPlanningRun();
        for (int i = 0; i < result.lEntries.GetCount(); i++) {
            if (result.lEntries[i].nNode < 0)
                continue;
            int nStart, nEnd;
            MarkerWaypoints(result.lNodes[result.lEntries[i].nNode], &nStart, &nEnd);
            if (nEnd == nWaypointId) {
                ROUTE_CHECK(nEndRec == -1, u"nEndRec==-1");
                nEndRec = i;
            }
            if (nStart == nWaypointId) {
                ROUTE_CHECK(nStartRec == -1, u"nStartRec==-1");
                nStartRec = i;
            }
        }
        // A leg that could not be planned has no entries and so no markers: the legs around
        // the waypoint are then planned again whole rather than cut out of the route.
        bool bGap = (nWaypointId != result.nEndFlagWaypointId && nStartRec == -1) ||
                    (nWaypointId != result.nStartFlagWaypointId && nEndRec == -1);
        if (bGap) {
            // The route has to be emptied first, because deleting without do_recalc insists on
            // there being no entries. Recalculate then queues every leg of the shortened list.
            ClearResult();
            DeleteWaypoint(nWaypointId, 0);
            return Recalculate();
        }
        ROUTE_CHECK(nStartRec == -1 || nEndRec == -1 || nStartRec > nEndRec, u"nStartRec>nEndRec");
    }
    // Renumbering comes before a and b are read from the nodes below, so both already fit the
    // shortened list. Nodes naming the deleted waypoint itself are left as they are; their entries
    // lie in the range to be removed.
    for (int i = 0; i < result.lNodes.GetCount(); i++) {
        FINDPATHRESULTNODE* pNode = result.lNodes[i];
        int nStart, nEnd;
        MarkerWaypoints(pNode, &nStart, &nEnd);
        if (pNode->nKind == FINDPATHRESULTNODE_KIND_STARTANDEND) {
            auto* pBoth = static_cast<FINDPATHRESULTNODE_StartAndEndNode*>(pNode);
            if (pBoth->nStartWaypointId > nWaypointId)
                pBoth->nStartWaypointId--;
            if (pBoth->nEndWaypointId > nWaypointId)
                pBoth->nEndWaypointId--;
        } else {
            auto* pOne = static_cast<FINDPATHRESULTNODE_OneWaypoint*>(pNode);
            if (pOne->nWaypointId > nWaypointId)
                pOne->nWaypointId--;
        }
    }
    int nCount = wp.GetCount();
    // With two waypoints, the one that remains keeps its role at index 0: deleting the end leaves
    // a start without an end, deleting the start leaves an end without a start. With three or
    // more, the start flag does not move, so the waypoint that slides into index 0 becomes the new
    // start.
    if (nCount == 2) {
        if (nWaypointId == result.nEndFlagWaypointId) {
            result.nEndFlagWaypointId = -1;
        } else {
            result.nStartFlagWaypointId = -1;
            result.nEndFlagWaypointId = 0;
        }
    } else if (nCount == 1) {
        result.nStartFlagWaypointId = -1;
        result.nEndFlagWaypointId = -1;
    } else if (result.nEndFlagWaypointId >= nWaypointId) {
        result.nEndFlagWaypointId--;
    }
    wp.Remove(nWaypointId);
    if (nWaypointId == 0 && wp.GetCount() > 0)
        wp[0]->nArrivalDirection = 0;
    if (!do_recalc)
        return 0;

    // The leg that ended at the waypoint back to its start, and the leg that began there on
    // to its end.
    int a = -1, s = 0;
    // Deleting the start leaves a at -1 and s at 0; deleting the end leaves b at -1 and t at the
    // last entry. In both cases just one leg is cut off and nothing needs planning.
    if (nEndRec != -1) {
        int i = nEndRec;
        for (; i >= 0; i--) {
            int nNode = result.lEntries[i].nNode;
            if (nNode < 0)
                continue;
            int nStart, nEnd;
            MarkerWaypoints(result.lNodes[nNode], &nStart, &nEnd);
            if (nEnd >= 0)
                ROUTE_CHECK(i == nEndRec, u"nPrevStart == nEndRec");
            if (nStart >= 0) {
                a = nStart;
                break;
            }
        }
        ROUTE_CHECK(i >= 0, u"nPrevStart>=0");
        s = i;
    }
    int b = -1, t = result.lEntries.GetCount() - 1;
    if (nStartRec != -1) {
        int i = nStartRec;
        for (; i < result.lEntries.GetCount(); i++) {
            int nNode = result.lEntries[i].nNode;
            if (nNode < 0)
                continue;
            int nStart, nEnd;
            MarkerWaypoints(result.lNodes[nNode], &nStart, &nEnd);
            if (nStart >= 0)
                ROUTE_CHECK(i == nStartRec, u"nNextEnd == nStartRec");
            if (nEnd >= 0) {
                b = nEnd;
                break;
            }
        }
        ROUTE_CHECK(i < result.lEntries.GetCount(), u"nNextEnd<result.lEntries.nCount");
        t = i;
    }
    if (s > 0 && result.lEntries[s - 1].nSegmentId == 0)
        s--;
    itiner->Clear();
    if (t >= s && result.lEntries.GetCount() > 0)
        result.RemoveEntries(s, t);
    result.Rebuild();
    // No search will run to finish this edit, so the itinerary is rebuilt for the remaining legs
    // here and the change is reported for saving.
    if (a == -1 || b == -1) {
        itiner->Build();
        RouteChanged();
        return 0;
    }
    result.nResultTarget = s;
    if (b == result.nEndFlagWaypointId)
        wp[b]->nArrivalDirection = 0;
    Findpath_Start(a, b, nullptr);
    return 1;
}

// nTo is the index wanted after the removal: moving 3 to 1 deletes waypoint 3 and inserts its copy
// behind waypoint 0. The copy is needed because the original leaves the list first.
int ALGORITHM::MoveWaypoint(int nFrom, int nTo)
{
    ROUTE_CHECK(!result.lEntries.GetCount(), u"!result.lEntries.nCount");
    if (nFrom == nTo)
        return nTo;
    WAYPOINT* pCopy = new WAYPOINT(*result.lWaypoints[nFrom]);
    DeleteWaypoint(nFrom, 0);
    return result.InsertWaypoint(nTo - 1, pCopy);
}

// Orders the via points by cheapest insertion: the tour begins as start and end, and each round
// adds the point and gap that lengthen it least. Points already placed keep their relative order,
// so the result is short but not guaranteed to be the shortest. Up to three waypoints allow only
// one order.
void ALGORITHM::OptimizeWaypointOrder()
{
    ROUTE_CHECK(!result.lEntries.GetCount(), u"!result.lEntries.nCount");
    listof<WAYPOINT>& wp = result.lWaypoints;
    int n = wp.GetCount();
    if (n <= 3)
        return;
    GEOPROJ proj;
    proj.SetOrigin(wp[0]->gc_RoadPos.gpHorizontal, wp[0]->gc_RoadPos.gpVertical);
    std::vector<int> D(size_t(n) * size_t(n), 0);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            if (i != j)
                D[size_t(i) * n + j] =
                    proj.Distance(wp[i]->gc_RoadPos.gpHorizontal, wp[i]->gc_RoadPos.gpVertical,
                                  wp[j]->gc_RoadPos.gpHorizontal, wp[j]->gc_RoadPos.gpVertical);
        }
    }
    // Widened to 64 bits so that summing the legs of a long tour cannot overflow an int.
    auto d = [&](int i, int j) { return int64_t(D[size_t(i) * n + j]); };
    std::vector<int> tour = {0, n - 1};
    std::vector<bool> used(size_t(n), false);
    used[0] = used[size_t(n) - 1] = true;
    int64_t nTotal = d(0, n - 1);
    while (int(tour.size()) < n) {
        int best_point = -1, nBestGap = -1;
        int64_t nBestCost = 0;
        for (int p = 1; p <= n - 2; p++) {
            if (used[size_t(p)])
                continue;
            // Take points on a line at 0, 30, 10 and 40. The first round finds a cost of 40 for
            // both via points, and the strict comparison keeps the first, giving 0, 1, 3. Point 2
            // then costs 40 + 10 + 20 - 30 = 40 in the first gap and 80 in the second, so the
            // order ends as 0, 2, 1, 3.
            for (size_t k = 0; k + 1 < tour.size(); k++) {
                int64_t nCost =
                    nTotal + d(tour[k], p) + d(p, tour[k + 1]) - d(tour[k], tour[k + 1]);
                if (best_point == -1 || nCost < nBestCost) {
                    best_point = p;
                    nBestGap = int(k);
                    nBestCost = nCost;
                }
            }
        }
        ROUTE_CHECK(best_point != -1, u"best_point!=-1");
        tour.insert(tour.begin() + nBestGap + 1, best_point);
        used[size_t(best_point)] = true;
        nTotal = nBestCost;
    }
    ROUTE_CHECK(tour[0] == 0, u"result_vect[0] == 0");
    ROUTE_CHECK(tour[size_t(n) - 1] == n - 1, u"result_vect[nPoints-1] == nPoints-1");
    // Only the pointers change places. As the first and last positions stay fixed, the start and
    // end flags remain valid.
    std::vector<WAYPOINT*> aOld(wp.pItems, wp.pItems + n);
    for (int i = 0; i < n; i++)
        wp.pItems[i] = aOld[size_t(tour[size_t(i)])];
}

void ALGORITHM::DeleteSearches()
{
    lFindPath.Clear();
    // With -1 the next FindPathStep begins with the first search of a newly filled queue.
    nActFindPath = -1;
}

// Empties the waypoints too and may save at once, so a caller that goes on to plan takes a save
// hold first.
void ALGORITHM::ClearAll()
{
    DeleteSearches();
    nProgress = -1;
    bRebuilding = 0;
    result.Clear();
    itiner->Clear();
    RouteChanged();
}

// Keeps the waypoints and does not report a change, so the last saved route stays as it is while
// the new one is being prepared. bRebuilding stays set until StartPlanningRun or Findpath_Start
// clears it.
void ALGORITHM::ClearResult()
{
    DeleteSearches();
    bRebuilding = 1;
    result.ClearRoute();
    itiner->Clear();
}

int ALGORITHM::Recalculate()
{
    ClearResult();
    StartPlanningRun();
    if (HasEnd())
        result.lWaypoints[result.nEndFlagWaypointId]->nArrivalDirection = 0;
    // Legs are queued in travel order, n waypoints giving up to n - 1 searches. A leg that cannot
    // be queued is marked as failed on its waypoints and does not stop the others.
    for (int k = 0; k + 1 < result.lWaypoints.GetCount(); k++)
        Findpath_Start(k, k + 1, nullptr);
    return lFindPath.GetCount() > 0;
}

void ALGORITHM::MarkReachedWaypoints(const GEOCOORD& gcFix, const GEOCOORD& gcState)
{
    GEOPROJ proj;
    proj.SetOrigin(gcFix.gpHorizontal, gcFix.gpVertical);
    bool bMarked = false;
    // Waypoints count as reached in order, from the one after the start: the first one still too
    // far ends the loop, even if a later one is close by.
    for (int i = 1; i < result.lWaypoints.GetCount(); i++) {
        WAYPOINT* w = result.lWaypoints[i];
        if (w->bReached)
            continue;
        int32_t nFromFix = proj.Distance(gcFix.gpHorizontal, gcFix.gpVertical,
                                         w->gc_Pos.gpHorizontal, w->gc_Pos.gpVertical);
        int32_t nFromState = proj.Distance(gcState.gpHorizontal, gcState.gpVertical,
                                           w->gc_RoadPos.gpHorizontal, w->gc_RoadPos.gpVertical);
        // Either distance is enough: the raw fix is held against the requested point, the state
        // position against the point on the road. Distances of 350 and 280 mark the waypoint, 350
        // and 300 do not.
        if (nFromFix > REACHED_DISTANCE && nFromState > REACHED_DISTANCE)
            break;
        w->bReached = 1;
        bMarked = true;
    }
    if (bMarked)
        result.UpdateActiveEnd();
}

void ALGORITHM::ClearRestrictions()
{
    lRestrictions.Clear();
    // The R2 walk is skipped for segments of the last expanded chain; once the R2 record it
    // added is gone, avoiding such a segment again must add the R2 segment again.
    lR2Chain.Clear();
    LastR2Restriction = {0, 0, -1};
    BuildRestrictionTables();
}

// ---- The queue of leg searches ------------------------------------------------------------

void ALGORITHM::StartPlanningRun()
{
    // Must run before any leg is queued, since it empties the queue and puts nResultTarget back to
    // 0; edits in the middle of a route set their own target afterwards.
    szFindPathStatistics[0] = 0;
    ApplyRouteType();
    nPlanningStartTick = ZQOSGetTickCount();
    OpenPathLog();
    DeleteSearches();
    result.nResultTarget = 0;
    bRebuilding = 0;
    // A message the user has already seen no longer blocks new ones, while one not yet taken stays
    // waiting.
    if (nMessageState == 2)
        nMessageState = 0;
}

// Holds are counted, so they may nest; each needs one ReleaseRouteSave, and the last release does
// the saving.
void ALGORITHM::HoldRouteSave()
{
    nRouteSaveHolds++;
}

void ALGORITHM::ReleaseRouteSave()
{
    if (nRouteSaveHolds > 0)
        nRouteSaveHolds--;
    // Without a leg to plan the query ends here; otherwise the run's end writes the route.
    if (nRouteSaveHolds == 0 && lFindPath.GetCount() == 0)
        SaveChangedRoute();
}

void ALGORITHM::RouteChanged()
{
    // The mark is set even when saving has to wait, so that the last release or the end of the
    // queue knows there is something to write.
    bRouteUnsaved = true;
    if (nRouteSaveHolds > 0 || lFindPath.GetCount() > 0)
        return;
    SaveChangedRoute();
}

void ALGORITHM::SaveChangedRoute()
{
    if (!bRouteUnsaved)
        return;
    if (SaveRoute()) {
        bRouteUnsaved = false;
        bToldRouteNotSaved = false;
        return;
    }
    // The route stays in memory, still to be written: the next save point tries again. The
    // user hears of it once until a save succeeds.
    if (!bToldRouteNotSaved) {
        bToldRouteNotSaved = true;
        // A full disk and an exceeded quota both select the text about missing space.
        TellFileNotSaved("The route could not be saved.",
                         "Not enough space:\nthe route could not be saved.",
                         nRouteSaveError == ENOSPC || nRouteSaveError == EDQUOT);
    }
}

void ALGORITHM::RetryRouteSave(bool bNow)
{
    enum { RETRY_MS = 5000 };
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x1400
    // it gives 0x1500, or 5376 ms, and the retry is due.
    uint32_t nNow = ZQOSGetTickCount();
    if (!bRouteUnsaved || nRouteSaveHolds > 0 || lFindPath.GetCount() > 0 ||
        (!bNow && nNow - nLastRouteRetryTick < RETRY_MS))
        return;
    nLastRouteRetryTick = nNow;
    SaveChangedRoute();
}

int ALGORITHM::FindPathStep()
{
    if (lFindPath.GetCount() == 0) {
        SaveChangedRoute();
        return 0;
    }
    ROUTE_CHECK(nActFindPath >= -1 && nActFindPath < lFindPath.GetCount(),
                u"nActFindPath>=-1 && nActFindPath < lFindPath.nCount");
    // With nActFindPath at -1 no search is active, and control falls through to Init of the first.
    // For two legs the index runs from -1 to 0 to 1, and on reaching 2 the queue is done. Init and
    // Step happen in separate calls, which keeps each call short.
    if (nActFindPath >= 0 && lFindPath[nActFindPath]->Step())
        return 1;
    // The leg is finished (its search has written it into the route result).
    nActFindPath++;
    if (nActFindPath < lFindPath.GetCount()) {
        lFindPath[nActFindPath]->Init();
        return 1;
    }
    DeleteSearches();
    ClosePathLog();
    // Error reporting lasts for one query; the caller has to switch it on again for the next.
    bReportErrors = 0;
    SaveChangedRoute(); // once per query, with every leg in it
    return 0;
}

// Queues the search for one leg, or marks both waypoints as failed when their map files cannot be
// joined as the settings demand. pKnown is owned from here on: it goes to the search or is
// deleted.
void ALGORITHM::Findpath_Start(int nFrom, int nTo, KNOWNROUTE* pKnown)
{
    bRebuilding = 0;
    WAYPOINT* pFrom = result.lWaypoints[nFrom];
    WAYPOINT* pTo = result.lWaypoints[nTo];
    int nCross = nCrossBorderRoutes;
    // The mask holds the forbidden ferries: bit 0 for FOW_FERRY_A, bit 1 for FOW_FERRY_B. With A
    // allowed and B not, it is 2.
    int nMask = ((nFowMask >> FOW_FERRY_A) & 1 ? 0 : 1) | ((nFowMask >> FOW_FERRY_B) & 1 ? 0 : 2);
    int nMask0 = nMask;
    bool bOk = pFrom->nFileId == pTo->nFileId ||
               AreMapsConnected(pFrom->nFileId, pTo->nFileId, &nCross, &nMask);
    // AreMapsConnected clears the mask when the files can be joined only by a forbidden ferry. A
    // changed mask therefore means that a way exists but not under the present settings, which
    // selects the ferry message below.
    if (bOk && nMask == nMask0) {
        CreateRun(pFrom->nFileId, pFrom->nJuncId, nFrom, pTo->nFileId, pTo->nJuncId, nTo, nCross,
                  pKnown);
        return;
    }
    delete pKnown; // no search takes it over
    RecordMessage(bOk ? "Can't find path without\nthe use of a ferry"
                      : "Can't find path,\nmaps are isolated");
    pFrom->bStartFailed = 1;
    pFrom->nStartRecord = -1;
    pTo->bTargetFailed = 1;
    pTo->nEndRecord = -1;
}

// The country code of an open map file, or an empty code for a file that is not open.
static void CountryOf(int nFile, char* szOut)
{
    szOut[0] = 0;
    if (theGeoDB && nFile >= 0 && nFile < theGeoDB->lDBFiles.GetCount())
        theGeoDB->lDBFiles[nFile]->GetCountryCode(szOut);
}

// Searches breadth first through the neighbour files, from nFileA to nFileB. If that fails, it
// loosens one condition and starts over: first it allows border crossings, then it drops the ferry
// ban. Both pointers are outputs as well and tell the caller what had to be given up.
bool ALGORITHM::AreMapsConnected(int nFileA, int nFileB, int* pCross, int* pFerryMask)
{
    if (nFileA == nFileB)
        return true;
    if (!theGeoDB)
        return false;
    int nFiles = theGeoDB->lDBFiles.GetCount();
    if (nFileA < 0 || nFileA >= nFiles || nFileB < 0 || nFileB >= nFiles)
        return false;
    char szA[8], szB[8];
    CountryOf(nFileA, szA);
    CountryOf(nFileB, szB);
    for (;;) {
        std::vector<int> aListed = {nFileA};
        // Files of different countries cannot be joined without a border crossing, so the round
        // without one is skipped.
        if (*pCross == 0 && strcmp(szA, szB) != 0)
            *pCross = 1;
        bool bFound = false;
        // The list is both the queue and the record of files seen. It grows inside the loop, so it
        // is walked by index, and a file is added only once, which ends the search even when
        // neighbours form a ring.
        for (size_t k = 0; k < aListed.size() && !bFound; k++) {
            int f = aListed[k];
            char szF[8];
            CountryOf(f, szF);
            const valuelistof<DBNEIGHBOUR>& lNext = theGeoDB->lDBFiles[f]->lNeighbourFiles;
            for (int j = 0; j < lNext.GetCount(); j++) {
                int nNext = lNext[j].nFile;
                DWORD nFerries = lNext[j].nFlags;
                if (*pCross == 0) {
                    char szN[8];
                    CountryOf(nNext, szN);
                    if (strcmp(szN, szF) != 0)
                        continue;
                }
                // One forbidden ferry bit rules the link out: with mask 2, flags of 1 pass and
                // flags of 3 do not.
                if (*pFerryMask != 0 && nFerries != 0 && (nFerries & DWORD(*pFerryMask)))
                    continue;
                if (nNext == nFileB) {
                    bFound = true;
                    break;
                }
                bool bListed = false;
                for (int nListed : aListed)
                    bListed = bListed || nListed == nNext;
                if (!bListed)
                    aListed.push_back(nNext);
            }
        }
        if (bFound)
            return true;
        // Each pass without success gives up one condition, so there are at most three before the
        // answer is false.
        if (*pCross == 0) {
            *pCross = 1;
        } else if (*pFerryMask != 0) {
            *pFerryMask = 0;
        } else {
            return false;
        }
    }
}

// Adds a search to the queue and returns its index; the work begins only when FindPathStep calls
// Init. A negative waypoint index means that this side is given by its file and junction alone,
// without a position on a segment.
int ALGORITHM::CreateRun(int nStartFile, int nStartJunc, int nFrom, int nTargetFile,
                         int nTargetJunc, int nTo, int nCrossBorder, KNOWNROUTE* pKnown)
{
    FINDPATH* pSearch = new FINDPATH(theGeoDB, this, pPathLog, 0);
    pSearch->pKnownRoute = pKnown;
    pSearch->nCrossBorder = nCrossBorder;
    pSearch->nStartFileId = nStartFile;
    pSearch->nStartJuncId = nStartJunc;
    pSearch->nStartWaypointId = nFrom;
    if (nFrom >= 0) {
        const WAYPOINT* w = result.lWaypoints[nFrom];
        pSearch->nStartSegmentId = w->nSegmentId;
        pSearch->nStartJuncId2 = w->nJuncId2;
        pSearch->nStartPointDist = w->nDistOnSegment;
        pSearch->gcStartPos = w->gc_RoadPos;
    }
    pSearch->nTargetFileId = nTargetFile;
    pSearch->nTargetJuncId = nTargetJunc;
    pSearch->nTargetWaypointId = nTo;
    if (nTo >= 0) {
        const WAYPOINT* w = result.lWaypoints[nTo];
        pSearch->nTargetSegmentId = w->nSegmentId;
        pSearch->nTargetJuncId2 = w->nJuncId2;
        pSearch->nTargetPointDist = w->nDistOnSegment;
        pSearch->gcTargetPos = w->gc_RoadPos;
    }
    return lFindPath.Add(pSearch);
}

static ALGORITHMSERVICE* MakeAlgorithm()
{
    return new ALGORITHM;
}

// Gives the map database a function that creates the planner, so that side can work with the
// ALGORITHMSERVICE interface alone.
void RegisterRoutePlanning()
{
    GeoDBSetAlgorithmMaker(MakeAlgorithm);
}
