/*
 * Checks the global configuration record, the debug options and a few small helpers against
 * application globals that are built anew for each test. Configuration values flow from the state
 * variables through LoadFromState, and LoadFromIni can then lay the values of "sys.txt" over them.
 * The tests feed theSysIni directly with Parse, so no file has to be written. Debug options are
 * built from the same reader and then kept, which is why the fixture resets them on both sides of
 * a test.
 */
#include "gpslib/globals/systemconfig.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// The suite carries the record's name, so the tests live in a namespace where SYSTEMCONFIG
// names the fixture and ::SYSTEMCONFIG the record.
namespace systemconfig_test
{

// Stands in for the message box. EXPECT_DEATH matches its pattern against the child's stderr, so
// the text has to be written there. Characters outside ASCII become '?', and a null text gives
// just the line end.
int BoxToStderr(const char16_t* pText, const char16_t*, UINT)
{
    for (const char16_t* p = pText; p && *p; p++)
        fputc(*p < 128 ? char(*p) : '?', stderr);
    fputc('\n', stderr);
    return ZQID_OK;
}

// The application's globals with a "sys.txt" of the test's own, and a configuration.
class SYSTEMCONFIG : public testing::Test
{
protected:
    // The hook is set before the globals are created, so a message raised while they are built
    // already goes to stderr. TearDown destroys the configuration first and the globals after it,
    // the reverse of the order here.
    void SetUp() override
    {
        ZQSetProgramFolder(ZQMakeTempDir("sysconfig").c_str());
        ZQOSSetMessageBoxHook(BoxToStderr);
        ResetDebugOptions();
        CreateAppGlobals();
        CreateSystemConfig();
    }
    void TearDown() override
    {
        DestroySystemConfig();
        DestroyAppGlobals();
        ResetDebugOptions();
        ZQOSSetMessageBoxHook(nullptr);
        ZQOSSetSystemTimeSource(nullptr);
        ZQSetProgramFolder("");
    }
};

TEST_F(SYSTEMCONFIG, FieldsComeFromTheirVariables)
{
    // This variable is set to 45 while the table below expects 30, which proves that LoadFromState
    // ignores it. The strap distance is the counterpart: its changed value has to arrive.
    APPSTATE::FindVariable("vcf_nOverspeedDelayBetweenWarning")->SetInteger(45);
    APPSTATE::FindVariable("vcf_nMaxStrapDistance")->SetInteger(250);
    theSystemConfig->LoadFromState();
    struct CASE {
        // A pointer to member lets one loop read a different field for each row. The leading ::
        // picks the record, since the plain name means the fixture here.
        int ::SYSTEMCONFIG::*pField;
        int nExpected;
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {&::SYSTEMCONFIG::nSafeModeMinSpeed, 10, "vcf_nSafeModeMinSpeed"},
        {&::SYSTEMCONFIG::bDynamicVolume, 1, "vcf_bDynamicVolume"},
        {&::SYSTEMCONFIG::nDynamicVolumeMinSpeed, 60, "vcf_nDynamicVolumeMinSpeed"},
        {&::SYSTEMCONFIG::nDynamicVolumeMaxSpeed, 130, "vcf_nDynamicVolumeMaxSpeed"},
        {&::SYSTEMCONFIG::nVoiceRarity, 100, "vcf_nVoiceRarity"},
        {&::SYSTEMCONFIG::nOverspeedDelayBetweenWarning, 30, "always 30, not the variable"},
        {&::SYSTEMCONFIG::nOverspeedRewarnBelow, 10, "vcf_nOverspeedRewarnBelow"},
        {&::SYSTEMCONFIG::nMaxStrapDistance, 250, "a changed variable"},
        {&::SYSTEMCONFIG::nAutoFollowTime, 10, "vcf_nAutoFollowTime"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(theSystemConfig->*c.pField, c.nExpected);
    }
}

TEST_F(SYSTEMCONFIG, SysTxtOverridesAtStartUntilTheStateIsReadAgain)
{
    // The last key carries the n prefix of its field, while the other three go without it.
    theSysIni->Parse("[config]\nVoiceRarity = 50\nSafeModeMinSpeed = -1\n"
                     "OverspeedDelayBetweenWarning = 12\nnMaxStrapDistance = 0\n");
    theSystemConfig->LoadFromState();
    theSystemConfig->LoadFromIni();
    EXPECT_EQ(theSystemConfig->nVoiceRarity, 50);
    EXPECT_EQ(theSystemConfig->nSafeModeMinSpeed, 10) << "-1 counts as absent";
    EXPECT_EQ(theSystemConfig->nOverspeedDelayBetweenWarning, 12);
    EXPECT_EQ(theSystemConfig->nMaxStrapDistance, 0) << "0 is a value";
    // LoadFromState writes the field again from its variable, so the 50 from the ini text gives
    // way to 80. To keep the ini values, LoadFromIni has to run after each LoadFromState.
    APPSTATE::FindVariable("vcf_nVoiceRarity")->SetInteger(80);
    theSystemConfig->LoadFromState();
    EXPECT_EQ(theSystemConfig->nVoiceRarity, 80) << "the user's change wins afterwards";
}

TEST_F(SYSTEMCONFIG, CreatingTwiceOrDestroyingNothingIsFatal)
{
    // The death statement runs in a child process, so the configuration made by SetUp still exists
    // here afterwards.
    EXPECT_DEATH(CreateSystemConfig(), "!theSystemConfig");
    DestroySystemConfig();
    EXPECT_DEATH(DestroySystemConfig(), "theSystemConfig");
    // TearDown destroys a configuration and would die without one, so the test puts one back.
    CreateSystemConfig();
}

TEST_F(SYSTEMCONFIG, DebugOptionsBeforeTheReaderAreTheDefaultsAndBuildNothing)
{
    // Destroying the globals takes the ini reader away. A call in that state gets defaults and
    // must not store them, or the values parsed later would never be seen.
    DestroyAppGlobals();
    DebugOptions* pEarly = GetDebugOptions();
    EXPECT_EQ(pEarly->builtupborder, 1);
    EXPECT_EQ(pEarly->show_frc, 0);
    EXPECT_EQ(pEarly->log_power, 0);
    CreateAppGlobals();
    theSysIni->Parse("[debug]\nshow_frc = 1\nbuiltupborder = 0\n");
    DebugOptions* pBuilt = GetDebugOptions();
    EXPECT_NE(pBuilt, pEarly) << "the early call kept nothing";
    EXPECT_EQ(pBuilt->show_frc, 1);
    EXPECT_EQ(pBuilt->builtupborder, 0);
    theSysIni->Parse("[debug]\nshow_tmc = 1\n");
    EXPECT_EQ(GetDebugOptions()->show_tmc, 0) << "never rebuilt";
}

TEST_F(SYSTEMCONFIG, EveryDebugKeyReachesItsField)
{
    std::string sIni = "[debug]\n";
    static const char* const aKeys[] = {
        "show_frc",      "show_mapid",     "show_speed_limit", "show_plural",   "show_residentonly",
        "smart_2d",      "show_oneway",    "show_uturn",       "builtupborder", "mapstat",
        "show_roadid",   "show_segmentid", "loop_sim",         "log_power",     "override_speed",
        "test_findpath", "test_recalc",    "show_lights",      "mute_os_key",   "log_tmc",
        "replay_tmc",    "show_tmc",
    };
    // The 22 keys get the values 10 to 31, all different, so a key that lands in the wrong field
    // shows up.
    int nValue = 10;
    for (const char* szKey : aKeys)
        sIni += std::string(szKey) + " = " + std::to_string(nValue++) + "\n";
    theSysIni->Parse(sIni.c_str());
    const DebugOptions* p = GetDebugOptions();
    // Walks the record as a row of 23 ints starting at show_frc, so the key list above has to
    // follow the order in which the fields are declared.
    const int* pFields = &p->show_frc;
    nValue = 10;
    for (int i = 0; i < 23; i++) {
        SCOPED_TRACE(i);
        // The counter moves only when the second branch is taken. Index 5 expects 15, index 6
        // expects 0 and index 7 expects 16, up to 31 at index 22.
        EXPECT_EQ(pFields[i], i == 6 ? 0 : nValue++) << "field 7 has no key";
    }
}

TEST_F(SYSTEMCONFIG, UniqueTimeIdOnlyAvoidsTheLastValue)
{
    // With the clock standing still, the second call has to step aside by one. The third finds the
    // clock's value free again because only the last id is compared, so ids can repeat after two
    // calls.
    ZQOSSetSystemTimeSource([]() -> int64_t { return 1147179909; });
    int32_t s = GetUniqueTimeId();
    EXPECT_EQ(GetUniqueTimeId(), s + 1);
    EXPECT_EQ(GetUniqueTimeId(), s);
}

TEST_F(SYSTEMCONFIG, AtoiCheckedTakesOnlyPlainNumbers)
{
    EXPECT_EQ(AtoiChecked("12", "count"), 12);
    EXPECT_EQ(AtoiChecked("-7", nullptr), -7);
    EXPECT_EQ(AtoiChecked("0", nullptr), 0);
    // None of these would come out the same if the parsed number were printed again: "012" would
    // give 12 and "-0" would give 0.
    static const char* const aRefused[] = {"012", "+5", " 5", "5x", "", "-0"};
    for (const char* szText : aRefused) {
        SCOPED_TRACE(szText);
        EXPECT_DEATH(AtoiChecked(szText, "column 3"), "atoi check failed on .* \\(column 3\\)");
    }
    EXPECT_DEATH(AtoiChecked("x", nullptr), "atoi check failed on x \\(no hint\\)");
}

TEST_F(SYSTEMCONFIG, LocalizedTextWithoutTranslationIsTheKey)
{
    // No dictionary is loaded in this fixture, so the lookup falls back to the key. A null key
    // gives an empty text, not a null pointer.
    char16_t szText[LOCALIZED_TEXT_CHARS];
    EXPECT_EQ(std::u16string(GetLocalizedText(szText, "Main menu", 0)), u"Main menu");
    EXPECT_EQ(std::u16string(GetLocalizedTextFromWide(szText, u"Caf\u00e9", 0)), u"Caf\u00e9");
    EXPECT_EQ(std::u16string(GetLocalizedText(szText, nullptr, 1)), u"");
}

} // namespace systemconfig_test
