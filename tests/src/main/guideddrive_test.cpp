// A drive along a planned route on the demo map, fix by fix through the main screen's position
// step: the map matcher, the progress along the itinerary, the voice decisions, reached
// waypoints, the speed ratio, leaving the route and re-planning. The fixes come from our
// writer with a fixed seed, so every run drives the same.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/itinerconfig.h"
#include "gpslib/algorithm/mapmatcher.h"
#include "gpslib/algorithm/voicecommand.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/gpscomm/gpsdata.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/renderer/speedcamcache.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "src/view/directionslayer.h"
#include "src/main/gpsapp.h"
#include "src/view/mainview.h"
#include "tests/src/main/drivetesting.h"
#include "tests/src/view/demotesting.h"
#include "tests/tools/fixwriter.h"
#include "tests/tools/nmeawriter.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <pty.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

uint32_t nGuidedNow = 0;
uint32_t GuidedTick()
{
    return nGuidedNow;
}

const LONLAT VADUZ = DEMO_VADUZ;
const LONLAT SCHAAN = DEMO_SCHAAN;

// What the drive saw at one fix.
struct DRIVESTEP {
    int nRoadDistance;
    int nFileId, nSegmentId, nOffset, bFrozen;
    int nEntry;
    int nRemaining; // metres to the destination
    int nRatioTick; // the speed ratio's last sample
};

// The registry lies beside the program: a program of the test folder, made before the
// application state (which writes to it) and the map database.
class GUIDEDDRIVE : public DEMOFOLDERTEST
{
protected:
    GUIDEDDRIVE() : DEMOFOLDERTEST("guideddrive") {}
    void SetUp() override
    {
        DEMOFOLDERTEST::SetUp();
        ZQOSSetTickSource(&GuidedTick);
        nGuidedNow = 1000000;
        bVehiclePlacedByHand = 0;
        ResetMapViewState();
        sOldFolder = ZQGetProgramFolderPath();
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS;
        mapList.Add(ZQ_DEMO_MAP, 3);
        RegisterRoutePlanning();
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        MakeView();
    }
    // A main screen of its own with the route planner and the shipped tables.
    void MakeView()
    {
        delete pView;
        // A new main screen restores the route the last one planned: each drive starts anew
        // (a start without "route.dat" would restore the file kept beside it).
        for (const char* szName : {"/route.dat", "/route.dat.1", "/route.dat.tmp"})
            remove((sFolder + szName).c_str());
        pView = new MainView(nullptr, nullptr, "main");
        pPlanner = pView->GetRoutePlanner();
        ASSERT_NE(pPlanner, nullptr);
        ASSERT_NE(pView->pDirections, nullptr);
        pPlanner->itiner->itinerConfig.Load();
        pPlanner->itiner->itinerConfig.LoadVoiceCommands(VOICE_UNITS_KMM);
        pView->pDirections->pfnSaid = &Said;
        pView->pDirections->pSaidContext = this;
        pView->pDirections->pfnSound = &Heard;
        pView->pDirections->pSoundContext = this;
        aHeard.clear();
    }
    static void Heard(void* pContext, int nHow, const char* szName)
    {
        static const char* const aHow[] = {"queue", "alert", "now", "sound", "clear", "drop"};
        static_cast<GUIDEDDRIVE*>(pContext)->aHeard.push_back(std::string(aHow[nHow]) + ":" +
                                                              (szName ? szName : ""));
    }
    void TearDown() override
    {
        delete pView;
        pView = nullptr;
        DropCockpitTexts(); // after the screen that knew them
        GeoDBSetAlgorithmMaker(nullptr);
        pDB.reset();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder(sOldFolder.c_str());
        ZQOSSetTickSource(nullptr);
        ResetMapViewState();
        DEMOFOLDERTEST::TearDown();
    }

    static void Said(void* pContext, const valuelistof<const char*>& lSamples)
    {
        auto* pTest = static_cast<GUIDEDDRIVE*>(pContext);
        std::string s;
        for (int i = 0; i < lSamples.GetCount(); i++)
            s += (i ? " " : "") + std::string(lSamples[i]);
        pTest->aSaid.push_back(s);
    }

    // Plans from the first point over the others, through the main screen's idle frames.
    void Plan(const std::vector<LONLAT>& aPoints)
    {
        PlanRoute(pView, aPoints);
        ASSERT_GT(pPlanner->itiner->GetRecordCount(), 10);
    }
    void RunPlanning() { ::RunPlanning(pView); }

    // The planned route's path from the start waypoint's road position to the end one's;
    // aJunctionAt gets, per route entry, the index of its junction in the path.
    std::vector<LONLAT> RoutePath(std::vector<int>* pJunctionAt = nullptr)
    {
        const FINDPATHRESULT& r = pPlanner->result;
        std::vector<int> aAt;
        std::vector<LONLAT> aPath = RouteRoadPath(r, &aAt);
        // Trim to the waypoints' road positions.
        auto Nearest = [&](const GEOCOORD& g, bool bLast) {
            LONLAT q = DemoDegrees(g);
            size_t nBest = 0;
            double dBest = 1e18;
            for (size_t k = 0; k < aPath.size(); k++) {
                double d = FIXWRITER::Metres(aPath[k], q);
                if (d < dBest || (bLast && d <= dBest)) {
                    dBest = d;
                    nBest = k;
                }
            }
            return nBest;
        };
        size_t nFirst = Nearest(r.lWaypoints[0]->gc_RoadPos, false);
        size_t nLast = Nearest(r.lWaypoints[r.lWaypoints.GetCount() - 1]->gc_RoadPos, true);
        // From and to the waypoints' road positions themselves.
        std::vector<LONLAT> aTrimmed = {DemoDegrees(r.lWaypoints[0]->gc_RoadPos)};
        aTrimmed.insert(aTrimmed.end(), aPath.begin() + long(nFirst) + 1,
                        aPath.begin() + long(nLast));
        aTrimmed.push_back(DemoDegrees(r.lWaypoints[r.lWaypoints.GetCount() - 1]->gc_RoadPos));
        if (pJunctionAt) {
            pJunctionAt->clear();
            for (int k : aAt)
                pJunctionAt->push_back(k - int(nFirst)); // the start point stands for nFirst
        }
        return aTrimmed;
    }

    std::set<std::pair<int, int>> RouteSegments() const
    {
        return ::RouteSegments(pPlanner->result);
    }

    // Every fix of the writer from the index on through the main screen's position step,
    // the planning of a re-planned route in idle frames between them.
    void Feed(const FIXWRITER& w, size_t nFrom = 0)
    {
        for (size_t i = nFrom; i < w.aFixes.size(); i++) {
            const ROUTEFIX& f = w.aFixes[i];
            nGuidedNow = f.dwTick;
            pView->ProcessPosition(LiveFixOf(f));
            Record();
            // A re-planning queued by this fix: does its search take the old route along?
            for (int k = 0; k < pPlanner->lFindPath.GetCount(); k++)
                if (pPlanner->lFindPath[k]->pKnownRoute)
                    nKnownRouteRuns++;
            RunPlanning();
        }
    }

    // About 300 m along streets off the route, from the first junction past a third of the way
    // that has one; *pTurn gets that junction's index in the path.
    std::vector<LONLAT> SidePath(const std::set<std::pair<int, int>>& route,
                                 const std::vector<LONLAT>& aPath,
                                 const std::vector<int>& aJunctionAt, size_t* pTurn)
    {
        const FINDPATHRESULT& r = pPlanner->result;
        // The first junction past a third of the way with a street off the route.
        std::vector<LONLAT> aSide;
        for (int i = 1; i + 1 < r.lEntries.GetCount() && aSide.empty(); i++) {
            const FINDPATHRESULTENTRY& e = r.lEntries[i];
            if (e.nSegmentId == 0 || aJunctionAt[size_t(i)] < int(aPath.size() / 3))
                continue;
            aSide = StreetOffRoute(e.nFileId, DWORD(e.nJunctionId), route);
            if (!aSide.empty())
                *pTurn = size_t(aJunctionAt[size_t(i)]);
        }
        return aSide;
    }

    // A text widget of each name the directions layer writes in the cockpit, on a vector layer
    // of the test's own, registered with the main screen; they go with the test, after the
    // screen.
    void AddCockpitTexts() { pTextHolder = RegisterCockpitTexts(pView, &aCockpitTexts); }
    std::string CockpitText(const char* sz)
    {
        std::string s;
        auto* p = dynamic_cast<ZQUI_VECTOR_TEXT*>(pView->FindWidget(sz));
        for (const char16_t* c = p ? p->GetText() : nullptr; c && *c; c++)
            s += *c < 128 ? char(*c) : '?';
        return s;
    }
    void DropCockpitTexts()
    {
        for (ZQUI_VECTOR_TEXT* p : aCockpitTexts)
            p->Release();
        aCockpitTexts.clear();
        if (pTextHolder)
            pTextHolder->Release();
        pTextHolder = nullptr;
    }

    void Record()
    {
        const DirectionsLayer* d = pView->pDirections;
        aSteps.push_back(DRIVESTEP{
            d->nRoadDistance, d->Stat.nFileId, d->Stat.nSegmentId, d->Stat.nOffset, d->bMatchFrozen,
            d->nEntry, pPlanner->itiner->GetRemainingDistance(-1), pPlanner->SpeedRatio.nLastTick});
    }

    std::string sOldFolder;
    MainView* pView = nullptr;
    ALGORITHM* pPlanner = nullptr;
    std::vector<std::string> aSaid;
    std::vector<std::string> aHeard; // every sound the directions layer handed over
    std::vector<DRIVESTEP> aSteps;
    int nKnownRouteRuns = 0;
    ZQUILAYER_VECTOR* pTextHolder = nullptr;
    std::vector<ZQUI_VECTOR_TEXT*> aCockpitTexts;
};

FIXPLAN Town()
{
    FIXPLAN plan;
    plan.dSpeedKmh = 50;
    plan.dwPeriodMs = 1000;
    plan.dNoiseMetres = 5;
    plan.nSeed = 67;
    return plan;
}

// What the voice says on the way from Vaduz to Schaan, list by list.
const std::vector<std::string> aVaduzToSchaan = {
    "turn_right now",
    "in 150 meters at_the_roundabout take_the 2nd exit",
    "take_the 2nd exit now",
    "in 1 kilometer go_straight_on",
    "go_straight_on now",
    "in 1 kilometer turn_right",
    "turn_right now",
    "turn_left now",
    "you_have_reached_your_destination",
};

TEST_F(GUIDEDDRIVE, FromVaduzToSchaanWithAStop)
{
    Plan({VADUZ, SCHAAN});
    std::set<std::pair<int, int>> route = RouteSegments();
    int nPlanned = pPlanner->itiner->GetRemainingDistance(-1);
    std::vector<LONLAT> aPath = RoutePath();
    // Half-way the vehicle stands for a minute, its fixes drifting.
    size_t nHalf = aPath.size() / 2;
    FIXWRITER w(Town());
    w.Drive(std::vector<LONLAT>(aPath.begin(), aPath.begin() + long(nHalf) + 1));
    size_t nStandFrom = w.aFixes.size();
    w.Stand(60, 5);
    size_t nStandTo = w.aFixes.size();
    w.Drive(std::vector<LONLAT>(aPath.begin() + long(nHalf), aPath.end()));
    ASSERT_GT(w.aFixes.size(), 200u);
    Feed(w);
    int nMin = nPlanned;
    for (size_t i = 0; i < aSteps.size(); i++) {
        const DRIVESTEP& s = aSteps[i];
        SCOPED_TRACE(i);
        ASSERT_GE(s.nRoadDistance, 0);
        EXPECT_EQ(route.count({s.nFileId, s.nSegmentId}), 1u);
        EXPECT_GE(s.nEntry, 0);
        // Falling along the drive; the noise may push it back by a few metres.
        EXPECT_LE(s.nRemaining, nMin + 15);
        nMin = std::min(nMin, s.nRemaining);
    }
    // The stop: one match, held, whatever the drift.
    for (size_t i = nStandFrom; i < nStandTo; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(aSteps[i].bFrozen, 1);
        EXPECT_EQ(aSteps[i].nSegmentId, aSteps[nStandFrom].nSegmentId);
        EXPECT_EQ(aSteps[i].nOffset, aSteps[nStandFrom].nOffset);
        EXPECT_EQ(aSteps[i].nRemaining, aSteps[nStandFrom].nRemaining);
    }
    // A held match teaches the speed ratio nothing.
    EXPECT_EQ(aSteps[nStandTo - 1].nRatioTick, aSteps[nStandFrom - 1].nRatioTick);
    EXPECT_GT(aSteps[nStandTo].nRatioTick, aSteps[nStandTo - 1].nRatioTick);
    EXPECT_EQ(aSteps[nStandTo].bFrozen, 0);
    // At the destination: reached, nothing left (but the matcher's whole metres).
    EXPECT_LE(std::abs(aSteps.back().nRemaining), 1);
    EXPECT_EQ(pPlanner->result.lWaypoints[1]->bReached, 1);
    EXPECT_EQ(aSaid, aVaduzToSchaan);
    // The speed ratio learnt from the drive.
    EXPECT_NE(pPlanner->SpeedRatio.nLastTick, 0);
    EXPECT_NE(pPlanner->SpeedRatio.fRatio, 1.0);
    EXPECT_EQ(pView->pDirections->nReplans, 0);
}

// Into a side street for 300 m: the route is planned again from the vehicle, and guidance goes
// on along the new route to the destination.
TEST_F(GUIDEDDRIVE, ADetourIsReplannedFromTheVehicle)
{
    Plan({VADUZ, SCHAAN});
    std::set<std::pair<int, int>> route = RouteSegments();
    std::vector<int> aJunctionAt;
    std::vector<LONLAT> aPath = RoutePath(&aJunctionAt);
    size_t nTurn = 0;
    std::vector<LONLAT> aSide = SidePath(route, aPath, aJunctionAt, &nTurn);
    ASSERT_FALSE(aSide.empty());
    FIXWRITER w(Town());
    w.Drive(std::vector<LONLAT>(aPath.begin(), aPath.begin() + long(nTurn) + 1));
    size_t nOnRoute = w.aFixes.size();
    w.Drive(aSide);
    Feed(w);
    bool bLeft = false;
    for (size_t i = nOnRoute; i < aSteps.size(); i++)
        bLeft = bLeft || aSteps[i].nEntry < 0;
    EXPECT_TRUE(bLeft);
    EXPECT_GE(pView->pDirections->nReplans, 1);
    EXPECT_GE(nKnownRouteRuns, 1) << "the old route is offered to the new search";
    // Re-planned from the vehicle: the route starts in the side street.
    const WAYPOINT* pStart = pPlanner->result.lWaypoints[0];
    double dFromSide = 1e9;
    for (const LONLAT& p : aSide)
        dFromSide = std::min(dFromSide, FIXWRITER::Metres(p, DemoDegrees(pStart->gc_RoadPos)));
    EXPECT_LT(dFromSide, 30);
    // Standing at the end of the side street until the vehicle is on a route again (the
    // new route may lead on along the side street, or a later attempt plans from here).
    for (int n = 0; n < 60 && !(pPlanner->HasRoute() && aSteps.back().nEntry >= 0); n++) {
        size_t nFrom = w.aFixes.size();
        w.Stand(1, 0);
        Feed(w, nFrom);
    }
    ASSERT_TRUE(pPlanner->HasRoute());
    ASSERT_GE(aSteps.back().nEntry, 0);
    EXPECT_EQ(pPlanner->result.lWaypoints.GetCount(), 2);
    // On along the new route: guidance goes on to the destination.
    size_t nSaid = aSaid.size();
    std::set<std::pair<int, int>> newRoute = RouteSegments();
    std::vector<LONLAT> aBack = RoutePath();
    // From where the vehicle stands.
    size_t nHere = 0;
    for (size_t k = 0; k < aBack.size(); k++)
        if (FIXWRITER::Metres(aBack[k], w.Last) < FIXWRITER::Metres(aBack[nHere], w.Last))
            nHere = k;
    aBack.erase(aBack.begin(), aBack.begin() + long(nHere));
    size_t nFrom = w.aFixes.size();
    size_t nStep = aSteps.size();
    w.Drive(aBack);
    Feed(w, nFrom);
    for (size_t i = nStep + 3; i < aSteps.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(newRoute.count({aSteps[i].nFileId, aSteps[i].nSegmentId}), 1u);
        EXPECT_GE(aSteps[i].nEntry, 0);
    }
    EXPECT_LE(std::abs(aSteps.back().nRemaining), 1);
    ASSERT_GT(aSaid.size(), nSaid);
    EXPECT_EQ(aSaid.back(), "you_have_reached_your_destination");
}

// A live fix off the route while the demo drive runs: the automatic re-planning that succeeds
// stops the drive (it followed the old route) and starts the backlight's quiet count afresh.
TEST_F(GUIDEDDRIVE, AnAutomaticReplanStopsTheDemoDrive)
{
    Plan({VADUZ, SCHAAN});
    std::set<std::pair<int, int>> route = RouteSegments();
    std::vector<int> aJunctionAt;
    std::vector<LONLAT> aPath = RoutePath(&aJunctionAt);
    size_t nTurn = 0;
    std::vector<LONLAT> aSide = SidePath(route, aPath, aJunctionAt, &nTurn);
    ASSERT_FALSE(aSide.empty());
    FIXWRITER w(Town());
    w.Drive(std::vector<LONLAT>(aPath.begin(), aPath.begin() + long(nTurn) + 1));
    w.Drive(aSide);
    pView->routeSimulation.Start(ROUTESIM_NORMAL, 0);
    ASSERT_TRUE(pView->routeSimulation.bRunning);
    pView->nQuietChecks = 40;
    size_t i = 0;
    for (; i < w.aFixes.size() && pView->pDirections->nReplans == 0; i++) {
        nGuidedNow = w.aFixes[i].dwTick;
        pView->ProcessPosition(LiveFixOf(w.aFixes[i]));
        // The drive runs on until the re-planning; a live fix meanwhile says nothing.
        if (pView->pDirections->nReplans == 0) {
            EXPECT_TRUE(pView->routeSimulation.bRunning);
        }
    }
    ASSERT_EQ(pView->pDirections->nReplans, 1);
    EXPECT_FALSE(pView->routeSimulation.bRunning);
    EXPECT_EQ(pView->routeSimulation.nStopped, ROUTESIM_STOPPED);
    EXPECT_EQ(pView->nQuietChecks, 0);
}

// With a via point the vehicle passes, the via point and its leg go and the last leg stays.
TEST_F(GUIDEDDRIVE, APassedViaPointIsDropped)
{
    Plan({VADUZ, SCHAAN});
    std::vector<LONLAT> aDirect = RoutePath();
    LONLAT via = aDirect[aDirect.size() / 2];
    pPlanner->ClearAll();
    Plan({VADUZ, via, SCHAAN});
    ASSERT_EQ(pPlanner->result.lWaypoints.GetCount(), 3);
    std::vector<LONLAT> aPath = RoutePath();
    FIXWRITER w(Town());
    w.Drive(aPath);
    Feed(w);
    EXPECT_EQ(pPlanner->result.lWaypoints.GetCount(), 2);
    EXPECT_TRUE(pPlanner->HasRoute());
    EXPECT_GT(pPlanner->result.lEntries.GetCount(), 0);
    for (size_t i = 0; i < aSteps.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_GE(aSteps[i].nEntry, 0);
    }
    EXPECT_LE(std::abs(aSteps.back().nRemaining), 1);
    EXPECT_EQ(pView->pDirections->nReplans, 0);
    ASSERT_FALSE(aSaid.empty());
    EXPECT_EQ(aSaid.back(), "you_have_reached_your_destination");
}

// Fixes a receiver should never send: a position that is no number or off the world is no
// position (nothing matched, the fix not valid); a heading that is no angle only loses its
// weight, the position is still matched.
TEST_F(GUIDEDDRIVE, HostileFixValuesAreNoPositionOrNoHeading)
{
    Plan({VADUZ, SCHAAN});
    std::vector<LONLAT> aPath = RoutePath();
    const double NaN = std::nan(""), Inf = HUGE_VAL;
    struct CASE {
        double dLongitude, dLatitude, dSpeed, dHeading;
        bool bMatched;
    } aCases[] = {
        {NaN, 47.14, 50, 90, false}, {9.52, Inf, 50, 90, false},  {9.52, 95, 50, 90, false},
        {-Inf, -Inf, 50, 90, false}, {200, 47.14, 50, 90, false}, {0, 0, NaN, NaN, true},
        {0, 0, 50, 720, true},       {0, 0, 50, -5, true},        {0, 0, Inf, Inf, true},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(&c - aCases);
        nGuidedNow += 1000;
        GPSDATA fix{};
        fix.nFixMode = GPSFIXMODE_3D;
        fix.nFixStatus = GPSFIXSTATUS_FIX;
        // (0, 0) stands for a point of the route.
        fix.Position.dLongitude = c.dLongitude ? c.dLongitude : aPath[10].dLongitude;
        fix.Position.dLatitude = c.dLatitude ? c.dLatitude : aPath[10].dLatitude;
        fix.dSpeed = c.dSpeed;
        fix.dHeading = c.dHeading;
        pView->ProcessPosition(fix);
        EXPECT_EQ(theState->bGpsFixValid, c.bMatched ? 1 : 0);
        EXPECT_EQ(pView->pDirections->nRoadDistance >= 0, c.bMatched);
        EXPECT_TRUE(std::isfinite(theState->fGpsSpeed));
    }
}

// The fix as our writer's RMC and GGA sentences carry it (minutes to four places, knots and
// course to one), and those values read back from the text as a receiver's reader reads them.
// A receiver sends both: the position event of the session's first RMC comes before the fix
// state it sets, and the GGA's after it.
std::string RmcOf(const ROUTEFIX& f, ROUTEFIX* pCarried)
{
    NMEAFIX n;
    uint32_t nSeconds = f.dwTick / 1000;
    n.nHour = int(nSeconds / 3600 % 24);
    n.nMinute = int(nSeconds / 60 % 60);
    n.dSecond = nSeconds % 60;
    n.nFractionDigits = 0;
    n.dLatitude = f.dLatitude;
    n.dLongitude = f.dLongitude;
    n.dKnots = f.dSpeed / 1.852;
    n.dCourse = f.dHeading;
    std::string sRmc = NmeaRMC(n);
    std::string sGga = NmeaGGA(n);
    std::vector<std::string> aFields;
    size_t nAt = 0;
    for (size_t nComma; (nComma = sRmc.find(',', nAt)) != std::string::npos; nAt = nComma + 1)
        aFields.push_back(sRmc.substr(nAt, nComma - nAt));
    auto Coordinate = [](const std::string& s, int nDegreeDigits) {
        return std::stoi(s.substr(0, size_t(nDegreeDigits))) +
               std::strtod(s.c_str() + nDegreeDigits, nullptr) / 60;
    };
    *pCarried = f;
    pCarried->dLatitude = Coordinate(aFields[3], 2);
    pCarried->dLongitude = Coordinate(aFields[5], 3);
    pCarried->dSpeed = std::strtod(aFields[7].c_str(), nullptr) * 1.852;
    pCarried->dHeading = std::strtod(aFields[8].c_str(), nullptr);
    return sRmc + "\r\n" + sGga + "\r\n";
}

// The drive written as NMEA and read from a pseudo-terminal by the GPS driver, whose queue the
// main screen's timer drains, matches and speaks as the same fixes handed over directly.
TEST_F(GUIDEDDRIVE, AsNmeaThroughAPseudoTerminalTheDriveIsTheSame)
{
    Plan({VADUZ, SCHAAN});
    FIXWRITER w(Town());
    w.Drive(RoutePath());
    std::vector<ROUTEFIX> aCarried(w.aFixes.size());
    std::vector<std::string> aSentences;
    for (size_t i = 0; i < w.aFixes.size(); i++)
        aSentences.push_back(RmcOf(w.aFixes[i], &aCarried[i]));
    FIXWRITER direct(Town());
    direct.aFixes = aCarried;
    Feed(direct);
    std::vector<DRIVESTEP> aDirect = aSteps;
    std::vector<std::string> aDirectSaid = aSaid;
    ASSERT_EQ(aDirectSaid, aVaduzToSchaan);

    // Afresh, the fixes now from a receiver on COM1.
    aSteps.clear();
    aSaid.clear();
    MakeView();
    Plan({VADUZ, SCHAAN});
    // No serial ports of the machine.
    ZQOSSetSysfsRoot((sFolder + "/sys").c_str());
    int fdMaster = -1, fdSlave = -1;
    char szName[256];
    ASSERT_EQ(openpty(&fdMaster, &fdSlave, szName, nullptr, nullptr), 0);
    // Whatever happens below, the poll thread ends before the terminal closes.
    struct RECEIVERDONE {
        int fdMaster, fdSlave;
        ~RECEIVERDONE()
        {
            if (pGpsDataModel) {
                pGpsDataModel->Stop();
                delete pGpsDataModel;
                pGpsDataModel = nullptr;
            }
            close(fdMaster);
            close(fdSlave);
            ZQOSSetSysfsRoot(nullptr);
        }
    } done{fdMaster, fdSlave};
    std::u16string sPath(szName, szName + strlen(szName));
    ASSERT_EQ(ZQOSRegSetValue(ZQOS_HKEY_LOCAL_MACHINE, u"Ports", u"COM1", ZQOS_REG_SZ,
                              sPath.c_str(), uint32_t((sPath.size() + 1) * 2)),
              1);
    pGpsDataModel = new GpsDataModel(pView);
    pGpsDataModel->Cfg.SetConnection(1, 4800, "NMEA");
    nGuidedNow = w.aFixes[0].dwTick - 1000;
    ASSERT_TRUE(pGpsDataModel->Start(0));
    auto WaitFor = [](auto f) {
        for (int i = 0; i < 10000; i++) {
            if (f())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    // Until the port is open and read (what comes before may be purged): text sentences, which
    // carry no fix.
    // Each is numbered, so that the last one sent can be told from the others.
    std::string sHello;
    int nHellos = 0;
    ASSERT_TRUE(WaitFor([&] {
        sHello = NmeaSentence("GPTXT,01,01,02,hello" + std::to_string(++nHellos));
        std::string sLine = sHello + "\r\n";
        if (write(fdMaster, sLine.data(), sLine.size()) != ssize_t(sLine.size()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return pGpsDataModel->IsReceiving() &&
               pGpsDataModel->nWriteIndex.load() != pGpsDataModel->nReadIndex.load();
    }));
    // The last of them in (drained as they come: the queue holds only sixteen), then all out.
    ASSERT_TRUE(WaitFor([&] {
        uint32_t nWrite = pGpsDataModel->nWriteIndex.load(std::memory_order_acquire);
        uint32_t nLast = (nWrite + GPS_QUEUE_PACKETS - 1) % GPS_QUEUE_PACKETS;
        bool bIn = std::string(reinterpret_cast<char*>(pGpsDataModel->aPackets[nLast]),
                               pGpsDataModel->anPacketLengths[nLast])
                       .compare(0, sHello.size(), sHello) == 0;
        if (!bIn)
            pView->LockGpsData();
        return bIn;
    }));
    while (pGpsDataModel->nWriteIndex.load() != pGpsDataModel->nReadIndex.load())
        pView->LockGpsData();
    ASSERT_TRUE(aSteps.empty());
    for (size_t i = 0; i < aSentences.size(); i++) {
        const std::string& s = aSentences[i];
        ASSERT_EQ(write(fdMaster, s.data(), s.size()), ssize_t(s.size()));
        ASSERT_TRUE(WaitFor([&] {
            uint32_t nQueued = (pGpsDataModel->nWriteIndex.load() + GPS_QUEUE_PACKETS -
                                pGpsDataModel->nReadIndex.load()) %
                               GPS_QUEUE_PACKETS;
            return nQueued >= 2;
        })) << i;
        nGuidedNow = w.aFixes[i].dwTick;
        // Chain A's order: the ring drained, then the noted fix taken.
        pView->LockGpsData();
        pView->ProcessPosition();
        Record();
        RunPlanning();
    }
    pGpsDataModel->Stop();

    ASSERT_EQ(aSteps.size(), aDirect.size());
    for (size_t i = 0; i < aSteps.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(aSteps[i].nFileId, aDirect[i].nFileId);
        EXPECT_EQ(aSteps[i].nSegmentId, aDirect[i].nSegmentId);
        EXPECT_EQ(aSteps[i].nOffset, aDirect[i].nOffset);
        EXPECT_EQ(aSteps[i].nRoadDistance, aDirect[i].nRoadDistance);
        EXPECT_EQ(aSteps[i].nRemaining, aDirect[i].nRemaining);
    }
    EXPECT_EQ(aSaid, aDirectSaid);
}

// The setting decides what leaving the route does: "OFF" and "ASK" leave the route as it is,
// unless safe mode keeps the driver from being asked; "AUTO" plans again.
TEST_F(GUIDEDDRIVE, TheReplanSettingDecidesWhetherADetourIsReplanned)
{
    struct CASE {
        const char* szMode;
        int nSafemode; // -1: the screen has no such variable
        bool bReplans;
    } aCases[] = {
        {"OFF", -1, false}, {"ASK", -1, false}, {"ASK", 0, false},
        {"ASK", 1, true},   {"AUTO", -1, true}, {"AUTO", 0, true},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szMode) + " " + std::to_string(c.nSafemode));
        MakeView();
        APPSTATE::FindVariable("vAutoReplan")->SetString(c.szMode);
        if (c.nSafemode >= 0) {
            ZQUIVAR* pSafe = new ZQUIVAR;
            pSafe->SetName("vSafemode");
            pSafe->SetInteger(c.nSafemode);
            pView->RegisterVar(pSafe);
            pSafe->Release();
        }
        Plan({VADUZ, SCHAAN});
        std::vector<int> aJunctionAt;
        std::vector<LONLAT> aPath = RoutePath(&aJunctionAt);
        size_t nTurn = 0;
        std::vector<LONLAT> aSide = SidePath(RouteSegments(), aPath, aJunctionAt, &nTurn);
        ASSERT_FALSE(aSide.empty());
        FIXWRITER w(Town());
        w.Drive(std::vector<LONLAT>(aPath.begin(), aPath.begin() + long(nTurn) + 1));
        w.Drive(aSide);
        Feed(w);
        EXPECT_EQ(pView->pDirections->nReplans > 0, c.bReplans);
        EXPECT_TRUE(pPlanner->HasRoute());
    }
    APPSTATE::FindVariable("vAutoReplan")->SetString("AUTO");
}

// Attempts that find no road at the vehicle come ever more seldom: one second, then the delay
// plus the setting plus one second, up to 30 s; 5 s back on the route forget it.
TEST_F(GUIDEDDRIVE, FailedReplansWaitLongerEachTime)
{
    struct CASE {
        int nSetting;
        std::vector<uint32_t> aGaps; // ms between attempts
    } aCases[] = {
        {1,
         {1001, 3001, 5001, 7001, 9001, 11001, 13001, 15001, 17001, 19001, 21001, 23001, 25001,
          27001, 29001, 30001, 30001}},
        {2, {2001, 5001, 8001, 11001}},
    };
    Plan({VADUZ, SCHAAN});
    DirectionsLayer* d = pView->pDirections;
    // Far from every road: the new start cannot be placed.
    theState->ptStartPosition = ZQPOINT(0, 0);
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nSetting);
        APPSTATE::FindVariable("nAutoReplanDelay")->SetInteger(c.nSetting);
        d->dwLastReplanTick = 0;
        d->nReplanDelay = 0;
        uint32_t nStart = nGuidedNow;
        d->CheckOffRoute(0, 1);
        ASSERT_EQ(d->dwLastReplanTick, nStart);
        uint32_t nLast = nStart;
        for (uint32_t nGap : c.aGaps) {
            // Every millisecond until the next attempt.
            while (d->dwLastReplanTick == nLast && nGuidedNow - nLast < 40000) {
                nGuidedNow++;
                d->CheckOffRoute(0, 1);
            }
            EXPECT_EQ(d->dwLastReplanTick - nLast, nGap);
            nLast = d->dwLastReplanTick;
        }
        EXPECT_TRUE(pPlanner->HasRoute());
        EXPECT_EQ(d->nReplans, 0);
        // Back on the route: forgotten after 5 s.
        nGuidedNow += 5000;
        d->CheckOffRoute(1, 1);
        EXPECT_NE(d->nReplanDelay, 0);
        nGuidedNow += 1;
        d->CheckOffRoute(1, 1);
        EXPECT_EQ(d->nReplanDelay, 0);
        EXPECT_EQ(d->dwLastReplanTick, 0u);
    }
    APPSTATE::FindVariable("nAutoReplanDelay")->SetInteger(1);
}

// The voice tables' "%then" asks for the manoeuvre after the current one: notices and street
// changes carry no instruction and are passed over; it starts afresh with its own rule, its
// length as the distance and its exit; after the last manoeuvre there is none.
TEST_F(GUIDEDDRIVE, TheNextManeuverSkipsNoticesAndStreetChanges)
{
    Plan({VADUZ, SCHAAN});
    DirectionsLayer* d = pView->pDirections;
    const ITINER* it = pPlanner->itiner;
    std::vector<int> aManeuvers;
    bool bSkipped = false;
    for (int k = 0; k < it->lDesc.GetCount(); k++) {
        if (it->lDesc[k]->nType == ITINERDESC_MANEUVER)
            aManeuvers.push_back(k);
        else if (!aManeuvers.empty())
            bSkipped = true;
    }
    ASSERT_GE(aManeuvers.size(), 3u);
    EXPECT_TRUE(bSkipped) << "the route has descriptions between its manoeuvres";
    for (size_t m = 0; m < aManeuvers.size(); m++) {
        SCOPED_TRACE(m);
        d->nVoiceEntry = aManeuvers[m];
        VOCALSTATE state;
        state.nLastEntry = 7;
        state.nVariables[3] = 1;
        int bNext = d->Next.FillNextManeuver(&state);
        if (m + 1 == aManeuvers.size()) {
            EXPECT_EQ(bNext, 0);
            continue;
        }
        ASSERT_EQ(bNext, 1);
        const ITINERDESC* pNext = it->lDesc[aManeuvers[m + 1]];
        EXPECT_EQ(state.nRule, pNext->nRule);
        EXPECT_EQ(state.nDistance, pNext->nLength);
        EXPECT_EQ(state.nExitNum, pNext->nExit);
        EXPECT_GE(state.nCrossingNum, 0);
        EXPECT_EQ(state.nLastEntry, -2);
        EXPECT_EQ(state.nVariables[3], 0);
    }
    d->nVoiceEntry = -1;
    VOCALSTATE state;
    EXPECT_EQ(d->Next.FillNextManeuver(&state), 0);
}

// When the planning that the idle frames ran is over, the route information shows on the map
// browsing page, and the callback the scripts named runs whatever the page.
TEST_F(GUIDEDDRIVE, FinishedPlanningRunsTheRouteInfoAndTheCallback)
{
    struct CASE {
        const char* szState;
        bool bCallback;
        int nShown, nCalled;
    } aCases[] = {
        {"st_browsemap", true, 1, 1},
        {"st_navigate", true, 0, 1},
        {"st_browsemap", false, 1, 0},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szState) + (c.bCallback ? " callback" : ""));
        MakeView();
        ZQUIVAR* aVars[2];
        const char* aNames[2] = {"nShown", "nCalled"};
        for (int i = 0; i < 2; i++) {
            aVars[i] = new ZQUIVAR;
            aVars[i]->SetName(aNames[i]);
            aVars[i]->SetInteger(0);
            pView->RegisterVar(aVars[i]);
            aVars[i]->Release();
        }
        BuildScript(pView, "main_routeinfo_show", {"0 nShown.SET 1"});
        ZQUISCRIPT* pDone = BuildScript(pView, "sc_route_done", {"0 nCalled.SET 1"});
        if (c.bCallback) {
            ZQUIVAR* pCallback = new ZQUIVAR;
            pCallback->SetName("vRouteCalcFinishedCallback");
            pCallback->SetObject(pDone);
            pView->RegisterVar(pCallback);
            pCallback->Release();
        }
        auto* pState = new ZQUISTATE(pView);
        pState->SetName(c.szState);
        pView->RegisterState(pState);
        pView->SetState(pState);
        // Nothing planned: the idle frames do nothing.
        pView->OnIdle();
        EXPECT_EQ(aVars[0]->GetInteger() + aVars[1]->GetInteger(), 0);
        Plan({VADUZ, SCHAAN});
        EXPECT_EQ(aVars[0]->GetInteger(), c.nShown);
        EXPECT_EQ(aVars[1]->GetInteger(), c.nCalled);
    }
}

// A route simulation's steps are placed on the route by geometry: they follow the itinerary and
// speak, but leave the vehicle's own progress, the waypoints and the matcher alone.
TEST_F(GUIDEDDRIVE, SimulatedStepsFollowTheRouteByGeometry)
{
    Plan({VADUZ, SCHAAN});
    ITINER* it = pPlanner->itiner;
    it->StartSimulation();
    FIXPLAN plan = Town();
    plan.dNoiseMetres = 0;
    FIXWRITER w(plan);
    w.Drive(RoutePath());
    DirectionsLayer* d = pView->pDirections;
    for (size_t i = 0; i < w.aFixes.size(); i++) {
        SCOPED_TRACE(i);
        const ROUTEFIX& f = w.aFixes[i];
        nGuidedNow = f.dwTick;
        GEOCOORD p = DemoMapAt(LONLAT{f.dLongitude, f.dLatitude});
        d->OnPosition(DIRMODE_SIM, 1, p.gpHorizontal, p.gpVertical, f.dSpeed, f.dHeading);
        EXPECT_GE(d->nEntry, 0);
        EXPECT_GE(d->nRoadDistance, 0);
        EXPECT_LE(d->nRoadDistance, 2);
    }
    EXPECT_EQ(it->nLastValidRecord, -1);
    EXPECT_EQ(it->nLastValidRecordSim, it->GetRecordCount() - 1);
    EXPECT_EQ(pPlanner->result.lWaypoints[1]->bReached, 0);
    EXPECT_EQ(pPlanner->pStrap->pMatcher->nLastTick, 0u);
    ASSERT_FALSE(aSaid.empty());
    EXPECT_EQ(aSaid.back(), "you_have_reached_your_destination");
}

// "OFF": the alert once per departure from the route, again only after the vehicle was back on
// it; nothing is planned.
TEST_F(GUIDEDDRIVE, OffPlaysTheOffRouteAlertOncePerDeparture)
{
    APPSTATE::FindVariable("vAutoReplan")->SetString("OFF");
    Plan({VADUZ, SCHAAN});
    DirectionsLayer* d = pView->pDirections;
    for (int bOnRoute : {0, 0, 0, 1, 0, 0}) {
        nGuidedNow += 1000;
        d->CheckOffRoute(bOnRoute, 1);
    }
    // Off the route but far from every road: no departure.
    d->CheckOffRoute(1, 1);
    d->CheckOffRoute(0, 0);
    // A replayed track (playing or paused) never leaves the route.
    for (int nState : {GPSSTATE_TRACK_PLAY, GPSSTATE_TRACK_PAUSED}) {
        GPSDRIVER replay;
        replay.nState = nState;
        GPSDRIVER* pOld = theGPSDriver;
        theGPSDriver = &replay;
        d->CheckOffRoute(0, 1);
        theGPSDriver = pOld;
    }
    EXPECT_EQ(aHeard, (std::vector<std::string>{"alert:off_route", "alert:off_route"}));
    EXPECT_EQ(d->nReplans, 0);
    APPSTATE::FindVariable("vAutoReplan")->SetString("AUTO");
}

// "ASK": the question once (its script on every off-route position), nothing at all once the
// driver closed it, until the vehicle is back on the route.
TEST_F(GUIDEDDRIVE, AClosedReplanQuestionIsNotRepeated)
{
    APPSTATE::FindVariable("vAutoReplan")->SetString("ASK");
    ZQUIVAR* aVars[2];
    const char* aNames[2] = {"nAsked", "nClosed"};
    for (int i = 0; i < 2; i++) {
        aVars[i] = new ZQUIVAR;
        aVars[i]->SetName(aNames[i]);
        aVars[i]->SetInteger(0);
        pView->RegisterVar(aVars[i]);
        aVars[i]->Release();
    }
    ZQUISCRIPT* pAsk = BuildScript(pView, "sc_ask", {"0 nAsked.SET 1"});
    ZQUISCRIPT* pClose = BuildScript(pView, "sc_ask_close", {"0 nClosed.SET 1"});
    for (auto [szVar, pScript] : {std::pair<const char*, ZQUISCRIPT*>{"vAskForReplanScript", pAsk},
                                  {"vAskForReplanCloseScript", pClose}}) {
        ZQUIVAR* p = new ZQUIVAR;
        p->SetName(szVar);
        p->SetObject(pScript);
        pView->RegisterVar(p);
        p->Release();
    }
    Plan({VADUZ, SCHAAN});
    DirectionsLayer* d = pView->pDirections;
    // One position: what it heard, and whether the two scripts ran.
    auto Step = [&](int bOnRoute) {
        aHeard.clear();
        aVars[0]->SetInteger(0);
        aVars[1]->SetInteger(0);
        d->CheckOffRoute(bOnRoute, 1);
        return std::to_string(aVars[0]->GetInteger()) + std::to_string(aVars[1]->GetInteger()) +
               (aHeard.empty() ? "" : " " + aHeard[0]);
    };
    EXPECT_EQ(Step(1), "01"); // on the route: the question (shown at start) closes
    EXPECT_EQ(Step(1), "00"); // once
    EXPECT_EQ(Step(0), "10 alert:ask_for_replan");
    EXPECT_EQ(Step(0), "10"); // the script again, the alert not
    ZQUIARGS none(0);
    EXPECT_EQ(d->Invoke(nullptr, d->FindMember("CLOSEBYPASS"), none), ZQUI_OK);
    EXPECT_EQ(Step(0), "00");
    EXPECT_EQ(Step(0), "00");
    // Back on the route and off again: asked again.
    EXPECT_EQ(Step(1), "01");
    EXPECT_EQ(Step(0), "10 alert:ask_for_replan");
    EXPECT_EQ(d->nReplans, 0);
    APPSTATE::FindVariable("vAutoReplan")->SetString("AUTO");
}

// "nDingDing" puts a ding before each list of prompts: 1 one, 2 two, other values none; a
// list is never preceded by a ding of its own when there is nothing to say.
TEST_F(GUIDEDDRIVE, TheDingGoesBeforeEachListOfPrompts)
{
    struct CASE {
        int nDing;
        const char* szDing; // null: none
    } aCases[] = {{0, nullptr}, {1, "queue:!nav_ding"}, {2, "queue:!nav_dingding"}, {3, nullptr}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nDing);
        MakeView();
        aSaid.clear();
        APPSTATE::FindVariable("nDingDing")->SetInteger(c.nDing);
        Plan({VADUZ, SCHAAN});
        std::vector<LONLAT> aPath = RoutePath();
        FIXWRITER w(Town());
        w.Drive(std::vector<LONLAT>(aPath.begin(), aPath.begin() + long(aPath.size() / 3)));
        Feed(w);
        ASSERT_FALSE(aSaid.empty());
        // The heard sounds: per list its ding, then its prompts.
        std::vector<std::string> aWant;
        for (const std::string& sList : aSaid) {
            if (c.szDing)
                aWant.push_back(c.szDing);
            size_t a = 0;
            while (a <= sList.size()) {
                size_t b = sList.find(' ', a);
                if (b == std::string::npos)
                    b = sList.size();
                aWant.push_back("queue:" + sList.substr(a, b - a));
                a = b + 1;
            }
        }
        // Dropping the prompts of a passed manoeuvre is no sound.
        aHeard.erase(std::remove(aHeard.begin(), aHeard.end(), "drop:"), aHeard.end());
        EXPECT_EQ(aHeard, aWant);
    }
    APPSTATE::FindVariable("nDingDing")->SetInteger(1);
}

// The repeat command says the current manoeuvre again without a ding while the guidance is
// fresh; 10 s after the last update it plays "!invalid".
TEST_F(GUIDEDDRIVE, TheRepeatSaysTheCurrentInstructionWhileFresh)
{
    Plan({VADUZ, SCHAAN});
    std::vector<LONLAT> aPath = RoutePath();
    FIXWRITER w(Town());
    w.Drive(std::vector<LONLAT>(aPath.begin(), aPath.begin() + 20));
    Feed(w);
    DirectionsLayer* d = pView->pDirections;
    ASSERT_GE(d->nVoiceEntry, 0);
    aHeard.clear();
    nGuidedNow += 10000;
    d->SayNextInstruction();
    ASSERT_GE(aHeard.size(), 2u);
    EXPECT_EQ(aHeard[0], "clear:");
    for (size_t i = 1; i < aHeard.size(); i++) {
        EXPECT_EQ(aHeard[i].rfind("queue:", 0), 0u) << aHeard[i];
        EXPECT_EQ(aHeard[i].find("ding"), std::string::npos) << aHeard[i];
    }
    aHeard.clear();
    nGuidedNow += 1;
    d->SayNextInstruction();
    EXPECT_EQ(aHeard, (std::vector<std::string>{"sound:!invalid"}));
}

// The main screen's description places the directions layer: the cockpit's widgets follow the
// drive fix after fix (the remaining distance falls, the distance to the manoeuvre is shown,
// the vehicle's street is named) and the manoeuvre's icon is set.
TEST_F(GUIDEDDRIVE, TheCockpitWidgetsFollowTheDrive)
{
    AddCockpitTexts();
    auto Text = [this](const char* sz) { return CockpitText(sz); };
    ZQUILAYER* pLayer = pView->CreateLayer("directions");
    ASSERT_EQ(pLayer, static_cast<ZQUILAYER*>(pView->pDirections));
    EXPECT_EQ(pView->pDirections->bCockpit, 1);
    Plan({VADUZ, SCHAAN});
    std::vector<LONLAT> aPath = RoutePath();
    FIXWRITER w(Town());
    w.Drive(std::vector<LONLAT>(aPath.begin(), aPath.begin() + long(aPath.size() / 2)));
    int nLast = 1 << 30, nFalls = 0, nShown = 0, nIcons = 0;
    std::set<std::string> aStreets;
    for (size_t i = 0; i < w.aFixes.size(); i++) {
        const ROUTEFIX& f = w.aFixes[i];
        nGuidedNow = f.dwTick;
        pView->ProcessPosition(LiveFixOf(f));
        SCOPED_TRACE(i);
        // The remaining distance as its value text shows it, in metres.
        std::string sDist = Text("txt_navmain_info_destdist");
        std::string sUnit = Text("txt_navmain_info_destdist_metric");
        ASSERT_FALSE(sDist.empty());
        int nMetres = int(std::lround(std::stod(sDist) * (sUnit == "km" ? 1000 : 1)));
        EXPECT_LE(nMetres, nLast + 100);
        nFalls += nMetres < nLast;
        nLast = nMetres;
        nShown += !Text("txt_direction_distance").empty();
        nIcons += pView->pDirections->nIcon >= 0;
        EXPECT_EQ(Text("txt_navmain_info_speed"), std::to_string(int(f.dSpeed)));
        aStreets.insert(Text("txt_direction_actualstreet"));
        EXPECT_NE(Text("txt_ETA_to_dest"), "");
    }
    EXPECT_GT(nFalls, 5);
    EXPECT_GT(nShown, int(w.aFixes.size()) * 9 / 10);
    EXPECT_GT(nIcons, int(w.aFixes.size()) * 9 / 10);
    aStreets.erase("");
    EXPECT_FALSE(aStreets.empty()) << "the streets driven are named";
    // The arrival clock runs on the program clock: local time moved by "nTimeOffset" seconds.
    std::string sOldTz = getenv("TZ") ? getenv("TZ") : "";
    bool bHadTz = getenv("TZ") != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
    ZQOSSetSystemTimeSource([]() -> int64_t { return 1797336000; }); // 2026-12-15 12:00 UTC
    APPSTATE::FindVariable("nTimeOffset")->SetInteger(-45000);       // 12 h 30 min back
    pView->ProcessPosition([&] {
        GPSDATA fix{};
        fix.nFixMode = GPSFIXMODE_3D;
        fix.nFixStatus = GPSFIXSTATUS_FIX;
        fix.Position.dLongitude = w.aFixes.back().dLongitude;
        fix.Position.dLatitude = w.aFixes.back().dLatitude;
        return fix;
    }());
    int nArrival = (86400 - 1800 + pPlanner->itiner->GetRemainingTime(-1)) % 86400;
    char szWant[16];
    snprintf(szWant, sizeof szWant, "%02d:%02d", nArrival / 3600, nArrival / 60 % 60);
    EXPECT_EQ(Text("txt_ETA_to_dest"), szWant);
    ZQOSSetSystemTimeSource(nullptr);
    APPSTATE::FindVariable("nTimeOffset")->SetInteger(0);
    if (bHadTz)
        setenv("TZ", sOldTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // Without a position the guidance texts go.
    GPSDATA none{};
    pView->ProcessPosition(none);
    EXPECT_EQ(Text("txt_direction_distance"), "");
    EXPECT_EQ(pView->pDirections->nIcon, -1);
    pLayer->Release();
}

// With the debug lights on, the light table lights the manoeuvre ahead: the right turn's
// lights (off, blue) within its 300 m, the roundabout's (red, red) within its 150 m, and
// nothing far from any manoeuvre.
TEST_F(GUIDEDDRIVE, TheLightTableLightsTheManoeuvreAhead)
{
    GetDebugOptions()->show_lights = 1;
    Plan({VADUZ, SCHAAN});
    FIXWRITER w(Town());
    w.Drive(RoutePath());
    std::set<std::pair<int, int>> aSeen;
    int nFarDark = 0, nFar = 0;
    DirectionsLayer* d = pView->pDirections;
    for (const ROUTEFIX& f : w.aFixes) {
        nGuidedNow = f.dwTick;
        pView->ProcessPosition(LiveFixOf(f));
        aSeen.insert({d->anLights[0], d->anLights[1]});
        if (d->GpsStatus.nManeuverDistance > 400) {
            nFar++;
            nFarDark += d->anLights[0] == 0 && d->anLights[1] == 0;
        }
    }
    ResetDebugOptions();
    EXPECT_EQ(aSeen.count({0, 2}), 1u) << "the right turn's lights";
    EXPECT_EQ(aSeen.count({1, 1}), 1u) << "the roundabout's lights";
    EXPECT_GT(nFar, 0);
    EXPECT_EQ(nFarDark, nFar);
}

// The demo drive feeds the cockpit as a drive of fixes does: stepped by the main screen's
// simulation pass, the remaining distance falls to 0 at the arrival, the via row counts down to
// the via point (less than the destination) and then to the destination, the distance to the
// manoeuvre is shown with its unit, and the drive slows down before each manoeuvre.
TEST_F(GUIDEDDRIVE, TheDemoDriveCountsDownToTheViaPointAndTheDestination)
{
    AddCockpitTexts();
    auto Text = [this](const char* sz) { return CockpitText(sz); };
    // Metres of a value widget and its unit widget.
    auto Metres = [&](const char* szValue, const char* szUnit) {
        std::string sValue = Text(szValue), sUnit = Text(szUnit);
        if (sValue.empty())
            return -1;
        return int(std::lround(std::stod(sValue) * (sUnit == "km" ? 1000 : 1)));
    };
    ZQUILAYER* pLayer = pView->CreateLayer("directions");
    ASSERT_EQ(pLayer, static_cast<ZQUILAYER*>(pView->pDirections));
    Plan({VADUZ, SCHAAN});
    std::vector<LONLAT> aDirect = RoutePath();
    LONLAT via = aDirect[aDirect.size() / 3];
    pPlanner->ClearAll();
    Plan({VADUZ, via, SCHAAN});
    ASSERT_EQ(pPlanner->result.lWaypoints.GetCount(), 3);
    int nTotal = pPlanner->itiner->GetRemainingDistance(-1, 0);
    ROUTESIMULATION& sim = pView->routeSimulation;
    sim.Start(ROUTESIM_NORMAL, 1);
    int nLast = nTotal + 1, nFalls = 0, nViaShown = 0, nViaBelow = 0, nViaPassed = 0;
    int nLastVia = nTotal + 1, nDistanceTexts = 0, nSlowed = 0;
    for (int nStep = 0; nStep < 100000 && sim.bRunning; nStep++) {
        nGuidedNow += 200;
        sim.Step();
        pView->ProcessPosition();
        SCOPED_TRACE(nStep);
        ASSERT_EQ(pView->pDirections->bSimulationShown, sim.bRunning);
        int nDest = Metres("txt_navmain_info_destdist", "txt_navmain_info_destdist_metric");
        int nVia = Metres("txt_dist_to_near_wp", "txt_dist_to_near_wp_metric");
        if (nDest < 0)
            continue;
        // Shown values are rounded: a step back of one display step is the rounding.
        EXPECT_LE(nDest, nLast + 100);
        nFalls += nDest < nLast;
        nLast = nDest;
        if (nVia >= 0 && nVia < nDest - 50)
            nViaBelow++; // the via point, ahead of the destination
        if (nVia >= 0 && nVia == nDest)
            nViaPassed++; // past it, the destination
        nViaShown += nVia >= 0;
        if (nVia >= 0 && nVia < nDest - 50) {
            EXPECT_LE(nVia, nLastVia + 100);
        }
        nLastVia = nVia;
        std::string sDistance = Text("txt_direction_distance");
        if (!sDistance.empty()) {
            nDistanceTexts++;
            EXPECT_TRUE(sDistance.find(" m") != std::string::npos ||
                        sDistance.find(" km") != std::string::npos)
                << sDistance;
        }
        nSlowed +=
            sim.nDistanceToManeuver > 0 && sim.nDistanceToManeuver < 100 && sim.dSpeedFactor < 1.0;
    }
    EXPECT_FALSE(sim.bRunning);
    pView->ProcessPosition();
    EXPECT_EQ(Metres("txt_navmain_info_destdist", "txt_navmain_info_destdist_metric"), 0);
    // Within the whole metres of the match.
    EXPECT_LE(Metres("txt_dist_to_near_wp", "txt_dist_to_near_wp_metric"), 1);
    EXPECT_GT(nFalls, 20);
    EXPECT_GT(nViaBelow, 20);
    EXPECT_GT(nViaPassed, 20);
    EXPECT_GT(nViaShown, 40);
    EXPECT_GT(nDistanceTexts, 40);
    EXPECT_GT(nSlowed, 0) << "the drive never slowed before a manoeuvre";
    // The vehicle's own progress is untouched by the demo drive.
    EXPECT_EQ(pPlanner->itiner->nLastValidRecord, -1);
    pLayer->Release();
}

// The map database's camera store answers each position: its warning runs the enabling script
// with the camera's fields and plays its sound; once no camera answers, the disabling script.
struct CAMERASTORE : SPEEDCAMPROVIDER {
    int GetCells(int32_t, int32_t, int32_t, int32_t, DWORD*, int) override { return 0; }
    SPEEDCAMCELL* LoadCell(DWORD, DWORD) override { return nullptr; }
    SPEEDCAMWARNING* GetWarning(const SPEEDCAMVEHICLE* pVehicle) override
    {
        aAsked.push_back(*pVehicle);
        if (!bAnswer)
            return nullptr;
        auto* p = new SPEEDCAMWARNING;
        p->nKind = 3;
        p->nLimit = 80;
        p->nAlertType = 3;
        p->nSpeed = 2500; // 90 km/h
        p->nExtra = 11;
        return p;
    }
    std::vector<SPEEDCAMVEHICLE> aAsked;
    bool bAnswer = true;
};

TEST_F(GUIDEDDRIVE, TheCameraStoreWarnsThroughTheScripts)
{
    ASSERT_NE(theGeoDB, nullptr);
    delete theGeoDB->pOverlayCache;
    auto* pCache = new SPEEDCAMCACHE;
    theGeoDB->pOverlayCache = pCache;
    auto* pStore = new CAMERASTORE;
    pCache->AddProvider(pStore);
    const char* aNames[] = {"nCamKind", "nCamLimit", "nCamSpeed", "nCamOff"};
    std::vector<ZQUIVAR*> aVars;
    for (const char* sz : aNames) {
        ZQUIVAR* p = new ZQUIVAR;
        p->SetName(sz);
        p->SetInteger(-1);
        pView->RegisterVar(p);
        p->Release();
        aVars.push_back(p);
    }
    BuildScript(pView, "sc_enable_speedwarning",
                {"0 nCamKind.SET $1", "0 nCamLimit.SET $3", "0 nCamSpeed.SET $5"});
    BuildScript(pView, "sc_disable_speedwarning", {"0 nCamOff.SET 1"});
    APPSTATE::FindVariable("bSpeedCamWarnEnabled")->SetInteger(1);
    APPSTATE::FindVariable("nSpeedWarnVisualType")->SetInteger(2);
    APPSTATE::FindVariable("nSpeedWarnSoundType")->SetInteger(1);
    Plan({VADUZ, SCHAAN});
    std::vector<LONLAT> aPath = RoutePath();
    FIXWRITER w(Town());
    w.Drive(std::vector<LONLAT>(aPath.begin(), aPath.begin() + 10));
    Feed(w, w.aFixes.size() - 1);
    ASSERT_EQ(pStore->aAsked.size(), 1u);
    const NAVSTATUS& rec = pView->pDirections->GpsStatus;
    EXPECT_EQ(pStore->aAsked[0].x, rec.x);
    EXPECT_EQ(pStore->aAsked[0].y, rec.y);
    EXPECT_EQ(pStore->aAsked[0].nSpeed, int(rec.fSpeed / 3.6 * 100));
    EXPECT_EQ(aVars[0]->GetInteger(), 3);
    EXPECT_EQ(aVars[1]->GetInteger(), 80);
    EXPECT_EQ(aVars[2]->GetInteger(), 90);
    EXPECT_EQ(aVars[3]->GetInteger(), -1);
    EXPECT_EQ(std::count(aHeard.begin(), aHeard.end(), "now:!sectionstartA"), 1);
    pStore->bAnswer = false;
    Feed(w, w.aFixes.size() - 1);
    EXPECT_EQ(aVars[3]->GetInteger(), 1);
    EXPECT_EQ(pView->pDirections->bCamShown, 0);
    APPSTATE::FindVariable("bSpeedCamWarnEnabled")->SetInteger(0);
    APPSTATE::FindVariable("nSpeedWarnVisualType")->SetInteger(0);
    APPSTATE::FindVariable("nSpeedWarnSoundType")->SetInteger(0);
}

std::pair<int32_t, int32_t> XY(const ZQPOINT& p)
{
    return {p.x, p.y};
}

// The map view draws the vehicle, its road and the next turns from the position record of the
// position shown: the live fix's, moved on by the predictor between fixes, and the demo
// drive's while that runs.
TEST_F(GUIDEDDRIVE, TheMapViewsPositionRecordFollowsTheShownPosition)
{
    Plan({VADUZ, SCHAAN});
    std::vector<LONLAT> aPath = RoutePath();
    ASSERT_GT(aPath.size(), 80u);
    FIXWRITER w(Town());
    w.Drive(aPath);
    // Fix by fix to a stretch well before a manoeuvre.
    const NAVSTATUS& gps = pView->pDirections->GpsStatus;
    size_t nFix = 0;
    for (; nFix < w.aFixes.size() && (nFix < 20 || gps.nManeuverDistance < 200); nFix++) {
        FIXWRITER one(Town());
        one.aFixes = {w.aFixes[nFix]};
        Feed(one);
    }
    ASSERT_LT(nFix, w.aFixes.size());
    const MAPVIEWSTATE& view = GetMapViewState();
    const MAPVIEWRECORD* p = GetViewRecord();
    ASSERT_EQ(p, &view.aRecords[0]);
    EXPECT_EQ(p->bPositionValid, 1);
    EXPECT_EQ(XY(p->gcPosition), XY(ZQPOINT(gps.x, gps.y)));
    EXPECT_EQ(p->dHeading, gps.fHeading);
    EXPECT_EQ(p->dSpeed, gps.fSpeed);
    EXPECT_GT(p->dSpeed, 30);
    ASSERT_GE(gps.nFile, 0);
    EXPECT_EQ(p->nFileId, gps.nFile);
    EXPECT_EQ(p->bNotBothWays, gps.bRoadFlag);
    // The road the vehicle is on, which the map leaves unlabelled.
    const uint32_t* pEnd = p->anRoadSegments + p->nRoadSegments;
    EXPECT_NE(std::find(p->anRoadSegments, pEnd, uint32_t(pView->pDirections->Stat.nSegmentId)),
              pEnd);
    ASSERT_GE(gps.nManeuverDistance, 0);
    EXPECT_EQ(p->bNextManeuver, 1);
    EXPECT_EQ(p->nNextManeuverDistance, gps.nManeuverDistance);
    EXPECT_EQ(p->nNextManeuverDistanceCm, gps.nManeuverDistanceCm);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const ITINERVIEW& v = gps.aViews[i];
        EXPECT_EQ(p->aTurns[i].nState, v.nKind == 1 ? 1 : 0);
        EXPECT_EQ(p->aTurns[i].nDistance, v.nValue);
        EXPECT_EQ(XY(p->aTurns[i].gcPosition),
                  XY(ZQPOINT(v.gcPos.gpHorizontal, v.gcPos.gpVertical)));
        EXPECT_EQ(p->aTurns[i].nFile, v.nFileId);
        EXPECT_EQ(p->aTurns[i].nJunction, uint32_t(v.nJunctionId));
        EXPECT_EQ(p->aTurns[i].nSegment, uint32_t(v.nSegmentId));
    }
    EXPECT_EQ(p->aTurns[0].nState, 1);
    EXPECT_EQ(view.bGpsPositionKnown, 1);
    EXPECT_EQ(view.bGpsPositionValid, 1);
    EXPECT_EQ(XY(view.gcGpsPosition), XY(theState->ptGpsPosition));

    // Between fixes the predictor moves the vehicle on, in the map's record too: the periodic
    // update takes the fix up at once, and moves on from it 20 ms by 20 ms.
    pView->UpdatePredictedPosition();
    ZQPOINT atFix = p->gcPosition;
    for (int i = 0; i < 25; i++) {
        nGuidedNow += 20;
        pView->UpdatePredictedPosition();
    }
    EXPECT_NE(XY(p->gcPosition), XY(atFix));
    EXPECT_EQ(XY(p->gcPosition), XY(ZQPOINT(gps.x, gps.y)));
    EXPECT_EQ(p->dHeading, gps.fHeading);
    EXPECT_EQ(p->nNextManeuverDistanceCm, gps.nManeuverDistanceCm);
    EXPECT_LT(p->nNextManeuverDistanceCm, gps.nManeuverDistance * 100);

    // The demo drive's record is the one shown while it runs.
    pView->routeSimulation.Start(ROUTESIM_NORMAL, 1);
    pView->ProcessPosition();
    const NAVSTATUS& sim = pView->pDirections->SimStatus;
    p = GetViewRecord();
    ASSERT_EQ(p, &view.aRecords[1]);
    EXPECT_EQ(p->bPositionValid, 1);
    EXPECT_EQ(XY(p->gcPosition), XY(ZQPOINT(sim.x, sim.y)));
    EXPECT_EQ(p->nNextManeuverDistance, sim.nManeuverDistance);
    pView->routeSimulation.Stop();
    pView->ProcessPosition();
    EXPECT_EQ(GetViewRecord(), &view.aRecords[0]);
    EXPECT_EQ(view.aRecords[1].bPositionValid, 0);
}

} // namespace
