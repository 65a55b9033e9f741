/*
 * Drives LISTTABLE widgets through pen, key and script calls and compares their rows, selection
 * and logged sounds with expected values. The fixture loads two tables and two page buttons;
 * Attach hands a model to a table and renders, so that the rows in lRows are built before a test
 * reads them. Tap and Hold then play the pen and the passing of time, with the sounds collected in
 * the shared aLog and the time held in nNow. A test that changes what the rows were built from
 * calls ContentChanged and Render before it looks again.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorlisttable.h"

#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/localization2/localization2.h"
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

// Four rows of 100 x 20 at (10, 20); page buttons whose taps page the table.
class ZQUILISTTABLE : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        // Hold reports times relative to this start value, so the two have to change together.
        nNow = 1000;
        Picture("ui/row.bmp", 100, 20, [](int, int) -> uint32_t { return 0x0000F8; });
        Picture("ui/sel.bmp", 100, 20, [](int, int) -> uint32_t { return 0xF80000; });
        // 48 lines cut into the four phases of "icons.bmp#4" give icons of 12 x 12; the layout
        // test counts on that width.
        Picture("ui/icons.bmp", 12, 48,
                [](int, int y) -> uint32_t { return uint32_t(y / 12) * 0x40; });
        LoadWidgets(R"(    <LISTTABLE lt X=10 Y=20 ROW=4 CELLBMP="row.bmp" SELECTION="sel.bmp"
      ONITEMSELECTED='PLAYSOUND "selected"' ONITEMDESELECTED='PLAYSOUND "deselected"'
      ONCLICK='PLAYSOUND "click"' ONDBLCLICK='PLAYSOUND "dblclick"'>
    <LISTTABLE plain X=10 Y=200 ROW=4 CELLW=100 CELLH=20>
    <BUTTON next X=200 Y=0 W=20 H=20 TEXT="N" ONCLICK='lt.SETNEXTPAGE'>
    <BUTTON prev X=200 Y=30 W=20 H=20 TEXT="P" ONCLICK='lt.SETPREVIOUSPAGE'>)",
                    "", "  <VAR vOut=0>");
        pIcons = new ZQUISPRITE("icons.bmp#4");
        pIcons->Load();
    }
    void TearDown() override
    {
        delete pIcons;
        WIDGETTEST::TearDown();
        // The text direction is global, so it is put back here even when a test stops early, or
        // later tests would lay out mirrored.
        theDictionary.bR2L = 0;
    }
    ZQUI_VECTOR_LISTTABLE* T(const char* sz = "lt") { return W<ZQUI_VECTOR_LISTTABLE>(sz); }
    TESTLISTMODEL* Attach(TESTLISTMODEL* pModel, const char* sz = "lt")
    {
        T(sz)->SetModel(pModel);
        Render();
        // Building the rows can itself run item scripts; clearing the log leaves the test with the
        // sounds of its own actions.
        aLog.clear();
        return pModel;
    }
    void Tap(int nRow)
    {
        // Aims at the middle of a row: row 2 is hit 20 * 2 + 10 = 50 below the table's top.
        int x = T()->nScreenX + 50, y = T()->nScreenY + 20 * nRow + 10;
        Down(x, y);
        Up(x, y);
    }
    // Lets time pass in ticks of 10 ms, ticking the table; the selection after each step.
    std::vector<int> Hold(int nMs)
    {
        // Each entry packs time and selection into one number: item 5 selected 460 ms after the
        // start becomes 460 * 1000 + 5 = 460005.
        std::vector<int> aSteps;
        for (int t = 0; t < nMs; t += 10) {
            nNow += 10;
            int nBefore = T()->nSelectedItem;
            T()->Tick();
            if (T()->nSelectedItem != nBefore)
                aSteps.push_back(int(nNow - 1000) * 1000 + T()->nSelectedItem);
        }
        return aSteps;
    }
    ZQUISPRITE* pIcons = nullptr;
};

} // namespace

TEST_F(ZQUILISTTABLE, TapsSelectAndATapBelowTheItemsDeselects)
{
    Attach(TESTLISTMODEL::Numbered(6));
    struct CASE {
        int nRow;
        LOG aLog;
        int nSelected;
    };
    // The cases build on each other. The clock stands still between taps, so the second tap on row
    // 1 also counts as a double click, while the tap on row 2 that follows at the same time does
    // not.
    const CASE aCases[] = {
        {1, {"sound:deselected", "sound:!ding", "sound:selected", "sound:click"}, 1},
        {1,
         {"sound:deselected", "sound:!ding", "sound:selected", "sound:click", "sound:dblclick"},
         1},
        {2, {"sound:deselected", "sound:!ding", "sound:selected", "sound:click"}, 2},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nRow);
        aLog.clear();
        Tap(c.nRow);
        EXPECT_EQ(aLog, c.aLog);
        EXPECT_EQ(T()->nSelectedItem, c.nSelected);
    }
    // The second page starts at item 4 and holds items 4 and 5 of six, so its row 2 is empty.
    Command("0 lt.SETNEXTPAGE");
    Render();
    EXPECT_EQ(T()->nSelectedItem, 4);
    aLog.clear();
    Tap(2); // item 6 of 6
    EXPECT_EQ(aLog, (LOG{"sound:deselected", "sound:!invalid"}));
    EXPECT_EQ(T()->nSelectedItem, -1);
}

TEST_F(ZQUILISTTABLE, HeldDownPagesOnceThenRepeatsToTheLastRow)
{
    Attach(TESTLISTMODEL::Numbered(14));
    // Without these names the table would not know which buttons' scripts to run when an arrow key
    // leaves the page.
    Command("0 lt.SETCONTROLS \"next\", \"prev\"");
    T()->SetSelection(3);
    EXPECT_EQ(T()->OnKeyDown(ZQUIKEY_DOWN, 0), 1);
    EXPECT_EQ(T()->nPage, 1) << "the next-page button's script ran";
    EXPECT_EQ(T()->nSelectedItem, 4);
    // Steps after more than 450 ms, then every 150 ms, until the page's last row.
    std::vector<int> aSteps = Hold(1000);
    // 460 is the first 10 ms tick past 450, and 620 and 780 are the first ticks more than 150
    // after the step before. Item 7 ends the page of items 4 to 7, so a further step at 940 does
    // not come although the key is still held.
    EXPECT_EQ(aSteps, (std::vector<int>{460 * 1000 + 5, 620 * 1000 + 6, 780 * 1000 + 7}));
    EXPECT_EQ(T()->nPage, 1) << "the repeat does not page again";
    T()->OnKeyUp(ZQUIKEY_DOWN, 0);
    EXPECT_EQ(T()->nRepeatCode, 0);
    // UP on the first visible row pages back and selects the last row.
    T()->SetSelection(4);
    EXPECT_EQ(T()->OnKeyDown(ZQUIKEY_UP, 0), 1);
    EXPECT_EQ(T()->nPage, 0);
    EXPECT_EQ(T()->nSelectedItem, 3);
    // Nothing selected: an arrow selects the first item of the page.
    T()->nSelectedItem = -1;
    EXPECT_EQ(T()->OnKeyDown(ZQUIKEY_DOWN, 0), 1);
    EXPECT_EQ(T()->nSelectedItem, 0);
}

TEST_F(ZQUILISTTABLE, AnItemWithoutTextTakesNoRow)
{
    Attach(new TESTLISTMODEL({{u"a"}, {nullptr}, {u"c"}}));
    ASSERT_EQ(T()->lRows.GetCount(), 2);
    // A row keeps the index of its item in the model, so row 1 answers for item 2, not item 1.
    EXPECT_EQ(T()->lRows[1].nItem, 2);
    EXPECT_EQ(T()->lRows[1].pText->y - T()->lRows[0].pText->y, 20) << "item 2 moves up";
}

TEST_F(ZQUILISTTABLE, TwoLineRowsAndRightToLeftMirror)
{
    Command("0 lt.TWOLINEMODEL 1");
    Command("0 lt.ICONPADDING 4");
    // The third text of an item is its second line and the last number its icon phase. The second
    // item has both, to show which one is used.
    TESTLISTMODEL* m = new TESTLISTMODEL(
        {{u"Main", nullptr, u"second"}, {u"Icon", nullptr, u"unused", 0, 2}}, pIcons);
    Attach(m);
    ASSERT_EQ(T()->lRows.GetCount(), 2);
    const LISTTABLE_ROW& r0 = T()->lRows[0];
    ASSERT_TRUE(r0.pIcon && r0.pText);
    EXPECT_TRUE(r0.pIcon->Flags & 1) << "the second text stands as the icon";
    EXPECT_LT(r0.pIcon->SizeY, r0.pText->SizeY);
    EXPECT_EQ(T()->lRows[1].pIcon->nPhase, 2) << "a real icon wins";
    int X = T()->nScreenX;
    for (int bR2L : {0, 1}) {
        SCOPED_TRACE(bR2L);
        theDictionary.bR2L = bR2L;
        // The rows were laid out for the other direction, so they are marked as changed for Render
        // to build them again.
        T()->ContentChanged();
        Render();
        const LISTTABLE_ROW& r = T()->lRows[1];
        if (!bR2L) {
            // Left to right: padding 4, icon 12, padding 4, so the text starts at 20. Mirrored,
            // the icon starts at 100 - 12 - 4 = 84 and the text ends at 100 - 20 = 80.
            EXPECT_EQ(r.pIcon->x, X + 4);
            EXPECT_EQ(r.pText->x, X + 4 + 12 + 4);
        } else {
            EXPECT_EQ(r.pIcon->x, X + 100 - 12 - 4);
            EXPECT_EQ(r.pText->x + r.pText->SizeX, X + 100 - 20);
        }
    }
}

TEST_F(ZQUILISTTABLE, WithoutACellPictureThereAreNoRowsAndNoInput)
{
    // This table has a cell size but no CELLBMP, and the size alone does not give it rows.
    Attach(TESTLISTMODEL::Numbered(5), "plain");
    EXPECT_EQ(T("plain")->lRows.GetCount(), 0);
    EXPECT_EQ(T("plain")->OnPenUp(T("plain")->nScreenX + 5, T("plain")->nScreenY + 5), 0);
    EXPECT_EQ(T("plain")->OnKeyDown(ZQUIKEY_DOWN, 0), 0);
    EXPECT_EQ(aLog, LOG());
}

TEST_F(ZQUILISTTABLE, QueriesAndSelectionPicture)
{
    Attach(new TESTLISTMODEL({{u"one", u"L1"}, {u"two"}}));
    T()->SetSelection(1);
    T()->ContentChanged();
    Render();
    Command("0 lt.GETITEMLABEL \"vOut\"");
    EXPECT_EQ(std::u16string(Var("vOut")->wValue), u"two") << "no label: the text";
    T()->SetSelection(0);
    Command("0 lt.GETITEMLABEL \"vOut\"");
    EXPECT_EQ(std::u16string(Var("vOut")->wValue), u"L1");
    Command("0 lt.GET \"vOut\"");
    EXPECT_EQ(std::u16string(Var("vOut")->wValue), u"one");
    T()->ContentChanged();
    Render();
    ZQSPRITE* s = T()->pSelectionSprite;
    ASSERT_TRUE(s->pLayer);
    EXPECT_EQ(s->y, T()->nScreenY);
    // With nothing selected, GET empties the variable, which still held "one" from the query
    // before.
    T()->nSelectedItem = -1;
    Command("0 lt.GET \"vOut\"");
    EXPECT_TRUE(Var("vOut")->isEmpty());
    Command("0 lt.UPDATE");
}
