// The connection manager: start and stop with a poll thread of the test's own, the state and
// its trace, the watchdog for a stuck thread (on the fake clock), the trace log's lines and
// the raw log's buffer, and the error record beside the locks.
#include "gpslib/gpscomm/gpsdriver.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/gpscomm/gpscommtesting.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{

using GPSCONNECTION = GPSTEST;

// A driver that counts its state changes.
struct COUNTINGDRIVER : GPSDRIVER {
    // A plain int is enough, as the tests that use this driver start no poll thread.
    void OnStateChanged() override { nChanges++; }
    int nChanges = 0;
};

// The test's poll threads: one that ends when asked, one that a gate keeps blocked.
std::atomic<int> nPollRuns{0};
// Counted after PollThreadEnded(), so once it rises the thread no longer touches its manager.
std::atomic<int> nPollDone{0};
ZQOSEVENT hPollGate = nullptr;

// Sleeps in real time, which leaves the fake tick count alone. It calls PollThreadEnded() before
// it returns, which is how the manager learns that the thread ended by itself.
uint32_t PollUntilAsked(GPSCONNECTIONMANAGER* pManager, int)
{
    nPollRuns++;
    while (!pManager->IsAbortRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pManager->PollThreadEnded();
    nPollDone++;
    return 0;
}

// Never looks at the abort request, so Stop() cannot end it; only the gate lets it go.
uint32_t PollStuck(GPSCONNECTIONMANAGER* pManager, int)
{
    nPollRuns++;
    while (!ZQOSWaitEvent(hPollGate, 10000)) {
    }
    pManager->PollThreadEnded();
    nPollDone++;
    return 0;
}

// Ticks that run on by themselves, so that a wait that never sleeps still sees time pass.
uint32_t RunningTicks()
{
    // Every look at the clock moves it by one, so a wait of 10000 ms is over after at most 10000
    // looks.
    return nGpsNow += 1;
}

LRESULT RecordingWindow(ZQHWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// Takes messages off the queue until it is empty or a WM_TIMER comes up, and keeps only the
// reports of a stuck thread. Messages of other kinds met on the way are dropped.
std::vector<ZQMSG> Posted()
{
    std::vector<ZQMSG> a;
    ZQMSG msg;
    while (ZQOSPeekMessage(&msg) && msg.nMessage != WM_TIMER) {
        ZQOSGetMessage(&msg);
        if (msg.nMessage == WM_GPS_THREAD_STUCK)
            a.push_back(msg);
    }
    return a;
}

} // namespace

TEST_F(GPSCONNECTION, StartWithoutProtocolMakesNoThread)
{
    SysText("[GPS]\ntrace = 1\n");
    COUNTINGDRIVER driver;
    // Refused for want of a protocol: the start itself is traced, but no thread is made and the
    // state stays at its first value.
    EXPECT_FALSE(driver.Start(0));
    EXPECT_FALSE(driver.IsThreadRunning());
    EXPECT_EQ(driver.GetState(), GPSSTATE_OFFLINE);
    std::string sTrace = TraceText();
    EXPECT_NE(sTrace.find("connection manager start mode: 0 (critical operation lock: on)"),
              std::string::npos);
    EXPECT_EQ(sTrace.find("poll thread created"), std::string::npos);
    EXPECT_EQ(driver.nChanges, 0);
}

TEST_F(GPSCONNECTION, SetStateTracesAndTellsOnlyOnAChange)
{
    SysText("[GPS]\ntrace = 1\n");
    COUNTINGDRIVER driver;
    // The log already holds the lines from building the driver, so later checks look only at what
    // comes after this size.
    size_t nBefore = TraceText().size();
    driver.SetState(GPSSTATE_OFFLINE);
    EXPECT_EQ(TraceText().size(), nBefore) << "the current state writes nothing";
    EXPECT_EQ(driver.nChanges, 0);
    // Entering this state sets bPaused, and ResumeReplay() clears it by moving on to TRACK_PLAY.
    // That makes the two changes counted below.
    driver.SetState(GPSSTATE_TRACK_PAUSED);
    EXPECT_NE(driver.bPaused.load(), 0);
    driver.ResumeReplay();
    EXPECT_EQ(driver.bPaused.load(), 0);
    EXPECT_EQ(driver.nChanges, 2);
    std::string sTrace = TraceText().substr(nBefore);
    EXPECT_NE(sTrace.find("state lock: on"), std::string::npos);
    EXPECT_NE(sTrace.find("driver state changed: TRACK_PAUSED"), std::string::npos);
    EXPECT_NE(sTrace.find("driver state changed: TRACK_PLAY"), std::string::npos);
    EXPECT_TRUE(driver.IsReceiving());
    EXPECT_FALSE(driver.IsConnectedOrOpening());
    // A number that belongs to no state still gives a printable name.
    EXPECT_STREQ(GPSCONNECTIONMANAGER::StateName(9), "<unknown>");
}

TEST_F(GPSCONNECTION, StopWithoutAThreadSetsTheStateAndFlushesTheRawLog)
{
    // The final state depends on the settings: Stop() ends in DISCONNECTED when a protocol is
    // chosen and in OFFLINE when none is.
    for (bool bProtocol : {false, true}) {
        SCOPED_TRACE(bProtocol);
        GPSDRIVER driver;
        if (bProtocol)
            driver.Cfg.SetConnection(1, 4800, "NMEA");
        driver.SetState(GPSSTATE_CONNECTED);
        driver.Cfg.logging = 1;
        // Gives the raw log its file name, without which the flush in Stop() would have nowhere to
        // write.
        driver.StartRawLogFile();
        driver.AppendRawLog("$GPGGA", 6);
        // The six bytes wait in the buffer; it is Stop() that brings them to the file.
        EXPECT_EQ(driver.GetRawLogFill(), 6);
        driver.Stop();
        EXPECT_EQ(driver.GetState(), bProtocol ? GPSSTATE_DISCONNECTED : GPSSTATE_OFFLINE);
        EXPECT_EQ(driver.GetRawLogFill(), 0);
        std::string sFile = ZQHostPath(driver.szRawLogFile);
        EXPECT_EQ(ZQReadFileText(sFile).substr(0, 6), "$GPGGA") << sFile;
    }
}

TEST_F(GPSCONNECTION, ARawLogThatCannotBeWrittenNeverGrows)
{
    GPSDRIVER driver;
    driver.Cfg.logging = 1;
    // No file name yet: every flush finds no file and drops the bytes.
    std::string aBytes(600, 'x');
    for (int i = 0; i < 3; i++) {
        driver.AppendRawLog(aBytes.data(), 600);
        EXPECT_LE(driver.GetRawLogFill(), GPS_RAWLOG_BYTES);
    }
    // The temporary string lives until the call returns, so its pointer stays valid for the
    // append.
    driver.AppendRawLog(std::string(3000, 'y').data(), 3000);
    EXPECT_EQ(driver.GetRawLogFill(), GPS_RAWLOG_BYTES) << "what does not fit is dropped";
    driver.Cfg.logging = 0;
    driver.AppendRawLog("z", 1);
    EXPECT_EQ(driver.GetRawLogFill(), GPS_RAWLOG_BYTES) << "off: nothing is added";
}

TEST_F(GPSCONNECTION, AThreadThatEndsInTimeIsNotTerminated)
{
    SysText("[GPS]\ntrace = 1\n");
    // Set for the class, not for one driver, so it has to be in place before the start and be
    // taken back afterwards.
    GPSCONNECTIONMANAGER::SetPollThreadProc(PollUntilAsked);
    nPollRuns = nPollDone = 0;
    {
        GPSDRIVER driver;
        // Autodetection needs no protocol: none has been set at this point.
        EXPECT_TRUE(driver.StartAutodetect());
        EXPECT_TRUE(driver.IsThreadRunning());
        int nPort = -1, nSpeed = -1;
        EXPECT_TRUE(driver.GetAutodetectProgress(&nPort, &nSpeed));
        EXPECT_EQ(driver.GetState(), GPSSTATE_AUTODETECTING);
        // A second start stops the first thread first.
        driver.Cfg.SetConnection(1, 4800, "NMEA");
        EXPECT_TRUE(driver.Start(0));
        EXPECT_TRUE(driver.StopAutodetect());
        EXPECT_TRUE(driver.IsThreadRunning()) << "not autodetecting: left alone";
        driver.Stop();
        EXPECT_FALSE(driver.IsThreadRunning());
        EXPECT_EQ(driver.GetState(), GPSSTATE_DISCONNECTED);
    }
    // Taken back only after the block has destroyed the driver.
    GPSCONNECTIONMANAGER::SetPollThreadProc(nullptr);
    // One run for the autodetection and one for Start(). Equal counts show that both threads ended
    // by themselves.
    EXPECT_EQ(nPollRuns.load(), 2);
    EXPECT_EQ(nPollDone.load(), 2);
    std::string sTrace = TraceText();
    EXPECT_NE(sTrace.find("poll thread created: ("), std::string::npos);
    EXPECT_EQ(sTrace.find("terminating poll thread"), std::string::npos);
    EXPECT_EQ(sTrace.find("CRITICAL!"), std::string::npos);
}

TEST_F(GPSCONNECTION, AStuckThreadIsReportedAndTheApplicationTold)
{
    SysText("[GPS]\ntrace = 1\n");
    ZQHWND hWnd = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"gps", RecordingWindow, 0, 0);
    ASSERT_NE(hWnd, nullptr);
    ZQHWND hPrevious = ZQGetMainWindow();
    // Reports of a stuck thread go to the main window, so the test's window takes that place and
    // the former one is put back at the end.
    ZQSetMainWindow(hWnd);
    // A manual event stays set once it is set, so it does not matter whether the thread is waiting
    // at that moment.
    hPollGate = ZQOSCreateManualEvent(0);
    GPSCONNECTIONMANAGER::SetPollThreadProc(PollStuck);
    nPollRuns = nPollDone = 0;
    {
        GPSDRIVER driver;
        driver.Cfg.SetConnection(1, 4800, "NMEA");
        ASSERT_TRUE(driver.Start(0));
        // Switched only after the start, so that it serves the waits in Stop(). The thread never
        // ends, and ticks that moved only with sleeps could leave such a wait without an end.
        ZQOSSetTickSource(RunningTicks);
        uint32_t nStart = nGpsNow;
        driver.Stop();
        // The unsigned difference stays right even if the tick count wraps.
        EXPECT_GT(nGpsNow - nStart, 20000u) << "both waits ran out on the fake clock";
        EXPECT_FALSE(driver.IsThreadRunning()) << "forgotten";
        EXPECT_EQ(driver.GetError().nCode, GPSERROR_INTERNAL);
        // 0x5F is 95, on Linux the error for an operation that is not supported: the thread could
        // not be terminated.
        EXPECT_EQ(GpsNarrow(driver.GetError().szText),
                  "Internal error - please notify the developer oserror: 0x0000005F");
        std::vector<ZQMSG> a = Posted();
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[0].wParam, 1u) << "the watchdog";
        EXPECT_EQ(a[1].wParam, 0u) << "termination failed";
        EXPECT_EQ(a[0].hWnd, hWnd);
        // The manager has forgotten the thread, but it still runs and holds a pointer to the
        // driver. It must be let go and finish inside this block, before the driver is destroyed.
        ZQOSSetEvent(hPollGate);
        while (nPollDone == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    GPSCONNECTIONMANAGER::SetPollThreadProc(nullptr);
    ZQOSDestroyEvent(hPollGate);
    ZQSetMainWindow(hPrevious);
    ZQOSDestroyWindow(hWnd);
    std::string sTrace = TraceText();
    for (const char* sz : {"CRITICAL! GPS driver worker thread stuck.", "terminating poll thread (",
                           "not terminated!", "ERROR: Internal error"})
        EXPECT_NE(sTrace.find(sz), std::string::npos) << sz;
}

TEST_F(GPSCONNECTION, TraceLinesAndTheirAbsence)
{
    {
        GPSDRIVER driver;
        // A state change and an error would each leave a line if tracing were on, so a missing
        // file proves the switch.
        driver.SetState(GPSSTATE_CONNECTED);
        driver.ReportError(GPSERROR_TIMEOUT, 0);
    }
    EXPECT_FALSE(TraceFileExists()) << "\"trace\" 0";
    SysText("[GPS]\ntrace = 1\n");
    GPSDRIVER driver;
    driver.TraceLog("%s", std::string(300, 'a').c_str());
    std::string sTrace = TraceText();
    // "%02d-%02d %02d:%02d:%02d.%04d - TID %08x : %s": d a digit, x a hexadecimal digit.
    const std::string sShape = "dd-dd dd:dd:dd.dddd - TID xxxxxxxx : ";
    std::vector<std::string> aMessages;
    size_t nStart = 0;
    // Checks the fixed-width head of every line and keeps the text behind it. A last line without
    // its newline fails the test.
    while (nStart < sTrace.size()) {
        size_t nEnd = sTrace.find('\n', nStart);
        ASSERT_NE(nEnd, std::string::npos);
        std::string s = sTrace.substr(nStart, nEnd - nStart);
        ASSERT_GE(s.size(), sShape.size()) << s;
        for (size_t i = 0; i < sShape.size(); i++) {
            char c = s[i];
            bool bFits = sShape[i] == 'd'   ? c >= '0' && c <= '9'
                         : sShape[i] == 'x' ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')
                                            : c == sShape[i];
            ASSERT_TRUE(bFits) << s;
        }
        aMessages.push_back(s.substr(sShape.size()));
        nStart = nEnd + 1;
    }
    ASSERT_GE(aMessages.size(), 4u);
    EXPECT_EQ(aMessages[0], "=================================== Begin new GPS log "
                            "=================================");
    EXPECT_EQ(aMessages[1].rfind("Built @ ", 0), 0u);
    ASSERT_GE(aMessages.size(), 5u);
    // Counted from the end, since the line written by the test follows directly on the two from
    // building the driver.
    EXPECT_EQ(aMessages[aMessages.size() - 3], "connection manager created");
    EXPECT_EQ(aMessages[aMessages.size() - 2], "current settings port:0 speed:0")
        << "the driver reads its settings as it is built";
    EXPECT_EQ(aMessages.back(), std::string(255, 'a')) << "cut at 255 characters";
}

TEST_F(GPSCONNECTION, ErrorsReportedUnderTheBufferLockNeverWaitForTheStateLock)
{
    SysText("[GPS]\ntrace = 1\n");
    // The poll thread's order: state lock, then the buffer lock (a state change that resets
    // the queue). The main thread's: the buffer lock, then an error (a write failing while
    // packets are handed out). Both at once, many times: neither may wait for the other.
    struct LOSINGDRIVER : GPSDRIVER {
        // Holds the state lock across both calls, so the buffer lock is asked for while the state
        // lock is taken, as on the poll thread.
        void SetState(int nNewState) override
        {
            ZQOSEnterLock(hStateLock);
            GPSDRIVER::SetState(nNewState);
            OnConnectionLost();
            ZQOSLeaveLock(hStateLock);
        }
    } driver;
    const int nRounds = 300;
    std::thread poll([&] {
        // The two states alternate because setting the current one again does nothing; this way
        // every round is a real change.
        for (int i = 0; i < nRounds; i++)
            driver.SetState(i % 2 ? GPSSTATE_CONNECTED : GPSSTATE_DISCONNECTED);
    });
    for (int i = 0; i < nRounds; i++) {
        // The opposite order to the other thread's. If ReportError() waited for the state lock,
        // each thread could hold what the other needs, and the test would hang at the join instead
        // of failing an expectation.
        ZQOSEnterLock(driver.hBufferLock);
        driver.ReportError(GPSERROR_LOWLEVEL_IO, 0);
        ZQOSLeaveLock(driver.hBufferLock);
    }
    poll.join();
    // The state changes of the other thread must not have cleared or replaced the error record.
    EXPECT_EQ(driver.GetError().nCode, GPSERROR_LOWLEVEL_IO);
    EXPECT_EQ(GpsNarrow(driver.GetError().szText), "Low-level IO error on the data connection");
}
