#pragma once
// STREETTABLE: the texts of a road, keyed by its road location id (area << 16 | index of the
// road record in the area's graphics record): its three names (data table 0, as stored), its
// street type, its postcodes and its settlements. An id whose record index the area does not
// hold is fatal ("nRoadLocID < pActGfxArea->nRoadCnt").
#include "gpslib/geodb/nametable.h"

enum STREETTEXT {
    STREETTEXT_NAME1 = 0,
    STREETTEXT_NAME2 = 1,
    STREETTEXT_NAME3 = 2,
    STREETTEXT_TYPE = 3,
    STREETTEXT_POSTCODES = 4,   // joined by "/"
    STREETTEXT_SETTLEMENTS = 5, // joined by "/"
};

// Joined texts stop growing here: a part is added while it and the text so far stay below.
const int STREETTABLE_JOIN_LIMIT = 510;
// Address parts are cut to these lengths (postcodes, settlements, street) in portrait and in
// landscape orientation.
const int STREETTABLE_PORTRAIT_CUTS[3] = {17, 30, 40};
const int STREETTABLE_LANDSCAPE_CUTS[3] = {25, 45, 60};

class STREETTABLE : public NAMETABLE
{
public:
    char16_t* GetText(DWORD nId, int nKind = 0) override;
    // Name, street type, a line break, postcodes and settlements.
    char16_t* GetLongText(DWORD nId) override;
    // Name and street type.
    char16_t* GetShortText(DWORD nId) override;
    // The road's address without a house number in two lines, its parts shortened for the
    // screen orientation; the name narrowed to the alternative the query words matched.
    char16_t* GetAddressText(DWORD nId, const textlistof<char16_t>* pWords) override;
};

// A copy of street type n (1-based) of the map's decode helper; null for 0.
char16_t* CopyStreetType(const DBFile* pFile, int nType);
