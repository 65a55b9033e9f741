#pragma once
// The engine's memory front end. Every block of the program is taken here: blocks up to
// 12,288 bytes from the small-block heap, larger ones from the page manager, at most 4 MB
// each. When memory runs out the application is asked to purge its caches and the request
// is retried while that frees something; then the out-of-memory hook runs and the request
// answers null. The throwing operator new never answers null: larger blocks come from the
// C library's heap, and a request that cannot be had ends in std::bad_alloc after the
// hooks ran; only its nothrow forms and ZQMalloc answer null. Blocks are 16-byte aligned. Safe from
// every thread (the heap's one lock); the block pool, the direct blocks and the limits belong to
// the main thread.
#include <cstddef>

#include "lumora/base/tools/zqbase.h"

void* ZQMalloc(size_t nSize);
void* ZQCalloc(size_t nCount, size_t nSize); // zero-filled; null when count x size overflows
void* ZQRealloc(void* pBlock, size_t nSize); // a null block allocates
void ZQFree(void* pBlock);                   // null is ignored
void SafeFree(void* pBlock);                 // the same as operator delete

// The tools (the map writer and its commands) take their blocks from the C library's heap:
// the engine's arena and page budget are sized for a device, a tool's input is not. A tool's
// main calls ZQUseSystemHeap before it allocates; code that runs the writer inside an engine
// process (tests, benchmarks) holds a ZQSYSTEMHEAPSCOPE around it, on its own thread only.
// While either is in force ZQMalloc and operator new answer C-library blocks of any size (not
// counted in the page budget) and ZQRealloc keeps such a block there; every block is released
// where it came from, whenever it is freed. The engine's own blocks are unchanged.
void ZQUseSystemHeap();
bool ZQIsSystemHeap(); // on this thread, now
class ZQSYSTEMHEAPSCOPE
{
public:
    ZQSYSTEMHEAPSCOPE();
    ~ZQSYSTEMHEAPSCOPE();
    ZQSYSTEMHEAPSCOPE(const ZQSYSTEMHEAPSCOPE&) = delete;
    ZQSYSTEMHEAPSCOPE& operator=(const ZQSYSTEMHEAPSCOPE&) = delete;
};

// The page manager's entry points, with the same purge-and-retry. GmmAlloc blocks are
// whole 4 KB pages; GmmFree of a pointer outside the page manager's range frees it on the
// C library's heap.
void* GmmAlloc(size_t nSize);
void GmmFree(void* pBlock);
void* GmmRealloc(void* pBlock, size_t nSize);
// Whole pages without a prefix, for large buffers; release them with GmmFreeDirect only.
void* GmmAllocDirect(size_t nSize);
void GmmFreeDirect(void* pBlock);
// Creates the page manager and the block pool once; later calls do nothing.
void GmmInit();
void GmmDone();
class GMM;
GMM* GmmGetInstance(); // null until GmmInit

// Budgets of the page manager, in bytes (whole pages). GmmSetLimits purges caches until
// the free pages after the reserve are no longer negative; answers 1 when it could not.
int GmmSetLimits(DWORD nLimitBytes, DWORD nReserveBytes);
void GmmGetLimits(DWORD* pLimitBytes, DWORD* pReserveBytes);
int GmmGetFreeBytes(); // negative when over the limit
DWORD GmmGetTotalBytes();

// The block pool: fixed blocks for red-black tree nodes, in chunks of 512 that are never
// given back. An exhausted pool answers null; it grows only through BlockPoolGrow.
const size_t BLOCKPOOL_BLOCK_BYTES = 40;
const int BLOCKPOOL_CHUNK_BLOCKS = 512;
void BlockPoolInit();
void* BlockPoolAlloc(size_t nIgnored);
void BlockPoolFree(void* pBlock); // a block already free, or not of the pool, is ignored
void BlockPoolGrow();             // adds a chunk when fewer than 512 blocks are free
DWORD BlockPoolGetFreeCount();

// Hooks the allocator calls upward on the allocating thread. A purge hook frees at least
// max(nBytes, 100,000) bytes of caches when it can and answers non-zero when it freed
// anything; the out-of-memory hook runs once when a request fails for good. The
// application registers its own at start-up, before its first allocation can need them;
// nullptr restores the defaults, which answer as the engine alone can: AppPurgeMemory only
// tops up the block pool and frees nothing, AppOutOfMemory shows "Memory full!".
void ZQSetMemoryHooks(int (*pfnPurge)(size_t), void (*pfnOutOfMemory)());
int AppPurgeMemory(size_t nBytes);
void AppOutOfMemory();
