#include "gpslib/search/recordlist.h"

#include <algorithm>
#include <cstring>

int RECORDLIST::Grow(int n)
{
    int nAt = lRecs.GetCount();
    if (n <= 0)
        return nAt;
    lRecs.SetCount(nAt + n);
    memset(static_cast<void*>(lRecs.Get(nAt)), 0, size_t(n) * sizeof(RECORDLISTREC));
    return nAt;
}

void RECORDLIST::Sort()
{
    int n = lRecs.GetCount();
    if (n > 1)
        std::stable_sort(
            lRecs.Get(0), lRecs.Get(0) + n,
            [](const RECORDLISTREC& a, const RECORDLISTREC& b) { return a.nKey < b.nKey; });
}

void RECORDLIST::Append(const RECORDLIST* pOther)
{
    if (!pOther || pOther == this)
        return;
    for (int i = 0; i < pOther->GetCount(); i++)
        lRecs.Add(pOther->lRecs[i]);
}

void RECORDLIST::Truncate(int n)
{
    if (n >= 0 && lRecs.nCount > n)
        lRecs.nCount = n;
}

static bool ById(const RECORDLISTREC& a, const RECORDLISTREC& b)
{
    return a.nId < b.nId;
}

void RECORDLIST::SortAndMergeFrom(int nFrom)
{
    int n = lRecs.GetCount();
    if (nFrom < 0)
        nFrom = 0;
    if (n - nFrom < 1)
        return;
    RECORDLISTREC* p = lRecs.Get(0);
    std::stable_sort(p + nFrom, p + n, ById);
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

RECORDLIST* RECORDLIST::Intersect()
{
    RECORDLIST* pNew = new RECORDLIST;
    pNew->pNameSource = pNameSource;
    int n = lRecs.GetCount();
    if (n < 2)
        return pNew;
    RECORDLISTREC* p = lRecs.Get(0);
    std::stable_sort(p, p + n, ById);
    for (int i = 0; i + 1 < n; i++) {
        if (p[i].nId != p[i + 1].nId)
            continue;
        RECORDLISTREC rec = p[i];
        rec.nKey = std::min(p[i].nKey, p[i + 1].nKey);
        rec.nFlags = WORD(p[i].nFlags | p[i + 1].nFlags);
        pNew->Add(rec);
        // A run of three names its id once.
        while (i + 1 < n && p[i + 1].nId == rec.nId)
            i++;
    }
    return pNew;
}

RECORDLIST* RECORDLIST::IntersectWith(const RECORDLIST* pOther) const
{
    RECORDLIST* pNew = new RECORDLIST;
    pNew->pNameSource = pNameSource;
    int j = 0, nOther = pOther ? pOther->GetCount() : 0;
    for (int i = 0; i < lRecs.GetCount(); i++) {
        DWORD nId = lRecs[i].nId;
        while (j < nOther && pOther->lRecs[j].nId < nId)
            j++;
        if (j < nOther && pOther->lRecs[j].nId == nId)
            pNew->Add(lRecs[i]);
    }
    return pNew;
}

RECORDLIST* RECORDLIST::FilterByWordCount(int n) const
{
    RECORDLIST* pNew = new RECORDLIST;
    pNew->pNameSource = pNameSource;
    for (int i = 0; i < lRecs.GetCount(); i++) {
        if (__builtin_popcount(lRecs[i].nFlags) >= n)
            pNew->Add(lRecs[i]);
    }
    return pNew;
}

void RECORDLIST::SetFile(int nFile)
{
    for (int i = 0; i < lRecs.GetCount(); i++)
        lRecs[i].nFile = WORD(nFile);
}
