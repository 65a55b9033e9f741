/*
 * Drives a vector layer through pen calls, key calls and script commands and checks what reaches
 * its widgets. PENWIDGET stands in for a real widget: it writes each pen and key call to a list
 * and returns the answer the test has set, so a test compares the list with the expected calls.
 * Widgets join the layer through Add(), and the order of those calls matters, because it decides
 * who is offered a press first and which index Focus reports. Layout and render counts show how
 * much work a change costs, and they move on when a test calls Render().
 */
#include "lumora/modules/zqui/zquilayer_vector.h"

#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A widget with a fixed rectangle that records what the layer calls and answers the pen as
// told.
class PENWIDGET : public ZQUI_VECTOR_COMMON
{
public:
    // Place() is called here as well as from Layout(), because most tests press the widget
    // straight after Add() without a Render() in between.
    PENWIDGET(ZQUILAYER_VECTOR* pLayer, int x, int y, int w, int h) : ZQUI_VECTOR_COMMON(pLayer)
    {
        X = x;
        Y = y;
        nRectW = w;
        nRectH = h;
        Place();
    }
    // Copies the position and the fixed size into the screen and content fields. Since Layout()
    // calls it again, an X changed by script reaches nScreenX with the next rebuild.
    void Place()
    {
        nScreenX = X;
        nScreenY = Y;
        nContentW = nRectW;
        nContentH = nRectH;
    }
    int OnPenDown(int x, int y) override
    {
        // A press whose script hides the widget, as a button that leads away does.
        if (bHideOnPress)
            Hide();
        // The note is taken after the hiding, so the layer gets its answer from a widget that is
        // already invisible.
        return Note("down", x, y, nDownAnswer);
    }
    int OnPenDrag(int x, int y) override { return Note("drag", x, y, 1); }
    int OnPenLeave(int x, int y) override { return Note("leave", x, y, 1); }
    int OnPenUp(int x, int y) override { return Note("up", x, y, 1); }
    // Keys are refused by default (nKeyAnswer is 0), while drag, leave and up answer 1. A key test
    // that wants the key taken has to set the answer first.
    int OnKeyDown(int nKey, int nRaw) override { return Note("keydown", nKey, nRaw, nKeyAnswer); }
    int OnKeyUp(int nKey, int nRaw) override { return Note("keyup", nKey, nRaw, nKeyAnswer); }
    void Layout() override
    {
        nLayouts++;
        Place();
    }
    void Render() override { nRenders++; }

    // Note("down", 15, 15, 1) appends "down 15,15" to aCalls and returns 1, so each handler
    // records and answers in one expression.
    int Note(const char* szWhat, int a, int b, int nAnswer)
    {
        aCalls.push_back(std::string(szWhat) + " " + std::to_string(a) + "," + std::to_string(b));
        return nAnswer;
    }

    // Calls in the order they came. A test clears the list between its steps so that each
    // comparison covers one step.
    std::vector<std::string> aCalls;
    // Without a default value: the constructor has to fill these before it calls Place(), which
    // reads them.
    int nRectW, nRectH;
    int nDownAnswer = 1;
    bool bHideOnPress = false;
    int nKeyAnswer = 0;
    int nLayouts = 0;
    int nRenders = 0;
};

class ZQUIVECTORLAYER : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        LoadWidgets("");
    }
    // The name is set before the widget is registered, as commands such as "0 b.RAWKEY" find the
    // widget by it. The first widget added has index 0 in the layer.
    PENWIDGET* Add(const char* szName, int x, int y, int w, int h)
    {
        PENWIDGET* p = new PENWIDGET(Lay(), x, y, w, h);
        p->SetName(szName);
        Lay()->AddChild(p);
        pScreen->RegisterWidget(p);
        return p;
    }
};

} // namespace

// Several names can lead to one type: "pushbutton" and "radio" both make a BUTTON. COMMON, the
// base that the other widgets share, cannot be made by name and gives null just as an unknown name
// does.
TEST_F(ZQUIVECTORLAYER, FactoryMakesWidgetsByNameInAnyCase)
{
    struct CASE {
        const char* szType;
        const char* szMade; // null: no widget
    };
    const CASE aCases[] = {
        {"TEXT", "TEXT"},        {"text", "TEXT"},
        {"Button", "BUTTON"},    {"pushbutton", "BUTTON"},
        {"radio", "BUTTON"},     {"checkbox", "CHECKBOX"},
        {"sprite", "SPRITE"},    {"COMMON", nullptr},
        {"frobnicate", nullptr}, {"", nullptr},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szType);
        ZQUIOBJECT* p = Lay()->CreateObject(c.szType);
        if (!c.szMade) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->UIObjectType, UI_OBJECT_WIDGET);
        EXPECT_STREQ(static_cast<ZQUI_VECTOR_COMMON*>(p)->GetTypeName(), c.szMade);
        // This object was never added to the layer, so the test gives up the reference itself.
        p->Release();
    }
}

// The widgets overlap: a spans 10 to 60 and b spans 20 to 70 on both axes, so (30, 30) lies in
// both and a, added first, is asked first.
TEST_F(ZQUIVECTORLAYER, PenDownGoesToTheFirstWidgetThatTakesIt)
{
    PENWIDGET* a = Add("a", 10, 10, 50, 50);
    PENWIDGET* b = Add("b", 20, 20, 50, 50);
    a->Disable();
    EXPECT_EQ(Down(30, 30), 1) << "a disabled widget swallows the press";
    EXPECT_TRUE(a->aCalls.empty());
    EXPECT_TRUE(b->aCalls.empty());
    EXPECT_EQ(Lay()->pPressed, nullptr);
    Up(30, 30);

    a->Enable();
    // Refusing with 0 is not the same as being disabled. The layer does call a, which records the
    // press, and then goes on to b; a disabled a ends the search without any call.
    a->nDownAnswer = 0;
    EXPECT_EQ(Down(30, 30), 1);
    EXPECT_EQ(a->aCalls, std::vector<std::string>({"down 30,30"}));
    EXPECT_EQ(b->aCalls, std::vector<std::string>({"down 30,30"})) << "refused: offered on";
    EXPECT_EQ(Lay()->pPressed, b);
    EXPECT_EQ(thePenCapture.pLayer, Lay());
    EXPECT_EQ(thePenCapture.nNext, 2);
    Up(30, 30);

    // a still answers 0 from the step before, so now both widgets refuse.
    b->nDownAnswer = 0;
    EXPECT_EQ(Down(30, 30), 0) << "nobody took it: lower layers may";
    EXPECT_EQ(Down(200, 200), 0) << "no widget there";
}

// The widget spans 10 to 30. A move inside it arrives as "drag", and every move outside arrives as
// "leave", also when the pen was outside already. A release outside still returns 1 but sends no
// "up", so a button pressed by mistake can be left without a click.
TEST_F(ZQUIVECTORLAYER, DraggingOffAndReleasingGivesOnlyLeaves)
{
    PENWIDGET* a = Add("a", 10, 10, 20, 20);
    Down(15, 15);
    Move(16, 16);
    Move(100, 100);
    Move(101, 101);
    EXPECT_EQ(Up(100, 100), 1) << "the pen-down point still holds the widget";
    EXPECT_EQ(a->aCalls, std::vector<std::string>(
                             {"down 15,15", "drag 16,16", "leave 100,100", "leave 101,101"}));
    EXPECT_EQ(Lay()->pPressed, nullptr);

    a->aCalls.clear();
    Down(15, 15);
    EXPECT_EQ(Up(16, 17), 1);
    EXPECT_EQ(a->aCalls, std::vector<std::string>({"down 15,15", "up 16,17"})) << "a click";
}

TEST_F(ZQUIVECTORLAYER, AMovingLayerKeepsThePressCoordinates)
{
    PENWIDGET* a = Add("a", 10, 10, 20, 20);
    Command("0 lay.POS 5, 0");
    Down(20, 15); // layer point (15, 15)
    // The layer now stands at x 40, where screen x 20 would be layer x -20, well off the widget.
    // The release must still arrive as 15,15, which is screen 20 less the layer's x of 5 at the
    // time of the press.
    Command("0 lay.XBLEND 40, 2", 3);
    ASSERT_EQ(Lay()->SpriteLayer.nX, 40);
    Up(20, 15);
    EXPECT_EQ(a->aCalls, std::vector<std::string>({"down 15,15", "up 15,15"}));
}

TEST_F(ZQUIVECTORLAYER, MoveCaptureTakesEveryMoveWithResultZero)
{
    PENWIDGET* a = Add("a", 10, 10, 20, 20);
    Down(15, 15);
    // From here the widget gets moves as "drag" even at (100, 120), far outside its rectangle,
    // where an ordinary press would give "leave".
    Lay()->SetMoveCapture(a, 15, 15);
    EXPECT_EQ(Move(100, 120), 0);
    EXPECT_EQ(Move(12, 12), 0);
    EXPECT_EQ(a->aCalls, std::vector<std::string>({"down 15,15", "drag 100,120", "drag 12,12"}));
    Up(12, 12);
    EXPECT_EQ(Lay()->bMoveCaptured, 0) << "released with the pen";
}

// The press at screen (15, 15) is layer point (12, 11). The release made by HIDE has no pen point
// of its own, so the widget is told the layer's position, 3,4.
TEST_F(ZQUIVECTORLAYER, HideWhilePressedLetsGoAtTheLayersPosition)
{
    PENWIDGET* a = Add("a", 10, 10, 20, 20);
    Command("0 lay.POS 3, 4");
    Down(15, 15);
    Command("0 lay.HIDE");
    EXPECT_EQ(a->aCalls, std::vector<std::string>({"down 12,11", "up 3,4"}));
    EXPECT_EQ(Lay()->pPressed, nullptr);
    EXPECT_FALSE(Lay()->IsVisible());
    EXPECT_EQ(Up(15, 15), 0) << "the press was released already";
    EXPECT_EQ(a->aCalls.size(), 2u);
}

// A hidden widget never holds the focus: one that the press itself hid does not take it, and
// the focus stays where it was.
TEST_F(ZQUIVECTORLAYER, APressThatHidesItsWidgetLeavesTheFocus)
{
    PENWIDGET* a = Add("a", 0, 0, 20, 20);
    PENWIDGET* b = Add("b", 30, 0, 20, 20);
    // Both need a focus position to take part; the next test has a widget without one that the
    // focus passes by.
    a->nFocusPos = 1;
    b->nFocusPos = 2;
    Down(5, 5);
    Up(5, 5);
    EXPECT_TRUE(a->IsFocused()) << "a press focuses its widget";
    // b hides itself inside OnPenDown() and then answers 1. Its visibility has to count as it
    // stands after that call, not as it was when the press arrived.
    b->bHideOnPress = true;
    EXPECT_EQ(Down(35, 5), 1) << "the press was taken";
    EXPECT_FALSE(b->IsVisible());
    EXPECT_FALSE(b->IsFocused());
    EXPECT_TRUE(a->IsFocused());
    EXPECT_EQ(Lay()->Focus, 0);
    Up(35, 5);
}

// Focus is the index by order of adding, while nFocusPos gives the order of travel. Here w3 is
// index 0 with position 3, w1 index 1 with position 1, and w2 index 2 with position 2, so a mix-up
// of the two numbers shows at once.
TEST_F(ZQUIVECTORLAYER, FocusMovesByFocusPosition)
{
    PENWIDGET* w3 = Add("w3", 0, 0, 5, 5);
    PENWIDGET* w1 = Add("w1", 10, 0, 5, 5);
    PENWIDGET* w2 = Add("w2", 20, 0, 5, 5);
    PENWIDGET* none = Add("none", 30, 0, 5, 5);
    w3->nFocusPos = 3;
    w1->nFocusPos = 1;
    w2->nFocusPos = 2;
    Lay()->SetFocus(w3);
    EXPECT_TRUE(w3->IsFocused());
    Lay()->FocusNext();
    EXPECT_EQ(Lay()->Focus, 1) << "after 3 comes 1";
    EXPECT_TRUE(w1->IsFocused());
    EXPECT_FALSE(w3->IsFocused());
    Lay()->FocusPrevious();
    EXPECT_EQ(Lay()->Focus, 0) << "before 1 comes 3";
    Lay()->FocusPrevious();
    EXPECT_EQ(Lay()->Focus, 2);
    // From position 2 the step back would reach w1 at position 1; with that disabled it wraps
    // round to w3, index 0.
    w1->Disable();
    Lay()->FocusPrevious();
    EXPECT_EQ(Lay()->Focus, 0) << "a disabled widget is skipped";
    EXPECT_FALSE(none->IsFocused());

    // A press on a focusable widget moves the focus; hiding it moves the focus on.
    w1->Enable();
    Down(21, 1);
    Up(21, 1);
    EXPECT_EQ(Lay()->Focus, 2);
    Command("0 w2.HIDE");
    EXPECT_EQ(Lay()->Focus, 0) << "from 2 on to 3";
    // Hiding w1, which does not have the focus, leaves it with w3. Hiding w3 then ends it: "none"
    // is still visible but has no focus position, so Focus becomes -1.
    Command("0 w1.HIDE");
    Command("0 w3.HIDE");
    EXPECT_EQ(Lay()->Focus, -1) << "nobody left to take it";
    EXPECT_FALSE(w3->IsFocused());
}

TEST_F(ZQUIVECTORLAYER, RawKeysFocusAndSendReturn)
{
    PENWIDGET* a = Add("a", 0, 0, 5, 5);
    PENWIDGET* b = Add("b", 10, 0, 5, 5);
    PENWIDGET* c = Add("c", 20, 0, 5, 5);
    Command("0 b.RAWKEY \"UP\"");
    ASSERT_EQ(b->RawKey, 38);
    // The first argument tells down (1) from up (2), and the last is the raw key. The widget does
    // not see 38: it is sent 6,13, as if Return had been pressed on it.
    EXPECT_EQ(Lay()->OnKey(1, 2, 38), 1);
    EXPECT_EQ(Lay()->OnKey(2, 2, 38), 1);
    EXPECT_EQ(b->aCalls, std::vector<std::string>({"keydown 6,13", "keyup 6,13"}));
    EXPECT_EQ(Lay()->Focus, 1);

    b->aCalls.clear();
    // nRawNext moves the focus on from its owner instead of to it. c is the last widget, so the
    // search wraps to a, which gets the Return although it has no raw key of its own.
    c->nRawNext = 40;
    EXPECT_EQ(Lay()->OnKey(1, 3, 40), 1);
    EXPECT_EQ(Lay()->Focus, 0) << "the one after c, wrapping";
    EXPECT_EQ(a->aCalls, std::vector<std::string>({"keydown 6,13"}));

    // No raw key matches: every ready widget with keys enabled gets the key itself.
    a->aCalls.clear();
    b->bKeysEnabled = 0;
    c->Disable();
    a->nKeyAnswer = 1;
    EXPECT_EQ(Lay()->OnKey(1, 0, 99), 1);
    EXPECT_EQ(a->aCalls, std::vector<std::string>({"keydown 0,99"}));
    EXPECT_TRUE(b->aCalls.empty());
    EXPECT_TRUE(c->aCalls.empty());
    // With a's answer back at 0 nobody takes the key, and OnKey() passes that on as 0.
    a->nKeyAnswer = 0;
    EXPECT_EQ(Lay()->OnKey(1, 0, 99), 0);
}

TEST_F(ZQUIVECTORLAYER, FocusAskedBeforeTheFirstShowAppliesThen)
{
    Command("0 CREATE \"later\", \"VECTOR\"");
    ZQUILAYER_VECTOR* pLater = Layer<ZQUILAYER_VECTOR>("later");
    ASSERT_NE(pLater, nullptr);
    ZQUI_VECTOR_COMMON* w = static_cast<ZQUI_VECTOR_COMMON*>(pLater->CreateObject("TEXT"));
    w->SetName("t");
    pLater->AddChild(w);
    pScreen->RegisterWidget(w);
    // The layer has not been shown yet, so the request is parked in pPendingFocus. SHOW applies it
    // and clears the pointer.
    Command("0 t.SETFOCUS");
    EXPECT_FALSE(w->IsFocused());
    EXPECT_EQ(pLater->pPendingFocus, w);
    Command("0 later.SHOW");
    EXPECT_TRUE(w->IsFocused());
    EXPECT_EQ(pLater->Focus, 0);
    EXPECT_EQ(pLater->pPendingFocus, nullptr);
}

// Horizontal and vertical keywords share the same codes. Under right-to-left, RIGHT becomes
// ALIGN_START while TOP keeps its code, and the offset changes sign only when bMirrorOffset is
// set: "RIGHT-4" gives 4 with it and -4 without. bNoMirror switches both effects off. Double mode
// doubles the offset, -4 to -8.
TEST_F(ZQUIVECTORLAYER, ParseAlignKeywordsAndOffsets)
{
    struct CASE {
        const char* szValue;
        int bDoubleMode, bR2L, bNoMirror, bMirrorOffset;
        int nCode, nOffset;
    };
    const CASE aCases[] = {
        {"JUSTIFIED+3", 0, 0, 0, 0, ALIGN_JUSTIFIED, 3},
        {"top", 0, 0, 0, 0, ALIGN_START, 0},
        {"LEFTMOST", 0, 0, 0, 0, ALIGN_START, 0},
        {"middle", 0, 0, 0, 0, ALIGN_CENTER, 0},
        {"BOTTOM", 0, 0, 0, 0, ALIGN_END, 0},
        {"RIGHT-4", 0, 0, 0, 0, ALIGN_END, -4},
        {"RIGHT-4", 1, 0, 0, 0, ALIGN_END, -8},
        {"RIGHT-4", 0, 1, 0, 1, ALIGN_START, 4},
        {"RIGHT-4", 0, 1, 0, 0, ALIGN_START, -4},
        {"RIGHT-4", 0, 1, 1, 1, ALIGN_END, -4},
        {"TOP+2", 0, 1, 0, 1, ALIGN_START, -2},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szValue) + " double " + std::to_string(c.bDoubleMode) + " r2l " +
                     std::to_string(c.bR2L));
        bDouble = c.bDoubleMode;
        theDictionary.bR2L = c.bR2L;
        ZQUIVAR* v = ParseScriptValue((std::string("\"") + c.szValue + "\"").c_str());
        // Starts at 99 so that the rows expecting 0 prove the offset is written even when the text
        // has none.
        int nOffset = 99;
        EXPECT_EQ(ZQUILAYER_VECTOR::ParseAlign(v, &nOffset, c.bNoMirror, c.bMirrorOffset), c.nCode);
        EXPECT_EQ(nOffset, c.nOffset);
        v->Release();
    }
    theDictionary.bR2L = 0;
    bDouble = 0;
    ZQUIVAR* pNumber = ParseScriptValue("3");
    EXPECT_DEATH(ZQUILAYER_VECTOR::ParseAlign(pNumber, nullptr, 0, 0),
                 "Invalid \\(v\\)align data. Should be string type.");
    pNumber->Release();
}

TEST_F(ZQUIVECTORLAYER, FreeResourcesThenShowAndPaintRebuildEveryWidget)
{
    PENWIDGET* a = Add("a", 0, 0, 5, 5);
    PENWIDGET* b = Add("b", 10, 0, 5, 5);
    Command("0 lay.FONTSIZE 14");
    ZQUI_VECTOR_TEXT* t = static_cast<ZQUI_VECTOR_TEXT*>(Lay()->CreateObject("TEXT"));
    t->SetName("t");
    Lay()->AddChild(t);
    pScreen->RegisterWidget(t);
    Command("0 t.TEXT \"Hello\"");
    Render();
    ASSERT_NE(t->pTextSprite, nullptr);
    EXPECT_EQ(t->pTextSprite->pLayer, &Lay()->SpriteLayer);
    // Taken after the first Render(), so that the checks below count later layouts alone.
    int nLayoutsA = a->nLayouts, nLayoutsB = b->nLayouts;

    Render();
    EXPECT_EQ(a->nLayouts, nLayoutsA) << "nothing changed: nothing rebuilt";
    Lay()->FreeResources();
    EXPECT_EQ(Lay()->SpriteLayer.lSprites.GetCount(), 0);
    EXPECT_EQ(t->pTextSprite, nullptr);
    for (ZQUI_VECTOR_COMMON* w :
         {static_cast<ZQUI_VECTOR_COMMON*>(a), static_cast<ZQUI_VECTOR_COMMON*>(b),
          static_cast<ZQUI_VECTOR_COMMON*>(t)})
        EXPECT_TRUE(w->AreResourcesFreed());
    // FreeResources() has dropped the sprites but kept the widgets. SHOW and one paint must bring
    // them back with exactly one Layout() each, and the text gets a new sprite in the same sprite
    // layer.
    Command("0 lay.SHOW");
    Render();
    EXPECT_EQ(a->nLayouts, nLayoutsA + 1);
    EXPECT_EQ(b->nLayouts, nLayoutsB + 1);
    ASSERT_NE(t->pTextSprite, nullptr);
    EXPECT_EQ(t->pTextSprite->pLayer, &Lay()->SpriteLayer);
    EXPECT_FALSE(t->AreResourcesFreed());
}

TEST_F(ZQUIVECTORLAYER, AStateChangeOnlyRendersAContentChangeRebuilds)
{
    PENWIDGET* a = Add("a", 0, 0, 5, 5);
    PENWIDGET* b = Add("b", 10, 0, 5, 5);
    Render();
    int nLayouts = a->nLayouts, nRendersA = a->nRenders, nRendersB = b->nRenders;
    Command("0 a.ALPHA 16");
    Render();
    EXPECT_EQ(a->nLayouts, nLayouts);
    EXPECT_EQ(a->nRenders, nRendersA + 1);
    EXPECT_EQ(b->nRenders, nRendersB) << "only the changed widget";
    // X is read by Place(), which runs from Layout(), so unlike ALPHA a new position needs a
    // rebuild.
    Command("0 a.X 3");
    Render();
    EXPECT_EQ(a->nLayouts, nLayouts + 1);
    Command("0 lay.SHOW");
    Render();
    EXPECT_EQ(b->nRenders, nRendersB + 1) << "SHOW places every widget";
    // The single layout is the one from the first Render(). The constructor's Place() is not
    // counted.
    EXPECT_EQ(b->nLayouts, 1) << "but rebuilds none";
}

TEST_F(ZQUIVECTORLAYER, LayerMembersGiveNewWidgetsTheirDefaults)
{
    Command("0 lay.ALIGN \"RIGHT\"");
    Command("0 lay.ALPHA 20");
    Command("0 lay.PADDINGLEFT 4");
    // Doubling happens when the command runs: FONTSIZE 10 is stored as 20 and PADDINGTOP 3 as 6,
    // while the PADDINGLEFT of 4 set before stays 4.
    bDouble = 1;
    Command("0 lay.FONTSIZE 10");
    Command("0 lay.PADDINGTOP 3");
    bDouble = 0;
    Command("0 lay.ORIENTATION \"r2l\"");
    EXPECT_EQ(Lay()->bRightToLeft, 1);
    Command("0 lay.ORIENTATION \"L2R\"");
    EXPECT_EQ(Lay()->bRightToLeft, 0);
    EXPECT_EQ(Lay()->nFontSize, 20);
    PENWIDGET* a = Add("a", 0, 0, 5, 5);
    EXPECT_EQ(a->GetHAlign(), ALIGN_END);
    EXPECT_EQ(a->nAlpha, 20);
    EXPECT_EQ(a->aPadding[0], 4);
    EXPECT_EQ(a->aPadding[1], 6);
    EXPECT_EQ(a->GetFontSize(), 20);
    Command("0 lay.ALPHA 32");
    EXPECT_EQ(a->nAlpha, 20) << "copied once, at construction";
}

TEST_F(ZQUIVECTORLAYER, DebugTextListsTheControlsUnderThePen)
{
    Add("a", 10, 10, 20, 20);
    Add("b", 15, 15, 20, 20);
    std::u16string sText;
    ZQUIHOST host = ZQUIGetHost();
    // The host takes a plain function pointer, so the lambda cannot capture sText and reaches it
    // through this static pointer, set anew on each run.
    static std::u16string* pText;
    pText = &sText;
    host.pfnSetDebugText = [](const char16_t* p) { *pText = p; };
    ZQUISetHost(&host);
    // (20, 20) lies in both widgets, so both must be listed, in the order they were added.
    Move(20, 20);
    std::string s(sText.begin(), sText.end());
    EXPECT_NE(
        s.find("CONTROLS UNDER MOUSE:\r\nCOMMON lay->a (10,10,10)\r\nCOMMON lay->b (15,15,10)"),
        std::string::npos)
        << s;
}
