#pragma once
// The sound system (theSoundSystem): everything the program says or beeps. Spoken prompts
// are queued part by part and handed together to mixer channel 0 once the mixer is silent;
// alerts follow them one at a time; interface sounds go at once to channels 1 to 15 in
// turn. Sounds are named by short names ("audio/<name>.ogg", else ".wav", from the file
// system or a voice pack's loader) and kept decoded in a cache. Its switches and volumes are
// script variables of the screen given to RegVars. The output closes after 3 s of silence
// and opens again for the next sound. Built by the application start, deleted last by its
// exit; main thread only (the mixer's thread reads the channels under the mixer's lock).
// Sounds that cannot be found or decoded play nothing; the callers see 0.
#include "src/sound/soundmixer.h"

#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqbase.h"

#include <cstdio>

class SOUNDSAMPLE;
class ZQINIREAD;
class ZQUISCREEN;
class ZQUIVAR;

enum {
    SOUNDSYSTEM_RATE = 22050,      // Hz of the output
    SOUNDSYSTEM_CHANNELS = 16,     // channel 0 speaks, 1 to 15 sound the interface
    SOUNDSYSTEM_IDLE_CLOSE = 3000, // ms of silence after which the output closes
    SOUNDSYSTEM_NAME_LIMIT = 200,  // characters a sound name stays below
    SOUNDSYSTEM_VOICE_CHANNEL = 0,
};

// Reads the named file of a voice pack into a new block (delete[] by the caller) and gives
// its size; non-zero on success, 0 with nothing owned otherwise.
class VOICELOADER
{
public:
    virtual ~VOICELOADER() = default;
    virtual int ReadFile(const char16_t* pName, BYTE** ppData, int* pSize) = 0;
};

// A new narrow copy of a text (delete[] by the caller); null for null.
char* CopyString(const char* szText);

class SOUNDSYSTEM
{
public:
    // "sound" of section "debug" of the system settings (0: never sound), and
    // "sound_capture" (a file name in the program folder: the output goes into that WAV
    // file, with the names of channel 0's samples and their start frames in "<name>.txt").
    explicit SOUNDSYSTEM(const ZQINIREAD* pSysIni);
    ~SOUNDSYSTEM();
    SOUNDSYSTEM(const SOUNDSYSTEM&) = delete;
    SOUNDSYSTEM& operator=(const SOUNDSYSTEM&) = delete;

    // Binds the six script variables of the screen; a missing one is fatal.
    void RegVars(ZQUISCREEN* pScreen);

    int CanPlaySound() const;
    int CanPlayVoice() const;
    int GetSoundVolume() const;
    int GetVoiceVolume() const;
    // -1 while a prompt was handed over and no silent update has followed (or none ran
    // yet); else the ms since the last prompt ended.
    int GetTimeSinceVoice() const;

    // 1 when the part was queued for the next Update; null loader: the file system.
    int QueueVoice(const char* szName, VOICELOADER* pLoader);
    int PlayAlert(const char* szName);
    // At once on the next interface channel: the mixer's answer, 0 when nothing could play.
    int PlaySound(const char* szName);
    int PlayVoiceNow(const char* szName);
    void SetVolumeBoost(int nBoost) { nVolumeBoost = nBoost; }
    void ClearVoiceQueue(int bStop);
    void ClearAlertQueue(int bStop);
    void StopAll();
    void Update();
    void Activate();
    void Deactivate();
    void SetOsVolume(int nVolume);
    void SetMute(int bMute);
    void Suspend() {}
    void Resume() {}
    // The decoded sample of a name, cached; null when there is none.
    SOUNDSAMPLE* LoadSample(const char* szName, VOICELOADER* pLoader);

    // Tests: the mixer the sound system builds; null = the real one.
    static SOUNDMIXER* (*pfnMakeMixer)();

    struct QUEUEENTRY {
        ~QUEUEENTRY() { delete[] szName; }
        char* szName;         // owned
        VOICELOADER* pLoader; // null: the file system
    };
    struct CACHEENTRY {
        ~CACHEENTRY();
        char* szName;         // owned
        VOICELOADER* pLoader; // where it came from; null: the file system
        SOUNDSAMPLE* pSample; // owned
        BYTE* pImage;         // owned: ZQFree when converted, else delete[]
        int bConverted;
    };

    listof<QUEUEENTRY> lVoiceQueue;
    listof<QUEUEENTRY> lAlertQueue;
    listof<CACHEENTRY> lSampleCache;
    SOUNDMIXER* pMixer = nullptr; // owned; null when sound is off or no output opened
    int bDeviceOpen = 0;
    int bSoundConfig = 1;
    int nUIChannel = 0;
    uint32_t nIdleSince = 0;    // tick; 0 when not idle
    uint32_t nVoiceEndTick = 0; // tick; 0 while a prompt plays
    int bActive = 1;
    int bAlertPlaying = 0;
    int nVolumeBoost = 0;
    ZQUIVAR* nSoundVolume = nullptr;
    ZQUIVAR* nVoiceVolume = nullptr;
    ZQUIVAR* nOsVolume = nullptr;
    ZQUIVAR* bNavVoice = nullptr;
    ZQUIVAR* bKeySounds = nullptr;
    ZQUIVAR* bSoundEnabled = nullptr;

private:
    void MakeMixer();
    void OpenDevice();
    void CloseDevice();
    int PlayNow(const char* szName, int nVolume);
    bool TakeEntry(listof<QUEUEENTRY>* pQueue); // true when its sample went to channel 0
    SOUNDSAMPLE* FindCached(const char* szName, VOICELOADER* pLoader) const;
    static void NoteStart(void* pContext, uint64_t nFrame, const SOUNDSAMPLE* pSample);

    char szCapture[260] = {}; // UTF-8 host path of the capture file, or empty
    FILE* pCaptureNotes = nullptr;
};

extern SOUNDSYSTEM* theSoundSystem;

// The sound step of a frame: Update of theSoundSystem when there is one.
void SoundSystemUpdate();
