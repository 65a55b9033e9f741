// Junction complexes and the guidance markup with the shipped guidance tables.
#include "tests/gpslib/algorithm/itinertesting.h"

#include <cmath>

namespace
{

class COMPLEXJUNCTION : public ITINERTEST
{
protected:
    // A query of a plain road of class 8 turning by the angle.
    static void Query(GUIDANCEQUERY& q, int in_fow, int out_fow, int nRelAngle, int bLeftHand = 0)
    {
        q.Reset();
        q.nNameChange = 0;
        q.in_frc = q.out_frc = 8;
        q.in_fow = in_fow;
        q.out_fow = out_fow;
        q.rel_angle = nRelAngle;
        q.bLeftHandTraffic = bLeftHand;
    }
};

TEST_F(COMPLEXJUNCTION, ARuleNamedNoneAddsNoDescription)
{
    GUIDANCEQUERY q;
    Query(q, 3, 3, 0);
    EXPECT_EQ(it.MarkupManeuver(&q, 4, u"Main", 0), 0);
    EXPECT_EQ(it.lDesc.GetCount(), 0);
    // A turn is said, and counts from the next junction on.
    it.nRightCross = 3;
    Query(q, 3, 3, -90);
    q.nNameChange = 1;
    EXPECT_EQ(it.MarkupManeuver(&q, 4, u"Side", 0), 1);
    ASSERT_EQ(it.lDesc.GetCount(), 1);
    const ITINERDESC* d = it.lDesc[0];
    EXPECT_EQ(RuleName(d->nRule), "turn_right");
    EXPECT_EQ(ItinerText(d->pName), "Side");
    EXPECT_EQ(d->nType, ITINERDESC_MANEUVER);
    EXPECT_EQ(d->first_list_index, 4);
    EXPECT_EQ(d->cross_count, 3);
    EXPECT_EQ(d->nTurnIcon, 6);
    EXPECT_EQ(it.nRightCross, 1);
    EXPECT_EQ(it.pLastManeuver, d);
    // Another mode asks no rule.
    EXPECT_EQ(it.MarkupManeuver(&q, 5, u"Side", 2), 0);
}

TEST_F(COMPLEXJUNCTION, RoundaboutExitsAreCountedOnTheTrafficSide)
{
    struct CASE {
        int bLeftHand;
        int nCrossings; // on the counted side
        int nExit, nSymbol;
    };
    const CASE aCases[] = {{1, 4, 4, 9}, {1, 10, 10, ITINERSYM_ROUNDABOUT}, {0, 2, 2, 7}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nCrossings);
        it.Clear();
        it.pLastManeuver = nullptr;
        GUIDANCEQUERY enter;
        Query(enter, 3, 4, -40, c.bLeftHand);
        ASSERT_EQ(it.MarkupManeuver(&enter, 1, u"Roundabout", 0), 1);
        EXPECT_EQ(RuleName(it.lDesc[0]->nRule), "roundabout");
        (c.bLeftHand ? it.nLeftCross : it.nRightCross) = c.nCrossings;
        (c.bLeftHand ? it.nRightCross : it.nLeftCross) = 1;
        GUIDANCEQUERY leave;
        Query(leave, 4, 3, 0, c.bLeftHand);
        ASSERT_EQ(it.MarkupManeuver(&leave, 5, u"Out", 0), 1);
        const ITINERDESC* d = it.lDesc[1];
        EXPECT_EQ(RuleName(d->nRule), "roundabout_exit");
        EXPECT_EQ(d->nExit, c.nExit);
        EXPECT_EQ(d->cross_count, c.nCrossings);
        EXPECT_EQ(d->nSymbol, c.nSymbol);
        EXPECT_EQ(it.lDesc[0]->nExit, c.nExit); // the entry names the exit too
    }
}

TEST_F(COMPLEXJUNCTION, LeavingARoundaboutAcrossTheTrafficIsNoRoundaboutExit)
{
    struct CASE {
        int bLeftHand, nRelAngle;
        int nInFow;
    };
    const CASE aCases[] = {{0, 90, 3}, {0, -90, 4}, {1, -90, 3}, {1, 90, 4}, {0, 0, 4}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nRelAngle);
        GUIDANCEQUERY q;
        Query(q, 4, 3, c.nRelAngle, c.bLeftHand);
        it.MarkupManeuver(&q, 2, u"Out", 0);
        EXPECT_EQ(q.in_fow, c.nInFow);
    }
}

// A route from the west along road 1 (P0 - P1, heading east) into links that leave P1 with
// the given headings (degrees) and lengths, then an exit of the last heading. Links are inner
// roads of a complex; a link with a bend gets one shape point after its first leg.
struct LINK {
    double fHeading;
    int32_t nLength;
    double fBendTo = 999; // the heading after the bend, 999 none
};
ROADGRAPH Complex(const std::vector<LINK>& aLinks)
{
    ROADGRAPH g;
    int a = g.AddArea(2);
    g.AddJunction(a, -500, 0);
    g.AddJunction(a, 0, 0);
    RGROAD r;
    r.asNames[0] = u"Main";
    RGROAD r2;
    r2.asNames[0] = u"Exit";
    g.aAreas[0].aRoads = {r, r2};
    RGSEGMENT s;
    s.nFrom = 0;
    s.nTo = 1;
    s.nRoad = 1;
    g.AddSegment(s);
    double x = 0, y = 0, h = 0;
    std::vector<LINK> aAll = aLinks;
    aAll.push_back(
        {aLinks.back().fBendTo != 999 ? aLinks.back().fBendTo : aLinks.back().fHeading, 800});
    for (size_t k = 0; k < aAll.size(); k++) {
        const LINK& l = aAll[k];
        RGSEGMENT seg;
        seg.nFrom = int(g.aJunctions.size()) - 1;
        h = l.fHeading * M_PI / 180;
        x += l.nLength * std::cos(h);
        y += l.nLength * std::sin(h);
        if (l.fBendTo != 999) {
            seg.aShape.push_back({int32_t(std::lround(x)), int32_t(std::lround(y))});
            h = l.fBendTo * M_PI / 180;
            x += l.nLength * std::cos(h);
            y += l.nLength * std::sin(h);
            seg.nLength = 2 * l.nLength;
        }
        seg.nTo = g.AddJunction(a, int32_t(std::lround(x)), int32_t(std::lround(y)));
        if (k + 1 < aAll.size())
            seg.nFlags |= SEGFLAG_PLURAL;
        seg.nRoad = k + 1 < aAll.size() ? 0 : 2;
        g.AddSegment(seg);
    }
    return g;
}

std::vector<int> AllJunctions(const ROADGRAPH& g)
{
    std::vector<int> a;
    for (size_t j = 0; j < g.aJunctions.size(); j++)
        a.push_back(int(j));
    return a;
}

TEST_F(COMPLEXJUNCTION, TheComplexIsDecidedAtItsSharpestTurn)
{
    struct CASE {
        const char* szWhy;
        std::vector<LINK> aLinks;
        int nDecision, nEnd, nRelAngle;
    };
    const CASE aCases[] = {
        {"turns of -40, -60 and +5", {{-40, 1000}, {-100, 1000}, {-95, 1000}}, 3, 6, -95},
        {"turns of -40 and -50", {{-40, 1000}, {-90, 1000}, {-85, 1000}}, 2, 6, -85},
        // +60, +60 and a link bent back to -10, then the exit straight on: -10 in all, after
        // turning +120 at the junctions.
        {"an exit at -10 after +120", {{60, 300}, {120, 300, -10}}, 2, 5, 179},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ROADGRAPH g = Complex(c.aLinks);
        Open(g);
        LayRoute(g, AllJunctions(g));
        it.Build();
        GUIDANCEQUERY q;
        int nEnd = 0, nDecision = 0;
        ZQSTRING sName;
        it.AnalyseComplexJunction(2, 0.0, it.GetHeadRoadId(0, int(g.SegmentId(0) ? 1 : 0)), 3, &q,
                                  &nEnd, &nDecision, &sName);
        EXPECT_EQ(nEnd, c.nEnd);
        EXPECT_EQ(nDecision, c.nDecision);
        EXPECT_NEAR(q.rel_angle, c.nRelAngle, 1);
        EXPECT_EQ(ItinerText(sName.GetChars()), "Exit");
        EXPECT_EQ(q.lInnerRoads.GetCount(), nEnd - 3);
        EXPECT_GE(q.lFlags.Find(GUIDANCE_FLAG_PLURAL), 0);
        // The build says it once, at the decision entry (the start's own manoeuvre aside).
        std::vector<const ITINERDESC*> aTurns;
        for (const ITINERDESC* d : Descs(ITINERDESC_MANEUVER))
            if (RuleName(d->nRule) != "destination" && d->first_list_index > 1)
                aTurns.push_back(d);
        ASSERT_EQ(aTurns.size(), 1u);
        EXPECT_EQ(aTurns[0]->first_list_index, c.nDecision);
        EXPECT_EQ(ItinerText(aTurns[0]->pName), "Exit");
        it.Clear();
        it.ReleaseCaches(1);
    }
}

TEST_F(COMPLEXJUNCTION, AWaypointEndsTheComplex)
{
    ROADGRAPH g = Complex({{-40, 1000}, {-100, 1000}, {-95, 1000}});
    Open(g);
    LayRoute(g, AllJunctions(g));
    it.Build();
    algo.result.lEntries[3].nNode = 0; // the second inner link carries a waypoint
    GUIDANCEQUERY q;
    int nEnd = 0, nDecision = 0;
    ZQSTRING sName;
    it.AnalyseComplexJunction(2, 0.0, 1, 3, &q, &nEnd, &nDecision, &sName);
    EXPECT_EQ(nEnd, 4);
    EXPECT_EQ(q.lInnerRoads.GetCount(), 1);
    algo.result.lEntries[3].nNode = -1;
}

} // namespace
