#pragma once
// What the voice table harnesses share: a small guidance table to name commands after, and
// evaluations of every rule's command over a few states, whose expansion may meet a designed
// fatal end (a parameter the call does not pass, an ordinal of nothing).
#include "gpslib/algorithm/itinerconfig.h"
#include "tests/fuzz/fuzzhost.h"

#include <vector>

inline const char szVoiceFuzzAngles[] = "name,from,to,group,kind\n"
                                        "straight,-20,20,turn,rel\n"
                                        "left,21,179,turn,rel\n"
                                        "right,-180,-21,turn,rel\n";
inline const char szVoiceFuzzGuidance[] =
    "name,in_frc,in_fow,out_frc,out_fow,any_other_frc,any_other_fow,inner_frc,properties,"
    "angle,name_change,icon\n"
    "turn_left,*,*,*,*,*,*,*,*,left,*,3\n"
    "turn_right,*,*,*,*,*,*,*,*,right,*,6\n"
    "roundabout,*,*,*,4,*,*,*,*,*,*,13\n"
    "none,*,*,*,*,*,*,*,*,straight,*,\n";

inline void LoadVoiceFuzzGuidance(ITINERCONFIG& config)
{
    std::vector<char> aAngles(szVoiceFuzzAngles, szVoiceFuzzAngles + sizeof(szVoiceFuzzAngles) - 1);
    std::vector<char> aGuidance(szVoiceFuzzGuidance,
                                szVoiceFuzzGuidance + sizeof(szVoiceFuzzGuidance) - 1);
    config.LoadAngles(aAngles.data(), int(aAngles.size()));
    config.LoadGuidance(aGuidance.data(), int(aGuidance.size()));
}

// The following manoeuvre: the next guidance line, 120 m on.
class VOICEFUZZNEXT : public NEXTMANEUVERPROVIDER
{
public:
    int FillNextManeuver(VOCALSTATE* pState) override
    {
        pState->nRule = (nRule + 1) % 4;
        pState->nLastEntry = -2;
        pState->nDistance = 120;
        pState->nExitNum = 2;
        pState->nCrossingNum = 1;
        return 1;
    }
    int nRule = 0;
};

// Every rule approached at a few distances; every sample said must be a loaded name.
inline void EvaluateEveryRule(ITINERCONFIG& config)
{
    for (int nRule = 0; nRule < config.lGuidanceRules.GetCount(); nRule++) {
        VOICEFUZZNEXT next;
        next.nRule = nRule;
        VOCALSTATE state;
        state.nRule = nRule;
        state.nLastEntry = -2;
        for (int nDistance : {5000, 1500, 700, 310, 120, 40, 0}) {
            state.nDistance = nDistance;
            state.nSpeed = nDistance / 20;
            state.nSilence = nDistance * 10;
            state.nExitNum = nRule % 3;
            state.nCrossingNum = nRule % 2 ? 2 : -1;
            state.nCrossingDist = nDistance / 2;
            state.bThenMode = 0;
            state.nThenId = -1;
            valuelistof<const char*> lSay;
            FuzzCatchFatalBegin();
            try {
                int n = config.ProcessVocalState(lSay, &state, &next);
                if (n < -1 || n >= config.lCommandRuleEntries.GetCount())
                    __builtin_trap();
            } catch (const FUZZFATAL&) {
                FuzzCatchFatalEnd();
                return;
            }
            FuzzCatchFatalEnd();
            for (int i = 0; i < lSay.GetCount(); i++) {
                if (!lSay[i] || !lSay[i][0])
                    __builtin_trap();
            }
        }
    }
}
