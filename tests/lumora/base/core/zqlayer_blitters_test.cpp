/*
 * Tests the 16-bit pixel operations and the unscaled blitter against slow references that work
 * channel by channel. RefPixel picks among the Ref functions by the flag bits of a variant, and
 * the random tests draw one scene with it and with the blitter, then compare whole frames. The
 * remaining tests use hand-worked values for anchors, modes, phases, clips and the log
 * blitters.dat. Tests that read the log first set a fresh program folder and then reset the log,
 * since logged words outlast a single blit. The random generators have fixed seeds, so a failure
 * can be repeated.
 */
#include "lumora/base/core/zqlayer_blitters.h"

#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "tests/tools/blittesting.h"
#include "tests/tools/picturewriters.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// The slow, obvious per-channel forms of the pixel operations.
static ZQPIXEL PerChannel(ZQPIXEL S, ZQPIXEL D, int (*pfn)(int s, int d, int nMax))
{
    // nMax gives the callback the channel's top value: 31 for five-bit red and blue, 63 for
    // six-bit green.
    return Rgb(pfn(Red(S), Red(D), 31), pfn(Green(S), Green(D), 63), pfn(Blue(S), Blue(D), 31));
}

// Weights the source by a / 32 and the destination by the rest, rounding each channel down. White
// over black at 16 gives 31 * 16 / 32 = 15 and 63 * 16 / 32 = 31, which is 0x7BEF.
static ZQPIXEL RefBlend(ZQPIXEL S, ZQPIXEL D, int a)
{
    // The bit test makes 33 or 48 as opaque as 32, and keeps such values out of the formula, where
    // 32 - a would turn negative.
    if (a & 0x20)
        return S;
    if (S == D || a == 0)
        return D;
    return Rgb((Red(S) * a + Red(D) * (32 - a)) / 32, (Green(S) * a + Green(D) * (32 - a)) / 32,
               (Blue(S) * a + Blue(D) * (32 - a)) / 32);
}

// A blend against black with the same opacity bit. A result of 0 matters to the callers, because
// RefAddSat and RefSubSat treat 0 as nothing to do.
static ZQPIXEL RefScale(ZQPIXEL S, int a)
{
    if (a & 0x20)
        return S;
    if (S == 0 || a == 0)
        return 0;
    return Rgb(Red(S) * a / 32, Green(S) * a / 32, Blue(S) * a / 32);
}

// Each side is halved before the sum, so low bits are lost: 31 mixed with 31 gives 15 + 15 = 30.
// Mixing a pixel with itself can therefore darken it.
static ZQPIXEL RefHalfMix(ZQPIXEL S, ZQPIXEL D)
{
    return PerChannel(S, D, [](int s, int d, int) { return (s >> 1) + (d >> 1); });
}

// The lowest bit of each channel is dropped on both sides and the sum is capped at 30 or 62. White
// plus white is thus Rgb(30, 62, 30), or 0xF7DE, and not 0xFFFF.
static ZQPIXEL RefAddSat(ZQPIXEL X, ZQPIXEL D)
{
    // Without this exit the masking would also strip the destination: 0x0821 has the value 1 in
    // each channel and would become 0.
    if (X == 0)
        return D;
    return PerChannel(X, D, [](int s, int d, int nMax) {
        int c = (s & ~1) + (d & ~1);
        return c > (nMax & ~1) ? (nMax & ~1) : c;
    });
}

// Subtracts X from D, so the argument order matters. Taking 0x0841, which is Rgb(1, 2, 1), from
// white gives 30 - 0, 62 - 2 and 30 - 0.
static ZQPIXEL RefSubSat(ZQPIXEL X, ZQPIXEL D)
{
    if (X == 0)
        return D;
    return PerChannel(X, D, [](int s, int d, int) {
        int c = (d & ~1) - (s & ~1);
        return c < 0 ? 0 : c;
    });
}

// What variant V makes of destination D.
static ZQPIXEL RefPixel(DWORD V, ZQPIXEL S, ZQPIXEL D, int nPlane, int nSpriteAlpha)
{
    // The colour key is tested on the raw source before any alpha or mixing, so a keyed pixel
    // leaves the destination whole in each mode.
    if ((V & 0x10) && S == 0xF81F)
        return D;
    // The two low bits choose the weight: 1 the sprite's alpha, 2 the alpha plane, 3 their product
    // over 32, 0 full weight. With both at 16 the product gives 16 * 16 >> 5 = 8.
    int nKind = V & 3;
    int a = nKind == 1   ? nSpriteAlpha
            : nKind == 2 ? nPlane
            : nKind == 3 ? (nPlane && nSpriteAlpha ? nPlane * nSpriteAlpha >> 5 : 0)
                         : 32;
    // Adding and subtracting take two stages: the source is first half mixed, scaled or left as it
    // is, and the outcome is then combined with D. Bit 4 wins over the alpha kinds, as it does
    // below for the plain modes.
    if (V & 0x3000) {
        ZQPIXEL X = (V & 4) ? RefHalfMix(S, D) : nKind ? RefScale(S, a) : S;
        return (V & 0x1000) ? RefAddSat(X, D) : RefSubSat(X, D);
    }
    if (V & 4)
        return RefHalfMix(S, D);
    if (nKind)
        return RefBlend(S, D, a);
    return S;
}

TEST(ZQBLITTERS, PixelOperationsOnTheTableValues)
{
    struct CASE {
        ZQPIXEL nGot, nExpected;
        const char* szWhy;
    };
    // The operations run while this table is built, and the loop below just compares the stored
    // results.
    const CASE aCases[] = {
        {ZQBlend(0xFFFF, 0x0000, 16), 0x7BEF, "blend at 16"},
        {ZQHalfMix(0xFFFF, 0x0000), 0x7BEF, "half mix"},
        {ZQBlend(0x1234, 0x4321, 32), 0x1234, "alpha 32 is the source"},
        {ZQBlend(0x1234, 0x4321, 0), 0x4321, "alpha 0 is the destination"},
        {ZQBlend(0x1234, 0x4321, 48), 0x1234, "bit 0x20 alone decides opacity"},
        {ZQAddSat(0xFFFF, 0xFFFF), 0xF7DE, "addition saturates"},
        {ZQSubSat(0xFFFF, 0x0000), 0x0000, "subtraction floors at 0"},
        {ZQAddSat(0x0000, 0x0821), 0x0821, "adding 0 keeps even the lowest bits"},
        {ZQSubSat(0x0841, 0xFFFF), Rgb(30, 60, 30), "subtraction per channel"},
        {ZQScale(0xFFFF, 16), 0x7BEF, "scale is a blend against black"},
        {ZQScale(0x0000, 16), 0x0000, "scale of black"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(c.nGot, c.nExpected);
    }
}

TEST(ZQBLITTERS, PixelOperationsMatchTheirPerChannelForms)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; i++) {
        ZQPIXEL S = ZQPIXEL(rng()), D = ZQPIXEL(rng());
        // The remainder of 33 includes both 0 and 32, the two ends with shortcuts of their own.
        int a = int(rng() % 33);
        ASSERT_EQ(ZQBlend(S, D, a), RefBlend(S, D, a)) << S << " " << D << " " << a;
        ASSERT_EQ(ZQScale(S, a), RefScale(S, a)) << S << " " << a;
        ASSERT_EQ(ZQHalfMix(S, D), RefHalfMix(S, D)) << S << " " << D;
        ASSERT_EQ(ZQAddSat(S, D), RefAddSat(S, D)) << S << " " << D;
        ASSERT_EQ(ZQSubSat(S, D), RefSubSat(S, D)) << S << " " << D;
    }
}

// Draws with BlitUnscaled and with the slow reference (placement written out plainly),
// over random pictures, positions, anchors and clips, for every variant of the table.
TEST(ZQBLITUNSCALED, EveryVariantMatchesTheReference)
{
    std::mt19937 rng(11);
    BLITLAYER layer;
    // The last entry sets both horizontal bits. The placement below compares for equality, so this
    // one gets no shift and stands at the left edge.
    const DWORD aAnchors[] = {0,
                              GRAB_RIGHT,
                              GRAB_HCENTER,
                              GRAB_BOTTOM,
                              GRAB_VCENTER,
                              GRAB_CENTER,
                              GRAB_RIGHT | GRAB_HCENTER};
    // The blitter writes its log into the program folder, so a temporary one is set before the
    // first blit.
    ZQSetProgramFolder(MakeTempFolder("blitref").c_str());
    for (DWORD V : aBlitVariants) {
        for (int nTrial = 0; nTrial < 60; nTrial++) {
            SCOPED_TRACE("variant " + std::to_string(V) + " trial " + std::to_string(nTrial));
            int w = 1 + int(rng() % 9), h = 1 + int(rng() % 9);
            ZQBITMAP* pBmp = ZQBITMAP::Create(w, h, true);
            for (int i = 0; i < w * h; i++) {
                int nPick = int(rng() % 8);
                // Key colour and black each get one pick in eight, because plain 16-bit random
                // values would seldom hit them and their special paths would go nearly untested.
                pBmp->pData[i] = nPick == 0 ? 0xF81F : nPick == 1 ? 0 : ZQPIXEL(rng());
                pBmp->pAlpha[i] = BYTE(rng() % 33);
            }
            DWORD nAnchor = aAnchors[rng() % 7];
            auto pSpr = MakeSprite(pBmp, V | nAnchor, int(rng() % 20) - 4, int(rng() % 16) - 4);
            pSpr->nAlpha = BYTE(rng() % 33);
            BLITFRAME frame(14, 10);
            for (ZQPIXEL& p : frame.aPixels)
                p = ZQPIXEL(rng());
            // Right edges of 8 to 14 and bottom edges of 6 to 10 stay within the 14 x 10 frame,
            // while the sprite itself may hang over any side.
            ZQBLITCLIP clip = {int(rng() % 5) - 2, int(rng() % 5) - 2, int(rng() % 4),
                               int(rng() % 4),     8 + int(rng() % 7), 6 + int(rng() % 5)};
            // Copied before anything is drawn, so the blitter and the reference start from the
            // same background.
            BLITFRAME expected = frame;
            // The clip's shift moves the sprite the opposite way, and the anchor then moves it by
            // its size. Halves round down: width 7 centred at 10 starts at 10 - 3 = 7.
            int x0 = pSpr->x - clip.nShiftX, y0 = pSpr->y - clip.nShiftY;
            if (nAnchor == GRAB_RIGHT)
                x0 -= w;
            if (nAnchor == GRAB_HCENTER || nAnchor == GRAB_CENTER)
                x0 -= w / 2;
            if (nAnchor == GRAB_BOTTOM)
                y0 -= h;
            if (nAnchor == GRAB_VCENTER || nAnchor == GRAB_CENTER)
                y0 -= h / 2;
            // A variant that uses the sprite's alpha draws nothing at all when that alpha is 0,
            // whatever its other bits ask for.
            bool bSkip = (V & 1) && pSpr->nAlpha == 0;
            for (int Y = clip.nTop; Y < clip.nBottom && !bSkip; Y++) {
                for (int X = clip.nLeft; X < clip.nRight; X++) {
                    int sx = X - x0, sy = Y - y0;
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                        continue;
                    // Each destination pixel is visited once, so the value read here is still the
                    // background and not an earlier result.
                    ZQPIXEL& d = expected.At(X, Y);
                    d = RefPixel(V, pBmp->pData[sy * w + sx], d, pBmp->pAlpha[sy * w + sx],
                                 pSpr->nAlpha);
                }
            }
            ZQPAINTDATA paint = frame.Paint();
            layer.BlitUnscaled(&paint, pSpr.get(), &clip);
            ASSERT_EQ(frame.aPixels, expected.aPixels);
            // The blitter may change Flags while it draws, but the sprite must come back with the
            // word it had.
            EXPECT_EQ(pSpr->Flags, V | nAnchor);
        }
    }
}

// One sprite of w x 1 white pixels blitted with the given flags into a black frame.
struct BLITPLACECASE {
    DWORD nFlags;
    int nWidth, nHeight, x, y;
    // Where the top-left corner of the white block must land after the anchor is applied.
    int nFirstColumn, nFirstRow;
    const char* szWhy;
};

TEST(ZQBLITUNSCALED, AnchorsPlaceTheSprite)
{
    // Examples: the right anchor gives 5 - 3 = 2, and the vertical centre of height 3 at y 6 gives
    // 6 - 1 = 5. Setting both bits of one axis acts like setting neither.
    const BLITPLACECASE aCases[] = {
        {0, 3, 2, 5, 4, 5, 4, "top-left"},
        {GRAB_RIGHT, 3, 2, 5, 4, 2, 4, "right edge"},
        {GRAB_HCENTER, 7, 1, 10, 2, 7, 2, "width 7 centred at x 10 starts at column 7"},
        {GRAB_RIGHT | GRAB_HCENTER, 3, 1, 5, 4, 5, 4, "both horizontal bits: left edge"},
        {GRAB_BOTTOM, 2, 3, 5, 6, 5, 3, "bottom edge"},
        {GRAB_VCENTER, 2, 3, 5, 6, 5, 5, "vertical centre"},
        {GRAB_BOTTOM | GRAB_VCENTER, 2, 3, 5, 6, 5, 6, "both vertical bits: top edge"},
    };
    BLITLAYER layer;
    ZQSetProgramFolder(MakeTempFolder("anchors").c_str());
    for (const BLITPLACECASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        auto pSpr =
            MakeSprite(MakeBitmap(c.nWidth, c.nHeight, [](int, int) { return ZQPIXEL(0xFFFF); }),
                       c.nFlags, c.x, c.y);
        BLITFRAME frame(20, 12);
        ZQPAINTDATA paint = frame.Paint();
        ZQBLITCLIP clip = FullClip(frame);
        layer.BlitUnscaled(&paint, pSpr.get(), &clip);
        for (int y = 0; y < 12; y++) {
            for (int x = 0; x < 20; x++) {
                // The whole frame is compared, so a stray pixel outside the block fails just like
                // a missing one inside.
                bool bInside = x >= c.nFirstColumn && x < c.nFirstColumn + c.nWidth &&
                               y >= c.nFirstRow && y < c.nFirstRow + c.nHeight;
                ASSERT_EQ(frame.At(x, y), bInside ? 0xFFFF : 0) << x << "," << y;
            }
        }
    }
}

TEST(ZQBLITUNSCALED, TableValuesOfTheModes)
{
    struct CASE {
        DWORD nFlags;
        ZQPIXEL nSource, nBackground, nExpected;
        const char* szWhy;
    };
    // First row: white mixed with black is Rgb(15, 31, 15), and the addition drops the low bits to
    // give 14, 30, 14. The two 0x4000 rows have backgrounds one green step apart, and that step
    // turns subtracting into adding.
    const CASE aCases[] = {
        {0x1004, 0xFFFF, 0x0000, Rgb(14, 30, 14), "mix added over black"},
        {0x1004, 0x1234, 0xFFFF, 0xF7DE, "anything mixed and added over white"},
        {0x2000, 0x0841, 0xFFFF, Rgb(30, 60, 30), "subtractive"},
        {0x4000, 0x0841, 0x8410, ZQSubSat(0x0841, 0x8410), "background 128 is light"},
        {0x4000, 0x0841, Rgb(16, 31, 16), ZQAddSat(0x0841, Rgb(16, 31, 16)),
         "background 126 is dark"},
        {0x11, 0xF81F, 0x1111, 0x1111, "key with constant alpha"},
    };
    BLITLAYER layer;
    ZQSetProgramFolder(MakeTempFolder("modes").c_str());
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // Being static, the colour can be read by a lambda without a capture. It is assigned on a
        // line of its own because a static initializer would run for the first case only.
        static ZQPIXEL nSource;
        nSource = c.nSource;
        auto pSpr = MakeSprite(MakeBitmap(4, 3, [](int, int) { return nSource; }), c.nFlags, 1, 1);
        // The modes without alpha bits must ignore this value. If one of them used 20 as a weight,
        // its expected colour would no longer match.
        pSpr->nAlpha = 20;
        BLITFRAME frame(6, 5, c.nBackground);
        ZQPAINTDATA paint = frame.Paint();
        ZQBLITCLIP clip = FullClip(frame);
        layer.BlitUnscaled(&paint, pSpr.get(), &clip);
        EXPECT_EQ(frame.At(2, 2), c.nExpected);
        EXPECT_EQ(frame.At(0, 0), c.nBackground);
        EXPECT_EQ(pSpr->Flags, c.nFlags) << "temporary changes are undone";
    }
}

TEST(ZQBLITUNSCALED, ConstantAlphaZeroAndThirtyTwo)
{
    BLITLAYER layer;
    std::string sDir = MakeTempFolder("alpha");
    ZQSetProgramFolder(sDir.c_str());
    // Makes the log start again from the file in the folder just set. Otherwise a word remembered
    // from an earlier test could count as known and be missing from this file.
    ZQResetBlitterLog();
    auto Picture = [](int x, int) { return ZQPIXEL(x == 0 ? 0xF81F : 0x1234); };
    auto pSpr = MakeSprite(MakeBitmap(3, 2, Picture), ALPHA_LAYER | TRANS_COLOR, 0, 0);
    pSpr->nAlpha = 0;
    BLITFRAME frame(5, 4, 0x5555);
    ZQPAINTDATA paint = frame.Paint();
    ZQBLITCLIP clip = FullClip(frame);
    layer.BlitUnscaled(&paint, pSpr.get(), &clip);
    EXPECT_EQ(frame.At(1, 0), 0x5555) << "alpha 0 draws nothing";
    EXPECT_TRUE(ReadBytes(sDir + "/blitters.dat").empty()) << "and logs nothing";

    pSpr->nAlpha = 32;
    layer.BlitUnscaled(&paint, pSpr.get(), &clip);
    EXPECT_EQ(frame.At(0, 0), 0x5555);
    EXPECT_EQ(frame.At(1, 0), 0x1234);
    EXPECT_EQ(frame.At(2, 1), 0x1234);
    // The logged word is four bytes, low byte first. The alpha bit is gone from it, since full
    // alpha turns the blit into a plain keyed copy.
    EXPECT_EQ(ReadBytes(sDir + "/blitters.dat"), (BYTES{0x10, 0, 0, 0}))
        << "alpha 32 draws and logs like the keyed copy";
}

TEST(ZQBLITUNSCALED, AlphaPixelWithoutPlaneIsDroppedForGood)
{
    BLITLAYER layer;
    ZQSetProgramFolder(MakeTempFolder("plane").c_str());
    auto pSpr = MakeSprite(MakeBitmap(2, 2, [](int, int) { return ZQPIXEL(0x1234); }),
                           ALPHA_PIXEL | GRAB_CENTER, 1, 1);
    BLITFRAME frame(4, 4);
    ZQPAINTDATA paint = frame.Paint();
    ZQBLITCLIP clip = FullClip(frame);
    layer.BlitUnscaled(&paint, pSpr.get(), &clip);
    // A bitmap made without alpha values cannot serve the per-pixel mode, so that bit is removed
    // from the sprite itself. The anchor survives and puts the 2 x 2 picture at 1 - 1 = 0.
    EXPECT_EQ(pSpr->Flags, DWORD(GRAB_CENTER));
    EXPECT_EQ(frame.At(0, 0), 0x1234);
}

// Kept at file level because the message box hook is a plain function with no place for a context.
static int nBlitterBoxes = 0;
static int CountBlitterBoxes(const char16_t* pText, const char16_t*, UINT)
{
    std::u16string s(pText);
    if (s.find(u"comment:Blitter not found") != std::u16string::npos)
        nBlitterBoxes++;
    // Answers the box at once, so the test does not wait for a user.
    return ZQID_OK;
}

TEST(ZQBLITUNSCALED, FlagWordsWithoutALoopDrawNothing)
{
    ZQOSSetMessageBoxHook(CountBlitterBoxes);
    nBlitterBoxes = 0;
    const DWORD aFlags[] = {0x1012, 0x2013, 0x3000, 0x14 | 0x1001, 0x10000, 0x100000};
    BLITLAYER layer;
    ZQSetProgramFolder(MakeTempFolder("noloop").c_str());
    for (DWORD nFlags : aFlags) {
        SCOPED_TRACE(nFlags);
        // The bitmap gets an alpha plane so that the per-pixel bit in words such as 0x1012 is not
        // dropped, which would leave another word under test.
        auto pSpr = MakeSprite(
            MakeBitmap(
                2, 2, [](int, int) { return ZQPIXEL(0x1234); }, [](int, int) { return BYTE(32); }),
            nFlags, 0, 0);
        pSpr->nAlpha = 20;
        BLITFRAME frame(3, 3, 0x4444);
        ZQPAINTDATA paint = frame.Paint();
        ZQBLITCLIP clip = FullClip(frame);
        layer.BlitUnscaled(&paint, pSpr.get(), &clip);
        layer.BlitUnscaled(&paint, pSpr.get(), &clip); // reported once, still not drawn
        EXPECT_EQ(frame.At(0, 0), 0x4444);
        EXPECT_EQ(pSpr->Flags, nFlags);
    }
    // The hook outlives the test unless it is removed. The checks in the loop are EXPECT and not
    // ASSERT, so a failure there still reaches this line.
    ZQOSSetMessageBoxHook(nullptr);
    EXPECT_EQ(nBlitterBoxes, 6) << "one warning per flag word, not one per blit";
}

TEST(ZQBLITUNSCALED, PhasesReadTheirOwnRows)
{
    BLITLAYER layer;
    ZQSetProgramFolder(MakeTempFolder("phase").c_str());
    // The pixel value tells its row. With a phase height of 2, phase 2 begins at row 4, so the
    // first two drawn rows read 104 and 105 and the third frame row stays black.
    auto pSpr = MakeSprite(MakeBitmap(2, 6, [](int, int y) { return ZQPIXEL(100 + y); }), 0, 0, 0);
    pSpr->pBase->Stripes = 2;
    pSpr->SizeY = 2;
    pSpr->SetPhase(2);
    BLITFRAME frame(3, 3);
    ZQPAINTDATA paint = frame.Paint();
    ZQBLITCLIP clip = FullClip(frame);
    layer.BlitUnscaled(&paint, pSpr.get(), &clip);
    EXPECT_EQ(frame.At(0, 0), 104);
    EXPECT_EQ(frame.At(1, 1), 105);
    EXPECT_EQ(frame.At(0, 2), 0);
}

TEST(ZQLOGBLITTERUSE, KeepsEveryDistinctWordOnce)
{
    std::string sDir = MakeTempFolder("log");
    ZQSetProgramFolder(sDir.c_str());
    ZQResetBlitterLog();
    BLITLAYER layer;
    BLITFRAME frame(4, 4);
    ZQPAINTDATA paint = frame.Paint();
    ZQBLITCLIP clip = FullClip(frame);
    auto pSpr = MakeSprite(MakeBitmap(1, 1, [](int, int) { return ZQPIXEL(1); }), 0x10, 0, 0);
    layer.BlitUnscaled(&paint, pSpr.get(), &clip);
    EXPECT_EQ(ReadBytes(sDir + "/blitters.dat"), (BYTES{0x10, 0, 0, 0}));
    pSpr->Flags = 0x10 | GRAB_CENTER | ALPHA_AUTO; // top byte and bit 3 are masked off
    layer.BlitUnscaled(&paint, pSpr.get(), &clip);
    EXPECT_EQ(ReadBytes(sDir + "/blitters.dat").size(), 4u);

    // A later run reads the file back and adds only new words.
    ZQResetBlitterLog();
    ZQLogBlitterUse(0x10);
    // 0x10 is already in the file and is not written again, while 0x2011 is appended as the bytes
    // 0x11, 0x20, 0, 0.
    ZQLogBlitterUse(0x2011);
    EXPECT_EQ(ReadBytes(sDir + "/blitters.dat"), (BYTES{0x10, 0, 0, 0, 0x11, 0x20, 0, 0}));
}

TEST(ZQLOGBLITTERUSE, StopsAtOneThousandTwentyFourValues)
{
    std::string sDir = MakeTempFolder("logfull");
    ZQSetProgramFolder(sDir.c_str());
    ZQResetBlitterLog();
    // Shifting by 4 keeps the numbers clear of the low bits, one of which the log masks off, so
    // the 1100 words remain distinct.
    for (DWORD n = 0; n < 1100; n++)
        ZQLogBlitterUse(n << 4);
    BYTES a = ReadBytes(sDir + "/blitters.dat");
    ASSERT_EQ(a.size(), 4096u);
    // The limit of 1024 words makes 4096 bytes. The last word being 1023 << 4 shows that the
    // earliest values are kept and later ones are dropped.
    EXPECT_EQ(a[4092] | a[4093] << 8, 1023 << 4);
}

TEST(ZQBLITSPRITE, BuildsTheClipFromTheLayer)
{
    BLITLAYER layer;
    layer.nX = 2;
    layer.nY = 1;
    layer.nW = 5;
    layer.nH = 4;
    layer.nShiftX = 1;
    layer.nShiftY = 0;
    ZQSetProgramFolder(MakeTempFolder("blitsprite").c_str());
    auto pSpr = MakeSprite(MakeBitmap(10, 10, [](int, int) { return ZQPIXEL(0xFFFF); }), 0, 0, 0);
    BLITFRAME frame(12, 8);
    ZQPAINTDATA paint = frame.Paint();
    // The layer covers rows 1 to 4, and this clip starts at row 2, so the drawn area must be the
    // overlap of the two.
    paint.rcClip = ZQRECT{0, 2, 12, 8};
    layer.BlitSprite(&paint, pSpr.get(), nullptr);
    // Sprite at content (0, 0) shows at window (1, 1); drawn inside x 2..6, y 2..4.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 12; x++)
            ASSERT_EQ(frame.At(x, y), (x >= 2 && x < 7 && y >= 2 && y < 5) ? 0xFFFF : 0)
                << x << "," << y;
}

TEST(ZQBLITSPRITE, UnknownTransformDrawsNothing)
{
    BLITLAYER layer;
    layer.nW = layer.nH = 4;
    auto pSpr =
        MakeSprite(MakeBitmap(2, 2, [](int, int) { return ZQPIXEL(1); }), RZ_HQZOOMED, 0, 0);
    BLITFRAME frame(4, 4);
    ZQPAINTDATA paint = frame.Paint();
    layer.BlitSprite(&paint, pSpr.get(), nullptr);
    // Falling back to an unscaled draw would leave the value 1 in this corner.
    EXPECT_EQ(frame.At(0, 0), 0);
}

// The blitter's row loop (SSE2 where it has one) against the scalar loop, for every
// variant, on random rows with colour keys, alphas of every kind, widths around the
// eight-pixel lanes and every start alignment of source, plane and destination.
TEST(BLITROWS, FastLoopsMatchTheScalarLoopsBitForBit)
{
    std::mt19937 rng(7);
    const int MAX = 830;
    // The 16 spare elements leave room for start offsets of up to 7 and for a margin behind the
    // longest row, which the final comparison includes.
    std::vector<ZQPIXEL> aSrc(MAX + 16), aDst(MAX + 16), aFast(MAX + 16), aSlow(MAX + 16);
    std::vector<BYTE> aAlpha(MAX + 16);
    // 33 and 40 have bit 0x20 set and so count as opaque, just like 32.
    static const DWORD aSpriteAlphas[] = {0, 1, 7, 16, 31, 32, 33, 40};
    for (DWORD nVariant : aBlitVariants) {
        for (int nRound = 0; nRound < 60; ++nRound) {
            // The first 40 rounds take the widths 1 to 40 in turn, which covers each remainder of
            // eight several times. The rest pick random widths up to 830.
            int nColumns = nRound < 40 ? 1 + nRound : 1 + int(rng() % MAX);
            int nSrcOffset = int(rng() % 8), nDstOffset = int(rng() % 8);
            DWORD nSpriteAlpha = aSpriteAlphas[rng() % 8];
            for (size_t i = 0; i < aSrc.size(); ++i) {
                aSrc[i] = rng() % 5 == 0 ? ZQPIXEL(0xF81F) : ZQPIXEL(rng());
                // One pixel in nine copies the source at the same index. When both start offsets
                // agree, this reaches the case where source and destination are equal.
                aDst[i] = rng() % 9 == 0 ? aSrc[i] : ZQPIXEL(rng());
                // Mostly real plane values; now and then one that only the scalar rule
                // defines.
                aAlpha[i] = BYTE(rng() % 50 == 0 ? rng() : rng() % 34);
            }
            aFast = aDst;
            aSlow = aDst;
            // The last argument asks for the fast loop. The second call passes false to get the
            // scalar one, on the same input and an equal copy of the destination.
            ASSERT_TRUE(ZQBlitUnscaledRow(nVariant, &aSrc[nSrcOffset], &aAlpha[nSrcOffset],
                                          &aFast[nDstOffset], nColumns, nSpriteAlpha, true));
            ZQBlitUnscaledRow(nVariant, &aSrc[nSrcOffset], &aAlpha[nSrcOffset], &aSlow[nDstOffset],
                              nColumns, nSpriteAlpha, false);
            ASSERT_EQ(aFast, aSlow) << "variant 0x" << std::hex << nVariant << std::dec
                                    << ", width " << nColumns << ", alpha " << nSpriteAlpha;
        }
    }
    // 0x5 joins the sprite's alpha with the half mix. No loop exists for that pair, and the
    // function reports it by returning false.
    EXPECT_FALSE(ZQBlitUnscaledRow(0x5, aSrc.data(), aAlpha.data(), aFast.data(), 8, 16, true));
}
