// The GPS settings and the serial connection: "sys.txt" and the user database's blob, the
// port's line settings and time-outs on pseudo-terminals, and the errors the reads, writes
// and opens report.
#include "gpslib/geodb/bitwriter.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/tmcmanager/tmcreceiver.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/gpscomm/gpscommtesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <termios.h>
#include <vector>

namespace
{

// Field by field: the record has padding that tcgetattr leaves as it finds it.
bool SameTermios(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
           memcmp(a.c_cc, b.c_cc, sizeof(a.c_cc)) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// The manager keeps its error text in 16-bit characters; this makes it comparable with plain
// literals.
std::string ErrorText(const GPSCONNECTIONMANAGER& m)
{
    return GpsNarrow(m.GetError().szText);
}

// The suites, named after what they test (the settings class keeps its own name outside).
using GPSCFG = GPSTEST;
using SERIALPORT = GPSTEST;

// One text for "sys.txt" and the settings that Load() must make of it. The members after szSys are
// expected values, not input.
struct SYSCASE {
    const char* szSys;
    const char* szProtocol; // null: none chosen
    int nSpeed, nPort, nTmcPort, nTmcSpeed;
    const char* szSimulation;
    // The order here differs from that of the "initgps" key, which gives X, Y, Z, week, time of
    // week and then clock drift. So "1, 2, 3, 4, 5, 6" is expected as {1, 2, 3, 6, 4, 5}.
    int aInit[6]; // X, Y, Z, clock drift, week, time of week
    int nLogging, nIgnore;
};

TEST_F(GPSCFG, SettingsFromSysTxt)
{
    // Protocol names match in either case. A chosen protocol without port keys gets port 1 at
    // 4800, and the TMC pair follows the GPS port unless it has keys of its own. An unknown name
    // such as "garmin" leaves port and speed at 0, yet the TMC port still takes com_port. Logging
    // is read even without a protocol.
    const SYSCASE aCases[] = {
        {"[GPS]\nprotocol = \"sirf\"\n", "SIRF", 4800, 1, 1, 4800, "", {}, 0, 0},
        {"[GPS_COMMUNICATION]\nprotocol = \"NMEA\"\ncom_port = 3\ncom_port_speed = 9600\n"
         "simulator = \"sim.nmea\"\ninitgps = 1, 2, 3, 4, 5, 6\nlogging = 1\n"
         "ignore_checksums = 1\n",
         "NMEA",
         9600,
         3,
         3,
         9600,
         "sim.nmea",
         {1, 2, 3, 6, 4, 5},
         1,
         1},
        {"[GPS]\nprotocol = \"GnsNmea\"\ntmc_port = 7\ntmc_port_speed = 19200\n",
         "NMEA",
         4800,
         1,
         7,
         19200,
         "",
         {},
         0,
         0},
        {"[GPS]\nprotocol = \"garmin\"\ncom_port = 3\n", nullptr, 0, 0, 3, 4800, "", {}, 0, 0},
        {"[GPS]\ncom_port = 3\nlogging = 1\n", nullptr, 0, 0, 0, 0, "", {}, 1, 0},
        {"", nullptr, 0, 0, 0, 0, "", {}, 0, 0},
        // "GPS" comes first when both are there.
        {"[GPS_COMMUNICATION]\nprotocol = \"NMEA\"\n[GPS]\nprotocol = \"SIRF\"\ncom_port = 2\n",
         "SIRF",
         4800,
         2,
         2,
         4800,
         "",
         {},
         0,
         0},
    };
    for (const SYSCASE& c : aCases) {
        SCOPED_TRACE(c.szSys);
        // The ini reader adds each text to what it already holds, so without new globals the keys
        // of one case would leak into the next.
        DestroyAppGlobals();
        CreateAppGlobals();
        SysText(c.szSys);
        GPSDRIVER driver;
        driver.Cfg.Load();
        ::GPSCFG& cfg = driver.Cfg;
        if (c.szProtocol) {
            ASSERT_NE(cfg.GetProtocol(), nullptr);
            EXPECT_STREQ(cfg.GetProtocol()->GetName(), c.szProtocol);
            EXPECT_EQ(cfg.GetProtocol()->GetDriver(), &driver);
        } else {
            EXPECT_EQ(cfg.GetProtocol(), nullptr);
        }
        EXPECT_EQ(cfg.nSpeed, c.nSpeed);
        EXPECT_EQ(cfg.nPort, c.nPort);
        // Rows with neither a protocol nor a TMC port leave the TMC pair unchecked; their zeros
        // are no promise about those two fields.
        if (c.szProtocol || c.nTmcPort) {
            EXPECT_EQ(cfg.nTmcPort, c.nTmcPort);
            EXPECT_EQ(cfg.nTmcSpeed, c.nTmcSpeed);
        }
        EXPECT_STREQ(cfg.szSimulationFile, c.szSimulation);
        const int aInit[6] = {cfg.nInitX,          cfg.nInitY,    cfg.nInitZ,
                              cfg.nInitClockDrift, cfg.nInitWeek, cfg.nInitTow};
        EXPECT_EQ(std::vector<int>(aInit, aInit + 6), std::vector<int>(c.aInit, c.aInit + 6));
        EXPECT_EQ(cfg.logging, c.nLogging);
        EXPECT_EQ(cfg.ignore_checksums, c.nIgnore);
    }
    EXPECT_FALSE(TraceFileExists()) << "no \"trace\" key, no trace log";
}

// "sys.txt" names no protocol here, only the trace switch, so Load() has to turn to the blob. The
// first driver is gone before the second loads, which means the values can only have come through
// the user database.
TEST_F(GPSCFG, TheBlobRoundTripsWithItsTraceLines)
{
    OpenUserDB();
    SysText("[GPS]\ntrace = 1\n");
    {
        GPSDRIVER driver;
        driver.Cfg.Load();
        EXPECT_EQ(driver.Cfg.GetProtocol(), nullptr) << "no protocol and no blob";
        driver.Cfg.SetConnection(4, 38400, "sirf");
        driver.Cfg.nInitX = 4201000;
        driver.Cfg.nInitY = 172000;
        driver.Cfg.nInitZ = -4780000;
        driver.Cfg.nInitClockDrift = 96000;
        driver.Cfg.nInitWeek = 1385;
        driver.Cfg.nInitTow = 23456700;
        driver.Cfg.Save();
    }
    GPSDRIVER driver;
    driver.Cfg.Load();
    ASSERT_NE(driver.Cfg.GetProtocol(), nullptr);
    EXPECT_STREQ(driver.Cfg.GetProtocol()->GetName(), "SIRF");
    EXPECT_EQ(driver.Cfg.nSpeed, 38400);
    EXPECT_EQ(driver.Cfg.nPort, 4);
    // A negative coordinate shows that the sign survives storing.
    EXPECT_EQ(driver.Cfg.nInitZ, -4780000);
    EXPECT_EQ(driver.Cfg.nInitTow, 23456700);
    EXPECT_EQ(driver.Cfg.nInitClockDrift, 96000);
    std::string sTrace = TraceText();
    // Saving and loading must trace the same text, so one string serves both searches. It lists
    // the clock drift last, unlike the order in which the fields were set above.
    const char* szParams = "x=4201000, y=172000, z=-4780000, week=1385, tow=23456700, clk=96000";
    EXPECT_NE(sTrace.find(std::string("saved navinit params: ") + szParams), std::string::npos);
    EXPECT_NE(sTrace.find(std::string("loaded init params: ") + szParams), std::string::npos);
    EXPECT_NE(sTrace.find("current settings port:4 speed:38400"), std::string::npos);

    // The GNS source is stored by the name that chooses it again.
    driver.Cfg.SetConnection(2, 9600, "GNSNMEA");
    driver.Cfg.Save();
    driver.Cfg.Load();
    // Compared by address, because GetName() gives "NMEA" for the GNS source as well and could not
    // tell the two apart.
    EXPECT_EQ(driver.Cfg.GetProtocol(), &driver.Cfg.GnsProtocol);
    // No protocol: an empty name, speed and port 0.
    driver.Cfg.SetConnection(2, 9600, "");
    driver.Cfg.Save();
    driver.Cfg.Load();
    EXPECT_EQ(driver.Cfg.GetProtocol(), nullptr);
}

TEST_F(GPSCFG, ABlobIsReadWithinItsRowOnly)
{
    OpenUserDB();
    GPSDRIVER driver;
    // Writes a settings row by hand: a length byte, the name without a terminating null, then
    // integers counting up from 4800. The length is passed apart from the name so that a case can
    // claim more characters than the row holds.
    auto Blob = [](int nNameLength, const char* szName, int nInts) {
        BITWRITER w;
        w.WriteByte(DWORD(nNameLength));
        for (const char* p = szName; *p; p++)
            w.WriteByte(DWORD(uint8_t(*p)));
        for (int i = 0; i < nInts; i++)
            w.WriteInt(DWORD(4800 + i));
        return theState->SaveBlob("GPS", 1, &w);
    };
    struct CASE {
        int nNameLength;
        const char* szName;
        int nInts;
        bool bChosen;
    } aCases[] = {
        {4, "NMEA", 8, true},
        {4, "NMEA", 7, false},   // short by one value
        {200, "NMEA", 8, false}, // the name runs past the row
        {0, "", 0, false},
    };
    for (const CASE& c : aCases) {
        // Gives each case its own number: 4 * 100 + 8 = 408 for the whole row, then 407, 20008 and
        // 0.
        SCOPED_TRACE(c.nNameLength * 100 + c.nInts);
        ASSERT_EQ(Blob(c.nNameLength, c.szName, c.nInts), 0);
        // The same driver loads every row, so the second case also shows that a row cut short
        // drops the protocol chosen by the first.
        driver.Cfg.Load();
        EXPECT_EQ(driver.Cfg.GetProtocol() != nullptr, c.bChosen);
    }
}

TEST_F(GPSCFG, PortZeroOpensWithoutTheSystem)
{
    SysText("[GPS]\ntrace = 1\n");
    GPSDRIVER driver;
    driver.Cfg.SetConnection(0, 4800, "NMEA");
    // Success from Open() does not mean that there is a port: with port 0 it returns true while
    // IsOpen() stays false, and no opening is traced.
    EXPECT_TRUE(driver.Cfg.Open());
    EXPECT_FALSE(driver.Cfg.IsOpen());
    EXPECT_EQ(TraceText().find("opening port"), std::string::npos);
    char c;
    EXPECT_FALSE(driver.Cfg.Read(&c, 1)) << "nothing to read from";
    // Reading without a port is reported as an internal error, not as a time-out.
    EXPECT_EQ(driver.GetError().nCode, GPSERROR_INTERNAL);
}

TEST_F(GPSCFG, OpenErrorsNameTheSystemError)
{
    GPSPTY pty(1);
    GPSDRIVER first, second, third;
    first.Cfg.SetConnection(1, 4800, "NMEA");
    ASSERT_TRUE(first.Cfg.Open()) << OpenFailure(first);
    // A second opener, also a privileged one, is refused.
    second.Cfg.SetConnection(1, 4800, "NMEA");
    EXPECT_FALSE(second.Cfg.Open());
    EXPECT_EQ(second.GetError().nCode, GPSERROR_PORT_OPEN);
    // Searching with rfind from position 0 tests only how the text begins, which leaves the
    // system's error number open.
    EXPECT_EQ(ErrorText(second).rfind("Port open error oserror: 0x", 0), 0u) << ErrorText(second);
    // A failed open must also take back the "opening" state, or the manager would seem busy for
    // good.
    EXPECT_FALSE(second.Cfg.IsOpening());
    first.Cfg.Close();
    EXPECT_TRUE(second.Cfg.Open()) << "free again once closed";
    second.Cfg.Close();
    // A port that names no device.
    third.Cfg.SetConnection(7, 4800, "NMEA");
    EXPECT_FALSE(third.Cfg.Open());
    // Error 2 is ENOENT: no pseudo-terminal was mapped to COM7.
    EXPECT_EQ(ErrorText(third), "Port open error oserror: 0x00000002");
    // A simulation file that is not there.
    third.Cfg.szSimulationFile[0] = 0;
    strcpy(third.Cfg.szSimulationFile, "missing.nmea");
    // The connection is still set to port 7, but with a simulation file named the open goes to the
    // file, as the error text shows.
    EXPECT_FALSE(third.Cfg.Open());
    EXPECT_EQ(ErrorText(third), "Simulation file open error oserror: 0x00000002");
}

TEST_F(GPSCFG, WriteTimeoutFollowsTheSpeedAndReadsTimeOut)
{
    GPSPTY pty(2);
    GPSDRIVER driver;
    // Speed and expected write time-out per byte in milliseconds. The values fit 19200 / speed
    // rounded down: 4800 gives 4, 19200 gives 1, and from 38400 on it is 0.
    const int aSpeeds[][2] = {{4800, 4}, {9600, 2}, {19200, 1}, {38400, 0}, {57600, 0}};
    for (const auto& speed : aSpeeds) {
        driver.Cfg.SetConnection(2, speed[0], "NMEA");
        ASSERT_TRUE(driver.Cfg.Open()) << speed[0];
        ZQOSSERIALTIMEOUTS to;
        ZQOSGetSerialTimeouts(driver.Cfg.hSerialPort, &to);
        EXPECT_EQ(to.nWriteTotalMultiplier, uint32_t(speed[1])) << speed[0];
        EXPECT_EQ(to.nWriteTotalConstant, 0u);
        EXPECT_EQ(to.nReadTotalConstant, 1000u);
        EXPECT_EQ(to.nReadInterval, UINT32_MAX);
        driver.Cfg.Close();
    }
    driver.Cfg.SetConnection(2, 4800, "NMEA");
    ASSERT_TRUE(driver.Cfg.Open()) << OpenFailure(driver);
    pty.Send("$GP");
    // Zeroed and longer than the three bytes read, so that the text ends in a null for the
    // comparison.
    char a[8] = {};
    EXPECT_TRUE(driver.Cfg.Read(a, 3));
    EXPECT_STREQ(a, "$GP");
    // Nothing comes: the port waits 1 ms a try, the clock moves 100 ms a pause.
    driver.Cfg.SetReadTimeout(1);
    ZQOSSERIALTIMEOUTS to;
    ZQOSGetSerialTimeouts(driver.Cfg.hSerialPort, &to);
    // The new time-out reaches a port that is already open; no second Open() is needed.
    EXPECT_EQ(to.nReadTotalConstant, 1u);
    EXPECT_FALSE(driver.Cfg.Read(a, 1));
    EXPECT_EQ(ErrorText(driver), "Timeout error on data stream");
    // A read that timed out leaves the connection open, so writing still works.
    EXPECT_TRUE(driver.Cfg.Write("$PSRF", 5));
    EXPECT_EQ(pty.Received(5), "$PSRF");
    driver.Cfg.Close();
    EXPECT_FALSE(driver.Cfg.Write("x", 1));
    // The error record now holds this failure in place of the time-out from before.
    EXPECT_EQ(driver.GetError().nCode, GPSERROR_INTERNAL);
}

TEST_F(GPSCFG, AnAbortStopsAReconnection)
{
    SysText("[GPS]\ntrace = 1\n");
    GPSPTY pty(1);
    GPSDRIVER driver;
    driver.Cfg.SetConnection(1, 4800, "NMEA");
    ASSERT_TRUE(driver.Cfg.Open()) << OpenFailure(driver);
    // Asked for before Reconnect() runs, on the same thread, so the outcome does not hang on
    // timing. Reconnect() then gives up with the port closed instead of keeping the old
    // connection.
    driver.Cfg.RequestAbort();
    EXPECT_FALSE(driver.Cfg.Reconnect());
    EXPECT_FALSE(driver.Cfg.IsOpen());
    EXPECT_NE(TraceText().find("reconnect aborted"), std::string::npos);
    EXPECT_TRUE(driver.Cfg.Open()) << "an open clears the request";
    EXPECT_TRUE(driver.Cfg.Reconnect());
    driver.Cfg.Close();
}

// ---- The line settings on the port -------------------------------------------------------

TEST_F(SERIALPORT, LineSettingsAreRaw8N1AndRestoredOnClose)
{
    GPSPTY pty(3);
    termios before;
    // Read through the test's own slave descriptor, which sees the same terminal as the port under
    // test. Taken once before the first open, so every later close is measured against the
    // untouched settings.
    ASSERT_EQ(tcgetattr(pty.fdSlave, &before), 0);
    GPSDRIVER driver;
    const std::pair<int, speed_t> aSpeeds[] = {{4800, B4800}, {9600, B9600}, {57600, B57600}};
    for (const auto& speed : aSpeeds) {
        SCOPED_TRACE(speed.first);
        driver.Cfg.SetConnection(3, speed.first, "NMEA");
        ASSERT_TRUE(driver.Cfg.Open()) << OpenFailure(driver);
        termios t;
        ASSERT_EQ(tcgetattr(pty.fdSlave, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), speed.second);
        EXPECT_EQ(cfgetispeed(&t), speed.second);
        // The mask takes in the bits that must be off as well: no parity, one stop bit and no
        // hardware flow control. CLOCAL ignores the modem lines and CREAD lets the port receive.
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD),
                  tcflag_t(CS8 | CLOCAL | CREAD));
        // Without ICANON bytes arrive at once instead of by the line, and without ISIG a byte such
        // as 0x03 raises no signal.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // Each of these flags would damage binary data: flow control swallows 0x11 and 0x13, ICRNL
        // turns 0x0D into 0x0A, and ISTRIP cuts the eighth bit.
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        driver.Cfg.Close();
        ASSERT_EQ(tcgetattr(pty.fdSlave, &t), 0);
        EXPECT_EQ(SameTermios(t, before), true) << "the saved settings are back";
    }
}

// The receiver library's start parameter is a setting of the GPS section, 0 unless given.
TEST_F(GPSCFG, TheTrafficLibrarysStartParameterIsASetting)
{
    // The last case shows that the parameter needs no protocol, is also found in the longer
    // section name, and may be negative.
    const std::pair<const char*, int> aCases[] = {
        {"[GPS]\nprotocol = \"NMEA\"\n", 0},
        {"[GPS]\nprotocol = \"NMEA\"\ntmc_start_param = 7\n", 7},
        {"[GPS_COMMUNICATION]\ntmc_start_param = -2\n", -2},
    };
    for (const auto& c : aCases) {
        // New globals are needed for each text: a 7 left in "GPS" would win over the -2 in
        // "GPS_COMMUNICATION".
        DestroyAppGlobals();
        CreateAppGlobals();
        SysText(c.first);
        GPSDRIVER driver;
        driver.Cfg.Load();
        ASSERT_NE(theTmcReceiver, nullptr);
        // Load() hands this setting on to the global receiver object, so that is where the test
        // looks for it.
        EXPECT_EQ(theTmcReceiver->nStartParameter, c.second) << c.first;
    }
}

} // namespace
