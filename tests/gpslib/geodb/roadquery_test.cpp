// The queries that tie positions to roads, on writer-built street grids with bent segments:
// the nearest road, positions along segments, turn directions, a road's segments, records and
// crossings, and where house numbers lie.
#include <gtest/gtest.h>

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/roadquery.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"

#include <cmath>

[[maybe_unused]] static const bool bRoadqueryTablesFilled = (ZQInitMathTables(), true);

class ROADQUERY : public GEODBTEST
{
protected:
    GEODB* OpenGrid(const GRIDMAPPLAN& plan)
    {
        grid = BuildGridMap(plan);
        return OpenOne(WriteRoadMap(grid.map, grid.roads, &layout));
    }
    // The segment id of the west-east segment east of junction (row, column).
    DWORD EastSegment(int r, int c) const
    {
        int k = grid.plan.k;
        return (grid.AreaOf(r, c) << 16) | DWORD(r % k * (k - 1) + c % k);
    }
    DWORD SouthSegment(int r, int c) const
    {
        int k = grid.plan.k;
        return (grid.AreaOf(r, c) << 16) | DWORD(k * (k - 1) + c % k * (k - 1) + r % k);
    }
    DWORD RowRoad(int r, int nAreaCol) const
    {
        return (grid.AreaOf(r, nAreaCol * grid.plan.k) << 16) | DWORD(r % grid.plan.k);
    }
    // Metres of a position east and north of a reference position.
    static GEOCOORD MetersFrom(const GEOCOORD& ref, const GEOCOORD& p)
    {
        GEOPROJ proj;
        proj.SetOrigin(ref.gpHorizontal, ref.gpVertical);
        int32_t dx, dy;
        proj.ToMeters(p.gpHorizontal, p.gpVertical, &dx, &dy);
        return GEOCOORD(dx, dy);
    }
    static GEOCOORD Offset(const GEOCOORD& ref, int32_t dx, int32_t dy)
    {
        GEOPROJ proj;
        proj.SetOrigin(ref.gpHorizontal, ref.gpVertical);
        GEOCOORD p;
        proj.FromMeters(dx, dy, &p);
        return p;
    }
    int32_t Nearest(const GEOCOORD& p)
    {
        found = {};
        return pDB->FindNearestRoad(p.gpHorizontal, p.gpVertical, &found.nSegment, &found.nStart,
                                    &found.nEnd, &found.nPosition, &found.nSide, &found.nFile);
    }
    struct {
        DWORD nSegment, nStart, nEnd;
        int32_t nPosition;
        int nSide, nFile;
    } found = {};
    GRIDMAP grid;
    ROADMAPLAYOUT layout;
};

class NEARESTROAD : public ROADQUERY
{
};

TEST_F(NEARESTROAD, PointsNearSegmentsOfTheGrid)
{
    GRIDMAPPLAN plan;
    plan.nCols = 3, plan.nRows = 2;
    OpenGrid(plan);
    GEOCOORD c = grid.Position(4, 1), d = grid.Position(4, 2); // (4 + 1) odd: straight
    GEOCOORD mid(c.gpHorizontal / 2 + d.gpHorizontal / 2, c.gpVertical);
    struct CASE {
        const char* szName;
        GEOCOORD p;
        DWORD nSegment;
        int nSide;
        int32_t nMinDistance, nMaxDistance;
    } aCases[] = {
        {"south of a straight segment", Offset(mid, 0, -20), EastSegment(4, 1), 1, 19, 21},
        {"north of it", Offset(mid, 0, 15), EastSegment(4, 1), -1, 14, 16},
        {"on a junction", d, EastSegment(4, 1), 0, 0, 0},
    };
    for (const CASE& t : aCases) {
        SCOPED_TRACE(t.szName);
        int32_t nDistance = Nearest(t.p);
        EXPECT_GE(nDistance, t.nMinDistance);
        EXPECT_LE(nDistance, t.nMaxDistance);
        if (t.nMaxDistance > 0) {
            EXPECT_EQ(found.nSegment, t.nSegment);
            EXPECT_EQ(found.nStart, grid.JunctionId(4, 1));
            EXPECT_EQ(found.nEnd, grid.JunctionId(4, 2));
            EXPECT_EQ(found.nSide, t.nSide);
            AREA* pArea = pDB->GetArea(0, found.nSegment >> 16);
            SEGMENT s = *pArea->GetSegment(int(found.nSegment & 0xFFFF));
            pDB->ReleaseObject(pArea);
            EXPECT_NEAR(found.nPosition, int32_t(s.nSegmentLen) / 2, 2);
        }
        EXPECT_EQ(found.nFile, 0);
    }
}

TEST_F(NEARESTROAD, ABentSegmentIsFoundAlongItsShape)
{
    GRIDMAPPLAN plan;
    OpenGrid(plan);
    // Row 0 from column 0 to 1 bends north through one point.
    GEOCOORD a = grid.Position(0, 0), b = grid.Position(0, 1);
    GEOCOORD bend(a.gpHorizontal + (b.gpHorizontal - a.gpHorizontal) / 2 / 64 * 64,
                  a.gpVertical + plan.nBend);
    int32_t nDistance = Nearest(Offset(bend, 0, 3));
    EXPECT_LE(nDistance, 4);
    EXPECT_EQ(found.nSegment, EastSegment(0, 0));
    EXPECT_EQ(found.nSide, -1);
    // The straight line lies about 10 m further south: far from what was found.
    EXPECT_GT(MetersFrom(a, bend).gpVertical, 8);
}

// Two level-0 areas side by side, 10 km wide: the west one holds its roads the given distance
// from the shared border, the east one about 1.7 km from it.
static GRIDMAP FarRoads(int32_t nWestRoadFromBorder)
{
    GRIDMAPPLAN plan;
    plan.nCols = 2, plan.nRows = 1, plan.k = 2;
    plan.nAreaSize = 64 * 12000; // about 10 km
    GRIDMAP g = BuildGridMap(plan);
    // Move the west area's junctions to its west edge, the east area's to the border.
    for (AREAPLAN& a : g.roads.aAreas) {
        bool bWest = a.nWest == plan.nWest;
        for (AREAJUNCPLAN& j : a.aJunctions) {
            int32_t nColumn = j.x < a.nWest + plan.nAreaSize / 2 ? 0 : 1;
            j.x = bWest ? a.nEast - nWestRoadFromBorder - 64 * 10 * (1 - nColumn)
                        : a.nWest + 64 * 2000 + 64 * 10 * nColumn;
        }
        for (auto& s : a.gfx.aShapes)
            s.clear();
        for (AREASEGPLAN& s : a.aSegments)
            s.nRule = 0, s.nCurveExtra = 0;
    }
    return g;
}

TEST_F(NEARESTROAD, OnlyAreasThatContainThePointAnswerAndTheSquareWidensTheSearch)
{
    struct CASE {
        int32_t nWestRoadFromBorder; // map units
        bool bFound;
        bool bEastRoad;
    } aCases[] = {
        {64 * 6000, false, false}, // about 5 km away: none, though the east road is near
        {64 * 4500, true, true},   // about 4 km: the square reaches the east area's nearer road
        {64 * 50, true, false},    // the square reaches the east area, whose road is further
    };
    for (const CASE& t : aCases) {
        SCOPED_TRACE(t.nWestRoadFromBorder);
        grid = FarRoads(t.nWestRoadFromBorder);
        pDB.reset();
        OpenOne(WriteRoadMap(grid.map, grid.roads));
        const AREAPLAN& east = grid.roads.aAreas[1];
        // A point 200 units inside the west area, near the border.
        GEOCOORD p(east.nWest - 200, east.aJunctions[0].y - 64 * 3);
        int32_t nDistance = Nearest(p);
        if (!t.bFound) {
            EXPECT_EQ(nDistance, -1);
            continue;
        }
        ASSERT_GE(nDistance, 0);
        EXPECT_EQ(found.nSegment >> 16 == grid.aAreaAt[1], t.bEastRoad);
    }
}

TEST_F(NEARESTROAD, FileLevelsAndTies)
{
    GRIDMAPPLAN plan;
    GRIDMAP near = BuildGridMap(plan);
    GRIDMAPPLAN shifted = plan;
    shifted.nWest += 64 * 66, shifted.nNorth -= 64 * 66; // its streets lie about 50 m off
    GRIDMAP far = BuildGridMap(shifted);
    far.map.nMapId = near.map.nMapId + 0x400;
    GEOCOORD p = Offset(near.Position(1, 1), 7, 9);
    struct CASE {
        const char* szName;
        const GRIDMAP* pFirst;
        const GRIDMAP* pSecond;
        int anLevelEnd[3];
        int nFile;
    } aCases[] = {
        {"a higher level stops the search", &near, &far, {0, 1, 2}, 1},
        {"the nearer of one level", &near, &far, {0, 0, 2}, 0},
        {"equal distance: the higher index", &near, &near, {0, 0, 2}, 1},
    };
    for (const CASE& t : aCases) {
        SCOPED_TRACE(t.szName);
        pDB.reset(new GEODB);
        pDB->InitCache(8 << 20);
        GRIDMAP second = *t.pSecond;
        if (t.pSecond == t.pFirst)
            second.map.nMapId += 0x800;
        std::string a = WriteMapFile("a.tzq", WriteRoadMap(t.pFirst->map, t.pFirst->roads));
        std::string b = WriteMapFile("b.tzq", WriteRoadMap(second.map, second.roads));
        ASSERT_EQ(pDB->AddDBFile(Widen(a).c_str(), 0, MAP_WHOLE_FILE, 0), 0);
        ASSERT_EQ(pDB->AddDBFile(Widen(b).c_str(), 0, MAP_WHOLE_FILE, 1), 1);
        for (int i = 0; i < 3; i++)
            pDB->anLevelEnd[i] = t.anLevelEnd[i];
        EXPECT_GE(Nearest(p), 0);
        EXPECT_EQ(found.nFile, t.nFile);
    }
    EXPECT_EQ(Nearest(GEOCOORD(0, 0)), -1); // outside every map
}

// ---- Positions on segments -------------------------------------------------------------------

TEST_F(NEARESTROAD, PointsOnSegmentsAndTheirEnds)
{
    GRIDMAPPLAN plan;
    OpenGrid(plan);
    DWORD nBent = EastSegment(0, 0), nStraight = EastSegment(0, 1);
    DWORD j0 = grid.JunctionId(0, 0), j1 = grid.JunctionId(0, 1), j2 = grid.JunctionId(0, 2);
    GEOCOORD p;
    int32_t nLength = 0;
    pDB->GetPointOnSegment(0, j0, nBent, -100, &nLength, &p, 0, nullptr, 0);
    EXPECT_EQ(p, grid.Position(0, 1));
    EXPECT_GT(nLength, 0);
    pDB->GetPointOnSegment(0, j1, nBent, 0, nullptr, &p, 0, nullptr, 0);
    EXPECT_EQ(p, grid.Position(0, 1));
    EXPECT_DEATH(pDB->GetPointOnSegment(0, j0, nBent, -50, nullptr, &p, 0, nullptr, 0),
                 "nDist<=pSegment->nSegmentLen \\* RSSIMPREC");
    EXPECT_DEATH(pDB->GetPointOnSegment(0, j2, nBent, 0, nullptr, &p, 0, nullptr, 0),
                 "s<pJunc->pRule->nConnectedSegments");

    // The full length from the start with an angle and scaling: the end, and the direction
    // of the last piece (from the bend down to the end: east and south).
    double a = 9;
    pDB->GetPointOnSegment(0, j0, nBent, nLength, nullptr, &p, 0, &a, 1);
    EXPECT_EQ(p, grid.Position(0, 1));
    EXPECT_LT(a, 0);
    EXPECT_GT(a, -M_PI / 2);
    // From the end, the direction is turned around.
    double b = 9;
    pDB->GetPointOnSegment(0, j1, nBent, nLength, nullptr, &p, 0, &b, 1);
    EXPECT_EQ(p, grid.Position(0, 0));
    EXPECT_GT(b, M_PI / 2);

    // A sideways offset of one unit on a straight segment: 4 m to the right (south).
    GEOCOORD mid;
    pDB->GetPointOnSegment(0, j1, nStraight, 0, &nLength, &mid, 0, nullptr, 0);
    pDB->GetPointOnSegment(0, j1, nStraight, nLength / 2, nullptr, &mid, 0, nullptr, 0);
    pDB->GetPointOnSegment(0, j1, nStraight, nLength / 2, nullptr, &p, 1, nullptr, 0);
    GEOCOORD m = MetersFrom(mid, p);
    EXPECT_NEAR(m.gpHorizontal, 0, 1);
    EXPECT_NEAR(m.gpVertical, -4, 1);
    pDB->GetPointOnSegment(0, j2, nStraight, nLength / 2, nullptr, &p, 1, nullptr, 0);
    EXPECT_NEAR(MetersFrom(mid, p).gpVertical, -4, 1); // right of start -> end, not of travel
}

TEST_F(NEARESTROAD, APolylineLongerThanItsStoredLength)
{
    // The bent segment stores only the straight distance: its polyline is longer.
    GRIDMAPPLAN plan;
    plan.nBend = 64 * 600;
    grid = BuildGridMap(plan);
    for (AREASEGPLAN& s : grid.roads.aAreas[0].aSegments)
        s.nCurveExtra = 0;
    OpenOne(WriteRoadMap(grid.map, grid.roads));
    DWORD nBent = EastSegment(0, 0), j0 = grid.JunctionId(0, 0);
    GEOCOORD a = grid.Position(0, 0), b = grid.Position(0, 1);
    GEOCOORD bend(a.gpHorizontal + (b.gpHorizontal - a.gpHorizontal) / 2 / 64 * 64,
                  a.gpVertical + plan.nBend);
    int32_t nLength;
    GEOCOORD p;
    pDB->GetPointOnSegment(0, j0, nBent, 0, &nLength, &p, 0, nullptr, 0);
    // Scaled, half the stored length is half the polyline: the bend.
    pDB->GetPointOnSegment(0, j0, nBent, nLength / 2, nullptr, &p, 0, nullptr, 1);
    GEOCOORD m = MetersFrom(bend, p);
    EXPECT_NEAR(m.gpHorizontal, 0, 2);
    EXPECT_NEAR(m.gpVertical, 0, 2);
    // Unscaled, the same distance is taken along the polyline: still on the first piece.
    pDB->GetPointOnSegment(0, j0, nBent, nLength / 2, nullptr, &p, 0, nullptr, 0);
    EXPECT_LT(p.gpHorizontal, bend.gpHorizontal);
    EXPECT_GT(p.gpVertical, a.gpVertical);
    EXPECT_LT(p.gpVertical, bend.gpVertical);
    // Unscaled from the end: the full stored length is the far end without an angle; with
    // one the distance counts back from the polyline's end and stays on its second piece.
    pDB->GetPointOnSegment(0, grid.JunctionId(0, 1), nBent, nLength, nullptr, &p, 0, nullptr, 0);
    EXPECT_EQ(p, a);
    double x = 0;
    pDB->GetPointOnSegment(0, grid.JunctionId(0, 1), nBent, nLength, nullptr, &p, 0, &x, 0);
    EXPECT_GT(p.gpVertical, a.gpVertical);
}

TEST_F(NEARESTROAD, AZeroLengthFirstPieceGivesTheStart)
{
    GRIDMAPPLAN plan;
    grid = BuildGridMap(plan);
    // The bend sits less than a metre from the start: the first piece has no whole metre.
    GEOCOORD a = grid.Position(0, 0);
    grid.roads.aAreas[0].gfx.aShapes[0] = {{a.gpHorizontal + 64, a.gpVertical}};
    OpenOne(WriteRoadMap(grid.map, grid.roads));
    GEOCOORD p;
    double x = 7;
    pDB->GetPointOnSegment(0, grid.JunctionId(0, 0), EastSegment(0, 0), 0, nullptr, &p, 0, &x, 1);
    EXPECT_EQ(p, a);
    EXPECT_EQ(x, 0); // atan2(0, 0)
}

TEST_F(NEARESTROAD, TurnGeometry)
{
    GRIDMAPPLAN plan;
    OpenGrid(plan);
    double l = 9, r = 9;
    pDB->GetTurnGeometry(0, grid.JunctionId(0, 1), EastSegment(0, 1), &l, &r, nullptr);
    EXPECT_NEAR(l, 0, 1e-6);
    EXPECT_EQ(l, r);
    pDB->GetTurnGeometry(0, grid.JunctionId(1, 0), SouthSegment(0, 0), &l, &r, nullptr);
    EXPECT_NEAR(l, M_PI / 2, 1e-6);
    EXPECT_EQ(l, r);
    // The bent segment leaves its start north-east and arrives south-east; from its end it
    // leaves north-west and arrives south-west.
    pDB->GetTurnGeometry(0, grid.JunctionId(0, 0), EastSegment(0, 0), &l, &r, nullptr);
    EXPECT_GT(l, 0);
    EXPECT_LT(l, M_PI / 2);
    EXPECT_LT(r, 0);
    EXPECT_GT(r, -M_PI / 2);
    pDB->GetTurnGeometry(0, grid.JunctionId(0, 1), EastSegment(0, 0), &l, nullptr, nullptr);
    EXPECT_GT(l, M_PI / 2);
    pDB->GetTurnGeometry(0, grid.JunctionId(0, 1), EastSegment(0, 0), nullptr, &r, nullptr);
    EXPECT_LT(r, -M_PI / 2);
    EXPECT_DEATH(pDB->GetTurnGeometry(0, grid.JunctionId(2, 2), EastSegment(0, 0), &l, &r, nullptr),
                 "i<pJuncFrom->pRule->nConnectedSegments");
}

// ---- Roads -----------------------------------------------------------------------------------

TEST_F(NEARESTROAD, ARoadsSegmentsRecordsAndCrossings)
{
    GRIDMAPPLAN plan;
    plan.nCols = 3, plan.nRows = 2;
    OpenGrid(plan);
    DWORD nRoad = RowRoad(1, 1); // row 1's record in the middle area
    valuelistof<ROADSEGREF>* pList = pDB->GetRoadSegments(0, nRoad);
    ASSERT_EQ(pList->GetCount(), 3 * (plan.k - 1));
    EXPECT_EQ((*pList)[0].nSegmentId, EastSegment(1, 3));
    EXPECT_EQ((*pList)[0].nFromJunction, grid.JunctionId(1, 3));
    EXPECT_EQ((*pList)[0].nOtherJunction, grid.JunctionId(1, 4));
    delete pList;

    valuelistof<ROADSEGREF> one;
    pDB->CollectRoadSegments(0, nRoad, &one);
    EXPECT_EQ(one.GetCount(), plan.k - 1);

    valuelistof<DWORD> lIds;
    EXPECT_EQ(pDB->GetRoadIdList(0, nRoad, &lIds), RowRoad(1, 0));
    ASSERT_EQ(lIds.GetCount(), 3);
    EXPECT_EQ(lIds[1], RowRoad(1, 1));
    EXPECT_EQ(lIds[2], RowRoad(1, 2));
    EXPECT_EQ(pDB->GetRoadIdList(0, 0, &lIds), 0u);
    EXPECT_EQ(lIds.GetCount(), 0);
    // Without a list only the base record is found, from any record of the chain.
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(pDB->GetRoadIdList(0, RowRoad(1, k), nullptr), RowRoad(1, 0)) << k;
    EXPECT_EQ(pDB->GetRoadIdList(0, 0, nullptr), 0u);

    valuelistof<CROSSROAD> lCross;
    pDB->GetCrossingRoads(0, nRoad, &lCross);
    ASSERT_EQ(lCross.GetCount(), 3 * plan.k);
    // The walk starts at the record's anchor in the middle area.
    EXPECT_EQ(lCross[0].nRoadId, (grid.AreaOf(1, 3) << 16) | DWORD(plan.k));
    EXPECT_EQ(lCross[0].nJunctionId, grid.JunctionId(1, 3));
}

TEST_F(NEARESTROAD, AChainThatDoesNotCloseTakesTheGivenIdAsBase)
{
    GRIDMAPPLAN plan;
    plan.nCols = 3, plan.nRows = 1;
    grid = BuildGridMap(plan);
    // Row 0: area of column 0 -> column 1 -> column 2 -> none, no base record.
    for (int c = 0; c < 3; c++) {
        AREAPLAN& a = grid.roads.aAreas[size_t(c)];
        GFXROADPLAN& road = a.gfx.aRoads[0];
        road.bBase = false;
        road.aSettlements.clear(), road.aPostcodes.clear();
        if (c == 2)
            road.nLink = 0;
    }
    OpenOne(WriteRoadMap(grid.map, grid.roads));
    valuelistof<DWORD> lIds;
    DWORD nMiddle = RowRoad(0, 1);
    EXPECT_EQ(pDB->GetRoadIdList(0, nMiddle, &lIds), nMiddle);
    ASSERT_EQ(lIds.GetCount(), 2);
    EXPECT_EQ(lIds[1], RowRoad(0, 2));
    EXPECT_EQ(pDB->GetRoadIdList(0, nMiddle, nullptr), nMiddle);
    valuelistof<ROADSEGREF>* pList = pDB->GetRoadSegments(0, RowRoad(0, 0));
    EXPECT_EQ(pList->GetCount(), 3 * (plan.k - 1));
    delete pList;
}

// ---- House numbers ---------------------------------------------------------------------------

class HOUSENUMBER : public ROADQUERY
{
protected:
    static int Box(const char16_t* pText, const char16_t* pTitle, UINT)
    {
        sBoxTitle = pTitle, sBoxText = pText;
        return ZQID_OK;
    }
    void SetUp() override
    {
        ROADQUERY::SetUp();
        ZQOSSetMessageBoxHook(Box);
        sBoxTitle.clear(), sBoxText.clear();
    }
    void TearDown() override
    {
        ZQOSSetMessageBoxHook(nullptr);
        ROADQUERY::TearDown();
    }
    // Where a number lies, in metres from the middle of a segment.
    GEOCOORD FromMiddle(DWORD nSegment, DWORD nFrom, const GEOCOORD& p)
    {
        int32_t nLength;
        GEOCOORD mid;
        pDB->GetPointOnSegment(0, nFrom, nSegment, 0, &nLength, &mid, 0, nullptr, 0);
        pDB->GetPointOnSegment(0, nFrom, nSegment, nLength / 2, nullptr, &mid, 0, nullptr, 1);
        return MetersFrom(mid, p);
    }
    static std::u16string sBoxTitle, sBoxText;
};

std::u16string HOUSENUMBER::sBoxTitle, HOUSENUMBER::sBoxText;

TEST_F(HOUSENUMBER, ExactAndNearestNumbersOnBothSides)
{
    GRIDMAPPLAN plan;
    plan.nCols = 3, plan.nRows = 1;
    OpenGrid(plan);
    DWORD nRoad = RowRoad(0, 1);
    // Segment column 1: odd 11..19 on the left (north), even 12..20 on the right.
    DWORD nSeg = EastSegment(0, 1), nFrom = grid.JunctionId(0, 1);
    struct CASE {
        int32_t nNumber;
        int nResult;
        DWORD nSegment, nFrom;
        int32_t nNorth; // metres from the segment's middle
        bool bMiddle;
    } aCases[] = {
        {15, 1, nSeg, nFrom, 4, true},
        {16, 1, nSeg, nFrom, -4, true},
        {1001, 0, EastSegment(0, 7), grid.JunctionId(0, 7), 4, false},  // nearest: 79
        {1000, 0, EastSegment(0, 7), grid.JunctionId(0, 7), -4, false}, // nearest: 80
    };
    for (const CASE& t : aCases) {
        SCOPED_TRACE(t.nNumber);
        GEOCOORD p;
        EXPECT_EQ(pDB->FindHouseNumber(0, nRoad, t.nNumber, &p), t.nResult);
        GEOCOORD m = FromMiddle(t.nSegment, t.nFrom, p);
        EXPECT_NEAR(m.gpVertical, t.nNorth, 1);
        if (t.bMiddle)
            EXPECT_NEAR(m.gpHorizontal, 0, 2);
        else
            EXPECT_GT(m.gpHorizontal, 20); // towards the segment's east end
    }
    // Number 0: the middle of the first segment, no offset.
    GEOCOORD p;
    EXPECT_EQ(pDB->FindHouseNumber(0, nRoad, 0, &p), 0);
    GEOCOORD m = FromMiddle(EastSegment(0, 3), grid.JunctionId(0, 3), p);
    EXPECT_NEAR(m.gpHorizontal, 0, 1);
    EXPECT_NEAR(m.gpVertical, 0, 1);
    EXPECT_TRUE(sBoxText.empty());
}

TEST_F(HOUSENUMBER, ARoadWithoutSegmentsShowsTheMapErrorAndItsAnchor)
{
    GRIDMAPPLAN plan;
    grid = BuildGridMap(plan);
    GFXROADPLAN lonely;
    lonely.nAnchor = 4;
    grid.roads.aAreas[0].gfx.aRoads.push_back(lonely);
    OpenOne(WriteRoadMap(grid.map, grid.roads));
    GEOCOORD p;
    DWORD nRoad = (grid.AreaOf(0, 0) << 16) | DWORD(2 * plan.k);
    EXPECT_EQ(pDB->FindHouseNumber(0, nRoad, 5, &p), 0);
    EXPECT_EQ(sBoxTitle, u"Internal Error");
    EXPECT_EQ(sBoxText, u"Error in MAP file!");
    EXPECT_EQ(p, grid.Position(1, 1));
    char16_t* pText = pDB->GetHouseNumberRangeText(0, nRoad);
    EXPECT_EQ(std::u16string(pText), u"n/a");
    ZQFree(pText);
}

TEST_F(HOUSENUMBER, RangeTextsCompareNumbersUnsigned)
{
    GRIDMAPPLAN plan;
    plan.nCols = 2, plan.nRows = 1;
    grid = BuildGridMap(plan);
    // Column 0's north-south street: its first segment runs from -5 to 3.
    grid.roads.aAreas[0].ext.aSides[size_t(plan.k * (plan.k - 1))].first.nFirst = -5;
    grid.roads.aAreas[0].ext.aSides[size_t(plan.k * (plan.k - 1))].first.nLast = 3;
    OpenOne(WriteRoadMap(grid.map, grid.roads));
    struct CASE {
        DWORD nRoad;
        const char16_t* pText;
    } aCases[] = {
        {RowRoad(0, 0), u"1-50"},
        {(grid.AreaOf(0, 0) << 16) | DWORD(plan.k), u"11-19"}, // -5 is the largest unsigned
    };
    for (const CASE& t : aCases) {
        char16_t* pText = pDB->GetHouseNumberRangeText(0, t.nRoad);
        EXPECT_EQ(std::u16string(pText), t.pText);
        ZQFree(pText);
    }
}

TEST_F(NEARESTROAD, AgreesWithAScanOfEverySegment)
{
    GRIDMAPPLAN plan;
    plan.nCols = 4, plan.nRows = 3;
    OpenGrid(plan);
    // Every segment's polyline, from the areas themselves.
    std::vector<std::vector<GEOCOORD>> aLines;
    for (DWORD n = 1; n <= DWORD(plan.nCols * plan.nRows); n++) {
        AREA* pArea = pDB->GetArea(0, n);
        AREAGFXDESC* pGfx = pDB->GetGfxArea(0, n);
        for (int j = 0; j < pArea->nJuncNum; j++) {
            const JUNCTION* pJunc = pArea->GetJunction(j);
            for (int s = 0; s < pJunc->pRule->nConnectedSegments; s++) {
                const PATHDESC* pd = pArea->GetPathDesc(pJunc, s);
                if (pd->GetDirection())
                    continue;
                std::vector<GEOCOORD> line = {pJunc->gc_Pos};
                const GFXSHAPE* pShape = pGfx->GetShape(int(pd->nSegmentId & 0xFFFF));
                GEOCOORD p = pJunc->gc_Pos;
                for (DWORD k = 0; k < pShape->nPoints; k++) {
                    p.Add(64 * pGfx->GetPoint(pShape->nFirst + k)->dx,
                          64 * pGfx->GetPoint(pShape->nFirst + k)->dy);
                    line.push_back(p);
                }
                line.push_back(pArea->GetJunction(int(pd->GetOtherEnd() & 0xFFFF))->gc_Pos);
                aLines.push_back(line);
            }
        }
        pDB->ReleaseObject(pGfx);
        pDB->ReleaseObject(pArea);
    }
    uint32_t nSeed = 7;
    auto next = [&nSeed](uint32_t nRange) {
        nSeed = nSeed * 1103515245u + 12345u;
        return int32_t((nSeed >> 8) % nRange);
    };
    const int32_t* aBox = grid.map.aBox;
    for (int i = 0; i < 300; i++) {
        GEOCOORD p(aBox[0] + next(DWORD(aBox[2] - aBox[0])),
                   aBox[3] + next(DWORD(aBox[1] - aBox[3])));
        GEOPROJ proj;
        proj.SetOrigin(p.gpHorizontal, p.gpVertical);
        int32_t nBest = INT32_MAX;
        for (const std::vector<GEOCOORD>& line : aLines) {
            for (size_t k = 1; k < line.size(); k++) {
                GEOCOORD a, b;
                proj.ToMeters(line[k - 1].gpHorizontal, line[k - 1].gpVertical, &a.gpHorizontal,
                              &a.gpVertical);
                proj.ToMeters(line[k].gpHorizontal, line[k].gpVertical, &b.gpHorizontal,
                              &b.gpVertical);
                int32_t nNum, nDen, nCross;
                nBest = std::min(nBest, FixSqrt(PointSegmentDistance2(GEOCOORD(0, 0), a, b, &nNum,
                                                                      &nDen, &nCross)));
            }
        }
        SCOPED_TRACE(i);
        EXPECT_EQ(Nearest(p), nBest);
    }
}
