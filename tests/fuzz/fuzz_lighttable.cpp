// The light table ("config/lights.csv") over a fixed guidance table: any 8-bit text. A
// malformed line ends the program by design (the fatal hook turns it into a result); a table
// that loads answers every light query.
#include "gpslib/algorithm/itinerconfig.h"
#include "tests/fuzz/fuzzhost.h"

#include <string>
#include <vector>

static const char szAngles[] = "name,from,to,group,kind\nstraight,-20,20,turn,rel\n";
static const char szGuidance[] = "name,a,b,c,d,e,f,g,h,i,j,k\n"
                                 "left,1,*,*,*,*,*,*,*,*,*,3\n"
                                 "right,2,*,*,*,*,*,*,*,*,*,4\n"
                                 "left,3,*,*,*,*,*,*,*,*,*,3\n"
                                 "none,*,*,*,*,*,*,*,*,straight,F,\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    std::vector<char> aAngles(szAngles, szAngles + sizeof(szAngles) - 1);
    std::vector<char> aGuidance(szGuidance, szGuidance + sizeof(szGuidance) - 1);
    std::vector<char> aText(pData, pData + nSize);
    ITINERCONFIG config;
    config.LoadAngles(aAngles.data(), int(aAngles.size()));
    config.LoadGuidance(aGuidance.data(), int(aGuidance.size()));
    FuzzCatchFatalBegin();
    try {
        config.LoadLights(aText.data(), int(aText.size()));
    } catch (const FUZZFATAL&) {
        FuzzCatchFatalEnd();
        return 0;
    }
    FuzzCatchFatalEnd();
    for (int nLine = -1; nLine <= config.lGuidanceRules.GetCount(); nLine++) {
        for (int nDistance : {-1, 0, 1, 500, 1 << 30}) {
            LIGHTSTATE state;
            state.nRuleLine = nLine;
            state.nDistance = nDistance;
            config.GetLightState(&state);
            if (state.nFirstLight < 0 || state.nFirstLight > 3 || state.nSecondLight < 0 ||
                state.nSecondLight > 3)
                __builtin_trap();
        }
    }
    return 0;
}
