// From SDL's events through the message queue into the key and pen paths, as the main
// window procedure hands them on. Runs where SDL has a display (for example under
// xvfb-run with SDL_VIDEODRIVER=x11); headless runs make no SDL window and skip it.
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/shell/zqkeymap.h"
#include "lumora/platform/linux/shell/zqmachine.h"
#include "tests/tools/testmainwindow.h"
#include "tests/tools/zipwriter.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
struct DELIVERY {
    int nEvent, a, b;
    bool operator==(const DELIVERY& o) const { return nEvent == o.nEvent && a == o.a && b == o.b; }
};

std::vector<DELIVERY> aDelivered;

class SDLSCREEN : public ZQSCREEN
{
public:
    SDLSCREEN() : ZQSCREEN(nullptr, "sdl") {}
    int OnMouse(int nEvent, int x, int y) override
    {
        aDelivered.push_back({nEvent, x, y});
        return 1;
    }
    int OnKey(int nEvent, int, int nRawKey) override
    {
        aDelivered.push_back({nEvent, nRawKey, 0});
        return 1;
    }
};

// The SDL window behind the test main window: the newest one.
uint32_t NewestSdlWindow()
{
    uint32_t nId = 0;
    for (uint32_t i = 1; i < 1000; ++i) {
        if (SDL_GetWindowFromID(i))
            nId = i;
    }
    return nId;
}

void PushKey(uint32_t nWindow, SDL_Keycode nKey, bool bDown, bool bRepeat = false)
{
    SDL_Event e{};
    e.type = bDown ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = nWindow;
    e.key.state = bDown ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = bRepeat ? 1 : 0;
    e.key.keysym.sym = nKey;
    SDL_PushEvent(&e);
}

void PushMouse(uint32_t nWindow, Uint32 nType, int x, int y)
{
    SDL_Event e{};
    e.type = nType;
    if (nType == SDL_MOUSEMOTION) {
        e.motion.windowID = nWindow;
        e.motion.x = x;
        e.motion.y = y;
        e.motion.state = SDL_BUTTON_LMASK;
    } else {
        e.button.windowID = nWindow;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
}

// Hands every queued input message to the key and pen paths, as the window procedure does.
void DispatchInput()
{
    ZQMSG msg;
    while (ZQOSPeekMessage(&msg)) {
        ZQOSGetMessage(&msg);
        if (msg.nMessage == WM_KEYDOWN || msg.nMessage == WM_KEYUP)
            ZQKeyInput(msg.nMessage, msg.wParam, msg.lParam);
        else if (msg.nMessage == WM_LBUTTONDOWN || msg.nMessage == WM_LBUTTONUP ||
                 msg.nMessage == WM_MOUSEMOVE)
            ZQPenInput(msg.hWnd, msg.nMessage, msg.wParam, msg.lParam);
    }
}
} // namespace

TEST(INPUTFROMSDL, KeysAndMouseReachTheScreen)
{
    ZQSetProgramFolder(MakeTestFolder("sdlinput").c_str());
    ZQIdentifyDevice("PC_EMU");
    ZQLoadKeyMap(); // none: the desktop rules
    TESTMAINWINDOW window;
    uint32_t nWindow = NewestSdlWindow();
    if (!nWindow)
        GTEST_SKIP() << "headless: no SDL window, so no SDL input (run under xvfb-run)";
    SDLSCREEN screen;
    theScreen = &screen;
    DispatchInput(); // whatever the window's creation queued
    aDelivered.clear();

    struct KEYCASE {
        SDL_Keycode nSdlKey;
        int nDeviceKey; // 0: dropped
    };
    static const KEYCASE aKeys[] = {
        {SDLK_RETURN, 13}, {SDLK_BACKSPACE, 8}, {SDLK_a, 'A'},           {SDLK_z, 'Z'},
        {SDLK_0, '0'},     {SDLK_9, '9'},       {SDLK_LEFT, 37},         {SDLK_UP, 38},
        {SDLK_RIGHT, 39},  {SDLK_DOWN, 40},     {SDLK_SPACE, 32},        {SDLK_F1, 112},
        {SDLK_F12, 123},   {SDLK_F13, 124},     {SDLK_LEFTBRACKET, 219}, {SDLK_RIGHTBRACKET, 221},
        {SDLK_LGUI, 0},    {SDLK_F21, 0},       {SDLK_F23, 0},           {SDLK_F24, 0},
        {SDLK_ESCAPE, 0},  {SDLK_LSHIFT, 0},
    };
    for (const KEYCASE& c : aKeys) {
        SCOPED_TRACE(SDL_GetKeyName(c.nSdlKey));
        aDelivered.clear();
        PushKey(nWindow, c.nSdlKey, true);
        PushKey(nWindow, c.nSdlKey, true, true); // auto-repeat
        PushKey(nWindow, c.nSdlKey, false);
        DispatchInput();
        std::vector<DELIVERY> aExpected;
        if (c.nDeviceKey)
            aExpected = {{1, c.nDeviceKey, 0}, {2, c.nDeviceKey, 0}};
        EXPECT_EQ(aDelivered, aExpected);
    }
    EXPECT_EQ(screen.nKeyMask, 0u);

    aDelivered.clear();
    PushMouse(nWindow, SDL_MOUSEBUTTONDOWN, 30, 40);
    PushMouse(nWindow, SDL_MOUSEMOTION, 41, 51);
    PushMouse(nWindow, SDL_MOUSEBUTTONUP, 41, 51);
    DispatchInput();
    std::vector<DELIVERY> aTap = {{4, 30, 40}, {5, 30, 40}};
    EXPECT_EQ(aDelivered, aTap) << "an 11-pixel move is no drag";
    theScreen = nullptr;
    ZQSetProgramFolder("");
}

int ZQOSVirtualKeyOf(int nSdlKey); // zqos_keys_linux.cpp

// The translation itself needs no window, so it is checked on every run, headless too.
TEST(INPUTFROMSDL, KeySymbolsBecomeVirtualKeyNumbers)
{
    struct KEYCASE {
        SDL_Keycode nSdlKey;
        int nVirtualKey; // 0: the engine has no number for it
    };
    static const KEYCASE aKeys[] = {
        {SDLK_LEFT, 37},    {SDLK_UP, 38},           {SDLK_RIGHT, 39},
        {SDLK_DOWN, 40},    {SDLK_F1, 112},          {SDLK_F12, 123},
        {SDLK_F13, 124},    {SDLK_F24, 135},         {SDLK_BACKSPACE, 8},
        {SDLK_RETURN, 13},  {SDLK_LSHIFT, 16},       {SDLK_RSHIFT, 16},
        {SDLK_ESCAPE, 27},  {SDLK_SPACE, 32},        {SDLK_0, '0'},
        {SDLK_9, '9'},      {SDLK_a, 'A'},           {SDLK_z, 'Z'},
        {SDLK_LGUI, 91},    {SDLK_LEFTBRACKET, 219}, {SDLK_RIGHTBRACKET, 221},
        {SDLK_CAPSLOCK, 0}, {SDLK_UNKNOWN, 0},
    };
    for (const KEYCASE& c : aKeys) {
        SCOPED_TRACE(SDL_GetKeyName(c.nSdlKey));
        EXPECT_EQ(ZQOSVirtualKeyOf(c.nSdlKey), c.nVirtualKey);
    }
}
