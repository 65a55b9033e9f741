// The expansion's cost model, one small hand-made graph per rule: a line of junctions
// A - B - C - D (300 m apart) with a side road B - E, one label put at B by hand and expanded.
#include "tests/gpslib/algorithm/searchtesting.h"

#include "gpslib/geodb/areadesc.h"

namespace
{

enum { A, B, C, D, E, F, G };
enum { S_AB, S_BC, S_CD, S_BE, S_FG };

struct LINEPLAN {
    RGSEGMENT bc, cd;
    int nPass = 0;
    int nShortestWeight = 0;
    int nTraffic = 0; // the traffic weight of B - C (0: none)
    bool bBanABtoBC = false;
};

class SEARCHEXPAND : public SEARCHTEST
{
protected:
    static ROADGRAPH Line(const LINEPLAN& plan)
    {
        ROADGRAPH g;
        int a = g.AddArea(0);
        g.AddJunction(a, 0, 0);
        g.AddJunction(a, 300, 0);
        g.AddJunction(a, 600, 0);
        g.AddJunction(a, 900, 0);
        g.AddJunction(a, 300, 300);
        g.AddJunction(a, 3000, 3000); // F - G: where the route points lie, out of the way
        g.AddJunction(a, 3300, 3000);
        g.AddSegment(A, B);
        RGSEGMENT bc = plan.bc;
        bc.nFrom = B;
        bc.nTo = C;
        g.AddSegment(bc);
        RGSEGMENT cd = plan.cd;
        cd.nFrom = C;
        cd.nTo = D;
        g.AddSegment(cd);
        g.AddSegment(B, E);
        g.AddSegment(F, G);
        if (plan.bBanABtoBC)
            g.Ban(B, S_AB, S_BC);
        return g;
    }
    // Label of junction j arriving by graph segment s, direction d.
    PATHLABEL* Label(const ROADGRAPH& g, int d, int j, int s)
    {
        JUNCTIONHOLD hold;
        pSearch->TakeJunction(&hold, 0, g.JunctionId(j), d, nullptr);
        PATHLABEL* p = pSearch->GetCon(hold.pNode, g.Connection(j, s));
        pSearch->ReleaseJunction(&hold);
        return p;
    }
    JUNCTIONNODE* Node(const ROADGRAPH& g, int d, int j)
    {
        JUNCTIONHOLD hold;
        pSearch->TakeJunction(&hold, 0, g.JunctionId(j), d, nullptr);
        pSearch->ReleaseJunction(&hold);
        return hold.pNode;
    }
    // Puts cost g on the label (j, s) and expands it forward.
    void ExpandAt(const ROADGRAPH& g, int j, int s, int cost, int nPass)
    {
        PATHLABEL* p = Label(g, 0, j, s);
        p->path_cost = cost;
        pSearch->Expand(0, g.JunctionId(j), g.Connection(j, s), 0, nPass);
    }
    FINDPATH* Far(const ROADGRAPH& g)
    {
        OpenGraph(g);
        return Prepare(g, OnSegment(S_FG, 100), OnSegment(S_FG, 200));
    }
    int Cost(int nLength, int nSpeed, int nCap = 0)
    {
        return pSearch->SegmentCost(0, nLength, nSpeed, nCap);
    }
    const SEGMENT* Segment(const ROADGRAPH& g, int s)
    {
        AREA* pArea = pDB->GetArea(g.FileOfSegment(s), g.SegmentId(s) >> 16);
        const SEGMENT* p = pArea->GetSegment(int(g.SegmentId(s) & 0xFFFF));
        pDB->ReleaseObject(pArea); // the search's node store keeps the area referenced
        return p;
    }
    int Length(const ROADGRAPH& g, int s) { return int(Segment(g, s)->nSegmentLen); }
    // The routing speed the map gives the segment.
    int Speed(const ROADGRAPH& g, int s) { return Segment(g, s)->pRule->Num_SpeedLimit; }
};

class TRAFFICWEIGHT : public TRAFFICLOOKUP
{
public:
    const void* GetSegmentRecord(int, DWORD) override { return this; }
    DWORD FindSegment(const void*, DWORD nSegment, int) override
    {
        return nSegment == nWeighted ? DWORD(nWeight) : 0;
    }
    DWORD nWeighted = 0;
    int nWeight = 0;
};

// Traffic records touching junctions C and E (bit 31 of an id is ignored).
class TRAFFICJUNCTIONS : public TRAFFICLOOKUP
{
public:
    const void* GetSegmentRecord(int, DWORD) override { return this; }
    void GetPartitionJunctions(const void*, valuelistof<DWORD>* pOut) override
    {
        for (DWORD n : aIds)
            pOut->Add(n);
    }
    std::vector<DWORD> aIds;
};

RGSEGMENT Seg(int nFow = 3, DWORD nRestrictions = 0,
              BYTE nFlags = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD)
{
    RGSEGMENT s;
    s.nFow = nFow;
    s.nRestrictions = nRestrictions;
    s.nFlags = nFlags;
    return s;
}

const int ROUNDABOUT = 4;

// What the label at C by B - C (and at D by C - D) should cost, from cost 1000 at B.
enum EXPECT {
    REFUSED,
    PLAIN,      // the segment cost
    ROUND,      // plus the roundabout entry
    DOUBLE,     // traffic weight 50
    SPEED1,     // pass 2 on a closed road
    SPEED5,     // pass 2 on an open road
    NOT_CHECKED // (C - D only)
};

TEST_F(SEARCHEXPAND, ConnectionCostsFollowTheRules)
{
    struct CASE {
        const char* szName;
        LINEPLAN plan;
        EXPECT nBC;
        EXPECT nCD; // after expanding C from B - C
    };
    LINEPLAN roundabout;
    roundabout.bc = Seg(ROUNDABOUT);
    roundabout.cd = Seg(ROUNDABOUT);
    LINEPLAN shortest = roundabout;
    shortest.nShortestWeight = 100;
    LINEPLAN resident;
    resident.bc = Seg(3, 0x10);
    LINEPLAN residentFow;
    residentFow.bc = Seg(8);
    LINEPLAN closed;
    closed.bc = Seg(3, 0, SEGFLAG_OPEN_BACKWARD);
    LINEPLAN closedPass2 = closed;
    closedPass2.nPass = 2;
    LINEPLAN openPass2;
    openPass2.nPass = 2;
    LINEPLAN half;
    half.nTraffic = 50;
    LINEPLAN none;
    none.nTraffic = 0;
    LINEPLAN shut;
    shut.nTraffic = -1;
    LINEPLAN shutPass1 = shut;
    shutPass1.nPass = 1;
    LINEPLAN shutPass2 = shut;
    shutPass2.nPass = 2;
    LINEPLAN banned;
    banned.bBanABtoBC = true;
    LINEPLAN bannedPass2 = banned;
    bannedPass2.nPass = 2;
    const CASE aCases[] = {
        {"plain road", LINEPLAN(), PLAIN, PLAIN},
        // Going round costs nothing more than the roads.
        {"entering a roundabout", roundabout, ROUND, PLAIN},
        {"roundabout with Shortest weight 100", shortest, PLAIN, PLAIN},
        {"resident-only by restriction", resident, REFUSED, NOT_CHECKED},
        {"resident-only by form of way", residentFow, REFUSED, NOT_CHECKED},
        {"one-way against", closed, REFUSED, NOT_CHECKED},
        {"pass 2 on a closed road", closedPass2, SPEED1, NOT_CHECKED},
        {"pass 2 on an open road", openPass2, SPEED5, NOT_CHECKED},
        {"traffic weight 50", half, DOUBLE, NOT_CHECKED},
        {"traffic weight 0", none, PLAIN, NOT_CHECKED},
        {"traffic weight -1", shut, REFUSED, NOT_CHECKED},
        {"traffic weight -1 in pass 1", shutPass1, REFUSED, NOT_CHECKED},
        {"traffic weight -1 in pass 2", shutPass2, SPEED5, NOT_CHECKED},
        {"banned turn", banned, REFUSED, NOT_CHECKED},
        // A banned move is made in pass 2, without the slow cap.
        {"banned turn in pass 2", bannedPass2, PLAIN, NOT_CHECKED},
    };
    TRAFFICWEIGHT traffic;
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        algo.nShortestWeight = c.plan.nShortestWeight;
        ROADGRAPH g = Line(c.plan);
        Far(g);
        GeoDBSetTrafficLookup(&traffic);
        traffic.nWeighted = g.SegmentId(S_BC);
        traffic.nWeight = c.plan.nTraffic;
        if (c.plan.nTraffic != 0)
            Node(g, 0, B)->nMarks |= JUNCMARK_TRAFFIC;
        auto Want = [&](EXPECT e, int s, int from) {
            int len = Length(g, s), speed = Speed(g, s);
            switch (e) {
            case REFUSED:
                return -1;
            case PLAIN:
                return from + Cost(len, speed);
            case ROUND:
                return from + Cost(len, speed) + pSearch->SegmentCost(8, 20, 36, 0);
            case DOUBLE:
                return from + Cost(len, speed) * 100 / 50;
            case SPEED1:
                return from + Cost(len, speed, 1);
            case SPEED5:
                return from + Cost(len, speed, 5);
            default:
                return -2;
            }
        };
        ExpandAt(g, B, S_AB, 1000, c.plan.nPass);
        int nBC = Label(g, 0, C, S_BC)->path_cost;
        EXPECT_EQ(nBC, Want(c.nBC, S_BC, 1000));
        if (c.nCD != NOT_CHECKED) {
            pSearch->Expand(0, g.JunctionId(C), g.Connection(C, S_BC), 0, 0);
            EXPECT_EQ(int(Label(g, 0, D, S_CD)->path_cost), Want(c.nCD, S_CD, nBC));
        }
        GeoDBSetTrafficLookup(nullptr);
        pSearch.reset();
    }
    algo.nShortestWeight = 0;
}

TEST_F(SEARCHEXPAND, TrafficRecordsMarkTheirJunctions)
{
    ROADGRAPH g = Line(LINEPLAN());
    Far(g);
    TRAFFICJUNCTIONS traffic;
    traffic.aIds = {g.JunctionId(C), g.JunctionId(E) | 0x80000000u};
    GeoDBSetTrafficLookup(&traffic);
    int nArea = int(g.JunctionId(A) >> 16);
    AREANODEBLOCK* pBlock = pSearch->GetAreaNodeBlock(0, nArea, 0, 0);
    ASSERT_NE(pBlock, nullptr);
    pSearch->MarkTrafficJunctions(0, nArea, pBlock);
    GeoDBSetTrafficLookup(nullptr);
    for (int j : {A, B, C, D, E})
        EXPECT_EQ((Node(g, 0, j)->nMarks & JUNCMARK_TRAFFIC) != 0, j == C || j == E) << j;
}

// A resident-only street is entered from the route point on it, and left again.
TEST_F(SEARCHEXPAND, ResidentStreetIsUsedOnlyAtTheRoutePoints)
{
    LINEPLAN plan;
    plan.bc = Seg(3, 0x10);
    ROADGRAPH g = Line(plan);
    OpenGraph(g);
    // Through it: A - B to C - D needs B - C, which through traffic may not enter.
    FINDPATH* p = Prepare(g, OnSegment(S_AB, 100), OnSegment(S_CD, 100));
    RunToEnd(p);
    EXPECT_GT(p->nRetryPass[0] + p->nRetryPass[1], 0) << "pass 0 found no way through";
    // The search's figures count the relaxed pass, which the bench leaves out of its gaps.
    EXPECT_GT(theFindPathStatistics.nRelaxedPasses, 0);
    // From a point on it.
    p = Prepare(g, OnSegment(S_BC, 100), OnSegment(S_CD, 100));
    RunToEnd(p);
    EXPECT_EQ(p->nRetryPass[0] + p->nRetryPass[1], 0);
    EXPECT_EQ(theFindPathStatistics.nRelaxedPasses, 0);
    EXPECT_EQ(p->nBestCost,
              Cost(Length(g, S_BC) - 100, Speed(g, S_BC)) + Cost(100, Speed(g, S_CD)));
    // To a point on it.
    p = Prepare(g, OnSegment(S_AB, 100), OnSegment(S_BC, 100));
    RunToEnd(p);
    EXPECT_EQ(p->nRetryPass[0] + p->nRetryPass[1], 0);
    EXPECT_EQ(p->nBestCost,
              Cost(Length(g, S_AB) - 100, Speed(g, S_AB)) + Cost(100, Speed(g, S_BC)));
}

// A U-turn is made only on a segment of 31 m or more, even with U-turns allowed: the start
// must leave towards the dead end Q and the target lies behind it.
TEST_F(SEARCHEXPAND, UTurnNeedsThirtyOneMetres)
{
    struct CASE {
        int nLength;
        int nCost; // -1: pass 0 finds nothing
    };
    const CASE aCases[] = {{40, 1}, {30, -1}, {20, -1}};
    algo.bUTurn = 1;
    algo.nUTurnPenalty = 100;
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nLength);
        ROADGRAPH g;
        int a = g.AddArea(0);
        g.AddJunction(a, 0, 0);
        g.AddJunction(a, c.nLength, 0);
        RGSEGMENT s;
        s.nFrom = 0;
        s.nTo = 1;
        s.nLength = c.nLength;
        s.nFlags |= SEGFLAG_UTURN;
        g.AddSegment(s);
        OpenGraph(g);
        int nLen = 0;
        AREA* pArea = pDB->GetArea(0, g.SegmentId(0) >> 16);
        nLen = int(pArea->GetSegment(g.SegmentId(0) & 0xFFFF)->nSegmentLen);
        pDB->ReleaseObject(pArea);
        ASSERT_EQ(nLen, c.nLength);
        // The first start may not leave towards P.
        while (algo.result.lWaypoints.GetCount() < 2)
            algo.result.lWaypoints.Add(new WAYPOINT);
        algo.result.lWaypoints[0]->nArrivalDirection = 2;
        FINDPATH* p = Prepare(g, OnSegment(0, 5), OnSegment(0, 2));
        RunToEnd(p);
        algo.result.lWaypoints[0]->nArrivalDirection = 0;
        if (c.nCost >= 0) {
            EXPECT_EQ(p->nIsolationType, 0);
            int nSpeed = Speed(g, 0);
            EXPECT_EQ(p->nBestCost, Cost(c.nLength - 5, nSpeed) + Cost(c.nLength - 2, nSpeed) +
                                        p->SegmentCost(8, 100, 50, 0));
            EXPECT_EQ(p->nRetryPass[0] + p->nRetryPass[1], 0);
        } else {
            EXPECT_TRUE(p->nIsolationType != 0 || p->nRetryPass[0] + p->nRetryPass[1] > 0);
        }
    }
}

// Reaching a junction the other direction has expanded records the meeting there and ends
// the expansion; a banned turn between the two halves is no meeting.
TEST_F(SEARCHEXPAND, MeetingEndsTheExpansion)
{
    for (bool bBanned : {false, true}) {
        SCOPED_TRACE(bBanned);
        LINEPLAN plan;
        plan.bBanABtoBC = bBanned;
        ROADGRAPH g = Line(plan);
        Far(g);
        PATHLABEL* pRev = Label(g, 1, B, S_BC);
        pRev->path_cost = 500;
        pRev->visited = PATHLABEL_EXPANDED;
        ExpandAt(g, B, S_AB, 1000, 0);
        if (!bBanned) {
            EXPECT_EQ(pSearch->nBestCost, 1500);
            EXPECT_EQ(pSearch->nMeetJuncId, int(g.JunctionId(B)));
            EXPECT_EQ(pSearch->nMeetSegment[0], g.Connection(B, S_AB));
            EXPECT_EQ(pSearch->nMeetSegment[1], g.Connection(B, S_BC));
            EXPECT_EQ(int(Label(g, 0, E, S_BE)->path_cost), -1) << "the expansion ended";
        } else {
            EXPECT_EQ(pSearch->nBestCost, -1);
            EXPECT_EQ(int(Label(g, 0, E, S_BE)->path_cost),
                      1000 + Cost(Length(g, S_BE), Speed(g, S_BE)));
        }
        pSearch.reset();
    }
}

// The estimate: Mainroad weight 100 and a rise of 3 classes give 40 % of the speed; weight 0
// ignores the classes. The search mode stays 0.
TEST_F(SEARCHEXPAND, HeuristicAndSearchMode)
{
    ROADGRAPH g = Line(LINEPLAN());
    FINDPATH* p = Far(g);
    JUNCTIONHOLD hold;
    p->TakeJunction(&hold, 0, g.JunctionId(A), 0, nullptr);
    GEOCOORD far = g.Position(D);
    int nSpeed = p->nHeuristicSpeed;
    struct CASE {
        int nWeight, nClassRise, nSpeedPercent;
    };
    const CASE aCases[] = {{100, 3, 40}, {100, 0, 100}, {100, 1, 60}, {0, 3, 100}, {50, 3, 70}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nWeight * 10 + c.nClassRise);
        algo.nMainroadWeight = c.nWeight;
        p->SetHeuristic(g.JunctionId(A), hold.pNode, hold.pJunc, far.gpHorizontal, far.gpVertical,
                        c.nClassRise);
        int d = p->projDist.Distance(hold.pJunc->gc_Pos.gpHorizontal, hold.pJunc->gc_Pos.gpVertical,
                                     far.gpHorizontal, far.gpVertical);
        EXPECT_EQ(int(hold.pNode->nHeuristic), d * 100 / (nSpeed * c.nSpeedPercent / 100));
    }
    p->ReleaseJunction(&hold);
    algo.nMainroadWeight = 0;
    for (int nMode : {0, 1, 2}) {
        p->SetSearchMode(nMode);
        EXPECT_EQ(p->nUseFastAlgorithm, 0);
        p->ApplySearchMode();
        EXPECT_EQ(bFindPathSingleLabel, 0);
    }
}

} // namespace
