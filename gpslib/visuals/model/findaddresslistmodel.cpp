/*
 * Turns typed text into lists of hits from the open map database and formats those hits as rows on
 * demand. SetSearchText splits the text into words, drops out if they match the last query, and
 * otherwise replaces the lists and tells the widget. Until it has run, a model has no rows. A hit
 * holds only a file number and an id, so each getter finds the map file again through theGeoDB and
 * reads its tables. The address list classes wrap the same models, and the functions at the end
 * hand out factories for them.
 */
#include "gpslib/visuals/model/findaddresslistmodel.h"
#include "gpslib/visuals/model/historylistmodel.h"
#include "gpslib/visuals/model/junctionmodel.h"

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
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/libc/zqunicase.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

namespace
{

const int MAX_QUERY_WORDS = 20; // every search model looks at the same words of a text
const char* const SETTLEMENT_ICONS = "$settlement_type.spr";

// The query words of a typed text, as the indexes store them.
textlistof<char16_t>* QueryWords(const char16_t* pText)
{
    // Without an indexer the text is only split at blanks. The caller owns the returned list in
    // either case.
    const INDEXER* pIndexer = theGeoDB ? theGeoDB->pIndexer : nullptr;
    textlistof<char16_t>* pAll =
        pIndexer ? pIndexer->MakeQueryWords(pText) : SplitQueryWords(pText, u" ");
    if (pAll->GetCount() <= MAX_QUERY_WORDS)
        return pAll;
    // A text of 23 words gives a new list holding copies of words 0 to 19, and the full list is
    // deleted.
    auto* pWords = new textlistof<char16_t>;
    for (int i = 0; i < MAX_QUERY_WORDS; i++)
        pWords->Add(WStrDup(pAll->Get(i)));
    delete pAll;
    return pWords;
}

// Order counts: the same words typed in another order are a different query.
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
DBFile* HitFile(const RECORDLIST* pList, int n)
{
    if (!theGeoDB || !pList || n < 0 || n >= pList->GetCount())
        return nullptr;
    // The file number is an index into lDBFiles at the time of the call, so a hit list is only
    // valid while that list keeps its order.
    int nFile = (*pList)[n].nFile;
    return nFile < theGeoDB->lDBFiles.GetCount() ? theGeoDB->lDBFiles.Get(nFile) : nullptr;
}

// The typed text as a full-postcode phrase: lower case, blanks as "^", at most 255 characters.
void PostcodePhrase(const char16_t* pText, char16_t* pOut)
{
    // "SW1A 1" becomes "sw1a^1", and null becomes an empty phrase. pOut must have room for
    // PHRASE_CHARS + 1 characters.
    int n = 0;
    for (; pText && pText[n] && n < FINDADDRESSLISTMODELCITYZIP::PHRASE_CHARS; n++)
        pOut[n] = pText[n] == u' ' ? u'^' : ZQCharLowerW(pText[n]);
    pOut[n] = 0;
}

// Appends the hits of one list to another, cut to the most a list holds.
void AppendCut(RECORDLIST* pTo, const RECORDLIST* pHits)
{
    // pHits stays the caller's to delete. Existing hits come first, so the cut drops the newly
    // added ones at the end.
    pTo->Append(pHits);
    pTo->Truncate(RECORDLIST_MAX_HITS);
}

// The map's country in the user's language: the translation of "_" and its country code.
char16_t* CountryText(DBFile* pFile)
{
    char szKey[8]; // "_" and the three-letter code
    // The copy lets the caller release the text with ZQFree like any other row text.
    return WStrDup(theDictionary.Translate(pFile->GetCountryCode(szKey)));
}

// The part of a stored name with its alternatives that the words matched.
char16_t* MatchedForm(char16_t* pName, const textlistof<char16_t>* pWords)
{
    // Takes over pName: callers keep and free only the returned pointer. Without a name, an
    // indexer or words, the name comes back as it is.
    const INDEXER* pIndexer = theGeoDB ? theGeoDB->pIndexer : nullptr;
    return pName && pIndexer && pWords ? pIndexer->SplitAltName(pName, pWords) : pName;
}

// Appends a text to a buffer of nSize characters, always terminated.
void AppendText(char16_t* pBuffer, int nSize, const char16_t* pText)
{
    // With nSize 1024 and 1020 characters present, 3 more fit before the terminator. A full buffer
    // is left unchanged.
    int n = ZQStrLenW(pBuffer);
    if (n < nSize - 1)
        ZQStrCpyNW(pBuffer + n, size_t(nSize - n), pText ? pText : u"");
}

// A formatted street address as a row shows it: no cut mark, no blanks a missing house
// number leaves at the end of a line.
void StripAddress(char16_t* pText)
{
    // Works in place: nLength never passes i, so no character is overwritten before it is read.
    // "High St \nTown " becomes "High St\nTown".
    int nLength = 0;
    for (int i = 0; pText[i]; i++) {
        if (pText[i] == ADDRESS_CUT_MARK)
            continue;
        if (pText[i] == u'\n')
            while (nLength > 0 && pText[nLength - 1] == u' ')
                nLength--;
        pText[nLength++] = pText[i];
    }
    while (nLength > 0 && pText[nLength - 1] == u' ')
        nLength--;
    pText[nLength] = 0;
}

void NotifyWidget(ZQUI_MODELBASED_COMMON* pWidget)
{
    // A model can be queried without a widget; the new hits are then simply kept for the getters.
    if (pWidget)
        pWidget->ContentChanged();
}

} // namespace

// ---- Places -------------------------------------------------------------------------------

FINDADDRESSLISTMODELCITYZIP::FINDADDRESSLISTMODELCITYZIP(const char* szCode)
{
    SetModelKind(MODEL_KIND);
    // The buffer has four zeroed bytes and at most three are written, so the code is always
    // terminated.
    if (szCode)
        strncpy(szCountry, szCode, 3);
}

FINDADDRESSLISTMODELCITYZIP::~FINDADDRESSLISTMODELCITYZIP()
{
    // pShownList is not deleted, because it only points to one of the two owned lists.
    delete pMainList;
    delete pSubMunicipalList;
    delete pWords;
    delete pIcons;
}

void FINDADDRESSLISTMODELCITYZIP::SetSearchText(const char16_t* pText)
{
    Requery(pText ? pText : u"");
}

void FINDADDRESSLISTMODELCITYZIP::Requery(const char16_t* pText)
{
    textlistof<char16_t>* pNew = QueryWords(pText);
    // Returning here keeps the lists, the row numbers and the choice made by ShowSubMunicipal, and
    // the widget is not told.
    if (pWords && SameWords(pNew, pWords)) {
        delete pNew;
        return;
    }
    delete pMainList;
    delete pSubMunicipalList;
    delete pWords;
    // The shown list pointed into the lists just freed, and all three stay null if no database is
    // open or the query finds nothing to return.
    pShownList = pMainList = pSubMunicipalList = nullptr;
    pWords = pNew;
    // Rows are marked from the same words that found them, so the highlighter must follow every
    // change of pWords.
    highlighter.SetQuery(pWords);
    bHasSubMunicipal = 0;
    nQueries++;
    if (theGeoDB) {
        QueryPlaces(szCountry, pWords, &pMainList, &pSubMunicipalList, &bHasSubMunicipal);
        // A full main list has no room left: AppendCut would drop every postcode again, so the
        // lookup is skipped.
        if (!pMainList || pMainList->GetCount() != RECORDLIST_MAX_HITS) {
            char16_t aPhrase[PHRASE_CHARS + 1];
            PostcodePhrase(pText, aPhrase);
            RECORDLIST* pUK7ZIPList = nullptr;
            QueryUK7Zips(szCountry, aPhrase, &pUK7ZIPList);
            // With a main list, the postcodes are appended to it, and to the list of every hit
            // when parts were folded away, and their own list is deleted. Without one, the
            // postcode list itself becomes the main list and must not be deleted here.
            if (pUK7ZIPList && pMainList) {
                AppendCut(pMainList, pUK7ZIPList);
                if (bHasSubMunicipal && pSubMunicipalList)
                    AppendCut(pSubMunicipalList, pUK7ZIPList);
                delete pUK7ZIPList;
            } else if (pUK7ZIPList) {
                pMainList = pUK7ZIPList;
            }
        }
    }
    // Each new query starts with the folded list, even if every hit was shown before.
    pShownList = pMainList;
    Changed();
}

void FINDADDRESSLISTMODELCITYZIP::Changed()
{
    NotifyWidget(pWidget);
}

// Runs no query and only switches the pointer. Row numbers then refer to the other list, so the
// widget must be told.
void FINDADDRESSLISTMODELCITYZIP::ShowSubMunicipal(int bOn)
{
    // A query without hits has no list of every hit: the (empty) folded list stays.
    pShownList = bOn && pSubMunicipalList ? pSubMunicipalList : pMainList;
    Changed();
}

DBFile* FINDADDRESSLISTMODELCITYZIP::FileOf(int n) const
{
    // A result other than null also proves that n is a valid row of the shown list, which is why
    // callers index it without a further check.
    return HitFile(pShownList, n);
}

int FINDADDRESSLISTMODELCITYZIP::GetCount()
{
    return pShownList ? pShownList->GetCount() : 0;
}

int FINDADDRESSLISTMODELCITYZIP::GetItemId(int n)
{
    // A row out of range gives 0 rather than an error.
    return n >= 0 && n < GetCount() ? int((*pShownList)[n].nId) : 0;
}

int FINDADDRESSLISTMODELCITYZIP::GetItemAdvId(int n)
{
    DBFile* pFile = FileOf(n);
    return pFile ? int(pFile->GetMapId()) : 0;
}

const char16_t* FINDADDRESSLISTMODELCITYZIP::GetItemLabel(int n)
{
    DBFile* pFile = FileOf(n);
    if (!pFile)
        return nullptr;
    DWORD nId = (*pShownList)[n].nId, nKey = ADMIDX_GETKEY(nId);
    char16_t* pName = nullptr;
    switch (ADMIDX_GETTYPE(nId)) {
    case ADMIDXTYPE_ZIP:
        // Postcode keys start at 1 and table entries at 0, so key 1 reads entry 0. Key 0 is
        // refused, since subtracting 1 from the unsigned key would wrap to 0xFFFFFFFF.
        pName = nKey && pFile->pZipTable ? pFile->pZipTable->GetText(nKey - 1) : nullptr;
        break;
    case ADMIDXTYPE_SETTLEMENT:
        pName = nKey && pFile->pSTables ? pFile->pSTables->GetName(nKey) : nullptr;
        break;
    case ADMIDXTYPE_POI:
        pName =
            pFile->pPoiTable ? static_cast<POITABLE*>(pFile->pPoiTable)->GetPoiName(nKey) : nullptr;
        break;
    case ADMIDXTYPE_UK7ZIP:
        pName = pFile->pSuk7Table ? pFile->pSuk7Table->GetText(nKey) : nullptr;
        break;
    default:
        break;
    }
    // Copying into aRow lets the table's text be freed at once. GetItemText writes to the same
    // buffer, so a label is lost when either is called again. A missing name gives an empty row, a
    // missing file gives null.
    ZQStrCpyNW(aRow, ROW_CHARS, pName ? pName : u"");
    ZQFree(pName);
    return aRow;
}

const char16_t* FINDADDRESSLISTMODELCITYZIP::GetItemText(int n)
{
    DBFile* pFile = FileOf(n);
    if (!pFile)
        return nullptr;
    const RECORDLISTREC& hit = (*pShownList)[n];
    DWORD nKey = ADMIDX_GETKEY(hit.nId);
    char16_t *pFirst = nullptr, *pSecond = nullptr;
    switch (ADMIDX_GETTYPE(hit.nId)) {
    case ADMIDXTYPE_ZIP:
        pFirst = nKey && pFile->pZipTable ? pFile->pZipTable->GetText(nKey - 1) : nullptr;
        pSecond = CountryText(pFile);
        break;
    case ADMIDXTYPE_SETTLEMENT:
        if (nKey && pFile->pSTables) {
            // The first line shows the form of the name that the words matched, while GetItemLabel
            // gives the plain name.
            pFirst = MatchedForm(pFile->pSTables->GetName(nKey, 1), pWords);
            pSecond = pFile->pSTables->GetFullName(nKey);
        }
        break;
    case ADMIDXTYPE_POI:
        if (pFile->pPoiTable) {
            auto* pPois = static_cast<POITABLE*>(pFile->pPoiTable);
            char16_t* pPoi = MatchedForm(pPois->GetPoiName(nKey, 1), pWords);
            // For a POI, nExtra is the key of its settlement, or 0 when it has none.
            char16_t* pPlace =
                hit.nExtra && pFile->pSTables ? pFile->pSTables->GetPlainName(hit.nExtra) : nullptr;
            // The settlement goes in front, as in "York, Airport". The old POI text is an argument
            // of the format, so it is freed only afterwards. aJoined is local and has to be
            // copied.
            if (pPlace && pPlace[0]) {
                char16_t aJoined[FIRST_LINE_CHARS];
                ZQSNPrintfW(aJoined, FIRST_LINE_CHARS, u"%s, %s", pPlace, pPoi ? pPoi : u"");
                ZQFree(pPoi);
                pPoi = WStrDup(aJoined);
            }
            ZQFree(pPlace);
            pFirst = pPoi;
            pSecond = pPois->GetPoiAddress(nKey);
        }
        break;
    case ADMIDXTYPE_UK7ZIP:
        if (pFile->pSuk7Table) {
            pFirst = pFile->pSuk7Table->GetText(nKey);
            pSecond = static_cast<SUK7TABLE*>(pFile->pSuk7Table)->GetCountryName();
        }
        break;
    default:
        ZQASSERT(false); // hit ids come from our own record factories
    }
    // Marking comes before the cut, so the highlight marks count towards the 512 characters of the
    // first line.
    char16_t* pMarked = highlighter.Highlight(pFirst ? pFirst : u"");
    // The first line is cut to half the row, so that a context line always has room.
    ZQStrCpyNW(aRow, FIRST_LINE_CHARS + 1, pMarked);
    // Even after a first line of 512 characters, the line feed, 510 characters of context and the
    // terminator fill exactly 1024.
    if (pSecond) {
        AppendText(aRow, ROW_CHARS, u"\n");
        AppendText(aRow, ROW_CHARS, pSecond);
    }
    ZQFree(pMarked);
    ZQFree(pFirst);
    ZQFree(pSecond);
    return aRow;
}

int FINDADDRESSLISTMODELCITYZIP::GetIconPhase(int n)
{
    DBFile* pFile = FileOf(n);
    if (!pFile)
        return -1;
    DWORD nId = (*pShownList)[n].nId, nKey = ADMIDX_GETKEY(nId);
    switch (ADMIDX_GETTYPE(nId)) {
    case ADMIDXTYPE_ZIP:
        return 0;
    case ADMIDXTYPE_SETTLEMENT:
        // Key 0 is no settlement and gets the plain phase 0, without asking the table.
        return nKey && pFile->pSTables && pFile->pSTables->GetKeyAttr(nKey) ? 2 : 0;
    case ADMIDXTYPE_POI:
    case ADMIDXTYPE_UK7ZIP:
        return 1;
    default:
        return -1;
    }
}

ZQSPRITE* FINDADDRESSLISTMODELCITYZIP::GetItemIcon(int n)
{
    int nPhase = GetIconPhase(n);
    if (nPhase < 0)
        return nullptr;
    // The sprite sheet is loaded for the first row that needs an icon and then reused for the
    // later ones.
    if (!pIcons) {
        pIcons = new ZQUISPRITE(SETTLEMENT_ICONS);
        pIcons->Load();
    }
    // Every call makes a new sprite, and the model keeps no pointer to it.
    ZQSPRITE* pIcon = new ZQSPRITE(pIcons);
    pIcon->SetPhase(nPhase);
    return pIcon;
}

bool FINDADDRESSLISTMODELCITYZIP::GetUkPostcodePosition(int n, GEOCOORD* pOut)
{
    DBFile* pFile = FileOf(n);
    // pShownList may be null, so it is read only once a file has been found. When the result is
    // false, pOut is left untouched.
    DWORD nId = pFile ? (*pShownList)[n].nId : 0;
    if (!pFile || ADMIDX_GETTYPE(nId) != ADMIDXTYPE_UK7ZIP || !pFile->pSuk7Table)
        return false;
    *pOut = static_cast<SUK7TABLE*>(pFile->pSuk7Table)->GetPosition(ADMIDX_GETKEY(nId));
    return true;
}

// ---- Streets ------------------------------------------------------------------------------

FINDADDRESSLISTMODELSTREET::FINDADDRESSLISTMODELSTREET(DWORD nMapId, DWORD _nPlaceId)
    : pFile(theGeoDB ? theGeoDB->FindFileById(nMapId) : nullptr), nPlaceId(_nPlaceId)
{
    SetModelKind(MODEL_KIND);
}

FINDADDRESSLISTMODELSTREET::~FINDADDRESSLISTMODELSTREET()
{
    delete pList;
    delete pWords;
}

void FINDADDRESSLISTMODELSTREET::SetSearchText(const char16_t* pText)
{
    textlistof<char16_t>* pNew = QueryWords(pText ? pText : u"");
    // Two equal texts with words stop here the second time, but a blank text always goes on to
    // query and notify.
    if (pWords && pNew->GetCount() > 0 && SameWords(pNew, pWords)) {
        delete pNew;
        return;
    }
    delete pList;
    delete pWords;
    pWords = pNew;
    highlighter.SetQuery(pWords);
    nQueries++;
    // A map id that matched no open map leaves pFile null, and the model then stays empty for any
    // text. The list is set before the widget is told, so that it can read the new rows at once.
    pList = pFile ? QueryStreets(pWords, pFile, nPlaceId) : nullptr;
    NotifyWidget(pWidget);
}

int FINDADDRESSLISTMODELSTREET::GetCount()
{
    return pList ? pList->GetCount() : 0;
}

int FINDADDRESSLISTMODELSTREET::GetItemId(int n)
{
    return n >= 0 && n < GetCount() ? int((*pList)[n].nId) : 0;
}

int FINDADDRESSLISTMODELSTREET::GetItemAdvId(int n)
{
    DBFile* pHitFile = HitFile(pList, n);
    return pHitFile ? int(pHitFile->GetMapId()) : 0;
}

DBFile* FINDADDRESSLISTMODELSTREET::GetItemFile(int n) const
{
    return HitFile(pList, n);
}

const char16_t* FINDADDRESSLISTMODELSTREET::GetItemText(int n)
{
    // The street id has meaning only in the table of the hit's own file, which need not be pFile.
    DBFile* pHitFile = HitFile(pList, n);
    if (!pHitFile || !pHitFile->pStreetTable)
        return nullptr;
    char16_t* pRow = pHitFile->pStreetTable->GetAddressText((*pList)[n].nId, pWords);
    // Stripping comes before highlighting, so the marks are placed in the text as the row shows
    // it.
    if (pRow)
        StripAddress(pRow);
    char16_t* pMarked = highlighter.Highlight(pRow ? pRow : u"");
    ZQStrCpyNW(aText, TEXT_CHARS, pMarked);
    ZQFree(pMarked);
    ZQFree(pRow);
    return aText;
}

const char16_t* FINDADDRESSLISTMODELSTREET::GetItemLabel(int n)
{
    DBFile* pHitFile = HitFile(pList, n);
    if (!pHitFile || !pHitFile->pStreetTable)
        return nullptr;
    DWORD nId = (*pList)[n].nId;
    char16_t* pStored = pHitFile->pStreetTable->GetText(nId, STREETTEXT_NAME1);
    char16_t* pType = pHitFile->pStreetTable->GetText(nId, STREETTEXT_TYPE);
    // pName gets memory of its own because pStored is freed separately below.
    char16_t* pName = pStored ? WStrDup(pHitFile->GetLocalName(pStored, 0)) : nullptr;
    // The label has its own buffer, so unlike in the place model it does not overwrite the text of
    // GetItemText.
    FormatAddress(nullptr, nullptr, pName, pType, nullptr, aLabel, TEXT_CHARS, ADDRESS_STREET);
    ZQFree(pStored);
    ZQFree(pType);
    ZQFree(pName);
    StripAddress(aLabel);
    return aLabel;
}

// ---- As address lists ---------------------------------------------------------------------

DWORD PLACEADDRESSLIST::GetItemId(int n)
{
    // The model hands ids out as int; converting back restores all 32 bits, even when the top bit
    // made the int negative.
    return DWORD(model.GetItemId(n));
}

DWORD PLACEADDRESSLIST::GetItemAdvId(int n)
{
    return DWORD(model.GetItemAdvId(n));
}

char16_t* PLACEADDRESSLIST::GetItemText(int n)
{
    const char16_t* p = model.GetItemLabel(n);
    // An empty label becomes null here, while STREETADDRESSLIST returns an empty copy. A copy
    // belongs to the caller and outlives the model's buffer.
    return p && p[0] ? WStrDup(p) : nullptr;
}

bool PLACEADDRESSLIST::GetUkPostcodePosition(int n, GEOCOORD* pOut)
{
    return model.GetUkPostcodePosition(n, pOut);
}

DWORD STREETADDRESSLIST::GetItemId(int n)
{
    return DWORD(model.GetItemId(n));
}

DWORD STREETADDRESSLIST::GetItemAdvId(int n)
{
    return DWORD(model.GetItemAdvId(n));
}

char16_t* STREETADDRESSLIST::GetItemText(int n)
{
    const char16_t* p = model.GetItemLabel(n);
    return p ? WStrDup(p) : nullptr;
}

// ---- Registration -------------------------------------------------------------------------

static ADDRESSLIST* MakePlaces(const char* szCountry)
{
    return new PLACEADDRESSLIST(szCountry);
}

static ADDRESSLIST* MakeStreets(DWORD nMapId, DWORD nPlaceId)
{
    return new STREETADDRESSLIST(nMapId, nPlaceId);
}

void RegisterAddressListModels()
{
    // Static, so the table is still there after this function returns, however long its address is
    // kept.
    static const ADDRESSLISTMAKERS makers = {MakePlaces, MakeStreets};
    GeoDBSetAddressListMakers(&makers);
}

// ---- The map view's makers ----------------------------------------------------------------

static MAPLISTMODEL* MakeStreetModel(DWORD nMapId, DWORD nPlaceId)
{
    // bOwnedByWidget keeps its default here. The address lists clear it, because they hold the
    // model as a member and it must not be deleted on its own.
    return new FINDADDRESSLISTMODELSTREET(nMapId, nPlaceId);
}

static MAPLISTMODEL* MakeCityZipModel(const char* szCountry)
{
    return new FINDADDRESSLISTMODELCITYZIP(szCountry);
}

static MAPLISTMODEL* MakeHistoryModel()
{
    return new HISTORYLISTMODEL;
}

static MAPLISTMODEL* MakeCityHistoryModel()
{
    return new CITYHISTORYLISTMODEL;
}

static MAPLISTMODEL* MakeJunctionModel(int nMapId, int nStreetId, int nStreetIndex)
{
    // The ids arrive as int and are converted back to DWORD without losing bits.
    return new JUNCTIONMODEL(DWORD(nMapId), DWORD(nStreetId), DWORD(nStreetIndex));
}

void FillAddressModelMakers(MAPLISTMODELMAKERS* pMakers)
{
    pMakers->pfnStreets = MakeStreetModel;
    pMakers->pfnCityZip = MakeCityZipModel;
    pMakers->pfnHistory = MakeHistoryModel;
    pMakers->pfnCityHistory = MakeCityHistoryModel;
    pMakers->pfnJunctions = MakeJunctionModel;
}
