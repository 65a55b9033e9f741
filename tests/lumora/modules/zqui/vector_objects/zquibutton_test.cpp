/*
 * Drives vector buttons through pen presses and script commands and checks their state, picture
 * phase and the exact order of sounds, scripts and events. The fixture loads one layer holding a
 * button of each kind, and its scripts play sounds named after the button, so one shared log shows
 * who ran what and when. Tests clear that log between steps, since each comparison covers
 * everything logged since the last clear. Phases and text positions are read after a Render, which
 * brings the sprites up to date with the state.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorbutton.h"

#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using LOG = std::vector<std::string>;

// Three 40 x 20 phases: red (up), green (down), blue (disabled).
uint32_t PhaseColours(int, int y)
{
    return y < 20 ? 0xFF0000 : y < 40 ? 0x00FF00 : 0x0000FF;
}

// A button whose scripts write their names to the log.
std::string Scripted(const char* szType, const char* szName, int x, int y, const char* szMore = "")
{
    // The scripts differ only in their suffix, so a radio named r logs "sound:r on" when selected,
    // "sound:r off" when deselected and "sound:r release" when let go. Further attributes go in
    // szMore.
    std::string n = szName;
    return std::string("    <") + szType + " " + n + " BMP=\"btn.bmp#3\" X=" + std::to_string(x) +
           " Y=" + std::to_string(y) + " ONSELECT='PLAYSOUND \"" + n +
           " on\"' ONDESELECT='PLAYSOUND \"" + n + " off\"' ONRELEASE='PLAYSOUND \"" + n +
           " release\"' " + szMore + ">\n";
}

class ZQUIBUTTON : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        // The pictures are registered before the widgets that name them are loaded.
        Picture("ui/btn.bmp", 40, 60, PhaseColours);
        Picture("ui/icon.bmp", 8, 40, [](int, int) -> uint32_t { return 0x808080; });
        // "#3" splits the 60 rows into phases of 20, so b covers columns 10 to 49 and rows 10 to
        // 29, and a press at 30, 20 hits its middle. The icon's 40 rows give five phases of 8.
        std::string s =
            Scripted("BUTTON", "b", 10, 10, "TEXT=\"Go\" ONCLICK='PLAYSOUND \"b click\"'") +
            Scripted("PUSHBUTTON", "p", 60, 10) + Scripted("RADIO", "r", 110, 10) +
            Scripted("BUTTON", "ga", 10, 60, "GROUP=vGroup VAR=\"a\"") +
            Scripted("BUTTON", "gb", 60, 60, "GROUP=vGroup VAR=\"b\"") +
            Scripted("BUTTON", "gc", 110, 60, "GROUP=vGroup VAR=\"c\"") +
            Scripted("CHECKBOX", "cb", 10, 110, "TEXT=\"Check\" VAR=vCheck") +
            "    <BUTTON plain BMP=\"btn.bmp#3\" X=60 Y=110>\n"
            "    <BUTTON nopic TEXT=\"no picture\" X=110 Y=110>\n"
            "    <BUTTON icon BMP=\"btn.bmp#3\" ICONSPR=\"icon.bmp#5\" X=10 Y=160>\n";
        LoadWidgets(s, "COLOR=#FFFFFF", "  <VAR vGroup>\n  <VAR vCheck=0>");
        // Anything logged while loading is dropped, so tests start with an empty log.
        aLog.clear();
    }
    ZQUI_VECTOR_BUTTON* B(const char* szName) { return W<ZQUI_VECTOR_BUTTON>(szName); }
    // A press and release on the middle of a button.
    void Click(const char* szName)
    {
        // The point comes from the button's own screen position and size, so it stays right if the
        // layout moves.
        ZQUI_VECTOR_BUTTON* b = B(szName);
        int x = b->nScreenX + b->nContentW / 2, y = b->nScreenY + b->nContentH / 2;
        Down(x, y);
        Up(x, y);
        Render();
    }
};

} // namespace

TEST_F(ZQUIBUTTON, PlainButtonEventOrder)
{
    ZQUI_VECTOR_BUTTON* b = B("b");
    Record(b);
    // With an ONCLICK script the press runs only that script; the event and the other scripts wait
    // for the release.
    Down(30, 20);
    EXPECT_EQ(b->GetState(), 1);
    EXPECT_EQ(aLog, LOG({"sound:b click"}));
    Render();
    EXPECT_EQ(b->pBaseSprite->nPhase, 1) << "shown down while held";
    aLog.clear();
    Up(30, 20);
    EXPECT_EQ(b->GetState(), 0);
    EXPECT_EQ(aLog, LOG({"sound:!button", "sound:b off", "event:10000", "sound:b release"}));
    EXPECT_EQ(events.aCallers, std::vector<ZQUIOBJECT*>({b}));

    // Without an ONCLICK script the press itself is the event.
    ZQUI_VECTOR_BUTTON* plain = B("plain");
    Record(plain);
    aLog.clear();
    Down(70, 120);
    EXPECT_EQ(aLog, LOG({"event:10000"}));
    Up(70, 120);
}

TEST_F(ZQUIBUTTON, PushButtonTogglesRadioEndsDown)
{
    Click("p");
    EXPECT_EQ(B("p")->GetState(), 1);
    EXPECT_EQ(aLog, LOG({"sound:!checkon", "sound:p on", "sound:p release"}));
    aLog.clear();
    Click("p");
    EXPECT_EQ(B("p")->GetState(), 0);
    EXPECT_EQ(aLog, LOG({"sound:!checkoff", "sound:p off", "sound:p release"}));

    ZQUI_VECTOR_BUTTON* r = B("r");
    // The second round starts from a radio that is already down: the press flips it from 1 to 0
    // and the release puts it back to 1, so a radio can't be switched off by clicking it.
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        int nBefore = r->GetState();
        Down(130, 20);
        EXPECT_EQ(r->GetState(), 1 - nBefore) << "flipped while held";
        aLog.clear();
        Up(130, 20);
        EXPECT_EQ(r->GetState(), 1);
        EXPECT_EQ(aLog.front(), "sound:!radio");
    }
}

TEST_F(ZQUIBUTTON, GroupedButtonsFollowTheirVariable)
{
    ZQUIVAR* pGroup = Var("vGroup");
    // The three buttons share vGroup and each stands for the text in its VAR, so setting the
    // variable selects the match without a click or a release script.
    Command("0 vGroup.SET \"a\"");
    EXPECT_EQ(B("ga")->GetState(), 1);
    EXPECT_EQ(aLog, LOG({"sound:ga on"}));
    aLog.clear();
    Click("gb");
    EXPECT_STREQ(pGroup->szValue, "b");
    EXPECT_EQ(B("ga")->GetState(), 0);
    EXPECT_EQ(B("gb")->GetState(), 1);
    EXPECT_EQ(B("gc")->GetState(), 0);
    EXPECT_EQ(aLog, LOG({"sound:ga off", "sound:gb on", "sound:!radio", "sound:gb on",
                         "sound:gb release"}))
        << "the chosen button selects twice: by the variable and by the release";
    aLog.clear();
    Command("0 vGroup.SET \"C\"");
    EXPECT_EQ(B("gc")->GetState(), 1) << "case is ignored";
    EXPECT_EQ(B("gb")->GetState(), 0);
    Command("0 vGroup.SET 5");
    EXPECT_EQ(B("gc")->GetState(), 0) << "no text selects none";
}

TEST_F(ZQUIBUTTON, DisabledButtonShowsPhaseTwoAndIgnoresThePen)
{
    Render();
    ZQUI_VECTOR_BUTTON* b = B("b");
    ASSERT_NE(b->pButtonText, nullptr);
    EXPECT_EQ(b->pBaseSprite->nPhase, 0);
    EXPECT_EQ(b->pButtonText->nAlpha, 32);
    Command("0 b.DISABLE");
    Render();
    EXPECT_EQ(b->pBaseSprite->nPhase, 2);
    EXPECT_EQ(b->pButtonText->nAlpha, 8) << "a quarter of the alpha";
    // A point near the top right corner of b, inside its 40 x 20 area. 0x0000FF in the picture
    // reads as 0x001F in 5-6-5.
    EXPECT_EQ(Paint(47, 11), 0x001F) << "the blue phase on screen";
    EXPECT_EQ(Down(30, 20), 1) << "swallowed by the layer";
    Up(30, 20);
    EXPECT_EQ(b->GetState(), 0);
    EXPECT_TRUE(aLog.empty());
}

TEST_F(ZQUIBUTTON, ClickedShiftMovesTheTextWhileDown)
{
    ZQUI_VECTOR_BUTTON* b = B("b");
    for (int bMode = 0; bMode <= 1; bMode++) {
        SCOPED_TRACE(bMode ? "double" : "single");
        bDouble = bMode;
        // The shift is set again in each round, after the mode has changed.
        Command("0 b.CLICKED_DX 2");
        Command("0 b.CLICKED_DY 1");
        Render();
        // Positions are taken while the button is up, so the checks measure only the shift: 2 and
        // 1 pixels, or 4 and 2 in double mode.
        int x = b->pButtonText->x, y = b->pButtonText->y;
        Down(30, 20);
        Render();
        EXPECT_EQ(b->pButtonText->x, x + (bMode ? 4 : 2));
        EXPECT_EQ(b->pButtonText->y, y + (bMode ? 2 : 1));
        Up(30, 20);
        Render();
        EXPECT_EQ(b->pButtonText->x, x);
    }
}

TEST_F(ZQUIBUTTON, CheckBoxWritesAndFollowsItsVariable)
{
    ZQUIVAR* pCheck = Var("vCheck");
    ZQUI_VECTOR_BUTTON* cb = B("cb");
    Click("cb");
    EXPECT_EQ(pCheck->nValue, 1);
    EXPECT_EQ(cb->GetState(), 1);
    EXPECT_EQ(aLog, LOG({"sound:!checkon", "sound:cb on", "sound:cb release"}));
    aLog.clear();
    Click("cb");
    EXPECT_EQ(pCheck->nValue, 0);
    aLog.clear();
    // Unlike the grouped buttons, which run ONSELECT when their variable changes, a check box
    // follows silently.
    Command("0 vCheck.SET 1");
    EXPECT_EQ(cb->GetState(), 1);
    EXPECT_TRUE(aLog.empty()) << "no scripts when the variable checks it";
    Render();
    EXPECT_EQ(cb->pBaseSprite->nPhase, 1);
    // The death check runs its statement in a child process, so the variable here keeps its value.
    // The text is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(Command("0 vCheck.SET \"x\""), "pStateVar->isInteger\\(\\)");
}

TEST_F(ZQUIBUTTON, IconPhaseFollowsTheState)
{
    ZQUI_VECTOR_BUTTON* b = B("icon");
    ASSERT_NE(b->pIconSprite, nullptr);
    EXPECT_EQ(b->pIconSprite->nPhase, 0) << "no ICONPHASE: base 0";
    EXPECT_EQ(b->nIconPhases, 5);
    Command("0 icon.ICONPHASE 3");
    // The held button shows phase 4, the last of the five counted from 0.
    Down(30, 170);
    Render();
    EXPECT_EQ(b->pIconSprite->nPhase, 4);
    Up(30, 170);
    EXPECT_DEATH(Command("0 icon.ICONPHASE 0"), "args\\[0\\]->nValue");
    // Button b has no ICONSPR, so there is no icon to set a phase on.
    EXPECT_DEATH(Command("0 b.ICONPHASE 1"), "pIconSprite");
}

TEST_F(ZQUIBUTTON, WithoutAPictureNothingShows)
{
    ZQUI_VECTOR_BUTTON* b = B("nopic");
    EXPECT_EQ(b->pButtonText, nullptr);
    EXPECT_EQ(b->nContentW, 0);
    // The text alone gives the button no size, so a simulated hit changes nothing and logs
    // nothing.
    Command("0 nopic.SIMULATEHIT");
    EXPECT_EQ(b->GetState(), 0) << "no point to press at";
    EXPECT_TRUE(aLog.empty());
    aLog.clear();
    Command("0 plain.SIMULATEHIT");
    EXPECT_EQ(aLog, LOG({"sound:!button"}));
}

TEST_F(ZQUIBUTTON, PhaseMembersOfThePicture)
{
    ZQUI_VECTOR_BUTTON* b = B("plain");
    Command("0 plain.A 40");
    EXPECT_EQ(b->pBaseSprite->nAlpha, 32) << "kept within 0..32";
    // Six phases over the same 60 rows leave 10 rows each, where three gave 20.
    Command("0 plain.PH 6");
    EXPECT_EQ(b->pBaseSprite->SizeY, 10);
    Command("0 plain.S 30");
    EXPECT_EQ(b->pBaseSprite->pBase->Stripes, 30);
    EXPECT_DEATH(Command("0 plain.PH 0"), "args\\[0\\]->nValue");
    // Picture commands need a picture, and nopic has none.
    EXPECT_DEATH(Command("0 nopic.S 3"), "pBaseSprite");
}
