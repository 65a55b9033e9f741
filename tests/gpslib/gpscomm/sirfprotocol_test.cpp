// The SiRF binary protocol: the frame reader over byte streams of our own writer (budget,
// lengths, checksums, the zero-length time message), the message handlers on payloads of
// hand-set fields and hostile lengths, and the frames the receiver is sent, read on the
// pseudo-terminal's master.
#include "gpslib/gpscomm/geodesy.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/sirfprotocol.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/gpscomm/gpscommtesting.h"
#include "tests/tools/sirfwriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sirftest
{

using SIRFPROTOCOL = GPSTEST;

// A driver on the SiRF protocol that records its events, one letter each.
struct SIRFRECORDER : GPSDRIVER {
    // Selects the protocol but opens no port. Protocol() below must say ::SIRFPROTOCOL, because in
    // this namespace the plain name is the alias of GPSTEST.
    SIRFRECORDER() { Cfg.SetConnection(1, 57600, "SIRF"); }
    ::SIRFPROTOCOL& Protocol() { return Cfg.SirfProtocol; }
    // One payload through ProcessPacket, in a buffer of its own size, so that a read past
    // its end is caught.
    void Feed(const std::string& sPayload)
    {
        // An empty payload gives a vector whose data() may be null, so ProcessPacket must check
        // the size before it reads the type byte.
        std::vector<uint8_t> a(sPayload.begin(), sPayload.end());
        Protocol().ProcessPacket(a.data(), uint32_t(a.size()));
    }

    // Letters are appended as the calls come, so a test checks order and number at once: "FPT" is
    // one fix state, then one position, then one time.
    void OnSatellites() override { sEvents += 'S'; }
    void OnPosition() override { sEvents += 'P'; }
    void OnTime() override { sEvents += 'T'; }
    void OnFixState() override { sEvents += 'F'; }

    std::string sEvents;
};

// The hook is handed the text and nothing else, so the output has to be gathered in a global. It
// outlasts a test, which is why DEBUGCAPTURE empties it first.
std::string sDebugOutput;

void RecordDebugOutput(const char16_t* pText)
{
    sDebugOutput += GpsNarrow(pText);
}

// Debugger output into sDebugOutput while it lives.
struct DEBUGCAPTURE {
    DEBUGCAPTURE()
    {
        sDebugOutput.clear();
        ZQOSSetTraceHook(RecordDebugOutput);
    }
    ~DEBUGCAPTURE() { ZQOSSetTraceHook(nullptr); }
};

std::string Hex(const std::string& s)
{
    std::string sHex;
    char sz[4];
    for (char c : s) {
        // Without the cast, A0 would widen to FFFFFFA0 where char is signed. Four bytes hold two
        // digits, the space and the terminator.
        snprintf(sz, sizeof(sz), "%02X ", unsigned(uint8_t(c)));
        sHex += sz;
    }
    return sHex;
}

// The position goes into the message as ECEF in whole metres, up to half a metre off on each axis.
// Tests therefore compare degrees to 1e-5 (about a metre) or coarser, and heights to 1 m.
SIRFNAVIGATION FixAt(double dLatitude, double dLongitude, double dHeight)
{
    double x, y, z;
    GeodeticToEcef(dLatitude, dLongitude, dHeight, &x, &y, &z);
    SIRFNAVIGATION nav;
    nav.nX = int32_t(lround(x));
    nav.nY = int32_t(lround(y));
    nav.nZ = int32_t(lround(z));
    return nav;
}

// The system clock at 1 January 2006, 00:00:00 UTC (GPS week 1356, 13 s into it) while it
// lives.
struct FIXEDCLOCK {
    FIXEDCLOCK()
    {
        // GPS time is counted here 13 s ahead of UTC and in hundredths of a second, so
        // InitReceiver turns this instant into week 1356, time of week 1300.
        ZQOSSetSystemTimeSource([]() -> int64_t { return 1136073600; });
    }
    ~FIXEDCLOCK() { ZQOSSetSystemTimeSource(nullptr); }
};

} // namespace sirftest

using namespace sirftest;

namespace sirftest
{

// A simulation file stands in for the port, and one ReadPacket is made per case. A frame puts
// eight bytes around its payload: A0 A2, a two-byte length, then a two-byte checksum and B0 B3.
// The byte budget shows in pairs of cases: a payload of 502 makes 510 bytes and is read, 503 is
// refused; 400 bytes of noise before a 10-byte frame pass, 508 do not.
TEST_F(SIRFPROTOCOL, FramesAreCutFromTheStream)
{
    const std::string sNav = SirfNavigation(SIRFNAVIGATION());
    const std::string sPps = SirfPpsTime(12, 0, 0);
    // Error 10 means a frame was found but its checksum, length or end is wrong; error 9, that
    // none was complete within the budget. In the A0 A0 A2 case the second A0 must not open a
    // frame: its length 00 29 would claim 41 bytes beginning with the real frame's own A0. Length
    // zero is accepted for the time message, read as its 19 bytes, and refused for message 2.
    struct CASE {
        const char* szName;
        std::string sBytes;
        bool bIgnoreChecksums;
        bool bRead;
        uint32_t nLength; // when read
        int nError;       // when not
    } aCases[] = {
        {"whole frame", SirfFrame(sNav), false, true, 41, 0},
        {"after noise", "xyz\x01\xB0\xB3" + SirfFrame(sNav), false, true, 41, 0},
        {"A0 A0 A2 is no start", std::string("\xA0\xA0\xA2\x00\x29", 5) + SirfFrame(sNav), false,
         true, 41, 0},
        {"bit 15 of the checksum", SirfFrameWith(sNav, 41, uint16_t(SirfChecksum(sNav) | 0x8000)),
         false, false, 0, 10},
        {"bit 15 with checksums ignored",
         SirfFrameWith(sNav, 41, uint16_t(SirfChecksum(sNav) | 0x8000)), true, true, 41, 0},
        {"wrong checksum", SirfFrameWith(sNav, 41, uint16_t(SirfChecksum(sNav) + 1)), false, false,
         0, 10},
        {"zero-length time message", SirfFrameWith(sPps, 0, SirfChecksum(sPps)), false, true, 19,
         0},
        {"zero-length other message", SirfFrameWith("\x02", 0, 2), false, false, 0, 10},
        {"longer than 1024", SirfFrameWith(std::string(1025, 'a'), 1025, 0), false, false, 0, 10},
        {"longer than the budget", SirfFrame(std::string(600, 'a')), false, false, 0, 9},
        {"the longest that fits", SirfFrame(std::string(502, 'a')), false, true, 502, 0},
        {"one more", SirfFrame(std::string(503, 'a')), false, false, 0, 9},
        {"noise that eats the budget", std::string(508, 'x') + SirfFrame(SirfAck(128)), false,
         false, 0, 9},
        {"noise within it", std::string(400, 'x') + SirfFrame(SirfAck(128)), false, true, 2, 0},
        {"wrong end", SirfFrame(sNav).substr(0, 47) + "\xB0\xB4", false, false, 0, 10},
    };
    for (const CASE& c : aCases) {
        std::ofstream(sFolder + "/sim.bin", std::ios::binary) << c.sBytes;
        SIRFRECORDER driver;
        driver.Cfg.ignore_checksums = c.bIgnoreChecksums;
        snprintf(driver.Cfg.szSimulationFile, sizeof(driver.Cfg.szSimulationFile), "sim.bin");
        ASSERT_TRUE(driver.Cfg.Open()) << c.szName << ": " << OpenFailure(driver);
        uint8_t aBuffer[GPS_PACKET_BYTES];
        uint32_t nSize = sizeof(aBuffer);
        bool bRead = driver.Protocol().ReadPacket(aBuffer, &nSize);
        EXPECT_EQ(bRead, c.bRead) << c.szName;
        if (bRead && c.bRead) {
            EXPECT_EQ(nSize, c.nLength) << c.szName;
            // Counted from the end, since noise may stand in front: back over two end bytes, two
            // checksum bytes and the payload. For the whole frame of 49 bytes that is 49 - 41 - 4
            // = 4, just past the header.
            EXPECT_EQ(aBuffer[0], uint8_t(c.sBytes[c.sBytes.size() - c.nLength - 4])) << c.szName;
        }
        if (!c.bRead) {
            EXPECT_EQ(driver.GetError().nCode, c.nError) << c.szName;
        }
    }
}

// Thirty of the frame's 49 bytes, so the data ends inside the payload. This must come back as a
// time-out, not a checksum error: a caller such as ReadFrames in sirflogs_test.cpp reads on after
// GPSERROR_CRC and stops at other errors.
TEST_F(SIRFPROTOCOL, ATruncatedFrameFailsWithTheReadsError)
{
    std::ofstream(sFolder + "/sim.bin", std::ios::binary)
        << SirfFrame(SirfNavigation(SIRFNAVIGATION())).substr(0, 30);
    SIRFRECORDER driver;
    snprintf(driver.Cfg.szSimulationFile, sizeof(driver.Cfg.szSimulationFile), "sim.bin");
    ASSERT_TRUE(driver.Cfg.Open()) << OpenFailure(driver);
    uint8_t aBuffer[GPS_PACKET_BYTES];
    uint32_t nSize = sizeof(aBuffer);
    EXPECT_FALSE(driver.Protocol().ReadPacket(aBuffer, &nSize));
    EXPECT_EQ(driver.GetError().nCode, GPSERROR_TIMEOUT);
}

// The low three bits choose the solution and 0x80 marks it as differential. 0x84 is 4 plus that
// bit, a 3D DGPS fix; 0x88 has zero in the low bits, so it is no fix and the DGPS bit counts for
// nothing.
TEST_F(SIRFPROTOCOL, TheModeByteGivesFixModeAndStatus)
{
    struct CASE {
        uint8_t nMode;
        int nFixMode, nFixStatus;
    } aCases[] = {
        {0x04, GPSFIXMODE_3D, GPSFIXSTATUS_FIX},
        {0x84, GPSFIXMODE_3D, GPSFIXSTATUS_DGPS_FIX},
        {0x03, GPSFIXMODE_2D, GPSFIXSTATUS_FIX},
        {0x00, GPSFIXMODE_NO_FIX, GPSFIXSTATUS_NO_FIX},
        {0x06, GPSFIXMODE_3D, GPSFIXSTATUS_FIX},
        {0x05, GPSFIXMODE_2D, GPSFIXSTATUS_FIX},
        {0x01, GPSFIXMODE_2D, GPSFIXSTATUS_FIX},
        {0x88, GPSFIXMODE_NO_FIX, GPSFIXSTATUS_NO_FIX},
        {0x83, GPSFIXMODE_2D, GPSFIXSTATUS_DGPS_FIX},
    };
    for (const CASE& c : aCases) {
        // A new driver starts without a fix, so the first fix is a change and raises F. A message
        // without a fix raises no event, not even the time.
        SIRFRECORDER driver;
        SIRFNAVIGATION nav;
        nav.nMode = c.nMode;
        driver.Feed(SirfNavigation(nav));
        EXPECT_EQ(driver.Data.nFixMode, c.nFixMode) << int(c.nMode);
        EXPECT_EQ(driver.Data.nFixStatus, c.nFixStatus) << int(c.nMode);
        bool bFix = c.nFixMode != GPSFIXMODE_NO_FIX;
        EXPECT_EQ(driver.sEvents, bFix ? "FPT" : "") << int(c.nMode);
        // The same state again raises no fix event.
        driver.sEvents.clear();
        driver.Feed(SirfNavigation(nav));
        EXPECT_EQ(driver.sEvents, bFix ? "PT" : "") << int(c.nMode);
    }
}

TEST_F(SIRFPROTOCOL, Bit40MakesTheHdopUnknownFirst)
{
    SIRFRECORDER driver;
    driver.Data.Position.hdop.Set(2.0);
    SIRFNAVIGATION nav;
    nav.nMode = 0x00;
    driver.Feed(SirfNavigation(nav));
    EXPECT_EQ(driver.Data.Position.hdop.Get(), 2.0) << "no fix leaves it";
    // The low three bits are still zero, so the clearing needs no fix. It must also come before a
    // fix's own value is stored, or 0x44 would end as unknown.
    nav.nMode = 0x40;
    driver.Feed(SirfNavigation(nav));
    EXPECT_FALSE(driver.Data.HasHdop());
    // With a fix the message's own hdop follows.
    nav.nMode = 0x44;
    nav.dHdop = 1.6;
    driver.Feed(SirfNavigation(nav));
    EXPECT_DOUBLE_EQ(driver.Data.Position.hdop.Get(), 1.6);
}

TEST_F(SIRFPROTOCOL, PositionSpeedHeadingAndTime)
{
    const double dLatitude = 46.4983, dLongitude = 7.5674, dHeight = 1390;
    double dPhi = DegToRad(dLatitude), dLambda = DegToRad(dLongitude);
    // Unit vectors north and east in ECEF.
    const double aNorth[3] = {-sin(dPhi) * cos(dLambda), -sin(dPhi) * sin(dLambda), cos(dPhi)};
    const double aEast[3] = {-sin(dLambda), cos(dLambda), 0};
    // Headings run clockwise from north. For the diagonal case, 5 m/s north and 5 east make 7.071
    // m/s, times 3.6 is 25.456 km/h, at 45 degrees.
    struct CASE {
        double dNorth, dEast; // m/s
        double dKmh, dHeading;
    } aCases[] = {
        {10, 0, 36, 0},    {0, 10, 36, 90},    {-10, 0, 36, 180},
        {0, -10, 36, 270}, {5, 5, 25.456, 45}, {0, 0, 0, 0},
    };
    for (const CASE& c : aCases) {
        SIRFRECORDER driver;
        SIRFNAVIGATION nav = FixAt(dLatitude, dLongitude, dHeight);
        // The message carries velocity in ECEF, so the local one is built from the north and east
        // unit vectors. With no vertical part, its whole length is ground speed.
        nav.vX = c.dNorth * aNorth[0] + c.dEast * aEast[0];
        nav.vY = c.dNorth * aNorth[1] + c.dEast * aEast[1];
        nav.vZ = c.dNorth * aNorth[2] + c.dEast * aEast[2];
        nav.dHdop = 2.4;
        nav.nWeek = 1356;       // 1 January 2006 ...
        nav.nTimeOfWeek = 1325; // ... 13.25 s into the week: UTC midnight and 250 ms
        driver.Feed(SirfNavigation(nav));
        const GPSDATA& d = driver.Data;
        EXPECT_NEAR(d.Position.dLatitude, dLatitude, 1e-5);
        EXPECT_NEAR(d.Position.dLongitude, dLongitude, 1e-5);
        EXPECT_NEAR(d.Position.dAltitude, dHeight, 1);
        EXPECT_DOUBLE_EQ(d.Position.hdop.Get(), 2.4);
        EXPECT_NEAR(d.dSpeed, c.dKmh, 0.5) << c.dNorth << " " << c.dEast;
        // A standing receiver has no direction to compare, though its heading tick is still set.
        // The shift by one degree and back lets a heading just below 360 match 0: 359.9 becomes
        // 0.9, then -0.1, while 270 stays 270.
        if (c.dKmh > 0) {
            EXPECT_NEAR(fmod(d.dHeading + 1, 360) - 1, c.dHeading, 1) << c.dNorth << " " << c.dEast;
        }
        EXPECT_NE(d.dwSpeedTick, 0u);
        EXPECT_NE(d.dwHeadingTick, 0u);
        EXPECT_NE(d.Position.dwTick, 0u);
        EXPECT_EQ(d.nYear, 2006);
        EXPECT_EQ(d.nMonth, 1);
        EXPECT_EQ(d.nDay, 1);
        EXPECT_EQ(d.nHour * 10000 + d.nMinute * 100 + d.nSecond, 0);
        EXPECT_EQ(d.nMillisecond, 250);
        EXPECT_EQ(driver.Cfg.nInitWeek, 1356);
        EXPECT_EQ(driver.Cfg.nInitTow, 1325);
        EXPECT_EQ(driver.sEvents, "FPT");
    }
}

TEST_F(SIRFPROTOCOL, TheEarthsCentreIsNoPosition)
{
    SIRFRECORDER driver;
    SIRFNAVIGATION nav = FixAt(46.5, 7.5, 1000);
    driver.Feed(SirfNavigation(nav));
    // The mode still says fix, so the zero coordinates alone hold back the position event. No F
    // comes either, as the fix state is unchanged.
    nav.nX = nav.nY = nav.nZ = 0;
    nav.nTimeOfWeek += 100;
    driver.sEvents.clear();
    driver.Feed(SirfNavigation(nav));
    EXPECT_NEAR(driver.Data.Position.dLatitude, 46.5, 1e-4);
    EXPECT_NEAR(driver.Data.Position.dLongitude, 7.5, 1e-4);
    EXPECT_EQ(driver.sEvents, "T") << "the time still counts";
}

TEST_F(SIRFPROTOCOL, TheSolutionsSatellitesAreMarkedUsed)
{
    SIRFRECORDER driver;
    // The table must be filled first: a solution names satellites by PRN, but the marks are kept
    // by channel. PRNs 5, 9 and 13 sit in channels 1, 3 and 5, so those are the ones marked.
    std::vector<SIRFCHANNEL> aChannels;
    for (uint8_t nPRN : {3, 5, 7, 9, 11, 13})
        aChannels.push_back({nPRN, 90, 45, 40});
    driver.Feed(SirfTracker(1356, 0, aChannels));
    SIRFNAVIGATION nav;
    nav.aUsed = {5, 9, 13};
    driver.Feed(SirfNavigation(nav));
    const uint8_t aExpected[GPS_CHANNELS] = {0, 1, 0, 1, 0, 1};
    for (int i = 0; i < GPS_CHANNELS; i++)
        EXPECT_EQ(driver.Data.Satellites.bUsed[i], aExpected[i]) << i;
    // The next solution clears what it does not name.
    nav.aUsed = {3};
    driver.Feed(SirfNavigation(nav));
    const uint8_t aThen[GPS_CHANNELS] = {1};
    for (int i = 0; i < GPS_CHANNELS; i++)
        EXPECT_EQ(driver.Data.Satellites.bUsed[i], aThen[i]) << i;
}

TEST_F(SIRFPROTOCOL, TrackerDataFillsTheSatelliteTable)
{
    SIRFRECORDER driver;
    // Filled with a PRN that the message does not contain, so that a channel left uncleared shows
    // up.
    for (int i = 0; i < GPS_CHANNELS; i++)
        driver.Data.Satellites.nPRN[i] = 99;
    driver.Feed(
        SirfTracker(1356, 1300, {{4, 199.5, 15.5, 55}, {8, 189, 66, 44}, {23, 84, 6.5, 0}}));
    const GPSSATELLITES& s = driver.Data.Satellites;
    // The silent third channel still counts, so a PRN of 0 can stand below nChannels.
    EXPECT_EQ(s.nChannels, 3);
    EXPECT_EQ(s.nPRN[0], 4);
    EXPECT_EQ(s.dSNR[0], 50) << "an average of 55 is held at 50";
    EXPECT_EQ(s.dAzimuth[0], 199.5);
    EXPECT_EQ(s.dElevation[0], 15.5);
    EXPECT_EQ(s.nPRN[1], 8);
    EXPECT_EQ(s.dSNR[1], 44);
    EXPECT_EQ(s.nPRN[2], 0) << "no signal empties the channel";
    for (int i = 3; i < GPS_CHANNELS; i++)
        EXPECT_EQ(s.nPRN[i], 0) << i;
    EXPECT_NE(s.dwTick, 0u);
    EXPECT_EQ(driver.sEvents, "S") << "no time without a fix";
    EXPECT_EQ(driver.Data.dwTimeTick, 0u);
}

TEST_F(SIRFPROTOCOL, TrackerChannelsStayWithinTwelveAndTheLength)
{
    std::vector<SIRFCHANNEL> aChannels;
    for (uint8_t n = 1; n <= 14; n++)
        aChannels.push_back({n, 30, 30, 30});
    // The count byte, the payload's length and the table's 12 places all limit the result. Count
    // 255 with 12 channels written gives 12, count 12 with 3 written gives 3, and 3 channels less
    // one byte give 2, because a channel that is not whole is dropped.
    struct CASE {
        size_t nChannelsWritten;
        int nCount;
        size_t nCut; // bytes taken off the end
        int nExpected;
    } aCases[] = {
        {14, 14, 0, 12}, {12, 255, 0, 12}, {3, 12, 0, 3},
        {3, 3, 1, 2},    {1, 200, 0, 1},   {0, 255, 0, 0},
    };
    for (const CASE& c : aCases) {
        SIRFRECORDER driver;
        std::vector<SIRFCHANNEL> a(aChannels.begin(), aChannels.begin() + long(c.nChannelsWritten));
        std::string s = SirfTracker(1356, 0, a, c.nCount);
        driver.Feed(s.substr(0, s.size() - c.nCut));
        EXPECT_EQ(driver.Data.Satellites.nChannels, c.nExpected) << c.nCount;
        for (int i = 0; i < GPS_CHANNELS; i++)
            EXPECT_EQ(driver.Data.Satellites.nPRN[i], i < c.nExpected ? i + 1 : 0) << i;
    }
}

TEST_F(SIRFPROTOCOL, ShortMessagesChangeNothing)
{
    // The trace has to be on, or finding no SIRF line at the end would prove nothing.
    SysText("[GPS]\ntrace = 1\n");
    SIRFRECORDER driver;
    driver.Cfg.nInitClockDrift = 5;
    // Each payload ends before the data its type needs. Error message 2, for example, announces
    // one argument and carries none.
    const std::string aPayloads[] = {
        SirfNavigation(SIRFNAVIGATION()).substr(0, 28),
        SirfTracker(1356, 0, {}).substr(0, 7),
        SirfClockStatus(1356, 0, 77).substr(0, 11),
        std::string(1, char(6)),
        std::string(1, char(10)),
        SirfErrorMessage(2, 1, {}),
        SirfErrorMessage(4104, 0, {}).substr(0, 4),
        std::string(1, char(11)),
        std::string(1, char(12)),
    };
    for (const std::string& s : aPayloads)
        driver.Feed(s);
    driver.Feed("");
    EXPECT_EQ(driver.sEvents, "");
    EXPECT_EQ(driver.Data.nFixMode, GPSFIXMODE_NO_FIX);
    EXPECT_EQ(driver.Data.Satellites.dwTick, 0u);
    EXPECT_EQ(driver.Cfg.nInitClockDrift, 5);
    EXPECT_EQ(TraceText().find("SIRF"), std::string::npos);
}

// The stored drift is what InitReceiver sends to the receiver as clk. It is signed and the latest
// message wins, so -12 must replace 94321.
TEST_F(SIRFPROTOCOL, ClockStatusKeepsTheDrift)
{
    SIRFRECORDER driver;
    driver.Feed(SirfClockStatus(1356, 0, 94321));
    EXPECT_EQ(driver.Cfg.nInitClockDrift, 94321);
    driver.Feed(SirfClockStatus(1356, 0, -12));
    EXPECT_EQ(driver.Cfg.nInitClockDrift, -12);
}

TEST_F(SIRFPROTOCOL, ErrorTexts)
{
    const std::string sSram = "Failed SRAM checksum during startup. Details: ";
    // SirfErrorMessage takes the error's number, its argument count and the arguments. For 4104
    // the count field itself picks the detail, and 9, which has no text, is printed as a number.
    // Error 2 with a count of 1 but no argument must give an empty text, not a read past the end.
    struct CASE {
        std::string sPayload, sText;
    } aCases[] = {
        {SirfErrorMessage(2, 1, {17}), "Subframe error on PRN 17\n"},
        {SirfErrorMessage(4104, 2, {}),
         sSram + "Position and time checksum failure forced a cold start.\n"},
        {SirfErrorMessage(4104, 3, {}),
         sSram + "Clock offset checksum failure or clock offset value is out of range.\n"},
        {SirfErrorMessage(4104, 4, {}), sSram + "Receiver control flags had checksum failures.\n"},
        {SirfErrorMessage(4104, 9, {}), sSram + "Message type=9.\n"},
        {SirfErrorMessage(4105, 0, {}), "Failed battery-backing position because current "
                                        "navigation mode is not KFNav and not LSQFix.\n"},
        {SirfErrorMessage(4107, 0, {}), "Failed battery-backing position because current "
                                        "navigation mode is not KFNav and not LSQFix.\n"},
        {SirfErrorMessage(-3, 0, {}), "Error ID from receiver: -3\n"},
        {SirfErrorMessage(2, 1, {}), ""},
    };
    for (const CASE& c : aCases) {
        char szText[200];
        ::SIRFPROTOCOL::ErrorText(reinterpret_cast<const uint8_t*>(c.sPayload.data()),
                                  uint32_t(c.sPayload.size()), szText, sizeof(szText));
        EXPECT_EQ(szText, c.sText);
    }
    SysText("[GPS]\ntrace = 1\n");
    SIRFRECORDER driver;
    driver.Feed(SirfErrorMessage(7, 0, {}));
    EXPECT_NE(TraceText().find("SIRF Error packet: Error ID from receiver: 7\n"),
              std::string::npos);
}

TEST_F(SIRFPROTOCOL, AcknowledgementsAndRejectionsAreTraced)
{
    SysText("[GPS]\ntrace = 1\n");
    SIRFRECORDER driver;
    // 144 is the clock status poll sent on a tracker message, so tracing its answer would add
    // lines again and again. This check must come before the next feeds, whose own lines contain
    // "ACK'd". Commands are traced in hex: 128 as 80, 133 as 85.
    driver.Feed(SirfAck(144));
    EXPECT_EQ(TraceText().find("ACK'd"), std::string::npos) << "the clock poll's answer";
    driver.Feed(SirfAck(128));
    driver.Feed(SirfNack(133));
    std::string sTrace = TraceText();
    EXPECT_NE(sTrace.find("SIRF ACK'd command#80\n"), std::string::npos);
    EXPECT_NE(sTrace.find("SIRF NACK'd command#85\n"), std::string::npos);
}

TEST_F(SIRFPROTOCOL, TextsOfTheReceiver)
{
    SysText("[GPS]\ntrace = 1\n");
    SIRFRECORDER driver;
    DEBUGCAPTURE capture;
    driver.Feed(SirfVersion("GSW2 2.05.024-C1Prod1.1"));
    EXPECT_NE(TraceText().find("SIRF SW version packet received: GSW2 2.05.024-C1Prod1.1\n"),
              std::string::npos);
    EXPECT_EQ(sDebugOutput, "");
    driver.Feed(SirfVersion("2.3.2"));
    EXPECT_EQ(sDebugOutput, "Firmware: 2.3.2\n");
    // A version of 500 bytes and more is no version.
    driver.Feed(SirfVersion(std::string(499, 'v')));
    EXPECT_EQ(TraceText().find("vvvv"), std::string::npos);
    // The text ends where the message ends, or at a zero within it.
    sDebugOutput.clear();
    // Trailing blanks and line ends are stripped and one line end is added.
    driver.Feed(SirfDevelopment("Start mode: hot  \n\n"));
    driver.Feed(SirfDevelopment("no end"));
    driver.Feed(SirfDevelopment(std::string("cut\0here", 8)));
    driver.Feed(SirfDevelopment(std::string(2000, 'd')));
    const std::string sShort = "SIRF DEBUG: Start mode: hot\nSIRF DEBUG: no end\nSIRF DEBUG: cut\n";
    EXPECT_EQ(sDebugOutput.substr(0, sShort.size()), sShort);
    // The prefix's 12 characters and 8 of the text; where the 2000 are cut is left open.
    EXPECT_EQ(sDebugOutput.substr(sShort.size(), 20), "SIRF DEBUG: dddddddd");
    sDebugOutput.clear();
    // Unknown types are reported in hex, so 0x63 prints as 63. The time message and the types in
    // the list below pass silently.
    driver.Feed(std::string(1, char(0x63)));
    driver.Feed(std::string(1, char(1)));
    driver.Feed(SirfPpsTime(1, 2, 3));
    for (uint8_t n : {8, 9, 13, 18, 27, 28, 30, 41, 50})
        driver.Feed(std::string(1, char(n)));
    EXPECT_EQ(sDebugOutput, "Unknown packet type=63\nUnknown packet type=1\n");
}

TEST_F(SIRFPROTOCOL, TheReceiversFramesAreByteExact)
{
    SysText("[GPS]\ntrace = 1\n");
    // Declared before the driver so that the port exists at Open and, as locals are destroyed in
    // reverse, outlives it. The clock is fixed because the week and time of week go into the first
    // frame.
    GPSPTY pty(1);
    FIXEDCLOCK clock;
    SIRFRECORDER driver;
    driver.Cfg.nInitX = 4360953;
    driver.Cfg.nInitY = 579351;
    driver.Cfg.nInitZ = -4604558;
    driver.Cfg.nInitClockDrift = 94321;
    ASSERT_TRUE(driver.Cfg.Open()) << OpenFailure(driver);
    EXPECT_TRUE(driver.Protocol().InitReceiver());
    // Five frames in sending order: 80, 85, AA, 88, 84. Numbers are big-endian, negative ones in
    // two's complement: x 4360953 is 00 42 8A F9, z -4604558 is FF B9 BD 72, the time of week 1300
    // is 00 00 05 14. The first payload ends in 01, the reset configuration when a position is
    // stored. The explicit lengths keep the zeros, which would end a plain literal.
    std::string sExpected =
        SirfFrame(std::string("\x80\x00\x42\x8A\xF9\x00\x08\xD7\x17\xFF\xB9\xBD\x72\x00\x01\x70"
                              "\x71\x00\x00\x05\x14\x05\x4C\x0C\x01",
                              25)) +
        std::string("\xA0\xA2\x00\x07\x85\x01\x00\x00\x00\x00\x00\x00\x86\xB0\xB3", 15) +
        std::string("\xA0\xA2\x00\x06\xAA\x00\x01\x00\x00\x00\x00\xAB\xB0\xB3", 14) +
        std::string("\xA0\xA2\x00\x0E\x88", 5) + std::string(12, '\0') +
        std::string("\x01\x00\x89\xB0\xB3", 5) +
        std::string("\xA0\xA2\x00\x02\x84\x00\x00\x84\xB0\xB3", 10);
    // Takes exactly the 94 bytes expected, so that the next read starts at the clock poll.
    EXPECT_EQ(Hex(pty.Received(sExpected.size())), Hex(sExpected));
    EXPECT_EQ(driver.Cfg.nInitWeek, 1356);
    EXPECT_EQ(driver.Cfg.nInitTow, 1300);
    std::string sTrace = TraceText();
    for (const char* sz :
         {"before hot_reset",
          "send SIRF navinit params: cmd=1, x=4360953, y=579351, z=-4604558, "
          "week=1356, tow=1300, clk=94321",
          "after hot_reset", "before other_writes", "other_writes finished successfully"})
        EXPECT_NE(sTrace.find(sz), std::string::npos) << sz;

    // A tracker message polls the clock status.
    driver.Feed(SirfTracker(1356, 0, {{4, 0, 0, 40}}));
    EXPECT_EQ(Hex(pty.Received(10)),
              Hex(std::string("\xA0\xA2\x00\x02\x90\x00\x00\x90\xB0\xB3", 10)));
    driver.Cfg.Close();
}

TEST_F(SIRFPROTOCOL, WithoutAStoredPositionTheStartIsCold)
{
    GPSPTY pty(1);
    SIRFRECORDER driver;
    ASSERT_TRUE(driver.Cfg.Open()) << OpenFailure(driver);
    EXPECT_TRUE(driver.Protocol().InitReceiver());
    // The first frame: 25 bytes of payload and 8 around it. Its last payload byte, at offset 24,
    // is 2 because x, y and z were not set; with a position it was 1.
    std::string s = pty.Received(33);
    ASSERT_GE(s.size(), 33u);
    EXPECT_EQ(uint8_t(s[4]), 0x80);
    EXPECT_EQ(uint8_t(s[4 + 24]), 2) << "reset configuration";
    driver.Cfg.Close();
}

TEST_F(SIRFPROTOCOL, AFailedWriteFailsTheInitialisation)
{
    SysText("[GPS]\ntrace = 1\n");
    SIRFRECORDER driver; // no port open
    // The first write fails and ends the sequence there: the trace reaches "after hot_reset", and
    // the remaining frames are not tried.
    EXPECT_FALSE(driver.Protocol().InitReceiver());
    std::string sTrace = TraceText();
    EXPECT_NE(sTrace.find("after hot_reset"), std::string::npos);
    EXPECT_EQ(sTrace.find("before other_writes"), std::string::npos);
}

} // namespace sirftest

namespace sirftest
{

// The main thread's clock polls while the poll thread closes and opens the port again (a
// reconnection): a write finishes before the port goes or finds it closed, never a port
// half gone.
TEST_F(SIRFPROTOCOL, TheClockPollNeverMeetsAPortBeingClosed)
{
    GPSPTY pty(1);
    // Non-blocking, so that the draining loop below ends once the master is empty instead of
    // waiting for more.
    fcntl(pty.fdMaster, F_SETFL, fcntl(pty.fdMaster, F_GETFL) | O_NONBLOCK);
    SIRFRECORDER driver;
    ASSERT_TRUE(driver.Cfg.Open()) << OpenFailure(driver);
    std::atomic<bool> bDone{false};
    std::thread reconnecting([&] {
        for (int i = 0; i < 200; i++) {
            driver.Cfg.Close();
            driver.Cfg.Open();
        }
        bDone = true;
    });
    const std::string sTracker = SirfTracker(1356, 0, {{4, 0, 0, 40}});
    int nPolls = 0;
    char a[512];
    // The test passes by getting through without a crash or a hang while both threads use the
    // port. Each feed writes a clock poll, and the master is drained after it, since a full
    // terminal buffer could hold up the writes.
    while (!bDone) {
        driver.Feed(sTracker);
        nPolls++;
        while (read(pty.fdMaster, a, sizeof(a)) > 0) {
        }
    }
    reconnecting.join();
    driver.Cfg.Close();
    EXPECT_GT(nPolls, 0);
}

} // namespace sirftest
