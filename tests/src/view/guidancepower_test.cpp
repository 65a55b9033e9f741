// What guidance tells the power rules, on the demo map with the real route planner: a live fix
// keeps the screen awake only within 1,000 m of its manoeuvre, every other kind of position
// always does, a fix off every road does not, and a spoken instruction starts the quiet count
// again.
#include "tests/src/view/routeviewtesting.h"

#include "src/model/gpsdatamodel/gpsdatamodel.h"
#include "src/view/directionslayer.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{

const GEOCOORD GP_VADUZ = RouteDemoAt(9.5227962, 47.1392862);
const GEOCOORD GP_SCHAAN = RouteDemoAt(9.510312, 47.1663397);
const GEOCOORD GP_FAR_AWAY = RouteDemoAt(12.5, 40.0); // no map, no road

class GUIDANCEPOWER : public ROUTEVIEWTEST
{
protected:
    void SetUp() override
    {
        ROUTEVIEWTEST::SetUp();
        pGps = new GpsDataModel(nullptr);
        pPlanner->itiner->itinerConfig.Load();
        pPlanner->itiner->itinerConfig.LoadVoiceCommands(VOICE_UNITS_KMM);
        pView->pDirections->pfnSound = [](void*, int, const char*) {};
        pView->pDirections->pfnSaid = &Said;
        pView->pDirections->pSaidContext = this;
        pMap->SetMapMode(MAPMODE_BROWSE);
        Choose(GP_VADUZ);
        Run(MainView::CMD_FINDPATH_FROM);
        Choose(GP_SCHAAN);
        Run(MainView::CMD_FINDPATH_TO);
        ASSERT_TRUE(Finish());
        ASSERT_TRUE(pPlanner->HasRoute());
    }
    void TearDown() override
    {
        delete pGps;
        ROUTEVIEWTEST::TearDown();
    }
    static void Said(void* pContext, const valuelistof<const char*>&)
    {
        static_cast<GUIDANCEPOWER*>(pContext)->nSaid++;
    }
    // The demo drive's positions along the route, a second apart at its normal pace.
    std::vector<GEOCOORD> DrivePositions(int nSeconds)
    {
        ROUTESIMULATION& sim = pView->routeSimulation;
        RunInt(MainView::CMD_FINDPATH_SIMULATE, 0);
        std::vector<GEOCOORD> a = {sim.gcLast};
        for (int i = 0; i < nSeconds && sim.bRunning; i++) {
            sim.nLastStepTick -= 1000;
            sim.Step();
            a.push_back(sim.gcLast);
        }
        sim.Stop();
        return a;
    }
    // A live fix at the place, heading from the one before.
    void FixAt(const GEOCOORD& p, const GEOCOORD& from)
    {
        GPSDATA fix{};
        fix.nFixMode = GPSFIXMODE_3D;
        fix.nFixStatus = GPSFIXSTATUS_FIX;
        fix.Position.dLongitude = p.gpHorizontal / 8388608.0;
        fix.Position.dLatitude = p.gpVertical / 8388608.0;
        double dx = (p.gpHorizontal - from.gpHorizontal) * std::cos(47.15 * M_PI / 180);
        double dy = p.gpVertical - from.gpVertical;
        fix.dHeading = dx || dy ? std::atan2(dx, dy) * 180 / M_PI : 0;
        fix.dSpeed = 40;
        pView->ProcessPosition(fix);
    }
    const NAVSTATUS& GpsRecord() { return *pView->pDirections->GetNavRecord(DIRMODE_GPS); }

    GpsDataModel* pGps = nullptr;
    int nSaid = 0;
};

} // namespace

// Along the route as live fixes: interesting exactly while the manoeuvre is 1,000 m or nearer,
// and both happen on the drive from Vaduz to Schaan.
TEST_F(GUIDANCEPOWER, ALiveFixIsInterestingWithin1000MetresOfTheManoeuvre)
{
    std::vector<GEOCOORD> a = DrivePositions(400);
    ASSERT_GT(a.size(), 60u);
    int nNear = 0, nFar = 0;
    for (size_t i = 1; i < a.size(); i++) {
        pView->bInterestingTimes = -1;
        FixAt(a[i], a[i - 1]);
        ASSERT_EQ(pView->nLastPositionMode, MainView::POSMODE_GPS);
        const NAVSTATUS& r = GpsRecord();
        ASSERT_EQ(r.bOnRoute, 1) << "fix " << i;
        bool bNear = r.nManeuverDistance <= 1000;
        EXPECT_EQ(pView->bInterestingTimes, bNear ? 1 : 0)
            << "fix " << i << " at " << r.nManeuverDistance << " m";
        (bNear ? nNear : nFar)++;
    }
    EXPECT_GT(nNear, 0);
    EXPECT_GT(nFar, 0) << "the route has no stretch of more than 1,000 m";
}

// A live fix off every road is nothing interesting; a demo drive's step always is, however far
// its manoeuvre lies.
TEST_F(GUIDANCEPOWER, OffTheRoadNothingInterestingInTheDemoDriveAlways)
{
    pView->bInterestingTimes = 1;
    FixAt(GP_FAR_AWAY, GP_FAR_AWAY);
    EXPECT_EQ(GpsRecord().bOnRoute, 0);
    EXPECT_EQ(pView->bInterestingTimes, 0);

    ROUTESIMULATION& sim = pView->routeSimulation;
    RunInt(MainView::CMD_FINDPATH_SIMULATE, 1);
    for (int i = 0; i < 30 && sim.bRunning; i++) {
        pView->bInterestingTimes = 0;
        pView->ProcessPosition();
        ASSERT_EQ(pView->nLastPositionMode, MainView::POSMODE_SIM_MODE1);
        EXPECT_EQ(pView->bInterestingTimes, 1) << "step " << i;
        sim.nLastStepTick -= 1000;
        sim.Step();
    }
    sim.Stop();
}

// A spoken instruction starts the quiet count again; a fix that says nothing leaves it.
TEST_F(GUIDANCEPOWER, ASpokenInstructionStartsTheQuietCountAgain)
{
    std::vector<GEOCOORD> a = DrivePositions(400);
    int nSpoken = 0, nSilent = 0;
    for (size_t i = 1; i < a.size(); i++) {
        pView->nQuietChecks = 7;
        int nBefore = nSaid;
        FixAt(a[i], a[i - 1]);
        if (nSaid > nBefore) {
            EXPECT_EQ(pView->nQuietChecks, 0) << "fix " << i;
            nSpoken++;
        } else {
            EXPECT_EQ(pView->nQuietChecks, 7) << "fix " << i;
            nSilent++;
        }
    }
    EXPECT_GT(nSpoken, 1);
    EXPECT_GT(nSilent, 0);
}
