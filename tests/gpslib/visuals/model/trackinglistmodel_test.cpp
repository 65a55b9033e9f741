// The track list over a user database of the test's own: the rows it reads and the recording
// it takes, the colour a recording gets, the store of a finished track and the removal of an
// empty one, the track commands, the size limit, the export's message; and the replay, which
// plays a stored track through the driver.
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/gpserror.h"
#include "gpslib/tracking/trackrecord.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/tracking/tracktesting.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The tests work on a real user database and safety file in a folder of their own. Stored rows are
// written before the first GetTrackingListModel call, which builds the one shared model and reads
// them; destroying it and getting it again shows what was really saved. Recordings enter through
// AddTrack, or from a driver once the model is registered, and OnRecordingStopped stores or
// removes them. A replay acts as the driver's device: ReadPacket hands out points from a
// TRACKRECORD, and replaced pause and tick functions keep the waits short.
const uint32_t T0 = 1150000000;

// Keeps only the low byte of each unit, so it suits ASCII texts; null gives an empty string.
std::string Narrow(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += char(*p);
    return s;
}

class TRACKLISTMODEL : public testing::Test
{
protected:
    void SetUp() override { CreateAppGlobals(); }
    void TearDown() override
    {
        // The model goes first, while the globals it works on still exist. Clearing the hooks
        // keeps a later test's driver from handing its recordings to a model that is gone.
        DestroyTrackingListModel();
        GpsSetTrackingHooks(nullptr);
        DestroyAppGlobals();
    }
    // Looked up on each call because the globals, and the variable with them, are made anew for
    // every test.
    static ZQUIVAR* LastColor() { return APPSTATE::FindVariable("nLastTrackColor"); }
    // A stored row: hidden unless shown, with the header's flag and points size as given.
    int StoreRow(const char16_t* pName, int nSpare, int nSize, int bDeleted = 0, int nShown = 0)
    {
        // nSize goes into the header only; the points written are always the same three, so a test
        // can claim 500 KB without storing them. Three points take 36 bytes, 12 each, hence the 36
        // passed by rows that need no special size.
        TRACKWRITERHEADER h;
        h.sName = pName ? pName : u"";
        h.nSpareFlag = nSpare;
        h.nPointsSize = nSize;
        h.bDeleted = bDeleted;
        h.nShown = nShown;
        std::vector<uint8_t> aData = TrackPointBytes(TrackRun(100, 200, 10, 10, T0, 1, 3));
        return WriteTrackRow(theUserDB.GetConnection(), int(T0), int(T0), TrackHeaderBytes(h),
                             &aData);
    }
    int RowCount() { return std::stoi(folders.Query("SELECT COUNT(*) FROM TRACKS_V1")); }

    // Constructed with the fixture, before SetUp, and destroyed after TearDown, so the folders
    // exist for as long as the globals do.
    TrackFolders folders;
};

TEST_F(TRACKLISTMODEL, ARecordingTakesTheNextColourAndNeverColourZero)
{
    ASSERT_NE(LastColor(), nullptr);
    ASSERT_EQ(TrackColorCount(), 4); // the program's own strip
    // The next index is the last one plus one, and anything outside 1 to 3 becomes 1: 2 gives 3, 3
    // gives 4 and so 1, and -2 gives -1 and so 1.
    struct CASE {
        int nLast, nExpected;
    } aCases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 1}, {7, 1}, {-2, 1}};
    TrackingListModel* pModel = GetTrackingListModel();
    for (const CASE& c : aCases) {
        LastColor()->SetInteger(c.nLast);
        auto* pRecord = new TRACKRECORD(nullptr);
        int nRow = pModel->AddTrack(pRecord);
        EXPECT_EQ(nRow, pModel->GetCount() - 1);
        EXPECT_EQ(pRecord->nColorIndex, c.nExpected) << c.nLast;
        EXPECT_GT(pRecord->nShown, 0);
        EXPECT_EQ(APPSTATE::IntegerOf(LastColor()), c.nExpected);
        EXPECT_EQ(pModel->GetTrack(nRow), pRecord);
        EXPECT_EQ(pModel->GetItemId(nRow), -1) << "not stored yet";
        EXPECT_EQ(Narrow(pModel->GetItemText(nRow)), "Current track record");
    }
}

TEST_F(TRACKLISTMODEL, StoredRowsAreListedOldestFirstWithoutDeletedOnes)
{
    // The fourth argument is the deleted flag and the fifth the shown flag, so "Gone" is skipped
    // and "Last" has its points read at once.
    int nFirst = StoreRow(u"First", 0, 36);
    StoreRow(u"Gone", 0, 36, 1);
    int nLast = StoreRow(u"Last", 1, 36, 0, 1);
    TrackingListModel* pModel = GetTrackingListModel();
    ASSERT_EQ(pModel->GetCount(), 2);
    EXPECT_EQ(Narrow(pModel->GetItemText(0)), "First");
    EXPECT_EQ(pModel->GetItemId(0), nFirst);
    EXPECT_EQ(Narrow(pModel->GetItemText(1)), "Last");
    EXPECT_EQ(pModel->GetItemId(1), nLast);
    EXPECT_EQ(pModel->GetTrack(1)->bLoaded, 1) << "shown: its points are read";
    EXPECT_EQ(pModel->GetTrack(0)->bLoaded, 0);
    for (int n : {-1, 2}) {
        EXPECT_EQ(pModel->GetItemId(n), -1);
        EXPECT_EQ(pModel->GetTrack(n), nullptr);
        EXPECT_EQ(pModel->GetItemText(n), nullptr);
        EXPECT_EQ(pModel->GetItemIcon(n), nullptr);
    }
    // Only the row with the spare flag counts, giving 36 and not 72 for the two listed.
    EXPECT_EQ(pModel->GetStoredSize(), 36) << "the automatic recordings only";
    GEOCOORD nw, se;
    ASSERT_EQ(pModel->GetTrackBounds(0, &nw, &se), 1) << "points read on demand";
    EXPECT_EQ(nw.gpHorizontal, 100);
    EXPECT_EQ(se.gpHorizontal, 120);
    DWORD nStart = 0, nEnd = 0;
    int nLength = 0;
    ASSERT_EQ(pModel->GetTrackInfo(0, &nStart, &nEnd, &nLength), 1);
    EXPECT_EQ(nStart, T0);
    EXPECT_EQ(nEnd, T0 + 2);
    EXPECT_EQ(pModel->GetTrackBounds(5, &nw, &se), 0);
}

TEST_F(TRACKLISTMODEL, AnInterruptedRecordingIsRecoveredAsARow)
{
    TRACKWRITERHEADER h;
    h.sName = u"Crashed";
    h.nPointsSize = 36;
    fs::create_directories(fs::path(folders.SafetyPath()).parent_path());
    ASSERT_TRUE(
        WriteTrackFile(folders.SafetyPath(), SafetyFileBytes(667, 999, T0, T0, TrackHeaderBytes(h),
                                                             TrackRun(10, 20, 1, 2, T0, 1, 3))));
    // Building the model stores the file's track as a row and removes the file, so the same
    // recording is not recovered twice.
    TrackingListModel* pModel = GetTrackingListModel();
    ASSERT_EQ(pModel->GetCount(), 1);
    EXPECT_EQ(Narrow(pModel->GetItemText(0)), "Crashed");
    EXPECT_GE(pModel->GetItemId(0), 0);
    EXPECT_FALSE(fs::exists(folders.SafetyPath()));
    EXPECT_EQ(RowCount(), 1);
}

TEST_F(TRACKLISTMODEL, AFinishedTrackIsStoredAndAnEmptyOneRemoved)
{
    TrackingListModel* pModel = GetTrackingListModel();
    auto* pEmpty = new TRACKRECORD(nullptr);
    auto* pFull = new TRACKRECORD(nullptr);
    // The empty track is added first, so pFull sits in row 1 until pEmpty is removed and then
    // moves to row 0.
    pModel->AddTrack(pEmpty);
    pModel->AddTrack(pFull);
    ASSERT_EQ(TrackFolders::AddRun(*pFull, {{T0, 100, 200}, {T0 + 5, 110, 210}}, 1), 2);
    pModel->OnRecordingStopped(pFull);
    EXPECT_GE(pFull->nDBId, 0);
    EXPECT_EQ(pModel->GetItemId(1), pFull->nDBId);
    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(folders.SafetyFilePointCount(), -1) << "the stored track needs no safety file";
    EXPECT_EQ(Narrow(pModel->GetItemText(1)).rfind("Track saved at ", 0), 0u);
    pModel->OnRecordingStopped(pEmpty);
    ASSERT_EQ(pModel->GetCount(), 1);
    EXPECT_EQ(pModel->GetTrack(0), pFull);
    EXPECT_EQ(RowCount(), 1);
}

TEST_F(TRACKLISTMODEL, TheDriverHandsItsRecordingsOverOnceRegistered)
{
    RegisterTrackingListModel();
    GPSDISPLAYDRIVER driver;
    driver.StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
    ASSERT_EQ(GetTrackingListModel()->GetCount(), 1);
    EXPECT_EQ(GetTrackingListModel()->GetTrack(0), driver.pRecord);
    driver.StopTrackRecording(1);
    EXPECT_EQ(driver.pRecord, nullptr);
    EXPECT_EQ(GetTrackingListModel()->GetCount(), 0) << "empty: removed";
}

TEST_F(TRACKLISTMODEL, TheSizeLimitRemovesTheOldestRecordingsOnly)
{
    // Oldest first: an automatic recording of 60 KB, a named track far over the limit, one of
    // 50 KB; then a small recording is stored.
    struct ROW {
        const char16_t* pName;
        int nSpare, nSize;
    } aRows[] = {{u"Auto 60", 1, 60 * 1024}, {u"Mine", 0, 500 * 1024}, {u"Auto 50", 1, 50 * 1024}};
    for (const ROW& r : aRows)
        StoreRow(r.pName, r.nSpare, r.nSize);
    // The limit is 100 KB. The automatic rows make 60 + 50 KB plus the new 36 bytes, so "Auto 60"
    // goes and 51236 bytes remain, which fits. "Mine" has no spare flag, so its 500 KB neither
    // count nor get removed.
    ASSERT_EQ(APPSTATE::IntegerOf(APPSTATE::FindVariable("vTrackLimitDBSizeValue")), 100);
    TrackingListModel* pModel = GetTrackingListModel();
    ASSERT_EQ(pModel->GetCount(), 3);
    auto* pNew = new TRACKRECORD(nullptr);
    pNew->nSpareFlag = 1;
    pModel->AddTrack(pNew);
    TrackFolders::AddRun(*pNew, TrackRun(5, 5, 1, 1, T0 + 100, 1, 3), 0);
    pModel->OnRecordingStopped(pNew);
    ASSERT_EQ(pModel->GetCount(), 3);
    EXPECT_EQ(Narrow(pModel->GetItemText(0)), "Mine");
    EXPECT_EQ(Narrow(pModel->GetItemText(1)), "Auto 50");
    EXPECT_EQ(pModel->GetTrack(2), pNew);
    EXPECT_EQ(RowCount(), 3);
    // ROWID 1 is "Auto 60", the first row written; three rows less this one plus the new one leave
    // the 3 counted above.
    EXPECT_EQ(folders.Query("SELECT COUNT(*) FROM TRACKS_V1 WHERE ROWID = 1"), "0");
    EXPECT_EQ(pModel->GetStoredSize(), 50 * 1024 + 36);
}

TEST_F(TRACKLISTMODEL, RenamingProtectsATrackFromTheLimit)
{
    StoreRow(u"Auto", 1, 120 * 1024);
    TrackingListModel* pModel = GetTrackingListModel();
    // Renaming clears the flag that marks an automatic recording, so the 120 KB no longer count
    // and ApplySizeLimit leaves the row alone.
    pModel->RenameTrack(0, u"Holiday");
    EXPECT_EQ(pModel->GetStoredSize(), 0);
    pModel->ApplySizeLimit();
    ASSERT_EQ(pModel->GetCount(), 1);
    DestroyTrackingListModel();
    pModel = GetTrackingListModel(); // the rename was stored
    ASSERT_EQ(pModel->GetCount(), 1);
    EXPECT_EQ(Narrow(pModel->GetItemText(0)), "Holiday");
    EXPECT_EQ(pModel->GetStoredSize(), 0);
}

TEST_F(TRACKLISTMODEL, ShowingAndColouringAreStored)
{
    StoreRow(u"A", 0, 36);
    TrackingListModel* pModel = GetTrackingListModel();
    pModel->SetVisible(0, 1);
    EXPECT_EQ(pModel->GetTrack(0)->bLoaded, 1) << "shown: the points are read";
    pModel->StepColor(0, +1);
    int nColor = pModel->GetTrack(0)->nColorIndex;
    DestroyTrackingListModel();
    pModel = GetTrackingListModel();
    ASSERT_EQ(pModel->GetCount(), 1);
    EXPECT_GT(pModel->GetTrack(0)->nShown, 0);
    EXPECT_EQ(pModel->GetTrack(0)->nColorIndex, nColor);
    pModel->ToggleVisibility(0);
    DestroyTrackingListModel();
    EXPECT_EQ(GetTrackingListModel()->GetTrack(0)->nShown, 0);
}

TEST_F(TRACKLISTMODEL, DeletingTakesTheRowOnlyWhenAsked)
{
    StoreRow(u"Keep row", 0, 36);
    StoreRow(u"Drop row", 0, 36);
    TrackingListModel* pModel = GetTrackingListModel();
    // Row 1 goes first so that the other track is still row 0. The second argument decides about
    // the database: 1 removes the stored row, 0 takes the track off the list only.
    pModel->DeleteTrack(1, 1);
    pModel->DeleteTrack(0, 0);
    EXPECT_EQ(pModel->GetCount(), 0);
    EXPECT_EQ(folders.Query("SELECT count(*) FROM TRACKS_V1"), "1");
}

TEST_F(TRACKLISTMODEL, DeletingTheRecordingStopsItAndStoresNothing)
{
    RegisterTrackingListModel();
    GPSDISPLAYDRIVER driver;
    driver.StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
    TrackingListModel* pModel = GetTrackingListModel();
    ASSERT_EQ(pModel->GetCount(), 1);
    // The safety file must go too, or the next start recovers the deleted track.
    TrackFolders::AddRun(*driver.pRecord, TrackRun(5, 5, 1, 1, T0, 1, 3), 0);
    driver.pRecord->WriteSafetyFile(1);
    ASSERT_GT(folders.SafetyFilePointCount(), 0);
    // The recording has three points and would be stored by a normal stop; deleting must end it
    // without leaving a row.
    pModel->DeleteTrack(0, 1);
    EXPECT_FALSE(driver.IsRecording());
    EXPECT_EQ(pModel->GetCount(), 0);
    EXPECT_EQ(RowCount(), 0);
    EXPECT_EQ(folders.SafetyFilePointCount(), -1);
}

TEST_F(TRACKLISTMODEL, AnExportTellsTheUserWhereTheFileWent)
{
    ZQUISCREEN* pScreen = new ZQUISCREEN(nullptr, nullptr, "tracktest");
    ZQUIVAR* pMessage = new ZQUIVAR;
    pMessage->SetName("vMSGBOXTXT");
    pScreen->RegisterVar(pMessage);
    // The screen holds its own reference after RegisterVar, so the test gives up its one and may
    // still use the pointer while the screen lives.
    pMessage->Release();
    ZQUIVAR* pRan = new ZQUIVAR;
    pRan->SetName("nRan");
    pRan->SetInteger(0);
    pScreen->RegisterVar(pRan);
    pRan->Release();
    BuildScript(pScreen, "sc_export_complete", {"0 nRan.SET 1"});
    TrackingListModel::SetScreen(pScreen);
    // Dots, slashes, colons and backslashes become underscores in the file name: "../" gives
    // "___", so the path stays in the folder.
    StoreRow(u"../up:and\\away", 0, 36);
    TrackingListModel* pModel = GetTrackingListModel();
    pModel->ExportTrack(3); // outside: nothing
    EXPECT_EQ(pRan->nValue, 0);
    pModel->ExportTrack(0);
    EXPECT_EQ(pRan->nValue, 1);
    // The typed name keeps the file inside "tracks"; the track keeps its name.
    EXPECT_EQ(Narrow(pMessage->isWString() ? pMessage->wValue : nullptr),
              "Track successfully exported\nas tracks/___up_and_away.gpx");
    EXPECT_TRUE(fs::exists(folders.sFolder + "/tracks/___up_and_away.gpx"));
    EXPECT_EQ(Narrow(pModel->GetItemText(0)), "../up:and\\away");
    // SetScreen is static and outlasts the test, so the screen is taken out before it is released;
    // later tests would otherwise reach a dead object.
    TrackingListModel::SetScreen(nullptr);
    pScreen->Release();
}

TEST_F(TRACKLISTMODEL, ReplayingTheEmptyRecordingStartsNoReplay)
{
    RegisterTrackingListModel();
    GPSDISPLAYDRIVER driver;
    driver.StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
    TrackingListModel* pModel = GetTrackingListModel();
    pModel->ReplayTrack(0); // stopping removes the empty track the row held
    EXPECT_FALSE(driver.IsRecording());
    EXPECT_EQ(pModel->GetCount(), 0);
    EXPECT_EQ(pModel->GetReplay(), nullptr);
    EXPECT_EQ(driver.Cfg.GetProtocol(), nullptr);
}

// Ignores the wait asked for and sleeps one millisecond, which lets the other thread run without
// the replay's real delays.
void NoPause(uint32_t)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(TRACKLISTMODEL, ReplayingTheRecordingStoresItFirst)
{
    TRACKREPLAY::SetPause(NoPause);
    RegisterTrackingListModel();
    {
        GPSDISPLAYDRIVER driver;
        driver.StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
        TRACKRECORD* pRecording = driver.pRecord;
        TrackFolders::AddRun(*pRecording, TrackRun(5, 5, 1, 1, T0, 1, 3), 0);
        TrackingListModel* pModel = GetTrackingListModel();
        // The recording is stopped and stored first, and the replay then plays the same
        // TRACKRECORD object, not a copy read back from the row.
        pModel->ReplayTrack(0);
        EXPECT_FALSE(driver.IsRecording());
        EXPECT_EQ(RowCount(), 1);
        ASSERT_NE(pModel->GetReplay(), nullptr);
        EXPECT_EQ(pModel->GetReplay()->GetTrack(), pRecording);
        EXPECT_EQ(driver.Cfg.GetProtocol(), pModel->GetReplay());
        // A row of -1 starts nothing but still ends the running replay and takes it out of the
        // driver.
        pModel->ReplayTrack(-1);
        EXPECT_EQ(pModel->GetReplay(), nullptr);
        EXPECT_EQ(driver.Cfg.GetProtocol(), nullptr);
        // Deleting the track being replayed ends the replay before its points go.
        pModel->ReplayTrack(0);
        ASSERT_NE(pModel->GetReplay(), nullptr);
        pModel->DeleteTrack(0, 1);
        EXPECT_EQ(pModel->GetReplay(), nullptr);
        EXPECT_EQ(driver.Cfg.GetProtocol(), nullptr);
        EXPECT_FALSE(driver.IsThreadRunning());
        EXPECT_EQ(RowCount(), 0);
        driver.Stop();
    }
    TRACKREPLAY::SetPause(nullptr);
}

// ---- The replay ----------------------------------------------------------------------------

// What the replay asked to wait (negative, in ms) and the x of each point it handed out, in
// order.
std::vector<int> aReplayed;
// Returns at once, so the replay asks for its waits without the test spending them; the minus sign
// keeps them apart from coordinates.
void RecordPause(uint32_t nMilliseconds)
{
    aReplayed.push_back(-int(nMilliseconds));
}

// The replay's pause replaced for one test.
struct PAUSEHOOK {
    explicit PAUSEHOOK(TRACKREPLAY::PAUSEPROC pfnPause)
    {
        aReplayed.clear();
        TRACKREPLAY::SetPause(pfnPause);
    }
    // Runs also when an ASSERT leaves the test early, so the next test gets the normal pause back.
    ~PAUSEHOOK() { TRACKREPLAY::SetPause(nullptr); }
};

// Returns void because the ASSERT macros need it. A failure here ends only this helper, not the
// calling test.
void ReadPoints(TRACKREPLAY& replay, int n)
{
    for (int i = 0; i < n; i++) {
        uint8_t aPacket[512];
        // In and out: the buffer's size goes in, the packet's length comes back.
        uint32_t nSize = sizeof(aPacket);
        ASSERT_TRUE(replay.ReadPacket(aPacket, &nSize));
        ASSERT_EQ(nSize, 8u);
        aReplayed.push_back(int(uint32_t(aPacket[0]) | uint32_t(aPacket[1]) << 8 |
                                uint32_t(aPacket[2]) << 16 | uint32_t(aPacket[3]) << 24));
    }
}

TEST(TRACKREPLAY, PointsComeRoundAgainWithAPauseBetweenButNoneAfterTheWrap)
{
    PAUSEHOOK hook(RecordPause);
    TRACKRECORD track(nullptr);
    TrackFolders::AddRun(track, {{T0, 1, 10}, {T0 + 7, 2, 20}, {T0 + 60, 3, 30}}, 0);
    TRACKREPLAY replay(&track);
    EXPECT_STREQ(replay.GetName(), "TRACK REPLAY");
    // Seven reads of three points run two full rounds and one point more. The gaps of 7 and 53 in
    // the times do not matter: each pause is 200 ms, and none separates point 3 from point 1.
    ReadPoints(replay, 7);
    EXPECT_EQ(aReplayed, (std::vector<int>{1, -200, 2, -200, 3, 1, -200, 2, -200, 3, 1}));
}

TEST(TRACKREPLAY, ATrackWithoutPointsIsInvalidData)
{
    PAUSEHOOK hook(RecordPause);
    TRACKRECORD track(nullptr);
    GPSDISPLAYDRIVER driver;
    TRACKREPLAY replay(&track);
    replay.SetDriver(&driver);
    uint8_t aPacket[512];
    uint32_t nSize = sizeof(aPacket);
    EXPECT_FALSE(replay.ReadPacket(aPacket, &nSize));
    EXPECT_EQ(nSize, 0u);
    EXPECT_EQ(driver.GetError().nCode, GPSERROR_INVALID_DATA);
    EXPECT_TRUE(aReplayed.empty());
}

TEST(TRACKREPLAY, ThePointsRunOnIntoTheNextBlock)
{
    PAUSEHOOK hook(RecordPause);
    TRACKRECORD track(nullptr);
    // x runs from 1 to TRACK_BLOCK_SIZE + 2, leaving two points in the second block. Starting at 1
    // keeps x positive, so the filter below can drop the negative pauses.
    TrackFolders::AddRun(track, TrackRun(1, 0, 1, 0, T0, 1, TRACK_BLOCK_SIZE + 2), 0);
    ASSERT_EQ(track.GetBlockCount(), 2);
    TRACKREPLAY replay(&track);
    ReadPoints(replay, TRACK_BLOCK_SIZE + 3);
    std::vector<int> aPoints;
    for (int n : aReplayed)
        if (n > 0)
            aPoints.push_back(n);
    ASSERT_EQ(aPoints.size(), size_t(TRACK_BLOCK_SIZE + 3));
    for (int i = 0; i < TRACK_BLOCK_SIZE + 2; i++)
        ASSERT_EQ(aPoints[size_t(i)], i + 1);
    EXPECT_EQ(aPoints.back(), 1) << "round again";
}

// The replay's clock: every pause is a real millisecond, the tick count runs on by the time
// asked for.
std::atomic<uint32_t> nReplayNow{1000};
uint32_t ReplayTicks()
{
    return nReplayNow.load();
}
void ReplayPause(uint32_t nMilliseconds)
{
    nReplayNow += nMilliseconds;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(TRACKREPLAY, AReplayedTrackReachesTheDriverAsFixesAndIsNotRecorded)
{
    CreateAppGlobals();
    PAUSEHOOK hook(ReplayPause);
    ZQOSSetTickSource(ReplayTicks);
    TRACKRECORD track(nullptr);
    const int32_t nUnit = 8388608;
    ASSERT_EQ(TrackFolders::AddRun(track,
                                   {{T0, 11 * nUnit, 48 * nUnit},
                                    {T0 + 1, 11 * nUnit, 48 * nUnit + 1000},
                                    {T0 + 2, 11 * nUnit, 48 * nUnit + 2000}},
                                   0),
              3);
    {
        GPSDISPLAYDRIVER driver;
        driver.StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
        TRACKREPLAY replay(&track);
        driver.UseDevice(&replay);
        EXPECT_EQ(driver.Cfg.GetProtocol(), &replay);
        // Dividing by a power of two is exact here, so the loop may compare this double for
        // equality.
        double dLast = 48 + 2000.0 / nUnit;
        // The replay starts over after the last point, so the loop stops as soon as that one
        // arrives; the expectations then see it, as no further packets are processed. The bound of
        // 10000 rounds ends a run that never gets there.
        for (int i = 0; i < 10000 && driver.Data.Position.dLatitude != dLast; i++) {
            driver.ProcessQueuedPackets();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_DOUBLE_EQ(driver.Data.Position.dLatitude, dLast);
        EXPECT_DOUBLE_EQ(driver.Data.Position.dLongitude, 11.0);
        EXPECT_EQ(driver.GetState(), GPSSTATE_TRACK_PLAY);
        EXPECT_TRUE(driver.HasValidFix());
        EXPECT_EQ(driver.Data.nFixMode, GPSFIXMODE_2D);
        EXPECT_EQ(driver.pRecord->GetPointCount(), 0);
        // Ends the reading thread before replay and track go out of scope.
        driver.RestoreDevice();
        EXPECT_EQ(driver.Cfg.GetProtocol(), nullptr);
        EXPECT_FALSE(driver.IsThreadRunning());
        delete driver.pRecord; // no tracking list model took it
        driver.pRecord = nullptr;
    }
    ZQOSSetTickSource(nullptr);
    DestroyAppGlobals();
}

} // namespace
