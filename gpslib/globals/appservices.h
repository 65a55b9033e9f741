#pragma once
// What the settings ask of the application above them: the restart marker, the backlight
// flag, the theme switch and the screen-model test. The application registers its answers
// at start (SetAppServiceHooks); until then the settings' own least forms answer. Main
// thread only.

// Set to 3 by the application when it starts again after the user database was restored
// from its backup; LoadSettings reads and clears it.
extern int nAppRestartMarker;
// Whether the backlight control keeps the light off by the user's value
// (vBackLightCustomOff); set by LoadDeviceSettings.
extern int bAppBacklightFlag;

struct APPSERVICEHOOKS {
    void (*pfnSetDayNight)(int bNight); // switch the interface theme: "night" or "daylight"
    int (*pfnIsDeviceModelScreen)();    // the screen mode is one of the device firm's models
};
// Installs the hooks (copied); null restores the least forms.
void SetAppServiceHooks(const APPSERVICEHOOKS* pHooks);

// Switches the interface theme; without a hook the choice is only logged.
void AppSetDayNight(int bNight);
// Without a hook: 0 (the desktop screen modes are not the firm's).
int AppIsDeviceModelScreen();
// The edition test: a screen model of the firm, or the state's edition flag.
int AppIsDeviceModelOrFlag(int bEditionFlag);
