#include "lumora/platform/gsbh.h"

#include "lumora/platform/gmm.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// The heap's hot paths are inlined into Alloc and Free: at these sizes the calls and their
// register saves cost about as much as the work.
#define GSBH_INLINE __attribute__((always_inline)) inline

// One page of a size class, at the start of its page-manager block: this lead, room the
// size of a bitmap, then the slots. A slot is 16 bytes of lead (12 of padding, then the
// 4-byte prefix) followed by the block, so every block is 16-byte aligned. The page's
// header and bitmap are kept in the heap's table (GSBHPAGEINFO); the page itself only
// names its entry, written once as the page is set up, for a look from outside the heap.
struct GSBHPAGE {
    GSBHPAGEINFO* pInfo;
    BYTE aUnused[24];
};

namespace
{

static_assert(sizeof(GSBHPAGE) == 32, "the slots stay where a 32-byte header put them");
static_assert(sizeof(GSBHPAGEINFO) == 128, "an entry takes two whole cache lines");
static_assert(offsetof(GSBHPAGEINFO, aBits) == 32,
              "the counts and the bitmap's first 32 bytes share a cache line");
static_assert(size_t(1) << GSBH_INFO_SHIFT == 4 * GMM_PAGE_BYTES, "an entry per 16 KB");
static_assert(size_t(GMM_MAXMEMORYINMB) * 1024 * 1024 / GMM_PAGE_BYTES == GSBH_RANGE_PAGES,
              "one owner entry per page of the range");

const int MEMORY_FULL_BOXES = 4;

// Page-manager pages per heap page: the page sizes stay those of the 32-bit layout, the
// wider slots of 64-bit blocks fit fewer blocks into them.
constexpr int PagesOfClass(int c)
{
    return c == 31 || c == 33 ? 7 : c == 32 ? 8 : 4;
}

constexpr size_t BitmapBytes(int nCapacity)
{
    return ((size_t(nCapacity) + 7) / 8 + 3) & ~size_t(3);
}

constexpr size_t SlotAreaOffset(int nCapacity)
{
    return (sizeof(GSBHPAGE) + BitmapBytes(nCapacity) + 15) & ~size_t(15);
}

constexpr size_t SlotBytes(DWORD nBlockBytes)
{
    return nBlockBytes + GSBH_LEAD_BYTES;
}

constexpr int CapacityOfClass(int c)
{
    size_t nPageBytes = size_t(PagesOfClass(c)) * GMM_PAGE_BYTES;
    size_t nSlot = SlotBytes(GSBH::ClassBytes(c));
    int n = int(nPageBytes / nSlot);
    while (SlotAreaOffset(n) + n * nSlot > nPageBytes)
        --n;
    return n;
}

// A value per size class, worked out once at compile time.
template <typename T> struct PERCLASS {
    T a[GSBH_CLASS_COUNT];
};

template <typename T, typename F> constexpr PERCLASS<T> MakePerClass(F fnValue)
{
    PERCLASS<T> table = {};
    for (int c = 0; c < GSBH_CLASS_COUNT; ++c)
        table.a[c] = fnValue(c);
    return table;
}

constexpr PERCLASS<int> theCapacities = MakePerClass<int>(CapacityOfClass);

// floor(2^32 / slot bytes) + 1 per class. Slot offsets in a page stay below 2^15 and slots
// below 2^17 bytes, so (offset x reciprocal) >> 32 is the exact quotient: the error is
// below offset / 2^32 < 2^-17 < 1 / slot bytes.
constexpr PERCLASS<uint64_t> theReciprocals = MakePerClass<uint64_t>(
    [](int c) { return (uint64_t(1) << 32) / SlotBytes(GSBH::ClassBytes(c)) + 1; });

constexpr bool ReciprocalsFitOwners()
{
    for (uint64_t n : theReciprocals.a)
        if (n > 0xFFFFFFFFu)
            return false;
    return true;
}
static_assert(ReciprocalsFitOwners(), "an owner entry holds its class's reciprocal");

// Every class size is a multiple of 16, so the class of a size depends only on its number
// of 16-byte units; the table holds the closed formula's answer for each.
constexpr int ClassOfUnits(size_t nUnits)
{
    size_t nSize = nUnits * 16;
    size_t nBelow = nSize - 1;
    int k = 0;
    while ((size_t(1) << k) <= nBelow)
        ++k;
    if (k <= 7)
        return int((nSize + 15) / 16 - 1);
    return int(((nSize - (size_t(1) << (k - 1)) + (size_t(1) << (k - 3)) - 1) >> (k - 3)) +
               4 * (k - 1) - 21);
}

struct CLASSTABLE {
    BYTE a[GSBH_MAX_SMALL_BYTES / 16 + 1];
};

constexpr CLASSTABLE MakeClassTable()
{
    CLASSTABLE table = {};
    for (size_t nUnits = 1; nUnits <= GSBH_MAX_SMALL_BYTES / 16; ++nUnits)
        table.a[nUnits] = BYTE(ClassOfUnits(nUnits));
    return table;
}

constexpr CLASSTABLE theClassTable = MakeClassTable();

int SmallClassOf(size_t nSize)
{
    return theClassTable.a[(nSize + 15) / 16];
}

// Blocks are 16-byte aligned multiples of 16 bytes; small ones are filled with plain
// 16-byte stores, which beat a call or a string instruction at these sizes. The empty asm
// keeps the compiler from turning the loop back into either.
typedef uint64_t FILL16 __attribute__((vector_size(16)));

inline void FillBlock(BYTE* pBlock, DWORD nBytes, BYTE bFill)
{
    if (nBytes > 256) {
        memset(pBlock, bFill, nBytes);
        return;
    }
    uint64_t nPattern = 0x0101010101010101ull * bFill;
    FILL16 v = {nPattern, nPattern};
    FILL16* p = reinterpret_cast<FILL16*>(pBlock);
    for (FILL16* pEnd = p + nBytes / 16; p < pEnd; ++p) {
        *p = v;
        __asm__("" : "+r"(p));
    }
}

// Every heap page covers at least four 4 KB pages: those four go in straight-line stores.
inline void SetPageOwners(GSBHOWNER* pOwners, int nPages, GSBHOWNER owner)
{
    static_assert(PagesOfClass(0) == 4, "the smallest heap page");
    for (int i = 0; i < 4; ++i)
        pOwners[i] = owner;
    for (int i = 4; i < nPages; ++i)
        pOwners[i] = owner;
}

constexpr PERCLASS<DWORD> thePageSizes = MakePerClass<DWORD>([](int c) {
    return DWORD(SlotAreaOffset(theCapacities.a[c]) +
                 theCapacities.a[c] * SlotBytes(GSBH::ClassBytes(c)));
});

// The setup and release of a page read these from tables rather than work them out.
constexpr PERCLASS<DWORD> theSlotOffsets =
    MakePerClass<DWORD>([](int c) { return DWORD(SlotAreaOffset(theCapacities.a[c])); });

// A page's first block lies in its first 4 KB, so its offset names the page's entry as the
// page's own offset does (pages start on 4 KB boundaries, one per 16 KB step).
constexpr bool FirstBlocksLieInTheFirstPage()
{
    for (DWORD nOffset : theSlotOffsets.a)
        if (nOffset + GSBH_LEAD_BYTES >= GMM_PAGE_BYTES)
            return false;
    return true;
}
static_assert(FirstBlocksLieInTheFirstPage(), "a first block's offset names its page's entry");

constexpr PERCLASS<DWORD> theSlotSizes =
    MakePerClass<DWORD>([](int c) { return DWORD(SlotBytes(GSBH::ClassBytes(c))); });

// The header of a fresh page of each class, its first slot taken, in no list yet.
// Its page is written apart; the bitmap is cleared apart.
struct FRESHHEADER {
    GSBHPAGEINFO* pNext;
    GSBHPAGEINFO* pPrev;
    BYTE* pPage;
    WORD nFree;
    WORD nPrefixed;
    BYTE nClass;
    BYTE nOpenWords;
    BYTE aPad[2];
};
static_assert(sizeof(FRESHHEADER) == offsetof(GSBHPAGEINFO, aBits) &&
                  offsetof(FRESHHEADER, nFree) == offsetof(GSBHPAGEINFO, nFree) &&
                  offsetof(FRESHHEADER, nOpenWords) == offsetof(GSBHPAGEINFO, nOpenWords),
              "a fresh header is copied over an entry's counts");
constexpr PERCLASS<FRESHHEADER> theFreshHeaders = MakePerClass<FRESHHEADER>([](int c) {
    // Every word open: the first slot alone leaves the first word short of full.
    const int nWords = (theCapacities.a[c] + 63) / 64;
    return FRESHHEADER{nullptr,
                       nullptr,
                       nullptr,
                       WORD(theCapacities.a[c] - 1),
                       1,
                       BYTE(c),
                       BYTE((1u << nWords) - 1),
                       {0, 0}};
});

constexpr PERCLASS<int> thePageCounts = MakePerClass<int>(PagesOfClass);

constexpr bool BitmapsFitTheirEntries()
{
    for (int c = 0; c < GSBH_CLASS_COUNT; ++c)
        if (theCapacities.a[c] > int(sizeof(GSBHPAGEINFO::aBits) * 8))
            return false;
    return true;
}
static_assert(BitmapsFitTheirEntries(), "every class's bitmap fits an entry");

constexpr bool PagesFitTheirCounts()
{
    for (int c = 0; c < GSBH_CLASS_COUNT; ++c)
        if (thePageSizes.a[c] > thePageCounts.a[c] * GMM_PAGE_BYTES ||
            thePageSizes.a[c] <= (thePageCounts.a[c] - 1) * GMM_PAGE_BYTES)
            return false;
    return true;
}
static_assert(PagesFitTheirCounts(), "a heap page takes whole 4 KB pages, none spare");

size_t PageBytes(int c)
{
    return thePageSizes.a[c];
}

DWORD& PrefixOf(void* pBlock)
{
    return *reinterpret_cast<DWORD*>(static_cast<BYTE*>(pBlock) - sizeof(DWORD));
}

// The slot of a block of class c in its page, from the class's tables alone.
GSBH_INLINE DWORD SlotOf(const BYTE* pPage, int c, const BYTE* pBlock)
{
    const DWORD nOffset = DWORD(pBlock - GSBH_LEAD_BYTES - pPage - theSlotOffsets.a[c]);
    return DWORD((uint64_t(nOffset) * theReciprocals.a[c]) >> 32);
}

// The same from the block's owner entry, which a release reads anyway: no load waits for
// the class before the slot is known.
GSBH_INLINE DWORD SlotOf(GSBHOWNER owner, const BYTE* pBase, const BYTE* pBlock)
{
    const DWORD nOffset = DWORD(pBlock - pBase) - owner.nFirstBlock;
    return DWORD((uint64_t(nOffset) * owner.nReciprocal) >> 32);
}

// p, or pIfZero where nTest is zero, chosen without a branch: compilers turn a plain choice
// between two pointers back into one where that spares a load or a store through one of
// them, which is dearer wherever the choice follows the data.
template <class T> GSBH_INLINE T* ChooseIfZero(uintptr_t nTest, T* p, T* pIfZero)
{
#if defined(__x86_64__)
    __asm__("test %1, %1\n\tcmovz %2, %0" : "+r"(p) : "r"(nTest), "r"(pIfZero) : "cc");
    return p;
#else
    uintptr_t nIsZero = -uintptr_t(nTest == 0);
    __asm__("" : "+r"(nIsZero));
    return reinterpret_cast<T*>((uintptr_t(p) & ~nIsZero) | (uintptr_t(pIfZero) & nIsZero));
#endif
}

// A page's link to its next or previous page, or ppIfNull where there is no page; the
// address is worked out without reaching through a null page.
GSBH_INLINE GSBHPAGEINFO** NextLinkOr(GSBHPAGEINFO* p, GSBHPAGEINFO** ppIfNull)
{
    return ChooseIfZero(
        uintptr_t(p),
        reinterpret_cast<GSBHPAGEINFO**>(uintptr_t(p) + offsetof(GSBHPAGEINFO, pNext)), ppIfNull);
}

GSBH_INLINE GSBHPAGEINFO** PrevLinkOr(GSBHPAGEINFO* p, GSBHPAGEINFO** ppIfNull)
{
    return ChooseIfZero(
        uintptr_t(p),
        reinterpret_cast<GSBHPAGEINFO**>(uintptr_t(p) + offsetof(GSBHPAGEINFO, pPrev)), ppIfNull);
}

void Unlink(GSBHPAGEINFO*& pHead, GSBHPAGEINFO* pPage)
{
    if (pPage->pPrev)
        pPage->pPrev->pNext = pPage->pNext;
    else
        pHead = pPage->pNext;
    if (pPage->pNext)
        pPage->pNext->pPrev = pPage->pPrev;
    pPage->pNext = pPage->pPrev = nullptr;
}

// Unlink for a page that leaves the full list, whose neighbours there come and go at random
// as pages fill and empty: the links are chosen without branches, a missing neighbour's
// link written to a stand-in instead. (A page that empties mostly leaves a short partial
// list whose shape repeats, where the branches are foreseen and cost less.)
GSBH_INLINE void UnlinkUnforeseen(GSBHPAGEINFO*& pHead, GSBHPAGEINFO* pPage)
{
    GSBHPAGEINFO* const pPrev = pPage->pPrev;
    GSBHPAGEINFO* const pNext = pPage->pNext;
    GSBHPAGEINFO* pStandIn;
    *NextLinkOr(pPrev, &pHead) = pNext;
    *PrevLinkOr(pNext, &pStandIn) = pPrev;
    pPage->pNext = pPage->pPrev = nullptr;
}

// Pages are pushed at the head of a list when they fill (the full list) and when a release
// makes a full page partial: whether the list was empty is no better foreseen.
GSBH_INLINE void PushHead(GSBHPAGEINFO*& pHead, GSBHPAGEINFO* pPage)
{
    GSBHPAGEINFO* const pOld = pHead;
    GSBHPAGEINFO* pStandIn;
    *PrevLinkOr(pOld, &pStandIn) = pPage;
    pPage->pPrev = nullptr;
    pPage->pNext = pOld;
    pHead = pPage;
}

void AppendTail(GSBHPAGEINFO*& pHead, GSBHPAGEINFO* pPage)
{
    if (!pHead) {
        PushHead(pHead, pPage);
        return;
    }
    GSBHPAGEINFO* pTail = pHead;
    while (pTail->pNext)
        pTail = pTail->pNext;
    pTail->pNext = pPage;
    pPage->pPrev = pTail;
    pPage->pNext = nullptr;
}

// A partial list stays in ascending order of free blocks when a release added one to a
// page's count: the page moves past the neighbours it overtook (all of them at once, where
// swapping it past one neighbour at a time rewrote the links of every page it passed), the
// first of which is pAfter. (A request takes from the head, which has the fewest free
// blocks already.)
void MoveTowardTail(GSBHPAGEINFO*& pHead, GSBHPAGEINFO* pPage, GSBHPAGEINFO* pAfter)
{
    while (pAfter->pNext && pAfter->pNext->nFree < pPage->nFree)
        pAfter = pAfter->pNext;
    Unlink(pHead, pPage);
    pPage->pPrev = pAfter;
    pPage->pNext = pAfter->pNext;
    if (pAfter->pNext)
        pAfter->pNext->pPrev = pPage;
    pAfter->pNext = pPage;
}

std::atomic<int> nTheMemoryFullCalls{0};

// Built before any constructor runs and never destroyed, so operator new works in static
// constructors and operator delete in static destructors. Both compilers check that the
// initialisation is constant (C++17 has no keyword for it).
#if defined(__clang__)
[[clang::require_constant_initialization]] GSBH theGsbh;
#else
__constinit GSBH theGsbh;
#endif
static_assert(std::is_trivially_destructible<GSBH>::value, "the heap outlives every object");

} // namespace

int GSBH::ClassOf(size_t nSize)
{
    if (nSize == 0)
        nSize = 1;
    return nSize > GSBH_MAX_SMALL_BYTES ? -1 : SmallClassOf(nSize);
}

int GSBH::ClassCapacity(int nClass)
{
    return theCapacities.a[nClass];
}

const GSBHPAGE* GSBH::PageOf(const void* pBlock) const
{
    DWORD nPrefix = PrefixOf(const_cast<void*>(pBlock));
    return nPrefix ? PageOfPrefix(nPrefix) : nullptr;
}

int GSBH::GetPageFreeCount(const GSBHPAGE* pPage)
{
    return pPage->pInfo->nFree;
}

void GSBH::ResetLockAfterFork()
{
    mLock.Reset();
}

// A live block's page is in the table; a block outside the range, or one the page manager
// handed out whole, has an entry without a first block.
GSBH_INLINE GSBHOWNER GSBH::OwnerOf(const void* pBlock, const BYTE* pBase) const
{
    const uintptr_t nPage = (uintptr_t(pBlock) - uintptr_t(pBase)) / GMM_PAGE_BYTES;
    return pBase && nPage < GSBH_RANGE_PAGES ? aPageOwners[nPage] : GSBHOWNER{0, 0};
}

// The common request, 1 to 12,288 bytes on a heap without fills whose lock leans toward
// the caller, makes no call but to a new page's set-up, which lets the lock go itself: the
// path keeps its values in scratch registers and saves none. The rest goes the long way.
void* GSBH::Alloc(size_t nSize)
{
    if (__builtin_expect(nSize - 1 < GSBH_MAX_SMALL_BYTES &&
                             pShortBase.load(std::memory_order_relaxed) != nullptr,
                         1)) {
        const int c = SmallClassOf(nSize);
        if (mLock.TryLockLeaning())
            return AllocSmallUnlock(c);
    }
    return AllocSlow(nSize);
}

__attribute__((noinline)) void* GSBH::AllocSlow(size_t nSize)
{
    if (nSize == 0)
        nSize = 1;
    if (nSize > GSBH_MAX_SMALL_BYTES)
        return AllocLarge(nSize);
    int c = SmallClassOf(nSize);
    void* pBlock = AllocSmall(c);
    if (pBlock && bFill)
        FillBlock(static_cast<BYTE*>(pBlock), ClassBytes(c), 0xCF);
    return pBlock;
}

// As Alloc: a block of a heap page, without fills and with the lock leaning toward the
// caller, is released with no call but to a page's move between lists, which lets the
// lock go itself.
void GSBH::Free(void* pBlock)
{
    if (!pBlock)
        return;
    BYTE* p = static_cast<BYTE*>(pBlock);
    BYTE* pBase = pShortBase.load(std::memory_order_relaxed);
    const GSBHOWNER owner = OwnerOf(p, pBase);
    if (__builtin_expect(owner.nFirstBlock == 0, 0)) {
        FreeSlow(pBlock);
        return;
    }
    // The entry names the page's first block and its slots' reciprocal, so the slot is
    // found without waiting for the page's header or a table of the class. The header is read under
    // the lock; fetching it first keeps a miss out of the time the lock is held.
    GSBHPAGEINFO* pInfo = InfoAt(owner.nFirstBlock);
    // One register for the entry from here on, rather than the heap's address and the
    // index worked out anew for every field.
    __asm__("" : "+r"(pInfo));
    __builtin_prefetch(pInfo, 1);
    const DWORD nSlot = SlotOf(owner, pBase, p);
    if (!mLock.TryLockLeaning()) {
        FreeSmall(pInfo, nSlot);
        return;
    }
    FreeSmallUnlock(pInfo, nSlot);
}

__attribute__((noinline)) void GSBH::FreeSmall(GSBHPAGEINFO* pInfo, DWORD nSlot)
{
    mLock.lock();
    FreeSmallUnlock(pInfo, nSlot);
}

// Free's long way: a block without an owner entry (its prefix is read), or any block where
// fills are on.
__attribute__((noinline)) void GSBH::FreeSlow(void* pBlock)
{
    BYTE* p = static_cast<BYTE*>(pBlock);
    BYTE* pBase = Base();
    const GSBHOWNER owner = OwnerOf(p, pBase);
    GSBHPAGEINFO* pInfo;
    DWORD nSlot;
    if (owner.nFirstBlock != 0) {
        pInfo = InfoAt(owner.nFirstBlock);
        nSlot = SlotOf(owner, pBase, p);
    } else {
        const DWORD nPrefix = PrefixOf(pBlock);
        if (nPrefix == 0) {
            if (pGmm) {
                mLock.lock();
                pGmm->Free(p - GSBH_LEAD_BYTES);
                mLock.unlock();
            } else {
                GmmFree(p - GSBH_LEAD_BYTES);
            }
            return;
        }
        pInfo = InfoOfPrefix(nPrefix);
        nSlot = SlotOf(pBase + nPrefix - 1, pInfo->nClass, p);
    }
    // A live block's page keeps its class, so its header is read without the lock.
    if (bFill)
        FillBlock(p, ClassBytes(pInfo->nClass), 0xDE);
    __builtin_prefetch(pInfo, 1);
    FreeSmall(pInfo, nSlot);
}

void* GSBH::Realloc(void* pBlock, size_t nSize)
{
    if (!pBlock)
        return Alloc(nSize);
    DWORD nPrefix = PrefixOf(pBlock);
    if (nPrefix == 0) {
        // A large block stays a page-manager block, whatever its new size.
        if (nSize > SIZE_MAX - GSBH_LEAD_BYTES)
            return nullptr;
        BYTE* pOld = static_cast<BYTE*>(pBlock) - GSBH_LEAD_BYTES;
        BYTE* p;
        if (pGmm) {
            mLock.lock();
            p = static_cast<BYTE*>(pGmm->Realloc(pOld, nSize + GSBH_LEAD_BYTES));
            mLock.unlock();
        } else {
            p = static_cast<BYTE*>(GmmRealloc(pOld, nSize + GSBH_LEAD_BYTES));
        }
        if (!p)
            return nullptr;
        MarkLarge(p);
        return p + GSBH_LEAD_BYTES;
    }
    // A live block's page keeps its class, so its header is read without the lock.
    DWORD nBlockBytes = ClassBytes(InfoOfPrefix(nPrefix)->nClass);
    if (nSize <= nBlockBytes)
        return pBlock;
    void* pNew = Alloc(nSize);
    if (!pNew)
        return nullptr;
    memcpy(pNew, pBlock, nBlockBytes);
    Free(pBlock);
    return pNew;
}

void GSBH::Check()
{
    mLock.lock();
    int nError = 0;
    for (const CLASS& cls : aClasses.a) {
        for (GSBHPAGEINFO* p = cls.pFull; p && !nError; p = p->pNext) {
            if (p->nFree != 0)
                nError = GSBH_ERR_FULL_HAS_FREE;
            else if (p->pNext && p->pNext->pPrev != p)
                nError = GSBH_ERR_FULL_LINKS;
        }
        for (GSBHPAGEINFO* p = cls.pPartial; p && !nError; p = p->pNext) {
            if (p->pNext && p->pNext->nFree < p->nFree)
                nError = GSBH_ERR_PARTIAL_ORDER;
            else if (p->nFree == 0)
                nError = GSBH_ERR_PARTIAL_EMPTY;
            else if (p->nFree >= theCapacities.a[p->nClass])
                nError = GSBH_ERR_PARTIAL_UNUSED;
            else if (p->pNext && p->pNext->pPrev != p)
                nError = GSBH_ERR_PARTIAL_LINKS;
        }
        if (nError)
            break;
    }
    mLock.unlock();
    if (nError)
        GsbhError(nError);
}

void* GSBH::AllocLarge(size_t nSize)
{
    if (nSize > SIZE_MAX - GSBH_LEAD_BYTES)
        return nullptr;
    BYTE* p;
    if (pGmm) {
        mLock.lock();
        p = static_cast<BYTE*>(pGmm->Alloc(nSize + GSBH_LEAD_BYTES));
        mLock.unlock();
    } else {
        p = static_cast<BYTE*>(GmmAlloc(nSize + GSBH_LEAD_BYTES));
    }
    if (!p)
        return nullptr;
    MarkLarge(p);
    BYTE* pBlock = p + GSBH_LEAD_BYTES;
    PrefixOf(pBlock) = 0;
    return pBlock;
}

// A released heap page leaves its owner entries behind (a page made in the same place
// writes them anew, usually with the same values). The only other block a release looks up
// is a page-manager block, by its first page: that entry is cleared as the block is made.
// The block is not handed out yet and no heap page covers its pages, so no other thread
// reads or writes that entry meanwhile.
void GSBH::MarkLarge(const BYTE* pStart)
{
    const BYTE* pBase = Base();
    const uintptr_t nPage = (uintptr_t(pStart) - uintptr_t(pBase)) / GMM_PAGE_BYTES;
    if (pBase && nPage < GSBH_RANGE_PAGES)
        aPageOwners[nPage] = GSBHOWNER{0, 0};
}

void* GSBH::AllocSmall(int c)
{
    // The first request creates the page manager, before the lock (its creation takes
    // locks of its own).
    if (!pPagesBase.load(std::memory_order_relaxed))
        Gmm();
    mLock.lock();
    return AllocSmallUnlock(c);
}

GSBH_INLINE BYTE* GSBH::AllocSmallUnlock(int c)
{
    GSBHPAGEINFO* pInfo = aClasses.a[c].pPartial;
    if (!pInfo)
        return NewPageUnlock(c);
    BYTE* pBlock = TakeSlotLocked(pInfo, c);
    mLock.unlock();
    return pBlock;
}

// The first block of a fresh page for class c, whose partial list is empty, or null. The
// page manager's held block, the page given back last, is taken again without a call;
// anything else goes the long way.
__attribute__((noinline)) BYTE* GSBH::NewPageUnlock(int c)
{
    GMM* pPages = pPagesGmm.load(std::memory_order_relaxed);
    void* pMemory = pPages ? pPages->TakeHeldPages(thePageCounts.a[c]) : nullptr;
    if (!pMemory)
        return NewPageSlowUnlock(c);
    BYTE* pBlock = InitPageLocked(pMemory, c, &aClasses.a[c].pPartial);
    mLock.unlock();
    return pBlock;
}

__attribute__((noinline)) BYTE* GSBH::NewPageSlowUnlock(int c)
{
    GMM* pPages = Pages();
    void* pMemory = pPages ? pPages->AllocPages(thePageCounts.a[c]) : nullptr;
    BYTE* pBlock;
    if (pMemory) {
        pBlock = InitPageLocked(pMemory, c, &aClasses.a[c].pPartial);
    } else {
        pBlock = NewPageAfterPurgeLocked(c);
    }
    mLock.unlock();
    return pBlock;
}

// NewPageSlowUnlock after a plain attempt failed. The engine's purge-and-retry runs the
// application's purge hook, which releases blocks, so it runs with the lock let go.
__attribute__((noinline, cold)) BYTE* GSBH::NewPageAfterPurgeLocked(int c)
{
    if (pGmm)
        return nullptr;
    mLock.unlock();
    void* pMemory = GmmAlloc(PageBytes(c));
    Gmm(); // notes the base, should the page manager have been made anew
    mLock.lock();
    if (!pMemory)
        return nullptr;
    // Other threads may have given the class partial pages meanwhile; a fresh page has
    // more free blocks than any of them.
    GSBHPAGEINFO* pInfo;
    BYTE* pBlock = InitPageLocked(pMemory, c, &pInfo);
    AppendTail(aClasses.a[c].pPartial, pInfo);
    return pBlock;
}

// Takes the lowest free slot of the page with the fewest free blocks, the head of the
// class's partial list, so that the pages with the most free blocks drain and go back to
// the page manager.
GSBH_INLINE BYTE* GSBH::TakeSlotLocked(GSBHPAGEINFO* pInfo, int c)
{
    // The class's figures come from tables, known before the page's header is read.
    CLASS& cls = aClasses.a[c];
    const int nCapacity = theCapacities.a[c];
    uint64_t* pBits = pInfo->aBits;
    // The lowest word with a clear bit comes from the page's mask of such words, without a
    // search whose end the data decides. A word that fills leaves the mask.
    // Only words of the class's bitmap are ever put in the mask: a release of a slot past
    // the capacity finds its bit clear and fails first.
    const unsigned nOpen = pInfo->nOpenWords;
    if (nOpen == 0)
        FailLocked(GSBH_ERR_FULL_BITMAP);
    const int w = __builtin_ctz(nOpen);
    const uint64_t nWord = pBits[w];
    if (~nWord == 0)
        FailLocked(GSBH_ERR_FULL_BITMAP);
    const int nSlot = w * 64 + __builtin_ctzll(~nWord);
    if (nSlot >= nCapacity)
        FailLocked(GSBH_ERR_FULL_BITMAP);
    const uint64_t nTaken = nWord | uint64_t(1) << (nSlot % 64);
    pBits[w] = nTaken;
    pInfo->nOpenWords = BYTE(nOpen & ~(unsigned(nTaken == ~uint64_t(0)) << w));
    BYTE* pPage = pInfo->pPage;
    BYTE* pBlock = pPage + theSlotOffsets.a[c] + DWORD(nSlot) * theSlotSizes.a[c] + GSBH_LEAD_BYTES;
    // A slot handed out before still carries the prefix, which only this code writes: not
    // writing it again spares a write to a line that may have left the cache long ago.
    if (nSlot >= pInfo->nPrefixed) {
        PrefixOf(pBlock) = DWORD(pPage - Base()) + 1;
        pInfo->nPrefixed = WORD(nSlot + 1);
    }

    // A page of the partial list is never new (InitPageLocked takes a new page's first slot),
    // so it stays at the head with still fewer free blocks, or leaves for the full list.
    --pInfo->nFree;
    if (pInfo->nFree == 0) {
        cls.pPartial = pInfo->pNext;
        if (cls.pPartial)
            cls.pPartial->pPrev = nullptr;
        PushHead(cls.pFull, pInfo);
    }
    return pBlock;
}

// Sets up a fresh page and takes its first slot, as TakeSlotLocked would; the caller puts
// its entry (*ppInfo, links null) into the partial list. The bitmap is cleared as the
// largest one is, 64 bytes in four plain stores whatever the class: a string or library
// fill would cost more than the page's whole setup. The page itself gets only its entry's
// address and the first slot's prefix.
GSBH_INLINE BYTE* GSBH::InitPageLocked(void* pMemory, int nClass, GSBHPAGEINFO** ppInfo)
{
    GSBHPAGE* pPage = static_cast<GSBHPAGE*>(pMemory);
    CountPage(nClass, +1);
    const DWORD nOffset = DWORD(reinterpret_cast<BYTE*>(pPage) - Base());
    SetPageOwners(aPageOwners + nOffset / GMM_PAGE_BYTES, thePageCounts.a[nClass],
                  GSBHOWNER{nOffset + theSlotOffsets.a[nClass] + DWORD(GSBH_LEAD_BYTES),
                            DWORD(theReciprocals.a[nClass])});
    GSBHPAGEINFO* pInfo = InfoAt(nOffset);
    memcpy(static_cast<void*>(pInfo), &theFreshHeaders.a[nClass], sizeof(FRESHHEADER));
    pInfo->pPage = static_cast<BYTE*>(pMemory);
    BYTE* pClear = reinterpret_cast<BYTE*>(pInfo->aBits);
    const FILL16 vZero = {0, 0}, vFirst = {1, 0};
    memcpy(pClear, &vFirst, 16);
    memcpy(pClear + 16, &vZero, 16);
    memcpy(pClear + 32, &vZero, 16);
    memcpy(pClear + 48, &vZero, 16);
    static_assert(sizeof(pInfo->aBits) == 64, "four stores clear the bitmap");
    pPage->pInfo = pInfo;
    *ppInfo = pInfo;
    static_assert(CapacityOfClass(GSBH_CLASS_COUNT - 1) >= 2, "a fresh page keeps a free slot");
    BYTE* pBlock = reinterpret_cast<BYTE*>(pPage) + theSlotOffsets.a[nClass] + GSBH_LEAD_BYTES;
    PrefixOf(pBlock) = nOffset + 1;
    return pBlock;
}

GSBH_INLINE void GSBH::FreeSmallUnlock(GSBHPAGEINFO* pInfo, DWORD nSlot)
{
    const uint64_t nMask = uint64_t(1) << (nSlot % 64);
    uint64_t& nWord = pInfo->aBits[nSlot / 64];
    if ((nWord & nMask) == 0)
        FailLocked(GSBH_ERR_DOUBLE_FREE);
    nWord &= ~nMask;
    pInfo->nOpenWords |= BYTE(1u << (nSlot / 64));
    const bool bWasFull = pInfo->nFree == 0;
    ++pInfo->nFree;
    if (bWasFull || pInfo->nFree == theCapacities.a[pInfo->nClass]) {
        MovePageUnlock(pInfo, bWasFull);
        return;
    }
    // The tail page is compared with itself, so it never overtakes anything: the one branch
    // left is taken only when the page overtakes its neighbour, where testing for the tail
    // first mispredicted as often as the victims' pages change places.
    GSBHPAGEINFO* pAfter = pInfo->pNext;
    if (ChooseIfZero(uintptr_t(pAfter), pAfter, pInfo)->nFree < pInfo->nFree) {
        MoveTowardTailUnlock(pInfo, pAfter);
        return;
    }
    mLock.unlock();
}

__attribute__((noinline)) void GSBH::MoveTowardTailUnlock(GSBHPAGEINFO* pInfo, GSBHPAGEINFO* pAfter)
{
    MoveTowardTail(aClasses.a[pInfo->nClass].pPartial, pInfo, pAfter);
    mLock.unlock();
}

// A release made a full page partial, or a partial page wholly free. The page manager
// holds the page it was given back last without a call (see GMM::Hold).
__attribute__((noinline)) void GSBH::MovePageUnlock(GSBHPAGEINFO* pInfo, bool bWasFull)
{
    CLASS& cls = aClasses.a[pInfo->nClass];
    if (bWasFull) {
        UnlinkUnforeseen(cls.pFull, pInfo);
        PushHead(cls.pPartial, pInfo);
        mLock.unlock();
        return;
    }
    Unlink(cls.pPartial, pInfo);
    CountPage(pInfo->nClass, -1);
    GMM* pPages = pPagesGmm.load(std::memory_order_relaxed);
    if (!pPages || !pPages->Hold(pInfo->pPage)) {
        ReleasePageUnlock(pInfo);
        return;
    }
    mLock.unlock();
}

__attribute__((noinline)) void GSBH::ReleasePageUnlock(GSBHPAGEINFO* pInfo)
{
    Pages()->Free(pInfo->pPage);
    mLock.unlock();
}

// The page manager the heap's pages come from, once the first request has made it.
GSBH_INLINE GMM* GSBH::Pages()
{
    if (pGmm)
        return pGmm;
    GMM* p = pPagesGmm.load(std::memory_order_relaxed);
    return p ? p : GmmGetInstance();
}

// The engine's heap creates the page manager on first use; call it before the lock. Notes
// the page manager's base, from which block prefixes count.
GMM* GSBH::Gmm()
{
    GMM* p = pGmm;
    if (!p) {
        p = GmmGetInstance();
        if (!p) {
            GmmInit();
            p = GmmGetInstance();
        }
        pPagesGmm.store(p, std::memory_order_relaxed);
    }
    BYTE* pOldBase = pPagesBase.load(std::memory_order_relaxed);
    if (pOldBase != p->GetBase()) {
        // A page manager made anew holds no heap page yet. Before the first one the table was
        // never written and still reads zeros: clearing it then would only fault in its half
        // a megabyte at start, where a page of it is touched as its heap pages come.
        if (pOldBase)
            memset(aPageOwners, 0, sizeof(aPageOwners));
        pPagesBase.store(p->GetBase(), std::memory_order_relaxed);
        NoteShortPath();
    }
    return p;
}

GSBHPAGE* GSBH::PageOfPrefix(DWORD nPrefix) const
{
    return reinterpret_cast<GSBHPAGE*>(Base() + nPrefix - 1);
}

// The entry of a block's page from its prefix; a prefix beyond the range belongs to no
// block of this heap.
GSBHPAGEINFO* GSBH::InfoOfPrefix(DWORD nPrefix)
{
    if (nPrefix - 1 >= GSBH_RANGE_PAGES * GMM_PAGE_BYTES)
        GsbhError(GSBH_ERR_DOUBLE_FREE);
    return InfoAt(nPrefix - 1);
}

// The box may allocate, so the lock is let go first.
void GSBH::FailLocked(int nCode)
{
    mLock.unlock();
    GsbhError(nCode);
}

void GSBH::CountPage(int nClass, int nDelta)
{
    if (nClass >= GSBH_CLASS_COUNT)
        FailLocked(nDelta > 0 ? GSBH_ERR_ADD_PAGE : GSBH_ERR_REMOVE_PAGE);
    if (aPageCounts[nClass] + nDelta < 0)
        FailLocked(GSBH_ERR_NEGATIVE_PAGES);
    aPageCounts[nClass] += nDelta;
}

namespace
{

std::atomic<uint64_t> nTheSlotsInUse{0};

// Gives the thread's slot back when the thread ends. The thread takes no slot again: a
// later lock in its last moments takes the ordinary way.
struct SLOTRELEASE {
    ~SLOTRELEASE()
    {
        const int nSlot = nTheGsbhThreadSlot;
        nTheGsbhThreadSlot = GSBHLOCK_NO_SLOT;
        if (nSlot >= 0)
            nTheSlotsInUse.fetch_and(~(uint64_t(1) << nSlot));
    }
};

} // namespace

// A slot taken over from a thread that ended may still have a lock leaning toward it; the
// new thread simply inherits the lean, as the old one can no longer hold the lock.
int GsbhClaimThreadSlot()
{
    static_assert(GSBHLOCK_SLOTS == 64, "one bit per slot");
    uint64_t nUsed = nTheSlotsInUse.load();
    int nSlot = GSBHLOCK_NO_SLOT;
    while (~nUsed) {
        const int nFree = __builtin_ctzll(~nUsed);
        if (nTheSlotsInUse.compare_exchange_weak(nUsed, nUsed | (uint64_t(1) << nFree))) {
            nSlot = nFree;
            break;
        }
    }
    nTheGsbhThreadSlot = nSlot;
    if (nSlot >= 0) {
        static thread_local SLOTRELEASE release;
        (void)release;
    }
    return nSlot;
}

// Naps of a thread waiting for the heap's lock: while the lock leans toward an owner that
// keeps taking it, and while an ordinary holder keeps it.
const long SLICE_NAP_US = 250;
const long BUSY_NAP_US = 50;

static inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

static int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void GSBHLOCK::LockSlow(int nSlot)
{
    // Pauses grow from 1 to 64 between looks at the lock; after that the thread naps
    // between looks. A holder that keeps taking the lock then works on alone for a while,
    // with the lock's and the heap's lines in its own cache (and the lock may lean toward
    // it), instead of both threads passing every line back and forth.
    uint32_t nSeen = 0;
    int64_t nSince = 0;
    for (DWORD nPauses = 1;;) {
        const int nLeaning = nOwner.load(std::memory_order_relaxed);
        if (nLeaning >= 0 && nLeaning != nSlot && OwnerIsBusy(nLeaning, &nSeen, &nSince)) {
            // Waiting out a slice: few wake-ups, which would otherwise take time from the
            // owner where the two threads share a core.
            GmmOslNap(SLICE_NAP_US);
            continue;
        }
        if (nState.load(std::memory_order_relaxed) == 0) {
            int nFree = 0;
            if (nState.compare_exchange_weak(nFree, 1, std::memory_order_acquire))
                break;
        }
        if (nPauses > 64) {
            GmmOslNap(BUSY_NAP_US);
            continue;
        }
        for (DWORD i = 0; i < nPauses; ++i)
            Pause();
        nPauses *= 2;
    }
    // The owner, held back by an ordinary holder, keeps the lean. pOwnerHolds is written
    // only once the owner is known to be out.
    const int nLeaning = nOwner.load(std::memory_order_relaxed);
    if (nLeaning != GSBHLOCK_NO_OWNER) {
        if (nLeaning != nSlot)
            DropLean(nLeaning);
    } else if (nLast != nSlot) {
        nLast = nSlot;
        nSeries = 1;
    } else if (++nSeries >= nLeanAfter && nSlot >= 0) {
        Lean(nSlot);
    }
    pOwnerHolds = nullptr;
}

// Whether a waiter should leave the lock to the thread it leans toward a while longer: the
// owner took or let go of it since the waiter last looked (at first, within a short spin),
// and the waiter has not yet waited a whole slice.
bool GSBHLOCK::OwnerIsBusy(int nLeaning, uint32_t* pSeen, int64_t* pSince) const
{
    const int64_t SLICE_NS = 2000000;
    const uint32_t nNow = aInside[nLeaning].load(std::memory_order_relaxed);
    if (*pSince == 0) {
        // The first look: an owner that does not move within a short spin is idle.
        for (int i = 0; i < 64 && aInside[nLeaning].load(std::memory_order_relaxed) == nNow; ++i)
            Pause();
        if (aInside[nLeaning].load(std::memory_order_relaxed) == nNow)
            return false;
        *pSince = SteadyNanoseconds();
        *pSeen = aInside[nLeaning].load(std::memory_order_relaxed);
        return true;
    }
    if (nNow == *pSeen || SteadyNanoseconds() - *pSince > SLICE_NS)
        return false;
    *pSeen = nNow;
    return true;
}

void GSBHLOCK::Lean(int nSlot)
{
    if (nBarrier < 0)
        nBarrier = GmmOslInitProcessBarrier() ? 1 : 0;
    if (nBarrier == 0)
        return;
    nLeanSince = SteadyNanoseconds();
    nOwner.store(nSlot, std::memory_order_relaxed);
}

// Under the ordinary lock, with the lock leaning toward another thread: after the process
// barrier the owner is either seen inside, and waited for, or will see the lock taken.
void GSBHLOCK::DropLean(int nLeaning)
{
    GmmOslProcessBarrier();
    // The owner leaves at once unless the system has put it aside.
    for (int nLooks = 0; aInside[nLeaning].load(std::memory_order_acquire) & 1; ++nLooks) {
        if (nLooks < 1000)
            Pause();
        else
            GmmOslYield();
    }
    nOwner.store(GSBHLOCK_NO_OWNER, std::memory_order_relaxed);
    // A lean shorter than 50 us saved less than the barriers it cost (about a microsecond
    // each, the owner's interruption included).
    const bool bShort = SteadyNanoseconds() - nLeanSince < 50000;
    nLeanAfter = bShort ? std::min<DWORD>(nLeanAfter * 2, 1u << 20) : 64;
    nLast = GSBHLOCK_NO_OWNER;
    nSeries = 0;
}

void GSBHLOCK::Reset()
{
    nState.store(0, std::memory_order_relaxed);
    nOwner.store(GSBHLOCK_NO_OWNER, std::memory_order_relaxed);
    for (std::atomic<uint32_t>& nInside : aInside)
        nInside.store(0, std::memory_order_relaxed);
    pOwnerHolds = nullptr;
    nLast = GSBHLOCK_NO_OWNER;
    nSeries = 0;
    nBarrier = -1; // the child registers for the barrier again before it leans
}

void* GsbhAlloc(size_t nSize)
{
    return theGsbh.Alloc(nSize);
}

void* GsbhAllocHuge(size_t nSize)
{
    if (nSize > SIZE_MAX - GSBH_LEAD_BYTES)
        return nullptr;
    // The C library's blocks are 16-byte aligned, like the page manager's.
    BYTE* p = static_cast<BYTE*>(malloc(nSize + GSBH_LEAD_BYTES));
    if (!p)
        return nullptr;
    BYTE* pBlock = p + GSBH_LEAD_BYTES;
    PrefixOf(pBlock) = 0; // a large block: its release goes to the page manager's entry
    return pBlock;
}

void GsbhFree(void* pBlock)
{
    theGsbh.Free(pBlock);
}

void* GsbhRealloc(void* pBlock, size_t nSize)
{
    return theGsbh.Realloc(pBlock, nSize);
}

void GsbhCheck()
{
    theGsbh.Check();
}

GSBH& GsbhGetHeap()
{
    return theGsbh;
}

void GsbhError(int nCode)
{
    char szTitle[32];
    snprintf(szTitle, sizeof(szTitle), "GSBH err:%d", nCode);
    char16_t szWideTitle[32];
    for (size_t i = 0; i < sizeof(szTitle); ++i)
        szWideTitle[i] = char16_t(szTitle[i]);
    ZQOSMessageBox(nullptr, u"", szWideTitle, ZQMB_OK);
    fflush(nullptr);
    std::_Exit(1);
}

void ShowMemoryFull()
{
    int nBefore = nTheMemoryFullCalls.fetch_add(1);
    if (nBefore >= MEMORY_FULL_BOXES) {
        fflush(nullptr);
        std::_Exit(1);
    }
    if (GmmOslIsMainThread()) {
        // The engine's memory is what ran out: the box takes what it needs (its texts, the
        // picture behind it) from the C library's heap.
        ZQSYSTEMHEAPSCOPE systemHeap;
        ZQOSMessageBox(ZQGetMainWindow(), u"Memory full!", u"Memory full!", ZQMB_OK);
    } else
        fputs("Memory full!\n", stderr);
}
