#pragma once
// ZIPTABLE: the postcodes of a map (data table 1). GetText takes the 0-based entry number;
// the other operations take the 1-based key that map records store.
#include "gpslib/geodb/nametable.h"

class ZIPTABLE : public NAMETABLE
{
public:
    char16_t* GetText(DWORD nNumber, int nKind = 0) override; // nKind is ignored
    char16_t* GetLongText(DWORD nKey) override;
    char16_t* GetShortText(DWORD nKey) override;
    // Whether the key is in the postcode list of the map's search index (none yet: 0).
    int IsInIndex(DWORD nKey);
};
