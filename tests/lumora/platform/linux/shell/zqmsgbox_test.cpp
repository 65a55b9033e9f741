// The program's message box drawn inside its window: over the current screen (dimmed) in
// the skin's fonts, answered by RETURN, ESC or a tap on a button, the screen put back
// afterwards, the window's other messages kept for after the box, a headless box that
// answers itself after its time-out, and a termination signal that closes the box and stays
// pending for the shut-down.
#include "lumora/platform/linux/shell/zqmain_linux.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/truetype/i_freetype.h"
#include "lumora/truetype/zqttffont.h"
#include "lumora/truetype/zqttfstock.h"
#include "tests/tools/programfolder.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/testmainwindow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

namespace
{

const ZQPIXEL SCREEN_GREEN = 0x07E0, DIMMED_GREEN = 0x03E0;
const ZQPIXEL BOX_GROUND = 0x114A, BOX_BUTTON = 0x3314, BOX_TEXT = 0xFFFF;
const UINT WM_LOOK = WM_USER + 77, WM_LATER = WM_USER + 78;

// What the test does while the box is open: run from a helper window's message, which the
// box's loop dispatches.
std::function<void()> fnWhileOpen;
int nLooks = 0;

LRESULT HelperProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_LOOK && fnWhileOpen) {
        nLooks++;
        fnWhileOpen();
        return 0;
    }
    return ZQOSDefWindowProc(hWnd, nMessage, wParam, lParam);
}

uint32_t nFastTicks = 0;
uint32_t FastTicks()
{
    return nFastTicks += 100; // every look at the clock is a tenth of a second later
}

class MSGBOX : public testing::Test
{
public:
    void SetUp() override
    {
        ZQLendProgramFolder(ZQ_APP_DIR, "msgbox");
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        ASSERT_TRUE(display.Create(1, 240, 320));
        pScreen = new ZQSCREEN(&display, "boxtest");
        theScreen = pScreen;
        for (int y = 0; y < display.nHeight; y++)
            for (int x = 0; x < display.nWidth; x++)
                display.pFrameBuffer[y * display.nWidth + x] = SCREEN_GREEN;
        display.Present(nullptr, window.hWnd);
        hHelper = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"helper", HelperProc, 1, 1);
        ZQOSSetBoxPresenter(ZQShellMessageBox);
        fnWhileOpen = nullptr;
        nLooks = 0;
    }
    void TearDown() override
    {
        ZQOSSetBoxPresenter(nullptr);
        ZQOSSetTickSource(nullptr);
        ZQOSDestroyWindow(hHelper);
        theScreen = nullptr;
        delete pScreen;
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        // Nothing of a box stays queued for the next test.
        ZQMSG m;
        while (ZQOSPeekMessage(&m) && m.nMessage != WM_TIMER)
            ZQOSGetMessage(&m);
    }
    // The box opened from inside a message of the main window's loop, as the program opens
    // them; fnOpen runs while it is up.
    int Box(const char16_t* pText, UINT nFlags, std::function<void()> fnOpen)
    {
        fnWhileOpen = std::move(fnOpen);
        ZQOSPostMessage(hHelper, WM_LOOK, 0, 0);
        return ZQOSMessageBox(window.hWnd, pText, u"Route planning", nFlags);
    }
    int Count(ZQPIXEL c) const
    {
        int w = 0, h = 0, n = 0;
        const ZQPIXEL* p = window.Presented(&w, &h);
        for (int i = 0; i < w * h; i++)
            n += p[i] == c;
        return n;
    }
    // Points inside the buttons on the window, left to right: the runs of the button colour
    // at least 20 pixels wide on the first row that has them (the buttons' top, above their
    // labels), 10 rows down.
    std::vector<std::pair<int, int>> Buttons() const
    {
        int w = 0, h = 0;
        const ZQPIXEL* p = window.Presented(&w, &h);
        std::vector<std::pair<int, int>> aRow;
        for (int y = 0; y < h && aRow.empty(); y++) {
            for (int x = 0; x < w;) {
                int x0 = x;
                while (x < w && p[y * w + x] == BOX_BUTTON)
                    x++;
                if (x - x0 >= 20)
                    aRow.push_back({(x0 + x) / 2, y + 10});
                x = x == x0 ? x + 1 : x;
            }
        }
        return aRow;
    }
    void Post(UINT nMessage, WPARAM w, LPARAM l) { ZQOSPostMessage(window.hWnd, nMessage, w, l); }
    void Tap(std::pair<int, int> at)
    {
        LPARAM l = LPARAM((uint32_t(at.second) << 16) | uint32_t(at.first));
        Post(WM_LBUTTONDOWN, 1, l);
        Post(WM_LBUTTONUP, 0, l);
    }

    TESTMAINWINDOW window;
    ZQDISPLAY display;
    ZQSCREEN* pScreen = nullptr;
    ZQHWND hHelper = nullptr;
};

TEST_F(MSGBOX, KeysAndTapsAnswerTheBoxDrawnOverTheDimmedScreen)
{
    struct CASE {
        const char* szName;
        UINT nFlags;
        std::function<void(MSGBOX*)> fnAnswer;
        int nExpected;
    } aCases[] = {
        {"RETURN on OK", ZQMB_OK, [](MSGBOX* t) { t->Post(WM_KEYDOWN, 13, 0); }, ZQID_OK},
        {"RETURN on yes/no", ZQMB_YESNO, [](MSGBOX* t) { t->Post(WM_KEYDOWN, 13, 0); }, ZQID_YES},
        {"ESC on yes/no", ZQMB_YESNO, [](MSGBOX* t) { t->Post(WM_KEYDOWN, 27, 0); }, ZQID_NO},
        {"tap on No", ZQMB_YESNO, [](MSGBOX* t) { t->Tap(t->Buttons().back()); }, ZQID_NO},
        {"tap on Yes", ZQMB_YESNO, [](MSGBOX* t) { t->Tap(t->Buttons().front()); }, ZQID_YES},
        {"tap on OK", ZQMB_OK, [](MSGBOX* t) { t->Tap(t->Buttons().front()); }, ZQID_OK},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        nLooks = 0;
        size_t nButtons = 0;
        int nGround = 0, nText = 0, nDimmed = 0;
        int nAnswer = Box(u"Can't find any road\nnear this position", c.nFlags, [&] {
            nButtons = Buttons().size();
            nGround = Count(BOX_GROUND);
            nText = Count(BOX_TEXT);
            nDimmed = Count(DIMMED_GREEN);
            // A message of the program's own waits for the box.
            Post(WM_LATER, 0, 0);
            c.fnAnswer(this);
        });
        EXPECT_EQ(nLooks, 1);
        EXPECT_EQ(nAnswer, c.nExpected);
        EXPECT_EQ(nButtons, c.nFlags == ZQMB_YESNO ? 2u : 1u);
        EXPECT_GT(nGround, 240 * 40) << "the box's ground";
        EXPECT_GT(nText, 100) << "its white text and frame";
        EXPECT_GT(nDimmed, 240 * 80) << "the screen around it, dimmed";
        EXPECT_EQ(Count(SCREEN_GREEN), 240 * 320) << "the screen is back";
        ZQMSG m;
        ASSERT_TRUE(ZQOSPeekMessage(&m));
        EXPECT_EQ(m.nMessage, WM_LATER);
        ZQOSGetMessage(&m);
    }
}

TEST_F(MSGBOX, TheBoxIsInTheDisplaysScreenshot)
{
    const std::string sShot = ZQHostPathA("boxshot_00001.bmp");
    ASSERT_TRUE(ZQDisplaySetScreenshotFormat(u"\\boxshot_%05d.bmp"));
    Box(u"Memory full!", ZQMB_OK, [&] {
        Post(WM_KEYDOWN, VK_F8, 0);
        Post(WM_KEYDOWN, 13, 0);
    });
    ZQDisplaySetScreenshotFormat(u"\\zqscreen_%05d.bmp");
    EXPECT_GT(ZQFileSize(sShot), 240 * 320 * 3);
    // The saved frame is the display's with the box: its ground colour is in the picture's
    // 24-bit pixels (0x114A is R 16, G 40, B 82 after the 5-6-5 expansion).
    std::string sBytes = ZQReadFileText(sShot);
    EXPECT_NE(sBytes.find(std::string("\x52\x28\x10", 3)), std::string::npos);
}

TEST_F(MSGBOX, HeadlessItAnswersItselfAfterItsTimeOut)
{
    ASSERT_TRUE(ZQOSIsHeadless());
    ZQOSSetTickSource(FastTicks);
    EXPECT_EQ(Box(u"Sure?", ZQMB_YESNO, [] {}), ZQID_YES);
    EXPECT_EQ(Count(SCREEN_GREEN), 240 * 320);
}

// SIGTERM while the box is up: the box closes as its close button would, and the signal
// stays pending until the box is gone; then it becomes the main window's WM_CLOSE.
TEST_F(MSGBOX, ATerminationSignalClosesTheBoxAndStaysPending)
{
    ZQOSCatchTermination();
    ZQOSSetCloseTarget(window.hWnd);
    int nAnswer = Box(u"Sure?", ZQMB_YESNO, [] { raise(SIGTERM); });
    EXPECT_EQ(nAnswer, ZQID_NO);
    EXPECT_EQ(ZQOSTerminationRequested(), 1);
    ZQMSG m;
    ASSERT_TRUE(ZQOSPeekMessage(&m));
    EXPECT_EQ(m.nMessage, WM_CLOSE);
    EXPECT_EQ(m.hWnd, window.hWnd);
    ZQOSGetMessage(&m);
    EXPECT_EQ(ZQOSTerminationRequested(), 0);
    ZQOSSetCloseTarget(nullptr);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
}

} // namespace

// A box's text is broken into lines that fit, at blanks or inside a longer word, but never
// between the two UTF-16 units of one character, and nothing is lost on the way. The box's
// bitmaps are deleted after use: the shared font is left drawing into none of them.
TEST_F(MSGBOX, WrappedLinesKeepCharactersOfTwoUnitsWhole)
{
    ZQTTFFONT* pFont = theTTFStock->GetFont(u"\\fonts\\tahoma.ttf", 0, false);
    ASSERT_NE(pFont, nullptr);
    std::u16string sWord;
    for (int i = 0; i < 400; i++)
        sWord += (i % 3) ? u"\U0001D400" : u"x";
    const std::u16string sText = u"Route " + sWord + u" via\nVaduz " + sWord;
    for (int nWidth : {100, 37, 1}) {
        SCOPED_TRACE(nWidth);
        std::vector<std::u16string> aLines = ZQShellWrapText(pFont, 12, sText, nWidth);
        ASSERT_GT(aLines.size(), 4u);
        std::u16string sJoined;
        for (const std::u16string& s : aLines) {
            ASSERT_FALSE(s.empty());
            EXPECT_NE(s.front() & 0xFC00, 0xDC00) << "a line begins with half a character";
            EXPECT_NE(s.back() & 0xFC00, 0xD800) << "a line ends with half a character";
            ZQTTFLAYOUT layout;
            int w = 0;
            pFont->Layout(&layout, s.c_str(), 12, 0x10000, 0x10000, &w, nullptr, nullptr, nullptr,
                          -1);
            bool bOneCharacter = s.size() == 1 || (s.size() == 2 && (s[0] & 0xFC00) == 0xD800);
            EXPECT_TRUE(w <= nWidth || bOneCharacter) << "a line wider than the box";
            sJoined += s;
        }
        // The blanks and line feeds where lines were broken go; every other unit stays.
        auto Unbroken = [](const std::u16string& s) {
            std::u16string sOut;
            for (char16_t c : s)
                if (c != u' ' && c != u'\n')
                    sOut += c;
            return sOut;
        };
        EXPECT_TRUE(Unbroken(sJoined) == Unbroken(sText)) << "nothing cut";
    }
    // A long text of one word: every line as wide as fits, the pairs whole, nothing lost.
    std::u16string sLong;
    for (int i = 0; i < 60000; i++)
        sLong += (i % 2) ? u"\U0001D400" : u"x";
    std::vector<std::u16string> aLong = ZQShellWrapText(pFont, 12, sLong, 200);
    ASSERT_GT(aLong.size(), 100u);
    std::u16string sJoinedLong;
    for (const std::u16string& s : aLong) {
        ASSERT_FALSE(s.empty());
        EXPECT_NE(s.back() & 0xFC00, 0xD800) << "a line ends with half a character";
        sJoinedLong += s;
    }
    EXPECT_TRUE(sJoinedLong == sLong) << "nothing cut";
    // A box drawn with the font (held here, so the box's lines share it), then the font
    // drawing on without a target of its own: into none, not into the box's freed bitmap.
    EXPECT_EQ(Box(u"Destination reached", ZQMB_OK, [this] { Post(WM_KEYDOWN, 13, 0); }), ZQID_OK);
    ZQTTFLAYOUT layout;
    pFont->Layout(&layout, u"after the box", 12, 0x10000, 0x10000, nullptr, nullptr, nullptr,
                  nullptr, -1);
    pFont->DrawLayout(&layout, 0xFFFF, 0xFFFF, 0, 0);
    theTTFStock->Release(pFont);
}
