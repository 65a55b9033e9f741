// Traffic messages placed on a map the writer builds over the traffic fixture network: a
// chain of locations whose paths each run along one segment, followed as far as the extent
// reaches in one or both directions; updates, removals, and map files that go.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/tmcmanager/tmcmanager.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tests/gpslib/tmcmanager/tmctesting.h"
#include "tools/mapwriter/roadmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace tmcplacementtest
{

[[maybe_unused]] const bool bTablesFilled = (ZQInitMathTables(), true);

// The fixture network (see TmcNetworkRoads): junctions A..E of area 1, segments s0..s5.
const DWORD A1 = 1 << 16;
const DWORD JA = A1 | 0, JB = A1 | 1, JC = A1 | 2, JE = A1 | 4;

// Codes 1..5 of table 5 (country 13): 1's first neighbour is 2, 2's is 3; 1's second is 4,
// 4's is 5. Location n runs along one segment in path set 3, which both directions take.
TMCPLAN Chain()
{
    TMCPLAN tmc = TmcNetworkLocations();
    struct LOC {
        WORD nFirst, nSecond;
        DWORD nStart, nSegment;
    } aLocs[] = {
        {2, 4, JA, A1 | 0},
        {3, 1, JB, A1 | 1},
        {TMC_NO_NEIGHBOUR, 2, JC, A1 | 2},
        {1, 5, JC, A1 | 3},
        {4, TMC_NO_NEIGHBOUR, JE, A1 | 5},
    };
    tmc.aLocations.clear();
    for (const LOC& l : aLocs) {
        TMCLOCPLAN loc;
        loc.nFirstNeighbour = l.nFirst;
        loc.nSecondNeighbour = l.nSecond;
        loc.aPathSets[3].bPresent = true;
        loc.aPathSets[3].aPaths = {{l.nStart, {l.nSegment}, false}};
        tmc.aLocations.push_back(loc);
    }
    return tmc;
}

// A message block: id, both directions, location, events, direction, country, extent, table.
std::vector<uint8_t> Block(uint32_t nId, int nExtent, int nDirection, bool bBoth,
                           uint16_t nLocation = 1)
{
    std::vector<uint8_t> a(TMC_BLOCK_BYTES, 0);
    for (int i = 0; i < 4; i++)
        a[size_t(i)] = uint8_t(nId >> (8 * i));
    a[16] = bBoth ? 1 : 0;
    a[116] = uint8_t(nLocation), a[117] = uint8_t(nLocation >> 8);
    a[118] = 101; // stationary traffic
    a[152] = uint8_t(nDirection);
    a[154] = 13;
    a[155] = uint8_t(nExtent);
    a[158] = 5;
    return a;
}

class TMCPLACEMENT : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        MAPPLAN map = TmcNetworkMap();
        ROADMAPPLAN roads = TmcNetworkRoads();
        roads.tmc = Chain();
        roads.bTmc = true;
        theGeoDB = OpenOne(WriteRoadMap(map, roads));
        // A map of the top level, where the traffic looks.
        theGeoDB->anLevelEnd[0] = theGeoDB->anLevelEnd[1] = 0;
        theGeoDB->anLevelEnd[2] = theGeoDB->lDBFiles.GetCount();
        // The event tables in the test folder, read through the file system.
        sOldFolder = ZQGetProgramFolderPath();
        ZQSetProgramFolder(sDir.c_str());
        theFileSystem = new ZQFILESYS();
        WriteTmcTables(sDir, szWeights, szPhrases, szEvents);
        pManager.reset(new TMCMANAGER);
    }
    void TearDown() override
    {
        pManager.reset();
        theGeoDB = nullptr;
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder(sOldFolder.c_str());
        GEODBTEST::TearDown();
    }
    // The segments of a record (without their direction bits), as indices s0..s5.
    std::set<DWORD> Segments(int nRecord) const
    {
        std::set<DWORD> s;
        const TMCRECORD* p = pManager->GetActiveRecord(nRecord);
        for (int i = 0; i < p->lSegments.nCount; i++)
            s.insert(p->lSegments[i].nId & 0xFFFF);
        return s;
    }

    std::string sOldFolder;
    std::unique_ptr<TMCMANAGER> pManager;
};

const int32_t NEAR_X = 100000, NEAR_Y = 30000;

TEST_F(TMCPLACEMENT, TheExtentFollowsTheChainInItsDirections)
{
    struct CASE {
        int nExtent, nDirection;
        bool bBoth;
        std::set<DWORD> aSegments;
    } aCases[] = {
        {0, 0, false, {0}},       {0, 1, false, {0}},
        {1, 0, false, {0, 1}},    {2, 0, false, {0, 1, 2}},
        {5, 0, false, {0, 1, 2}}, // the chain ends at 3
        {2, 1, false, {0, 3, 5}}, {2, 0, true, {0, 1, 2, 3, 5}},
        {1, 1, true, {0, 1, 3}},
    };
    uint32_t nId = 1;
    for (const CASE& c : aCases) {
        std::vector<uint8_t> a = Block(nId, c.nExtent, c.nDirection, c.bBoth);
        int i = pManager->AddMessage(NEAR_X, NEAR_Y, 5, 1, a.data());
        EXPECT_EQ(Segments(i), c.aSegments) << c.nExtent << " " << c.nDirection << " " << c.bBoth;
        nId++;
    }
    EXPECT_EQ(pManager->GetActiveRecordCount(), int(sizeof(aCases) / sizeof(aCases[0])));
}

TEST_F(TMCPLACEMENT, SegmentsJunctionsAndThePosition)
{
    std::vector<uint8_t> a = Block(7, 1, 0, false);
    pManager->AddMessage(NEAR_X, NEAR_Y, 5, 1, a.data());
    const TMCRECORD* p = pManager->GetActiveRecord(0);
    ASSERT_EQ(p->lSegments.nCount, 2);
    ASSERT_EQ(p->lJunctions.nCount, 4) << "each pair's junction and each path's end";
    std::vector<DWORD> aJunctions;
    for (int i = 0; i < p->lJunctions.nCount; i++)
        aJunctions.push_back(p->lJunctions[i].nId & ~TMC_ID_DIRECTION);
    EXPECT_EQ(aJunctions, (std::vector<DWORD>{JA, JB, JB, JC}));
    // The first location's last path ends at B.
    AREA* pArea = theGeoDB->GetArea(0, 1);
    ASSERT_NE(pArea, nullptr);
    EXPECT_EQ(p->nLongitude, pArea->GetJunction(1)->gc_Pos.gpHorizontal);
    EXPECT_EQ(p->nLatitude, pArea->GetJunction(1)->gc_Pos.gpVertical);
    theGeoDB->ReleaseObject(pArea);
    EXPECT_EQ(pManager->GetSegmentState(0, A1 | 0), 1);
    EXPECT_EQ(pManager->GetSegmentState(0, A1 | 2), 0);
    EXPECT_EQ(pManager->GetPartition(0, 1)->lJunctions.nCount, 3);
}

TEST_F(TMCPLACEMENT, UpdatesAndRemovalsFindTheirMessage)
{
    std::vector<uint8_t> a = Block(40, 0, 0, false), b = Block(41, 0, 1, false);
    pManager->AddMessage(NEAR_X, NEAR_Y, 5, 1, a.data());
    pManager->AddMessage(NEAR_X, NEAR_Y, 5, 1, b.data());
    EXPECT_EQ(pManager->FindMessage(41), 1);
    EXPECT_EQ(pManager->FindMessage(42), -1);
    std::vector<uint8_t> a2 = Block(40, 2, 0, false);
    EXPECT_EQ(pManager->UpdateMessage(9, 9, a2.data()), 0);
    EXPECT_EQ(Segments(0), (std::set<DWORD>{0, 1, 2}));
    EXPECT_EQ(pManager->GetActiveRecord(0)->nLocationTable, 5) << "the table stays";
    std::vector<uint8_t> c = Block(99, 0, 0, false);
    EXPECT_EQ(pManager->UpdateMessage(5, 1, c.data()), -1);
    EXPECT_EQ(pManager->RemoveMessage(99), -1);
    EXPECT_EQ(pManager->RemoveMessage(40), 0);
    EXPECT_EQ(pManager->GetActiveRecordCount(), 1);
    EXPECT_EQ(pManager->GetSegmentState(0, A1 | 2), 0);
    EXPECT_EQ(pManager->GetSegmentState(0, A1 | 0), 1);
}

// A map file out of reach goes with its partitions, and no record keeps an entry of it (the
// sanitizer build sees any that would).
TEST_F(TMCPLACEMENT, AMapFileOutOfReachGoesAndNoRecordKeepsIt)
{
    std::vector<uint8_t> a = Block(1, 2, 0, true);
    pManager->AddMessage(NEAR_X, NEAR_Y, 5, 1, a.data());
    ASSERT_EQ(pManager->lMapFiles.nCount, 1);
    TMCMAPFILE* pFile = pManager->lMapFiles[0];
    ASSERT_NE(pManager->GetPartition(0, 1), nullptr);
    std::vector<uint8_t> b = Block(2, 0, 0, false);
    pManager->AddMessage(NEAR_X + 3000000, NEAR_Y, 5, 1, b.data());
    EXPECT_EQ(pManager->lMapFiles[0], pFile) << "still in reach: kept";
    // 50 km are about 3,775,000 map units; this is beyond.
    std::vector<uint8_t> c = Block(3, 0, 0, false);
    pManager->AddMessage(NEAR_X + 10000000, NEAR_Y, 5, 1, c.data());
    EXPECT_EQ(pManager->lMapFiles.nCount, 0);
    for (int r = 0; r < pManager->GetActiveRecordCount(); r++) {
        EXPECT_EQ(pManager->GetActiveRecord(r)->lSegments.nCount, 0) << r;
        EXPECT_EQ(pManager->GetActiveRecord(r)->lJunctions.nCount, 0) << r;
    }
    EXPECT_EQ(pManager->GetPartition(0, 1), nullptr);
    EXPECT_EQ(pManager->GetSegmentState(0, A1 | 0), 0);
    valuelistof<int> l;
    pManager->GetSegmentEvents(0, A1 | 0, 0, &l);
    EXPECT_EQ(l.nCount, 0);
}

TEST_F(TMCPLACEMENT, ALocationNoMapKnowsStaysUnplaced)
{
    std::vector<uint8_t> a = Block(5, 3, 0, true, 77);
    pManager->AddMessage(NEAR_X, NEAR_Y, 5, 77, a.data());
    const TMCRECORD* p = pManager->GetActiveRecord(0);
    EXPECT_EQ(p->lSegments.nCount, 0);
    EXPECT_EQ(p->nLongitude, 0);
    EXPECT_EQ(p->nLatitude, 0);
    EXPECT_EQ(pManager->NextLocation(13, 5, 77, 1), -1);
    EXPECT_EQ(pManager->NextLocation(13, 5, 1, 1), 2);
    EXPECT_EQ(pManager->NextLocation(13, 5, 1, 0), 4);
    EXPECT_EQ(pManager->NextLocation(13, 5, 3, 1), -1);
    EXPECT_EQ(pManager->NextLocation(13, 9, 1, 1), -1) << "another table";
}

} // namespace tmcplacementtest
