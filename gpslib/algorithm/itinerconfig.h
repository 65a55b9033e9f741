#pragma once
// The guidance tables: the angle classes of turns ("config/angles"), the guidance rules that
// name each manoeuvre ("config/guidance", gpslib/algorithm/guidancerule.h), the indicator
// lights of a rule ("config/lights.csv") and the voice tables of the current voice unit
// system ("config/commands*.csv", "config/distances*.csv", gpslib/algorithm/voicecommand.h).
// The itinerary owns one and lives as long as it; Load reads the fixed tables once,
// LoadVoiceCommands the voice tables at start and after every change of the voice settings. Main
// thread only. The tables ship with the program, so a malformed line or a missing table is a fatal
// report, never a status.
#include "gpslib/algorithm/guidancerule.h"
#include "gpslib/algorithm/voicecommand.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/textlist.h"

#include <cstdint>

struct GUIDANCEQUERY;

// One line of the angle table: a class (name) of one way of classifying an angle (group).
struct ANGLERULE {
    ~ANGLERULE();
    char* name = nullptr; // owned (engine memory)
    int32_t id = 0;       // index of the first line of this name
    int32_t line = 0;     // line number in the table text, the header is line 1
    int32_t group = 0;    // index of the group name, in order of first appearance
    int32_t is_rel = 0;   // 1: the relative turn angle, 0: the absolute heading
    int32_t from = 0;     // degrees, both ends included; to > from
    int32_t to = 0;
};

// Light states of LIGHTRULE and LIGHTSTATE.
enum {
    LIGHT_OFF = 0,   // "X"
    LIGHT_RIGHT = 1, // "R"
    LIGHT_BOTH = 2,  // "B"
    LIGHT_MIXED = 3, // "M"
};

// One block of the light table: the lights of the rules named before it.
struct LIGHTRULE {
    int32_t LightMinDist = 0; // metres (at least 1) below which the lights show
    int32_t nFirstLight = 0;  // LIGHT_ state of each indicator light
    int32_t nSecondLight = 0;
};

// GetLightState's question and answer.
struct LIGHTSTATE {
    int32_t nRuleLine = 0;   // in: the guidance line of the manoeuvre
    int32_t nDistance = 0;   // in: metres to the manoeuvre
    int32_t nPercent = 0;    // out: 0 at LightMinDist, 100 at the manoeuvre; untouched when off
    int32_t nFirstLight = 0; // out: LIGHT_ states
    int32_t nSecondLight = 0;
};

class ITINERCONFIG
{
public:
    ITINERCONFIG();
    ~ITINERCONFIG();
    ITINERCONFIG(const ITINERCONFIG&) = delete;
    ITINERCONFIG& operator=(const ITINERCONFIG&) = delete;

    // Refreshes "config/angles.dat" and "config/guidance.dat" from their ".csv" sources, then
    // reads them and "config/lights.csv"; once (later calls do nothing).
    void Load();
    // The parsers of each table's text, which they cut in place (nLength bytes, need not be
    // zero-ended). Angles come before the guidance rules, which name them, and lights after.
    void LoadAngles(char* pText, int nLength);
    void LoadGuidance(char* pText, int nLength);
    void LoadLights(char* pText, int nLength);

    // Index of the first angle line of that name; an unknown name is fatal.
    int GetAngleId(const char* szName) const;
    // The class (line id) of the angle within the group of the reference line: the relative
    // angle for a relative group, else the absolute one; the first line that holds it
    // answers. -1 when none does.
    int ClassifyAngle(int nRelAngle, int nAbsAngle, int reference_angle_id) const;
    // The first angle line named "no_crossings" (fatal when there is none); kept.
    int GetNoCrossingsReferenceId();
    void GetLightState(LIGHTSTATE* pState) const;
    // Index of the first guidance line of that name, -1 when there is none.
    int FindCommandIndex(const char* szName) const;

    // The id of the rule that names the manoeuvre, -1 when none does; *pLine gets the line
    // index that answered, negative when a shortcut answered (its absolute value is the line).
    int FindGuidanceRule(const GUIDANCEQUERY& query, int* pLine) const;
    // Does side road n continue the arriving road?
    int IsContinuation(const GUIDANCEQUERY& query, int n) const;

    int32_t nCrossingsReferenceId;       // the "no_crossings" line, -1 until asked for
    listof<GUIDANCERULE> lGuidanceRules; // owned, in table order
    listof<ANGLERULE> lAngleRules;       // owned, in table order
    listof<LIGHTRULE> lLightRules;       // owned, in table order
    int32_t bLoaded;
    // Answers computed by Load for the commonest manoeuvres, straight on along a motorway
    // and along another road; an id of 0 switches its shortcut off.
    int32_t opt_highway_id;
    int32_t nOptHighwayLine;
    int32_t opt_straight_id;
    int32_t nOptStraightLine;
    int32_t nStraightAngleId; // the first angle line named "straight"

    // The voice tables of a unit system (-1: the setting), after the fixed tables; a missing
    // unit table falls back to the metric one. Indices held in a VOCALSTATE are stale after
    // it: the caller starts its manoeuvre afresh.
    void LoadVoiceCommands(int nUnit);
    void ClearVoiceCommands();
    // The parsers of the voice tables' texts, cut in place (nLength bytes). With gen_from_km
    // the command table's distances are metres converted to the unit system's steps.
    void LoadDistances(char* pText, int nLength);
    void LoadCommands(char* pText, int nLength, int gen_from_km);
    // The code of one sample token; a new sample name is checked and registered.
    int GetSampleCode(const char* szToken);
    // Lists a sample without audio file in "missing_audio.txt" (made empty once per run).
    void CheckSample(const char* szName) const;
    // A table distance in voice units.
    int ParseDistance(const char* szText, int gen_from_km) const;

    // What to say now for the manoeuvre of pState: the due entry's samples are appended to
    // lOut (names of lSamples, valid until the next load) and its index answered; -1 when
    // nothing is due. pNext (may be null) gives the following manoeuvre for "%then".
    int ProcessVocalState(valuelistof<const char*>& lOut, VOCALSTATE* pState,
                          NEXTMANEUVERPROVIDER* pNext);
    // Appends the samples of the entry pState->nLastEntry of pState->nCommandRule.
    void ExpandCommand(valuelistof<const char*>& lOut, VOCALSTATE* pState,
                       NEXTMANEUVERPROVIDER* pNext);

    listof<COMMANDRULE> lCommandRules;            // owned
    textlistof<char> lSamples;                    // owned sample names; a code is an index
    listof<COMMANDRULEENTRY> lCommandRuleEntries; // owned, in table order
    int32_t nDistanceAlternatives;                // sample-list columns of the distance table
    listof<DISTANCEENTRY> lDistanceList;          // owned, ascending distances
    int32_t nUnitType;                            // VOICE_UNITS_ of the loaded voice tables

    // Load's last step: the shortcut answers, taken from the table with both switched off;
    // fatal when the two differ.
    void ComputeShortcuts();

private:
    void ReadGuidanceLine(FIELDLIST* fields, int nLineNumber);
    bool MotorwayShortcutFits(const GUIDANCEQUERY& query, bool bCrossingMarksOnly) const;
    bool StraightShortcutFits(const GUIDANCEQUERY& query, bool bCrossingMarksOnly) const;
    void ReadEntryOptions(COMMANDRULEENTRY* pEntry, char* szOptions);
    int32_t* SampleList(char* szList);
    void AppendSample(valuelistof<const char*>& lOut, VOCALSTATE* pState,
                      NEXTMANEUVERPROVIDER* pNext, const COMMANDRULE* pRule, int nCode);
};
