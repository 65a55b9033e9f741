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
    // Whether the key has a street index in the map's descriptor list (0 without one).
    int IsInIndex(DWORD nKey);
};
