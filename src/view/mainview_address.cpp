// The address search: places, streets, crossings, house numbers, the history, the selection
// and hotspots, and the script utilities.
//
// Every find and browse screen ends a choice here: the row, house number, crossing, history
// entry, typed coordinates or hotspot becomes the selection of the facade, which the route
// commands and the popups read back. A map id that no open map has (a history or hotspot of a
// map the user removed since) selects nothing and changes nothing.
#include "src/view/mainview.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/streettable.h"
#include "gpslib/geodb/suk7table.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/coordtext.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/search/recordlist.h"
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "gpslib/visuals/maplayer/poiview.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/model/junctionmodel.h"
#include "gpslib/visuals/uilogic.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "src/sound/soundsystem.h"

#include <string>

namespace
{

// These are the ids InvokeAddressCommands switches on. An id added here also needs a case there,
// or the command is reported as not handled.
enum {
    CMD_SETMAPZOOMLEVEL = 60020,
    CMD_SWITCHSTATEBYINT = 60022,
    CMD_INCVAL = 60023,
    CMD_DECVAL = 60024,
    CMD_SYNC_START = 60049,
    CMD_ZQD = 60051,
    CMD_FILL_FINDHOUSENUMBER_FIELDS = 60052,
    CMD_FINDCITY_SAVE_CITYDATA = 60053,
    CMD_SELECTGEOITEM = 60057,
    CMD_ADDSELECTEDITEMTOHISTORY = 60058,
    CMD_HOTSPOT_GETICON = 60067,
    CMD_HOTSPOT_SETICON = 60068,
    CMD_HOTSPOT_GETDESC = 60069,
    CMD_HOTSPOT_GETLABEL = 60070,
    CMD_HOTSPOT_SETLABEL = 60071,
    CMD_HOTSPOT_SETFROMSELECTEDITEM = 60072,
    CMD_HOTSPOTSELECTED = 60074,
    CMD_MESSAGEBOX = 60089,
    CMD_POIMENU_GETTITLE = 60090,
    CMD_CHECKFINDRESULTCOUNT = 60091,
    CMD_CHECKFINDFILTER = 60092,
    CMD_PHONEKEYINPUT = 60110,
    CMD_SAVE_GEO_INPUT = 60152,
    CMD_SETLATTITUDE_BYCURSOR = 60174,
    CMD_SETLONGITUDE_BYCURSOR = 60175,
    CMD_KEYB_GEO_HACK = 60177,
    CMD_ADD_SIGN = 60206,
};

const int STREET_NAME_CHARS = 30; // a street name in a selection's texts
const int ADDRESS_CHARS = 512;
// CheckFindResultCount uses these two limits to tell a result list that fits one page from one
// that needs scrolling.
const int RESULTS_PER_PAGE_PORTRAIT = 6;
const int RESULTS_PER_PAGE_LANDSCAPE = 5;

// Gives null for a missing argument, for one that holds no object, and for an object of another
// class, so callers test this one result instead of three conditions.
ZQUI_VECTOR_COMMON* Widget(ZQUIVAR* pArg)
{
    return pArg && pArg->isObject() ? dynamic_cast<ZQUI_VECTOR_COMMON*>(pArg->oValue) : nullptr;
}

ZQUI_MODELBASED_COMMON* ListWidget(ZQUIVAR* pArg)
{
    return pArg && pArg->isObject() ? dynamic_cast<ZQUI_MODELBASED_COMMON*>(pArg->oValue) : nullptr;
}

// What a text or text-input widget shows.
std::u16string WidgetText(ZQUI_VECTOR_COMMON* pWidget)
{
    // A null widget fails both casts and reads as the empty text, so callers may pass the result
    // of Widget on without a test.
    if (auto* pInput = dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(pWidget))
        return pInput->GetInputText();
    if (auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(pWidget))
        return pText->GetText() ? pText->GetText() : u"";
    return u"";
}

// Hands a wide text to a widget as its value.
void SetWidgetValue(ZQUI_VECTOR_COMMON* pWidget, const char16_t* pText)
{
    // A null widget is accepted here, which lets callers chain this directly onto Widget.
    if (!pWidget)
        return;
    ZQUIVAR value;
    value.SetWString(pText);
    pWidget->SetValue(&value);
}

// The dictionary's text of a key with one "%s" replaced by the part; the translation is a
// text of the language pack, never read as a format.
std::u16string Insert(const char* szKey, const char16_t* pPart)
{
    std::u16string s = theDictionary.Translate(szKey);
    // Only the first "%s" is replaced. A translation without one is returned unchanged, and the
    // part is then not shown.
    size_t i = s.find(u"%s");
    if (i != std::u16string::npos)
        s.replace(i, 2, pPart ? pPart : u"");
    return s;
}

// An integer written in place, as the scripts' count fields are, without telling listeners.
void SetQuietly(ZQUIVAR* pVar, int n)
{
    if (pVar->isInteger()) {
        pVar->nValue = n;
        return;
    }
    // A variable of another kind is cleared before its kind is overwritten, so the old content is
    // not left behind under an integer's kind.
    pVar->Clear();
    pVar->nKind = ZQUIVAR_INTEGER;
    pVar->nValue = n;
}

int LeadingNumber(const char16_t* p)
{
    // Null, empty or non-digit text gives 0, and reading stops at the first other character, so
    // "12a" gives 12. Once the number has nine significant digits further digits are dropped:
    // "12345678901" gives 123456789, which keeps the result within an int.
    long n = 0;
    for (; p && *p >= u'0' && *p <= u'9'; p++)
        n = n < 100000000 ? n * 10 + (*p - u'0') : n;
    return int(n);
}

// A text of a map file's name table, or the empty text; freed with ZQFree.
struct OWNEDTEXT {
    char16_t* p = nullptr;
    explicit OWNEDTEXT(char16_t* _p) : p(_p) {}
    ~OWNEDTEXT() { ZQFree(p); }
    // Copying is forbidden because two holders of one pointer would both free it.
    OWNEDTEXT(const OWNEDTEXT&) = delete;
    OWNEDTEXT& operator=(const OWNEDTEXT&) = delete;
    const char16_t* Get() const { return p ? p : u""; }
};

// The street's name (cut with the mark), its type, settlement and postcode from the map file's
// street table.
struct STREETTEXTS {
    // All four texts start empty, so an address can still be formatted when ReadStreetTexts finds
    // nothing to fill in.
    char16_t aName[ADDRESS_CHARS] = {};
    char16_t aType[ADDRESS_CHARS] = {};
    char16_t aCity[ADDRESS_CHARS] = {};
    char16_t aZip[ADDRESS_CHARS] = {};
};

// Leaves the output untouched when there is no file or the file has no street table. Each text
// read from the table is copied into the caller's buffer, and the original is freed when its
// holder leaves scope.
void ReadStreetTexts(DBFile* pFile, DWORD nStreet, STREETTEXTS* pOut)
{
    NAMETABLE* pStreets = pFile ? pFile->pStreetTable : nullptr;
    if (!pStreets)
        return;
    OWNEDTEXT name(pStreets->GetText(nStreet, STREETTEXT_NAME1));
    // GetLocalName is asked only for a name that exists; a street without one gets the empty text.
    ZQStrCpyNW(pOut->aName, ADDRESS_CHARS, name.p ? pFile->GetLocalName(name.p, 0) : u"");
    // Only the name is shortened to STREET_NAME_CHARS. Type, settlement and postcode are bounded
    // by their buffers alone.
    EllipsizeText(pOut->aName, STREET_NAME_CHARS);
    OWNEDTEXT type(pStreets->GetText(nStreet, STREETTEXT_TYPE));
    ZQStrCpyNW(pOut->aType, ADDRESS_CHARS, type.Get());
    OWNEDTEXT city(pStreets->GetText(nStreet, STREETTEXT_SETTLEMENTS));
    ZQStrCpyNW(pOut->aCity, ADDRESS_CHARS, city.Get());
    OWNEDTEXT zip(pStreets->GetText(nStreet, STREETTEXT_POSTCODES));
    ZQStrCpyNW(pOut->aZip, ADDRESS_CHARS, zip.Get());
}

// A file returned from here also proves that theGeoDB exists. The selecting methods below rely on
// that and use theGeoDB without testing it again.
DBFile* FileById(DWORD nMapId)
{
    return theGeoDB ? theGeoDB->FindFileById(nMapId) : nullptr;
}

// The state's search map becomes the file's; marked modified when it changed.
void SetSearchMap(DBFile* pFile)
{
    if (!theState || !pFile)
        return;
    // The state keeps the position in the list of open files, not the map id the scripts pass, so
    // the file has to be translated first.
    int nIndex = theGeoDB->GetFileIndex(pFile);
    if (theState->nSelectedMapIndex != nIndex) {
        theState->nSelectedMapIndex = nIndex;
        theState->SetModified();
    }
}

} // namespace

// The global pointer is cleared only if it still points at this object's own facade; one that was
// set up elsewhere is left in place and is not deleted here.
MainView::OWNLOGIC::~OWNLOGIC()
{
    if (theUILogic == pLogic)
        theUILogic = nullptr;
    delete pLogic;
}

// Returns the facade that already exists, or creates one on first use, publishes it in theUILogic
// and keeps it in ownLogic, whose destructor frees it. The result is never null.
UILOGIC* MainView::SelectionLogic()
{
    if (theUILogic)
        return theUILogic;
    ownLogic.pLogic = new UILOGIC;
    theUILogic = ownLogic.pLogic;
    return theUILogic;
}

// Returns true when the id is one of the commands here, and only then writes the result. For any
// other id it returns false and leaves *pnResult alone, so the caller must look at the return
// value first.
bool MainView::InvokeAddressCommands(ZQUIOBJECT*, int nId, ZQUIARGS& args, int* pnResult)
{
    // Commands carried out directly in the switch leave this value as it is and so report success.
    int n = ZQUI_OK;
    switch (nId) {
    case CMD_SETMAPZOOMLEVEL:
        ZQASSERT(args[0]->isInteger());
        if (pMapLayer)
            pMapLayer->SetZoom(args[0]->nValue, 1, 0.0);
        break;
    case CMD_SWITCHSTATEBYINT:
        n = SwitchStateByInt(args);
        break;
    case CMD_INCVAL:
        n = StepValue(args, 1);
        break;
    case CMD_DECVAL:
        n = StepValue(args, -1);
        break;
    case CMD_SYNC_START: {
        ZQASSERT(args[0]->isObject());
        if (auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(Widget(args[0]))) {
            pText->SetText("xxx");
            pText->StateChanged();
        }
        break;
    }
    case CMD_ZQD:
        n = ZqdCommand(args);
        break;
    case CMD_FILL_FINDHOUSENUMBER_FIELDS:
        n = FillFindHouseNumberFields(args);
        break;
    case CMD_FINDCITY_SAVE_CITYDATA:
        n = FindCitySaveCityData(args);
        break;
    case CMD_SELECTGEOITEM:
        n = SelectGeoItem(args);
        break;
    case CMD_ADDSELECTEDITEMTOHISTORY: {
        UILOGIC* pLogic = SelectionLogic();
        // History takes the current selection, so a selecting command must have run before this
        // one.
        ZQASSERT(pLogic->pLastSelectedItem);
        pLogic->AddSelectedToHistory();
        break;
    }
    case CMD_HOTSPOT_GETICON:
    case CMD_HOTSPOT_SETICON:
    case CMD_HOTSPOT_GETDESC:
    case CMD_HOTSPOT_GETLABEL:
    case CMD_HOTSPOT_SETLABEL:
    case CMD_HOTSPOT_SETFROMSELECTEDITEM:
    case CMD_HOTSPOTSELECTED:
        n = HotspotCommand(nId, args);
        break;
    case CMD_MESSAGEBOX: {
        ZQASSERT(args[0]->isString());
        // The dictionary answers in a buffer that the next lookup reuses.
        std::u16string sText = theDictionary.Translate(args[0]->szValue);
        std::u16string sTitle = theDictionary.Translate("Error");
        ZQOSMessageBox(ZQGetMainWindow(), sText.c_str(), sTitle.c_str(), 0);
        break;
    }
    case CMD_POIMENU_GETTITLE:
        n = PoiMenuGetTitle(args);
        break;
    case CMD_CHECKFINDRESULTCOUNT:
        n = CheckFindResultCount(args);
        break;
    case CMD_CHECKFINDFILTER:
        n = CheckFindFilter(args);
        break;
    case CMD_PHONEKEYINPUT:
        n = PhoneKeyInput(args);
        break;
    case CMD_SAVE_GEO_INPUT:
        n = SaveGeoInput(args);
        break;
    case CMD_SETLATTITUDE_BYCURSOR:
        n = SetCoordinateByCursor(args, 1);
        break;
    case CMD_SETLONGITUDE_BYCURSOR:
        n = SetCoordinateByCursor(args, 0);
        break;
    case CMD_KEYB_GEO_HACK:
        n = KeybGeoHack(args);
        break;
    case CMD_ADD_SIGN:
        n = AddSign(args);
        break;
    default:
        return false;
    }
    *pnResult = n;
    return true;
}

// ---- The address steps ------------------------------------------------------------------

int MainView::FillFindHouseNumberFields(ZQUIARGS& args)
{
    // The arguments are the map id, the street, the widget that shows the range and, optionally, a
    // variable that receives the prompt for the number field.
    ZQASSERT(args[0]->isInteger());
    ZQASSERT(args[1]->isInteger());
    ZQASSERT(args[2]->isObject());
    DBFile* pFile = FileById(DWORD(args[0]->nValue));
    if (!pFile)
        return ZQUI_OK; // the street's map is no longer open: no range to offer
    SetSearchMap(pFile);
    char16_t aRange[RANGE_TEXT_CHARS];
    OWNEDTEXT range(
        theGeoDB->GetHouseNumberRangeText(theGeoDB->GetFileIndex(pFile), DWORD(args[1]->nValue)));
    // A missing range becomes "n/a", the same mark the prompt below is chosen by. Changing one
    // text means changing the other.
    ZQStrCpyNW(aRange, RANGE_TEXT_CHARS, range.p ? range.p : u"n/a");
    if (ZQUI_VECTOR_COMMON* pWidget = Widget(args[2])) {
        SetWidgetValue(pWidget, aRange);
        pWidget->StateChanged();
    }
    // A street the map keeps no numbers of says so in words: Done then takes the street.
    if (args.GetCount() >= 4)
        args[3]->SetWString(std::u16string(aRange) != u"n/a"
                                ? Insert("<Enter number range (%s)>", aRange).c_str()
                                : theDictionary.Translate("<No house numbers>"));
    return ZQUI_OK;
}

int MainView::FindCitySaveCityData(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isInteger());
    ZQASSERT(args[1]->isInteger());
    ZQASSERT(args[2]->isWString());
    // City data is stored only for a map that is open now, so the saved id names a real file at
    // the time of saving.
    if (!theState || !FileById(DWORD(args[0]->nValue)))
        return ZQUI_OK;
    theState->SaveCityData(args[0]->nValue, args[1]->nValue, args[2]->wValue);
    return ZQUI_OK;
}

// ---- Selecting ----------------------------------------------------------------------------

// The map view's last chosen item follows a new selection, so that the map cursor can be
// moved to it and a route requested there.
static void NoteMapSelection(const UILOGIC* pLogic)
{
    const HISTORYITEM* pItem = pLogic->pLastSelectedItem;
    // Without any selection yet, the map view keeps the item it had.
    if (!pItem)
        return;
    ZQPOINT p{0, 0};
    pItem->GetPosition(&p);
    // Settlements and postcodes are large places; an address at its house number is a point
    // the map names as it was chosen; everything else is a point.
    const int nKind = pItem->GetType() == 6 || pItem->GetType() == 7     ? 3
                      : pItem->GetType() == HISTORYITEM_TYPE_HOUSENUMBER ? 2
                                                                         : 1;
    MapSelect(nKind, p.x, p.y, pItem->GetName(), pItem->GetText());
}

int MainView::SelectGeoItem(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isInteger());
    int nResult = SelectGeoItemKind(args);
    // This runs even when the kind selected nothing, and then hands the previous selection to the
    // map view again. For a street address it is the second call, since SelectStreetAddress
    // already makes one before it starts its script.
    NoteMapSelection(SelectionLogic());
    return nResult;
}

// The first argument chooses the source of the selection: 0 the current position, 1 a row of a POI
// list, 2 a history row, 3 a street address, 4 coordinates, 5 the map cursor, 6 a hotspot, 7 and 8
// search hits, 9 a crossing. The meaning of the other arguments depends on it.
int MainView::SelectGeoItemKind(ZQUIARGS& args)
{
    UILOGIC* pLogic = SelectionLogic();
    switch (args[0]->nValue) {
    case 0:
        pLogic->SelectCurrentPosition();
        return ZQUI_OK;
    case 1: {
        ZQASSERT(args[1]->isObject());
        ZQUI_MODELBASED_COMMON* pList = ListWidget(args[1]);
        auto* pModel = pList ? dynamic_cast<MAPLISTMODEL*>(pList->GetModel()) : nullptr;
        DBFile* pFile = nullptr;
        DWORD nPoi = 0;
        // A non-null model implies a non-null list, so the selection can be read here. A row the
        // model cannot resolve ends the command with the old selection intact.
        if (!pModel || !pModel->GetRowObject(pList->GetSelection(), &pFile, &nPoi))
            return ZQUI_OK;
        if (theState)
            theState->nCurPoiItemID.SetInteger(int(nPoi));
        // The row's file decides what the number means: with a file it is a record of that map's
        // POI table, without one it is an index into the user's own POIs.
        if (pFile) {
            auto* pPois = static_cast<POITABLE*>(pFile->pPoiTable);
            // The record returned by GetPoi belongs to this code, which deletes it once the facade
            // has made its selection from it.
            if (POIRECORD* pPoi = pPois ? pPois->GetPoi(nPoi) : nullptr) {
                pLogic->SelectPoi(pPoi);
                delete pPoi;
            }
        } else if (thePOIContainer && nPoi < DWORD(thePOIContainer->lLabels.GetCount())) {
            // This object stays the property of the container, so unlike the map record above it
            // is not deleted here.
            pLogic->SelectUserPoi(thePOIContainer->lLabels[int(nPoi)]);
        }
        return ZQUI_OK;
    }
    case 2: {
        ZQASSERT(args[1]->isObject());
        ZQUI_MODELBASED_COMMON* lb = ListWidget(args[1]);
        ZQASSERT(lb);
        ZQASSERT(lb->GetSelection() >= 0);
        // The row number doubles as the index into the history, so the list must show the history
        // in its own order and without gaps.
        pLogic->SelectHistoryItem(lb->GetSelection());
        return ZQUI_OK;
    }
    case 3:
        return SelectStreetAddress(args);
    case 4: {
        // Each coordinate may be given directly or as the name of a variable. The script passes
        // latitude first, while SelectCoordinates takes longitude first, hence the swapped order
        // in the call.
        ZQUIVAR* pLat = args[1]->isString() ? FindVar(args[1]->szValue) : args[1];
        ZQUIVAR* pLon = args[2]->isString() ? FindVar(args[2]->szValue) : args[2];
        // An unknown variable or one that holds no integer leaves the selection as it was.
        if (!pLat || !pLon || !pLat->isInteger() || !pLon->isInteger())
            return ZQUI_OK;
        pLogic->SelectCoordinates(pLon->nValue, pLat->nValue);
        return ZQUI_OK;
    }
    case 5:
        if (pMapLayer)
            pLogic->SelectPosition(pMapLayer->gcCursor.x, pMapLayer->gcCursor.y);
        return ZQUI_OK;
    case 6:
        ZQASSERT(args[1]->isInteger());
        pLogic->SelectHotspot(args[1]->nValue);
        return ZQUI_OK;
    case 7:
    case 8:
        // For search hits the second argument is the item's uid and the third the map id.
        if (!args[1]->isInteger() || !args[2]->isInteger())
            return ZQUI_OK;
        return SelectSearchHit(args[0]->nValue, DWORD(args[1]->nValue), DWORD(args[2]->nValue));
    case 9:
        // Null is a valid argument here: SelectCrossingOf then finds no list and selects nothing.
        return SelectCrossingOf(args[1]->isObject() ? args[1]->oValue : nullptr);
    default:
        ZQASSERT(FALSE);
        return ZQUI_OK;
    }
}

// Whether the number lies within the road's range as the house-number step offers it
// ("low-high"; "n/a" for a road without numbers).
static bool InOfferedRange(int nFile, DWORD nRoad, int nNumber)
{
    // Parses the text by hand. For "2-48" and number 17 the loop reads 2, steps over the hyphen,
    // reads 48 and stops at the end of the text, and 2 <= 17 <= 48 holds. For "n/a" or a missing
    // text the very first character is no digit, so the answer is false.
    OWNEDTEXT range(theGeoDB->GetHouseNumberRangeText(nFile, nRoad));
    const char16_t* p = range.Get();
    long aEnds[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
        // The second round must begin at the separating hyphen, which is consumed here before a
        // possible minus sign is looked for.
        if (i == 1 && *p++ != u'-')
            return false;
        // A hyphen at this point is the sign of the number, not the separator, so "-3--1" reads as
        // -3 and -1.
        const bool bMinus = *p == u'-';
        if (bMinus)
            p++;
        if (*p < u'0' || *p > u'9')
            return false;
        for (; *p >= u'0' && *p <= u'9'; p++)
            aEnds[i] = aEnds[i] < 100000000 ? aEnds[i] * 10 + (*p - u'0') : aEnds[i];
        if (bMinus)
            aEnds[i] = -aEnds[i];
    }
    // Anything left after the second number makes the text invalid as a range. Both ends count as
    // inside.
    return *p == 0 && aEnds[0] <= nNumber && nNumber <= aEnds[1];
}

int MainView::SelectStreetAddress(ZQUIARGS& args)
{
    ZQASSERT(args[1]->isInteger());
    ZQASSERT(args[2]->isInteger());
    ZQASSERT(args[3]->isInteger());
    ZQASSERT(args[4]->isWString());
    DBFile* pFile = FileById(DWORD(args[1]->nValue));
    if (!pFile)
        return ZQUI_OK;
    const DWORD nStreet = DWORD(args[3]->nValue);
    // A missing text is treated as an empty one, which means that the street itself is wanted.
    const char16_t* pTyped = args[4]->wValue ? args[4]->wValue : u"";
    STREETTEXTS t;
    ReadStreetTexts(pFile, nStreet, &t);
    char16_t aDescription[ADDRESS_CHARS], aName[ADDRESS_CHARS];
    // The address is built twice from the same parts: in two lines as the description, and in the
    // street form as the name of the selection.
    FormatAddress(t.aCity, t.aZip, t.aName, t.aType, pTyped, aDescription, ADDRESS_CHARS,
                  ADDRESS_TWO_LINES);
    FormatAddress(t.aCity, t.aZip, t.aName, t.aType, pTyped, aName, ADDRESS_CHARS, ADDRESS_STREET);
    // The number is looked for in the search map, which the house-number step set to the
    // street's file; a search map no longer open falls back to that file.
    int nFile = theState ? theState->nSelectedMapIndex : -1;
    if (nFile < 0 || nFile >= theGeoDB->lDBFiles.GetCount())
        nFile = theGeoDB->GetFileIndex(pFile);
    GEOCOORD position{};
    // Only the leading digits are searched for. For "12a" the map is asked for 12, while the
    // address texts keep "12a" as typed.
    const int nNumber = LeadingNumber(pTyped);
    int bFound = theGeoDB->FindHouseNumber(nFile, nStreet, nNumber, &position);
    // The map keeps an irregular side as the numbers it saw: a number within the range the
    // house-number step offered, between two of them, is the driver's place in that street
    // and is taken at the nearest number there, without a "not found".
    if (!bFound && nNumber > 0 && InOfferedRange(nFile, nStreet, nNumber))
        bFound = 1;
    // A number the street lacks still places the address on the street (at the nearest
    // number, else its middle), never at the origin of the coordinates.
    SelectionLogic()->SelectHouseNumber(aDescription, aName, position.gpHorizontal,
                                        position.gpVertical);
    // The script that follows may move on to the map at once.
    NoteMapSelection(SelectionLogic());
    // An empty entry counts as done, since the street alone was chosen. A typed number that was
    // neither found nor within the range runs the message script instead, although the address has
    // been selected by then.
    RunScript(bFound || !pTyped[0] ? "sc_next_find_done" : "sc_no_house_number_selected_msgbox");
    return ZQUI_OK;
}

// Kind 7 accepts a POI or a postcode, kind 8 a settlement. A settlement is selected through the
// POI record its table entry points to.
int MainView::SelectSearchHit(int nKind, DWORD nUid, DWORD nMapId)
{
    DBFile* pFile = FileById(nMapId);
    if (!pFile || !theState)
        return ZQUI_OK;
    UILOGIC* pLogic = SelectionLogic();
    // The uid packs the type of the item and its key in that type's table. The type has to be
    // checked before the key is used, because the same key means different things in different
    // tables.
    const DWORD uidItem = nUid, nKey = ADMIDX_GETKEY(nUid);
    auto* pPois = static_cast<POITABLE*>(pFile->pPoiTable);
    if (nKind == 7) {
        if (ADMIDX_GETTYPE(uidItem) == ADMIDXTYPE_POI) {
            theState->nCurPoiItemID.SetInteger(int(nKey));
            SetSearchMap(pFile);
            theState->SetModified();
            if (POIRECORD* pPoi = pPois ? pPois->GetPoi(nKey) : nullptr) {
                pLogic->SelectAddress(pPoi);
                delete pPoi;
            }
            return ZQUI_OK;
        }
        ZQASSERT(ADMIDX_GETTYPE(uidItem) == ADMIDXTYPE_UK7ZIP);
        theState->SetModified();
        auto* pPostcodes = static_cast<SUK7TABLE*>(pFile->pSuk7Table);
        // A map without a postcode table has no position to give, so the earlier selection stays.
        if (!pPostcodes)
            return ZQUI_OK;
        GEOCOORD position = pPostcodes->GetPosition(nKey);
        OWNEDTEXT text(pPostcodes->GetText(nKey));
        pLogic->SelectPostcode(pFile, text.Get(), position.gpHorizontal, position.gpVertical);
        return ZQUI_OK;
    }
    // Key 0 is refused together with a wrong type and a map that has no settlement table.
    if (ADMIDX_GETTYPE(uidItem) != ADMIDXTYPE_SETTLEMENT || !pFile->pSTables || !nKey)
        return ZQUI_OK;
    // The attribute is the number of the settlement's POI plus one, with 0 for none: an attribute
    // of 5 leads to POI 4. Hence the subtraction in the lines below.
    DWORD nAttr = pFile->pSTables->GetKeyAttr(nKey);
    if (!nAttr)
        return ZQUI_OK;
    theState->nCurPoiItemID.SetInteger(int(nAttr - 1));
    SetSearchMap(pFile);
    theState->SetModified();
    if (POIRECORD* pPoi = pPois ? pPois->GetPoi(nAttr - 1) : nullptr) {
        pLogic->SelectAddress(pPoi);
        delete pPoi;
    }
    return ZQUI_OK;
}

int MainView::SelectCrossingOf(ZQUIOBJECT* pObject)
{
    // Each failed cast passes null or -1 on to the next line, so the single test before the
    // position is read covers a wrong object, a wrong model, a closed map and a row out of range.
    auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(pObject);
    auto* pModel = pList ? dynamic_cast<JUNCTIONMODEL*>(pList->GetModel()) : nullptr;
    int nRow = pList ? pList->GetSelection() : -1;
    DBFile* pFile = pModel ? FileById(pModel->nMapId) : nullptr;
    if (!pFile || nRow < 0 || nRow >= pModel->GetCount())
        return ZQUI_OK;
    GEOCOORD position{};
    pModel->GetItemPosition(&position, nRow);
    // The label is copied into a string of its own, with null taken as empty, before the street
    // texts are read and the address is formatted.
    const char16_t* pLabel = pModel->GetItemLabel(nRow);
    std::u16string sLabel = pLabel ? pLabel : u"";
    STREETTEXTS t;
    ReadStreetTexts(pFile, pModel->nStreetIndex, &t);
    char16_t aDescription[ADDRESS_CHARS], aName[ADDRESS_CHARS];
    // The label of the crossing goes in the place where SelectStreetAddress passes the house
    // number; the crossing layouts tell FormatAddress to treat it as such.
    FormatAddress(t.aCity, t.aZip, t.aName, t.aType, sLabel.c_str(), aDescription, ADDRESS_CHARS,
                  ADDRESS_CROSSING_TWO_LINES);
    FormatAddress(t.aCity, t.aZip, t.aName, t.aType, sLabel.c_str(), aName, ADDRESS_CHARS,
                  ADDRESS_CROSSING_ONE_LINE);
    SelectionLogic()->SelectCrossing(aDescription, aName, position.gpHorizontal,
                                     position.gpVertical);
    return ZQUI_OK;
}

// ---- Hotspots -----------------------------------------------------------------------------

int MainView::HotspotCommand(int nId, ZQUIARGS& args)
{
    ZQASSERT(args[0]->isInteger());
    const int nSlot = args[0]->nValue;
    UILOGIC* pLogic = SelectionLogic();
    // Null stands for a hotspot that is not defined, and each command below that uses the item
    // checks for it.
    HISTORYITEM* pItem = pLogic->GetHotspot(nSlot);
    switch (nId) {
    case CMD_HOTSPOT_GETICON: {
        ZQASSERT(args[1]->isObject());
        auto* pSprite = dynamic_cast<ZQUI_VECTOR_SPRITE*>(Widget(args[1]));
        if (!pSprite)
            return ZQUI_OK;
        // The old picture is taken off its layer before it is deleted, so that the layer does not
        // keep a pointer to freed memory. The pointer is reset because an undefined hotspot gets
        // no new picture.
        if (pSprite->pPicture) {
            ZQUI_VECTOR_COMMON::RemoveLayerSprite(pSprite->pPicture);
            delete pSprite->pPicture;
            pSprite->pPicture = nullptr;
        }
        COLORPROFILE* pProfile = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
        // The icon list is fetched only for a defined hotspot and a profile that has the icon. A
        // non-null pIcons therefore also guarantees a non-null pItem in the block below.
        ZQSPRITE* pIcons = pItem && pProfile && pProfile->FindIcon("poi2")
                               ? pProfile->GetIconList("poi2")
                               : nullptr;
        if (pIcons) {
            pSprite->pPicture = new ZQUISPRITE(pIcons);
            pSprite->nPhase = pItem->GetIcon();
        }
        pSprite->ContentChanged();
        return ZQUI_OK;
    }
    case CMD_HOTSPOT_SETICON:
        ZQASSERT(args[1]->isObject());
        // The reverse of reading the icon: the phase the widget shows becomes the icon number of
        // the hotspot. An undefined hotspot has nothing to store it in.
        if (pItem)
            if (ZQUI_VECTOR_COMMON* pWidget = Widget(args[1]))
                pItem->nIcon = pWidget->nPhase;
        return ZQUI_OK;
    case CMD_HOTSPOT_GETDESC:
        ZQASSERT(args[1]->isObject());
        // For an undefined hotspot the widget keeps its former text.
        if (pItem)
            if (ZQUI_VECTOR_COMMON* pWidget = Widget(args[1])) {
                SetWidgetValue(pWidget, pItem->GetText());
                pWidget->StateChanged();
            }
        return ZQUI_OK;
    case CMD_HOTSPOT_SETFROMSELECTEDITEM:
        if (nSlot < 0 || nSlot >= UILOGIC_HOTSPOTS)
            return ZQUI_OK; // no such slot: nothing to save it in
        delete pLogic->pHotspots[nSlot];
        // The slot holds a clone of its own, so a later selection does not change the hotspot.
        // With nothing selected the slot becomes undefined.
        pLogic->pHotspots[nSlot] =
            pLogic->pLastSelectedItem ? pLogic->pLastSelectedItem->Clone() : nullptr;
        if (theState)
            theState->SetModified();
        return ZQUI_OK;
    case CMD_HOTSPOTSELECTED: {
        ZQASSERT(args[1]->isString());
        // The script's name tells both cases apart: the argument "x" runs "defined_x" or
        // "undefined_x". A screen may leave either script out, and then nothing happens.
        ZQSTRINGA sName = ZQFormatA(pItem ? "defined_%s" : "undefined_%s", args[1]->szValue);
        if (FindScript(sName.GetChars()))
            RunScript(sName.GetChars());
        return ZQUI_OK;
    }
    default: // the label commands only check their argument
        return ZQUI_OK;
    }
}

// ---- Search-result and menu helpers -------------------------------------------------------

int MainView::CheckFindResultCount(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isObject());
    ZQASSERT(args[1]->isInteger());
    ZQASSERT(args[2]->isString() || args[2]->isWString());
    ZQASSERT(args[3]->isInteger());
    ZQUI_MODELBASED_COMMON* pList = ListWidget(args[0]);
    ZQUILISTMODEL* pModel = pList ? pList->GetModel() : nullptr;
    const int n = pModel ? pModel->GetCount() : 0;
    int nClass = 0;
    // Without a list model the class stays 0, the same value as for a list longer than a page, and
    // the count is 0.
    if (pModel) {
        const int bLandscape = theState && theState->nScreenOrientation != 0;
        const int nPage = bLandscape ? RESULTS_PER_PAGE_LANDSCAPE : RESULTS_PER_PAGE_PORTRAIT;
        // Class 2 means no result, 1 a list that fits the page, 0 a longer one. In portrait 6 hits
        // give 1 and 7 give 0; in landscape 6 hits already give 0.
        nClass = n == 0 ? 2 : n <= nPage ? 1 : 0;
    }
    SetQuietly(args[1], nClass);
    char16_t aCount[16];
    // A list at its maximum may have dropped further hits, so the text then says "more than". The
    // integer written to the last argument is still the plain count.
    if (n >= RECORDLIST_MAX_HITS)
        ZQSNPrintfW(aCount, 16, u">%d", RECORDLIST_MAX_HITS);
    else
        ZQSNPrintfW(aCount, 16, u"%d", n);
    args[2]->SetWString(aCount);
    SetQuietly(args[3], n);
    return ZQUI_OK;
}

int MainView::CheckFindFilter(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isObject());
    ZQASSERT(args[1]->isInteger());
    ZQUI_VECTOR_COMMON* pWidget = Widget(args[0]);
    // The value 2 is the "no result" class that CheckFindResultCount writes. With an empty field
    // there is no character to take back.
    if (args[1]->nValue != 2 || !pWidget || WidgetText(pWidget).empty())
        return ZQUI_OK;
    // Takes back the last character typed, the one that left the list without a result, and
    // signals it with a sound.
    pWidget->Invoke(this, ZQUI_BACKSPACE, theEmptyArgs);
    if (theSoundSystem)
        theSoundSystem->PlaySound("!invalid");
    return ZQUI_OK;
}

int MainView::PoiMenuGetTitle(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isInteger());
    ZQASSERT(args[1]->isObject());
    const int nLevel = args[0]->nValue;
    std::u16string s;
    // A variable that is missing, or holds no wide text, counts as an empty label.
    auto Label = [&](const char* szVar) -> std::u16string {
        ZQUIVAR* pVar = FindVar(szVar);
        return pVar && pVar->isWString() && pVar->wValue ? pVar->wValue : u"";
    };
    if (nLevel > 1)
        s = Label("vSelectedPoiLabelLvl1");
    // A menu at level n shows the labels of the levels above it: level 2 only the first, level 3
    // the first two, level 4 and deeper all three, joined by " / ".
    for (int i = 2; i <= 3; i++) {
        if (nLevel <= i)
            break;
        std::u16string sLabel = Label(i == 2 ? "vSelectedPoiLabelLvl2" : "vSelectedPoiLabelLvl3");
        // A label of a single space stands for a level without a name and is left out together
        // with its separator.
        if (sLabel != u" ")
            s += u" / " + sLabel;
    }
    if (s.size() > TITLE_TEXT_CHARS - 1)
        s.resize(TITLE_TEXT_CHARS - 1);
    // Joins words that were hyphenated at a line break: "Restau-\nrant" becomes "Restaurant". This
    // has to precede the next loop, which would turn the break into a space and leave "Restau-
    // rant".
    for (size_t i; (i = s.find(u"-\n")) != std::u16string::npos;)
        s.erase(i, 2);
    for (char16_t& c : s)
        if (c == u'\n' || c == u'_')
            c = u' ';
    if (auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(Widget(args[1])))
        pText->SetTextW(s.c_str());
    // The third argument is optional and receives the finished title inside a translated sentence.
    if (args.GetCount() == 3)
        args[2]->SetWString(Insert("Searching POI in: %s", s.c_str()).c_str());
    return ZQUI_OK;
}

// ---- Typed coordinates and the keypad -----------------------------------------------------

int MainView::SetCoordinateByCursor(ZQUIARGS& args, int bLatitude)
{
    ZQASSERT(args[0]->isObject());
    if (!pMapLayer)
        return ZQUI_OK;
    // Both texts are produced by one call; the flag then picks the one for this field. The
    // cursor's x is the longitude and its y the latitude.
    char16_t aLongitude[COORD_TEXT_CHARS], aLatitude[COORD_TEXT_CHARS];
    FormatCoordinates(pMapLayer->gcCursor.x, pMapLayer->gcCursor.y, aLongitude, aLatitude);
    SetWidgetValue(Widget(args[0]), bLatitude ? aLatitude : aLongitude);
    return ZQUI_OK;
}

int MainView::SaveGeoInput(ZQUIARGS& args)
{
    if (args.GetCount() < 4 || !args[3]->isInteger())
        return ZQUI_OK;
    std::u16string sText = WidgetText(Widget(args[0]));
    // An argument may be a variable or the name of one. An unknown name gives null, and that
    // output is then skipped.
    auto Var = [&](ZQUIVAR* pArg) { return pArg->isString() ? FindVar(pArg->szValue) : pArg; };
    ZQUIVAR* pValue = Var(args[1]);
    ZQUIVAR* pFlag = Var(args[2]);
    // The terminator is stored in the string itself, so that &sText[0] is a complete text even
    // when nothing was typed.
    sText.push_back(0);
    if (IsValidCoordinateText(&sText[0], args[3]->nValue)) {
        // The value is written before the flag, so a script that reacts to the flag finds the new
        // coordinate already in place.
        if (pValue)
            pValue->SetInteger(ParseCoordinateText(sText.c_str()));
        if (pFlag)
            pFlag->SetInteger(1);
    } else if (pFlag) {
        // An invalid text only clears the flag; the value variable keeps its last valid
        // coordinate.
        pFlag->SetInteger(0);
    }
    return ZQUI_OK;
}

// The unit sign a coordinate text needs next: degrees, then minutes, then seconds; a decimal
// point ends the text's degrees or minutes early.
static const char16_t* NextCoordinateSign(const std::u16string& t)
{
    auto Last = [&](char16_t c) {
        size_t i = t.rfind(c);
        return i == std::u16string::npos ? size_t(0) : i; // the first character counts as none
    };
    // These are the last positions of the decimal point, the seconds, the minutes and the degree
    // sign, with 0 for not present.
    const size_t p = Last(u'.'), q = Last(u'"'), r = Last(u'\''), s = Last(u'\u00B0');
    if (t.empty() || (!s && !r && !q))
        return u"\u00B0";
    if (!s || r || q)
        return s && r && !q && p && p < r ? u"'" : u"\"";
    return p && p < s ? u"\u00B0" : u"'";
}

int MainView::KeybGeoHack(ZQUIARGS& args)
{
    if (args.GetCount() < 2)
        return ZQUI_OK;
    std::u16string sText = WidgetText(Widget(args[0]));
    SetWidgetValue(Widget(args[1]), NextCoordinateSign(sText));
    return ZQUI_OK;
}

int MainView::PhoneKeyInput(ZQUIARGS& args)
{
    // All slots are emptied first, so a call without arguments turns the keypad input off and
    // leaves no letters of an earlier language or screen.
    for (auto& aSlot : phoneKeyTexts)
        aSlot[0] = 0;
    bPhoneKeyInput = args.GetCount() > 0;
    if (bPhoneKeyInput)
        for (int k = 1; k <= 9; k++) {
            char szKey[24]; // room for any int, as the compiler cannot see k stays 1..9
            snprintf(szKey, sizeof szKey, "keys_%d", k);
            // A longer translation keeps its first nine letters.
            ZQStrCpyNW(phoneKeyTexts[k - 1], PHONEKEY_SLOT_CHARS, theDictionary.Translate(szKey));
        }
    return ZQUI_OK;
}

int MainView::AddSign(ZQUIARGS& args)
{
    ZQASSERT(args.nCount == 1);
    ZQASSERT(args[0]->isObject());
    ZQUI_VECTOR_COMMON* pWidget = Widget(args[0]);
    std::u16string s = WidgetText(pWidget);
    // Only a text that starts with a positive number gets a sign. "15" becomes "+15", while "0",
    // "-5" and "+15" stay as they are, so calling this twice does not add a second sign.
    if (s.empty() || s[0] == u'-' || LeadingNumber(s.c_str()) <= 0)
        return ZQUI_OK;
    s = u"+" + s;
    // The cut leaves room for the terminator within SIGN_TEXT_CHARS; the sign is at the front and
    // is never what gets lost.
    if (s.size() > SIGN_TEXT_CHARS - 1)
        s.resize(SIGN_TEXT_CHARS - 1);
    if (auto* pInput = dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(pWidget))
        SetWidgetValue(pInput, s.c_str());
    else if (auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(pWidget))
        pText->SetTextW(s.c_str());
    return ZQUI_OK;
}

// ---- Script utilities ---------------------------------------------------------------------

int MainView::SwitchStateByInt(ZQUIARGS& args)
{
    const int nCount = args.GetCount();
    ZQASSERT(args.nCount > 0);
    ZQASSERT(args[0]->isInteger());
    ZQASSERT(args[0]->nValue >= 0);
    ZQASSERT(args[1]->isString());
    const int n = args[0]->nValue;
    const char* szName = nullptr;
    // With a single state name the integer works as a switch, and only 1 goes there. With several
    // names it is the position of the name: 2 with "a" and "b" picks "b".
    if (nCount == 2) {
        if (n == 1)
            szName = args[1]->szValue;
    } else {
        for (int i = 2; i < nCount; i++)
            ZQASSERT(args[i]->isString());
        if (n >= 1 && n < nCount)
            szName = args[n]->szValue;
    }
    // A number without a name, such as 0, or an empty name means staying in the current state and
    // is no error. A name that no state has is one.
    if (!szName || !szName[0])
        return ZQUI_OK;
    ZQUISTATE* pState = FindState(szName);
    if (!pState)
        return ZQUI_ERR_UNKNOWN_OBJECT;
    SetState(pState);
    return ZQUI_OK;
}

int MainView::StepValue(ZQUIARGS& args, int nSign)
{
    const int nCount = args.GetCount();
    ZQASSERT(args[0]->isString());
    if (nCount == 2 || nCount == 3)
        ZQASSERT(args[1]->isInteger());
    if (nCount == 3)
        ZQASSERT(args[2]->isInteger());
    // Only an integer variable is stepped: a widget or text of that name is not one.
    auto* pVar = dynamic_cast<ZQUIVAR*>(FindObject(args[0]->szValue));
    if (!pVar || !pVar->isInteger())
        return ZQUI_ERR_UNKNOWN_OBJECT;
    // The step is optional and is 1 when left out. The third argument, if given, is the limit.
    const int nStep = nCount == 2 || nCount == 3 ? args[1]->nValue : 1;
    const long nNew = long(pVar->nValue) + long(nSign) * nStep;
    // A step that would pass the limit is dropped entirely, not shortened: with value 8, step 5
    // and limit 10 the value stays 8. Landing exactly on the limit is allowed. When counting down
    // the limit is the lower bound.
    if (nCount == 3 && (nSign > 0 ? nNew > args[2]->nValue : nNew < args[2]->nValue))
        return ZQUI_OK;
    pVar->nValue = int(nNew);
    return ZQUI_OK;
}

int MainView::ZqdCommand(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isInteger());
    ZQASSERT(args[1]->isObject());
    const int nMode = args[0]->nValue;
    // Mode 0 only shows the current search map in the widget; mode 1 moves on to the next map
    // first.
    if ((nMode != 0 && nMode != 1) || !theState)
        return ZQUI_OK;
    if (nMode == 1) {
        const int nFiles = theGeoDB ? theGeoDB->lDBFiles.GetCount() : 0;
        // Goes round the open maps: with three files, index 2 is followed by 0. The test also
        // keeps the remainder from being taken by zero when no map is open.
        if (nFiles > 0)
            theState->nSelectedMapIndex = (theState->nSelectedMapIndex + 1) % nFiles;
        theState->SetModified();
    }
    if (ZQUI_VECTOR_COMMON* pWidget = Widget(args[1])) {
        // The widget has one phase for each map position, so the index is shown by choosing the
        // phase.
        pWidget->nPhase = theState->nSelectedMapIndex;
        pWidget->StateChanged();
    }
    return ZQUI_OK;
}
