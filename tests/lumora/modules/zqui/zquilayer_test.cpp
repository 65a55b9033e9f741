/*
 * Drives a screen of four stacked layers through script commands, ticks, paints, pen and key
 * input, and checks which layer reacts and in what order. The fixture installs a fake object cache
 * before it loads the screen, then activates state "s", which shows three test layers and leaves
 * the fade layer detached. The test layers record the events they get and answer as each test
 * tells them, so the walk from high to low Z can be read from their records. Commands run as small
 * scripts; calls to the program go to a host made of lambdas.
 */
#include "lumora/modules/zqui/zquilayer.h"

#include "lumora/base/tools/zqcacheclient.h"
#include "lumora/modules/zqui/zquiapp.h"
#include "lumora/modules/zqui/zquifonttype.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_fade.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/lumora/modules/zqui/zquiuitesting.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// A fake object cache: entries in least-recently-used order.
struct FAKECACHE {
    // Static because the hooks are plain functions with no object behind them. The list outlives a
    // test, so SetUp clears it.
    static std::vector<ZQCACHECLIENT*> aEntries; // front: least recently used
    static ZQCACHEENTRY* Add(ZQCACHECLIENT* p, size_t)
    {
        aEntries.push_back(p);
        // The client's own address serves as the entry handle, so nothing is allocated, and Remove
        // and Touch can cast the handle back to find the client.
        return reinterpret_cast<ZQCACHEENTRY*>(p);
    }
    static void Remove(ZQCACHEENTRY* pEntry)
    {
        auto it =
            std::find(aEntries.begin(), aEntries.end(), reinterpret_cast<ZQCACHECLIENT*>(pEntry));
        // ASSERT_TRUE returns from the function on failure, so erase is not reached with the end
        // iterator.
        ASSERT_TRUE(it != aEntries.end()) << "only entries of the cache are removed";
        aEntries.erase(it);
    }
    static void Touch(ZQCACHEENTRY* pEntry)
    {
        // Taking an entry out and adding it at the back makes it the most recently used: touching
        // a in a, b, c gives b, c, a.
        Remove(pEntry);
        aEntries.push_back(reinterpret_cast<ZQCACHECLIENT*>(pEntry));
    }
    static void Purge()
    {
        std::vector<ZQCACHECLIENT*> a;
        // The list is emptied before the clients free anything, so the loop walks a local copy
        // that a client adding itself again cannot disturb.
        a.swap(aEntries);
        for (ZQCACHECLIENT* p : a)
            p->FreeResources();
    }
};
std::vector<ZQCACHECLIENT*> FAKECACHE::aEntries;

// State "s" makes the middle layer modal, and state "t" keeps only the bottom layer. No state
// names the fade layer, so it stays detached until a test shows it.
const char* const LAYERS_UI = R"(<Header>
  <LAYER top TYPE="TEST" Z=30>
  <LAYER middle TYPE="TEST" Z=20>
  <LAYER bottom TYPE="TEST" Z=10>
  <LAYER fade TYPE="FADE" Z=40>
  <FONTTYPE ftA FONTSIZE=12 COLOR3=#0000F8>
</Header>
<State s>
  <LAYER bottom>
  </LAYER>
  <LAYER middle MODAL>
  </LAYER>
  <LAYER top>
  </LAYER>
</State>
<State t>
  <LAYER bottom>
  </LAYER>
</State>
)";

class ZQUILAYERTEST : public UISCREENTEST
{
protected:
    void SetUp() override
    {
        UISCREENTEST::SetUp();
        FAKECACHE::aEntries.clear();
        ZQCACHEHOOKS hooks = {FAKECACHE::Add, FAKECACHE::Remove, FAKECACHE::Touch,
                              FAKECACHE::Purge};
        // The hooks are in place before Load, so the layers it makes use the fake cache from the
        // start.
        ZQSetCacheClientHooks(&hooks);
        Load(LAYERS_UI);
        pScreen->Activate(nullptr);
        top = Layer<TESTLAYER>("top");
        middle = Layer<TESTLAYER>("middle");
        bottom = Layer<TESTLAYER>("bottom");
        // With 100 by 100 pixels, the point 10, 10 lies on all three layers, while 500, 10 and
        // 300, 300 lie outside them.
        for (TESTLAYER* p : {top, middle, bottom})
            p->pLayer->SetSize(100, 100);
    }
    // The script has no name and is released right after its run. Work that goes on over several
    // ticks is therefore started from scripts the tests keep, as the blend test does.
    void Command(const char* szLine)
    {
        ZQUISCRIPT* pScript = BuildScript(pScreen, nullptr, {szLine});
        pScript->Run(nullptr, 0);
        pScript->Release();
    }
    std::vector<int> PoolZ()
    {
        std::vector<int> a;
        for (int i = 0; i < pScreen->lLayers.GetCount(); i++)
            a.push_back(pScreen->lLayers[i]->nZ);
        return a;
    }

    TESTLAYER* top = nullptr;
    TESTLAYER* middle = nullptr;
    TESTLAYER* bottom = nullptr;
};

} // namespace

TEST_F(ZQUILAYERTEST, PoolRunsFromHighToLowZ)
{
    EXPECT_EQ(PoolZ(), (std::vector<int>{40, 30, 20, 10}));
    Command("0 CREATE \"later\", \"SOLID\"");
    Command("0 later.Z 20");
    EXPECT_EQ(PoolZ(), (std::vector<int>{40, 30, 20, 20, 10}));
    // The new layer and the middle one both have Z 20. Index 3 of 40, 30, 20, 20, 10 is the second
    // of the pair, so a layer joins behind those already at its Z.
    EXPECT_EQ(pScreen->lLayers[3], Layer("later")) << "after the first of its Z";
    Command("0 bottom.Z 50");
    EXPECT_EQ(pScreen->lLayers[0], bottom) << "Z re-sorts the pool";
}

TEST_F(ZQUILAYERTEST, ShowAttachesOnceAndMembersMoveTheDrawingLayer)
{
    ZQUILAYER* pFade = Layer("fade");
    EXPECT_EQ(pFade->bAttached, 0);
    // The window's layer count is the measure: two SHOW commands have to add one drawing layer,
    // not two.
    int nLayers = pScreen->pWindow->lLayers.GetCount();
    Command("0 fade.SHOW");
    Command("0 fade.SHOW");
    EXPECT_EQ(pScreen->pWindow->lLayers.GetCount(), nLayers + 1) << "attached once";
    EXPECT_TRUE(pFade->IsVisible());
    Command("0 fade.POS 5, 6");
    EXPECT_EQ(pFade->pLayer->nX, 5);
    EXPECT_EQ(pFade->pLayer->nY, 6);
    Command("0 top.COLOR2 1193046"); // 0x123456: the low 16 bits
    EXPECT_EQ(top->nColor2, 0x3456);
    Command("0 fade.COLOR 31");
    EXPECT_EQ(static_cast<ZQUILAYER_FADE*>(pFade)->fade.nColor, 31) << "the fade's own COLOR";
    EXPECT_EQ(pFade->nColor, 0) << "the base colour keeps its value";
    Command("0 fade.HIDE");
    EXPECT_FALSE(pFade->IsVisible());
}

TEST_F(ZQUILAYERTEST, BlendsStepOncePerTickAndEnd)
{
    // Run makes the first of the four steps itself, so three ticks are enough to bring x to 40.
    ZQUISCRIPT* pMove = BuildScript(pScreen, "sx", {"0 top.XBLEND 0, 40, 4"});
    pMove->Run(nullptr, 0);
    for (int i = 0; i < 3; i++)
        pScreen->TickA();
    EXPECT_EQ(top->pLayer->nX, 40);
    // From 0 to 32 in 8 steps is 4 a step: 4 after Run, 32 after seven more ticks. The script
    // still runs then, because the blend ends only when it is called once more.
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"0 fade.BLENDALPHA 0, 32, 8"});
    pScript->Run(nullptr, 0);
    ZQUILAYER_FADE* pFade = Layer<ZQUILAYER_FADE>("fade");
    EXPECT_EQ(pFade->fade.nAlpha, 4) << "the first callback comes in the starting tick";
    for (int i = 0; i < 7; i++)
        pScreen->TickA();
    EXPECT_EQ(pFade->fade.nAlpha, 32) << "after eight callbacks";
    EXPECT_TRUE(pScript->bRunning);
    pScreen->TickA();
    EXPECT_FALSE(pScript->bRunning) << "unregistered on the ninth";
    EXPECT_FALSE(pMove->bRunning);
    Command("0 fade.ALPHA 16");
    // From 16 to 0 in two steps passes through 8, which would not appear if the blend started from
    // another level such as 32.
    ZQUISCRIPT* pTwo = BuildScript(pScreen, "two", {"0 fade.BLENDALPHA 0, 2"});
    pTwo->Run(nullptr, 0);
    std::vector<int> aLevels;
    // The limit of four rounds keeps the test from hanging if the blend never ended.
    for (int i = 0; i < 4 && pTwo->bRunning; i++) {
        aLevels.push_back(pFade->fade.nAlpha);
        pScreen->TickA();
    }
    aLevels.push_back(pFade->fade.nAlpha);
    EXPECT_NE(std::find(aLevels.begin(), aLevels.end(), 8), aLevels.end())
        << "two arguments start from the level it has";
    EXPECT_EQ(aLevels.back(), 0);
    EXPECT_DEATH(Command("0 fade.BLENDALPHA 0, \"x\""), "args\\[1\\]->isInteger\\(\\)");
}

TEST_F(ZQUILAYERTEST, NoShownLayerHoldsACacheEntryDuringAPaint)
{
    pScreen->AfterPaint();
    // Three layers are shown, the fade layer is not, so three entries are expected. BeforePaint
    // takes them out again, which keeps a purge during the paint from freeing what is being drawn.
    EXPECT_EQ(FAKECACHE::aEntries.size(), 3u);
    pScreen->BeforePaint();
    EXPECT_TRUE(FAKECACHE::aEntries.empty());
    pScreen->AfterPaint();
    pScreen->TickA();
    // The last layer touched ends up at the back of the list, so finding the bottom layer there
    // shows that the walk went downwards.
    EXPECT_EQ(FAKECACHE::aEntries.back(), static_cast<ZQCACHECLIENT*>(bottom))
        << "ticks touch top-most first";
    pScreen->SetState(pScreen->FindState("t"));
    pScreen->BeforePaint();
    // Only the bottom layer is shown in state "t" and gives up its entry; the entries of the top
    // and middle layers stay, and the purge below frees exactly those.
    EXPECT_EQ(FAKECACHE::aEntries.size(), 2u) << "hidden layers keep their entries";
    AppCachePurgeClients();
    EXPECT_EQ(top->nFreed, 1);
    EXPECT_EQ(middle->nFreed, 1);
    EXPECT_EQ(top->pCacheEntry, nullptr);
}

TEST_F(ZQUILAYERTEST, DirtyVisibleLayersRenderBeforeThePaint)
{
    // No paint has happened since SetUp, so a count of 1 belongs to the first BeforePaint alone.
    Command("0 top.X 1"); // a scripted change marks the layer
    pScreen->BeforePaint();
    EXPECT_EQ(top->nRendered, 1);
    pScreen->BeforePaint();
    EXPECT_EQ(top->nRendered, 1) << "the mark was cleared";
}

TEST_F(ZQUILAYERTEST, PressesGoToTheTopMostVisibleLayerThatTakesThem)
{
    struct CASE {
        int nTopAnswer, nMiddleAnswer, bTopShown;
        int nResult;
        size_t nTopEvents, nMiddleEvents, nBottomEvents;
        const char* szWhy;
    };
    // In the third case the bottom layer would answer 1, yet the result is 0 and it sees no event:
    // the modal middle layer ends the walk even when it refuses the press.
    const CASE aCases[] = {
        {1, 1, 1, 1, 1, 0, 0, "the top layer takes it"},
        {0, 1, 1, 1, 1, 1, 0, "passed down"},
        {0, 0, 1, 0, 1, 1, 0, "a modal layer refusing it shields the layer below"},
        {1, 1, 0, 1, 0, 1, 0, "an invisible layer never takes a press"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // The lift at the end of a round is recorded as well, so the events are cleared before
        // each case.
        for (TESTLAYER* p : {top, middle, bottom}) {
            p->aEvents.clear();
            p->nAnswer = 1;
        }
        top->nAnswer = c.nTopAnswer;
        middle->nAnswer = c.nMiddleAnswer;
        top->pLayer->Show(c.bTopShown);
        EXPECT_EQ(pScreen->OnMouse(ZQUI_PEN_DOWN, 10, 10), c.nResult);
        EXPECT_EQ(top->aEvents.size(), c.nTopEvents);
        EXPECT_EQ(middle->aEvents.size(), c.nMiddleEvents);
        EXPECT_EQ(bottom->aEvents.size(), c.nBottomEvents);
        // Lifting the pen ends the capture; otherwise the layer that took this press would also
        // get the next case's press.
        pScreen->OnMouse(ZQUI_PEN_UP, 10, 10);
    }
    // With the modal mark gone and the bottom layer still ready to answer 1, a result of 0 can
    // only mean that the point hit no layer.
    middle->bModal = 0;
    top->nAnswer = 0;
    middle->nAnswer = 0;
    top->pLayer->Show(1);
    EXPECT_EQ(pScreen->OnMouse(ZQUI_PEN_DOWN, 500, 10), 0) << "outside every layer";
}

TEST_F(ZQUILAYERTEST, TheCaptureKeepsThePenUntilItIsLifted)
{
    top->nAnswer = 1;
    EXPECT_EQ(pScreen->OnMouse(ZQUI_PEN_MOVE, 10, 10), 0) << "a move without a press";
    EXPECT_TRUE(top->aEvents.empty());
    pScreen->OnMouse(ZQUI_PEN_DOWN, 10, 10);
    top->pLayer->Show(0);
    EXPECT_EQ(pScreen->OnMouse(ZQUI_PEN_MOVE, 300, 300), 1);
    EXPECT_EQ(pScreen->OnMouse(ZQUI_PEN_UP, 300, 300), 1);
    // The codes stand in call order: 4 for the press, 3 for the move, 5 for the lift. The last two
    // arrive although the layer is hidden and the point lies outside it.
    EXPECT_EQ(top->aEvents, (std::vector<int>{4, 3, 5})) << "even after it was hidden";
    EXPECT_EQ(pScreen->OnMouse(ZQUI_PEN_MOVE, 10, 10), 0) << "the capture is gone";
}

TEST_F(ZQUILAYERTEST, KeyHandlersRunOnKeyUpBeforeTheLayers)
{
    BuildScript(pScreen, "scMenu", {"0 top.X 1"});
    BuildScript(pScreen, "scEsc", {"0 top.X 2"});
    // Key names match in any case: "esc" here and "ESC" further down mean the same handler.
    Command("0 KEY \"esc\", scEsc");
    Command("0 KEY \"MENU\", scMenu");
    top->nAnswer = 0;
    EXPECT_EQ(pScreen->OnKey(1, -1, 27), 0) << "key down runs no handler";
    EXPECT_EQ(top->pLayer->nX, 0);
    // Key 27 serves both handlers. MENU is asked first, and ESC gets its turn once KEY without a
    // script has removed the MENU handler.
    EXPECT_EQ(pScreen->OnKey(2, -1, 27), 1);
    EXPECT_EQ(top->pLayer->nX, 1) << "MENU's wins";
    Command("0 KEY \"MENU\"");
    EXPECT_EQ(pScreen->OnKey(2, -1, 27), 1);
    EXPECT_EQ(top->pLayer->nX, 2) << "then ESC's";
    Command("0 KEY \"ESC\"");
    EXPECT_EQ(pScreen->aKeyHandlers[11], nullptr);
    ZQUIARGS args(1);
    ZQUIVAR* pName = new ZQUIVAR;
    pName->SetString("SPACE");
    args.Add(pName);
    EXPECT_EQ(pScreen->Invoke(nullptr, ZQUI_KEY, args), ZQUI_ERR_UNKNOWN_COMMAND);
    middle->nAnswer = 0;
    bottom->nAnswer = 1;
    // Key 13 has no handler here and goes to the layers. The top and middle ones refuse it, and
    // the bottom one, which would take it, is not asked.
    EXPECT_EQ(pScreen->OnKey(2, 6, 13), 0) << "the modal middle layer ends the walk";
}

TEST_F(ZQUILAYERTEST, AFinishedScriptLeavesBeforeTheLayersTick)
{
    // The first line runs within Run and the second in the next tick, which finishes the script.
    ZQUISCRIPT* pScript = BuildScript(pScreen, "short", {"0 top.X 1", "1 top.X 2"});
    pScript->Run(nullptr, 0);
    top->aRunningAtTick.clear();
    pScreen->TickA();
    EXPECT_FALSE(pScript->bRunning);
    // The test layer notes how many scripts run when it ticks. A 0 shows that scripts advance and
    // leave the list before the layers' turn.
    EXPECT_EQ(top->aRunningAtTick, std::vector<int>{0}) << "gone before the layers ticked";
}

TEST_F(ZQUILAYERTEST, DebugTextShowsTheQueueStateAndLayersUnderThePen)
{
    std::u16string sText;
    // A lambda has to be without captures to become a plain function pointer, so it reaches the
    // local text through this static pointer.
    static std::u16string* pText = nullptr;
    pText = &sText;
    ZQUIHOST host = {};
    host.pfnSetDebugText = [](const char16_t* p) { *pText = p; };
    ZQUISetHost(&host);
    pScreen->OnMouse(ZQUI_PEN_DOWN, 10, 10);
    std::string s(sText.begin(), sText.end());
    EXPECT_NE(s.find("STATE QUEUE:\r\n>s<\r\n\r\nLayers:\r\n"), std::string::npos);
    EXPECT_NE(s.find("\r\n\ttop (L:0 T:0, W:100 H:100) "), std::string::npos);
    pScreen->OnMouse(ZQUI_PEN_UP, 10, 10);
    EXPECT_EQ(std::string(sText.begin(), sText.end()), "STATE QUEUE:\r\n>s<\r\n");
    // The host is taken away before sText goes out of scope; a later call of the lambda would
    // write through a dangling pointer.
    ZQUISetHost(nullptr);
}

TEST_F(ZQUILAYERTEST, CreateMakesRegisteredDisplaySizedLayers)
{
    ZQUIARGS args(1);
    ZQUIVAR* pName = new ZQUIVAR;
    ZQUIVAR* pType = new ZQUIVAR;
    args.Add(pName);
    args.Add(pType);
    pName->SetString("lay1");
    pType->SetString("solid");
    ASSERT_EQ(pScreen->Invoke(nullptr, ZQUI_CREATE, args), ZQUI_OK);
    // CREATE replaces the name in its argument with the new layer object, so the string has to be
    // set again before each further call.
    ASSERT_TRUE(pName->isObject());
    EXPECT_EQ(pName->oValue, pScreen->FindLayer("lay1"));
    ZQUILAYER* pLay = pScreen->FindLayer("lay1");
    EXPECT_EQ(pLay->pLayer->nW, 240);
    EXPECT_EQ(pLay->pLayer->nH, 320);
    pName->SetString("lay2");
    pType->SetString("ROUND");
    EXPECT_EQ(pScreen->Invoke(nullptr, ZQUI_CREATE, args), ZQUI_ERR_UNKNOWN_LAYER_TYPE);
    EXPECT_EQ(pScreen->FindLayer("lay2"), nullptr);
    pName->SetString("lay1");
    pType->SetString("FADE");
    EXPECT_DEATH(pScreen->Invoke(nullptr, ZQUI_CREATE, args), "CHKDUPOBJNAME");
}

TEST_F(ZQUILAYERTEST, ProgramCommandsGoThroughTheHost)
{
    static std::vector<int> aPosted;
    static int nHidden = 0;
    static std::string sSound;
    aPosted.clear();
    ZQUIHOST host = {};
    host.pfnPostCommand = [](int n) { aPosted.push_back(n); };
    host.pfnHideMainWindow = []() { nHidden++; };
    host.pfnPlayUISound = [](int nType, const char* sz) { sSound = std::to_string(nType) + sz; };
    ZQUISetHost(&host);
    Command("0 APP_RESTART");
    Command("0 EXIT");
    Command("0 HIDE");
    Command("0 PLAYSOUND \"!ding\"");
    // Restart posts 2 and exit posts 3, while HIDE calls its own host function and posts nothing.
    EXPECT_EQ(aPosted, (std::vector<int>{2, 3}));
    EXPECT_EQ(nHidden, 1);
    EXPECT_EQ(sSound, "4!ding");
    // Boxes are counted from here on, since the list may already hold some.
    size_t nBoxes = TRACECAPTURE::aBoxes.size();
    Command("0 POPUP \"Caption\", \"Text\"");
    EXPECT_EQ(TRACECAPTURE::aBoxes.size(), nBoxes + 1);
    ZQUISetHost(nullptr);
    EXPECT_DEATH(Command("0 PLAYMUSIC \"x\", 1"), "Snd");
}

// A route error reaches the box through a variable the screen filled with wide text: it is
// shown as it stands, not looked up as a key (and never ends the program).
TEST_F(ZQUILAYERTEST, PopupShowsAWideTextAsItStands)
{
    ZQUIARGS args(2);
    ZQUIVAR* pCaption = new ZQUIVAR;
    pCaption->SetString("Route");
    ZQUIVAR* pText = new ZQUIVAR;
    pText->SetWString(u"Can't find any road\nnear this position");
    args.Add(pCaption);
    args.Add(pText);
    size_t nBoxes = TRACECAPTURE::aBoxes.size();
    EXPECT_EQ(pScreen->Invoke(nullptr, ZQUI_POPUP, args), ZQUI_OK);
    ASSERT_EQ(TRACECAPTURE::aBoxes.size(), nBoxes + 1);
    EXPECT_NE(TRACECAPTURE::aBoxes.back().find(u"Can't find any road\nnear this position"),
              std::u16string::npos);
}

TEST_F(ZQUILAYERTEST, ThemeNamesStayInsideTheUiFolder)
{
    ZQUIARGS args(1);
    ZQUIVAR* pName = new ZQUIVAR;
    args.Add(pName);
    // The three names climb out of the folder, start at the root, or go down one level and then up
    // two; each has to be refused.
    for (const char* szBad : {"../x", "/abs", "a/../../b"}) {
        pName->SetString(szBad);
        EXPECT_EQ(pScreen->Invoke(nullptr, ZQUI_SETUITHEME, args), ZQUI_ERR_ATTRIBUTE_TYPE);
    }
    pName->SetString("");
    EXPECT_EQ(pScreen->Invoke(nullptr, ZQUI_SETUITHEME, args), ZQUI_OK) << "no theme";
    EXPECT_STREQ(GetUiThemeFolder(), "ui/");
    pName->SetString("night");
    EXPECT_EQ(pScreen->Invoke(nullptr, ZQUI_SETUITHEME, args), ZQUI_OK);
    EXPECT_STREQ(GetUiThemeFolder(), "ui/night/");
    // The theme is not part of the screen, so it is reset for the tests that follow.
    SetUiTheme("");
}

TEST_F(ZQUILAYERTEST, TextStylesKeepTheirSettingsByBit)
{
    ZQUIFONTTYPE* pStyle = static_cast<ZQUIFONTTYPE*>(pScreen->FindFontType("ftA"));
    ASSERT_NE(pStyle, nullptr);
    // COLOR3 alone was given, but the second and third colours share one bit, so the second counts
    // as set too, with its starting value.
    EXPECT_EQ(pStyle->nSetMask, ZQUISET_FONTSIZE | ZQUISET_COLOR23) << "COLOR3 sets bit 25";
    EXPECT_EQ(pStyle->nColor2, 0) << "the second colour starts at 0";
    EXPECT_EQ(pStyle->nFontSize, 12);
    ZQUIHOST host = {};
    host.pfnIsDoubleResolution = []() { return 1; };
    ZQUISetHost(&host);
    ZQUIARGS args(1);
    ZQUIVAR* pValue = new ZQUIVAR;
    args.Add(pValue);
    pValue->SetInteger(12);
    pStyle->Invoke(nullptr, ZQUI_FONTSIZE, args);
    // The 12 given now becomes 24, while the 12 from the loaded text was stored before this host
    // was set and stayed as it was.
    EXPECT_EQ(pStyle->nFontSize, 24) << "doubled in double-resolution mode";
    ZQUISetHost(nullptr);
    pStyle->Reset();
    EXPECT_NE(pStyle->nSetMask, 0u) << "without a font the settings stay";
    pValue->SetString("tahoma");
    pStyle->Invoke(nullptr, ZQUI_FONT, args);
    ASSERT_NE(pStyle->pFont, nullptr);
    pStyle->Reset();
    EXPECT_EQ(pStyle->nSetMask, 0u) << "with a font every setting is forgotten";
    pValue->SetInteger(1);
    // The integer 1 is not accepted in place of a real number; there is no silent conversion.
    EXPECT_DEATH(pStyle->Invoke(nullptr, ZQUI_FONTSCALEX, args), "args\\[0\\]->isReal\\(\\)");
}
