/*
 * Collects the named streets meeting a chosen street, sorts them, drops repeated labels and
 * answers list queries about them. The constructor runs Build once, which passes each road from
 * the database through FormatCrossing and keeps a label, a sort key and a junction id per row. Row
 * texts are formatted again on request through the same function, so they need the map to be still
 * open, while labels and ids come from the stored rows. Positions are looked up in the junction's
 * area at call time.
 */
#include "gpslib/visuals/model/junctionmodel.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/roadquery.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/streettable.h"
#include "gpslib/geodb/ziptable.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/search/recordlist.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <vector>

namespace junctionmodel_impl
{

const int CITY_CHARS = 30;
const int ZIP_CHARS = 17;
const int STREET_CHARS = 30;

// A table text in a buffer of its own, cut to nLen characters.
void CutText(char16_t* pText, char16_t* pOut, int nLen)
{
    // Takes ownership of pText: it is copied first and then freed, so callers pass a fresh
    // allocation or null. Null gives an empty string.
    ZQStrCpyNW(pOut, JUNCTIONMODEL::TEXT_CHARS, pText ? pText : u"");
    ZQFree(pText);
    if (ZQStrLenW(pOut) > nLen)
        EllipsizeText(pOut, nLen);
}

// The name of the place row a street was chosen from: a postcode, or a settlement with its
// context.
char16_t* PlaceName(DBFile* pFile, DWORD nPlaceId)
{
    // Key 0 means no place. Postcode keys count from one while the table counts from zero, hence
    // the minus one; settlement keys are used as they are.
    DWORD nKey = ADMIDX_GETKEY(nPlaceId);
    switch (ADMIDX_GETTYPE(nPlaceId)) {
    case ADMIDXTYPE_ZIP:
        return nKey && pFile->pZipTable ? pFile->pZipTable->GetText(nKey - 1) : nullptr;
    case ADMIDXTYPE_SETTLEMENT: {
        if (!nKey || !pFile->pSTables)
            return nullptr;
        char16_t* p = pFile->pSTables->GetLongText(nKey);
        if (p && p[0])
            return p;
        // An empty long text is still an allocation, so it is freed before the plain name takes
        // its place. The caller frees whichever is returned.
        ZQFree(p);
        return pFile->pSTables->GetName(nKey);
    }
    default:
        // Only postcodes and settlements have streets; anything else names no place.
        return nullptr;
    }
}

// A formatted address as a row shows it: the cut mark a missing house number leaves becomes
// a blank, and no line holds doubled, leading or trailing blanks.
void TidyAddress(char16_t* pText)
{
    // Compacts in place: n is the write position and never passes the read position i. For example
    // "A", two blanks, a line break, a blank and "B" become "A", a line break and "B".
    int n = 0;
    for (int i = 0; pText[i]; i++) {
        char16_t c = pText[i] == ADDRESS_CUT_MARK ? u' ' : pText[i];
        bool bLineStart = n == 0 || pText[n - 1] == u'\n';
        if (c == u' ' && (bLineStart || pText[n - 1] == u' '))
            continue;
        // The blank before a line break was already written when the break is met, so it has to be
        // taken back here.
        if (c == u'\n')
            while (n > 0 && pText[n - 1] == u' ')
                n--;
        pText[n++] = c;
    }
    while (n > 0 && pText[n - 1] == u' ')
        n--;
    pText[n] = 0;
}

// The position the list falls back on: the vehicle's, else the route start.
GEOCOORD CurrentPosition()
{
    if (!theState)
        return GEOCOORD(0, 0);
    ZQPOINT p = theState->bGpsFixValid ? theState->ptGpsPosition : theState->ptStartPosition;
    return GEOCOORD(p.x, p.y);
}

} // namespace junctionmodel_impl
using namespace junctionmodel_impl;

bool JUNCTIONMODEL::FormatCrossing(DWORD nMapId, DWORD nStreetId, DWORD nStreet, char16_t* pOut,
                                   int nTemplate)
{
    // Emptied before the first check, so a failed call leaves an empty string and not the previous
    // text.
    pOut[0] = 0;
    DBFile* pFile = theGeoDB ? theGeoDB->FindFileById(nMapId) : nullptr;
    if (!pFile || !pFile->pStreetTable)
        return false;
    NAMETABLE* pStreets = pFile->pStreetTable;
    char16_t aCity[TEXT_CHARS], aZip[TEXT_CHARS], aStreet[TEXT_CHARS];
    CutText(pStreets->GetText(nStreet, STREETTEXT_SETTLEMENTS), aCity, CITY_CHARS);
    // The limit equals the longest text the buffer holds, so the place name used as a fallback is
    // not shortened further.
    if (!aCity[0])
        CutText(PlaceName(pFile, nStreetId), aCity, TEXT_CHARS - 1);
    CutText(pStreets->GetText(nStreet, STREETTEXT_POSTCODES), aZip, ZIP_CHARS);
    char16_t* pStored = pStreets->GetText(nStreet, STREETTEXT_NAME1);
    // CutText frees its argument, so it gets a duplicate of the local name; pStored remains ours
    // to free on the next line.
    CutText(pStored ? WStrDup(pFile->GetLocalName(pStored, 0)) : nullptr, aStreet, STREET_CHARS);
    ZQFree(pStored);
    char16_t* pType = pStreets->GetText(nStreet, STREETTEXT_TYPE);
    // A street with a type but no name still gets a text, yet the result is false. Build skips
    // such a street, while the constructor ignores the result and can show the text as title.
    if (aStreet[0] || (pType && pType[0]))
        TidyAddress(FormatAddress(aCity, aZip, aStreet, pType, u"", pOut, TEXT_CHARS, nTemplate));
    ZQFree(pType);
    return aStreet[0] != 0;
}

JUNCTIONMODEL::JUNCTIONMODEL(DWORD _nMapId, DWORD _nStreetId, DWORD _nStreetIndex)
    : nMapId(_nMapId), nStreetId(_nStreetId), nStreetIndex(_nStreetIndex)
{
    SetModelKind(MODEL_KIND);
    Build();
    FormatCrossing(nMapId, nStreetId, nStreetIndex, aTitle, ADDRESS_ONE_LINE);
}

JUNCTIONMODEL::~JUNCTIONMODEL()
{
    // The rows are plain structs holding raw pointers, so their strings and keys are released here
    // by hand.
    for (int i = 0; i < lCrossings.GetCount(); i++) {
        ZQFree(lCrossings[i].pAddress);
        ZQFree(lCrossings[i].pLabel);
        ZQFree(lCrossings[i].pKey);
    }
}

void JUNCTIONMODEL::Build()
{
    DBFile* pFile = theGeoDB ? theGeoDB->FindFileById(nMapId) : nullptr;
    if (!pFile || !pFile->pStreetTable)
        return; // a map that is no longer open has no crossings to offer
    valuelistof<CROSSROAD> lRoads;
    theGeoDB->GetCrossingRoads(theGeoDB->GetFileIndex(pFile), nStreetIndex, &lRoads);
    const INDEXER* pIndexer = theGeoDB->pIndexer;
    std::vector<CROSSING> aFound;
    for (int i = 0; i < lRoads.GetCount(); i++) {
        char16_t aAddress[TEXT_CHARS];
        DWORD nStreet = lRoads[i].nRoadId;
        if (!FormatCrossing(nMapId, nStreetId, nStreet, aAddress, ADDRESS_TWO_LINES))
            continue;
        CROSSING c{nStreet, lRoads[i].nJunctionId, WStrDup(aAddress), nullptr, nullptr};
        if (aAddress[0]) {
            char16_t* pStored = pFile->pStreetTable->GetText(nStreet, STREETTEXT_NAME1);
            char16_t* pType = pFile->pStreetTable->GetText(nStreet, STREETTEXT_TYPE);
            char16_t aLabel[TEXT_CHARS];
            ZQSNPrintfW(aLabel, TEXT_CHARS, u"%s %s", pFile->GetLocalName(pStored, 0),
                        pType ? pType : u"");
            ZQFree(pStored);
            ZQFree(pType);
            c.pLabel = WStrDup(aLabel);
        } else {
            c.pLabel = WStrDup(aAddress);
        }
        // The key is made from the label, not the address, so rows sort by street name and not by
        // place.
        c.pKey = pIndexer ? pIndexer->MapString(c.pLabel) : nullptr;
        aFound.push_back(c);
    }
    // Without an indexer no row has a key, nothing compares as less, and the stable sort keeps the
    // database's order.
    std::stable_sort(aFound.begin(), aFound.end(), [](const CROSSING& a, const CROSSING& b) {
        return a.pKey && b.pKey && CompareCodes(a.pKey, b.pKey) < 0;
    });
    // One row per crossing street: a street that meets the chosen one twice is listed once.
    for (const CROSSING& c : aFound) {
        // Equal labels stay in database order after the stable sort, so the first one found
        // supplies the row's street and junction. Different road ids with the same label also
        // merge into one row.
        bool bKeep = c.pLabel && c.pLabel[0];
        for (int i = 0; bKeep && i < lCrossings.GetCount(); i++)
            bKeep = ZQStrCmpW(lCrossings[i].pLabel, c.pLabel) != 0;
        if (bKeep) {
            // The list takes over the three pointers with the copied struct; only a dropped
            // crossing is freed below.
            lCrossings.Add(c);
            continue;
        }
        ZQFree(c.pAddress);
        ZQFree(c.pLabel);
        ZQFree(c.pKey);
    }
}

const char16_t* JUNCTIONMODEL::GetItemLabel(int n)
{
    return n >= 0 && n < GetCount() ? lCrossings[n].pLabel : nullptr;
}

const char16_t* JUNCTIONMODEL::GetItemText(int n)
{
    if (n < 0 || n >= GetCount())
        return nullptr;
    // Every call overwrites aText, so the returned pointer holds this row's text only until the
    // next call.
    FormatCrossing(nMapId, nStreetId, lCrossings[n].nStreet, aText, ADDRESS_TWO_LINES);
    return aText;
}

int JUNCTIONMODEL::GetItemId(int n)
{
    // A row outside the list gets its own number back, not a junction id.
    return n >= 0 && n < GetCount() ? int(lCrossings[n].nJunction) : n;
}

void JUNCTIONMODEL::GetItemPosition(GEOCOORD* pOut, int n)
{
    DBFile* pFile = theGeoDB ? theGeoDB->FindFileById(nMapId) : nullptr;
    if (n < 0 || n >= GetCount() || !pFile) {
        *pOut = CurrentPosition();
        return;
    }
    DWORD nJunction = lCrossings[n].nJunction;
    // The high 16 bits pick the area and the low 16 the junction in it: 0x00030012 is junction 18
    // of area 3. The index is checked against the area's count before use.
    HELD<AREA> area(theGeoDB, theGeoDB->GetArea(theGeoDB->GetFileIndex(pFile), nJunction >> 16));
    if (!area || int(nJunction & 0xFFFF) >= area->nJuncNum) {
        *pOut = CurrentPosition();
        return;
    }
    *pOut = area->GetJunction(int(nJunction & 0xFFFF))->gc_Pos;
}
