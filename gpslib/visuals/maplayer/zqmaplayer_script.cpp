// The map's script methods: the member table the .ui scripts resolve names through, and the
// methods themselves (address, history, itinerary and POI lists, cursor, pins and popups,
// view and modes, questions about the route and the place at the cursor). Ids the map does not
// handle go to the POI view page and then to the UI layer.
#include "gpslib/visuals/maplayer/zqmaplayer.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/maplist.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "gpslib/visuals/maplayer/mapviewservices.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/zqmemory.h"

#include <cmath>
#include <string>

// Turns a script call into map work in two steps: FindMember maps the member's name to a number,
// and Invoke switches on that number and does the work in place or hands the arguments to a
// handler. Results go back through argument variables or through screen variables found by name,
// and the handlers written out here return ZQUI_OK even when there was nothing to do. Address,
// city and POI handlers put a model into a list widget and remember it in the layer, so a text
// filter has an effect once a model is attached. Handlers for places around the cursor take a row
// number into lItemsAtCursor, which holds until that list is refreshed. The current POI is shared
// between them through GetPoiSearchState().
static const double MAPSCRIPT_PI = 3.14159265358979323846;

// The ids have to agree with the MAPM_ constants that Invoke switches on, so a new member needs
// both a row here and a case there. The rows are in no order of name or id. The closing row
// carries a null name and -1, the value FindMember takes as "not one of the map's".
static const CommandTableEntry MAP_MEMBERS[] = {
    {"ATTACHFINDADDRESSMODELSTREET", 61000},
    {"ATTACHFINDADDRESSMODELCITYZIP", 61001},
    {"ATTACHHISTMODEL", 61002},
    {"ATTACHITINERMODEL", 61003},
    {"ATTACHCITYHISTMODEL", 61004},
    {"ZOOMCONTROL_X", 61005},
    {"ZOOMCONTROL_Y", 61006},
    {"ZOOMCONTROL_SHOW", 61007},
    {"COMPASS_X", 61008},
    {"COMPASS_Y", 61009},
    {"PUTPIN", 61010},
    {"PUTPIN_TOGPS", 61011},
    {"GETNEXTPIN", 61012},
    {"MAPMODE", 61013},
    {"POPUPCLOSED", 61014},
    {"POPUPMENU", 61015},
    {"ADDRESSCHANGECITYZIP", 61016},
    {"ADDRESSCHANGESTREET", 61017},
    {"MOVECURSORTOSELECTEDITEM", 61023},
    {"ATTACHPOILISTMODEL", 61020},
    {"ATTACHMODELPOISTR", 61022},
    {"ONCHANGEPOISTR", 61018},
    {"INITPOILOCATION", 61024},
    {"EDITORVIEWSELECTEDPOI", 61021},
    {"REFRESHPOILISTATCURSOR", 61025},
    {"CHANGEPOISEARCHRADIUS", 61026},
    {"GETPOISEARCHRADIUS", 61027},
    {"GETPOISEARCHCENTER", 61028},
    {"CHANGEPOISEARCHCENTER", 61029},
    {"VIEW2D3D", 61030},
    {"SETUPFOLLOWMODE", 61031},
    {"GETLASTCITY", 61032},
    {"UPDATEPOPUPBUTTONS", 61033},
    {"ISROUTEVALID", 61034},
    {"CENTERCURSOR", 61035},
    {"ATTACHMODELCITYSEARCH", 61036},
    {"CHANGECITYFILTER", 61037},
    {"GETPOIRESULTCOUNT", 61038},
    {"GETPOIADDRESS", 61039},
    {"GETNEWPOIADDRESS", 61040},
    {"SETMINISTATUS", 61041},
    {"GOTOITINERPOS", 61042},
    {"VIEWSELECTEDPOI", 61043},
    {"DELETESELECTEDPOI", 61044},
    {"EDITSELECTEDPOI", 61045},
    {"UPDATEVIEWPOIINFO", 61046},
    {"VIEWSELECTEDPOIFROMMAPLIST", 61047},
    {"CHANGELABELSETTINGS", 61048},
    {"ISROUTEMULTISEGMENTED", 61049},
    {"SHOWCURSOR", 61051},
    {"TOGGLENORTHLOCK", 61050},
    {"IF_INFOLLOWMODE", 61052},
    {"PREINITPOILOCATION", 61053},
    {"GET_COUNTRY_ON_CURSOR", 61054},
    {"CITYSELECTED", 61055},
    {"CITYSELECTED_IS_STREET", 61056},
    {"ATTACHJUNCTIONMODEL", 61057},
    {"MOVECURSORTOGPS", 61058},
    {"GETMUNICIPAL", 61059},
    {"SHOWMUNICIPAL", 61060},
    {"COMPASSCOLOR", 61061},
    {"POI_SET_CURRENT_AROUND_CURSOR", 61062},
    {"PROGRESS_CONTROL", 61063},
    {"INVALIDATE_VECTOR_LAYER", 61064},
    {"GET_STREETNAME_AT_CURSOR", 61066},
    {"SET_OVERVIEW", 61065},
    {"CHANGEPOICALLBACK", 61019},
    {nullptr, -1},
};

const CommandTableEntry* MapMemberTable()
{
    return MAP_MEMBERS;
}

// Longest street name handed to a script, without the terminator; the buffer that uses it is one
// character larger.
static const int STREETNAME_CHARS = 250;

// The map's own table is asked first, so a name found there hides one of the same name in
// ZQUILAYER.
int ZQMAPLAYER::FindMember(const char* szName)
{
    int nId = FindMemberInTable(MAP_MEMBERS, szName);
    return nId != -1 ? nId : ZQUILAYER::FindMember(szName);
}

// ---- Helpers ------------------------------------------------------------------------------

static ZQUIOBJECT* ArgObject(ZQUIARGS& args, int n)
{
    // The index is tested before the argument is read, so an optional argument that was left out
    // gives null just like one that is no object.
    return n < args.GetCount() && args[n]->isObject() ? args[n]->oValue : nullptr;
}

static ZQUI_MODELBASED_COMMON* ArgList(ZQUIARGS& args, int n)
{
    // A cast from null gives null, so a missing argument, a value that is no object and a widget
    // of another class all look the same to the caller, who has one test to make.
    return dynamic_cast<ZQUI_MODELBASED_COMMON*>(ArgObject(args, n));
}

static ZQUI_VECTOR_TEXT* ArgText(ZQUIARGS& args, int n)
{
    return dynamic_cast<ZQUI_VECTOR_TEXT*>(ArgObject(args, n));
}

static void SetWidgetText(ZQUI_VECTOR_TEXT* pText, const char16_t* pValue)
{
    // Both sides may be null: no widget means nothing to do, no value empties the widget. Callers
    // can therefore pass on the results of ArgText and of a place lookup untested.
    if (pText)
        pText->SetTextW(pValue ? pValue : u"");
}

// An out-argument: the variable a text names on the screen, else the argument itself.
ZQUIVAR* ZQMAPLAYER::OutVar(ZQUIVAR* pArg) const
{
    // A text is read as the name of a variable, so the result is written to that variable and not
    // into the text. Callers test the result, since there may be no variable of that name.
    if (pArg->isString())
        return FindScreenVar(pArg->szValue);
    return pArg;
}

// The screen's variable wins over the application's one of the same name. If the screen has the
// name but its value is no integer, the default is returned and the application's variable is not
// tried.
int ZQMAPLAYER::ScreenIntVar(const char* szName, int nDefault) const
{
    ZQUIVAR* pVar = FindScreenVar(szName);
    if (!pVar)
        pVar = APPSTATE::FindVariable(szName);
    return pVar && pVar->isInteger() ? pVar->GetInteger() : nDefault;
}

// The three letters of a map file's country ("LIE"); out holds 4 bytes.
static void CountryOf(const DBFile* pFile, char* szOut)
{
    // The code is one character followed by the three letters and a zero. Skipping the first and
    // copying four bytes takes the letters together with their terminator.
    char szCode[5];
    pFile->GetCountryCode(szCode);
    memcpy(szOut, szCode + 1, 4);
}

// The narrow value of a screen variable (empty when none or not a text).
static const char* TextOf(ZQUIVAR* pVar)
{
    return pVar && pVar->isString() && pVar->szValue ? pVar->szValue : "";
}

// Zero also stands for a missing variable, so a caller cannot tell "not set" from a stored 0.
static int IntOf(ZQUIVAR* pVar)
{
    return pVar && pVar->isInteger() ? pVar->GetInteger() : 0;
}

ZQPOINT ZQMAPLAYER::PageCursor() const
{
    return gcCursor;
}

ZQUISCREEN* ZQMAPLAYER::PageScreen() const
{
    return pScreen;
}

// *pHave tells the two results apart: 1 means the point is a waypoint of the route, 0 means there
// was no usable route and the point is just the cursor. It is cleared first so that each early
// return reports 0.
ZQPOINT ZQMAPLAYER::PageDestination(int* pHave)
{
    *pHave = 0;
    if (!pAlgorithm || !(pAlgorithm->HasStartAndEnd() || pAlgorithm->IsSimulating()))
        return gcCursor;
    FINDPATHRESULTVIEW route;
    if (!pAlgorithm->GetRouteResult(&route) || !route.plWaypoints)
        return gcCursor;
    // The next waypoint not reached yet after the start, else the destination.
    const listof<WAYPOINT>& l = *route.plWaypoints;
    // Entry 0 is the start and is skipped. With four waypoints of which number 1 is reached,
    // number 2 is returned; with all of them reached the loop still stops at number 3, the last. A
    // list with a single entry does not enter the loop and falls back to the cursor.
    for (int i = 1; i < l.GetCount(); i++)
        if (!l[i]->bReached || i == l.GetCount() - 1) {
            *pHave = 1;
            return ZQPOINT{l[i]->gc_Pos.gpHorizontal, l[i]->gc_Pos.gpVertical};
        }
    return gcCursor;
}

// The title of the place and postcode lists: "Select City / <country>".
static void CityZipTitle(ZQUI_VECTOR_TEXT* pTitle, const char* szCountry)
{
    char16_t aSelect[100];
    // The first translation is copied before Translate is called again below, so the title does
    // not depend on the first text outliving the second call.
    ZQStrCpyNW(aSelect, 100, theDictionary.Translate("Select City"));
    char szKey[8];
    // Country names are dictionary entries keyed by an underscore and the code: "LIE" is looked up
    // as "_LIE". The precision of 3 keeps the key within its 8 bytes whatever the variable holds.
    snprintf(szKey, sizeof szKey, "_%.3s", szCountry);
    char16_t aTitle[MAPLAYER_TEXT_CHARS];
    ZQSNPrintfW(aTitle, MAPLAYER_TEXT_CHARS, u"%s / %s", aSelect, theDictionary.Translate(szKey));
    SetWidgetText(pTitle, aTitle);
}

// Works on the item chosen earlier, which the screen keeps as a map file id in vSelectedAdvUID and
// an item number in vSelectedUID. Besides filling the list it stores the file's country on the
// screen and writes a title made of the item's name and a second text that depends on its kind.
int ZQMAPLAYER::AttachStreetModel(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isObject());
    ZQUI_MODELBASED_COMMON* pList = ArgList(args, 0);
    ZQUI_VECTOR_TEXT* pTitle = ArgText(args, 1);
    DWORD nFileId = DWORD(IntOf(FindScreenVar("vSelectedAdvUID")));
    DWORD nUid = DWORD(IntOf(FindScreenVar("vSelectedUID")));
    MAPLISTMODEL* pModel = MapViewMakeStreetModel(nFileId, nUid);
    // Without a list the model is deleted just below, so the member must not keep its address.
    pStreetModel = pList ? pModel : nullptr;
    if (pList)
        pList->SetModel(pModel);
    else
        delete pModel;
    // The map may no longer be open. The list keeps the model it was given, but there is no name
    // to show, so the title is emptied and the country variable stays as it was.
    DBFile* pFile = theGeoDB ? theGeoDB->FindFileById(nFileId) : nullptr;
    if (!pFile) {
        SetWidgetText(pTitle, u"");
        return ZQUI_OK;
    }
    char szCountry[4];
    CountryOf(pFile, szCountry);
    // The city, postcode and place searches read this variable, so they go on in the country of
    // the chosen item.
    if (ZQUIVAR* pVar = FindScreenVar("vSelectedCountryCode"))
        pVar->SetString(szCountry);
    // An item number packs its kind into the top 4 bits and a table index into the lower 28:
    // 0x10000019 is kind 1, index 25.
    DWORD nKind = nUid >> 28, nIndex = nUid & 0x0FFFFFFF;
    char16_t* pName = nullptr;
    char16_t* pSecond = nullptr;
    switch (nKind) {
    case 0:
        pName = pFile->pStreetTable ? pFile->pStreetTable->GetLongText(nIndex) : nullptr;
        // The translation is duplicated because both texts are released with ZQFree at the end,
        // and the dictionary's own text must not be.
        pSecond = WStrDup(theDictionary.Translate(ZQFormatA("_%s", szCountry).GetChars()));
        break;
    case 1:
        // Index 0 means no settlement, so neither text is looked up for it.
        pName = nIndex && pFile->pSTables ? pFile->pSTables->GetName(nIndex) : nullptr;
        pSecond = nIndex && pFile->pSTables ? pFile->pSTables->GetFullName(nIndex) : nullptr;
        break;
    case 2: {
        auto* pPois = static_cast<POITABLE*>(pFile->pPoiTable);
        pName = pPois ? pPois->GetPoiName(nIndex) : nullptr;
        pSecond = pPois ? pPois->GetPoiAddress(nIndex) : nullptr;
        break;
    }
    case 3:
        ZQASSERT(false);
        break;
    default:
        ZQASSERT(FALSE);
    }
    char16_t aTitle[MAPLAYER_TEXT_CHARS];
    ZQSNPrintfW(aTitle, MAPLAYER_TEXT_CHARS, u"%s, %s", pName ? pName : u"",
                pSecond ? pSecond : u"");
    // The texts belong to this method and are read by the formatting above, so they are released
    // only after it.
    ZQFree(pName);
    ZQFree(pSecond);
    SetWidgetText(pTitle, aTitle);
    return ZQUI_OK;
}

// The text with "ae", "oe" and "ue" (any case) written as the umlauts they stand for.
static std::u16string UmlautSpelling(const char16_t* pText)
{
    // The vowel decides the case of the umlaut, while the "e" after it may be of either case:
    // "AEule" and "Aeule" give the same result.
    static const struct {
        char16_t cVowel, cUmlaut;
    } aUmlauts[] = {{u'a', u'\u00E4'}, {u'o', u'\u00F6'}, {u'u', u'\u00FC'},
                    {u'A', u'\u00C4'}, {u'O', u'\u00D6'}, {u'U', u'\u00DC'}};
    std::u16string s;
    for (const char16_t* p = pText; *p; p++) {
        char16_t c = *p;
        // Reading one character ahead stays inside the text, because the current one is not the
        // terminator and the next is at worst the terminator itself.
        if (p[1] == u'e' || p[1] == u'E') {
            for (const auto& u : aUmlauts)
                if (u.cVowel == c) {
                    c = u.cUmlaut;
                    p++;
                    break;
                }
        }
        s += c;
    }
    return s;
}

// Runs when the typed text changes: narrows the rows of a list to it and has the list redraw. The
// list is the second argument or, when a script passes only the text, the widget "lb_result" of
// the current screen.
int ZQMAPLAYER::ChangeAddressFilter(ZQUIARGS& args, int bStreet)
{
    ZQUI_VECTOR_TEXT* pText = ArgText(args, 0);
    ZQUIOBJECT* pWidget = args.GetCount() >= 2
                              ? ArgObject(args, 1)
                              : (pScreen ? pScreen->FindWidget("lb_result") : nullptr);
    auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(pWidget);
    // The model is taken from the list and not from the member, and the member for streets or for
    // cities and postcodes is then set to it. It becomes null when there is no list.
    ZQUILISTMODEL* pModel = pList ? pList->GetModel() : nullptr;
    (bStreet ? pStreetModel : pCityZipModel) = pModel;
    // A text entry field holds what was typed apart from its own label.
    const char16_t* pTyped = pText && pText->GetText() ? pText->GetText() : u"";
    if (auto* pInput = dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(pText))
        pTyped = pInput->GetInputText().c_str();
    if (pModel) {
        pModel->SetSearchText(pTyped);
        // Where a keyboard has no umlauts they are written "ae", "oe", "ue": a name typed so
        // that finds nothing is looked up with the umlauts ("Aeule" finds "\u00C4ule").
        const std::u16string sUmlauts = UmlautSpelling(pTyped);
        // The count is asked after the first search, because it is that search's result. The
        // second one is left out when the spelling did not change, as it would find nothing again.
        if (pModel->GetCount() == 0 && sUmlauts != pTyped)
            pModel->SetSearchText(sUmlauts.c_str());
    }
    if (pList)
        pList->ContentChanged();
    return ZQUI_OK;
}

// Lists the places of the country in vSelectedCountryCode, searched from GetSearchCenter(1), and
// titles the page with that country.
int ZQMAPLAYER::AttachCitySearch(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isObject());
    ZQUI_MODELBASED_COMMON* pList = ArgList(args, 0);
    const char* szCountry = TextOf(FindScreenVar("vSelectedCountryCode"));
    ZQPOINT center = GetSearchCenter(1);
    MAPPOISEARCH search;
    search.nFlags = 4 | 8 | 16;
    search.nGroup = 0; // the settlements' category: a city search lists places only
    search.nSubgroup = -1;
    search.pName = nullptr;
    search.x = center.x;
    search.y = center.y;
    search.nRadius = 0;
    listof<DBFile>* plFiles = theGeoDB ? theGeoDB->GetCountryFiles(szCountry) : nullptr;
    // The file list is made for this call and deleted as soon as the model exists, and the search
    // record is a local as well. A model must therefore not hold on to either pointer.
    search.plFiles = plFiles;
    MAPLISTMODEL* pModel = MapViewMakePoiSearchModel(&search);
    delete plFiles;
    // Without a list to show it the model has no owner: it goes at once, and the POI page
    // keeps none.
    if (pList) {
        pSearchModel = pModel;
        pList->SetModel(pModel);
        if (pModel)
            pModel->SetSearchText(u"");
    } else {
        pSearchModel = nullptr;
        delete pModel;
    }
    CityZipTitle(ArgText(args, 1), szCountry);
    return ZQUI_OK;
}

// Fills the list with POIs around the search centre, narrowed by the category, group and brand the
// user has browsed down to.
int ZQMAPLAYER::AttachPoiSearch(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isObject());
    ZQUI_MODELBASED_COMMON* pList = ArgList(args, 0);
    // The level says how many of the three filters still count, and the deeper ones are reset.
    // Level 2 keeps the category and clears group and brand, level 3 clears the brand alone, and
    // below 2 all three go, so going back up does not leave an old filter at work.
    int nLevel = theState ? APPSTATE::IntegerOf(&theState->nActPOILevel) : 0;
    if (theState) {
        // The browsing state: the category (a map POI group), the group inside it (a
        // subgroup), the brand.
        if (nLevel < 2)
            theState->nCurPoiCat.SetInteger(-1);
        if (nLevel < 3)
            theState->nCurPoiGroup.SetInteger(-1);
        if (nLevel < 4)
            theState->sCurPoiBrand.SetWString(u"");
    }
    ZQPOINT center = GetSearchCenter(0);
    MAPPOISEARCH search;
    search.nFlags = 2 | 8 | 16;
    if (args.GetCount() >= 2 && args[1]->isInteger() && args[1]->nValue == 1)
        search.nFlags |= 64;
    if (theState) {
        search.nGroup = IntOf(&theState->nCurPoiCat);
        search.nSubgroup = IntOf(&theState->nCurPoiGroup);
        search.pName = theState->sCurPoiBrand.isWString() ? theState->sCurPoiBrand.wValue : u"";
    }
    search.x = center.x;
    search.y = center.y;
    // The stored radius is a thousand times coarser than the search's unit: 5 becomes 5000.
    search.nRadius = GetPoiSearchState().nPoiSearchRadius * 1000;
    MAPLISTMODEL* pModel = MapViewMakePoiSearchModel(&search);
    if (pList) {
        pSearchModel = pModel;
        pList->SetModel(pModel);
        pList->SetSelection(0);
    } else {
        pSearchModel = nullptr;
        delete pModel;
        return ZQUI_OK;
    }
    if (pModel)
        pModel->SetSearchText(u"");
    return ZQUI_OK;
}

// Finds a place to offer as the last city: the settlement at the GPS position while the map
// follows a valid one, else at the cursor, else the latest usable entry of the city history. The
// five arguments receive the name, the item number, the map id, the name once more and a found
// flag. Without a result just the flag is written, so a script has to test it before using the
// rest.
int ZQMAPLAYER::GetLastCity(ZQUIARGS& args)
{
    ZQASSERT(args.GetCount() == 5);
    MAPVIEWSTATE& view = GetMapViewState();
    ZQPOINT p = view.bFollowGps && view.bGpsPositionValid ? view.gcGpsPosition : gcCursor;
    char16_t* pName = nullptr;
    DWORD nMapId = 0, nKey = 0;
    CITYHISTORY* pHistory = theState ? theState->pCityHistory : nullptr;
    const CITYHISTORYITEM* pFound = nullptr;
    CITYHISTORYITEM* pNew = nullptr;
    if (theGeoDB && theGeoDB->GetSettlementNameAt(p.x, p.y, &pName, &nMapId, &nKey)) {
        DBFile* pFile = theGeoDB->FindFileById(nMapId);
        pNew = new CITYHISTORYITEM(pName, int32_t(nMapId), int32_t(nKey),
                                   int32_t(pFile ? pFile->GetVersion() : 0));
        // A settlement found on the map is also put into the history and saved at once, so it is
        // there for a later call made where no settlement is found.
        if (pHistory) {
            pHistory->Add(pNew);
            theState->SaveCityHistory();
        }
        pFound = pNew;
    } else if (pHistory) {
        // Runs from the end of the history, so the entry added last is tried first. An entry
        // counts if its map is open and its settlement index is above 0 and present in that map's
        // tables; one from a map that is gone is passed over.
        for (int i = pHistory->GetCount() - 1; i >= 0 && !pFound; i--) {
            const CITYHISTORYITEM* pItem = pHistory->Get(i);
            DBFile* pFile = theGeoDB ? theGeoDB->FindFileById(DWORD(pItem->nMapId)) : nullptr;
            if (pFile && pFile->pSTables && pItem->nSettlementIndex > 0 &&
                pFile->pSTables->IsInIndex(DWORD(pItem->nSettlementIndex)))
                pFound = pItem;
        }
    }
    ZQFree(pName);
    ZQUIVAR* apOut[5];
    for (int i = 0; i < 5; i++)
        apOut[i] = args[i];
    if (pFound) {
        // Packs kind and index in the layout AttachStreetModel takes apart: the kind in the top 4
        // bits, the index masked to 28. The shift is done unsigned, so no sign bit is involved.
        int nUid = int(DWORD(ADDRESSHIT_SETTLEMENT) << 28 |
                       (DWORD(pFound->nSettlementIndex) & 0x0FFFFFFF));
        if (apOut[0])
            apOut[0]->SetWString(pFound->pName ? pFound->pName : u"");
        if (apOut[1])
            apOut[1]->SetInteger(nUid);
        if (apOut[2])
            apOut[2]->SetInteger(pFound->nMapId);
        if (apOut[3])
            apOut[3]->SetWString(pFound->pName ? pFound->pName : u"");
    }
    if (apOut[4])
        apOut[4]->SetInteger(pFound ? 1 : 0);
    // Deleted last, because pFound may point at this entry and its name is read while the
    // arguments are filled. In the other cases pNew is null.
    delete pNew;
    return ZQUI_OK;
}

// Takes an item number and answers up to two questions about it. The second argument receives
// whether its kind is 2 or 3; for other kinds the third receives whether the settlement has a key
// attribute, looked up in the map whose id is the fourth. For kinds 2 and 3 the third stays
// untouched.
int ZQMAPLAYER::CitySelected(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isInteger());
    DWORD nUid = DWORD(args[0]->nValue);
    DWORD nKind = nUid >> 28;
    int bPoiLike = nKind == 2 || nKind == 3;
    if (args.GetCount() >= 2)
        if (ZQUIVAR* pVar = OutVar(args[1]))
            pVar->SetInteger(bPoiLike);
    if (bPoiLike || args.GetCount() < 3)
        return ZQUI_OK;
    ZQUIVAR* pSecond = OutVar(args[2]);
    if (!pSecond)
        return ZQUI_OK;
    // Stays 0 unless everything needed is there: kind 1, a map id, an open map with settlement
    // tables and an index other than 0. For 0x10000019 the attribute of settlement 25 is read.
    int bKeyAttr = 0;
    if (nKind == 1 && args.GetCount() >= 4 && args[3]->isInteger() && theGeoDB) {
        DBFile* pFile = theGeoDB->FindFileById(DWORD(args[3]->nValue));
        DWORD nIndex = nUid & 0x0FFFFFFF;
        bKeyAttr = pFile && pFile->pSTables && nIndex && pFile->pSTables->GetKeyAttr(nIndex) != 0;
    }
    pSecond->SetInteger(bKeyAttr);
    return ZQUI_OK;
}

int ZQMAPLAYER::View2D3D(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isString());
    bCursorZoomAnchor = 0;
    int b3D = ZQStrICmpA(args[0]->szValue, "3D") == 0;
    // While the overview is on, the request is just noted in bOverviewWas2D; view mode, tilt and
    // stored setting are left alone.
    if (GetMapViewState().bOverview) {
        bOverviewWas2D = !b3D;
        return ZQUI_OK;
    }
    if (b3D) {
        if (nViewMode == MAPVIEW_3D)
            return ZQUI_OK;
        // The stored setting counts the other way round from b3D: 0 for the 3D view, 1 for the 2D
        // view.
        Store2D3DSetting(0);
        SetViewMode(MAPVIEW_3D);
        // A tilt of 2000 or more is kept, anything flatter is replaced by 6000: 2500 stays, 1500
        // becomes 6000.
        SetPerspective(nTilt >= 2000 ? nTilt : 6000, 0);
    } else {
        if (nViewMode == MAPVIEW_2D)
            return ZQUI_OK;
        Store2D3DSetting(1);
        SetViewMode(MAPVIEW_2D);
    }
    bShiftable = 0;
    Refresh(0);
    return ZQUI_OK;
}

// Shows the item held in the map selection: centres on it, zooms if the screen asks for it, puts
// the cursor there and takes over its texts for the popup.
int ZQMAPLAYER::MoveCursorToSelectedItem()
{
    nCursorHit = 0;
    MAPSELECTION& sel = GetMapSelection();
    ZQPOINT p = sel.gcPosition;
    // The position 0, 0 counts as "none chosen" and is replaced by the stored map centre.
    if (p.x == 0 && p.y == 0 && theState)
        p = theState->ptMapCentre;
    SetCenter(p.x, p.y, 1);
    Refresh(0);
    if (ScreenIntVar("vZoomAfterFind", 0) && sel.bHasItem) {
        // The zoom follows the kind of item: kinds 3, 5 and 6 get the widest scale, 4096, kind 7
        // gets 200 and the rest 100. At double resolution the value is halved below, so 4096
        // becomes 2048 and 100 becomes 50.
        int nNewScale = sel.nKind == 3 || sel.nKind == 5 || sel.nKind == 6 ? 4096
                        : sel.nKind == 7                                   ? 200
                                                                           : 100;
        if (IsDoubleResolution())
            nNewScale /= 2;
        nScale = nNewScale;
        SetOverview(0, 0);
    }
    SetCursor(p.x, p.y, 0);
    ZQStrCpyNW(szSelectedName, MAPLAYER_TEXT_CHARS, sel.szName);
    ZQStrCpyNW(szSelectedDescription, MAPLAYER_TEXT_CHARS, sel.szDescription);
    // A house number is placed along its street's range: the nearest number the map knows
    // there may be another one. The popup names the address as it was chosen, as the route to
    // it will.
    if (sel.bHasItem && sel.nKind == 2 && sel.szName[0]) {
        const size_t nName = size_t(ZQStrLenW(sel.szName));
        const size_t nText = size_t(ZQStrLenW(sel.szDescription));
        // Room for both texts, the line break and the terminator: a name of 6 and a description of
        // 5 characters need 13.
        auto* pText = static_cast<char16_t*>(ZQMalloc((nName + nText + 2) * sizeof(char16_t)));
        if (pText) {
            ZQStrCpyNW(pText, nName + 1, sel.szName);
            // Overwrites the terminator of the first copy, which joins the two texts. The break
            // also marks where GetStreetNameAtCursor stops reading.
            pText[nName] = u'\n';
            ZQStrCpyNW(pText + nName + 1, nText + 1, sel.szDescription);
            // The old text is released once the new one is complete; if the allocation fails it
            // stays in place.
            ZQFree(pCursorPlaceText);
            pCursorPlaceText = pText;
            UpdateCockpitInfo();
        }
    }
    UpdatePopupButtons(1);
    // Restarts the count from the user's last action, but only when one is running: a tick of 0 is
    // left at 0.
    if (nLastUserActionTick)
        nLastUserActionTick = ZQOSGetTickCount();
    return ZQUI_OK;
}

// Opens the POI page for a row of the list around the cursor. Kind 1 is a POI of the map, whose
// record has to be fetched; kind 2 is the user's own label, which the row already points to. Other
// rows are ignored.
int ZQMAPLAYER::ViewPoiFromMapList(int nRow)
{
    if (nRow < 0 || nRow >= lItemsAtCursor.GetCount())
        return ZQUI_OK;
    const CURSORITEM* pItem = lItemsAtCursor[nRow];
    POISEARCHSTATE& s = GetPoiSearchState();
    if (pItem->nKind == 1) {
        POIRECORD* pPoi = GetPoiOfItem(pItem);
        if (!pPoi)
            return ZQUI_OK;
        FillPoi(pPoi);
        MapSelect(1, pPoi->x, pPoi->y, pPoi->pName, pPoi->pSettlement);
        // The record belongs to this method and both calls above read it, so it goes after them.
        delete pPoi;
        // Forgets a label viewed earlier. Otherwise an address request or a delete without a list
        // would still act on that label while the page shows another POI.
        s.pCurrentUserPOI = nullptr;
    } else if (pItem->nKind == 2 && pItem->pLabel) {
        s.pCurrentUserPOI = pItem->pLabel;
        FillUserPoi(pItem->pLabel);
        MapSelect(2, pItem->gcPos.x, pItem->gcPos.y, pItem->pName, pItem->pText);
    } else {
        return ZQUI_OK;
    }
    // The page is pushed last, when its data has been filled in. The current screen must have a
    // state named "st_viewpoi".
    ZQUISTATE* state = pScreen ? pScreen->FindState("st_viewpoi") : nullptr;
    ZQASSERT(state);
    pScreen->PushState(state);
    return ZQUI_OK;
}

// Makes a row of the list around the cursor the current POI without opening a page, and sets the
// category and group variables to go with it. Unlike ViewPoiFromMapList it keeps the fetched
// record.
int ZQMAPLAYER::SetCurrentAroundCursor(ZQUIARGS& args)
{
    ZQASSERT(args.nCount == 1);
    ZQASSERT(args[0]->isInteger());
    int nSelected = args[0]->nValue;
    // No row chosen, or the list's closing "New" row, which is no item: nothing to make current.
    if (nSelected < 0 || nSelected >= lItemsAtCursor.GetCount())
        return ZQUI_OK;
    const CURSORITEM* pItem = lItemsAtCursor[nSelected];
    POISEARCHSTATE& s = GetPoiSearchState();
    if (pItem->nKind == 1) {
        POIRECORD* pPoi = GetPoiOfItem(pItem);
        // pCurrentPoi owns its record, so the previous one is deleted before the pointer is
        // replaced. The user's label is cleared next to it, so at most one of the two is current.
        delete s.pCurrentPoi;
        s.pCurrentPoi = pPoi;
        s.pCurrentUserPOI = nullptr;
        if (pPoi) {
            MapSelect(1, pPoi->x, pPoi->y, pPoi->pName, pPoi->pSettlement);
            if (theState) {
                theState->nCurPoiCat.SetInteger(pPoi->nGroupId);
                theState->nCurPoiGroup.SetInteger(pPoi->nSubGroup);
            }
        }
    } else if (pItem->nKind == 2 && pItem->pLabel) {
        s.pCurrentUserPOI = pItem->pLabel;
        delete s.pCurrentPoi;
        s.pCurrentPoi = nullptr;
        MapSelect(2, pItem->gcPos.x, pItem->gcPos.y, pItem->pName, pItem->pText);
        if (theState) {
            theState->nCurPoiCat.SetInteger(100);
            WPOIGROUP* pGroup =
                thePOIContainer && pItem->pLabel->idx_group >= 0 &&
                        pItem->pLabel->idx_group < thePOIContainer->lGroups.GetCount()
                    ? thePOIContainer->lGroups[pItem->pLabel->idx_group]
                    : nullptr;
            theState->nCurPoiGroup.SetInteger(pGroup && thePOIContainer->IsGroupVisible(pGroup));
        }
    }
    return ZQUI_OK;
}

// Has two forms. With a list it deletes the label in the selected row; without arguments it
// deletes the current user POI. Rows of other kinds are left alone, as there is no label behind
// them to delete.
int ZQMAPLAYER::DeleteSelectedPoi(ZQUIARGS& args)
{
    POISEARCHSTATE& s = GetPoiSearchState();
    if (args.GetCount() >= 1) {
        ZQASSERT(args[0]->isObject());
        ZQUI_MODELBASED_COMMON* pList = ArgList(args, 0);
        int nRow = pList ? pList->GetSelection() : -1;
        // Covers both no selection (-1) and a row past the items, such as the list's closing "New"
        // row.
        if (nRow < 0 || nRow >= lItemsAtCursor.GetCount())
            return ZQUI_OK;
        const CURSORITEM* pItem = lItemsAtCursor[nRow];
        if (pItem->nKind != 2 || !pItem->pLabel || !thePOIContainer)
            return ZQUI_OK;
        // Cleared before the label goes, so the shared state is not left pointing at a deleted
        // one.
        if (s.pCurrentUserPOI == pItem->pLabel)
            s.pCurrentUserPOI = nullptr;
        thePOIContainer->DeleteLabel(pItem->pLabel);
        // The items hold pointers to labels, so they are gathered again right after the deletion
        // and before the list is told to read its rows anew.
        RefreshItemsAtCursor();
        pList->ContentChanged();
        return ZQUI_OK;
    }
    if (s.pCurrentUserPOI && thePOIContainer)
        thePOIContainer->DeleteLabel(s.pCurrentUserPOI);
    s.pCurrentUserPOI = nullptr;
    return ZQUI_OK;
}

// Returns the first line of the cursor's place text, cut at 250 characters: "Main 5\nVaduz" gives
// "Main 5". With no place text the argument is set to an empty text.
int ZQMAPLAYER::GetStreetNameAtCursor(ZQUIARGS& args)
{
    ZQASSERT(args.GetCount() == 1);
    char16_t aText[STREETNAME_CHARS + 1] = {};
    if (pCursorPlaceText) {
        int n = 0;
        while (n < STREETNAME_CHARS && pCursorPlaceText[n] && pCursorPlaceText[n] != u'\n') {
            aText[n] = pCursorPlaceText[n];
            n++;
        }
        aText[n] = 0;
    }
    args[0]->SetWString(aText);
    return ZQUI_OK;
}

// Shows one itinerary entry: centres on it, marks its turn and, if vZoomAfterFind is set, zooms to
// the entry's own scale. Unless north is up the map also turns. Rotation counts 2048 for half a
// turn and the angle is in radians, so an angle of -pi/2 gives 0 and an angle of 0 gives -1024, a
// quarter turn the other way.
int ZQMAPLAYER::GotoItineraryPos(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isInteger());
    ITINERPLACE place;
    // Tested before anything is changed, so a row without a place leaves the view and the marked
    // turn as they were.
    if (!pAlgorithm || !pAlgorithm->GetItineraryPlace(args[0]->nValue, &place))
        return ZQUI_OK;
    MAPVIEWSTATE& state = GetMapViewState();
    bCursorZoomAnchor = 0;
    // The entry's turn shows its arrow, as near as the turn itself.
    MAPTURNRECORD& turn = state.Turn;
    turn.nState = place.nTurnKind == 1 ? 1 : 0;
    turn.nDistance = 0;
    turn.gcPosition = ZQPOINT(place.gcTurn.gpHorizontal, place.gcTurn.gpVertical);
    turn.nFile = place.nTurnFile;
    turn.nJunction = place.nTurnJunction;
    turn.nSegment = place.nTurnSegment;
    SetCenter(place.gcPosition.gpHorizontal, place.gcPosition.gpVertical, 1);
    if (ScreenIntVar("vZoomAfterFind", 0)) {
        SetOverview(0, 1);
        // As in MoveCursorToSelectedItem, double resolution halves the scale.
        SetZoom(IsDoubleResolution() ? place.nZoom / 2 : place.nZoom, 1, 0);
    }
    // The road into the entry points up: its direction points back the way the vehicle comes.
    if (!state.bNorthUp)
        SetRotation(uint32_t(int32_t((-place.dAngle / MAPSCRIPT_PI - 0.5) * 2048)), 1);
    Refresh(0);
    return ZQUI_OK;
}

// Stores the country of the map under the cursor in vSelectedCountryCode. When no map is found the
// variable keeps its earlier value.
int ZQMAPLAYER::CountryOnCursor()
{
    if (!theGeoDB)
        return ZQUI_OK;
    MAPLISTSERVICE* pMaps = GetMapListService();
    int nFile = pMaps ? pMaps->FindMapAt(gcCursor.x, gcCursor.y, theGeoDB) : -1;
    // Without the installed-map manager's answer, the last open map whose box holds it.
    for (int i = theGeoDB->lDBFiles.GetCount() - 1; nFile < 0 && i >= 0; i--) {
        const DBFile* pFile = theGeoDB->lDBFiles[i];
        // X1 is the lower bound for x, but Y1 is the upper bound for y: a box with Y1 500 and Y2
        // 300 holds y 400. The header words are compared as signed numbers because coordinates may
        // be negative: 0xFFFFFF9C has to count as -100.
        if (gcCursor.x >= int32_t(pFile->GetHeaderWord(MAPH_RECT_X1)) &&
            gcCursor.x <= int32_t(pFile->GetHeaderWord(MAPH_RECT_X2)) &&
            gcCursor.y <= int32_t(pFile->GetHeaderWord(MAPH_RECT_Y1)) &&
            gcCursor.y >= int32_t(pFile->GetHeaderWord(MAPH_RECT_Y2)))
            nFile = i;
    }
    // Checked against the open maps once more, since the index may have come from the
    // installed-map manager and not from the loop.
    if (nFile < 0 || nFile >= theGeoDB->lDBFiles.GetCount())
        return ZQUI_OK;
    char szCountry[4];
    CountryOf(theGeoDB->lDBFiles[nFile], szCountry);
    if (ZQUIVAR* pVar = FindScreenVar("vSelectedCountryCode"))
        pVar->SetString(szCountry);
    return ZQUI_OK;
}

// ---- Dispatch -----------------------------------------------------------------------------

int ZQMAPLAYER::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    // Scripts give the zoom control and compass positions in single resolution, and the cases
    // below double them on a double-resolution screen: 40 becomes 80.
    int bVGA = IsDoubleResolution();
    // Cases that read args[0] directly count on the script having passed it; arguments that may be
    // left out are tested with GetCount or fetched through ArgObject and its relatives.
    switch (nId) {
    case MAPM_ATTACHFINDADDRESSMODELSTREET:
        return AttachStreetModel(args);
    case MAPM_ATTACHFINDADDRESSMODELCITYZIP: {
        ZQASSERT(args[0]->isObject());
        ZQUI_MODELBASED_COMMON* pList = ArgList(args, 0);
        // A list that already has a model is left alone, so coming back to the page keeps its rows
        // and does not build a second model.
        if (!pList || pList->GetModel())
            return ZQUI_OK;
        const char* szCountry = TextOf(FindScreenVar("vSelectedCountryCode"));
        MAPLISTMODEL* pModel = MapViewMakeCityZipModel(szCountry);
        pCityZipModel = pModel;
        pList->SetModel(pModel);
        CityZipTitle(ArgText(args, 1), szCountry);
        return ZQUI_OK;
    }
    // Both names lead to the same filter, which keeps the list's model in pCityZipModel.
    case MAPM_ADDRESSCHANGECITYZIP:
    case MAPM_CHANGECITYFILTER:
        return ChangeAddressFilter(args, 0);
    case MAPM_ADDRESSCHANGESTREET:
        return ChangeAddressFilter(args, 1);
    case MAPM_ATTACHMODELCITYSEARCH:
        return AttachCitySearch(args);
    case MAPM_GETMUNICIPAL: {
        ZQUI_MODELBASED_COMMON* pList = ArgList(args, 0);
        pCityZipModel = pList ? pList->GetModel() : nullptr;
        auto* pModel = dynamic_cast<MAPLISTMODEL*>(pCityZipModel);
        // Reports 1 when the list's model has a municipal list to switch to. A model of another
        // class, or no list at all, gives 0.
        if (args.GetCount() >= 2)
            args[1]->SetInteger(pModel && pModel->HasMunicipalList() ? 1 : 0);
        if (pList)
            pList->ContentChanged();
        return ZQUI_OK;
    }
    case MAPM_SHOWMUNICIPAL: {
        ZQUI_MODELBASED_COMMON* pList = ArgList(args, 0);
        pCityZipModel = pList ? pList->GetModel() : nullptr;
        // A model of another class makes the cast null and the switch is skipped. A missing or
        // non-integer second argument switches the municipal list off.
        if (auto* pModel = dynamic_cast<MAPLISTMODEL*>(pCityZipModel))
            pModel->ShowMunicipalList(args.GetCount() >= 2 && args[1]->isInteger() &&
                                      args[1]->nValue != 0);
        if (pList)
            pList->ContentChanged();
        return ZQUI_OK;
    }
    case MAPM_GETLASTCITY:
        return GetLastCity(args);
    case MAPM_CITYSELECTED:
        return CitySelected(args);
    case MAPM_CITYSELECTED_IS_STREET: {
        ZQASSERT(args[0]->isInteger());
        ZQUIVAR* pVar = args.GetCount() >= 2 ? OutVar(args[1]) : nullptr;
        ZQASSERT(pVar);
        DWORD nKind = DWORD(args[0]->nValue) >> 28;
        // The same test of kinds 2 and 3 that CitySelected makes: 0x20000007 gives 1, 0x10000007
        // gives 0.
        pVar->SetInteger(nKind == 2 || nKind == 3);
        return ZQUI_OK;
    }
    case MAPM_GET_COUNTRY_ON_CURSOR:
        return CountryOnCursor();
    case MAPM_ATTACHHISTMODEL:
        ZQASSERT(args[0]->isObject());
        // The model is created once the list is known to exist, so there is none to delete
        // otherwise. Each call builds a new one, while the city history below keeps the model it
        // has.
        if (ZQUI_MODELBASED_COMMON* pList = ArgList(args, 0))
            pList->SetModel(MapViewMakeHistoryModel());
        return ZQUI_OK;
    case MAPM_ATTACHCITYHISTMODEL:
        ZQASSERT(args[0]->isObject());
        if (ZQUI_MODELBASED_COMMON* pList = ArgList(args, 0))
            if (!pList->GetModel())
                pList->SetModel(MapViewMakeCityHistoryModel());
        return ZQUI_OK;
    case MAPM_ATTACHITINERMODEL: {
        ZQASSERT(args[0]->isObject());
        ZQUI_MODELBASED_COMMON* pList = ArgList(args, 0);
        if (!pList)
            return ZQUI_OK;
        // Read before the model is replaced, so the same row can be selected again afterwards.
        int nRow = pList->GetSelection();
        pList->SetModel(MapViewMakeItineraryModel(this));
        // A row to return to, used once: the reference lets it be reset to -1 below. With 7 stored
        // and row 2 selected, row 7 is chosen; on the next call the list's own row counts again. A
        // row past the end of the new itinerary clears the selection.
        int& nRestore = GetPoiSearchState().nItineraryRow;
        int nSelect = nRestore >= 0 ? nRestore : nRow;
        nRestore = -1;
        if (nSelect >= 0 && nSelect < pList->ItemCount())
            pList->SetSelection(nSelect);
        else
            pList->ClearSelection();
        return ZQUI_OK;
    }
    case MAPM_ATTACHJUNCTIONMODEL: {
        ZQASSERT(args.GetCount() == 5);
        ZQUI_MODELBASED_COMMON* pList = ArgList(args, 0);
        int a = args[2]->isInteger() ? args[2]->nValue : 0;
        int b = args[3]->isInteger() ? args[3]->nValue : 0;
        int c = args[4]->isInteger() ? args[4]->nValue : 0;
        MAPLISTMODEL* pModel = MapViewMakeJunctionModel(a, b, c);
        // The title comes from the model, so it is read before the model is handed to the list or
        // deleted.
        SetWidgetText(ArgText(args, 1), pModel->GetTitle());
        if (pList)
            pList->SetModel(pModel);
        else
            delete pModel;
        return ZQUI_OK;
    }
    case MAPM_GOTOITINERPOS:
        return GotoItineraryPos(args);
    case MAPM_ATTACHMODELPOISTR:
        return AttachPoiSearch(args);
    case MAPM_EDITORVIEWSELECTEDPOI:
        ZQASSERT(args[0]->isObject());
        ZQASSERT(args[1]->isInteger());
        return EditOrViewSelectedPoi(args[0]->oValue, args[1]->nValue != 0);
    case MAPM_REFRESHPOILISTATCURSOR:
        RefreshItemsAtCursor();
        return ZQUI_OK;
    case MAPM_VIEWSELECTEDPOIFROMMAPLIST:
        ZQASSERT(args[0]->isInteger());
        return ViewPoiFromMapList(args[0]->nValue);
    case MAPM_POI_SET_CURRENT_AROUND_CURSOR:
        return SetCurrentAroundCursor(args);
    case MAPM_DELETESELECTEDPOI:
        return DeleteSelectedPoi(args);
    case MAPM_GETPOIADDRESS: {
        WPOILABEL* pPoi = GetPoiSearchState().pCurrentUserPOI;
        // With no current user POI the widget keeps the text it had.
        if (!pPoi)
            return ZQUI_OK;
        char16_t* pPlace = theGeoDB ? theGeoDB->GetLocationText(pPoi->nX, pPoi->nY, 1) : nullptr;
        SetWidgetText(ArgText(args, 0), pPlace);
        ZQFree(pPlace);
        return ZQUI_OK;
    }
    case MAPM_GETNEWPOIADDRESS: {
        char16_t* pPlace =
            theGeoDB ? theGeoDB->GetLocationText(gcCursor.x, gcCursor.y, 1) : nullptr;
        SetWidgetText(ArgText(args, 0), pPlace);
        ZQFree(pPlace);
        return ZQUI_OK;
    }
    case MAPM_PUTPIN:
        TogglePin();
        return ZQUI_OK;
    case MAPM_PUTPIN_TOGPS: {
        int bAdded = PutPinAtGps();
        if (args.GetCount() >= 1)
            args[0]->SetInteger(bAdded ? 1 : 0);
        return ZQUI_OK;
    }
    case MAPM_GETNEXTPIN:
        GotoNextPin();
        return ZQUI_OK;
    case MAPM_POPUPCLOSED:
        bPopupOpen = 0;
        return ZQUI_OK;
    case MAPM_POPUPMENU:
        ZQASSERT(args[0]->isString());
        // A name longer than the buffer is cut and still terminated; a null one is stored as an
        // empty text.
        snprintf(szPopupMenu, sizeof szPopupMenu, "%s", args[0]->szValue ? args[0]->szValue : "");
        return ZQUI_OK;
    case MAPM_UPDATEPOPUPBUTTONS:
        UpdateRouteButtons();
        return ZQUI_OK;
    case MAPM_MOVECURSORTOSELECTEDITEM:
        return MoveCursorToSelectedItem();
    case MAPM_CENTERCURSOR:
        SetCenter(gcCursor.x, gcCursor.y, 1);
        Refresh(0);
        return ZQUI_OK;
    case MAPM_MOVECURSORTOGPS:
        // The cursor moves only while the map follows the GPS and the receiver is working;
        // otherwise it stays where it is.
        if (GetMapViewState().bFollowGps && MapViewGpsIsReceiving())
            SetCursor(GetMapViewState().gcGpsPosition.x, GetMapViewState().gcGpsPosition.y, 0);
        return ZQUI_OK;
    case MAPM_SHOWCURSOR:
        ZQASSERT(args[0]->isInteger());
        bShowCursor = args[0]->nValue != 0;
        return ZQUI_OK;
    case MAPM_GET_STREETNAME_AT_CURSOR:
        return GetStreetNameAtCursor(args);
    case MAPM_SETMINISTATUS: {
        ZQASSERT(args.GetCount() == 4);
        for (int i = 0; i < 4; i++) {
            ZQASSERT(args[i]->isString());
            // The names are resolved here and just the widgets kept, so a screen with other
            // widgets has to make this call again.
            apMiniStatus[i] = FindScreenWidget(args[i]->szValue);
        }
        anMiniStatus[0] = -1;
        anMiniStatus[1] = anMiniStatus[2] = anMiniStatus[3] = -2;
        return ZQUI_OK;
    }
    case MAPM_ZOOMCONTROL_X:
        ZQASSERT(args[0]->isInteger());
        nZoomControlX = bVGA ? args[0]->nValue * 2 : args[0]->nValue;
        ZQVECTORLAYER::Invalidate();
        return ZQUI_OK;
    case MAPM_ZOOMCONTROL_Y:
        ZQASSERT(args[0]->isInteger());
        nZoomControlY = bVGA ? args[0]->nValue * 2 : args[0]->nValue;
        ZQVECTORLAYER::Invalidate();
        return ZQUI_OK;
    case MAPM_ZOOMCONTROL_SHOW:
        ZQASSERT(args[0]->isInteger());
        bZoomControlShow = args[0]->nValue;
        ZQVECTORLAYER::Invalidate();
        return ZQUI_OK;
    case MAPM_COMPASS_X:
        ZQASSERT(args[0]->isInteger());
        nCompassX = bVGA ? args[0]->nValue * 2 : args[0]->nValue;
        ZQVECTORLAYER::Invalidate();
        return ZQUI_OK;
    case MAPM_COMPASS_Y:
        ZQASSERT(args[0]->isInteger());
        nCompassY = bVGA ? args[0]->nValue * 2 : args[0]->nValue;
        ZQVECTORLAYER::Invalidate();
        return ZQUI_OK;
    case MAPM_COMPASSCOLOR:
        ZQASSERT(args.GetCount() == 2);
        ZQASSERT(args[0]->isInteger() && args[1]->isInteger());
        // Only the lower 16 bits of each number are kept as the pixel value: 0x12345 becomes
        // 0x2345.
        wCompassColor[0] = ZQPIXEL(args[0]->nValue & 0xFFFF);
        wCompassColor[1] = ZQPIXEL(args[1]->nValue & 0xFFFF);
        return ZQUI_OK;
    case MAPM_MAPMODE:
        ZQASSERT(args[0]->isInteger());
        // -1 leaves the current mode as it is.
        if (args[0]->nValue != -1)
            SetMapMode(args[0]->nValue);
        return ZQUI_OK;
    case MAPM_VIEW2D3D:
        return View2D3D(args);
    case MAPM_SETUPFOLLOWMODE:
        SetupFollowMode();
        return ZQUI_OK;
    case MAPM_IF_INFOLLOWMODE: {
        // The reports quote the checks as the screens' authors know them.
        // clang-format off
        ZQASSERT(args.GetCount()==2);
        // The type is checked before the plain cast below, which makes no check of its own. Both
        // arguments have to be scripts, although one of them is run: the first while following the
        // GPS, the second otherwise.
        ZQASSERT(args[0]->isObject() && args[0]->oValue->UIObjectType==UI_OBJECT_SCRIPT);
        ZQASSERT(args[1]->isObject() && args[1]->oValue->UIObjectType==UI_OBJECT_SCRIPT);
        // clang-format on
        auto* pRun = static_cast<ZQUISCRIPT*>(GetMapViewState().bFollowGps ? args[0]->oValue
                                                                           : args[1]->oValue);
        pRun->Run(nullptr, 1);
        return ZQUI_OK;
    }
    case MAPM_TOGGLENORTHLOCK:
        ToggleNorthLock();
        return ZQUI_OK;
    case MAPM_SET_OVERVIEW: {
        ZQASSERT(args.GetCount() == 1);
        ZQASSERT(args[0]->isInteger());
        int bOn = args[0]->nValue != 0;
        SetOverview(bOn, 1);
        if (!bOn) {
            MAPVIEWSTATE& view = GetMapViewState();
            // Leaving the overview turns the map to the vehicle's heading. 180 degrees are 2048
            // units, so 90 degrees give 1024. The value passes through int because converting a
            // negative floating-point number straight to an unsigned type is undefined.
            SetRotation(uint32_t(int(GetViewRecord()->dHeading * 2048 / 180)), 0);
            view.bHeadingUp = 1;
            view.bHeadingRestore = 1;
            SetAlignNorth(0);
        }
        return ZQUI_OK;
    }
    case MAPM_CHANGELABELSETTINGS:
        // Without an integer argument the labels are switched on.
        SetLabelsShown(args.GetCount() >= 1 && args[0]->isInteger() ? args[0]->nValue : 1);
        return ZQUI_OK;
    case MAPM_INVALIDATE_VECTOR_LAYER:
        Refresh(0);
        return ZQUI_OK;
    case MAPM_PROGRESS_CONTROL:
        ZQASSERT(args[0]->isObject());
        // An object that is not a text widget gives null, which also drops the widget set before.
        pProgressWidget = dynamic_cast<ZQUI_VECTOR_TEXT*>(args[0]->oValue);
        return ZQUI_OK;
    case MAPM_ISROUTEVALID: {
        ZQASSERT(args[0]->isInteger());
        ZQASSERT(args[1]->isInteger());
        ZQUIVAR* pFirst = args[0];
        ZQUIVAR* pSecond = args[1];
        // The first argument receives whether the route has a start and an end, the second whether
        // there is one or a simulation is running, the same condition PageDestination starts from.
        // Both must hold integers on entry, although they are only written to.
        int bValid = pAlgorithm && pAlgorithm->HasStartAndEnd();
        pFirst->SetInteger(bValid ? 1 : 0);
        pSecond->SetInteger(bValid || (pAlgorithm && pAlgorithm->IsSimulating()) ? 1 : 0);
        return ZQUI_OK;
    }
    case MAPM_ISROUTEMULTISEGMENTED: {
        ZQASSERT(args[0]->isInteger());
        // Start and destination make two waypoints, so one stop between them makes three and gives
        // 1.
        args[0]->SetInteger(pAlgorithm && pAlgorithm->GetWaypointCount() > 2 ? 1 : 0);
        return ZQUI_OK;
    }
    default:
        break;
    }
    // Only "unknown command" sends the call on to ZQUILAYER; any other result, errors included, is
    // final. Both calls name their class, so they run that class's version and do not come back
    // into this method.
    int nResult = POIVIEW::Invoke(pCaller, nId, args);
    if (nResult != ZQUI_ERR_UNKNOWN_COMMAND)
        return nResult;
    return ZQUILAYER::Invoke(pCaller, nId, args);
}
