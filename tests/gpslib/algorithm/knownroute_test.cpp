// The known route a re-planned first leg reuses: which entries it takes, its junction index and
// costs, and re-planning after a detour on the demo map against a cold search of the leg.
#include <gtest/gtest.h>

#include "gpslib/algorithm/findpath.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/globals/appstate.h"
#include "tests/gpslib/algorithm/routetesting.h"
#include "tests/gpslib/algorithm/searchtesting.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace
{

class KNOWNROUTETEST : public ROUTETEST
{
protected:
    void SetUp() override
    {
        ROUTETEST::SetUp();
        OpenGrids({{}});
    }
    // Entries along row 0 from column 0: the junction-only entry, then one per segment; the
    // markers by entry index (kind, waypoint).
    void Row(int nSegments, const std::vector<std::pair<int, int>>& aMarkers)
    {
        r.nResultTarget = 0;
        for (int i = 0; i <= nSegments; i++) {
            int nNode = -1;
            for (size_t k = 0; k < aMarkers.size(); k++) {
                if (int(k) != i || aMarkers[k].first < 0)
                    continue;
                int nKind = aMarkers[k].first;
                if (nKind == FINDPATHRESULTNODE_KIND_START)
                    nNode = AddStartNode(&r, aMarkers[k].second, 10);
                else if (nKind == FINDPATHRESULTNODE_KIND_END)
                    nNode = AddEndNode(&r, aMarkers[k].second, 30);
                else {
                    auto* p = new FINDPATHRESULTNODE_StartAndEndNode;
                    nNode = r.lNodes.Add(p);
                }
            }
            r.AddEntry(0, int(Junction(0, i)), i ? int(EastSegment(0, i - 1)) : 0, nNode, 0);
        }
    }
    std::vector<int> Segments(const KNOWNROUTE& k) const
    {
        std::vector<int> a;
        for (int i = 0; i < k.lEntries.GetCount(); i++)
            a.push_back(k.lEntries[i].nSegmentId);
        return a;
    }
    FINDPATHRESULT r;
};
using KNOWNROUTETESTDeathTest = KNOWNROUTETEST;

TEST_F(KNOWNROUTETEST, TheRangeKeepsWhatFollowsTheLastStartMarker)
{
    // Markers by entry: none, start, none, end.
    Row(2, {{-1, 0}, {FINDPATHRESULTNODE_KIND_START, 0}, {FINDPATHRESULTNODE_KIND_END, 1}});
    KNOWNROUTE k;
    k.Build(r, 0, 2);
    EXPECT_EQ(Segments(k), (std::vector<int>{int(EastSegment(0, 1))}));
    EXPECT_EQ(k.nEndNodeOffset, 30);

    // Without a start marker the junction-only entry stays.
    FINDPATHRESULT& q = r;
    q.lEntries.Clear();
    q.lNodes.Clear();
    Row(2, {{-1, 0}, {-1, 0}, {FINDPATHRESULTNODE_KIND_END, 1}});
    k.Build(q, 0, 2);
    EXPECT_EQ(Segments(k), (std::vector<int>{0, int(EastSegment(0, 0)), int(EastSegment(0, 1))}));
}

TEST_F(KNOWNROUTETEST, AStartAndEndMarkerLeavesNothing)
{
    Row(2, {{-1, 0}, {FINDPATHRESULTNODE_KIND_STARTANDEND, 0}});
    KNOWNROUTE k;
    k.Build(r, 0, 2);
    EXPECT_EQ(k.lEntries.GetCount(), 0);
}

TEST_F(KNOWNROUTETESTDeathTest, BrokenRangesAreFatal)
{
    struct CASE {
        const char* szName;
        std::vector<std::pair<int, int>> aMarkers;
        int nLast;
        const char* szText;
    } aCases[] = {
        {"no end", {{-1, 0}, {-1, 0}}, 2, "nEndFound"},
        {"end before the last", {{-1, 0}, {FINDPATHRESULTNODE_KIND_END, 1}}, 2, "i==nTo"},
        {"two ends",
         {{-1, 0}, {FINDPATHRESULTNODE_KIND_END, 1}, {FINDPATHRESULTNODE_KIND_END, 1}},
         2,
         "i==nTo"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        EXPECT_DEATH(
            {
                Row(2, c.aMarkers);
                KNOWNROUTE k;
                k.Build(r, 0, c.nLast);
            },
            c.szText);
    }
}

// A search prepared with a known route indexes every entry with a segment and counts the
// last one only up to the target point.
TEST_F(KNOWNROUTETEST, TheIndexSkipsJunctionOnlyEntriesAndCutsTheLastSegment)
{
    ALGORITHM algo;
    Row(2, {{-1, 0}, {-1, 0}, {FINDPATHRESULTNODE_KIND_END, 1}});
    auto* pKnown = new KNOWNROUTE;
    pKnown->Build(r, 0, 2);
    ASSERT_EQ(pKnown->lEntries.GetCount(), 3);
    // Both route points on junctions.
    algo.CreateRun(0, int(Junction(0, 0)), -1, 0, int(Junction(0, 2)), -1, 0, pKnown);
    FINDPATH* p = algo.lFindPath[0];
    p->Init();
    const KNOWNROUTE& k = *p->pKnownRoute;
    ASSERT_EQ(k.lJunctionIndex.GetCount(), 2);
    for (int i = 0; i < 2; i++)
        EXPECT_NE(k.lJunctionIndex[i].nSegmentId, 0);
    ASSERT_EQ(k.lCosts.GetCount(), 3);
    EXPECT_EQ(k.lCosts[0].nCost, 0);
    SEGMENTPROPERTIES props[2];
    for (int i = 0; i < 2; i++)
        p->GetSegmentProperties(0, Junction(0, i + 1), EastSegment(0, i), &props[i]);
    int nFirst = p->SegmentCost(props[0].frc, props[0].length, props[0].speed, 0);
    int nLast = p->SegmentCost(props[1].frc, props[1].length - 30, props[1].speed, 0);
    EXPECT_EQ(k.lCosts[1].nCost, nFirst);
    EXPECT_EQ(k.lCosts[2].nCost, nFirst + nLast);
    // The remaining cost of the first segment's end is that of the cut last segment.
    const KNOWNROUTEJUNCTION* pAt = p->FindKnownRouteJunction(0, Junction(0, 1), EastSegment(0, 0));
    ASSERT_NE(pAt, nullptr);
    EXPECT_EQ(pAt->nRemainingCost, nLast);
    EXPECT_EQ(pAt->nEntry, 1);
    EXPECT_EQ(p->FindKnownRouteJunction(0, Junction(0, 0), 0), nullptr);
}

// ---- The demo map ----------------------------------------------------------------------------

class KNOWNROUTEDEMO : public ROUTETEST
{
protected:
    void SetUp() override
    {
        ROUTETEST::SetUp();
        mapList.Add(ZQ_DEMO_MAP, 3);
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
    }
    static GEOCOORD At(double fLon, double fLat)
    {
        return GEOCOORD(int32_t(std::lround(fLon * 8388608)), int32_t(std::lround(fLat * 8388608)));
    }
    // Runs the queued search by hand; its cost and its steps.
    static std::pair<int, int> RunSearch(ALGORITHM* pAlgo)
    {
        EXPECT_EQ(pAlgo->lFindPath.GetCount(), 1);
        FINDPATH* p = pAlgo->lFindPath[0];
        pAlgo->nActFindPath = 0;
        p->Init();
        int nBest = -1;
        while (p->Step())
            nBest = p->nBestCost;
        nBest = p->nBestCost;
        int nSteps = theFindPathStatistics.nTotalSteps;
        // The next FindPathStep would find the run over.
        pAlgo->lFindPath.Clear();
        pAlgo->nActFindPath = -1;
        return {nBest, nSteps};
    }
};

TEST_F(KNOWNROUTEDEMO, ReplanningAfterADetourCostsWhatAColdSearchFinds)
{
    ALGORITHM algo;
    algo.nCorrectness = 100;
    algo.AddStartPoint(At(9.5227962, 47.1392862), nullptr, nullptr);
    algo.AddEndPoint(At(9.510312, 47.1663397), nullptr, nullptr);
    while (algo.FindPathStep()) {
    }
    const FINDPATHRESULT& r = algo.result;
    ASSERT_GT(r.lEntries.GetCount(), 20);
    // The vehicle turned off the route about a third of the way: on a road leaving a route
    // junction that the route does not take.
    int nAt = r.lEntries.GetCount() / 3;
    int nFile = r.lEntries[nAt].nFileId;
    DWORD nJunc = DWORD(r.lEntries[nAt].nJunctionId);
    AREA* pArea = pDB->GetArea(nFile, nJunc >> 16);
    ASSERT_NE(pArea, nullptr);
    const JUNCTION* pJunc = pArea->GetJunction(int(nJunc & 0xFFFF));
    DWORD nOff = 0, nOther = 0;
    for (int i = 0; i < pJunc->pRule->nConnectedSegments && !nOff; i++) {
        const PATHDESC* pd = pArea->GetPathDesc(pJunc, i);
        if (int(pd->nSegmentId) != r.lEntries[nAt].nSegmentId &&
            int(pd->nSegmentId) != r.lEntries[nAt + 1].nSegmentId) {
            nOff = pd->nSegmentId;
            nOther = pd->GetOtherEnd();
        }
    }
    pDB->ReleaseObject(pArea);
    ASSERT_NE(nOff, 0u);
    STARTINGPOINT& s = algo.StartingPoint;
    s.nFileId = nFile;
    s.nSegmentId = int(nOff);
    s.nJuncId = int(nJunc);
    s.nJuncId2 = int(nOther);
    s.nDistOnSegment = 20;
    s.nDirectionOnLastSegment = 0;
    s.gc_StatePos = At(9.52, 47.15);
    theState->ptStartPosition = {s.gc_StatePos.gpHorizontal, s.gc_StatePos.gpVertical};
    REPLANREQUEST q;
    ASSERT_EQ(algo.ReplanFromPosition(q), 1);
    ASSERT_NE(algo.lFindPath[0]->pKnownRoute, nullptr);

    // The same leg cold, from the same waypoints.
    ALGORITHM cold;
    cold.nCorrectness = 100;
    for (int i = 0; i < 2; i++)
        cold.result.lWaypoints.Add(new WAYPOINT(*algo.result.lWaypoints[i]));
    cold.result.nStartFlagWaypointId = 0;
    cold.result.nEndFlagWaypointId = 1;
    cold.StartPlanningRun();
    cold.Findpath_Start(0, 1, nullptr);

    std::pair<int, int> known = RunSearch(&algo), fresh = RunSearch(&cold);
    ASSERT_GT(fresh.first, 0);
    EXPECT_NEAR(known.first, fresh.first, fresh.first / 100 + 1);
    EXPECT_LT(known.second, fresh.second);
    EXPECT_GT(algo.result.nReusedEntryId, 0);
    // The leg ends where the old one ended.
    EXPECT_EQ(algo.result.lEntries[algo.result.lEntries.GetCount() - 1].nSegmentId,
              cold.result.lEntries[cold.result.lEntries.GetCount() - 1].nSegmentId);
}

// ---- A road graph with an R2 level ------------------------------------------------------------

using KNOWNROUTER2 = SEARCHTEST;

// The known route runs along main roads whose junctions have R2 twins: each of its junctions
// is indexed twice, at the junction by the entry's segment and at the twin by that segment's
// copy, both with the same remaining cost; visiting an entry that the route leaves by a next
// segment marks the arrival at the twin too. The side road at J1 gives the twin fewer
// connections than its base junction, so that its connection indices differ.
TEST_F(KNOWNROUTER2, AJunctionWithATwinIsIndexedAndVisitedOnTheR2Level)
{
    ROADGRAPH g;
    auto junction = [&](int nLevel, int32_t x, int32_t y) {
        return g.AddJunction(g.AddArea(nLevel, 0), x, y);
    };
    int J[4];
    for (int i = 0; i < 4; i++)
        J[i] = junction(0, 1000 * i, 0);
    int nSideEnd = junction(2, 1000, -1000);
    RGSEGMENT s;
    s.nLength = 1000;
    // The side road first: J1 lists it before S0, which its area does not hold.
    s.nFrom = nSideEnd, s.nTo = J[1];
    g.AddSegment(s);
    int S[3];
    for (int i = 0; i < 3; i++) {
        s.nFrom = J[i], s.nTo = J[i + 1];
        S[i] = g.AddSegment(s);
    }
    size_t nBase = g.aSegments.size();
    AddR2Level(&g);
    OpenGraph(g);
    auto twin = [&](int j) { return g.aJunctions[size_t(j)].nTwin; };
    int C[3]; // the R2 copies of S
    for (int i = 0; i < 3; i++) {
        C[i] = -1;
        for (size_t k = nBase; k < g.aSegments.size(); k++) {
            const RGSEGMENT& c = g.aSegments[k];
            if (std::minmax(c.nFrom, c.nTo) == std::minmax(twin(J[i]), twin(J[i + 1])))
                C[i] = int(k);
        }
        ASSERT_GE(C[i], 0);
    }
    ASSERT_NE(g.Connection(J[1], S[0]), g.Connection(twin(J[1]), C[0]));

    // The old route from J0 to 200 m before J3.
    FINDPATHRESULT r;
    r.nResultTarget = 0;
    r.AddEntry(0, int(g.JunctionId(J[0])), 0, -1, 0);
    for (int i = 0; i < 3; i++)
        r.AddEntry(0, int(g.JunctionId(J[i + 1])), int(g.SegmentId(S[i])),
                   i == 2 ? AddEndNode(&r, 1, 200) : -1, 0);
    auto* pKnown = new KNOWNROUTE;
    pKnown->Build(r, 0, 3);
    ASSERT_EQ(pKnown->lEntries.GetCount(), 4);
    algo.CreateRun(0, int(g.JunctionId(J[0])), -1, 0, int(g.JunctionId(J[3])), -1, 0, pKnown);
    FINDPATH* p = algo.lFindPath[0];
    p->Init();
    const KNOWNROUTE& k = *p->pKnownRoute;

    // Two records per entry with a segment, none for the junction-only entry.
    EXPECT_EQ(k.lJunctionIndex.GetCount(), 6);
    for (int i = 1; i <= 3; i++) {
        SCOPED_TRACE(i);
        const KNOWNROUTEJUNCTION* pBase =
            p->FindKnownRouteJunction(0, g.JunctionId(J[i]), g.SegmentId(S[i - 1]));
        const KNOWNROUTEJUNCTION* pTwin =
            p->FindKnownRouteJunction(0, g.JunctionId(twin(J[i])), g.SegmentId(C[i - 1]));
        ASSERT_NE(pBase, nullptr);
        ASSERT_NE(pTwin, nullptr);
        EXPECT_EQ(pBase->nEntry, i);
        EXPECT_EQ(pTwin->nEntry, i);
        EXPECT_EQ(pTwin->nRemainingCost, pBase->nRemainingCost);
        EXPECT_EQ(k.lCosts[i].nR2Pair, int(g.JunctionId(twin(J[i]))));
    }

    // Visiting J1, which the route leaves by S1, reaches J1 and its twin at the known cost.
    EXPECT_EQ(p->VisitPerfectRoute(1, 0), 1);
    const int nWant = k.lCosts[1].nCost + p->nKnownRouteCostOffset;
    const struct {
        int nJunction, nConnection;
    } aArrivals[] = {{J[1], g.Connection(J[1], S[0])},
                     {twin(J[1]), g.Connection(twin(J[1]), C[0])}};
    for (const auto& at : aArrivals) {
        SCOPED_TRACE(at.nJunction);
        JUNCTIONHOLD hold;
        p->TakeJunction(&hold, 0, g.JunctionId(at.nJunction), FINDPATH_FORWARD, nullptr);
        // Labels are packed: their fields are read by value.
        const PATHLABEL label = *p->GetCon(hold.pNode, at.nConnection);
        const int nPrev = label.prev_segment, nVisited = label.visited, nCost = label.path_cost;
        EXPECT_EQ(nPrev, PATHLABEL_KNOWN_ROUTE);
        EXPECT_EQ(nVisited, PATHLABEL_EXPANDED);
        EXPECT_EQ(nCost, nWant);
        EXPECT_EQ(hold.pNode->bReached, 1);
        p->ReleaseJunction(&hold);
    }
    // The run holds map areas: it goes before the map database does.
    algo.lFindPath.Clear();
}

} // namespace
