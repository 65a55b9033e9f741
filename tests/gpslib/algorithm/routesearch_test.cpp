// The route search against the textbook oracle: random writer-built graphs (one-way roads,
// banned turns, mixed speeds) and the demo map.
#include "tests/gpslib/algorithm/searchtesting.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapformat.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>

namespace
{

class ROUTESEARCH : public SEARCHTEST
{
};

// Graphs whose every road is at most MaxSpeed, with roundabouts among their roads (whose
// entry is charged once whichever half of the search drives it, or the meeting) and on
// levels 0 to 3 only.
RANDOMGRAPHPLAN ExactPlan(unsigned nSeed)
{
    RANDOMGRAPHPLAN plan;
    plan.nSeed = nSeed;
    plan.nRows = 5;
    plan.nCols = 5;
    plan.aLevels = {0, 2, 3};
    plan.aSpeeds = {20, 30, 50, 70, 90, 120};
    plan.aFows = {1, 2, 3, 4, 6};
    return plan;
}

TEST_F(ROUTESEARCH, EveryLegCostsWhatTheOracleFinds)
{
    int nLegs = 0, nFound = 0;
    for (unsigned nSeed = 1; nSeed <= 100; nSeed++) {
        SCOPED_TRACE("seed " + std::to_string(nSeed));
        ROADGRAPH g = RandomRoadGraph(ExactPlan(nSeed));
        OpenGraph(g);
        LEGORACLE oracle, relaxed;
        oracle.Load(pDB.get());
        relaxed.Load(pDB.get());
        std::mt19937 rng(nSeed);
        bool bPrepared = false;
        for (int k = 0; k < 3; k++) {
            int nSegs = int(g.aSegments.size());
            int a = int(rng() % unsigned(nSegs)), b = int(rng() % unsigned(nSegs));
            if (a == b)
                continue;
            // Half way along the first segment, a third along the second.
            GRAPHPOINT pa = OnSegment(a, 0), pb = OnSegment(b, 0);
            AREA* pA = pDB->GetArea(g.FileOfSegment(a), g.SegmentId(a) >> 16);
            pa.nDist = int(pA->GetSegment(g.SegmentId(a) & 0xFFFF)->nSegmentLen) / 2;
            pDB->ReleaseObject(pA);
            AREA* pB = pDB->GetArea(g.FileOfSegment(b), g.SegmentId(b) >> 16);
            pb.nDist = int(pB->GetSegment(g.SegmentId(b) & 0xFFFF)->nSegmentLen) / 3;
            pDB->ReleaseObject(pB);
            FINDPATH* p = Prepare(g, pa, pb);
            if (!bPrepared) {
                oracle.Prepare(OracleRules(p));
                relaxed.Prepare(RelaxedOracleRules(p));
                bPrepared = true;
            }
            RunToEnd(p);
            int nCost = p->nIsolationType == 0 ? p->nBestCost : -1;
            LEGANSWER want = oracle.Solve(OraclePoint(g, pa), OraclePoint(g, pb));
            SCOPED_TRACE("from segment " + std::to_string(a) + " to " + std::to_string(b));
            // Without a route under the preferences, the retries find one over closed roads
            // exactly when the roads join the two points at all.
            if (want.nCost >= 0)
                EXPECT_EQ(nCost, want.nCost);
            else
                EXPECT_EQ(nCost >= 0,
                          relaxed.Solve(OraclePoint(g, pa), OraclePoint(g, pb)).nCost >= 0);
            nLegs++;
            if (nCost >= 0) {
                nFound++;
                ExpectConnected();
            }
        }
    }
    EXPECT_GT(nLegs, 250);
    EXPECT_GT(nFound, nLegs / 2);
}

// A road stored without a length (between two areas, joined where they meet) costs the
// distance between its junctions in the search; the oracle must charge it the same.
TEST_F(ROUTESEARCH, AZeroLengthRoadCostsItsJunctionsDistance)
{
    ROADGRAPH g;
    int A = g.AddArea(0), B = g.AddArea(0);
    int W = g.AddJunction(A, 0, 0), X = g.AddJunction(A, 300, 0);
    int Y = g.AddJunction(B, 360, 0), E = g.AddJunction(B, 660, 0);
    g.AddSegment(W, X);
    RGSEGMENT z;
    z.nFrom = X, z.nTo = Y, z.nLength = 0, z.nArea = A;
    g.AddSegment(z);
    g.AddSegment(Y, E);
    OpenGraph(g);
    LEGORACLE oracle;
    oracle.Load(pDB.get());
    FINDPATH* p = Prepare(g, OnJunction(W), OnJunction(E));
    oracle.Prepare(OracleRules(p));
    RunToEnd(p);
    ASSERT_EQ(p->nIsolationType, 0);
    // Not the two stored roads alone: the 60 m between X and Y are paid for.
    EXPECT_GT(p->nBestCost, p->SegmentCost(0, 600, 50, 0));
    EXPECT_EQ(oracle.Solve(OraclePoint(g, OnJunction(W)), OraclePoint(g, OnJunction(E))).nCost,
              p->nBestCost);
}

// Random graphs with an R2 level over their main roads: every junction in an area of its own,
// so that every road stores its length and its R2 copy costs exactly the same.
RANDOMGRAPHPLAN R2Plan(unsigned nSeed)
{
    RANDOMGRAPHPLAN plan = ExactPlan(nSeed);
    plan.nAreaSide = 1;
    plan.aLevels = {0, 0, 1, 2, 3};
    return plan;
}

// The R2 level against the oracle. With the levels as set up at correctness 100, the base
// level stays searched beside the R2 level, so every leg costs the least; legs that met on
// or through the R2 level are counted. Where the search is inexact by design the gap is
// measured and pinned: at lower correctness the estimate outgrows the costs and the stop
// rule keeps a margin, and once a direction stays on the R2 level it no longer leaves the
// main roads below (forced here from the first switch on).
TEST_F(ROUTESEARCH, R2LevelLegsAgainstTheOracle)
{
    struct SETTING {
        const char* szName;
        int nCorrectness;
        bool bStayUp; // each direction stays on the R2 level from its first switch on
        // Pinned from the measurement: dearer legs, their largest excess in per cent of the
        // least cost (-1: not pinned), and legs the oracle finds that the search reached only
        // through a retry or not at all.
        int nMaxDearer, nMaxGapPercent, nMaxLost;
    };
    // At correctness 0 the estimate's speed is 1, so the search runs greedily towards the far
    // end point and stops at 90 % of the best meeting. A direction that stays on the R2 level
    // and finds it a dead end runs dry there: its retries then go on at walking pace (most of
    // the dearer legs, up to 18 times the least cost) or find nothing.
    const SETTING aSettings[] = {
        {"correctness 100", 100, false, 0, 0, 0}, {"correctness 40", 40, false, 0, 0, 0},
        {"correctness 25", 25, false, 0, 0, 0},   {"correctness 0", 0, false, 35, 135, 0},
        {"staying up", 100, true, 16, -1, 9},
    };
    const int nSettings = int(sizeof aSettings / sizeof aSettings[0]);
    int anLegs[nSettings] = {}, anDearer[nSettings] = {}, anMaxGap[nSettings] = {};
    int anLost[nSettings] = {}; // legs the oracle finds that took a retry or were not found
    int64_t anGap[nSettings] = {}, anCost[nSettings] = {};
    int nR2Legs = 0, nExactLegs = 0;
    int nCorrectness = algo.nCorrectness;
    for (unsigned nSeed = 1; nSeed <= 40; nSeed++) {
        SCOPED_TRACE("seed " + std::to_string(nSeed));
        ROADGRAPH g = RandomRoadGraph(R2Plan(nSeed));
        int nBaseSegments = int(g.aSegments.size());
        AddR2Level(&g);
        OpenGraph(g);
        LEGORACLE oracle;
        oracle.Load(pDB.get());
        // The ids of the R2 level, read once.
        ROADGRAPHIDS ids = g.Ids();
        std::set<DWORD> r2Segments, r2Areas;
        for (size_t s = size_t(nBaseSegments); s < g.aSegments.size(); s++)
            r2Segments.insert(ids.aSegmentId[s]);
        for (size_t j = 0; j < g.aJunctions.size(); j++)
            if (g.aAreas[size_t(g.aJunctions[j].nArea)].nLevel >= 4)
                r2Areas.insert(ids.aJunctionId[j] >> 16);
        std::mt19937 rng(nSeed);
        bool bPrepared = false;
        for (int k = 0; k < 3; k++) {
            int a = int(rng() % unsigned(nBaseSegments)), b = int(rng() % unsigned(nBaseSegments));
            if (a == b)
                continue;
            SCOPED_TRACE("from segment " + std::to_string(a) + " to " + std::to_string(b));
            LEGPOINT pa = OraclePoint(g, OnSegment(a, 10)), pb = OraclePoint(g, OnSegment(b, 10));
            LEGANSWER want;
            for (int n = 0; n < nSettings; n++) {
                const SETTING& set = aSettings[n];
                SCOPED_TRACE(set.szName);
                algo.nCorrectness = set.nCorrectness;
                FINDPATH* p = Prepare(pa, pb);
                if (!bPrepared) {
                    oracle.Prepare(OracleRules(p));
                    bPrepared = true;
                }
                if (n == 0)
                    want = oracle.Solve(pa, pb);
                if (set.bStayUp)
                    theFindPathLevels = {0, 10000000, -1, -1};
                RunToEnd(p);
                if (want.nCost < 0)
                    break; // the retries are the exact test's
                if (p->nIsolationType != 0 || p->nRetryPass[0] + p->nRetryPass[1] != 0) {
                    anLost[n]++;
                    continue;
                }
                ExpectConnected();
                // Every entry is a base segment.
                for (int i = 0; i < algo.result.lEntries.GetCount(); i++)
                    EXPECT_EQ(r2Segments.count(DWORD(algo.result.lEntries[i].nSegmentId)), 0u);
                int nCost = p->nBestCost;
                EXPECT_GE(nCost, want.nCost);
                anLegs[n]++;
                anCost[n] += want.nCost;
                anGap[n] += nCost - want.nCost;
                if (nCost > want.nCost) {
                    anDearer[n]++;
                    int nPercent = int(int64_t(nCost - want.nCost) * 100 / std::max(1, want.nCost));
                    anMaxGap[n] = std::max(anMaxGap[n], nPercent);
                }
                if (n == 0) {
                    nExactLegs += nCost == want.nCost;
                    nR2Legs += p->nMeetingAtR2Switch != -1 ||
                               r2Areas.count(DWORD(p->nMeetJuncId) >> 16) != 0;
                }
            }
        }
    }
    algo.nCorrectness = nCorrectness;
    EXPECT_EQ(nExactLegs, anLegs[0]);
    EXPECT_GT(anLegs[0], 80);
    EXPECT_GT(nR2Legs, anLegs[0] / 10);
    for (int n = 0; n < nSettings; n++) {
        printf("R2 level, %s: %d legs, %d dearer than the oracle's (at most %d %%), gap %.2f %%; "
               "%d more retried or not found\n",
               aSettings[n].szName, anLegs[n], anDearer[n], anMaxGap[n],
               anCost[n] ? double(anGap[n]) * 100 / double(anCost[n]) : 0.0, anLost[n]);
        EXPECT_LE(anDearer[n], aSettings[n].nMaxDearer) << aSettings[n].szName;
        if (aSettings[n].nMaxGapPercent >= 0) {
            EXPECT_LE(anMaxGap[n], aSettings[n].nMaxGapPercent) << aSettings[n].szName;
        }
        EXPECT_LE(anLost[n], aSettings[n].nMaxLost) << aSettings[n].szName;
    }
    printf("R2 level: %d of %d legs met on or through the R2 level\n", nR2Legs, anLegs[0]);
}

// Of random pairs of road points on the demo map, a leg is found exactly when the roads join
// them, and every leg is a chain of connected segments.
TEST_F(ROUTESEARCH, DemoMapLegsAgreeWithTheOracle)
{
    pDB.reset(new GEODB);
    pDB->InitCache(16 << 20);
    ASSERT_EQ(pDB->AddDBFile(Widen(ZQ_DEMO_MAP).c_str(), 0, MAP_WHOLE_FILE, 0), 0);
    LEGORACLE oracle;
    oracle.Load(pDB.get());
    LEGORACLE relaxed = oracle;
    ASSERT_GT(oracle.GetSegmentCount(), 1000);
    while (algo.result.lWaypoints.GetCount() < 2)
        algo.result.lWaypoints.Add(new WAYPOINT);
    algo.result.nEndFlagWaypointId = 1;
    std::mt19937 rng(61);
    bool bPrepared = false, bRelaxedPrepared = false;
    int nFound = 0, nWorse = 0, nCheaper = 0;
    int64_t nGap = 0;
    for (int k = 0; k < 200; k++) {
        LEGPOINT pt[2];
        GEOCOORD gc[2];
        for (int side = 0; side < 2; side++) {
            int nFile, nLen;
            DWORD nId, nFrom, nTo;
            do {
                oracle.GetSegment(int(rng() % unsigned(oracle.GetSegmentCount())), &nFile, &nId,
                                  &nFrom, &nTo, &nLen);
            } while (nFrom == 0 || nTo == 0 || nFrom == nTo || nLen < 2);
            pt[side] = {nFile, nFrom, nTo, nId, nLen / 2};
            AREA* pArea = pDB->GetArea(nFile, nFrom >> 16);
            gc[side] = pArea->GetJunction(int(nFrom & 0xFFFF))->gc_Pos;
            pDB->ReleaseObject(pArea);
        }
        if (pt[0].nSegment == pt[1].nSegment)
            continue;
        SCOPED_TRACE("pair " + std::to_string(k));
        pSearch.reset(new FINDPATH(pDB.get(), &algo, nullptr, 0));
        FINDPATH* p = pSearch.get();
        algo.result.ClearRoute();
        algo.result.nResultTarget = 0;
        for (int side = 0; side < 2; side++) {
            (side ? p->nTargetFileId : p->nStartFileId) = pt[side].nFile;
            (side ? p->nTargetJuncId : p->nStartJuncId) = int(pt[side].nJunc);
            (side ? p->nTargetJuncId2 : p->nStartJuncId2) = int(pt[side].nJunc2);
            (side ? p->nTargetSegmentId : p->nStartSegmentId) = int(pt[side].nSegment);
            (side ? p->nTargetPointDist : p->nStartPointDist) = pt[side].nDist;
            (side ? p->nTargetWaypointId : p->nStartWaypointId) = side;
            (side ? p->gcTargetPos : p->gcStartPos) = gc[side];
        }
        p->Init();
        if (!bPrepared) {
            oracle.Prepare(OracleRules(p));
            bPrepared = true;
        }
        RunToEnd(p);
        int nCost = p->nIsolationType == 0 ? p->nBestCost : -1;
        LEGANSWER want = oracle.Solve(pt[0], pt[1]);
        // The relaxed graph holds every move of the preferred one: it is asked only where the
        // preferences leave no route.
        if (want.nCost < 0) {
            if (!bRelaxedPrepared) {
                relaxed.Prepare(RelaxedOracleRules(p));
                bRelaxedPrepared = true;
            }
            EXPECT_EQ(nCost >= 0, relaxed.Solve(pt[0], pt[1]).nCost >= 0);
        } else {
            EXPECT_GE(nCost, 0);
        }
        if (nCost < 0)
            continue;
        nFound++;
        ExpectConnected();
        if (want.nCost >= 0 && p->nRetryPass[0] + p->nRetryPass[1] == 0) {
            EXPECT_EQ(nCost, want.nCost);
            nGap += std::abs(nCost - want.nCost);
            nWorse += nCost > want.nCost;
            nCheaper += nCost < want.nCost;
        }
    }
    EXPECT_GT(nFound, 150);
    printf("demo map: %d legs, %d dearer and %d cheaper than the oracle's, gap %lld\n", nFound,
           nWorse, nCheaper, (long long)nGap);
}

} // namespace
