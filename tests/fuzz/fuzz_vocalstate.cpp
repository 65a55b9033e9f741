// The voice decision over the shipped voice tables: the first byte picks the unit system, the
// following ones give a manoeuvre's states evaluation after evaluation (rule, distance,
// speed, silence, exit, crossing, restarts) and the following manoeuvre of "%then". The
// shipped tables say exits and crossings only behind their options, so no state the
// directions layer can give ends the program, and every sample said is a loaded name.
#include "gpslib/algorithm/itinerconfig.h"
#include "tests/fuzz/fuzzhost.h"

#include <fstream>
#include <sstream>
#include <string>

static ITINERCONFIG& ShippedTables(int nUnit)
{
    static ITINERCONFIG* aConfigs[5] = {};
    if (!aConfigs[nUnit]) {
        for (const char* szName :
             {"angles.csv", "guidance.csv", "lights.csv", "commands.csv", "commands_yd.csv",
              "commands_ft.csv", "distances.csv", "distances_yd.csv", "distances_ft.csv"}) {
            std::ifstream file(std::string(ZQ_SOURCE_DIR) + "/data/config/" + szName,
                               std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            FuzzPutText(std::string("config/") + szName, text.str());
        }
        aConfigs[nUnit] = new ITINERCONFIG;
        aConfigs[nUnit]->LoadVoiceCommands(nUnit);
    }
    return *aConfigs[nUnit];
}

namespace
{

// The input's bytes in order, 0 once they are used up.
struct BYTESOURCE {
    const uint8_t* p;
    size_t n;
    int Next()
    {
        if (!n)
            return 0;
        n--;
        return *p++;
    }
};

// The following manoeuvre as the input gives it, or none.
class FUZZNEXT : public NEXTMANEUVERPROVIDER
{
public:
    FUZZNEXT(BYTESOURCE& in, int nRules)
        : bAny(in.Next() % 4 != 0), nRule(in.Next() % nRules), nDistance(in.Next() * 8),
          nExit(in.Next() % 12), nCrossing(in.Next() % 12 - 1)
    {
    }
    int FillNextManeuver(VOCALSTATE* pState) override
    {
        if (!bAny)
            return 0;
        pState->nRule = nRule;
        pState->nLastEntry = -2;
        for (int32_t& v : pState->nVariables)
            v = 0;
        pState->nDistance = nDistance;
        pState->nExitNum = nExit;
        pState->nCrossingNum = nCrossing;
        return 1;
    }
    bool bAny;
    int nRule, nDistance, nExit, nCrossing;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    BYTESOURCE in = {pData, nSize};
    static const int aUnits[] = {VOICE_UNITS_KMM, VOICE_UNITS_MLY, VOICE_UNITS_MLF};
    ITINERCONFIG& config = ShippedTables(aUnits[in.Next() % 3]);
    int nRules = config.lGuidanceRules.GetCount();
    FUZZNEXT next(in, nRules);
    VOCALSTATE state;
    state.nRule = in.Next() % nRules;
    int nDistance = in.Next() * 40;
    for (int nStep = 0; nStep < 64 && in.n; nStep++) {
        int nOp = in.Next();
        if (nOp % 16 == 0) {
            state.nRule = in.Next() % nRules;
            state.nLastEntry = -2;
            for (int32_t& v : state.nVariables)
                v = 0;
        }
        nDistance -= in.Next();
        if (nDistance < 0)
            nDistance = in.Next() * 40;
        state.nDistance = nDistance;
        state.nSpeed = in.Next() - 16;
        state.nSilence = (in.Next() - 1) * 500;
        state.nExitNum = in.Next() % 12;
        state.nCrossingNum = in.Next() % 12 - 1;
        state.nCrossingDist = in.Next() * 10;
        state.bThenMode = nOp & 32 ? 1 : 0;
        state.nThenId = nOp & 64 ? in.Next() % 4 : -1;
        valuelistof<const char*> lSay;
        int n = config.ProcessVocalState(lSay, &state, &next);
        if (n < -1 || n >= config.lCommandRuleEntries.GetCount())
            __builtin_trap();
        for (int i = 0; i < lSay.GetCount(); i++) {
            if (!lSay[i] || !lSay[i][0])
                __builtin_trap();
        }
    }
    return 0;
}
