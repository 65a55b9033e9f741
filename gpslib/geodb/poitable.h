#pragma once
// POITABLE: the POIs of a map, keyed by their POI number (the record number in data table 3).
// A POI is joined from its address record, the GFXPOI entry its record's location word names,
// the POI link of the area's extension record and the brand table. A POI number, location or
// brand number the map does not hold is fatal through the list bounds.
#include "gpslib/geodb/nametable.h"

// One POI joined for a caller, who deletes it; every text is its own copy or null.
struct POIRECORD {
    POIRECORD() = default;
    ~POIRECORD();
    POIRECORD(const POIRECORD&) = delete;
    POIRECORD& operator=(const POIRECORD&) = delete;

    int32_t x = 0, y = 0;
    DWORD nLocation = 0; // road area << 16 | POI of its graphics record
    WORD nGroupId = 0, nSubGroup = 0, nBrand = 0;
    DWORD nPostcodeKey = 0, nSettlementKey = 0; // 1-based, 0 none
    DWORD nImportance = 0;
    char16_t* pName = nullptr;
    char16_t* pBrandName = nullptr;
    char16_t* pBrandSecond = nullptr;
    char16_t* pStreet = nullptr;
    char16_t* pStreetType = nullptr;
    char16_t* pHouseNumber = nullptr;
    char16_t* pPhone = nullptr;
    char16_t* pPostcode = nullptr;
    char16_t* pSettlement = nullptr;
    char16_t* pSettlementContext = nullptr;
    char16_t* pThird = nullptr;
};

class POITABLE : public NAMETABLE
{
public:
    POIRECORD* GetPoi(DWORD nPoi);
    // The display form of the name; null without a name key.
    char16_t* GetPoiName(DWORD nPoi, int bKeepWhole = 0);
    // The context of the POI's settlement.
    char16_t* GetPoiAddress(DWORD nPoi);
    // The POI number of the POI at a location word.
    DWORD GetPoiId(DWORD nLocation);

    char16_t* GetText(DWORD nPoi, int nKind = 0) override; // none
    char16_t* GetLongText(DWORD nPoi) override;            // the name
    char16_t* GetShortText(DWORD nPoi) override;           // none
};
