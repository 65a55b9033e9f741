#pragma once
// What the map writer stores of a road area beside its graph: the graphics record (shape
// points, road records, POIs), the extension record (house numbers, junction notes, POI
// links) with the map's shared extension header, the brand table and the POI structure.
// Plans name junctions and segments as the road area's plan does; the writer maps them to
// the stored order. Never linked into the program.
#include "lumora/base/tools/zqbase.h"

#include <string>
#include <utility>
#include <vector>

struct GEOCOORD;

// A road record. nAnchor: a junction of this area (plan index). nLink: the next record of
// the road (area << 16 | index), 0 for none. The base record carries the lists.
struct GFXROADPLAN {
    DWORD anNameKey[3] = {0, 0, 0};
    int nStreetType = 0; // 1-based into the decode helper's street types
    int nAnchor = 0;
    DWORD nLink = 0;
    bool bBase = true;
    std::vector<DWORD> aSettlements, aPostcodes;
    int nSettlementChoice = -1;
};

// A POI with its address record. Positions lie on the area's 64-unit grid.
struct GFXPOIPLAN {
    int32_t x = 0, y = 0;
    DWORD nNameKey = 0;
    WORD nGroup = 1, nSubGroup = 0, nBrand = 0;
    DWORD nImportance = 0; // group 0; 0 reads back as 100 - subgroup
    DWORD nSettlement = 0, nPostcode = 0;
    WORD nStreetType = 0;
    DWORD nStreetKey = 0;
    std::u16string sHouseNumber, sPhone, sThird;
};

struct GFXAREAPLAN {
    // Per plan segment: its shape points from its nFrom end to its nTo end (none: straight).
    std::vector<std::vector<std::pair<int32_t, int32_t>>> aShapes;
    std::vector<BYTE> aShapeFlags;   // per plan segment, 0 or 1; missing: 0
    std::vector<GFXROADPLAN> aRoads; // empty: one plain base road per road the segments name
    std::vector<GFXPOIPLAN> aPois;
};

// One side of a segment as the reader derives it: types 1 to 3 and 5 to 7 from nFirst (at the
// nFrom end) to nLast; type 4 the listed numbers. bUnending leaves the list's end mark out (a
// broken variant).
struct HOUSESIDEPLAN {
    int nType = 0;
    int32_t nFirst = 0, nLast = 0;
    std::vector<int32_t> aNumbers;
    bool bUnending = false;
};

// A junction note as stored (the code before any exchange the reader makes).
struct JUNCNOTEPLAN {
    int nJunction = 0; // plan index
    BYTE nFrom = 0, nTo = 0, nCode = 2;
};

struct AREAEXTPLAN {
    // Per plan segment: the sides left and right of its nFrom -> nTo direction.
    std::vector<std::pair<HOUSESIDEPLAN, HOUSESIDEPLAN>> aSides;
    std::vector<JUNCNOTEPLAN> aNotes; // notes of one junction stay together
};

struct BRANDSETPLAN {
    WORD nGroup = 0, nSubGroup = 0;
    std::vector<std::pair<std::u16string, std::u16string>> aPairs;
};

// The brand table section.
std::vector<BYTE> WriteBrandTable(const std::vector<BRANDSETPLAN>& aSets);
// Whether a POI of (group, subgroup) stores a brand number under the brand table.
bool GfxPoiStoresBrand(const std::vector<BRANDSETPLAN>& aSets, WORD nGroup, WORD nSubGroup);

struct AREAPLAN;
struct AREALAYOUT;
struct DECODEHELPERPLAN;

// The stored id of a junction the area's plan names: its own junctions by their stored index,
// others as given.
DWORD StoredJunctionId(const AREAPLAN& area, const AREALAYOUT& layout, DWORD nId);
// Whether a segment's stored start is its plan's nTo end.
bool IsSegmentReversed(const AREAPLAN& area, const AREALAYOUT& layout, int nSegment);
// The road records the graphics record stores: the plan's, or one plain base road per road
// of the area that its segments name.
std::vector<GFXROADPLAN> GfxRoadsOf(const AREAPLAN& area);

// Adds to the helper the shape count, shape coding and street type symbols the areas' graphics
// records use.
void AddGfxSymbols(DECODEHELPERPLAN* pHelper, const std::vector<AREAPLAN>& aAreas);

// A graphics record. pfnPosition gives the position of a stored junction id (starts of curved
// segments may lie in other areas).
typedef GEOCOORD (*JUNCTIONPOSITIONFN)(void* pContext, DWORD nStoredId);
std::vector<BYTE> WriteGfxArea(const AREAPLAN& area, const AREALAYOUT& layout,
                               const DECODEHELPERPLAN& helper,
                               const std::vector<BRANDSETPLAN>& aBrands,
                               JUNCTIONPOSITIONFN pfnPosition, void* pContext);

// The shared extension header and the records it codes: built from every area's sides first
// (Collect), then the header and the records in either order.
class AREAEXTWRITER
{
public:
    void Collect(const AREAPLAN& area, const AREALAYOUT& layout);
    std::vector<BYTE> WriteHeader();
    // aPoiNumbers: the POI number of each POI of the area's graphics record.
    std::vector<BYTE> WriteRecord(const AREAPLAN& area, const AREALAYOUT& layout,
                                  const std::vector<DWORD>& aPoiNumbers);

private:
    struct SIDE {
        int nType;
        int32_t nStart, nLength; // as stored, before escapes
        std::vector<int32_t> aGaps;
        bool bUnending;
    };
    static SIDE Encode(const HOUSESIDEPLAN& plan, bool bReversed);
    void CompleteTables();
    std::vector<std::pair<SIDE, SIDE>> SidesOf(const AREAPLAN& area, const AREALAYOUT& layout);
    template <class T>
    static int IndexOf(std::vector<T>& aValues, std::vector<uint32_t>& aCounts, T value);

    std::vector<WORD> aTypes;
    std::vector<int32_t> aStarts, aLengths, aGaps;
    std::vector<uint32_t> aTypeCounts, aStartCounts, aLengthCounts, aGapCounts;
};
