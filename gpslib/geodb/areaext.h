#pragma once
// What address search, position texts, guidance and POI addresses need of a road-network area
// beside its graph (kind 8, same index as the road area): house numbers on both sides of every
// segment, junction notes, and the links of the area's POIs to their POI numbers, settlements
// and postcodes. Decoded with the map's four shared tables (AREAEXTHEADER, kind 0 index 6).
// Both are cached, shared and immutable after reading; main thread only. Read answers false
// for a record that is cut or holds counts its bytes cannot; list bounds are fatal.
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/huffmanrules.h"

class AREA;
class DECODEHELPER;
class RAWREADER;

const int HOUSEPOS_END = 65536;          // positions along a segment: 0 at its first junction
const int AREAEXT_ESCAPE = 256;          // start or length stored in the record itself
const int AREAEXT_MAX_NUMBERS = 1 << 20; // listed house numbers of one sound record

// The four coded tables of a map's extension records.
class AREAEXTHEADER : public GEODBOBJ
{
public:
    bool Read(RAWREADER& reader);

    CODEDTABLE<WORD> SideTypes;  // first side's type in the low byte, second's in the high
    CODEDTABLE<int16_t> Starts;  // AREAEXT_ESCAPE: E(16, 4) follows
    CODEDTABLE<int16_t> Lengths; // AREAEXT_ESCAPE: S(16, 4) follows
    CODEDTABLE<int32_t> Gaps;
};

enum HOUSETYPE {
    HOUSE_NONE = 0,
    HOUSE_EVEN = 1,
    HOUSE_ODD = 2,
    HOUSE_ALL = 3,
    HOUSE_LIST = 4, // numbers nFirst .. nLast - 1 of the record's list
};

struct HOUSERANGE {
    int32_t type;
    int32_t nFirst; // types 1-3: the number at the segment's first junction
    int32_t nLast;  // types 1-3: the number at its second junction
};

struct JUNCTIONNOTE {
    WORD nJunction; // index in the area
    BYTE nFrom;     // connection slot the driver comes from
    BYTE nTo;       // connection slot the note concerns
    BYTE nCode;     // 2..5
};

struct POILINK {
    DWORD nPoiNumber;  // record number in data table 3
    DWORD nSettlement; // 0 none
    DWORD nPostcode;   // 0 none
};

// What the reader needs of the map beside the road area, header and decode helper.
struct AREAEXTREADINFO {
    DWORD nVersion = 100;
    DWORD nMapId = 0;
    int nNameIdBits1 = 20;
    int nNameIdBits2 = 20;
    int nPoiNumberBits = 20;
    const AREAGFXDESC* pGfx = nullptr; // the area's POIs; none: the area has none
};

// Whether junction codes 2 and 4 are exchanged in a map of that version and id.
bool AreaExtSwapsCodes(DWORD nVersion, DWORD nMapId);

enum HOUSEFIND {
    HOUSEFIND_NONE = 0,
    HOUSEFIND_EXACT = 1,
    HOUSEFIND_NEAREST = 2,
};

class AREAEXT : public GEODBOBJ
{
public:
    // An area of class 4 to 7 reads nothing and stays empty.
    bool Read(RAWREADER& reader, const AREA& area, const DECODEHELPER& helper,
              const AREAEXTHEADER& header, const AREAEXTREADINFO& info);

    bool IsEmpty() const { return lSides.GetCount() == 0; }
    // The side of a segment: bFirst picks the first side (left of the start-to-end direction).
    const HOUSERANGE* GetSide(int nSegment, bool bFirst) const;
    bool GetHouseNumberRange(int nSegment, bool bFirst, int32_t* pLow, int32_t* pHigh) const;
    bool GetHouseNumberAt(int nSegment, bool bFirst, int32_t nPosition, int32_t* pNumber) const;
    // HOUSEFIND_*; the position along the segment and the number found.
    int FindHouseNumber(int nSegment, bool bFirst, int32_t nNumber, int32_t* pPosition,
                        int32_t* pFound) const;

    valuelistof<HOUSERANGE> lSides; // two per segment: first side, second side
    valuelistof<int32_t> lHouseNumbers;
    valuelistof<JUNCTIONNOTE> lJunctionNotes;
    // Whether a junction (index in the area) may have notes: false means it has none, which
    // the itinerary asks at every junction of a route without walking the list.
    bool MayHaveJunctionNotes(DWORD nJunction) const
    {
        return (nNoteJunctionBits >> (nJunction & 63)) & 1;
    }
    valuelistof<POILINK> lPoiLinks; // link i belongs to POI i of the graphics record

private:
    uint64_t nNoteJunctionBits = 0; // bit (junction & 63) of every junction with a note
    bool ReadSide(RAWREADER& reader, const AREAEXTHEADER& header, int nType, HOUSERANGE* pSide);
    bool ReadJunctionNotes(RAWREADER& reader, const AREA& area, bool bSwap);
    bool ReadPoiLinks(RAWREADER& reader, const AREAEXTREADINFO& info);
};
