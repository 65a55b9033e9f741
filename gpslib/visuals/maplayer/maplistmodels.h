#pragma once
// The list models the map's script methods attach to list widgets: address lists, histories,
// the itinerary, junctions, the POI name search and the POIs at the cursor. They belong to the
// search subsystem above the map view, which registers its makers (MapViewSetListModelMakers);
// until it does, each has a least form over what the lower layers already offer: the address
// lists of the map database's registered makers, the state's histories, the POIs the map view
// found at the cursor, a POI name search over the maps' POI indexes (map POIs only, searched at
// once), and empty lists for the itinerary and junctions. Main thread only.
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/libc/listof.h"
#include "lumora/modules/zqui/zquilistmodel.h"

struct CURSORITEM;
class DBFile;
class ZQMAPLAYER;

// A list model with the questions the map's methods ask beyond the widget's.
class MAPLISTMODEL : public ZQUILISTMODEL
{
public:
    // Whether the place list's country has a municipality list, and switching to it.
    virtual int HasMunicipalList() { return 0; }
    virtual void ShowMunicipalList(int /*bOn*/) {}
    // A POI search row: its map file (none for a user POI, whose id indexes the container's
    // POI list) and id; false when the row is no POI.
    virtual bool GetRowObject(int /*nRow*/, DBFile** /*ppFile*/, DWORD* /*pId*/) { return false; }
    // The junction list's title text; empty by default.
    virtual const char16_t* GetTitle() { return u""; }
};

// What a POI name search is asked for: flags (2 POIs, 4 places, 8 and 16 sorting, 64 brands),
// group (-1 any) and subgroup (-1 any), the name to look for, the centre (map units), the
// radius in metres (0 none) and the map files to search (null: all; not owned).
struct MAPPOISEARCH {
    int nFlags = 0;
    int nGroup = -1;
    int nSubgroup = -1;
    const char16_t* pName = nullptr;
    int32_t x = 0, y = 0;
    int nRadius = 0;
    listof<DBFile>* plFiles = nullptr;
};

struct MAPLISTMODELMAKERS {
    MAPLISTMODEL* (*pfnStreets)(DWORD nFileId, DWORD nUid);
    MAPLISTMODEL* (*pfnCityZip)(const char* szCountry);
    MAPLISTMODEL* (*pfnPoiSearch)(const MAPPOISEARCH* pSearch);
    MAPLISTMODEL* (*pfnHistory)();
    MAPLISTMODEL* (*pfnCityHistory)();
    MAPLISTMODEL* (*pfnItinerary)();
    MAPLISTMODEL* (*pfnJunctions)(int a, int b, int c);
    // Over the map view's own list, which outlives the model's widget only while the view does.
    MAPLISTMODEL* (*pfnPoisOnMap)(listof<CURSORITEM>* plItems);
    // Whether a POI name search is still running (the program-wide marker).
    int (*pfnPoiSearchPending)();
    // Runs one step of the running POI name search (the main screen's idle frames do).
    void (*pfnPoiSearchStep)();
};

// Copies the makers; a null maker (or null for all) restores its least form.
void MapViewSetListModelMakers(const MAPLISTMODELMAKERS* pMakers);
// Copies the makers that are not null and keeps the others as they are, so that each model
// family registers its own.
void MapViewAddListModelMakers(const MAPLISTMODELMAKERS* pMakers);

MAPLISTMODEL* MapViewMakeStreetModel(DWORD nFileId, DWORD nUid);
MAPLISTMODEL* MapViewMakeCityZipModel(const char* szCountry);
MAPLISTMODEL* MapViewMakePoiSearchModel(const MAPPOISEARCH* pSearch);
MAPLISTMODEL* MapViewMakeHistoryModel();
MAPLISTMODEL* MapViewMakeCityHistoryModel();
MAPLISTMODEL* MapViewMakeItineraryModel();
// The itinerary list over the route controller a map view draws; without a maker registered
// the least form above.
typedef MAPLISTMODEL* (*MAPITINERARYMAKER)(ZQMAPLAYER* pLayer);
void MapViewSetItineraryModelMaker(MAPITINERARYMAKER pfnMaker);
MAPLISTMODEL* MapViewMakeItineraryModel(ZQMAPLAYER* pLayer);
MAPLISTMODEL* MapViewMakeJunctionModel(int a, int b, int c);
MAPLISTMODEL* MapViewMakePoisOnMapModel(listof<CURSORITEM>* plItems);
int MapViewPoiSearchPending();
void MapViewStepPoiSearch();
