// The SiRF protocol on real receivers' logs of the gpsd project (third_party/gpsd): written
// into a fake receiver at 57600 baud, every frame reaches the packet queue; decoded, every
// navigation message agrees with what gpsd's own decoder reports on the same bytes.
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/sirfprotocol.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/gpscomm/gpscommtesting.h"
#include "tests/gpslib/gpscomm/gpsdpeer.h"
#include "tests/tools/sirfwriter.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace sirflogs
{

using GPSDLOGS = GPSTEST;

const int LINE_BYTES_PER_SECOND = 5760; // 57600 baud, ten bits a byte

// A log's bytes after its "#" header.
std::string LogBytes(const char* szName)
{
    std::string s = ZQReadFileText(std::string(ZQ_SOURCE_DIR) + "/third_party/gpsd/" + szName);
    size_t n = 0;
    while (n < s.size() && s[n] == '#') {
        size_t nEnd = s.find('\n', n);
        n = nEnd == std::string::npos ? s.size() : nEnd + 1;
    }
    return s.substr(n);
}

// The payloads of the whole frames in a byte stream, cut by a reader of the test's own.
std::vector<std::string> CutFrames(const std::string& s)
{
    std::vector<std::string> a;
    size_t n = 0;
    while (n + 8 <= s.size()) {
        if (uint8_t(s[n]) != 0xA0 || uint8_t(s[n + 1]) != 0xA2) {
            n++;
            continue;
        }
        size_t nLength = size_t(uint8_t(s[n + 2])) << 8 | uint8_t(s[n + 3]);
        if (n + 8 + nLength > s.size()) {
            n++;
            continue;
        }
        std::string sPayload = s.substr(n + 4, nLength);
        uint16_t nSum = uint16_t(uint8_t(s[n + 4 + nLength]) << 8 | uint8_t(s[n + 5 + nLength]));
        if (nSum != SirfChecksum(sPayload) || uint8_t(s[n + 6 + nLength]) != 0xB0 ||
            uint8_t(s[n + 7 + nLength]) != 0xB3) {
            n++;
            continue;
        }
        a.push_back(sPayload);
        n += 8 + nLength;
    }
    return a;
}

// A driver on the SiRF protocol whose packets are handed in by the test.
struct SIRFLOGDRIVER : GPSDRIVER {
    SIRFLOGDRIVER() { Cfg.SetConnection(1, 57600, "SIRF"); }
    void Feed(const std::string& sPayload)
    {
        std::vector<uint8_t> a(sPayload.begin(), sPayload.end());
        Cfg.SirfProtocol.ProcessPacket(a.data(), uint32_t(a.size()));
    }
};

// The frames our reader takes out of the log, read from it as a simulation file.
std::vector<std::string> ReadFrames(const std::string& sFolder, const std::string& sBytes)
{
    std::ofstream(sFolder + "/log.bin", std::ios::binary) << sBytes;
    SIRFLOGDRIVER driver;
    snprintf(driver.Cfg.szSimulationFile, sizeof(driver.Cfg.szSimulationFile), "log.bin");
    std::vector<std::string> a;
    if (!driver.Cfg.Open())
        return a;
    for (;;) {
        uint8_t aBuffer[GPS_PACKET_BYTES];
        uint32_t nSize = sizeof(aBuffer);
        if (driver.Cfg.SirfProtocol.ReadPacket(aBuffer, &nSize))
            a.emplace_back(reinterpret_cast<char*>(aBuffer), nSize);
        else if (driver.GetError().nCode != GPSERROR_CRC)
            break;
    }
    driver.Cfg.Close();
    return a;
}

int32_t PayloadS32(const std::string& s, size_t n)
{
    return int32_t(uint32_t(uint8_t(s[n])) << 24 | uint32_t(uint8_t(s[n + 1])) << 16 |
                   uint32_t(uint8_t(s[n + 2])) << 8 | uint8_t(s[n + 3]));
}

// The gpsd TPV of a navigation message: the same ECEF position at the same time of day.
const std::string* FindTpv(const std::vector<std::string>& aLines, const std::string& sNav,
                           long nTimeOfDay)
{
    for (const std::string& sLine : aLines) {
        double x, y, z;
        if (sLine.find("\"class\":\"TPV\"") == std::string::npos ||
            !JsonNumber(sLine, "ecefx", &x) || !JsonNumber(sLine, "ecefy", &y) ||
            !JsonNumber(sLine, "ecefz", &z))
            continue;
        if (x == PayloadS32(sNav, 1) && y == PayloadS32(sNav, 5) && z == PayloadS32(sNav, 9) &&
            (nTimeOfDay < 0 || ReportTimeOfDay(sLine) == nTimeOfDay))
            return &sLine;
    }
    return nullptr;
}

// Our UTC time of day as gpsd gives it: gpsd counts the 18 leap seconds it knows for
// every log, the program the 13 its receivers have always been started with.
long GpsdTimeOfDay(const GPSDATA& d)
{
    const long nDay = 86400000, nLeapSecondsApart = 5000;
    long nOurs = ((d.nHour * 60L + d.nMinute) * 60 + d.nSecond) * 1000 + d.nMillisecond;
    return (nOurs - nLeapSecondsApart + nDay) % nDay;
}

// A receiver that sends its position in a message of its own as well: gpsd reports that one,
// without ECEF, at the same instant (to 10 ms; the other message's time is the receiver's
// UTC).
bool GpsdHasOtherFixAt(const std::vector<std::string>& aLines, const GPSDATA& d)
{
    long nOurs = ((d.nHour * 60L + d.nMinute) * 60 + d.nSecond) * 1000 + d.nMillisecond;
    for (const std::string& sLine : aLines)
        if (sLine.find("\"class\":\"TPV\"") != std::string::npos &&
            sLine.find("\"ecefx\"") == std::string::npos &&
            labs(ReportTimeOfDay(sLine) - nOurs) <= 10)
            return true;
    return false;
}

void CompareFix(const std::string& sTpv, const GPSDATA& d)
{
    SCOPED_TRACE(sTpv);
    double dLat = 0, dLon = 0, dAlt = 0, dSpeed = 0;
    ASSERT_TRUE(JsonNumber(sTpv, "lat", &dLat) && JsonNumber(sTpv, "lon", &dLon));
    EXPECT_NEAR(d.Position.dLatitude, dLat, 1e-7);
    EXPECT_NEAR(d.Position.dLongitude, dLon, 1e-7);
    // Our ellipsoid's axis is 0.4 m longer than WGS 84's: heights above it are 0.4 m less.
    if (JsonNumber(sTpv, "altHAE", &dAlt)) {
        EXPECT_NEAR(d.Position.dAltitude, dAlt - 0.4, 0.05);
    }
    if (JsonNumber(sTpv, "speed", &dSpeed)) {
        if (d.dSpeed == 0) {
            EXPECT_LT(dSpeed * 3.6, GPS_MIN_SPEED + 0.05) << "only a standing vehicle has none";
        } else {
            EXPECT_NEAR(d.dSpeed, dSpeed * 3.6, 0.05);
        }
    }
}

// Each satellite gpsd hears is in our table as it says; one it does not hear is not.
void CompareSky(const std::string& sSky, const GPSSATELLITES& sats)
{
    SCOPED_TRACE(sSky);
    for (const GPSDSATELLITE& sat : GpsdSatellites(sSky)) {
        int i = 0;
        while (i < sats.nChannels && sats.nPRN[i] != sat.nPRN)
            i++;
        if (sat.dSNR == 0) {
            EXPECT_EQ(i, int(sats.nChannels)) << sat.nPRN;
            continue;
        }
        ASSERT_LT(i, int(sats.nChannels)) << sat.nPRN;
        EXPECT_DOUBLE_EQ(sats.dElevation[i], sat.dElevation) << sat.nPRN;
        EXPECT_DOUBLE_EQ(sats.dAzimuth[i], sat.dAzimuth) << sat.nPRN;
        EXPECT_NEAR(sats.dSNR[i], sat.dSNR, 0.051) << sat.nPRN;
    }
}

// The log's frames decoded one after the other and compared with gpsd's reports; answers
// how many navigation messages with a position were compared.
int CompareWithGpsd(const std::string& sFolder, const char* szLog)
{
    std::string sBytes = LogBytes(szLog);
    std::vector<std::string> aLines = RunGpsdecode(sBytes);
    std::vector<std::string> aSkies;
    for (const std::string& s : aLines)
        if (s.find("\"class\":\"SKY\"") != std::string::npos)
            aSkies.push_back(s);
    std::vector<std::string> aFrames = ReadFrames(sFolder, sBytes);
    EXPECT_EQ(aFrames, CutFrames(sBytes));
    SIRFLOGDRIVER driver;
    int nCompared = 0;
    size_t nTrackers = 0;
    for (const std::string& sFrame : aFrames) {
        driver.Feed(sFrame);
        if (sFrame[0] == 2 && driver.HasValidFix()) {
            const std::string* pTpv = FindTpv(aLines, sFrame, GpsdTimeOfDay(driver.Data));
            if (pTpv) {
                CompareFix(*pTpv, driver.Data);
                nCompared++;
            } else {
                EXPECT_TRUE(GpsdHasOtherFixAt(aLines, driver.Data))
                    << szLog << ": no TPV at the message's position and time";
            }
        }
        if (sFrame[0] == 4 && nTrackers < aSkies.size())
            CompareSky(aSkies[nTrackers++], driver.Data.Satellites);
    }
    EXPECT_EQ(nTrackers, aSkies.size()) << szLog << ": a sky report for each tracker message";
    return nCompared;
}

} // namespace sirflogs

using namespace sirflogs;

namespace sirflogs
{

TEST_F(GPSDLOGS, NavigationAndTrackerMessagesAgreeWithGpsd)
{
    for (const char* szLog :
         {"bu303-moving.log", "bu303-climbing.log", "bu303-stillfix.log", "ublox-sirf1.log"}) {
        SCOPED_TRACE(szLog);
        EXPECT_GT(CompareWithGpsd(sFolder, szLog), 0);
    }
}

TEST_F(GPSDLOGS, ANoFixLogStoresNoPosition)
{
    std::string sBytes = LogBytes("bu303b-nofix.log");
    std::vector<std::string> aFrames = ReadFrames(sFolder, sBytes);
    EXPECT_EQ(aFrames, CutFrames(sBytes));
    SIRFLOGDRIVER driver;
    int nNavigation = 0;
    for (const std::string& s : aFrames) {
        driver.Feed(s);
        nNavigation += s[0] == 2;
    }
    EXPECT_GT(nNavigation, 3);
    EXPECT_EQ(driver.Data.Position.dwTick, 0u);
    EXPECT_EQ(driver.Data.Position.dLatitude, 0);
    EXPECT_FALSE(driver.HasValidFix());
}

// Mostly messages of later receivers, which the program passes over; its own positions come
// from message 2. gpsd reports no position for the log's 2D solutions (mode byte 0x13),
// which the program takes as fixes: the 3D ones are compared.
TEST_F(GPSDLOGS, ASirfStarVLogDecodesWithoutFault)
{
    std::string sBytes = LogBytes("sirfstarv.log");
    std::vector<std::string> aLines = RunGpsdecode(sBytes);
    std::vector<std::string> aFrames = ReadFrames(sFolder, sBytes);
    EXPECT_EQ(aFrames, CutFrames(sBytes));
    EXPECT_GT(aFrames.size(), 400u);
    SIRFLOGDRIVER driver;
    int nPositions = 0;
    for (const std::string& s : aFrames) {
        driver.Feed(s);
        if (s[0] == 2 && driver.Data.nFixMode == GPSFIXMODE_3D) {
            EXPECT_TRUE(FindTpv(aLines, s, -1)) << "an ECEF position gpsd does not report";
            nPositions++;
        }
    }
    EXPECT_GT(nPositions, 3);
}

// The receiver at its own speed: half a second of acknowledgements, as a receiver streams
// while its port opens, then the log once, at the line's pace. The port drops what came
// before its speed was set, and a loaded machine may set it well after the receiver saw it:
// the lead-in covers that, and the autodetection takes the start of one of its frames. Every
// frame of the log reaches the queue.
void QueueHoldsEveryFrame(const char* szLog)
{
    std::string sBytes = LogBytes(szLog);
    std::vector<std::string> aExpected = CutFrames(sBytes);
    const std::string sAck = SirfAck(132);
    std::string sLeadIn;
    while (sLeadIn.size() < size_t(LINE_BYTES_PER_SECOND / 2))
        sLeadIn += SirfFrame(sAck);
    FAKERECEIVER receiver(1, B57600, sLeadIn + sBytes, LINE_BYTES_PER_SECOND, true);
    GPSDRIVER driver;
    ASSERT_TRUE(driver.StartAutodetect());
    std::vector<std::string> aQueued;
    // The main thread's side: whatever the queue holds, as it comes.
    auto Drain = [&] {
        ZQOSEnterLock(driver.hBufferLock);
        uint32_t nRead = driver.nReadIndex.load();
        while (nRead != driver.nWriteIndex.load(std::memory_order_acquire)) {
            std::string sPacket(reinterpret_cast<char*>(driver.aPackets[nRead]),
                                driver.anPacketLengths[nRead]);
            if (!(aQueued.empty() && sPacket == sAck))
                aQueued.push_back(sPacket);
            nRead = (nRead + 1) % GPS_QUEUE_PACKETS;
            driver.nReadIndex.store(nRead, std::memory_order_release);
        }
        ZQOSLeaveLock(driver.hBufferLock);
        return receiver.AllSent() && aQueued.size() >= aExpected.size();
    };
    EXPECT_TRUE(WaitFor(Drain));
    // Gone, the receiver ends the thread's wait for its next byte.
    receiver.Unplug();
    driver.Stop();
    EXPECT_EQ(driver.GetDroppedPackets(), 0);
    EXPECT_EQ(aQueued, aExpected);
    EXPECT_STREQ(driver.Cfg.GetProtocol()->GetName(), "SIRF");
}

TEST_F(GPSDLOGS, TheQueueHoldsEveryFrameOfBu303Moving)
{
    QueueHoldsEveryFrame("bu303-moving.log");
}

TEST_F(GPSDLOGS, TheQueueHoldsEveryFrameOfBu303Climbing)
{
    QueueHoldsEveryFrame("bu303-climbing.log");
}

TEST_F(GPSDLOGS, TheQueueHoldsEveryFrameOfBu303Stillfix)
{
    QueueHoldsEveryFrame("bu303-stillfix.log");
}

TEST_F(GPSDLOGS, TheQueueHoldsEveryFrameOfBu303bNofix)
{
    QueueHoldsEveryFrame("bu303b-nofix.log");
}

TEST_F(GPSDLOGS, TheQueueHoldsEveryFrameOfUbloxSirf1)
{
    QueueHoldsEveryFrame("ublox-sirf1.log");
}

TEST_F(GPSDLOGS, AnNmeaLogAt4800IsFoundAsNmea)
{
    SysText("[GPS]\ntrace = 1\n");
    FAKERECEIVER receiver(1, B4800, LogBytes("gpslim236.log"));
    GPSDRIVER driver;
    ASSERT_TRUE(driver.StartAutodetect());
    EXPECT_TRUE(WaitFor([&] { return driver.nWriteIndex.load() > 0; }));
    driver.Stop();
    EXPECT_NE(TraceText().find("autodetect was finished successfully (port:1 baud:4800 prot:1)"),
              std::string::npos);
    EXPECT_STREQ(driver.Cfg.GetProtocol()->GetName(), "NMEA");
}

} // namespace sirflogs
