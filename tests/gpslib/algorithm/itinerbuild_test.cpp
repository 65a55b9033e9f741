// Building the itinerary from the route: records, road notices, route-wide notices, street
// runs, arrivals, head roads and names, and a route on the demo map.
#include "gpslib/algorithm/findpath.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/dbfile.h"
#include "tests/gpslib/algorithm/itinertesting.h"
#include "tests/gpslib/algorithm/routetesting.h"

#include <algorithm>
#include <cmath>

namespace
{

class ITINERBUILD : public ITINERTEST
{
protected:
    // Both symbol and type have to match, so a manoeuvre with the same symbol is left out. The
    // result keeps the order of lDesc, and the records still belong to that list.
    std::vector<const ITINERDESC*> WithSymbol(int nSymbol) const
    {
        std::vector<const ITINERDESC*> a;
        for (int k = 0; k < it.lDesc.GetCount(); k++)
            if (it.lDesc[k]->nSymbol == nSymbol && it.lDesc[k]->nType == ITINERDESC_NOTICE)
                a.push_back(it.lDesc[k]);
        return a;
    }
};

// A road through the points (metres), one segment per step with the given flags (two-way
// unless they say otherwise), category 0 of road 1 in an area of the level.
struct STEP {
    int32_t x, y;
    BYTE nFlags = 0;
    int nFow = 3;
    int nSpeed = 50;
};
// The road starts at a junction at 0, 0, so n steps give n + 1 junctions, and step k (from 0)
// becomes segment k between junctions k and k + 1.
ROADGRAPH Road(const std::vector<STEP>& aSteps, int nLevel = 2)
{
    ROADGRAPH g;
    int a = g.AddArea(nLevel);
    RGROAD r;
    r.asNames[0] = u"Main";
    g.aAreas[0].aRoads = {r};
    g.AddJunction(a, 0, 0);
    for (const STEP& s : aSteps) {
        RGSEGMENT seg;
        // The start is the last junction so far, so it has to be read before AddJunction on the
        // next line appends the end.
        seg.nFrom = int(g.aJunctions.size()) - 1;
        seg.nTo = g.AddJunction(a, s.x, s.y);
        const BYTE nOpen = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD;
        // A step with either open bit keeps its flags as they are, which is how a one-way segment
        // is made. A step with just the toll flag, for example, gets both open bits added.
        seg.nFlags = s.nFlags & nOpen ? s.nFlags : BYTE(nOpen | s.nFlags); // two-way unless given
        seg.nFow = s.nFow;
        seg.nSpeed = s.nSpeed;
        seg.nRoad = 1;
        g.AddSegment(seg);
    }
    return g;
}

// This lists all junctions in the order they were added, which is a drivable path for a plain
// Road() but not once side streets have been added to the graph.
std::vector<int> Along(const ROADGRAPH& g)
{
    std::vector<int> a;
    for (size_t j = 0; j < g.aJunctions.size(); j++)
        a.push_back(int(j));
    return a;
}

TEST_F(ITINERBUILD, ALegOnOneSegment)
{
    ROADGRAPH g = Road({{400, 0}});
    Open(g);
    FINDPATHRESULT& r = algo.result;
    LayRoute(g, {0, 1});
    // The nodes laid by LayRoute make way for a single node that is both start and end, since the
    // leg begins and ends on the same segment: from 50 m to 200 m, so 150 m are driven.
    r.lNodes.Clear();
    auto* pNode = new FINDPATHRESULTNODE_StartAndEndNode;
    pNode->nOffset = 50;
    pNode->nEndOffset = 200;
    pNode->nStartWaypointId = 0;
    pNode->nEndWaypointId = 1;
    r.lNodes.Add(pNode);
    // The list was emptied, so the new node has index 0, and the entry that drives the segment has
    // to point at it.
    r.lEntries[1].nNode = 0;
    it.Build();
    ASSERT_EQ(it.lList.GetCount(), 2);
    EXPECT_EQ(it.lList[0].nLength, 0);
    EXPECT_EQ(it.lList[1].nLength, 150);
    EXPECT_EQ(it.lList[1].nCumLength, 150);
    AREA* pArea = pDB->GetArea(0, g.SegmentId(0) >> 16);
    // The limit is read back from the opened map instead of taking the 50 that Road() asked for,
    // so the expected time rests on what the map really stores.
    int nSpeed = pArea->GetSegment(int(g.SegmentId(0) & 0xFFFF))->pRule->Num_SpeedLimit;
    pDB->ReleaseObject(pArea);
    // Metres over km/h times 3.6 gives seconds: 150 m at 50 km/h take 10.8 s. The speed is capped
    // at algo.nMaxSpeed.
    EXPECT_DOUBLE_EQ(it.lList[1].fTime, 150.0 / std::min(nSpeed, algo.nMaxSpeed) * 3.6);
    EXPECT_EQ(it.nTotalLength, 150);
    EXPECT_EQ(r.lWaypoints[0]->nStartRecord, 1);
    EXPECT_EQ(r.lWaypoints[1]->nEndRecord, 1);
    // The destination is handed to the rules after the record, at the next list index.
    std::vector<const ITINERDESC*> a = Descs(ITINERDESC_MANEUVER);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(RuleName(a.back()->nRule), "destination");
    EXPECT_EQ(a.back()->first_list_index, 2);
    EXPECT_EQ(a.back()->nWaypoint, 1);
    GEOCOORD lo, hi;
    // The bounds reach from junction 0 to junction 1, the whole segment, although the leg drives
    // just a part of it.
    ASSERT_TRUE(algo.GetRouteBounds(&lo, &hi));
    EXPECT_EQ(lo, g.Position(0));
    EXPECT_EQ(hi.gpHorizontal, g.Position(1).gpHorizontal);
}

TEST_F(ITINERBUILD, AStretchOfARoadNoticeIsNoticedOnce)
{
    const BYTE T = SEGFLAG_TOLL, P = SEGFLAG_FURTHER;
    struct CASE {
        const char* szWhy;
        BYTE nFlag;
        std::vector<STEP> aSteps;
        int nDescs;
        std::vector<int> aAt; // list indexes of the notices
    };
    // List index 0 is the start, which has no segment, so step k counted from 1 has index k: a
    // toll on the second step is noticed at 2, one on the fourth at 4. A second stretch gets a
    // notice of its own when a manoeuvre lies between the two, as the turn does in the fourth
    // case; without one it is passed over.
    const CASE aCases[] = {
        {"three toll segments",
         T,
         {{400, 0}, {800, 0, T}, {1200, 0, T}, {1600, 0, T}, {2000, 0}},
         1,
         {2}},
        {"a turn inside the stretch",
         T,
         {{400, 0}, {800, 0, T}, {800, 400, T}, {800, 800, T}, {800, 1200}},
         1,
         {2}},
        {"a second stretch before the next manoeuvre",
         T,
         {{400, 0}, {800, 0, T}, {1200, 0}, {1600, 0, T}, {2000, 0}},
         1,
         {2}},
        {"a second stretch after a turn",
         T,
         {{400, 0}, {800, 0, T}, {1200, 0}, {1200, 400, T}, {1200, 800}},
         2,
         {2, 4}},
        {"special permission", P, {{400, 0}, {800, 0, P}, {1200, 0, P}, {1600, 0}}, 1, {2}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ROADGRAPH g = Road(c.aSteps);
        g.aAreas[0].bTraffic = c.nFlag == P; // the permission flag is stored from version 101
        Open(g);
        LayRoute(g, Along(g));
        it.Build();
        std::vector<const ITINERDESC*> a =
            WithSymbol(c.nFlag == T ? ITINERSYM_TOLL : ITINERSYM_PERMISSION);
        ASSERT_EQ(int(a.size()), c.nDescs);
        for (size_t k = 0; k < a.size(); k++)
            EXPECT_EQ(a[k]->first_list_index, c.aAt[k]);
        EXPECT_EQ(ItinerText(a[0]->pName),
                  c.nFlag == T ? "Toll road" : "Special permission required");
        EXPECT_EQ(it.FindNotice(c.nFlag == T ? ROUTENOTICE_TOLL : ROUTENOTICE_PERMISSION) !=
                      nullptr,
                  true);
        // The same itinerary serves every case while each case opens a new map, so the records and
        // caches of this one are dropped before the next.
        it.Clear();
        it.ReleaseCaches(1);
    }
}

TEST_F(ITINERBUILD, MotorwayDistanceAndFerries)
{
    // 12 km of motorway in three segments on the top level.
    ROADGRAPH g = Road({{4000, 0, 0, 1}, {8000, 0, 0, 1}, {12000, 0, 0, 1}}, 0);
    Open(g);
    LayRoute(g, Along(g));
    it.Build();
    auto* p = static_cast<ROUTENOTICE_DISTANCE*>(it.FindNotice(ROUTENOTICE_HIGHWAY));
    ASSERT_TRUE(p);
    // The distance is summed from the lengths stored for three segments, so it may differ by a few
    // metres from the 12000 drawn.
    EXPECT_NEAR(p->nMetres, 12000, 6);
    // A find result of 0 means that the text starts with these words; what follows the 12 is left
    // open.
    EXPECT_EQ(ItinerText(p->GetText()).find("You have to travel 12"), 0u)
        << ItinerText(p->GetText());
    EXPECT_EQ(p->GetIcon(), 2);
    EXPECT_EQ(it.FindNotice(ROUTENOTICE_FERRY), nullptr);
}

// The last number of the step is a speed of 0, by which the time would be divided. Counted as 1
// km/h, each metre takes 3.6 s, so 400 m take 1440 s and the running total stays finite.
TEST_F(ITINERBUILD, AClosedRoadsSpeedCountsAsOne)
{
    ROADGRAPH g = Road({{400, 0, 0, 3, 0}});
    Open(g);
    LayRoute(g, {0, 1});
    it.Build();
    ASSERT_EQ(it.lList.GetCount(), 2);
    EXPECT_DOUBLE_EQ(it.lList[1].fTime, it.lList[1].nLength * 3.6);
    EXPECT_TRUE(std::isfinite(it.lList[1].fCumTime));
}

TEST_F(ITINERBUILD, AViaPointAndTheDestinationAreHandedToTheRules)
{
    ROADGRAPH g = Road({{400, 0}, {800, 0}, {1200, 0}, {1600, 0}});
    Open(g);
    FINDPATHRESULT& r = algo.result;
    r.ClearRoute();
    // Waypoints are added until there are three, for the start, the via point and the destination,
    // however many the result holds already.
    while (r.lWaypoints.GetCount() < 3)
        r.lWaypoints.Add(new WAYPOINT);
    r.nStartFlagWaypointId = 0;
    r.nEndFlagWaypointId = 2;
    r.nResultTarget = 0;
    // Each leg adds three entries: its start without a segment, then its two segments. Leg 0 fills
    // entries 0 to 2 and leg 1 entries 3 to 5, so junction 2 is entered twice, as the end of one
    // leg and the start of the next.
    for (int nLeg = 0; nLeg < 2; nLeg++) {
        int j = nLeg * 2;
        r.AddEntry(0, int(g.JunctionId(j)), 0, -1, 0);
        r.AddEntry(0, int(g.JunctionId(j + 1)), int(g.SegmentId(j)), AddStartNode(&r, nLeg, 100),
                   0);
        r.AddEntry(0, int(g.JunctionId(j + 2)), int(g.SegmentId(j + 1)),
                   AddEndNode(&r, nLeg + 1, 0), 0);
    }
    it.Build();
    std::vector<std::pair<std::string, int>> aArrivals;
    for (const ITINERDESC* d : Descs(ITINERDESC_MANEUVER))
        if (d->nWaypoint > 0)
            aArrivals.push_back({RuleName(d->nRule), d->first_list_index});
    // An arrival stands one index after the last record of its leg: the via point at 3 after
    // record 2, the destination at 6 after record 5.
    EXPECT_EQ(aArrivals,
              (std::vector<std::pair<std::string, int>>{{"via_point", 3}, {"destination", 6}}));
    EXPECT_EQ(r.lWaypoints[1]->nEndRecord, 2);
    // Record 4 is the first one driven after the via point, since record 3 just repeats the
    // junction.
    EXPECT_EQ(r.lWaypoints[1]->nStartRecord, 4);
    // Each leg drives 100 m of its first segment and the whole of its second.
    EXPECT_EQ(it.nTotalLength, 2 * 100 + it.lList[2].nLength + it.lList[5].nLength);
}

// Street runs from manoeuvres made by hand: names and the lengths before each.
TEST_F(ITINERBUILD, StreetRunsJoinTheSameNameAndShortRuns)
{
    struct CASE {
        const char* szWhy;
        std::vector<std::pair<const char16_t*, int>> aManeuvers; // name, length before it
        std::vector<std::pair<std::string, int>> aRuns;
    };
    // A manoeuvre's length lies before it, so a run is as long as the lengths of the manoeuvres
    // after it up to the next name. In the first case B is driven for 900 + 700 = 1600 m and "end"
    // gets no run. In the second B has 499 m, under the limit of 500, and goes to A: 800 + 499 =
    // 1299.
    const CASE aCases[] = {
        {"two of one name",
         {{u"A", 0}, {u"B", 800}, {u"B", 900}, {u"C", 700}, {u"end", 600}},
         {{"A", 800}, {"B", 1600}, {"C", 600}}},
        {"a run of 499 m joins the one before",
         {{u"A", 0}, {u"B", 800}, {u"C", 499}, {u"D", 700}, {u"end", 600}},
         {{"A", 1299}, {"C", 700}, {"D", 600}}},
        {"a run of 500 m stays",
         {{u"A", 0}, {u"B", 800}, {u"C", 500}, {u"D", 700}, {u"end", 600}},
         {{"A", 800}, {"B", 500}, {"C", 700}, {"D", 600}}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        it.Clear();
        for (size_t k = 0; k < c.aManeuvers.size(); k++) {
            auto* d = new ITINERDESC;
            d->SetName(c.aManeuvers[k].first);
            d->nType = ITINERDESC_MANEUVER;
            d->nLength = c.aManeuvers[k].second;
            it.lDesc.Add(d);
            auto* n = new ITINERDESC; // notices take no part
            n->nType = ITINERDESC_NOTICE;
            n->SetName(u"notice");
            // Notices go between manoeuvres, so none follows the last one; that spare record is in
            // no list and has to be deleted here.
            if (k + 1 < c.aManeuvers.size())
                it.lDesc.Add(n);
            else
                delete n;
        }
        // BuildLists works on lDesc alone here, so the case needs neither a map nor a route.
        it.BuildLists();
        std::vector<std::pair<std::string, int>> aRuns;
        for (int k = 0; k < it.lStreets.GetCount(); k++)
            aRuns.push_back({ItinerText(it.lStreets[k]->pName), it.lStreets[k]->nLength});
        EXPECT_EQ(aRuns, c.aRuns);
        EXPECT_EQ(it.lManeuvers.GetCount(), int(c.aManeuvers.size()));
    }
}

TEST_F(ITINERBUILD, HeadRoadsFollowTheRing)
{
    // Roads 1 - 3 form a ring with road 2 its head; roads 4 and 5 a ring without one; road 6
    // links to road 5's ring and back to itself never.
    ROADGRAPH g = Road({{400, 0}});
    std::vector<RGROAD>& aRoads = g.aAreas[0].aRoads;
    aRoads.resize(6);
    // Road numbers in a link count from 1, while the vector counts from 0, hence the n - 1.
    auto link = [&](int n, int nTo, bool bHead) {
        aRoads[size_t(n - 1)].nLinkArea = 0;
        aRoads[size_t(n - 1)].nLinkRoad = nTo;
        aRoads[size_t(n - 1)].bBase = bHead;
    };
    link(1, 2, false);
    link(2, 3, true);
    link(3, 1, false);
    link(4, 5, false);
    link(5, 4, false);
    link(6, 4, false);
    Open(g);
    DWORD nArea = g.AreaIndex(0) << 16;
    // A road id has the area in the high 16 bits and the road's index from 0 in the low ones, so
    // road 1 ends in 0.
    auto road = [&](int n) { return int(nArea | DWORD(n - 1)); };
    // Road 1 links straight to the head, road 3 gets there by way of road 1, and the head answers
    // with itself.
    EXPECT_EQ(it.GetHeadRoadId(0, road(1)), road(2));
    EXPECT_EQ(it.GetHeadRoadId(0, road(3)), road(2));
    EXPECT_EQ(it.GetHeadRoadId(0, road(2)), road(2));
    // Without a head in the ring a road stands for itself. Road 6 shows that coming back to the
    // start can't be the sole end of the walk: its link leads into the ring of 4 and 5, which does
    // not pass through 6.
    EXPECT_EQ(it.GetHeadRoadId(0, road(4)), road(4));
    EXPECT_EQ(it.GetHeadRoadId(0, road(5)), road(5));
    EXPECT_EQ(it.GetHeadRoadId(0, road(6)), road(6));
    EXPECT_EQ(it.GetHeadRoadId(0, 0), 0);
}

TEST_F(ITINERBUILD, RoadNamesAreCutToTheirBuffer)
{
    ROADGRAPH g = Road({{400, 0}});
    g.aFileInfo.resize(1);
    g.aFileInfo[0].aStreetTypes = {u"Street"};
    RGROAD& r = g.aAreas[0].aRoads[0];
    // Each of the three names alone is longer than the buffer, so the cut already falls within the
    // first.
    r.asNames[0] = std::u16string(1500, u'x');
    r.asNames[1] = std::u16string(1500, u'y');
    r.asNames[2] = std::u16string(1500, u'z');
    // Street types count from 1, so 1 picks "Street", the first in the file's list.
    r.nStreetType = 1;
    RGROAD plain;
    plain.asNames[0] = u"Elm";
    plain.asNames[2] = u"Oak";
    plain.nStreetType = 1;
    RGROAD second;
    second.asNames[1] = u"Old";
    second.asNames[2] = u"Older";
    g.aAreas[0].aRoads.push_back(plain);
    g.aAreas[0].aRoads.push_back(second);
    Open(g);
    DWORD nArea = g.AreaIndex(0) << 16;
    char16_t* p = it.GetRoadName(0, nArea);
    ASSERT_TRUE(p);
    // 1023 characters and the closing zero make 1024.
    EXPECT_EQ(std::u16string(p).size(), 1023u);
    EXPECT_EQ(p[0], u'x');
    // Each text returned is the caller's to free.
    ZQFree(p);
    p = it.GetRoadName(0, nArea | 1);
    // The street type follows the first name, and the other names come in brackets. The slash is
    // there even though the second name is empty.
    EXPECT_EQ(ItinerText(p), "Elm Street (/Oak)");
    ZQFree(p);
    p = it.GetRoadName(0, nArea | 2);
    // Without a first name the other two stand alone, with no brackets.
    EXPECT_EQ(ItinerText(p), "Old/Older");
    ZQFree(p);
    EXPECT_EQ(it.GetRoadName(0, 0), nullptr);
}

// Street changes name the settlement of the road driven; the first one only sets the start.
TEST_F(ITINERBUILD, StreetChangesNameTheNewPlace)
{
    ROADGRAPH g = Road({{400, 0}, {800, 0}, {1200, 0}});
    RGROAD second;
    second.asNames[0] = u"Second";
    // 700 characters are more than a change record keeps, so this place name shows the cut.
    second.asSettlements = {std::u16string(700, u'S')};
    RGROAD third;
    third.asNames[0] = u"Third";
    third.asSettlements = {u"Triesen"};
    g.aAreas[0].aRoads[0].asSettlements = {u"Vaduz"};
    g.aAreas[0].aRoads.push_back(second);
    g.aAreas[0].aRoads.push_back(third);
    // Road numbers on segments count from 1: 2 is the first road pushed after Main.
    g.aSegments[1].nRoad = 2;
    g.aSegments[2].nRoad = 3;
    Open(g);
    LayRoute(g, Along(g));
    it.Build();
    std::vector<const ITINERDESC*> a = Descs(ITINERDESC_CHANGE);
    // Three places give two changes, because Vaduz, where the route begins, is not announced.
    ASSERT_EQ(a.size(), 2u);
    // A long name is kept to its 511 characters.
    std::string sLong = ItinerText(a[0]->pName);
    EXPECT_EQ(sLong.size(), 511u);
    // Finding nothing but S shows that the cut leaves a clean beginning of the name, with no stray
    // characters after it.
    EXPECT_EQ(sLong.find_first_not_of('S'), std::string::npos);
    EXPECT_EQ(a[0]->first_list_index, 2);
    EXPECT_EQ(ItinerText(a[1]->pName), "Triesen");
    EXPECT_EQ(a[1]->first_list_index, 3);
    EXPECT_EQ(a[1]->nSymbol, ITINERSYM_CHANGE);
}

// Roads of one place say nothing; coming back to the place left is a change again.
TEST_F(ITINERBUILD, AStreetChangeBackToThePlaceLeftIsSaidAgain)
{
    ROADGRAPH g = Road({{400, 0}, {800, 0}, {1200, 0}, {1600, 0}});
    g.aAreas[0].aRoads[0].asSettlements = {u"Vaduz"};
    // Together with Main the places run Vaduz, Vaduz, Triesen, Vaduz, on list indexes 1 to 4.
    const char16_t* aszPlace[] = {u"Vaduz", u"Triesen", u"Vaduz"};
    const char16_t* aszName[] = {u"Second", u"Third", u"Fourth"};
    for (int k = 0; k < 3; k++) {
        RGROAD road;
        road.asNames[0] = aszName[k];
        road.asSettlements = {aszPlace[k]};
        g.aAreas[0].aRoads.push_back(road);
        g.aSegments[size_t(k + 1)].nRoad = k + 2;
    }
    Open(g);
    LayRoute(g, Along(g));
    it.Build();
    std::vector<std::pair<std::string, int>> a;
    for (const ITINERDESC* d : Descs(ITINERDESC_CHANGE))
        a.push_back({ItinerText(d->pName), d->first_list_index});
    // Index 2 is missing because the road changes there but the place does not. Vaduz at 4 shows
    // that a place is compared with the one just left, not with all those named before.
    EXPECT_EQ(a, (std::vector<std::pair<std::string, int>>{{"Triesen", 3}, {"Vaduz", 4}}));
}

// Straight on through crossings: onto a road of another name is a manoeuvre to say; onto the
// next piece of the street driven (the map keeps it as another road of the same name) it is
// none, whatever the road records.
TEST_F(ITINERBUILD, StraightOnIsSaidOnlyWhereTheStreetsNameChanges)
{
    ROADGRAPH g = Road({{400, 0}, {800, 0}, {1200, 0}});
    RGROAD again;
    again.asNames[0] = u"Main";
    RGROAD other;
    other.asNames[0] = u"Other";
    RGROAD side;
    side.asNames[0] = u"Side";
    g.aAreas[0].aRoads.push_back(again);
    g.aAreas[0].aRoads.push_back(other);
    g.aAreas[0].aRoads.push_back(side);
    g.aSegments[1].nRoad = 2; // Main again
    g.aSegments[2].nRoad = 3; // Other
    // A side street crossing at either junction, so that each is a crossing.
    for (int j : {1, 2}) {
        // Arms to the south and north give junctions 1 and 2 four roads each; without them there
        // would be no crossing to go straight through.
        for (int dy : {-300, 300}) {
            RGSEGMENT seg;
            seg.nFrom = j;
            seg.nTo = g.AddJunction(0, 400 * j, dy);
            seg.nFlags = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD;
            seg.nFow = 3;
            seg.nSpeed = 50;
            seg.nRoad = 4;
            g.AddSegment(seg);
        }
    }
    Open(g);
    // The side streets have added junctions of their own, so Along(g) would lead into them; the
    // path is written out instead.
    LayRoute(g, {0, 1, 2, 3});
    it.Build();
    std::vector<std::pair<std::string, int>> a;
    for (const ITINERDESC* d : Descs(ITINERDESC_MANEUVER))
        a.push_back({RuleName(d->nRule), d->first_list_index});
    // Onto Main at the start, on along Main, onto Other, the destination.
    EXPECT_EQ(a, (std::vector<std::pair<std::string, int>>{
                     {"straight", 1}, {"straight", 3}, {"destination", 4}}));
}

TEST_F(ITINERBUILD, BuildingTwiceGivesTheSameLists)
{
    ROADGRAPH g = Road({{400, 0}, {800, 0, SEGFLAG_TOLL}, {800, 400}, {1200, 400}});
    Open(g);
    LayRoute(g, Along(g));
    it.Build();
    int nGeneration = it.nGeneration;
    // Names and list indexes are kept as text, so the two builds are compared by content and not
    // by the addresses of their records.
    std::vector<std::string> a;
    for (int k = 0; k < it.lDesc.GetCount(); k++)
        a.push_back(ItinerText(it.lDesc[k]->pName) + " " +
                    std::to_string(it.lDesc[k]->first_list_index));
    // Cleared here so that the 1 expected below can come from the second Build alone.
    theItinerChanged = 0;
    it.Build();
    EXPECT_GT(it.nGeneration, nGeneration);
    EXPECT_EQ(theItinerChanged, 1);
    std::vector<std::string> b;
    for (int k = 0; k < it.lDesc.GetCount(); k++)
        b.push_back(ItinerText(it.lDesc[k]->pName) + " " +
                    std::to_string(it.lDesc[k]->first_list_index));
    EXPECT_EQ(a, b);
    EXPECT_GE(a.size(), 3u); // the toll road, the turn and the destination at least
}

} // namespace

namespace
{

// Road notices by the road's kind and flags, and the route-wide notices they raise.
TEST_F(ITINERBUILD, RoadNoticesFollowTheRoad)
{
    struct CASE {
        const char* szWhy;
        STEP step; // the second of three segments
        int nVehicleMask;
        int nSymbol;
        const char* szText;
        int nNotice;
    };
    // Each variant changes one thing in this plain two-way segment, so a notice can be traced to
    // that one difference.
    const STEP one = {800, 0, 0, 3, 50};
    STEP unpaved = one, pedestrian = one, against = one, ok = one, ferry = one;
    unpaved.nFow = 12;
    pedestrian.nFow = 13;
    against.nFlags = SEGFLAG_OPEN_BACKWARD; // one-way towards the route's start
    ok.nFlags = SEGFLAG_OPEN_FORWARD;
    ferry.nFow = 25;
    const CASE aCases[] = {
        {"unpaved", unpaved, 1, ITINERSYM_UNPAVED, "Unpaved_road", ROUTENOTICE_UNPAVED},
        {"pedestrian", pedestrian, 1, ITINERSYM_PEDESTRIAN, "Pedestrian_road",
         ROUTENOTICE_PEDESTRIAN},
        {"pedestrian on foot", pedestrian, 0x41, -1, "", 0},
        {"against a one-way road", against, 1, ITINERSYM_RESTRICTED, "Restricted road",
         ROUTENOTICE_RESTRICTED},
        {"against a one-way road on foot", against, 0x41, ITINERSYM_RESTRICTED, "Restricted road",
         ROUTENOTICE_RESTRICTED},
        {"along a one-way road", ok, 1, -1, "", 0},
        {"a ferry, closed by the profile", ferry, 1, ITINERSYM_USER_RESTRICTED,
         "User restricted road", ROUTENOTICE_USER_RESTRICTED},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ROADGRAPH g = Road({{400, 0}, c.step, {1200, 0}});
        Open(g);
        LayRoute(g, Along(g));
        // Bit 0x40 in the vehicle mask marks the cases on foot.
        algo.nVehicleMask = c.nVehicleMask;
        // The two values differ in bit 13 alone, the form of way of the pedestrian step, so such
        // roads are open on foot and closed otherwise.
        algo.nRelaxedFowMask = c.nVehicleMask & 0x40 ? 0x7FFFFFFF : 0x7FFFDFFF;
        // Bit 25 is the ferry. Taken from this mask but left in the relaxed one, it makes the
        // ferry closed by the user's choice and not by the vehicle, which is what the last case
        // expects to read.
        algo.nFowMask = algo.nRelaxedFowMask & ~(1 << 25);
        it.Build();
        std::vector<const ITINERDESC*> a = Descs(ITINERDESC_NOTICE);
        // A symbol of -1 marks a case that expects no notice on the road and none for the whole
        // route.
        if (c.nSymbol < 0) {
            EXPECT_TRUE(a.empty());
            EXPECT_EQ(it.lNotices.GetCount(), 0);
        } else {
            ASSERT_EQ(a.size(), 1u);
            EXPECT_EQ(a[0]->nSymbol, c.nSymbol);
            EXPECT_EQ(ItinerText(a[0]->pName), c.szText);
            EXPECT_EQ(a[0]->first_list_index, 2);
            EXPECT_NE(it.FindNotice(c.nNotice), nullptr);
        }
        it.Clear();
        it.ReleaseCaches(1);
    }
    // The masks set in the loop belong to algo, which outlives it, so they are put back.
    algo.ResetPreferences();
}

TEST_F(ITINERBUILD, AProhibitedTurnIsNoticedByItsSide)
{
    // W - J - N, the left turn at J banned; the route takes it all the same.
    ROADGRAPH g = Road({{400, 0}, {400, 400}});
    // At junction 1, from segment 0 onto segment 1.
    g.Ban(1, 0, 1);
    Open(g);
    LayRoute(g, Along(g));
    it.Build();
    std::vector<const ITINERDESC*> a = Descs(ITINERDESC_NOTICE);
    ASSERT_EQ(a.size(), 1u);
    // The route heads east and then north, so the banned turn is to the left.
    EXPECT_EQ(a[0]->nSymbol, ITINERSYM_PROHIBITED_LEFT);
    EXPECT_EQ(ItinerText(a[0]->pName), "Prohibited turn");
    // A banned turn raises the same route-wide notice as driving against a one-way road.
    EXPECT_NE(it.FindNotice(ROUTENOTICE_RESTRICTED), nullptr);
}

TEST_F(ITINERBUILD, ABorderIsCrossedWhereTheCountryChanges)
{
    for (const char* szOther : {"AUT", "DEU"}) {
        SCOPED_TRACE(szOther);
        ROADGRAPH g;
        int a0 = g.AddArea(2, 0), a1 = g.AddArea(2, 1);
        g.AddJunction(a0, -400, 0);
        g.AddJunction(a0, 0, 0);
        // Junctions 1 and 2 lie at the same point, one in each database; Border joins them, and no
        // segment runs between them.
        g.AddJunction(a1, 0, 0);
        g.AddJunction(a1, 400, 0);
        g.AddSegment(0, 1);
        g.AddSegment(2, 3);
        g.Border(1, 2, 77);
        g.aFileInfo.resize(2);
        // Database 0 keeps its default country. The DEU pass expects no crossing, so it depends on
        // that default being the same country.
        g.aFileInfo[1].sCountry = szOther;
        Open(g);
        FINDPATHRESULT& r = algo.result;
        r.ClearRoute();
        r.nResultTarget = 0;
        r.AddEntry(0, int(g.JunctionId(0)), 0, -1, 0);
        r.AddEntry(0, int(g.JunctionId(1)), int(g.SegmentId(0)), -1, 0);
        // This entry steps into database 1 at the same point, without a segment. The change is
        // therefore noted at index 3, the first segment driven beyond the border.
        r.AddEntry(1, int(g.JunctionId(2)), 0, -1, 0);
        r.AddEntry(1, int(g.JunctionId(3)), int(g.SegmentId(1)), -1, 0);
        it.Build();
        std::vector<const ITINERDESC*> a = Descs(ITINERDESC_CHANGE);
        if (std::string(szOther) == "DEU") {
            EXPECT_TRUE(a.empty());
        } else {
            ASSERT_EQ(a.size(), 1u);
            EXPECT_EQ(ItinerText(a[0]->pName), "Crossing border to _AUT");
            EXPECT_EQ(a[0]->first_list_index, 3);
            EXPECT_EQ(a[0]->nSymbol, ITINERSYM_CHANGE);
        }
        it.Clear();
        it.ReleaseCaches(1);
    }
}

GEOCOORD DemoAt(double fLon, double fLat)
{
    // Coordinates are whole numbers with 8388608 (2 to the 23rd) units to a degree, so 9.5 degrees
    // become 79691776. Even 180 degrees fit into 32 bits.
    return GEOCOORD(int32_t(std::lround(fLon * 8388608)), int32_t(std::lround(fLat * 8388608)));
}

TEST_F(ITINERBUILD, FromVaduzToSchaanOnTheDemoMap)
{
    mapList.Add(ZQ_DEMO_MAP, 3);
    pDB.reset(new GEODB);
    ASSERT_EQ(pDB->InitDBFiles(), 1);
    // The reset above destroyed the GEODB used before, so the itinerary has to be pointed at the
    // new one.
    it.pGeoDB = pDB.get();
    ASSERT_EQ(algo.AddStartPoint(DemoAt(9.5227962, 47.1392862), nullptr, nullptr), 0);
    ASSERT_EQ(algo.AddEndPoint(DemoAt(9.510312, 47.1663397), nullptr, nullptr), 1);
    ASSERT_EQ(algo.lFindPath.GetCount(), 1);
    FINDPATH* p = algo.lFindPath[0];
    p->Init();
    // All the work is in the condition: Step runs until it returns zero, and the limit keeps a
    // search that does not end from hanging the test.
    for (int n = 0; p->Step() && n < 100000; n++) {
    }
    // Nothing here has called Build yet, so finishing the search has to fill the itinerary.
    ASSERT_GT(it.lList.GetCount(), 10);
    EXPECT_EQ(it.lList.GetCount(), algo.result.lEntries.GetCount());
    std::vector<const ITINERDESC*> aTurns = Descs(ITINERDESC_MANEUVER);
    ASSERT_GE(aTurns.size(), 3u);
    EXPECT_EQ(RuleName(aTurns.back()->nRule), "destination");
    int nNamed = 0, nRoundabouts = 0;
    for (const ITINERDESC* d : aTurns) {
        std::string sName = ItinerText(d->pName);
        // The two placeholder texts are not counted as street names.
        nNamed += !sName.empty() && sName != "Unnamed_road" && sName != "Roundabout";
        if (RuleName(d->nRule) == "roundabout_exit") {
            nRoundabouts++;
            EXPECT_GE(d->nExit, 1);
            // Exits 1 to 9 have symbols of their own, 6 to 14; higher ones share the general
            // roundabout symbol.
            EXPECT_EQ(d->nSymbol, d->nExit <= 9 ? d->nExit + 5 : ITINERSYM_ROUNDABOUT);
        }
    }
    EXPECT_GE(nNamed, 2);
    EXPECT_EQ(it.lManeuvers.GetCount() >= int(aTurns.size()), true);
    EXPECT_GE(it.lStreets.GetCount(), 1);
    std::string sStats = szFindPathStatistics;
    char szSummary[64];
    int nSeconds = int(it.fTotalTime);
    // 3150 m in 307.8 s, for example, read "3150m 5:07": the seconds are cut, not rounded, and
    // padded to two digits.
    snprintf(szSummary, sizeof szSummary, "%dm %d:%02d", it.nTotalLength, nSeconds / 60,
             nSeconds % 60);
    EXPECT_NE(sStats.find(szSummary), std::string::npos) << sStats;
    EXPECT_EQ(it.nTotalLength, it.lList[it.lList.GetCount() - 1].nCumLength);

    int nGeneration = it.nGeneration;
    std::vector<std::string> a;
    for (int k = 0; k < it.lDesc.GetCount(); k++)
        a.push_back(ItinerText(it.lDesc[k]->pName) + " " + std::to_string(it.lDesc[k]->nRule));
    // The route is unchanged, so building from it again has to give the same names and rules under
    // a higher generation number.
    it.Build();
    EXPECT_GT(it.nGeneration, nGeneration);
    std::vector<std::string> b;
    for (int k = 0; k < it.lDesc.GetCount(); k++)
        b.push_back(ItinerText(it.lDesc[k]->pName) + " " + std::to_string(it.lDesc[k]->nRule));
    EXPECT_EQ(a, b);
    // Without a roundabout on the route the exit checks in the loop above would not have run at
    // all.
    EXPECT_GE(nRoundabouts, 1);
}

} // namespace
