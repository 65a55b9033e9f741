// The scan of installed map files: the input becomes the one file of the maps folder (a plain
// map or a set file with its member headers) and the map manager scans it as at start. Short
// files, skipped members and rejected versions are answers, not findings; a listed record
// must lie inside the file, after the set header and after the record before it. Anything
// else, a crash, a hang or a sanitizer report is a finding.
#include "gpslib/installers/mapmanager.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    // The registry ("MapDir") beside a program in the harness's own folder: empty.
    static const bool bOwnRegistry = (ZQOSSetProgramPath((FuzzFolder() + "zerv").c_str()), true);
    (void)bOwnRegistry;
    if (nSize > (1u << 20))
        return 0;
    FuzzPutFile("maps/fuzz.tzq", pData, nSize);
    MAPMANAGER manager;
    manager.ScanMaps();
    const valuelistof<MAPRECORD>& lMaps = *manager.GetMapList();
    int32_t nLastEnd = 0;
    for (int i = 0; i < lMaps.GetCount(); i++) {
        const MAPRECORD& rec = lMaps[i];
        bool bPlain = lMaps.GetCount() == 1 && rec.nOffset == 0;
        bool bInside = rec.nOffset < rec.nEnd && size_t(rec.nEnd) <= nSize;
        bool bPlaced =
            bPlain || (rec.nOffset >= int32_t(MAPSET_HEADER_BYTES) && rec.nOffset >= nLastEnd);
        if (!bInside || !bPlaced || rec.nVersion < MAP_VERSION_MIN ||
            rec.nVersion > MAP_VERSION_MAX)
            abort();
        nLastEnd = rec.nEnd;
    }
    if (manager.GetRejectedCount() > 1)
        abort(); // one file, at most one rejection
    return 0;
}
