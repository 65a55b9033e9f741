#pragma once
// The objects of the map database's object cache. Every record read from a map (and the few
// map-wide tables) is a GEODBOBJ found by its OBJID; the cache owns it, callers hold it by its
// reference count (GEODB::GetObject, GEODB::ReleaseObject). GEODBRAW holds raw bytes: the
// header block, the 8192-byte pages and the temporary section copies of a load. Main thread
// only.
#include "gpslib/geodb/mapformat.h"

class ZQCACHECLIENT;

class GEODBOBJ
{
public:
    GEODBOBJ() = default;
    virtual ~GEODBOBJ() = default;
    GEODBOBJ(const GEODBOBJ&) = delete;
    GEODBOBJ& operator=(const GEODBOBJ&) = delete;

    // Called on every object still cached when the cache is destroyed, before it is deleted.
    virtual void OnCacheDestroy() {}

    OBJID nId = 0;
    int nRefCnt = 1;
    DWORD nSize = 0;                  // bytes the object accounts for in the cache
    GEODBOBJ* pHeapNext = nullptr;    // toward the oldest end of the garbage heap
    GEODBOBJ* pHeapPrevious = nullptr; // toward the newest end
};

// Raw bytes. The block comes from the page manager (bIsRaw, pages) or from the engine heap
// (section copies, which carry 4 spare bytes after nSize for the bit reader).
class GEODBRAW : public GEODBOBJ
{
public:
    GEODBRAW() = default;
    ~GEODBRAW() override;

    void SetData(void* pData, int bRaw);
    void AttachData(void* pData); // the object must hold no data yet
    void* DetachData();           // heap blocks only; the caller owns the block then
    const BYTE* GetBytes() const { return static_cast<const BYTE*>(pvData); }

    void* pvData = nullptr;
    int bIsRaw = 0;
};

// The cache's entry for rendered content of the engine (id OBJID_CACHECLIENT, reference count
// 0, never in a tree, only on the garbage heap).
struct ZQCACHEENTRY : public GEODBOBJ {
    explicit ZQCACHEENTRY(ZQCACHECLIENT* pOwner) : pClient(pOwner) {}
    ZQCACHECLIENT* pClient; // not owned
};

// The text of a map's own drawing-style section, unpacked (kind 0 index 1). No text when the
// section is empty or cannot be unpacked.
class STYLEBLOCK : public GEODBOBJ
{
public:
    ~STYLEBLOCK() override;
    void Load(class DBFile* pFile, const GEODBRAW* pCopy);

    char* pText = nullptr;  // owned (ZQFree); followed by 4 zero bytes
    DWORD nTextLength = 0; // bytes
};
