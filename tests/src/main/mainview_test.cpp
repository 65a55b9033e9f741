#include "src/main/mainview.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"

#include <gtest/gtest.h>

// The main screen over the program folder the build makes (pictures, fonts), with the engine's
// file system, stocks and TrueType.
class MAINVIEW : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQSetProgramFolder(ZQ_APP_DIR);
        // Without a map database: an earlier start in this process may have left its own.
        pEarlierGeoDB = theGeoDB;
        theGeoDB = nullptr;
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        ZQInitMathTables();
        ResetMapViewState();
        pView = new MainView(nullptr, nullptr, "main");
    }
    void TearDown() override
    {
        delete pView;
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        theGeoDB = pEarlierGeoDB;
    }
    MainView* pView = nullptr;
    GEODB* pEarlierGeoDB = nullptr;
};

TEST_F(MAINVIEW, MakesOneMapLayerWithItsZoomAndDrivesIt)
{
    ZQUIVAR* pZoom = new ZQUIVAR;
    pZoom->SetName("nZoomLevel");
    pZoom->SetInteger(1000);
    pView->RegisterVar(pZoom);
    pZoom->Release();
    ZQUILAYER* pLayer = pView->CreateLayer("map");
    ASSERT_NE(pLayer, nullptr);
    pView->AddLayer(pLayer);
    ASSERT_EQ(pView->pMapLayer, pLayer);
    ZQMAPLAYER* pMap = pView->pMapLayer;
    EXPECT_EQ(pMap->nScale, 1000);
    EXPECT_EQ(pMap->pAlgorithm, pView->pAlgorithm);
    EXPECT_EQ(pMap->bOwnsAlgorithm, 0);
    EXPECT_NE(pMap->pFrontFrame, nullptr);
    EXPECT_NE(pMap->pPixelMask, nullptr);
    // One map view per screen; other kinds are the framework's.
    EXPECT_EQ(pView->CreateLayer("MAP"), nullptr);
    ZQUILAYER* pSolid = pView->CreateLayer("SOLID");
    ASSERT_NE(pSolid, nullptr);
    pSolid->Release();
    // The update is the map view's tick: its resources, counted.
    pView->Update();
    pView->Update();
    EXPECT_EQ(pMap->nFrameTicks, 2);
    EXPECT_TRUE(pMap->pCircleSprite->IsLoaded());
    EXPECT_TRUE(pMap->pNorthLockSprite->IsLoaded());
    EXPECT_EQ(pMap->pNorthLockSprite->GetPhaseCount(), 2);
    // The route controller answers that there is no route.
    EXPECT_EQ(pView->pAlgorithm->HasStartAndEnd(), 0);
    EXPECT_EQ(pView->pAlgorithm->IsFindPathRunning(), 0);
    pView->Deactivate();
    EXPECT_EQ(pView->pMapLayer, nullptr);
}
