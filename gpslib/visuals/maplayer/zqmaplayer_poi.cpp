// The POI models the label pass asks for: the per-type table of model types the model list
// names, and the requests the model renderer turns into models and drops when out of range.
#include "gpslib/visuals/maplayer/zqmaplayer.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/poicsv.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/poimanager/userpoi/kmlmodel.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/renderer/modelrenderer.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/zqmemory.h"

// Keeps the list of POI model requests and runs the POI view page. Invoke is the page's entry
// point: it dispatches on a command id and works on thePoiSearch, the one search state that the
// static helpers and the POIVIEW methods share. ViewSelectedPoi resolves the selected list row,
// fills the page through FillPoi for a map record or FillUserPoi for a user label, stores the map
// selection and pushes the page's state. EditSelectedPoi and the info update work on the label
// ViewSelectedPoi left in pCurrentUserPOI, so they do nothing until a user label has been viewed.
void ZQMAPLAYER::RequestPoiModel(int32_t x, int32_t y, int32_t nRotation, int nType)
{
    // The range test has to come first, because nType indexes the table in the same condition. A
    // type whose table entry is not set gets no request.
    if (nType < 0 || nType >= int(sizeof abPoiModelType / sizeof abPoiModelType[0]) ||
        !abPoiModelType[nType])
        return;
    for (int i = 0; i < lPoiModelRequests.GetCount(); i++) {
        const POIMODELREQUEST* p = lPoiModelRequests[i];
        // Only the position is compared. After a request of type 3 at (100, 200), one of type 5 at
        // the same point is dropped, whatever its rotation.
        if (p->x == x && p->y == y)
            return; // the first request for a position wins
    }
    lPoiModelRequests.Add(new POIMODELREQUEST{x, y, nRotation, nType});
}

void ZQMAPLAYER::DropPoiModelRequest(POIMODELREQUEST* pRequest)
{
    // The list owns its requests, so removal and delete go together. A pointer that RemoveItem
    // does not report as removed is not deleted.
    if (lPoiModelRequests.RemoveItem(pRequest))
        delete pRequest;
}

bool ZQMAPLAYER::AddSceneNode(void* pNode)
{
    // The scene belongs to the 3D model renderer; without it no node is taken. The node stays
    // its user POI's: the renderer lists it once and lets it go when it is deleted.
    MODEL3DRENDERER* pRenderer = dynamic_cast<MODEL3DRENDERER*>(apRenderers[RENDERER_MODEL3D]);
    if (!pRenderer || !pNode)
        return false;
    // The void pointer carries no type and the cast checks nothing, so callers must pass an
    // address that was taken from a KMLMODEL pointer.
    pRenderer->AddHandedNode(static_cast<KMLMODEL*>(pNode));
    return true;
}

// ---- The POI view page --------------------------------------------------------------------

static const size_t POI_CENTER_CHARS = 256;
// These sizes count char16_t units, not bytes, and include the terminator.
static const size_t POI_PAGE_CHARS = 500;
static const size_t POI_RADIUS_CHARS = 10;

// The state owns pPoiSearchFromLocation and pCurrentPoi and holds a reference on each of the two
// scripts. pCurrentUserPOI is only borrowed from thePOIContainer, so nothing here deletes it.
static POISEARCHSTATE thePoiSearch;
static MAPSELECTION theSelection;

POISEARCHSTATE& GetPoiSearchState()
{
    return thePoiSearch;
}

void ResetPoiSearchState()
{
    // Owned objects and script references are let go before the assignment below, which overwrites
    // the only pointers this state has to them.
    POISEARCHSTATE& s = thePoiSearch;
    delete s.pPoiSearchFromLocation;
    delete s.pCurrentPoi;
    if (s.pSearchRunning)
        s.pSearchRunning->Release();
    if (s.pSearchIdle)
        s.pSearchIdle->Release();
    s = POISEARCHSTATE();
    theSelection = MAPSELECTION();
}

MAPSELECTION& GetMapSelection()
{
    return theSelection;
}

void MapSelect(int nKind, int32_t x, int32_t y, const char16_t* pName, const char16_t* pText)
{
    // The texts are copied into the selection's own buffers, so the caller may free its strings on
    // return; ViewSelectedPoi deletes its record right after the call. A null text is stored as an
    // empty one.
    theSelection.bHasItem = 1;
    theSelection.nKind = nKind;
    theSelection.gcPosition.Set(x, y);
    ZQStrCpyNW(theSelection.szName, 200, pName ? pName : u"");
    ZQStrCpyNW(theSelection.szDescription, 200, pText ? pText : u"");
}

// Holds a script (or none) in a callback slot, letting go of the one before.
static void HoldScript(ZQUISCRIPT** ppSlot, ZQUIOBJECT* pObject)
{
    // An object that is not a script counts as none, so it empties the slot instead of leaving the
    // former script there.
    auto* pScript = pObject && pObject->UIObjectType == UI_OBJECT_SCRIPT
                        ? static_cast<ZQUISCRIPT*>(pObject)
                        : nullptr;
    // The new script gains its reference before the old one loses its own. If both are the same
    // object and the slot holds the last reference, the other order would destroy it just before
    // it is stored again.
    if (pScript)
        pScript->AddRef();
    if (*ppSlot)
        (*ppSlot)->Release();
    *ppSlot = pScript;
}

// In place: pFind removed or replaced by the one character c (pFind at least as long).
static void ReplaceInText(char16_t* pText, const char16_t* pFind, const char16_t* pWith)
{
    int nFind = ZQStrLenW(pFind), nWith = ZQStrLenW(pWith);
    // Reading and writing share one buffer. As pWith is never longer than pFind, pOut cannot
    // overtake p: "ab-\ncd" with "-\n" removed leaves pOut two places behind and gives "abcd".
    // pFind must not be empty, since a match of length 0 would not advance p.
    char16_t* pOut = pText;
    for (const char16_t* p = pText; *p;) {
        if (ZQStrNCmpW(p, pFind, size_t(nFind)) == 0) {
            for (int i = 0; i < nWith; i++)
                *pOut++ = pWith[i];
            p += nFind;
        } else {
            *pOut++ = *p++;
        }
    }
    *pOut = 0;
}

void POIVIEW::CleanGroupText(char16_t* pText)
{
    // A hyphen at a line end joins the word across the break; other breaks become blanks.
    ReplaceInText(pText, u"-\n", u"");
    // This has to follow the hyphen pass. With the breaks already turned into blanks,
    // "Restau-\nrant" would become "Restau- rant" instead of "Restaurant".
    ReplaceInText(pText, u"\n", u" ");
    ReplaceInText(pText, u"_", u" ");
}

POIVIEW::~POIVIEW() = default;

// Whether a category text is the word "Other" in any case.
static bool IsOtherWord(const char16_t* pText)
{
    static const char szOther[] = "other";
    // The loop leaves at the first difference, so a shorter text is not read past its end: "Oth"
    // fails at index 3, where its terminator meets the "e".
    for (int i = 0; i < 5; i++) {
        char16_t c = pText[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != char16_t(szOther[i]))
            return false;
    }
    // The sixth character must be the terminator, which keeps "Others" from matching.
    return pText[5] == 0;
}

static ZQUIOBJECT* ObjectArg(ZQUIARGS& args, int n)
{
    return args[n]->isObject() ? args[n]->oValue : nullptr;
}

// Whether the search mode needs a location object that is missing: the cursor stands in.
static void FallBackToCursor()
{
    // The fallback is written to the shared state, so it lasts beyond the current call. After it,
    // a mode other than cursor, GPS or destination is sure to have a location object, and the
    // default branches of the two methods below use that pointer without a test.
    POISEARCHSTATE& s = thePoiSearch;
    if (s.nPoiSearchMode != POISEARCH_CURSOR && s.nPoiSearchMode != POISEARCH_GPS &&
        s.nPoiSearchMode != POISEARCH_DESTINATION && !s.pPoiSearchFromLocation)
        s.nPoiSearchMode = POISEARCH_CURSOR;
}

void POIVIEW::GetSearchCenterText(char16_t* pOut, size_t nSize)
{
    FallBackToCursor();
    POISEARCHSTATE& s = thePoiSearch;
    const char16_t* pText = nullptr;
    switch (s.nPoiSearchMode) {
    case POISEARCH_CURSOR:
        pText = theDictionary.Translate("Around: ^cursor^");
        break;
    case POISEARCH_GPS:
        pText = theDictionary.Translate("Around: ^current GPS^ location");
        break;
    case POISEARCH_DESTINATION:
        pText = theDictionary.Translate("Around: ^route destination^");
        break;
    default: {
        const char16_t* pName = s.pPoiSearchFromLocation->GetName();
        char16_t aName[POI_CENTER_CHARS];
        // The translated text serves as the format for the name, so each translation has to keep
        // the single string placeholder.
        ZQStrCpyNW(aName, POI_CENTER_CHARS, pName ? pName : u"");
        ZQSNPrintfW(pOut, nSize, theDictionary.Translate("Around ^%s^"), aName);
        return;
    }
    }
    ZQStrCpyNW(pOut, nSize, pText ? pText : u"");
}

ZQPOINT POIVIEW::GetSearchCenter(int bStrictDestination)
{
    // The same fallback runs here as in GetSearchCenterText, so the text on the page and the
    // position searched around follow the same mode.
    FallBackToCursor();
    POISEARCHSTATE& s = thePoiSearch;
    switch (s.nPoiSearchMode) {
    case POISEARCH_CURSOR:
        return PageCursor();
    case POISEARCH_GPS:
        return GetMapViewState().gcGpsPosition;
    case POISEARCH_DESTINATION: {
        int bHave = 0;
        ZQPOINT p = PageDestination(&bHave);
        if (bHave)
            return p;
        // Without a route the user's choice of "around the destination" has nothing to go
        // by: the vehicle's position, or the cursor without one.
        (void)bStrictDestination;
        MAPVIEWSTATE& view = GetMapViewState();
        return view.bGpsPositionKnown ? view.gcGpsPosition : PageCursor();
    }
    default: {
        ZQPOINT p{0, 0};
        s.pPoiSearchFromLocation->GetPosition(&p);
        return p;
    }
    }
}

void POIVIEW::SetPageText(const char* szWidget, const char16_t* pText)
{
    // A missing screen, a missing widget or one that is not a text widget makes the call do
    // nothing, so the fill methods can run against a page that lacks some of the fields. A null
    // text clears the field.
    ZQUISCREEN* pScreen = PageScreen();
    if (auto* pWidget =
            dynamic_cast<ZQUI_VECTOR_TEXT*>(pScreen ? pScreen->FindWidget(szWidget) : nullptr))
        pWidget->SetTextW(pText ? pText : u"");
}

void POIVIEW::ShowPageWidget(const char* szWidget, int bShow)
{
    ZQUISCREEN* pScreen = PageScreen();
    if (auto* pWidget =
            dynamic_cast<ZQUI_VECTOR_COMMON*>(pScreen ? pScreen->FindWidget(szWidget) : nullptr))
        pWidget->SetVisible(bShow);
}

void POIVIEW::SetPageIcon(int nIcon)
{
    ZQUISCREEN* pScreen = PageScreen();
    auto* pIcon = dynamic_cast<ZQUI_VECTOR_COMMON*>(pScreen ? pScreen->FindWidget("s_viewpoi_icon")
                                                            : nullptr);
    if (!pIcon)
        return;
    // The icon is chosen by handing its number to the widget as an integer value.
    ZQUIVAR value;
    value.SetInteger(nIcon);
    pIcon->SetValue(&value);
}

void POIVIEW::PushViewState()
{
    // The page's script has to define the state st_viewpoi. Without a screen the state is null as
    // well, so the assertion covers both cases before pScreen is used.
    ZQUISCREEN* pScreen = PageScreen();
    ZQUISTATE* state = pScreen ? pScreen->FindState("st_viewpoi") : nullptr;
    ZQASSERT(state);
    pScreen->PushState(state);
}

void POIVIEW::FillPoi(const POIRECORD* pPoi)
{
    char16_t aText[POI_PAGE_CHARS];
    // The type table is taken from the database here and handed back on the last lines, so an
    // early return added in between would have to release it too.
    POICSV* pTypes = theGeoDB ? theGeoDB->GetPOICSV() : nullptr;
    const POICSVREC* pRow = pTypes ? pTypes->Find(pPoi->nGroupId, pPoi->nSubGroup) : nullptr;
    if (pRow) {
        // The dictionary keeps one translation buffer per call: the group's copy first.
        char16_t aGroup[POI_PAGE_CHARS];
        ZQStrCpyNW(aGroup, POI_PAGE_CHARS, theDictionary.Translate(pRow->szGroupName));
        ZQSNPrintfW(aText, POI_PAGE_CHARS, u"%s / %s", aGroup,
                    theDictionary.Translate(pRow->szSubgroupName));
        // Cleaning runs on the joined text and so covers both names: "Food_drink / Fast-\nfood"
        // becomes "Food drink / Fastfood".
        CleanGroupText(aText);
    } else {
        // A type this installation does not know (a newer map): the page goes without it.
        static int bWarned = 0;
        // The flag is static, so only the first unknown type of the whole run is reported, not
        // each one that is viewed.
        if (!bWarned) {
            bWarned = 1;
            char16_t aWhy[64];
            ZQSNPrintfW(aWhy, 64, u"POI type %d/%d", int(pPoi->nGroupId), int(pPoi->nSubGroup));
            ZQWarning(u"config/poi_types.csv", 0, u"pRow", aWhy);
        }
        // aText must be emptied here because it goes to the group field right below and has not
        // been written on this path.
        aText[0] = 0;
    }
    SetPageText("l_viewpoi_group", aText);
    const char16_t* pName = pPoi->pName ? pPoi->pName : u"";
    const char16_t* pCategory = pPoi->pBrandName;
    // With a category text the name field reads like "Bakery: Corner Shop", without one just
    // "Corner Shop".
    if (pCategory && pCategory[0]) {
        char16_t aCategory[POI_PAGE_CHARS];
        ZQStrCpyNW(aCategory, POI_PAGE_CHARS, pCategory);
        // Only the word "Other" goes through the dictionary; different category texts are shown as
        // the record holds them.
        if (IsOtherWord(aCategory))
            ZQStrCpyNW(aCategory, POI_PAGE_CHARS, theDictionary.Translate("Other"));
        ZQSNPrintfW(aText, POI_PAGE_CHARS, u"%s: %s", aCategory, pName);
    } else {
        ZQStrCpyNW(aText, POI_PAGE_CHARS, pName);
    }
    SetPageText("l_viewpoi_name", aText);
    ZQSNPrintfW(aText, POI_PAGE_CHARS, u"%s\n%s", pPoi->pSettlement ? pPoi->pSettlement : u"",
                pPoi->pSettlementContext ? pPoi->pSettlementContext : u"");
    SetPageText("l_viewpoi_address", aText);
    // Absent parts turn into empty strings but the blanks between them stay, so a street without
    // number and postcode ends in two blanks.
    ZQSNPrintfW(aText, POI_PAGE_CHARS, u"%s %s %s", pPoi->pStreet ? pPoi->pStreet : u"",
                pPoi->pHouseNumber ? pPoi->pHouseNumber : u"",
                pPoi->pPostcode ? pPoi->pPostcode : u"");
    SetPageText("l_viewpoi_address2", aText);
    SetPageText("l_viewpoi_phone", pPoi->pPhone ? pPoi->pPhone : u"");
    // Map records cannot be edited or deleted. The page is shared with user labels, for which
    // FillUserPoi shows both buttons, so each fill method has to set them.
    ShowPageWidget("btn_viewpoi_delete", 0);
    ShowPageWidget("btn_viewpoi_edit", 0);
    if (pRow)
        SetPageIcon(pRow->nIcon);
    // pRow was found in this table, so the release waits until the icon number has been read from
    // it.
    if (pTypes)
        theGeoDB->ReleaseObject(pTypes);
}

// The group a user POI belongs to, or none.
static WPOIGROUP* GroupOf(const WPOILABEL* pPoi)
{
    if (!thePOIContainer || !pPoi)
        return nullptr;
    // The index is checked against the current list, so a label with a negative or outdated group
    // index counts as having no group.
    int g = pPoi->idx_group;
    return g >= 0 && g < thePOIContainer->lGroups.GetCount() ? thePOIContainer->lGroups[g]
                                                             : nullptr;
}

void POIVIEW::FillUserPoi(WPOILABEL* pPoi)
{
    char16_t aText[POI_PAGE_CHARS];
    WPOIGROUP* pGroup = GroupOf(pPoi);
    ZQStrCpyNW(aText, POI_PAGE_CHARS, pGroup && pGroup->szName ? pGroup->szName : u"");
    SetPageText("l_viewpoi_group", aText);
    ZQStrCpyNW(aText, POI_PAGE_CHARS, pPoi->szName ? pPoi->szName : u"");
    SetPageText("l_viewpoi_name", aText);
    // The place text belongs to this method once returned: it is copied into aText and then
    // released with ZQFree. Without a database the field is left empty.
    char16_t* pPlace = theGeoDB ? theGeoDB->GetLocationText(pPoi->nX, pPoi->nY, 1) : nullptr;
    ZQStrCpyNW(aText, POI_PAGE_CHARS, pPlace ? pPlace : u"");
    ZQFree(pPlace);
    SetPageText("l_viewpoi_address", aText);
    // The page may still show the phone number of a map POI viewed before, so the field is
    // cleared.
    SetPageText("l_viewpoi_phone", u"");
    ShowPageWidget("btn_viewpoi_delete", 1);
    ShowPageWidget("btn_viewpoi_edit", 1);
    SetPageIcon(int(pPoi->nIcon));
}

int POIVIEW::ViewSelectedPoi(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isObject());
    auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(ObjectArg(args, 0));
    auto* pModel = pList ? dynamic_cast<MAPLISTMODEL*>(pList->GetModel()) : nullptr;
    if (!pModel)
        return ZQUI_OK;
    int nRow = pList->GetSelection();
    // The selection may be negative or lie past the end of the model; both leave the page unopened
    // and still return ZQUI_OK.
    if (nRow < 0 || nRow >= pModel->GetCount())
        return ZQUI_OK;
    DBFile* pFile = nullptr;
    DWORD nId = 0;
    if (!pModel->GetRowObject(nRow, &pFile, &nId))
        return ZQUI_OK;
    POISEARCHSTATE& s = thePoiSearch;
    // A row with a file is a map record and nId is its id in that file's POI table. A row without
    // one is a user label and nId is its index in lLabels.
    if (pFile) {
        auto* pTable = static_cast<POITABLE*>(pFile->pPoiTable);
        POIRECORD* pPoi = pTable ? pTable->GetPoi(nId) : nullptr;
        if (!pPoi)
            return ZQUI_OK;
        FillPoi(pPoi);
        MapSelect(1, pPoi->x, pPoi->y, pPoi->pName, pPoi->pSettlement);
        // GetPoi's record is deleted here, after the page is filled and MapSelect has copied the
        // name and settlement.
        delete pPoi;
        // With no user label set, EditSelectedPoi and MAPM_UPDATEVIEWPOIINFO leave a page that
        // shows a map record alone.
        s.pCurrentUserPOI = nullptr;
    } else {
        if (!thePOIContainer || int(nId) >= thePOIContainer->lLabels.GetCount())
            return ZQUI_OK;
        WPOILABEL* pPoi = thePOIContainer->lLabels[int(nId)];
        s.pCurrentUserPOI = pPoi;
        FillUserPoi(pPoi);
        MapSelect(2, pPoi->nX, pPoi->nY, pPoi->szName, pPoi->szText);
    }
    PushViewState();
    return ZQUI_OK;
}

int POIVIEW::EditSelectedPoi(ZQUIARGS& args)
{
    // The arguments are, in order, the targets for group name, label name, icon widget, a fixed 4,
    // group index and group scale. The group's three are written only when the label has a group.
    ZQASSERT(args.GetCount() == 6);
    POISEARCHSTATE& s = thePoiSearch;
    WPOILABEL* pPoi = s.pCurrentUserPOI;
    // Nothing to edit: the page was left or the POI deleted meanwhile.
    if (!pPoi)
        return ZQUI_OK;
    ZQUISCREEN* pScreen = PageScreen();
    auto Var = [&](int n) -> ZQUIVAR* {
        if (!pScreen)
            return nullptr;
        // A string argument names a screen variable to write to; any other argument is itself the
        // target. Without a screen every target is null and skipped.
        if (args[n]->isString())
            return pScreen->FindVar(args[n]->szValue);
        return args[n];
    };
    WPOIGROUP* pGroup = GroupOf(pPoi);
    if (pGroup) {
        if (ZQUIVAR* v = Var(0))
            v->SetWString(pGroup->szName ? pGroup->szName : u"");
        if (ZQUIVAR* v = Var(4))
            v->SetInteger(pPoi->idx_group);
    }
    if (ZQUIVAR* v = Var(1))
        v->SetWString(pPoi->szName ? pPoi->szName : u"");
    if (auto* pIcon = dynamic_cast<ZQUI_VECTOR_COMMON*>(ObjectArg(args, 2))) {
        ZQUIVAR value;
        value.SetInteger(int(pPoi->nIcon));
        pIcon->SetValue(&value);
    }
    if (ZQUIVAR* v = Var(3))
        v->SetInteger(4);
    if (pGroup) {
        // Only these three zoom values have a text. With another, such as 500, the scale target
        // keeps its value.
        const char* szScale = pGroup->nZoom == 100     ? "100"
                              : pGroup->nZoom == 1000  ? "1000"
                              : pGroup->nZoom == 10000 ? "10000"
                                                       : nullptr;
        ZQUIVAR* v = Var(5);
        if (szScale && v)
            v->SetString(szScale);
    }
    // The label is known by pointer, while the state records an index into lLabels, so the list is
    // searched up to the first match: the third label gives 2.
    int nIndex = -1;
    for (int i = 0; thePOIContainer && i < thePOIContainer->lLabels.GetCount() && nIndex < 0; i++)
        if (thePOIContainer->lLabels[i] == pPoi)
            nIndex = i;
    s.nSelectedPoi = nIndex < 0 ? 0 : nIndex;
    s.nSelectedKind = 100;
    return ZQUI_OK;
}

int POIVIEW::Invoke(ZQUIOBJECT*, int nId, ZQUIARGS& args)
{
    POISEARCHSTATE& s = thePoiSearch;
    switch (nId) {
    case MAPM_ONCHANGEPOISTR: {
        int n = args.GetCount();
        if (n != 2 && n != 4)
            ZQASSERT(0);
        auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(ObjectArg(args, 1));
        pSearchModel = pList ? pList->GetModel() : nullptr;
        if (pSearchModel) {
            // An entry field's text is what was typed; its shown text is its title.
            auto* pInput = dynamic_cast<ZQUI_VECTOR_TEXT*>(ObjectArg(args, 0));
            auto* pEntry = dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(pInput);
            if (pEntry)
                pSearchModel->SetSearchText(pEntry->GetInputText().c_str());
            else
                pSearchModel->SetSearchText(pInput && pInput->GetText() ? pInput->GetText() : u"");
        }
        // The two-argument form keeps the scripts held from an earlier call; only the
        // four-argument form replaces them.
        if (n == 4) {
            ZQASSERT(args[2]->isObject());
            ZQASSERT(args[3]->isObject());
            HoldScript(&s.pSearchRunning, args[2]->oValue);
            HoldScript(&s.pSearchIdle, args[3]->oValue);
        }
        // The search text has been set by now, so the pending test is made after the model has
        // received it.
        ZQUISCRIPT* pRun = MapViewPoiSearchPending() ? s.pSearchRunning : s.pSearchIdle;
        if (pRun)
            pRun->Run(nullptr, 1);
        return ZQUI_OK;
    }
    case MAPM_CHANGEPOICALLBACK:
        // Any argument count other than two empties both slots and gives up their references.
        if (args.GetCount() == 2) {
            ZQASSERT(args[0]->isObject());
            ZQASSERT(args[1]->isObject());
            HoldScript(&s.pSearchRunning, args[0]->oValue);
            HoldScript(&s.pSearchIdle, args[1]->oValue);
        } else {
            HoldScript(&s.pSearchRunning, nullptr);
            HoldScript(&s.pSearchIdle, nullptr);
        }
        return ZQUI_OK;
    case MAPM_ATTACHPOILISTMODEL: {
        ZQASSERT(args[0]->isObject());
        pListWidget = args[0]->oValue;
        if (auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(pListWidget))
            pList->SetModel(MapViewMakePoisOnMapModel(&lItemsAtCursor));
        return ZQUI_OK;
    }
    case MAPM_INITPOILOCATION: {
        ZQASSERT(args[0]->isObject());
        char16_t aText[POI_CENTER_CHARS];
        GetSearchCenterText(aText, POI_CENTER_CHARS);
        if (auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(args[0]->oValue))
            pText->SetTextW(aText);
        return ZQUI_OK;
    }
    case MAPM_CHANGEPOISEARCHRADIUS:
        ZQASSERT(args[0]->isInteger());
        s.nPoiSearchRadius = args[0]->nValue;
        return ZQUI_OK;
    case MAPM_GETPOISEARCHRADIUS: {
        ZQASSERT(args[0]->isObject());
        // Eleven units hold the ten digits of 2147483647 and the terminator.
        char16_t aText[POI_RADIUS_CHARS + 1];
        ZQSNPrintfW(aText, POI_RADIUS_CHARS + 1, u"%d", s.nPoiSearchRadius);
        if (auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(args[0]->oValue))
            pText->SetTextW(aText);
        return ZQUI_OK;
    }
    case MAPM_GETPOISEARCHCENTER: {
        ZQASSERT(args[0]->isObject());
        char16_t aText[POI_CENTER_CHARS];
        GetSearchCenterText(aText, POI_CENTER_CHARS);
        if (auto* pWidget = dynamic_cast<ZQUI_VECTOR_COMMON*>(args[0]->oValue)) {
            ZQUIVAR value;
            value.SetWString(aText);
            pWidget->SetValue(&value);
            pWidget->StateChanged();
        }
        return ZQUI_OK;
    }
    case MAPM_CHANGEPOISEARCHCENTER: {
        ZQASSERT(args[0]->isInteger());
        int nMode = args[0]->nValue;
        // The old location is a clone owned by the state, so it goes before a new mode is set.
        // Where the new mode finds nothing to clone, the pointer stays null and FallBackToCursor
        // later turns the mode into the cursor.
        delete s.pPoiSearchFromLocation;
        s.pPoiSearchFromLocation = nullptr;
        s.nPoiSearchMode = nMode;
        switch (nMode) {
        case POISEARCH_FIRST_SELECTED:
        case POISEARCH_SECOND_SELECTED: {
            // The mode number itself is the slot index, so the values of these two modes must stay
            // valid indexes of the stored slots. The clone keeps the search centre independent of
            // later changes to the slot.
            HISTORYITEM* pSlot = GeoDBStoredSlots()[nMode];
            s.pPoiSearchFromLocation = pSlot ? pSlot->Clone() : nullptr;
            break;
        }
        case POISEARCH_HISTORY:
            // The last history entry is used: with five entries, index 4. An empty history leaves
            // no location.
            if (theState && theState->pHistory && theState->pHistory->GetCount() > 0)
                s.pPoiSearchFromLocation =
                    theState->pHistory->Get(theState->pHistory->GetCount() - 1)->Clone();
            break;
        case POISEARCH_CURSOR:
        case POISEARCH_GPS:
        case POISEARCH_DESTINATION:
            break;
        default:
            ZQASSERT(FALSE);
        }
        return ZQUI_OK;
    }
    case MAPM_GETPOIRESULTCOUNT: {
        ZQASSERT(args[0]->isObject());
        ZQASSERT(args[1]->isInteger());
        auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(args[0]->oValue);
        ZQUILISTMODEL* pModel = pList ? pList->GetModel() : nullptr;
        args[1]->SetInteger(pModel ? pModel->GetCount() : 0);
        return ZQUI_OK;
    }
    case MAPM_VIEWSELECTEDPOI:
        return ViewSelectedPoi(args);
    case MAPM_EDITSELECTEDPOI:
        return EditSelectedPoi(args);
    case MAPM_UPDATEVIEWPOIINFO:
        if (s.pCurrentUserPOI)
            FillUserPoi(s.pCurrentUserPOI);
        return ZQUI_OK;
    case MAPM_PREINITPOILOCATION: {
        MAPVIEWSTATE& view = GetMapViewState();
        // Only the cursor mode gives way to GPS while the map follows a known position; a centre
        // chosen in another mode is kept.
        if (s.nPoiSearchMode == POISEARCH_CURSOR && view.bFollowGps && view.bGpsPositionKnown)
            s.nPoiSearchMode = POISEARCH_GPS;
        return ZQUI_OK;
    }
    default:
        return ZQUI_ERR_UNKNOWN_COMMAND;
    }
}
