// The GPS driver: the hot-start values saved when a connected receiver is lost, the data
// reset on every change of receiving, the queue drained on the main thread (also while the
// poll thread loses the connection), speed and heading from positions, the track point step
// and its interval, the clock synchronisation's date, the track hand-over and the window
// messages.
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/gpsportlist.h"
#include "gpslib/gpscomm/nmeacontrolprotocol.h"
#include "gpslib/visuals/maplayer/mapviewservices.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/tracking/trackrecord.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/base/tools/zqunireader.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/gpscomm/gpscommtesting.h"
#include "tests/tools/nmeawriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace drivertests
{

// A display driver whose hooks record what they were given.
struct RECORDINGDRIVER : GPSDISPLAYDRIVER {
    // The poll thread changes the state (and so calls this) while the main thread drains.
    void OnStateChanged() override { Note('C'); }
    void OnSatellites() override
    {
        Note('S');
        GPSDISPLAYDRIVER::OnSatellites();
    }
    void OnPosition() override
    {
        Note('P');
        GPSDISPLAYDRIVER::OnPosition();
    }
    void OnTime() override
    {
        Note('T');
        GPSDISPLAYDRIVER::OnTime();
    }
    void OnFixState() override
    {
        Note('F');
        GPSDISPLAYDRIVER::OnFixState();
    }
    void ShowPosition(int) override { nShownPositions++; }
    bool HasMainScreen() override { return bMainScreen; }
    void RunMainScreenScript(const char* szName) override
    {
        sScripts += szName;
        StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
    }
    void SetMainScreenVar(const char* szName, int nValue) override
    {
        sVars += std::string(szName) + "=" + std::to_string(nValue);
    }

    // A valid 3D fix at the position, stamped now, dated 2006-05-01 at the given second.
    void Fix(double dLatitude, double dLongitude, int nSecondOfDay)
    {
        Data.SetFixState(GPSFIXMODE_3D, GPSFIXSTATUS_FIX);
        Data.Position.dLatitude = dLatitude;
        Data.Position.dLongitude = dLongitude;
        Data.Position.dwTick = ZQOSGetTickCount();
        Data.nYear = 2006;
        Data.nMonth = 5;
        Data.nDay = 1;
        Data.nHour = uint8_t(nSecondOfDay / 3600);
        Data.nMinute = uint8_t(nSecondOfDay / 60 % 60);
        Data.nSecond = uint8_t(nSecondOfDay % 60);
        Data.dwTimeTick = Data.dwDateTick = ZQOSGetTickCount();
    }

    void Note(char c)
    {
        std::lock_guard<std::mutex> lock(EventLock);
        sEvents += c;
    }

    std::mutex EventLock;
    std::string sEvents, sScripts, sVars;
    int nShownPositions = 0;
    bool bMainScreen = false;
};

class DRIVERFIXTURE : public GPSTEST
{
protected:
    void SetUp() override
    {
        GPSTEST::SetUp();
        ZQInitMathTables(); // the ring's flat projection
        // The safety file of a recording goes into the test's own documents folder.
        const char* p = getenv("HOME");
        bHadHome = p != nullptr;
        sOldHome = p ? p : "";
        setenv("HOME", sFolder.c_str(), 1);
    }
    void TearDown() override
    {
        GpsSetTrackingHooks(nullptr);
        ZQOSSetMessageBoxHook(nullptr);
        if (bHadHome)
            setenv("HOME", sOldHome.c_str(), 1);
        else
            unsetenv("HOME");
        GPSTEST::TearDown();
    }
    static void SetStateInt(const char* szName, int nValue)
    {
        ZQUIVAR* pVar = APPSTATE::FindVariable(szName);
        ASSERT_NE(pVar, nullptr) << szName;
        pVar->SetInteger(nValue);
    }

    bool bHadHome = false;
    std::string sOldHome;
};

using GPSDRIVER = DRIVERFIXTURE; // the suite's name; the driver is ::GPSDRIVER

TEST_F(GPSDRIVER, LosingTheReceiverSavesTheHotStartValuesOfTheLastFix)
{
    OpenUserDB();
    struct CASE {
        double dLatitude, dLongitude, dAltitude;
        int nExpectedStart; // what the next SiRF initialisation asks for
    } aCases[] = {
        {0, 0, 120, 2}, // 0 deg, 0 deg: X, Y, Z all 0, so the next start is a cold one
        {48.1234, 11.5678, 520, 1},
        {-33.9, -70.6, 10, 1},
    };
    for (const CASE& c : aCases) {
        RECORDINGDRIVER driver;
        driver.Cfg.SetConnection(1, 4800, "NMEA");
        driver.SetState(GPSSTATE_CONNECTED);
        driver.Fix(c.dLatitude, c.dLongitude, 3600);
        driver.Data.Position.dAltitude = c.dAltitude;
        driver.SetState(GPSSTATE_DISCONNECTED);
        double dX = 0, dY = 0, dZ = 0;
        if (c.dLatitude != 0 || c.dLongitude != 0)
            GeodeticToEcef(c.dLatitude, c.dLongitude, c.dAltitude, &dX, &dY, &dZ);
        EXPECT_NEAR(driver.Cfg.nInitX, dX, 1.0) << c.dLatitude;
        EXPECT_NEAR(driver.Cfg.nInitY, dY, 1.0);
        EXPECT_NEAR(driver.Cfg.nInitZ, dZ, 1.0);
        // The fix's own date and time: 2006-05-01 01:00:00 UTC.
        int32_t nTow = 0;
        int16_t nWeek = 0;
        ASSERT_TRUE(SystemTimeToGpsTime({2006, 5, 1, 1, 0, 0, 0}, &nTow, &nWeek));
        EXPECT_EQ(driver.Cfg.nInitWeek, nWeek);
        EXPECT_EQ(driver.Cfg.nInitTow, nTow);
        // The blob holds them: a driver built afterwards reads them back.
        RECORDINGDRIVER next;
        EXPECT_EQ(next.Cfg.nInitX, driver.Cfg.nInitX);
        EXPECT_EQ(next.Cfg.nInitZ, driver.Cfg.nInitZ);
        EXPECT_EQ(next.Cfg.StampInitTime(), c.nExpectedStart);
    }
}

TEST_F(GPSDRIVER, NoPositionEverKeepsTheStoredHotStartValues)
{
    RECORDINGDRIVER driver;
    driver.Cfg.SetConnection(1, 4800, "NMEA");
    driver.Cfg.nInitX = 4000000;
    driver.SetState(GPSSTATE_CONNECTED);
    driver.SetState(GPSSTATE_DISCONNECTED);
    EXPECT_EQ(driver.Cfg.nInitX, 4000000);
}

TEST_F(GPSDRIVER, OnlyAChangeOfReceivingResetsTheFixData)
{
    struct CASE {
        int nFrom, nTo;
        bool bReset;
    } aCases[] = {
        {GPSSTATE_CONNECTED, GPSSTATE_WEAK_SIGNAL, false},
        {GPSSTATE_CONNECTED, GPSSTATE_TRACK_PLAY, false},
        {GPSSTATE_CONNECTED, GPSSTATE_DISCONNECTED, true},
        {GPSSTATE_DISCONNECTED, GPSSTATE_OFFLINE, false},
        {GPSSTATE_OFFLINE, GPSSTATE_CONNECTED, true},
    };
    for (const CASE& c : aCases) {
        RECORDINGDRIVER driver;
        driver.SetState(c.nFrom);
        driver.Fix(48, 11, 100);
        driver.bDataReset = 0;
        driver.SetState(c.nTo);
        EXPECT_EQ(driver.bDataReset.load(), c.bReset ? 1 : 0) << c.nFrom << "->" << c.nTo;
        EXPECT_EQ(driver.Data.Position.dwTick == 0, c.bReset);
        EXPECT_EQ(driver.HasValidFix(), !c.bReset);
    }
}

// Puts a packet into the queue as the poll thread does.
void Queue(::GPSDRIVER& driver, const std::string& s)
{
    uint32_t n = driver.nWriteIndex;
    memcpy(driver.aPackets[n], s.data(), s.size());
    driver.anPacketLengths[n] = uint32_t(s.size());
    driver.nWriteIndex = (n + 1) % GPS_QUEUE_PACKETS;
}

TEST_F(GPSDRIVER, TheTimerRaisesAllEventsAfterAResetThenDrainsOldestFirst)
{
    RECORDINGDRIVER driver;
    driver.Cfg.SetConnection(1, 4800, "NMEA");
    driver.SetState(GPSSTATE_CONNECTED); // a change of receiving: the reset flag
    driver.sEvents.clear();
    NMEAFIX fix;
    fix.dLatitude = 48.5;
    fix.dLongitude = 11.25;
    Queue(driver, NmeaGSA(3, {1, 2, 3}, 2, 1.5, 1.4));
    Queue(driver, NmeaGGA(fix));
    EXPECT_TRUE(driver.ProcessQueuedPackets());
    // The five events of the reset (the fix state's own synchronisation step among them),
    // then the fix state of the GSA, then the GGA's position.
    ASSERT_GE(driver.sEvents.size(), 6u);
    EXPECT_EQ(driver.sEvents.substr(0, 6), "SPTFTC");
    EXPECT_LT(driver.sEvents.find('F', 6), driver.sEvents.find('P', 6)) << driver.sEvents;
    EXPECT_EQ(driver.nReadIndex.load(), driver.nWriteIndex.load());
    EXPECT_DOUBLE_EQ(driver.Data.Position.dLatitude, 48.5);
    // Nothing queued, no reset: nothing happens.
    driver.sEvents.clear();
    EXPECT_FALSE(driver.ProcessQueuedPackets());
    EXPECT_EQ(driver.sEvents, "");
    // Not receiving: the packets wait.
    Queue(driver, NmeaGGA(fix));
    driver.GPSCONNECTIONMANAGER::SetState(GPSSTATE_DISCONNECTED);
    EXPECT_FALSE(driver.ProcessQueuedPackets());
}

// The poll thread loses and finds the receiver over and over (state lock, then the buffer
// operation lock) while the main thread drains the queue (buffer operation lock only): both
// sides finish, and every reset leaves an empty queue and cleared data.
TEST_F(GPSDRIVER, ConnectionLossWhileTheMainThreadDrainsKeepsTheLockOrder)
{
    RECORDINGDRIVER driver;
    driver.Cfg.SetConnection(1, 4800, "NMEA");
    driver.SetState(GPSSTATE_CONNECTED);
    NMEAFIX fix;
    fix.dLatitude = 10;
    const std::string sPacket = NmeaGGA(fix);
    std::atomic<bool> bDone{false};
    std::thread poll([&] {
        for (int i = 0; i < 300; i++) {
            driver.SetState(GPSSTATE_DISCONNECTED);
            driver.SetState(GPSSTATE_CONNECTED);
        }
        bDone = true;
    });
    // At least one drain even when the poll thread ends before this loop first looks (a loaded
    // machine may run it to its end at once).
    int nDrains = 0;
    do {
        ZQOSEnterLock(driver.hBufferLock);
        if ((driver.nWriteIndex + 1) % GPS_QUEUE_PACKETS != driver.nReadIndex)
            Queue(driver, sPacket);
        ZQOSLeaveLock(driver.hBufferLock);
        driver.ProcessQueuedPackets();
        nDrains++;
    } while (!bDone);
    poll.join();
    driver.SetState(GPSSTATE_DISCONNECTED);
    EXPECT_GT(nDrains, 0);
    EXPECT_EQ(driver.nReadIndex.load(), 0u);
    EXPECT_EQ(driver.nWriteIndex.load(), 0u);
    EXPECT_EQ(driver.Data.Position.dwTick, 0u);
}

TEST_F(GPSDRIVER, SpeedAndHeadingComeFromPositionsWhenTheReceiverGivesNone)
{
    RECORDINGDRIVER driver;
    // Due north at about 36 km/h: 0.0001 degrees of latitude (11.1 m) a second.
    for (int i = 0; i < 4; i++) {
        driver.Fix(48 + i * 0.0001, 11, 100 + i);
        driver.OnPosition();
        nGpsNow += 1000;
    }
    EXPECT_NEAR(driver.Data.dSpeed, 40, 5);
    EXPECT_TRUE(driver.Data.dHeading < 5 || driver.Data.dHeading > 355) << driver.Data.dHeading;
    EXPECT_EQ(driver.Data.dwSpeedTick, 0u); // derived, not reported
    // A receiver's own speed stays.
    driver.Data.SetSpeed(77, true);
    driver.Data.SetHeading(123, true);
    driver.Fix(48.001, 11, 200);
    driver.OnPosition();
    EXPECT_DOUBLE_EQ(driver.Data.dSpeed, 77);
    EXPECT_DOUBLE_EQ(driver.Data.dHeading, 123);
}

// A damaged line's speed of 25 digits reaches the satellite view's speed text as no speed,
// and an altitude as large reaches neither the text nor the hot-start values.
TEST_F(GPSDRIVER, AHugeSpeedOrAltitudeFromTheLineIsNone)
{
    OpenUserDB();
    struct SHOWING : RECORDINGDRIVER {
        void ShowSpeed(const char16_t* p) override { sSpeed = std::u16string(p); }
        void ShowAltitude(const char16_t* p) override { sAltitude = std::u16string(p); }
        std::u16string sSpeed, sAltitude;
    } driver;
    driver.bDisplayAttached = 1;
    driver.Cfg.SetConnection(1, 4800, "NMEA");
    driver.SetState(GPSSTATE_CONNECTED);
    NMEACONTROLPROTOCOL nmea;
    nmea.SetDriver(&driver);
    auto Feed = [&](const std::string& sBody) {
        const std::string s = NmeaSentence(sBody);
        nmea.ProcessPacket(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
    };
    const std::string s25(25, '9');
    Feed("GPGGA,120000,4807.038,N,01131.000,E,1,08,0.9," + s25 + ",M,,,,");
    Feed("GPRMC,120000,A,4807.038,N,01131.000,E," + s25 + ",100,010506,,");
    EXPECT_EQ(driver.Data.dSpeed, 0);
    EXPECT_EQ(driver.Data.Position.dAltitude, 0);
    EXPECT_FALSE(driver.sSpeed.empty());
    EXPECT_EQ(driver.sAltitude.find(u"9999"), std::u16string::npos);
    driver.SetState(GPSSTATE_DISCONNECTED); // the hot-start values are saved
    EXPECT_LT(std::abs(driver.Cfg.nInitZ), 7000000);
    nmea.SetDriver(nullptr);
}

TEST_F(GPSDRIVER, MapUnitsTruncateTowardsZero)
{
    struct CASE {
        double dLongitude, dLatitude;
        int32_t nX, nY;
    } aCases[] = {
        {1.0, -1.0, 8388608, -8388608},
        {0.99999999999, -0.99999999999, 8388607, -8388607},
        {180.0, -90.0, 1509949440, -754974720},
        {-179.9999999, 89.9999999, -1509949439, 754974719},
    };
    for (const CASE& c : aCases) {
        GEOCOORD p = ::GPSDRIVER::ToMapUnits(c.dLongitude, c.dLatitude);
        EXPECT_EQ(p.gpHorizontal, c.nX) << c.dLongitude;
        EXPECT_EQ(p.gpVertical, c.nY) << c.dLatitude;
    }
}

// Points of the recording: with the interval 5 and a fix every second, every fifth second;
// a fix at the last recorded position is no point and no display call.
TEST_F(GPSDRIVER, TrackPointsFollowTheSaveInterval)
{
    SetStateInt("vTrackGpsSaveInterval", 5);
    RECORDINGDRIVER driver;
    driver.StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
    ASSERT_NE(driver.pRecord, nullptr); // no tracking list model: the driver keeps it
    for (int i = 0; i < 12; i++)
        driver.Fix(48 + i * 0.001, 11, 1000 + i), driver.OnPosition();
    ASSERT_EQ(driver.pRecord->GetPointCount(), 3); // seconds 0, 5 and 10
    TRACKPOINT point;
    ASSERT_EQ(driver.pRecord->GetPoint(1, &point), 1);
    GEOCOORD expected = ::GPSDRIVER::ToMapUnits(11, 48.005);
    EXPECT_EQ(point.nLatitude, expected.gpVertical);
    EXPECT_EQ(driver.nShownPositions, 12);
    // The same position once more, long after: nothing.
    driver.Fix(48.011, 11, 2000);
    driver.OnPosition();
    EXPECT_EQ(driver.pRecord->GetPointCount(), 3);
    EXPECT_EQ(driver.nShownPositions, 12);
    // Without a fix: no step at all.
    driver.Data.SetFixState(GPSFIXMODE_NO_FIX, GPSFIXSTATUS_NO_FIX);
    driver.Data.Position.dLatitude = 47;
    driver.OnPosition();
    EXPECT_EQ(driver.nShownPositions, 12);
}

TEST_F(GPSDRIVER, NothingIsRecordedDuringATrackReplay)
{
    SetStateInt("vTrackGpsSaveInterval", 1);
    SetStateInt("vTrackAutoSaveEnable", 1);
    RECORDINGDRIVER driver;
    driver.bMainScreen = true;
    driver.SetState(GPSSTATE_TRACK_PLAY);
    driver.StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
    for (int i = 0; i < 5; i++)
        driver.Fix(48 + i * 0.001, 11, 1000 + i * 10), driver.OnPosition();
    EXPECT_EQ(driver.pRecord->GetPointCount(), 0);
    EXPECT_EQ(driver.pRecord->nSpareFlag, 0); // no automatic start during a replay
    EXPECT_EQ(driver.sScripts, "");
}

TEST_F(GPSDRIVER, AutomaticRecordingStartsThroughTheMainScreen)
{
    SetStateInt("vTrackAutoSaveEnable", 1);
    RECORDINGDRIVER driver;
    driver.Fix(48, 11, 1000);
    driver.OnPosition(); // no main screen: nothing starts
    EXPECT_EQ(driver.pRecord, nullptr);
    driver.bMainScreen = true;
    driver.Fix(48.001, 11, 1001);
    driver.OnPosition();
    EXPECT_EQ(driver.sScripts, "sc_track_record_start");
    EXPECT_EQ(driver.sVars, "vTrackRecordMode=1");
    ASSERT_NE(driver.pRecord, nullptr);
    EXPECT_EQ(driver.pRecord->GetPointCount(), 1);
    driver.Fix(48.002, 11, 1002);
    driver.OnPosition(); // a recording runs: it is marked as started automatically
    EXPECT_EQ(driver.pRecord->nSpareFlag, 1);
    EXPECT_EQ(driver.sScripts, "sc_track_record_start");
}

// The tracking list model's hooks: the record handed over at the start and finished at the
// stop; without them a stop changes nothing.
std::vector<TRACKRECORD*> aAdded, aFinished;
void AddRecording(TRACKRECORD* p)
{
    aAdded.push_back(p);
}
void FinishRecording(TRACKRECORD* p)
{
    aFinished.push_back(p);
    delete p;
}

TEST_F(GPSDRIVER, RecordingsAreHandedToTheTrackingListModel)
{
    aAdded.clear();
    aFinished.clear();
    auto pDriver = std::make_unique<RECORDINGDRIVER>();
    RECORDINGDRIVER& driver = *pDriver;
    driver.StartTrackRecording(nullptr, 666, 5);
    TRACKRECORD* pFirst = driver.pRecord;
    driver.StopTrackRecording(1); // no UI logic: the recording runs on
    EXPECT_EQ(driver.pRecord, pFirst);
    EXPECT_EQ(pFirst->nVersion, 666);
    EXPECT_EQ(pFirst->nKind, 5);
    EXPECT_EQ(pFirst->bLoaded, 1);
    static const GPSTRACKINGHOOKS hooks = {AddRecording, FinishRecording};
    GpsSetTrackingHooks(&hooks);
    driver.StopTrackRecording(1);
    EXPECT_EQ(driver.pRecord, nullptr);
    ASSERT_EQ(aFinished.size(), 1u);
    driver.StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
    ASSERT_EQ(aAdded.size(), 1u);
    EXPECT_EQ(aAdded[0], driver.pRecord);
    // The driver goes with a recording running: it is finished, not lost.
    TRACKRECORD* pSecond = driver.pRecord;
    pDriver.reset();
    ASSERT_EQ(aFinished.size(), 2u);
    EXPECT_EQ(aFinished[1], pSecond);
}

TEST_F(GPSDRIVER, ASynchronisationOutsideThePlausibleYearsTakesTheSystemDate)
{
    struct CASE {
        int nYear;
        bool bSystemDate;
    } aCases[] = {{2030, true}, {2005, true}, {2006, false}, {2020, false}};
    for (const CASE& c : aCases) {
        RECORDINGDRIVER driver;
        driver.Fix(48, 11, 3 * 3600 + 4 * 60 + 5);
        driver.Data.nYear = c.nYear;
        driver.Data.nMillisecond = 250;
        driver.RequestTimeSync();
        driver.OnTime();
        ZQOSCALENDAR today;
        ASSERT_TRUE(ZQOSSplitTime(ZQOSGetSystemTime(), 1, &today));
        EXPECT_EQ(driver.LastSync.nYear, c.bSystemDate ? today.nYear : c.nYear) << c.nYear;
        EXPECT_EQ(driver.LastSync.nHour, 3);
        EXPECT_EQ(driver.LastSync.nMinute, 4);
        EXPECT_EQ(driver.LastSync.nSecond, 5);
        EXPECT_EQ(driver.bForcedSync, 0);
    }
}

TEST_F(GPSDRIVER, TheTimeOffsetMovesTheSynchronisedTimeAndNoFixSynchronisesNothing)
{
    SetStateInt("nTimeOffset", 3600 + 30);
    RECORDINGDRIVER driver;
    driver.Fix(48, 11, 23 * 3600 + 59 * 60 + 40);
    driver.RequestTimeSync();
    driver.OnTime();
    EXPECT_EQ(driver.LastSync.nDay, 2);
    EXPECT_EQ(driver.LastSync.nHour, 1);
    EXPECT_EQ(driver.LastSync.nMinute, 0);
    EXPECT_EQ(driver.LastSync.nSecond, 10);
    RECORDINGDRIVER lost;
    lost.RequestTimeSync();
    lost.OnTime();
    EXPECT_EQ(lost.LastSync.nYear, 0);
    EXPECT_EQ(lost.bForcedSync, 0);
}

TEST_F(GPSDRIVER, EventMessagesRaiseTheirEventAndOthersNothing)
{
    RECORDINGDRIVER driver;
    const char* aExpected[] = {"S", "P", "T", "FT", "C", "", ""};
    WPARAM aEvents[] = {0, 1, 2, 3, 4, 5, 9};
    for (int i = 0; i < 7; i++) {
        driver.sEvents.clear();
        driver.OnWindowMessage(WM_GPS_EVENT, aEvents[i], LPARAM(ZQOSGetTickCount()));
        EXPECT_EQ(driver.sEvents, aExpected[i]) << aEvents[i];
    }
}

TEST_F(GPSDRIVER, ALateEventMessageIsTraced)
{
    SysText("[GPS]\ntrace = 1\n");
    RECORDINGDRIVER driver;
    driver.OnWindowMessage(WM_GPS_EVENT, 1, LPARAM(ZQOSGetTickCount() - 400));
    EXPECT_EQ(TraceText().find("PostMessage delay"), std::string::npos);
    driver.OnWindowMessage(WM_GPS_EVENT, 1, LPARAM(ZQOSGetTickCount() - 600));
    EXPECT_NE(TraceText().find("WARNING! PostMessage delay is over limit [600 ms]"),
              std::string::npos);
}

TEST_F(GPSDRIVER, APortThatComesOrGoesRefreshesThePortList)
{
    std::string sRoot = sFolder + "/sys";
    ZQOSSetSysfsRoot(sRoot.c_str());
    RECORDINGDRIVER driver;
    auto Numbers = [&] {
        int a[GPS_AUTODETECT_PORTS];
        int n = driver.GetPortList()->GetPortNumbers(a, GPS_AUTODETECT_PORTS);
        return std::vector<int>(a, a + n);
    };
    EXPECT_EQ(Numbers().size(), 9u); // COM1 to COM9
    // A USB receiver is plugged in as COM17.
    MapComPort(17, "/dev/ttyACM0");
    ASSERT_EQ(system(("mkdir -p '" + sRoot + "/class/tty/ttyACM0/device'").c_str()), 0);
    driver.OnPortArrival(u"COM17");
    EXPECT_EQ(Numbers().back(), 17);
    ASSERT_EQ(system(("rm -r '" + sRoot + "/class/tty/ttyACM0'").c_str()), 0);
    driver.OnPortRemoval(u"COM17");
    EXPECT_EQ(Numbers().size(), 9u);
}

// The map view's GPS hooks, registered by the driver: whether it receives, the debug tap's
// fix written into the driver's record, and the tick of the record's last position.
TEST_F(GPSDRIVER, TheMapViewsHooksReachTheDriver)
{
    EXPECT_EQ(MapViewGpsIsReceiving(), 0);
    {
        RECORDINGDRIVER driver;
        EXPECT_EQ(MapViewGpsIsReceiving(), 0);
        driver.SetState(GPSSTATE_CONNECTED);
        EXPECT_EQ(MapViewGpsIsReceiving(), 1);
        EXPECT_EQ(MapViewLastFixTick(), 0u);
        MAPDEBUGFIX fix{};
        fix.dLongitude = 11;
        fix.dLatitude = 48;
        fix.dSpeed = 20;
        fix.dHdop = 25;
        fix.nTick = 5000;
        MapViewDebugFix(&fix);
        EXPECT_TRUE(driver.HasValidFix());
        EXPECT_DOUBLE_EQ(driver.Data.Position.dLatitude, 48);
        EXPECT_DOUBLE_EQ(driver.Data.dSpeed, 20);
        EXPECT_DOUBLE_EQ(driver.Data.Position.hdop.Get(), 25);
        EXPECT_EQ(MapViewLastFixTick(), 5000u);
        fix.nTick = 6000;
        fix.bHeading = 1;
        fix.dHeading = -90; // west, as the tap's angle may come out
        MapViewDebugFix(&fix);
        EXPECT_NEAR(driver.Data.dHeading, 270, 0.01);
        fix.bHeading = 0;
        fix.nTick = 7000;
        MapViewDebugFix(&fix);
        EXPECT_NEAR(driver.Data.dHeading, 270, 0.01) << "no new heading keeps the old one";
    }
    EXPECT_EQ(MapViewGpsIsReceiving(), 0) << "the driver has gone";
    EXPECT_EQ(MapViewLastFixTick(), 0u);
}

std::u16string sBoxText, sBoxTitle;
int RecordBox(const char16_t* pText, const char16_t* pTitle, UINT)
{
    sBoxText = pText;
    sBoxTitle = pTitle;
    fprintf(stderr, "box: %s / %s\n", GpsNarrow(pTitle).c_str(), GpsNarrow(pText).c_str());
    return ZQID_OK;
}

TEST_F(GPSDRIVER, AStuckPollThreadShowsTheTranslatedBoxAndEndsWithStatusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::u16string s = u"\uFEFF[words]\n"
                       u"Unrecoverable GPS error = \"GPS-Fehler\"\n"
                       u"Operating system error: serial port stuck in a system call = "
                       u"\"Port haengt\"\n";
    ZQUNIREAD* pReader = new ZQUNIREAD;
    pReader->bCaseSensitive = 1;
    pReader->Parse(s.data(), s.size() * 2);
    ASSERT_NE(theDictionary.LoadParsed("german", pReader), 0);
    ZQOSSetMessageBoxHook(RecordBox);
    RECORDINGDRIVER driver;
    EXPECT_EXIT(driver.OnWindowMessage(WM_GPS_THREAD_STUCK, 1, 0), testing::ExitedWithCode(1),
                "box: GPS-Fehler / Port haengt");
    theDictionary.Clear();
}

// The user database has one connection, the main thread's. A receiver that comes and goes
// again and again on a pseudo-terminal makes the poll thread lose and find it over and over,
// each loss after a fix noting hot-start values, while the main thread drains the queue and
// stores rows, each in a transaction of its own (as a track's rows are stored): every row
// the main thread stored is there, and the hot-start values reached the database.
TEST_F(GPSDRIVER, AReconnectStormOnAPseudoTerminalLosesNoRowOfTheMainThread)
{
    OpenUserDB();
    SysText("[GPS]\ntrace = 1\n");
    ASSERT_EQ(theUserDB.CreateTable("STORMROWS"), 0);
    // COM1 is a link that each new receiver points at its own terminal.
    const std::string sLink = sFolder + "/com1";
    MapComPort(1, sLink);
    NMEAFIX fix;
    fix.dLatitude = 47.14;
    fix.dLongitude = 9.52;
    fix.dAltitude = 455;
    const std::string sSentences = NmeaRMC(fix) + "\r\n" + NmeaGGA(fix) + "\r\n";
    RECORDINGDRIVER driver;
    driver.Cfg.SetConnection(1, 4800, "NMEA");
    const int RECEIVERS = 30;
    std::atomic<int> nPlugged{0};
    std::atomic<bool> bStormDone{false};
    std::thread storm([&] {
        for (int k = 0; k < RECEIVERS; k++) {
            int fdMaster = -1, fdSlave = -1;
            char szName[256];
            if (openpty(&fdMaster, &fdSlave, szName, nullptr, nullptr) != 0)
                break;
            const std::string sNew = sLink + ".new";
            unlink(sNew.c_str());
            if (symlink(szName, sNew.c_str()) != 0 || rename(sNew.c_str(), sLink.c_str()) != 0)
                break;
            nPlugged++;
            fcntl(fdMaster, F_SETFL, fcntl(fdMaster, F_GETFL) | O_NONBLOCK);
            // Sentences once the driver has set the port up (its speed), until the main
            // thread has taken a fix from this receiver with its height (the RMC brings the
            // place, the GGA the height: a loss between the two saves the place at height 0).
            const uint32_t nBefore = driver.Data.Position.dwTick;
            for (int i = 0; i < 4000; i++) {
                termios t;
                tcgetattr(fdSlave, &t);
                if (cfgetispeed(&t) == B4800 &&
                    write(fdMaster, sSentences.data(), sSentences.size()) < 0 && errno != EAGAIN)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (driver.GetState() == GPSSTATE_CONNECTED &&
                    driver.Data.Position.dwTick != nBefore && driver.Data.Position.dwTick != 0 &&
                    driver.Data.Position.dAltitude > 400)
                    break;
            }
            // The receiver is gone: the link first leads nowhere, then the terminal closes
            // and the poll thread reads nothing more. In the other order the thread could
            // reopen the freed terminal's number by the link after another program's
            // pseudo-terminal took it, and keep that program from opening its own.
            const bool bUnlinked = symlink((sFolder + "/unplugged").c_str(), sNew.c_str()) == 0 &&
                                   rename(sNew.c_str(), sLink.c_str()) == 0;
            close(fdSlave);
            close(fdMaster);
            if (!bUnlinked)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        bStormDone = true;
    });
    ASSERT_TRUE(driver.Start(0));
    int nStored = 0, nFailed = 0, nRound = 0;
    do {
        driver.ProcessQueuedPackets();
        nGpsNow += 10; // the fixes' tick moves on, so each fix is newer than the last
        SQLTRANSACTION transaction(&theUserDB);
        int nResult = transaction.GetBeginResult();
        const int32_t aPoint[2] = {nRound, -nRound};
        if (nResult == 0)
            nResult = theUserDB.Insert("STORMROWS", nRound, 0, nullptr, 0, aPoint, sizeof aPoint,
                                       nullptr);
        if (nResult == 0)
            nResult = transaction.Commit();
        (nResult == 0 ? nStored : nFailed)++;
        nRound++;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (!bStormDone);
    storm.join();
    driver.Stop();
    EXPECT_EQ(nPlugged.load(), RECEIVERS);
    EXPECT_EQ(nFailed, 0);
    listof<SQLRECORD> lRows;
    ASSERT_EQ(theUserDB.SelectHeaders("STORMROWS", lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0), 0);
    EXPECT_EQ(lRows.GetCount(), nStored);
    // The losses after a fix saved the values: a driver built now reads the position back.
    const std::string sTrace = TraceText();
    size_t nSaves = 0;
    for (size_t at = sTrace.find("saved navinit params"); at != std::string::npos;
         at = sTrace.find("saved navinit params", at + 1))
        nSaves++;
    EXPECT_GE(nSaves, 2u);
    RECORDINGDRIVER next;
    double dX = 0, dY = 0, dZ = 0;
    GeodeticToEcef(47.14, 9.52, 455, &dX, &dY, &dZ);
    EXPECT_NEAR(next.Cfg.nInitX, dX, 50.0);
    EXPECT_NEAR(next.Cfg.nInitZ, dZ, 50.0);
}

} // namespace drivertests
