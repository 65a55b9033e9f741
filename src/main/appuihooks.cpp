/*
 * Connects the UI framework to the application by filling a table of function pointers and handing
 * it to ZQUISetHost. Through it a sound request reaches the sound system, a command is posted to
 * the main window, and state titles and pen diagnostics go to the trace and the console.
 * AppRegisterUiHooks needs the display's size and a loaded "sys.txt", because it works out the
 * resolution mode and the release text once and the hooks then answer from those stored values.
 */
#include "src/main/appuihooks.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/coordtext.h"
#include "lumora/base/tools/zqiniread.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiobject.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/shell/zqconsole_linux.h"
#include "lumora/platform/linux/shell/zqkeymap.h"
#include "lumora/platform/linux/zqos.h"
#include "src/main/gpsapp.h"
#include "src/main/screenapp.h"
#include "src/sound/soundsystem.h"

#include <string>

int bSuppressUISound = 0;
static int bDoubleResolution = 0;

struct UISOUND {
    int nType;
    const char* szName;
};

// Types may share a sound; a type not listed, such as 7, has none.
static const UISOUND aUISounds[] = {
    {0, "!button"},   {1, "!button"},   {2, "!button"},    {3, "!key"},     {13, "!key"},
    {4, "!invalid"},  {18, "!invalid"}, {5, "!success"},   {6, "!success"}, {8, "!checkon"},
    {9, "!checkoff"}, {10, "!radio"},   {11, "!ding"},     {12, "!ding"},   {15, "!ding"},
    {16, "!ding"},    {14, "!back"},    {17, "!mapclick"},
};

const char* AppUISoundName(int nType)
{
    for (const UISOUND& s : aUISounds) {
        if (s.nType == nType)
            return s.szName;
    }
    return nullptr;
}

void AppPlayUISound(int nType, const char* szName)
{
    if (!theScreen)
        return;
    // Judged by the type alone: a sound given by name is held back too unless its type is 4.
    if (bSuppressUISound) {
        if (nType != 4)
            return;
        bSuppressUISound = 0;
    }
    const char* szSound = szName ? szName : AppUISoundName(nType);
    if (!szSound)
        return;
    // Traced before the sound system is checked, so the name appears even when there is none to
    // play it.
    ZQUITrace("PlayUISound: %s\n", szSound);
    if (theSoundSystem)
        theSoundSystem->PlaySound(szSound);
}

static void PostCommand(int nCommand)
{
    ZQOSPostMessage(ZQGetMainWindow(), ZQ_WM_PC_COMMAND, WPARAM(nCommand), 0);
}

// The screen names its state as the window's title; on the desktop that title is the window's
// caption, which names the program for the user: the state goes to the trace instead.
static void SetTitle(const char16_t* pTitle)
{
    std::string s;
    // The trace takes narrow text, so each unit from 128 up becomes one "?".
    for (const char16_t* p = pTitle; p && *p; p++)
        s += char(*p < 128 ? *p : '?');
    ZQUITrace("State title: %s\n", s.c_str());
}

// The console's dump shows the screen's latest pen diagnostics alone.
static void SetDebugText(const char16_t* pText)
{
    if (!ZQConsoleExists())
        return;
    ZQConsoleClearDump();
    ZQConsoleAppendLine(pText);
}

static int IsDoubleResolutionMode()
{
    return bDoubleResolution;
}

static int IsPNADeviceHook()
{
    // Read at each call, because AppSetDeviceVariables sets bPNA after the hooks are registered.
    return bPNA;
}

// The release text of "sys.txt", read once at start; REPLACETAGS shows its translation.
static std::string sReleaseText;

static const char* ReleaseText()
{
    // The pointer holds until AppRegisterUiHooks assigns the text again.
    return sReleaseText.c_str();
}

void AppRegisterUiHooks(int nDisplayWidth, int nDisplayHeight)
{
    // Either side counts: 480x640 and 640x480 give 1, 240x320 gives 0.
    bDoubleResolution = nDisplayWidth == 480 || nDisplayHeight == 480;
    sReleaseText =
        theSysIni ? theSysIni->GetString("Zerv Navigation Software 2006", "release", nullptr, 0, 0)
                  : "Zerv Navigation Software 2006";
    // Zeroed first, so a service not set below stays null.
    ZQUIHOST host = {};
    host.pfnGetMainWindow = ZQGetMainWindow;
    host.pfnSetMainWindowTitle = SetTitle;
    host.pfnPostCommand = PostCommand;
    host.pfnHideMainWindow = ZQHideMainWindow;
    host.pfnPostClose = ZQPostClose;
    host.pfnSetDebugText = SetDebugText;
    host.pfnGetPenDownPoint = ZQGetPenDownPoint;
    host.pfnIsDoubleResolution = IsDoubleResolutionMode;
    host.pfnPlayUISound = AppPlayUISound;
    host.pfnIsPNADevice = IsPNADeviceHook;
    host.pfnGetReleaseText = ReleaseText;
    ZQUISetHost(&host);
    RegisterCoordinateTextCheck();
    AppRegisterScreenHooks();
}
