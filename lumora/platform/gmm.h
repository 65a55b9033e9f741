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
    DWORD GetRegionFreeCount(int r) const
    {
        Settle();
        return aRegions[r].nFree;
    }
    bool HasRegionMap(int r) const
    {
        Settle();
        return aRegions[r].pMap != nullptr;
    }
    // Global page number of an address inside the range.
    int PageOf(const void* p) const
    {
        return int((static_cast<const BYTE*>(p) - GetBase()) / GMM_PAGE_BYTES);
    }
    // Whole pages for nSize bytes (at least one).
    static int PagesFor(size_t nSize)
    {
        return nSize == 0 ? 1 : int((nSize + GMM_PAGE_BYTES - 1) / GMM_PAGE_BYTES);
    }

    // Whole pages for nSize bytes: 0xCC over the bytes asked for, 0xDD to the page end
    // (without bFill, for a caller that writes before it reads: whatever they held). Null
    // over 4 MB, when no region has room, or when a budget refuses.
    void* Alloc(size_t nSize, bool bFill = true)
    {
        // The held block, taken again unfilled, is the heap's page round trip: inline.
        if (bHeld && !bFill && nSize <= GMM_MAX_BLOCK_BYTES && PagesFor(nSize) == last.nPages &&
            TakeHeld(last.nPages))
            return GetBase() + size_t(last.nFirstPage) * GMM_PAGE_BYTES;
        return AllocBlock(nSize, bFill);
    }
    // nPages whole pages, unfilled: Alloc(nPages pages, false) for callers that count in
    // pages (the heap's pages).
    void* AllocPages(int nPages)
    {
        if (bHeld && nPages == last.nPages && TakeHeld(nPages))
            return GetBase() + size_t(last.nFirstPage) * GMM_PAGE_BYTES;
        return AllocBlock(size_t(nPages) * GMM_PAGE_BYTES, false);
    }
    // The round trip's halves in a few instructions: the held block when it has nPages
    // pages and no budget needs asking again (else null, and nothing changed; AllocPages
    // does the rest); and the hold of a block given back (false where it cannot be held,
    // and nothing changed: Free releases it for real).
    void* TakeHeldPages(int nPages)
    {
        if (!bHeld || nPages != last.nPages || !HeldNeedsNoAsking())
            return nullptr;
        bHeld = false;
        nState = last.nAfter;
        return GetBase() + size_t(last.nFirstPage) * GMM_PAGE_BYTES;
    }
    bool Hold(void* pBlock)
    {
        if (!CanHold(PageOf(pBlock)))
            return false;
        bHeld = true;
        nState = last.nBefore;
        return true;
    }
    void Free(void* pBlock)
    {
        if (!Hold(pBlock))
            FreeBlock(PageOf(pBlock));
    }
    // Keeps the block where it can (shrink, or grow into free pages after it), else moves.
    void* Realloc(void* pBlock, size_t nSize);
    // Whether blocks are filled as they are made, grown and resized (0xCC, 0xDD, 0xDB, 0xDA):
    // on by default; the engine's instance fills only where the heap fills its blocks, as a
    // debugging aid, since every caller writes a block before it reads it.
    void SetFills(bool bOn) { bFills = bOn; }

    // The page layer's figures and its cache, as of every release done.
    DWORD GetCommittedPages() const
    {
        Settle();
        return GMM_OSL::GetCommittedPages();
    }
    int GetAvailablePages() const
    {
        Settle();
        return GMM_OSL::GetAvailablePages();
    }
    int GetFreePages() const
    {
        Settle();
        return GMM_OSL::GetFreePages();
    }
    DWORD GetTotalPages() const
    {
        Settle();
        return GMM_OSL::GetTotalPages();
    }
    DWORD GetCachedPages() const
    {
        Settle();
        return GMM_OSL::GetCachedPages();
    }
    void ReleaseCache()
    {
        Settle();
        GMM_OSL::ReleaseCache();
    }

private:
    static const int USED_WORDS = GMM_REGION_PAGES / 64;
    struct REGION {
        int32_t* pMap = nullptr; // GMM_REGION_PAGES entries, page r of region 0
        DWORD nFree = 0;         // free pages of the region
        int nFirstFree = 0;      // every page below this one is used
        // A bit per page, set while its map entry is not 0: first fit looks for a free run
        // 64 pages at a time instead of reading the map entry by entry.
        uint64_t aUsed[USED_WORDS] = {};
    };

    void* AllocRun(int nPages, int* pFirstPage, GMMFILL eFill);
    void* ReallocBlock(void* pBlock, size_t nSize);
    bool FindRun(int nPages, int* pRegion, int* pStart, bool* pMadeMap);
    int FirstFit(REGION& region, int nPages);
    static int NextFree(const REGION& region, int nFrom);
    static int NextUsed(const REGION& region, int nFrom, int nLimit);
    static void MarkUsed(REGION& region, int nStart, int nPages, bool bUsed);
    bool MakeMap(int r);
    void ReleaseMap(int r);
    bool MarkRun(int nFirstPage, int nPages);
    void ClearPage(int nGlobalPage, bool bReleaseEmptyMap);
    bool FreeInOneRegion(int nFirstPage, bool* pReleasedMap);
    void ChangeFreeCount(int r, int nDelta);
    bool ArePagesFree(int nFirstPage, int nPages) const;
    void* GrowInPlace(void* pBlock, int nLastPage, int nMore);
    void* Move(void* pBlock, int nFirstPage, int nHave, int nPages, size_t nSize);
    void CutAfter(int nKeepLast);
    int32_t& Entry(int nGlobalPage)
    {
        return aRegions[nGlobalPage / GMM_REGION_PAGES].pMap[nGlobalPage % GMM_REGION_PAGES];
    }

    // The maps take a new state number at every change. A block taken and given straight
    // back leaves them as they were, so the next request of the same size finds the same
    // run: the last search's answer is kept with the states before and after its block.
    struct LASTRUN {
        int nPages = 0;
        int nFirstPage = 0;
        bool bMadeMap = false; // the region had no map before
        // Its release may be held: a short run, and its region's map goes with it exactly
        // when the search made the map (fixed while the maps stay as that search left them).
        bool bHoldable = false;
        uint64_t nBefore = 0; // state the search ran in
        uint64_t nAfter = 0;  // state once its block was marked
        // The budgets' change count when its pages were last committed, or last found
        // committable again: until the budgets change, a held block that comes back
        // passes the same checks with the same figures.
        uint64_t nBudget = 0;
    };
    void Changed() { nState = nNextState++; }
    // The common round trip, a page given back and the same number of pages asked for
    // again, costs next to nothing: the block the last search found, given back before
    // anything else changed, is held (bHeld) with its map entries, pages and counts as they
    // were, while nState already names the maps without it. The next request of its size
    // takes it again where the budgets let the pages be committed again; anything else,
    // and every look at the maps or the page layer's figures, first releases it for real.
    void Settle() const
    {
        if (bHeld)
            const_cast<GMM*>(this)->ReleaseHeld();
    }
    void ReleaseHeld();
    // The block the last search found, given back before anything else changed: the maps
    // are again as that search saw them once it goes, as long as its region's map goes
    // with it exactly when that search made the map.
    bool CanHold(int nFirstPage) const
    {
        return nState == last.nAfter && nFirstPage == last.nFirstPage && last.bHoldable;
    }
    // Nothing to ask: no budget changed since the held block's pages were last found
    // committable, or there is no page limit.
    bool HeldNeedsNoAsking() const
    {
        return last.nBudget == GetBudgetChanges() || GetPageLimit() == 0;
    }
    // Takes the held block again when its pages (and its region's map, if the search made
    // it) could be committed again from the page layer's cache, where a release would have
    // put them; the maps are then as that search left them.
    bool TakeHeld(int nPages)
    {
        if (HeldNeedsNoAsking()) {
            bHeld = false;
            nState = last.nAfter;
            return true;
        }
        const DWORD nMap = last.bMadeMap ? 1 : 0;
        const DWORD nWithout = GMM_OSL::GetCommittedPages() - DWORD(nPages) - nMap;
        if ((nMap && !AllowsCachedCommit(nWithout, 1)) ||
            !AllowsCachedCommit(nWithout + nMap, DWORD(nPages)))
            return false;
        last.nBudget = GetBudgetChanges();
        bHeld = false;
        nState = last.nAfter;
        return true;
    }
    void* AllocBlock(size_t nSize, bool bFill);
    void FreeBlock(int nFirstPage);

    REGION aRegions[GMM_REGION_COUNT];
    LASTRUN last;
    uint64_t nState = 1;
    uint64_t nNextState = 2;
    bool bHeld = false;
    bool bFills = true;
};
