#pragma once
// What the UI framework needs of the program above it: the main window's services (its
// handle, title, command message, hiding, closing, the pen-down point, the debug console's
// text) and the application's small services (double-resolution mode, interface sounds,
// the dedicated-device flag, the release text). The framework never includes the shell or
// the application; they register these hooks at start (ZQUISetHost), and tests install
// fakes. A hook left null answers as a program without that service: no window, single
// resolution, no sound, not a dedicated device, an empty release text.
#include "lumora/platform/linux/zqos.h"

struct ZQUIHOST {
    ZQHWND (*pfnGetMainWindow)(); // owner of the framework's message boxes
    void (*pfnSetMainWindowTitle)(const char16_t* pTitle);
    void (*pfnPostCommand)(int nCommand); // the main window's command message 11025
    void (*pfnHideMainWindow)();
    void (*pfnPostClose)();
    void (*pfnGetPenDownPoint)(int* pX, int* pY); // (-1, -1) while the pen is up
    void (*pfnSetDebugText)(const char16_t* pText);
    int (*pfnIsDoubleResolution)(); // the display is 480 pixels wide or high
    void (*pfnPlayUISound)(int nType, const char* szName);
    int (*pfnIsPNADevice)();
    const char* (*pfnGetReleaseText)();
};

// Installs the hooks (copied); null clears them all.
void ZQUISetHost(const ZQUIHOST* pHost);
const ZQUIHOST& ZQUIGetHost();

// The services as the framework calls them; each answers the least form when its hook is
// not set.
ZQHWND ZQUIMainWindow();
void ZQUISetMainWindowTitle(const char16_t* pTitle);
void ZQUIPostCommand(int nCommand);
void ZQUIHideMainWindow();
void ZQUIPostClose();
void ZQUIGetPenDownPoint(int* pX, int* pY);
void ZQUISetDebugText(const char16_t* pText);
int IsDoubleResolution();
void PlayUISound(int nType, const char* szName);
int IsPNADevice();
const char* ZQUIReleaseText();

// The check of a coordinate text being typed (kind 1 latitude, 2 longitude), which may
// rewrite a typed apostrophe in place; non-zero when the text is acceptable so far. The
// settings subsystem registers it; without it no coordinate text is accepted.
typedef int (*ZQUICOORDINATECHECK)(char16_t* pText, int nKind);
void ZQUISetCoordinateCheck(ZQUICOORDINATECHECK pfnCheck);
int ZQUICheckCoordinateText(char16_t* pText, int nKind);
