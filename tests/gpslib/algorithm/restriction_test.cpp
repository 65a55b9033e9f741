// The controller's avoided roads: the R2 walk that avoids the R2 segment over an avoided main
// road, the per-file tables and their binary search, the mapping between base connections
// and R2 connections, and the route's per-file segment lookups; on writer-built graphs with
// an R2 level.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/restriction.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/decodehelper.h"
#include "tests/gpslib/algorithm/graphtesting.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace
{

// A main road P0 - P1 - P2 - P3 (area M, level 0) going on to P5 (area M2, level 1), with R2
// twins at P0, P3 and P5 and the R2 segments T0 - T3 and T3 - T5 over it; side roads from P1
// and P3 into an area of level 2, and one of level 3 from P2. At P3 a side road comes
// between the two main roads in connection order. P1 and T0 lie off the line so that no
// junction id of the fixture is also a segment id.
struct R2GRAPH {
    ROADGRAPH g;
    int M, M2, N, N3, R;
    int P0, P1, P2, P3, P5, Q1, Q3, Q2, T0, T3, T5;
    int m0, m1, m2, m3, q1, q3, q2, r0, r1;
};

R2GRAPH MakeR2Graph(bool bFork = false)
{
    R2GRAPH x;
    ROADGRAPH& g = x.g;
    x.M = g.AddArea(0), x.N = g.AddArea(2), x.R = g.AddArea(4), x.M2 = g.AddArea(1);
    x.N3 = g.AddArea(3);
    x.P0 = g.AddJunction(x.M, 0, 0), x.P1 = g.AddJunction(x.M, 1000, -200);
    x.P2 = g.AddJunction(x.M, 2000, 0), x.P3 = g.AddJunction(x.M, 3000, 0);
    x.P5 = g.AddJunction(x.M2, 4000, 0);
    x.Q1 = g.AddJunction(x.N, 1000, -1000), x.Q3 = g.AddJunction(x.N, 3000, -1000);
    x.Q2 = g.AddJunction(x.N3, 2000, 1000);
    x.T3 = g.AddJunction(x.R, 3000, 0), x.T5 = g.AddJunction(x.R, 4000, 0);
    x.T0 = g.AddJunction(x.R, 0, -50);
    RGSEGMENT s;
    s.nSpeed = 90, s.nFow = 1;
    auto add = [&](int a, int b, int nArea) {
        s.nFrom = a, s.nTo = b, s.nArea = nArea;
        return g.AddSegment(s);
    };
    x.m0 = add(x.P0, x.P1, x.M);
    x.m1 = add(x.P1, x.P2, x.M);
    x.m2 = add(x.P2, x.P3, x.M);
    s.nSpeed = 30, s.nFow = 3;
    x.q1 = add(x.P1, x.Q1, x.N);
    x.q3 = add(x.P3, x.Q3, x.N);
    x.q2 = add(x.P2, x.Q2, bFork ? x.M : x.N3); // in M it is a second main road at P2
    s.nSpeed = 90, s.nFow = 1;
    x.m3 = add(x.P3, x.P5, x.M2);
    s.nLength = 3000;
    x.r0 = add(x.T0, x.T3, x.R);
    s.nLength = 1000;
    x.r1 = add(x.T3, x.T5, x.R);
    g.Twin(x.P0, x.T0);
    g.Twin(x.P3, x.T3);
    g.Twin(x.P5, x.T5);
    return x;
}

class R2TEST : public GRAPHTEST
{
protected:
    void Open(bool bFork = false)
    {
        x = MakeR2Graph(bFork);
        OpenGraph(x.g);
        pAlgo.reset(new ALGORITHM);
    }
    void SetUp() override
    {
        GRAPHTEST::SetUp();
        Open();
    }
    void TearDown() override
    {
        pAlgo.reset();
        aHeld.clear();
        GRAPHTEST::TearDown();
    }
    int J(int j) const { return int(x.g.JunctionId(j)); }
    int S(int s) const { return int(x.g.SegmentId(s)); }
    RESTRICTION Avoid(int j, int s) const { return {J(j), s < 0 ? 0 : S(s), 0}; }
    // The junction record of graph junction j, with its area held until the test ends.
    const JUNCTION* Junction(int j, AREA** ppArea)
    {
        *ppArea = pDB->GetArea(0, DWORD(J(j)) >> 16);
        aHeld.emplace_back(*ppArea, [this](AREA* p) { pDB->ReleaseObject(p); });
        return (*ppArea)->GetJunction(J(j) & 0xFFFF);
    }

    R2GRAPH x;
    std::unique_ptr<ALGORITHM> pAlgo;
    std::vector<std::unique_ptr<AREA, std::function<void(AREA*)>>> aHeld;
};

class RESTRICTIONS : public R2TEST
{
};
class R2MAPPING : public R2TEST
{
};

bool SameRecord(const RESTRICTION& a, const RESTRICTION& b)
{
    return a.nJunctionId == b.nJunctionId && a.nSegmentId == b.nSegmentId && a.nFileId == b.nFileId;
}

// ---- Avoided roads ---------------------------------------------------------------------------

TEST_F(RESTRICTIONS, PiecesOffTheMainRoadsAreAddedAlone)
{
    struct CASE {
        const char* szName;
        int nJunction, nSegment, nHasR2;
    } aCases[] = {
        {"junction alone", x.P1, -1, -1},
        {"class 2 segment", x.Q1, x.q1, -1},
        {"class 3 segment", x.Q2, x.q2, -1},
        {"main road said to have no twin", x.P1, x.m0, 0},
    };
    for (const CASE& c : aCases) {
        ALGORITHM algo;
        RESTRICTION r = Avoid(c.nJunction, c.nSegment);
        EXPECT_EQ(algo.AddRestriction(r, c.nHasR2), 0) << c.szName;
        ASSERT_EQ(algo.lRestrictions.GetCount(), 1) << c.szName;
        EXPECT_TRUE(SameRecord(algo.lRestrictions[0], r)) << c.szName;
        EXPECT_EQ(algo.lR2Chain.GetCount(), 0) << c.szName;
        EXPECT_EQ(algo.LastR2Restriction.nFileId, -1) << c.szName;
    }
}

TEST_F(RESTRICTIONS, AMainRoadAvoidsTheR2SegmentOverIt)
{
    // Driven P0 -> P1: the walk goes on to P3, the first twin, and takes T3's R2 segment of
    // the same rank back to T0.
    EXPECT_EQ(pAlgo->AddRestriction(Avoid(x.P1, x.m0), -1), 2);
    ASSERT_EQ(pAlgo->lRestrictions.GetCount(), 3);
    EXPECT_TRUE(SameRecord(pAlgo->lRestrictions[0], Avoid(x.T3, x.r0)));
    EXPECT_TRUE(SameRecord(pAlgo->lRestrictions[1], Avoid(x.T0, -1)));
    EXPECT_TRUE(SameRecord(pAlgo->lRestrictions[2], Avoid(x.P1, x.m0)));
    EXPECT_TRUE(SameRecord(pAlgo->LastR2Restriction, Avoid(x.T3, x.r0)));
    RESTRICTION aChain[] = {Avoid(x.P3, -1), Avoid(x.P2, x.m2), Avoid(x.P1, x.m1),
                            Avoid(x.P0, x.m0)};
    ASSERT_EQ(pAlgo->lR2Chain.GetCount(), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(SameRecord(pAlgo->lR2Chain[i], aChain[i])) << i;

    // The next segment of the same stretch lies in the chain: no second walk.
    EXPECT_EQ(pAlgo->AddRestriction(Avoid(x.P2, x.m1), -1), 3);
    EXPECT_EQ(pAlgo->lRestrictions.GetCount(), 4);

    // A segment beyond the chain walks again, to the R2 segment T3 - T5.
    EXPECT_EQ(pAlgo->AddRestriction(Avoid(x.P5, x.m3), -1), 6);
    EXPECT_TRUE(SameRecord(pAlgo->lRestrictions[4], Avoid(x.T5, x.r1)));
    EXPECT_TRUE(SameRecord(pAlgo->lRestrictions[5], Avoid(x.T3, -1)));
    EXPECT_EQ(pAlgo->lR2Chain.GetCount(), 2);
}

TEST_F(RESTRICTIONS, TablesHoldEveryAvoidedSegmentOfItsFile)
{
    EXPECT_EQ(pAlgo->GetRestrictionTable(0), nullptr);
    EXPECT_FALSE(pAlgo->IsSegmentRestricted(0, S(x.m0)));
    pAlgo->AddRestriction(Avoid(x.P1, x.m0), -1);
    pAlgo->AddRestriction(Avoid(x.P2, x.m1), -1);
    pAlgo->AddRestriction(Avoid(x.Q1, x.q1), -1);
    pAlgo->AddRestriction(Avoid(x.Q1, x.q1), -1); // duplicates stay
    pAlgo->AddRestriction(Avoid(x.Q3, -1), -1);
    pAlgo->AddRestriction({J(x.P2), S(x.m2), 7}, 0);      // a file the tables do not cover
    EXPECT_FALSE(pAlgo->IsSegmentRestricted(0, S(x.m0))); // not built yet
    pAlgo->BuildRestrictionTables();

    for (int s : {x.m0, x.m1, x.q1, x.r0})
        EXPECT_TRUE(pAlgo->IsSegmentRestricted(0, S(s))) << s;
    for (int s : {x.m2, x.m3, x.q3, x.q2, x.r1})
        EXPECT_FALSE(pAlgo->IsSegmentRestricted(0, S(s))) << s;
    for (int j : {x.T0, x.Q3})
        EXPECT_FALSE(pAlgo->IsSegmentRestricted(0, J(j))) << j;
    EXPECT_FALSE(pAlgo->IsSegmentRestricted(7, S(x.m2)));

    RESTRICTIONTABLE* t = pAlgo->GetRestrictionTable(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(pAlgo->GetRestrictionTable(1), nullptr);
    std::vector<int> aSegments = {S(x.r0), S(x.m0), S(x.m1), S(x.q1), S(x.q1)};
    std::vector<int> aJunctions = {J(x.T3), J(x.T0), J(x.P1), J(x.P2), J(x.Q1), J(x.Q1), J(x.Q3)};
    std::sort(aSegments.begin(), aSegments.end());
    std::sort(aJunctions.begin(), aJunctions.end());
    EXPECT_EQ(
        std::vector<int>(t->lpRestrictedSegments, t->lpRestrictedSegments + t->nRestrictedSegments),
        aSegments);
    EXPECT_EQ(std::vector<int>(t->lpRestrictedJunctions,
                               t->lpRestrictedJunctions + t->nRestrictedJunctions),
              aJunctions);

    // Rebuilding refills the same tables.
    pAlgo->BuildRestrictionTables();
    EXPECT_EQ(pAlgo->GetRestrictionTable(0), t);
    EXPECT_EQ(t->nRestrictedSegments, 5);
}

TEST_F(RESTRICTIONS, ClearingForgetsTheR2ChainToo)
{
    pAlgo->AddRestriction(Avoid(x.P1, x.m0), -1);
    pAlgo->BuildRestrictionTables();
    EXPECT_TRUE(pAlgo->IsSegmentRestricted(0, S(x.r0)));
    pAlgo->ClearRestrictions();
    EXPECT_EQ(pAlgo->lRestrictions.GetCount(), 0);
    EXPECT_FALSE(pAlgo->IsSegmentRestricted(0, S(x.r0)));
    EXPECT_FALSE(pAlgo->IsSegmentRestricted(0, S(x.m0)));
    // Avoiding a segment of the stretch again avoids its R2 segment again.
    pAlgo->AddRestriction(Avoid(x.P2, x.m1), -1);
    pAlgo->BuildRestrictionTables();
    EXPECT_TRUE(pAlgo->IsSegmentRestricted(0, S(x.m1)));
    EXPECT_TRUE(pAlgo->IsSegmentRestricted(0, S(x.r0)));
}

TEST_F(RESTRICTIONS, LowerBoundFindsTheFirstOfEqualKeys)
{
    const int a[] = {1, 3, 3, 3, 7};
    struct CASE {
        int n, nKey, nFound;
    } aCases[] = {{0, 1, -1}, {1, 1, 0},  {1, 0, -1}, {1, 2, -1}, {5, 3, 1}, {5, 1, 0},
                  {5, 7, 4},  {5, 8, -1}, {5, 0, -1}, {5, 2, -1}, {4, 7, -1}};
    for (const CASE& c : aCases)
        EXPECT_EQ(SortedLowerBound(a, c.n, c.nKey), c.nFound) << c.n << " " << c.nKey;
}

TEST_F(RESTRICTIONS, RouteAreaStartFindsTheAreasFirstRecord)
{
    EXPECT_EQ(pAlgo->GetRouteFileSegments(0), nullptr);
    EXPECT_EQ(pAlgo->GetRouteAreaStart(0, 1), -1);
    auto* pFile = new FINDPATHRESULTFILE;
    pFile->nFileId = 0;
    for (int nJunction : {0x10002, 0x10005, 0x20000, 0x20001, 0x20007, 0x40003})
        pFile->lSegments.Add({nJunction + 0x100, nJunction, nullptr, 0, 0});
    pAlgo->result.lFileSegments.Add(pFile);
    auto* pEmpty = new FINDPATHRESULTFILE;
    pEmpty->nFileId = 2;
    pAlgo->result.lFileSegments.Add(pEmpty);
    EXPECT_EQ(pAlgo->GetRouteFileSegments(0), &pFile->lSegments);
    EXPECT_EQ(pAlgo->GetRouteFileSegments(1), nullptr);
    struct CASE {
        int nFile, nArea, nStart;
    } aCases[] = {{0, 1, 0},  {0, 2, 2},  {0, 3, -1}, {0, 4, 5},
                  {0, 5, -1}, {0, 0, -1}, {1, 1, -1}, {2, 1, -1}};
    for (const CASE& c : aCases)
        EXPECT_EQ(pAlgo->GetRouteAreaStart(c.nFile, c.nArea), c.nStart)
            << c.nFile << " " << c.nArea;
}

TEST_F(RESTRICTIONS, BrokenChainsAndArgumentsAreFatal)
{
    EXPECT_DEATH(pAlgo->AddRestriction(Avoid(x.P1, x.m0), 2),
                 "has_r2_pair==0 \\|\\| has_r2_pair==1");
    RESTRICTIONTABLE t;
    t.Allocate();
    EXPECT_DEATH(t.Allocate(), "lpRestrictedJunctions == NULL");
    // An R2 segment is no base segment.
    EXPECT_DEATH(pAlgo->AddRestriction(Avoid(x.T3, x.r0), -1), "main_road_class < 4");
    // Q1 does not list m0; q1 leads to no main road.
    EXPECT_DEATH(pAlgo->AddRestriction(Avoid(x.Q1, x.m0), -1), "found_this_seg");
    EXPECT_DEATH(pAlgo->AddRestriction(Avoid(x.Q1, x.q1), 1), "next_seg_at !=-1");
    Open(true); // P2 forks into two main roads and has no twin
    EXPECT_DEATH(pAlgo->AddRestriction(Avoid(x.P1, x.m0), -1), "next_seg_at == -1");
}

TEST_F(RESTRICTIONS, ARingOfMainRoadsWithoutATwinEndsTheWalk)
{
    ROADGRAPH g;
    int M = g.AddArea(0);
    int a = g.AddJunction(M, 0, 0), b = g.AddJunction(M, 1000, 0), c = g.AddJunction(M, 500, 800);
    int ab = g.AddSegment(a, b);
    g.AddSegment(b, c);
    g.AddSegment(c, a);
    // The map has an R2 level, elsewhere.
    int R = g.AddArea(4);
    g.Twin(g.AddJunction(M, 5000, 0), g.AddJunction(R, 5000, 0));
    OpenGraph(g);
    ALGORITHM algo;
    RESTRICTION r = {int(g.JunctionId(b)), int(g.SegmentId(ab)), 0};
    EXPECT_DEATH(algo.AddRestriction(r, -1), "nWalked <= nFileJunctions");
    // Said to have no twin, the same segment is added alone.
    EXPECT_EQ(algo.AddRestriction(r, 0), 0);
}

TEST_F(RESTRICTIONS, MainRoadsOfAMapWithoutAnR2LevelAreAddedAlone)
{
    // The fixture without its R2 area: P2 forks into two main roads, and nothing is twinned.
    R2GRAPH y = MakeR2Graph(true);
    ROADGRAPH g;
    for (const RGAREA& a : y.g.aAreas)
        if (a.nLevel < 4)
            g.aAreas.push_back(a);
    for (const RGJUNCTION& j : y.g.aJunctions) {
        if (j.nArea == y.R)
            continue;
        g.aJunctions.push_back(j);
        g.aJunctions.back().nTwin = -1;
        if (j.nArea > y.R)
            g.aJunctions.back().nArea--;
    }
    for (const RGSEGMENT& s : y.g.aSegments) {
        if (s.nArea == y.R)
            continue;
        g.aSegments.push_back(s);
        if (g.aSegments.back().nArea > y.R)
            g.aSegments.back().nArea--;
    }
    OpenGraph(g);
    ALGORITHM algo;
    RESTRICTION r = {int(g.JunctionId(y.P1)), int(g.SegmentId(y.m0)), 0};
    EXPECT_EQ(algo.AddRestriction(r, -1), 0);
    EXPECT_EQ(algo.lRestrictions.GetCount(), 1);
    EXPECT_EQ(algo.lR2Chain.GetCount(), 0);
}

TEST_F(RESTRICTIONS, MainRoadsOfTheDemoMapAreAddedAlone)
{
    // The converter writes main roads (levels 0 and 1) and no R2 level.
    mapList.Add(ZQ_DEMO_MAP, 3);
    pDB.reset(new GEODB);
    ASSERT_EQ(pDB->InitDBFiles(), 1);
    AREA* pArea = pDB->GetArea(0, 1);
    ASSERT_NE(pArea, nullptr);
    ASSERT_EQ(pArea->pDecodeHelper->GetAreaClass(1), 0);
    ASSERT_GT(pArea->nJuncNum, 0);
    const JUNCTION* p = pArea->GetJunction(0);
    ASSERT_GT(p->pRule->nConnectedSegments, 0);
    const PATHDESC* d = pArea->GetPathDesc(p, 0);
    RESTRICTION r = {int(d->GetOtherEnd()), int(d->nSegmentId), 0};
    pDB->ReleaseObject(pArea);
    ALGORITHM algo;
    EXPECT_EQ(algo.AddRestriction(r, -1), 0);
    algo.BuildRestrictionTables();
    EXPECT_TRUE(algo.IsSegmentRestricted(0, r.nSegmentId));
}

// ---- The R2 mapping ----------------------------------------------------------------------------

TEST_F(R2MAPPING, ExpandingGivesTheBaseSegmentsWithTheJunctionAtTheirEnd)
{
    struct CASE {
        int nR2Junction, nR2Segment;
        std::vector<std::pair<int, int>> aEntries; // (segment or -1, junction)
    } aCases[] = {
        {x.T3, x.r0, {{-1, x.P3}, {x.m2, x.P2}, {x.m1, x.P1}, {x.m0, x.P0}}},
        {x.T0, x.r0, {{-1, x.P0}, {x.m0, x.P1}, {x.m1, x.P2}, {x.m2, x.P3}}},
        {x.T3, x.r1, {{-1, x.P3}, {x.m3, x.P5}}},
        {x.T5, x.r1, {{-1, x.P5}, {x.m3, x.P3}}},
    };
    for (const CASE& c : aCases) {
        valuelistof<FINDPATHRESULTENTRY> l;
        l.Add({0, 1, 2, 3, 4}); // appended after what is there
        pAlgo->ExpandR2Segment(0, J(c.nR2Junction), S(c.nR2Segment), &l);
        ASSERT_EQ(l.GetCount(), int(c.aEntries.size()) + 1);
        for (size_t i = 0; i < c.aEntries.size(); i++) {
            const FINDPATHRESULTENTRY& e = l[int(i) + 1];
            EXPECT_EQ(e.nFileId, 0);
            EXPECT_EQ(e.nSegmentId, c.aEntries[i].first < 0 ? 0 : S(c.aEntries[i].first)) << i;
            EXPECT_EQ(e.nJunctionId, J(c.aEntries[i].second)) << i;
            EXPECT_EQ(e.nNode, -1);
            EXPECT_EQ(e.bRestricted, 0);
        }
    }
}

TEST_F(R2MAPPING, IndexAndBaseConnectionCountOnlyMainRoads)
{
    AREA* pArea;
    const JUNCTION* p3 = Junction(x.P3, &pArea);
    // At P3 the side road comes between the two main roads.
    ASSERT_EQ(x.g.Connections(x.P3), (std::vector<int>{x.m2, x.q3, x.m3}));
    struct CASE {
        int nSegment, nIndex;
    } aCases[] = {{x.m2, 0}, {x.m3, 1}, {x.q3, -1}};
    for (const CASE& c : aCases) {
        EXPECT_EQ(pAlgo->GetR2Index(0, pArea, p3, S(c.nSegment), nullptr, 1), c.nIndex);
        if (c.nIndex >= 0) {
            EXPECT_EQ(pAlgo->GetBaseConnection(0, J(x.P3), c.nIndex, nullptr, nullptr),
                      x.g.Connection(x.P3, c.nSegment));
            EXPECT_EQ(pAlgo->GetBaseConnection(0, J(x.P3), c.nIndex, nullptr, pArea),
                      x.g.Connection(x.P3, c.nSegment));
        }
    }
    // The R2 junction's connections come in the same order.
    AREA* pR2Area;
    const JUNCTION* t3 = Junction(x.T3, &pR2Area);
    EXPECT_EQ(pR2Area->GetPathDesc(t3, 0)->nSegmentId, DWORD(S(x.r0)));
    EXPECT_EQ(pR2Area->GetPathDesc(t3, 1)->nSegmentId, DWORD(S(x.r1)));
}

TEST_F(R2MAPPING, BrokenMappingsAreFatal)
{
    AREA* pArea;
    const JUNCTION* p3 = Junction(x.P3, &pArea);
    EXPECT_DEATH(pAlgo->GetR2Index(0, pArea, p3, S(x.q3), nullptr, 0),
                 "check_input_segment \\|\\| !invalid");
    EXPECT_DEATH(pAlgo->GetR2Index(0, pArea, p3, S(x.m0), nullptr, 1),
                 "i<pJunc->pRule->nConnectedSegments");
    EXPECT_DEATH(pAlgo->GetBaseConnection(0, J(x.P3), 2, nullptr, nullptr),
                 "i<jd->pRule->nConnectedSegments");
    EXPECT_DEATH(pAlgo->GetBaseConnection(0, J(x.P1), 0, nullptr, nullptr),
                 "jd->pRule->b_HasR2Pair");
    EXPECT_DEATH(pAlgo->GetBaseConnection(0, J(x.P0) | 0x7FF, 0, nullptr, nullptr),
                 "j_idx< j_area->nJuncNum");
    EXPECT_DEATH(pAlgo->ExpandR2Segment(0, J(x.P1), S(x.m0), nullptr),
                 "pR2Junction->pRule->b_HasR2Pair");
    valuelistof<FINDPATHRESULTENTRY> l;
    EXPECT_DEATH(pAlgo->ExpandR2Segment(0, J(x.T0), S(x.r1), &l),
                 "r2_idx < pR2Junction->pRule->nConnectedSegments");
}

TEST_F(R2MAPPING, AChainThatEndsAtAnotherTwinIsFatal)
{
    // The R2 segment TA - TD stands for the chain from A, which ends at C, the twin of TC.
    ROADGRAPH g;
    int M = g.AddArea(0), R = g.AddArea(4);
    int a = g.AddJunction(M, 0, 0), b = g.AddJunction(M, 1000, 0), c = g.AddJunction(M, 2000, 0);
    int d = g.AddJunction(M, 3000, -500);
    int ta = g.AddJunction(R, 0, 0), tc = g.AddJunction(R, 2000, 0), td = g.AddJunction(R, 3000, 0);
    g.AddSegment(a, b);
    g.AddSegment(b, c);
    RGSEGMENT s;
    s.nFrom = ta, s.nTo = td, s.nLength = 3000;
    int r = g.AddSegment(s);
    g.Twin(a, ta);
    g.Twin(c, tc);
    g.Twin(d, td);
    OpenGraph(g);
    ALGORITHM algo;
    valuelistof<FINDPATHRESULTENTRY> l;
    EXPECT_DEATH(algo.ExpandR2Segment(0, int(g.JunctionId(ta)), int(g.SegmentId(r)), &l),
                 "nFoundR2Junction == nR2OtherEnd");
}

} // namespace
