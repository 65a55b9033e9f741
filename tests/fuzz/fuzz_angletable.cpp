// The angle table ("config/angles"): any 8-bit text. A malformed line ends the program by
// design, which the fatal hook turns into a result; a table that loads must classify every
// angle through every one of its lines without a fatal end.
#include "gpslib/algorithm/itinerconfig.h"
#include "tests/fuzz/fuzzhost.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    std::vector<char> aText(pData, pData + nSize);
    ITINERCONFIG config;
    FuzzCatchFatalBegin();
    try {
        config.LoadAngles(aText.data(), int(aText.size()));
    } catch (const FUZZFATAL&) {
        FuzzCatchFatalEnd();
        return 0;
    }
    FuzzCatchFatalEnd();
    for (int i = 0; i < config.lAngleRules.GetCount(); i++) {
        const ANGLERULE* pRule = config.lAngleRules[i];
        if (pRule->to <= pRule->from || pRule->id > i ||
            config.GetAngleId(pRule->name) != pRule->id)
            __builtin_trap();
        for (int a : {-180, -45, 0, 1, 90, 179, pRule->from, pRule->to}) {
            int id = config.ClassifyAngle(a, a, i);
            if (id < -1 || id >= config.lAngleRules.GetCount())
                __builtin_trap();
        }
    }
    return 0;
}
