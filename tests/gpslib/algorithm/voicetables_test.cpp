/*
 * Checks how voice tables are read: which file serves which unit system, how distances, options,
 * templates and sample names become the numbers kept in ITINERCONFIG, and which texts end the
 * process. The tests write small tables into the folder of a VOICECONFIG, load them and look at
 * the resulting lists, or call ParseDistance, GetSampleCode and MakeOrdinal directly. Malformed
 * tables are kept in one list that two tests share by index range, each case loaded inside a death
 * test because a bad table stops the program instead of returning an error.
 */
#include <gtest/gtest.h>

#include "gpslib/algorithm/itinerconfig.h"
#include "gpslib/globals/appstate.h"
#include "tests/gpslib/algorithm/voicetesting.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// A command table of turn_left whose one entry has this condition.
std::string OneEntry(const std::string& sCondition, const std::string& sSamples = "turn_left")
{
    // A condition with several options contains commas and has to be quoted to remain one field of
    // the table: 5[X,!X] would otherwise split in two.
    std::string sField =
        sCondition.find(',') != std::string::npos ? "\"" + sCondition + "\"" : sCondition;
    return std::string(szCommandHeader) + "turn_left,,,\n," + sField + "," + sSamples + ",\n";
}

} // namespace

TEST(VOICETABLES, UnitTablesAndTheirMetricFallbacks)
{
    struct UNITCASE {
        const char* szWhy;
        int nUnit;
        std::vector<std::string> aFiles; // of config/, each with its own table text
        int nExpectedUnit;
        int nExpectedDistance; // of the one entry, "800" in every command table
    };
    // The distance file decides the unit. With distances_ft.csv present but no command table in
    // feet, the metric one is converted, 800 becoming 2640. With commands_yd.csv present its 800
    // is taken as yards. Without distances_yd.csv the unit itself falls back to 2, even though a
    // yard command table is there.
    const UNITCASE aCases[] = {
        {"metres", 2, {"distances.csv", "commands.csv"}, 2, 800},
        {"miles and feet from the metric commands",
         4,
         {"distances_ft.csv", "commands.csv"},
         4,
         2640},
        {"miles and yards from the metric commands",
         1,
         {"distances_yd.csv", "commands.csv"},
         1,
         880},
        {"miles and yards with a table of its own",
         1,
         {"distances_yd.csv", "commands_yd.csv", "commands.csv"},
         1,
         800},
        {"no yard distances: everything metric",
         1,
         {"distances.csv", "commands.csv", "commands_yd.csv"},
         2,
         800},
        {"another unit system reads the plain tables",
         3,
         {"distances.csv", "commands.csv"},
         3,
         800},
    };
    for (const UNITCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // A new folder per case, so files of the previous case cannot satisfy a fallback.
        VOICECONFIG voice;
        for (const std::string& sFile : c.aFiles)
            voice.folder.Put("config/" + sFile,
                             sFile.find("distances") == 0 ? szVoiceDistances : OneEntry("800"));
        voice.config.LoadVoiceCommands(c.nUnit);
        EXPECT_EQ(voice.config.nUnitType, c.nExpectedUnit);
        ASSERT_EQ(voice.config.lCommandRuleEntries.GetCount(), 1);
        EXPECT_EQ(EntryDistance(voice.config, 0), c.nExpectedDistance);
        // Five steps with two wordings each come from the shared distance text, whichever file
        // name it was stored under.
        EXPECT_EQ(voice.config.lDistanceList.GetCount(), 5);
        EXPECT_EQ(voice.config.nDistanceAlternatives, 2);
    }
}

TEST(VOICETABLES, TheVoiceUnitSettingChoosesTheTables)
{
    VOICECONFIG voice;
    voice.folder.Put("config/distances.csv", szVoiceDistances);
    voice.folder.Put("config/distances_ft.csv", szVoiceDistances);
    voice.folder.Put("config/commands.csv", OneEntry("800"));
    // A unit of -1 is looked up in the application state, which therefore has to exist before the
    // first load.
    theState = new APPSTATE;
    APPSTATEVAR* pVariable = APPSTATE_Variables;
    // The table of variables ends with an entry without a name, so a missing setting stops the
    // loop there and fails the check below.
    while (pVariable->szName && strcmp(pVariable->szName, "vVoiceUnitsFormat") != 0)
        pVariable++;
    ASSERT_NE(pVariable->szName, nullptr);
    voice.config.LoadVoiceCommands(-1);
    EXPECT_EQ(voice.config.nUnitType, VOICE_UNITS_KMM);
    pVariable->value.SetInteger(VOICE_UNITS_MLF);
    voice.config.LoadVoiceCommands(-1);
    EXPECT_EQ(voice.config.nUnitType, VOICE_UNITS_MLF);
    // There is no commands_ft.csv in the folder, so the metric 800 arrives as half a mile in feet.
    EXPECT_EQ(EntryDistance(voice.config, 0), 2640);
    // The variable lives in a global table, not in this test; without the reset the miles and feet
    // would carry over into later tests.
    pVariable->Reset();
    delete theState;
    theState = nullptr;
}

TEST(VOICETABLES, DistancesInEachUnitSystem)
{
    struct DISTANCECASE {
        const char* szText;
        int nUnit;
        int gen_from_km;
        int nExpected;
    };
    // Miles are multiplied out: 1.5 x 1760 = 2640 yards, 1.5 x 5280 = 7920 feet. With gen_from_km
    // set, a metric distance is replaced by a round one instead of being computed: 800 gives half
    // a mile (2640 feet or 880 yards), 300 gives a quarter mile (440 yards) where the exact value
    // would be 328, and 100000 gives 100 miles. Unit 3 has no conversion and keeps 500. An empty
    // text counts as 0.
    const DISTANCECASE aCases[] = {
        {"1.5mi", 1, 0, 2640},
        {"1.5mi", 4, 0, 7920},
        {"0.25mi", 1, 0, 440},
        {"300ft", 4, 0, 300},
        {"300", 1, 0, 300},
        {"0", 2, 0, 0},
        {"", 2, 0, 0},
        {"800", 4, 1, 2640},
        {"800", 1, 1, 880},
        {"300", 1, 1, 440},
        {"100000", 4, 1, 528000},
        {"500", 3, 1, 500},
        {"1000000000", 2, 0, 1000000000},
    };
    VOICECONFIG voice;
    for (const DISTANCECASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szText) + " in unit " + std::to_string(c.nUnit));
        // ParseDistance takes its unit from the config, so setting the field is enough and no
        // table is loaded.
        voice.config.nUnitType = c.nUnit;
        EXPECT_EQ(voice.config.ParseDistance(c.szText, c.gen_from_km), c.nExpected);
    }
}

TEST(VOICETABLES, CrossingOptionsOfOneMeaning)
{
    struct OPTIONPAIR {
        const char* szA;
        const char* szB;
        int nType;
        int nNumber;
    };
    // Inclusive comparisons are stored as strict ones with the number moved by one: X<=2 becomes
    // "less than 3" and X>=2 "greater than 1". The last two pairs show that text behind the
    // closing bracket is ignored and that the bracket itself may be missing.
    const OPTIONPAIR aPairs[] = {
        {"100[X<=2]", "100[X<3]", 1, 3}, {"100[X>=2]", "100[X>1]", 3, 1},
        {"100[X=2]", "100[X=2]", 2, 2},  {"100[X]", "100[X]more", 4, 0},
        {"100[!X]", "100[!X", 5, 0},
    };
    for (const OPTIONPAIR& p : aPairs) {
        SCOPED_TRACE(p.szA);
        VOICECONFIG voice;
        voice.LoadTexts(2, szVoiceDistances,
                        std::string(szCommandHeader) + "turn_left,,,\n," + p.szA + ",a,\n," +
                            p.szB + ",b,\n");
        ASSERT_EQ(voice.config.lCommandRuleEntries.GetCount(), 2);
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(voice.config.lCommandRuleEntries[i]->crossing_type, p.nType);
            EXPECT_EQ(voice.config.lCommandRuleEntries[i]->crossing_num, p.nNumber);
        }
    }
}

TEST(VOICETABLES, EntryOptions)
{
    struct OPTIONCASE {
        const char* szCondition;
        uint32_t nFlags;
        int nThenId, nSooner, nMinSilence, nVariableType, nVariableNum;
    };
    // Flags add up: !exit is 64 and more is 1, together 65. A number behind then goes into then_id
    // and leaves the flag at 256. Options not given keep their defaults: three seconds for sooner,
    // -1 for then_id and minsilence. The variable options set no flag; their type is 1 for set, 2
    // for if and 3 for if_not.
    const OPTIONCASE aCases[] = {
        {"300", 0, -1, 3, -1, 0, 0},
        {"300[exit]", 32, -1, 3, -1, 0, 0},
        {"300[!exit,more]", 64 | 1, -1, 3, -1, 0, 0},
        {"300[equal,near]", 4 | 128, -1, 3, -1, 0, 0},
        {"300[then]", 256, -1, 3, -1, 0, 0},
        {"300[then7,sooner=5,minsilence=10]", 256, 7, 5, 10, 0, 0},
        {"300[set_4]", 0, -1, 3, -1, 1, 4},
        {"300[if_2]", 0, -1, 3, -1, 2, 2},
        {"300[if_not_9]ignored", 0, -1, 3, -1, 3, 9},
    };
    for (const OPTIONCASE& c : aCases) {
        SCOPED_TRACE(c.szCondition);
        VOICECONFIG voice;
        voice.LoadTexts(2, szVoiceDistances, OneEntry(c.szCondition));
        ASSERT_EQ(voice.config.lCommandRuleEntries.GetCount(), 1);
        const COMMANDRULEENTRY* e = voice.config.lCommandRuleEntries[0];
        EXPECT_EQ(e->distance, 300);
        EXPECT_EQ(e->flags, c.nFlags);
        EXPECT_EQ(e->then_id, c.nThenId);
        EXPECT_EQ(e->sooner, c.nSooner);
        EXPECT_EQ(e->minsilence, c.nMinSilence);
        EXPECT_EQ(e->variable_type, c.nVariableType);
        EXPECT_EQ(e->variable_num, c.nVariableNum);
        // Lines count from 1 with the header included: header, turn_left, then the entry.
        EXPECT_EQ(e->line, 3);
    }
}

TEST(VOICETABLES, TemplatesCallsAndCopyPastes)
{
    VOICECONFIG voice;
    // A call may come before its template. The first call creates a placeholder rule, which takes
    // an index of its own, and later calls of the same name share it. The first template line of
    // that name fills it in; a second one becomes a separate rule that no call reaches, so
    // roundabout still leads to rule 1.
    voice.LoadTexts(2, szVoiceDistances,
                    std::string(szCommandHeader) +
                        "turn_left,call turn  left  %dist,,\n" // 0, placeholder 1
                        "turn_right,call turn right,,\n"       // 2
                        "template turn,,,\n"                   // binds placeholder 1
                        ",500*far,in %dist turn %1,said far\n" // entry 0
                        ",100,*far,\n"                         // entry 1
                        "template turn,,,\n"                   // 3: kept, never used
                        ",50,never,\n"                         // entry 2
                        "roundabout,call turn,,\n"             // 4
                        "keep_left,,,\n"                       // 5
                        ",200,keep left,\n");                  // entry 3
    const ITINERCONFIG& c = voice.config;
    ASSERT_EQ(c.lCommandRules.GetCount(), 6);
    EXPECT_EQ(c.lCommandRules[0]->guidance_id, voice.Rule("turn_left"));
    EXPECT_EQ(c.lCommandRules[0]->target, 1);
    EXPECT_EQ(c.lCommandRules[2]->target, 1);
    EXPECT_EQ(c.lCommandRules[4]->target, 1);
    // The placeholder belongs to no guidance rule, and its line is that of the template which
    // filled it, not that of the call.
    EXPECT_EQ(c.lCommandRules[1]->guidance_id, -1);
    EXPECT_EQ(c.lCommandRules[1]->line, 4);
    // A rule without a call is its own target.
    EXPECT_EQ(c.lCommandRules[3]->target, 3);
    EXPECT_EQ(c.lCommandRules[5]->target, 5);
    ASSERT_NE(c.lCommandRules[0]->params, nullptr);
    // The doubled blanks in the call yield no empty parameters: "left" is a sample index from 0
    // up, "%dist" a negative code, and the list closes with PARAMS_END. A call without parameters
    // has a null list, as rule 4 shows.
    EXPECT_GE(c.lCommandRules[0]->params[0], 0);
    EXPECT_EQ(c.lCommandRules[0]->params[1], SAMPLE_DIST);
    EXPECT_EQ(c.lCommandRules[0]->params[2], PARAMS_END);
    EXPECT_EQ(c.lCommandRules[4]->params, nullptr);
    ASSERT_EQ(c.lCommandRuleEntries.GetCount(), 4);
    // Entries belong to the rule opened last, so the two behind the first template carry the
    // placeholder's index, not that of a caller.
    const int aRules[] = {1, 1, 3, 5};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(c.lCommandRuleEntries[i]->rule, aRules[i]) << i;
    // The copy-paste identifier gives its samples to the later line.
    const int32_t* a = c.lCommandRuleEntries[0]->samples;
    const int32_t* b = c.lCommandRuleEntries[1]->samples;
    // Five values are the four samples "in %dist turn %1" and the closing SAMPLE_END. The contents
    // are compared, so it does not matter whether both entries share one array.
    std::vector<int32_t> aFar(a, a + 5), aNear(b, b + 5);
    EXPECT_EQ(aFar, aNear);
    EXPECT_EQ(a[4], SAMPLE_END);
    EXPECT_EQ(a[1], SAMPLE_DIST);
    EXPECT_EQ(a[3], SAMPLE_PARAM + 1);
    EXPECT_STREQ(c.lCommandRuleEntries[0]->text, "said far");
}

TEST(VOICETABLES, SampleCodes)
{
    struct CODECASE {
        const char* szToken;
        int nCode;
    };
    // Sample names get indexes from 0 in the order first asked for, and a repeated name gets its
    // old one. Placeholders are negative: "%thenN" is -900 + N, so %then4 is -896, and "%N" is
    // -2000 + N, so %12 is -1988. A then id of 801 would come to -99, outside its range, and is
    // refused in the malformed tables below.
    const CODECASE aCases[] = {
        {"_", -98},      {"%dist", -97},  {"%dist2", -96},  {"%dist3", -95},  {"%exit", -94},
        {"%exitb", -93}, {"%exitc", -92}, {"%then", -91},   {"%X", -90},      {"%Xb", -89},
        {"%Xc", -88},    {"%*", -87},     {"%then4", -896}, {"%then0", -900}, {"%1", -1999},
        {"%12", -1988},  {"first", 0},    {"second", 1},    {"first", 0},
    };
    VOICECONFIG voice;
    for (const CODECASE& c : aCases)
        EXPECT_EQ(voice.config.GetSampleCode(c.szToken), c.nCode) << c.szToken;
    // Placeholders take no place in the list of samples; only "first" and "second" do.
    EXPECT_EQ(voice.config.lSamples.GetCount(), 2);
}

TEST(VOICETABLES, Ordinals)
{
    struct ORDINALCASE {
        int n;
        const char* szWith;
        const char* szWithout;
    };
    // The last digit picks the ending except for numbers ending in 11, 12 or 13, which take "th":
    // 21 gives 21st, but 111 gives 111th.
    const ORDINALCASE aCases[] = {
        {1, "1st", "st"},     {2, "2nd", "nd"},   {3, "3rd", "rd"},   {4, "4th", "th"},
        {11, "11th", "th"},   {12, "12th", "th"}, {13, "13th", "th"}, {111, "111th", "th"},
        {21, "21st", "st"},   {22, "22nd", "nd"}, {23, "23rd", "rd"}, {112, "112th", "th"},
        {101, "101st", "st"},
    };
    for (const ORDINALCASE& c : aCases) {
        char a[32];
        // The last argument chooses between the number with its ending and the ending alone.
        MakeOrdinal(a, sizeof(a), c.n, 1);
        EXPECT_STREQ(a, c.szWith);
        MakeOrdinal(a, sizeof(a), c.n, 0);
        EXPECT_STREQ(a, c.szWithout);
    }
}

TEST(VOICETABLES, MissingAudioIsListedOncePerSample)
{
    VOICECONFIG voice;
    mkdir(voice.folder.Path("audio").c_str(), 0755);
    // The first load must replace this text, not add to it: the expected list does not contain it.
    voice.folder.Put("missing_audio.txt", "from an earlier run\n");
    // Either format is enough for a sample to count as present, so turn, left, 1st and recalc must
    // not be listed.
    voice.folder.Put("audio/turn.wav", "RIFF");
    voice.folder.Put("audio/left.ogg", "OggS");
    voice.folder.Put("audio/1st.wav", "RIFF");
    voice.folder.Put("audio/recalc.ogg", "OggS");
    voice.folder.Put("config/distances.csv", "distance,words\n0,now\n100,soon\n");
    voice.folder.Put("config/commands.csv", std::string(szCommandHeader) + "turn_left,,,\n"
                                                                           ",500,turn left again,\n"
                                                                           ",300,turn left again,\n"
                                                                           ",100,again,\n");
    voice.config.LoadVoiceCommands(2);
    EXPECT_EQ(voice.config.lSamples.GetCount(), 5); // now soon turn left again
    // The list is wider than the tables: the ordinals up to 9th and a few fixed announcements are
    // looked for as well, though they are not among the five samples counted above. "again" is
    // used by three entries and listed once.
    const std::string sFirstList =
        ": now\n: soon\n: again\n: 2nd\n: 3rd\n: 4th\n: 5th\n: 6th\n: 7th\n: 8th\n: 9th\n"
        ": ask_for_replan\n: gps_signal_lost\n: gps_disconnected\n: off_route\n"
        ": over_speed_limit\n";
    EXPECT_EQ(voice.folder.Read("missing_audio.txt"), sFirstList);
    // A second load in the same run adds to the list.
    voice.config.LoadVoiceCommands(2);
    EXPECT_EQ(voice.folder.Read("missing_audio.txt"), sFirstList + sFirstList);
}

// Each table text and the report it must stop with.
struct VOICEFATALCASE {
    // Names the case in the trace when it fails.
    const char* szWhy;
    bool bDistances; // the text is a distance table, else a command table
    int nUnit;
    // Passed on for command tables only; it asks for metric distances to be converted to nUnit.
    int gen_from_km;
    std::string sText;
    // A regular expression. The reports written without FatalPattern escape their own parentheses
    // and asterisk.
    std::string sPattern;
};

static std::vector<VOICEFATALCASE> VoiceFatalCases()
{
    const std::string H = szCommandHeader;
    // The order matters, because the tests below pick cases by index. The first twelve are about
    // distances: ten distance tables, then two command entries whose distance cannot be converted,
    // 400 having no counterpart in feet and 1mi not being metric. Among the command tables, an
    // entry needs an open command or template before it; a command that calls a template opens
    // none, so an entry right behind it has no owner, just like one at the top of the table.
    return {
        {"a distance line of one field", true, 2, 0, "d,w\n0,now\n100\n",
         FatalPattern("fields->nCount>=2")},
        {"a distance row shorter than the header", true, 2, 0, "d,a,b\n0,now\n",
         FatalPattern("fields->nCount>=nDistanceAlternatives+1")},
        {"no distance rows", true, 2, 0, "d,w\n,\n", FatalPattern("lDistanceList.nCount!=0")},
        {"distances out of order", true, 2, 0, "d,w\n100,a\n50,b\n",
         FatalPattern("distances in ascending order")},
        {"miles in metres", true, 2, 0, "d,w\n1mi,a\n",
         FatalPattern("(nUnitType==VOICE_UNITS_MLF || nUnitType==VOICE_UNITS_MLY) && "
                      "!gen_from_km")},
        {"feet in yards", true, 1, 0, "d,w\n300ft,a\n",
         FatalPattern("nUnitType==VOICE_UNITS_MLF && !gen_from_km")},
        {"a letter in miles", true, 1, 0, "d,w\n1x5mi,a\n",
         FatalPattern("(buf[i]>='0' && buf[i]<='9') || buf[i]=='.'")},
        {"a blank in a distance", true, 2, 0, "d,w\n 100,a\n",
         FatalPattern("(buf[i]>='0' && buf[i]<='9')")},
        {"a distance beyond any road", true, 2, 0, "d,w\n99999999999,a\n",
         FatalPattern("distance too large")},
        {"miles beyond any road", true, 1, 0, "d,w\n9999999999mi,a\n",
         FatalPattern("distance too large")},
        {"a metric distance without a step", false, 4, 1, OneEntry("400"),
         "Invalid distance in commands: 400\n"},
        {"miles converted from metres", false, 4, 1, OneEntry("1mi"),
         FatalPattern("(nUnitType==VOICE_UNITS_MLF || nUnitType==VOICE_UNITS_MLY) && "
                      "!gen_from_km")},
        {"a command line of three fields", false, 2, 0, H + "turn_left,,\n",
         FatalPattern("fields->nCount>=4")},
        {"a template that calls", false, 2, 0, H + "template t,call u,,\n",
         FatalPattern("\"template calls template\"")},
        {"a command of no guidance rule", false, 2, 0, H + "turn_up,,,\n",
         FatalPattern("pCommandRule->guidance_id < lGuidanceRules.nCount")},
        {"a call without a name", false, 2, 0, H + "turn_left,call  ,,\n",
         FatalPattern("(*params).nCount>=1")},
        {"an entry behind a call", false, 2, 0,
         H + "turn_left,call t,,\ntemplate t,,,\n,5,a,\n"
             "turn_right,call t,,\n,5,a,\n",
         FatalPattern("pCommandRule")},
        {"an entry before any command", false, 2, 0, H + ",5,a,\n", FatalPattern("pCommandRule")},
        {"a condition on a command line", false, 2, 0, H + "turn_left,5,a,\n",
         FatalPattern("!(*fields)[1][0]")},
        {"a template never defined", false, 2, 0, H + "turn_left,call t,,\n",
         FatalPattern("lForwardTemplateNames.nCount==0")},
        {"a second crossing option", false, 2, 0, OneEntry("5[X,!X]"),
         FatalPattern("pEntry->crossing_type == COMMANDRULEENTRY::eCrossingType::crossing_none")},
        {"another character behind X", false, 2, 0, OneEntry("5[X+1]"),
         FatalPattern("\"invalid char after X\"")},
        {"a crossing number in words", false, 2, 0, OneEntry("5[X=two]"),
         "atoi check failed on two \\(crossing\\)"},
        {"a second variable option", false, 2, 0, OneEntry("5[set_1,if_2]"),
         FatalPattern("pEntry->variable_type == COMMANDRULEENTRY::eVariableType::var_none")},
        {"an unknown option", false, 2, 0, OneEntry("5[soon]"), FatalPattern("0")},
        {"an empty option", false, 2, 0, OneEntry("5[]"), FatalPattern("0")},
        {"an unknown copy-paste identifier", false, 2, 0, OneEntry("5", "*far"),
         "identifier not found: \\*far\n"},
        {"parameter 0", false, 2, 0, OneEntry("5", "%0"), FatalPattern("parameter out of range")},
        {"a negative parameter", false, 2, 0, OneEntry("5", "%-1"),
         FatalPattern("parameter out of range")},
        {"an unknown placeholder", false, 2, 0, OneEntry("5", "%distance"),
         "atoi check failed on distance \\(%<param>\\)"},
        {"a then id beyond its codes", false, 2, 0, OneEntry("5", "%then801"),
         FatalPattern("then id out of range")},
        {"a sample that climbs out of audio/", false, 2, 0, OneEntry("5", "../secret"),
         FatalPattern("invalid sample name")},
        {"a sample in a folder", false, 2, 0, OneEntry("5", "en/turn"),
         FatalPattern("invalid sample name")},
        {"a sample with a backslash", false, 2, 0, OneEntry("5", "en\\turn"),
         FatalPattern("invalid sample name")},
        {"a parameter passed as a parameter", false, 2, 0,
         H + "turn_left,call t %1,,\ntemplate t,,,\n,5,%1,\n", FatalPattern("parameter in a call")},
        {"all parameters passed as a parameter", false, 2, 0,
         H + "turn_left,call t %*,,\ntemplate t,,,\n,5,%1,\n", FatalPattern("parameter in a call")},
    };
}

static void ExpectVoiceFatal(size_t nFirst, size_t nEnd)
{
    // Without this the patterns would have no text on stderr to match.
    ReportFatalsOnStderr();
    std::vector<VOICEFATALCASE> aCases = VoiceFatalCases();
    // The end is also limited by the size of the list, so a caller may pass a number beyond it.
    for (size_t i = nFirst; i < nEnd && i < aCases.size(); i++) {
        const VOICEFATALCASE& c = aCases[i];
        SCOPED_TRACE(c.szWhy);
        VOICECONFIG voice;
        // The other table is well formed in both branches, so the process can only stop over the
        // text under test. Loading happens in the death test's child process and leaves the config
        // here unloaded.
        if (c.bDistances)
            EXPECT_DEATH(voice.LoadTexts(c.nUnit, c.sText, OneEntry("5")), c.sPattern);
        else
            EXPECT_DEATH(voice.LoadTexts(c.nUnit, szVoiceDistances, c.sText, c.gen_from_km),
                         c.sPattern);
    }
}

TEST(VOICETABLES, MalformedDistanceTablesAreFatal)
{
    // A case added among the first twelve moves this border, which must then be changed in both
    // tests.
    ExpectVoiceFatal(0, 12);
}

TEST(VOICETABLES, MalformedCommandTablesAreFatal)
{
    // 100 lies beyond the end of the list and means all the rest, so cases appended there are
    // picked up without a change here.
    ExpectVoiceFatal(12, 100);
}

TEST(VOICETABLES, LoadingAndNumbersThatAreFatal)
{
    ReportFatalsOnStderr();
    char a[32];
    // Ordinals begin at 1.
    EXPECT_DEATH(MakeOrdinal(a, sizeof(a), 0, 1), FatalPattern("0"));
    VOICECONFIG voice;
    // The folder has no tables at all here, so the load stops at the distances.
    EXPECT_DEATH(voice.config.LoadVoiceCommands(2), FatalPattern("res==STATUS_SUCCESS"));
    // With the distances in feet present there is no fallback to metric ones, and the load gets as
    // far as the commands. Neither a table in feet nor a metric one exists, so it stops there with
    // the same report.
    voice.folder.Put("config/distances_ft.csv", szVoiceDistances);
    EXPECT_DEATH(voice.config.LoadVoiceCommands(4), FatalPattern("res==STATUS_SUCCESS"));
}
