#include "lumora/modules/zqui/zquikeymanager.h"

#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"
#include "lumora/modules/zqui/vector_objects/zquivectorkeybutton.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/lumora/modules/zqui/zquikeyboardtesting.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The tests live in a namespace of their own, where the suite's name hides the class's.
namespace keymanagertest
{

using LOG = std::vector<std::string>;

class ZQUIKEYMANAGER_TEST : public KEYBOARDTEST
{
protected:
    ::ZQUIKEYMANAGER* M() { return pScreen->pKeyManager; }
    std::u16string Label(const char* sz)
    {
        const char16_t* p = Key(sz)->GetText();
        return p ? p : u"";
    }
    std::u16string Text(const char* sz = "field") { return Field(sz)->GetInputText(); }
    // Which of kb1, kb2, kb3 are shown, as "1-3".
    std::string ShownLayers()
    {
        std::string s;
        for (const char* sz : {"kb1", "kb2", "kb3"})
            s += Shown(sz) ? sz[2] : '-';
        return s;
    }
};

using ZQUIKEYMANAGER = ZQUIKEYMANAGER_TEST;

TEST_F(ZQUIKEYMANAGER, ReadsThePanelsOfTheKeyboardFile)
{
    ASSERT_EQ(M()->lPanels.size(), 3u);
    const ZQUIKEYPANEL& p0 = M()->lPanels[0];
    EXPECT_EQ(p0.sKeys, u"QWERTY");
    EXPECT_EQ(p0.nKeyCount, 6);
    EXPECT_EQ(p0.nType, 1);
    EXPECT_EQ(p0.sLayerName, "kb1");
    EXPECT_EQ(p0.sLang, "english");
    EXPECT_EQ(p0.bR2L, 0);
    EXPECT_EQ(M()->lPanels[1].nType, 3);
    EXPECT_EQ(M()->lPanels[2].bR2L, 1);
    EXPECT_EQ(M()->lPanels[2].sKeys, u"\u05D0\u05D1\u05D2\u05D3\u05D4");
    EXPECT_EQ(M()->nCurrentPanel, 0);
}

TEST_F(ZQUIKEYMANAGER, PanelTypesAreLoadedAndSavedThroughTheirVariables)
{
    LoadKeyboardScreen();
    struct CASE {
        const char* szCommand;
        int nPanel;
        const char* szShown;
    };
    const CASE aCases[] = {
        // All three layers start shown; the keyboard hides only the layer it leaves.
        // vPanelType2 holds 0, a panel of type 1: the first panel of type 2 is chosen.
        {"0 LOADPANELTYPE 2", 1, "-23"},  {"0 SAVEPANELTYPE 2", 1, "-23"},
        {"0 LOADPANELTYPE 1", 0, "1-3"},  // vPanelType1 holds 0
        {"0 LOADPANELTYPE 2", 1, "-23"},  // vPanelType2 now holds 1
        {"0 LOADPANELTYPE 16", 1, "-23"}, // no panel of that type
        {"0 SAVEPANELTYPE 1", 1, "-23"},  // type 3 serves 1 too
        {"0 LOADPANELTYPE 4", 2, "--3"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szCommand);
        Command(c.szCommand);
        EXPECT_EQ(M()->nCurrentPanel, c.nPanel);
        EXPECT_EQ(ShownLayers(), c.szShown);
    }
    EXPECT_EQ(Var("vPanelType2")->GetInteger(), 1);
    EXPECT_EQ(Var("vPanelType1")->GetInteger(), 1);
    Command("0 LOADPANELTYPE 1");
    EXPECT_EQ(M()->nCurrentPanel, 1); // vPanelType1 names a fitting panel
    // A variable that does not exist is not made.
    Command("0 SAVEPANELTYPE 2");
    Command("0 LOADPANELTYPE 4");
    Command("0 SAVEPANELTYPE 4");
    EXPECT_EQ(Var("vPanelType4"), nullptr);
}

TEST_F(ZQUIKEYMANAGER, KeysCyclesThroughThePanelsThatAreNotHidden)
{
    Keyboard(u"[panel]\nkeys = \"a\"\nlayer = \"kb1\"\nhide = 0\n"
             u"[panel]\nkeys = \"b\"\nlayer = \"kb2\"\nhide = 1\n"
             u"[panel]\nkeys = \"c\"\nlayer = \"kb3\"\nhide = 0\n");
    LoadKeyboardScreen();
    std::vector<int> aPanels;
    for (int i = 0; i < 3; i++) {
        Press("keys");
        aPanels.push_back(M()->nCurrentPanel);
        // The key button sits on kb1: show it again so that the next press reaches it.
        Command("0 kb1.SHOW");
    }
    EXPECT_EQ(aPanels, (std::vector<int>{2, 0, 2}));

    // One visible panel: "keys" selects it again, and its layer stays shown.
    Keyboard(u"[panel]\nkeys = \"a\"\nlayer = \"kb1\"\nhide = 0\n"
             u"[panel]\nkeys = \"b\"\nlayer = \"kb2\"\nhide = 1\n");
    M()->SelectPanel(0);
    Press("keys");
    EXPECT_EQ(M()->nCurrentPanel, 0);
    EXPECT_TRUE(Shown("kb1"));

    // No visible panel at all: nothing happens.
    Keyboard(u"[panel]\nkeys = \"b\"\nlayer = \"kb2\"\nhide = 1\n");
    Press("keys");
    EXPECT_EQ(M()->nCurrentPanel, 0);
    Keyboard(nullptr);
    Press("keys");
    EXPECT_EQ(M()->nCurrentPanel, 0);
}

TEST_F(ZQUIKEYMANAGER, FilterPanelsHidesPanelsAFontCannotDrawForGood)
{
    LoadKeyboardScreen();
    Command("0 FILTERPANELS \"cour\"");
    EXPECT_EQ(M()->lPanels[2].bHide, 1);
    EXPECT_EQ(M()->lPanels[0].bHide, 0);
    EXPECT_EQ(M()->lPanels[1].bHide, 0);
    Command("0 FILTERPANELS \"tahoma\"");
    EXPECT_EQ(M()->lPanels[2].bHide, 1);
    // "keys" passes it by; a hidden panel is not remembered.
    M()->SelectPanel(1);
    Press("keys");
    EXPECT_EQ(M()->nCurrentPanel, 0);
    M()->SelectPanel(2);
    Command("0 SAVEPANELTYPE 4");
    EXPECT_FALSE(Var("vPanelType4"));
    Var("vPanelType2")->SetInteger(7);
    Command("0 SAVEPANELTYPE 2");
    EXPECT_EQ(Var("vPanelType2")->GetInteger(), 7);
}

TEST_F(ZQUIKEYMANAGER, KeyButtonsAreLabelledAndTypeThroughTheScreen)
{
    LoadKeyboardScreen();
    Command("0 LOADPANELTYPE 1");
    Render();
    EXPECT_EQ(Label("k1_3"), u"R");
    EXPECT_EQ(Label("far"), u"");   // beyond the panel's keys
    EXPECT_EQ(Label("k2_3"), u"?"); // another layer's buttons keep their text
    EXPECT_EQ(Label("del"), u"Del");
    for (const char* sz : {"k1_0", "k1_5", "k1_3", "far", "space", "k1_1"})
        Press(sz);
    EXPECT_EQ(Text(), u"Qyr W"); // beyond the keys nothing is typed
    Press("del");
    EXPECT_EQ(Text(), u"Qyr ");
    EXPECT_EQ(Key("k1_3")->nPhase, 0);
    EXPECT_EQ(aLog.front(), "sound:!button");

    // "keys" goes to the next panel and relabels the buttons of its layer.
    Press("keys");
    EXPECT_EQ(M()->nCurrentPanel, 1);
    EXPECT_EQ(Label("k2_3"), u".");
    EXPECT_EQ(ShownLayers(), "-23");

    // A right-to-left panel: the buttons take their right-to-left index; one without keeps
    // its label and types nothing.
    M()->SelectPanel(2);
    EXPECT_EQ(Label("k3_0"), u"\u05D4");
    EXPECT_EQ(Label("k3_4"), u"\u05D0");
    EXPECT_EQ(Label("nor2l"), u"?");
    Command("0 field.SET \"\"");
    Press("k3_1");
    Press("nor2l");
    EXPECT_EQ(Text(), u"\u05D3");
}

TEST_F(ZQUIKEYMANAGER, KeyButtonsTapedWithThePenTypeIntoAFieldThroughTheScreen)
{
    Keyboard(u"[panel]\ntype = 1\nkeys = \"GODAY\"\nlayer = \"kb1\"\n");
    LoadKeyboardScreen();
    Command("0 kb2.HIDE");
    Command("0 kb3.HIDE");
    Command("0 LOADPANELTYPE 1");
    Render();
    for (const char* sz : {"k1_0", "k1_1", "k1_1", "k1_2", "space", "k1_2", "k1_3", "k1_4"}) {
        SCOPED_TRACE(sz);
        ZQUI_VECTOR_KEYBUTTON* b = Key(sz);
        ASSERT_GT(b->nContentW, 0);
        int x = b->nScreenX + b->nContentW / 2, y = b->nScreenY + b->nContentH / 2;
        EXPECT_EQ(Down(x, y), 1);
        Up(x, y);
        Render();
    }
    EXPECT_EQ(Text(), u"Good Day");
}

TEST_F(ZQUIKEYMANAGER, SpecialCharactersAreFilteredLikeDeviceKeys)
{
    LoadKeyboardScreen();
    Command("0 lat.SET \"N4\"");
    Command("0 field.SET \"A\"");
    M()->PressSpecialKey("!.");
    EXPECT_EQ(Text("field"), u"A");
    EXPECT_EQ(Text("lat"), u"N4.");
    M()->PressSpecialKey("del");
    EXPECT_EQ(Text("field"), u"");
    EXPECT_EQ(Text("lat"), u"N4");
    M()->PressSpecialKey("space");
    EXPECT_EQ(Text("field"), u" ");
    // A panel character comes unfiltered: '.' from a panel reaches the plain field.
    M()->SelectPanel(1);
    M()->PressKey(3);
    EXPECT_EQ(Text("field"), u" .");
}

TEST_F(ZQUIKEYMANAGER, DoneRunsTheScriptOfItsVariable)
{
    LoadKeyboardScreen();
    ZQUISCRIPT* pDone = BuildScript(pScreen, "scDone", {"0 PLAYSOUND \"done\""});
    Var("vKeyTableDone")->SetObject(pDone);
    Press("done");
    EXPECT_EQ(aLog.back(), "sound:done");
}

TEST_F(ZQUIKEYMANAGER, DoneWithoutAScriptAndUnknownWordsEndTheProgram)
{
    LoadKeyboardScreen();
    EXPECT_DEATH(M()->PressSpecialKey("done"), "false");
    Var("vKeyTableDone")->SetObject(Var("vOut"));
    EXPECT_DEATH(M()->PressSpecialKey("done"), "false");
    EXPECT_DEATH(M()->PressSpecialKey("tab"), "\n0\n");
}

TEST_F(ZQUIKEYMANAGER, APanelWithoutKeysEndsTheProgram)
{
    EXPECT_DEATH(Keyboard(u"[panel]\ntype = 1\nlayer = \"kb1\"\n"), "vv");
}

TEST_F(ZQUIKEYMANAGER, WithoutTheKeyboardFileThePanelCommandsDoNothing)
{
    Keyboard(nullptr);
    LoadKeyboardScreen();
    EXPECT_TRUE(M()->lPanels.empty());
    Command("0 LOADPANELTYPE 1");
    Command("0 SAVEPANELTYPE 1");
    Command("0 FILTERPANELS \"cour\"");
    EXPECT_EQ(M()->nCurrentPanel, 0);
    EXPECT_EQ(Var("vPanelType1")->GetInteger(), 0);
    EXPECT_EQ(ShownLayers(), "123");
    Press("k1_0");
    EXPECT_EQ(Text(), u"");
}

TEST_F(ZQUIKEYMANAGER, ButtonsOutlivingTheManagerForgetIt)
{
    LoadKeyboardScreen();
    ZQUI_VECTOR_KEYBUTTON* b = Key("k1_0");
    delete pScreen->pKeyManager;
    pScreen->pKeyManager = nullptr;
    EXPECT_EQ(b->pKeyManager, nullptr);
    Press("k1_0"); // nothing to type with
    EXPECT_EQ(Text(), u"");
    pScreen->Deactivate(); // the buttons go now, with no list to leave
    pScreen->pKeyManager = new ::ZQUIKEYMANAGER(pScreen);
}

} // namespace keymanagertest
