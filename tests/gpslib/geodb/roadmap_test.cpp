// The road network's records read through the object cache from maps the writer builds: the
// decode helper, offset blocks and areas, the directory records, the area and level trees
// with their queries, background descriptors, and the lookups over several open maps.
#include <gtest/gtest.h>

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/sareadesc.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"
#include "tools/mapwriter/roadmap.h"

#include <algorithm>
#include <cstring>

// The comma expression fills the math tables while globals are initialised, before any test runs.
// The variable exists just to carry that call.
[[maybe_unused]] static const bool bRoadmapTablesFilled = (ZQInitMathTables(), true);

// The first byte holds the bit width of nConnected above its three low bits: for 1 connection the
// width is 1 and the byte is 8.
static JUNCRULE Junc(int nConnected)
{
    return JUNCRULE{BYTE(BitWidth(DWORD(nConnected)) << 3), 5, 0, WORD(nConnected)};
}

// The FOW value is the mark that tells the rules apart; the two speed limits are set alike.
static SEGRULE FowSeg(int nFOW)
{
    SEGRULE rule = {};
    rule.FOW = BYTE(nFOW);
    rule.Num_SpeedLimit = rule.nSpeedLimitOriginal = 50;
    return rule;
}

// Areas 1..nAreas all of level 0, each a west-east strip of two junctions and one segment.
static ROADMAPPLAN Roads(WORD nAreas)
{
    // All level ends equal the last area, so level 0 takes every area and the later levels are
    // empty.
    ROADMAPPLAN roads;
    for (WORD& nEnd : roads.helper.anLevelEnd)
        nEnd = nAreas;
    roads.helper.aJuncRules = {Junc(1)};
    // Each table gets a single rule whose FOW is the table's number, so a rule shows which table
    // it came from.
    for (int t = 0; t < SEGRULE_TABLES; t++)
        roads.helper.aSegRules[t] = {FowSeg(t)};
    for (WORD n = 1; n <= nAreas; n++) {
        AREAPLAN a;
        a.nArea = n;
        // The strips adjoin without a gap: area 2 runs from 128000 to 192000.
        a.nWest = 64000 * n, a.nEast = a.nWest + 64000, a.nNorth = 64000, a.nSouth = 0;
        a.aJunctions = {{a.nWest + 640, 32000, 0, 0, 0, {}}, {a.nWest + 6400, 32000, 0, 0, 0, {}}};
        // Ids carry the area number in their upper 16 bits. For area 2 they are 0x20000 and
        // 0x20001, which the area test expects back as the segment's id and its other end.
        a.aSegments = {{0, 0, DWORD(n) << 16, (DWORD(n) << 16) | 1, 0}};
        roads.aAreas.push_back(a);
    }
    return roads;
}

class ROADMAP : public GEODBTEST
{
protected:
    GEODB* Open(const ROADMAPPLAN& roads, MAPPLAN map = MAPPLAN(), ROADMAPLAYOUT* pLayout = nullptr)
    {
        bytes = WriteRoadMap(map, roads, pLayout);
        return OpenOne(bytes);
    }
    MAPBYTES bytes;
};

TEST_F(ROADMAP, AreasDecodeThroughTheCacheAndIndexesOutsideTheLevelsGiveNone)
{
    ROADMAPPLAN roads = Roads(300); // two offset blocks, the last of 300 - 256 + 1 entries
    GEODB* pDB = Open(roads);
    DECODEHELPER* pHelper = pDB->GetDecodeHelper(0);
    ASSERT_NE(pHelper, nullptr);
    EXPECT_EQ(pHelper->GetLastIndex(), 300u);
    OFFSETBLOCK* pLast = pDB->GetCodedBlock0(0, 1);
    ASSERT_NE(pLast, nullptr);
    // Block 1 starts at index 256, so it holds 256 to 300, which is 44 + 1 = 45 entries.
    EXPECT_EQ(pLast->lOffsets.GetCount(), (300 & 255) + 1);
    EXPECT_EQ(pDB->GetCodedBlock0(0, 2), nullptr);
    // The first and the last area, and the ones on both sides of the border between the two offset
    // blocks.
    for (DWORD n : {1u, 255u, 256u, 257u, 300u}) {
        SCOPED_TRACE(n);
        AREA* pArea = pDB->GetArea(0, n);
        ASSERT_NE(pArea, nullptr);
        EXPECT_EQ(pArea->nWest, int32_t(64000 * n));
        ASSERT_EQ(pArea->nJuncNum, 2);
        const PATHDESC* p = pArea->GetPathDesc(pArea->GetJunction(0), 0);
        EXPECT_EQ(p->nSegmentId, n << 16);
        EXPECT_EQ(p->GetOtherEnd(), (n << 16) | 1);
        // Areas share the one cached helper of their map, so the pointer is compared and not the
        // contents.
        EXPECT_EQ(pArea->pDecodeHelper, pHelper);
        pDB->ReleaseObject(pArea);
    }
    // Area numbers start at 1, and 0 gives null just like the number behind the last one.
    EXPECT_EQ(pDB->GetArea(0, 0), nullptr);
    EXPECT_EQ(pDB->GetArea(0, 301), nullptr);
    pDB->ReleaseObject(pLast);
    pDB->ReleaseObject(pHelper);
}

TEST_F(ROADMAP, BrokenRoadMapsAreFatal)
{
    struct CASE {
        // Edits the finished map bytes. The first case leaves them alone, because its fault has to
        // be built in by the writer.
        const char* szName;
        void (*pfnBreak)(MAPBYTES&, const ROADMAPLAYOUT&);
        const char* szDeath;
    } aCases[] = {
        {"flipped check word", [](MAPBYTES&, const ROADMAPLAYOUT&) {}, "check word"},
        {"truncated area",
         [](MAPBYTES& b, const ROADMAPLAYOUT& l) {
             // Area 1 ends where it began: its stream is cut.
             WriteLE32(&b[l.nOffsetBlocks + 4], 0);
             WriteLE32(&b[l.nOffsetBlocks], 0);
             (void)l;
         },
         "File corrupt"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        ROADMAPPLAN roads = Roads(2);
        // Recognises the first case by its function, since a flipped check word is a setting of
        // the plan and not an edit of the bytes.
        roads.helper.bFlipCheckWord = c.pfnBreak == aCases[0].pfnBreak;
        ROADMAPLAYOUT layout;
        MAPBYTES map = WriteRoadMap(MAPPLAN(), roads, &layout);
        c.pfnBreak(map, layout);
        GEODB* pDB = OpenOne(map);
        // The statement runs in a child process, so this process keeps its database and can go on
        // to the next case.
        EXPECT_DEATH(
            {
                AREA* pArea = pDB->GetArea(0, 1);
                if (pArea)
                    pDB->ReleaseObject(pArea);
            },
            c.szDeath);
        pDB = nullptr;
        // The local pointer hides the fixture's owner of the same name, hence this->. The database
        // is dropped before the next map is written and opened.
        this->pDB.reset();
    }
}

TEST_F(ROADMAP, DirectoryRecordsComeFromTheCache)
{
    ROADMAPPLAN roads = Roads(1);
    // Both junctions carry the global id 77, and the table read back counts them as one entry.
    roads.aBorderJunctions = {{0x10000, 77, 0, 0, 1}, {0x10001, 77, 0, 0, 2}};
    roads.aKeys = {{1, 100}, {2, 50}};
    MAPPLAN map;
    map.nVersion = 96;
    GEODB* pDB = Open(roads, map);
    BORDERJUNCTIONDESC* pIds = pDB->GetIdTable(0);
    ASSERT_NE(pIds, nullptr);
    EXPECT_EQ(pIds->GetCount(), 1);
    SETTLEMENTKEYTABLE* pKeys = pDB->GetKeyTable(0);
    ASSERT_NE(pKeys, nullptr);
    // A key pairs a local number with a country number. 50 stands second in the list and leads to
    // local key 2.
    EXPECT_EQ(pKeys->FindByCountryKey(50)->LocalKey, 2u);
    INDEXSET* pSet = pDB->GetIndexSet(0);
    ASSERT_NE(pSet, nullptr);
    EXPECT_EQ(pSet->GetCount(), 0);
    // An absent tree directory or key table gives null, while the index set and the border
    // junction table exist as empty objects. Callers have to tell these two forms apart.
    EXPECT_EQ(pDB->GetTreeDirectory(0), nullptr);
    pDB->ReleaseObject(pSet);
    pDB->ReleaseObject(pKeys);
    pDB->ReleaseObject(pIds);

    ROADMAPPLAN noKeys = Roads(1);
    pDB = Open(noKeys);
    EXPECT_EQ(pDB->GetKeyTable(0), nullptr);
    BORDERJUNCTIONDESC* pEmpty = pDB->GetIdTable(0);
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_EQ(pEmpty->FindByGlobalId(77), nullptr);
    pDB->ReleaseObject(pEmpty);
}

// ---- Area trees --------------------------------------------------------------------------

static TREENODEPLAN Leaf(bool bArea, GEOCOORD nw = {0, 0}, GEOCOORD se = {0, 0})
{
    // With bArea false the leaf takes no area number, and its box stays at zero unless one is
    // given.
    TREENODEPLAN n;
    n.bArea = bArea;
    n.boxNW = nw;
    n.boxSE = se;
    return n;
}

// nAreas is how many area numbers the parent block sets aside for the block nBlock; its siblings
// are numbered on from there.
static TREENODEPLAN External(DWORD nBlock, DWORD nAreas, GEOCOORD nw, GEOCOORD se)
{
    TREENODEPLAN n;
    n.bExternal = true;
    n.nBlock = nBlock;
    n.nAreas = nAreas;
    n.boxNW = nw;
    n.boxSE = se;
    return n;
}

// The children are taken in the order of the slots that nType divides the box into.
static TREENODEPLAN Inner(int nType, std::vector<TREENODEPLAN> aChildren)
{
    TREENODEPLAN n;
    n.nType = nType;
    n.aChildren = std::move(aChildren);
    return n;
}

// A map box of 0..1000 x 0..1000 (north 1000). Block 0: type 7 quarters: NW a leaf with area
// 101, SW external block 8 with 5 areas, NE a leaf with area 107, SE an empty leaf. Blocks
// 1-7: a single empty leaf each. Block 8: type 0 halves, two areas.
static ROADMAPPLAN TreeRoads()
{
    // Roads(1) has a single area record. The indexes 101 to 107 exist in the trees alone, which is
    // enough for queries that report indexes.
    ROADMAPPLAN roads = Roads(1);
    GEOCOORD nw(0, 1000), se(1000, 0);
    // There are nine blocks, and 4 bits are enough to name block 8.
    int nBits = BitWidth(9);
    // Numbers go on from the 100 given here: the first leaf is 101, the external child sets aside
    // 102 to 106, and the third child is 107. The last leaf has no area and gets no number.
    roads.aTreeBlocks.push_back(WriteAreaTreeBlock(
        100, 7, nw, se,
        Inner(7, {Leaf(true, {10, 990}, {490, 510}), External(8, 5, {0, 500}, {500, 0}),
                  Leaf(true, {510, 990}, {990, 510}), Leaf(false)}),
        nBits));
    // Block 1 is a leaf with area 1, while blocks 2 to 7 hold empty leaves. The query for level 1
    // finds the first and the query for level 2 an empty one.
    for (int b = 1; b < 8; b++)
        roads.aTreeBlocks.push_back(
            WriteAreaTreeBlock(0, 0, nw, se, Leaf(b == 1, {100, 900}, {200, 800}), nBits));
    // Starts from 101, the last number used before it in block 0, so its halves are 102 and 103.
    // Of the five numbers set aside, 104 to 106 stay without an area.
    roads.aTreeBlocks.push_back(WriteAreaTreeBlock(
        101, 2, GEOCOORD(0, 500), GEOCOORD(500, 0),
        Inner(0, {Leaf(true, {0, 500}, {500, 250}), Leaf(true, {0, 250}, {500, 0})}), nBits));
    return roads;
}

// Keeps the order in which the query visited the leaves, so comparing the result also checks that
// order.
static std::vector<DWORD> Indexes(const LISTHOLDER& list)
{
    std::vector<DWORD> a;
    for (int i = 0; i < list.lAreas.GetCount(); i++)
        a.push_back(list.lAreas[i].nIndex);
    return a;
}

TEST_F(ROADMAP, AreaTreesNumberAcrossExternalChildrenAndVisitBothSidesOfABorder)
{
    MAPPLAN map;
    // The rectangle is west, north, east, south. Its north is the larger value, as y grows
    // northwards.
    map.aRect[0] = 0, map.aRect[1] = 1000, map.aRect[2] = 1000, map.aRect[3] = 0;
    GEODB* pDB = Open(TreeRoads(), map);
    DBFile* pFile = pDB->lDBFiles.Get(0);
    AREATREE* pTree = pDB->GetAreaTree(0, 0);
    ASSERT_NE(pTree, nullptr);
    const AREATREENODE* pRoot = pTree->GetRoot();
    // anChild holds positions in lNodes, not area indexes; the area index is in the node found
    // there.
    EXPECT_EQ(pTree->lNodes[pRoot->anChild[0]].index, 101);
    EXPECT_EQ(pTree->lNodes[pRoot->anChild[2]].index, 107);
    EXPECT_EQ(pRoot->anState[1], SLOT_EXTERNAL);
    // pRoot belongs to the tree, so the tree is released after the last look at it.
    pDB->ReleaseObject(pTree);

    // The point 500, 500 lies on the border of all four quarters. It meets 101, 107 and the
    // external block's upper half 102, but not 103, which ends at 250, and the fourth quarter is
    // empty. The gap case lies between the content boxes that end at x = 490 and start at 510, so
    // a query by content finds nothing there.
    struct CASE {
        const char* szName;
        GEOCOORD nw, se;
        bool bCells;
        std::vector<DWORD> aAreas;
    } aCases[] = {
        {"whole map by cells", {0, 1000}, {1000, 0}, true, {101, 102, 103, 107}},
        {"a point on the middle border", {500, 500}, {500, 500}, true, {101, 102, 107}},
        {"by content: the gap between boxes", {495, 995}, {505, 985}, false, {}},
        {"by content: one box", {20, 980}, {30, 970}, false, {101}},
        {"outside the map rectangle", {2000, 3000}, {2100, 2900}, true, {}},
        {"the external block's lower half", {100, 100}, {100, 100}, false, {103}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        LISTHOLDER list;
        // The first call compares the query with the cells the tree divides the map into, the
        // second with the content boxes stored in the leaves.
        int nRv = c.bCells ? pDB->EnumLevelCells(pFile, c.nw, c.se, 0, &list)
                           : pDB->EnumLevelAreas(pFile, c.nw, c.se, 0, &list);
        // The result is 0 for a tree whose root has children; a root that is itself a leaf gives
        // 1, as the checks below the loop show.
        EXPECT_EQ(nRv, 0);
        EXPECT_EQ(Indexes(list), c.aAreas);
    }

    // A root leaf is reported with its content box and 1; an empty root leaf is skipped by the
    // list holder.
    LISTHOLDER one, none;
    EXPECT_EQ(pDB->EnumLevelAreas(pFile, GEOCOORD(0, 1000), GEOCOORD(1000, 0), 1, &one), 1);
    EXPECT_EQ(Indexes(one), std::vector<DWORD>{1});
    EXPECT_EQ(pDB->EnumLevelAreas(pFile, GEOCOORD(0, 1000), GEOCOORD(1000, 0), 2, &none), 1);
    EXPECT_TRUE(Indexes(none).empty());
}

TEST_F(ROADMAP, AreaListsClipSortAndSearch)
{
    MAPPLAN map;
    GEODB* pDB = Open(TreeRoads(), map);
    DBFile* pFile = pDB->lDBFiles.Get(0);
    AREALIST list;
    // A view over the northern half: the two northern leaves lie inside, the external
    // block's upper half only in part.
    GEOCOORD aQuad[4] = {{-10, 1010}, {1010, 1010}, {1010, 400}, {-10, 400}};
    // The numbers are the polygon's west, south, east and north. The view ends at y = 400, which
    // cuts area 102, lying between 250 and 500, and leaves out 103 below it.
    list.SetQueryPolygon(aQuad, -10, 400, 1010, 1010);
    pDB->EnumLevelAreas(pFile, GEOCOORD(-10, 1010), GEOCOORD(1010, 400), 0, &list);
    list.Sort();
    ASSERT_EQ(list.lItems.GetCount(), 3);
    EXPECT_EQ(list.lItems[0].index, 101u);
    EXPECT_EQ(list.lItems[0].bInside, 1);
    EXPECT_EQ(list.lItems[1].index, 102u);
    EXPECT_EQ(list.lItems[1].bInside, 0);
    EXPECT_TRUE(list.Contains(107));
    EXPECT_FALSE(list.Contains(103));

    AREALIST sorted;
    // Read as a signed number this index would be -1 and sort first. The order is unsigned, so 5
    // comes before it and the search still finds it.
    sorted.lItems.Add({pFile, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0});
    sorted.lItems.Add({pFile, 5, 0, 0, 0, 0, 0, 0});
    sorted.Sort();
    EXPECT_EQ(sorted.lItems[1].index, 0xFFFFFFFFu);
    EXPECT_TRUE(sorted.Contains(0xFFFFFFFF));

    AREAIDLIST ids;
    // Before Sort has built the lookup, Contains answers false for any index.
    EXPECT_FALSE(ids.Contains(101));
    ids.Sort(); // nothing collected: still unbuilt
    EXPECT_FALSE(ids.Contains(0));
    pDB->EnumLevelAreas(pFile, GEOCOORD(0, 1000), GEOCOORD(1000, 0), 0, &ids);
    ids.Sort();
    EXPECT_TRUE(ids.Contains(102));
    EXPECT_FALSE(ids.Contains(104));
    // Sort may build the lookup once; a second call on a filled list asserts.
    EXPECT_DEATH(ids.Sort(), "lpAreaList");
}

TEST_F(ROADMAP, SelfNestedExternalBlocksAreCorrupt)
{
    ROADMAPPLAN roads = Roads(1);
    GEOCOORD nw(0, 1000), se(1000, 0);
    // The external child of block 0 names block 0 again with the same box. Following it would
    // never come to an end, so the query has to report the map as corrupt.
    roads.aTreeBlocks.push_back(
        WriteAreaTreeBlock(0, 0, nw, se, Inner(1, {External(0, 1, nw, se), Leaf(false)}), 1));
    GEODB* pDB = Open(roads);
    LISTHOLDER list;
    EXPECT_EXIT(pDB->EnumLevelAreas(pDB->lDBFiles.Get(0), nw, se, 0, &list),
                testing::ExitedWithCode(1), "File corrupt");
}

// ---- Level trees and background descriptors ----------------------------------------------

static TREENODEPLAN LevelLeaf(int kind, DWORD nCode = 0)
{
    TREENODEPLAN n;
    // The enumeration is nested in the plan, and decltype takes its type from the member itself.
    n.kind = decltype(n.kind)(kind);
    n.nCode = nCode;
    // Set on all leaves, although the tests look at them just for a reference leaf: level 2
    // expects 3 * 4 + 2 = 14 as its index.
    n.nRef = 3;
    n.nRefCode = 2;
    return n;
}

// Levels 0..3 over 0..1024 x 0..1024: level 0 a root leaf of code 1; level 1 two halves west
// and east, numbered 0 and empty; level 2 (limit 2) and level 3 (limit 5000) one numbered
// leaf each. Descriptor 0 of level 1 is a square with a hole.
static ROADMAPPLAN LevelRoads()
{
    ROADMAPPLAN roads = Roads(1);
    roads.bTreeDirectory = true;
    TREEDIRPLAN& dir = roads.treeDirectory;
    // One of the 1024 steps is 64 units, so the map spans 65536 units each way.
    dir.MapNW = GEOCOORD(0, 1024 * 64);
    dir.MapSE = GEOCOORD(1024 * 64, 0);
    dir.nTotal = 7;
    dir.aZones = {ZONEPLAN(), ZONEPLAN()};
    SAREADESCPLAN square;
    square.x0 = 0, square.y0 = 1024 * 64;
    SAREAITEMPLAN item;
    item.nZone = 1;
    // The first ring is the outline, from 0 to 32768, and the second is the hole, from 6400 to
    // 12800.
    item.aRings = {{{0, 0}, {64 * 512, 0}, {64 * 512, 64 * 512}, {0, 64 * 512}},
                   {{6400, 6400}, {12800, 6400}, {12800, 12800}, {6400, 12800}}};
    square.aItems = {item};
    MAPBYTES desc = WriteSAreaDesc(square, 2);
    dir.descriptorData = desc;
    // The second number of a level is its limit. Levels 0 and 1 have 0, as they are chosen
    // directly by the selectors 0 and 1.
    dir.aLevels = {{0, 0, 0}, {0, 0, 2}, {0, 2, 1}, {0, 5000, 1}};
    // The last list of each tree holds offsets into the descriptor data, one more than there are
    // descriptors. For level 1, {0, size, size} gives descriptor 0 all of the bytes and descriptor
    // 1 none; {0, 0} on levels 2 and 3 is a single descriptor without bytes.
    dir.aLevelTrees = {
        WriteLevelTree(LevelLeaf(0, 1), 0, 3, {0}),
        WriteLevelTree(
            Inner(1, {LevelLeaf(TREENODEPLAN::NUMBERED), LevelLeaf(TREENODEPLAN::EMPTY)}), 1, 3,
            {0, DWORD(desc.size()), DWORD(desc.size())}),
        WriteLevelTree(LevelLeaf(TREENODEPLAN::REFERENCE), 2, 3, {0, 0}),
        WriteLevelTree(LevelLeaf(TREENODEPLAN::NUMBERED), 3, 3, {0, 0}),
    };
    return roads;
}

TEST_F(ROADMAP, LevelTreesChooseLevelsBySelectorAndScale)
{
    GEODB* pDB = Open(LevelRoads());
    DBFile* pFile = pDB->lDBFiles.Get(0);
    GEOCOORD nw(0, 1024 * 64), se(1024 * 64, 0);
    // Selectors 0 and 1 name their level; a larger one takes the first later level whose limit is
    // above it. So 1000 goes to level 3, and 5000 finds none because the limit 5000 is not above
    // it. Selector 1 comes twice, to show that choosing another level in between changes nothing.
    struct CASE {
        DWORD nSelector;
        std::vector<std::pair<int, int32_t>> aLeaves; // level, index
    } aCases[] = {
        {0, {{0, 0}}},
        {1, {{1, 0}, {1, -1}}},
        {2, {{3, 0}}}, // level 2's limit 2 is not above 2
        {1, {{1, 0}, {1, -1}}},
        {1000, {{3, 0}}},
        {5000, {}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nSelector);
        SAREALIST list;
        // The polygon reaches far beyond the map's 65536 units, so it cannot exclude a leaf and
        // the result depends on the level alone.
        GEOCOORD aQuad[4] = {{-1, 1 << 20}, {1 << 20, 1 << 20}, {1 << 20, -1}, {-1, -1}};
        std::copy(aQuad, aQuad + 4, list.aQuad);
        pDB->EnumAreas(pFile, nw, se, c.nSelector, &list);
        std::vector<std::pair<int, int32_t>> aGot;
        // The cast turns the unsigned index of an empty leaf back into -1.
        for (int i = 0; i < list.lItems.GetCount(); i++)
            aGot.push_back({list.lItems[i].nLevel, int32_t(list.lItems[i].index)});
        EXPECT_EQ(aGot, c.aLeaves);
    }
    SAREATREE* pLevel2 = pDB->GetSAreaTree(0, 2);
    ASSERT_NE(pLevel2, nullptr);
    EXPECT_EQ(pLevel2->GetRoot()->index, 3 * 4 + 2);
    pDB->ReleaseObject(pLevel2);
}

TEST_F(ROADMAP, BackgroundDescriptorsAndPointsInHoles)
{
    GEODB* pDB = Open(LevelRoads());
    // The id is the descriptor's number times 8 plus the level, so this is descriptor 0 of level
    // 1.
    SAREADESC* pDesc = pDB->GetSAreaDesc(0, 0 * 8 + 1);
    ASSERT_NE(pDesc, nullptr);
    ASSERT_EQ(pDesc->nItems, 1);
    EXPECT_EQ(pDesc->pItems[0].zone, 1);
    ASSERT_EQ(pDesc->pItems[0].polys.nRings, 2);
    const SAREACONT& outer = pDesc->pItems[0].polys.pRings[0];
    EXPECT_EQ(outer.m, 4);
    EXPECT_EQ(outer.maxX, 64 * 512);
    EXPECT_EQ(outer.minY, 0);
    const SAREAPOLYSET& set = pDesc->pItems[0].polys;
    // 3000 lies between the outline and the hole, 9000 lies within the hole, and 64 * 600 = 38400
    // is east of the outline's 32768.
    EXPECT_TRUE(PointInPolygonSet(3000, 3000, set));
    EXPECT_FALSE(PointInPolygonSet(9000, 9000, set)); // in the hole
    EXPECT_FALSE(PointInPolygonSet(64 * 600, 3000, set));
    // The references outer and set point into the descriptor, so it is released after their last
    // use.
    pDB->ReleaseObject(pDesc);
    EXPECT_EQ(pDB->GetSAreaDesc(0, 1 * 8 + 1), nullptr); // equal offsets
    // Level 3 has the offsets {0, 0}, so its descriptor 0 is empty as well.
    EXPECT_EQ(pDB->GetSAreaDesc(0, 0 * 8 + 3), nullptr);
    EXPECT_EQ(pDB->GetSAreaDesc(0, 5 * 8 + 1), nullptr); // beyond the table
}

// ---- Several maps ------------------------------------------------------------------------

class MAPFILELOOKUP : public ROADMAP
{
protected:
    // Opens maps as detail maps (level 3) in the given order.
    GEODB* OpenAll(const std::vector<MAPBYTES>& aMaps)
    {
        pDB.reset(new GEODB);
        pDB->InitCache(8 << 20);
        for (size_t i = 0; i < aMaps.size(); i++) {
            std::string sPath = WriteMapFile("m" + std::to_string(i) + ".tzq", aMaps[i]);
            // Files are numbered in the order they are added, and the tests use that number to
            // name a map.
            EXPECT_EQ(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(aMaps[i].size()), int(i)),
                      int(i));
        }
        // The entries are the end positions of the levels in the file list. With three maps they
        // are 0, 0 and 3, so levels 1 and 2 are empty and level 3 holds files 0 to 2.
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
        pDB->anLevelEnd[2] = pDB->lDBFiles.GetCount();
        return pDB.get();
    }
};

static MAPBYTES BoxMap(DWORD nMapId, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       std::vector<BORDERJUNCTION> aIds, const char* szCountry = "DEU")
{
    MAPPLAN map;
    map.nMapId = nMapId;
    // x1, y1 is the north-west corner and x2, y2 the south-east one, so y1 is the larger y.
    map.aBox[0] = x1, map.aBox[1] = y1, map.aBox[2] = x2, map.aBox[3] = y2;
    // Copies the three letters and their closing zero, so a country code must have exactly this
    // length.
    memcpy(map.szCountry, szCountry, 4);
    ROADMAPPLAN roads = Roads(1);
    roads.aBorderJunctions = std::move(aIds);
    return WriteRoadMap(map, roads);
}

TEST_F(MAPFILELOOKUP, NeighboursAreLinkedThroughSharedBorderJunctions)
{
    // In a border junction the second value is the global id by which maps are matched, and the
    // last one holds its flags. Maps 0 to 3 overlap; map 4 shares an id with three of them but its
    // box is far away, so it gets no link.
    GEODB* pDB = OpenAll({
        BoxMap(0x400, 0, 1000, 1000, 0, {{1, 10, 0, 0, 0}, {2, 0x80000000, 0, 0, 4}}),
        BoxMap(0x800, 500, 1000, 1500, 0, {{1, 11, 0, 0, 1}}), // no shared id
        BoxMap(0xC00, 900, 900, 1900, 0, {{7, 0x80000000, 0, 0, 8}, {8, 10, 0, 0, 0}}),
        BoxMap(0x1000, 800, 1000, 1800, 0, {{9, 0x80000000, 0, 0, 1}}),
        BoxMap(0x1400, 5000, 6000, 6000, 5000, {{9, 0x80000000, 0, 0, 1}}), // far away
    });
    // Runs once all the files are added, as it compares them with each other.
    pDB->LinkNeighbourFiles();
    auto links = [&](int i) {
        std::vector<std::pair<int, DWORD>> a;
        const DBFile* pFile = pDB->lDBFiles.Get(i);
        for (int k = 0; k < pFile->lNeighbourFiles.GetCount(); k++)
            a.push_back({pFile->lNeighbourFiles[k].nFile, pFile->lNeighbourFiles[k].nFlags});
        return a;
    };
    // Map 0 and 2 share id 10 with flags 0 in both: the link's flags are 0.
    EXPECT_EQ(links(0), (std::vector<std::pair<int, DWORD>>{{2, 0}, {3, 5}}));
    // Map 1 overlaps its neighbours, but no other map has its id 11. The other links carry the
    // combined flags of both sides: 4 | 1 = 5 between 0 and 3, and 8 | 1 = 9 between 2 and 3. Maps
    // 0 and 2 also share 0x80000000 with flags 4 and 8, yet their link keeps the 0 of id 10.
    EXPECT_TRUE(links(1).empty());
    EXPECT_EQ(links(2), (std::vector<std::pair<int, DWORD>>{{0, 0}, {3, 9}}));
    EXPECT_EQ(links(3), (std::vector<std::pair<int, DWORD>>{{0, 5}, {2, 9}}));
    EXPECT_TRUE(links(4).empty());
}

TEST_F(MAPFILELOOKUP, FilesAreFoundByIdCountryAndPlace)
{
    GEODB* pDB = OpenAll({
        BoxMap(0x400, 0, 1000, 1000, 0, {}), BoxMap(0x800, 2000, 1000, 3000, 0, {}, "AUT"),
        BoxMap(0x400, 2000, 1000, 3000, 0, {}), // the same id again
    });
    // Files 0 and 2 have the same id, and the first one added is returned.
    EXPECT_EQ(pDB->FindFileById(0x400), pDB->lDBFiles.Get(0));
    EXPECT_EQ(pDB->FindFileById(0xC00), nullptr);
    EXPECT_EQ(pDB->GetFileIndex(pDB->lDBFiles.Get(2)), 2);
    // The list is allocated for the caller, hence the unique_ptr.
    std::unique_ptr<listof<DBFile>> pAll(pDB->GetDetailFiles());
    EXPECT_EQ(pAll->GetCount(), 2); // each map id once
    std::unique_ptr<listof<DBFile>> pAut(pDB->GetCountryFiles("AUT"));
    ASSERT_EQ(pAut->GetCount(), 1);
    EXPECT_EQ(pAut->Get(0), pDB->lDBFiles.Get(1));
    // With a radius of 100 the reach is from 745 to 2255, which meets map 0 ending at 1000 and map
    // 1 starting at 2000. Map 2 has the same box as map 1 but repeats the id of map 0, so it is
    // not listed.
    struct CASE {
        int32_t x, y, nRadius;
        std::vector<int> aFiles;
    } aCases[] = {
        {1000, 500, 0, {0}},      // on the east edge of map 0
        {1500, 500, 0, {}},       // between the maps
        {1500, 500, 100, {0, 1}}, // 100 m reach 755 units each way
        {500, 500, 0, {0}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " r " << c.nRadius);
        std::unique_ptr<listof<DBFile>> pNear(pDB->GetFilesNear(c.x, c.y, c.nRadius));
        std::vector<int> aGot;
        for (int i = 0; i < pNear->GetCount(); i++)
            aGot.push_back(pDB->GetFileIndex(pNear->Get(i)));
        EXPECT_EQ(aGot, c.aFiles);
    }
    DBFile stranger(u"none.tzq");
    // Asking for the index of a file that the database does not hold is a programming error and
    // asserts, instead of giving -1.
    EXPECT_DEATH(pDB->GetFileIndex(&stranger), "false");
    EXPECT_DEATH(pDB->GetCountryFiles(nullptr), "pCountryCode");
}

// The area query list of the map view: box-only answers until a polygon is set, the
// polygon's box and shape afterwards, and the two variants' treatment of area index 0.
class MAPAREALIST : public ROADMAP
{
};

TEST_F(MAPAREALIST, AnUnsetPolygonAnswersTheBoxAndASetOneNarrowsIt)
{
    GEODB* pDB = Open(TreeRoads());
    DBFile* pFile = pDB->lDBFiles.Get(0);
    // A small square inside area 107, and a thin sliver whose box meets area 101's box but
    // whose shape passes beside it.
    GEOCOORD aSquare[4] = {{600, 600}, {700, 600}, {700, 700}, {600, 700}};
    // Its long sides follow y = x + 1100 and y = x + 1090. At the area's west edge, x = 10, the
    // lower one is already at 1100, above the box's north edge of 990.
    GEOCOORD aSliver[4] = {{-300, 800}, {-290, 800}, {210, 1300}, {200, 1300}};
    struct CASE {
        const char* szName;
        const GEOCOORD* pQuad; // null: never set
        // Given apart from the corners, so that the last case can pair a matching shape with a box
        // that misses.
        int32_t aBox[4];       // west, south, east, north
        std::vector<DWORD> aAreas;
        std::vector<int> aInside;
    } aCases[] = {
        {"never set: every leaf of the box", nullptr, {}, {101, 102, 103, 107}, {0, 0, 0, 0}},
        {"a square inside one area", aSquare, {600, 600, 700, 700}, {107}, {0}},
        {"a box that meets, a shape that misses", aSliver, {-300, 800, 210, 1300}, {}, {}},
        {"the square with a box far away", aSquare, {2000, 2000, 3000, 3000}, {}, {}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        AREALIST list;
        EXPECT_EQ(list.bQuerySet, 0);
        if (c.pQuad)
            list.SetQueryPolygon(c.pQuad, c.aBox[0], c.aBox[1], c.aBox[2], c.aBox[3]);
        // The query box is the whole map in every case, so a shorter result comes from the list's
        // own test. The square lies within area 107 and still gives 0, because the flag says that
        // the area is inside the polygon and not the reverse.
        pDB->EnumLevelAreas(pFile, GEOCOORD(0, 1000), GEOCOORD(1000, 0), 0, &list);
        list.Sort();
        std::vector<DWORD> aAreas;
        std::vector<int> aInside;
        for (int i = 0; i < list.lItems.GetCount(); i++) {
            aAreas.push_back(list.lItems[i].index);
            aInside.push_back(list.lItems[i].bInside);
        }
        EXPECT_EQ(aAreas, c.aAreas);
        EXPECT_EQ(aInside, c.aInside);
    }

    // A quadrilateral wholly around an area's box marks it as in view; the corners may turn
    // either way.
    GEOCOORD aAround[4] = {{5, 995}, {495, 995}, {495, 505}, {5, 505}};
    AREALIST around;
    // The area's content box runs from 10 to 490 and from 510 to 990, so the polygon leaves 5
    // units on each side. These corners turn clockwise, those of the square above the other way.
    around.SetQueryPolygon(aAround, 5, 505, 495, 995);
    pDB->EnumLevelAreas(pFile, GEOCOORD(5, 995), GEOCOORD(495, 505), 0, &around);
    ASSERT_EQ(around.lItems.GetCount(), 1);
    EXPECT_EQ(around.lItems[0].index, 101u);
    EXPECT_EQ(around.lItems[0].bInside, 1);
}

TEST_F(MAPAREALIST, AreaIndexZeroEntersOnlyTheGraphicsList)
{
    // The leaf is made by hand and passed straight to OnArea, so the rule for index 0 is tested
    // without a map or a tree.
    AREATREENODE leaf = {};
    leaf.type = NODE_LEAF;
    leaf.nLevel = 2;
    DBFile* pFile = nullptr;
    for (int32_t nIndex : {0, 5}) {
        SCOPED_TRACE(nIndex);
        leaf.index = nIndex;
        AREALIST plain;
        SAREALIST gfx;
        plain.OnArea(nullptr, pFile, &leaf, 0, 10, 10, 0);
        gfx.OnArea(nullptr, pFile, &leaf, 0, 10, 10, 0);
        // The plain list drops index 0, while the graphics list keeps it as a valid index.
        EXPECT_EQ(plain.lItems.GetCount(), nIndex == 0 ? 0 : 1);
        ASSERT_EQ(gfx.lItems.GetCount(), 1);
        EXPECT_EQ(gfx.lItems[0].index, DWORD(nIndex));
        EXPECT_EQ(gfx.lItems[0].nLevel, 2); // the variant byte
    }
}

// The writer's lengths go through the engine's sine table: a map written before anything has
// filled the table is the same map as one written after.
TEST(MAPWRITERTABLES, AGridWrittenBeforeTheEngineStartsEqualsOneWrittenAfter)
{
    GRIDMAPPLAN plan;
    const MAPBYTES after = [&] {
        GRIDMAP g = BuildGridMap(plan);
        return WriteRoadMap(g.map, g.roads);
    }();
    // Saved because the table is global and other tests in the same process depend on it.
    std::vector<int32_t> aSaved(ZQSinTable, ZQSinTable + ZQ_SIN_ENTRIES);
    // Zeroes bring back the state before the engine has filled the table.
    std::fill(ZQSinTable, ZQSinTable + ZQ_SIN_ENTRIES, 0);
    GRIDMAP g = BuildGridMap(plan);
    const MAPBYTES before = WriteRoadMap(g.map, g.roads);
    EXPECT_TRUE(std::equal(aSaved.begin(), aSaved.end(), ZQSinTable)) << "the writer filled it";
    // The check above is an EXPECT, so this restore runs even if it fails. It also comes before
    // the maps are compared.
    std::copy(aSaved.begin(), aSaved.end(), ZQSinTable);
    EXPECT_EQ(before, after);
}
