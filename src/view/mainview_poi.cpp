// The POI search and browsing, the user's own POIs and speed cameras: the commands of the POI
// screens. Browsing narrows "nCurPoiCat", "nCurPoiGroup" and "sCurPoiBrand" level by level;
// picking a POI makes it the current one (a map POI record or a user POI, never both), which
// the POI page shows and the user-POI commands change. User POI groups travel through the
// scripts as ids: 0 for the contacts group, else the group's handle; an id whose group is gone
// finds nothing, and a command given one changes nothing. The speed-camera commands work at the
// map cursor, or on the camera the cursor stands on, through the map database's camera store.
#include "src/view/mainview.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/huffmanrules.h"
#include "gpslib/geodb/poicsv.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/poivisdata.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/visuals/maplayer/poiview.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/model/findpoistrmodel.h"
#include "gpslib/visuals/model/poilistmodels.h"
#include "gpslib/visuals/renderer/speedcamcache.h"
#include "gpslib/visuals/uilogic.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/zqmemory.h"

#include <cmath>

namespace
{

// These ids are the case labels of InvokePoiCommands at the end. An id listed here without a case
// there is answered as not handled, so a new command needs both.
enum {
    CMD_POI_FILL_GROUPTABLE = 60025,
    CMD_POI_SET_BRAND_ID = 60026,
    CMD_POI_SET_CURRENT = 60027,
    CMD_POI_SET_CURRENT_FROMMAPLIST = 60028,
    CMD_POI_GET_INFO = 60029,
    CMD_POI_GET_FILTERTEXT = 60030,
    CMD_POI_DELETE_GROUP = 60031,
    CMD_POI_GET_CURRENT_MYGROUPINFO = 60032,
    CMD_POI_SET_CURRENT_GROUPICON = 60033,
    CMD_POI_SET_CURRENT_GROUPNAME = 60034,
    CMD_POI_SET_CURRENT_GROUPZOOM = 60035,
    CMD_POI_CURRENT_MYPOI_DELETE = 60036,
    CMD_POI_SET_CURRENT_MYPOINAME = 60037,
    CMD_POI_SET_CURRENT_MYPOIICON = 60038,
    CMD_POI_SET_CURRENT_MYPOIGROUP = 60039,
    CMD_POI_ADD_USER_POI = 60040,
    CMD_POI_ADD_USER_GROUP = 60041,
    CMD_POI_ADD_SPEEDCAM = 60042,
    CMD_POI_UPDATE_SPEEDCAM = 60043,
    CMD_POI_GET_SPEEDCAM_PARAMS = 60044,
    CMD_POI_DELETE_SPEEDCAM = 60045,
    CMD_POI_VISIBILITY = 60046,
    CMD_POI_GROUP_IS_EDITABLE = 60047,
    CMD_SPEEDWARN_END_SECTION = 60048,
    CMD_POI_SAVEVISIBILITY = 60102,
};

// POI_INFO_CHARS counts UTF-16 units for the info page's buffers. MAP_TURN is the divisor that
// turns the view's rotation into degrees in MapHeading.
enum {
    POI_INFO_CHARS = 500,
    NEW_GROUP_ZOOM = 1000,    // a group the user makes, and a zoom text that is none of three
    NO_ROAD_SPEED_LIMIT = 30, // the camera editor's limit away from every road
    CURSOR_ON_CAMERA = 4,     // the map view's cursor-hit bit of a speed camera
    MAP_TURN = 4096,          // the map view's rotation units per turn
};

// Without application state the answer is -1, the same value the browsing commands store for
// "nothing chosen", so callers need no separate case for it.
int StateInt(ZQUIVAR* pVar)
{
    return theState ? APPSTATE::IntegerOf(pVar) : -1;
}

// Null when the argument holds no object or one of another kind, so callers test the result before
// use. The index is not checked here: the command's own count has to cover it.
ZQUI_MODELBASED_COMMON* ListArg(ZQUIARGS& args, int n)
{
    return dynamic_cast<ZQUI_MODELBASED_COMMON*>(args[n]->oValue);
}

ZQUI_VECTOR_TEXT* TextArg(ZQUIARGS& args, int n)
{
    return dynamic_cast<ZQUI_VECTOR_TEXT*>(args[n]->oValue);
}

void SetText(ZQUI_VECTOR_TEXT* pWidget, const char16_t* pText)
{
    if (pWidget)
        pWidget->SetTextW(pText ? pText : u"");
}

// The user POI group an id stands for: 0 the contacts group, else the group whose handle it
// is; none for an id no group of the container has (any more).
WPOIGROUP* GroupOfId(int nId)
{
    return thePOIContainer ? thePOIContainer->GetGroupByID(POIGROUPID(nId)) : nullptr;
}

// idx_group is a position in the container's lGroups, not the id the scripts use. A label whose
// position lies outside the list has no group and gives null.
WPOIGROUP* GroupOfLabel(const WPOILABEL* pPoi)
{
    if (!thePOIContainer || !pPoi || pPoi->idx_group < 0 ||
        pPoi->idx_group >= thePOIContainer->lGroups.GetCount())
        return nullptr;
    return thePOIContainer->lGroups[pPoi->idx_group];
}

// The current map POI and the current user POI: at most one is set.
void SetCurrentMapPoi(POIRECORD* pPoi)
{
    // Takes ownership of pPoi and deletes the record that was current, so the record that is
    // already current must not be passed in again. With null the current user POI is left alone;
    // MakeUserPoiCurrent relies on that and sets it afterwards.
    POISEARCHSTATE& s = GetPoiSearchState();
    delete s.pCurrentPoi;
    s.pCurrentPoi = pPoi;
    if (pPoi)
        s.pCurrentUserPOI = nullptr;
}

// pPoi must not be null, as its group numbers are read below. From here on the record belongs to
// the search state, which deletes it when another POI is made current.
void MakeMapPoiCurrent(POIRECORD* pPoi)
{
    SetCurrentMapPoi(pPoi);
    if (theUILogic)
        theUILogic->SelectPoi(pPoi);
    if (theState) {
        theState->nCurPoiCat.SetInteger(int(pPoi->nGroupId));
        theState->nCurPoiGroup.SetInteger(int(pPoi->nSubGroup));
    }
}

// The label stays the container's property; the search state just points at it. That is why the
// commands that delete a label or its group also have to clear this pointer.
void MakeUserPoiCurrent(WPOILABEL* pPoi)
{
    SetCurrentMapPoi(nullptr);
    GetPoiSearchState().pCurrentUserPOI = pPoi;
    if (theUILogic)
        theUILogic->SelectUserPoi(pPoi);
    if (theState) {
        theState->nCurPoiCat.SetInteger(POILIST_USER_CATEGORY);
        // The state takes the group's id, not its position in the list. A label without a group
        // stores -1, which CurrentGroup treats as no group chosen.
        WPOIGROUP* pGroup = GroupOfLabel(pPoi);
        theState->nCurPoiGroup.SetInteger(pGroup ? int(pGroup->GetID()) : -1);
    }
}

// A map POI of a map file by its index in the file's POI table; null when there is none.
POIRECORD* ReadMapPoi(const DBFile* pFile, DWORD nId)
{
    // The file keeps its table as an untyped pointer, hence the cast. The record answered is the
    // caller's and normally goes on to MakeMapPoiCurrent, which takes it over.
    auto* pTable = pFile ? static_cast<POITABLE*>(pFile->pPoiTable) : nullptr;
    return pTable ? pTable->GetPoi(nId) : nullptr;
}

// A user POI's description is shown as its phone number when it looks like one.
bool LooksLikePhone(const char16_t* p)
{
    if (!p)
        return false;
    auto IsDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    // Just the beginning is examined: "+44 20", "020 7" and "(020) 7" pass, "(office)" and an
    // empty text do not, while "24 hours" passes as well. p[1] is read only after a "(", so the
    // test stays inside the text.
    return p[0] == u'+' || IsDigit(p[0]) || (p[0] == u'(' && IsDigit(p[1]));
}

// Compares with "other" ignoring ASCII case. A shorter text fails at its terminator, before
// anything behind it is read, and "others" fails at the final length test. p must not be null.
bool IsOtherWord(const char16_t* p)
{
    static const char16_t aOther[] = u"other";
    for (int i = 0; i < 5; i++) {
        char16_t c = p[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != aOther[i])
            return false;
    }
    return p[5] == 0;
}

// A widget's value as a script integer (a sprite takes it as its phase).
void SetWidgetInteger(ZQUIOBJECT* pObject, int n)
{
    // An object that is not a vector widget, or a null one, is passed over silently.
    if (auto* pWidget = dynamic_cast<ZQUI_VECTOR_COMMON*>(pObject)) {
        ZQUIVAR value;
        value.SetInteger(n);
        pWidget->SetValue(&value);
    }
}

// The map heading in whole degrees, 0 to 359.
int MapHeading(const ZQMAPLAYER* pMap)
{
    // Integer arithmetic rounds down: a rotation of 1024 gives 1024 * 360 / 4096 = 90, and 4095
    // gives 359. Reducing to one turn first keeps the product small. Without a map the heading is
    // 0.
    int nRotation = pMap ? int(pMap->nRotation % MAP_TURN) : 0;
    return (nRotation * 360 / MAP_TURN) % 360;
}

} // namespace

// ---- Browsing ----------------------------------------------------------------------------

static int FillGroupTable(MainView* pView, ZQUIARGS& args)
{
    // Arguments are the table, the level (1 categories, 2 groups, 3 brands), the row count to fill
    // in and a flag for the models. A level clears its own choice and the deeper ones but keeps
    // those above, since its list is built from them: going back from brands to groups drops group
    // and brand and keeps the category. A level outside 1 to 3 changes nothing, the count
    // included.
    ZQASSERT(args.nCount == 4);
    ZQASSERT(args[0]->isObject());
    ZQASSERT(args[1]->isInteger());
    ZQASSERT(args[3]->isInteger());
    ZQUI_MODELBASED_COMMON* pTable = ListArg(args, 0);
    const int nLevel = args[1]->nValue, bFlag = args[3]->nValue;
    if (nLevel < 1 || nLevel > 3 || !theState)
        return ZQUI_OK;
    ZQMAPLAYER* pMap = pView->pMapLayer;
    MAPLISTMODEL* pModel = nullptr;
    POIVISIBILITYMODEL* pIcons = nullptr;
    if (nLevel == 1) {
        theState->nCurPoiCat.SetInteger(-1);
        theState->nCurPoiGroup.SetInteger(-1);
        theState->sCurPoiBrand.SetWString(nullptr);
        auto* p = new POICATEGORYLISTMODEL(pMap, 1);
        // The icon model is given the address of the list model's rows, so the list model has to
        // be built first and the two must be used as a pair.
        pIcons = new POIVISIBILITYMODEL(pMap, &p->GetRows(), bFlag);
        pModel = p;
    } else if (nLevel == 2) {
        theState->nCurPoiGroup.SetInteger(-1);
        theState->sCurPoiBrand.SetWString(nullptr);
        auto* p = new POIGROUPLISTMODEL(pMap, StateInt(&theState->nCurPoiCat), bFlag);
        pIcons = new POIVISIBILITYMODEL(pMap, &p->GetRows(), bFlag);
        pModel = p;
    } else {
        theState->sCurPoiBrand.SetWString(nullptr);
        pModel = new POIBRANDLISTMODEL(pMap, StateInt(&theState->nCurPoiCat),
                                       StateInt(&theState->nCurPoiGroup));
        // Brands have no row list to offer the icon model, so it gets null here.
        pIcons = new POIVISIBILITYMODEL(pMap, nullptr, bFlag);
    }
    theState->nActPOILevel.SetInteger(nLevel);
    // Read before the models are handed over or deleted; the script gets the count even when there
    // is no table to fill.
    const int nCount = pModel->GetCount();
    // The table receives both models. Without a table nobody takes them, so they are deleted here.
    if (pTable) {
        pTable->SetModel(pModel);
        pTable->SetPhaseModel(pIcons);
        pTable->SetSelection(0);
    } else {
        delete pModel;
        delete pIcons;
    }
    args[2]->SetInteger(nCount);
    return ZQUI_OK;
}

// Makes the brand of the list's selected row the current one. The old brand is cleared first, so a
// list of another kind or a row without a brand name leaves no brand chosen.
static int SetBrandId(ZQUIARGS& args)
{
    ZQASSERT(args.nCount == 1);
    ZQASSERT(args[0]->isObject());
    if (!theState)
        return ZQUI_OK;
    theState->sCurPoiBrand.SetWString(nullptr);
    ZQUI_MODELBASED_COMMON* pTable = ListArg(args, 0);
    ZQUILISTMODEL* pModel = pTable ? pTable->GetModel() : nullptr;
    // The kind is what makes the static_cast below valid; any other model is turned away here.
    if (!pModel || pModel->GetModelKind() != POILIST_KIND_BRANDS)
        return ZQUI_OK;
    const char16_t* pName =
        static_cast<POIBRANDLISTMODEL*>(pModel)->GetBrandName(pTable->GetSelection());
    if (pName)
        theState->sCurPoiBrand.SetWString(pName);
    return ZQUI_OK;
}

// Makes the selected row of the name search the current POI. Whatever fails on the way (no such
// row, no record, an index past the labels) returns before anything is changed, so the former POI
// stays current.
static int SetCurrentFromSearch(ZQUIARGS& args)
{
    ZQASSERT(args.nCount == 1);
    ZQASSERT(args[0]->isObject());
    ZQUI_MODELBASED_COMMON* pList = ListArg(args, 0);
    ZQUILISTMODEL* pModel = pList ? pList->GetModel() : nullptr;
    // Without a name search or a selected row there is nothing to pick.
    if (!pModel || pModel->GetModelKind() != FINDPOISTR_MODEL_KIND)
        return ZQUI_OK;
    auto* pSearch = static_cast<FINDPOISTRMODEL*>(pModel);
    const int nRow = pList->GetSelection();
    DBFile* pFile = nullptr;
    DWORD nId = 0;
    if (nRow < 0 || nRow >= pSearch->GetCount() || !pSearch->GetRowObject(nRow, &pFile, &nId))
        return ZQUI_OK;
    // A row with a map file is a map POI and nId its index in that file's POI table. A row without
    // one is a user POI and nId its index in the container's labels.
    if (pFile) {
        POIRECORD* pPoi = ReadMapPoi(pFile, nId);
        if (!pPoi)
            return ZQUI_OK;
        MakeMapPoiCurrent(pPoi);
    } else {
        if (!thePOIContainer || nId >= DWORD(thePOIContainer->lLabels.GetCount()))
            return ZQUI_OK;
        MakeUserPoiCurrent(thePOIContainer->lLabels[int(nId)]);
    }
    // Reached only after a successful pick. The number is an index into a map file's table or into
    // the user labels, so it does not identify a POI by itself.
    if (theState)
        theState->nCurPoiItemID.SetInteger(int(nId));
    return ZQUI_OK;
}

// Makes the selected row of the list of POIs on the map current. Unlike the pick from the name
// search, this leaves nCurPoiItemID as it was.
static int SetCurrentFromMapList(MainView* pView, ZQUIARGS& args)
{
    ZQASSERT(args.nCount == 1);
    ZQASSERT(args[0]->isObject());
    ZQUI_MODELBASED_COMMON* pList = ListArg(args, 0);
    auto* pModel = dynamic_cast<POILISTONMAPMODEL*>(pList ? pList->GetModel() : nullptr);
    if (!pModel)
        return ZQUI_OK;
    // The "New" row and no selection pick nothing.
    const int nRow = pList->GetSelection();
    // The "New" row is the last one: of 5 rows, 0 to 3 can be picked and 4 is refused.
    if (nRow < 0 || nRow >= pModel->GetCount() - 1)
        return ZQUI_OK;
    CURSORITEM* pItem = pModel->GetRow(nRow);
    // An id of 1 marks a map POI, whose record is fetched through the map layer; any other row is
    // taken as a user POI if it carries a label. When neither yields a POI, the current one stays.
    if (pModel->GetSelectedId(nRow) == 1) {
        POIRECORD* pPoi = pView->pMapLayer ? pView->pMapLayer->GetPoiOfItem(pItem) : nullptr;
        if (pPoi)
            MakeMapPoiCurrent(pPoi);
    } else if (pItem->pLabel) {
        MakeUserPoiCurrent(pItem->pLabel);
    }
    return ZQUI_OK;
}

// Fills the page's widgets: 0 name, 1 category, 2 icon, 3 settlement, 4 street, 5 phone. One
// buffer serves the texts in turn, so each text has to be given to its widget before the next is
// composed. ShowUserPoi uses the same order.
static void ShowMapPoi(ZQUIARGS& args, const POIRECORD* pPoi)
{
    char16_t aText[POI_INFO_CHARS];
    POICSV* pTypes = theGeoDB ? theGeoDB->GetPOICSV() : nullptr;
    const POICSVREC* pRow = pTypes ? pTypes->Find(pPoi->nGroupId, pPoi->nSubGroup) : nullptr;
    // A type this installation's table does not know (a newer map) has no category text and
    // the first icon.
    aText[0] = 0;
    if (pRow) {
        char16_t aGroup[POI_INFO_CHARS];
        // The translated group name is copied out before the subgroup is translated, so the two
        // translations need not be valid at the same time.
        ZQStrCpyNW(aGroup, POI_INFO_CHARS, theDictionary.Translate(pRow->szGroupName));
        // Group 0 shows its name alone; the others show "group / subgroup".
        if (pPoi->nGroupId != 0)
            ZQSNPrintfW(aText, POI_INFO_CHARS, u"%s / %s", aGroup,
                        theDictionary.Translate(pRow->szSubgroupName));
        else
            ZQStrCpyNW(aText, POI_INFO_CHARS, aGroup);
        POIVIEW::CleanGroupText(aText);
    }
    SetText(TextArg(args, 1), aText);
    SetWidgetInteger(args[2]->oValue, pRow ? pRow->nIcon : 0);
    // pRow points to a row found in this table, so the table is released only after the names and
    // the icon have been read.
    if (pTypes)
        theGeoDB->ReleaseObject(pTypes);

    const char16_t* pName = pPoi->pName ? pPoi->pName : u"";
    aText[0] = 0;
    // A named brand goes before the POI's name. The brand word "other", in any case, is replaced
    // by its translation, so brand "OTHER" and name "Garage" read "Other: Garage" in English.
    if (pPoi->pBrandName && pPoi->pBrandName[0]) {
        char16_t aBrand[POI_INFO_CHARS];
        ZQStrCpyNW(aBrand, POI_INFO_CHARS, pPoi->pBrandName);
        if (IsOtherWord(aBrand))
            ZQStrCpyNW(aBrand, POI_INFO_CHARS, theDictionary.Translate("Other"));
        ZQSNPrintfW(aText, POI_INFO_CHARS, u"%s: ", aBrand);
    }
    // n is the length of the brand prefix, 0 when there is none. The name gets what is left of the
    // buffer: after "Other: " (7 characters) that is 493. A long name is therefore cut and cannot
    // run past the end.
    int n = int(ZQStrLenW(aText));
    ZQStrCpyNW(aText + n, size_t(POI_INFO_CHARS - n), pName);
    SetText(TextArg(args, 0), aText);

    // The line break is kept even when one of the two parts is missing, so the context stays on
    // the second line.
    ZQSNPrintfW(aText, POI_INFO_CHARS, u"%s\n%s", pPoi->pSettlement ? pPoi->pSettlement : u"",
                pPoi->pSettlementContext ? pPoi->pSettlementContext : u"");
    SetText(TextArg(args, 3), aText);
    FormatAddress(nullptr, nullptr, pPoi->pStreet, pPoi->pStreetType, pPoi->pHouseNumber, aText,
                  POI_INFO_CHARS, ADDRESS_STREET);
    SetText(TextArg(args, 4), aText);
    SetText(TextArg(args, 5), pPoi->pPhone);
}

// Shows a user POI in the same six widgets. What such a POI lacks is written as empty text, so
// nothing of a POI shown before remains on the page.
static void ShowUserPoi(ZQUIARGS& args, const WPOILABEL* pPoi)
{
    const WPOIGROUP* pGroup = GroupOfLabel(pPoi);
    SetText(TextArg(args, 1), pGroup ? pGroup->szName : nullptr);
    SetText(TextArg(args, 0), pPoi->szName);
    // A label stores no settlement, so the place is looked up from its coordinates. The text
    // returned belongs to this function and is freed once the widget has been given it.
    char16_t* pPlace = theGeoDB ? theGeoDB->GetLocationText(pPoi->nX, pPoi->nY, 1) : nullptr;
    SetText(TextArg(args, 3), pPlace);
    ZQFree(pPlace);
    SetText(TextArg(args, 4), u"");
    // A description that does not look like a phone number is not shown on this page.
    SetText(TextArg(args, 5), LooksLikePhone(pPoi->szText) ? pPoi->szText : u"");
    SetWidgetInteger(args[2]->oValue, int(pPoi->nIcon));
}

// Shows whichever POI is current. With none current the six widgets keep their contents, but the
// widget "uib_phone" is hidden in all cases.
static int GetInfo(MainView* pView, ZQUIARGS& args)
{
    ZQASSERT(args.nCount == 6);
    ZQASSERT(args[0]->isObject());
    ZQASSERT(args[1]->isObject());
    ZQASSERT(args[2]->isObject());
    ZQASSERT(args[3]->isObject());
    ZQASSERT(args[4]->isObject());
    ZQASSERT(args[5]->isObject());
    POISEARCHSTATE& s = GetPoiSearchState();
    if (s.pCurrentPoi)
        ShowMapPoi(args, s.pCurrentPoi);
    else if (s.pCurrentUserPOI)
        ShowUserPoi(args, s.pCurrentUserPOI);
    if (auto* pPhone = dynamic_cast<ZQUI_VECTOR_COMMON*>(pView->FindWidget("uib_phone")))
        pPhone->SetVisible(0);
    return ZQUI_OK;
}

// Returns the text typed into the name search behind the list, or an empty string when the list
// shows any other model.
static int GetFilterText(ZQUIARGS& args)
{
    ZQASSERT(args.nCount == 2);
    ZQASSERT(args[0]->isObject());
    ZQUI_MODELBASED_COMMON* pList = ListArg(args, 0);
    ZQUILISTMODEL* pModel = pList ? pList->GetModel() : nullptr;
    if (pModel && pModel->GetModelKind() == FINDPOISTR_MODEL_KIND)
        args[1]->SetWString(static_cast<FINDPOISTRMODEL*>(pModel)->GetTypedText());
    else
        args[1]->SetString("");
    return ZQUI_OK;
}

// ---- User POI groups ----------------------------------------------------------------------

// The group of "nCurPoiGroup", which a user-group command needs chosen.
static WPOIGROUP* CurrentGroup()
{
    // Two cases are kept apart: no group chosen (-1) trips the assertion, while an id whose group
    // has since gone gives null, on which the callers do nothing.
    ZQASSERT(theState);
    const int nId = StateInt(&theState->nCurPoiGroup);
    ZQASSERT2(nId != -1, "theState->nCurPoiGroup != -1", nullptr);
    return GroupOfId(nId);
}

static int DeleteGroup(ZQUIARGS& args)
{
    ZQASSERT(args.nCount == 1);
    ZQASSERT(args[0]->isInteger());
    WPOIGROUP* pGroup = GroupOfId(args[0]->nValue);
    if (!pGroup)
        return ZQUI_OK;
    // This has to come before the deletion, because finding the label's group reads the label and
    // the container's list. Without it the search state would keep pointing at a label that went
    // with its group.
    POISEARCHSTATE& s = GetPoiSearchState();
    if (s.pCurrentUserPOI && GroupOfLabel(s.pCurrentUserPOI) == pGroup)
        s.pCurrentUserPOI = nullptr; // deleted with its group
    // The container needs no test here: GroupOfId finds a group only when there is one.
    thePOIContainer->DeleteGroup(pGroup);
    return ZQUI_OK;
}

// Returns name, icon and zoom of the current group. Icon and zoom are optional: a script passing
// one or two arguments gets just those. When the group is gone the arguments keep their values.
static int GetCurrentGroupInfo(ZQUIARGS& args)
{
    ZQASSERT(args.nCount > 0);
    const WPOIGROUP* pGroup = CurrentGroup();
    if (!pGroup)
        return ZQUI_OK;
    args[0]->SetWString(pGroup->szName ? pGroup->szName : u"");
    if (args.nCount > 1)
        args[1]->SetInteger(int(pGroup->nIcon));
    if (args.nCount > 2)
        args[2]->SetInteger(int(pGroup->nZoom));
    return ZQUI_OK;
}

// The zoom limit of a zoom text: its value for "100", "1000" and "10000", else 1000.
static int ZoomOfText(const char* sz)
{
    // The whole text must match, so "0100", "500" and a null text all give 1000. The buffer has
    // room for the longest candidate, "10000", and its terminator.
    for (int n : {100, 1000, 10000}) {
        char aText[8];
        snprintf(aText, sizeof(aText), "%d", n);
        if (sz && strcmp(sz, aText) == 0)
            return n;
    }
    return NEW_GROUP_ZOOM;
}

// Icon, name and zoom change the group in memory: it is stored with the next save.
static int SetCurrentGroupField(int nId, ZQUIARGS& args)
{
    // The argument's type depends on the command: a wide string for the name, an integer for the
    // icon, and an integer or a text for the zoom. An integer zoom is stored as it is; only a text
    // goes through ZoomOfText and ends up as one of the three limits.
    if (nId == CMD_POI_SET_CURRENT_GROUPZOOM) {
        ZQASSERT(args[0]->isInteger() || args[0]->isString());
    } else {
        ZQASSERT(args.nCount == 1);
        if (nId == CMD_POI_SET_CURRENT_GROUPNAME)
            ZQASSERT(args[0]->isWString());
        else
            ZQASSERT(args[0]->isInteger());
    }
    WPOIGROUP* pGroup = CurrentGroup();
    if (!pGroup)
        return ZQUI_OK;
    // The icon is kept in 16 bits, so 65537 would be stored as 1.
    if (nId == CMD_POI_SET_CURRENT_GROUPICON)
        pGroup->nIcon = WORD(args[0]->nValue);
    else if (nId == CMD_POI_SET_CURRENT_GROUPNAME)
        pGroup->SetName(args[0]->wValue);
    else
        pGroup->nZoom = args[0]->isInteger() ? args[0]->nValue : ZoomOfText(args[0]->szValue);
    return ZQUI_OK;
}

// Arguments are the name, the icon and a variable for the answer. The answer is the position
// GetGroupPosition reports, which is not the id that GroupOfId expects. Without a container or a
// name the variable is left as it was.
static int AddUserGroup(ZQUIARGS& args)
{
    ZQASSERT(args.nCount == 3);
    ZQASSERT(args[0]->isWString());
    ZQASSERT(args[1]->isInteger());
    if (!thePOIContainer || !args[0]->wValue)
        return ZQUI_OK;
    WPOIGROUP* pGroup =
        thePOIContainer->FindOrCreateGroup(args[0]->wValue, args[1]->nValue, NEW_GROUP_ZOOM);
    args[2]->SetInteger(thePOIContainer->GetGroupPosition(pGroup));
    return ZQUI_OK;
}

// The contacts group is answered 0 without being looked up, and so is an id whose group is gone.
static int GroupIsEditable(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isInteger());
    const int nId = args[0]->nValue;
    const WPOIGROUP* pGroup = nId == CONTACTS_GROUP_ID ? nullptr : GroupOfId(nId);
    args[1]->SetInteger(pGroup && pGroup->IsEditable() ? 1 : 0);
    return ZQUI_OK;
}

// ---- User POIs ----------------------------------------------------------------------------

// Null when none is current: the POI page of the user's own category is also reached with no
// row chosen, and its buttons then change nothing instead of ending the program.
static WPOILABEL* CurrentUserPoi()
{
    return GetPoiSearchState().pCurrentUserPOI;
}

static int DeleteCurrentUserPoi()
{
    WPOILABEL* pPoi = CurrentUserPoi();
    if (!pPoi)
        return ZQUI_OK;
    if (thePOIContainer)
        thePOIContainer->DeleteLabel(pPoi);
    // The label no longer exists, so the pointer must go too; otherwise the next GetInfo or edit
    // command would use it.
    GetPoiSearchState().pCurrentUserPOI = nullptr;
    return ZQUI_OK;
}

// Changes one field of the current user POI. Name and icon have setters of their own; moving to
// another group rewrites the whole label through Edit, with its other values passed in again.
static int SetCurrentUserPoiField(int nId, ZQUIARGS& args)
{
    ZQASSERT(args.nCount == 1);
    if (nId == CMD_POI_SET_CURRENT_MYPOINAME)
        ZQASSERT(args[0]->isWString());
    else
        ZQASSERT(args[0]->isInteger());
    WPOILABEL* pPoi = CurrentUserPoi();
    if (!pPoi)
        return ZQUI_OK;
    if (nId == CMD_POI_SET_CURRENT_MYPOINAME) {
        pPoi->SetName(args[0]->wValue, 1);
    } else if (nId == CMD_POI_SET_CURRENT_MYPOIICON) {
        pPoi->SetIcon(args[0]->nValue, 1);
    } else {
        WPOIGROUP* pGroup = GroupOfId(args[0]->nValue);
        // A group marked as deleted is refused just like an id without a group, and the POI stays
        // where it is.
        if (!pGroup || pGroup->IsDeleted())
            return ZQUI_OK;
        // The rewrite replaces the texts it is given: it gets copies.
        char16_t* pName = pPoi->szName ? WStrDup(pPoi->szName) : nullptr;
        char16_t* pText = pPoi->szText ? WStrDup(pPoi->szText) : nullptr;
        // Edit takes the group's position (nIndex), not the id the script passed. The zoom limit
        // comes from the new group; name, text, icon, place and visibility are the label's own.
        pPoi->Edit(pGroup->nIndex, pName, pText, int(pPoi->nIcon), pPoi->nX, pPoi->nY,
                   pGroup->nZoom, pPoi->bVisible);
        ZQFree(pName);
        ZQFree(pText);
    }
    return ZQUI_OK;
}

// Adds a user POI at the map cursor and makes it current. Arguments are the name, a number
// choosing among the editable groups, and the icon.
static int AddUserPoi(MainView* pView, ZQUIARGS& args)
{
    ZQASSERT(args.nCount == 3);
    ZQASSERT(args[0]->isWString());
    ZQASSERT(args[1]->isInteger());
    ZQASSERT(args[2]->isInteger());
    if (!thePOIContainer || !pView->pMapLayer)
        return ZQUI_OK;
    const int n = args[1]->nValue;
    // A number with no editable group falls back to number 0; when 0 itself was asked for, the
    // lookup is not repeated.
    WPOIGROUP* pGroup = thePOIContainer->GetEditableGroup(n);
    if (!pGroup && n != 0)
        pGroup = thePOIContainer->GetEditableGroup(0);
    // Create is given the group's name rather than the group. With no editable group at all, the
    // name is the translation of "Unnamed".
    char16_t aGroupName[UPOIGROUP_NAME_CHARS + 1];
    if (pGroup && pGroup->szName)
        ZQStrCpyNW(aGroupName, UPOIGROUP_NAME_CHARS + 1, pGroup->szName);
    else
        ZQStrCpyNW(aGroupName, UPOIGROUP_NAME_CHARS + 1, theDictionary.Translate("Unnamed"));
    const ZQPOINT at = pView->pMapLayer->gcCursor;
    WPOILABEL* pPoi =
        WPOILABEL::Create(aGroupName, args[0]->wValue, nullptr, at.x, at.y, args[2]->nValue, 1);
    if (!pPoi)
        return ZQUI_OK; // refused by the container (it said why)
    MakeUserPoiCurrent(pPoi);
    if (theState && theState->pHistory) {
        // The history entry is built from the finished label, so it records the values the label
        // holds and not the raw arguments. A refused POI has already returned above and leaves no
        // entry.
        HISTORYITEM_PLACE item(pPoi->nX, pPoi->nY, int(pPoi->nIcon), pPoi->szName, pPoi->szText);
        theState->pHistory->Add(&item);
        theState->SaveHistory();
    }
    pView->pMapLayer->Refresh(0);
    return ZQUI_OK;
}

// ---- Visibility ---------------------------------------------------------------------------

static int Visibility(ZQUIARGS& args)
{
    // Arguments are the level, the mode and the button. Mode 0 sets the button up from the stored
    // state; mode 1 is a press on it, which flips the button and stores the new state. Nothing is
    // saved by this command itself: SaveVisibility does that.
    ZQASSERT(args[0]->isInteger());
    ZQASSERT(args[1]->isInteger());
    ZQASSERT(args[2]->isObject());
    const int nLevel = args[0]->nValue, nMode = args[1]->nValue;
    auto* pButton = TextArg(args, 2);
    POIVISDATA* pVisibility = theGeoDB ? theGeoDB->pPoiVisData : nullptr;
    if (!theState || !pButton || nLevel < 1 || nLevel > 3)
        return ZQUI_OK;
    const int nCategory = StateInt(&theState->nCurPoiCat);
    // At level 1 the group is -1, so the state concerns the category as a whole; the deeper levels
    // use the group currently chosen.
    const intptr_t nGroup = nLevel == 1 ? -1 : StateInt(&theState->nCurPoiGroup);
    char16_t aShow[64], aHide[64];
    ZQStrCpyNW(aShow, 64, theDictionary.Translate("Show"));
    ZQStrCpyNW(aHide, 64, theDictionary.Translate("Hide"));
    // The button names the action, not the state: state 0 (hidden) reads "Show", any other state
    // "Hide". Missing visibility data counts as 0. Category 0 cannot be switched, so its button is
    // disabled here and a press on it is ignored below.
    if (nMode == 0) {
        if (nCategory != 0)
            pButton->Enable();
        else
            pButton->Disable();
        const int nState = pVisibility ? pVisibility->GetState(nCategory, nGroup) : 0;
        pButton->SetTextW(nState == 0 ? aShow : aHide);
    } else if (nMode == 1) {
        if (nCategory == 0)
            return ZQUI_OK;
        // The button's text decides the press. "Show" becomes "Hide" and stores 2; "Hide" becomes
        // "Show" and stores 0. The comparison is with the translated words, so the text must have
        // been set by mode 0 in the same language. Any other text stays as it is and 0 is stored.
        const char16_t* pNow = pButton->GetText() ? pButton->GetText() : u"";
        int nState = 0;
        if (ZQStrCmpW(pNow, aShow) == 0) {
            pButton->SetTextW(aHide);
            nState = 2;
        } else if (ZQStrCmpW(pNow, aHide) == 0) {
            pButton->SetTextW(aShow);
        }
        if (pVisibility)
            pVisibility->SetState(nState, nCategory, nGroup);
    } else {
        ZQASSERT(FALSE);
    }
    pButton->StateChanged();
    return ZQUI_OK;
}

static int SaveVisibility()
{
    if (theGeoDB && theGeoDB->pPoiVisData)
        theGeoDB->pPoiVisData->Save();
    return ZQUI_OK;
}

// ---- Speed cameras ------------------------------------------------------------------------

void MainView::ConvertCamDirection(int nChoice, int nAngle, int* pMode, int* pAngle)
{
    // Choice 0 keeps the angle, 1 turns it round, and 2 and 3 keep it but set mode 1 or 2; any
    // other choice counts as 0. The angle ends up within 0 to 359: choice 1 with 270 gives 450 and
    // so 90, and choice 0 with -30 gives 330.
    int nMode = 0;
    if (nChoice == 1)
        nAngle += 180;
    else if (nChoice == 2)
        nMode = 1;
    else if (nChoice == 3)
        nMode = 2;
    *pMode = nMode;
    *pAngle = ((nAngle % 360) + 360) % 360;
}

// Answers the direction of the road nearest the cursor, in degrees times 65536, and its speed
// limit. Both outputs are given their no-road values first, so the early returns leave them
// defined.
void MainView::GetRoadAtCursor(int32_t* pDirection, int* pLimit)
{
    *pDirection = 0;
    *pLimit = NO_ROAD_SPEED_LIMIT;
    if (!theGeoDB || !pMapLayer)
        return;
    DWORD nSegment = 0, nStart = 0, nEnd = 0;
    int32_t nPosition = 0;
    int nSide = 0, nFile = 0;
    const ZQPOINT at = pMapLayer->gcCursor;
    if (theGeoDB->FindNearestRoad(at.x, at.y, &nSegment, &nStart, &nEnd, &nPosition, &nSide,
                                  &nFile) < 0)
        return;
    {
        // nSegment packs two numbers: the area in the upper 16 bits and the segment's index in the
        // lower, so 0x00120034 is segment 0x34 of area 0x12. The braces bound the time the area is
        // held; pSegment and its rule must not be used after them.
        HELD<AREA> area(theGeoDB, theGeoDB->GetArea(nFile, nSegment >> 16));
        const SEGMENT* pSegment = area ? area->GetSegment(int(nSegment & 0xFFFF)) : nullptr;
        // A road without a rule keeps the default limit of 30.
        if (pSegment && pSegment->pRule)
            *pLimit = pSegment->pRule->nSpeedLimitReal;
    }
    GEOCOORD on;
    double dAngle = 0.0;
    theGeoDB->GetPointOnSegment(nFile, nStart, nSegment, nPosition * 100, nullptr, &on, 0, &dAngle,
                                1);
    // The angle arrives in radians and may be negative: -pi/2 becomes -90 and then 270, which is
    // stored as 270 * 65536 = 17694720. A full turn in this form fits easily into 32 bits.
    double dDegrees = dAngle * 180.0 / M_PI;
    if (dDegrees < 0)
        dDegrees += 360.0;
    int32_t nFixed = int32_t(dDegrees * 65536.0);
    // 0 is the answer of no road: a road due east is given as the smallest angle above it.
    *pDirection = nFixed == 0 ? 1 : nFixed;
}

// The position of the camera the cursor stands on.
static bool CameraAtCursor(const MainView* pView, ZQPOINT* pAt)
{
    // pAt is written only when the answer is true, so callers must not read their point otherwise.
    // The test uses the hit bits from the map's last cursor check, which is why ShowCameraChange
    // renews them after a camera is added or deleted.
    const ZQMAPLAYER* pMap = pView->pMapLayer;
    if (!pMap || !(pMap->nCursorHit & CURSOR_ON_CAMERA))
        return false;
    *pAt = pMap->gcCursor;
    return true;
}

// The cursor stands on a camera just added and no longer on one just deleted; the map is
// drawn again with the store's cells as they are now.
static void ShowCameraChange(MainView* pView)
{
    if (!pView->pMapLayer)
        return;
    pView->pMapLayer->UpdateCursorHit(0);
    pView->pMapLayer->Refresh(0);
}

// Arguments are the camera's type, its value, the direction in degrees times 65536 and the
// direction choice of ConvertCamDirection. Adding uses the cursor's position as it is; updating
// needs a camera under the cursor and does nothing without one.
static int AddOrUpdateCamera(MainView* pView, int nId, ZQUIARGS& args)
{
    ZQASSERT(args.GetCount() == 4);
    ZQASSERT(args[0]->isInteger());
    ZQASSERT(args[1]->isInteger());
    ZQASSERT(args[2]->isReal());
    ZQASSERT(args[3]->isInteger());
    SPEEDCAMCACHE* pStore = SpeedCamCache();
    if (!pStore || !pView->pMapLayer)
        return ZQUI_OK;
    int nMode = 0, nAngle = 0;
    // Dividing by 65536 gives whole degrees: 5898240 is 90, which choice 1 turns into 270.
    MainView::ConvertCamDirection(args[3]->nValue, args[2]->fValue / 65536, &nMode, &nAngle);
    if (nId == CMD_POI_ADD_SPEEDCAM) {
        const ZQPOINT at = pView->pMapLayer->gcCursor;
        pStore->AddCamera(at.x, at.y, args[0]->nValue, args[1]->nValue, nAngle, nMode);
        ShowCameraChange(pView);
    } else {
        ZQPOINT at;
        if (CameraAtCursor(pView, &at))
            pStore->UpdateCamera(at.x, at.y, args[0]->nValue, args[1]->nValue, nAngle, nMode);
    }
    return ZQUI_OK;
}

// Fills in type, value, direction, direction choice and the angle relative to the turned map, both
// angles in degrees times 65536. With a camera under the cursor these are its own values;
// otherwise they are proposals for a new one, taken from the nearest road.
static int GetCameraParams(MainView* pView, ZQUIARGS& args)
{
    ZQASSERT(args.GetCount() == 5);
    const int h = MapHeading(pView->pMapLayer);
    SPEEDCAMCACHE* pStore = SpeedCamCache();
    ZQPOINT at;
    // The point is read only after CameraAtCursor has filled it in. The parameters returned belong
    // to this function and are deleted below.
    SPEEDCAMPARAMS* pCamera =
        pStore && CameraAtCursor(pView, &at) ? pStore->GetCameraParams(at.x, at.y) : nullptr;
    if (pCamera) {
        // A type outside 0 to 3 leaves the script's variable as it was.
        if (pCamera->nType >= 0 && pCamera->nType <= 3)
            args[0]->SetInteger(pCamera->nType);
        args[1]->SetInteger(pCamera->nValue);
        // This reverses the modes of ConvertCamDirection: kind 0 is choice 0, kind 1 is choice 2,
        // the rest choice 3. Choice 1 does not come back, because turning round is already
        // contained in the angle: 90 entered with choice 1 is mode 0 at 270.
        if (pCamera->nDirKind == 0 || pCamera->nDirKind == 1) {
            args[2]->SetReal(pCamera->nHeading * 65536);
            args[3]->SetInteger(pCamera->nDirKind == 0 ? 0 : 2);
        } else {
            // For the remaining kinds the direction shown is that of the road at the cursor, or 0
            // when there is none, and not the camera's heading.
            int32_t nDirection = 0;
            int nLimit = 0;
            pView->GetRoadAtCursor(&nDirection, &nLimit);
            args[2]->SetReal(nDirection);
            args[3]->SetInteger(3);
        }
        // Adding 720 keeps the sum positive before the remainder is taken. Heading 90 on a map
        // turned by 30 gives 660 and so 300.
        args[4]->SetReal(((720 - pCamera->nHeading + h) % 360) * 65536);
        delete pCamera;
        return ZQUI_OK;
    }
    int32_t nDirection = 0;
    int nLimit = 0;
    pView->GetRoadAtCursor(&nDirection, &nLimit);
    // The road's angle is moved on by 90 degrees and its sense of rotation reversed, so r falls as
    // the road's angle grows. A road at 0 gives g = 90 and r = 270, one at 90 gives 180, and one
    // at 300 gives 330. No road answers 0 and is treated like the first.
    const int g = (nDirection + 90 * 65536) / 65536;
    const int r = ((720 - g) % 360 + 360) % 360;
    args[0]->SetInteger(0);
    args[1]->SetInteger(nLimit);
    args[2]->SetReal(r * 65536);
    args[3]->SetInteger(0);
    // The same formula as for an existing camera, with r as the heading: 270 on a map turned by 30
    // gives 480 and so 120.
    args[4]->SetReal(((720 - r + h) % 360) * 65536);
    return ZQUI_OK;
}

// Deletes the camera under the cursor, if there is one. Renewing the cursor's hit afterwards keeps
// a repeated command from aiming at the camera just removed.
static int DeleteCamera(MainView* pView)
{
    SPEEDCAMCACHE* pStore = SpeedCamCache();
    ZQPOINT at;
    if (pStore && CameraAtCursor(pView, &at)) {
        pStore->DeleteCamera(at.x, at.y);
        ShowCameraChange(pView);
    }
    return ZQUI_OK;
}

// ---- The family's dispatcher ----------------------------------------------------------------

bool MainView::InvokePoiCommands(ZQUIOBJECT*, int nId, ZQUIARGS& args, int* pnResult)
{
    // True means the id belongs to this family, even when the command found nothing to do. For any
    // other id the answer is false and *pnResult is not written, so the caller must not read it
    // then.
    int r = ZQUI_OK;
    switch (nId) {
    case CMD_POI_FILL_GROUPTABLE:
        r = FillGroupTable(this, args);
        break;
    case CMD_POI_SET_BRAND_ID:
        r = SetBrandId(args);
        break;
    case CMD_POI_SET_CURRENT:
        r = SetCurrentFromSearch(args);
        break;
    case CMD_POI_SET_CURRENT_FROMMAPLIST:
        r = SetCurrentFromMapList(this, args);
        break;
    case CMD_POI_GET_INFO:
        r = GetInfo(this, args);
        break;
    case CMD_POI_GET_FILTERTEXT:
        r = GetFilterText(args);
        break;
    case CMD_POI_DELETE_GROUP:
        r = DeleteGroup(args);
        break;
    case CMD_POI_GET_CURRENT_MYGROUPINFO:
        r = GetCurrentGroupInfo(args);
        break;
    case CMD_POI_SET_CURRENT_GROUPICON:
    case CMD_POI_SET_CURRENT_GROUPNAME:
    case CMD_POI_SET_CURRENT_GROUPZOOM:
        r = SetCurrentGroupField(nId, args);
        break;
    case CMD_POI_CURRENT_MYPOI_DELETE:
        r = DeleteCurrentUserPoi();
        break;
    case CMD_POI_SET_CURRENT_MYPOINAME:
    case CMD_POI_SET_CURRENT_MYPOIICON:
    case CMD_POI_SET_CURRENT_MYPOIGROUP:
        r = SetCurrentUserPoiField(nId, args);
        break;
    case CMD_POI_ADD_USER_POI:
        r = AddUserPoi(this, args);
        break;
    case CMD_POI_ADD_USER_GROUP:
        r = AddUserGroup(args);
        break;
    case CMD_POI_VISIBILITY:
        r = Visibility(args);
        break;
    case CMD_POI_GROUP_IS_EDITABLE:
        r = GroupIsEditable(args);
        break;
    case CMD_POI_SAVEVISIBILITY:
        r = SaveVisibility();
        break;
    case CMD_POI_ADD_SPEEDCAM:
    case CMD_POI_UPDATE_SPEEDCAM:
        r = AddOrUpdateCamera(this, nId, args);
        break;
    case CMD_POI_GET_SPEEDCAM_PARAMS:
        r = GetCameraParams(this, args);
        break;
    case CMD_POI_DELETE_SPEEDCAM:
        r = DeleteCamera(this);
        break;
    case CMD_SPEEDWARN_END_SECTION:
        // Without a camera store there is no section to end, and the command still counts as
        // handled.
        if (SPEEDCAMCACHE* pStore = SpeedCamCache())
            pStore->EndWarningSection();
        break;
    default:
        return false;
    }
    *pnResult = r;
    return true;
}
