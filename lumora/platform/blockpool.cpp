// The block pool: chunks of 512 fixed blocks from the C library's heap, each with an
// occupancy bitmap, chained in creation order and never given back. Allocation takes the
// lowest free block of the first chunk that has one, so freed blocks of older chunks are
// reused before newer chunks are touched.
#include "lumora/platform/zqmemory.h"

#include "lumora/platform/gsbh.h"

#include <cstdlib>
#include <cstring>

namespace
{

const int BITMAP_WORDS = BLOCKPOOL_CHUNK_BLOCKS / 32;

struct BPCHUNK {
    BPCHUNK* pNext;            // chunks in creation order
    DWORD nFree;               // free blocks of this chunk
    DWORD aBits[BITMAP_WORDS]; // bit i of word w set = block w*32+i in use
    alignas(16) BYTE aBlocks[BLOCKPOOL_CHUNK_BLOCKS * BLOCKPOOL_BLOCK_BYTES];
};

struct BPHEAD {
    DWORD nFree; // free blocks over all chunks
    BPCHUNK* pFirst;
    BPCHUNK* pLast;
};

BPHEAD* pThePool = nullptr;

// The pool is the main thread's, but the purge hook tops it up on whichever thread ran
// out of memory; the heap's lock keeps the two apart. Nothing calls the pool while it
// holds that lock (the purge hook runs without it).
struct POOLLOCK {
    POOLLOCK() { GsbhGetHeap().GetLock().lock(); }
    ~POOLLOCK() { GsbhGetHeap().GetLock().unlock(); }
}; // from the C library's heap; lives for the whole process

int FirstClearBit(DWORD nWord)
{
    return __builtin_ctz(~nWord);
}

// Both expect the pool's lock held.
void GrowLocked()
{
    if (pThePool->nFree >= DWORD(BLOCKPOOL_CHUNK_BLOCKS))
        return;
    BPCHUNK* pChunk = static_cast<BPCHUNK*>(malloc(sizeof(BPCHUNK)));
    if (!pChunk)
        return;
    pChunk->pNext = nullptr;
    pChunk->nFree = BLOCKPOOL_CHUNK_BLOCKS;
    memset(pChunk->aBits, 0, sizeof(pChunk->aBits));
    if (pThePool->pLast)
        pThePool->pLast->pNext = pChunk;
    else
        pThePool->pFirst = pChunk;
    pThePool->pLast = pChunk;
    pThePool->nFree += BLOCKPOOL_CHUNK_BLOCKS;
}

void InitLocked()
{
    if (pThePool)
        return;
    pThePool = static_cast<BPHEAD*>(calloc(1, sizeof(BPHEAD)));
    if (pThePool)
        GrowLocked();
}

} // namespace

void BlockPoolInit()
{
    POOLLOCK lock;
    InitLocked();
}

void BlockPoolGrow()
{
    POOLLOCK lock;
    if (!pThePool)
        InitLocked();
    else
        GrowLocked();
}

void* BlockPoolAlloc(size_t)
{
    POOLLOCK lock;
    InitLocked();
    if (!pThePool)
        return nullptr;
    for (BPCHUNK* pChunk = pThePool->pFirst; pChunk; pChunk = pChunk->pNext) {
        if (pChunk->nFree == 0)
            continue;
        for (int w = 0; w < BITMAP_WORDS; ++w) {
            if (pChunk->aBits[w] == 0xFFFFFFFFu)
                continue;
            int nBit = FirstClearBit(pChunk->aBits[w]);
            pChunk->aBits[w] |= 1u << nBit;
            --pChunk->nFree;
            --pThePool->nFree;
            return pChunk->aBlocks + size_t(w * 32 + nBit) * BLOCKPOOL_BLOCK_BYTES;
        }
    }
    return nullptr;
}

void BlockPoolFree(void* pBlock)
{
    POOLLOCK lock;
    if (!pThePool || !pBlock)
        return;
    const BYTE* p = static_cast<const BYTE*>(pBlock);
    for (BPCHUNK* pChunk = pThePool->pFirst; pChunk; pChunk = pChunk->pNext) {
        const BYTE* pStart = pChunk->aBlocks;
        if (p < pStart || p >= pStart + sizeof(pChunk->aBlocks))
            continue;
        size_t nIndex = size_t(p - pStart) / BLOCKPOOL_BLOCK_BYTES;
        DWORD nMask = 1u << (nIndex % 32);
        DWORD& nWord = pChunk->aBits[nIndex / 32];
        // A block freed twice must not raise the counts twice.
        if ((nWord & nMask) == 0)
            return;
        nWord &= ~nMask;
        ++pChunk->nFree;
        ++pThePool->nFree;
        return;
    }
}

DWORD BlockPoolGetFreeCount()
{
    POOLLOCK lock;
    return pThePool ? pThePool->nFree : 0;
}
