/*
 * Forwards the screen queries to a stored copy of the registered calls, answering no screens for a
 * null application or an unset call.
 */
#include "lumora/modules/zqui/zquiapp.h"

static ZQUIAPPHOOKS theAppHooks = {};

void ZQUISetAppHooks(const ZQUIAPPHOOKS* pHooks)
{
    theAppHooks = pHooks ? *pHooks : ZQUIAPPHOOKS{};
}

int ZQUIAppScreenCount(ScreenApp* pApp)
{
    return pApp && theAppHooks.pfnScreenCount ? theAppHooks.pfnScreenCount(pApp) : 0;
}

ZQUISCREEN* ZQUIAppScreen(ScreenApp* pApp, int n)
{
    return pApp && theAppHooks.pfnScreenAt ? theAppHooks.pfnScreenAt(pApp, n) : nullptr;
}
