// Following the itinerary: the remaining distance and time with the driver's speed ratio,
// dropping passed records, and the vehicle's record from a matched road position.
#include "tests/gpslib/algorithm/itinertesting.h"
#include "tests/gpslib/algorithm/routetesting.h"

#include <gtest/gtest.h>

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
    ROADGRAPH g;
    int a = g.AddArea(2);
    RGROAD road;
    road.asNames[0] = u"Main";
    g.aAreas[0].aRoads = {road};
    for (int k = 0; k < 3; k++)
        g.AddJunction(a, 400 * k, 0);
    for (int k = 0; k < 2; k++) {
        RGSEGMENT seg;
        seg.nFrom = k;
        seg.nTo = k + 1;
        seg.nFlags = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD;
        seg.nFow = 3;
        seg.nSpeed = 50;
        seg.nRoad = 1;
        g.AddSegment(seg);
    }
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
    ROADGRAPH g;
    int a = g.AddArea(2);
    RGROAD road;
    road.asNames[0] = u"Main";
    g.aAreas[0].aRoads = {road};
    for (int k = 0; k < 4; k++)
        g.AddJunction(a, 400 * k, 0);
    for (int k = 0; k < 3; k++) {
        RGSEGMENT seg;
        seg.nFrom = k;
        seg.nTo = k + 1;
        seg.nFlags = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD;
        seg.nFow = 3;
        seg.nSpeed = 50;
        seg.nRoad = 1;
        g.AddSegment(seg);
    }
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

} // namespace
