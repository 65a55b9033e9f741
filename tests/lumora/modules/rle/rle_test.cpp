/*
 * Checks how run-length bitmaps are created from file bytes, read pixel by pixel, cloned and
 * refused. Picture and WriteRl produce a file, FromFile splits it into header words and payload
 * for ZQRleCreate, and the tests look at the bitmap or at the null that means refusal. In a row,
 * 0xFE is followed by a palette entry and a count, 0xFF by a count of holes, and another byte is a
 * single pixel, with 0 meaning a hole. Much of the testing goes to inconsistent, oversized and
 * shortened files.
 */
#include "lumora/modules/rle/rle.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "tests/tools/picturewriters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// Builds a run-length bitmap from the file bytes of our RL writer, as the loader does.
static ZQBITMAP* FromFile(const BYTES& aFile, DWORD nLoadFlags = 0)
{
    auto Word = [&](int n) { return int(aFile[n] | aFile[n + 1] << 8); };
    int nPayload = int(aFile.size()) - RLE_HEADER_SIZE;
    // At least one byte is allocated, so a file of only a header still passes a real pointer with
    // the size 0.
    BYTE* pPayload = new BYTE[nPayload > 0 ? nPayload : 1];
    if (nPayload > 0)
        memcpy(pPayload, aFile.data() + RLE_HEADER_SIZE, size_t(nPayload));
    return ZQRleCreate(WORD(Word(2)), Word(4), Word(6), Word(8), pPayload, nPayload, nLoadFlags);
}

// Entry i has the colour 0x1000 + i. With nColors 0 the picture has no palette, which one of the
// refusal cases needs.
static RLPICTURE Picture(int nWidth, std::vector<BYTES> aRows, int nColors = 4)
{
    RLPICTURE rl;
    rl.nWidth = nWidth;
    rl.nHeight = int(aRows.size());
    for (int i = 0; i < nColors; i++)
        rl.aColors.push_back(uint16_t(0x1000 + i));
    rl.aRows = std::move(aRows);
    return rl;
}

TEST(RLWRITER, RowLengthsAboveTwoHundredFiftyFourTakeThreeBytes)
{
    // 0xFF announces a two-byte length with the high byte first: 300 is 0x012C. A length of 255
    // needs this form too, because its single byte would be the marker itself.
    EXPECT_EQ(RlRowLength(300), (BYTES{0xFF, 0x01, 0x2C}));
    EXPECT_EQ(RlRowLength(254), (BYTES{0xFE}));
    EXPECT_EQ(RlRowLength(255), (BYTES{0xFF, 0x00, 0xFF}));
}

TEST(ZQRLEGETPIXEL, AnswersRunsSinglesAndHoles)
{
    // 0xFE 3 5: five of entry 3; 0xFF 2: two holes; 3: one of entry 3; 0: one hole.
    std::unique_ptr<ZQBITMAP> pBmp(FromFile(WriteRl(Picture(9, {{0xFE, 3, 5, 0xFF, 2, 3, 0}}))));
    ASSERT_NE(pBmp, nullptr);
    EXPECT_EQ(pBmp->Flags, GFX_RLE);
    EXPECT_EQ(pBmp->nColors, 4);
    const ZQPIXEL aExpected[] = {0x1003, 0x1003, 0x1003, 0x1003, 0x1003,
                                 0xF81F, 0xF81F, 0x1003, 0xF81F};
    for (int x = 0; x < 9; x++) {
        // Asked twice, directly and through the bitmap, as both ways have to agree. 0xF81F is the
        // key colour reported for a hole.
        EXPECT_EQ(ZQRleGetPixel(pBmp.get(), x, 0), aExpected[x]) << "column " << x;
        EXPECT_EQ(pBmp->GetPixel(x, 0), aExpected[x]) << "column " << x;
    }
}

TEST(ZQRLEGETPIXEL, RunOfEntryZeroIsDrawnButSingleZeroIsAHole)
{
    std::unique_ptr<ZQBITMAP> pBmp(FromFile(WriteRl(Picture(4, {{0xFE, 0, 3, 0}}))));
    ASSERT_NE(pBmp, nullptr);
    // Column 2 is the last of the run of three, and column 3 comes from the single 0.
    EXPECT_EQ(ZQRleGetPixel(pBmp.get(), 2, 0), 0x1000);
    EXPECT_EQ(ZQRleGetPixel(pBmp.get(), 3, 0), ZQ_KEY_COLOR);
}

TEST(ZQRLEGETPIXEL, DoubleSizeCountsEveryPixelTwice)
{
    // 4 x 2 stored: row 0 = A A B hole, row 1 = hole B B B.
    RLPICTURE rl = Picture(4, {{1, 1, 2, 0}, {0, 0xFE, 2, 3}});
    std::unique_ptr<ZQBITMAP> pBmp(FromFile(WriteRl(rl), LOAD_DOUBLE));
    ASSERT_NE(pBmp, nullptr);
    EXPECT_EQ(pBmp->Flags, GFX_RLE | GFX_DOUBLE);
    EXPECT_EQ(pBmp->SizeX, 8);
    EXPECT_EQ(pBmp->SizeY, 4);
    const char* aRows[] = {"AAAABB..", "AAAABB..", "..BBBBBB", "..BBBBBB"};
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 8; x++) {
            ZQPIXEL p = ZQRleGetPixel(pBmp.get(), x, y);
            // Entry 1 has the colour 0x1001 and prints as A, entry 2 as B.
            char c = p == ZQ_KEY_COLOR ? '.' : char('A' + p - 0x1001);
            EXPECT_EQ(c, aRows[y][x]) << x << "," << y;
        }
    }
}

TEST(ZQRLEGETPIXEL, ColumnBeyondTheRowIsFatal)
{
    std::unique_ptr<ZQBITMAP> pBmp(FromFile(WriteRl(Picture(2, {{1, 2}}))));
    // The columns are 0 and 1, so 2 lies just past the end. The string is matched against the
    // output of the failed assertion.
    EXPECT_DEATH(ZQRleGetPixel(pBmp.get(), 2, 0), "false");
}

TEST(ZQRLESETPIXEL, IsAlwaysFatal)
{
    std::unique_ptr<ZQBITMAP> pBmp(FromFile(WriteRl(Picture(2, {{1, 2}}))));
    EXPECT_DEATH(ZQRleSetPixel(pBmp.get(), 0, 0, 0), "0");
}

TEST(ZQRLECREATE, RowTableAndPaletteAlphas)
{
    // Long rows (length 300 needs the three-byte table entry) and palette alphas.
    std::vector<int> aLong(600);
    for (int i = 0; i < 600; i++)
        aLong[i] = i % 2 ? 1 : 2; // no runs: one byte a pixel would be 600 bytes
    BYTES aRow0 = EncodeRlRow(aLong);
    RLPICTURE rl = Picture(600, {aRow0, {0xFF, 200, 0xFF, 200, 0xFF, 200}});
    rl.aAlphas = {0, 10, 20, 32};
    BYTES aFile = WriteRl(rl);
    std::unique_ptr<ZQBITMAP> pBmp(FromFile(aFile));
    ASSERT_NE(pBmp, nullptr);
    EXPECT_EQ(pBmp->Flags, GFX_RLE | GFX_PALETTE_ALPHA);
    // Four entries with two colour bytes and one alpha byte each, 12 bytes ahead of the row length
    // table.
    int nTable = 4 * 3;
    EXPECT_EQ(pBmp->pRowOffsets[0], nTable + 3 + 1); // 600 bytes: 0xFF 0x02 0x58, then 6: 1 byte
    // The first row starts at 12 + 4 = 16 and the second at 616. Its three codes of two bytes end
    // the payload at 622, the size checked next.
    EXPECT_EQ(pBmp->pRowOffsets[1], nTable + 4 + 600);
    EXPECT_EQ(ZQRleDataSize(pBmp.get()), int(aFile.size()) - RLE_HEADER_SIZE);
    EXPECT_EQ(reinterpret_cast<BYTE*>(pBmp->pData)[8 + 3], 32); // alpha of entry 3 at 2N + 3
    // Column 599 is odd and so holds entry 1. In the second row the same column is the last of 3 *
    // 200 holes.
    EXPECT_EQ(ZQRleGetPixel(pBmp.get(), 599, 0), 0x1001);
    EXPECT_EQ(ZQRleGetPixel(pBmp.get(), 599, 1), ZQ_KEY_COLOR);
}

TEST(ZQRLECREATE, RefusesFilesThatDoNotHoldTogether)
{
    struct CASE {
        RLPICTURE Rl;
        int nCut; // bytes cut from the end of the file
        const char* szWhy;
    };
    const CASE aCases[] = {
        {Picture(3, {{1, 2}}), 0, "row covers less than the width"},
        {Picture(3, {{1, 2, 3, 1}}), 0, "row covers more than the width"},
        {Picture(3, {{0xFE, 1, 2, 0xFF}}), 0, "code cut at the row's end"},
        {Picture(3, {{1, 2, 4}}), 0, "single index beyond the palette"},
        {Picture(3, {{0xFE, 9, 3}}), 0, "run index beyond the palette"},
        {Picture(3, {{1, 2, 3}}, 0), 0, "no palette at all"},
        {Picture(3, {{1, 2, 3}, {0xFF, 3}}), 1, "last row cut short"},
        {Picture(3, {{1, 2, 3}}), 3 + 8, "row table cut short"},
        {Picture(3, {{1, 2, 3}}), 3 + 1 + 5, "palette cut short"},
        {Picture(0, {}), 0, "no pixels"},
        {Picture(3, {{0xFF, 3}, {0xFF, 3}}), 0, "holds two rows"},
    };
    int n = 0;
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        BYTES aFile = WriteRl(c.Rl);
        aFile.resize(aFile.size() - size_t(c.nCut));
        // Picture takes the height from its rows, so a false one has to be patched into the
        // header. The index 10 picks the last case; a case inserted before it would shift the
        // patch to the wrong file.
        if (n++ == 10)
            aFile[6] = 3; // header claims three rows
        EXPECT_EQ(FromFile(aFile), nullptr);
    }
}

TEST(ZQRLECREATE, CloneCopiesPayloadAndRowTable)
{
    std::unique_ptr<ZQBITMAP> pBmp(FromFile(WriteRl(Picture(3, {{1, 2, 3}, {0xFE, 2, 3}}))));
    std::unique_ptr<ZQBITMAP> pCopy(pBmp->Clone());
    ASSERT_NE(pCopy, nullptr);
    EXPECT_NE(pCopy->pData, pBmp->pData);
    EXPECT_NE(pCopy->pRowOffsets, pBmp->pRowOffsets);
    EXPECT_EQ(pCopy->Flags, pBmp->Flags);
    // The reads after this go through the copy's own payload and row offsets. Both pixels are
    // entry 2, one stored singly and one inside a run.
    pBmp.reset(); // the copy must not depend on the original
    EXPECT_EQ(ZQRleGetPixel(pCopy.get(), 1, 0), 0x1002);
    EXPECT_EQ(ZQRleGetPixel(pCopy.get(), 2, 1), 0x1002);
}

// A row of nWidth transparent pixels in as few codes as the format allows.
static BYTES ClearRow(int nWidth)
{
    BYTES aRow;
    // A count is one byte, so wide rows are split: 600 becomes holes of 250, 250 and 100.
    for (; nWidth > 0; nWidth -= 250)
        aRow.insert(aRow.end(), {0xFF, BYTE(nWidth < 250 ? nWidth : 250)});
    return aRow;
}

// Run-length pictures are held to the size of plain ones as drawn: a wider or taller one
// makes phase and row offsets overflow 32 bits in the blitters.
TEST(ZQRLECREATE, PicturesBeyondThePlainBitmapLimitsAreRefused)
{
    struct CASE {
        int nWidth, nHeight;
        DWORD nLoadFlags;
        bool bLoads;
        const char* szWhy;
    };
    // Limits apply to the size as drawn: 8192 doubled is exactly the 16384 allowed, 8193 doubled
    // is 16386. The last case has acceptable sides but 4096 * 4097 = 16781312 pixels.
    static const CASE aCases[] = {
        {16384, 1, 0, true, "widest row"},
        {16385, 1, 0, false, "one column too wide"},
        {8192, 2, LOAD_DOUBLE, true, "doubled to the widest row"},
        {8193, 1, LOAD_DOUBLE, false, "too wide once doubled"},
        {1, 8194, LOAD_DOUBLE, false, "too tall once doubled"},
        {4096, 4097, 0, false, "sides fit, pixel count does not"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        std::unique_ptr<ZQBITMAP> pBmp(FromFile(
            WriteRl(Picture(c.nWidth, std::vector<BYTES>(size_t(c.nHeight), ClearRow(c.nWidth)))),
            c.nLoadFlags));
        EXPECT_EQ(pBmp != nullptr, c.bLoads);
    }
}

TEST(ZQFILLWORDS, FillsAndCounts)
{
    // The fill covers a[1] to a[3]; the ones at both ends are guards against writing too far.
    WORD a[5] = {1, 1, 1, 1, 1};
    EXPECT_EQ(ZQFillWords(a + 1, 0xBEEF, 3), 3);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[3], 0xBEEF);
    EXPECT_EQ(a[4], 1);
}

TEST(ZQRLECREATE, EveryTruncationIsRefused)
{
    // Combines what can be cut: palette, alphas, row lengths, a row of runs and a row of holes
    // whose counts 255 and 45 make up the width of 300.
    RLPICTURE rl = Picture(300, {EncodeRlRow(std::vector<int>(300, 2)), {0xFF, 255, 0xFF, 45}});
    rl.aAlphas = {1, 2, 3, 4};
    BYTES aFull = WriteRl(rl);
    // Starts right behind the header, since FromFile reads the header words from each cut file.
    for (size_t n = RLE_HEADER_SIZE; n < aFull.size(); n++) {
        BYTES aCut(aFull.begin(), aFull.begin() + long(n));
        ASSERT_EQ(FromFile(aCut), nullptr) << n << " bytes";
    }
    // The whole file must load, which shows that the refusals above came from the missing bytes.
    std::unique_ptr<ZQBITMAP> pBmp(FromFile(aFull));
    EXPECT_NE(pBmp, nullptr);
}
