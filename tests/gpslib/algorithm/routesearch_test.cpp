// The route search against the textbook oracle: random writer-built graphs (one-way roads,
// banned turns, mixed speeds) and the demo map.
#include "tests/gpslib/algorithm/searchtesting.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/decodehelper.h"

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
        ROUTEORACLE oracle, relaxed;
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
            ORACLEANSWER want = oracle.Solve(OraclePoint(g, pa), OraclePoint(g, pb));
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

} // namespace
