#include "src/main/screenapp.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquiapp.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/base/tools/zqtools.h"

ScreenApp::ScreenApp() : lScreens(1) {}

ScreenApp::~ScreenApp()
{
    for (int i = 0; i < lScreens.GetCount(); i++) {
        if (theScreen == lScreens[i])
            theScreen = nullptr;
    }
    // Screens are UI objects: each ends with its last reference.
    while (lScreens.GetCount() > 0) {
        ZQUISCREEN* pScreen = lScreens[lScreens.GetCount() - 1];
        lScreens.bAutoDelete = 0;
        lScreens.RemoveItem(pScreen);
        lScreens.bAutoDelete = 1;
        pScreen->Deactivate();
        pScreen->Release();
    }
}

void ScreenApp::AddScreen(ZQUISCREEN* pScreen)
{
    pScreen->pApplication = this;
    lScreens.bAutoDelete = 0; // released, never deleted by the list
    lScreens.Add(pScreen);
}

ZQUISCREEN* ScreenApp::FindScreen(const char* szName) const
{
    for (int i = 0; i < lScreens.GetCount(); i++) {
        if (lScreens[i]->pName && ZQStrICmpA(lScreens[i]->pName, szName) == 0)
            return lScreens[i];
    }
    return nullptr;
}

int ScreenApp::SwitchTo(const char* szScreen, const char* szState)
{
    ZQUISCREEN* pNext = FindScreen(szScreen);
    if (!pNext)
        return 0;
    if (theScreen)
        theScreen->Deactivate();
    theScreen = pNext;
    pNext->Activate(szState);
    ZQResetClock();
    return 1;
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
