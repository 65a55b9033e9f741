/*
 * Builds areas from plans with the map writer, decodes the bytes again with AREA and compares the
 * result with the plan. Helper describes the rule tables, ReadBack turns them into a DECODEHELPER,
 * and Decode reads one area with it, so the helper must be read first and from the same plan and
 * version the area was written with. Junctions and segments can change places on the way, which is
 * why the checks look them up through the AREALAYOUT that WriteArea fills. Further tests cover the
 * projection origin, lengths that are stored rather than computed, and damaged records.
 */
#include "gpslib/geodb/areadesc.h"

#include "lumora/base/tools/zqfixed.h"
#include "tools/mapwriter/roadwriter.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

// Runs during static initialisation, before any test body. The comma expression discards the
// call's result and gives the variable its value, so the variable exists only to trigger the call.
[[maybe_unused]] static const bool bAreadescTablesFilled = (ZQInitMathTables(), true);

// The bit width of the connection count is shifted past the low three bits, which leaves those for
// nFlags; the rules below pass 0, 1 or 2 there.
static JUNCRULE Junc(int nConnected, int nProhibited, BYTE nFlags = 0)
{
    return JUNCRULE{BYTE(nFlags | (BitWidth(DWORD(nConnected)) << 3)), 5, BYTE(nProhibited),
                    WORD(nConnected)};
}

// Members not set here stay zero through the empty initialiser. Both speed limit members get the
// same value, 50.
static SEGRULE Seg(int nFOW, BYTE nFlags = 0)
{
    SEGRULE rule = {};
    rule.FOW = BYTE(nFOW);
    rule.nFlags = nFlags;
    rule.Num_SpeedLimit = rule.nSpeedLimitOriginal = 50;
    return rule;
}

enum { R_ISOLATED, R_END, R_TWO, R_THREE_BANNED, R_THREE_TWIN, R_BORDER };

// Areas 1-2 are level 0, 3 level 1, 4 level 2, 5 level 3 and 6 level 4.
static DECODEHELPERPLAN Helper(DWORD nVersion)
{
    DECODEHELPERPLAN h;
    h.nVersion = nVersion;
    // Each entry is the last area of its level, not one past it: area 3 is above 2 and not above
    // 3, so it is level 1. Repeating 6 leaves levels 5 to 7 empty.
    WORD anEnds[TREELEVELS] = {2, 3, 4, 5, 6, 6, 6, 6};
    std::copy(anEnds, anEnds + TREELEVELS, h.anLevelEnd);
    // The order must follow the R_ enum, because the plans name a rule by its index.
    // R_THREE_BANNED, for example, is index 3: three connections and two banned turns.
    h.aJuncRules = {Junc(0, 0), Junc(1, 0), Junc(2, 0), Junc(3, 2), Junc(3, 0, 2), Junc(1, 0, 1)};
    h.aJuncRuleCounts = {5, 40, 30, 2, 2, 1};
    // Each table gets a plain rule at index 0 and a curved one at index 1. The road form varies
    // with the table number, so neighbouring tables differ.
    for (int t = 0; t < SEGRULE_TABLES; t++)
        h.aSegRules[t] = {Seg(t % 32), Seg(3, SEGFLAG_CURVED)};
    return h;
}

// Sends the plan through the writer and the reader, so areas are decoded with a helper that was
// itself read from bytes. Version and map id are taken from the plan to match what was written.
// EXPECT is used because ASSERT cannot stand in a function that returns a value.
static DECODEHELPER* ReadBack(const DECODEHELPERPLAN& plan, DECODEHELPER* pHelper)
{
    MAPBYTES bytes = WriteDecodeHelper(plan);
    RAWREADER reader;
    reader.InitBuffer(bytes.data(), DWORD(bytes.size()));
    DECODEHELPERINFO info;
    info.nVersion = plan.nVersion;
    info.nMapId = plan.nMapId;
    EXPECT_TRUE(pHelper->Read(reader, info));
    return pHelper;
}

// Returns the decoder's verdict instead of checking it, since the tests need both accepted and
// refused records.
static bool Decode(const MAPBYTES& bytes, DWORD nArea, DECODEHELPER* pHelper, DWORD nVersion,
                   AREA* pArea)
{
    RAWREADER reader;
    reader.InitBuffer(bytes.data(), DWORD(bytes.size()));
    AREADECODEINFO info;
    info.nVersion = nVersion;
    return pArea->Decode(reader, nArea, pHelper, nullptr, info);
}

// An id holds the area in its high 16 bits and the index in the low ones: A2 | 3 is 0x20003, entry
// 3 of area 2.
static const DWORD A1 = 1 << 16, A2 = 2 << 16;

// Six junctions in two latitude groups, a curved segment, a segment into area 2, a connection
// to a segment area 2 holds, a junction without connections, banned turns at one junction.
static AREAPLAN SampleArea()
{
    AREAPLAN a;
    a.nArea = 1;
    a.nWest = 1000000, a.nNorth = 2000000, a.nEast = 1100000, a.nSouth = 1900000;
    // The rule of a junction must promise as many connections as the segments and foreign entries
    // below give it. Junction 0 is named by segments 0, 1 and 2, so it needs a rule with three;
    // junction 4 is named by none.
    a.aJunctions = {
        {1010001, 1990000, 0, R_THREE_BANNED, 0, {{0, 1}, {2, 0}}},
        {1020000, 1995033, 0, R_TWO, 0, {}},
        {1030000, 1980000, 1, R_THREE_TWIN, (6 << 16) | 7, {}},
        {1040000, 1999000, 1, R_END, 0, {}},
        {1050000, 1950000, 0, R_ISOLATED, 0, {}},
        {1060000, 1960000, 1, R_BORDER, 0, {}},
    };
    // The second number picks the rule in Helper's tables, so the 1 selects the curved one. After
    // the road come a length and the extra length of a curve; -1 stands for a length that is not
    // given.
    a.aSegments = {
        {0, 0, A1 | 0, A1 | 1, 0},                      // repeat bit before any road
        {0, 1, A1 | 2, A1 | 0, A1 | 0, -1, 5},          // curved
        {2, 0, A1 | 0, A2 | 3, A2 | 9, 500},            // leaves the area
        {1, 0, A1 | 1, A1 | 2, 0},                      // road 0 through a neighbour entry 0
        {3, 0, A1 | 3, A1 | 2, A1 | 1},
    };
    a.aForeign = {{5, A2 | 4, A2 | 5}};
    return a;
}

typedef std::tuple<DWORD, DWORD, int> CONNECTION; // segment, other end, direction

// Collects into a set because the order of the connections is not what is tested. A connection
// listed twice would collapse and leave the set smaller than the expected one, so it still fails.
static std::set<CONNECTION> ConnectionsOf(const AREA& area, int i)
{
    std::set<CONNECTION> set;
    const JUNCTION* pJunc = area.GetJunction(i);
    for (int s = 0; s < pJunc->pRule->nConnectedSegments; s++) {
        const PATHDESC* p = area.GetPathDesc(pJunc, s);
        set.insert({p->nSegmentId, p->GetOtherEnd(), p->GetDirection()});
    }
    return set;
}

TEST(AREADECODE, WriterBuiltAreaRoundTripsExactly)
{
    // The versions lie on both sides of 99, where the projection origin changes, as the length
    // checks further down show.
    for (DWORD nVersion : {98u, 99u, 101u}) {
        SCOPED_TRACE(nVersion);
        DECODEHELPERPLAN plan = Helper(nVersion);
        DECODEHELPER helper;
        ReadBack(plan, &helper);
        AREAPLAN a = SampleArea();
        AREALAYOUT layout;
        MAPBYTES bytes = WriteArea(a, plan, 16, &layout);
        AREA area;
        ASSERT_TRUE(Decode(bytes, 1, &helper, nVersion, &area));
        ASSERT_EQ(area.nJuncNum, 6);
        ASSERT_EQ(area.GetSegNum(), 5);
        EXPECT_EQ(area.anSegClassEnd[0], 2);
        EXPECT_EQ(area.anJuncGroupEnd[0], 3) << "group 0 holds three junctions";

        // J and S turn a plan index into the id the decoded area uses. Which end has the smaller
        // id therefore depends on the layout, and the expected directions are worked out from it.
        auto J = [&](int n) { return A1 | DWORD(layout.aJunctionIndex[size_t(n)]); };
        auto S = [&](int n) { return A1 | DWORD(layout.aSegmentIndex[size_t(n)]); };
        for (int n = 0; n < 6; n++) {
            const JUNCTION* pJunc = area.GetJunction(layout.aJunctionIndex[size_t(n)]);
            const AREAJUNCPLAN& js = a.aJunctions[size_t(n)];
            // Positions come back on a grid of 64 units counted from the north-west corner.
            // Junction 0 lies 10,001 units east of the edge; 10,001 / 64 is 156, so it returns at
            // 156 * 64 = 9,984. The division truncates, which moves points west and north.
            EXPECT_EQ(pJunc->gc_Pos.gpHorizontal, a.nWest + (js.x - a.nWest) / 64 * 64) << n;
            EXPECT_EQ(pJunc->gc_Pos.gpVertical, a.nNorth - (a.nNorth - js.y) / 64 * 64) << n;
            EXPECT_EQ(pJunc->pRule->nConnectedSegments,
                      plan.aJuncRules[size_t(js.nRule)].nConnectedSegments);
            EXPECT_EQ(pJunc->R2Pair, js.R2Pair) << n;
        }
        for (int i = 1; i < 6; i++) {
            // The first junction of group 1 starts again from the north, so it is not compared
            // with the last one of group 0.
            if (area.anJuncGroupEnd[0] == i)
                continue;
            EXPECT_LE(area.GetJunction(i)->gc_Pos.gpVertical,
                      area.GetJunction(i - 1)->gc_Pos.gpVertical)
                << "north to south within a group";
        }

        // The segment from the smaller id runs from it: direction 0 there, 1 at the other end.
        std::set<CONNECTION> j0 = {{S(0), J(1), J(0) < J(1) ? 0 : 1},
                                   {S(1), J(2), J(0) < J(2) ? 0 : 1},
                                   {S(2), A2 | 3, 0}};
        EXPECT_EQ(ConnectionsOf(area, layout.aJunctionIndex[0]), j0);
        std::set<CONNECTION> j5 = {{A2 | 4, A2 | 5, 0}};
        EXPECT_EQ(ConnectionsOf(area, layout.aJunctionIndex[5]), j5);
        std::set<CONNECTION> j2 = {{S(1), J(0), J(2) < J(0) ? 0 : 1},
                                   {S(3), J(1), J(2) < J(1) ? 0 : 1},
                                   {S(4), J(3), J(2) < J(3) ? 0 : 1}};
        EXPECT_EQ(ConnectionsOf(area, layout.aJunctionIndex[2]), j2);

        // The sorted view must rise strictly, so a repeated segment id fails as well as a wrong
        // order.
        for (int i = 0; i < area.nJuncNum; i++) {
            const JUNCTION* pJunc = area.GetJunction(i);
            for (int s = 1; s < pJunc->pRule->nConnectedSegments; s++)
                EXPECT_LT(area.GetSortedPathDesc(pJunc, s - 1)->nSegmentId,
                          area.GetSortedPathDesc(pJunc, s)->nSegmentId);
        }
        const JUNCTION* pIsolated = area.GetJunction(layout.aJunctionIndex[4]);
        EXPECT_EQ(pIsolated->pRule->nConnectedSegments, 0);
        EXPECT_EQ(pIsolated->nFirstProhibited, 0u);
        const JUNCTION* pBanned = area.GetJunction(layout.aJunctionIndex[0]);
        // The second pair of the plan, {2, 0}. The area holds two pairs in total because the other
        // junctions ban nothing.
        EXPECT_EQ(area.GetProhibitedManuever(pBanned, 1)->nIndexFrom, 2);
        EXPECT_EQ(area.GetProhibitedManuever(pBanned, 1)->nIndexTo, 0);
        EXPECT_EQ(area.lProhibited.GetCount(), 2);

        GEOPROJ proj;
        // Distances depend on the origin, so it has to be the decoder's: the north-west corner
        // before version 99, the middle of the area from then on, here 1,050,000 and 1,950,000.
        if (nVersion < 99)
            proj.SetOrigin(a.nWest, a.nNorth);
        else
            proj.SetOrigin(a.nWest / 2 + a.nEast / 2, a.nNorth / 2 + a.nSouth / 2);
        const GEOCOORD& p0 = area.GetJunction(layout.aJunctionIndex[0])->gc_Pos;
        const GEOCOORD& p1 = area.GetJunction(layout.aJunctionIndex[1])->gc_Pos;
        const GEOCOORD& p2 = area.GetJunction(layout.aJunctionIndex[2])->gc_Pos;
        const GEOCOORD& pa = J(0) < J(1) ? p0 : p1;
        const GEOCOORD& pb = J(0) < J(1) ? p1 : p0;
        DWORD nStraight = DWORD(
            proj.Distance(pa.gpHorizontal, pa.gpVertical, pb.gpHorizontal, pb.gpVertical));
        EXPECT_NEAR(nStraight, 148, 3) << "10,000 and 5,000 units: about 150 m";
        EXPECT_EQ(area.GetSegment(layout.aSegmentIndex[0])->nSegmentLen, nStraight);
        const GEOCOORD& qa = J(0) < J(2) ? p0 : p2;
        const GEOCOORD& qb = J(0) < J(2) ? p2 : p0;
        // The plan stores 5 as the extra, so 10 is added to the straight distance.
        EXPECT_EQ(area.GetSegment(layout.aSegmentIndex[1])->nSegmentLen,
                  DWORD(proj.Distance(qa.gpHorizontal, qa.gpVertical, qb.gpHorizontal,
                                      qb.gpVertical)) + 10)
            << "curved: twice the stored extra";
        EXPECT_EQ(area.GetSegment(layout.aSegmentIndex[2])->nSegmentLen, 500u) << "explicit";

        DWORD anRoads[] = {0, A1 | 0, A2 | 9, 0, A1 | 1};
        for (int n = 0; n < 5; n++)
            EXPECT_EQ(area.GetSegment(layout.aSegmentIndex[size_t(n)])->nRoadId, anRoads[n]) << n;
        EXPECT_EQ(area.GetSegmentClass(S(2), -1), 2);
        EXPECT_EQ(area.GetSegmentClass(S(4), 5), 23);
        EXPECT_EQ(SegmentClassToFRC(23), 7);
    }
}

// Decodes one plan under versions 98 and 99 and expects different lengths. The origin is at
// latitude 600,000,000 for the first and at 550,000,000 for the second, while the junctions stay
// near the north edge, so the two projections scale east-west distances differently.
TEST(AREADECODE, OriginMovesWithTheVersion)
{
    DWORD anLengths[2];
    for (int v = 0; v < 2; v++) {
        DECODEHELPERPLAN plan = Helper(v ? 99 : 98);
        DECODEHELPER helper;
        ReadBack(plan, &helper);
        AREAPLAN a = SampleArea();
        a.nNorth = 600000000, a.nSouth = 500000000; // far north: the cosine changes fast
        // Moves the junctions as far as the north edge moved, from 2,000,000 to 600,000,000, so
        // each keeps its distance from that edge.
        for (AREAJUNCPLAN& j : a.aJunctions)
            j.y += 598000000;
        AREALAYOUT layout;
        MAPBYTES bytes = WriteArea(a, plan, 16, &layout);
        AREA area;
        ASSERT_TRUE(Decode(bytes, 1, &helper, plan.nVersion, &area));
        anLengths[v] = area.GetSegment(layout.aSegmentIndex[0])->nSegmentLen;
    }
    EXPECT_NE(anLengths[0], anLengths[1]);
}

TEST(AREADECODE, HighLevelsAndHighIndicesStoreLengths)
{
    DECODEHELPERPLAN plan = Helper(100);
    DECODEHELPER helper;
    ReadBack(plan, &helper);

    AREAPLAN high;
    high.nArea = 6;
    high.nWest = 0, high.nNorth = 100000, high.nEast = 100000, high.nSouth = 0;
    high.aJunctions = {{100, 90000, 0, R_END, 0, {}}, {200, 50000, 0, R_END, 0, {}}};
    // The ends are about 40,000 units apart, which at the scale of the first test would be near
    // 530 m. Reading back 1,234 shows that the length was not computed.
    high.aSegments = {{0, 0, (6 << 16) | 0, (6 << 16) | 1, 0, 1234}};
    MAPBYTES bytes = WriteArea(high, plan, 16);
    AREA area;
    ASSERT_TRUE(Decode(bytes, 6, &helper, 100, &area));
    EXPECT_EQ(area.GetSegment(0)->nSegmentLen, 1234u) << "level 4 stores every length";

    AREAPLAN wide;
    wide.nArea = 3;
    wide.nWest = 0, wide.nNorth = 100000, wide.nEast = 100000, wide.nSouth = 0;
    // All junctions share one position, so a computed length would be zero and could not pass for
    // the stored 4,000. The count of 32,770 puts the last one at index 32,769.
    wide.aJunctions.assign(32770, AREAJUNCPLAN{50000, 50000, 0, R_ISOLATED, 0, {}});
    wide.aJunctions[0].nRule = R_END;
    wide.aJunctions[32769].nRule = R_END;
    wide.aSegments = {{0, 0, (3 << 16) | 0, (3 << 16) | 32769, 0, 4000}};
    bytes = WriteArea(wide, plan, 16);
    AREA wideArea;
    ASSERT_TRUE(Decode(bytes, 3, &helper, 100, &wideArea));
    EXPECT_EQ(wideArea.GetSegment(0)->nSegmentLen, 4000u) << "an end at index 32,768 or more";
    // Only junction 0 comes before with a connection. Isolated junctions take no path entries, so
    // the running index is still 1.
    EXPECT_EQ(wideArea.GetJunction(32768)->nFirstPathDesc, 1u) << "isolated junctions";
}

TEST(AREADECODE, BrokenRecordsAreRefused)
{
    DECODEHELPERPLAN plan = Helper(101);
    DECODEHELPER helper;
    ReadBack(plan, &helper);
    MAPBYTES bytes = WriteArea(SampleArea(), plan, 16);
    // Tries every proper prefix, from no bytes at all to one byte short, each with a fresh AREA so
    // nothing carries over from the cut before.
    for (size_t nCut = 0; nCut < bytes.size(); nCut++) {
        MAPBYTES cut(bytes.begin(), bytes.begin() + long(nCut));
        AREA area;
        EXPECT_FALSE(Decode(cut, 1, &helper, 101, &area)) << nCut;
    }
    // The record keeps its full length here, so the refusal has to come from the count and not
    // from missing data at the end.
    MAPBYTES huge = bytes;
    huge[16] = 0xFF; // the junction count escapes into a number the record cannot hold
    huge[17] = 0xFF;
    AREA area;
    EXPECT_FALSE(Decode(huge, 1, &helper, 101, &area));
}
