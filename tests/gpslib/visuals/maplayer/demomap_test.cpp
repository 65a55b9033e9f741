// The map view over the demo map: after the first-start centre the layer centres on Vaduz, and
// the views of both screen sizes, 2D and 3D, hold it.
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "tests/gpslib/geodb/geodbtesting.h"

#include <gtest/gtest.h>

#include <cmath>

// Where the extract puts the Vaduz place node (9.5227962 E, 47.1392862 N).
static const ZQPOINT VADUZ_NODE(int32_t(std::lround(9.5227962 * 8388608)),
                                int32_t(std::lround(47.1392862 * 8388608)));

// Puts the demo map into the list that the base fixture provides and opens it before a test makes
// the layer, because the layer takes its starting centre from the program state.
class MAPLAYERDEMO : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        mapList.Add(ZQ_DEMO_MAP, 3);
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        // The demo map must be the only one opened; the test later reads the box from file 0.
        ASSERT_EQ(pDB->lDBFiles.GetCount(), 1);
        pScreen = new ZQUISCREEN(nullptr, nullptr, "demo");
    }
    void TearDown() override
    {
        // The layer was made on the screen, so it is released before the screen is deleted; the
        // base fixture goes last.
        if (pLayer)
            pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        ResetMapViewState();
        GEODBTEST::TearDown();
    }
    static bool InBox(const ZQPOINT* pBox, const ZQPOINT& p)
    {
        // Corner 0 is the upper left and corner 1 the lower right. Latitude grows northwards, so
        // the y comparisons are reversed; points on the edge count as inside.
        return p.x >= pBox[0].x && p.x <= pBox[1].x && p.y <= pBox[0].y && p.y >= pBox[1].y;
    }

    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
};

TEST_F(MAPLAYERDEMO, TheLayerCentresOnVaduzAndItsViewsHoldIt)
{
    EXPECT_EQ(theState->nFirstStart, 0);
    pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
    EXPECT_EQ(pLayer->gcCenter.x, theState->ptMapCentre.x);
    EXPECT_EQ(pLayer->gcCenter.y, theState->ptMapCentre.y);
    // Within a few hundred metres of the place node.
    EXPECT_NEAR(pLayer->gcCenter.x, VADUZ_NODE.x, 8388608 / 200);
    // One 200th of a degree is 41943 units, about 550 m from north to south.
    EXPECT_NEAR(pLayer->gcCenter.y, VADUZ_NODE.y, 8388608 / 200);
    EXPECT_EQ(pLayer->gcCursor.x, pLayer->gcCenter.x);
    // Vaduz lies inside the map's box.
    DBFile* pFile = pDB->lDBFiles.Get(0);
    int32_t nLeft = int32_t(pFile->GetHeaderWord(MAPH_RECT_X1));
    int32_t nUpper = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y1));
    int32_t nRight = int32_t(pFile->GetHeaderWord(MAPH_RECT_X2));
    int32_t nLower = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y2));
    EXPECT_GT(pLayer->gcCenter.x, nLeft);
    EXPECT_LT(pLayer->gcCenter.x, nRight);
    EXPECT_GT(pLayer->gcCenter.y, nLower);
    EXPECT_LT(pLayer->gcCenter.y, nUpper);
    struct SIZE {
        int w, h;
    } aSizes[] = {{240, 320}, {800, 480}};
    // The same layer goes through all four combinations, so anything a mode or size left behind
    // would show in the next one.
    for (const SIZE& s : aSizes) {
        for (int nMode : {MAPVIEW_2D, MAPVIEW_3D}) {
            pLayer->SetViewMode(nMode);
            pLayer->SetSize(s.w, s.h);
            // Mode and size must be set before these two calls, which derive the view from them.
            pLayer->ComputeCameraFactors();
            pLayer->UpdateView();
            EXPECT_TRUE(InBox(pLayer->gcViewBox, VADUZ_NODE)) << s.w << "x" << s.h << " " << nMode;
            // Code 0 means inside every edge of the view polygon. This is stricter than the box
            // test, since in 3D the polygon fills only part of its box.
            EXPECT_EQ(pLayer->MapClip.PointOutCode(VADUZ_NODE, 0), 0) << s.w << " " << nMode;
            if (nMode == MAPVIEW_3D) {
                EXPECT_TRUE(InBox(pLayer->gcView3DBox, VADUZ_NODE)) << s.w << "x" << s.h;
                int x, y;
                EXPECT_EQ(pLayer->GeoToScreen24(&x, &y, VADUZ_NODE.x, VADUZ_NODE.y), 1);
            }
        }
    }
}
