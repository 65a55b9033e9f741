// What a road area holds beside its graph, read through the object cache from maps the
// writer builds: graphics records (shapes, road records, POIs) and extension records (house
// numbers, junction notes, POI links) with their house-number queries.
#include <gtest/gtest.h>

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areaext.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/poidata.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/streettable.h"
#include "gpslib/globals/appstate.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"

#include <random>

// Writes small maps from plans and reads them back through the database classes, comparing each
// record with its plan. LINEMAP or a grid plan describes the roads, AREACONTENT::Open turns the
// plan into bytes and a layout and opens them, and Gfx() or Ext() fetches an area's record.
// Objects fetched that way are held until TearDown, while those taken straight from pDB are
// released by the test itself. Plans must be complete before Open, since later changes do not
// reach the written bytes. The constant here fills the math tables during static initialisation,
// before a test runs.
[[maybe_unused]] static const bool bTablesFilled = (ZQInitMathTables(), true);

// One level-0 area (1) with junctions on a west-east line joined in order, and optionally a
// level-4 area (2) of the same shape. Segment i runs from junction i to i + 1; bCurved picks
// the curved rule.
struct LINEMAP {
    explicit LINEMAP(int nSegments, bool bUpperArea = false)
    {
        // Each entry is the last area number of its level. Levels 0 to 3 end at 1 and level 4 ends
        // at 2, so area 2 belongs to level 4 and levels 1 to 3 are empty.
        WORD anEnds[TREELEVELS] = {1, 1, 1, 1, 2, 2, 2, 2};
        for (int i = 0; i < TREELEVELS; i++)
            roads.helper.anLevelEnd[i] = bUpperArea ? anEnds[i] : 1;
        // A line needs rules for no more than two connected segments: its end junctions have one
        // and its inner junctions two.
        for (int n = 0; n <= 2; n++)
            roads.helper.aJuncRules.push_back(
                JUNCRULE{BYTE(BitWidth(DWORD(n)) << 3), 5, 0, WORD(n)});
        // Every table gets the same two rules, so index 0 is straight and index 1 curved whichever
        // table a segment uses. Curve() relies on that order.
        for (int t = 0; t < SEGRULE_TABLES; t++) {
            SEGRULE straight = {}, curved = {};
            straight.Num_SpeedLimit = straight.nSpeedLimitOriginal = 50;
            curved = straight;
            curved.nFlags = SEGFLAG_CURVED;
            roads.helper.aSegRules[t] = {straight, curved};
        }
        roads.helper.aStreetTypes = {u"Street", u"Road", u"Lane"};
        for (DWORD n = 1; n <= (bUpperArea ? 2u : 1u); n++) {
            AREAPLAN a;
            a.nArea = n;
            // Areas lie side by side: area 1 spans 64000 to 128000 from west to east and area 2
            // spans 128000 to 192000.
            a.nWest = 64000 * int32_t(n), a.nEast = a.nWest + 64000, a.nNorth = 64000, a.nSouth = 0;
            // There is one junction more than there are segments. Nine segments are the most that
            // fit: the last junction is then 640 + 57600 = 58240 from the west edge of an area
            // 64000 wide, and a tenth would fall outside.
            for (int j = 0; j <= nSegments; j++) {
                int nConnected = (j > 0) + (j < nSegments);
                a.aJunctions.push_back({a.nWest + 640 + 6400 * j, 32000, 0, nConnected, 0, {}});
            }
            for (int i = 0; i < nSegments; i++) {
                AREASEGPLAN s;
                // Ids hold the area number in the upper 16 bits and the index within the area in
                // the lower 16, so segment 0 of area 1 runs from 0x10000 to 0x10001.
                s.nFrom = (n << 16) | DWORD(i), s.nTo = (n << 16) | DWORD(i + 1);
                // All segments of an area name its road record 0, so a test that supplies its own
                // aRoads must put the road meant for them first.
                s.nRoadId = n << 16;
                s.nLength = n == 1 ? -1 : 200; // upper levels store their lengths
                a.aSegments.push_back(s);
            }
            roads.aAreas.push_back(a);
        }
    }
    // The reference points into the vector aAreas, so it is valid only while no area is added.
    AREAPLAN& Area() { return roads.aAreas[0]; }
    // Makes segment i curved with the given shape points.
    void Curve(int i, std::vector<std::pair<int32_t, int32_t>> aPoints)
    {
        Area().aSegments[size_t(i)].nRule = 1;
        // Shapes are matched to segments by index. Sizing the list to all segments gives the
        // straight ones an empty shape, and a second call keeps the shapes set before.
        Area().gfx.aShapes.resize(Area().aSegments.size());
        Area().gfx.aShapes[size_t(i)] = aPoints;
    }
    // In area 1 junction 0 lies at (64640, 32000), and each further junction is 6400 to the east.
    GEOCOORD Junction(int j)
    {
        return GEOCOORD(Area().aJunctions[size_t(j)].x, Area().aJunctions[size_t(j)].y);
    }

    MAPPLAN map;
    ROADMAPPLAN roads;
};

// Keeps the written map, its layout and the fetched records together for one test. A test that
// drops pDB early must first release and clear what is in held, because TearDown releases those
// objects through pDB.
class AREACONTENT : public GEODBTEST
{
protected:
    GEODB* Open(const LINEMAP& line) { return Open(line.map, line.roads); }
    GEODB* Open(const MAPPLAN& map, const ROADMAPPLAN& roads)
    {
        // The layout records where the writer put the records and how it numbered the POIs, so
        // tests can compare what they read with the writer's own account.
        bytes = WriteRoadMap(map, roads, &layout);
        return OpenOne(bytes);
    }
    AREAGFXDESC* Gfx(DWORD nArea = 1)
    {
        AREAGFXDESC* p = pDB->GetGfxArea(0, nArea);
        // A null result is stored too, and TearDown skips it, so a test can check for null after
        // the call.
        held.push_back(p);
        return p;
    }
    AREAEXT* Ext(DWORD nArea = 1)
    {
        AREAEXT* p = pDB->GetAreaExt(0, nArea);
        held.push_back(p);
        return p;
    }
    // The records go back before the base class tears down, since releasing them still needs the
    // open database.
    void TearDown() override
    {
        for (GEODBOBJ* p : held) {
            if (p)
                pDB->ReleaseObject(p);
        }
        held.clear();
        GEODBTEST::TearDown();
    }
    MAPBYTES bytes;
    ROADMAPLAYOUT layout;
    std::vector<GEODBOBJ*> held;
};

// The suites carry the names of the classes they test.
namespace suites
{
// ---- Graphics records ------------------------------------------------------------------------

class GFXAREA : public AREACONTENT
{
};

// The shape of a segment as absolute positions from its stored start.
static std::vector<GEOCOORD> ShapeOf(const AREAGFXDESC* pGfx, int nSegment, GEOCOORD start)
{
    std::vector<GEOCOORD> a;
    const GFXSHAPE* pShape = pGfx->GetShape(nSegment);
    // A straight segment has a shape with no points, so the loop does not run and the result is
    // empty.
    for (DWORD k = 0; k < pShape->nPoints; k++) {
        const GFXPOINT* p = pGfx->GetPoint(pShape->nFirst + k);
        // Offsets are in steps of 64 units and count from the previous point, not from the start.
        // They add up in start, which is a copy, so the caller's position does not change.
        start.Add(64 * p->dx, 64 * p->dy);
        a.push_back(start);
    }
    return a;
}

TEST_F(GFXAREA, ShapePointsReadByTheirCodingBits)
{
    // Segment 0: points straight north of the start (dx coding 0) then east; segment 1: one
    // point south-west and one north-east (both codings signed); segment 2 straight.
    LINEMAP line(3);
    GEOCOORD j0 = line.Junction(0), j1 = line.Junction(1);
    // Both points become the step (0, 10): 10 x 64 = 640, and twice that is 1280.
    line.Curve(0,
               {{j0.gpHorizontal, j0.gpVertical + 640}, {j0.gpHorizontal, j0.gpVertical + 1280}});
    // From the junction the first step is (-2, -3). The second goes from there to the other side,
    // (384, 256) in units or (6, 4) in steps, so both axes need both signs.
    line.Curve(1, {{j1.gpHorizontal - 128, j1.gpVertical - 192},
                   {j1.gpHorizontal + 256, j1.gpVertical + 64}});
    line.Area().gfx.aShapeFlags = {1, 0, 0};
    Open(line);
    AREAGFXDESC* pGfx = Gfx();
    ASSERT_NE(pGfx, nullptr);
    // Straight segments have an entry as well, which keeps the shape index equal to the segment
    // index.
    ASSERT_EQ(pGfx->lShapes.GetCount(), 3);
    std::vector<GEOCOORD> a0 = ShapeOf(pGfx, 0, j0);
    ASSERT_EQ(a0.size(), 2u);
    EXPECT_EQ(pGfx->GetPoint(0)->dx, 0);
    EXPECT_EQ(a0[1], GEOCOORD(j0.gpHorizontal, j0.gpVertical + 1280));
    EXPECT_EQ(pGfx->GetShape(0)->nFlag, 1);
    std::vector<GEOCOORD> a1 = ShapeOf(pGfx, 1, j1);
    ASSERT_EQ(a1.size(), 2u);
    EXPECT_EQ(a1[0], GEOCOORD(j1.gpHorizontal - 128, j1.gpVertical - 192));
    EXPECT_EQ(a1[1], GEOCOORD(j1.gpHorizontal + 256, j1.gpVertical + 64));
    EXPECT_EQ(pGfx->GetShape(1)->nFlag, 0);
    // The points of all shapes share one list. Segment 0 took entries 0 and 1, so segment 1 starts
    // at 2.
    EXPECT_EQ(pGfx->GetShape(1)->nFirst, 2u);
    EXPECT_EQ(pGfx->GetShape(2)->nPoints, 0);
}

TEST_F(GFXAREA, ARecordReadsItsOwnRoadAreaAndShapesRunFromTheStoredStart)
{
    // The segment is given from its east end: its points are stored from the west end.
    LINEMAP line(1);
    // After the swap the plan runs from junction 1 to junction 0, and Curve() takes its points in
    // that direction.
    std::swap(line.Area().aSegments[0].nFrom, line.Area().aSegments[0].nTo);
    GEOCOORD j0 = line.Junction(0), j1 = line.Junction(1);
    line.Curve(0, {{j1.gpHorizontal - 64, j1.gpVertical + 64},
                   {j0.gpHorizontal + 64, j0.gpVertical + 128}});
    Open(line);
    AREAGFXDESC* pGfx = Gfx();
    ASSERT_NE(pGfx, nullptr);
    std::vector<GEOCOORD> a = ShapeOf(pGfx, 0, j0);
    ASSERT_EQ(a.size(), 2u);
    // The point given last comes first on reading, because the stored order starts at the west
    // end. A caller that adds the offsets to the east junction would get wrong positions.
    EXPECT_EQ(a[0], GEOCOORD(j0.gpHorizontal + 64, j0.gpVertical + 128));
    // The map's only area is number 1, so the numbers on either side of it give null instead of an
    // object.
    EXPECT_EQ(pDB->GetGfxArea(0, 0), nullptr);
    EXPECT_EQ(pDB->GetGfxArea(0, 2), nullptr);
}

TEST_F(GFXAREA, RoadRecordsCarryKindsKeysAnchorsAndLinks)
{
    // The upper area exists so that a link can name area 2.
    LINEMAP line(2, true);
    GFXROADPLAN base, local, foreign, plain;
    // Name key 1 is left out and must read as 0, which shows that the keys after a gap keep their
    // places.
    base.anNameKey[0] = 7, base.anNameKey[2] = 900000;
    base.nStreetType = 2, base.nAnchor = 1, base.nLink = (1 << 16) | 1;
    // The zero between the two equal settlements is kept on reading, so nSettlementChoice can be
    // used as an index into the list as it was given.
    base.aSettlements = {5, 0, 5}, base.aPostcodes = {70000}, base.nSettlementChoice = 2;
    local.bBase = false, local.anNameKey[1] = 8, local.nAnchor = 2, local.nLink = (1 << 16) | 2;
    // The link is read back as a plain number. The plan gives area 2 no road records, so reading a
    // record does not look up the road it links to.
    foreign.bBase = false, foreign.nLink = (2 << 16) | 300, foreign.nStreetType = 3;
    plain.bBase = false;
    line.Area().gfx.aRoads = {base, local, foreign, plain};
    Open(line);
    AREAGFXDESC* pGfx = Gfx();
    ASSERT_NE(pGfx, nullptr);
    ASSERT_EQ(pGfx->nRoadCnt, 4);
    const GFXROAD* r = pGfx->GetRoad(0);
    EXPECT_TRUE(r->IsBase());
    EXPECT_EQ(r->GetStreetType(), 2);
    EXPECT_EQ(r->anNameKey[0], 7u);
    EXPECT_EQ(r->anNameKey[1], 0u);
    EXPECT_EQ(r->anNameKey[2], 900000u);
    // The plan gives the anchor as an index within the area; the record holds the full junction
    // id, 0x10001.
    EXPECT_EQ(r->nAnchorJunction, (1u << 16) | 1);
    EXPECT_EQ(r->nLink, (1u << 16) | 1);
    EXPECT_EQ(r->nSettlementChoice, 2);
    ASSERT_EQ(r->nSettlementCount, 3u);
    EXPECT_EQ(pGfx->GetSettlement(r, 0), 5u);
    EXPECT_EQ(pGfx->GetSettlement(r, 1), 0u);
    ASSERT_EQ(r->nPostcodeCount, 1u);
    EXPECT_EQ(pGfx->GetPostcode(r, 0), 70000u);
    struct CASE {
        int nRoad;
        DWORD nLink;
        int nStreetType;
    } aCases[] = {{1, (1u << 16) | 2, 0}, {2, (2u << 16) | 300, 3}, {3, 0, 0}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nRoad);
        const GFXROAD* p = pGfx->GetRoad(c.nRoad);
        EXPECT_FALSE(p->IsBase());
        EXPECT_EQ(p->nLink, c.nLink);
        EXPECT_EQ(p->GetStreetType(), c.nStreetType);
        EXPECT_EQ(p->nSettlementCount + p->nPostcodeCount, 0u);
        // Without settlements there is nothing to choose, and -1 says so; 0 would mean the first
        // entry.
        EXPECT_EQ(p->nSettlementChoice, -1);
    }
    // There are four records, so index 4 is the first one out of range. The call runs in a child
    // process, which leaves this test's database as it was.
    EXPECT_DEATH(pGfx->GetRoad(4), "");
}

TEST_F(GFXAREA, PoisFollowTheGroupRules)
{
    LINEMAP line(1);
    line.roads.aBrands = {{2, 1, {{u"Ignored", u""}}},
                          {3, 2, {{u"Brand A", u"a"}, {u"Brand B", u"b"}}}};
    AREAPLAN& a = line.Area();
    auto poi = [&](WORD g, WORD s, WORD brand, DWORD imp, DWORD name) {
        GFXPOIPLAN p;
        // The row comes from the number of POIs added so far, so each gets its own y. The loop
        // below uses that to show that POI i is really the i-th one added.
        p.x = a.nWest + 64 * 5, p.y = a.nNorth - 64 * (3 + int32_t(a.gfx.aPois.size()));
        p.nGroup = g, p.nSubGroup = s, p.nBrand = brand, p.nImportance = imp, p.nNameKey = name;
        a.gfx.aPois.push_back(p);
    };
    // This gives 100 - 7 = 93. The groups 2, 3 and 4 below also store importance 0 but read back
    // 0, so the replacement does not apply to them.
    poi(0, 7, 0, 0, 11);   // importance 0: 100 - subgroup
    poi(0, 3, 0, 42, 0);   // kept
    poi(2, 1, 0, 0, 12);   // a brand record, but no brand bits
    // Group 15 stands before group 3 here on purpose: an area's record keeps the order in which
    // its POIs were added and does not sort them by group.
    poi(15, 0, 0, 0, 300); // position, name and group only
    poi(3, 2, 2, 0, 13);   // brand number read
    poi(4, 9, 0, 0, 14);   // no brand record
    Open(line);
    AREAGFXDESC* pGfx = Gfx();
    ASSERT_NE(pGfx, nullptr);
    ASSERT_EQ(pGfx->GetPoiCount(), 6);
    struct EXPECTED {
        WORD nGroup, nSubGroup, nBrand;
        DWORD nImportance, nName;
    } aExpected[] = {{0, 7, 0, 93, 11},  {0, 3, 0, 42, 0}, {2, 1, 0, 0, 12},
                     {15, 0, 0, 0, 300}, {3, 2, 2, 0, 13}, {4, 9, 0, 0, 14}};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const GFXPOI* p = pGfx->GetPoi(i);
        EXPECT_EQ(p->nGroupId, aExpected[i].nGroup);
        EXPECT_EQ(p->nSubGroup, aExpected[i].nSubGroup);
        EXPECT_EQ(p->nBrand, aExpected[i].nBrand);
        EXPECT_EQ(p->nImportance, aExpected[i].nImportance);
        EXPECT_EQ(p->nShortNameId, aExpected[i].nName);
        EXPECT_EQ(p->x, a.nWest + 64 * 5);
        EXPECT_EQ(p->y, a.nNorth - 64 * (3 + i));
    }
}

TEST_F(GFXAREA, ARecordWithoutPoisEndsAfterTheCount)
{
    // The record's last bits are the POI count: were POI parameters read, it would be cut.
    LINEMAP line(1);
    Open(line);
    AREAGFXDESC* pGfx = Gfx();
    ASSERT_NE(pGfx, nullptr);
    EXPECT_EQ(pGfx->GetPoiCount(), 0);
    EXPECT_EQ(pGfx->nRoadCnt, 1); // the plain road the segment names
    // aGfxEnd[n] is the end of area n's record, and entry 0 is where the first one begins, so the
    // difference is the length of area 1's record.
    DWORD nBytes = layout.aGfxEnd[1] - layout.aGfxEnd[0];
    EXPECT_LE(nBytes, 8u);
}

TEST_F(GFXAREA, GridStreetsLinkAcrossAreasInARing)
{
    GRIDMAPPLAN plan;
    plan.nCols = 3, plan.nRows = 1;
    GRIDMAP grid = BuildGridMap(plan);
    Open(grid.map, grid.roads);
    DWORD nArea = grid.AreaOf(0, 0);
    DWORD nId = nArea << 16; // row 0's record in the westernmost area
    std::vector<DWORD> aSeen;
    // Three areas are visited and the fourth step is back at the first, so the base record appears
    // at i = 0 and i = 3.
    for (int i = 0; i < 4; i++) {
        aSeen.push_back(nId);
        AREAGFXDESC* pGfx = pDB->GetGfxArea(0, nId >> 16);
        ASSERT_NE(pGfx, nullptr);
        const GFXROAD* r = pGfx->GetRoad(int(nId & 0xFFFF));
        EXPECT_EQ(r->IsBase(), i % 3 == 0);
        // The name key is repeated in each area's record, so a street's name can be had without
        // following the links to its base.
        EXPECT_EQ(r->anNameKey[0], 1u);
        nId = r->nLink;
        // Released at once and not through Gfx(), because nId already holds the next record's id
        // and nothing else from this one is needed.
        pDB->ReleaseObject(pGfx);
    }
    EXPECT_EQ(aSeen[3], aSeen[0]);
    EXPECT_NE(aSeen[1] >> 16, aSeen[0] >> 16);
}

// ---- Extension records -----------------------------------------------------------------------

static HOUSESIDEPLAN Range(int nType, int32_t nFirst, int32_t nLast)
{
    // First may be larger than last for a side that counts down. For even and odd sides both ends
    // must have the right parity.
    HOUSESIDEPLAN s;
    s.nType = nType, s.nFirst = nFirst, s.nLast = nLast;
    return s;
}

static HOUSESIDEPLAN List(std::vector<int32_t> a)
{
    HOUSESIDEPLAN s;
    s.nType = HOUSE_LIST, s.aNumbers = a;
    return s;
}

// Segments with the given first sides; second sides hold the reversed first sides of the
// following case so both sides are read.
class AREAEXT : public AREACONTENT
{
protected:
    ::AREAEXT* OpenSides(const std::vector<HOUSESIDEPLAN>& aFirst,
                         const std::vector<HOUSESIDEPLAN>& aSecond = {})
    {
        // Inside this namespace the plain name AREAEXT means the test class, so the database class
        // has to be written with a leading ::. Second sides that are not given become sides
        // without numbers.
        LINEMAP line(int(aFirst.size()));
        for (size_t i = 0; i < aFirst.size(); i++)
            line.Area().ext.aSides.push_back(
                {aFirst[i], i < aSecond.size() ? aSecond[i] : HOUSESIDEPLAN()});
        Open(line);
        return Ext();
    }
};

TEST_F(AREAEXT, SideRecordsDeriveTheirNumbers)
{
    // Stored as: type 1 start 10 length 3; type 3 start 0 length -4; type 4 start 6 gaps
    // 3, 1, 0; escaped starts and lengths; types 2 and 5.
    ::AREAEXT* pExt =
        OpenSides({Range(HOUSE_EVEN, 12, 18), Range(HOUSE_ALL, 1, -3), List({7, 9, 9}),
                   Range(HOUSE_ALL, 301, 601), Range(HOUSE_ALL, 257, -100),
                   Range(HOUSE_ODD, 11, 31), Range(5, 3, 4)},
                  {HOUSESIDEPLAN(), List({20, 4, 1000})});
    ASSERT_NE(pExt, nullptr);
    struct EXPECTED {
        int nSegment;
        bool bFirst;
        int type;
        // For a range these are the first and last house number. For a list they are indexes into
        // lHouseNumbers, the end not included: segment 2 owns entries 3, 4 and 5. An even side
        // stored with start 10 and length 3 gives 10 + 2 = 12 and 12 + 3 x 2 = 18.
        int32_t nFirst, nLast;
    } aCases[] = {{0, true, 1, 12, 18},   {1, true, 3, 1, -3},     {2, true, 4, 3, 6},
                  {3, true, 3, 301, 601}, {4, true, 3, 257, -100}, {5, true, 2, 11, 31},
                  {6, true, 5, 3, 4},     {0, false, 0, 0, 0},     {1, false, 4, 0, 3}};
    for (const EXPECTED& c : aCases) {
        // Numbers the sides in one row for the failure text: segment 1's second side is 1 x 2 + 1
        // = 3.
        SCOPED_TRACE(c.nSegment * 2 + !c.bFirst);
        const HOUSERANGE* p = pExt->GetSide(c.nSegment, c.bFirst);
        EXPECT_EQ(p->type, c.type);
        EXPECT_EQ(p->nFirst, c.nFirst);
        EXPECT_EQ(p->nLast, c.nLast);
    }
    // Ranges add nothing to this list; the six entries are the three numbers of each of the two
    // lists.
    ASSERT_EQ(pExt->lHouseNumbers.GetCount(), 6);
    // Segment 1's second side is read before segment 2's first.
    int32_t aNumbers[] = {20, 4, 1000, 7, 9, 9};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(pExt->lHouseNumbers[i], aNumbers[i]);
}

TEST_F(AREAEXT, FindHouseNumberOnRangesAndLists)
{
    ::AREAEXT* pExt = OpenSides({Range(HOUSE_EVEN, 12, 18), Range(HOUSE_ODD, 11, 31),
                                 Range(HOUSE_ALL, 20, 10), List({7, 9, 12, 9}), Range(6, 1, 9)});
    ASSERT_NE(pExt, nullptr);
    struct CASE {
        int nSegment;
        int32_t h;
        int nResult;
        // The position runs along the side in units of 1/65536 and points to the middle of the
        // found number's share. The fraction is cut off: 20 is the first of 11 numbers, 0.5 x
        // 65536 / 11 = 2978.9, which gives 2978.
        int32_t nFound, nPosition;
    } aCases[] = {
        {0, 15, HOUSEFIND_NONE, 0, 0},
        {0, 14, HOUSEFIND_EXACT, 14, 24576},   // (1 + 0.5) x 65536 / 4
        {0, 2, HOUSEFIND_NEAREST, 12, 8192},   // before the start
        {1, 41, HOUSEFIND_NEAREST, 31, 62557}, // (10 + 0.5) x 65536 / 11
        {1, 40, HOUSEFIND_NONE, 0, 0},
        {2, 25, HOUSEFIND_NEAREST, 20, 2978}, // a side counting down
        {2, 13, HOUSEFIND_EXACT, 13, 44683},  // (7 + 0.5) x 65536 / 11
        {3, 9, HOUSEFIND_EXACT, 9, 24576},    // the first of the equal numbers
        {3, 11, HOUSEFIND_NEAREST, 12, 40960},
        {3, 8, HOUSEFIND_NEAREST, 7, 8192}, // a tie keeps the first
        {4, 5, HOUSEFIND_NONE, 0, 0},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nSegment << " " << c.h);
        int32_t nPosition = -1, nFound = 0;
        EXPECT_EQ(pExt->FindHouseNumber(c.nSegment, true, c.h, &nPosition, &nFound), c.nResult);
        // The two outputs mean something only when a number was found, so they are not compared
        // otherwise.
        if (c.nResult != HOUSEFIND_NONE) {
            EXPECT_EQ(nFound, c.nFound);
            EXPECT_EQ(nPosition, c.nPosition);
        }
    }
    int32_t nPosition, nFound;
    // A side without numbers gives HOUSEFIND_NONE, the same answer as a number that does not
    // match.
    EXPECT_EQ(pExt->FindHouseNumber(0, false, 14, &nPosition, &nFound), HOUSEFIND_NONE);
}

TEST_F(AREAEXT, HouseNumberAtAPositionAndRanges)
{
    ::AREAEXT* pExt = OpenSides({List({7, 9, 12}), Range(HOUSE_EVEN, 12, 18),
                                 Range(HOUSE_ALL, 5, 1), Range(HOUSE_ODD, 1, 1)});
    ASSERT_NE(pExt, nullptr);
    struct CASE {
        int nSegment;
        // The side is cut into equal shares, one for each number. Halfway along 12, 14, 16, 18 is
        // 4 x 0.5 = 2, the third number, 16. The far end, 65536, would give index 4 and has to
        // stay at the last number, 18.
        int32_t nPosition, nNumber;
    } aCases[] = {{0, 0, 7},      {0, 32768, 9}, {0, 65536, 12}, {1, 0, 12},   {1, 32768, 16},
                  {1, 65536, 18}, {2, 65536, 1}, {2, 16384, 4},  {3, 65536, 1}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nSegment << " " << c.nPosition);
        int32_t n = -1;
        EXPECT_TRUE(pExt->GetHouseNumberAt(c.nSegment, true, c.nPosition, &n));
        EXPECT_EQ(n, c.nNumber);
    }
    int32_t n;
    // Here the return value is the only sign that the side has no numbers, so a caller must check
    // it before using n.
    EXPECT_FALSE(pExt->GetHouseNumberAt(0, false, 0, &n));
    int32_t nLow, nHigh;
    ASSERT_TRUE(pExt->GetHouseNumberRange(0, true, &nLow, &nHigh));
    EXPECT_EQ(nLow, 7);
    EXPECT_EQ(nHigh, 12);
    // This side counts down from 5 to 1, yet the lower number comes back in nLow. The result says
    // nothing about the direction of the numbering.
    ASSERT_TRUE(pExt->GetHouseNumberRange(2, true, &nLow, &nHigh));
    EXPECT_EQ(nLow, 1);
    EXPECT_EQ(nHigh, 5);
    EXPECT_FALSE(pExt->GetHouseNumberRange(3, false, &nLow, &nHigh));
}

TEST_F(AREAEXT, JunctionNotesAndTheirCodeExchange)
{
    struct CASE {
        // The exchange depends on both the version and the map id: the same id swaps in version 97
        // and not in 98, and two ids that differ only in the bits from 3 up (3 against 4) give
        // different answers.
        DWORD nVersion, nMapId;
        bool bSwap;
        BYTE nStoredCode, nReadCode;
    } aCases[] = {
        {97, 4u << 25 | 0x400, true, 2, 4},
        {97, 4u << 25 | 0x400, true, 4, 2},
        {97, 4u << 25 | 0x400, true, 3, 3},
        {98, 4u << 25 | 0x400, false, 2, 2},
        {97, 3u << 25 | 0x400, false, 2, 2},
        {97, 1u << 25 | 8u << 18 | 3u << 3, true, 4, 2},
        {97, 1u << 25 | 8u << 18 | 4u << 3, false, 4, 4},
        {97, 6u << 25 | 3u << 18, true, 2, 4},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nVersion << " " << std::hex << c.nMapId);
        EXPECT_EQ(AreaExtSwapsCodes(c.nVersion, c.nMapId), c.bSwap);
        LINEMAP line(2);
        line.map.nVersion = c.nVersion, line.map.nMapId = c.nMapId;
        // A plan entry holds the junction, the from and to values and the code. Junction 1 has two
        // notes, so a junction may appear more than once in the list.
        line.Area().ext.aNotes = {{1, 0, 1, c.nStoredCode}, {1, 1, 0, 5}, {2, 0, 0, 3}};
        Open(line);
        ::AREAEXT* pExt = pDB->GetAreaExt(0, 1);
        ASSERT_NE(pExt, nullptr);
        ASSERT_EQ(pExt->lJunctionNotes.GetCount(), 3);
        const JUNCTIONNOTE& n = pExt->lJunctionNotes[0];
        EXPECT_EQ(n.nJunction, 1);
        EXPECT_EQ(n.nFrom, 0);
        EXPECT_EQ(n.nTo, 1);
        EXPECT_EQ(n.nCode, c.nReadCode);
        EXPECT_EQ(pExt->lJunctionNotes[2].nJunction, 2);
        // The junctions with notes are known without walking the list; junction 0 has none.
        EXPECT_TRUE(pExt->MayHaveJunctionNotes(1));
        EXPECT_TRUE(pExt->MayHaveJunctionNotes(2));
        EXPECT_FALSE(pExt->MayHaveJunctionNotes(0));
        // Each case opens its own map. The record is fetched without Ext() and released here,
        // because an entry left in held would outlive the database that the next line deletes.
        pDB->ReleaseObject(pExt);
        pDB.reset();
    }
}

TEST_F(AREAEXT, PoiLinksRepeatKeysAndNoDataPoisKeepTheirLink)
{
    LINEMAP line(1);
    AREAPLAN& a = line.Area();
    // The three arrays are read by column. Neighbouring POIs share a settlement, a postcode or
    // neither, and a POI with 0 for both follows one with values, so a repeated key has to be told
    // apart from an absent one.
    DWORD aSettlement[] = {5, 5, 0, 9, 9};
    DWORD aPostcode[] = {3, 4, 0, 4, 0};
    WORD aGroup[] = {1, 1, POIGROUP_NODATA, 2, 2};
    for (int i = 0; i < 5; i++) {
        GFXPOIPLAN p;
        p.x = a.nWest + 64 * i, p.y = a.nNorth;
        p.nGroup = aGroup[i], p.nSettlement = aSettlement[i], p.nPostcode = aPostcode[i];
        a.gfx.aPois.push_back(p);
    }
    Open(line);
    ::AREAEXT* pExt = Ext();
    ASSERT_NE(pExt, nullptr);
    ASSERT_EQ(pExt->lPoiLinks.GetCount(), 5);
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        const POILINK& l = pExt->lPoiLinks[i];
        EXPECT_EQ(l.nSettlement, aSettlement[i]);
        EXPECT_EQ(l.nPostcode, aPostcode[i]);
        EXPECT_EQ(l.nPoiNumber, layout.aPoiNumbers[0][size_t(i)]);
    }
    // Numbers run by group: the two group-1 POIs first, the group-15 one last.
    EXPECT_EQ(pExt->lPoiLinks[0].nPoiNumber, 0u);
    // Links stay in the area's own order while POI numbers follow the groups: group 1 takes 0 and
    // 1, group 2 takes 2 and 3, and the third POI, in group 15, gets 4.
    EXPECT_EQ(pExt->lPoiLinks[2].nPoiNumber, 4u);
}

TEST_F(AREAEXT, UpperClassAreasHaveEmptyRecords)
{
    LINEMAP line(2, true);
    // Sides are planned for the upper area so that the test shows the writer leaving them out: the
    // two record ends compared below are equal, which means a length of zero.
    line.roads.aAreas[1].ext.aSides = {{List({5}), HOUSESIDEPLAN()}};
    Open(line);
    EXPECT_EQ(layout.aExtEnd[2], layout.aExtEnd[1]);
    ::AREAEXT* pUpper = Ext(2);
    ASSERT_NE(pUpper, nullptr);
    EXPECT_TRUE(pUpper->IsEmpty());
    EXPECT_EQ(pUpper->lPoiLinks.GetCount(), 0);
    ::AREAEXT* pLower = Ext(1);
    ASSERT_NE(pLower, nullptr);
    // Two segments with two sides each give four entries, although the plan names no house numbers
    // at all.
    EXPECT_EQ(pLower->lSides.GetCount(), 4);

    // A few zero bytes in place of the empty record read as empty too.
    AREA* pArea = pDB->GetArea(0, 2);
    DECODEHELPER* pHelper = pDB->GetDecodeHelper(0);
    BYTE aZeros[3] = {};
    RAWREADER reader;
    // The record is read straight from this buffer, with the real area and helper of the open map,
    // so that the bytes can differ from what the writer produces.
    reader.InitBuffer(aZeros, sizeof(aZeros));
    AREAEXTHEADER header;
    ::AREAEXT ext;
    EXPECT_TRUE(ext.Read(reader, *pArea, *pHelper, header, AREAEXTREADINFO()));
    EXPECT_TRUE(ext.IsEmpty());
    // These two came directly from pDB and are not in held, so TearDown would not release them.
    pDB->ReleaseObject(pHelper);
    pDB->ReleaseObject(pArea);
}

TEST_F(AREAEXT, AListWhoseGapsNeverEndIsCorrupt)
{
    HOUSESIDEPLAN s = List({1, 3, 5});
    s.bUnending = true;
    LINEMAP line(1);
    line.Area().ext.aSides = {{s, HOUSESIDEPLAN()}};
    Open(line);
    // Opening the map succeeds; the fault shows only when the record is loaded. The process ends
    // with exit code 1 instead of crashing, and because that happens in a child process, nothing
    // is added to this test's held list.
    EXPECT_EXIT(Ext(), testing::ExitedWithCode(1), "File corrupt");
}

// Random house-number patterns, as a converter makes them from real addresses: no numbers,
// one number, a few listed numbers, regular runs on one or both sides, small and escaped
// starts, rising and falling. Every side must read back as it was written.
static HOUSESIDEPLAN RandomHouseSide(std::mt19937& random, int nKinds)
{
    // Gives 0 to n - 1. The division is unsigned, so the result is not negative; n must be above
    // 0.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Small numbers share table entries; large ones need the escapes.
    auto number = [&]() { return pick(4) == 0 ? 1 + pick(2000) : 1 + pick(40); };
    // nKinds limits what a map can contain: 1 gives only sides without numbers, 2 adds single
    // numbers, 3 adds longer lists, and 4 or 5 add ranges, with 5 making ranges twice as likely.
    switch (pick(nKinds)) {
    case 0:
        return HOUSESIDEPLAN();
    case 1:
        return List({number()});
    case 2: {
        // Two to six numbers, neither sorted nor unique, so a list may fall or repeat.
        std::vector<int32_t> a(size_t(2 + pick(5)));
        for (int32_t& n : a)
            n = number();
        return List(a);
    }
    default: {
        int nType = 1 + pick(3), nStep = nType == HOUSE_ALL ? 1 : 2;
        // Doubling makes the start even, and the odd type adds 1, so the start has the parity of
        // its type.
        int32_t nFirst = number() * 2 + (nType == HOUSE_ODD ? 1 : 0);
        // The count runs from -200 to 199. Whole steps keep the parity of the last number, and a
        // falling side may pass below zero: start 2 with -200 steps of 2 ends at -398.
        int32_t nCount = pick(400) - 200;
        return Range(nType, nFirst, nFirst + nCount * nStep);
    }
    }
}

TEST_F(AREAEXT, RandomHousePatternsReadBackAsWritten)
{
    // A fixed seed gives the same patterns in each run, so the round named in a failure can be
    // repeated.
    std::mt19937 random(44);
    for (int nRound = 0; nRound < 150; nRound++) {
        SCOPED_TRACE("round " + std::to_string(nRound));
        // Some maps use only lists, some only one kind of side.
        int nKinds = 1 + int(random() % 5);
        // One to nine segments, which is as many as LINEMAP can place inside an area.
        int nSegments = 1 + int(random() % 9);
        LINEMAP line(nSegments, true);
        // Both areas of level 0, so that the tables are shared by two records.
        for (int l = 0; l < TREELEVELS; l++)
            line.roads.helper.anLevelEnd[l] = 2;
        // Values in a braced list are evaluated from left to right, so the first side draws its
        // random numbers before the second and the plans stay the same for the seed.
        for (AREAPLAN& a : line.roads.aAreas) {
            for (int i = 0; i < nSegments; i++)
                a.ext.aSides.push_back(
                    {RandomHouseSide(random, nKinds), RandomHouseSide(random, nKinds)});
        }
        Open(line);
        for (DWORD nArea = 1; nArea <= 2; nArea++) {
            ::AREAEXT* pExt = Ext(nArea);
            ASSERT_NE(pExt, nullptr);
            ASSERT_EQ(pExt->lSides.GetCount(), 2 * nSegments);
            const AREAEXTPLAN& ext = line.roads.aAreas[nArea - 1].ext;
            for (int i = 0; i < nSegments; i++) {
                for (bool bFirst : {true, false}) {
                    SCOPED_TRACE(std::to_string(nArea) + ": " + std::to_string(i) +
                                 (bFirst ? " first" : " second"));
                    const HOUSESIDEPLAN& plan =
                        bFirst ? ext.aSides[size_t(i)].first : ext.aSides[size_t(i)].second;
                    const HOUSERANGE* p = pExt->GetSide(i, bFirst);
                    ASSERT_EQ(p->type, plan.nType);
                    if (plan.nType == HOUSE_LIST) {
                        std::vector<int32_t> aRead;
                        // The numbers are collected through the side's index range, so a wrong
                        // start or end shows up as a difference from the plan just as a wrong
                        // number does.
                        for (int k = p->nFirst; k < p->nLast; k++)
                            aRead.push_back(pExt->lHouseNumbers[k]);
                        EXPECT_EQ(aRead, plan.aNumbers);
                    } else if (plan.nType != HOUSE_NONE) {
                        EXPECT_EQ(p->nFirst, plan.nFirst);
                        EXPECT_EQ(p->nLast, plan.nLast);
                    }
                }
            }
        }
        // This is TearDown's work done once a round: the records are released while pDB is still
        // there, and clear() keeps TearDown from releasing them again. If a check above ends the
        // test early, TearDown finds them still in held.
        for (GEODBOBJ* p : held)
            pDB->ReleaseObject(p);
        held.clear();
        pDB.reset();
    }
}

// ---- Brand table and POI structure -----------------------------------------------------------

class POITABLE : public AREACONTENT
{
};

TEST_F(POITABLE, BrandTableAndStructureNumberThePois)
{
    LINEMAP line(1);
    // Two records have the same group and subgroup. Find returns the first, so "Shadowed" must not
    // appear in the set below.
    line.roads.aBrands = {{5, 2, {{u"Alpha", u"A"}}}, {5, 2, {{u"Shadowed", u""}}}};
    AREAPLAN& a = line.Area();
    auto add = [&](WORD g, WORD s, WORD brand, int n) {
        for (int i = 0; i < n; i++) {
            GFXPOIPLAN p;
            // Rows of 500 keep the POIs inside the area: the last one of a row is 499 x 64 = 31936
            // from the west edge. The 146 POIs of this test fill part of the first row.
            p.x = a.nWest + 64 * int32_t(a.gfx.aPois.size() % 500);
            p.y = a.nNorth - 64 * int32_t(a.gfx.aPois.size() / 500);
            p.nGroup = g, p.nSubGroup = s, p.nBrand = brand;
            a.gfx.aPois.push_back(p);
        }
    };
    // The POIs are added out of order on purpose. Their numbers run by group, subgroup and brand:
    // group 4 takes 0 to 9, group 5 takes 10 to 144 and group 9 gets 145.
    add(5, 2, 1, 5); // brand 1 ("Alpha") after the 3 without a brand
    add(4, 0, 0, 10);
    add(5, 2, 0, 3);
    add(5, 3, 0, 127); // stored with the escape
    add(9, 1, 0, 1);
    Open(line);
    POIBRANDTABLE* pBrands = pDB->GetPoiBrands(0);
    ASSERT_NE(pBrands, nullptr);
    const POIBRANDSET* pSet = pBrands->Find(5, 2);
    ASSERT_NE(pSet, nullptr);
    // One brand was given but two pairs are read. As entry 0 stands for no brand, a POI's brand
    // number is directly the index into this list.
    ASSERT_EQ(pSet->lPairs.GetCount(), 2);
    EXPECT_EQ(std::u16string(pSet->lPairs[0].pName), u""); // the writer's "no brand" entry
    EXPECT_EQ(std::u16string(pSet->lPairs[1].pName), u"Alpha");
    EXPECT_EQ(std::u16string(pSet->lPairs[1].pSecond), u"A");
    EXPECT_EQ(pBrands->Find(5, 3), nullptr);
    // The group comes first and the subgroup second; the same two numbers exchanged find nothing.
    EXPECT_EQ(pBrands->Find(2, 5), nullptr);
    pDB->ReleaseObject(pBrands);

    POISTRUCTURE* pStructure = pDB->GetPoiStructure(0);
    ASSERT_NE(pStructure, nullptr);
    ASSERT_EQ(pStructure->lGroups.GetCount(), 3);
    // Groups are in rising order, so index 1 is group 5 although it was added first.
    const POIGROUP* g5 = pStructure->lGroups.Get(1);
    EXPECT_EQ(g5->nGroupID, 5);
    EXPECT_EQ(g5->nFirst, 10u);
    EXPECT_EQ(g5->nCount, 8u + 127u);
    const POISUBGROUP* s2 = g5->lSubGroups.Get(0);
    ASSERT_EQ(s2->lBrandRanges.GetCount(), 2);
    EXPECT_EQ(s2->lBrandRanges[0].nFirst, 10u);
    // Brand 0 comes first in the subgroup: the three POIs without a brand take 10 to 12, which
    // leaves 13 to 17 for "Alpha".
    EXPECT_EQ(s2->lBrandRanges[0].nCount, 3u);
    EXPECT_EQ(s2->lBrandRanges[1].nFirst, 13u);
    EXPECT_EQ(s2->lBrandRanges[1].nCount, 5u);
    const POISUBGROUP* s3 = g5->lSubGroups.Get(1);
    EXPECT_EQ(s3->nFirst, 18u);
    EXPECT_EQ(s3->nCount, 127u);
    // Brand ranges exist only where the brand table has a record for the subgroup; here the count
    // alone describes the POIs.
    EXPECT_EQ(s3->lBrandRanges.GetCount(), 0);
    EXPECT_EQ(pStructure->lGroups.Get(2)->nFirst, 145u);
    pDB->ReleaseObject(pStructure);
}

TEST_F(POITABLE, AStructureGroupOf16IsFatal)
{
    BYTE aBytes[] = {1, 16, 0, 0};
    RAWREADER reader;
    reader.InitBuffer(aBytes, sizeof(aBytes));
    POISTRUCTURE structure;
    // The largest valid group number is 15. The text is matched against the output of the failed
    // check, so rewording that condition in the reader breaks this test.
    EXPECT_DEATH(structure.Read(reader), "pGroup->nGroupID < 16");
}

// ---- Street and POI texts --------------------------------------------------------------------

// A line map with names, postcodes and settlements: Berlin (level 1) and its part Mitte.
static LINEMAP NamedLine(int nSegments = 1)
{
    LINEMAP line(nSegments);
    // Text keys count from 1 in the order given here: key 1 is "Main Street" and key 6 the name
    // with brackets. Key 0 means no text. Tests refer to these texts by number, so new ones belong
    // at the end.
    line.map.aTables[0].aPages = MakeTextPages(
        {u"Main Street", u"Second", u"Third", u"Caf^Bar", u"~A1~ x", u"Main St [Hauptstr]"});
    line.map.aTables[1].aPages = MakeTextPages({u"10115", u"10117"});
    line.map.aTables[2].aPages = MakeSettlementPages({{u"Berlin", 1, 0, 0}, {u"Mitte", 2, 1, 0}});
    return line;
}

class STREETTABLE : public AREACONTENT
{
protected:
    std::u16string Text(char16_t* p)
    {
        // Takes over the text it is given: it copies it and then frees it. A null pointer becomes
        // "(null)", which lets the tests tell a missing text from an empty one.
        std::u16string s = p ? p : u"(null)";
        ZQFree(p);
        return s;
    }
    ::STREETTABLE* Streets()
    {
        return static_cast<::STREETTABLE*>(pDB->lDBFiles.Get(0)->pStreetTable);
    }
};

TEST_F(STREETTABLE, TextsOfARoad)
{
    LINEMAP line = NamedLine();
    GFXROADPLAN named, empty;
    named.anNameKey[0] = 1, named.anNameKey[1] = 2, named.anNameKey[2] = 3;
    named.nStreetType = 2;
    // The zero is skipped when the postcodes are joined, so no empty part or double slash appears:
    // "10115/10117".
    named.aPostcodes = {1, 0, 2};
    named.aSettlements = {1, 2};
    line.Area().gfx.aRoads = {named, empty};
    Open(line);
    ::STREETTABLE* p = Streets();
    // The second argument picks the kind of text: 0 to 2 are the three names, 3 the street type, 4
    // the postcodes and 5 the settlements. Each settlement is written with the place it belongs
    // to, hence "Berlin, Mitte". Street type 2 is "Road", as types count from 1.
    const char16_t* aExpected[] = {u"Main Street", u"Second",      u"Third",
                                   u"Road",        u"10115/10117", u"Berlin/Berlin, Mitte"};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(Text(p->GetText(0x10000, k)), aExpected[k]) << k;
    EXPECT_EQ(Text(p->GetText(0x10000, 6)), u"(null)");
    EXPECT_EQ(Text(p->GetLongText(0x10000)),
              u"Main Street Road\n10115/10117 Berlin/Berlin, Mitte ");
    EXPECT_EQ(Text(p->GetShortText(0x10000)), u"Main Street Road");
    EXPECT_EQ(Text(p->GetText3(0x10000)), u"Road");

    EXPECT_EQ(Text(p->GetText(0x10001, 0)), u"(null)");
    EXPECT_EQ(Text(p->GetText(0x10001, 3)), u"(null)");
    EXPECT_EQ(Text(p->GetText(0x10001, 4)), u"(null)");
    // The short and long texts of a road without data are not null: the short one is empty and the
    // long one is just its line break.
    EXPECT_EQ(Text(p->GetShortText(0x10001)), u"");
    EXPECT_EQ(Text(p->GetLongText(0x10001)), u"\n");
    // The area has two road records, so index 2 is out of range and stops the program instead of
    // giving null.
    EXPECT_DEATH(p->GetText(0x10002, 0), "nRoadLocID < pActGfxArea->nRoadCnt");
}

TEST_F(STREETTABLE, JoinedNamesStopBefore510Characters)
{
    LINEMAP line = NamedLine();
    std::vector<SETTLEMENTENTRY> aPlaces;
    // With the slashes, two places make 401 characters. The third would make 602 and is left out
    // whole, while the fourth makes 407. A place that does not fit therefore does not end the
    // list.
    for (int i = 0; i < 4; i++)
        aPlaces.push_back({std::u16string(i == 3 ? 5 : 200, char16_t(u'a' + i)), 1, 0, 0});
    line.map.aTables[2].aPages = MakeSettlementPages(aPlaces);
    GFXROADPLAN road;
    road.aSettlements = {1, 2, 3, 4};
    line.Area().gfx.aRoads = {road};
    Open(line);
    std::u16string s = Text(Streets()->GetText(0x10000, 5));
    // 200 + "/" + 200; the third does not fit; the short fourth does.
    EXPECT_EQ(s, std::u16string(200, u'a') + u"/" + std::u16string(200, u'b') + u"/" +
                     std::u16string(5, u'd'));
}

TEST_F(POITABLE, PoisJoinTheirRecords)
{
    LINEMAP line = NamedLine();
    line.roads.aBrands = {{3, 1, {{u"Shell", u"s"}}}};
    AREAPLAN& a = line.Area();
    auto add = [&](WORD g, WORD s, WORD brand, DWORD name) -> GFXPOIPLAN& {
        GFXPOIPLAN p;
        p.x = a.nWest + 64 * (5 + int32_t(a.gfx.aPois.size())), p.y = a.nNorth - 64 * 7;
        p.nGroup = g, p.nSubGroup = s, p.nBrand = brand, p.nNameKey = name;
        a.gfx.aPois.push_back(p);
        return a.gfx.aPois.back();
    };
    // The reference points into the vector aPois, which the next add() may move, so every field
    // has to be set before that call.
    GFXPOIPLAN& full = add(3, 1, 1, 5);
    full.nSettlement = 2, full.nPostcode = 1, full.nStreetKey = 1, full.nStreetType = 2;
    full.sHouseNumber = u"12", full.sPhone = u"030", full.sThird = u"x";
    add(15, 0, 0, 4);
    add(4, 2, 0, 4);
    add(5, 0, 0, 0);
    add(6, 2, 3, 1); // no brand record: its brand number is not even stored
    add(7, 0, 0, 6);
    Open(line);
    // The numbers a converter learns before it writes are those the writer gives.
    ROADMAPLAYOUT numbered;
    // Both must agree because a converter that stores POI numbers elsewhere takes them from here
    // before the map exists.
    NumberRoadMapPois(line.roads, &numbered);
    EXPECT_EQ(numbered.aPoiNumbers, layout.aPoiNumbers);
    EXPECT_EQ(numbered.aPoisByNumber, layout.aPoisByNumber);
    ::POITABLE* pTable = static_cast<::POITABLE*>(pDB->lDBFiles.Get(0)->pPoiTable);
    // Turns the order of the add() calls into the database's POI number; the two differ because
    // group 15 was added second.
    auto number = [&](int i) { return layout.aPoiNumbers[0][size_t(i)]; };
    // Unlike Text() in the street tests, this does not free its argument: the record keeps its
    // strings, and deleting the record ends their use.
    auto text = [](const char16_t* p) { return std::u16string(p ? p : u"(null)"); };

    POIRECORD* r = pTable->GetPoi(number(0));
    EXPECT_EQ(r->nLocation, 0x10000u);
    EXPECT_EQ(r->x, a.nWest + 64 * 5);
    EXPECT_EQ(r->nGroupId, 3);
    EXPECT_EQ(r->nBrand, 1);
    EXPECT_EQ(text(r->pBrandName), u"Shell");
    EXPECT_EQ(text(r->pBrandSecond), u"s");
    // The stored text is "~A1~ x", and only the part between the tildes becomes the name.
    EXPECT_EQ(text(r->pName), u"A1");
    EXPECT_EQ(text(r->pStreet), u"Main Street");
    EXPECT_EQ(text(r->pStreetType), u"Road");
    EXPECT_EQ(text(r->pHouseNumber), u"12");
    EXPECT_EQ(text(r->pPhone), u"030");
    EXPECT_EQ(text(r->pThird), u"x");
    EXPECT_EQ(text(r->pPostcode), u"10115");
    EXPECT_EQ(text(r->pSettlement), u"Berlin, Mitte");
    EXPECT_EQ(r->nSettlementKey, 2u);
    EXPECT_EQ(r->nPostcodeKey, 1u);
    delete r;

    struct CASE {
        int i;
        const char16_t *pName, *pSettlement, *pStreet, *pPostcode;
        WORD nBrand;
    } aCases[] = {
        {1, u"Caf Bar", u"", u"(null)", u"", 0}, // group 15: "^" becomes a space
        {2, u"Caf^Bar", u"", u"(null)", u"", 0},
        {3, u"", u"", u"(null)", u"", 0},
        {4, u"Main Street", u"", u"(null)", u"", 0},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.i);
        POIRECORD* p = pTable->GetPoi(number(c.i));
        EXPECT_EQ(text(p->pName), c.pName);
        EXPECT_EQ(text(p->pSettlement), c.pSettlement);
        EXPECT_EQ(text(p->pSettlementContext), c.pSettlement);
        EXPECT_EQ(text(p->pStreet), c.pStreet);
        EXPECT_EQ(text(p->pPostcode), c.pPostcode);
        EXPECT_EQ(p->nBrand, c.nBrand);
        EXPECT_EQ(p->pBrandName, nullptr);
        delete p;
        // The way back from a location to a number: the area in the upper 16 bits and the POI's
        // place in that area in the lower ones, the same form as nLocation above.
        EXPECT_EQ(pTable->GetPoiId(0x10000u | DWORD(c.i)), number(c.i));
    }
    char16_t* pName = pTable->GetPoiName(number(3));
    EXPECT_EQ(pName, nullptr);
    pName = pTable->GetLongText(number(1));
    EXPECT_EQ(text(pName), u"Caf Bar");
    ZQFree(pName);
    // With 1 as the second argument the name keeps its part in brackets; the call below without it
    // returns "Main St" only.
    pName = pTable->GetPoiName(number(5), 1);
    EXPECT_EQ(text(pName), u"Main St [Hauptstr]");
    ZQFree(pName);
    pName = pTable->GetPoiName(number(5));
    EXPECT_EQ(text(pName), u"Main St");
    ZQFree(pName);
    EXPECT_EQ(pTable->GetPoiAddress(number(3)), nullptr);
    // This POI has every field filled, so the null results do not come from missing data.
    EXPECT_EQ(pTable->GetText(number(0)), nullptr);
    EXPECT_EQ(pTable->GetShortText(number(0)), nullptr);
}

TEST_F(POITABLE, BrandsAndLinksBeyondTheirListsAreFatal)
{
    LINEMAP line = NamedLine();
    line.roads.aBrands = {{3, 1, {{u"Shell", u"s"}}}};
    GFXPOIPLAN p;
    p.x = line.Area().nWest, p.y = line.Area().nNorth;
    // The set for this subgroup has two entries, no brand and "Shell", so the highest valid brand
    // number is 1.
    p.nGroup = 3, p.nSubGroup = 1, p.nBrand = 5;
    line.Area().gfx.aPois = {p};
    Open(line);
    ::POITABLE* pTable = static_cast<::POITABLE*>(pDB->lDBFiles.Get(0)->pPoiTable);
    EXPECT_DEATH(delete pTable->GetPoi(0), "Id");

    // The brand is made valid again, so that the second death can come only from the POI link.
    line.Area().gfx.aPois[0].nBrand = 1;
    line.roads.bPoiLinksBeyondTable = true;
    // The first database goes before Open() replaces the bytes it was opened on. pTable belonged
    // to it and has to be fetched again afterwards.
    pDB.reset();
    Open(line);
    pTable = static_cast<::POITABLE*>(pDB->lDBFiles.Get(0)->pPoiTable);
    DWORD nBeyond = pTable->GetPoiId(0x10000);
    // The map has one POI, whose valid number would be 0; number 1 is the first beyond the table.
    // Looking the number up does not fail, only fetching the POI does.
    EXPECT_EQ(nBeyond, 1u);
    EXPECT_DEATH(delete pTable->GetPoi(nBeyond), "");
}

TEST_F(STREETTABLE, AddressTextsAreCutForTheOrientation)
{
    LINEMAP line = NamedLine();
    std::u16string sLong(45, u's');
    line.map.aTables[0].aPages = MakeTextPages({sLong, u"Main Street [Hauptstrasse]"});
    GFXROADPLAN road;
    road.anNameKey[0] = 1, road.nStreetType = 2;
    road.aPostcodes = {1}, road.aSettlements = {1};
    GFXROADPLAN twoNames = road;
    twoNames.anNameKey[0] = 2;
    line.Area().gfx.aRoads = {road, twoNames};
    Open(line);
    struct CASE {
        int nOrientation;
        // The length the street name may keep. In orientation 0 the 45 letters are cut to 40, made
        // of 37 letters and three dots; in the other two the name stays whole.
        size_t nStreet;
    } aCases[] = {{0, 40}, {1, 45}, {2, 45}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nOrientation);
        theState->nScreenOrientation = c.nOrientation;
        std::u16string s = Text(Streets()->GetAddressText(0x10000, nullptr));
        std::u16string sStreet =
            c.nStreet < sLong.size() ? sLong.substr(0, c.nStreet - 3) + u"..." : sLong;
        // Position 0 means that the address begins with the street. The street type follows the
        // cut name in full, so the limit covers the name alone.
        EXPECT_EQ(s.find(sStreet + u" Road"), 0u) << std::string(s.begin(), s.end());
        // In an address the settlement stands before the postcode, the opposite of GetLongText().
        EXPECT_NE(s.find(u"\nBerlin 10115"), std::u16string::npos);
    }
    // theState is shared by all tests in the program, so the orientation is set back to 0 for
    // those that follow.
    theState->nScreenOrientation = 0;
    std::u16string s = Text(Streets()->GetAddressText(0x10001, nullptr));
    // At 26 characters this name is below the limit of 40, and the address keeps the part in
    // brackets.
    EXPECT_EQ(s.find(u"Main Street [Hauptstrasse] Road"), 0u);
}
} // namespace suites
