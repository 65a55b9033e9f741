#pragma once
// The POI name search over the maps' POI indexes. Each map's index set is a tree of cells over
// the map whose leaves hold the POI index of their cell; the leaves nearest the centre are read
// first, and once 300 hits are held a leaf is read only when it lies nearer than the 300th hit,
// whose distance also becomes the radius. A group, subgroup or brand narrows the search to its
// range of POI numbers, which the map's POI structure gives. Main thread only.
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/search/recordlist.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/textlist.h"

class DBFile;

const int POISEARCH_MAX_HITS = 300;

struct POISEARCHREQUEST {
    int nGroup = -1;                  // map POI group, -1 any
    int nSubgroup = -1;               // inside the group, -1 any
    const char16_t* pBrand = nullptr; // a brand of the group and subgroup; none or empty: any
    GEOCOORD centre{0, 0};
    DWORD nRadius = 0;                 // metres; 0: no limit
    listof<DBFile>* plFiles = nullptr; // the maps to read (not owned); none: every open map
};

// The range [*pLow, *pHigh) of POI numbers of the request's group, subgroup and brand in a map;
// false when the map has none of them. A request without a group covers every number.
bool PoiNumberRange(DBFile* pFile, const POISEARCHREQUEST& req, DWORD* pLow, DWORD* pHigh);

// The map POIs whose names hold every word (none: every POI), nearest first, at most 300:
// hits {id = POI number, key = metres from the centre, file index}. A new list, never none.
RECORDLIST* SearchMapPois(const textlistof<char16_t>* pWords, const POISEARCHREQUEST& req);
