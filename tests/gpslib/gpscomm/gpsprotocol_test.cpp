#include "gpslib/gpscomm/gnsnmeaprotocol.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/tmcmanager/gpstmclib.h"
#include "gpslib/tmcmanager/tmcreceiver.h"
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> lGnsTrace;
void GnsTraceSink(const char* szLine)
{
    lGnsTrace.push_back(szLine);
}

int (*pfnFakeQueue)(const char*, int);
int (*pfnFakeReset)();

std::vector<uint32_t> lGnsWaits;       // time-outs asked of the wait source
std::vector<std::string> lGnsArriving; // sentences the library gets during the next waits
int GnsWaitSource(ZQOSEVENT, uint32_t nTimeout)
{
    lGnsWaits.push_back(nTimeout);
    if (lGnsArriving.empty())
        return 0; // the whole time passes in silence
    pfnFakeQueue(lGnsArriving.front().data(), int(lGnsArriving.front().size()));
    lGnsArriving.erase(lGnsArriving.begin());
    return 1;
}

// While it lives: the whole fake library bound, its controls found, waits answered by
// GnsWaitSource, the trace captured.
struct GNSTESTBED {
    GNSTESTBED()
    {
        SetGpsTmcLibraryPath(FAKE_GPSTMC_WHOLE);
        EXPECT_TRUE(BindGpsTmcLibrary());
        hFake = ZQOSLoadLibrary(FAKE_GPSTMC_WHOLE);
        pfnFakeQueue = reinterpret_cast<int (*)(const char*, int)>(
            ZQOSGetProcAddress(hFake, "FakeGpsTmc_QueueSentence"));
        pfnFakeReset = reinterpret_cast<int (*)()>(ZQOSGetProcAddress(hFake, "FakeGpsTmc_Reset"));
        if (!pfnFakeQueue || !pfnFakeReset)
            ADD_FAILURE() << "the fake library lacks its controls";
        else
            pfnFakeReset();
        lGnsWaits.clear();
        lGnsArriving.clear();
        lGnsTrace.clear();
        ZQOSSetWaitSource(GnsWaitSource);
        GpsSetTraceSink(GnsTraceSink);
    }
    ~GNSTESTBED()
    {
        GpsSetTraceSink(nullptr);
        ZQOSSetWaitSource(nullptr);
        if (pfnFakeReset)
            pfnFakeReset();
        ZQOSFreeLibrary(hFake);
        UnbindGpsTmcLibrary();
        SetGpsTmcLibraryPath(nullptr);
    }
    // Reads one packet into a buffer of nCapacity bytes; the text, or "<failed>".
    std::string Read(uint32_t nCapacity = 512)
    {
        std::vector<uint8_t> aBuffer(nCapacity + 1, 0xEE);
        uint32_t nSize = nCapacity;
        if (!gns.ReadPacket(aBuffer.data(), &nSize))
            return "<failed>";
        EXPECT_LT(nSize, nCapacity);
        EXPECT_EQ(aBuffer[nSize], 0); // terminated within the buffer
        return std::string(reinterpret_cast<char*>(aBuffer.data()), nSize);
    }
    ZQOSLIBRARY hFake = nullptr;
    GNSNMEAPROTOCOL gns;
};

// The fake's controls, checked before a test uses them.
#define REQUIRE_FAKE() ASSERT_TRUE(bed.hFake&& pfnFakeQueue&& pfnFakeReset)

} // namespace

TEST(GPSPROTOCOL, TheGnsSourceIsAnNmeaSourceOnAnyFraming)
{
    GNSTESTBED bed;
    REQUIRE_FAKE();
    ::GPSPROTOCOL* p = &bed.gns;
    EXPECT_EQ(p->GetProtocolId(), GPSPROTOCOL_NMEA);
    EXPECT_STREQ(p->GetName(), "NMEA");
    EXPECT_EQ(p->GetByteSize(), 8);
    EXPECT_EQ(p->GetParity(), 0);
    EXPECT_EQ(p->GetStopBits(), 0);
    EXPECT_TRUE(p->InitReceiver());
    EXPECT_EQ(p->GetDriver(), nullptr);
    EXPECT_NE(bed.gns.GetEvent(), nullptr);
}

TEST(GPSPROTOCOL, ASilentLibraryFailsTheReadAfterTenSeconds)
{
    GNSTESTBED bed;
    REQUIRE_FAKE();
    EXPECT_EQ(bed.Read(), "<failed>");
    EXPECT_EQ(lGnsWaits, std::vector<uint32_t>{10000});
    EXPECT_EQ(lGnsTrace, std::vector<std::string>{"Gns Wait Timeout"});
}

TEST(GPSPROTOCOL, ASentenceArrivesWithoutItsLineEnd)
{
    GNSTESTBED bed;
    REQUIRE_FAKE();
    static const char* aSentences[] = {"$GPGGA,1*00\r\n", "$GPRMC\n", "\r\n", "$GPGSA\r\r"};
    for (const char* sz : aSentences)
        ASSERT_TRUE(pfnFakeQueue(sz, int(strlen(sz)) + 1));
    EXPECT_EQ(bed.Read(), "$GPGGA,1*00");
    EXPECT_EQ(bed.Read(), "$GPRMC");
    EXPECT_EQ(bed.Read(), "");
    EXPECT_EQ(bed.Read(), "$GPGSA");
    EXPECT_TRUE(lGnsWaits.empty());
}

TEST(GPSPROTOCOL, TheEventWakesTheReadForTheNextSentence)
{
    GNSTESTBED bed;
    REQUIRE_FAKE();
    lGnsArriving = {"$GPGSV,late*00"};
    EXPECT_EQ(bed.Read(), "$GPGSV,late*00");
    EXPECT_EQ(lGnsWaits, std::vector<uint32_t>{10000});
    EXPECT_TRUE(lGnsTrace.empty());
}

TEST(GPSPROTOCOL, AnUnterminatedTextEndsBeforeTheCapacity)
{
    GNSTESTBED bed;
    REQUIRE_FAKE();
    std::string s = "$GPGGA,0123456789";
    ASSERT_TRUE(pfnFakeQueue(s.data(), int(s.size()))); // fills the buffer, no terminator
    EXPECT_EQ(bed.Read(8), "$GPGGA,");
}

TEST(GPSPROTOCOL, WithoutTheLibraryEveryReadFails)
{
    GNSTESTBED bed;
    REQUIRE_FAKE();
    UnbindGpsTmcLibrary();
    EXPECT_EQ(bed.Read(), "<failed>");
    EXPECT_TRUE(lGnsWaits.empty());
}

// The settings start the receiver library through the traffic receiver when the GNS source
// is chosen, and stop it when the connection closes; without the library the open fails.
TEST(GPSPROTOCOL, TheGnsConnectionStartsTheTrafficReceiver)
{
    {
        GNSTESTBED bed;
        REQUIRE_FAKE();
        GPSDRIVER driver;
        ASSERT_NE(theTmcReceiver, nullptr);
        EXPECT_TRUE(theTmcReceiver->bLibrary);
        driver.Cfg.SetConnection(3, 9600, "GNSNMEA");
        EXPECT_TRUE(driver.Cfg.Open());
        driver.Cfg.Close();
        EXPECT_EQ(pfnFakeReset(), 1) << "one start of the library";
    }
    EXPECT_EQ(theTmcReceiver, nullptr) << "it went with its settings";
    GPSDRIVER driver;
    driver.Cfg.SetConnection(3, 9600, "GNSNMEA");
    EXPECT_FALSE(driver.Cfg.Open()) << "no library";
}
