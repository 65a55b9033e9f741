// The wireframe road renderer's filing over a writer-built street grid: which segments become
// junction dots, straight lines or shaped lines at which scale, what an empty view and a
// zero-width colour set file, the block chaining of a bucket, and the shape-point step of the
// coarse levels; what a junction of two classes files; and how the buckets are drawn: form of way
// 23 on top, the thin pen by scale, the wide lines of the double-resolution screen.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/roadlevel_wireframe.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{

// A road style of level 0 alone: every class and form of way with draw code nCode and one look.
void MakeStyle(ZOOMSTYLE* pStyle, BYTE nCode, WORD nWidth)
{
    ROADLOOK look = {};
    look.nWidth = nWidth;
    look.nColor = 0x1111;
    look.nColor2 = 0x2222;
    pStyle->lLooks.Add(look);
    DRAWROW draw;
    LOOKROW looks;
    for (int f = 0; f < NUM_FOWS; f++)
        draw.a[f] = nCode, looks.a[f] = 0;
    pStyle->lDrawRows.Add(draw);
    pStyle->lLookRows.Add(looks);
    for (int k = 0; k < 4; k++)
        pStyle->anClassRow[k] = 1;
    pStyle->anBlocks[0] = nCode;
    pStyle->nDraw = RENDER_WIREFRAME;
    pStyle->nFrom = 0;
    pStyle->nTo = STYLE_SCALE_OPEN;
}

struct FILED {
    int nDots = 0, nLines = 0;
};

class WIREFRAME : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        grid = BuildGridMap(GRIDMAPPLAN());
        Adjust(grid);
        OpenOne(WriteRoadMap(grid.map, grid.roads));
        pScreen = new ZQUISCREEN(nullptr, nullptr, "wire");
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
        pLayer->nLayerWidth = 240;
        pLayer->nLayerHeight = 320;
        pRenderer = new WIREFRAMERENDERER(pLayer, nullptr);
    }
    void TearDown() override
    {
        delete pRenderer;
        pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        ResetMapViewState();
        GEODBTEST::TearDown();
    }
    // A change to the grid before it is written.
    virtual void Adjust(GRIDMAP&) {}
    // The camera over the grid's middle (or elsewhere) at a scale.
    void Look(int nScale, ZQPOINT ptCentre)
    {
        pLayer->gcCenter = ptCentre;
        pLayer->nScale = nScale;
        pLayer->dScale = nScale;
        pLayer->ComputeCameraFactors();
        pLayer->UpdateView();
    }
    ZQPOINT Middle() const
    {
        GEOCOORD nw = grid.Position(0, 0),
                 se = grid.Position(grid.nJunctionRows - 1, grid.nJunctionCols - 1);
        return ZQPOINT(nw.gpHorizontal / 2 + se.gpHorizontal / 2,
                       nw.gpVertical / 2 + se.gpVertical / 2);
    }
    // Collects the grid's lines with the style and counts what was filed.
    FILED Collect(const ZOOMSTYLE& style)
    {
        ACTLAYER entry(RENDERER_WIREFRAME);
        entry.pFile = pDB->lDBFiles[0];
        entry.pObject = &style;
        pRenderer->Collect(&entry);
        FILED filed;
        for (int b = 0; b < WIRE_BUCKETS; b++)
            for (const WIRELINEBLOCK* p = pRenderer->pBucketHead[b]; p; p = p->pNext)
                for (int n = 0; n < p->nCount; n++) {
                    bool bDot = p->aLines[n].ptStart.x == p->aLines[n].ptEnd.x &&
                                p->aLines[n].ptStart.y == p->aLines[n].ptEnd.y;
                    (bDot ? filed.nDots : filed.nLines)++;
                }
        pRenderer->DrawBuckets();
        return filed;
    }
    // The lengths of the grid's shortest and longest segments, and of a bent one.
    void SegmentLengths(DWORD* pShortest, DWORD* pLongest, DWORD* pBent)
    {
        *pShortest = 0xFFFFFFFF, *pLongest = 0, *pBent = 0;
        AREA* pArea = pDB->GetArea(0, grid.AreaOf(0, 0));
        ASSERT_NE(pArea, nullptr);
        for (int i = 0; i < pArea->GetSegNum(); i++) {
            const SEGMENT* s = pArea->GetSegment(i);
            *pShortest = std::min(*pShortest, s->nSegmentLen);
            *pLongest = std::max(*pLongest, s->nSegmentLen);
            if (s->pRule->IsCurved())
                *pBent = s->nSegmentLen;
        }
        pDB->ReleaseObject(pArea);
    }

    GRIDMAP grid;
    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
    WIREFRAMERENDERER* pRenderer = nullptr;
};

} // namespace

TEST_F(WIREFRAME, SegmentsBecomeDotsLinesOrShapesByTheirLengthAgainstTheScale)
{
    DWORD nShortest, nLongest, nBent;
    SegmentLengths(&nShortest, &nLongest, &nBent);
    ASSERT_GT(nBent, nShortest);
    ZOOMSTYLE style;
    MakeStyle(&style, DRAW_AUTO, 1);
    // 2 x 2 areas of 3 x 3 junctions: 12 segments each, every other west-east one bent
    // through one shape point (12 in all).
    struct CASE {
        const char* szName;
        int nScale;
        bool bDots, bOnlyDots;
        int nLines;
    } aCases[] = {
        {"the shortest exactly scale >> 7 long: a line", int(nShortest) * 128, false, false, -1},
        {"the shortest one metre below: dots", int(nShortest + 1) * 128, true, false, -1},
        {"every segment short: dots only", int(nLongest + 1) * 128, true, true, 0},
        {"a bent one exactly scale >> 3 long: straight", int(nBent) * 8, false, false, 48},
        {"a bent one longer than scale >> 3: its shape", int(nBent) * 8 - 8, false, false, 48 + 12},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        Look(c.nScale, Middle());
        FILED filed = Collect(style);
        EXPECT_EQ(filed.nDots > 0, c.bDots);
        if (c.bOnlyDots) {
            EXPECT_EQ(filed.nLines, 0);
        } else {
            EXPECT_GT(filed.nLines, 0);
        }
        if (c.nLines >= 0) {
            EXPECT_EQ(filed.nLines, c.nLines);
        }
        EXPECT_EQ(pRenderer->nLastAreasDrawn, 4) << "the \"AF\" figure";
        for (int b = 0; b < WIRE_BUCKETS; b++)
            EXPECT_EQ(pRenderer->pBucketHead[b], nullptr) << "drawn and emptied";
    }
}

TEST_F(WIREFRAME, AnEmptyViewAndAZeroWidthColourSet)
{
    DWORD nShortest, nLongest, nBent;
    SegmentLengths(&nShortest, &nLongest, &nBent);
    ZOOMSTYLE style;
    MakeStyle(&style, DRAW_AUTO, 1);
    // Far from the grid: no area, nothing filed.
    Look(int(nShortest) * 8, ZQPOINT(Middle().x + 8388608, Middle().y));
    FILED none = Collect(style);
    EXPECT_EQ(none.nDots + none.nLines, 0);
    EXPECT_EQ(pRenderer->nLastAreasDrawn, 0);

    // Width 0: no long segment, but the junction dots.
    ZOOMSTYLE zero;
    MakeStyle(&zero, DRAW_AUTO, 0);
    Look(int(nShortest) * 8, Middle());
    EXPECT_EQ(Collect(zero).nLines, 0);
    Look(int(nLongest + 1) * 128, Middle());
    EXPECT_GT(Collect(zero).nDots, 0);
}

TEST_F(WIREFRAME, EveryObjectTakenFromTheCacheIsGivenBack)
{
    DWORD nShortest, nLongest, nBent;
    SegmentLengths(&nShortest, &nLongest, &nBent);
    ZOOMSTYLE style;
    MakeStyle(&style, DRAW_D, 3);
    for (int nScale : {int(nBent) * 8 - 8, int(nLongest + 1) * 128}) {
        Look(nScale, Middle());
        int nHeld = pDB->nObjectCount - pDB->nObjectsOnGarbageHeap;
        Collect(style);
        EXPECT_EQ(pDB->nObjectCount - pDB->nObjectsOnGarbageHeap, nHeld) << nScale;
    }
}

TEST_F(WIREFRAME, ABucketChainsBlocksAndKeepsItsOrder)
{
    for (int i = 0; i < 130; i++)
        pRenderer->AddLine(ZQPOINT(i, 0), ZQPOINT(i, 1), 7, 0, ZQPIXEL(i), 0);
    EXPECT_EQ(pRenderer->CountLines(7), 130);
    const WIRELINEBLOCK* p = pRenderer->pBucketHead[7];
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nCount, 64);
    ASSERT_NE(p->pNext, nullptr);
    EXPECT_EQ(p->pNext->nCount, 64);
    ASSERT_NE(p->pNext->pNext, nullptr);
    EXPECT_EQ(p->pNext->pNext->nCount, 2);
    EXPECT_EQ(pRenderer->pBucketTail[7], p->pNext->pNext);
    int n = 0;
    for (; p; p = p->pNext)
        for (int i = 0; i < p->nCount; i++, n++)
            EXPECT_EQ(p->aLines[i].nColor, ZQPIXEL(n));
    pRenderer->AddDot(ZQPOINT(5, 5), 8, 2, 1, 2);
    EXPECT_EQ(pRenderer->CountLines(8), 1);
    pRenderer->Init();
    EXPECT_EQ(pRenderer->pBucketHead[7], nullptr);
    EXPECT_EQ(pRenderer->pBucketTail[8], nullptr);
    // Form of way 23 lies over the rest of its class: the lower bucket is drawn later.
    EXPECT_EQ(WIREFRAMERENDERER::BucketOf(5, WIRE_FOW_ON_TOP), 10);
    EXPECT_EQ(WIREFRAMERENDERER::BucketOf(5, 3), 11);
}

TEST_F(WIREFRAME, DrawModesAndTheShapeStepOfTheCoarseLevels)
{
    struct MODE {
        int nCode, nLen, nScale, bCurved, nMode;
    } aModes[] = {
        {DRAW_AUTO, 101, 800, 1, DRAW_SHAPE},        {DRAW_AUTO, 100, 800, 1, DRAW_STRAIGHT},
        {DRAW_AUTO, 500, 800, 0, DRAW_STRAIGHT},     {DRAW_D, 1, 800, 0, DRAW_D},
        {DRAW_STRAIGHT, 900, 800, 1, DRAW_STRAIGHT},
    };
    for (const MODE& m : aModes) {
        EXPECT_EQ(WireframeDrawMode(m.nCode, DWORD(m.nLen), m.nScale, m.bCurved), m.nMode)
            << m.nCode << " " << m.nLen;
    }
    struct STEP {
        int nScale, nLen, nPoints, nStep;
    } aSteps[] = {
        {160000, 1000, 9, 10}, // 100, capped at all points at once
        {16000, 1000, 9, 10},  // (1000 / 16) / (1000 / 10)
        {1600, 1000, 9, 1},    // at least 1
        {16000, 5, 9, 10},     // shorter than its points: no division by 0
        {16000, 0, 0, 1},
    };
    for (const STEP& s : aSteps) {
        EXPECT_EQ(WireframeShapeStep(s.nScale, DWORD(s.nLen), s.nPoints), s.nStep)
            << s.nScale << " " << s.nLen << " " << s.nPoints;
    }
}

TEST_F(WIREFRAME, The3DViewQueriesByDistanceBands)
{
    DWORD nShortest, nLongest, nBent;
    SegmentLengths(&nShortest, &nLongest, &nBent);
    ZOOMSTYLE style;
    MakeStyle(&style, DRAW_AUTO, 1);
    style.nTo = 3000;
    pLayer->SetViewMode(MAPVIEW_3D);
    Look(int(nShortest) * 8, Middle());
    FILED filed = Collect(style);
    EXPECT_GT(filed.nLines, 0);
    EXPECT_GT(pRenderer->nLastAreasDrawn, 0);
    // Band 0 alone is used (level 0): its far row, and the layer's height below.
    EXPECT_EQ(pRenderer->nBandRow[4], 320);
    EXPECT_GE(pRenderer->nBandRow[0], 0);
    EXPECT_LE(pRenderer->nBandRow[0], 320);
    EXPECT_EQ(pRenderer->nBandRowCopy[0], pRenderer->nBandRow[0]);
    // An open upper scale bound does not overflow the band's distance.
    style.nTo = STYLE_SCALE_OPEN;
    Collect(style);
    EXPECT_LE(pRenderer->nBandRow[0], 320);
}

// Two classes meeting at a junction: the north-south streets become class 1 (category 1 of
// level 0). With every segment shorter than a dot, each junction files dots of one class only,
// the first class met there.
class WIREFRAMEMIXED : public WIREFRAME
{
protected:
    void Adjust(GRIDMAP& g) override
    {
        const int k = g.plan.k;
        for (AREAPLAN& a : g.roads.aAreas)
            for (size_t i = size_t(k * (k - 1)); i < a.aSegments.size(); i++)
                a.aSegments[i].nCategory = 1; // after the west-east ones, as stored
    }
};

// Every road of the grid open to residents only.
class WIRERESIDENTS : public WIREFRAME
{
protected:
    void Adjust(GRIDMAP& g) override
    {
        for (std::vector<SEGRULE>& aRules : g.roads.helper.aSegRules)
            for (SEGRULE& rule : aRules)
                rule.nRestrictions |= 0x10;
    }
    // The inner colours of every wide line and dot filed (a thin line takes the outline's).
    std::set<ZQPIXEL> Colours(const ZOOMSTYLE& style)
    {
        ACTLAYER entry(RENDERER_WIREFRAME);
        entry.pFile = pDB->lDBFiles[0];
        entry.pObject = &style;
        pRenderer->Collect(&entry);
        std::set<ZQPIXEL> a;
        for (int b = 0; b < WIRE_BUCKETS; b++)
            for (const WIRELINEBLOCK* p = pRenderer->pBucketHead[b]; p; p = p->pNext)
                for (int n = 0; n < p->nCount; n++)
                    if (p->aLines[n].nWidth > 0 ||
                        (p->aLines[n].ptStart.x == p->aLines[n].ptEnd.x &&
                         p->aLines[n].ptStart.y == p->aLines[n].ptEnd.y))
                        a.insert(p->aLines[n].nColor);
        pRenderer->DrawBuckets();
        return a;
    }
};

// The debug switch "show_residentonly" colours the residents-only roads magenta, lines and
// junction dots alike.
TEST_F(WIRERESIDENTS, TheDebugSwitchColoursResidentsOnlyRoads)
{
    DWORD nShortest, nLongest, nBent;
    SegmentLengths(&nShortest, &nLongest, &nBent);
    ZOOMSTYLE style;
    MakeStyle(&style, DRAW_D, 3); // wide lines, whose inner colour shows
    for (int nScale : {int(nShortest) * 8, int(nLongest + 1) * 128}) {
        SCOPED_TRACE(nScale);
        Look(nScale, Middle());
        GetDebugOptions()->show_residentonly = 0;
        EXPECT_EQ(Colours(style), std::set<ZQPIXEL>{0x1111}) << "the style's own";
        GetDebugOptions()->show_residentonly = 1;
        EXPECT_EQ(Colours(style), std::set<ZQPIXEL>{0xF81F});
    }
    GetDebugOptions()->show_residentonly = 0;
}

TEST_F(WIREFRAMEMIXED, TwoClassesAtAJunctionGiveDotsOfTheFirstClassOnly)
{
    DWORD nShortest, nLongest, nBent;
    SegmentLengths(&nShortest, &nLongest, &nBent);
    ZOOMSTYLE style;
    MakeStyle(&style, DRAW_AUTO, 1);
    Look(int(nLongest + 1) * 128, Middle());
    ACTLAYER entry(RENDERER_WIREFRAME);
    entry.pFile = pDB->lDBFiles[0];
    entry.pObject = &style;
    pRenderer->Collect(&entry);
    std::map<std::pair<int32_t, int32_t>, std::set<int>> mBuckets;
    std::map<std::pair<int32_t, int32_t>, int> mDots;
    for (int b = 0; b < WIRE_BUCKETS; b++)
        for (const WIRELINEBLOCK* p = pRenderer->pBucketHead[b]; p; p = p->pNext)
            for (int n = 0; n < p->nCount; n++) {
                const WIRELINE& l = p->aLines[n];
                ASSERT_TRUE(l.ptStart.x == l.ptEnd.x && l.ptStart.y == l.ptEnd.y) << "dots only";
                mBuckets[{l.ptStart.x, l.ptStart.y}].insert(b);
                mDots[{l.ptStart.x, l.ptStart.y}]++;
            }
    pRenderer->DrawBuckets();
    ASSERT_GT(int(mBuckets.size()), grid.nJunctionRows * grid.nJunctionCols / 2);
    // Each junction starts the segments towards its east and south neighbours: both classes
    // where it has both, one dot of the west-east class (stored first) there; a junction of
    // the east edge has only its north-south segment and shows class 1.
    std::set<int> aUsed;
    for (const auto& j : mBuckets) {
        EXPECT_EQ(j.second.size(), 1u) << "one class per junction";
        EXPECT_EQ(mDots[j.first], 1) << "one dot per junction";
        aUsed.insert(j.second.begin(), j.second.end());
    }
    EXPECT_EQ(aUsed, (std::set<int>{WIREFRAMERENDERER::BucketOf(0, 3),
                                    WIREFRAMERENDERER::BucketOf(1, 3)}));
}

namespace
{

// The layer drawing into a ground-coloured frame of its own at a scale, in the 2D view.
class WIREFRAMEDRAW : public WIREFRAME
{
protected:
    void SetUp() override
    {
        WIREFRAME::SetUp();
        pLayer->SetSize(W, H);
        aFrame.assign(size_t(W * H), GROUND);
        pLayer->pTargetPixels = aFrame.data();
        pLayer->nTargetStride = W;
    }
    void TearDown() override
    {
        ZQUISetHost(nullptr);
        WIREFRAME::TearDown();
    }
    void At(int nScale)
    {
        Look(nScale, Middle());
        pRenderer->nScale = nScale;
        std::fill(aFrame.begin(), aFrame.end(), GROUND);
    }
    ZQPOINT Geo(int x, int y) const
    {
        ZQPOINT pt;
        pLayer->ScreenPointToGeo(x, y, &pt, nullptr);
        return pt;
    }
    int Count(ZQPIXEL c) const { return int(std::count(aFrame.begin(), aFrame.end(), c)); }
    int Others(ZQPIXEL c) const { return W * H - Count(c) - Count(GROUND); }
    // Rows of column x in the colour.
    int Thickness(int x, ZQPIXEL c) const
    {
        int n = 0;
        for (int y = 0; y < H; y++)
            n += aFrame[size_t(y * W + x)] == c;
        return n;
    }

    static constexpr int W = 240, H = 320;
    static constexpr ZQPIXEL GROUND = 0xFFFF, A = 0xF800, B = 0x001F;
    std::vector<ZQPIXEL> aFrame;
};

} // namespace

TEST_F(WIREFRAMEDRAW, FormOfWay23LiesOverTheOthersOfItsClass)
{
    // A west-east and a north-south thin line of class 5 crossing in one pixel, filed in
    // either order; the crossing shows the line of form of way 23.
    int anA[2] = {}, anB[2] = {};
    for (int bHorizontalOnTop = 0; bHorizontalOnTop <= 1; bHorizontalOnTop++) {
        for (int bHorizontalFirst = 1; bHorizontalFirst >= 0; bHorizontalFirst--) {
            At(100000);
            auto Horizontal = [&] {
                pRenderer->AddLine(Geo(20, 100), Geo(220, 100),
                                   WIREFRAMERENDERER::BucketOf(5, bHorizontalOnTop ? 23 : 3), 0, A,
                                   0);
            };
            auto Vertical = [&] {
                pRenderer->AddLine(Geo(120, 20), Geo(120, 220),
                                   WIREFRAMERENDERER::BucketOf(5, bHorizontalOnTop ? 3 : 23), 0, B,
                                   0);
            };
            if (bHorizontalFirst)
                Horizontal(), Vertical();
            else
                Vertical(), Horizontal();
            pRenderer->DrawBuckets();
            if (bHorizontalFirst) {
                anA[bHorizontalOnTop] = Count(A), anB[bHorizontalOnTop] = Count(B);
            } else {
                EXPECT_EQ(Count(A), anA[bHorizontalOnTop]) << "the order of filing does not count";
                EXPECT_EQ(Count(B), anB[bHorizontalOnTop]);
            }
        }
    }
    EXPECT_GT(anA[0], 150);
    EXPECT_EQ(anA[1], anA[0] + 1) << "the crossing pixel goes to the line on top";
    EXPECT_EQ(anB[0], anB[1] + 1);
}

TEST_F(WIREFRAMEDRAW, TheThinPenIsAntiAliasedUpToScale70000)
{
    struct CASE {
        int nScale;
        bool bBlended;
    } aCases[] = {{70000, true}, {70001, false}, {400, true}, {500000, false}};
    for (const CASE& c : aCases) {
        At(c.nScale);
        pRenderer->AddLine(Geo(10, 10), Geo(200, 77), 1, 0, A, 0);
        pRenderer->DrawBuckets();
        EXPECT_GT(Count(A) + Others(A), 150) << c.nScale;
        EXPECT_EQ(Others(A) > 0, c.bBlended) << c.nScale;
    }
}

TEST_F(WIREFRAMEDRAW, OnTheDoubleResolutionScreenAWideLineOfWidth3Is6PixelsWide)
{
    ZQUIHOST host = {};
    host.pfnIsDoubleResolution = [] { return 1; };
    for (int bDouble = 0; bDouble <= 1; bDouble++) {
        ZQUISetHost(bDouble ? &host : nullptr);
        At(2000);
        pRenderer->AddLine(Geo(20, 100), Geo(220, 100), 1, 3, A, B);
        pRenderer->DrawBuckets();
        EXPECT_EQ(Thickness(120, A), bDouble ? 6 : 3) << bDouble;
        EXPECT_EQ(Thickness(120, B), 2) << "one outline pixel on either side";
    }
}
