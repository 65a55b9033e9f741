// The mixer on exact values through a device that only records, the buffer arithmetic of the
// outputs, the card with SDL's dummy driver and the WAV file output.
#include "src/sound/soundmixer.h"
#include "src/sound/soundsample.h"
#include "tests/src/sound/soundtesting.h"

#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
// An output that never calls back: the tests call Mix themselves.
class QUIETDEVICE : public AUDIODEVICE
{
public:
    // The fill callback and its pointer are dropped, so no second thread mixes and each Mix call
    // of a test sees exactly the state that the test set up.
    int Open(const AUDIOFORMAT* pFormat, int, AUDIOFILL, void*) override
    {
        return AudioFormatIsValid(*pFormat) ? AUDIODEVICE_OK : AUDIODEVICE_REFUSED;
    }
    void Close() override {}
    void Lock() override { mtx.lock(); }
    void Unlock() override { mtx.unlock(); }
    void Pause() override {}
    void Start() override {}
    // Recursive, so a thread that already holds the lock can take it again without blocking
    // itself.
    std::recursive_mutex mtx;
};

AUDIODEVICE* MakeQuietDevice()
{
    return new QUIETDEVICE;
}

// A sample over frames held by the test.
struct TESTSAMPLE {
    // Sample.pData points into this vector. Whoever lets it grow must fetch the pointer again, and
    // the object has to outlive its playing.
    std::vector<BYTE> aBytes;
    SOUNDSAMPLE Sample;

    TESTSAMPLE(const std::vector<int>& aValues, int b8Bit, int bStereo, int nRate)
    {
        // 16-bit values are stored low byte first: -32768 becomes 0x00, 0x80. An 8-bit value is
        // the unsigned byte itself, with 0x80 as its middle.
        for (int v : aValues) {
            aBytes.push_back(BYTE(v));
            if (!b8Bit)
                aBytes.push_back(BYTE(v >> 8));
        }
        Sample.pData = aBytes.data();
        Sample.b8Bit = BYTE(b8Bit);
        Sample.bStereo = BYTE(bStereo);
        Sample.nSampleRate = Sample.nPlayRate = nRate;
        // Stereo values come in pairs, so six values are three frames.
        Sample.nFrames = int(aValues.size()) / (bStereo ? 2 : 1);
    }
};

// Puts the recording device in place of the real output before a test opens its mixer. The hook is
// static, so TearDown clears it for the device tests, which want the real output.
class SOUNDMIXERTEST : public ::testing::Test
{
protected:
    void SetUp() override { SOUNDMIXER::pfnMakeDevice = MakeQuietDevice; }
    void TearDown() override { SOUNDMIXER::pfnMakeDevice = nullptr; }

    // nFrames of 16-bit output as values.
    static std::vector<int> Mix16(SOUNDMIXER* pMixer, int nSamples)
    {
        // The filling is not silence, so a sample that Mix leaves unwritten shows up as 0x5555.
        // The count is of samples: two of them are two mono frames but one stereo frame.
        std::vector<int16_t> a(size_t(nSamples), 0x5555);
        pMixer->Mix(reinterpret_cast<BYTE*>(a.data()), nSamples * 2);
        return std::vector<int>(a.begin(), a.end());
    }
};
} // namespace

struct MIXCASE {
    const char* szWhy;
    std::vector<int> aValues; // one frame per value, mono
    int b8Bit;
    int nCopies; // channels playing the same sample
    int nExpected;
};

TEST_F(SOUNDMIXERTEST, MixesExactValues)
{
    // 8-bit values are moved to the 16-bit range as (value - 128) x 256, so 0xFF gives 127 x 256 =
    // 32512 and not full scale. Sums are clipped, not wrapped: 2 x 32767 = 65534 comes out as
    // 32767.
    const MIXCASE aCases[] = {
        {"8-bit 0x80 is 0", {0x80}, 1, 1, 0},
        {"8-bit 0xFF", {0xFF}, 1, 1, 127 * 256},
        {"8-bit 0x00", {0x00}, 1, 1, -32768},
        {"full-scale 16-bit passes unchanged", {32767}, 0, 1, 32767},
        {"negative full scale too", {-32768}, 0, 1, -32768},
        {"two full channels clip", {32767}, 0, 2, 32767},
        {"two negative full channels clip", {-32768}, 0, 2, -32768},
        {"two halves add", {12345}, 0, 2, 24690},
    };
    for (const MIXCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        SOUNDMIXER mixer;
        ASSERT_EQ(mixer.Open(22050, 16, 0, 0, 16), 0);
        TESTSAMPLE t(c.aValues, c.b8Bit, 0, 22050);
        for (int i = 0; i < c.nCopies; i++)
            ASSERT_EQ(mixer.QueueSample(&t.Sample, i + 1), i + 1);
        // IsPlaying counts the busy channels. It is back to 0 after the Mix call that runs past
        // the single frame.
        EXPECT_EQ(mixer.IsPlaying(), c.nCopies);
        std::vector<int> a = Mix16(&mixer, 2);
        EXPECT_EQ(a[0], c.nExpected);
        EXPECT_EQ(a[1], 0) << "one frame, then silence";
        EXPECT_EQ(mixer.IsPlaying(), 0);
    }
}

TEST_F(SOUNDMIXERTEST, EightBitOutputAndSilence)
{
    SOUNDMIXER mixer;
    ASSERT_EQ(mixer.Open(22050, 8, 0, 0, 16), 0);
    std::vector<BYTE> a(64, 0x11);
    mixer.Mix(a.data(), int(a.size()));
    EXPECT_EQ(std::count(a.begin(), a.end(), 0x80), 64) << "silence of 8-bit output";
    // 8-bit output is the upper byte moved up by 128: 0x4000 gives 64 + 128 = 192, -32768 gives 0
    // and 32767 gives 127 + 128 = 255. The fourth byte lies past the end and is silence.
    TESTSAMPLE t({0x4000, -32768, 32767}, 0, 0, 22050);
    mixer.QueueSample(&t.Sample, 0);
    mixer.Mix(a.data(), 4);
    EXPECT_EQ(a[0], 128 + 64);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 255);
    EXPECT_EQ(a[3], 128);

    SOUNDMIXER mixer16;
    ASSERT_EQ(mixer16.Open(22050, 16, 0, 0, 16), 0);
    std::vector<int> s = Mix16(&mixer16, 32);
    EXPECT_EQ(std::count(s.begin(), s.end(), 0), 32) << "silence of 16-bit output";
}

TEST_F(SOUNDMIXERTEST, StepsToTheNearestLowerFrame)
{
    struct CASE {
        const char* szWhy;
        int nRate;
        uint32_t nStep;
    };
    // The step is the sample's rate x 256 / output rate, rounded down: 96000 x 256 / 22050 = 1114.
    // Computed with a factor of 65536, 96000 becomes 6291456000, which no longer fits in 32 bits.
    // For 50 Hz the quotient is 0 and must be raised to 1, or the sample would never end.
    const CASE aCases[] = {
        {"half the output rate repeats each frame", 11025, 128},
        {"the output rate", 22050, 256},
        {"96 kHz needs more than 32 bits on the way", 96000, 1114},
        {"a very low rate still moves", 50, 1},
    };
    // Each value is 100 times its frame number, so the output tells which frame was read. Forty
    // frames are enough: the fastest case reaches 1114 x 7 / 256 = 30.
    std::vector<int> aRamp;
    for (int i = 0; i < 40; i++)
        aRamp.push_back(i * 100);
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        SOUNDMIXER mixer;
        ASSERT_EQ(mixer.Open(22050, 16, 0, 0, 16), 0);
        TESTSAMPLE t(aRamp, 0, 0, c.nRate);
        mixer.QueueSample(&t.Sample, 3);
        std::vector<int> a = Mix16(&mixer, 8);
        EXPECT_EQ(mixer.pChannels[3].nStep, c.nStep);
        for (int f = 0; f < 8; f++)
            EXPECT_EQ(a[f], int(c.nStep * f / 256) * 100) << "frame " << f;
    }
}

TEST_F(SOUNDMIXERTEST, QueuedSamplesPlayBackToBack)
{
    SOUNDMIXER mixer;
    ASSERT_EQ(mixer.Open(22050, 16, 0, 0, 16), 0);
    std::vector<std::pair<uint64_t, const SOUNDSAMPLE*>> aStarts;
    // The lambda captures nothing; the list reaches it through the pointer given as the second
    // argument.
    mixer.SetStartHook(
        [](void* p, uint64_t nFrame, const SOUNDSAMPLE* pSample) {
            static_cast<std::vector<std::pair<uint64_t, const SOUNDSAMPLE*>>*>(p)->push_back(
                {nFrame, pSample});
        },
        &aStarts);
    TESTSAMPLE a({1, 2, 3}, 0, 0, 22050), b({4, 5}, 0, 0, 22050);
    Mix16(&mixer, 10); // some silence first
    EXPECT_EQ(mixer.QueueSample(&a.Sample, 0), 0);
    EXPECT_EQ(mixer.QueueSample(&b.Sample, 0), 0);
    EXPECT_EQ(mixer.QueueSample(&a.Sample, 1), 1); // other channels are not noted
    std::vector<int> out = Mix16(&mixer, 7);
    // Channels 0 and 1 both play the first sample, hence 1 + 1, 2 + 2 and 3 + 3. The second sample
    // follows on channel 0 without a gap.
    EXPECT_EQ(out, (std::vector<int>{2, 4, 6, 4, 5, 0, 0}));
    ASSERT_EQ(aStarts.size(), 2u);
    EXPECT_EQ(aStarts[0].first, 10u);
    EXPECT_EQ(aStarts[0].second, &a.Sample);
    // Frames are counted from the opening, silence included: 10 silent ones and the 3 of the first
    // sample.
    EXPECT_EQ(aStarts[1].first, 13u);
    EXPECT_EQ(aStarts[1].second, &b.Sample);
    EXPECT_EQ(mixer.GetMixedFrames(), 17u);
}

TEST_F(SOUNDMIXERTEST, RefusesWhatItCannotQueue)
{
    SOUNDMIXER mixer;
    TESTSAMPLE t({1}, 0, 0, 22050);
    EXPECT_EQ(mixer.QueueSample(&t.Sample, 0), SOUNDMIXER_REFUSED) << "closed";
    ASSERT_EQ(mixer.Open(22050, 16, 0, 0, 16), 0);
    EXPECT_EQ(mixer.Open(22050, 16, 0, 0, 16), SOUNDMIXER_ALREADY_OPEN);
    // Nothing mixes in this test, so the queue is never drained and the limit of 31 per channel is
    // reached exactly.
    for (int i = 0; i < 31; i++)
        ASSERT_EQ(mixer.QueueSample(&t.Sample, 5), 5) << i;
    EXPECT_EQ(mixer.QueueSample(&t.Sample, 5), SOUNDMIXER_REFUSED) << "the 32nd";
    EXPECT_EQ(mixer.QueueSample(&t.Sample, 16), SOUNDMIXER_REFUSED) << "no such channel";
    EXPECT_EQ(mixer.QueueSample(nullptr, 0), SOUNDMIXER_REFUSED);
    // A sample without a data pointer is refused. One with data but no frames is accepted, which
    // the random test below relies on.
    SOUNDSAMPLE empty;
    EXPECT_EQ(mixer.QueueSample(&empty, 0), SOUNDMIXER_REFUSED) << "no data";
    mixer.StopAll();
    EXPECT_EQ(mixer.IsPlaying(), 0);
    EXPECT_EQ(mixer.pChannels[5].nQueued, 0);
    mixer.Close();
    EXPECT_EQ(mixer.nChannels, 0);
    EXPECT_EQ(mixer.Open(22050, 16, 0, 0, 100), 0) << "a closed mixer opens again";
    // The channel count is kept within limits: 100 becomes 64 here, and 4 becomes 8 in the next
    // test.
    EXPECT_EQ(mixer.nChannels, 64);
}

TEST_F(SOUNDMIXERTEST, VolumesScaleAndPanSplits)
{
    SOUNDMIXER mixer;
    ASSERT_EQ(mixer.Open(22050, 16, 1, 0, 4), 0);
    EXPECT_EQ(mixer.nChannels, 8);
    TESTSAMPLE t({1000, 1000, 1000}, 0, 0, 22050);
    mixer.QueueSample(&t.Sample, 0);
    mixer.SetMasterVolume(-5);
    EXPECT_EQ(mixer.GetMasterVolume(), 64) << "negative reads as a large unsigned value";
    mixer.SetMasterVolume(32);
    // Two samples of stereo output are one frame, so the three frames of the sample last for both
    // Mix calls.
    std::vector<int> a = Mix16(&mixer, 2);
    EXPECT_EQ(a, (std::vector<int>{500, 500})) << "half volume, mono to both sides";
    mixer.pChannels[0].SetPan(300);
    EXPECT_EQ(mixer.pChannels[0].nPan, 255);
    mixer.SetMasterVolume(64);
    // Volumes 64 and 64 give v = 64, so g = 2 x 64 = 128. The left side keeps g - h = 1.
    a = Mix16(&mixer, 2);
    // g = 128, h = 255 x 128 / 256 = 127: the right side takes almost all of twice the value.
    EXPECT_EQ(a, (std::vector<int>{1000 * 1 / 64, 1000 * 127 / 64}));
}

TEST(SOUNDMIXERFORMAT, BufferArithmetic)
{
    const AUDIOFORMAT mono16 = {22050, AUDIOFORMAT_MIXER_16, 1};
    // 22050 x 100 / 1000 = 2205 frames, lowered to 8 x 256 = 2048. The 4352 below is 17 x 256,
    // from 4410, so the rule is a multiple of 256 and not a power of two.
    EXPECT_EQ(SOUNDMIXER::BufferFrames(22050, 100), 2048);
    // 22050 / 100 = 220, rounded up to a multiple of 8.
    EXPECT_EQ(AudioFragmentBytes(mono16), 224);
    EXPECT_EQ(AudioFragmentCount(2048, 22050), 18);
    EXPECT_EQ(AudioFragmentCount(2048, 22050) * AudioFragmentBytes(mono16), 4032);
    EXPECT_EQ(SOUNDMIXER::BufferFrames(22050, 200), 4352);
    EXPECT_EQ(AudioFragmentCount(4352, 22050), 39);
    const AUDIOFORMAT stereo8 = {44100, AUDIOFORMAT_MIXER_8, 2};
    EXPECT_EQ(AudioFragmentBytes(stereo8), 448); // 441 rounded up to a multiple of 8
    EXPECT_EQ(AudioSilenceByte(stereo8), 0x80);
    EXPECT_EQ(AudioSilenceByte(mono16), 0);

    struct CASE {
        int nFlags, nChannels;
        bool bValid;
    };
    // Of the flags tried only 0x12 and 0x21 pass. With good flags, the channel counts 0 and 3 are
    // still refused.
    const CASE aCases[] = {
        {0x12, 1, true}, {0x21, 2, true},  {0x11, 1, false}, {0x22, 1, false},
        {0, 1, false},   {0x12, 0, false}, {0x12, 3, false},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nFlags * 10 + c.nChannels);
        EXPECT_EQ(AudioFormatIsValid(AUDIOFORMAT{22050, c.nFlags, c.nChannels}), c.bValid);
    }
}

namespace
{
// Gives up after 5000 rounds of at least a millisecond and reports nothing, so a caller that needs
// the silence has to check IsPlaying itself.
void WaitUntilSilent(SOUNDMIXER* pMixer)
{
    for (int i = 0; i < 5000 && pMixer->IsPlaying(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

TEST(SOUNDMIXERDEVICE, TheCardPlaysWithTheDummyDriver)
{
    SOUNDMIXER mixer;
    ASSERT_EQ(mixer.Open(22050, 16, 0, 0, 16), 0);
    std::vector<int> aShort(441, 1000); // 20 ms
    // Declared after the mixer and so destroyed before it; waiting for the end keeps the frames in
    // place while the output thread reads them.
    TESTSAMPLE t(aShort, 0, 0, 22050);
    ASSERT_EQ(mixer.QueueSample(&t.Sample, 0), 0);
    WaitUntilSilent(&mixer);
    EXPECT_EQ(mixer.IsPlaying(), 0) << "the output thread mixed the sample to its end";
    // At least, not exactly: the output thread also counts the silence it mixes before and after
    // the sample.
    EXPECT_GE(mixer.GetMixedFrames(), 441u);
}

TEST(SOUNDMIXERDEVICE, TheWavFileHoldsTheMixedOutput)
{
    const std::string sFile = ZQMakeTempDir("capture") + "/out.wav";
    // In force from before Open until after Close, and then taken back, since the setting is not
    // the mixer's own and would reach later tests.
    ZQOSSetWaitSource(SoundQuickWait);
    SOUNDMIXER mixer;
    mixer.SetCaptureFile(sFile);
    ASSERT_EQ(mixer.Open(22050, 16, 0, 0, 16), 0);
    std::vector<int> aValues;
    // The values run from -3000 to 3993 in steps of 7 and never hit 0, as 3000 is no multiple of
    // 7. The first sample that is not 0 is therefore the sample's first frame.
    for (int i = 0; i < 1000; i++)
        aValues.push_back(i * 7 - 3000);
    TESTSAMPLE t(aValues, 0, 0, 22050);
    ASSERT_EQ(mixer.QueueSample(&t.Sample, 0), 0);
    WaitUntilSilent(&mixer);
    // The file is read only after Close, when the output has ended and the sizes in the header can
    // be compared with the file's length.
    mixer.Close();
    ZQOSSetWaitSource(nullptr);
    std::string s = ZQReadFileText(sFile);
    ASSERT_GT(s.size(), 44u + 2000);
    EXPECT_EQ(SoundU32(s, 4), s.size() - 8);
    EXPECT_EQ(SoundU32(s, 40), s.size() - 44);
    EXPECT_EQ(SoundU32(s, 24), 22050u);
    EXPECT_EQ((s.size() - 44) % 448, 0u) << "whole 10 ms passes";
    // Silence, the sample frame for frame, silence.
    size_t nStart = 44;
    while (nStart < s.size() && SoundU16(s, nStart) == 0)
        nStart += 2;
    // The 1000 frames of 2 bytes must fit behind the start, or the loop below would read past the
    // end.
    ASSERT_LE(nStart + 2000, s.size());
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(int16_t(SoundU16(s, nStart + 2 * size_t(i))), aValues[size_t(i)]) << i;
    for (size_t n = nStart + 2000; n < s.size(); n += 2)
        ASSERT_EQ(SoundU16(s, n), 0);
}

namespace
{
// The mixing rule written plainly, one output frame at a time over every channel: what the
// mixer's block-wise runs must reproduce exactly.
struct REFCHANNEL {
    // The front sample is the one playing. The pointers are borrowed; the test keeps the samples.
    std::vector<const SOUNDSAMPLE*> aQueue;
    // Position and length are in 256ths of a frame, so a step of 128 reads each frame twice.
    uint32_t nPos = 0, nStep = 0, nLength = 0;
    int nVolume = 64, nPan = 128;
    bool bReset = true;
};

struct REFMIXER {
    int nRate, bStereo, b16Bit, nMaster = 64;
    std::vector<REFCHANNEL> aChannels;

    // Needs a sample at the front of the queue. The step is left to the first mixed frame, which
    // bReset asks for.
    void SetUp(REFCHANNEL& ch)
    {
        ch.nPos = 0;
        ch.nLength = uint32_t(ch.aQueue[0]->nFrames) * 256;
        ch.bReset = true;
        ch.nVolume = 64; // every sample starts at full volume, centred
        ch.nPan = 128;
    }
    void Mix(std::vector<BYTE>* pOut, int nFrames)
    {
        for (int f = 0; f < nFrames; f++) {
            int64_t L = 0, R = 0;
            for (REFCHANNEL& ch : aChannels) {
                if (ch.aQueue.empty())
                    continue;
                // The end is noticed when the next frame is due, so the following sample starts in
                // that very frame and no gap arises.
                if (ch.nPos >= ch.nLength) {
                    ch.aQueue.erase(ch.aQueue.begin());
                    if (ch.aQueue.empty())
                        continue;
                    SetUp(ch);
                }
                if (ch.bReset) {
                    ch.nStep = uint32_t(uint64_t(ch.aQueue[0]->nSampleRate) * 65536 /
                                        (uint64_t(nRate) * 256));
                    ch.nStep = ch.nStep ? ch.nStep : 1;
                    ch.bReset = false;
                }
                // True for a sample without frames, whose length is 0. It adds nothing for one
                // output frame and is dropped in the next, since only one sample is taken off per
                // frame.
                if (ch.nPos >= ch.nLength)
                    continue;
                const SOUNDSAMPLE* s = ch.aQueue[0];
                uint32_t i = ch.nPos >> 8;
                int64_t s1, s2;
                if (s->b8Bit) {
                    s1 = (int(s->pData[s->bStereo ? 2 * i : i]) - 128) * 256;
                    s2 = s->bStereo ? (int(s->pData[2 * i + 1]) - 128) * 256 : s1;
                } else {
                    const int16_t* p = reinterpret_cast<const int16_t*>(s->pData);
                    s1 = p[s->bStereo ? 2 * i : i];
                    s2 = s->bStereo ? p[2 * i + 1] : s1;
                }
                // Both volumes run from 0 to 64, and so does the result: 32 and 32 give 16. Its
                // factor of 64 stays in the sums until the output shifts it out.
                int64_t v = (ch.nVolume * nMaster) >> 6;
                if (!bStereo) {
                    // A stereo sample on a mono output is the sum of its sides, not their mean, so
                    // it can clip where one side alone would not.
                    L += (s->bStereo ? s1 + s2 : s1) * v;
                } else if (ch.nPan == 128) {
                    // The centre has its own branch because the panning formula joins both sides
                    // of a stereo sample first, which would lose the stereo picture.
                    L += s1 * v;
                    R += s2 * v;
                } else {
                    // The total weight 2 x v is shared out: with v = 64 and a pan of 64, h = 32
                    // goes to the right and 96 to the left.
                    int64_t g = 2 * v, h = (ch.nPan * g) >> 8, x = s->bStereo ? s1 + s2 : s1;
                    R += h * x;
                    L += (g - h) * x;
                }
                ch.nPos += ch.nStep;
            }
            for (int k = 0; k <= bStereo; k++) {
                int64_t x = k ? R : L;
                if (b16Bit) {
                    // Clipped only after all channels are summed, so loud channels of opposite
                    // sign can still cancel. The shift rounds down, where a division would round
                    // towards 0: -32 becomes -1, not 0.
                    int16_t y = int16_t(std::clamp<int64_t>(x >> 6, -32768, 32767));
                    pOut->push_back(BYTE(y));
                    pOut->push_back(BYTE(uint16_t(y) >> 8));
                } else {
                    // 14 bits are the 6 of the volume and the 8 between 16-bit and 8-bit samples.
                    pOut->push_back(BYTE(std::clamp<int64_t>(x >> 14, -128, 127) + 128));
                }
            }
        }
    }
};
} // namespace

TEST_F(SOUNDMIXERTEST, BlocksMixAsThePlainRuleOnRandomChannels)
{
    // A fixed seed gives the same 60 cases in each run, so the case number in the trace is enough
    // to repeat a failure. Adding or moving a Random call changes all the cases after it.
    uint32_t nSeed = 77;
    auto Random = [&nSeed](int n) {
        // The lowest 8 bits are thrown away because the low bits of such a generator repeat after
        // very few steps.
        nSeed = nSeed * 1103515245u + 12345u;
        return int((nSeed >> 8) % uint32_t(n));
    };
    static const int aRates[] = {8000, 11025, 22050, 44100, 96000, 300};
    for (int nCase = 0; nCase < 60; nCase++) {
        SCOPED_TRACE(nCase);
        const int nRate = nCase % 2 ? 22050 : 16000, bStereo = Random(2), b16 = Random(4) != 0;
        SOUNDMIXER mixer;
        ASSERT_EQ(mixer.Open(nRate, b16 ? 16 : 8, bStereo, 0, 8), 0);
        REFMIXER ref{nRate, bStereo, b16, 64, std::vector<REFCHANNEL>(8)};
        // Held by pointer, so the samples stay where they are when the vector grows; the mixer and
        // the reference both keep their addresses.
        std::vector<std::unique_ptr<TESTSAMPLE>> aSamples;
        const int nMaster = Random(65);
        mixer.SetMasterVolume(nMaster);
        ref.nMaster = nMaster;
        for (int c = 0; c < 8; c++) {
            int nQueue = Random(4);
            for (int q = 0; q < nQueue; q++) {
                // A third of the draws give no frames on purpose, to cover empty samples at the
                // front, in the middle and at the end of a queue.
                int b8 = Random(2), bSt = Random(2), nFrames = Random(3) ? Random(400) : 0;
                std::vector<int> aValues;
                for (int i = 0; i < nFrames * (bSt ? 2 : 1); i++)
                    aValues.push_back(b8 ? Random(256) : Random(65536) - 32768);
                aSamples.push_back(
                    std::make_unique<TESTSAMPLE>(aValues, b8, bSt, aRates[Random(6)]));
                SOUNDSAMPLE* s = &aSamples.back()->Sample;
                if (nFrames == 0)
                    aSamples.back()->aBytes.push_back(0); // data, but no frame
                // Fetched again because the added byte may have moved the vector's storage, and an
                // empty vector may have had none.
                s->pData = aSamples.back()->aBytes.data();
                ASSERT_EQ(mixer.QueueSample(s, c), c);
                ref.aChannels[size_t(c)].aQueue.push_back(s);
                // Only the first sample is set up here; the later ones get it from Mix when their
                // turn comes.
                if (q == 0)
                    ref.SetUp(ref.aChannels[size_t(c)]);
            }
            int nVolume = Random(65), nPan = Random(3) ? 128 : Random(256);
            // Set after queueing, because setting up a sample puts volume and pan back to 64 and
            // 128. They hold for the first sample of the queue only.
            mixer.pChannels[c].SetVolume(nVolume);
            mixer.pChannels[c].SetPan(nPan);
            ref.aChannels[size_t(c)].nVolume = nVolume;
            ref.aChannels[size_t(c)].nPan = nPan;
        }
        std::vector<BYTE> aOurs, aExpected;
        const int nFrameBytes = (b16 ? 2 : 1) * (bStereo ? 2 : 1);
        // Passes of 1 to 700 frames cut the samples at arbitrary places, so what a channel carries
        // from one Mix call to the next is tested too.
        for (int nPass = 0; nPass < 6; nPass++) {
            int nFrames = 1 + Random(700);
            std::vector<BYTE> a(size_t(nFrames * nFrameBytes));
            mixer.Mix(a.data(), int(a.size()));
            aOurs.insert(aOurs.end(), a.begin(), a.end());
            ref.Mix(&aExpected, nFrames);
        }
        ASSERT_EQ(aOurs, aExpected);
    }
}
