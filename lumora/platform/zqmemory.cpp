// The memory front end: ZQMalloc and the global operator new and delete over the
// small-block heap, the page manager's wrappers, and purge-and-retry around both. The
// operators live here because every program references ZQMalloc, so this object file is
// always linked. With ZQ_SYSTEM_HEAP (sanitizer builds) the engine's blocks and the
// direct blocks come from the C library's heap instead, and the operators are left to it.
#include "lumora/platform/zqmemory.h"

#include "lumora/platform/gmm.h"
#include "lumora/platform/gsbh.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace
{

// One block never spans more than one region of the page manager.
const size_t ZQ_MAX_BLOCK_BYTES = GMM_MAX_BLOCK_BYTES - GSBH_LEAD_BYTES;

std::atomic<GMM*> pTheGmm{nullptr}; // in the C library's heap; lives for the whole process
int (*pfnThePurgeHook)(size_t) = nullptr;
void (*pfnTheOutOfMemoryHook)() = nullptr;

// Memory runs low: the pages the page layer keeps for reuse go back to the system first,
// then the application frees what it can.
int Purge(size_t nBytes)
{
    if (GMM* pGmm = pTheGmm) {
        std::lock_guard<GSBHLOCK> lock(GsbhGetHeap().GetLock());
        pGmm->ReleaseCache();
    }
    return pfnThePurgeHook ? pfnThePurgeHook(nBytes) : AppPurgeMemory(nBytes);
}

void OutOfMemory()
{
    if (pfnTheOutOfMemoryHook)
        pfnTheOutOfMemoryHook();
    else
        AppOutOfMemory();
}

// Asks again for as long as the purge frees something; bLastTry adds one plain attempt
// after the purge gave up. Then the out-of-memory hook runs once.
template <class ATTEMPT> void* PurgeAndRetry(size_t nSize, bool bLastTry, ATTEMPT attempt)
{
    void* p = attempt();
    while (!p && Purge(nSize))
        p = attempt();
    if (!p && bLastTry)
        p = attempt();
    if (!p)
        OutOfMemory();
    return p;
}

// Set once by a tool's main, before its threads; scopes count per thread.
bool bTheSystemHeap = false;
thread_local int nTheSystemHeapScopes = 0;

inline bool SystemHeapNow()
{
    return __builtin_expect(bTheSystemHeap || nTheSystemHeapScopes > 0, 0);
}

#ifndef ZQ_SYSTEM_HEAP
// A block of the C library's heap with the small-block heap's lead (GsbhAllocHuge), as
// opposed to one of the page manager's range.
bool IsSystemBlock(const void* pBlock)
{
    GMM* pGmm = pTheGmm;
    return !(pGmm && pGmm->Contains(pBlock));
}
#endif

void* EngineAlloc(size_t nSize)
{
#ifdef ZQ_SYSTEM_HEAP
    return malloc(nSize ? nSize : 1);
#else
    // The lead of a C-library block says "large": the heap's release hands it to the page
    // manager's entry, which gives a block outside its range back to the C library.
    if (SystemHeapNow())
        return GsbhAllocHuge(nSize ? nSize : 1);
    return GsbhAlloc(nSize);
#endif
}

// The page manager has no lock of its own; its callers on other threads than the main one
// come through the heap, so every entry point takes the heap's lock around each attempt,
// and the main thread's direct blocks and limits never meet another thread inside it. The
// lock is never held across a purge or the out-of-memory hook, which free and allocate.
typedef std::lock_guard<GSBHLOCK> HEAPLOCK;

GSBHLOCK& TheHeapLock()
{
    return GsbhGetHeap().GetLock();
}

// Call before taking the heap's lock: creating the page manager takes locks of its own.
GMM& TheGmm()
{
    GmmInit();
    return *pTheGmm;
}

std::mutex theInitLock;

} // namespace

// The hooks while the application has registered none (tests, tools, early start-up):
// nothing to purge but the block pool's top-up; out of memory shows "Memory full!".
int AppPurgeMemory(size_t)
{
    BlockPoolGrow();
    return 0;
}

void AppOutOfMemory()
{
    ShowMemoryFull();
}

void ZQSetMemoryHooks(int (*pfnPurge)(size_t), void (*pfnOutOfMemory)())
{
    pfnThePurgeHook = pfnPurge;
    pfnTheOutOfMemoryHook = pfnOutOfMemory;
}

void ZQUseSystemHeap()
{
    bTheSystemHeap = true;
}

bool ZQIsSystemHeap()
{
    return SystemHeapNow();
}

ZQSYSTEMHEAPSCOPE::ZQSYSTEMHEAPSCOPE()
{
    nTheSystemHeapScopes++;
}

ZQSYSTEMHEAPSCOPE::~ZQSYSTEMHEAPSCOPE()
{
    nTheSystemHeapScopes--;
}

void* ZQMalloc(size_t nSize)
{
    // More than a region can never be had from the engine: purging caches would not help.
    if (nSize > ZQ_MAX_BLOCK_BYTES && !SystemHeapNow())
        return nullptr;
    return PurgeAndRetry(nSize, false, [nSize] { return EngineAlloc(nSize); });
}

void* ZQCalloc(size_t nCount, size_t nSize)
{
    size_t nBytes;
    if (__builtin_mul_overflow(nCount, nSize, &nBytes))
        return nullptr;
    void* p = ZQMalloc(nBytes);
    if (p)
        memset(p, 0, nBytes);
    return p;
}

void* ZQRealloc(void* pBlock, size_t nSize)
{
#ifdef ZQ_SYSTEM_HEAP
    if (nSize > ZQ_MAX_BLOCK_BYTES)
        return nullptr;
    return realloc(pBlock, nSize ? nSize : 1);
#else
    if (SystemHeapNow()) {
        if (!pBlock)
            return ZQMalloc(nSize);
        // A C-library block stays one, lead and all; an engine block made before grows
        // where it is.
        if (IsSystemBlock(pBlock)) {
            if (nSize > SIZE_MAX - GSBH_LEAD_BYTES)
                return nullptr;
            BYTE* p = static_cast<BYTE*>(
                realloc(static_cast<BYTE*>(pBlock) - GSBH_LEAD_BYTES, nSize + GSBH_LEAD_BYTES));
            return p ? p + GSBH_LEAD_BYTES : nullptr;
        }
    }
    if (nSize > ZQ_MAX_BLOCK_BYTES)
        return nullptr;
    return GsbhRealloc(pBlock, nSize);
#endif
}

void ZQFree(void* pBlock)
{
#ifdef ZQ_SYSTEM_HEAP
    free(pBlock);
#else
    GsbhFree(pBlock);
#endif
}

void SafeFree(void* pBlock)
{
    ZQFree(pBlock);
}

// A child process must not inherit a lock held by a thread that did not come along:
// the fork waits for the heap, and the child starts with a fresh lock.
static void LockHeapForFork()
{
    TheHeapLock().lock();
}

static void UnlockHeapAfterFork()
{
    TheHeapLock().unlock();
}

static void ResetHeapInChild()
{
    GsbhGetHeap().ResetLockAfterFork();
}

void GmmInit()
{
    if (pTheGmm)
        return;
    std::lock_guard<std::mutex> lock(theInitLock);
    if (pTheGmm)
        return;
    void* pMemory = malloc(sizeof(GMM));
    GMM* pGmm = pMemory ? new (pMemory) GMM() : nullptr;
    if (!pGmm || !pGmm->Init()) {
        fputs("Cannot reserve the address space of the page manager.\n", stderr);
        std::_Exit(1);
    }
    pGmm->SetFills(ZQ_HEAP_FILLS != 0);
    pTheGmm = pGmm;
    BlockPoolInit();
    GmmOslAtFork(LockHeapForFork, UnlockHeapAfterFork, ResetHeapInChild);
}

void GmmDone()
{
    std::lock_guard<std::mutex> initLock(theInitLock);
    HEAPLOCK lock(TheHeapLock());
    if (!pTheGmm)
        return;
    GMM* pGmm = pTheGmm.exchange(nullptr);
    pGmm->Done();
    free(pGmm);
}

GMM* GmmGetInstance()
{
    return pTheGmm;
}

void* GmmAlloc(size_t nSize)
{
    GMM& gmm = TheGmm();
    if (nSize > GMM_MAX_BLOCK_BYTES)
        return nullptr;
    return PurgeAndRetry(nSize, true, [&gmm, nSize] {
        HEAPLOCK lock(TheHeapLock());
        return gmm.Alloc(nSize);
    });
}

void GmmFree(void* pBlock)
{
    if (!pBlock)
        return;
    GMM* pGmm = pTheGmm;
    if (pGmm && pGmm->Contains(pBlock)) {
        HEAPLOCK lock(TheHeapLock());
        pGmm->Free(pBlock);
    } else {
        free(pBlock);
    }
}

void* GmmRealloc(void* pBlock, size_t nSize)
{
    if (!pBlock)
        return GmmAlloc(nSize);
    GMM& gmm = TheGmm();
    if (!gmm.Contains(pBlock)) {
        // A block of the C library's heap becomes a page-manager block.
        size_t nOld = GmmOslHeapBlockSize(pBlock);
        void* pNew = GmmAlloc(nSize);
        if (!pNew)
            return nullptr;
        memcpy(pNew, pBlock, nOld < nSize ? nOld : nSize);
        free(pBlock);
        return pNew;
    }
    if (nSize > GMM_MAX_BLOCK_BYTES)
        return nullptr;
    return PurgeAndRetry(nSize, true, [&gmm, pBlock, nSize] {
        HEAPLOCK lock(TheHeapLock());
        return gmm.Realloc(pBlock, nSize);
    });
}

void* GmmAllocDirect(size_t nSize)
{
    if (nSize > GMM_MAX_BLOCK_BYTES)
        return nullptr;
#ifdef ZQ_SYSTEM_HEAP
    return aligned_alloc(GMM_PAGE_BYTES, (nSize + GMM_PAGE_BYTES) & ~(GMM_PAGE_BYTES - 1));
#else
    return GmmAlloc(nSize);
#endif
}

void GmmFreeDirect(void* pBlock)
{
    if (!pBlock)
        return;
#ifdef ZQ_SYSTEM_HEAP
    free(pBlock);
#else
    GMM& gmm = TheGmm();
    HEAPLOCK lock(TheHeapLock());
    gmm.Free(pBlock);
#endif
}

int GmmSetLimits(DWORD nLimitBytes, DWORD nReserveBytes)
{
    GMM& gmm = TheGmm();
    auto freePages = [&gmm] {
        HEAPLOCK lock(TheHeapLock());
        return gmm.GetFreePages();
    };
    {
        HEAPLOCK lock(TheHeapLock());
        gmm.SetPageLimit(int(nLimitBytes / GMM_PAGE_BYTES));
        gmm.SetReservePages(int(nReserveBytes / GMM_PAGE_BYTES));
    }
    int nFree;
    while ((nFree = freePages()) < 0) {
        if (!Purge(size_t(-nFree) * GMM_PAGE_BYTES))
            break;
    }
    return freePages() < 0 ? 1 : 0;
}

void GmmGetLimits(DWORD* pLimitBytes, DWORD* pReserveBytes)
{
    GMM& gmm = TheGmm();
    HEAPLOCK lock(TheHeapLock());
    *pLimitBytes = DWORD(gmm.GetPageLimit()) * GMM_PAGE_BYTES;
    *pReserveBytes = DWORD(gmm.GetReservePages()) * GMM_PAGE_BYTES;
}

int GmmGetFreeBytes()
{
    GMM& gmm = TheGmm();
    HEAPLOCK lock(TheHeapLock());
    return gmm.GetFreePages() * int(GMM_PAGE_BYTES);
}

DWORD GmmGetTotalBytes()
{
    GMM& gmm = TheGmm();
    HEAPLOCK lock(TheHeapLock());
    return gmm.GetTotalPages() * DWORD(GMM_PAGE_BYTES);
}

#ifndef ZQ_SYSTEM_HEAP

// Blocks are 16-byte aligned; a stricter alignment over-allocates and keeps the real
// block's address just before the aligned one.
static void* AlignedAlloc(size_t nSize, std::align_val_t nAlign)
{
    size_t nAlignment = size_t(nAlign);
    if (nAlignment <= GSBH_LEAD_BYTES)
        return ZQMalloc(nSize);
    if (nSize > SIZE_MAX - nAlignment)
        return nullptr;
    BYTE* pRaw = static_cast<BYTE*>(ZQMalloc(nSize + nAlignment));
    if (!pRaw)
        return nullptr;
    uintptr_t nAligned = (uintptr_t(pRaw) + sizeof(void*) + nAlignment - 1) & ~(nAlignment - 1);
    reinterpret_cast<void**>(nAligned)[-1] = pRaw;
    return reinterpret_cast<void*>(nAligned);
}

static void AlignedFree(void* p, std::align_val_t nAlign)
{
    if (p && size_t(nAlign) > GSBH_LEAD_BYTES)
        p = static_cast<void**>(p)[-1];
    ZQFree(p);
}

// The throwing forms serve the standard containers, which assume a block or an exception:
// they never answer null. Blocks beyond a region come from the C library's heap; every
// request runs the purge-and-retry and the out-of-memory hook before std::bad_alloc.
static void* ThrowingAlloc(size_t nSize)
{
    void* p = nSize > ZQ_MAX_BLOCK_BYTES
                  ? PurgeAndRetry(nSize, false, [nSize] { return GsbhAllocHuge(nSize); })
                  : ZQMalloc(nSize);
    if (!p)
        throw std::bad_alloc();
    return p;
}

static void* ThrowingAlignedAlloc(size_t nSize, std::align_val_t nAlign)
{
    size_t nAlignment = size_t(nAlign);
    if (nAlignment <= GSBH_LEAD_BYTES)
        return ThrowingAlloc(nSize);
    if (nSize > SIZE_MAX - nAlignment)
        throw std::bad_alloc();
    BYTE* pRaw = static_cast<BYTE*>(ThrowingAlloc(nSize + nAlignment));
    uintptr_t nAligned = (uintptr_t(pRaw) + sizeof(void*) + nAlignment - 1) & ~(nAlignment - 1);
    reinterpret_cast<void**>(nAligned)[-1] = pRaw;
    return reinterpret_cast<void*>(nAligned);
}

// Only the nothrow forms answer null, as ZQMalloc does; our own code asks for those where
// it tests the result.
void* operator new(size_t nSize)
{
    return ThrowingAlloc(nSize);
}
void* operator new[](size_t nSize)
{
    return ThrowingAlloc(nSize);
}
void* operator new(size_t nSize, const std::nothrow_t&) noexcept
{
    return ZQMalloc(nSize);
}
void* operator new[](size_t nSize, const std::nothrow_t&) noexcept
{
    return ZQMalloc(nSize);
}
void* operator new(size_t nSize, std::align_val_t nAlign)
{
    return ThrowingAlignedAlloc(nSize, nAlign);
}
void* operator new[](size_t nSize, std::align_val_t nAlign)
{
    return ThrowingAlignedAlloc(nSize, nAlign);
}
void* operator new(size_t nSize, std::align_val_t nAlign, const std::nothrow_t&) noexcept
{
    return AlignedAlloc(nSize, nAlign);
}
void* operator new[](size_t nSize, std::align_val_t nAlign, const std::nothrow_t&) noexcept
{
    return AlignedAlloc(nSize, nAlign);
}

void operator delete(void* p) noexcept
{
    ZQFree(p);
}
void operator delete[](void* p) noexcept
{
    ZQFree(p);
}
void operator delete(void* p, size_t) noexcept
{
    ZQFree(p);
}
void operator delete[](void* p, size_t) noexcept
{
    ZQFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    ZQFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    ZQFree(p);
}
void operator delete(void* p, std::align_val_t nAlign) noexcept
{
    AlignedFree(p, nAlign);
}
void operator delete[](void* p, std::align_val_t nAlign) noexcept
{
    AlignedFree(p, nAlign);
}
void operator delete(void* p, size_t, std::align_val_t nAlign) noexcept
{
    AlignedFree(p, nAlign);
}
void operator delete[](void* p, size_t, std::align_val_t nAlign) noexcept
{
    AlignedFree(p, nAlign);
}
void operator delete(void* p, std::align_val_t nAlign, const std::nothrow_t&) noexcept
{
    AlignedFree(p, nAlign);
}
void operator delete[](void* p, std::align_val_t nAlign, const std::nothrow_t&) noexcept
{
    AlignedFree(p, nAlign);
}

#endif
