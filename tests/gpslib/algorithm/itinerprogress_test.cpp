// Following the itinerary: the remaining distance and time with the driver's speed ratio,
// dropping passed records, the vehicle's record from a matched road position or by geometry,
// where descriptions lie, the stretches avoided ahead or by range, and the name cache.
#include "gpslib/geodb/areadesc.h"
#include "tests/gpslib/algorithm/itinertesting.h"
#include "tests/gpslib/algorithm/routetesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace
{

// Records of 1 km and 60 s each, one entry per record.
void FillRecords(ITINER& it, int nCount)
{
    it.lList.Clear();
    int nCum = 0;
    double fCum = 0;
    for (int i = 0; i < nCount; i++) {
        ITINERREC r{};
        r.nResultEntry = i;
        r.nLength = 1000;
        r.fTime = 60;
        nCum += r.nLength;
        fCum += r.fTime;
        r.nCumLength = nCum;
        r.fCumTime = fCum;
        r.cross_count = -1;
        r.nLeftRun = -1;
        it.lList.Add(r);
    }
}

ITINERDESC* AddDesc(ITINER& it, int nFirst, int nLast, int nType)
{
    auto* d = new ITINERDESC;
    d->first_list_index = nFirst;
    d->nLastListIndex = nLast;
    d->nType = nType;
    it.lDesc.Add(d);
    return d;
}

// A straight road of 400 m segments along the x axis, junctions 0..n-1 from west to east.
ROADGRAPH StraightRoad(int nJunctions)
{
    ROADGRAPH g;
    int a = g.AddArea(2);
    RGROAD road;
    road.asNames[0] = u"Main";
    g.aAreas[0].aRoads = {road};
    for (int k = 0; k < nJunctions; k++)
        g.AddJunction(a, 400 * k, 0);
    for (int k = 0; k + 1 < nJunctions; k++) {
        RGSEGMENT seg;
        seg.nFrom = k;
        seg.nTo = k + 1;
        seg.nFlags = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD;
        seg.nRoad = 1;
        g.AddSegment(seg);
    }
    return g;
}

class ITINERPROGRESS : public ITINERTEST
{
};
using ITINERPROGRESSDeathTest = ITINERPROGRESS;

TEST_F(ITINERPROGRESS, RemainingDistanceAndPlannedTime)
{
    FillRecords(it, 30);
    it.nLastValidRecord = -1;
    EXPECT_EQ(it.GetRemainingDistance(-1), 30000);
    EXPECT_EQ(it.GetRemainingDistance(10), 10000);
    EXPECT_DOUBLE_EQ(it.GetPlannedRemainingTime(-1), 1800);
    EXPECT_DOUBLE_EQ(it.GetPlannedRemainingTime(0), 0);

    it.nLastValidRecord = 5;
    it.nRecordOffset = 300;
    EXPECT_EQ(it.GetRemainingDistance(-1), 24700);
    EXPECT_EQ(it.GetRemainingDistance(10), 4700);
    EXPECT_DOUBLE_EQ(it.GetPlannedRemainingTime(-1), 1800 - 360 + 0.7 * 60);
    // At or beyond the end record nothing is left.
    for (int nEnd : {5, 3}) {
        EXPECT_EQ(it.GetRemainingDistance(nEnd), 0) << nEnd;
        EXPECT_EQ(it.GetPlannedRemainingTime(nEnd), 0) << nEnd;
        EXPECT_EQ(it.GetRemainingTime(nEnd), 0) << nEnd;
    }
}

TEST_F(ITINERPROGRESS, RemainingTimeFollowsTheSpeedRatioNearby)
{
    FillRecords(it, 30);
    it.nLastValidRecord = 0;
    it.nRecordOffset = 0;
    struct CASE {
        double fRatio;
        int nOffset;
        int nExpected;
    } aCases[] = {
        {1.0, 0, 1800},
        // Factor 0.5: records ending at 1..4 km add 30 s each; those ending at 5..20 km add
        // 30 s x (20 - km) / 15, i.e. 30 x 120 / 15 = 240 s; the rest nothing.
        {0.5, 0, 1800 + 120 + 240},
        // Driving three times the speed limits: the factor is kept at -0.5.
        {3.0, 0, 1800 - 120 - 240},
        // 500 m into the first record (planned 1770 s): its remaining 500 m and 30 s add 15 s,
        // the records ending at 1.5..4.5 km 30 s each, those ending at 5.5..19.5 km
        // 30 s x (20 - km) / 15 (225 s together); the one reaching 20.5 km stops the walk.
        {0.5, 500, 1770 + 15 + 120 + 225},
    };
    for (const CASE& c : aCases) {
        algo.SpeedRatio.fRatio = c.fRatio;
        it.nRecordOffset = c.nOffset;
        EXPECT_EQ(it.GetRemainingTime(-1), c.nExpected) << c.fRatio;
    }
}

TEST_F(ITINERPROGRESS, RemovePassedDropsRecordsDescriptionsAndRenumbers)
{
    FillRecords(it, 20);
    AddDesc(it, 3, 10, ITINERDESC_MANEUVER);  // ends at the cut: deleted
    AddDesc(it, 10, 14, ITINERDESC_MANEUVER); // kept
    AddDesc(it, 12, 20, ITINERDESC_CHANGE);   // kept
    FINDPATHRESULT& r = algo.result;
    r.lWaypoints.Add(new WAYPOINT);
    r.lWaypoints.Add(new WAYPOINT);
    r.lWaypoints[0]->nStartRecord = -1;
    r.lWaypoints[0]->nEndRecord = 5;
    r.lWaypoints[1]->nStartRecord = 11;
    r.lWaypoints[1]->nEndRecord = 19;
    it.nLastValidRecord = 12;
    it.nLastValidRecordSim = 4;
    it.nCachedDescIndex = 0;
    int nGeneration = it.nGeneration;
    it.RemovePassed(10);
    ASSERT_EQ(it.lList.GetCount(), 10);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(it.lList[i].nResultEntry, i);
    EXPECT_EQ(it.lList[0].nCumLength, 11000); // the running totals stay the route's
    ASSERT_EQ(it.lDesc.GetCount(), 2);
    EXPECT_EQ(it.lDesc[0]->first_list_index, 0);
    EXPECT_EQ(it.lDesc[0]->nLastListIndex, 4);
    EXPECT_EQ(it.lDesc[1]->first_list_index, 2);
    EXPECT_EQ(r.lWaypoints[0]->nStartRecord, -1);
    EXPECT_EQ(r.lWaypoints[0]->nEndRecord, -1);
    EXPECT_EQ(r.lWaypoints[1]->nStartRecord, 1);
    EXPECT_EQ(r.lWaypoints[1]->nEndRecord, 9);
    EXPECT_EQ(it.nLastValidRecord, 2);
    EXPECT_EQ(it.nLastValidRecordSim, -1);
    EXPECT_EQ(it.nCachedDescIndex, -1);
    EXPECT_EQ(it.nRemovedEntries, 10);
    EXPECT_EQ(it.nGeneration, nGeneration + 1);
    EXPECT_EQ(it.FindDescForRecord(1), 0);
    EXPECT_EQ(it.FindDescForRecord(5), 1);
    EXPECT_EQ(it.FindDescForRecord(15), -1);
}

TEST_F(ITINERPROGRESSDeathTest, RemovePassedBeyondAWaypointsStartIsFatal)
{
    FillRecords(it, 20);
    algo.result.lWaypoints.Add(new WAYPOINT);
    algo.result.lWaypoints[0]->nStartRecord = 10;
    EXPECT_DEATH(it.RemovePassed(10), "pWaypoint->nStartRecord>nRemovedEntriesCount");
}

TEST_F(ITINERPROGRESSDeathTest, GuidanceWithoutARecordIsFatal)
{
    ITINERSTAT stat;
    it.nLastValidRecord = -1;
    EXPECT_DEATH(it.FillGuidanceStat(0, &stat), "nLastValidRecord>=0");
    EXPECT_DEATH(it.UpdateFromMatchedPosition(1, &stat), "!bSimulated");
}

// A road of three 400 m segments driven 0-1-2 and back to 1: segment 1-2 is passed twice.
TEST_F(ITINERPROGRESS, TheSecondPassOfAUTurnMatchesTheLaterRecord)
{
    ROADGRAPH g = StraightRoad(3);
    Open(g);
    LayRoute(g, {0, 1, 2, 1});
    it.Build();
    algo.result.UpdateActiveEnd();
    ASSERT_EQ(it.lList.GetCount(), 4);
    ASSERT_EQ(it.lList[2].turn_back_on_this, 1);
    int nLength = it.GetSegmentLength(0, g.SegmentId(1));
    ASSERT_GT(nLength, 300);

    ITINERSTAT stat;
    stat.nFileId = 0;
    stat.nSegmentId = int(g.SegmentId(1));
    stat.nJunctionA = int(g.JunctionId(1));
    stat.nJunctionB = int(g.JunctionId(2));
    struct STEP {
        int nOffset;
        int nRecord;
        int nDriven;
    } aSteps[] = {
        {100, 2, 100},           // out towards junction 2
        {300, 2, 300},           // further out
        {298, 2, 298},           // within 5 m of the best: still the first pass
        {250, 3, nLength - 250}, // back: the later record
        {200, 3, nLength - 200},
    };
    for (const STEP& s : aSteps) {
        stat.nOffset = s.nOffset;
        stat.nOffsetCm = s.nOffset * 100;
        it.UpdateFromMatchedPosition(0, &stat);
        EXPECT_EQ(it.nLastValidRecord, s.nRecord) << s.nOffset;
        EXPECT_EQ(it.nRecordOffset, s.nDriven) << s.nOffset;
        EXPECT_EQ(stat.nRecord, s.nRecord) << s.nOffset;
    }
    // With the direction known the first pass is the record ending at junction 2.
    it.nLastValidRecord = -1;
    stat.bDirectionKnown = 1;
    stat.nDirection = -1;
    stat.nOffset = 100;
    it.UpdateFromMatchedPosition(0, &stat);
    EXPECT_EQ(it.nLastValidRecord, 3);
    EXPECT_EQ(it.GetRemainingDistance(-1), 100);

    // The route ahead: from the vehicle's record, never past the destination.
    valuelistof<RESTRICTION> lAhead;
    it.nLastValidRecord = 0;
    it.nBestOffset[0] = -1;
    it.GetRouteAhead(&lAhead);
    ASSERT_EQ(lAhead.GetCount(), 2); // the start junction counts one more record
    EXPECT_EQ(lAhead[0].nSegmentId, int(g.SegmentId(0)));
    EXPECT_EQ(lAhead[1].nJunctionId, int(g.JunctionId(2)));
    lAhead.Clear();
    it.nLastValidRecord = 3;
    it.GetRouteAhead(&lAhead);
    EXPECT_EQ(lAhead.GetCount(), 1);
}

// The distance to the next manoeuvre and the crossings before it on a road of three segments,
// with the itinerary's counts laid by hand: a turn after three crossings, the first passed.
TEST_F(ITINERPROGRESS, GuidanceCountsTheDistanceAndCrossingsToTheNextManeuver)
{
    ROADGRAPH g = StraightRoad(4);
    Open(g);
    LayRoute(g, {0, 1, 2, 3});
    it.Build();
    algo.result.UpdateActiveEnd();
    ASSERT_EQ(it.lList.GetCount(), 4);
    it.lDesc.Clear();
    AddDesc(it, 0, 3, ITINERDESC_CHANGE);
    ITINERDESC* pTurn = AddDesc(it, 3, 4, ITINERDESC_MANEUVER);
    pTurn->nLength = 1100;
    pTurn->nRunCount = 3;
    pTurn->cross_count = 3;
    it.lList[1].cross_count = 1;
    it.lList[2].cross_count = 1;
    it.lList[3].cross_count = 2;

    ITINERSTAT stat;
    stat.nFileId = 0;
    stat.nSegmentId = int(g.SegmentId(0));
    stat.nJunctionA = int(g.JunctionId(0));
    stat.nJunctionB = int(g.JunctionId(1));
    stat.nOffset = 100;
    stat.nOffsetCm = 10050;
    EXPECT_EQ(it.UpdateFromMatchedPosition(0, &stat), 0);
    const ITINERREC& r1 = it.lList[1];
    EXPECT_EQ(stat.nRecord, 1);
    EXPECT_EQ(stat.nGeneration, it.nGeneration);
    EXPECT_EQ(stat.nManeuverDistance, 1000);
    EXPECT_EQ(stat.nManeuverDistanceCm, 110000 - 10050);
    EXPECT_EQ(stat.nCrossings, 3);
    EXPECT_EQ(stat.nCrossStretch, r1.nLength - 100 + it.lList[2].nLength);
    EXPECT_DOUBLE_EQ(stat.fRemainingTime, (r1.nLength - 100) * r1.fTime / r1.nLength +
                                              it.lList[3].fCumTime - r1.fCumTime);
    EXPECT_EQ(stat.nLengthDone, r1.nCumLength - 100);
    EXPECT_EQ(stat.nLengthLeft, it.lList[3].nCumLength - stat.nLengthDone);

    // No manoeuvre after the vehicle's description: -1.
    it.lDesc.Remove(1);
    it.nCachedDescIndex = -1;
    EXPECT_EQ(it.FillGuidanceStat(0, &stat), -1);
}

// The map position x metres east and y metres north of junction 0.
GEOCOORD At(ITINER& it, const ROADGRAPH& g, int x, int y)
{
    GEOCOORD o = it.GetJunctionPos(0, g.JunctionId(0), 0);
    GEOPROJ proj;
    proj.SetOrigin(o.gpHorizontal, o.gpVertical);
    GEOCOORD p;
    proj.FromMeters(x, y, &p);
    return p;
}

// Metres east of junction 0.
int East(ITINER& it, const ROADGRAPH& g, const GEOCOORD& p)
{
    GEOCOORD o = it.GetJunctionPos(0, g.JunctionId(0), 0);
    GEOPROJ proj;
    proj.SetOrigin(o.gpHorizontal, o.gpVertical);
    int32_t dx, dy;
    proj.ToMeters(p.gpHorizontal, p.gpVertical, &dx, &dy);
    return dx;
}

// Driven 0-1-2 and back to 1 by positions alone: out along segment 1-2 the first pass holds
// the position, back along it the later record; the side follows the driving direction.
TEST_F(ITINERPROGRESS, MatchingByPositionTakesTheSecondPassOfAUTurn)
{
    ROADGRAPH g = StraightRoad(3);
    Open(g);
    LayRoute(g, {0, 1, 2, 1});
    it.Build();
    algo.result.UpdateActiveEnd();
    ASSERT_EQ(it.lList.GetCount(), 4);
    struct STEP {
        int x, y;
        int nRecord; // the vehicle's record afterwards
        int nDriven; // metres on it, within 1
        bool bOn;    // matched
    } aSteps[] = {
        {500, 10, 2, 100, true},  // out towards junction 2
        {700, -10, 2, 300, true}, // further out
        {698, 0, 2, 298, true},   // within 5 m of the best: still the first pass
        {650, 20, 3, 150, true},  // back: the later record
        {600, 60, 3, 150, false}, // 60 m off the road: nothing, the record stays
        {600, 45, 3, 200, true},  // within 50 m
    };
    for (const STEP& s : aSteps) {
        ITINERSTAT stat;
        GEOCOORD p = At(it, g, s.x, s.y);
        int nResult = it.MatchPositionToRoute(p.gpHorizontal, p.gpVertical, 0, &stat);
        EXPECT_EQ(it.nLastValidRecord, s.nRecord) << s.x;
        EXPECT_NEAR(it.nRecordOffset, s.nDriven, 1) << s.x;
        if (!s.bOn) {
            EXPECT_EQ(nResult, -1) << s.x;
            EXPECT_EQ(stat.nRecord, -1) << s.x;
            continue;
        }
        EXPECT_EQ(stat.nRecord, s.nRecord) << s.x;
        EXPECT_EQ(stat.nSegmentId, int(g.SegmentId(1))) << s.x;
        EXPECT_NEAR(stat.nRouteDistance, std::abs(s.y), 1) << s.x;
        // The offset runs from junction A, the direction from A to B.
        int nFromA = stat.nDirection == 1 ? s.nDriven : 400 - s.nDriven;
        EXPECT_NEAR(stat.nOffset, nFromA, 1) << s.x;
        EXPECT_EQ(stat.nOffsetCm, stat.nOffset * 100) << s.x;
        int nDrivingEast = s.nRecord == 2 ? 1 : -1;
        int nA = stat.nDirection == 1 ? 1 : 2, nB = 3 - nA;
        if (s.nRecord == 3)
            std::swap(nA, nB);
        EXPECT_EQ(stat.nJunctionA, int(g.JunctionId(nA))) << s.x;
        EXPECT_EQ(stat.nJunctionB, int(g.JunctionId(nB))) << s.x;
        // The side is that of A to B: positive on its right.
        int nAtoBEast = stat.nDirection == 1 ? nDrivingEast : -nDrivingEast;
        if (s.y != 0) {
            EXPECT_EQ(stat.nSide, (s.y > 0 ? -1 : 1) * nAtoBEast) << s.x;
        }
    }
    // A fresh walk from the start also finds the far pass when the near one is not close.
    it.nLastValidRecord = -1;
    ITINERSTAT stat;
    GEOCOORD p = At(it, g, 200, 5);
    EXPECT_GE(it.MatchPositionToRoute(p.gpHorizontal, p.gpVertical, 0, &stat), 0);
    EXPECT_EQ(it.nLastValidRecord, 1);
    // The simulation keeps its own record and leaves the vehicle's alone.
    it.StartSimulation();
    p = At(it, g, 500, 0);
    EXPECT_GE(it.MatchPositionToRoute(p.gpHorizontal, p.gpVertical, 1, &stat), 0);
    EXPECT_EQ(it.nLastValidRecordSim, 2);
    EXPECT_EQ(it.nLastValidRecord, 1);
}

TEST_F(ITINERPROGRESS, NearestRecordAndLegEnd)
{
    ROADGRAPH g = StraightRoad(4);
    Open(g);
    EXPECT_EQ(it.FindNearestRecord(0, 0, nullptr), -1);
    LayRoute(g, {0, 1, 2, 3});
    it.Build();
    ASSERT_EQ(it.lList.GetCount(), 4);
    struct NEAR {
        int x;
        int nRecord;
    } aNear[] = {{-300, 0}, {180, 0}, {220, 1}, {790, 2}, {5000, 3}};
    for (const NEAR& n : aNear) {
        GEOCOORD p = At(it, g, n.x, 30);
        int nEntry = -1;
        EXPECT_EQ(it.FindNearestRecord(p.gpHorizontal, p.gpVertical, &nEntry), n.nRecord) << n.x;
        EXPECT_EQ(nEntry, it.lList[n.nRecord].nResultEntry) << n.x;
    }

    // The leg's end is the end marker of waypoint 1 on entry 3; entry 1 starts the leg.
    it.lDesc.Clear();
    for (int nFirst : {1, 2, 3, 4})
        AddDesc(it, nFirst, nFirst, ITINERDESC_MANEUVER);
    algo.result.nNextWaypointEntryId = 4;
    struct LEGEND {
        int nValue, nDesc, nEntry;
        int nExpected;
    } aCases[] = {
        {1, 0, 4, 1},  // at the next waypoint's entry
        {1, 3, 3, 0},  // not there and a value of 0 or more
        {-1, 3, 3, 1}, // the record before ends the leg at waypoint 1
        {-1, 2, 2, 0}, // the record before carries no marker
        {-1, 1, 1, 0}, // the record before starts the leg
        {-1, 0, 0, 0}, // only the leg's first junction before
    };
    for (const LEGEND& c : aCases)
        EXPECT_EQ(it.IsLegEnd(c.nValue, c.nDesc, c.nEntry), c.nExpected) << c.nDesc;
    static_cast<FINDPATHRESULTNODE_OneWaypoint*>(algo.result.lNodes[algo.result.lEntries[3].nNode])
        ->nWaypointId = 2;
    EXPECT_EQ(it.IsLegEnd(-1, 3, 3), 0);
}

TEST_F(ITINERPROGRESSDeathTest, LegEndBeforeTheFirstRecordIsFatal)
{
    ROADGRAPH g = StraightRoad(3);
    Open(g);
    LayRoute(g, {0, 1, 2});
    it.Build();
    it.lDesc.Clear();
    AddDesc(it, 0, 1, ITINERDESC_MANEUVER);
    algo.result.nNextWaypointEntryId = 3;
    EXPECT_DEATH(it.IsLegEnd(-1, 0, 0), "pDesc->first_list_index>0");
}

// Where descriptions lie: the leg's start point on its first segment, a junction between two
// segments, the destination short of the last junction.
TEST_F(ITINERPROGRESS, EntryPositionHeadingAndView)
{
    ROADGRAPH g = StraightRoad(4);
    Open(g);
    LayRoute(g, {0, 1, 2, 3});
    it.Build();
    FINDPATHRESULT& r = algo.result;
    ASSERT_GE(r.lEntries[1].nNode, 0);
    ASSERT_GE(r.lEntries[3].nNode, 0);
    r.lNodes[r.lEntries[1].nNode]->nOffset = 300; // the start 300 m before junction 1
    r.lNodes[r.lEntries[3].nNode]->nOffset = 100; // the destination 100 m before junction 3
    it.lDesc.Clear();
    AddDesc(it, 0, 2, ITINERDESC_CHANGE);
    AddDesc(it, 2, 3, ITINERDESC_MANEUVER);
    AddDesc(it, 4, 4, ITINERDESC_MANEUVER);
    struct CASE {
        int nDesc;
        int nZoom;
        int nEast;     // metres east of junction 0, within 1
        int nViewKind; // 1 a junction between two segments, 2 a point
        int nSegment;  // the entry's graph segment
        int nNext;     // the next graph segment in a kind 1 view, else -1
    } aCases[] = {
        {0, 2000, 100, 2, 0, -1},
        {1, 200, 400, 1, 0, 1},
        {2, 200, 1100, 2, 2, -1},
    };
    for (const CASE& c : aCases) {
        GEOCOORD p;
        int nZoom = 0;
        it.GetEntryPosition(&p, c.nDesc, &nZoom);
        EXPECT_EQ(nZoom, c.nZoom) << c.nDesc;
        EXPECT_NEAR(East(it, g, p), c.nEast, 1) << c.nDesc;
        ITINERVIEW view;
        it.GetEntryView(&view, c.nDesc, 7);
        EXPECT_EQ(view.nKind, c.nViewKind) << c.nDesc;
        EXPECT_EQ(view.nValue, 7) << c.nDesc;
        EXPECT_EQ(view.gcPos, p) << c.nDesc;
        EXPECT_EQ(view.nSegmentId, int(g.SegmentId(c.nSegment))) << c.nDesc;
        EXPECT_EQ(view.nNextSegmentId, c.nNext < 0 ? 0 : int(g.SegmentId(c.nNext))) << c.nDesc;
        // The heading looks back along the segment: west.
        EXPECT_NEAR(std::cos(it.GetEntryHeading(c.nDesc)), -1.0, 1e-6) << c.nDesc;
    }
}

// Junctions at 0, 400, 430, 830, 1230 and 1630 m east: a 30 m segment after the first, the
// first three segments on the road of "Vaduz", the last two on that of "Schaan". The route
// runs along them all.
ROADGRAPH TwoStreets()
{
    ROADGRAPH g;
    int a = g.AddArea(2);
    RGROAD first, second;
    first.asNames[0] = u"Main";
    first.asSettlements = {u"Vaduz"};
    second.asNames[0] = u"Other";
    second.asSettlements = {u"Schaan"};
    g.aAreas[0].aRoads = {first, second};
    for (int x : {0, 400, 430, 830, 1230, 1630})
        g.AddJunction(a, x, 0);
    for (int k = 0; k < 5; k++) {
        RGSEGMENT seg;
        seg.nFrom = k;
        seg.nTo = k + 1;
        seg.nRoad = k < 3 ? 1 : 2;
        g.AddSegment(seg);
    }
    return g;
}

// The avoided pieces as "junction/segment" in graph indices (segment -1: the junction alone).
std::vector<std::string> Avoided(const ALGORITHM& algo, const ROADGRAPH& g)
{
    std::vector<std::string> a;
    for (int i = 0; i < algo.lRestrictions.GetCount(); i++) {
        const RESTRICTION& r = algo.lRestrictions[i];
        int j = -1, s = -1;
        for (size_t k = 0; k < g.aJunctions.size(); k++)
            if (int(g.JunctionId(int(k))) == r.nJunctionId)
                j = int(k);
        for (size_t k = 0; k < g.aSegments.size() && r.nSegmentId; k++)
            if (int(g.SegmentId(int(k))) == r.nSegmentId)
                s = int(k);
        a.push_back(std::to_string(j) + "/" + std::to_string(s));
    }
    return a;
}

TEST_F(ITINERPROGRESS, AvoidingTheRoadAheadKeepsTheFirst50MetresDrivable)
{
    ROADGRAPH g = TwoStreets();
    Open(g);
    LayRoute(g, {0, 1, 2, 3, 4, 5});
    it.Build();
    ASSERT_EQ(it.lList.GetCount(), 6);
    EXPECT_EQ(it.GetCumulativeLengthBefore(3), it.lList[1].nLength + it.lList[2].nLength);
    EXPECT_EQ(it.GetCumulativeLengthBefore(0), 0);
    struct CASE {
        int nMetres;
        std::vector<std::string> aAvoided;
    } aCases[] = {
        {0, {}},
        // Junction 1 and the 30 m segment lie within 50 m: only the last of them is avoided.
        {20, {}},
        {400, {"2/1", "3/2"}},
        // The walk ends before the segment of the destination.
        {100000, {"2/1", "3/2", "4/3"}},
    };
    for (const CASE& c : aCases) {
        algo.ClearRestrictions();
        it.nLastValidRecord = 1;
        it.AvoidAhead(c.nMetres);
        EXPECT_EQ(Avoided(algo, g), c.aAvoided) << c.nMetres;
    }
    EXPECT_TRUE(algo.IsSegmentRestricted(0, int(g.SegmentId(3))));
    EXPECT_FALSE(algo.IsSegmentRestricted(0, int(g.SegmentId(4))));
}

TEST_F(ITINERPROGRESS, AvoidingARangeByRecordStreetOrDistance)
{
    ROADGRAPH g = TwoStreets();
    Open(g);
    LayRoute(g, {0, 1, 2, 3, 4, 5});
    it.Build();
    struct CASE {
        int nEntry, nMode, nOffset, nLimit;
        std::vector<std::string> aAvoided;
        int nEnd;
    } aCases[] = {
        // The record's own stretch after the junction before it.
        {3, 0, 0, 0, {"2/-1", "3/2"}, 3},
        {0, 0, 0, 0, {"0/-1"}, 0},
        // As long as the street stays that of the first segment.
        {2, 1, 0, 0, {"1/-1", "2/1", "3/2"}, 3},
        {4, 1, 0, 0, {"3/-1", "4/3"}, 5},
        // Until 500 m are covered, counted from 100 m before the walk.
        {2, 2, 100, 300, {"1/-1", "2/1", "3/2"}, 3},
        {2, 2, 100, 500, {"1/-1", "2/1", "3/2", "4/3"}, 4},
        {2, 2, 0, 400, {"1/-1", "2/1", "3/2"}, 3},
        // Never into the destination's segment.
        {2, 2, 0, 100000, {"1/-1", "2/1", "3/2", "4/3"}, 5},
    };
    for (const CASE& c : aCases) {
        algo.ClearRestrictions();
        int nEnd = -1;
        it.AvoidRange(c.nEntry, c.nMode, c.nOffset, c.nLimit, &nEnd);
        EXPECT_EQ(Avoided(algo, g), c.aAvoided) << c.nEntry << " " << c.nMode;
        EXPECT_EQ(nEnd, c.nEnd) << c.nEntry << " " << c.nMode;
    }
}

TEST_F(ITINERPROGRESSDeathTest, AnUnknownAvoidModeIsFatal)
{
    ROADGRAPH g = TwoStreets();
    Open(g);
    LayRoute(g, {0, 1, 2, 3, 4, 5});
    it.Build();
    int nEnd;
    EXPECT_DEATH(it.AvoidRange(2, 3, 0, 0, &nEnd), "0");
    EXPECT_DEATH(it.nameCache.Fill(-1), "entry>=0");
}

TEST_F(ITINERPROGRESS, TheNameCacheNamesTheRoadOfADescription)
{
    ROADGRAPH g = TwoStreets();
    Open(g);
    LayRoute(g, {0, 1, 2, 3, 4, 5});
    it.Build();
    it.lDesc.Clear();
    AddDesc(it, 0, 4, ITINERDESC_CHANGE);   // a junction alone: the next record's road
    AddDesc(it, 4, 6, ITINERDESC_CHANGE);   // the second street
    AddDesc(it, 9, 9, ITINERDESC_MANEUVER); // past the end: the last record
    auto roadOf = [&](int s) {
        AREA* pArea = pDB->GetArea(0, g.SegmentId(s) >> 16);
        DWORD nRoad = pArea->GetSegment(int(g.SegmentId(s) & 0xFFFF))->nRoadId;
        pDB->ReleaseObject(pArea);
        return nRoad;
    };
    struct CASE {
        int nDesc;
        const char* szName;
        int nSegment; // a segment of the same road
        int nOther;   // one of the other road
    } aCases[] = {{0, "Vaduz", 0, 3}, {1, "Schaan", 4, 1}, {2, "Schaan", 3, 2}, {0, "Vaduz", 2, 4}};
    for (const CASE& c : aCases) {
        EXPECT_EQ(ItinerText(it.nameCache.GetName(c.nDesc)), c.szName) << c.nDesc;
        EXPECT_EQ(it.nameCache.IsSameRoad(c.nDesc, 0, roadOf(c.nSegment)), 1) << c.nDesc;
        EXPECT_EQ(it.nameCache.IsSameRoad(c.nDesc, 0, roadOf(c.nOther)), 0) << c.nDesc;
        EXPECT_EQ(it.nameCache.IsSameRoad(c.nDesc, 1, roadOf(c.nSegment)), 0) << c.nDesc;
    }
    // A new generation refills; an itinerary without records knows no name.
    const char16_t* pBefore = it.nameCache.GetName(1);
    EXPECT_EQ(it.nameCache.GetName(1), pBefore);
    it.lList.Clear();
    it.nGeneration++;
    EXPECT_EQ(it.nameCache.IsSameRoad(1, 0, roadOf(4)), -1);
    EXPECT_EQ(ItinerText(it.nameCache.GetName(1)), "");
}

} // namespace
