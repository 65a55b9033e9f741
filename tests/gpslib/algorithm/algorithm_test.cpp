// The route-planning controller: its preferences and vehicle profiles, points snapped to roads
// as waypoints, the waypoint list kept consistent with the route's markers, and the queue of
// leg searches with its map-connectivity test, on writer-built grids and the demo map.
#include <gtest/gtest.h>

#include "gpslib/algorithm/findpath.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/algorithm/routetesting.h"

#include <cmath>
#include <memory>
#include <string>

// Takes over the buffer: the text is copied, then the buffer is freed with ZQFree, so the caller
// must not use it again. A null pointer becomes "(null)", which lets a comparison state that no
// text was expected.
static std::u16string TakeText(char16_t* p)
{
    std::u16string s = p ? p : u"(null)";
    ZQFree(p);
    return s;
}

// Expected texts are looked up by their English key, so the tests compare with what the dictionary
// gives and not with a fixed wording.
static std::u16string Translated(const char* szKey)
{
    return theDictionary.Translate(szKey);
}

// ---- Preferences ---------------------------------------------------------------------------

class ALGORITHMPREFS : public ::testing::Test
{
protected:
    // googletest builds a new fixture for each test, so settings changed here never reach the next
    // test. No map is opened by this fixture.
    ALGORITHM algo;
};
using ALGORITHMPREFSDeathTest = ALGORITHMPREFS;

TEST_F(ALGORITHMPREFS, ConstructionGivesTheDefaults)
{
    // 0x7FFFDFFF is bits 0 to 30 without bit 13 (0x7FFFFFFF - 0x2000). RoadFlagsAndTheQuickPreset
    // shows that bit 13 belongs to FOW_PEDESTRIAN, so both masks start with everything allowed but
    // that.
    EXPECT_EQ(algo.nRelaxedFowMask, 0x7FFFDFFF);
    EXPECT_EQ(algo.nFowMask, 0x7FFFDFFF);
    EXPECT_EQ(algo.nVehicleMask, 1);
    EXPECT_EQ(algo.bToll, 1);
    EXPECT_EQ(algo.nMaxSpeed, 120);
    EXPECT_EQ(algo.nCorrectness, 100);
    EXPECT_EQ(algo.nRouteType, ROUTETYPE_FAST);
    EXPECT_EQ(algo.nProgress, -1);
    EXPECT_EQ(algo.nActFindPath, -1);
    EXPECT_EQ(algo.LastR2Restriction.nFileId, -1);
    EXPECT_FALSE(algo.HasStart());
    EXPECT_FALSE(algo.IsFindPathRunning());
    EXPECT_FALSE(algo.HasRoute());
    EXPECT_FALSE(algo.IsSimulating());
    EXPECT_EQ(algo.GetRouteSegmentInfo(0, 0x10001), 0);
    GEOCOORD a, b;
    EXPECT_FALSE(algo.GetRouteBounds(&a, &b));
    int nLegs, nActive, nProgress;
    algo.GetFindPathProgress(&nLegs, &nActive, &nProgress);
    EXPECT_EQ(nLegs, 0);
    EXPECT_EQ(nActive, -1);
    EXPECT_EQ(nProgress, 0); // -1 is reported as 0
}

// Every field gets a value other than its default first, so that a reset and an untouched field
// can be told apart. The last four fields set must come through the call unchanged.
TEST_F(ALGORITHMPREFS, ResetPreferencesLeavesTheRouteTypeAndWeights)
{
    algo.nFowMask = 0;
    algo.nVehicleMask = 99;
    algo.bUTurn = algo.bIgnoreOneWay = algo.bIgnoreDirections = algo.bNoManoeuvreRules = 1;
    algo.nUTurnPenalty = algo.nStartUTurnPenalty = algo.nDirectionPenalty = 7;
    algo.bToll = 0;
    algo.nMaxSpeed = 5;
    algo.nRouteType = ROUTETYPE_ECO;
    algo.nShortestWeight = 30;
    algo.nCorrectness = 50;
    algo.nCrossBorderRoutes = 1;
    algo.ResetPreferences();
    EXPECT_EQ(algo.nFowMask, 0x7FFFDFFF);
    EXPECT_EQ(algo.nVehicleMask, 1);
    // The flags are 0 or 1, so a sum of 0 means that each one was cleared.
    EXPECT_EQ(algo.bUTurn + algo.bIgnoreOneWay + algo.bIgnoreDirections + algo.bNoManoeuvreRules,
              0);
    EXPECT_EQ(algo.nUTurnPenalty + algo.nStartUTurnPenalty + algo.nDirectionPenalty, 0);
    EXPECT_EQ(algo.bToll, 1);
    EXPECT_EQ(algo.nMaxSpeed, 120);
    EXPECT_EQ(algo.nRouteType, ROUTETYPE_ECO);
    EXPECT_EQ(algo.nShortestWeight, 30);
    EXPECT_EQ(algo.nCorrectness, 50);
    EXPECT_EQ(algo.nCrossBorderRoutes, 1);
}

// Without the special road flag, vehicles 0 to 3 and 6 gain 128 in their mask: 1 becomes 129, 4
// becomes 132 and 32 becomes 160. Vehicles 5 and 6 also swap two road bits: 0x7FFFFFFD lacks bit 1
// (FOW_HIGHWAY) and has bit 13 (FOW_PEDESTRIAN).
TEST_F(ALGORITHMPREFS, VehicleProfiles)
{
    struct CASE {
        int nVehicle, bSpecialRoad;
        int nVehicleMask, nFowMask, nRelaxedFowMask, nMaxSpeed, bUTurn, bIgnoreOneWay,
            bNoManoeuvreRules, nRouteType, nShortestWeight;
    } aCases[] = {
        {0, 1, 1, 0x7FFFDFFF, 0x7FFFDFFF, 120, 0, 0, 0, 0, 55},
        {1, 1, 4, 0x7FFFDFFF, 0x7FFFDFFF, 120, 0, 0, 0, 0, 55},
        {2, 1, 8, 0x7FFFDFFF, 0x7FFFDFFF, 120, 0, 0, 0, 0, 55},
        {3, 1, 2, 0x7FFFDFFF, 0x7FFFDFFF, 120, 0, 0, 0, 0, 55},
        {0, 0, 129, 0x7FFFDFFF, 0x7FFFDFFF, 120, 0, 0, 0, 0, 55},
        {1, 0, 132, 0x7FFFDFFF, 0x7FFFDFFF, 120, 0, 0, 0, 0, 55},
        {2, 0, 136, 0x7FFFDFFF, 0x7FFFDFFF, 120, 0, 0, 0, 0, 55},
        {3, 0, 130, 0x7FFFDFFF, 0x7FFFDFFF, 120, 0, 0, 0, 0, 55},
        {4, 0, 0x4000, 0x7FFFDFFF, 0x7FFFDFFF, 120, 1, 0, 1, 0, 55},
        {5, 0, 64, 0x7FFFFFFD, 0x7FFFFFFD, 5, 1, 1, 1, 4, 100},
        {6, 1, 32, 0x7FFFFFFD, 0x7FFFFFFD, 30, 1, 0, 0, 0, 55},
        {6, 0, 160, 0x7FFFFFFD, 0x7FFFFFFD, 30, 1, 0, 0, 0, 55},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message()
                     << "vehicle " << c.nVehicle << " special " << c.bSpecialRoad);
        // A controller of its own for each case: a profile leaves some settings as they were, and
        // a shared one would carry them into the next case. The 55 and the 9 are markers for this:
        // 55 is replaced only by vehicle 5 (with 100), and 9 is cleared only by vehicles 4 and 5.
        ALGORITHM a;
        a.nShortestWeight = 55;
        a.nUTurnPenalty = 9;
        a.SetVehicleProfile(c.nVehicle, c.bSpecialRoad);
        EXPECT_EQ(a.nVehicleMask, c.nVehicleMask);
        EXPECT_EQ(a.nFowMask, c.nFowMask);
        EXPECT_EQ(a.nRelaxedFowMask, c.nRelaxedFowMask);
        EXPECT_EQ(a.nMaxSpeed, c.nMaxSpeed);
        EXPECT_EQ(a.bUTurn, c.bUTurn);
        EXPECT_EQ(a.bIgnoreOneWay, c.bIgnoreOneWay);
        // There is no column of its own for this flag, because it follows bIgnoreOneWay in every
        // profile of the table.
        EXPECT_EQ(a.bIgnoreDirections, c.bIgnoreOneWay);
        EXPECT_EQ(a.bNoManoeuvreRules, c.bNoManoeuvreRules);
        EXPECT_EQ(a.nRouteType, c.nRouteType);
        EXPECT_EQ(a.nShortestWeight, c.nShortestWeight);
        EXPECT_EQ(a.nUTurnPenalty, c.nVehicle == 4 || c.nVehicle == 5 ? 0 : 9);
    }
}

// The four values set before each call differ from what ApplyRouteType writes, so each overwrite
// shows. For ROUTETYPE_SIMPLE the road class penalty goes from 50 to 100 and the shortest weight
// from 77 to 0; for ROUTETYPE_QUICK the 77 and the turn penalty of 3 stay, while the other two
// still go to 0.
TEST_F(ALGORITHMPREFS, RouteTypesGiveTheirWeights)
{
    struct CASE {
        int nRouteType, nShortestWeight, nFrcPenalty;
    } aCases[] = {{ROUTETYPE_FAST, 0, 0},
                  {ROUTETYPE_SHORT, 100, 0},
                  {ROUTETYPE_ECO, 30, 0},
                  {ROUTETYPE_SIMPLE, 0, 100},
                  {ROUTETYPE_QUICK, 77, 0}}; // the preset keeps its own weight
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nRouteType);
        algo.nRouteType = c.nRouteType;
        algo.nShortestWeight = 77;
        algo.nMainroadWeight = 20;
        algo.nFrcPenalty = 50;
        algo.nTurnPenalty = 3;
        algo.ApplyRouteType();
        EXPECT_EQ(algo.nShortestWeight, c.nShortestWeight);
        EXPECT_EQ(algo.nFrcPenalty, c.nFrcPenalty);
        EXPECT_EQ(algo.nMainroadWeight, 0);
        EXPECT_EQ(algo.nTurnPenalty, c.nRouteType == ROUTETYPE_QUICK ? 3 : 0);
    }
}

TEST_F(ALGORITHMPREFS, RoadFlagsAndTheQuickPreset)
{
    // A road flag is one bit of nFowMask, numbered by its FOW value. Clearing bit 1 turns
    // 0x7FFFDFFF into 0x7FFFDFFD, and setting bit 13 then gives 0x7FFFFFFD.
    algo.SetRoadFlag(FOW_HIGHWAY, 0);
    EXPECT_EQ(algo.nFowMask, 0x7FFFDFFD);
    EXPECT_EQ(algo.nRelaxedFowMask, 0x7FFFDFFF); // the relaxed mask is not touched
    algo.SetRoadFlag(FOW_PEDESTRIAN, 1);
    EXPECT_EQ(algo.nFowMask, 0x7FFFFFFD);
    algo.SetRoadFlag(FOW_FERRY_A, 0);
    algo.SetRoadFlag(FOW_FERRY_B, 0);
    algo.bUTurn = 1;
    // The preset rebuilds the mask instead of editing the present one: the highway and both
    // ferries cleared above come back, the pedestrian bit set above goes, and only unpaved roads
    // are taken out of the default.
    algo.SetQuickRouteParams();
    EXPECT_EQ(algo.nRouteType, ROUTETYPE_QUICK);
    EXPECT_EQ(algo.nCorrectness, 80);
    EXPECT_EQ(algo.nShortestWeight, 30);
    EXPECT_EQ(algo.nFrcPenalty, 0);
    EXPECT_EQ(algo.nFowMask, 0x7FFFDFFF & ~(1 << FOW_UNPAVED));
    EXPECT_EQ(algo.bToll, 1);
    EXPECT_EQ(algo.bUTurn, 0);
}

TEST_F(ALGORITHMPREFSDeathTest, UnknownVehiclesAndRouteTypesAreFatal)
{
    // EXPECT_DEATH runs its statement in a child process, so the fixture's object is unchanged
    // afterwards. The pattern wants a line holding only 0 on stderr. Vehicle 7 is one past the
    // highest profile in the table above.
    EXPECT_DEATH(algo.SetVehicleProfile(7, 0), "\n0\n");
    algo.nRouteType = 5;
    EXPECT_DEATH(algo.ApplyRouteType(), "\n0\n");
}

// ---- Waypoints on a grid -------------------------------------------------------------------

class ALGORITHMWAYPOINTS : public ROUTETEST
{
protected:
    void SetUp() override
    {
        // The base class goes first, as OpenGrids is its service and the map has to be open before
        // points can be snapped to roads. TearDown works the other way round and drops the
        // controller before the base class takes its part down.
        ROUTETEST::SetUp();
        OpenGrids({{}});
        pAlgo.reset(new ALGORITHM);
    }
    void TearDown() override
    {
        pAlgo.reset();
        ROUTETEST::TearDown();
    }
    // The queued searches end as if they had run.
    void FinishRun()
    {
        // No search runs in these tests, so the queue has to be emptied by hand: while a leg is
        // queued, the controller refuses further points. The -1 is the idle value a new ALGORITHM
        // starts with. No route entries come from this; ThreePointRoute adds its own.
        pAlgo->lFindPath.Clear();
        pAlgo->nActFindPath = -1;
    }
    // The queued legs as (start waypoint, target waypoint).
    std::vector<std::pair<int, int>> Queued() const
    {
        // The pairs keep the order of the queue, so comparing the whole vector also checks the
        // order in which the legs would be searched.
        std::vector<std::pair<int, int>> a;
        for (int i = 0; i < pAlgo->lFindPath.GetCount(); i++)
            a.push_back(
                {pAlgo->lFindPath[i]->nStartWaypointId, pAlgo->lFindPath[i]->nTargetWaypointId});
        return a;
    }
    // A point 20 m south of the middle of the west-east segment east of (r, c).
    GEOCOORD Near(int r, int c) const
    {
        // Adding the halves keeps the sum inside 32 bits, at the cost of at most one unit of
        // rounding. At 8388608 units to a degree, two longitudes of 130 degrees would overflow if
        // they were added first. Column c + 1 has to exist in the grid.
        GEOCOORD a = Position(r, c), b = Position(r, c + 1);
        return Offset(GEOCOORD(a.gpHorizontal / 2 + b.gpHorizontal / 2, a.gpVertical), 0, -20);
    }
    // The index is a place in the present list. Adding, moving or deleting a waypoint can put
    // another one there, so look it up again after such a call.
    WAYPOINT* Waypoint(int i) const { return pAlgo->result.lWaypoints[i]; }
    // Waypoints of a three-point route [start, via, destination] with both legs' entries
    // made by hand: junction-only entry, start marker, end marker.
    void ThreePointRoute()
    {
        // The results tell whether a leg was queued: a start alone has nothing to plan (0), and
        // the destination completes the first leg (1). FinishRun has to follow each queued leg, or
        // the next point would be refused.
        ASSERT_EQ(pAlgo->AddStartPoint(Near(0, 0), nullptr, nullptr), 0);
        ASSERT_EQ(pAlgo->AddEndPoint(Near(0, 2), nullptr, nullptr), 1);
        FinishRun();
        ASSERT_EQ(pAlgo->AddNextEndPoint(Near(0, 4), nullptr, nullptr), 1);
        FinishRun();
        FINDPATHRESULT& r = pAlgo->result;
        r.nResultTarget = 0;
        for (int nLeg = 0; nLeg < 2; nLeg++) {
            // Each leg covers two segments and three junctions: leg 0 takes columns 0 to 2 and leg
            // 1 takes columns 2 to 4. That makes six entries, 0 to 2 and 3 to 5, and four marker
            // nodes. The via point, waypoint 1, has both the end marker of leg 0 and the start
            // marker of leg 1.
            int c = nLeg * 2;
            // The -1 stands where the next two entries pass the index of their marker node, so
            // this entry has no marker.
            r.AddEntry(0, int(Junction(0, c)), 0, -1, 0);
            r.AddEntry(0, int(Junction(0, c + 1)), int(EastSegment(0, c)),
                       AddStartNode(&r, nLeg, 50), 0);
            r.AddEntry(0, int(Junction(0, c + 2)), int(EastSegment(0, c + 1)),
                       AddEndNode(&r, nLeg + 1, 50), 0);
        }
        // The entries were added by hand, so the result has to be rebuilt before the controller is
        // asked about its route.
        r.Rebuild();
        ASSERT_TRUE(pAlgo->HasRoute());
    }
    std::unique_ptr<ALGORITHM> pAlgo;
};
using ALGORITHMWAYPOINTSDeathTest = ALGORITHMWAYPOINTS;

TEST_F(ALGORITHMWAYPOINTS, APointSnapsToItsRoadWithTheMapsNames)
{
    // A null name and an empty one count alike as not given, and both are filled from the map
    // below. The waypoint belongs to the caller, who deletes it.
    WAYPOINT* w = pAlgo->FindNearestRoad(Near(4, 1), 0, nullptr, u"");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(DWORD(w->nSegmentId), EastSegment(4, 1));
    EXPECT_EQ(DWORD(w->nJuncId), Junction(4, 1));
    EXPECT_EQ(DWORD(w->nJuncId2), Junction(4, 2));
    // Near puts the point 20 m south of a segment that runs from west to east, which gives side 1
    // and a distance of about 20.
    EXPECT_EQ(w->nSide, 1);
    EXPECT_NEAR(w->nDistFromRoad, 20, 1);
    EXPECT_EQ(w->nArrivalDirection, 0);
    EXPECT_EQ(w->nStartRecord, -1);
    // The road position lies on the segment, north of the point.
    EXPECT_GT(w->gc_RoadPos.gpVertical, w->gc_Pos.gpVertical);
    EXPECT_NEAR(w->gc_RoadPos.gpHorizontal, w->gc_Pos.gpHorizontal, 2);
    // Both names have to match the map's own description of the same spot: type 1 for wName and
    // type 2 for wName2.
    EXPECT_EQ(std::u16string(w->wName),
              TakeText(pDB->DescribePosition(0, Junction(4, 1), EastSegment(4, 1),
                                             w->nDistOnSegment, w->nSide, 1)));
    EXPECT_EQ(std::u16string(w->wName2),
              TakeText(pDB->DescribePosition(0, Junction(4, 1), EastSegment(4, 1),
                                             w->nDistOnSegment, w->nSide, 2)));
    delete w;
    // Given names are kept.
    w = pAlgo->FindNearestRoad(Near(4, 1), 0, u"Home", u"Work");
    EXPECT_EQ(std::u16string(w->wName), u"Home");
    EXPECT_EQ(std::u16string(w->wName2), u"Work");
    delete w;
}

// nMessageState goes from 0 (none) to 1 (recorded) on a failure, and to 2 when TakeMessage hands
// the text over. A failure is recorded only from state 0 and with bReportErrors set, so the last
// two cases leave the state alone.
TEST_F(ALGORITHMWAYPOINTS, NoRoadNearAPointGivesTheFirstMessageOnly)
{
    // The point lies 6 km west of the grid's first junction, too far for any road to be found.
    GEOCOORD far = Offset(Position(0, 0), -6000, 0);
    struct CASE {
        int bReport, nStateBefore, bCurrent;
        const char* szMessage; // null: none recorded
    } aCases[] = {
        {1, 0, 0, "Can't find any road\nnear this position"},
        {1, 0, 1, "Can't find any road\nnear your current position"},
        {0, 0, 0, nullptr},
        {1, 2, 0, nullptr}, // a message already handed out this request
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.bReport << c.nStateBefore << c.bCurrent);
        ALGORITHM a;
        a.bReportErrors = c.bReport;
        a.nMessageState = c.nStateBefore;
        EXPECT_EQ(a.FindNearestRoad(far, c.bCurrent, nullptr, nullptr), nullptr);
        if (c.szMessage) {
            EXPECT_EQ(a.nMessageState, 1);
            EXPECT_EQ(TakeText(a.TakeMessage()), Translated(c.szMessage));
            EXPECT_EQ(a.nMessageState, 2);
            EXPECT_EQ(a.TakeMessage(), nullptr); // handed over once
        } else {
            EXPECT_EQ(a.nMessageState, c.nStateBefore);
            EXPECT_EQ(a.TakeMessage(), nullptr);
        }
    }
    // A second failure while one is pending keeps the first.
    ALGORITHM a;
    // Both calls fail, but the second finds the state at 1 already. The text about a position, and
    // not the one about the current position, shows which call was recorded.
    a.bReportErrors = 1;
    a.FindNearestRoad(far, 0, nullptr, nullptr);
    a.FindNearestRoad(far, 1, nullptr, nullptr);
    EXPECT_EQ(TakeText(a.TakeMessage()), Translated("Can't find any road\nnear this position"));
}

TEST_F(ALGORITHMWAYPOINTS, TheVehiclesPositionTakesTheMatchedRoad)
{
    // The fix lies beside segment (2, 1), but the matched road is set to segment (0, 0). The
    // result therefore shows whether the road came from StartingPoint or from a search around the
    // point.
    GEOCOORD fix = Near(2, 1);
    pAlgo->StartingPoint.nFileId = 0;
    pAlgo->StartingPoint.nSegmentId = int(EastSegment(0, 0));
    pAlgo->StartingPoint.nJuncId = int(Junction(0, 0));
    pAlgo->StartingPoint.nJuncId2 = int(Junction(0, 1));
    pAlgo->StartingPoint.nDistOnSegment = 30;
    pAlgo->StartingPoint.gc_FixPos = fix;
    struct CASE {
        // The matched direction is translated, not copied: 1 gives an arrival direction of 2, -1
        // gives 1, and 0 stays 0.
        int nDirection, nArrival;
    } aCases[] = {{1, 2}, {-1, 1}, {0, 0}};
    for (const CASE& c : aCases) {
        pAlgo->StartingPoint.nDirectionOnLastSegment = c.nDirection;
        std::unique_ptr<WAYPOINT> w(pAlgo->FindNearestRoad(fix, 1, nullptr, nullptr));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->nArrivalDirection, c.nArrival) << c.nDirection;
        EXPECT_EQ(DWORD(w->nSegmentId), EastSegment(0, 0));
        EXPECT_EQ(w->nDistOnSegment, 30);
        // The match is taken over as it stands, so no distance from the road and no side are
        // worked out, although the fix is far from segment (0, 0).
        EXPECT_EQ(w->nDistFromRoad, 0);
        EXPECT_EQ(w->nSide, 0);
        EXPECT_EQ(w->gc_Pos.gpHorizontal, fix.gpHorizontal);
    }
    // Without the current-position flag the point is snapped as any other.
    std::unique_ptr<WAYPOINT> w(pAlgo->FindNearestRoad(fix, 0, nullptr, nullptr));
    EXPECT_EQ(DWORD(w->nSegmentId), EastSegment(2, 1));
}

TEST_F(ALGORITHMWAYPOINTS, APositionWithoutADescriptionIsUnnamed)
{
    // With the current position flag the road comes from StartingPoint, so the call gets by
    // without a map until it needs a name. An empty name and a null one then both end as the
    // translated "unnamed".
    pDB.reset(); // no map to describe the road
    GEOCOORD fix = Near(2, 2);
    pAlgo->StartingPoint.nFileId = 0;
    pAlgo->StartingPoint.nDirectionOnLastSegment = 0;
    pAlgo->StartingPoint.gc_FixPos = fix;
    std::unique_ptr<WAYPOINT> w(pAlgo->FindNearestRoad(fix, 1, u"", nullptr));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w->wName), Translated("unnamed"));
    EXPECT_EQ(std::u16string(w->wName2), Translated("unnamed"));
}

TEST_F(ALGORITHMWAYPOINTSDeathTest, AMatchedDirectionOutsideItsRangeIsFatal)
{
    pAlgo->StartingPoint.nFileId = 0;
    pAlgo->StartingPoint.nSegmentId = int(EastSegment(0, 0));
    pAlgo->StartingPoint.nJuncId = int(Junction(0, 0));
    pAlgo->StartingPoint.nJuncId2 = int(Junction(0, 1));
    pAlgo->StartingPoint.gc_StatePos = Near(0, 0);
    // The valid directions are -1, 0 and 1, so 2 is the first value above the range. The pattern
    // below matches only the start of the assertion's text.
    pAlgo->StartingPoint.nDirectionOnLastSegment = 2;
    EXPECT_DEATH(pAlgo->FindNearestRoad(Near(0, 0), 1, nullptr, nullptr),
                 "StartingPoint.nDirectionOnLastSegment>=-1");
}

// Follows one list through the whole cycle: destination, start, further destination, new start and
// new destination. After every step that queues a leg, FinishRun stands in for the search, except
// where the refusal itself is tested.
TEST_F(ALGORITHMWAYPOINTS, StartsAndDestinationsBuildTheList)
{
    // A destination alone: one waypoint, the end flag 0, nothing queued.
    EXPECT_EQ(pAlgo->AddEndPoint(Near(0, 2), nullptr, nullptr), 0);
    EXPECT_EQ(pAlgo->GetWaypointCount(), 1);
    EXPECT_EQ(pAlgo->result.nEndFlagWaypointId, 0);
    EXPECT_EQ(pAlgo->result.nStartFlagWaypointId, -1);
    EXPECT_TRUE(Queued().empty());
    // Its start: one leg.
    EXPECT_EQ(pAlgo->AddStartPoint(Near(0, 0), nullptr, nullptr), 1);
    // The start goes in at index 0 and moves the destination from 0 to 1, so the leg is {0, 1}.
    EXPECT_EQ(Queued(), (std::vector<std::pair<int, int>>{{0, 1}}));
    // While it is queued, points are refused.
    EXPECT_EQ(pAlgo->AddNextEndPoint(Near(2, 2), nullptr, nullptr), 0);
    EXPECT_EQ(pAlgo->GetWaypointCount(), 2);
    FinishRun();
    EXPECT_EQ(pAlgo->AddNextEndPoint(Near(2, 2), nullptr, nullptr), 1);
    // Only the new leg is queued. The first one is already dealt with and is not planned again.
    EXPECT_EQ(Queued(), (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(pAlgo->result.nEndFlagWaypointId, 2);
    FinishRun();
    // A new start keeps only the destination, whose arrival direction is reset.
    WAYPOINT* pDestination = Waypoint(2);
    // A value other than 0 is needed here, or the reset checked below could not be seen. The
    // position is kept as a copy on the next line, because the call rebuilds the list and moves
    // the destination from index 2 to 1.
    pDestination->nArrivalDirection = 2;
    GEOCOORD gcDestination = pDestination->gc_Pos;
    EXPECT_EQ(pAlgo->AddStartPoint(Near(4, 0), nullptr, nullptr), 1);
    ASSERT_EQ(pAlgo->GetWaypointCount(), 2);
    EXPECT_EQ(Waypoint(1)->gc_Pos.gpHorizontal, gcDestination.gpHorizontal);
    EXPECT_EQ(Waypoint(1)->nArrivalDirection, 0);
    EXPECT_EQ(DWORD(Waypoint(0)->nSegmentId), EastSegment(4, 0));
    EXPECT_EQ(Queued(), (std::vector<std::pair<int, int>>{{0, 1}}));
    FinishRun();
    // A new destination keeps the start.
    EXPECT_EQ(pAlgo->AddEndPoint(Near(2, 0), nullptr, nullptr), 1);
    EXPECT_EQ(DWORD(Waypoint(0)->nSegmentId), EastSegment(4, 0));
    EXPECT_EQ(DWORD(Waypoint(1)->nSegmentId), EastSegment(2, 0));
}

// Refusal has two signs that belong together: a result of 0 and an unchanged count. It is tried on
// an empty list and, for both kinds of point, on a destination without a start.
TEST_F(ALGORITHMWAYPOINTS, FurtherDestinationsAndViaPointsNeedARoute)
{
    EXPECT_EQ(pAlgo->AddNextEndPoint(Near(0, 0), nullptr, nullptr), 0);
    EXPECT_EQ(pAlgo->GetWaypointCount(), 0);
    pAlgo->AddEndPoint(Near(0, 2), nullptr, nullptr);
    EXPECT_EQ(pAlgo->AddNextEndPoint(Near(0, 0), nullptr, nullptr), 0);
    EXPECT_EQ(pAlgo->GetWaypointCount(), 1);
    EXPECT_EQ(pAlgo->AddPoint(Near(0, 0), ADDPOINT_VIA, nullptr, nullptr), 0);
    EXPECT_EQ(pAlgo->GetWaypointCount(), 1);
}

TEST_F(ALGORITHMWAYPOINTS, DeletingTheDestinationMakesTheViaPointTheDestination)
{
    ThreePointRoute();
    // The second argument allows planning again, but none is needed: the leg to the via point is
    // complete as it stands. Of the six entries and four nodes, three and two remain, and the
    // result is 0 because nothing was queued.
    EXPECT_EQ(pAlgo->DeleteWaypoint(2, 1), 0);
    EXPECT_EQ(pAlgo->GetWaypointCount(), 2);
    EXPECT_EQ(pAlgo->result.nEndFlagWaypointId, 1);
    EXPECT_EQ(pAlgo->result.lEntries.GetCount(), 3); // the first leg stays
    EXPECT_EQ(pAlgo->result.lNodes.GetCount(), 2);
    EXPECT_TRUE(Queued().empty());
    EXPECT_TRUE(pAlgo->HasRoute());
}

TEST_F(ALGORITHMWAYPOINTS, DeletingAViaPointQueuesOneLegBetweenItsNeighbours)
{
    ThreePointRoute();
    // The old destination moves from index 2 to 1 and is reached by a new leg, so an arrival
    // direction from the old leg must not survive. It is set to 1 here to make the reset visible.
    Waypoint(2)->nArrivalDirection = 1;
    EXPECT_EQ(pAlgo->DeleteWaypoint(1, 1), 1);
    EXPECT_EQ(pAlgo->GetWaypointCount(), 2);
    EXPECT_EQ(pAlgo->result.nEndFlagWaypointId, 1);
    EXPECT_EQ(pAlgo->result.lEntries.GetCount(), 0); // both legs, from the junction entry on
    EXPECT_EQ(pAlgo->result.nResultTarget, 0);
    EXPECT_EQ(Waypoint(1)->nArrivalDirection, 0);
    EXPECT_EQ(Queued(), (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST_F(ALGORITHMWAYPOINTS, DeletingAViaPointBesideAFailedLegPlansTheLegsAgain)
{
    ThreePointRoute();
    // The second leg could not be planned: its entries and markers are gone.
    pAlgo->result.RemoveEntries(3, 5);
    // A failed leg is marked at both ends, the way Findpath_Start does it: bStartFailed on the
    // waypoint it leaves and bTargetFailed on the one it should reach. Entries 3 to 5 were the
    // second leg's.
    Waypoint(1)->bStartFailed = 1;
    Waypoint(2)->bTargetFailed = 1;
    pAlgo->result.Rebuild();
    EXPECT_EQ(pAlgo->DeleteWaypoint(1, 1), 1);
    EXPECT_EQ(pAlgo->GetWaypointCount(), 2);
    EXPECT_EQ(pAlgo->result.lEntries.GetCount(), 0);
    EXPECT_EQ(Queued(), (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST_F(ALGORITHMWAYPOINTS, MovingAndReorderingWaypoints)
{
    // Each waypoint is told apart by its first index, kept in nStartRecord (copies keep it).
    auto Order = [&]() {
        std::vector<int> a;
        for (int i = 0; i < pAlgo->GetWaypointCount(); i++)
            a.push_back(Waypoint(i)->nStartRecord);
        return a;
    };
    GEOCOORD origin = Position(0, 0);
    auto Put = [&](std::vector<std::pair<int, int>> aMetres) {
        // Clears the waypoints of the case before. The new ones go into the list directly, without
        // AddPoint, so nothing is queued and the start and end flags have to be set by hand below.
        pAlgo->ClearAll();
        for (const std::pair<int, int>& m : aMetres) {
            WAYPOINT* w = HandWaypoint(0, Offset(origin, m.first, m.second));
            w->nStartRecord = pAlgo->result.lWaypoints.Add(w);
        }
        pAlgo->result.nStartFlagWaypointId = 0;
        pAlgo->result.nEndFlagWaypointId = int(aMetres.size()) - 1;
    };
    // Case two, worked by extra distance between 0 and 4: point 1 adds about 107 m, 2 adds 215 and
    // 3 adds 281, so 1 goes in first. Then 2 fits before 1 for 144 m, and 3 between them for 68 m:
    // 0, 2, 3, 1, 4. In the last case 1 and 2 both cost nothing; 1 goes in first, then 2 takes the
    // earlier gap before it.
    struct CASE {
        const char* szName;
        std::vector<std::pair<int, int>> aMetres; // east and north of a junction
        std::vector<int> aOrder;                  // indices into aMetres
    } aCases[] = {
        {"three stay", {{0, 0}, {900, 0}, {100, 0}}, {0, 1, 2}},
        {"five by cheapest insertion",
         {{0, 0}, {800, 200}, {200, 300}, {500, 400}, {1000, 0}},
         {0, 2, 3, 1, 4}},
        {"start and destination stay",
         {{500, 400}, {0, 0}, {800, 200}, {200, 300}, {1000, 0}},
         {0, 3, 1, 2, 4}},
        {"ties: the lower index, then the earlier gap",
         {{0, 0}, {500, 0}, {500, 0}, {1000, 0}},
         {0, 2, 1, 3}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        Put(c.aMetres);
        pAlgo->OptimizeWaypointOrder();
        EXPECT_EQ(Order(), c.aOrder);
        EXPECT_EQ(pAlgo->result.nEndFlagWaypointId, int(c.aMetres.size()) - 1);
    }
    // Moving: the waypoint goes to its new index, flags stay consistent.
    Put({{0, 0}, {100, 0}, {200, 0}, {300, 0}});
    // The result is the waypoint's new index. Moving 1 to 2 turns 0, 1, 2, 3 into 0, 2, 1, 3.
    EXPECT_EQ(pAlgo->MoveWaypoint(1, 2), 2);
    EXPECT_EQ(Order(), (std::vector<int>{0, 2, 1, 3}));
    // Moving the last waypoint to the front shifts the others back by one. The flags mark places
    // and not waypoints: the start flag stays 0 and the end flag 3, though other waypoints now
    // stand there.
    EXPECT_EQ(pAlgo->MoveWaypoint(3, 0), 0);
    EXPECT_EQ(Order(), (std::vector<int>{3, 0, 2, 1}));
    EXPECT_EQ(pAlgo->result.nStartFlagWaypointId, 0);
    EXPECT_EQ(pAlgo->result.nEndFlagWaypointId, 3);
}

TEST_F(ALGORITHMWAYPOINTS, ReachedWithin299Metres)
{
    GEOCOORD fix = Position(2, 2);
    GEOPROJ proj;
    proj.SetOrigin(fix.gpHorizontal, fix.gpVertical);
    // The point due east of the fix at exactly the distance (whole metres, rounded down).
    auto East = [&](int32_t nMetres) {
        // Offset may land just short of the wanted metre, so the point is pushed east unit by unit
        // until the rounded distance reaches it. One unit is little more than a centimetre, so no
        // whole metre can be skipped.
        GEOCOORD p = Offset(fix, nMetres, 0);
        while (proj.Distance(fix.gpHorizontal, fix.gpVertical, p.gpHorizontal, p.gpVertical) <
               nMetres)
            p.gpHorizontal++;
        EXPECT_EQ(proj.Distance(fix.gpHorizontal, fix.gpVertical, p.gpHorizontal, p.gpVertical),
                  nMetres);
        return p;
    };
    GEOCOORD far = Offset(fix, 5000, 0);
    struct CASE {
        const char* szName;
        std::vector<int> aMetres; // waypoints 1.. (waypoint 0 is the start)
        // The limit includes 299 m. Waypoints are reached in list order: in the third case the one
        // at 100 m stays unreached, because the one before it is still 1000 m away.
        std::vector<int> aReached;
    } aCases[] = {
        {"299 m", {299}, {1}},
        {"300 m", {300}, {0}},
        {"a later one waits for an earlier one", {1000, 100}, {0, 0}},
        {"both in range", {100, 250}, {1, 1}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        pAlgo->ClearAll();
        pAlgo->result.lWaypoints.Add(HandWaypoint(0, fix));
        for (int m : c.aMetres) {
            WAYPOINT* w = HandWaypoint(0, East(m));
            // The road position is put 5 km away, so that only the waypoint's own position can
            // bring it into range.
            w->gc_RoadPos = far;
            pAlgo->result.lWaypoints.Add(w);
        }
        pAlgo->MarkReachedWaypoints(fix, fix);
        std::vector<int> aGot;
        for (int i = 1; i < pAlgo->GetWaypointCount(); i++)
            aGot.push_back(Waypoint(i)->bReached);
        EXPECT_EQ(aGot, c.aReached);
    }
    // The road position counts from the reference position.
    pAlgo->ClearAll();
    pAlgo->result.lWaypoints.Add(HandWaypoint(0, fix));
    // Here it is the reverse: the waypoint's own position is 3 km from the fix and further still
    // from the first argument, so only the road position, 299 m from the reference, can mark it as
    // reached.
    WAYPOINT* w = HandWaypoint(0, Offset(fix, 0, 3000));
    w->gc_RoadPos = East(299);
    pAlgo->result.lWaypoints.Add(w);
    pAlgo->MarkReachedWaypoints(far, fix);
    EXPECT_EQ(w->bReached, 1);
}

TEST_F(ALGORITHMWAYPOINTS, RecalculateAndClearing)
{
    ThreePointRoute();
    Waypoint(2)->nArrivalDirection = 2;
    // The whole route is thrown away and both legs are queued in travel order, unlike deleting a
    // waypoint, which queues one leg at most.
    EXPECT_EQ(pAlgo->Recalculate(), 1);
    EXPECT_EQ(pAlgo->result.lEntries.GetCount(), 0);
    EXPECT_EQ(Waypoint(2)->nArrivalDirection, 0);
    EXPECT_EQ(Queued(), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));
    EXPECT_TRUE(pAlgo->IsFindPathRunning());
    // ClearResult drops the entries and the queue but keeps the three waypoints, and bRebuilding
    // then blocks new points. ClearAll, further down, removes the waypoints too.
    pAlgo->ClearResult();
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(pAlgo->bRebuilding, 1);
    EXPECT_FALSE(pAlgo->HasRoute());
    // While rebuilding only a start at the vehicle's position may be set.
    EXPECT_EQ(pAlgo->AddEndPoint(Near(2, 2), nullptr, nullptr), 0);
    EXPECT_EQ(pAlgo->GetWaypointCount(), 3);
    pAlgo->lRestrictions.Add({1, 2, 0});
    pAlgo->ClearAll();
    EXPECT_EQ(pAlgo->GetWaypointCount(), 0);
    EXPECT_EQ(pAlgo->lRestrictions.GetCount(), 1); // avoided roads have their own clearing
    pAlgo->ClearRestrictions();
    EXPECT_EQ(pAlgo->lRestrictions.GetCount(), 0);
}

TEST_F(ALGORITHMWAYPOINTSDeathTest, BrokenPreconditionsAreFatal)
{
    // The route matters here: two of the assertions fail only because it has entries. Each death
    // happens in a child process, so every line meets the same untouched route.
    ThreePointRoute();
    EXPECT_DEATH(pAlgo->DeleteWaypoint(3, 1), "nWaypointId >=0 && nWaypointId <");
    // The bars are escaped because the pattern is a regular expression, in which a bare bar means
    // a choice.
    EXPECT_DEATH(pAlgo->DeleteWaypoint(1, 0), "!result.lEntries.nCount \\|\\| do_recalc");
    EXPECT_DEATH(pAlgo->MoveWaypoint(0, 1), "!result.lEntries.nCount");
    EXPECT_DEATH(pAlgo->OptimizeWaypointOrder(), "!result.lEntries.nCount");
    EXPECT_DEATH(pAlgo->AddPoint(Near(0, 0), 5, nullptr, nullptr), "\n0\n");
}

// ---- The queue of leg searches -------------------------------------------------------------

class ALGORITHMQUEUE : public ROUTETEST
{
protected:
    // Four files: 0 (DEU) and 1 (AUT) share a border junction; 2 (DEU) meets 0 only through
    // a ferry; 3 (CHE) lies apart.
    void SetUp() override
    {
        ROUTETEST::SetUp();
        const int32_t W = 64 * 400; // one grid's width
        // The grids lie side by side: file 1 one width east of file 0, file 2 one width west.
        // Border junctions pair up by their second number: 11 joins files 0 and 1, and 12 joins
        // files 0 and 2 as the ferry. File 3 has no border junction at all.
        OpenGrids({
            {64 * 1000, "DEU", {{0x10000, 11, 0, 0, 0}, {0x10001, 12, 0, 0, 1}}, 1},
            {64 * 1000 + W, "AUT", {{0x10000, 11, 0, 0, 0}}, 1},
            {64 * 1000 - W, "DEU", {{0x10000, 12, 0, 0, 1}}, 1},
            {64 * 100000, "CHE", {}, 1},
        });
    }
    void Route(std::vector<int> aFiles)
    {
        // All the waypoints share one position and differ only in their map file, because the
        // connectivity test is about files and not about places.
        algo.ClearAll();
        for (int f : aFiles)
            algo.result.lWaypoints.Add(HandWaypoint(f, Position(0, 0)));
        algo.result.nStartFlagWaypointId = 0;
        algo.result.nEndFlagWaypointId = int(aFiles.size()) - 1;
    }
    ALGORITHM algo;
};

TEST_F(ALGORITHMQUEUE, TheMapFilesAreLinkedAsTheTestsNeedThem)
{
    // Checks the set-up itself: if the files were linked otherwise, the cases below would fail for
    // reasons that have nothing to do with the queue.
    ASSERT_EQ(pDB->lDBFiles.GetCount(), 4);
    EXPECT_EQ(pDB->lDBFiles[0]->lNeighbourFiles.GetCount(), 2);
    EXPECT_EQ(pDB->lDBFiles[3]->lNeighbourFiles.GetCount(), 0);
}

TEST_F(ALGORITHMQUEUE, LegsAreQueuedByConnectivity)
{
    // nCross is 1 when the two files belong to different countries. From file 1 to 2 the way leads
    // through file 0, AUT to DEU, and gives 1; from file 0 to 2 it stays in DEU and gives 0. A leg
    // within one file needs no link, so an excluded ferry does not matter to it.
    struct CASE {
        const char* szName;
        int nFrom, nTo, bFerryExcluded;
        int bQueued, nCross;
        const char* szMessage;
    } aCases[] = {
        {"one map file", 3, 3, 1, 1, 0, nullptr},
        {"neighbours across a border", 0, 1, 0, 1, 1, nullptr},
        {"the other way round", 1, 0, 0, 1, 1, nullptr},
        {"through a ferry that is allowed", 0, 2, 0, 1, 0, nullptr},
        {"through another country and a ferry", 1, 2, 0, 1, 1, nullptr},
        {"through an excluded ferry", 0, 2, 1, 0, 0, "Can't find path without\nthe use of a ferry"},
        {"isolated", 0, 3, 0, 0, 0, "Can't find path,\nmaps are isolated"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        Route({c.nFrom, c.nTo});
        // Brings back the full road mask, as the case before may have excluded the ferry. Taking
        // out FOW_FERRY_A alone is enough to close the link between files 0 and 2.
        algo.ResetPreferences();
        algo.SetRoadFlag(FOW_FERRY_A, !c.bFerryExcluded);
        algo.SetReportErrors(1);
        // The case before may have left the state at 2, message handed over, in which a new
        // failure would not be recorded.
        algo.nMessageState = 0;
        algo.StartPlanningRun();
        algo.Findpath_Start(0, 1, nullptr);
        ASSERT_EQ(algo.lFindPath.GetCount(), c.bQueued);
        if (c.bQueued) {
            EXPECT_EQ(algo.lFindPath[0]->nCrossBorder, c.nCross);
        }
        // A leg that cannot be queued marks both of its ends, and a queued one leaves both flags
        // at 0.
        EXPECT_EQ(algo.result.lWaypoints[0]->bStartFailed, !c.bQueued);
        EXPECT_EQ(algo.result.lWaypoints[1]->bTargetFailed, !c.bQueued);
        EXPECT_EQ(TakeText(algo.TakeMessage()), c.szMessage ? Translated(c.szMessage) : u"(null)");
    }
}

TEST_F(ALGORITHMQUEUE, AFailedMiddleLegLeavesTheOthersQueuedAndTheFirstMessage)
{
    // The legs are 0 to 1 (neighbours), 1 to 3 (isolated), 3 to 3 (one file) and 3 to 0
    // (isolated). So the first and third are queued, as {0, 1} and {2, 3}, and Recalculate still
    // gives 1 despite the two failures.
    Route({0, 1, 3, 3, 0});
    algo.SetReportErrors(1);
    EXPECT_EQ(algo.Recalculate(), 1);
    std::vector<std::pair<int, int>> aQueued;
    for (int i = 0; i < algo.lFindPath.GetCount(); i++)
        aQueued.push_back(
            {algo.lFindPath[i]->nStartWaypointId, algo.lFindPath[i]->nTargetWaypointId});
    EXPECT_EQ(aQueued, (std::vector<std::pair<int, int>>{{0, 1}, {2, 3}}));
    EXPECT_EQ(algo.result.lWaypoints[1]->bStartFailed, 1);
    EXPECT_EQ(algo.result.lWaypoints[2]->bTargetFailed, 1);
    EXPECT_EQ(algo.result.lWaypoints[3]->bStartFailed, 1);
    EXPECT_EQ(algo.result.lWaypoints[4]->bTargetFailed, 1);
    // Two failures, one message; once taken, the next request may record another.
    EXPECT_EQ(TakeText(algo.TakeMessage()), Translated("Can't find path,\nmaps are isolated"));
    EXPECT_EQ(algo.TakeMessage(), nullptr);
    // The second request fails for another reason than the first, so its text proves that a new
    // message was recorded and not the old one given again.
    algo.SetRoadFlag(FOW_FERRY_A, 0);
    Route({0, 2});
    algo.StartPlanningRun();
    algo.Findpath_Start(0, 1, nullptr);
    EXPECT_EQ(TakeText(algo.TakeMessage()),
              Translated("Can't find path without\nthe use of a ferry"));
}

TEST_F(ALGORITHMQUEUE, ASearchHoldsTheLegsRoutePoints)
{
    Route({0, 0});
    WAYPOINT* a = algo.result.lWaypoints[0];
    WAYPOINT* b = algo.result.lWaypoints[1];
    // Each field has a number of its own, so a mix-up of two fields or of start and target shows.
    a->nJuncId = 5, a->nJuncId2 = 6, a->nSegmentId = 7, a->nDistOnSegment = 8;
    a->gc_RoadPos = {100, 200};
    b->nJuncId = 15, b->nJuncId2 = 16, b->nSegmentId = 17, b->nDistOnSegment = 18;
    b->gc_RoadPos = {300, 400};
    // With this preference set, even a leg within one file is marked as crossing a border: both
    // waypoints are in file 0, yet nCrossBorder is 1 below.
    algo.nCrossBorderRoutes = 1;
    algo.Findpath_Start(0, 1, new KNOWNROUTE);
    ASSERT_EQ(algo.lFindPath.GetCount(), 1);
    const FINDPATH* p = algo.lFindPath[0];
    EXPECT_EQ(p->pAlgorithm, &algo);
    EXPECT_EQ(p->pGeoDB, pDB.get());
    EXPECT_NE(p->pKnownRoute, nullptr);
    EXPECT_EQ(p->nCrossBorder, 1);
    EXPECT_EQ(p->nStartJuncId, 5);
    EXPECT_EQ(p->nStartJuncId2, 6);
    EXPECT_EQ(p->nStartSegmentId, 7);
    EXPECT_EQ(p->nStartPointDist, 8);
    EXPECT_EQ(p->gcStartPos.gpVertical, 200);
    EXPECT_EQ(p->nTargetJuncId, 15);
    EXPECT_EQ(p->nTargetJuncId2, 16);
    EXPECT_EQ(p->nTargetSegmentId, 17);
    EXPECT_EQ(p->nTargetPointDist, 18);
    EXPECT_EQ(p->gcTargetPos.gpHorizontal, 300);
    EXPECT_EQ(p->nStartWaypointId, 0);
    EXPECT_EQ(p->nTargetWaypointId, 1);
    // Without a waypoint the point fields stay empty.
    EXPECT_EQ(algo.CreateRun(0, 1, -1, 0, 2, -1, 0, nullptr), 1);
    EXPECT_EQ(algo.lFindPath[1]->nStartSegmentId, 0);
    EXPECT_EQ(algo.lFindPath[1]->nTargetPointDist, 0);
}

// ---- The demo map --------------------------------------------------------------------------

class ALGORITHMDEMO : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQInitMathTables();
        // The map is only listed here. Each test opens it through InitDBFiles, after it has
        // settled whether route planning is registered.
        mapList.Add(ZQ_DEMO_MAP, 3);
    }
    void TearDown() override
    {
        // The maker set by RegisterRoutePlanning is global and would outlast the test. Without
        // this line, a later test that expects a database without the controller would get one
        // with it.
        GeoDBSetAlgorithmMaker(nullptr);
        GEODBTEST::TearDown();
    }
    static GEOCOORD At(double fLon, double fLat)
    {
        // A coordinate is the degrees times 2 to the 23rd, rounded to the nearest unit: 9.5
        // degrees gives 79691776.
        return GEOCOORD(int32_t(std::lround(fLon * 8388608)), int32_t(std::lround(fLat * 8388608)));
    }
};

TEST_F(ALGORITHMDEMO, FromVaduzToSchaan)
{
    // Has to come before the database is made and opened, since the database gets its controller
    // from the registered maker. The cast below checks that it is an ALGORITHM.
    RegisterRoutePlanning();
    pDB.reset(new GEODB);
    ASSERT_EQ(pDB->InitDBFiles(), 1);
    ASSERT_NE(dynamic_cast<ALGORITHM*>(pDB->pAlgorithm), nullptr);
    ALGORITHM algo;
    EXPECT_EQ(algo.AddStartPoint(At(9.5227962, 47.1392862), nullptr, nullptr), 0);
    EXPECT_EQ(algo.AddEndPoint(At(9.510312, 47.1663397), nullptr, nullptr), 1);
    ASSERT_EQ(algo.GetWaypointCount(), 2);
    for (int i = 0; i < 2; i++) {
        const WAYPOINT* w = algo.result.lWaypoints[i];
        SCOPED_TRACE(i);
        // The points are real places and not grid positions, so only an upper bound is checked,
        // and the names are compared with what the map itself says.
        EXPECT_LT(w->nDistFromRoad, 100);
        EXPECT_EQ(std::u16string(w->wName), TakeText(pDB->DescribePosition(
                                                w->nFileId, DWORD(w->nJuncId), DWORD(w->nSegmentId),
                                                w->nDistOnSegment, w->nSide, 1)));
        EXPECT_FALSE(std::u16string(w->wName).empty());
    }
    ASSERT_EQ(algo.lFindPath.GetCount(), 1);
    EXPECT_EQ(algo.lFindPath[0]->nStartWaypointId, 0);
    EXPECT_EQ(algo.lFindPath[0]->nTargetWaypointId, 1);
    FINDPATHRESULTVIEW view;
    // The view is already available while the leg is merely queued: it shows the waypoints and the
    // end flag before any search has run.
    EXPECT_EQ(algo.GetRouteResult(&view), 1);
    EXPECT_EQ(view.plWaypoints->GetCount(), 2);
    EXPECT_EQ(view.nEndFlagWaypointId, 1);
}

// The least form of the controller walks no roads: only with route planning registered is a
// road outside every settlement placed near the nearest one along the roads.
TEST_F(ALGORITHMDEMO, OnlyTheControllerPlacesARoadNearASettlement)
{
    std::vector<GEOCOORD> aPlaces = {At(9.5227962, 47.1392862), At(9.510312, 47.1663397),
                                     At(9.52, 47.08)};
    // Gives three texts for each place, so a text's index is place * 3 + type: 4 and 5 are the
    // second place with types 1 and 2.
    auto Texts = [&]() {
        std::vector<std::u16string> a;
        for (const GEOCOORD& p : aPlaces)
            for (int nType = 0; nType <= 2; nType++)
                a.push_back(TakeText(pDB->GetLocationText(p.gpHorizontal, p.gpVertical, nType)));
        return a;
    };
    pDB.reset(new GEODB);
    ASSERT_EQ(pDB->InitDBFiles(), 1);
    std::vector<std::u16string> aLeast = Texts();
    // Registering does not change the open database, so a new one is made and opened before the
    // same texts are read again.
    RegisterRoutePlanning();
    pDB.reset(new GEODB);
    ASSERT_EQ(pDB->InitDBFiles(), 1);
    std::vector<std::u16string> aWalked = Texts();
    ASSERT_EQ(aWalked.size(), aLeast.size());
    std::u16string sNear = Translated("Near %s");
    // Cuts the translated pattern at its placeholder and puts the town in its place, which gives
    // "Near Schaan" in English. It is searched for as a part of the text, so whatever stands
    // around it does not matter.
    sNear = sNear.substr(0, sNear.find(u"%s")) + u"Schaan";
    for (size_t i = 0; i < aLeast.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(aLeast[i].find(sNear), std::u16string::npos);
        // The second place lies on a road of no settlement, described with one (types 1, 2).
        if (i == 4 || i == 5)
            EXPECT_NE(aWalked[i].find(sNear), std::u16string::npos);
        else
            EXPECT_EQ(aWalked[i], aLeast[i]);
    }
}
