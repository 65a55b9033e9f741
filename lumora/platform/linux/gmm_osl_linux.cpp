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

#include <atomic>
#include <cstdint>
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

// The address-space limit changes only by a setrlimit, which this program never makes, or a
// prlimit from outside: it is read again once its last reading is this old, not at every
// question (the route search asks at every slice of its work).
static const long LIMIT_REREAD_NS = 100000000; // 100 ms

static std::atomic<uint64_t> nTheLimit{0};              // RLIM_INFINITY for none
static std::atomic<int64_t> nTheLimitReadAt{INT64_MIN}; // monotonic ns

static int64_t MonotonicNs()
{
    struct timespec ts;
    // The coarse clock is read without a system call; a few ms of its granularity do not
    // matter here.
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0)
        return INT64_MIN;
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The address-space limit, or RLIM_INFINITY when there is none (or it cannot be read).
static uint64_t AddressSpaceLimit()
{
    const int64_t nNow = MonotonicNs();
    const int64_t nReadAt = nTheLimitReadAt.load(std::memory_order_acquire);
    if (nNow != INT64_MIN && nReadAt != INT64_MIN && nNow >= nReadAt &&
        nNow - nReadAt < LIMIT_REREAD_NS)
        return nTheLimit.load(std::memory_order_relaxed);
    struct rlimit rl;
    const uint64_t nLimit = getrlimit(RLIMIT_AS, &rl) != 0 ? uint64_t(RLIM_INFINITY) : rl.rlim_cur;
    nTheLimit.store(nLimit, std::memory_order_relaxed);
    nTheLimitReadAt.store(nNow, std::memory_order_release);
    return nLimit;
}

// Address space still free under RLIMIT_AS, or the ceiling when there is no such limit. The
// space in use is read at every question: under a limit it moves with every mapping.
static uint64_t RealAvailableVirtual()
{
    const uint64_t nLimit = AddressSpaceLimit();
    if (nLimit == uint64_t(RLIM_INFINITY))
        return AVAILABLE_VIRTUAL_CEILING;
    unsigned long nVmPages = 0;
    FILE* pStatm = fopen("/proc/self/statm", "r");
    if (pStatm) {
        if (fscanf(pStatm, "%lu", &nVmPages) != 1)
            nVmPages = 0;
        fclose(pStatm);
    }
    uint64_t nUsed = uint64_t(nVmPages) * uint64_t(sysconf(_SC_PAGESIZE));
    return nLimit > nUsed ? nLimit - nUsed : 0;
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

void GmmOslNap(long nMicroseconds)
{
    struct timespec ts = {nMicroseconds / 1000000, nMicroseconds % 1000000 * 1000};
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
    if (nRangeBytes > size_t(GMM_OSL_MAX_PAGES) * GMM_PAGE_BYTES)
        return false;
    void* p =
        mmap(nullptr, nRangeBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    pBase = static_cast<BYTE*>(p);
    nRange = nRangeBytes;
    nCommitted = 0;
    nCachedRuns = 0;
    nCachedPages = 0;
    memset(aMapped, 0, sizeof(aMapped));
    nPageLimit = DEFAULT_PAGE_LIMIT;
    uint64_t nVirtual = GmmOslAvailableVirtual();
    uint64_t nReserve = RESERVE_FULL_BYTES;
    if (nVirtual < RESERVE_FULL_THRESHOLD) {
        nReserve = nVirtual > RESERVE_HEADROOM ? nVirtual - RESERVE_HEADROOM : 0;
        if (nReserve < RESERVE_MINIMUM)
            nReserve = RESERVE_MINIMUM;
    }
    nReservePages = int(nReserve / GMM_PAGE_BYTES);
    ++nBudgetChanges;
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
        MarkMapped(nFirst, nPageCount, true);
        // Every caller writes its pages at once: one call faults them all in, where each
        // page's first write would otherwise fault on its own. Where the system lacks it,
        // the writes fault as before.
        madvise(p, nBytes, MADV_POPULATE_WRITE);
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
    if (nCachedRuns == GMM_CACHE_RUNS || nCachedPages + nPageCount > GMM_CACHE_PAGES) {
        // The older half goes, so that a long series of releases makes one batch of calls
        // per half a cache rather than one call per run.
        int nRuns = 0;
        DWORD nPages = nCachedPages;
        while (nRuns < nCachedRuns && (nCachedRuns - nRuns > GMM_CACHE_RUNS / 2 ||
                                       nPages + nPageCount > GMM_CACHE_PAGES / 2))
            nPages -= aCache[nRuns++].nPages;
        ReleaseOldestRuns(nRuns);
    }
    aCache[nCachedRuns++] = {nFirst, nPageCount};
    nCachedPages += nPageCount;
}

void GMM_OSL::ReleaseCache()
{
    ReleaseOldestRuns(nCachedRuns);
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

// The range leaves the cache; what a run held outside it stays there, in the run's place in
// the order of age, so a block taken from the start of a larger released one (a list grown
// anew where a longer one was) leaves the rest ready for its next steps. When the pieces
// need one slot more than the cache has, the oldest run goes back to the system.
void GMM_OSL::TakeFromCache(DWORD nFirst, DWORD nPages)
{
    DWORD nEnd = nFirst + nPages;
    CACHEDRUN aKept[GMM_CACHE_RUNS + 1];
    int nKept = 0;
    for (int i = 0; i < nCachedRuns; ++i) {
        CACHEDRUN run = aCache[i];
        DWORD nRunEnd = run.nFirst + run.nPages;
        if (nRunEnd <= nFirst || run.nFirst >= nEnd) {
            aKept[nKept++] = run;
            continue;
        }
        DWORD nLo = run.nFirst > nFirst ? run.nFirst : nFirst;
        DWORD nHi = nRunEnd < nEnd ? nRunEnd : nEnd;
        nCachedPages -= nHi - nLo;
        if (run.nFirst < nFirst)
            aKept[nKept++] = {run.nFirst, nFirst - run.nFirst};
        if (nRunEnd > nEnd)
            aKept[nKept++] = {nEnd, nRunEnd - nEnd};
    }
    int nSkip = 0;
    if (nKept > GMM_CACHE_RUNS) {
        ReleasePages(aKept[0].nFirst, aKept[0].nPages);
        nCachedPages -= aKept[0].nPages;
        nSkip = 1;
    }
    nCachedRuns = nKept - nSkip;
    memcpy(aCache, aKept + nSkip, size_t(nCachedRuns) * sizeof(CACHEDRUN));
}

// Gives the nRuns oldest runs back in address order, in as few calls as the pages between
// them allow: two runs go in one call where every page between them is either not mapped
// or cached (such newer runs then go too). A large structure released page by page leaves
// its pages next to each other, so a batch is mostly one call.
void GMM_OSL::ReleaseOldestRuns(int nRuns)
{
    if (nRuns <= 0)
        return;
    CACHEDRUN aRuns[GMM_CACHE_RUNS] = {};
    for (int i = 0; i < nRuns; ++i) {
        CACHEDRUN run = aCache[i];
        nCachedPages -= run.nPages;
        int j = i;
        for (; j > 0 && aRuns[j - 1].nFirst > run.nFirst; --j)
            aRuns[j] = aRuns[j - 1];
        aRuns[j] = run;
    }
    nCachedRuns -= nRuns;
    memmove(aCache, aCache + nRuns, nCachedRuns * sizeof(CACHEDRUN));
    DWORD nFirst = aRuns[0].nFirst, nEnd = nFirst + aRuns[0].nPages;
    for (int i = 1; i < nRuns; ++i) {
        if (!TakeGap(nEnd, aRuns[i].nFirst)) {
            ReleasePages(nFirst, nEnd - nFirst);
            nFirst = aRuns[i].nFirst;
        }
        nEnd = aRuns[i].nFirst + aRuns[i].nPages;
    }
    ReleasePages(nFirst, nEnd - nFirst);
}

// Whether every mapped page in [nFrom, nTo) belongs to a cached run; if so, those runs
// leave the cache, for the caller to give their pages back.
bool GMM_OSL::TakeGap(DWORD nFrom, DWORD nTo)
{
    for (DWORD n = nFrom; n < nTo;) {
        if (n % 64 == 0 && n + 64 <= nTo && aMapped[n / 64] == 0) {
            n += 64;
            continue;
        }
        if (!(aMapped[n / 64] & (uint64_t(1) << (n % 64)))) {
            ++n;
            continue;
        }
        int i = 0;
        while (i < nCachedRuns &&
               !(aCache[i].nFirst <= n && n < aCache[i].nFirst + aCache[i].nPages))
            ++i;
        if (i == nCachedRuns)
            return false;
        n = aCache[i].nFirst + aCache[i].nPages;
    }
    int nKept = 0;
    for (int i = 0; i < nCachedRuns; ++i) {
        if (aCache[i].nFirst >= nFrom && aCache[i].nFirst < nTo)
            nCachedPages -= aCache[i].nPages;
        else
            aCache[nKept++] = aCache[i];
    }
    nCachedRuns = nKept;
    return true;
}

// Discarding flushes the TLB on every processor the process ran on; protecting the then
// empty range afterwards needs no second flush.
void GMM_OSL::ReleasePages(DWORD nFirst, DWORD nPages)
{
    BYTE* p = pBase + size_t(nFirst) * GMM_PAGE_BYTES;
    size_t nBytes = nPages * GMM_PAGE_BYTES;
    MarkMapped(nFirst, nPages, false);
    madvise(p, nBytes, MADV_DONTNEED);
    mprotect(p, nBytes, PROT_NONE);
}

void GMM_OSL::MarkMapped(DWORD nFirst, DWORD nPages, bool bMapped)
{
    for (DWORD n = nFirst; n < nFirst + nPages; ++n) {
        const uint64_t nBit = uint64_t(1) << (n % 64);
        aMapped[n / 64] = bMapped ? aMapped[n / 64] | nBit : aMapped[n / 64] & ~nBit;
    }
}
