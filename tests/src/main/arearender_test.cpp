// The area renderer over the demo map and small hand-made shapes: the far-file rule, the fill
// mode of one and of several rings, and the border runs that leave out the map's cut edges.
#include "tests/tools/mapviewhost.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/sareadesc.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/arearenderer.h"
#include "src/main/mainview.h"

#include <gtest/gtest.h>

#include <cmath>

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
