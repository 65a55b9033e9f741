/*
 * Writes decode helpers, rule tables and offset blocks with the map writer's tools and reads them
 * back, comparing the result with the plan they came from. The tests of a whole helper start from
 * SamplePlan, pass it through WriteDecodeHelper and hand the bytes to ReadHelper with the settings
 * of InfoFor. The code tables are also tested alone, where the codes follow the table in the same
 * stream and are read by the same reader. The rest checks speed adjustment, the splitting of area
 * indices into levels, and cut or altered input.
 */
#include "gpslib/geodb/decodehelper.h"

#include "lumora/base/libc/zqstring.h"
#include "tools/mapwriter/roadwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

// Stores the speed twice: an adjustment changes Num_SpeedLimit and leaves nSpeedLimitOriginal, so
// tests can compare the two.
static SEGRULE MakeSegRule(int nFOW, int nSpeed, BYTE nFlags = 0, int nReal = 0,
                           DWORD nRestrictions = 0)
{
    SEGRULE rule = {};
    rule.FOW = BYTE(nFOW);
    rule.nSpeedLimitOriginal = rule.Num_SpeedLimit = int16_t(nSpeed);
    rule.nFlags = nFlags;
    rule.nSpeedLimitReal = int16_t(nReal);
    rule.nRestrictions = nRestrictions;
    return rule;
}

// The bit width of the connected segments sits above the low three bits of the flags, so nFlags
// has to stay below 8 or it would run into the width.
static JUNCRULE MakeJuncRule(int nConnected, int nProhibited, BYTE nFlags, int nLevel = 5)
{
    return JUNCRULE{BYTE(nFlags | (BitWidth(DWORD(nConnected)) << 3)), BYTE(nLevel),
                    BYTE(nProhibited), WORD(nConnected)};
}

static DECODEHELPERPLAN SamplePlan()
{
    DECODEHELPERPLAN plan;
    plan.nVersion = 101;
    plan.nMapId = 0x12345678;
    plan.sName = "Roads of somewhere";
    // Each entry is the last area index of its level, counted on through all levels. The second
    // 300 makes level 3 empty, and level 4 holds the single area 301.
    WORD anEnds[TREELEVELS] = {10, 20, 300, 300, 301, 600, 700, 777};
    std::copy(anEnds, anEnds + TREELEVELS, plan.anLevelEnd);
    plan.aStreetTypes = {u"Strasse", u"Weg", u""};
    plan.aSegRules[0] = {MakeSegRule(3, 90, SEGFLAG_OPEN_FORWARD | SEGFLAG_UTURN, 50),
                         MakeSegRule(7, 30, SEGFLAG_CURVED | SEGFLAG_FURTHER)};
    plan.aSegRuleCounts[0] = {100, 1};
    // 0x20F sets bits 0 to 3 and bit 9; the full low four make the reader add bit 14, which gives
    // 0x420F.
    plan.aSegRules[17] = {MakeSegRule(1, 120, SEGFLAG_TOLL | SEGFLAG_PLURAL, 0, 0x20F)};
    plan.aJuncRules = {MakeJuncRule(3, 0, 0), MakeJuncRule(4, 2, 1), MakeJuncRule(0, 0, 6, 3),
                       MakeJuncRule(99, 1, 2, 8)};
    plan.aJuncRuleCounts = {50, 10, 3, 1};
    plan.aStreetTypeSymbols = {-3, 0, 7};
    plan.aShapeCountSymbols = {0, 1, 40};
    plan.aShapeCodeSymbols = {31};
    plan.aTreeBlockBytes = {100, 0, 300000};
    return plan;
}

// The version and map id are copied from the plan so that both sides agree. The tree base of 5000
// is added to the tree offsets, which shows whether the reader took it into account.
static DECODEHELPERINFO InfoFor(const DECODEHELPERPLAN& plan, int nOverrideSpeed = 0)
{
    DECODEHELPERINFO info;
    info.nVersion = plan.nVersion;
    info.nMapId = plan.nMapId;
    info.nOverrideSpeed = nOverrideSpeed;
    info.nTreeBase = 5000;
    return info;
}

static bool ReadHelper(const MAPBYTES& bytes, const DECODEHELPERINFO& info, DECODEHELPER* p)
{
    RAWREADER reader;
    reader.InitBuffer(bytes.data(), DWORD(bytes.size()));
    return p->Read(reader, info);
}

TEST(DECODEHELPER, RoundTripsEveryPart)
{
    DECODEHELPERPLAN plan = SamplePlan();
    DECODEHELPER helper;
    ASSERT_TRUE(ReadHelper(WriteDecodeHelper(plan), InfoFor(plan, 2), &helper));

    EXPECT_STREQ(helper.sName, "Roads of somewhere");
    EXPECT_EQ(helper.nWidthA, 6);
    EXPECT_EQ(helper.nWidthB, 2);
    for (int i = 0; i < TREELEVELS; i++)
        EXPECT_EQ(helper.anLevelEnd[i], plan.anLevelEnd[i]);
    EXPECT_EQ(helper.nAreaBits, BitWidth(778));
    ASSERT_EQ(helper.lStreetTypes.GetCount(), 3);
    EXPECT_EQ(std::u16string(helper.lStreetTypes[1]), u"Weg");
    EXPECT_EQ(std::u16string(helper.lStreetTypes[2]), u"");

    ASSERT_EQ(helper.lTreeOffsets.GetCount(), 4);
    EXPECT_EQ(helper.lTreeOffsets[0], 5000u) << "entry 0 is the header word";
    // The three block sizes add up on the base: 5000 + 100 + 0 + 300000 = 305100. The list has one
    // entry more than there are blocks.
    EXPECT_EQ(helper.lTreeOffsets[3], 5000u + 100 + 300000);
    EXPECT_EQ(helper.nTreeIndexBits, BitWidth(3));

    EXPECT_EQ(helper.aSegRuleTables[0].lSymbols.GetCount(), 2);
    EXPECT_TRUE(helper.aSegRuleTables[1].IsEmpty()) << "a table whose first bit is 0 is empty";
    EXPECT_EQ(helper.aSegRuleTables[17].settings.nType, 1);
    EXPECT_EQ(helper.aSegRuleTables[17].lSymbols.Get(0)->nRestrictions, 0x20Fu | (1 << 14))
        << "bits 0..3 all set add bit 14";
    EXPECT_EQ(helper.JuncRuleTable.lSymbols.GetCount(), 4);
    EXPECT_EQ(helper.StreetTypeTable.lSymbols.GetCount(), 3);
    EXPECT_EQ(helper.ShapeCodeTable.lNodes.GetCount(), 1) << "one symbol: a lone leaf";
    EXPECT_GT(helper.nSize, sizeof(DECODEHELPER));
}

TEST(DECODEHELPER, DecodesEverySymbolByItsCode)
{
    DECODEHELPERPLAN plan = SamplePlan();
    BITWRITER w;
    CODEDTABLEWRITER juncCodes(plan.aJuncRuleCounts);
    juncCodes.WriteTable(w, [&](BITWRITER& bw, int n) {
        WriteJuncRuleSymbol(bw, plan.aJuncRules[size_t(n)], plan.nVersion);
    });
    std::vector<int> aOrder = {3, 0, 0, 2, 1, 3};
    for (int n : aOrder)
        juncCodes.WriteCode(w, n);
    EXPECT_EQ(juncCodes.GetCodeLength(0), 1) << "the frequent rule costs one bit";
    MAPBYTES bytes = BytesOf(w);

    RAWREADER reader;
    reader.InitBuffer(bytes.data(), DWORD(bytes.size()));
    JUNCRULETABLE table;
    // The table has to be read first and with the version it was written for; the reader then
    // stands at the first code.
    ASSERT_TRUE(table.Read(reader, plan.nVersion));
    for (int n : aOrder) {
        const JUNCRULE* pRule = table.Decode(reader);
        const JUNCRULE& want = plan.aJuncRules[size_t(n)];
        EXPECT_EQ(pRule->nConnectedSegments, want.nConnectedSegments);
        EXPECT_EQ(pRule->nFlags, want.nFlags);
        EXPECT_EQ(pRule->nLevel, want.nLevel);
        EXPECT_EQ(pRule->GetProhibitedCount(), want.GetProhibitedCount());
    }
    EXPECT_FALSE(reader.IsOverrun());
}

TEST(DECODEHELPER, LoneLeafDecodesWithoutReadingABit)
{
    BITWRITER w;
    CODEDTABLEWRITER codes({7});
    codes.WriteTable(w, [](BITWRITER& bw, int) { bw.WriteBits(21, 5); });
    MAPBYTES bytes = BytesOf(w);
    RAWREADER reader;
    reader.InitBuffer(bytes.data(), DWORD(bytes.size()));
    BYTERULETABLE table;
    ASSERT_TRUE(table.Read(reader, BYTERULETABLE::CODING_BITS, 5, 0));
    // Noted after the table is read: with one symbol there is nothing to choose, so a decode must
    // return 21 and leave the position where it is.
    uint64_t nAt = reader.GetBitPosition();
    EXPECT_EQ(*table.Decode(reader), 21);
    EXPECT_EQ(reader.GetBitPosition(), nAt);
}

// Callback for ReadTree. The context must be the table being read, since the symbol goes straight
// into its list.
static bool ReadSymbol16(RAWREADER& reader, void* pContext)
{
    static_cast<CODEDTABLE<DWORD>*>(pContext)->lSymbols.Add(reader.ReadBits(16));
    return true;
}

// Codes decode as the tree walked a bit at a time decodes them, for trees whose codes are
// shorter and longer than the bits taken together, at every alignment to the stream's words,
// up to its last byte and past it (where both read zeros and mark the overrun).
TEST(DECODEHELPER, CodesDecodeAsTheWalkOfTheTreeAtEveryAlignment)
{
    std::mt19937 r(46);
    std::vector<std::vector<uint32_t>> aCounts = {{1, 1}, {5, 3, 1, 1}, {9, 1, 1}};
    std::vector<uint32_t> aSkewed, aWide;
    for (int i = 0; i < 24; i++)
        aSkewed.push_back(1u << i); // codes of 1 to 23 bits
    for (int i = 0; i < 1500; i++)
        aWide.push_back(1 + r() % 5000);
    aCounts.push_back(aSkewed);
    aCounts.push_back(aWide);
    for (const std::vector<uint32_t>& counts : aCounts) {
        CODEDTABLEWRITER codes(counts);
        // Steps of 3 up to 39 give 14 paddings, which reach all eight bit offsets within a byte.
        for (int nPad = 0; nPad < 40; nPad += 3) {
            BITWRITER w;
            codes.WriteTable(w, [](BITWRITER& bw, int n) { bw.WriteBits(DWORD(n), 16); });
            for (int nLeft = nPad; nLeft > 0; nLeft -= 16)
                w.WriteBits(0, std::min(nLeft, 16));
            std::vector<int> aSymbols;
            for (int i = 0; i < 60; i++)
                aSymbols.push_back(int(r() % counts.size()));
            for (int n : aSymbols)
                codes.WriteCode(w, n);
            MAPBYTES bytes = BytesOf(w);
            RAWREADER reader, walk;
            reader.InitBuffer(bytes.data(), DWORD(bytes.size()));
            CODEDTABLE<DWORD> table;
            ASSERT_TRUE(table.ReadTree(reader, ReadSymbol16, &table));
            for (int nLeft = nPad; nLeft > 0; nLeft -= 16)
                reader.ReadBits(std::min(nLeft, 16));
            // Copied once the table and the padding are behind it, so both readers start at the
            // same bit and move on independently.
            walk = reader;
            // The three extra rounds decode what follows the last code, where no symbol is known;
            // there the two ways are compared only with each other.
            for (size_t i = 0; i < aSymbols.size() + 3; i++) {
                const CODEDNODE* pNode = table.lNodes.Get(0);
                // The walk takes one bit for each step down and stops at a leaf; zeros read past
                // the end still lead to one.
                while (!pNode->bLeaf)
                    pNode = table.lNodes.Get(pNode->anChild[walk.ReadBits(1)]);
                int nIndex = table.DecodeIndex(reader);
                ASSERT_EQ(nIndex, pNode->nSymbol) << counts.size() << " " << nPad << " " << i;
                ASSERT_EQ(reader.GetBitPosition(), walk.GetBitPosition()) << i;
                ASSERT_EQ(reader.IsOverrun(), walk.IsOverrun()) << i;
                if (i < aSymbols.size()) {
                    ASSERT_EQ(table.lSymbols[nIndex], DWORD(aSymbols[i]));
                    ASSERT_FALSE(reader.IsOverrun());
                }
            }
        }
    }
}

TEST(DECODEHELPER, SpeedAdjustmentFollowsFormOfWayAndTableType)
{
    struct CASE {
        int nType, bMph, nFOW, nStored, nReal;
        BYTE nFlags;
        int nExpected;
        const char* szWhy;
    };
    const BYTE REAL = SEGFLAG_LIMIT_IS_REAL;
    // A real limit counts only with its flag set. 50 mph becomes 80, and 90 % of that is 72;
    // without the flag the 100 is merely capped at 80. Type 0 takes 55 * 9 / 10 = 49, while forms
    // 4, 28, 11 and 12 have fixed speeds.
    static const CASE aCases[] = {
        {8, 0, 3, 34, 0, 0, 34, "type 8: below 35 stays"},
        {8, 0, 3, 35, 0, 0, 35, "type 8: 35 stays 35"},
        {8, 0, 3, 59, 0, 0, 35, "type 8: 59 becomes 35"},
        {8, 0, 3, 60, 0, 0, 60, "type 8: 60 stays 60"},
        {8, 0, 3, 99, 0, 0, 60, "type 8: above 60 becomes 60"},
        {9, 0, 3, 49, 0, 0, 35, "type 9 bands"},
        {10, 0, 3, 39, 0, 0, 25, "type 10 bands"},
        {4, 1, 3, 100, 50, REAL, 72, "50 mph is T = 80, then 90 % of it"},
        {4, 0, 3, 100, 50, REAL, 45, "50 km/h: 90 % of 50"},
        {4, 0, 3, 100, 50, 0, 80, "no real limit: only the cap"},
        {4, 0, 2, 100, 50, REAL, 50, "motorway form: lowered to T itself"},
        {5, 0, 3, 100, 0, 0, 70, "type 5 caps at 70"},
        {6, 0, 3, 100, 0, 0, 65, "type 6 caps at 65"},
        {0, 0, 3, 55, 0, 0, 49, "type 0 takes 90 %, truncated"},
        {0, 0, 1, 55, 0, 0, 55, "type 0 leaves form 1"},
        {0, 0, 4, 55, 0, 0, 30, "form 4 is 30"},
        {0, 0, 28, 55, 0, 0, 30, "form 28 is 30"},
        {0, 0, 11, 55, 0, 0, 12, "form 11 is 12"},
        {0, 0, 12, 55, 0, 0, 8, "form 12 is 8"},
        {0, 0, 9, 55, 0, 0, 55, "form 9 is left"},
        {3, 0, 3, 55, 0, 0, 55, "type 3 changes nothing"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        SEGRULE rule = MakeSegRule(c.nFOW, c.nStored, c.nFlags, c.nReal);
        AdjustSegRuleSpeed(&rule, SEGRULESETTINGS{c.nType, c.bMph, 1, 100});
        EXPECT_EQ(rule.Num_SpeedLimit, c.nExpected);
        EXPECT_EQ(rule.nSpeedLimitOriginal, c.nStored);
    }
}

TEST(DECODEHELPER, FerryLosesItsUturnButKeepsItsSpeed)
{
    // The 90 % of type 0 would turn 17 into 15, so an unchanged 17 shows that this form is left
    // out.
    SEGRULE rule = MakeSegRule(25, 17, SEGFLAG_UTURN | SEGFLAG_OPEN_FORWARD);
    AdjustSegRuleSpeed(&rule, SEGRULESETTINGS{0, 0, 1, 100});
    EXPECT_EQ(rule.nFlags, SEGFLAG_OPEN_FORWARD);
    EXPECT_EQ(rule.Num_SpeedLimit, 17);
}

TEST(DECODEHELPER, OverrideSpeedDecidesWhetherTablesAdjust)
{
    // Override 0 lets the version decide, from 100 on; 1 adjusts even version 96, and 2 switches
    // the adjustment off even at 101.
    EXPECT_EQ(SegRuleAdjustFor(0, 99), 0);
    EXPECT_EQ(SegRuleAdjustFor(0, 100), 1);
    EXPECT_EQ(SegRuleAdjustFor(1, 96), 1);
    EXPECT_EQ(SegRuleAdjustFor(2, 101), 0);

    DECODEHELPERPLAN plan = SamplePlan();
    for (int nOverride : {0, 2}) {
        DECODEHELPER helper;
        ASSERT_TRUE(ReadHelper(WriteDecodeHelper(plan), InfoFor(plan, nOverride), &helper));
        const valuelistof<SEGRULE>& l = helper.aSegRuleTables[0].lSymbols;
        for (int i = 0; i < l.GetCount(); i++) {
            int nStored = l[i].nSpeedLimitOriginal;
            int nWanted = nOverride == 0 ? nStored * 9 / 10 : nStored; // type 0: 90 %
            EXPECT_EQ(l[i].Num_SpeedLimit, nWanted) << nOverride;
        }
    }
}

TEST(DECODEHELPER, LevelsSplitAreaIndices)
{
    DECODEHELPER helper;
    WORD anEnds[TREELEVELS] = {10, 20, 300, 300, 301, 600, 700, 777};
    std::copy(anEnds, anEnds + TREELEVELS, helper.anLevelEnd);
    struct CASE {
        DWORD nArea;
        int nClass;
        DWORD nInLevel;
    };
    // Area 21 is the first of level 2, as level 1 ends at 20. Area 301 goes to level 4 because
    // level 3 is empty, and 777 - 700 = 77. Index 0 belongs to no area and comes back as level 0,
    // index 0.
    static const CASE aCases[] = {{1, 0, 1},  {10, 0, 10}, {11, 1, 1},   {20, 1, 10},
                                  {21, 2, 1}, {301, 4, 1}, {777, 7, 77}, {0, 0, 0}};
    for (const CASE& c : aCases) {
        // SplitAreaIndex overwrites its argument with the index inside the level, so it gets a
        // copy.
        DWORD n = c.nArea;
        EXPECT_EQ(helper.GetAreaClass(c.nArea), c.nClass) << c.nArea;
        EXPECT_EQ(helper.SplitAreaIndex(&n), c.nClass) << c.nArea;
        EXPECT_EQ(n, c.nInLevel) << c.nArea;
    }
    EXPECT_TRUE(helper.IsAreaIndex(777));
    EXPECT_FALSE(helper.IsAreaIndex(778));
    EXPECT_FALSE(helper.IsAreaIndex(0));
    // Blocks hold 256 entries: 777 / 256 = 3, and entries 0 to 777 leave 10 for block 3.
    EXPECT_EQ(helper.GetLastBlock(), 3u);
    EXPECT_EQ(helper.GetBlockEntries(0), 256);
    EXPECT_EQ(helper.GetBlockEntries(3), (777 & 255) + 1) << "the short last block";
    EXPECT_EQ(helper.GetBlockEntries(4), 0) << "nothing past the table";
}

TEST(DECODEHELPERDEATH, AreaBeyondTheLastLevelIsABrokenInvariant)
{
    DECODEHELPER helper;
    // Nothing here has set the level ends, so no level takes area 2 and the assertion stops the
    // process. An index has to pass IsAreaIndex before its level is asked for.
    EXPECT_DEATH(helper.GetAreaClass(2), "nClass < TREELEVELS");
}

TEST(DECODEHELPER, OffsetBlocksRoundTripAndRefuseShortBytes)
{
    // The last offset lies 65535 above the first, the widest span that 16 bits can hold, and 70000
    // occurs twice to cover a difference of 0.
    std::vector<DWORD> aOffsets = {70000, 70000, 70100, 135535};
    MAPBYTES bytes = WriteOffsetBlock(aOffsets);
    EXPECT_EQ(bytes.size(), OffsetBlockBytes(4));
    OFFSETBLOCK block;
    RAWREADER reader;
    reader.InitBuffer(bytes.data(), DWORD(bytes.size()));
    ASSERT_TRUE(block.Read(reader, 4));
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(block.lOffsets[i], aOffsets[size_t(i)]);
    // Block 2 starts after two full blocks of 516 bytes: 1000 + 1032 = 2032.
    EXPECT_EQ(OffsetBlockStart(1000, 2), 1000u + 2 * 516);

    OFFSETBLOCK shortBlock;
    reader.InitBuffer(bytes.data(), 7);
    EXPECT_FALSE(shortBlock.Read(reader, 4));
    reader.InitBuffer(bytes.data(), DWORD(bytes.size()));
    EXPECT_FALSE(shortBlock.Read(reader, 100000)) << "a count the bytes cannot hold";
}

TEST(DECODEHELPER, CutStreamsFailWithoutHarm)
{
    DECODEHELPERPLAN plan = SamplePlan();
    MAPBYTES bytes = WriteDecodeHelper(plan);
    // Starts with no bytes at all and stops short of the full length, so each cut lacks at least
    // one byte and must return false.
    for (size_t nCut = 0; nCut < bytes.size(); nCut += 3) {
        MAPBYTES cut(bytes.begin(), bytes.begin() + long(nCut));
        DECODEHELPER helper;
        EXPECT_FALSE(ReadHelper(cut, InfoFor(plan), &helper)) << nCut;
    }
}

TEST(DECODEHELPERDEATH, CheckWordOfAnotherMapIsFatal)
{
    DECODEHELPERPLAN plan = SamplePlan();
    plan.bFlipCheckWord = true;
    MAPBYTES bytes = WriteDecodeHelper(plan);
    DECODEHELPER helper;
    EXPECT_DEATH(ReadHelper(bytes, InfoFor(plan), &helper), "false");
}
