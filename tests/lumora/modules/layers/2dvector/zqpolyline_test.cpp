/*
 * Checks the polyline filler and the span routines that paint single rows, using drawn pictures,
 * small tables and a slow per-pixel reference. A polyline gets its target first, because vertices
 * are clamped to it as they are added; the fill then closes the list and pairs the edge crossings
 * of each row. Vertices are 24.8 fixed point, while the span routines take crossings as 16.16. The
 * span texture and its origin are shared state, so tests that set them put them back at the end.
 */
#include "lumora/modules/layers/2dvector/zqpolyline.h"

#include "tests/lumora/modules/layers/2dvector/raster_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

static const ZQPIXEL RED = 0xF800;

// Adds whole-pixel vertices (as 24.8) to the list.
static void AddPixels(ZQPOLYLINE& poly, std::initializer_list<std::pair<int, int>> aPoints)
{
    for (auto [x, y] : aPoints)
        poly.Add(x * 256, y * 256);
}

// One text row per canvas row: '#' where the pixel equals nValue, '.' elsewhere.
static std::string Picture(CANVAS& canvas, ZQPIXEL nValue, int nRows)
{
    std::string s;
    for (int y = 0; y < nRows; y++) {
        for (int x = 0; x < canvas.nWidth; x++)
            s += canvas.At(x, y) == nValue ? '#' : '.';
        s += '\n';
    }
    return s;
}

// Converts a column to 16.16, so 3.5 becomes 229376. The quarter-pixel values used here convert
// without loss.
static int Fix(double v)
{
    return int(v * 65536);
}

// Mixes w parts of s with 32 - w parts of p, channel by channel, in 5-6-5. Weight 0 gives back p
// and weight 32 gives s exactly; in between, fractions are cut off. Half red over 0x1234 has r =
// (248 * 16 + 16 * 16) / 32 = 132, g = 34 and b = 80, which pack to 0x810A.
static ZQPIXEL Blend32(ZQPIXEL p, ZQPIXEL s, int w)
{
    auto R = [](ZQPIXEL v) { return (v >> 8) & 0xF8; };
    auto G = [](ZQPIXEL v) { return (v >> 3) & 0xFC; };
    auto B = [](ZQPIXEL v) { return (v << 3) & 0xF8; };
    const int r = (R(s) * w + R(p) * (32 - w)) / 32, g = (G(s) * w + G(p) * (32 - w)) / 32,
              b = (B(s) * w + B(p) * (32 - w)) / 32;
    return ZQPIXEL(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Both end columns are painted, so row y shows columns 0 to 10 - y: eleven pixels in row 0 and one
// in row 10. Both sloping and upright edges end on row 10; if a row took only edges that continue
// below it, that last pixel would be lost.
TEST(ZQPOLYLINE, TriangleLowestRowTakesEdgesEndingOnIt)
{
    CANVAS canvas(12, 12);
    ZQPOLYLINE poly;
    poly.SetTarget(canvas.Pixels(), 12, 12);
    AddPixels(poly, {{0, 0}, {10, 0}, {0, 10}});
    EXPECT_EQ(poly.Fill(RED, ZQSPANFILL_SOLID), 0);
    EXPECT_EQ(Picture(canvas, RED, 12), "###########.\n"
                                        "##########..\n"
                                        "#########...\n"
                                        "########....\n"
                                        "#######.....\n"
                                        "######......\n"
                                        "#####.......\n"
                                        "####........\n"
                                        "###.........\n"
                                        "##..........\n"
                                        "#...........\n"
                                        "............\n");
    EXPECT_TRUE(canvas.GuardsIntact());
}

// A vertex equal to the one before it is not stored. The minimum of three is tested on the stored
// list before closing, so two points fail and stay two, while the same two with the first repeated
// pass as three.
TEST(ZQPOLYLINE, ClosingAndTooFewVertices)
{
    struct CASE {
        std::vector<std::pair<int, int>> aPoints;
        int nResult;
        int nCountAfter;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {{{1, 1}, {8, 1}, {8, 6}, {1, 1}}, 0, 4, "already closed: not closed again"},
        {{{1, 1}, {8, 1}, {8, 6}}, 0, 4, "closed by appending the first vertex"},
        {{{1, 1}, {8, 6}, {1, 1}}, 0, 3, "a closed list of two distinct vertices is scanned"},
        {{{1, 1}, {8, 6}}, -1, 2, "fewer than three vertices"},
        {{{1, 1}, {1, 1}, {1, 1}}, -1, 1, "repeated points are dropped"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        CANVAS canvas(10, 8);
        ZQPOLYLINE poly;
        poly.SetTarget(canvas.Pixels(), 10, 8);
        for (auto [x, y] : c.aPoints)
            poly.Add(x * 256, y * 256);
        EXPECT_EQ(poly.Fill(RED, ZQSPANFILL_SOLID), c.nResult);
        // Read after the fill, since it is the fill that appends the closing vertex.
        EXPECT_EQ(poly.GetCount(), c.nCountAfter);
    }
}

// Row 1 must pair just the left edge at 1 with the right edge at 6; extra crossings from the edge
// lying along the row would upset the pairs. Both limits count, so the box is 6 pixels wide and 4
// tall.
TEST(ZQPOLYLINE, HorizontalTopEdgeAddsNoCrossing)
{
    CANVAS canvas(8, 6);
    ZQPOLYLINE poly;
    poly.SetTarget(canvas.Pixels(), 8, 6);
    AddPixels(poly, {{1, 1}, {6, 1}, {6, 4}, {1, 4}});
    poly.Fill(RED, ZQSPANFILL_SOLID);
    EXPECT_EQ(Picture(canvas, RED, 6), "........\n"
                                       ".######.\n"
                                       ".######.\n"
                                       ".######.\n"
                                       ".######.\n"
                                       "........\n");
}

// The vertices join every second point of the star, so its edges cross. In row 11 they lie at
// about 5.3, 6.5, 13.5 and 14.7; taken in pairs, they paint the two arms and leave column 10
// between them empty.
TEST(ZQPOLYLINE, PentagramLeavesItsCentreEmpty)
{
    CANVAS canvas(21, 21);
    ZQPOLYLINE poly;
    poly.SetTarget(canvas.Pixels(), 21, 21);
    AddPixels(poly, {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}});
    poly.Fill(RED, ZQSPANFILL_SOLID);
    EXPECT_NE(canvas.At(10, 11), RED) << "centre";
    EXPECT_EQ(canvas.At(10, 3), RED) << "top point";
    EXPECT_EQ(canvas.At(3, 8), RED) << "left point";
    EXPECT_EQ(canvas.At(14, 17), RED) << "lower right point";
}

TEST(ZQPOLYLINE, VerticesAreClampedToTheTarget)
{
    CANVAS canvas(10, 10);
    ZQPOLYLINE poly;
    poly.SetTarget(canvas.Pixels(), 10, 10);
    // The four points become (0, 0), (9, 0), (9, 9) and (0, 9), the corners of the target.
    AddPixels(poly, {{-50, -50}, {500, -40}, {400, 300}, {-3, 200}});
    EXPECT_EQ(poly.GetX(0), 0);
    EXPECT_EQ(poly.GetY(0), 0);
    EXPECT_EQ(poly.GetX(2), 9);
    EXPECT_EQ(poly.GetY(2), 9);
    // The right crossing is exactly 9, so its fraction is 0 and the anti-aliased routine leaves
    // column 10, which is already the next row, alone.
    poly.Fill(RED, ZQSPANFILL_SOLID_AA);
    EXPECT_EQ(canvas.Count(RED), 100);
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(ZQPOLYLINE, ListGrowsBeyondItsFirstBlock)
{
    CANVAS canvas(300, 4);
    ZQPOLYLINE poly;
    poly.SetTarget(canvas.Pixels(), 300, 4);
    // The points alternate between rows 0 and 1 and no two neighbours are equal, so none is
    // dropped. All the edges between neighbours share these two rows, which makes the fill handle
    // them together.
    for (int x = 0; x < 290; x++)
        poly.Add(x * 256, (x & 1) * 256);
    EXPECT_EQ(poly.GetCount(), 290);
    EXPECT_EQ(poly.GetX(289), 289);
    EXPECT_EQ(poly.Fill(RED, ZQSPANFILL_SOLID), 0);
    EXPECT_TRUE(canvas.GuardsIntact());
}

// The solid routine rounds both crossings, halves upwards, and paints both end columns: 3.5 to
// 7.25 gives 4 to 7. The anti-aliased one weighs the left pixel by what lies right of the
// crossing, paints up to the right crossing's whole column, and gives the column after it the
// remaining fraction: 0.25 * 32 = 8 for column 8.
TEST(ZQSPANFILL, CrossingsThreeAndAHalfToSevenAndAQuarter)
{
    const ZQPIXEL BACK = 0x1234;
    struct CASE {
        ZQSPANROUTINE pfn;
        double a, b;
        std::vector<ZQPIXEL> aExpected; // pixels 0..9
        const char* szWhy;
    };
    const ZQPIXEL W16 = Blend32(BACK, RED, 16), W8 = Blend32(BACK, RED, 8),
                  W24 = Blend32(BACK, RED, 24);
    const CASE aCases[] = {
        {ZQSpanSolid,
         3.5,
         7.25,
         {BACK, BACK, BACK, BACK, RED, RED, RED, RED, BACK, BACK},
         "solid: nearest columns 4..7"},
        {ZQSpanSolidAA,
         3.5,
         7.25,
         {BACK, BACK, BACK, W16, RED, RED, RED, RED, W8, BACK},
         "anti-aliased ends: 3 at 16, 8 at 8"},
        {ZQSpanSolidAA,
         5.25,
         5.75,
         {BACK, BACK, BACK, BACK, BACK, W24, BACK, BACK, BACK, BACK},
         "both ends in one pixel: (24 + 24) / 2"},
        {ZQSpanSolidAA,
         3.0,
         5.0,
         {BACK, BACK, BACK, RED, RED, RED, BACK, BACK, BACK, BACK},
         "whole-pixel ends: left weight 32 writes the colour"},
        {ZQSpanSolid, 6.0, 5.0, std::vector<ZQPIXEL>(10, BACK), "reversed: nothing"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        std::vector<ZQPIXEL> aRow(10, BACK);
        c.pfn(aRow.data(), Fix(c.a), Fix(c.b), RED, 0);
        EXPECT_EQ(aRow, c.aExpected);
    }
}

// The texel column is (x - origin) & 31, so pixel 33 shows column 1 with origin 0 and column 0
// with origin 1. The pixel lies well inside the span from 30 to 36, where the plain and the
// anti-aliased routine both copy the texel whole.
TEST(ZQSPANFILL, TextureOrigin)
{
    std::vector<ZQPIXEL> aTexture(32 * 32);
    for (int i = 0; i < 32 * 32; i++)
        aTexture[i] = ZQPIXEL(0x100 + i);
    ZQSetSpanTexture(aTexture.data());
    struct CASE {
        int nOriginX, nOriginY;
        int nTexelX, nTexelY;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {0, 0, 1, 2, "origin (0,0): pixel (33,2) shows texel (1,2)"},
        {1, 0, 0, 2, "origin (1,0): texel (0,2)"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQSetSpanTextureOrigin(c.nOriginX, c.nOriginY);
        for (ZQSPANROUTINE pfn : {ZQSpanPattern, ZQSpanPatternAA}) {
            std::vector<ZQPIXEL> aRow(40, 0);
            pfn(aRow.data(), Fix(30), Fix(36), 0, 2);
            EXPECT_EQ(aRow[33], aTexture[c.nTexelY * 32 + c.nTexelX]);
        }
    }
    ZQSetSpanTextureOrigin(0, 0);
    // The texture vector dies with this test, so the shared pointer to it must not stay set.
    ZQSetSpanTexture(nullptr);
}

// The word-wise solid fill and the run-wise texture copy against per-pixel loops, for
// every alignment and many lengths.
TEST(ZQSPANFILL, FastFillsMatchPerPixelReference)
{
    std::vector<ZQPIXEL> aTexture(32 * 32);
    std::mt19937 rng(7);
    for (ZQPIXEL& t : aTexture)
        t = ZQPIXEL(rng());
    ZQSetSpanTexture(aTexture.data());
    ZQSetSpanTextureOrigin(13, 29);
    // Columns end at 90, so with the offset of one the last index written is 91; the rest of the
    // 100-pixel row shows any overrun.
    std::uniform_int_distribution<int> column(0, 90 * 65536);
    for (int nCase = 0; nCase < 2000; nCase++) {
        int a = column(rng), b = column(rng);
        if (a > b)
            std::swap(a, b);
        const int y = int(rng() % 64);
        const ZQPIXEL nColor = ZQPIXEL(rng());
        for (int nRoutine = 0; nRoutine < 4; nRoutine++) {
            std::vector<ZQPIXEL> aRow(100), aWant;
            for (ZQPIXEL& p : aRow)
                p = ZQPIXEL(rng());
            // The reference starts from the same random background, so a stray write anywhere in
            // the row makes the comparison fail.
            aWant = aRow;
            const int nOffset = nCase & 1; // odd start address: the word fill aligns first
            auto At = [&](int x) -> ZQPIXEL& { return aWant[size_t(nOffset + x)]; };
            auto Source = [&](int x) {
                // The mask also wraps negative distances: with origin 13, column 0 shows texel
                // column -13 & 31 = 19.
                return nRoutine < 2 ? nColor : aTexture[((y - 29) & 31) * 32 + ((x - 13) & 31)];
            };
            if (nRoutine == 0 || nRoutine == 2) {
                // Adding bit 15, the half, rounds to the nearest column.
                const int xa = (a >> 16) + ((a >> 15) & 1), xb = (b >> 16) + ((b >> 15) & 1);
                for (int x = xa; x <= xb; x++)
                    At(x) = Source(x);
            } else {
                const int l = a >> 16, r = b >> 16;
                // The left weight e runs from 0 to 32, with 32 for a crossing on a whole pixel;
                // the right weight d runs from 0 to 31.
                const int e = (65536 - (a & 0xFFFF)) >> 11, d = (b >> 11) & 31;
                // With both crossings in one pixel the weights are averaged. The result is at most
                // (32 + 31) / 2 = 31, so such a pixel is always blended, never simply overwritten.
                if (l == r) {
                    if ((e + d) >> 1)
                        At(l) = Blend32(At(l), Source(l), (e + d) >> 1);
                } else {
                    if (e)
                        At(l) = e == 32 ? Source(l) : Blend32(At(l), Source(l), e);
                    // The fraction of b falls into the column after r; column r itself is painted
                    // whole by the loop below.
                    if (d)
                        At(r + 1) = Blend32(At(r + 1), Source(r + 1), d);
                    for (int x = l + 1; x <= r; x++)
                        At(x) = Source(x);
                }
            }
            // The order must match the tests on nRoutine above: below 2 is a plain colour, and odd
            // numbers are anti-aliased.
            static const ZQSPANROUTINE aRoutines[4] = {ZQSpanSolid, ZQSpanSolidAA, ZQSpanPattern,
                                                       ZQSpanPatternAA};
            aRoutines[nRoutine](aRow.data() + nOffset, a, b, nColor, y);
            ASSERT_EQ(aRow, aWant) << "routine " << nRoutine << " case " << nCase;
        }
    }
    ZQSetSpanTextureOrigin(0, 0);
    ZQSetSpanTexture(nullptr);
}
