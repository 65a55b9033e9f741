// The reference route search of the tests and the benchmark: its per-move rules on small
// hand-made graphs, and its least costs against every walk of random graphs.
#include "tests/gpslib/algorithm/graphtesting.h"
#include "tests/tools/routeoracle.h"

namespace
{

class ROUTEORACLETEST : public GRAPHTEST
{
protected:
    ROUTEORACLE& Load(const ROADGRAPH& graph)
    {
        g = graph;
        OpenGraph(g);
        EXPECT_TRUE(oracle.Load(pDB.get(), 0));
        return oracle;
    }
    int O(int j) const { return oracle.FindJunction(g.JunctionId(j)); }
    // The cost of moving on from junction j, arrived by graph segment nFrom (-1: a route
    // point), through graph segment nTo.
    int64_t Move(int j, int nFrom, int nTo, bool bReverse, const ORACLERULES& rules) const
    {
        return oracle.MoveCost(O(j), nFrom < 0 ? -1 : g.Connection(j, nFrom), g.Connection(j, nTo),
                               bReverse, rules);
    }
    int64_t SegmentCost(int s) const
    {
        const ORACLESEGMENT& seg = oracle.aSegments[size_t(oracle.FindSegment(g.SegmentId(s)))];
        return OracleSegmentCost(seg.nFrc, seg.nLength, seg.nSpeed, 0);
    }

    ROADGRAPH g;
    ROUTEORACLE oracle;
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

TEST_F(ROUTEORACLETEST, EachMoveFollowsTheRules)
{
    RULEGRAPH r = MakeRuleGraph();
    Load(r.g);
    ORACLERULES rules;
    ORACLERULES uturns = rules;
    uturns.bUTurn = 1, uturns.nUTurnPenalty = 500;
    ORACLERULES shortest = rules;
    shortest.nShortestWeight = 100;
    int64_t nUTurn = OracleSegmentCost(8, 500, 50, 0);
    int64_t nRoundabout = OracleSegmentCost(8, 20, 36, 0);
    ORACLESEGMENT e = oracle.aSegments[size_t(oracle.FindSegment(g.SegmentId(r.e)))];
    ASSERT_EQ(e.nFow, 4);
    struct CASE {
        const char* szName;
        int j, nFrom, nTo;
        bool bReverse;
        const ORACLERULES* pRules;
        int64_t nCost; // -1 refused
    } aCases[] = {
        {"straight on", r.X, r.a, r.b, false, &rules, SegmentCost(r.b)},
        {"from the route point", r.X, -1, r.d, false, &rules, SegmentCost(r.d)},
        {"banned turn", r.X, r.a, r.d, false, &rules, -1},
        {"banned turn, reverse", r.X, r.d, r.a, true, &rules, -1},
        {"the turn the other way", r.X, r.d, r.a, false, &rules, SegmentCost(r.a)},
        {"U-turn not allowed", r.X, r.c, r.c, false, &rules, -1},
        {"U-turn on 40 m", r.X, r.c, r.c, false, &uturns, SegmentCost(r.c) + nUTurn},
        {"U-turn on 20 m", r.X, r.b, r.b, false, &uturns, -1},
        {"U-turn where the road allows none", r.X, r.a, r.a, false, &uturns, -1},
        {"entering the roundabout", r.E, r.b, r.e, false, &rules, SegmentCost(r.e) + nRoundabout},
        {"entering it, shortest", r.E, r.b, r.e, false, &shortest, SegmentCost(r.e)},
        {"leaving it, reverse", r.E, r.b, r.e, true, &rules, SegmentCost(r.e) + nRoundabout},
        {"resident road from a through road", r.N, r.c, r.f, false, &rules, -1},
        {"resident road from the route point", r.N, -1, r.f, false, &rules, SegmentCost(r.f)},
        {"out of the resident road, reverse", r.N, r.c, r.f, true, &rules, -1},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(Move(c.j, c.nFrom, c.nTo, c.bReverse, *c.pRules), c.nCost) << c.szName;

    // One-way and permission rules come through the permission test.
    ROADGRAPH oneWay = r.g;
    oneWay.aSegments[size_t(r.d)].nFlags = SEGFLAG_OPEN_BACKWARD; // only S -> X
    Load(oneWay);
    EXPECT_EQ(Move(r.X, r.b, r.d, false, rules), -1);
    EXPECT_EQ(Move(r.X, r.b, r.d, true, rules), SegmentCost(r.d));
    ORACLERULES ignore = rules;
    ignore.bIgnoreOneWay = 1;
    EXPECT_EQ(Move(r.X, r.b, r.d, false, ignore), SegmentCost(r.d));
    ORACLERULES avoid = rules;
    avoid.avoided.insert(g.SegmentId(r.d));
    EXPECT_EQ(Move(r.X, r.b, r.d, true, avoid), -1);
}

TEST_F(ROUTEORACLETEST, ThroughTrafficKeepsOffResidentRoads)
{
    // A - B - C the long way, A - R - C through a resident-only road.
    ROADGRAPH graph;
    int M = graph.AddArea(0);
    int A = graph.AddJunction(M, 0, 0), B = graph.AddJunction(M, 1000, 1000);
    int C = graph.AddJunction(M, 2000, 0), R = graph.AddJunction(M, 1000, 0);
    graph.AddSegment(A, B);
    graph.AddSegment(B, C);
    RGSEGMENT s;
    s.nFrom = A, s.nTo = R, s.nRestrictions = 0x10;
    graph.AddSegment(s);
    s.nFrom = R, s.nTo = C;
    graph.AddSegment(s);
    int nDirect = graph.AddJunction(M, -500, 0), D = graph.AddJunction(M, 2500, 0);
    graph.AddSegment(nDirect, A);
    graph.AddSegment(C, D);
    Load(graph);
    ORACLERULES rules;
    ORACLEANSWER through = oracle.Search({{O(nDirect)}}, {{O(D)}}, rules);
    ASSERT_EQ(through.aRoute.size(), 4u);
    EXPECT_EQ(through.aRoute[1].second, O(B));
    // From a route point itself the resident road may be used, at either end.
    ORACLEANSWER local = oracle.Search({{O(A)}}, {{O(C)}}, rules);
    ASSERT_EQ(local.aRoute.size(), 2u);
    EXPECT_EQ(local.aRoute[0].second, O(R));
    EXPECT_EQ(oracle.Search({{O(nDirect)}}, {{O(C)}}, rules).aRoute.size(), 3u);
    EXPECT_EQ(oracle.Search({{O(nDirect)}}, {{O(C)}}, rules).aRoute[1].second, O(R));
}

TEST_F(ROUTEORACLETEST, APointOnASegmentLeavesItOnlyAhead)
{
    // The start lies on W - X, 100 m from X, seeded as X reached along a: without U-turns
    // the route to W cannot turn back on a.
    RULEGRAPH r = MakeRuleGraph();
    Load(r.g);
    ORACLERULES rules;
    int nAtX = g.Connection(r.X, r.a);
    ORACLESEED start = {O(r.X), 100, nAtX};
    EXPECT_EQ(oracle.Search({start}, {{O(r.W)}}, rules).nCost, -1);
    rules.bUTurn = 1;
    ORACLEANSWER back = oracle.Search({start}, {{O(r.N)}}, rules);
    EXPECT_EQ(back.nCost, 100 + SegmentCost(r.c));
    // A target seeded on c, left by c towards N: the route ends on c.
    ORACLESEED target = {O(r.X), 7, g.Connection(r.X, r.c)};
    ORACLEANSWER ahead = oracle.Search({{O(r.W)}}, {target}, rules);
    EXPECT_EQ(ahead.nCost, SegmentCost(r.a) + 7);
    ASSERT_EQ(ahead.aRoute.size(), 1u);
    EXPECT_EQ(ahead.aRoute[0].second, O(r.X));
}

// Every walk of at most nMax moves from start to target, each split into a forward and a
// reverse half at every junction: the least cost the rules allow.
int64_t BruteForce(const ROUTEORACLE& o, int nStart, int nTarget, const ORACLERULES& rules,
                   int nMax)
{
    int64_t nBest = -1;
    std::vector<std::pair<int, int>> walk; // (junction, connection taken)
    auto indexAt = [&](int j, int nSegment) {
        const std::vector<ORACLECONNECTION>& a = o.aJunctions[size_t(j)].aConns;
        for (size_t k = 0; k < a.size(); k++)
            if (a[k].nSegment == nSegment)
                return int(k);
        return -1;
    };
    std::function<void(int)> extend = [&](int j) {
        if (j == nTarget) {
            int n = int(walk.size());
            std::vector<int> aJunc, aArrived(size_t(n) + 1, -1);
            for (auto& w : walk)
                aJunc.push_back(w.first);
            aJunc.push_back(nTarget);
            for (int t = 1; t <= n; t++)
                aArrived[size_t(t)] =
                    indexAt(aJunc[size_t(t)], o.aJunctions[size_t(aJunc[size_t(t - 1)])]
                                                  .aConns[size_t(walk[size_t(t - 1)].second)]
                                                  .nSegment);
            for (int t = 0; t <= n; t++) {
                int64_t nCost = 0;
                bool bOk = true;
                for (int s = 0; s < t && bOk; s++) {
                    int64_t m = o.MoveCost(aJunc[size_t(s)], aArrived[size_t(s)],
                                           walk[size_t(s)].second, false, rules);
                    bOk = m >= 0;
                    nCost += m;
                }
                int64_t m = o.MeetCost(aJunc[size_t(t)], aArrived[size_t(t)],
                                       t < n ? walk[size_t(t)].second : -1, rules);
                bOk = bOk && m >= 0;
                nCost += m;
                for (int s = t; s < n && bOk; s++) {
                    int nLeave = s + 1 < n ? walk[size_t(s + 1)].second : -1;
                    int64_t c = o.MoveCost(aJunc[size_t(s + 1)], nLeave, aArrived[size_t(s + 1)],
                                           true, rules);
                    bOk = c >= 0;
                    nCost += c;
                }
                if (bOk && (nBest < 0 || nCost < nBest))
                    nBest = nCost;
            }
        }
        if (int(walk.size()) == nMax)
            return;
        const ORACLEJUNCTION& junc = o.aJunctions[size_t(j)];
        for (int i = 0; i < int(junc.aConns.size()); i++) {
            if (junc.aConns[size_t(i)].nOther < 0)
                continue;
            walk.push_back({j, i});
            extend(junc.aConns[size_t(i)].nOther);
            walk.pop_back();
        }
    };
    extend(nStart);
    return nBest;
}

TEST_F(ROUTEORACLETEST, LeastCostsMatchEveryWalkOfRandomGraphs)
{
    const int MAX_MOVES = 7;
    int nCompared = 0;
    for (unsigned nSeed = 1; nSeed <= 12; nSeed++) {
        RANDOMGRAPHPLAN plan;
        plan.nSeed = nSeed;
        plan.nRows = plan.nCols = 3;
        plan.nOneWayPercent = 30, plan.nBannedPercent = 40, plan.nTollPercent = 10;
        Load(RandomRoadGraph(plan));
        ORACLERULES rules;
        rules.bUTurn = nSeed % 2;
        rules.nUTurnPenalty = 300;
        rules.bToll = nSeed % 3 != 0;
        for (int s = 0; s < 9; s += 4) {
            for (int t = 0; t < 9; t += 3) {
                SCOPED_TRACE("seed " + std::to_string(nSeed) + " from " + std::to_string(s) +
                             " to " + std::to_string(t));
                ORACLEANSWER answer = oracle.Search({{s}}, {{t}}, rules);
                int64_t nBrute = BruteForce(oracle, s, t, rules, MAX_MOVES);
                if (answer.nCost < 0) {
                    EXPECT_EQ(nBrute, -1);
                    continue;
                }
                if (int(answer.aRoute.size()) > MAX_MOVES) {
                    EXPECT_TRUE(nBrute < 0 || nBrute >= answer.nCost);
                    continue;
                }
                EXPECT_EQ(nBrute, answer.nCost);
                // The route returned joins start and target connection by connection.
                int nAt = s;
                for (const std::pair<int, int>& step : answer.aRoute) {
                    const ORACLESEGMENT& seg = oracle.aSegments[size_t(step.first)];
                    bool bJoins = false;
                    for (const ORACLECONNECTION& c : oracle.aJunctions[size_t(nAt)].aConns)
                        bJoins = bJoins || (c.nSegment == step.first && c.nOther == step.second);
                    EXPECT_TRUE(bJoins) << seg.nId;
                    nAt = step.second;
                }
                EXPECT_EQ(nAt, t);
                nCompared++;
            }
        }
    }
    EXPECT_GT(nCompared, 60);
}

} // namespace
