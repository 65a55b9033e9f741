#pragma once
// Output devices of the mixer. AUDIODEVICE is what the mixer asks of an output: open it for a
// format with a fill callback, a lock that the callback runs under, pause and start. Two
// outputs: the sound card (SDL through the OS layer) and a WAV file that a thread of its own
// fills every 10 ms (captures of headless runs). Each device belongs to the mixer that made
// it; Open answers 0 or a negative status and leaves nothing open on failure.
#include "lumora/base/tools/zqbase.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

struct ZQOSAUDIO_;
typedef struct ZQOSEVENT_* ZQOSEVENT;

// Format flags of Open: 16-bit signed (silence 0) or 8-bit unsigned (silence 0x80).
enum {
    AUDIOFORMAT_8BIT_PAIR = 0x01,
    AUDIOFORMAT_16BIT = 0x02,
    AUDIOFORMAT_16BIT_PAIR = 0x10,
    AUDIOFORMAT_8BIT = 0x20,
    AUDIOFORMAT_MIXER_16 = 0x12, // what the mixer passes for 16-bit output
    AUDIOFORMAT_MIXER_8 = 0x21,  // and for 8-bit output
};

enum {
    AUDIODEVICE_OK = 0,
    AUDIODEVICE_REFUSED = -1,   // format refused, no output took it, no callback
    AUDIODEVICE_NO_THREAD = -3, // the feeder thread could not be started
    AUDIODEVICE_NO_MEMORY = -10,
    AUDIO_FRAGMENT_MS = 5, // the buffer is refilled in fragments of this length
    AUDIO_FEED_MS = 10,    // the file device's thread writes this much a pass
};

struct AUDIOFORMAT {
    int nRate;     // Hz
    int nFlags;    // AUDIOFORMAT_*
    int nChannels; // 1 or 2
};

typedef void (*AUDIOFILL)(void* pUser, BYTE* pBuffer, int nBytes);

// The buffer arithmetic of an output, pure functions of the format.
bool AudioFormatIsValid(const AUDIOFORMAT& fmt);
bool AudioIs16Bit(const AUDIOFORMAT& fmt);
int AudioFrameBytes(const AUDIOFORMAT& fmt);
// 5 ms of frames in bytes, rounded up to a multiple of 8.
int AudioFragmentBytes(const AUDIOFORMAT& fmt);
// Whole 5 ms fragments in a buffer of that many frames.
int AudioFragmentCount(int nBufferFrames, int nRate);
BYTE AudioSilenceByte(const AUDIOFORMAT& fmt);

class AUDIODEVICE
{
public:
    virtual ~AUDIODEVICE() = default;
    virtual int Open(const AUDIOFORMAT* pFormat, int nBufferFrames, AUDIOFILL pfnFill,
                     void* pUser) = 0;
    virtual void Close() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual void Pause() = 0;
    virtual void Start() = 0;
};

// The sound card.
class SDLAUDIODEVICE : public AUDIODEVICE
{
public:
    ~SDLAUDIODEVICE() override;
    // AUDIODEVICE overrides
    int Open(const AUDIOFORMAT* pFormat, int nBufferFrames, AUDIOFILL pfnFill,
             void* pUser) override;
    void Close() override;
    void Lock() override;
    void Unlock() override;
    void Pause() override;
    void Start() override;

    int nFragments = 0;     // 5 ms fragments the buffer holds
    int nFragmentBytes = 0; // bytes of one

private:
    ZQOSAUDIO_* hAudio = nullptr;
};

// Milliseconds of a clock that only goes forward (the tick source of tests leaves it alone):
// the time line of a capture.
int64_t AudioClockMs();

// A WAV file in place of the sound card: from Start on, a thread of its own mixes and
// appends 10 ms of output every 10 ms, and as many passes more as keep the file as long as
// the time since the capture began (a pass that wakes late must not shorten the sound);
// Close stops it and writes the sizes into the header. The file is written as it plays, so
// an ended process leaves the sound up to then.
class WAVFILEDEVICE : public AUDIODEVICE
{
public:
    // With bAppend the output goes on at the end of the file a former open wrote; the time
    // it was closed is filled first, through the callback (which mixes silence then), so that
    // the file keeps the time line begun at nOriginMs (AudioClockMs; -1: at this Open).
    WAVFILEDEVICE(const std::string& sHostPath, int bAppend, int64_t nOrigin = -1)
        : sPath(sHostPath), bAppendToFile(bAppend), nOriginMs(nOrigin)
    {
    }
    ~WAVFILEDEVICE() override;
    // AUDIODEVICE overrides
    int Open(const AUDIOFORMAT* pFormat, int nBufferFrames, AUDIOFILL pfnFill,
             void* pUser) override;
    void Close() override;
    void Lock() override;
    void Unlock() override;
    void Pause() override;
    void Start() override;

private:
    void Feed();
    void WriteHeader();
    // Mixes and appends one pass under the lock; false when the file refuses it.
    bool WritePass();
    // The bytes the time line asks for by now, in whole passes.
    uint64_t BytesDue() const;

    bool OpenFile();

    std::string sPath; // UTF-8 host path
    int bAppendToFile;
    int64_t nOriginMs; // AudioClockMs at the start of the capture's time line
    AUDIOFORMAT Format = {};
    FILE* pFile = nullptr;   // open between Open and Close
    BYTE* pBuffer = nullptr; // owned; one pass of output
    int nPassBytes = 0;      // two 5 ms fragments
    uint64_t nDataBytes = 0; // written after the header
    AUDIOFILL pfnFill = nullptr;
    void* pUser = nullptr;
    std::recursive_mutex mtxLock;
    std::thread Feeder;
    ZQOSEVENT hStop = nullptr;
    std::atomic<int> bRunning{0};  // started and not paused
    std::atomic<int> bStopping{0}; // Close is ending the thread
};
