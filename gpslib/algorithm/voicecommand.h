#pragma once
// The compiled voice tables: the commands that say each guidance rule's manoeuvre (and the
// templates they share), their entries (at which distance which samples, under which
// conditions), the spoken distances, and the per-manoeuvre state of the voice decision.
// Owned by ITINERCONFIG; main thread only.
#include <cstddef>
#include <cstdint>

// Voice unit systems (the setting "vVoiceUnitsFormat").
enum {
    VOICE_UNITS_MLY = 1, // miles and yards
    VOICE_UNITS_KMM = 2, // kilometres and metres
    VOICE_UNITS_MLF = 4, // miles and feet
};

// Sample codes: 0 or more is an index in ITINERCONFIG::lSamples, negative ones stand for
// something the decision fills in when the entry is said.
enum {
    SAMPLE_END = -99,     // ends a sample list
    SAMPLE_NOTHING = -98, // "_"
    SAMPLE_DIST = -97,    // "%dist", "%dist2", "%dist3": alternatives 0, 1, 2
    SAMPLE_DIST2 = -96,
    SAMPLE_DIST3 = -95,
    SAMPLE_EXIT = -94, // "%exit", "%exitb", "%exitc"
    SAMPLE_EXITB = -93,
    SAMPLE_EXITC = -92,
    SAMPLE_THEN = -91, // "%then": the following manoeuvre's "then" entry
    SAMPLE_X = -90,    // "%X", "%Xb", "%Xc": the crossing ordinal
    SAMPLE_XB = -89,
    SAMPLE_XC = -88,
    SAMPLE_PARAMS = -87,   // "%*": every parameter of the calling line
    SAMPLE_THEN_ID = -900, // "%then" n: n - 900, n from 0 to SAMPLE_THEN_ID_MAX
    SAMPLE_PARAM = -2000,  // "%" n: n - 2000, n from 1 to SAMPLE_PARAM_MAX
    SAMPLE_THEN_ID_MAX = 800,
    SAMPLE_PARAM_MAX = 1000,
    PARAMS_END = -1, // ends the parameters of a call line
};

// The command of a guidance rule, or a template.
struct COMMANDRULE {
    ~COMMANDRULE();
    int32_t guidance_id = -1;  // the first guidance line of the command's name; -1 a template
    int32_t line = -1;         // the defining line; -1 a template called but not yet defined
    int32_t target = 0;        // the rule whose entries apply: its own index or the template's
    int32_t* params = nullptr; // owned (engine memory): the call's sample codes, PARAMS_END
};

// One entry line: when to say which samples.
struct COMMANDRULEENTRY {
    enum eFlags {
        flag_more = 1,
        flag_equal = 4,
        flag_exit = 32,
        flag_not_exit = 64,
        flag_near = 128,
        flag_then = 256,
    };
    enum eCrossingType {
        crossing_none = 0,
        crossing_less = 1,
        crossing_equal = 2,
        crossing_more = 3,
        crossing_counted = 4,
        crossing_not_counted = 5,
    };
    enum eVariableType { var_none = 0, var_set = 1, var_if = 2, var_if_not = 3 };

    ~COMMANDRULEENTRY();
    int32_t line = 0;
    int32_t rule = 0; // the target of the command the entry belongs to
    uint32_t flags = 0;
    int32_t distance = 0; // voice units (metres, yards or feet)
    int32_t crossing_type = crossing_none;
    int32_t then_id = -1;
    int32_t crossing_num = 0;
    int32_t sooner = 3;      // seconds of early warning
    int32_t minsilence = -1; // seconds of silence needed first, -1 none
    int32_t variable_type = var_none;
    int32_t variable_num = 0;
    char* text = nullptr;       // owned (engine memory): the table's text column
    int32_t* samples = nullptr; // owned (engine memory): sample codes, SAMPLE_END
};

// One row of the distance table: how a distance from this one up is said.
struct DISTANCEENTRY {
    ~DISTANCEENTRY();
    int32_t distance = 0;             // voice units
    int32_t** alternatives = nullptr; // owned: sample lists ended by SAMPLE_END, then null
};

// What the voice decision keeps of one manoeuvre between evaluations.
struct VOCALSTATE {
    enum { nVariableCount = 10 };
    int32_t nRule = 0;           // the manoeuvre's guidance line
    int32_t nDistance = 0;       // metres to the manoeuvre
    int32_t nSpeed = 0;          // km/h
    int32_t nSilence = -1;       // ms since the voice last spoke, -1 unknown
    int32_t nExitNum = 0;        // roundabout exit, 0 none
    int32_t nCrossingNum = -1;   // crossing at which to turn, -1 or 0 none
    int32_t nCrossingDist = 0;   // metres to which the crossing count refers
    int32_t bThenMode = 0;       // the state describes the following manoeuvre of a chain
    int32_t nThenId = -1;        // the then id the chain asks for, -1 any
    int32_t nEffDist = 0;        // out: voice units after the early-warning allowance
    int32_t nDistToResolve = -1; // out: voice units to say, -1 none
    int32_t nCommandRule = -1;   // out: the command in use
    int32_t nLastEntry = -2;     // the last entry said or passed, -1 none; -2: start afresh
    int32_t bNearDone = 0;
    int32_t bMoreDone = 0;
    int32_t bPrimed = 0; // an evaluation has found nothing due
    int32_t nVariables[nVariableCount] = {};
};

// Fills a VOCALSTATE for the manoeuvre after the caller's current one (started afresh:
// its rule line, nLastEntry -2, variables clear; its distance from the current manoeuvre,
// exit and crossing numbers) and answers 1, or answers 0 when there is none.
class NEXTMANEUVERPROVIDER
{
public:
    virtual ~NEXTMANEUVERPROVIDER() = default;
    virtual int FillNextManeuver(VOCALSTATE* pState) = 0;
};

// Writes n (when bWithNumber is set) and its English ordinal suffix ("1st", "12th", "23rd")
// into nSize bytes; n of 0 or less is fatal.
void MakeOrdinal(char* pBuffer, size_t nSize, int n, int bWithNumber);
