// The reference route search of the tests and the benchmark: its moves on a small hand-made
// junction, read off the graph it builds with the search's own cost and permission tests, and
// its least costs against every walk of random graphs.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "tests/gpslib/algorithm/searchtesting.h"

#include <functional>

namespace
{

class LEGORACLETEST : public SEARCHTEST
{
protected:
    // Opens the graph with a search over it, and reads it into the oracle.
    void Load(const ROADGRAPH& graph)
    {
        g = graph;
        // The search holds objects of the files it was made over.
        pSearch.reset();
        OpenGraph(g);
        Prepare(g, OnJunction(0), OnJunction(1));
        oracle.Load(pDB.get());
        Rules();
    }
    // Builds the oracle's graph for the controller's current preferences.
    void Rules(const std::function<void(LEGRULES*)>& change = nullptr)
    {
        LEGRULES rules = OracleRules(pSearch.get());
        if (change)
            change(&rules);
        oracle.Prepare(rules);
    }
    // The cost of moving on from junction j, arrived by graph segment nFrom (-1: a route
    // point), through graph segment nTo; in reverse as LEGORACLE::MoveCost reads it.
    int Move(int j, int nFrom, int nTo, bool bReverse, int nPhase = 0, int* pPhase = nullptr)
    {
        return oracle.MoveCost(0, g.JunctionId(j), nFrom < 0 ? 0 : g.SegmentId(nFrom),
                               g.SegmentId(nTo), bReverse, nPhase, pPhase);
    }
    // The stored length of graph segment s.
    int Length(int s)
    {
        DWORD nId = g.SegmentId(s);
        AREA* pArea = pDB->GetArea(0, nId >> 16);
        int nLength = int(pArea->GetSegment(int(nId & 0xFFFF))->nSegmentLen);
        pDB->ReleaseObject(pArea);
        return nLength;
    }
    // The search's cost of nLength metres of graph segment s (-1: all of it).
    int PartCost(int s, int nLength = -1)
    {
        DWORD nId = g.SegmentId(s);
        AREA* pArea = pDB->GetArea(0, nId >> 16);
        const SEGMENT* p = pArea->GetSegment(int(nId & 0xFFFF));
        int nClass = GEODB::GetSegmentClass(pArea, nId, -1);
        int nSpeed = p->pRule->Num_SpeedLimit;
        if (p->pRule->FOW == 6)
            nSpeed = nSpeed * 80 / 100;
        int nLen = nLength < 0 ? int(p->nSegmentLen) : nLength;
        pDB->ReleaseObject(pArea);
        return pSearch->SegmentCost(nClass > 15 ? nClass - 16 : nClass, nLen, nSpeed, 0);
    }
    LEGPOINT At(int j) const { return OraclePoint(g, OnJunction(j)); }

    ROADGRAPH g;
    LEGORACLE oracle;
};

// A junction X with four roads: west (a), east (b, 20 m, U-turns allowed), north (c, 40 m,
// U-turns allowed), south (d); a roundabout road e on from b's end, a resident-only road f on
// from c's end, and a banned turn a -> d at X.
struct RULEGRAPH {
    ROADGRAPH g;
    int X, W, E, N, S, E2, N2;
    int a, b, c, d, e, f;
};

RULEGRAPH MakeRuleGraph()
{
    RULEGRAPH r;
    ROADGRAPH& g = r.g;
    int A = g.AddArea(0);
    r.X = g.AddJunction(A, 0, 0), r.W = g.AddJunction(A, -300, 0), r.E = g.AddJunction(A, 20, 0);
    r.N = g.AddJunction(A, 0, 40), r.S = g.AddJunction(A, 0, -300);
    r.E2 = g.AddJunction(A, 320, 0), r.N2 = g.AddJunction(A, 0, 340);
    r.a = g.AddSegment(r.W, r.X);
    RGSEGMENT s;
    s.nFrom = r.X, s.nTo = r.E, s.nFlags |= SEGFLAG_UTURN;
    r.b = g.AddSegment(s);
    s.nTo = r.N;
    r.c = g.AddSegment(s);
    r.d = g.AddSegment(r.X, r.S);
    s = RGSEGMENT();
    s.nFrom = r.E, s.nTo = r.E2, s.nFow = 4;
    r.e = g.AddSegment(s);
    s = RGSEGMENT();
    s.nFrom = r.N, s.nTo = r.N2, s.nRestrictions = 0x10;
    r.f = g.AddSegment(s);
    g.Ban(r.X, r.a, r.d);
    return r;
}

TEST_F(LEGORACLETEST, EachMoveFollowsTheRules)
{
    RULEGRAPH r = MakeRuleGraph();
    Load(r.g);
    enum { PLAIN, UTURNS, SHORTEST };
    struct CASE {
        const char* szName;
        int nPrefs;
        int j, nFrom, nTo;
        bool bReverse;
        int nPhase;
        // The cost: the segment driven (nTo) plus the roundabout entry and the U-turn
        // penalties when set; refused when bRefused.
        bool bRefused;
        bool bRoundabout, bUTurn;
        int nPhaseAfter;
    } aCases[] = {
        {"straight on", PLAIN, r.X, r.a, r.b, false, 0, false, false, false, 0},
        {"from the route point", PLAIN, r.X, -1, r.d, false, 0, false, false, false, 0},
        {"banned turn", PLAIN, r.X, r.a, r.d, false, 0, true, false, false, 0},
        {"banned turn, reverse", PLAIN, r.X, r.d, r.a, true, 0, true, false, false, 0},
        {"the turn the other way", PLAIN, r.X, r.d, r.a, false, 0, false, false, false, 0},
        {"the turn the other way, reverse", PLAIN, r.X, r.a, r.d, true, 0, false, false, false, 0},
        {"U-turn not allowed", PLAIN, r.X, r.c, r.c, false, 0, true, false, false, 0},
        {"U-turn on 40 m", UTURNS, r.X, r.c, r.c, false, 0, false, false, true, 0},
        {"U-turn on 40 m, reverse", UTURNS, r.X, r.c, r.c, true, 0, false, false, true, 0},
        {"U-turn on 20 m", UTURNS, r.X, r.b, r.b, false, 0, true, false, false, 0},
        {"U-turn where the road allows none", UTURNS, r.X, r.a, r.a, false, 0, true, false, false,
         0},
        {"entering the roundabout", PLAIN, r.E, r.b, r.e, false, 0, false, true, false, 0},
        {"entering it, shortest", SHORTEST, r.E, r.b, r.e, false, 0, false, false, false, 0},
        {"entering it from the route point", PLAIN, r.E, -1, r.e, false, 0, false, true, false, 0},
        {"entering it, reverse", PLAIN, r.E, r.e, r.b, true, 0, false, true, false, 0},
        {"leaving it", PLAIN, r.E, r.e, r.b, false, 0, false, false, false, 0},
        {"leaving it, reverse", PLAIN, r.E, r.b, r.e, true, 0, false, false, false, 0},
        // Through traffic enters a resident-only road only to end inside its area.
        {"resident road from a through road", PLAIN, r.N, r.c, r.f, false, 0, false, false, false,
         1},
        {"through road from inside the area", PLAIN, r.N, r.f, r.c, false, 1, true, false, false,
         0},
        {"resident road from the route point", PLAIN, r.N, -1, r.f, false, 0, false, false, false,
         0},
        {"out of the resident road, reverse", PLAIN, r.N, r.c, r.f, true, 0, false, false, false,
         0},
        {"out of the resident road, reverse, inside the area", PLAIN, r.N, r.c, r.f, true, 1, true,
         false, false, 0},
        {"into the resident road, reverse", PLAIN, r.N, r.f, r.c, true, 1, false, false, false, 0},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        algo.bUTurn = c.nPrefs == UTURNS;
        algo.nUTurnPenalty = c.nPrefs == UTURNS ? 500 : 0;
        algo.nShortestWeight = c.nPrefs == SHORTEST ? 100 : 0;
        Rules();
        int nPhase = -1;
        int nCost = Move(c.j, c.nFrom, c.nTo, c.bReverse, c.nPhase, &nPhase);
        if (c.bRefused) {
            EXPECT_EQ(nCost, -1);
            continue;
        }
        int nExpected = PartCost(c.nTo);
        if (c.bRoundabout)
            nExpected += pSearch->SegmentCost(8, 20, 36, 0);
        if (c.bUTurn)
            nExpected += pSearch->SegmentCost(8, 500, 50, 0);
        EXPECT_EQ(nCost, nExpected);
        if (!c.bReverse) {
            EXPECT_EQ(nPhase, c.nPhaseAfter);
        }
    }
    algo.bUTurn = 0, algo.nUTurnPenalty = 0, algo.nShortestWeight = 0;

    // One-way and permission rules come through the search's permission test.
    ROADGRAPH oneWay = r.g;
    oneWay.aSegments[size_t(r.d)].nFlags = SEGFLAG_OPEN_BACKWARD; // only S -> X
    Load(oneWay);
    EXPECT_EQ(Move(r.X, r.b, r.d, false), -1);
    EXPECT_EQ(Move(r.X, r.b, r.d, true), PartCost(r.d));
    algo.bIgnoreOneWay = 1;
    Rules();
    EXPECT_EQ(Move(r.X, r.b, r.d, false), PartCost(r.d));
    algo.bIgnoreOneWay = 0;
    Rules([&](LEGRULES* p) { p->avoided.insert({0, g.SegmentId(r.d)}); });
    EXPECT_EQ(Move(r.X, r.b, r.d, true), -1);
    EXPECT_EQ(Move(r.X, r.b, r.a, false), PartCost(r.a));
}

TEST_F(LEGORACLETEST, ThroughTrafficKeepsOffResidentRoads)
{
    // A - B - C the long way, A - R - C through a resident-only road.
    ROADGRAPH graph;
    int M = graph.AddArea(0);
    int A = graph.AddJunction(M, 0, 0), B = graph.AddJunction(M, 1000, 1000);
    int C = graph.AddJunction(M, 2000, 0), R = graph.AddJunction(M, 1000, 0);
    int AB = graph.AddSegment(A, B);
    graph.AddSegment(B, C);
    RGSEGMENT s;
    s.nFrom = A, s.nTo = R, s.nRestrictions = 0x10;
    int AR = graph.AddSegment(s);
    s.nFrom = R, s.nTo = C;
    graph.AddSegment(s);
    int nDirect = graph.AddJunction(M, -500, 0), D = graph.AddJunction(M, 2500, 0);
    graph.AddSegment(nDirect, A);
    graph.AddSegment(C, D);
    Load(graph);
    LEGANSWER through = oracle.Solve(At(nDirect), At(D));
    ASSERT_EQ(through.aSegments.size(), 4u);
    EXPECT_EQ(through.aSegments[1].second, g.SegmentId(AB));
    // From a route point itself the resident road may be used, at either end.
    LEGANSWER local = oracle.Solve(At(A), At(C));
    ASSERT_EQ(local.aSegments.size(), 2u);
    EXPECT_EQ(local.aSegments[0].second, g.SegmentId(AR));
    LEGANSWER into = oracle.Solve(At(nDirect), At(C));
    ASSERT_EQ(into.aSegments.size(), 3u);
    EXPECT_EQ(into.aSegments[1].second, g.SegmentId(AR));
    LEGANSWER outOf = oracle.Solve(At(C), At(nDirect));
    ASSERT_EQ(outOf.aSegments.size(), 3u);
    EXPECT_EQ(outOf.aSegments[1].second, g.SegmentId(AR));
}

TEST_F(LEGORACLETEST, APointOnASegmentLeavesItOnlyWhereItMay)
{
    // The start lies on the one-way W -> X, 100 m from X: the route to W cannot turn back
    // on it, U-turns or not, and the route north pays for those 100 m only.
    RULEGRAPH r = MakeRuleGraph();
    r.g.aSegments[size_t(r.a)].nFlags = SEGFLAG_OPEN_FORWARD;
    Load(r.g);
    int L = Length(r.a);
    LEGPOINT start = OraclePoint(g, OnSegment(r.a, L - 100));
    EXPECT_EQ(oracle.Solve(start, At(r.W)).nCost, -1);
    algo.bUTurn = 1;
    Rules();
    EXPECT_EQ(oracle.Solve(start, At(r.W)).nCost, -1);
    LEGANSWER on = oracle.Solve(start, At(r.N));
    EXPECT_EQ(on.nCost, PartCost(r.a, 100) + PartCost(r.c));
    // A target on c 7 m from X: the route ends on c.
    LEGANSWER ahead = oracle.Solve(At(r.W), OraclePoint(g, OnSegment(r.c, 7)));
    EXPECT_EQ(ahead.nCost, PartCost(r.a) + PartCost(r.c, 7));
    ASSERT_EQ(ahead.aSegments.size(), 2u);
    EXPECT_EQ(ahead.aSegments[0].second, g.SegmentId(r.a));
    EXPECT_EQ(ahead.aSegments[1].second, g.SegmentId(r.c));
    algo.bUTurn = 0;
}

// Every walk of at most nMax moves from start to target, move by move through the oracle's
// graph: the least cost the rules allow.
int BruteForce(const LEGORACLE& o, const ROADGRAPH& g, int nStart, int nTarget, int nMax)
{
    int nBest = nStart == nTarget ? 0 : -1;
    std::function<void(int, int, int, int, int)> extend = [&](int j, int nArrived, int nPhase,
                                                              int nCost, int nMoves) {
        if (nMoves > 0 && j == nTarget && (nBest < 0 || nCost < nBest))
            nBest = nCost;
        if (nMoves == nMax)
            return;
        for (int s : g.Connections(j)) {
            const RGSEGMENT& seg = g.aSegments[size_t(s)];
            int nPhaseAfter = 0;
            int m = o.MoveCost(0, g.JunctionId(j), nArrived < 0 ? 0 : g.SegmentId(nArrived),
                               g.SegmentId(s), 0, nPhase, &nPhaseAfter);
            if (m < 0)
                continue;
            extend(seg.nFrom == j ? seg.nTo : seg.nFrom, s, nPhaseAfter, nCost + m, nMoves + 1);
        }
    };
    extend(nStart, -1, 0, 0, 0);
    return nBest;
}

TEST_F(LEGORACLETEST, LeastCostsMatchEveryWalkOfRandomGraphs)
{
    const int MAX_MOVES = 7;
    int nCompared = 0;
    for (unsigned nSeed = 1; nSeed <= 12; nSeed++) {
        RANDOMGRAPHPLAN plan;
        plan.nSeed = nSeed;
        plan.nRows = plan.nCols = 3;
        plan.nOneWayPercent = 30, plan.nBannedPercent = 40, plan.nTollPercent = 10;
        algo.bUTurn = nSeed % 2;
        algo.nUTurnPenalty = 300;
        algo.bToll = nSeed % 3 != 0;
        Load(RandomRoadGraph(plan));
        for (int s = 0; s < 9; s += 4) {
            for (int t = 0; t < 9; t += 3) {
                SCOPED_TRACE("seed " + std::to_string(nSeed) + " from " + std::to_string(s) +
                             " to " + std::to_string(t));
                LEGANSWER answer = oracle.Solve(At(s), At(t));
                int nBrute = BruteForce(oracle, g, s, t, MAX_MOVES);
                if (answer.nCost < 0) {
                    EXPECT_EQ(nBrute, -1);
                    continue;
                }
                if (int(answer.aSegments.size()) > MAX_MOVES) {
                    EXPECT_TRUE(nBrute < 0 || nBrute >= answer.nCost);
                    continue;
                }
                EXPECT_EQ(nBrute, answer.nCost);
                // The route returned joins start and target segment by segment.
                int nAt = s;
                for (const std::pair<int, DWORD>& step : answer.aSegments) {
                    int nSeg = g.SegmentOf(step.first, step.second);
                    ASSERT_GE(nSeg, 0);
                    const RGSEGMENT& seg = g.aSegments[size_t(nSeg)];
                    ASSERT_TRUE(seg.nFrom == nAt || seg.nTo == nAt) << step.second;
                    nAt = seg.nFrom == nAt ? seg.nTo : seg.nFrom;
                }
                EXPECT_EQ(nAt, t);
                nCompared++;
            }
        }
    }
    EXPECT_GT(nCompared, 60);
}

} // namespace
