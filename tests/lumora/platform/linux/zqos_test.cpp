/*
 * Checks the platform layer's message queue, windows, text conversion, files, events, libraries
 * and documents folder. The queue tests share a fixture whose window logs what reaches its
 * procedure and whose clock moves just when a test adds to it, so timer cases take no real time.
 * Hooks and sources are tied to no single window or event, so a test that sets one puts null back
 * before it ends; the documents tests do the same with the environment. Signals are remembered
 * until a close target is set and then come out of the queue as messages.
 */
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The time in milliseconds that the queue sees while FakeTick is its source; tests add to it to
// make timers due.
uint32_t nFakeNow = 1000;
uint32_t FakeTick()
{
    return nFakeNow;
}

std::vector<ZQMSG> lSeen; // messages that reached RecordingProc
// The 7 is an arbitrary mark: a caller that gets it back knows its message went through this
// procedure and not past it. WM_CREATE gets 0, by which a window procedure accepts the creation.
LRESULT RecordingProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    lSeen.push_back(ZQMSG{hWnd, nMessage, wParam, lParam});
    return nMessage == WM_CREATE ? 0 : 7;
}

// A window with a recording procedure and a fake clock; drains the queue when done.
class ZQOSQUEUE : public testing::Test
{
protected:
    // The log is cleared before the window is made, because creation itself calls the procedure
    // and the first test looks for that WM_CREATE.
    void SetUp() override
    {
        nFakeNow = 1000;
        ZQOSSetTickSource(FakeTick);
        lSeen.clear();
        hWnd = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"t", RecordingProc, 10, 10);
        ASSERT_NE(hWnd, nullptr);
    }
    // Runs also after tests that have destroyed the window themselves. The queue outlives the
    // window, so what is left in it would reach the next test; the posted quit makes
    // ZQOSGetMessage return false and end the loop, which would otherwise wait on an empty queue.
    // The real clock comes back last.
    void TearDown() override
    {
        ZQOSDestroyWindow(hWnd);
        ZQOSPostQuitMessage(0);
        ZQMSG msg;
        while (ZQOSGetMessage(&msg)) {
        }
        ZQOSSetTickSource(nullptr);
    }
    ZQHWND hWnd = nullptr;
};

} // namespace

TEST_F(ZQOSQUEUE, CreateSendsCreateAndPostedMessagesComeInOrder)
{
    // WM_CREATE is already logged though no message has been taken from the queue: it is sent by a
    // direct call.
    ASSERT_EQ(lSeen.size(), 1u);
    EXPECT_EQ(lSeen[0].nMessage, WM_CREATE);
    ZQOSPostMessage(hWnd, WM_USER + 1, 1, 2);
    ZQOSPostMessage(hWnd, WM_USER + 2, 3, 4);
    ZQMSG msg;
    ASSERT_TRUE(ZQOSPeekMessage(&msg));
    EXPECT_EQ(msg.nMessage, WM_USER + 1u) << "peek does not remove";
    ASSERT_TRUE(ZQOSGetMessage(&msg));
    EXPECT_EQ(msg.nMessage, WM_USER + 1u);
    // Dispatch hands back what the procedure returned.
    EXPECT_EQ(ZQOSDispatchMessage(&msg), 7);
    ASSERT_TRUE(ZQOSGetMessage(&msg));
    EXPECT_EQ(msg.nMessage, WM_USER + 2u);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(msg.lParam, 4);
    EXPECT_FALSE(ZQOSPeekMessage(&msg));
}

TEST_F(ZQOSQUEUE, TimersAreLowPriorityAndCoalesced)
{
    // Set at 1000 with a period of 100, so first due at 1100.
    ASSERT_TRUE(ZQOSSetTimer(hWnd, 1, 100));
    ZQMSG msg;
    EXPECT_FALSE(ZQOSPeekMessage(&msg)) << "not due yet";
    // The clock now stands at 1350, past the due times 1100, 1200 and 1300, which together give
    // one message.
    nFakeNow += 350; // three and a half periods late
    // Posted when the timer is already overdue, and still delivered first.
    ZQOSPostMessage(hWnd, WM_MOUSEMOVE, 0, 0);
    ASSERT_TRUE(ZQOSGetMessage(&msg));
    EXPECT_EQ(msg.nMessage, WM_MOUSEMOVE) << "posted messages come before timers";
    ASSERT_TRUE(ZQOSPeekMessage(&msg));
    EXPECT_EQ(msg.nMessage, WM_TIMER) << "peek tells a timer message";
    ASSERT_TRUE(ZQOSGetMessage(&msg));
    EXPECT_EQ(msg.nMessage, WM_TIMER);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(ZQOSPeekMessage(&msg)) << "one message however late";
    // At 1450 the timer is due again, whether its next period counted from 1300 or from the
    // delivery at 1350.
    nFakeNow += 100;
    EXPECT_TRUE(ZQOSPeekMessage(&msg));
    // The timer message just peeked at was not removed, so killing the timer must also take back a
    // message that is already due.
    EXPECT_TRUE(ZQOSKillTimer(hWnd, 1));
    EXPECT_FALSE(ZQOSPeekMessage(&msg));
    EXPECT_FALSE(ZQOSKillTimer(hWnd, 1));
}

// Timer 2 is due at 1050 and timer 3 at 1020; at 1060 both are late and the earlier due time wins,
// not the order of setting or the number. Timer 3 must also skip its missed period: due again at
// 1040, it would come before timer 2 a second time.
TEST_F(ZQOSQUEUE, EarliestDueTimerFirst)
{
    ZQOSSetTimer(hWnd, 2, 50);
    ZQOSSetTimer(hWnd, 3, 20);
    nFakeNow += 60;
    ZQMSG msg;
    ASSERT_TRUE(ZQOSGetMessage(&msg));
    EXPECT_EQ(msg.wParam, 3u);
    ASSERT_TRUE(ZQOSGetMessage(&msg));
    EXPECT_EQ(msg.wParam, 2u);
}

TEST_F(ZQOSQUEUE, QuitComesAfterPostedMessages)
{
    ZQOSPostMessage(hWnd, WM_USER, 0, 0);
    ZQOSPostQuitMessage(3);
    ZQMSG msg;
    EXPECT_TRUE(ZQOSGetMessage(&msg));
    EXPECT_EQ(msg.nMessage, WM_USER);
    // The false return ends a message loop, but the message is still filled in, with the exit code
    // in wParam.
    EXPECT_FALSE(ZQOSGetMessage(&msg));
    EXPECT_EQ(msg.nMessage, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

// The timer is due at 1010 and a message is waiting when the window goes; with the clock at 1100
// neither may come out for a handle that no longer names a window.
TEST_F(ZQOSQUEUE, DestroyForgetsTheWindowItsTimersAndMessages)
{
    ZQOSSetTimer(hWnd, 1, 10);
    ZQOSPostMessage(hWnd, WM_USER, 0, 0);
    // Drops the WM_CREATE from the log, so the one entry expected below is WM_DESTROY.
    lSeen.clear();
    EXPECT_TRUE(ZQOSDestroyWindow(hWnd));
    ASSERT_EQ(lSeen.size(), 1u);
    EXPECT_EQ(lSeen[0].nMessage, WM_DESTROY);
    EXPECT_FALSE(ZQOSIsWindow(hWnd));
    nFakeNow += 100;
    ZQMSG msg;
    EXPECT_FALSE(ZQOSPeekMessage(&msg));
    // The procedure would have answered 7, so 0 shows it was not called.
    EXPECT_EQ(ZQOSSendMessage(hWnd, WM_USER, 0, 0), 0);
    ZQHWND hOther = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"u", RecordingProc, 1, 1);
    EXPECT_NE(hOther, hWnd) << "handles are never reused";
    ZQOSDestroyWindow(hOther);
}

TEST_F(ZQOSQUEUE, PostFromAnotherThreadWakesTheLoop)
{
    // The loop has to wait for real here, so the frozen clock is taken away. The post may come
    // before or during the wait, and both must deliver it.
    ZQOSSetTickSource(nullptr);
    std::thread poster([&]() { ZQOSPostMessage(hWnd, 7690, 1, 0); });
    ZQMSG msg;
    ASSERT_TRUE(ZQOSGetMessage(&msg));
    EXPECT_EQ(msg.nMessage, 7690u);
    poster.join();
}

TEST_F(ZQOSQUEUE, DefaultProcedureDestroysOnClose)
{
    // Called directly, not through the queue: the default answer to WM_CLOSE is to destroy the
    // window.
    EXPECT_EQ(ZQOSDefWindowProc(hWnd, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(ZQOSIsWindow(hWnd));
}

TEST(ZQOSWINDOW, TitleShowAndPresent)
{
    ZQHWND hWnd = ZQOSCreateWindow(ZQOS_WINDOW_MAIN, u"Zerv 2006", RecordingProc, 0, 0);
    ASSERT_NE(hWnd, nullptr);
    char16_t aTitle[8];
    // Eight units hold seven characters and the terminator, so the nine of the title lose their
    // last two; the result counts the characters copied.
    EXPECT_EQ(ZQOSGetWindowText(hWnd, aTitle, 8), 7) << "cut to the buffer";
    EXPECT_EQ(std::u16string(aTitle), u"Zerv 20");
    ZQOSSetWindowText(hWnd, u"Lumora");
    ZQOSGetWindowText(hWnd, aTitle, 8);
    EXPECT_EQ(std::u16string(aTitle), u"Lumora");
    EXPECT_TRUE(ZQOSIsWindowVisible(hWnd));
    ZQOSShowWindow(hWnd, ZQOS_HIDE);
    EXPECT_FALSE(ZQOSIsWindowVisible(hWnd));

    ZQOSSetClientSize(hWnd, 4, 3);
    const ZQPIXEL aPixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Rectangles are left, top, right, bottom, with right and bottom outside. The first covers
    // columns 1 and 2 of row 1, the values 6 and 7. The second is cut to column 3 of row 0, the
    // value 4.
    const ZQRECT aRects[2] = {{1, 1, 3, 2}, {3, -5, 9, 1}}; // the second is clipped
    // The 8 is the length of one source row of four pixels, so row 1 starts at the value 5.
    ZQOSPresent(hWnd, aPixels, 8, aRects, 2);
    int w = 0, h = 0;
    const ZQPIXEL* p = ZQOSGetPresented(hWnd, &w, &h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 3);
    const ZQPIXEL aExpected[12] = {0, 0, 0, 4, 0, 6, 7, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(p, p + 12, aExpected));
    // Pixel 3 held 4 from the second rectangle, so reading 0 there shows the fill. The size
    // pointers may be null.
    ZQOSFillClient(hWnd, 0);
    EXPECT_EQ(ZQOSGetPresented(hWnd, nullptr, nullptr)[3], 0);
    ZQOSDestroyWindow(hWnd);
}

TEST(ZQOSMESSAGEBOX, HookRecordsAndWithoutAPresenterAnswersAtOnce)
{
    // Static because a lambda passed as a plain function pointer cannot capture.
    static std::u16string sText;
    ZQOSSetMessageBoxHook([](const char16_t* pText, const char16_t*, UINT) {
        sText = pText;
        return int(ZQID_NO);
    });
    EXPECT_EQ(ZQOSMessageBox(nullptr, u"Unsupported PC command!", u"Zerv 2006", ZQMB_YESNO),
              ZQID_NO);
    EXPECT_EQ(sText, u"Unsupported PC command!");
    ZQOSSetMessageBoxHook(nullptr);
    ASSERT_TRUE(ZQOSIsHeadless()) << "tests run with SDL_VIDEODRIVER=dummy";
    // With no hook and no display nobody could press a button, so the text goes to stderr and the
    // agreeing answer, OK or Yes, comes back without waiting.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZQOSMessageBox(nullptr, u"Memory full!", u"Zerv 2006", ZQMB_OK), ZQID_OK);
    EXPECT_EQ(ZQOSMessageBox(nullptr, u"Sure?", u"Zerv 2006", ZQMB_YESNO), ZQID_YES);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Zerv 2006] Memory full!\n[Zerv 2006] Sure?\n");
}

TEST(ZQOSTEXT, Utf8RoundTripAndCutting)
{
    // The sample has characters of one, two, three and four UTF-8 bytes; the last is a surrogate
    // pair in UTF-16.
    const char16_t* pWide = u"\u00C1rv\u00EDzt\u0171r\u0151 \u6F22 \U0001F697";
    char szUtf8[64];
    size_t n = ZQOSWideToUtf8(pWide, szUtf8, sizeof(szUtf8));
    EXPECT_STREQ(szUtf8, "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 \xE6\xBC\xA2 \xF0\x9F\x9A\x97");
    EXPECT_EQ(n, strlen(szUtf8));
    char16_t aBack[64];
    ZQOSUtf8ToWide(szUtf8, aBack, 64);
    EXPECT_EQ(std::u16string(aBack), std::u16string(pWide));
    // The a takes one byte and the next character two, which with the terminator makes four. Three
    // are there, so the second character is left out whole instead of being split.
    char szSmall[3];
    EXPECT_EQ(ZQOSWideToUtf8(u"a\u00C1", szSmall, sizeof(szSmall)), 1u) << "whole characters";
    EXPECT_STREQ(szSmall, "a");
    // The literal is split because a hex escape would take the following a as another digit.
    ZQOSUtf8ToWide("\xFF"
                   "a\xC3",
                   aBack, 64);
    EXPECT_EQ(std::u16string(aBack), u"\u00FFa\u00C3") << "malformed bytes stand for themselves";
    // In the malformed cases each byte becomes the character of the same number, U+0080 to U+00FF,
    // so nothing is lost. The others sit right at the limits: F4 90 80 80 would decode to
    // 0x110000, one past the last code point, and ED A0 80 to 0xD800, the first surrogate.
    struct CASE {
        const char* szUtf8;
        std::u16string sWide;
        const char* szWhy;
    } aCases[] = {
        {"\xC0\x80x", u"\u00C0\u0080x", "the overlong U+0000 does not end the text"},
        {"\xC1\xBF", u"\u00C1\u00BF", "an overlong two-byte form"},
        {"\xE0\x80\xAF", u"\u00E0\u0080\u00AF", "an overlong three-byte form"},
        {"\xF0\x80\x80\xAF", u"\u00F0\u0080\u0080\u00AF", "an overlong four-byte form"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", "the last code point"},
        {"\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080", "beyond U+10FFFF"},
        {"\xF5\xB0\x80\x80", u"\u00F5\u00B0\u0080\u0080", "a lead byte beyond U+10FFFF"},
        {"\xF7\xBF\xBF\xBF", u"\u00F7\u00BF\u00BF\u00BF", "the last four-byte lead"},
        {"\xF8\x88\x80\x80", u"\u00F8\u0088\u0080\u0080", "a five-byte lead"},
        {"\xED\x9F\xBF", u"\uD7FF", "the last code point before the surrogates"},
        {"\xED\xA0\x80", u"\u00ED\u00A0\u0080", "the first high surrogate"},
        {"\xED\xBF\xBF", u"\u00ED\u00BF\u00BF", "the last low surrogate"},
        {"\xED\xA0\xBD\xED\xB8\x80", u"\u00ED\u00A0\u00BD\u00ED\u00B8\u0080",
         "a pair written as two surrogates"},
        {"\xEE\x80\x80", u"\uE000", "the first code point after the surrogates"},
        {"\xE2\x82", u"\u00E2\u0082", "a sequence cut short"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQOSUtf8ToWide(c.szUtf8, aBack, 64);
        EXPECT_EQ(std::u16string(aBack), c.sWide);
        // What was read is written as valid UTF-8 that reads back the same: a value edited by
        // hand keeps its characters through every later write.
        ZQOSWideToUtf8(aBack, szUtf8, sizeof(szUtf8));
        // For example C1 BF is read as U+00C1 U+00BF, written as C3 81 C2 BF, and read again as
        // the same two characters.
        ZQOSUtf8ToWide(szUtf8, aBack, 64);
        EXPECT_EQ(std::u16string(aBack), c.sWide);
    }
}

TEST(ZQOSSYSTEM, TickSourceMemoryAndPath)
{
    uint32_t nA = ZQOSGetTickCount();
    // A value 16 ticks before the 32-bit count wraps must come through unchanged.
    ZQOSSetTickSource([]() -> uint32_t { return 0xFFFFFFF0u; });
    EXPECT_EQ(ZQOSGetTickCount(), 0xFFFFFFF0u);
    ZQOSSetTickSource(nullptr);
    EXPECT_GE(ZQOSGetTickCount() - nA, 0u);
    uint32_t nMem = ZQOSGetAvailableMemory();
    EXPECT_GT(nMem, 0u);
    // The amount is capped at the largest signed 32-bit number, so it stays positive for callers
    // that keep it in an int.
    EXPECT_LE(nMem, 0x7FFFFFFFu);
    char szPath[4096];
    ASSERT_TRUE(ZQOSGetProgramPath(szPath, sizeof(szPath)));
    EXPECT_NE(std::string(szPath).find("test_lumora_platform_linux"), std::string::npos);
    // A buffer that is too short gives a failure, not a shortened path.
    EXPECT_FALSE(ZQOSGetProgramPath(szPath, 3));
    // Holds when the tests run on their own; started under a debugger, this check fails.
    EXPECT_FALSE(ZQOSIsDebuggerPresent());
    ZQOSDebugBreak(); // without a debugger: nothing
}

TEST(ZQOSSYSTEM, TraceGoesToTheHookAndToStderrWhenTracing)
{
    // The hook gets both texts, with tracing on or off, while stderr gets just the one written
    // with tracing on.
    static std::u16string sTraced;
    ZQOSSetTraceHook([](const char16_t* p) { sTraced += p; });
    ZQOSSetTracing(1);
    testing::internal::CaptureStderr();
    ZQOSDebugOutput(u"F1 - Window/Layer/Sprite dump\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "F1 - Window/Layer/Sprite dump\n");
    ZQOSSetTracing(0);
    testing::internal::CaptureStderr();
    ZQOSDebugOutput(u"quiet");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sTraced, u"F1 - Window/Layer/Sprite dump\nquiet");
    ZQOSSetTraceHook(nullptr);
}

TEST_F(ZQOSQUEUE, TerminationSignalsBecomeCloseMessages)
{
    ZQOSCatchTermination();
    // A signal raised by a thread for itself is handled before raise returns, so the peek below
    // already comes after it.
    raise(SIGTERM);
    ZQMSG msg;
    EXPECT_FALSE(ZQOSPeekMessage(&msg)) << "no window to close yet";
    // The signal caught earlier was kept, and setting the target lets it out as WM_CLOSE.
    ZQOSSetCloseTarget(hWnd);
    ASSERT_TRUE(ZQOSGetMessage(&msg));
    EXPECT_EQ(msg.nMessage, WM_CLOSE);
    EXPECT_EQ(msg.hWnd, hWnd);
    raise(SIGINT);
    ASSERT_TRUE(ZQOSGetMessage(&msg));
    EXPECT_EQ(msg.nMessage, WM_CLOSE);
    // Cleared while the window still exists, so a later signal is not aimed at a destroyed handle.
    ZQOSSetCloseTarget(nullptr);
}

TEST_F(ZQOSQUEUE, UserSignalsBecomeTheirMessageWithTheSignalsNumber)
{
    const UINT nMessage = WM_USER + 500;
    ZQOSCatchUserSignals(nMessage);
    raise(SIGUSR2);
    ZQMSG msg;
    EXPECT_FALSE(ZQOSPeekMessage(&msg)) << "no window to take it yet";
    ZQOSSetCloseTarget(hWnd);
    ASSERT_TRUE(ZQOSGetMessage(&msg));
    EXPECT_EQ(msg.nMessage, nMessage);
    EXPECT_EQ(msg.hWnd, hWnd);
    // The number is the digit in the signal's name, not the system's number for it.
    EXPECT_EQ(msg.wParam, WPARAM(2));
    // Twice before the loop looked: one message.
    raise(SIGUSR1);
    raise(SIGUSR1);
    ASSERT_TRUE(ZQOSGetMessage(&msg));
    EXPECT_EQ(msg.nMessage, nMessage);
    EXPECT_EQ(msg.wParam, WPARAM(1));
    // Another kind of message may be waiting; what must not come is a second one of this kind.
    EXPECT_FALSE(ZQOSPeekMessage(&msg) && msg.nMessage == nMessage);
    ZQOSSetCloseTarget(nullptr);
}

TEST(ZQOSTEXT, LoneSurrogatesBecomeTheReplacementCharacter)
{
    // 0xD800 is a high half followed by a letter and 0xDC00 a low half with no high one before it.
    // Each becomes U+FFFD, the bytes EF BF BD, and the letters around them stay.
    const char16_t aWide[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    char szUtf8[16];
    ZQOSWideToUtf8(aWide, szUtf8, sizeof(szUtf8));
    EXPECT_STREQ(szUtf8, "a\xEF\xBF\xBD"
                         "b\xEF\xBF\xBD");
}

namespace
{
// The context is the caller's vector; each name is copied into a string of its own.
void CollectName(const char* szName, void* pContext)
{
    static_cast<std::vector<std::string>*>(pContext)->push_back(szName);
}
} // namespace

TEST(ZQOSFILES, ListFolderGivesEveryEntryInNameOrder)
{
    namespace fs = std::filesystem;
    fs::path dir = ZQMakeTempDir("listfolder");
    fs::create_directories(dir / "sub");
    // Created out of order and with mixed case, a hidden file and a non-ASCII name, to show that
    // sorting goes by byte value: the dot, capitals, small letters, then 0xC3. The subfolder is
    // listed among the files, and the entries for the folder itself and its parent are left out.
    for (const char* szName : {"b.zip", "A.ZIP", "c", ".hidden", "\xC3\xA4.zip"})
        std::ofstream(dir / szName) << "x";
    std::vector<std::string> aNames;
    ASSERT_EQ(ZQOSListFolder(dir.c_str(), CollectName, &aNames), 1);
    EXPECT_EQ(aNames,
              (std::vector<std::string>{".hidden", "A.ZIP", "b.zip", "c", "sub", "\xC3\xA4.zip"}));
    // Emptied so that the last check can tell that neither failing call reported a name.
    aNames.clear();
    EXPECT_EQ(ZQOSListFolder((dir / "missing").c_str(), CollectName, &aNames), 0);
    EXPECT_EQ(ZQOSListFolder(nullptr, CollectName, &aNames), 0);
    EXPECT_TRUE(aNames.empty());
    fs::remove_all(dir);
}

// ---- Events and shared libraries ---------------------------------------------------------

TEST(ZQOSEVENTS, ASetEventReleasesOneWaitAndResetsItself)
{
    ZQOSEVENT hEvent = ZQOSCreateEvent();
    ASSERT_NE(hEvent, nullptr);
    EXPECT_EQ(ZQOSWaitEvent(hEvent, 0), 0); // created not signalled
    ZQOSSetEvent(hEvent);
    ZQOSSetEvent(hEvent); // a second set before the wait is the same signal
    EXPECT_EQ(ZQOSWaitEvent(hEvent, 0), 1);
    // The first wait used up the signal, and the two sets before it did not add up to two.
    EXPECT_EQ(ZQOSWaitEvent(hEvent, 0), 0);
    // Set from another thread while this one waits as long as it takes.
    std::thread setter([hEvent] { ZQOSSetEvent(hEvent); });
    EXPECT_EQ(ZQOSWaitEvent(hEvent, 0xFFFFFFFFu), 1);
    // The wait can return while the setter is still inside ZQOSSetEvent, so the thread must be
    // done before the event is destroyed.
    setter.join();
    ZQOSDestroyEvent(hEvent);
}

namespace
{
uint32_t nWaitAsked;
// Answers as a wait that ran out of time, at once, and notes the limit it was asked for.
int AnswerTimeOut(ZQOSEVENT, uint32_t nTimeout)
{
    nWaitAsked = nTimeout;
    return 0;
}
} // namespace

TEST(ZQOSEVENTS, AWaitSourceAnswersInPlaceOfTheClock)
{
    ZQOSEVENT hEvent = ZQOSCreateEvent();
    ZQOSSetEvent(hEvent);
    ZQOSSetWaitSource(AnswerTimeOut);
    // The event is signalled, yet the answer is a time-out: the source decides alone, and the ten
    // seconds do not pass.
    EXPECT_EQ(ZQOSWaitEvent(hEvent, 10000), 0);
    EXPECT_EQ(nWaitAsked, 10000u);
    ZQOSSetWaitSource(nullptr);
    EXPECT_EQ(ZQOSWaitEvent(hEvent, 0), 1); // the signal was left alone
    ZQOSDestroyEvent(hEvent);
}

TEST(ZQOSLIBRARIES, LoadsALibraryAndFindsItsEntryPoints)
{
    ZQOSLIBRARY hMath = ZQOSLoadLibrary("libm.so.6");
    ASSERT_NE(hMath, nullptr);
    auto pfnCos = reinterpret_cast<double (*)(double)>(ZQOSGetProcAddress(hMath, "cos"));
    ASSERT_NE(pfnCos, nullptr);
    // The cosine of 0 is exactly 1, so no tolerance is needed.
    EXPECT_EQ(pfnCos(0.0), 1.0);
    EXPECT_EQ(ZQOSGetProcAddress(hMath, "NoSuchEntryPoint"), nullptr);
    ZQOSFreeLibrary(hMath);
    EXPECT_EQ(ZQOSLoadLibrary("/nonexistent/libnothing.so"), nullptr);
    // A null handle finds nothing, even for a name that exists; glibc's dlsym would take null as a
    // search through the whole program.
    EXPECT_EQ(ZQOSGetProcAddress(nullptr, "cos"), nullptr);
    ZQOSFreeLibrary(nullptr);
}

TEST(ZQOSFILES, FreeSpaceIsWhatTheVolumeLeavesTheCaller)
{
    namespace fs = std::filesystem;
    fs::path dir = ZQMakeTempDir("freespace");
    uint64_t nBytes = 0;
    ASSERT_EQ(ZQOSGetFreeSpace(dir.c_str(), &nBytes), 1);
    // Other programs write to the same volume meanwhile: the two answers agree only roughly.
    const double fExpected = double(fs::space(dir).available);
    EXPECT_GT(nBytes, 0u);
    // Allows 256 MiB either way between the two readings.
    EXPECT_NEAR(double(nBytes), fExpected, 256.0 * 1024 * 1024);
    EXPECT_EQ(ZQOSGetFreeSpace((dir / "missing").c_str(), &nBytes), 0);
    // Failure sets the result to 0, so the earlier amount does not remain.
    EXPECT_EQ(nBytes, 0u);
    EXPECT_EQ(ZQOSGetFreeSpace(nullptr, &nBytes), 0);
    fs::remove_all(dir);
}

// HOME and XDG_CONFIG_HOME set for one test and put back afterwards.
class ZQOSDOCUMENTS : public testing::Test
{
protected:
    // The old values are saved before they are replaced. With XDG_CONFIG_HOME unset, the settings
    // are looked for in .config below the home folder.
    void SetUp() override
    {
        Keep("HOME", sHome, bHadHome);
        Keep("XDG_CONFIG_HOME", sConfig, bHadConfig);
        sFolder = ZQMakeTempDir("documents");
        setenv("HOME", sFolder.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override
    {
        Restore("HOME", sHome, bHadHome);
        Restore("XDG_CONFIG_HOME", sConfig, bHadConfig);
    }
    // The flag tells an unset variable from an empty one, which Restore needs to put back the
    // right one. The value is copied because a later setenv may overwrite the text getenv points
    // to.
    static void Keep(const char* szName, std::string& sValue, bool& bHad)
    {
        const char* p = getenv(szName);
        bHad = p != nullptr;
        sValue = p ? p : "";
    }
    static void Restore(const char* szName, const std::string& sValue, bool bHad)
    {
        if (bHad)
            setenv(szName, sValue.c_str(), 1);
        else
            unsetenv(szName);
    }
    void WriteDirs(const std::string& sConfigFolder, const std::string& sText)
    {
        std::filesystem::create_directories(sConfigFolder);
        std::ofstream(sConfigFolder + "/user-dirs.dirs") << sText;
    }
    // The text for failure cannot be mistaken for a result, as the folders expected here are
    // absolute paths.
    std::string Query()
    {
        char sz[512];
        return ZQOSGetDocumentsFolder(sz, sizeof(sz)) ? std::string(sz) : std::string("<none>");
    }

    std::string sFolder, sHome, sConfig;
    bool bHadHome = false, bHadConfig = false;
};

TEST_F(ZQOSDOCUMENTS, TakesTheUsersDocumentsFolderAndCreatesIt)
{
    // The fourth case skips leading blanks, turns escaped quotes into plain ones and drops the
    // slash at the end. The fifth has no final newline and needs three nested folders made. In the
    // last one $HOME is merely the start of a longer name, so it does not count.
    struct CASE {
        const char* szDirs;     // null: no user-dirs.dirs
        const char* szExpected; // below the home folder
    } aCases[] = {
        {nullptr, "/Documents"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/Documents"},
        {"# a comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/Dokumente"},
        {"  XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Files\\\"/\"\n", "/My \"Files\""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a/b/c\"", "/a/b/c"},
        // Neither absolute nor below $HOME, or not quoted: the default.
        {"XDG_DOCUMENTS_DIR=\"Documents2\"\n", "/Documents"},
        {"XDG_DOCUMENTS_DIR=$HOME/Plain\n", "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Open\n", "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK\"\n", "/Documents"},
    };
    int n = 0;
    for (const CASE& c : aCases) {
        // A new home for each case: several expect the same Documents folder, and one left by an
        // earlier case would hide that a later one was not made.
        std::string sHomeFolder = sFolder + "/home" + std::to_string(n++);
        std::filesystem::create_directories(sHomeFolder);
        setenv("HOME", sHomeFolder.c_str(), 1);
        if (c.szDirs)
            WriteDirs(sHomeFolder + "/.config", c.szDirs);
        std::string sExpected = sHomeFolder + c.szExpected;
        EXPECT_EQ(Query(), sExpected) << (c.szDirs ? c.szDirs : "(no file)");
        EXPECT_TRUE(std::filesystem::is_directory(sExpected)) << sExpected;
    }
}

// A NUL byte inside the value names no folder: taken as it stood, the folder made and given
// was only the part before it.
TEST_F(ZQOSDOCUMENTS, AValueWithANulByteIsNoFolder)
{
    std::string sHomeFolder = sFolder + "/homenul";
    std::filesystem::create_directories(sHomeFolder);
    setenv("HOME", sHomeFolder.c_str(), 1);
    // The length is given because a string built from the bare literal would end at the first NUL,
    // after 32 of the 36 characters.
    WriteDirs(sHomeFolder + "/.config",
              std::string("XDG_DOCUMENTS_DIR=\"$HOME/A My\\\"y\0\0\"\n", 36));
    EXPECT_EQ(Query(), sHomeFolder + "/Documents");
    EXPECT_FALSE(std::filesystem::exists(sHomeFolder + "/A My\"y"));
}

TEST_F(ZQOSDOCUMENTS, ReadsTheConfigHomeAndAnAbsolutePath)
{
    std::string sConfigFolder = sFolder + "/cfg";
    // The file is read right in this folder, with no .config added.
    setenv("XDG_CONFIG_HOME", sConfigFolder.c_str(), 1);
    WriteDirs(sConfigFolder, "XDG_DOCUMENTS_DIR=\"" + sFolder + "/elsewhere\"\n");
    EXPECT_EQ(Query(), sFolder + "/elsewhere");
}

TEST_F(ZQOSDOCUMENTS, WithoutAHomeOrRoomThereIsNone)
{
    char sz[8] = "x";
    // The room is checked before the folder is made: a Documents folder left behind here would
    // keep the file below from taking its name.
    EXPECT_EQ(ZQOSGetDocumentsFolder(sz, sizeof(sz)), 0); // the path does not fit
    EXPECT_STREQ(sz, "");
    // A documents folder that cannot be made: a file stands in its way.
    std::ofstream(sFolder + "/Documents") << "x";
    EXPECT_EQ(Query(), "<none>");
    unsetenv("HOME");
    EXPECT_EQ(Query(), "<none>");
    // A relative home would make the result depend on the current folder, so it counts as none.
    setenv("HOME", "relative", 1);
    EXPECT_EQ(Query(), "<none>");
}
