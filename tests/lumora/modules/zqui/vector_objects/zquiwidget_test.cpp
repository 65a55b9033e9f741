/*
 * Covers what widgets have in common: script members, double resolution, placing, blends, focus
 * and the fallback of text styles. The fixture loads a plain text, a sprite and a text with a font
 * type, on a layer with its own colours. Each test sends script commands, or builds a script and
 * ticks the screen, then reads the widget's fields; what reaches a sprite is read after Render.
 * The resolution mode is set before the command, because scaled values are stored already doubled.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"

#include "lumora/modules/zqui/vector_objects/zquivectorbutton.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectorrules.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquifonttype.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

class ZQUIWIDGET : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        Picture("ui/pic.bmp", 10, 30, [](int, int) -> uint32_t { return 0x00FF00; });
        // The layer's colours and the font type differ on purpose, so a colour read back tells
        // where it came from. They are kept as 16-bit values: #F80000 is 0xF800, #00FC00 is 0x07E0
        // and #0000F8 is 0x001F.
        LoadWidgets(R"(    <TEXT t TEXT="Hello">
    <SPRITE sp BMP="pic.bmp">
    <TEXT styled TEXT="Styled" FONTTYPE=ftTitle>)",
                    "COLOR=#F80000 COLOR2=#0000F8",
                    R"(  <VAR vOut=0>
  <FONTTYPE ftTitle FONTSIZE=20 COLOR=#00FC00 FONTSCALEX=_1.5>)");
    }
    ZQUI_VECTOR_TEXT* T() { return W<ZQUI_VECTOR_TEXT>("t"); }
};

} // namespace

TEST_F(ZQUIWIDGET, FontSizeInBothModes)
{
    struct CASE {
        int nValue, bDoubleMode, nSize;
    };
    const CASE aCases[] = {{14, 0, 14},  {14, 1, 28}, {-14, 0, 14},
                           {-14, 1, 14}, {0, 0, 0},   {0, 1, 0}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::to_string(c.nValue) + (c.bDoubleMode ? " double" : ""));
        bDouble = c.bDoubleMode;
        Command(("0 t.FONTSIZE " + std::to_string(c.nValue)).c_str());
        EXPECT_EQ(T()->GetFontSize(), c.nSize);
        // The flag marks the size as the widget's own, and it is set for 0 and negative sizes too.
        EXPECT_TRUE(T()->nFlags & ZQUISET_FONTSIZE);
    }
}

// A text size beyond any screen, on a widget, its layer or a text style of the screen file, is
// taken as the largest there is, in both modes; the screen then draws.
using ZQUIHUGEFONT = WIDGETTEST;
TEST_F(ZQUIHUGEFONT, SizesBeyondAnyScreenAreTakenAsTheLargest)
{
    for (int bDoubleMode : {0, 1}) {
        SCOPED_TRACE(bDoubleMode ? "double" : "single");
        bDouble = bDoubleMode;
        // The sizes arrive by four routes: own attribute, font type, layer and a negative own
        // size. Doubling the layer's 2147483647 would overflow a 32-bit int, so the limit has to
        // hold in double mode as well. The negative size is limited by its magnitude.
        LoadWidgets(R"(    <TEXT own TEXT="i" FONTSIZE=40000000>
    <TEXT styled TEXT="i" FONTTYPE=ftHuge>
    <TEXT layers TEXT="i">
    <TEXT small TEXT="i" FONTSIZE=-40000000>)",
                    "FONTSIZE=2147483647", "  <FONTTYPE ftHuge FONTSIZE=33554432>");
        auto* pStyle = static_cast<ZQUIFONTTYPE*>(pScreen->FindFontType("ftHuge"));
        ASSERT_NE(pStyle, nullptr);
        EXPECT_EQ(pStyle->nFontSize, ZQUI_MAX_FONT_SIZE);
        EXPECT_EQ(Lay()->nFontSize, ZQUI_MAX_FONT_SIZE);
        for (const char* szName : {"own", "styled", "layers", "small"}) {
            SCOPED_TRACE(szName);
            EXPECT_EQ(W<ZQUI_VECTOR_TEXT>(szName)->GetFontSize(), ZQUI_MAX_FONT_SIZE);
        }
        ASSERT_NE(W<ZQUI_VECTOR_TEXT>("own")->pTextSprite, nullptr) << "the text was drawn";
        // The loop loads a second screen in the other mode, so the first is deactivated before
        // that.
        pScreen->Deactivate();
    }
    bDouble = 0;
}

TEST_F(ZQUIWIDGET, DoubleResolutionDoublesPositionsAndSizesOnly)
{
    using GET = std::function<int(ZQUI_VECTOR_COMMON*)>;
    struct CASE {
        const char* szCommand; // on the widget t, or sp for the sprite
        GET get;
        int nSingle, nDouble;
    };
    // BX and BY write the same fields as X and Y. Depth depends on the member used: Z 7 stays 7 in
    // double mode, while the third value of BLENDPOS is scaled like the positions, 9 giving 18.
    const CASE aCases[] = {
        {"t.X 7", [](ZQUI_VECTOR_COMMON* w) { return w->X; }, 7, 14},
        {"t.Y 7", [](ZQUI_VECTOR_COMMON* w) { return w->Y; }, 7, 14},
        {"t.W 7", [](ZQUI_VECTOR_COMMON* w) { return w->W; }, 7, 14},
        {"t.H 7", [](ZQUI_VECTOR_COMMON* w) { return w->H; }, 7, 14},
        {"t.BX 7", [](ZQUI_VECTOR_COMMON* w) { return w->X; }, 7, 14},
        {"t.BY 7", [](ZQUI_VECTOR_COMMON* w) { return w->Y; }, 7, 14},
        {"t.PADDINGLEFT 7", [](ZQUI_VECTOR_COMMON* w) { return w->aPadding[0]; }, 7, 14},
        {"t.PADDINGTOP 7", [](ZQUI_VECTOR_COMMON* w) { return w->aPadding[1]; }, 7, 14},
        {"t.PADDINGRIGHT 7", [](ZQUI_VECTOR_COMMON* w) { return w->aPadding[2]; }, 7, 14},
        {"t.PADDINGBOTTOM 7", [](ZQUI_VECTOR_COMMON* w) { return w->aPadding[3]; }, 7, 14},
        {"t.BLENDPOS 7, 8, 9, 0", [](ZQUI_VECTOR_COMMON* w) { return w->nScreenX; }, 7, 14},
        {"t.BLENDPOS 7, 8, 9, 0", [](ZQUI_VECTOR_COMMON* w) { return w->nScreenY; }, 8, 16},
        {"t.BLENDPOS 7, 8, 9, 0", [](ZQUI_VECTOR_COMMON* w) { return w->Z; }, 9, 18},
        {"t.Z 7", [](ZQUI_VECTOR_COMMON* w) { return w->Z; }, 7, 7},
        {"t.ALPHA 7", [](ZQUI_VECTOR_COMMON* w) { return int(w->nAlpha); }, 7, 7},
        {"t.PHASE 7", [](ZQUI_VECTOR_COMMON* w) { return w->nPhase; }, 7, 7},
        {"sp.ZOOM 700", [](ZQUI_VECTOR_COMMON* w) { return w->nZoom; }, 700, 700},
        {"t.FP 7", [](ZQUI_VECTOR_COMMON* w) { return w->nFocusPos; }, 7, 7},
        {"t.COLOR 7", [](ZQUI_VECTOR_COMMON* w) { return int(w->nColor); }, 7, 7},
    };
    for (int bMode = 0; bMode <= 1; bMode++) {
        for (const CASE& c : aCases) {
            SCOPED_TRACE(std::string(c.szCommand) + (bMode ? " double" : ""));
            bDouble = bMode;
            Command((std::string("0 ") + c.szCommand).c_str(), 2);
            // The first letter of the command picks the widget: sp for ZOOM, t for the rest.
            ZQUI_VECTOR_COMMON* w = W(c.szCommand[0] == 's' ? "sp" : "t");
            EXPECT_EQ(c.get(w), bMode ? c.nDouble : c.nSingle);
        }
    }
}

TEST_F(ZQUIWIDGET, PlacingHonoursPaddingsOnlyWithAHeight)
{
    Command("0 t.PADDINGLEFT 5");
    Command("0 t.PADDINGTOP 3");
    Command("0 t.X 20");
    Command("0 t.Y 40");
    Render();
    EXPECT_EQ(T()->nScreenX, 20) << "H -1: no paddings";
    EXPECT_EQ(T()->nScreenY, 40);
    // Any height but -1 is enough here: with H 0 the paddings count, so x is 20 + 5 and y is 40 +
    // 3.
    Command("0 t.H 0");
    Render();
    EXPECT_EQ(T()->nScreenX, 25);
    EXPECT_EQ(T()->nScreenY, 43);
    Command("0 t.ALIGN \"RIGHT\"");
    Command("0 t.W 200");
    Render();
    // The left padding appears twice: inside 25, where the content area starts, and taken off the
    // 200 to get the width left for the content.
    EXPECT_EQ(T()->nScreenX, 25 + 200 - 5 - 1 - T()->nContentW) << "the free width to the left";
}

TEST_F(ZQUIWIDGET, BlendPhaseShowsEachPhaseForAboutAsLong)
{
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"0 t.BLENDPHASE 3, 6"});
    pScript->Run(nullptr, 0);
    std::vector<int> aPhases = {T()->nPhase};
    for (int i = 0; i < 5; i++) {
        pScreen->TickA();
        aPhases.push_back(T()->nPhase);
    }
    // The values fit steps of 4/6, four phases spread over six callbacks: 0.67, 1.33, just under
    // 2, 2.67, 3.33 and just under 4, cut to whole numbers. Steps of 3/6 would give 0, 1, 1, 2, 2,
    // 3 and show the last phase for one callback only.
    EXPECT_EQ(aPhases, (std::vector<int>{0, 1, 1, 2, 3, 3}));
}

TEST_F(ZQUIWIDGET, BlendAlphaArrivesAtTheEighthCallbackAndEndsAtTheNinth)
{
    Command("0 t.ALPHA 0");
    ZQUISCRIPT* pScript = BuildScript(pScreen, "sc", {"0 t.BLENDALPHA 32, 8"});
    pScript->Run(nullptr, 0);
    // 32 over 8 steps is 4 a step. Run takes the first one, so seven ticks reach 32; the script
    // still runs then, because only the next callback finds no step left.
    EXPECT_EQ(T()->nAlpha, 4) << "the first callback runs in the starting tick";
    for (int i = 0; i < 7; i++)
        pScreen->TickA();
    EXPECT_EQ(T()->nAlpha, 32);
    EXPECT_TRUE(pScript->bRunning);
    pScreen->TickA();
    EXPECT_FALSE(pScript->bRunning) << "nothing left to step: unregistered";

    // Alpha levels stay within what a sprite takes, whatever a script asks.
    Command("0 t.BLENDALPHA -10, 100, 2", 3);
    EXPECT_EQ(T()->nAlpha, 32);
    Command("0 t.ALPHA 200");
    EXPECT_EQ(T()->nAlpha, 32);
    Command("0 t.ALPHA -1");
    EXPECT_EQ(T()->nAlpha, 0);
    // The limited value is also what the sprite gets once the widget is rendered.
    Render();
    EXPECT_EQ(T()->pTextSprite->nAlpha, 0);
}

TEST_F(ZQUIWIDGET, RawKeyNamesAndValues)
{
    Command("0 t.RAWKEY \"ESC\"");
    EXPECT_EQ(T()->RawKey, 27);
    Command("0 t.RAWKEY \"MENU\"");
    EXPECT_EQ(T()->RawKey, 27);
    Command("0 t.RAWKEY 48");
    EXPECT_EQ(T()->RawKey, 48);
    // Names are matched exactly, unlike numbers, which are stored as they are. The death check
    // runs in a child process, so the widget here is untouched.
    EXPECT_DEATH(Command("0 t.RAWKEY \"esc\""), "strTrRawKeyName\\[i\\]");
}

TEST_F(ZQUIWIDGET, EnableVisibilityAndSound)
{
    struct CASE {
        const char* szCommand;
        int bEnabled;
    };
    // Only a single number 0 makes ENABLE disable. No argument, a string or two arguments enable,
    // even when both are 0. The DISABLE rows in between give the next ENABLE something to change.
    const CASE aCases[] = {
        {"0 t.ENABLE 0", 0}, {"0 t.ENABLE", 1},       {"0 t.DISABLE", 0}, {"0 t.ENABLE 1", 1},
        {"0 t.DISABLE", 0},  {"0 t.ENABLE \"x\"", 1}, {"0 t.DISABLE", 0}, {"0 t.ENABLE 0, 0", 1},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szCommand);
        Command(c.szCommand);
        EXPECT_EQ(T()->IsEnabled(), c.bEnabled);
        EXPECT_TRUE(T()->IsStateChanged());
        Render();
    }
    Command("0 t.HIDE");
    Render();
    // Hiding sets a flag and keeps the sprite, so SHOW only has to clear it.
    EXPECT_TRUE(T()->pTextSprite->Flags & INVISIBLE) << "a hidden text hides its sprite";
    Command("0 t.SHOW");
    Render();
    EXPECT_FALSE(T()->pTextSprite->Flags & INVISIBLE);

    Command("0 t.SOUND \"!ding\"");
    EXPECT_STREQ(T()->szSound, "!ding");
    // Without an argument the sound is removed and the pointer becomes null, not an empty string.
    Command("0 t.SOUND");
    EXPECT_EQ(T()->szSound, nullptr);
}

TEST_F(ZQUIWIDGET, GetFillsAVariableOrAnotherWidget)
{
    ZQUIVAR* pOut = Var("vOut");
    // A quoted argument names a variable, which takes the text as a wide string. An unquoted one
    // names an object, and a text widget takes it as its own text.
    Command("0 t.GET \"vOut\"");
    ASSERT_TRUE(pOut->isWString());
    EXPECT_EQ(std::u16string(pOut->wValue), u"Hello");
    Command("0 t.GET styled");
    EXPECT_EQ(std::u16string(W<ZQUI_VECTOR_TEXT>("styled")->GetText()), u"Hello");

    struct CASE {
        const char* szCommand;
        int nStatus;
    };
    // An unknown variable name and an object of the wrong kind give different codes. vOut fails
    // unquoted, since as an object it is no widget that can take a text.
    const CASE aCases[] = {
        {"0 t.GET \"nothing\"", ZQUI_ERR_UNKNOWN_OBJECT},
        {"0 t.GET lay", ZQUI_ERR_ATTRIBUTE_TYPE},
        {"0 t.GET vOut", ZQUI_ERR_ATTRIBUTE_TYPE},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szCommand);
        // Skips the 8 characters of "0 t.GET " to reach the argument. The test calls Invoke itself
        // to see the status, so it must also resolve the object name that a running script would
        // have resolved.
        ZQUIVAR* v = ParseScriptValue(c.szCommand + 8);
        if (v->isObjectName()) {
            ZQUIOBJECT* o = pScreen->FindObject(v->szValue);
            v->SetObject(o);
        }
        ZQUIARGS args(0);
        args.Add(v);
        EXPECT_EQ(T()->Invoke(nullptr, ZQUI_GET, args), c.nStatus);
        args.Clear();
        v->Release(); // the list holds no reference
    }
    // A quoted name that exists but belongs to a widget is an assertion, not a status.
    EXPECT_DEATH(Command("0 t.GET \"t\""), "o->UIObjectType==UI_OBJECT_VAR");
}

TEST_F(ZQUIWIDGET, PhaseIntoAVariable)
{
    Command("0 t.PHASE 5");
    // A string argument reverses PHASE: instead of setting the phase, it writes the current one
    // into the named variable.
    Command("0 t.PHASE \"vOut\"");
    EXPECT_EQ(Var("vOut")->nValue, 5);
    EXPECT_DEATH(Command("0 t.PHASE \"vNone\""), "sc");
}

TEST_F(ZQUIWIDGET, TextStyleFallsBackFromOwnToStyleToLayer)
{
    ZQUI_VECTOR_TEXT* t = T();
    ZQUI_VECTOR_TEXT* s = W<ZQUI_VECTOR_TEXT>("styled");
    EXPECT_EQ(t->GetFont(), Lay()->DefFont);
    EXPECT_EQ(t->GetFontSize(), 12);
    EXPECT_EQ(t->GetColor(), 0xF800);
    EXPECT_EQ(t->GetColor2(), 0x001F);
    EXPECT_EQ(t->GetFontScaleX(), 65536);
    EXPECT_EQ(t->GetFontScaleY(), 65536);
    EXPECT_EQ(s->GetFontSize(), 20);
    EXPECT_EQ(s->GetColor(), 0x07E0);
    // _1.5 in the screen file is 0x18000 in 16.16 fixed point; the default scale 65536 is 1.0.
    EXPECT_EQ(s->GetFontScaleX(), 0x18000);
    EXPECT_EQ(s->GetColor2(), 0x001F) << "the style has no second colour";
    EXPECT_EQ(s->GetFont(), Lay()->DefFont) << "nor a font";
    // An own value wins over the style's 20, which in turn won over the layer's size.
    Command("0 styled.FONTSIZE 9");
    Command("0 styled.COLOR3 31");
    EXPECT_EQ(s->GetFontSize(), 9);
    EXPECT_EQ(s->GetColor2(), 0) << "COLOR3 alone gives the own second colour, 0";
    Command("0 styled.FONT \"tahoma\"");
    EXPECT_NE(s->GetFont(), Lay()->DefFont);
    EXPECT_NE(s->GetFont(), nullptr);
}

TEST_F(ZQUIWIDGET, FocusHighlightComesWithAContentChange)
{
    Command("0 sp.FP 1");
    // The highlight needs both the wish to show focus and the focus itself; Render then builds a
    // sprite of the picture's size, 10 x 30.
    Command("0 sp.SHOWFOCUS");
    Command("0 sp.SETFOCUS");
    Render();
    ZQUI_VECTOR_COMMON* sp = W("sp");
    ASSERT_NE(sp->pFocusSprite, nullptr);
    EXPECT_EQ(sp->pFocusSprite->SizeX, 10);
    EXPECT_EQ(sp->pFocusSprite->SizeY, 30);
    EXPECT_EQ(sp->pFocusSprite->nAlpha, 8);
    EXPECT_EQ(sp->pFocusSprite->z, sp->Z + 99);
    Command("0 sp.DONTSHOWFOCUS");
    Render();
    EXPECT_NE(sp->pFocusSprite, nullptr) << "a state change keeps it";
    // REDRAW counts as a content change, and only that rebuilds the widget's sprites and leaves
    // out the highlight.
    Command("0 sp.REDRAW");
    Render();
    EXPECT_EQ(sp->pFocusSprite, nullptr) << "the next content change drops it";
}
