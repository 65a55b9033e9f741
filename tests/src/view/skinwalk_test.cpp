// Walks over the bundled skins as a user would make them: from the first state (and the
// agreement page before it) every button of every state reached is pressed, a row of every
// list that acts on a tap is chosen, the volume key is pressed on the map, each script is run
// to its end, and the state it leads to is walked in turn. Every state a skin holds must be
// reached without a fatal end; the scripts the application itself runs (a finished route
// search, the map-mode key) count as ways in too. Whatever states a skin holds are walked, so
// the walk grows with the skin. The main screen is walked upright and on its side, over the
// demo map and the bundled packs in a program folder of the test's own, so that the lists have
// rows and "missing_audio.txt" tells whether a voice lacks a sample.
#include "src/view/langview.h"
#include "src/view/mainview.h"

#include "tests/tools/programfolder.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tests/tools/tempdir.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/model/findaddresslistmodel.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/vector_objects/zquivectorbutton.h"
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquilistmodel.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace
{

std::vector<std::string> aFatal;
int nLanguageChosen = 0;

// The scripts the application runs by name, each a way into the states it enters.
const char* const aApplicationScripts[] = {"main_routeinfo_show", "feature_switch_map_mode"};
// Pressing these ends the program to start it again: they are checked elsewhere.
const char* const aRestartCommands[] = {"SETLANDSCAPE", "FACTORY_RESET", "USERDB_RESTORE"};
// The key code the walk binds to the volume key (the desktop keyboard has none).
const int VOLUME_KEY = 69;
// Rows of a list the walk chooses: enough for a settlement that has streets.
const int ROWS_TRIED = 3;
// What the user types into a page's field before choosing a row of its list: a place and a
// street of the demo map.
const struct {
    const char* szField;
    const char16_t* pText;
} aTyped[] = {{"in_city", u"Vaduz"}, {"in_street", u"Stadtle"}};

std::string StateName(ZQUISTATE* pState)
{
    return pState ? pState->UIObjectName : "";
}

int MainViewIdOf(const char* szName)
{
    for (const CommandTableEntry* p = MainViewCommandTable(); p->szName; p++)
        if (strcmp(p->szName, szName) == 0)
            return p->nId;
    return -1;
}

// Scripts the walk leaves alone: those that restart the program or act on the map's own
// buttons (pins, 2D and 3D lead to no state; the map's tests press them).
bool LeftAlone(ZQUISCRIPT* pScript)
{
    for (int i = 0; i < pScript->lCommands.GetCount(); i++) {
        const ZQUISCRIPTCMD* c = pScript->lCommands[i];
        if (c->szTarget && strcasecmp(c->szTarget, "map") == 0)
            return true;
        if (c->pTarget && strcmp(c->pTarget->UIObjectName, "map") == 0)
            return true;
        for (const char* sz : aRestartCommands)
            if (c->bMemberResolved ? c->nMember == MainViewIdOf(sz)
                                   : c->szMember && strcasecmp(c->szMember, sz) == 0)
                return true;
    }
    return false;
}

std::string FileText(const std::string& sPath)
{
    std::ifstream in(sPath);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One thing a user does on a state: press a button, choose a list's row, press a key.
struct STEP {
    ZQUIOBJECT* pWidget = nullptr; // the button or the list; none for the key
    int nRow = -1;                 // the list's row; -1 for a button
};

} // namespace

class SKINWALK : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        // The walk builds its own state and packs.
        delete theLanguageCfg;
        theLanguageCfg = nullptr;
        delete theState;
        theState = nullptr;
        // The program folder: the build's, linked file by file, with the files a run writes
        // (registry, user database, lists) left to the test's own folder.
        DIR* pDir = opendir(ZQ_APP_DIR);
        ASSERT_NE(pDir, nullptr);
        while (dirent* e = readdir(pDir)) {
            std::string sName = e->d_name;
            if (sName[0] == '.' || ZQIsRunDataName(sName) ||
                sName.find(".txt") != std::string::npos)
                continue;
            ASSERT_EQ(symlink((std::string(ZQ_APP_DIR) + "/" + sName).c_str(),
                              (sDir + "/" + sName).c_str()),
                      0);
        }
        closedir(pDir);
        ASSERT_EQ(
            symlink((std::string(ZQ_APP_DIR) + "/sys.txt").c_str(), (sDir + "/sys.txt").c_str()),
            0);
        ZQOSSetProgramPath((sDir + "/zerv").c_str());
        ZQSetProgramFolder(sDir.c_str());
        sEarlierUiFolder = GetUiFolder();
        pEarlierGeoDB = theGeoDB;
        theGeoDB = nullptr;
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        ZQInitMathTables();
        ResetMapViewState();
        CreateAppGlobals();
        // The bundled language and voice, as the start chooses them.
        theLanguageCfg = new LANGUAGECFG;
        EXPECT_EQ(theLanguageCfg->Load(), 1);
        mapList.Add(ZQ_DEMO_MAP, 3);
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        RegisterRoutePlanning();
        RegisterAddressListModels(); // the find pages' lists, as the start registers them
        aFatal.clear();
        nLanguageChosen = 0;
        ZQOSSetMessageBoxHook([](const char16_t* p, const char16_t*, UINT) {
            std::string s;
            for (; p && *p; p++)
                s += char(*p < 128 ? *p : '?');
            aFatal.push_back(s);
            return 1;
        });
    }
    void TearDown() override
    {
        ZQOSSetMessageBoxHook(nullptr);
        if (pView) {
            theState->UnregisterSettings(pView);
            delete pView;
            pView = nullptr;
        }
        if (pLangView) {
            pLangView->Deactivate();
            pLangView->Release();
            pLangView = nullptr;
        }
        LangView::SetContinueHook(nullptr);
        MainView::ResetVoiceTest();
        GeoDBSetAlgorithmMaker(nullptr);
        pDB.reset();
        delete theLanguageCfg;
        theLanguageCfg = nullptr;
        DestroyAppGlobals();
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        SetUiFolder(sEarlierUiFolder.c_str());
        ZQSetProgramFolder("");
        ZQOSSetProgramPath(nullptr);
        theGeoDB = pEarlierGeoDB;
        theShell.nRestartCode = 0;
        GEODBTEST::TearDown();
        ZQRemoveTree(sDir);
    }

    // The main screen of a skin folder on a display of that size, loaded and shown.
    void OpenMain(const char* szFolder, int nWidth, int nHeight)
    {
        SetUiFolder(szFolder);
        aDisplays.emplace_back(new ZQDISPLAY);
        ASSERT_TRUE(aDisplays.back()->Create(1, nWidth, nHeight));
        pView = new MainView(aDisplays.back().get(), nullptr, "main");
        theState->RegisterSettings(pView);
        std::string sFile = std::string(szFolder) + "main_" + std::to_string(nWidth) + "_" +
                            std::to_string(nHeight) + ".ui";
        ASSERT_EQ(pView->LoadUi(sFile.c_str()), ZQUI_OK) << sFile;
        APPSTATE::FindVariable("vEULAAccepted")->SetInteger(1);
        // The desktop keyboard has no volume key: the walk binds one, as a device's file does.
        ZQINIREAD keys;
        std::string sKeys = "[default]\n" + std::to_string(VOLUME_KEY) + " = \"VOLUMEUP\"\n";
        ASSERT_TRUE(keys.Parse(sKeys.c_str()));
        pView->hwKeys.Bind(keys, "PC_EMU");
        pView->Activate(nullptr);
        ASSERT_NE(pView->CurrentState(), nullptr);
        pScreen = pView;
    }
    // The start-language screen of a skin folder.
    void OpenLanguage(const char* szFolder, int nWidth, int nHeight)
    {
        SetUiFolder(szFolder);
        aDisplays.emplace_back(new ZQDISPLAY);
        ASSERT_TRUE(aDisplays.back()->Create(1, nWidth, nHeight));
        LangView::SetContinueHook([] { nLanguageChosen++; });
        pLangView = new LangView(aDisplays.back().get(), nullptr, "startlang");
        pLangView->Load();
        theLanguageCfg->m_fCallLangDialog = 1; // as a first start finds it
        pLangView->Activate(nullptr);
        ASSERT_NE(pLangView->CurrentState(), nullptr);
        pScreen = pLangView;
    }

    // Runs a script to its end (at most a few hundred ticks).
    static void RunToEnd(ZQUISCRIPT* pScript)
    {
        if (!pScript)
            return;
        pScript->Run(nullptr, 0);
        for (int i = 0; i < 300 && pScript->bRunning; i++)
            pScript->Tick();
    }
    bool InState(ZQUISTATE* pState, ZQUIOBJECT* pWidget)
    {
        auto* pVector = dynamic_cast<ZQUI_VECTOR_COMMON*>(pWidget);
        if (!pVector)
            return false;
        for (int j = 0; j < pState->lLayers.GetCount(); j++)
            if (pState->lLayers[j] == static_cast<ZQUILAYER*>(pVector->pVectorLayer))
                return true;
        return false;
    }
    // What a user can do on a state: its buttons, the rows of its lists that act on a tap,
    // and on the map the volume key.
    std::vector<STEP> Steps(ZQUISTATE* pState)
    {
        std::vector<STEP> a;
        for (int i = 0; i < pScreen->lWidgets.GetCount(); i++) {
            ZQUIOBJECT* pWidget = pScreen->lWidgets[i];
            if (!InState(pState, pWidget))
                continue;
            if (auto* pButton = dynamic_cast<ZQUI_VECTOR_BUTTON*>(pWidget)) {
                if (pButton->pOnClick && !LeftAlone(pButton->pOnClick))
                    a.push_back({pButton, -1});
            } else if (auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(pWidget)) {
                auto* pListBox = dynamic_cast<ZQUI_VECTOR_LISTBOX*>(pWidget);
                ZQUISCRIPT* pClick = pListBox ? pListBox->pOnClick : nullptr;
                if ((pList->pOnItemSelected && !LeftAlone(pList->pOnItemSelected)) ||
                    (pClick && !LeftAlone(pClick)))
                    for (int nRow = 0; nRow < ROWS_TRIED; nRow++)
                        a.push_back({pList, nRow});
            }
        }
        if (pView && pScreen == pView && strcasecmp(StateName(pState).c_str(), "st_browsemap") == 0)
            a.push_back({nullptr, VOLUME_KEY});
        return a;
    }
    // Does it; false when the list has no such row.
    bool Take(const STEP& step)
    {
        if (!step.pWidget) {
            pView->OnKey(1, 0, step.nRow);
            pView->QuickVolumeStep(); // what the periodic update does while the key is down
            pView->OnKey(2, 0, step.nRow);
            return true;
        }
        if (auto* pButton = dynamic_cast<ZQUI_VECTOR_BUTTON*>(step.pWidget)) {
            RunToEnd(pButton->pOnClick);
            return true;
        }
        for (const auto& typed : aTyped) {
            auto* pField = dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(pScreen->FindWidget(typed.szField));
            if (pField && InState(pScreen->CurrentState(), pField)) {
                pField->sText = typed.pText;
                RunToEnd(pField->pOnChange);
            }
        }
        auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(step.pWidget);
        if (!pList || !pList->GetModel() || pList->GetModel()->GetCount() <= step.nRow)
            return false;
        pList->SetSelection(step.nRow);
        RunToEnd(pList->pOnItemSelected);
        if (auto* pListBox = dynamic_cast<ZQUI_VECTOR_LISTBOX*>(step.pWidget))
            RunToEnd(pListBox->pOnClick);
        return true;
    }
    void Enter(ZQUISTATE* pState)
    {
        pScreen->lStateQueue.Clear();
        ZQUIVAR* pVar = new ZQUIVAR;
        pVar->SetObject(pState);
        ZQUIARGS args(0);
        args.Add(pVar);
        pScreen->Invoke(nullptr, ZQUI_STATE, args);
        args.Clear();
        pVar->Release();
    }
    static std::string Named(const STEP& step)
    {
        if (!step.pWidget)
            return "the volume key";
        std::string s = step.pWidget->UIObjectName;
        return step.nRow < 0 ? s : s + " row " + std::to_string(step.nRow);
    }

    // Walks the open screen from its first state (and the agreement page) and answers the
    // names of the states reached.
    std::set<std::string> Walk()
    {
        // How a state is reached: from a way in (a state entered afresh, then perhaps a
        // script of the application) by steps, so that Back has the way to go back.
        struct WAY {
            ZQUISTATE* pRoot = nullptr;
            ZQUISCRIPT* pScript = nullptr;
            std::vector<STEP> aSteps;
        };
        std::set<std::string> aReached;
        std::deque<std::pair<ZQUISTATE*, WAY>> aToWalk;
        auto GoTo = [&](const WAY& way) {
            Enter(way.pRoot);
            RunToEnd(way.pScript);
            for (const STEP& step : way.aSteps)
                Take(step);
        };
        auto Reach = [&](ZQUISTATE* pState, const WAY& way) {
            if (pState && aReached.insert(StateName(pState)).second)
                aToWalk.push_back({pState, way});
        };
        ZQUISTATE* pFirst = pScreen->CurrentState();
        Reach(pFirst, WAY{pFirst, nullptr, {}});
        ZQUISTATE* pLegal = pScreen->FindState("ST_XML_LEGAL_SCREEN");
        Reach(pLegal, WAY{pLegal, nullptr, {}});
        for (const char* szScript : aApplicationScripts) {
            ZQUISCRIPT* pScript = pScreen->FindScript(szScript);
            if (!pScript)
                continue;
            WAY way{pFirst, pScript, {}};
            GoTo(way);
            Reach(pScreen->CurrentState(), way);
        }
        while (!aToWalk.empty()) {
            ZQUISTATE* pFrom = aToWalk.front().first;
            WAY way = aToWalk.front().second;
            aToWalk.pop_front();
            for (const STEP& step : Steps(pFrom)) {
                GoTo(way);
                EXPECT_EQ(pScreen->CurrentState(), pFrom) << Named(step);
                if (pScreen->CurrentState() != pFrom)
                    continue;
                size_t nFatal = aFatal.size();
                if (!Take(step))
                    continue;
                EXPECT_EQ(aFatal.size(), nFatal)
                    << Named(step) << " in " << StateName(pFrom) << ": " << aFatal.back();
                WAY next = way;
                next.aSteps.push_back(step);
                Reach(pScreen->CurrentState(), next);
            }
        }
        return aReached;
    }
    // Every state of the open screen is among those reached.
    void ExpectEveryStateReached(const std::set<std::string>& aReached)
    {
        for (int i = 0; i < pScreen->lStates.GetCount(); i++) {
            std::string sName = StateName(static_cast<ZQUISTATE*>(pScreen->lStates[i]));
            EXPECT_EQ(aReached.count(sName), 1u) << sName << " is reached by no way in";
        }
    }
    std::set<std::string> StateNames()
    {
        std::set<std::string> a;
        for (int i = 0; i < pScreen->lStates.GetCount(); i++)
            a.insert(StateName(static_cast<ZQUISTATE*>(pScreen->lStates[i])));
        return a;
    }
    std::string MissingAudio() { return FileText(sDir + "/missing_audio.txt"); }

    std::vector<std::unique_ptr<ZQDISPLAY>> aDisplays; // outlive the screens on them
    MainView* pView = nullptr;
    LangView* pLangView = nullptr;
    ZQUISCREEN* pScreen = nullptr;
    GEODB* pEarlierGeoDB = nullptr;
    std::string sEarlierUiFolder;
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
