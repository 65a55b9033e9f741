/*
 * Checks the global table of program settings and the APPSTATE object that watches it: lookup,
 * hashes, defaults, cached getters, change tracking, registration with a screen, and date texts
 * that follow the settings. The table outlives each state, so the fixture builds a fresh state and
 * screen per test and resets the table afterwards. A clock held in nTicks lets a test set the
 * moment of a change, and message boxes are redirected to stderr.
 */
#include "gpslib/globals/appstate.h"

#include "gpslib/gpslibutils/crc32table.h"
#include "gpslib/gpslibutils/datetime.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <set>
#include <string>

namespace
{

uint32_t nTicks = 0;
uint32_t FakeTicks()
{
    return nTicks;
}

// Boxes go to stderr, where the death tests look for them.
int BoxToStderr(const char16_t* pText, const char16_t*, UINT)
{
    // Characters beyond ASCII print as "?", and a null text prints only the line end.
    for (const char16_t* p = pText; p && *p; p++)
        fputc(*p < 128 ? char(*p) : '?', stderr);
    fputc('\n', stderr);
    // Answers as if OK had been pressed, so nothing waits for a user.
    return ZQID_OK;
}

// A state made in a folder of its own (its construction writes the registry), a screen to
// register with, and the test's clock.
class APPSTATEVARS : public testing::Test
{
protected:
    void SetUp() override
    {
        // The registry file lives beside the program: each test gets its own, so parallel
        // test processes that build the globals (and write "AutoRun") never share one.
        std::string sFolder = ZQMakeTempDir("appstate");
        ZQSetProgramFolder(sFolder.c_str());
        ZQOSSetProgramPath((sFolder + "/zerv").c_str());
        ZQOSSetTickSource(FakeTicks);
        ZQOSSetMessageBoxHook(BoxToStderr);
        nTicks = 1000;
        // Folder, clock and box hook are set first, because the state already writes the registry
        // while it is built.
        pState = new APPSTATE;
        pScreen = new ZQUISCREEN(nullptr, nullptr, "test");
    }
    void TearDown() override
    {
        // Goes first so that the resets below do not reach a listening state, and so that the pool
        // lets go of the table's variables before the screen is deleted. Tests that never
        // registered pass through here as well.
        pState->UnregisterSettings(pScreen);
        pState->ResetAllToDefaults(); // the table outlives every test
        pScreen->Deactivate();
        delete pScreen;
        delete pState;
        ZQOSSetTickSource(nullptr);
        ZQOSSetMessageBoxHook(nullptr);
        ZQOSSetProgramPath(nullptr);
        ZQSetProgramFolder("");
    }
    APPSTATE* pState = nullptr;
    ZQUISCREEN* pScreen = nullptr;
};

// An entry with a null name ends the table and is not counted.
int CountEntries()
{
    int n = 0;
    while (APPSTATE_Variables[n].szName)
        n++;
    return n;
}

} // namespace

TEST_F(APPSTATEVARS, TableHoldsTheDeclaredVariables)
{
    // Stops here on a mismatch, since the checks below index the table by this count.
    ASSERT_EQ(CountEntries(), APPSTATE_VARIABLE_COUNT);
    const APPSTATEVAR& end = APPSTATE_Variables[APPSTATE_VARIABLE_COUNT];
    EXPECT_TRUE(end.value.isInteger());
    EXPECT_EQ(end.value.nValue, 0);
    int aKinds[4] = {0, 0, 0, 0};
    std::set<std::string> lNames;
    std::set<DWORD> lHashes;
    for (int i = 0; i < APPSTATE_VARIABLE_COUNT; i++) {
        const APPSTATEVAR& var = APPSTATE_Variables[i];
        // The mask keeps the index inside aKinds whatever the kind is.
        aKinds[var.defaultValue.nKind & 3]++;
        // Lookup ignores case, so names that differ in case alone could not be told apart.
        std::string sUpper(var.szName);
        for (char& c : sUpper)
            c = char(toupper(c));
        EXPECT_TRUE(lNames.insert(sUpper).second) << var.szName << " twice, ignoring case";
        EXPECT_TRUE(lHashes.insert(var.nHash).second) << var.szName << " shares its hash";
        EXPECT_NE(var.nHash, 0u) << "0 ends the stored list";
    }
    // A new variable must be added to the total of its kind; the three totals make 154.
    EXPECT_EQ(aKinds[ZQUIVAR_INTEGER], 134);
    EXPECT_EQ(aKinds[ZQUIVAR_STRING], 14);
    EXPECT_EQ(aKinds[ZQUIVAR_WSTRING], 6);
}

TEST_F(APPSTATEVARS, HashIsTheRawCrcOfTheNameAsDeclared)
{
    CRC32TABLE table;
    DWORD nCrc = 0;
    // 9 is the length of the name without its end zero.
    table.Update("bUnitType", 9, &nCrc);
    ZQUIVAR* pValue = APPSTATE::FindVariable("bUnitType");
    ASSERT_NE(pValue, nullptr);
    // Other tests use position 60 too, so a variable inserted before it means changing them as
    // well.
    const APPSTATEVAR& var = APPSTATE_Variables[60];
    ASSERT_EQ(&var.value, pValue) << "bUnitType is the 61st variable";
    EXPECT_EQ(var.nHash, nCrc) << "started from 0, not inverted, case kept";
    EXPECT_NE(var.nHash, ~nCrc);
}

TEST_F(APPSTATEVARS, ConstructionLeavesEveryDeclaredDefault)
{
    for (const APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++) {
        SCOPED_TRACE(p->szName);
        EXPECT_EQ(p->value.nKind, p->defaultValue.nKind);
        if (p->value.isWString())
            EXPECT_EQ(std::u16string(p->value.wValue), std::u16string(p->defaultValue.wValue));
        else
            EXPECT_TRUE(p->value.Equals(&p->defaultValue));
    }
    // Settings to which the construction's reset gives another value than the declared one; the
    // declared defaults are applied after it and must win.
    struct CASE {
        const char* szName;
        int nExpected;
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {"vUturn_penalty3", 2000, "the reset sets 3000, the defaults follow it"},
        {"vBackLightCustomOff", 1, "reset 0, declared 1"},
        {"vFadeTransparencyTime", 5, "reset 2, declared 5"},
        {"vDateDelimiter", 45, "the hyphen"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(APPSTATE::FindVariable(c.szName)->nValue, c.nExpected);
    }
    // Starts as 7 so that a read which stores nothing cannot pass for the expected 0.
    DWORD nAutoRun = 7;
    EXPECT_EQ(ZQRegGetDword(u"AutoRun", &nAutoRun), 1);
    EXPECT_EQ(nAutoRun, 0u) << "the construction's reset writes AutoRun 0";
    EXPECT_STREQ(APPSTATE::FindVariable("bNavMapView2d3d")->szValue, "3D");
    EXPECT_EQ(std::u16string(APPSTATE::FindVariable("vRouteConfigUser")->wValue), u"Car");
    EXPECT_EQ(pState->IsModified(), 0);
}

TEST_F(APPSTATEVARS, FindVariableIgnoresCaseAndNeverAnswersTheEnd)
{
    EXPECT_EQ(APPSTATE::FindVariable("BUNITTYPE"), &APPSTATE_Variables[60].value);
    EXPECT_EQ(APPSTATE::FindVariable("bunittype"), &APPSTATE_Variables[60].value);
    EXPECT_EQ(APPSTATE::FindVariable("bUnitTypes"), nullptr);
    // The end entry has no name, so an empty or null name must not lead to its value.
    EXPECT_EQ(APPSTATE::FindVariable(""), nullptr);
    EXPECT_EQ(APPSTATE::FindVariable(nullptr), nullptr);
}

TEST_F(APPSTATEVARS, CachedGettersGiveTheDefaults)
{
    // Lambdas without captures convert to this plain function pointer, so one loop covers all the
    // getters listed.
    struct CASE {
        int (*pfnGetter)(APPSTATE* pState);
        int nExpected;
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {[](APPSTATE* p) { return p->GetDateFormat(); }, 0, "vDateFormat"},
        {[](APPSTATE* p) { return p->GetTimeFormat(); }, 0, "vTimeFormat"},
        {[](APPSTATE* p) { return p->GetUnitType(); }, 1, "bUnitType"},
        {[](APPSTATE* p) { return p->GetVoiceUnitType(); }, 2, "vVoiceUnitsFormat"},
        {[](APPSTATE* p) { return p->GetAutoZoomMin(); }, 30, "vMinAutoZoomValue"},
        {[](APPSTATE* p) { return p->GetAutoZoomMax(); }, 150, "vMaxAutoZoomValue"},
        {[](APPSTATE* p) { return p->GetAutoZoomNorthUp(); }, 4000, "vNorthUpAutoZoomValue"},
        {[](APPSTATE* p) { return p->GetAutoZoomNorthUpDistance(); }, 3000,
         "vNorthUpAutoZoomDistance"},
        {[](APPSTATE* p) { return p->GetOverspeed2Border(); }, 999, "vcf_nOverspeed2Border"},
        {[](APPSTATE* p) { return p->GetAutoFollowRestoreTime(); }, 10, "vcf_nAutoFollowTime"},
        {[](APPSTATE* p) { return p->GetTrackGpsSaveInterval(); }, 1, "vTrackGpsSaveInterval"},
        {[](APPSTATE* p) { return p->GetForceQVGAMode(); }, 0, "vForceQVGAMode"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(c.pfnGetter(pState), c.nExpected);
    }
    EXPECT_EQ(pState->GetDateFormatDelim(), u'-');
    EXPECT_EQ(int(pState->GetDateFormatDelim()), 45);
    EXPECT_EQ(std::u16string(pState->GetAltCityName()), u"");
}

TEST_F(APPSTATEVARS, GettersFollowChangesAndSurviveAnotherKind)
{
    ZQUIVAR* pUnit = APPSTATE::FindVariable("bUnitType");
    EXPECT_EQ(pState->GetUnitType(), 1);
    pUnit->SetInteger(2);
    EXPECT_EQ(pState->GetUnitType(), 2) << "read through the cached value";
    pUnit->SetString("miles");
    // The text is not converted: the getter answers 1, the declared default, and not the 2 set
    // before.
    EXPECT_EQ(pState->GetUnitType(), 1) << "a text in an integer setting reads as its default";
    APPSTATE_Variables[60].Reset();
    EXPECT_EQ(pState->GetUnitType(), 1);
}

TEST_F(APPSTATEVARS, ChangesKeepTheFirstTickUntilNotifyAll)
{
    pState->RegisterSettings(pScreen);
    EXPECT_EQ(pState->IsModified(), 0);
    // The first change at 5000 fixes the tick and the second at 9000 leaves it. NotifyAll then
    // clears the mark and takes the current tick, 12000.
    nTicks = 5000;
    APPSTATE::FindVariable("nVoiceVolume")->SetInteger(10);
    nTicks = 9000;
    APPSTATE::FindVariable("sSelectedSkin")->SetWString(u"Night");
    EXPECT_EQ(pState->IsModified(), 1);
    EXPECT_EQ(pState->GetChangeTick(), 5000u) << "the tick of the first unsaved change";
    nTicks = 12000;
    pState->NotifyAll();
    EXPECT_EQ(pState->IsModified(), 0);
    EXPECT_EQ(pState->GetChangeTick(), 12000u);
    pState->vDefaultPoiSearchDistance->SetString("500");
    EXPECT_EQ(pState->IsModified(), 1) << "the state's own script variable is watched too";
    APPSTATE_Variables[26].Reset();
    APPSTATE_Variables[47].Reset();
}

TEST_F(APPSTATEVARS, RegisteredVariablesJoinThePoolByName)
{
    pState->RegisterSettings(pScreen);
    ZQUIVAR* pUnit = APPSTATE::FindVariable("bUnitType");
    EXPECT_EQ(pScreen->FindVar("bunittype"), pUnit);
    EXPECT_STREQ(pUnit->UIObjectName, "bUnitType");
    // One reference was there before and the pool adds one; after UnregisterSettings the count is
    // back to 1.
    EXPECT_EQ(pUnit->RefCnt, 2) << "the pool holds a reference";
    EXPECT_EQ(pState->pAlternativeRoadNames, APPSTATE::FindVariable("bAlternativeRoadNames"));
    pState->UnregisterSettings(pScreen);
    EXPECT_EQ(pScreen->FindVar("bUnitType"), nullptr);
    EXPECT_EQ(pUnit->RefCnt, 1);
    pUnit->SetInteger(0);
    EXPECT_EQ(pState->IsModified(), 0) << "no longer a listener";
    APPSTATE_Variables[60].Reset();
    pState->UnregisterSettings(pScreen); // a second time does nothing
}

TEST_F(APPSTATEVARS, RegisteringTwiceIsFatal)
{
    pState->RegisterSettings(pScreen);
    // The second registration runs in a child process, so the state here stays registered once and
    // TearDown can undo it.
    EXPECT_DEATH(pState->RegisterSettings(pScreen), "!bSettingsRegistered");
}

TEST_F(APPSTATEVARS, ATakenNameInThePoolIsFatal)
{
    ZQUIVAR* pOther = new ZQUIVAR;
    pOther->SetName("NVOICEVOLUME");
    pScreen->RegisterVar(pOther);
    // The pool keeps its own reference, so the variable lives on after this release. Its name
    // differs from nVoiceVolume in case alone, which still counts as taken.
    pOther->Release();
    EXPECT_DEATH(pState->RegisterSettings(pScreen), "CHKDUPOBJNAME");
}

TEST_F(APPSTATEVARS, DateAndTimeFollowTheSettings)
{
    // The formatting functions read the settings through this global.
    theState = pState;
    char16_t szText[DATETIME_TEXT_CHARS];
    EXPECT_EQ(std::u16string(FormatDate(2006, 5, 9, szText)), u"2006-05-09");
    APPSTATE::FindVariable("vDateFormat")->SetInteger(DATEFORMAT_DMY);
    APPSTATE::FindVariable("vDateDelimiter")->SetInteger('.');
    APPSTATE::FindVariable("vTimeFormat")->SetInteger(TIMEFORMAT_12H);
    EXPECT_EQ(std::u16string(FormatDate(2006, 5, 9, szText)), u"09.05.2006");
    EXPECT_EQ(std::u16string(FormatTime(13, 5, 9, szText, TIME_SHORT, nullptr, TIME_WITH_SUFFIX)),
              u"01:05 pm");
    // The zone is pinned so that the machine's own setting cannot shift 13:05:09; tzset makes the
    // C library take up the change.
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(std::u16string(DATETIME(2006, 5, 9, 13, 5, 9).Format(szText)),
              u"09.05.2006 01:05:09 pm");
    unsetenv("TZ");
    tzset();
    // Cleared before TearDown deletes the state, or the global would be left pointing to freed
    // memory.
    theState = nullptr;
    EXPECT_EQ(std::u16string(FormatDate(2006, 5, 9, szText)), u"2006-05-09")
        << "without a state the defaults";
}
