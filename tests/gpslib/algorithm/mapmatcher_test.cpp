// The map matcher on writer-built road graphs: precision, heading weight, the choice of the best
// direction, standstill freezing, and the candidates' scoring, propagation and route weight.
#include "gpslib/algorithm/mapmatcher.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/debugfigures.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/algorithm/graphtesting.h"

#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace
{

uint32_t nFakeNow = 0;
uint32_t FakeTick()
{
    return nFakeNow;
}

class MAPMATCHER : public GRAPHTEST
{
protected:
    void SetUp() override
    {
        GRAPHTEST::SetUp(); // makes theState
        ZQOSSetTickSource(&FakeTick);
        nFakeNow = 100000;
        bVehiclePlacedByHand = 0;
    }
    void TearDown() override
    {
        matcher.reset();
        ZQOSSetTickSource(nullptr);
        APPSTATE::FindVariable("nPlannedRouteWeight")->SetInteger(7);
        GRAPHTEST::TearDown();
    }

    // A straight two-way road from 1,000 m west of the origin to 1,000 m east (segment 0),
    // and whatever the test adds.
    static ROADGRAPH Straight()
    {
        ROADGRAPH g;
        int a = g.AddArea(2);
        g.AddJunction(a, -1000, 0);
        g.AddJunction(a, 1000, 0);
        g.AddSegment(0, 1);
        return g;
    }
    void Open(const ROADGRAPH& g)
    {
        OpenGraph(g);
        graph = g;
        matcher.reset(new TAZZLESTRAPON(nullptr, pDB.get()));
    }
    // The map position x metres east and y north of the graph's origin.
    GEOCOORD At(double x, double y) const
    {
        GEOPROJ proj;
        proj.SetOrigin(graph.origin.gpHorizontal, graph.origin.gpVertical);
        GEOCOORD p;
        proj.FromMeters(int32_t(std::lround(x)), int32_t(std::lround(y)), &p);
        return p;
    }
    // One fix at the fake clock's time.
    void Fix(double x, double y, double fSpeed, double fHeading, int bReset = 0)
    {
        GEOCOORD p = At(x, y);
        theState->ptGpsPosition = ZQPOINT(p.gpHorizontal, p.gpVertical);
        theState->fGpsSpeed = fSpeed;
        theState->fGpsHeading = fHeading;
        matcher->Update(bReset);
    }
    // The candidate of a graph segment, or none.
    const STRAPCANDIDATE* Candidate(int s) const
    {
        for (int i = 0; i < matcher->lCandidates.GetCount(); i++)
            if (DWORD(matcher->lCandidates[i]->nSegmentId) == graph.SegmentId(s))
                return matcher->lCandidates[i];
        return nullptr;
    }
    // The direction index of driving segment s from its nFrom to its nTo.
    int Forward(int s) const { return graph.IsStoredReversed(s) ? 1 : 0; }
    int MatchedSegment() const
    {
        ITINERSTAT m;
        double p;
        int bFrozen;
        if (matcher->GetMatch(&m, &p, &bFrozen) < 0)
            return -1;
        return graph.SegmentOf(0, DWORD(m.nSegmentId));
    }

    ROADGRAPH graph;
    std::unique_ptr<TAZZLESTRAPON> matcher;
};

TEST_F(MAPMATCHER, TheFirstFixScoresFromScratchWithBothDirectionsEqual)
{
    Open(Straight());
    Fix(0, 0, 60, 90);
    EXPECT_EQ(matcher->fPrecision, 50);
    // No previous heading: the heading does not count, so both directions score alike.
    EXPECT_EQ(matcher->fHeadingWeight, 0);
    ITINERSTAT m;
    double fProb = 0;
    int bFrozen = -1;
    ASSERT_GE(matcher->GetMatch(&m, &fProb, &bFrozen), 0);
    EXPECT_LE(m.nRouteDistance, 1);
    EXPECT_EQ(bFrozen, 0);
    EXPECT_EQ(m.bDirectionKnown, 0);
    EXPECT_EQ(graph.SegmentOf(0, DWORD(m.nSegmentId)), 0);
    EXPECT_NEAR(m.nOffset, 1000, 2);
    EXPECT_EQ(m.nOffsetCm, m.nOffset * 100);
    // A new candidate carries nothing, so it scores half: P = 0.5 x (1 - d / 120), and the
    // two equal directions give 0.3 P + 0.7 P / (2 P).
    double P = 0.5 * (1 - m.nRouteDistance / 120.0);
    EXPECT_NEAR(fProb, 0.3 * P + 0.35, 0.005);
}

TEST_F(MAPMATCHER, TheHeadingPicksTheDirectionOnTheSecondFix)
{
    Open(Straight());
    Fix(0, 0, 60, 90);
    nFakeNow += 1000;
    Fix(17, 0, 60, 90);
    EXPECT_DOUBLE_EQ(matcher->fHeadingWeight, 0.8);
    ITINERSTAT m;
    double fProb;
    int bFrozen;
    ASSERT_GE(matcher->GetMatch(&m, &fProb, &bFrozen), 0);
    EXPECT_EQ(m.bDirectionKnown, 1);
    EXPECT_EQ(m.nDirection, Forward(0) == 0 ? 1 : -1);
    EXPECT_NEAR(matcher->fMatchAngle, 0, 0.01); // east
}

TEST_F(MAPMATCHER, AGapOfMoreThanThreeSecondsOrABackwardClockStartsAfresh)
{
    struct CASE {
        uint32_t nFirst, nSecond;
        bool bContinues;
    } aCases[] = {
        {100000, 103000, true},
        {100000, 103001, false},
        {100000, 99999, false},
        {0xFFFFFC00u, 0x100u, true}, // the tick count wraps after 49 days
    };
    Open(Straight());
    for (const CASE& c : aCases) {
        matcher.reset(new TAZZLESTRAPON(nullptr, pDB.get()));
        nFakeNow = c.nFirst;
        Fix(0, 0, 0, 90);
        matcher->fPrecision = 30;
        nFakeNow = c.nSecond;
        Fix(0, 0, 0, 90);
        // A continued fix keeps the precision (the first one has no previous position to
        // compare with); a reset makes it 50.
        EXPECT_EQ(matcher->fPrecision, c.bContinues ? 30 : 50) << c.nSecond;
    }
}

TEST_F(MAPMATCHER, TheHeadingWeightFollowsTheTurnAndTheSpeed)
{
    const double fRad = 180 / M_PI;
    struct CASE {
        double fFirst, fSecond, fSpeed, fWeight;
    } aCases[] = {
        {90, 90, 60, 0.8},
        {90, 90, 15, 0.4},
        {90, 90 + 0.3 * fRad, 60, 0},
        {90, 90 - 0.35 * fRad, 60, 0},
        {90, 90 + 0.15 * fRad, 60, 0.4},
        {359, 1, 60, (1 - (2 / fRad) / 0.3) * 0.8}, // across north
        // A heading that is not a number or off the circle counts as none.
        {90, std::numeric_limits<double>::quiet_NaN(), 60, 0},
        {90, std::numeric_limits<double>::infinity(), 60, 0},
        {90, 400, 60, 0},
        {90, -20, 60, 0},
        {std::numeric_limits<double>::quiet_NaN(), 90, 60, 0},
    };
    Open(Straight());
    for (const CASE& c : aCases) {
        matcher.reset(new TAZZLESTRAPON(nullptr, pDB.get()));
        Fix(0, 0, c.fSpeed, c.fFirst);
        nFakeNow += 1000;
        Fix(0, 0, c.fSpeed, c.fSecond);
        EXPECT_NEAR(matcher->fHeadingWeight, c.fWeight, 1e-9) << c.fFirst << " " << c.fSecond;
    }
}

TEST_F(MAPMATCHER, ThePrecisionWorsensOnJumpsAndRepairsOnSteadyFixes)
{
    struct CASE {
        int nMoved;
        double fBefore, fAfter;
    } aCases[] = {
        {100, 25, 50},   // 90 m more than driven: doubled
        {12, 25, 25},    // within reach: 0.92 x 25, but never below 25
        {12, 100, 92},   // within reach: 0.92 x 100
        {40, 25, 30},    // 30 m excess: doubled only up to the excess
        {700, 400, 500}, // the excess is capped at 500
    };
    Open(Straight());
    for (const CASE& c : aCases) {
        matcher->fPrecision = c.fBefore;
        GEOCOORD from = At(0, 0), to = At(c.nMoved, 0);
        matcher->Proj.SetOrigin(to.gpHorizontal, to.gpVertical);
        matcher->bHasPrevPos = 1;
        matcher->gc_PrevPos = from;
        theState->ptGpsPosition = ZQPOINT(to.gpHorizontal, to.gpVertical);
        theState->fGpsSpeed = 36;
        matcher->UpdatePrecision(1000);
        EXPECT_NEAR(matcher->fPrecision, c.fAfter, 1.0) << c.nMoved;
        EXPECT_EQ(matcher->gc_PrevPos, to);
    }
}

TEST_F(MAPMATCHER, StandingStillFreezesTheMatchUntilTheDriftGrows)
{
    Open(Straight());
    Fix(0, 0, 50, 90);
    nFakeNow += 1000;
    Fix(14, 0, 50, 90);
    nFakeNow += 1000;
    Fix(14, 0, 1, 90);
    ASSERT_EQ(matcher->bFrozen, 1);
    ITINERSTAT frozen;
    double fProb;
    int bFrozen = 0;
    ASSERT_GE(matcher->GetMatch(&frozen, &fProb, &bFrozen), 0);
    EXPECT_EQ(bFrozen, 1);
    // 15 m of drift across and along the road: the same frozen answer.
    for (auto xy :
         {std::make_pair(14.0, 15.0), std::make_pair(29.0, 0.0), std::make_pair(4.0, -10.0)}) {
        nFakeNow += 1000;
        Fix(xy.first, xy.second, 1, 90);
        ITINERSTAT m;
        ASSERT_GE(matcher->GetMatch(&m, &fProb, &bFrozen), 0);
        EXPECT_EQ(bFrozen, 1);
        EXPECT_EQ(m.nOffset, frozen.nOffset);
        EXPECT_EQ(m.nRouteDistance, frozen.nRouteDistance);
    }
    // 25 m from the freeze point: matched afresh and frozen there.
    nFakeNow += 1000;
    Fix(39, 0, 1, 90);
    ITINERSTAT m;
    ASSERT_GE(matcher->GetMatch(&m, &fProb, &bFrozen), 0);
    EXPECT_EQ(bFrozen, 1);
    EXPECT_NEAR(std::abs(m.nOffset - frozen.nOffset), 25, 2);
    EXPECT_EQ(matcher->gc_FreezePos, At(39, 0));
    // Driving on thaws it.
    nFakeNow += 1000;
    Fix(50, 0, 40, 90);
    EXPECT_EQ(matcher->bFrozen, 0);
}

TEST_F(MAPMATCHER, DriftingFarWhileSlowSuspendsFreezingUntilTheVehicleDrives)
{
    Open(Straight());
    Fix(0, 0, 1, 90);
    ASSERT_EQ(matcher->bFrozen, 1);
    nFakeNow += 1000;
    Fix(110, 0, 1, 90);
    EXPECT_EQ(matcher->bNoFreeze, 1);
    EXPECT_EQ(matcher->bFrozen, 0);
    nFakeNow += 1000;
    Fix(110, 0, 1, 90);
    EXPECT_EQ(matcher->bFrozen, 0);
    nFakeNow += 1000;
    Fix(120, 0, 11, 90);
    EXPECT_EQ(matcher->bNoFreeze, 0);
}

TEST_F(MAPMATCHER, AVehiclePlacedByHandCountsOneSecondAtTwentyKmh)
{
    Open(Straight());
    Fix(0, 0, 0, 90);
    matcher->fPrecision = 30;
    bVehiclePlacedByHand = 1;
    nFakeNow += 60000; // would start afresh
    Fix(0, 0, 0, 90);
    EXPECT_EQ(bVehiclePlacedByHand, 0);
    EXPECT_EQ(theState->fGpsSpeed, 20);
    EXPECT_EQ(matcher->nLastTick, 101000u);
    EXPECT_NE(matcher->fPrecision, 50); // continued
}

TEST_F(MAPMATCHER, NoRoadNearGivesNoMatch)
{
    Open(Straight());
    theMapMatcherFigures = MAPMATCHERFIGURES();
    Fix(0, 0, 50, 90);
    EXPECT_EQ(theMapMatcherFigures.nUpdates, 1) << "the debug overlay's counters";
    EXPECT_GT(theMapMatcherFigures.nCandidates, 0);
    EXPECT_EQ(theMapMatcherFigures.nUnmatched, 0);
    nFakeNow += 5000; // afresh
    Fix(0, 5000, 50, 90);
    EXPECT_EQ(theMapMatcherFigures.nUpdates, 2);
    EXPECT_EQ(theMapMatcherFigures.nCandidates, 0);
    EXPECT_EQ(theMapMatcherFigures.nUnmatched, 1);
    ITINERSTAT m{};
    m.nSegmentId = 77;
    double fProb = -3;
    int bFrozen = -3;
    EXPECT_EQ(matcher->GetMatch(&m, &fProb, &bFrozen), -1);
    EXPECT_EQ(m.nSegmentId, 77);
    EXPECT_EQ(fProb, -3);
    EXPECT_EQ(matcher->GetSegmentState(0, 0, 0), 0);
    EXPECT_EQ(matcher->lCandidates.GetCount(), 0);
}

TEST_F(MAPMATCHER, TraceLinesReachAListeningHook)
{
    static int nLines;
    nLines = 0;
    pfnStrapTrace = [](const char*) { nLines++; };
    Open(Straight());
    Fix(0, 0, 50, 90);
    pfnStrapTrace = nullptr;
    EXPECT_GT(nLines, 3);
}

TEST_F(MAPMATCHER, AngleDiffStaysWithinHalfACircle)
{
    struct CASE {
        double a, b, d;
    } aCases[] = {
        {0, 1, 1}, {1, 0, -1}, {-3, 3, 6 - 2 * M_PI}, {3, -3, 2 * M_PI - 6}, {0, M_PI, M_PI},
    };
    for (const CASE& c : aCases)
        EXPECT_NEAR(TAZZLESTRAPON::AngleDiff(c.a, c.b), c.d, 1e-12) << c.a << " " << c.b;
}

// ---- Drives on small graphs -------------------------------------------------------------------

struct DRIVEFIX {
    double x, y, fHeading;
};

// Fixes every second at the speed along the polyline (metres), with uniform noise of up to
// nNoise metres in each axis from the seed.
std::vector<DRIVEFIX> DriveAlong(const std::vector<std::pair<double, double>>& aPath, double fSpeed,
                                 double fNoise, unsigned nSeed)
{
    std::mt19937 rng(nSeed);
    std::uniform_real_distribution<double> noise(-fNoise, fNoise);
    std::vector<DRIVEFIX> aFixes;
    double fStep = fSpeed / 3.6, fCarry = 0;
    for (size_t k = 0; k + 1 < aPath.size(); k++) {
        double dx = aPath[k + 1].first - aPath[k].first, dy = aPath[k + 1].second - aPath[k].second;
        double L = std::hypot(dx, dy);
        double fHeading = std::fmod(90 - std::atan2(dy, dx) * 180 / M_PI + 360, 360);
        for (double t = fCarry; t < L; t += fStep) {
            aFixes.push_back({aPath[k].first + dx * t / L + noise(rng),
                              aPath[k].second + dy * t / L + noise(rng), fHeading});
            fCarry = t + fStep - L;
        }
    }
    return aFixes;
}

TEST_F(MAPMATCHER, ANoisyDriveStaysOnItsRoadBesideAParallelOne)
{
    // Two parallel roads 40 m apart; the vehicle drives the southern one eastwards.
    ROADGRAPH g = Straight();
    g.AddJunction(0, -1000, 40);
    g.AddJunction(0, 1000, 40);
    g.AddSegment(2, 3);
    Open(g);
    int nMatched = 0;
    for (const DRIVEFIX& f : DriveAlong({{-800, 0}, {800, 0}}, 50, 12, 7)) {
        nFakeNow += 1000;
        Fix(f.x, f.y, 50, f.fHeading);
        int s = MatchedSegment();
        if (s >= 0)
            nMatched++;
        EXPECT_EQ(s, 0) << f.x << " " << f.y;
    }
    EXPECT_GT(nMatched, 100);
}

TEST_F(MAPMATCHER, ThroughAJunctionTheMatchFollowsTheTurn)
{
    // West (0) - centre (1) - east (2), and a road north from the centre (3); the vehicle
    // comes from the west and turns north.
    ROADGRAPH g;
    int a = g.AddArea(2);
    g.AddJunction(a, -600, 0);
    g.AddJunction(a, 0, 0);
    g.AddJunction(a, 600, 0);
    g.AddJunction(a, 0, 600);
    int west = g.AddSegment(0, 1);
    int east = g.AddSegment(1, 2);
    int north = g.AddSegment(1, 3);
    Open(g);
    int nLast = -1;
    for (const DRIVEFIX& f : DriveAlong({{-500, 0}, {0, 0}, {0, 500}}, 40, 4, 3)) {
        nFakeNow += 1000;
        Fix(f.x, f.y, 40, f.fHeading);
        nLast = MatchedSegment();
        ASSERT_GE(nLast, 0);
        // Away from the crossing the road driven is matched; at it, noise may tip it.
        if (f.x < -30) {
            EXPECT_EQ(nLast, west) << f.x << " " << f.y;
        }
        if (f.y > 30) {
            EXPECT_EQ(nLast, north) << f.x << " " << f.y;
        }
    }
    EXPECT_EQ(nLast, north);
    (void)east;
}

// ---- Candidates -------------------------------------------------------------------------------

class MATCHERCANDIDATES : public MAPMATCHER
{
};

TEST_F(MATCHERCANDIDATES, TheSegmentProbabilityWeighsDistanceAndHeading)
{
    Open(Straight());
    struct CASE {
        double fPrecision, fWeight, d, a, p0, p1;
    } aCases[] = {
        {25, 0.8, 0, 0, 1, 0.28},           // along, heading fits: 0.1 for the other way
        {25, 0, 0, 0, 1, 1},                // the heading does not count
        {25, 0.8, 0, M_PI / 2, 0.28, 0.28}, // at right angles
        {25, 0.8, 0, M_PI, 0.28, 1},        // against the stored direction
        {25, 0, 35, 0, 0.5, 0.5},           // at P = precision + 10
        {25, 0, 70, 0, 0.25, 0.25},         // P / (2 d)
        {25, 0, 300, 0, 35.0 / 600, 35.0 / 600},
        {25, 0, 300.5, 0, 0, 0}, // beyond the search radius
        {25, 0.4, 0, M_PI / 4, 0.8, 1 - 0.9 * 0.4},
    };
    for (const CASE& c : aCases) {
        matcher->fPrecision = c.fPrecision;
        matcher->fHeadingWeight = c.fWeight;
        matcher->fHeading = 0;
        double p0 = -1, p1 = -1;
        matcher->SegmentProbability(c.d, c.a, &p0, &p1);
        EXPECT_NEAR(p0, c.p0, 1e-9) << c.d << " " << c.a;
        EXPECT_NEAR(p1, c.p1, 1e-9) << c.d << " " << c.a;
    }
}

TEST_F(MATCHERCANDIDATES, AOneWayRoadsForbiddenDirectionScoresAFifth)
{
    ROADGRAPH g = Straight();
    g.aSegments[0].nFlags = SEGFLAG_OPEN_FORWARD;
    Open(g);
    Fix(0, 0, 50, 90);
    const STRAPCANDIDATE* c = Candidate(0);
    ASSERT_TRUE(c);
    int f = Forward(0);
    EXPECT_NEAR(c->fProb[1 - f], 0.2 * c->fProb[f], 1e-9);
}

TEST_F(MATCHERCANDIDATES, AFarSegmentScoresNothingUntilTheWeakGo)
{
    // A second road 400 m north, long enough to be looked at.
    ROADGRAPH g = Straight();
    g.AddJunction(0, -1000, 400);
    g.AddJunction(0, 1000, 400);
    g.AddSegment(2, 3);
    Open(g);
    GEOCOORD p = At(0, 0);
    theState->ptGpsPosition = ZQPOINT(p.gpHorizontal, p.gpVertical);
    matcher->Proj.SetOrigin(p.gpHorizontal, p.gpVertical);
    matcher->FindCandidates();
    const STRAPCANDIDATE* pFar = Candidate(1);
    ASSERT_TRUE(pFar);
    EXPECT_EQ(pFar->fProb[0], 0);
    EXPECT_EQ(pFar->fProb[1], 0);
    EXPECT_NEAR(pFar->nDist[0], 400, 2);
    ASSERT_TRUE(Candidate(0));
    EXPECT_NEAR(Candidate(0)->fProb[0], 0.5 * (1 - Candidate(0)->nDist[0] / 70.0), 0.01);
    matcher->RemoveWeakCandidates();
    EXPECT_FALSE(Candidate(1));
    EXPECT_TRUE(Candidate(0));
}

TEST_F(MATCHERCANDIDATES, WithoutACarriedProbabilityTheCurrentOnesAreCarried)
{
    Open(Straight());
    STRAPCANDIDATE* c = matcher->FindOrAddCandidate(0, graph.JunctionId(0), graph.JunctionId(1),
                                                    graph.SegmentId(0));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->nDist[0], -1);
    EXPECT_EQ(matcher->FindOrAddCandidate(0, 0, 0, graph.SegmentId(0)), c);
    EXPECT_EQ(matcher->FindOrAddCandidate(0, 0, 0, graph.SegmentId(0) + 1), nullptr);
    c->fProb[0] = 0.9;
    c->fProb[1] = 0.2;
    c->nOffset[0] = c->nOffset[1] = 1000;
    theState->fGpsSpeed = 36;
    matcher->fPrecision = 25;
    matcher->PropagateCandidates(1000);
    // Its own segment ahead carries it whole; the weak direction is not carried.
    EXPECT_DOUBLE_EQ(c->fPrevProb[0], 0.9);
    EXPECT_EQ(c->fPrevProb[1], 0);
    EXPECT_EQ(matcher->lCandidates.GetCount(), 1);
}

TEST_F(MATCHERCANDIDATES, PropagationReachesTheNextSegmentAhead)
{
    // A (0) - B (1) - C (2): the vehicle 10 m before B drives on at 50 km/h.
    ROADGRAPH g;
    int a = g.AddArea(2);
    g.AddJunction(a, -500, 0);
    g.AddJunction(a, 0, 0);
    g.AddJunction(a, 500, 0);
    g.AddSegment(0, 1);
    g.AddSegment(1, 2);
    Open(g);
    for (int x : {-55, -41, -27, -13}) {
        Fix(x, 0, 50, 90);
        nFakeNow += 1000;
    }
    Fix(1, 0, 50, 90);
    const STRAPCANDIDATE* pNext = Candidate(1);
    ASSERT_TRUE(pNext);
    // Carried over B in the direction driven, more than a segment found afresh (half).
    int f = Forward(1);
    EXPECT_GT(pNext->fPrevProb[f], 0.5);
    EXPECT_LT(pNext->fPrevProb[1 - f], pNext->fPrevProb[f]);
    nFakeNow += 1000;
    Fix(15, 0, 50, 90);
    ITINERSTAT m;
    double fProb;
    int bFrozen;
    ASSERT_GE(matcher->GetMatch(&m, &fProb, &bFrozen), 0);
    EXPECT_EQ(graph.SegmentOf(0, DWORD(m.nSegmentId)), 1);
    EXPECT_EQ(m.nDirection, f == 0 ? 1 : -1);
    EXPECT_EQ(m.bDirectionKnown, 1);
}

TEST_F(MATCHERCANDIDATES, ThePlannedRouteWeightComesFromTheSetting)
{
    struct CASE {
        int v;
        double fFactor;
    } aCases[] = {{10, 1.0}, {5, 2.0}, {7, 1.6}, {0, 3.0}};
    Open(Straight());
    for (const CASE& c : aCases) {
        APPSTATE::FindVariable("nPlannedRouteWeight")->SetInteger(c.v);
        matcher->lCandidates.Clear();
        STRAPCANDIDATE* s = matcher->FindOrAddCandidate(0, graph.JunctionId(0), graph.JunctionId(1),
                                                        graph.SegmentId(0));
        s->fProb[0] = s->fProb[1] = 0.25;
        static STRAPROUTESEG route;
        route = {0, int32_t(graph.SegmentId(0)), int32_t(graph.JunctionId(1))};
        matcher->pfnRouteAhead = [](void*, std::vector<STRAPROUTESEG>* pOut) {
            pOut->push_back(route);
            pOut->push_back(route); // weighted once only
        };
        matcher->ApplyPlannedRoute();
        EXPECT_DOUBLE_EQ(matcher->GetPlannedRouteWeight(), c.fFactor);
        EXPECT_DOUBLE_EQ(s->fProb[0], 0.25 * c.fFactor) << c.v;
        EXPECT_DOUBLE_EQ(s->fProb[1], 0.25) << c.v;
        EXPECT_EQ(s->bRouteWeighted[0], 1);
    }
}

TEST_F(MATCHERCANDIDATES, AnImpossibleSpeedEmptiesTheSetBeforeScoring)
{
    Open(Straight());
    Fix(0, 0, 50, 90);
    ASSERT_GT(matcher->lCandidates.GetCount(), 0);
    theState->fGpsSpeed = 301;
    matcher->PropagateCandidates(1000);
    EXPECT_EQ(matcher->lCandidates.GetCount(), 0);
    // A whole fix at that speed scores the road afresh: half, with nothing carried.
    matcher->lCandidates.Clear();
    Fix(0, 0, 50, 90);
    nFakeNow += 1000;
    Fix(80, 0, 301, 90);
    ASSERT_TRUE(Candidate(0));
    EXPECT_EQ(Candidate(0)->fPrevProb[0], 0);
    EXPECT_EQ(Candidate(0)->fPrevProb[1], 0);
}

} // namespace

namespace
{

// On the demo map, with nothing carried and no heading, the likeliest road is the
// nearest one: every first fix on a grid over central Vaduz is matched as far from its road as
// the map database's own nearest-road query finds.
TEST_F(MATCHERCANDIDATES, FirstFixesOnTheDemoMapMatchTheNearestRoad)
{
    pDB.reset(new GEODB);
    pDB->InitCache(8 << 20);
    ASSERT_EQ(pDB->AddDBFile(Widen(ZQ_DEMO_MAP).c_str(), 0, MAP_WHOLE_FILE, 0), 0);
    pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
    pDB->anLevelEnd[2] = 1;
    matcher.reset(new TAZZLESTRAPON(nullptr, pDB.get()));
    int nMatched = 0;
    for (int i = 0; i < 6; i++)
        for (int k = 0; k < 6; k++) {
            double fLon = 9.515 + 0.003 * i, fLat = 47.135 + 0.002 * k;
            GEOCOORD p(int32_t(std::lround(fLon * 8388608)), int32_t(std::lround(fLat * 8388608)));
            theState->ptGpsPosition = ZQPOINT(p.gpHorizontal, p.gpVertical);
            theState->fGpsSpeed = 40;
            // No heading, so only the distance counts.
            theState->fGpsHeading = std::numeric_limits<double>::quiet_NaN();
            nFakeNow += 1000;
            matcher->Update(1); // track replay: every fix afresh
            EXPECT_EQ(matcher->lCandidates.GetCount(), 0);
            DWORD nSegment, nStart, nEnd;
            int32_t nPosition;
            int nSide, nFile;
            int nNearest = pDB->FindNearestRoad(p.gpHorizontal, p.gpVertical, &nSegment, &nStart,
                                                &nEnd, &nPosition, &nSide, &nFile);
            ITINERSTAT m;
            double fProb;
            int bFrozen;
            int nPrecision = matcher->GetMatch(&m, &fProb, &bFrozen);
            if (nNearest < 0 || nNearest > 250) {
                EXPECT_EQ(nPrecision, -1) << fLon << " " << fLat;
                continue;
            }
            nMatched++;
            EXPECT_NEAR(nPrecision, nNearest, 1) << fLon << " " << fLat;
        }
    EXPECT_GT(nMatched, 20);
}

} // namespace
