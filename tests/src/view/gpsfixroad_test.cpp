// The main screen's road of every position (the receive ring drained on the main thread, the
// 800 ms rule, the fix into the application state, the kinds of position, the map re-centred)
// and its idle frame (the POI search step, the finish scripts of a route search).
#include "src/view/mainview.h"

#include "tests/tools/zquiscriptbuilder.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/gpscomm/gpsprotocol.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"
#include "tests/tools/programfolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A parser that keeps every block it is handed.
class RECORDINGPARSER : public GPSPROTOCOL
{
public:
    int GetProtocolId() const override { return GPSPROTOCOL_NMEA; }
    bool ReadPacket(uint8_t*, uint32_t*) override { return false; }
    void ProcessPacket(const uint8_t* pBuffer, uint32_t nLength) override
    {
        aBlocks.emplace_back(reinterpret_cast<const char*>(pBuffer), nLength);
    }
    const char* GetName() const override { return "RECORDING"; }

    std::vector<std::string> aBlocks;
};

uint32_t nNow = 0;
uint32_t Now()
{
    return nNow;
}

const double VADUZ_LON = 9.5209, VADUZ_LAT = 47.1410;

class GPSFIXROAD : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQLendProgramFolder(ZQ_APP_DIR, "gpsfixroad");
        pEarlierGeoDB = theGeoDB;
        theGeoDB = nullptr;
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        ZQInitMathTables();
        ResetMapViewState();
        nNow = 100000;
        ZQOSSetTickSource(&Now);
        CreateAppGlobals();
        pView = new MainView(nullptr, nullptr, "main");
        pGpsDataModel = new GpsDataModel(pView);
        pGpsDataModel->nState = GPSSTATE_CONNECTED;
        pGpsDataModel->Cfg.pProtocol = &parser;
    }
    void TearDown() override
    {
        pGpsDataModel->Cfg.pProtocol = nullptr;
        delete pGpsDataModel;
        pGpsDataModel = nullptr;
        delete pView;
        DestroyAppGlobals();
        ZQOSSetTickSource(nullptr);
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        theGeoDB = pEarlierGeoDB;
    }

    void Queue(const std::string& s)
    {
        uint32_t n = pGpsDataModel->nWriteIndex;
        memcpy(pGpsDataModel->aPackets[n], s.data(), s.size());
        pGpsDataModel->anPacketLengths[n] = uint32_t(s.size());
        pGpsDataModel->nWriteIndex = (n + 1) % GPS_QUEUE_PACKETS;
    }
    // The driver's fix record: a 3D fix at a position, or no fix.
    void Fix(bool bValid, double dLon = VADUZ_LON, double dLat = VADUZ_LAT, double dHdop = 1.5)
    {
        GPSDATA& d = pGpsDataModel->Data;
        d.nFixMode = bValid ? GPSFIXMODE_3D : GPSFIXMODE_NO_FIX;
        d.nFixStatus = bValid ? GPSFIXSTATUS_FIX : GPSFIXSTATUS_NO_FIX;
        d.Position.dLongitude = dLon;
        d.Position.dLatitude = dLat;
        d.Position.hdop.Set(dHdop);
        d.dSpeed = 36;
        d.dHeading = 90;
    }
    static ZQPOINT MapAt(double dLon, double dLat)
    {
        GEOCOORD p = GPSDRIVER::ToMapUnits(dLon, dLat);
        return ZQPOINT(p.gpHorizontal, p.gpVertical);
    }
    // The driver's fix through the screen: noted, then taken.
    void Take()
    {
        pView->bPositionChanged = 1;
        pView->nLastPositionMode = 0;
        pView->ProcessPosition();
    }
    ZQUIVAR* Counter(const char* szName)
    {
        ZQUIVAR* pVar = new ZQUIVAR;
        pVar->SetName(szName);
        pVar->SetInteger(0);
        pView->RegisterVar(pVar);
        pVar->Release();
        return pVar;
    }
    ZQMAPLAYER* MapFollowing()
    {
        // The map view runs these when it starts or stops following.
        for (const char* szName : {"cb_browse_mapfollow", "cb_navigate_mapfollow",
                                   "cb_browse_mapgrabbed", "cb_navigate_mapgrabbed"})
            BuildScript(pView, szName, {});
        ZQUILAYER* pLayer = pView->CreateLayer("MAP");
        pView->AddLayer(pLayer);
        GetMapViewState().bFollowGps = 1;
        FrameDone(pView->pMapLayer);
        return pView->pMapLayer;
    }
    // The map view has drawn what it was asked for.
    static void FrameDone(ZQMAPLAYER* pMap)
    {
        pMap->bFrameRequested = 0;
        pMap->bFrameComplete = 1;
        pMap->bAutoRefresh = 0;
    }

    MainView* pView = nullptr;
    GEODB* pEarlierGeoDB = nullptr;
    RECORDINGPARSER parser;
};

// Every waiting block goes to the parser oldest first, across the ring's end, in one tick; the
// read index follows the write index. An empty ring parses nothing and reports so.
TEST_F(GPSFIXROAD, TheRingIsDrainedOldestFirst)
{
    struct {
        uint32_t nStart;
        int nBlocks;
    } aCases[] = {{0, 0}, {5, 0}, {0, 3}, {10, 15}, {15, 15}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nStart << " " << c.nBlocks);
        parser.aBlocks.clear();
        pGpsDataModel->nReadIndex = c.nStart;
        pGpsDataModel->nWriteIndex = c.nStart;
        std::vector<std::string> aSent;
        for (int i = 0; i < c.nBlocks; i++) {
            aSent.push_back("block " + std::to_string(i));
            Queue(aSent.back());
        }
        EXPECT_EQ(pView->LockGpsData(), c.nBlocks > 0 ? 1 : 0);
        EXPECT_EQ(parser.aBlocks, aSent);
        EXPECT_EQ(pGpsDataModel->nReadIndex.load(), pGpsDataModel->nWriteIndex.load());
    }
}

// Blocks wait in the ring while the driver is not receiving or has no parser.
TEST_F(GPSFIXROAD, BlocksWaitWhileTheDriverIsNotReceiving)
{
    struct {
        int nState;
        bool bParser;
        int bParsed;
    } aCases[] = {
        {GPSSTATE_OFFLINE, true, 0},         {GPSSTATE_AUTODETECTING, true, 0},
        {GPSSTATE_DISCONNECTED, true, 0},    {GPSSTATE_CONNECTED, false, 0},
        {GPSSTATE_SIMULATION_PLAY, true, 1}, {GPSSTATE_TRACK_PLAY, true, 1},
        {GPSSTATE_TRACK_PAUSED, true, 1},    {GPSSTATE_WEAK_SIGNAL, true, 1},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.nState);
        parser.aBlocks.clear();
        pGpsDataModel->nReadIndex = pGpsDataModel->nWriteIndex.load();
        Queue("waiting");
        pGpsDataModel->nState = c.nState;
        pGpsDataModel->Cfg.pProtocol = c.bParser ? &parser : nullptr;
        EXPECT_EQ(pView->LockGpsData(), c.bParsed);
        EXPECT_EQ(parser.aBlocks.size(), size_t(c.bParsed));
        EXPECT_EQ(pGpsDataModel->nReadIndex == pGpsDataModel->nWriteIndex, c.bParsed != 0);
    }
    pGpsDataModel->Cfg.pProtocol = &parser;
}

// A fix that tells nothing new (same validity, same position) is marked again only when more
// than 800 ms passed since the last mark.
TEST_F(GPSFIXROAD, AFixThatTellsNothingNewIsTakenEvery800Ms)
{
    struct {
        uint32_t nAfter;
        bool bValid;
        double dLon;
        int bMarked;
    } aCases[] = {
        {799, true, VADUZ_LON, 0}, {800, true, VADUZ_LON, 0},
        {801, true, VADUZ_LON, 1}, {10, true, VADUZ_LON + 0.001, 1}, // moved
        {10, false, VADUZ_LON, 1},                                   // lost the fix
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nAfter << " " << c.bValid << " " << c.dLon);
        Fix(true);
        theState->bGpsFixValid = 1;
        nNow += 5000;
        pView->NoteGpsChange();
        ASSERT_EQ(pView->bPositionChanged, 1);
        pView->bPositionChanged = 0;
        nNow += c.nAfter;
        Fix(c.bValid, c.dLon);
        pView->NoteGpsChange();
        EXPECT_EQ(pView->bPositionChanged, c.bMarked);
    }
}

// The fix into the application state: a valid one is copied with its hdop, speed and heading;
// a lost fix runs "disable_gps_position" once and keeps the last valid position.
TEST_F(GPSFIXROAD, ValidityChangesRunTheirScriptsOnce)
{
    ZQUIVAR* pEnabled = Counter("nEnabled");
    ZQUIVAR* pDisabled = Counter("nDisabled");
    BuildScript(pView, "enable_gps_position", {"0 nEnabled.SET 1"});
    BuildScript(pView, "disable_gps_position", {"0 nDisabled.SET 1"});
    Fix(true);
    Take();
    EXPECT_EQ(pView->bPositionChanged, 0);
    EXPECT_EQ(pEnabled->GetInteger(), 1);
    EXPECT_EQ(theState->bGpsFixValid, 1);
    EXPECT_EQ(theState->bGpsFixSeen, 1);
    ZQPOINT p = MapAt(VADUZ_LON, VADUZ_LAT);
    EXPECT_EQ(theState->ptGpsPosition.x, p.x);
    EXPECT_EQ(theState->ptGpsPosition.y, p.y);
    EXPECT_EQ(theState->fGpsSpeed, 36);
    EXPECT_EQ(theState->fGpsHeading, 90);
    EXPECT_EQ(theState->fGpsHdop, 1.5);
    EXPECT_EQ(pView->nLastPositionMode, MainView::POSMODE_GPS);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        pDisabled->SetInteger(0);
        Fix(false, 10, 10);
        Take();
        EXPECT_EQ(pDisabled->GetInteger(), i == 0 ? 1 : 0);
        EXPECT_EQ(theState->bGpsFixValid, 0);
        EXPECT_EQ(theState->ptGpsPosition.x, p.x);
        EXPECT_EQ(theState->ptGpsPosition.y, p.y);
        EXPECT_EQ(pView->nLastPositionMode, MainView::POSMODE_GPS) << "handed on as invalid";
    }
    // Nothing noted: nothing taken.
    pView->nLastPositionMode = 0;
    pEnabled->SetInteger(0);
    Fix(true);
    pView->ProcessPosition();
    EXPECT_EQ(pView->nLastPositionMode, 0);
    EXPECT_EQ(pEnabled->GetInteger(), 0);
    Take();
    EXPECT_EQ(pEnabled->GetInteger(), 1);
    EXPECT_EQ(pDisabled->GetInteger(), 0);
}

// A receiver without an hdop (or one beyond the scale) gives the usual 50.
TEST_F(GPSFIXROAD, AnUnknownHdopCountsAs50)
{
    struct {
        double dHdop;
        double dStored;
    } aCases[] = {{2.5, 2.5}, {0, 50}, {GPS_HDOP_UNKNOWN, 50}, {1000.5, 50}, {99999, 50}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.dHdop);
        Fix(true);
        pGpsDataModel->Data.Position.hdop.dValue = c.dHdop == 0 ? GPS_HDOP_UNKNOWN : c.dHdop;
        Take();
        EXPECT_EQ(theState->fGpsHdop, c.dStored);
    }
}

// A replayed track moves the current position but not the last real one; it is handed on as
// a track point also while paused, even while the demo drive runs.
TEST_F(GPSFIXROAD, ATrackReplayKeepsTheLastLivePosition)
{
    Fix(true);
    Take();
    ZQPOINT live = MapAt(VADUZ_LON, VADUZ_LAT);
    struct {
        int nState;
        int bSimulating;
        int nMode;
        int bReal;
    } aCases[] = {
        {GPSSTATE_TRACK_PLAY, 0, MainView::POSMODE_TRACK, 0},
        {GPSSTATE_TRACK_PAUSED, 0, MainView::POSMODE_TRACK, 1},
        {GPSSTATE_TRACK_PLAY, 1, MainView::POSMODE_TRACK, 0},
        {GPSSTATE_CONNECTED, 1, MainView::POSMODE_GPS_SIM, 1},
        {GPSSTATE_SIMULATION_PLAY, 0, MainView::POSMODE_GPS, 1},
    };
    double dLon = VADUZ_LON;
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.nState);
        pGpsDataModel->nState = c.nState;
        pView->routeSimulation.bRunning = c.bSimulating;
        dLon += 0.001;
        Fix(true, dLon);
        Take();
        ZQPOINT p = MapAt(dLon, VADUZ_LAT);
        EXPECT_EQ(pView->nLastPositionMode, c.nMode);
        EXPECT_EQ(theState->ptGpsPosition.x, p.x);
        if (c.bReal)
            live = p;
        EXPECT_EQ(theState->ptLastRealGpsPosition.x, live.x);
        EXPECT_EQ(theState->bSimulationActive, c.bSimulating);
    }
}

// Positions re-centre the following map: a live fix, but not while the demo drive runs; the
// drive's own steps do, its last (stopped) step does not, being no longer valid. A position
// that comes while the frame an earlier one asked for is drawn only marks the map's new
// position (the vehicle stays drawn where that frame shows it).
TEST_F(GPSFIXROAD, FollowingPositionsReCentreTheMap)
{
    ZQMAPLAYER* pMap = MapFollowing();
    ZQPOINT p = MapAt(VADUZ_LON, VADUZ_LAT);
    Fix(true);
    Take();
    EXPECT_EQ(pMap->gcCenter.x, p.x);
    EXPECT_EQ(pMap->gcCenter.y, p.y);
    EXPECT_EQ(pMap->bFollowCenter, 1);
    // The frame asked for is being drawn: the next position waits.
    ZQPOINT q = MapAt(VADUZ_LON + 0.002, VADUZ_LAT);
    Fix(true, VADUZ_LON + 0.002);
    pMap->bNewPosition = 0;
    Take();
    EXPECT_EQ(pMap->gcCenter.x, p.x);
    EXPECT_EQ(pMap->bNewPosition, 1);
    FrameDone(pMap);
    Take();
    EXPECT_EQ(pMap->gcCenter.x, q.x);
    // A live fix while the demo drive runs never moves the map.
    FrameDone(pMap);
    ROUTESIMULATION& sim = pView->routeSimulation;
    sim.bRunning = 1;
    Fix(true, VADUZ_LON + 0.004);
    Take();
    EXPECT_EQ(pView->nLastPositionMode, MainView::POSMODE_GPS_SIM);
    EXPECT_EQ(pMap->gcCenter.x, q.x);
    // The drive's steps, in both of its modes.
    for (int nMode : {0, 1}) {
        FrameDone(pMap);
        sim.nMode = nMode;
        ZQPOINT step = MapAt(VADUZ_LON + 0.01 * (nMode + 1), VADUZ_LAT);
        sim.SetPosition(step.x, step.y, ZQOSGetTickCount());
        pView->nLastPositionMode = 0;
        pView->ProcessPosition();
        EXPECT_EQ(sim.bPositionChanged, 0);
        EXPECT_EQ(pView->nLastPositionMode,
                  nMode ? MainView::POSMODE_SIM_MODE1 : MainView::POSMODE_SIM);
        EXPECT_EQ(pMap->gcCenter.x, step.x);
        EXPECT_EQ(theState->bSimulationMode1, nMode);
    }
    // Stopped: one more step, invalid, so the map stays; then nothing.
    FrameDone(pMap);
    ZQPOINT last{sim.gcLast.gpHorizontal, sim.gcLast.gpVertical};
    sim.Stop();
    pView->nLastPositionMode = 0;
    pView->ProcessPosition();
    EXPECT_EQ(pView->nLastPositionMode, MainView::POSMODE_SIM);
    EXPECT_EQ(pMap->gcCenter.x, last.x);
    EXPECT_EQ(sim.nStopped, 0);
    pView->nLastPositionMode = 0;
    pView->ProcessPosition();
    EXPECT_EQ(pView->nLastPositionMode, 0);
    // Not following: the map stays where the user put it.
    GetMapViewState().bFollowGps = 0;
    Fix(true, VADUZ_LON - 0.01);
    Take();
    EXPECT_EQ(pView->nLastPositionMode, MainView::POSMODE_GPS);
    EXPECT_EQ(pMap->gcCenter.x, last.x);
}

// A finished route search runs the route information only in "st_browsemap" (any case), then
// the script "vRouteCalcFinishedCallback" holds; the search bit is cleared.
TEST_F(GPSFIXROAD, AFinishedSearchRunsItsScripts)
{
    struct {
        const char* szState;
        bool bCallback;
        int nShown, nCalled;
    } aCases[] = {{"st_browsemap", true, 1, 1},
                  {"ST_BROWSEMAP", false, 1, 0},
                  {"st_navigate", true, 0, 1},
                  {"st_navigate", false, 0, 0}};
    ZQUIVAR* pShown = Counter("nShown");
    ZQUIVAR* pCalled = Counter("nCalled");
    BuildScript(pView, "main_routeinfo_show", {"0 nShown.SET 1"});
    ZQUISCRIPT* pDone = BuildScript(pView, "sc_route_done", {"0 nCalled.SET 1"});
    ZQUIVAR* pCallback = Counter("vRouteCalcFinishedCallback");
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szState);
        pShown->SetInteger(0);
        pCalled->SetInteger(0);
        if (c.bCallback)
            pCallback->SetObject(pDone);
        else
            pCallback->SetInteger(0);
        ZQUISTATE* pState = pView->FindState(c.szState);
        if (!pState) {
            pState = new ZQUISTATE(pView);
            pState->SetName(c.szState);
            pView->RegisterState(pState);
        }
        pView->SetState(pState);
        // No search: nothing.
        pView->bBusy = 0;
        pView->OnIdle();
        EXPECT_EQ(pShown->GetInteger() + pCalled->GetInteger(), 0);
        pView->bBusy = MainView::BUSY_ROUTESEARCH;
        pView->OnIdle();
        EXPECT_EQ(pView->bBusy, 0);
        EXPECT_EQ(pShown->GetInteger(), c.nShown);
        EXPECT_EQ(pCalled->GetInteger(), c.nCalled);
    }
}

// The idle frame steps the current POI name search; chain A keeps the screen's POI bit in
// step with whether there is one.
TEST_F(GPSFIXROAD, TheIdleFrameStepsTheCurrentPoiSearch)
{
    static int bCurrent, nSteps;
    bCurrent = 1;
    nSteps = 0;
    MAINVIEWPOISEARCHHOOKS saved = theMainViewPoiSearchHooks;
    theMainViewPoiSearchHooks.pfnIsCurrent = [] { return bCurrent; };
    theMainViewPoiSearchHooks.pfnStep = [] {
        if (++nSteps == 3)
            bCurrent = 0;
    };
    pView->TickA();
    EXPECT_EQ(pView->bBusy & MainView::BUSY_POIQUERY, MainView::BUSY_POIQUERY);
    for (int i = 0; i < 5; i++)
        pView->IdleFrame();
    EXPECT_EQ(nSteps, 3);
    pView->TickA();
    EXPECT_EQ(pView->bBusy & MainView::BUSY_POIQUERY, 0);
    theMainViewPoiSearchHooks = saved;
}

} // namespace
