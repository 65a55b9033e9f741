// The local road exploration ahead of the vehicle, and the collection of junction complexes.
#include "gpslib/algorithm/roadexplore.h"
#include "tests/gpslib/algorithm/itinertesting.h"

#include <cmath>

namespace
{

class ROADEXPLORE : public ITINERTEST
{
protected:
    // The vehicle 100 m from A (0) on A - B (segment 0), driving towards B.
    void Explore(const ROADGRAPH& g)
    {
        Open(g);
        lCandidates.Clear();
        ExploreAhead(pDB.get(), 0, 0, g.JunctionId(0), g.JunctionId(1), g.SegmentId(0), 100, 0,
                     100000, &lCandidates);
    }
    const AHEADCANDIDATE* Of(const ROADGRAPH& g, int s) const
    {
        for (int k = 0; k < lCandidates.GetCount(); k++)
            if (DWORD(lCandidates[k]->nSegmentId) == g.SegmentId(s))
                return lCandidates[k];
        return nullptr;
    }

    listof<AHEADCANDIDATE> lCandidates;
};

// A (0) - B (1), 500 m west to east, road 1 of category 0; further segments leave B towards
// the given points.
struct LEG {
    int32_t x, y;
    int nRoad, nCategory;
};
ROADGRAPH Star(const std::vector<LEG>& aLegs)
{
    ROADGRAPH g;
    int a = g.AddArea(2);
    g.AddJunction(a, -500, 0);
    g.AddJunction(a, 0, 0);
    RGSEGMENT ab;
    ab.nFrom = 0;
    ab.nTo = 1;
    ab.nRoad = 1;
    g.AddSegment(ab);
    for (const LEG& l : aLegs) {
        RGSEGMENT s;
        s.nFrom = 1;
        s.nTo = g.AddJunction(a, l.x, l.y);
        s.nRoad = l.nRoad;
        s.nCategory = l.nCategory;
        g.AddSegment(s);
    }
    g.aAreas[0].aRoads.resize(4);
    return g;
}

TEST_F(ROADEXPLORE, ADeadEndGivesTheOwnSegmentOnly)
{
    ROADGRAPH g = Star({});
    Explore(g);
    ASSERT_EQ(lCandidates.GetCount(), 1);
    const AHEADCANDIDATE& c = *lCandidates[0];
    EXPECT_EQ(c.nSegmentId, int(g.SegmentId(0)));
    EXPECT_EQ(c.nPrevSegmentId, 0);
    EXPECT_EQ(c.nStartDist, 0);
    EXPECT_EQ(c.nEndDist, 400);
    EXPECT_EQ(c.fWeight, 1.0);
    EXPECT_EQ(c.bReverse, 0);
}

TEST_F(ROADEXPLORE, TheLikeliestContinuationKeepsTheWeight)
{
    // Straight on along the same road and class (40 + 30), and a side road of another road
    // and a higher class number at a right angle (15).
    ROADGRAPH g = Star({{500, 0, 1, 0}, {0, -500, 2, 2}});
    Explore(g);
    ASSERT_EQ(lCandidates.GetCount(), 3);
    const AHEADCANDIDATE* pOn = Of(g, 1);
    const AHEADCANDIDATE* pSide = Of(g, 2);
    ASSERT_TRUE(pOn && pSide);
    EXPECT_DOUBLE_EQ(pOn->fWeight, 1.0);
    EXPECT_DOUBLE_EQ(pSide->fWeight, 15.0 / 70.0);
    EXPECT_EQ(pOn->nPrevSegmentId, int(g.SegmentId(0)));
    EXPECT_EQ(pOn->nStartDist, 400);
    EXPECT_NEAR(pOn->nEndDist, 900, 2); // 500 m apart on the map's grid
}

TEST_F(ROADEXPLORE, TheAngleBonusEndsAtThirtyDegrees)
{
    // Three other roads of the same class: straight on, 15 degrees to the left and 45 degrees
    // to the left.
    const double r = 2000;
    ROADGRAPH g = Star({{int32_t(r), 0, 2, 0},
                        {int32_t(r * std::cos(M_PI / 12)), int32_t(r * std::sin(M_PI / 12)), 3, 0},
                        {int32_t(r * std::cos(M_PI / 4)), int32_t(r * std::sin(M_PI / 4)), 4, 0}});
    Explore(g);
    const AHEADCANDIDATE* pStraight = Of(g, 1);
    const AHEADCANDIDATE* pFifteen = Of(g, 2);
    const AHEADCANDIDATE* pFortyFive = Of(g, 3);
    ASSERT_TRUE(pStraight && pFifteen && pFortyFive);
    EXPECT_DOUBLE_EQ(pFifteen->fWeight, 1.0);
    // 30 points each against the best one's 30 + 20 x a / (pi / 6).
    double fBest = 30 / pStraight->fWeight;
    EXPECT_NEAR(fBest - 30, 10, 1);
    EXPECT_DOUBLE_EQ(pFortyFive->fWeight, pStraight->fWeight);
}

TEST_F(ROADEXPLORE, ACollectedComplexIsCollectedOnce)
{
    // From A over B: B - C is an inner link (to D), B - E leaves the complex.
    ROADGRAPH g = Star({{300, 0, 1, 0}, {0, -300, 2, 0}});
    g.aSegments[1].nFlags |= SEGFLAG_PLURAL;
    int d = g.AddJunction(0, 300, -300);
    g.AddSegment(2, d);
    Open(g);
    valuelistof<COMPLEXITEM> lItems;
    CollectJunctionComplex(pDB.get(), 0, g.JunctionId(1), g.SegmentId(0), 0, &lItems);
    int nFirst = lItems.GetCount();
    ASSERT_EQ(nFirst, 4); // the entry, the inner link, the road leaving B, C - D
    EXPECT_EQ(lItems[0].nFollow, 2);
    int nInner = 0, nLeaving = 0;
    for (int k = 1; k < nFirst; k++) {
        nInner += lItems[k].nFollow == 1;
        nLeaving += lItems[k].nFollow == 0;
    }
    EXPECT_EQ(nInner, 1);
    EXPECT_EQ(nLeaving, 2);
    CollectJunctionComplex(pDB.get(), 0, g.JunctionId(1), g.SegmentId(0), 0, &lItems);
    EXPECT_EQ(lItems.GetCount(), nFirst);
}

TEST_F(ROADEXPLORE, IsBetweenGoesCounterClockwise)
{
    // From B: back to A (west), E to the south, C to the east.
    ROADGRAPH g = Star({{300, 0, 1, 0}, {0, -300, 2, 0}});
    Open(g);
    DWORD B = g.JunctionId(1);
    EXPECT_EQ(IsBetween(pDB.get(), 0, B, g.SegmentId(0), g.SegmentId(1), g.SegmentId(2)), 1);
    EXPECT_EQ(IsBetween(pDB.get(), 0, B, g.SegmentId(0), g.SegmentId(2), g.SegmentId(1)), 0);
}

} // namespace
