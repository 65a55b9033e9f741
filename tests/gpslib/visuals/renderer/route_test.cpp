// The route renderer over a writer-built street grid: routes made by hand from the grid's own
// segments, drawn through the layer's route line into a frame of the test's own, read back
// pixel by pixel at the pieces' projected points.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/route.h"
#include "lumora/modules/layers/2dvector/zqrasterizer.h"
#include "lumora/modules/layers/2dvector/zqrenderbuf.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
const ZQPIXEL CURRENT = 0x07E0, CURRENT_EXT = 0x001F, FUTURE = 0xF800, FUTURE_EXT = 0x0010,
              PROHIBITED = 0xFFE0, PROHIBITED_EXT = 0x8000;

// The route the controller would hold, made by hand.
class TESTROUTE : public ALGORITHMSERVICE
{
public:
    int GetRouteResult(FINDPATHRESULTVIEW* p) override
    {
        p->pShape = &shape;
        p->plWaypoints = &lWaypoints;
        p->plNodes = &lNodes;
        return 1;
    }
    FINDPATHRESULTSHAPE shape;
    listof<WAYPOINT> lWaypoints;
    listof<FINDPATHRESULTNODE> lNodes;
};

void AddColor(COLORPROFILE* p, const char* szName, ZQPIXEL c)
{
    PROFILECOLOR color = {};
    color.szName = static_cast<char*>(ZQMalloc(strlen(szName) + 1));
    memcpy(color.szName, szName, strlen(szName) + 1);
    color.nColor = c;
    p->lColors.Add(color);
}
} // namespace

class ROUTERENDER : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        GRIDMAPPLAN plan;
        grid = BuildGridMap(plan);
        OpenOne(WriteRoadMap(grid.map, grid.roads));
        AddColor(&profile, "planned_road", CURRENT);
        AddColor(&profile, "planned_road_ext", CURRENT_EXT);
        AddColor(&profile, "planned_road_future", FUTURE);
        AddColor(&profile, "planned_road_future_ext", FUTURE_EXT);
        AddColor(&profile, "planned_road_prohibited", PROHIBITED);
        AddColor(&profile, "planned_road_prohibited_ext", PROHIBITED_EXT);
        pDB->ColorConfig.pActive = &profile;
        pScreen = new ZQUISCREEN(nullptr, nullptr, "routerender");
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, &route, 0);
        pLayer->SetSize(W, H);
        aFrame.assign(size_t(W * H), 0);
        pLayer->pTargetPixels = aFrame.data();
        pLayer->nTargetStride = W;
        pBuf.reset(new ZQRENDERBUF(aFrame.data(), W, H, W * 2));
        pSolid.reset(new ZQSPANRENDERER(pBuf.get(), ZQSPAN_SOLID));
        pLayer->pRenderBuf = pBuf.get();
        for (ZQRENDERER*& p : pLayer->pRenderers)
            p = pSolid.get();
        pLayer->SetFillMode(ZQFILLMODE_SOLID);
        pRenderer = static_cast<ROUTERENDERER*>(pLayer->apRenderers[RENDERER_ROUTE]);
    }
    void TearDown() override
    {
        pLayer->pRenderBuf = nullptr;
        for (ZQRENDERER*& p : pLayer->pRenderers)
            p = nullptr;
        pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        if (pDB)
            pDB->ColorConfig.pActive = nullptr;
        ResetMapViewState();
        GEODBTEST::TearDown();
    }
    // The camera over a grid junction at a scale, and a fresh picture.
    void Look(int nScale, GEOCOORD at)
    {
        pLayer->gcCenter = ZQPOINT(at.gpHorizontal, at.gpVertical);
        pLayer->nScale = nScale;
        pLayer->dScale = nScale;
        pLayer->ComputeCameraFactors();
        pLayer->UpdateView();
        std::fill(aFrame.begin(), aFrame.end(), 0);
    }
    void Draw()
    {
        pRenderer->Init();
        pRenderer->Draw(nullptr);
    }
    // The segment between two neighbouring grid junctions, seen from the second: its id,
    // length and whether its shape begins at the first.
    void Segment(int r0, int c0, int r1, int c1, DWORD* pId, DWORD* pLen, int* pReverse)
    {
        const DWORD j1 = grid.JunctionId(r1, c1), j0 = grid.JunctionId(r0, c0);
        AREA* pArea = pDB->GetArea(0, j1 >> 16);
        ASSERT_NE(pArea, nullptr);
        const JUNCTION* pJ = pArea->GetJunction(int(j1 & 0xFFFF));
        for (int i = 0; i < pJ->pRule->nConnectedSegments; i++) {
            const PATHDESC* d = pArea->GetPathDesc(pJ, i);
            if (d->GetOtherEnd() != j0)
                continue;
            *pId = d->nSegmentId;
            *pReverse = d->GetDirection();
            AREA* pSegArea = pDB->GetArea(0, d->nSegmentId >> 16);
            *pLen = pSegArea->GetSegment(int(d->nSegmentId & 0xFFFF))->nSegmentLen;
            pDB->ReleaseObject(pSegArea);
            break;
        }
        pDB->ReleaseObject(pArea);
    }
    // Appends a junction-only point at a grid junction.
    void Begin(int r, int c, int nLeg)
    {
        FINDPATHRESULTPOINT p = {0,    0, int(grid.JunctionId(r, c)), grid.Position(r, c), nullptr,
                                 nLeg, 0};
        route.shape.lPoints.Add(p);
        aLengths.push_back(0);
    }
    // Appends the point that drives from the last junction to (r, c).
    void To(int r, int c, int nLeg, FINDPATHRESULTNODE* pNode = nullptr, int bRestricted = 0)
    {
        const FINDPATHRESULTPOINT& last =
            *route.shape.lPoints.Get(route.shape.lPoints.GetCount() - 1);
        int r0 = -1, c0 = -1;
        for (int rr = 0; rr < grid.nJunctionRows; rr++)
            for (int cc = 0; cc < grid.nJunctionCols; cc++)
                if (int(grid.JunctionId(rr, cc)) == last.nJunctionId)
                    r0 = rr, c0 = cc;
        DWORD nId = 0, nLen = 0;
        int nReverse = 0;
        Segment(r0, c0, r, c, &nId, &nLen, &nReverse);
        ASSERT_NE(nId, 0u);
        if (pNode)
            route.lNodes.Add(pNode);
        FINDPATHRESULTPOINT p = {
            0, int(nId), int(grid.JunctionId(r, c)), grid.Position(r, c), pNode, nLeg, bRestricted};
        route.shape.lPoints.Add(p);
        aLengths.push_back(int(nLen));
    }
    // Groups points [from, to] with the box the route result keeps.
    void Group(int nFrom, int nTo, bool bFarAway = false)
    {
        FINDPATHRESULTBLOCK b = {};
        b.nIndexFrom = nFrom, b.nIndexTo = nTo;
        for (int i = nFrom; i <= nTo; i++) {
            const int h = std::max(aLengths[size_t(i)], i ? aLengths[size_t(i - 1)] : 0);
            b.nMaxSegmentLen = std::max(b.nMaxSegmentLen, aLengths[size_t(i)]);
            GEOPROJ proj;
            const GEOCOORD& j = route.shape.lPoints.Get(i)->gcJunction;
            proj.SetOrigin(j.gpHorizontal, j.gpVertical);
            GEOCOORD nw, se;
            proj.FromMeters(-h, h, &nw);
            proj.FromMeters(h, -h, &se);
            if (i == nFrom)
                b.gcTopLeft = nw, b.gcBottomRight = se;
            b.gcTopLeft.gpHorizontal = std::min(b.gcTopLeft.gpHorizontal, nw.gpHorizontal);
            b.gcTopLeft.gpVertical = std::max(b.gcTopLeft.gpVertical, nw.gpVertical);
            b.gcBottomRight.gpHorizontal = std::max(b.gcBottomRight.gpHorizontal, se.gpHorizontal);
            b.gcBottomRight.gpVertical = std::min(b.gcBottomRight.gpVertical, se.gpVertical);
        }
        if (bFarAway) {
            b.gcTopLeft = GEOCOORD(-8388608, 8388608);
            b.gcBottomRight = GEOCOORD(-8388600, 8388600);
        }
        route.shape.lBlocks.Add(b);
    }
    // The picture at the point f of the way from junction (r0, c0) to (r1, c1).
    ZQPIXEL Along(int r0, int c0, int r1, int c1, double f) const
    {
        const GEOCOORD a = grid.Position(r0, c0), b = grid.Position(r1, c1);
        int x, y;
        pLayer->GeoToScreen(&x, &y, int32_t(a.gpHorizontal + (b.gpHorizontal - a.gpHorizontal) * f),
                            int32_t(a.gpVertical + (b.gpVertical - a.gpVertical) * f));
        return x < 0 || y < 0 || x >= W || y >= H ? 0xDEAD : aFrame[size_t(y * W + x)];
    }
    WAYPOINT* Waypoint(GEOCOORD road, double dEastMetres, int nSide)
    {
        WAYPOINT* w = new WAYPOINT;
        w->gc_RoadPos = road;
        w->gc_Pos = GEOCOORD(road.gpHorizontal + int32_t(dEastMetres * 75.4975), road.gpVertical);
        w->nSide = nSide;
        route.lWaypoints.Add(w);
        return w;
    }
    int Count(ZQPIXEL c) const { return int(std::count(aFrame.begin(), aFrame.end(), c)); }

    static constexpr int W = 160, H = 160;
    GRIDMAP grid;
    COLORPROFILE profile;
    TESTROUTE route;
    std::vector<int> aLengths;
    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
    ROUTERENDERER* pRenderer = nullptr;
    std::vector<ZQPIXEL> aFrame;
    std::unique_ptr<ZQRENDERBUF> pBuf;
    std::unique_ptr<ZQSPANRENDERER> pSolid;
};

TEST_F(ROUTERENDER, AnEmptyRouteDrawsNothingAndLeavesTheMask)
{
    Look(400, grid.Position(1, 1));
    const size_t nMask = size_t(W * H + 3) / 4;
    memset(pLayer->pPixelMask, 0x55, nMask);
    pLayer->bMaskCleared = 1;
    Draw();
    EXPECT_EQ(Count(0), W * H);
    for (size_t i = 0; i < nMask; i++)
        ASSERT_EQ(pLayer->pPixelMask[i], 0x55) << i;
}

TEST_F(ROUTERENDER, LegsAndRestrictedPiecesTakeTheirColours)
{
    // South along column 1, then the later leg east along row 2 and back north along column 2.
    Begin(0, 1, 1);
    To(1, 1, 1);
    To(2, 1, 1);
    To(2, 2, 2);
    To(1, 2, 2, nullptr, 1);
    Group(0, 4);
    Look(400, grid.Position(1, 1));
    Draw();
    EXPECT_EQ(Along(0, 1, 1, 1, 0.5), CURRENT);
    EXPECT_EQ(Along(1, 1, 2, 1, 0.5), CURRENT);
    EXPECT_EQ(Along(2, 1, 2, 2, 0.5), FUTURE);
    EXPECT_EQ(Along(2, 2, 1, 2, 0.5), PROHIBITED);
    EXPECT_GT(Count(CURRENT_EXT), 0) << "the outline pass";
    EXPECT_EQ(pLayer->pRouteEntry, nullptr);
}

TEST_F(ROUTERENDER, LaterLegsNeverCoverTheCurrentLeg)
{
    // The later leg drives the current leg's segment back: the current colour stays on top.
    Begin(1, 1, 1);
    To(2, 1, 1);
    To(1, 1, 2);
    To(0, 1, 2);
    Group(0, 3);
    Look(400, grid.Position(1, 1));
    Draw();
    EXPECT_EQ(Along(1, 1, 2, 1, 0.5), CURRENT);
    EXPECT_EQ(Along(1, 1, 0, 1, 0.5), FUTURE);
}

TEST_F(ROUTERENDER, AGroupOutsideTheViewIsSkippedWhole)
{
    // Group 0 claims to lie far away: its pieces are not drawn, not even loaded, and the next
    // group's first piece still starts at the skipped group's last junction.
    Begin(0, 0, 1);
    To(1, 0, 1);
    To(2, 0, 1);
    To(2, 1, 1);
    To(2, 2, 1);
    Group(0, 2, true);
    Group(3, 4);
    Look(1500, grid.Position(2, 1)); // straight pieces: the threshold is 187 m
    Draw();
    EXPECT_EQ(Along(0, 0, 1, 0, 0.5), 0);
    EXPECT_EQ(Along(1, 0, 2, 0, 0.3), 0);
    EXPECT_EQ(Along(2, 0, 2, 1, 0.5), CURRENT);
    EXPECT_EQ(Along(2, 1, 2, 2, 0.5), CURRENT);
}

TEST_F(ROUTERENDER, PartialPiecesCoverOnlyTheirStretch)
{
    DWORD nId, nLen;
    int nReverse;
    // North-south segments; drive each against its stored order, then with it.
    Segment(0, 1, 1, 1, &nId, &nLen, &nReverse);
    for (int bAgainst = 0; bAgainst < 2; bAgainst++) {
        SCOPED_TRACE(bAgainst);
        route.shape.lPoints.Clear();
        route.shape.lBlocks.Clear();
        route.lNodes.Clear();
        route.lWaypoints.Clear();
        aLengths.clear();
        const int r0 = (nReverse ^ bAgainst) ? 0 : 1, r1 = 1 - r0; // driving from r0 to r1
        // A start node: the leg starts a quarter of the way from r0.
        auto* pStart = new FINDPATHRESULTNODE_StartNode;
        pStart->nOffset = int(nLen) * 3 / 4;
        Waypoint(grid.Position(r0, 1), 0, 0);
        Begin(r0, 1, 1);
        To(r1, 1, 1, pStart);
        Group(0, 1);
        Look(400, grid.Position(1, 1));
        Draw();
        EXPECT_EQ(Along(r0, 1, r1, 1, 0.1), 0);
        EXPECT_EQ(Along(r0, 1, r1, 1, 0.4), CURRENT);
        EXPECT_EQ(Along(r0, 1, r1, 1, 0.9), CURRENT);
        // A start-and-end node: only between its two distances.
        auto* pBoth = new FINDPATHRESULTNODE_StartAndEndNode;
        pBoth->nOffset = int(nLen) / 4;
        pBoth->nEndOffset = int(nLen) / 2;
        route.shape.lPoints.Get(1)->pNode = pBoth;
        route.lNodes.Add(pBoth);
        Look(400, grid.Position(1, 1));
        Draw();
        EXPECT_EQ(Along(r0, 1, r1, 1, 0.1), 0);
        EXPECT_EQ(Along(r0, 1, r1, 1, 0.37), CURRENT);
        EXPECT_EQ(Along(r0, 1, r1, 1, 0.7), 0);
        // An end node ending at the segment's length ends exactly at the far junction.
        auto* pEnd = new FINDPATHRESULTNODE_EndNode;
        pEnd->nOffset = 0;
        route.shape.lPoints.Get(1)->pNode = pEnd;
        route.lNodes.Add(pEnd);
        Look(400, grid.Position(1, 1));
        Draw();
        EXPECT_EQ(Along(r0, 1, r1, 1, 0.5), CURRENT);
        EXPECT_EQ(Along(r0, 1, r1, 1, 0.98), CURRENT);
    }
}

TEST_F(ROUTERENDER, ThePieceThresholdDecidesBetweenShapeAndStraightLine)
{
    // A grid whose bent west-east segments reach 50 m north of their straight line.
    GRIDMAPPLAN plan;
    plan.nBend = 64 * 60;
    grid = BuildGridMap(plan);
    OpenOne(WriteRoadMap(grid.map, grid.roads));
    pDB->ColorConfig.pActive = &profile;
    int nBentCol = -1, nBentRow = -1;
    DWORD nId = 0, nLen = 0, nStraightLen = 0, nOther = 0;
    int nReverse = 0;
    Segment(0, 0, 1, 0, &nOther, &nStraightLen, &nReverse);
    for (int r = 0; r < 3 && nBentCol < 0; r++)
        for (int c = 0; c + 1 < 3 && nBentCol < 0; c++) {
            Segment(r, c, r, c + 1, &nId, &nLen, &nReverse);
            if (nLen > nStraightLen + 20)
                nBentCol = c, nBentRow = r;
        }
    ASSERT_GE(nBentCol, 0);
    for (int nDelta : {0, 1}) {
        SCOPED_TRACE(nDelta);
        route.shape.lPoints.Clear();
        route.shape.lBlocks.Clear();
        aLengths.clear();
        Begin(nBentRow, nBentCol, 1);
        To(nBentRow, nBentCol + 1, 1);
        Group(0, 1);
        // Exactly as long as the threshold: drawn from its shape; one metre shorter: straight.
        Look(int(nLen + DWORD(nDelta)) * 8, grid.Position(nBentRow, nBentCol));
        Draw();
        const ZQPIXEL cStraight = Along(nBentRow, nBentCol, nBentRow, nBentCol + 1, 0.5);
        EXPECT_EQ(cStraight == CURRENT || cStraight == CURRENT_EXT, nDelta == 1);
    }
}

TEST_F(ROUTERENDER, ConnectorsReachWaypointsMoreThanTwoMetresFromTheRoad)
{
    struct CASE {
        double dMetres;
        bool bDrawn;
    } aCases[] = {{1.9, false}, {2.0, false}, {30, true}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.dMetres);
        route.shape.lPoints.Clear();
        route.shape.lBlocks.Clear();
        route.lWaypoints.Clear();
        aLengths.clear();
        Begin(0, 1, 1);
        To(1, 1, 1);
        Group(0, 1);
        // The road point lies off the drawn pieces, so only a connector can show there.
        GEOCOORD road = grid.Position(1, 1);
        road.gpHorizontal += int32_t(20 * 75.4975);
        Waypoint(road, c.dMetres, 0);
        Look(40, grid.Position(1, 1)); // 0.3 m a pixel
        Draw();
        int x, y;
        pLayer->GeoToScreen(&x, &y, road.gpHorizontal, road.gpVertical);
        EXPECT_EQ(aFrame[size_t(y * W + x)] != 0, c.bDrawn);
    }
}
