/*
 * Writes map directory structures bit by bit, reads them back through a RAWREADER and checks the
 * parsed tables. Covered are border junctions, settlement keys, the index root with its index set,
 * and the tree directory with its levels and zones. The index set needs a root that was read
 * before it, because its numbering continues where the root's descriptors stop. Most offsets in
 * the files are relative, so the tests pass made-up base positions and check the absolute sums.
 * Damaged or cut input must make Read return false.
 */
#include "gpslib/geodb/mapdirectory.h"

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/rawreader.h"
#include "lumora/base/tools/zqfixed.h"
#include "tools/mapwriter/roadmap.h"

#include <gtest/gtest.h>

// The comma expression runs ZQInitMathTables during static initialization, before main starts any
// test, and stores true.
[[maybe_unused]] static const bool bMapdirectoryTablesFilled = (ZQInitMathTables(), true);

static void Reader(const MAPBYTES& bytes, RAWREADER* pReader)
{
    pReader->InitBuffer(bytes.data(), DWORD(bytes.size()));
}

// Writes a count word, then five integers for each record. A count of 0 or more replaces the true
// one, so a table can claim records that it does not hold.
static MAPBYTES BorderTable(const std::vector<BORDERJUNCTION>& aRecords, int nCount = -1)
{
    BITWRITER w;
    w.WriteWord(DWORD(nCount < 0 ? int(aRecords.size()) : nCount));
    for (const BORDERJUNCTION& r : aRecords)
        w.WriteInt(r.nLocalId)
            .WriteInt(r.nGlobalId)
            .WriteInt(DWORD(r.x))
            .WriteInt(DWORD(r.y))
            .WriteInt(r.Flags);
    return BytesOf(w);
}

TEST(MAPDIRECTORY, BorderJunctionsKeepTheSmallerLocalIdOfADuplicateGlobalId)
{
    // Global ids from 2^31 on sort after the others, as the searches compare them.
    MAPBYTES bytes = BorderTable({{0x10001, 0x80000005, 0, 0, 1},
                                  {0x10002, 7, 0, 0, 2},
                                  {0x20001, 0x80000005, 0, 0, 3},
                                  {0x20002, 3, 0, 0, 4},
                                  {0x30000, 7, 0, 0, 5}});
    RAWREADER r;
    Reader(bytes, &r);
    BORDERJUNCTIONDESC table;
    ASSERT_TRUE(table.Read(r));
    // Five records go in. 0x80000005 and 7 each occur twice, so three remain: 0x10001, 0x10002 and
    // 0x20002.
    ASSERT_EQ(table.GetCount(), 3);
    // In unsigned order the kept ids are 3, 7 and 0x80000005. The misses probe each side: 0 lies
    // below them all, 4 between two of them and 0xFFFFFFFF above them all.
    struct CASE {
        DWORD nGlobal;
        DWORD nLocal; // 0: not found
    } aCases[] = {{0x80000005, 0x10001}, {7, 0x10002}, {3, 0x20002}, {4, 0}, {0, 0},
                  {0xFFFFFFFF, 0}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nGlobal);
        const BORDERJUNCTION* p = table.FindByGlobalId(c.nGlobal);
        ASSERT_EQ(p != nullptr, c.nLocal != 0);
        if (p) {
            EXPECT_EQ(p->nLocalId, c.nLocal);
        }
    }
    EXPECT_EQ(table.FindByLocalId(0x20001), nullptr); // dropped
    EXPECT_EQ(table.FindByLocalId(0x30000), nullptr);
    ASSERT_NE(table.FindByLocalId(0x20002), nullptr);
    // The flags number the input records, so 4 shows that the fourth one was found whole and not
    // mixed with a dropped neighbour.
    EXPECT_EQ(table.FindByLocalId(0x20002)->Flags, 4u);
    // Dropping duplicates must leave the local ids strictly rising, without gaps or repeats in the
    // array.
    for (int i = 1; i < table.GetCount(); i++)
        EXPECT_LT(table.lRecords[i - 1].nLocalId, table.lRecords[i].nLocalId);
}

TEST(MAPDIRECTORY, EmptyAndOneRecordTablesAnswer)
{
    RAWREADER r;
    MAPBYTES empty = BorderTable({});
    Reader(empty, &r);
    BORDERJUNCTIONDESC none;
    ASSERT_TRUE(none.Read(r));
    EXPECT_EQ(none.FindByLocalId(0), nullptr);
    EXPECT_EQ(none.FindByGlobalId(0), nullptr);

    MAPBYTES one = BorderTable({{0x10005, 0x90000000, 1, 2, 0}});
    // The same reader is set up again on the new bytes, so nothing of the empty table's position
    // carries over.
    Reader(one, &r);
    BORDERJUNCTIONDESC single;
    ASSERT_TRUE(single.Read(r));
    EXPECT_NE(single.FindByLocalId(0x10005), nullptr);
    // The ids just below and just above the single record must miss, which catches a search that
    // returns its last candidate without comparing it.
    EXPECT_EQ(single.FindByLocalId(0x10004), nullptr);
    EXPECT_EQ(single.FindByLocalId(0x10006), nullptr);
    EXPECT_NE(single.FindByGlobalId(0x90000000), nullptr);
    // This id differs from the stored one in the top bit alone, so the comparison has to use all
    // 32 bits.
    EXPECT_EQ(single.FindByGlobalId(0x10000000), nullptr);
}

TEST(MAPDIRECTORY, CountsTheRecordCannotHoldAreCorrupt)
{
    RAWREADER r;
    // The count says 2 but one record follows.
    MAPBYTES bytes = BorderTable({{1, 2, 3, 4, 5}}, 2);
    Reader(bytes, &r);
    BORDERJUNCTIONDESC table;
    EXPECT_FALSE(table.Read(r));
    EXPECT_EQ(table.GetCount(), 0); // nothing was allocated for the claimed records

    BITWRITER w;
    // Claims 65535 pairs and supplies one.
    w.WriteWord(0xFFFF).WriteInt(1).WriteInt(2);
    MAPBYTES keys = BytesOf(w);
    Reader(keys, &r);
    SETTLEMENTKEYTABLE keyTable;
    EXPECT_FALSE(keyTable.Read(r));
}

TEST(MAPDIRECTORY, SettlementKeysAreFoundBothWaysAboveTwoToThe31)
{
    BITWRITER w;
    // Local keys rise but country keys do not, so a search by country key needs an order of its
    // own: 5, 6, 0x7FFFFFFF, 0x90000000, which belong to the local keys 2, 0xF0000000, 0x80000001
    // and 1.
    DWORD aaPairs[][2] = {{1, 0x90000000}, {2, 5}, {0x80000001, 0x7FFFFFFF}, {0xF0000000, 6}};
    w.WriteWord(4);
    for (auto& pair : aaPairs)
        w.WriteInt(pair[0]).WriteInt(pair[1]);
    MAPBYTES bytes = BytesOf(w);
    RAWREADER r;
    Reader(bytes, &r);
    SETTLEMENTKEYTABLE table;
    ASSERT_TRUE(table.Read(r));
    ASSERT_EQ(table.GetCount(), 4);
    for (auto& pair : aaPairs) {
        ASSERT_NE(table.FindByLocalKey(pair[0]), nullptr);
        EXPECT_EQ(table.FindByLocalKey(pair[0])->CountryKey, pair[1]);
        ASSERT_NE(table.FindByCountryKey(pair[1]), nullptr);
        EXPECT_EQ(table.FindByCountryKey(pair[1])->LocalKey, pair[0]);
    }
    // Both misses fall between stored keys: 7 between 6 and 0x7FFFFFFF, and 3 between 2 and
    // 0x80000001.
    EXPECT_EQ(table.FindByCountryKey(7), nullptr);
    EXPECT_EQ(table.FindByLocalKey(3), nullptr);
}

// An index root over a length word at nStart: the two descriptors (the second from version
// 97), the set's totals and the two relative offsets.
static MAPBYTES IndexRootBytes(DWORD nVersion, const DWORD (&aCounts)[4], DWORD nSetRel)
{
    BITWRITER w;
    w.WriteBits(1, 1).WriteBits(1, 1); // a character tree of one leaf
    WriteVar(w, 'a', 8, 8);
    for (int d = 0; d < (nVersion >= 97 ? 2 : 1); d++) {
        // aCounts holds a pair for each descriptor, NLET blocks first and record blocks second.
        // Below version 97 the second pair is left out of the bytes.
        WriteVar(w, aCounts[2 * d], 8, 8);
        WriteVar(w, aCounts[2 * d + 1], 8, 8);
        WriteVar(w, 100 * DWORD(d + 1), 24, 8);
    }
    WriteVar(w, 9, 8, 8);
    WriteVar(w, 11, 8, 8);
    w.WriteInt(nSetRel).WriteInt(40);
    return BytesOf(w);
}

TEST(MAPDIRECTORY, IndexSetBasesFollowTheRootDescriptors)
{
    const DWORD aCounts[4] = {3, 4, 5, 6};
    for (DWORD nVersion : {96u, 97u}) {
        SCOPED_TRACE(nVersion);
        MAPBYTES rootBytes = IndexRootBytes(nVersion, aCounts, 1000);
        RAWREADER r;
        Reader(rootBytes, &r);
        INDEXROOT root;
        ASSERT_TRUE(root.Read(r, nVersion, 500, 30));
        // Descriptor offsets count from the end of the root: base 500, 2 bytes of length word, 30
        // bytes of content and the relative 100 give 632. The set offsets below count from the
        // base itself, so 1000 becomes 1500 and 40 becomes 1540.
        EXPECT_EQ(root.IndexDesc1.nHeaderOffset, 500u + 2 + 30 + 100);
        EXPECT_EQ(root.IndexSetOffset, 1500u);
        EXPECT_EQ(root.IndexDescOffset, 1540u);
        EXPECT_EQ(root.nSetNLETBlocks, 9u);
        EXPECT_EQ(root.nSetRecBlocks, 11u);
        // Block numbers run on from the root's descriptors into the set. With two descriptors the
        // set starts at 3 + 5 = 8 and 4 + 6 = 10, with one at 3 and 4.
        DWORD nBaseNLET = nVersion >= 97 ? 8 : 3, nBaseRec = nVersion >= 97 ? 10 : 4;
        if (nVersion >= 97) {
            EXPECT_EQ(root.IndexDesc2.nNLETBase, 3);
            EXPECT_EQ(root.IndexDesc2.nRecBlockBase, 4);
        } else {
            EXPECT_EQ(root.IndexDesc2.nNLETCount, 0);
            EXPECT_EQ(root.IndexDesc2.nRecBlockCount, 0);
        }

        // A root of four quarters: north-west and north-east hold indexes 0 and 1.
        BITWRITER s;
        WriteVar(s, 2, 8, 8);
        s.WriteBits(7, 3); // four quarters
        // The bit after each leaf tells whether it holds an index. Indexes are numbered in the
        // order of the stream, so the first and third leaves get 0 and 1.
        s.WriteBits(NODE_LEAF, 3).WriteBits(1, 1);
        s.WriteBits(NODE_LEAF, 3).WriteBits(0, 1);
        s.WriteBits(NODE_LEAF, 3).WriteBits(1, 1);
        s.WriteBits(NODE_LEAF, 3).WriteBits(0, 1);
        // Each descriptor has 2 NLET blocks, 1 record block and a length of 64.
        for (int i = 0; i < 2; i++) {
            WriteVar(s, 2, 8, 8);
            WriteVar(s, 1, 8, 8);
            WriteVar(s, 64, 16, 8);
        }
        MAPBYTES setBytes = BytesOf(s);
        Reader(setBytes, &r);
        INDEXSET set;
        GEOCOORD nw(0, 100000), se(100000, 0);
        ASSERT_TRUE(set.Read(r, 2000, 20, root, nw, se));
        ASSERT_EQ(set.GetCount(), 2);
        EXPECT_EQ(set.GetDesc(0)->nNLETBase, nBaseNLET);
        EXPECT_EQ(set.GetDesc(0)->nRecBlockBase, nBaseRec);
        EXPECT_EQ(set.GetDesc(1)->nNLETBase, nBaseNLET + 2);
        // 2024 is the base 2000 plus 4 bytes of length and the 20 bytes of content. The first
        // index is 64 long, which puts the second at 2088.
        EXPECT_EQ(set.GetDesc(0)->nHeaderOffset, 2024u);
        EXPECT_EQ(set.GetDesc(1)->nHeaderOffset, 2088u);
        // The second index covers base + 2 and base + 3, so base + 4 is one past the end. For
        // version 97 that is 10 and 11, with 12 missing.
        EXPECT_EQ(set.FindByNLETBlock(nBaseNLET + 3), set.GetDesc(1));
        EXPECT_EQ(set.FindByNLETBlock(nBaseNLET + 4), nullptr);
        EXPECT_EQ(set.FindByRecBlock(nBaseRec), set.GetDesc(0));
        // Block 0 belongs to the root's own descriptor, so the set does not know it.
        EXPECT_EQ(set.FindByNLETBlock(0), nullptr);

        // Inside the north-west quarter: distance 0; the south-west leaf is empty and never
        // hits; the north-east quarter is beside the point.
        GEOPROJ p;
        p.SetOrigin(10000, 90000);
        valuelistof<INDEXSETHIT> hits;
        set.QueryBox(&hits, p, nw, se);
        ASSERT_EQ(hits.GetCount(), 2);
        EXPECT_EQ(hits[0].nRecord, 0);
        EXPECT_EQ(hits[0].nDistance, 0u);
        EXPECT_EQ(hits[1].nRecord, 1);
        // The hit carries the corners of its quarter, here the parent cut at y 50000, and not
        // those of the whole area.
        EXPECT_EQ(hits[1].se, GEOCOORD(100000, 50000));
        EXPECT_GT(hits[1].nDistance, 0u);
        hits.Clear();
        p.SetOrigin(GEO_UNITS_PER_DEGREE * 90, 0); // about 9,000 km east
        set.QueryBox(&hits, p, nw, se);
        ASSERT_EQ(hits.GetCount(), 2);
        // The box decides what is a hit. A point too far away removes nothing, and its distance is
        // held at the largest DWORD.
        EXPECT_EQ(hits[0].nDistance, 0xFFFFFFFFu);
        EXPECT_EQ(hits[1].nDistance, 0xFFFFFFFFu);
        hits.Clear();
        set.QueryBox(&hits, p, GEOCOORD(0, 40000), GEOCOORD(40000, 0)); // the empty leaf only
        EXPECT_EQ(hits.GetCount(), 0);
    }
}

TEST(MAPDIRECTORY, IndexSetsWithoutIndexesAndWithBrokenTreesAnswer)
{
    INDEXROOT root;
    GEOCOORD nw(0, 100), se(100, 0);
    // In the second case a split has two leaves that both claim an index while the count is 1, so
    // the second leaf asks for index 1. The third case announces four quarters but has no proper
    // leaves for them.
    struct CASE {
        const char* szName;
        std::vector<std::pair<DWORD, int>> aFields; // value, bit count (0: E(8, 8))
        bool bOk;
    } aCases[] = {
        {"empty", {{0, 0}}, true},
        {"leaf beyond the count", {{1, 0}, {1, 3}, {6, 3}, {1, 1}, {6, 3}, {1, 1}}, false},
        {"cut", {{3, 0}, {7, 3}}, false},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        BITWRITER w;
        // The cast to void gives both branches of the conditional the same type, which the
        // language requires when one of them returns nothing.
        for (auto& f : c.aFields)
            f.second ? (void)w.WriteBits(f.first, f.second) : WriteVar(w, f.first, 8, 8);
        for (int i = 0; i < 6; i++) // descriptors for the good cases
            WriteVar(w, 0, 8, 8);
        MAPBYTES bytes = BytesOf(w);
        RAWREADER r;
        Reader(bytes, &r);
        INDEXSET set;
        EXPECT_EQ(set.Read(r, 0, DWORD(bytes.size()), root, nw, se), c.bOk);
        valuelistof<INDEXSETHIT> hits;
        GEOPROJ p;
        // A set whose Read failed is not queried.
        if (c.bOk) {
            set.QueryBox(&hits, p, nw, se);
            EXPECT_EQ(hits.GetCount(), 0);
        }
    }
}

TEST(MAPDIRECTORY, IndexSetNestingDeeperThan64IsCorrupt)
{
    BITWRITER w;
    WriteVar(w, 1, 8, 8);
    // Node type 0 has two children. Each of these nodes is the first child of the one before,
    // which makes 70 levels.
    for (int i = 0; i < 70; i++)
        w.WriteBits(0, 3);
    // 70 two-way splits need 71 leaves. With 200 the bits cannot run out first, so the depth must
    // be what makes Read fail.
    for (int i = 0; i < 200; i++)
        w.WriteBits(NODE_LEAF, 3).WriteBits(0, 1);
    MAPBYTES bytes = BytesOf(w);
    RAWREADER r;
    Reader(bytes, &r);
    INDEXROOT root;
    INDEXSET set;
    EXPECT_FALSE(set.Read(r, 0, DWORD(bytes.size()), root, GEOCOORD(0, 100), GEOCOORD(100, 0)));
}

TEST(MAPDIRECTORY, TreeDirectoryLevelsZonesAndVisibility)
{
    TREEDIRPLAN plan;
    plan.MapNW = GEOCOORD(-500, 800);
    plan.MapSE = GEOCOORD(700, -300);
    plan.nTotal = 5;
    plan.aLevels = {{1, 0, 3}, {2, 4000, 7}};
    // The two trees take 5 and 9 bytes. The differing lengths let the offsets below tell one level
    // from the other.
    plan.aLevelTrees = {MAPBYTES(5, 1), MAPBYTES(9, 2)};
    plan.aZones = {ZONEPLAN(), ZONEPLAN()};
    plan.aZones[1].sName = std::string(70, 'z'); // kept to 63 characters
    plan.aZones[1].aScale[1] = 1500;
    plan.aZones[1].nValue = 2;
    plan.descriptorData = MAPBYTES(3, 9);
    MAPBYTES bytes = WriteTreeDirectory(plan);
    RAWREADER r;
    Reader(bytes, &r);
    SAREAHEADER dir;
    ASSERT_TRUE(dir.Read(r, 1000));
    EXPECT_EQ(dir.MapNW, plan.MapNW);
    EXPECT_EQ(dir.MapSE, plan.MapSE);
    ASSERT_EQ(dir.nLevels, 2);
    ASSERT_EQ(dir.nZones, 2);
    // The total of 5 needs three bits.
    EXPECT_EQ(dir.TotalBits, 3);
    EXPECT_EQ(dir.lLevels[1].LevelScaleLimit, 4000u);
    EXPECT_EQ(dir.lLevels[1].nAreaDescNum, 7u);
    // The first zone keeps the defaults of ZONEPLAN, including its name.
    EXPECT_STREQ(dir.lZones[0].ZoneName, "zone");
    EXPECT_EQ(strlen(dir.lZones[1].ZoneName), 63u);
    EXPECT_EQ(dir.lZones[1].ZoneValue, 2u);
    // Two levels give three offsets, one more than there are trees.
    ASSERT_EQ(dir.lLevelOffsets.GetCount(), 3);
    // The trees (5 + 9 = 14 bytes) and the 3 descriptor bytes close the section, so taking them
    // off the whole length gives the start of the trees.
    DWORD nTrees = DWORD(bytes.size()) - 14 - 3; // where the trees begin in the section
    // The 4 is the length field between the base 1000 and the section.
    EXPECT_EQ(dir.lLevelOffsets[0], 1000 + 4 + nTrees);
    EXPECT_EQ(dir.lLevelOffsets[1], 1000 + 4 + nTrees + 5);
    EXPECT_EQ(dir.GetDescBase(), 1000 + 4 + nTrees + 14);

    // A scale equal to a limit still belongs to the lower type: in zone 0, 1000 shows type 0 and
    // 1001 shows type 1. Zone 1 raised that limit to 1500, so its change comes at 1501. Scale 0
    // shows nothing for type 0, and the types 3 and -1 are not visible.
    struct CASE {
        DWORD s;
        int nZone, nType;
        bool bVisible;
    } aCases[] = {{1000, 0, 0, true}, {1000, 0, 1, false}, {1001, 0, 1, true}, {0, 0, 0, false},
                  {3000, 0, 2, true}, {3001, 0, 2, false}, {1500, 1, 0, true}, {1501, 1, 1, true},
                  {100, 0, 3, false}, {100, 0, -1, false}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.s << " " << c.nZone << " " << c.nType);
        EXPECT_EQ(dir.IsZoneVisible(c.s, c.nZone, c.nType), c.bVisible);
    }

    MAPBYTES cut(bytes.begin(), bytes.begin() + 30);
    Reader(cut, &r);
    SAREAHEADER broken;
    EXPECT_FALSE(broken.Read(r, 0));
}

TEST(MAPDIRECTORY, ChildCellsCutTheParentAtTheTruncatedMiddle)
{
    // The odd negative height matters: -17/2 truncates to -8 and gives 1, while rounding down
    // would give -9 and put the border at 0.
    GEOCOORD nw(-7, 9), se(8, -8); // middle x -7 + 15/2 = 0, middle y 9 + -17/2 = 1
    // Y falls from north to south. Type 0 cuts into north and south halves, type 1 into west and
    // east. Types 2 to 5 mix a half with two quarters, and in type 7 slot 1 is the south-west and
    // slot 2 the north-east quarter. Neighbours share the border coordinate, as y 1 ends one half
    // and begins the other.
    struct CASE {
        int nType, nSlot;
        GEOCOORD nw, se;
    } aCases[] = {
        {0, 0, {-7, 9}, {8, 1}},  {0, 1, {-7, 1}, {8, -8}}, {1, 0, {-7, 9}, {0, -8}},
        {1, 1, {0, 9}, {8, -8}},  {2, 1, {0, 9}, {8, 1}},   {3, 1, {-7, 1}, {0, -8}},
        {4, 2, {0, 1}, {8, -8}},  {5, 0, {-7, 9}, {0, -8}}, {7, 2, {0, 9}, {8, 1}},
        {7, 1, {-7, 1}, {0, -8}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nType << "/" << c.nSlot);
        GEOCOORD cnw, cse;
        TreeChildCell(c.nType, c.nSlot, nw, se, &cnw, &cse);
        EXPECT_EQ(cnw, c.nw);
        EXPECT_EQ(cse, c.se);
    }
    EXPECT_EQ(TreeChildCount(0), 2);
    EXPECT_EQ(TreeChildCount(2), 3);
    EXPECT_EQ(TreeChildCount(7), 4);
}
