/*
 * Checks the reader that takes values of 0 to 32 bits from a byte buffer, lowest bit first within
 * little-endian 32-bit words. Fixed byte patterns show the bit order, the escape-coded numbers,
 * strings and alignment; two random tests compare the reader with a bit-by-bit model and with the
 * bit writer. Reads past the end return zero and set a flag that stays set, so callers can decode
 * first and ask IsOverrun afterwards. ReadBit is the exception and asserts.
 */
#include <gtest/gtest.h>

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/geodbobj.h"
#include "gpslib/geodb/rawreader.h"

#include "lumora/platform/zqmemory.h"

#include <cstring>
#include <random>
#include <vector>

static RAWREADER ReaderOver(const std::vector<BYTE>& bytes)
{
    RAWREADER r;
    r.InitBuffer(bytes.data(), DWORD(bytes.size()));
    return r;
}

TEST(RAWREADER, ReadsValuesFromTheLowEndOfLittleEndianWords)
{
    // The first word is 0x12345678. Read8 takes its bits 0 to 7, Read16 bits 8 to 23, and the two
    // 4-bit reads the digits 2 and 1 that remain.
    std::vector<BYTE> bytes = {0x78, 0x56, 0x34, 0x12, 0xAB, 0xCD, 0xEF, 0x01};
    RAWREADER r = ReaderOver(bytes);
    EXPECT_EQ(r.Read8(), 0x78u);
    EXPECT_EQ(r.Read16(), 0x3456u);
    EXPECT_EQ(r.ReadBits(4), 0x2u);
    EXPECT_EQ(r.ReadBits(4), 0x1u);
    EXPECT_EQ(r.nPosDword, 1u) << "a used-up word moves the reader to the next";
    EXPECT_EQ(r.nPosBit, 0);
    EXPECT_EQ(r.ReadBits(32), 0x01EFCDABu) << "32 bits at bit 0 are the whole word";
    EXPECT_FALSE(r.IsOverrun());
}

TEST(RAWREADER, AValueCrossingAWordTakesTheNextWordsLowBitsAsItsHighBits)
{
    // Bits 28 to 31 of the first word are 0xA and the next word's low 8 bits are 0xBC, so the
    // 12-bit value is 0xBC << 4 | 0xA = 0xBCA.
    std::vector<BYTE> bytes = {0x00, 0x00, 0x00, 0xA0, 0xBC, 0x00, 0x00, 0x00};
    RAWREADER r = ReaderOver(bytes);
    r.ReadBits(28);
    EXPECT_EQ(r.ReadBits(12), 0xBCAu);
    EXPECT_EQ(r.ReadBits(0), 0u);
    EXPECT_EQ(r.GetBitPosition(), 40u) << "ReadBits(0) moves nothing";
}

// Values of every width at every bit position of streams of every length up to a few words,
// against the bits taken one by one from the bytes: inside a word, ending one, crossing into
// a whole word or into the stream's last short one, and past the end (zero and the overrun
// flag, the position moving on). Peeking shows the same value without moving, or refuses
// where the stream ends first.
TEST(RAWREADER, ReadsAndPeeksAgreeWithTheBitsOfTheBytesAtEveryPosition)
{
    // A fixed seed, so a failure repeats with the same bytes and widths.
    std::mt19937 r(46);
    // 13 bytes are three whole words and one byte, which covers a short last word behind full
    // ones.
    for (size_t nSize = 0; nSize <= 13; nSize++) {
        std::vector<BYTE> bytes(nSize);
        for (BYTE& b : bytes)
            b = BYTE(r());
        // Must not be called for a position outside the stream, as it indexes the vector directly;
        // the loop that uses it stops on bInside.
        auto bit = [&](uint64_t n) { return DWORD(bytes[size_t(n / 8)] >> (n % 8)) & 1; };
        for (int nRound = 0; nRound < 40; nRound++) {
            RAWREADER reader = ReaderOver(bytes);
            uint64_t nAt = 0;
            bool bOverrun = false;
            // Goes on 40 bits past the end, to see that the position still advances there and the
            // flag holds.
            while (nAt <= nSize * 8 + 40) {
                int n = int(r() % 33);
                // A value counts as inside when all of its bits are. With 5 bytes, 8 bits at
                // position 36 would end at 44 of 40, so the whole value reads as zero, not just
                // its missing part.
                bool bInside = nAt + uint64_t(n) <= nSize * 8;
                DWORD nWant = 0;
                for (int i = 0; i < n && bInside; i++)
                    nWant |= bit(nAt + uint64_t(i)) << i;
                // Peeking is checked for widths of 1 to 24 bits, before the read at the same
                // position so that both can be compared.
                if (n >= 1 && n <= 24) {
                    DWORD nPeeked = 0xDEAD;
                    ASSERT_EQ(reader.PeekBits(n, &nPeeked), bInside && !bOverrun)
                        << nSize << " " << nAt << " " << n;
                    if (bInside && !bOverrun) {
                        ASSERT_EQ(nPeeked, nWant) << nSize << " " << nAt << " " << n;
                    }
                    ASSERT_EQ(reader.GetBitPosition(), nAt);
                }
                ASSERT_EQ(reader.ReadBits(n), bOverrun ? 0 : nWant)
                    << nSize << " " << nAt << " " << n;
                bOverrun = bOverrun || !bInside;
                nAt += uint64_t(n);
                ASSERT_EQ(reader.GetBitPosition(), nAt);
                ASSERT_EQ(reader.IsOverrun(), bOverrun);
            }
        }
    }
}

TEST(RAWREADER, EscapeCodedNumbersAndTheirSignedForm)
{
    struct CASE {
        std::vector<BYTE> bytes;
        int nWidth, nStep;
        int64_t nExpected;
        bool bSigned;
        const char* szWhy;
    };
    // 0x17 is 00010111 in binary. Its low two bits are all set, which adds 3 and widens the next
    // group by the step to 4 bits; bits 2 to 5 hold 5, giving 8. In the signed form the sign is
    // the first bit, so 0x03 is sign 1 and then the 2-bit value 1.
    const CASE aCases[] = {
        {{0x17}, 2, 2, 8, false, "3 escapes, then 4 bits of 5: 3 + 5"},
        {{0x02}, 2, 2, 2, false, "below the escape value"},
        {{0x03}, 2, 2, -2, true, "sign 1 and value 1 give -1 - 1"},
        {{0x02}, 2, 2, 1, true, "sign 0 keeps the value"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        RAWREADER r = ReaderOver(c.bytes);
        // The casts give both branches one signed type, so the expected -2 cannot turn into a
        // large unsigned number.
        int64_t n = c.bSigned ? int64_t(r.ReadVarSigned(c.nWidth, c.nStep))
                              : int64_t(r.ReadVar(c.nWidth, c.nStep));
        EXPECT_EQ(n, c.nExpected);
    }
}

TEST(RAWREADER, AlignByteMovesToTheNextWholeByte)
{
    std::vector<BYTE> bytes(8, 0);
    RAWREADER r = ReaderOver(bytes);
    r.ReadBits(8);
    r.AlignByte();
    EXPECT_EQ(r.GetBitPosition(), 8u) << "at bit 8 nothing changes";
    // 8 + 17 = 25 bits are used, and the next byte starts at bit 32, which is bit 0 of word 1.
    r.ReadBits(17);
    r.AlignByte();
    EXPECT_EQ(r.nPosDword, 1u) << "bit 25 moves on to the next word";
    EXPECT_EQ(r.nPosBit, 0);
}

TEST(RAWREADER, ReadsPastTheEndGiveZeroAndAStickyFlag)
{
    // Five bytes are 40 bits: one full word and 8 bits of a second, so the limit lies inside a
    // word.
    std::vector<BYTE> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    RAWREADER r = ReaderOver(bytes);
    EXPECT_EQ(r.Read32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.Read8(), 0xFFu) << "the last byte is inside";
    EXPECT_FALSE(r.IsOverrun());
    EXPECT_EQ(r.ReadBits(1), 0u) << "the first bit past the end";
    EXPECT_TRUE(r.IsOverrun());
    EXPECT_EQ(r.Read16(), 0u);
    EXPECT_TRUE(r.IsOverrun()) << "the flag stays set";

    RAWREADER s = ReaderOver(bytes);
    s.ReadBits(32);
    s.ReadBits(4);
    // 36 bits are used and 4 are left, fewer than the 8 asked for.
    EXPECT_EQ(s.ReadBits(8), 0u) << "a value partly inside the stream is not read either";
    EXPECT_TRUE(s.IsOverrun());
}

TEST(RAWREADER, EscapeLoopsEndAtTheEndOfTheStream)
{
    std::vector<BYTE> bytes(16, 0xFF); // every escape is "all set"
    RAWREADER r = ReaderOver(bytes);
    // Each of the 128 bits is another escape, and step 0 keeps the width at one bit, so nothing
    // but the end of the stream can finish this loop.
    r.ReadVar(1, 0);
    EXPECT_TRUE(r.IsOverrun());
}

TEST(RAWREADER, ReadBitPastTheLastByteIsFatal)
{
    std::vector<BYTE> bytes = {1, 2, 3, 4, 5};
    RAWREADER r = ReaderOver(bytes);
    r.ReadBits(32);
    r.ReadBits(8);
    // Unlike ReadBits, this call asserts: the position is byte 5 and the size is 5.
    EXPECT_DEATH(r.ReadBit(), "nPosDword \\* 4.*nPosBit / 8.* < nSize");
}

TEST(RAWREADER, StringsStopAtTheirZeroOrAreEmptyWhenTheStreamEnds)
{
    std::vector<BYTE> bytes = {'a', 'b', 'c', 0, 'd', 'e'};
    RAWREADER r = ReaderOver(bytes);
    char sz[3];
    // Room for 3 holds two characters and the zero. The dropped "c" and the text's own zero are
    // still consumed, so the next read starts at "d".
    EXPECT_STREQ(r.ReadString(sz, 3), "ab") << "characters beyond the room are dropped";
    EXPECT_STREQ(r.ReadString(sz, 3), "") << "no zero before the end: an empty text";
    EXPECT_TRUE(r.IsOverrun());

    std::vector<BYTE> wide = {'x', 0, 'y', 0, 0, 0};
    RAWREADER w = ReaderOver(wide);
    // The string is allocated for the caller, who frees it with ZQFree.
    char16_t* p = w.ReadWStringDup();
    EXPECT_EQ(std::u16string(p), u"xy");
    ZQFree(p);
    // 40 bytes are 20 characters of 16 bits, with no zero among them.
    std::vector<BYTE> endless(40, 'z');
    RAWREADER e = ReaderOver(endless);
    p = e.ReadWStringDup();
    EXPECT_EQ(std::u16string(p).size(), 20u) << "ends at the stream's end, terminated";
    ZQFree(p);
}

TEST(RAWREADER, ReadsARawObjectsBytes)
{
    GEODBRAW raw;
    BYTE* p = static_cast<BYTE*>(ZQMalloc(6));
    const BYTE aBytes[] = {0x34, 0x12, 0, 0, 0, 0};
    memcpy(p, aBytes, 6);
    raw.AttachData(p);
    // The buffer has 6 bytes but the object counts 2; the other four are the zero bytes kept spare
    // for the reader.
    raw.nSize = 2;
    RAWREADER r;
    r.Init(&raw);
    EXPECT_EQ(r.GetSize(), 2u);
    EXPECT_EQ(r.Read16(), 0x1234u);
    RAWREADER none;
    // A null object is accepted and reads as an empty stream.
    none.Init(nullptr);
    EXPECT_EQ(none.GetSize(), 0u);
}

TEST(RAWREADER, BitWidth)
{
    // 0 still takes one bit, and each power of two takes one bit more than the number below it.
    const std::pair<DWORD, int> aCases[] = {{0, 1},   {1, 1},           {2, 2},          {255, 8},
                                            {256, 9}, {0x7FFFFFFF, 31}, {0xFFFFFFFF, 32}};
    for (auto c : aCases)
        EXPECT_EQ(BitWidth(c.first), c.second) << c.first;
}

// Random values of random widths written by the writer read back the same, in every form the
// reader offers, across word boundaries and for blobs of any length.
TEST(RAWREADER, RandomRoundTripsWithTheBitWriter)
{
    std::mt19937 rng(22);
    for (int nRound = 0; nRound < 200; nRound++) {
        BITWRITER w;
        std::vector<std::pair<DWORD, int>> values;
        int nValues = int(rng() % 60);
        for (int i = 0; i < nValues; i++) {
            int nBits = int(rng() % 32) + 1;
            // Shifting a 32-bit one by 32 is undefined, so the full width has its own mask.
            DWORD v = rng() & (nBits == 32 ? 0xFFFFFFFFu : (1u << nBits) - 1);
            values.push_back({v, nBits});
            w.WriteBits(v, nBits);
        }
        RAWREADER r;
        r.InitBuffer(w.GetBuffer(), w.GetByteCount());
        for (auto& v : values) {
            // The fixed-width reads are used where the value surely lies within the current word:
            // 8 bits at position 23 end at bit 30. Other positions go through ReadBits, which can
            // cross into the next word.
            DWORD got = v.second == 8 && r.nPosBit <= 23    ? r.Read8()
                        : v.second == 16 && r.nPosBit <= 15 ? r.Read16()
                        : v.second == 32 && r.nPosBit == 0  ? r.Read32()
                                                            : r.ReadBits(v.second);
            ASSERT_EQ(got, v.first);
        }
        EXPECT_FALSE(r.IsOverrun());
    }
}
