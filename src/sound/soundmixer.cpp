#include "src/sound/soundmixer.h"

#include "src/sound/soundsample.h"

#include "lumora/platform/linux/shell/zqmachine.h"

#include <cstring>
#include <new>

AUDIODEVICE* (*SOUNDMIXER::pfnMakeDevice)() = nullptr;

static const uint32_t MIXER_MAX_FRAMES = 0x00FFFF00u; // leaves room for a step past the end

void MIXERCHANNEL::SetVolume(int nNewVolume)
{
    nVolume = unsigned(nNewVolume) > 64 ? 64 : nNewVolume;
    nEffVolume = (nVolume * pMixer->nMasterVolume) >> 6;
}

void MIXERCHANNEL::SetPan(int nNewPan)
{
    nPan = unsigned(nNewPan) > 255 ? 255 : nNewPan;
}

void MIXERCHANNEL::SetUp(const SOUNDSAMPLE* pSample)
{
    nSampleRate = pSample->nSampleRate;
    nPlayRate = pSample->nSampleRate;
    nRateRatio = 128;
    bReset = 1;
    nPos = 0;
    // Positions are 24.8 fixed point: longer samples (over 10 minutes) play their first part.
    const uint32_t nFrames = pSample->nFrames > 0 ? uint32_t(pSample->nFrames) : 0u;
    nLength = (nFrames > MIXER_MAX_FRAMES ? MIXER_MAX_FRAMES : nFrames) * 256u;
    bLoop = 0;
    nPan = 128;
    b8Bit = pSample->b8Bit;
    bStereoSample = pSample->bStereo;
    SetVolume(64);
}

SOUNDMIXER::SOUNDMIXER()
{
    int nProfile = theMachine ? theMachine->nSoundQueueLength : 0;
    nLatency = nProfile > 0 ? nProfile : SOUNDMIXER_DEFAULT_LATENCY;
}

SOUNDMIXER::~SOUNDMIXER()
{
    SOUNDMIXER::Close();
}

AUDIODEVICE* SOUNDMIXER::MakeDevice()
{
    if (pfnMakeDevice)
        return pfnMakeDevice();
    if (!sCapture.empty())
        return new (std::nothrow) WAVFILEDEVICE(sCapture, nCaptureOpens++ > 0);
    return new (std::nothrow) SDLAUDIODEVICE;
}

int SOUNDMIXER::BufferFrames(int nRateIn, int nLatencyMs)
{
    return int(int64_t(nRateIn) * nLatencyMs / 1000) & ~(SOUNDMIXER_BLOCK_FRAMES - 1);
}

int SOUNDMIXER::Open(int nRateIn, int nBits, int bStereoIn, int, int nChannelCount)
{
    if (bOpen)
        return SOUNDMIXER_ALREADY_OPEN;
    pDevice = MakeDevice();
    if (!pDevice)
        return SOUNDMIXER_NO_DEVICE;
    AUDIOFORMAT fmt = {nRateIn, nBits == 8 ? AUDIOFORMAT_MIXER_8 : AUDIOFORMAT_MIXER_16,
                       bStereoIn == 1 ? 2 : 1};
    const int nBufferFrames = BufferFrames(nRateIn, nLatency);
    // The channels exist before the device can call back into Mix.
    nRate = nRateIn;
    b16Bit = nBits != 8;
    bStereo = bStereoIn == 1;
    nChannels = nChannelCount < SOUNDMIXER_MIN_CHANNELS   ? SOUNDMIXER_MIN_CHANNELS
                : nChannelCount > SOUNDMIXER_MAX_CHANNELS ? SOUNDMIXER_MAX_CHANNELS
                                                          : nChannelCount;
    pChannels = new (std::nothrow) MIXERCHANNEL[size_t(nChannels)];
    pPlaying = new (std::nothrow) MIXERCHANNEL*[size_t(nChannels)];
    if (!pChannels || !pPlaying) {
        FreeChannels();
        return SOUNDMIXER_NO_MEMORY;
    }
    nMasterVolume = 64;
    for (int i = 0; i < nChannels; i++)
        pChannels[i].pMixer = this;
    int nResult = pDevice->Open(&fmt, nBufferFrames, MixCallback, this);
    if (nResult != AUDIODEVICE_OK) {
        FreeChannels();
        return nResult;
    }
    pDevice->Start();
    bPaused = 0;
    bOpen = 1;
    return 0;
}

void SOUNDMIXER::FreeChannels()
{
    delete pDevice;
    pDevice = nullptr;
    delete[] pChannels;
    pChannels = nullptr;
    delete[] pPlaying;
    pPlaying = nullptr;
    nChannels = 0;
}

void SOUNDMIXER::Close()
{
    if (bOpen) {
        pDevice->Close();
        bOpen = 0;
    }
    FreeChannels();
}

int SOUNDMIXER::QueueSample(const SOUNDSAMPLE* pSample, int nChannel)
{
    if (!bOpen || !pSample || !pSample->pData || nChannel < 0 || nChannel >= nChannels)
        return SOUNDMIXER_REFUSED;
    pDevice->Lock();
    MIXERCHANNEL& ch = pChannels[nChannel];
    if (ch.nQueued >= SOUNDMIXER_QUEUE) {
        pDevice->Unlock();
        return SOUNDMIXER_REFUSED;
    }
    ch.apQueue[ch.nQueued++] = pSample;
    if (ch.nQueued == 1) {
        ch.SetUp(pSample);
        NoteStart(nChannel, nMixedFrames);
    }
    ch.bStopped = 0;
    ch.bPaused = 0;
    pDevice->Unlock();
    return nChannel;
}

void SOUNDMIXER::StopAll()
{
    if (!bOpen)
        return;
    pDevice->Lock();
    for (int i = 0; i < nChannels; i++) {
        pChannels[i].bStopped = 1;
        pChannels[i].bPaused = 0;
        pChannels[i].nQueued = 0;
    }
    pDevice->Unlock();
}

int SOUNDMIXER::IsPlaying() const
{
    int nPlaying = 0;
    for (int i = 0; i < nChannels; i++) {
        if (!pChannels[i].bStopped && !pChannels[i].bPaused)
            nPlaying++;
    }
    return nPlaying;
}

void SOUNDMIXER::SetMasterVolume(int nVolume)
{
    nMasterVolume = unsigned(nVolume) > 64 ? 64 : nVolume;
    for (int i = 0; i < nChannels; i++)
        pChannels[i].SetVolume(pChannels[i].nVolume);
}

void SOUNDMIXER::SetStartHook(STARTHOOK pfnHook, void* pContext)
{
    pfnStartHook = pfnHook;
    pStartContext = pContext;
}

void SOUNDMIXER::NoteStart(int nChannel, uint64_t nFrame)
{
    if (nChannel == 0 && pfnStartHook)
        pfnStartHook(pStartContext, nFrame, pChannels[0].apQueue[0]);
}

// The current sample has ended: the next one of the queue starts at this frame, or the
// channel stops.
bool SOUNDMIXER::Advance(MIXERCHANNEL* ch, uint64_t nFrame)
{
    ch->nQueued--;
    if (ch->nQueued <= 0) {
        ch->nQueued = 0;
        ch->bStopped = 1;
        ch->bPaused = 0;
        return false;
    }
    memmove(ch->apQueue, ch->apQueue + 1, size_t(ch->nQueued) * sizeof ch->apQueue[0]);
    ch->SetUp(ch->apQueue[0]);
    NoteStart(int(ch - pChannels), nFrame);
    return true;
}

void SOUNDMIXER::MixCallback(void* pMixer, BYTE* pBuffer, int nBytes)
{
    if (pMixer)
        static_cast<SOUNDMIXER*>(pMixer)->Mix(pBuffer, nBytes);
}

static int32_t ClipTo16(int64_t n)
{
    return n < -32768 ? -32768 : n > 32767 ? 32767 : int32_t(n);
}

static int32_t ClipTo8(int64_t n)
{
    return n < -128 ? -128 : n > 127 ? 127 : int32_t(n);
}

// The hot loop of the output thread: one pass over the playing channels for every output
// frame, kept in one piece so that the per-frame work stays in registers.
void SOUNDMIXER::Mix(BYTE* pBuffer, int nBytes)
{
    if (!pChannels) {
        memset(pBuffer, b16Bit ? 0 : 0x80, size_t(nBytes));
        return;
    }
    int nPlaying = 0;
    for (int i = 0; i < nChannels; i++) {
        MIXERCHANNEL& ch = pChannels[i];
        if (ch.nQueued > 0) {
            ch.bStopped = 0;
            ch.bPaused = 0;
            pPlaying[nPlaying++] = &ch;
        }
    }
    const int nOutChannels = bStereo ? 2 : 1;
    const int nFrames = (b16Bit ? nBytes / 2 : nBytes) / nOutChannels;
    const uint64_t nFirstFrame = nMixedFrames;
    nMixedFrames += uint64_t(nFrames);
    if (nPlaying == 0) {
        memset(pBuffer, b16Bit ? 0 : 0x80, size_t(nBytes));
        return;
    }
    int16_t* pOut16 = reinterpret_cast<int16_t*>(pBuffer);
    BYTE* pOut8 = pBuffer;
    for (int f = 0; f < nFrames; f++) {
        int64_t nLeft = 0, nRight = 0;
        for (int c = 0; c < nPlaying; c++) {
            MIXERCHANNEL* ch = pPlaying[c];
            if (ch->bStopped || ch->bPaused)
                continue;
            if (ch->nPos >= ch->nLength && !Advance(ch, nFirstFrame + uint64_t(f)))
                continue;
            if (ch->bReset) {
                // 64 bits: rates of 65,536 Hz and more would overflow 32.
                // At least 1: a very low rate would otherwise never reach the end.
                ch->nStep = uint32_t(uint64_t(ch->nPlayRate) * 65536u / (uint64_t(nRate) * 256u));
                if (ch->nStep == 0)
                    ch->nStep = 1;
                ch->bReset = 0;
            }
            if (ch->bLoop && ch->nPos >= ch->nLength)
                ch->nPos -= ch->nLength;
            if (ch->nPos >= ch->nLength)
                continue;
            const SOUNDSAMPLE* pSample = ch->apQueue[0];
            const uint32_t nIndex = ch->nPos >> 8;
            int32_t s1, s2;
            if (ch->b8Bit) {
                const BYTE* p = pSample->pData + (ch->bStereoSample ? 2 * nIndex : nIndex);
                s1 = (int32_t(p[0]) - 128) * 256;
                s2 = ch->bStereoSample ? (int32_t(p[1]) - 128) * 256 : s1;
            } else {
                const BYTE* p = pSample->pData + (ch->bStereoSample ? 4 * nIndex : 2 * nIndex);
                s1 = int16_t(uint16_t(p[0] | p[1] << 8));
                s2 = ch->bStereoSample ? int16_t(uint16_t(p[2] | p[3] << 8)) : s1;
            }
            const int64_t nVol = ch->nEffVolume;
            if (!bStereo) {
                nLeft += (ch->bStereoSample ? int64_t(s1) + s2 : int64_t(s1)) * nVol;
            } else if (ch->nPan == 128) {
                nLeft += int64_t(s1) * nVol;
                nRight += int64_t(s2) * nVol;
            } else {
                const int64_t g = 2 * nVol, h = (int64_t(ch->nPan) * g) >> 8;
                const int64_t s = ch->bStereoSample ? int64_t(s1) + s2 : int64_t(s1);
                nRight += h * s;
                nLeft += (g - h) * s;
            }
            ch->nPos += ch->nStep;
        }
        if (b16Bit) {
            *pOut16++ = int16_t(ClipTo16(nLeft >> 6));
            if (bStereo)
                *pOut16++ = int16_t(ClipTo16(nRight >> 6));
        } else {
            *pOut8++ = BYTE(ClipTo8(nLeft >> 14) + 128);
            if (bStereo)
                *pOut8++ = BYTE(ClipTo8(nRight >> 14) + 128);
        }
    }
}
