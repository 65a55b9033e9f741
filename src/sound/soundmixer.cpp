#include "src/sound/soundmixer.h"

#include "src/sound/soundsample.h"

#include "lumora/platform/linux/shell/zqmachine.h"

#include <cstring>
#include <new>

AUDIODEVICE* (*SOUNDMIXER::pfnMakeDevice)() = nullptr;

static const uint32_t MIXER_MAX_FRAMES = 0x00FFFF00u; // leaves room for a step past the end
static const int MIX_BLOCK_FRAMES = 256;              // summed at a time, on the stack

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
    // A capture ends as long as its time line: the time since the output last closed is
    // appended as the silence it was.
    if (nCaptureOpens > 0 && !pfnMakeDevice) {
        WAVFILEDEVICE tail(sCapture, 1, nCaptureOrigin);
        if (tail.Open(&captureFormat, 0, MixCallback, this) == AUDIODEVICE_OK)
            tail.Close();
    }
}

AUDIODEVICE* SOUNDMIXER::MakeDevice()
{
    if (pfnMakeDevice)
        return pfnMakeDevice();
    if (!sCapture.empty()) {
        if (nCaptureOrigin < 0)
            nCaptureOrigin = AudioClockMs();
        return new (std::nothrow) WAVFILEDEVICE(sCapture, nCaptureOpens++ > 0, nCaptureOrigin);
    }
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
    captureFormat = fmt;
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

// Under the device's lock: the output thread stops the channels as their samples end, and a
// caller that finds none playing may then free the samples it handed over.
int SOUNDMIXER::IsPlaying() const
{
    if (!pDevice)
        return 0;
    pDevice->Lock();
    int nPlaying = 0;
    for (int i = 0; i < nChannels; i++) {
        if (!pChannels[i].bStopped && !pChannels[i].bPaused)
            nPlaying++;
    }
    pDevice->Unlock();
    return nPlaying;
}

void SOUNDMIXER::SetMasterVolume(int nVolume)
{
    if (pDevice)
        pDevice->Lock();
    nMasterVolume = unsigned(nVolume) > 64 ? 64 : nVolume;
    for (int i = 0; i < nChannels; i++)
        pChannels[i].SetVolume(pChannels[i].nVolume);
    if (pDevice)
        pDevice->Unlock();
}

uint64_t SOUNDMIXER::GetMixedFrames() const
{
    if (pDevice)
        pDevice->Lock();
    const uint64_t nFrames = nMixedFrames;
    if (pDevice)
        pDevice->Unlock();
    return nFrames;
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

// Adds nRun frames of the channel's current sample, all before its end, to the sums and
// moves its position on. The common layout (a 16-bit mono sample into mono output) has a loop
// of its own; every other goes through the general one.
static void MixRun(MIXERCHANNEL* ch, int bStereoOut, int32_t* pLeft, int32_t* pRight, int nRun)
{
    const SOUNDSAMPLE* pSample = ch->apQueue[0];
    const int32_t nVol = ch->nEffVolume;
    uint32_t nPos = ch->nPos;
    const uint32_t nStep = ch->nStep;
    if (!bStereoOut && !ch->b8Bit && !ch->bStereoSample) {
        const BYTE* pData = pSample->pData;
        for (int k = 0; k < nRun; k++, nPos += nStep) {
            const BYTE* p = pData + 2 * size_t(nPos >> 8);
            pLeft[k] += int32_t(int16_t(uint16_t(p[0] | p[1] << 8))) * nVol;
        }
        ch->nPos = nPos;
        return;
    }
    for (int k = 0; k < nRun; k++, nPos += nStep) {
        const uint32_t nIndex = nPos >> 8;
        int32_t s1, s2;
        if (ch->b8Bit) {
            const BYTE* p = pSample->pData + (ch->bStereoSample ? 2 * size_t(nIndex) : nIndex);
            s1 = (int32_t(p[0]) - 128) * 256;
            s2 = ch->bStereoSample ? (int32_t(p[1]) - 128) * 256 : s1;
        } else {
            const BYTE* p =
                pSample->pData + (ch->bStereoSample ? 4 * size_t(nIndex) : 2 * size_t(nIndex));
            s1 = int16_t(uint16_t(p[0] | p[1] << 8));
            s2 = ch->bStereoSample ? int16_t(uint16_t(p[2] | p[3] << 8)) : s1;
        }
        if (!bStereoOut) {
            pLeft[k] += (ch->bStereoSample ? s1 + s2 : s1) * nVol;
        } else if (ch->nPan == 128) {
            pLeft[k] += s1 * nVol;
            pRight[k] += s2 * nVol;
        } else {
            const int32_t g = 2 * nVol, h = (ch->nPan * g) >> 8;
            const int32_t nValue = ch->bStereoSample ? s1 + s2 : s1;
            pRight[k] += h * nValue;
            pLeft[k] += (g - h) * nValue;
        }
    }
    ch->nPos = nPos;
}

// One channel's part of a block of output frames: runs of its current sample, and at each
// sample's end the next of its queue, or the channel stops.
void SOUNDMIXER::MixChannel(MIXERCHANNEL* ch, uint64_t nFirstFrame, int32_t* pLeft, int32_t* pRight,
                            int nFrames)
{
    int i = 0;
    while (i < nFrames && !ch->bStopped && !ch->bPaused) {
        if (ch->nPos >= ch->nLength && !Advance(ch, nFirstFrame + uint64_t(i)))
            return;
        if (ch->bReset) {
            // 64 bits: rates of 65,536 Hz and more would overflow 32. At least 1: a very low
            // rate would otherwise never reach the end.
            ch->nStep = uint32_t(uint64_t(ch->nPlayRate) * 65536u / (uint64_t(nRate) * 256u));
            if (ch->nStep == 0)
                ch->nStep = 1;
            ch->bReset = 0;
        }
        if (ch->bLoop && ch->nPos >= ch->nLength)
            ch->nPos -= ch->nLength;
        if (ch->nPos >= ch->nLength) {
            i++; // an empty sample: silent for one frame, then the next
            continue;
        }
        const uint32_t nLeft = ch->nLength - ch->nPos;
        const uint32_t nToEnd = nLeft / ch->nStep + (nLeft % ch->nStep != 0);
        const int nRun = nToEnd < uint32_t(nFrames - i) ? int(nToEnd) : nFrames - i;
        MixRun(ch, bStereo, pLeft + i, pRight + i, nRun);
        i += nRun;
    }
}

// The output thread's work: the playing channels summed in blocks of frames (32-bit sums: 64
// channels of the largest products stay below 2^30), then scaled and clipped.
void SOUNDMIXER::Mix(BYTE* pBuffer, int nBytes)
{
    const int nOutChannels = bStereo ? 2 : 1;
    const int nFrames = (b16Bit ? nBytes / 2 : nBytes) / nOutChannels;
    const uint64_t nFirstFrame = nMixedFrames;
    nMixedFrames += uint64_t(nFrames); // silence too: the frames of a capture's time line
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
    if (nPlaying == 0) {
        memset(pBuffer, b16Bit ? 0 : 0x80, size_t(nBytes));
        return;
    }
    int16_t* pOut16 = reinterpret_cast<int16_t*>(pBuffer);
    BYTE* pOut8 = pBuffer;
    int32_t aLeft[MIX_BLOCK_FRAMES], aRight[MIX_BLOCK_FRAMES];
    for (int f = 0; f < nFrames; f += MIX_BLOCK_FRAMES) {
        const int n = nFrames - f < MIX_BLOCK_FRAMES ? nFrames - f : MIX_BLOCK_FRAMES;
        memset(aLeft, 0, sizeof(int32_t) * size_t(n));
        memset(aRight, 0, sizeof(int32_t) * size_t(n));
        for (int c = 0; c < nPlaying; c++)
            MixChannel(pPlaying[c], nFirstFrame + uint64_t(f), aLeft, aRight, n);
        for (int k = 0; k < n; k++) {
            if (b16Bit) {
                *pOut16++ = int16_t(ClipTo16(aLeft[k] >> 6));
                if (bStereo)
                    *pOut16++ = int16_t(ClipTo16(aRight[k] >> 6));
            } else {
                *pOut8++ = BYTE(ClipTo8(aLeft[k] >> 14) + 128);
                if (bStereo)
                    *pOut8++ = BYTE(ClipTo8(aRight[k] >> 14) + 128);
            }
        }
    }
}
