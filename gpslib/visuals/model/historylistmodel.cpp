/*
 * Serves two histories of the program state as list rows with text, id and icon. A row number is
 * turned into a history index by each model's Item method, which also does the range check, and
 * texts and icons are built from the entry found there. Settlement rows are looked up in the open
 * map by the stored ids, while destination rows carry their own text. Icons are new sprites made
 * from a sprite file that each model loads at first use, or from an icon list of the active colour
 * profile.
 */
#include "gpslib/visuals/model/historylistmodel.h"

#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/suk7table.h"
#include "gpslib/geodb/ziptable.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/search/recordlist.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/platform/zqmemory.h"

namespace historylistmodel_impl
{

const char* const HISTORY_ICONS = "$historyicons.spr";
const char* const CITY_ICONS = "$settlement_type.spr";

// A new sprite of a UI sprite file (loaded once into *ppShared) in a phase.
ZQSPRITE* UiIcon(ZQUISPRITE** ppShared, const char* szFile, int nPhase)
{
    // The file name counts only while *ppShared is null, so a model must pass the same file each
    // time it uses the same pointer.
    if (!*ppShared) {
        *ppShared = new ZQUISPRITE(szFile);
        (*ppShared)->Load();
    }
    // The phase is set on a new sprite for each call, so rows with different phases can share one
    // loaded file. The caller takes over the new sprite.
    ZQSPRITE* pIcon = new ZQSPRITE(*ppShared);
    pIcon->SetPhase(nPhase);
    return pIcon;
}

COLORPROFILE* ActiveProfile()
{
    return theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
}

// An icon list of the active colour profile, or none.
ZQSPRITE* ProfileIcons(const char* szName)
{
    // The name is looked up first, so a profile without such a list gives null, as does having no
    // active profile.
    COLORPROFILE* p = ActiveProfile();
    return p && p->FindIcon(szName) ? p->GetIconList(szName) : nullptr;
}

// Returns a copy that the caller frees with ZQFree, like the texts from the map tables.
char16_t* MapCountryText(DBFile* pFile)
{
    char szKey[8]; // "_" and the three-letter code
    return WStrDup(theDictionary.Translate(pFile->GetCountryCode(szKey)));
}

} // namespace historylistmodel_impl
using namespace historylistmodel_impl;

// ---- Destinations -------------------------------------------------------------------------

HISTORYLISTMODEL::~HISTORYLISTMODEL()
{
    delete pIcons;
}

int HISTORYLISTMODEL::GetCount()
{
    return theState && theState->pHistory ? theState->pHistory->GetCount() : 0;
}

const HISTORYITEM* HISTORYLISTMODEL::Item(int n)
{
    int nCount = GetCount();
    // With 5 entries, row 0 is index 4 and row 4 is index 0. A count above 0 also proves that
    // theState and its history exist, so they are not tested again.
    return n >= 0 && n < nCount ? theState->pHistory->Get(nCount - 1 - n) : nullptr;
}

const char16_t* HISTORYLISTMODEL::GetItemText(int n)
{
    const HISTORYITEM* pItem = Item(n);
    return pItem ? pItem->GetText() : nullptr;
}

int HISTORYLISTMODEL::GetItemId(int n)
{
    // Mirrors the row without a range check: of 5 entries row 0 gives 4, and row 5 would give -1.
    return GetCount() - 1 - n;
}

// Picks the source and phase from the entry's type alone and loads nothing. Each case that sets a
// phase also sets one of the two names, and GetItemIcon relies on that when it tests only the
// phase.
HISTORYICON HISTORYLISTMODEL::IconOf(const HISTORYITEM* pItem, int nPinPhases)
{
    HISTORYICON icon;
    if (!pItem)
        return icon;
    switch (pItem->GetType()) {
    case 0: {
        auto* pPosition = static_cast<const HISTORYITEM_POSITION*>(pItem);
        // With 9 pin phases, pin 10 gets phase 10 % 8 = 2. At least 2 phases are required, as 1
        // would make the divisor 0.
        if (!pPosition->IsPin()) {
            icon.szFile = HISTORY_ICONS, icon.nPhase = 4;
        } else if (nPinPhases > 1 && pPosition->nPinId >= 0) {
            // The last phase of the pin list is not a pin of its own.
            icon.szProfile = "pins", icon.nPhase = pPosition->nPinId % (nPinPhases - 1);
        }
        break;
    }
    case 1:
        // The entry brings its own phase; a negative one leaves the row without an icon.
        if (pItem->GetIcon() >= 0)
            icon.szProfile = "poi2", icon.nPhase = pItem->GetIcon();
        break;
    case 2:
        icon.szFile = HISTORY_ICONS, icon.nPhase = 2;
        break;
    case 4:
        icon.szFile = HISTORY_ICONS, icon.nPhase = 0;
        break;
    case 5:
        icon.szFile = HISTORY_ICONS, icon.nPhase = 1;
        break;
    case 6:
    case 7:
        icon.szFile = HISTORY_ICONS, icon.nPhase = 3;
        break;
    default:
        // Kind 3 only comes from rows another program version wrote: listed without an icon.
        break;
    }
    return icon;
}

ZQSPRITE* HISTORYLISTMODEL::GetItemIcon(int n)
{
    const HISTORYITEM* pItem = Item(n);
    // The pin list is fetched only for position entries, because only they need its phase count.
    // Without the list the count is 0 and pins show no icon.
    ZQSPRITE* pPins = pItem && pItem->GetType() == 0 ? ProfileIcons("pins") : nullptr;
    HISTORYICON icon = IconOf(pItem, pPins ? pPins->GetPhaseCount() : 0);
    if (icon.nPhase < 0)
        return nullptr;
    if (icon.szFile)
        return UiIcon(&pIcons, icon.szFile, icon.nPhase);
    ZQSPRITE* pList = ProfileIcons(icon.szProfile);
    if (!pList)
        return nullptr;
    // The phase is set on a copy, so the profile's own list stays unchanged for its other users.
    ZQSPRITE* pIcon = new ZQSPRITE(pList);
    pIcon->SetPhase(icon.nPhase);
    return pIcon;
}

// ---- Settlements --------------------------------------------------------------------------

CITYHISTORYLISTMODEL::~CITYHISTORYLISTMODEL()
{
    delete pIcons;
}

int CITYHISTORYLISTMODEL::GetCount()
{
    return theState && theState->pCityHistory ? theState->pCityHistory->GetCount() : 0;
}

const CITYHISTORYITEM* CITYHISTORYLISTMODEL::Item(int n)
{
    int nCount = GetCount();
    return n >= 0 && n < nCount ? theState->pCityHistory->Get(nCount - 1 - n) : nullptr;
}

// A row out of range gives 0.
int CITYHISTORYLISTMODEL::GetItemId(int n)
{
    const CITYHISTORYITEM* pItem = Item(n);
    return pItem ? pItem->nSettlementIndex : 0;
}

int CITYHISTORYLISTMODEL::GetItemAdvId(int n)
{
    const CITYHISTORYITEM* pItem = Item(n);
    return pItem ? pItem->nMapId : 0;
}

const char16_t* CITYHISTORYLISTMODEL::GetItemText(int n)
{
    const CITYHISTORYITEM* pItem = Item(n);
    DBFile* pFile = pItem && theGeoDB ? theGeoDB->FindFileById(DWORD(pItem->nMapId)) : nullptr;
    // Written first, so that the early returns for a missing row, a closed map or an unknown kind
    // of id all show it.
    ZQStrCpyNW(aText, TEXT_CHARS, u"NA");
    if (!pFile)
        return aText;
    // The stored id packs a type and a key; the type chooses the table and the key the entry in
    // it.
    DWORD nId = DWORD(pItem->nSettlementIndex), nKey = ADMIDX_GETKEY(nId);
    char16_t *pFirst = nullptr, *pSecond = nullptr;
    switch (ADMIDX_GETTYPE(nId)) {
    case ADMIDXTYPE_ZIP:
        // Postcode keys start at 1 and the table at 0, so key 1 reads entry 0 and key 0 means no
        // postcode. The other tables take the key unchanged.
        pFirst = nKey && pFile->pZipTable ? pFile->pZipTable->GetText(nKey - 1) : nullptr;
        pSecond = MapCountryText(pFile);
        break;
    case ADMIDXTYPE_SETTLEMENT:
        if (nKey && pFile->pSTables) {
            pFirst = pFile->pSTables->GetName(nKey);
            pSecond = pFile->pSTables->GetFullName(nKey);
        }
        break;
    case ADMIDXTYPE_POI:
        if (pFile->pPoiTable) {
            pFirst = static_cast<POITABLE*>(pFile->pPoiTable)->GetPoiName(nKey);
            pSecond = static_cast<POITABLE*>(pFile->pPoiTable)->GetPoiAddress(nKey);
        }
        break;
    case ADMIDXTYPE_UK7ZIP:
        if (pFile->pSuk7Table) {
            pFirst = pFile->pSuk7Table->GetText(nKey);
            pSecond = static_cast<SUK7TABLE*>(pFile->pSuk7Table)->GetCountryName();
        }
        break;
    default:
        return aText; // a stored id of no kind the search makes
    }
    // A missing part becomes an empty text, so the line feed is there in any case and the second
    // part stays on the second line.
    ZQSNPrintfW(aText, TEXT_CHARS, u"%s\n%s", pFirst ? pFirst : u"", pSecond ? pSecond : u"");
    // Both texts were allocated for this call, whichever case made them.
    ZQFree(pFirst);
    ZQFree(pSecond);
    return aText;
}

// POIs and UK7 postcodes share phase 1.
int CITYHISTORYLISTMODEL::IconPhase(DWORD nSettlementId)
{
    switch (ADMIDX_GETTYPE(nSettlementId)) {
    case ADMIDXTYPE_ZIP:
        return 0;
    case ADMIDXTYPE_SETTLEMENT:
        return 2;
    case ADMIDXTYPE_POI:
    case ADMIDXTYPE_UK7ZIP:
        return 1;
    default:
        return -1;
    }
}

ZQSPRITE* CITYHISTORYLISTMODEL::GetItemIcon(int n)
{
    const CITYHISTORYITEM* pItem = Item(n);
    int nPhase = pItem ? IconPhase(DWORD(pItem->nSettlementIndex)) : -1;
    return nPhase < 0 ? nullptr : UiIcon(&pIcons, CITY_ICONS, nPhase);
}
