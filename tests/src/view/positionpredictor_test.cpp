// The position predictor without a road: the straight line from the last fix, the speed floor,
// a stale clock, the heading's smooth turn, and the choice of road at a fork.
#include "src/view/positionpredictor.h"

#include "gpslib/globals/appstate.h"
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "src/view/directionslayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
uint32_t nPredictNow = 0;
uint32_t PredictTick()
{
    return nPredictNow;
}

const int32_t VADUZ_X = int32_t(9.5227962 * 8388608), VADUZ_Y = int32_t(47.1392862 * 8388608);

class POSITIONPREDICTOR : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQInitMathTables();
        pEarlierState = theState;
        pState = new APPSTATE;
        theState = pState;
        ZQOSSetTickSource(&PredictTick);
        nPredictNow = 100000;
        rec.bHasPosition = 1;
        rec.x = VADUZ_X;
        rec.y = VADUZ_Y;
        rec.nManeuverDistance = 240;
        rec.nManeuverDistanceCm = 24000;
    }
    void TearDown() override
    {
        ZQOSSetTickSource(nullptr);
        theState = pEarlierState;
        delete pState;
    }
    // A live fix at the record's position: speed, heading, the predictor restarted.
    void Fix(double fKmh, double fHeading)
    {
        pState->bGpsFixValid = 1;
        pState->fGpsSpeed = fKmh;
        p.bEnabled = 1;
        p.bRoad = 0;
        rec.fHeading = p.SmoothHeading(fHeading);
        p.Restart(rec);
    }
    // Centimetres east and north of the Vaduz fix.
    void Moved(int32_t* pEast, int32_t* pNorth) const
    {
        GEOPROJ proj;
        proj.SetOrigin(VADUZ_X, VADUZ_Y);
        proj.ToCentimeters(rec.x, rec.y, pEast, pNorth);
    }
    void StepFor(uint32_t nMs, uint32_t nEvery = 20)
    {
        for (uint32_t t = 0; t < nMs; t += nEvery) {
            nPredictNow += nEvery;
            p.Step(&rec);
        }
    }

    ::POSITIONPREDICTOR p;
    NAVSTATUS rec;
    APPSTATE* pState = nullptr;
    APPSTATE* pEarlierState = nullptr;
};

TEST_F(POSITIONPREDICTOR, BelowFourKmhOnlyTheHeadingTurns)
{
    Fix(3.9, 0);
    StepFor(1000);
    Fix(3.9, 20);
    EXPECT_NEAR(rec.fHeading, 0, 1e-9);
    for (int i = 0; i < 50; i++) {
        nPredictNow += 20;
        EXPECT_EQ(p.Step(&rec), 1);
        EXPECT_EQ(rec.x, VADUZ_X);
        EXPECT_EQ(rec.y, VADUZ_Y);
    }
    EXPECT_EQ(rec.nManeuverDistanceCm, 24000);
    EXPECT_NEAR(rec.fHeading, 20, 1e-9);
}

TEST_F(POSITIONPREDICTOR, ThirtySixKmhForHalfASecondMovesFiveMetres)
{
    struct CASE {
        double fHeading;
        int32_t nEast, nNorth;
    };
    const CASE aCases[] = {{0, 0, 500}, {90, 500, 0}, {180, 0, -500}, {-90, -500, 0}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.fHeading);
        rec.x = VADUZ_X;
        rec.y = VADUZ_Y;
        rec.nManeuverDistance = 240;
        p = ::POSITIONPREDICTOR();
        Fix(36, c.fHeading);
        StepFor(500);
        int32_t nEast, nNorth;
        Moved(&nEast, &nNorth);
        // The projection's whole map units: within a centimetre or two.
        EXPECT_NEAR(nEast, c.nEast, 2);
        EXPECT_NEAR(nNorth, c.nNorth, 2);
        EXPECT_EQ(rec.nManeuverDistanceCm, 24000 - 500);
    }
    // The same half second in one step: the way counts from the fix, not from the last step.
    rec.x = VADUZ_X;
    rec.y = VADUZ_Y;
    p = ::POSITIONPREDICTOR();
    Fix(36, 0);
    StepFor(500, 500);
    int32_t nEast, nNorth;
    Moved(&nEast, &nNorth);
    EXPECT_NEAR(nNorth, 500, 2);
    // No manoeuvre ahead: the fine distance stays none; past it, never below 0.
    rec.nManeuverDistance = -1;
    StepFor(20);
    EXPECT_EQ(rec.nManeuverDistanceCm, -1);
    rec.nManeuverDistance = 3;
    StepFor(20);
    EXPECT_EQ(rec.nManeuverDistanceCm, 0);
}

TEST_F(POSITIONPREDICTOR, NothingMovesWithoutAFixOrLongAfterTheLast)
{
    // Never started.
    pState->bGpsFixValid = 1;
    pState->fGpsSpeed = 50;
    p.bEnabled = 1;
    EXPECT_EQ(p.Step(&rec), 0);
    Fix(50, 0);
    // Not enabled (not a live fix), or the fix lost.
    p.bEnabled = 0;
    nPredictNow += 20;
    EXPECT_EQ(p.Step(&rec), 0);
    p.bEnabled = 1;
    pState->bGpsFixValid = 0;
    EXPECT_EQ(p.Step(&rec), 0);
    pState->bGpsFixValid = 1;
    // More than 4 s after the last step: frozen where it is.
    nPredictNow += 4001;
    int32_t x = rec.x, y = rec.y;
    EXPECT_EQ(p.Step(&rec), 0);
    EXPECT_EQ(rec.x, x);
    EXPECT_EQ(rec.y, y);
    // Exactly 4 s is still fresh, across the tick counter's wrap too.
    nPredictNow = 0xFFFFFFFFu - 1000;
    Fix(50, 0);
    nPredictNow += 4000;
    EXPECT_EQ(p.Step(&rec), 1);
    EXPECT_NE(rec.y, y);
}

TEST_F(POSITIONPREDICTOR, ASmallTurnBetweenFixesTurnsAtThirtyDegreesASecond)
{
    Fix(50, 0);
    StepFor(1000);
    EXPECT_NEAR(rec.fHeading, 0, 1e-9);
    Fix(50, 10);
    EXPECT_DOUBLE_EQ(p.fTurnRate, 30);
    // The fix came with the last step's turn: nothing at once, then 0.6 degrees each step.
    EXPECT_NEAR(rec.fHeading, 0, 1e-9);
    StepFor(100);
    EXPECT_NEAR(rec.fHeading, 3, 1e-9);
    StepFor(400);
    EXPECT_NEAR(rec.fHeading, 10, 1e-9);
    StepFor(500);
    // A quick turn keeps the fixes' pace: 90 degrees in a second.
    Fix(50, 100);
    EXPECT_NEAR(p.fTurnRate, 90, 1e-9);
    StepFor(200);
    EXPECT_NEAR(rec.fHeading, 10 + 90 * 0.2, 1e-6);
    // Across north the short way round.
    p = ::POSITIONPREDICTOR();
    Fix(50, 170);
    StepFor(1000);
    Fix(50, -170);
    StepFor(100);
    EXPECT_NEAR(rec.fHeading, 173, 1e-6);
    // After more than 3 s without steps the turn starts afresh at the least rate.
    p = ::POSITIONPREDICTOR();
    Fix(50, 0);
    StepFor(20);
    nPredictNow += 3001;
    Fix(50, 120);
    EXPECT_DOUBLE_EQ(p.fTurnRate, 30);
    EXPECT_NEAR(rec.fHeading, 30 * 3.001, 1e-6);
    // Without steps since the last fix the shown heading jumps to the fix's.
    nPredictNow += 1000;
    Fix(50, -45);
    EXPECT_DOUBLE_EQ(rec.fHeading, -45);
}

TEST_F(POSITIONPREDICTOR, AnglesAreNormalisedIntoAHalfOpenTurn)
{
    const double aCases[][2] = {{0, 0},      {180, -180}, {-180, -180}, {190, -170},
                                {-190, 170}, {540, -180}, {359, -1},    {-721, -1}};
    for (const auto& c : aCases)
        EXPECT_DOUBLE_EQ(NormalizeDegrees(c[0]), c[1]) << c[0];
}

TEST_F(POSITIONPREDICTOR, TheForkTableChoosesTheMostPlausibleRoad)
{
    const double DEG = M_PI / 180;
    struct CASE {
        const char* szWhat;
        std::vector<PREDICTEDBRANCH> a;
        int nWinner;
    };
    const CASE aCases[] = {
        {"neither road nor class: the larger deviation wins",
         {{0, 0, 0, 5 * DEG}, {0, 0, 0, 20 * DEG}},
         1},
        {"the same road beats a straighter one", {{0, 0, 1, 2 * DEG}, {0, 1, 0, 25 * DEG}}, 1},
        {"the same class beats deviation", {{0, 0, 0, 29 * DEG}, {0, 0, 1, 0}}, 1},
        {"equal scores: the first", {{0, 0, 1, 0}, {0, 0, 1, 0}}, 0},
        {"a prohibited turn is never taken", {{1, 1, 1, 0}, {0, 0, 0, 10 * DEG}}, 1},
        {"the winner turns off: lost", {{0, 1, 0, 90 * DEG}, {0, 0, 0, 10 * DEG}}, -1},
        {"nothing but prohibited: lost", {{1, 0, 0, 0}}, -1},
        {"no road at all: lost", {}, -1},
        {"beyond 30 degrees no bonus: the straighter one wins",
         {{0, 0, 0, 45 * DEG}, {0, 0, 0, 10 * DEG}},
         1},
        {"a bonus below one point truncates: the first, turning off, wins and is lost",
         {{0, 0, 0, 45 * DEG}, {0, 0, 0, 1 * DEG}},
         -1},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(ChooseBranch(c.a.data(), int(c.a.size())), c.nWinner) << c.szWhat;
}

} // namespace
