/*
 * Writes small language and voice packs as zip archives into a temporary program folder and checks
 * how the configuration lists them, picks keys, mounts the chosen archives and reports failures. A
 * test first puts packs on disk and sets up the sources of the keys ("sys.txt", registry,
 * environment, application state), then calls Load, which also activates one pack of each kind.
 * Later choices go through SetKeys followed by Activate. The file system, dictionary, reader and
 * state are globals shared with the class under test, so the fixture builds them before the
 * configuration and takes them down after it.
 */
#include <gtest/gtest.h>

#include "gpslib/globals/languagecfg.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appservices.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/filesys/zqzipfs.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zipwriter.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The fixture takes the suite's name; the class under test is reached by this one.
using PACKCONFIG = LANGUAGECFG;

namespace
{

namespace fs = std::filesystem;

// Makes texts printable and comparable as plain strings: a character outside ASCII becomes one
// question mark, and null gives an empty string.
std::string Narrow(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += *p < 128 ? char(*p) : '?';
    return s;
}

// UTF-16 with its byte-order mark, as the pack tools write "info.ini".
std::string Utf16(const std::u16string& s)
{
    std::string v = "\xFF\xFE";
    for (char16_t c : s) {
        // The low byte goes first, in line with the byte-order mark FF FE.
        v += char(c & 0xFF);
        v += char(c >> 8);
    }
    return v;
}

// "[INFO]" with the given keys (texts quoted, numbers as they stand).
std::u16string InfoText(const std::vector<std::pair<std::string, std::u16string>>& aKeys)
{
    std::u16string s = u"[INFO]\n";
    for (const auto& kv : aKeys) {
        s += std::u16string(kv.first.begin(), kv.first.end()) + u" = ";
        // The first character alone decides: a value such as 1 is written bare, while an empty
        // value or one starting with a letter gets quotes. A test can so write a text where the
        // reader expects a number.
        bool bNumber = !kv.second.empty() && kv.second[0] >= u'0' && kv.second[0] <= u'9';
        s += bNumber ? kv.second : u"\"" + kv.second + u"\"";
        s += u"\n";
    }
    return s;
}

// Language and voice packs in a program folder of their own, with a storage card folder,
// a registry, a "sys.txt" reader and an application state; the environment's locale
// variables are cleared and given back.
class LANGUAGECFG : public testing::Test
{
protected:
    // The program folder and its tables are put in place before the globals and the configuration
    // are created. The locale variables are cleared because the choice of a language may depend on
    // them, and the machine's own setting would change the results.
    void SetUp() override
    {
        sDir = ZQMakeTempDir("langcfg");
        ZQSetProgramFolder(sDir.c_str());
        ZQOSSetProgramPath((sDir + "/zerv").c_str());
        for (const char* szName : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* szValue = getenv(szName);
            // Only variables that were set are remembered, so TearDown can tell an unset one from
            // an empty one.
            if (szValue)
                mEnvironment[szName] = szValue;
            unsetenv(szName);
        }
        // The shipped normaliser tables sort the pack lists.
        fs::create_directories(sDir + "/config");
        // The tables are copied rather than made up, so sorting is tested with the real collation
        // data.
        for (const char* szTable : {"charmap.txt", "separators.txt", "collation.txt"})
            fs::copy_file(std::string(ZQ_SOURCE_DIR "/data/config/") + szTable,
                          sDir + "/config/" + szTable);
        theFileSystem = new ZQFILESYS;
        theSysIni = new ZQINIREAD;
        theState = new APPSTATE;
        pCfg = new PACKCONFIG;
    }
    void TearDown() override
    {
        // The configuration goes first, while the file system that holds its mounted archives and
        // the other globals still exist.
        delete pCfg;
        theState->ResetAllToDefaults();
        delete theState;
        theState = nullptr;
        delete theSysIni;
        theSysIni = nullptr;
        theDictionary.Clear();
        theDictionary.ClearReplacements();
        delete theFileSystem;
        theFileSystem = nullptr;
        LanguageCfgFreeText();
        // The source is static and would otherwise outlive the test that set it.
        PACKCONFIG::SetScreenModeSource(nullptr);
        // All three are removed before the saved ones return, so a variable that a test set but
        // the environment lacked does not stay behind.
        for (const char* szName : {"LC_ALL", "LC_MESSAGES", "LANG"})
            unsetenv(szName);
        for (const auto& kv : mEnvironment)
            setenv(kv.first.c_str(), kv.second.c_str(), 1);
        ZQOSSetProgramPath(nullptr);
        ZQSetProgramFolder("");
    }

    // Writes a pack below the program folder: "info.ini" and further members.
    std::string WritePack(const std::string& sPath, const std::u16string& sInfo,
                          const std::map<std::string, std::string>& mMembers = {})
    {
        ZIPWRITER zip;
        zip.Add("info.ini", Utf16(sInfo));
        for (const auto& kv : mMembers)
            zip.Add(kv.first, kv.second);
        std::string sHost = sDir + "/" + sPath;
        fs::create_directories(fs::path(sHost).parent_path());
        EXPECT_TRUE(WriteTestFile(sHost, zip.Build()));
        return sHost;
    }
    std::string WriteLanguage(const std::string& sPath, const std::u16string& sKey,
                              const std::u16string& sName, const std::u16string& sWelcome = u"")
    {
        // The dictionary is added only when there is a welcome text. A test that needs just keys
        // and names gets a pack holding "info.ini" alone.
        std::map<std::string, std::string> mMembers;
        if (!sWelcome.empty())
            mMembers["i18n/dictionary.lang"] = Utf16(u"[words]\nWelcome = \"" + sWelcome + u"\"\n");
        return WritePack(sPath, InfoText({{"languagekey", sKey}, {"name", sName}}), mMembers);
    }
    std::string WriteVoice(const std::string& sPath, const std::u16string& sKey,
                           const std::u16string& sLanguage, const std::u16string& sVariant,
                           const std::u16string& sLanguageName = u"English",
                           const std::u16string& sName = u"Tom")
    {
        // The sample's content carries the voice key, so reading "sample.ogg" through the file
        // system shows which voice archive answered.
        return WritePack(sPath,
                         InfoText({{"voicekey", sKey},
                                   {"languagekey", sLanguage},
                                   {"lang_extention_flag", sVariant},
                                   {"languagename", sLanguageName},
                                   {"name", sName},
                                   {"version", u"1"}}),
                         {{"sample.ogg", "OggS-voice-" + Narrow(sKey.c_str())}});
    }
    // The usual packs: English US, German and French; three voices.
    void WriteUsualPacks()
    {
        WriteLanguage("lang/english_us.zip", u"english US", u"English (US)", u"Welcome to Zerv");
        WriteLanguage("lang/german.zip", u"german", u"Deutsch", u"Willkommen");
        WriteLanguage("lang/french.zip", u"french", u"Fran\u00E7ais", u"Bienvenue");
        // Language and variant together make the full language key: "english" and "US" belong to
        // the language pack "english US". The German and French voices have no variant and match
        // by the language alone.
        WriteVoice("voice/english_m1_us.zip", u"english_m1_us", u"english", u"US");
        WriteVoice("voice/german_f1.zip", u"german_f1", u"german", u"", u"Deutsch", u"Anna");
        WriteVoice("voice/french_m1.zip", u"french_m1", u"french", u"", u"Fran\u00E7ais", u"Jean");
    }
    // A storage card whose content folder is "SDCARD/Zerv".
    void MakeCard() { fs::create_directories(sDir + "/SDCARD/Zerv/maps"); }

    std::string sDir;
    // Tests that need an unused configuration delete this one and put a new one in its place.
    PACKCONFIG* pCfg = nullptr;
    std::map<std::string, std::string> mEnvironment;
};

// The screen mode source is a plain function without arguments, so the value it reports has to sit
// in a variable that the tests can set.
int nScreenMode = 0;
int TestScreenMode()
{
    return nScreenMode;
}

TEST_F(LANGUAGECFG, LoadActivatesAndTheDictionaryAnswersFromThePack)
{
    WriteUsualPacks();
    // The settings are parsed from memory; no "sys.txt" file is needed on disk.
    theSysIni->Parse("[interface]\nkeylanguage = \"german\"\nkeyvoice = \"german_f1\"\n");
    ASSERT_EQ(pCfg->Load(), 1) << Narrow(pCfg->GetErrorText());
    EXPECT_STREQ(pCfg->GetLanguageKey(), "german");
    EXPECT_STREQ(pCfg->GetVoiceKey(), "german_f1");
    EXPECT_EQ(std::u16string(theDictionary.Translate("Welcome")), u"Willkommen");
    EXPECT_STREQ(szLanguageCfgText, "german");
    EXPECT_EQ(Narrow(pCfg->GetCurrentLanguageName()), "Deutsch");
    EXPECT_EQ(std::u16string(pCfg->GetCurrentVoiceText()), u"Deutsch - Anna");
    EXPECT_EQ(Narrow(pCfg->GetLanguageFolder()), ".\\lang");
    EXPECT_EQ(Narrow(pCfg->GetVoiceFolder()), ".\\voice");
    // The voice's files are read through the file system.
    BYTE* pData = nullptr;
    int nSize = 0;
    ASSERT_EQ(theFileSystem->ReadFile(u"sample.ogg", &pData, &nSize), ZQFS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pData), size_t(nSize)), "OggS-voice-german_f1");
    // The caller owns the buffer that ReadFile returns and frees it with delete[].
    delete[] pData;

    // Choosing again switches both packs; one archive of each kind stays in the list.
    pCfg->SetKeys("french", "english_m1_us");
    ASSERT_EQ(pCfg->Activate(), 1);
    EXPECT_EQ(std::u16string(theDictionary.Translate("Welcome")), u"Bienvenue");
    // Had the switch left the two old archives mounted, the list would hold 6 entries and not 4.
    EXPECT_EQ(theFileSystem->lBackends.GetCount(), 4);
    ASSERT_EQ(theFileSystem->ReadFile(u"sample.ogg", &pData, &nSize), ZQFS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pData), size_t(nSize)),
              "OggS-voice-english_m1_us");
    delete[] pData;
}

TEST_F(LANGUAGECFG, ThePackOnTheCardWins)
{
    WriteUsualPacks();
    MakeCard();
    // The file name differs from the pack in the program folder, "english_us.zip", but the
    // language key is the same. The key decides, so the card's pack takes the other's place and
    // the list still has 3 languages.
    WriteLanguage("SDCARD/Zerv/lang/english.zip", u"english US", u"Card English", u"Card welcome");
    theSysIni->Parse("[interface]\nkeylanguage = \"english US\"\n");
    ASSERT_EQ(pCfg->Load(), 1) << Narrow(pCfg->GetErrorText());
    LANGUAGEPACK* pPack = pCfg->FindLanguage("english US");
    ASSERT_NE(pPack, nullptr);
    EXPECT_EQ(Narrow(pPack->pArchivePath), "SDCARD\\Zerv\\lang\\english.zip");
    EXPECT_EQ(pCfg->lLanguages.GetCount(), 3);
    EXPECT_EQ(std::u16string(theDictionary.Translate("Welcome")), u"Card welcome");
}

TEST_F(LANGUAGECFG, LocaleToLanguage)
{
    struct CASE {
        const char* szLocale;
        DWORD nLcid;
        const char* szKey;
    };
    // The encoding after the dot and a modifier after the @ do not matter. For Dutch and English
    // the country counts: nl_NL and nl_BE give different packs, and "nl" alone falls back to 1033.
    // For French it does not, so fr_CA gives 1036 just as fr_FR does below. Languages without an
    // entry, such as ja_JP, end at 1033 as well.
    const CASE aCases[] = {
        {"de_DE.UTF-8", 1031, "german"},
        {"C", 1033, "english US"},
        {"", 1033, "english US"},
        {"cs_CZ", 1029, "czech"},
        {"da_DK.UTF-8", 1030, "danish"},
        {"el_GR", 1032, "greek"},
        {"fi_FI", 1035, "finnish"},
        {"fr_CA.UTF-8", 1036, "french"},
        {"it_IT@euro", 1040, "italian"},
        {"nl_NL.UTF-8", 1043, "dutch NE"},
        {"nl_BE", 2067, "dutch BE"},
        {"nl", 1033, "english US"},
        {"pl_PL", 1045, "polish"},
        {"sv_SE", 1053, "swedish"},
        {"tr_TR", 1055, "turkish"},
        {"en_GB.UTF-8", 2057, "english GB"},
        {"en_US.UTF-8", 1033, "english US"},
        {"nb_NO.UTF-8", 2068, "norwegian"},
        {"no_NO", 2068, "norwegian"},
        {"pt_BR.UTF-8", 2070, "portuguese"},
        {"es_ES@euro", 3082, "spanish"},
        {"ja_JP.UTF-8", 1033, "english US"},
        {"POSIX", 1033, "english US"},
    };
    for (const CASE& c : aCases) {
        EXPECT_EQ(PACKCONFIG::LocaleFromName(c.szLocale), c.nLcid) << c.szLocale;
        EXPECT_STREQ(PACKCONFIG::LanguageForLocale(c.nLcid), c.szKey) << c.szLocale;
    }
    EXPECT_STREQ(PACKCONFIG::LanguageForLocale(2070), "portuguese");
    // pt_BR is turned into 2070 by LocaleFromName, so 1046 itself has no entry and gives the
    // default language.
    EXPECT_STREQ(PACKCONFIG::LanguageForLocale(1046), "english US");

    // The first of LC_ALL, LC_MESSAGES and LANG that is set decides.
    EXPECT_EQ(PACKCONFIG::GetDeviceLocale(), 1033u) << "no locale";
    // The variables are set from the weakest to the strongest, so each new one must override those
    // already there. An empty LC_ALL lets LC_MESSAGES decide.
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(PACKCONFIG::GetDeviceLocale(), 1031u);
    setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
    EXPECT_EQ(PACKCONFIG::GetDeviceLocale(), 1036u);
    setenv("LC_ALL", "", 1);
    EXPECT_EQ(PACKCONFIG::GetDeviceLocale(), 1036u) << "an empty value counts as unset";
    setenv("LC_ALL", "sv_SE", 1);
    EXPECT_EQ(PACKCONFIG::GetDeviceLocale(), 1053u);
}

// Each row fills several sources at once, so the expected keys show which one wins: "sys.txt",
// then the registry, then the locale in screen modes 4 and 5, then the keys held in the state, and
// last the defaults. The dialog flags are expected only for a key that none of the sources named.
TEST_F(LANGUAGECFG, KeysComeFromTheFirstSourceThatNamesOne)
{
    struct CASE {
        const char* szName;
        const char* szSysTxt;   // section "interface" of "sys.txt"
        const char* szRegLang;  // registry "language", or null
        const char* szRegVoice; // registry "voice", or null
        int nMode;              // screen mode
        const char* szLang;     // LANG, or null
        const char* szRowLang;  // device settings row, or null
        const char* szRowVoice;
        const char* szLanguage; // expected keys after Load
        const char* szVoice;
        int bLangDialog, bVoiceDialog;
    };
    // When the locale picks the language, the voice follows it: the third row asks for "french_m1"
    // in "sys.txt" and still gets "german_f1". In the last row the language comes from the
    // defaults instead, and there the voice from "sys.txt" stands.
    const CASE aCases[] = {
        {"sys.txt", "keylanguage = \"german\"\nkeyvoice = \"french_m1\"\n", "french", "german_f1",
         4, "fr_FR", "french", "french_m1", "german", "french_m1", 0, 0},
        {"registry", "", "french", "german_f1", 4, "de_DE", "german", "english_m1_us", "french",
         "german_f1", 0, 0},
        {"device model and locale", "keyvoice = \"french_m1\"\n", nullptr, nullptr, 4,
         "de_DE.UTF-8", "french", "french_m1", "german", "german_f1", 0, 0},
        {"second device model, C locale", "", nullptr, nullptr, 5, "C", "french", "french_m1",
         "english US", "english_m1_us", 0, 0},
        {"mode 3 ignores the locale", "", nullptr, nullptr, 3, "de_DE.UTF-8", "french", "french_m1",
         "french", "french_m1", 0, 0},
        {"device row", "", nullptr, nullptr, 0, "de_DE.UTF-8", "french", "german_f1", "french",
         "german_f1", 0, 0},
        {"defaults", "", nullptr, nullptr, 0, nullptr, nullptr, nullptr, "english US",
         "english_m1_us", 1, 1},
        {"voice alone from sys.txt", "keyvoice = \"german_f1\"\n", nullptr, nullptr, 0, nullptr,
         nullptr, nullptr, "english US", "german_f1", 1, 0},
    };
    WriteUsualPacks();
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        // Keys and dialog flags are kept in the object, so each row needs a new one. The packs on
        // disk serve all rows.
        delete pCfg;
        pCfg = new PACKCONFIG;
        delete theSysIni;
        theSysIni = new ZQINIREAD;
        theSysIni->Parse((std::string("[interface]\n") + c.szSysTxt).c_str());
        // An empty value stands for an unset one and wipes what the row before stored.
        ZQRegSetStringA(u"language", c.szRegLang ? c.szRegLang : "");
        ZQRegSetStringA(u"voice", c.szRegVoice ? c.szRegVoice : "");
        nScreenMode = c.nMode;
        PACKCONFIG::SetScreenModeSource(TestScreenMode);
        if (c.szLang)
            setenv("LANG", c.szLang, 1);
        else
            unsetenv("LANG");
        // The state owns these strings as engine blocks: the old one is released with ZQFree and
        // the new one must come from StrDup, since a literal could not be freed later.
        ZQFree(theState->szLanguageKey);
        ZQFree(theState->szVoiceKey);
        theState->szLanguageKey = c.szRowLang ? StrDup(c.szRowLang) : nullptr;
        theState->szVoiceKey = c.szRowVoice ? StrDup(c.szRowVoice) : nullptr;
        ASSERT_EQ(pCfg->Load(), 1) << Narrow(pCfg->GetErrorText());
        EXPECT_STREQ(pCfg->GetLanguageKey(), c.szLanguage);
        EXPECT_STREQ(pCfg->GetVoiceKey(), c.szVoice);
        EXPECT_EQ(pCfg->m_fCallLangDialog, c.bLangDialog);
        EXPECT_EQ(pCfg->m_fCallVoiceDialog, c.bVoiceDialog);
    }
}

TEST_F(LANGUAGECFG, AKeyNoPackHasRaisesItsFlagAndActivationFallsBack)
{
    WriteUsualPacks();
    // Both keys are named by a source, but no pack carries them. That counts like no choice at
    // all: the flags go up and the default packs are activated.
    theSysIni->Parse("[interface]\nkeylanguage = \"klingon\"\nkeyvoice = \"worf\"\n");
    ASSERT_EQ(pCfg->Load(), 1);
    EXPECT_EQ(pCfg->m_fCallLangDialog, 1);
    EXPECT_EQ(pCfg->m_fCallVoiceDialog, 1);
    EXPECT_STREQ(pCfg->GetLanguageKey(), "english US");
    EXPECT_STREQ(pCfg->GetVoiceKey(), "english_m1_us");
}

// Neither "english US" nor "english_m1_us" exists here, so the fallback itself has to fall back,
// to the first entry of each sorted list.
TEST_F(LANGUAGECFG, WithoutTheDefaultPacksTheFirstIsTaken)
{
    WriteLanguage("lang/b.zip", u"bbb", u"B");
    WriteLanguage("lang/a.zip", u"aaa", u"A");
    WriteVoice("voice/y.zip", u"yyy", u"bbb", u"");
    WriteVoice("voice/x.zip", u"xxx", u"aaa", u"");
    ASSERT_EQ(pCfg->Load(), 1);
    EXPECT_STREQ(pCfg->GetLanguageKey(), "aaa") << "the first in name order";
    EXPECT_STREQ(pCfg->GetVoiceKey(), "xxx");
    // SetKeys accepts keys that no pack has; the two calls after it replace them with the first
    // entries of the lists.
    pCfg->SetKeys("nothing", "nothing");
    pCfg->SetDefaultLanguage();
    pCfg->SetDefaultVoice();
    EXPECT_STREQ(pCfg->GetLanguageKey(), pCfg->lLanguages[0]->szLanguageKey);
    EXPECT_STREQ(pCfg->GetVoiceKey(), pCfg->lVoices[0]->szVoiceKey);
}

TEST_F(LANGUAGECFG, MissingPacksFailTheLoad)
{
    // With both folders missing the error speaks of the languages, so they are looked for before
    // the voices. The second half adds a language, and then the voices are reported.
    ASSERT_EQ(pCfg->Load(), 0);
    EXPECT_EQ(Narrow(pCfg->GetErrorText()), "no language files were found in .\\lang");
    WriteLanguage("lang/english_us.zip", u"english US", u"English");
    delete pCfg;
    pCfg = new PACKCONFIG;
    ASSERT_EQ(pCfg->Load(), 0);
    EXPECT_EQ(Narrow(pCfg->GetErrorText()), "no voice files were found in .\\voice");
}

TEST_F(LANGUAGECFG, FoldersFromSysTxtThenTheRegistry)
{
    WriteLanguage("mylang/english_us.zip", u"english US", u"English");
    WriteVoice("regvoice/english_m1_us.zip", u"english_m1_us", u"english", u"US");
    theSysIni->Parse("[interface]\nkeylanguagedir = \"mylang\"\n");
    // The registry value is an absolute host path and comes back unchanged, whereas the bare
    // folder name from "sys.txt" is reported relative to the program folder with ".\" in front.
    std::u16string sVoiceDir(sDir.begin(), sDir.end());
    sVoiceDir += u"/regvoice";
    ASSERT_EQ(ZQRegSetString(u"VoiceDir", sVoiceDir.c_str()), 1);
    ASSERT_EQ(pCfg->Load(), 1) << Narrow(pCfg->GetErrorText());
    EXPECT_EQ(Narrow(pCfg->GetLanguageFolder()), ".\\mylang");
    EXPECT_EQ(Narrow(pCfg->GetVoiceFolder()), sDir + "/regvoice");
}

TEST_F(LANGUAGECFG, ArchivesAreListedByTheirExtensionIgnoringCase)
{
    // Only "upper.ZIP" counts. The others fail in one point each: "other.zipx" has a longer
    // extension, "zip" has no dot, and ".zip" has nothing before the dot.
    WriteLanguage("lang/upper.ZIP", u"english US", u"English");
    WriteLanguage("lang/other.zipx", u"german", u"Deutsch");
    WriteLanguage("lang/zip", u"french", u"Francais");
    WriteLanguage("lang/.zip", u"dutch NE", u"Nederlands");
    WriteVoice("voice/Voice.Zip", u"english_m1_us", u"english", u"US");
    ASSERT_EQ(pCfg->Load(), 1);
    ASSERT_EQ(pCfg->lLanguages.GetCount(), 1);
    EXPECT_STREQ(pCfg->lLanguages[0]->szLanguageKey, "english US");
    EXPECT_EQ(pCfg->lVoices.GetCount(), 1);
}

TEST_F(LANGUAGECFG, VoiceDescriptions)
{
    struct CASE {
        const char* szFile;
        std::vector<std::pair<std::string, std::u16string>> aInfo;
        bool bListed;
        DWORD nUnits;
    };
    // A voice without unit keys speaks kilometres, but an explicit 0 or a text such as "x"
    // switches them off. Yards and feet are separate bits and can both be set. A pack is left out
    // when its version is 2, its key is missing, taken or holds a path, or its test sound is a
    // path.
    const CASE aCases[] = {
        {"a_plain", {{"voicekey", u"plain"}}, true, VOICEUNIT_KILOMETRES},
        {"b_none", {{"voicekey", u"none"}, {"unitssup_kmm", u"0"}}, true, 0},
        {"c_imperial",
         {{"voicekey", u"imperial"},
          {"unitssup_kmm", u"0"},
          {"unitssup_mly", u"1"},
          {"unitssup_mlf", u"1"}},
         true,
         VOICEUNIT_MILES_YARDS | VOICEUNIT_MILES_FEET},
        {"d_all",
         {{"voicekey", u"all"}, {"unitssup_kmm", u"1"}, {"unitssup_mly", u"1"}},
         true,
         VOICEUNIT_KILOMETRES | VOICEUNIT_MILES_YARDS},
        {"e_texts",
         {{"voicekey", u"texts"}, {"unitssup_kmm", u"x"}, {"unitssup_mlf", u"1"}},
         true,
         VOICEUNIT_MILES_FEET},
        {"f_version1", {{"voicekey", u"version1"}, {"version", u"1"}}, true, VOICEUNIT_KILOMETRES},
        {"g_version2", {{"voicekey", u"version2"}, {"version", u"2"}}, false, 0},
        {"h_nokey", {{"name", u"No key"}}, false, 0},
        {"i_duplicate", {{"voicekey", u"plain"}, {"name", u"Second"}}, false, 0},
        {"j_path", {{"voicekey", u"../../etc"}}, false, 0},
        {"k_sound", {{"voicekey", u"sound"}, {"testsound", u"/etc/passwd"}}, false, 0},
        {"l_sound_ok",
         {{"voicekey", u"soundok"}, {"testsound", u"hello.ogg"}},
         true,
         VOICEUNIT_KILOMETRES},
    };
    WriteLanguage("lang/english_us.zip", u"english US", u"English");
    for (const CASE& c : aCases)
        WritePack(std::string("voice/") + c.szFile + ".zip", InfoText(c.aInfo));
    ASSERT_EQ(pCfg->Load(), 1);
    for (const CASE& c : aCases) {
        VOICEPACK* pVoice = nullptr;
        for (int i = 0; i < pCfg->lVoices.GetCount(); i++) {
            // Voices are looked up by archive name, not by key, because "i_duplicate" has the same
            // key as "a_plain" and a search by key would find the wrong one. The letter in front
            // keeps one file name from being part of another.
            if (Narrow(pCfg->lVoices[i]->pArchivePath).find(c.szFile) != std::string::npos)
                pVoice = pCfg->lVoices[i];
        }
        EXPECT_EQ(pVoice != nullptr, c.bListed) << c.szFile;
        if (pVoice) {
            EXPECT_EQ(pVoice->nUnitMask, c.nUnits) << c.szFile;
        }
    }
    EXPECT_STREQ(pCfg->FindVoice("soundok")->szTestSound, "hello.ogg");
    EXPECT_EQ(pCfg->FindVoice(nullptr), nullptr);
}

TEST_F(LANGUAGECFG, PackNamesThatCouldLeaveTheirFolderAreDropped)
{
    struct CASE {
        std::vector<std::pair<std::string, std::u16string>> aInfo;
        bool bListed;
    };
    // Only the first row may be listed. A key is refused for a slash, a backslash, two dots, a
    // colon or a leading dot, and also when it is empty or missing. The sixth bad row shows that a
    // wide character must be checked before it is narrowed: 012F cut to its low byte is 2F, the
    // slash. The flag name is held to the same rule.
    const CASE aCases[] = {
        {{{"languagekey", u"good"}, {"flag", u"gb"}}, true},
        {{{"languagekey", u"a/b"}}, false},
        {{{"languagekey", u"a\\b"}}, false},
        {{{"languagekey", u"x..y"}}, false},
        {{{"languagekey", u"c:"}}, false},
        {{{"languagekey", u".hidden"}}, false},
        {{{"languagekey", u"wide\u012Fslash"}}, false}, // its low byte is a slash
        {{{"languagekey", u"flagged"}, {"flag", u"../flag"}}, false},
        {{{"name", u"No key"}}, false},
        {{{"languagekey", u""}}, false},
    };
    for (size_t i = 0; i < sizeof aCases / sizeof aCases[0]; i++)
        WritePack("lang/p" + std::to_string(i) + ".zip", InfoText(aCases[i].aInfo));
    // Load fails without a voice, so one is needed even though only languages are tested.
    WriteVoice("voice/english_m1_us.zip", u"english_m1_us", u"english", u"US");
    ASSERT_EQ(pCfg->Load(), 1);
    ASSERT_EQ(pCfg->lLanguages.GetCount(), 1);
    EXPECT_STREQ(pCfg->lLanguages[0]->szLanguageKey, "good");
    EXPECT_STREQ(pCfg->lLanguages[0]->szFlag, "gb");
}

// The pack's key and the key asked for are both cut from 100 to 63 characters, so they still match
// and no language dialog is due. The 300-character voice key matches no pack even after a cut and
// raises its flag.
TEST_F(LANGUAGECFG, LongKeysAreCut)
{
    std::u16string sLong(100, u'k');
    WriteLanguage("lang/long.zip", sLong, u"Long");
    WriteVoice("voice/english_m1_us.zip", u"english_m1_us", u"english", u"US");
    std::string sIni = "[interface]\nkeylanguage = \"" + std::string(100, 'k') + "\"\n";
    theSysIni->Parse(sIni.c_str());
    ZQRegSetStringA(u"voice", std::string(300, 'v').c_str());
    ASSERT_EQ(pCfg->Load(), 1);
    EXPECT_EQ(std::string(pCfg->lLanguages[0]->szLanguageKey), std::string(63, 'k'));
    EXPECT_EQ(std::string(pCfg->GetLanguageKey()), std::string(63, 'k'));
    EXPECT_EQ(pCfg->m_fCallLangDialog, 0) << "the cut key still names the pack";
    EXPECT_EQ(pCfg->m_fCallVoiceDialog, 1);
}

TEST_F(LANGUAGECFG, VoiceForLanguage)
{
    WriteUsualPacks();
    ASSERT_EQ(pCfg->Load(), 1);
    EXPECT_STREQ(pCfg->VoiceForLanguage("english US"), "english_m1_us");
    EXPECT_STREQ(pCfg->VoiceForLanguage("german"), "german_f1") << "no variant: the key alone";
    // "english" is not the full key of the English voice, which is "english US", so there is no
    // match; the result is the same voice only because it is the default. A trailing space, as in
    // the next line, also prevents a match.
    EXPECT_STREQ(pCfg->VoiceForLanguage("english"), "english_m1_us") << "the default";
    EXPECT_STREQ(pCfg->VoiceForLanguage("german "), "english_m1_us");
    char aFull[LANGUAGECFG_KEY_CHARS];
    // Joins language and variant with one space, which is the form language packs use for their
    // keys.
    pCfg->FindVoice("english_m1_us")->GetFullLanguageKey(aFull, LANGUAGECFG_KEY_CHARS);
    EXPECT_STREQ(aFull, "english US");
}

TEST_F(LANGUAGECFG, TemporaryMounting)
{
    WriteUsualPacks();
    ASSERT_EQ(pCfg->Load(), 1);
    // The starting count with one language and one voice active. Each temporary mount below must
    // add at most one entry and give it back.
    const int nBackends = theFileSystem->lBackends.GetCount();
    VOICEPACK* pActive = pCfg->GetCurrentVoice();
    ASSERT_NE(pActive, nullptr);
    ZQZIPFS* pArchive = pActive->pArchive;
    ASSERT_NE(pArchive, nullptr);

    // The active voice: nothing changes either way.
    EXPECT_EQ(pActive->MountTemporarily(1), 1);
    EXPECT_EQ(pActive->fTemporaryZipUsed, 0);
    pActive->UnmountTemporary();
    EXPECT_EQ(pActive->pArchive, pArchive);
    EXPECT_EQ(theFileSystem->lBackends.GetCount(), nBackends);

    // Another voice joins the file system for the moment and leaves it again.
    VOICEPACK* pOther = pCfg->FindVoice("french_m1");
    ASSERT_NE(pOther, pActive);
    EXPECT_EQ(pOther->MountTemporarily(1), 1);
    EXPECT_EQ(pOther->fTemporaryZipUsed, 1);
    EXPECT_EQ(theFileSystem->lBackends.GetCount(), nBackends + 1);
    // Mounting twice without an unmount in between is a programming error and stops the program.
    // The death test runs in a child process, so the mount made here is still in place for the
    // next line.
    EXPECT_DEATH(pOther->MountTemporarily(1), "fTemporaryZipUsed");
    pOther->UnmountTemporary();
    EXPECT_EQ(pOther->pArchive, nullptr);
    EXPECT_EQ(theFileSystem->lBackends.GetCount(), nBackends);
    pOther->UnmountTemporary(); // nothing to undo

    // Without the file system, only the pack's own archive.
    EXPECT_EQ(pOther->MountTemporarily(0), 1);
    EXPECT_EQ(theFileSystem->lBackends.GetCount(), nBackends);
    pOther->UnmountTemporary();

    // A language pack is always added.
    LANGUAGEPACK* pLanguage = pCfg->FindLanguage("french");
    EXPECT_EQ(pLanguage->MountTemporarily(), 1);
    EXPECT_EQ(theFileSystem->lBackends.GetCount(), nBackends + 1);
    pLanguage->UnmountTemporary();
    EXPECT_EQ(theFileSystem->lBackends.GetCount(), nBackends);

    // Activating a voice that is mounted for the moment mounts it for real.
    EXPECT_EQ(pOther->MountTemporarily(1), 1);
    pCfg->SetVoiceKey("french_m1");
    ASSERT_EQ(pCfg->ActivateVoice(), 1);
    EXPECT_EQ(pOther->fTemporaryZipUsed, 0);
    EXPECT_EQ(pOther->IsMountedForReal(), 1);
    EXPECT_EQ(pActive->pArchive, nullptr);
    EXPECT_EQ(theFileSystem->lBackends.GetCount(), nBackends);
}

TEST_F(LANGUAGECFG, VoiceReaderReadsOneMemberOfAnyPack)
{
    WriteUsualPacks();
    ASSERT_EQ(pCfg->Load(), 1);
    const int nBackends = theFileSystem->lBackends.GetCount();
    // One inactive and one active voice: the reader has to open the first just for the read, and
    // must leave the second mounted.
    for (const char* szKey : {"french_m1", "english_m1_us"}) {
        VOICEPACK* pVoice = pCfg->FindVoice(szKey);
        ASSERT_NE(pVoice, nullptr);
        bool bActive = pVoice->IsMountedForReal();
        BYTE* pData = nullptr;
        int nSize = 0;
        ASSERT_EQ(pVoice->FileReader.ReadFile(u"sample.ogg", &pData, &nSize), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(pData), size_t(nSize)),
                  std::string("OggS-voice-") + szKey);
        delete[] pData;
        // pData still holds the address freed a line earlier, so the reader must set it to null
        // when the member is missing; a caller that frees it regardless then does no harm.
        EXPECT_EQ(pVoice->FileReader.ReadFile(u"missing.ogg", &pData, &nSize), 0);
        EXPECT_EQ(pData, nullptr);
        EXPECT_EQ(pVoice->IsMountedForReal(), bActive ? 1 : 0);
        EXPECT_EQ(pVoice->fTemporaryZipUsed, 0);
        EXPECT_EQ(theFileSystem->lBackends.GetCount(), nBackends);
    }
}

TEST_F(LANGUAGECFG, APackThatVanishedIsDroppedAtActivation)
{
    WriteUsualPacks();
    MakeCard();
    // The card's German pack takes the place of the one in the program folder, as both have the
    // key "german". The host paths are kept so that the files can be removed later.
    std::string sCardLanguage =
        WriteLanguage("SDCARD/Zerv/lang/german.zip", u"german", u"Deutsch", u"Karte");
    std::string sCardVoice =
        WriteVoice("SDCARD/Zerv/voice/german.zip", u"german_card", u"german", u"");
    theSysIni->Parse("[interface]\nkeylanguage = \"german\"\nkeyvoice = \"german_card\"\n");
    ASSERT_EQ(pCfg->Load(), 1);
    EXPECT_EQ(std::u16string(theDictionary.Translate("Welcome")), u"Karte");

    // The card is taken out; the user picks the card's packs again.
    pCfg->SetKeys("french", "english_m1_us");
    ASSERT_EQ(pCfg->Activate(), 1);
    fs::remove(sCardLanguage);
    fs::remove(sCardVoice);
    pCfg->SetKeys("german", "german_card");
    ASSERT_EQ(pCfg->Activate(), 1);
    // The key is gone although "lang/german.zip" still lies in the program folder: activation
    // drops the entry from the list and does not search the folders again. The defaults take over
    // and the call succeeds.
    EXPECT_EQ(pCfg->FindLanguage("german"), nullptr);
    EXPECT_EQ(pCfg->FindVoice("german_card"), nullptr);
    EXPECT_STREQ(pCfg->GetLanguageKey(), "english US");
    EXPECT_STREQ(pCfg->GetVoiceKey(), "english_m1_us");
    EXPECT_EQ(std::u16string(theDictionary.Translate("Welcome")), u"Welcome to Zerv");
}

TEST_F(LANGUAGECFG, NoUsablePackLeftFailsActivation)
{
    std::string sLanguage = WriteLanguage("lang/english_us.zip", u"english US", u"English");
    std::string sVoice = WriteVoice("voice/english_m1_us.zip", u"english_m1_us", u"english", u"US");
    ASSERT_EQ(pCfg->Load(), 1);
    // Asks for the very packs that are active. Activation must still notice that the language file
    // has gone, and with no other language left it fails and names the missing key.
    pCfg->SetKeys("english US", "english_m1_us");
    fs::remove(sLanguage);
    ASSERT_EQ(pCfg->Activate(), 0);
    EXPECT_EQ(Narrow(pCfg->GetErrorText()), "language not found: english US");
    fs::remove(sVoice);
    // Now both files are gone, and the error reported is the one about the voices, although the
    // language is still missing.
    ASSERT_EQ(pCfg->Activate(), 0);
    EXPECT_EQ(Narrow(pCfg->GetErrorText()), "Voice directory is empty!");
}

TEST_F(LANGUAGECFG, TheEditionReplacesTheProductTexts)
{
    WriteLanguage("lang/english_us.zip", u"english US", u"English",
                  std::u16string(u"Welcome to Zerv, see ") + PRODUCT_WEB_ADDRESS);
    WriteVoice("voice/english_m1_us.zip", u"english_m1_us", u"english", u"US");
    ASSERT_EQ(pCfg->Load(), 1);
    EXPECT_EQ(std::u16string(theDictionary.Translate("Welcome")),
              std::u16string(u"Welcome to Zerv, see ") + PRODUCT_WEB_ADDRESS);
    // The flag takes effect at the next activation, when the dictionary is filled again; both the
    // product name and the web address inside the text change.
    theState->bEdition = 1;
    ASSERT_EQ(pCfg->Activate(), 1);
    EXPECT_EQ(std::u16string(theDictionary.Translate("Welcome")),
              std::u16string(u"Welcome to Pemo Map, see ") + PRODUCT_WEB_ADDRESS_EDITION);
    // A screen model of the device firm has the same effect.
    theState->bEdition = 0;
    // The edition flag is back at 0, so the replaced texts can only come from the screen mode.
    nScreenMode = 3;
    PACKCONFIG::SetScreenModeSource(TestScreenMode);
    ASSERT_EQ(pCfg->Activate(), 1);
    EXPECT_EQ(std::u16string(theDictionary.Translate("Welcome")),
              std::u16string(u"Welcome to Pemo Map, see ") + PRODUCT_WEB_ADDRESS_EDITION);
}

TEST_F(LANGUAGECFG, ListsAreSortedAndUnnamedPacksTakeTheirKeysText)
{
    WriteLanguage("lang/1.zip", u"zulu", u"Zulu");
    // The English pack has no name and sorts as an empty text, ahead of the others. It shows its
    // key only because activation fills in the name afterwards, without sorting again.
    WriteLanguage("lang/2.zip", u"english US", u"", u"Welcome");
    WriteLanguage("lang/3.zip", u"afrikaans", u"Afrikaans");
    WriteLanguage("lang/4.zip", u"german", u"\u00C4gyptisch");
    WriteVoice("voice/1.zip", u"v_zulu", u"zulu", u"", u"Zulu");
    WriteVoice("voice/2.zip", u"english_m1_us", u"english", u"US", u"English");
    WriteVoice("voice/3.zip", u"v_afrikaans", u"afrikaans", u"", u"Afrikaans");
    ASSERT_EQ(pCfg->Load(), 1);
    std::vector<std::string> aNames, aVoices;
    for (int i = 0; i < pCfg->lLanguages.GetCount(); i++)
        aNames.push_back(Narrow(pCfg->lLanguages[i]->pName));
    for (int i = 0; i < pCfg->lVoices.GetCount(); i++)
        aVoices.push_back(Narrow(pCfg->lVoices[i]->pLanguageName));
    // A pack named only after activation sorts by the empty name it was listed with; an
    // accented letter sorts next to its base letter.
    EXPECT_EQ(aNames, (std::vector<std::string>{"english US", "Afrikaans", "?gyptisch", "Zulu"}));
    EXPECT_EQ(aVoices, (std::vector<std::string>{"Afrikaans", "English", "Zulu"}));
}

TEST_F(LANGUAGECFG, StoringKeys)
{
    // Without the second argument a key changes in the configuration alone; with 1 it also goes to
    // the registry and to the application state.
    pCfg->SetLanguageKey("german");
    pCfg->SetVoiceKey("german_f1");
    char aValue[64] = "";
    EXPECT_EQ(ZQRegGetStringA(u"language", aValue, 63), 0) << "not stored";
    EXPECT_EQ(theState->szLanguageKey, nullptr);

    pCfg->SetLanguageKey("french", 1);
    pCfg->SetVoiceKey("french_m1", 1);
    EXPECT_STREQ(pCfg->GetLanguageKey(), "french");
    ASSERT_EQ(ZQRegGetStringA(u"language", aValue, 63), 1);
    EXPECT_STREQ(aValue, "french");
    ASSERT_EQ(ZQRegGetStringA(u"voice", aValue, 63), 1);
    EXPECT_STREQ(aValue, "french_m1");
    EXPECT_STREQ(theState->szLanguageKey, "french");
    EXPECT_STREQ(theState->szVoiceKey, "french_m1");
    // The state keeps its copy of an equal key, and an empty key stores none.
    const char* szStateCopy = theState->GetLanguageKey();
    pCfg->SetLanguageKey("french", 1);
    // Comparing the pointers, not the texts, shows that an equal key causes no new copy, so a
    // pointer taken earlier stays valid.
    EXPECT_EQ(theState->GetLanguageKey(), szStateCopy);
    pCfg->SetVoiceKey("", 1);
    EXPECT_EQ(theState->GetVoiceKey(), nullptr);
    // The same empty key is null in the state but an empty string in the configuration, so callers
    // of the two must test for it differently.
    EXPECT_STREQ(pCfg->GetVoiceKey(), "");

    // The argument points to the key that is being replaced, so the old text must not be lost
    // before it has been copied.
    pCfg->SetLanguageKey(pCfg->GetLanguageKey()); // its own key
    EXPECT_STREQ(pCfg->GetLanguageKey(), "french");
    EXPECT_DEATH(pCfg->SetLanguageKey(nullptr), "szKey");
    EXPECT_DEATH(pCfg->SetVoiceKey(nullptr), "szKey");
}

// The hook is a plain function pointer and cannot carry data, so the calls are collected in a
// global that the test clears first.
std::vector<int> aThemes;
void RecordTheme(int bNight)
{
    aThemes.push_back(bNight);
}

// A new language may bring its own theme files: activating one applies the day or night
// display again, in the map's colours and the interface theme.
TEST_F(LANGUAGECFG, ActivationAppliesTheNightModeAgain)
{
    WriteUsualPacks();
    const APPSERVICEHOOKS hooks = {RecordTheme, nullptr};
    SetAppServiceHooks(&hooks);
    aThemes.clear();
    // Night mode is 1 during Load and 0 during the later Activate, so the recorded values 1 and 0
    // prove one call for each activation, each with the mode valid at that moment.
    theState->nNightMode = 1;
    theSysIni->Parse("[interface]\nkeylanguage = \"german\"\nkeyvoice = \"german_f1\"\n");
    ASSERT_EQ(pCfg->Load(), 1) << Narrow(pCfg->GetErrorText());
    theState->nNightMode = 0;
    pCfg->SetKeys("french", "french_m1");
    ASSERT_EQ(pCfg->Activate(), 1);
    // The hooks structure is local to this test and has to be unregistered before it goes out of
    // scope.
    SetAppServiceHooks(nullptr);
    EXPECT_EQ(aThemes, (std::vector<int>{1, 0}));
}

TEST_F(LANGUAGECFG, PacksMadeByDebiansZip)
{
    // The archives come from the system's zip program instead of the test's own writer; where that
    // program is missing, the test is skipped, not failed.
    if (system("command -v zip > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no zip program";
    fs::create_directories(sDir + "/src/lang/i18n");
    fs::create_directories(sDir + "/lang");
    fs::create_directories(sDir + "/voice");
    // This "info.ini" is UTF-8 with its byte-order mark and the voice's has no mark at all, while
    // WritePack uses UTF-16. All three forms must be readable.
    WriteTestFile(
        sDir + "/src/lang/info.ini",
        std::string("\xEF\xBB\xBF[INFO]\nlanguagekey = \"english US\"\nname = \"English\"\n"));
    WriteTestFile(sDir + "/src/lang/i18n/dictionary.lang",
                  Utf16(u"[words]\nWelcome = \"Hello from zip\"\n"));
    WriteTestFile(sDir + "/src/voice.ini",
                  std::string("[INFO]\nvoicekey = \"english_m1_us\"\nversion = 1\n"
                              "unitssup_kmm = 1\nunitssup_mly = 1\n"));
    // The language pack is zipped from inside its folder so that its member names start at the
    // pack's root. The voice description is renamed to "info.ini" first, because the archive takes
    // the name from the file.
    std::string sCommand = "cd '" + sDir + "/src/lang' && zip -q -r ../../lang/english.zip . && " +
                           "cd .. && cp voice.ini info.ini && zip -q ../voice/v.zip info.ini";
    ASSERT_EQ(system(sCommand.c_str()), 0);
    ASSERT_EQ(pCfg->Load(), 1) << Narrow(pCfg->GetErrorText());
    EXPECT_EQ(std::u16string(theDictionary.Translate("Welcome")), u"Hello from zip");
    EXPECT_EQ(pCfg->FindVoice("english_m1_us")->nUnitMask,
              DWORD(VOICEUNIT_KILOMETRES | VOICEUNIT_MILES_YARDS));
}

// The text the language configuration keeps is an engine block: freeing releases that copy
// (a leak shows under the sanitizers) and clears the global, and a second call is harmless.
TEST_F(LANGUAGECFG, FreeingTheGlobalTextReleasesTheCopyAndClearsIt)
{
    // The global has to hold a block from StrDup, since LanguageCfgFreeText releases it; a literal
    // would not do.
    szLanguageCfgText = StrDup("[language]\nname = \"eng\"\n");
    ASSERT_NE(szLanguageCfgText, nullptr);
    LanguageCfgFreeText();
    EXPECT_EQ(szLanguageCfgText, nullptr);
    LanguageCfgFreeText();
    EXPECT_EQ(szLanguageCfgText, nullptr);
}

} // namespace
