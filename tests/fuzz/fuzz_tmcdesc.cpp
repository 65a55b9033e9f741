// The traffic location records. The first byte picks the record: odd, a TMC header stream
// read on its own; even, descriptor block (byte / 2) % 3 of the traffic fixture map, whose
// paths walk that map's road areas. Whatever the bytes, reading answers, a two-way junction
// whose both connections are the way in is the one designed fatal end, and every part of an
// entry lies inside the block's values.
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/geodb/tmcdesc.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/fuzz/fuzzhost.h"
#include "tests/fuzz/fuzzmap.h"
#include "tools/mapwriter/roadmap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
GEODB* Database()
{
    static GEODB* pDB = nullptr;
    if (pDB)
        return pDB;
    FuzzStartMapState();
    MAPPLAN map = TmcNetworkMap();
    MAPBYTES bytes = WriteRoadMap(map, TmcNetworkRoads());
    pDB = FuzzOpenMap("tmc.tzq", bytes.data(), bytes.size());
    return pDB;
}

void CheckBlock(const TMCDESCBLOCK& block)
{
    for (int i = 0; i < block.GetEntryCount(); i++) {
        const TMCLOCDESC* pEntry = block.GetEntry(i);
        for (int j = 0; j < TMC_PARTS; j++) {
            if (pEntry->anPartStart[j] + pEntry->anPartSize[j] >
                DWORD(block.lElementIDs.GetCount()))
                abort();
        }
    }
}

void ReadHeader(RAWREADER& reader, int nSelector)
{
    TMCHEADER header;
    if (!header.Read(reader, 1000, 1u << 24))
        return;
    for (DWORD g = 0; g < header.nLocations; g++)
        header.GetLocationCode(g);
    header.deu = nSelector & 2;
    header.FindTable(nSelector >> 4, nSelector & 63);
    for (DWORD b = 0; b < header.GetBlockCount(); b++) {
        DWORD nStart, nLength;
        header.GetBlockRange(b, &nStart, &nLength);
    }
}

void ReadBlock(RAWREADER& reader, int nSelector)
{
    GEODB* pDB = Database();
    TMCHEADER* pHeader = pDB->GetTmcHeader(0);
    FuzzCatchFatalBegin();
    try {
        TMCDESCBLOCK block;
        if (block.Read(reader, *pHeader, DWORD(nSelector / 2 % 3), pDB, 0))
            CheckBlock(block);
    } catch (const FUZZFATAL&) {
    }
    FuzzCatchFatalEnd();
    pDB->ReleaseObject(pHeader);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > (1u << 16))
        return 0;
    RAWREADER reader;
    reader.InitBuffer(pData + 1, DWORD(nSize - 1));
    if (pData[0] & 1)
        ReadHeader(reader, pData[0]);
    else
        ReadBlock(reader, pData[0]);
    return 0;
}
