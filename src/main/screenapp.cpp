/*
 * Keeps a list of named screens and switches the engine between them. AddScreen puts a screen in
 * the list, SwitchTo finds it by name and makes it both pCurrent and the engine's theScreen, and
 * DeactivateAll undoes both and releases what is still listed. Screens live by reference count, so
 * the list's own deletion is turned off before it is changed. The static functions at the end let
 * the UI framework walk the same list.
 */
#include "src/main/screenapp.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/modules/zqui/zquiapp.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"

ScreenApp::ScreenApp() : lScreens(1), pCurrent(nullptr) {}

ScreenApp::~ScreenApp()
{
    // After an earlier DeactivateAll the list is empty and pCurrent null, so this second call does
    // nothing.
    DeactivateAll();
}

void ScreenApp::OnMinimize() {}
void ScreenApp::OnResume() {}
void ScreenApp::OnHook3() {}
void ScreenApp::OnHook4() {}
void ScreenApp::OnSystemMessage(UINT, WPARAM, LPARAM) {}

int ScreenApp::AddScreen(ZQUISCREEN* pScreen)
{
    pScreen->pApplication = this;
    lScreens.bAutoDelete = 0; // released, never deleted by the list
    lScreens.Add(pScreen);
    return 1;
}

ZQUISCREEN* ScreenApp::FindScreen(const char* szName) const
{
    for (int i = 0; szName && i < lScreens.GetCount(); i++) {
        if (lScreens[i]->pName && ZQStrICmpA(lScreens[i]->pName, szName) == 0)
            return lScreens[i];
    }
    return nullptr;
}

int ScreenApp::RemoveScreen(const char* szName)
{
    ZQUISCREEN* pScreen = FindScreen(szName);
    return pScreen ? RemoveScreenObject(pScreen) : 0;
}

int ScreenApp::RemoveScreenObject(ZQUISCREEN* pScreen)
{
    if (!pScreen)
        return 0;
    pScreen->pApplication = nullptr;
    lScreens.bAutoDelete = 0;
    lScreens.RemoveItem(pScreen);
    if (pCurrent == pScreen)
        pCurrent = nullptr;
    return 1;
}

int ScreenApp::SwitchTo(const char* szScreen, const char* szState)
{
    // Looked up before anything is touched, so an unknown name leaves the current screen running.
    ZQUISCREEN* pNext = FindScreen(szScreen);
    if (!pNext)
        return 0;
    if (pCurrent)
        pCurrent->Deactivate();
    pCurrent = pNext;
    theScreen = pNext;
    pNext->Activate(szState);
    ZQResetClock();
    return 1;
}

void ScreenApp::Quit()
{
    ZQPostClose();
}

void ScreenApp::DeactivateAll()
{
    if (pCurrent) {
        // Seen through the base class, so that pCurrentState is the engine's member. That state
        // ends before its screen, and the pointer is cleared so that the screen's own Deactivate
        // no longer finds it.
        ZQSCREEN* pEngineScreen = pCurrent;
        if (pEngineScreen->pCurrentState) {
            pEngineScreen->pCurrentState->Deactivate();
            pEngineScreen->pCurrentState = nullptr;
        }
        pCurrent->Deactivate();
        if (theScreen == pCurrent)
            theScreen = nullptr;
        pCurrent = nullptr;
    }
    while (lScreens.GetCount() > 0) {
        ZQUISCREEN* pScreen = lScreens[lScreens.GetCount() - 1];
        if (theScreen == pScreen)
            theScreen = nullptr;
        lScreens.bAutoDelete = 0;
        // Out of the list and without an owner before Release, which may destroy the screen; the
        // pointer is not used after it.
        lScreens.RemoveItem(pScreen);
        pScreen->pApplication = nullptr;
        pScreen->Release();
    }
}

static int ScreenCount(ScreenApp* pApp)
{
    return pApp->lScreens.GetCount();
}

static ZQUISCREEN* ScreenAt(ScreenApp* pApp, int n)
{
    return n >= 0 && n < pApp->lScreens.GetCount() ? pApp->lScreens[n] : nullptr;
}

void AppRegisterScreenHooks()
{
    ZQUIAPPHOOKS hooks = {ScreenCount, ScreenAt};
    ZQUISetAppHooks(&hooks);
}
