// zqos: audio output through SDL2's audio devices (the dummy driver when SDL_AUDIODRIVER
// says so). SDL is opened at run time, as for the windows, and only when an output is
// opened: a program that never sounds loads none of it. Loading it and starting its audio
// (the sound servers' and ALSA's probing) is most of a headless start's work, so the shell
// asks for it early (ZQOSAudioPrepare) on a thread of its own, which loads it once the start
// is over. An output opened before is handed to that thread and opened there once the
// backend runs: the start goes on instead of waiting for the sound servers.
#include "lumora/platform/linux/zqos.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define ZQ_SDL_AUDIO_CALLS(X)                                                                      \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_GetError)                                                                                \
    X(SDL_OpenAudioDevice)                                                                         \
    X(SDL_CloseAudioDevice)                                                                        \
    X(SDL_PauseAudioDevice)                                                                        \
    X(SDL_LockAudioDevice)                                                                         \
    X(SDL_UnlockAudioDevice)

namespace
{
struct SDLAUDIOCALLS {
#define ZQ_SDL_POINTER(name) decltype(&::name) p##name = nullptr;
    ZQ_SDL_AUDIO_CALLS(ZQ_SDL_POINTER)
#undef ZQ_SDL_POINTER
};
SDLAUDIOCALLS theCalls;
std::mutex mtxStart;
int nStarted = 0;      // 0 not tried, 1 running, -1 failed
std::string sNotSaid;  // why the start failed, when the preparing thread found it
std::mutex mtxPrepare; // the preparing thread: its handle, its state, the outputs it owes
std::thread thePreparation;
bool bPrepareAsked = false;         // the thread was started (once in a process)
bool bPreparing = false;            // the thread has not yet opened the outputs handed to it
std::vector<ZQOSAUDIO> aHandedOver; // outputs opened while it ran, in their order
// The preparing thread loads the backend only once the caller's start is over (or after
// LOAD_AT_LATEST): on a machine of one processor, loading it beside the start would only
// slow the start by as much.
const auto LOAD_AT_LATEST = std::chrono::seconds(2);
// The wait for the word to load has a lock of its own, taken after every other and never
// held while taking one: ZQOSAudioLoadNow may come from a thread that holds an output's lock
// while the preparing thread, its wait over, holds mtxPrepare and waits for that output.
std::mutex mtxLoadNow;
std::condition_variable cvLoadNow; // under mtxLoadNow, as the two below
bool bLoadNow = false;
bool bExiting = false; // the program ends before the backend was loaded: it never is

void Say(const std::string& sText)
{
    std::u16string s(sText.begin(), sText.end()); // the texts here are ASCII
    ZQOSDebugOutput(s.c_str());
}

bool LoadCalls(std::string* pWhy)
{
    void* pLibrary = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!pLibrary) {
        const char* szError = dlerror();
        *pWhy = szError ? szError : "libSDL2-2.0.so.0 not found";
        return false;
    }
#define ZQ_SDL_RESOLVE(name)                                                                       \
    theCalls.p##name = reinterpret_cast<decltype(&::name)>(dlsym(pLibrary, #name));                \
    if (!theCalls.p##name) {                                                                       \
        *pWhy = std::string("no ") + #name + " in libSDL2-2.0.so.0";                               \
        return false;                                                                              \
    }
    ZQ_SDL_AUDIO_CALLS(ZQ_SDL_RESOLVE)
#undef ZQ_SDL_RESOLVE
    return true;
}

// bSay: the reasons of a failure are said at once (else kept for whoever opens the first
// output).
bool StartAudio(bool bSay)
{
    std::lock_guard<std::mutex> lock(mtxStart);
    if (nStarted) {
        if (bSay && !sNotSaid.empty()) {
            Say(sNotSaid);
            sNotSaid.clear();
        }
        return nStarted > 0;
    }
    std::string sWhy;
    if (!LoadCalls(&sWhy))
        sNotSaid = "zqos: no audio backend: " + sWhy + "\n";
    else if (theCalls.pSDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        sNotSaid = std::string("zqos: cannot start audio: ") + theCalls.pSDL_GetError() + "\n";
    nStarted = sNotSaid.empty() ? 1 : -1;
    if (bSay && !sNotSaid.empty()) {
        Say(sNotSaid);
        sNotSaid.clear();
    }
    return nStarted > 0;
}

// Waits for the preparing thread, without holding its lock: the thread takes it to open
// the outputs handed to it.
void JoinPreparation()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mtxPrepare);
        thread = std::move(thePreparation);
    }
    if (thread.joinable())
        thread.join();
}

// At the program's exit: a thread still waiting to load the backend ends without loading it.
void EndPreparation()
{
    {
        std::lock_guard<std::mutex> lock(mtxLoadNow);
        bExiting = true;
    }
    cvLoadNow.notify_all();
    JoinPreparation();
}
} // namespace

// Locks: mtxPrepare before an output's own lock, never the other way (so no call that takes
// mtxPrepare is made under an output's lock; zqos.h names them); SDL's audio thread takes
// neither.
struct ZQOSAUDIO_ {
    SDL_AudioDeviceID nDevice = 0; // changes only under mtxFill
    ZQOSAUDIOFILL pfnFill;
    void* pUser;
    SDL_AudioSpec want = {};
    // The output's lock, beside SDL's device lock once there is a device: it keeps the
    // device from opening, and the unheard fill below from running, while a caller holds it.
    std::recursive_mutex mtxFill;
    bool bPaused = true;                   // under mtxFill
    bool bHandedOver = false;              // waits for the preparing thread (under mtxPrepare)
    std::atomic<bool> bBeingOpened{false}; // the preparing thread has taken it up
    // An output handed over that no device took: it is filled at its own pace all the same
    // and nothing is heard, as from a device, since its opener was told that it is open.
    std::thread theSilence;
    std::mutex mtxSilence;
    std::condition_variable cvSilence;
    bool bSilenceEnds = false;
};

static void SDLCALL FillFromSdl(void* pUser, Uint8* pStream, int nBytes)
{
    ZQOSAUDIO hAudio = static_cast<ZQOSAUDIO>(pUser);
    hAudio->pfnFill(hAudio->pUser, pStream, nBytes);
}

static void FillSilently(ZQOSAUDIO hAudio)
{
    const SDL_AudioSpec& want = hAudio->want;
    const int nBytes = int(want.samples) * want.channels * (want.format == AUDIO_U8 ? 1 : 2);
    std::vector<Uint8> aBuffer(static_cast<size_t>(nBytes));
    const auto period = std::chrono::microseconds(int64_t(want.samples) * 1000000 / want.freq);
    auto due = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(hAudio->mtxSilence);
    for (;;) {
        due += period;
        if (hAudio->cvSilence.wait_until(lock, due, [hAudio] { return hAudio->bSilenceEnds; }))
            return;
        std::lock_guard<std::recursive_mutex> fill(hAudio->mtxFill);
        if (!hAudio->bPaused)
            hAudio->pfnFill(hAudio->pUser, aBuffer.data(), nBytes);
    }
}

// Opens hAudio's device on a running backend, paused; false (the reason said) when none
// takes it.
static bool OpenDevice(ZQOSAUDIO hAudio)
{
    SDL_AudioSpec have;
    // No change allowed: SDL converts to what the device takes.
    hAudio->nDevice = theCalls.pSDL_OpenAudioDevice(nullptr, 0, &hAudio->want, &have, 0);
    if (hAudio->nDevice == 0) {
        Say(std::string("zqos: no audio output: ") + theCalls.pSDL_GetError() + "\n");
        return false;
    }
    return true;
}

// On the preparing thread, once the backend runs or failed: the outputs handed over.
static void OpenHandedOver()
{
    std::lock_guard<std::mutex> lock(mtxPrepare);
    const bool bStarted = !aHandedOver.empty() && StartAudio(true);
    for (ZQOSAUDIO hAudio : aHandedOver) {
        hAudio->bBeingOpened = true;
        std::lock_guard<std::recursive_mutex> fill(hAudio->mtxFill);
        hAudio->bHandedOver = false;
        if (bStarted && OpenDevice(hAudio))
            theCalls.pSDL_PauseAudioDevice(hAudio->nDevice, hAudio->bPaused ? 1 : 0);
        else
            hAudio->theSilence = std::thread(FillSilently, hAudio);
    }
    aHandedOver.clear();
    bPreparing = false;
}

void ZQOSAudioPrepare()
{
    // With a display, SDL is loaded already and its subsystems start on the main thread only
    // (the windows' events run there).
    if (!ZQOSIsHeadless())
        return;
    std::lock_guard<std::mutex> lock(mtxPrepare);
    if (bPrepareAsked)
        return;
    {
        std::lock_guard<std::mutex> start(mtxStart);
        if (nStarted)
            return;
    }
    // The thread never outlives the program's own exit: libraries must not go while it
    // starts them.
    static const bool bJoinedAtExit = atexit(EndPreparation) == 0;
    (void)bJoinedAtExit;
    bPrepareAsked = bPreparing = true;
    thePreparation = std::thread([] {
        {
            std::unique_lock<std::mutex> wait(mtxLoadNow);
            cvLoadNow.wait_for(wait, LOAD_AT_LATEST, [] { return bLoadNow || bExiting; });
            if (bExiting)
                return;
        }
        StartAudio(false);
        OpenHandedOver();
    });
}

void ZQOSAudioLoadNow()
{
    {
        std::lock_guard<std::mutex> lock(mtxLoadNow);
        bLoadNow = true;
    }
    cvLoadNow.notify_all();
}

ZQOSAUDIO ZQOSAudioOpen(int nRate, int nChannels, int nBits, int nBufferFrames,
                        ZQOSAUDIOFILL pfnFill, void* pUser)
{
    if (!pfnFill || nRate <= 0 || nChannels < 1 || nChannels > 2 || (nBits != 8 && nBits != 16) ||
        nBufferFrames <= 0 || nBufferFrames > 0xFFFF)
        return nullptr;
    ZQOSAUDIO hAudio = new ZQOSAUDIO_;
    hAudio->pfnFill = pfnFill;
    hAudio->pUser = pUser;
    SDL_AudioSpec& want = hAudio->want;
    want.freq = nRate;
    want.format = nBits == 16 ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = Uint8(nChannels);
    want.samples = Uint16(nBufferFrames);
    want.callback = FillFromSdl;
    want.userdata = hAudio;
    {
        std::lock_guard<std::mutex> lock(mtxPrepare);
        if (bPreparing) {
            hAudio->bHandedOver = true;
            aHandedOver.push_back(hAudio);
            return hAudio;
        }
    }
    JoinPreparation();
    if (!StartAudio(true) || !OpenDevice(hAudio)) {
        delete hAudio;
        return nullptr;
    }
    return hAudio;
}

void ZQOSAudioPause(ZQOSAUDIO hAudio, int bPause)
{
    std::lock_guard<std::recursive_mutex> lock(hAudio->mtxFill);
    hAudio->bPaused = bPause != 0;
    if (hAudio->nDevice)
        theCalls.pSDL_PauseAudioDevice(hAudio->nDevice, bPause ? 1 : 0);
}

void ZQOSAudioLock(ZQOSAUDIO hAudio)
{
    hAudio->mtxFill.lock();
    if (hAudio->nDevice)
        theCalls.pSDL_LockAudioDevice(hAudio->nDevice);
}

void ZQOSAudioUnlock(ZQOSAUDIO hAudio)
{
    if (hAudio->nDevice)
        theCalls.pSDL_UnlockAudioDevice(hAudio->nDevice);
    hAudio->mtxFill.unlock();
}

int ZQOSAudioIsBeingOpened(ZQOSAUDIO hAudio)
{
    return hAudio->bBeingOpened ? 1 : 0;
}

void ZQOSAudioClose(ZQOSAUDIO hAudio)
{
    if (!hAudio)
        return;
    {
        std::lock_guard<std::mutex> lock(mtxPrepare);
        if (hAudio->bHandedOver) {
            for (auto it = aHandedOver.begin(); it != aHandedOver.end(); ++it) {
                if (*it == hAudio) {
                    aHandedOver.erase(it);
                    break;
                }
            }
            delete hAudio;
            return;
        }
    }
    if (hAudio->nDevice)
        theCalls.pSDL_CloseAudioDevice(hAudio->nDevice);
    if (hAudio->theSilence.joinable()) {
        {
            std::lock_guard<std::mutex> lock(hAudio->mtxSilence);
            hAudio->bSilenceEnds = true;
        }
        hAudio->cvSilence.notify_all();
        hAudio->theSilence.join();
    }
    delete hAudio;
}
