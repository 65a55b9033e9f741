// RIFF WAVE images: PCM or Microsoft ADPCM, any bytes. A load answers a status; a loaded
// sample's frames lie wholly inside the image or in a block of its own.
#include "src/sound/soundsample.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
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
    }
    return 0;
}
