// The voice distance table ("config/distances*.csv"): the first byte picks the unit system,
// the rest is the table text. A malformed line ends the program by design (the fatal hook
// turns it into a result); a table that loads must be in ascending order and say every
// distance a command asks for.
#include "tests/fuzz/voicefuzz.h"

static const char szCommands[] = "name,condition,samples,text\n"
                                 "turn_left,,,\n"
                                 ",5000,in %dist,\n"
                                 ",1000,in %dist2,\n"
                                 ",300,in %dist3,\n"
                                 ",50[near],now,\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    if (nSize == 0)
        return 0;
    static const int aUnits[] = {VOICE_UNITS_KMM, VOICE_UNITS_MLY, VOICE_UNITS_MLF};
    ITINERCONFIG config;
    LoadVoiceFuzzGuidance(config);
    config.nUnitType = aUnits[pData[0] % 3];
    std::vector<char> aText(pData + 1, pData + nSize);
    FuzzCatchFatalBegin();
    try {
        config.LoadDistances(aText.data(), int(aText.size()));
    } catch (const FUZZFATAL&) {
        FuzzCatchFatalEnd();
        return 0;
    }
    FuzzCatchFatalEnd();
    for (int i = 1; i < config.lDistanceList.GetCount(); i++) {
        if (config.lDistanceList[i - 1]->distance > config.lDistanceList[i]->distance)
            __builtin_trap();
    }
    std::vector<char> aCommands(szCommands, szCommands + sizeof(szCommands) - 1);
    config.LoadCommands(aCommands.data(), int(aCommands.size()), 0);
    EvaluateEveryRule(config);
    return 0;
}
