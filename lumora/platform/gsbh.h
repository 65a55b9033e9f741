#pragma once
// The small-block heap behind ZQMalloc: 34 size classes from 16 to 12,288 bytes, each
// keeping its blocks in pages of 16 to 32 KB taken from the page manager and given back
// as soon as a page is wholly free; larger requests go to the page manager whole. Every
// block is 16-byte aligned and carries a 4-byte prefix just before it (the owning page as
// an offset from the page manager's base plus one, or 0 for a page-manager block), so a
// release needs no size. One lock per heap makes it safe from every thread; it is held
// only for the list and page-manager work, never across a purge, a fill or a box, and no
// path takes it twice. Bad releases and broken lists end the process with a "GSBH err:%d"
// box; a failed request answers null (after the page manager's purge-and-retry for the
// engine's heap). Blocks are filled with 0xCF when taken and 0xDE when released only
// where fills are on (ZQ_HEAP_FILLS: Debug and sanitizer builds), as a debugging aid.
#include <atomic>
#include <cstddef>

#include "lumora/base/tools/zqbase.h"

#ifndef ZQ_HEAP_FILLS
#define ZQ_HEAP_FILLS 0
#endif

// The heap's lock: one word, 0 free or 1 held. Taking a free lock costs one
// compare-and-swap and letting it go a plain store; a busy lock is spun on briefly, then
// waited for by giving the processor away, so the holder never pays for waking anyone.
// It is held only for short list and page work. Not re-entrant.
class GSBHLOCK
{
public:
    constexpr GSBHLOCK() = default;
    void lock()
    {
        int nFree = 0;
        if (!nState.compare_exchange_strong(nFree, 1, std::memory_order_acquire))
            LockSlow();
    }
    void unlock() { nState.store(0, std::memory_order_release); }
    // In a forked child, where the forking thread held the lock: free again.
    void Reset() { nState.store(0, std::memory_order_relaxed); }

private:
    void LockSlow();
    std::atomic<int> nState{0};
};

class GMM;
struct GSBHPAGE;

const int GSBH_CLASS_COUNT = 34;
const size_t GSBH_MAX_SMALL_BYTES = 12288;
const size_t GSBH_LEAD_BYTES = 16; // before every block: padding, then the 4-byte prefix

enum {
    GSBH_ERR_FULL_BITMAP = 1, // a page counts free blocks but has no clear bit
    GSBH_ERR_DOUBLE_FREE = 2,
    GSBH_ERR_ADD_PAGE = 101, // page counter of a class that does not exist
    GSBH_ERR_REMOVE_PAGE = 102,
    GSBH_ERR_NEGATIVE_PAGES = 103,
    GSBH_ERR_FULL_HAS_FREE = 3001, // consistency check
    GSBH_ERR_FULL_LINKS = 3002,
    GSBH_ERR_PARTIAL_ORDER = 3003,
    GSBH_ERR_PARTIAL_EMPTY = 3004,
    GSBH_ERR_PARTIAL_UNUSED = 3005,
    GSBH_ERR_PARTIAL_LINKS = 3006,
};

class GSBH
{
public:
    // The engine's heap takes its pages through GmmAlloc (with purge-and-retry); a heap
    // given its own page manager (tests) takes them from that one directly.
    constexpr GSBH() : GSBH(nullptr) {}
    constexpr explicit GSBH(GMM* pOwnGmm) : aClasses(MakeClasses()), pGmm(pOwnGmm) {}

    // Size class of a request (0 counts as 1), or -1 above 12,288 bytes.
    static int ClassOf(size_t nSize);
    static constexpr DWORD ClassBytes(int c)
    {
        return c < 7 ? DWORD(c + 1) * 16
                     : (128u << ((c - 7) / 4)) + (DWORD((c - 7) % 4) << ((c - 7) / 4 + 5));
    }
    static int ClassCapacity(int nClass); // blocks per page
    int GetPageCount(int nClass) const { return aPageCounts[nClass]; }
    // The page that owns a block, or null for a page-manager block.
    const GSBHPAGE* PageOf(const void* pBlock) const;
    static int GetPageFreeCount(const GSBHPAGE* pPage);
    GSBHLOCK& GetLock() { return mLock; }
    // Tests: turns the 0xCF and 0xDE fills on or off for this heap.
    void SetFills(bool bOn) { bFill = bOn; }
    // In a forked child, where the forking thread held the lock: a fresh lock.
    void ResetLockAfterFork();

    void* Alloc(size_t nSize);
    void Free(void* pBlock);
    void* Realloc(void* pBlock, size_t nSize);
    // Walks every list and ends the process at the first broken invariant (3001-3006).
    void Check();

private:
    struct CLASS {
        GSBHPAGE* pFull;    // pages without a free block, in no order
        GSBHPAGE* pPartial; // pages with free blocks, ascending free count
        WORD nBlockWords;   // block bytes / 4
        BYTE nIndex;
    };
    struct CLASSES {
        CLASS a[GSBH_CLASS_COUNT];
    };
    static constexpr CLASSES MakeClasses()
    {
        CLASSES classes = {};
        for (int c = 0; c < GSBH_CLASS_COUNT; ++c)
            classes.a[c] = {nullptr, nullptr, WORD(ClassBytes(c) / 4), BYTE(c)};
        return classes;
    }

    // The Locked functions expect the lock held; the others take it themselves.
    void* AllocLarge(size_t nSize);
    void* AllocSmall(int nClass);
    BYTE* TakeSlotLocked(GSBHPAGE* pPage);
    GSBHPAGE* InitPageLocked(void* pMemory, int nClass);
    void FreeSmallLocked(GSBHPAGE* pPage, BYTE* pBlock);
    GMM* Gmm() const;
    BYTE* Base() const;
    GSBHPAGE* PageOfPrefix(DWORD nPrefix) const;
    void CountPage(int nClass, int nDelta);
    [[noreturn]] void FailLocked(int nCode);

    CLASSES aClasses;
    int aPageCounts[GSBH_CLASS_COUNT] = {}; // pages held per class
    GMM* pGmm;                              // own page manager, or null for the engine's
    bool bFill = ZQ_HEAP_FILLS;
    GSBHLOCK mLock;
};

// The engine's heap.
void* GsbhAlloc(size_t nSize);
void GsbhFree(void* pBlock);
// A block larger than any the page manager hands out, from the C library's heap; released
// by GsbhFree like any large block. Null when the C library has no memory for it.
void* GsbhAllocHuge(size_t nSize);
void* GsbhRealloc(void* pBlock, size_t nSize);
void GsbhCheck();
GSBH& GsbhGetHeap();

// Shows the "GSBH err:<code>" box and ends the process with status 1.
[[noreturn]] void GsbhError(int nCode);
// Shows "Memory full!" on the main thread (other threads only log it, so no box waits
// while they hold the heap's lock); the fifth call ends the process with status 1.
void ShowMemoryFull();
