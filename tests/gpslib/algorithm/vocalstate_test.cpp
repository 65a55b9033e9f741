/*
 * Checks when ProcessVocalState speaks, which entry it picks and how the entry's samples are
 * expanded. The approaches are data: a command table, a rule, an optional following manoeuvre and
 * a list of steps, which RunApproach feeds through one VOCALSTATE, so that each step depends on
 * those before it unless it restarts. TESTNEXT plays the following manoeuvre for "%then". The
 * remaining tests cover the silence condition, a reload in mid-approach, and expansions that end
 * the process.
 */
#include <gtest/gtest.h>

#include "gpslib/algorithm/itinerconfig.h"
#include "tests/gpslib/algorithm/voicetesting.h"

#include <string>
#include <vector>

namespace
{

// The manoeuvre after the current one: a rule name and its distance from the current one;
// none when the name is empty.
class TESTNEXT : public NEXTMANEUVERPROVIDER
{
public:
    // The name is resolved once, here, so the tables must be loaded before a TESTNEXT is made. An
    // empty name gives -1, which FillNextManeuver answers with 0, leaving the state it was handed
    // untouched.
    TESTNEXT(const ITINERCONFIG& config, const char* szRule, int nDistance, int nExit = 0)
        : nRule(szRule[0] ? config.FindCommandIndex(szRule) : -1), nDistance(nDistance),
          nExit(nExit)
    {
    }
    int FillNextManeuver(VOCALSTATE* pState) override
    {
        nCalls++;
        if (nRule < 0)
            return 0;
        pState->nRule = nRule;
        pState->nLastEntry = -2;
        for (int32_t& v : pState->nVariables)
            v = 0;
        // This distance runs from the current manoeuvre, not from the vehicle. It decides whether
        // a [then] entry applies: with an entry of 300, a manoeuvre 200 m further on is named and
        // one 400 m further on is not.
        pState->nDistance = nDistance;
        pState->nExitNum = nExit;
        pState->nCrossingNum = -1;
        return 1;
    }
    int nRule, nDistance, nExit;
    int nCalls = 0;
};

// One evaluation of an approach and what it must say.
struct VOCALSTEP {
    int nDistance;
    // Entries are numbered through the whole command table, not per command: in a table with one
    // turn_left entry followed by two of turn_right, the latter are 1 and 2.
    int nExpected;      // the entry said, -1 none
    // Given in the unit of the loaded tables, so a step at 1000 m expects 1093 with yards and 3280
    // with feet.
    int nDistToResolve; // when one is said
    const char* szSay;  // the samples
    int nSpeed = 0;
    int nExit = 0;
    // -1 means no crossing count, while for nExit the value 0 means no exit.
    int nCrossing = -1;
    int nCrossingDist = 0;
    bool bRestart = false;
};

// Begins a new approach: RunApproach puts nLastEntry back to -2 and clears the variables before
// this step. Several of these in one list are therefore independent of each other, as in the
// crossing comparisons.
VOCALSTEP Start(int nDistance, int nExpected, int nSay, const char* szSay)
{
    VOCALSTEP s{nDistance, nExpected, nSay, szSay};
    s.bRestart = true;
    return s;
}

// The steps run in order on one state and one loaded table.
struct APPROACH {
    const char* szWhy;
    int nUnit;
    std::string sCommands;
    const char* szRule;
    const char* szNextRule; // the following manoeuvre of "%then", "" none
    int nNextDistance;
    std::vector<VOCALSTEP> aSteps;
};

// Goes on with the approach of the step before, so entries already said stay said.
VOCALSTEP At(int nDistance, int nExpected, int nSay, const char* szSay)
{
    return VOCALSTEP{nDistance, nExpected, nSay, szSay};
}

// Takes the step by value and returns the changed copy, as Exit and Crossing do, so the three can
// be wrapped around Start or At in any combination.
VOCALSTEP Fast(VOCALSTEP s, int nSpeed)
{
    s.nSpeed = nSpeed;
    return s;
}

VOCALSTEP Exit(VOCALSTEP s, int nExit)
{
    s.nExit = nExit;
    return s;
}

VOCALSTEP Crossing(VOCALSTEP s, int nCrossing, int nCrossingDist)
{
    s.nCrossing = nCrossing;
    s.nCrossingDist = nCrossingDist;
    return s;
}

// The expected texts show distances rounded down to a step of the distance table: 450 is spoken as
// 100 meters and 1800 as 1 kilometer. "%dist2" takes the second wording of the same step, which
// has no unit word.
std::vector<APPROACH> Approaches()
{
    const std::string H = szCommandHeader;
    // The same table started at two places. From 1800 m, entry 1 still lies ahead, so at 450 m it
    // speaks its own 500. From 450 m, its 500 is already behind, so at 440 m it speaks the actual
    // 440. Entry 0 comes first in both runs, although at 450 m entry 1 is within its distance too.
    const std::string s2000 = H + "turn_left,,,\n,2000,far %dist,\n,500,mid %dist2,\n"
                                  ",100,near %dist2,\n";
    // The [then] entry is what "%then" appends; the plain entry beside it serves turn_right as a
    // current manoeuvre and must not appear in the chain.
    const std::string sThen = H + "turn_left,,,\n,500,left %then,\nturn_right,,,\n"
                                  ",300[then],then right,\n,300,right,\n";
    // An entry is due once the distance, less the way covered during the warning, is below its
    // own. At 100 km/h the default three seconds take 83 m: 383 leaves exactly 300 and stays
    // silent, 382 leaves 299 and speaks. With sooner=6 it is 166 m, so 465 is due. The same lead
    // explains the 317 expected at 400 m. In the two crossing cases only nCrossingDist differs: 40
    // lies within those 83 m and the count is dropped, 200 lies beyond and it is used. A count or
    // exit of 12 is treated as none.
    return {
        {"started at 1800 m",
         2,
         s2000,
         "turn_left",
         "",
         0,
         {Start(1800, 0, 1800, "far 1 kilometer"), At(1700, -1, 0, ""), At(450, 1, 500, "mid 500"),
          At(90, 2, 100, "near 100"), At(10, -1, 0, "")}},
        {"started at 450 m",
         2,
         s2000,
         "turn_left",
         "",
         0,
         {Start(450, 0, 450, "far 100 meters"), At(440, 1, 440, "mid 100"), At(300, -1, 0, ""),
          At(90, 2, 100, "near 100")}},
        {"an equal entry started inside is passed and the next one said",
         2,
         H + "turn_left,,,\n,300[equal],equal %dist,\n,280,plain %dist,\n",
         "turn_left",
         "",
         0,
         {Start(250, 1, 250, "plain 100 meters"), At(200, -1, 0, "")}},
        {"an equal entry reached during the approach",
         2,
         H + "turn_left,,,\n,300[equal],equal %dist,\n,280,plain %dist,\n",
         "turn_left",
         "",
         0,
         {Start(600, -1, 0, ""), At(290, 0, 300, "equal 100 meters"),
          At(270, 1, 280, "plain 100 meters")}},
        {"100 km/h with three seconds' warning",
         2,
         H + "turn_left,,,\n,300,turn %dist,\n",
         "turn_left",
         "",
         0,
         {Fast(Start(500, -1, 0, ""), 100), Fast(At(383, -1, 0, ""), 100),
          Fast(At(382, 0, 300, "turn 100 meters"), 100)}},
        {"a longer warning of its own",
         2,
         H + "turn_left,,,\n,300[sooner=6],turn,\n",
         "turn_left",
         "",
         0,
         {Fast(Start(600, -1, 0, ""), 100), Fast(At(465, 0, 300, "turn"), 100)}},
        {"miles and yards",
         1,
         H + "turn_left,,,\n,2000,far %dist,\n",
         "turn_left",
         "",
         0,
         {Start(1000, 0, 1093, "far 1 kilometer")}},
        {"miles and feet",
         4,
         H + "turn_left,,,\n,5280,far %dist2,\n",
         "turn_left",
         "",
         0,
         {Start(1000, 0, 3280, "far 2000")}},
        {"a crossing count too far ahead is not used",
         2,
         H + "turn_left,,,\n,500[X],at %X crossing,\n,500[!X],turn,\n",
         "turn_left",
         "",
         0,
         {Fast(Crossing(Start(400, 1, 317, "turn"), 2, 40), 100)}},
        {"a crossing count within reach",
         2,
         H + "turn_left,,,\n,500[X],at %X crossing,\n,500[!X],turn,\n",
         "turn_left",
         "",
         0,
         {Fast(Crossing(Start(400, 0, 317, "at 2nd crossing"), 2, 200), 100)}},
        {"crossing comparisons",
         2,
         H + "turn_left,,,\n,500[X>2],more,\n,500[X=2],second %Xb,\n,500[X<2],first %Xc,\n",
         "turn_left",
         "",
         0,
         {Crossing(Start(400, 1, 400, "second 2ndb"), 2, 400),
          Crossing(Start(400, 2, 400, "first 1stc"), 1, 400),
          Crossing(Start(400, 0, 400, "more"), 3, 400), Crossing(Start(400, -1, 0, ""), 12, 400)}},
        {"exits",
         2,
         H + "turn_left,,,\n,500[exit],take %exit exit %exitc,\n,500[!exit],turn,\n",
         "turn_left",
         "",
         0,
         {Exit(Start(400, 0, 400, "take 2nd exit 2ndc"), 2), Exit(Start(400, 1, 400, "turn"), 0),
          Exit(Start(400, 1, 400, "turn"), 12)}},
        {"a then chain beyond the then entry appends nothing",
         2,
         sThen,
         "turn_left",
         "turn_right",
         400,
         {Start(450, 0, 450, "left")}},
        {"a then chain within the then entry",
         2,
         sThen,
         "turn_left",
         "turn_right",
         200,
         {Start(450, 0, 450, "left then right")}},
        {"no following manoeuvre", 2, sThen, "turn_left", "", 0, {Start(450, 0, 450, "left")}},
        {"a then entry that chains again says its manoeuvre once",
         2,
         H + "turn_left,,,\n,500,left %then,\nturn_right,,,\n,300[then],then right %then,\n",
         "turn_left",
         "turn_right",
         200,
         {Start(450, 0, 450, "left then right")}},
        {"numbered then entries",
         2,
         H + "turn_left,,,\n,500,left %then2,\nturn_right,,,\n,300[then1],one,\n"
             ",300[then2],two,\n",
         "turn_left",
         "turn_right",
         200,
         {Start(450, 0, 450, "left two")}},
        {"a rule without command",
         2,
         s2000,
         "keep_left",
         "",
         0,
         {Start(450, -1, 0, ""), At(90, -1, 0, "")}},
        {"a more entry says once that the road goes on",
         2,
         H + "turn_left,,,\n,1000[more],follow the road,\n,300,turn,\n",
         "turn_left",
         "",
         0,
         {Start(5000, 0, 5000, "follow the road"), At(4000, -1, 0, ""), At(250, 1, 300, "turn")}},
        {"of the near entries the last one",
         2,
         H + "turn_left,,,\n,300[near],near a %dist,\n,200[near],near b %dist,\n",
         "turn_left",
         "",
         0,
         {Start(150, 1, 150, "near b 100 meters"), At(100, -1, 0, "")}},
        {"variables",
         2,
         H + "turn_left,,,\n,500[set_3],first,\n,400[if_not_3],never,\n,300[if_3],then,\n",
         "turn_left",
         "",
         0,
         {Start(450, 0, 450, "first"), At(250, 2, 250, "then")}},
        {"templates with parameters",
         2,
         H + "turn_left,call turn left,,\nturn_right,call turn right sharp,,\ntemplate turn,,,\n"
             ",500,turn %1 %*,\n",
         "turn_right",
         "",
         0,
         {Start(450, 0, 450, "turn right right sharp")}},
    };
}

void RunApproach(const APPROACH& a)
{
    VOICECONFIG voice;
    voice.LoadTexts(a.nUnit, szVoiceDistances, a.sCommands);
    // Made after LoadTexts, because its constructor looks up the rule name in the loaded tables.
    TESTNEXT next(voice.config, a.szNextRule, a.nNextDistance);
    VOCALSTATE state;
    state.nRule = voice.Rule(a.szRule);
    // The rule must exist even in the approach without a command: keep_left is a known rule that
    // the command table there leaves out.
    ASSERT_GE(state.nRule, 0);
    for (size_t i = 0; i < a.aSteps.size(); i++) {
        const VOCALSTEP& s = a.aSteps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(s.nDistance));
        if (s.bRestart) {
            // Both parts are needed for a restart: -2 forgets the entry said last, and a variable
            // left set by a [set_n] entry would still steer the [if_n] and [if_not_n] entries.
            state.nLastEntry = -2;
            for (int32_t& v : state.nVariables)
                v = 0;
        }
        state.nDistance = s.nDistance;
        state.nSpeed = s.nSpeed;
        // Long enough that silence does not decide any of these approaches; it has a test of its
        // own.
        state.nSilence = 100000;
        state.nExitNum = s.nExit;
        state.nCrossingNum = s.nCrossing;
        state.nCrossingDist = s.nCrossingDist;
        state.bThenMode = 0;
        state.nThenId = -1;
        // A new list per step, so Joined sees the samples of this evaluation alone.
        valuelistof<const char*> lSay;
        EXPECT_EQ(voice.config.ProcessVocalState(lSay, &state, &next), s.nExpected);
        EXPECT_EQ(Joined(lSay), s.szSay);
        if (s.nExpected >= 0) {
            EXPECT_EQ(state.nDistToResolve, s.nDistToResolve);
        } else if (state.nCommandRule >= 0) {
            // A silent evaluation must leave the state primed, provided the rule has a command.
            // Without one nCommandRule is negative and there is nothing to prime.
            EXPECT_TRUE(state.bPrimed);
        }
    }
}

} // namespace

TEST(VOCALSTATE, Approaches)
{
    for (const APPROACH& a : Approaches()) {
        SCOPED_TRACE(a.szWhy);
        RunApproach(a);
    }
}

TEST(VOCALSTATE, SilenceHoldsAnEntryBack)
{
    VOICECONFIG voice;
    voice.LoadTexts(2, szVoiceDistances,
                    std::string(szCommandHeader) + "turn_left,,,\n,500[minsilence=5],turn,\n");
    VOCALSTATE state;
    state.nRule = voice.Rule("turn_left");
    state.nDistance = 400;
    // The option is in seconds and the state in milliseconds, and the silence must exceed the
    // limit: 5000 is still too short for minsilence=5, 5001 is enough. The speaking case stands
    // last because the state is shared, and an entry already said would not be due again.
    const int aSilences[] = {-1, 0, 5000, 5001};
    const int aExpected[] = {-1, -1, -1, 0};
    for (int i = 0; i < 4; i++) {
        state.nSilence = aSilences[i];
        valuelistof<const char*> lSay;
        // No provider is needed here, as the entry has no "%then".
        EXPECT_EQ(voice.config.ProcessVocalState(lSay, &state, nullptr), aExpected[i]) << i;
    }
}

TEST(VOCALSTATE, AReloadAndARestartSayTheFirstDueEntryAgain)
{
    VOICECONFIG voice;
    const std::string sCommands = std::string(szCommandHeader) + "turn_left,,,\n,2000,far %dist,\n"
                                                                 ",500,mid %dist,\n";
    voice.LoadTexts(2, szVoiceDistances, sCommands);
    VOCALSTATE state;
    state.nRule = voice.Rule("turn_left");
    state.nDistance = 1800;
    valuelistof<const char*> lSay;
    EXPECT_EQ(voice.config.ProcessVocalState(lSay, &state, nullptr), 0);
    voice.LoadTexts(2, szVoiceDistances, sCommands);
    // The state outlives the reload and keeps its rule index; going back to -2 is what lets entry
    // 0 speak a second time. It then resolves to the actual 1700, not to the entry's 2000, since
    // the restart happened inside it.
    state.nLastEntry = -2;
    state.nDistance = 1700;
    // The list still holds the first announcement and would otherwise mix with the text compared
    // below.
    lSay.Clear();
    EXPECT_EQ(voice.config.ProcessVocalState(lSay, &state, nullptr), 0);
    EXPECT_EQ(Joined(lSay), "far 1 kilometer");
    EXPECT_EQ(state.nDistToResolve, 1700);
}

TEST(VOCALSTATE, ExpansionsThatAreFatal)
{
    // A death test compares its pattern with what the dying process writes to stderr, so the
    // reports have to go there.
    ReportFatalsOnStderr();
    struct EXPANDFATAL {
        const char* szWhy;
        std::string sCommands;
        int nExit, nCrossing;
        std::string sPattern;
    };
    const std::string H = szCommandHeader;
    // These tables load without complaint and stop only when the entry is evaluated. An ordinal
    // needs a number of at least 1, a parameter needs as many words in the call ("call t one" has
    // %1 but no %2), and variables run from 0 to 9.
    const EXPANDFATAL aCases[] = {
        {"an exit ordinal without exit", H + "turn_left,,,\n,500,take %exit,\n", 0, -1,
         FatalPattern("0")},
        {"an exit ordinal of exit -1", H + "turn_left,,,\n,500,take %exitb,\n", -1, -1,
         FatalPattern("0")},
        {"a crossing ordinal without crossing", H + "turn_left,,,\n,500,at %X,\n", 0, -1,
         FatalPattern("0")},
        {"a parameter beyond the call's",
         H + "turn_left,call t one,,\ntemplate t,,,\n,500,say %2,\n", 0, -1, FatalPattern("p<cnt")},
        {"a parameter of a command without call", H + "turn_left,,,\n,500,say %1,\n", 0, -1,
         FatalPattern("p<cnt")},
        {"a third distance alternative of a table of two", H + "turn_left,,,\n,500,in %dist3,\n", 0,
         -1, FatalPattern("alts < nDistanceAlternatives")},
        {"a variable beyond the ten", H + "turn_left,,,\n,500[if_10],say,\n", 0, -1,
         "pCommandRuleEntry->variable_num <VOCALSTATE::nVariableCount"},
    };
    for (const EXPANDFATAL& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        VOICECONFIG voice;
        // Kept outside the death test, so a table that failed to load could not pass for a failing
        // expansion.
        voice.LoadTexts(2, szVoiceDistances, c.sCommands);
        VOCALSTATE state;
        state.nRule = voice.Rule("turn_left");
        state.nDistance = 400;
        state.nExitNum = c.nExit;
        state.nCrossingNum = c.nCrossing;
        valuelistof<const char*> lSay;
        EXPECT_DEATH(voice.config.ProcessVocalState(lSay, &state, nullptr), c.sPattern);
    }
    VOICECONFIG voice;
    voice.LoadTexts(2, szVoiceDistances, H + "turn_left,,,\n,500,say,\n");
    VOCALSTATE state;
    // ExpandCommand is called directly, without the selection that normally fills these two
    // fields; 0 and 0 name the table's one command and its one entry.
    state.nCommandRule = 0;
    state.nLastEntry = 0;
    state.nExitNum = -2;
    valuelistof<const char*> lSay;
    EXPECT_DEATH(voice.config.ExpandCommand(lSay, &state, nullptr),
                 FatalPattern("pState->nExitNum>=-1"));
    // The death test ran in a child process and left this state as it was. The exit goes back to a
    // valid value so that the crossing check is the one that stops.
    state.nExitNum = 0;
    state.nCrossingNum = -2;
    EXPECT_DEATH(voice.config.ExpandCommand(lSay, &state, nullptr),
                 FatalPattern("pState->nCrossingNum>=-1"));
}
