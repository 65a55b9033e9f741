/*
 * Draws pen lines in 24.8 coordinates into a small canvas and compares the resulting pixels with
 * pictures or values worked out by hand. The shared fixture points a vector layer at the canvas
 * memory, so a pen set with SetPen and then moved by PenMoveTo and PenLineTo leaves its result
 * there to be read back. Separate tests call the clipper and the block fill directly, without a
 * layer. The recording test follows the longer path: pen and points are stored first and reach the
 * canvas only on replay.
 */
#include "gpslib/visuals/maplayer/mapvector.h"

#include "tests/lumora/modules/layers/2dvector/raster_fixture.h"

#include <climits>
#include <gtest/gtest.h>

namespace
{

// A layer over a small canvas, the clip box optionally narrowed (in whole pixels).
struct PENFIXTURE {
    // Declared before the layer, so it is built first and destroyed last: the layer holds a bare
    // pointer into its pixels.
    CANVAS canvas;
    ZQVECTORLAYER layer;
    PENFIXTURE(int w, int h, ZQPIXEL nBackground = 0) : canvas(w, h, nBackground)
    {
        layer.SetSize(w, h);
        layer.pTargetPixels = canvas.Pixels();
        layer.nTargetStride = w;
    }
    // Takes whole pixels, whereas Line takes 24.8 positions. The right and bottom limits are
    // exclusive for drawing: a box of 2, 1, 8, 5 lets columns 2 to 7 and rows 1 to 4 through.
    void Box(int x1, int y1, int x2, int y2)
    {
        layer.nPlotX1 = x1 * 256, layer.nPlotY1 = y1 * 256;
        layer.nPlotX2 = x2 * 256, layer.nPlotY2 = y2 * 256;
    }
    void Line(int x1, int y1, int x2, int y2)
    {
        PenMoveTo(&layer, x1, y1);
        PenLineTo(&layer, x2, y2);
    }
    // The canvas as rows of characters: '.' for the background, '#' for c, '?' otherwise.
    std::vector<std::string> Rows(ZQPIXEL c, ZQPIXEL nBackground = 0)
    {
        std::vector<std::string> a;
        for (int y = 0; y < canvas.nHeight; y++) {
            std::string s;
            for (int x = 0; x < canvas.nWidth; x++) {
                ZQPIXEL p = canvas.At(x, y);
                // A blended shade shows as '?', so comparing rows also proves that the pen's
                // colour was written unmixed.
                s += p == nBackground ? '.' : p == c ? '#' : '?';
            }
            a.push_back(s);
        }
        return a;
    }
};

const int P = 256; // one pixel in 24.8

} // namespace

TEST(SUBPIXELLINE, LinesOnTheClipBoxEdgesAreDrawn)
{
    PENFIXTURE f(10, 6);
    f.Box(2, 1, 8, 5);
    SetPen(&f.layer, 0xFFFF, 0, 0);
    f.Line(0, 1 * P, 9 * P, 1 * P);         // along the top edge
    f.Line(2 * P, 0, 2 * P, 9 * P);         // along the left edge
    f.Line(8 * P, 0, 8 * P, 9 * P);         // along the right edge: its pixels lie outside
    // 5 * 256 - 1 = 1279 still falls in row 4, the last row inside; one unit more would be row 5,
    // which the box excludes.
    f.Line(0, 5 * P - 1, 9 * P, 5 * P - 1); // inside the bottom edge
    const std::vector<std::string> aWant = {
        "..........", //
        "..######..", //
        "..#.......", //
        "..#.......", //
        "..######..", //
        "..........",
    };
    EXPECT_EQ(f.Rows(0xFFFF), aWant);
    EXPECT_TRUE(f.canvas.GuardsIntact());
}

TEST(SUBPIXELLINE, ZeroLengthAndAxisParallelLines)
{
    struct CASE {
        int nWidth, nStyle;
    } aCases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << "width " << c.nWidth << " style " << c.nStyle);
        PENFIXTURE f(8, 8);
        SetPen(&f.layer, 0xF800, c.nWidth, c.nStyle);
        // The ends differ by 240 units across and 195 down, yet all four coordinates shift down to
        // 3, so the line counts as a single point.
        f.Line(3 * P + 10, 3 * P + 200, 3 * P + 250, 3 * P + 5); // one pixel in pixels
        EXPECT_EQ(f.canvas.Count(0xF800), 1);
        EXPECT_EQ(f.canvas.At(3, 3), 0xF800);
        // Both y values, 1566 and 1626, lie in row 6. The slight slope must bring neither blending
        // nor extra thickness, whatever the width and style.
        f.Line(1 * P + 100, 6 * P + 30, 6 * P + 200, 6 * P + 90); // horizontal in pixels
        f.Line(6 * P + 7, 0, 6 * P + 99, 4 * P + 255);            // vertical
        const std::vector<std::string> aWant = {
            "......#.", //
            "......#.", //
            "......#.", //
            "...#..#.", //
            "......#.", //
            "........", //
            ".######.", //
            "........",
        };
        EXPECT_EQ(f.Rows(0xF800), aWant) << "exact colour, one pixel wide";
    }
}

TEST(SUBPIXELLINE, CrossingLinesAreDrawnOnlyInsideTheBox)
{
    PENFIXTURE f(12, 12);
    f.Box(3, 3, 9, 9);
    SetPen(&f.layer, 0xFFFF, 0, 0);
    f.Line(-16 * P, -16 * P, 16 * P, 16 * P); // 2^32 / d exact: no sub-pixel drift
    f.Line(0, 6 * P, 20 * P, 6 * P);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            const bool bInside = x >= 3 && x < 9 && y >= 3 && y < 9;
            const bool bOnLine = x == y || y == 6;
            EXPECT_EQ(f.canvas.At(x, y) == 0xFFFF, bInside && bOnLine) << x << "," << y;
        }
    // Bounds widen by what the clipper was given, before any clipping.
    EXPECT_EQ(f.layer.nLineMinX, -16);
    EXPECT_EQ(f.layer.nLineMaxX, 20);
}

TEST(SUBPIXELLINE, ClipperCases)
{
    // Unlike drawing, the clipper counts the far edges as inside: a clipped end may be exactly 12
    // * P.
    const int aBox[4] = {4 * P, 4 * P, 12 * P, 12 * P};
    struct CASE {
        const char* szName;
        int x1, y1, x2, y2;
        bool bVisible;
        // In the corner case x + y stays 6 * P, so moving the start to the left edge, x = 4 * P,
        // gives y = 2 * P, above the box. In the two 32-bit cases the span is 2^32 - 2, too large
        // for an int, so the differences need wider arithmetic.
        int ax1, ay1, ax2, ay2; // the clipped ends when visible
    } aCases[] = {
        {"inside", 5 * P, 5 * P, 6 * P, 7 * P, true, 5 * P, 5 * P, 6 * P, 7 * P},
        {"both outside on one side", 0, 0, 0, 20 * P, false, 0, 0, 0, 0},
        {"past the corner: start falls outside on the other axis", 0, 6 * P, 6 * P, 0, false, 0, 0,
         0, 0},
        {"enters from the left", 0, 8 * P, 8 * P, 8 * P, true, 4 * P, 8 * P, 8 * P, 8 * P},
        {"leaves at the bottom", 8 * P, 8 * P, 8 * P, 20 * P, true, 8 * P, 8 * P, 8 * P, 12 * P},
        {"diagonal through", 0, 0, 16 * P, 16 * P, true, 4 * P, 4 * P, 12 * P, 12 * P},
        {"vertical over 32 bits", 6 * P, INT_MIN + 1, 6 * P, INT_MAX, true, 6 * P, 4 * P, 6 * P,
         12 * P},
        {"horizontal over 32 bits", INT_MAX, 5 * P, INT_MIN + 1, 5 * P, true, 12 * P, 5 * P, 4 * P,
         5 * P},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        // The clipper moves the ends in place, so it gets copies and the table stays constant.
        int x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        ASSERT_EQ(ClipPenLine(aBox, &x1, &y1, &x2, &y2), c.bVisible);
        if (!c.bVisible)
            continue;
        EXPECT_EQ(x1, c.ax1);
        EXPECT_EQ(y1, c.ay1);
        EXPECT_EQ(x2, c.ax2);
        EXPECT_EQ(y2, c.ay2);
    }
}

TEST(SUBPIXELLINE, AntiAliasedLineSplitsCoverageBetweenTwoRows)
{
    PENFIXTURE f(6, 3);
    SetPen(&f.layer, 0xF800, 1, 0);
    // On a black background the red value shows the coverage directly. Column 1 lies a quarter of
    // the way to row 1: row 0 gets 31 * 3/4, cut to 23 (0xB800), and row 1 gets 31 / 4, cut to 7
    // (0x3800).
    f.Line(0, 0, 4 * P, 1 * P);
    // Walked from x = 0 with the row position rising by a quarter pixel a column.
    const ZQPIXEL aWant[3][6] = {
        {0xF800, 0xB800, 0x7800, 0x3800, 0x0000, 0},
        {0x0000, 0x3800, 0x7800, 0xB800, 0xF800, 0},
        {0, 0, 0, 0, 0, 0},
    };
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(f.canvas.At(x, y), aWant[y][x]) << x << "," << y;
}

TEST(SUBPIXELLINE, ThreePixelLinesAreWrittenWithoutBlending)
{
    PENFIXTURE f(8, 6);
    SetPen(&f.layer, 0x001F, 1, 1);
    // Each column gets its centre row and the rows above and below. Columns 1 to 3 centre on row 1
    // and columns 4 to 6 on row 2, so even the last column, where the line ends on row 3, paints
    // only rows 1 to 3.
    f.Line(1 * P, 1 * P, 6 * P, 3 * P);
    const std::vector<std::string> aWant = {
        ".###....", //
        ".######.", //
        ".######.", //
        "....###.", //
        "........", //
        "........",
    };
    EXPECT_EQ(f.Rows(0x001F), aWant);
    // A steep one along the left border: columns 0..2 around column 1, never column -1.
    PENFIXTURE g(5, 5);
    SetPen(&g.layer, 0x001F, 0, 1);
    // The centre column for rows 0 to 4 is 0, 0, 1, 1, 2. Rows 0 and 1 would need column -1, so
    // they are dropped whole rather than cut to two pixels.
    g.Line(0, 0, 2 * P, 4 * P);
    const std::vector<std::string> aSteep = {
        ".....", //
        ".....", //
        "###..", //
        "###..", //
        ".###.",
    };
    EXPECT_EQ(g.Rows(0x001F), aSteep) << "rows on column 0 are skipped: their left side is off";
    EXPECT_TRUE(g.canvas.GuardsIntact());
}

TEST(SUBPIXELLINE, ReplayDrawsEachRecordedCommandOnce)
{
    // A grey background lets untouched pixels be counted: 16 * 16 = 256 means nothing was drawn.
    PENFIXTURE f(16, 16, 0x8410);
    ReplayRecording(&f.layer, 3); // empty: nothing
    EXPECT_EQ(f.canvas.Count(0x8410), 256);
    SetRecordedPen(&f.layer, 3, 0xFFE0, 1, 0);
    EXPECT_TRUE(f.layer.IsRecording());
    EXPECT_EQ(f.layer.nBlockCounts[3], 1) << "the pen is recorded";
    f.layer.RecordCommand(1 * P, 2 * P, ZQREC_LINEMOVE);
    f.layer.RecordCommand(13 * P, 9 * P, ZQREC_LINETO);
    f.layer.RecordCommand(0, 0, ZQREC_END);
    EndPen(&f.layer);
    EXPECT_EQ(f.canvas.Count(0x8410), 256) << "nothing drawn while recording";
    ReplayAllRecordings(&f.layer);
    const std::vector<ZQPIXEL> aOnce(f.canvas.Pixels(), f.canvas.Pixels() + 256);
    // The line spans columns 1 to 13, so at least 13 pixels change; blending over two rows must
    // change more.
    EXPECT_LT(f.canvas.Count(0x8410), 256 - 13);
    // Replaying also sets the layer's pen from the recorded command.
    EXPECT_EQ(f.layer.nLineColor, 0xFFE0);
    EXPECT_EQ(f.layer.bLineAA, 1);
    // The first replay must have emptied the block, so this one finds nothing left to draw.
    ReplayRecording(&f.layer, 3); // a blended line drawn twice would darken its pixels
    EXPECT_EQ(std::vector<ZQPIXEL>(f.canvas.Pixels(), f.canvas.Pixels() + 256), aOnce);
}

TEST(SUBPIXELLINE, FillBlocksWritesWholeBlocksForEveryColour)
{
    // 0xABCD has two different bytes, so a fill that repeated one byte or swapped them would be
    // caught.
    for (ZQPIXEL c : {ZQPIXEL(0), ZQPIXEL(1), ZQPIXEL(0xABCD)}) {
        SCOPED_TRACE(c);
        // One block is exactly one canvas row, so two blocks fill rows 0 and 1 and row 2 shows any
        // overrun.
        CANVAS canvas(FILLBLOCK_PIXELS, 3, 0x5A5A);
        FillBlocks(canvas.Pixels(), c, 2);
        EXPECT_EQ(canvas.Count(c), 2 * FILLBLOCK_PIXELS);
        EXPECT_EQ(canvas.Count(0x5A5A), FILLBLOCK_PIXELS);
        EXPECT_EQ(canvas.At(0, 2), 0x5A5A);
        FillBlocks(canvas.Pixels(), 0x1111, 0); // no block: nothing
        EXPECT_EQ(canvas.Count(0x1111), 0);
        EXPECT_TRUE(canvas.GuardsIntact());
    }
}
