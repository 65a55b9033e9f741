// The stored route as the next start finds it: the input is "route.dat", read against the
// demo map and restored as the main screen restores it (the load, the route's indexes and the
// itinerary with its junction analysis). A file that loads gives a route the route code can
// rebuild (flags, markers, offsets and map references that fit, entries that join); any other
// leaves an empty route and is kept as "route.dat.1".
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

void StartRouteHost()
{
    static bool bStarted = false;
    if (bStarted)
        return;
    FuzzStartEngine();
    ZQInitMathTables();
    theState = new APPSTATE;
    theLanguageCfg = new LANGUAGECFG;
    FILE* f = fopen(ZQ_DEMO_MAP, "rb");
    if (!f || fseek(f, 0, SEEK_END) != 0)
        abort();
    long nSize = ftell(f);
    fclose(f);
    char16_t aPath[1024];
    ZQOSUtf8ToWide(ZQ_DEMO_MAP, aPath, 1024);
    GEODB* pDB = new GEODB;
    pDB->InitCache(8 << 20);
    if (pDB->AddDBFile(aPath, 0, DWORD(nSize), 0) != 0)
        abort();
    pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
    pDB->anLevelEnd[2] = pDB->lDBFiles.GetCount();
    bStarted = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > 1 << 20)
        return 0;
    StartRouteHost();
    FuzzPutFile("route.dat", pData, nSize);
    ALGORITHM algo;
    if (algo.RestoreRoute()) {
        const FINDPATHRESULT& r = algo.result;
        int n = r.lWaypoints.GetCount();
        if (n >= 2 && (r.nStartFlagWaypointId != 0 || r.nEndFlagWaypointId != n - 1))
            abort();
        for (int i = 0; i < r.lEntries.GetCount(); i++) {
            if (r.lEntries[i].nNode >= r.lNodes.GetCount())
                abort();
        }
        // One itinerary record per entry.
        if (algo.itiner->GetRecordCount() != r.lEntries.GetCount())
            abort();
    } else if (algo.result.lWaypoints.GetCount() || algo.result.lEntries.GetCount() ||
               algo.result.lNodes.GetCount()) {
        abort();
    }
    return 0;
}
