/*
 * Checks how the guidance tables get from text to rules, and that malformed tables stop the
 * program. The first tests cover scrambling and the refresh of a scrambled .dat from the .csv
 * beside it. Those after them load whole configurations from a TABLEFOLDER, or feed table text
 * straight to the angle, guidance and light readers. Order matters throughout: guidance lines
 * refer to angle names and light blocks refer to guidance names, so angles are loaded first and
 * lights last. Fatal errors are checked with death tests, which run the failing statement in a
 * child process, so the parent's configuration and its remaining checks are unaffected.
 */
#include <gtest/gtest.h>

#include "gpslib/algorithm/itinerconfig.h"
#include "gpslib/gpslibutils/scrambledtable.h"
#include "tests/gpslib/algorithm/guidancetesting.h"

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace
{

// A modification time far in the past, so that a rewrite cannot keep it by chance.
const time_t OLD_TIME = 946684800; // 2000-01-01

// Sets both access and modification time to OLD_TIME. The ASSERT needs a void function and on
// failure returns from this helper only, so the calling test carries on.
void SetOldTime(const std::string& sPath)
{
    struct utimbuf t = {OLD_TIME, OLD_TIME};
    ASSERT_EQ(utime(sPath.c_str(), &t), 0);
}

// Gives the modification time in whole seconds, or 0 when the file cannot be examined. Since 0
// differs from OLD_TIME, a missing file would look rewritten to a caller that only compares times,
// so callers check the content as well.
time_t ModifiedAt(const std::string& sPath)
{
    struct stat st = {};
    if (stat(sPath.c_str(), &st) != 0)
        return 0;
    return st.st_mtime;
}

const char* const szTinyGuidance = "name,in_frc,in_fow,out_frc,out_fow,any_other_frc,"
                                   "any_other_fow,inner_frc,properties,angle,name_change,icon\n"
                                   "dest,*,*,goal,*,*,*,*,*,*,*,20\n"
                                   "none,*,*,*,*,*,*,*,*,straight,F,\n"
                                   "turn_left,*,*,*,*,*,*,*,*,left,*,3\n";
// One name followed by one block, which gives turn_left a light rule that starts at distance 100.
const char* const szTinyLights = "turn_left,,\n,100,BX\n";

} // namespace

// Scrambles and unscrambles buffers of many lengths and expects the original bytes again, with
// both calls returning the length they were given.
TEST(GUIDANCETABLES, UnscramblingGivesTheBufferBack)
{
    // A fixed seed gives the same lengths and bytes on each run, so a failure can be repeated.
    std::mt19937 random(20061215);
    // Picked by hand to cover the empty buffer, lengths just around small multiples of 4, and the
    // edges at 256 and 4096. The random ones added below lie between 0 and 4096.
    std::vector<int> aLengths = {0, 1, 2, 4, 5, 6, 9, 10, 11, 255, 256, 4095, 4096};
    for (int i = 0; i < 20; i++)
        aLengths.push_back(int(random() % 4097));
    for (int nLength : aLengths) {
        SCOPED_TRACE(nLength);
        // One byte more than the length is allocated as a guard. It also keeps the vector from
        // being empty when nLength is 0.
        std::vector<uint8_t> a(size_t(nLength) + 1);
        for (uint8_t& b : a)
            b = uint8_t(random());
        std::vector<uint8_t> original = a;
        EXPECT_EQ(ScrambleBytes(a.data(), nLength), nLength);
        // A very short buffer might come out equal to its input by chance, so a visible change is
        // only demanded from 8 bytes on.
        if (nLength >= 8) {
            EXPECT_NE(a, original);
        }
        EXPECT_EQ(a[size_t(nLength)], original[size_t(nLength)]) << "a byte past the length";
        EXPECT_EQ(UnscrambleBytes(a.data(), nLength), nLength);
        // Compares the whole vector, guard byte included, so this also shows that unscrambling
        // stays within the length.
        EXPECT_EQ(a, original);
    }
}

// Converts once, backdates the .dat, replaces the .csv and converts again. A modification time
// that is no longer OLD_TIME then reveals a write, even where the resulting content alone could
// not tell.
TEST(GUIDANCETABLES, RefreshRewritesTheDatOnlyWhenTheCsvDiffers)
{
    struct REFRESHCASE {
        const char* szWhy;
        std::string sNewCsv;
        bool bRewritten;
    };
    const std::string sCsv = "name,from,to,group,kind\nstraight,-20,20,turn,rel\n";
    std::string sOneByte = sCsv;
    // Position size - 2 is the last letter before the newline, so "rel" becomes "rex". The length
    // stays equal, which means that comparing sizes would not notice the difference.
    sOneByte[sOneByte.size() - 2] = 'x';
    const REFRESHCASE aCases[] = {
        {"the same text", sCsv, false},
        {"one byte differs", sOneByte, true},
        {"one byte longer", sCsv + "\n", true},
        {"one byte shorter", sCsv.substr(0, sCsv.size() - 1), true},
    };
    for (const REFRESHCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // Each row gets its own folder object, created before the conversion because the paths
        // passed to ConvertCsvToDat are relative and name no folder.
        TABLEFOLDER folder;
        folder.Put("config/a.csv", sCsv);
        EXPECT_EQ(ConvertCsvToDat("config/a.csv", "config/a.dat"), 0);
        EXPECT_EQ(folder.Read("config/a.dat"), Scrambled(sCsv));
        // Must stand between the two conversions: earlier there is no .dat to backdate, and later
        // it would hide the rewrite being looked for.
        SetOldTime(folder.Path("config/a.dat"));
        // The .csv is written again even in the row with the same text. It is then newer than the
        // backdated .dat, so that row also shows that a newer time alone causes no rewrite.
        folder.Put("config/a.csv", c.sNewCsv);
        EXPECT_EQ(ConvertCsvToDat("config/a.csv", "config/a.dat"), 0);
        EXPECT_EQ(folder.Read("config/a.dat"), Scrambled(c.sNewCsv));
        // Checked in both directions: the time has to change when the text differs and has to stay
        // when it does not.
        EXPECT_EQ(ModifiedAt(folder.Path("config/a.dat")) != OLD_TIME, c.bRewritten);
    }
}

// A directory with a file in it stands where the .dat should go, and a file cannot be renamed over
// or opened for writing there. The conversion must end in a fatal error, leave the directory as it
// was and leave no extra file beside it.
TEST(GUIDANCETABLES, ADatThatCannotBeReplacedIsFatalAndLeavesNothingBehind)
{
    // Death tests match their pattern against what the child process writes to stderr, so fatal
    // texts have to be sent there first.
    ReportFatalsOnStderr();
    TABLEFOLDER folder;
    folder.Put("config/a.csv", "name,from,to,group,kind\n");
    // The rest of the test means nothing without this directory, hence ASSERT instead of EXPECT.
    ASSERT_EQ(mkdir(folder.Path("config/a.dat").c_str(), 0755), 0);
    folder.Put("config/a.dat/kept", "x");
    EXPECT_DEATH(ConvertCsvToDat("config/a.csv", "config/a.dat"), FatalPattern("0"));
    // The child process works on the same file system, so the parent can inspect what it left
    // behind after dying.
    EXPECT_EQ(folder.Read("config/a.dat/kept"), "x");
    std::vector<std::string> aNames;
    if (DIR* pDir = opendir(folder.Path("config").c_str())) {
        while (dirent* pEntry = readdir(pDir))
            aNames.push_back(pEntry->d_name);
        closedir(pDir);
    }
    // readdir promises no order, so the names are sorted before the comparison. Any additional
    // entry, such as a temporary file, would make the lists differ.
    std::sort(aNames.begin(), aNames.end());
    EXPECT_EQ(aNames, (std::vector<std::string>{".", "..", "a.csv", "a.dat"}));
}

// Only the scrambled forms of the angle and guidance tables exist here. The conversion reports
// failure through a non-zero result, yet Load still succeeds from the .dat files.
TEST(GUIDANCETABLES, WithoutTheCsvTheDatIsUsed)
{
    TABLEFOLDER folder;
    folder.Put("config/angles.dat", Scrambled(szTestAngles));
    folder.Put("config/guidance.dat", Scrambled(szTinyGuidance));
    folder.Put("config/lights.csv", szTinyLights);
    EXPECT_NE(ConvertCsvToDat("config/angles.csv", "config/angles.dat"), 0);
    ITINERCONFIG config;
    config.Load();
    EXPECT_TRUE(config.bLoaded);
    EXPECT_EQ(config.lAngleRules.GetCount(), 7);
    EXPECT_EQ(config.lGuidanceRules.GetCount(), 3);
    // Both ids are expected to be 1, the place of "none" among dest, none and turn_left when
    // counting from 0.
    EXPECT_EQ(config.opt_highway_id, 1);
    EXPECT_EQ(config.opt_straight_id, 1);
    EXPECT_EQ(config.nOptHighwayLine, 1);
    EXPECT_EQ(config.nStraightAngleId, 0);
    // Neither the failed conversion nor the load may have altered the .dat, which is the sole copy
    // of the table here.
    EXPECT_EQ(folder.Read("config/angles.dat"), Scrambled(szTestAngles));
    // Compares pointers: the turn_left line has to refer to the very entry held in lLightRules,
    // not to an equal one.
    EXPECT_EQ(config.lGuidanceRules[2]->pLightRule, config.lLightRules[0]);
    // A second load reads nothing again.
    config.Load();
    // Loading the lines a second time would append them and raise the count from 3 to 6.
    EXPECT_EQ(config.lGuidanceRules.GetCount(), 3);
}

// The angle .dat starts out stale and the guidance .dat does not exist, so one load covers both
// replacing and creating a .dat.
TEST(GUIDANCETABLES, ACsvBesideItReplacesTheDatBeforeLoading)
{
    TABLEFOLDER folder;
    // Holds a header and no rules. Had Load used it, the count below would be 0 instead of 7.
    folder.Put("config/angles.dat", Scrambled("name,from,to,group,kind\n"));
    folder.Put("config/angles.csv", szTestAngles);
    folder.Put("config/guidance.csv", szTinyGuidance);
    folder.Put("config/lights.csv", szTinyLights);
    ITINERCONFIG config;
    config.Load();
    EXPECT_EQ(config.lAngleRules.GetCount(), 7);
    EXPECT_EQ(folder.Read("config/angles.dat"), Scrambled(szTestAngles));
    EXPECT_EQ(folder.Read("config/guidance.dat"), Scrambled(szTinyGuidance));
}

// Leaves out one table per row and expects the same fatal status check each time. The angle table
// is supplied as .csv and the guidance table as .dat, so both forms are in use while another table
// is absent.
TEST(GUIDANCETABLES, AMissingTableStopsLoading)
{
    ReportFatalsOnStderr();
    struct MISSINGCASE {
        const char* szWhy;
        bool bAngles, bGuidance, bLights;
    };
    const MISSINGCASE aCases[] = {
        {"no angle table in either form", false, true, true},
        {"no guidance table in either form", true, false, true},
        {"no light table", true, true, false},
    };
    for (const MISSINGCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        TABLEFOLDER folder;
        if (c.bAngles)
            folder.Put("config/angles.csv", szTestAngles);
        if (c.bGuidance)
            folder.Put("config/guidance.dat", Scrambled(szTinyGuidance));
        if (c.bLights)
            folder.Put("config/lights.csv", szTinyLights);
        ITINERCONFIG config;
        EXPECT_DEATH(config.Load(), FatalPattern("res==STATUS_SUCCESS"));
    }
}

// Adds four lines to the test angles and checks how they are numbered, then how an angle is
// classified. An entry's id is the index of the first line with the same name, so several ranges
// can form one class.
TEST(GUIDANCETABLES, AngleTable)
{
    ReportFatalsOnStderr();
    ITINERCONFIG config;
    LoadAnglesText(config, std::string(szTestAngles) + "\"no _cross ings\",0,5,crossings,rel\n" +
                               ",1,2,x,abs\n" + "left,-30,-25,turn,rel\n" +
                               "north,315,359,compass,abs\n");
    // Seven lines of the test table plus three of the four added ones. The ASSERT also protects
    // the indexing up to 8 below.
    ASSERT_EQ(config.lAngleRules.GetCount(), 10) << "a line without a name is skipped";
    const ANGLERULE* pBlank = config.lAngleRules[7];
    EXPECT_STREQ(pBlank->name, "no_crossings") << "blanks inside a name vanish";
    // The entry sits at index 7 but has id 4, because once its blanks are gone the name equals
    // that of an earlier line.
    EXPECT_EQ(pBlank->id, 4);
    EXPECT_EQ(pBlank->line, 9);
    EXPECT_EQ(config.lAngleRules[8]->id, 1) << "a second range of a class answers its first line";
    EXPECT_EQ(config.GetAngleId("north"), 3);
    EXPECT_EQ(config.GetNoCrossingsReferenceId(), 4);
    EXPECT_EQ(config.nCrossingsReferenceId, 4);

    // The reference is the index of an angle line and selects that line's group. Whether the group
    // is relative or absolute then decides if nRel or nAbs is looked up.
    struct CLASSIFYCASE {
        const char* szWhy;
        int nRel, nAbs, nReference, nExpected;
    };
    // Ranges include both ends, so a turn of 20 still gives 0 while 21 gives 1. A turn of -27 fits
    // the added left range of -30 to -25, but an earlier line holds it too and wins with 2. A
    // heading of 330 falls in the added north range of 315 to 359 and answers 3, the first north
    // line. A heading that no line of the group holds gives -1.
    const CLASSIFYCASE aCases[] = {
        {"straight on", 0, 170, 0, 0},
        {"both ends belong", 20, 0, 0, 0},
        {"one past the end", 21, 0, 0, 1},
        {"the reference only names the group", 100, 0, 2, 1},
        {"a relative group ignores the heading", -100, 10, 0, 2},
        {"an absolute group ignores the turn", 170, 10, 3, 3},
        {"nothing of an absolute group holds it", 0, 90, 3, -1},
        {"overlapping lines: the first classifies", -27, 0, 0, 2},
        {"a second range of one class answers its first line", 0, 330, 3, 3},
        {"crossings", -90, 0, 4, 6},
    };
    for (const CLASSIFYCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(config.ClassifyAngle(c.nRel, c.nAbs, c.nReference), c.nExpected);
    }
    // Valid references run from 0 to the count minus 1. The count itself and -1 are the nearest
    // values outside on either side.
    EXPECT_DEATH(config.ClassifyAngle(0, 0, config.lAngleRules.GetCount()),
                 FatalPattern("reference_angle_id>=0 && reference_angle_id<lAngleRules.nCount"));
    EXPECT_DEATH(config.ClassifyAngle(0, 0, -1),
                 FatalPattern("reference_angle_id>=0 && reference_angle_id<lAngleRules.nCount"));
}

// Checks how light blocks are attached to guidance lines and how a distance becomes a percentage
// and a pair of lights.
TEST(GUIDANCETABLES, LightTable)
{
    ITINERCONFIG config;
    LoadAnglesText(config, szTestAngles);
    LoadGuidanceText(config, std::string(szGuidanceHeader) + GuidanceLine("a", {{1, "1"}}) +
                                 GuidanceLine("b", {{1, "2"}}) + GuidanceLine("a", {{1, "3"}}) +
                                 GuidanceLine("c", {{1, "4"}}));
    // Names gather until a block line follows, and that block then belongs to all of them: a and b
    // share 250 with R and B, while c gets 10 with M and X. The line with three empty fields adds
    // no rule, so two rules result.
    LoadLightsText(config, "a,,\nb ,,\n,250,R B\n,,\nc,,\n,10,MX\n"); // blanks vanish
    ASSERT_EQ(config.lLightRules.GetCount(), 2);
    const LIGHTRULE* pFirst = config.lLightRules[0];
    EXPECT_EQ(pFirst->LightMinDist, 250);
    EXPECT_EQ(pFirst->nFirstLight, LIGHT_RIGHT);
    EXPECT_EQ(pFirst->nSecondLight, LIGHT_BOTH);
    EXPECT_EQ(config.lGuidanceRules[2]->pLightRule, pFirst) << "every line of a name";
    EXPECT_EQ(config.lGuidanceRules[3]->pLightRule, config.lLightRules[1]);

    struct LIGHTCASE {
        const char* szWhy;
        int nLine, nDistance;
        int nPercent, nFirst, nSecond;
    };
    // The percentage grows from 0 at the rule's distance to 100 at the manoeuvre: 125 of 250 gives
    // 50, and 9 of 10 gives 10. Beyond the distance, or for a line outside 0 to 3, the lights are
    // switched off and nPercent keeps its old value.
    const LIGHTCASE aCases[] = {
        {"exactly at the distance", 0, 250, 0, LIGHT_RIGHT, LIGHT_BOTH},
        {"one metre beyond it", 0, 251, -7, LIGHT_OFF, LIGHT_OFF},
        {"half way", 2, 125, 50, LIGHT_RIGHT, LIGHT_BOTH},
        {"at the manoeuvre", 1, 0, 100, LIGHT_RIGHT, LIGHT_BOTH},
        {"another block", 3, 9, 10, LIGHT_MIXED, LIGHT_OFF},
        {"no such line", 4, 0, -7, LIGHT_OFF, LIGHT_OFF},
        {"a negative line", -1, 0, -7, LIGHT_OFF, LIGHT_OFF},
    };
    for (const LIGHTCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        LIGHTSTATE state;
        state.nRuleLine = c.nLine;
        state.nDistance = c.nDistance;
        // Start values that no lookup produces: -7 surviving shows that the percentage was left
        // alone, and a 9 surviving would show that a light was not set.
        state.nPercent = -7;
        state.nFirstLight = state.nSecondLight = 9;
        config.GetLightState(&state);
        EXPECT_EQ(state.nPercent, c.nPercent);
        EXPECT_EQ(state.nFirstLight, c.nFirst);
        EXPECT_EQ(state.nSecondLight, c.nSecond);
    }
    // No light table is loaded into this configuration, so its rule has no lights to show and the
    // answer must be off.
    ITINERCONFIG noLights;
    LoadGuidanceText(noLights, std::string(szGuidanceHeader) + GuidanceLine("a", {}));
    LIGHTSTATE state;
    noLights.GetLightState(&state);
    EXPECT_EQ(state.nFirstLight, LIGHT_OFF) << "a rule without lights";
}

namespace
{

// Tells ExpectFatal which reader gets the lines. CONDITIONS rows are guidance lines as well and
// are kept apart only so that they can run in a test of their own.
enum { ANGLES, GUIDANCE, CONDITIONS, LIGHTS };
// One malformed table and the fatal text it must cause. For angles, empty sLines stands for a
// table whose header has just four fields. sPattern is a regular expression, so patterns written
// out by hand escape their brackets.
struct FATALCASE {
    const char* szWhy;
    int nTable;
    std::string sLines; // after the header (angles, guidance) or whole (lights)
    std::string sPattern;
};

// Every fatal text of the table readers, one row each. The rows run in three tests, so that
// their deaths run side by side.
const std::vector<FATALCASE>& FatalCases()
{
    // Built once and shared by the three tests. Pairs passed to GuidanceLine are column and text,
    // so {9, "backwards"} puts an unknown name in the angle column and {11, "3"} sets the icon.
    // Some rows pass an earlier check on purpose: -49 lies between -100 and 100 but is refused for
    // its byte. The row on code length puts 25 values in each of four columns, 100 in total, which
    // already reaches a limit that demands less than 100.
    static const std::vector<FATALCASE> aCases = {
        {"an angle line of 4 fields", ANGLES, "a,1,2,g\n", FatalPattern("fields->nCount>=5")},
        {"a header of 4 fields", ANGLES, "", FatalPattern("fields->nCount>=5")},
        {"from equal to to", ANGLES, "a,5,5,g,rel\n", FatalPattern("rule->to>rule->from")},
        {"to below from", ANGLES, "a,5,4,g,rel\n", FatalPattern("rule->to>rule->from")},
        {"a kind neither rel nor abs", ANGLES, "a,1,2,g,ref\n",
         FatalPattern("rule->is_rel || !strcmp((*fields)[4], \"abs\")")},
        {"a group of rel and abs lines", ANGLES, "a,1,2,g,rel\nb,3,4,h,abs\nc,5,6,g,abs\n",
         FatalPattern("lGroupRel[rule->group]==rule->is_rel")},
        {"a guidance line of 10 fields", GUIDANCE, "a,*,*,*,*,*,*,*,*,*\n",
         FatalPattern("fields->nCount>=11")},
        {"a comment line of 10 fields", GUIDANCE, ";a,*,*,*,*,*,*,*,*,*\n",
         FatalPattern("fields->nCount>=11")},
        {"a rule line of 11 fields reads column 11", GUIDANCE, "a,*,*,*,*,*,*,*,*,*,*\n",
         FatalPattern("n >= 0 && n < nCount")},
        {"a bad rule_spec", GUIDANCE, GuidanceLine("a[x]", {}),
         FatalPattern("\"invalid rule_spec\"")},
        {"a rule_spec without its bracket", GUIDANCE, GuidanceLine("a[r", {}),
         FatalPattern("\"invalid rule_spec\"")},
        {"an icon that differs between lines of one name", GUIDANCE,
         GuidanceLine("a", {{11, "3"}}) + GuidanceLine("a", {{11, "4"}}),
         FatalPattern("rule->icon == lGuidanceRules[rule->id]->icon")},
        {"no icon on the second line of a name with one", GUIDANCE,
         GuidanceLine("a", {{11, "3"}}) + GuidanceLine("a", {}),
         FatalPattern("rule->icon == lGuidanceRules[rule->id]->icon")},
        {"\"*\" as icon on a rule's first line", GUIDANCE, GuidanceLine("a", {{11, "*"}}),
         FatalPattern("rule->id!=lGuidanceRules.nCount")},
        {"an icon that is no number", GUIDANCE, GuidanceLine("a", {{11, "x3"}}),
         "atoi check failed on x3 \\(icon_id\\)"},
        {"an unknown angle name", GUIDANCE, GuidanceLine("a", {{9, "backwards"}}),
         FatalPattern("angle_id<lAngleRules.nCount")},
        {"an unknown name change", GUIDANCE, GuidanceLine("a", {{10, "x"}}),
         FatalPattern("toupper(s[0])=='F'")},
        {"start outside in_frc", GUIDANCE, GuidanceLine("a", {{3, "start"}}),
         FatalPattern("c==filtertype::in_frc")},
        {"uturn outside in_frc", GUIDANCE, GuidanceLine("a", {{5, "uturn"}}),
         FatalPattern("c==filtertype::in_frc")},
        {"goal outside out_frc", GUIDANCE, GuidanceLine("a", {{1, "goal"}}),
         FatalPattern("c==filtertype::out_frc")},
        {"via in in_fow", GUIDANCE, GuidanceLine("a", {{2, "via"}}),
         FatalPattern("c==filtertype::out_frc || c==filtertype::in_frc")},
        {"inc in in_frc", GUIDANCE, GuidanceLine("a", {{1, "inc"}}),
         FatalPattern("c==filtertype::out_fow || c==filtertype::out_frc || "
                      "c==filtertype::any_other_fow || c==filtertype::any_other_frc || "
                      "c==filtertype::inner_frc")},
        {"out in out_frc", GUIDANCE, GuidanceLine("a", {{3, "out"}}),
         FatalPattern("c==filtertype::in_fow || c==filtertype::in_frc || "
                      "c==filtertype::any_other_fow || c==filtertype::any_other_frc || "
                      "c==filtertype::inner_frc")},
        {"a flag name outside properties", GUIDANCE, GuidanceLine("a", {{5, "keep_left"}}),
         FatalPattern("c==filtertype::properties")},
        {"all on a single-valued column", GUIDANCE, GuidanceLine("a", {{1, "all3"}}),
         FatalPattern("IsMultipleValueFilter(c)")},
        {"chk on a single-valued column", GUIDANCE, GuidanceLine("a", {{4, "chk3"}}),
         FatalPattern("IsMultipleValueFilter(c)")},
        {"a value of 100", GUIDANCE, GuidanceLine("a", {{1, "100"}}),
         FatalPattern("v>-100 && v<100")},
        {"a value of -100 written as a number", GUIDANCE, GuidanceLine("a", {{1, "-100"}}),
         FatalPattern("v>-100 && v<100")},
        {"a value with a leading zero", GUIDANCE, GuidanceLine("a", {{1, "05"}}),
         FatalPattern("!strcmp(test, elem)")},
        {"an unknown word", GUIDANCE, GuidanceLine("a", {{8, "left"}}),
         FatalPattern("!strcmp(test, elem)")},
        {"an empty item", GUIDANCE, GuidanceLine("a", {{1, "1,"}}),
         FatalPattern("!strcmp(test, elem)")},
        {"a value sharing its byte with list end", GUIDANCE, GuidanceLine("a", {{1, "-49"}}),
         FatalPattern("!IsCodeByte(v)")},
        {"a value sharing its byte with any", GUIDANCE, GuidanceLine("a", {{5, "-92"}}),
         FatalPattern("!IsCodeByte(v)")},
        {"a value sharing its byte with a condition", GUIDANCE, GuidanceLine("a", {{3, "-30"}}),
         FatalPattern("!IsCodeByte(v)")},
        {"a value sharing its byte with the all prefix", GUIDANCE, GuidanceLine("a", {{5, "-48"}}),
         FatalPattern("!IsCodeByte(v)")},
        {"code past 100 bytes", GUIDANCE,
         GuidanceLine("a",
                      {{5, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25"},
                       {6, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25"},
                       {7, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25"},
                       {8, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25"}}),
         FatalPattern("code_length<100")},
        {"fow in out_frc", CONDITIONS, GuidanceLine("a", {{3, "*[fow=1]"}}),
         FatalPattern("c==filtertype::any_other_frc || c==filtertype::inner_frc")},
        {"fow! in any_other_fow", CONDITIONS, GuidanceLine("a", {{6, "*[fow!=1]"}}),
         FatalPattern("c==filtertype::any_other_frc || c==filtertype::inner_frc")},
        {"side in inner_frc", CONDITIONS, GuidanceLine("a", {{7, "*[side=left]"}}),
         FatalPattern("c==filtertype::any_other_frc || c==filtertype::any_other_fow")},
        {"an unknown condition", CONDITIONS, GuidanceLine("a", {{5, "*[wide]"}}),
         FatalPattern("0")},
        {"an unknown side", CONDITIONS, GuidanceLine("a", {{5, "*[side=up]"}}), FatalPattern("0")},
        {"an unknown name road", CONDITIONS, GuidanceLine("a", {{5, "*[name=own]"}}),
         FatalPattern("0")},
        {"a value where none belongs", CONDITIONS, GuidanceLine("a", {{5, "*[priority=1]"}}),
         FatalPattern("value==NULL")},
        {"no value where one is needed", CONDITIONS, GuidanceLine("a", {{5, "*[angle]"}}),
         FatalPattern("value!=NULL")},
        {"two equals signs", CONDITIONS, GuidanceLine("a", {{5, "*[side=left=right]"}}),
         FatalPattern("this_param->nCount<=2 && this_param->nCount>=1")},
        {"a fow that is no number", CONDITIONS, GuidanceLine("a", {{5, "*[fow=x]"}}),
         "atoi check failed on x \\(any_other_frc/inner_frc\\[fow=\\]\\)"},
        {"an unknown angle in a condition", CONDITIONS, GuidanceLine("a", {{5, "*[angle=up]"}}),
         FatalPattern("angle_id<lAngleRules.nCount")},
        {"a light block before any rule name", LIGHTS, ",100,BX\n",
         FatalPattern("lGuidanceIDList.nCount")},
        {"a light block of one letter", LIGHTS, "left,,\n,100,B\n",
         FatalPattern("strlen((*fields)[2])==2")},
        {"a light block of three letters", LIGHTS, "left,,\n,100,BXX\n",
         FatalPattern("strlen((*fields)[2])==2")},
        {"an unknown light letter", LIGHTS, "left,,\n,100,BZ\n", FatalPattern("0")},
        {"a light line of two fields", LIGHTS, "left,\n", FatalPattern("fields->nCount>=3")},
        {"an empty light line", LIGHTS, "\nleft,,\n", FatalPattern("fields->nCount>=3")},
        {"an unknown rule in the light table", LIGHTS, "right,,\n", FatalPattern("id!=-1")},
        {"a rule with two light blocks", LIGHTS, "left,,\n,100,BX\nleft,,\n,50,XB\n",
         FatalPattern("lGuidanceRules[i]->pLightRule==NULL")},
        {"a light distance that is no number", LIGHTS, "left,,\n,1e2,BX\n",
         "atoi check failed on 1e2 \\(LightMinDist\\)"},
        {"a light distance of 0", LIGHTS, "left,,\n,0,BX\n", FatalPattern("LightMinDist>=1")},
    };
    return aCases;
}

// Runs the rows of the two given tables. Despite the parameter names this is not a range: ANGLES
// and LIGHTS select those two and nothing between them. Passing the same table twice selects just
// that one.
void ExpectFatal(int nFirstTable, int nLastTable)
{
    ReportFatalsOnStderr();
    // The only rule known to the light rows, so a light table that names "right" refers to an
    // unknown rule.
    const std::string sLeft = GuidanceLine("left", {{9, "left"}, {11, "3"}});
    for (const FATALCASE& c : FatalCases()) {
        if (c.nTable != nFirstTable && c.nTable != nLastTable)
            continue;
        SCOPED_TRACE(c.szWhy);
        // A new configuration per row, since the loads that succeed below run in the parent
        // process and would otherwise pile up.
        ITINERCONFIG config;
        if (c.nTable == ANGLES) {
            // The four-field header is used alone when a row has no lines, so there the header
            // itself is what must be refused.
            std::string sText =
                c.sLines.empty() ? "name,from,to,group\n" : "name,from,to,group,kind\n" + c.sLines;
            EXPECT_DEATH(LoadAnglesText(config, sText), c.sPattern);
            continue;
        }
        // Has to succeed in the parent before the death test, as guidance lines look up their
        // angle names in this table. Without it, rows could die for the wrong reason.
        LoadAnglesText(config, szTestAngles);
        // Covers both GUIDANCE and CONDITIONS, which go through the same reader.
        if (c.nTable != LIGHTS) {
            EXPECT_DEATH(LoadGuidanceText(config, szGuidanceHeader + c.sLines), c.sPattern);
            continue;
        }
        // Light rows need a valid guidance table first, so that the fatal error comes from the
        // light lines alone.
        LoadGuidanceText(config, szGuidanceHeader + sLeft);
        EXPECT_DEATH(LoadLightsText(config, c.sLines), c.sPattern);
    }
}

} // namespace

// Angles and lights share one test, while each of the other two tables has its own.
TEST(GUIDANCETABLES, MalformedAngleAndLightTablesAreFatal)
{
    ExpectFatal(ANGLES, LIGHTS);
}

// Covers field counts, icons, angle names and values that stand in a column where they are not
// allowed.
TEST(GUIDANCETABLES, MalformedGuidanceLinesAreFatal)
{
    ExpectFatal(GUIDANCE, GUIDANCE);
}

// Covers the bracketed conditions such as *[side=left]: the columns that accept them, and whether
// they take a value.
TEST(GUIDANCETABLES, MalformedSideRoadConditionsAreFatal)
{
    ExpectFatal(CONDITIONS, CONDITIONS);
}
