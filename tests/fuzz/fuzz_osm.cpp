// The converter's input, any bytes read as an OPL extract and as a PBF extract: what cannot be
// read at all is refused with an exception, broken objects are skipped and counted, and what
// was read becomes a map (or the reason it cannot be stored).
#include "lumora/platform/zqmemory.h"
#include "tests/fuzz/fuzzhost.h"
#include "tools/osm2tzq/osmbuild.h"
#include "tools/osm2tzq/osmextract.h"

#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    if (nSize > 65536)
        return 0;
    for (const char* szName : {"in.opl", "in.osm.pbf"}) {
        FuzzPutFile(szName, pData, nSize);
        // A tool's work: its memory is the C library's, as in the converter.
        ZQSYSTEMHEAPSCOPE systemHeap;
        OSMREPORT report;
        OSMEXTRACT extract;
        try {
            extract = ReadOsmExtract(FuzzFolder() + szName, &report);
        } catch (const std::exception&) {
            continue;
        }
        for (const OSMROAD& road : extract.aRoads)
            if (road.aPos.size() != road.aNodes.size())
                __builtin_trap();
        OSMMAPOPTIONS options;
        options.sConfigDir = ZQ_SOURCE_DIR "/data/config";
        try {
            OSMMAP map = BuildOsmMap(extract, options, &report);
            (void)map;
        } catch (const std::exception&) {
        }
    }
    return 0;
}
