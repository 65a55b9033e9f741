#pragma once
// Rendered content that the engine keeps while memory allows: an owner (a UI layer) announces
// it to the application's object cache, which orders it with the cached map objects and, when
// memory runs short or the cache is purged, asks the owner to free it. The cache registers
// its four operations while it exists; without them the forwarders do nothing (adding gives
// none). Main thread only.
#include <cstddef>

class ZQCACHECLIENT
{
public:
    virtual ~ZQCACHECLIENT() = default;
    // The cache dropped the owner's entry: free the content (the entry is gone already).
    virtual void FreeResources() = 0;
};

struct ZQCACHEENTRY; // the cache's entry for one client; opaque here

ZQCACHEENTRY* AppCacheAddClient(ZQCACHECLIENT* pClient, size_t nBytes);
void AppCacheRemoveClient(ZQCACHEENTRY* pEntry); // FreeResources is not called
void AppCacheTouchClient(ZQCACHEENTRY* pEntry);  // the content was used again
void AppCachePurgeClients();                     // every client frees its content

struct ZQCACHEHOOKS {
    ZQCACHEENTRY* (*pfnAdd)(ZQCACHECLIENT* pClient, size_t nBytes);
    void (*pfnRemove)(ZQCACHEENTRY* pEntry);
    void (*pfnTouch)(ZQCACHEENTRY* pEntry);
    void (*pfnPurge)();
};
// The cache registers its operations (copied); nullptr: none.
void ZQSetCacheClientHooks(const ZQCACHEHOOKS* pHooks);
