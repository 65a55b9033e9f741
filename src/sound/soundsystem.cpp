#include "src/sound/soundsystem.h"

#include "src/sound/oggtowav.h"
#include "src/sound/soundsample.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>
#include <new>

// Output states:
//   open (bActive, bDeviceOpen) --3 s of silence: Deactivate--> closed (mixer and cache
//   kept; StopAll still empties the cache) --any sound or prompt: Activate--> open;
//   no mixer (sound off in the settings, or neither 16- nor 8-bit output opened) --the next
//   sound or prompt: Activate builds one and tries again, unless sound is off.

SOUNDSYSTEM* theSoundSystem = nullptr;
SOUNDMIXER* (*SOUNDSYSTEM::pfnMakeMixer)() = nullptr;

static const int SOUND_PATH_CHARS = SOUNDSYSTEM_NAME_LIMIT + 16;

char* CopyString(const char* szText)
{
    if (!szText)
        return nullptr;
    size_t nBytes = strlen(szText) + 1;
    char* szCopy = new (std::nothrow) char[nBytes];
    if (szCopy)
        memcpy(szCopy, szText, nBytes);
    return szCopy;
}

// The device has no system volume of its own to set.
static void SetSystemVolume(int) {}

// A sound the mixer would not take: nothing to tell anyone.
static void SoundError(int) {}

SOUNDSYSTEM::CACHEENTRY::~CACHEENTRY()
{
    delete pSample;
    if (bConverted)
        ZQFree(pImage);
    else
        delete[] pImage;
    delete[] szName;
}

SOUNDSYSTEM::SOUNDSYSTEM(const ZQINIREAD* pSysIni)
{
    if (pSysIni) {
        bSoundConfig = pSysIni->GetInt(1, "sound", "debug", 0, 0);
        const char* szFile = pSysIni->GetString("", "sound_capture", "debug", 0, 0);
        // Only a plain name in the program folder: the setting never reaches elsewhere.
        if (szFile && *szFile && ZQIsConfinedNameA(szFile) && !strpbrk(szFile, "/\\:")) {
            std::string sPath = ZQHostPathA(szFile);
            if (sPath.size() + 5 < sizeof szCapture) {
                strcpy(szCapture, sPath.c_str());
                pCaptureNotes = fopen((sPath + ".txt").c_str(), "w");
            }
        }
    }
    Resume();
    if (bSoundConfig) {
        MakeMixer();
        OpenDevice();
    }
}

SOUNDSYSTEM::~SOUNDSYSTEM()
{
    Suspend();
    CloseDevice();
    delete pMixer;
    pMixer = nullptr;
    lSampleCache.Clear();
    lVoiceQueue.Clear();
    lAlertQueue.Clear();
    if (pCaptureNotes)
        fclose(pCaptureNotes);
}

void SOUNDSYSTEM::MakeMixer()
{
    pMixer = pfnMakeMixer ? pfnMakeMixer() : new (std::nothrow) SOUNDMIXER;
    if (!pMixer)
        return;
    if (szCapture[0])
        pMixer->SetCaptureFile(szCapture);
    if (pCaptureNotes)
        pMixer->SetStartHook(NoteStart, this);
}

// The capture's notes: the output frame where each sample of channel 0 starts, and its name.
void SOUNDSYSTEM::NoteStart(void* pContext, uint64_t nFrame, const SOUNDSAMPLE* pSample)
{
    SOUNDSYSTEM* pSystem = static_cast<SOUNDSYSTEM*>(pContext);
    fprintf(pSystem->pCaptureNotes, "%llu %s\n", static_cast<unsigned long long>(nFrame),
            pSample->szName ? pSample->szName : "?");
    fflush(pSystem->pCaptureNotes);
}

void SOUNDSYSTEM::OpenDevice()
{
    if (!pMixer || bDeviceOpen)
        return;
    if (pMixer->Open(SOUNDSYSTEM_RATE, 16, 0, 0, SOUNDSYSTEM_CHANNELS) != 0 &&
        pMixer->Open(SOUNDSYSTEM_RATE, 8, 0, 0, SOUNDSYSTEM_CHANNELS) != 0) {
        delete pMixer;
        pMixer = nullptr;
        return;
    }
    bDeviceOpen = 1;
    pMixer->SetMasterVolume(64);
}

void SOUNDSYSTEM::CloseDevice()
{
    if (pMixer && bDeviceOpen)
        pMixer->Close();
    bDeviceOpen = 0;
}

static ZQUIVAR* MustFind(ZQUISCREEN* pScreen, const char* szName, const char16_t* pAssertion)
{
    ZQUIVAR* pVar = pScreen ? pScreen->FindVar(szName) : nullptr;
    if (!pVar)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, pAssertion, nullptr, nullptr);
    return pVar;
}

void SOUNDSYSTEM::RegVars(ZQUISCREEN* pScreen)
{
    bKeySounds = MustFind(pScreen, "bKeySounds", u"bKeySounds != NULL");
    bNavVoice = MustFind(pScreen, "bNavVoice", u"bNavVoice != NULL");
    bSoundEnabled = MustFind(pScreen, "bSoundEnabled", u"bSoundEnabled != NULL");
    nSoundVolume = MustFind(pScreen, "nSoundVolume", u"nSoundVolume != NULL");
    nVoiceVolume = MustFind(pScreen, "nVoiceVolume", u"nVoiceVolume != NULL");
    nOsVolume = MustFind(pScreen, "nOsVolume", u"nOsVolume != NULL");
    SetOsVolume(nOsVolume->isInteger() ? nOsVolume->GetInteger() : 0);
    SetMute(!(bSoundEnabled->isInteger() && bSoundEnabled->GetInteger()));
}

// A bound variable's integer (0 for any other kind); unbound: the default.
static int ValueOf(const ZQUIVAR* pVar, int nUnbound)
{
    if (!pVar)
        return nUnbound;
    return pVar->isInteger() ? pVar->GetInteger() : 0;
}

int SOUNDSYSTEM::CanPlaySound() const
{
    return bSoundConfig != 0 && ValueOf(bSoundEnabled, 1) != 0 && ValueOf(bKeySounds, 1) != 0 &&
           ValueOf(nSoundVolume, 1) != 0;
}

int SOUNDSYSTEM::CanPlayVoice() const
{
    return bSoundConfig != 0 && ValueOf(bSoundEnabled, 1) != 0 && ValueOf(bNavVoice, 1) != 0 &&
           ValueOf(nVoiceVolume, 1) != 0;
}

int SOUNDSYSTEM::GetSoundVolume() const
{
    return ValueOf(nSoundVolume, 64);
}

int SOUNDSYSTEM::GetVoiceVolume() const
{
    return ValueOf(nVoiceVolume, 64);
}

int SOUNDSYSTEM::GetTimeSinceVoice() const
{
    if (nVoiceEndTick == 0)
        return -1;
    return int(ZQOSGetTickCount() - nVoiceEndTick);
}

static SOUNDSYSTEM::QUEUEENTRY* NewEntry(const char* szName, VOICELOADER* pLoader)
{
    char* szCopy = CopyString(szName);
    if (!szCopy)
        return nullptr;
    SOUNDSYSTEM::QUEUEENTRY* pEntry = new (std::nothrow) SOUNDSYSTEM::QUEUEENTRY{szCopy, pLoader};
    if (!pEntry)
        delete[] szCopy;
    return pEntry;
}

int SOUNDSYSTEM::QueueVoice(const char* szName, VOICELOADER* pLoader)
{
    if (!CanPlayVoice() || !szName)
        return 0;
    Activate();
    QUEUEENTRY* pEntry = NewEntry(szName, pLoader);
    if (!pEntry)
        return 0;
    lVoiceQueue.Add(pEntry);
    return 1;
}

int SOUNDSYSTEM::PlayAlert(const char* szName)
{
    if (!CanPlayVoice() || !szName)
        return 0;
    Activate();
    QUEUEENTRY* pEntry = NewEntry(szName, nullptr);
    if (!pEntry)
        return 0;
    lAlertQueue.Add(pEntry);
    Update();
    return 1;
}

int SOUNDSYSTEM::PlaySound(const char* szName)
{
    if (!CanPlaySound())
        return 0;
    return PlayNow(szName, GetSoundVolume());
}

int SOUNDSYSTEM::PlayVoiceNow(const char* szName)
{
    if (!CanPlayVoice())
        return 0;
    return PlayNow(szName, GetVoiceVolume());
}

// Interface sounds take channels 2 to 15, then 1, in turn.
int SOUNDSYSTEM::PlayNow(const char* szName, int nVolume)
{
    nIdleSince = 0;
    Activate();
    if (!pMixer || !szName)
        return 0;
    SOUNDSAMPLE* pSample = LoadSample(szName, nullptr);
    if (!pSample)
        return 0;
    if (!pMixer->IsPlaying())
        pMixer->SetMasterVolume(nVolume + nVolumeBoost);
    nUIChannel++;
    int nResult = pMixer->QueueSample(pSample, nUIChannel % (SOUNDSYSTEM_CHANNELS - 1) + 1);
    if (nResult == SOUNDMIXER_REFUSED)
        SoundError(nResult);
    return nResult;
}

void SOUNDSYSTEM::ClearVoiceQueue(int bStop)
{
    if (!bActive)
        return;
    if (bStop && !bAlertPlaying && pMixer)
        pMixer->StopAll();
    lVoiceQueue.Clear();
}

void SOUNDSYSTEM::ClearAlertQueue(int bStop)
{
    if (!bActive)
        return;
    if (bStop && bAlertPlaying && pMixer)
        pMixer->StopAll();
    lAlertQueue.Clear();
}

// The cache is emptied also while the output is closed for idleness: nothing plays then (the
// closed mixer holds no channel), and a voice chosen meanwhile must not speak with the old
// voice's prompts.
void SOUNDSYSTEM::StopAll()
{
    if (bActive && pMixer)
        pMixer->StopAll();
    lSampleCache.Clear();
}

void SOUNDSYSTEM::Activate()
{
    if (!pMixer) {
        if (!bSoundConfig)
            return;
        MakeMixer();
        bActive = 0;
    }
    if (bActive)
        return;
    bActive = 1;
    nIdleSince = 0;
    OpenDevice();
}

void SOUNDSYSTEM::Deactivate()
{
    if (!pMixer || !bActive)
        return;
    bActive = 0;
    CloseDevice();
}

void SOUNDSYSTEM::SetOsVolume(int nVolume)
{
    if (nOsVolume)
        nOsVolume->SetInteger(nVolume);
    SetSystemVolume(nVolume);
}

void SOUNDSYSTEM::SetMute(int bMute)
{
    if (bSoundEnabled)
        bSoundEnabled->SetInteger(!bMute);
    SetSystemVolume(bMute ? 0 : ValueOf(nOsVolume, 0));
}

// A tick of 0 stands for "not set": a clock that reads 0 counts as 1.
static uint32_t NowTick()
{
    uint32_t nNow = ZQOSGetTickCount();
    return nNow ? nNow : 1;
}

// Loads the front entry's sample and hands it to channel 0; the entry goes either way.
bool SOUNDSYSTEM::TakeEntry(listof<QUEUEENTRY>* pQueue)
{
    QUEUEENTRY* pEntry = pQueue->Get(0);
    SOUNDSAMPLE* pSample = LoadSample(pEntry->szName, pEntry->pLoader);
    bool bQueued = false;
    if (pSample) {
        int nVolume = GetVoiceVolume() + nVolumeBoost;
        pMixer->SetMasterVolume(nVolume > 64 ? 64 : nVolume);
        int nResult = pMixer->QueueSample(pSample, SOUNDSYSTEM_VOICE_CHANNEL);
        if (nResult == SOUNDMIXER_REFUSED)
            SoundError(nResult);
        bQueued = nResult != SOUNDMIXER_REFUSED;
    }
    pQueue->Remove(0);
    return pSample != nullptr && bQueued;
}

// The queue pump, once a frame: while anything plays nothing new starts, so the parts of a
// prompt, handed over together, play back to back, and alerts wait for them.
void SOUNDSYSTEM::Update()
{
    if (!CanPlayVoice())
        return;
    // Without an output (none opened: a machine without a sound device) the pump waits for
    // the next sound or prompt to try again: opening a device on every tick costs the map
    // its frames.
    if (!pMixer)
        return;
    const bool bPlaying = pMixer->IsPlaying() != 0;
    if (lVoiceQueue.GetCount() || lAlertQueue.GetCount() || bPlaying)
        nIdleSince = 0;
    else if (nIdleSince == 0)
        nIdleSince = NowTick();
    if (!bPlaying) {
        bAlertPlaying = 0;
        if (lVoiceQueue.GetCount()) {
            while (lVoiceQueue.GetCount()) {
                if (TakeEntry(&lVoiceQueue))
                    nVoiceEndTick = 0;
            }
        } else {
            if (lAlertQueue.GetCount() && TakeEntry(&lAlertQueue))
                bAlertPlaying = 1;
            if (nVoiceEndTick == 0)
                nVoiceEndTick = NowTick();
        }
    }
    if (nIdleSince != 0 && ZQOSGetTickCount() - nIdleSince > SOUNDSYSTEM_IDLE_CLOSE)
        Deactivate();
}

SOUNDSAMPLE* SOUNDSYSTEM::FindCached(const char* szName, VOICELOADER* pLoader) const
{
    for (int i = 0; i < lSampleCache.GetCount(); i++) {
        const CACHEENTRY* pEntry = lSampleCache.Get(i);
        if (pEntry->pLoader == pLoader && strcmp(pEntry->szName, szName) == 0)
            return pEntry->pSample;
    }
    return nullptr;
}

// The file "audio/<name><extension>" through the loader or the file system.
static BYTE* ReadSound(const char* szName, const char16_t* pPattern, VOICELOADER* pLoader,
                       int* pSize)
{
    char16_t aPath[SOUND_PATH_CHARS];
    ZQSNPrintfW(aPath, SOUND_PATH_CHARS, pPattern, szName);
    BYTE* pData = nullptr;
    *pSize = 0;
    if (pLoader) {
        if (!pLoader->ReadFile(aPath, &pData, pSize))
            return nullptr;
    } else if (!theFileSystem || theFileSystem->ReadFile(aPath, &pData, pSize) != ZQFS_OK) {
        return nullptr;
    }
    return pData;
}

SOUNDSAMPLE* SOUNDSYSTEM::LoadSample(const char* szName, VOICELOADER* pLoader)
{
    const char* filename = szName ? szName : "";
    if (!(strlen(filename) < SOUNDSYSTEM_NAME_LIMIT))
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"strlen(filename)<200", nullptr, nullptr);
    // Names come from data (tables, scripts): only a plain name in the sound folder.
    if (!ZQIsConfinedNameA(filename) || strpbrk(filename, "/\\:"))
        return nullptr;
    // A sample already decoded from the same place is used again: with every prompt the
    // cache would otherwise grow by another copy of each part spoken.
    if (SOUNDSAMPLE* pCached = FindCached(filename, pLoader))
        return pCached;
    int nSize = 0, bConverted = 0;
    BYTE* pImage = nullptr;
    if (BYTE* pOgg = ReadSound(filename, u"audio/%S.ogg", pLoader, &nSize)) {
        size_t nWavSize = 0;
        if (OggToWav(pOgg, size_t(nSize), &pImage, &nWavSize)) {
            nSize = int(nWavSize);
            bConverted = 1;
        }
        delete[] pOgg;
        if (!pImage)
            return nullptr; // a damaged Ogg file is not replaced by a WAV of the same name
    } else {
        pImage = ReadSound(filename, u"audio/%S.wav", pLoader, &nSize);
        if (!pImage)
            return nullptr;
    }
    CACHEENTRY* pEntry = new (std::nothrow) CACHEENTRY{
        CopyString(filename), pLoader, new (std::nothrow) SOUNDSAMPLE, pImage, bConverted};
    if (!pEntry) {
        if (bConverted)
            ZQFree(pImage);
        else
            delete[] pImage;
        return nullptr;
    }
    if (!pEntry->szName || !pEntry->pSample ||
        pEntry->pSample->LoadFromMemory(pImage, size_t(nSize), 0) != SOUNDSAMPLE_OK) {
        delete pEntry;
        return nullptr;
    }
    pEntry->pSample->szName = pEntry->szName;
    lSampleCache.Add(pEntry);
    return pEntry->pSample;
}

void SoundSystemUpdate()
{
    if (theSoundSystem)
        theSoundSystem->Update();
}
