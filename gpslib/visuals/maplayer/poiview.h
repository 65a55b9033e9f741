#pragma once
// The POI view page's part of the map view layer: the items around the cursor (map POIs and
// user POIs), the POI commands of the scripts (the POI name search and its callbacks, the
// search centre and radius, the list at the cursor) and the page that shows one POI. The POI
// search's settings and the last selection are program-wide records (GetPoiSearchState,
// GetMapSelection), as the search screens share them. Main thread only.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquiobject.h"

class HISTORYITEM;
class WPOILABEL;
class ZQUILISTMODEL;
class ZQUISCRIPT;
class ZQUISCREEN;
class ZQUIOBJECT;
struct POIRECORD;

// One item near the cursor: kind 0 add, 1 map POI, 2 user POI. nId: a map POI's area index
// << 16 plus its index in the area's POI list.
struct CURSORITEM {
    CURSORITEM() = default;
    ~CURSORITEM();
    CURSORITEM(const CURSORITEM&) = delete;
    CURSORITEM& operator=(const CURSORITEM&) = delete;

    char16_t* pName = nullptr; // owned (engine memory), may be empty
    int nKind = 0;
    char16_t* pText = nullptr; // the second text; owned
    int nFileId = -1;
    DWORD nId = 0;
    WPOILABEL* pLabel = nullptr; // a user POI's, not owned
    double dDistance = 0.0;      // metres from the cursor
    ZQPOINT gcPos{0, 0};
};

// Where a POI search looks around.
enum {
    POISEARCH_FIRST_SELECTED = 0, // a location made from the first selected item
    POISEARCH_SECOND_SELECTED = 1,
    POISEARCH_CURSOR = 2,
    POISEARCH_HISTORY = 3, // the newest destination-history entry
    POISEARCH_GPS = 4,
    POISEARCH_DESTINATION = 5,
};

struct POISEARCHSTATE {
    int nPoiSearchMode = POISEARCH_CURSOR;
    HISTORYITEM* pPoiSearchFromLocation = nullptr; // modes 0, 1 and 3; owned
    int nPoiSearchRadius = 10;                     // kilometres
    WPOILABEL* pCurrentUserPOI = nullptr;          // not owned: the container's
    POIRECORD* pCurrentPoi = nullptr;              // owned
    int nSelectedPoi = 0;                          // the user POI's place in the container
    int nSelectedKind = 0;                         // 100: a user POI
    int nItineraryRow = -1;                        // a row to select in the itinerary, or -1
    // The search-running and search-idle scripts of the POI name search; held.
    ZQUISCRIPT* pSearchRunning = nullptr;
    ZQUISCRIPT* pSearchIdle = nullptr;
};
POISEARCHSTATE& GetPoiSearchState();
// Frees what the record holds and sets the start values.
void ResetPoiSearchState();

// The last item chosen in a list or on the map: the position the cursor moves to, its kind
// (3, 5, 6 large places, 7 streets, 2 an address at its house number, others points), its name
// and description.
struct MAPSELECTION {
    int bHasItem = 0;
    int nKind = 0;
    ZQPOINT gcPosition{0, 0};
    char16_t szName[200] = {};
    char16_t szDescription[200] = {};
};
MAPSELECTION& GetMapSelection();
// A position with its texts becomes the selection (texts cut to their 200 characters).
void MapSelect(int nKind, int32_t x, int32_t y, const char16_t* pName, const char16_t* pText);

class POIVIEW
{
public:
    POIVIEW() = default;
    virtual ~POIVIEW();
    POIVIEW(const POIVIEW&) = delete;
    POIVIEW& operator=(const POIVIEW&) = delete;

    // The POI commands; ZQUI_ERR_UNKNOWN_COMMAND for any other id.
    virtual int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args);
    // The page for a map POI (its type row gives the group text and icon) or a user POI.
    void FillPoi(const POIRECORD* pPoi);
    void FillUserPoi(WPOILABEL* pPoi);
    // The text of the search centre, in at most nSize - 1 characters.
    static void GetSearchCenterText(char16_t* pOut, size_t nSize);
    // The search centre by the search mode; a mode that needs a location and has none uses the
    // cursor. bStrictDestination: the route destination is required (else the GPS position).
    ZQPOINT GetSearchCenter(int bStrictDestination);
    // A user POI group or subgroup name as the page shows it.
    static void CleanGroupText(char16_t* pText);

    ZQUILISTMODEL* pSearchModel = nullptr; // owned by its widget
    ZQUIOBJECT* pListWidget = nullptr;     // the list at the cursor's widget; not held
    listof<CURSORITEM> lItemsAtCursor;     // owned

protected:
    // What the page needs of the layer that carries it.
    virtual ZQUISCREEN* PageScreen() const = 0;
    virtual ZQPOINT PageCursor() const = 0;
    virtual ZQPOINT PageDestination(int* pHave) = 0;

private:
    int ViewSelectedPoi(ZQUIARGS& args);
    int EditSelectedPoi(ZQUIARGS& args);
    void SetPageText(const char* szWidget, const char16_t* pText);
    void ShowPageWidget(const char* szWidget, int bShow);
    void SetPageIcon(int nIcon);
    void PushViewState();
};

// The ids of the map's script methods.
enum {
    MAPM_ATTACHFINDADDRESSMODELSTREET = 61000,
    MAPM_ATTACHFINDADDRESSMODELCITYZIP,
    MAPM_ATTACHHISTMODEL,
    MAPM_ATTACHITINERMODEL,
    MAPM_ATTACHCITYHISTMODEL,
    MAPM_ZOOMCONTROL_X,
    MAPM_ZOOMCONTROL_Y,
    MAPM_ZOOMCONTROL_SHOW,
    MAPM_COMPASS_X,
    MAPM_COMPASS_Y,
    MAPM_PUTPIN, // 61010
    MAPM_PUTPIN_TOGPS,
    MAPM_GETNEXTPIN,
    MAPM_MAPMODE,
    MAPM_POPUPCLOSED,
    MAPM_POPUPMENU,
    MAPM_ADDRESSCHANGECITYZIP,
    MAPM_ADDRESSCHANGESTREET,
    MAPM_ONCHANGEPOISTR,
    MAPM_CHANGEPOICALLBACK,
    MAPM_ATTACHPOILISTMODEL, // 61020
    MAPM_EDITORVIEWSELECTEDPOI,
    MAPM_ATTACHMODELPOISTR,
    MAPM_MOVECURSORTOSELECTEDITEM,
    MAPM_INITPOILOCATION,
    MAPM_REFRESHPOILISTATCURSOR,
    MAPM_CHANGEPOISEARCHRADIUS,
    MAPM_GETPOISEARCHRADIUS,
    MAPM_GETPOISEARCHCENTER,
    MAPM_CHANGEPOISEARCHCENTER,
    MAPM_VIEW2D3D, // 61030
    MAPM_SETUPFOLLOWMODE,
    MAPM_GETLASTCITY,
    MAPM_UPDATEPOPUPBUTTONS,
    MAPM_ISROUTEVALID,
    MAPM_CENTERCURSOR,
    MAPM_ATTACHMODELCITYSEARCH,
    MAPM_CHANGECITYFILTER,
    MAPM_GETPOIRESULTCOUNT,
    MAPM_GETPOIADDRESS,
    MAPM_GETNEWPOIADDRESS, // 61040
    MAPM_SETMINISTATUS,
    MAPM_GOTOITINERPOS,
    MAPM_VIEWSELECTEDPOI,
    MAPM_DELETESELECTEDPOI,
    MAPM_EDITSELECTEDPOI,
    MAPM_UPDATEVIEWPOIINFO,
    MAPM_VIEWSELECTEDPOIFROMMAPLIST,
    MAPM_CHANGELABELSETTINGS,
    MAPM_ISROUTEMULTISEGMENTED,
    MAPM_TOGGLENORTHLOCK, // 61050
    MAPM_SHOWCURSOR,
    MAPM_IF_INFOLLOWMODE,
    MAPM_PREINITPOILOCATION,
    MAPM_GET_COUNTRY_ON_CURSOR,
    MAPM_CITYSELECTED,
    MAPM_CITYSELECTED_IS_STREET,
    MAPM_ATTACHJUNCTIONMODEL,
    MAPM_MOVECURSORTOGPS,
    MAPM_GETMUNICIPAL,
    MAPM_SHOWMUNICIPAL, // 61060
    MAPM_COMPASSCOLOR,
    MAPM_POI_SET_CURRENT_AROUND_CURSOR,
    MAPM_PROGRESS_CONTROL,
    MAPM_INVALIDATE_VECTOR_LAYER,
    MAPM_SET_OVERVIEW,
    MAPM_GET_STREETNAME_AT_CURSOR, // 61066
};
