#pragma once
// The walk over a bundled skin as a user makes it: from the first state (and the agreement page
// before it) every button of every state reached is pressed, a row of every list that acts on a
// tap is chosen, the volume key is pressed on the map, each script is run to its end, and the
// state it leads to is walked in turn; the scripts the application itself runs (a finished
// route search, the map-mode key) count as ways in too. The main screen is opened upright or on
// its side, over the demo map and the bundled packs in a program folder of the test's own, so
// that the lists have rows. The skin walk and the skin's look both walk with it.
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
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace skinwalking
{

inline std::vector<std::string> aFatal;
inline int nLanguageChosen = 0;

// The scripts the application runs by name, each a way into the states it enters.
// The guidance asks before a re-planning through the last one.
inline const char* const aApplicationScripts[] = {"main_routeinfo_show", "feature_switch_map_mode",
                                                  "sc_replan_ask_enter"};
// Pressing these ends the program to start it again: they are checked elsewhere.
inline const char* const aRestartCommands[] = {"SETLANDSCAPE", "FACTORY_RESET", "USERDB_RESTORE"};
// The key code the walk binds to the volume key (the desktop keyboard has none).
inline const int VOLUME_KEY = 69;
// Rows of a list the walk chooses: enough for a settlement that has streets.
inline const int ROWS_TRIED = 3;
// What the user types into a page's field before choosing a row of its list: a place and a
// street of the demo map.
struct TYPED {
    const char* szField;
    const char16_t* pText;
};
inline const TYPED aTyped[] = {{"in_city", u"Vaduz"}, {"in_street", u"Stadtle"}};
// What the user types into a page's field before pressing its button: the name of a new POI.
inline const TYPED aTypedForButtons[] = {{"in_addpoi_name", u"Garage"}};

inline std::string StateName(ZQUISTATE* pState)
{
    return pState ? pState->UIObjectName : "";
}

inline int MainViewIdOf(const char* szName)
{
    for (const CommandTableEntry* p = MainViewCommandTable(); p->szName; p++)
        if (strcmp(p->szName, szName) == 0)
            return p->nId;
    return -1;
}

// Scripts the walk leaves alone: those that restart the program or act on the map's own
// buttons (pins, 2D and 3D lead to no state; the map's tests press them).
inline bool LeftAlone(ZQUISCRIPT* pScript)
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

inline std::string FileText(const std::string& sPath)
{
    std::ifstream in(sPath);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One thing a user does on a state: press a button, choose a list's row, press a key.
struct STEP {
    ZQUIOBJECT* pWidget = nullptr; // the button or the list; none for the key
    int nRow = -1;                 // the list's row; -1 for a button
};

class SKINWALKING : public GEODBTEST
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
        ZQOSSetMessageBoxHook([](const char16_t* p, const char16_t* pTitle, UINT) {
            // The route menu and the map's settings tell why a button has nothing to act on:
            // not a fault.
            if (pTitle &&
                (std::u16string(pTitle) == u"Route menu" || std::u16string(pTitle) == u"Map"))
                return 1;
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
        auto Type = [&](const TYPED& typed) {
            auto* pField = dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(pScreen->FindWidget(typed.szField));
            if (pField && InState(pScreen->CurrentState(), pField)) {
                pField->sText = typed.pText;
                RunToEnd(pField->pOnChange);
            }
        };
        if (auto* pButton = dynamic_cast<ZQUI_VECTOR_BUTTON*>(step.pWidget)) {
            for (const auto& typed : aTypedForButtons)
                Type(typed);
            RunToEnd(pButton->pOnClick);
            return true;
        }
        for (const auto& typed : aTyped)
            Type(typed);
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

    // The state's name and, while the screen stands in it, the buttons it shows.
    std::string ButtonsShown(ZQUISTATE* pState)
    {
        std::string s = StateName(pState);
        if (pScreen->CurrentState() != pState)
            return s;
        for (int i = 0; i < pScreen->lWidgets.GetCount(); i++) {
            auto* pButton = dynamic_cast<ZQUI_VECTOR_BUTTON*>(pScreen->lWidgets[i]);
            if (pButton && pButton->IsVisible() && InState(pState, pButton))
                s += std::string(" ") + pButton->UIObjectName;
        }
        return s;
    }
    // Walks the open screen from its first state (and the agreement page) and answers the
    // names of the states reached. fnAt, when given, is called once for every state reached,
    // while the screen stands in it as the way there left it.
    std::set<std::string> Walk(const std::function<void(ZQUISTATE*)>& fnAt = nullptr)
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
        // A state is walked again when it shows other buttons than before (the page of a
        // user's own POI has more than that of a map POI).
        std::set<std::string> aWalked;
        auto Reach = [&](ZQUISTATE* pState, const WAY& way) {
            if (!pState)
                return;
            aReached.insert(StateName(pState));
            if (aWalked.insert(ButtonsShown(pState)).second)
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
            if (fnAt) {
                GoTo(way);
                if (pScreen->CurrentState() == pFrom)
                    fnAt(pFrom);
            }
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

} // namespace skinwalking
