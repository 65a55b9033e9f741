#include "lumora/modules/zqui/vector_objects/zquivectorslider.h"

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

const LOG STEPPED = {"sound:!button", "sound:selected", "event:10000"};

// Arrows of two 20 x 20 phases (released, pressed).
class ZQUISLIDER : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        Picture("ui/left.bmp", 20, 40,
                [](int, int y) -> uint32_t { return y < 20 ? 0xFF : 0xFF00; });
        Picture("ui/right.bmp", 20, 40,
                [](int, int y) -> uint32_t { return y < 20 ? 0xFF0000 : 0xFF00; });
        LoadWidgets(
            R"(    <SLIDER sl X=10 Y=20 BMP="left.bmp#2" BMP2="right.bmp#2" VAR=vOpt VALUE="Off|0|On|1" ONSELECT='PLAYSOUND "selected"'>
    <SLIDER txt X=10 Y=80 BMP="left.bmp#2" BMP2="right.bmp#2" VAR=vText VALUE="Low|-1|High|high|Dropped">
    <SLIDER empty X=10 Y=140 BMP="left.bmp#2" VAR=vNone>
    <SLIDER unbound X=10 Y=200 BMP="left.bmp#2" VALUE="A|1|B|2">)",
            "", "  <VAR vOpt=1>\n  <VAR vText=\"x\">\n  <VAR vNone=7>");
        Record(S("sl"));
        Record(S("empty"));
        aLog.clear();
    }
    ZQUI_VECTOR_SLIDER* S(const char* sz) { return W<ZQUI_VECTOR_SLIDER>(sz); }
    std::u16string Label(const char* sz) { return S(sz)->GetText() ? S(sz)->GetText() : u""; }
    void Tap(ZQSPRITE* pArrow)
    {
        int x = pArrow->x + 5, y = pArrow->y + 5;
        Down(x, y);
        Up(x, y);
    }
};

} // namespace

TEST_F(ZQUISLIDER, ShowsTheOptionOfTheVariableAndKeysStepWithWrapping)
{
    EXPECT_EQ(Label("sl"), u"On");
    ASSERT_NE(S("sl")->pLabelSprite, nullptr);
    struct CASE {
        int nKey;
        int nResult;
        int nValue;
        const char16_t* pLabel;
        LOG aLog;
    };
    const CASE aCases[] = {
        {1, 1, 0, u"Off", STEPPED}, // RIGHT wraps from the last option
        {1, 1, 1, u"On", STEPPED},  //
        {0, 1, 0, u"Off", STEPPED}, // LEFT
        {0, 1, 1, u"On", STEPPED},  // LEFT wraps from the first
        {6, 1, 0, u"Off", STEPPED}, // RETURN steps like RIGHT
        {2, 0, 0, u"Off", {}},      // UP is not the slider's
        {3, 0, 0, u"Off", {}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nKey);
        aLog.clear();
        EXPECT_EQ(S("sl")->OnKeyDown(c.nKey, -1), c.nResult);
        Render();
        EXPECT_EQ(Var("vOpt")->GetInteger(), c.nValue);
        EXPECT_EQ(Label("sl"), c.pLabel);
        EXPECT_EQ(aLog, c.aLog);
        EXPECT_EQ(S("sl")->OnKeyUp(c.nKey, -1), 0);
    }
    // The variable set from elsewhere moves the slider.
    Command("0 vOpt.SET 1");
    Render();
    EXPECT_EQ(Label("sl"), u"On");
}

TEST_F(ZQUISLIDER, AVariableHoldingNoOptionsValueIsSetToTheFirst)
{
    // VAR bound a variable holding "x": the first option's value, a text ("-1" is not a number).
    ASSERT_TRUE(Var("vText")->isString());
    EXPECT_EQ(std::string(Var("vText")->szValue), "-1");
    ASSERT_EQ(S("txt")->lOptions.size(), 2u); // a last label without a value is dropped
    EXPECT_FALSE(S("txt")->lOptions[0].bInteger);
    S("txt")->OnKeyDown(1, -1);
    EXPECT_EQ(std::string(Var("vText")->szValue), "high");

    // VALUE given while a variable is bound does the same.
    Command("0 sl.VALUE \"A|5|B|6\"");
    EXPECT_EQ(Var("vOpt")->GetInteger(), 5);
    Render();
    EXPECT_EQ(Label("sl"), u"A");
}

TEST_F(ZQUISLIDER, WithoutOptionsOrVariableAStepChangesNothing)
{
    EXPECT_EQ(S("empty")->OnKeyDown(1, -1), 1);
    EXPECT_EQ(S("empty")->OnKeyDown(0, -1), 1);
    EXPECT_EQ(aLog, LOG{});
    EXPECT_EQ(Var("vNone")->GetInteger(), 7);
    // Unbound: the current option stays the first.
    S("unbound")->OnKeyDown(1, -1);
    Render();
    EXPECT_EQ(S("unbound")->CurrentOption(), 0);
    EXPECT_EQ(Label("unbound"), u"A");
}

TEST_F(ZQUISLIDER, TappingAnArrowStepsAtTheRelease)
{
    ZQUI_VECTOR_SLIDER* s = S("sl");
    ASSERT_NE(s->pArrow2, nullptr);
    EXPECT_EQ(s->pArrow2->x, s->pBaseSprite->x + 20);
    Tap(s->pArrow2);
    EXPECT_EQ(Var("vOpt")->GetInteger(), 0);
    EXPECT_EQ(aLog, STEPPED);
    Render();
    Tap(s->pBaseSprite);
    EXPECT_EQ(Var("vOpt")->GetInteger(), 1);

    // Pressed: the arrow shows its second phase; moving off both arrows keeps it pressed,
    // leaving the widget releases it without a step.
    aLog.clear();
    Render();
    int x = s->pBaseSprite->x + 5, y = s->pBaseSprite->y + 5;
    EXPECT_EQ(s->OnPenDown(x, y), 1);
    Render();
    EXPECT_EQ(s->pBaseSprite->nPhase, 1);
    EXPECT_EQ(s->OnPenDrag(x + 20, y), 1);
    EXPECT_EQ(s->nPhase, SLIDER_PRESSED_NEXT);
    EXPECT_EQ(s->OnPenDrag(x + 200, y), 1);
    EXPECT_EQ(s->nPhase, SLIDER_PRESSED_NEXT);
    EXPECT_EQ(s->OnPenLeave(x + 200, y), 1);
    EXPECT_EQ(s->OnPenUp(x, y), 0);
    EXPECT_EQ(aLog, LOG{});
    EXPECT_EQ(s->OnPenDown(x + 200, y), 0);
}

TEST_F(ZQUISLIDER, LongLabelsAndValuesAreCut)
{
    std::string sLong(300, 'q');
    Command(("0 unbound.VALUE \"" + sLong + "|" + sLong + "\"").c_str());
    ASSERT_EQ(S("unbound")->lOptions.size(), 1u);
    EXPECT_EQ(S("unbound")->lOptions[0].sLabel.size(), 127u);
    EXPECT_EQ(S("unbound")->lOptions[0].sValue, std::string(127, 'q'));
}
