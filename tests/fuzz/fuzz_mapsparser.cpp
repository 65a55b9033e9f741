// Packets of map queries from a desktop peer (codes, ids, names, map-list records), all
// dispatched to maps parsers answering from an installed-map manager with two maps: whatever
// arrives, names are read within their packets, and finishing the transfers empties the
// device's lists.
#include "gpslib/devices/sockparsers/mapsparser.h"
#include "gpslib/installers/mapmanager.h"
#include "lumora/base/libc/zqstring.h"
#include "tests/fuzz/fuzzhost.h"
#include "tests/fuzz/sockfuzz.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    static MAPMANAGER manager;
    static bool bListed = false;
    if (!bListed) {
        for (uint32_t i = 0; i < 2; i++) {
            MAPRECORD rec;
            memset(&rec, 0, sizeof(rec));
            rec.nMapId = 0x12345400 + (i << 10);
            rec.nSize = int32_t(1000 * (i + 1));
            ZQStrCpyNW(rec.szFileName, MAPRECORD_NAME_LENGTH, i ? u"maps\\b.tzq" : u"maps\\a.tzq");
            manager.GetMapList()->Add(rec);
        }
        SetMapListService(&manager);
        bListed = true;
    }
    static CSOCKETDEVICE device; // unconnected, then connected to a loopback peer
    SockFuzzStreamAndConnection(device, pData, nSize, SOCKPARSER_MAPS);
    return 0;
}
