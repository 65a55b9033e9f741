// The route result: entries inserted and removed with their markers, waypoints inserted among
// the markers, and the indexes the map view draws from, rebuilt over writer-built grids.
#include <gtest/gtest.h>

#include "tests/gpslib/algorithm/routetesting.h"
#include "lumora/base/libc/zqstring.h"

// GoogleTest builds a new fixture object for each test, so result starts fresh every time and
// nothing a test leaves in it reaches the next one.
class FINDPATHRESULTTEST : public ROUTETEST
{
protected:
    FINDPATHRESULT result;
    // Shortens AddEntry for ids that come from the grid, which are DWORD there and int in the
    // result. A marker index of -1 means the entry has no marker. AddEntry puts the entry at
    // nResultTarget and dies if that is negative, so a test sets the target to 0 before its first
    // Add.
    void Add(int nFile, DWORD nJunction, DWORD nSegment, int nNode = -1)
    {
        result.AddEntry(nFile, int(nJunction), int(nSegment), nNode, 0);
    }
};

// The suites bear the class's name; inside them the name is the fixture's.
namespace resulttests
{
using FINDPATHRESULT = FINDPATHRESULTTEST;
using FINDPATHRESULTDeathTest = FINDPATHRESULTTEST;

TEST_F(FINDPATHRESULT, ANewResultIsEmptyWithoutFlags)
{
    // -1 stands for "none" in the two flags and the target, because 0 is a valid index in each of
    // them.
    EXPECT_EQ(result.nStartFlagWaypointId, -1);
    EXPECT_EQ(result.nEndFlagWaypointId, -1);
    EXPECT_EQ(result.nResultTarget, -1);
    EXPECT_EQ(result.nNextWaypointEntryId, 0);
    EXPECT_EQ(result.nPassedLength, 0);
    EXPECT_EQ(result.nReusedEntryId, 0);
    // The view gets pointers to the result's own indexes and no copies, so it must not outlive the
    // result.
    FINDPATHRESULTVIEW view;
    result.GetView(&view);
    EXPECT_EQ(view.pShape, &result.Shape);
    EXPECT_EQ(view.plFileSegments, &result.lFileSegments);
    EXPECT_EQ(view.plWaypoints2, nullptr);
}

TEST_F(FINDPATHRESULT, TwoFilesGiveTwoRecordsAndAReturningFileReusesItsOwn)
{
    OpenGrids({{64 * 1000}, {64 * 3000}});
    result.nResultTarget = 0;
    Add(0, Junction(0, 1), EastSegment(0, 0));
    Add(1, Junction(0, 2), EastSegment(0, 1));
    // File 0 comes back after file 1 has had an entry. Comparing only with the last record would
    // open a third one here; the rebuild has to find the record by file id, which leaves file 0
    // with two segments and file 1 with one.
    Add(0, Junction(1, 1), EastSegment(1, 0));
    result.Rebuild();
    ASSERT_EQ(result.lFileSegments.GetCount(), 2);
    EXPECT_EQ(result.lFileSegments[0]->nFileId, 0);
    EXPECT_EQ(result.lFileSegments[0]->lSegments.GetCount(), 2);
    EXPECT_EQ(result.lFileSegments[1]->nFileId, 1);
    EXPECT_EQ(result.lFileSegments[1]->lSegments.GetCount(), 1);
    EXPECT_EQ(result.FindFileSegments(1), result.lFileSegments[1]);
    // A file that no entry uses gives a null pointer, which callers have to test for.
    EXPECT_EQ(result.FindFileSegments(2), nullptr);
    // The points carry the junctions' positions in entry order.
    ASSERT_EQ(result.Shape.lPoints.GetCount(), 3);
    EXPECT_EQ(result.Shape.lPoints[0].gcJunction.gpHorizontal, Position(0, 1).gpHorizontal);
    EXPECT_EQ(result.Shape.lPoints[2].gcJunction.gpVertical, Position(1, 1).gpVertical);
    EXPECT_EQ(result.Shape.lPoints[1].nFileId, 1);
}

TEST_F(FINDPATHRESULT, EachFilesSegmentsAreSortedByJunctionId)
{
    OpenGrids({{}});
    result.nResultTarget = 0;
    // Driven westwards from the far corner: the junction ids fall.
    for (int r = 5; r >= 0; r -= 2)
        for (int c = 4; c >= 0; c -= 2)
            Add(0, Junction(r, c), EastSegment(r, c));
    result.Rebuild();
    const valuelistof<FINDPATHRESULTSEGMENT>& l = result.lFileSegments[0]->lSegments;
    // Rows 5, 3, 1 by columns 4, 2, 0 make nine entries.
    ASSERT_EQ(l.GetCount(), 9);
    // The comparison is strict, so it would also catch an id recorded twice.
    for (int i = 1; i < l.GetCount(); i++)
        EXPECT_LT(l[i - 1].nJunctionId, l[i].nJunctionId) << i;
}

TEST_F(FINDPATHRESULT, BlocksHoldAHundredAndOnePoints)
{
    OpenGrids({{}});
    // Each block covers 101 points, with both ends inclusive and no point shared: block b begins
    // at 101 * b. For 203 entries that gives 0 to 100, 101 to 201, and a last block holding point
    // 202 alone.
    struct CASE {
        int nEntries;
        std::vector<std::pair<int, int>> aBlocks; // first and last point
    } aCases[] = {
        {1, {{0, 0}}},
        {101, {{0, 100}}},
        {102, {{0, 100}, {101, 101}}},
        {203, {{0, 100}, {101, 201}, {202, 202}}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nEntries);
        result.ClearRoute();
        // ClearRoute leaves nResultTarget where the last insertion moved it, so it has to be put
        // back to 0 before entries go into the emptied list.
        result.nResultTarget = 0;
        // Two junctions and their two segments alternate, so a small grid serves any count. The
        // repeats also show that points are kept one for each entry and are not merged.
        for (int i = 0; i < c.nEntries; i++)
            Add(0, Junction(0, 1 + i % 2), EastSegment(0, i % 2));
        result.Rebuild();
        std::vector<std::pair<int, int>> aGot;
        for (int b = 0; b < result.Shape.lBlocks.GetCount(); b++)
            aGot.push_back({result.Shape.lBlocks[b].nIndexFrom, result.Shape.lBlocks[b].nIndexTo});
        EXPECT_EQ(aGot, c.aBlocks);
        EXPECT_EQ(result.Shape.lPoints.GetCount(), c.nEntries);
    }
}

TEST_F(FINDPATHRESULT, AJunctionOnlyEntryTakesThePreviousLengthInItsSquare)
{
    OpenGrids({{}});
    result.nResultTarget = 0;
    // First entry junction-only: its square has no size.
    Add(0, Junction(0, 0), 0);
    result.Rebuild();
    ASSERT_EQ(result.Shape.lBlocks.GetCount(), 1);
    const FINDPATHRESULTBLOCK& first = result.Shape.lBlocks[0];
    EXPECT_EQ(first.gcTopLeft.gpHorizontal, Position(0, 0).gpHorizontal);
    EXPECT_EQ(first.gcBottomRight.gpHorizontal, Position(0, 0).gpHorizontal);
    EXPECT_EQ(first.gcTopLeft.gpVertical, first.gcBottomRight.gpVertical);
    EXPECT_EQ(first.nMaxSegmentLen, 0);

    // A segment ending at (0, 1), then a junction-only entry two junctions east at (0, 3).
    DWORD nSegment = EastSegment(0, 0);
    int nLength = SegmentLength(0, nSegment);
    // A length of 0 would shrink the squares to points, and the corner checks below would no
    // longer show which length was used.
    ASSERT_GT(nLength, 0);
    result.ClearRoute();
    result.nResultTarget = 0;
    Add(0, Junction(0, 1), nSegment);
    Add(0, Junction(0, 3), 0);
    result.Rebuild();
    EXPECT_EQ(result.Shape.lPoints.GetCount(), 2);
    EXPECT_EQ(result.Shape.lPoints[1].nSegmentId, 0);
    ASSERT_EQ(result.lFileSegments.GetCount(), 1);
    EXPECT_EQ(result.lFileSegments[0]->lSegments.GetCount(), 1); // no record for the junction
    const FINDPATHRESULTBLOCK& block = result.Shape.lBlocks[0];
    // The junction-only entry has no segment to size its square, so it borrows nLength from the
    // entry before it. Vertical positions fall towards the south, hence the minus sign for the
    // lower edge.
    GEOCOORD farSE = Offset(Position(0, 3), nLength, -nLength);
    EXPECT_EQ(block.gcBottomRight.gpHorizontal, farSE.gpHorizontal);
    // The block encloses the squares of both points, so its lower edge is the lower of the two,
    // whichever junction lies further south.
    EXPECT_EQ(block.gcBottomRight.gpVertical,
              std::min(farSE.gpVertical, Offset(Position(0, 1), nLength, -nLength).gpVertical));
    EXPECT_EQ(block.nMaxSegmentLen, nLength);
}

TEST_F(FINDPATHRESULT, LegStatesFollowTheFirstEndMarker)
{
    OpenGrids({{}});
    for (int i = 0; i < 3; i++)
        result.lWaypoints.Add(HandWaypoint(0, Position(0, i)));
    // The flags stand on the first and last of the three waypoints, which leaves waypoint 1 as the
    // via point between two legs.
    result.nStartFlagWaypointId = 0;
    result.nEndFlagWaypointId = 2;
    result.nResultTarget = 0;
    // Leg 0 -> 1, then leg 1 -> 2.
    Add(0, Junction(0, 0), 0);
    // Entries 1 and 2 carry the markers of the first leg, entries 4 and 5 those of the second. An
    // entry id in the table below is one past an end marker: 3 follows the marker on entry 2, and
    // 6 the one on entry 5.
    Add(0, Junction(0, 1), EastSegment(0, 0), AddStartNode(&result, 0, 10));
    Add(0, Junction(0, 2), EastSegment(0, 1), AddEndNode(&result, 1, 5));
    Add(0, Junction(0, 2), 0);
    Add(0, Junction(0, 3), EastSegment(0, 2), AddStartNode(&result, 1, 10));
    Add(0, Junction(0, 4), EastSegment(0, 3), AddEndNode(&result, 2, 5));
    // Points before nNextWaypointEntryId get leg kind 1 and those from it on get 2, so a value of
    // 3 splits the six points in half and 0 makes them all 2. Reaching the via point moves only
    // the active end, from 3 to 6; a failed first leg moves only the split.
    struct CASE {
        const char* szName;
        int bStartFailed, nReached;
        int nNextWaypointEntryId, nActiveEndEntryId;
        std::vector<int> aLegs;
    } aCases[] = {
        {"planned", 0, 0, 3, 3, {1, 1, 1, 2, 2, 2}},
        {"via point reached", 0, 1, 3, 6, {1, 1, 1, 2, 2, 2}},
        {"first leg failed", 1, 0, 0, 3, {2, 2, 2, 2, 2, 2}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        // Both waypoint fields are written in every round, since the cases share one result and
        // would otherwise inherit the state of the case before.
        result.lWaypoints[0]->bStartFailed = c.bStartFailed;
        result.lWaypoints[1]->bReached = c.nReached;
        result.Rebuild();
        EXPECT_EQ(result.nNextWaypointEntryId, c.nNextWaypointEntryId);
        EXPECT_EQ(result.nActiveEndEntryId, c.nActiveEndEntryId);
        std::vector<int> aLegs;
        for (int i = 0; i < result.Shape.lPoints.GetCount(); i++)
            aLegs.push_back(result.Shape.lPoints[i].nLegKind);
        EXPECT_EQ(aLegs, c.aLegs);
        // Spoils the value Rebuild has just stored, so the check below passes only if
        // UpdateActiveEnd works it out again by itself.
        result.nActiveEndEntryId = -5;
        result.UpdateActiveEnd();
        EXPECT_EQ(result.nActiveEndEntryId, c.nActiveEndEntryId);
    }
}

TEST_F(FINDPATHRESULT, EntriesGoInAtTheTargetAndLeaveWithTheirMarkers)
{
    result.nResultTarget = 0;
    result.AddEntry(0, 1, 0, -1, 0);
    result.AddEntry(0, 5, 0, -1, 0);
    result.nResultTarget = 1;
    // The junction id is the third value of this structure, though AddEntry takes it second.
    FINDPATHRESULTENTRY aItems[3] = {{0, 0, 2, -1, 0}, {0, 0, 3, -1, 1}, {0, 0, 4, -1, 0}};
    result.InsertEntries(aItems, 3, 1); // reversed
    // The target moves past what was inserted, 1 + 3 = 4, so a further insertion would follow on
    // directly.
    EXPECT_EQ(result.nResultTarget, 4);
    std::vector<int> aJunctions;
    for (int i = 0; i < result.lEntries.GetCount(); i++)
        aJunctions.push_back(result.lEntries[i].nJunctionId);
    EXPECT_EQ(aJunctions, (std::vector<int>{1, 4, 3, 2, 5}));

    // Markers on entries 1, 3 and 4; removing 1..3 drops two of them and renumbers the third.
    result.lEntries[1].nNode = AddStartNode(&result, 0, 1);
    result.lEntries[3].nNode = AddEndNode(&result, 1, 2);
    result.lEntries[4].nNode = AddStartNode(&result, 1, 3);
    result.nReusedEntryId = 2;
    // Both ends of the range are included: entries 1, 2 and 3 go and two of the five remain.
    result.RemoveEntries(1, 3);
    ASSERT_EQ(result.lEntries.GetCount(), 2);
    ASSERT_EQ(result.lNodes.GetCount(), 1);
    // The old entry 4 is now entry 1, and its marker index has dropped from 2 to 0 because the two
    // markers before it were deleted. The offset of 3 below proves that the right marker survived.
    EXPECT_EQ(result.lEntries[1].nNode, 0);
    EXPECT_EQ(result.lNodes[0]->nOffset, 3);
    EXPECT_EQ(result.nReusedEntryId, 2); // a later range keeps it
    result.RemoveEntries(0, 0);
    EXPECT_EQ(result.nReusedEntryId, 0); // from entry 0 on it is reset
    EXPECT_EQ(result.lEntries[0].nJunctionId, 5);
}

TEST_F(FINDPATHRESULT, TheSkippedStartLengthDependsOnTheMarker)
{
    AddStartNode(&result, 0, 30);
    AddEndNode(&result, 1, 30);
    auto* pBoth = new FINDPATHRESULTNODE_StartAndEndNode;
    pBoth->nOffset = 12;
    pBoth->nEndOffset = 40;
    result.lNodes.Add(pBoth);
    // On a segment of length 100 the start marker skips the length less its offset, 100 - 30 = 70.
    // The marker for both ends gives its own nOffset of 12 unchanged, and its nEndOffset of 40
    // plays no part. An end marker or no marker skips nothing.
    struct CASE {
        int nNode, nSkipped;
    } aCases[] = {{-1, 0}, {0, 70}, {1, 0}, {2, 12}};
    for (const CASE& c : aCases) {
        FINDPATHRESULTENTRY entry = {0, 1, 1, c.nNode, 0};
        EXPECT_EQ(result.GetSkippedStartLength(100, &entry), c.nSkipped) << c.nNode;
    }
}

TEST_F(FINDPATHRESULT, InsertingAWaypointRenumbersMarkersAndFlags)
{
    // After -1 into a list of one: the new one is waypoint 0, the flags 0 and 1.
    WAYPOINT* pOld = HandWaypoint(0, {0, 0});
    result.lWaypoints.Add(pOld);
    result.nEndFlagWaypointId = 0;
    WAYPOINT* pNew = HandWaypoint(0, {1, 1});
    EXPECT_EQ(result.InsertWaypoint(-1, pNew), 0);
    EXPECT_EQ(result.lWaypoints[0], pNew);
    EXPECT_EQ(result.lWaypoints[1], pOld);
    EXPECT_EQ(result.nStartFlagWaypointId, 0);
    EXPECT_EQ(result.nEndFlagWaypointId, 1);
    EXPECT_EQ(result.GetWaypointIndex(pOld), 1);

    // A via point after 0 of [A, B] with a leg's markers: ids above 0 grow.
    AddStartNode(&result, 0, 1);
    AddEndNode(&result, 1, 1);
    WAYPOINT* pVia = HandWaypoint(0, {2, 2});
    EXPECT_EQ(result.InsertWaypoint(0, pVia), 1);
    EXPECT_EQ(result.nStartFlagWaypointId, 0);
    EXPECT_EQ(result.nEndFlagWaypointId, 2);
    // The start marker belongs to waypoint 0, before the insertion, and keeps its id; the end
    // marker's waypoint moved from 1 to 2.
    EXPECT_EQ(static_cast<FINDPATHRESULTNODE_OneWaypoint*>(result.lNodes[0])->nWaypointId, 0);
    EXPECT_EQ(static_cast<FINDPATHRESULTNODE_OneWaypoint*>(result.lNodes[1])->nWaypointId, 2);
    EXPECT_EQ(result.lWaypoints[2], pOld);

    // Into an empty list nothing goes.
    ::FINDPATHRESULT empty;
    // The return value 0 is also that of a successful insertion after -1, so only the list's count
    // tells that nothing was added.
    EXPECT_EQ(empty.InsertWaypoint(-1, HandWaypoint(0, {0, 0})), 0);
    EXPECT_EQ(empty.lWaypoints.GetCount(), 0);
}

TEST_F(FINDPATHRESULT, ClearingKeepsWhatEachFormPromises)
{
    result.lWaypoints.Add(HandWaypoint(0, {0, 0}));
    result.lWaypoints.Add(HandWaypoint(0, {1, 0}));
    result.nStartFlagWaypointId = 0;
    result.nEndFlagWaypointId = 1;
    result.nResultTarget = 0;
    result.AddEntry(0, 1, 0, AddStartNode(&result, 0, 0), 0);
    result.nPassedLength = 50;
    result.ClearRoute();
    EXPECT_EQ(result.lEntries.GetCount(), 0);
    EXPECT_EQ(result.lNodes.GetCount(), 0);
    EXPECT_EQ(result.lWaypoints.GetCount(), 2);
    EXPECT_EQ(result.nPassedLength, 50);
    // The single AddEntry moved the target from 0 to 1, and ClearRoute does not take it back
    // although the list is now empty.
    EXPECT_EQ(result.nResultTarget, 1);
    result.Clear();
    EXPECT_EQ(result.lWaypoints.GetCount(), 0);
    EXPECT_EQ(result.nStartFlagWaypointId, -1);
    EXPECT_EQ(result.nEndFlagWaypointId, -1);
    EXPECT_EQ(result.nPassedLength, 0);
}

TEST_F(FINDPATHRESULT, AWaypointCopyOwnsItsOwnNames)
{
    WAYPOINT w;
    w.wName = WStrDup(u"Vaduz");
    w.nDistOnSegment = 17;
    w.nStartRecord = 4;
    WAYPOINT copy(w);
    // This compares the pointers, not the text: a copy that shared the string would pass the next
    // check but fail here.
    EXPECT_NE(copy.wName, w.wName);
    EXPECT_EQ(std::u16string(copy.wName), u"Vaduz");
    EXPECT_EQ(copy.wName2, nullptr);
    EXPECT_EQ(copy.nDistOnSegment, 17);
    EXPECT_EQ(copy.nStartRecord, 4);
}

// EXPECT_DEATH runs its statement in a child process, so result is unchanged afterwards and each
// step builds on the plain assignments only.
TEST_F(FINDPATHRESULTDeathTest, BrokenInvariantsAreFatal)
{
    EXPECT_DEATH(result.AddEntry(0, 1, 0, -1, 0), "nResultTarget>=0");
    result.nResultTarget = 0;
    // The low 16 bits of the junction id must be below 1000, and 1000 is the first value to break
    // that.
    EXPECT_DEATH(result.AddEntry(0, 1000, 0, -1, 0), "nJunctionId & 0xFFFF\\)<1000");
    WAYPOINT stranger;
    EXPECT_DEATH(result.GetWaypointIndex(&stranger), "id<lWaypoints.nCount");
    result.lWaypoints.Add(HandWaypoint(0, {0, 0}));
    result.lWaypoints.Add(HandWaypoint(0, {0, 0}));
    result.nStartFlagWaypointId = 0;
    // With two waypoints the end flag has to stand on index 1, the last one; on 0 the insertion
    // stops.
    result.nEndFlagWaypointId = 0;
    EXPECT_DEATH(result.InsertWaypoint(0, new WAYPOINT), "nEndFlagWaypointId == lWaypoints");
    // Puts the end flag right again, so that the next death comes from the marker, a kind
    // InsertWaypoint does not accept when it renumbers.
    result.nEndFlagWaypointId = 1;
    result.lNodes.Add(new FINDPATHRESULTNODE_StoredStart);
    EXPECT_DEATH(result.InsertWaypoint(0, new WAYPOINT), "0");
}

} // namespace resulttests
