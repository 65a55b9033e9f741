/*
 * Tests the scaled, smoothed and rotated blits and the fixed-point sine functions behind the
 * rotation. For the variants of the table, random sprites are drawn both by the blitter and by a
 * reference that maps each destination pixel back to a source pixel, and the frames must be equal.
 * RefAlpha and RefOperation supply the pixel rules shared by the three references, while small
 * hand-worked cases pin down rounding, edges and refusals. Zoom is in units of 1024 for original
 * size. The fixture sets a new program folder before it resets the log, so logged words land in
 * that folder.
 */
#include "lumora/base/core/zqlayer_blitters_transform.h"

#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/rle/rle.h"
#include "tests/tools/blittesting.h"
#include "tests/tools/picturewriters.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

// Angles are fixed-point degrees with 16 fraction bits, so 30 * DEG means 30 degrees.
static const int DEG = 65536;

// Every blit of this file logs into a fresh program folder of its own.
class TRANSFORMBLIT : public testing::Test
{
protected:
    void SetUp() override
    {
        sDir = ZQMakeTempDir("transformblit");
        ZQSetProgramFolder(sDir.c_str());
        ZQResetBlitterLog();
    }
    // Forgets the logged words, so that a later test with another folder does not take them as
    // already written.
    void TearDown() override { ZQResetBlitterLog(); }
    std::string sDir;
    BLITLAYER layer;
};

// A picture whose pixel tells its own column and row: red = column, green = row.
static ZQPIXEL Coordinates(int x, int y)
{
    // The constant blue of 1 keeps even pixel (0, 0) different from the black frame, so
    // DrawnColumns can tell drawn from untouched. Columns must stay below 32 and rows below 64 to
    // fit their channels.
    return Rgb(x, y, 1);
}

// The slow operation of a variant on one pixel (the colour key is the caller's).
static ZQPIXEL RefOperation(DWORD V, ZQPIXEL S, DWORD a, ZQPIXEL D)
{
    // Adding and subtracting work on a prepared source: half mixed if bit 4 is set, else scaled by
    // the alpha, else plain.
    if (V & 0x3000) {
        ZQPIXEL X = (V & 0x4) ? ZQHalfMix(S, D) : (V & 0x3) ? ZQScale(S, a) : S;
        // A mix that comes out black leaves the destination as it is, low bits included.
        if ((V & 0x4) && X == 0)
            return D;
        return (V & 0x1000) ? ZQAddSat(X, D) : ZQSubSat(X, D);
    }
    if (V & 0x4)
        return ZQHalfMix(S, D);
    if (V & 0x3)
        return ZQBlend(S, D, a);
    return S;
}

// Gives the blend weight of one sample, with 32 as full weight. In kind 3 a plane value of 20 and
// a sprite alpha of 16 give 20 * 16 >> 5 = 10.
static DWORD RefAlpha(DWORD V, BYTE nPlane, BYTE nSpriteAlpha)
{
    switch (V & 3) {
    case 1:
        return nSpriteAlpha;
    case 2:
        return nPlane;
    case 3:
        return nPlane && nSpriteAlpha ? DWORD(nPlane) * nSpriteAlpha >> 5 : 0;
    }
    return 32;
}

// A run-length bitmap from our writer's file bytes, as the loader makes it.
static ZQBITMAP* RleFromFile(const BYTES& aFile)
{
    // Joins two file bytes, low byte first, into a 16-bit header field.
    auto Word = [&](int n) { return int(aFile[n] | aFile[n + 1] << 8); };
    // What follows the header is payload, so the file must hold at least RLE_HEADER_SIZE bytes or
    // the length turns negative.
    int nPayload = int(aFile.size()) - RLE_HEADER_SIZE;
    BYTE* pPayload = new BYTE[nPayload];
    memcpy(pPayload, aFile.data() + RLE_HEADER_SIZE, size_t(nPayload));
    return ZQRleCreate(WORD(Word(2)), Word(4), Word(6), Word(8), pPayload, nPayload, 0);
}

// Key colour and black each get one pick in eight so that their special rules are met often. The
// alphas cover 0 to 32, and each value is drawn in a statement of its own to keep the sequence
// fixed.
static ZQBITMAP* RandomBitmap(std::mt19937& rng, int w, int h)
{
    ZQBITMAP* pBmp = ZQBITMAP::Create(w, h, true);
    for (int i = 0; i < w * h; i++) {
        int nPick = int(rng() % 8);
        pBmp->pData[i] = nPick == 0 ? 0xF81F : nPick == 1 ? 0 : ZQPIXEL(rng());
        pBmp->pAlpha[i] = BYTE(rng() % 33);
    }
    return pBmp;
}

static const DWORD aAnchors[] = {0,           GRAB_RIGHT,   GRAB_HCENTER,
                                 GRAB_BOTTOM, GRAB_VCENTER, GRAB_CENTER};

// Source columns of the destination row y of a sprite drawn at zoom, read from the picture
// of Coordinates.
static std::vector<int> DrawnColumns(BLITFRAME& frame, int y)
{
    std::vector<int> a;
    for (int x = 0; x < frame.nWidth; x++) {
        // The red channel holds the source column, so the list shows which column each drawn pixel
        // was sampled from, and its length is the drawn width.
        if (frame.At(x, y) != 0)
            a.push_back(Red(frame.At(x, y)));
    }
    return a;
}

struct ZOOMCASE {
    int nSizeX;
    DWORD nZoom;
    // One entry for each drawn destination pixel from left to right, so a wrong width fails as
    // well as a wrong sample.
    std::vector<int> aColumns;
    const char* szWhy;
};

TEST_F(TRANSFORMBLIT, ScaledColumnsFollowTheZoom)
{
    // The width is (size * zoom + 512) >> 10 and the step is 0x100000 / zoom. For size 4 at zoom
    // 683 that is 3244 >> 10 = 3 pixels at step 1535, which read columns 0, 1535 >> 10 = 1 and
    // 3070 >> 10 = 2.
    const ZOOMCASE aCases[] = {
        {10, 512, {0, 2, 4, 6, 8}, "half size takes every other column"},
        {10, 2048, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9}, "double size"},
        {10, 1000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "step 1048: the last column is still 9"},
        {3, 1536, {0, 0, 1, 1, 2}, "(4608 + 512) >> 10 = 5 columns, step 682"},
        {4, 683, {0, 1, 2}, "zoom 683: three columns, rounded"},
    };
    for (const ZOOMCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        auto pSpr = MakeSprite(MakeBitmap(c.nSizeX, 1, Coordinates), RZ_ZOOMED, 0, 0);
        pSpr->nZoom = c.nZoom;
        BLITFRAME frame(30, 2);
        ZQPAINTDATA paint = frame.Paint();
        ZQBLITCLIP clip = FullClip(frame);
        layer.BlitScaled(&paint, pSpr.get(), &clip);
        EXPECT_EQ(DrawnColumns(frame, 0), c.aColumns);
    }
}

TEST_F(TRANSFORMBLIT, ScaledColumnBaseComesFromTheClippedEdge)
{
    auto pSpr = MakeSprite(MakeBitmap(12, 1, Coordinates), RZ_ZOOMED, 0, 0);
    pSpr->nZoom = 683; // step 1535
    BLITFRAME whole(20, 1), clipped(20, 1);
    ZQPAINTDATA paint = whole.Paint();
    ZQBLITCLIP clip = FullClip(whole);
    layer.BlitScaled(&paint, pSpr.get(), &clip);
    EXPECT_EQ(Red(whole.At(3, 0)), 4) << "fourth column of the unclipped sprite";
    paint = clipped.Paint();
    // The base column and the distance from the clipped edge are shifted down separately, so the
    // base loses its fraction. Column 3 now reads (1535 >> 10) + (3070 >> 10) = 1 + 2 = 3, while
    // the unclipped row reads 4605 >> 10 = 4.
    clip.nLeft = 1; // the second column is the first drawn
    layer.BlitScaled(&paint, pSpr.get(), &clip);
    EXPECT_EQ(clipped.At(0, 0), 0);
    EXPECT_EQ(Red(clipped.At(3, 0)), 3) << "the same destination column, one source column less";
}

TEST_F(TRANSFORMBLIT, ScaledAnchorsUseTheScaledSize)
{
    auto pSpr = MakeSprite(MakeBitmap(10, 4, Coordinates), RZ_ZOOMED | GRAB_HCENTER, 10, 0);
    // The anchor uses the scaled width: 10 - 5 / 2 = 8, so columns 8 to 12 are drawn. Half of the
    // unscaled width would start at 5.
    pSpr->nZoom = 512; // W = 5
    BLITFRAME frame(20, 4);
    ZQPAINTDATA paint = frame.Paint();
    ZQBLITCLIP clip = FullClip(frame);
    layer.BlitScaled(&paint, pSpr.get(), &clip);
    EXPECT_EQ(frame.At(7, 0), 0);
    EXPECT_NE(frame.At(8, 0), 0) << "W = 5 centred starts 2 pixels left of x";
    EXPECT_NE(frame.At(12, 0), 0);
    EXPECT_EQ(frame.At(13, 0), 0);
}

// Nearest-sample scaling against a reference written per pixel with multiplications.
TEST_F(TRANSFORMBLIT, ScaledMatchesTheReference)
{
    std::mt19937 rng(5);
    for (DWORD V : aBlitVariants) {
        for (int nTrial = 0; nTrial < 40; nTrial++) {
            SCOPED_TRACE("variant " + std::to_string(V) + " trial " + std::to_string(nTrial));
            int w = 1 + int(rng() % 9), h = 1 + int(rng() % 9);
            DWORD nAnchor = aAnchors[rng() % 6];
            // The draws are made one by one: the order in which a call's arguments are
            // evaluated differs between compilers, and each must test the same cases.
            int y = int(rng() % 16) - 4, x = int(rng() % 24) - 6;
            auto pSpr = MakeSprite(RandomBitmap(rng, w, h), V | RZ_ZOOMED | nAnchor, x, y);
            // Zooms run from 200 to 3199, about a fifth to three times the size. Zero is left out
            // because the step below divides by the zoom.
            pSpr->nZoom = 200 + DWORD(rng() % 3000);
            pSpr->nAlpha = BYTE(rng() % 33);
            BLITFRAME frame(20, 14);
            for (ZQPIXEL& p : frame.aPixels)
                p = ZQPIXEL(rng());
            ZQBLITCLIP clip = {int(rng() % 5) - 2, int(rng() % 5) - 2,   int(rng() % 4),
                               int(rng() % 4),     10 + int(rng() % 11), 8 + int(rng() % 7)};
            BLITFRAME expected = frame;
            DWORD nStep = 0x100000 / pSpr->nZoom;
            // The added 512 rounds to the nearest size, which may be 0: one pixel at zoom 200
            // gives 712 >> 10 = 0, and nothing is drawn.
            int W = int((w * pSpr->nZoom + 512) >> 10), H = int((h * pSpr->nZoom + 512) >> 10);
            int x0 = pSpr->x - clip.nShiftX, y0 = pSpr->y - clip.nShiftY;
            if (nAnchor == GRAB_RIGHT)
                x0 -= W;
            if (nAnchor == GRAB_HCENTER || nAnchor == GRAB_CENTER)
                x0 -= W / 2;
            if (nAnchor == GRAB_BOTTOM)
                y0 -= H;
            if (nAnchor == GRAB_VCENTER || nAnchor == GRAB_CENTER)
                y0 -= H / 2;
            // The clipped left edge is needed by itself, because the source column is counted from
            // it and not from the sprite's own edge.
            int nLeft = std::max(clip.nLeft, x0), nRight = std::min(x0 + W, clip.nRight);
            int nTop = std::max(clip.nTop, y0), nBottom = std::min(y0 + H, clip.nBottom);
            for (int Y = nTop; Y < nBottom; Y++) {
                for (int X = nLeft; X < nRight; X++) {
                    // The column is the sum of two truncated parts and so depends on the clip. The
                    // row below is computed in one piece from the sprite's top and does not.
                    int sx = int(((nLeft - x0) * nStep) >> 10) + int(((X - nLeft) * nStep) >> 10);
                    int sy = int(((Y - y0) * nStep) >> 10);
                    ZQPIXEL S = pSpr->pBase->pBmp->pData[sy * w + sx];
                    // The key is tested here because RefOperation knows nothing of it.
                    if ((V & 0x10) && S == 0xF81F)
                        continue;
                    DWORD a = RefAlpha(V, pSpr->pBase->pBmp->pAlpha[sy * w + sx], pSpr->nAlpha);
                    expected.At(X, Y) = RefOperation(V, S, a, expected.At(X, Y));
                }
            }
            ZQPAINTDATA paint = frame.Paint();
            layer.BlitScaled(&paint, pSpr.get(), &clip);
            ASSERT_EQ(frame.aPixels, expected.aPixels);
        }
    }
}

// The four samples of the smoothed member against a reference that clamps each sample to
// the phase, as the member must.
TEST_F(TRANSFORMBLIT, SmoothMatchesTheReference)
{
    std::mt19937 rng(6);
    for (DWORD V : aBlitVariants) {
        for (int nTrial = 0; nTrial < 30; nTrial++) {
            SCOPED_TRACE("variant " + std::to_string(V) + " trial " + std::to_string(nTrial));
            int w = 1 + int(rng() % 9), h = 1 + int(rng() % 9);
            int y = int(rng() % 12) - 4, x = int(rng() % 16) - 4;
            auto pSpr = MakeSprite(RandomBitmap(rng, w, h), V | RZ_HQZOOMED, x, y);
            pSpr->nZoom = 150 + DWORD(rng() % 3000);
            pSpr->nAlpha = BYTE(rng() % 33);
            BLITFRAME frame(20, 14);
            for (ZQPIXEL& p : frame.aPixels)
                p = ZQPIXEL(rng());
            ZQBLITCLIP clip = {
                0, 0, int(rng() % 4), int(rng() % 4), 10 + int(rng() % 11), 8 + int(rng() % 7)};
            BLITFRAME expected = frame;
            const ZQBITMAP* pBmp = pSpr->pBase->pBmp;
            // h2 is half a step, the distance from the nearest sample to its partner on the right.
            DWORD nStep = 0x100000 / pSpr->nZoom, h2 = nStep >> 1;
            // For rows just the whole pixels of the half step count. At zoom 512 the half step is
            // 1024 and E is 1, while at zoom 768 it is 682 and E is 0, so both row samples
            // coincide.
            int E = int(h2 >> 10);
            int W = int((w * pSpr->nZoom + 512) >> 10), H = int((h * pSpr->nZoom + 512) >> 10);
            int x0 = pSpr->x, y0 = pSpr->y;
            int nLeft = std::max(clip.nLeft, x0), nRight = std::min(x0 + W, clip.nRight);
            int nTop = std::max(clip.nTop, y0), nBottom = std::min(y0 + H, clip.nBottom);
            int c0 = int(((nLeft - x0) * nStep) >> 10);
            for (int Y = nTop; Y < nBottom; Y++) {
                // The lower sample row is held at the last row of the picture, where the samples
                // then repeat.
                int sy = int(((Y - y0) * nStep) >> 10), sy2 = std::min(sy + E, h - 1);
                for (int X = nLeft; X < nRight; X++) {
                    DWORD A = DWORD(X - nLeft) * nStep;
                    // The right sample adds the half step before the shift, so its fraction can
                    // carry into the next column, unlike the row offset E.
                    int sx = c0 + int(A >> 10), sx2 = std::min(c0 + int((A + h2) >> 10), w - 1);
                    // The nearest sample comes first, then right, below and diagonal. Index 0
                    // alone decides about the colour key.
                    const int aIndex[4] = {sy * w + sx, sy * w + sx2, sy2 * w + sx, sy2 * w + sx2};
                    ZQPIXEL s[4];
                    for (int i = 0; i < 4; i++)
                        s[i] = pBmp->pData[aIndex[i]];
                    if ((V & 0x10) && s[0] == 0xF81F)
                        continue;
                    ZQPIXEL S = s[0];
                    // A single key-coloured neighbour turns the averaging off, with or without the
                    // key bit, so the key colour does not bleed into an edge. The nearest sample
                    // then stands unchanged.
                    if (s[1] != 0xF81F && s[2] != 0xF81F && s[3] != 0xF81F) {
                        int r = 0, g = 0, b = 0;
                        for (ZQPIXEL p : s) {
                            r += Red(p);
                            g += Green(p);
                            b += Blue(p);
                        }
                        // Red and green round down while blue rounds to nearest: the channel
                        // values 1, 1, 0, 0 give 0 in red but (2 + 2) / 4 = 1 in blue.
                        S = Rgb(r / 4, g / 4, (b + 2) / 4);
                    }
                    DWORD a = pSpr->nAlpha;
                    // Variants with an alpha plane average the weights of the four samples,
                    // rounded to nearest: 32, 32, 0, 0 gives 66 >> 2 = 16. This also happens where
                    // a key neighbour stopped the colours from being averaged.
                    if (V & 2) {
                        DWORD nSum = 0;
                        for (int i : aIndex)
                            nSum += RefAlpha(V, pBmp->pAlpha[i], pSpr->nAlpha);
                        a = (nSum + 2) >> 2;
                    }
                    expected.At(X, Y) = RefOperation(V, S, a, expected.At(X, Y));
                }
            }
            ZQPAINTDATA paint = frame.Paint();
            layer.BlitScaledSmooth(&paint, pSpr.get(), &clip);
            ASSERT_EQ(frame.aPixels, expected.aPixels);
        }
    }
}

TEST_F(TRANSFORMBLIT, SmoothAveragesAndKeepsKeyEdgesSharp)
{
    struct CASE {
        ZQPIXEL aPixels[4]; // 2 x 2 picture, row by row
        DWORD nFlags;
        ZQPIXEL nExpected; // the one destination pixel at zoom 512
        const char* szWhy;
    };
    // In the last row the nearest sample is the key colour but the key bit is not set, so it joins
    // the average: red 31 / 4 = 7 and blue 33 / 4 = 8.
    const CASE aCases[] = {
        {{Rgb(0, 0, 1), Rgb(0, 0, 1), 0, 0}, 0, Rgb(0, 0, 1), "blue 1,1,0,0 rounds to 1"},
        {{Rgb(1, 0, 0), Rgb(1, 0, 0), 0, 0}, 0, 0, "red 1,1,0,0 rounds down to 0"},
        {{Rgb(8, 8, 8), 0xF81F, 0, 0}, 0, Rgb(8, 8, 8), "a key neighbour: the nearest unchanged"},
        {{0xF81F, 0, 0, 0}, TRANS_COLOR, 0x4444, "keyed nearest sample: not drawn"},
        {{0xF81F, 0, 0, 0}, 0, Rgb(31 / 4, 0, (31 + 2) / 4), "without the key bit it is a colour"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQBITMAP* pBmp = ZQBITMAP::Create(2, 2, false);
        std::copy(c.aPixels, c.aPixels + 4, pBmp->pData);
        auto pSpr = MakeSprite(pBmp, RZ_HQZOOMED | c.nFlags, 0, 0);
        pSpr->nZoom = 512; // step 2048, E 1: the four samples form the 2 x 2 block
        BLITFRAME frame(2, 2, 0x4444);
        ZQPAINTDATA paint = frame.Paint();
        ZQBLITCLIP clip = FullClip(frame);
        layer.BlitScaledSmooth(&paint, pSpr.get(), &clip);
        EXPECT_EQ(frame.At(0, 0), c.nExpected);
        // The width is (2 * 512 + 512) >> 10 = 1, so the next pixel keeps its background.
        EXPECT_EQ(frame.At(1, 0), 0x4444);
    }
}

TEST_F(TRANSFORMBLIT, SmoothAt768SmoothsAlongTheRowOnly)
{
    // Rows differ strongly, columns mildly: E = 0 keeps every sample on its own row.
    auto pSpr = MakeSprite(MakeBitmap(6, 3, [](int x, int y) { return Rgb(x * 4, y * 20, 0); }),
                           RZ_HQZOOMED, 0, 0);
    pSpr->nZoom = 768; // step 1365, half step 682
    BLITFRAME frame(5, 3);
    ZQPAINTDATA paint = frame.Paint();
    ZQBLITCLIP clip = FullClip(frame);
    layer.BlitScaledSmooth(&paint, pSpr.get(), &clip);
    // Pixel 1 of row 1: nearest column 1, right column (1365 + 682) >> 10 = 1; pixel 2:
    // nearest (2730 >> 10) = 2, right (3412 >> 10) = 3.
    EXPECT_EQ(Green(frame.At(1, 1)), 20);
    EXPECT_EQ(Red(frame.At(1, 1)), 4);
    // Columns 2 and 3 have red 8 and 12. Each is counted twice because the lower row sample is the
    // same row again.
    EXPECT_EQ(Red(frame.At(2, 1)), (8 + 12 + 8 + 12) / 4);
}

// Samples beyond the phase would read the next phase (or past the bitmap): they are
// clamped to the phase's last column and row.
TEST_F(TRANSFORMBLIT, SmoothNeverReadsBeyondThePhase)
{
    // Two phases of 4 x 2 with a spare column: phase 0 white, phase 1 and the spare black.
    ZQBITMAP* pBmp = ZQBITMAP::Create(5, 4, false);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 5; x++)
            pBmp->pData[y * 5 + x] = (y < 2 && x < 4) ? 0xFFFF : 0;
    }
    auto pSpr = MakeSprite(pBmp, RZ_HQZOOMED, 0, 0);
    // The sprite is made narrower than the bitmap's rows of 5. A sample from the spare column or
    // from phase 1 would be black and darken the white result.
    pSpr->SizeX = 4;
    pSpr->SizeY = 2;
    pSpr->nZoom = 400; // step 2621, E 1: every last row and column reaches beyond
    BLITFRAME frame(3, 3, 0x1234);
    ZQPAINTDATA paint = frame.Paint();
    ZQBLITCLIP clip = FullClip(frame);
    layer.BlitScaledSmooth(&paint, pSpr.get(), &clip);
    EXPECT_EQ(frame.At(0, 0), 0xFFFF);
    EXPECT_EQ(frame.At(1, 0), 0xFFFF) << "right sample clamped to column 3";
    EXPECT_EQ(frame.At(1, 1), 0x1234) << "W = H = 2 at zoom 400";
}

TEST_F(TRANSFORMBLIT, ZoomZeroAndAutomaticModeDrawNothing)
{
    BLITFRAME frame(4, 4, 0x4444);
    ZQPAINTDATA paint = frame.Paint();
    ZQBLITCLIP clip = FullClip(frame);
    auto pZero = MakeSprite(MakeBitmap(2, 2, Coordinates), RZ_ZOOMED, 1, 1);
    // The step 0x100000 / zoom has no value here, so the three blits must refuse the sprite before
    // they compute with it.
    pZero->nZoom = 0;
    layer.BlitScaled(&paint, pZero.get(), &clip);
    layer.BlitScaledSmooth(&paint, pZero.get(), &clip);
    layer.BlitRotated(&paint, pZero.get(), &clip);
    auto pAuto = MakeSprite(MakeBitmap(2, 2, Coordinates), BLT_DYNAMIC, 1, 1);
    pAuto->nZoom = 2048;
    layer.BlitScaled(&paint, pAuto.get(), &clip);
    layer.BlitScaledSmooth(&paint, pAuto.get(), &clip);
    pAuto->nRotate = 10 * DEG;
    layer.BlitRotated(&paint, pAuto.get(), &clip);
    for (ZQPIXEL p : frame.aPixels)
        EXPECT_TRUE(p == 0x4444 || p == 0);
    EXPECT_EQ(frame.At(1, 1), 0x4444);
    EXPECT_EQ(pAuto->Flags, BLT_DYNAMIC) << "the automatic mode is not resolved here";
}

TEST_F(TRANSFORMBLIT, PerPixelAlphaWithoutAPlaneIsDroppedForGood)
{
    auto pSpr = MakeSprite(MakeBitmap(2, 2, Coordinates), ALPHA_PIXEL | RZ_ZOOMED, 0, 0);
    pSpr->nZoom = 2048;
    BLITFRAME frame(4, 4);
    ZQPAINTDATA paint = frame.Paint();
    ZQBLITCLIP clip = FullClip(frame);
    layer.BlitScaled(&paint, pSpr.get(), &clip);
    // The per-pixel bit is taken off the sprite for later blits too, while the zoom flag stays.
    EXPECT_EQ(pSpr->Flags, DWORD(RZ_ZOOMED));
    // At double size the step is 512, so destination 3 reads source 1536 >> 10 = 1 on both axes.
    EXPECT_EQ(frame.At(3, 3), Coordinates(1, 1));
}

// A run-length picture is drawn 1:1 by the run-length blitter instead of being sampled.
TEST_F(TRANSFORMBLIT, RunLengthPicturesGoToTheirOwnBlitter)
{
    const DWORD aMembers[] = {RZ_ZOOMED, RZ_HQZOOMED, RZ_ROTOZOOMED};
    for (DWORD nMember : aMembers) {
        SCOPED_TRACE(nMember);
        RLPICTURE rl;
        rl.nWidth = 3;
        rl.nHeight = 2;
        rl.aColors = {0x0841};
        rl.aRows = {EncodeRlRow({0, 0, 0}), EncodeRlRow({0, 0, 0})};
        // The picture takes the whole way through the encoder and the run-length loader, so its
        // layout is the one a real file has.
        ZQBITMAP* pRle = RleFromFile(WriteRl(rl));
        ASSERT_NE(pRle, nullptr);
        auto pSpr = MakeSprite(pRle, nMember, 4, 4);
        // Zoom and angle are set so that sampling would show: at double size a scaled picture
        // would cover 24 pixels and not 6.
        pSpr->nZoom = 2048;
        pSpr->nRotate = 30 * DEG;
        BLITFRAME frame(10, 10);
        ZQPAINTDATA paint = frame.Paint();
        ZQBLITCLIP clip = FullClip(frame);
        if (nMember == RZ_ZOOMED)
            layer.BlitScaled(&paint, pSpr.get(), &clip);
        else if (nMember == RZ_HQZOOMED)
            layer.BlitScaledSmooth(&paint, pSpr.get(), &clip);
        else
            layer.BlitRotated(&paint, pSpr.get(), &clip);
        int nDrawn = 0;
        for (ZQPIXEL p : frame.aPixels)
            nDrawn += p == 0x0841;
        EXPECT_EQ(nDrawn, 6) << "3 x 2 pixels, unscaled";
        // The turned sprite is centred on its position, which gives 4 - 3 / 2 = 3 across and 4 - 2
        // / 2 = 3 down. The other two start at the position itself.
        int nLeft = nMember == RZ_ROTOZOOMED ? 3 : 4; // a turned sprite keeps its centre
        EXPECT_EQ(frame.At(nLeft, nMember == RZ_ROTOZOOMED ? 3 : 4), 0x0841);
        EXPECT_EQ(pSpr->Flags & GRAB_CENTER, 0u) << "the anchor override is undone";
    }
}

// Sine and cosine of the blitters' own table.

TEST(ZQSINDEG, TableFollowsItsRule)
{
    // The table has ten entries per degree, so this turns an index into radians.
    const double s = 3.14159265358979323846 / 1800;
    for (int i = 0; i < ZQ_SIN_DEG_ENTRIES; i++)
        ASSERT_EQ(ZQSinDegEntry(i), int(16384 * std::sin(i * s))) << i;
    // The sines of these three angles have the size one half, but double arithmetic leaves the
    // last two a hair short and the cast cuts 8191.99 to 8191. Rounding to nearest would give
    // another table.
    EXPECT_EQ(ZQSinDegEntry(300), 8192);
    EXPECT_EQ(ZQSinDegEntry(1500), 8191);
    EXPECT_EQ(ZQSinDegEntry(3300), -8191);
}

TEST(ZQSINDEG, KnownAngles)
{
    struct CASE {
        int64_t nAngle;
        int32_t nSin;
        const char* szWhy;
    };
    // Results have 65536 for 1, so 32768 is one half. Whole turns drop out: 3630 - 10 * 360 = 30,
    // and -32430 + 90 * 360 = -30.
    const CASE aCases[] = {
        {30 * DEG, 32768, "sine of 30 degrees"},
        {-90 * DEG, -65536, "negative angles mirror"},
        {390 * DEG, 32768, "a turn more is the same"},
        {3630 * DEG, 32768, "beyond 3,276 degrees the 64-bit reduction still holds"},
        {32760 * DEG, 0, "32,760 degrees is 91 full turns"},
        {-32430 * DEG, -32768, "and -32,430 degrees is -30"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(ZQSinDeg(int32_t(c.nAngle)), c.nSin);
    }
    EXPECT_EQ(ZQCosDeg(0), 65536);
    EXPECT_EQ(ZQCosDeg(-60 * DEG), 32768);
    // The cosine is the sine a quarter turn on. At the largest angle that sum overflows 32 bits,
    // hence the comparison with the wide form.
    EXPECT_EQ(ZQCosDeg(INT32_MAX), ZQSinDegWide(int64_t(INT32_MAX) + 90 * DEG));
    // The smallest 32-bit value has no positive counterpart in 32 bits, so it is widened before it
    // is negated.
    EXPECT_EQ(ZQSinDeg(INT32_MIN), -ZQSinDegWide(-int64_t(INT32_MIN)));
}

TEST(ZQSINDEG, RotationMatrix)
{
    ZQROTMATRIX m = ZQRotationMatrix(0, 1024);
    EXPECT_EQ(m.a11, 65536);
    EXPECT_EQ(m.a22, 65536);
    EXPECT_EQ(m.a12, 0);
    EXPECT_EQ(m.a21, 0);
    // The matrix leads from destination to source. At 90 degrees the source column offset is minus
    // the row offset, and the source row offset is the column offset.
    m = ZQRotationMatrix(90 * DEG, 1024);
    EXPECT_EQ(m.a11, 0);
    EXPECT_EQ(m.a12, -65536);
    EXPECT_EQ(m.a21, 65536);
    m = ZQRotationMatrix(0, 2048);
    EXPECT_EQ(m.a11, 32768) << "the inverse of the zoom";
}

TEST(ZQSINDEG, RotatedBoxHoldsTheTurnedSprite)
{
    // A square of side 20 turned by 45 degrees is about 20 * 1.414 = 28 wide. The tolerance of 3
    // leaves room for rounding and a small margin.
    ZQROTBOX box = ZQRotatedBox(20, 20, 45 * DEG, 1024);
    EXPECT_NEAR(box.nMaxX - box.nMinX, 28, 3);
    EXPECT_NEAR(box.nMaxY - box.nMinY, 28, 3);
    ZQROTBOX big = ZQRotatedBox(20, 20, 45 * DEG, 2048);
    EXPECT_NEAR(big.nMaxX - big.nMinX, 56, 3);
}

// The rotated member.

TEST_F(TRANSFORMBLIT, RotatedAtZeroShowsTheInnerColumnsAndRows)
{
    auto pSpr = MakeSprite(MakeBitmap(4, 4, Coordinates), RZ_ROTOZOOMED, 4, 4);
    BLITFRAME frame(8, 8);
    ZQPAINTDATA paint = frame.Paint();
    ZQBLITCLIP clip = FullClip(frame);
    layer.BlitRotated(&paint, pSpr.get(), &clip);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            // The offset from the centre must lie strictly between -2 and 2, so a 4 x 4 picture
            // shows 3 x 3 pixels: source columns and rows 1 to 3, without the first of each.
            bool bInner = x >= 3 && x <= 5 && y >= 3 && y <= 5;
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(frame.At(x, y), bInner ? Coordinates(x - 2, y - 2) : 0);
        }
    }
}

TEST_F(TRANSFORMBLIT, RotatedNinetyDegreesTurnsCounterClockwise)
{
    auto pSpr = MakeSprite(MakeBitmap(9, 9, Coordinates), RZ_ROTOZOOMED, 10, 10);
    // Destination (10, 9) lies one row above the centre, and minus that row offset is +1, so it
    // reads the column to the right of the middle one.
    pSpr->nRotate = 90 * DEG;
    BLITFRAME frame(20, 20);
    ZQPAINTDATA paint = frame.Paint();
    ZQBLITCLIP clip = FullClip(frame);
    layer.BlitRotated(&paint, pSpr.get(), &clip);
    EXPECT_EQ(frame.At(10, 10), Coordinates(4, 4)) << "the centre stays";
    EXPECT_EQ(frame.At(10, 9), Coordinates(5, 4)) << "above the centre: right of it";
    EXPECT_EQ(frame.At(9, 10), Coordinates(4, 3)) << "left of the centre: above it";
}

TEST_F(TRANSFORMBLIT, RotatedOutsideTheClipLogsNothing)
{
    auto pSpr = MakeSprite(MakeBitmap(4, 4, Coordinates), RZ_ROTOZOOMED | 0x10, 100, 100);
    pSpr->nRotate = 33 * DEG;
    BLITFRAME frame(8, 8);
    ZQPAINTDATA paint = frame.Paint();
    ZQBLITCLIP clip = FullClip(frame);
    layer.BlitRotated(&paint, pSpr.get(), &clip);
    // A sprite that misses the clip must not count as a use of its variant.
    EXPECT_EQ(ZQReadFileText(sDir + "/blitters.dat"), "");
    pSpr->x = pSpr->y = 4;
    layer.BlitRotated(&paint, pSpr.get(), &clip);
    // Two words of four bytes each are logged once something is drawn.
    EXPECT_EQ(ZQReadFileText(sDir + "/blitters.dat").size(), 8u) << "flags and variant";
}

// Every pixel of the clip is tested against the matrix by brute force: the entry skip,
// the box and the early end of a row must not change which pixels are drawn.
// The rotated blit, pixel by pixel: each destination pixel of the clip mapped back through
// the matrix, as the blitter must draw it.
static void RotatedReference(DWORD V, const ZQSPRITE& spr, const ZQBLITCLIP& clip, BLITFRAME& frame)
{
    ZQROTMATRIX m = ZQRotationMatrix(spr.nRotate, spr.nZoom);
    int w = spr.SizeX, h = spr.SizeY;
    // Halves round down, so a side of 1 has half 0 and the strict test below lets nothing through.
    int hw = w / 2, hh = h / 2;
    int x0 = spr.x - clip.nShiftX, y0 = spr.y - clip.nShiftY;
    for (int Y = clip.nTop; Y < clip.nBottom; Y++) {
        for (int X = clip.nLeft; X < clip.nRight; X++) {
            // The sums are formed in 64 bits so that large matrix entries times large distances do
            // not overflow.
            int64_t u = int64_t(m.a11) * (X - x0) + int64_t(m.a12) * (Y - y0);
            int64_t v = int64_t(m.a21) * (X - x0) + int64_t(m.a22) * (Y - y0);
            // Division rounds towards zero on both sides of the centre: -30000 / 65536 is 0, where
            // a right shift would give -1. The middle column and row thus cover twice the range of
            // the others.
            int64_t tu = u / 65536, tv = v / 65536;
            // Both bounds are strict, which also keeps the index inside the picture: for width 4,
            // tu is -1 to 1 and the column 1 to 3.
            if (!(tu > -hw && tu < hw && tv > -hh && tv < hh))
                continue;
            // Uses the sprite's width as the row length and starts at row 0, so it holds for a
            // sprite as wide as its bitmap and showing its first phase.
            int i = int((hh + tv) * w + hw + tu);
            ZQPIXEL S = spr.pBase->pBmp->pData[i];
            if ((V & 0x10) && S == 0xF81F)
                continue;
            DWORD a = RefAlpha(V, spr.pBase->pBmp->pAlpha[i], spr.nAlpha);
            frame.At(X, Y) = RefOperation(V, S, a, frame.At(X, Y));
        }
    }
}

TEST_F(TRANSFORMBLIT, RotatedMatchesTheReference)
{
    std::mt19937 rng(7);
    for (DWORD V : aBlitVariants) {
        for (int nTrial = 0; nTrial < 40; nTrial++) {
            SCOPED_TRACE("variant " + std::to_string(V) + " trial " + std::to_string(nTrial));
            int w = 1 + int(rng() % 12), h = 1 + int(rng() % 12);
            int y = int(rng() % 24) - 5, x = int(rng() % 30) - 5;
            auto pSpr = MakeSprite(RandomBitmap(rng, w, h), V | RZ_ROTOZOOMED, x, y);
            pSpr->nZoom = 300 + DWORD(rng() % 3000);
            // Angles reach two full turns either way, so the reduction to a single turn is tested
            // along with the drawing.
            pSpr->nRotate = int32_t(rng() % (1440 * DEG)) - 720 * DEG;
            pSpr->nAlpha = BYTE(rng() % 33);
            BLITFRAME frame(24, 20);
            for (ZQPIXEL& p : frame.aPixels)
                p = ZQPIXEL(rng());
            // Filled field by field, which fixes the order of the random draws. The largest edges
            // equal the 24 x 20 frame.
            ZQBLITCLIP clip;
            clip.nShiftX = int(rng() % 5) - 2;
            clip.nShiftY = int(rng() % 5) - 2;
            clip.nTop = int(rng() % 4);
            clip.nLeft = int(rng() % 4);
            clip.nRight = 12 + int(rng() % 13);
            clip.nBottom = 10 + int(rng() % 11);
            BLITFRAME expected = frame;
            RotatedReference(V, *pSpr, clip, expected);
            ZQPAINTDATA paint = frame.Paint();
            layer.BlitRotated(&paint, pSpr.get(), &clip);
            ASSERT_EQ(frame.aPixels, expected.aPixels);
        }
    }
}

// Cases the random trials once met that the blitter drew differently from the reference.
TEST_F(TRANSFORMBLIT, RotatedEdgeCasesMatchTheReference)
{
    struct CASE {
        int w, h;
        DWORD nZoom;
        int32_t nRotate;
        int x, y;
        ZQBLITCLIP clip;
    };
    // 37372978 / 65536 is about 570.3 degrees, one turn and 210.3. The two cases differ just in
    // their third and fourth clip values, which are exchanged.
    const CASE aCases[] = {
        // A steep turn at three times the size: the last pixel of a row, (20, 4).
        {2, 4, 3280, 37372978, 0, 1, {-2, 1, 2, 3, 22, 14}},
        {2, 4, 3280, 37372978, 0, 1, {-2, 1, 3, 2, 22, 14}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE("rotation " + std::to_string(c.nRotate));
        ZQBITMAP* pBmp = ZQBITMAP::Create(c.w, c.h, true);
        // White, fully opaque pixels on a black frame make a missed or extra pixel visible
        // wherever it lies.
        for (int i = 0; i < c.w * c.h; i++) {
            pBmp->pData[i] = 0xFFFF;
            pBmp->pAlpha[i] = 32;
        }
        auto pSpr = MakeSprite(pBmp, RZ_ROTOZOOMED, c.x, c.y);
        pSpr->nZoom = c.nZoom;
        pSpr->nRotate = c.nRotate;
        BLITFRAME frame(24, 20), expected(24, 20);
        RotatedReference(0, *pSpr, c.clip, expected);
        ZQPAINTDATA paint = frame.Paint();
        layer.BlitRotated(&paint, pSpr.get(), &c.clip);
        // Collects the position of each differing pixel, so a failure shows the whole pattern and
        // not just the first mismatch.
        std::string sWrong;
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 24; x++)
                if (frame.At(x, y) != expected.At(x, y))
                    sWrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        EXPECT_EQ(sWrong, "") << "pixels drawn otherwise than the reference";
    }
}
