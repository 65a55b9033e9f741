// Walks over the bundled skins as a user would make them (skinwalking.h): every state a skin
// holds must be reached without a fatal end. Whatever states a skin holds are walked, so the
// walk grows with the skin; "missing_audio.txt" tells whether a voice lacks a sample.
#include "tests/src/view/skinwalking.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/tools/zqiniread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace skinwalking;

class SKINWALK : public SKINWALKING
{
};

// The states a list row, the route menu's new-POI button or a key enters are reached too: the find
// pages after the place, the new POI at the cursor, the volume over the map.
TEST_F(SKINWALK, EveryStateOfTheMainSkinIsReached)
{
    OpenMain("ui/", 240, 320);
    std::set<std::string> aReached = Walk();
    EXPECT_EQ(theShell.nRestartCode, 0);
    ExpectEveryStateReached(aReached);
    for (const char* sz :
         {"st_display_settings", "st_gps_settings", "st_gps_status", "st_units_settings",
          "st_clock_settings", "st_sound_settings", "st_device_settings", "st_find_street",
          "st_find_house", "st_find_cross", "st_find_done", "st_addptaspoi", "st_quickvolume"})
        EXPECT_EQ(aReached.count(sz), 1u) << sz;
    EXPECT_TRUE(aFatal.empty()) << aFatal.front();
    // The voice tables were loaded when the screen opened and again for every voice chosen:
    // the bundled voices have every sample they name.
    EXPECT_EQ(access((sDir + "/missing_audio.txt").c_str(), F_OK), 0);
    EXPECT_EQ(MissingAudio(), "");
}

// The layout on its side holds the same states, and each is reached as upright.
TEST_F(SKINWALK, EveryStateOfTheLandscapeSkinIsReached)
{
    OpenMain("ui/", 240, 320);
    std::set<std::string> aUpright = StateNames();
    theState->UnregisterSettings(pView);
    delete pView;
    pView = nullptr;

    OpenMain("uil/", 320, 240);
    EXPECT_EQ(StateNames(), aUpright);
    std::set<std::string> aReached = Walk();
    EXPECT_EQ(theShell.nRestartCode, 0);
    ExpectEveryStateReached(aReached);
    EXPECT_TRUE(aFatal.empty()) << aFatal.front();
    EXPECT_EQ(MissingAudio(), "");
}

// The start-language screen, upright and on its side: OK goes on with the start.
TEST_F(SKINWALK, EveryStateOfTheLanguageSkinsIsReached)
{
    struct {
        const char* szFolder;
        int nWidth, nHeight;
    } aSkins[] = {{"ui/", 240, 320}, {"uil/", 320, 240}};
    for (const auto& skin : aSkins) {
        SCOPED_TRACE(skin.szFolder);
        OpenLanguage(skin.szFolder, skin.nWidth, skin.nHeight);
        ExpectEveryStateReached(Walk());
        EXPECT_TRUE(aFatal.empty()) << aFatal.front();
        pLangView->Deactivate();
        pLangView->Release();
        pLangView = nullptr;
    }
    EXPECT_GE(nLanguageChosen, 2);
}

// The voice test in the sound mode speaks only prompts the bundled voices have samples for:
// the list of missing samples stays empty for each voice, the ding included.
TEST_F(SKINWALK, TheVoiceTestFindsEverySampleOfTheBundledVoices)
{
    OpenMain("ui/", 240, 320);
    std::string sTable = std::string("[debug]\ntestsound = \"") + ZQ_SOURCE_DIR +
                         "/tests/src/view/fixtures/voicetest.csv\"\n";
    ASSERT_TRUE(theSysIni->Parse(sTable.c_str()));
    static std::vector<std::string> aSaid;
    aSaid.clear();
    pView->pfnVoiceTestSaid = [](const char* sz) { aSaid.push_back(sz); };
    ALGORITHM* pPlanner = pView->GetRoutePlanner();
    ASSERT_NE(pPlanner, nullptr);
    int nVoices = 0;
    for (int i = 0; i < theLanguageCfg->lVoices.GetCount(); i++) {
        std::string sKey = theLanguageCfg->lVoices[i]->szVoiceKey;
        SCOPED_TRACE(sKey);
        theLanguageCfg->SetVoiceKey(sKey.c_str());
        ASSERT_EQ(theLanguageCfg->ActivateVoice(), 1);
        pPlanner->itiner->itinerConfig.LoadVoiceCommands(-1);
        size_t nBefore = aSaid.size();
        for (int nRun = 0; nRun < 3; nRun++)
            pView->RunVoiceTest();
        EXPECT_GT(aSaid.size(), nBefore);
        nVoices++;
    }
    EXPECT_GE(nVoices, 2) << "the bundled voices";
    EXPECT_GT(std::count(aSaid.begin(), aSaid.end(), "!nav_ding"), 0);
    EXPECT_EQ(MissingAudio(), "");
}

// Every text field of the bundled skins, upright and on its side, draws its caret (the black
// small square while it blinks on, the white one while off) with glyphs its value font has:
// a font without them would draw its box for a missing character after the text.
TEST_F(SKINWALK, EveryTextFieldsCaretIsAGlyphOfItsFont)
{
    struct {
        const char* szFolder;
        int nWidth, nHeight;
    } aSkins[] = {{"ui/", 240, 320}, {"uil/", 320, 240}};
    for (const auto& skin : aSkins) {
        SCOPED_TRACE(skin.szFolder);
        OpenMain(skin.szFolder, skin.nWidth, skin.nHeight);
        int nFields = 0;
        for (int i = 0; i < pView->lWidgets.GetCount(); i++) {
            auto* pField = dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(pView->lWidgets[i]);
            if (!pField)
                continue;
            SCOPED_TRACE(pField->UIObjectName);
            nFields++;
            ASSERT_NE(pField->pValueFont, nullptr);
            ZQUIVAR* pValue = new ZQUIVAR;
            pValue->SetString("Vad");
            pField->SetValue(pValue);
            pValue->Release();
            ZQPIXEL nColor = 0;
            std::u16string sLine = pField->ValueLine(&nColor);
            ASSERT_EQ(sLine.size(), 4u);
            EXPECT_TRUE(sLine[3] == u'\u25AA' || sLine[3] == u'\u25AB');
            EXPECT_TRUE(pField->pValueFont->HasGlyph(u'\u25AA'));
            EXPECT_TRUE(pField->pValueFont->HasGlyph(u'\u25AB'));
        }
        EXPECT_GE(nFields, 6) << "the find, POI name and POI editing fields";
        theState->UnregisterSettings(pView);
        delete pView;
        pView = nullptr;
    }
}
