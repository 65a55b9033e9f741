#pragma once
// The record factory of the POI indexes: the index query hands it the POI records of a block,
// and it makes a hit of each whose key is the distance in metres from a centre, dropping POIs
// outside a range of POI numbers or beyond a radius. One factory serves one query at a time on
// the main thread; the query manager keeps a copy and narrows its radius as it goes.
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/search/recordlist.h"

enum {
    POI_RECORDLISTFACTORYFILTER_DISTANCE = 2, // drop POIs beyond nRadius metres
    POI_RECORDLISTFACTORYFILTER_RANGE = 4,    // keep POI numbers in [nRangeFirst, nRangeEnd)
};

// Offsets beyond this along an axis are too far to measure (the squares must fit 64 bits); it
// is also the radius of a search without a limit.
const int32_t POI_FAR_METRES = 8192000;

class POIRECORDLISTFACTORY : public RECORDLISTFACTORY
{
public:
    int Begin(DBFile* pFile, RECORDLIST* pList, DWORD nTotal, int* pWritePos) override;
    int ReadRecords(int nCount, int* pWritePos, DWORD nBlock, RECORDREADER* pReader,
                    int bTotalMatch) override;
    void End(RECORDLIST*) override {}
    int IsPrefixMode() override { return 0; }
    void OnBlock(RECORDREADER*, DWORD) override {}
    int IsUncapped() override { return 1; }

    DWORD nFilterType = 0; // POI_RECORDLISTFACTORYFILTER_*; other bits are carried along
    int32_t nRangeFirst = 0, nRangeEnd = 0;
    GEOCOORD centre{0, 0};
    GEOPROJ proj; // origin at the centre once a map begins
    RECORDLIST* pTarget = nullptr;
    DWORD nRadius = 0; // metres
    int nFile = 0;     // the map's position in the file list
};
