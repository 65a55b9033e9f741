#include <gtest/gtest.h>

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/rawreader.h"

#include "lumora/platform/zqmemory.h"

#include <vector>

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
    w.WriteInt(258);
    EXPECT_EQ(Bytes(w), (std::vector<BYTE>{0xAB, 0x02, 0x01, 0x00, 0x00}));
    EXPECT_EQ(w.GetByteCount(), 5u);
}

TEST(BITWRITER, FillsBytesFromBitZeroUpward)
{
    BITWRITER w;
    w.WriteBits(5, 3).WriteBits(1, 1);
    EXPECT_EQ(Bytes(w), (std::vector<BYTE>{0x0D}));
    w.AlignToByte();
    w.WriteWord(0x1234);
    EXPECT_EQ(Bytes(w), (std::vector<BYTE>{0x0D, 0x34, 0x12}));
}

TEST(BITWRITER, GrowsBeforeTheLastByteIsReached)
{
    BITWRITER w;
    for (int i = 0; i < 4096; i++)
        w.WriteByte(BYTE(i));
    EXPECT_EQ(w.GetCapacity(), 8192u);
    EXPECT_EQ(w.GetBuffer()[4095], BYTE(4095));
}

TEST(BITWRITER, EmptyTextsWriteTheirTerminator)
{
    BITWRITER w;
    w.WriteString("");
    EXPECT_EQ(Bytes(w), (std::vector<BYTE>{0}));
    BITWRITER ww;
    ww.WriteWString(u"");
    EXPECT_EQ(Bytes(ww), (std::vector<BYTE>{0, 0}));
    BITWRITER t;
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
    EXPECT_DEATH(w.WriteByte(1), "fGrowAuto");
}

TEST(BITWRITER, DetachedBufferBelongsToTheCaller)
{
    BITWRITER w;
    w.WriteInt(7);
    BYTE* p = w.DetachBuffer();
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(w.GetByteCount(), 0u);
    ZQFree(p);
}
