// The traffic receiver over the fake receiver library: its start with and without an
// alternate GPS port, the hardware's ready reports and the configuration, tuning, and the
// window messages that bring, change and take traffic messages.
#include "gpslib/globals/appglobals.h"
#include "gpslib/tmcmanager/gpstmclib.h"
#include "gpslib/tmcmanager/tmcmanager.h"
#include "gpslib/tmcmanager/tmcreceiver.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/tmcmanager/tmctesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tmcreceivertest
{

// Drives the traffic receiver through its window messages while a fake receiver library stands
// behind it and the test answers for the GPS side. The fixture points the receiver at the fake,
// loads the same file itself to reach its control functions, and installs hooks for the fix, the
// position and the trace. A test then sends messages and looks at the receiver's fields, the calls
// the fake counted, the traced lines or the records that reached the manager. The library path and
// the options have to be set before the receiver is constructed or started, as it reads them then.
struct FAKECALLS {
    int nInitPort, nAltCalls, nAltPort, nTunerCalls, nTunerCommand;
};

// The hooks are plain functions without an object, so what they answer and collect has to live
// outside the fixture. SetUp resets both for each test.
bool bFix = false;
std::vector<std::string> aTrace;

bool TestHasValidFix()
{
    return bFix;
}

void TestPosition(int32_t* pLongitude, int32_t* pLatitude)
{
    *pLongitude = 100000;
    *pLatitude = 30000;
}

void TestTrace(const char* szLine)
{
    // Keeps its own copy of the text, so the caller's buffer may be reused afterwards.
    aTrace.push_back(szLine);
}

// The fake library bound, its controls at hand, the GPS side answered by the test.
class TMCRECEIVER : public TMCTABLESTEST
{
protected:
    void SetUp() override
    {
        TMCTABLESTEST::SetUp();
        PutTables(szWeights, szPhrases, szEvents);
        // Must come before a test constructs its receiver, which looks for the library at this
        // path.
        SetGpsTmcLibraryPath(FAKE_GPSTMC_WHOLE);
        // Loading a file that is already loaded gives the same instance, so the controls found
        // here act on the library the receiver uses.
        hFake = ZQOSLoadLibrary(FAKE_GPSTMC_WHOLE);
        ASSERT_NE(hFake, nullptr);
        // The cast is unchecked: each pointer type has to match the function in the fake by hand.
        pfnReset = reinterpret_cast<int (*)()>(ZQOSGetProcAddress(hFake, "FakeGpsTmc_Reset"));
        pfnAltFails = reinterpret_cast<void (*)(int)>(
            ZQOSGetProcAddress(hFake, "FakeGpsTmc_SetAlternateFails"));
        pfnSetData = reinterpret_cast<void (*)(const uint8_t*)>(
            ZQOSGetProcAddress(hFake, "FakeGpsTmc_SetTmcData"));
        pfnCalls = reinterpret_cast<void (*)(int*, int*, int*, int*, int*)>(
            ZQOSGetProcAddress(hFake, "FakeGpsTmc_GetCalls"));
        ASSERT_TRUE(pfnReset && pfnAltFails && pfnSetData && pfnCalls);
        pfnReset();
        bFix = false;
        aTrace.clear();
        // Static, because the hooks are handed over by address and are used long after SetUp has
        // returned.
        static const TMCGPSHOOKS hooks = {TestHasValidFix, TestPosition, TestTrace};
        TmcSetGpsHooks(&hooks);
        // The options are process-wide, and a test that switches them on leaves them on.
        GetDebugOptions()->log_tmc = 0;
        GetDebugOptions()->replay_tmc = 0;
    }
    // The order matters: pfnReset is code inside the library, so it runs before the handle is
    // freed, and the receiver's binding is undone before that too.
    void TearDown() override
    {
        TmcSetGpsHooks(nullptr);
        pfnReset();
        UnbindGpsTmcLibrary();
        SetGpsTmcLibraryPath(nullptr);
        ZQOSFreeLibrary(hFake);
        TMCTABLESTEST::TearDown();
    }
    // Returns a snapshot; a test that goes on sending messages has to call it again to see the new
    // counts.
    FAKECALLS Calls() const
    {
        FAKECALLS c;
        pfnCalls(&c.nInitPort, &c.nAltCalls, &c.nAltPort, &c.nTunerCalls, &c.nTunerCommand);
        return c;
    }
    // Compares whole lines, at any place in the trace, so the order of the lines is not checked.
    bool Traced(const std::string& s) const
    {
        for (const std::string& t : aTrace)
            if (t == s)
                return true;
        return false;
    }

    ZQOSLIBRARY hFake = nullptr;
    int (*pfnReset)() = nullptr;
    void (*pfnAltFails)(int) = nullptr;
    void (*pfnSetData)(const uint8_t*) = nullptr;
    void (*pfnCalls)(int*, int*, int*, int*, int*) = nullptr;
};

TEST_F(TMCRECEIVER, OnePortForBothSetsUpNoAlternatePort)
{
    ::TMCRECEIVER receiver(nullptr);
    ASSERT_TRUE(receiver.bLibrary);
    // The first pair is the GPS port and its speed, the second the traffic port and its speed.
    // Both ports are 3, so no alternate is kept, which the fields show as -1.
    EXPECT_TRUE(receiver.Init(3, 4800, 3, 9600));
    EXPECT_EQ(receiver.nAltGpsPort, -1);
    EXPECT_EQ(receiver.nAltGpsSpeed, -1);
    // The ready report does the rest of the start: configuration first, then the tuner command.
    EXPECT_EQ(receiver.WndProc(nullptr, 0x9009, 0, 0), 1);
    FAKECALLS c = Calls();
    EXPECT_EQ(c.nInitPort, 3);
    EXPECT_EQ(c.nAltCalls, 0);
    EXPECT_TRUE(receiver.bConfigured && receiver.bReady && receiver.bStarted);
    EXPECT_EQ(c.nTunerCommand, 0x4F) << "automatic tuning";
    EXPECT_TRUE(Traced("TMC Init Result: 0"));
    EXPECT_TRUE(Traced("TMC Hardware ok"));
    receiver.Done();
}

TEST_F(TMCRECEIVER, LogTmcMovesTheTmcPortAndSetsUpTheAlternate)
{
    // The ports are the same as in the test before, so the option alone makes the difference: the
    // GPS port becomes the alternate, and the library is started on 0x503, which is 3 + 0x500.
    GetDebugOptions()->log_tmc = 1;
    ::TMCRECEIVER receiver(nullptr);
    EXPECT_TRUE(receiver.Init(3, 4800, 3, 9600));
    EXPECT_EQ(receiver.nAltGpsPort, 3);
    EXPECT_EQ(receiver.nAltGpsSpeed, 4800);
    receiver.WndProc(nullptr, 0x9009, 0, 0);
    FAKECALLS c = Calls();
    EXPECT_EQ(c.nInitPort, 0x503);
    EXPECT_EQ(c.nAltCalls, 1);
    EXPECT_EQ(c.nAltPort, 3);
    // "replay_tmc" starts the library on no port.
    GetDebugOptions()->replay_tmc = 1;
    // log_tmc is still on, so this also shows that replay_tmc takes precedence for the port.
    EXPECT_TRUE(receiver.Init(3, 4800, 3, 9600));
    EXPECT_EQ(Calls().nInitPort, 0);
}

TEST_F(TMCRECEIVER, NotReadyBeforeReadySendsNoTunerCommand)
{
    ::TMCRECEIVER receiver(nullptr);
    // This report marks the receiver as started but not ready, and tuning depends on ready.
    EXPECT_EQ(receiver.WndProc(nullptr, 0x9002, 0, 0), 1);
    EXPECT_TRUE(receiver.bStarted);
    EXPECT_FALSE(receiver.bReady);
    receiver.Tune(true);
    receiver.Tune(false);
    for (int nStep = 0; nStep < 4; nStep++)
        receiver.TunerStep(nStep);
    EXPECT_EQ(Calls().nTunerCalls, 0);
    // The answer is null and not an empty list, so a caller has to test it.
    EXPECT_EQ(receiver.GetMessageList(), nullptr);
}

TEST_F(TMCRECEIVER, AFailedAlternatePortWaitsForTheNextReady)
{
    ::TMCRECEIVER receiver(nullptr);
    // Different ports, so port 2 has to be opened as the alternate once the hardware reports
    // ready.
    EXPECT_TRUE(receiver.Init(2, 4800, 3, 9600));
    pfnAltFails(1);
    receiver.WndProc(nullptr, 0x9009, 0, 0);
    EXPECT_FALSE(receiver.bConfigured);
    EXPECT_FALSE(receiver.bReady);
    EXPECT_EQ(Calls().nTunerCalls, 0);
    EXPECT_TRUE(Traced("TMC alternate gps port open failed (port:2 speed:4800)"));
    pfnAltFails(0);
    // Init is not repeated; the next ready report alone tries again. The second alternate call is
    // this retry, and the single tuner call shows that the failed attempt sent none.
    receiver.WndProc(nullptr, 0x9009, 0, 0);
    EXPECT_TRUE(receiver.bConfigured && receiver.bReady);
    EXPECT_EQ(Calls().nAltCalls, 2);
    EXPECT_EQ(Calls().nTunerCalls, 1);
}

TEST_F(TMCRECEIVER, ManualTuningStaysInTheBand)
{
    ::TMCRECEIVER receiver(nullptr);
    // Without a ready report the tuner commands below would not be sent.
    receiver.WndProc(nullptr, 0x9009, 0, 0);
    // Both ends of the band are allowed. A value outside falls back to 875 from either side, so
    // 2000 becomes 875 and not 1080.
    const std::pair<int, int> aCases[] = {{1017, 1017}, {875, 875},  {1080, 1080},
                                          {874, 875},   {2000, 875}, {0, 875}};
    for (const auto& c : aCases) {
        // The message delivers the frequency in its last parameter; Tune(false) then applies the
        // limits.
        receiver.WndProc(nullptr, 0x9001, 0, c.first);
        receiver.Tune(false);
        EXPECT_EQ(receiver.nFrequency, c.second) << c.first;
        EXPECT_EQ(Calls().nTunerCommand, 1);
    }
    receiver.TunerStep(2);
    EXPECT_EQ(Calls().nTunerCommand, 0x10);
}

TEST_F(TMCRECEIVER, MessagesComeOnlyWithAFix)
{
    ::TMCRECEIVER receiver(nullptr);
    // TmcReceiverWndProc passes messages on through this pointer. It refers to a local object, so
    // it is cleared again before the test ends.
    theTmcReceiver = &receiver;
    receiver.WndProc(nullptr, 0x9009, 0, 0);
    std::vector<uint8_t> aData(164, 0);
    aData[0] = 42;     // message id
    aData[116] = 0x34; // location code 0x1234
    aData[117] = 0x12;
    aData[118] = 101; // the first event code
    aData[158] = 5;
    pfnSetData(aData.data());
    TMCMANAGER* pManager = GetTmcManager();
    // The message counts as handled even though it is not read for want of a fix.
    EXPECT_EQ(TmcReceiverWndProc(nullptr, 0x9010, 0x1234, 1), 1);
    EXPECT_EQ(pManager->GetActiveRecordCount(), 0) << "no fix: not read";
    bFix = true;
    TmcReceiverWndProc(nullptr, 0x9010, 0x1234, 1);
    ASSERT_EQ(pManager->GetActiveRecordCount(), 1);
    EXPECT_EQ(pManager->GetActiveRecord(0)->nLocationCode, 0x1234);
    EXPECT_EQ(pManager->GetActiveRecord(0)->nLocationTable, 5);
    // The id in byte 0 stays 42, which is how the update finds the record to change.
    aData[118] = 108;
    pfnSetData(aData.data());
    TmcReceiverWndProc(nullptr, 0x9011, 0x1234, 1);
    EXPECT_EQ(pManager->GetActiveRecord(0)->GetEventCode(0), 108);
    TmcReceiverWndProc(nullptr, 0x9011, 0x1234, 7); // a handle the library does not have
    textlistof<char16_t>* pList = receiver.GetMessageList();
    ASSERT_NE(pList, nullptr);
    ASSERT_EQ(pList->GetCount(), 1);
    std::string s;
    for (const char16_t* p = (*pList)[0]; *p; p++)
        s += char(*p);
    // Location and event code are in hexadecimal: 108 is 06c.
    EXPECT_EQ(s, "01: 1234 - 06c");
    // The caller owns the list.
    delete pList;
    // A removal carries the message id, 42, where the two messages before carried the library's
    // handle, 1.
    TmcReceiverWndProc(nullptr, 0x9012, 0x1234, 42);
    EXPECT_EQ(pManager->GetActiveRecordCount(), 0);
    theTmcReceiver = nullptr;
}

TEST_F(TMCRECEIVER, WithoutAReceiverNoMessageIsTaken)
{
    theTmcReceiver = nullptr;
    // The same numbers are handled once a receiver exists; a result of 0 leaves them to others.
    for (WORD n : {0x9001, 0x9002, 0x9009, 0x9010, 0x9011, 0x9012, 0x9020, 0x9023, 0x9034})
        EXPECT_EQ(TmcReceiverWndProc(nullptr, n, 1, 1), 0) << n;
    ::TMCRECEIVER receiver(nullptr);
    EXPECT_EQ(receiver.WndProc(nullptr, 0x9035, 0, 0), 0);
    // 0x19020 is cut to 0x9020, a known message, while 0x9035 above is not known.
    EXPECT_EQ(receiver.WndProc(nullptr, 0x19020, 0, 0), 1) << "the low 16 bits count";
}

TEST_F(TMCRECEIVER, NmeaWaitingWakesTheGnsSource)
{
    ZQOSEVENT hEvent = ZQOSCreateEvent();
    ::TMCRECEIVER receiver(hEvent);
    // A timeout of 0 only polls, so this checks that construction has not set the event.
    EXPECT_FALSE(ZQOSWaitEvent(hEvent, 0));
    receiver.WndProc(nullptr, 0x9034, 0, 0);
    EXPECT_TRUE(ZQOSWaitEvent(hEvent, 0));
    ZQOSDestroyEvent(hEvent);
}

TEST_F(TMCRECEIVER, WithoutTheLibraryInitFails)
{
    // Replaces the path from SetUp before the receiver is constructed; construction still succeeds
    // and only bLibrary tells the failure.
    SetGpsTmcLibraryPath("/nonexistent/libgpstmc.so");
    ::TMCRECEIVER receiver(nullptr);
    EXPECT_FALSE(receiver.bLibrary);
    EXPECT_FALSE(receiver.Init(1, 4800, 2, 9600));
    EXPECT_TRUE(Traced("Tmc Dll load Failed"));
    // The report is still taken as handled, but it cannot make a receiver without a library ready.
    EXPECT_EQ(receiver.WndProc(nullptr, 0x9009, 0, 0), 1);
    EXPECT_FALSE(receiver.bReady);
}

} // namespace tmcreceivertest

namespace tmcreceivertest
{

// Texts the library fills to the last unit of their buffer still end within the receiver's.
TEST_F(TMCRECEIVER, RadiotextAndStationNameAlwaysEnd)
{
    // Only this test needs the control, so it is looked up here and not in the fixture.
    auto pfnTexts =
        reinterpret_cast<void (*)(uint16_t)>(ZQOSGetProcAddress(hFake, "FakeGpsTmc_SetTexts"));
    ASSERT_NE(pfnTexts, nullptr);
    ::TMCRECEIVER receiver(nullptr);
    receiver.WndProc(nullptr, 0x9020, 0, 0);
    EXPECT_EQ(receiver.szRadiotext[0], 0) << "nothing given, nothing taken";
    // Each text is set just before the message that fetches it. The radiotext must still be all R
    // at the end, although the fake holds S by then.
    pfnTexts('R');
    receiver.WndProc(nullptr, 0x9020, 0, 0);
    pfnTexts('S');
    receiver.WndProc(nullptr, 0x9023, 0, 0);
    // The string is read up to its zero unit, so exactly 64 units also prove that the end mark is
    // in place.
    EXPECT_EQ(std::u16string(receiver.szRadiotext), std::u16string(64, u'R'));
    EXPECT_EQ(std::u16string(receiver.szStation), std::u16string(64, u'S'));
}

} // namespace tmcreceivertest
