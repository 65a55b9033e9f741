#pragma once
// What the voice table tests share: a program folder with a small guidance table loaded, and
// the voice tables parsed from texts written as the tables are.
#include "gpslib/algorithm/itinerconfig.h"
#include "tests/gpslib/algorithm/guidancetesting.h"

#include <string>
#include <vector>

// Guidance rules "turn_left", "turn_right", "roundabout", "keep_left" (no command in the
// test tables) and "none", in this order of lines.
extern const char* const szVoiceGuidance;
// The header line of a command table.
extern const char* const szCommandHeader;
// Rows 0, 100, 500, 1000 and 2000: "<n> meters" (first alternative), "<n>" (second).
extern const char* const szVoiceDistances;

// The fixed tables loaded in a program folder of its own; the voice tables by text.
class VOICECONFIG
{
public:
    VOICECONFIG();
    // The unit system is set first; the texts are copied (the parsers cut in place).
    void LoadTexts(int nUnit, const std::string& sDistances, const std::string& sCommands,
                   int gen_from_km = 0);
    // The guidance line of a rule name.
    int Rule(const char* szName) const;

    TABLEFOLDER folder;
    ITINERCONFIG config;
};

// The sample names as one text, blank-separated.
std::string Joined(const valuelistof<const char*>& lSamples);
// The distance of entry n of the loaded commands.
int EntryDistance(const ITINERCONFIG& config, int n);
