// The span rasterizers: exact pixel tables of the edge walk and the span rules, and every
// member against the slow reference on random polygons.
#include "lumora/modules/zq3d/model/3d/zq3draster.h"

#include "raster3dfixture.h"
#include "raster3dref.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{

const MathTables3D theRasterTables;
const int aAllEntries[] = {0, 1, 2, 3, 4, 5, 6, 7, REF_TINT, REF_FLAT};

const int32_t ONE = 0x10000;

// The columns of row y that hold colour w, as "a-b" runs.
std::string Runs(const FRAME3D& f, int y, WORD w)
{
    std::string s;
    for (int x = 0; x < f.nWidth; x++) {
        if (f.Pixel(x, y) != w)
            continue;
        int x0 = x;
        while (x + 1 < f.nWidth && f.Pixel(x + 1, y) == w)
            x++;
        s += (s.empty() ? "" : " ") + std::to_string(x0) + "-" + std::to_string(x);
    }
    return s;
}

void Draw(ZQ3DRASTERIZER pfn, POLY3D p, FRAME3D& f)
{
    ZQ3DTARGET t = f.Target();
    pfn(&p.poly, &t);
}

} // namespace

TEST(SPANRASTER, HorizontalTopEdgeStartsLeftDrawsTopNotBottom)
{
    FRAME3D f(32, 16);
    // Top edge from x 12 to x 4 on row 2 (given right first), apex on row 10.
    POLY3D p({{12, 2, ONE, 0, 0}, {8, 10, ONE, 0, 0}, {4, 2, ONE, 0, 0}}, nullptr, 0x1234);
    int nBottom;
    EXPECT_EQ(ZQ3DFindTop(p.poly, &nBottom), 2);
    EXPECT_EQ(nBottom, 10);
    Draw(RasterFlatZ, p, f);
    EXPECT_EQ(Runs(f, 1, 0x1234), "");
    EXPECT_EQ(Runs(f, 2, 0x1234), "4-12");
    EXPECT_EQ(Runs(f, 9, 0x1234), "7-8");
    EXPECT_EQ(Runs(f, 10, 0x1234), "");
}

TEST(SPANRASTER, EqualCornersTakeTheEarlierAsTop)
{
    POLY3D p({{5, 0, ONE, 0, 0}, {9, 8, ONE, 0, 0}, {5, 0, ONE, 0, 0}, {1, 8, ONE, 0, 0}});
    int nBottom;
    EXPECT_EQ(ZQ3DFindTop(p.poly, &nBottom), 0);
    POLY3D q({{9, 8, ONE, 0, 0}, {3, 0, ONE, 0, 0}, {3, 0, ONE, 0, 0}, {1, 8, ONE, 0, 0}});
    EXPECT_EQ(ZQ3DFindTop(q.poly, &nBottom), 1);
}

// A vertical edge at x 10 and a slanted one moving half a pixel a row (8 over 16 rows: the
// reciprocal of 16 is exact), so row k has RX - LX = k/2 in one winding and -k/2 in the other.
TEST(SPANRASTER, SpanWidthRulesOnBothWindings)
{
    struct CASE {
        int nRow;
        const char* szPositive;
        const char* szNegative;
    };
    static const CASE aCases[] = {
        {0, "", ""},            // width 0: nothing
        {1, "", "10-10"},       // 0.5: nothing; -0.5: one pixel at RX's column
        {2, "10-11", "10-10"},  // 1.0: two; -1.0: one
        {4, "10-12", "10-11"},  // 2.0: three; -2.0: two
        {5, "10-12", "10-12"},  // 2.5 and -2.5: three
        {15, "10-17", "10-17"}, // 7.5: eight
    };
    FRAME3D fPos(32, 20), fNeg(32, 20);
    Draw(RasterFlatZ,
         POLY3D({{10, 0, ONE, 0, 0}, {18, 16, ONE, 0, 0}, {10, 16, ONE, 0, 0}}, nullptr, 7), fPos);
    Draw(RasterFlatZ,
         POLY3D({{10, 0, ONE, 0, 0}, {10, 16, ONE, 0, 0}, {18, 16, ONE, 0, 0}}, nullptr, 7), fNeg);
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nRow);
        EXPECT_EQ(Runs(fPos, c.nRow, 7), c.szPositive);
        EXPECT_EQ(Runs(fNeg, c.nRow, 7), c.szNegative);
    }
    EXPECT_EQ(Runs(fPos, 16, 7), "");
}

TEST(SPANRASTER, LongEdgeStepsByTheTruncatedReciprocal)
{
    // 0 -> 300 over 300 rows: reciprocal[300] = 218, so the step is 65400 and the edge ends
    // 0.6 pixel short; the next edge starts at its vertex again.
    FRAME3D f(320, 402);
    Draw(RasterFlatZ,
         POLY3D({{0, 0, ONE, 0, 0}, {300, 300, ONE, 0, 0}, {0, 400, ONE, 0, 0}}, nullptr, 9), f);
    EXPECT_EQ(Runs(f, 1, 9), "");        // 65400 / 65536: width 0 on the first row below
    EXPECT_EQ(Runs(f, 299, 9), "0-298"); // 299 * 65400 = 298.4 pixels
    EXPECT_EQ(Runs(f, 300, 9), "0-300"); // the vertex itself
    EXPECT_EQ(Runs(f, 399, 9), "0-3");
}

TEST(SPANRASTER, DepthStepsAcrossASpan)
{
    for (int nEntry : aAllEntries) {
        SCOPED_TRACE(RasterName(nEntry));
        FRAME3D f(16, 4);
        auto pTex = PositionTexture(32, 32);
        // One row: 4 pixels from z 1.0 to 2.0 (the right chain's end values).
        Draw(RasterOfEntry(nEntry),
             POLY3D({{0, 0, ONE, 0, 0},
                     {3, 0, 2 * ONE, 0, 0},
                     {3, 1, 2 * ONE, 0, 0},
                     {0, 1, ONE, 0, 0}},
                    pTex.get()),
             f);
        bool bWritesDepth = nEntry != REF_TINT;
        if (nEntry == 2 || nEntry == 3 || nEntry == 6 || nEntry == 7) {
            // One-over-z steps linearly (0x200000 to 0x100000): z is its reciprocal.
            for (int x = 0; x < 4; x++)
                EXPECT_NEAR(f.Depth(x, 0), ((int64_t(1) << 37) / (0x200000 - 0x40000 * x)) >> 5, 1)
                    << x;
        } else if (bWritesDepth) {
            EXPECT_EQ(f.Depth(0, 0), 0x800);
            EXPECT_EQ(f.Depth(1, 0), 0xA00);
            EXPECT_EQ(f.Depth(2, 0), 0xC00);
            EXPECT_EQ(f.Depth(3, 0), 0xE00);
        } else {
            EXPECT_EQ(f.Depth(0, 0), 0xFFFF);
        }
        EXPECT_EQ(f.Depth(4, 0), 0xFFFF);
        EXPECT_EQ(f.Depth(0, 1), 0xFFFF);
    }
}

TEST(SPANRASTER, EqualDepthKeepsTheOldPixelOnlyWithTheTest)
{
    for (int nEntry : aAllEntries) {
        SCOPED_TRACE(RasterName(nEntry));
        auto pTex = PositionTexture(64, 64);
        for (int i = 0; i < 64 * 64; i++)
            pTex->pTexels[i] = 0x0F0F;
        // The face drawn once gives the stored depth; its pixels are then painted over.
        FRAME3D f(16, 8, 0x1111);
        POLY3D p({{0, 0, ONE, 0, 0}, {8, 0, ONE, 0, 0}, {8, 4, ONE, 0, 0}, {0, 4, ONE, 0, 0}},
                 pTex.get(), 0x0F0F);
        if (nEntry != REF_TINT)
            Draw(RasterOfEntry(nEntry), p, f);
        else
            Draw(RasterFlatZ, p, f);
        WORD wStored = f.Depth(3, 2);
        EXPECT_LT(wStored, 0xFFFF);
        std::fill(f.aFrame.begin(), f.aFrame.end(), 0x1111);
        Draw(RasterOfEntry(nEntry), p, f);
        bool bTested = nEntry >= 4;
        EXPECT_EQ(f.Pixel(3, 2), bTested ? 0x1111 : 0x0F0F);
        // One unit nearer: every member draws.
        f.Fill(0x1111, WORD(wStored + 1));
        Draw(RasterOfEntry(nEntry), p, f);
        EXPECT_EQ(f.Pixel(3, 2), nEntry == REF_TINT ? WORD((0x1111 & 0x07FF) | 0xF800) : 0x0F0F);
        EXPECT_EQ(f.Depth(3, 2), nEntry == REF_TINT ? wStored + 1 : wStored);
    }
}

TEST(SPANRASTER, TextureCoordinatesWrap)
{
    auto pTex = PositionTexture(64, 64);
    FRAME3D f(8, 4);
    // Every corner at u = -1.0, v = 64.5: column 63, row 0.
    Draw(RasterTexAffine,
         POLY3D({{0, 0, ONE, -ONE, 64 * ONE + ONE / 2},
                 {2, 0, ONE, -ONE, 64 * ONE + ONE / 2},
                 {2, 2, ONE, -ONE, 64 * ONE + ONE / 2},
                 {0, 2, ONE, -ONE, 64 * ONE + ONE / 2}},
                pTex.get()),
         f);
    EXPECT_EQ(f.Pixel(0, 0), 63);
    EXPECT_EQ(f.Pixel(2, 1), 63);
}

// u = 0.8125, v = 0.5625 everywhere: an offset of 1/8 reads (0, 0), 1/4 reads (1, 0), 1/2 (1, 1).
TEST(SPANRASTER, DitherOffsetsFollowRowAndColumnParity)
{
    const WORD EIGHTH = 0, QUARTER = 1, HALF = 32 + 1;
    for (int nEntry : {1, 3, 5, 7}) {
        for (int nStart : {2, 3}) {
            SCOPED_TRACE(std::string(RasterName(nEntry)) + " from column " +
                         std::to_string(nStart));
            auto pTex = PositionTexture(32, 32);
            FRAME3D f(16, 4);
            int32_t u = 0xD000, v = 0x9000; // clear of texel edges by 1/16 either way
            Draw(RasterOfEntry(nEntry),
                 POLY3D({{nStart, 0, ONE, u, v},
                         {nStart + 6, 0, ONE, u, v},
                         {nStart + 6, 2, ONE, u, v},
                         {nStart, 2, ONE, u, v}},
                        pTex.get()),
                 f);
            for (int x = nStart; x <= nStart + 6; x++) {
                EXPECT_EQ(f.Pixel(x, 0), x % 2 == 0 ? QUARTER : EIGHTH) << x;
                EXPECT_EQ(f.Pixel(x, 1), x % 2 == 0 ? EIGHTH : HALF) << x;
            }
        }
    }
}

TEST(SPANRASTER, TintLeavesTheDepthBuffer)
{
    FRAME3D f(16, 8);
    POLY3D far({{0, 0, 4 * ONE, 0, 0},
                {12, 0, 4 * ONE, 0, 0},
                {12, 6, 4 * ONE, 0, 0},
                {0, 6, 4 * ONE, 0, 0}},
               nullptr, 0x001F);
    POLY3D tint({{0, 0, ONE, 0, 0}, {12, 0, ONE, 0, 0}, {12, 6, ONE, 0, 0}, {0, 6, ONE, 0, 0}});
    POLY3D mid({{0, 0, 2 * ONE, 0, 0},
                {6, 0, 2 * ONE, 0, 0},
                {6, 6, 2 * ONE, 0, 0},
                {0, 6, 2 * ONE, 0, 0}},
               nullptr, 0x07E0);
    Draw(RasterFlatZ, far, f);
    Draw(RasterTintZ, tint, f);
    EXPECT_EQ(f.Pixel(3, 3), 0xF81F); // blue kept, red replaced
    EXPECT_EQ(f.Depth(3, 3), 4 * ONE >> 5);
    Draw(RasterFlatZ, mid, f);
    EXPECT_EQ(f.Pixel(3, 3), 0x07E0); // behind the tint, in front of the far face
    EXPECT_EQ(f.Pixel(9, 3), 0xF81F);
}

TEST(SPANRASTER, UnsupportedTexturesDrawNothing)
{
    struct CASE {
        int nWidth, nHeight;
        bool bDrawn;
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {16, 16, false, "exponent 4"},
        {48, 48, false, "not a power of two: exponent -1"},
        {64, 32, false, "64 x 32 would be read as 64 x 64"},
        {512, 512, false, "exponent 9"},
        {32, 32, true, "32"},
        {256, 256, true, "256"},
    };
    for (const CASE& c : aCases) {
        auto pTex = PositionTexture(c.nWidth, c.nHeight);
        for (int nEntry : aAllEntries) {
            SCOPED_TRACE(std::string(c.szWhy) + " " + RasterName(nEntry));
            FRAME3D f(16, 8, 0x1111);
            Draw(RasterOfEntry(nEntry),
                 POLY3D({{0, 0, ONE, 0, 0}, {8, 0, ONE, 0, 0}, {8, 4, ONE, 0, 0}}, pTex.get(),
                        0x2222),
                 f);
            EXPECT_EQ(f.Pixel(4, 1) != 0x1111, c.bDrawn);
        }
    }
    // No texture: the textured members draw nothing, flat and tint draw.
    for (int nEntry : aAllEntries) {
        SCOPED_TRACE(RasterName(nEntry));
        FRAME3D f(16, 8, 0x1111);
        Draw(RasterOfEntry(nEntry),
             POLY3D({{0, 0, ONE, 0, 0}, {8, 0, ONE, 0, 0}, {8, 4, ONE, 0, 0}}, nullptr, 0x2222), f);
        EXPECT_EQ(f.Pixel(4, 1) != 0x1111, nEntry >= REF_TINT);
    }
}

TEST(SPANRASTER, RowAsWideAsThePitchEndsThePolygon)
{
    // Widens by a pixel a row past the frame's right edge: row 8 would be 16 wide on a pitch
    // of 16, so it and every row below stay undrawn.
    FRAME3D f(16, 13);
    Draw(RasterFlatZ,
         POLY3D({{0, 0, ONE, 0, 0},
                 {8, 0, ONE, 0, 0},
                 {16, 8, ONE, 0, 0},
                 {16, 12, ONE, 0, 0},
                 {0, 12, ONE, 0, 0}},
                nullptr, 5),
         f);
    EXPECT_EQ(Runs(f, 0, 5), "0-8");
    EXPECT_EQ(Runs(f, 7, 5), "0-15");
    for (int y = 8; y < 13; y++)
        EXPECT_EQ(Runs(f, y, 5), "") << y;
}

TEST(SPANRASTER, SpansLongerThanTheReciprocalTable)
{
    // A layer of 1100 pixels: spans and edges beyond 1023 divide instead of reading the table.
    for (int nEntry : aAllEntries) {
        SCOPED_TRACE(RasterName(nEntry));
        auto pTex = PositionTexture(64, 64);
        FRAME3D f(1100, 1100), g(1100, 1100);
        POLY3D p({{0, 0, ONE, 0, 0},
                  {1090, 0, 3 * ONE, 640 * ONE, 0},
                  {1090, 1080, 3 * ONE, 640 * ONE, 640 * ONE},
                  {0, 1080, ONE, 0, 640 * ONE}},
                 pTex.get(), 3);
        Draw(RasterOfEntry(nEntry), p, f);
        ZQ3DTARGET t = g.Target();
        RefRaster(nEntry, p.poly, t);
        EXPECT_TRUE(f.aFrame == g.aFrame);
        EXPECT_TRUE(f.aDepth == g.aDepth);
        EXPECT_NE(f.Pixel(1080, 1070), 0);
    }
}

// Spans at every alignment and length, over a depth pattern that lets one pixel of a pair pass
// and the other fail.
TEST(SPANRASTER, PairsAndLoosePixelsMatchTheReference)
{
    auto pTex = PositionTexture(32, 32);
    for (int nEntry : aAllEntries) {
        for (int nStart = 0; nStart < 4; nStart++) {
            for (int nLength = 2; nLength <= 40; nLength++) {
                SCOPED_TRACE(std::string(RasterName(nEntry)) + " at " + std::to_string(nStart) +
                             " length " + std::to_string(nLength));
                FRAME3D f(64, 3), g(64, 3);
                for (int i = 0; i < 64 * 3; i++) {
                    f.aDepth[i] = g.aDepth[i] = (i * 7) % 3 ? 0x900 : 0x700;
                    f.aFrame[i] = g.aFrame[i] = WORD(i * 0x9E37);
                }
                int x1 = nStart + nLength - 1;
                POLY3D p({{nStart, 0, ONE, 0, 0},
                          {x1, 0, 2 * ONE, 31 * ONE, 5 * ONE},
                          {x1, 2, 2 * ONE, 31 * ONE, 9 * ONE},
                          {nStart, 2, ONE, 0, 4 * ONE}},
                         pTex.get(), 0x4321);
                Draw(RasterOfEntry(nEntry), p, f);
                ZQ3DTARGET t = g.Target();
                RefRaster(nEntry, p.poly, t);
                ASSERT_TRUE(f.aFrame == g.aFrame);
                ASSERT_TRUE(f.aDepth == g.aDepth);
            }
        }
    }
}

TEST(SPANRASTER, RandomPolygonsMatchTheReference)
{
    std::mt19937 rng(57);
    std::uniform_int_distribution<int> dx(0, 239), dy(0, 199), dz(0x2000, 31 * ONE);
    std::uniform_int_distribution<int> duv(-300 * ONE, 300 * ONE);
    std::vector<std::unique_ptr<ZQ3DTEXTURE>> aTex;
    for (int s : {32, 64, 128, 256})
        aTex.push_back(PositionTexture(s, s));
    FRAME3D f(240, 200), g(240, 200);
    for (int nTry = 0; nTry < 3000; nTry++) {
        int nEntry = aAllEntries[nTry % 10];
        SCOPED_TRACE(std::string(RasterName(nEntry)) + " try " + std::to_string(nTry));
        // A triangle in either winding, or a convex quadrilateral (a triangle with a cut corner).
        CORNER3D a{dx(rng), dy(rng), dz(rng), duv(rng), duv(rng)};
        CORNER3D b{dx(rng), dy(rng), dz(rng), duv(rng), duv(rng)};
        CORNER3D c{dx(rng), dy(rng), dz(rng), duv(rng), duv(rng)};
        ZQ3DTEXTURE* pTex = aTex[(nTry / 10) % 4].get();
        CORNER3D m{(a.x + c.x) / 2, (a.y + c.y) / 2, (a.z + c.z) / 2, a.u / 2 + c.u / 2,
                   a.v / 2 + c.v / 2};
        CORNER3D n{(b.x + a.x) / 2, (b.y + a.y) / 2, (b.z + a.z) / 2, b.u / 2 + a.u / 2,
                   b.v / 2 + a.v / 2};
        POLY3D p = nTry % 3 == 0 ? POLY3D({n, b, c, m}, pTex, WORD(nTry))
                                 : POLY3D({a, b, c}, pTex, WORD(nTry));
        f.Fill(0x5555, WORD(0x8000 + nTry));
        g.Fill(0x5555, WORD(0x8000 + nTry));
        Draw(RasterOfEntry(nEntry), p, f);
        ZQ3DTARGET t = g.Target();
        RefRaster(nEntry, p.poly, t);
        ASSERT_TRUE(f.aFrame == g.aFrame);
        ASSERT_TRUE(f.aDepth == g.aDepth);
    }
}
