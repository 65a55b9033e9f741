#include "src/view/mainview.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/tracking/trackrecord.h"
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

// The timer's GPS step: the queued sentences reach the fix record on this thread, a state
// change refreshes the GPS level, and the driver's automatic start of a recording starts one
// for the map view.
TEST_F(MAINVIEW, TheTimerDrainsTheGpsQueueAndRecordingsStartForTheMap)
{
    pView->LockGpsData(); // no driver: nothing
    CreateAppGlobals();   // the coordinate texts read the settings
    pGpsDataModel = new GpsDataModel(pView);
    pGpsDataModel->Cfg.SetConnection(1, 4800, "NMEA");
    pGpsDataModel->SetState(GPSSTATE_CONNECTED);
    const char* aSentences[] = {
        "$GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000*7D",
        "$GPGSA,A,3,17,28,06,01,30,20,26,13,,,,,1.8,1.1,1.5*33",
    };
    for (const char* sz : aSentences) {
        uint32_t n = pGpsDataModel->nWriteIndex;
        memcpy(pGpsDataModel->aPackets[n], sz, strlen(sz));
        pGpsDataModel->anPacketLengths[n] = uint32_t(strlen(sz));
        pGpsDataModel->nWriteIndex = (n + 1) % GPS_QUEUE_PACKETS;
    }
    pView->LockGpsData();
    EXPECT_EQ(pGpsDataModel->nReadIndex.load(), pGpsDataModel->nWriteIndex.load());
    EXPECT_NEAR(pGpsDataModel->Data.Position.dLatitude, -37.784788, 1e-6);
    EXPECT_TRUE(pGpsDataModel->HasValidFix());
    EXPECT_EQ(pView->nGpsLevel, 3) << "the state change was noted and shown";
    pView->RunScript("sc_track_record_start");
    ASSERT_TRUE(pGpsDataModel->IsRecording());
    pView->RunScript("sc_track_record_start"); // a recording runs: nothing more
    delete pGpsDataModel->pRecord;             // no tracking list model took it
    pGpsDataModel->pRecord = nullptr;
    delete pGpsDataModel;
    pGpsDataModel = nullptr;
    DestroyAppGlobals();
}

// The application's hooks: the about page and the pending screen switch go up through them; a
// screen without them (a test's, or before the application registers) does nothing there.
TEST_F(MAINVIEW, TheAboutCommandAndTheScreenSwitchGoThroughTheApplicationsHooks)
{
    static int nAbout, nPending;
    nAbout = nPending = 0;
    ZQUIARGS args;
    int nId = pView->FindMember("about");
    EXPECT_EQ(pView->Invoke(nullptr, nId, args), ZQUI_OK);
    pView->TickA();
    EXPECT_EQ(nAbout + nPending, 0);
    MAINVIEWAPPHOOKS saved = theMainViewAppHooks;
    theMainViewAppHooks.pfnShowAbout = [] { ++nAbout; };
    theMainViewAppHooks.pfnRunPendingScreen = [] { ++nPending; };
    EXPECT_EQ(pView->Invoke(nullptr, nId, args), ZQUI_OK);
    pView->TickA();
    theMainViewAppHooks = saved;
    EXPECT_EQ(nAbout, 1);
    EXPECT_EQ(nPending, 1);
}
