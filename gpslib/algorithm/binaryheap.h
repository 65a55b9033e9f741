#pragma once
// A binary min-heap of entries held by value: the open lists of the route searches. The
// order comes from a less-than predicate object, which may read state outside the entries
// (the open lists compare label costs kept in the search's node store), and Reposition finds
// its entry through an equality predicate. Owned by its search; main thread only. A missing
// entry in Reposition or a Pop from an empty heap is a fatal programming error.
#include "gpslib/algorithm/routecheck.h"

#include <cstring>
#include <new>
#include <type_traits>

template <class T, class LESS, class EQUAL> class binaryheap
{
    static_assert(std::is_trivially_copyable<T>::value, "heap entries are moved as bytes");

public:
    static const int INITIAL_CAPACITY = 512;

    explicit binaryheap(const LESS& less = LESS(), const EQUAL& equal = EQUAL())
        : Less(less), Equal(equal), nCapacity(INITIAL_CAPACITY),
          pEntries(static_cast<T*>(::operator new(sizeof(T) * INITIAL_CAPACITY)))
    {
    }
    ~binaryheap() { ::operator delete(pEntries); }
    binaryheap(const binaryheap&) = delete;
    binaryheap& operator=(const binaryheap&) = delete;

    int IsEmpty() const { return nCount == 0; }
    int GetCount() const { return nCount; }
    int GetCapacity() const { return nCapacity; }
    const T& Top() const
    {
        ROUTE_CHECK(nCount > 0, u"nCount > 0");
        return pEntries[0];
    }
    // Entry i in heap order (tests and the search's statistics).
    const T& GetAt(int i) const
    {
        ROUTE_CHECK(i >= 0 && i < nCount, u"i >= 0 && i < nCount");
        return pEntries[i];
    }

    // The new entry climbs from the end without being stored there first.
    void Push(const T& entry)
    {
        if (nCount == nCapacity)
            Grow();
        PlaceAbove(nCount++, entry);
    }
    T Pop()
    {
        ROUTE_CHECK(nCount > 0, u"nCount > 0");
        T top = pEntries[0];
        pEntries[0] = pEntries[nCount - 1];
        nCount -= 1;
        SiftDown(0);
        return top;
    }
    // The entry's key has changed: the first entry equal to it takes its place (with the key
    // it carries, if any) and moves to where it belongs. The search is linear; it runs only
    // when a queued label gets cheaper.
    void Reposition(const T& entry)
    {
        int i = 0;
        while (i < nCount && !Equal(pEntries[i], entry))
            i++;
        ROUTE_CHECK(i < nCount, u"0");
        pEntries[i] = entry;
        SiftDown(SiftUp(i));
    }
    void Clear() { nCount = 0; }

private:
    void Grow()
    {
        T* pNew = static_cast<T*>(::operator new(sizeof(T) * size_t(nCapacity) * 2));
        memcpy(static_cast<void*>(pNew), static_cast<const void*>(pEntries),
               sizeof(T) * size_t(nCount));
        ::operator delete(pEntries);
        pEntries = pNew;
        nCapacity *= 2;
    }
    // Returns where the entry came to rest.
    int SiftUp(int i) { return PlaceAbove(i, T(pEntries[i])); }
    // Puts the entry at slot i, or above it where it is less than the parents it passes (they
    // move down); returns its slot.
    int PlaceAbove(int i, const T& entry)
    {
        while (i > 0) {
            int nParent = int(unsigned(i - 1) / 2); // i > 0: a shift
            if (!Less(entry, pEntries[nParent]))
                break;
            pEntries[i] = pEntries[nParent];
            i = nParent;
        }
        pEntries[i] = entry;
        return i;
    }
    void SiftDown(int i)
    {
        if (i >= nCount)
            return;
        T entry = pEntries[i];
        for (;;) {
            int nChild = 2 * i + 1;
            if (nChild >= nCount)
                break;
            // The right child when it is less: added, not branched on, as the keys decide it
            // about half the time either way.
            nChild += int(nChild + 1 < nCount && Less(pEntries[nChild + 1], pEntries[nChild]));
            if (!Less(pEntries[nChild], entry))
                break;
            pEntries[i] = pEntries[nChild];
            i = nChild;
        }
        pEntries[i] = entry;
    }

    LESS Less;
    EQUAL Equal;
    int nCount = 0;
    int nCapacity;
    T* pEntries; // nCapacity slots (operator new)
};
