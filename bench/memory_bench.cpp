// Small allocations and releases, and a list grown and released again and again: the engine
// heap against the C library's malloc on the same pattern of sizes and release order.
#include "lumora/platform/zqmemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{

const int LIVE_BLOCKS = 1000;

struct PATTERN {
    std::vector<size_t> aSizes; // size of each new block
    std::vector<int> aVictims;  // which live block to release before it
    std::vector<int> aOrder;    // a shuffled order of the live blocks
};

const PATTERN& ThePattern(size_t nMin, size_t nMax)
{
    static PATTERN pattern;
    static size_t nLastMin = 0, nLastMax = 0;
    if (nMin != nLastMin || nMax != nLastMax) {
        std::mt19937 rng(42);
        pattern.aSizes.resize(1 << 16);
        pattern.aVictims.resize(1 << 16);
        for (size_t i = 0; i < pattern.aSizes.size(); ++i) {
            pattern.aSizes[i] = nMin + rng() % (nMax - nMin + 1);
            pattern.aVictims[i] = int(rng() % LIVE_BLOCKS);
        }
        pattern.aOrder.resize(LIVE_BLOCKS);
        for (int i = 0; i < LIVE_BLOCKS; ++i)
            pattern.aOrder[i] = i;
        std::shuffle(pattern.aOrder.begin(), pattern.aOrder.end(), rng);
        nLastMin = nMin;
        nLastMax = nMax;
    }
    return pattern;
}

// A working set of live blocks; each step releases one at random and takes a new one,
// which the caller then fills as a constructor would (bTouch) or leaves alone.
template <void* (*ALLOC)(size_t), void (*RELEASE)(void*), bool bTouch>
void Churn(benchmark::State& state)
{
    const PATTERN& pattern = ThePattern(size_t(state.range(0)), size_t(state.range(1)));
    std::vector<void*> aLive(LIVE_BLOCKS);
    for (int i = 0; i < LIVE_BLOCKS; ++i)
        aLive[i] = ALLOC(pattern.aSizes[i]);
    size_t nStep = 0;
    for (auto _ : state) {
        size_t i = nStep++ & (pattern.aSizes.size() - 1);
        void*& p = aLive[pattern.aVictims[i]];
        RELEASE(p);
        p = ALLOC(pattern.aSizes[i]);
        if (bTouch)
            memset(p, 0, pattern.aSizes[i]);
        benchmark::DoNotOptimize(p);
    }
    for (void* p : aLive)
        RELEASE(p);
    state.SetItemsProcessed(state.iterations());
}

// Takes a batch of blocks, then releases them all in a shuffled order.
template <void* (*ALLOC)(size_t), void (*RELEASE)(void*)> void Batch(benchmark::State& state)
{
    const PATTERN& pattern = ThePattern(size_t(state.range(0)), size_t(state.range(1)));
    std::vector<void*> aBlocks(LIVE_BLOCKS);
    for (auto _ : state) {
        for (int i = 0; i < LIVE_BLOCKS; ++i)
            aBlocks[i] = ALLOC(pattern.aSizes[i]);
        for (int i : pattern.aOrder)
            RELEASE(aBlocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * LIVE_BLOCKS);
}

// One block taken and given back at once: the bare cost of the two calls.
template <void* (*ALLOC)(size_t), void (*RELEASE)(void*)> void Hot(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = ALLOC(size_t(state.range(0)));
        benchmark::DoNotOptimize(p);
        RELEASE(p);
    }
}

void* CAlloc(size_t n)
{
    return malloc(n);
}

void CRelease(void* p)
{
    free(p);
}

void* CResize(void* p, size_t n)
{
    return realloc(p, n);
}

// A list grown a quarter at a time from a few bytes to range(0) bytes, written at each step,
// then released; the next iteration grows it again. Past the small-block classes each step is
// a page-manager block that grows in place or moves, and the release gives its pages back:
// where that reached the system at every step and every release, the round trip ran at the
// system's pace.
template <void* (*RESIZE)(void*, size_t), void (*RELEASE)(void*)>
void GrowAndRelease(benchmark::State& state)
{
    const size_t nMost = size_t(state.range(0));
    for (auto _ : state) {
        void* p = nullptr;
        for (size_t n = 16; n < nMost; n += n / 4 + 16) {
            p = RESIZE(p, n);
            static_cast<char*>(p)[n - 1] = 1;
        }
        benchmark::DoNotOptimize(p);
        RELEASE(p);
    }
}

} // namespace

BENCHMARK_TEMPLATE(Churn, ZQMalloc, ZQFree, false)
    ->Args({16, 256})
    ->Args({16, 64})
    ->Args({128, 256});
BENCHMARK_TEMPLATE(Churn, CAlloc, CRelease, false)
    ->Args({16, 256})
    ->Args({16, 64})
    ->Args({128, 256});
BENCHMARK_TEMPLATE(Churn, ZQMalloc, ZQFree, true)->Args({16, 256});
BENCHMARK_TEMPLATE(Churn, CAlloc, CRelease, true)->Args({16, 256});
BENCHMARK_TEMPLATE(Batch, ZQMalloc, ZQFree)->Args({16, 256});
BENCHMARK_TEMPLATE(Batch, CAlloc, CRelease)->Args({16, 256});

BENCHMARK_TEMPLATE(Hot, ZQMalloc, ZQFree)->Arg(64);
BENCHMARK_TEMPLATE(Hot, CAlloc, CRelease)->Arg(64);

BENCHMARK_TEMPLATE(GrowAndRelease, ZQRealloc, ZQFree)->Arg(256 << 10)->Arg(3 << 20);
BENCHMARK_TEMPLATE(GrowAndRelease, CResize, CRelease)->Arg(256 << 10)->Arg(3 << 20);

BENCHMARK_MAIN();
