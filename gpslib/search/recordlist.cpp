#include "gpslib/search/recordlist.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

int RECORDLIST::Grow(int n)
{
    int nAt = lRecs.GetCount();
    if (n <= 0)
        return nAt;
    if (nAt + n > lRecs.nAllocNum)
        lRecs.SetAlloc(std::max(nAt + n, 2 * lRecs.nAllocNum));
    lRecs.nCount = nAt + n;
    memset(static_cast<void*>(lRecs.Get(nAt)), 0, size_t(n) * sizeof(RECORDLISTREC));
    return nAt;
}

// The order of a sorted list, as a type so that the check inlines it.
struct BYKEY {
    bool operator()(const RECORDLISTREC& a, const RECORDLISTREC& b) const
    {
        return a.nKey < b.nKey;
    }
};

// A stable sort of hits by one 32-bit field: a byte at a time from the lowest, each pass
// stable, a pass skipped when all hits share that byte. Hit lists are a few hundred long,
// where this costs a fraction of comparison sorting; a short list is sorted by comparing.
static void SortByField(RECORDLISTREC* p, int n, DWORD RECORDLISTREC::*pField)
{
    if (n < 2)
        return;
    // Below this, clearing and summing the byte counts costs more than comparing.
    const int FEW_HITS = 48;
    if (n < FEW_HITS) {
        std::stable_sort(p, p + n, [pField](const RECORDLISTREC& a, const RECORDLISTREC& b) {
            return a.*pField < b.*pField;
        });
        return;
    }
    const int STACK_HITS = 512;
    RECORDLISTREC aStack[STACK_HITS];
    std::vector<RECORDLISTREC> aHeap;
    RECORDLISTREC* pOther = aStack;
    if (n > STACK_HITS) {
        aHeap.resize(size_t(n));
        pOther = aHeap.data();
    }
    RECORDLISTREC* pFrom = p;
    RECORDLISTREC* pTo = pOther;
    for (int nShift = 0; nShift < 32; nShift += 8) {
        int anCount[257] = {};
        for (int i = 0; i < n; i++)
            anCount[((pFrom[i].*pField >> nShift) & 0xFF) + 1]++;
        if (anCount[((pFrom[0].*pField >> nShift) & 0xFF) + 1] == n)
            continue;
        for (int d = 1; d <= 256; d++)
            anCount[d] += anCount[d - 1];
        for (int i = 0; i < n; i++)
            pTo[anCount[(pFrom[i].*pField >> nShift) & 0xFF]++] = pFrom[i];
        std::swap(pFrom, pTo);
    }
    if (pFrom != p)
        std::copy(pFrom, pFrom + n, p);
}

void RECORDLIST::Sort()
{
    int n = lRecs.GetCount();
    // Lists often arrive in key order already (a list sorted and cut, then sorted again).
    if (n > 1 && !std::is_sorted(lRecs.Get(0), lRecs.Get(0) + n, BYKEY()))
        SortByField(lRecs.Get(0), n, &RECORDLISTREC::nKey);
}

void RECORDLIST::Append(const RECORDLIST* pOther)
{
    if (!pOther || pOther == this)
        return;
    Reserve(GetCount() + pOther->GetCount());
    for (int i = 0; i < pOther->GetCount(); i++)
        lRecs.Add(pOther->lRecs[i]);
}

void RECORDLIST::Truncate(int n)
{
    if (n >= 0 && lRecs.nCount > n)
        lRecs.nCount = n;
}

void RECORDLIST::SortAndMergeFrom(int nFrom)
{
    int n = lRecs.GetCount();
    if (nFrom < 0)
        nFrom = 0;
    if (n - nFrom < 1)
        return;
    RECORDLISTREC* p = lRecs.Get(0);
    // Hits that a selection appended come in ascending id order, one per id: nothing to do.
    bool bMerged = true;
    for (int i = nFrom + 1; i < n && bMerged; i++)
        bMerged = p[i - 1].nId < p[i].nId;
    if (bMerged)
        return;
    SortByField(p + nFrom, n - nFrom, &RECORDLISTREC::nId);
    int nOut = nFrom;
    for (int i = nFrom; i < n; i++) {
        if (nOut > nFrom && p[nOut - 1].nId == p[i].nId) {
            p[nOut - 1].nFlags |= p[i].nFlags;
            p[nOut - 1].nKey = std::min(p[nOut - 1].nKey, p[i].nKey);
        } else {
            p[nOut++] = p[i];
        }
    }
    Truncate(nOut);
}

// Whether the hits hold no id twice, for lists of up to DISTINCT_MAX_HITS: a table of twice
// as many slots, its used slots marked in a bit set. Longer lists answer false.
static const int DISTINCT_MAX_HITS = 512;
static bool HoldsDistinctIds(const RECORDLISTREC* p, int n)
{
    if (n > DISTINCT_MAX_HITS)
        return false;
    const int SLOT_BITS = 10;
    static_assert(1 << SLOT_BITS == 2 * DISTINCT_MAX_HITS, "the table holds twice the hits");
    DWORD anIds[1 << SLOT_BITS];
    uint64_t anUsed[(1 << SLOT_BITS) / 64] = {};
    const DWORD nMask = (1u << SLOT_BITS) - 1;
    for (int i = 0; i < n; i++) {
        DWORD nId = p[i].nId;
        DWORD s = DWORD((uint64_t(nId) * 0x9E3779B97F4A7C15ull) >> (64 - SLOT_BITS));
        while (anUsed[s / 64] >> (s % 64) & 1) {
            if (anIds[s] == nId)
                return false;
            s = (s + 1) & nMask;
        }
        anUsed[s / 64] |= uint64_t(1) << (s % 64);
        anIds[s] = nId;
    }
    return true;
}

void RECORDLIST::MergeFrom(int nFrom)
{
    int n = lRecs.GetCount();
    if (nFrom < 0)
        nFrom = 0;
    if (n - nFrom < 2)
        return;
    const RECORDLISTREC* p = lRecs.Get(nFrom);
    bool bKeyOrder = true;
    for (int i = 1; i < n - nFrom && bKeyOrder; i++)
        bKeyOrder =
            p[i - 1].nKey < p[i].nKey || (p[i - 1].nKey == p[i].nKey && p[i - 1].nId < p[i].nId);
    if (bKeyOrder && HoldsDistinctIds(p, n - nFrom))
        return;
    SortAndMergeFrom(nFrom);
}

void RECORDLIST::SetCount(int n)
{
    lRecs.SetCount(n);
}

RECORDLIST* RECORDLIST::IntersectBy(bool bOrFlags)
{
    RECORDLIST* pNew = new RECORDLIST;
    int n = lRecs.GetCount();
    if (n == 0)
        return pNew;
    RECORDLISTREC* p = lRecs.Get(0);
    SortByField(p, n, &RECORDLISTREC::nId);
    pNew->Reserve(n / 2);
    for (int i = 1; i < n; i++) {
        if (p[i].nId != p[i - 1].nId)
            continue;
        RECORDLISTREC rec = p[i];
        if (bOrFlags)
            rec.nFlags = WORD(p[i].nFlags | p[i - 1].nFlags);
        else
            rec.nKey = std::min(p[i].nKey, p[i - 1].nKey);
        pNew->Add(rec);
    }
    pNew->pNameSource = pNameSource;
    return pNew;
}

RECORDLIST* RECORDLIST::Intersect()
{
    return IntersectBy(false);
}

RECORDLIST* RECORDLIST::IntersectOrFlags()
{
    return IntersectBy(true);
}

RECORDLIST* RECORDLIST::IntersectWith(const RECORDLIST* pOther) const
{
    RECORDLIST* pNew = new RECORDLIST;
    pNew->pNameSource = pNameSource;
    int j = 0, nOther = pOther ? pOther->GetCount() : 0;
    pNew->Reserve(std::min(GetCount(), nOther));
    for (int i = 0; i < lRecs.GetCount(); i++) {
        DWORD nId = lRecs[i].nId;
        while (j < nOther && pOther->lRecs[j].nId < nId)
            j++;
        if (j < nOther && pOther->lRecs[j].nId == nId)
            pNew->Add(lRecs[i]);
    }
    return pNew;
}

RECORDLIST* RECORDLIST::FilterMinMatches(int n) const
{
    RECORDLIST* pNew = new RECORDLIST;
    pNew->pNameSource = pNameSource;
    pNew->Reserve(GetCount());
    for (int i = 0; i < lRecs.GetCount(); i++) {
        if (__builtin_popcount(lRecs[i].nFlags) >= n)
            pNew->Add(lRecs[i]);
    }
    return pNew;
}

int RECORDLISTSINK::Add(const RECORDLIST* pOther)
{
    if (!pList) {
        pList = new RECORDLIST;
        if (pOther)
            pList->pNameSource = pOther->pNameSource;
    }
    pList->Append(pOther);
    return 1;
}

void RECORDLIST::SetFile(int nFile)
{
    for (int i = 0; i < lRecs.GetCount(); i++)
        lRecs[i].nFile = WORD(nFile);
}

void RECORDLIST::Reserve(int n)
{
    if (n > lRecs.nAllocNum)
        lRecs.SetAlloc(std::max(n, 2 * lRecs.nAllocNum));
}

// ---- The best hits -------------------------------------------------------------------------

BESTHITS::SEEN* BESTHITS::pKept = nullptr;
int BESTHITS::nKeptSlots = 0;
DWORD BESTHITS::nKeptGeneration = 0;
bool BESTHITS::bKeptBusy = false;

BESTHITS::~BESTHITS()
{
    delete[] pHeap;
    delete[] pHeapSeen;
    if (bShared) {
        pKept = pSeen;
        nKeptSlots = nSlots;
        nKeptGeneration = nGeneration;
        bKeptBusy = false;
    } else {
        delete[] pSeen;
    }
}

void BESTHITS::Expect(int nExpected)
{
    if (!pHeap && nBest > 0) {
        pHeap = new RECORDLISTREC[size_t(nBest)];
        pHeapSeen = new int[size_t(nBest)];
    }
    if (!pSeen && !bShared && !bKeptBusy) {
        // The kept table, if any: a new generation leaves all its slots unused.
        bShared = true;
        bKeptBusy = true;
        pSeen = pKept;
        nSlots = pKept ? nKeptSlots : 0;
        nGeneration = nKeptGeneration;
        pKept = nullptr;
        if (pSeen)
            NextGeneration();
    }
    // At most half full: short probe runs.
    int64_t nWanted = 2 * (int64_t(nUsed) + std::max(nExpected, 0));
    int nNew = nSlots ? nSlots : 1024;
    while (nNew < nWanted && nNew < (1 << 30))
        nNew *= 2;
    if (nNew != nSlots)
        Rehash(nNew);
}

void BESTHITS::NextGeneration()
{
    if (++nGeneration == 0) {
        for (int i = 0; i < nSlots; i++)
            pSeen[i].nGeneration = 0;
        nGeneration = 1;
    }
    nUsed = 0;
}

void BESTHITS::Rehash(int nNewSlots)
{
    SEEN* pOld = pSeen;
    int nOld = nSlots;
    DWORD nOldGeneration = nGeneration;
    pSeen = new SEEN[size_t(nNewSlots)];
    nSlots = nNewSlots;
    for (int i = 0; i < nSlots; i++)
        pSeen[i].nGeneration = 0;
    nGeneration = 1;
    for (int i = 0; i < nOld; i++) {
        if (pOld[i].nGeneration != nOldGeneration)
            continue;
        SEEN* p = Find(pOld[i].nId);
        *p = pOld[i];
        p->nGeneration = nGeneration;
        if (p->nHeap >= 0)
            pHeapSeen[p->nHeap] = int(p - pSeen);
    }
    delete[] pOld;
    // A table too large to keep is this selection's own.
    if (bShared && nSlots > KEPT_SLOTS) {
        bShared = false;
        bKeptBusy = false;
    }
}

// The slot of the id, or the unused slot where it belongs.
BESTHITS::SEEN* BESTHITS::Find(DWORD nId)
{
    DWORD nMask = DWORD(nSlots - 1);
    // The upper half of a 64-bit product, which every bit of the id moves: ids that differ
    // only in their high bits (streets of one road number in other areas) must not share a
    // run of slots.
    DWORD n = DWORD((uint64_t(nId) * 0x9E3779B97F4A7C15ull) >> 32);
    for (;; n++) {
        SEEN* p = &pSeen[n & nMask];
        if (p->nGeneration != nGeneration || p->nId == nId)
            return p;
    }
}

bool BESTHITS::Worse(int a, int b) const
{
    const RECORDLISTREC &x = pHeap[a], &y = pHeap[b];
    return x.nKey != y.nKey ? x.nKey > y.nKey : x.nId > y.nId;
}

void BESTHITS::Place(int n, const RECORDLISTREC& hit, int nSeen)
{
    pHeap[n] = hit;
    pHeapSeen[n] = nSeen;
    pSeen[nSeen].nHeap = n;
}

void BESTHITS::SiftDown(int n)
{
    for (;;) {
        int nWorst = n, l = 2 * n + 1, r = l + 1;
        if (l < nHeap && Worse(l, nWorst))
            nWorst = l;
        if (r < nHeap && Worse(r, nWorst))
            nWorst = r;
        if (nWorst == n)
            return;
        RECORDLISTREC hit = pHeap[n];
        int nSeen = pHeapSeen[n];
        Place(n, pHeap[nWorst], pHeapSeen[nWorst]);
        Place(nWorst, hit, nSeen);
        n = nWorst;
    }
}

void BESTHITS::Add(const RECORDLISTREC& hit)
{
    if (nBest <= 0)
        return;
    if (2 * (nUsed + 1) > nSlots)
        Expect(nSlots / 2 + 1);
    SEEN* p = Find(hit.nId);
    if (p->nGeneration != nGeneration) {
        *p = {hit.nId, nGeneration, -1, hit.nExtra, 0};
        nUsed++;
    }
    // Every hit of an id adds its words, kept or not: an id that enters later still shows
    // all of them.
    p->nFlags = WORD(p->nFlags | hit.nFlags);
    int nSeen = int(p - pSeen);
    if (p->nHeap >= 0) {
        // A kept id: its key can only fall, which moves it away from the worst.
        int n = p->nHeap;
        if (hit.nKey < pHeap[n].nKey) {
            pHeap[n].nKey = hit.nKey;
            if (bHeaped)
                SiftDown(n);
        }
        return;
    }
    // An id not kept: it was never better than the worst kept hit under a key it had before,
    // so only a key of its own better than the worst brings it in. Until the selection is
    // full every hit is kept, in arrival order; the heap is built once something must go.
    if (nHeap < nBest) {
        Place(nHeap++, hit, nSeen);
        return;
    }
    if (!bHeaped) {
        for (int i = nHeap / 2 - 1; i >= 0; i--)
            SiftDown(i);
        bHeaped = true;
    }
    const RECORDLISTREC& worst = pHeap[0];
    if (hit.nKey > worst.nKey || (hit.nKey == worst.nKey && hit.nId > worst.nId))
        return;
    pSeen[pHeapSeen[0]].nHeap = -1;
    Place(0, hit, nSeen);
    SiftDown(0);
}

void BESTHITS::MoveTo(RECORDLIST* pList)
{
    if (nHeap == 0)
        return;
    int nAt = pList->Grow(nHeap);
    for (int i = 0; i < nHeap; i++) {
        RECORDLISTREC hit = pHeap[i];
        hit.nFlags = pSeen[pHeapSeen[i]].nFlags;
        hit.nExtra = pSeen[pHeapSeen[i]].nExtra;
        (*pList)[nAt + i] = hit;
    }
    RECORDLISTREC* p = pList->Get(nAt);
    SortByField(p, nHeap, &RECORDLISTREC::nId);
    nHeap = 0;
    bHeaped = false;
    if (pSeen)
        NextGeneration();
}
