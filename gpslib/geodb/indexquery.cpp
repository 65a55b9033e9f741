/*
 * Looks typed words up in the indexes of map files and combines the hits into one list. QueryIndex
 * groups the words, has each group looked up and merges or intersects the results. A lookup turns
 * a word into ranges of record numbers, walks through their blocks and lets a factory turn the
 * records into hits; the factory's Begin has to run before OnBlock and ReadRecords, and End closes
 * the query. The street, place and postcode queries choose the index and the factory, mark the
 * hits with their file, and sort and cut them. Objects fetched from the GEODB are released again
 * by the function that fetched them.
 */
#include "gpslib/geodb/indexquery.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/geodb/searchindex.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/base/tools/zqtools.h"

#include <algorithm>
#include <cstring>

// ---- Word groups ---------------------------------------------------------------------------

static bool IsProperBeginning(const char16_t* pShort, const char16_t* pLong)
{
    while (*pShort) {
        if (*pShort != *pLong)
            return false;
        pShort++, pLong++;
    }
    // Equal words end together and give false, which leaves them to the equality test in
    // GroupQueryWords.
    return *pLong != 0;
}

// Gives the number of query words that a hit must satisfy for each distinct word. For "st", "str",
// "st" the first word counts itself, the longer "str" and its own repeat, so the groups are "st"
// with 3 and "str" with 1. Words past INDEXQUERY_MAX_WORDS are ignored, and a null list gives no
// groups.
void GroupQueryWords(const textlistof<char16_t>* pWords, valuelistof<WORDGROUP>* pTasks)
{
    int n = pWords ? std::min(pWords->GetCount(), INDEXQUERY_MAX_WORDS) : 0;
    bool abProcessed[INDEXQUERY_MAX_WORDS] = {};
    for (int i = 0; i < n; i++) {
        if (abProcessed[i])
            continue;
        const char16_t* pWord = pWords->Get(i);
        WORDGROUP group = {pWord, 1};
        for (int j = 0; j < n; j++) {
            if (j == i)
                continue;
            const char16_t* pOther = pWords->Get(j);
            if (ZQStrCmpW(pWord, pOther) == 0) {
                // A repeat is covered by this group's count and must not start another. The longer
                // words below are not marked, since they still need a lookup of their own.
                abProcessed[j] = true;
                group.nCount++;
            } else if (IsProperBeginning(pWord, pOther)) {
                group.nCount++;
            }
        }
        pTasks->Add(group);
    }
}

// ---- One word in one index -----------------------------------------------------------------

// The open record block of a lookup, reused while the next range continues in it.
struct OPENBLOCK {
    GEODB* pDB;
    INDEXRECLIST* pBlock = nullptr;
    RECORDREADER reader;
    // The reader stands at record nLastIndex of block nLastBlock. The start value is a block
    // number that means none is open yet.
    DWORD nLastBlock = 0xFFFFFFFF;
    DWORD nLastIndex = 0;
    void Close()
    {
        // The reader works on the block, so it is closed before the block is released.
        reader.Close();
        if (pBlock)
            pDB->ReleaseObject(pBlock);
        pBlock = nullptr;
    }
};

// nBest: the best hits the caller keeps of the lookup (0: all of them). When the word ends in
// a block that leads with exactly that many best records, the factory's selection is set aside
// and they are written to the list as they come.
static void LookupWordKeeping(RECORDLIST* pList, const char16_t* pWord, DBFile* pFile, DWORD nIndex,
                              NAMETABLE* pSource, RECORDLISTFACTORY* pFactory, int nBest)
{
    GEODB* pDB = pFile->pGeoDB;
    int nFile = pFile->nFileNumber;
    ONEINDEXHEADER* pHeader = pDB->GetIndexHeader(nFile, nIndex);
    pList->pNameSource = pSource;
    int bPrefix = pFactory->IsPrefixMode();
    if (!pHeader)
        return;
    // Typed words are cut where the indexes end theirs.
    char16_t aWord[INDEXER_NORMALISED_CHARS + 1];
    if (pWord) {
        ZQStrCpyNW(aWord, INDEXER_NORMALISED_CHARS + 1, pWord);
        pWord = aWord;
    }
    // A small index sits in its header and writes its hits straight to the list. The factory's
    // Begin and its best-hits selection take no part, so the caller may get more than nBest hits.
    if (pHeader->IsInline()) {
        pHeader->pInline->Lookup(pWord, pList, pDB->pIndexer);
        pDB->ReleaseObject(pHeader);
        return;
    }
    NLETBLOCK* pRoot = pDB->GetIndexNLET(nFile, pHeader->nNLETIDBase);
    valuelistof<INDEXRANGE> lRanges;
    DWORD nTotal = 0;
    INDEXRANGE summary = {0, 0, 0};
    if (pRoot) {
        pRoot->Lookup(pDB, nFile, pWord, &lRanges, &nTotal, bPrefix, &summary);
        pDB->ReleaseObject(pRoot);
    }
    // The word ended in a block that leads with its best records: when no name word equals
    // the typed word (whose hits sort by their own key) and the caller keeps no more than
    // those, they are the best of every range, merged as a full reading merges them.
    bool bExact = false;
    // One exact range is enough to rule the summary out, because exact hits get smaller keys (see
    // WordKey) and could beat the records in it.
    for (int i = 0; i < lRanges.GetCount(); i++)
        bExact = bExact || lRanges[i].bTotalMatch;
    if (nBest > 0 && !bExact && DWORD(nBest) <= summary.nTo - summary.nFrom &&
        summary.nTo > summary.nFrom) {
        // If the caller keeps 100 hits, a summary of 150 records replaces the ranges and is still
        // sifted by the selection, while one of exactly 100 is written directly. A smaller one
        // would lose hits and is not used.
        lRanges.Clear();
        lRanges.Add(summary);
        nTotal = summary.nTo - summary.nFrom;
        // No more records than hits kept: every one is kept, so they go straight to the list,
        // to be merged by id as any lookup's hits are.
        if (nTotal <= DWORD(nBest))
            pFactory->SetSelection(nullptr);
    }
    // The factory's Begin has not run at this point, so the list gains no entries.
    if (lRanges.GetCount() == 0) {
        pDB->ReleaseObject(pHeader);
        return;
    }
    // This must come before Begin, which makes room for nTotal records. A range 50 records over
    // the cap loses its last 50, and nTotal drops by 50.
    if (!pFactory->IsUncapped()) {
        for (int i = 0; i < lRanges.GetCount(); i++) {
            INDEXRANGE& r = lRanges[i];
            if (r.nTo - r.nFrom > INDEX_RANGE_CAP) {
                nTotal -= r.nTo - r.nFrom - INDEX_RANGE_CAP;
                r.nTo = r.nFrom + INDEX_RANGE_CAP;
            }
        }
    }
    int nWritePos = 0;
    // The factory names the record type that the reader has to decode and returns the position of
    // the first new hit.
    int nType = pFactory->Begin(pFile, pList, nTotal, &nWritePos);
    OPENBLOCK open;
    open.pDB = pDB;
    const DWORD nPer = INDEX_RECORDS_PER_BLOCK;
    bool bGoOn = true;
    for (int i = 0; i < lRanges.GetCount() && bGoOn; i++) {
        const INDEXRANGE& r = lRanges[i];
        // nTo is the first record past the range. If a block held 100 records, 250 to 400 would
        // read 50 to 100 of block 2 and 0 to 100 of block 3; for block 4 the end is 0, so it is
        // skipped without being loaded.
        for (DWORD b = r.nFrom / nPer; b <= r.nTo / nPer && bGoOn; b++) {
            DWORD s = b == r.nFrom / nPer ? r.nFrom % nPer : 0;
            DWORD e = b == r.nTo / nPer ? r.nTo % nPer : nPer;
            if (e <= s)
                continue;
            // The reader moves forward only, so the open block is kept just when the next range
            // starts at or behind its position. Otherwise the block is opened again and read from
            // its beginning.
            if (b == open.nLastBlock && s >= open.nLastIndex) {
                if (!open.reader.Skip(int(s - open.nLastIndex)))
                    pFile->Corrupt();
            } else {
                open.Close();
                // A range past the index's blocks is a broken map.
                if (b >= DWORD(pHeader->GetRecBlockCount()))
                    pFile->Corrupt();
                open.pBlock = pDB->GetIndexRecList(nFile, pHeader->nRecListIDBase + b);
                if (!open.pBlock)
                    pFile->Corrupt();
                open.reader.Open(open.pBlock, nType, pHeader);
                // The factory is told the number of the block's first record while the reader is
                // still there, before the skip to the first record wanted.
                pFactory->OnBlock(&open.reader, b * nPer);
                if (!open.reader.Skip(int(s)))
                    pFile->Corrupt();
            }
            // A 0 from the factory ends the whole lookup, not just this range. It can mean that
            // its room is full or that a read failed, so bFailed is tested afterwards to tell the
            // two apart.
            bGoOn =
                pFactory->ReadRecords(int(e - s), &nWritePos, b, &open.reader, r.bTotalMatch) != 0;
            if (open.reader.bFailed)
                pFile->Corrupt();
            open.nLastBlock = b;
            open.nLastIndex = e;
        }
    }
    // The reader was opened with pHeader, so it is closed before the header is released.
    open.Close();
    pDB->ReleaseObject(pHeader);
}

void LookupWord(RECORDLIST* pList, const char16_t* pWord, DBFile* pFile, DWORD nIndex,
                NAMETABLE* pSource, RECORDLISTFACTORY* pFactory)
{
    // With 0 the leading best records are not put in place of the full ranges, so callers that
    // intersect or filter get every range, up to the cap.
    LookupWordKeeping(pList, pWord, pFile, nIndex, pSource, pFactory, 0);
}

// ---- Words combined ------------------------------------------------------------------------

// Notes the cache budget, makes room, and sets it back when the query ends.
struct CACHERESERVE {
    // The budget is read in the initialiser, before ReserveCache can change it. As a local of
    // QueryIndex the object restores it on each of the returns there.
    explicit CACHERESERVE(GEODB* p) : pDB(p), nBudget(p->nBudget)
    {
        pDB->ReserveCache(INDEXQUERY_CACHE_RESERVE);
    }
    ~CACHERESERVE() { pDB->nBudget = nBudget; }
    GEODB* pDB;
    uint64_t nBudget;
};

// LookupWord keeping only the best hits the factory asks for, when it asks; they are
// appended, sorted by id unless a leading entry of best records gave them all.
static void LookupSelecting(RECORDLIST* pList, const char16_t* pWord, DBFile* pFile, DWORD nIndex,
                            NAMETABLE* pSource, RECORDLISTFACTORY* pFactory)
{
    int nBest = pFactory->GetBestCount();
    if (nBest <= 0) {
        LookupWord(pList, pWord, pFile, nIndex, pSource, pFactory);
        return;
    }
    BESTHITS best(nBest);
    // The factory holds a pointer to a local object here, so the selection has to be cleared
    // before this function returns. When the lookup wrote straight to the list, nothing was added
    // to best.
    pFactory->SetSelection(&best);
    LookupWordKeeping(pList, pWord, pFile, nIndex, pSource, pFactory, nBest);
    pFactory->SetSelection(nullptr);
    best.MoveTo(pList);
}

// Merges the hits of a query of one word or none from nFrom on. The callers of a selecting
// query sort its hits by key next, so hits already in key order with distinct ids (as a
// leading entry of best records gives them) need not go through id order and back.
static void MergeHits(RECORDLIST* pList, int nFrom, RECORDLISTFACTORY* pFactory)
{
    if (pFactory->GetBestCount() > 0)
        pList->MergeFrom(nFrom);
    else
        pList->SortAndMergeFrom(nFrom);
}

// Returns a new list for the caller to delete, possibly an empty one. Null comes back when there
// are no words and listing everything was not asked for, or was asked for inline indexes alone and
// this one is not inline.
RECORDLIST* QueryIndex(const textlistof<char16_t>* pWords, DBFile* pFile, DWORD nIndex,
                       NAMETABLE* pSource, RECORDLISTFACTORY* pFactory, int bListAll,
                       int bListAllIfInline)
{
    GEODB* pDB = pFile->pGeoDB;
    valuelistof<WORDGROUP> lTasks;
    GroupQueryWords(pWords, &lTasks);
    CACHERESERVE reserve(pDB);
    if (lTasks.GetCount() == 0) {
        if (!bListAll) {
            // The header is fetched just to learn whether the index is inline, and released before
            // the lookup fetches it again.
            ONEINDEXHEADER* pHeader = pDB->GetIndexHeader(pFile->nFileNumber, nIndex);
            bool bInline = pHeader && pHeader->IsInline();
            if (pHeader)
                pDB->ReleaseObject(pHeader);
            if (!bListAllIfInline || !bInline)
                return nullptr;
        }
        RECORDLIST* pList = new RECORDLIST;
        ZQSetBusyCursor(1);
        LookupSelecting(pList, nullptr, pFile, nIndex, pSource, pFactory);
        MergeHits(pList, 0, pFactory);
        pFactory->End(pList);
        return pList;
    }
    RECORDLIST* pResult = nullptr;
    for (int g = 0; g < lTasks.GetCount(); g++) {
        const WORDGROUP& task = lTasks[g];
        ZQSetBusyCursor(1);
        if (task.nCount == 1) {
            bool bBefore = pResult != nullptr;
            if (!pResult)
                pResult = new RECORDLIST;
            // The hits of this word go behind those already found. nFrom marks the border, so the
            // merge covers the new part before Intersect combines both.
            int nFrom = pResult->GetCount();
            // A query of one word keeps only the best hits its caller needs; with more words
            // every hit takes part in the intersection.
            if (lTasks.GetCount() == 1) {
                LookupSelecting(pResult, task.pWord, pFile, nIndex, pSource, pFactory);
                MergeHits(pResult, nFrom, pFactory);
            } else {
                LookupWord(pResult, task.pWord, pFile, nIndex, pSource, pFactory);
                pResult->SortAndMergeFrom(nFrom);
            }
            if (bBefore) {
                RECORDLIST* pBoth = pResult->Intersect();
                delete pResult;
                pResult = pBoth;
            }
        } else {
            RECORDLIST* pWord = new RECORDLIST;
            // A group for several words reads all its hits even when it is the only group: a
            // best-hits selection made before FilterMinMatches could throw out names that pass the
            // filter. For "st st" a name with a single match is not enough.
            LookupWord(pWord, task.pWord, pFile, nIndex, pSource, pFactory);
            pWord->SortAndMerge();
            RECORDLIST* pEnough = pWord->FilterMinMatches(task.nCount);
            delete pWord;
            if (pResult) {
                // Both inputs are deleted after the intersection, which comes back as a list of
                // its own. The first group has nothing to be intersected with and simply becomes
                // the result.
                RECORDLIST* pBoth = pResult->IntersectWith(pEnough);
                delete pResult;
                delete pEnough;
                pResult = pBoth;
            } else {
                pResult = pEnough;
            }
        }
    }
    pFactory->End(pResult);
    return pResult;
}

// ---- Address queries -----------------------------------------------------------------------

static void SortAndCut(RECORDLIST* pList)
{
    // Sorting comes first, so that the cut takes the hits at the end of the key order.
    pList->Sort();
    pList->Truncate(RECORDLIST_MAX_HITS);
}

// The hit id says what was chosen before, a postcode or a settlement, and its key picks that
// item's own street index. Other types give null. Without words the streets of the item are
// listed.
RECORDLIST* QueryStreets(const textlistof<char16_t>* pWords, DBFile* pFile, DWORD nHitId)
{
    int bListAll = !pWords || pWords->GetCount() == 0 ? 1 : 0;
    DWORD nKey = ADMIDX_GETKEY(nHitId);
    STREETRECORDFACTORY factory;
    // The result is cut to this number below, so the lookup of a single word need not keep more.
    factory.nBest = RECORDLIST_MAX_HITS;
    RECORDLIST* pResult = nullptr;
    switch (ADMIDX_GETTYPE(nHitId)) {
    case ADMIDXTYPE_ZIP:
        pResult = QueryIndex(pWords, pFile, IndexId(INDEXFAMILY_POSTCODE, nKey), nullptr, &factory,
                             bListAll, 0);
        // Postcode hits come from this one file. Settlement hits may come from several, so
        // QuerySettlementStreets sets the file itself.
        if (pResult)
            pResult->SetFile(pFile->nFileNumber);
        break;
    case ADMIDXTYPE_SETTLEMENT:
        pResult = QuerySettlementStreets(pWords, pFile, nKey, &factory, bListAll);
        break;
    default:
        return nullptr;
    }
    if (pResult)
        SortAndCut(pResult);
    return pResult;
}

static void CountryOf(const DBFile* pFile, char* szCountry)
{
    // The header holds three letters without a closing zero, so szCountry must have room for four
    // characters.
    memcpy(szCountry, pFile->aHeader + MAPH_COUNTRY, 3);
    szCountry[3] = 0;
}

// A settlement can appear in several maps of a country, with a different local key in each. The
// country key links them: local key to country key in this map, then back to a local key in each
// map searched.
RECORDLIST* QuerySettlementStreets(const textlistof<char16_t>* pWords, DBFile* pFile, DWORD nKey,
                                   RECORDLISTFACTORY* pFactory, int bListAll)
{
    GEODB* pDB = pFile->pGeoDB;
    SETTLEMENTKEYTABLE* pTable = pDB->GetKeyTable(pFile->nFileNumber);
    const SETTLEMENTKEY* pPair = pTable ? pTable->FindByLocalKey(nKey) : nullptr;
    // pPair points into the table, so the country key is copied before the release. After that
    // pPair is tested for null but not read.
    DWORD nCountryKey = pPair ? pPair->CountryKey : 0;
    if (pTable)
        pDB->ReleaseObject(pTable);
    // A settlement without a country key is searched in this map alone, and without words its
    // streets are also listed if the index is inline.
    if (!pPair) {
        RECORDLIST* pList = QueryIndex(pWords, pFile, IndexId(INDEXFAMILY_SETTLEMENT, nKey),
                                       nullptr, pFactory, bListAll, 1);
        if (pList)
            pList->SetFile(pFile->nFileNumber);
        return pList;
    }
    char szCountry[4];
    CountryOf(pFile, szCountry);
    listof<DBFile>* pFiles = pDB->GetCountryFiles(szCountry);
    RECORDLISTSINK result;
    for (int i = 0; i < pFiles->GetCount(); i++) {
        DBFile* pOther = pFiles->Get(i);
        SETTLEMENTKEYTABLE* pOtherTable = pDB->GetKeyTable(pOther->nFileNumber);
        if (!pOtherTable)
            continue;
        const SETTLEMENTKEY* pShared = pOtherTable->FindByCountryKey(nCountryKey);
        // The same rule as above: the local key is taken out before the table that holds it is
        // released.
        DWORD nLocal = pShared ? pShared->LocalKey : 0;
        pDB->ReleaseObject(pOtherTable);
        if (!pShared)
            continue;
        RECORDLIST* pList = QueryIndex(pWords, pOther, IndexId(INDEXFAMILY_SETTLEMENT, nLocal),
                                       nullptr, pFactory, 1, 0);
        if (!pList)
            continue;
        // Done before the lists are joined, since afterwards the hits of different maps could no
        // longer be told apart.
        pList->SetFile(pOther->nFileNumber);
        result.Add(pList);
        delete pList;
        // The remaining maps are not searched once the limit is reached, so the order of the files
        // affects which streets appear.
        if (result.pList->GetCount() >= RECORDLIST_MAX_HITS)
            break;
    }
    delete pFiles;
    return result.pList;
}

// Appends the hits (taking them over) to the list, which is sorted and cut after.
static void Gather(RECORDLIST** ppList, RECORDLIST* pHits)
{
    if (!pHits)
        return;
    // The first hits are taken as they are, so they must already be within the limit. Later ones
    // are appended, and the joined list is sorted and cut again.
    if (!*ppList) {
        *ppList = pHits;
        return;
    }
    (*ppList)->Append(pHits);
    delete pHits;
    SortAndCut(*ppList);
}

// Gives two lists: ppAll holds the hits found, ppTop leaves out places whose parent settlement is
// shown itself. The caller owns both, and either may stay null.
void QueryPlaces(const char* szCountry, const textlistof<char16_t>* pWords, RECORDLIST** ppTop,
                 RECORDLIST** ppAll, int* pFolded)
{
    *ppTop = *ppAll = nullptr;
    listof<DBFile>* pFiles = theGeoDB->GetCountryFiles(szCountry);
    valuelistof<DWORD> lGlobalOrderIDs;
    for (int i = 0; i < pFiles->GetCount(); i++) {
        DBFile* pFile = pFiles->Get(i);
        PLACERECORDFACTORY factory;
        // Dropping the settlements an earlier map gave needs every hit of the later maps.
        factory.nBest = pFiles->GetCount() == 1 ? RECORDLIST_MAX_HITS : 0;
        RECORDLIST* pHits =
            QueryIndex(pWords, pFile, IndexId(INDEXFAMILY_ROOT, 1), nullptr, &factory, 1, 0);
        if (!pHits)
            continue;
        pHits->SetFile(pFile->nFileNumber);
        // These are local keys, valid in one map, so the list starts empty for each file.
        // lGlobalOrderIDs holds country keys and is carried through the loop.
        valuelistof<DWORD> lRemovedOLOs;
        // Dropping comes before the cut, or settlements already shown from an earlier map would
        // take up places within the limit.
        if (pFiles->GetCount() > 1)
            DropSharedSettlements(pFile, pHits, &lGlobalOrderIDs, &lRemovedOLOs);
        SortAndCut(pHits);
        // Folding has to read pHits before Gather takes it over, because Gather may delete it.
        RECORDLIST* pTop = FoldChildren(pHits, &lRemovedOLOs);
        Gather(ppAll, pHits);
        Gather(ppTop, pTop);
        if (*ppAll && *ppTop && (*ppAll)->GetCount() >= RECORDLIST_MAX_HITS &&
            (*ppTop)->GetCount() >= RECORDLIST_MAX_HITS)
            break;
    }
    delete pFiles;
    // The flag compares the two sizes: 80 hits against 65 after folding gives 1, equal sizes give
    // 0.
    int nAll = *ppAll ? (*ppAll)->GetCount() : 0, nTop = *ppTop ? (*ppTop)->GetCount() : 0;
    *pFolded = nAll != nTop ? 1 : 0;
}

// Binary search in the first nSorted keys, which must be in ascending order. For 7 in 3, 7, 9 the
// middle is 7 and hi becomes 1; then 3 is too small and lo becomes 1, where 7 is found. With
// nSorted 0 nothing is read.
static bool Contains(const valuelistof<DWORD>& l, int nSorted, DWORD nKey)
{
    int lo = 0, hi = nSorted;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (l[mid] < nKey)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < nSorted && l[lo] == nKey;
}

void DropSharedSettlements(DBFile* pFile, RECORDLIST* pHits, valuelistof<DWORD>* pSeen,
                           valuelistof<DWORD>* pDropped)
{
    GEODB* pDB = pFile->pGeoDB;
    SETTLEMENTKEYTABLE* pTable = pDB->GetKeyTable(pFile->nFileNumber);
    if (!pTable)
        return;
    // The search stays within the keys of earlier maps. Keys added below come from this map and
    // are unsorted until the end, and they must not make a second hit of the same map count as a
    // repeat.
    int nSeenBefore = pSeen->GetCount();
    for (int i = 0; i < pHits->GetCount();) {
        const RECORDLISTREC& hit = (*pHits)[i];
        const SETTLEMENTKEY* pPair = ADMIDX_GETTYPE(hit.nId) == ADMIDXTYPE_SETTLEMENT
                                         ? pTable->FindByLocalKey(ADMIDX_GETKEY(hit.nId))
                                         : nullptr;
        if (pPair && Contains(*pSeen, nSeenBefore, pPair->CountryKey)) {
            // The key is noted before Remove, since hit refers to the entry being removed. The
            // index then stays, because the next hit has moved into its place.
            pDropped->Add(ADMIDX_GETKEY(hit.nId));
            pHits->Remove(i);
            continue;
        }
        if (pPair)
            pSeen->Add(pPair->CountryKey);
        i++;
    }
    if (pSeen->GetCount() > 1)
        std::sort(pSeen->Get(0), pSeen->Get(0) + pSeen->GetCount());
    pDB->ReleaseObject(pTable);
}

// Makes a new list and leaves pHits unchanged. With settlement 10, a child of 10 and a child of 20
// as hits, the result is 10 and the child of 20; if 20 is in pDropped, that child goes too, as an
// earlier map has already given its parent. An empty result is returned as null.
RECORDLIST* FoldChildren(const RECORDLIST* pHits, const valuelistof<DWORD>* pDropped)
{
    if (!pHits)
        return nullptr;
    // The settlements present matter only to hits with a parent.
    bool bChildren = false;
    for (int i = 0; i < pHits->GetCount() && !bChildren; i++)
        bChildren = (*pHits)[i].nExtra != 0;
    valuelistof<DWORD> lPresent;
    for (int i = 0; i < pHits->GetCount() && bChildren; i++) {
        const RECORDLISTREC& hit = (*pHits)[i];
        if (hit.nExtra == 0 && ADMIDX_GETTYPE(hit.nId) == ADMIDXTYPE_SETTLEMENT)
            lPresent.Add(ADMIDX_GETKEY(hit.nId));
    }
    // Contains searches this list by halves below, so it has to be sorted.
    if (lPresent.GetCount() > 1)
        std::sort(lPresent.Get(0), lPresent.Get(0) + lPresent.GetCount());
    RECORDLIST* pResult = new RECORDLIST;
    pResult->pNameSource = pHits->pNameSource;
    pResult->Reserve(pHits->GetCount());
    // Hits without a parent come first, in their old order, and the children that remain follow
    // them.
    for (int i = 0; i < pHits->GetCount(); i++)
        if ((*pHits)[i].nExtra == 0)
            pResult->Add((*pHits)[i]);
    for (int i = 0; i < pHits->GetCount(); i++) {
        DWORD nParent = (*pHits)[i].nExtra;
        if (nParent != 0 && !Contains(lPresent, lPresent.GetCount(), nParent) &&
            !(pDropped && pDropped->Find(nParent) >= 0))
            pResult->Add((*pHits)[i]);
    }
    if (pResult->GetCount() == 0) {
        delete pResult;
        return nullptr;
    }
    return pResult;
}

// The text is used as one word, without splitting or normalising, so the caller has to pass it in
// the form the index uses. Hits are added to what *ppList holds, which must be null or a valid
// list on entry.
void QueryUK7Zips(const char* szCountry, const char16_t* pText, RECORDLIST** ppList)
{
    textlistof<char16_t> lWords;
    lWords.Add(WStrDup(pText ? pText : u""));
    listof<DBFile>* pFiles = theGeoDB->GetCountryFiles(szCountry);
    for (int i = 0; i < pFiles->GetCount(); i++) {
        DBFile* pFile = pFiles->Get(i);
        UK7ZIPRECORDFACTORY factory;
        RECORDLIST* pHits =
            QueryIndex(&lWords, pFile, IndexId(INDEXFAMILY_ROOT, 2), nullptr, &factory, 1, 0);
        if (pHits) {
            // The factory leaves the file number unset, so it is filled in here.
            pHits->SetFile(pFile->nFileNumber);
            SortAndCut(pHits);
            Gather(ppList, pHits);
        }
        if (*ppList && (*ppList)->GetCount() >= RECORDLIST_MAX_HITS)
            break;
    }
    delete pFiles;
}

// ---- Factories -----------------------------------------------------------------------------

static DWORD WordKey(DWORD nFlags, int bTotalMatch, DWORD v)
{
    // The upper 10 bits hold the word mask and the lower 22 bits v, which must stay below 4194304.
    // An exact match with mask 1 starts at 0x00400000 and one with mask 2 at 0x00800000, while
    // inexact ones start at 0xFFC00000, so in ascending order exact hits lead.
    return DWORD((bTotalMatch ? nFlags : 1023u) << 22) | v;
}

int PLACERECORDFACTORY::Begin(DBFile* pFile, RECORDLIST* pHits, DWORD nTotal, int* pWritePos)
{
    pList = pHits;
    nFile = pFile->nFileNumber;
    if (pBest) {
        // With a selection the hits go to pBest, so the list is not grown and the write position
        // has no effect. The total is limited to what an int can hold.
        pBest->Expect(int(std::min(nTotal, DWORD(0x7FFFFFFF))));
        *pWritePos = pList->GetCount();
    } else {
        *pWritePos = pList->Grow(int(nTotal));
    }
    return RECTYPE_PLACE;
}

// Hits of word-index records at the write position: the parent as extra for places.
int PLACERECORDFACTORY::ReadWordRecords(int nCount, int* pWritePos, RECORDREADER* pReader,
                                        int bTotalMatch, bool bParent)
{
    // Both branches fill a hit in the same way. This one builds it in a local and lets the
    // selection decide whether to keep it; the other writes into the room made by Begin.
    if (pBest) {
        for (int i = 0; i < nCount; i++) {
            INDEXRECORD rec;
            if (!pReader->Read(&rec))
                return 0;
            RECORDLISTREC hit;
            hit.nId = rec.nId;
            hit.nFlags = WORD(rec.nMask);
            hit.nExtra = bParent ? rec.nParent : 0;
            hit.nFile = WORD(nFile);
            hit.nKey = WordKey(hit.nFlags, bTotalMatch, rec.v);
            pBest->Add(hit);
        }
        return 1;
    }
    // The test against the list size keeps the writing within the entries Begin added. If a read
    // fails, the 0 returned leads LookupWordKeeping to check bFailed.
    for (int i = 0; i < nCount && *pWritePos < pList->GetCount(); i++) {
        INDEXRECORD rec;
        if (!pReader->Read(&rec))
            return 0;
        RECORDLISTREC& hit = (*pList)[(*pWritePos)++];
        hit.nId = rec.nId;
        hit.nFlags = WORD(rec.nMask);
        hit.nExtra = bParent ? rec.nParent : 0;
        hit.nFile = WORD(nFile);
        hit.nKey = WordKey(hit.nFlags, bTotalMatch, rec.v);
    }
    return 1;
}

int PLACERECORDFACTORY::ReadRecords(int nCount, int* pWritePos, DWORD, RECORDREADER* pReader,
                                    int bTotalMatch)
{
    return ReadWordRecords(nCount, pWritePos, pReader, bTotalMatch, true);
}

int STREETRECORDFACTORY::Begin(DBFile* pFile, RECORDLIST* pHits, DWORD nTotal, int* pWritePos)
{
    // Reuses the setup for places but ignores the type it returns, because street records are laid
    // out by their own type.
    PLACERECORDFACTORY::Begin(pFile, pHits, nTotal, pWritePos);
    return RECTYPE_STREET;
}

int STREETRECORDFACTORY::ReadRecords(int nCount, int* pWritePos, DWORD, RECORDREADER* pReader,
                                     int bTotalMatch)
{
    // False leaves nExtra at 0, so a street hit carries no parent.
    return ReadWordRecords(nCount, pWritePos, pReader, bTotalMatch, false);
}

int UK7ZIPRECORDFACTORY::Begin(DBFile*, RECORDLIST* pHits, DWORD nTotal, int* pWritePos)
{
    pList = pHits;
    // Room is made for no more than the limit, and nEnd marks its end for ReadRecords. The
    // best-hits selection is not used here.
    DWORD n = std::min(nTotal, DWORD(RECORDLIST_MAX_HITS));
    *pWritePos = pList->Grow(int(n));
    nEnd = *pWritePos + int(n);
    return RECTYPE_UK7ZIP;
}

void UK7ZIPRECORDFACTORY::OnBlock(RECORDREADER* pReader, DWORD nFirst)
{
    // The counter starts at the number of the block's first record within the whole index, since
    // it becomes the id and the key of the hits.
    pReader->nCounter = nFirst;
    pReader->SkipUK7Start();
}

int UK7ZIPRECORDFACTORY::ReadRecords(int nCount, int* pWritePos, DWORD, RECORDREADER* pReader, int)
{
    for (int i = 0; i < nCount; i++) {
        // Returning 0 stops the lookup, so the blocks after this point are not read.
        if (*pWritePos >= nEnd)
            return 0;
        RECORDLISTREC& hit = (*pList)[(*pWritePos)++];
        // The hit is made from the counter alone: 5 gives the id 0x30000005 and the key 5, so hits
        // sort in index order. The counter has to stay below 0x10000000 to leave the top digit
        // untouched.
        hit.nId = pReader->nCounter | 0x30000000;
        hit.nKey = pReader->nCounter;
        hit.nFlags = 1;
        pReader->nCounter++;
    }
    return 1;
}
