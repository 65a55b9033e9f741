/*
 * Packs text with the map writer's LzmaPackBlock, or builds and damages blocks by hand, and checks
 * what LzmaUnpackBlock and UnpackRawBlock make of them. A block here is an 8-byte header, with the
 * property byte first, the dictionary size in the next four bytes and the unpacked size from byte
 * 5, followed by the LZMA stream. Buffers from LzmaUnpackBlock are given back with ZQFree, while
 * the object from UnpackRawBlock is deleted.
 */
#include <gtest/gtest.h>

#include "gpslib/geodb/geodbobj.h"
#include "gpslib/geodb/lzmablock.h"
#include "lumora/platform/zqmemory.h"
#include "tools/mapwriter/mapwriter.h"

#include <cstring>
#include <random>
#include <string>

// A null pOut means that just the result code matters. The bytes are copied before ZQFree, and the
// buffer is released whatever the result.
static int Unpack(const MAPBYTES& block, std::string* pOut)
{
    BYTE* p = nullptr;
    DWORD n = 0;
    int nResult = LzmaUnpackBlock(block.data(), DWORD(block.size()), &p, &n);
    if (pOut && p)
        pOut->assign(reinterpret_cast<const char*>(p), n);
    ZQFree(p);
    return nResult;
}

TEST(LZMABLOCK, UnpacksWhatTheWriterPacked)
{
    // The fixed seed gives the same text on each run, and an alphabet of six letters leaves the
    // packer something to compress.
    std::mt19937 rng(7);
    for (size_t nSize : {size_t(1), size_t(100), size_t(5000), size_t(70000)}) {
        std::string s(nSize, ' ');
        for (char& c : s)
            c = char('a' + rng() % 6);
        MAPBYTES block = LzmaPackBlock(s.data(), s.size());
        EXPECT_EQ(block[0], LZMABLOCK_PROPS);
        std::string out;
        ASSERT_EQ(Unpack(block, &out), LZMA_UNPACK_OK) << nSize;
        EXPECT_EQ(out, s);
    }
}

TEST(LZMABLOCK, AnUnpackedSizeOfZeroGivesAnEmptyBuffer)
{
    MAPBYTES block = {LZMABLOCK_PROPS, 0, 0x10, 0, 0, 0, 0, 0};
    BYTE* p = nullptr;
    // Starts at 99 so that the 0 checked below must have been written by the call.
    DWORD n = 99;
    EXPECT_EQ(LzmaUnpackBlock(block.data(), 8, &p, &n), LZMA_UNPACK_OK);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(n, 0u);
    ZQFree(p);
}

TEST(LZMABLOCK, BrokenBlocksFail)
{
    const std::string s = "a text that is packed and then broken in several ways";
    MAPBYTES good = LzmaPackBlock(s.data(), s.size());
    struct CASE {
        MAPBYTES block;
        const char* szWhy;
    };
    std::vector<CASE> aCases;
    aCases.push_back({MAPBYTES(good.begin(), good.begin() + 7), "under 8 bytes"});
    aCases.push_back({MAPBYTES(good.begin(), good.end() - 3), "the stream is cut"});
    MAPBYTES b = good;
    // A property byte encodes lc + 9 * (lp + 5 * pb), so 224 is the largest possible value and 225
    // the first beyond it.
    b[0] = 225;
    aCases.push_back({b, "property byte out of range"});
    b = good;
    // 13 decodes to lc 4 and lp 1, a sum of 5, although each is in range alone.
    b[0] = 4 + 9 * 1;
    aCases.push_back({b, "lc + lp above 4"});
    b = good;
    // The text has 53 characters, so the size now says 54 and the stream ends one byte short of
    // it.
    b[5] = BYTE(s.size() + 1);
    aCases.push_back({b, "yields fewer bytes than the size says"});
    b = good;
    for (size_t i = 8; i < b.size(); i++)
        b[i] ^= 0x5A;
    aCases.push_back({b, "corrupt stream"});
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_NE(Unpack(c.block, nullptr), LZMA_UNPACK_OK);
    }
}

TEST(LZMABLOCK, AHugeStoredDictionaryIsNotTrusted)
{
    const std::string s = "small";
    MAPBYTES block = LzmaPackBlock(s.data(), s.size());
    // Only the dictionary field changes, to 4 GB less one byte. The five bytes of text must still
    // come out.
    WriteLE32(&block[1], 0xFFFFFFFF);
    std::string out;
    EXPECT_EQ(Unpack(block, &out), LZMA_UNPACK_OK);
    EXPECT_EQ(out, s);
}

TEST(LZMABLOCK, UnpackRawBlockGivesARawBufferOrNone)
{
    const std::string s = "raw";
    MAPBYTES block = LzmaPackBlock(s.data(), s.size());
    GEODBRAW raw;
    BYTE* p = static_cast<BYTE*>(ZQMalloc(block.size()));
    memcpy(p, block.data(), block.size());
    raw.AttachData(p);
    raw.nSize = DWORD(block.size());
    GEODBRAW* pOut = UnpackRawBlock(&raw);
    ASSERT_NE(pOut, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pOut->GetBytes()), pOut->nSize), s);
    delete pOut;
    // Six bytes cannot hold the 8-byte header, so the answer is null and not an empty buffer.
    raw.nSize = 6;
    EXPECT_EQ(UnpackRawBlock(&raw), nullptr);
}
