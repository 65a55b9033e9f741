// The engine heap against the C library's malloc, side by side in one run, on one and on
// two threads. Each figure is the median of several alternating rounds; only the ratios
// mean anything on a shared machine.
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

typedef std::chrono::steady_clock CLOCK;

struct ALLOCATOR {
    const char* szName;
    void* (*pfnAlloc)(size_t);
    void (*pfnFree)(void*);
};

void* CAlloc(size_t n)
{
    return malloc(n);
}

void CFree(void* p)
{
    free(p);
}

const ALLOCATOR theEngine = {"engine", ZQMalloc, ZQFree};
const ALLOCATOR theC = {"glibc", CAlloc, CFree};

template <class T> inline void Keep(T const& value)
{
    __asm__ volatile("" : : "r,m"(value) : "memory");
}

// Random sizes of 16 to 256 bytes and random victims, the same for both allocators.
struct PATTERN {
    std::vector<size_t> aSizes;
    std::vector<unsigned> aVictims;
    std::vector<int> aOrder; // a shuffled order of 1,000 blocks
    PATTERN()
    {
        std::mt19937 rng(42);
        aSizes.resize(1 << 16);
        aVictims.resize(1 << 16);
        for (size_t i = 0; i < aSizes.size(); ++i) {
            aSizes[i] = 16 + rng() % 241;
            aVictims[i] = unsigned(rng());
        }
        aOrder.resize(1000);
        for (int i = 0; i < 1000; ++i)
            aOrder[i] = i;
        std::shuffle(aOrder.begin(), aOrder.end(), rng);
    }
};

const PATTERN thePattern;
const size_t MASK = (1 << 16) - 1;

// A case: Setup (untimed), Run (timed, answers the alloc+free pairs done), Teardown.
struct CASE {
    const char* szName;
    size_t nLive;  // live blocks held through the timed part
    size_t nSteps; // timed steps per thread
    int nKind;     // 0 pairs of 64 B, 1 alternating sizes, 2 live blocks with victims, 3 batch
};

size_t RunCase(const CASE& c, const ALLOCATOR& a, std::vector<void*>& aLive,
               std::atomic<int>& nReady, const std::atomic<bool>& bGo, CLOCK::time_point* pEnd)
{
    for (size_t i = 0; i < c.nLive; ++i)
        aLive[i] = a.pfnAlloc(thePattern.aSizes[i & MASK]);
    nReady.fetch_add(1);
    while (!bGo.load(std::memory_order_acquire)) {
    }
    size_t nPairs = 0;
    switch (c.nKind) {
    case 0:
        for (size_t i = 0; i < c.nSteps; ++i) {
            void* p = a.pfnAlloc(64);
            Keep(p);
            a.pfnFree(p);
        }
        nPairs = c.nSteps;
        break;
    case 1:
        for (size_t i = 0; i < c.nSteps; ++i) {
            void* p = a.pfnAlloc(thePattern.aSizes[i & MASK]);
            Keep(p);
            a.pfnFree(p);
        }
        nPairs = c.nSteps;
        break;
    case 2:
        for (size_t i = 0; i < c.nSteps; ++i) {
            void*& p = aLive[thePattern.aVictims[i & MASK] % c.nLive];
            a.pfnFree(p);
            p = a.pfnAlloc(thePattern.aSizes[i & MASK]);
            Keep(p);
        }
        nPairs = c.nSteps;
        break;
    case 3: {
        void* aBatch[1000];
        for (size_t r = 0; r < c.nSteps / 1000; ++r) {
            for (int i = 0; i < 1000; ++i)
                aBatch[i] = a.pfnAlloc(thePattern.aSizes[(r * 1000 + i) & MASK]);
            for (int i : thePattern.aOrder)
                a.pfnFree(aBatch[i]);
        }
        nPairs = c.nSteps / 1000 * 1000;
        break;
    }
    }
    *pEnd = CLOCK::now();
    // The live blocks go only once every thread is done: a thread that finished first would
    // otherwise release its blocks (and the heap give back their pages) while another is
    // still being timed.
    nReady.fetch_sub(1);
    while (nReady.load() > 0)
        std::this_thread::yield();
    for (size_t i = 0; i < c.nLive; ++i)
        a.pfnFree(aLive[i]);
    return nPairs;
}

// Nanoseconds per alloc+free pair over all threads (total throughput).
double Measure(const CASE& c, const ALLOCATOR& a, int nThreads)
{
    std::atomic<int> nReady{0};
    std::atomic<bool> bGo{false};
    std::vector<std::vector<void*>> aLive(nThreads, std::vector<void*>(c.nLive));
    std::vector<CLOCK::time_point> aEnd(nThreads);
    std::vector<size_t> aPairs(nThreads);
    std::vector<std::thread> aThreads;
    for (int t = 0; t < nThreads; ++t)
        aThreads.emplace_back(
            [&, t] { aPairs[t] = RunCase(c, a, aLive[t], nReady, bGo, &aEnd[t]); });
    while (nReady.load() < nThreads)
        std::this_thread::yield();
    CLOCK::time_point start = CLOCK::now();
    bGo.store(true, std::memory_order_release);
    for (std::thread& thread : aThreads)
        thread.join();
    CLOCK::time_point end = *std::max_element(aEnd.begin(), aEnd.end());
    size_t nPairs = 0;
    for (size_t n : aPairs)
        nPairs += n;
    return std::chrono::duration<double, std::nano>(end - start).count() / double(nPairs);
}

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

} // namespace

// With a case number, runs only that case on the engine, on one thread or on as many as a
// second argument says, or on the C library's heap with a third argument "glibc" (for a
// profiler or an instruction count).
int main(int argc, char** argv)
{
    static const CASE aCases[] = {
        {"64 B pairs", 0, 2000000, 0},
        {"alternating 16-256 B", 0, 2000000, 1},
        {"1,000 live, random victims", 1000, 2000000, 2},
        {"100,000 live, random victims", 100000, 1000000, 2},
        {"batch of 1,000 freed shuffled", 0, 1000000, 3},
    };
    if (argc > 1) {
        const CASE& c = aCases[atoi(argv[1]) % 5];
        const int nThreads = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
        const ALLOCATOR& a = argc > 3 && std::string(argv[3]) == "glibc" ? theC : theEngine;
        printf("%s, %s, %d thread(s): %.1f ns\n", c.szName, a.szName, nThreads,
               Measure(c, a, nThreads));
        return 0;
    }
    const int ROUNDS = 5;
    // The last column: the engine's total throughput on two threads against one (goal: at
    // least 1); for the cases with live blocks, also one thread holding both threads' blocks
    // against one thread.
    printf("%-32s %3s %10s %10s %8s %12s\n", "case (ns per alloc+free pair)", "thr", "engine",
           "glibc", "ratio", "engine 2T:1T");
    for (const CASE& c : aCases) {
        double fOneThread = 0;
        for (int nThreads = 1; nThreads <= 2; ++nThreads) {
            std::vector<double> aEngine, aC;
            for (int r = 0; r < ROUNDS; ++r) {
                aEngine.push_back(Measure(c, theEngine, nThreads));
                aC.push_back(Measure(c, theC, nThreads));
            }
            double fEngine = Median(aEngine), fC = Median(aC);
            printf("%-32s %3d %10.1f %10.1f %7.2fx", c.szName, nThreads, fEngine, fC, fEngine / fC);
            if (nThreads == 1)
                fOneThread = fEngine;
            else
                printf(" %11.2fx", fOneThread / fEngine); // total throughput, 2 threads : 1
            printf("\n");
        }
        if (c.nLive == 0)
            continue;
        // Two threads hold twice the live blocks of one, interleaved in the same pages; one
        // thread holding as many shows how much of the fall is that larger working set
        // rather than the threads taking turns.
        CASE twice = c;
        twice.nLive = 2 * c.nLive;
        std::vector<double> aEngine;
        for (int r = 0; r < ROUNDS; ++r)
            aEngine.push_back(Measure(twice, theEngine, 1));
        const double fTwice = Median(aEngine);
        printf("%-32s %3d %10.1f %10s %8s %11.2fx\n", "  the same, twice the live blocks", 1,
               fTwice, "", "", fOneThread / fTwice);
    }
    return 0;
}
