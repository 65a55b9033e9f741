#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/layers/2dvector/zqrasterizer.h"
#include "lumora/modules/layers/2dvector/zqrenderbuf.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
const ZQPIXEL BAND = 0x07E0;
const int32_t LAT47 = 47 * 8388608;
const int32_t LON9 = 9 * 8388608;
// Map units per metre along a meridian, as the renderers convert.
const double UNITS_PER_METRE = 8388608.0 * 360.0 / 40000000.0;
} // namespace

// A map layer drawing into a frame of its own through its own span writers, over a camera at
// 9 E 47 N looking north.
class ROUTELINE : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        pScreen = new ZQUISCREEN(nullptr, nullptr, "routetest");
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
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
        pLayer->gcCenter.Set(LON9, LAT47);
    }
    void TearDown() override
    {
        pLayer->pRenderBuf = nullptr;
        for (ZQRENDERER*& p : pLayer->pRenderers)
            p = nullptr;
        pLayer->pRouteEntry = nullptr;
        ZQUISetHost(nullptr);
        pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        ResetMapViewState();
    }
    // A route pass's start at the scale: camera, route clip, empty picture and mask.
    void Start(int nScale, int nMode = MAPVIEW_2D)
    {
        pLayer->nScale = nScale;
        pLayer->dScale = nScale;
        pLayer->SetViewMode(nMode);
        pLayer->ComputeCameraFactors();
        pLayer->UpdateView();
        pLayer->ResetRouteLine();
        pLayer->SetRouteClip();
        std::fill(aFrame.begin(), aFrame.end(), 0);
        pLayer->bMaskCleared = 0;
        pLayer->ClearPixelMask();
    }
    // A point dx, dy metres from the centre.
    ZQPOINT At(double dxm, double dym) const
    {
        const double c = std::cos(47.0 * 3.14159265358979323846 / 180.0);
        return ZQPOINT(LON9 + int32_t(dxm * UNITS_PER_METRE / c),
                       LAT47 + int32_t(dym * UNITS_PER_METRE));
    }
    // The pixel a 24.8 position rounds to, as the band's ends do.
    void Pixel24(ZQPOINT p, int* pX, int* pY) const
    {
        ASSERT_TRUE(pLayer->GeoToScreen24(pX, pY, p.x, p.y));
        *pX = (*pX + 127) >> 8;
        *pY = (*pY + 127) >> 8;
    }
    ZQPIXEL Pixel(int x, int y) const
    {
        return x < 0 || y < 0 || x >= W || y >= H ? 0 : aFrame[size_t(y * W + x)];
    }
    void Project(ZQPOINT p, int* pX, int* pY) const
    {
        ASSERT_TRUE(pLayer->GeoToScreen(pX, pY, p.x, p.y));
    }
    int Count(ZQPIXEL c) const { return int(std::count(aFrame.begin(), aFrame.end(), c)); }
    void Side(int nSide)
    {
        file.aHeader[MAPH_FLAGS] = nSide < 0 ? MAP_FLAG_LEFT : 0;
        pLayer->pRouteEntry = nSide ? &file : nullptr;
    }

    static constexpr int W = 120, H = 120;
    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
    std::vector<ZQPIXEL> aFrame;
    std::unique_ptr<ZQRENDERBUF> pBuf;
    std::unique_ptr<ZQSPANRENDERER> pSolid;
    DBFile file{u"side.tzq"};
};

TEST_F(ROUTELINE, WidthsFollowTheScaleAndTheDistance)
{
    struct CASE {
        int nScale, nWidth;
    } aCases[] = {{1, 400}, {2, 264}, {26, 20}, {100, 5}, {500, 5}, {100000, 5}};
    for (const CASE& c : aCases) {
        pLayer->nScale = c.nScale;
        EXPECT_EQ(pLayer->RouteWidth2D(), c.nWidth) << c.nScale;
    }
    // In 3D the band narrows with distance, and never below 5 pixels.
    pLayer->nTilt = 3000;
    pLayer->SetTiltValue(3000);
    Start(10, MAPVIEW_3D);
    int nLast = 1000;
    for (int m = -20; m <= 3000; m += 200) {
        const int w = pLayer->RouteWidthAt(At(0, m));
        EXPECT_LE(w, nLast) << m;
        EXPECT_GE(w, 5) << m;
        nLast = w;
    }
    EXPECT_GT(pLayer->RouteWidthAt(At(0, -20)), 5);
    EXPECT_EQ(pLayer->RouteWidthAt(At(0, 3000)), 5);
}

TEST_F(ROUTELINE, ARightAngleJoinsWhereTheMovedCentreLinesCross)
{
    Side(1);
    Start(26); // 20 pixels wide, about 5 m
    const ZQPOINT a = At(-10, 0), b = At(0, 0), c = At(0, -10);
    pLayer->AddRouteSegment(a, b, BAND, 0, 0, 0);
    pLayer->AddRouteSegment(b, c, BAND, 0, 0, 0);
    ASSERT_TRUE(pLayer->bRouteJoint);
    // East then south with traffic on the right: the first piece moves south, the second west,
    // both by the same amount, so the joint lies south-west of the corner at equal distances.
    const ZQPOINT j = pLayer->gcRouteJoint;
    const double c47 = std::cos(47.0 * 3.14159265358979323846 / 180.0);
    const double dWest = (b.x - j.x) * c47 / UNITS_PER_METRE,
                 dSouth = (b.y - j.y) / UNITS_PER_METRE;
    EXPECT_NEAR(dWest, 2.2, 0.1);
    EXPECT_NEAR(dSouth, 2.2, 0.1);
    pLayer->FlushRouteLine();
    EXPECT_FALSE(pLayer->bRoutePending);
    EXPECT_FALSE(pLayer->bRouteJoint);
    // No gap: every pixel of both moved centre lines is band, through the joint.
    int jx, jy, ax, ay, cx, cy;
    Project(j, &jx, &jy);
    Project(ZQPOINT(a.x, j.y), &ax, &ay);
    Project(ZQPOINT(j.x, c.y), &cx, &cy);
    ASSERT_GE(ax, 0);
    ASSERT_LT(cy, int(H));
    // (The band's arrowheads lie on it in a darker colour.)
    for (int x = ax + 2; x <= jx; x++)
        EXPECT_NE(Pixel(x, jy), 0) << x;
    for (int y = jy; y <= cy - 2; y++)
        EXPECT_NE(Pixel(jx, y), 0) << y;
    // The outer corner is rounded by the joint's disc, not squared off.
    EXPECT_EQ(Pixel(jx + 16, jy - 16), 0);
    EXPECT_NE(Pixel(jx + 6, jy - 6), 0);
}

TEST_F(ROUTELINE, TheDrivingSideMovesTheBand)
{
    struct CASE {
        int nSide;
        int nRowOffset; // of the band's middle row from the centre line's row, sign only
    } aCases[] = {{0, 0}, {1, 1}, {-1, -1}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nSide);
        Side(c.nSide);
        Start(26);
        pLayer->AddRouteSegment(At(-10, 0), At(10, 0), BAND, 0, 0, 0);
        pLayer->FlushRouteLine();
        int nTop = H, nBottom = -1;
        for (int y = 0; y < H; y++)
            if (Pixel(W / 2, y) == BAND)
                nTop = std::min(nTop, y), nBottom = std::max(nBottom, y);
        int cx, cy;
        Project(At(0, 0), &cx, &cy);
        const int nMiddle2 = nTop + nBottom - 2 * cy; // twice the offset
        if (c.nRowOffset == 0)
            EXPECT_LE(std::abs(nMiddle2), 2);
        else
            EXPECT_GT(nMiddle2 * c.nRowOffset, 4) << "heading east, right is south (down)";
        // A no-offset piece stays on the centre line whatever the side.
        Start(26);
        pLayer->AddRouteSegment(At(-10, 0), At(10, 0), BAND, 0, 0, 1);
        pLayer->FlushRouteLine();
        nTop = H, nBottom = -1;
        for (int y = 0; y < H; y++)
            if (Pixel(W / 2, y) == BAND)
                nTop = std::min(nTop, y), nBottom = std::max(nBottom, y);
        EXPECT_LE(std::abs(nTop + nBottom - 2 * cy), 2);
    }
}

TEST_F(ROUTELINE, ShortAndNarrowSegmentsAndTheirStandIns)
{
    Side(0);
    // Compared with what the stand-in draws alone on a fresh frame.
    auto Frame = [&](auto fn, int nScale) {
        Start(nScale);
        fn();
        return aFrame;
    };
    int x0, y0, x1, y1;
    // 20 pixels wide: a piece of 3 pixels is shorter than a third of 40.
    Start(26);
    Pixel24(At(0, 0), &x0, &y0);
    Pixel24(At(0.6, 0), &x1, &y1);
    ASSERT_GT(x1 - x0, 1);
    ASSERT_LT(x1 - x0, 13);
    const auto aShort = Frame([&] { pLayer->DrawRouteSegment(At(0, 0), At(0.6, 0), BAND, 0); }, 26);
    const auto aDiscs = Frame(
        [&] {
            pLayer->FillDisc(x0, y0, 22, BAND);
            pLayer->FillDisc(x1, y1, 22, BAND);
        },
        26);
    EXPECT_EQ(aShort, aDiscs);
    // Both widths 6 or less: the narrow type-6 line.
    Start(600);
    Pixel24(At(-100, -50), &x0, &y0);
    Pixel24(At(100, 60), &x1, &y1);
    const auto aLine6 = Frame([&] { pLayer->DrawThickLine6(x0, y0, x1, y1, BAND); }, 600);
    const auto aNarrow =
        Frame([&] { pLayer->DrawRouteSegment(At(-100, -50), At(100, 60), BAND, 0); }, 600);
    EXPECT_EQ(aNarrow, aLine6);
    EXPECT_EQ(pLayer->nLastDotType, 5) << "the thick-line state keeps the end's width";
    // Both ends on one pixel: discs only when wider than 6.
    Start(26);
    pLayer->DrawRouteSegment(At(0, 0), At(0.01, 0), BAND, 0);
    EXPECT_GT(Count(BAND), 200);
    Start(600);
    pLayer->DrawRouteSegment(At(0, 0), At(0.01, 0), BAND, 0);
    EXPECT_EQ(Count(BAND), 0);
}

TEST_F(ROUTELINE, ArrowheadsOnlyCloseUpAndOnLongPieces)
{
    Side(0);
    const ZQPIXEL ARROW = ZQPIXEL((0 << 11) | ((63 * 2 / 3) << 5) | 0);
    struct CASE {
        int nScale;
        double dLength; // metres, north to south through the centre
        bool bArrows;
    } aCases[] = {
        {30, 20, true},  {59, 40, true},   {60, 40, false},
        {30, 14, false}, {30, 14.3, true}, {10, 14, false},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nScale << " " << c.dLength);
        Start(c.nScale);
        pLayer->DrawRouteSegment(At(0, c.dLength / 2), At(0, -c.dLength / 2), BAND, 0);
        EXPECT_GT(Count(BAND), 0);
        EXPECT_EQ(Count(ARROW) > 0, c.bArrows);
    }
}

TEST_F(ROUTELINE, NothingAtThePoleAndNothingOutsideTheView)
{
    Side(0);
    Start(30);
    pLayer->DrawRouteChevron(ZQPOINT(LON9, 90 * 8388608), ZQPOINT(0, -1000), BAND);
    pLayer->DrawRouteSegment(At(500, 500), At(600, 500), BAND, 0);
    pLayer->DrawRouteJoin(At(1, 1), At(1, 1), nullptr, BAND, 0, 0, 0);
    EXPECT_EQ(Count(BAND), 0);
}
