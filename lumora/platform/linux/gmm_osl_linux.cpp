#include "lumora/platform/linux/gmm_osl_linux.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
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
    // Unsigned on purpose: an over-limit (negative) figure was already refused above.
    if (nReservePages != 0 && nPageCount + DWORD(nReservePages) > DWORD(GetAvailablePages()))
        return nullptr;
    BYTE* p = pBase + nPosition;
    size_t nBytes = nPageCount * GMM_PAGE_BYTES;
    if (mprotect(p, nBytes, PROT_READ | PROT_WRITE) != 0)
        return nullptr;
    if (eFill == GMMFILL_COMMITTED)
        memset(p, 0xDB, nBytes);
    nCommitted += nPageCount;
    return p;
}

// The pages turn inaccessible at once, so no 0xDE fill can ever be seen in them; writing
// it would only fault in pages in order to discard them.
void GMM_OSL::Decommit(size_t nPosition, DWORD nPageCount)
{
    BYTE* p = pBase + nPosition;
    size_t nBytes = nPageCount * GMM_PAGE_BYTES;
    nCommitted -= nPageCount;
    madvise(p, nBytes, MADV_DONTNEED);
    mprotect(p, nBytes, PROT_NONE);
}
