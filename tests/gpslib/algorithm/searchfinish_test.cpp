// The finishing step: legs on one segment, legs read back from the labels, failures and the
// preference report; and the crossing of map-file borders.
#include "tests/gpslib/algorithm/searchtesting.h"

#include "gpslib/geodb/areadesc.h"
#include "lumora/base/libc/zqstring.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{

// A triangle: P - Q (300 m, segment 0), Q - R (segment 1), R - P (segment 2).
ROADGRAPH Triangle(BYTE nFlagsPQ = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD,
                   RGSEGMENT qr = RGSEGMENT())
{
    ROADGRAPH g;
    int a = g.AddArea(0);
    g.AddJunction(a, 0, 0);
    g.AddJunction(a, 300, 0);
    g.AddJunction(a, 150, 300);
    RGSEGMENT pq;
    pq.nFrom = 0;
    pq.nTo = 1;
    pq.nFlags = nFlagsPQ;
    g.AddSegment(pq);
    qr.nFrom = 1;
    qr.nTo = 2;
    g.AddSegment(qr);
    g.AddSegment(2, 0);
    return g;
}

std::string Narrow(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += char(*p);
    return s;
}

class SEARCHFINISH : public SEARCHTEST
{
protected:
    const FINDPATHRESULTENTRY& Entry(int i) const { return algo.result.lEntries[i]; }
    std::string Message() const { return Narrow(algo.pMessageBoxText); }
    void ResetMessage()
    {
        ZQFree(algo.pMessageBoxText);
        algo.pMessageBoxText = nullptr;
        algo.nMessageState = 0;
    }
};

TEST_F(SEARCHFINISH, TargetAheadOnTheStartSegment)
{
    ROADGRAPH g = Triangle();
    OpenGraph(g);
    FINDPATH* p = Prepare(g, OnSegment(0, 50), OnSegment(0, 200));
    RunToEnd(p);
    ASSERT_EQ(algo.result.lEntries.GetCount(), 2);
    EXPECT_EQ(Entry(0).nJunctionId, int(g.JunctionId(0)));
    EXPECT_EQ(Entry(0).nSegmentId, 0);
    EXPECT_EQ(Entry(1).nJunctionId, int(g.JunctionId(1)));
    EXPECT_EQ(Entry(1).nSegmentId, int(g.SegmentId(0)));
    ASSERT_GE(Entry(1).nNode, 0);
    auto* pNode =
        static_cast<FINDPATHRESULTNODE_StartAndEndNode*>(algo.result.lNodes[Entry(1).nNode]);
    EXPECT_EQ(pNode->nKind, FINDPATHRESULTNODE_KIND_STARTANDEND);
    EXPECT_EQ(pNode->nOffset, 50);
    EXPECT_EQ(pNode->nEndOffset, 200);
    EXPECT_EQ(algo.result.lWaypoints[1]->nArrivalDirection, 2);
}

TEST_F(SEARCHFINISH, TargetBehindOnTheStartSegment)
{
    ROADGRAPH g = Triangle();
    OpenGraph(g);
    FINDPATH* p = Prepare(g, OnSegment(0, 200), OnSegment(0, 50));
    RunToEnd(p);
    ASSERT_EQ(algo.result.lEntries.GetCount(), 2);
    int L = 0;
    AREA* pArea = pDB->GetArea(0, g.SegmentId(0) >> 16);
    L = int(pArea->GetSegment(int(g.SegmentId(0) & 0xFFFF))->nSegmentLen);
    pDB->ReleaseObject(pArea);
    EXPECT_EQ(Entry(0).nJunctionId, int(g.JunctionId(1)));
    EXPECT_EQ(Entry(1).nJunctionId, int(g.JunctionId(0)));
    auto* pNode =
        static_cast<FINDPATHRESULTNODE_StartAndEndNode*>(algo.result.lNodes[Entry(1).nNode]);
    EXPECT_EQ(pNode->nOffset, L - 200);
    EXPECT_EQ(pNode->nEndOffset, L - 50);
    EXPECT_GE(pNode->nEndOffset, pNode->nOffset);
    EXPECT_EQ(algo.result.lWaypoints[1]->nArrivalDirection, 1);
}

// One-way P to Q, target behind the start: the way round Q - R - P.
TEST_F(SEARCHFINISH, OneWayAgainstTheDriveGoesRound)
{
    ROADGRAPH g = Triangle(SEGFLAG_OPEN_FORWARD);
    OpenGraph(g);
    FINDPATH* p = Prepare(g, OnSegment(0, 200), OnSegment(0, 50));
    RunToEnd(p);
    EXPECT_EQ(RouteSegments(g), (std::vector<int>{0, 1, 2, 0}));
    ExpectConnected();
    ASSERT_GE(algo.result.lEntries.GetCount(), 5);
    EXPECT_EQ(Entry(0).nSegmentId, 0);
    EXPECT_EQ(Entry(0).nJunctionId, int(g.JunctionId(0))); // behind the start
    EXPECT_EQ(algo.result.lNodes[Entry(1).nNode]->nKind, FINDPATHRESULTNODE_KIND_START);
    EXPECT_EQ(algo.result.lNodes[Entry(4).nNode]->nKind, FINDPATHRESULTNODE_KIND_END);
    EXPECT_EQ(algo.nMessageState, 0);
}

// A leg that needs Q - R: closed by the preferences (a toll road) or not drivable at all (a
// one-way road against the drive).
TEST_F(SEARCHFINISH, BrokenPreferencesAreReported)
{
    struct CASE {
        const char* szName;
        BYTE nFlags;
        const char* szEnd; // how the message ends
    };
    const CASE aCases[] = {
        {"toll", SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD | SEGFLAG_TOLL,
         "unreachable\nwith your preferences"},
        {"against a one-way road", SEGFLAG_OPEN_BACKWARD, "an unreachable area"},
    };
    algo.bToll = 0;
    algo.bReportErrors = 1;
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        RGSEGMENT qr;
        qr.nFlags = c.nFlags;
        // P - Q one-way towards Q, R - P closed towards P: only P - Q - R - P leads on.
        ROADGRAPH g;
        int a = g.AddArea(0);
        g.AddJunction(a, 0, 0);
        g.AddJunction(a, 300, 0);
        g.AddJunction(a, 300, 300);
        g.AddJunction(a, 0, 300);
        g.AddSegment(0, 1);
        qr.nFrom = 1;
        qr.nTo = 2;
        g.AddSegment(qr);
        g.AddSegment(2, 3);
        OpenGraph(g);
        FINDPATH* p = Prepare(g, OnSegment(0, 100), OnSegment(2, 100));
        RunToEnd(p);
        EXPECT_EQ(RouteSegments(g), (std::vector<int>{0, 1, 2}));
        bool bRestricted = false;
        for (int i = 0; i < algo.result.lEntries.GetCount(); i++)
            if (Entry(i).nSegmentId == int(g.SegmentId(1)))
                bRestricted = Entry(i).bRestricted != 0;
        EXPECT_TRUE(bRestricted);
        std::string s = Message();
        ASSERT_GE(s.size(), strlen(c.szEnd));
        EXPECT_EQ(s.substr(s.size() - strlen(c.szEnd)), c.szEnd) << s;
        ResetMessage();
        pSearch.reset();
    }
    algo.bToll = 1;
    algo.bReportErrors = 0;
}

TEST_F(SEARCHFINISH, IsolatedStartIsReported)
{
    ROADGRAPH g = Triangle();
    int a = 0;
    g.AddJunction(a, 3000, 0);
    g.AddJunction(a, 3300, 0);
    g.AddSegment(3, 4);
    OpenGraph(g);
    algo.bReportErrors = 1;
    FINDPATH* p = Prepare(g, OnSegment(3, 100), OnSegment(0, 100));
    RunToEnd(p);
    EXPECT_EQ(p->nIsolationType, 1);
    EXPECT_EQ(p->nRetryPass[0], 2);
    EXPECT_TRUE(p->pOpen[0] == nullptr);
    EXPECT_EQ(algo.result.lWaypoints[0]->bStartFailed, 1);
    EXPECT_EQ(Message(), "Can't find path,\nstarting point is isolated");
    ResetMessage();
    p = Prepare(g, OnSegment(0, 100), OnSegment(3, 100));
    RunToEnd(p);
    EXPECT_EQ(p->nIsolationType, 2);
    EXPECT_EQ(algo.result.lWaypoints[1]->bTargetFailed, 1);
    EXPECT_EQ(Message(), "Can't find path,\ntarget is isolated");
    ResetMessage();
    algo.bReportErrors = 0;
}

// Labels that lead back to a junction that is no end of the start segment stop the step with
// the routing error; the search no longer counts as running.
TEST_F(SEARCHFINISH, RoutingErrorEndsTheSearch)
{
    ROADGRAPH g = Triangle();
    OpenGraph(g);
    int nRunning = nRunningFindPaths;
    FINDPATH* p = Prepare(g, OnSegment(0, 100), OnSegment(1, 100));
    EXPECT_EQ(nRunningFindPaths, nRunning + 1);
    JUNCTIONHOLD hold;
    p->TakeJunction(&hold, 0, g.JunctionId(2), 0, nullptr);
    PATHLABEL* pLabel = p->GetCon(hold.pNode, g.Connection(2, 2));
    pLabel->path_cost = 10;
    pLabel->prev_segment = PATHLABEL_NO_SEGMENT; // R is no end of P - Q
    p->ReleaseJunction(&hold);
    p->nMeetSegment[0] = g.Connection(2, 2);
    p->nMeetSegment[1] = g.Connection(2, 1);
    p->nMeetingAtR2Switch = -1;
    EXPECT_EQ(p->Finish(0, int(g.JunctionId(2))), 0);
    EXPECT_EQ(nRunningFindPaths, nRunning);
    EXPECT_EQ(Message(), "Routing error,\ndestination is unreachable");
    EXPECT_EQ(algo.result.lWaypoints[0]->bStartFailed, 1);
    EXPECT_EQ(algo.result.lWaypoints[0]->bTargetFailed, 1);
    ResetMessage();
}

// The path log's statistics: a junction of a minor class expanded more than 50 km from both
// end points is recorded per direction with its distance and the expansion count, in the
// "Misc" line (class 2 or 3 first, then class 3 alone); the FRC distances stay -1.
TEST_F(SEARCHFINISH, PathLogCountsFarMinorJunctions)
{
    for (int nLevel : {2, 3}) {
        SCOPED_TRACE(nLevel);
        // A - M - B along 120 km, M half way.
        ROADGRAPH g;
        int a = g.AddArea(nLevel);
        g.AddJunction(a, 0, 0);
        g.AddJunction(a, 60000, 0);
        g.AddJunction(a, 120000, 0);
        g.AddSegment(0, 1);
        g.AddSegment(1, 2);
        OpenGraph(g);
        char* pText = nullptr;
        size_t nText = 0;
        pLog = open_memstream(&pText, &nText);
        FINDPATH* p = Prepare(g, OnSegment(0, 100), OnSegment(1, 59900));
        RunToEnd(p);
        fclose(pLog);
        pLog = nullptr;
        std::string sLog(pText, nText);
        free(pText);
        ASSERT_EQ(p->nIsolationType, 0);
        size_t at = sLog.find("Misc: ");
        ASSERT_NE(at, std::string::npos);
        int n[10] = {};
        ASSERT_EQ(sscanf(sLog.c_str() + at, "Misc: %d %d %d %d %d %d %d %d %d %d", &n[0], &n[1],
                         &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8], &n[9]),
                  10);
        const FINDPATHSTATISTICS& st = theFindPathStatistics;
        for (int d = 0; d < 2; d++) {
            EXPECT_EQ(n[5 * d], st.anFarClass23Dist[d]);
            EXPECT_EQ(n[5 * d + 1], st.anFarClass23Step[d]);
            EXPECT_EQ(n[5 * d + 2], st.anFarClass3Dist[d]);
            EXPECT_EQ(n[5 * d + 3], st.anFarClass3Step[d]);
            EXPECT_EQ(n[5 * d + 4], st.anExpansions[d]);
        }
        // M lies some 59.9 km from both points; one direction or both expand it.
        int nFar = std::max(n[0], n[5]);
        EXPECT_GT(nFar, 59000);
        EXPECT_LT(nFar, 61000);
        EXPECT_EQ(std::max(n[2], n[7]), nLevel == 3 ? nFar : 0);
        for (int d = 0; d < 2; d++) {
            if (n[5 * d] != 0) {
                EXPECT_GE(n[5 * d + 1], 1);
                EXPECT_LE(n[5 * d + 1], n[5 * d + 4]);
            }
        }
        EXPECT_NE(sLog.find("FRC dist: -1 -1\n"), std::string::npos);
        EXPECT_NE(sLog.find("\nRoute: "), std::string::npos);
        pSearch.reset();
    }
}

// ---- The R2 level ------------------------------------------------------------------------------

// A main road (level 0) through the twinned junctions P0 .. Pn-1, neighbours joined by two base
// segments of 1,000 m through an untwinned junction, and above it the R2 road T0 .. Tn-1 whose
// segments of 2,000 m cost what the two base segments under them cost. Side roads of class 2
// lead from the start to P0 and from Pn-1 to the target, nStartSide and nTargetSide segments
// long. The main-road junctions alternate between two areas, so every base segment stores
// its length as the R2 segments do.
struct R2CORRIDOR {
    ROADGRAPH g;
    std::vector<int> aMain, aTwin;        // Pi and Ti
    std::vector<int> aBase;               // the main road's segments from P0 on
    std::vector<int> aR2;                 // aR2[i] joins Ti and Ti+1
    std::vector<int> aStartSide, aTarget; // side segments in driving order
};

R2CORRIDOR MakeR2Corridor(int nTwins, int nStartSide, int nTargetSide)
{
    R2CORRIDOR x;
    ROADGRAPH& g = x.g;
    int M[2] = {g.AddArea(0), g.AddArea(0)};
    int N = g.AddArea(2), R = g.AddArea(4);
    RGSEGMENT s;
    s.nSpeed = 50;
    s.nFow = 1;
    s.nLength = 1000;
    std::vector<int> aRoad;
    for (int k = 0; k < 2 * nTwins - 1; k++)
        aRoad.push_back(g.AddJunction(M[k % 2], 1000 * k, 0));
    for (int k = 0; k + 1 < int(aRoad.size()); k++) {
        s.nFrom = aRoad[size_t(k)], s.nTo = aRoad[size_t(k + 1)];
        x.aBase.push_back(g.AddSegment(s));
    }
    for (int i = 0; i < nTwins; i++) {
        x.aMain.push_back(aRoad[size_t(2 * i)]);
        x.aTwin.push_back(g.AddJunction(R, 2000 * i, 0));
        g.Twin(x.aMain.back(), x.aTwin.back());
    }
    // A twin lists its R2 segments in the order its base junction lists the main roads:
    // the road onwards first (held by its own area), then the road back.
    s.nLength = 2000;
    x.aR2.assign(size_t(nTwins - 1), -1);
    for (int i = nTwins - 2; i >= 0; i--) {
        s.nFrom = x.aTwin[size_t(i)], s.nTo = x.aTwin[size_t(i + 1)];
        x.aR2[size_t(i)] = g.AddSegment(s);
    }
    s.nLength = -1;
    s.nSpeed = 30;
    s.nFow = 3;
    s.nArea = N;
    int nPrev = -1;
    for (int k = nStartSide; k >= 1; k--) {
        int j = g.AddJunction(N, -1000 * k, 0);
        if (nPrev >= 0) {
            s.nFrom = nPrev, s.nTo = j;
            x.aStartSide.push_back(g.AddSegment(s));
        }
        nPrev = j;
    }
    s.nFrom = nPrev, s.nTo = x.aMain.front();
    x.aStartSide.push_back(g.AddSegment(s));
    nPrev = x.aMain.back();
    for (int k = 1; k <= nTargetSide; k++) {
        int j = g.AddJunction(N, 2000 * (nTwins - 1) + 1000 * k, 0);
        s.nFrom = nPrev, s.nTo = j;
        x.aTarget.push_back(g.AddSegment(s));
        nPrev = j;
    }
    return x;
}

// The leg is the base road whatever level the search crossed it on: every R2 segment comes
// out as the base segments under it, the switches add no entry, and the cost is the oracle's
// (an R2 segment costs exactly what its base segments cost). The level thresholds decide
// where each direction stays on the R2 level for good, and so where the halves meet: on an
// R2 junction, or at a base junction whose twin the other direction has reached (the longer
// side road keeps one half on the base level until the other has gone up and along).
TEST_F(SEARCHFINISH, R2LevelLegsComeOutAsBaseSegments)
{
    struct CASE {
        const char* szName;
        int nTwins, nStartSide, nTargetSide;
        FINDPATHLEVELS levels; // {-2} keeps the set-up's
        int nMeetingAtR2Switch;
        int nR2Segments; // in the leg
    };
    const int U = 10000000;
    const CASE aCases[] = {
        {"levels as set up", 5, 1, 1, {-2, 0, 0, 0}, -1, 2},
        {"both directions stay up", 6, 1, 1, {0, U, -1, -1}, -1, 3},
        {"the forward half meets the reverse's twin", 6, 4, 1, {0, U, -1, -1}, 0, 3},
        {"the reverse half meets the forward's twin", 6, 1, 6, {0, U, -1, -1}, 1, 4},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        R2CORRIDOR x = MakeR2Corridor(c.nTwins, c.nStartSide, c.nTargetSide);
        // The twins list their R2 roads as their base junctions list the main roads.
        for (int i = 0; i < c.nTwins; i++) {
            std::vector<int> aTwinEnds, aBaseEnds;
            for (int s : x.g.Connections(x.aTwin[size_t(i)]))
                aTwinEnds.push_back(s);
            for (int s : x.g.Connections(x.aMain[size_t(i)]))
                if (x.g.aAreas[size_t(x.g.HoldingArea(s))].nLevel <= 1)
                    aBaseEnds.push_back(s);
            ASSERT_EQ(aTwinEnds.size(), aBaseEnds.size());
            for (size_t k = 0; k < aTwinEnds.size(); k++) {
                const RGSEGMENT& r2 = x.g.aSegments[size_t(aTwinEnds[k])];
                const RGSEGMENT& b = x.g.aSegments[size_t(aBaseEnds[k])];
                // Both lead the same way along the road.
                EXPECT_EQ(r2.nFrom == x.aTwin[size_t(i)], b.nFrom == x.aMain[size_t(i)]);
            }
        }
        OpenGraph(x.g);
        char* pText = nullptr;
        size_t nText = 0;
        pLog = open_memstream(&pText, &nText);
        GRAPHPOINT a = OnSegment(x.aStartSide.front(), 300);
        GRAPHPOINT b = OnSegment(x.aTarget.back(), 300);
        FINDPATH* p = Prepare(x.g, a, b);
        if (c.levels.nBaseStepThreshold != -2)
            theFindPathLevels = c.levels;
        LEGORACLE oracle;
        oracle.Load(pDB.get());
        oracle.Prepare(OracleRules(p));
        RunToEnd(p);
        fclose(pLog);
        pLog = nullptr;
        std::string sLog(pText, nText);
        free(pText);
        ASSERT_EQ(p->nIsolationType, 0);
        EXPECT_EQ(p->nBestCost, oracle.Solve(OraclePoint(x.g, a), OraclePoint(x.g, b)).nCost);
        EXPECT_EQ(p->nMeetingAtR2Switch, c.nMeetingAtR2Switch);
        std::vector<int> aWant = x.aStartSide;
        aWant.insert(aWant.end(), x.aBase.begin(), x.aBase.end());
        aWant.insert(aWant.end(), x.aTarget.begin(), x.aTarget.end());
        EXPECT_EQ(RouteSegments(x.g), aWant);
        ExpectConnected();
        // The path log accounts for every R2 segment of the leg: its two base segments, and
        // their total.
        auto count = [&](const std::string& sLine) {
            int n = 0;
            for (size_t at = sLog.find(sLine); at != std::string::npos;
                 at = sLog.find(sLine, at + 1))
                n++;
            return n;
        };
        EXPECT_EQ(count("Stats of R2: "), c.nR2Segments);
        EXPECT_EQ(count(" has 2 segments, length 2000 speed 50 time 40.000\n"), c.nR2Segments);
        EXPECT_EQ(count("  length 1000 speed 50 time 20.000\n"), 2 * c.nR2Segments);
        EXPECT_EQ(count("---- Total 2000 length 50.000 speed 40.000 time\n"), c.nR2Segments);
        pSearch.reset();
    }
}

// Once a direction has made more R2 steps than the limit, its base junctions without a twin
// are no longer expanded: fewer base steps, the same leg.
TEST_F(SEARCHFINISH, R2StepLimitLeavesTheBaseLevel)
{
    const int U = 10000000;
    int anBaseSteps[2] = {};
    for (int nLimit : {U, 0}) {
        SCOPED_TRACE(nLimit);
        R2CORRIDOR x = MakeR2Corridor(6, 1, 1);
        OpenGraph(x.g);
        FINDPATH* p =
            Prepare(x.g, OnSegment(x.aStartSide.front(), 300), OnSegment(x.aTarget.back(), 300));
        theFindPathLevels = {U, nLimit, U, U};
        RunToEnd(p);
        ASSERT_EQ(p->nIsolationType, 0);
        std::vector<int> aWant = x.aStartSide;
        aWant.insert(aWant.end(), x.aBase.begin(), x.aBase.end());
        aWant.insert(aWant.end(), x.aTarget.begin(), x.aTarget.end());
        EXPECT_EQ(RouteSegments(x.g), aWant);
        ExpectConnected();
        anBaseSteps[nLimit == 0] = p->nBaseSteps[0] + p->nBaseSteps[1];
        pSearch.reset();
    }
    EXPECT_LT(anBaseSteps[1], anBaseSteps[0]);
}

// ---- Borders ----------------------------------------------------------------------------------

class SEARCHBORDERS : public SEARCHTEST
{
protected:
    // Files 0, 1, 2 meet at one border junction (graph junctions 0, 1, 2, at the origin);
    // each file has a road from it to a junction of its own (3, 4, 5).
    static ROADGRAPH ThreeFiles()
    {
        ROADGRAPH g;
        for (int f = 0; f < 3; f++)
            g.AddArea(0, f);
        for (int f = 0; f < 3; f++)
            g.AddJunction(f, 0, 0);
        g.AddJunction(0, -600, 0);
        g.AddJunction(1, 600, 0);
        g.AddJunction(2, 0, 600);
        for (int f = 0; f < 3; f++)
            g.AddSegment(f, 3 + f);
        g.Border(0, 1, 77);
        g.Border(1, 2, 77);
        return g;
    }
    // Opens the files with their own country codes, each file's box around its junctions
    // (the border look-up only asks files near the junction).
    void OpenWithCountries(const ROADGRAPH& g,
                           const std::vector<const char*>& aCountries = {"DEU", "DEU", "DEU"})
    {
        std::vector<ROADGRAPHFILE> aPlans = g.Plan();
        for (size_t j = 0; j < g.aJunctions.size(); j++) {
            int32_t* aBox = aPlans[size_t(g.FileOfJunction(int(j)))].map.aBox;
            GEOCOORD p = g.Position(int(j));
            const int32_t m = 6400;
            if (aBox[0] == 0 && aBox[2] == 1000) {
                aBox[0] = aBox[2] = p.gpHorizontal;
                aBox[1] = aBox[3] = p.gpVertical;
            }
            aBox[0] = std::min(aBox[0], p.gpHorizontal - m);
            aBox[2] = std::max(aBox[2], p.gpHorizontal + m);
            aBox[1] = std::max(aBox[1], p.gpVertical + m);
            aBox[3] = std::min(aBox[3], p.gpVertical - m);
        }
        pDB.reset(new GEODB);
        pDB->InitCache(8 << 20);
        for (size_t i = 0; i < aPlans.size(); i++) {
            memcpy(aPlans[i].map.szCountry, aCountries[i], 4);
            MAPBYTES bytes = WriteRoadMap(aPlans[i].map, aPlans[i].roads);
            std::string sPath = WriteMapFile("border" + std::to_string(i) + ".tzq", bytes);
            ASSERT_EQ(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(bytes.size()), int(i)), int(i));
        }
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
        pDB->anLevelEnd[2] = pDB->lDBFiles.GetCount();
        pDB->LinkNeighbourFiles();
    }
    PATHLABEL* BorderLabel(const ROADGRAPH& g, int j)
    {
        JUNCTIONHOLD hold;
        pSearch->TakeJunction(&hold, g.FileOfJunction(j), g.JunctionId(j), 0, nullptr);
        PATHLABEL* p = pSearch->GetCon(hold.pNode, hold.pJunc->pRule->nConnectedSegments);
        pSearch->ReleaseJunction(&hold);
        return p;
    }
};

TEST_F(SEARCHBORDERS, ThreeFilesMeetAtOneJunction)
{
    ROADGRAPH g = ThreeFiles();
    OpenWithCountries(g);
    FINDPATH* p = Prepare(g, OnSegment(0, 100), OnSegment(1, 100));
    valuelistof<BORDERENTRY> lList;
    p->BorderJunctions(1, g.JunctionId(1), g.Position(1), &lList);
    ASSERT_EQ(lList.GetCount(), 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(lList[i].nFileId, i);
        EXPECT_EQ(lList[i].nJunctionId, g.JunctionId(i));
    }
    // From file 1: the far labels in files 0 and 2 record index 1.
    for (int from : {1, 2}) {
        SCOPED_TRACE(from);
        pSearch.reset();
        p = Prepare(g, OnSegment(0, 100), OnSegment(1, 100));
        JUNCTIONHOLD hold;
        p->TakeJunction(&hold, from, g.JunctionId(from), 0, nullptr);
        PATHLABEL* pFrom = p->GetCon(hold.pNode, 0);
        pFrom->path_cost = 1234;
        p->ReleaseJunction(&hold);
        p->ExpandBorder(from, g.JunctionId(from), 0, 0);
        for (int j = 0; j < 3; j++) {
            if (j == from)
                continue;
            EXPECT_EQ(int(BorderLabel(g, j)->path_cost), 1234);
            EXPECT_EQ(int(BorderLabel(g, j)->border), from);
        }
    }
}

TEST_F(SEARCHBORDERS, CrossBorderModeDecidesOtherCountries)
{
    ROADGRAPH g = ThreeFiles();
    OpenWithCountries(g, {"DEU", "DEU", "AUT"});
    for (int bCross : {0, 1}) {
        SCOPED_TRACE(bCross);
        FINDPATH* p = Prepare(g, OnSegment(0, 100), OnSegment(1, 100));
        p->nCrossBorder = bCross;
        JUNCTIONHOLD hold;
        p->TakeJunction(&hold, 0, g.JunctionId(0), 0, nullptr);
        p->GetCon(hold.pNode, 0)->path_cost = 50;
        p->ReleaseJunction(&hold);
        p->ExpandBorder(0, g.JunctionId(0), 0, 0);
        EXPECT_EQ(int(BorderLabel(g, 1)->path_cost), 50);
        EXPECT_EQ(int(BorderLabel(g, 2)->path_cost), bCross ? 50 : -1);
        pSearch.reset();
    }
}

TEST_F(SEARCHBORDERS, RouteAcrossABorderHasAJunctionEntryThere)
{
    ROADGRAPH g = ThreeFiles();
    OpenWithCountries(g);
    FINDPATH* p = Prepare(g, OnSegment(0, 100), OnSegment(1, 100));
    RunToEnd(p);
    ASSERT_EQ(p->nIsolationType, 0);
    EXPECT_EQ(RouteSegments(g), (std::vector<int>{0, 1}));
    bool bCrossing = false;
    for (int i = 1; i + 1 < algo.result.lEntries.GetCount(); i++) {
        const FINDPATHRESULTENTRY& e = algo.result.lEntries[i];
        if (e.nSegmentId == 0 && e.nFileId == 1 && e.nJunctionId == int(g.JunctionId(1)))
            bCrossing = true;
    }
    EXPECT_TRUE(bCrossing);
}

// A main road across the border of two files with an R2 level over it, both directions
// staying on the R2 level from their first switch: the crossing is on the R2 level, and the
// leg still reads as base segments with the junction-only entry at the base border junction.
TEST_F(SEARCHBORDERS, R2LevelCrossingIsEnteredAtTheBaseJunction)
{
    // File 0: S - A (side roads) - P0 - X0 - P1 - B0; file 1: B1 - Y - Q, then E (side road).
    // Every junction in an area of its own, so every main road stores its length.
    ROADGRAPH g;
    auto junction = [&](int nFile, int nLevel, int32_t x) {
        return g.AddJunction(g.AddArea(nLevel, nFile), x, 0);
    };
    int S = junction(0, 2, -2000), A = junction(0, 2, -1000);
    int P0 = junction(0, 0, 0), X0 = junction(0, 0, 1000), P1 = junction(0, 0, 2000);
    int B0 = junction(0, 0, 3000), B1 = junction(1, 0, 3000);
    int Y = junction(1, 0, 4000), Q = junction(1, 0, 5000), E = junction(1, 2, 6000);
    RGSEGMENT s;
    s.nSpeed = 50;
    s.nLength = 1000;
    std::vector<int> aWant;
    for (std::pair<int, int> road :
         {std::make_pair(S, A), std::make_pair(A, P0), std::make_pair(P0, X0),
          std::make_pair(X0, P1), std::make_pair(P1, B0), std::make_pair(B1, Y),
          std::make_pair(Y, Q), std::make_pair(E, Q)}) {
        s.nFrom = road.first, s.nTo = road.second;
        aWant.push_back(g.AddSegment(s));
    }
    AddR2Level(&g);
    g.Border(B0, B1, 77);
    g.Border(g.aJunctions[size_t(B0)].nTwin, g.aJunctions[size_t(B1)].nTwin, 78);
    OpenWithCountries(g, {"DEU", "DEU"});
    // Both ways, so that the crossing lies in either half.
    for (int bBack : {0, 1}) {
        SCOPED_TRACE(bBack);
        std::vector<int> aRoute = aWant;
        if (bBack)
            std::reverse(aRoute.begin(), aRoute.end());
        FINDPATH* p = Prepare(g, OnSegment(aRoute.front(), 300), OnSegment(aRoute.back(), 300));
        theFindPathLevels = {0, 10000000, -1, -1};
        RunToEnd(p);
        ASSERT_EQ(p->nIsolationType, 0);
        EXPECT_GT(p->nR2Steps[0], 0);
        EXPECT_GT(p->nR2Steps[1], 0);
        EXPECT_EQ(RouteSegments(g), aRoute);
        ExpectConnected();
        bool bCrossing = false;
        for (int i = 1; i < algo.result.lEntries.GetCount(); i++) {
            const FINDPATHRESULTENTRY& e = algo.result.lEntries[i];
            if (e.nSegmentId == 0)
                bCrossing |= bBack ? e.nFileId == 0 && e.nJunctionId == int(g.JunctionId(B0))
                                   : e.nFileId == 1 && e.nJunctionId == int(g.JunctionId(B1));
        }
        EXPECT_TRUE(bCrossing);
        pSearch.reset();
    }
}

} // namespace
