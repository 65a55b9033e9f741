/*
 * Builds BMP files in memory, loads them through the bitmap stock and compares size, pixels and
 * alpha with values worked out here. Picture describes an image, WriteBmp turns it into bytes, and
 * Load or LoadBytes stores them under a new name and asks theBmpStock for the bitmap. Tests of bad
 * input change or shorten the written bytes and expect a null result.
 */
#include "lumora/base/sprites/bitmap/loadbmp.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "tests/tools/stocktesting.h"

#include <gtest/gtest.h>

// GoogleTest makes a new fixture object for each test, so nNext starts again at 0 and the names
// count up within one test.
class LOADBMP : public STOCKFIXTURE
{
protected:
    // Writes the picture under a new name and loads it through the bitmap stock.
    ZQBITMAP* Load(const BMPPICTURE& bmp, DWORD nFlags = 0)
    {
        return LoadBytes(WriteBmp(bmp), nFlags);
    }
    ZQBITMAP* LoadBytes(const BYTES& a, DWORD nFlags = 0)
    {
        // A new name for each call keeps a load from asking the stock for a name that an earlier
        // picture in the same test used.
        std::string sName = "p" + std::to_string(nNext++) + ".bmp";
        Put(sName, a);
        // Widening byte by byte is exact because the name holds nothing but ASCII.
        std::u16string sWide(sName.begin(), sName.end());
        return theBmpStock->Get(sWide.c_str(), nFlags, 0);
    }
    int nNext = 0;
};

// What aPixels holds depends on nBits: palette indices for 4 and 8, a raw 5-5-5 word for 16, and a
// colour for 24 and 32, with alpha in the top byte for 32. Fields not set here, such as
// nColorsUsed, nGap and nExtraHeader, are left for the test to fill in.
static BMPPICTURE Picture(int nBits, int nWidth, int nHeight, std::vector<uint32_t> aPixels,
                          std::vector<uint32_t> aPalette = {})
{
    BMPPICTURE bmp;
    bmp.nBits = nBits;
    bmp.nWidth = nWidth;
    bmp.nHeight = nHeight;
    bmp.aPixels = std::move(aPixels);
    bmp.aPalette = std::move(aPalette);
    return bmp;
}

static ZQPIXEL From888(uint32_t v)
{
    // Keeps the top 5, 6 and 5 bits of the channels. For 0x102030 that is 0x1000 | 0x0100 | 0x0006
    // = 0x1106.
    return ZQPIXEL(((v >> 16) & 0xF8) << 8 | ((v >> 8) & 0xFC) << 3 | (v & 0xFF) >> 3);
}

TEST_F(LOADBMP, TwentyFourBitRowsWithAndWithoutPadding)
{
    // BMP rows are padded to a multiple of 4 bytes. Widths 3, 4 and 5 take 9, 12 and 15 bytes, so
    // the padding is 3, 0 and 1.
    for (int nWidth : {3, 4, 5}) {
        SCOPED_TRACE(nWidth);
        std::vector<uint32_t> a;
        for (int i = 0; i < nWidth * 3; i++)
            a.push_back(uint32_t(0x102030 * (i + 1)) & 0xFFFFFF);
        ZQBITMAP* pBmp = Load(Picture(24, nWidth, 3, a));
        ASSERT_NE(pBmp, nullptr);
        EXPECT_EQ(pBmp->SizeX, nWidth);
        EXPECT_EQ(pBmp->SizeY, 3);
        EXPECT_EQ(pBmp->pAlpha, nullptr);
        for (int i = 0; i < nWidth * 3; i++)
            EXPECT_EQ(pBmp->pData[i], From888(a[i])) << i;
        theBmpStock->Release(pBmp);
    }
    // The 54 bytes are the 14-byte file header and the 40-byte info header.
    EXPECT_EQ(WriteBmp(Picture(24, 3, 1, {1, 2, 3})).size(), 54u + 12u) << "3 padding bytes";
}

TEST_F(LOADBMP, EightBitWithFullPaletteAndIndexBeyondIt)
{
    std::vector<uint32_t> aPalette(256);
    // Red rises while green falls, so no two entries are alike. Entry 200 is 0xC83740.
    for (int i = 0; i < 256; i++)
        aPalette[i] = uint32_t(i) << 16 | uint32_t(255 - i) << 8 | 0x40;
    ZQBITMAP* pBmp = Load(Picture(8, 3, 2, {0, 200, 255, 7, 8, 9}, aPalette));
    ASSERT_NE(pBmp, nullptr);
    EXPECT_EQ(pBmp->pData[1], From888(aPalette[200])) << "colours-used 0 means 256 entries";
    EXPECT_EQ(pBmp->pData[2], From888(aPalette[255]));

    BMPPICTURE small = Picture(8, 2, 1, {1, 3}, {0x112233, 0x445566});
    // With 2 colours declared, index 3 lies outside the palette although 8 bits can hold it.
    small.nColorsUsed = 2;
    ZQBITMAP* pSmall = Load(small);
    ASSERT_NE(pSmall, nullptr);
    EXPECT_EQ(pSmall->pData[0], From888(0x445566));
    EXPECT_EQ(pSmall->pData[1], From888(0x112233)) << "an index beyond the palette reads entry 0";
}

TEST_F(LOADBMP, FourBitHighNibbleIsTheLeftPixel)
{
    std::vector<uint32_t> aPalette;
    for (int i = 0; i < 16; i++)
        aPalette.push_back(uint32_t(i * 0x101010));
    // Neighbouring pixels differ, so swapped nibbles would show: the first byte is 0x12 and must
    // come out as index 1, then index 2.
    std::vector<uint32_t> a = {1, 2, 3, 4, 5, 15, 14, 13, 12, 11};
    // Five pixels need 20 bits, so the low nibble of the third byte in a row is unused. The 64
    // bytes are 16 palette entries of 4 bytes.
    EXPECT_EQ(WriteBmp(Picture(4, 5, 2, a, aPalette)).size(), 54u + 64u + 8u)
        << "3 pixel bytes and 1 padding byte a row";
    ZQBITMAP* pBmp = Load(Picture(4, 5, 2, a, aPalette));
    ASSERT_NE(pBmp, nullptr);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(pBmp->pData[i], From888(aPalette[a[i]])) << i;
}

TEST_F(LOADBMP, SixteenBitKeepsFiveBitsOfRedAndBlue)
{
    ZQBITMAP* pBmp = Load(Picture(16, 3, 1, {0x7FFF, 0x7C00, 0x001F}));
    ASSERT_NE(pBmp, nullptr);
    // Green grows from 5 to 6 bits with a zero low bit, so 31 becomes 62 and white 0x7FFF becomes
    // 0xFFDF rather than 0xFFFF.
    EXPECT_EQ(pBmp->pData[0], 0xFFDF);
    EXPECT_EQ(pBmp->pData[1], 0xF800);
    EXPECT_EQ(pBmp->pData[2], 0x001F);
    ZQBITMAP* p555 = Load(Picture(16, 1, 1, {0x7FFF}), LOAD_RGB555);
    ASSERT_NE(p555, nullptr);
    // When the request is for RGB555, the file's word comes through unchanged.
    EXPECT_EQ(p555->pData[0], 0x7FFF);
}

TEST_F(LOADBMP, ThirtyTwoBitAlphaPlane)
{
    // The top byte shrinks from 0..255 to 0..32 with fractions dropped: 0x80 gives 16, and 0xFA
    // (250) gives 31, not 32.
    ZQBITMAP* pBmp = Load(Picture(32, 4, 1, {0xFF123456, 0xFA000000, 0x07FFFFFF, 0x80FFFFFF}));
    ASSERT_NE(pBmp, nullptr);
    ASSERT_NE(pBmp->pAlpha, nullptr);
    EXPECT_EQ(pBmp->pAlpha[0], 32);
    EXPECT_EQ(pBmp->pAlpha[1], 31);
    EXPECT_EQ(pBmp->pAlpha[2], 0);
    EXPECT_EQ(pBmp->pAlpha[3], 16);
    EXPECT_EQ(pBmp->pData[0], From888(0x123456));
}

TEST_F(LOADBMP, GreyAndDoubleLoadFlags)
{
    ZQBITMAP* pGrey = Load(Picture(24, 1, 1, {0xFF0000}), LOAD_RGB565 | LOAD_GRAYSCALE);
    ASSERT_NE(pGrey, nullptr);
    // Pure red has a grey level of 63, which gives 7, 15 and 7 in the three fields: 0x3800 |
    // 0x01E0 | 0x0007.
    EXPECT_EQ(pGrey->pData[0], 0x39E7);
    ZQBITMAP* pDouble = Load(Picture(32, 2, 1, {0xFF000001, 0x00000002}), LOAD_DOUBLE);
    ASSERT_NE(pDouble, nullptr);
    EXPECT_EQ(pDouble->SizeX, 4);
    EXPECT_EQ(pDouble->SizeY, 2);
    // The doubled picture is 4 wide, so index 5 is the second row's copy of the opaque left pixel
    // and index 7 that of the right pixel with alpha 0.
    EXPECT_EQ(pDouble->pAlpha[5], 32);
    EXPECT_EQ(pDouble->pAlpha[7], 0);
}

// Whatever else a request carries (doubling, colour correction), each pixel of a 24- and a
// 32-bit picture gets the value the colour conversion gives for the request's format and
// colour steps.
TEST_F(LOADBMP, EveryRequestConvertsAsTheColourConversion)
{
    std::vector<uint32_t> aColours;
    // 0xF8FCF8 has no bits that RGB565 drops, while 0x07030F loses its red and green completely
    // and keeps a blue of 1.
    for (uint32_t v : {0x000000u, 0xFFFFFFu, 0x123456u, 0xF8FCF8u, 0x07030Fu, 0x80FF01u})
        aColours.push_back(v);
    static const DWORD aRequests[] = {
        0,
        LOAD_RGB565,
        LOAD_RGB565 | LOAD_DOUBLE,
        LOAD_RGB565 | LOAD_COLORCORRECT,
        LOAD_RGB565 | LOAD_COLORCORRECT | LOAD_DOUBLE,
        LOAD_RGB555,
        LOAD_RGB444 | LOAD_DOUBLE,
        LOAD_RGB565 | LOAD_INVERT,
        LOAD_RGB565 | LOAD_GRAYSCALE | LOAD_DOUBLE,
        LOAD_RGB565 | LOAD_NO_RED | LOAD_NO_BLUE,
    };
    for (int nBits : {24, 32}) {
        for (DWORD nRequest : aRequests) {
            SCOPED_TRACE(testing::Message()
                         << nBits << " bits, request 0x" << std::hex << nRequest);
            std::vector<uint32_t> aPixels;
            for (uint32_t v : aColours)
                aPixels.push_back(nBits == 32 ? v | 0xFF000000u : v);
            ZQBITMAP* pBmp = Load(Picture(nBits, int(aColours.size()), 1, aPixels), nRequest);
            ASSERT_NE(pBmp, nullptr);
            const int nScale = nRequest & LOAD_DOUBLE ? 2 : 1;
            ASSERT_EQ(pBmp->SizeX, int(aColours.size()) * nScale);
            // A request without a format bit is loaded as RGB565. The expectation has to add that
            // bit itself, because ZQConvertColor returns 0 when no format is given.
            const DWORD nFormat = nRequest & LOAD_FORMAT_MASK ? nRequest : nRequest | LOAD_RGB565;
            // Doubling changes the size and not the colour, so the mask leaves just the format
            // bits and the colour steps.
            const DWORD nColour = nFormat & (LOAD_FORMAT_MASK | LOAD_COLOR_STEPS);
            for (size_t i = 0; i < aColours.size(); i++) {
                uint32_t v = aColours[i];
                // With doubling, source pixel i fills columns 2i and 2i + 1; its left copy in the
                // top row is the one compared.
                EXPECT_EQ(
                    pBmp->pData[i * nScale],
                    ZQConvertColor(nColour, int(v >> 16), int((v >> 8) & 0xFF), int(v & 0xFF)))
                    << i;
            }
            theBmpStock->Release(pBmp);
        }
    }
}

TEST_F(LOADBMP, RefusesWhatItCannotShow)
{
    struct CASE {
        BYTES aFile;
        const char* szWhy;
    };
    // Overwrites one 32-bit little-endian header field in a well-formed file, so each case differs
    // from a loadable picture in a single value. Offsets 18 and 22 are width and height, 30 is the
    // compression and 46 the number of colours used.
    auto Patched = [](BMPPICTURE bmp, int nOffset, uint32_t nValue) {
        BYTES a = WriteBmp(bmp);
        for (int i = 0; i < 4; i++)
            a[size_t(nOffset + i)] = uint8_t(nValue >> (8 * i));
        return a;
    };
    BMPPICTURE ok = Picture(24, 2, 2, {1, 2, 3, 4});
    BMPPICTURE pal = Picture(8, 2, 2, {1, 2, 3, 4}, {1, 2, 3, 4});
    pal.nColorsUsed = 4;
    BYTES aCut = WriteBmp(ok);
    // A row of this picture is 6 pixel bytes and 2 padding bytes, so the byte cut off is padding.
    // A file that lacks just that is refused too.
    aCut.resize(aCut.size() - 1);
    BYTES aOneBit = WriteBmp(ok);
    // Offset 28 is the low byte of the 16-bit field for bits per pixel.
    aOneBit[28] = 1;
    // Width 2000 would need 6000 bytes a row, while the file holds 16 bytes of pixels. 257 is one
    // more than the 256 colours that 8 bits can address.
    const CASE aCases[] = {
        {Patched(ok, 18, 0), "width 0"},
        {Patched(ok, 22, 0), "height 0"},
        {Patched(ok, 22, uint32_t(-2)), "top-down (negative height)"},
        {Patched(ok, 18, uint32_t(-2)), "negative width"},
        {Patched(ok, 18, 100000), "huge width"},
        {Patched(ok, 18, 2000), "width beyond the file's data"},
        {Patched(ok, 30, 1), "compressed"},
        {Patched(pal, 46, 257), "colours used above 2^8"},
        {aOneBit, "one bit a pixel"},
        {aCut, "truncated"},
        {BYTES{'B', 'M', 0, 0}, "header cut"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(LoadBytes(c.aFile), nullptr);
        EXPECT_EQ(theBmpStock->GetCount(), 0) << "nothing is registered";
    }
}

TEST_F(LOADBMP, EveryTruncationIsRefused)
{
    // At width 3, each depth except 32 bits has padding at the end of its rows, so the longest
    // cuts there lose padding alone.
    for (int nBits : {4, 8, 16, 24, 32}) {
        SCOPED_TRACE(nBits);
        BMPPICTURE bmp = Picture(nBits, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
        // The palette has 16 or 256 entries, so the indices 1 to 9 are valid in both.
        if (nBits <= 8)
            bmp.aPalette.assign(size_t(1) << nBits, 0x123456);
        BYTES aFull = WriteBmp(bmp);
        for (size_t n = 0; n < aFull.size(); n++) {
            BYTES aCut(aFull.begin(), aFull.begin() + long(n));
            ASSERT_EQ(LoadBytes(aCut), nullptr) << n << " bytes";
        }
        // The whole file must load; otherwise the refusals above would prove nothing.
        EXPECT_NE(LoadBytes(aFull), nullptr);
    }
}

TEST_F(LOADBMP, LongerHeadersAndGapsBeforeThePixels)
{
    struct CASE {
        int nBits, nExtraHeader, nGap;
        const char* szWhy;
    };
    // nExtraHeader counts from the 40-byte info header: 40 + 84 = 124 and 40 + 68 = 108.
    const CASE aCases[] = {
        {24, 84, 0, "124-byte header"},
        {24, 68, 6, "108-byte header and a gap"},
        {8, 84, 2, "palette after a long header"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        BMPPICTURE bmp = Picture(c.nBits, 2, 2, {0x000001, 0x000002, 0x000003, 0x0000FF});
        if (c.nBits == 8)
            bmp.aPalette = {0, 0x010101, 0x020202, 0x030303, 0xFFFFFF};
        bmp.nExtraHeader = c.nExtraHeader;
        // The gap moves the pixels away from the end of the headers and palette, so they must be
        // found through the offset stored in the file header.
        bmp.nGap = c.nGap;
        if (c.nBits == 8) {
            // For 8 bits the colours set above give way to indices. Index 4 is white, the last of
            // the five entries, so a palette read from the wrong place would show in pData[3].
            bmp.aPixels = {1, 2, 3, 4};
            bmp.nColorsUsed = 5;
        }
        ZQBITMAP* pBmp = Load(bmp);
        ASSERT_NE(pBmp, nullptr);
        EXPECT_EQ(pBmp->pData[3], c.nBits == 8 ? 0xFFFF : 0x001F);
        // Blue 1, or grey 1 from the palette, is below the smallest step of RGB565 and becomes 0.
        EXPECT_EQ(pBmp->pData[0], 0x0000);
    }
}
