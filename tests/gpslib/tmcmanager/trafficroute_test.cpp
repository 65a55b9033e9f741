// Traffic messages placed by the traffic manager on a writer-built road graph with traffic
// locations, and the route search reading their weights through the map database's traffic
// lookup: a closed road is gone round, a queue doubles the cost of its segment.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/tmcmanager/tmclookup.h"
#include "gpslib/tmcmanager/tmcmanager.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "tests/gpslib/algorithm/searchtesting.h"
#include "tests/gpslib/tmcmanager/tmctesting.h"

#include <cstring>
#include <vector>

namespace trafficroutetest
{

// Start segment S0 (0 - 1); the direct way 1 - 2 (S12, the traffic location's segment) and
// 2 - 3; the way round 1 - 4 - 3, a little longer and driven at nRoundSpeed; target segment
// 3 - 5.
enum { S0, S12, S23, S14, S43, S35 };

ROADGRAPH TwoWays(int nRoundSpeed)
{
    ROADGRAPH g;
    int a = g.AddArea(0);
    g.aAreas[size_t(a)].bTraffic = true;
    const int32_t aXY[][2] = {{0, 0}, {500, 0}, {1500, 0}, {2500, 0}, {1500, 400}, {3000, 0}};
    for (const auto& p : aXY)
        g.AddJunction(a, p[0], p[1]);
    const int aEnds[][2] = {{0, 1}, {1, 2}, {2, 3}, {1, 4}, {4, 3}, {3, 5}};
    for (int s = 0; s < 6; s++) {
        RGSEGMENT seg;
        seg.nFrom = aEnds[s][0];
        seg.nTo = aEnds[s][1];
        if (s == S14 || s == S43)
            seg.nSpeed = nRoundSpeed;
        g.AddSegment(seg);
    }
    return g;
}

// Location 1 of table 5 (country 13) runs along S12 from junction 1, in the part both
// directions of a message take.
TMCPLAN Locations(const ROADGRAPH& g)
{
    TMCPLAN tmc;
    TMCTABLEPLAN table;
    table.nCountry = 13, table.nTable = 5;
    table.aCodes = {1};
    tmc.aTables = {table};
    TMCLOCPLAN loc;
    loc.aPathSets[3].bPresent = true;
    loc.aPathSets[3].aPaths = {{g.JunctionId(1), {g.SegmentId(S12)}, false}};
    tmc.aLocations = {loc};
    return tmc;
}

// A message on location 1 in the direction of the drive, without extent.
std::vector<uint8_t> Block(uint32_t nId, int nEvent)
{
    std::vector<uint8_t> a(TMC_BLOCK_BYTES, 0);
    for (int i = 0; i < 4; i++)
        a[size_t(i)] = uint8_t(nId >> (8 * i));
    a[116] = 1;
    a[118] = uint8_t(nEvent);
    a[119] = uint8_t(nEvent >> 8);
    a[154] = 13;
    a[158] = 5;
    return a;
}

const int EVENT_QUEUE = 101;  // weight 50 in the tests' tables
const int EVENT_CLOSED = 401; // weight -1

class TRAFFICROUTE : public SEARCHTEST
{
protected:
    void SetUp() override
    {
        SEARCHTEST::SetUp();
        sOldFolder = ZQGetProgramFolderPath();
        ZQSetProgramFolder(sDir.c_str());
        theFileSystem = new ZQFILESYS();
        WriteTmcTables(sDir, szWeights, szPhrases, szEvents);
        RegisterTrafficLookup();
    }
    void TearDown() override
    {
        GeoDBSetTrafficLookup(nullptr);
        if (TMCMANAGER* pManager = FindTmcManager())
            for (uint32_t nId : aMessages)
                pManager->RemoveMessage(nId);
        theGeoDB = nullptr;
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder(sOldFolder.c_str());
        SEARCHTEST::TearDown();
    }
    // The graph as the one file of the database, with the traffic locations, where the
    // traffic manager looks for it.
    void Open(const ROADGRAPH& g)
    {
        std::vector<ROADGRAPHFILE> aPlan = g.Plan();
        ASSERT_EQ(aPlan.size(), 1u);
        ASSERT_EQ(aPlan[0].map.nVersion, 101);
        memcpy(aPlan[0].map.szCountry, "DEU", 4);
        aPlan[0].roads.bTmc = true;
        aPlan[0].roads.tmc = Locations(g);
        MAPBYTES bytes = WriteRoadMap(aPlan[0].map, aPlan[0].roads);
        pDB.reset(new GEODB);
        pDB->InitCache(8 << 20);
        std::string sPath = WriteMapFile("traffic.tzq", bytes);
        ASSERT_EQ(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(bytes.size()), 0), 0);
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
        pDB->anLevelEnd[2] = pDB->lDBFiles.GetCount();
        theGeoDB = pDB.get();
    }
    void Post(const ROADGRAPH& g, uint32_t nId, int nEvent)
    {
        std::vector<uint8_t> a = Block(nId, nEvent);
        GEOCOORD at = g.Position(1);
        GetTmcManager()->AddMessage(at.gpHorizontal, at.gpVertical, 5, 1, a.data());
        aMessages.push_back(nId);
    }
    void Withdraw(uint32_t nId) { EXPECT_EQ(GetTmcManager()->RemoveMessage(nId), 0); }
    // What the last search pays for driving segment s: its length at the speed the map gives it.
    int Cost(const ROADGRAPH& g, int s)
    {
        AREA* pArea = pDB->GetArea(0, g.SegmentId(s) >> 16);
        const SEGMENT* pSeg = pArea->GetSegment(int(g.SegmentId(s) & 0xFFFF));
        int nFrc = GEODB::GetSegmentClass(pArea, g.SegmentId(s), -1);
        int n = pSearch->SegmentCost(nFrc > 15 ? nFrc - 16 : nFrc, int(pSeg->nSegmentLen),
                                     pSeg->pRule->Num_SpeedLimit, 0);
        pDB->ReleaseObject(pArea);
        return n;
    }

    std::string sOldFolder;
    std::vector<uint32_t> aMessages;
};

const std::vector<int> DIRECT = {S0, S12, S23, S35}, ROUND = {S0, S14, S43, S35};

// The way round at walking pace: a queue on the direct way makes it dearer by exactly the
// queued segment's cost and keeps it; a closure sends the route round.
TEST_F(TRAFFICROUTE, AClosureIsGoneRoundAndAQueueDoublesItsSegment)
{
    ROADGRAPH g = TwoWays(10);
    Open(g);
    const GRAPHPOINT from = OnSegment(S0, 100), to = OnSegment(S35, 100);
    int nFree = Route(g, from, to);
    ASSERT_GT(nFree, 0);
    EXPECT_EQ(RouteSegments(g), DIRECT);
    int nSegmentCost = Cost(g, S12);

    Post(g, 1, EVENT_CLOSED);
    ASSERT_EQ(GetTmcManager()->GetSegmentState(0, g.SegmentId(S12)), 1) << "placed on S12";
    int nClosed = Route(g, from, to);
    EXPECT_GT(nClosed, nFree) << "the leg is found round the closure";
    EXPECT_EQ(RouteSegments(g), ROUND);
    ExpectConnected();
    Withdraw(1);

    Post(g, 2, EVENT_QUEUE);
    EXPECT_EQ(Route(g, from, to), nFree + nSegmentCost) << nFree << " " << nSegmentCost;
    EXPECT_EQ(RouteSegments(g), DIRECT);
    Withdraw(2);

    EXPECT_EQ(Route(g, from, to), nFree) << "the message gone, the cost is back";
}

// The way round at the same speed, dearer than the direct way but cheaper than the direct way
// with its queued segment at double cost: the queue sends the route round.
TEST_F(TRAFFICROUTE, AQueueSendsTheRouteRoundWhenThatCostsLess)
{
    ROADGRAPH g = TwoWays(50);
    Open(g);
    const GRAPHPOINT from = OnSegment(S0, 100), to = OnSegment(S35, 100);
    int nFree = Route(g, from, to);
    ASSERT_GT(nFree, 0);
    EXPECT_EQ(RouteSegments(g), DIRECT);
    Post(g, 1, EVENT_QUEUE);
    int nQueued = Route(g, from, to);
    EXPECT_EQ(RouteSegments(g), ROUND);
    EXPECT_GT(nQueued, nFree);
    EXPECT_LT(nQueued, nFree + Cost(g, S12));
}

} // namespace trafficroutetest
