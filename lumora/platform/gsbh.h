#pragma once
// The small-block heap behind ZQMalloc: 34 size classes from 16 to 12,288 bytes, each
// keeping its blocks in pages of 16 to 32 KB taken from the page manager and given back
// as soon as a page is wholly free; larger requests go to the page manager whole. Every
// block is 16-byte aligned and carries a 4-byte prefix just before it (the owning page as
// an offset from the page manager's base plus one, or 0 for a page-manager block), so a
// release needs no size. A page's list links, counts and occupancy bitmap live in a table
// of the heap, one entry per 16 KB of the page manager's range, rather than at the page's
// start: every page starts on a 4 KB boundary, so headers kept there would all fall into
// the same few sets of the processor's first-level cache and push one another out. One
// lock per heap makes it safe from every thread; it is held only for the list and
// page-manager work, never across a purge, a fill or a box, and no path takes it twice.
// Bad releases and broken lists end the process with a "GSBH err:%d" box; a failed request
// answers null (after the page manager's purge-and-retry for the engine's heap). Blocks are
// filled with 0xCF when taken and 0xDE when released only where fills are on
// (ZQ_HEAP_FILLS: Debug and sanitizer builds), as a debugging aid.
#include <atomic>
#include <cstddef>

#include "lumora/base/tools/zqbase.h"

#ifndef ZQ_HEAP_FILLS
#define ZQ_HEAP_FILLS 0
#endif

// Threads that may own a heap lock's lean (below) hold one of these slots, claimed on their
// first lock and given back when they end; later threads and those beyond the slots never
// own a lean.
const int GSBHLOCK_SLOTS = 64;
const int GSBHLOCK_NO_OWNER = -1;
const int GSBHLOCK_NO_SLOT = -2;
const int GSBHLOCK_UNCLAIMED = -3;
inline thread_local int nTheGsbhThreadSlot = GSBHLOCK_UNCLAIMED;
int GsbhClaimThreadSlot();

// The heap's lock. Taking a free lock costs one compare-and-swap and letting it go a
// plain store; a busy lock is spun on with growing pauses, then waited for by giving the
// processor away, so the holder never pays for waking anyone and keeps the heap's lines
// in its cache while others wait. Not re-entrant.
//
// Most of the time one thread does nearly all the allocating. After a long enough series
// of takes by one thread with no other thread in between, the lock leans toward that
// thread (its owner): the owner then takes and lets go with plain stores to its own
// "inside" flag. Another thread that takes the lock first makes every thread of the
// process pass a memory barrier (GmmOslProcessBarrier), after which the owner is either
// seen inside (and waited for) or sees the taken lock and takes the ordinary way; then the
// lean is dropped. A lean that keeps being dropped soon is given again only after longer
// series. Without the process barrier the lock never leans.
//
// A thread that finds the lock leaning toward a busy owner (one still taking it) leaves
// it to the owner for a slice of a few milliseconds before it breaks the lean: threads
// that all allocate without pause then take turns in slices, each at one thread's speed,
// instead of passing the heap's lines back and forth at every request. An owner that has
// stopped taking the lock is seen within microseconds and loses its lean at once.
class GSBHLOCK
{
public:
    constexpr GSBHLOCK() = default;
    void lock()
    {
        if (!TryLockLeaning())
            LockSlow(ThreadSlot());
    }
    // Takes the lock the owner's way, without a call; false, with the lock not taken, for
    // any other thread or when the owner has to take the ordinary way (lock() then does).
    bool TryLockLeaning()
    {
        // A thread without a slot yet (or without any) never matches an owner.
        const int nSlot = nTheGsbhThreadSlot;
        if (nOwner.load(std::memory_order_relaxed) != nSlot)
            return false;
        std::atomic<uint32_t>& nInside = aInside[nSlot];
        const uint32_t nTakes = nInside.load(std::memory_order_relaxed);
        nInside.store(nTakes + 1, std::memory_order_relaxed);
        // Only the compiler is held back here; the other side's process barrier orders
        // this store before the loads below. A lean dropped by a holder that has let go
        // again is seen in the second load: it was cleared before the lock was let go.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (nState.load(std::memory_order_acquire) == 0 &&
            nOwner.load(std::memory_order_relaxed) == nSlot) {
            pOwnerHolds = &nInside;
            return true;
        }
        nInside.store(nTakes + 2, std::memory_order_release);
        return false;
    }
    void unlock()
    {
        if (std::atomic<uint32_t>* pInside = pOwnerHolds) {
            pInside->store(pInside->load(std::memory_order_relaxed) + 1, std::memory_order_release);
        } else {
            nState.store(0, std::memory_order_release);
        }
    }
    // In a forked child, where the forking thread held the lock: free again, leaning
    // toward no thread.
    void Reset();
    // Tests: whether the lock leans toward the calling thread.
    bool LeansToCaller() const { return nOwner.load() == ThreadSlot(); }

private:
    static int ThreadSlot()
    {
        const int nSlot = nTheGsbhThreadSlot;
        return nSlot != GSBHLOCK_UNCLAIMED ? nSlot : GsbhClaimThreadSlot();
    }
    void LockSlow(int nSlot);
    bool OwnerIsBusy(int nLeaning, uint32_t* pSeen, int64_t* pSince) const;
    void Lean(int nSlot);
    void DropLean(int nLeaning);

    std::atomic<int> nState{0};                 // 0 free, 1 held the ordinary way
    std::atomic<int> nOwner{GSBHLOCK_NO_OWNER}; // slot of the thread the lock leans toward
    // Per slot: its owner's takes and lets-go, odd while it holds. Away from the words
    // above, which waiters look at.
    alignas(64) std::atomic<uint32_t> aInside[GSBHLOCK_SLOTS] = {};
    // Written by every take: the taker's "inside" flag where it took the owner's way, else
    // null. A let-go only reads it.
    std::atomic<uint32_t>* pOwnerHolds = nullptr;
    // Under the ordinary lock:
    int nLast = GSBHLOCK_NO_OWNER; // slot of the last ordinary take
    DWORD nSeries = 0;             // ordinary takes by nLast in a row
    DWORD nLeanAfter = 64;         // series length that makes nLast the owner
    int nBarrier = -1;             // process barrier: -1 not asked yet, 0 missing, 1 ready
    int64_t nLeanSince = 0;        // steady clock ns when the lock leaned last
};

class GMM;
struct GSBHPAGE;

// A heap page's header, in the heap's table: what a request or a release reads and writes,
// the bitmap's first words in the same cache line as the counts.
struct alignas(64) GSBHPAGEINFO {
    GSBHPAGEINFO* pNext; // next page of its class list
    GSBHPAGEINFO* pPrev; // null for the head
    BYTE* pPage;         // the page's memory
    WORD nFree;          // free blocks
    WORD nPrefixed;      // slots below this one were handed out and carry their prefix
    BYTE nClass;
    BYTE nOpenWords;   // bit w set = 64-bit bitmap word w has a clear bit
    uint64_t aBits[8]; // bit i set = slot i in use, bit 0 first
};

// A heap page as a release needs it, with nothing to look up for its class: the offset of
// its first block (slot 0, past the slot's lead) from the page manager's base, 0 for no
// page; and floor(2^32 / slot bytes) + 1, whose product with a block's offset from the
// first block, shifted right by 32, is the block's slot.
struct GSBHOWNER {
    DWORD nFirstBlock;
    DWORD nReciprocal;
};

const int GSBH_CLASS_COUNT = 34;
const size_t GSBH_MAX_SMALL_BYTES = 12288;
const size_t GSBH_LEAD_BYTES = 16;     // before every block: padding, then the 4-byte prefix
const size_t GSBH_RANGE_PAGES = 65536; // 4 KB pages of the page manager's range
// Every heap page covers at least four 4 KB pages, so no two live pages share one 16 KB
// step of the range: the page's entry in the heap's table is its offset / 16 KB.
const int GSBH_INFO_SHIFT = 14;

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
    constexpr explicit GSBH(GMM* pOwnGmm) : pGmm(pOwnGmm), pPagesGmm(pOwnGmm) {}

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
    void SetFills(bool bOn)
    {
        bFill = bOn;
        NoteShortPath();
    }
    // In a forked child, where the forking thread held the lock: a fresh lock.
    void ResetLockAfterFork();

    void* Alloc(size_t nSize);
    void Free(void* pBlock);
    void* Realloc(void* pBlock, size_t nSize);
    // Walks every list and ends the process at the first broken invariant (3001-3006).
    void Check();

private:
    struct CLASS {
        GSBHPAGEINFO* pFull;    // pages without a free block, in no order
        GSBHPAGEINFO* pPartial; // pages with free blocks, ascending free count
    };
    struct CLASSES {
        CLASS a[GSBH_CLASS_COUNT];
    };

    // The Locked functions expect the lock held; the Unlock ones expect it held and let it
    // go; the others take it themselves.
    void* AllocSlow(size_t nSize);
    void* AllocLarge(size_t nSize);
    void MarkLarge(const BYTE* pStart);
    void* AllocSmall(int nClass);
    BYTE* AllocSmallUnlock(int nClass);
    BYTE* TakeSlotLocked(GSBHPAGEINFO* pInfo, int nClass);
    BYTE* InitPageLocked(void* pMemory, int nClass, GSBHPAGEINFO** ppInfo);
    void FreeSlow(void* pBlock);
    void FreeSmall(GSBHPAGEINFO* pInfo, DWORD nSlot);
    void FreeSmallUnlock(GSBHPAGEINFO* pInfo, DWORD nSlot);
    void MovePageUnlock(GSBHPAGEINFO* pInfo, bool bWasFull);
    void MoveTowardTailUnlock(GSBHPAGEINFO* pInfo, GSBHPAGEINFO* pAfter);
    void ReleasePageUnlock(GSBHPAGEINFO* pInfo);
    BYTE* NewPageUnlock(int nClass);
    BYTE* NewPageSlowUnlock(int nClass);
    BYTE* NewPageAfterPurgeLocked(int nClass);
    GMM* Gmm();
    GMM* Pages();
    BYTE* Base() const { return pPagesBase.load(std::memory_order_relaxed); }
    void NoteShortPath() { pShortBase.store(bFill ? nullptr : Base(), std::memory_order_relaxed); }
    GSBHOWNER OwnerOf(const void* pBlock, const BYTE* pBase) const;
    GSBHPAGE* PageOfPrefix(DWORD nPrefix) const;
    GSBHPAGEINFO* InfoAt(DWORD nOffset) { return &aInfos[nOffset >> GSBH_INFO_SHIFT]; }
    GSBHPAGEINFO* InfoOfPrefix(DWORD nPrefix);
    void CountPage(int nClass, int nDelta);
    [[noreturn]] void FailLocked(int nCode);

    // First, away from the tables below: placed after them, the lock's words shared their
    // low address bits with the table entries a request writes, which the processor takes
    // for a possible overlap and waits on (64-byte pairs ran about 10% slower).
    GSBHLOCK mLock;
    CLASSES aClasses = {};
    int aPageCounts[GSBH_CLASS_COUNT] = {}; // pages held per class
    GMM* pGmm;                              // own page manager, or null for the engine's
    std::atomic<BYTE*> pPagesBase{nullptr}; // its base, noted by Gmm()
    std::atomic<GMM*> pPagesGmm;            // pGmm, or the engine's page manager noted by Gmm()
    std::atomic<BYTE*> pShortBase{nullptr}; // the base where Alloc and Free may go short, else null
    // Per 4 KB page of the page manager's range: the heap page that covers it (none, or
    // one released since, see MarkLarge). A release finds a block's page and slot here, in
    // a table small enough to stay cached, rather than in the block's own prefix, whose
    // line has often left the cache, or in the page's header. On a line of its own, like
    // the page entries.
    alignas(64) GSBHOWNER aPageOwners[GSBH_RANGE_PAGES] = {};
    // The headers of the heap pages (see GSBHPAGEINFO), by page offset / 16 KB; an entry
    // means something only while its page is in a list.
    GSBHPAGEINFO aInfos[GSBH_RANGE_PAGES / 4] = {};
    bool bFill = ZQ_HEAP_FILLS;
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
