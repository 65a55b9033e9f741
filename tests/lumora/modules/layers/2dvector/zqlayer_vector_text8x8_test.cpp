// The built-in 8 x 8 text of the debug overlay: the glyph rows as drawn, black cells, the upper
// half of the code page, and cells clipped at the layer's edges.
#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"
#include "tests/lumora/modules/layers/2dvector/raster_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

const ZQPIXEL INK = 0xFFE0, BACK = 0x1234;

// One glyph cell of the canvas as rows: '#' ink, '.' black, '?' anything else.
std::vector<std::string> Cell(CANVAS& c, int x, int y)
{
    std::vector<std::string> a;
    for (int r = 0; r < 8; r++) {
        std::string s;
        for (int b = 0; b < 8; b++) {
            ZQPIXEL p = c.At(x + b, y + r);
            s += p == INK ? '#' : p == 0 ? '.' : '?';
        }
        a.push_back(s);
    }
    return a;
}

// The rows of a glyph as bytes, bit 7 leftmost.
std::vector<std::string> Rows(std::initializer_list<int> a)
{
    std::vector<std::string> r;
    for (int v : a) {
        std::string s;
        for (int b = 7; b >= 0; b--)
            s += (v >> b) & 1 ? '#' : '.';
        r.push_back(s);
    }
    return r;
}

} // namespace

TEST(DEBUGTEXT, GlyphsAreDrawnOnBlackCellsEightPixelsApart)
{
    VECTORFIXTURE f(40, 20);
    std::fill(f.canvas.Pixels(), f.canvas.Pixels() + 40 * 20, BACK);
    f.layer.pTargetPixels = f.canvas.Pixels();
    f.layer.nTargetStride = 40;
    f.layer.DrawText8x8(3, 2, "A0", INK);
    EXPECT_EQ(Cell(f.canvas, 3, 2), Rows({0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0x00}));
    EXPECT_EQ(Cell(f.canvas, 11, 2), Rows({0x7C, 0xC6, 0xCE, 0xD6, 0xE6, 0xC6, 0x7C, 0x00}));
    EXPECT_EQ(f.canvas.At(2, 2), BACK) << "nothing left of the text";
    EXPECT_EQ(f.canvas.At(19, 2), BACK) << "nothing right of it";
    EXPECT_EQ(f.canvas.At(3, 10), BACK) << "nothing below it";
    EXPECT_EQ(f.canvas.Count(BACK) + f.canvas.Count(INK) + f.canvas.Count(0), 40 * 20);
    EXPECT_EQ(f.canvas.Count(BACK), 40 * 20 - 2 * 64);

    // An empty text draws nothing; a second text in the same place replaces the first in its
    // cells, ink and black alike.
    std::vector<ZQPIXEL> aBefore(f.canvas.Pixels(), f.canvas.Pixels() + 40 * 20);
    f.layer.DrawText8x8(3, 2, "", INK);
    EXPECT_EQ(std::vector<ZQPIXEL>(f.canvas.Pixels(), f.canvas.Pixels() + 40 * 20), aBefore);
    f.layer.DrawText8x8(3, 2, "0", INK);
    EXPECT_EQ(Cell(f.canvas, 3, 2), Cell(f.canvas, 11, 2));
    f.layer.DrawText8x8(3, 2, " ", INK);
    EXPECT_EQ(Cell(f.canvas, 3, 2), Rows({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(f.canvas.GuardsIntact());
}

TEST(DEBUGTEXT, TheUpperHalfOfTheCodePageHasItsOwnGlyphs)
{
    VECTORFIXTURE f(16, 8);
    f.layer.pTargetPixels = f.canvas.Pixels();
    f.layer.nTargetStride = 16;
    std::set<std::vector<std::string>> aSeen;
    int nInked = 0;
    for (int c = 128; c < 256; c++) {
        const char sz[2] = {char(c), 0};
        f.layer.DrawText8x8(0, 0, sz, INK);
        std::vector<std::string> a = Cell(f.canvas, 0, 0);
        bool bInk = false;
        for (const std::string& s : a)
            bInk |= s.find('#') != std::string::npos;
        nInked += bInk;
        aSeen.insert(a);
    }
    EXPECT_EQ(nInked, 127) << "all but the last, the no-break space";
    EXPECT_GT(aSeen.size(), 120u) << "distinct glyphs";
    // 0xDB is the full block.
    f.layer.DrawText8x8(0, 0, "\xDB", INK);
    EXPECT_EQ(f.canvas.Count(INK), 64);
}

TEST(DEBUGTEXT, CellsAreClippedToTheLayer)
{
    VECTORFIXTURE f(20, 10);
    f.layer.pTargetPixels = f.canvas.Pixels();
    f.layer.nTargetStride = 20;
    struct CASE {
        int x, y;
    } aCases[] = {{-5, -5}, {15, 5}, {-8, 0}, {20, 0}, {0, 10}, {-100, -100}, {16, -3}};
    for (const CASE& c : aCases) {
        f.layer.DrawText8x8(c.x, c.y, "\xDB\xDB\xDB", INK);
        EXPECT_TRUE(f.canvas.GuardsIntact()) << c.x << "," << c.y;
    }
    std::fill(f.canvas.Pixels(), f.canvas.Pixels() + 200, BACK);
    f.layer.DrawText8x8(15, 5, "\xDB", INK);
    EXPECT_EQ(f.canvas.Count(INK), 5 * 5) << "the part inside";
}
