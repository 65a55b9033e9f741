// zqos: audio output through SDL2's audio devices (the dummy driver when SDL_AUDIODRIVER
// says so). SDL is opened at run time, as for the windows, and only when an output is
// opened: a program that never sounds loads none of it. Loading it and starting its audio
// (the sound servers' and ALSA's probing) is most of a headless start's work, so the shell
// may ask for it early on a thread of its own (ZQOSAudioPrepare) while it waits anyway.
#include "lumora/platform/linux/zqos.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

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
std::mutex mtxPrepare; // the preparing thread's handle
std::thread thePreparation;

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

// bSay: the reasons of a failure are said at once (else kept for the thread that opens an
// output: the trace belongs to the program's own threads).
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

void JoinPreparation()
{
    std::lock_guard<std::mutex> lock(mtxPrepare);
    if (thePreparation.joinable())
        thePreparation.join();
}
} // namespace

void ZQOSAudioPrepare()
{
    // With a display, SDL is loaded already and its subsystems start on the main thread only
    // (the windows' events run there).
    if (!ZQOSIsHeadless())
        return;
    std::lock_guard<std::mutex> lock(mtxPrepare);
    if (thePreparation.joinable())
        return;
    {
        std::lock_guard<std::mutex> start(mtxStart);
        if (nStarted)
            return;
    }
    // The thread never outlives the program's own exit: libraries must not go while it
    // starts them.
    static const bool bJoinedAtExit = atexit(JoinPreparation) == 0;
    (void)bJoinedAtExit;
    thePreparation = std::thread([] { StartAudio(false); });
}

struct ZQOSAUDIO_ {
    SDL_AudioDeviceID nDevice;
    ZQOSAUDIOFILL pfnFill;
    void* pUser;
};

static void SDLCALL FillFromSdl(void* pUser, Uint8* pStream, int nBytes)
{
    ZQOSAUDIO hAudio = static_cast<ZQOSAUDIO>(pUser);
    hAudio->pfnFill(hAudio->pUser, pStream, nBytes);
}

ZQOSAUDIO ZQOSAudioOpen(int nRate, int nChannels, int nBits, int nBufferFrames,
                        ZQOSAUDIOFILL pfnFill, void* pUser)
{
    if (!pfnFill || nRate <= 0 || nChannels < 1 || nChannels > 2 || (nBits != 8 && nBits != 16) ||
        nBufferFrames <= 0 || nBufferFrames > 0xFFFF)
        return nullptr;
    JoinPreparation();
    if (!StartAudio(true))
        return nullptr;
    ZQOSAUDIO hAudio = new ZQOSAUDIO_{0, pfnFill, pUser};
    SDL_AudioSpec want = {};
    want.freq = nRate;
    want.format = nBits == 16 ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = Uint8(nChannels);
    want.samples = Uint16(nBufferFrames);
    want.callback = FillFromSdl;
    want.userdata = hAudio;
    SDL_AudioSpec have;
    // No change allowed: SDL converts to what the device takes.
    hAudio->nDevice = theCalls.pSDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (hAudio->nDevice == 0) {
        Say(std::string("zqos: no audio output: ") + theCalls.pSDL_GetError() + "\n");
        delete hAudio;
        return nullptr;
    }
    return hAudio;
}

void ZQOSAudioPause(ZQOSAUDIO hAudio, int bPause)
{
    theCalls.pSDL_PauseAudioDevice(hAudio->nDevice, bPause ? 1 : 0);
}

void ZQOSAudioLock(ZQOSAUDIO hAudio)
{
    theCalls.pSDL_LockAudioDevice(hAudio->nDevice);
}

void ZQOSAudioUnlock(ZQOSAUDIO hAudio)
{
    theCalls.pSDL_UnlockAudioDevice(hAudio->nDevice);
}

void ZQOSAudioClose(ZQOSAUDIO hAudio)
{
    if (!hAudio)
        return;
    theCalls.pSDL_CloseAudioDevice(hAudio->nDevice);
    delete hAudio;
}
