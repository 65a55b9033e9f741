/*
 * Checks the lists that offer colour schemes, languages, voices and alternative names. Scheme rows
 * are found by scanning zip files in a temporary program folder, and applying one writes its file
 * and name into the application state, where the tests read them back. Language and voice rows
 * come from the global configuration instead, and the alternative names need neither. The fixture
 * creates the file system, settings and state that the models reach through globals, so a model
 * may be used only between SetUp and TearDown.
 */
#include <gtest/gtest.h>

#include "gpslib/visuals/model/packlistmodels.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/zqmemory.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zipwriter.h"

#include <filesystem>
#include <string>

namespace packlistmodels_test
{

namespace fs = std::filesystem;

std::string Narrow(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += *p < 128 ? char(*p) : '?';
    return s;
}

// Builds the content of a UTF-16 file: the byte order mark FF FE, then each character with its low
// byte first, so 'N' becomes 4E 00.
std::string Utf16(const std::u16string& s)
{
    std::string v = "\xFF\xFE";
    for (char16_t c : s) {
        v += char(c & 0xFF);
        v += char(c >> 8);
    }
    return v;
}

// A variable that is missing, is not a string or has no value gives an empty string, so the
// callers cannot tell these apart from a cleared one.
std::string StateText(const char* szName)
{
    ZQUIVAR* p = APPSTATE::FindVariable(szName);
    return p && p->isString() && p->szValue ? p->szValue : "";
}

// A program folder with a "scheme" folder the tests fill, a state and no map database.
class PACKLISTMODELS : public testing::Test
{
protected:
    void SetUp() override
    {
        sDir = ZQMakeTempDir("packlists");
        ZQSetProgramFolder(sDir.c_str());
        fs::create_directories(sDir + "/scheme");
        theFileSystem = new ZQFILESYS;
        theSysIni = new ZQINIREAD;
        theState = new APPSTATE;
    }
    void TearDown() override
    {
        // Just one test creates a configuration; in the others this pointer is null and the delete
        // does nothing.
        delete theLanguageCfg;
        theLanguageCfg = nullptr;
        // The values are put back while the state object still exists, so a scheme applied in one
        // test does not carry over to the next.
        theState->ResetAllToDefaults();
        delete theState;
        theState = nullptr;
        delete theSysIni;
        theSysIni = nullptr;
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
    }
    // Without the ini the archive is still a valid zip holding day.txt, which separates "no
    // color.ini" from "not a zip".
    void WriteScheme(const std::string& sFile, const std::string& sColorIni, bool bWithIni = true)
    {
        ZIPWRITER zip;
        if (bWithIni)
            zip.Add("color.ini", sColorIni);
        zip.Add("day.txt", std::string("colours"));
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(WriteTestFile(sDir + "/scheme/" + sFile, zip.Build()));
    }
    std::string sDir;
};

TEST_F(PACKLISTMODELS, SchemesListDefaultFirstThenPacksWithColorIniInNameOrder)
{
    // Written before a_plain.zip on purpose of order: the rows follow the file names, not the
    // order of writing. They do not follow the shown names either, as "Plain" comes before "Night
    // Blue".
    WriteScheme("b_night.zip", Utf16(u"[INFO]\nname = \"Night Blue\"\nnight = 5\n"
                                     u"themefile = \"night.ui\"\niconfile = \"nb.bmp\"\n"));
    WriteScheme("a_plain.zip", Utf16(u"[INFO]\nname = \"Plain\"\n"));
    WriteScheme("c_noini.zip", "", false);
    WriteScheme("d_noinfo.zip", Utf16(u"[OTHER]\nname = \"x\"\n"));
    ASSERT_TRUE(WriteTestFile(sDir + "/scheme/e_broken.zip", std::string("not a zip")));
    ASSERT_TRUE(WriteTestFile(sDir + "/scheme/readme.txt", std::string("not a pack")));
    COLORPROFILELISTMODEL model(1);
    // The four rows are the default, a_plain, b_night and d_noinfo. The pack without color.ini,
    // the broken archive and the text file give none.
    ASSERT_EQ(model.GetCount(), 4);
    EXPECT_EQ(Narrow(model.GetItemText(0)), "Default Colors");
    EXPECT_EQ(model.lSchemes[0]->nNight, 1); // the default takes the model's half
    EXPECT_EQ(model.lSchemes[0]->pArchive, nullptr);
    EXPECT_EQ(Narrow(model.GetItemText(1)), "Plain");
    EXPECT_EQ(model.lSchemes[1]->nNight, 2); // no "night": both
    EXPECT_EQ(Narrow(model.GetItemText(2)), "Night Blue");
    EXPECT_EQ(model.lSchemes[2]->nNight, 5);
    EXPECT_STREQ(model.lSchemes[2]->szThemeFile, "night.ui");
    EXPECT_EQ(Narrow(model.lSchemes[2]->pIconFile), "nb.bmp");
    EXPECT_EQ(Narrow(model.lSchemes[2]->pArchive), "scheme\\b_night.zip");
    EXPECT_EQ(Narrow(model.GetItemText(3)), ""); // a pack without INFO still gives a row
    EXPECT_EQ(model.GetItemId(2), 2);
}

TEST_F(PACKLISTMODELS, SchemeIconPhaseFollowsTheNightValue)
{
    // The values 0, 1 and 2 are their own phase; values outside that range fall back to 0.
    const struct {
        int nNight, nPhase;
    } aCases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 0}, {-1, 0}};
    for (const auto& c : aCases)
        EXPECT_EQ(COLORPROFILELISTMODEL::IconPhase(c.nNight), c.nPhase) << c.nNight;
}

TEST_F(PACKLISTMODELS, NoPackGivesDefaultAlone)
{
    // The whole folder is removed, so a missing folder must be handled like one without packs.
    fs::remove_all(sDir + "/scheme");
    COLORPROFILELISTMODEL model(0);
    ASSERT_EQ(model.GetCount(), 1);
    EXPECT_EQ(model.lSchemes[0]->nNight, 0);
}

TEST_F(PACKLISTMODELS, ApplyDefaultOnNightModelClearsTheNightZip)
{
    WriteScheme("contrast.zip", Utf16(u"[INFO]\nname = \"Contrast\"\nnight = 1\n"));
    COLORPROFILELISTMODEL model(1);
    ASSERT_EQ(model.GetCount(), 2);
    ASSERT_EQ(model.Apply(1), 1);
    // The list keeps the path "scheme\contrast.zip", but the state receives only the part after
    // the folder. The pack has night = 1, so the day variable stays empty.
    EXPECT_EQ(StateText("vColorSchemeNightZip"), "contrast.zip"); // the file name alone
    EXPECT_EQ(StateText("vColorSchemeNightName"), "Contrast");
    EXPECT_EQ(StateText("vColorSchemeDayZip"), "");
    // The default row has no archive and took its night value from the model, so applying it
    // clears the night file and leaves its own name there.
    ASSERT_EQ(model.Apply(0), 1);
    EXPECT_EQ(StateText("vColorSchemeNightZip"), "");
    EXPECT_EQ(StateText("vColorSchemeNightName"), "Default Colors");
    // Row 2 is one past the end. A row outside the list answers 0 and leaves the state as it was.
    EXPECT_EQ(model.Apply(2), 0);
    EXPECT_EQ(model.Apply(-1), 0);
    EXPECT_EQ(StateText("vColorSchemeNightName"), "Default Colors");
}

TEST_F(PACKLISTMODELS, OnlyPlainFileNamesNameASchemePack)
{
    // An empty name is accepted, while null is refused below. Separators of either kind, a drive
    // colon and ".." are refused, so an accepted name cannot lead out of the scheme folder.
    const struct {
        const char* szValue;
        bool bOk;
    } aCases[] = {{"contrast.zip", true}, {"", true},           {"scheme/contrast.zip", false},
                  {"../x.zip", false},    {"..", false},        {"c:x.zip", false},
                  {"a\\b.zip", false},    {"/etc/x.zip", false}};
    for (const auto& c : aCases)
        EXPECT_EQ(COLORPROFILELISTMODEL::IsSchemeFileName(c.szValue), c.bOk) << c.szValue;
    EXPECT_FALSE(COLORPROFILELISTMODEL::IsSchemeFileName(nullptr));
}

TEST_F(PACKLISTMODELS, LanguageAndVoiceRowsComeFromTheConfiguration)
{
    // Both models are made before the configuration exists and show its rows later, so they look
    // it up on each call and treat a missing one as empty.
    LANGUAGELISTMODEL languages;
    VOICELISTMODEL voices;
    EXPECT_EQ(languages.GetCount(), 0); // no configuration
    EXPECT_EQ(voices.GetCount(), 0);
    theLanguageCfg = new LANGUAGECFG;
    LANGUAGEPACK* pNamed = new LANGUAGEPACK(u"lang\\a.zip");
    pNamed->pName = WStrDup(u"Deutsch");
    theLanguageCfg->lLanguages.Add(pNamed);
    theLanguageCfg->lLanguages.Add(new LANGUAGEPACK(u"lang\\b.zip"));
    VOICEPACK* pVoice = new VOICEPACK(u"voice\\v.zip");
    pVoice->pName = WStrDup(u"Jenny");
    pVoice->pLanguageName = WStrDup(u"English");
    strcpy(pVoice->szSex, "female");
    theLanguageCfg->lVoices.Add(pVoice);
    ASSERT_EQ(languages.GetCount(), 2);
    EXPECT_EQ(Narrow(languages.GetItemText(0)), "Deutsch");
    // The second pack was given no name, and its row shows a question mark in place of one.
    EXPECT_EQ(Narrow(languages.GetItemText(1)), "?");
    EXPECT_EQ(languages.GetItemId(1), 1);
    EXPECT_EQ(languages.GetItemIcon(0), nullptr); // no flag named
    ASSERT_EQ(voices.GetCount(), 1);
    // The language forms the first line; sex and name share the second.
    EXPECT_EQ(Narrow(voices.GetItemText(0)), "English\nfemale - Jenny");
}

TEST_F(PACKLISTMODELS, AlternativeNamesAlwaysHaveNineteenRows)
{
    ALTLANGLISTMODEL model;
    // Row 17 is the last one with a language code. Row 18 has an empty label and stands for
    // showing no alternative names, so code that reads labels must expect an empty one.
    ASSERT_EQ(model.GetCount(), 19);
    EXPECT_EQ(Narrow(model.GetItemLabel(0)), "CAT");
    EXPECT_EQ(Narrow(model.GetItemText(7)), "Gaelic (Scots)");
    EXPECT_EQ(Narrow(model.GetItemLabel(17)), "WEL");
    EXPECT_EQ(Narrow(model.GetItemLabel(18)), "");
    EXPECT_EQ(Narrow(model.GetItemText(18)), "don't show alternative names");
    EXPECT_EQ(model.GetItemId(18), 18);
}

} // namespace packlistmodels_test
