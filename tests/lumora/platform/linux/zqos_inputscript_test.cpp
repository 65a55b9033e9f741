/*
 * Checks the input scripts in two stages: the parser, which turns timed lines of text into window
 * messages, and the runner, which sends those messages to the main window when they fall due. The
 * parser tests pass text straight in and compare the events, or the number of the line that was
 * refused. The runner tests write a script file, start it, then move a fake clock by hand and pump
 * the queue. The window procedure records what arrives, so no test waits for real time.
 */
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Packs a point as mouse messages carry it, y in the high 16 bits and x in the low ones: (3, 4)
// becomes 0x00040003. An x above 65535 would run into y.
LPARAM PointOf(int x, int y)
{
    return LPARAM((uint32_t(y) << 16) | uint32_t(x));
}

struct SCRIPTPARSECASE {
    const char* szText;
    std::vector<ZQOSINPUTEVENT> aWant;
};

// Turns a list into one line of text, each event as time:message,wParam,lParam. One comparison
// then covers count, order and all fields, and a failure prints both lists in readable form.
std::string DescribeEvents(const std::vector<ZQOSINPUTEVENT>& a)
{
    std::string s;
    for (const ZQOSINPUTEVENT& e : a)
        s += std::to_string(e.nAt) + ":" + std::to_string(e.nMessage) + "," +
             std::to_string(e.wParam) + "," + std::to_string(e.lParam) + " ";
    return s;
}

} // namespace

TEST(INPUTSCRIPT, LinesBecomeTheWindowSystemsMessages)
{
    // Key names are matched without regard to case, and a plain number such as 200 is taken as the
    // key code itself. F keys count on from 112, so F24 is 112 + 23 = 135. A key or tap line makes
    // two events with the same time. For the pen, wParam is 1 on down and move and 0 on up.
    const SCRIPTPARSECASE aCases[] = {
        {"", {}},
        {"; only a comment\n\n   \r\n", {}},
        {"0 key RETURN\n", {{0, WM_KEYDOWN, 13, 0}, {0, WM_KEYUP, 13, 0}}},
        {"5 keydown left ; held\n9 KEYUP Left", {{5, WM_KEYDOWN, 37, 0}, {9, WM_KEYUP, 37, 0}}},
        {"1 keydown C1\r\n2 keydown c4\n3 keydown F8\n4 keydown f24\n5 keydown 200\n6 keydown x",
         {{1, WM_KEYDOWN, 193, 0},
          {2, WM_KEYDOWN, 196, 0},
          {3, WM_KEYDOWN, 0x77, 0},
          {4, WM_KEYDOWN, 135, 0},
          {5, WM_KEYDOWN, 200, 0},
          {6, WM_KEYDOWN, 'X', 0}}},
        {"10 tap 120 206",
         {{10, WM_LBUTTONDOWN, 1, PointOf(120, 206)}, {10, WM_LBUTTONUP, 0, PointOf(120, 206)}}},
        {"1 pendown 0 65535\n1 penmove 7 8\n2 penup 65535 0",
         {{1, WM_LBUTTONDOWN, 1, PointOf(0, 65535)},
          {1, WM_MOUSEMOVE, 1, PointOf(7, 8)},
          {2, WM_LBUTTONUP, 0, PointOf(65535, 0)}}},
        {"3000\tclose", {{3000, WM_CLOSE, 0, 0}}},
    };
    for (const SCRIPTPARSECASE& c : aCases) {
        SCOPED_TRACE(c.szText);
        std::vector<ZQOSINPUTEVENT> aGot;
        // Starts at -1 so that the 0 checked below must have been written by the parser.
        int nBad = -1;
        ASSERT_TRUE(ZQOSParseInputScript(c.szText, strlen(c.szText), &aGot, &nBad));
        EXPECT_EQ(nBad, 0);
        EXPECT_EQ(DescribeEvents(aGot), DescribeEvents(c.aWant));
    }
}

TEST(INPUTSCRIPT, ALineOutOfShapeRefusesTheWholeScriptAndNamesTheLine)
{
    // The rows sit just outside what is allowed: key codes run from 1 to 255, F keys from F1 to
    // F24 and coordinates from 0 to 65535. The time 99999999999 does not fit in 32 bits. In the
    // last row the comment line counts too, so the line that goes back in time is number 3.
    const struct {
        const char* szText;
        int nBadLine;
    } aCases[] = {
        {"0 key", 1},
        {"0 key RETURN extra", 1},
        {"x key RETURN", 1},
        {"-5 key RETURN", 1},
        {"0x10 key RETURN", 1},
        {"0 key NOSUCHKEY", 1},
        {"0 key 0", 1},
        {"0 key 256", 1},
        {"0 key F25", 1},
        {"0 key F0", 1},
        {"0 tap 1", 1},
        {"0 tap 1 65536", 1},
        {"0 tap -1 5", 1},
        {"0 close now", 1},
        {"0 jump 1 2", 1},
        {"99999999999 key UP", 1},
        {"100 key UP\n; fine\n50 key UP", 3}, // time never goes back
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szText);
        // One event is already in the list, so a parser that cleared it or added to it before
        // refusing would change the count.
        std::vector<ZQOSINPUTEVENT> aGot = {{1, WM_NULL, 0, 0}};
        int nBad = 0;
        EXPECT_FALSE(ZQOSParseInputScript(c.szText, strlen(c.szText), &aGot, &nBad));
        EXPECT_EQ(nBad, c.nBadLine);
        EXPECT_EQ(aGot.size(), 1u) << "nothing is kept of a refused script";
    }
}

TEST(INPUTSCRIPT, AZeroByteInALineIsOutOfShape)
{
    // The length is given because a string built from the bare literal would end at the zero byte.
    // Cut off there, the second line would read as a valid press of the key U, so it passes only
    // if the parser goes by the length.
    const std::string s("0 key UP\n1 key U\0P\n", 19);
    std::vector<ZQOSINPUTEVENT> aGot;
    int nBad = 0;
    EXPECT_FALSE(ZQOSParseInputScript(s.data(), s.size(), &aGot, &nBad));
    EXPECT_EQ(nBad, 2);
}

TEST(INPUTSCRIPT, AScriptBeyondTheEventLimitIsRefused)
{
    std::string s;
    // Each line makes two events, so half the limit in lines fills it exactly. The line added
    // afterwards is the first one too many, and its number is the one reported.
    for (int i = 0; i < ZQOS_INPUTSCRIPT_MAX_EVENTS / 2; i++)
        s += "0 key UP\n";
    std::vector<ZQOSINPUTEVENT> aGot;
    int nBad = 0;
    ASSERT_TRUE(ZQOSParseInputScript(s.data(), s.size(), &aGot, &nBad));
    EXPECT_EQ(aGot.size(), size_t(ZQOS_INPUTSCRIPT_MAX_EVENTS));
    s += "0 key UP\n";
    EXPECT_FALSE(ZQOSParseInputScript(s.data(), s.size(), &aGot, &nBad));
    EXPECT_EQ(nBad, ZQOS_INPUTSCRIPT_MAX_EVENTS / 2 + 1);
}

namespace
{

// Starts well above zero, so a script that took its times from the clock's zero instead of from
// its own start would find everything due at once.
uint32_t nScriptNow = 5000;
uint32_t ScriptTick()
{
    return nScriptNow;
}

struct SCRIPTSEENMSG {
    uint32_t nAt; // fake ms when it arrived
    UINT nMessage;
    WPARAM wParam;
    LPARAM lParam;
};
// Global because the window procedure is a plain function and is given no pointer to the test.
// SetUp empties it, so each test counts from zero.
std::vector<SCRIPTSEENMSG> lScriptSeen;
LRESULT ScriptMainProc(ZQHWND, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    // Messages about the window's own making and end are left out, so the counts in the tests
    // cover the script's messages alone.
    if (nMessage != WM_CREATE && nMessage != WM_DESTROY)
        lScriptSeen.push_back({nScriptNow, nMessage, wParam, lParam});
    return 0;
}

// A main window of the test's own and a fake clock that the test moves; the queue is drained
// at the end, so that nothing posted here reaches another test.
class INPUTSCRIPTRUN : public testing::Test
{
protected:
    void SetUp() override
    {
        // The fake clock is in place before a script can start, so the start time is taken from
        // it.
        nScriptNow = 5000;
        ZQOSSetTickSource(ScriptTick);
        lScriptSeen.clear();
        hMain = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"main", ScriptMainProc, 10, 10);
        ASSERT_NE(hMain, nullptr);
        ZQSetMainWindow(hMain);
        sDir = ZQMakeTempDir("inputscript");
        ASSERT_FALSE(sDir.empty());
    }
    void TearDown() override
    {
        // The script is stopped before its window goes away. The quit message then gives the loop
        // below its end: ZQOSGetMessage returns 0 on it, after the messages still waiting have
        // been taken out. The real clock comes back last.
        ZQOSStopInputScript();
        ZQSetMainWindow(nullptr);
        ZQOSDestroyWindow(hMain);
        ZQOSPostQuitMessage(0);
        ZQMSG msg;
        while (ZQOSGetMessage(&msg)) {
        }
        ZQOSSetTickSource(nullptr);
    }
    // Each call overwrites the same file. The returned string is a temporary, so its c_str() may
    // be used only within the calling expression.
    std::string Write(const char* szText)
    {
        std::string sPath = sDir + "/script.txt";
        FILE* pFile = fopen(sPath.c_str(), "wb");
        fputs(szText, pFile);
        fclose(pFile);
        return sPath;
    }
    // Dispatches what is waiting, the clock standing still.
    void Pump()
    {
        ZQMSG msg;
        // The peek leaves the message in the queue and the get takes it out. Asking first keeps
        // ZQOSGetMessage from waiting on an empty queue, which would hang the test as the clock
        // does not move by itself.
        while (ZQOSPeekMessage(&msg)) {
            ZQOSGetMessage(&msg);
            ZQOSDispatchMessage(&msg);
        }
    }
    ZQHWND hMain = nullptr;
    std::string sDir;
};

} // namespace

TEST_F(INPUTSCRIPTRUN, EventsReachTheMainWindowWhenTheyAreDueInOrder)
{
    int nBad = -1;
    ASSERT_TRUE(
        ZQOSStartInputScript(Write("0 key RETURN\n100 tap 3 4\n100 keydown UP\n").c_str(), &nBad));
    EXPECT_TRUE(ZQOSIsInputScriptRunning());
    Pump();
    EXPECT_TRUE(lScriptSeen.empty()) << "nothing before the timer's first look";
    nScriptNow += 10;
    Pump();
    ASSERT_EQ(lScriptSeen.size(), 2u);
    EXPECT_EQ(lScriptSeen[0].nMessage, WM_KEYDOWN);
    EXPECT_EQ(lScriptSeen[0].wParam, 13u);
    EXPECT_EQ(lScriptSeen[1].nMessage, WM_KEYUP);
    nScriptNow += 80; // 90 ms in: the tap is not due
    Pump();
    EXPECT_EQ(lScriptSeen.size(), 2u);
    EXPECT_TRUE(ZQOSIsInputScriptRunning());
    // Now 110 ms in, so both lines timed at 100 are due in one look: two messages from the tap and
    // one from the key, in the order of the script.
    nScriptNow += 20;
    Pump();
    ASSERT_EQ(lScriptSeen.size(), 5u);
    EXPECT_EQ(lScriptSeen[2].nMessage, WM_LBUTTONDOWN);
    EXPECT_EQ(lScriptSeen[2].lParam, PointOf(3, 4));
    EXPECT_EQ(lScriptSeen[3].nMessage, WM_LBUTTONUP);
    EXPECT_EQ(lScriptSeen[4].nMessage, WM_KEYDOWN);
    EXPECT_EQ(lScriptSeen[4].wParam, 38u);
    EXPECT_FALSE(ZQOSIsInputScriptRunning()) << "the script ends with its last event";
    nScriptNow += 1000;
    Pump();
    EXPECT_EQ(lScriptSeen.size(), 5u);
}

// While the program loads (no screen takes input) the script's clock stands still: its next
// event comes as long after the load as it was due after the last one.
TEST_F(INPUTSCRIPTRUN, AHeldScriptsClockStandsStill)
{
    int nBad = -1;
    ASSERT_TRUE(ZQOSStartInputScript(Write("0 key UP\n100 key DOWN\n").c_str(), &nBad));
    nScriptNow += 10;
    Pump();
    ASSERT_EQ(lScriptSeen.size(), 2u);
    ZQOSHoldInputScript(1);
    // Far more than the 100 ms the second line waits for, so a clock that ran on during the hold
    // would send it at once.
    nScriptNow += 5000;
    Pump();
    EXPECT_EQ(lScriptSeen.size(), 2u) << "nothing while held";
    ZQOSHoldInputScript(0);
    nScriptNow += 80; // 90 ms of the script's time
    Pump();
    EXPECT_EQ(lScriptSeen.size(), 2u);
    nScriptNow += 10;
    Pump();
    ASSERT_EQ(lScriptSeen.size(), 4u);
    EXPECT_EQ(lScriptSeen[2].wParam, 40u);
}

TEST_F(INPUTSCRIPTRUN, AnEventDueWithoutAMainWindowIsDropped)
{
    int nBad = -1;
    ASSERT_TRUE(ZQOSStartInputScript(Write("0 key UP\n50 key DOWN\n").c_str(), &nBad));
    // The first key falls due while there is no main window. It must not be kept and delivered
    // once the window is back, so only the two messages of the second key are expected.
    ZQSetMainWindow(nullptr);
    nScriptNow += 10;
    Pump();
    ZQSetMainWindow(hMain);
    nScriptNow += 50;
    Pump();
    ASSERT_EQ(lScriptSeen.size(), 2u);
    EXPECT_EQ(lScriptSeen[0].wParam, 40u) << "only the second key reached a window";
}

TEST_F(INPUTSCRIPTRUN, AMissingOrBrokenFileStartsNothing)
{
    int nBad = -1;
    EXPECT_FALSE(ZQOSStartInputScript((sDir + "/none.txt").c_str(), &nBad));
    EXPECT_EQ(nBad, 0);
    // The first line is valid, yet it must not run: the whole script is parsed before any of it
    // starts.
    EXPECT_FALSE(ZQOSStartInputScript(Write("0 key UP\n10 key HYPER\n").c_str(), &nBad));
    EXPECT_EQ(nBad, 2);
    EXPECT_FALSE(ZQOSIsInputScriptRunning());
    // A script without events is accepted but has nothing to wait for, so it does not count as
    // running.
    EXPECT_TRUE(ZQOSStartInputScript(Write("; nothing to do\n").c_str(), &nBad));
    EXPECT_FALSE(ZQOSIsInputScriptRunning());
}

TEST_F(INPUTSCRIPTRUN, StartingAnotherScriptStopsTheOneRunning)
{
    int nBad = -1;
    ASSERT_TRUE(ZQOSStartInputScript(Write("0 key UP\n").c_str(), &nBad));
    ASSERT_TRUE(ZQOSStartInputScript(Write("0 key DOWN\n").c_str(), &nBad));
    nScriptNow += 10;
    Pump();
    // Two messages are the down and up of the second script's key. Had the first script lived on,
    // its key would have added two more.
    ASSERT_EQ(lScriptSeen.size(), 2u);
    EXPECT_EQ(lScriptSeen[0].wParam, 40u);
}
