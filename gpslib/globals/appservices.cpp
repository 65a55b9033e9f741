/*
 * Passes theme switches and the screen-model test to hooks that the application installs; while a
 * hook is null, the theme choice is only logged and the test answers 0.
 */
#include "gpslib/globals/appservices.h"

#include "gpslib/globals/appglobals.h"

int nAppRestartMarker = 0;
int bAppBacklightFlag = 0;

static APPSERVICEHOOKS hooks = {nullptr, nullptr};

void SetAppServiceHooks(const APPSERVICEHOOKS* pHooks)
{
    hooks = pHooks ? *pHooks : APPSERVICEHOOKS{nullptr, nullptr};
}

void AppSetDayNight(int bNight)
{
    if (hooks.pfnSetDayNight) {
        hooks.pfnSetDayNight(bNight);
        return;
    }
    DebugPrint(u"Theme: %S", bNight ? "night" : "daylight");
}

int AppIsDeviceModelScreen()
{
    return hooks.pfnIsDeviceModelScreen ? hooks.pfnIsDeviceModelScreen() : 0;
}

int AppIsDeviceModelOrFlag(int bEditionFlag)
{
    // Either answer suffices: screen 0 with flag 1 gives 1.
    return AppIsDeviceModelScreen() || bEditionFlag;
}
