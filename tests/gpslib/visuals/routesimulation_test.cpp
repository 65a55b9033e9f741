#include "gpslib/visuals/routesimulation.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/simposition.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/algorithm/graphtesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

static uint32_t nSimTick = 10000;

namespace
{
// A straight road of three segments, 1 km each, driven from its west end: the route's
// entries are the leg's start junction and the three segments, at the speeds given.
class ROUTESIMULATION : public GRAPHTEST
{
protected:
    void SetUp() override
    {
        GRAPHTEST::SetUp();
        ZQOSSetTickSource([] { return nSimTick; });
        nSimTick = 10000;
        GetDebugOptions()->override_speed = 2; // the roads keep the speeds written
    }
    void TearDown() override
    {
        ZQOSSetTickSource(nullptr);
        ResetDebugOptions();
        algo.result.Clear();
        GRAPHTEST::TearDown();
    }
    void Open(const std::vector<int>& aSpeeds, int nStartDriven = -1)
    {
        int a = g.AddArea(0, 0);
        for (int j = 0; j <= int(aSpeeds.size()); j++)
            g.AddJunction(a, 1000 * j, 0);
        for (size_t s = 0; s < aSpeeds.size(); s++) {
            RGSEGMENT seg;
            seg.nFrom = int(s);
            seg.nTo = int(s) + 1;
            seg.nSpeed = aSpeeds[s];
            g.AddSegment(seg);
        }
        OpenGraph(g);
        sim.pGeoDB = pDB.get();
        FINDPATHRESULT& r = algo.result;
        r.nResultTarget = 0;
        r.AddEntry(0, int(g.JunctionId(0)), 0, -1, 0);
        for (size_t s = 0; s < aSpeeds.size(); s++) {
            int nNode = -1;
            if (s == 0 && nStartDriven >= 0) {
                auto* pNode = new FINDPATHRESULTNODE_StartNode;
                pNode->nOffset = nStartDriven;
                nNode = r.lNodes.Add(pNode);
            }
            r.AddEntry(0, int(g.JunctionId(int(s) + 1)), int(g.SegmentId(int(s))), nNode, 0);
        }
    }
    int Length(int s)
    {
        AREA* pArea = pDB->GetArea(0, g.SegmentId(s) >> 16);
        int n = int(pArea->GetSegment(int(g.SegmentId(s) & 0xFFFF))->nSegmentLen);
        pDB->ReleaseObject(pArea);
        return n;
    }
    GEOCOORD PointOn(int s, int32_t nCm)
    {
        GEOCOORD p;
        pDB->GetPointOnSegment(0, g.JunctionId(s), g.SegmentId(s), nCm, nullptr, &p, 0, nullptr, 1);
        return p;
    }
    // A step nMs after the previous one.
    void StepAfter(uint32_t nMs)
    {
        nSimTick += nMs;
        sim.Step();
    }

    ROADGRAPH g;
    ALGORITHM algo;
    ::ROUTESIMULATION sim{&algo};
};

TEST_F(ROUTESIMULATION, TheFirstStepDrivesOneSecondAtTheRoadSpeedWithinTheBoundsOfTheMode)
{
    struct CASE {
        int nSpeed;
        int nMode;
        int32_t nOffset; // cm after the first step
        double dSpeed;   // km/h shown
    } aCases[] = {
        {50, ROUTESIM_NORMAL, 1388, 50},   // 50 x 100 / 3.6
        {5, ROUTESIM_NORMAL, 555, 20},     // raised to 20 km/h
        {250, ROUTESIM_NORMAL, 5555, 200}, // held at 200 km/h
        {50, ROUTESIM_FAST, 13888, 500},   // ten times, beyond 200
        {5, ROUTESIM_FAST, 5555, 200},     // ten times the raised speed
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nSpeed << " km/h, mode " << c.nMode);
        g = ROADGRAPH();
        algo.result.Clear();
        pDB.reset();
        Open({c.nSpeed, c.nSpeed});
        sim.bRunning = 0;
        sim.Start(c.nMode, 1);
        EXPECT_EQ(sim.nRouteEntry, 1);
        EXPECT_EQ(sim.nOffset, c.nOffset);
        EXPECT_DOUBLE_EQ(sim.dCurrentSpeed, c.dSpeed);
        EXPECT_EQ(theSimOffset, c.nOffset);
        EXPECT_EQ(theSimFromJunction, g.JunctionId(0));
        EXPECT_EQ(theSimSegment, g.SegmentId(0));
        EXPECT_EQ(sim.bPositionChanged, 1);
        GEOCOORD p = PointOn(0, c.nOffset);
        EXPECT_EQ(sim.gcLast.gpHorizontal, p.gpHorizontal);
        EXPECT_EQ(sim.gcLast.gpVertical, p.gpVertical);
    }
}

// The map steps the drive whenever it has drawn a frame, as often as every 20 ms: a step due
// less than a metre waits, and the time keeps counting from the last move.
TEST_F(ROUTESIMULATION, AStepDueLessThanAMetreWaitsAndKeepsItsTime)
{
    Open({50, 50});
    sim.Start(ROUTESIM_NORMAL, 1);
    uint32_t nMoved = sim.nLastStepTick;
    sim.bPositionChanged = 0;
    StepAfter(10); // 50 km/h for 10 ms is 14 cm
    EXPECT_EQ(sim.nOffset, 1388);
    EXPECT_EQ(sim.bPositionChanged, 0);
    EXPECT_EQ(sim.nLastStepTick, nMoved);
    EXPECT_EQ(theSimOffset, 1388); // the itinerary still finds the vehicle where it stands
    EXPECT_EQ(theSimSegment, g.SegmentId(0));
    StepAfter(0);
    EXPECT_EQ(sim.nOffset, 1388);
    StepAfter(62); // 72 ms since the last move: 100 cm
    EXPECT_EQ(sim.nOffset, 1388 + 100);
    EXPECT_EQ(sim.bPositionChanged, 1);
    EXPECT_EQ(sim.nLastStepTick, nSimTick);
}

// What a driver watching the demo saw: at 20 ms steps the drive keeps the road's speed, in
// the distance driven and in the speed its fixes show.
TEST_F(ROUTESIMULATION, StepsEvery20MsDriveAtTheRoadSpeed)
{
    struct CASE {
        int nSpeed;
        int nMode;
        double dKmh;
    } aCases[] = {{50, ROUTESIM_NORMAL, 50}, {20, ROUTESIM_NORMAL, 20}, {80, ROUTESIM_FAST, 800}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nSpeed << " km/h, mode " << c.nMode);
        g = ROADGRAPH();
        algo.result.Clear();
        pDB.reset();
        Open({c.nSpeed, c.nSpeed, c.nSpeed});
        sim.bRunning = 0;
        sim.Start(c.nMode, 0);
        sim.Step(); // the first step counts a second
        int32_t nFrom = sim.nOffset;
        for (int i = 0; i < 500; i++) // 10 s
            StepAfter(20);
        double dMetres = (sim.nOffset - nFrom) / 100.0; // entry k drives segment k - 1
        for (int k = 1; k < sim.nRouteEntry; k++)
            dMetres += Length(k - 1);
        double dExpected = c.dKmh * 10 / 3.6;
        EXPECT_NEAR(dMetres, dExpected, dExpected * 0.03);
        EXPECT_NEAR(sim.fixes.dSpeed, c.dKmh, c.dKmh * 0.1);
    }
}

// A step whose thread is held between reading the clock and adding its fix (a loaded machine)
// still shows the road's speed: the fix carries the step's time. Here every reading of the
// clock moves it on by a few milliseconds, a different number each time; the demo drive
// showed 93 km/h for one frame on a 50 km/h road when the fix took the later reading.
static uint32_t nHeldReads = 0;
static uint32_t HeldClock()
{
    static const uint32_t aHeld[] = {0, 9, 2, 14, 5, 0, 11, 3};
    return nSimTick += aHeld[nHeldReads++ % 8];
}

TEST_F(ROUTESIMULATION, AStepHeldBeforeItsFixStillShowsTheRoadSpeed)
{
    Open({50, 50, 50});
    sim.Start(ROUTESIM_NORMAL, 0);
    sim.Step();
    ZQOSSetTickSource(HeldClock);
    for (int i = 0; i < 200; i++) {
        StepAfter(40);
        if (sim.bPositionChanged && sim.fixes.nCount == 2) {
            EXPECT_NEAR(sim.fixes.dSpeed, sim.dDriveSpeed, 2.5) << "step " << i;
        }
        sim.bPositionChanged = 0;
    }
}

// Across the ends of entries, every fix shows the road's speed: the step's distance goes on
// along the next entry, never more (a move of at least a metre is for a step of its own). With
// steps of 20 ms, a metre's move is due every 72 ms at 50 km/h.
TEST_F(ROUTESIMULATION, EveryFixAcrossTheEndsOfEntriesShowsTheRoadSpeed)
{
    Open({50, 50, 50});
    sim.Start(ROUTESIM_NORMAL, 0);
    sim.Step();
    int nBoundaries = 0, nEntry = sim.nRouteEntry;
    for (int i = 0; i < 12000 && sim.bRunning; i++) {
        StepAfter(20);
        // (The last fix, at the route's end, comes with a part of a step.)
        if (sim.bPositionChanged && sim.fixes.nCount == 2 && sim.bRunning) {
            EXPECT_NEAR(sim.fixes.dSpeed, 50, 5) << "step " << i << ", entry " << sim.nRouteEntry;
        }
        nBoundaries += sim.nRouteEntry != nEntry;
        nEntry = sim.nRouteEntry;
        sim.bPositionChanged = 0;
    }
    EXPECT_GE(nBoundaries, 2);
}

// Far from a manoeuvre the drive goes back up to the road's speed, never above it, and gains
// speed as a car does; near one it slows to its target at once.
TEST_F(ROUTESIMULATION, TheSpeedFactorRisesToTheRoadSpeedFarFromAManoeuvreAndFallsNearOne)
{
    Open({50, 50, 50, 50});
    sim.Start(ROUTESIM_NORMAL, 0);
    sim.nDistanceToManeuver = 1200;
    sim.Step();
    EXPECT_DOUBLE_EQ(sim.dSpeedFactor, 1.0);
    EXPECT_EQ(sim.nOffset, 1388); // 50 km/h for the first second
    for (int i = 0; i < 30; i++)
        StepAfter(100);
    EXPECT_DOUBLE_EQ(sim.dSpeedFactor, 1.0);
    EXPECT_DOUBLE_EQ(sim.dCurrentSpeed, 50);

    sim.nDistanceToManeuver = 100; // target 100 / 300 + 0.5
    StepAfter(100);
    EXPECT_DOUBLE_EQ(sim.dSpeedFactor, 0.95);
    StepAfter(100);
    EXPECT_DOUBLE_EQ(sim.dSpeedFactor, 0.95 * 0.95);
    StepAfter(100);
    StepAfter(100);
    EXPECT_DOUBLE_EQ(sim.dSpeedFactor, 100 / 300.0 + 0.5);
    EXPECT_DOUBLE_EQ(sim.dCurrentSpeed, 50 * (100 / 300.0 + 0.5)); // braked at once
    StepAfter(100);
    EXPECT_DOUBLE_EQ(sim.dSpeedFactor, 100 / 300.0 + 0.5);

    // Past the manoeuvre: from 41.7 km/h back up to 50, at most 9 km/h a second (2.5 m/s2),
    // whatever the number of steps.
    sim.nDistanceToManeuver = 1200;
    double dFrom = sim.dCurrentSpeed;
    for (int i = 0; i < 25; i++)
        StepAfter(20);
    EXPECT_DOUBLE_EQ(sim.dSpeedFactor, 1.0);
    EXPECT_LE(sim.dCurrentSpeed, dFrom + 9 * 0.5 + 1e-9);
    EXPECT_GT(sim.dCurrentSpeed, dFrom + 9 * 0.5 - 1);
    for (int i = 0; i < 100; i++)
        StepAfter(20);
    EXPECT_DOUBLE_EQ(sim.dCurrentSpeed, 50);
}

// A driver who sees a town sign ahead is down to the town's speed when passing it: the drive
// slows before a slower road begins (at 2 m/s2, so not earlier than needed), and once on it
// neither its speed nor the speed its fixes show is above the slower road's. A faster road
// ahead changes nothing before it.
TEST_F(ROUTESIMULATION, TheDriveSlowsBeforeASlowerRoadBeginsAndNotBeforeAFasterOne)
{
    struct CASE {
        std::vector<int> aSpeeds;
        int nBoundary;   // the entry where the road's speed changes
        double dBefore;  // km/h 100 m before it
        double dArrival; // at most when reaching it
    } aCases[] = {
        {{80, 80, 50, 50}, 3, 80, 50},
        {{100, 30, 30}, 2, 78, 30}, // from 100 to 30 km/h takes 175 m
        {{50, 50, 80}, 3, 50, 50},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.aSpeeds[0] << " to " << c.aSpeeds.back());
        g = ROADGRAPH();
        algo.result.Clear();
        pDB.reset();
        Open(c.aSpeeds);
        sim.bRunning = 0;
        sim.Start(ROUTESIM_NORMAL, 0);
        int32_t nBoundaryCm = 0; // from the drive's start
        for (int k = 1; k < c.nBoundary; k++)
            nBoundaryCm += Length(k - 1) * 100;
        const double dLater = c.aSpeeds[c.nBoundary - 1];
        const double dSlower = std::min(dLater, double(c.aSpeeds[c.nBoundary - 2]));
        double dLastBefore = -1, dAt100 = -1;
        int nOnIt = 0;
        for (int i = 0; i < 20000 && sim.bRunning && sim.nRouteEntry <= c.nBoundary; i++) {
            StepAfter(20);
            int32_t nDriven = sim.nOffset;
            for (int k = 1; k < sim.nRouteEntry; k++)
                nDriven += Length(k - 1) * 100;
            if (sim.nRouteEntry < c.nBoundary) {
                dLastBefore = sim.dCurrentSpeed;
                if (dAt100 < 0 && nBoundaryCm - nDriven <= 10000)
                    dAt100 = sim.dCurrentSpeed;
                // Never faster than the braking from here allows.
                double d = (nBoundaryCm - nDriven) / 100.0, v = dSlower / 3.6;
                EXPECT_LE(sim.dCurrentSpeed, std::sqrt(v * v + 4 * d) * 3.6 + 2) << i;
            } else if (nDriven - nBoundaryCm > 200) {
                nOnIt++;
                EXPECT_LE(sim.dCurrentSpeed, dLater + 1e-9) << i;
                EXPECT_LE(sim.fixes.dSpeed, dLater + 5) << i;
            }
        }
        EXPECT_NEAR(dAt100, c.dBefore, 1.5);
        EXPECT_LE(dLastBefore, c.dArrival + 2);
        EXPECT_GE(dLastBefore, c.dArrival - 2);
        EXPECT_GT(nOnIt, 0);
    }
}

TEST_F(ROUTESIMULATION, AStepOverAnEntryEndGoesOnAtTheSameSpeedAlongTheNextEntry)
{
    Open({50, 50});
    int nFirst = Length(0) * 100;
    sim.Start(ROUTESIM_NORMAL, 1);
    sim.nOffset = nFirst - 300;
    StepAfter(500); // 694 cm in half a second: 300 on the first entry, the rest on the next
    EXPECT_EQ(sim.nRouteEntry, 2);
    EXPECT_EQ(sim.nOffset, 694 - 300);
    EXPECT_EQ(theSimSegment, g.SegmentId(1));
    EXPECT_EQ(theSimFromJunction, g.JunctionId(1));
    GEOCOORD p = PointOn(1, 694 - 300);
    EXPECT_EQ(sim.gcLast.gpHorizontal, p.gpHorizontal);
}

TEST_F(ROUTESIMULATION, AStartMarkerSkipsThePartOfTheSegmentBeforeTheStart)
{
    Open({50, 50}, 600);
    int nFull = Length(0) * 100;
    sim.Start(ROUTESIM_NORMAL, 1);
    EXPECT_EQ(sim.nOffset, 1388);
    GEOCOORD p = PointOn(0, nFull - 60000 + 1388);
    EXPECT_EQ(sim.gcLast.gpHorizontal, p.gpHorizontal);
    EXPECT_EQ(sim.gcLast.gpVertical, p.gpVertical);
}

TEST_F(ROUTESIMULATION, EntriesTheItineraryDropsAreSubtractedFromTheEntryIndex)
{
    Open({50, 50, 50, 50});
    sim.Start(ROUTESIM_NORMAL, 1);
    sim.nRouteEntry = 4;
    sim.nOffset = 0;
    for (int i = 0; i < 3; i++)
        algo.result.lEntries.Remove(0);
    algo.itiner->nRemovedEntries = 3;
    StepAfter(1000);
    EXPECT_EQ(sim.nRouteEntry, 1);
    EXPECT_EQ(algo.itiner->nRemovedEntries, 0);
    EXPECT_EQ(theSimSegment, g.SegmentId(3)); // still on the last road
    EXPECT_EQ(sim.nOffset, 1388);
}

TEST_F(ROUTESIMULATION, TheEndOfTheRouteStopsOrWithLoopSimStartsAgain)
{
    Open({250});
    GEOCOORD gcEnd = PointOn(0, Length(0) * 100);
    for (int bLoop = 0; bLoop <= 1; bLoop++) {
        SCOPED_TRACE(bLoop);
        GetDebugOptions()->loop_sim = bLoop;
        sim.nStopped = ROUTESIM_NOT_STOPPED;
        sim.bRunning = 0;
        sim.Start(ROUTESIM_FAST, 0); // 694 m a second
        StepAfter(1000);
        EXPECT_EQ(sim.bRunning, 1);
        StepAfter(1000);
        EXPECT_EQ(sim.gcLast.gpHorizontal, gcEnd.gpHorizontal);
        EXPECT_EQ(sim.bRunning, bLoop);
        EXPECT_EQ(sim.nStopped, bLoop ? ROUTESIM_NOT_STOPPED : ROUTESIM_STOPPED);
        if (bLoop) {
            EXPECT_EQ(sim.nRouteEntry, 0);
            EXPECT_EQ(sim.nLastStepTick, 0u);
        }
    }
}

TEST_F(ROUTESIMULATION, StartAndStopChangeNothingTwiceAndAnEmptyRouteStopsAtOnce)
{
    Open({50});
    sim.Stop();
    EXPECT_EQ(sim.nStopped, ROUTESIM_NOT_STOPPED);
    sim.Start(ROUTESIM_NORMAL, 1);
    sim.Start(ROUTESIM_FAST, 1);
    EXPECT_EQ(sim.nMode, ROUTESIM_NORMAL);
    EXPECT_EQ(sim.nOffset, 1388);
    sim.Stop();
    EXPECT_EQ(sim.nStopped, ROUTESIM_STOPPED);

    algo.result.Clear();
    sim.nStopped = ROUTESIM_NOT_STOPPED;
    sim.Start(ROUTESIM_NORMAL, 1);
    EXPECT_EQ(sim.bRunning, 0);
    EXPECT_EQ(sim.nStopped, ROUTESIM_STOPPED);
}

TEST_F(ROUTESIMULATION, APositionLikeTheLastOneIsNoNewFix)
{
    sim.SetPosition(100, 200, nSimTick);
    EXPECT_EQ(sim.bPositionChanged, 1);
    sim.bPositionChanged = 0;
    sim.SetPosition(100, 200, nSimTick);
    EXPECT_EQ(sim.bPositionChanged, 0);
    EXPECT_EQ(sim.fixes.nCount, 1);
}
} // namespace
