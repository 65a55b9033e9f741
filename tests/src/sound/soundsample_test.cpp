// RIFF WAVE images into samples: the PCM layouts sox writes, Microsoft ADPCM against sox's
// own decoding, and images damaged in each way a reader must survive.
#include "src/sound/soundsample.h"
#include "tests/src/sound/soundtesting.h"

#include <gtest/gtest.h>

namespace
{
// The pointer is borrowed from s, so the tests finish patching an image before they hand it to
// LoadFromMemory.
const BYTE* Bytes(const std::string& s)
{
    return reinterpret_cast<const BYTE*>(s.data());
}

// The offset of a chunk's header, found the way a careful reader walks them.
size_t ChunkAt(const std::string& s, const char* szId)
{
    // Chunks start after the 12 bytes of "RIFF", the size and "WAVE". The loop condition keeps
    // both the id and the size field inside the image before they are read.
    size_t n = 12;
    while (n + 8 <= s.size()) {
        if (s.compare(n, 4, szId) == 0)
            return n;
        // The step is the 8 header bytes plus the size exactly as stated, with no pad byte after
        // an odd size, so the walk still finds "data" behind the odd LIST chunk that WithListChunk
        // inserts.
        n += 8 + SoundU32(s, n + 4);
    }
    // WithListChunk needs an image that has a "data" chunk: given npos, its insert throws.
    return std::string::npos;
}

// The image with a "LIST" chunk of the given body put just before its "data" chunk.
std::string WithListChunk(const std::string& s, const std::string& sBody)
{
    // The four zero bytes hold the place of the chunk's size, written at offset 4 once the body's
    // length is known. The same offset of the whole image holds the RIFF size, which leaves out
    // its own first 8 bytes and has to grow with the insertion.
    std::string sChunk = "LIST" + std::string(4, '\0') + sBody;
    SoundPutU32(&sChunk, 4, uint32_t(sBody.size()));
    std::string sOut = s;
    sOut.insert(ChunkAt(s, "data"), sChunk);
    SoundPutU32(&sOut, 4, uint32_t(sOut.size() - 8));
    return sOut;
}
} // namespace

// nBytesPerFrame is channels times bytes a sample, for example 2 * 2 = 4 for 16-bit stereo. The
// test divides the data size by it to get the frame count.
struct PCMCASE {
    const char* szFile;
    int b8Bit, bStereo, nRate, nBytesPerFrame;
};

TEST(SOUNDSAMPLE, LoadsEachPcmLayoutWithItsRateAndFrames)
{
    static const PCMCASE aCases[] = {
        {"pcm8_mono.wav", 1, 0, 11025, 1},
        {"pcm8_stereo.wav", 1, 1, 11025, 2},
        {"pcm16_mono.wav", 0, 0, 22050, 2},
        {"pcm16_stereo.wav", 0, 1, 44100, 4},
    };
    for (const PCMCASE& c : aCases) {
        // Each layout is loaded four ways, so a reader that expects the data at a fixed offset
        // fails with the LIST chunk in front of it.
        for (int bList = 0; bList < 2; bList++) {
            for (int bCopy = 0; bCopy < 2; bCopy++) {
                SCOPED_TRACE(std::string(c.szFile) + (bList ? " with LIST" : "") +
                             (bCopy ? " copied" : " in place"));
                std::string s = SoundFixture(c.szFile);
                ASSERT_FALSE(s.empty());
                if (bList)
                    s = WithListChunk(s, "INFOICMT\x05\0\0\0zerv!"); // odd size: not padded
                // Looked up after the insertion, which moves "data" further back.
                size_t nData = ChunkAt(s, "data");
                uint32_t nBytes = SoundU32(s, nData + 4);
                // Declared after s and so destroyed before it: loaded in place, the sample points
                // into s.
                SOUNDSAMPLE sample;
                ASSERT_EQ(sample.LoadFromMemory(Bytes(s), s.size(), bCopy), 0);
                EXPECT_EQ(sample.b8Bit, c.b8Bit);
                EXPECT_EQ(sample.bStereo, c.bStereo);
                EXPECT_EQ(sample.nSampleRate, c.nRate);
                EXPECT_EQ(sample.nPlayRate, c.nRate);
                EXPECT_EQ(sample.nRateRatio, 128);
                EXPECT_EQ(sample.nFrames, int(nBytes / c.nBytesPerFrame));
                EXPECT_EQ(sample.bOwnsData, bCopy);
                // In place, pData is the first byte after the data header; copied, it must be
                // another address. The comparison below holds for both ways and shows that the
                // bytes are not converted, 8-bit ones included.
                EXPECT_EQ(sample.pData == Bytes(s) + nData + 8, !bCopy);
                EXPECT_EQ(memcmp(sample.pData, s.data() + nData + 8, nBytes), 0);
            }
        }
    }
}

TEST(SOUNDSAMPLE, RefusesImagesItCannotPlay)
{
    const std::string sGood = SoundFixture("pcm16_mono.wav");
    ASSERT_FALSE(sGood.empty());
    // The offsets are those of a plain header: the fmt size at 16, channels at 22, rate at 24,
    // bits a sample at 34 and the data chunk's id at 36. The fixture has to keep that layout, or
    // the damage lands elsewhere.
    struct CASE {
        const char* szWhy;
        size_t nAt;      // where the damage goes (npos: the image is cut to nCut bytes)
        uint32_t nValue; // written there
        int nBytes;      // 2 or 4
        size_t nCut;
        int nExpected;
    };
    const size_t npos = std::string::npos;
    // The row for 65,536 is the one that must load. The cuts end at 19, inside the fmt size field;
    // at 30, inside the 16 fmt bytes that run from 20 to 36; and at 40, after the data chunk's id
    // but before its size.
    const CASE aCases[] = {
        {"no fmt chunk at offset 12", 12, 0x61746164, 4, 0, SOUNDSAMPLE_NO_FORMAT},
        {"12 bits a sample", 34, 12, 2, 0, SOUNDSAMPLE_UNSUPPORTED},
        {"3 channels", 22, 3, 2, 0, SOUNDSAMPLE_UNSUPPORTED},
        {"rate 0 would never end", 24, 0, 4, 0, SOUNDSAMPLE_UNSUPPORTED},
        {"rate 96,001", 24, 96001, 4, 0, SOUNDSAMPLE_UNSUPPORTED},
        {"rate 65,536 would overflow the step", 24, 65536, 4, 0, SOUNDSAMPLE_OK},
        {"fmt shorter than 16 bytes", 16, 12, 4, 0, SOUNDSAMPLE_UNSUPPORTED},
        {"fmt beyond the image", 16, 0x7FFFFFF0, 4, 0, SOUNDSAMPLE_UNSUPPORTED},
        {"no data chunk", 36, 0x41544144, 4, 0, SOUNDSAMPLE_UNSUPPORTED},
        {"a LIST in place of data ends at the image end", 36, 0x5453494C, 4, 0,
         SOUNDSAMPLE_UNSUPPORTED},
        {"cut inside the header", npos, 0, 0, 19, SOUNDSAMPLE_NO_FORMAT},
        {"cut inside the fmt chunk", npos, 0, 0, 30, SOUNDSAMPLE_UNSUPPORTED},
        {"cut inside the data header", npos, 0, 0, 40, SOUNDSAMPLE_UNSUPPORTED},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // A fresh copy for each case, so that damage does not add up.
        std::string s = sGood;
        if (c.nAt == npos)
            s.resize(c.nCut);
        else if (c.nBytes == 4)
            SoundPutU32(&s, c.nAt, c.nValue);
        else
            SoundPutU16(&s, c.nAt, uint16_t(c.nValue));
        SOUNDSAMPLE sample;
        EXPECT_EQ(sample.LoadFromMemory(Bytes(s), s.size(), 1), c.nExpected);
        // A refused load leaves no pointer behind, even though a copy was asked for.
        if (c.nExpected != SOUNDSAMPLE_OK) {
            EXPECT_EQ(sample.pData, nullptr);
        }
    }
    SOUNDSAMPLE sample;
    EXPECT_EQ(sample.LoadFromMemory(nullptr, 100, 0), SOUNDSAMPLE_NO_IMAGE);
}

TEST(SOUNDSAMPLE, CutsADataSizeBeyondTheImageToWhatRemains)
{
    std::string s = SoundFixture("pcm16_mono.wav");
    size_t nData = ChunkAt(s, "data");
    // With the chunk header at 36, a 32-bit sum of 36 + 8 + 0xFFFFFFF0 would wrap to 28 and seem
    // to fit, so the size has to be held against the bytes that remain. Those are 101 here, and
    // 101 / 2 gives 50 whole frames.
    SoundPutU32(&s, nData + 4, 0xFFFFFFF0u);
    s.resize(nData + 8 + 101); // an odd byte too many for whole 16-bit frames
    SOUNDSAMPLE sample;
    ASSERT_EQ(sample.LoadFromMemory(Bytes(s), s.size(), 0), 0);
    EXPECT_EQ(sample.nFrames, 50);
}

TEST(SOUNDSAMPLE, ReleasesEarlierDataOnReload)
{
    std::string s8 = SoundFixture("pcm8_mono.wav"), s16 = SoundFixture("adpcm_mono.wav");
    SOUNDSAMPLE sample;
    // ADPCM is decoded into a new buffer, so the sample owns its data although no copy was asked
    // for. The second load points into s8, and an ownership flag left at 1 would claim memory that
    // belongs to the string.
    ASSERT_EQ(sample.LoadFromMemory(Bytes(s16), s16.size(), 0), 0);
    EXPECT_EQ(sample.bOwnsData, 1);
    ASSERT_EQ(sample.LoadFromMemory(Bytes(s8), s8.size(), 0), 0); // the decoded frames freed
    EXPECT_EQ(sample.bOwnsData, 0);
    EXPECT_EQ(sample.b8Bit, 1);
}

TEST(SOUNDSAMPLE, RefusesDamagedAdpcm)
{
    const std::string sGood = SoundFixture("adpcm_mono.wav");
    ASSERT_FALSE(sGood.empty());
    // A block opens with its predictor index, which picks a coefficient pair. With seven pairs the
    // last valid index is 6.
    const size_t nFirstBlock = ChunkAt(sGood, "data") + 8;
    struct CASE {
        const char* szWhy;
        size_t nAt;
        int nBytes;
        uint32_t nValue;
    };
    // Offset 38 holds the samples per block, 40 the number of coefficient pairs, and the pairs
    // follow from 42. Seven pairs of 4 bytes end at 70, so a fmt size of 40, which ends the chunk
    // at 20 + 40 = 60, cuts through them.
    const CASE aCases[] = {
        {"another format tag", 20, 2, 0x11},
        {"block align 0", 32, 2, 0},
        {"block align below 7 bytes a channel", 32, 2, 6},
        {"samples per block below 2", 38, 2, 1},
        {"more codes than the block holds", 38, 2, 1014},
        {"6 coefficient pairs", 40, 2, 6},
        {"a predictor index of 7", nFirstBlock, 1, 7},
        {"an extension cut short", 16, 4, 40},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        std::string s = sGood;
        if (c.nBytes == 4)
            SoundPutU32(&s, c.nAt, c.nValue);
        else if (c.nBytes == 2)
            SoundPutU16(&s, c.nAt, uint16_t(c.nValue));
        else
            s[c.nAt] = char(c.nValue);
        SOUNDSAMPLE sample;
        EXPECT_EQ(sample.LoadFromMemory(Bytes(s), s.size(), 0), SOUNDSAMPLE_UNSUPPORTED);
        EXPECT_EQ(sample.pData, nullptr);
    }
}

TEST(SOUNDSAMPLE, AdpcmBlocksDecodeToSamplesPerBlockFrames)
{
    // Block align 256 and 500 samples per block: ten whole blocks and 100 spare bytes give
    // 5,000 frames; a code of 8 is -8, and the step never falls below 16.
    std::string s = SoundFixture("adpcm_mono.wav");
    size_t nData = ChunkAt(s, "data");
    SoundPutU16(&s, 32, 256);
    // This fills a block exactly: its 7-byte header carries two samples, and the other 249 bytes
    // carry 498 codes of 4 bits.
    SoundPutU16(&s, 38, 500);
    std::string sBlock(256, '\0');
    sBlock[0] = 0;                 // coefficient pair 0: (256, 0)
    SoundPutU16(&sBlock, 1, 16);   // delta
    SoundPutU16(&sBlock, 3, 1000); // sample 1
    SoundPutU16(&sBlock, 5, 0);    // sample 2
    sBlock[7] = char(0x80);        // -8, then 0
    std::string sBlocks;
    for (int i = 0; i < 10; i++)
        sBlocks += sBlock;
    // The data is 10 * 256 + 100 = 2,660 bytes, and 2,660 / 256 gives 10 blocks; the remainder
    // adds no frames.
    sBlocks += std::string(100, '\0');
    s.resize(nData + 8);
    SoundPutU32(&s, nData + 4, uint32_t(sBlocks.size()));
    s += sBlocks;
    SOUNDSAMPLE sample;
    ASSERT_EQ(sample.LoadFromMemory(Bytes(s), s.size(), 0), 0);
    ASSERT_EQ(sample.nFrames, 5000);
    const int16_t* p = reinterpret_cast<const int16_t*>(sample.pData);
    EXPECT_EQ(p[0], 0);             // sample 2 first
    EXPECT_EQ(p[1], 1000);          // then sample 1
    EXPECT_EQ(p[2], 1000 - 8 * 16); // 872; the delta becomes 16 * 768 / 256 = 48
    EXPECT_EQ(p[3], 872);           // code 0: prediction alone; delta 48 * 230 / 256 = 43
    // Frame 500 comes from the second block's own header and is not predicted from frame 499.
    EXPECT_EQ(p[500], 0);           // the next block starts over
}

// The reference is bare 16-bit samples without a header, read from offset 0 and interleaved for
// stereo.
struct ADPCMCASE {
    const char* szFile;
    const char* szReference;
    int nChannels;
};

TEST(SOUNDSAMPLE, DecodesAdpcmSampleForSampleAsSoxDoes)
{
    static const ADPCMCASE aCases[] = {
        {"adpcm_mono.wav", "adpcm_mono.raw", 1},
        {"adpcm_stereo.wav", "adpcm_stereo.raw", 2},
    };
    for (const ADPCMCASE& c : aCases) {
        SCOPED_TRACE(c.szFile);
        std::string s = SoundFixture(c.szFile), sRef = SoundFixture(c.szReference);
        ASSERT_FALSE(s.empty());
        ASSERT_FALSE(sRef.empty());
        SOUNDSAMPLE sample;
        ASSERT_EQ(sample.LoadFromMemory(Bytes(s), s.size(), 0), 0);
        EXPECT_EQ(sample.b8Bit, 0);
        EXPECT_EQ(sample.bStereo, c.nChannels == 2);
        EXPECT_EQ(sample.bOwnsData, 1);
        EXPECT_EQ(sample.nSampleRate, 22050);
        // Whole blocks only: sox stops at the stream's own length inside the last block.
        const size_t nBlock = SoundU16(s, 32), nPerBlock = SoundU16(s, 38);
        const size_t nData = SoundU32(s, ChunkAt(s, "data") + 4);
        // Dividing first drops a partial last block before the multiplication.
        EXPECT_EQ(size_t(sample.nFrames), nData / nBlock * nPerBlock);
        // The shorter of the two lengths is compared, and the floor of 1,000 below keeps a nearly
        // empty reference from passing.
        const size_t nCompare = std::min(sRef.size() / 2, size_t(sample.nFrames) * c.nChannels);
        ASSERT_GT(nCompare, 1000u);
        const int16_t* pOurs = reinterpret_cast<const int16_t*>(sample.pData);
        int nDiffering = 0;
        for (size_t i = 0; i < nCompare; i++) {
            int16_t nRef = int16_t(SoundU16(sRef, 2 * i));
            // The right-hand side runs on a mismatch only, so nDiffering counts them all while
            // just the first five are printed.
            if (pOurs[i] != nRef && nDiffering++ < 5)
                ADD_FAILURE() << "sample " << i << ": " << pOurs[i] << " against " << nRef;
        }
        EXPECT_EQ(nDiffering, 0);
    }
}
