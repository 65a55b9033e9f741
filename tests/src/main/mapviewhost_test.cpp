#include "tests/tools/mapviewhost.h"

#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "src/view/mainview.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>

// Where the extract puts the Vaduz place node.
static const int32_t VADUZ_X = int32_t(std::lround(9.5227962 * 8388608));
static const int32_t VADUZ_Y = int32_t(std::lround(47.1392862 * 8388608));

TEST(MAPVIEWHOST, TheDemoMapOnBothScreenSizes)
{
    struct SIZE {
        int w, h;
    } aSizes[] = {{240, 320}, {800, 480}};
    for (const SIZE& s : aSizes) {
        MAPVIEWHOST host;
        ASSERT_TRUE(host.Start(ZQ_APP_DIR, ZQ_DEMO_MAP, s.w, s.h)) << s.w;
        ZQMAPLAYER* pMap = host.pMap;
        EXPECT_EQ(pMap->nLayerWidth, s.w);
        EXPECT_EQ(pMap->nLayerHeight, s.h);
        EXPECT_NE(pMap->pFrontFrame, nullptr);
        // The first start centres the map on the demo map's start settlement.
        EXPECT_NEAR(pMap->gcCenter.x, VADUZ_X, 8388608 / 200) << s.w;
        EXPECT_NEAR(pMap->gcCenter.y, VADUZ_Y, 8388608 / 200) << s.w;
        host.Advance(100);
        host.Advance(100);
        EXPECT_EQ(pMap->nFrameTicks, 2);
        EXPECT_TRUE(pMap->pCircleSprite->IsLoaded());
        std::vector<ZQPIXEL> aPaint = host.Paint();
        EXPECT_EQ(aPaint.size(), size_t(s.w) * size_t(s.h));
    }
}

TEST(MAPVIEWHOST, PaintsCompareWithAGolden)
{
    std::string sDir = ZQMakeTempDir("mapgolden");
    std::vector<ZQPIXEL> aPaint(6 * 4);
    for (size_t i = 0; i < aPaint.size(); i++)
        aPaint[i] = ZQPIXEL(i * 0x0841);
    ASSERT_TRUE(WriteMapPaintBmp(sDir + "/golden.bmp", aPaint, 6, 4));
    EXPECT_TRUE(MapPaintMatchesGolden(sDir + "/golden.bmp", sDir + "/actual.bmp", aPaint, 6, 4));
    EXPECT_TRUE(ZQReadFileText(sDir + "/actual.bmp").empty());
    aPaint[5] ^= 0x0020;
    EXPECT_FALSE(MapPaintMatchesGolden(sDir + "/golden.bmp", sDir + "/actual.bmp", aPaint, 6, 4));
    EXPECT_FALSE(ZQReadFileText(sDir + "/actual.bmp").empty());
    EXPECT_FALSE(MapPaintMatchesGolden(sDir + "/missing.bmp", sDir + "/actual2.bmp", aPaint, 6, 4));
}

// The first frame after the view is set up is a moving one (no areas, no labels); the main
// screen's next tick asks for the frame again, and with the camera at rest it is a still frame,
// completed in idle steps. A tick after it asks for nothing more.
TEST(MAPVIEWHOST, TheTickAfterAMovingFrameRequestsTheStillFrame)
{
    MAPVIEWHOST host;
    ASSERT_TRUE(host.Start(ZQ_APP_DIR, ZQ_DEMO_MAP, 240, 320));
    ZQMAPLAYER* pMap = host.pMap;
    pMap->SetZoom(400, 0, 0);
    pMap->Refresh(0);
    host.Paint();
    EXPECT_EQ(pMap->bMoving, 1);
    EXPECT_EQ(pMap->IsFullRedraw(), 1);
    EXPECT_EQ(pMap->IsFrameComplete(), 0);
    host.Advance(20);
    EXPECT_EQ(pMap->bFrameRequested, 1) << "the tick asked for the frame again";
    host.PaintUntilComplete();
    EXPECT_EQ(pMap->bMoving, 0);
    EXPECT_EQ(pMap->IsFullRedraw(), 0);
    EXPECT_EQ(pMap->IsFrameComplete(), 1);
    host.Advance(20);
    EXPECT_EQ(pMap->bFrameRequested, 0) << "a still frame asks for nothing";
    EXPECT_EQ(pMap->IsFrameComplete(), 1);
}
