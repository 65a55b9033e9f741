/*
 * Exercises the dirty-cell grid through a cycle: Init derives a cell size from a screen rectangle,
 * Mark turns pixel rectangles into bits of aRows, and GetRects turns runs of bits back into pixel
 * rectangles. The grid has 32 rows of one 32-bit word, with bit 0 as the leftmost column. Init
 * comes first in each test, because the later results are counted in its cells. The GetRects tests
 * with partial masks write aRows directly, so they do not depend on the rounding of Mark.
 */
#include "lumora/base/core/zqscreen.h"

#include <gtest/gtest.h>

struct CELLSIZECASE {
    int nWidth, nHeight, nCellWidth, nCellHeight;
    const char* szWhy;
};

TEST(ZQDIRTYGRID, CellSizesCoverTheRectangleInEvenCells)
{
    // The expected cell side is the smallest even number whose 32-fold covers the side: 175 / 32
    // is 5.47 and gives 6, 65 / 32 is 2.03 and gives 4. A height of 1 still gets 2.
    static const CELLSIZECASE aCases[] = {
        {240, 320, 8, 10, "portrait device screen"},
        {480, 640, 16, 20, "VGA screen"},
        {320, 240, 10, 8, "landscape"},
        {175, 100, 6, 4, "odd width rounds up to even cells"},
        {64, 64, 2, 2, "exactly 32 two-pixel cells"},
        {65, 1, 4, 2, "one pixel more doubles the cell"},
    };
    for (const CELLSIZECASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQDIRTYGRID grid;
        grid.Init(ZQRECT{0, 0, c.nWidth, c.nHeight});
        EXPECT_EQ(grid.nCellWidth, c.nCellWidth);
        EXPECT_EQ(grid.nCellHeight, c.nCellHeight);
        EXPECT_TRUE(grid.IsEmpty());
        EXPECT_GE(32 * grid.nCellWidth, c.nWidth);
        EXPECT_GE(32 * grid.nCellHeight, c.nHeight);
    }
}

struct MARKCASE {
    ZQRECT r;
    DWORD aExpected[4]; // rows 0..3; every other row must stay clear
    const char* szWhy;
};

TEST(ZQDIRTYGRID, MarkIncludesRightAndBottomEdges)
{
    // Cells are 8 x 10 here and the far edges count as touched: {9, 11, 17, 21} spans columns 9 /
    // 8 = 1 to 17 / 8 = 2, which is mask 0x6, and rows 1 to 2.
    static const MARKCASE aCases[] = {
        {{0, 0, 8, 10}, {0x3, 0x3, 0, 0}, "edges on cell boundaries mark the cells beyond"},
        {{0, 0, 7, 9}, {0x1, 0, 0, 0}, "inside one cell"},
        {{9, 11, 17, 21}, {0, 0x6, 0x6, 0}, "columns 1..2, rows 1..2"},
        {{5, 5, 5, 5}, {0, 0, 0, 0}, "empty rectangle"},
        {{-20, 0, -1, 5}, {0, 0, 0, 0}, "wholly left of the grid"},
        {{0, -30, 5, -2}, {0, 0, 0, 0}, "wholly above the grid"},
        {{-5, -5, 3, 3}, {0x1, 0, 0, 0}, "clipped to the grid"},
    };
    for (const MARKCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQDIRTYGRID grid;
        grid.Init(ZQRECT{0, 0, 240, 320});
        grid.Mark(c.r);
        for (int i = 0; i < 32; i++)
            EXPECT_EQ(grid.aRows[i], i < 4 ? c.aExpected[i] : 0u) << "row " << i;
    }
}

TEST(ZQDIRTYGRID, MarkBeyondTheDisplayReachesTheLastCell)
{
    ZQDIRTYGRID grid;
    grid.Init(ZQRECT{0, 0, 240, 320});
    // The grid is 32 * 8 = 256 pixels wide, so x 250 lies beyond the display but still in column
    // 31. The far edges are cut to the last cell, leaving bit 31 of row 31.
    grid.Mark(ZQRECT{250, 310, 10000, 10000});
    EXPECT_EQ(grid.aRows[31], 0x80000000u);
    EXPECT_EQ(grid.aRows[30], 0u);
    grid.Clear();
    // The top edge would fall in row 33. It must not be pulled back to row 31, or changes below
    // the grid would dirty the last row.
    grid.Mark(ZQRECT{0, 330, 10, 400}); // below the last cell
    EXPECT_TRUE(grid.IsEmpty());
}

TEST(ZQDIRTYGRID, ClearMarkAllIsEmptyAndArea)
{
    ZQDIRTYGRID grid;
    grid.Init(ZQRECT{0, 0, 240, 320});
    EXPECT_EQ(grid.Area(), 0);
    grid.MarkAll();
    EXPECT_FALSE(grid.IsEmpty());
    // Area counts whole cells, so the full grid gives 81920 pixels although the screen has 76800.
    EXPECT_EQ(grid.Area(), 1024 * 8 * 10);
    grid.Clear();
    EXPECT_TRUE(grid.IsEmpty());
    grid.Mark(ZQRECT{0, 0, 8, 10});
    // Edges at 8 and 10 touch the next column and row, hence 2 x 2 cells of 80 pixels.
    EXPECT_EQ(grid.Area(), 4 * 80);
}

static bool SameRect(const ZQRECT& a, const ZQRECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(ZQDIRTYGRID, EqualRowsMergeIntoOneBand)
{
    ZQDIRTYGRID grid;
    grid.Init(ZQRECT{0, 0, 240, 320});
    // Bits 1 and 2 span x 8 to 24, and ten equal rows of 10 pixels join into y 0 to 100.
    for (int i = 0; i < 10; i++)
        grid.aRows[i] = 0x6; // 0b0110
    valuelistof<ZQRECT> lRects;
    grid.GetRects(lRects, ZQRECT{0, 0, 240, 320});
    ASSERT_EQ(lRects.GetCount(), 1);
    EXPECT_TRUE(SameRect(lRects[0], ZQRECT{8, 0, 24, 100}));
}

TEST(ZQDIRTYGRID, EachRunOfColumnsGivesARectanglePerBand)
{
    ZQDIRTYGRID grid;
    grid.Init(ZQRECT{0, 0, 240, 320});
    for (int i = 0; i < 3; i++)
        grid.aRows[i] = 0xB; // 0b1011: columns 0-1 and 3
    grid.aRows[5] = 0xB;     // a second band of the same mask after a gap
    valuelistof<ZQRECT> lRects;
    grid.GetRects(lRects, ZQRECT{0, 0, 240, 320});
    // Two bands with two runs each. The order is band by band from the top, and from left to right
    // within a band.
    ASSERT_EQ(lRects.GetCount(), 4);
    EXPECT_TRUE(SameRect(lRects[0], ZQRECT{0, 0, 16, 30}));
    EXPECT_TRUE(SameRect(lRects[1], ZQRECT{24, 0, 32, 30}));
    EXPECT_TRUE(SameRect(lRects[2], ZQRECT{0, 50, 16, 60}));
    EXPECT_TRUE(SameRect(lRects[3], ZQRECT{24, 50, 32, 60}));
}

TEST(ZQDIRTYGRID, RectanglesAreBoundedAndAppended)
{
    ZQDIRTYGRID grid;
    grid.Init(ZQRECT{0, 0, 240, 320});
    grid.MarkAll();
    valuelistof<ZQRECT> lRects;
    // An entry placed beforehand shows that GetRects adds to the list without clearing it.
    lRects.Add(ZQRECT{1, 2, 3, 4});
    grid.GetRects(lRects, ZQRECT{0, 0, 240, 320});
    ASSERT_EQ(lRects.GetCount(), 2);
    EXPECT_TRUE(SameRect(lRects[0], ZQRECT{1, 2, 3, 4}));
    EXPECT_TRUE(SameRect(lRects[1], ZQRECT{0, 0, 240, 320})); // 256 x 320 cut to the bound
}

TEST(ZQDIRTYGRID, CleanGridGivesNoRectangles)
{
    ZQDIRTYGRID grid;
    grid.Init(ZQRECT{0, 0, 240, 320});
    valuelistof<ZQRECT> lRects;
    grid.GetRects(lRects, ZQRECT{0, 0, 240, 320});
    EXPECT_EQ(lRects.GetCount(), 0);
}
