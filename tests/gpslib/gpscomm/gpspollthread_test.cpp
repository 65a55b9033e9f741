// The poll thread: the recogniser and the reconnection pause as tables, autodetection over
// fake receivers on pseudo-terminals that speak only at their own speed, and the stream
// parser over a simulation file (queue, dropped packets, pacing, a failing initialisation).
#include "gpslib/gpscomm/gpsdriver.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/gpscomm/gpscommtesting.h"
#include "tests/tools/nmeawriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using POLLTHREAD = GPSTEST;
using AUTODETECT = GPSTEST;

std::string Gga(int nSecond)
{
    NMEAFIX fix;
    fix.dSecond = nSecond;
    return NmeaGGA(fix) + "\r\n";
}

// An NMEA source whose initialisation fails, counted.
class FAILINGINIT : public NMEACONTROLPROTOCOL
{
public:
    bool InitReceiver() override
    {
        nInits++;
        return false;
    }
    std::atomic<int> nInits{0};
};

// The queue as the poll thread leaves it: the driver's data reset on every change of
// receiving, which empties the queue, is left out.
struct QUEUEDRIVER : GPSDRIVER {
    void SetState(int nNewState) override { GPSCONNECTIONMANAGER::SetState(nNewState); }
};

// An NMEA source that notes the tick each sentence was read at.
class TIMEDNMEA : public NMEACONTROLPROTOCOL
{
public:
    bool ReadPacket(uint8_t* pBuffer, uint32_t* pSize) override
    {
        bool b = NMEACONTROLPROTOCOL::ReadPacket(pBuffer, pSize);
        if (b && aTicks.size() < 8)
            aTicks.push_back(nGpsNow);
        nRead++;
        return b;
    }
    std::vector<uint32_t> aTicks; // poll thread only until nRead says 8 were read
    std::atomic<int> nRead{0};
};

} // namespace

TEST(AUTODETECTRECOGNISER, TwoBytesNameTheProtocol)
{
    struct CASE {
        std::string sBytes;
        int nProtocol;
        size_t nAt; // bytes looked at when it answered
    } aCases[] = {
        {"$GP", 1, 3},        {"$$GP", 0, 4},         {"x$$GPGGA", 0, 8},
        {"\xA0\xA2", 2, 2},   {"\xA0\xA0\xA2", 0, 3}, {"\xA0\xA0\xA2xx\xA0\xA2", 2, 7},
        {"$G\xA0\xA2", 2, 4}, {"$\xA0\xA2", 2, 3},    {"\xA0$GP", 1, 4},
        {"$GxP", 0, 4},       {"$GN", 1, 3},          {"x$GL$GN", 1, 7},
    };
    for (const CASE& c : aCases) {
        int nState = 0, nFound = 0;
        size_t n = 0;
        while (n < c.sBytes.size() && !nFound)
            nFound = GPSCONNECTIONMANAGER::RecogniseByte(&nState, uint8_t(c.sBytes[n++]));
        EXPECT_EQ(nFound, c.nProtocol) << c.sBytes;
        EXPECT_EQ(n, c.nAt) << c.sBytes;
    }
}

TEST(RECONNECTPAUSE, GrowsWithTheAttemptsUpToHalfAMinute)
{
    const std::pair<int, uint32_t> aCases[] = {
        {0, 0},      {1, 0},      {2, 500},    {3, 500},    {4, 2000},   {5, 2000},
        {10, 12500}, {11, 12500}, {15, 24500}, {16, 30000}, {17, 30000}, {1000, 30000}};
    for (const auto& c : aCases)
        EXPECT_EQ(GPSCONNECTIONMANAGER::ReconnectPause(c.first), c.second) << c.first;
}

TEST_F(AUTODETECT, ASirfReceiverOnCom4AfterThreePortsOfNoise)
{
    SysText("[GPS]\ntrace = 1\n");
    FAKERECEIVER com1(1, B4800, ""), com2(2, B9600, ""), com3(3, B57600, "");
    FAKERECEIVER com4(4, B57600, std::string("\xA0\xA2\x00\x02\x02\x00\x00\x02\xB0\xB3", 10));
    GPSDRIVER driver;
    ASSERT_TRUE(driver.StartAutodetect());
    ASSERT_TRUE(WaitFor([&] {
        return TraceText().find("autodetect was finished successfully") != std::string::npos;
    }));
    // The port stays open for the stream parser, which queues the receiver's frames.
    EXPECT_TRUE(WaitFor([&] { return driver.nWriteIndex.load() >= 2; }));
    EXPECT_EQ(driver.aPackets[0][0], 2);
    EXPECT_EQ(driver.anPacketLengths[0], 2u);
    driver.Stop();
    std::string sTrace = TraceText();
    EXPECT_NE(sTrace.find("autodetect was finished successfully (port:4 baud:57600 prot:2)"),
              std::string::npos);
    for (int nPort = 1; nPort <= 3; nPort++)
        for (int nBaud : {4800, 9600, 19200, 38400, 57600}) {
            std::string s = "autodetect testing port:" + std::to_string(nPort) +
                            "  baud:" + std::to_string(nBaud) + "\n";
            EXPECT_NE(sTrace.find(s), std::string::npos) << s;
        }
    EXPECT_NE(sTrace.find("autodetect testing port:4  baud:57600"), std::string::npos);
    EXPECT_EQ(sTrace.find("autodetect testing port:5"), std::string::npos);
    EXPECT_STREQ(driver.Cfg.GetProtocol()->GetName(), "SIRF");
    EXPECT_EQ(driver.Cfg.nPort, 4);
    EXPECT_EQ(driver.Cfg.nSpeed, 57600);
    EXPECT_FALSE(driver.IsThreadRunning());
}

TEST_F(AUTODETECT, NothingFoundRestoresTheSettings)
{
    SysText("[GPS]\ntrace = 1\n");
    GPSDRIVER driver;
    driver.Cfg.SetConnection(3, 9600, "NMEA");
    ASSERT_TRUE(driver.StartAutodetect());
    ASSERT_TRUE(WaitFor([&] { return !driver.IsThreadRunning(); }));
    EXPECT_NE(TraceText().find("autodetect FAILED"), std::string::npos);
    EXPECT_EQ(driver.GetState(), GPSSTATE_DISCONNECTED) << "the thread's end";
    EXPECT_STREQ(driver.Cfg.GetProtocol()->GetName(), "NMEA");
    EXPECT_EQ(driver.Cfg.nPort, 3);
    EXPECT_EQ(driver.Cfg.nSpeed, 9600);
    driver.Stop();
}

TEST_F(POLLTHREAD, QueueKeepsFifteenAndDropsWhatComesWhileFull)
{
    SysText("[GPS]\ntrace = 1\n");
    std::string sFile;
    for (int i = 0; i < 20; i++)
        sFile += NmeaSentence("GPTXT,01,01,02," + std::to_string(i)) + "\r\n";
    std::ofstream(sFolder + "/sim.nmea") << sFile;
    QUEUEDRIVER driver;
    FAILINGINIT failing;
    failing.AttachConnection(&driver);
    driver.Cfg.SetConnection(1, 4800, "NMEA");
    driver.Cfg.pProtocol = &failing;
    snprintf(driver.Cfg.szSimulationFile, sizeof(driver.Cfg.szSimulationFile), "sim.nmea");
    ASSERT_TRUE(driver.Start(0));
    // Nobody drains: a packet past the fifteenth is dropped once its wait for room ends.
    ASSERT_TRUE(WaitFor([&] { return driver.GetDroppedPackets() >= 1; }));
    driver.Stop();
    EXPECT_EQ(driver.nReadIndex.load(), 0u);
    EXPECT_EQ(driver.nWriteIndex.load(), 15u);
    // The failed initialisation reconnected: the file starts again after its first sentence.
    for (int i = 0; i < 15; i++) {
        std::string sExpected = NmeaSentence("GPTXT,01,01,02," + std::to_string(i ? i - 1 : 0));
        EXPECT_EQ(
            std::string(reinterpret_cast<char*>(driver.aPackets[i]), driver.anPacketLengths[i]),
            sExpected);
    }
    EXPECT_EQ(failing.nInits.load(), 1) << "once per run of the stream parser";
    std::string sTrace = TraceText();
    for (const char* sz :
         {"protocol init failed", "reconnect start", "packet queue full",
          "driver state changed: SIMULATION_PLAY", "poll thread aborted", "stream parser exit"})
        EXPECT_NE(sTrace.find(sz), std::string::npos) << sz;
    EXPECT_EQ(driver.GetState(), GPSSTATE_DISCONNECTED);
}

TEST_F(POLLTHREAD, ASimulationFileReplaysOneGgaASecondAfterSkipto)
{
    SysText("[GPS]\ntrace = 0\n[debug]\nskipto = 3\n");
    std::string sFile;
    for (int i = 0; i < 8; i++)
        sFile += Gga(i);
    std::ofstream(sFolder + "/sim.nmea") << sFile;
    GPSDRIVER driver;
    TIMEDNMEA timed;
    timed.AttachConnection(&driver);
    driver.Cfg.SetConnection(1, 4800, "NMEA");
    driver.Cfg.pProtocol = &timed;
    snprintf(driver.Cfg.szSimulationFile, sizeof(driver.Cfg.szSimulationFile), "sim.nmea");
    ASSERT_TRUE(driver.Start(0));
    ASSERT_TRUE(WaitFor([&] { return timed.nRead.load() >= 9; }));
    driver.Stop();
    ASSERT_EQ(timed.aTicks.size(), 8u);
    // The first sets the clock and three come fast; from the fifth on each waits for the
    // second after the one before. Paced, the first five would span four seconds: a busy
    // machine delays the fast ones by far less than two.
    EXPECT_LT(timed.aTicks[4] - timed.aTicks[0], 2000u);
    for (int i = 5; i < 8; i++)
        EXPECT_GE(timed.aTicks[size_t(i)] - timed.aTicks[size_t(i) - 1], 1000u) << i;
}

TEST_F(AUTODETECT, AStopEndsItWellWithinTheWatchdog)
{
    SysText("[GPS]\ntrace = 1\n");
    FAKERECEIVER com1(1, B4800, ""), com2(2, B4800, "");
    GPSDRIVER driver;
    ASSERT_TRUE(driver.StartAutodetect());
    ASSERT_TRUE(WaitFor(
        [&] { return TraceText().find("autodetect testing port:2") != std::string::npos; }));
    driver.Stop();
    EXPECT_FALSE(driver.IsThreadRunning());
    std::string sTrace = TraceText();
    EXPECT_NE(sTrace.find("autodetect aborted"), std::string::npos);
    EXPECT_NE(sTrace.find("poll thread aborted"), std::string::npos);
    EXPECT_EQ(sTrace.find("terminating poll thread"), std::string::npos);
    EXPECT_EQ(driver.GetState(), GPSSTATE_OFFLINE);
}

TEST_F(POLLTHREAD, AReceiverThatGoesAwayMakesTheThreadReconnect)
{
    SysText("[GPS]\ntrace = 1\n");
    std::string sSentences;
    for (int i = 0; i < 10; i++)
        sSentences += Gga(i);
    FAKERECEIVER com1(1, B4800, sSentences);
    GPSDRIVER driver;
    driver.Cfg.SetConnection(1, 4800, "NMEA");
    ASSERT_TRUE(driver.Start(0));
    ASSERT_TRUE(WaitFor([&] { return driver.nWriteIndex.load() >= 3; }));
    EXPECT_EQ(driver.GetState(), GPSSTATE_CONNECTED);
    com1.Unplug();
    ASSERT_TRUE(
        WaitFor([&] { return TraceText().find("reconnecting: 1 attempts") != std::string::npos; }));
    driver.Stop();
    std::string sTrace = TraceText();
    for (const char* sz : {"getpacket exit: readpacket returned false", "0 byte read",
                           "reconnect start", "driver state changed: DISCONNECTED"})
        EXPECT_NE(sTrace.find(sz), std::string::npos) << sz;
    EXPECT_EQ(sTrace.find("terminating poll thread"), std::string::npos);
}
