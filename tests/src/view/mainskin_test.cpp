// The bundled main skin as the program loads it: the application's variables join the screen
// first, then the description files of the program folder the build makes. Every name the
// application requires of the skin must be there, and the skin must declare none of the
// variables the application brings itself.
#include "src/view/mainview.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/truetype/i_freetype.h"
#include "tests/tools/programfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace
{

std::string ReadWhole(const std::string& sPath)
{
    std::string s;
    FILE* pFile = fopen(sPath.c_str(), "rb");
    if (!pFile)
        return s;
    char aBuffer[4096];
    size_t n;
    while ((n = fread(aBuffer, 1, sizeof aBuffer, pFile)) > 0)
        s.append(aBuffer, n);
    fclose(pFile);
    return s;
}

// The keys of the bundled English dictionary (UTF-16 text: "key = "text"" lines).
std::set<std::string> DictionaryKeys()
{
    std::string sRaw = ReadWhole(ZQ_SOURCE_DIR "/packs/lang/english_us/i18n/dictionary.lang");
    std::string sText;
    for (size_t i = 2; i + 1 < sRaw.size(); i += 2)
        sText += sRaw[i + 1] == 0 ? sRaw[i] : '?';
    std::set<std::string> aKeys;
    size_t nAt = 0;
    while (nAt < sText.size()) {
        size_t nEnd = sText.find('\n', nAt);
        if (nEnd == std::string::npos)
            nEnd = sText.size();
        std::string sLine = sText.substr(nAt, nEnd - nAt);
        nAt = nEnd + 1;
        size_t nEq = sLine.find(" = ");
        if (nEq != std::string::npos)
            aKeys.insert(sLine.substr(0, nEq));
    }
    return aKeys;
}

} // namespace

class MAINSKIN : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQLendProgramFolder(ZQ_APP_DIR, "mainskin");
        pEarlierGeoDB = theGeoDB;
        theGeoDB = nullptr;
        pEarlierState = theState;
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        ZQInitMathTables();
        ResetMapViewState();
        pState = new APPSTATE;
        theState = pState;
        pView = new MainView(nullptr, nullptr, "main");
        // As the start does: the settings join the screen before its files are read.
        pState->RegisterSettings(pView);
    }
    void TearDown() override
    {
        pState->UnregisterSettings(pView);
        delete pView;
        theState = pEarlierState;
        delete pState;
        for (int i = 0; i < APPSTATE_VARIABLE_COUNT; i++)
            APPSTATE_Variables[i].Reset();
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        theGeoDB = pEarlierGeoDB;
    }
    MainView* pView = nullptr;
    APPSTATE* pState = nullptr;
    APPSTATE* pEarlierState = nullptr;
    GEODB* pEarlierGeoDB = nullptr;
};

TEST_F(MAINSKIN, TheBundledSkinHasEveryNameTheApplicationRequires)
{
    ASSERT_EQ(pView->LoadUi("ui/main_240_320.ui"), ZQUI_OK);

    // The map comes first; the agreement page and the navigation state are there too.
    ASSERT_GT(pView->lStates.GetCount(), 0);
    EXPECT_STREQ(static_cast<ZQUISTATE*>(pView->lStates[0])->UIObjectName, "st_browsemap");
    for (const char* szState : {"ST_XML_LEGAL_SCREEN", "ST_NAVIGATE", "st_browsemap"})
        EXPECT_NE(pView->FindState(szState), nullptr) << szState;

    // Every layer kind of the screen's factory, the safe-mode layer by the name the periodic
    // update looks for.
    EXPECT_NE(pView->pMapLayer, nullptr);
    for (const char* szLayer : {"map", "directions", "routeinfo", "flyover_layer", "quickmenuback",
                                "safemode_layer", "legal_page"})
        EXPECT_NE(pView->FindLayer(szLayer), nullptr) << szLayer;

    // The widgets whose absence is fatal: the display switch, the ten fields of the remaining
    // route and the five of the speed.
    for (const char* szWidget : {"cb_forceQVGA",
                                 "txt_navmain_info_timeleft",
                                 "txt_navmain_info_destdist",
                                 "txt_navmain_info_destdist_metric",
                                 "txt_ETA_to_dest",
                                 "txt_ETA_to_dest_metric",
                                 "txt_dist_to_near_wp",
                                 "txt_dist_to_near_wp_metric",
                                 "txt_ETA_to_near_wp",
                                 "txt_ETA_to_near_wp_metric",
                                 "txt_time_to_near_wp",
                                 "txt_navmain_info_speedlimit",
                                 "txt_navmain_info_speedlimit_metric",
                                 "txt_navmain_info_speed_red",
                                 "txt_navmain_info_speed",
                                 "txt_navmain_info_speedmetric",
                                 "txt_cck_1",
                                 "txt_cck_1b",
                                 "txt_navmain_info_currenttime",
                                 "spr_battery",
                                 "spr_gps_status"})
        EXPECT_NE(pView->FindWidget(szWidget), nullptr) << szWidget;

    // Scripts the application runs and requires, and those the map view and the idle frame
    // run when they are there.
    for (const char* szScript :
         {"sc_notsafewarning", "switch_safemode_on", "switch_safemode_off", "sc_findpath_error",
          "main_routeinfo_show", "cb_browse_mapfollow", "cb_navigate_mapfollow",
          "cb_browse_mapgrabbed", "cb_navigate_mapgrabbed", "legal_accept", "quick_show_volume"})
        EXPECT_NE(pView->FindScript(szScript), nullptr) << szScript;

    // The screen's own variables that the application reads.
    for (const char* szVar :
         {"vRouteCalcFinishedCallback", "vTmp", "vSafemode", "vApplySafemode", "vFlyOverNextState",
          "vAutoGo", "vCockpitCurrentQuickMenuCloseScript", "vBrowseQuickMenuUp",
          "vNavigateQuickMenuUp", "vQuickMasterVol", "vQuickMasterVolMax",
          "vShowNavCockpitControls", "vUpdateCockpitFieldScript", "vAskForReplanScript",
          "vAskForReplanCloseScript"})
        EXPECT_NE(pView->FindVar(szVar), nullptr) << szVar;

    // The settings are the application's own variables still: the skin declared none of them
    // again (a second declaration would have ended the load).
    for (int i = 0; i < APPSTATE_VARIABLE_COUNT; i++) {
        const char* szName = APPSTATE_Variables[i].szName;
        EXPECT_EQ(pView->FindVar(szName), APPSTATE::FindVariable(szName)) << szName;
    }
}

TEST_F(MAINSKIN, TheAgreementPageNamesOnlyTextsTheDictionaryHas)
{
    const std::set<std::string> aKeys = DictionaryKeys();
    ASSERT_GT(aKeys.size(), 10u);
    std::string sPage = ReadWhole(ZQ_APP_DIR "/ui/legal.xhtml");
    ASSERT_FALSE(sPage.empty());
    // Every translated element's text is a key.
    int nKeys = 0;
    for (size_t nAt = sPage.find("i18n=\"on\">"); nAt != std::string::npos;
         nAt = sPage.find("i18n=\"on\">", nAt + 1)) {
        size_t nStart = nAt + 10;
        std::string sKey = sPage.substr(nStart, sPage.find('<', nStart) - nStart);
        EXPECT_EQ(aKeys.count(sKey), 1u) << sKey;
        nKeys++;
    }
    EXPECT_EQ(nKeys, 6) << "the title and five paragraphs";
    for (const char* szKey : {"legal_caption", "legal_accept", "safemode_warning"})
        EXPECT_EQ(aKeys.count(szKey), 1u) << szKey;
}

// A road without a name of its own is named by its kind, in the cursor's popup and the
// itinerary: every kind's key has an English text, so no driver reads "Unpaved_road".
TEST_F(MAINSKIN, EveryRoadKindsNameIsInTheDictionary)
{
    const std::set<std::string> aKeys = DictionaryKeys();
    theDictionary.Clear(); // untranslated, a name is its key
    for (int nFow = 0; nFow < 32; nFow++) {
        std::string sKey;
        for (const char16_t* p = GEODB::GetRoadTypeName(nFow); *p; p++)
            sKey += char(*p);
        EXPECT_EQ(aKeys.count(sKey), 1u) << "form of way " << nFow << ": " << sKey;
    }
}
