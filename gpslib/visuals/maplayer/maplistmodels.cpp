// The least forms of the map's list models: thin models over the address lists, the state's
// histories and the POIs at the cursor, and empty lists where nothing lower exists yet.
#include "gpslib/visuals/maplayer/maplistmodels.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/poimanager/poimanager.h"
#include "gpslib/poimanager/querymgrpoi.h"
#include "gpslib/visuals/maplayer/poiview.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

namespace
{

// A list with nothing in it (the itinerary and junctions until theirs register).
class EMPTYLISTMODEL : public MAPLISTMODEL
{
public:
    int GetCount() override { return 0; }
};

// Keeps the last text handed out, as a model's texts live until its next call.
class TEXTKEEPER
{
public:
    ~TEXTKEEPER() { ZQFree(pText); }
    // Takes ownership of pNew and frees the text handed out before, so a pointer from an earlier
    // call is dead once the next one returns. pNew must come from the heap that ZQFree serves. A
    // null is kept as null and answered as an empty text, so callers never get a null pointer.
    const char16_t* Keep(char16_t* pNew)
    {
        ZQFree(pText);
        pText = pNew;
        return pText ? pText : u"";
    }

private:
    char16_t* pText = nullptr;
};

// An address list of the map database as a widget's model; ids are the hits' ids, advanced
// ids their maps' ids.
class ADDRESSLISTMODEL : public MAPLISTMODEL
{
public:
    // The model owns the list from here on and deletes it in its destructor. The list must not be
    // null, as it is used at once. This first search leaves bChanged at 0, so HasChanged does not
    // report it.
    explicit ADDRESSLISTMODEL(ADDRESSLIST* pOwned) : pList(pOwned) { pList->SetSearchText(u""); }
    ~ADDRESSLISTMODEL() override { delete pList; }
    int GetCount() override { return pList->GetCount(); }
    // All rows share one keeper, so fetching the text of row 1 frees the text of row 0. A caller
    // that needs two texts together must copy the first. The row number goes to the list unchecked
    // here.
    const char16_t* GetItemText(int n) override { return text.Keep(pList->GetItemText(n)); }
    int GetItemId(int n) override { return int(pList->GetItemId(n)); }
    int GetItemAdvId(int n) override { return int(pList->GetItemAdvId(n)); }
    void SetSearchText(const char16_t* pText) override
    {
        pList->SetSearchText(pText ? pText : u"");
        // Set on every call, even when the text is the same as before; the POI search model below
        // compares the words first.
        bChanged = 1;
    }
    // Reading clears the flag, so a second call answers 0 until the next SetSearchText. Only one
    // reader can follow the changes this way.
    int HasChanged() override
    {
        int b = bChanged;
        bChanged = 0;
        return b;
    }

private:
    ADDRESSLIST* pList;
    TEXTKEEPER text;
    int bChanged = 0;
};

// The destination history, newest first.
class HISTORYLISTMODEL : public MAPLISTMODEL
{
public:
    int GetCount() override
    {
        // Answers 0 while there is no state or no history. Item relies on this: with a count of 0
        // no row passes its range check, so theState is not dereferenced when null.
        return theState && theState->pHistory ? theState->pHistory->GetCount() : 0;
    }
    const char16_t* GetItemText(int n) override
    {
        const HISTORYITEM* pItem = Item(n);
        // The text belongs to the history item and is not copied, so it lives no longer than that
        // item.
        return pItem && pItem->GetName() ? pItem->GetName() : u"";
    }
    const char16_t* GetItemSubText(int n) override
    {
        const HISTORYITEM* pItem = Item(n);
        return pItem && pItem->GetText() ? pItem->GetText() : u"";
    }

private:
    const HISTORYITEM* Item(int n)
    {
        int nCount = GetCount();
        // Rows run against the storage order: with 5 entries row 0 is Get(4) and row 4 is Get(0).
        // The count is read afresh each time, so a new entry at the end moves the older rows down
        // by one.
        return n >= 0 && n < nCount ? theState->pHistory->Get(nCount - 1 - n) : nullptr;
    }
};

// The settlement history, newest first; ids are the settlements' indices, advanced ids their
// maps' ids.
class CITYHISTORYLISTMODEL : public MAPLISTMODEL
{
public:
    int GetCount() override
    {
        return theState && theState->pCityHistory ? theState->pCityHistory->GetCount() : 0;
    }
    const char16_t* GetItemText(int n) override
    {
        const CITYHISTORYITEM* pItem = Item(n);
        return pItem && pItem->pName ? pItem->pName : u"";
    }
    int GetItemId(int n) override
    {
        const CITYHISTORYITEM* pItem = Item(n);
        // Packs the kind of hit into the top four bits and the settlement index into the low 28,
        // so index 5 gives the kind times 0x10000000 plus 5. The mask keeps a larger index from
        // spilling into the kind. A row out of range answers its own number.
        return pItem ? int(ADDRESSHIT_SETTLEMENT << 28 | (pItem->nSettlementIndex & 0x0FFFFFFF))
                     : n;
    }
    int GetItemAdvId(int n) override
    {
        const CITYHISTORYITEM* pItem = Item(n);
        return pItem ? pItem->nMapId : n;
    }

private:
    const CITYHISTORYITEM* Item(int n)
    {
        int nCount = GetCount();
        return n >= 0 && n < nCount ? theState->pCityHistory->Get(nCount - 1 - n) : nullptr;
    }
};

// The map view's items at the cursor: name, or the item's second text without one.
class POISONMAPMODEL : public MAPLISTMODEL
{
public:
    // The list is borrowed: it must not be null and must outlive the model, which reads it live
    // and never deletes it.
    explicit POISONMAPMODEL(listof<CURSORITEM>* pl) : plItems(pl) {}
    int GetCount() override { return plItems->GetCount(); }
    const char16_t* GetItemText(int n) override
    {
        const CURSORITEM* pItem = Item(n);
        if (!pItem)
            return u"";
        // An empty name counts as no name, so such an item falls through to its second text.
        if (pItem->pName && pItem->pName[0])
            return pItem->pName;
        return pItem->pText ? pItem->pText : u"";
    }
    int GetItemId(int n) override
    {
        const CURSORITEM* pItem = Item(n);
        return pItem ? pItem->nKind : 0;
    }

private:
    const CURSORITEM* Item(int n) { return n >= 0 && n < GetCount() ? plItems->Get(n) : nullptr; }
    listof<CURSORITEM>* plItems;
};

MAPLISTMODEL* LeastStreets(DWORD nFileId, DWORD nUid)
{
    return new ADDRESSLISTMODEL(GeoDBMakeStreetList(nFileId, nUid));
}

MAPLISTMODEL* LeastCityZip(const char* szCountry)
{
    return new ADDRESSLISTMODEL(GeoDBMakePlaceList(szCountry));
}

// The map POIs whose names hold the typed words, nearest the centre first, searched at once
// over the maps' POI indexes whenever the words change. Ids are POI numbers, with each row's
// map file beside them.
class POISEARCHLISTMODEL : public MAPLISTMODEL
{
public:
    // Copies the search settings, then replaces the copy's two pointers with the model's own
    // duplicates, so nothing of the caller's is kept but the map files themselves. No search runs
    // here: the list stays empty until the first SetSearchText.
    explicit POISEARCHLISTMODEL(const MAPPOISEARCH* pSearch) : search(*pSearch)
    {
        search.pName = nullptr;
        if (pSearch->pName && pSearch->pName[0])
            pBrand = WStrDup(pSearch->pName);
        // The caller's list goes with the call: keep the maps themselves.
        search.plFiles = nullptr;
        // A null list and an empty one differ: null stays null and is passed on to SearchMapPois,
        // while an empty one makes Search answer no hits.
        if (pSearch->plFiles) {
            plFiles = new listof<DBFile>(0);
            for (int i = 0; i < pSearch->plFiles->GetCount(); i++)
                plFiles->Add(pSearch->plFiles->Get(i));
        }
    }
    ~POISEARCHLISTMODEL() override
    {
        delete pHits;
        delete pWords;
        delete plFiles;
        ZQFree(pBrand);
    }
    int GetCount() override { return pHits ? pHits->GetCount() : 0; }
    const char16_t* GetItemText(int n) override
    {
        DBFile* pFile = nullptr;
        DWORD nId = 0;
        if (!GetRowObject(n, &pFile, &nId) || !pFile->pPoiTable)
            return u"";
        return text.Keep(static_cast<POITABLE*>(pFile->pPoiTable)->GetPoiName(nId));
    }
    const char16_t* GetItemSubText(int n) override
    {
        if (n < 0 || n >= GetCount())
            return u"";
        // The low 31 bits of the key are the distance, so a key of 0x800004D2 is formatted as
        // 1234. The single buffer is overwritten by the next call, but it is separate from the one
        // for GetItemText, so a row's two texts can be held together.
        FormatDistance(int((*pHits)[n].nKey & 0x7FFFFFFF), aDistance, nullptr, 0);
        return aDistance;
    }
    int GetItemId(int n) override
    {
        return n >= 0 && n < GetCount() ? int((*pHits)[n].nId & 0x7FFFFFFF) : n;
    }
    bool GetRowObject(int n, DBFile** ppFile, DWORD* pId) override
    {
        // On failure neither output is written, so callers must test the answer first.
        if (n < 0 || n >= GetCount() || !theGeoDB)
            return false;
        const RECORDLISTREC& hit = (*pHits)[n];
        // A hit names its map by its place in lDBFiles, and this check covers a list that has
        // become shorter since the search.
        if (hit.nFile >= theGeoDB->lDBFiles.GetCount())
            return false;
        *ppFile = theGeoDB->lDBFiles[hit.nFile];
        *pId = hit.nId & 0x7FFFFFFF;
        return true;
    }
    void SetSearchText(const char16_t* pText) override
    {
        const INDEXER* pIndexer = theGeoDB ? theGeoDB->pIndexer : nullptr;
        textlistof<char16_t>* pNew = pIndexer ? pIndexer->MakeQueryWords(pText ? pText : u"")
                                              : SplitQueryWords(pText ? pText : u"", u" ");
        // Typing that leaves the words the same keeps the hits and does not raise bChanged. The
        // test of pHits makes the first call search in every case, even without words.
        if (pHits && pWords && SameWords(pWords, pNew)) {
            delete pNew;
            return;
        }
        delete pWords;
        // Must come before Search, which reads pWords. The model now owns pNew.
        pWords = pNew;
        delete pHits;
        pHits = Search();
        bChanged = 1;
    }
    int HasChanged() override
    {
        int b = bChanged;
        bChanged = 0;
        return b;
    }

private:
    static bool SameWords(const textlistof<char16_t>* a, const textlistof<char16_t>* b)
    {
        if (!a || !b || a->GetCount() != b->GetCount())
            return false;
        for (int i = 0; i < a->GetCount(); i++)
            if (ZQStrCmpW((*a)[i], (*b)[i]) != 0)
                return false;
        return true;
    }
    // The map POIs of the search, stepped to the end at once.
    RECORDLIST* Search()
    {
        RECORDLIST* pFound = new RECORDLIST;
        if (plFiles && plFiles->GetCount() == 0)
            return pFound;
        POIRESULTSET* pSet =
            POIMANAGER::SearchMapPois(DWORD(search.nFlags), pWords, search.nGroup, search.nSubgroup,
                                      pBrand, search.x, search.y, search.nRadius, plFiles);
        if (QUERYMGR_POI* pQuery = pSet->pQueryMgr) {
            // Runs the whole query before returning, so SetSearchText blocks until the hits are
            // complete.
            while (pQuery->Step()) {
            }
            // Done before pSet is deleted, since the query is reached through it. Without a query
            // the caller gets an empty list, not null.
            pFound->Append(pQuery->GetResult());
        }
        delete pSet;
        return pFound;
    }

    MAPPOISEARCH search;
    char16_t* pBrand = nullptr;
    listof<DBFile>* plFiles = nullptr;
    textlistof<char16_t>* pWords = nullptr;
    // Null means no search has run yet; an empty list means one ran and found nothing.
    RECORDLIST* pHits = nullptr;
    TEXTKEEPER text;
    char16_t aDistance[FORMAT_TEXT_CHARS] = {};
    int bChanged = 0;
};

MAPLISTMODEL* LeastPoiSearch(const MAPPOISEARCH* pSearch)
{
    return new POISEARCHLISTMODEL(pSearch);
}

MAPLISTMODEL* LeastHistory()
{
    return new HISTORYLISTMODEL;
}

MAPLISTMODEL* LeastCityHistory()
{
    return new CITYHISTORYLISTMODEL;
}

MAPLISTMODEL* LeastEmpty()
{
    return new EMPTYLISTMODEL;
}

MAPLISTMODEL* LeastJunctions(int, int, int)
{
    return new EMPTYLISTMODEL;
}

MAPLISTMODEL* LeastPoisOnMap(listof<CURSORITEM>* plItems)
{
    return new POISONMAPMODEL(plItems);
}

// Nothing is ever pending here, because the least search finishes inside SetSearchText; the step
// below has no work for the same reason.
int LeastPoiSearchPending()
{
    return 0;
}

void LeastPoiSearchStep() {}

// Filled by position, so the order must follow the fields of MAPLISTMODELMAKERS. Several makers
// share a signature, and swapping two of those would still compile. LeastEmpty stands in the
// itinerary's place.
const MAPLISTMODELMAKERS LEAST_MAKERS = {
    LeastStreets, LeastCityZip,   LeastPoiSearch, LeastHistory,          LeastCityHistory,
    LeastEmpty,   LeastJunctions, LeastPoisOnMap, LeastPoiSearchPending, LeastPoiSearchStep,
};

// Starts with every entry set, and the two functions below never store a null, which is why the
// MapViewMake functions call through it without a check.
MAPLISTMODELMAKERS theMakers = LEAST_MAKERS;

} // namespace

void MapViewSetListModelMakers(const MAPLISTMODELMAKERS* pMakers)
{
    // Resetting first drops whatever earlier calls added, so a null pMakers simply restores the
    // least forms. The itinerary maker that takes a layer is kept apart and is not reset.
    theMakers = LEAST_MAKERS;
    MapViewAddListModelMakers(pMakers);
}

// Replaces only the entries that pMakers fills in; the others stay as they were, and a later call
// wins over an earlier one.
void MapViewAddListModelMakers(const MAPLISTMODELMAKERS* pMakers)
{
    if (!pMakers)
        return;
    if (pMakers->pfnStreets)
        theMakers.pfnStreets = pMakers->pfnStreets;
    if (pMakers->pfnCityZip)
        theMakers.pfnCityZip = pMakers->pfnCityZip;
    if (pMakers->pfnPoiSearch)
        theMakers.pfnPoiSearch = pMakers->pfnPoiSearch;
    if (pMakers->pfnHistory)
        theMakers.pfnHistory = pMakers->pfnHistory;
    if (pMakers->pfnCityHistory)
        theMakers.pfnCityHistory = pMakers->pfnCityHistory;
    if (pMakers->pfnItinerary)
        theMakers.pfnItinerary = pMakers->pfnItinerary;
    if (pMakers->pfnJunctions)
        theMakers.pfnJunctions = pMakers->pfnJunctions;
    if (pMakers->pfnPoisOnMap)
        theMakers.pfnPoisOnMap = pMakers->pfnPoisOnMap;
    // This and the step belong with pfnPoiSearch: a maker whose search runs in steps must bring
    // both, or the entries already in place go on answering for it.
    if (pMakers->pfnPoiSearchPending)
        theMakers.pfnPoiSearchPending = pMakers->pfnPoiSearchPending;
    if (pMakers->pfnPoiSearchStep)
        theMakers.pfnPoiSearchStep = pMakers->pfnPoiSearchStep;
}

MAPLISTMODEL* MapViewMakeStreetModel(DWORD nFileId, DWORD nUid)
{
    return theMakers.pfnStreets(nFileId, nUid);
}

MAPLISTMODEL* MapViewMakeCityZipModel(const char* szCountry)
{
    return theMakers.pfnCityZip(szCountry);
}

MAPLISTMODEL* MapViewMakePoiSearchModel(const MAPPOISEARCH* pSearch)
{
    return theMakers.pfnPoiSearch(pSearch);
}

MAPLISTMODEL* MapViewMakeHistoryModel()
{
    return theMakers.pfnHistory();
}

MAPLISTMODEL* MapViewMakeCityHistoryModel()
{
    return theMakers.pfnCityHistory();
}

MAPLISTMODEL* MapViewMakeItineraryModel()
{
    return theMakers.pfnItinerary();
}

static MAPITINERARYMAKER pfnItineraryMaker = nullptr;

// Null switches the layer overload back to the table's itinerary maker.
void MapViewSetItineraryModelMaker(MAPITINERARYMAKER pfnMaker)
{
    pfnItineraryMaker = pfnMaker;
}

MAPLISTMODEL* MapViewMakeItineraryModel(ZQMAPLAYER* pLayer)
{
    // The maker set for layers goes first. The fallback does not receive pLayer, and the overload
    // without arguments never consults pfnItineraryMaker.
    return pfnItineraryMaker ? pfnItineraryMaker(pLayer) : theMakers.pfnItinerary();
}

MAPLISTMODEL* MapViewMakeJunctionModel(int a, int b, int c)
{
    return theMakers.pfnJunctions(a, b, c);
}

MAPLISTMODEL* MapViewMakePoisOnMapModel(listof<CURSORITEM>* plItems)
{
    return theMakers.pfnPoisOnMap(plItems);
}

int MapViewPoiSearchPending()
{
    return theMakers.pfnPoiSearchPending();
}

void MapViewStepPoiSearch()
{
    theMakers.pfnPoiSearchStep();
}
