#include "lumora/platform/linux/gmm_osl_linux.h"

#include <linux/membarrier.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Figures above this do not fit a signed 32-bit byte count; on 64-bit Linux the address
// space is practically unbounded, so it is the usual answer.
static const uint64_t AVAILABLE_VIRTUAL_CEILING = 0x80000000u - GMM_PAGE_BYTES;
static const int DEFAULT_PAGE_LIMIT = 16384;             // 64 MB
static const uint64_t RESERVE_FULL_BYTES = 4194304;      // kept free when memory is ample
static const uint64_t RESERVE_FULL_THRESHOLD = 14680064; // 14 MB
static const uint64_t RESERVE_HEADROOM = 10485760;       // 10 MB left to the system
static const uint64_t RESERVE_MINIMUM = 524288;          // 512 KB

static uint64_t (*pfnAvailableSource)() = nullptr;

// Address space still free under RLIMIT_AS, or the ceiling when there is no such limit.
static uint64_t RealAvailableVirtual()
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return AVAILABLE_VIRTUAL_CEILING;
    unsigned long nVmPages = 0;
    FILE* pStatm = fopen("/proc/self/statm", "r");
    if (pStatm) {
        if (fscanf(pStatm, "%lu", &nVmPages) != 1)
            nVmPages = 0;
        fclose(pStatm);
    }
    uint64_t nUsed = uint64_t(nVmPages) * uint64_t(sysconf(_SC_PAGESIZE));
    return rl.rlim_cur > nUsed ? rl.rlim_cur - nUsed : 0;
}

uint64_t GmmOslAvailableVirtual()
{
    uint64_t n = pfnAvailableSource ? pfnAvailableSource() : RealAvailableVirtual();
    return n < AVAILABLE_VIRTUAL_CEILING ? n : AVAILABLE_VIRTUAL_CEILING;
}

void GmmOslSetAvailableVirtualSource(uint64_t (*pfnSource)())
{
    pfnAvailableSource = pfnSource;
}

size_t GmmOslHeapBlockSize(void* pBlock)
{
    return malloc_usable_size(pBlock);
}

bool GmmOslIsMainThread()
{
    return syscall(SYS_gettid) == getpid();
}

void GmmOslAtFork(void (*pfnPrepare)(), void (*pfnParent)(), void (*pfnChild)())
{
    pthread_atfork(pfnPrepare, pfnParent, pfnChild);
}

void GmmOslYield()
{
    sched_yield();
}

void GmmOslNap()
{
    struct timespec ts = {0, 50000};
    nanosleep(&ts, nullptr);
}

bool GmmOslInitProcessBarrier()
{
    long nCommands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (nCommands < 0 || !(nCommands & MEMBARRIER_CMD_PRIVATE_EXPEDITED))
        return false;
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void GmmOslProcessBarrier()
{
    // A process made some other way than by fork may lack the registration; it is asked
    // for again once. Going on without the barrier would leave the lock unsafe.
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0 &&
        (!GmmOslInitProcessBarrier() ||
         syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)) {
        fputs("The process memory barrier failed.\n", stderr);
        std::_Exit(1);
    }
}

static int AvailableVirtualPages()
{
    return int(GmmOslAvailableVirtual() / GMM_PAGE_BYTES);
}

bool GMM_OSL::Init(size_t nRangeBytes)
{
    void* p =
        mmap(nullptr, nRangeBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    pBase = static_cast<BYTE*>(p);
    nRange = nRangeBytes;
    nCommitted = 0;
    nCachedRuns = 0;
    nCachedPages = 0;
    nPageLimit = DEFAULT_PAGE_LIMIT;
    uint64_t nVirtual = GmmOslAvailableVirtual();
    uint64_t nReserve = RESERVE_FULL_BYTES;
    if (nVirtual < RESERVE_FULL_THRESHOLD) {
        nReserve = nVirtual > RESERVE_HEADROOM ? nVirtual - RESERVE_HEADROOM : 0;
        if (nReserve < RESERVE_MINIMUM)
            nReserve = RESERVE_MINIMUM;
    }
    nReservePages = int(nReserve / GMM_PAGE_BYTES);
    return true;
}

void GMM_OSL::Done()
{
    if (pBase)
        munmap(pBase, nRange);
    pBase = nullptr;
    nRange = 0;
    nCommitted = 0;
    nCachedRuns = 0;
    nCachedPages = 0;
}

bool GMM_OSL::Contains(const void* p) const
{
    const BYTE* pb = static_cast<const BYTE*>(p);
    return pBase && pb >= pBase && pb < pBase + nRange;
}

int GMM_OSL::GetAvailablePages() const
{
    int nVirtualPages = AvailableVirtualPages();
    if (nPageLimit == 0)
        return nVirtualPages;
    int nUnderLimit = nPageLimit - int(nCommitted);
    return nUnderLimit < nVirtualPages ? nUnderLimit : nVirtualPages;
}

int GMM_OSL::GetFreePages() const
{
    return GetAvailablePages() - nReservePages;
}

DWORD GMM_OSL::GetTotalPages() const
{
    DWORD nObtainable = DWORD(AvailableVirtualPages()) + nCommitted;
    if (nPageLimit == 0)
        return nObtainable;
    return DWORD(nPageLimit) < nObtainable ? DWORD(nPageLimit) : nObtainable;
}

BYTE* GMM_OSL::Commit(size_t nPosition, DWORD nPageCount, GMMFILL eFill)
{
    ZQASSERT(pBase != nullptr && nPosition + nPageCount * GMM_PAGE_BYTES <= nRange);
    if (nPageLimit != 0 && nCommitted + nPageCount > DWORD(nPageLimit))
        return nullptr;
    BYTE* p = pBase + nPosition;
    size_t nBytes = nPageCount * GMM_PAGE_BYTES;
    DWORD nFirst = DWORD(nPosition / GMM_PAGE_BYTES);
    // The common round trip: the run released last comes back whole.
    const bool bLastRun = nCachedRuns > 0 && aCache[nCachedRuns - 1].nFirst == nFirst &&
                          aCache[nCachedRuns - 1].nPages == nPageCount;
    if (bLastRun || IsCached(nFirst, nPageCount)) {
        if (!AllowsCachedCommit(nCommitted, nPageCount))
            return nullptr;
    } else {
        // Unsigned on purpose: an over-limit (negative) figure was already refused above.
        if (nReservePages != 0 && nPageCount + DWORD(nReservePages) > DWORD(GetAvailablePages()))
            return nullptr;
        if (mprotect(p, nBytes, PROT_READ | PROT_WRITE) != 0)
            return nullptr;
    }
    if (bLastRun) {
        --nCachedRuns;
        nCachedPages -= nPageCount;
    } else {
        TakeFromCache(nFirst, nPageCount);
    }
    if (eFill == GMMFILL_COMMITTED)
        memset(p, 0xDB, nBytes);
    nCommitted += nPageCount;
    return p;
}

// No 0xDE fill: the pages either turn inaccessible at once or wait in the cache for a
// caller that overwrites them; writing it would only fault in pages to discard them.
void GMM_OSL::Decommit(size_t nPosition, DWORD nPageCount)
{
    nCommitted -= nPageCount;
    DWORD nFirst = DWORD(nPosition / GMM_PAGE_BYTES);
    if (nPageCount > GMM_CACHE_RUN_PAGES) {
        ReleasePages(nFirst, nPageCount);
        return;
    }
    while (nCachedRuns == GMM_CACHE_RUNS || nCachedPages + nPageCount > GMM_CACHE_PAGES)
        DropOldestRun();
    aCache[nCachedRuns++] = {nFirst, nPageCount};
    nCachedPages += nPageCount;
}

void GMM_OSL::ReleaseCache()
{
    while (nCachedRuns > 0)
        DropOldestRun();
}

bool GMM_OSL::IsCached(DWORD nFirst, DWORD nPages) const
{
    DWORD nEnd = nFirst + nPages, nFound = 0;
    for (int i = 0; i < nCachedRuns; ++i) {
        DWORD nLo = aCache[i].nFirst > nFirst ? aCache[i].nFirst : nFirst;
        DWORD nRunEnd = aCache[i].nFirst + aCache[i].nPages;
        DWORD nHi = nRunEnd < nEnd ? nRunEnd : nEnd;
        if (nLo < nHi)
            nFound += nHi - nLo;
    }
    return nFound == nPages;
}

// Every run that meets the range leaves the cache; its pages outside the range go back to
// the system (a run is handed out whole far more often than in part).
void GMM_OSL::TakeFromCache(DWORD nFirst, DWORD nPages)
{
    DWORD nEnd = nFirst + nPages;
    int nKept = 0;
    for (int i = 0; i < nCachedRuns; ++i) {
        CACHEDRUN run = aCache[i];
        DWORD nRunEnd = run.nFirst + run.nPages;
        if (nRunEnd <= nFirst || run.nFirst >= nEnd) {
            aCache[nKept++] = run;
            continue;
        }
        if (run.nFirst < nFirst)
            ReleasePages(run.nFirst, nFirst - run.nFirst);
        if (nRunEnd > nEnd)
            ReleasePages(nEnd, nRunEnd - nEnd);
        nCachedPages -= run.nPages;
    }
    nCachedRuns = nKept;
}

void GMM_OSL::DropOldestRun()
{
    ReleasePages(aCache[0].nFirst, aCache[0].nPages);
    nCachedPages -= aCache[0].nPages;
    --nCachedRuns;
    memmove(aCache, aCache + 1, nCachedRuns * sizeof(CACHEDRUN));
}

void GMM_OSL::ReleasePages(DWORD nFirst, DWORD nPages)
{
    BYTE* p = pBase + size_t(nFirst) * GMM_PAGE_BYTES;
    size_t nBytes = nPages * GMM_PAGE_BYTES;
    madvise(p, nBytes, MADV_DONTNEED);
    mprotect(p, nBytes, PROT_NONE);
}
