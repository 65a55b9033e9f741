// Ogg Vorbis images from oggenc into WAV images: the header fields, whole chained streams,
// and images that are not Ogg Vorbis or break off.
#include "src/sound/oggtowav.h"
#include "src/sound/soundsample.h"
#include "tests/src/sound/soundtesting.h"

#include "lumora/platform/zqmemory.h"

#include <gtest/gtest.h>

namespace
{
// The converted image as a string; "" when the conversion failed.
std::string Convert(const std::string& sOgg)
{
    BYTE* pWav = reinterpret_cast<BYTE*>(1);
    size_t nSize = 1;
    if (!OggToWav(reinterpret_cast<const BYTE*>(sOgg.data()), sOgg.size(), &pWav, &nSize)) {
        EXPECT_EQ(pWav, nullptr);
        EXPECT_EQ(nSize, 0u);
        return "";
    }
    std::string s(reinterpret_cast<const char*>(pWav), nSize);
    ZQFree(pWav);
    return s;
}
} // namespace

struct OGGCASE {
    const char* szFile;
    uint32_t nPcmBytes; // 0: not known in advance
    int nChannels;
};

TEST(OGGTOWAV, WritesTheHeaderThenThePcm)
{
    static const OGGCASE aCases[] = {
        {"mono_1s.ogg", 44100, 1},
        {"chained.ogg", 2 * 44100, 1}, // two links of a second each
        {"stereo.ogg", 0, 2},
    };
    for (const OGGCASE& c : aCases) {
        SCOPED_TRACE(c.szFile);
        std::string sOgg = SoundFixture(c.szFile);
        ASSERT_FALSE(sOgg.empty());
        std::string s = Convert(sOgg);
        ASSERT_GT(s.size(), 44u);
        if (c.nPcmBytes) {
            EXPECT_EQ(s.size(), 44 + c.nPcmBytes);
        }
        EXPECT_EQ(s.compare(0, 4, "RIFF"), 0);
        EXPECT_EQ(SoundU32(s, 4), s.size() - 8);
        EXPECT_EQ(s.compare(8, 8, "WAVEfmt "), 0);
        EXPECT_EQ(SoundU32(s, 16), 16u);
        EXPECT_EQ(SoundU16(s, 20), 1);
        EXPECT_EQ(SoundU16(s, 22), c.nChannels);
        EXPECT_EQ(SoundU32(s, 24), 22050u);
        EXPECT_EQ(SoundU32(s, 28), 22050u * 2 * c.nChannels);
        EXPECT_EQ(SoundU16(s, 32), 2 * c.nChannels);
        EXPECT_EQ(SoundU16(s, 34), 16);
        EXPECT_EQ(s.compare(36, 4, "data"), 0);
        EXPECT_EQ(SoundU32(s, 40), s.size() - 44);
        // The image is what the sample loader reads.
        SOUNDSAMPLE sample;
        ASSERT_EQ(sample.LoadFromMemory(reinterpret_cast<const BYTE*>(s.data()), s.size(), 1), 0);
        EXPECT_EQ(sample.bStereo, c.nChannels == 2);
        EXPECT_EQ(sample.nFrames, int((s.size() - 44) / (2 * c.nChannels)));
    }
}

TEST(OGGTOWAV, StereoSamplesAreInterleaved)
{
    // The two channels of the fixture carry the same tone: left and right of a frame agree
    // closely, which they would not if whole channel blocks followed each other.
    std::string s = Convert(SoundFixture("stereo.ogg"));
    ASSERT_GT(s.size(), 44u + 4000);
    long nFar = 0;
    for (size_t i = 44; i + 4 <= s.size(); i += 4) {
        int nLeft = int16_t(SoundU16(s, i)), nRight = int16_t(SoundU16(s, i + 2));
        if (std::abs(nLeft - nRight) > 2000)
            nFar++;
    }
    EXPECT_LT(nFar, long((s.size() - 44) / 4 / 100));
}

TEST(OGGTOWAV, FailsOnWhatIsNotADecodableStream)
{
    const std::string sOgg = SoundFixture("mono_1s.ogg");
    ASSERT_GT(sOgg.size(), 4000u);
    struct CASE {
        const char* szWhy;
        std::string sImage;
    };
    std::string sZeroed = sOgg;
    std::fill(sZeroed.begin() + 200, sZeroed.end(), '\0');
    const CASE aCases[] = {
        {"a WAV image", SoundFixture("pcm16_mono.wav")},
        {"empty", ""},
        {"the first page alone", sOgg.substr(0, 58)},
        {"headers without audio", sZeroed.substr(0, 3600)},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(Convert(c.sImage), "");
    }
}

TEST(OGGTOWAV, AStreamCutShortKeepsWhatDecoded)
{
    // The second link of the chain breaks off: the first is kept whole.
    const std::string sOgg = SoundFixture("chained.ogg");
    std::string s = Convert(sOgg.substr(0, sOgg.size() - 1000));
    ASSERT_GT(s.size(), 44u);
    EXPECT_GE(s.size(), 44u + 44100);
    EXPECT_LT(s.size(), 44u + 2 * 44100);
    EXPECT_EQ(SoundU32(s, 40), s.size() - 44);
}
