/*
 * Draws run-length bitmaps through the layer's blit calls into small frames and compares the
 * pixels. Each picture starts as rows of codes, is written as file bytes, turned into a bitmap by
 * RleFromFile, wrapped in a sprite and drawn, mostly through Draw. The first tests compare a row
 * as text made by Row; a random test checks the blitter against ZQRleGetPixel; the last ones cover
 * blend modes and the sprite flags that drawing changes. Each test sets a temporary program folder
 * before it builds its sprites.
 */
#include "lumora/modules/rle/rle.h"

#include "lumora/base/filesys/zqpath.h"
#include "tests/tools/blittesting.h"
#include "tests/tools/picturewriters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

// A run-length bitmap from our writer's file bytes, as the loader makes it.
static ZQBITMAP* RleFromFile(const BYTES& aFile, DWORD nLoadFlags = 0)
{
    // Header words are stored low byte first: 2C 01 reads as 300.
    auto Word = [&](int n) { return int(aFile[n] | aFile[n + 1] << 8); };
    int nPayload = int(aFile.size()) - RLE_HEADER_SIZE;
    // Handed to ZQRleCreate together with its size and not deleted here.
    BYTE* pPayload = new BYTE[nPayload];
    memcpy(pPayload, aFile.data() + RLE_HEADER_SIZE, size_t(nPayload));
    return ZQRleCreate(WORD(Word(2)), Word(4), Word(6), Word(8), pPayload, nPayload, nLoadFlags);
}

// Entry i has the colour 0x1000 + i, which lets Row print a drawn pixel as its palette index.
static RLPICTURE Palette4(int nWidth, std::vector<BYTES> aRows)
{
    RLPICTURE rl;
    rl.nWidth = nWidth;
    rl.nHeight = int(aRows.size());
    rl.aColors = {0x1000, 0x1001, 0x1002, 0x1003};
    rl.aRows = std::move(aRows);
    return rl;
}

// Draws the sprite with the layer's unscaled entry (which hands it to the run-length
// blitter) into a frame filled with nBackground; returns the frame.
static BLITFRAME Draw(ZQSPRITE* pSpr, int nWidth, int nHeight, ZQPIXEL nBackground,
                      const ZQBLITCLIP* pClip = nullptr)
{
    BLITLAYER layer;
    BLITFRAME frame(nWidth, nHeight, nBackground);
    ZQPAINTDATA paint = frame.Paint();
    ZQBLITCLIP clip = pClip ? *pClip : FullClip(frame);
    layer.BlitUnscaled(&paint, pSpr, &clip);
    return frame;
}

// A dot is a pixel still holding the 0x5555 background, a digit is a palette index, and a question
// mark is a colour that should not occur.
static std::string Row(BLITFRAME& frame, int y)
{
    std::string s;
    for (int x = 0; x < frame.nWidth; x++) {
        ZQPIXEL p = frame.At(x, y);
        s += p == 0x5555 ? '.' : p >= 0x1000 && p <= 0x1003 ? char('0' + p - 0x1000) : '?';
    }
    return s;
}

TEST(ZQRLEBLIT, RunsHolesAndSingles)
{
    ZQSetProgramFolder(MakeTempFolder("rleblit").c_str());
    auto pSpr = MakeSprite(
        RleFromFile(WriteRl(Palette4(10, {{0xFE, 3, 5, 0xFF, 2, 3, 0, 0xFE, 0, 1}}))), 0, 1, 0);
    BLITFRAME frame = Draw(pSpr.get(), 12, 1, 0x5555);
    // The sprite stands at x 1: five of entry 3, two holes, one 3, a hole from the single 0, then
    // a run of one of entry 0, which is drawn although a single 0 is not.
    EXPECT_EQ(Row(frame, 0), ".33333..3.0.");
}

TEST(ZQRLEBLIT, LeftClipInsideARun)
{
    ZQSetProgramFolder(MakeTempFolder("rleclip").c_str());
    auto pSpr = MakeSprite(RleFromFile(WriteRl(Palette4(12, {{0xFE, 2, 10, 1, 3}}))), 0, 0, 0);
    BLITFRAME frame(14, 1, 0x5555);
    // The first field is subtracted from the sprite's position, so the picture starts at column 2,
    // and drawing is allowed in columns 5 to 13. Three of the ten 2s are cut off, leaving seven,
    // then 1 and 3.
    ZQBLITCLIP clip = {-2, 0, 0, 5, 14, 1}; // the sprite's left edge lies 3 left of the clip
    frame = Draw(pSpr.get(), 14, 1, 0x5555, &clip);
    EXPECT_EQ(Row(frame, 0), ".....222222213");
    ZQBLITCLIP right = {0, 0, 0, 0, 4, 1};
    frame = Draw(pSpr.get(), 14, 1, 0x5555, &right);
    EXPECT_EQ(Row(frame, 0), "2222..........") << "runs are cut at the right edge";
}

TEST(ZQRLEBLIT, DoubleSizeCoversTwiceTheArea)
{
    ZQSetProgramFolder(MakeTempFolder("rledouble").c_str());
    auto pSpr = MakeSprite(
        RleFromFile(WriteRl(Palette4(4, {{1, 1, 2, 0}, {0, 0xFE, 2, 3}})), LOAD_DOUBLE), 0, 0, 0);
    EXPECT_EQ(pSpr->SizeX, 8);
    EXPECT_EQ(pSpr->SizeY, 4);
    // The frame is one column and one row larger than the doubled picture, to show that nothing
    // spills over.
    BLITFRAME frame = Draw(pSpr.get(), 9, 5, 0x5555);
    const char* aRows[] = {"111122...", "111122...", "..222222.", "..222222.", "........."};
    for (int y = 0; y < 5; y++)
        EXPECT_EQ(Row(frame, y), aRows[y]) << y;
    ZQBLITCLIP clip = {0, 0, 0, 3, 7, 5}; // odd clip edges halve a doubled single pixel
    frame = Draw(pSpr.get(), 9, 5, 0x5555, &clip);
    // Column 3 is the right half of the second stored pixel, so a single 1 remains before the two
    // 2s.
    EXPECT_EQ(Row(frame, 0), "...122...");
}

TEST(ZQRLEBLIT, MatchesThePixelLookupEverywhere)
{
    ZQSetProgramFolder(MakeTempFolder("rleref").c_str());
    // The fixed seed repeats the same 300 pictures on each run, so a trial number in a failure
    // message can be reproduced.
    std::mt19937 rng(5);
    for (int nTrial = 0; nTrial < 300; nTrial++) {
        SCOPED_TRACE(nTrial);
        int w = 1 + int(rng() % 20), h = 1 + int(rng() % 5);
        RLPICTURE rl;
        rl.nWidth = w;
        rl.nHeight = h;
        // None of these colours equals the background or the key colour, so drawn pixels, holes
        // and untouched ones stay distinguishable.
        for (int i = 0; i < 6; i++)
            rl.aColors.push_back(uint16_t(0x2000 + i));
        for (int y = 0; y < h; y++) {
            std::vector<int> aIndexes;
            int nRun = 0, v = 0;
            for (int x = 0; x < w; x++) {
                // A value lasts nRun + 1 pixels, from 1 to 5. It ranges from -1, a hole, to 5, the
                // last palette entry.
                if (nRun-- <= 0) {
                    nRun = int(rng() % 5);
                    v = int(rng() % 7) - 1;
                }
                aIndexes.push_back(v);
            }
            rl.aRows.push_back(EncodeRlRow(aIndexes));
        }
        bool bDouble = rng() % 2;
        ZQBITMAP* pBmp = RleFromFile(WriteRl(rl), bDouble ? LOAD_DOUBLE : 0);
        ASSERT_NE(pBmp, nullptr);
        // Positions from -5 to 4 and -3 to 2 let the picture hang over the left and top edges.
        // pBmp stays usable below while the sprite lives.
        auto pSpr = MakeSprite(pBmp, 0, int(rng() % 10) - 5, int(rng() % 6) - 3);
        // The order after the two offsets is top, left, right, bottom. The clip stays inside the
        // 30 x 12 frame, so pixels outside it can be checked as well.
        ZQBLITCLIP clip = {
            0, 0, int(rng() % 3), int(rng() % 6), 20 + int(rng() % 10), 6 + int(rng() % 6)};
        BLITFRAME frame = Draw(pSpr.get(), 30, 12, 0x5555, &clip);
        for (int Y = 0; Y < 12; Y++) {
            for (int X = 0; X < 30; X++) {
                int sx = X - pSpr->x, sy = Y - pSpr->y;
                ZQPIXEL nExpected = 0x5555;
                // A pixel may change only inside both the clip and the picture as drawn; SizeX and
                // SizeY already include doubling.
                if (X >= clip.nLeft && X < clip.nRight && Y >= clip.nTop && Y < clip.nBottom &&
                    sx >= 0 && sy >= 0 && sx < pBmp->SizeX && sy < pBmp->SizeY) {
                    ZQPIXEL p = ZQRleGetPixel(pBmp, sx, sy);
                    if (p != ZQ_KEY_COLOR)
                        nExpected = p;
                }
                ASSERT_EQ(frame.At(X, Y), nExpected) << X << "," << Y;
            }
        }
    }
}

TEST(ZQRLEBLIT, ModesAndFlags)
{
    ZQSetProgramFolder(MakeTempFolder("rlemodes").c_str());
    RLPICTURE rl = Palette4(2, {{0xFE, 1, 2}});
    // Channels 1, 2, 1. With the lowest bit of each channel dropped this is (0, 2, 0), or 0x0040.
    // White treated alike is (30, 62, 30), and the difference is the (30, 60, 30) expected over
    // white.
    rl.aColors[1] = 0x0841;
    {
        SCOPED_TRACE("dynamic over white darkens and keeps its flag");
        auto pSpr = MakeSprite(RleFromFile(WriteRl(rl)), BLT_DYNAMIC, 0, 0);
        BLITFRAME frame = Draw(pSpr.get(), 2, 1, 0xFFFF);
        EXPECT_EQ(frame.At(0, 0), Rgb(30, 60, 30));
        EXPECT_EQ(pSpr->Flags, BLT_DYNAMIC);
    }
    {
        SCOPED_TRACE("dynamic over black lightens");
        auto pSpr = MakeSprite(RleFromFile(WriteRl(rl)), BLT_DYNAMIC, 0, 0);
        BLITFRAME frame = Draw(pSpr.get(), 2, 1, 0x0000);
        EXPECT_EQ(frame.At(0, 0), 0x0040) << "the lowest channel bits are dropped";
    }
    {
        SCOPED_TRACE("constant alpha");
        auto pSpr = MakeSprite(RleFromFile(WriteRl(rl)), ALPHA_LAYER | TRANS_COLOR, 0, 0);
        // Entry 1 stays white for the remaining blocks too, since they share rl.
        rl.aColors[1] = 0xFFFF;
        pSpr = MakeSprite(RleFromFile(WriteRl(rl)), ALPHA_LAYER | TRANS_COLOR, 0, 0);
        pSpr->nAlpha = 16;
        BLITFRAME frame = Draw(pSpr.get(), 2, 1, 0x0000);
        // Half of white: 31 * 16 / 32 = 15 and 63 * 16 / 32 = 31, rounded down, which packs to
        // 0x7BEF.
        EXPECT_EQ(frame.At(1, 0), 0x7BEF);
    }
    // From here on the pictures carry palette alphas; the drawn entry 1 has 16 of 32.
    rl.aAlphas = {0, 16, 32, 32};
    {
        SCOPED_TRACE("palette alphas add ALPHA_PIXEL for good");
        auto pSpr = MakeSprite(RleFromFile(WriteRl(rl)), 0, 0, 0);
        BLITFRAME frame = Draw(pSpr.get(), 2, 1, 0x0000);
        EXPECT_EQ(frame.At(0, 0), 0x7BEF);
        EXPECT_EQ(pSpr->Flags, ALPHA_PIXEL);
    }
    {
        SCOPED_TRACE("constant times palette alpha");
        auto pSpr = MakeSprite(RleFromFile(WriteRl(rl)), ALPHA_LAYER, 0, 0);
        pSpr->nAlpha = 16;
        BLITFRAME frame = Draw(pSpr.get(), 2, 1, 0x0000);
        // The two alphas multiply on the scale of 32: 16 * 16 / 32 = 8.
        EXPECT_EQ(frame.At(0, 0), ZQBlend(0xFFFF, 0, 8));
    }
    {
        SCOPED_TRACE("0x13 has no run-length loop");
        auto pSpr = MakeSprite(RleFromFile(WriteRl(rl)), 0x13, 0, 0);
        pSpr->nAlpha = 16;
        BLITFRAME frame = Draw(pSpr.get(), 2, 1, 0x4444);
        // Nothing is drawn in this mode: the frame keeps its background and the sprite its flags.
        EXPECT_EQ(frame.At(0, 0), 0x4444);
        EXPECT_EQ(pSpr->Flags, 0x13u);
    }
}

TEST(ZQBLITSPRITE, ConstantAlphaRunLengthSpriteLosesItsZoom)
{
    ZQSetProgramFolder(MakeTempFolder("rlezoom").c_str());
    auto pSpr =
        MakeSprite(RleFromFile(WriteRl(Palette4(2, {{1, 2}}))), ALPHA_LAYER | RZ_ZOOMED, 0, 0);
    BLITLAYER layer;
    layer.nW = layer.nH = 4;
    BLITFRAME frame(4, 4, 0x5555);
    ZQPAINTDATA paint = frame.Paint();
    // Drawing itself removes RZ_ZOOMED from the sprite, which is then drawn at its stored size:
    // pixel (1, 0) is the second stored pixel, entry 2.
    layer.BlitSprite(&paint, pSpr.get(), nullptr);
    EXPECT_EQ(pSpr->Flags, ALPHA_LAYER);
    EXPECT_EQ(frame.At(1, 0), 0x1002);
}
