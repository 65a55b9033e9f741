// The main screen's track commands over a user database of the test's own: recording from the
// track list's toggle and its guard, the store's size texts, renaming and clearing the default
// name, the export of a track as GPX (read back by the XML reader and by xmllint), and the
// replay that the map follows.
#include "tests/src/view/viewtesting.h"

#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/gpscomm/gpsconnection.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/tracking/trackrecord.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "gpslib/visuals/uilogic.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/xml/xmlnode.h"
#include "lumora/modules/zqui/vector_objects/zquivectorbutton.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlisttable.h"
#include "lumora/modules/zqui/vector_objects/zquivectorscrollbar.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/tracking/tracktesting.h"
#include "tests/tools/trackwriter.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zquiscriptbuilder.h"
#include "tests/tools/programfolder.h"
#include "tests/tools/narrowtext.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace trackcommandstest
{

// Base value for the points of the tests' track runs and for the two leading integers of a stored
// row. At 1150000000 it stays below 2147483647, so the casts to int in StoreRow keep it unchanged.
const uint32_t T0 = 1150000000;

// Stands in for the pause between replayed points: it ignores the length asked for, so a replay
// doesn't run at the pace of its recording. One millisecond is still slept, which gives up the
// processor at each step. Tests that replay install it with TRACKREPLAY::SetPause, and TearDown
// takes it out again.
void NoPause(uint32_t)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Fixture for commands that are run as script lines and judged by what they leave in widgets,
// variables and the track list. It holds one widget of each kind the commands take, under the
// short names the script lines use: "lt", "cb", "btn", "spr", "bar" and "t0" to "t9".
class TRACKCOMMANDS : public VIEWTEST
{
protected:
    // The order matters: the base class makes pView, CreateAppGlobals comes before theState is
    // used, and the database is open before a test can store rows or have the track list read
    // them.
    void SetUp() override
    {
        VIEWTEST::SetUp();
        CreateAppGlobals();
        theState->RegisterSettings(pView);
        sFolder = ZQMakeTempDir("trackcommands");
        ASSERT_EQ(theUserDB.Open(Wide(sFolder + "/user.db").c_str()), 0);
        RegisterTrackingListModel();
        // The facade is kept twice. Commands reach it through the global theUILogic, while pLogic
        // keeps the object, so a test can set the global to null for a while and restore it, and
        // TearDown can still delete it.
        pLogic = new UILOGIC;
        theUILogic = pLogic;
        pLayer = AddLayer<ZQUILAYER_VECTOR>("VECTOR", "lay", 20);
        ASSERT_NE(pLayer, nullptr);
        pList = Add<ZQUI_VECTOR_LISTTABLE>("lt");
        pToggle = Add<ZQUI_VECTOR_CHECKBOX>("cb");
        pButton = Add<ZQUI_VECTOR_BUTTON>("btn", 0, 1);
        pSprite = Add<ZQUI_VECTOR_SPRITE>("spr");
        pBar = Add<ZQUI_VECTOR_SCROLLBAR>("bar", 0);
        for (int i = 0; i < 10; i++)
            aTexts[i] = Add<ZQUI_VECTOR_TEXT>(("t" + std::to_string(i)).c_str());
    }
    void TearDown() override
    {
        // The driver exists only in tests that called Driver(). It goes first, while the track
        // list and the database are still there, and a running recording is stopped before the
        // driver itself.
        if (pDriver) {
            if (pDriver->IsRecording())
                pDriver->StopTrackRecording(0);
            pDriver->Stop();
            delete pDriver;
        }
        theUILogic = nullptr;
        // Nothing here deletes the list widget, so it must let go of the model before the facade
        // and the registered model go; otherwise it would keep a pointer to a deleted list.
        pList->SetModel(nullptr);
        delete pLogic;
        DestroyTrackingListModel();
        GpsSetTrackingHooks(nullptr);
        // The pause function is set for the whole process, so without this reset NoPause would
        // carry over into the next test.
        TRACKREPLAY::SetPause(nullptr);
        theState->UnregisterSettings(pView);
        DestroyAppGlobals();
        // Closed before the folder is removed, because user.db lies in it. The check also shows
        // that no test leaves the database in a state that makes closing fail.
        EXPECT_EQ(theUserDB.Close(), 0);
        ZQRemoveTree(sFolder);
        VIEWTEST::TearDown();
    }
    // Widens char by char, which is right for ASCII only: a UTF-8 sequence would come out as
    // several wrong characters. The temporary path is expected to be plain ASCII.
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    // Makes a widget on the test's layer, passing any further arguments to its constructor after
    // the layer. It is both added to the layer and registered with the view, so that script lines
    // can find it by name.
    template <class T, class... MORE> T* Add(const char* szName, MORE... more)
    {
        auto* w = new T(pLayer, more...);
        w->SetName(szName);
        pLayer->AddChild(w);
        pView->RegisterWidget(w);
        return w;
    }
    void Run(std::initializer_list<const char*> lLines)
    {
        // The counter is static and never reset, so each call builds a script under a new name
        // (sc_trk1, sc_trk2 and so on), even across the tests of one process.
        static int n = 0;
        std::string sName = "sc_trk" + std::to_string(++n);
        BuildScript(pView, sName.c_str(), lLines)->Run(nullptr, 0);
    }
    // A stored track of three points, automatic or named, with the points size given.
    int StoreRow(const char16_t* pName, int bAuto, int nSize, int nShown = 1)
    {
        // The size in the header is whatever the caller says and need not match the three points
        // written. That is how the size test claims megabytes without storing them. A null name is
        // stored as an empty one.
        TRACKWRITERHEADER h;
        h.sName = pName ? pName : u"";
        h.nSpareFlag = bAuto;
        h.nPointsSize = nSize;
        h.nShown = nShown;
        std::vector<uint8_t> aData = TrackPointBytes(TrackRun(100, 200, 10, 10, T0, 1, 3));
        return WriteTrackRow(theUserDB.GetConnection(), int(T0), int(T0), TrackHeaderBytes(h),
                             &aData);
    }
    // The list shows the facade's track list, read anew, with row nRow selected.
    TrackingListModel* Attach(int nRow)
    {
        // Rows must be stored before this call to appear in the list. The selection is set last,
        // once the widget has its model. The returned model belongs to the facade, so callers
        // don't delete it.
        pLogic->GetTrackingListModel(1);
        Run({"0 TRACKING_ATTACHMODEL lt"});
        pList->SetSelection(nRow);
        return pLogic->pTrackingListModel;
    }
    GPSDISPLAYDRIVER* Driver()
    {
        // Made on first use, so tests that need no driver run without one. Later calls return the
        // same object; tests may use pDriver directly only after the first call.
        if (!pDriver)
            pDriver = new GPSDISPLAYDRIVER;
        return pDriver;
    }
    std::string Text(int i) { return AsciiNarrow(aTexts[i]->GetText()); }

    std::string sFolder;
    UILOGIC* pLogic = nullptr;
    GPSDISPLAYDRIVER* pDriver = nullptr;
    ZQUILAYER_VECTOR* pLayer = nullptr;
    ZQUI_VECTOR_LISTTABLE* pList = nullptr;
    ZQUI_VECTOR_CHECKBOX* pToggle = nullptr;
    ZQUI_VECTOR_BUTTON* pButton = nullptr;
    ZQUI_VECTOR_SPRITE* pSprite = nullptr;
    ZQUI_VECTOR_SCROLLBAR* pBar = nullptr;
    ZQUI_VECTOR_TEXT* aTexts[10] = {};
};
using TRACKCOMMANDSDeathTest = TRACKCOMMANDS;

TEST_F(TRACKCOMMANDS, TheSizeLimitAndTheStoredSizeReadAsTheUserExpects)
{
    // The limit in kilobytes from the scroll bar's position: whole megabytes above 1024.
    struct LIMIT {
        // 1024 is not above the limit and stays in kilobytes. Above it the division drops the
        // remainder: 2048 / 1024 gives 2, and 3000 / 1024 = 2.93 also reads as 2 MByte.
        int nValue;
        const char* szText;
    } aLimits[] = {{100, "100 kByte"}, {1024, "1024 kByte"}, {2048, "2 MByte"}, {3000, "2 MByte"}};
    for (const LIMIT& c : aLimits) {
        SCOPED_TRACE(c.nValue);
        pBar->nCurrentValue = c.nValue;
        Run({"0 ADV_TRACKDB_MAXSIZE bar, t0"});
        EXPECT_EQ(Text(0), c.szText);
        // The setting keeps the bar's exact position, 3000 for instance, even where the text is
        // rounded down to 2 MByte.
        EXPECT_EQ(APPSTATE::IntegerOf(APPSTATE::FindVariable("vTrackLimitDBSizeValue")), c.nValue);
    }
    // The store's size: the automatic recordings only, tenths of a megabyte above one.
    struct STORED {
        // Sizes in bytes. 1048576 is exactly 1024 kByte and not yet above one megabyte; 1048576 +
        // 524288 = 1572864 bytes is 1.5 MByte; 2000 / 1024 is cut to 1 kByte.
        std::vector<int> aAuto;
        const char* szText;
    } aStored[] = {{{}, "0 kByte"},
                   {{1048576}, "1024 kByte"},
                   {{1048576, 524288}, "1.5 MByte"},
                   {{2000}, "1 kByte"}};
    for (const STORED& c : aStored) {
        SCOPED_TRACE(c.szText);
        // Each case starts from an empty table, since rows left from the case before would add to
        // the sum. Attach then has the list read again, as the size comes from the list.
        theUserDB.Exec("DELETE FROM TRACKS_V1");
        for (int n : c.aAuto)
            StoreRow(u"", 1, n, 0);
        StoreRow(u"Mine", 0, 5000000, 0); // named: never counted
        Attach(0);
        Run({"0 ADV_TRACKDB_GET_CUR_SIZE t1"});
        EXPECT_EQ(Text(1), c.szText);
    }
    // Without a track list the store counts as empty.
    theUILogic = nullptr;
    // A marker text, so that "0 kByte" can only come from the command writing it.
    aTexts[1]->SetTextW(u"x");
    Run({"0 ADV_TRACKDB_GET_CUR_SIZE t1"});
    EXPECT_EQ(Text(1), "0 kByte");
    theUILogic = pLogic;
    // The recording interval follows its bar.
    pBar->nCurrentValue = 7;
    Run({"0 ADV_GPSSET_UPDATETIME bar"});
    EXPECT_EQ(APPSTATE::IntegerOf(APPSTATE::FindVariable("vTrackGpsSaveInterval")), 7);
}

TEST_F(TRACKCOMMANDS, TheToggleRecordsAndTheRecordingIsGuarded)
{
    // This stored row takes index 0, so the recording started below joins as row 1.
    StoreRow(u"Earlier", 0, 36);
    TrackingListModel* pModel = Attach(0);
    Driver();
    // Showing the state: idle.
    Run({"0 TRACKING_RECORD 0, cb, \"Record\", \"Stop\""});
    EXPECT_EQ(pToggle->nPhase, 0);
    EXPECT_EQ(AsciiNarrow(pToggle->GetText()), "Record");
    Run({"0 CHECKRECORDING spr"});
    EXPECT_FALSE(pSprite->IsVisible()) << "neither recording nor replay";
    // The user flips the toggle on: a recording starts and joins the list.
    pToggle->nPhase = 1;
    // The toggle has already changed its phase when its command runs, so the test sets nPhase by
    // hand first. The command reads it as the wish: 1 starts a recording, 0 stops it.
    Run({"0 TRACKING_RECORD 1, cb, \"Record\", \"Stop\""});
    ASSERT_TRUE(pDriver->IsRecording());
    EXPECT_EQ(AsciiNarrow(pToggle->GetText()), "Stop");
    ASSERT_EQ(pModel->GetCount(), 2);
    // The list holds the driver's own record object rather than a copy, so points added to the
    // recording are at once those of the row.
    EXPECT_EQ(pModel->GetTrack(1), pDriver->GetRecording());
    Run({"0 CHECKRECORDING spr"});
    EXPECT_TRUE(pSprite->IsVisible());
    // The sprite's phase tells the two activities apart: 0 for a recording, 1 for a replay.
    EXPECT_EQ(pSprite->nPhase, 0);
    // The recording keeps its name, is not exported and its info buttons stay off.
    pList->SetSelection(1);
    Run({"0 TRACKING_RENAMEITEM lt, L\"Renamed\""});
    EXPECT_EQ(AsciiNarrow(pModel->GetItemText(1)), "Current track record");
    Run({"0 TRACKING_EXPORT lt"});
    EXPECT_FALSE(fs::exists("tracks")) << "nothing written";
    // Fills the texts from the selected row, the track's name going to t5, and switches btn and
    // spr on or off. Row 1, the recording, is still selected here.
    Run({"0 TRACKING_INFO lt, t0, t1, t2, t3, t4, t5, btn, t6, spr"});
    EXPECT_FALSE(pButton->IsEnabled());
    EXPECT_FALSE(pSprite->IsEnabled());
    Run({"0 TRACKING_REPLAY 0, lt, btn, \"Replay\", \"Stop\", lt"});
    EXPECT_FALSE(pButton->IsEnabled()) << "no replay while recording";
    EXPECT_EQ(AsciiNarrow(pButton->GetText()), "Replay") << "greyed, with its label";
    // Another row renames, and its info buttons are on.
    pList->SetSelection(0);
    Run({"0 TRACKING_RENAMEITEM lt, L\"Alps\""});
    EXPECT_EQ(AsciiNarrow(pModel->GetItemText(0)), "Alps");
    Run({"0 TRACKING_INFO lt, t0, t1, t2, t3, t4, t5, btn, t6, spr"});
    // The replay command above left the button off, so finding it on shows that TRACKING_INFO
    // switched it.
    EXPECT_TRUE(pButton->IsEnabled());
    EXPECT_EQ(Text(5), "Alps");
    EXPECT_NE(Text(0), "");
    // Flipping it off stops the recording; the empty track goes.
    pToggle->nPhase = 0;
    Run({"0 TRACKING_RECORD 1, cb, \"Record\", \"Stop\""});
    EXPECT_FALSE(pDriver->IsRecording());
    EXPECT_EQ(AsciiNarrow(pToggle->GetText()), "Record");
    // No point was ever added to this recording, so stopping it drops its row and only the stored
    // track remains.
    EXPECT_EQ(pModel->GetCount(), 1);
}

// The suite name ends in DeathTest, which makes googletest run it before the other suites. Each
// EXPECT_DEATH runs its statement in a child process, so the recording started here is still
// running for the checks that follow.
TEST_F(TRACKCOMMANDSDeathTest, TheToggleMustShowWhatTheUserChose)
{
    Attach(0);
    Driver()->StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
    pToggle->nPhase = 1;
    // A recording is running, so the user's press can only mean stop and the toggle should read 0.
    // Phase 1 contradicts that and trips the assertion.
    EXPECT_DEATH(Run({"0 TRACKING_RECORD 1, cb, \"Record\", \"Stop\""}), "o->Phase==0");
    EXPECT_DEATH(Run({"0 TRACKING_RECORD 2, cb, \"Record\", \"Stop\""}), "FALSE");
    // The new name must be a wide literal, L"..." in the script; a narrow one is refused by an
    // assertion rather than converted.
    EXPECT_DEATH(Run({"0 TRACKING_RENAMEITEM lt, \"narrow\""}), "args\\[1\\]->isWString\\(\\)");
}

// Attach is not called, so the facade was never asked for its track list, and the widget has no
// model. The command ends at the assertion that names pTrackingListModel.
TEST_F(TRACKCOMMANDSDeathTest, ATrackCommandNeedsTheTrackList)
{
    pList->SetModel(nullptr);
    EXPECT_DEATH(Run({"0 TRACKING_DELITEM lt"}), "pTrackingListModel");
}

TEST_F(TRACKCOMMANDS, TheDefaultNameIsClearedOnlyWhenItStartsTheText)
{
    struct CASE {
        // The prefix counts with its trailing blank: "Track saved at " is cleared, "Track saved"
        // is not. A match empties the whole text, including the time after it, and a prefix
        // further inside the text doesn't match.
        const char16_t* pName;
        const char* szAfter;
    } aCases[] = {{u"Track saved at 1.6.2006 10:00", ""},
                  {u"Track saved at ", ""},
                  {u"xTrack saved at 10:00", "xTrack saved at 10:00"},
                  {u"Track saved", "Track saved"},
                  {u"Alps", "Alps"}};
    for (const CASE& c : aCases) {
        ZQUIVAR* pName = IntVar("vTrackName", 0);
        pName->SetWString(c.pName);
        Run({"0 RESETTRACKNAME vTrackName"});
        EXPECT_EQ(AsciiNarrow(pName->wValue), c.szAfter) << AsciiNarrow(c.pName);
    }
}

TEST_F(TRACKCOMMANDS, NothingPlaysUntilATrackIsReplayedAndStoppingFlyOverEndsIt)
{
    TRACKREPLAY::SetPause(NoPause);
    StoreRow(u"Loop", 0, 36);
    TrackingListModel* pModel = Attach(0);
    Driver();
    // Both variables start at 5, a value neither command gives, so the zeros below prove that the
    // commands wrote them.
    ZQUIVAR* pPlaying = IntVar("vPlaying", 5);
    ZQUIVAR* pStopped = IntVar("vStopped", 5);
    Run({"0 TRACK_IS_PLAYING vPlaying", "0 STOPFLYOVER vStopped"});
    EXPECT_EQ(pPlaying->nValue, 0);
    EXPECT_EQ(pStopped->nValue, 0);
    // The replay button offers a replay of the shown track.
    Run({"0 TRACKING_REPLAY 0, lt, btn, \"Replay\", \"Stop\", lt"});
    EXPECT_TRUE(pButton->IsEnabled());
    EXPECT_EQ(AsciiNarrow(pButton->GetText()), "Replay");
    // Cleared first because the map view state outlives single commands; the 1 found afterwards
    // must come from starting the replay.
    GetMapViewState().bFollowGps = 0;
    Run({"0 TRACKING_REPLAY 1, lt"});
    ASSERT_NE(pModel->GetReplay(), nullptr);
    EXPECT_EQ(GetMapViewState().bFollowGps, 1) << "the map follows the replay";
    Run({"0 TRACK_IS_PLAYING vPlaying", "0 CHECKRECORDING spr"});
    EXPECT_EQ(pPlaying->nValue, 1);
    EXPECT_TRUE(pSprite->IsVisible());
    EXPECT_EQ(pSprite->nPhase, 1);
    Run({"0 TRACKING_REPLAY 0, lt, btn, \"Replay\", \"Stop\", lt"});
    EXPECT_EQ(AsciiNarrow(pButton->GetText()), "Stop");
    // STOPFLYOVER answers whether it ended a replay: 1 here, but 0 at the start of the test, when
    // none was running.
    Run({"0 STOPFLYOVER vStopped", "0 TRACK_IS_PLAYING vPlaying"});
    EXPECT_EQ(pStopped->nValue, 1);
    EXPECT_EQ(pPlaying->nValue, 0);
    EXPECT_EQ(pModel->GetReplay(), nullptr);
    // A hidden track offers none.
    pModel->SetVisible(0, 0);
    Run({"0 TRACKING_REPLAY 0, lt, btn, \"Replay\", \"Stop\", lt"});
    EXPECT_FALSE(pButton->IsEnabled());
}

// The replay button on the row being recorded: the recording stops and is handed to the list
// first; an empty one goes, and nothing plays; one with points is stored and plays. The delete
// button on a recorded row lets the recording go before the row.
TEST_F(TRACKCOMMANDS, ReplayingOrDeletingTheRecordingRowStopsTheRecordingFirst)
{
    TRACKREPLAY::SetPause(NoPause);
    // Without points the recording is dropped on stopping, leaving no row and nothing to play.
    // With three points it becomes a stored row, which then plays.
    struct CASE {
        int nPoints;
        int nRowsAfter;
        bool bPlays;
    } aCases[] = {{0, 0, false}, {3, 1, true}};
    for (const CASE& c : aCases) {
        // Both cases begin with an empty list: the first leaves no row and the second deletes its
        // own. The recording is therefore row 0 each time.
        TrackingListModel* pModel = Attach(0);
        Driver()->StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
        // Compared only while the recording runs. Stopping an empty recording removes its track,
        // so this pointer must not be used after the replay command.
        TRACKRECORD* pRecording = pDriver->GetRecording();
        ASSERT_EQ(pModel->GetTrack(0), pRecording);
        if (c.nPoints)
            TrackFolders::AddRun(*pRecording, TrackRun(5, 5, 1, 1, T0, 1, c.nPoints), 0);
        pList->SetSelection(0);
        Run({"0 TRACKING_REPLAY 1, lt"});
        EXPECT_FALSE(pDriver->IsRecording()) << c.nPoints;
        EXPECT_EQ(pModel->GetCount(), c.nRowsAfter) << c.nPoints;
        EXPECT_EQ(pModel->GetReplay() != nullptr, c.bPlays) << c.nPoints;
        if (c.bPlays) {
            EXPECT_EQ(pModel->GetReplay()->GetTrack(), pModel->GetTrack(0));
            EXPECT_GE(pModel->GetItemId(0), 0) << "stored before it plays";
            // The same command is a switch: with a replay running on the row it stops it instead
            // of starting another.
            Run({"0 TRACKING_REPLAY 1, lt"});
            EXPECT_EQ(pModel->GetReplay(), nullptr) << "the second press stops it";
            Run({"0 TRACKING_DELITEM lt"});
            EXPECT_EQ(pModel->GetCount(), 0);
        }
    }
    // Deleting the recording's own row.
    TrackingListModel* pModel = Attach(0);
    pDriver->StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
    TrackFolders::AddRun(*pDriver->GetRecording(), TrackRun(5, 5, 1, 1, T0, 1, 3), 0);
    pList->SetSelection(0);
    Run({"0 TRACKING_DELITEM lt"});
    EXPECT_FALSE(pDriver->IsRecording());
    EXPECT_EQ(pModel->GetCount(), 0);
    // The driver must forget the record as well, or it would keep a pointer to a track that went
    // with its row.
    EXPECT_EQ(pDriver->GetRecording(), nullptr);
}

// A drive recorded from the toggle is stored under the default name, exported, and replayed:
// the replayed points reach the main screen as positions of a replayed track.
TEST_F(TRACKCOMMANDS, ARecordedDriveIsStoredExportedAndReplayedAsTrackPositions)
{
    TRACKREPLAY::SetPause(NoPause);
    TrackingListModel* pModel = Attach(0);
    Driver();
    pToggle->nPhase = 1;
    Run({"0 TRACKING_RECORD 1, cb, \"Record\", \"Stop\""});
    ASSERT_TRUE(pDriver->IsRecording());
    TrackFolders::AddRun(*pDriver->GetRecording(),
                         TrackRun(78000000, 395000000, 800, 900, T0, 1, 5), 0);
    pToggle->nPhase = 0;
    Run({"0 TRACKING_RECORD 1, cb, \"Record\", \"Stop\""});
    ASSERT_EQ(pModel->GetCount(), 1);
    // rfind with position 0 tests only the start of the text. The rest of the default name varies
    // from run to run, so it is not compared.
    EXPECT_EQ(AsciiNarrow(pModel->GetItemText(0)).rfind("Track saved at ", 0), 0u);
    EXPECT_GE(pModel->GetItemId(0), 0) << "stored in TRACKS_V1";
    // The export.
    TextVar("vMSGBOXTXT", "");
    BuildScript(pView, "sc_export_complete", {"0 DEBUG \"exported\""});
    pList->SetSelection(0);
    // The export writes to "tracks" under the program folder, so that is pointed at the temporary
    // folder for this one command. It is restored at once, as later steps expect the usual program
    // folder.
    ZQSetProgramFolder(sFolder.c_str());
    Run({"0 TRACKING_EXPORT lt"});
    ZQSetProgramFolder(sProgramFolder.c_str());
    int nFiles = 0;
    for (const auto& e : fs::directory_iterator(sFolder + "/tracks"))
        nFiles += e.path().extension() == ".gpx";
    EXPECT_EQ(nFiles, 1);
    // The replay: the driver plays the track, and each point is a position of kind 7.
    GEOCOORD nw, se;
    // The bounds are taken from the stored track before it plays, and serve below as the box that
    // the replayed position must lie in.
    ASSERT_TRUE(pModel->GetTrackBounds(0, &nw, &se));
    // The map view runs these when it starts or stops following.
    for (const char* szName : {"cb_browse_mapfollow", "cb_navigate_mapfollow",
                               "cb_browse_mapgrabbed", "cb_navigate_mapgrabbed"})
        BuildScript(pView, szName, {"0 ASK_AUTOREPLAN_TO"});
    pView->AddLayer(pView->CreateLayer("MAP"));
    ZQMAPLAYER* pMap = pView->pMapLayer;
    ASSERT_NE(pMap, nullptr);
    GetMapViewState().bFollowGps = 0;
    Run({"0 TRACKING_REPLAY 1, lt"});
    ASSERT_NE(pModel->GetReplay(), nullptr);
    EXPECT_EQ(GetMapViewState().bFollowGps, 1);
    // The map view has drawn what it was asked for.
    pMap->bFrameRequested = 0;
    pMap->bFrameComplete = 1;
    pMap->bAutoRefresh = 0;
    bool bFix = false;
    // The replayed points arrive through the driver's queue, so the test polls, up to 2000 times
    // with a millisecond between tries. Both conditions are needed: the driver may report the
    // playing state before the first point has given a valid fix.
    for (int i = 0; i < 2000 && !bFix; i++) {
        pDriver->ProcessQueuedPackets();
        bFix = pDriver->GetState() == GPSSTATE_TRACK_PLAY && pDriver->HasValidFix();
        if (!bFix)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(bFix);
    // No idle frame runs in this test, so the driver's data is handed to the main screen directly.
    pView->ProcessPosition(pDriver->Data);
    EXPECT_EQ(pView->nLastPositionMode, MainView::POSMODE_TRACK);
    // West and south are the smaller values: x runs from nw to se, but y runs from se up to nw,
    // hence the swapped corners in the vertical checks.
    EXPECT_GE(theState->ptGpsPosition.x, nw.gpHorizontal);
    EXPECT_LE(theState->ptGpsPosition.x, se.gpHorizontal);
    EXPECT_GE(theState->ptGpsPosition.y, se.gpVertical);
    EXPECT_LE(theState->ptGpsPosition.y, nw.gpVertical);
    EXPECT_EQ(pMap->gcCenter.x, theState->ptGpsPosition.x) << "the map follows the replay";
    EXPECT_EQ(pMap->gcCenter.y, theState->ptGpsPosition.y);
    Run({"0 STOP_TRACKING"});
    EXPECT_EQ(pModel->GetReplay(), nullptr);
}

TEST_F(TRACKCOMMANDS, ColourVisibilityFitAndDelete)
{
    StoreRow(u"First", 0, 36);
    StoreRow(u"Second", 0, 36);
    TrackingListModel* pModel = Attach(1);
    // Stays usable up to TRACKING_DELITEM, which removes this row; after that only the model is
    // asked.
    TRACKRECORD* pTrack = pModel->GetTrack(1);
    // Each run flips the visibility of the selected row, and the button is enabled only while the
    // track is shown. The second run brings both back.
    Run({"0 TRACKING_CHANGEITEMVISIBILITY lt, btn"});
    EXPECT_EQ(pTrack->nShown, 0);
    EXPECT_FALSE(pButton->IsEnabled());
    Run({"0 TRACKING_CHANGEITEMVISIBILITY lt, btn"});
    EXPECT_NE(pTrack->nShown, 0);
    EXPECT_TRUE(pButton->IsEnabled());
    int nBefore = pTrack->nColorIndex;
    Run({"0 TRACKING_CHANGEITEMCOLOR lt, spr, 1, btn"});
    EXPECT_NE(pTrack->nColorIndex, nBefore);
    Run({"0 TRACKING_FITTOSCREEN lt"});
    EXPECT_NE(pTrack->nShown, 0);
    Run({"0 TRACKING_DELITEM lt"});
    ASSERT_EQ(pModel->GetCount(), 1);
    EXPECT_EQ(AsciiNarrow(pModel->GetItemText(0)), "First");
    // Nothing selected: nothing happens.
    pList->SetSelection(-1);
    Run({"0 TRACKING_DELITEM lt"});
    EXPECT_EQ(pModel->GetCount(), 1);
}

TEST_F(TRACKCOMMANDS, AnExportIsAGpxFileInsideTracksWhateverTheName)
{
    // Each dot, slash and colon becomes one underscore in the file name: "../" gives three and ":"
    // one, hence ___Alps_Drive.gpx. Without the replacement, "../" would lead out of the tracks
    // folder.
    StoreRow(u"../Alps:Drive", 0, 36);
    TrackingListModel* pModel = Attach(0);
    TextVar("vMSGBOXTXT", "");
    ZQUIVAR* pRan = IntVar("nExported", 0);
    // The export runs this script when it is done, and the variable it sets shows that it ran.
    BuildScript(pView, "sc_export_complete", {"0 nExported.SET 1"});
    ZQSetProgramFolder(sFolder.c_str());
    Run({"0 TRACKING_EXPORT lt"});
    ZQSetProgramFolder(sProgramFolder.c_str());
    EXPECT_EQ(pRan->nValue, 1);
    std::string sFile = sFolder + "/tracks/___Alps_Drive.gpx";
    ASSERT_TRUE(fs::exists(sFile));
    EXPECT_EQ(AsciiNarrow(pModel->GetItemText(0)), "../Alps:Drive") << "the name stays";
    // The error starts at -1, so the 0 expected below must have been written by the parser.
    XMLPARSERESULT result = {-1, 0, 0};
    XMLNODEREF root = XMLNODEREF::ParseFile(sFile.c_str(), nullptr, &result);
    EXPECT_EQ(result.nError, 0) << result.nLine << ":" << result.nColumn;
    EXPECT_FALSE(root.IsEmpty());
    // xmllint is a second, independent reader and is used only where it is installed; elsewhere
    // the check is skipped and the test can still pass.
    if (system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_EQ(system(("xmllint --noout '" + sFile + "'").c_str()), 0);
    }
}

// The bundled skin's route menu and track screens: reached from the map, and the track list's
// entry script attaches the track list and shows the recording and replay buttons.
TEST_F(TRACKCOMMANDS, TheBundledTrackScreensAreReachedFromTheMap)
{
    ASSERT_EQ(pView->LoadUi("ui/main_240_320.ui"), ZQUI_OK);
    for (const char* szState : {"st_routemenu", "st_itinerary", "st_traffic", "st_tracks"})
        EXPECT_NE(pView->FindState(szState), nullptr) << szState;
    for (const char* szWidget : {"btn_routemenu", "btn_rm_tracks", "lt_tracks", "cb_track_record",
                                 "btn_track_replay", "lt_itiner", "lt_traffic"})
        EXPECT_NE(pView->FindWidget(szWidget), nullptr) << szWidget;
    EXPECT_NE(pView->FindScript("sc_export_complete"), nullptr);
    EXPECT_NE(pView->FindVar("vMSGBOXTXT"), nullptr);
    StoreRow(u"Loop", 0, 36);
    // Attach is not used here, since it would bind the fixture's own "lt". The list is only read,
    // and entering st_tracks must bind it to the skin's "lt_tracks".
    pLogic->GetTrackingListModel(1);
    Run({"0 STATE st_tracks"});
    auto* pTracks = static_cast<ZQUI_MODELBASED_COMMON*>(pView->FindWidget("lt_tracks"));
    EXPECT_EQ(pTracks->GetModel(), pLogic->pTrackingListModel);
    EXPECT_EQ(pTracks->ItemCount(), 1);
    auto* pReplay = static_cast<ZQUI_VECTOR_BUTTON*>(pView->FindWidget("btn_track_replay"));
    EXPECT_EQ(AsciiNarrow(pReplay->GetText()), "Replay");
    EXPECT_TRUE(pReplay->IsEnabled());
    // An export's result is a box, whose lines wrap, rather than a line of the screen that a
    // long file name runs out of (over the buttons below).
    static std::vector<std::string> aBoxes;
    // The vector is static because the hook's lambda captures nothing and so can't reach an
    // ordinary local. Being static, it also survives a repeated run of the test and has to be
    // emptied.
    aBoxes.clear();
    // Takes the place of the real message box, so none opens and waits for a user. It notes the
    // text and returns 1 as the answer.
    ZQOSSetMessageBoxHook([](const char16_t* p, const char16_t*, UINT) {
        aBoxes.push_back(AsciiNarrow(p));
        return 1;
    });
    ZQSetProgramFolder(sFolder.c_str());
    Run({"0 TRACKING_EXPORT lt_tracks"});
    ZQSetProgramFolder(sProgramFolder.c_str());
    ZQOSSetMessageBoxHook(nullptr);
    // Comparing the whole vector checks the count too: exactly one box, with the file's path on
    // its second line.
    EXPECT_EQ(aBoxes, std::vector<std::string>{"Track successfully exported\nas tracks/Loop.gpx"});
    // TearDown detaches only the fixture's own list, so the skin's list must let go of the model
    // here, before the facade is deleted.
    pTracks->SetModel(nullptr);
}

} // namespace trackcommandstest
