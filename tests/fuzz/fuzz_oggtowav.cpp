// Ogg Vorbis file images, any bytes: the conversion answers failure or a WAV image whose
// header matches its size and which the sample loader takes; it ends on every input.
#include "src/sound/oggtowav.h"
#include "src/sound/soundsample.h"

#include "lumora/platform/zqmemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > (1u << 18))
        return 0;
    std::vector<BYTE> aImage(pData, pData + nSize);
    BYTE* pWav = nullptr;
    size_t nWav = 0;
    if (!OggToWav(aImage.data(), aImage.size(), &pWav, &nWav)) {
        if (pWav || nWav)
            __builtin_trap();
        return 0;
    }
    const DWORD nData = DWORD(pWav[40] | pWav[41] << 8 | pWav[42] << 16 | DWORD(pWav[43]) << 24);
    if (nWav <= 44 || nData != nWav - 44)
        __builtin_trap();
    SOUNDSAMPLE sample;
    if (sample.LoadFromMemory(pWav, nWav, 0) != SOUNDSAMPLE_OK)
        __builtin_trap();
    ZQFree(pWav);
    return 0;
}
