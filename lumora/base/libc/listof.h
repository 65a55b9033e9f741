#pragma once
// The engine's growable arrays: owning lists of pointers (listof), lists of plain records
// held by value (valuelistof), and lists kept in ascending order of a 32-bit key
// (sortedlistof with unsigned keys, intsortedlistof with signed keys, sortedvaluelistof).
// A list belongs to whoever holds it; no locking: a list shared between threads is guarded
// by its user. Bad indexes and counts are bugs and end the program through ZQASSERT; a
// failed growth is fatal too, so callers never check Add.
#include "lumora/base/tools/zqbase.h"

#include <cstring>
#include <new>
#include <type_traits>

// Signatures as their four bytes read in memory: "List" and, for a list built with an
// explicit ownership flag, "LisT".
constexpr DWORD LISTOF_SIGNATURE = ZQSignature("tsiL");
constexpr DWORD LISTOF_SIGNATURE_OWNFLAG = ZQSignature("TsiL");

// Helpers shared by every list template: the index checks, the growth rule and the one
// place where an array changes size.
namespace listof_impl
{
inline void CheckId(int Id, int nCount)
{
    ZQASSERT(Id >= 0 && Id < nCount);
}
inline void CheckN(int n, int nCount)
{
    ZQASSERT(n >= 0 && n < nCount);
}

// A quarter plus two: from empty the slot counts run 2, 4, 7, 10, 14, 19, 25, ...
inline int GrownAlloc(int nAllocNum)
{
    return nAllocNum / 4 + nAllocNum + 2;
}

// Reallocates pItems to nSlots slots of nSlotSize bytes; nSlots 0 frees it and gives null.
// When memory cannot be had the old array is kept and the program stops with a fatal report.
void* Resize(void* pItems, int nSlots, size_t nSlotSize);

template <class SLOT> void GrowFor(SLOT*& pItems, int& nAllocNum, int nNeeded)
{
    if (nAllocNum >= nNeeded)
        return;
    int nNewAlloc = GrownAlloc(nAllocNum);
    pItems = static_cast<SLOT*>(Resize(pItems, nNewAlloc, sizeof(SLOT)));
    nAllocNum = nNewAlloc;
}

template <class SLOT> void ResizeTo(SLOT*& pItems, int& nAllocNum, int nSlots)
{
    pItems = static_cast<SLOT*>(Resize(pItems, nSlots, sizeof(SLOT)));
    nAllocNum = nSlots;
}

// Slots are moved as raw bytes: elements are relocated, never copied or destroyed.
template <class SLOT> void CloseGap(SLOT* pItems, int Id, int nCount)
{
    memmove(static_cast<void*>(pItems + Id), static_cast<const void*>(pItems + Id + 1),
            size_t(nCount - Id - 1) * sizeof(SLOT));
}

template <class SLOT> void OpenGap(SLOT* pItems, int Id, int nCount)
{
    memmove(static_cast<void*>(pItems + Id + 1), static_cast<const void*>(pItems + Id),
            size_t(nCount - Id) * sizeof(SLOT));
}

// The slot of a new key in pairs sorted by key: the number of pairs whose key is less
// than or equal to it, so equal keys keep the order in which they were added.
template <class PAIR, class KEY> int InsertSlot(const PAIR* pPairs, int nCount, KEY key)
{
    if (nCount > 0 && !(key < pPairs[nCount - 1].key))
        return nCount;
    int lo = 0, hi = nCount;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (key < pPairs[mid].key)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}
} // namespace listof_impl

// A list of pointers that, by default, owns what they point to: Remove, Set and Clear
// delete the elements they drop (null elements are skipped). Use RemoveItem to take an
// element out without deleting it.
template <class T> class listof
{
public:
    listof()
        : dwSignature(LISTOF_SIGNATURE), pItems(nullptr), nCount(0), nAllocNum(0), bAutoDelete(1)
    {
    }
    explicit listof(int bOwn)
        : dwSignature(LISTOF_SIGNATURE_OWNFLAG), pItems(nullptr), nCount(0), nAllocNum(0),
          bAutoDelete(bOwn)
    {
    }
    listof(const listof&) = delete;
    listof& operator=(const listof&) = delete;
    ~listof() { Clear(); }

    int GetCount() const { return nCount; }
    T* Get(int Id) const
    {
        listof_impl::CheckId(Id, nCount);
        return pItems[Id];
    }
    T* operator[](int n) const
    {
        listof_impl::CheckN(n, nCount);
        return pItems[n];
    }

    int Add(T* pItem)
    {
        listof_impl::GrowFor(pItems, nAllocNum, nCount + 1);
        pItems[nCount] = pItem;
        return nCount++;
    }
    T* Set(int Id, T* pItem)
    {
        listof_impl::CheckId(Id, nCount);
        if (bAutoDelete && pItems[Id])
            delete pItems[Id];
        pItems[Id] = pItem;
        return pItem;
    }
    void Remove(int Id)
    {
        listof_impl::CheckId(Id, nCount);
        if (bAutoDelete && pItems[Id])
            delete pItems[Id];
        listof_impl::CloseGap(pItems, Id, nCount);
        nCount--;
    }
    int RemoveItem(T* pItem)
    {
        for (int i = 0; i < nCount; i++) {
            if (pItems[i] == pItem) {
                listof_impl::CloseGap(pItems, i, nCount);
                nCount--;
                return 1;
            }
        }
        return 0;
    }
    void Clear()
    {
        if (bAutoDelete) {
            for (int i = 0; i < nCount; i++)
                delete pItems[i];
        }
        nCount = 0;
        listof_impl::ResizeTo(pItems, nAllocNum, 0);
    }
    // The new slots hold no defined value; the caller fills them with Set while the list
    // does not own its elements.
    void SetCount(int nNewNum)
    {
        if (nNewNum == 0)
            return;
        ZQASSERT(nCount <= nNewNum);
        nCount = nNewNum;
        listof_impl::ResizeTo(pItems, nAllocNum, nNewNum);
    }
    void SetAlloc(int nNewAllocNum)
    {
        if (nCount == 0 && nNewAllocNum == 0)
            return;
        ZQASSERT(nCount + 1 <= nNewAllocNum);
        listof_impl::ResizeTo(pItems, nAllocNum, nNewAllocNum);
    }
    void Compact() { listof_impl::ResizeTo(pItems, nAllocNum, nCount); }

    DWORD dwSignature; // LISTOF_SIGNATURE or LISTOF_SIGNATURE_OWNFLAG
    T** pItems;        // nAllocNum slots, null while none are allocated
    int nCount;        // slots in use, 0..nCount-1
    int nAllocNum;     // slots allocated
    int bAutoDelete;   // 1: Remove, Set and Clear delete what they drop
};

// A list of plain records held by value. Elements are moved as raw bytes and never
// destroyed, so T must be a record that needs no destructor.
template <class T> class valuelistof
{
public:
    valuelistof() : dwSignature(LISTOF_SIGNATURE), pItems(nullptr), nCount(0), nAllocNum(0) {}
    valuelistof(const valuelistof&) = delete;
    valuelistof& operator=(const valuelistof&) = delete;
    ~valuelistof() { Clear(); }

    int GetCount() const { return nCount; }
    T* Get(int Id) const
    {
        listof_impl::CheckId(Id, nCount);
        return &pItems[Id];
    }
    T& operator[](int n) const
    {
        listof_impl::CheckN(n, nCount);
        return pItems[n];
    }
    int Find(const T& item) const
    {
        for (int i = 0; i < nCount; i++) {
            if (pItems[i] == item)
                return i;
        }
        return -1;
    }

    int Add(const T& item)
    {
        static_assert(std::is_trivially_destructible<T>::value,
                      "elements are never destroyed: hold plain records, or pointers in listof");
        // item may live inside this list: copy it before the array moves.
        T copy(item);
        listof_impl::GrowFor(pItems, nAllocNum, nCount + 1);
        new (static_cast<void*>(&pItems[nCount])) T(copy);
        return nCount++;
    }
    void Remove(int Id)
    {
        listof_impl::CheckId(Id, nCount);
        listof_impl::CloseGap(pItems, Id, nCount);
        nCount--;
    }
    T Pop()
    {
        if (nCount <= 0)
            ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"Pop from an empty list", "", "");
        nCount--;
        return pItems[nCount];
    }
    void Clear()
    {
        nCount = 0;
        listof_impl::ResizeTo(pItems, nAllocNum, 0);
    }
    void SetCount(int nNewNum)
    {
        if (nNewNum == 0)
            return;
        ZQASSERT(nCount <= nNewNum);
        nCount = nNewNum;
        listof_impl::ResizeTo(pItems, nAllocNum, nNewNum);
    }
    void SetAlloc(int nNewAllocNum)
    {
        ZQASSERT(nCount <= nNewAllocNum);
        listof_impl::ResizeTo(pItems, nAllocNum, nNewAllocNum);
    }
    void Compact() { listof_impl::ResizeTo(pItems, nAllocNum, nCount); }

    DWORD dwSignature; // LISTOF_SIGNATURE
    T* pItems;         // nAllocNum elements, null while none are allocated
    int nCount;        // elements in use
    int nAllocNum;     // elements allocated
};

// Owning list of pointers kept in ascending order of a key; among equal keys in the
// order of adding. KEY is DWORD (unsigned compare) or LONG (signed compare).
template <class T, class KEY> class keyedlistof
{
public:
    struct PAIR {
        T* pItem;
        KEY key;
    };

    keyedlistof()
        : dwSignature(LISTOF_SIGNATURE), pItems(nullptr), nCount(0), nAllocNum(0), bAutoDelete(1)
    {
    }
    keyedlistof(const keyedlistof&) = delete;
    keyedlistof& operator=(const keyedlistof&) = delete;
    ~keyedlistof()
    {
        Clear();
        listof_impl::ResizeTo(pItems, nAllocNum, 0);
    }

    int GetCount() const { return nCount; }
    T* Get(int Id) const
    {
        listof_impl::CheckId(Id, nCount);
        return pItems[Id].pItem;
    }
    T* operator[](int n) const
    {
        listof_impl::CheckN(n, nCount);
        return pItems[n].pItem;
    }

    // Returns the count before the call, which is the new pair's index only when it was
    // appended at the end.
    int Add(T* pItem, KEY key)
    {
        int c = nCount;
        listof_impl::GrowFor(pItems, nAllocNum, c + 1);
        int nSlot = listof_impl::InsertSlot(pItems, c, key);
        listof_impl::OpenGap(pItems, nSlot, c);
        pItems[nSlot].pItem = pItem;
        pItems[nSlot].key = key;
        nCount = c + 1;
        return c;
    }
    int RemoveItem(T* pItem)
    {
        for (int i = 0; i < nCount; i++) {
            if (pItems[i].pItem == pItem) {
                listof_impl::CloseGap(pItems, i, nCount);
                nCount--;
                return 1;
            }
        }
        return 0;
    }
    // Keeps the array and its slot count.
    void Clear()
    {
        if (bAutoDelete) {
            for (int i = 0; i < nCount; i++)
                delete pItems[i].pItem;
        }
        nCount = 0;
    }

    DWORD dwSignature; // LISTOF_SIGNATURE
    PAIR* pItems;      // nAllocNum pairs, ascending by key
    int nCount;        // pairs in use
    int nAllocNum;     // pairs allocated
    int bAutoDelete;   // 1: Clear deletes the elements
};

// Keys compare as unsigned 32-bit numbers: a negative depth sorts behind every positive one.
template <class T> class sortedlistof : public keyedlistof<T, DWORD>
{
};

// Keys compare as signed 32-bit numbers.
template <class T> class intsortedlistof : public keyedlistof<T, LONG>
{
};

// Plain records kept in ascending order of an unsigned 32-bit key; never destroyed, moved
// as raw bytes.
template <class T> class sortedvaluelistof
{
public:
    struct PAIR {
        DWORD key;
        T value;
    };

    sortedvaluelistof() : dwSignature(LISTOF_SIGNATURE), pItems(nullptr), nCount(0), nAllocNum(0) {}
    sortedvaluelistof(const sortedvaluelistof&) = delete;
    sortedvaluelistof& operator=(const sortedvaluelistof&) = delete;
    ~sortedvaluelistof() { listof_impl::ResizeTo(pItems, nAllocNum, 0); }

    int GetCount() const { return nCount; }
    T* Get(int Id) const
    {
        listof_impl::CheckId(Id, nCount);
        return &pItems[Id].value;
    }
    T& operator[](int n) const
    {
        listof_impl::CheckN(n, nCount);
        return pItems[n].value;
    }

    // Returns the count before the call.
    int Add(const T& item, DWORD key)
    {
        static_assert(std::is_trivially_destructible<T>::value,
                      "elements are never destroyed: hold plain records");
        T copy(item);
        int c = nCount;
        listof_impl::GrowFor(pItems, nAllocNum, c + 1);
        int nSlot = listof_impl::InsertSlot(pItems, c, key);
        listof_impl::OpenGap(pItems, nSlot, c);
        pItems[nSlot].key = key;
        new (static_cast<void*>(&pItems[nSlot].value)) T(copy);
        nCount = c + 1;
        return c;
    }
    // Keeps the array and its slot count.
    void Clear() { nCount = 0; }

    DWORD dwSignature; // LISTOF_SIGNATURE
    PAIR* pItems;      // nAllocNum pairs, ascending by key
    int nCount;        // pairs in use
    int nAllocNum;     // pairs allocated
};
