// The object cache: one red-black tree per object kind (ordered by id), and the garbage heap, a
// list through the objects' heap links of every released object from the newest (head) to the
// oldest (tail). A released object stays in its tree, so the next request finds it without
// reading; eviction takes the tail. Client entries of the engine's rendered content live on the
// heap only.
#include "gpslib/geodb/geodb.h"

#include "lumora/base/libc/rbtree.h"
#include "lumora/base/tools/zqcacheclient.h"
#include "lumora/platform/zqmemory.h"

// Hands out reference-counted map objects by id and keeps released ones until their bytes are
// needed. GetObject asks Find, and on a miss loads the object and passes it to Insert; ReleaseLast
// puts it on the heap list or deletes it, depending on its kind. TrimCache and FreeBytes evict
// from the tail through EvictOldest. nUsedBytes covers objects in use as well as released ones.
// InitCache makes the trees that Find and Insert work on, so it has to come first.
DWORD anGeoDBLoadCount[20];
DWORD anGeoDBLoadBytes[20];

static int CompareIds(const void* pA, const void* pB, const void*)
{
    // Compared instead of subtracted: 0xFF800000 minus 1, forced into an int, would come out
    // negative and misorder the tree.
    OBJID a = static_cast<const GEODBOBJ*>(pA)->nId, b = static_cast<const GEODBOBJ*>(pB)->nId;
    return a < b ? -1 : a > b ? 1 : 0;
}

static bool IsClientEntry(const GEODBOBJ* pObj)
{
    return pObj->nId >= 0xFF800000u && ObjIdIndex(pObj->nId) == ObjIdIndex(OBJID_CACHECLIENT);
}

void GEODB::InitCache(DWORD nBudgetBytes)
{
    nBudget = nBudgetBytes;
    for (RBTREE*& pTree : apTrees) {
        if (!pTree)
            pTree = RbPoolInit(CompareIds, nullptr);
        ZQASSERT2(pTree, "Memory full!", nullptr);
    }
}

void GEODB::DestroyCache()
{
    // This evicts released objects and client entries, whose owners hear of it through
    // FreeResources. Objects still referenced stay in the trees and are deleted below all the
    // same, so no pointer to one stays valid after this call.
    PurgeCache();
    for (RBTREE*& pTree : apTrees) {
        if (!pTree)
            continue;
        // The tree must not change under an open list: collect first, then delete.
        valuelistof<GEODBOBJ*> lObjects;
        RBLIST* pList = RbPoolOpenList(pTree);
        while (GEODBOBJ* pObj = static_cast<GEODBOBJ*>(RbPoolReadList(pList)))
            lObjects.Add(pObj);
        RbPoolCloseList(pList);
        for (int i = 0; i < lObjects.GetCount(); i++) {
            GEODBOBJ* pObj = lObjects[i];
            pObj->OnCacheDestroy();
            delete pObj;
        }
        RbPoolDestroy(pTree);
        pTree = nullptr;
    }
    for (GEODBOBJ*& pRecent : apRecent)
        pRecent = nullptr;
    pHeapHead = pHeapTail = nullptr;
    nObjectCount = 0;
    nObjectsOnGarbageHeap = 0;
    nUsedBytes = 0;
}

GEODBOBJ* GEODB::Find(OBJID nId)
{
    GEODBOBJ*& pRecent = apRecent[RecentSlot(nId)];
    // Several ids can share a slot, so the id is compared before the slot is believed.
    if (pRecent && pRecent->nId == nId)
        return pRecent;
    probe.nId = nId;
    auto* pObj = static_cast<GEODBOBJ*>(RbPoolFind(&probe, apTrees[ObjIdKind(nId)]));
    if (pObj)
        pRecent = pObj;
    return pObj;
}

void GEODB::Insert(GEODBOBJ* pObj)
{
    BlockPoolGrow(); // the tree's nodes come from the block pool, which grows only on request
    nObjectCount++;
    // nSize must be final by now. RemoveFromCache subtracts the same field, and a change in
    // between would unbalance nUsedBytes.
    nUsedBytes += pObj->nSize;
    void* pVal = RbPoolSearch(pObj, apTrees[ObjIdKind(pObj->nId)]);
    ZQASSERT(pVal == pObj);
}

GEODBOBJ* GEODB::GetObject(OBJID nId, void* pExtra)
{
    int nKind = ObjIdKind(nId);
    if (nKind >= GDB_CACHED_KINDS)
        return nullptr;
    GEODBOBJ* pObj = Find(nId);
    if (pObj) {
        nHits++;
        // A count rising from 0 means the object was on the heap list. It must come off, or
        // eviction could delete it while in use.
        if (++pObj->nRefCnt == 1)
            Unlink(pObj);
        return pObj;
    }
    nMisses++;
    if (nKind == GDBKIND_RAWPAGE) {
        pObj = LoadRawPage(nId);
    } else {
        pObj = LoadObject(nId, pExtra);
        if (pObj) {
            int nStat = nKind > 16 ? 16 : nKind;
            anGeoDBLoadCount[nStat]++;
            anGeoDBLoadBytes[nStat] += pObj->nSize;
        }
    }
    // Inserted only after the load, which may itself have called GetObject for pages and helpers.
    // A null result is not remembered, so the next request tries again.
    if (pObj)
        Insert(pObj);
    return pObj;
}

void GEODB::ReleaseLast(GEODBOBJ* pObj)
{
    if (ObjIdKind(pObj->nId) < GDBKIND_INDEXRECLIST) {
        PushHead(pObj);
        return;
    }
    RemoveFromCache(pObj);
    delete pObj;
}

void GEODB::PushHead(GEODBOBJ* pObj)
{
    pObj->pHeapPrevious = nullptr;
    pObj->pHeapNext = pHeapHead;
    if (pHeapHead)
        pHeapHead->pHeapPrevious = pObj;
    else
        pHeapTail = pObj;
    pHeapHead = pObj;
    nObjectsOnGarbageHeap++;
}

void GEODB::Unlink(GEODBOBJ* pObj)
{
    // The object must be on the list. For one that is not, both links are null and the code below
    // would clear head and tail, losing the whole list.
    nObjectsOnGarbageHeap--;
    ZQASSERT(nObjectsOnGarbageHeap >= 0);
    if (pObj->pHeapPrevious)
        pObj->pHeapPrevious->pHeapNext = pObj->pHeapNext;
    else
        pHeapHead = pObj->pHeapNext;
    if (pObj->pHeapNext)
        pObj->pHeapNext->pHeapPrevious = pObj->pHeapPrevious;
    else
        pHeapTail = pObj->pHeapPrevious;
    pObj->pHeapNext = pObj->pHeapPrevious = nullptr;
}

void GEODB::RemoveFromCache(GEODBOBJ* pObj)
{
    nUsedBytes -= pObj->nSize;
    // A client entry is in no tree and was not counted in nObjectCount, so telling its owner is
    // all that is left. Deleting the entry is up to the caller.
    if (IsClientEntry(pObj)) {
        static_cast<ZQCACHEENTRY*>(pObj)->pClient->FreeResources();
        return;
    }
    nObjectCount--;
    void* pv = RbPoolDelete(pObj, apTrees[ObjIdKind(pObj->nId)]);
    ZQASSERT(pv == (void*)pObj);
    GEODBOBJ*& pRecent = apRecent[RecentSlot(pObj->nId)];
    if (pRecent == pObj)
        pRecent = nullptr;
}

void GEODB::EvictOldest()
{
    GEODBOBJ* pObj = pHeapTail;
    Unlink(pObj);
    RemoveFromCache(pObj);
    delete pObj;
}

void GEODB::TrimCache()
{
    // With 900 bytes used, a budget of 500 and tail objects of 300 and 200, two evictions leave
    // 400. An empty list also ends the loop, even above the budget.
    while (nUsedBytes > nBudget && pHeapTail)
        EvictOldest();
}

int GEODB::FreeBytes(size_t nBytes)
{
    uint64_t nFreed = 0;
    int bAny = 0;
    while (nFreed < nBytes && pHeapTail) {
        nFreed += pHeapTail->nSize;
        EvictOldest();
        bAny = 1;
    }
    return bAny;
}

void GEODB::PurgeCache()
{
    uint64_t nKeep = nBudget;
    nBudget = 0;
    TrimCache();
    nBudget = nKeep;
}

ZQCACHEENTRY* GEODB::AddCacheClient(ZQCACHECLIENT* pClient, size_t nBytes)
{
    ZQCACHEENTRY* pEntry = new ZQCACHEENTRY(pClient);
    if (!pEntry)
        return nullptr;
    pEntry->nId = OBJID_CACHECLIENT;
    pEntry->nRefCnt = 0;
    pEntry->nSize = DWORD(nBytes);
    PushHead(pEntry);
    nUsedBytes += pEntry->nSize;
    return pEntry;
}

void GEODB::RemoveCacheClient(ZQCACHEENTRY* pEntry)
{
    nUsedBytes -= pEntry->nSize;
    Unlink(pEntry);
    delete pEntry;
}

void GEODB::TouchCacheClient(ZQCACHEENTRY* pEntry)
{
    // No predecessor means the entry is already the head.
    if (!pEntry->pHeapPrevious)
        return;
    Unlink(pEntry);
    PushHead(pEntry);
}

void GEODB::PurgeCacheClients()
{
    GEODBOBJ* pObj = pHeapHead;
    while (pObj) {
        // Read first, because RemoveCacheClient deletes the entry.
        GEODBOBJ* pNext = pObj->pHeapNext;
        if (IsClientEntry(pObj)) {
            ZQCACHEENTRY* pEntry = static_cast<ZQCACHEENTRY*>(pObj);
            pEntry->pClient->FreeResources();
            RemoveCacheClient(pEntry);
        }
        pObj = pNext;
    }
}
