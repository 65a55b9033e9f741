#pragma once
// One decoded sound ready for the mixer: 8-bit unsigned or 16-bit signed PCM, mono or stereo,
// at its own rate, made from a RIFF WAVE image in memory (PCM, or Microsoft ADPCM decoded
// here). The frames either point into the image, whose owner keeps it alive while the sample
// lives and plays, or belong to the sample. Any thread may read a loaded sample; loading
// belongs to one thread. Failures are the LoadFromMemory codes; a refused image leaves the
// sample empty.
#include "lumora/base/tools/zqbase.h"

#include <cstddef>

enum {
    SOUNDSAMPLE_OK = 0,
    SOUNDSAMPLE_NO_IMAGE = -10,
    SOUNDSAMPLE_UNSUPPORTED = -100, // also a damaged or truncated image
    SOUNDSAMPLE_NO_FORMAT = -300,   // the first chunk is not "fmt "
};

enum {
    SOUNDSAMPLE_MAX_RATE = 96000, // Hz; higher rates are refused, as is 0
    SOUNDSAMPLE_ADPCM_COEFFICIENTS = 7,
};

class SOUNDSAMPLE
{
public:
    SOUNDSAMPLE();
    virtual ~SOUNDSAMPLE();
    SOUNDSAMPLE(const SOUNDSAMPLE&) = delete;
    SOUNDSAMPLE& operator=(const SOUNDSAMPLE&) = delete;

    // Reads the image (nSize bytes); with bCopy set PCM frames are copied, otherwise they
    // point into the image. ADPCM is always decoded into frames of the sample's own.
    int LoadFromMemory(const BYTE* pImage, size_t nSize, int bCopy);
    void Release();

    // The Microsoft ADPCM state of a load.
    struct ADPCMCHANNEL {
        BYTE nPredictor;
        int16_t nDelta;
        int16_t nSample1;
        int16_t nSample2;
    };
    struct ADPCMSTATE {
        WORD nFormatTag, nChannels;
        DWORD nSampleRate, nAvgBytesPerSec;
        WORD nBlockAlign, nBitsPerSample;
        WORD nSamplesPerBlock, nNumCoef;
        int16_t aCoef[SOUNDSAMPLE_ADPCM_COEFFICIENTS][2];
        ADPCMCHANNEL aChannel[2];
    };

    BYTE* pData;        // frames, interleaved when stereo
    BYTE b8Bit;         // 8-bit unsigned, else 16-bit signed little-endian
    BYTE bStereo;       // two samples a frame
    int nSampleRate;    // Hz
    int nFrames;        // frames, not samples
    int nVolume;        // 0..64
    int bLoop;          // never set by a load
    int nPan;           // 0..255, 128 the centre
    int nMaxVoices;     // -1: no limit
    ADPCMSTATE Adpcm;   // of the last ADPCM load
    int nPlayRate;      // Hz; the sample's own rate once loaded
    int nRateRatio;     // 1/128 units
    int bOwnsData;      // pData is freed with the sample
    const char* szName; // not owned: the name the sound system knows it by (capture notes), or null

private:
    int LoadAdpcm(const BYTE* pFormat, size_t nFormatSize, const BYTE* pBlocks, size_t nBytes);
    int DecodeAdpcmBlock(const BYTE* pBlock, int16_t* pOut);
};
