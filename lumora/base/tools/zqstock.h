#pragma once
// Stocks: objects loaded once from a file and shared by name, load flags and reference
// count; objects made in memory join anonymously so that the same counting releases them.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqbase.h"

class ZQFILESYS;
struct ZQFILESTREAM;

// One stock entry: the file name (null for an anonymous entry), the load flags the object
// was made with and its reference count.
struct ZQSTOCKITEM {
    ZQSTOCKITEM(const char16_t* pFileName, DWORD nLoadFlags);
    ~ZQSTOCKITEM();
    ZQSTOCKITEM(const ZQSTOCKITEM&) = delete;
    ZQSTOCKITEM& operator=(const ZQSTOCKITEM&) = delete;
    void ForgetName();

    char16_t* pName; // owned copy, or null
    DWORD nFlags;    // load flags; 0 for anonymous entries
    int32_t nRefs;   // references handed out
};

// Opening and closing through a stock's file system, and the fatal report of a file that
// must exist; shared by every stock.
ZQFILESTREAM* ZQStockOpen(ZQFILESYS* pFileSys, const char16_t* pName);
void ZQStockClose(ZQFILESYS* pFileSys, ZQFILESTREAM* pStream);
[[noreturn]] void ZQStockFatalFile(const char16_t* pName);
// Exact first character, then the whole name ignoring case.
bool ZQStockNameMatches(const char16_t* pEntryName, const char16_t* pName);

// The stock of one kind of object T. A derived stock supplies how an object is made from
// an open file and how a private copy is made. Lives from the engine start to the engine
// stop and deletes every object it still holds. Main thread only. A file that cannot be
// opened is fatal when the caller says so, else Get answers null; an object the loader
// rejects is never registered.
template <class T> class ZQSTOCK
{
public:
    ZQSTOCK() : pFileSys(nullptr), lObjects(1), lEntries(1), bKeep(0) {}
    virtual ~ZQSTOCK() = default;
    ZQSTOCK(const ZQSTOCK&) = delete;
    ZQSTOCK& operator=(const ZQSTOCK&) = delete;

    void SetFileSystem(ZQFILESYS* pNewFileSys)
    {
        pFileSys = pNewFileSys;
        bKeep = 0;
    }

    // 1: named entries whose count drops to 0 stay cached until a sweep.
    void SetKeep(int bNewKeep) { bKeep = bNewKeep; }
    int IsKeeping() const { return bKeep; }

    int GetCount() const { return lObjects.GetCount(); }
    // Index of the named entry made with these flags, or -1. Anonymous entries never match.
    int Find(const char16_t* pName, DWORD nFlags) const
    {
        for (int i = 0; i < lEntries.GetCount(); i++) {
            const ZQSTOCKITEM* pItem = lEntries[i];
            if (pItem->pName && pItem->nFlags == nFlags && ZQStockNameMatches(pItem->pName, pName))
                return i;
        }
        return -1;
    }
    int IndexOf(const T* pObject) const
    {
        for (int i = 0; i < lObjects.GetCount(); i++) {
            if (lObjects[i] == pObject)
                return i;
        }
        return -1;
    }
    // Reference count of an object, or -1 when it is not in the stock.
    int GetRefs(const T* pObject) const
    {
        int n = IndexOf(pObject);
        return n < 0 ? -1 : lEntries[n]->nRefs;
    }
    const ZQSTOCKITEM* GetEntry(int n) const { return lEntries[n]; }
    T* GetObject(int n) const { return lObjects[n]; }

    // The shared object for (name, flags), loaded on first request; null when it cannot
    // be had (and bFatal is 0, or the file exists but does not load).
    T* Get(const char16_t* pName, DWORD nFlags, int bFatal)
    {
        int n = Find(pName, nFlags);
        if (n >= 0) {
            lEntries[n]->nRefs++;
            return lObjects[n];
        }
        ZQFILESTREAM* pStream = ZQStockOpen(pFileSys, pName);
        if (!pStream) {
            if (bFatal)
                ZQStockFatalFile(pName);
            return nullptr;
        }
        T* pObject = nullptr;
        {
            // Closed however the load ends: a fatal end that a test or a fuzz harness catches
            // must not leave the file open.
            struct CLOSER {
                ZQFILESYS* pFileSys;
                ZQFILESTREAM* pStream;
                ~CLOSER() { ZQStockClose(pFileSys, pStream); }
            } closer{pFileSys, pStream};
            pObject = LoadObject(pStream, nFlags);
        }
        if (pObject && !Register(pObject, pName, nFlags)) {
            delete pObject;
            return nullptr;
        }
        return pObject;
    }
    // Registers an object made in memory: anonymous, count 1.
    void Add(T* pObject) { Register(pObject, nullptr, 0); }
    void AddRef(T* pObject)
    {
        int n = IndexOf(pObject);
        if (n >= 0)
            lEntries[n]->nRefs++;
    }
    // Drops one reference; the last one deletes the object (unless kept for a sweep). An
    // object that is not in the stock is deleted at once.
    void Release(T* pObject)
    {
        if (!pObject)
            return;
        int n = IndexOf(pObject);
        if (n < 0) {
            delete pObject;
            return;
        }
        ZQSTOCKITEM* pItem = lEntries[n];
        if (--pItem->nRefs > 0)
            return;
        if (bKeep && pItem->pName && pItem->pName[0] != u'@')
            return;
        RemoveAt(n);
    }
    // An object the caller may change: the entry becomes anonymous (later requests of the
    // file load afresh); the same object when the caller held the only reference, else a
    // private copy that is not registered (null when memory is short).
    T* Unshare(T* pObject)
    {
        int n = IndexOf(pObject);
        if (n < 0)
            return pObject;
        ZQSTOCKITEM* pItem = lEntries[n];
        pItem->ForgetName();
        if (pItem->nRefs == 1)
            return pObject;
        T* pCopy = CloneObject(pObject);
        if (pCopy)
            pItem->nRefs--;
        return pCopy;
    }
    // Deletes every object nobody references, keeping the order of the others.
    void Sweep()
    {
        for (int n = lEntries.GetCount() - 1; n >= 0; n--) {
            if (lEntries[n]->nRefs <= 0)
                RemoveAt(n);
        }
    }

protected:
    virtual T* LoadObject(ZQFILESTREAM* pStream, DWORD nFlags) = 0;
    virtual T* CloneObject(T* pObject) = 0;

    bool Register(T* pObject, const char16_t* pName, DWORD nFlags)
    {
        ZQSTOCKITEM* pItem = new ZQSTOCKITEM(pName, nFlags);
        if (!pItem || (pName && !pItem->pName)) {
            delete pItem;
            return false;
        }
        lObjects.Add(pObject);
        lEntries.Add(pItem);
        return true;
    }
    void RemoveAt(int n)
    {
        lObjects.Remove(n);
        lEntries.Remove(n);
    }

    ZQFILESYS* pFileSys;          // not owned (theFileSystem)
    listof<T> lObjects;           // owned
    listof<ZQSTOCKITEM> lEntries; // owned; entry i belongs to object i
    int bKeep;                    // 1: unreferenced named entries wait for a sweep
};
