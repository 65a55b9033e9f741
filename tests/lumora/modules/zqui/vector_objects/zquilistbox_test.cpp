/*
 * Drives a list box with pen taps, drags, keys, clock ticks and script commands, and checks its
 * selection, scroll position, cached rows and sprite positions. The fixture paints small pictures,
 * loads three list boxes and collects the sounds their scripts play in aLog, so a test can compare
 * the exact order of events. Attach hands a model to a box and renders it, which fills lRows; the
 * tests then act on the box and render again where rows or arrows must catch up. Time is the
 * variable nNow, moved by hand before a Tick, so key and arrow repeats can be checked step by
 * step.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"

#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectorscrollbar.h"
#include "lumora/modules/zqui/zquilistmodel.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"
#include "tests/tools/zquiscriptbuilder.h"
#include "tests/tools/zquitestlistmodel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using LOG = std::vector<std::string>;

// "lb": a background of 100 x 80 at (10, 20), five rows of 16, arrows of 16 x 20 each at its
// right edge. "bar": the same background with a bar of 10 x 80 beside it (end zones of 10,
// a thumb of 10 x 20). Scripts log themselves.
class ZQUILISTBOX : public WIDGETTEST
{
protected:
    // The pictures are made before LoadWidgets because the markup names them. Expected numbers in
    // the tests follow from their sizes: a height of 80 holds 80 / 16 = 5 rows, arrows.bmp stacks
    // six phases of 20 and icons.bmp four phases of 12. The box "bare" has neither background nor
    // row height, for the division cases.
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        nNow = 1000;
        Picture("ui/lbg.bmp", 100, 80, [](int, int) -> uint32_t { return 0x0000F8; });
        Picture("ui/lsel.bmp", 80, 16, [](int, int) -> uint32_t { return 0xF80000; });
        Picture("ui/arrows.bmp", 16, 120,
                [](int, int y) -> uint32_t { return uint32_t(y / 20) * 0x30; });
        Picture("ui/vtrack.bmp", 10, 80, [](int, int) -> uint32_t { return 0x00F800; });
        Picture("ui/vthumb.bmp", 10, 20, [](int, int) -> uint32_t { return 0xF8F800; });
        Picture("ui/icons.bmp", 12, 48,
                [](int, int y) -> uint32_t { return uint32_t(y / 12 + 1) * 0x40; });
        LoadWidgets(R"(    <LISTBOX lb X=10 Y=20 BG="lbg.bmp" VBAR="arrows.bmp" VBARMODE=1
      SELECTION="lsel.bmp" BASELINEINROW=12
      ONITEMSELECTED='PLAYSOUND "selected"' ONITEMDESELECTED='PLAYSOUND "deselected"'
      ONCLICK='PLAYSOUND "click"' ONDBLCLICK='PLAYSOUND "dblclick"'>
    <LISTBOX bar X=10 Y=120 BG="lbg.bmp" VBAR="vtrack.bmp" SPRIND="vthumb.bmp" VENDSIZE=10>
    <LISTBOX bare X=150 Y=20 W=60 H=40 ROWHEIGHT=0>)",
                    "", "  <VAR vOut=0>");
        BuildScript(pScreen, "counter", {"0 PLAYSOUND \"counter\""});
        pIcons = new ZQUISPRITE("icons.bmp#4");
        pIcons->Load();
    }
    // The fixture owns pIcons. Test models that are given the sprite merely borrow it, so it has
    // to be deleted here.
    void TearDown() override
    {
        delete pIcons;
        WIDGETTEST::TearDown();
    }
    ZQUI_VECTOR_LISTBOX* L(const char* sz = "lb") { return W<ZQUI_VECTOR_LISTBOX>(sz); }
    ZQUI_VECTOR_SCROLLBAR* Bar(const char* sz = "lb") { return L(sz)->pScrollBar; }
    // Gives the box a model and renders once so that lRows is filled. The log is cleared last,
    // which keeps sounds caused by attaching out of what a test compares.
    TESTLISTMODEL* Attach(TESTLISTMODEL* pModel, const char* sz = "lb")
    {
        L(sz)->SetModel(pModel);
        Render();
        aLog.clear();
        return pModel;
    }
    // The model's items with these row heights.
    static TESTLISTMODEL* Rows(std::vector<int> aHeights)
    {
        TESTLISTMODEL* m = TESTLISTMODEL::Numbered(int(aHeights.size()));
        for (size_t i = 0; i < aHeights.size(); i++)
            m->aItems[i].nRowHeight = aHeights[i];
        return m;
    }
    // Presses and lifts at the same point, 30 right of the box's left edge and dy below its top.
    // That x lies on the rows, clear of the bar. It doesn't render, so a test sees the state the
    // tap itself left.
    void Tap(int dy, const char* sz = "lb")
    {
        int x = L(sz)->nScreenX + 30, y = L(sz)->nScreenY + dy;
        Down(x, y);
        Up(x, y);
    }
    // Sends the scroll event as if it came from the box's bar, without using the pen. The render
    // brings the cached rows and the arrow phases in line with the new first row.
    void ScrollInc(const char* sz = "lb")
    {
        L(sz)->Invoke(Bar(sz), ZQUI_EVENT_SCROLLINC, theEmptyArgs);
        Render();
    }
    std::vector<int> CachedItems(const char* sz = "lb")
    {
        std::vector<int> a;
        for (int i = 0; i < L(sz)->lRows.GetCount(); i++)
            a.push_back(L(sz)->lRows[i].nItem);
        return a;
    }
    // Runs a command that writes its answer into vOut and returns that text. The value stays in
    // vOut afterwards, so a later check must not mistake it for a new answer.
    std::string Text(const char* szCommand)
    {
        Command(szCommand);
        return Narrow(Var("vOut")->wValue);
    }
    ZQUISPRITE* pIcons = nullptr;
};

} // namespace

TEST_F(ZQUILISTBOX, ArrowBarHiddenWhileAllRowsFitElseArrowsFollowTheScroll)
{
    Attach(TESTLISTMODEL::Numbered(5));
    EXPECT_FALSE(Bar()->IsVisible()) << "five rows of 16 fill 80 exactly";
    ASSERT_TRUE(Bar()->pUpSpr && Bar()->pUpSpr->pLayer);
    EXPECT_TRUE(Bar()->pUpSpr->Flags & INVISIBLE);
    Attach(TESTLISTMODEL::Numbered(14));
    ASSERT_TRUE(Bar()->IsVisible());
    // The two arrows of 20 stand one above the other as a block of 40. Centred in a box of 80, the
    // block starts 20 below the top.
    EXPECT_EQ(Bar()->nScreenX, L()->nScreenX + 100 - 16);
    EXPECT_EQ(Bar()->nScreenY, L()->nScreenY + (80 - 40) / 2);
    // The up arrow shows phase 0 while it can scroll and 2 at the top; the down arrow shows 3
    // while it can scroll and 5 at the end. With 14 items and 5 rows in view, the last possible
    // first row is 14 - 5 = 9.
    struct STATE {
        int nFirst;
        int nUpPhase, nDownPhase;
    };
    // Up disabled on top; the last row fits once item 9 is the first.
    const STATE aStates[] = {{0, 2, 3}, {1, 0, 3}, {8, 0, 3}, {9, 0, 5}, {9, 0, 5}};
    for (size_t i = 0; i < sizeof(aStates) / sizeof(aStates[0]); i++) {
        SCOPED_TRACE(i);
        while (L()->nFirstVisible < aStates[i].nFirst)
            ScrollInc();
        if (i == 4)
            ScrollInc(); // past the end: no move
        EXPECT_EQ(L()->nFirstVisible, aStates[i].nFirst);
        EXPECT_EQ(Bar()->pUpSpr->nPhase, aStates[i].nUpPhase);
        EXPECT_EQ(Bar()->pDownSpr->nPhase, aStates[i].nDownPhase);
    }
    // Taps on the arrows scroll the list and go on to its owner.
    Record(L());
    // The loop left the list at first row 9, so a single tap on the up arrow must give 8. An
    // offset of 5 from the bar's top falls within the upper arrow.
    int x = Bar()->nScreenX + 5;
    aLog.clear();
    Down(x, Bar()->nScreenY + 5);
    Up(x, Bar()->nScreenY + 5);
    EXPECT_EQ(aLog, (LOG{"event:10002", "sound:1"}));
    Render();
    EXPECT_EQ(L()->nFirstVisible, 8);
}

TEST_F(ZQUILISTBOX, LastRowCutAtTheBottomAndRowsAboveTheFirstLoseTheirSprites)
{
    // Rows of 30 start at 0, 30 and 60, and the third would reach 90 in a box of 80. It is kept
    // but cut, while items 3 and 4 get no cached row yet.
    TESTLISTMODEL* m = Rows({30, 30, 30, 30, 30});
    for (int i = 0; i < 5; i++)
        m->aItems[size_t(i)].nIconPhase = i % 4;
    m->pIcons = pIcons;
    Attach(m);
    EXPECT_EQ(CachedItems(), (std::vector<int>{0, 1, 2})) << "nothing below the cut row";
    const LISTBOX_ROW& r2 = L()->lRows[2];
    ASSERT_TRUE(r2.pIcon && r2.pIcon->pLayer);
    // A 12 high icon is centred in a 30 high row: (30 - 12) / 2 = 9. In row 2 it starts at 60 + 9
    // = 69, which leaves 11 of its 12 lines above the bottom edge. nIconHeight keeps the full 12,
    // so the sprite can be made whole again after scrolling.
    EXPECT_EQ(r2.pIcon->y, L()->nScreenY + 60 + 9);
    EXPECT_EQ(r2.pIcon->SizeY, 80 - 69) << "cut at the bottom edge";
    EXPECT_EQ(r2.nIconHeight, 12);
    int nIconCalls = m->nIconCalls;
    ScrollInc();
    ScrollInc();
    EXPECT_EQ(L()->nFirstVisible, 2);
    EXPECT_EQ(CachedItems(), (std::vector<int>{2, 3, 4}));
    // Two scroll steps bring in items 3 and 4, one icon request for each. A third request would
    // mean that item 2 had been rebuilt rather than carried over.
    EXPECT_EQ(m->nIconCalls, nIconCalls + 2) << "row 2 kept its cached sprites";
    const LISTBOX_ROW& r = L()->lRows[0];
    EXPECT_EQ(r.pIcon->SizeY, 12) << "whole again after the clip";
    EXPECT_EQ(r.pIcon->y, L()->nScreenY + 9);
    // A sprite starting above the box loses its top rows, its phase moving down with them.
    ZQSPRITE* pIcon = L()->lRows[1].pIcon;
    // The icon is 12 wide and 12 high. Placed 5 above the box, it loses 5 lines: 7 remain, and the
    // start of its pixels moves on by 5 lines of 12, which is 60.
    int nOffset = pIcon->nPhaseOffset;
    L()->nBaselineInRow = 0;
    pIcon->SetPos(pIcon->x, L()->nScreenY - 5, pIcon->z);
    EXPECT_EQ(L()->ClipToBox(pIcon), 0);
    EXPECT_EQ(pIcon->y, L()->nScreenY);
    EXPECT_EQ(pIcon->SizeY, 7);
    EXPECT_EQ(pIcon->nPhaseOffset, nOffset + 5 * 12);
}

TEST_F(ZQUILISTBOX, TapsSelectDeselectAndDoubleClick)
{
    struct CASE {
        const char* szSetup; // a member given first, or ""
        int nRow;            // the row tapped; 5 lies below the items
        LOG aLog;
        int nSelected;
    };
    // Item 0 is selected when each case begins. A tap on it therefore counts as a double click by
    // default, as a plain selection with SIMPLECLICKSELECT, and as a deselection with
    // DESELECTABLE. The click script runs last in each case that hits an item.
    const CASE aCases[] = {
        {"", 2, {"sound:6", "sound:selected", "sound:click"}, 2},
        {"", 0, {"sound:6", "sound:dblclick", "sound:click"}, 0},
        {"SIMPLECLICKSELECT", 0, {"sound:6", "sound:selected", "sound:click"}, 0},
        {"DESELECTABLE 1", 0, {"sound:6", "sound:deselected", "sound:click"}, -1},
        {"DESELECTABLE 1", 1, {"sound:6", "sound:selected", "sound:click"}, 1},
        {"", 4, {}, 0},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szSetup) + " row " + std::to_string(c.nRow));
        // Both flags are reset because the box is shared by the cases; a flag set by one case
        // would otherwise change the outcome of the next.
        L()->bDeselectable = L()->bSimpleClickSelect = 0;
        if (*c.szSetup)
            Command((std::string("0 lb.") + c.szSetup).c_str());
        // Row 4 is tapped with just three items attached. The tap lands at 16 * 4 + 8 = 72, below
        // the last row's end at 48, so nothing is logged and item 0 stays selected.
        Attach(TESTLISTMODEL::Numbered(c.nRow == 4 ? 3 : 5));
        EXPECT_EQ(L()->nSelectedItem, 0);
        aLog.clear();
        Tap(16 * c.nRow + 8);
        EXPECT_EQ(aLog, c.aLog);
        EXPECT_EQ(L()->nSelectedItem, c.nSelected);
    }
    // After a deselecting tap the next render selects item 0 again.
    aLog.clear();
    Command("0 lb.DESELECTABLE 1");
    Tap(8);
    EXPECT_EQ(L()->nSelectedItem, -1);
    EXPECT_EQ(aLog, (LOG{"sound:6", "sound:deselected", "sound:click"}));
    Render();
    EXPECT_EQ(L()->nSelectedItem, 0);
}

TEST_F(ZQUILISTBOX, HeldDownStepsAfter250msThenEvery50ms)
{
    Command("0 lb.SETCOUNTERSCRIPT \"counter\"");
    Attach(TESTLISTMODEL::Numbered(14));
    // The key press itself makes the first step, from item 0 to 1, at time 1000. Repeats come from
    // Tick, which compares nNow with the time of the last step.
    EXPECT_EQ(L()->OnKeyDown(ZQUIKEY_DOWN, 0), 1);
    EXPECT_EQ(L()->nSelectedItem, 1);
    EXPECT_EQ(aLog, (LOG{"sound:selected", "sound:counter"}));
    aLog.clear();
    std::vector<int> aSteps;
    for (int t = 0; t < 400; t += 10) {
        nNow += 10;
        int nBefore = L()->nSelectedItem;
        L()->Tick();
        if (L()->nSelectedItem != nBefore)
            aSteps.push_back(int(nNow - 1000));
    }
    // A wait must be exceeded, not just reached. With ticks 10 apart, the 250 wait passes at 260;
    // the next step is then due after 310 and comes at 320, and the one after 370 comes at 380.
    // The following one, at 440, is outside the loop.
    EXPECT_EQ(aSteps, (std::vector<int>{260, 320, 380}));
    EXPECT_EQ(L()->nSelectedItem, 4);
    EXPECT_EQ(aLog, (LOG{"sound:selected", "sound:counter", "sound:selected", "sound:counter",
                         "sound:selected", "sound:counter"}));
    EXPECT_EQ(L()->OnKeyUp(ZQUIKEY_DOWN, 0), 0);
    nNow += 500;
    L()->Tick();
    EXPECT_EQ(L()->nSelectedItem, 4) << "released: no more steps";
}

TEST_F(ZQUILISTBOX, KeyStepsKeepTheSelectionInView)
{
    Attach(TESTLISTMODEL::Numbered(14));
    // -2 marks a key that isn't handled, because -1 already stands for no selection.
    struct CASE {
        int nFrom, nFirst, nKey;
        int nTo, nFirstAfter; // nTo -2: not handled
    };
    // Scrolling goes no further than needed: from item 4 down to 5, the first row becomes 5 - 5 +
    // 1 = 1. RIGHT at item 8 and LEFT at item 4 are refused and leave the selection alone, rather
    // than jumping to the last or first item. With nothing selected, DOWN takes the first row in
    // view, here 3.
    const CASE aCases[] = {
        {4, 0, ZQUIKEY_DOWN, 5, 1},   {5, 1, ZQUIKEY_UP, 4, 1},      {1, 1, ZQUIKEY_UP, 0, 0},
        {0, 0, ZQUIKEY_UP, -2, 0},    {13, 9, ZQUIKEY_DOWN, -2, 9},  {2, 0, ZQUIKEY_RIGHT, 8, 4},
        {8, 8, ZQUIKEY_RIGHT, -2, 8}, {7, 5, ZQUIKEY_LEFT, 0, 0},    {4, 0, ZQUIKEY_LEFT, -2, 0},
        {-1, 3, ZQUIKEY_DOWN, 3, 3},  {2, 0, ZQUIKEY_RETURN, -2, 0},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::to_string(c.nFrom) + " key " + std::to_string(c.nKey));
        L()->nSelectedItem = c.nFrom;
        L()->nFirstVisible = c.nFirst;
        EXPECT_EQ(L()->OnKeyDown(c.nKey, 0), c.nTo != -2);
        EXPECT_EQ(L()->nSelectedItem, c.nTo == -2 ? c.nFrom : c.nTo);
        EXPECT_EQ(L()->nFirstVisible, c.nFirstAfter);
        // Lifting the key ends the hold, so no repeat is pending when the next case sets its own
        // selection.
        L()->OnKeyUp(c.nKey, 0);
    }
}

TEST_F(ZQUILISTBOX, RowsTakeTheModelsFontSizeIndentAndBaseline)
{
    TESTLISTMODEL* m = TESTLISTMODEL::Numbered(4);
    m->aItems[1].nFontSize = 30;
    m->aItems[1].nRowHeight = 40;
    m->aItems[2].nIndent = 7;
    m->aItems[3].nBaseline = 5;
    Attach(m);
    ASSERT_EQ(CachedItems(), (std::vector<int>{0, 1, 2, 3}));
    const LISTBOX_ROW* r = &L()->lRows[0];
    EXPECT_GT(r[1].nTextHeight, r[0].nTextHeight + 5) << "row 1 in its own size";
    EXPECT_EQ(r[2].nTextHeight, r[0].nTextHeight) << "later rows in the widget's size";
    int X = L()->nScreenX, Y = L()->nScreenY;
    EXPECT_EQ(r[0].pText->x, X);
    EXPECT_EQ(r[2].pText->x, X + 7);
    // A text is placed by its baseline: row top plus the row's baseline, minus the text's own. The
    // default baseline is 12 from the markup. Row 2 starts at 16 + 40 = 56 because row 1 is 40
    // high, and row 3 at 72, where the model's 5 replaces the 12.
    EXPECT_EQ(r[0].pText->y, Y + 12 - r[0].nBaseline);
    EXPECT_EQ(r[2].pText->y, Y + 16 + 40 + 12 - r[2].nBaseline);
    EXPECT_EQ(r[3].pText->y, Y + 16 + 40 + 16 + 5 - r[3].nBaseline) << "the model's baseline";
    // Right alignment puts the texts against the right edge, moved by the offset.
    Command("0 lb.ALIGN \"RIGHT-4\"");
    Render();
    // The pointer is taken again because the render after ALIGN may have remade the rows it
    // pointed into.
    r = &L()->lRows[0];
    EXPECT_EQ(r[0].pText->x + r[0].pText->SizeX, X + 100 - 4);
}

TEST_F(ZQUILISTBOX, IconsAndSubIconsFromThePhaseModel)
{
    Picture("ui/six.bmp", 6, 36, [](int, int y) -> uint32_t { return uint32_t(y / 6) * 0x200000; });
    TESTLISTMODEL* m = TESTLISTMODEL::Numbered(3);
    m->pIcons = pIcons;
    m->aItems[0].nIconPhase = 2;
    m->aItems[1].nIndent = 20;
    Command("0 lb.ICONPADDING 4");
    Attach(m);
    ZQUISPRITE* pPhases = new ZQUISPRITE("six.bmp#6");
    pPhases->Load();
    // The phase model supplies the sub-icons: item i of the list shows phase i of six.bmp. It
    // takes over pPhases, so the test doesn't delete that sprite.
    L()->SetPhaseModel(new ZQUIPHASEMODEL(pPhases));
    Command("0 lb.SUBICONALIGN \"RIGHT\"");
    Command("0 lb.SUBICONVALIGN \"TOP+1\"");
    Render();
    ASSERT_EQ(L()->lRows.GetCount(), 3);
    const LISTBOX_ROW* r = &L()->lRows[0];
    int X = L()->nScreenX, Y = L()->nScreenY;
    ASSERT_TRUE(r[0].pIcon);
    EXPECT_EQ(r[0].pIcon->nPhase, 2);
    // Padding 4 puts the icon at 4, and the text follows at 4 + 12 = 16. Vertically the icon is
    // centred in the row: (16 - 12) / 2 = 2.
    EXPECT_EQ(r[0].pIcon->x, X + 4);
    EXPECT_EQ(r[0].pIcon->y, Y + 2);
    EXPECT_EQ(r[0].pText->x, X + 4 + 12) << "the text after the icon";
    ASSERT_TRUE(r[1].pSubIcon);
    EXPECT_EQ(r[1].pSubIcon->nPhase, 1);
    // The sub-icon is aligned within the item's indent, not within the whole row. With an indent
    // of 20 and a width of 6 its left edge is at 14.
    EXPECT_EQ(r[1].pSubIcon->x, X + 20 - 6) << "right-aligned in the indent";
    EXPECT_EQ(r[1].pSubIcon->y, Y + 16 + 1);
}

TEST_F(ZQUILISTBOX, CountersAndQueries)
{
    EXPECT_STREQ(L()->GetTypeName(), "LISTBOX");
    EXPECT_EQ(L()->AcceptsFocus(), 0);
    // The name HBAR is found among the members, yet the list box answers that it doesn't know the
    // command.
    EXPECT_EQ(L()->FindMember("hbar"), ZQUI_HBAR);
    EXPECT_EQ(L()->Invoke(nullptr, ZQUI_HBAR, theEmptyArgs), ZQUI_ERR_UNKNOWN_COMMAND);
    EXPECT_EQ(Text("0 lb.GETNTEXT \"vOut\""), "0/0") << "no model";
    EXPECT_EQ(Text("0 lb.GETITEMNTEXT \"vOut\""), "0/0");
    Attach(TESTLISTMODEL::Numbered(12));
    L()->nSelectedItem = -1;
    EXPECT_EQ(Text("0 lb.GETITEMNTEXT \"vOut\""), "0/12");
    // Writing the field directly skips the range check that SetSelection makes, so the counter has
    // to limit 40 to the count of 12 by itself.
    L()->nSelectedItem = 40; // beyond the model
    EXPECT_EQ(Text("0 lb.GETITEMNTEXT \"vOut\""), "12/12");
    L()->nSelectedItem = 3;
    EXPECT_EQ(Text("0 lb.GETITEMNTEXT \"vOut\""), "4/12");
    // Pages of five rows, the last one partly filled: rounded up.
    EXPECT_EQ(Text("0 lb.GETNTEXT \"vOut\""), "1/3");
    L()->nFirstVisible = 7;
    // The page comes from the first row in view, not from the selection: 7 / 5 = 1, counted from
    // one gives 2.
    EXPECT_EQ(Text("0 lb.GETNTEXT \"vOut\""), "2/3");
    Command("0 lb.GETITEMLABEL \"vOut\"");
    EXPECT_EQ(Narrow(Var("vOut")->wValue), "item 3");
    Command("0 lb.GET \"vOut\"");
    EXPECT_EQ(Narrow(Var("vOut")->wValue), "item 3");
    Var("vOut")->SetInteger(0);
    Command("0 lb.GETSELECTIONIDX vOut");
    EXPECT_EQ(Var("vOut")->nValue, 3);
    Command("0 lb.SETSELECTION 7");
    EXPECT_EQ(L()->nSelectedItem, 7);
    EXPECT_EQ(L()->GetSelection(), 7);
    // With 12 items the last index is 11, so 12 is out of range and leaves nothing selected.
    L()->SetSelection(12);
    EXPECT_EQ(L()->GetSelection(), -1);
    L()->nSelectedItem = -1;
    Command("0 lb.GET \"vOut\"");
    EXPECT_TRUE(Var("vOut")->isEmpty());
    // UPDATE brings the list up to date and answers 0.
    Command("0 lb.UPDATE");
    EXPECT_EQ(L()->nSelectedItem, 0);
    // No background and a row height of 0: no rows, no division by zero.
    Attach(TESTLISTMODEL::Numbered(3), "bare");
    EXPECT_EQ(Text("0 bare.GETNTEXT \"vOut\""), "1/1");
    EXPECT_EQ(L("bare")->lRows.GetCount(), 0);
    EXPECT_EQ(L("bare")->OnKeyDown(ZQUIKEY_RIGHT, 0), 0);
}

TEST_F(ZQUILISTBOX, SetSelectsByTextThenLabel)
{
    Command("0 lb.SET L\"x\"");
    EXPECT_EQ(L()->nSelectedItem, -1) << "no model";
    Attach(new TESTLISTMODEL({{u"one", u"two"}, {u"two"}, {u"three", u"y"}}));
    struct CASE {
        const char* szArg;
        int nSelected;
    };
    // Texts of all items are searched before any label: "two" gives item 1 by its text, although
    // item 0 carries it as a label. Case counts, and a string without the L prefix matches
    // nothing. A failed search clears the selection instead of keeping the former one.
    const CASE aCases[] = {
        {"L\"two\"", 1}, {"L\"y\"", 2}, {"L\"Two\"", -1}, {"\"two\"", -1}, {"L\"one\"", 0}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szArg);
        Command((std::string("0 lb.SET ") + c.szArg).c_str());
        EXPECT_EQ(L()->nSelectedItem, c.nSelected);
    }
}

TEST_F(ZQUILISTBOX, ModelChangesArePolledAtTheTick)
{
    TESTLISTMODEL* m = Attach(TESTLISTMODEL::Numbered(3));
    int nCalls = m->nTextCalls;
    L()->StateChanged();
    Render();
    EXPECT_EQ(m->nTextCalls, nCalls) << "a state change reuses the cached rows";
    // Growing aItems alone tells the box nothing. Changed marks the model, and the next Tick
    // notices the mark and flags the content for a new layout.
    m->aItems.push_back(m->aItems[0]);
    m->Changed();
    L()->Tick();
    EXPECT_TRUE(L()->IsContentChanged());
    Render();
    EXPECT_EQ(L()->lRows.GetCount(), 4);
    EXPECT_EQ(L()->nLastCount, 4);
    // A change seen while drawing lays the list out first.
    m->Changed();
    L()->StateChanged();
    nCalls = m->nTextCalls;
    Render();
    EXPECT_GE(m->nTextCalls, nCalls + 4) << "rows made anew";
}

TEST_F(ZQUILISTBOX, BarModeTapsScrollOneRowEach)
{
    Attach(TESTLISTMODEL::Numbered(14), "bar");
    ZQUI_VECTOR_SCROLLBAR* b = Bar("bar");
    ASSERT_TRUE(b->IsVisible());
    EXPECT_EQ(L("bar")->nContentW, 110) << "the bar beside the background";
    EXPECT_EQ(b->nScreenX, L("bar")->nScreenX + 100);
    struct CASE {
        int dy;
        int nFirst;
    };
    // Lower end zone, track below the thumb, upper end zone.
    const CASE aCases[] = {{75, 1}, {75, 2}, {60, 3}, {5, 2}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.dy);
        int x = b->nScreenX + 5, y = b->nScreenY + c.dy;
        Down(x, y);
        Up(x, y);
        Render();
        EXPECT_EQ(L("bar")->nFirstVisible, c.nFirst);
    }
    EXPECT_GE(b->nCurrentValue, 0) << "the thumb follows the bar's own position";
    // A tap on the rows beside the bar selects.
    Tap(16 * 1 + 8, "bar");
    EXPECT_EQ(L("bar")->nSelectedItem, 3);
}

TEST_F(ZQUILISTBOX, DoubleResolutionDoublesRowSizesFontSizesAndBaselines)
{
    TESTLISTMODEL* m = Rows({20, 20});
    m->aItems[0].nFontSize = 10;
    m->aItems[1].nFontSize = 5;
    m->aItems[1].nBaseline = 5;
    Attach(m);
    ASSERT_EQ(L()->lRows.GetCount(), 2);
    int nSingle10 = L()->lRows[0].nTextHeight;
    bDouble = 1;
    // Setting bDouble doesn't touch rows that are already cached. ContentChanged has them made
    // anew at the new scale.
    L()->ContentChanged();
    Render();
    ASSERT_EQ(L()->lRows.GetCount(), 2);
    EXPECT_EQ(L()->lRows[1].nTextHeight, nSingle10) << "size 5 drawn at 10";
    const LISTBOX_ROW& r = L()->lRows[1];
    // Row 1 starts 20 down, since the model's row height is used as given, while its baseline of 5
    // counts as 10.
    EXPECT_EQ(r.pText->y, L()->nScreenY + 20 + 10 - r.nBaseline);
    // Defaults are scaled in the constructor, so this needs a box created after bDouble was set.
    // ROWHEIGHT scales its argument as well: 10 becomes 20.
    ZQUI_VECTOR_LISTBOX* w = new ZQUI_VECTOR_LISTBOX(Lay());
    EXPECT_EQ(w->nDefRowHeight, 32);
    EXPECT_EQ(w->nBaselineInRow, 8);
    ZQUIVAR* v = new ZQUIVAR;
    v->SetInteger(10);
    ZQUIARGS args(0);
    args.Add(v);
    w->Invoke(nullptr, ZQUI_ROWHEIGHT, args);
    args.Clear();
    v->Release();
    EXPECT_EQ(w->nDefRowHeight, 20);
    w->Release();
}

TEST_F(ZQUILISTBOX, AHeldArrowRepeatsUntilThePenLeavesIt)
{
    Attach(TESTLISTMODEL::Numbered(14));
    // The arrow pair starts 20 below the box's top and the lower arrow covers 20 to 40 of the bar,
    // so offset 35 hits it.
    int x = Bar()->nScreenX + 5, y = Bar()->nScreenY + 35; // the down arrow
    Down(x, y);
    EXPECT_EQ(L()->nFirstVisible, 1);
    EXPECT_TRUE(L()->bBarHoldsPen);
    // The press has already scrolled to row 1. 330 ms leave room for two repeats of 150 but not
    // for a third, which gives row 3.
    for (int t = 0; t < 330; t += 10) {
        nNow += 10;
        L()->Tick();
    }
    EXPECT_EQ(L()->nFirstVisible, 3) << "a step every 150 ms";
    Move(L()->nScreenX + 20, y); // onto the rows
    EXPECT_FALSE(L()->bBarHoldsPen);
    for (int t = 0; t < 500; t += 10) {
        nNow += 10;
        L()->Tick();
    }
    EXPECT_EQ(L()->nFirstVisible, 3) << "the arrow let go";
    Up(L()->nScreenX + 20, y);
    // The pen is 20 + 35 = 55 below the box's top, and 55 / 16 = 3 rows down. With first row 3,
    // the lift selects item 6.
    EXPECT_EQ(L()->nSelectedItem, 3 + (y - L()->nScreenY) / 16) << "lifted over a row: a tap";
}

// A drag over the rows scrolls them, a row for every row height the pen moves, and its lift
// chooses nothing; a pen that wavers a few pixels still taps.
TEST_F(ZQUILISTBOX, ADragOverTheRowsScrollsThemAndChoosesNothing)
{
    Attach(TESTLISTMODEL::Numbered(20));
    const int x = L()->nScreenX + 30, y = L()->nScreenY + 70;
    Down(x, y);
    Move(x, y - 10);
    EXPECT_EQ(L()->nFirstVisible, 0) << "less than a row: nothing yet";
    // The whole way from the press counts: 40 / 16 = 2 rows here and 70 / 16 = 4 at the next move.
    // Rounding the moves of 10, 30 and 30 down one by one would give just 2 rows in the end.
    Move(x, y - 40);
    EXPECT_EQ(L()->nFirstVisible, 2) << "two rows and a half up: two rows on";
    Move(x, y - 70);
    EXPECT_EQ(L()->nFirstVisible, 4);
    aLog.clear();
    Up(x, y - 70);
    EXPECT_EQ(L()->nSelectedItem, 0) << "the lift chose no row";
    EXPECT_EQ(aLog, LOG{});
    Render();
    // Back down: the rows follow to the first, never before it.
    Down(x, L()->nScreenY + 4);
    // 74 pixels down make 4 whole rows, which takes the list from first row 4 back to 0.
    Move(x, L()->nScreenY + 78);
    EXPECT_EQ(L()->nFirstVisible, 0);
    Up(x, L()->nScreenY + 78);
    // The end of the list: the last page stays in view.
    for (int i = 0; i < 5; i++) {
        // A drag of 76 scrolls 4 rows. Five of them would reach row 20, so the list has to stop at
        // 20 - 5 = 15.
        Down(x, L()->nScreenY + 78);
        Move(x, L()->nScreenY + 2);
        Up(x, L()->nScreenY + 2);
    }
    EXPECT_EQ(L()->nFirstVisible, 15) << "20 items, 5 rows a page";
    Render();
    // A pen that moves less than the drag's start is a tap.
    aLog.clear();
    Down(x, L()->nScreenY + 8);
    // 4 pixels are too few to start a drag. The lift at 12 is still in the top row, which shows
    // item 15.
    Move(x, L()->nScreenY + 12);
    Up(x, L()->nScreenY + 12);
    EXPECT_EQ(L()->nSelectedItem, 15);
    EXPECT_EQ(aLog, (LOG{"sound:6", "sound:selected", "sound:click"}));
}
