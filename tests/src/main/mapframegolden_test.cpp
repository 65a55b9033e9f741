// Map frames of the demo map at Vaduz against golden pictures: the background in 2D and 3D,
// the haze band, the space view's stars, and a frame of drawing primitives. The goldens are
// this program's own output, checked once by eye; to write them anew run the test with
// ZQ_WRITE_GOLDEN set.
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapvector.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/modules/layers/2dvector/zqrenderbuf.h"
#include "src/view/mainview.h"
#include "tests/tools/mapviewhost.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

const int W = 240, H = 320;

// Compares with tests/src/main/golden/<name>.bmp, or writes it when asked.
void ExpectGolden(const std::string& sName, const std::vector<ZQPIXEL>& aPixels)
{
    const std::string sGolden = ZQ_SOURCE_DIR "/tests/src/main/golden/mapframe_" + sName + ".bmp";
    if (getenv("ZQ_WRITE_GOLDEN")) {
        ASSERT_TRUE(WriteMapPaintBmp(sGolden, aPixels, W, H));
        return;
    }
    const std::string sActual = ZQMakeTempDir("mapgolden") + "/" + sName + ".bmp";
    EXPECT_TRUE(MapPaintMatchesGolden(sGolden, sActual, aPixels, W, H)) << sName;
}

// The last frame drawn: the completed one, or the one still being refined.
std::vector<ZQPIXEL> Frame(ZQMAPLAYER* pMap)
{
    const ZQPIXEL* p =
        ZQMAPLAYER::FramePixels(pMap->bFrameComplete ? pMap->pFrontFrame : pMap->pBackFrame);
    return std::vector<ZQPIXEL>(p, p + W * H);
}

} // namespace

class MAPFRAMEGOLDEN : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.Start(ZQ_APP_DIR, ZQ_DEMO_MAP, W, H));
        pMap = host.pMap;
        nGround = theGeoDB->ColorConfig.pActive->GetColorByKey('0');
    }
    void TearDown() override { GetDebugOptions()->smart_2d_active = 0; }
    MAPVIEWHOST host;
    ZQMAPLAYER* pMap = nullptr;
    ZQPIXEL nGround = 0;
};

TEST_F(MAPFRAMEGOLDEN, BackgroundsInTwoAndThreeDimensions)
{
    EXPECT_EQ(nGround, ProfileRGB(242, 239, 233)) << "the shipped day profile's key '0'";
    // The content renderers set aside: the whole frame is the ground colour.
    for (int nType : {RENDERER_WIREFRAME, RENDERER_GROUND, RENDERER_AREA, RENDERER_LABEL}) {
        delete pMap->apRenderers[nType];
        pMap->apRenderers[nType] = nullptr;
    }
    pMap->Refresh(0);
    host.PaintUntilComplete();
    const std::vector<ZQPIXEL> a2D = Frame(pMap);
    EXPECT_EQ(std::count(a2D.begin(), a2D.end(), nGround), W * H);
    ExpectGolden("background2d", a2D);
    pMap->SetViewMode(MAPVIEW_3D);
    pMap->Refresh(0);
    host.PaintUntilComplete();
    const std::vector<ZQPIXEL> a3D = Frame(pMap);
    EXPECT_EQ(std::count(a3D.begin(), a3D.end(), nGround), W * H);
    ExpectGolden("background3d", a3D);
    // The haze band over it, drawn by its renderer until the overlay pass draws it.
    std::vector<ZQPIXEL> aHaze = a3D;
    pMap->pTargetPixels = aHaze.data();
    pMap->nTargetStride = W;
    pMap->apRenderers[RENDERER_HAZE]->Draw(nullptr);
    EXPECT_NE(aHaze, a3D);
    ExpectGolden("haze", aHaze);
}

TEST_F(MAPFRAMEGOLDEN, TheSpaceViewWithStars)
{
    GetDebugOptions()->smart_2d = 1;
    pMap->SetZoom(700000, 0, 0);
    pMap->Refresh(0);
    host.PaintUntilComplete();
    ASSERT_TRUE(GetDebugOptions()->smart_2d_active);
    const std::vector<ZQPIXEL> a = Frame(pMap);
    const ZQPIXEL nStar = theGeoDB->ColorConfig.pActive->GetColor("stars");
    EXPECT_GT(std::count(a.begin(), a.end(), nStar), W * H / 2000);
    ExpectGolden("space", a);
}

TEST_F(MAPFRAMEGOLDEN, APrimitivesFrame)
{
    host.PaintUntilComplete();
    // Draw into the back frame, as a frame's renderers do.
    ZQPIXEL* pBack = ZQMAPLAYER::FramePixels(pMap->pBackFrame);
    std::fill(pBack, pBack + W * H, nGround);
    pMap->pTargetPixels = pBack;
    pMap->nTargetStride = W;
    pMap->pFrameRenderBuf->Attach(pBack, W, H, W * 2);
    pMap->SetFillMode(ZQFILLMODE_AA);
    // Lines: aliased, anti-aliased, three pixels.
    SetPen(pMap, 0x0000, 0, 0);
    PenMoveTo(pMap, 10 * 256, 10 * 256);
    PenLineTo(pMap, 100 * 256 + 77, 40 * 256 + 13);
    SetPen(pMap, 0x001F, 1, 0);
    PenMoveTo(pMap, 10 * 256, 20 * 256);
    PenLineTo(pMap, 100 * 256 + 77, 60 * 256 + 13);
    SetPen(pMap, 0xF800, 0, 1);
    PenMoveTo(pMap, 120 * 256, 10 * 256);
    PenLineTo(pMap, 150 * 256, 70 * 256);
    DrawSpanPx(pMap, 160, 10, 230, 70, 0x07E0, 1);
    // A 2D polygon with a hole, in map units around the centre.
    auto Geo = [&](int x, int y) {
        ZQPOINT pt;
        pMap->ScreenPointToGeo(x, y, &pt, nullptr);
        return pt;
    };
    const int aOuter[4][2] = {{20, 90}, {110, 85}, {100, 160}, {25, 150}};
    const int aHole[4][2] = {{50, 110}, {80, 110}, {80, 130}, {50, 130}};
    pMap->BltNewPolygon();
    for (const auto* pRing : {aOuter, aHole})
        for (int i = 0; i < 4; i++) {
            const ZQPOINT pt = Geo(pRing[i][0], pRing[i][1]);
            if (i == 0)
                pMap->BltMoveTo(pt.x, pt.y);
            else
                pMap->BltLineTo(pt.x, pt.y);
        }
    pMap->BltFill(40, 160, 60, 255, -1);
    // Brushes, a quadrilateral and a disc through the pixel mask.
    pMap->bMaskCleared = 0;
    for (int nType : {1, 2, 3, 4, 6})
        pMap->DrawThickLine(130, 90 + nType * 12, 225, 95 + nType * 14, nType, 0xFFE0, 0x8410);
    pMap->DrawThickLine(180, 80, 180, 200, 2, 0xF81F, 0x0000);
    const int qx[4] = {20, 90, 110, 30}, qy[4] = {180, 175, 230, 240};
    pMap->FillQuad(qx, qy, 0x7800, 1);
    pMap->FillDisc(170, 230, 31, 0x03EF);
    pMap->SoftenMaskEdges();
    // A 3D polygon clipped to the view.
    pMap->SetViewMode(MAPVIEW_3D);
    pMap->ComputeCameraFactors();
    pMap->UpdateView();
    const int a3D[4][2] = {{-40, 300}, {120, 250}, {200, 330}, {60, 400}};
    pMap->BltNewPolygon();
    for (int i = 0; i < 4; i++) {
        const ZQPOINT pt = Geo(a3D[i][0], a3D[i][1]);
        if (i == 0)
            pMap->BltMoveTo(pt.x, pt.y);
        else
            pMap->BltLineTo(pt.x, pt.y);
    }
    pMap->BltFill(200, 40, 40, 255, -1);
    pMap->SetViewMode(MAPVIEW_2D);
    pMap->ComputeCameraFactors();
    pMap->UpdateView();
    // The bars.
    FAKEROUTESEARCH search;
    search.nLegs = 2, search.nActiveLeg = 1, search.nProgress = 300;
    ALGORITHMSERVICE* pEarlier = pMap->pAlgorithm;
    pMap->pAlgorithm = &search;
    pMap->DrawSearchProgress();
    pMap->pAlgorithm = pEarlier;
    ZQPAINTDATA paint = {16, 2, W * 2, pBack, {0, 0, W, H}};
    pMap->DrawScaleBar(&paint);
    ExpectGolden("primitives", std::vector<ZQPIXEL>(pBack, pBack + W * H));
}

TEST_F(MAPFRAMEGOLDEN, TheMainScreensIdleFrameCompletesAStillFrame)
{
    host.Paint(); // the first frame: the camera moved
    pMap->Refresh(0);
    host.Paint();
    ASSERT_TRUE(host.pView->bBusy & 1) << "a still user frame waits for idle steps";
    EXPECT_FALSE(pMap->bFrameComplete);
    // The label pass: its entries area by area, then icons, order and placement.
    int nSteps = 0;
    while ((host.pView->bBusy & 1) && nSteps < 10000) {
        host.pView->IdleFrame();
        nSteps++;
    }
    EXPECT_GT(nSteps, 2);
    EXPECT_TRUE(pMap->bFrameComplete);
    EXPECT_FALSE(host.pView->bBusy & 1);
    host.pView->IdleFrame(); // not busy: nothing
    EXPECT_TRUE(pMap->bFrameComplete);
}

// At every scale from a street to a continent the scale bar's two labels stand apart: where
// the bar is short and its texts long the half's label is left out, never drawn into the
// whole's.
TEST_F(MAPFRAMEGOLDEN, TheScaleBarsLabelsNeverRunIntoEachOther)
{
    std::vector<ZQPIXEL> aBack(size_t(W) * H);
    int nHalvesLeftOut = 0;
    for (int nScale = 2; nScale < 40000000; nScale += nScale / 7 + 1) {
        pMap->nScale = nScale;
        ZQPAINTDATA paint = {16, 2, W * 2, aBack.data(), {0, 0, W, H}};
        pMap->DrawScaleBar(&paint);
        const ZQSPRITE* pHalf = pMap->apScaleLabels[0];
        const ZQSPRITE* pWhole = pMap->apScaleLabels[1];
        ASSERT_NE(pWhole, nullptr) << nScale;
        if (!pHalf) {
            nHalvesLeftOut++;
            continue;
        }
        EXPECT_LT(pHalf->x + pHalf->SizeX, pWhole->x) << "scale " << nScale;
    }
    EXPECT_GT(nHalvesLeftOut, 0) << "the long texts of a continent's scale meet";
}
