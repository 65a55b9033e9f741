/*
 * Drives a leg search for the tests and turns its result into something they can compare. Both
 * forms of Prepare put a new search in pSearch, reset the shared result in algo and fill in the
 * two end points; RunToEnd then steps it until it stops. RouteSegments and ExpectConnected read
 * the entries left in algo.result, so they must run before the next Prepare clears the route. The
 * oracle helpers express the same points and settings for an independent solver, whose cost can be
 * held against the search's.
 */
#include "tests/gpslib/algorithm/searchtesting.h"

#include "gpslib/geodb/areadesc.h"

// The search goes first: it was built on raw pointers to the database and algo, so both must
// outlive it.
void SEARCHTEST::TearDown()
{
    pSearch.reset();
    algo.result.Clear();
    GRAPHTEST::TearDown();
}

// Takes graph indices and translates them to file, junction and segment ids. The search stays
// owned by pSearch, so the returned pointer dies with the next Prepare or reset.
FINDPATH* SEARCHTEST::Prepare(const ROADGRAPH& g, GRAPHPOINT a, GRAPHPOINT b)
{
    pSearch.reset(new FINDPATH(pDB.get(), &algo, pLog, 0));
    FINDPATH* p = pSearch.get();
    algo.result.ClearRoute();
    algo.result.nResultTarget = 0;
    // Waypoints are topped up to two and reused between legs, so failure flags from an earlier leg
    // have to be cleared below.
    while (algo.result.lWaypoints.GetCount() < 2)
        algo.result.lWaypoints.Add(new WAYPOINT);
    algo.result.nEndFlagWaypointId = 1;
    for (int w = 0; w < 2; w++) {
        algo.result.lWaypoints[w]->bStartFailed = 0;
        algo.result.lWaypoints[w]->bTargetFailed = 0;
    }
    for (int side = 0; side < 2; side++) {
        GRAPHPOINT pt = side == 0 ? a : b;
        int& nFile = side == 0 ? p->nStartFileId : p->nTargetFileId;
        int& nJunc = side == 0 ? p->nStartJuncId : p->nTargetJuncId;
        int& nJunc2 = side == 0 ? p->nStartJuncId2 : p->nTargetJuncId2;
        int& nSeg = side == 0 ? p->nStartSegmentId : p->nTargetSegmentId;
        int& nDist = side == 0 ? p->nStartPointDist : p->nTargetPointDist;
        int& nWaypoint = side == 0 ? p->nStartWaypointId : p->nTargetWaypointId;
        GEOCOORD& gcPos = side == 0 ? p->gcStartPos : p->gcTargetPos;
        // A negative segment means the point is a junction: the segment, second junction, distance
        // and waypoint fields keep the values the new search gave them.
        if (pt.nSegment < 0) {
            nFile = g.FileOfJunction(pt.nJunction);
            nJunc = int(g.JunctionId(pt.nJunction));
            gcPos = g.Position(pt.nJunction);
            continue;
        }
        const RGSEGMENT& s = g.aSegments[size_t(pt.nSegment)];
        nFile = g.FileOfSegment(pt.nSegment);
        nJunc = int(g.JunctionId(s.nFrom));
        nJunc2 = int(g.JunctionId(s.nTo));
        nSeg = int(g.SegmentId(pt.nSegment));
        nDist = pt.nDist;
        nWaypoint = side;
        GEOCOORD p1 = g.Position(s.nFrom), p2 = g.Position(s.nTo);
        // The point between the ends, near enough for the estimates.
        AREA* pArea = pDB->GetArea(nFile, DWORD(nSeg) >> 16);
        int L = pArea ? int(pArea->GetSegment(nSeg & 0xFFFF)->nSegmentLen) : 1;
        if (pArea)
            pDB->ReleaseObject(pArea);
        // L divides below, so it must not be zero.
        if (L <= 0)
            L = 1;
        // Linear interpolation: with ends 600 units apart, L = 300 and nDist = 100, the point lies
        // 600 * 100 / 300 = 200 units from the first end. The product is formed in 64 bits because
        // it can exceed 32.
        gcPos = GEOCOORD(
            p1.gpHorizontal + int32_t(int64_t(p2.gpHorizontal - p1.gpHorizontal) * pt.nDist / L),
            p1.gpVertical + int32_t(int64_t(p2.gpVertical - p1.gpVertical) * pt.nDist / L));
    }
    p->Init();
    return p;
}

// Takes ids that are already resolved, so it needs no graph and reads positions from the database.
// Here a zero nSegment, not a negative one, marks a junction point.
FINDPATH* SEARCHTEST::Prepare(const LEGPOINT& a, const LEGPOINT& b)
{
    pSearch.reset(new FINDPATH(pDB.get(), &algo, pLog, 0));
    FINDPATH* p = pSearch.get();
    algo.result.ClearRoute();
    algo.result.nResultTarget = 0;
    while (algo.result.lWaypoints.GetCount() < 2)
        algo.result.lWaypoints.Add(new WAYPOINT);
    algo.result.nEndFlagWaypointId = 1;
    // An id holds the area in its upper 16 bits and the index within it in the lower 16:
    // 0x00020005 is junction 5 of area 2. The position is copied before the area is released.
    auto position = [&](int nFile, DWORD nJunc) {
        AREA* pArea = pDB->GetArea(nFile, nJunc >> 16);
        GEOCOORD gc = pArea->GetJunction(int(nJunc & 0xFFFF))->gc_Pos;
        pDB->ReleaseObject(pArea);
        return gc;
    };
    for (int side = 0; side < 2; side++) {
        const LEGPOINT& pt = side == 0 ? a : b;
        algo.result.lWaypoints[side]->bStartFailed = 0;
        algo.result.lWaypoints[side]->bTargetFailed = 0;
        (side ? p->nTargetFileId : p->nStartFileId) = pt.nFile;
        (side ? p->nTargetJuncId : p->nStartJuncId) = int(pt.nJunc);
        (side ? p->nTargetJuncId2 : p->nStartJuncId2) = int(pt.nJunc2);
        (side ? p->nTargetSegmentId : p->nStartSegmentId) = int(pt.nSegment);
        (side ? p->nTargetPointDist : p->nStartPointDist) = pt.nDist;
        (side ? p->nTargetWaypointId : p->nStartWaypointId) = pt.nSegment ? side : -1;
        GEOCOORD gc = position(pt.nFile, pt.nJunc);
        if (pt.nSegment) {
            // The point between the ends, near enough for the estimates.
            AREA* pArea = pDB->GetArea(pt.nFile, pt.nSegment >> 16);
            int L = int(pArea->GetSegment(int(pt.nSegment & 0xFFFF))->nSegmentLen);
            pDB->ReleaseObject(pArea);
            GEOCOORD gc2 = position(pt.nFile, pt.nJunc2);
            // Without a positive length the point stays at its first junction.
            if (L > 0)
                gc =
                    GEOCOORD(gc.gpHorizontal + int32_t(int64_t(gc2.gpHorizontal - gc.gpHorizontal) *
                                                       pt.nDist / L),
                             gc.gpVertical +
                                 int32_t(int64_t(gc2.gpVertical - gc.gpVertical) * pt.nDist / L));
        }
        (side ? p->gcTargetPos : p->gcStartPos) = gc;
    }
    p->Init();
    return p;
}

// Returns the number of Step calls, including the last one that returned zero: three that continue
// and one that ends give 4. The cap turns an endless search into a test failure instead of a hang.
int SEARCHTEST::RunToEnd(FINDPATH* p)
{
    int nCalls = 0;
    while (p->Step()) {
        nCalls++;
        if (nCalls > 100000) {
            ADD_FAILURE() << "the search does not end";
            break;
        }
    }
    return nCalls + 1;
}

// Gives the best cost, or -1 when either end is isolated. The search stays alive for further
// checks.
int SEARCHTEST::Route(const ROADGRAPH& g, GRAPHPOINT a, GRAPHPOINT b)
{
    FINDPATH* p = Prepare(g, a, b);
    RunToEnd(p);
    return p->nIsolationType == 0 ? p->nBestCost : -1;
}

LEGRULES SEARCHTEST::OracleRules(FINDPATH* p) const
{
    // The rules of the search alive when the oracle asks: the fixture's current one.
    LEGRULES r;
    // Looks up pSearch at call time, so pSearch must not be empty while the oracle uses these
    // rules. The penalties further down are plain numbers, fixed when this method runs.
    r.cost = [this](int frc, int len, int speed, int cap) {
        return pSearch->SegmentCost(frc, len, speed, cap);
    };
    r.allowed = [this](const SEGMENT* s, int d) { return pSearch->IsSegmentAllowed(s, d); };
    r.bRules = !algo.bNoManoeuvreRules;
    r.bUTurn = algo.bUTurn;
    r.nUTurnCost = p->SegmentCost(8, algo.nUTurnPenalty, 50, 0);
    // At a shortest weight of 100 roundabouts add nothing; otherwise each is priced like a length
    // of 20 at speed 36.
    r.nRoundaboutCost = algo.nShortestWeight == 100 ? 0 : p->SegmentCost(8, 20, 36, 0);
    r.bCrossBorder = p->nCrossBorder;
    return r;
}

// Opens every segment in both directions and drops the manoeuvre rules, but keeps the costs, the
// U-turn penalty and the border mode.
LEGRULES SEARCHTEST::RelaxedOracleRules(FINDPATH* p) const
{
    LEGRULES r = OracleRules(p);
    r.allowed = [](const SEGMENT*, int) { return 1; };
    r.bRules = 0;
    r.bUTurn = 1;
    return r;
}

LEGPOINT SEARCHTEST::OraclePoint(const ROADGRAPH& g, GRAPHPOINT pt) const
{
    LEGPOINT o;
    if (pt.nSegment < 0) {
        o.nFile = g.FileOfJunction(pt.nJunction);
        o.nJunc = g.JunctionId(pt.nJunction);
        return o;
    }
    const RGSEGMENT& s = g.aSegments[size_t(pt.nSegment)];
    o.nFile = g.FileOfSegment(pt.nSegment);
    o.nJunc = g.JunctionId(s.nFrom);
    o.nJunc2 = g.JunctionId(s.nTo);
    o.nSegment = g.SegmentId(pt.nSegment);
    o.nDist = pt.nDist;
    return o;
}

// Checks each segment entry backwards: from the junction it arrives at, the other end of its
// segment must be the previous entry's junction, in the same file.
void SEARCHTEST::ExpectConnected()
{
    const FINDPATHRESULT& r = algo.result;
    for (int i = 1; i < r.lEntries.GetCount(); i++) {
        const FINDPATHRESULTENTRY& e = r.lEntries[i];
        const FINDPATHRESULTENTRY& prev = r.lEntries[i - 1];
        // Entries without a segment are the start or a border crossing. A crossing changes file
        // and junction, and the next segment is then compared with it.
        if (e.nSegmentId == 0)
            continue;
        SCOPED_TRACE("entry " + std::to_string(i));
        AREA* pArea = pDB->GetArea(e.nFileId, DWORD(e.nJunctionId) >> 16);
        ASSERT_NE(pArea, nullptr);
        const JUNCTION* pJ = pArea->GetJunction(e.nJunctionId & 0xFFFF);
        // Stays -1 if the segment doesn't touch the junction, which makes the comparison below
        // fail.
        int nFrom = -1;
        for (int k = 0; k < pJ->pRule->nConnectedSegments; k++) {
            const PATHDESC* pd = pArea->GetPathDesc(pJ, k);
            if (int(pd->nSegmentId) == e.nSegmentId)
                nFrom = int(pd->GetOtherEnd());
        }
        pDB->ReleaseObject(pArea);
        EXPECT_EQ(nFrom, prev.nJunctionId);
        EXPECT_EQ(e.nFileId, prev.nFileId);
    }
}

// Lists the driven segments as graph indices in route order. A segment driven twice appears twice,
// as in 0, 1, 2, 0 for a loop back to the start segment.
std::vector<int> SEARCHTEST::RouteSegments(const ROADGRAPH& g) const
{
    std::vector<int> a;
    for (int i = 0; i < algo.result.lEntries.GetCount(); i++) {
        const FINDPATHRESULTENTRY& e = algo.result.lEntries[i];
        if (e.nSegmentId != 0)
            a.push_back(g.SegmentOf(e.nFileId, DWORD(e.nSegmentId)));
    }
    return a;
}
