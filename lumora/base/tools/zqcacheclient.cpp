/*
 * Passes each client call through one static table of function pointers, testing each pointer on
 * its own before use, so a partly filled table works too.
 */
#include "lumora/base/tools/zqcacheclient.h"

static ZQCACHEHOOKS theHooks = {nullptr, nullptr, nullptr, nullptr};

void ZQSetCacheClientHooks(const ZQCACHEHOOKS* pHooks)
{
    theHooks = pHooks ? *pHooks : ZQCACHEHOOKS{nullptr, nullptr, nullptr, nullptr};
}

ZQCACHEENTRY* AppCacheAddClient(ZQCACHECLIENT* pClient, size_t nBytes)
{
    return theHooks.pfnAdd ? theHooks.pfnAdd(pClient, nBytes) : nullptr;
}

void AppCacheRemoveClient(ZQCACHEENTRY* pEntry)
{
    // A null entry, as a hookless add returns, stops here.
    if (theHooks.pfnRemove && pEntry)
        theHooks.pfnRemove(pEntry);
}

void AppCacheTouchClient(ZQCACHEENTRY* pEntry)
{
    if (theHooks.pfnTouch && pEntry)
        theHooks.pfnTouch(pEntry);
}

void AppCachePurgeClients()
{
    if (theHooks.pfnPurge)
        theHooks.pfnPurge();
}
