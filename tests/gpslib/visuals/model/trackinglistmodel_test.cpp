// The tracking list model as the GPS driver uses it: the colour a new recording gets, the
// store of a finished track and the removal of an empty one, the hooks the application
// registers; and the replay device, which plays a recorded track through the driver.
#include "gpslib/visuals/model/trackinglistmodel.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/tracking/trackrecord.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/tracking/tracktesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

class TRACKINGLISTMODEL : public testing::Test
{
protected:
    void SetUp() override { CreateAppGlobals(); }
    void TearDown() override
    {
        DestroyTrackingListModel();
        GpsSetTrackingHooks(nullptr);
        DestroyAppGlobals();
    }
    static ZQUIVAR* LastColor() { return APPSTATE::FindVariable("nLastTrackColor"); }

    TrackFolders folders;
};

TEST_F(TRACKINGLISTMODEL, ARecordingTakesTheNextColourAndNeverColourZero)
{
    ASSERT_NE(LastColor(), nullptr);
    ASSERT_EQ(TrackColorCount(), 4); // the program's own strip
    struct CASE {
        int nLast, nExpected;
    } aCases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 1}, {7, 1}, {-2, 1}};
    TrackingListModel* pModel = GetTrackingListModel();
    for (const CASE& c : aCases) {
        LastColor()->SetInteger(c.nLast);
        auto* pRecord = new TRACKRECORD(nullptr);
        pModel->AddRecording(pRecord);
        EXPECT_EQ(pRecord->nColorIndex, c.nExpected) << c.nLast;
        EXPECT_GT(pRecord->nShown, 0);
        EXPECT_EQ(APPSTATE::IntegerOf(LastColor()), c.nExpected);
        EXPECT_EQ(pModel->GetTrack(pModel->GetCount() - 1), pRecord);
    }
}

TEST_F(TRACKINGLISTMODEL, AFinishedTrackIsStoredAndAnEmptyOneRemoved)
{
    TrackingListModel* pModel = GetTrackingListModel();
    auto* pEmpty = new TRACKRECORD(nullptr);
    auto* pFull = new TRACKRECORD(nullptr);
    pModel->AddRecording(pEmpty);
    pModel->AddRecording(pFull);
    ASSERT_EQ(TrackFolders::AddRun(*pFull, {{1150000000, 100, 200}, {1150000005, 110, 210}}, 1), 2);
    pModel->FinishRecording(pFull);
    EXPECT_GE(pFull->nDBId, 0);
    EXPECT_EQ(folders.Query("SELECT COUNT(*) FROM TRACKS_V1"), "1");
    EXPECT_EQ(folders.SafetyFilePointCount(), -1) << "the stored track needs no safety file";
    pModel->FinishRecording(pEmpty);
    ASSERT_EQ(pModel->GetCount(), 1);
    EXPECT_EQ(pModel->GetTrack(0), pFull);
    EXPECT_EQ(folders.Query("SELECT COUNT(*) FROM TRACKS_V1"), "1");
}

TEST_F(TRACKINGLISTMODEL, TheDriverHandsItsRecordingsOverOnceRegistered)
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

// The replay's clock: every sleep is a real millisecond, the tick count runs on by the time
// asked for.
std::atomic<uint32_t> nReplayNow{1000};
uint32_t ReplayTicks()
{
    return nReplayNow.load();
}
void ReplaySleep(uint32_t nMilliseconds)
{
    nReplayNow += nMilliseconds;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(TRACKINGLISTMODEL, AReplayedTrackReachesTheDriverAsFixesAndIsNotRecorded)
{
    ZQOSSetTickSource(ReplayTicks);
    ZQOSSetSleepSource(ReplaySleep);
    TRACKRECORD track(nullptr);
    const int32_t nUnit = 8388608;
    ASSERT_EQ(TrackFolders::AddRun(track,
                                   {{1150000000, 11 * nUnit, 48 * nUnit},
                                    {1150000001, 11 * nUnit, 48 * nUnit + 1000},
                                    {1150000002, 11 * nUnit, 48 * nUnit + 2000}},
                                   0),
              3);
    {
        GPSDISPLAYDRIVER driver;
        driver.StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
        TRACKREPLAYDEVICE device(&track);
        driver.UseDevice(&device);
        EXPECT_EQ(driver.Cfg.GetProtocol(), &device);
        double dLast = 48 + 2000.0 / nUnit;
        for (int i = 0; i < 10000 && driver.Data.Position.dLatitude != dLast; i++) {
            driver.ProcessQueuedPackets();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_DOUBLE_EQ(driver.Data.Position.dLatitude, dLast);
        EXPECT_EQ(driver.GetState(), GPSSTATE_TRACK_PLAY);
        EXPECT_TRUE(driver.HasValidFix());
        EXPECT_EQ(driver.Data.nYear, 2006);
        EXPECT_GT(driver.Data.dSpeed, 0) << "from the positions";
        EXPECT_EQ(driver.pRecord->GetPointCount(), 0);
        driver.RestoreDevice();
        EXPECT_EQ(driver.Cfg.GetProtocol(), nullptr);
        EXPECT_FALSE(driver.IsThreadRunning());
        delete driver.pRecord; // no tracking list model took it
        driver.pRecord = nullptr;
    }
    ZQOSSetSleepSource(nullptr);
    ZQOSSetTickSource(nullptr);
}

} // namespace
