// Planning a route leg by leg from the idle frame, the one user message of a request, the
// smoothed speed ratio, re-planning the first leg from the vehicle's position, via points put
// into a planned route and avoided itinerary items.
#include <gtest/gtest.h>

#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/globals/appstate.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/algorithm/guidancetesting.h"
#include "tests/gpslib/algorithm/routetesting.h"
#include "tests/tools/tempdir.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace
{

std::u16string TakeLegText(char16_t* p)
{
    std::u16string s = p ? p : u"(null)";
    ZQFree(p);
    return s;
}

std::u16string LegText(const char* szKey)
{
    return theDictionary.Translate(szKey);
}

// Two grids apart and not linked: legs between them fail the connectivity test.
class LEGPLANNING : public ROUTETEST
{
protected:
    static const int32_t FILE_GAP = 400000; // map units
    void SetUp() override
    {
        ROUTETEST::SetUp();
        OpenGrids({{}, GRIDFILE(64 * 1000 + FILE_GAP)});
        pAlgo.reset(new ALGORITHM);
    }
    void TearDown() override
    {
        pAlgo.reset();
        ROUTETEST::TearDown();
    }
    // A point 20 m south of the middle of the west-east segment east of (r, c), in the grid
    // of file f.
    GEOCOORD Near(int f, int r, int c) const
    {
        GEOCOORD a = Position(r, c), b = Position(r, c + 1);
        GEOCOORD p =
            Offset(GEOCOORD(a.gpHorizontal / 2 + b.gpHorizontal / 2, a.gpVertical), 0, -20);
        return GEOCOORD(p.gpHorizontal + f * FILE_GAP, p.gpVertical);
    }
    // Waypoints snapped at the points, then every leg queued as a new request.
    void Waypoints(const std::vector<GEOCOORD>& a)
    {
        FINDPATHRESULT& r = pAlgo->result;
        r.Clear();
        for (const GEOCOORD& p : a) {
            WAYPOINT* w = pAlgo->FindNearestRoad(p, 0, u"w", nullptr);
            ASSERT_NE(w, nullptr);
            r.lWaypoints.Add(w);
        }
        r.nStartFlagWaypointId = 0;
        r.nEndFlagWaypointId = r.lWaypoints.GetCount() - 1;
        pAlgo->Recalculate();
    }
    // Runs FindPathStep to 0; the answers in order.
    std::vector<int> Run()
    {
        std::vector<int> a;
        for (int n = 0; n < 100000; n++) {
            a.push_back(pAlgo->FindPathStep());
            if (!a.back())
                break;
        }
        return a;
    }
    // The waypoints the route's markers name, in entry order: start s as s, end e as -e - 1.
    std::vector<int> Markers() const
    {
        std::vector<int> a;
        const FINDPATHRESULT& r = pAlgo->result;
        for (int i = 0; i < r.lEntries.GetCount(); i++) {
            if (r.lEntries[i].nNode < 0)
                continue;
            const auto* p =
                static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(r.lNodes[r.lEntries[i].nNode]);
            a.push_back(p->nKind == FINDPATHRESULTNODE_KIND_START ? p->nWaypointId
                                                                  : -p->nWaypointId - 1);
        }
        return a;
    }
    std::unique_ptr<ALGORITHM> pAlgo;
};
using LEGPLANNINGDeathTest = LEGPLANNING;

TEST_F(LEGPLANNING, ThreeLegsWithAnIsolatedMiddleStepOneBitAtATime)
{
    pAlgo->SetReportErrors(1);
    Waypoints({Near(0, 0, 0), Near(0, 2, 1), Near(1, 0, 0), Near(1, 2, 1)});
    // The middle leg is never searched.
    ASSERT_EQ(pAlgo->lFindPath.GetCount(), 2);
    int nLegs, nActive, nProgress;
    pAlgo->GetFindPathProgress(&nLegs, &nActive, &nProgress);
    EXPECT_EQ(nLegs, 2);
    EXPECT_EQ(nActive, -1);

    // Each call is one Init or one time slice: 1 for each, and 0 once after the last.
    std::vector<int> aCalls;
    std::vector<int> aActive;
    int nSteps[2] = {0, 0};
    for (int n = 0; n < 100000; n++) {
        int k = pAlgo->nActFindPath;
        FINDPATH* p = k >= 0 ? pAlgo->lFindPath[k] : nullptr;
        // The call runs one more slice of search k (which the last call deletes after it).
        if (p)
            nSteps[k] = p->nStepCalls + 1;
        aCalls.push_back(pAlgo->FindPathStep());
        if (!aCalls.back())
            break;
        aActive.push_back(pAlgo->nActFindPath);
    }
    ASSERT_GE(aCalls.size(), 3u);
    EXPECT_EQ(aCalls.back(), 0);
    EXPECT_EQ(std::count(aCalls.begin(), aCalls.end(), 0), 1);
    // Init of leg 0, its slices, Init of leg 1 (with the slice that ended leg 0), its slices.
    EXPECT_EQ(int(aCalls.size()), 1 + nSteps[0] + nSteps[1]);
    EXPECT_EQ(aActive.front(), 0);
    EXPECT_EQ(aActive.back(), 1);
    EXPECT_EQ(pAlgo->FindPathStep(), 0); // nothing queued
    EXPECT_EQ(pAlgo->lFindPath.GetCount(), 0);
    EXPECT_EQ(pAlgo->nActFindPath, -1);
    EXPECT_EQ(pAlgo->bReportErrors, 0);

    // The first and the last legs are in the route; the middle one is a gap.
    EXPECT_EQ(Markers(), (std::vector<int>{0, -2, 2, -4}));
    EXPECT_EQ(pAlgo->result.lWaypoints[1]->bStartFailed, 1);
    EXPECT_EQ(pAlgo->result.lWaypoints[2]->bTargetFailed, 1);
    EXPECT_EQ(pAlgo->result.lWaypoints[0]->bStartFailed, 0);
    EXPECT_EQ(TakeLegText(pAlgo->TakeMessage()), LegText("Can't find path,\nmaps are isolated"));
}

TEST_F(LEGPLANNING, OnlyTheFirstMessageOfARequestIsKept)
{
    pAlgo->SetReportErrors(1);
    // No road within reach, then an isolated leg: the first message stays.
    EXPECT_EQ(pAlgo->AddEndPoint(Offset(Near(0, 0, 0), 200000, 0), nullptr, nullptr), 0);
    Waypoints({Near(0, 0, 0), Near(1, 0, 0)});
    Run();
    EXPECT_EQ(TakeLegText(pAlgo->TakeMessage()),
              LegText("Can't find any road\nnear this position"));
    EXPECT_EQ(pAlgo->TakeMessage(), nullptr);
    // Taken: the next request may report again.
    pAlgo->SetReportErrors(1);
    Waypoints({Near(0, 0, 0), Near(1, 0, 0)});
    Run();
    EXPECT_EQ(TakeLegText(pAlgo->TakeMessage()), LegText("Can't find path,\nmaps are isolated"));
    // Without reporting, nothing is kept.
    pAlgo->SetReportErrors(0);
    Waypoints({Near(0, 0, 0), Near(1, 0, 0)});
    EXPECT_EQ(pAlgo->TakeMessage(), nullptr);
}

// ---- The speed ratio ------------------------------------------------------------------------

uint32_t nRatioTick = 0;
uint32_t RatioTick()
{
    return nRatioTick;
}

TEST(SPEEDRATIO, ASampleMovesTheRatioAtItsRateAndAPauseCountsAsTheLimit)
{
    ZQOSSetTickSource(RatioTick);
    struct CASE {
        const char* szName;
        int nLastTick;
        double fStart;
        uint32_t nNow;
        double fSample;
        double fWant;
    } aCases[] = {
        // 9 s at 1.0 leave 1.0 as it is; then 1 s towards 0.5 at the falling rate.
        {"pause, falling", 5000, 1.0, 15000, 0.5, (1.0 + 0.003 * 0.5) / 1.003},
        // From 0.8 the pause rises at 0.007 for 9 s first.
        {"pause, from below", 5000, 0.8, 15000, 0.5, ((0.8 + 0.063) / 1.063 + 0.003 * 0.5) / 1.003},
        {"half a second, rising", 5000, 0.5, 5500, 1.5, (0.5 + 0.0035 * 1.5) / 1.0035},
        {"first sample counts one second", 0, 1.0, 42, 0.0, 1.0 / 1.003},
        {"exactly one second: no pause", 5000, 1.0, 6000, 0.5, (1.0 + 0.003 * 0.5) / 1.003},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        SPEEDRATIO s;
        s.nLastTick = c.nLastTick;
        s.fRatio = c.fStart;
        nRatioTick = c.nNow;
        s.Update(c.fSample);
        EXPECT_NEAR(s.fRatio, c.fWant, 1e-12);
        EXPECT_EQ(s.nLastTick, int(c.nNow));
    }
    ZQOSSetTickSource(nullptr);
}

// ---- Re-planning from the vehicle -----------------------------------------------------------

class REPLAN : public LEGPLANNING
{
protected:
    // The vehicle matched on the west-east segment east of (r, c) of file 0, nDist metres in.
    void Vehicle(int r, int c, int nDist)
    {
        STARTINGPOINT& s = pAlgo->StartingPoint;
        s.nFileId = 0;
        s.nSegmentId = int(EastSegment(r, c));
        s.nJuncId = int(Junction(r, c));
        s.nJuncId2 = int(Junction(r, c + 1));
        s.nDistOnSegment = nDist;
        s.nDirectionOnLastSegment = 1;
        s.gc_StatePos = Near(0, r, c);
        s.gc_FixPos = s.gc_StatePos;
        theState->ptStartPosition = {s.gc_StatePos.gpHorizontal, s.gc_StatePos.gpVertical};
    }
    REPLANREQUEST Request(int nMode, int nKm = 0) const
    {
        REPLANREQUEST q;
        q.nMode = nMode;
        q.nBypassKm = nKm;
        return q;
    }
};
using REPLANDeathTest = REPLAN;

TEST_F(REPLAN, AFailedFirstLegIsReplannedOnlyWhenSkippingAViaPoint)
{
    Waypoints({Near(0, 0, 0), Near(1, 0, 0)});
    Run();
    ASSERT_TRUE(pAlgo->HasRoute());
    EXPECT_FALSE(pAlgo->IsOffRouteCandidate());
    Vehicle(2, 0, 30);
    EXPECT_EQ(pAlgo->ReplanFromPosition(Request(REPLAN_OFFROUTE)), 0);
    EXPECT_EQ(pAlgo->lFindPath.GetCount(), 0);
    EXPECT_EQ(pAlgo->ReplanFromPosition(Request(REPLAN_SKIPVIAPOINT)), 1);
    EXPECT_EQ(pAlgo->result.lWaypoints[0]->nSegmentId, int(EastSegment(2, 0)));
    EXPECT_EQ(pAlgo->result.lWaypoints[0]->bCurrentPosition, 1);
}

TEST_F(REPLAN, SkippingTheViaPointOfATwoPointRouteReplansToTheDestination)
{
    Waypoints({Near(0, 0, 0), Near(0, 2, 1)});
    Run();
    ASSERT_TRUE(pAlgo->HasRoute());
    ASSERT_TRUE(pAlgo->IsOffRouteCandidate());
    int nEntries = pAlgo->result.lEntries.GetCount();
    ASSERT_GT(nEntries, 2);
    Vehicle(0, 1, 30);
    EXPECT_EQ(pAlgo->ReplanFromPosition(Request(REPLAN_SKIPVIAPOINT)), 1);
    ASSERT_EQ(pAlgo->result.lWaypoints.GetCount(), 2);
    EXPECT_EQ(pAlgo->result.lEntries.GetCount(), 0); // the old leg is out
    ASSERT_EQ(pAlgo->lFindPath.GetCount(), 1);
    EXPECT_EQ(pAlgo->lFindPath[0]->nStartWaypointId, 0);
    EXPECT_EQ(pAlgo->lFindPath[0]->nTargetWaypointId, 1);
    EXPECT_NE(pAlgo->lFindPath[0]->pKnownRoute, nullptr);
    Run();
    EXPECT_EQ(Markers(), (std::vector<int>{0, -2}));
    EXPECT_EQ(pAlgo->result.lEntries[1].nSegmentId, int(EastSegment(0, 1)));
}

// A bypass reuses the known route only when it avoids nothing and the vehicle is not on the
// route with a valid fix (then another way than the one driven is asked for).
TEST_F(REPLAN, ABypassReusesNothingWithADistanceOrWhileDrivingTheRoute)
{
    struct {
        int nKm, bFixValid, bOnRoute;
        bool bKnown;
    } aCases[] = {
        {2, 0, 0, false}, {2, 1, 1, false}, {0, 1, 1, false},
        {0, 0, 1, true},  {0, 1, 0, true},  {0, 0, 0, true},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::to_string(c.nKm) + " " + std::to_string(c.bFixValid) + " " +
                     std::to_string(c.bOnRoute));
        pAlgo->ClearAll();
        Waypoints({Near(0, 0, 0), Near(0, 2, 1)});
        Run();
        Vehicle(0, 1, 30);
        theState->bGpsFixValid = c.bFixValid;
        theState->bOnRoute = c.bOnRoute;
        ASSERT_EQ(pAlgo->ReplanFromPosition(Request(REPLAN_BYPASS, c.nKm)), 1);
        ASSERT_EQ(pAlgo->lFindPath.GetCount(), 1);
        EXPECT_EQ(pAlgo->lFindPath[0]->pKnownRoute != nullptr, c.bKnown);
    }
    theState->bGpsFixValid = theState->bOnRoute = 0;
}

TEST_F(REPLAN, PassingAViaPointDropsTheFirstLeg)
{
    Waypoints({Near(0, 0, 0), Near(0, 1, 1), Near(0, 2, 1)});
    Run();
    ASSERT_EQ(Markers(), (std::vector<int>{0, -2, 1, -3}));
    int nSecondLeg = pAlgo->result.lEntries.GetCount() - pAlgo->result.nNextWaypointEntryId;
    EXPECT_EQ(pAlgo->RemovePassedWaypoints(1, 0, 0, 0), 1);
    EXPECT_EQ(pAlgo->result.lWaypoints.GetCount(), 2);
    EXPECT_EQ(pAlgo->result.nEndFlagWaypointId, 1);
    EXPECT_EQ(pAlgo->result.lEntries.GetCount(), nSecondLeg);
    EXPECT_EQ(Markers(), (std::vector<int>{0, -2}));
    // The last via point: the route ends.
    EXPECT_EQ(pAlgo->RemovePassedWaypoints(1, 0, 0, 0), 1);
    EXPECT_EQ(pAlgo->result.lWaypoints.GetCount(), 0);
    EXPECT_EQ(pAlgo->RemovePassedWaypoints(1, 0, 0, 0), 0);
}

TEST_F(REPLANDeathTest, BrokenFirstLegMarkersAreFatal)
{
    struct CASE {
        const char* szName;
        std::function<void(FINDPATHRESULT*)> fnBreak;
        const char* szText;
    } aCases[] = {
        {"start marker of another waypoint",
         [](FINDPATHRESULT* r) {
             static_cast<FINDPATHRESULTNODE_OneWaypoint*>(r->lNodes[0])->nWaypointId = 1;
         },
         "nWaypointId == 0"},
        {"end marker of another waypoint",
         [](FINDPATHRESULT* r) {
             static_cast<FINDPATHRESULTNODE_OneWaypoint*>(r->lNodes[1])->nWaypointId = 0;
         },
         "nWaypointId == 1"},
        {"no end marker",
         [](FINDPATHRESULT* r) {
             for (int i = 0; i < r->lEntries.GetCount(); i++)
                 if (r->lEntries[i].nNode == 1)
                     r->lEntries[i].nNode = -1;
         },
         "i<result.lEntries.nCount"},
        {"flags", [](FINDPATHRESULT* r) { r->nEndFlagWaypointId = 0; },
         "result.nEndFlagWaypointId == result.lWaypoints.nCount-1"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        EXPECT_DEATH(
            {
                Waypoints({Near(0, 0, 0), Near(0, 2, 1)});
                Run();
                c.fnBreak(&pAlgo->result);
                pAlgo->RemovePassedWaypoints(0, 0, 0, 0);
            },
            c.szText);
    }
}

// ---- Via points and avoided items ------------------------------------------------------------

// The shipped guidance tables in the controller's itinerary, so that it lists manoeuvres.
void LoadGuidance(ALGORITHM& algo)
{
    TABLEFOLDER folder;
    for (const char* szName : {"angles.csv", "guidance.csv", "lights.csv"}) {
        std::string sText = ZQReadFileText(std::string(ZQ_SOURCE_DIR) + "/data/config/" + szName);
        ASSERT_FALSE(sText.empty()) << szName;
        folder.Put(std::string("config/") + szName, sText);
    }
    algo.itiner->itinerConfig.Load();
}

// The legs the queued searches plan, as "from-to".
std::vector<std::string> QueuedLegs(const ALGORITHM& algo)
{
    std::vector<std::string> a;
    for (int i = 0; i < algo.lFindPath.GetCount(); i++)
        a.push_back(std::to_string(algo.lFindPath[i]->nStartWaypointId) + "-" +
                    std::to_string(algo.lFindPath[i]->nTargetWaypointId));
    return a;
}

// A via point lands in the leg whose itinerary record lies nearest: only that leg is planned
// again, in two halves, and the other leg's entries stay.
TEST_F(REPLAN, AViaPointGoesIntoTheLegOfTheNearestRecord)
{
    struct CASE {
        bool bSecondLeg;
        std::vector<int> aMarkersLeft; // of the leg that stays, after the insertion
        std::vector<std::string> aLegs;
    } aCases[] = {
        {false, {2, -4}, {"0-1", "1-2"}},
        {true, {0, -2}, {"1-2", "2-3"}},
    };
    for (const CASE& c : aCases) {
        Waypoints({Near(0, 0, 0), Near(0, 1, 1), Near(0, 2, 1)});
        Run();
        ASSERT_EQ(Markers(), (std::vector<int>{0, -2, 1, -3}));
        FINDPATHRESULT& r = pAlgo->result;
        ITINER& it = *pAlgo->itiner;
        int nSplit = r.nNextWaypointEntryId;
        int nEntries = r.lEntries.GetCount();
        // A record inside the leg: its junction, 10 m off.
        int k = -1;
        for (int i = c.bSecondLeg ? nSplit + 2 : 2; i < nEntries - 1 && k < 0; i++)
            if (r.lEntries[i].nSegmentId != 0 && r.lEntries[i].nNode < 0)
                k = i;
        ASSERT_GE(k, 0);
        ASSERT_LT(k < nSplit, !c.bSecondLeg + 1);
        ASSERT_EQ(pAlgo->AddPoint(Offset(it.lList[k].gcPos, 0, 10), ADDPOINT_VIA, u"via", nullptr),
                  1);
        EXPECT_EQ(r.lWaypoints.GetCount(), 4);
        EXPECT_EQ(ZQStrCmpW(r.lWaypoints[c.bSecondLeg ? 2 : 1]->wName, u"via"), 0);
        EXPECT_EQ(QueuedLegs(*pAlgo), c.aLegs);
        EXPECT_EQ(Markers(), c.aMarkersLeft);
        EXPECT_EQ(r.lEntries.GetCount(), c.bSecondLeg ? nSplit : nEntries - nSplit);
        EXPECT_EQ(r.nResultTarget, c.bSecondLeg ? nSplit : 0);
        EXPECT_EQ(it.GetRecordCount(), 0);
        Run();
        EXPECT_EQ(Markers(), (std::vector<int>{0, -2, 1, -3, 2, -4}));
    }
    // Without a planned route there is no leg to put it in.
    pAlgo->ClearAll();
    EXPECT_EQ(pAlgo->AddPoint(Near(0, 1, 1), ADDPOINT_VIA, nullptr, nullptr), 0);
    EXPECT_EQ(pAlgo->result.lWaypoints.GetCount(), 0);
}

TEST_F(REPLAN, AvoidingAnItineraryItemPlansItsLegAgainAroundIt)
{
    struct CASE {
        const char16_t* pText;
        bool bAvoids; // restrictions were recorded
    } aCases[] = {{u"M", true}, {u"S", true}, {u"2", true}};
    LoadGuidance(*pAlgo);
    for (const CASE& c : aCases) {
        pAlgo->ClearRestrictions();
        Waypoints({Near(0, 0, 0), Near(0, 2, 1)});
        Run();
        ITINER& it = *pAlgo->itiner;
        ASSERT_GE(it.lDesc.GetCount(), 2);
        // The first description that is not the last and lies after the start.
        int d = -1;
        for (int k = 0; k + 1 < it.lDesc.GetCount() && d < 0; k++)
            if (it.lDesc[k]->first_list_index > 1 && it.lDesc[k]->nWaypoint == -1)
                d = k;
        ASSERT_GE(d, 0);
        int nRecord = it.lDesc[d]->first_list_index;
        int nSegment = pAlgo->result.lEntries[it.lList[nRecord].nResultEntry].nSegmentId;
        EXPECT_EQ(pAlgo->AvoidItineraryItem(ITINERLIST_DESC << 16 | d, c.pText, 1000), 1);
        EXPECT_EQ(pAlgo->lRestrictions.GetCount() > 0, c.bAvoids);
        EXPECT_TRUE(pAlgo->IsSegmentRestricted(0, nSegment));
        EXPECT_EQ(QueuedLegs(*pAlgo), (std::vector<std::string>{"0-1"}));
        EXPECT_EQ(pAlgo->result.lEntries.GetCount(), 0);
        EXPECT_EQ(pAlgo->result.lWaypoints[1]->nArrivalDirection, 0);
        Run();
        // The new route keeps off the avoided segment.
        ASSERT_EQ(Markers(), (std::vector<int>{0, -2}));
        for (int i = 0; i < pAlgo->result.lEntries.GetCount(); i++)
            EXPECT_NE(pAlgo->result.lEntries[i].nSegmentId, nSegment) << i;
    }
    // Past the list's end, the last description, another list's number, no route: nothing.
    Waypoints({Near(0, 0, 0), Near(0, 2, 1)});
    Run();
    int nLast = pAlgo->itiner->lDesc.GetCount() - 1;
    EXPECT_EQ(pAlgo->AvoidItineraryItem(nLast + 1, u"M", 1000), 0);
    EXPECT_EQ(pAlgo->AvoidItineraryItem(nLast, u"S", 1000), 0);
    EXPECT_EQ(pAlgo->AvoidItineraryItem(7 << 16, u"S", 1000), 0);
    EXPECT_EQ(pAlgo->lFindPath.GetCount(), 0);
    pAlgo->ClearAll();
    EXPECT_EQ(pAlgo->AvoidItineraryItem(0, u"M", 1000), 0);
}

// 'M' on a via point's description turns its arrival round and plans both its legs again,
// avoiding nothing.
TEST_F(REPLAN, TurningTheArrivalAtAViaPointRound)
{
    LoadGuidance(*pAlgo);
    Waypoints({Near(0, 0, 0), Near(0, 1, 1), Near(0, 2, 1)});
    Run();
    ITINER& it = *pAlgo->itiner;
    int d = -1;
    for (int k = 0; k < it.lDesc.GetCount() && d < 0; k++)
        if (it.lDesc[k]->nWaypoint == 1)
            d = k;
    ASSERT_GE(d, 0);
    int nBefore = pAlgo->result.lWaypoints[1]->nArrivalDirection;
    EXPECT_EQ(pAlgo->AvoidItineraryItem(ITINERLIST_DESC << 16 | d, u"M", 1000), 1);
    EXPECT_EQ(pAlgo->result.lWaypoints[1]->nArrivalDirection, nBefore == 1 ? 2 : 1);
    EXPECT_EQ(pAlgo->lRestrictions.GetCount(), 0);
    EXPECT_EQ(QueuedLegs(*pAlgo), (std::vector<std::string>{"0-1", "1-2"}));
    EXPECT_EQ(pAlgo->result.lEntries.GetCount(), 0);
}

// A bypass marks the road ahead of the vehicle as avoided before the leg is planned again.
TEST_F(REPLAN, ABypassAvoidsTheRoadAhead)
{
    Waypoints({Near(0, 0, 0), Near(0, 2, 1)});
    Run();
    FINDPATHRESULT& r = pAlgo->result;
    std::vector<int> aAhead;
    for (int i = 2; i < r.lEntries.GetCount() - 1; i++)
        aAhead.push_back(r.lEntries[i].nSegmentId);
    ASSERT_FALSE(aAhead.empty());
    pAlgo->itiner->nLastValidRecord = 1;
    Vehicle(0, 0, 30);
    ASSERT_EQ(pAlgo->ReplanFromPosition(Request(REPLAN_BYPASS, 100)), 1);
    ASSERT_GT(pAlgo->lRestrictions.GetCount(), 0);
    for (int i = 0; i < pAlgo->lRestrictions.GetCount(); i++) {
        int nSegment = pAlgo->lRestrictions[i].nSegmentId;
        if (nSegment) {
            EXPECT_NE(std::find(aAhead.begin(), aAhead.end(), nSegment), aAhead.end()) << i;
        }
    }
    EXPECT_TRUE(pAlgo->IsSegmentRestricted(0, aAhead.back()));
}

} // namespace
