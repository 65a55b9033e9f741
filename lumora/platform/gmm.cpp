#include "lumora/platform/gmm.h"

#include <cstring>

static const int GMM_TOTAL_PAGES = GMM_REGION_COUNT * GMM_REGION_PAGES;

bool GMM::Init()
{
    bHeld = false;
    for (REGION& region : aRegions)
        region = REGION();
    last = LASTRUN();
    Changed();
    return GMM_OSL::Init(size_t(GMM_MAXMEMORYINMB) * 1024 * 1024);
}

void GMM::Done()
{
    bHeld = false;
    GMM_OSL::Done();
    for (REGION& region : aRegions)
        region = REGION();
    last = LASTRUN();
    Changed();
}

int GMM::GetMapEntry(int nGlobalPage) const
{
    Settle();
    const REGION& region = aRegions[nGlobalPage / GMM_REGION_PAGES];
    return region.pMap ? region.pMap[nGlobalPage % GMM_REGION_PAGES] : 0;
}

void* GMM::AllocBlock(size_t nSize, bool bFill)
{
    if (nSize > GMM_MAX_BLOCK_BYTES)
        return nullptr;
    int nPages = PagesFor(nSize);
    BYTE* p;
    if (bHeld && nPages == last.nPages && TakeHeld(nPages)) {
        p = GetBase() + size_t(last.nFirstPage) * GMM_PAGE_BYTES;
    } else {
        Settle();
        int nFirstPage;
        p = static_cast<BYTE*>(AllocRun(nPages, &nFirstPage, GMMFILL_NONE));
    }
    if (!p || !bFill || !bFills)
        return p;
    size_t nFilled = nSize ? nSize : 1;
    memset(p, 0xCC, nFilled);
    memset(p + nFilled, 0xDD, nPages * GMM_PAGE_BYTES - nFilled);
    return p;
}

void GMM::FreeBlock(int nFirstPage)
{
    Settle();
    Changed();
    bool bReleasedMap;
    if (FreeInOneRegion(nFirstPage, &bReleasedMap))
        return;
    int nPage = nFirstPage;
    DWORD nWalked = 0;
    for (;;) {
        int nNext = GetMapEntry(nPage);
        ZQASSERT(nNext != 0);
        ClearPage(nPage, true);
        ++nWalked;
        if (nNext == -1)
            break;
        nPage = nNext;
    }
    Decommit(size_t(nFirstPage) * GMM_PAGE_BYTES, nWalked);
}

// The common release, a block of consecutive pages inside one region (every block that
// was never grown): its map entries cleared and its pages counted back in one pass, with
// the same outcome as clearing them one by one. False, with nothing changed, for any
// other block.
bool GMM::FreeInOneRegion(int nFirstPage, bool* pReleasedMap)
{
    const int r = nFirstPage / GMM_REGION_PAGES;
    REGION& region = aRegions[r];
    if (!region.pMap)
        return false;
    const int nStart = nFirstPage % GMM_REGION_PAGES;
    int32_t* pMap = region.pMap + nStart;
    int n = 0;
    for (;; ++n) {
        if (nStart + n >= GMM_REGION_PAGES)
            return false;
        const int32_t nNext = pMap[n];
        if (nNext == -1)
            break;
        if (nNext != nFirstPage + n + 1)
            return false;
    }
    const int nPages = n + 1;
    ZQASSERT(int(region.nFree) + nPages <= GMM_REGION_PAGES);
    // Plain stores: a heap page is a handful of entries, where the string instruction the
    // compiler would make of the loop costs more than the stores; the empty asm keeps it.
    for (int i = 0; i < nPages; ++i) {
        pMap[i] = 0;
        __asm__("" : "+r"(i));
    }
    MarkUsed(region, nStart, nPages, false);
    if (nStart < region.nFirstFree)
        region.nFirstFree = nStart;
    region.nFree += DWORD(nPages);
    *pReleasedMap = region.nFree == DWORD(GMM_REGION_PAGES);
    if (*pReleasedMap)
        ReleaseMap(r);
    Decommit(size_t(nFirstPage) * GMM_PAGE_BYTES, DWORD(nPages));
    return true;
}

void* GMM::Realloc(void* pBlock, size_t nSize)
{
    if (!pBlock)
        return Alloc(nSize);
    Settle();
    void* p = ReallocBlock(pBlock, nSize);
    Changed();
    return p;
}

void* GMM::ReallocBlock(void* pBlock, size_t nSize)
{
    if (nSize > GMM_MAX_BLOCK_BYTES)
        return nullptr;
    if (nSize == 0)
        nSize = 1;
    int nPages = PagesFor(nSize);
    int nFirstPage = PageOf(pBlock);
    int nPage = nFirstPage;
    int nHave = 1;
    // The block's pages are in use, so their regions have maps: read straight from them (a
    // list grown step by step walks its pages at every step).
    int nNext;
    while (nHave < nPages && (nNext = Entry(nPage)) != -1) {
        nPage = nNext;
        ++nHave;
    }
    ZQASSERT(Entry(nPage) != 0);
    if (nHave < nPages) {
        if (ArePagesFree(nPage + 1, nPages - nHave))
            return GrowInPlace(pBlock, nPage, nPages - nHave);
        return Move(pBlock, nFirstPage, nHave, nPages, nSize);
    }
    if (Entry(nPage) != -1)
        CutAfter(nPage);
    if (bFills)
        memset(static_cast<BYTE*>(pBlock) + nSize, 0xDA, nPages * GMM_PAGE_BYTES - nSize);
    return pBlock;
}

// The held block's release, as Free would have done it.
void GMM::ReleaseHeld()
{
    bHeld = false;
    bool bReleasedMap;
    const bool bOneRegion = FreeInOneRegion(last.nFirstPage, &bReleasedMap);
    ZQASSERT(bOneRegion && bReleasedMap == last.bMadeMap);
    (void)bOneRegion;
}

void* GMM::AllocRun(int nPages, int* pFirstPage, GMMFILL eFill)
{
    const uint64_t nBefore = nState;
    int r, nStart;
    bool bMadeMap;
    if (nState == last.nBefore && nPages == last.nPages) {
        // The maps are as the last search of this size saw them: the same answer.
        r = last.nFirstPage / GMM_REGION_PAGES;
        nStart = last.nFirstPage % GMM_REGION_PAGES;
        bMadeMap = last.bMadeMap;
        if (bMadeMap && !MakeMap(r))
            return nullptr;
    } else if (!FindRun(nPages, &r, &nStart, &bMadeMap)) {
        Changed();
        return nullptr;
    }
    Changed();
    int nFirstPage = r * GMM_REGION_PAGES + nStart;
    BYTE* p = Commit(size_t(nFirstPage) * GMM_PAGE_BYTES, DWORD(nPages), eFill);
    if (!p)
        return nullptr;
    if (!MarkRun(nFirstPage, nPages)) {
        Decommit(size_t(nFirstPage) * GMM_PAGE_BYTES, DWORD(nPages));
        return nullptr;
    }
    *pFirstPage = nFirstPage;
    const bool bHoldable =
        nPages <= int(GMM_CACHE_RUN_PAGES) &&
        (aRegions[r].nFree + DWORD(nPages) == DWORD(GMM_REGION_PAGES)) == bMadeMap;
    last = {nPages, nFirstPage, bMadeMap, bHoldable, nBefore, nState, GetBudgetChanges()};
    return p;
}

// Regions are tried in a fixed order so that blocks gather in the low regions; a region
// without a map is used only when no mapped region has room.
bool GMM::FindRun(int nPages, int* pRegion, int* pStart, bool* pMadeMap)
{
    *pMadeMap = false;
    ZQASSERT(nPages >= 1 && nPages <= GMM_REGION_PAGES);
    int nUnmapped = -1;
    for (int r = 1; r < GMM_REGION_COUNT; ++r) {
        REGION& region = aRegions[r];
        if (!region.pMap) {
            if (nUnmapped < 0)
                nUnmapped = r;
            continue;
        }
        if (region.nFree < DWORD(nPages))
            continue;
        int nStart = FirstFit(region, nPages);
        if (nStart >= 0) {
            *pRegion = r;
            *pStart = nStart;
            return true;
        }
    }
    if (nUnmapped < 0 || !MakeMap(nUnmapped))
        return false;
    *pMadeMap = true;
    *pRegion = nUnmapped;
    *pStart = 0;
    return true;
}

// A free run that proves too short is skipped whole: the scan goes on after the used page
// that ended it. The scan starts at the region's first page that may be free, which gives
// the same answer as a scan from page 0.
int GMM::FirstFit(REGION& region, int nPages)
{
    region.nFirstFree = NextFree(region, region.nFirstFree);
    int nStart = region.nFirstFree;
    while (nStart + nPages <= GMM_REGION_PAGES) {
        const int nEnd = NextUsed(region, nStart, nStart + nPages);
        if (nEnd == nStart + nPages)
            return nStart;
        nStart = NextFree(region, nEnd + 1);
    }
    return -1;
}

// The region's first free page from nFrom on, or GMM_REGION_PAGES.
int GMM::NextFree(const REGION& region, int nFrom)
{
    if (nFrom >= GMM_REGION_PAGES)
        return GMM_REGION_PAGES;
    int w = nFrom / 64;
    uint64_t nBits = ~region.aUsed[w] & (~uint64_t(0) << (nFrom % 64));
    while (nBits == 0) {
        if (++w == USED_WORDS)
            return GMM_REGION_PAGES;
        nBits = ~region.aUsed[w];
    }
    return w * 64 + __builtin_ctzll(nBits);
}

// The region's first used page in [nFrom, nLimit), or nLimit; nLimit is at most
// GMM_REGION_PAGES.
int GMM::NextUsed(const REGION& region, int nFrom, int nLimit)
{
    if (nFrom >= nLimit)
        return nLimit;
    int w = nFrom / 64;
    const int wLast = (nLimit - 1) / 64;
    uint64_t nBits = region.aUsed[w] & (~uint64_t(0) << (nFrom % 64));
    while (nBits == 0) {
        if (++w > wLast)
            return nLimit;
        nBits = region.aUsed[w];
    }
    const int nUsed = w * 64 + __builtin_ctzll(nBits);
    return nUsed < nLimit ? nUsed : nLimit;
}

// Sets or clears the used bits of nPages pages of one region from nStart on.
void GMM::MarkUsed(REGION& region, int nStart, int nPages, bool bUsed)
{
    int n = nStart;
    const int nEnd = nStart + nPages;
    while (n < nEnd) {
        const int nBit = n % 64;
        const int nCount = nEnd - n < 64 - nBit ? nEnd - n : 64 - nBit;
        const uint64_t nMask = (nCount == 64 ? ~uint64_t(0) : ((uint64_t(1) << nCount) - 1))
                               << nBit;
        uint64_t& nWord = region.aUsed[n / 64];
        nWord = bUsed ? nWord | nMask : nWord & ~nMask;
        n += nCount;
    }
}

// A map page needs no clearing: a page of the range that was never used or went back to
// the system reads zeros, and a map is released only once every entry is 0 again, which
// is how the page cache hands it back.
bool GMM::MakeMap(int r)
{
    BYTE* p = Commit(size_t(r) * GMM_PAGE_BYTES, 1, GMMFILL_NONE);
    if (!p)
        return false;
    aRegions[r] = REGION();
    aRegions[r].pMap = reinterpret_cast<int32_t*>(p);
    aRegions[r].nFree = GMM_REGION_PAGES;
    return true;
}

void GMM::ReleaseMap(int r)
{
    Decommit(size_t(r) * GMM_PAGE_BYTES, 1);
    aRegions[r] = REGION();
}

bool GMM::MarkRun(int nFirstPage, int nPages)
{
    int nLastPage = nFirstPage + nPages - 1;
    int rFirst = nFirstPage / GMM_REGION_PAGES, rLast = nLastPage / GMM_REGION_PAGES;
    if (rFirst == rLast && rFirst >= 1 && aRegions[rFirst].pMap) {
        // The common case, in one pass: the run is free, so the first free page is either
        // its first page (and then the page after it) or lies below it.
        REGION& region = aRegions[rFirst];
        const int nStart = nFirstPage % GMM_REGION_PAGES;
        ZQASSERT(int(region.nFree) >= nPages);
        int32_t* pMap = region.pMap + nStart;
        for (int i = 0; i < nPages - 1; ++i)
            pMap[i] = nFirstPage + i + 1;
        pMap[nPages - 1] = -1;
        MarkUsed(region, nStart, nPages, true);
        if (region.nFirstFree == nStart)
            region.nFirstFree = nStart + nPages;
        region.nFree -= DWORD(nPages);
        return true;
    }
    ZQASSERT(rFirst >= 1 && rLast < GMM_REGION_COUNT);
    bool abMade[GMM_REGION_COUNT] = {};
    for (int r = rFirst; r <= rLast; ++r) {
        if (aRegions[r].pMap)
            continue;
        if (!MakeMap(r)) {
            for (int rMade = rFirst; rMade < r; ++rMade)
                if (abMade[rMade])
                    ReleaseMap(rMade);
            return false;
        }
        abMade[r] = true;
    }
    for (int nPage = nFirstPage; nPage <= nLastPage; ++nPage) {
        Entry(nPage) = nPage == nLastPage ? -1 : nPage + 1;
        REGION& region = aRegions[nPage / GMM_REGION_PAGES];
        MarkUsed(region, nPage % GMM_REGION_PAGES, 1, true);
        if (region.nFirstFree == nPage % GMM_REGION_PAGES)
            ++region.nFirstFree;
        ChangeFreeCount(nPage / GMM_REGION_PAGES, -1);
    }
    return true;
}

void GMM::ClearPage(int nGlobalPage, bool bReleaseEmptyMap)
{
    int r = nGlobalPage / GMM_REGION_PAGES;
    Entry(nGlobalPage) = 0;
    MarkUsed(aRegions[r], nGlobalPage % GMM_REGION_PAGES, 1, false);
    if (nGlobalPage % GMM_REGION_PAGES < aRegions[r].nFirstFree)
        aRegions[r].nFirstFree = nGlobalPage % GMM_REGION_PAGES;
    ChangeFreeCount(r, +1);
    if (bReleaseEmptyMap && aRegions[r].nFree == DWORD(GMM_REGION_PAGES))
        ReleaseMap(r);
}

void GMM::ChangeFreeCount(int r, int nDelta)
{
    int nFree = int(aRegions[r].nFree) + nDelta;
    ZQASSERT(nFree >= 0 && nFree <= GMM_REGION_PAGES);
    aRegions[r].nFree = DWORD(nFree);
}

// Pages past the end of the range are never free; a region without a map is wholly free.
bool GMM::ArePagesFree(int nFirstPage, int nPages) const
{
    for (int nPage = nFirstPage; nPage < nFirstPage + nPages; ++nPage)
        if (nPage >= GMM_TOTAL_PAGES || GetMapEntry(nPage) != 0)
            return false;
    return true;
}

void* GMM::GrowInPlace(void* pBlock, int nLastPage, int nMore)
{
    size_t nPosition = size_t(nLastPage + 1) * GMM_PAGE_BYTES;
    if (!Commit(nPosition, DWORD(nMore), bFills ? GMMFILL_COMMITTED : GMMFILL_NONE))
        return nullptr;
    if (!MarkRun(nLastPage + 1, nMore)) {
        Decommit(nPosition, DWORD(nMore));
        return nullptr;
    }
    Entry(nLastPage) = nLastPage + 1;
    return pBlock;
}

void* GMM::Move(void* pBlock, int nFirstPage, int nHave, int nPages, size_t nSize)
{
    int nNewFirst;
    BYTE* pNew =
        static_cast<BYTE*>(AllocRun(nPages, &nNewFirst, bFills ? GMMFILL_COMMITTED : GMMFILL_NONE));
    if (!pNew)
        return nullptr;
    memcpy(pNew, pBlock, nHave * GMM_PAGE_BYTES);
    Decommit(size_t(nFirstPage) * GMM_PAGE_BYTES, DWORD(nHave));
    if (bFills)
        memset(pNew + nSize, 0xDA, nPages * GMM_PAGE_BYTES - nSize);
    int nPage = nFirstPage;
    for (;;) {
        int nNext = GetMapEntry(nPage);
        ClearPage(nPage, true);
        if (nNext == -1)
            break;
        nPage = nNext;
    }
    return pNew;
}

// Ends the block at nKeepLast and gives back the pages after it. Region maps stay, even
// when a region becomes wholly free.
void GMM::CutAfter(int nKeepLast)
{
    int nPage = GetMapEntry(nKeepLast);
    Entry(nKeepLast) = -1;
    DWORD nCut = 0;
    for (;;) {
        int nNext = GetMapEntry(nPage);
        ClearPage(nPage, false);
        ++nCut;
        if (nNext == -1)
            break;
        nPage = nNext;
    }
    Decommit(size_t(nKeepLast + 1) * GMM_PAGE_BYTES, nCut);
}
