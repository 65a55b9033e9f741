#include "src/sound/soundsample.h"

#include "lumora/platform/zqmemory.h"

#include <cstring>

// Microsoft ADPCM: how the step size adapts to each 4-bit code.
static const int aAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                    768, 614, 512, 409, 307, 230, 230, 230};

static DWORD ReadU32(const BYTE* p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

static WORD ReadU16(const BYTE* p)
{
    return WORD(p[0] | p[1] << 8);
}

static int16_t ReadS16(const BYTE* p)
{
    return int16_t(ReadU16(p));
}

// Every refusal of an image passes here: one place to stop in a debugger.
static int Refuse(int nCode)
{
    return nCode;
}

SOUNDSAMPLE::SOUNDSAMPLE()
    : pData(nullptr), b8Bit(1), bStereo(0), nSampleRate(0), nFrames(0), nVolume(64), bLoop(0),
      nPan(128), nMaxVoices(-1), Adpcm(), nPlayRate(1), nRateRatio(128), bOwnsData(0),
      szName(nullptr)
{
}

SOUNDSAMPLE::~SOUNDSAMPLE()
{
    Release();
}

void SOUNDSAMPLE::Release()
{
    if (bOwnsData)
        ZQFree(pData);
    pData = nullptr;
    bOwnsData = 0;
    nFrames = 0;
}

// The image is outside input: every read is checked against its end. A chunk's size is
// trusted only as far as the image goes: the "data" chunk is cut to what remains, any other
// chunk reaching past the end ends the walk without data.
int SOUNDSAMPLE::LoadFromMemory(const BYTE* pImage, size_t nSize, int bCopy)
{
    Release();
    if (!pImage)
        return Refuse(SOUNDSAMPLE_NO_IMAGE);
    if (nSize < 20 || memcmp(pImage + 12, "fmt ", 4) != 0)
        return Refuse(SOUNDSAMPLE_NO_FORMAT);
    uint64_t nFormatSize = ReadU32(pImage + 16);
    if (nFormatSize < 16 || 20 + nFormatSize > nSize)
        return Refuse(SOUNDSAMPLE_UNSUPPORTED);
    const BYTE* pFormat = pImage + 20;
    int nChannels = ReadU16(pFormat + 2);
    DWORD nRate = ReadU32(pFormat + 4);
    int nBits = ReadU16(pFormat + 14);
    if ((nBits != 4 && nBits != 8 && nBits != 16) || (nChannels != 1 && nChannels != 2))
        return Refuse(SOUNDSAMPLE_UNSUPPORTED);
    // A rate of 0 would make a channel that never ends; very high ones overflow the step.
    if (nRate == 0 || nRate > SOUNDSAMPLE_MAX_RATE)
        return Refuse(SOUNDSAMPLE_UNSUPPORTED);

    uint64_t nAt = 20 + nFormatSize; // odd chunk sizes are not padded in these images
    for (;;) {
        if (nAt + 8 > nSize)
            return Refuse(SOUNDSAMPLE_UNSUPPORTED);
        if (memcmp(pImage + nAt, "data", 4) == 0)
            break;
        nAt += 8 + uint64_t(ReadU32(pImage + nAt + 4));
    }
    uint64_t nDataSize = ReadU32(pImage + nAt + 4);
    const BYTE* pSamples = pImage + nAt + 8;
    if (nDataSize > nSize - (nAt + 8))
        nDataSize = nSize - (nAt + 8);

    nSampleRate = int(nRate);
    bStereo = nChannels == 2;
    if (nBits == 4) {
        int nResult = LoadAdpcm(pFormat, size_t(nFormatSize), pSamples, size_t(nDataSize));
        if (nResult != SOUNDSAMPLE_OK)
            return nResult;
    } else {
        b8Bit = nBits == 8;
        nFrames = int(b8Bit ? nDataSize : nDataSize / 2);
        if (bCopy) {
            pData = static_cast<BYTE*>(ZQMalloc(nDataSize ? size_t(nDataSize) : 1));
            if (!pData)
                return Refuse(SOUNDSAMPLE_UNSUPPORTED);
            memcpy(pData, pSamples, size_t(nDataSize));
            bOwnsData = 1;
        } else {
            pData = const_cast<BYTE*>(pSamples);
        }
    }
    if (bStereo)
        nFrames /= 2;
    nPlayRate = nSampleRate;
    nRateRatio = 128;
    return SOUNDSAMPLE_OK;
}

// The extension after the basic format: samples per block, the coefficient count (7) and
// the coefficient pairs. Whole blocks decode to samples per block frames; a partial block at
// the end is dropped.
int SOUNDSAMPLE::LoadAdpcm(const BYTE* pFormat, size_t nFormatSize, const BYTE* pBlocks,
                           size_t nBytes)
{
    ADPCMSTATE& a = Adpcm;
    a.nFormatTag = ReadU16(pFormat);
    a.nChannels = ReadU16(pFormat + 2);
    a.nSampleRate = ReadU32(pFormat + 4);
    a.nAvgBytesPerSec = ReadU32(pFormat + 8);
    a.nBlockAlign = ReadU16(pFormat + 12);
    a.nBitsPerSample = ReadU16(pFormat + 14);
    const size_t nExtensionEnd = 22 + 4 * SOUNDSAMPLE_ADPCM_COEFFICIENTS;
    if (a.nFormatTag != 2 || nFormatSize < nExtensionEnd)
        return Refuse(SOUNDSAMPLE_UNSUPPORTED);
    a.nSamplesPerBlock = ReadU16(pFormat + 18);
    a.nNumCoef = ReadU16(pFormat + 20);
    if (a.nNumCoef != SOUNDSAMPLE_ADPCM_COEFFICIENTS)
        return Refuse(SOUNDSAMPLE_UNSUPPORTED);
    for (int i = 0; i < SOUNDSAMPLE_ADPCM_COEFFICIENTS; i++) {
        a.aCoef[i][0] = ReadS16(pFormat + 22 + 4 * i);
        a.aCoef[i][1] = ReadS16(pFormat + 24 + 4 * i);
    }
    // A block holds 7 header bytes a channel, then the codes of the other samples.
    const size_t nHeader = size_t(7) * a.nChannels;
    const size_t nCodes = (size_t(a.nSamplesPerBlock) - 2) * a.nChannels;
    if (a.nBlockAlign == 0 || a.nBlockAlign < nHeader || a.nSamplesPerBlock < 2 ||
        nHeader + (nCodes + 1) / 2 > a.nBlockAlign)
        return Refuse(SOUNDSAMPLE_UNSUPPORTED);

    const size_t nBlocks = nBytes / a.nBlockAlign;
    const size_t nBlockSamples = size_t(a.nSamplesPerBlock) * a.nChannels;
    const uint64_t nOutBytes = uint64_t(nBlocks) * nBlockSamples * 2;
    if (nOutBytes > 0x7FFFFFFF)
        return Refuse(SOUNDSAMPLE_UNSUPPORTED);
    int16_t* pOut = static_cast<int16_t*>(ZQMalloc(nOutBytes ? size_t(nOutBytes) : 2));
    if (!pOut)
        return Refuse(SOUNDSAMPLE_UNSUPPORTED);
    for (size_t i = 0; i < nBlocks; i++) {
        if (!DecodeAdpcmBlock(pBlocks + i * a.nBlockAlign, pOut + i * nBlockSamples)) {
            ZQFree(pOut);
            return Refuse(SOUNDSAMPLE_UNSUPPORTED);
        }
    }
    pData = reinterpret_cast<BYTE*>(pOut);
    bOwnsData = 1;
    b8Bit = 0;
    nFrames = int(nOutBytes / 2);
    return SOUNDSAMPLE_OK;
}

// One block: per channel the predictor indexes, the deltas, the first samples, the second
// samples; the two header samples come out older first; then one 4-bit code a sample, high
// nibble first, alternating between the channels in stereo. 0 for a predictor index that
// names no coefficient pair.
int SOUNDSAMPLE::DecodeAdpcmBlock(const BYTE* pBlock, int16_t* pOut)
{
    ADPCMSTATE& a = Adpcm;
    const int nChannels = a.nChannels;
    for (int c = 0; c < nChannels; c++) {
        ADPCMCHANNEL& ch = a.aChannel[c];
        ch.nPredictor = pBlock[c];
        if (ch.nPredictor >= SOUNDSAMPLE_ADPCM_COEFFICIENTS)
            return 0;
        ch.nDelta = ReadS16(pBlock + nChannels + 2 * c);
        ch.nSample1 = ReadS16(pBlock + 3 * nChannels + 2 * c);
        ch.nSample2 = ReadS16(pBlock + 5 * nChannels + 2 * c);
        pOut[c] = ch.nSample2;
        pOut[nChannels + c] = ch.nSample1;
    }
    const BYTE* pCodes = pBlock + 7 * nChannels;
    const int nCodes = (a.nSamplesPerBlock - 2) * nChannels;
    for (int i = 0; i < nCodes; i++) {
        int nCode = (i & 1) ? pCodes[i >> 1] & 0x0F : pCodes[i >> 1] >> 4;
        ADPCMCHANNEL& ch = a.aChannel[i % nChannels];
        const int16_t* pCoef = a.aCoef[ch.nPredictor];
        // An arithmetic shift, as the encoders model their decoder: a division rounding
        // toward zero drifts by one step from what they meant on every negative prediction.
        int nPrediction = (ch.nSample1 * pCoef[0] + ch.nSample2 * pCoef[1]) >> 8;
        int nSigned = nCode >= 8 ? nCode - 16 : nCode;
        int nSample = nPrediction + nSigned * ch.nDelta;
        nSample = nSample < -32768 ? -32768 : nSample > 32767 ? 32767 : nSample;
        pOut[2 * nChannels + i] = int16_t(nSample);
        int nDelta = ch.nDelta * aAdaptation[nCode] / 256;
        ch.nDelta = int16_t(nDelta < 16 ? 16 : nDelta);
        ch.nSample2 = ch.nSample1;
        ch.nSample1 = int16_t(nSample);
    }
    return 1;
}
