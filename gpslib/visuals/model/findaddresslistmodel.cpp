#include "gpslib/visuals/model/findaddresslistmodel.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/indexquery.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/streettable.h"
#include "gpslib/geodb/suk7table.h"
#include "gpslib/geodb/ziptable.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/search/recordlist.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/libc/zqunicase.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

namespace
{

const int UK_PHRASE_CHARS = 255; // of a typed text looked up as a UK postcode
const int STREET_TEXT_CHARS = 512;

// The query words of a typed text, as the indexes store them.
textlistof<char16_t>* QueryWords(const char16_t* pText)
{
    const INDEXER* pIndexer = theGeoDB ? theGeoDB->pIndexer : nullptr;
    return pIndexer ? pIndexer->MakeQueryWords(pText) : SplitQueryWords(pText, u" ");
}

bool SameWords(const textlistof<char16_t>* a, const textlistof<char16_t>* b)
{
    if (a->GetCount() != b->GetCount())
        return false;
    for (int i = 0; i < a->GetCount(); i++)
        if (ZQStrCmpW((*a)[i], (*b)[i]) != 0)
            return false;
    return true;
}

// The open map of a hit; none for a position past the file list.
DBFile* FileOf(const RECORDLIST* pList, int n)
{
    if (!theGeoDB || !pList || n < 0 || n >= pList->GetCount())
        return nullptr;
    int nFile = (*pList)[n].nFile;
    return nFile < theGeoDB->lDBFiles.GetCount() ? theGeoDB->lDBFiles.Get(nFile) : nullptr;
}

// The typed text as a UK postcode phrase: lower case, blanks as "^".
void UkPhrase(const char16_t* pText, char16_t* pOut)
{
    int n = 0;
    for (; pText && pText[n] && n < UK_PHRASE_CHARS; n++)
        pOut[n] = pText[n] == u' ' ? u'^' : ZQCharLowerW(pText[n]);
    pOut[n] = 0;
}

// Appends the hits of one list to another (made when none), cut to the most a list holds;
// the appended list is taken over.
void AppendCut(RECORDLIST** ppTo, RECORDLIST* pHits, bool bKeep)
{
    if (!*ppTo) {
        *ppTo = pHits;
        return;
    }
    (*ppTo)->Append(pHits);
    (*ppTo)->Truncate(RECORDLIST_MAX_HITS);
    if (!bKeep)
        delete pHits;
}

} // namespace

// ---- Places -------------------------------------------------------------------------------

FINDADDRESSLISTMODELCITYZIP::FINDADDRESSLISTMODELCITYZIP(const char* szCode)
{
    if (szCode)
        strncpy(szCountry, szCode, 3);
}

FINDADDRESSLISTMODELCITYZIP::~FINDADDRESSLISTMODELCITYZIP()
{
    delete pMainList;
    delete pSubMunicipalList;
    delete pWords;
}

void FINDADDRESSLISTMODELCITYZIP::SetSearchText(const char16_t* pText)
{
    textlistof<char16_t>* pNew = QueryWords(pText);
    if (pWords && SameWords(pNew, pWords)) {
        delete pNew;
        return;
    }
    delete pMainList;
    delete pSubMunicipalList;
    delete pWords;
    pMainList = pSubMunicipalList = nullptr;
    pWords = pNew;
    bHasSubMunicipal = 0;
    if (!theGeoDB)
        return;
    QueryPlaces(szCountry, pWords, &pMainList, &pSubMunicipalList, &bHasSubMunicipal);
    if (pMainList && pMainList->GetCount() == RECORDLIST_MAX_HITS)
        return;
    char16_t aPhrase[UK_PHRASE_CHARS + 1];
    UkPhrase(pText, aPhrase);
    RECORDLIST* pUK = nullptr;
    QueryUK7Zips(szCountry, aPhrase, &pUK);
    if (!pUK)
        return;
    bool bToBoth = bHasSubMunicipal && pSubMunicipalList && pMainList;
    if (bToBoth)
        AppendCut(&pSubMunicipalList, pUK, true);
    AppendCut(&pMainList, pUK, false);
}

int FINDADDRESSLISTMODELCITYZIP::GetCount()
{
    return pMainList ? pMainList->GetCount() : 0;
}

DWORD FINDADDRESSLISTMODELCITYZIP::GetItemId(int n)
{
    return n >= 0 && n < GetCount() ? (*pMainList)[n].nId : 0;
}

DWORD FINDADDRESSLISTMODELCITYZIP::GetItemAdvId(int n)
{
    DBFile* pFile = FileOf(pMainList, n);
    return pFile ? pFile->GetMapId() : 0;
}

char16_t* FINDADDRESSLISTMODELCITYZIP::GetItemText(int n)
{
    DBFile* pFile = FileOf(pMainList, n);
    if (!pFile)
        return nullptr;
    DWORD nId = (*pMainList)[n].nId, nKey = ADMIDX_GETKEY(nId);
    switch (ADMIDX_GETTYPE(nId)) {
    case ADMIDXTYPE_ZIP:
        return nKey && pFile->pZipTable ? pFile->pZipTable->GetText(nKey - 1) : nullptr;
    case ADMIDXTYPE_SETTLEMENT:
        return nKey && pFile->pSTables ? pFile->pSTables->GetName(nKey) : nullptr;
    case ADMIDXTYPE_POI:
        return pFile->pPoiTable ? static_cast<POITABLE*>(pFile->pPoiTable)->GetPoiName(nKey)
                                : nullptr;
    case ADMIDXTYPE_UK7ZIP:
        return pFile->pSuk7Table ? pFile->pSuk7Table->GetText(nKey) : nullptr;
    default:
        return nullptr;
    }
}

bool FINDADDRESSLISTMODELCITYZIP::GetUkPostcodePosition(int n, GEOCOORD* pOut)
{
    DBFile* pFile = FileOf(pMainList, n);
    DWORD nId = pFile ? (*pMainList)[n].nId : 0;
    if (!pFile || ADMIDX_GETTYPE(nId) != ADMIDXTYPE_UK7ZIP || !pFile->pSuk7Table)
        return false;
    *pOut = static_cast<SUK7TABLE*>(pFile->pSuk7Table)->GetPosition(ADMIDX_GETKEY(nId));
    return true;
}

// ---- Streets ------------------------------------------------------------------------------

FINDADDRESSLISTMODELSTREET::FINDADDRESSLISTMODELSTREET(DWORD nMapId, DWORD _nPlaceId)
    : pFile(theGeoDB ? theGeoDB->FindFileById(nMapId) : nullptr), nPlaceId(_nPlaceId)
{
}

FINDADDRESSLISTMODELSTREET::~FINDADDRESSLISTMODELSTREET()
{
    delete pList;
    delete pWords;
}

void FINDADDRESSLISTMODELSTREET::SetSearchText(const char16_t* pText)
{
    textlistof<char16_t>* pNew = QueryWords(pText);
    if (pWords && pNew->GetCount() > 0 && SameWords(pNew, pWords)) {
        delete pNew;
        return;
    }
    delete pList;
    delete pWords;
    pWords = pNew;
    pList = pFile ? QueryStreets(pWords, pFile, nPlaceId) : nullptr;
}

int FINDADDRESSLISTMODELSTREET::GetCount()
{
    return pList ? pList->GetCount() : 0;
}

DWORD FINDADDRESSLISTMODELSTREET::GetItemId(int n)
{
    return n >= 0 && n < GetCount() ? (*pList)[n].nId : 0;
}

DWORD FINDADDRESSLISTMODELSTREET::GetItemAdvId(int n)
{
    DBFile* pHitFile = FileOf(pList, n);
    return pHitFile ? pHitFile->GetMapId() : 0;
}

DBFile* FINDADDRESSLISTMODELSTREET::GetItemFile(int n)
{
    return FileOf(pList, n);
}

char16_t* FINDADDRESSLISTMODELSTREET::GetItemText(int n)
{
    DBFile* pHitFile = FileOf(pList, n);
    if (!pHitFile || !pHitFile->pStreetTable)
        return nullptr;
    DWORD nId = (*pList)[n].nId;
    char16_t* pStored = pHitFile->pStreetTable->GetText(nId, STREETTEXT_NAME1);
    char16_t* pType = pHitFile->pStreetTable->GetText(nId, STREETTEXT_TYPE);
    char16_t* pName = pStored ? WStrDup(pHitFile->GetLocalName(pStored, 0)) : nullptr;
    char16_t aText[STREET_TEXT_CHARS];
    FormatAddress(nullptr, nullptr, pName, pType, nullptr, aText, STREET_TEXT_CHARS,
                  ADDRESS_STREET);
    ZQFree(pStored);
    ZQFree(pType);
    ZQFree(pName);
    // The name alone: no cut mark, no blanks the missing house number leaves.
    int nLength = 0;
    for (int i = 0; aText[i]; i++)
        if (aText[i] != ADDRESS_CUT_MARK)
            aText[nLength++] = aText[i];
    while (nLength > 0 && aText[nLength - 1] == u' ')
        nLength--;
    aText[nLength] = 0;
    return WStrDup(aText);
}

// ---- Registration -------------------------------------------------------------------------

static ADDRESSLIST* MakePlaces(const char* szCountry)
{
    return new FINDADDRESSLISTMODELCITYZIP(szCountry);
}

static ADDRESSLIST* MakeStreets(DWORD nMapId, DWORD nPlaceId)
{
    return new FINDADDRESSLISTMODELSTREET(nMapId, nPlaceId);
}

void RegisterAddressListModels()
{
    static const ADDRESSLISTMAKERS makers = {MakePlaces, MakeStreets};
    GeoDBSetAddressListMakers(&makers);
}
