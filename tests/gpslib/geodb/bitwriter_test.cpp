/*
 * Checks BITWRITER by comparing its buffer with bytes worked out by hand or by a simple bit loop,
 * and in one test by reading texts back with RAWREADER. The writer either owns a buffer that grows
 * or fills one that the caller supplies, and the tests cover both, including who frees the memory.
 * Bytes copies what has been written so far, so a writer can be inspected between calls.
 */
#include <gtest/gtest.h>

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/rawreader.h"

#include "lumora/platform/zqmemory.h"

#include <cstring>
#include <vector>

// GetByteCount includes a byte that is only partly filled, so unfinished bits show up in the copy
// too.
static std::vector<BYTE> Bytes(const BITWRITER& w)
{
    return std::vector<BYTE>(w.GetBuffer(), w.GetBuffer() + w.GetByteCount());
}

TEST(BITWRITER, WritesBytesAndWordsLittleEndian)
{
    BITWRITER w;
    EXPECT_EQ(w.GetByteCount(), 0u);
    w.WriteByte(0xAB);
    EXPECT_EQ(Bytes(w), (std::vector<BYTE>{0xAB}));
    // 258 is 0x00000102, so the low byte 0x02 comes first and two zero bytes end it.
    w.WriteInt(258);
    EXPECT_EQ(Bytes(w), (std::vector<BYTE>{0xAB, 0x02, 0x01, 0x00, 0x00}));
    EXPECT_EQ(w.GetByteCount(), 5u);
}

TEST(BITWRITER, FillsBytesFromBitZeroUpward)
{
    BITWRITER w;
    // 5 is 101 in binary and takes bits 0 to 2, and the 1 goes to bit 3: 1101, or 0x0D.
    w.WriteBits(5, 3).WriteBits(1, 1);
    EXPECT_EQ(Bytes(w), (std::vector<BYTE>{0x0D}));
    // Skips the four unused bits of the first byte, so the word starts at the second one.
    w.AlignToByte();
    w.WriteWord(0x1234);
    EXPECT_EQ(Bytes(w), (std::vector<BYTE>{0x0D, 0x34, 0x12}));
}

// Values of every width at every bit offset, with bits above the width set, over a buffer
// whose bits start set: each bit of the value lands where a bit-by-bit writer puts it, the
// bits above the width are dropped and the bits beyond the value keep what they held.
TEST(BITWRITER, WidthsAtEveryOffsetMatchBitByBit)
{
    const struct {
        DWORD nValue;
        int nBits;
    } aCases[] = {{1, 1},           {0, 1},           {0x5, 3},      {0xFFFFFFF0, 4},
                  {0x1FF, 9},       {0xABCD, 16},     {0x12345, 17}, {0x00FFFF00, 24},
                  {0x80000001, 32}, {0xFFFFFFFF, 32}, {0, 32},       {0x2AAAAAAA, 31}};
    for (const auto& c : aCases) {
        for (int nOffset = 0; nOffset < 8; nOffset++) {
            BYTE aBuffer[8];
            // 0xA5 mixes set and clear bits, so both a bit wrongly set and a bit wrongly cleared
            // would show.
            memset(aBuffer, 0xA5, sizeof aBuffer);
            BYTE aExpected[8];
            memcpy(aExpected, aBuffer, sizeof aBuffer);
            // Builds the expected bytes one bit at a time. At offset 7 a 9-bit value covers
            // positions 7 to 15: the top bit of byte 0 and the whole of byte 1.
            for (int i = 0; i < c.nBits; i++) {
                int nPos = nOffset + i;
                if ((c.nValue >> i) & 1)
                    aExpected[nPos / 8] |= BYTE(1u << (nPos % 8));
                else
                    aExpected[nPos / 8] &= BYTE(~(1u << (nPos % 8)));
            }
            BITWRITER w(aBuffer, sizeof aBuffer);
            for (int i = 0; i < nOffset; i++)
                w.WriteBits((aBuffer[0] >> i) & 1, 1); // rewrites the bits it skips as they are
            w.WriteBits(c.nValue, c.nBits);
            // The longest case ends at bit 7 + 32 = 39, inside byte 4. Comparing all eight bytes
            // also shows that the bytes behind it were left alone.
            EXPECT_EQ(std::vector<BYTE>(aBuffer, aBuffer + 8),
                      std::vector<BYTE>(aExpected, aExpected + 8))
                << "value " << c.nValue << " width " << c.nBits << " offset " << nOffset;
            EXPECT_EQ(w.GetByteCount(), DWORD((nOffset + c.nBits + 7) / 8));
        }
    }
}

TEST(BITWRITER, GrowsBeforeTheLastByteIsReached)
{
    BITWRITER w;
    for (int i = 0; i < 4096; i++)
        w.WriteByte(BYTE(i));
    // The capacity has already reached 8,192 when exactly 4,096 bytes are written, so the buffer
    // is enlarged before it is completely full.
    EXPECT_EQ(w.GetCapacity(), 8192u);
    EXPECT_EQ(w.GetBuffer()[4095], BYTE(4095));
}

TEST(BITWRITER, EmptyTextsWriteTheirTerminator)
{
    // A narrow terminator is one zero byte, a wide one is two.
    BITWRITER w;
    w.WriteString("");
    EXPECT_EQ(Bytes(w), (std::vector<BYTE>{0}));
    BITWRITER ww;
    ww.WriteWString(u"");
    EXPECT_EQ(Bytes(ww), (std::vector<BYTE>{0, 0}));
    BITWRITER t;
    // The texts are read in the order they were written. The wide one takes three units of two
    // bytes, so "c" is found only if its terminator was written and consumed.
    t.WriteWString(u"ab").WriteString("c");
    RAWREADER r;
    r.InitBuffer(t.GetBuffer(), t.GetByteCount());
    char16_t aWide[8];
    char aNarrow[8];
    EXPECT_EQ(std::u16string(r.ReadWString(aWide, 8)), u"ab");
    EXPECT_STREQ(r.ReadString(aNarrow, 8), "c");
}

TEST(BITWRITER, AWriterOverACallersBufferNeverGrows)
{
    BYTE aBuffer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    BITWRITER w(aBuffer, sizeof(aBuffer));
    w.WriteWord(0).WriteByte(0x5A);
    EXPECT_EQ(aBuffer[2], 0x5A);
    // One byte is still free, yet the write dies, because a writer makes room before it uses the
    // last byte and this buffer may not grow. The death runs in a child process.
    EXPECT_DEATH(w.WriteByte(1), "fGrowAuto");
}

TEST(BITWRITER, DetachedBufferBelongsToTheCaller)
{
    BITWRITER w;
    w.WriteInt(7);
    // Afterwards the writer counts zero bytes, and the block has to be released with ZQFree.
    BYTE* p = w.DetachBuffer();
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(w.GetByteCount(), 0u);
    ZQFree(p);
}
