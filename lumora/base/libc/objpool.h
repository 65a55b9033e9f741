#pragma once
// A paged pool of fixed-size records: records are handed out in order from pages of 2^shift
// records each and are never freed one by one; emptying the pool frees every page at once. A
// record keeps its address until the pool is emptied (pages never move), so records may point
// at each other. The pool neither constructs nor destroys its records: T must be a plain
// record. Belongs to its holder's thread; a bad index is a bug and ends the program.
#include "lumora/base/tools/zqbase.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>
#include <type_traits>

template <class T> class objpool
{
    static_assert(std::is_trivially_copyable<T>::value, "pool records are plain records");

public:
    explicit objpool(int nShift = 7) : nShift(nShift) { ZQASSERT(nShift >= 0 && nShift < 24); }
    ~objpool() { Empty(); }
    objpool(const objpool&) = delete;
    objpool& operator=(const objpool&) = delete;

    // The next record, zero-filled; a page is added when all pages are full.
    T* Alloc()
    {
        const int nPage = nCount >> nShift;
        if (nPage == nPages) {
            // Callers never check a record: running out of memory stops the program here.
            T** ppGrown = static_cast<T**>(ZQRealloc(ppPages, sizeof(T*) * size_t(nPages + 1)));
            ZQASSERT2(ppGrown != nullptr, "Out of memory: a pool could not grow.", nullptr);
            ppPages = ppGrown;
            T* pPage = static_cast<T*>(ZQMalloc(sizeof(T) << nShift));
            ZQASSERT2(pPage != nullptr, "Out of memory: a pool could not grow.", nullptr);
            ppPages[nPages++] = pPage;
        }
        T* p = ppPages[nPage] + (nCount & ((1 << nShift) - 1));
        memset(static_cast<void*>(p), 0, sizeof(T));
        nCount++;
        return p;
    }
    T* Get(int Id) const
    {
        ZQASSERT(Id >= 0 && Id < nCount);
        return ppPages[Id >> nShift] + (Id & ((1 << nShift) - 1));
    }
    int GetCount() const { return nCount; }
    int GetPageCount() const { return nPages; }
    // Frees every page and the page table; the pool may be used again.
    void Empty()
    {
        for (int i = 0; i < nPages; i++)
            ZQFree(ppPages[i]);
        ZQFree(ppPages);
        ppPages = nullptr;
        nPages = 0;
        nCount = 0;
    }
    // Empties the pool and sets the page size for what comes next.
    void Reset(int nNewShift)
    {
        Empty();
        ZQASSERT(nNewShift >= 0 && nNewShift < 24);
        nShift = nNewShift;
    }

private:
    T** ppPages = nullptr;
    int nCount = 0;
    int nPages = 0;
    int nShift;
};
