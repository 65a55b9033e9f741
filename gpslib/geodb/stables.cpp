/*
 * Answers questions about a settlement key (level, parent, names, index membership) from the
 * settlement records of one map. Each record lookup goes through ReadEntry, which copies what is
 * needed into a short-lived ENTRY and gives the table page back. Level 0 is treated as a region, 1
 * as a settlement and 2 as a part of one, and the parent keys link them upwards. The composed
 * texts are built on GetName and GetParent, and the caller frees the strings it gets.
 */
#include "gpslib/geodb/stables.h"

#include "gpslib/geodb/datatable.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/searchindex.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

// A part of a part of ... of a settlement is named through its parents; a map whose parent
// keys run in a circle must not recurse for ever.
const int MAX_NAME_DEPTH = 8;

// The defaults are also the answer for a missing page or record: level 1, no parent, no name.
struct STABLES::ENTRY {
    DWORD nParent = 0;
    DWORD nPoiKey = 0;
    int nLevel = 1;
    char16_t* pName = nullptr; // owned (WStrDup)
    ~ENTRY() { ZQFree(pName); }
};

// The key must not be 0, so callers that may hold 0 test it first.
void STABLES::ReadEntry(DWORD nPrimaryKey, ENTRY* pEntry, bool bWithName)
{
    ZQASSERT(nPrimaryKey);
    DWORD nPage = 0;
    int nSlot = 0;
    SplitTableKey(nPrimaryKey, &nPage, &nSlot);
    GEODB* pDb = pOwner->pGeoDB;
    KEYSTRINGBLOCK* pPage = pDb->GetTablePage2(pOwner->nFileNumber, nPage);
    if (!pPage)
        return;
    SETTLEMENTREC rec;
    if (pPage->GetRecord(nSlot, &rec)) {
        pEntry->nParent = rec.nParentKey;
        pEntry->nPoiKey = rec.nPoiKey;
        // A level outside 0 to 2 counts as a settlement, so a stored 3 becomes 1.
        pEntry->nLevel = rec.nLevel >= 0 && rec.nLevel <= 2 ? rec.nLevel : 1;
        if (bWithName)
            pEntry->pName = WStrDup(pPage->GetString(nSlot));
    }
    pDb->ReleaseObject(pPage);
}

int STABLES::GetLevel(DWORD nPrimaryKey)
{
    ENTRY entry;
    ReadEntry(nPrimaryKey, &entry, false);
    return entry.nLevel;
}

DWORD STABLES::GetParent(DWORD nPrimaryKey, int* pLevel)
{
    ENTRY entry;
    ReadEntry(nPrimaryKey, &entry, false);
    if (pLevel)
        *pLevel = entry.nLevel;
    return entry.nParent;
}

DWORD STABLES::GetKeyAttr(DWORD nPrimaryKey)
{
    ENTRY entry;
    ReadEntry(nPrimaryKey, &entry, false);
    return entry.nPoiKey;
}

// Climbs one step at most: a part gives its direct parent, even if that is itself a part. An
// unreadable record has level 1 and so gives its own key back.
DWORD STABLES::GetCityKey(DWORD nKey)
{
    int nLevel = 0;
    DWORD nParent = GetParent(nKey, &nLevel);
    return nLevel == 0 ? 0 : nLevel == 1 ? nKey : nParent;
}

char16_t* STABLES::GetName(DWORD nKey, int bKeepWhole)
{
    return GetName(nKey, bKeepWhole, 0);
}

char16_t* STABLES::GetName(DWORD nKey, int bKeepWhole, int nDepth)
{
    if (!nKey)
        return nullptr;
    ENTRY entry;
    ReadEntry(nKey, &entry, true);
    // In a circle of parts the calls at depths 0 to 7 recurse and the one at depth 8 returns its
    // bare name, so nine records are read at most.
    if (entry.nLevel != 2 || !entry.nParent || nDepth >= MAX_NAME_DEPTH)
        return entry.pName ? WStrDup(pOwner->GetLocalName(entry.pName, bKeepWhole)) : nullptr;
    // The parent first: the display form lives in a buffer that every name shares.
    char16_t* pParent = GetName(entry.nParent, bKeepWhole, nDepth + 1);
    char16_t* pName = JoinTwoTexts(pParent, pOwner->GetLocalName(entry.pName, bKeepWhole));
    ZQFree(pParent);
    return pName;
}

// A part of a settlement yields an allocated empty string, which differs from the null for key 0
// or a nameless record.
char16_t* STABLES::GetPlainName(DWORD nKey)
{
    if (!nKey)
        return nullptr;
    ENTRY entry;
    ReadEntry(nKey, &entry, true);
    if (entry.nLevel == 2)
        return WStrDup(u"");
    return entry.pName ? WStrDup(pOwner->GetLocalName(entry.pName, 0)) : nullptr;
}

// The key of the region around a settlement: its parent for a settlement, its grandparent for
// a part of one; 0 when there is none (and for a region itself).
static DWORD RegionKey(STABLES* pTable, int nLevel, DWORD nParent)
{
    if (nLevel == 1)
        return nParent;
    // The parent test keeps key 0 away from ReadEntry, which asserts on it.
    if (nLevel == 2 && nParent)
        return pTable->GetParent(nParent);
    return 0;
}

char16_t* STABLES::GetFullName(DWORD nKey)
{
    if (!nKey)
        return nullptr;
    int nLevel = 0;
    DWORD nParent = GetParent(nKey, &nLevel);
    DWORD nRegion = RegionKey(this, nLevel, nParent);
    char16_t* pCountry = CopyCountryText(pOwner);
    if (!nRegion)
        return pCountry;
    char16_t* pRegion = GetName(nRegion);
    // pResult takes over pCountry here; only the joined case below replaces it and frees the
    // country text.
    char16_t* pResult = pCountry;
    // A settlement that is its own region ("Berlin" in "Berlin") shows the country alone.
    bool bSame = false;
    if (nLevel == 1) {
        char16_t* pOwn = GetName(nKey);
        bSame = !pRegion || (pOwn && ZQStrCmpW(pRegion, pOwn) == 0);
        ZQFree(pOwn);
    }
    if (!bSame) {
        pResult = JoinTwoTexts(pRegion, pCountry);
        ZQFree(pCountry);
    }
    ZQFree(pRegion);
    return pResult;
}

// Unlike GetFullName, this leads with the settlement's own name and does not compare it with the
// region's.
char16_t* STABLES::GetLongText(DWORD nKey)
{
    if (!nKey)
        return nullptr;
    int nLevel = 0;
    DWORD nParent = GetParent(nKey, &nLevel);
    DWORD nRegion = RegionKey(this, nLevel, nParent);
    char16_t* pOwn = GetName(nKey);
    char16_t* pCountry = CopyCountryText(pOwner);
    char16_t* pResult = nullptr;
    if (nRegion) {
        char16_t* pRegion = GetName(nRegion);
        pResult = JoinThreeTexts(pOwn, pRegion, pCountry);
        ZQFree(pRegion);
    } else {
        pResult = JoinTwoTexts(pOwn, pCountry);
    }
    ZQFree(pOwn);
    ZQFree(pCountry);
    return pResult;
}

char16_t* STABLES::GetText(DWORD, int)
{
    return nullptr;
}

char16_t* STABLES::GetShortText(DWORD)
{
    return nullptr;
}

char16_t* STABLES::GetDefaultText(DWORD nKey)
{
    return GetText(nKey, 0);
}

int STABLES::IsInIndex(DWORD nKey)
{
    INDEXDESCLIST* pList = pOwner->pGeoDB->GetIndexDesc(pOwner->nFileNumber);
    if (!pList)
        return 0;
    // An id listed only as an alias gives 0. The answer is taken before the list is released.
    int bIn = pList->HasSettlement(nKey) ? 1 : 0;
    pOwner->pGeoDB->ReleaseObject(pList);
    return bIn;
}
