#pragma once
// Search hits: what the index queries of the map database find and the search screens list.
// A hit names a found object by id (its kind in the top four bits: 0 postcode, 1 settlement,
// 2 POI, 3 UK postcode), carries a sort key (smaller first), the bits of the name words the
// query matched, the position of its map in the map database's file list and one further
// word. A list also names the table that gives its hits their texts. Lists are built and
// read on the main thread; their owner deletes them.
#include "lumora/base/libc/listof.h"

class NAMETABLE;
class DBFile;
class RECORDREADER;

const int RECORDLIST_MAX_HITS = 300; // no query answers with more

// Hit kinds, the top four bits of an id.
enum {
    ADMIDXTYPE_ZIP = 0,
    ADMIDXTYPE_SETTLEMENT = 1,
    ADMIDXTYPE_POI = 2,
    ADMIDXTYPE_UK7ZIP = 3,
};
inline DWORD ADMIDX_GETTYPE(DWORD nId)
{
    return nId >> 28;
}
inline DWORD ADMIDX_GETKEY(DWORD nId)
{
    return nId & 0x0FFFFFFF;
}

struct RECORDLISTREC {
    DWORD nId;
    DWORD nKey;   // unsigned, smaller first
    WORD nFlags;  // the matched name words
    WORD nFile;   // the map's position in the file list
    DWORD nExtra; // settlement hits: the parent settlement key
};

class RECORDLIST
{
public:
    RECORDLIST() = default;
    RECORDLIST(const RECORDLIST&) = delete;
    RECORDLIST& operator=(const RECORDLIST&) = delete;

    int GetCount() const { return lRecs.GetCount(); }
    RECORDLISTREC* Get(int n) const { return lRecs.Get(n); }
    RECORDLISTREC& operator[](int n) const { return lRecs[n]; }
    void Add(const RECORDLISTREC& rec) { lRecs.Add(rec); }
    // Grows the list by n zeroed hits; returns the position of the first.
    int Grow(int n);
    // Makes room for n hits in all without growing again; adding to a full list doubles it.
    void Reserve(int n);
    void Remove(int n) { lRecs.Remove(n); }
    void Clear() { lRecs.Clear(); }

    // By key, ascending (unsigned); hits of equal keys keep their order.
    void Sort();
    // Copies of the other list's hits at the end; nothing for none.
    void Append(const RECORDLIST* pOther);
    void Truncate(int n);
    // Sorts the hits from nFrom on by id and merges each run of one id into its first hit:
    // flags ORed, the smaller key.
    void SortAndMergeFrom(int nFrom);
    void SortAndMerge() { SortAndMergeFrom(0); }
    // For hits that are sorted by key next: merges the hits from nFrom on as SortAndMergeFrom
    // does, except that hits already in key order (equal keys by ascending id) with no id
    // twice stay as they are, since sorting them by id and back by key gives that order.
    void MergeFrom(int nFrom);
    // Count and room become n, n not below the count (n = 0 changes nothing); the caller
    // fills the new hits.
    void SetCount(int n);
    // A new list: for each hit (after sorting this list by id) whose id the hit before it
    // has too, a copy of it with the smaller of the two keys. Two lists merged by id and
    // appended give the ids of both, each once; an id three times gives two hits.
    RECORDLIST* Intersect();
    // The same, each copy keeping its own key and getting the flags of both hits.
    RECORDLIST* IntersectOrFlags();
    // A new list: this list's hits whose ids the other list also holds. Both lists must be
    // sorted by id.
    RECORDLIST* IntersectWith(const RECORDLIST* pOther) const;
    // A new list: the hits whose flags have at least n bits set.
    RECORDLIST* FilterMinMatches(int n) const;
    // Sets the map position of every hit.
    void SetFile(int nFile);

    NAMETABLE* pNameSource = nullptr; // not owned

private:
    RECORDLIST* IntersectBy(bool bOrFlags);

    valuelistof<RECORDLISTREC> lRecs;
};

// The hits of several lists in one: its list is made when the first comes (with that list's
// name table) and every list given is appended. The list is the holder's caller's to take.
struct RECORDLISTSINK {
    // Appends the hits of the list (none for null); answers 1.
    int Add(const RECORDLIST* pOther);

    RECORDLIST* pList = nullptr;
};

// The best hits of a stream, as a list sorted and merged by id and then sorted by key and cut
// would hold them: hits of one id are merged (flags ORed, the smaller key kept) and the n
// hits of the smallest keys kept, equal keys by ascending id. Memory: the n hits and a table
// of the ids seen, sized for the hits announced. The table is kept for the next selection
// (main thread) and its slots marked by a generation, so that a selection neither allocates
// nor clears it again.
class BESTHITS
{
public:
    explicit BESTHITS(int nBest) : nBest(nBest) {}
    ~BESTHITS();
    BESTHITS(const BESTHITS&) = delete;
    BESTHITS& operator=(const BESTHITS&) = delete;

    // Up to nExpected further hits will be added (more are taken too, only slower).
    void Expect(int nExpected);
    void Add(const RECORDLISTREC& hit);
    int GetCount() const { return nHeap; }
    // Appends the kept hits to the list by ascending id and forgets them.
    void MoveTo(RECORDLIST* pList);

private:
    struct SEEN {
        DWORD nId;
        DWORD nGeneration; // the slot is used when it is the table's
        int nHeap;         // position in the heap, -1 when not kept
        DWORD nExtra;      // of the id's first hit, as merging keeps it
        WORD nFlags;
    };
    // The largest table kept for the next selection, in slots.
    static const int KEPT_SLOTS = 1 << 17;

    SEEN* Find(DWORD nId);
    void Rehash(int nSlots);
    void NextGeneration();
    bool Worse(int a, int b) const; // heap entry a sorts after b
    void SiftDown(int n);
    void Place(int n, const RECORDLISTREC& hit, int nSeen);

    int nBest;
    RECORDLISTREC* pHeap = nullptr; // once ordered as a heap: the worst kept hit first
    int* pHeapSeen = nullptr;       // the table slot of each heap entry
    int nHeap = 0;
    bool bHeaped = false; // a hit came to a full selection: pHeap is a heap
    SEEN* pSeen = nullptr;
    int nSlots = 0, nUsed = 0; // slots a power of two
    DWORD nGeneration = 0;
    bool bShared = false; // pSeen goes back to the kept table

    // The table kept between selections; busy while a selection uses it.
    static SEEN* pKept;
    static int nKeptSlots;
    static DWORD nKeptGeneration;
    static bool bKeptBusy;
};

// Turns the records of one search index into hits. A query asks the factory for its mode,
// begins (the factory prepares the list for the records to come), hands it each record block
// it opens and the records of every word range, and ends with the final list.
class RECORDLISTFACTORY
{
public:
    virtual ~RECORDLISTFACTORY() = default;
    // The record type read; prepares the list for up to nTotal records.
    virtual int Begin(DBFile* pFile, RECORDLIST* pList, DWORD nTotal, int* pWritePos) = 0;
    // Reads nCount records; 0 ends the lookup.
    virtual int ReadRecords(int nCount, int* pWritePos, DWORD nBlock, RECORDREADER* pReader,
                            int bTotalMatch) = 0;
    virtual void End(RECORDLIST* pList) = 0;
    // 1: words are looked up for exact matches too; 0: plain prefix lookup.
    virtual int IsPrefixMode() = 0;
    // A record block was opened; nFirst is the number of its first record.
    virtual void OnBlock(RECORDREADER* pReader, DWORD nFirst) = 0;
    // 1: word ranges are not capped.
    virtual int IsUncapped() = 0;
    // How many of the best hits (by key) of one lookup its caller keeps; 0: all. A factory
    // that keeps fewer passes its hits to the selection while one is set instead of writing
    // them to the list.
    virtual int GetBestCount() { return 0; }
    virtual void SetSelection(BESTHITS*) {}
};
