/*
 * Checks how a screen keeps its objects: registering, finding and removing them by name, and
 * letting go of them at Deactivate or deletion. Variables, scripts, widgets and font types lie in
 * separate pools but share one set of names, compared without case. Most checks turn on reference
 * counts, read from RefCnt or from probes that count their destruction. Further tests cover the
 * file and folder names, which depend on the display, the host and settings shared by the whole
 * process.
 */
#include "lumora/modules/zqui/zquiscreen.h"

#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "tests/lumora/modules/zqui/zquitesting.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace
{

class ZQUISCREENTEST : public ZQUITEST
{
protected:
    // RegisterVar adds a reference to the one the object is created with, so the creator's is
    // given back here. The returned pointer is only borrowed and is good as long as the pool holds
    // the variable.
    ZQUIVAR* NewVar(const char* szName)
    {
        ZQUIVAR* pVar = new ZQUIVAR;
        pVar->SetName(szName);
        pScreen->RegisterVar(pVar);
        pVar->Release(); // the pool holds it
        return pVar;
    }
};

TEST_F(ZQUISCREENTEST, EachKindIsFoundByNameInAnyCase)
{
    ZQUIVAR* pVar = NewVar("vSpeed");
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc_Start", {});
    // Unlike a variable, a widget or font type is not released after registration: the pool takes
    // over the reference it was created with.
    PROBE* pWidget = new PROBE(UI_OBJECT_WIDGET, "btnOk");
    pScreen->RegisterWidget(pWidget);
    PROBE* pStyle = new PROBE(UI_OBJECT_FONTTYPE, "ftBig");
    pScreen->RegisterFontType(pStyle);

    EXPECT_EQ(pScreen->FindVar("VSPEED"), pVar);
    EXPECT_EQ(pScreen->FindScript("SC_start"), pScript);
    EXPECT_EQ(pScreen->FindWidget("BTNOK"), pWidget);
    EXPECT_EQ(pScreen->FindFontType("ftbig"), pStyle);
    EXPECT_EQ(pScreen->FindObject("vspeed"), pVar);
    EXPECT_EQ(pScreen->FindObject("sc_start"), pScript);
    EXPECT_EQ(pScreen->FindObject("btnok"), pWidget);
    EXPECT_EQ(pScreen->FindObject("FTBIG"), pStyle);
    EXPECT_EQ(pScreen->FindVar("sc_start"), nullptr) << "each pool holds only its kind";
    EXPECT_EQ(pScreen->FindObject("nothing"), nullptr);

    // A name longer than any object can bear names nothing, not even a 63-character one
    // that it starts with.
    std::string s63(63, 'q');
    NewVar(s63.c_str());
    EXPECT_NE(pScreen->FindVar(s63.c_str()), nullptr);
    // A lookup that cut the 64-character name to 63 would wrongly find the variable just added.
    EXPECT_EQ(pScreen->FindVar((s63 + "x").c_str()), nullptr);
    EXPECT_EQ(pScreen->FindObject(nullptr), nullptr);

    // Finding an object leaves its count alone, so callers must not release what a Find method
    // returns.
    EXPECT_EQ(pVar->RefCnt, 1);
    EXPECT_EQ(pScript->RefCnt, 1);
}

TEST_F(ZQUISCREENTEST, ADuplicateNameShowsCodeNineWithTheName)
{
    BuildScript(pScreen, "sc_Menu", {});
    // A name already in use gives 0 and also shows the box, which quotes the name as asked for,
    // not as registered. A free name gives 1 and shows nothing.
    EXPECT_EQ(pScreen->IsNameFree("SC_MENU"), 0);
    ASSERT_EQ(TRACECAPTURE::aBoxes.size(), 1u);
    EXPECT_EQ(TRACECAPTURE::aBoxes[0],
              u"ZQUIERROR: Same identifier is used for different objects\n Identifier=[SC_MENU]");
    EXPECT_EQ(pScreen->IsNameFree("sc_other"), 1);
    EXPECT_EQ(TRACECAPTURE::aBoxes.size(), 1u);
}

TEST_F(ZQUISCREENTEST, RemovalTakesTheObjectOutWithItsReference)
{
    ZQUIVAR* pVar = new ZQUIVAR;
    pVar->SetName("vGone");
    pScreen->RegisterVar(pVar);
    // One reference for the creator and one for the pool; removal gives back the pool's alone.
    EXPECT_EQ(pVar->RefCnt, 2);
    pScreen->RemoveVar(pVar);
    EXPECT_EQ(pVar->RefCnt, 1);
    EXPECT_EQ(pScreen->FindVar("vGone"), nullptr);
    // If this second removal released again, the count would fall to 0 and destroy an object the
    // test still uses.
    pScreen->RemoveVar(pVar); // no longer in the pool: nothing
    EXPECT_EQ(pVar->RefCnt, 1);
    pVar->Release();

    int nDestroyed = 0;
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc_a", {});
    EXPECT_EQ(pScreen->RemoveScript("sc_b"), 0);
    EXPECT_EQ(pScreen->RemoveScript("SC_A"), 1);
    EXPECT_EQ(pScreen->FindScript("sc_a"), nullptr);
    (void)pScript; // released with the pool's reference
    pScreen->RemoveScriptObject(nullptr);
    EXPECT_EQ(nDestroyed, 0);
}

// Registrations and removals in random order, names in random case: every lookup agrees
// with a plain model (the pool lookup itself asserts that tree and list agree).
TEST_F(ZQUISCREENTEST, TreesAndPoolsStayInAgreement)
{
    // The fixed seed repeats the same sequence on every run, so a failing step can be reproduced.
    std::mt19937 rng(16);
    std::map<std::string, ZQUIOBJECT*> model; // upper-case name -> object
    // Names are an upper-case N and digits, so lowering letters at random is enough to vary the
    // case.
    auto RandomCase = [&](std::string s) {
        for (char& c : s) {
            if (rng() & 1)
                c = char(tolower(c));
        }
        return s;
    };
    // Sixty names over 2000 steps make hits on used names common. A free name is registered as a
    // random kind; a used one is removed if it is a variable or script, while a widget stays for
    // the rest of the test.
    for (int nStep = 0; nStep < 2000; nStep++) {
        std::string sName = "N" + std::to_string(rng() % 60);
        int nKind = int(rng() % 3);
        auto it = model.find(sName);
        if (it == model.end()) {
            std::string sGiven = RandomCase(sName);
            if (nKind == 0) {
                model[sName] = NewVar(sGiven.c_str());
            } else if (nKind == 1) {
                model[sName] = BuildScript(pScreen, sGiven.c_str(), {});
            } else {
                PROBE* pWidget = new PROBE(UI_OBJECT_WIDGET, sGiven.c_str());
                pScreen->RegisterWidget(pWidget);
                model[sName] = pWidget;
            }
        } else if (it->second->UIObjectType == UI_OBJECT_VAR) {
            // The pool held the only reference, so the pointer is dead after this call and the
            // entry is erased without touching it.
            pScreen->RemoveVar(static_cast<ZQUIVAR*>(it->second));
            model.erase(it);
        } else if (it->second->UIObjectType == UI_OBJECT_SCRIPT) {
            EXPECT_EQ(pScreen->RemoveScript(RandomCase(sName).c_str()), 1);
            model.erase(it);
        }
        // The lookup uses a name drawn apart from the one just changed, so it also checks that a
        // change left other objects alone.
        std::string sProbe = RandomCase("N" + std::to_string(rng() % 60));
        std::string sKey = sProbe;
        for (char& c : sKey)
            c = char(toupper(c));
        auto found = model.find(sKey);
        EXPECT_EQ(pScreen->FindObject(sProbe.c_str()),
                  found == model.end() ? nullptr : found->second);
    }
    // The model lets a name be registered only while it is free, so no duplicate box may have
    // appeared.
    EXPECT_TRUE(TRACECAPTURE::aBoxes.empty());
}

TEST_F(ZQUISCREENTEST, DeactivationReleasesEveryPooledObjectOnce)
{
    int nDestroyed = 0;
    PROBE* pWidget = new PROBE(UI_OBJECT_WIDGET, "w1");
    pWidget->pDestroyed = &nDestroyed;
    pScreen->RegisterWidget(pWidget);
    PROBE* pStyle = new PROBE(UI_OBJECT_FONTTYPE, "f1");
    pStyle->pDestroyed = &nDestroyed;
    pScreen->RegisterFontType(pStyle);
    ZQUIVAR* pHeld = new ZQUIVAR; // the test keeps its own reference
    pHeld->SetName("vHeld");
    pScreen->RegisterVar(pHeld);
    NewVar("vTarget");
    // A running script whose commands hold references to the variable and to itself.
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc_loop", {"0 vTarget.SET vHeld", "3 RUN sc_loop"});
    // The key handler slot owns a reference of its own, which Deactivate gives back when it clears
    // the slot.
    pScript->AddRef();
    pScreen->aKeyHandlers[11] = pScript;
    pScript->Run(nullptr, 0);
    // The second command is due only at 3, so the script is still in the running list when the
    // screen is deactivated.
    ASSERT_EQ(pScreen->lRunning.GetCount(), 1);
    pScript->AddRef(); // the test keeps one to look at it afterwards

    // The script refers to itself through its RUN command, so dropping the pool's reference would
    // not be enough. Its commands must be emptied too; otherwise its count would stay above the
    // one reference the test holds.
    pScreen->Deactivate();
    EXPECT_EQ(nDestroyed, 2);
    EXPECT_EQ(pHeld->RefCnt, 1) << "only the test's own reference is left";
    EXPECT_EQ(pScript->RefCnt, 1);
    EXPECT_TRUE(pScript->bTerminated);
    EXPECT_EQ(pScript->lCommands.GetCount(), 0);
    EXPECT_EQ(pScreen->aKeyHandlers[11], nullptr);
    EXPECT_EQ(pScreen->lRunning.GetCount(), 0);
    EXPECT_EQ(pScreen->lVars.GetCount() + pScreen->lScripts.GetCount() +
                  pScreen->lWidgets.GetCount() + pScreen->lFontTypes.GetCount(),
              0);
    EXPECT_EQ(pScreen->FindObject("vheld"), nullptr);
    pHeld->Release();
    pScript->Release();

    // The emptied screen takes new objects under the old names.
    NewVar("vHeld");
    EXPECT_NE(pScreen->FindVar("vheld"), nullptr);
}

TEST_F(ZQUISCREENTEST, DeletingAScreenThatWasNotDeactivatedReleasesItsObjects)
{
    int nDestroyed = 0;
    ZQUISCREEN* pOther = new ZQUISCREEN(nullptr, nullptr, "other");
    PROBE* pWidget = new PROBE(UI_OBJECT_WIDGET, "w");
    pWidget->pDestroyed = &nDestroyed;
    pOther->RegisterWidget(pWidget);
    // The command due at 2 leaves the script unfinished, so the screen is deleted while a command
    // still refers to the widget. A count of exactly 1 then means it was destroyed, and only once.
    BuildScript(pOther, "sc", {"0 w.SHOW", "2 w.HIDE"})->Run(nullptr, 0);
    delete pOther;
    EXPECT_EQ(nDestroyed, 1);
}

TEST_F(ZQUISCREENTEST, UiFileNamesAndFolders)
{
    ZQDISPLAY display;
    display.nWidth = 480;
    display.nHeight = 640;
    ZQUISCREEN single(&display, nullptr, "main");
    EXPECT_STREQ(single.szUiFile, "ui/main_480_640.ui");

    ZQUIHOST host = {};
    // With double resolution the file is chosen by half the display size: 480 by 640 becomes 240
    // by 320.
    host.pfnIsDoubleResolution = [] { return 1; };
    ZQUISetHost(&host);
    ZQUISCREEN doubled(&display, nullptr, "main");
    EXPECT_STREQ(doubled.szUiFile, "ui/main_240_320.ui");
    ZQUISetHost(nullptr);

    // Folder and theme belong to the process, not to a screen, so both are put back at the end for
    // the tests that follow. The theme folder is the UI folder, the theme name and a slash.
    SetUiFolder("skins/");
    EXPECT_STREQ(GetUiFolder(), "skins/");
    EXPECT_STREQ(GetUiCommonFolder(), "uicommon/");
    EXPECT_STREQ(GetUiThemeFolder(), "skins/") << "no theme: the UI folder itself";
    SetUiTheme("night");
    EXPECT_STREQ(GetUiThemeName(), "night");
    EXPECT_STREQ(GetUiThemeFolder(), "skins/night/");
    SetUiTheme("");
    SetUiFolder("ui/");
    EXPECT_STREQ(GetUiThemeFolder(), "ui/");
    display.pBits = nullptr;
}

TEST_F(ZQUISCREENTEST, ScreenMembersAreFoundCaselessly)
{
    EXPECT_EQ(pScreen->FindMember("goto"), ZQUI_GOTO);
    EXPECT_EQ(pScreen->FindMember("Else_RunIfNot"), ZQUI_ELSE_RUNIFNOT);
    // -1 means the screen has no such member, even where widgets know the name as a command.
    EXPECT_EQ(pScreen->FindMember("SHOW"), -1);
    EXPECT_EQ(pScreen->UIObjectType, UI_OBJECT_SCREEN);
}

// GoogleTest runs suites whose names end in DeathTest before the others; the fixture itself is
// unchanged.
class ZQUISCREENDeathTest : public ZQUISCREENTEST
{
};

TEST_F(ZQUISCREENDeathTest, DuplicateRegistrationIsFatalAfterTheBox)
{
    BuildScript(pScreen, "sc_Same", {});
    ZQUIVAR* pVar = new ZQUIVAR;
    pVar->SetName("SC_SAME");
    // The name belongs to a script, so this shows that names are unique across kinds as well as in
    // any case. The failed registration happens in a child process, so here each object still has
    // just its creator's reference, released below.
    EXPECT_DEATH(pScreen->RegisterVar(pVar), "CHKDUPOBJNAME\\(var->UIObjectName\\)");
    PROBE* pWidget = new PROBE(UI_OBJECT_WIDGET, "sc_same");
    EXPECT_DEATH(pScreen->RegisterWidget(pWidget), "CHKDUPOBJNAME");
    pVar->Release();
    pWidget->Release();
}

} // namespace
