// The route search against the textbook oracle: random writer-built graphs (one-way roads,
// banned turns, mixed speeds) and the demo map.
#include "tests/gpslib/algorithm/searchtesting.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapformat.h"

#include <cstdlib>
#include <random>

namespace
{

class ROUTESEARCH : public SEARCHTEST
{
};

// Graphs whose every road is at most MaxSpeed, without roundabouts (whose entry the two
// directions charge on different sides) and on levels 0 to 3 only.
RANDOMGRAPHPLAN ExactPlan(unsigned nSeed)
{
    RANDOMGRAPHPLAN plan;
    plan.nSeed = nSeed;
    plan.nRows = 5;
    plan.nCols = 5;
    plan.aLevels = {0, 2, 3};
    plan.aSpeeds = {20, 30, 50, 70, 90, 120};
    plan.aFows = {1, 2, 3, 6};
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
    bool bPrepared = false;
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
            relaxed.Prepare(RelaxedOracleRules(p));
            bPrepared = true;
        }
        RunToEnd(p);
        int nCost = p->nIsolationType == 0 ? p->nBestCost : -1;
        LEGANSWER want = oracle.Solve(pt[0], pt[1]);
        EXPECT_EQ(nCost >= 0, relaxed.Solve(pt[0], pt[1]).nCost >= 0);
        if (nCost < 0)
            continue;
        nFound++;
        ExpectConnected();
        if (want.nCost >= 0 && p->nRetryPass[0] + p->nRetryPass[1] == 0) {
            // Level pruning and the stop rule's margin may cost more. The search charges a
            // roundabout entry only in its forward half (the reverse half charges the exit
            // instead), so a leg whose entry lies in the reverse half may come out one entry
            // cheaper than the oracle, which charges every entry.
            EXPECT_GE(nCost, want.nCost - p->SegmentCost(8, 20, 36, 0));
            nGap += std::abs(nCost - want.nCost);
            nWorse += nCost > want.nCost;
            nCheaper += nCost < want.nCost;
        }
    }
    EXPECT_GT(nFound, 150);
    // The gap as measured: 2 legs dearer and 3 cheaper by a roundabout entry, of 181.
    EXPECT_LE(nWorse, 4);
    EXPECT_LE(nCheaper, 6);
    printf("demo map: %d legs, %d dearer and %d cheaper than the oracle's, gap %lld\n", nFound,
           nWorse, nCheaper, (long long)nGap);
}

} // namespace
