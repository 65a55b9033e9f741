/*
 * Checks bitmaps made in memory: creation limits, cloning, outlines, colour conversion and
 * doubling. The outline tests draw their input as text with FromPicture, run the outline and turn
 * the result back into text with ToPicture, so that the expected shapes can be read in the code.
 */
#include "lumora/base/sprites/bitmap/zqbitmap.h"

#include <gtest/gtest.h>

#include <memory>

// Builds a plain bitmap from rows of '#' (opaque, value 1) and '.' (the key).
static std::unique_ptr<ZQBITMAP> FromPicture(std::initializer_list<const char*> aRows)
{
    int nHeight = int(aRows.size());
    // The first row sets the width, so the list must not be empty and the other rows must be at
    // least as long.
    int nWidth = int(strlen(*aRows.begin()));
    std::unique_ptr<ZQBITMAP> pBmp(ZQBITMAP::Create(nWidth, nHeight, true));
    int y = 0;
    for (const char* szRow : aRows) {
        for (int x = 0; x < nWidth; x++) {
            pBmp->SetPixel(x, y, szRow[x] == '#' ? 1 : ZQ_KEY_COLOR);
            // The bitmap gets an alpha plane so that the outline tests can see it being dropped.
            pBmp->pAlpha[y * nWidth + x] = 32;
        }
        y++;
    }
    return pBmp;
}

static std::string ToPicture(const ZQBITMAP& bmp, ZQPIXEL nOutline)
{
    std::string s;
    for (int y = 0; y < bmp.SizeY; y++) {
        for (int x = 0; x < bmp.SizeX; x++) {
            ZQPIXEL p = bmp.GetPixel(x, y);
            // The key is tested before the outline colour. To be told apart, nOutline must differ
            // from the key and from 1, the value of a drawn pixel.
            s += p == ZQ_KEY_COLOR ? '.' : p == nOutline ? 'o' : '#';
        }
        s += '\n';
    }
    return s;
}

TEST(ZQBITMAP, NewBitmapIsEmptyAndSigned)
{
    ZQBITMAP bmp;
    EXPECT_EQ(bmp.Sign, ZQSignature("PMBZ"));
    // The constant has its letters reversed because a little-endian machine stores the low byte
    // first, so memory reads ZBMP.
    EXPECT_EQ(memcmp(&bmp.Sign, "ZBMP", 4), 0);
    EXPECT_EQ(bmp.pData, nullptr);
    EXPECT_EQ(bmp.pAlpha, nullptr);
    EXPECT_EQ(bmp.pRowOffsets, nullptr);
    EXPECT_EQ(bmp.Flags, 0u);
}

TEST(ZQBITMAP, CreateRefusesSizesItCannotHold)
{
    // A side may be at most 16384. The last pair keeps to that but asks for 268435456 pixels,
    // which is too many.
    const int aSizes[][2] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {16385, 1}, {16384, 16384}};
    for (const auto& s : aSizes) {
        SCOPED_TRACE(std::to_string(s[0]) + " x " + std::to_string(s[1]));
        EXPECT_EQ(ZQBITMAP::Create(s[0], s[1], false), nullptr);
    }
}

TEST(ZQBITMAP, OutlineGrowsOnePixelFromOldPixels)
{
    struct CASE {
        bool bDiagonals;
        std::initializer_list<const char*> aIn;
        const char* szOut;
        const char* szWhy;
    };
    // The last case guards against growing from pixels set in the same call: a scan that did so
    // would run on to the right edge of the middle row.
    const CASE aCases[] = {
        {true, {"."}, ".\n", "1 x 1 key has no neighbours"},
        {false, {"."}, ".\n", "1 x 1 key has no neighbours (four)"},
        {true, {"#..", "...", "..."}, "#o.\noo.\n...\n", "diagonal neighbour counts with eight"},
        {false, {"#..", "...", "..."}, "#o.\no..\n...\n", "diagonal neighbour ignored with four"},
        {true, {".....", "..#..", "....."}, ".ooo.\n.o#o.\n.ooo.\n", "only one ring per call"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        auto pBmp = FromPicture(c.aIn);
        if (c.bDiagonals)
            pBmp->AddOutline(0x1234);
        else
            pBmp->AddOutline4(0x1234);
        EXPECT_EQ(ToPicture(*pBmp, 0x1234), c.szOut);
        // Both kinds of outline remove the alpha plane that FromPicture made.
        EXPECT_EQ(pBmp->pAlpha, nullptr);
    }
}

TEST(ZQBITMAP, OutlineTwiceGivesTwoPixels)
{
    auto pBmp = FromPicture({".....", "..#..", "....."});
    pBmp->AddOutline(0x1234);
    // The first ring is no longer key colour, so the second call grows from it and reaches columns
    // 0 and 4.
    pBmp->AddOutline(0x1234);
    EXPECT_EQ(ToPicture(*pBmp, 0x1234), "ooooo\noo#oo\nooooo\n");
}

TEST(ZQBITMAP, OutlineChecksSignature)
{
    auto pBmp = FromPicture({"#"});
    pBmp->Sign = 0;
    // The death test runs the call in a child process, so this process goes on with its bitmap
    // intact.
    EXPECT_DEATH(pBmp->AddOutline(0), "Sign == 'PMBZ'");
    // Restored so that the bitmap reaches its destructor with a valid signature.
    pBmp->Sign = ZQSignature("PMBZ");
}

TEST(ZQBITMAP, ClonePlainCopiesPixelsAndAlpha)
{
    auto pBmp = FromPicture({"#.", ".#"});
    std::unique_ptr<ZQBITMAP> pCopy(pBmp->Clone());
    ASSERT_NE(pCopy, nullptr);
    // Each bitmap has its own planes, so either can be changed or deleted without touching the
    // other.
    EXPECT_NE(pCopy->pData, pBmp->pData);
    EXPECT_NE(pCopy->pAlpha, pBmp->pAlpha);
    // Four pixels of 2 bytes make 8 bytes; alpha takes one byte a pixel.
    EXPECT_EQ(memcmp(pCopy->pData, pBmp->pData, 8), 0);
    EXPECT_EQ(memcmp(pCopy->pAlpha, pBmp->pAlpha, 4), 0);
    EXPECT_EQ(pCopy->SizeX, 2);
    EXPECT_EQ(pCopy->SizeY, 2);

    std::unique_ptr<ZQBITMAP> pNoAlpha(ZQBITMAP::Create(3, 1, false));
    std::unique_ptr<ZQBITMAP> pCopy2(pNoAlpha->Clone());
    EXPECT_EQ(pCopy2->pAlpha, nullptr);
}

TEST(ZQBITMAP, SetPixelOnRunLengthIsFatal)
{
    ZQBITMAP bmp;
    // The flag alone makes the bitmap count as run-length. There are no pixels here, so the check
    // must come before the write.
    bmp.Flags = GFX_RLE;
    EXPECT_DEATH(bmp.SetPixel(0, 0, 0), "!IsRunLength");
}

TEST(ZQCONVERTCOLOR, FormatsAndColourSteps)
{
    struct CASE {
        DWORD nFlags;
        int r, g, b;
        ZQPIXEL nExpected;
        const char* szWhy;
    };
    // Bits 0x800, 0x400 and 0x200 choose the format and the higher bits add colour steps. The
    // colour correction row, for example, equals plain RGB565: 12, 200 and 77 become 1, 50 and 9,
    // or 0x0800 | 0x0640 | 0x0009 = 0x0E49.
    const CASE aCases[] = {
        {0x800, 255, 255, 255, 0xFFFF, "white RGB565"},
        {0x400, 255, 255, 255, 0x7FFF, "white RGB555"},
        {0x200, 255, 255, 255, 0x0FFF, "white RGB444"},
        {0, 255, 255, 255, 0, "no format bit gives 0"},
        {0x800 | 0x10000, 255, 0, 0, 0x39E7, "red in grey is 63"},
        {0x800 | 0x20000, 255, 255, 255, 0, "inverted white is black"},
        {0x800 | 0x40000 | 0x80000, 255, 255, 255, 0x001F, "red and green removed"},
        {0x800 | 0x100000, 255, 255, 255, 0xFFE0, "blue removed"},
        {0x800 | 0x200000, 12, 200, 77, 0x0E49, "colour correction is neutral"},
        {0xC00, 255, 255, 255, 0xFFFF, "RGB565 wins over RGB555"},
        {0x800, 0x12, 0x34, 0x56, (0x10 << 8) | (0x34 << 3) | (0x56 >> 3), "mixed channels"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(ZQConvertColor(c.nFlags, c.r, c.g, c.b), c.nExpected);
    }
}

TEST(ZQDOUBLEBITMAP, EveryPixelBecomesATwoByTwoBlock)
{
    std::unique_ptr<ZQBITMAP> pBmp(ZQBITMAP::Create(3, 2, true));
    for (int i = 0; i < 6; i++) {
        // Colours 100 to 105 and alpha 0 to 5 are all different, so a pixel copied to the wrong
        // place shows.
        pBmp->pData[i] = ZQPIXEL(100 + i);
        pBmp->pAlpha[i] = BYTE(i);
    }
    ASSERT_TRUE(ZQDoubleBitmap(pBmp.get()));
    EXPECT_EQ(pBmp->SizeX, 6);
    EXPECT_EQ(pBmp->SizeY, 4);
    EXPECT_EQ(pBmp->Flags, 0u);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 6; x++) {
            // Halving both coordinates finds the source pixel in the old width of 3: (5, 3) gives
            // 1 * 3 + 2 = 5, so colour 105 and alpha 5.
            int nSrc = (y / 2) * 3 + x / 2;
            EXPECT_EQ(pBmp->GetPixel(x, y), 100 + nSrc) << x << "," << y;
            EXPECT_EQ(pBmp->pAlpha[y * 6 + x], nSrc) << x << "," << y;
        }
    }
}
