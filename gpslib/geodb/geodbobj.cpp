/*
 * Manages the memory blocks behind cached objects and unpacks a map's style text. The bIsRaw flag
 * decides which allocator takes a block back, so it must match the block's origin.
 */
#include "gpslib/geodb/geodbobj.h"

#include "gpslib/geodb/lzmablock.h"
#include "lumora/platform/zqmemory.h"

GEODBRAW::~GEODBRAW()
{
    if (bIsRaw)
        GmmFreeDirect(pvData);
    else
        ZQFree(pvData);
}

void GEODBRAW::SetData(void* pData, int bRaw)
{
    pvData = pData;
    bIsRaw = bRaw;
}

void GEODBRAW::AttachData(void* pData)
{
    ZQASSERT(!pvData);
    pvData = pData;
    bIsRaw = 0;
}

void* GEODBRAW::DetachData()
{
    ZQASSERT(!bIsRaw);
    void* pData = pvData;
    pvData = nullptr;
    return pData;
}

STYLEBLOCK::~STYLEBLOCK()
{
    ZQFree(pText);
}

void STYLEBLOCK::Load(DBFile*, const GEODBRAW* pCopy)
{
    nSize = sizeof(*this);
    if (!pCopy || pCopy->nSize == 0)
        return;
    GEODBRAW* pUnpacked = UnpackRawBlock(pCopy);
    if (!pUnpacked)
        return;
    nTextLength = pUnpacked->nSize;
    // The text takes over the block, so deleting the unpacked object below does not free it.
    pText = static_cast<char*>(pUnpacked->DetachData());
    nSize += nTextLength;
    delete pUnpacked;
}
