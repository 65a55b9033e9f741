// The POI type table file ("config/poi_types.csv"): any 8-bit text. A line that does not
// start with a quote ends the program by design, which the fatal hook turns into a result.
#include "gpslib/geodb/poicsv.h"
#include "tests/fuzz/fuzzhost.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    std::string sText(reinterpret_cast<const char*>(pData), nSize);
    FuzzCatchFatalBegin();
    try {
        POICSV table;
        table.Parse(sText.c_str());
        for (int i = 0; i < table.lRecs.GetCount(); i++) {
            const POICSVREC* p = table.lRecs[i];
            if (!p->szGroupName || !p->szSubgroupName ||
                table.Find(p->nGroup, p->nSubgroup) == nullptr)
                __builtin_trap();
        }
    } catch (const FUZZFATAL&) {
    }
    FuzzCatchFatalEnd();
    return 0;
}
