// Whole map files: the input is written as a map file (plain or set) and checked exactly as
// `zq_maptool check` checks a map: opened with the program's reader, then every page, the
// style, the road network, the data tables, the traffic locations and the search indexes
// walked. The walk is the one the tool and the converter run (the map writer's library), so the
// harness walks what the tool walks as it grows. A broken map ends the program through the map
// database's fatal report, which the fatal end's hook turns into an exception that ends the input;
// only crashes, hangs and sanitizer reports are findings.
#include "tools/mapwriter/mapcheck.h"

#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/platform/zqmemory.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

void StartMapReader()
{
    static bool bStarted = false;
    if (bStarted)
        return;
    bStarted = true;
    if (!GmmGetInstance())
        GmmInit();
    theState = new APPSTATE;
    theLanguageCfg = new LANGUAGECFG;
    // The walk reports each map it read on the standard output: not for thousands of inputs.
    if (!freopen("/dev/null", "w", stdout))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    StartMapReader();
    if (nSize > (1u << 20))
        return 0;
    FuzzPutFile("maps/fuzz.tzq", pData, nSize);
    const std::string sPath = FuzzFolder() + "maps/fuzz.tzq";
    FuzzCatchFatalBegin();
    try {
        CheckMapFile(sPath.c_str());
    } catch (const FUZZFATAL&) {
    }
    FuzzCatchFatalEnd();
    return 0;
}
