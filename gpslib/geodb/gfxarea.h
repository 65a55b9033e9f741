#pragma once
// What a road-network area holds beside its graph (kind 3, same index as the road area): the
// shape points of its curved segments, its road records (name keys, street type, settlements,
// postcodes, and the link that chains the parts of one road across areas) and its POIs.
// Decoded once per cache load from a bit stream with the road area and the decode helper;
// immutable and shared afterwards. Main thread only. Read answers false for a record that is
// cut or whose counts and references its bytes cannot hold; list bounds are fatal.
#include "gpslib/geodb/geodbobj.h"
#include "lumora/base/libc/listof.h"

class AREA;
class DECODEHELPER;
class POIBRANDTABLE;
class RAWREADER;

// One segment's shape: nPoints points from nFirst on in the shared list.
struct GFXSHAPE {
    BYTE nPoints; // shape points between the two junctions
    BYTE nFlag;   // bit 4 of the coding byte, kept for the renderers
    DWORD nFirst;
};

// Offset from the previous point of the polyline, in 64-unit steps.
struct GFXPOINT {
    int32_t dx, dy;
};

enum GFXROADFLAG {
    GFXROAD_BASE = 0x0001, // carries the settlement and postcode lists
};

struct GFXROAD {
    WORD nFlags;               // bit 0 GFXROAD_BASE; bits 1-15 street type (1-based), 0 none
    int16_t nSettlementChoice; // entry of the base road's settlement list; -1 the first set one
    DWORD anNameKey[3];        // data table 0, 1-based, 0 none
    DWORD nAnchorJunction;     // a junction id of this area
    DWORD nLink;               // the next record of the same road (area << 16 | index), or 0
    DWORD nSettlementFirst, nSettlementCount; // in the record's key list
    DWORD nPostcodeFirst, nPostcodeCount;

    bool IsBase() const { return nFlags & GFXROAD_BASE; }
    int GetStreetType() const { return nFlags >> 1; }
};

// A value of a record's road-kind table.
struct GFXROADKIND {
    BYTE nFlags;             // bits 0-2 name keys present, 3 link, 4 link to another area, 5 base
    WORD nSettlementChoice1; // choice + 1
    DWORD nSettlements, nPostcodes;
};

enum GFXKINDFLAG {
    GFXKIND_LINK = 0x08,
    GFXKIND_LINK_OTHER = 0x10,
    GFXKIND_BASE = 0x20,
};

const int POIGROUP_NODATA = 15; // a POI of this group carries nothing beyond its name

struct GFXPOI {
    int32_t x, y;
    DWORD nShortNameId; // data table 0, 1-based, 0 none
    WORD nSubGroup;     // 0..31
    WORD nGroupId;      // 0..15
    WORD nBrand;        // in the brand list of (group, subgroup); 0 when none is stored
    DWORD nImportance;  // group 0 only
};

// What the reader needs of the map beside the road area and decode helper.
struct GFXREADINFO {
    int nNameIdBits1 = 20;                  // settlement keys (header byte 37)
    int nNameIdBits2 = 20;                  // postcode keys (header byte 38)
    const POIBRANDTABLE* pBrands = nullptr; // none: no POI stores a brand number
};

class AREAGFXDESC : public GEODBOBJ
{
public:
    bool Read(RAWREADER& reader, const AREA& area, const DECODEHELPER& helper,
              const GFXREADINFO& info);

    const GFXSHAPE* GetShape(int nSegment) const { return lShapes.Get(nSegment); }
    const GFXPOINT* GetPoint(DWORD n) const { return lPoints.Get(int(n)); }
    const GFXROAD* GetRoad(int nRoad) const { return lRoads.Get(nRoad); }
    const GFXPOI* GetPoi(int nPoi) const { return lPois.Get(nPoi); }
    int GetPoiCount() const { return lPois.GetCount(); }
    // Entry i of a road's settlement or postcode list.
    DWORD GetSettlement(const GFXROAD* pRoad, DWORD i) const;
    DWORD GetPostcode(const GFXROAD* pRoad, DWORD i) const;

    int nRoadCnt = 0;
    valuelistof<GFXSHAPE> lShapes; // one per segment of the road area
    valuelistof<GFXPOINT> lPoints; // shared by all shapes
    valuelistof<GFXROAD> lRoads;
    valuelistof<DWORD> lKeys; // the roads' settlement and postcode lists
    valuelistof<GFXPOI> lPois;

private:
    struct TABLES;
    bool ReadShapes(RAWREADER& reader, const AREA& area, const DECODEHELPER& helper,
                    const TABLES& tables);
    bool ReadRoads(RAWREADER& reader, const AREA& area, const DECODEHELPER& helper,
                   const TABLES& tables);
    bool ReadPois(RAWREADER& reader, const AREA& area, const GFXREADINFO& info);
};

// Limits of a sound record, beyond which it is corrupt: shape points of one record, and
// settlement and postcode keys of one record.
const int GFX_MAX_POINTS = 1 << 20;
const int GFX_MAX_KEYS = 1 << 20;
