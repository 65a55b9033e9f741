// The area renderer over the demo map and small hand-made shapes: the far-file rule, the fill
// mode of one and of several rings, the border runs that leave out the map's cut edges, the 3D
// view's distance bands and the scale bands of the detail variants.
#include "tests/tools/mapviewhost.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/geodb/sareadesc.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/arearenderer.h"
#include "lumora/modules/layers/2dvector/zqrenderbuf.h"
#include "src/view/mainview.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>

namespace
{

const int32_t AREA_VADUZ_X = int32_t(std::lround(9.5227962 * 8388608));
const int32_t AREA_VADUZ_Y = int32_t(std::lround(47.1392862 * 8388608));

class AREARENDER : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.Start(ZQ_APP_DIR, ZQ_DEMO_MAP, 240, 320));
        pMap = host.pMap;
        pRenderer = static_cast<AREARENDERER*>(pMap->apRenderers[RENDERER_GROUND]);
        ASSERT_NE(pRenderer, nullptr);
        EXPECT_EQ(pRenderer->nMode, 1);
        EXPECT_EQ(static_cast<AREARENDERER*>(pMap->apRenderers[RENDERER_AREA])->nMode, 0);
        host.Paint(); // render buffers and the first frame
    }
    void Look(int nScale)
    {
        pMap->gcCenter.Set(AREA_VADUZ_X, AREA_VADUZ_Y);
        pMap->SetZoom(nScale, 0, 0);
        pMap->UpdateView();
    }
    int DrawFile()
    {
        ACTLAYER entry(RENDERER_GROUND);
        entry.pFile = theGeoDB->lDBFiles[0];
        pRenderer->Draw(&entry);
        return pRenderer->nItemsDrawn;
    }
    MAPVIEWHOST host;
    ZQMAPLAYER* pMap = nullptr;
    AREARENDERER* pRenderer = nullptr;
};

} // namespace

TEST_F(AREARENDER, AFileOfLevelTwoIsQueriedUpToDetailScale90000)
{
    auto Queried = [this]() {
        DrawFile();
        return pRenderer->nQueries == 1;
    };
    // The demo map is a detailed map: level 2.
    ASSERT_EQ(theGeoDB->GetFileLevel(theGeoDB->lDBFiles[0]), 2);
    Look(90000);
    ASSERT_EQ(pMap->GetDetailScale(), 90000);
    EXPECT_TRUE(Queried()) << "at 90000 it is drawn";
    Look(90001);
    EXPECT_FALSE(Queried()) << "above 90000 nothing";
    // The same file counted as a map of level 0 is drawn at any scale.
    int nSaved = theGeoDB->anLevelEnd[0];
    theGeoDB->anLevelEnd[0] = theGeoDB->lDBFiles.GetCount();
    ASSERT_EQ(theGeoDB->GetFileLevel(theGeoDB->lDBFiles[0]), 0);
    EXPECT_TRUE(Queried());
    theGeoDB->anLevelEnd[0] = nSaved;
}

TEST_F(AREARENDER, AcrossTheDateLineBothSidesAreQueried)
{
    Look(400);
    EXPECT_EQ(DrawFile(), pRenderer->nItemsDrawn);
    EXPECT_EQ(pRenderer->nQueries, 1);
    pMap->bWrapView = 1; // the view as the camera leaves it across the 180th meridian
    DrawFile();
    EXPECT_EQ(pRenderer->nQueries, 2);
    pMap->bWrapView = 0;
}

TEST_F(AREARENDER, OneRingFillsInPolylineModeAndTwoDoNot)
{
    Look(400);
    GEOCOORD aSteps[3] = {{640, 0}, {0, 640}, {-640, 0}};
    SAREACONT aRings[2];
    for (SAREACONT& r : aRings) {
        r.minX = AREA_VADUZ_X, r.minY = AREA_VADUZ_Y;
        r.maxX = AREA_VADUZ_X + 640, r.maxY = AREA_VADUZ_Y + 640;
        r.m = 4;
        r.first = GEOCOORD(AREA_VADUZ_X, AREA_VADUZ_Y);
        r.deltas = aSteps;
    }
    AREASTYLE fill;
    fill.nFill = 0xF800;
    for (WORD nRings : {1, 2}) {
        SAREAPOLYSET polys = {nRings, aRings};
        pRenderer->DrawPolygon(polys, fill);
        EXPECT_EQ((pMap->GetFillMode() & ZQFILLMODE_POLYLINE) != 0, nRings == 1) << nRings;
    }
}

TEST_F(AREARENDER, BordersLeaveOutTheCutEdgesOnly)
{
    // The area's rectangle: x 0..10000, y 0..10000 (north-west, south-east corners).
    const int32_t aRect[4] = {0, 10000, 10000, 0};
    using RUNS = std::vector<std::vector<ZQPOINT>>;
    struct CASE {
        const char* szName;
        std::vector<ZQPOINT> aRing;
        RUNS aRuns;
    } aCases[] = {
        {"cut on the west side: the rest in one run",
         {{0, 2000}, {0, 4000}, {3000, 4000}, {3000, 2000}},
         {{{0, 4000}, {3000, 4000}, {3000, 2000}, {0, 2000}}}},
        {"127 units from the side: still a cut",
         {{127, 2000}, {127, 4000}, {3000, 4000}, {3000, 2000}},
         {{{127, 4000}, {3000, 4000}, {3000, 2000}, {127, 2000}}}},
        {"128 units away: drawn",
         {{128, 2000}, {128, 4000}, {3000, 4000}, {3000, 2000}},
         {{{128, 2000}, {128, 4000}, {3000, 4000}, {3000, 2000}, {128, 2000}}}},
        {"cut north and south: two runs",
         {{2000, 10000}, {4000, 10000}, {4000, 0}, {2000, 0}},
         {{{4000, 10000}, {4000, 0}}, {{2000, 0}, {2000, 10000}}}},
        {"on the rectangle's side but inside the ring's box: drawn",
         {{0, 0}, {500, 300}, {0, 600}, {-500, 300}},
         {{{0, 0}, {500, 300}, {0, 600}, {-500, 300}, {0, 0}}}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        RUNS aRuns = AREARENDERER::BorderRuns(c.aRing, aRect);
        ASSERT_EQ(aRuns.size(), c.aRuns.size());
        for (size_t r = 0; r < aRuns.size(); r++) {
            ASSERT_EQ(aRuns[r].size(), c.aRuns[r].size()) << r;
            for (size_t i = 0; i < aRuns[r].size(); i++) {
                EXPECT_EQ(aRuns[r][i].x, c.aRuns[r][i].x) << r << " " << i;
                EXPECT_EQ(aRuns[r][i].y, c.aRuns[r][i].y) << r << " " << i;
            }
        }
    }
}

TEST_F(AREARENDER, ThinBandsOf3DJoinTheNextFartherOneExceptThe90000Band)
{
    // Rows of the band limits (metres, the multiplier 4 keeps them as they are).
    std::map<int, int> mRows = {{1200, 250},  {2400, 230},  {6000, 210},  {15000, 150},
                                {36000, 140}, {90000, 135}, {10000000, 0}};
    auto Row = [&mRows](int nDistance) { return mRows.at(nDistance); };
    using BANDS = std::vector<std::array<int, 3>>;
    auto Bands = [&](int nDetailScale, int nMinRows) {
        BANDS a;
        for (const AREABAND& b : AreaBands(nDetailScale, 4, 320, nMinRows, Row))
            a.push_back({b.nNear, b.nFar, b.nScale});
        return a;
    };
    // 2400 is 20 rows beyond 1200 and joins the 6000 band; 36000 is 10 rows beyond 15000 and
    // joins the 90000 band, which is drawn though it is 5 rows high.
    EXPECT_EQ(Bands(400, 25), (BANDS{{320, 250, 400},
                                     {250, 210, 4802},
                                     {210, 150, 12002},
                                     {150, 135, 72002},
                                     {135, 0, 180002}}));
    // On the double-resolution screen the least height is 50: the 6000 band (40 rows) joins
    // the 15000 one too.
    EXPECT_EQ(Bands(400, 50),
              (BANDS{{320, 250, 400}, {250, 150, 12002}, {150, 135, 72002}, {135, 0, 180002}}));
    // A detail scale at twice a limit leaves that band's finer areas out; the first band
    // drawn starts at the bottom row and keeps the detail scale while it is the larger.
    EXPECT_EQ(Bands(4800, 25),
              (BANDS{{320, 210, 4802}, {210, 150, 12002}, {150, 135, 72002}, {135, 0, 180002}}));
    EXPECT_EQ(Bands(5000, 25),
              (BANDS{{320, 210, 5000}, {210, 150, 12002}, {150, 135, 72002}, {135, 0, 180002}}));
    // The band that reaches the top row is the last.
    mRows[15000] = 0;
    EXPECT_EQ(Bands(400, 25), (BANDS{{320, 250, 400}, {250, 210, 4802}, {210, 0, 12002}}));
}

TEST_F(AREARENDER, ADetailVariantIsDrawnInItsScaleBandAndVariant3Never)
{
    Look(400);
    pMap->ComputeCameraFactors();
    pMap->UpdateView();
    const int W = 240, H = 320;
    const ZQPIXEL GROUND = 0xFFFF, FILL = 0xF800;
    std::vector<ZQPIXEL> aFrame(size_t(W * H), GROUND);
    pMap->pTargetPixels = aFrame.data();
    pMap->nTargetStride = W;
    pMap->pFrameRenderBuf->Attach(aFrame.data(), W, H, W * 2);
    pMap->SetFillMode(ZQFILLMODE_SOLID);
    SHAPESTYLE shape;
    shape.nColor = FILL;
    shape.nSecond = 1; // fill only
    SAREAHEADER dir;
    SAREAZONE zone = {{0, 1000, 2000, 3000}, 0, "zone", &shape};
    dir.lZones.Add(zone);
    GEOCOORD aSteps[3] = {{6400, 0}, {0, 6400}, {-6400, 0}};
    SAREACONT ring = {AREA_VADUZ_X,
                      AREA_VADUZ_Y,
                      AREA_VADUZ_X + 6400,
                      AREA_VADUZ_Y + 6400,
                      4,
                      GEOCOORD(AREA_VADUZ_X, AREA_VADUZ_Y),
                      aSteps};
    SAREAITEM item = {};
    item.isPoly = 1;
    item.polys = {1, &ring};
    AREALISTITEM where = {};
    struct CASE {
        int nVariant, nScale;
        bool bDrawn;
    } aCases[] = {{0, 1000, true},  {0, 1001, false}, {1, 1001, true},   {1, 2000, true},
                  {1, 2001, false}, {2, 3000, true},  {2, 1000, false},  {3, 1000, false},
                  {3, 3000, false}, {3, 3001, false}, {3, 100000, false}};
    for (const CASE& c : aCases) {
        std::fill(aFrame.begin(), aFrame.end(), GROUND);
        item.nClass = BYTE(c.nVariant);
        pRenderer->nQueryScale = c.nScale;
        pRenderer->DrawShape(theGeoDB->lDBFiles[0], &dir, item, where);
        EXPECT_EQ(std::count(aFrame.begin(), aFrame.end(), FILL) > 100, c.bDrawn)
            << "variant " << c.nVariant << " at " << c.nScale;
    }
    item.polys = {0, nullptr};
    dir.lZones.Clear();
}
