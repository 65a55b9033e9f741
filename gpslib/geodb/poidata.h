#pragma once
// The per-map records that describe a map's POIs as a whole: the brand table (kind 0 index 4:
// the brand names of each group and subgroup) and the POI structure (kind 0 index 5: how the
// POI numbers of the map run by group, subgroup and brand). Cached and shared, immutable after
// reading; main thread only. Read answers false for a stream that is cut or holds counts its
// bytes cannot; a group id of 16 or more in the structure is fatal, and so is a brand number
// outside its list.
#include "gpslib/geodb/geodbobj.h"
#include "lumora/base/libc/listof.h"

class RAWREADER;

const int POIBRAND_TEXT_MAX = 127; // characters of one brand text

struct POIBRANDPAIR {
    char16_t* pName;   // owned (ZQFree)
    char16_t* pSecond; // owned (ZQFree)
};

struct POIBRANDSET {
    WORD nGroup, nSubGroup;
    valuelistof<POIBRANDPAIR> lPairs;
};

class POIBRANDTABLE : public GEODBOBJ
{
public:
    ~POIBRANDTABLE() override;
    bool Read(RAWREADER& reader);
    // The first record of (group, subgroup), or none.
    const POIBRANDSET* Find(WORD nGroup, WORD nSubGroup) const;

    listof<POIBRANDSET> lSets;
};

struct POIRANGE {
    DWORD nFirst, nCount;
};

struct POISUBGROUP {
    BYTE nSubGroupID;
    DWORD nFirst, nCount;
    valuelistof<POIRANGE> lBrandRanges; // range i: the POIs of brand i; empty when not split
};

struct POIGROUP {
    BYTE nGroupID; // below 16
    DWORD nFirst, nCount;
    listof<POISUBGROUP> lSubGroups;
};

class POISTRUCTURE : public GEODBOBJ
{
public:
    bool Read(RAWREADER& reader);

    listof<POIGROUP> lGroups;
};
