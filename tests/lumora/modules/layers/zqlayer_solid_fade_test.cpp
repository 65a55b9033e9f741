/*
 * Checks how two layer types paint RGB565 pixels: a fade that mixes or divides what lies below it,
 * and a solid layer that covers it with a colour or a picture. Most tests call Paint on a small
 * in-memory canvas with a clip rectangle, then compare pixels inside and outside that clip.
 * Expected values come from worked tables, a per-channel formula or the scalar row functions,
 * which are the reference for the fast ones. Random rows use fixed seeds, so a failing round
 * repeats on the next run. The rest covers window repaint marks and picture references.
 */
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/modules/layers/fade/zqlayer_fade.h"
#include "lumora/modules/layers/zqlayer_solid.h"
#include "lumora/modules/layers/2dvector/zqpixel565.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "tests/tools/blittesting.h"
#include "tests/tools/stocktesting.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// A small RGB565 canvas painted through the same record the windows hand to layers.
struct CANVAS {
    CANVAS(int w, int h, ZQPIXEL nFill) : nW(w), nH(h), aPixels(size_t(w) * h, nFill) {}
    // The record points into aPixels, so the canvas must outlive it. Rows are packed at nW * 2
    // bytes without padding, so the 16-byte alignment of a row's first pixel depends on the width
    // and the row, which the lane tests below use.
    ZQPAINTDATA PaintData(ZQRECT rc) { return ZQPAINTDATA{16, 2, nW * 2, aPixels.data(), rc}; }
    ZQPIXEL At(int x, int y) const { return aPixels[size_t(y) * nW + x]; }
    int nW, nH;
    std::vector<ZQPIXEL> aPixels;
};

// Sets the size fields directly, without a window. A fade needs a size before Paint, because at
// width 0 it paints nothing.
static void Sized(ZQLAYER& layer, int w, int h)
{
    layer.nW = w;
    layer.nH = h;
}

// The clip covers columns 1 and 2 of row 1, since right and bottom are exclusive. The layer spans
// the whole canvas, so the unchanged pixels at (0,1) and (1,2) show that the clip holds the blend
// back.
TEST(ZQFADELAYER, BlendsTowardItsColour)
{
    struct CASE {
        ZQPIXEL nBelow;
        ZQPIXEL nColor;
        int nAlpha;
        ZQPIXEL nExpected;
        const char* szWhy;
    };
    // Each channel is below * (32 - alpha) + colour * alpha, divided by 32 and rounded down. White
    // under black at alpha 16 gives red 15, green 63 * 16 / 32 = 31 and blue 15, which pack to
    // 0x7BEF.
    static const CASE aCases[] = {
        {0xFFFF, 0, 16, 0x7BEF, "half way to black"},
        {0xFFFF, 0, 32, 0x0000, "alpha 32 replaces by the colour"},
        {0x1234, 0, 0, 0x1234, "alpha 0 leaves the picture"},
        {0x0000, 0xFFFF, 16, 0x7BEF, "black toward white rounds down"},
        {0xF800, 0x001F, 8, ZQPIXEL((23 << 11) | 7), "red 31*24/32, blue 31*8/32"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        CANVAS canvas(4, 3, c.nBelow);
        ZQFADELAYER fade;
        Sized(fade, 4, 3);
        fade.SetColor(c.nColor);
        fade.SetValue(c.nAlpha);
        ZQPAINTDATA pd = canvas.PaintData(ZQRECT{1, 1, 3, 2});
        fade.Paint(&pd);
        EXPECT_EQ(canvas.At(1, 1), c.nExpected);
        EXPECT_EQ(canvas.At(2, 1), c.nExpected);
        EXPECT_EQ(canvas.At(0, 1), c.nBelow) << "outside the clip";
        EXPECT_EQ(canvas.At(1, 2), c.nBelow) << "outside the clip";
    }
}

TEST(ZQFADELAYER, BlendMatchesThePerChannelRuleForEveryAlpha)
{
    const ZQPIXEL aPixels[] = {0xFFFF, 0x8410, 0x07E0, 0x1F, 0xA5A5};
    const ZQPIXEL nColor = 0x5ACB;
    for (int nAlpha = 0; nAlpha <= 32; nAlpha++) {
        for (ZQPIXEL p : aPixels) {
            CANVAS canvas(1, 1, p);
            ZQFADELAYER fade;
            Sized(fade, 1, 1);
            fade.SetColor(nColor);
            fade.SetValue(nAlpha);
            ZQPAINTDATA pd = canvas.PaintData(ZQRECT{0, 0, 1, 1});
            fade.Paint(&pd);
            // Both products are added before the one division; dividing each alone would round
            // down twice. For red 31 toward 11 at alpha 16 this gives 672 / 32 = 21, while
            // separate divisions would give 15 + 5 = 20.
            int r = (Red(p) * (32 - nAlpha) + Red(nColor) * nAlpha) / 32;
            int g = (Green(p) * (32 - nAlpha) + Green(nColor) * nAlpha) / 32;
            int b = (Blue(p) * (32 - nAlpha) + Blue(nColor) * nAlpha) / 32;
            EXPECT_EQ(canvas.At(0, 0), ZQPIXEL((r << 11) | (g << 5) | b)) << nAlpha << " " << p;
        }
    }
}

TEST(ZQFADELAYER, DividesColourChannels)
{
    struct CASE {
        int r, g, b;
        ZQPIXEL nBelow;
        int nRed, nGreen, nBlue;
        const char* szWhy;
    };
    // Divided red and green end up even: 31 / 2 = 15 becomes 14 and 63 / 2 = 31 becomes 30, while
    // blue keeps its 15. The rows with (1,2,2) and (1,1,1) pin the divisor sets that leave red at
    // 31.
    static const CASE aCases[] = {
        {2, 2, 2, 0xFFFF, 14, 30, 15, "white halves, lowest red and green bits cleared"},
        {2, 2, 1, 0xFFFF, 14, 30, 31, "blue kept"},
        {1, 2, 2, 0xFFFF, 31, 30, 15, "(1,2,2) keeps the red field whole"},
        {1, 1, 2, 0xFFFF, 30, 62, 15, "red divided by 1 still loses its lowest bit"},
        {1, 1, 1, 0xFFFF, 31, 63, 31, "all ones: nothing is painted"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        CANVAS canvas(2, 2, c.nBelow);
        ZQFADELAYER fade;
        Sized(fade, 2, 2);
        fade.SetColorDiv(c.r, c.g, c.b);
        ZQPAINTDATA pd = canvas.PaintData(ZQRECT{0, 0, 2, 2});
        fade.Paint(&pd);
        EXPECT_EQ(Red(canvas.At(1, 1)), c.nRed);
        EXPECT_EQ(Green(canvas.At(1, 1)), c.nGreen);
        EXPECT_EQ(Blue(canvas.At(1, 1)), c.nBlue);
    }
}

// The fade's row loops (SSE2 where the machine has it) against the scalar loops, on random
// rows of widths around the eight-pixel lanes, every start alignment, every alpha (and
// values outside 0..32) and divisors from 1 to far beyond a channel.
TEST(ZQFADELAYER, FastRowsMatchTheScalarRowsBitForBit)
{
    std::mt19937 rng(2113);
    const int MAX = 830;
    // The 16 spare pixels leave room for the start offset: 7 + 830 stays below 846. Comparing
    // whole vectors also catches a fast loop that writes beside its run where the scalar loop does
    // not.
    std::vector<ZQPIXEL> aRow(MAX + 16), aFast(MAX + 16), aSlow(MAX + 16);
    // Keep 16 entries here, because the draws below index the table with rng() % 16.
    static const int aDivisors[] = {1,  2,  3,   5,    7,     31,    32,    33,
                                    63, 64, 255, 1000, 65535, 65536, 70000, 0x7FFFFFFF};
    for (int nRound = 0; nRound < 300; ++nRound) {
        // The first 40 rounds walk through widths 1 to 40, so each remainder after whole
        // eight-pixel lanes comes up whatever the random widths do.
        const int nPixels = nRound < 40 ? 1 + nRound : 1 + int(rng() % MAX);
        const int nOffset = int(rng() % 8);
        for (ZQPIXEL& p : aRow)
            p = ZQPIXEL(rng());
        const int nAlpha = nRound % 37 - 2; // -2 .. 34
        const ZQPIXEL nColor = ZQPIXEL(rng());
        aFast = aRow;
        aSlow = aRow;
        ZQFadeBlendRow(&aFast[nOffset], nPixels, nColor, nAlpha, true);
        ZQFadeBlendRow(&aSlow[nOffset], nPixels, nColor, nAlpha, false);
        ASSERT_EQ(aFast, aSlow) << "blend, width " << nPixels << ", alpha " << nAlpha;

        const int nRed = aDivisors[rng() % 16], nGreen = aDivisors[rng() % 16];
        // Blue gets divisor 2 in each fifth round; the random draw alone would give it only about
        // once in 16.
        const int nBlue = nRound % 5 == 0 ? 2 : aDivisors[rng() % 16];
        aFast = aRow;
        aSlow = aRow;
        ZQFadeDivideRow(&aFast[nOffset], nPixels, nRed, nGreen, nBlue, true);
        ZQFadeDivideRow(&aSlow[nOffset], nPixels, nRed, nGreen, nBlue, false);
        ASSERT_EQ(aFast, aSlow) << "divide, width " << nPixels << ", divisors " << nRed << ","
                                << nGreen << "," << nBlue;
    }
}

// A clip that cuts into the first and last lane of a row: only the clip changes, and each
// clipped row equals the scalar row.
TEST(ZQFADELAYER, ClipCuttingTheLanesChangesOnlyTheClip)
{
    // A row of 37 pixels is 74 bytes, so each row starts 10 bytes further into a 16-byte lane than
    // the one before. The clip takes 31 pixels of it, columns 3 to 33.
    const int W = 37, H = 5;
    std::mt19937 rng(5);
    CANVAS canvas(W, H, 0);
    for (ZQPIXEL& p : canvas.aPixels)
        p = ZQPIXEL(rng());
    // The copy must be taken before Paint runs. It keeps the random background outside the clip,
    // so the single comparison at the end covers both the blended and the untouched pixels.
    std::vector<ZQPIXEL> aWant = canvas.aPixels;
    const ZQRECT rc = {3, 1, 34, 4};
    for (int y = rc.top; y < rc.bottom; ++y)
        ZQFadeBlendRow(&aWant[size_t(y) * W + rc.left], rc.right - rc.left, 0x5ACB, 11, false);
    ZQFADELAYER fade;
    Sized(fade, W, H);
    fade.SetColor(0x5ACB);
    fade.SetValue(11);
    ZQPAINTDATA pd = canvas.PaintData(rc);
    fade.Paint(&pd);
    EXPECT_EQ(canvas.aPixels, aWant);
}

TEST(ZQFADELAYER, AddValueClampsAndRepaintsTheWholeWindowOnChange)
{
    ZQWINDOW window;
    window.nW = 64;
    window.nH = 64;
    window.ResetDirty();
    ZQFADELAYER fade;
    fade.pParent = &window;
    fade.SetValue(3);
    // SetValue may have marked the window already; clearing here leaves only the marks of the call
    // under test.
    window.gDirty.Clear();
    // 3 - 5 is clamped to 0, which is still a change, so the call returns 1 and marks. At 32,
    // adding 1 is clamped back to 32 and returns 0 without a mark.
    EXPECT_EQ(fade.AddValue(-5), 1);
    EXPECT_EQ(fade.nAlpha, 0);
    EXPECT_EQ(window.gDirty.Area(), 64 * 64) << "the whole window, not only the layer";

    fade.SetValue(32);
    window.gDirty.Clear();
    EXPECT_EQ(fade.AddValue(1), 0);
    EXPECT_TRUE(window.gDirty.IsEmpty());

    fade.SetColorDiv(2, 2, 2);
    EXPECT_TRUE(window.gDirty.IsEmpty()) << "divisors wait for another repaint";
    EXPECT_EQ(fade.nMode, ZQFADE_COLORDIV);
    // The last setter decides the mode: SetColorDiv switched the layer to division, and SetValue
    // switches it back to blending.
    fade.SetValue(4);
    EXPECT_EQ(fade.nMode, ZQFADE_BLEND);
    // The parent was set by hand, not by adding the layer to the window, so the link is also
    // removed by hand.
    fade.pParent = nullptr;
}

TEST(ZQFADELAYER, EmptyLayerOrUnknownModePaintsNothing)
{
    CANVAS canvas(2, 2, 0xFFFF);
    ZQFADELAYER fade;
    // At alpha 32 the blend would replace pixels by the colour, so a paint is not hidden by a weak
    // mix.
    fade.SetValue(32);
    ZQPAINTDATA pd = canvas.PaintData(ZQRECT{0, 0, 2, 2});
    fade.Paint(&pd); // width 0
    EXPECT_EQ(canvas.At(0, 0), 0xFFFF);
    Sized(fade, 2, 2);
    // The layer now has a size, so the mode alone is what stops the painting.
    fade.nMode = 7;
    fade.Paint(&pd);
    EXPECT_EQ(canvas.At(0, 0), 0xFFFF);
}

TEST(ZQFADELAYERDeathTest, NullPaintDataIsFatal)
{
    ZQFADELAYER fade;
    EXPECT_DEATH(fade.Paint(nullptr), "pPaintData");
}

// No size is given to the solid layer: the clip alone bounds the fill, here columns 1 to 3 of rows
// 1 and 2.
TEST(ZQSOLIDLAYER, FillsWithColourOrBlackInsideTheClip)
{
    struct CASE {
        ZQPIXEL nColor;
        ZQPIXEL nExpected;
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {0x07E0, 0x07E0, "green fill"},
        {0, 0, "colour 0 paints black"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        CANVAS canvas(5, 4, 0x1111);
        ZQSOLIDLAYER solid;
        solid.SetColor(c.nColor);
        ZQPAINTDATA pd = canvas.PaintData(ZQRECT{1, 1, 4, 3});
        solid.Paint(&pd);
        EXPECT_EQ(canvas.At(1, 1), c.nExpected);
        EXPECT_EQ(canvas.At(3, 2), c.nExpected);
        EXPECT_EQ(canvas.At(4, 2), 0x1111);
        EXPECT_EQ(canvas.At(1, 3), 0x1111);
    }
}

// The fill every solid span and the solid layer use: on every width from 0 to 40 and at
// every pixel offset inside 16 bytes (then on random wider rows), the same pixels as the
// scalar fill, and nothing before or after the run.
TEST(ZQSOLIDLAYER, FastFillMatchesTheScalarFillBitForBit)
{
    std::mt19937 rng(2114);
    const int MAX = 900;
    // The 16-byte alignment makes nOffset the true pixel position within a lane; without it,
    // offset 0 could start anywhere in one.
    alignas(16) ZQPIXEL aFast[MAX + 32], aSlow[MAX + 32];
    for (int nRound = 0; nRound < 41 * 8 + 200; ++nRound) {
        // The first 328 rounds pair each width with each offset: round 83 is width 10 at offset 3.
        // Width 0 is included and must write nothing.
        const int nPixels = nRound < 41 * 8 ? nRound / 8 : int(rng() % MAX);
        const int nOffset = nRound < 41 * 8 ? nRound % 8 : int(rng() % 8);
        for (int i = 0; i < MAX + 32; ++i)
            aFast[i] = aSlow[i] = ZQPIXEL(rng());
        const ZQPIXEL nColor = ZQPIXEL(rng());
        FillPixels565(aFast + nOffset, nPixels, nColor);
        FillPixels565Scalar(aSlow + nOffset, nPixels, nColor);
        for (int i = 0; i < MAX + 32; ++i) {
            ASSERT_EQ(aFast[i], aSlow[i]) << "width " << nPixels << ", offset " << nOffset;
            if (i >= nOffset && i < nOffset + nPixels) {
                // Equality with the scalar fill would also hold if both were wrong in the same
                // way, so the run is checked against the colour itself.
                ASSERT_EQ(aFast[i], nColor);
            }
        }
    }
}

// Clips that cut into the first and last 16-byte lane of each row, on rows that start at
// every offset: only the clip changes.
TEST(ZQSOLIDLAYER, ClipCuttingTheLanesChangesOnlyTheClip)
{
    const int H = 4;
    for (int W = 9; W <= 24; ++W) {
        for (int nLeft = 0; nLeft < 8; ++nLeft) {
            // The right edge moves too, by 0 to 2 pixels, but the clip never gets empty: width 9
            // with left 7 still leaves column 7.
            const int nRight = W - nLeft % 3;
            CANVAS canvas(W, H, 0x1111);
            std::vector<ZQPIXEL> aWant = canvas.aPixels;
            for (int y = 1; y < 3; ++y)
                for (int x = nLeft; x < nRight; ++x)
                    aWant[size_t(y) * W + x] = 0xBEEF;
            ZQSOLIDLAYER solid;
            solid.SetColor(0xBEEF);
            ZQPAINTDATA pd = canvas.PaintData(ZQRECT{nLeft, 1, nRight, 3});
            solid.Paint(&pd);
            ASSERT_EQ(canvas.aPixels, aWant)
                << "width " << W << ", clip " << nLeft << ".." << nRight;
        }
    }
}

TEST(ZQSOLIDLAYER, ClipWiderThanTheFillRowIsFilledWithoutOverrun)
{
    CANVAS canvas(1500, 2, 0x1111);
    ZQSOLIDLAYER solid;
    solid.SetColor(0xABCD);
    ZQPAINTDATA pd = canvas.PaintData(ZQRECT{0, 0, 1500, 2});
    solid.Paint(&pd);
    for (int x = 0; x < 1500; x++)
        ASSERT_EQ(canvas.At(x, 1), 0xABCD) << x;
}

// The picture's pixels encode their place, 0x100 * y + x + 1, so a shift shows in the value.
// Canvas (1,0) must hold 0x0002, the picture's second column, although the clip starts there.
TEST(ZQSOLIDLAYER, BitmapIsAnchoredAtTheWindowOriginAndNotRepeated)
{
    CANVAS canvas(6, 6, 0x1111);
    ZQBITMAP* pBmp = ZQBITMAP::Create(3, 2, false);
    ASSERT_NE(pBmp, nullptr);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            pBmp->SetPixel(x, y, ZQPIXEL(0x100 * y + x + 1));
    ZQSOLIDLAYER solid;
    solid.nX = 2; // the layer's position does not move the picture
    solid.SetBitmap(pBmp);
    // With a picture set, the colour is not used to fill around it: (3,0) and (1,2) keep the
    // background instead of 0xFFFF.
    solid.SetColor(0xFFFF);
    ZQPAINTDATA pd = canvas.PaintData(ZQRECT{1, 0, 6, 6});
    solid.Paint(&pd);
    EXPECT_EQ(canvas.At(0, 0), 0x1111) << "left of the clip";
    EXPECT_EQ(canvas.At(1, 0), 0x0002);
    EXPECT_EQ(canvas.At(2, 1), 0x0103);
    EXPECT_EQ(canvas.At(3, 0), 0x1111) << "right of the picture stays as drawn below";
    EXPECT_EQ(canvas.At(1, 2), 0x1111) << "below the picture stays as drawn below";
    // Paint narrows the clip in the caller's own record to the picture, from 6 x 6 to right 3 and
    // bottom 2, so a record is not reusable unchanged afterwards.
    EXPECT_EQ(pd.rcClip.right, 3);
    EXPECT_EQ(pd.rcClip.bottom, 2);
    // This picture was never added to the stock, so the pointer is cleared directly before the
    // layer ends and would release it; the test then deletes the picture itself.
    solid.pBitmap = nullptr;
    delete pBmp;
}

// The layer holds one stock reference of its picture and gives it back when it ends or
// shows another picture.
class SOLIDSTOCK : public STOCKFIXTURE
{
};

TEST_F(SOLIDSTOCK, PictureReferencesGoBackToTheStock)
{
    ZQBITMAP* pFirst = ZQBITMAP::Create(2, 2, false);
    ZQBITMAP* pSecond = ZQBITMAP::Create(2, 2, false);
    theBmpStock->Add(pFirst); // the test's own reference
    theBmpStock->Add(pSecond);
    ZQSOLIDLAYER* pSolid = new ZQSOLIDLAYER;
    // SetBitmap takes over a reference the caller has already added and adds none itself: Add
    // gives 1, AddRef makes it 2, and the count is still 2 after SetBitmap.
    theBmpStock->AddRef(pFirst);
    pSolid->SetBitmap(pFirst);
    EXPECT_EQ(theBmpStock->GetRefs(pFirst), 2);
    theBmpStock->AddRef(pSecond);
    pSolid->SetBitmap(pSecond);
    EXPECT_EQ(theBmpStock->GetRefs(pFirst), 1) << "the replaced picture is released";
    EXPECT_EQ(theBmpStock->GetRefs(pSecond), 2);
    delete pSolid;
    EXPECT_EQ(theBmpStock->GetRefs(pSecond), 1) << "released when the layer ends";
    theBmpStock->Release(pFirst);
    theBmpStock->Release(pSecond);
    EXPECT_EQ(theBmpStock->GetCount(), 0);
}
