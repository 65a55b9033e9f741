/*
 * Checks the main window procedure, the tick clock behind its timer message and the message loop,
 * with a clock that the tests move by hand. The fixture resets theShell, records message boxes and
 * makes a counting test screen current. A test then either calls ZQMainWndProc directly with one
 * message, or posts messages and lets ZQMessageLoop or a small dispatch loop take them. Results
 * are read from the screen's counters, the shell's fields, the window and the queue. Shell, hooks,
 * pause flag and queue are global, so TearDown has to leave them clean for the next test.
 */
#include "lumora/platform/linux/shell/zqmain_linux.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/linux/shell/zqconsole_linux.h"
#include "lumora/platform/linux/shell/zqengine.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// High enough that a test can subtract a few seconds and still not reach 0, the due time of a
// chain that was never started.
uint32_t nFakeNow = 100000;
uint32_t FakeTick()
{
    return nFakeNow;
}

// A screen that counts what the shell asks of it. The message-loop tests record, in one
// text, every dispatched message ("M", "T" for a timer) and every idle frame ("I").
struct TESTSCREEN : public ZQSCREEN {
    explicit TESTSCREEN(ZQDISPLAY* pDisplay) : ZQSCREEN(pDisplay, "test") {}
    void TickA() override
    {
        nTicksA++;
        // Changed inside the tick, while the chain may still be catching up, so that a test can
        // tell from which tick on the new period counts.
        if (nNewPeriodA)
            nTickPeriodA = nNewPeriodA;
    }
    void TickB() override { nTicksB++; }
    // Its count serves as the number of repaints.
    void BeforePaint() override { nPaints++; }
    void IdleFrame() override
    {
        sEvents += "I";
        // Ends a loop whose queue is otherwise empty. The count is raised before the comparison,
        // so with nQuitAfterIdle at 0 it does not match, and the test has to post the quit message
        // itself.
        if (++nIdleFrames == nQuitAfterIdle)
            ZQOSPostQuitMessage(0);
    }
    int nTicksA = 0, nTicksB = 0, nPaints = 0, nIdleFrames = 0;
    DWORD nNewPeriodA = 0;  // TickA switches chain A to this period when non-zero
    int nQuitAfterIdle = 0; // the idle frame that ends the loop
    // Static, because EventProc has no screen pointer and must add to the same text to keep
    // messages and idle frames in order.
    static std::string sEvents;
};
std::string TESTSCREEN::sEvents;

struct TESTSTATE : public ZQSCREENSTATE {
    void TickA() override { nTicksA++; }
    void TickB() override { nTicksB++; }
    int nTicksA = 0, nTicksB = 0;
};

std::vector<std::u16string> lBoxes;
// Replaces the message box: it keeps the text and answers OK at once, so no test waits for a user.
int RecordBox(const char16_t* pText, const char16_t*, UINT)
{
    lBoxes.push_back(pText);
    return ZQID_OK;
}

// The shell with a fresh state, a fake clock, recorded boxes and a current test screen.
class ZQSHELLTEST : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh object wipes what the last test left. Both activity marks are then needed:
        // without bActive1 key and press messages return 0, and without bActive2 ticks bring no
        // repaint.
        theShell = ZQSHELL();
        theShell.bActive1 = theShell.bActive2 = 1;
        bEnginePaused = 0;
        nFakeNow = 100000;
        ZQOSSetTickSource(FakeTick);
        lBoxes.clear();
        ZQOSSetMessageBoxHook(RecordBox);
        ASSERT_TRUE(display.Create(1, 240, 320));
        pScreen = new TESTSCREEN(&display);
        pScreen->CreateFullWindow();
        theScreen = pScreen;
        TESTSCREEN::sEvents.clear();
    }
    void TearDown() override
    {
        theScreen = nullptr;
        delete pScreen;
        // Null in tests that made no window, and in the close test, which clears it because its
        // window is already gone.
        if (hWnd)
            ZQOSDestroyWindow(hWnd);
        // ZQOSGetMessage returns false at the quit message, which ends the loop below. Whatever
        // the test left in the queue is taken off on the way, without being dispatched.
        ZQOSPostQuitMessage(0);
        ZQMSG msg;
        while (ZQOSGetMessage(&msg)) {
        }
        ZQOSSetMessageBoxHook(nullptr);
        ZQOSSetTickSource(nullptr);
        bEnginePaused = 0;
    }

public:
    // Bypasses the queue, so one call is exactly one clock message. It also works with hWnd still
    // null, as in the tests that make no window.
    LRESULT Timer(UINT nId = ZQ_TIMER_CLOCK) { return ZQMainWndProc(hWnd, WM_TIMER, nId, 0); }
    // A main window of our own, without the engine start behind it.
    ZQHWND MakeWindow()
    {
        hWnd = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"Zerv 2006", ZQMainWndProc, 240, 320);
        // Creating the window starts both timers. The first would start the engine, and either
        // would put messages into a queue that some tests inspect.
        ZQOSKillTimer(hWnd, ZQ_TIMER_START);
        ZQOSKillTimer(hWnd, ZQ_TIMER_SLOW_CLOCK);
        return hWnd;
    }

protected:
    ZQDISPLAY display;
    TESTSCREEN* pScreen = nullptr;
    ZQHWND hWnd = nullptr;
};

} // namespace

// ---- The two catch-up chains -----------------------------------------------------------

TEST_F(ZQSHELLTEST, CatchUpChains)
{
    struct CLOCKCASE {
        DWORD nLate; // ms since the due time; 0 = never started
        int bSlow;
        int nTicks;     // ticks of each chain
        int32_t nAhead; // due time minus now afterwards
        const char* szWhy;
    };
    static const CLOCKCASE aCases[] = {
        {350, 0, 4, 50, "350 ms late on 100 ms: four ticks, due 50 ms ahead"},
        {350, 1, 1, 650, "slow mode: one tick and 1,000 ms forward"},
        {3000, 0, 1, 0, "more than 2 s late: one tick, due now"},
        {3000, 1, 1, 900, "slow and late: due now + 9 periods"},
        {2000, 0, 20, 0, "exactly 2 s late still catches up"},
        {0, 0, 1, 0, "a chain never started runs one tick"},
        {1, 0, 1, 99, "just due"},
    };
    for (const CLOCKCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        pScreen->nTicksA = pScreen->nTicksB = pScreen->nPaints = 0;
        theShell.bSlow = c.bSlow;
        // A lateness of 0 stands for a due time of 0, not for "due now".
        pScreen->nDueTimeA = c.nLate ? nFakeNow - c.nLate : 0;
        pScreen->nDueTimeB = pScreen->nDueTimeA;
        EXPECT_EQ(Timer(), 1);
        EXPECT_EQ(pScreen->nTicksA, c.nTicks);
        EXPECT_EQ(pScreen->nTicksB, c.nTicks);
        // Unsigned subtraction read as a signed number gives a negative result for a due time
        // before now, even when the counter has wrapped between the two.
        EXPECT_EQ(int32_t(pScreen->nDueTimeA - nFakeNow), c.nAhead);
        EXPECT_EQ(int32_t(pScreen->nDueTimeB - nFakeNow), c.nAhead);
        EXPECT_EQ(pScreen->nPaints, 1) << "one repaint per timer message, not per tick";
    }
}

TEST_F(ZQSHELLTEST, ChainsWorkAcrossTheTickCountWrap)
{
    nFakeNow = 0x00000100u;
    // 256 ms before the wrap and 256 after it make 512. Six ticks of 100 ms reach 600, which is 88
    // ahead. A plain "due < now" would see a due time far in the future and run no tick.
    pScreen->nDueTimeA = pScreen->nDueTimeB = 0xFFFFFF00u; // 512 ms before now, wrapped
    Timer();
    EXPECT_EQ(pScreen->nTicksA, 6);
    EXPECT_EQ(int32_t(pScreen->nDueTimeA - nFakeNow), 88);
}

TEST_F(ZQSHELLTEST, StateTicksFollowScreenTicks)
{
    TESTSTATE* pState = new TESTSTATE();
    pScreen->AddState("s", pState);
    pScreen->pCurrentState = pState;
    // 250 ms late takes three ticks per chain, and the state must get exactly as many as the
    // screen.
    pScreen->nDueTimeA = pScreen->nDueTimeB = nFakeNow - 250;
    Timer();
    EXPECT_EQ(pState->nTicksA, 3);
    EXPECT_EQ(pState->nTicksB, 3);
}

TEST_F(ZQSHELLTEST, PeriodChangesTakeEffectAtTheNextTick)
{
    pScreen->nDueTimeA = nFakeNow - 350;
    // The step after a tick uses the period that was valid before it, so the first step is still
    // 100 ms although TickA has already changed the field.
    pScreen->nNewPeriodA = 50; // the first tick switches to 50 ms
    Timer();
    // Due times: +100 (the old period), then +50 until past now: 100, 150, ..., 350.
    EXPECT_EQ(pScreen->nTicksA, 6);
    pScreen->nTicksA = 0;
    // The due time was exactly now, so another 100 ms at 50 ms a tick makes two ticks.
    nFakeNow += 100;
    Timer();
    EXPECT_EQ(pScreen->nTicksA, 2);
}

TEST_F(ZQSHELLTEST, ZeroPeriodDoesNotHang)
{
    // Adding a period of 0 would never bring the due time up to now. The chain moves on by 1 ms
    // per tick instead, so 5 ms late gives 5 ticks.
    pScreen->nTickPeriodA = 0;
    pScreen->nDueTimeA = nFakeNow - 5;
    Timer();
    EXPECT_EQ(pScreen->nTicksA, 5);
}

TEST_F(ZQSHELLTEST, NoScreenNoTicks)
{
    // Only the global is cleared; pScreen stays valid, so its counter can still be read.
    theScreen = nullptr;
    EXPECT_EQ(Timer(), 1);
    EXPECT_EQ(pScreen->nTicksA, 0);
}

TEST_F(ZQSHELLTEST, ResetClockMakesBothChainsCountFromNow)
{
    ZQResetClock();
    EXPECT_EQ(pScreen->nDueTimeA, nFakeNow);
    EXPECT_EQ(pScreen->nDueTimeB, nFakeNow);
    Timer();
    // A due time equal to now is not late yet; a tick needs at least 1 ms.
    EXPECT_EQ(pScreen->nTicksA, 0);
}

// ---- Pausing and repainting ------------------------------------------------------------

TEST_F(ZQSHELLTEST, PausedClockRunsNoTicksAndResumesWithOne)
{
    MakeWindow();
    pScreen->nDueTimeA = pScreen->nDueTimeB = nFakeNow;
    struct PAUSECASE {
        UINT nMessage;
        WPARAM wParam;
        const char16_t* pTitle; // expected title, or null when the title does not change
        const char* szWhy;
    };
    static const PAUSECASE aCases[] = {
        {WM_KEYDOWN, VK_F4, u"Lumora - Paused", "F4"},
        {WM_KILLFOCUS, 0, nullptr, "focus loss"},
    };
    for (const PAUSECASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQMainWndProc(hWnd, c.nMessage, c.wParam, 0);
        EXPECT_EQ(bEnginePaused, 1);
        if (c.pTitle) {
            char16_t aTitle[32];
            ZQOSGetWindowText(hWnd, aTitle, 32);
            EXPECT_EQ(std::u16string(aTitle), c.pTitle);
        }
        nFakeNow += 10000;
        // A paused clock answers 0, where a running one answers 1 even if no tick was due.
        EXPECT_EQ(Timer(), 0);
        EXPECT_EQ(pScreen->nTicksA, 0);
        // The returning focus ends the pause. The answer is 0 because the window was not
        // minimised; coming back from that gives 1.
        EXPECT_EQ(ZQMainWndProc(hWnd, WM_SETFOCUS, 0, 0), 0);
        EXPECT_EQ(bEnginePaused, 0);
        pScreen->nTicksA = 0;
        // 10,000 ms late is beyond the 2,000 ms limit for catching up, so one tick runs instead of
        // 100.
        Timer();
        EXPECT_EQ(pScreen->nTicksA, 1) << "missed ticks are not replayed";
        pScreen->nTicksA = 0;
    }
}

TEST_F(ZQSHELLTEST, F5SlowsAndShowsItInTheTitle)
{
    MakeWindow();
    char16_t aTitle[32];
    ZQMainWndProc(hWnd, WM_KEYDOWN, VK_F5, 0);
    ZQOSGetWindowText(hWnd, aTitle, 32);
    EXPECT_EQ(std::u16string(aTitle), u"Lumora - Slow");
    // Pause and slow mode are independent marks, and the title shows the pause while both are set.
    // The second F4 ends only the pause, so slow mode still needs its own F5 before the plain
    // title returns.
    ZQMainWndProc(hWnd, WM_KEYDOWN, VK_F4, 0);
    ZQOSGetWindowText(hWnd, aTitle, 32);
    EXPECT_EQ(std::u16string(aTitle), u"Lumora - Paused");
    ZQMainWndProc(hWnd, WM_KEYDOWN, VK_F4, 0);
    ZQMainWndProc(hWnd, WM_KEYDOWN, VK_F5, 0);
    ZQOSGetWindowText(hWnd, aTitle, 32);
    EXPECT_EQ(std::u16string(aTitle), u"Lumora");
    EXPECT_EQ(theShell.nLastRawKey, VK_F5);
}

TEST_F(ZQSHELLTEST, AnOpenWarningBoxHoldsTheClock)
{
    MakeWindow();
    pScreen->nDueTimeA = pScreen->nDueTimeB = nFakeNow - 500;
    // The hook is a plain function pointer, so the lambda cannot capture and reaches the fixture
    // through a static pointer.
    static ZQSHELLTEST* pTest;
    pTest = this;
    ZQOSSetMessageBoxHook([](const char16_t*, const char16_t*, UINT) {
        pTest->Timer(); // window messages keep being dispatched while the box is open
        return int(ZQID_OK);
    });
    // The hook runs inside this call, so its timer message arrives with 500 ms overdue and must
    // not tick. Once the box is closed, the same 500 ms give five ticks.
    ZQWarning(u"a.cpp", 1, u"c", nullptr);
    EXPECT_EQ(pScreen->nTicksA, 0);
    Timer();
    EXPECT_EQ(pScreen->nTicksA, 5);
}

TEST_F(ZQSHELLTEST, RepaintOnlyWhenTicksRanActiveAndShown)
{
    struct PAINTCASE {
        DWORD nLate;
        int bActive, bMinimized, bRunMinimized;
        int nPaints;
        const char* szWhy;
    };
    static const PAINTCASE aCases[] = {
        {100, 1, 0, 0, 1, "ticks ran"},
        {0, 1, 0, 0, 0, "nothing due: no repaint"},
        {100, 0, 0, 0, 0, "not active"},
        {100, 1, 1, 1, 0, "minimised, running: ticks but no repaint"},
        {100, 1, 1, 0, 0, "minimised: the clock stands"},
    };
    for (const PAINTCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        pScreen->nPaints = pScreen->nTicksA = 0;
        // Here a lateness of 0 means due exactly now, unlike in CatchUpChains, where it means a
        // chain never started.
        pScreen->nDueTimeA = pScreen->nDueTimeB = c.nLate ? nFakeNow - c.nLate : nFakeNow;
        theShell.bActive2 = c.bActive;
        theShell.bMinimized = c.bMinimized;
        theShell.bRunMinimized = c.bRunMinimized;
        Timer();
        EXPECT_EQ(pScreen->nPaints, c.nPaints);
        // Only a minimised window without bRunMinimized stops the clock. In the other cases 100 ms
        // late gives one tick, also when the shell is not active and nothing is repainted.
        EXPECT_EQ(pScreen->nTicksA, c.bMinimized && !c.bRunMinimized ? 0 : c.nLate ? 1 : 0);
    }
}

TEST_F(ZQSHELLTEST, MemoryLogEveryHundredthTimerMessage)
{
    std::string sDir = ZQMakeTempDir("memlog");
    ZQOSSetProgramPath((sDir + "/zerv").c_str());
    ZQGetProgramFolder();
    // 250 messages contain two full hundreds, so two lines are written.
    for (int i = 0; i < 250; i++)
        Timer();
    std::string sLog = ZQReadFileText(sDir + "/memlog.txt");
    EXPECT_EQ(std::count(sLog.begin(), sLog.end(), '\n'), 2);
    EXPECT_NE(sLog.find(" memory free\n"), std::string::npos);
    // The path is global; without this, later tests would keep using the temporary folder.
    ZQOSSetProgramPath(nullptr);
}

TEST_F(ZQSHELLTEST, MonkeyTestAlternatesPressAndReleaseAtOnePoint)
{
    MakeWindow();
    theShell.bMonkeyTest = 1;
    // Four timer messages post two mouse messages, a press and then its release.
    for (int i = 0; i < 4; i++)
        Timer();
    ZQMSG aMsg[2];
    ASSERT_TRUE(ZQOSGetMessage(&aMsg[0]));
    ASSERT_TRUE(ZQOSGetMessage(&aMsg[1]));
    EXPECT_EQ(aMsg[0].nMessage, WM_LBUTTONDOWN);
    EXPECT_EQ(aMsg[1].nMessage, WM_LBUTTONUP);
    // lParam packs x into the low 16 bits and y above them, so equal values mean the same point.
    // That point must lie on the 240 x 320 screen.
    EXPECT_EQ(aMsg[0].lParam, aMsg[1].lParam);
    EXPECT_LT(aMsg[0].lParam & 0xFFFF, 240);
    EXPECT_LT(aMsg[0].lParam >> 16, 320);
    EXPECT_FALSE(ZQOSPeekMessage(&aMsg[0])) << "every second timer message only";
    theScreen = nullptr;
    Timer();
    Timer();
    EXPECT_FALSE(ZQOSPeekMessage(&aMsg[0])) << "never without a screen";
}

// ---- The message loop's idle frames ----------------------------------------------------

namespace
{
LRESULT EventProc(ZQHWND, UINT nMessage, WPARAM, LPARAM)
{
    // Creating and destroying the test window also calls this procedure; those two messages belong
    // to no script and would spoil the text.
    if (nMessage != WM_CREATE && nMessage != WM_DESTROY)
        TESTSCREEN::sEvents += nMessage == WM_TIMER ? "T" : "M";
    return 0;
}

// The longest run of messages between two idle frames.
size_t LongestRun(const std::string& s)
{
    size_t nLongest = 0, nRun = 0;
    for (char c : s) {
        // An idle frame starts the count again; timer messages count like others. "MMITM" gives 2.
        nRun = c == 'I' ? 0 : nRun + 1;
        nLongest = std::max(nLongest, nRun);
    }
    return nLongest;
}
} // namespace

TEST_F(ZQSHELLTEST, BusyScreenGetsIdleFrames)
{
    struct PUMPCASE {
        const char* szScript; // posted before the loop: M a message, T a timer message
        int bBusy;
        int nQuitAfterIdle;
        const char* szExpected;
        const char* szWhy;
    };
    // The first message of a run gets no idle frame before it, even if it is a timer message: "TT"
    // gives "TIT", not "ITIT". In "MMTM" the frame comes between the second M and the T.
    static const PUMPCASE aCases[] = {
        {"MMTM", 1, 0, "MMITM", "an idle frame before every timer message"},
        {"M", 1, 3, "MIII", "idle frames while the queue is empty"},
        {"MMTM", 0, 0, "MMTM", "a screen that is not busy gets none"},
        {"TT", 1, 0, "TIT", "two timer messages in a row"},
    };
    ZQHWND hEvents = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"e", EventProc, 1, 1);
    for (const PUMPCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        TESTSCREEN::sEvents.clear();
        // TESTSCREEN compares this count with nQuitAfterIdle, so it has to start at 0 in each
        // case.
        pScreen->nIdleFrames = 0;
        pScreen->bBusy = c.bBusy;
        pScreen->nQuitAfterIdle = c.nQuitAfterIdle;
        for (const char* p = c.szScript; *p; p++)
            ZQOSPostMessage(hEvents, *p == 'T' ? WM_TIMER : WM_MOUSEMOVE, 0, 0);
        // Queued behind the script, so the loop ends only after the last scripted message.
        if (!c.nQuitAfterIdle)
            ZQOSPostQuitMessage(0);
        ZQMessageLoop();
        EXPECT_EQ(TESTSCREEN::sEvents, c.szExpected);
    }
    ZQOSDestroyWindow(hEvents);
}

TEST_F(ZQSHELLTEST, FloodOfMessagesStillGetsIdleFrames)
{
    ZQHWND hEvents = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"e", EventProc, 1, 1);
    pScreen->bBusy = 1;
    for (int i = 0; i < 500; i++)
        ZQOSPostMessage(hEvents, WM_MOUSEMOVE, 0, 0);
    ZQOSPostQuitMessage(0);
    ZQMessageLoop();
    const std::string& s = TESTSCREEN::sEvents;
    EXPECT_EQ(std::count(s.begin(), s.end(), 'M'), 500);
    // The message the loop waited for, then at most 101 other messages in a row.
    EXPECT_EQ(LongestRun(s), 102u);
    // 500 messages in runs of at most 102 need at least five runs, and so at least four idle
    // frames between them.
    EXPECT_GE(std::count(s.begin(), s.end(), 'I'), 4);
    ZQOSDestroyWindow(hEvents);
}

// ---- Window messages -------------------------------------------------------------------

TEST_F(ZQSHELLTEST, PcCommands)
{
    MakeWindow();
    struct PCCASE {
        int nCode;
        int bClosePosted, nRestartCode, bSyncStart, bBox;
        const char* szWhy;
    };
    static const PCCASE aCases[] = {
        {1, 1, 1, 1, 0, "1: sync start and restart"},
        {2, 1, 1, 0, 0, "2: restart"},
        {4, 1, 1, 0, 0, "4: restart"},
        {3, 1, 0, 0, 0, "3: close"},
        {5, 0, 0, 0, 0, "5: silently accepted"},
        {0x10005, 0, 0, 0, 0, "only the low 16 bits count"},
        {0, 0, 0, 0, 1, "0: unsupported"},
        {6, 0, 0, 0, 1, "6: unsupported"},
    };
    for (const PCCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        theShell.nRestartCode = 0;
        // Set beforehand only for codes 2 and 4, to show that these clear the mark. The other
        // codes start from 0, and only code 1 may set it.
        theShell.bSyncStart = c.nCode == 2 || c.nCode == 4;
        lBoxes.clear();
        EXPECT_EQ(ZQMainWndProc(hWnd, ZQ_WM_PC_COMMAND, WPARAM(c.nCode), 0), 1);
        ZQMSG msg;
        // Peeking leaves the message in the queue. A close message is then taken off without being
        // dispatched, so the window survives for the next case.
        bool bPosted = ZQOSPeekMessage(&msg) && msg.nMessage == WM_CLOSE && msg.hWnd == hWnd;
        EXPECT_EQ(bPosted, bool(c.bClosePosted));
        if (bPosted) {
            ZQOSGetMessage(&msg);
        }
        EXPECT_EQ(theShell.nRestartCode, c.nRestartCode);
        EXPECT_EQ(theShell.bSyncStart, c.nCode == 2 || c.nCode == 4 ? 0 : c.bSyncStart);
        // An ASSERT, because the text of the first box is read next.
        ASSERT_EQ(lBoxes.size(), size_t(c.bBox));
        if (c.bBox) {
            EXPECT_EQ(lBoxes[0], u"Unsupported PC command!");
        }
    }
}

TEST_F(ZQSHELLTEST, MessageTableResults)
{
    MakeWindow();
    struct ROWCASE {
        UINT nMessage;
        WPARAM wParam;
        int bActive;
        LRESULT nResult;
        const char* szWhy;
    };
    static const ROWCASE aCases[] = {
        {WM_LBUTTONDBLCLK, 0, 1, 1, "double click when active"},
        {WM_LBUTTONDBLCLK, 0, 0, 0, "double click when not active"},
        {WM_KEYDOWN, 'A', 0, 0, "key down when not active"},
        {WM_KEYUP, 'A', 0, 0, "key up when not active"},
        {WM_LBUTTONDOWN, 0, 0, 0, "press when not active"},
        {WM_MOUSEMOVE, 0, 0, 1, "moves always go to the pen"},
        {WM_KEYDOWN, 'A', 1, 1, "key down when active"},
        {ZQ_WM_IGNORED_1, 0, 1, 1, "6025"},
        {ZQ_WM_IGNORED_2, 0, 1, 1, "6026"},
        {ZQ_WM_BRING_TO_FRONT, 0, 1, 0, "3499"},
        {ZQ_WM_CONTINUE_START, 0, 1, 1, "1122"},
        {7690, 0, 1, 0, "falls through to the default procedure"},
        {0x9001, 0, 1, 0, "the traffic receiver's messages fall through too"},
    };
    for (const ROWCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // Only this mark varies; bActive2 keeps the 1 from SetUp.
        theShell.bActive1 = c.bActive;
        EXPECT_EQ(ZQMainWndProc(hWnd, c.nMessage, c.wParam, 0), c.nResult);
    }
}

TEST_F(ZQSHELLTEST, PaintAndEraseMarkTheScreenDirty)
{
    MakeWindow();
    // Emptied first, so that the dirty area can come only from the erase message.
    pScreen->gDirty.Clear();
    EXPECT_EQ(ZQMainWndProc(hWnd, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_FALSE(pScreen->gDirty.IsEmpty());
    EXPECT_EQ(ZQMainWndProc(hWnd, WM_PAINT, 0, 0), 1);
    EXPECT_EQ(pScreen->nPaints, 1);
    theScreen = nullptr;
    ZQOSSetClientSize(hWnd, 2, 1);
    // The window is filled with white first. Reading 0 from the second pixel afterwards then
    // proves that the paint message blackened it.
    const ZQPIXEL aWhite[2] = {0xFFFF, 0xFFFF};
    const ZQRECT rc{0, 0, 2, 1};
    ZQOSPresent(hWnd, aWhite, 4, &rc, 1);
    EXPECT_EQ(ZQMainWndProc(hWnd, WM_PAINT, 0, 0), 1);
    EXPECT_EQ(ZQOSGetPresented(hWnd, nullptr, nullptr)[1], 0) << "black without a screen";
}

TEST_F(ZQSHELLTEST, HideAndComeBack)
{
    MakeWindow();
    ZQHideMainWindow();
    EXPECT_TRUE(ZQIsMinimized());
    EXPECT_TRUE(ZQOSIsMinimized(hWnd));
    EXPECT_EQ(ZQMainWndProc(hWnd, WM_KILLFOCUS, 0, 0), 1);
    EXPECT_EQ(bEnginePaused, 0) << "losing the focus while minimised does not pause";
    // The returning focus also brings a minimised window back, and the result 1 tells this apart
    // from a plain focus change.
    EXPECT_EQ(ZQMainWndProc(hWnd, WM_SETFOCUS, 0, 0), 1);
    EXPECT_FALSE(ZQIsMinimized());
    ZQHideMainWindow();
    // A tray message carries the icon's id in wParam and the mouse message in lParam, so this is a
    // click on the icon.
    EXPECT_EQ(ZQMainWndProc(hWnd, ZQ_WM_TRAY_NOTIFY, ZQ_TRAY_ICON_ID, WM_LBUTTONDOWN), 1);
    EXPECT_TRUE(ZQOSIsWindowVisible(hWnd));
}

namespace
{

int nMinimizeCalls = 0, nRestoreCalls = 0;
// Both start at the opposite of what the test expects, so a hook that is never called cannot pass.
int bHiddenAtMinimize = 0, bHiddenAtRestore = 1;
void CountMinimize()
{
    nMinimizeCalls++;
    bHiddenAtMinimize = ZQIsMinimized();
}
void CountRestore()
{
    nRestoreCalls++;
    bHiddenAtRestore = ZQIsMinimized();
}

// The posted messages, dispatched as the loop would; how many there were.
int DispatchPosted()
{
    int n = 0;
    ZQMSG msg;
    // Runs until the queue is empty, so messages posted by a handler on the way are dispatched and
    // counted as well.
    while (ZQOSPeekMessage(&msg)) {
        ZQOSGetMessage(&msg);
        ZQOSDispatchMessage(&msg);
        n++;
    }
    return n;
}

} // namespace

TEST_F(ZQSHELLTEST, TheApplicationLearnsOfEachMinimiseAndReturnOnce)
{
    ZQAPPHOOKS hooks = {};
    hooks.pfnAppOnMinimize = CountMinimize;
    hooks.pfnAppOnRestore = CountRestore;
    ZQSetAppHooks(&hooks);
    nMinimizeCalls = bHiddenAtMinimize = nRestoreCalls = 0;
    bHiddenAtRestore = 1;
    MakeWindow();

    ZQHideMainWindow(); // the program's own minimise (a key, the screen command "HIDE")
    // The count is read only after the posted messages have run, so a second notice coming through
    // the queue would show.
    DispatchPosted();
    EXPECT_EQ(nMinimizeCalls, 1);
    EXPECT_EQ(bHiddenAtMinimize, 1) << "the hidden mark is set before the application hears";
    ZQOSShowWindow(hWnd, ZQOS_MINIMIZE);
    DispatchPosted();
    EXPECT_EQ(nMinimizeCalls, 1) << "a window already minimised is not minimised again";

    EXPECT_EQ(nRestoreCalls, 0);
    EXPECT_EQ(ZQMainWndProc(hWnd, WM_SETFOCUS, 0, 0), 1);
    ASSERT_FALSE(ZQIsMinimized());
    EXPECT_EQ(nRestoreCalls, 1) << "the window's return is told once";
    EXPECT_EQ(bHiddenAtRestore, 0);
    // The window is already back, so this is an ordinary focus message: result 0 and no second
    // call of the hook.
    EXPECT_EQ(ZQMainWndProc(hWnd, WM_SETFOCUS, 0, 0), 0);
    EXPECT_EQ(nRestoreCalls, 1) << "the focus alone is no return";
    ZQOSShowWindow(hWnd, ZQOS_MINIMIZE); // what the window system's minimise button does
    DispatchPosted();
    EXPECT_EQ(nMinimizeCalls, 2);
    EXPECT_TRUE(ZQIsMinimized()) << "the shell marks a window the system minimised";
    EXPECT_EQ(bHiddenAtMinimize, 1);
    // The hooks are global while the structure is local to this test, so they are removed before
    // it ends.
    ZQSetAppHooks(nullptr);
}

TEST_F(ZQSHELLTEST, DebugKeysWriteTheConsole)
{
    MakeWindow();
    ZQConsoleCreate();
    ZQDebugPrint(u"old");
    ZQMainWndProc(hWnd, WM_KEYDOWN, VK_F1, 0);
    EXPECT_EQ(std::u16string(ZQConsoleGetDump()).find(u"old"), std::u16string::npos)
        << "F1 clears the dump before the screen writes itself into it";
    EXPECT_NE(std::u16string(ZQConsoleGetDump()).find(u"Screen: test"), std::u16string::npos)
        << "and the current screen dumps itself";
    ZQMainWndProc(hWnd, WM_KEYDOWN, VK_F9, 0);
    EXPECT_TRUE(ZQConsoleIsVisible());
    ZQMainWndProc(hWnd, WM_KEYDOWN, VK_F8, 0);
    EXPECT_EQ(bScreenshotRequested, 1);
    // The request mark is global and outlives this test's screen and window.
    bScreenshotRequested = 0;
    ZQConsoleDestroy();
}

TEST_F(ZQSHELLTEST, CreateStartsTimersAndWritesTheConsoleHelp)
{
    ZQConsoleCreate();
    // Emptied so that the help text must stand at the very start; rfind with position 0 returns 0
    // only if the dump begins with it.
    ZQConsoleClearDump();
    // Created directly, because MakeWindow would stop the very timers this test looks for.
    hWnd = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"Zerv 2006", ZQMainWndProc, 0, 0);
    ASSERT_NE(hWnd, nullptr);
    EXPECT_EQ(ZQGetMainWindow(), hWnd);
    EXPECT_TRUE(ZQOSIsTrayIconShown());
    std::u16string sDump = ZQConsoleGetDump();
    EXPECT_EQ(sDump.rfind(u"Lumora Debug Console 0.3\r\nF1 - Window/Layer/Sprite dump\r\n", 0), 0u);
    EXPECT_NE(sDump.find(u"F9 - Show/Hide this window\r\n"), std::u16string::npos);
    ZQConsoleDestroy(); // its own timer would come first
    // The start timer is due at once: the engine starts on the loop's first pass, with no
    // time gone by.
    ZQMSG msg;
    ASSERT_TRUE(ZQOSPeekMessage(&msg));
    EXPECT_EQ(msg.nMessage, WM_TIMER);
    EXPECT_EQ(msg.wParam, WPARAM(ZQ_TIMER_START));
    // Stopped without being dispatched, since handling it would start the engine. With it gone
    // nothing is due until the clock moves, and 5,000 ms later the slow clock is.
    ZQOSKillTimer(hWnd, ZQ_TIMER_START);
    EXPECT_FALSE(ZQOSPeekMessage(&msg));
    nFakeNow += 5000;
    ASSERT_TRUE(ZQOSPeekMessage(&msg));
    EXPECT_EQ(msg.wParam, WPARAM(ZQ_TIMER_SLOW_CLOCK));
}

TEST_F(ZQSHELLTEST, CloseTakesTheRunDown)
{
    ZQConsoleCreate();
    MakeWindow();
    EXPECT_EQ(ZQMainWndProc(hWnd, WM_CLOSE, 0, 0), 1);
    EXPECT_FALSE(ZQConsoleExists());
    // Closing only lets go of the screen. The object itself remains and is deleted by TearDown.
    EXPECT_EQ(theScreen, nullptr);
    EXPECT_FALSE(ZQOSIsWindow(hWnd));
    EXPECT_FALSE(ZQOSIsTrayIconShown());
    ZQMSG msg;
    EXPECT_FALSE(ZQOSGetMessage(&msg)) << "WM_DESTROY ended the loop";
    // The window has been destroyed already, so TearDown must not do it again.
    hWnd = nullptr;
}

TEST_F(ZQSHELLTEST, NotifyIsTraced)
{
    // Static, because the trace hook is a lambda without captures and could not reach a local
    // variable.
    static std::u16string sTrace;
    sTrace.clear();
    ZQOSSetTraceHook([](const char16_t* p) { sTrace += p; });
    // Has the layout of the Windows notification header: sender handle, sender id, code. lParam
    // carries its address.
    struct {
        ZQHWND hwndFrom;
        uintptr_t idFrom;
        UINT code;
    } header{reinterpret_cast<ZQHWND>(uintptr_t(0x1234)), 7, 0xFFFFFFF0u};
    EXPECT_EQ(ZQMainWndProc(hWnd, WM_NOTIFY, 0x42, reinterpret_cast<LPARAM>(&header)), 1);
    // The numbers are printed as eight hexadecimal digits, so the id 7 appears as 00000007 and
    // wParam 0x42 as 00000042.
    EXPECT_EQ(sTrace, u"WM_NOTIFY (ctl: 00000042), code: fffffff0, from: 00001234, 00000007\n");
    ZQOSSetTraceHook(nullptr);
}
