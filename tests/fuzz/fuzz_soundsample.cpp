// RIFF WAVE images: PCM or Microsoft ADPCM, any bytes. A load answers a status; a loaded
// sample's frames lie wholly inside the image or in a block of its own. A sample that loads is
// then mixed to its end, on the voice channel and an interface channel at once, into mono and
// stereo output of 8 and 16 bits at a rate of its own, as the audio side fills its buffer.
#include "src/sound/audiodevice.h"
#include "src/sound/soundmixer.h"
#include "src/sound/soundsample.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace
{

class SILENTDEVICE : public AUDIODEVICE
{
public:
    int Open(const AUDIOFORMAT* pFormat, int, AUDIOFILL, void*) override
    {
        return AudioFormatIsValid(*pFormat) ? AUDIODEVICE_OK : AUDIODEVICE_REFUSED;
    }
    void Close() override {}
    void Lock() override { lock.lock(); }
    void Unlock() override { lock.unlock(); }
    void Pause() override {}
    void Start() override {}
    std::recursive_mutex lock;
};

AUDIODEVICE* MakeSilentDevice()
{
    return new SILENTDEVICE;
}

void MixToTheEnd(const SOUNDSAMPLE& sample)
{
    struct FORMAT {
        int nRate, nBits, bStereo;
    } aFormats[] = {{22050, 16, 0}, {44100, 16, 1}, {11025, 8, 1}};
    SOUNDMIXER::pfnMakeDevice = MakeSilentDevice;
    for (const FORMAT& f : aFormats) {
        SOUNDMIXER mixer;
        if (mixer.Open(f.nRate, f.nBits, f.bStereo, 0, 4) != 0)
            continue;
        mixer.QueueSample(&sample, 0);
        mixer.QueueSample(&sample, 2);
        std::vector<BYTE> aOut(4096);
        // Every frame of the sample at the slowest rate, and a little more.
        const int64_t nLimit = int64_t(sample.nFrames) * 8 + 65536;
        for (int64_t nDone = 0; mixer.IsPlaying() && nDone < nLimit; nDone += int64_t(aOut.size()))
            mixer.Mix(aOut.data(), int(aOut.size()));
        mixer.Close();
    }
    SOUNDMIXER::pfnMakeDevice = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    if (nSize > (1u << 20))
        return 0;
    // A copy of exactly the input's size, so that a read past its end is caught.
    std::vector<BYTE> aImage(pData, pData + nSize);
    for (int bCopy = 0; bCopy < 2; bCopy++) {
        SOUNDSAMPLE sample;
        if (sample.LoadFromMemory(aImage.data(), aImage.size(), bCopy) != SOUNDSAMPLE_OK)
            continue;
        const size_t nFrameBytes = size_t(sample.b8Bit ? 1 : 2) * (sample.bStereo ? 2 : 1);
        const size_t nBytes = size_t(sample.nFrames) * nFrameBytes;
        if (sample.nSampleRate <= 0 || sample.nFrames < 0 || !sample.pData)
            __builtin_trap();
        if (!sample.bOwnsData &&
            (sample.pData < aImage.data() || sample.pData + nBytes > aImage.data() + aImage.size()))
            __builtin_trap();
        // Every frame is read once (a damaged length would run past the data).
        unsigned nSum = 0;
        for (size_t i = 0; i < nBytes; i++)
            nSum += sample.pData[i];
        (void)nSum;
        if (sample.nFrames < (1 << 20))
            MixToTheEnd(sample);
    }
    return 0;
}
