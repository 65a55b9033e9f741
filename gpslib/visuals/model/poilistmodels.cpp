// The POI browsing lists: built complete from the POI type table and the category tree of the
// maps around the map cursor, the user POI container and the POI visibility data.
#include "gpslib/visuals/model/poilistmodels.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/poicsv.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/poivisdata.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/poimanager/poicategorytree.h"
#include "gpslib/poimanager/poimanager.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/visuals/maplayer/poiview.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace
{

// Copies at most POILIST_TEXT_CHARS - 1 characters; longer names are cut.
const char16_t* KeepText(char16_t* aOut, const char16_t* pText)
{
    // A null text gives an empty string. The index stops at 255 at the latest, which leaves the
    // last place for the terminator. The buffer itself is returned, so callers can pass the result
    // straight on.
    int n = 0;
    for (; pText && pText[n] && n < POILIST_TEXT_CHARS - 1; n++)
        aOut[n] = pText[n];
    aOut[n] = 0;
    return aOut;
}

// The picture is loaded when the first icon is asked for, so that rows can be read without it.
ZQUISPRITE* LoadSprite(const char* szName)
{
    return new ZQUISPRITE(szName);
}

ZQSPRITE* CopyIcon(const ZQSPRITE* pSprite, int nPhase)
{
    // A null pBase means that no picture is loaded, and a negative phase is how the models say
    // that a row has no icon. The phase is set on a copy because the source sprite serves all
    // rows.
    if (!pSprite || !pSprite->pBase || nPhase < 0)
        return nullptr;
    ZQSPRITE* pIcon = new ZQSPRITE(pSprite);
    pIcon->SetPhase(nPhase);
    return pIcon;
}

ZQSPRITE* IconOf(ZQUISPRITE* pSprite, int nPhase)
{
    if (!pSprite || nPhase < 0)
        return nullptr;
    // Loads on first use. If the load leaves pBase null, CopyIcon returns null and the next
    // request tries again.
    if (!pSprite->pBase)
        pSprite->Load();
    return CopyIcon(pSprite, nPhase);
}

POICSV* TakeTypes()
{
    // Every table taken here has to go back through GiveBack. Rows found in it are borrowed, so a
    // model that keeps them keeps the table too.
    return theGeoDB ? theGeoDB->GetPOICSV() : nullptr;
}

void GiveBack(POICSV* pTypes)
{
    // Null is accepted, so callers can give back whatever TakeTypes returned without testing it.
    if (pTypes && theGeoDB)
        theGeoDB->ReleaseObject(pTypes);
}

POICATEGORYTREE* TreeAroundCursor(const ZQMAPLAYER* pMap, int bWholeSet)
{
    // Without a map layer the search is centred on 0, 0. The caller owns the returned tree.
    const int32_t x = pMap ? pMap->gcCursor.x : 0, y = pMap ? pMap->gcCursor.y : 0;
    return POIMANAGER::BuildCategoryTreeAround(x, y, bWholeSet ? 0 : POILIST_AROUND_METRES);
}

int StateInt(ZQUIVAR* pVar)
{
    // Without a state the answer is -1, which matches none of the levels 1 to 3 and is not the
    // user category 100.
    return theState ? APPSTATE::IntegerOf(pVar) : -1;
}

} // namespace

// ---- Categories ----------------------------------------------------------------------------

POICATEGORYLISTMODEL::POICATEGORYLISTMODEL(ZQMAPLAYER* pMapLayer, int bWholeSet) : pMap(pMapLayer)
{
    SetModelKind(POILIST_KIND_CATEGORIES);
    pSprite = LoadSprite("poi_cat.spr");
    pTypes = TakeTypes();
    pTree = TreeAroundCursor(pMap, bWholeSet);
    // Rows follow the order of the tree's categories. For each one the first type row of that
    // category supplies name and icon, and the break keeps it to one row. Category 0 is left out,
    // and so is a category without a type row. Without the type table the list holds "My POI"
    // alone.
    for (int c = 0; pTypes && c < pTree->lNodes.GetCount(); c++) {
        const int nId = pTree->lNodes[c]->nCategory;
        for (int r = 0; r < pTypes->lRecs.GetCount(); r++) {
            POICSVREC* pRow = pTypes->lRecs[r];
            if (pRow->nGroup == nId && pRow->nGroup != 0) {
                lRows.Add(pRow);
                break;
            }
        }
    }
}

POICATEGORYLISTMODEL::~POICATEGORYLISTMODEL()
{
    // The rows are records of the type table, so the list is emptied before the table is given
    // back.
    lRows.Clear();
    delete pTree;
    GiveBack(pTypes);
    delete pSprite;
}

int POICATEGORYLISTMODEL::GetCount()
{
    // The extra one is "My POI", which has no record in lRows. Elsewhere row n therefore reads
    // lRows[n - 1]: row 3 is lRows[2].
    return lRows.GetCount() + 1;
}

const char16_t* POICATEGORYLISTMODEL::GetItemLabel(int n)
{
    if (n == 0)
        return theDictionary.Translate("My POI");
    if (n < 1 || n >= GetCount())
        return nullptr;
    return theDictionary.Translate(lRows[n - 1]->szGroupName);
}

const char16_t* POICATEGORYLISTMODEL::GetItemText(int n)
{
    const char16_t* pText = GetItemLabel(n);
    // Copied into the model's own buffer, so the text does not depend on what the dictionary does
    // with its own afterwards.
    return pText ? KeepText(aText, pText) : nullptr;
}

int POICATEGORYLISTMODEL::GetItemId(int n)
{
    if (n == 0)
        return POILIST_USER_CATEGORY;
    // A row out of range returns its own number, not an error value.
    return n >= 1 && n < GetCount() ? lRows[n - 1]->nGroup : n;
}

int POICATEGORYLISTMODEL::GetItemIconPhase(int n)
{
    if (n == 0)
        return 0;
    // The -1 for a row out of range makes IconOf return no icon.
    return n >= 1 && n < GetCount() ? lRows[n - 1]->nIcon : -1;
}

ZQSPRITE* POICATEGORYLISTMODEL::GetItemIcon(int n)
{
    return IconOf(pSprite, GetItemIconPhase(n));
}

// ---- Groups --------------------------------------------------------------------------------

POIGROUPLISTMODEL::POIGROUPLISTMODEL(ZQMAPLAYER* pMapLayer, int nCat, int bEditing)
    : nCategory(nCat), pMap(pMapLayer)
{
    SetModelKind(POILIST_KIND_GROUPS);
    pSprite = LoadSprite("gfx/poi50x50.spr");
    // A non-null plUserGroups marks the user mode for the other methods. An empty list stands in
    // when there is no container, so the mode still holds. The type table and the tree are not
    // needed here and stay null.
    if (nCategory == POILIST_USER_CATEGORY) {
        plUserGroups =
            thePOIContainer ? thePOIContainer->GetGroups(bEditing) : new listof<WPOIGROUP>(0);
        return;
    }
    pTypes = TakeTypes();
    pTree = TreeAroundCursor(pMap, 0);
    if (!pTypes)
        return;
    // For editing, the groups come straight from the type table in its order, whether or not the
    // maps nearby contain any such POI.
    if (bEditing) {
        for (int r = 0; r < pTypes->lRecs.GetCount(); r++)
            if (pTypes->lRecs[r]->nGroup == nCategory)
                lRows.Add(pTypes->lRecs[r]);
        return;
    }
    // Otherwise the tree decides which groups appear and in what order, and the type table
    // supplies their rows. A category absent from the tree gives an empty list. There is no break,
    // so each type row that matches the pair is added.
    const POICATEGORYNODE* pNode = pTree->FindCategory(nCategory);
    for (int g = 0; pNode && g < pNode->lGroups.GetCount(); g++) {
        const int nGroupId = pNode->lGroups[g]->nGroup;
        for (int r = 0; r < pTypes->lRecs.GetCount(); r++) {
            POICSVREC* pRow = pTypes->lRecs[r];
            if (pRow->nGroup == nCategory && pRow->nSubgroup == nGroupId)
                lRows.Add(pRow);
        }
    }
}

POIGROUPLISTMODEL::~POIGROUPLISTMODEL()
{
    // Cleared while the type table is still held, since the rows belong to it.
    lRows.Clear();
    delete plUserGroups; // the groups stay the container's
    delete pTree;
    GiveBack(pTypes);
    delete pSprite;
}

int POIGROUPLISTMODEL::GetCount()
{
    return plUserGroups ? plUserGroups->GetCount() : lRows.GetCount();
}

const char16_t* POIGROUPLISTMODEL::GetItemLabel(int n)
{
    if (n < 0 || n >= GetCount())
        return nullptr;
    // The user's own group names are shown as stored; only names from the type table go through
    // the dictionary.
    if (plUserGroups)
        return plUserGroups->Get(n)->szName;
    return theDictionary.Translate(lRows[n]->szSubgroupName);
}

const char16_t* POIGROUPLISTMODEL::GetItemText(int n)
{
    if (n < 0 || n >= GetCount())
        return nullptr;
    const char16_t* pText = GetItemLabel(n);
    // A group without a name gives an empty text, while null is kept for rows that do not exist.
    return KeepText(aText, pText ? pText : u"");
}

int POIGROUPLISTMODEL::GetItemId(int n)
{
    if (n < 0 || n >= GetCount())
        return n;
    // FIXME: a group's id is its object until groups get handles that fit a script integer.
    if (plUserGroups)
        return int(plUserGroups->Get(n)->GetID());
    return lRows[n]->nSubgroup;
}

int POIGROUPLISTMODEL::GetItemIconPhase(int n)
{
    if (n < 0 || n >= GetCount())
        return -1;
    return plUserGroups ? int(plUserGroups->Get(n)->nIcon) : lRows[n]->nIcon;
}

ZQSPRITE* POIGROUPLISTMODEL::GetItemIcon(int n)
{
    return IconOf(pSprite, GetItemIconPhase(n));
}

// ---- Brands --------------------------------------------------------------------------------

namespace
{

// Whether the text is "Other" in any letter case (the name is ASCII: ASCII folding does).
bool IsOther(const char16_t* pText)
{
    const char16_t* pOther = POIBRAND_OTHER;
    // Upper case is folded by adding 32, so 'O' (79) becomes 'o' (111). The text must not be null.
    for (; *pText && *pOther; pText++, pOther++) {
        char16_t a = *pText >= u'A' && *pText <= u'Z' ? char16_t(*pText + 32) : *pText;
        char16_t b = *pOther >= u'A' && *pOther <= u'Z' ? char16_t(*pOther + 32) : *pOther;
        if (a != b)
            return false;
    }
    // Both texts must end together; otherwise a longer word that merely starts with the name would
    // match.
    return *pText == 0 && *pOther == 0;
}

// The shown name: "Other" in any case is translated, every other brand shown as stored.
const char16_t* ShownBrand(const POIBRAND* pBrand)
{
    if (IsOther(pBrand->pName))
        return theDictionary.TranslateW(pBrand->pName);
    return pBrand->pName;
}

// Sorts the tree's list in place by the shown names' collation codes.
void SortBrands(listof<POIBRAND>* plBrands)
{
    // Without an indexer there are no collation codes, and the brands keep the tree's order.
    const INDEXER* pIndexer = theGeoDB ? theGeoDB->pIndexer : nullptr;
    if (!pIndexer)
        return;
    // The codes are computed once per brand before sorting, not in each comparison. They are made
    // from the shown name, so a translated "Other" sorts where its translation belongs.
    std::vector<std::pair<DWORD*, POIBRAND*>> a;
    for (int i = 0; i < plBrands->GetCount(); i++)
        a.push_back({pIndexer->MapString(ShownBrand(plBrands->Get(i))), plBrands->Get(i)});
    // A stable sort, so brands with equal codes keep the order they had in the tree.
    std::stable_sort(a.begin(), a.end(), [](const auto& x, const auto& y) {
        return CompareCodes(x.first, y.first) < 0;
    });
    // The list owns the brands: each is taken out without deleting it and put back in order.
    while (plBrands->GetCount())
        plBrands->RemoveItem(plBrands->Get(0));
    // MapString's codes are needed until the sort is over, so they are freed only here.
    for (auto& entry : a) {
        plBrands->Add(entry.second);
        ZQFree(entry.first);
    }
}

} // namespace

POIBRANDLISTMODEL::POIBRANDLISTMODEL(ZQMAPLAYER* pMapLayer, int nCat, int nGrp)
    : nCategory(nCat), nGroup(nGrp), pMap(pMapLayer)
{
    SetModelKind(POILIST_KIND_BRANDS);
    pSprite = LoadSprite("gfx/poi50x50.spr");
    pTree = TreeAroundCursor(pMap, 0);
    // User POIs and an unset category or group have no brands: plBrands stays null, which GetCount
    // reports as 0 rows.
    if (nCategory == POILIST_USER_CATEGORY || nCategory == -1 || nGroup == -1)
        return;
    // The list belongs to the tree and is sorted in place, so the tree has to live as long as the
    // model.
    plBrands = pTree->FindBrands(nCategory, nGroup);
    if (plBrands)
        SortBrands(plBrands);
    POICSV* pTypes = TakeTypes();
    const POICSVREC* pRow = pTypes ? pTypes->Find(nCategory, nGroup) : nullptr;
    // One icon serves all brands of the group, so only its phase is kept. It must be read before
    // the table is given back, because pRow points into it.
    nIconPhase = pRow ? pRow->nIcon : -1;
    GiveBack(pTypes);
}

POIBRANDLISTMODEL::~POIBRANDLISTMODEL()
{
    // Takes the brands with it; plBrands must not be deleted separately.
    delete pTree;
    delete pSprite;
}

int POIBRANDLISTMODEL::GetCount()
{
    return plBrands ? plBrands->GetCount() : 0;
}

const char16_t* POIBRANDLISTMODEL::GetBrandName(int n) const
{
    // The label and icon methods use this as their range test, so a brand whose stored name is
    // null is treated like a row that does not exist.
    return plBrands && n >= 0 && n < plBrands->GetCount() ? plBrands->Get(n)->pName : nullptr;
}

const char16_t* POIBRANDLISTMODEL::GetItemLabel(int n)
{
    if (!GetBrandName(n))
        return nullptr;
    // Shows the translated form, unlike GetBrandName. The buffer is reused by the next call.
    return KeepText(aText, ShownBrand(plBrands->Get(n)));
}

const char16_t* POIBRANDLISTMODEL::GetItemText(int n)
{
    return GetItemLabel(n);
}

int POIBRANDLISTMODEL::GetItemIconPhase(int n)
{
    return GetBrandName(n) ? nIconPhase : -1;
}

ZQSPRITE* POIBRANDLISTMODEL::GetItemIcon(int n)
{
    return IconOf(pSprite, GetItemIconPhase(n));
}

// ---- Visibility ----------------------------------------------------------------------------

// The view is not read: every level's rows come from the primary model or the state.
POIVISIBILITYMODEL::POIVISIBILITYMODEL(ZQMAPLAYER*, const listof<POICSVREC>* plPrimary,
                                       int bEditing)
{
    SetModelKind(POILIST_KIND_VISIBILITY);
    pSprite = LoadSprite("$poi_visibility.spr");
    pTypes = TakeTypes();
    // Copies the pointers, not the records. They stay in lRows until the destructor clears it,
    // just before pTypes is given back.
    for (int i = 0; plPrimary && i < plPrimary->GetCount(); i++)
        lRows.Add(plPrimary->Get(i));
    // Fetched whatever the current level is, because the level is read again on each call and may
    // become the user's groups later.
    plUserGroups =
        thePOIContainer ? thePOIContainer->GetGroups(bEditing) : new listof<WPOIGROUP>(0);
}

POIVISIBILITYMODEL::~POIVISIBILITYMODEL()
{
    lRows.Clear();
    delete plUserGroups;
    GiveBack(pTypes);
    delete pSprite;
}

// The icons answer for the rows of the level's model; any other item question is a bug.
const char16_t* POIVISIBILITYMODEL::GetItemLabel(int)
{
    ZQASSERT(FALSE);
    return nullptr;
}

const char16_t* POIVISIBILITYMODEL::GetItemText(int)
{
    ZQASSERT(FALSE);
    return nullptr;
}

int POIVISIBILITYMODEL::GetItemId(int)
{
    ZQASSERT(FALSE);
    return 0;
}

int POIVISIBILITYMODEL::GetItemIconPhase(int)
{
    ZQASSERT(FALSE);
    return -1;
}

int POIVISIBILITYMODEL::GetCount()
{
    // The level is read at each call, so the count follows the state without the model being
    // rebuilt. Without a state it counts as level 0 and takes the default branch.
    switch (theState ? StateInt(&theState->nActPOILevel) : 0) {
    case 1:
        return lRows.GetCount() + 1;
    case 2:
        return StateInt(&theState->nCurPoiCat) == POILIST_USER_CATEGORY ? plUserGroups->GetCount()
                                                                        : lRows.GetCount();
    default:
        return INT_MAX; // every row shows the current group's state
    }
}

bool POIVISIBILITYMODEL::PairOf(int n, int* pCategory, intptr_t* pGroup) const
{
    // The outputs count only when the result is true: at level 2 the category may already be
    // written when a row out of range returns false.
    if (!theState || n < 0)
        return false;
    switch (StateInt(&theState->nActPOILevel)) {
    case 1:
        // Level 1 mirrors the category list, with "My POI" first and the others shifted by one.
        // Group -1 goes with a whole category. With 3 type rows, n from 1 to 3 is valid, and n = 4
        // fails because 4 - 1 is not below 3.
        if (n == 0) {
            *pCategory = POILIST_USER_CATEGORY, *pGroup = -1;
            return true;
        }
        if (n - 1 >= lRows.GetCount())
            return false;
        *pCategory = lRows[n - 1]->nGroup, *pGroup = -1;
        return true;
    case 2:
        *pCategory = StateInt(&theState->nCurPoiCat);
        // User groups are identified by GetID and not by a subgroup number, which is why the group
        // is an intptr_t.
        if (*pCategory == POILIST_USER_CATEGORY) {
            if (n >= plUserGroups->GetCount())
                return false;
            *pGroup = plUserGroups->Get(n)->GetID();
            return true;
        }
        if (n >= lRows.GetCount())
            return false;
        *pGroup = lRows[n]->nSubgroup;
        return true;
    // The row number plays no part here beyond not being negative: each row gets the pair from the
    // state.
    case 3:
        *pCategory = StateInt(&theState->nCurPoiCat);
        *pGroup = StateInt(&theState->nCurPoiGroup);
        return true;
    default:
        return false;
    }
}

ZQSPRITE* POIVISIBILITYMODEL::GetItemIcon(int n)
{
    if (pSprite && !pSprite->pBase)
        pSprite->Load();
    if (!pSprite || !pSprite->pBase)
        return nullptr;
    // Each row gets its own copy, so setting its phase leaves the other rows alone.
    ZQSPRITE* pIcon = new ZQSPRITE(pSprite);
    int nCategory = 0;
    intptr_t nGroup = 0;
    // The stored state is used directly as the phase. When the row has no pair or there is no
    // visibility data, the icon is still returned, with the phase it was copied with.
    if (PairOf(n, &nCategory, &nGroup) && theGeoDB && theGeoDB->pPoiVisData)
        pIcon->SetPhase(theGeoDB->pPoiVisData->GetState(nCategory, nGroup));
    return pIcon;
}

// ---- POIs at the cursor --------------------------------------------------------------------

POILISTONMAPMODEL::POILISTONMAPMODEL(listof<CURSORITEM>* pl) : plItems(pl) {}

int POILISTONMAPMODEL::GetCount()
{
    // The item list is borrowed and not deleted by this model, so it must outlive it. The extra
    // row is "New", whose index equals the item count: with 3 items, rows 0 to 2 are items and row
    // 3 is "New".
    return plItems->GetCount() + 1;
}

const char16_t* POILISTONMAPMODEL::GetItemText(int n)
{
    if (n == plItems->GetCount())
        return theDictionary.Translate("New");
    if (n < 0 || n > plItems->GetCount())
        return nullptr;
    const CURSORITEM* pItem = plItems->Get(n);
    // An item with a null or empty name shows its pText instead; if that is null too, KeepText
    // gives an empty text.
    return KeepText(aText, pItem->pName && pItem->pName[0] ? pItem->pName : pItem->pText);
}

int POILISTONMAPMODEL::IconPhase(const CURSORITEM* pItem) const
{
    // An item with a label takes its icon from there. One without is looked up through its file,
    // its POI record and then its type row, and a gap anywhere on that path gives -1, no icon.
    if (pItem->pLabel)
        return int(pItem->pLabel->nIcon);
    if (!theGeoDB || pItem->nFileId < 0 || pItem->nFileId >= theGeoDB->lDBFiles.GetCount())
        return -1;
    auto* pTable = static_cast<POITABLE*>(theGeoDB->lDBFiles[pItem->nFileId]->pPoiTable);
    // The record is handed over by GetPoi and has to be deleted here, after its group and subgroup
    // have been used.
    POIRECORD* pPoi = pTable ? pTable->GetPoi(pItem->nId) : nullptr;
    if (!pPoi)
        return -1;
    POICSV* pTypes = TakeTypes();
    const POICSVREC* pRow = pTypes ? pTypes->Find(pPoi->nGroupId, pPoi->nSubGroup) : nullptr;
    // Copied out before the table is given back, since pRow points into it.
    const int nPhase = pRow ? pRow->nIcon : -1;
    GiveBack(pTypes);
    delete pPoi;
    return nPhase;
}

ZQSPRITE* POILISTONMAPMODEL::GetItemIcon(int n)
{
    COLORPROFILE* pProfile = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
    // The list is asked for only when the active profile has an icon of that name. The sprite
    // stays the profile's, and rows get copies. Without it, every row goes without an icon.
    ZQSPRITE* pIcons =
        pProfile && pProfile->FindIcon("poi2") ? pProfile->GetIconList("poi2") : nullptr;
    if (n == plItems->GetCount())
        return CopyIcon(pIcons, POILIST_NEW_PHASE);
    if (n < 0 || n > plItems->GetCount())
        return nullptr;
    return CopyIcon(pIcons, IconPhase(plItems->Get(n)));
}

int POILISTONMAPMODEL::GetSelectedId(int nSelected) const
{
    // The upper bound is inclusive because "New" is a valid choice here.
    ZQASSERT(nSelected >= 0 && nSelected <= plItems->nCount);
    return nSelected == plItems->GetCount() ? 0 : plItems->Get(nSelected)->nKind;
}

CURSORITEM* POILISTONMAPMODEL::GetRow(int nSelected) const
{
    // The bound is strict, unlike in GetSelectedId: "New" has no item behind it, so callers must
    // rule that row out first.
    ZQASSERT(nSelected >= 0 && nSelected < plItems->nCount);
    return plItems->Get(nSelected);
}

void RegisterPoiListModels()
{
    // The braces set all members to null, so only the maker assigned below is filled in.
    MAPLISTMODELMAKERS makers{};
    // The lambda captures nothing, so it converts to a plain function pointer. Each call creates a
    // new model over the given list and hands it to the caller.
    makers.pfnPoisOnMap = [](listof<CURSORITEM>* pl) -> MAPLISTMODEL* {
        return new POILISTONMAPMODEL(pl);
    };
    MapViewAddListModelMakers(&makers);
}
