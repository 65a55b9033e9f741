// The junction analysis: side roads, crossings on each side, runs, continuations of the
// route's roads, the motorway shortcut, map-file boundaries and the leave angles of every
// connection of the demo map.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/gfxarea.h"
#include "lumora/base/tools/zqunireader.h"
#include "lumora/modules/localization2/localization2.h"
#include "tests/gpslib/algorithm/itinertesting.h"

namespace
{

// A crossing at J (1): the route comes from W (0) and goes on to E (2); N (3) and S (4) meet
// it from the north and the south. Route segments are category 0 of road 1.
struct CROSSPLAN {
    int nLevel = 2;
    int nRouteFow = 3;
    int nSideCategory = 2;
    int nSideFow = 3;
    int nRoadN = 2, nRoadS = 3;
    int nRoadE = 1;
    BYTE nFlagsS = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD; // S is the segment's nFrom
    bool bOtherHalf = false; // a fifth segment of road 1 leaves J to the west-north-west
};

ROADGRAPH Crossing(const CROSSPLAN& p)
{
    ROADGRAPH g;
    int a = g.AddArea(p.nLevel);
    g.AddJunction(a, -400, 0);
    g.AddJunction(a, 0, 0);
    g.AddJunction(a, 400, 0);
    g.AddJunction(a, 0, 400);
    g.AddJunction(a, 0, -400);
    g.AddJunction(a, -400, 60);
    RGROAD main;
    main.asNames[0] = u"Main";
    RGROAD cross;
    cross.asNames[0] = u"Cross";
    g.aAreas[size_t(a)].aRoads = {main, cross, cross, main};
    auto add = [&](int nFrom, int nTo, int nCategory, int nFow, int nRoad, BYTE nFlags) {
        RGSEGMENT s;
        s.nFrom = nFrom;
        s.nTo = nTo;
        s.nCategory = nCategory;
        s.nFow = nFow;
        s.nRoad = nRoad;
        s.nFlags = nFlags;
        g.AddSegment(s);
    };
    BYTE both = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD;
    add(0, 1, 0, p.nRouteFow, 1, both);
    add(1, 2, 0, p.nRouteFow, p.nRoadE, both);
    add(3, 1, p.nSideCategory, p.nSideFow, p.nRoadN, both);
    add(4, 1, p.nSideCategory, p.nSideFow, p.nRoadS, p.nFlagsS);
    if (p.bOtherHalf)
        add(1, 5, 0, p.nRouteFow, 1, both);
    return g;
}

class JUNCTIONANALYSIS : public ITINERTEST
{
protected:
    // Lays the route W - J - E and analyses J.
    void Analyse(const ROADGRAPH& g, const std::vector<int>& aPath = {0, 1, 2})
    {
        Open(g);
        LayRoute(g, aPath);
        it.lList.Clear();
        for (int i = 0; i < algo.result.lEntries.GetCount(); i++) {
            ITINERREC r = {};
            r.nResultEntry = i;
            it.lList.Add(r);
        }
        it.nLeftCross = it.nRightCross = it.nLeftRun = it.nRightRun = 1;
        it.nCrossSide = 7; // none of the values the analysis sets
        q.Reset();
        q.out_fow = 0;
        q.nNameChange = 0;
        it.AnalyseJunction(2, &q);
    }
    const SIDEROAD* SideOn(int nSide) const
    {
        for (int k = 0; k < q.lSideRoads.GetCount(); k++)
            if (q.lSideRoads[k].side == nSide)
                return &q.lSideRoads[k];
        return nullptr;
    }
    // Opens the demo map as file 0 for the itinerary; its last area id (0 when unreadable).
    DWORD OpenDemoMap()
    {
        mapList.Add(ZQ_DEMO_MAP, 3);
        pDB.reset(new GEODB);
        if (pDB->InitDBFiles() != 1)
            return 0;
        it.pGeoDB = pDB.get();
        DECODEHELPER* pHelper = pDB->GetDecodeHelper(0);
        if (!pHelper)
            return 0;
        const DWORD nLast = pHelper->GetLastIndex();
        pDB->ReleaseObject(pHelper);
        return nLast;
    }

    GUIDANCEQUERY q;
};

TEST_F(JUNCTIONANALYSIS, AFourWayCrossingMetStraightOnCountsBothSides)
{
    struct CASE {
        const char* szWhy;
        int nSideCategory;
        int nRoadS;
        const char* szPass; // "" none
        int nSymbol;
    };
    const CASE aCases[] = {
        {"two lower roads", 2, 3, "", 0},
        {"one road of the route's class across", 0, 2, "pass Cross", ITINERSYM_PASS},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        CROSSPLAN p;
        p.nSideCategory = c.nSideCategory;
        p.nRoadS = c.nRoadS;
        Analyse(Crossing(p));
        ASSERT_EQ(q.lSideRoads.GetCount(), 2);
        const SIDEROAD* pRight = SideOn(1);
        const SIDEROAD* pLeft = SideOn(0);
        ASSERT_TRUE(pRight && pLeft);
        EXPECT_NEAR(pRight->rel_angle, -90, 1);
        EXPECT_NEAR(pLeft->rel_angle, 90, 1);
        EXPECT_EQ(pRight->frc, 8 + c.nSideCategory);
        EXPECT_EQ(pRight->flags, 0);
        EXPECT_EQ(it.nRightCross, 2);
        EXPECT_EQ(it.nLeftCross, 2);
        EXPECT_EQ(it.nRightRun, 2);
        EXPECT_EQ(it.nLeftRun, 2);
        EXPECT_EQ(it.nCrossSide, 0);
        EXPECT_EQ(q.nNameChange, 0);
        std::vector<const ITINERDESC*> aPass = Descs(ITINERDESC_NOTICE);
        if (*c.szPass) {
            ASSERT_EQ(aPass.size(), 1u);
            EXPECT_EQ(ItinerText(aPass[0]->pName), c.szPass);
            EXPECT_EQ(aPass[0]->nSymbol, c.nSymbol);
            EXPECT_EQ(aPass[0]->nSide, 0);
            EXPECT_EQ(aPass[0]->first_list_index, 2);
        } else {
            EXPECT_TRUE(aPass.empty());
        }
        it.Clear();
        it.ReleaseCaches(1);
    }
}

// The pass notice speaks the dictionary of the moment: one loaded since the last notice, or
// none again.
TEST_F(JUNCTIONANALYSIS, APassNoticeFollowsTheDictionaryLoaded)
{
    auto passText = [&]() {
        CROSSPLAN p;
        p.nSideCategory = 0;
        p.nRoadS = 2;
        Analyse(Crossing(p));
        std::vector<const ITINERDESC*> aPass = Descs(ITINERDESC_NOTICE);
        std::string s = aPass.size() == 1 ? ItinerText(aPass[0]->pName) : "";
        it.Clear();
        it.ReleaseCaches(1);
        return s;
    };
    EXPECT_EQ(passText(), "pass Cross");
    std::u16string sWords = u"\uFEFF[words]\n"
                            u"pass %s = \"vorbei an %s\"\n";
    ZQUNIREAD* pReader = new ZQUNIREAD;
    pReader->bCaseSensitive = 1;
    pReader->Parse(sWords.data(), int(sWords.size() * 2));
    ASSERT_NE(theDictionary.LoadParsed("german", pReader), 0);
    EXPECT_EQ(passText(), "vorbei an Cross");
    theDictionary.Clear();
    EXPECT_EQ(passText(), "pass Cross");
}

TEST_F(JUNCTIONANALYSIS, TheOtherHalfOfTheArrivingRoadIsMarked)
{
    CROSSPLAN p;
    p.bOtherHalf = true;
    p.nRoadE = 4; // the route turns onto another road of the same name
    Analyse(Crossing(p));
    ASSERT_EQ(q.lSideRoads.GetCount(), 3);
    int nSame = 0;
    for (int k = 0; k < q.lSideRoads.GetCount(); k++) {
        if (q.lSideRoads[k].flags & SIDEROAD_SAME_AS_INCOMING) {
            nSame++;
            EXPECT_EQ(q.lSideRoads[k].side, 0); // the northern half, on the left
            EXPECT_EQ(q.lSideRoads[k].flags & SIDEROAD_SAME_AS_OUTGOING, 0);
        }
    }
    EXPECT_EQ(nSame, 1);
    EXPECT_EQ(q.nNameChange, 3);
}

TEST_F(JUNCTIONANALYSIS, AOneWaySideRoadThatCannotBeEnteredBreaksItsRun)
{
    CROSSPLAN p;
    p.nFlagsS = SEGFLAG_OPEN_FORWARD; // from S towards J only
    Analyse(Crossing(p));
    const SIDEROAD* pRight = SideOn(1);
    ASSERT_TRUE(pRight);
    EXPECT_EQ(pRight->flags, SIDEROAD_RESTRICTED);
    EXPECT_EQ(it.bRightRunOpen, 0);
    EXPECT_EQ(it.bLeftRunOpen, 1);
    EXPECT_EQ(it.nRightRun, 1);
    EXPECT_EQ(it.nLeftRun, 2);
    EXPECT_EQ(it.nRightCross, 2); // still a crossing the driver sees
}

TEST_F(JUNCTIONANALYSIS, APlainMotorwayContinuationIsSkipped)
{
    struct CASE {
        const char* szWhy;
        int nSideFow;
        int nSideRoads;
    };
    const CASE aCases[] = {
        {"a slip road leaves", 5, 0},
        {"another motorway meets it", 1, 2},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        CROSSPLAN p;
        p.nLevel = 0;
        p.nRouteFow = 1;
        p.nSideCategory = 0;
        p.nSideFow = c.nSideFow;
        p.nFlagsS = SEGFLAG_OPEN_BACKWARD; // a one-way exit: J towards S
        Analyse(Crossing(p));
        EXPECT_EQ(q.lSideRoads.GetCount(), c.nSideRoads);
        EXPECT_EQ(it.nCrossSide == 1 || it.nCrossSide == 0, true); // right-hand traffic
        if (c.nSideRoads == 0) {
            EXPECT_EQ(it.nCrossSide, 1);
            EXPECT_EQ(it.nRightCross, 1);
            EXPECT_EQ(it.nLeftCross, 1);
            EXPECT_EQ(it.nRightRun, 1);
            EXPECT_EQ(it.nLeftRun, 1);
        }
        it.Clear();
        it.ReleaseCaches(1);
    }
}

// Manoeuvre records of the map at J from the arriving segment W - J (graph segment 0): one
// into the route's next segment flags the query, one into a side road marks that road.
TEST_F(JUNCTIONANALYSIS, ManoeuvreRecordsFlagTheQueryOrTheirRoad)
{
    struct CASE {
        int nTo; // graph segment: 1 J - E (the route), 2 N - J, 3 S - J
        int nCode;
        int nFlag;      // expected in the query's flags, 0 none
        int nSideFlags; // expected on the road it leads into
    };
    const CASE aCases[] = {
        {1, 2, GUIDANCE_FLAG_SBIFURCATION, 0}, {1, 4, GUIDANCE_FLAG_BIFURCATION, 0},
        {1, 5, GUIDANCE_FLAG_EBIFURCATION, 0}, {1, 3, GUIDANCE_FLAG_PRIORITY, 0},
        {3, 2, 0, SIDEROAD_SBIFURCATION},      {3, 3, 0, SIDEROAD_PRIORITY},
        {3, 4, 0, SIDEROAD_BIFURCATION},       {2, 5, 0, SIDEROAD_EBIFURCATION},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nTo << " " << c.nCode);
        ROADGRAPH g = Crossing(CROSSPLAN());
        g.aJunctions[1].aNotes.push_back({0, c.nTo, c.nCode});
        Analyse(g);
        if (c.nFlag)
            EXPECT_GE(q.lFlags.Find(c.nFlag), 0);
        else
            EXPECT_EQ(q.lFlags.GetCount(), 0);
        int nMarked = 0;
        for (int k = 0; k < q.lSideRoads.GetCount(); k++)
            nMarked |= q.lSideRoads[k].flags;
        EXPECT_EQ(nMarked, c.nSideFlags);
        // A priority record along the route is no manoeuvre there.
        DWORD J = g.JunctionId(1);
        int bRecord = it.HasManeuverRecord(0, J, g.SegmentId(0), g.SegmentId(1));
        EXPECT_EQ(bRecord, c.nTo == 1 && c.nCode == 3 ? 0 : 1);
        EXPECT_EQ(it.HasManeuverRecord(0, J, g.SegmentId(0), 0), 1);
        EXPECT_EQ(it.HasManeuverRecord(0, J, g.SegmentId(2), 0), 0);
        it.Clear();
        it.ReleaseCaches(1);
    }
}

// A short link into a junction where two roads of kind 2 that also leave the first junction
// go on: a fork of like roads.
TEST_F(JUNCTIONANALYSIS, AShortLinkBetweenLikeRoadsIsAFork)
{
    for (int nLink : {20, 60}) {
        SCOPED_TRACE(nLink);
        ROADGRAPH g;
        int a = g.AddArea(2);
        g.AddJunction(a, -400, 0);   // W
        g.AddJunction(a, 0, 0);      // J
        g.AddJunction(a, nLink, 0);  // J2
        g.AddJunction(a, 300, 300);  // A, road 2 from J
        g.AddJunction(a, 300, -300); // B, road 3 from J
        g.AddJunction(a, 400, 200);  // C, road 2 from J2
        g.AddJunction(a, 400, -200); // D, road 3 from J2
        g.aAreas[0].aRoads.resize(3);
        auto add = [&](int f, int t, int nRoad) {
            RGSEGMENT s;
            s.nFrom = f;
            s.nTo = t;
            s.nFow = 2;
            s.nRoad = nRoad;
            g.AddSegment(s);
        };
        add(0, 1, 1);
        add(1, 2, 1);
        add(1, 3, 2);
        add(1, 4, 3);
        add(2, 5, 2);
        add(2, 6, 3);
        Analyse(g);
        EXPECT_EQ(q.out_fow, nLink < 30 ? ITINERKIND_FORK : 0);
        it.Clear();
        it.ReleaseCaches(1);
    }
}

TEST_F(JUNCTIONANALYSIS, NoAnalysisAcrossAMapFileBoundary)
{
    // W - J0 in file 0, J1 - E in file 1 with a side road S; J0 and J1 are one border junction.
    ROADGRAPH g;
    int a0 = g.AddArea(2, 0), a1 = g.AddArea(2, 1);
    g.AddJunction(a0, -400, 0);
    g.AddJunction(a0, 0, 0);
    g.AddJunction(a1, 0, 0);
    g.AddJunction(a1, 400, 0);
    g.AddJunction(a1, 0, -400);
    g.AddSegment(0, 1);
    g.AddSegment(2, 3);
    g.AddSegment(2, 4);
    g.Border(1, 2, 77);
    Open(g);
    FINDPATHRESULT& r = algo.result;
    r.nResultTarget = 0;
    r.AddEntry(0, int(g.JunctionId(0)), 0, -1, 0);
    r.AddEntry(0, int(g.JunctionId(1)), int(g.SegmentId(0)), -1, 0);
    r.AddEntry(1, int(g.JunctionId(3)), int(g.SegmentId(1)), -1, 0);
    for (int i = 0; i < 3; i++) {
        ITINERREC rec = {};
        rec.nResultEntry = i;
        it.lList.Add(rec);
    }
    it.nLeftCross = it.nRightCross = 1;
    it.nCrossSide = 7;
    GUIDANCEQUERY q;
    it.AnalyseJunction(2, &q);
    EXPECT_EQ(q.lSideRoads.GetCount(), 0);
    EXPECT_EQ(it.nRightCross, 1);
    EXPECT_EQ(it.nCrossSide, 7);
}

// The connections' leave angles are read with the shapes of the junction's own area held once
// for all of them: each must be, bit for bit, the turn geometry's angle of that segment alone,
// on every connection of every junction of the demo map, without and with the route's
// projection, over shaped and straight segments and segments of other areas.
TEST_F(JUNCTIONANALYSIS, EveryConnectionOfTheDemoMapLeavesAtItsOwnTurnAngle)
{
    const DWORD nLast = OpenDemoMap();
    ASSERT_GT(nLast, 0u);
    for (bool bProjected : {false, true}) {
        SCOPED_TRACE(bProjected ? "projected" : "own projection per segment");
        int nCompared = 0, nShaped = 0, nStraight = 0, nForeign = 0;
        for (DWORD a = 1; a <= nLast; a++) {
            AREA* pArea = pDB->GetArea(0, a);
            if (!pArea)
                continue;
            AREAGFXDESC* pGfx = pDB->GetGfxArea(0, a);
            for (int j = 0; j < pArea->nJuncNum; j++) {
                const JUNCTION* pJunc = pArea->GetJunction(j);
                const int n = pJunc->pRule->nConnectedSegments;
                if (n == 0)
                    continue;
                if (bProjected && !it.pProj) {
                    it.pProj = new GEOPROJ;
                    it.pProj->SetOrigin(pJunc->gc_Pos.gpHorizontal, pJunc->gc_Pos.gpVertical);
                }
                const DWORD J = (a << 16) | DWORD(j);
                int nCount = 0, nArriving = 0;
                ITINERCONNECTION* aCons = it.GetConnections(
                    0, J, pArea->GetPathDesc(pJunc, 0)->nSegmentId, &nCount, &nArriving);
                ASSERT_EQ(nCount, n);
                for (int k = 0; k < n; k++) {
                    const DWORD s = aCons[k].nSegmentId;
                    EXPECT_EQ(aCons[k].fRawAngle, it.GetTurnAngle(0, J, s))
                        << "junction " << J << ", connection " << k << ", segment " << s;
                    nCompared++;
                    if ((s >> 16) != a) {
                        nForeign++;
                        continue;
                    }
                    bool bShaped = pGfx && pGfx->GetShape(int(s & 0xFFFF))->nPoints > 0;
                    (bShaped ? nShaped : nStraight)++;
                }
                delete[] aCons;
            }
            if (pGfx)
                pDB->ReleaseObject(pGfx);
            pDB->ReleaseObject(pArea);
        }
        EXPECT_GT(nCompared, 1000);
        EXPECT_GT(nShaped, 0);
        EXPECT_GT(nStraight, 0);
        EXPECT_GT(nForeign, 0);
    }
    delete it.pProj;
    it.pProj = nullptr;
}

// The route's own segment out of a junction takes the heading its entry measured: for every
// segment of the demo map driven either way, the start heading as the entry measures it (the
// direction read at the junction reached) is the turn geometry's leave angle at the junction
// left, bit for bit, in the route's projection.
TEST_F(JUNCTIONANALYSIS, EverySegmentOfTheDemoMapStartsAtItsLeaveAngleEitherWay)
{
    const DWORD nLast = OpenDemoMap();
    ASSERT_GT(nLast, 0u);
    int nCompared = 0;
    for (DWORD a = 1; a <= nLast; a++) {
        AREA* pArea = pDB->GetArea(0, a);
        if (!pArea)
            continue;
        for (int j = 0; j < pArea->nJuncNum; j++) {
            const JUNCTION* pJunc = pArea->GetJunction(j);
            if (!it.pProj) {
                it.pProj = new GEOPROJ;
                it.pProj->SetOrigin(pJunc->gc_Pos.gpHorizontal, pJunc->gc_Pos.gpVertical);
            }
            const DWORD J = (a << 16) | DWORD(j);
            for (int k = 0; k < pJunc->pRule->nConnectedSegments; k++) {
                const PATHDESC* pd = pArea->GetPathDesc(pJunc, k);
                const DWORD nFar = pd->GetOtherEnd(), s = pd->nSegmentId;
                if (nFar == J)
                    continue; // a loop is measured at the junction, never taken
                GEOCOORD far = it.GetJunctionPos(0, nFar, 0);
                double fStart = 0, fEnd = 0;
                GEOCOORD boxMin, boxMax;
                it.GetSegmentHeadings(0, s, pJunc->gc_Pos, far,
                                      it.GetConnectionDirection(0, nFar, s) == 0, &fStart, &fEnd,
                                      &boxMin, &boxMax);
                EXPECT_EQ(fStart, it.GetTurnAngle(0, J, s))
                    << "junction " << J << ", segment " << s << " to " << nFar;
                nCompared++;
            }
        }
        pDB->ReleaseObject(pArea);
    }
    EXPECT_GT(nCompared, 1000);
    delete it.pProj;
    it.pProj = nullptr;
}

} // namespace
