#pragma once
// The software mixer: up to 64 channels, each playing a queue of up to 31 samples back to
// back, mixed integer-only into one PCM stream (nearest lower source frame, 0-64 volumes,
// sums clipped) for an output device whose thread calls Mix under the device's lock.
// QueueSample, StopAll, IsPlaying and SetMasterVolume take that lock. Samples handed to a
// channel are not owned and must outlive their play. Owned by the sound system; opened and
// closed on the main thread.
#include "src/sound/audiodevice.h"

#include <cstdint>
#include <string>

class SOUNDSAMPLE;
class SOUNDMIXER;

enum {
    SOUNDMIXER_QUEUE = 31, // samples a channel holds
    SOUNDMIXER_MIN_CHANNELS = 8,
    SOUNDMIXER_MAX_CHANNELS = 64,
    SOUNDMIXER_DEFAULT_LATENCY = 100, // ms of output buffer
    SOUNDMIXER_BLOCK_FRAMES = 256,    // the buffer is a whole number of these
    SOUNDMIXER_REFUSED = -1000,       // QueueSample queued nothing
    SOUNDMIXER_ALREADY_OPEN = -2,
    SOUNDMIXER_NO_DEVICE = -4,
    SOUNDMIXER_NO_MEMORY = -10,
};

struct MIXERCHANNEL {
    void SetVolume(int nNewVolume);
    void SetPan(int nNewPan);
    void SetUp(const SOUNDSAMPLE* pSample); // from the first sample of the queue

    SOUNDMIXER* pMixer = nullptr;
    int nVolume = 64;    // 0..64
    int nEffVolume = 64; // nVolume x master / 64
    int nPan = 128;      // 0..255, 128 the centre
    BYTE bLoop = 0;
    BYTE bPaused = 0;
    BYTE bStopped = 1;
    int nSampleRate = 0; // Hz
    int nPlayRate = 0;   // Hz
    int bReset = 1;      // the step is recomputed before the next frame
    int nRateRatio = 128;
    const SOUNDSAMPLE* apQueue[SOUNDMIXER_QUEUE] = {}; // not owned; the playing one first
    int nQueued = 0;
    uint32_t nStep = 0;   // source frames an output frame, 8 fractional bits
    uint32_t nPos = 0;    // source frame, 8 fractional bits
    uint32_t nLength = 0; // frames x 256
    BYTE b8Bit = 0;
    BYTE bStereoSample = 0;
};

class SOUNDMIXER
{
public:
    // The output latency comes from the machine profile ("sound_q_length").
    SOUNDMIXER();
    virtual ~SOUNDMIXER();
    SOUNDMIXER(const SOUNDMIXER&) = delete;
    SOUNDMIXER& operator=(const SOUNDMIXER&) = delete;

    // 0, or SOUNDMIXER_ALREADY_OPEN, SOUNDMIXER_NO_DEVICE, SOUNDMIXER_NO_MEMORY or the
    // device's status. The fourth argument is not used.
    virtual int Open(int nRate, int nBits, int bStereo, int nUnused, int nChannelCount);
    virtual void Close();
    // The channel index, or SOUNDMIXER_REFUSED (closed, no data, a full queue, no channel).
    virtual int QueueSample(const SOUNDSAMPLE* pSample, int nChannel);
    virtual void StopAll();
    virtual int IsPlaying() const;
    virtual void SetMasterVolume(int nVolume);
    int GetMasterVolume() const { return nMasterVolume; }
    bool IsOpen() const { return bOpen != 0; }

    // Output buffer frames for a rate and latency: whole 256-frame blocks.
    static int BufferFrames(int nRate, int nLatencyMs);
    // The fill callback of the device: nBytes of output.
    void Mix(BYTE* pBuffer, int nBytes);
    static void MixCallback(void* pMixer, BYTE* pBuffer, int nBytes);

    // Capture runs: output goes to this WAV file (UTF-8 host path) instead of the card.
    void SetCaptureFile(const std::string& sHostPath) { sCapture = sHostPath; }
    // Told (under the device lock) of every sample channel 0 starts and the output frame it
    // starts at, counted over every open of this mixer (so, in a capture, the file's frame).
    typedef void (*STARTHOOK)(void* pContext, uint64_t nFrame, const SOUNDSAMPLE* pSample);
    void SetStartHook(STARTHOOK pfnHook, void* pContext);
    uint64_t GetMixedFrames() const; // under the device lock, as the output thread counts them

    // Tests: the device Open makes; null = the capture file or the card.
    static AUDIODEVICE* (*pfnMakeDevice)();

    AUDIODEVICE* pDevice = nullptr; // owned
    BYTE bOpen = 0;
    BYTE bPaused = 0;
    int nChannels = 0;
    MIXERCHANNEL* pChannels = nullptr; // owned, nChannels
    MIXERCHANNEL** pPlaying = nullptr; // owned scratch, nChannels
    int nMasterVolume = 64;            // 0..64
    int nRate = 0;                     // Hz
    int bStereo = 0;
    int b16Bit = 1;
    int nLatency = SOUNDMIXER_DEFAULT_LATENCY; // ms

private:
    AUDIODEVICE* MakeDevice();
    void FreeChannels();
    void NoteStart(int nChannel, uint64_t nFrame);
    bool Advance(MIXERCHANNEL* pChannel, uint64_t nFrame); // false when it stopped
    void MixChannel(MIXERCHANNEL* pChannel, uint64_t nFirstFrame, int32_t* pLeft, int32_t* pRight,
                    int nFrames);

    std::string sCapture;
    STARTHOOK pfnStartHook = nullptr;
    void* pStartContext = nullptr;
    uint64_t nMixedFrames = 0;      // output frames mixed since the mixer was made
    int nCaptureOpens = 0;          // a reopened capture file is appended to
    int64_t nCaptureOrigin = -1;    // AudioClockMs at the first open of the capture
    AUDIOFORMAT captureFormat = {}; // of the last open
};
