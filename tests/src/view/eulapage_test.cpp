// The long-text commands: scrolling to a page's top or end, the agreement page's numbered
// lines, whether a page fits or was read to its end, the accepted agreement, the build stamp
// and the scripts' debug output.
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquilayer_xhtml.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/base/tools/zqunireader.h"
#include "tests/src/view/viewtesting.h"
#include "tests/tools/zquiscriptbuilder.h"

namespace
{
// Runs the long-text commands as one-line scripts and checks the layer positions, variables,
// widget texts and debug output they leave behind. The fixture puts a page layer and a plain layer
// on the view, and its helpers set their heights and positions directly, so no real document has
// to be laid out. A test places a layer, runs a line that refers to it by name and reads the
// result back. This flag feeds the host's resolution callback, so a case has to set it before its
// script runs.
int g_bDouble = 0;
int DoubleResolution()
{
    return g_bDouble;
}
} // namespace

class EULAPAGE : public VIEWTEST
{
protected:
    void SetUp() override
    {
        VIEWTEST::SetUp();
        g_bDouble = 0;
        // The current host is read, changed in one callback and put back, which keeps the other
        // callbacks that are already installed.
        ZQUIHOST host = ZQUIGetHost();
        host.pfnIsDoubleResolution = DoubleResolution;
        ZQUISetHost(&host);
        pPage = AddLayer<ZQUILAYER_XHTML>("XHTML", "page", 20);
        pPlain = AddLayer<ZQUILAYER_VECTOR>("VECTOR", "lay", 10);
    }
    void TearDown() override
    {
        ZQUIHOST host = ZQUIGetHost();
        // The host and the dictionary outlive the test, so the callback is taken out and the words
        // are cleared before the next test can meet them.
        host.pfnIsDoubleResolution = nullptr;
        ZQUISetHost(&host);
        theDictionary.Clear();
        VIEWTEST::TearDown();
    }
    // A page of area T..B, laid out H high, drawn at y.
    void Page(int T, int B, int H, int y)
    {
        pPage->nViewTop = T;
        pPage->nViewBottom = B;
        pPage->nTotalBottom = H;
        pPage->pLayer->SetPos(0, y);
    }
    void Plain(int H, int y)
    {
        pPlain->pLayer->SetSize(240, H);
        pPlain->pLayer->SetPos(0, y);
    }
    ZQUI_VECTOR_TEXT* Text(ZQUILAYER_VECTOR* pLayer, const char* szName)
    {
        auto* w = new ZQUI_VECTOR_TEXT(pLayer);
        w->SetName(szName);
        pLayer->AddChild(w);
        pView->RegisterWidget(w);
        return w;
    }
    void Run(std::initializer_list<const char*> lLines)
    {
        // The counter is static, so script names stay distinct within a test and across tests. A
        // scrolling script can still be waiting when the next one is built.
        static int n = 0;
        std::string sName = "sc_run" + std::to_string(++n);
        ZQUISCRIPT* sc = BuildScript(pView, sName.c_str(), lLines);
        sc->Run(nullptr, 0);
    }
    void Dictionary(const std::u16string& sWords)
    {
        std::u16string s = u"\uFEFF[words]\n" + sWords;
        ZQUNIREAD* pReader = new ZQUNIREAD;
        pReader->bCaseSensitive = 1;
        // The size is in bytes, hence two for each UTF-16 unit, and it includes the byte order
        // mark put in front of the section.
        pReader->Parse(s.data(), s.size() * 2);
        ASSERT_NE(theDictionary.LoadParsed("english", pReader), 0);
    }
    ZQUILAYER_XHTML* pPage = nullptr;
    ZQUILAYER_VECTOR* pPlain = nullptr;
};
using EULAPAGEDeathTest = EULAPAGE;

// Without a speed argument a step is 5 pixels: 700 pixels take 140 steps, and 56 take 11. A speed
// argument counts as half pixels, so 4 moves 2 and needs 28 steps, while 1 is raised to a whole
// pixel and needs 56. Double resolution doubles the step to 10, giving 42 for 422 pixels. A layer
// already at its target still gets one step.
TEST_F(EULAPAGE, ScrollStepsAndTargets)
{
    struct CASE {
        const char* szName;
        int bPage, T, B, H, y, bDouble;
        const char* szLine;
        int nTarget, nSteps;
    } aCases[] = {
        {"page to its end", 1, 20, 300, 1000, 20, 0, "0 SCROLL_Y page, -1", -680, 140},
        {"page to its top", 1, 20, 300, 1000, -400, 0, "0 SCROLL_Y page, 1", 20, 84},
        {"layer to its end", 0, 0, 0, 300, 30, 0, "0 SCROLL_Y lay, -1", -26, 11},
        {"layer to its top", 0, 0, 0, 300, -26, 0, "0 SCROLL_Y lay, 2", 30, 11},
        {"a speed of its own", 0, 0, 0, 300, -26, 0, "0 SCROLL_Y lay, 1, 0, 4", 30, 28},
        {"a speed below a pixel", 0, 0, 0, 300, -26, 0, "0 SCROLL_Y lay, 1, 0, 1", 30, 56},
        {"already there: one step", 0, 0, 0, 300, 30, 0, "0 SCROLL_Y lay, 1", 30, 1},
        {"double resolution", 0, 0, 0, 600, 60, 1, "0 SCROLL_Y lay, -1", -362, 42},
        {"automatic", 1, 20, 300, 1000, 20, 0, "0 SCROLL_Y_AUTO page", -680, 680},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        g_bDouble = c.bDouble;
        ZQUILAYER* pLayer = c.bPage ? static_cast<ZQUILAYER*>(pPage) : pPlain;
        if (c.bPage)
            Page(c.T, c.B, c.H, c.y);
        else
            Plain(c.H, c.y);
        Run({c.szLine});
        EXPECT_EQ(pView->pScrollLayer, pLayer);
        ASSERT_NE(pView->pScrollObject, nullptr);
        EXPECT_EQ(pView->pScrollObject->lRunningSub.GetCount(), 1) << "the script waits";
        // The script's tick took the first step at once.
        EXPECT_EQ(pLayer->YBlend.nSteps + 1, c.nSteps);
        // Runs the movement to its end without waiting for ticks. The check allows one pixel for
        // rounding.
        while (pLayer->YBlend.Step()) {
        }
        EXPECT_NEAR(pLayer->YBlend.Get(), c.nTarget, 1);
    }
}

TEST_F(EULAPAGE, DirectionZeroStopsTheRunningScrollAndStartsNone)
{
    Page(20, 300, 1000, 20);
    Run({"0 SCROLL_Y page, -1"});
    // Kept before the second script runs, because stopping the scroll clears the view's pointer
    // and the waiting script could not be reached through it any more.
    ZQUISCRIPT* pFirst = pView->pScrollObject;
    ASSERT_NE(pFirst, nullptr);
    Run({"0 SCROLL_Y page, 0"});
    EXPECT_EQ(pView->pScrollObject, nullptr);
    EXPECT_EQ(pView->pScrollLayer, nullptr);
    EXPECT_EQ(pFirst->lTerminatedSub.GetCount(), 1) << "the first script no longer waits";
}

TEST_F(EULAPAGE, TheAgreementPageCountsItsTranslatedLines)
{
    struct CASE {
        const char* szName;
        std::u16string sWords;
        int n;
    } aCases[] = {
        {"line 2 empty, line 4 missing",
         u"eula1 = \"One\"\neula2 = \"\"\neula3 = \"Three\"\n"
         u"eula5 = \"Five\"\n",
         3},
        {"the last line empty", u"eula1 = \"One\"\neula2 = \"\"\n", 1},
        {"no line", u"other = \"x\"\n", 0},
    };
    ZQUI_VECTOR_TEXT* pAccept = Text(pPlain, "btn_accept");
    ZQUI_VECTOR_TEXT* pDecline = Text(pPlain, "btn_decline");
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        theDictionary.Clear();
        Dictionary(c.sWords);
        // The arguments are the word prefix, the line height, the layer, the room below the lines,
        // and then pairs of a widget and its offset. Three lines give a height of 3 x 12 + 40 = 76
        // and buttons at 41 and 66; with no line, just the offsets remain.
        Run({"0 SETUP_EULA \"eula\", 12, lay, 40, btn_accept, 5, btn_decline, 30"});
        EXPECT_EQ(pPlain->pLayer->nH, c.n * 12 + 40);
        EXPECT_EQ(pAccept->Y, c.n * 12 + 5);
        EXPECT_EQ(pDecline->Y, c.n * 12 + 30);
    }
}

TEST_F(EULAPAGE, FitsReadToTheEndAndTheTermSignal)
{
    // 7 is neither of the two answers, so a command that wrote nothing would be noticed. vEnd
    // starts at 0 instead, because its command sets it to 1 and otherwise leaves it alone.
    ZQUIVAR* pFits = IntVar("vFits", 7);
    ZQUIVAR* pEnd = IntVar("vEnd", 0);
    ZQUIVAR* pTerm = IntVar("vTerm", 7);
    // D - 30 = 290 is the room a page has.
    Page(0, 100, 290, 0);
    Run({"0 XHTMLLAYERFITSTOSCREEN page, \"vFits\""});
    EXPECT_EQ(pFits->nValue, 1);
    Page(0, 100, 291, 0);
    Run({"0 XHTMLLAYERFITSTOSCREEN page, \"vFits\""});
    EXPECT_EQ(pFits->nValue, 0);
    // The term signal: shorter than the display.
    Page(0, 100, 319, 0);
    Run({"0 CHECK_EULA_TERM_SIGNAL page, vTerm"});
    EXPECT_EQ(pTerm->nValue, 1);
    Page(0, 100, 320, 0);
    Run({"0 CHECK_EULA_TERM_SIGNAL page, vTerm"});
    EXPECT_EQ(pTerm->nValue, 0);
    // Read to the end: the layer is above D - V + 10, V being where its own widgets end.
    ZQUI_VECTOR_TEXT* pTitle = Text(pPage, "title");
    // The title ends at 50 + 20 = 70, so with a display height of 320 the border is 320 - 70 + 10
    // = 260. Reaching it is not enough: 259 is the first position that counts as read.
    pTitle->nScreenY = 50;
    pTitle->nContentH = 20;
    struct STEP {
        int y, nExpected;
    } aSteps[] = {{260, 0}, {259, 1}, {300, 1}}; // never set back to 0
    for (const STEP& s : aSteps) {
        SCOPED_TRACE(s.y);
        Page(0, 100, 1000, s.y);
        Run({"0 CHECK_EULA_SCROLL page, vEnd"});
        EXPECT_EQ(pEnd->nValue, s.nExpected);
    }
}

TEST_F(EULAPAGE, ScrollBeginPlacesThePageAndItsButtons)
{
    Page(24, 300, 500, -100);
    ZQUI_VECTOR_TEXT* pA = Text(pPage, "btn_a");
    ZQUI_VECTOR_TEXT* pB = Text(pPage, "btn_b");
    // The page moves from -100 to its top at 24. The two buttons share one row, 10 below the old
    // height of 500, and the height grows by 40 once and not per button.
    Run({"0 EULA_XTML_SCROLL_BEGIN page, 0, btn_a, btn_b"});
    EXPECT_EQ(pPage->pLayer->nY, 24);
    EXPECT_EQ(pPage->GetTotalBottom(), 540);
    EXPECT_EQ(pA->Y, 510);
    EXPECT_EQ(pB->Y, 510);
    Run({"0 EULA_XTML_SCROLL_BEGIN page"});
    EXPECT_EQ(pPage->GetTotalBottom(), 540) << "without buttons the height stays";
}

TEST_F(EULAPAGE, AcceptingRecordsTheAgreement)
{
    // The command takes no argument and looks this variable up by its name; the death test below
    // runs it without the variable and expects a failure.
    ZQUIVAR* pAccepted = IntVar("vEULAAccepted", 0);
    Run({"0 EULA_XTML_ACCEPT_OK"});
    EXPECT_EQ(pAccepted->nValue, 1);
}

TEST_F(EULAPAGE, TheAboutBoxShowsTheBuildStamp)
{
    ZQUI_VECTOR_TEXT* pVersion = Text(pPlain, "txt_version");
    Run({"0 ABOUT_GETVERSION txt_version"});
    std::u16string s = pVersion->GetText() ? pVersion->GetText() : u"";
    // "Built @ May  9 2006 - 17:41:31"
    ASSERT_EQ(s.size(), 30u) << std::string(s.begin(), s.end());
    EXPECT_EQ(s.substr(0, 8), u"Built @ ");
    EXPECT_EQ(s.substr(19, 3), u" - ");
    EXPECT_EQ(s[24], u':');
    EXPECT_EQ(s[27], u':');
}

TEST_F(EULAPAGE, DebugTextsGoToTheDebugOutputCutToTheirBuffer)
{
    Run({"0 DEBUG \"route planned\""});
    EXPECT_EQ(CountTrace(u"route planned\n"), 1);
    std::string sLong(500, 'x');
    std::string sLine = "0 DEBUG \"" + sLong + "\"";
    Run({sLine.c_str()});
    // Of the 500 characters 397 are kept and the line end still follows them. The next check, for
    // a run of 398, shows that the cut comes no later.
    EXPECT_EQ(CountTrace(std::u16string(397, u'x') + u"\n"), 1);
    EXPECT_EQ(CountTrace(std::u16string(398, u'x')), 0);
}

TEST_F(EULAPAGEDeathTest, BrokenArgumentsAreFatal)
{
    struct CASE {
        const char* szLine;
        const char* szMessage;
    } aCases[] = {
        {"0 SETUP_EULA 1, 12, lay, 40", "args\\[0\\]->isString\\(\\)"},
        {"0 SETUP_EULA \"eula\", 12, lay, 40, 5, 5", "args\\[i\\*2\\+4\\]->isObject\\(\\)"},
        {"0 CHECK_EULA_SCROLL 1, vEnd", "args\\[0\\]->isObject\\(\\)"},
        {"0 XHTMLLAYERFITSTOSCREEN page, \"vNone\"", "pVar"},
        {"0 EULA_XTML_ACCEPT_OK", "pVar"},
        {"0 ABOUT_GETVERSION lay, lay", "args.GetCount\\(\\)==1"},
        {"0 DEBUG 5", "args.GetCount\\(\\) == 1 && args\\[0\\]->isString\\(\\)"},
    };
    // Declared so that the line with CHECK_EULA_SCROLL fails on its first argument and not on an
    // unknown variable. vNone and vEULAAccepted stay undeclared, since their lines have to fail
    // for just that reason.
    IntVar("vEnd", 0);
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szLine);
        EXPECT_DEATH(Run({c.szLine}), c.szMessage);
    }
}
