#pragma once
// The OS page layer under the page manager: one reserved range of address space whose
// pages are committed and decommitted on demand, within two budgets (a page limit on the
// committed pages and a keep-free reserve of pages that must stay obtainable). Decommitted
// pages stop counting at once, but the most recent few stay mapped in a small cache, so
// that the common round trips (a heap page emptied, then needed again; a large block, such as
// a list grown step by step, released and then grown again in the same place) cost no system
// call and no page fault; the cache really gives its pages back when it is full and when
// memory runs low (ReleaseCache, from the purge path). A full cache gives back its older half in
// one batch, neighbouring runs in one call: every call costs a TLB flush on every processor
// the process ran on, so a large structure released page by page would otherwise pay one
// per page. Not locked: the page manager reaches it
// only under the small-block heap's lock or from the main thread. A refused commit answers
// null; the caller purges caches and retries.
#include <cstddef>
#include <cstdint>

#include "lumora/base/tools/zqbase.h"

const size_t GMM_PAGE_BYTES = 4096;
const int GMM_CACHE_RUNS = 64;          // runs of released pages kept mapped
const DWORD GMM_CACHE_PAGES = 2048;     // 8 MB over all runs
const DWORD GMM_CACHE_RUN_PAGES = 1024; // a longer run goes back to the system at once
const DWORD GMM_OSL_MAX_PAGES = 65536;  // the largest range, 256 MB

enum GMMFILL {
    GMMFILL_COMMITTED, // fresh pages read 0xDB
    GMMFILL_NONE,      // the caller overwrites every byte at once
};

class GMM_OSL
{
public:
    constexpr GMM_OSL() = default;

    // Reserves nRangeBytes (at most GMM_OSL_MAX_PAGES pages) of address space; false when
    // the range cannot be had.
    bool Init(size_t nRangeBytes);
    void Done();

    BYTE* GetBase() const { return pBase; }
    size_t GetRangeBytes() const { return nRange; }
    bool Contains(const void* p) const;
    DWORD GetCommittedPages() const { return nCommitted; }
    int GetAvailablePages() const;
    int GetFreePages() const;
    DWORD GetTotalPages() const;
    int GetPageLimit() const { return nPageLimit; }
    int GetReservePages() const { return nReservePages; }
    void SetPageLimit(int nPages)
    {
        nPageLimit = nPages;
        ++nBudgetChanges;
    }
    void SetReservePages(int nPages)
    {
        nReservePages = nPages;
        ++nBudgetChanges;
    }
    // Counts the changes of the budgets: pages committed under the budgets as they still
    // are may be committed again once given back, with nothing else committed meanwhile.
    uint64_t GetBudgetChanges() const { return nBudgetChanges; }

    // Commits nPageCount pages at byte position nPosition of the range and fills them;
    // null when a budget or the system refuses.
    BYTE* Commit(size_t nPosition, DWORD nPageCount, GMMFILL eFill = GMMFILL_COMMITTED);
    // The pages stop counting as committed. Short runs stay mapped in the cache, their
    // content as it was, until the cache needs the room; others become inaccessible.
    void Decommit(size_t nPosition, DWORD nPageCount);
    // Gives every cached page back to the system.
    void ReleaseCache();
    DWORD GetCachedPages() const { return nCachedPages; }
    // Whether the budgets let nPageCount cached pages be committed again while
    // nCommittedNow pages are committed. The system already gave them and keeps counting
    // them, so only the page limit's side of the reserve applies. Unsigned on purpose, as in
    // Commit.
    bool AllowsCachedCommit(DWORD nCommittedNow, DWORD nPageCount) const
    {
        if (nPageLimit != 0 && nCommittedNow + nPageCount > DWORD(nPageLimit))
            return false;
        return !(nReservePages != 0 && nPageLimit != 0 &&
                 nPageCount + DWORD(nReservePages) > DWORD(nPageLimit - int(nCommittedNow)));
    }

private:
    struct CACHEDRUN {
        DWORD nFirst; // page number in the range
        DWORD nPages;
    };
    bool IsCached(DWORD nFirst, DWORD nPages) const;
    void TakeFromCache(DWORD nFirst, DWORD nPages);
    void ReleasePages(DWORD nFirst, DWORD nPages);
    void ReleaseOldestRuns(int nRuns);
    void MarkMapped(DWORD nFirst, DWORD nPages, bool bMapped);
    bool TakeGap(DWORD nFrom, DWORD nTo);

    CACHEDRUN aCache[GMM_CACHE_RUNS] = {}; // oldest first
    // Pages made accessible and not given back since, committed or cached: a batch release
    // covers the pages between two runs only where each is cached or not mapped.
    uint64_t aMapped[GMM_OSL_MAX_PAGES / 64] = {};
    int nCachedRuns = 0;
    DWORD nCachedPages = 0;
    DWORD nCommitted = 0;  // pages, blocks and page maps together
    int nPageLimit = 0;    // pages; 0 = no limit
    int nReservePages = 0; // pages that must stay obtainable; 0 = none
    uint64_t nBudgetChanges = 0;
    BYTE* pBase = nullptr; // start of the reserved range
    size_t nRange = 0;     // bytes reserved
};

// Free virtual address space of the process in bytes, clamped below 2 GiB so that page
// counts and byte figures stay in 32 bits.
uint64_t GmmOslAvailableVirtual();
// Tests only: replaces the figure above; nullptr = the real one.
void GmmOslSetAvailableVirtualSource(uint64_t (*pfnSource)());

// Bytes the C library's heap holds for one of its blocks.
size_t GmmOslHeapBlockSize(void* pBlock);
// True on the process's main thread.
bool GmmOslIsMainThread();
// Calls pfnPrepare before every fork, pfnParent after it in the parent and pfnChild in the
// child (where only the forking thread lives on).
void GmmOslAtFork(void (*pfnPrepare)(), void (*pfnParent)(), void (*pfnChild)());
// Lets other threads run before this one goes on.
void GmmOslYield();
// Sleeps for about nMicroseconds.
void GmmOslNap(long nMicroseconds);
// A memory barrier on every running thread of the process, for a lock whose common side
// runs without one. GmmOslInitProcessBarrier registers the process for it once and says
// whether the system has it; GmmOslProcessBarrier may be called only after it said yes.
bool GmmOslInitProcessBarrier();
void GmmOslProcessBarrier();
