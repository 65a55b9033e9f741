#pragma once
// The application base: the program's named screens and exactly one current screen, and the
// hooks the window procedure and the main screen call on the application. The application
// owns its screens (UI objects: each ends with its last reference); main thread only.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/platform/linux/zqos.h" // the window messages OnSystemMessage takes

class ZQUISCREEN;

class ScreenApp
{
public:
    ScreenApp();
    // Releases every screen still listed (DeactivateAll first ends the current one).
    virtual ~ScreenApp();
    ScreenApp(const ScreenApp&) = delete;
    ScreenApp& operator=(const ScreenApp&) = delete;

    // The hooks, in the order the application replaces them; none does anything here.
    virtual void OnMinimize();
    virtual void OnResume(); // the window is back from being minimised
    virtual void OnHook3();
    virtual void OnHook4();
    virtual void OnSystemMessage(UINT nMessage, WPARAM wParam, LPARAM lParam);

    // Appends the screen (owned from now on) and records the application in it; returns 1.
    int AddScreen(ZQUISCREEN* pScreen);
    // The first listed screen whose name equals szName ignoring case, or null.
    ZQUISCREEN* FindScreen(const char* szName) const;
    // Both forget the screen's owner and take it out of the list without releasing it (the
    // caller holds it from then on); 0 for an unknown name or a null screen, else 1.
    int RemoveScreen(const char* szName);
    int RemoveScreenObject(ZQUISCREEN* pScreen);
    // Deactivates the current screen, makes the named one current (pCurrent and theScreen),
    // activates it with the state (null: its first) and makes its clock chains due at once.
    // 0 for an unknown name, changing nothing. The current screen itself is deactivated and
    // activated again.
    int SwitchTo(const char* szScreen, const char* szState);
    // Closes the main window; the shut-down follows.
    void Quit();
    // Ends the current screen (its engine-level state, then the screen), clears pCurrent and
    // theScreen, and releases every listed screen.
    void DeactivateAll();

    listof<ZQUISCREEN> lScreens; // owned; in the order added
    ZQUISCREEN* pCurrent;        // the current screen, or null
};

// Registers the application's screen list with the UI framework (the hooks of zquiapp.h).
void AppRegisterScreenHooks();
