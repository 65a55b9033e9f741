#include "src/view/mainview.h"

#include "tests/tools/zquiscriptbuilder.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/tracking/trackrecord.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/vector_objects/zquivectorbutton.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"
#include "tests/tools/programfolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The main screen over the program folder the build makes (pictures, fonts), with the engine's
// file system, stocks and TrueType.
class MAINVIEW : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQLendProgramFolder(ZQ_APP_DIR, "mainview");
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
        // The state's variables must not keep the state as their listener past its end.
        if (theState && theState->bSettingsRegistered)
            theState->UnregisterSettings(pView);
        delete pView;
        if (theState && bGlobals)
            DestroyAppGlobals();
        delete theLanguageCfg;
        theLanguageCfg = nullptr;
        theShell.bMinimized = 0;
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        theGeoDB = pEarlierGeoDB;
    }

    // The application state with its variables in the screen's pool.
    void WithSettings()
    {
        CreateAppGlobals();
        bGlobals = true;
        theState->RegisterSettings(pView);
    }
    // Leaving the screen lets its pool go: the settings join it again, as the application
    // does before it loads the screen anew.
    void Reload()
    {
        theState->UnregisterSettings(pView);
        theState->RegisterSettings(pView);
    }
    // An integer variable of the screen, 0 at first.
    ZQUIVAR* Counter(const char* szName)
    {
        ZQUIVAR* pVar = new ZQUIVAR;
        pVar->SetName(szName);
        pVar->SetInteger(0);
        pView->RegisterVar(pVar);
        pVar->Release();
        return pVar;
    }
    ZQUISTATE* State(const char* szName)
    {
        auto* pState = new ZQUISTATE(pView);
        pState->SetName(szName);
        pView->RegisterState(pState);
        return pState;
    }
    // What activation requires of the skin: its first state, the agreement page and the
    // screen-mode check box.
    ZQUI_VECTOR_CHECKBOX* MainSkin()
    {
        State("st_first");
        State("ST_XML_LEGAL_SCREEN");
        auto* pLayer = new ZQUILAYER_VECTOR;
        pLayer->SetName("settings");
        pView->AddLayer(pLayer);
        auto* cb = new ZQUI_VECTOR_CHECKBOX(pLayer);
        cb->SetName("cb_forceQVGA");
        cb->Disable();
        pView->RegisterWidget(cb);
        return cb;
    }
    static void SetSetting(const char* szName, int nValue)
    {
        ZQUIVAR* pVar = APPSTATE::FindVariable(szName);
        ASSERT_NE(pVar, nullptr) << szName;
        pVar->SetInteger(nValue);
    }
    static int Setting(const char* szName)
    {
        return APPSTATE::IntegerOf(APPSTATE::FindVariable(szName));
    }

    MainView* pView = nullptr;
    GEODB* pEarlierGeoDB = nullptr;
    bool bGlobals = false;
};

class MAINVIEWDeathTest : public MAINVIEW
{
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

// The screen as it is built: chain A every 20 ms, the clock kept running while minimised, the
// POI search's seven variables in its pool under their script names, the search map reset.
TEST_F(MAINVIEW, ConstructionBindsThePoiVariablesAndSetsTheClock)
{
    delete pView;
    pView = nullptr;
    CreateAppGlobals();
    bGlobals = true;
    theState->nSelectedMapIndex = 3;
    theState->nActPOILevel.SetInteger(2);
    theShell.bRunMinimized = 0;
    pView = new MainView(nullptr, nullptr, "main");
    EXPECT_EQ(pView->nTickPeriodA, 20u);
    EXPECT_EQ(theShell.bRunMinimized, 1);
    EXPECT_EQ(theState->nSelectedMapIndex, 0);
    EXPECT_TRUE(theState->IsModified());
    EXPECT_EQ(theState->nActPOILevel.GetInteger(), 1);
    const char* aNames[] = {
        "vDefaultPoiSearchDistance", "nCurPoiCat",   "nCurPoiGroup", "sCurPoiBrand", "nActPOILevel",
        "nCurPoiItemFileID",         "nCurPoiItemID"};
    for (const char* szName : aNames)
        EXPECT_NE(pView->FindVar(szName), nullptr) << szName;
    EXPECT_EQ(pView->FindVar("nActPOILevel"), &theState->nActPOILevel);
}

// The agreement page until the user accepted it, the first state after; the check box of the
// screen mode is enabled either way, the POI search distance is 300 again.
TEST_F(MAINVIEW, ActivationShowsTheAgreementUntilItIsAccepted)
{
    WithSettings();
    ZQUI_VECTOR_CHECKBOX* cb = MainSkin();
    struct {
        int nAccepted;
        const char* szState;
    } aCases[] = {{0, "ST_XML_LEGAL_SCREEN"}, {1, "st_first"}, {7, "st_first"}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.nAccepted);
        SetSetting("vEULAAccepted", c.nAccepted);
        theState->vDefaultPoiSearchDistance->SetString("5");
        cb->Disable();
        pView->bTiltDownHeld = pView->bZoomInHeld = 1;
        pView->Activate(nullptr);
        ASSERT_NE(pView->CurrentState(), nullptr);
        EXPECT_STREQ(pView->CurrentState()->UIObjectName, c.szState);
        EXPECT_TRUE(cb->IsEnabled());
        EXPECT_STREQ(theState->vDefaultPoiSearchDistance->szValue, "300");
        EXPECT_EQ(pView->bTiltDownHeld + pView->bZoomInHeld, 0);
        pView->Deactivate();
        Reload();
        cb = MainSkin();
    }
}

// While active the screen follows the overspeed settings through their scripts; once left it
// no longer hears them.
TEST_F(MAINVIEW, TheScreenHearsItsSettingsOnlyWhileActive)
{
    WithSettings();
    ZQUIVAR* pType = nullptr;
    ZQUIVAR* pAlt = nullptr;
    struct {
        bool bActive;
        int nTypeRuns, nAltRuns;
    } aCases[] = {{false, 0, 0}, {true, 1, 1}, {true, 1, 1}, {false, 0, 0}};
    int nValue = 0;
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.bActive);
        // Activating twice listens once; leaving stops the listening (and lets the pool go:
        // the skin is read again, as the application does).
        if (c.bActive) {
            pView->Activate(nullptr);
        } else {
            pView->Deactivate();
            Reload();
            MainSkin();
            pType = Counter("nTypeReinit");
            pAlt = Counter("nAltReinit");
            BuildScript(pView, "sc_OverspeedType_reinit", {"0 nTypeReinit.SET 1"});
            BuildScript(pView, "sc_OverspeedAltType_reinit", {"0 nAltReinit.SET 1"});
        }
        pType->SetInteger(0);
        pAlt->SetInteger(0);
        SetSetting("vOverspeedType", ++nValue);
        EXPECT_EQ(pType->GetInteger(), c.nTypeRuns);
        EXPECT_EQ(pAlt->GetInteger(), 0);
        pType->SetInteger(0);
        SetSetting("vOverspeedAltType", nValue);
        EXPECT_EQ(pType->GetInteger(), 0);
        EXPECT_EQ(pAlt->GetInteger(), c.nAltRuns);
    }
}

// The voice units follow the unit setting as far as the current voice can speak them: the
// first unit of the preference order it has, else kilometres.
TEST_F(MAINVIEW, TheVoiceUnitsFollowTheSettingAsFarAsTheVoiceSpeaksThem)
{
    WithSettings();
    theLanguageCfg = new LANGUAGECFG;
    auto* pVoice = new VOICEPACK(u"voice.zip");
    strcpy(pVoice->szVoiceKey, "v1");
    theLanguageCfg->lVoices.Add(pVoice);
    theLanguageCfg->SetVoiceKey("v1");
    ZQUIVAR* pOk = Counter("nOk");
    ZQUIVAR* pErr = Counter("nErr");
    BuildScript(pView, "sc_change_voice_units_noerr", {"0 nOk.SET 1"});
    BuildScript(pView, "sc_change_voice_units_err", {"0 nErr.SET 1"});
    enum { MLY = 1, KMM = 2, MLF = 4 };
    struct {
        int nUnitType;
        uint32_t nMask;
        int nBefore;
        int nFormat;
        int bChanged;
        int bError;
    } aCases[] = {
        {0, KMM, 2, KMM, 0, 1},       // miles and yards, a metric-only voice
        {0, KMM, 1, KMM, 1, 1},       //   ... from another format
        {0, MLY | KMM, 2, MLY, 1, 0}, // spoken as set
        {1, KMM, 2, KMM, 0, 0},       // metric
        {1, MLF | MLY, 2, MLY, 1, 1}, // metric wanted: yards before feet
        {1, MLF, 2, MLF, 1, 1},       //
        {2, MLF, 2, MLF, 1, 0},       // miles and feet
        {2, MLY | KMM, 2, MLY, 1, 1}, // feet wanted: yards before kilometres
        {2, KMM, 1, KMM, 1, 1},       //
        {0, MLF, 2, MLF, 1, 1},       // yards wanted: feet
        {0, 0, 1, KMM, 1, 1},         // a voice without units: kilometres
        {9, MLY, 2, MLY, 1, 1},       // an unknown unit type counts as metric
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nUnitType << " " << c.nMask << " " << c.nBefore);
        pVoice->nUnitMask = c.nMask;
        SetSetting("bUnitType", c.nUnitType);
        SetSetting("vVoiceUnitsFormat", c.nBefore);
        pOk->SetInteger(0);
        pErr->SetInteger(0);
        EXPECT_EQ(pView->AdjustVoiceUnits(), c.bChanged);
        EXPECT_EQ(Setting("vVoiceUnitsFormat"), c.nFormat);
        EXPECT_EQ(pErr->GetInteger(), c.bError);
        EXPECT_EQ(pOk->GetInteger(), 1 - c.bError);
    }
}

// A change of the unit setting on the active screen adjusts the voice units and makes the
// map view's scale text be built again.
TEST_F(MAINVIEW, AChangedUnitSettingAdjustsTheVoiceUnitsAndTheScaleText)
{
    WithSettings();
    MainSkin();
    theLanguageCfg = new LANGUAGECFG;
    auto* pVoice = new VOICEPACK(u"voice.zip");
    strcpy(pVoice->szVoiceKey, "v1");
    pVoice->nUnitMask = 1 | 2;
    theLanguageCfg->lVoices.Add(pVoice);
    theLanguageCfg->SetVoiceKey("v1");
    SetSetting("bUnitType", 1);
    pView->Activate(nullptr);
    EXPECT_EQ(Setting("vVoiceUnitsFormat"), 2);
    ZQUILAYER* pLayer = pView->CreateLayer("MAP");
    pView->AddLayer(pLayer);
    pView->pMapLayer->nScaleBarScale = 1234;
    SetSetting("bUnitType", 0);
    EXPECT_EQ(Setting("vVoiceUnitsFormat"), 1);
    EXPECT_EQ(pView->pMapLayer->nScaleBarScale, -1);
}

TEST_F(MAINVIEWDeathTest, ActivationRequiresTheAgreementFlagAndTheScreenModeBox)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No settings in the pool: the agreement flag is missing.
    EXPECT_DEATH(pView->Activate(nullptr), "pVar");
    WithSettings();
    State("st_first");
    EXPECT_DEATH(pView->Activate(nullptr), "cb");
}

// The timer's GPS step: the queued sentences reach the fix record on this thread, the noted
// state change refreshes the GPS level on the next tick, and the driver's automatic start of a
// recording starts one for the map view.
TEST_F(MAINVIEW, TheTimerDrainsTheGpsQueueAndRecordingsStartForTheMap)
{
    EXPECT_EQ(pView->LockGpsData(), 0); // no driver: nothing
    CreateAppGlobals();                 // the coordinate texts read the settings
    bGlobals = true;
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
    pView->nGpsLevel = 0;
    pView->TickA();
    EXPECT_EQ(pGpsDataModel->nReadIndex.load(), pGpsDataModel->nWriteIndex.load());
    EXPECT_NEAR(pGpsDataModel->Data.Position.dLatitude, -37.784788, 1e-6);
    EXPECT_TRUE(pGpsDataModel->HasValidFix());
    EXPECT_GE(pView->nGpsLevel, 1) << "the fix status was shown";
    // The position step took the fix.
    EXPECT_EQ(theState->bGpsFixValid, 1);
    EXPECT_DOUBLE_EQ(theState->fGpsHdop, 1.1);
    // A state change the poll thread noted is shown on the next tick.
    pView->nGpsLevel = 0;
    pView->NoteGpsStateChanged();
    EXPECT_EQ(pView->nGpsLevel, 0);
    pView->TickA();
    EXPECT_EQ(pView->nGpsLevel, 3);
    pView->RunScript("sc_track_record_start");
    ASSERT_TRUE(pGpsDataModel->IsRecording());
    pView->RunScript("sc_track_record_start"); // a recording runs: nothing more
    delete pGpsDataModel->pRecord;             // no tracking list model took it
    pGpsDataModel->pRecord = nullptr;
    delete pGpsDataModel;
    pGpsDataModel = nullptr;
}

// Minimised, chain A reads GPS data only with "vfGpsActive" and takes positions only with
// "vfVoiceGuidanceActive"; with both off nothing is parsed and the noted change waits.
TEST_F(MAINVIEW, MinimisedTheTimerReadsOnlyWhatTheSwitchesAllow)
{
    WithSettings();
    pGpsDataModel = new GpsDataModel(pView);
    pGpsDataModel->Cfg.SetConnection(1, 4800, "NMEA");
    pGpsDataModel->SetState(GPSSTATE_CONNECTED);
    const char* sz = "$GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000*7D";
    theShell.bMinimized = 1;
    struct {
        int bGps, bVoice;
        int bParsed, bTaken;
    } aCases[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.bGps << c.bVoice);
        pGpsDataModel->nReadIndex = pGpsDataModel->nWriteIndex.load();
        uint32_t n = pGpsDataModel->nWriteIndex;
        memcpy(pGpsDataModel->aPackets[n], sz, strlen(sz));
        pGpsDataModel->anPacketLengths[n] = uint32_t(strlen(sz));
        pGpsDataModel->nWriteIndex = (n + 1) % GPS_QUEUE_PACKETS;
        SetSetting("vfGpsActive", c.bGps);
        SetSetting("vfVoiceGuidanceActive", c.bVoice);
        pView->bPositionChanged = 1;
        theState->bGpsFixValid = 0;
        pView->TickA();
        EXPECT_EQ(pGpsDataModel->nReadIndex.load() == pGpsDataModel->nWriteIndex.load(),
                  c.bParsed != 0);
        EXPECT_EQ(pView->bPositionChanged, 1 - c.bTaken);
    }
    delete pGpsDataModel;
    pGpsDataModel = nullptr;
}

// Follow mode: the map follows, heading up unless aligned north, automatic zoom as the
// screen's "bMapAutoZoom" says.
TEST_F(MAINVIEW, FollowModeTakesTheScreensAutoZoom)
{
    WithSettings();
    struct {
        int bNorthUp, bAutoZoom;
    } aCases[] = {{0, 1}, {1, 0}};
    for (const auto& c : aCases) {
        MAPVIEWSTATE& state = GetMapViewState();
        state.bFollowGps = 0;
        state.bNorthUp = c.bNorthUp;
        SetSetting("bMapAutoZoom", c.bAutoZoom);
        SetSetting("vMapNorthUpOnAutoZoom", 1);
        pView->EnterFollowMode();
        EXPECT_EQ(state.bFollowGps, 1);
        EXPECT_EQ(state.bHeadingUp, 1 - c.bNorthUp);
        EXPECT_EQ(state.bAutoZoomOn, c.bAutoZoom);
        EXPECT_EQ(state.bAutoZoomNorthUp, 1);
    }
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
