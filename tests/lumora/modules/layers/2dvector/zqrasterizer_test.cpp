#include "lumora/modules/layers/2dvector/zqrasterizer.h"

#include "lumora/modules/layers/2dvector/zqrenderbuf.h"
#include "lumora/platform/zqmemory.h"
#include "tests/lumora/modules/layers/2dvector/raster_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>
#include <cstring>

static const ZQFILLCOLOR WHITE = {255, 255, 255, 255};

struct RULECASE {
    int nRule;
    double dGamma; // 0 = built-in table
    const char* szWhy;
};

static const RULECASE aRuleCases[] = {
    {ZQFILL_NONZERO, 0, "non-zero, built-in gamma"},
    {ZQFILL_EVENODD, 0, "even-odd, built-in gamma"},
    {ZQFILL_NONZERO, 1.3, "non-zero, gamma 1.3"},
    {ZQFILL_EVENODD, 1.3, "even-odd, gamma 1.3"},
};

static void Configure(ZQRASTERIZER& rast, const RULECASE& c)
{
    rast.SetFillRule(c.nRule);
    if (c.dGamma)
        rast.SetGamma(c.dGamma);
}

TEST(ZQRASTERIZER, WholePixelSquareCoversExactlyItsPixels)
{
    for (const RULECASE& c : aRuleCases) {
        SCOPED_TRACE(c.szWhy);
        CANVAS canvas(32, 32);
        COVERAGE_RECORDER rec(&canvas.renderBuf);
        ZQRASTERIZER rast;
        Configure(rast, c);
        AddPolygon(rast, Rect(10, 10, 20, 20));
        rast.Render(&rec, WHITE);
        EXPECT_EQ(rec.Count(255), 100);
        EXPECT_EQ(rec.Count(-1), 32 * 32 - 100);
        EXPECT_EQ(rec.At(10, 10), 255);
        EXPECT_EQ(rec.At(19, 19), 255);
    }
}

TEST(ZQRASTERIZER, HalfPixelEdgesGiveGammaOfHalfCoverage)
{
    struct CASE {
        double dGamma;
        int nExpected;
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {0, 85, "built-in table maps 128 to 85"},
        {1.3, 104, "gamma 1.3 maps 128 to 104"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        CANVAS canvas(32, 32);
        COVERAGE_RECORDER rec(&canvas.renderBuf);
        ZQRASTERIZER rast;
        if (c.dGamma)
            rast.SetGamma(c.dGamma);
        AddPolygon(rast, Rect(10.5, 10, 20.5, 20));
        rast.Render(&rec, WHITE);
        for (int y = 10; y < 20; y++) {
            EXPECT_EQ(rec.At(10, y), c.nExpected);
            EXPECT_EQ(rec.At(20, y), c.nExpected);
            for (int x = 11; x < 20; x++)
                EXPECT_EQ(rec.At(x, y), 255);
        }
        EXPECT_EQ(rec.Count(-1), 32 * 32 - 110);
    }
}

TEST(ZQRASTERIZER, GammaExponentTable)
{
    ZQRASTERIZER rast;
    rast.SetGamma(1.3);
    const BYTE* pGamma = rast.GetGamma();
    EXPECT_EQ(pGamma[1], 0);
    EXPECT_EQ(pGamma[3], 0);
    EXPECT_EQ(pGamma[128], 104);
    EXPECT_EQ(pGamma[255], 255);
}

TEST(ZQRASTERIZER, OverlapIsUnionUnderNonZeroAndHoleUnderEvenOdd)
{
    struct CASE {
        int nRule;
        int nOverlapCover; // -1: not handed out
        int nCovered;
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {ZQFILL_NONZERO, 255, 100 + 100 - 25, "union"},
        {ZQFILL_EVENODD, -1, 100 + 100 - 50, "overlap left empty"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        CANVAS canvas(32, 32);
        COVERAGE_RECORDER rec(&canvas.renderBuf);
        ZQRASTERIZER rast;
        rast.SetFillRule(c.nRule);
        AddPolygon(rast, Rect(5, 5, 15, 15));
        AddPolygon(rast, Rect(10, 10, 20, 20));
        rast.Render(&rec, WHITE);
        EXPECT_EQ(rec.At(12, 12), c.nOverlapCover);
        EXPECT_EQ(rec.At(6, 6), 255);
        EXPECT_EQ(rec.At(18, 18), 255);
        EXPECT_EQ(rec.Count(255), c.nCovered);
    }
}

TEST(ZQRASTERIZER, OrientationAndImplicitCloseDoNotMatter)
{
    const std::vector<PT> aClockwise = {{3.3, 2.7}, {20.1, 4.2}, {15.6, 17.9}, {3.3, 2.7}};
    const std::vector<PT> aCounter = {{3.3, 2.7}, {15.6, 17.9}, {20.1, 4.2}, {3.3, 2.7}};
    const std::vector<PT> aOpen = {{3.3, 2.7}, {20.1, 4.2}, {15.6, 17.9}};
    std::vector<std::vector<int>> aResults;
    for (const auto* pPath : {&aClockwise, &aCounter, &aOpen}) {
        CANVAS canvas(24, 24);
        COVERAGE_RECORDER rec(&canvas.renderBuf);
        ZQRASTERIZER rast;
        AddPolygon(rast, *pPath);
        rast.Render(&rec, WHITE);
        aResults.push_back(rec.aCover);
    }
    EXPECT_EQ(aResults[0], aResults[1]) << "clockwise vs counter-clockwise";
    EXPECT_EQ(aResults[0], aResults[2]) << "closed vs open";
}

TEST(ZQRASTERIZER, SolidModePaintsEveryTouchedPixel)
{
    CANVAS canvas(32, 32);
    ZQSPANRENDERER solid(&canvas.renderBuf, ZQSPAN_SOLID);
    ZQRASTERIZER rast;
    AddPolygon(rast, Rect(10.5, 10, 20.5, 20));
    rast.Render(&solid, {255, 0, 0, 255});
    EXPECT_EQ(canvas.Count(0xF800), 11 * 10);
    EXPECT_EQ(canvas.At(10, 10), 0xF800);
    EXPECT_EQ(canvas.At(20, 19), 0xF800);
    EXPECT_EQ(canvas.At(21, 15), 0);
}

TEST(ZQRASTERIZER, AlphaModeWhiteHalfAlphaOverBlack)
{
    CANVAS canvas(32, 32);
    ZQSPANRENDERER alpha(&canvas.renderBuf, ZQSPAN_ALPHABLEND);
    ZQRASTERIZER rast;
    AddPolygon(rast, Rect(10, 10, 20, 20));
    rast.Render(&alpha, {255, 255, 255, 128});
    EXPECT_EQ(canvas.At(15, 15), 0x7BEF);
    EXPECT_EQ(canvas.Count(0x7BEF), 100);
}

TEST(ZQRASTERIZER, AlphaModeNeverTreatsFullCoverageAsOpaque)
{
    CANVAS canvas(8, 8, 0xFFFF);
    ZQSPANRENDERER alpha(&canvas.renderBuf, ZQSPAN_ALPHABLEND);
    ZQRASTERIZER rast;
    AddPolygon(rast, Rect(0, 0, 8, 8));
    rast.Render(&alpha, {0, 0, 0, 255});
    // 255 x 255 keeps 511/65536 of white: 248 * 511 / 65536 < 8, so black after truncation.
    EXPECT_EQ(canvas.At(3, 3), 0x0000);
}

TEST(ZQRASTERIZER, TextureOriginPlacesTexelZeroThere)
{
    std::vector<ZQPIXEL> aTexture(32 * 32);
    for (int i = 0; i < 32 * 32; i++)
        aTexture[i] = ZQPIXEL(i + 1);
    for (ZQPATTERNKIND nKind : {ZQPATTERN_COPY, ZQPATTERN_BLEND}) {
        SCOPED_TRACE(nKind == ZQPATTERN_COPY ? "copy" : "blend");
        CANVAS canvas(48, 48);
        ZQPATTERNRENDERER pattern(&canvas.renderBuf, nKind);
        pattern.SetTexture(aTexture.data(), 5, 5, 3);
        ZQRASTERIZER rast;
        AddPolygon(rast, Rect(0, 0, 48, 48));
        rast.Render(&pattern, WHITE);
        EXPECT_EQ(canvas.At(5, 3), aTexture[0]);
        EXPECT_EQ(canvas.At(6, 3), aTexture[1]);
        EXPECT_EQ(canvas.At(5, 4), aTexture[32]);
        EXPECT_EQ(canvas.At(4, 3), aTexture[31]) << "wraps left";
        EXPECT_EQ(canvas.At(37, 35), aTexture[0]) << "repeats every 32";
    }
}

TEST(ZQRASTERIZER, PathBeyondTheBufferIsDrawnOnlyInside)
{
    CANVAS canvas(16, 12);
    ZQSPANRENDERER solid(&canvas.renderBuf, ZQSPAN_COVERBLEND);
    ZQRASTERIZER rast;
    AddPolygon(rast, {{-30.5, -20.25}, {40.75, -3}, {25, 30}, {-8, 40}});
    rast.Render(&solid, WHITE);
    EXPECT_TRUE(canvas.GuardsIntact());
    EXPECT_EQ(canvas.At(0, 0), 0xFFFF);
    EXPECT_EQ(canvas.At(15, 11), 0xFFFF);
}

TEST(ZQRASTERIZER, SecondRenderDrawsTheSameCoverageAgain)
{
    CANVAS canvas(24, 24);
    COVERAGE_RECORDER first(&canvas.renderBuf), second(&canvas.renderBuf);
    ZQRASTERIZER rast;
    AddPolygon(rast, {{2.2, 3.9}, {21.7, 1.1}, {12.4, 22.8}});
    rast.Render(&first, WHITE);
    rast.Render(&second, WHITE);
    EXPECT_EQ(first.aCover, second.aCover);
    EXPECT_GT(first.Count(255), 50);
}

TEST(ZQRASTERIZER, LineAfterRenderIsIgnoredAndMoveStartsAfresh)
{
    CANVAS canvas(32, 32);
    COVERAGE_RECORDER rec(&canvas.renderBuf);
    ZQRASTERIZER rast;
    AddPolygon(rast, Rect(2, 2, 6, 6));
    rast.Render(&rec, WHITE);
    rast.LineTo(30 * 256, 30 * 256); // ignored: the path was rendered
    rec.Clear();
    rast.Render(&rec, WHITE);
    EXPECT_EQ(rec.Count(255), 16);
    AddPolygon(rast, Rect(10, 10, 12, 12));
    rec.Clear();
    rast.Render(&rec, WHITE);
    EXPECT_EQ(rec.Count(255), 4);
    EXPECT_EQ(rec.At(3, 3), -1) << "the first path's cells were reset";
}

TEST(ZQRASTERIZER, EmptyPathRendersNothingAndKeepsCollecting)
{
    CANVAS canvas(16, 16);
    COVERAGE_RECORDER rec(&canvas.renderBuf);
    ZQRASTERIZER rast;
    rast.Render(&rec, WHITE);
    AddPolygon(rast, {{3, 3}, {9, 3}}); // degenerate: encloses nothing
    rast.Render(&rec, WHITE);
    EXPECT_EQ(rec.Count(-1), 16 * 16);
    EXPECT_TRUE(rast.IsCollecting());
    AddPolygon(rast, Rect(1, 1, 3, 3));
    rast.Render(&rec, WHITE);
    EXPECT_EQ(rec.Count(255), 4);
}

TEST(ZQRASTERIZER, HugeCoordinatesAreClampedNotWrapped)
{
    // Points far outside any target: cells must neither overflow 16 bits nor wrap around
    // into the visible rows.
    CANVAS canvas(40, 30);
    ZQSPANRENDERER blend(&canvas.renderBuf, ZQSPAN_COVERBLEND);
    ZQRASTERIZER rast;
    rast.MoveTo(INT32_MIN / 2, 10 * 256);
    rast.LineTo(INT32_MAX / 2, 10 * 256);
    rast.LineTo(INT32_MAX / 2, 20 * 256);
    rast.LineTo(INT32_MIN / 2, 20 * 256);
    rast.Render(&blend, WHITE);
    EXPECT_TRUE(canvas.GuardsIntact());
    EXPECT_EQ(canvas.Count(0xFFFF), 40 * 10);
    EXPECT_EQ(canvas.At(0, 9), 0);
    EXPECT_EQ(canvas.At(39, 20), 0);

    CANVAS tall(8, 8);
    ZQSPANRENDERER tallBlend(&tall.renderBuf, ZQSPAN_COVERBLEND);
    rast.MoveTo(1 * 256, INT32_MIN);
    rast.LineTo(3 * 256, INT32_MAX);
    rast.LineTo(INT32_MIN, INT32_MAX);
    rast.Render(&tallBlend, WHITE);
    EXPECT_TRUE(tall.GuardsIntact());
    EXPECT_EQ(tall.At(7, 4), 0) << "right of the steep edge";
    EXPECT_EQ(tall.At(0, 4), 0xFFFF) << "left of it";
}

TEST(ZQRASTERIZER, CellCapDropsCellsWithoutSmearingRows)
{
    // The cap lies beyond the page manager's default 64 MB budget: lift it for this test.
    DWORD nLimitBytes, nReserveBytes;
    GmmGetLimits(&nLimitBytes, &nReserveBytes);
    GmmSetLimits(0, nReserveBytes);
    // A zigzag of tall edges yields far more than the 4,194,304 cells kept.
    CANVAS canvas(64, 64);
    ZQSPANRENDERER blend(&canvas.renderBuf, ZQSPAN_COVERBLEND);
    ZQRASTERIZER rast;
    const int nTop = -16000 * 256, nBottom = 16000 * 256;
    rast.MoveTo(0, nTop);
    for (int i = 0; i < 160; i++) {
        rast.LineTo((i * 2 + 1) * 64, nBottom);
        rast.LineTo((i * 2 + 2) * 64, nTop);
    }
    rast.Render(&blend, WHITE);
    EXPECT_TRUE(canvas.GuardsIntact());
    // Whatever was kept, nothing right of the zigzag (column 40 on) may be painted.
    for (int y = 0; y < 64; y++)
        for (int x = 41; x < 64; x++)
            ASSERT_EQ(canvas.At(x, y), 0) << x << "," << y;
    GmmSetLimits(nLimitBytes, nReserveBytes);
}

// ---------------------------------------------------------------------------------------
// Comparison with a slow double-precision reference.

// Signed integral of the winding number over pixel (px, py), from the polygon's edges.
static double ReferenceWindingArea(const std::vector<PT>& aPts, int px, int py)
{
    double dSum = 0;
    for (size_t i = 0; i < aPts.size(); i++) {
        const PT a = aPts[i], b = aPts[(i + 1) % aPts.size()];
        if (a.y == b.y)
            continue;
        const double dSign = b.y > a.y ? 1 : -1;
        const double y0 = std::max(std::min(a.y, b.y), double(py));
        const double y1 = std::min(std::max(a.y, b.y), double(py + 1));
        if (y1 <= y0)
            continue;
        // f(y) = clamp(px + 1 - x(y), 0, 1) is piecewise linear: split where x(y) = px, px + 1.
        auto X = [&](double y) { return a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y); };
        auto F = [&](double y) { return std::clamp(px + 1 - X(y), 0.0, 1.0); };
        std::vector<double> aCuts = {y0, y1};
        if (b.x != a.x) {
            for (double xc : {double(px), double(px + 1)}) {
                const double yc = a.y + (xc - a.x) * (b.y - a.y) / (b.x - a.x);
                if (yc > y0 && yc < y1)
                    aCuts.push_back(yc);
            }
        }
        std::sort(aCuts.begin(), aCuts.end());
        for (size_t k = 0; k + 1 < aCuts.size(); k++)
            dSum += dSign * (aCuts[k + 1] - aCuts[k]) * (F(aCuts[k]) + F(aCuts[k + 1])) / 2;
    }
    return dSum;
}

static int ReferenceRawCoverage(double dArea, int nRule)
{
    int c = int(std::fabs(dArea) * 256 + 1e-9);
    if (nRule == ZQFILL_EVENODD) {
        c &= 511;
        if (c > 256)
            c = 512 - c;
    }
    return std::min(c, 255);
}

// The cells round each edge's row and column crossings down to 1/256 pixel; a pixel
// crossed by edges may lose or gain up to two 1/256 steps of raw coverage.
TEST(ZQRASTERIZER, RandomPolygonsMatchDoublePrecisionReference)
{
    const int TOLERANCE = 2;
    std::mt19937 rng(20061);
    std::uniform_int_distribution<int> coord(-6 * 256, 46 * 256);
    std::uniform_int_distribution<int> count(3, 12);
    const int W = 40, H = 32;
    int nCompared = 0;
    for (int nCase = 0; nCase < 300; nCase++) {
        const int nRule = nCase & 1;
        std::vector<PT> aPts(count(rng));
        for (PT& p : aPts)
            p = {coord(rng) / 256.0, coord(rng) / 256.0};
        CANVAS canvas(W, H);
        COVERAGE_RECORDER rec(&canvas.renderBuf);
        ZQRASTERIZER rast;
        rast.SetFillRule(nRule);
        AddPolygon(rast, aPts);
        rast.Render(&rec, WHITE);
        const BYTE* pGamma = rast.GetGamma();
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const int c = ReferenceRawCoverage(ReferenceWindingArea(aPts, x, y), nRule);
                const int nGot = std::max(rec.At(x, y), 0);
                const int nLow = pGamma[std::max(c - TOLERANCE, 0)];
                const int nHigh = pGamma[std::min(c + TOLERANCE, 255)];
                ASSERT_TRUE(nGot >= nLow && nGot <= nHigh)
                    << "case " << nCase << " pixel " << x << "," << y << " raw " << c << " got "
                    << nGot;
                nCompared++;
            }
        }
    }
    EXPECT_EQ(nCompared, 300 * W * H);
}

// Every renderer writes what the per-pixel formula says for the coverage handed out.
static ZQPIXEL ExpectedPixel(int nMode, ZQPIXEL d, ZQPIXEL s, int c, int nAlpha)
{
    auto R = [](ZQPIXEL p) { return (p >> 8) & 0xF8; };
    auto G = [](ZQPIXEL p) { return (p >> 3) & 0xFC; };
    auto B = [](ZQPIXEL p) { return (p << 3) & 0xF8; };
    auto Mix = [&](int nScale, int w) {
        const int r = int(R(d) + std::floor(double(R(s) - R(d)) * w / nScale));
        const int g = int(G(d) + std::floor(double(G(s) - G(d)) * w / nScale));
        const int b = int(B(d) + std::floor(double(B(s) - B(d)) * w / nScale));
        return ZQPIXEL(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    };
    switch (nMode) {
    case 0:
        return s;
    case 1:
        return c == 255 ? s : Mix(256, c);
    default:
        return Mix(65536, c * nAlpha);
    }
}

TEST(ZQRASTERIZER, RenderersMatchPerPixelFormulaOnRandomPolygons)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> coord(-4 * 256, 36 * 256);
    std::uniform_int_distribution<int> pixel(0, 0xFFFF);
    const int W = 32, H = 24;
    for (int nCase = 0; nCase < 60; nCase++) {
        std::vector<PT> aPts(5);
        for (PT& p : aPts)
            p = {coord(rng) / 256.0, coord(rng) / 256.0};
        const ZQPIXEL nSource = ZQPIXEL(pixel(rng));
        const ZQFILLCOLOR color = {BYTE((nSource >> 8) & 0xF8), BYTE((nSource >> 3) & 0xFC),
                                   BYTE((nSource << 3) & 0xF8), BYTE(pixel(rng) & 0xFF)};
        CANVAS recCanvas(W, H);
        COVERAGE_RECORDER rec(&recCanvas.renderBuf);
        ZQRASTERIZER rast;
        rast.SetFillRule(nCase & 1);
        AddPolygon(rast, aPts);
        rast.Render(&rec, color);
        struct MODE {
            ZQSPANKIND nKind;
            int nFormula;
        };
        for (MODE m :
             {MODE{ZQSPAN_SOLID, 0}, MODE{ZQSPAN_COVERBLEND, 1}, MODE{ZQSPAN_ALPHABLEND, 4}}) {
            CANVAS canvas(W, H);
            for (int i = 0; i < W * H; i++)
                canvas.Pixels()[i] = ZQPIXEL(pixel(rng));
            std::vector<ZQPIXEL> aBefore(canvas.Pixels(), canvas.Pixels() + W * H);
            ZQSPANRENDERER renderer(&canvas.renderBuf, m.nKind);
            rast.Render(&renderer, color);
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    const int c = rec.At(x, y);
                    const ZQPIXEL d = aBefore[size_t(y) * W + x];
                    const ZQPIXEL nWant =
                        c < 0 ? d : ExpectedPixel(m.nFormula, d, nSource, c, color.alpha);
                    ASSERT_EQ(canvas.At(x, y), nWant)
                        << "mode " << m.nFormula << " case " << nCase << " at " << x << "," << y
                        << " coverage " << c;
                }
            EXPECT_TRUE(canvas.GuardsIntact());
        }
    }
}

TEST(ZQRENDERBUF, NegativeStrideShowsLastStoredRowAsRowZero)
{
    ZQPIXEL aPixels[4 * 3] = {};
    ZQRENDERBUF buf(aPixels, 4, 3, -8);
    EXPECT_EQ(buf.Row(0), aPixels + 8);
    EXPECT_EQ(buf.Row(1), aPixels + 4);
    EXPECT_EQ(buf.Row(2), aPixels);
    buf.Attach(aPixels, 4, 3, 8);
    EXPECT_EQ(buf.Row(0), aPixels);
    EXPECT_EQ(buf.Row(2), aPixels + 8);
    EXPECT_EQ(buf.GetBuffer(), aPixels);
    EXPECT_EQ(buf.GetStride(), 8);
}

TEST(ZQRENDERBUF, RendererDrawsTopRowIntoLastStoredRowWithNegativeStride)
{
    ZQPIXEL aPixels[8 * 4] = {};
    ZQRENDERBUF buf(aPixels, 8, 4, -16);
    ZQSPANRENDERER solid(&buf, ZQSPAN_SOLID);
    ZQRASTERIZER rast;
    AddPolygon(rast, Rect(0, 0, 8, 1));
    rast.Render(&solid, WHITE);
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(aPixels[3 * 8 + x], 0xFFFF);
        EXPECT_EQ(aPixels[x], 0);
    }
}

TEST(ZQRENDERBUF, RowOutsideIsFatal)
{
    ZQPIXEL aPixels[4];
    ZQRENDERBUF buf(aPixels, 2, 2, 4);
    EXPECT_DEATH(buf.Row(2), "y >= 0 && y < nHeight");
}

// The sorted cells of random outlines, narrow and wide (rows of many cells take the long
// sort): every stored cell once, by value, in order of (row, column).
TEST(ZQOUTLINE, SortedCellsComeInRowThenColumnOrder)
{
    auto Fields = [](const ZQCELL& c) { return std::make_tuple(c.key, c.x, c.y, c.cover, c.area); };
    std::mt19937 rng(118);
    for (int nCase = 0; nCase < 60; nCase++) {
        const int nSpan = nCase < 30 ? 20 : 700;
        std::uniform_int_distribution<int> coord(-40 * 256, nSpan * 256);
        ZQOUTLINE outline;
        int nPoints = 3 + int(rng() % 40);
        outline.MoveTo(coord(rng), coord(rng));
        for (int i = 1; i < nPoints; i++)
            outline.LineTo(coord(rng), coord(rng));
        const ZQCELL* pCells = outline.Cells();
        ASSERT_NE(pCells, nullptr);
        const uint32_t nCells = outline.GetCellCount();
        for (uint32_t i = 1; i < nCells; i++) {
            const ZQCELL& last = pCells[i - 1];
            const ZQCELL& cell = pCells[i];
            ASSERT_TRUE(last.y < cell.y || (last.y == cell.y && last.x <= cell.x))
                << "case " << nCase << " cell " << i;
            ASSERT_LE(last.key, cell.key);
        }
        std::vector<std::tuple<int32_t, int16_t, int16_t, int32_t, int32_t>> aSorted, aStored;
        for (uint32_t i = 0; i < nCells; i++)
            aSorted.push_back(Fields(pCells[i]));
        outline.ForEachStoredCell([&](const ZQCELL& cell) { aStored.push_back(Fields(cell)); });
        std::sort(aSorted.begin(), aSorted.end());
        std::sort(aStored.begin(), aStored.end());
        EXPECT_EQ(aSorted, aStored) << "case " << nCase;
    }
}

// The full-coverage run search reads eight values at a time; it must stop exactly where
// the value-by-value search stops, at every start alignment, for runs shorter than, equal
// to and longer than a word, ended by any other value or by the end of the span.
TEST(ZQRASTERIZER, FullCoverageRunMatchesValueByValueSearch)
{
    auto Slow = [](const BYTE* p, int n) {
        int nRun = 1;
        while (nRun < n && p[nRun] == 255)
            nRun++;
        return nRun;
    };
    alignas(16) BYTE aBuffer[96];
    for (int nOffset = 0; nOffset < 16; nOffset++)
        for (int nRun = 1; nRun <= 40; nRun++)
            for (int nStop : {0, 1, 127, 254, -1}) { // -1: the span ends inside the run
                memset(aBuffer, 0x55, sizeof(aBuffer));
                BYTE* p = aBuffer + nOffset;
                memset(p, 255, size_t(nRun));
                int n = nRun + 20;
                if (nStop < 0)
                    n = nRun - (nRun > 1 ? 1 : 0);
                else
                    p[nRun] = BYTE(nStop);
                for (int nLimit = 1; nLimit <= n; nLimit++)
                    ASSERT_EQ(FullCoverageRun(p, nLimit), Slow(p, nLimit))
                        << "offset " << nOffset << " run " << nRun << " stop " << nStop << " limit "
                        << nLimit;
            }
}

// Renderers that ignore coverage get the runs of covered pixels straight from the cells,
// without the sort: on random paths (blobs of many vertices, slivers, several sub-paths,
// points far outside the buffer, both fill rules) they paint exactly the pixels the sorted
// sweep hands out, whether the path was sorted before or not. The wider buffer has rows
// whose cells cross several 64-column words of the column bits, in both directions; the
// widest has more words than one mask bit each can stand for.
class CoverageFreeRuns : public ::testing::TestWithParam<std::pair<int, int>>
{
};

// A renderer that ignores coverage and records the runs it is handed: each must lie inside
// the buffer, be at least a pixel long, and paint no pixel twice (a texture blend or a
// translucent colour would show it).
class RUN_RECORDER : public ZQRENDERER
{
public:
    explicit RUN_RECORDER(ZQRENDERBUF* pBuf)
        : ZQRENDERER(pBuf), aHit(size_t(pBuf->GetWidth()) * pBuf->GetHeight(), 0)
    {
    }
    bool IgnoresCoverage() const override { return true; }
    bool At(int x, int y) const { return aHit[size_t(y) * GetRenderBuf()->GetWidth() + x] != 0; }
    std::vector<char> aHit;

protected:
    void Span(ZQPIXEL*, int x, int y, int n, const BYTE*, const ZQFILLCOLOR&) override
    {
        const int W = GetRenderBuf()->GetWidth();
        ASSERT_TRUE(y >= 0 && y < GetRenderBuf()->GetHeight() && x >= 0 && n > 0 && x + n <= W)
            << "run of " << n << " at " << x << "," << y;
        for (int i = 0; i < n; i++) {
            char& c = aHit[size_t(y) * W + x + i];
            EXPECT_EQ(c, 0) << "pixel handed out twice at " << x + i << "," << y;
            c = 1;
        }
    }
};

TEST_P(CoverageFreeRuns, PaintWhatTheSortedSweepHandsOut)
{
    std::mt19937 rng(2118);
    const int W = GetParam().first, H = GetParam().second;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const ZQPIXEL aTexture[4] = {0x1234, 0x2345, 0x3456, 0x4567};
    for (int nCase = 0; nCase < 160; nCase++) {
        std::vector<std::vector<PT>> aPaths(1 + nCase % 3);
        for (std::vector<PT>& aPts : aPaths) {
            const int nShape = int(rng() % 4);
            const double cx = -20 + unit(rng) * (W + 40), cy = -20 + unit(rng) * (H + 40);
            const int nPoints = nShape == 0 ? 3 + int(rng() % 5) : 10 + int(rng() % 120);
            // Radii of at most 400 pixels: the sorted sweep of the widest buffer must find
            // the memory for its cells.
            const double r = nShape == 3 ? 400 * unit(rng) : 1 + unit(rng) * std::min(W, 400);
            for (int i = 0; i < nPoints; i++) {
                if (nShape == 0) { // anywhere, edges crossing each other
                    aPts.push_back({-30 + unit(rng) * (W + 60), -30 + unit(rng) * (H + 60)});
                    continue;
                }
                const double a = 2 * M_PI * i / nPoints;
                const double rr = r * (nShape == 2 ? 0.02 + 0.98 * (i % 2) : 0.6 + 0.4 * unit(rng));
                aPts.push_back(
                    {cx + rr * std::cos(a), cy + rr * std::sin(a) * (nShape == 1 ? 0.1 : 1)});
            }
        }
        const int nRule = nCase & 1;
        for (int bSortFirst = 0; bSortFirst < 2; bSortFirst++) {
            ZQRASTERIZER rast;
            rast.SetFillRule(nRule);
            for (const std::vector<PT>& aPts : aPaths)
                AddPolygon(rast, aPts);
            CANVAS recCanvas(W, H);
            COVERAGE_RECORDER rec(&recCanvas.renderBuf);
            CANVAS solidCanvas(W, H), copyCanvas(W, H), runCanvas(W, H);
            RUN_RECORDER runs(&runCanvas.renderBuf);
            ZQSPANRENDERER solid(&solidCanvas.renderBuf, ZQSPAN_SOLID);
            ZQPATTERNRENDERER copy(&copyCanvas.renderBuf, ZQPATTERN_COPY);
            copy.SetTexture(aTexture, 1, 0, 0);
            const ZQFILLCOLOR color = {255, 255, 255, 255};
            if (bSortFirst)
                rast.Render(&rec, color);
            rast.Render(&solid, color);
            rast.Render(&copy, color);
            rast.Render(&runs, color);
            if (!bSortFirst)
                rast.Render(&rec, color);
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    const bool bWant = rec.At(x, y) >= 0;
                    ASSERT_EQ(runs.At(x, y), bWant) << "case " << nCase << " at " << x << "," << y;
                    ASSERT_EQ(solidCanvas.At(x, y) == 0xFFFF, bWant)
                        << "case " << nCase << " sorted first " << bSortFirst << " at " << x << ","
                        << y;
                    ASSERT_EQ(copyCanvas.At(x, y), bWant ? aTexture[(y & 1) * 2 + (x & 1)] : 0)
                        << "case " << nCase << " at " << x << "," << y;
                }
            ASSERT_TRUE(solidCanvas.GuardsIntact());
            ASSERT_TRUE(copyCanvas.GuardsIntact());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ZQRASTERIZER, CoverageFreeRuns,
                         ::testing::Values(std::make_pair(83, 41), std::make_pair(261, 19),
                                           std::make_pair(4200, 5)));

// ---------------------------------------------------------------------------------------
// The solid and texture-copy renderers take their runs from a walk of the path's edges,
// row by row, without cells. Whatever the path, they must paint exactly the pixels the
// sorted sweep hands out: each path below is drawn under both fill rules, with the walk
// before and after the cells are made, and compared pixel for pixel.

struct PATHCMD {
    int x, y; // 24.8
    bool bMove;
};

static int Sub(double v)
{
    return int(std::lround(v * 256));
}

static std::vector<PATHCMD> Poly(std::initializer_list<PT> aPoints)
{
    std::vector<PATHCMD> aCmds;
    for (const PT& p : aPoints)
        aCmds.push_back({Sub(p.x), Sub(p.y), aCmds.empty()});
    return aCmds;
}

static std::vector<PATHCMD> Join(std::initializer_list<std::vector<PATHCMD>> aParts)
{
    std::vector<PATHCMD> aCmds;
    for (const auto& part : aParts)
        aCmds.insert(aCmds.end(), part.begin(), part.end());
    return aCmds;
}

static void Send(ZQRASTERIZER& rast, const std::vector<PATHCMD>& aCmds)
{
    for (const PATHCMD& c : aCmds) {
        if (c.bMove)
            rast.MoveTo(c.x, c.y);
        else
            rast.LineTo(c.x, c.y);
    }
}

// Number of pixels where the walk and the sweep disagree; the first one is reported.
static int CompareWalkWithSweep(int W, int H, const std::vector<PATHCMD>& aCmds, int nRule,
                                bool bCellsFirst)
{
    ZQRASTERIZER rast;
    rast.SetFillRule(nRule);
    Send(rast, aCmds);
    CANVAS recCanvas(W, H), solidCanvas(W, H);
    COVERAGE_RECORDER rec(&recCanvas.renderBuf);
    ZQSPANRENDERER solid(&solidCanvas.renderBuf, ZQSPAN_SOLID);
    if (bCellsFirst)
        rast.Render(&rec, WHITE);
    rast.Render(&solid, WHITE);
    if (!bCellsFirst)
        rast.Render(&rec, WHITE);
    EXPECT_TRUE(solidCanvas.GuardsIntact());
    int nWrong = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const bool bWant = rec.At(x, y) >= 0;
            const bool bGot = solidCanvas.At(x, y) == 0xFFFF;
            if (bGot != bWant && nWrong++ == 0)
                ADD_FAILURE() << "first at " << x << "," << y << ": walk " << bGot << ", sweep "
                              << bWant;
        }
    return nWrong;
}

TEST(ZQRASTERIZER, EdgeWalkPaintsWhatTheSortedSweepHandsOut)
{
    struct CASE {
        const char* szWhy;
        int W, H;
        std::vector<PATHCMD> aCmds;
    };
    const int BIG = INT32_MAX / 2, SMALL = INT32_MIN / 2;
    const CASE aCases[] = {
        {"horizontal and zero-length edges", 24, 20,
         Poly({{2.5, 3},
               {10, 3},
               {10, 3},
               {18.75, 3},
               {18.75, 12.25},
               {6, 12.25},
               {6, 12.25},
               {2.5, 12.25}})},
        {"edges and corners on pixel boundaries", 24, 20,
         Join({Poly({{3, 2}, {15, 2}, {15, 9}, {9, 9}, {9, 15}, {3, 15}}),
               Poly({{20, 4}, {20, 19}, {17, 19}, {18, 4}})})},
        {"slivers thinner than a pixel, across bands of rows", 16, 70,
         Join({Poly({{5.1, -3}, {5.3, 75}, {5.2, 75}}), Poly({{-2, 30.1}, {18, 30.3}, {18, 30.2}}),
               Poly({{1, 10}, {15, 47.5}, {14.98, 47.5}})})},
        {"mostly left of the buffer", 24, 20,
         Poly({{-40.5, 2.2}, {6.3, 4.9}, {-3.7, 17.1}, {-60, 12}})},
        {"across the right edge, above and below", 24, 20,
         Join({Poly({{20, -10}, {90, 5}, {15, 40}}), Poly({{2, -30}, {10, -20}, {12, -25}}),
               Poly({{3, 50}, {9, 60}, {2, 55}}), Poly({{30, 2}, {40, 5}, {31, 18}})})},
        {"huge coordinates, clamped", 40, 30,
         Join({{{SMALL, Sub(10), true},
                {BIG, Sub(10), false},
                {BIG, Sub(20), false},
                {SMALL, Sub(20), false}},
               {{Sub(1), INT32_MIN, true},
                {Sub(3), INT32_MAX, false},
                {INT32_MIN, INT32_MAX, false}}})},
        {"wider than 4096 columns", 4200, 6,
         Poly({{1.5, 0.5}, {4190.25, 1.75}, {4150, 5.5}, {4110.5, 2.2}, {3.2, 5.9}})},
        {"a line before any move starts at the origin",
         24,
         20,
         {{Sub(10), Sub(2), false}, {Sub(20), Sub(15), false}, {Sub(3), Sub(12), false}}},
        {"sub-paths winding twice and against each other", 30, 24,
         Join({Poly({{2, 2}, {25, 4}, {12, 21}}), Poly({{4, 3}, {27, 6}, {10, 22}}),
               Poly({{8, 8}, {14, 20}, {22, 7}})})},
        {"no more than two rows tall", 24, 20, Poly({{2.3, 4.1}, {20.6, 4.9}, {11, 5.8}})},
        {"edges over two rows, cut by the top and the bottom of the buffer", 24, 20,
         Join({Poly({{2.3, -0.6}, {9.7, 0.4}, {16.2, -0.9}, {21.5, 0.7}, {12, 3.5}}),
               Poly({{3.1, 19.2}, {11.8, 20.5}, {20.4, 19.7}, {13, 17.5}}),
               Poly({{5.5, 8.9}, {7.25, 9.1}, {9.9, 8.2}, {8, 9.8}})})},
        {"spokes meeting in one pixel", 32, 32,
         Poly({{16.4, 16.6},
               {30, 2},
               {31, 9},
               {16.4, 16.6},
               {31, 28},
               {22, 31},
               {16.4, 16.6},
               {1, 30},
               {2, 20},
               {16.4, 16.6},
               {3, 1},
               {12, 0.5}})},
    };
    for (const CASE& c : aCases)
        for (int nRule : {ZQFILL_NONZERO, ZQFILL_EVENODD})
            for (bool bCellsFirst : {false, true}) {
                SCOPED_TRACE(::testing::Message() << c.szWhy << ", rule " << nRule
                                                  << (bCellsFirst ? ", cells first" : ""));
                EXPECT_EQ(CompareWalkWithSweep(c.W, c.H, c.aCmds, nRule, bCellsFirst), 0);
            }
}

// Random paths on a grid of whole and quarter pixels, so that edges often lie along pixel
// boundaries, run horizontally or vertically and meet in shared corners; tall enough for
// several bands of rows and wide enough for several words of columns.
TEST(ZQRASTERIZER, EdgeWalkPaintsWhatTheSortedSweepHandsOutOnGridPaths)
{
    std::mt19937 rng(2006118);
    const int W = 150, H = 70;
    for (int nCase = 0; nCase < 240; nCase++) {
        const int nStep = nCase % 2 ? 64 : 256;
        std::uniform_int_distribution<int> cx(-20 * 256 / nStep, (W + 20) * 256 / nStep);
        std::uniform_int_distribution<int> cy(-20 * 256 / nStep, (H + 20) * 256 / nStep);
        std::vector<PATHCMD> aCmds;
        const int nPaths = 1 + nCase % 3;
        for (int p = 0; p < nPaths; p++) {
            const int nPoints = 3 + int(rng() % 30);
            int x = cx(rng) * nStep, y = cy(rng) * nStep;
            for (int i = 0; i < nPoints; i++) {
                const int nKind = int(rng() % 10);
                if (nKind < 3)
                    x = cx(rng) * nStep; // a horizontal edge
                else if (nKind < 6)
                    y = cy(rng) * nStep; // a vertical edge
                else if (nKind < 9) {
                    x = cx(rng) * nStep;
                    y = cy(rng) * nStep;
                } // else the same point again
                aCmds.push_back({x, y, i == 0});
            }
        }
        const int nRule = (nCase / 2) % 2;
        SCOPED_TRACE(::testing::Message() << "case " << nCase);
        ASSERT_EQ(CompareWalkWithSweep(W, H, aCmds, nRule, nCase % 3 == 0), 0);
    }
}

// Zig-zags that stay within a few columns while they run down several bands of rows: many
// edges and corners share each column of each row, in the first and last columns of the
// buffer, across a boundary of 64 columns, and in one column from top to bottom.
TEST(ZQRASTERIZER, EdgeWalkPaintsWhatTheSortedSweepHandsOutOnNarrowZigZags)
{
    std::mt19937 rng(2006119);
    for (int nCase = 0; nCase < 160; nCase++) {
        const int W = 61 + nCase % 9, H = 33 + int(rng() % 70);
        const int aLeft[] = {-1, W - 3, 62, int(rng() % unsigned(W)), 10};
        const int nLeft = aLeft[nCase % 5];
        const int nSpread = nCase % 5 == 4 ? 1 : 2 + int(rng() % 4); // sub-pixels of 1/4 pixel
        std::uniform_int_distribution<int> dx(0, nSpread * 64 - 1);
        std::uniform_int_distribution<int> dy(1, 3 * 256);
        std::vector<PATHCMD> aCmds;
        int y = -5 * 256 + int(rng() % 256);
        aCmds.push_back({nLeft * 256 + dx(rng), y, true});
        while (y < (H + 5) * 256) { // down on the left
            y += dy(rng);
            aCmds.push_back({nLeft * 256 + dx(rng), y, false});
        }
        const int nRight = nLeft + int(rng() % 3); // back up, beside or through the way down
        while (y > -5 * 256) {
            y -= dy(rng);
            aCmds.push_back({nRight * 256 + dx(rng), y, false});
        }
        const int nRule = (nCase / 5) % 2;
        SCOPED_TRACE(::testing::Message() << "case " << nCase);
        ASSERT_EQ(CompareWalkWithSweep(W, H, aCmds, nRule, nCase % 3 == 0), 0);
    }
}

// Edges moving about one or two pixels sideways per row, so that most of their row pieces
// lie over two neighbouring columns (the walk's own case), some over one and some over three:
// drawn left and right, down and up, from and to points on whole and quarter pixels (pieces
// that end on a column boundary), across the boundary of 64 columns, and through the first
// and last columns of the buffer (at a width of 64, the last of a word) and past them.
TEST(ZQRASTERIZER, EdgeWalkPaintsWhatTheSortedSweepHandsOutOnSlopesOverTwoColumns)
{
    std::mt19937 rng(2006120);
    for (int nCase = 0; nCase < 240; nCase++) {
        const int W = 64 + nCase % 7, H = 20 + int(rng() % 60);
        const int aStart[] = {-3, W - 4, 60, int(rng() % unsigned(W)), 1};
        const int nGrid = nCase % 3 == 0 ? 256 : nCase % 3 == 1 ? 64 : 1; // snapping, 24.8
        auto Snap = [&](int v) { return v / nGrid * nGrid; };
        std::uniform_int_distribution<int> rows(64, 4 * 256); // a quarter row to four rows
        std::uniform_int_distribution<int> slope(64, 640);    // 1/4 to 2.5 pixels per row
        std::vector<PATHCMD> aCmds;
        int x = aStart[nCase % 5] * 256 + int(rng() % 256), y = -3 * 256 + int(rng() % 512);
        aCmds.push_back({Snap(x), Snap(y), true});
        int nSide = rng() % 2 ? 1 : -1;
        for (int nLeg = 0; nLeg < 2; nLeg++) { // down, then back up
            const int nGoal = nLeg == 0 ? (H + 3) * 256 : -3 * 256;
            while (nLeg == 0 ? y < nGoal : y > nGoal) {
                const int dy = rows(rng);
                if (rng() % 2 == 0)
                    nSide = -nSide; // a corner
                x += nSide * int(int64_t(dy) * slope(rng) / 256);
                y += nLeg == 0 ? dy : -dy;
                aCmds.push_back({Snap(x), Snap(y), false});
            }
        }
        const int nRule = (nCase / 3) % 2;
        SCOPED_TRACE(::testing::Message() << "case " << nCase);
        ASSERT_EQ(CompareWalkWithSweep(W, H, aCmds, nRule, nCase % 4 == 0), 0);
    }
}

// One rasterizer fills path after path, each beside a fresh one's sorted sweep: nothing a
// path leaves in the walk's sums and bits (from rows cut off by the bottom of the buffer or
// columns right of it) may show in the next one. Short edges near the bottom and right edges.
TEST(ZQRASTERIZER, EdgeWalkLeavesNothingForTheNextPath)
{
    std::mt19937 rng(2006121);
    const int W = 40, H = 20;
    ZQRASTERIZER walk;
    for (int nCase = 0; nCase < 300; nCase++) {
        std::vector<PATHCMD> aCmds;
        const int nPoints = 3 + int(rng() % 6);
        for (int i = 0; i < nPoints; i++)
            aCmds.push_back({int(rng() % ((W + 4) * 256)) - 2 * 256,
                             (H - 2) * 256 + int(rng() % (4 * 256)), i == 0});
        const int nRule = nCase % 2;
        walk.SetFillRule(nRule);
        Send(walk, aCmds);
        CANVAS solidCanvas(W, H);
        ZQSPANRENDERER solid(&solidCanvas.renderBuf, ZQSPAN_SOLID);
        walk.Render(&solid, WHITE);
        ZQRASTERIZER ref;
        ref.SetFillRule(nRule);
        Send(ref, aCmds);
        CANVAS recCanvas(W, H);
        COVERAGE_RECORDER rec(&recCanvas.renderBuf);
        ref.Render(&rec, WHITE);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                ASSERT_EQ(solidCanvas.At(x, y) == 0xFFFF, rec.At(x, y) >= 0)
                    << "case " << nCase << " at " << x << "," << y;
        ASSERT_TRUE(solidCanvas.GuardsIntact());
    }
}

// Shapes whose every edge stays within two rows (the small blocks of a map) are walked like
// any other; whether the path then counts as rendered or keeps collecting must still follow
// the cells the outline makes: random small shapes at the buffer's edges and inside, a sliver
// too thin to paint a pixel but with cells, and a line drawn back over itself without any.
TEST(ZQRASTERIZER, ShapesWithinTwoRowsPaintAndCloseAsTheSweepDoes)
{
    std::mt19937 rng(2006141);
    const int W = 24, H = 12;
    std::vector<std::vector<PATHCMD>> aPaths = {
        Poly({{3, 5}, {9, 5}, {9, 5 + 1.0 / 256}}), // cells, no pixel
        Poly({{3, 3.25}, {3.5, 3.75}}),             // back over itself in one cell: none
        Poly({{-1.5, 0.25}, {0.75, 0.5}, {0.5, 1.75}}),
        Poly({{W - 0.5, H - 1.75}, {W + 1.0, H - 1.5}, {W - 0.25, H - 0.25}}),
    };
    for (int n = 0; n < 200; n++) {
        const int x0 = int(rng() % (W + 4)) - 2, y0 = int(rng() % (H + 2)) - 1;
        std::vector<PATHCMD> aCmds;
        const int nPoints = 3 + int(rng() % 8);
        for (int i = 0; i < nPoints; i++)
            aCmds.push_back(
                {x0 * 256 + int(rng() % (6 * 256)), y0 * 256 + int(rng() % 512), i == 0});
        aPaths.push_back(aCmds);
    }
    for (size_t nCase = 0; nCase < aPaths.size(); nCase++)
        for (int nRule = 0; nRule < 2; nRule++) {
            ZQRASTERIZER walk, ref;
            walk.SetFillRule(nRule);
            ref.SetFillRule(nRule);
            Send(walk, aPaths[nCase]);
            Send(ref, aPaths[nCase]);
            CANVAS solidCanvas(W, H), recCanvas(W, H);
            ZQSPANRENDERER solid(&solidCanvas.renderBuf, ZQSPAN_SOLID);
            COVERAGE_RECORDER rec(&recCanvas.renderBuf);
            walk.Render(&solid, WHITE);
            ref.Render(&rec, WHITE);
            ASSERT_EQ(walk.IsCollecting(), ref.IsCollecting()) << "case " << nCase;
            if (nCase < 2) { // the sliver has cells; the line drawn back has none
                EXPECT_EQ(ref.IsCollecting(), nCase == 1);
            }
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    ASSERT_EQ(solidCanvas.At(x, y) == 0xFFFF, rec.At(x, y) >= 0)
                        << "case " << nCase << " rule " << nRule << " at " << x << "," << y;
            ASSERT_TRUE(solidCanvas.GuardsIntact());
        }
}

TEST(ZQRASTERIZER, SolidRenderOfAPathWithoutCellsKeepsCollecting)
{
    CANVAS canvas(16, 16);
    ZQSPANRENDERER solid(&canvas.renderBuf, ZQSPAN_SOLID);
    ZQRASTERIZER rast;
    rast.Render(&solid, WHITE);
    AddPolygon(rast, {{3, 3}, {9, 3}}); // encloses nothing
    rast.Render(&solid, WHITE);
    EXPECT_EQ(canvas.Count(0), 16 * 16);
    EXPECT_TRUE(rast.IsCollecting());
    AddPolygon(rast, {{1, 1}, {3, 1}, {3, 12}, {1, 12}}); // joins the same path
    rast.Render(&solid, WHITE);
    EXPECT_FALSE(rast.IsCollecting());
    EXPECT_EQ(canvas.Count(0xFFFF), 2 * 11);
    rast.LineTo(15 * 256, 15 * 256); // ignored: the path was rendered
    rast.Render(&solid, {0, 0, 0, 255});
    EXPECT_EQ(canvas.Count(0), 16 * 16) << "the same pixels again, in black";
}

// A new rasterizer's path that starts with a line starts at the origin, exactly as if it
// had moved there first (its first pieces once went to a cell outside every buffer, which
// the sweep wrote past its row).
TEST(ZQRASTERIZER, PathStartingWithALineStartsAtTheOrigin)
{
    std::vector<std::vector<int>> aResults;
    for (bool bMoveFirst : {false, true}) {
        CANVAS canvas(24, 20);
        COVERAGE_RECORDER rec(&canvas.renderBuf);
        ZQRASTERIZER rast;
        if (bMoveFirst)
            rast.MoveTo(0, 0);
        rast.LineTo(Sub(10.5), Sub(2.25));
        rast.LineTo(Sub(20), Sub(15.5));
        rast.LineTo(Sub(3.75), Sub(12));
        rast.Render(&rec, WHITE);
        EXPECT_TRUE(canvas.GuardsIntact());
        aResults.push_back(rec.aCover);
    }
    EXPECT_EQ(aResults[0], aResults[1]);
    EXPECT_GT(aResults[0][0], 0) << "the path reaches the origin's pixel";
}
