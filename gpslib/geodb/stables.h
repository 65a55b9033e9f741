#pragma once
// STABLES: the settlements of a map (data table 2), keyed by their 1-based key. Each
// settlement has a level: 0 a region (no settlement itself), 1 a settlement, whose parent is
// its region, 2 a part of a settlement, whose parent is the settlement. Levels a map should
// not hold are read as level 1. The operations that read a settlement's record require a key
// (0 is fatal, "nPrimaryKey"); a key the map does not hold reads as a level-1 settlement
// without parent, POI or name. Names come in their display form (DBFile::GetLocalName);
// contexts end with the map's country text.
#include "gpslib/geodb/nametable.h"

class STABLES : public NAMETABLE
{
public:
    int GetLevel(DWORD nKey);
    DWORD GetParent(DWORD nKey, int* pLevel = nullptr); // the 24-bit parent key, 0 = none
    DWORD GetKeyAttr(DWORD nKey);                       // the settlement's POI key, 0 = none
    DWORD GetCityKey(DWORD nKey); // 0 for a region, the settlement for a part of one

    // The name, "Settlement, Part" for a part of a settlement.
    char16_t* GetName(DWORD nKey, int bKeepWhole = 0);
    // The name alone; empty for a part of a settlement.
    char16_t* GetPlainName(DWORD nKey);
    // The context: "Region, Country", or the country alone.
    char16_t* GetFullName(DWORD nKey);
    char16_t* GetLongText(DWORD nKey) override; // name and context on one line

    char16_t* GetText(DWORD nKey, int nKind = 0) override; // none
    char16_t* GetShortText(DWORD nKey) override;           // none
    char16_t* GetDefaultText(DWORD nKey) override;         // GetText: none
    // Whether the key has a street index in the map's descriptor list (0 without one).
    int IsInIndex(DWORD nKey);

private:
    struct ENTRY;
    // The record and (optionally) a copy of the stored name; nKey must not be 0.
    void ReadEntry(DWORD nKey, ENTRY* pEntry, bool bWithName);
    char16_t* GetName(DWORD nKey, int bKeepWhole, int nDepth);
};
