/*
 * Serves two list models: a menu that owns its translated texts and sorts them at each insertion,
 * and a waypoint list that stores nothing and asks the planner at each call. Menu lookups go
 * through one bounds check whose null result becomes the empty answer.
 */
#include "gpslib/visuals/model/tripmodels.h"

#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>

// ---- ADVLISTPARAMSMODEL -------------------------------------------------------------------

ADVLISTPARAMSMODEL::ENTRY::~ENTRY()
{
    ZQFree(pText);
}

ADVLISTPARAMSMODEL::ADVLISTPARAMSMODEL(const char* szIconList) : pIconList(nullptr)
{
    // Without a database or an active profile pIconList stays null, and every entry is then shown
    // without an icon.
    COLORPROFILE* pProfile = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
    if (szIconList && szIconList[0] && pProfile)
        pIconList = pProfile->GetIconList(szIconList);
}

ADVLISTPARAMSMODEL::~ADVLISTPARAMSMODEL() = default;

// Wide characters by code; a missing text ties with every other.
static bool TextBefore(const char16_t* pA, const char16_t* pB)
{
    if (!pA || !pB)
        return false;
    return ZQStrCmpW(pA, pB) < 0;
}

void ADVLISTPARAMSMODEL::AddItem(const char* szKey, int nId, int nIconPhase,
                                 ZQUISTATE* pTargetState)
{
    auto* pEntry = new ENTRY;
    // The entry needs a copy of its own, because its destructor frees the text.
    pEntry->pText = WStrDup(theDictionary.Translate(szKey));
    pEntry->nId = nId;
    pEntry->nIconPhase = nIconPhase;
    pEntry->pTargetState = pTargetState;
    lEntries.Add(pEntry);
    // Taken after Add, since growing the list may move the array.
    ENTRY** ppFirst = lEntries.pItems;
    // Only the pointers move, and equal texts keep their insertion order. Rows shift with each
    // insertion: adding "B" and then "A" moves "B" from row 0 to row 1.
    std::stable_sort(ppFirst, ppFirst + lEntries.GetCount(),
                     [](const ENTRY* a, const ENTRY* b) { return TextBefore(a->pText, b->pText); });
}

const ADVLISTPARAMSMODEL::ENTRY* ADVLISTPARAMSMODEL::Entry(int nRow) const
{
    return nRow >= 0 && nRow < lEntries.GetCount() ? lEntries[nRow] : nullptr;
}

ZQUISTATE* ADVLISTPARAMSMODEL::GetTargetState(int nRow) const
{
    const ENTRY* pEntry = Entry(nRow);
    return pEntry ? pEntry->pTargetState : nullptr;
}

const char16_t* ADVLISTPARAMSMODEL::GetItemText(int nIndex)
{
    const ENTRY* pEntry = Entry(nIndex);
    return pEntry && pEntry->pText ? pEntry->pText : u"";
}

int ADVLISTPARAMSMODEL::GetItemId(int nIndex)
{
    const ENTRY* pEntry = Entry(nIndex);
    return pEntry ? pEntry->nId : 0;
}

ZQSPRITE* ADVLISTPARAMSMODEL::GetItemIcon(int nIndex)
{
    const ENTRY* pEntry = Entry(nIndex);
    if (!pEntry || pEntry->nIconPhase == -1 || !pIconList)
        return nullptr;
    // Each call makes a new sprite, so setting the phase leaves the profile's shared icon list
    // untouched.
    auto* pIcon = new ZQSPRITE(pIconList);
    pIcon->SetPhase(pEntry->nIconPhase);
    return pIcon;
}

// ---- AdvNavModel --------------------------------------------------------------------------

// The planner's waypoints in route order; null while it has none.
static listof<WAYPOINT>* Waypoints(ALGORITHMSERVICE* pPlanner)
{
    FINDPATHRESULTVIEW view;
    if (!pPlanner || !pPlanner->GetRouteResult(&view))
        return nullptr;
    return view.plWaypoints;
}

AdvNavModel::~AdvNavModel()
{
    // Cleared only while it still names this model; a successor already stored there is kept.
    if (ppKeeper && *ppKeeper == this)
        *ppKeeper = nullptr;
}

int AdvNavModel::GetCount()
{
    listof<WAYPOINT>* pList = Waypoints(pAlgorithm);
    return pList ? pList->GetCount() : 0;
}

const char16_t* AdvNavModel::GetItemText(int nIndex)
{
    listof<WAYPOINT>* pList = Waypoints(pAlgorithm);
    // Checked against the list fetched just now, as the route may have shrunk since the caller
    // asked for the count.
    if (!pList || nIndex < 0 || nIndex >= pList->GetCount())
        return u"";
    const char16_t* pText = (*pList)[nIndex]->wName2;
    return pText ? pText : u"";
}
