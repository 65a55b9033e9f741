/*
 * Drives the object cache of GEODB by hand, without opening a map file. Held puts in an object
 * with one reference, and ReleaseObject moves it to the garbage heap once that reference is gone.
 * There it can be found again by GetObject or evicted by FreeBytes, TrimCache and PurgeCache. The
 * tests follow this through the counters for objects, bytes and heap entries. Cache clients share
 * the heap and the byte count with map objects, so the order in which entries reach the heap
 * decides what goes first.
 */
#include <gtest/gtest.h>

#include "tests/gpslib/geodb/geodbtesting.h"

#include "lumora/base/tools/zqcacheclient.h"

#include <thread>

class GEODBCACHE : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        pDB.reset(new GEODB);
        pDB->InitCache(1 << 20);
    }
    // A held object of the kind and size, put into the cache as a loader would.
    GEODBOBJ* Held(DWORD nKind, DWORD nIndex, DWORD nSize)
    {
        // The cache owns the object after Insert, so the tests do not delete it. It starts with
        // one reference, which a single ReleaseObject gives back.
        GEODBOBJ* pObj = new GEODBOBJ;
        pObj->nId = MakeObjId(0, nKind, nIndex);
        pObj->nSize = nSize;
        pDB->Insert(pObj);
        return pObj;
    }
};

TEST_F(GEODBCACHE, AReleasedObjectIsFoundAgainWithoutLoading)
{
    GEODBOBJ* pObj = Held(GDBKIND_AREA, 1, 100);
    EXPECT_EQ(pDB->nObjectsOnGarbageHeap, 0);
    pDB->ReleaseObject(pObj);
    EXPECT_EQ(pDB->nObjectsOnGarbageHeap, 1);
    // The miss count is read just before the lookup, so the comparison does not depend on what
    // earlier calls counted.
    DWORD nMisses = pDB->nMisses;
    EXPECT_EQ(pDB->GetObject(MakeObjId(0, GDBKIND_AREA, 1)), pObj);
    EXPECT_EQ(pDB->nObjectsOnGarbageHeap, 0);
    EXPECT_EQ(pDB->nMisses, nMisses);
    EXPECT_EQ(pDB->nHits, 1u);
    // GetObject took a reference, so the count runs 1, 2, 1 and then 0 with the last release.
    pDB->AddRefObject(pObj);
    pDB->ReleaseObject(pObj);
    EXPECT_EQ(pDB->nObjectsOnGarbageHeap, 0) << "still held once";
    pDB->ReleaseObject(pObj);
}

TEST_F(GEODBCACHE, RecordListBlocksAreDeletedWhenGivenBack)
{
    GEODBOBJ* pObj = Held(GDBKIND_INDEXRECLIST, 3, 50);
    EXPECT_EQ(pDB->nObjectCount, 1);
    pDB->ReleaseObject(pObj);
    EXPECT_EQ(pDB->nObjectCount, 0);
    EXPECT_EQ(pDB->nUsedBytes, 0u);
    EXPECT_EQ(pDB->nObjectsOnGarbageHeap, 0);
}

TEST_F(GEODBCACHE, PurgeKeepsHeldObjectsAndTheBudget)
{
    GEODBOBJ* pA = Held(GDBKIND_AREA, 1, 10);
    GEODBOBJ* pB = Held(GDBKIND_AREA, 2, 20);
    GEODBOBJ* pHeld = Held(GDBKIND_GFXAREA, 1, 30);
    pDB->ReleaseObject(pA);
    pDB->ReleaseObject(pB);
    uint64_t nBudget = pDB->nBudget;
    pDB->PurgeCache();
    EXPECT_EQ(pDB->nObjectCount, 1);
    EXPECT_EQ(pDB->nUsedBytes, 30u);
    EXPECT_EQ(pDB->nBudget, nBudget);
    EXPECT_EQ(pDB->GetObject(pHeld->nId), pHeld);
    // Two releases are needed: one for the reference from Held and one for the lookup just above.
    pDB->ReleaseObject(pHeld);
    pDB->ReleaseObject(pHeld);
}

TEST_F(GEODBCACHE, FreeBytesEvictsFromTheOldestUntilEnoughIsFreed)
{
    const DWORD aSizes[] = {60000, 30000, 20000};
    for (DWORD i = 0; i < 3; i++)
        pDB->ReleaseObject(Held(GDBKIND_AREA, i + 1, aSizes[i]));
    // Eviction starts at the 60000 object, released first. 60000 + 30000 = 90000 is too little, so
    // the third goes as well, making 110000.
    EXPECT_TRUE(pDB->FreeBytes(100000));
    EXPECT_EQ(pDB->nObjectCount, 0) << "after two the sum is still below 100000";
    EXPECT_EQ(pDB->nObjectsOnGarbageHeap, 0);
    EXPECT_FALSE(pDB->FreeBytes(100000)) << "an empty heap frees nothing";

    for (DWORD i = 0; i < 3; i++)
        pDB->ReleaseObject(Held(GDBKIND_AREA, i + 1, aSizes[i]));
    EXPECT_TRUE(pDB->FreeBytes(60000));
    EXPECT_EQ(pDB->nObjectCount, 2) << "the oldest alone was enough";
    EXPECT_EQ(pDB->nUsedBytes, 50000u);
}

TEST_F(GEODBCACHE, TrimEvictsWhileOverBudget)
{
    pDB->InitCache(100);
    for (DWORD i = 0; i < 4; i++)
        pDB->ReleaseObject(Held(GDBKIND_AREA, i + 1, 40));
    EXPECT_EQ(pDB->nUsedBytes, 160u) << "releasing never trims";
    // Trimming stops as soon as the bytes fit the budget of 100: 160 to 120 is still over, 120 to
    // 80 is enough.
    pDB->TrimCache();
    EXPECT_EQ(pDB->nUsedBytes, 80u);
}

TEST_F(GEODBCACHE, TheMemoryHookWorksOnTheMainThreadOnly)
{
    pDB->ReleaseObject(Held(GDBKIND_AREA, 1, 10));
    int nOther = -1;
    // The join ends the thread before nOther is read, so a plain int will do.
    std::thread([&] { nOther = GeoDBPurgeMemory(1); }).join();
    EXPECT_EQ(nOther, 0);
    EXPECT_EQ(pDB->nObjectCount, 1);
    EXPECT_EQ(GeoDBPurgeMemory(1), 1);
    EXPECT_EQ(pDB->nObjectCount, 0);
}

namespace
{
struct TESTCLIENT : ZQCACHECLIENT {
    int nFreed = 0;
    void FreeResources() override { nFreed++; }
};
} // namespace

TEST_F(GEODBCACHE, ClientEntriesAreEvictedLikeMapObjects)
{
    TESTCLIENT client, other;
    ZQCACHEENTRY* pEntry = pDB->AddCacheClient(&client, 500);
    // The client entry was added before this release, which makes it the older of the two and the
    // first to be evicted.
    pDB->ReleaseObject(Held(GDBKIND_AREA, 1, 10));
    EXPECT_EQ(pDB->nUsedBytes, 510u);
    EXPECT_TRUE(pDB->FreeBytes(1)) << "the client entry is the tail";
    EXPECT_EQ(client.nFreed, 1);
    EXPECT_EQ(pDB->nUsedBytes, 10u);
    (void)pEntry;

    ZQCACHEENTRY* pHead = pDB->AddCacheClient(&other, 5);
    pDB->TouchCacheClient(pHead);
    EXPECT_EQ(pDB->pHeapHead, pHead) << "touching the head changes nothing";
    ZQCACHEENTRY* pSecond = pDB->AddCacheClient(&client, 7);
    // Adding pSecond pushed pHead off the front, so this touch really has to move the entry.
    pDB->TouchCacheClient(pHead);
    EXPECT_EQ(pDB->pHeapHead, pHead);
    pDB->RemoveCacheClient(pSecond);
    EXPECT_EQ(client.nFreed, 1) << "removing does not free";
    pDB->PurgeCacheClients();
    EXPECT_EQ(other.nFreed, 1);
    EXPECT_EQ(pDB->nObjectCount, 1) << "map objects stay on the heap";
    EXPECT_EQ(pDB->nUsedBytes, 10u);
}

TEST_F(GEODBCACHE, BrokenInvariantsAreFatal)
{
    GEODBOBJ* pObj = Held(GDBKIND_AREA, 1, 10);
    pDB->ReleaseObject(pObj);
    // EXPECT_DEATH runs its statement in a child process. The object here stays on the heap with
    // no references, ready for the next checks, and the stack object twin never enters this
    // process's cache.
    EXPECT_DEATH(pDB->ReleaseObject(pObj), "pObj->nRefCnt != 0");
    EXPECT_DEATH(pDB->AddRefObject(pObj), "pObj->nRefCnt");
    GEODBOBJ twin;
    twin.nId = pObj->nId;
    EXPECT_DEATH(pDB->Insert(&twin), "pVal");
}

TEST_F(GEODBCACHE, DestroyDeletesEverythingStillCached)
{
    Held(GDBKIND_AREA, 1, 10); // still held: deleted all the same
    pDB->ReleaseObject(Held(GDBKIND_GFXAREA, 1, 10));
    pDB->DestroyCache();
    EXPECT_EQ(pDB->nObjectCount, 0);
    EXPECT_EQ(pDB->nUsedBytes, 0u);
}
