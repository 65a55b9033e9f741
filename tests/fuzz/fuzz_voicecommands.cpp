// The voice command table ("config/commands*.csv"): the first byte picks the unit system and
// whether distances are metric steps to convert, the rest is the table text. A malformed line
// ends the program by design (the fatal hook turns it into a result); a table that loads is
// then evaluated for every rule.
#include "tests/fuzz/voicefuzz.h"

static const char szDistances[] = "distance,words,number\n0,now,zero\n100,100 meters,100\n"
                                  "1000,1 kilometer,1000\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    if (nSize == 0)
        return 0;
    static const int aUnits[] = {VOICE_UNITS_KMM, VOICE_UNITS_MLY, VOICE_UNITS_MLF};
    ITINERCONFIG config;
    LoadVoiceFuzzGuidance(config);
    config.nUnitType = aUnits[pData[0] % 3];
    int gen_from_km = (pData[0] & 4) && config.nUnitType != VOICE_UNITS_KMM;
    std::vector<char> aDistances(szDistances, szDistances + sizeof(szDistances) - 1);
    config.LoadDistances(aDistances.data(), int(aDistances.size()));
    std::vector<char> aText(pData + 1, pData + nSize);
    FuzzCatchFatalBegin();
    try {
        config.LoadCommands(aText.data(), int(aText.size()), gen_from_km);
    } catch (const FUZZFATAL&) {
        FuzzCatchFatalEnd();
        return 0;
    }
    FuzzCatchFatalEnd();
    for (int i = 0; i < config.lCommandRules.GetCount(); i++) {
        int target = config.lCommandRules[i]->target;
        if (target < 0 || target >= config.lCommandRules.GetCount())
            __builtin_trap();
    }
    EvaluateEveryRule(config);
    return 0;
}
