// The start-language screen: its command table, its bundled skin with the two lists, the
// choices it stores, the voice it preselects and the message that continues the start.
#include "src/view/langview.h"

#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/zquilistmodel.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zquiscriptbuilder.h"
#include "tests/tools/programfolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace langview_test
{

// Runs the bundled start-language skin against packs made by hand, so the rows and the expected
// selections are known. SetUp brings up the globals, fills the configuration and loads the view;
// Show raises the request and activates it. The tests then run short scripts whose commands act on
// the lists, and read the outcome from the selection or from theLanguageCfg. This counter stands
// outside the fixture because the continue hook's lambda captures nothing.
int nContinued = 0;

// The bundled "startlang" skin on a 240 x 320 display, over a language configuration of
// hand-made packs; the registry lives in a folder of the test's own.
class LANGVIEW : public testing::Test
{
protected:
    void SetUp() override
    {
        sDir = ZQMakeTempDir("langview");
        ZQOSSetProgramPath((sDir + "/zerv").c_str()); // the registry lives beside it
        sLent = ZQLendProgramFolder(ZQ_APP_DIR, "langview");
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        ASSERT_TRUE(display.Create(1, 240, 320));
        theState = new APPSTATE;
        theLanguageCfg = new LANGUAGECFG;
        Language("english US", u"English (US)");
        Language("german", u"Deutsch");
        // The order matters to the selection tests: rows 0 and 2 both fit "english US", row 1 is
        // the German voice.
        Voice("english_m1_us", "english", "US");
        Voice("german_f1", "german", "");
        Voice("english_f1_us", "english", "US");
        nContinued = 0;
        LangView::SetContinueHook([] { nContinued++; });
        pView = new LangView(&display, nullptr, "startlang");
        pView->Load();
        // The registry that the choices are stored in: the test's folder.
        ZQSetProgramFolder(sDir.c_str());
    }
    void TearDown() override
    {
        ZQOSSetProgramPath(nullptr);
        ZQSetProgramFolder(sLent.c_str());
        pView->Deactivate();
        // The view goes before the configuration and the state it works with; the rest follows in
        // roughly the reverse order of SetUp.
        pView->Release();
        LangView::SetContinueHook(nullptr);
        delete theLanguageCfg;
        theLanguageCfg = nullptr;
        delete theState;
        theState = nullptr;
        // The settings are a global array that outlives APPSTATE, so without this one test's
        // values would reach the next.
        for (int i = 0; i < APPSTATE_VARIABLE_COUNT; i++)
            APPSTATE_Variables[i].Reset();
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
    }
    void Language(const char* szKey, const char16_t* pName)
    {
        // The pack is filled by hand, so its archive path is only a placeholder. The list receives
        // the pointer and nothing here deletes it.
        LANGUAGEPACK* p = new LANGUAGEPACK(u"lang\\none.zip");
        strcpy(p->szLanguageKey, szKey);
        p->pName = WStrDup(pName);
        theLanguageCfg->lLanguages.Add(p);
    }
    void Voice(const char* szKey, const char* szLanguage, const char* szVariant)
    {
        VOICEPACK* p = new VOICEPACK(u"voice\\none.zip");
        strcpy(p->szVoiceKey, szKey);
        strcpy(p->szLanguageKey, szLanguage);
        // A voice keeps language and variant apart while a language key joins them: "english" and
        // "US" together fit the key "english US".
        strcpy(p->szLanguageVariant, szVariant);
        theLanguageCfg->lVoices.Add(p);
    }
    // The screen shown as the start shows it: the configuration asks for a choice.
    void Show(const char* szLanguage)
    {
        theLanguageCfg->SetLanguageKey(szLanguage);
        // Must be raised before Activate, which is fatal without a request and clears this one.
        theLanguageCfg->m_fCallLangDialog = 1;
        pView->Activate(nullptr);
    }
    ZQUI_MODELBASED_COMMON* List(const char* szName)
    {
        // A widget of another kind gives null here, as the cast fails.
        return dynamic_cast<ZQUI_MODELBASED_COMMON*>(pView->FindWidget(szName));
    }
    void Run(std::initializer_list<const char*> lLines)
    {
        // Counts across all tests of the process, so each script gets a name of its own: sc_lv1,
        // sc_lv2 and so on.
        static int n = 0;
        std::string sName = "sc_lv" + std::to_string(++n);
        BuildScript(pView, sName.c_str(), lLines)->Run(nullptr, 0);
    }
    std::string sDir;
    std::string sLent; // the program folder lent from the build's
    ZQDISPLAY display;
    LangView* pView = nullptr;
};

TEST_F(LANGVIEW, TableNamesInAnyCaseThenTheScreensMembers)
{
    int n = 0;
    // The table ends at an entry with a null name, and its ids follow its order: 62201 for the
    // first, 62212 for the twelfth.
    for (const CommandTableEntry* p = LangViewCommandTable(); p->szName; p++, n++)
        EXPECT_EQ(pView->FindMember(p->szName), 62201 + n) << p->szName;
    EXPECT_EQ(n, 12);
    EXPECT_EQ(pView->FindMember("voicemodel_gomainview"), 62211);
    EXPECT_EQ(pView->FindMember("STATE"), ZQUI_STATE);
}

TEST_F(LANGVIEW, TheSkinListsThePacksAndPreselectsTheLanguagesVoice)
{
    Show("english US");
    ASSERT_NE(pView->CurrentState(), nullptr);
    EXPECT_STREQ(pView->CurrentState()->UIObjectName, "SETTINGS_LANGUAGE_LANG_START");
    EXPECT_EQ(theLanguageCfg->m_fCallLangDialog, 0);
    ZQUI_MODELBASED_COMMON* pLang = List("lb_startlang_lang");
    ZQUI_MODELBASED_COMMON* pVoice = List("lb_startlang_voice");
    ASSERT_NE(pLang, nullptr);
    ASSERT_NE(pVoice, nullptr);
    ASSERT_NE(pLang->GetModel(), nullptr);
    EXPECT_EQ(pLang->GetModel()->GetCount(), 2);
    ASSERT_NE(pVoice->GetModel(), nullptr);
    EXPECT_EQ(pVoice->GetModel()->GetCount(), 3);
    EXPECT_EQ(pVoice->GetSelection(), 0) << "the first english US voice";
    theLanguageCfg->m_fCallVoiceDialog = 1;
    theLanguageCfg->SetLanguageKey("german");
    // Attaching the model again repeats the preselection, now for the new key.
    Run({"0 VOICEMODEL_ATTACH lb_startlang_voice"});
    EXPECT_EQ(pVoice->GetSelection(), 1);
    // The selection stood on row 1, so row 0 afterwards is a fresh choice and not a leftover.
    theLanguageCfg->SetLanguageKey("french");
    Run({"0 VOICEMODEL_ATTACH lb_startlang_voice"});
    EXPECT_EQ(pVoice->GetSelection(), 0) << "none of the language: english_m1_us";
}

TEST_F(LANGVIEW, LanguageSelectWithoutRowAndTheDefaultMode)
{
    Show("german");
    ZQUI_MODELBASED_COMMON* pLang = List("lb_startlang_lang");
    pLang->SetSelection(-1);
    Run({"0 LANGMODEL_SELECT lb_startlang_lang, 0"});
    EXPECT_STREQ(theLanguageCfg->GetLanguageKey(), "german");
    // Mode 2 does not need a row: none was selected, yet the key becomes "english US".
    Run({"0 LANGMODEL_SELECT lb_startlang_lang, 2"});
    EXPECT_STREQ(theLanguageCfg->GetLanguageKey(), "english US");
    // Row 1 is Deutsch; the key was just changed to English, so finding "german" again proves that
    // the row was read.
    pLang->SetSelection(1);
    Run({"0 LANGMODEL_SELECT lb_startlang_lang, 0"});
    EXPECT_STREQ(theLanguageCfg->GetLanguageKey(), "german");
}

TEST_F(LANGVIEW, GoMainViewAsksToContinueAndClearingTheCacheNeedsNoSound)
{
    Show("english US");
    // Both commands share one script, so the count also shows that clearing the cache, with no
    // sound set up here, did not keep the second from running.
    Run({"0 CLEAR_VOICE_CACHE", "0 VOICEMODEL_GOMAINVIEW"});
    EXPECT_EQ(nContinued, 1);
}

TEST(LANGVIEWDeathTest, ShownWithoutAnyRequestIsFatal)
{
    ZQDISPLAY display;
    ASSERT_TRUE(display.Create(1, 240, 320));
    theLanguageCfg = new LANGUAGECFG;
    LangView view(&display, nullptr, "startlang");
    // The death happens in a child process, so this one goes on and must still delete the
    // configuration.
    EXPECT_DEATH(view.Activate(nullptr), "m_fCallLangDialog");
    delete theLanguageCfg;
    theLanguageCfg = nullptr;
}

} // namespace langview_test
