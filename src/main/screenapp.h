#pragma once
// The application's list of screens and the switch between them. FIXME: the least form the
// UI framework needs until the application object lands: screens are added in order, each
// learns its application, and SwitchTo makes one current. The application owns its screens;
// main thread only.
#include "lumora/base/libc/listof.h"

class ZQUISCREEN;

class ScreenApp
{
public:
    ScreenApp();
    virtual ~ScreenApp();
    ScreenApp(const ScreenApp&) = delete;
    ScreenApp& operator=(const ScreenApp&) = delete;

    // Appends the screen (owned from now on) and records the application in it.
    void AddScreen(ZQUISCREEN* pScreen);
    ZQUISCREEN* FindScreen(const char* szName) const;
    // Deactivates the current screen, makes the named one current (theScreen), activates it
    // with the state (null: its first) and restarts the clock chains. 0 for an unknown name.
    int SwitchTo(const char* szScreen, const char* szState);

    listof<ZQUISCREEN> lScreens; // owned; in the order added
};

// Registers the application's screen list with the UI framework (the hooks of zquiapp.h).
void AppRegisterScreenHooks();
