/*
 * Gives the sound code two outputs with the same calls: the sound card, and a WAV file written at
 * the pace of the clock. Both get their samples by calling the fill function given to Open. The
 * card's calls go straight to the platform layer; the file has its own feeder thread, which mixes
 * and appends one pass at a time under mtxLock. Open leaves the file output paused until Start,
 * and Close joins the thread before it frees what the thread uses.
 */
#include "src/sound/audiodevice.h"

#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <chrono>
#include <cstring>

bool AudioFormatIsValid(const AUDIOFORMAT& fmt)
{
    const int nFlags = fmt.nFlags;
    if (nFlags == 0 || fmt.nChannels < 1 || fmt.nChannels > 2 || fmt.nRate <= 0)
        return false;
    // A format must be either 8 or 16 bits wide; flags that claim both are refused.
    if ((nFlags & AUDIOFORMAT_8BIT_PAIR) && (nFlags & AUDIOFORMAT_16BIT_PAIR))
        return false;
    return !((nFlags & AUDIOFORMAT_16BIT) && (nFlags & AUDIOFORMAT_8BIT));
}

bool AudioIs16Bit(const AUDIOFORMAT& fmt)
{
    return (fmt.nFlags & AUDIOFORMAT_16BIT) != 0;
}

int AudioFrameBytes(const AUDIOFORMAT& fmt)
{
    return (AudioIs16Bit(fmt) ? 2 : 1) * fmt.nChannels;
}

int AudioFragmentBytes(const AUDIOFORMAT& fmt)
{
    int64_t nBytes = int64_t(AudioFrameBytes(fmt)) * fmt.nRate * AUDIO_FRAGMENT_MS / 1000;
    // Rounded up to a multiple of 8: 882 bytes become 888. The product above is made in 64 bits so
    // that a high rate cannot overflow it.
    return int((nBytes + 7) & ~int64_t(7));
}

int AudioFragmentCount(int nBufferFrames, int nRate)
{
    return int(int64_t(nBufferFrames) * 1000 / nRate / AUDIO_FRAGMENT_MS);
}

BYTE AudioSilenceByte(const AUDIOFORMAT& fmt)
{
    // 8-bit samples are unsigned with their middle at 0x80; 16-bit ones are signed, so their
    // silence is 0.
    return AudioIs16Bit(fmt) ? 0 : 0x80;
}

// ---- The sound card ----

SDLAUDIODEVICE::~SDLAUDIODEVICE()
{
    Close();
}

int SDLAUDIODEVICE::Open(const AUDIOFORMAT* pFormat, int nBufferFrames, AUDIOFILL pfnFill,
                         void* pUser)
{
    // An open device is refused too: Close must come first, or the old handle would be lost.
    if (!pFormat || !pfnFill || !AudioFormatIsValid(*pFormat) || hAudio)
        return AUDIODEVICE_REFUSED;
    nFragmentBytes = AudioFragmentBytes(*pFormat);
    nFragments = AudioFragmentCount(nBufferFrames, pFormat->nRate);
    // The card asks for fragments of its own size; the buffer's length sets the latency.
    hAudio = ZQOSAudioOpen(pFormat->nRate, pFormat->nChannels, AudioIs16Bit(*pFormat) ? 16 : 8,
                           nBufferFrames, pfnFill, pUser);
    return hAudio ? AUDIODEVICE_OK : AUDIODEVICE_REFUSED;
}

void SDLAUDIODEVICE::Close()
{
    ZQOSAudioClose(hAudio);
    hAudio = nullptr;
}

void SDLAUDIODEVICE::Lock()
{
    if (hAudio)
        ZQOSAudioLock(hAudio);
}

void SDLAUDIODEVICE::Unlock()
{
    if (hAudio)
        ZQOSAudioUnlock(hAudio);
}

void SDLAUDIODEVICE::Pause()
{
    if (hAudio)
        ZQOSAudioPause(hAudio, 1);
}

void SDLAUDIODEVICE::Start()
{
    if (hAudio)
        ZQOSAudioPause(hAudio, 0);
}

// ---- The WAV file ----

int64_t AudioClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

WAVFILEDEVICE::~WAVFILEDEVICE()
{
    Close();
}

static void PutU32(BYTE* p, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        p[i] = BYTE(n >> (8 * i));
}

static void PutU16(BYTE* p, uint32_t n)
{
    p[0] = BYTE(n);
    p[1] = BYTE(n >> 8);
}

// Called at opening, with the size so far, and again at closing, with the final one. It needs
// Format, nDataBytes and an open pFile.
void WAVFILEDEVICE::WriteHeader()
{
    BYTE aHeader[44];
    // Capped so that the size field below, 36 + nData, still fits 32 bits: 0xFFFFFFD3 + 36 =
    // 0xFFFFFFF7.
    const uint32_t nData = nDataBytes > 0xFFFFFFD3u ? 0xFFFFFFD3u : uint32_t(nDataBytes);
    const uint32_t nAlign = uint32_t(AudioFrameBytes(Format));
    memcpy(aHeader, "RIFF", 4);
    PutU32(aHeader + 4, 36 + nData);
    memcpy(aHeader + 8, "WAVEfmt ", 8);
    PutU32(aHeader + 16, 16);
    PutU16(aHeader + 20, 1);
    PutU16(aHeader + 22, uint32_t(Format.nChannels));
    PutU32(aHeader + 24, uint32_t(Format.nRate));
    PutU32(aHeader + 28, uint32_t(Format.nRate) * nAlign);
    PutU16(aHeader + 32, nAlign);
    PutU16(aHeader + 34, AudioIs16Bit(Format) ? 16 : 8);
    memcpy(aHeader + 36, "data", 4);
    PutU32(aHeader + 40, nData);
    fseek(pFile, 0, SEEK_SET);
    fwrite(aHeader, 1, sizeof aHeader, pFile);
    // Back to the end, or the next pass would overwrite the samples after the header.
    fseek(pFile, 0, SEEK_END);
}

int WAVFILEDEVICE::Open(const AUDIOFORMAT* pFormat, int, AUDIOFILL pfnFillIn, void* pUserIn)
{
    if (!pFormat || !pfnFillIn || !AudioFormatIsValid(*pFormat) || pFile)
        return AUDIODEVICE_REFUSED;
    Format = *pFormat;
    pfnFill = pfnFillIn;
    pUser = pUserIn;
    nPassBytes = 2 * AudioFragmentBytes(Format);
    pBuffer = static_cast<BYTE*>(ZQMalloc(size_t(nPassBytes)));
    if (!pBuffer)
        return AUDIODEVICE_NO_MEMORY;
    hStop = OpenFile() ? ZQOSCreateEvent() : nullptr;
    if (!hStop) {
        // Close copes with a half-finished Open: it frees the buffer and closes the file if there
        // is one.
        Close();
        return AUDIODEVICE_REFUSED;
    }
    WriteHeader();
    // Taken at the first opening only and kept over Close, so that the file's length follows the
    // time since then.
    if (nOriginMs < 0)
        nOriginMs = AudioClockMs();
    // The time the output was closed, as the silence it was.
    while (nDataBytes + uint64_t(nPassBytes) <= BytesDue() && WritePass()) {
    }
    // Started last, when the file, buffer and event are all in place. The passes above were
    // written by the caller's thread, so the two never write at once.
    try {
        Feeder = std::thread(&WAVFILEDEVICE::Feed, this);
    } catch (...) {
        Close();
        return AUDIODEVICE_NO_THREAD;
    }
    return AUDIODEVICE_OK;
}

// A new file, or the one a former open wrote when its header is ours and of this format.
bool WAVFILEDEVICE::OpenFile()
{
    nDataBytes = 0;
    if (bAppendToFile && (pFile = fopen(sPath.c_str(), "r+b")) != nullptr) {
        BYTE aHeader[44];
        // Compares channels, the low three bytes of the rate, and the bits per sample. A file that
        // differs is closed and then emptied by the "w+b" open below.
        if (fread(aHeader, 1, sizeof aHeader, pFile) == sizeof aHeader &&
            memcmp(aHeader, "RIFF", 4) == 0 && aHeader[22] == Format.nChannels &&
            DWORD(aHeader[24] | aHeader[25] << 8 | aHeader[26] << 16) == DWORD(Format.nRate) &&
            aHeader[34] == (AudioIs16Bit(Format) ? 16 : 8)) {
            nDataBytes = DWORD(aHeader[40]) | DWORD(aHeader[41]) << 8 | DWORD(aHeader[42]) << 16 |
                         DWORD(aHeader[43]) << 24;
            return fseek(pFile, long(44 + nDataBytes), SEEK_SET) == 0;
        }
        fclose(pFile);
    }
    pFile = fopen(sPath.c_str(), "w+b");
    return pFile != nullptr;
}

uint64_t WAVFILEDEVICE::BytesDue() const
{
    const int64_t nMs = AudioClockMs() - nOriginMs;
    if (nMs <= 0 || nPassBytes <= 0)
        return 0;
    // Divided down to whole frames before the frame size comes in, then cut to whole passes: with
    // passes of 1776 bytes, 5000 bytes due count as 3552.
    const uint64_t nBytes =
        uint64_t(nMs) * uint64_t(Format.nRate) / 1000 * uint64_t(AudioFrameBytes(Format));
    return nBytes / uint64_t(nPassBytes) * uint64_t(nPassBytes);
}

bool WAVFILEDEVICE::WritePass()
{
    // The mutex that Lock and Unlock use: a caller holding it keeps the fill function from
    // running. Being recursive, it lets the fill function lock again on this thread.
    std::lock_guard<std::recursive_mutex> lock(mtxLock);
    pfnFill(pUser, pBuffer, nPassBytes);
    if (fwrite(pBuffer, 1, size_t(nPassBytes), pFile) != size_t(nPassBytes))
        return false;
    nDataBytes += uint64_t(nPassBytes);
    return true;
}

// The feeder: every 10 ms, while started, one pass of output mixed and appended, and more
// when the clock says the file has fallen behind (a wait that overslept on a busy machine).
// The lock is taken a pass at a time: the main thread queues its samples between them.
void WAVFILEDEVICE::Feed()
{
    const int MAX_CATCH_UP = 100; // passes a wake, 1 s: Close is not kept waiting long
    while (!bStopping && !ZQOSWaitEvent(hStop, AUDIO_FEED_MS)) {
        // While paused nothing is written but the clock goes on, so after Start the loop below
        // also makes up the paused time.
        if (!bRunning || !WritePass())
            continue;
        for (int i = 0; i < MAX_CATCH_UP && !bStopping && bRunning &&
                        nDataBytes + uint64_t(nPassBytes) <= BytesDue();
             i++)
            if (!WritePass())
                break;
    }
}

void WAVFILEDEVICE::Close()
{
    if (Feeder.joinable()) {
        // The event ends the feeder's wait at once and the flag ends its catch-up loop. The join
        // must come before the event, file and buffer go, since the feeder uses all three.
        bStopping = 1;
        ZQOSSetEvent(hStop);
        Feeder.join();
    }
    if (hStop)
        ZQOSDestroyEvent(hStop);
    hStop = nullptr;
    if (pFile) {
        WriteHeader();
        fclose(pFile);
    }
    pFile = nullptr;
    ZQFree(pBuffer);
    pBuffer = nullptr;
    bRunning = 0;
    // Reset for the next Open, whose feeder would otherwise end at once.
    bStopping = 0;
}

void WAVFILEDEVICE::Lock()
{
    mtxLock.lock();
}

void WAVFILEDEVICE::Unlock()
{
    mtxLock.unlock();
}

void WAVFILEDEVICE::Pause()
{
    // Does not wait: a pass already begun is still finished and written.
    bRunning = 0;
}

void WAVFILEDEVICE::Start()
{
    bRunning = 1;
}
