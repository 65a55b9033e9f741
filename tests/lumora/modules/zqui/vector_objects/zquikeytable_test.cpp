#include "lumora/modules/zqui/vector_objects/zquivectorkeytable.h"

#include "lumora/base/core/zqlayer.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"
#include "lumora/modules/zqui/vector_objects/zquivectorkeytable2.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/lumora/modules/zqui/zquikeyboardtesting.h"
#include "tests/tools/picturewriters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using LOG = std::vector<std::string>;

const int KEY_W = 10, KEY_H = 10, KEYS = 8;

// Palette colour of key index i: reds that stay apart in RGB565.
uint32_t KeyColour(int i)
{
    return uint32_t((i + 1) * 24) << 16 | 0xFF;
}

// A language file with two keyboards: letters (on layer kb1) whose keys 3 to 6 are special,
// and digits without a layer; then a keyboard whose pictures are missing and one whose name
// would leave the UI folders.
const char16_t* const LANGUAGE =
    u"[config]\r\nR2L = 0\r\n[words]\r\nOK = \"OK\"\r\n"
    u"[keytable_panel1]\r\nfile = \"abc\"\r\ntype = 1\r\nkeys = \"QWExxxxZ\"\r\nlayer = \"kb1\"\r\n"
    u"spec = 3, \"panel2\"\r\nspec = 4, \"DEL\"\r\nspec = 5, \"enter\"\r\nspec = 6, \"Done\"\r\n"
    u"spec = 40, \"DEL\"\r\n"
    u"[keytable_panel2]\r\nfile = \"num\"\r\ntype = 6\r\nkeys = \"123\"\r\nspec = 2, \"panel1\"\r\n"
    u"[keytable_panel3]\r\nfile = \"missing\"\r\ntype = 1\r\nkeys = \"abc\"\r\n"
    u"[keytable_panel4]\r\nfile = \"../abc\"\r\ntype = 1\r\nkeys = \"abc\"\r\n";

class ZQUIKEYTABLE : public KEYBOARDTEST
{
protected:
    void SetUp() override
    {
        KEYBOARDTEST::SetUp();
        Palette(KEYS);
        for (const char* sz : {"abc", "num"}) {
            Picture(std::string("ui/kbd_") + sz + ".bmp", KEY_W * (KEYS + 1), KEY_H,
                    [](int, int) -> uint32_t { return 0x808080; });
            // The last column's colour is in no palette.
            Picture(std::string("ui/kbd_") + sz + "_mask.bmp", KEY_W * (KEYS + 1), KEY_H,
                    [](int x, int) -> uint32_t {
                        return x / KEY_W < KEYS ? KeyColour(x / KEY_W) : 0x00FF00;
                    });
        }
        Language(LANGUAGE);
    }
    void TearDown() override
    {
        theDictionary.Clear();
        KEYBOARDTEST::TearDown();
    }
    void Palette(int n)
    {
        BMPPICTURE bmp;
        bmp.nWidth = n;
        bmp.nHeight = 1;
        for (int i = 0; i < n; i++)
            bmp.aPixels.push_back(KeyColour(i));
        std::filesystem::create_directories(sFolder + "/i18n");
        WriteBytes(sFolder + "/i18n/palette.bmp", WriteBmp(bmp));
    }
    void Language(const char16_t* pText)
    {
        theDictionary.Clear();
        WriteUtf16("i18n/dictionary.lang", pText);
        theDictionary.Load("english");
    }
    void Load()
    {
        LoadKeyboardScreen("    <KEYTABLE kt X=0 Y=100 ONDONE='PLAYSOUND \"done\"'>\n"
                           "    <KEYTABLE2 kt2 X=0 Y=0 W=240 H=300 PANEL=\"panel3\">\n");
    }
    ZQUI_VECTOR_KEYTABLE* T() { return W<ZQUI_VECTOR_KEYTABLE>("kt"); }
    // A press on key column i of the shown keyboard, in layer coordinates.
    int Tap(int i) { return T()->OnPenDown(T()->nScreenX + i * KEY_W + 5, T()->nScreenY + 5); }
    std::u16string Text() { return Field()->GetInputText(); }
};

} // namespace

TEST_F(ZQUIKEYTABLE, ReadsTheKeyboardsOfTheLanguageFile)
{
    Load();
    ZQUI_VECTOR_KEYTABLE* t = T();
    ASSERT_EQ(t->lKeyTablePanels.size(), 2u); // the missing and the refused pictures are skipped
    const ZQUIKEYTABLEPANEL& p = t->lKeyTablePanels[0];
    EXPECT_EQ(p.sKeys, u"QWE\uE001\uE0FE\uE0FD\uE0FFZ");
    EXPECT_EQ(p.nType, 1);
    EXPECT_EQ(p.sLayerName, "kb1");
    EXPECT_EQ(t->lKeyTablePanels[1].sKeys, u"12\uE000");
    EXPECT_EQ(t->lKeyTablePanels[1].sLayerName, "");
    EXPECT_EQ(t->aPalette.size(), size_t(KEYS));
    EXPECT_EQ(t->nContentW, KEY_W * (KEYS + 1));
}

TEST_F(ZQUIKEYTABLE, KeysAreTypedAtThePressThroughTheScreen)
{
    Load();
    Command("0 kt.PANEL \"panel2\"");
    Render();
    ASSERT_EQ(T()->nCurrentPanel, 1);
    struct CASE {
        int nColumn;
        int nResult;
        std::u16string sText;
        int nPanel;
    };
    const CASE aCases[] = {
        {0, 1, u"1", 1},     {1, 1, u"12", 1}, {4, 0, u"12", 1}, // beyond the panel's three keys
        {KEYS, 0, u"12", 1}, // a colour of no key: the pen is left to others
        {2, 1, u"12", 0},    // "panel1" switches at the press
        {0, 1, u"12q", 0},   // lowered: the field's own rule
        {4, 1, u"12", 0},    // DEL: a backspace
        {5, 1, u"12", 0},    // ENTER: the return key, left alone by the field
        {6, 1, u"12", 0},    // DONE: runs ONDONE, and the field ignores its code
        {3, 1, u"12", 1},    // "panel2"
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nColumn);
        Render();
        EXPECT_EQ(Tap(c.nColumn), c.nResult);
        EXPECT_EQ(Text(), c.sText);
        EXPECT_EQ(T()->nCurrentPanel, c.nPanel);
    }
    EXPECT_EQ(std::count(aLog.begin(), aLog.end(), "sound:done"), 1);
}

TEST_F(ZQUIKEYTABLE, APanelWithALayerShowsTheLayerInPlaceOfItsPicture)
{
    Load();
    Command("0 kb1.HIDE");
    Command("0 kt.PANEL \"panel1\"");
    Render();
    ASSERT_NE(T()->pShownSprite, nullptr);
    EXPECT_EQ(T()->nShowState, 1);
    EXPECT_TRUE(Shown("kb1"));
    EXPECT_EQ(Tap(0), 1); // the keys are still found through the mask
    EXPECT_EQ(Text(), u"Q");
    Command("0 kt.PANEL \"panel2\"");
    EXPECT_FALSE(Shown("kb1"));
    Render();
    EXPECT_EQ(T()->nShowState, 2);
    Command("0 kt.PANEL \"panel7\""); // no such panel
    Command("0 kt.PANEL \"seven\"");
    EXPECT_EQ(T()->nCurrentPanel, 1);
}

TEST_F(ZQUIKEYTABLE, PanelKindsShareTheKeyboardsVariables)
{
    Load();
    Command("0 kt.LOADPANELTYPE 2"); // vPanelType2 holds 0, not of kind 2
    EXPECT_EQ(T()->nCurrentPanel, 1);
    Command("0 kt.SAVEPANELTYPE 8"); // not of kind 8: no variable is needed
    Command("0 kt.SAVEPANELTYPE 2");
    EXPECT_EQ(Var("vPanelType2")->GetInteger(), 1);
    Command("0 kt.LOADPANELTYPE 1");
    EXPECT_EQ(T()->nCurrentPanel, 0);
}

TEST_F(ZQUIKEYTABLE, SavingAKindWithoutItsVariableEndsTheProgram)
{
    Load();
    Command("0 kt.PANEL \"panel2\"");
    EXPECT_DEATH(Command("0 kt.SAVEPANELTYPE 4"), "pVar");
    EXPECT_DEATH(Command("0 kt.LOADPANELTYPE 8"), "pVar");
}

TEST_F(ZQUIKEYTABLE, APanelKeyOfAOnePanelTableIsAnOrdinaryCharacter)
{
    Language(u"[keytable_panel1]\r\nfile = \"abc\"\r\nkeys = \"ab\"\r\nspec = 1, \"panel2\"\r\n");
    Load();
    ASSERT_EQ(T()->lKeyTablePanels.size(), 1u);
    EXPECT_EQ(Tap(1), 1);
    EXPECT_EQ(Text(), u"\uE001");
}

TEST_F(ZQUIKEYTABLE, WithoutPaletteOrKeyboardsNothingIsTyped)
{
    std::filesystem::remove(sFolder + "/i18n/palette.bmp");
    Load();
    EXPECT_EQ(T()->lKeyTablePanels.size(), 2u);
    EXPECT_EQ(Tap(0), 0);
    Language(u"[words]\r\nOK = \"OK\"\r\n");
    Palette(KEYS);
    pScreen->Deactivate();
    Load();
    EXPECT_TRUE(T()->lKeyTablePanels.empty());
    EXPECT_EQ(T()->pShownSprite, nullptr);
    EXPECT_EQ(Tap(0), 0);
}

TEST_F(ZQUIKEYTABLE, APaletteHigherThanOnePixelEndsTheProgram)
{
    Picture("i18n/palette.bmp", 4, 2, [](int, int) -> uint32_t { return 0; });
    EXPECT_DEATH(Load(), "ptr->pBase->pBmp->SizeY==1");
}

TEST_F(ZQUIKEYTABLE, AMaskOfAnotherSizeEndsTheProgram)
{
    Picture("ui/kbd_num_mask.bmp", 4, KEY_H, [](int, int) -> uint32_t { return 0; });
    EXPECT_DEATH(Load(), "panel.pBaseSprite->SizeX==panel.pMaskSprite->SizeX");
}

TEST_F(ZQUIKEYTABLE, KeyTable2KeepsItsPanelAndLetsThePenThrough)
{
    Load();
    ZQUI_VECTOR_KEYTABLE2* t2 = W<ZQUI_VECTOR_KEYTABLE2>("kt2");
    EXPECT_EQ(t2->nSelectedPanel, 2);
    EXPECT_EQ(t2->OnPenDown(10, 10), 0);
    EXPECT_EQ(t2->FindMember("LOADPANELTYPE"), -1);
    EXPECT_EQ(t2->FindMember("SAVEPANELTYPE"), -1);
    EXPECT_EQ(t2->nContentW, 0);
    Command("0 kt2.PANEL \"nothing\"");
    EXPECT_EQ(t2->nSelectedPanel, 2);
}
