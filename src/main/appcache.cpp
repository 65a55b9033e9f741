#include "src/main/appcache.h"

#include "lumora/modules/zqui/zquilayer.h"

namespace
{
// One entry; a plain doubly linked list, so that nothing of the cache outlives the engine's
// allocator at exit (every layer removes its entry before it ends).
struct UICLIENT {
    ZQUILAYER* pLayer; // not held
    int nSize;         // bytes
    UICLIENT* pPrev;
    UICLIENT* pNext;
};
UICLIENT* pOldest = nullptr; // least recently used
UICLIENT* pNewest = nullptr;
int nBytes = 0;

void Unlink(UICLIENT* p)
{
    (p->pPrev ? p->pPrev->pNext : pOldest) = p->pNext;
    (p->pNext ? p->pNext->pPrev : pNewest) = p->pPrev;
    p->pPrev = p->pNext = nullptr;
}

void LinkNewest(UICLIENT* p)
{
    p->pPrev = pNewest;
    p->pNext = nullptr;
    (pNewest ? pNewest->pNext : pOldest) = p;
    pNewest = p;
}
} // namespace

void* AppUiCacheAdd(ZQUILAYER* pLayer, int nSize)
{
    UICLIENT* p = new UICLIENT{pLayer, nSize, nullptr, nullptr};
    if (!p)
        return nullptr;
    LinkNewest(p);
    nBytes += nSize;
    return p;
}

void AppUiCacheRemove(void* pEntry)
{
    UICLIENT* p = static_cast<UICLIENT*>(pEntry);
    if (!p)
        return;
    Unlink(p);
    nBytes -= p->nSize;
    delete p;
}

void AppUiCacheTouch(void* pEntry)
{
    UICLIENT* p = static_cast<UICLIENT*>(pEntry);
    if (!p || p == pNewest)
        return;
    Unlink(p);
    LinkNewest(p);
}

void AppUiCachePurge()
{
    while (pOldest) {
        UICLIENT* p = pOldest;
        ZQUILAYER* pLayer = p->pLayer;
        AppUiCacheRemove(p);
        pLayer->FreeResources(); // the layer forgets its entry
    }
}

int AppUiCacheBytes()
{
    return nBytes;
}

ZQUILAYER* AppUiCacheOldest()
{
    return pOldest ? pOldest->pLayer : nullptr;
}
