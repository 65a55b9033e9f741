/*
 * Checks a paged grid of list items: what it lays out, which item is selected, and which scripts
 * run for pen, keys and script commands. Typically a test attaches a list model through the
 * fixture, which renders once and empties the log, then acts and compares the table's fields,
 * cells and aLog with expected values. With 3 x 2 cells a page holds six items, so item i sits on
 * page i / 6, row i % 6 / 3, column i % 3, and the expected numbers follow from that. Cells are
 * rebuilt during Render, so tests render before they read them.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorspritetable.h"

#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/zquilistmodel.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"
#include "tests/tools/zquitestlistmodel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using LOG = std::vector<std::string>;

// A grid of 3 x 2 cells of 40 x 30 at (10, 20), scripts that log themselves.
class ZQUISPRITETABLE : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        // Split by "#2", 40 x 60 gives two phases of 40 x 30, exactly one cell each.
        Picture("ui/cell.bmp", 40, 60,
                [](int, int y) -> uint32_t { return y < 30 ? 0x0000F8 : 0x00F800; });
        Picture("ui/sel.bmp", 40, 30, [](int, int) -> uint32_t { return 0xF80000; });
        Load("");
    }
    // sExtra lands inside the tag of "st", so it can add attributes. "bare" has the same grid
    // without scripts or extras, the two buttons serve SETCONTROLS, and vOut receives the answers
    // of the query commands.
    void Load(const std::string& sExtra)
    {
        LoadWidgets(R"(    <SPRITETABLE st X=10 Y=20 COL=3 ROW=2 CELLW=40 CELLH=30
      ONITEMSELECTED='PLAYSOUND "selected"' ONITEMDESELECTED='PLAYSOUND "deselected"'
      ONCLICK='PLAYSOUND "click"' ONDBLCLICK='PLAYSOUND "dblclick"' )" +
                        sExtra + R"(>
    <SPRITETABLE bare X=10 Y=200 COL=3 ROW=2 CELLW=40 CELLH=30>
    <BUTTON next X=200 Y=0 W=20 H=20 TEXT="N">
    <BUTTON prev X=200 Y=30 W=20 H=20 TEXT="P">)",
                    "", "  <VAR vOut=0>");
    }
    ZQUI_VECTOR_SPRITETABLE* T(const char* sz = "st") { return W<ZQUI_VECTOR_SPRITETABLE>(sz); }
    // Attaches a model and lays the table out; the log starts empty.
    TESTLISTMODEL* Attach(TESTLISTMODEL* pModel, const char* sz = "st")
    {
        // The order matters: the layout happens in Render and may itself run ONITEMSELECTED, so
        // the log is emptied only afterwards.
        T(sz)->SetModel(pModel);
        Render();
        aLog.clear();
        return pModel;
    }
    // Gets the page text by letting the script write it to vOut, which overwrites any earlier
    // answer there. Pages count from 1 in this text but from 0 in nPage.
    std::string NText(const char* sz = "st")
    {
        Command((std::string("0 ") + sz + ".GETNTEXT \"vOut\"").c_str());
        return Narrow(Var("vOut")->wValue);
    }
    // Where the pen hits the middle of a cell of the page shown.
    int CellX(int nCol) { return T()->nScreenX + 40 * nCol + 20; }
    // Row 1, for example, is hit at 30 + 15 = 45 below the table's top. The 40 and 30 here repeat
    // CELLW and CELLH from Load and must change with them.
    int CellY(int nRow) { return T()->nScreenY + 30 * nRow + 15; }
    void Click(int nCol, int nRow)
    {
        Down(CellX(nCol), CellY(nRow));
        Up(CellX(nCol), CellY(nRow));
    }
};

} // namespace

// 14 items fill two pages of six and leave two items for a third.
TEST_F(ZQUISPRITETABLE, PagesOfFourteenItems)
{
    EXPECT_EQ(NText(), "0/0") << "no model";
    Attach(TESTLISTMODEL::Numbered(0));
    EXPECT_EQ(NText(), "0/0") << "no items";
    EXPECT_EQ(T()->nSelectedItem, -1);
    Attach(TESTLISTMODEL::Numbered(14));
    EXPECT_EQ(T()->PageCount(), 3);
    EXPECT_EQ(NText(), "1/3");
    // Item 12 lies on page 12 / 6 = 2, which the text shows as "3/3".
    Command("0 st.SETSELECTION 12");
    T()->ContentChanged();
    Render();
    EXPECT_EQ(T()->nPage, 2);
    EXPECT_EQ(NText(), "3/3");
    std::vector<int> aItems;
    // nItem is the index in the model, not the place on the page, so the last page yields 12 and
    // 13 rather than 0 and 1.
    for (int i = 0; i < T()->lCells.GetCount(); i++)
        aItems.push_back(T()->lCells[i].nItem);
    EXPECT_EQ(aItems, (std::vector<int>{12, 13}));
    // Both in the first row, side by side.
    ZQSPRITE* a = T()->lCells[0].pText;
    ZQSPRITE* b = T()->lCells[1].pText;
    ASSERT_TRUE(a && b && a->pLayer && b->pLayer);
    EXPECT_EQ(b->x - a->x, 40);
    EXPECT_LT(a->y, T()->nScreenY + 30);
}

// Leaving the grid sideways keeps the row on the neighbouring page, and leaving it up or down
// keeps the column.
TEST_F(ZQUISPRITETABLE, ArrowKeysAcrossCellsAndPages)
{
    Attach(TESTLISTMODEL::Numbered(14));
    struct CASE {
        int nFrom, nKey, nTo; // nTo -2: not handled
    };
    // From 5 (page 0, row 1, column 2) RIGHT enters page 1 at row 1, column 0, which is 6 + 3 = 9.
    // From 10 DOWN enters page 2 at row 0, column 1, which is 13. From 11 RIGHT would reach 15,
    // which 14 items do not have, so the last item, 13, is taken. With nothing selected, DOWN
    // takes the first item of the page shown.
    const CASE aCases[] = {
        {5, ZQUIKEY_RIGHT, 9},   {9, ZQUIKEY_LEFT, 5},
        {13, ZQUIKEY_DOWN, -2},  {10, ZQUIKEY_DOWN, 13},
        {0, ZQUIKEY_LEFT, -2},   {2, ZQUIKEY_RIGHT, 6},
        {12, ZQUIKEY_RIGHT, 13}, {13, ZQUIKEY_RIGHT, -2},
        {3, ZQUIKEY_UP, 0},      {6, ZQUIKEY_UP, 3},
        {1, ZQUIKEY_UP, -2},     {11, ZQUIKEY_RIGHT, 13},
        {-1, ZQUIKEY_DOWN, 6},   {4, 9, -2},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::to_string(c.nFrom) + " key " + std::to_string(c.nKey));
        // Selecting 6 first brings up page 1; clearing the field by hand then leaves that page
        // showing with no selection.
        T()->SetSelection(c.nFrom < 0 ? 6 : c.nFrom);
        if (c.nFrom < 0)
            T()->nSelectedItem = -1; // nothing selected on page 1
        int bHandled = T()->OnKeyDown(c.nKey, 0);
        EXPECT_EQ(bHandled, c.nTo != -2);
        // A key that is not handled must also leave the selection where it was.
        EXPECT_EQ(T()->nSelectedItem, c.nTo == -2 ? c.nFrom : c.nTo);
        if (c.nTo >= 0) {
            EXPECT_EQ(T()->nPage, c.nTo / 6);
        }
    }
    // The press is only claimed here; the scripts of RETURN run at its release, as
    // InitialAutoEventsDecideWhatAutomaticSelectionRuns checks.
    EXPECT_EQ(T()->OnKeyDown(ZQUIKEY_RETURN, 0), 1);
}

// The clicks build on each other, since each result depends on the item selected and clicked
// before it.
TEST_F(ZQUISPRITETABLE, ClicksSelectActivateAndDoubleClick)
{
    Attach(TESTLISTMODEL::Numbered(14));
    struct CASE {
        int nCol, nRow;
        LOG aLog;
        int nSelected;
    };
    // The layout has already selected item 0, so the first click logs no "deselected". Moving to
    // another item logs "deselected" first, and clicking the same item again adds "dblclick".
    // Column 2 of row 1 is item 1 * 3 + 2 = 5.
    const CASE aCases[] = {
        // The very first click never counts as a double click, even on the selected item.
        {0, 0, {"sound:selected", "sound:!ding", "sound:click"}, 0},
        {1, 0, {"sound:deselected", "sound:selected", "sound:!ding", "sound:click"}, 1},
        {1, 0, {"sound:selected", "sound:!ding", "sound:click", "sound:dblclick"}, 1},
        {2, 1, {"sound:deselected", "sound:selected", "sound:!ding", "sound:click"}, 5},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::to_string(c.nCol) + "," + std::to_string(c.nRow));
        aLog.clear();
        Click(c.nCol, c.nRow);
        EXPECT_EQ(aLog, c.aLog);
        EXPECT_EQ(T()->nSelectedItem, c.nSelected);
    }
    // Below the last item of the last page: "!invalid", nothing changes.
    Command("0 st.SETNEXTPAGE");
    // Two steps lead to page 2, which holds items 12 and 13 and has 12 selected. The click at
    // column 1, row 1 would mean item 12 + 3 + 1 = 16, which does not exist.
    Command("0 st.SETNEXTPAGE");
    Render();
    aLog.clear();
    Click(1, 1);
    EXPECT_EQ(aLog, (LOG{"sound:!invalid"}));
    EXPECT_EQ(T()->nSelectedItem, 12);
}

TEST_F(ZQUISPRITETABLE, InitialAutoEventsDecideWhatAutomaticSelectionRuns)
{
    for (int bAuto : {0, 1}) {
        SCOPED_TRACE(bAuto);
        // Without an argument the member switches the events on, just as an explicit 1 does.
        Command(bAuto ? "0 st.NEEDINITIALAUTOEVENTS" : "0 st.NEEDINITIALAUTOEVENTS 0");
        Attach(TESTLISTMODEL::Numbered(14));
        // Attach has thrown away the events of its own layout, so a second layout is forced to log
        // them.
        T()->ContentChanged();
        Render();
        EXPECT_EQ(aLog, bAuto ? LOG{"sound:selected"} : LOG()) << "a layout";
        aLog.clear();
        // The flag holds back only "selected" for a move by key; "deselected" runs either way.
        T()->OnKeyDown(ZQUIKEY_RIGHT, 0);
        EXPECT_EQ(aLog,
                  (bAuto ? LOG{"sound:deselected", "sound:selected"} : LOG{"sound:deselected"}))
            << "a key";
        aLog.clear();
        // Releasing RETURN activates the item on purpose, so the whole chain runs whatever the
        // flag says.
        T()->OnKeyUp(ZQUIKEY_RETURN, 0);
        EXPECT_EQ(aLog, (LOG{"sound:selected", "sound:!ding", "sound:click", "sound:dblclick"}));
        // A layout over no items keeps -1 and still runs the script when asked to.
        Attach(TESTLISTMODEL::Numbered(0));
        T()->ContentChanged();
        Render();
        EXPECT_EQ(aLog, bAuto ? LOG{"sound:selected"} : LOG());
    }
}

// A page change selects the first item of the new page, page * 6, and switches each button off
// when there is no page in its direction.
TEST_F(ZQUISPRITETABLE, PagingMovesTheSelectionToTheNewPage)
{
    Attach(TESTLISTMODEL::Numbered(14));
    Command("0 st.SETCONTROLS \"next\", \"prev\"");
    Render();
    EXPECT_FALSE(W("prev")->IsEnabled());
    EXPECT_TRUE(W("next")->IsEnabled());
    struct CASE {
        const char* szCommand;
        int nPage, nSelected;
    };
    // Each row starts from the page the previous one left. Stepping back from page 0 or forward
    // from page 2 changes neither page nor selection.
    const CASE aCases[] = {
        {"0 st.SETPREVIOUSPAGE", 0, 0}, {"0 st.SETNEXTPAGE", 1, 6},     {"0 st.SETNEXTPAGE", 2, 12},
        {"0 st.SETNEXTPAGE", 2, 12},    {"0 st.SETPREVIOUSPAGE", 1, 6},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szCommand);
        Command(c.szCommand);
        Render();
        EXPECT_EQ(T()->nPage, c.nPage);
        EXPECT_EQ(T()->nSelectedItem, c.nSelected);
        EXPECT_EQ(W("prev")->IsEnabled(), c.nPage > 0);
        EXPECT_EQ(W("next")->IsEnabled(), c.nPage < 2);
    }
    Command("0 st.RELEASECONTROLS");
    EXPECT_EQ(T()->pBtnNext, nullptr);
}

TEST_F(ZQUISPRITETABLE, AnItemWithoutTextGetsNoCell)
{
    // The second item has a null text, unlike an empty one.
    Attach(new TESTLISTMODEL({{u"a"}, {nullptr}, {u"c"}, {u"d"}}));
    std::vector<int> aItems;
    for (int i = 0; i < T()->lCells.GetCount(); i++)
        aItems.push_back(T()->lCells[i].nItem);
    // The walk stops at it: the rest of the page stays empty.
    EXPECT_EQ(aItems, (std::vector<int>{0}));
    EXPECT_EQ(T()->lItemsOnLayer.GetCount(), 1);
}

TEST_F(ZQUISPRITETABLE, SetSelectionByTextMatchesTextsBeforeLabels)
{
    Attach(new TESTLISTMODEL({{u"one", u"two"}, {u"two", u"x"}, {u"three", u"y"}}));
    struct CASE {
        const char* szArg;
        int nSelected;
    };
    // "two" is the second string of item 0 and the first string of item 1; item 1 wins because the
    // first strings of all items are tried before any second string. Case counts, so "TWO" finds
    // nothing. A plain number is an index, and 7 is beyond the three items, which clears the
    // selection.
    const CASE aCases[] = {{"L\"two\"", 1}, {"L\"y\"", 2}, {"L\"TWO\"", -1}, {"2", 2}, {"7", -1}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szArg);
        Command((std::string("0 st.SETSELECTION ") + c.szArg).c_str());
        EXPECT_EQ(T()->nSelectedItem, c.nSelected);
        EXPECT_EQ(T()->nPage, 0);
    }
}

TEST_F(ZQUISPRITETABLE, AZeroGridLaysOutNothingAndTakesNoInput)
{
    struct CASE {
        const char* szMember;
        int nValue;
    };
    // nValue is the size put back at the end of a pass, so just one dimension is zero at a time.
    for (const CASE& c : {CASE{"ROW", 2}, CASE{"COL", 3}, CASE{"CELLW", 40}, CASE{"CELLH", 30}}) {
        SCOPED_TRACE(c.szMember);
        Attach(TESTLISTMODEL::Numbered(14));
        // Attach has laid out a full page by now, so the empty lists below show that the old cells
        // are really removed.
        Command((std::string("0 st.") + c.szMember + " 0").c_str());
        Render();
        EXPECT_EQ(NText(), "0/0");
        EXPECT_EQ(T()->lCells.GetCount(), 0);
        EXPECT_EQ(T()->lItemsOnLayer.GetCount(), 0);
        // These points would hit the first cell of the normal grid.
        EXPECT_EQ(T()->OnPenDown(CellX(0), CellY(0)), 0);
        EXPECT_EQ(T()->OnPenUp(CellX(0), CellY(0)), 0);
        EXPECT_EQ(T()->OnKeyDown(ZQUIKEY_RIGHT, 0), 0);
        EXPECT_EQ(aLog, LOG());
        Command((std::string("0 st.") + c.szMember + " " + std::to_string(c.nValue)).c_str());
    }
}

TEST_F(ZQUISPRITETABLE, CellsAreCachedUntilALayout)
{
    TESTLISTMODEL* m = Attach(TESTLISTMODEL::Numbered(14));
    int nCalls = m->nTextCalls;
    // One text is fetched for each of the six cells shown, not for all 14 items.
    EXPECT_EQ(nCalls, 6);
    T()->StateChanged();
    Render();
    EXPECT_EQ(m->nTextCalls, nCalls) << "a state change only puts the cells back";
    T()->ContentChanged();
    Render();
    EXPECT_EQ(m->nTextCalls, 2 * nCalls);
    Command("0 st.SETNEXTPAGE");
    Render();
    EXPECT_EQ(m->nTextCalls, 3 * nCalls) << "a new page, new cells";
    EXPECT_EQ(T()->lCells.GetCount(), 6);
}

TEST_F(ZQUISPRITETABLE, QueriesAnswerWithoutModelOrSelection)
{
    Command("0 st.GETSELECTEDITEMTEXT \"vOut\"");
    EXPECT_EQ(Narrow(Var("vOut")->wValue), "");
    Attach(TESTLISTMODEL::Numbered(3));
    Command("0 st.GETSELECTEDTEXT \"vOut\"");
    // The layout selected the first item on its own.
    EXPECT_EQ(Narrow(Var("vOut")->wValue), "item 0");
    Command("0 st.GET \"vOut\"");
    // GET writes the value belonging to the selected item, not its index, which is 0 here.
    EXPECT_EQ(Var("vOut")->nValue, 100);
    // Written straight into the field, because SETSELECTION would turn an index beyond the model
    // into -1.
    T()->nSelectedItem = 9; // beyond the model
    Command("0 st.GETSELECTEDITEMTEXT \"vOut\"");
    EXPECT_EQ(Narrow(Var("vOut")->wValue), "");
    Command("0 st.GETUID \"vOut\"");
    EXPECT_EQ(Var("vOut")->nValue, 0);
    Command("0 st.GET \"vOut\"");
    EXPECT_TRUE(Var("vOut")->isEmpty());
}

TEST_F(ZQUISPRITETABLE, SelectionPictureOverTheSelectedCell)
{
    Command("0 st.SELECTION \"sel.bmp\"");
    Attach(TESTLISTMODEL::Numbered(14));
    // Item 4 is row 1, column 1, hence the offsets of 40 and 30 below.
    Command("0 st.SETSELECTION 4");
    T()->ContentChanged();
    Render();
    ZQSPRITE* s = T()->pSelectionSprite;
    ASSERT_TRUE(s && s->pLayer);
    EXPECT_EQ(s->x, T()->nScreenX + 40);
    EXPECT_EQ(s->y, T()->nScreenY + 30);
    // Without a selection picture the selected cell's background shows its phase 1.
    Command("0 bare.CELLBMP \"cell.bmp#2\"");
    Attach(TESTLISTMODEL::Numbered(14), "bare");
    T("bare")->ContentChanged();
    Render();
    ASSERT_GE(T("bare")->lCells.GetCount(), 2);
    // The layout selects item 0, so only the first of these two cells shows phase 1.
    EXPECT_EQ(T("bare")->lCells[0].pBack->nPhase, 1);
    EXPECT_EQ(T("bare")->lCells[1].pBack->nPhase, 0);
}

TEST_F(ZQUISPRITETABLE, PhaseModelChooser)
{
    Picture("ui/six.bmp", 5, 24, [](int, int y) -> uint32_t { return uint32_t(y / 4 * 0x200000); });
    // The command builds a model by itself, with one item for each phase: 24 / 6 makes pictures 4
    // high, and six items fill exactly one page.
    Command("0 st.SETPHASEMODEL \"six.bmp#6\"");
    Render();
    ASSERT_NE(T()->GetModel(), nullptr);
    EXPECT_EQ(T()->GetModel()->GetCount(), 6);
    EXPECT_EQ(NText(), "1/1");
    ASSERT_EQ(T()->lCells.GetCount(), 6);
    EXPECT_EQ(T()->lCells[3].pIcon->nPhase, 3);
}

namespace
{
// Counts the changes a variable reports to its listeners.
class LISTENER : public ZQUIOBJECT
{
public:
    LISTENER() : ZQUIOBJECT(UI_OBJECT_STATE) {}
    void OnVarChanged(ZQUIVAR*, int) override { nChanges++; }
    int nChanges = 0;
};
} // namespace

// Each case sets one member and measures one sprite along one axis. Settings from earlier cases
// stay in force.
TEST_F(ZQUISPRITETABLE, AlignmentMembersPlaceIconSubIconAndText)
{
    Picture("ui/icons.bmp", 12, 48, [](int, int y) -> uint32_t { return uint32_t(y / 12 + 1); });
    Picture("ui/six.bmp", 8, 36, [](int, int y) -> uint32_t { return uint32_t(y / 6 + 1) << 8; });
    ZQUISPRITE* pIcons = new ZQUISPRITE("icons.bmp#4");
    pIcons->Load();
    TESTLISTMODEL* m = TESTLISTMODEL::Numbered(2);
    m->pIcons = pIcons;
    m->aItems[0].nIconPhase = 1;
    Attach(m);
    ZQUISPRITE* pSix = new ZQUISPRITE("six.bmp#6");
    pSix->Load();
    // The 8 x 6 pictures reach the table only through this phase model and appear as the
    // sub-icons, while m still supplies texts and icons.
    T()->SetPhaseModel(new ZQUIPHASEMODEL(pSix));
    enum { ICON, SUBICON, TEXT };
    struct CASE {
        const char* szMember;
        const char* szValue;
        int nSprite;
        int bVertical;
        int nExpected; // from the cell's corner; text: -1 right-aligned, -2 anchored
    };
    // Icons are 12 x 12, sub-icons 8 x 6, cells 40 x 30.
    const CASE aCases[] = {
        {"ICONALIGN", "LEFT+2", ICON, 0, 2},
        {"ICONALIGN", "RIGHT-3", ICON, 0, 40 - 12 - 3},
        {"ICONALIGN", "CENTER", ICON, 0, 14},
        {"ICONVALIGN", "TOP+1", ICON, 1, 1},
        {"ICONVALIGN", "CENTER", ICON, 1, 15 - 6},
        {"ICONVALIGN", "BOTTOM-2", ICON, 1, 30 - 12 - 2},
        {"SUBICONALIGN", "RIGHT", SUBICON, 0, 32},
        {"SUBICONALIGN", "LEFT", SUBICON, 0, 0},
        {"SUBICONVALIGN", "BOTTOM", SUBICON, 1, 24},
        {"SUBICONVALIGN", "TOP+3", SUBICON, 1, 3},
        {"ALIGN", "LEFT+4", TEXT, 0, 4},
        {"ALIGN", "RIGHT", TEXT, 0, -1},
        {"VALIGN", "TOP+2", TEXT, 1, -2},
    };
    int X = T()->nScreenX, Y = T()->nScreenY;
    // Before any vertical alignment: icons 5 down, texts centred below the sub-icon.
    T()->ContentChanged();
    Render();
    SPRITETABLE_CELL* c = &T()->lCells[0];
    ASSERT_TRUE(c->pIcon && c->pSubIcon && c->pText);
    EXPECT_EQ(c->pIcon->y, Y + 5);
    EXPECT_EQ(c->pSubIcon->y, Y + 5);
    // The text is centred in the 24 rows left under the sub-icon; one 10 high would start at (30 -
    // 6 - 10) / 2 + 6 = 13.
    EXPECT_EQ(c->pText->y, Y + (30 - 6 - c->pText->SizeY) / 2 + 6);
    for (const CASE& k : aCases) {
        SCOPED_TRACE(std::string(k.szMember) + " " + k.szValue);
        Command((std::string("0 st.") + k.szMember + " \"" + k.szValue + "\"").c_str());
        Render();
        // Fetched again after each Render, because a layout builds new cells.
        c = &T()->lCells[0];
        ZQSPRITE* p = k.nSprite == ICON ? c->pIcon : k.nSprite == SUBICON ? c->pSubIcon : c->pText;
        int nAt = k.bVertical ? p->y - Y : p->x - X;
        // The text's size is known only after rendering, so two negative marks stand for a
        // formula. Right-aligned text starts at 40 less its width; "TOP+2" puts the text's anchor,
        // not its top edge, at 2.
        int nExpected = k.nExpected == -1   ? 40 - p->SizeX
                        : k.nExpected == -2 ? 2 - c->nTextAnchor
                                            : k.nExpected;
        EXPECT_EQ(nAt, nExpected);
    }
    // Deleted only after the last Render that uses the icons.
    delete pIcons;
}

TEST_F(ZQUISPRITETABLE, GetSelectionIdxWritesTheIndexWithoutTellingListeners)
{
    Attach(TESTLISTMODEL::Numbered(14));
    Command("0 st.SETSELECTION 9");
    LISTENER listener;
    Var("vOut")->AddListener(&listener);
    // Takes the variable itself, where the other queries take its name in quotes.
    Command("0 st.GETSELECTIONIDX vOut");
    EXPECT_EQ(Var("vOut")->nValue, 9);
    EXPECT_EQ(listener.nChanges, 0);
    T()->nSelectedItem = -1;
    Command("0 st.GETSELECTIONIDX vOut");
    EXPECT_EQ(Var("vOut")->nValue, -1);
    // The listener lives on the stack, so it must be off the variable's list before the test
    // returns.
    Var("vOut")->RemoveListener(&listener);
}

TEST_F(ZQUISPRITETABLE, InitialAutoEventsOnPagingAndOnALayoutOverNoItems)
{
    for (int bAuto : {0, 1}) {
        SCOPED_TRACE(bAuto);
        Command(bAuto ? "0 st.NEEDINITIALAUTOEVENTS 1" : "0 st.NEEDINITIALAUTOEVENTS 0");
        Attach(TESTLISTMODEL::Numbered(14));
        Command("0 st.SETNEXTPAGE");
        // Paging logs "deselected" twice, where an arrow key logs it once. The flag again decides
        // only about "selected". No Render is needed, as the scripts run within the command.
        EXPECT_EQ(aLog, bAuto ? (LOG{"sound:deselected", "sound:deselected", "sound:selected"})
                              : (LOG{"sound:deselected", "sound:deselected"}));
        EXPECT_EQ(T()->nSelectedItem, 6);
        // A layout over no items drops a selection to nothing at once, unannounced; the
        // automatic events then run as for a selection that stayed.
        Attach(TESTLISTMODEL::Numbered(0));
        // The layout in Attach has already left -1, so a selection is planted by hand for the next
        // layout to drop.
        T()->nSelectedItem = 2;
        T()->ContentChanged();
        Render();
        EXPECT_EQ(aLog, bAuto ? LOG{"sound:selected"} : LOG());
        EXPECT_EQ(T()->nSelectedItem, -1);
    }
}
