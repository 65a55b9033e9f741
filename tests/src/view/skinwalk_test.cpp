// A walk over the bundled main skin as a user would make it: from the map (and the agreement
// page before it) every button of every state reached is pressed, its script run to its end,
// and the state it leads to is walked in turn. Every state the skin holds must be reached
// without a fatal end; the scripts the application itself runs (a finished route search, the
// map-mode key) count as ways in too. Whatever states the skin holds are walked, so the walk
// grows with the skin.
#include "src/view/mainview.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/vector_objects/zquivectorbutton.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> aFatal;

// The scripts the application runs by name, each a way into the states it enters.
const char* const aApplicationScripts[] = {"main_routeinfo_show", "feature_switch_map_mode"};
// Pressing these ends the program to start it again: they are checked elsewhere.
const char* const aRestartCommands[] = {"SETLANDSCAPE", "FACTORY_RESET", "USERDB_RESTORE"};

std::string StateName(ZQUISTATE* pState)
{
    return pState ? pState->UIObjectName : "";
}

} // namespace

class SKINWALK : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQSetProgramFolder(ZQ_APP_DIR);
        pEarlierGeoDB = theGeoDB;
        theGeoDB = nullptr;
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        ZQInitMathTables();
        ResetMapViewState();
        ASSERT_TRUE(display.Create(1, 240, 320));
        CreateAppGlobals();
        // The bundled language and voice, as the start chooses them.
        theLanguageCfg = new LANGUAGECFG;
        EXPECT_EQ(theLanguageCfg->Load(), 1);
        pView = new MainView(&display, nullptr, "main");
        theState->RegisterSettings(pView);
        aFatal.clear();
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
        theState->UnregisterSettings(pView);
        delete pView;
        delete theLanguageCfg;
        theLanguageCfg = nullptr;
        DestroyAppGlobals();
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        theGeoDB = pEarlierGeoDB;
        theShell.nRestartCode = 0;
    }
    // Runs a script to its end (at most a few hundred ticks).
    void RunToEnd(ZQUISCRIPT* pScript)
    {
        pScript->Run(nullptr, 0);
        for (int i = 0; i < 300 && pScript->bRunning; i++)
            pScript->Tick();
    }
    // Scripts the walk leaves alone: those that restart the program or act on the map.
    static bool LeftAlone(ZQUISCRIPT* pScript)
    {
        for (int i = 0; i < pScript->lCommands.GetCount(); i++) {
            const ZQUISCRIPTCMD* c = pScript->lCommands[i];
            // The map's own buttons (pins, 2D and 3D) lead to no state and need a user
            // database; the map's tests press them.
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
    static int MainViewIdOf(const char* szName)
    {
        for (const CommandTableEntry* p = MainViewCommandTable(); p->szName; p++)
            if (strcmp(p->szName, szName) == 0)
                return p->nId;
        return -1;
    }
    // The buttons of a state's layers with their press scripts.
    std::vector<ZQUI_VECTOR_BUTTON*> Buttons(ZQUISTATE* pState)
    {
        std::vector<ZQUI_VECTOR_BUTTON*> a;
        for (int i = 0; i < pView->lWidgets.GetCount(); i++) {
            auto* pButton = dynamic_cast<ZQUI_VECTOR_BUTTON*>(pView->lWidgets[i]);
            if (!pButton || !pButton->pOnClick)
                continue;
            for (int j = 0; j < pState->lLayers.GetCount(); j++)
                if (pState->lLayers[j] == static_cast<ZQUILAYER*>(pButton->pVectorLayer))
                    a.push_back(pButton);
        }
        return a;
    }
    void Enter(ZQUISTATE* pState)
    {
        pView->lStateQueue.Clear();
        ZQUIVAR* pVar = new ZQUIVAR;
        pVar->SetObject(pState);
        ZQUIARGS args(0);
        args.Add(pVar);
        pView->Invoke(nullptr, ZQUI_STATE, args);
        args.Clear();
        pVar->Release();
    }

    ZQDISPLAY display;
    MainView* pView = nullptr;
    GEODB* pEarlierGeoDB = nullptr;
};

TEST_F(SKINWALK, EveryStateOfTheMainSkinIsReachedFromItsButtons)
{
    ASSERT_EQ(pView->LoadUi("ui/main_240_320.ui"), ZQUI_OK);
    APPSTATE::FindVariable("vEULAAccepted")->SetInteger(1);
    pView->Activate(nullptr);
    ASSERT_NE(pView->CurrentState(), nullptr);

    // How a state is reached: from a way in (a state entered afresh, then perhaps a script
    // of the application) by pressing buttons, so that Back has the way to go back.
    struct WAY {
        ZQUISTATE* pRoot = nullptr;
        ZQUISCRIPT* pScript = nullptr;
        std::vector<ZQUI_VECTOR_BUTTON*> aButtons;
    };
    std::set<std::string> aReached;
    std::deque<std::pair<ZQUISTATE*, WAY>> aToWalk;
    auto GoTo = [&](const WAY& way) {
        Enter(way.pRoot);
        if (way.pScript)
            RunToEnd(way.pScript);
        for (ZQUI_VECTOR_BUTTON* pButton : way.aButtons)
            RunToEnd(pButton->pOnClick);
    };
    auto Reach = [&](ZQUISTATE* pState, const WAY& way) {
        if (pState && aReached.insert(StateName(pState)).second)
            aToWalk.push_back({pState, way});
    };
    ZQUISTATE* pFirst = pView->CurrentState();
    Reach(pFirst, WAY{pFirst, nullptr, {}});
    ZQUISTATE* pLegal = pView->FindState("ST_XML_LEGAL_SCREEN");
    Reach(pLegal, WAY{pLegal, nullptr, {}});
    for (const char* szScript : aApplicationScripts) {
        ZQUISCRIPT* pScript = pView->FindScript(szScript);
        if (!pScript)
            continue;
        WAY way{pFirst, pScript, {}};
        GoTo(way);
        Reach(pView->CurrentState(), way);
    }
    while (!aToWalk.empty()) {
        ZQUISTATE* pFrom = aToWalk.front().first;
        WAY way = aToWalk.front().second;
        aToWalk.pop_front();
        for (ZQUI_VECTOR_BUTTON* pButton : Buttons(pFrom)) {
            if (LeftAlone(pButton->pOnClick))
                continue;
            GoTo(way);
            ASSERT_EQ(pView->CurrentState(), pFrom) << pButton->UIObjectName;
            size_t nFatal = aFatal.size();
            RunToEnd(pButton->pOnClick);
            EXPECT_EQ(aFatal.size(), nFatal)
                << pButton->UIObjectName << " in " << StateName(pFrom) << ": " << aFatal.back();
            WAY next = way;
            next.aButtons.push_back(pButton);
            Reach(pView->CurrentState(), next);
        }
    }
    EXPECT_EQ(theShell.nRestartCode, 0);
    // States that a chosen list row, the map view's own list or a key enters, not a button:
    // the find pages after the place (the whole-program address run goes through them), the
    // new POI at the cursor, and the volume keys' feedback.
    const std::set<std::string> aReachedOtherwise = {"st_find_street", "st_find_house",
                                                     "st_find_cross",  "st_find_done",
                                                     "st_addptaspoi",  "st_quickvolume"};
    for (const std::string& s : aReachedOtherwise)
        EXPECT_NE(pView->FindState(s.c_str()), nullptr) << s;
    for (int i = 0; i < pView->lStates.GetCount(); i++) {
        std::string sName = StateName(static_cast<ZQUISTATE*>(pView->lStates[i]));
        if (aReachedOtherwise.count(sName))
            continue;
        EXPECT_EQ(aReached.count(sName), 1u) << sName << " is reached by no button";
    }
    // The settings screens are among them.
    for (const char* sz :
         {"st_display_settings", "st_gps_settings", "st_gps_status", "st_units_settings",
          "st_clock_settings", "st_sound_settings", "st_device_settings"})
        EXPECT_EQ(aReached.count(sz), 1u) << sz;
    EXPECT_TRUE(aFatal.empty()) << aFatal.front();
}
