// The small per-map records and the tree blocks as a map file holds them: the first byte
// chooses the record, the rest is its section. Whatever the bytes, reading answers and the
// lookups stay inside their arrays.
#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/geodb/rawreader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > (1u << 20))
        return 0;
    RAWREADER reader;
    reader.InitBuffer(pData + 1, DWORD(nSize - 1));
    GEOCOORD nw(0, 1 << 20), se(1 << 20, 0);
    switch (pData[0] % 5) {
    case 0: {
        BORDERJUNCTIONDESC table;
        if (table.Read(reader) && table.GetCount()) {
            table.FindByLocalId(table.lRecords[0].nLocalId);
            table.FindByGlobalId(table.lRecords[table.GetCount() - 1].nGlobalId);
        }
        break;
    }
    case 1: {
        SETTLEMENTKEYTABLE table;
        if (table.Read(reader) && table.GetCount())
            table.FindByCountryKey(table.lPairs[0].CountryKey);
        break;
    }
    case 2: {
        INDEXROOT root;
        INDEXSET set;
        if (root.Read(reader, 100, 0, DWORD(nSize)) && set.Read(reader, 0, 0, root, nw, se)) {
            valuelistof<INDEXSETHIT> hits;
            GEOPROJ origin;
            set.QueryBox(&hits, origin, nw, se);
            set.FindByNLETBlock(3);
        }
        break;
    }
    case 3: {
        SAREAHEADER dir;
        if (dir.Read(reader, 0) && dir.nZones)
            dir.IsZoneVisible(1000, 0, 1);
        break;
    }
    default: {
        DECODEHELPER helper;
        helper.nTreeIndexBits = 4;
        AREATREE tree;
        tree.Load(nullptr, reader, helper);
        break;
    }
    }
    return 0;
}
