// The NMEA stream reader on a pseudo-terminal: its limits, noise and checksums, the
// "$PSRF104" initialisation read back on the master, and real receivers' logs written at
// their line rate.
#include "gpslib/gpscomm/geodesy.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/nmeacontrolprotocol.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/gpscomm/gpscommtesting.h"
#include "tests/tools/nmeawriter.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

class NMEASTREAM : public GPSTEST
{
protected:
    void SetUp() override
    {
        GPSTEST::SetUp();
        SysText("[GPS]\ntrace = 1\n");
        pPty = new GPSPTY(1);
        pDriver = new GPSDRIVER;
        pDriver->Cfg.SetConnection(1, 4800, "NMEA");
        ASSERT_TRUE(pDriver->Cfg.Open()) << OpenFailure(*pDriver);
    }
    void TearDown() override
    {
        pDriver->Cfg.Close();
        delete pDriver;
        delete pPty;
        GPSTEST::TearDown();
    }
    // One read: the sentence, or "!" and the trace's last message when it failed.
    std::string Read(uint32_t nCapacity = 512)
    {
        uint8_t a[600];
        uint32_t nSize = nCapacity;
        if (!pDriver->Cfg.NmeaProtocol.ReadPacket(a, &nSize))
            return "!" + LastTraceMessage();
        EXPECT_EQ(a[nSize], 0) << "terminated";
        return std::string(reinterpret_cast<char*>(a), nSize);
    }
    std::string LastTraceMessage()
    {
        std::string s = TraceText();
        size_t nEnd = s.rfind('\n');
        size_t nStart = s.rfind(" : ", nEnd);
        // The error's own line comes last; the limit's line before it.
        size_t nPrevEnd = s.rfind('\n', nStart);
        size_t nPrevStart = s.rfind(" : ", nPrevEnd);
        return s.substr(nPrevStart + 3, nPrevEnd - nPrevStart - 3);
    }
    GPSPTY* pPty = nullptr;
    GPSDRIVER* pDriver = nullptr;
};

// A sentence of exactly nLength characters with its checksum.
std::string SentenceOfLength(size_t nLength)
{
    std::string sBody = "GPTXT," + std::string(nLength - 10, 'a');
    return NmeaSentence(sBody);
}

int64_t FixedUtc()
{
    return 1153594364; // 2006-07-22 18:52:44 UTC
}

std::vector<std::string> Fields(const std::string& s)
{
    std::vector<std::string> a;
    size_t nStart = 0;
    for (;;) {
        size_t n = s.find(',', nStart);
        a.push_back(s.substr(nStart, n == std::string::npos ? n : n - nStart));
        if (n == std::string::npos)
            return a;
        nStart = n + 1;
    }
}

} // namespace

// A sentence that breaks a limit or fails its checksum is skipped and counted, and the next
// good one is read in its place: noise on a serial line is normal.
TEST_F(NMEASTREAM, LimitsNoiseAndChecksums)
{
    std::string s130 = SentenceOfLength(130), s131 = SentenceOfLength(131);
    ASSERT_EQ(s130.size(), 130u);
    std::string sGood = NmeaSentence("GPGGA,185244.000,4854.2575,N,00219.9816,E,1,05,1.7,,,,,,");
    std::string sBad = sGood;
    sBad[sBad.size() - 1] = sBad[sBad.size() - 1] == '0' ? '1' : '0';
    // The parser's check refuses sentences over 99 characters, so the longest ones are read
    // with checksums ignored.
    struct CASE {
        std::string sSent, sExpected;
        const char* szTrace; // the limit's trace line, when one was hit
        int nSkipped, bIgnore;
    } aCases[] = {
        {s130 + "\r\n", s130, nullptr, 0, 1},
        {s131 + "\r\n" + sGood + "\r\n", sGood, "over max packetlength", 1, 1},
        {s130 + "\r\n" + sGood + "\r\n", sGood, nullptr, 1, 0},
        {std::string("noise\x01\xff\r\n", 9) + sGood + "\r\n", sGood, nullptr, 0, 0},
        {"$GPGGA,1\x07"
         "2\r\n" +
             sGood + "\r\n",
         sGood, "not printable char: 07", 1, 0},
        {"$GPGGA,\xc3\xa9\r\n" + sGood + "\r\n", sGood, "not printable char: C3", 1, 0},
        {sBad + "\r\n" + sGood + "\n", sGood, nullptr, 1, 0},
        {sBad + "\r\n", sBad, nullptr, 0, 1},
        {"$\r\n" + sGood + "\r\n", sGood, nullptr, 1, 0},
        // A lost line end: the "$" of the next sentence cuts the one before it short.
        {"$GPGSV,3,1,1" + sGood + "\r\n", sGood, nullptr, 1, 0},
        {"$GP$GPRMC,1\r" + sGood + "\r\n", sGood, nullptr, 2, 1},
        {sBad + sGood + "\r\n", sGood, nullptr, 1, 1},
        {"$" + sGood + "\r\n", sGood, nullptr, 1, 0},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.sSent);
        pDriver->Cfg.ignore_checksums = c.bIgnore;
        pDriver->ReportError(GPSERROR_NONE, 0);
        int nSkipped = pDriver->GetSkippedSentences();
        size_t nTrace = TraceText().size();
        pPty->Send(c.sSent);
        EXPECT_EQ(Read(), c.sExpected);
        EXPECT_EQ(pDriver->GetError().nCode, 0);
        EXPECT_EQ(pDriver->GetSkippedSentences() - nSkipped, c.nSkipped);
        if (c.szTrace) {
            EXPECT_NE(TraceText().find(c.szTrace, nTrace), std::string::npos);
        }
        ZQOSPurgeSerial(pDriver->Cfg.hSerialPort);
    }
    // A buffer too small for the sentence and its terminator.
    pDriver->Cfg.ignore_checksums = 0;
    pPty->Send(sGood + "\r\n" + NmeaSentence("GPGSA,A,3") + "\r\n");
    EXPECT_EQ(Read(uint32_t(sGood.size())), NmeaSentence("GPGSA,A,3"));
    EXPECT_NE(TraceText().find("buffer overflow"), std::string::npos);
    ZQOSPurgeSerial(pDriver->Cfg.hSerialPort);
    pPty->Send(sGood + "\r\n");
    EXPECT_EQ(Read(uint32_t(sGood.size() + 2)), sGood);
}

namespace
{
// Kinds of noise a serial line brings, as one line of it (the i-th).
struct NOISE {
    const char* szKind;
    std::string (*pLine)(int i);
    bool bSentences; // whether it begins sentences, which are then counted as skipped
};
const NOISE aNoises[] = {
    {"control characters", [](int) { return std::string("$GPGGA,1\x07\x1b\xfe\r\n"); }, true},
    {"over-long lines", [](int) { return "$GPTXT," + std::string(200, 'x') + "\r\n"; }, true},
    {"wrong checksums", [](int) { return std::string("$GPGSA,A,3*00\r\n"); }, true},
    {"lost line ends", [](int) { return std::string("$GPGSV,3,1,1"); }, true},
    {"bytes of a wrong speed",
     [](int i) { return std::string(24, char(0x80 | (i * 37 & 0x7F))) + "\r\n"; }, false},
};
} // namespace

// A line with far more noise than sentences keeps the stream as long as a good sentence comes
// within the read time-out: every read returns one. Only when nothing but noise came for the
// time-out is the stream given up (error 9: the port is opened again); a sentence that keeps
// being cut short and noise without any "$" are given up on as well.
TEST_F(NMEASTREAM, NoiseEndsTheStreamOnlyWhenNoGoodSentenceCameForTheTimeOut)
{
    // The clock of this case is the real one: the noise comes in real time. The time-out is
    // far longer than the good sentences' spacing, which a busy machine may stretch.
    ZQOSSetTickSource(nullptr);
    ZQOSSetSleepSource(nullptr);
    const int nTimeout = 1500;
    pDriver->Cfg.SetReadTimeout(nTimeout);
    const int nGood = 4;
    auto Good = [](int i) { return NmeaSentence("GPGGA,1852" + std::to_string(i) + ".000"); };
    for (const NOISE& noise : aNoises) {
        SCOPED_TRACE(noise.szKind);
        pDriver->ReportError(GPSERROR_NONE, 0);
        int nSkipped = pDriver->GetSkippedSentences();
        std::atomic<bool> bStop{false}, bLineEnded{false};
        std::thread line([&] {
            // Eight lines of noise, then a good sentence, one every 120 ms or so; then noise
            // alone until the reader has given up (or for far longer than the time-out).
            for (int i = 0; !bStop && i < nGood * 8 + 2000; i++) {
                pPty->Send(noise.pLine(i));
                if (i < nGood * 8 && i % 8 == 7)
                    pPty->Send(Good(i / 8) + "\r\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            bLineEnded = true;
        });
        for (int i = 0; i < nGood; i++)
            EXPECT_EQ(Read(), Good(i));
        EXPECT_EQ(pDriver->GetError().nCode, GPSERROR_NONE);
        auto tStart = std::chrono::steady_clock::now();
        EXPECT_EQ(Read(), "!no valid sentence within " + std::to_string(nTimeout) + " ms");
        auto nTook = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - tStart)
                         .count();
        EXPECT_FALSE(bLineEnded) << "given up only once the noise had ended";
        bStop = true;
        line.join();
        EXPECT_EQ(pDriver->GetError().nCode, GPSERROR_INVALID_DATA);
        EXPECT_GE(nTook, nTimeout - 10);
        if (noise.bSentences)
            EXPECT_GT(pDriver->GetSkippedSentences() - nSkipped, 10);
        else
            EXPECT_EQ(pDriver->GetSkippedSentences(), nSkipped);
        ZQOSPurgeSerial(pDriver->Cfg.hSerialPort);
    }
}

TEST_F(NMEASTREAM, AStopEndsTheRead)
{
    pPty->Send(NmeaSentence("GPGSA,A,3,,,,,,,,,,,,,1.0,1.0,1.0") + "\r\n");
    pDriver->bAbort = 1;
    EXPECT_EQ(Read().substr(0, 1), "!");
}

TEST_F(NMEASTREAM, AppendChecksum)
{
    const char* aTexts[] = {"$PSRF100,1,4800,8,1,0", "$PSRF103,00,01,00,01", "$"};
    for (const char* sz : aTexts) {
        char a[64];
        snprintf(a, sizeof(a), "%s", sz);
        NMEACONTROLPROTOCOL::AppendChecksum(a, sizeof(a));
        EXPECT_EQ(std::string(a), NmeaSentence(sz + 1) + "\r\n");
        // A "*" already there is kept and what follows it replaced.
        snprintf(a, sizeof(a), "%s*zz", sz);
        NMEACONTROLPROTOCOL::AppendChecksum(a, sizeof(a));
        EXPECT_EQ(std::string(a), NmeaSentence(sz + 1) + "\r\n");
    }
}

TEST_F(NMEASTREAM, InitialisationSentenceFromTheStoredPosition)
{
    ZQOSSetSystemTimeSource(FixedUtc);
    GPSUTCTIME utc = {2006, 7, 22, 18, 52, 44, 0};
    int32_t nTow = 0;
    int16_t nWeek = 0;
    ASSERT_TRUE(SystemTimeToGpsTime(utc, &nTow, &nWeek));
    double x, y, z;
    GeodeticToEcef(48.9042917, 2.3330267, 124.4, &x, &y, &z);
    struct CASE {
        int aXyz[3];
        const char* szConfig;
        double dLatitude, dLongitude, dAltitude;
    } aCases[] = {
        {{0, 0, 0}, "2", 0, 0, 0},
        {{int(lround(x)), int(lround(y)), int(lround(z))}, "1", 48.9042917, 2.3330267, 124.4},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szConfig);
        auto& cfg = pDriver->Cfg;
        cfg.nInitX = c.aXyz[0];
        cfg.nInitY = c.aXyz[1];
        cfg.nInitZ = c.aXyz[2];
        cfg.nInitClockDrift = 96000;
        ASSERT_TRUE(cfg.NmeaProtocol.InitReceiver());
        std::string s = pPty->Received(40);
        while (s.find('\n') == std::string::npos) {
            std::string sMore = pPty->Received(1);
            ASSERT_FALSE(sMore.empty());
            s += sMore;
        }
        ASSERT_GE(s.size(), 7u);
        ASSERT_EQ(s.substr(s.size() - 2), "\r\n");
        std::string sSentence = s.substr(0, s.size() - 2);
        size_t nStar = sSentence.rfind('*');
        ASSERT_NE(nStar, std::string::npos);
        EXPECT_EQ(NmeaSentence(sSentence.substr(1, nStar - 1)), sSentence) << "checksum";
        std::vector<std::string> f = Fields(sSentence.substr(0, nStar));
        ASSERT_EQ(f.size(), 9u) << sSentence;
        EXPECT_EQ(f[0], "$PSRF104");
        if (c.aXyz[0]) {
            EXPECT_NEAR(atof(f[1].c_str()), c.dLatitude, 1e-5);
            EXPECT_NEAR(atof(f[2].c_str()), c.dLongitude, 1e-5);
            EXPECT_NEAR(atof(f[3].c_str()), c.dAltitude, 1.0);
        }
        EXPECT_EQ(f[4], "96000");
        EXPECT_EQ(f[5], std::to_string(nTow / 100));
        EXPECT_EQ(f[6], std::to_string(nWeek));
        EXPECT_EQ(f[7], "12");
        EXPECT_EQ(f[8], c.szConfig);
        EXPECT_EQ(cfg.nInitWeek, nWeek);
        EXPECT_EQ(cfg.nInitTow, nTow);
        std::string sTrace = "send NMEA navinit params: cmd=" + std::string(c.szConfig) +
                             ", x=" + std::to_string(c.aXyz[0]);
        EXPECT_NE(TraceText().find(sTrace), std::string::npos) << sTrace;
    }
    ZQOSSetSystemTimeSource(nullptr);
}

// A receiver's log (without its "#" header) written into the master at 4800 baud by a feeder
// thread: every sentence comes out in order, and nothing else.
class NMEASTREAMLOG : public NMEASTREAM
{
protected:
    void CheckLog(const char* szLog)
    {
        std::string sText =
            ZQReadFileText(std::string(ZQ_SOURCE_DIR) + "/third_party/gpsd/" + szLog);
        ASSERT_FALSE(sText.empty());
        std::string sStream;
        std::vector<std::string> aExpected;
        size_t nStart = 0;
        while (nStart < sText.size()) {
            size_t nEnd = sText.find('\n', nStart);
            nEnd = nEnd == std::string::npos ? sText.size() : nEnd + 1;
            std::string sLine = sText.substr(nStart, nEnd - nStart);
            nStart = nEnd;
            if (sLine[0] == '#')
                continue;
            sStream += sLine;
            while (!sLine.empty() && (sLine.back() == '\n' || sLine.back() == '\r'))
                sLine.pop_back();
            if (NMEAPROTOCOL::ChecksumMatches(sLine.c_str()))
                aExpected.push_back(sLine);
        }
        ASSERT_GT(aExpected.size(), 50u);
        std::thread feeder([&] {
            // 480 bytes a second: 48 bytes every 100 ms.
            for (size_t n = 0; n < sStream.size(); n += 48) {
                pPty->Send(sStream.substr(n, 48));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::vector<std::string> aRead;
        for (size_t i = 0; i < aExpected.size(); i++) {
            std::string s = Read();
            aRead.push_back(s);
            if (s[0] == '!')
                break;
        }
        feeder.join();
        EXPECT_EQ(aRead, aExpected);
    }
};

TEST_F(NMEASTREAMLOG, Gpslim236AtItsLineRate)
{
    CheckLog("gpslim236.log");
}

TEST_F(NMEASTREAMLOG, Bu353s4AtItsLineRate)
{
    CheckLog("bu353s4.log");
}
