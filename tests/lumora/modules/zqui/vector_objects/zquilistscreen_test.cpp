// One screen with every list widget over the same items, painted into the display: what
// the user sees of the selection in each of them.
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlisttable.h"
#include "lumora/modules/zqui/vector_objects/zquivectorscrollbar.h"
#include "lumora/modules/zqui/vector_objects/zquivectorspritetable.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"
#include "tests/tools/zquitestlistmodel.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

constexpr ZQPIXEL BLUE = 0x001F, RED = 0xF800, GREEN = 0x07E0, YELLOW = 0xFFE0;

// Cells and rows are blue, the selection pictures red, the scroll bar's track green and its
// thumb yellow.
class ZQUILISTSCREEN : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        Picture("ui/cell.bmp", 40, 30, [](int, int) -> uint32_t { return 0x0000FF; });
        Picture("ui/cellsel.bmp", 40, 30, [](int, int) -> uint32_t { return 0xFF0000; });
        Picture("ui/row.bmp", 100, 16, [](int, int) -> uint32_t { return 0x0000FF; });
        Picture("ui/rowsel.bmp", 100, 16, [](int, int) -> uint32_t { return 0xFF0000; });
        Picture("ui/lbg.bmp", 100, 80, [](int, int) -> uint32_t { return 0x0000FF; });
        Picture("ui/lsel.bmp", 80, 16, [](int, int) -> uint32_t { return 0xFF0000; });
        Picture("ui/arrows.bmp", 16, 120, [](int, int) -> uint32_t { return 0x808080; });
        Picture("ui/track.bmp", 10, 100, [](int, int) -> uint32_t { return 0x00FF00; });
        Picture("ui/thumb.bmp", 10, 20, [](int, int) -> uint32_t { return 0xFFFF00; });
        LoadWidgets(R"(    <SPRITETABLE st X=0 Y=0 COL=3 ROW=2 CELLW=40 CELLH=30 CELLBMP="cell.bmp"
      SELECTION="cellsel.bmp">
    <LISTTABLE lt X=0 Y=80 ROW=4 CELLBMP="row.bmp" SELECTION="rowsel.bmp">
    <LISTBOX lb X=130 Y=0 BG="lbg.bmp" VBAR="arrows.bmp" VBARMODE=1 SELECTION="lsel.bmp"
      BASELINEINROW=12>
    <VSCROLLBAR vs X=200 Y=150 BMP="track.bmp" SPRIND="thumb.bmp" MAX=100 VALUE=50>)");
        // The same fourteen items behind each list.
        for (const char* sz : {"st", "lt", "lb"})
            W<ZQUI_MODELBASED_COMMON>(sz)->SetModel(TESTLISTMODEL::Numbered(14));
        Render();
    }
    ZQUI_VECTOR_LISTBOX* lb() { return W<ZQUI_VECTOR_LISTBOX>("lb"); }
};

} // namespace

TEST_F(ZQUILISTSCREEN, TheSelectionPictureLiesOverTheSelectedCellAndRows)
{
    Command("0 st.SETSELECTION 4");
    W("st")->ContentChanged();
    W<ZQUI_VECTOR_LISTTABLE>("lt")->SetSelection(2);
    W("lt")->ContentChanged();
    Command("0 lb.SETSELECTION 3");
    W("lb")->ContentChanged();
    Render();
    struct PROBE {
        const char* szWhere;
        int x, y;
        ZQPIXEL nColor;
    };
    const PROBE aProbes[] = {
        // Item 4 is the middle cell of the second row; corners stay clear of the texts.
        {"selected cell", 40 + 1, 30 + 1, RED},
        {"cell of item 0", 1, 1, BLUE},
        {"cell of item 3", 1, 30 + 1, BLUE},
        {"cell of item 5", 80 + 38, 30 + 28, BLUE},
        {"selected cell, far corner", 40 + 38, 30 + 28, RED},
        // Rows of 16 from y 80; the texts start at the left.
        {"selected table row", 95, 80 + 2 * 16 + 8, RED},
        {"table row 1", 95, 80 + 16 + 8, BLUE},
        {"table row 3", 95, 80 + 3 * 16 + 8, BLUE},
        // The list's selection is 80 wide, centred in its 100.
        {"selected list row", 130 + 80, 3 * 16 + 8, RED},
        {"list row beside the selection", 130 + 92, 3 * 16 + 14, BLUE},
        {"list row 2", 130 + 80, 2 * 16 + 8, BLUE},
        {"list row 4", 130 + 80, 4 * 16 + 8, BLUE},
        {"arrows of the list", 130 + 100 - 8, 30, 0x8410},
        // Position 50 of 0..100: the thumb halfway down a free length of 80.
        {"thumb", 205, 150 + 40 + 10, YELLOW},
        {"track", 205, 150 + 5, GREEN},
    };
    for (const PROBE& p : aProbes) {
        SCOPED_TRACE(p.szWhere);
        EXPECT_EQ(Paint(p.x, p.y), p.nColor);
    }
}

TEST_F(ZQUILISTSCREEN, ScrollingTheListMovesItsSelectionWithTheRows)
{
    Command("0 lb.SETSELECTION 3");
    W("lb")->ContentChanged();
    Render();
    EXPECT_EQ(Paint(130 + 80, 3 * 16 + 8), RED);
    auto* lb = W<ZQUI_VECTOR_LISTBOX>("lb");
    lb->Invoke(lb->pScrollBar, ZQUI_EVENT_SCROLLINC, theEmptyArgs);
    Render();
    EXPECT_EQ(Paint(130 + 80, 3 * 16 + 8), BLUE);
    EXPECT_EQ(Paint(130 + 80, 2 * 16 + 8), RED) << "one row up";
    for (int i = 0; i < 4; i++)
        lb->Invoke(lb->pScrollBar, ZQUI_EVENT_SCROLLINC, theEmptyArgs);
    Render();
    for (int y = 0; y < 80; y += 4)
        EXPECT_EQ(Paint(130 + 80, y), BLUE) << y << ": the selected row left the box";
}

TEST_F(ZQUILISTSCREEN, AHiddenListShowsNoSelection)
{
    Command("0 lb.HIDE");
    lb()->nSelectedItem = -1; // its render picks item 0 again
    Render();
    EXPECT_EQ(lb()->nSelectedItem, 0);
    for (int y = 0; y < 80; y += 4)
        EXPECT_NE(Paint(130 + 80, y), RED) << y;
    Command("0 lb.SHOW");
    Render();
    EXPECT_EQ(Paint(130 + 80, 8), RED);
}
