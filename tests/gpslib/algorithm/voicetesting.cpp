/*
 * Sets up the configuration that the voice table tests read. The constructor writes three small
 * tables into the folder and loads them; LoadTexts then replaces the voice commands with ones
 * parsed from strings, and may be called again for another set. Rule, Joined and EntryDistance
 * turn what was loaded into plain values a test can compare.
 */
#include "tests/gpslib/algorithm/voicetesting.h"

#include <gtest/gtest.h>

#include <vector>

// Twelve fields per row. The roundabout row is told apart by 4 in out_fow, keep_left by
// properties, the others by angle.
const char* const szVoiceGuidance =
    "name,in_frc,in_fow,out_frc,out_fow,any_other_frc,any_other_fow,inner_frc,properties,"
    "angle,name_change,icon\n"
    "turn_left,*,*,*,*,*,*,*,*,left,*,3\n"
    "turn_right,*,*,*,*,*,*,*,*,right,*,6\n"
    "roundabout,*,*,*,4,*,*,*,*,*,*,13\n"
    "keep_left,*,*,*,*,*,*,*,keep_left,*,*,16\n"
    "none,*,*,*,*,*,*,*,*,straight,*,\n";

const char* const szCommandHeader = "name,condition,samples,text\n";

const char* const szVoiceDistances = "distance,words,number\n"
                                     "0,now,now\n"
                                     "100,100 meters,100\n"
                                     "500,500 meters,500\n"
                                     "1000,1 kilometer,1000\n"
                                     "2000,2 kilometers,2000\n";

VOICECONFIG::VOICECONFIG()
{
    // The files have to be in the folder before Load runs.
    folder.Put("config/angles.csv", szTestAngles);
    folder.Put("config/guidance.csv", szVoiceGuidance);
    folder.Put("config/lights.csv", "turn_left,,\n,100,BX\n");
    config.Load();
}

static void Parse(const std::string& sText, const std::function<void(char*, int)>& fn)
{
    // The parser gets a writable, zero-terminated copy; the length passed leaves the zero out.
    std::vector<char> a(sText.begin(), sText.end());
    a.push_back(0);
    fn(a.data(), int(sText.size()));
}

void VOICECONFIG::LoadTexts(int nUnit, const std::string& sDistances, const std::string& sCommands,
                            int gen_from_km)
{
    config.ClearVoiceCommands();
    config.nUnitType = nUnit;
    Parse(sDistances, [&](char* p, int n) { config.LoadDistances(p, n); });
    Parse(sCommands, [&](char* p, int n) { config.LoadCommands(p, n, gen_from_km); });
}

int VOICECONFIG::Rule(const char* szName) const
{
    return config.FindCommandIndex(szName);
}

std::string Joined(const valuelistof<const char*>& lSamples)
{
    std::string s;
    // The blank goes before each name but the first; an empty list gives an empty text.
    for (int i = 0; i < lSamples.nCount; i++)
        s += (i ? " " : "") + std::string(lSamples[i]);
    return s;
}

int EntryDistance(const ITINERCONFIG& config, int n)
{
    // n is not checked, so it must be below the number of loaded entries.
    return config.lCommandRuleEntries[n]->distance;
}
