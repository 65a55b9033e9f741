// The POI name search model: a query starts a search (POIMANAGER), each RunQuery steps it by one
// index leaf and shows the growing result at most every 200 ms, and the final step always
// shows what was found, with the user POIs merged in by distance.
//
//   Requery --(words changed)--> search running --RunQuery...--> search ended
//                                   (current search)              (finished script)
#include "gpslib/visuals/model/findpoistrmodel.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/poimanager/poimanager.h"
#include "gpslib/poimanager/querymgrpoi.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/search/recordlist.h"
#include "gpslib/visuals/maplayer/poiview.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

namespace
{

// What all POI search models share: one search runs at a time.
struct POISEARCHRUN {
    FINDPOISTRMODEL* pCurrent = nullptr;
    int nLastShown = -1;   // hits at the last shown update; -1 after a new query
    DWORD nLastUpdate = 0; // clock of the last shown update; 0 after a new query
};
POISEARCHRUN theRun;

DWORD SystemClock()
{
    return ZQOSGetTickCount();
}

FINDPOISTRMODEL::CLOCKFN theClock = SystemClock;
FINDPOISTRMODEL::SEARCHFN theSearch = POIMANAGER::Search;

void RunScript(ZQUISCRIPT* pScript)
{
    if (pScript)
        pScript->Run(nullptr, 0);
}

void DropScript(ZQUISCRIPT** ppScript)
{
    if (*ppScript)
        (*ppScript)->Release();
    *ppScript = nullptr;
}

// Copies at most nChars - 1 characters and ends the text.
void CopyCut(char16_t* pOut, int nChars, const char16_t* pText)
{
    // A null text gives an empty string. The terminator is always written, so nChars must be at
    // least 1.
    int n = 0;
    for (; pText && pText[n] && n < nChars - 1; n++)
        pOut[n] = pText[n];
    pOut[n] = 0;
}

// Appends the text, cut at the buffer's end.
void AppendCut(char16_t* pOut, int nChars, const char16_t* pText)
{
    // In a 512-character buffer that already holds 511, CopyCut gets room for 1 and writes only
    // the terminator, so appending to a full row changes nothing.
    int n = int(ZQStrLenW(pOut));
    CopyCut(pOut + n, nChars - n, pText);
}

// A user hit's id is an index into the container's labels. An id past the end gives null, and so
// does a container that does not exist, so callers must test the result.
const WPOILABEL* UserPoi(DWORD nId)
{
    if (!thePOIContainer || nId >= DWORD(thePOIContainer->lLabels.GetCount()))
        return nullptr;
    return thePOIContainer->lLabels[int(nId)];
}

// A label whose group index is negative or past the end has no group; its row then shows an empty
// second line.
const WPOIGROUP* UserPoiGroup(const WPOILABEL* pPoi)
{
    if (!thePOIContainer || pPoi->idx_group < 0 ||
        pPoi->idx_group >= thePOIContainer->lGroups.GetCount())
        return nullptr;
    return thePOIContainer->lGroups[pPoi->idx_group];
}

} // namespace

void FINDPOISTRMODEL::SetClock(CLOCKFN pfn)
{
    theClock = pfn ? pfn : SystemClock;
}

void FINDPOISTRMODEL::SetSearch(SEARCHFN pfn)
{
    theSearch = pfn ? pfn : POIMANAGER::Search;
}

FINDPOISTRMODEL* FINDPOISTRMODEL::GetCurrentSearch()
{
    return theRun.pCurrent;
}

// True means that a step was made, not that the search goes on: the step may have ended it, and
// then the next call returns false.
bool FINDPOISTRMODEL::StepCurrentSearch()
{
    if (!theRun.pCurrent)
        return false;
    theRun.pCurrent->RunQuery();
    return true;
}

FINDPOISTRMODEL::FINDPOISTRMODEL(DWORD nSearchFlags, int nCat, int nGrp, const char16_t* pBrandName,
                                 int32_t x, int32_t y, int32_t nRadiusMetres,
                                 const listof<DBFile>* plGiven)
    : nCentreX(x), nCentreY(y), nRadius(nRadiusMetres), nCategory(nCat), nGroup(nGrp),
      nFlags(nSearchFlags)
{
    SetModelKind(FINDPOISTR_MODEL_KIND);
    if (pBrandName && pBrandName[0])
        pBrand = WStrDup(pBrandName);
    // A null list stays null and an empty one stays empty, because the search is handed plFiles as
    // it is.
    if (plGiven) {
        plFiles = new listof<DBFile>(0);
        for (int i = 0; i < plGiven->GetCount(); i++)
            plFiles->Add(plGiven->Get(i));
    }
}

FINDPOISTRMODEL::~FINDPOISTRMODEL()
{
    // StepCurrentSearch calls through this pointer, so it must not outlive the model. The finished
    // script is not run for a search abandoned this way.
    if (theRun.pCurrent == this)
        theRun.pCurrent = nullptr;
    delete pResultSet;
    delete pWords;
    delete plFiles;
    ZQFree(pBrand);
}

// Only stores the centre. Requery reads it when it starts a search, and it starts one only for
// changed words.
void FINDPOISTRMODEL::SetCentre(int32_t x, int32_t y)
{
    nCentreX = x, nCentreY = y;
}

void FINDPOISTRMODEL::SetRadius(int32_t nRadiusMetres)
{
    nRadius = nRadiusMetres;
}

// The words must match in number and order. Before the first query pWords is null, so the first
// Requery searches even when the text holds no words.
bool FINDPOISTRMODEL::SameWords(const textlistof<char16_t>* pNew) const
{
    if (!pWords || pWords->GetCount() != pNew->GetCount())
        return false;
    for (int i = 0; i < pNew->GetCount(); i++)
        if (ZQStrCmpW((*pWords)[i], (*pNew)[i]) != 0)
            return false;
    return true;
}

void FINDPOISTRMODEL::Requery(const char16_t* pText)
{
    // The words come from the whole text; only the kept copy is cut.
    CopyCut(aTyped, FINDPOISTR_TEXT_CHARS, pText);
    POISEARCHSTATE& s = GetPoiSearchState();
    // Both scripts are released before the words are compared, so the first step below cannot run
    // a script that belonged to an earlier query.
    DropScript(&s.pSearchRunning);
    DropScript(&s.pSearchIdle);
    // No hit count equals -1, so the first step counts as changed even when it finds nothing.
    theRun.nLastShown = -1;
    theRun.nLastUpdate = 0;
    const INDEXER* pIndexer = theGeoDB ? theGeoDB->pIndexer : nullptr;
    const char16_t* pWhole = pText ? pText : u"";
    // Without an open database or its indexer the text is simply split at spaces.
    textlistof<char16_t>* pNew =
        pIndexer ? pIndexer->MakeQueryWords(pWhole) : SplitQueryWords(pWhole, u" ");
    // The same words leave the result, and a search still running for them, as they are; only the
    // new word list has to be deleted.
    if (SameWords(pNew)) {
        delete pNew;
        return;
    }
    // The result set was made from pWords, so it is deleted first, here as in the destructor. The
    // highlighter then gets the new list before any row is marked again.
    delete pResultSet;
    delete pWords;
    pWords = pNew;
    highlighter.SetQuery(pWords);
    pResultSet =
        theSearch(nFlags, pWords, nCategory, nGroup, pBrand, nCentreX, nCentreY, nRadius, plFiles);
    // Set before the first step, because that step may already end the search and clear the
    // pointer. Set afterwards, it would leave a finished search current.
    theRun.pCurrent = this;
    RunQuery();
}

// Builds the shown list anew from the map hits so far and the user hits. With 280 map hits and 40
// user hits, 320 records are sorted and cut to 300; without user hits the map hits are taken as
// they stand. The list shown before is deleted, so a record pointer from Hit must not be kept
// across a step.
void FINDPOISTRMODEL::Rebuild()
{
    RECORDLIST* pNew = new RECORDLIST;
    if (pResultSet->pQueryMgr)
        pNew->Append(pResultSet->pQueryMgr->GetResult());
    if (pResultSet->pUserHits && pResultSet->pUserHits->GetCount()) {
        pNew->Append(pResultSet->pUserHits);
        pNew->Sort();
        pNew->Truncate(FINDPOISTR_MAX_ROWS);
    }
    delete pResultSet->SetResult(pNew);
}

// With a query manager this makes one step of the map search; without one the user hits become the
// whole result at once and the search ends. Step a model only while it is the current search: once
// the manager is detached, another call would take the second branch and replace the merged list.
void FINDPOISTRMODEL::RunQuery()
{
    if (!pResultSet)
        return;
    if (QUERYMGR_POI* pQuery = pResultSet->pQueryMgr) {
        // The manager may have no result list yet, which counts as 0 hits.
        const int nBefore = pQuery->GetResult() ? pQuery->GetResult()->GetCount() : 0;
        const bool bMore = pQuery->Step();
        const int nAfter = pQuery->GetResult() ? pQuery->GetResult()->GetCount() : 0;
        const DWORD nNow = theClock();
        // If 40 hits were shown at 1000 ms, a step with 55 hits at 1150 is held back and one at
        // 1201 passes, since the difference must exceed 200. The subtraction is unsigned, so it
        // stays right when the tick count wraps to 0. The last step passes whatever the time and
        // count, so hits held back until then are shown.
        if ((nAfter != theRun.nLastShown &&
             nNow - theRun.nLastUpdate > DWORD(FINDPOISTR_UPDATE_MS)) ||
            !bMore) {
            theRun.nLastUpdate = nNow;
            theRun.nLastShown = nAfter;
            if (nBefore != nAfter || !bMore) {
                Rebuild();
                bChanged = 1;
                if (pWidget)
                    pWidget->ContentChanged();
            }
            // After the last step only the finished script runs, from EndSearch.
            if (bMore)
                RunScript(GetPoiSearchState().pSearchRunning);
        }
        if (bMore)
            return;
        // Rebuild has already taken the final hits from the manager, so it can be deleted now and
        // not earlier.
        delete pResultSet->DetachQueryManager();
    } else {
        RECORDLIST* pUser = pResultSet->pUserHits;
        // The list moves from pUserHits to the result, so the pointer is cleared to leave it one
        // owner. An empty list stands in for a missing one, because the text methods treat a null
        // result as no search at all.
        pResultSet->pUserHits = nullptr;
        if (!pUser)
            pUser = new RECORDLIST;
        // User POIs searched by name keep the order in which the search delivered them.
        if (!(nFlags & POISEARCH_BYNAME))
            pUser->Sort();
        delete pResultSet->SetResult(pUser);
        bChanged = 1;
        if (pWidget)
            pWidget->ContentChanged();
    }
    EndSearch();
}

// The current search is cleared before the script runs. A script that asks for a pending search
// then gets none, and one that starts a new search does not have it cleared afterwards.
void FINDPOISTRMODEL::EndSearch()
{
    if (theRun.pCurrent == this)
        theRun.pCurrent = nullptr;
    RunScript(GetPoiSearchState().pSearchIdle);
}

// Reading clears the flag, so each change is reported to one caller only.
int FINDPOISTRMODEL::HasChanged()
{
    int b = bChanged;
    bChanged = 0;
    return b;
}

const RECORDLISTREC* FINDPOISTRMODEL::Hit(int n) const
{
    const RECORDLIST* p = pResultSet ? pResultSet->pResult : nullptr;
    return p && n >= 0 && n < p->GetCount() ? p->Get(n) : nullptr;
}

int FINDPOISTRMODEL::GetCount()
{
    return pResultSet ? pResultSet->GetCount() : 0;
}

int FINDPOISTRMODEL::GetItemId(int n)
{
    const RECORDLISTREC* pHit = Hit(n);
    // Bit 31 is not part of the id: 0x80000005 gives 5. A row without a hit returns its own
    // number.
    return pHit ? int(pHit->nId & 0x7FFFFFFF) : n;
}

int FINDPOISTRMODEL::GetItemIconPhase(int n)
{
    const RECORDLISTREC* pHit = Hit(n);
    if (!pHit || pHit->nFile != POISEARCH_USERPOIFILE)
        return -1;
    const WPOILABEL* pPoi = UserPoi(pHit->nId);
    return pPoi ? int(pPoi->nIcon) : -1;
}

// True with a null file means a user POI, and the id is then a label index. False leaves both
// outputs untouched when the row has no hit, but sets the id and a null file when the hit's map is
// not in the list.
bool FINDPOISTRMODEL::GetRowObject(int n, DBFile** ppFile, DWORD* pId)
{
    const RECORDLISTREC* pHit = Hit(n);
    if (!pHit)
        return false;
    *pId = pHit->nId & 0x7FFFFFFF;
    *ppFile = nullptr;
    // Tested before the range check, because this value marks user POIs and is not an index into
    // lDBFiles.
    if (pHit->nFile == POISEARCH_USERPOIFILE)
        return true;
    if (!theGeoDB || pHit->nFile >= theGeoDB->lDBFiles.GetCount())
        return false;
    *ppFile = theGeoDB->lDBFiles[pHit->nFile];
    return true;
}

// The text lives in aLabel and is overwritten by the next call. A row without an object gives
// null, while an object without a name gives an empty text.
const char16_t* FINDPOISTRMODEL::GetItemLabel(int n)
{
    aLabel[0] = 0;
    DBFile* pFile = nullptr;
    DWORD nId = 0;
    if (!GetRowObject(n, &pFile, &nId))
        return nullptr;
    if (!pFile) {
        const WPOILABEL* pPoi = UserPoi(nId);
        CopyCut(aLabel, FINDPOISTR_ROW_CHARS, pPoi ? pPoi->szName : nullptr);
        return aLabel;
    }
    auto* pTable = static_cast<POITABLE*>(pFile->pPoiTable);
    char16_t* pName = pTable ? pTable->GetPoiName(nId) : nullptr;
    CopyCut(aLabel, FINDPOISTR_ROW_CHARS, pName);
    ZQFree(pName);
    return aLabel;
}

// The first line is the name with the query's words marked; the second is the group for a user
// POI, or address and country for a map POI. Null means that there is no result yet, an empty text
// that the row has no object. The buffer is reused by the next call.
const char16_t* FINDPOISTRMODEL::GetItemText(int n)
{
    aRow[0] = 0;
    if (!pResultSet || !pResultSet->pResult)
        return nullptr;
    DBFile* pFile = nullptr;
    DWORD nId = 0;
    if (!GetRowObject(n, &pFile, &nId))
        return aRow;
    if (!pFile) {
        const WPOILABEL* pPoi = UserPoi(nId);
        if (!pPoi)
            return aRow;
        const WPOIGROUP* pGroup = UserPoiGroup(pPoi);
        char16_t* pMarked = highlighter.Highlight(pPoi->szName);
        AppendCut(aRow, FINDPOISTR_ROW_CHARS, pMarked);
        ZQFree(pMarked);
        AppendCut(aRow, FINDPOISTR_ROW_CHARS, u"\n");
        AppendCut(aRow, FINDPOISTR_ROW_CHARS, pGroup ? pGroup->szName : nullptr);
        return aRow;
    }
    auto* pTable = static_cast<POITABLE*>(pFile->pPoiTable);
    POIRECORD* pPoi = pTable ? pTable->GetPoi(nId) : nullptr;
    char16_t aAddress[FINDPOISTR_ROW_CHARS] = {};
    char16_t aName[FINDPOISTR_ROW_CHARS] = {};
    // Without a record the address stays empty, and the row still shows name and country.
    if (pPoi)
        FormatAddress(pPoi->pSettlement, pPoi->pPostcode, pPoi->pStreet, pPoi->pStreetType,
                      pPoi->pHouseNumber, aAddress, FINDPOISTR_ROW_CHARS, ADDRESS_ONE_LINE);
    char16_t* pName = pTable ? pTable->GetPoiName(nId) : nullptr;
    CopyCut(aName, FINDPOISTR_ROW_CHARS, pName);
    ZQFree(pName);
    // Shortened before it is marked, so that a cut never leaves a mark without its pair.
    EllipsizeText(aName, FINDPOISTR_NAME_CHARS);
    char16_t* pMarked = highlighter.Highlight(aName);
    CopyCut(aName, FINDPOISTR_ROW_CHARS, pMarked);
    ZQFree(pMarked);
    char szCountry[8] = {};
    pFile->GetCountryCode(szCountry);
    const char16_t* pCountry = theDictionary.Translate(szCountry);
    AppendCut(aRow, FINDPOISTR_ROW_CHARS, aName);
    AppendCut(aRow, FINDPOISTR_ROW_CHARS, u"\n");
    AppendCut(aRow, FINDPOISTR_ROW_CHARS, aAddress);
    AppendCut(aRow, FINDPOISTR_ROW_CHARS, u" ");
    AppendCut(aRow, FINDPOISTR_ROW_CHARS, pCountry);
    delete pPoi;
    return aRow;
}

const char16_t* FINDPOISTRMODEL::GetItemSubText(int n)
{
    const RECORDLISTREC* pHit = Hit(n);
    if (!pResultSet || !pResultSet->pResult)
        return nullptr;
    aDistance[0] = 0;
    // The low 31 bits of the sort key are the distance; masking the top bit keeps the int from
    // going negative.
    if (pHit)
        FormatDistance(int(pHit->nKey & 0x7FFFFFFF), aDistance, nullptr, DISTANCE_WITH_UNIT);
    return aDistance;
}

// ---- Registration ----------------------------------------------------------------------------

namespace
{

MAPLISTMODEL* MakePoiSearch(const MAPPOISEARCH* p)
{
    // The map view's group is the model's category, and its subgroup the model's group.
    return new FINDPOISTRMODEL(DWORD(p->nFlags), p->nGroup, p->nSubgroup, p->pName, p->x, p->y,
                               p->nRadius, p->plFiles);
}

int PoiSearchPending()
{
    return FINDPOISTRMODEL::GetCurrentSearch() ? 1 : 0;
}

} // namespace

void RegisterPoiSearchModel()
{
    // The braces zero the struct, so the makers this model does not provide stay null.
    MAPLISTMODELMAKERS makers{};
    makers.pfnPoiSearch = MakePoiSearch;
    makers.pfnPoiSearchPending = PoiSearchPending;
    makers.pfnPoiSearchStep = [] { FINDPOISTRMODEL::StepCurrentSearch(); };
    MapViewAddListModelMakers(&makers);
}
