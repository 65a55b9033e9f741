// The main screen's language, voice, colour-scheme and country commands, and its map
// information and user-database maintenance, over packs and lists the tests put in place.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/visuals/model/packlistmodels.h"
#include "gpslib/visuals/model/tripmodels.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquikeymanager.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquilistmodel.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "src/sound/audiodevice.h"
#include "src/sound/soundmixer.h"
#include "src/sound/soundsample.h"
#include "src/sound/soundsystem.h"
#include "src/view/mainview_packs.h"
#include "src/sound/soundsystem.h"
#include "tests/src/view/viewtesting.h"
#include "tests/tools/roadgraph.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zquiscriptbuilder.h"
#include "tests/tools/programfolder.h"
#include "tests/tools/narrowtext.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace packcommands_test
{

// A main screen whose program folder is a folder of the test's own (the registry, the user
// database and its backup live there), with a list widget, a language configuration of
// hand-made packs and an application state with its histories.
class PACKVIEWTEST : public VIEWTEST
{
protected:
    // The base screen is set up first because the layer and list below are added to its view. The
    // globals replaced here (program folder, program path, restart code, application state,
    // language configuration) are put back in TearDown, so no test hands its own on to the next.
    void SetUp() override
    {
        VIEWTEST::SetUp();
        sDir = ZQMakeTempDir("packcommands");
        ZQSetProgramFolder(sDir.c_str());
        ZQOSSetProgramPath((sDir + "/zerv").c_str()); // the registry lives beside it
        theShell.nRestartCode = 0;
        theState = new APPSTATE;
        theState->CreateHistories();
        pLayer = AddLayer<ZQUILAYER_VECTOR>("VECTOR", "lay", 10);
        pList = new ZQUI_VECTOR_LISTBOX(pLayer);
        pList->SetName("lb");
        pLayer->AddChild(pList);
        pView->RegisterWidget(pList);
        // The configuration starts without packs; a test adds its own with Language and Voice, or
        // replaces the whole object as LoadShippedPacks does.
        theLanguageCfg = new LANGUAGECFG;
    }
    // Undoes SetUp roughly in reverse. The histories go before the state that holds them, and the
    // base screen goes last. Deleting through theLanguageCfg also covers a test that has put
    // another object there.
    void TearDown() override
    {
        delete theLanguageCfg;
        theLanguageCfg = nullptr;
        theState->DestroyHistories();
        delete theState;
        theState = nullptr;
        theShell.nRestartCode = 0;
        ZQOSSetProgramPath(nullptr);
        ZQLendProgramFolder(ZQ_APP_DIR, "packcommands");
        VIEWTEST::TearDown();
    }
    // Adds a language whose archive does not exist, which is enough for commands that use just the
    // key and the name. The key goes into a fixed array by strcpy, so it must be short. Packs are
    // listed in the order of the calls, and the tests count their rows on that.
    void Language(const char* szKey, const char16_t* pName)
    {
        LANGUAGEPACK* p = new LANGUAGEPACK(u"lang\\none.zip");
        strcpy(p->szLanguageKey, szKey);
        p->pName = WStrDup(pName);
        theLanguageCfg->lLanguages.Add(p);
    }
    // Adds a voice the same way, again without an archive behind it. Anything that has to open the
    // pack fails, which AVanishedVoicePackKeepsThePreviousVoice makes use of. All four texts are
    // copied into fixed arrays and must fit them.
    VOICEPACK* Voice(const char* szKey, const char* szLanguage, const char* szVariant,
                     const char* szTest = "")
    {
        VOICEPACK* p = new VOICEPACK(u"voice\\none.zip");
        strcpy(p->szVoiceKey, szKey);
        strcpy(p->szLanguageKey, szLanguage);
        strcpy(p->szLanguageVariant, szVariant);
        strcpy(p->szTestSound, szTest);
        theLanguageCfg->lVoices.Add(p);
        return p;
    }
    // Builds a script of the given lines and runs it at once, so a test can check the result in
    // its next statement.
    void Run(std::initializer_list<const char*> lLines)
    {
        // The counter is static, so it runs on through all tests of the process: sc_pack1,
        // sc_pack2 and so on. Two scripts built in one test therefore never share a name.
        static int n = 0;
        std::string sName = "sc_pack" + std::to_string(++n);
        BuildScript(pView, sName.c_str(), lLines)->Run(nullptr, 0);
    }
    // Holds the folder without a closing slash; each use adds "/name" itself.
    std::string sDir;
    ZQUILAYER_VECTOR* pLayer = nullptr;
    ZQUI_VECTOR_LISTBOX* pList = nullptr;
};

// Adds nothing to the fixture. It gives the tests on hand-made packs a suite of their own, beside
// the two fixtures below that extend the same base.
class PACKCOMMANDS : public PACKVIEWTEST
{
};

// The command's last argument is the mode: 0 stores and switches the language and leaves the
// restart code alone, 1 also sets the restart code to 1.
TEST_F(PACKCOMMANDS, LanguageSelectStoresAndRestartsOnlyInModeOne)
{
    Language("english US", u"English (US)");
    Language("german", u"Deutsch");
    theLanguageCfg->SetLanguageKey("english US");
    // Starts at -1, a value the command is not expected to give, so the 0 checked below must have
    // been written by it.
    ZQUIVAR* pRestart = IntVar("vRestart", -1);
    Run({"0 LANGMODEL_ATTACH lb"});
    ASSERT_NE(pList->GetModel(), nullptr);
    EXPECT_EQ(pList->GetModel()->GetCount(), 2);
    // Attaching also selects the current language, here row 0 because "english US" was added
    // first.
    EXPECT_EQ(pList->GetSelection(), 0);
    Run({"0 LANGMODEL_GETRESTARTMESSAGE vRestart, lb"});
    EXPECT_EQ(pRestart->nValue, 0) << "the current language needs no restart";
    // Only the row moves here. The current language is still English, and the difference between
    // the two is what turns the answer to 1.
    pList->SetSelection(1);
    Run({"0 LANGMODEL_GETRESTARTMESSAGE vRestart, lb"});
    EXPECT_EQ(pRestart->nValue, 1);
    Run({"0 LANGMODEL_SELECT lb, 0"});
    EXPECT_STREQ(theLanguageCfg->GetLanguageKey(), "german");
    EXPECT_EQ(theShell.nRestartCode, 0);
    char szStored[64] = "";
    // The registry is read directly to show that the choice was written out and not just set in
    // theLanguageCfg. The length passed is one less than the array, which leaves room for the
    // closing zero.
    ASSERT_TRUE(ZQRegGetStringA(u"language", szStored, 63));
    EXPECT_STREQ(szStored, "german");
    pList->SetSelection(0);
    Run({"0 LANGMODEL_SELECT lb, 1"});
    EXPECT_STREQ(theLanguageCfg->GetLanguageKey(), "english US");
    EXPECT_EQ(theShell.nRestartCode, 1);
}

// Mode 0 needs a selected row and does nothing without one. Mode 2 does not look for a row: it
// goes to "english US", which is added second here so that taking the first pack would not pass.
// Neither touches the restart code.
TEST_F(PACKCOMMANDS, LanguageSelectWithoutRowOrWithOtherModes)
{
    Language("german", u"Deutsch");
    Language("english US", u"English (US)");
    theLanguageCfg->SetLanguageKey("german");
    Run({"0 LANGMODEL_ATTACH lb"});
    pList->SetSelection(-1);
    Run({"0 LANGMODEL_SELECT lb, 0"});
    EXPECT_STREQ(theLanguageCfg->GetLanguageKey(), "german") << "no row: nothing changes";
    Run({"0 LANGMODEL_SELECT lb, 2"});
    EXPECT_STREQ(theLanguageCfg->GetLanguageKey(), "english US") << "the default language";
    EXPECT_EQ(theShell.nRestartCode, 0);
}

TEST_F(PACKCOMMANDS, VoiceAttachSelectsTheCurrentVoice)
{
    // The voice made current is the second one, so selecting row 1 cannot be confused with a list
    // that simply starts at its first row.
    Voice("english_m1_us", "english", "US");
    Voice("english_f1_us", "english", "US");
    theLanguageCfg->SetVoiceKey("english_f1_us");
    Run({"0 VOICEMODEL_ATTACH lb"});
    EXPECT_EQ(pList->GetSelection(), 1);
    // The same list is attached again with a key that no pack has. The selection must come back
    // from row 1 to row 0 and not keep the earlier choice.
    theLanguageCfg->SetVoiceKey("klingon_m1");
    Run({"0 VOICEMODEL_ATTACH lb"});
    EXPECT_EQ(pList->GetSelection(), 0) << "not installed: the first row stays";
}

// Choosing a voice that cannot be opened must leave three things in order: the old key is current
// again, the failure script has run, and the registry has no voice entry.
TEST_F(PACKCOMMANDS, AVanishedVoicePackKeepsThePreviousVoice)
{
    Voice("english_m1_us", "english", "US");
    Voice("english_f1_us", "english", "US");
    theLanguageCfg->SetVoiceKey("english_m1_us");
    TextVar("vTmp", "");
    IntVar("vFailed", 0);
    // The command line below does not name this script. The command finds it by its fixed name, so
    // the name must stay exactly as written.
    BuildScript(pView, "sc_voice_failed", {"0 vFailed.SET 1"});
    Run({"0 VOICEMODEL_ATTACH lb"});
    pList->SetSelection(1);
    Run({"0 VOICEMODEL_SELECT lb, 1"}); // neither archive exists
    EXPECT_STREQ(theLanguageCfg->GetVoiceKey(), "english_m1_us");
    EXPECT_EQ(pView->FindVar("vFailed")->nValue, 1);
    char szStored[64] = "";
    // Each test has a fresh folder and with it a fresh registry, so a missing entry proves that
    // this command stored nothing.
    EXPECT_FALSE(ZQRegGetStringA(u"voice", szStored, 63)) << "nothing stored";
}

// Works with real archives, since activating a voice and reading its samples need files that the
// hand-made packs lack.
class SHIPPEDPACKS : public PACKVIEWTEST
{
protected:
    // The shipped packs in the test's folder, listed and activated as the start does, with
    // english_m1_us the current voice. The guidance's voice tables come from the
    // configuration folder.
    void LoadShippedPacks()
    {
        // The folders must exist before the archives are copied, because copy_file does not create
        // them.
        for (const char* szFolder : {"/lang", "/voice"})
            std::filesystem::create_directories(sDir + szFolder);
        std::filesystem::copy(ZQ_APP_DIR "/config", sDir + "/config",
                              std::filesystem::copy_options::recursive);
        for (const char* szFile :
             {"lang/english_us.zip", "voice/english_m1_us.zip", "voice/english_f1_us.zip"})
            std::filesystem::copy_file(std::string(ZQ_APP_DIR "/") + szFile, sDir + "/" + szFile);
        // The empty configuration from SetUp is replaced by one that fills its lists from the
        // folder through Load, so the copying above has to be finished by now.
        delete theLanguageCfg;
        theLanguageCfg = new LANGUAGECFG;
        theLanguageCfg->SetLanguageKey("english US");
        // Load and ActivateVoice answer 1 for success. The ASSERT macros return without a value,
        // so a helper that uses them must be void, and a failure leaves this helper only, not the
        // test that called it.
        ASSERT_EQ(theLanguageCfg->Load(), 1) << AsciiNarrow(theLanguageCfg->GetErrorText());
        ASSERT_EQ(theLanguageCfg->lVoices.GetCount(), 2);
        // The key is set before ActivateVoice, which takes no argument and works on the current
        // voice.
        theLanguageCfg->SetVoiceKey("english_m1_us");
        ASSERT_EQ(theLanguageCfg->ActivateVoice(), 1);
    }
    // Chooses the female voice in the voice list, as OK on the voice screen does.
    void ChooseTheFemaleVoice()
    {
        Run({"0 VOICEMODEL_ATTACH lb"});
        // The row is looked up by its full text, two lines joined by a line feed, so the test does
        // not depend on the order in which the voices were listed.
        const int nFemale = pList->GetModel()->FindText(u"English (US)\nfemale - Female");
        ASSERT_GE(nFemale, 0);
        pList->SetSelection(nFemale);
        Run({"0 VOICEMODEL_SELECT lb, 1"});
    }
};

// An output that takes every format and plays nothing.
class QUIETOUTPUT : public AUDIODEVICE
{
public:
    // The fill callback is dropped, so no audio thread ever asks for sound. In a test with this
    // output the sound system moves on only when Update is called.
    int Open(const AUDIOFORMAT*, int, AUDIOFILL, void*) override { return AUDIODEVICE_OK; }
    void Close() override {}
    void Lock() override {}
    void Unlock() override {}
    void Pause() override {}
    void Start() override {}
};

// A clock that the test moves by hand, in milliseconds. It lets three seconds of silence pass
// without waiting.
uint32_t nSoundNow = 1000;
uint32_t SoundTicks()
{
    return nSoundNow;
}

// A voice chosen after the output closed for silence speaks its own prompts, not the
// previous voice's that the sound system had decoded.
TEST_F(SHIPPEDPACKS, AVoiceChosenAfterSilenceSpeaksItsOwnPrompts)
{
    // The clock and the device factory are put in place before the sound system is made, so that
    // it opens the quiet output and counts time by nSoundNow from the beginning.
    LoadShippedPacks();
    ZQOSSetTickSource(SoundTicks);
    SOUNDMIXER::pfnMakeDevice = []() -> AUDIODEVICE* { return new QUIETOUTPUT; };
    // The destructor cleans up on every way out, including the early return of a failed ASSERT.
    // The sound system is deleted first, while its clock and device factory are still installed.
    struct SOUNDDONE {
        ~SOUNDDONE()
        {
            delete theSoundSystem;
            theSoundSystem = nullptr;
            SOUNDMIXER::pfnMakeDevice = nullptr;
            ZQOSSetTickSource(nullptr);
        }
    } done;
    theSoundSystem = new SOUNDSYSTEM(nullptr);
    ASSERT_TRUE(theSoundSystem->bDeviceOpen);
    SOUNDSAMPLE* pOld = theSoundSystem->LoadSample("turn_right", nullptr);
    ASSERT_NE(pOld, nullptr);
    // The frame count is kept as a number because the sample must not be used later: changing the
    // voice empties the cache it came from.
    const int nOldFrames = pOld->nFrames;
    // The first Update notes the silence at 1000. The clock then goes to 4001, which is 3001 ms
    // later and just over the three seconds, and the second Update closes the output.
    theSoundSystem->Update();
    nSoundNow += 3001;
    theSoundSystem->Update();
    ASSERT_FALSE(theSoundSystem->bActive) << "three seconds of silence close the output";
    ChooseTheFemaleVoice();
    ASSERT_STREQ(theLanguageCfg->GetVoiceKey(), "english_f1_us");
    // Samples are asked for by name, and both voices have a "turn_right". An entry left in the
    // cache would answer the next LoadSample with the old voice's recording, so the cache has to
    // be emptied even while the output is closed.
    EXPECT_EQ(theSoundSystem->lSampleCache.GetCount(), 0);
    SOUNDSAMPLE* pNew = theSoundSystem->LoadSample("turn_right", nullptr);
    ASSERT_NE(pNew, nullptr);
    EXPECT_NE(pNew->nFrames, nOldFrames) << "the female voice's prompt is another recording";
}

// The good case beside AVanishedVoicePackKeepsThePreviousVoice: the archive opens, so the key
// changes, the registry gets it, and the current voice's reader delivers its files.
TEST_F(SHIPPEDPACKS, SwitchingToTheSecondShippedVoiceMakesItCurrentAndStoresIt)
{
    LoadShippedPacks();
    ChooseTheFemaleVoice();
    EXPECT_STREQ(theLanguageCfg->GetVoiceKey(), "english_f1_us");
    EXPECT_STREQ(theLanguageCfg->GetCurrentVoice()->szTestSound, "turn_right");
    char szStored[64] = "";
    ASSERT_TRUE(ZQRegGetStringA(u"voice", szStored, 63));
    EXPECT_STREQ(szStored, "english_f1_us");
    // The new voice's samples are the ones read now.
    BYTE* pData = nullptr;
    int nSize = 0;
    // ReadFile answers 1 for success and hands over a buffer that the caller frees with delete[].
    // The size is a separate variable, so it can still be checked after that.
    ASSERT_EQ(theLanguageCfg->GetCurrentVoice()->FileReader.ReadFile(u"audio/turn_right.ogg",
                                                                     &pData, &nSize),
              1);
    delete[] pData;
    EXPECT_GT(nSize, 0);
}

// The developer's voice test of "sys.txt" runs over the new voice once it is chosen.
TEST_F(SHIPPEDPACKS, ChoosingAVoiceRunsTheVoiceTestOfSysTxt)
{
    LoadShippedPacks();
    // The voice test keeps a state between runs. It is reset before this test so that an earlier
    // run has no effect, and again afterwards for the tests that follow.
    MainView::ResetVoiceTest();
    theSysIni = new ZQINIREAD;
    // The path is put in quotes inside the ini text and points at a fixture in the source tree,
    // not at the test's own folder.
    const std::string sIni = std::string("[debug]\ntestitiner = \"") + ZQ_SOURCE_DIR +
                             "/tests/src/view/fixtures/voicetest.csv\"\n";
    ASSERT_TRUE(theSysIni->Parse(sIni.c_str()));
    // Loads the guidance's voice tables, which LoadShippedPacks has copied with the configuration
    // folder, before the voice is chosen and the test itinerary runs.
    pView->GetRoutePlanner()->itiner->itinerConfig.LoadVoiceCommands(-1);
    ZQSetProgramFolder((sDir + "/").c_str()); // as the program's own folder is named
    ChooseTheFemaleVoice();
    // The settings are removed before the result file is checked, so a failed ASSERT on that file
    // does not leave them to later tests.
    delete theSysIni;
    theSysIni = nullptr;
    MainView::ResetVoiceTest();
    std::ifstream in(sDir + "/sound_sample.txt");
    std::string sHead, sLine;
    ASSERT_TRUE(std::getline(in, sHead)) << "the voice test did not run";
    // The result begins with the key of the voice in brackets. The new key shows that the test ran
    // after the switch and not with the voice current before.
    EXPECT_EQ(sHead, "[english_f1_us]");
    int nLines = 0;
    while (std::getline(in, sLine))
        nLines++;
    EXPECT_GT(nLines, 0);
}

// "Test" tapped twice before the sound pump took the first sentence: both sentences are read
// from the voice pack when the pump takes them, the first through what its tap left behind.
TEST_F(SHIPPEDPACKS, TestTappedTwiceSpeaksBothSentences)
{
    // Unlike the silence test above, this one sets no clock and no device factory; the sound
    // system is built from ini settings that name a capture file.
    LoadShippedPacks();
    ZQINIREAD ini;
    ASSERT_TRUE(ini.Parse("[debug]\nsound_capture = \"testvoice.wav\"\n"));
    theSoundSystem = new SOUNDSYSTEM(&ini);
    // Deletes the sound system on every way out, a failed ASSERT included. It is declared after
    // the ini object and so is destroyed before it.
    struct SOUNDDONE {
        ~SOUNDDONE()
        {
            delete theSoundSystem;
            theSoundSystem = nullptr;
        }
    } done;
    ASSERT_NE(theSoundSystem->pMixer, nullptr);
    theSoundSystem->Update(); // silence: the last prompt ended now
    // This test runs on real time, so a short real pause is needed to place the taps later than
    // the end of silence that Update has just noted.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Run({"0 VOICEMODEL_PLAYTESTVOICE"});
    Run({"0 VOICEMODEL_PLAYTESTVOICE"});
    // The expected number comes from the pack's own test sentence, through the splitter the view
    // offers, so another sentence in the pack does not break the test.
    const int nWords =
        int(MainViewSplitTestSentence(theLanguageCfg->GetCurrentVoice()->szTestSound).size());
    ASSERT_GT(nWords, 0);
    // Each tap queues the whole sentence: with one word that is 2 entries, with three words 6. The
    // next Update takes all of them at once.
    EXPECT_EQ(theSoundSystem->lVoiceQueue.GetCount(), 2 * nWords);
    theSoundSystem->Update();
    EXPECT_EQ(theSoundSystem->lVoiceQueue.GetCount(), 0);
    // The second sentence finds its words already in the cache, so the count is that of one
    // sentence and not of two. This holds as long as the sentence does not repeat a word.
    EXPECT_EQ(theSoundSystem->lSampleCache.GetCount(), nWords) << "each word read once, shared";
}

// Words are separated by runs of blanks. Blanks at the start or end give no empty word, and a text
// of nothing but blanks gives an empty list.
TEST_F(PACKCOMMANDS, TestSentenceWords)
{
    const struct {
        const char* szSentence;
        std::vector<std::string> aWords;
    } aCases[] = {
        {"turn_left  now", {"turn_left", "now"}},
        {"turn_left now ", {"turn_left", "now"}},
        {" one", {"one"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(MainViewSplitTestSentence(c.szSentence), c.aWords) << c.szSentence;
    // An overlong word is cut to its first 127 characters and the rest is dropped, not passed on
    // as further words. The three results show that "b" after it is still found.
    std::string sLong(300, 'w');
    std::vector<std::string> aCut = MainViewSplitTestSentence(("a " + sLong + " b").c_str());
    ASSERT_EQ(aCut.size(), 3u);
    EXPECT_EQ(aCut[1], std::string(127, 'w'));
}

// Saving a country that is already in the history moves it to the front and adds no second entry:
// DEU, AUT, DEU leaves DEU, AUT.
TEST_F(PACKCOMMANDS, CountryHistoryKeepsOneEntryPerCountry)
{
    TextVar("vSelectedCountryCode", "");
    Run({"0 FINDCOUNTRY_SAVE_COUNTRYDATA \"DEU\"", "0 FINDCOUNTRY_SAVE_COUNTRYDATA \"AUT\"",
         "0 FINDCOUNTRY_SAVE_COUNTRYDATA \"DEU\""});
    ASSERT_EQ(theState->pCountryHistory->GetCount(), 2);
    Run({"0 ATTACHCOUNTRYHISTMODEL lb"});
    ASSERT_EQ(pList->GetModel()->GetCount(), 2);
    EXPECT_EQ(pList->GetSelection(), 0);
    // The command copies the code of the selected row into vSelectedCountryCode, a variable it
    // finds by that fixed name, so the test has to create it first.
    Run({"0 STORE_COUNRYCODE_SELECTED_HISTMODEL lb"});
    EXPECT_STREQ(pView->FindVar("vSelectedCountryCode")->szValue, "DEU") << "the newest first";
    pList->SetSelection(1);
    Run({"0 STORE_COUNRYCODE_SELECTED_HISTMODEL lb"});
    EXPECT_STREQ(pView->FindVar("vSelectedCountryCode")->szValue, "AUT");
}

// Attaches one model after another to the same list, so each step also shows that a new model
// takes the place of the one before.
TEST_F(PACKCOMMANDS, ListsAttachAndTheSettingsListKeepsItsModelWhenAsked)
{
    Run({"0 ALTLANGMODEL_ATTACH lb"});
    EXPECT_EQ(pList->GetModel()->GetCount(), 19);
    Run({"0 ADVLISTPARAMS_ATTACH_MODEL lb, 0"});
    ZQUILISTMODEL* pAdv = pList->GetModel();
    ASSERT_NE(dynamic_cast<ADVLISTPARAMSMODEL*>(pAdv), nullptr);
    // With 1 as the last argument a settings model already on the list is kept. Comparing the
    // pointers shows that it is the same object, not an equal new one.
    Run({"0 ADVLISTPARAMS_ATTACH_MODEL lb, 1"});
    EXPECT_EQ(pList->GetModel(), pAdv);
    Run({"0 ATTACHSELECTIONMODEL lb"});
    EXPECT_EQ(pList->GetModel()->GetCount(), 9);
    Run({"0 DROPCOUNTRYMODEL lb"});
    EXPECT_EQ(pList->GetModel(), nullptr);
    // The last argument reaches the model as bNight, so 1 asks for the night schemes.
    Run({"0 ATTACHCOLORPROFILEMODEL lb, 1"});
    auto* pSchemes = dynamic_cast<COLORPROFILELISTMODEL*>(pList->GetModel());
    ASSERT_NE(pSchemes, nullptr);
    EXPECT_EQ(pSchemes->bNight, 1);
    EXPECT_EQ(pSchemes->GetCount(), 1); // no "scheme" folder: the default alone
}

// Adds what the map and user-database commands need: map files opened from the test's folder, the
// widgets of the map information, and small SQLite files.
class MAINTENANCECOMMANDS : public PACKVIEWTEST
{
protected:
    void TearDown() override
    {
        // The list lets go of its model before the map database is deleted, as a map list model
        // shows that database's files. ResetDebugOptions takes back the "mapstat" switch that one
        // test turns on.
        if (pList)
            pList->SetModel(nullptr);
        delete pDb;
        theGeoDB = nullptr;
        ResetDebugOptions();
        PACKVIEWTEST::TearDown();
    }
    // A map database (theGeoDB while it lives) of map files written into the test's folder,
    // and the normaliser tables the map list sorts its rows with.
    void OpenMaps(const std::vector<std::string>& aPaths)
    {
        // A test may call this more than once, as the broken-network test does in its loop.
        // Folders that exist are accepted and the tables are copied over the earlier ones.
        std::filesystem::create_directories(sDir + "/config");
        for (const char* szTable : {"charmap.txt", "separators.txt", "collation.txt"})
            std::filesystem::copy_file(std::string(ZQ_APP_DIR "/config/") + szTable,
                                       sDir + "/config/" + szTable,
                                       std::filesystem::copy_options::overwrite_existing);
        pDb = new GEODB;
        // 8 << 20 is 8,388,608 bytes, a cache of 8 MiB.
        pDb->InitCache(8 << 20);
        for (size_t i = 0; i < aPaths.size(); i++) {
            const auto nSize = std::filesystem::file_size(aPaths[i]);
            // Widens the path one char at a time, which is right for ASCII paths only.
            const std::u16string sWide(aPaths[i].begin(), aPaths[i].end());
            // Files get the numbers 0, 1, 2 in the order of aPaths, and AddDBFile must answer with
            // the same number. Tests use it later as the file's index, as in
            // MainViewMapStatistics(pDb, 0, ...).
            ASSERT_EQ(pDb->AddDBFile(sWide.c_str(), 0, DWORD(nSize), int(i)), int(i));
        }
    }
    // Writes each map file of the network as graph0.tzq, graph1.tzq and so on, and returns the
    // paths for OpenMaps. A second call in the same test writes to the same names.
    std::vector<std::string> WriteGraph(const ROADGRAPH& g)
    {
        std::vector<std::string> aPaths;
        std::vector<MAPBYTES> aFiles = g.Write();
        for (size_t i = 0; i < aFiles.size(); i++) {
            aPaths.push_back(sDir + "/graph" + std::to_string(i) + ".tzq");
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement and complete before a database opens it.
            std::ofstream(aPaths.back(), std::ios::binary)
                .write(reinterpret_cast<const char*>(aFiles[i].data()),
                       std::streamsize(aFiles[i].size()));
        }
        return aPaths;
    }
    // The map information's picture and its eight texts t0 to t7, members of the screen.
    void InfoWidgets()
    {
        // Each widget becomes a child of the layer and is also registered with the view, so that
        // script lines can refer to it by name. The texts are kept in aTexts in the order of their
        // names.
        auto* pPicture = new ZQUI_VECTOR_SPRITE(pLayer);
        pPicture->SetName("spr");
        pLayer->AddChild(pPicture);
        pView->RegisterWidget(pPicture);
        for (int i = 0; i < 8; i++) {
            auto* pText = new ZQUI_VECTOR_TEXT(pLayer);
            pText->SetName(("t" + std::to_string(i)).c_str());
            pLayer->AddChild(pText);
            pView->RegisterWidget(pText);
            aTexts.push_back(pText);
        }
    }
    // Returns t4 to t7, the four lines that hold either the licence or, with "mapstat" on, the
    // statistics. The texts before them are title, release, file name and size.
    std::vector<std::string> InfoLines()
    {
        std::vector<std::string> a;
        for (int i = 4; i < 8; i++)
            a.push_back(AsciiNarrow(aTexts[size_t(i)]->GetText()));
        return a;
    }
    // Made by OpenMaps and deleted in TearDown. A test that deletes it earlier must set it to
    // null, or it would be deleted twice.
    GEODB* pDb = nullptr;
    std::vector<ZQUI_VECTOR_TEXT*> aTexts;
    // An SQLite file with the settings table, as the user database has it.
    void UserDb(const std::string& sName, const char* szValue)
    {
        // This local is the SQLite handle and hides the fixture's map database of the same name.
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open((sDir + "/" + sName).c_str(), &pDb), SQLITE_OK);
        // The value is pasted between single quotes into the SQL text, so callers must not pass
        // one that contains a quote.
        std::string sSql = "CREATE TABLE SETTINGS_V1 (F1 INTEGER, DATA BLOB);"
                           "INSERT INTO SETTINGS_V1 VALUES (1, '" +
                           std::string(szValue) + "');";
        ASSERT_EQ(sqlite3_exec(pDb, sSql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        // Closing the handle finishes the file, so the commands under test find it complete and
        // not in use.
        sqlite3_close(pDb);
    }
};

TEST_F(MAINTENANCECOMMANDS, SizeTexts)
{
    // Groups of three digits are set apart by commas, and zeros inside a group stay: 2000005
    // becomes "2,000,005". Below 1000 there is no comma.
    const struct {
        int64_t n;
        const char* szText;
    } aCases[] = {{999, "999 bytes"},
                  {1000, "1,000 bytes"},
                  {2000005, "2,000,005 bytes"},
                  {0, "0 bytes"},
                  {123456789, "123,456,789 bytes"}};
    for (const auto& c : aCases) {
        char16_t aText[64];
        MainViewFormatSize(c.n, aText, 64);
        EXPECT_EQ(AsciiNarrow(aText), c.szText);
    }
}

// A marker is taken as it is when it has 1 to 65 characters, all of them letters, digits, '_' or
// '-'. Otherwise the name becomes "ZERV", so path separators, dots, blanks and percent signs never
// reach the picture name.
TEST_F(MAINTENANCECOMMANDS, PictureMarkerIsAPlainNameElseZerv)
{
    const struct {
        const char16_t* pMarker;
        const char* szName;
    } aCases[] = {{u"", "ZERV"},         {u"flag_deu", "flag_deu"},
                  {u"A-Z_09", "A-Z_09"}, {u"../../etc/passwd", "ZERV"},
                  {u"a b", "ZERV"},      {u"x.bmp", "ZERV"},
                  {u"%s%s", "ZERV"}};
    for (const auto& c : aCases) {
        char szOut[80];
        MainViewPictureMarker(c.pMarker, szOut, sizeof szOut);
        EXPECT_STREQ(szOut, c.szName) << AsciiNarrow(c.pMarker);
    }
    // 65 characters pass and 66 do not. The buffer of 80 would hold both, so the limit tested is
    // the function's own and not the size of the output.
    std::u16string s65(65, u'm'), s66(66, u'm');
    char szOut[80];
    MainViewPictureMarker(s65.c_str(), szOut, sizeof szOut);
    EXPECT_EQ(std::string(szOut), std::string(65, 'm'));
    MainViewPictureMarker(s66.c_str(), szOut, sizeof szOut);
    EXPECT_STREQ(szOut, "ZERV");
}

// Restore is given a failure script only; its success shows in restart code 3. The other codes in
// these tests are 1 for a language change and 2 for the factory reset.
TEST_F(MAINTENANCECOMMANDS, BackupThenRestoreAsksForRestartCodeThree)
{
    UserDb("Zerv.db", "current");
    IntVar("vOk", 0);
    IntVar("vFailed", 0);
    BuildScript(pView, "sc_ok", {"0 vOk.SET 1"});
    BuildScript(pView, "sc_failed", {"0 vFailed.SET 1"});
    Run({"0 USERDB_RESTORE sc_failed"});
    EXPECT_EQ(pView->FindVar("vFailed")->nValue, 1) << "no backup yet";
    EXPECT_EQ(theShell.nRestartCode, 0);
    Run({"0 USERDB_BACKUP sc_ok, sc_failed"});
    EXPECT_EQ(pView->FindVar("vOk")->nValue, 1);
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv_backup.db"), ZQReadFileText(sDir + "/Zerv.db"));
    // The first restore has set this to 1, so it must be cleared before the second one can show
    // that it did not fail.
    pView->FindVar("vFailed")->SetInteger(0);
    Run({"0 USERDB_RESTORE sc_failed"});
    EXPECT_EQ(pView->FindVar("vFailed")->nValue, 0);
    EXPECT_EQ(theShell.nRestartCode, 3);
}

TEST_F(MAINTENANCECOMMANDS, ADamagedBackupIsNotRestored)
{
    UserDb("Zerv.db", "current");
    // The backup exists this time but is no SQLite file. Restore must look at the content, run the
    // failure script and leave the restart code at 0.
    std::ofstream(sDir + "/Zerv_backup.db") << "not a database at all";
    IntVar("vFailed", 0);
    BuildScript(pView, "sc_failed", {"0 vFailed.SET 1"});
    Run({"0 USERDB_RESTORE sc_failed"});
    EXPECT_EQ(pView->FindVar("vFailed")->nValue, 1);
    EXPECT_EQ(theShell.nRestartCode, 0);
}

TEST_F(MAINTENANCECOMMANDS, FailedBackupKeepsTheOldOneAndRunsItsScript)
{
    // Any text will do as the old backup, since the test only compares it afterwards. A backup
    // that removed or emptied the target before finding its source would fail here.
    std::ofstream(sDir + "/Zerv_backup.db") << "old backup";
    IntVar("vOk", 0);
    IntVar("vFailed", 0);
    BuildScript(pView, "sc_ok", {"0 vOk.SET 1"});
    BuildScript(pView, "sc_failed", {"0 vFailed.SET 1"});
    Run({"0 USERDB_BACKUP sc_ok, sc_failed"}); // there is no user database to copy
    EXPECT_EQ(pView->FindVar("vFailed")->nValue, 1);
    EXPECT_EQ(pView->FindVar("vOk")->nValue, 0);
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv_backup.db"), "old backup");
}

TEST_F(MAINTENANCECOMMANDS, FactoryResetRestartsWithCodeTwoAndInfoCommandsAnswer)
{
    // All three start at 5, so the zeros checked below must have been written by the commands.
    IntVar("vHas", 5);
    IntVar("vCount", 5);
    IntVar("vUpdate", 5);
    Run({"0 ATTACHSELECTIONMODEL lb", "0 HASFILEINFO lb, vHas",
         "0 GET_INVALID_VERSION_MAP_COUNT vCount", "0 QUERY_UPDATE_AVAILABLE vUpdate"});
    EXPECT_EQ(pView->FindVar("vHas")->nValue, 0) << "no open maps";
    EXPECT_EQ(pView->FindVar("vCount")->nValue, 0);
    EXPECT_EQ(pView->FindVar("vUpdate")->nValue, 0);
    Run({"0 FACTORY_RESET"});
    EXPECT_EQ(theShell.nRestartCode, 2);
}

TEST_F(MAINTENANCECOMMANDS, PanelsWithoutAMatchingWordAreHidden)
{
    // The braces set every other member of the panel to zero, so a case differs only in its words
    // and its hidden flag.
    auto Panel = [](const char* szWords, int bHide) {
        ZQUIKEYPANEL p{};
        p.sLang = szWords;
        p.bHide = bHide;
        return p;
    };
    std::vector<ZQUIKEYPANEL> lPanels = {
        Panel("english,german", 0),    // begins the language key
        Panel("ENG", 0),               // any case
        Panel("french", 0),            // no match
        Panel("cyrillic, rus", 0),     // found in a map's info word
        Panel("\"greek, modern\"", 0), // a quoted field stays whole
        Panel("", 0),                  // no words: kept
        Panel("french", 1),            // already hidden
        Panel("englishman", 0),        // longer than the key's start
    };
    // A panel stays when one of its comma-separated words begins the language key or occurs in a
    // map's info word. "eng" begins "english US", "englishman" does not, and "rus" is found in
    // "maps of rus". The filter only hides: a panel already hidden stays hidden.
    MainViewFilterPanels(&lPanels, "english US", {"maps of rus"});
    // Same order as lPanels, 1 for hidden.
    const int aHidden[] = {0, 0, 1, 0, 1, 0, 1, 1};
    for (size_t i = 0; i < lPanels.size(); i++)
        EXPECT_EQ(lPanels[i].bHide, aHidden[i]) << lPanels[i].sLang;
}

// OpenMaps is not called here. The list must still get a model, one with no rows, and the
// information query must answer 0.
TEST_F(MAINTENANCECOMMANDS, TheMapListAttachesWithoutMaps)
{
    IntVar("vHas", 5);
    Run({"0 ATTACHMAPLISTMODEL lb", "0 HASFILEINFO lb, vHas"});
    ASSERT_NE(pList->GetModel(), nullptr);
    EXPECT_EQ(pList->GetModel()->GetCount(), 0);
    EXPECT_EQ(pView->FindVar("vHas")->nValue, 0);
}

TEST_F(MAINTENANCECOMMANDS, TheDemoMapsInformation)
{
    // The shipped demo map is opened at its own place, not copied, so the file name shown is
    // ZQ_DEMO_MAP itself.
    OpenMaps({ZQ_DEMO_MAP});
    InfoWidgets();
    IntVar("vHas", 0);
    Run({"0 ATTACHMAPLISTMODEL lb", "0 HASFILEINFO lb, vHas",
         "0 SHOWFILEINFO lb, spr, t0, t1, t2, t3, t4, t5, t6, t7"});
    EXPECT_EQ(pView->FindVar("vHas")->nValue, 1);
    ASSERT_EQ(pList->GetModel()->GetCount(), 1);
    EXPECT_EQ(AsciiNarrow(aTexts[2]->GetText()), ZQ_DEMO_MAP) << "the file name";
    char16_t aSize[64];
    // The expected size is taken from the file on disk, so the test follows the demo map when that
    // is replaced. The formatting itself is covered by SizeTexts.
    MainViewFormatSize(int64_t(std::filesystem::file_size(ZQ_DEMO_MAP)), aSize, 64);
    EXPECT_EQ(AsciiNarrow(aTexts[3]->GetText()), AsciiNarrow(aSize));
    // The map's name is the title and the row's first line; the licence has lines of its own.
    std::u16string sRow = pList->GetModel()->GetItemText(0);
    EXPECT_EQ(AsciiNarrow(sRow.c_str()), "Liechtenstein\nOpenStreetMap 2026.12");
    EXPECT_EQ(AsciiNarrow(aTexts[0]->GetText()), "Liechtenstein");
    EXPECT_EQ(AsciiNarrow(aTexts[1]->GetText()), "OpenStreetMap 2026.12");
    // The texts are compared after AsciiNarrow, which is why the expected licence line contains a
    // question mark.
    EXPECT_EQ(InfoLines(), (std::vector<std::string>{"Map data ? OpenStreetMap contributors",
                                                     "Licence: ODbL 1.0", "", ""}))
        << "no statistics without mapstat";
}

// The statistics of a small network, counted by hand: a motorway and a trunk road on the
// base level, one road on the main-road level, with a POI table-free map.
TEST_F(MAINTENANCECOMMANDS, MapStatisticsOfAHandCountedNetwork)
{
    ROADGRAPH g;
    // The areas made with 0 and 1 are counted on the base level, the one made with 4 under r2.
    // That gives 2, 1 and 0 in the first line.
    int a0 = g.AddArea(0), a1 = g.AddArea(1), a4 = g.AddArea(4);
    int j0 = g.AddJunction(a0, 0, 0), j1 = g.AddJunction(a0, 3000, 0),
        j2 = g.AddJunction(a0, 3000, 2500), j3 = g.AddJunction(a1, 6000, 2500),
        j4 = g.AddJunction(a4, 0, 100), j5 = g.AddJunction(a4, 4000, 100);
    // A segment with nFow 1 must have a speed limit and, on the base level, the lowest category,
    // or the statistics end the program. The trunk road below has category 1 and therefore another
    // nFow.
    RGSEGMENT motorway;
    motorway.nFrom = j0, motorway.nTo = j1, motorway.nFow = 1, motorway.nSpeed = 120;
    g.AddSegment(motorway);
    RGSEGMENT trunk;
    trunk.nFrom = j1, trunk.nTo = j2, trunk.nCategory = 1, trunk.nFow = 2;
    g.AddSegment(trunk);
    RGSEGMENT secondary;
    secondary.nFrom = j2, secondary.nTo = j3, secondary.nLength = 3000;
    g.AddSegment(secondary);
    RGSEGMENT main;
    main.nFrom = j4, main.nTo = j5, main.nLength = 4000;
    g.AddSegment(main);
    OpenMaps(WriteGraph(g));
    ASSERT_EQ(pDb->lDBFiles.GetCount(), 1);
    std::u16string aLines[4];
    // The second argument is the file's number in the database, and the four lines are filled in
    // the order checked below.
    MainViewMapStatistics(pDb, 0, aLines);
    // Base level: three areas, the motorway, trunk and secondary (3 + 2.5 + 3 km); r2: one
    // area with its road (4 km); the secondary's far end lies in the second area.
    EXPECT_EQ(AsciiNarrow(aLines[0].c_str()), "2 total area r2 1 r3 0");
    // The base level adds up to 3 + 2.5 + 3 = 8.5 km and is printed as 8, in whole kilometres.
    EXPECT_EQ(AsciiNarrow(aLines[1].c_str()), "8 km road r2 4 r3 0");
    EXPECT_EQ(AsciiNarrow(aLines[2].c_str()), "0 POI 0 COS r2 0+0 r3 0+0");
    // Base level: junctions j0 to j3 and three segments, 4/3. r2: j4 and j5 with the one main
    // road, 2/1.
    EXPECT_EQ(AsciiNarrow(aLines[3].c_str()), "4/3 junc/seg r2 2/1 r3 0/0");

    // With "mapstat" on, the information's four lines are the statistics.
    GetDebugOptions()->mapstat = 1;
    // The widgets are needed only from here on, as the call above fills plain strings. The command
    // must show those same four lines in t4 to t7.
    InfoWidgets();
    Run({"0 ATTACHMAPLISTMODEL lb", "0 SHOWFILEINFO lb, spr, t0, t1, t2, t3, t4, t5, t6, t7"});
    std::vector<std::string> aShown = InfoLines();
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(aShown[size_t(i)], AsciiNarrow(aLines[i].c_str()));
}

TEST_F(MAINTENANCECOMMANDS, MapStatisticsOfTheDemoMapAddUp)
{
    OpenMaps({ZQ_DEMO_MAP});
    DECODEHELPER* pHelper = pDb->GetDecodeHelper(0);
    ASSERT_NE(pHelper, nullptr);
    // The level ends are running totals: entry 3 closes the base level, and the last entry is the
    // number of all areas in the file.
    const int nBase = pHelper->anLevelEnd[3], nAll = pHelper->anLevelEnd[TREELEVELS - 1];
    // The helper came from the database and is given back as soon as the two numbers are copied.
    pDb->ReleaseObject(pHelper);
    std::u16string aLines[4];
    MainViewMapStatistics(pDb, 0, aLines);
    int nAreas[3] = {}, nKm[3] = {}, nPoi[3] = {}, nCos[3] = {}, nJunc[3] = {}, nSeg[3] = {};
    // sscanf answers with the number of fields it read. Asking for all of them also checks the
    // wording between the numbers, since reading stops at the first difference.
    ASSERT_EQ(sscanf(AsciiNarrow(aLines[0].c_str()).c_str(), "%d total area r2 %d r3 %d", &nAreas[0],
                     &nAreas[1], &nAreas[2]),
              3);
    ASSERT_EQ(sscanf(AsciiNarrow(aLines[1].c_str()).c_str(), "%d km road r2 %d r3 %d", &nKm[0], &nKm[1],
                     &nKm[2]),
              3);
    // The POI and COS numbers alternate, so each level's pair is read into the same index of the
    // two arrays.
    ASSERT_EQ(sscanf(AsciiNarrow(aLines[2].c_str()).c_str(), "%d POI %d COS r2 %d+%d r3 %d+%d", &nPoi[0],
                     &nCos[0], &nPoi[1], &nCos[1], &nPoi[2], &nCos[2]),
              6);
    ASSERT_EQ(sscanf(AsciiNarrow(aLines[3].c_str()).c_str(), "%d/%d junc/seg r2 %d/%d r3 %d/%d",
                     &nJunc[0], &nSeg[0], &nJunc[1], &nSeg[1], &nJunc[2], &nSeg[2]),
              6);
    EXPECT_EQ(nAreas[0], nBase);
    // Every area belongs to exactly one of the three groups, so their sum must be the total kept
    // in the map itself.
    EXPECT_EQ(nAreas[0] + nAreas[1] + nAreas[2], nAll);
    // Liechtenstein's roads: some hundreds of kilometres, thousands of junctions, its POIs.
    EXPECT_GT(nKm[0], 100);
    EXPECT_GT(nJunc[0], 1000);
    // A segment has two ends, so a network in which every junction has a road has at least half as
    // many segments as junctions.
    EXPECT_GT(nSeg[0], nJunc[0] / 2);
    EXPECT_GT(nPoi[0] + nCos[0], 0);
}

// A network that breaks one of its rules ends the program with the rule's text.
TEST_F(MAINTENANCECOMMANDS, MapStatisticsEndTheProgramOnABrokenNetwork)
{
    // Each case breaks one rule. The first has nFow 1 with category 1, the second nFow 1 with
    // speed 0. The rule texts are regular expressions, so the "||" in the first is escaped.
    const struct {
        int nCategory, nFow, nSpeed;
        const char* szRule;
    } aCases[] = {
        {1, 1, 50, "real_class_0 \\|\\| r2r3 \\|\\| pSeg->pRule->FOW!=1"},
        {0, 1, 0, "pSeg->pRule->Num_SpeedLimit>0"},
    };
    for (const auto& c : aCases) {
        ROADGRAPH g;
        int a0 = g.AddArea(0);
        RGSEGMENT road;
        road.nFrom = g.AddJunction(a0, 0, 0), road.nTo = g.AddJunction(a0, 2000, 0);
        road.nCategory = c.nCategory, road.nFow = c.nFow, road.nSpeed = c.nSpeed;
        g.AddSegment(road);
        OpenMaps(WriteGraph(g));
        std::u16string aLines[4];
        // The statement runs in a child process, and its error output must match the rule. The
        // test's own process goes on, with pDb still open.
        EXPECT_DEATH(MainViewMapStatistics(pDb, 0, aLines), c.szRule);
        // The database is closed before the next round writes graph0.tzq again and OpenMaps puts a
        // new object into pDb. The null pointers keep TearDown from deleting the last one a second
        // time.
        delete pDb;
        pDb = nullptr;
        theGeoDB = nullptr;
    }
}

} // namespace packcommands_test
