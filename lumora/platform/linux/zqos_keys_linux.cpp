// zqos: SDL key symbols as the virtual-key numbers the engine's key paths use (arrows 37-40,
// F1-F24 112-135, letters and digits as their capital ASCII codes).
#include "lumora/platform/linux/zqos.h"

#include <SDL.h>

#include <atomic>

int ZQOSVirtualKeyOf(int nSdlKey);

struct KEYPAIR {
    int nSdlKey;
    int nVirtualKey;
};

static const KEYPAIR aKeys[] = {
    {SDLK_BACKSPACE, 8}, {SDLK_TAB, 9},     {SDLK_RETURN, 13},       {SDLK_KP_ENTER, 13},
    {SDLK_LSHIFT, 16},   {SDLK_RSHIFT, 16}, {SDLK_LCTRL, 17},        {SDLK_RCTRL, 17},
    {SDLK_ESCAPE, 27},   {SDLK_SPACE, 32},  {SDLK_PAGEUP, 33},       {SDLK_PAGEDOWN, 34},
    {SDLK_END, 35},      {SDLK_HOME, 36},   {SDLK_LEFT, 37},         {SDLK_UP, 38},
    {SDLK_RIGHT, 39},    {SDLK_DOWN, 40},   {SDLK_INSERT, 45},       {SDLK_DELETE, 46},
    {SDLK_LGUI, 91},     {SDLK_RGUI, 92},   {SDLK_LEFTBRACKET, 219}, {SDLK_RIGHTBRACKET, 221},
};

int ZQOSVirtualKeyOf(int nSdlKey)
{
    if (nSdlKey >= SDLK_a && nSdlKey <= SDLK_z)
        return 'A' + (nSdlKey - SDLK_a);
    if (nSdlKey >= SDLK_0 && nSdlKey <= SDLK_9)
        return '0' + (nSdlKey - SDLK_0);
    if (nSdlKey >= SDLK_F1 && nSdlKey <= SDLK_F12)
        return 112 + (nSdlKey - SDLK_F1);
    if (nSdlKey >= SDLK_F13 && nSdlKey <= SDLK_F24)
        return 124 + (nSdlKey - SDLK_F13);
    for (const KEYPAIR& k : aKeys) {
        if (k.nSdlKey == nSdlKey)
            return k.nVirtualKey;
    }
    return 0; // a key the engine has no number for is not passed on
}

static std::atomic<ZQKEYSTATEHOOK> pfnKeyStateHook{nullptr};
// The keys held down, as the window's key events left them (the events are read on the main
// thread; a query may come from any).
static std::atomic<bool> abKeyDown[256];

void ZQOSNoteKey(int nVirtualKey, int bDown)
{
    if (nVirtualKey > 0 && nVirtualKey < 256)
        abKeyDown[nVirtualKey] = bDown != 0;
}

void ZQOSSetKeyStateHook(ZQKEYSTATEHOOK pfnHook)
{
    pfnKeyStateHook = pfnHook;
}

int ZQOSIsKeyDown(int nVirtualKey)
{
    ZQKEYSTATEHOOK pfn = pfnKeyStateHook.load();
    if (pfn)
        return pfn(nVirtualKey) ? 1 : 0;
    return nVirtualKey > 0 && nVirtualKey < 256 && abKeyDown[nVirtualKey] ? 1 : 0;
}
