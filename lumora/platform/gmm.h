#pragma once
// The page manager: one reserved range of 256 MB cut into 64 regions of 4 MB, handing out
// blocks of whole 4 KB pages inside a region, first fit, committing pages as blocks are
// made and decommitting them as they go. Region 0 holds the page maps of regions 1 to 63.
// One instance per process (GmmInit) serves the engine; tests make their own. Not locked:
// the small-block heap calls it under its lock. A refused request answers null and leaves
// maps and counts as they were.
#include "lumora/platform/linux/gmm_osl_linux.h"

const int GMM_MAXMEMORYINMB = 256;
const int GMM_REGION_COUNT = 64;
const int GMM_REGION_PAGES = 1024;
const size_t GMM_REGION_BYTES = GMM_REGION_PAGES * GMM_PAGE_BYTES;
const size_t GMM_MAX_BLOCK_BYTES = GMM_REGION_BYTES; // one block never outgrows a region

class GMM : public GMM_OSL
{
public:
    constexpr GMM() = default;

    bool Init();
    void Done();

    // Page map entry of a global page: 0 free, -1 last page of its block, else the next
    // page's global number. A region without a map reads as free.
    int GetMapEntry(int nGlobalPage) const;
    // Free pages of region r (1,024 once its map is made); 0 while it has no map.
    DWORD GetRegionFreeCount(int r) const { return aRegions[r].nFree; }
    bool HasRegionMap(int r) const { return aRegions[r].pMap != nullptr; }
    // Global page number of an address inside the range.
    int PageOf(const void* p) const;

    // Whole pages for nSize bytes: 0xCC over the bytes asked for, 0xDD to the page end
    // (without bFill, for a caller that writes before it reads: whatever they held). Null
    // over 4 MB, when no region has room, or when a budget refuses.
    void* Alloc(size_t nSize, bool bFill = true);
    void Free(void* pBlock);
    // Keeps the block where it can (shrink, or grow into free pages after it), else moves.
    void* Realloc(void* pBlock, size_t nSize);

private:
    struct REGION {
        int32_t* pMap = nullptr; // GMM_REGION_PAGES entries, page r of region 0
        DWORD nFree = 0;         // free pages of the region
        int nFirstFree = 0;      // every page below this one is used
    };

    void* AllocRun(int nPages, int* pFirstPage, GMMFILL eFill);
    bool FindRun(int nPages, int* pRegion, int* pStart);
    int FirstFit(REGION& region, int nPages);
    bool MakeMap(int r);
    void ReleaseMap(int r);
    bool MarkRun(int nFirstPage, int nPages);
    void ClearPage(int nGlobalPage, bool bReleaseEmptyMap);
    bool FreeInOneRegion(int nFirstPage);
    void ChangeFreeCount(int r, int nDelta);
    bool ArePagesFree(int nFirstPage, int nPages) const;
    void* GrowInPlace(void* pBlock, int nLastPage, int nMore);
    void* Move(void* pBlock, int nFirstPage, int nHave, int nPages, size_t nSize);
    void CutAfter(int nKeepLast);
    int32_t& Entry(int nGlobalPage)
    {
        return aRegions[nGlobalPage / GMM_REGION_PAGES].pMap[nGlobalPage % GMM_REGION_PAGES];
    }

    REGION aRegions[GMM_REGION_COUNT];
};
