// The 3D view's layers and its background object: what they clear and paint, and what they
// mark dirty.
#include "lumora/base/core/zqscreen.h"
#include "lumora/modules/zq3d/model/3d/zq3dlayers.h"
#include "lumora/modules/zq3d/model/3d/zq3dsky.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// A frame of 20 x 10 pixels (pitch 20) and a camera over part of it.
struct SKYVIEW {
    SKYVIEW(int nTop, int nBottom, int nLeft, int nRight)
        : cam(nTop, nBottom, nLeft, nRight, 0, 0, 0x2000, 20, 16), aFrame(20 * 11, 0x1234)
    {
        cam.SetTargetSize(20, 11); // the whole frame's rows, not only the viewport's
        for (int i = 0; i < 20 * 11; i++)
            cam.Target.pDepth[i] = 0x5555;
    }
    ZQ3DCAMERA cam;
    std::vector<ZQPIXEL> aFrame;
};

struct COUNTINGSCENE : ZQ3DSCENE {
    void Draw(ZQPAINTDATA*, ZQ3DCAMERA*) override { nDraws++; }
    int nDraws = 0;
};

} // namespace

TEST(SKY3D, ModeOneOnlyClearsTheViewport)
{
    struct CASE {
        const char* szWhat;
        int nLeft;
        DWORD nClearFlags;
    } aCases[] = {
        {"depth only", 0, 0},
        {"depth and colour from the left edge", 0, ZQ3DCAMERA::CLEAR_COLOR},
        {"depth and colour row by row", 5, ZQ3DCAMERA::CLEAR_COLOR},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        SKYVIEW view(2, 6, c.nLeft, 15);
        view.cam.nClearFlags = c.nClearFlags;
        ZQ3DSKY sky(1);
        sky.Paint(nullptr, view.aFrame.data(), nullptr, &view.cam);
        EXPECT_EQ(view.cam.Target.pFrame, view.aFrame.data());
        for (int y = 0; y < 10; y++) {
            for (int x = 0; x < 20; x++) {
                bool bInside = y >= 2 && y < 6 && x >= c.nLeft && x < 15;
                // The depth span runs from the first viewport pixel to the last.
                bool bSpan =
                    (y > 2 || x >= c.nLeft) && (y < 5 || (y == 5 && x < 15)) && y >= 2 && y < 6;
                SCOPED_TRACE(testing::Message() << x << "," << y);
                EXPECT_EQ(view.cam.Target.pDepth[y * 20 + x], bSpan ? 0xFFFF : 0x5555);
                bool bCleared = c.nClearFlags && (c.nLeft == 0 ? bSpan : bInside);
                EXPECT_EQ(view.aFrame[size_t(y * 20 + x)], bCleared ? 0 : 0x1234);
            }
        }
    }
}

TEST(SKY3D, PointsLieOnAHalfSphereAndPlotAtTheRenderersStride)
{
    EXPECT_EQ(SphereToVector(0, 0, 1).y, -65536);
    FXVEC v = SphereToVector(0, 1024, 1); // elevation a quarter turn: straight along x
    EXPECT_NEAR(v.x, 65536, 1);
    EXPECT_NEAR(v.y, 0, 1);
    EXPECT_EQ(SphereToVector(1024, 1024, 3).z, 3 * 65536);

    ZQInitMathTables();
    ZQ3DSKY sky(ZQ3DSKY::MODE_POINTS);
    sky.nPoints = 64;
    sky.GeneratePoints();
    ASSERT_EQ(sky.aPoints.size(), 64u);
    for (const FXVEC& p : sky.aPoints) {
        EXPECT_GE(p.z, -1) << "behind the camera"; // both angles below half a turn
        EXPECT_NEAR(FXVEC(p).Length(), 65536, 300);
    }
    // A point straight ahead lands on the centre of the clip rectangle, in a frame wider
    // than 240 pixels.
    ZQ3DCAMERA cam(0, 40, 0, 320, 0, 0, 0x2000, 320, 16);
    std::vector<ZQPIXEL> aFrame(320 * 41, 0);
    cam.SetFrameBuffer(aFrame.data());
    sky.aPoints.assign(1, FXVEC(0, 0, 65536));
    sky.DrawPoints(nullptr, &cam);
    ZQPIXEL c = aFrame[20 * 320 + 160];
    EXPECT_GE(c, 0x7BCF);
    EXPECT_EQ(aFrame[20 * 320 + 161], c); // a 2 x 2 square for point 0
    EXPECT_EQ(aFrame[21 * 320 + 161], c);
    EXPECT_EQ(aFrame[(20 * 320 + 160) * 240 / 320], 0);
}

TEST(VIEWLAYERS3D, ASceneLayerWithoutACameraPaintsNothing)
{
    COUNTINGSCENE scene;
    ZQ3DCAMERA cam(0, 10, 0, 10, 0, 0, 0x2000, 10, 16);
    ZQ3DSCENELAYER none(&scene, nullptr);
    ZQ3DSCENELAYER with(&scene, &cam);
    EXPECT_EQ(none.nClassCode, DWORD(ZQLC_VECTOR));
    EXPECT_EQ(none.nLayerFlags, DWORD(ZQLF_REPAINT_ON_SHIFT));
    EXPECT_EQ(none.bDirty, 1);
    ZQPAINTDATA paint{16, 2, 20, nullptr, ZQRECT{0, 0, 10, 10}};
    none.Paint(&paint);
    EXPECT_EQ(scene.nDraws, 0);
    with.Paint(&paint);
    EXPECT_EQ(scene.nDraws, 1);
    ZQ3DSTARLAYER stars(&scene, &cam, 1);
    EXPECT_EQ(stars.nLayerFlags, 0x78u);
    ASSERT_NE(stars.pStars, nullptr);
    EXPECT_EQ(stars.pStars->nMode, 1);
}

TEST(VIEWLAYERS3D, TheQuietSizeMarksNothingDirty)
{
    ZQWINDOW window;
    window.SetSize(100, 100);
    ZQ3DSCENE scene;
    ZQ3DCAMERA cam(0, 10, 0, 10, 0, 0, 0x2000, 10, 16);
    ZQ3DSCENELAYER* pLayer = new ZQ3DSCENELAYER(&scene, &cam);
    window.AddLayer(pLayer, 0, 0, 10, 10, 1);
    window.gDirty.Clear();
    pLayer->SetSizeQuiet(30, 20);
    EXPECT_EQ(pLayer->nW, 30);
    EXPECT_EQ(pLayer->nH, 20);
    EXPECT_TRUE(window.gDirty.IsEmpty());
    pLayer->SetSize(40, 20);
    EXPECT_FALSE(window.gDirty.IsEmpty());
    window.RemoveLayer(pLayer);
    delete pLayer;
}
