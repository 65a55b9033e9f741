/*
 * Runs the INITMESSAGEBOX command on a small screen and checks the variables and the text widget
 * it fills. The fixture declares the variables, scripts and the txt_confirm widget the command
 * works on; each test then issues commands and reads the rows back through Row and Confirm. The
 * type decides whether a second line such as "Are you sure?" is added, and the number of text
 * lines decides which row each part lands in.
 */
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Row and Confirm turn what they find into wide strings, so one comparison covers narrow and wide
// results alike.
class ZQUIINITMESSAGEBOX : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        // The inserted text starts inside layer lay, closes it to add scripts to the state, and
        // opens it again so that the text LoadWidgets puts after it still fits. The log is cleared
        // at the end so that it holds only what the commands of a test cause.
        WIDGETTEST::SetUp();
        LoadWidgets("    <TEXT txt_confirm TEXT=\"\">\n  </LAYER>\n"
                    "  <SCRIPT messagebox_start>\n    0 PLAYSOUND \"start\"\n  </SCRIPT>\n"
                    "  <SCRIPT sc_message_unconfirmed>\n  </SCRIPT>\n"
                    "  <SCRIPT yes_script>\n  </SCRIPT>\n"
                    "  <SCRIPT no_script>\n  </SCRIPT>\n  <LAYER lay>",
                    "",
                    "  <VAR vMSGBOXTXT>\n  <VAR vMSGBOXTYPE>\n  <VAR vMSGBOXTXT1>\n"
                    "  <VAR vMSGBOXTXT2>\n  <VAR vMSGBOXTXT3>\n"
                    "  <VAR vCustomMessageBox2ndLine=\"custom\">\n  <VAR vActionConfirmed>\n"
                    "  <VAR vActionNotConfirmed>\n  <VAR vActionDone>");
        aLog.clear();
    }
    std::u16string Row(const char* szName)
    {
        // Narrow text is widened byte by byte, which is right for the ASCII used here. Any other
        // kind comes back as "(kind N)", so a variable left empty is not mistaken for one set to
        // an empty text.
        ZQUIVAR* v = Var(szName);
        if (v->isWString())
            return v->wValue;
        if (v->isString())
            return std::u16string(v->szValue, v->szValue + strlen(v->szValue));
        return u"(kind " + std::u16string(1, char16_t('0' + v->nKind)) + u")";
    }
    std::u16string Confirm()
    {
        auto* t = static_cast<ZQUI_VECTOR_TEXT*>(pScreen->FindWidget("txt_confirm"));
        return t->GetText() ? t->GetText() : u"(none)";
    }
};

} // namespace

TEST_F(ZQUIINITMESSAGEBOX, LongTextsBreakAtTheFirstSpaceAfterAThird)
{
    // 70 characters: lines of more than 23 end at the next space.
    const std::string sText =
        "This message is long enough to need three lines on the small box here!";
    ASSERT_EQ(sText.size(), 70u);
    // A third of 70 is 23. The first line passes that inside "enough" and ends at the space after
    // it, 27 characters long. In the second the space after "on" comes at 22, too early, so the
    // line runs on to 26.
    Command(("0 INITMESSAGEBOX 0, \"" + sText + "\"").c_str());
    EXPECT_EQ(Row("vMSGBOXTXT1"), u"This message is long enough");
    EXPECT_EQ(Row("vMSGBOXTXT2"), u"to need three lines on the");
    EXPECT_EQ(Row("vMSGBOXTXT3"), u"small box here!");
    EXPECT_EQ(Row("vMSGBOXTXT"), u"This message is long enough") << "the first line alone";
    EXPECT_EQ(Var("vMSGBOXTYPE")->nValue, 0);
    EXPECT_EQ(aLog, std::vector<std::string>({"sound:start"}));
    EXPECT_TRUE(Var("vActionDone")->isEmpty());

    Command("0 INITMESSAGEBOX 0, \"Averyveryverylongsinglewordtext\", yes_script");
    EXPECT_EQ(Row("vMSGBOXTXT1"), u"");
    EXPECT_EQ(Row("vMSGBOXTXT2"), u"Averyveryverylongsinglewordtext") << "one word, one line";
    EXPECT_EQ(Row("vMSGBOXTXT3"), u"");
    EXPECT_EQ(Var("vActionDone")->oValue,
              static_cast<ZQUIOBJECT*>(pScreen->FindScript("yes_script")));
}

TEST_F(ZQUIINITMESSAGEBOX, RowsByTypeAndLineCount)
{
    const char* aTexts[] = {
        "Short text",
        "aaaaaaaaaaaaaaaaaaaaa bbbb",
        "aaaaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbbb cccc",
    };
    const std::u16string A = u"aaaaaaaaaaaaaaaaaaaaa", S = u"Short text";
    // nLines is the number of lines the text breaks into and picks aTexts[nLines - 1]; the other
    // fields are the expected rows and the text of txt_confirm.
    struct CASE {
        int nType, nLines;
        std::u16string r1, r2, r3, sConfirm;
    };
    // With one line of text the question takes row 3. With more, the text moves up to row 1 and
    // the question goes to txt_confirm. Type 2 takes its question from vCustomMessageBox2ndLine.
    const CASE aCases[] = {
        {0, 1, u"", S, u"", u""},
        {0, 2, u"", A, u"bbbb", u""},
        {0, 3, A, u"bbbbbbbbbbbbbbbbbbbbb", u"cccc", u""},
        {1, 1, u"", S, u"Are you sure?", u""},
        {1, 2, A, u"bbbb", u"", u"Are you sure?"},
        {1, 3, A, u"bbbbbbbbbbbbbbbbbbbbb", u"cccc", u"Are you sure?"},
        {2, 1, u"", S, u"custom", u""},
        {2, 2, A, u"bbbb", u"", u"custom"},
        {2, 3, A, u"bbbbbbbbbbbbbbbbbbbbb", u"cccc", u"custom"},
    };
    // The cases share one screen, so each command must also clear what the last one left: type 2
    // with one line expects an empty row 1 and an empty txt_confirm right after a case that filled
    // both.
    for (const CASE& c : aCases) {
        SCOPED_TRACE("type " + std::to_string(c.nType) + ", lines " + std::to_string(c.nLines));
        // Types 1 and 2 are questions and need a script as third argument; type 0 does without.
        std::string sLine = "0 INITMESSAGEBOX " + std::to_string(c.nType) + ", \"" +
                            aTexts[c.nLines - 1] + "\"" + (c.nType ? ", yes_script" : "");
        Command(sLine.c_str());
        EXPECT_EQ(Row("vMSGBOXTXT1"), c.r1);
        EXPECT_EQ(Row("vMSGBOXTXT2"), c.r2);
        EXPECT_EQ(Row("vMSGBOXTXT3"), c.r3);
        EXPECT_EQ(Confirm(), c.sConfirm);
    }
    Command((std::string("0 INITMESSAGEBOX 0, \"") + aTexts[1] + "\"").c_str());
    // Row hides the difference between narrow and wide, so the kind is checked directly.
    EXPECT_TRUE(Var("vMSGBOXTXT1")->isString()) << "type 0 with two lines: a narrow empty text";
}

TEST_F(ZQUIINITMESSAGEBOX, QuestionsKeepTheirActionScripts)
{
    Command("0 INITMESSAGEBOX 1, \"Delete?\", yes_script");
    EXPECT_EQ(Var("vActionConfirmed")->oValue,
              static_cast<ZQUIOBJECT*>(pScreen->FindScript("yes_script")));
    // With no fourth argument, the script for a refusal is sc_message_unconfirmed.
    EXPECT_EQ(Var("vActionNotConfirmed")->oValue,
              static_cast<ZQUIOBJECT*>(pScreen->FindScript("sc_message_unconfirmed")));
    Command("0 INITMESSAGEBOX 2, \"Delete?\", yes_script, no_script");
    EXPECT_EQ(Var("vActionNotConfirmed")->oValue,
              static_cast<ZQUIOBJECT*>(pScreen->FindScript("no_script")));
    Command("0 INITMESSAGEBOX 0, L\"wide text\"");
    EXPECT_EQ(Row("vMSGBOXTXT"), u"wide text");
    // The index counts from 0, so args[2] is the 3 standing where the script belongs.
    EXPECT_DEATH(
        Command("0 INITMESSAGEBOX 1, \"Delete?\", 3"),
        "args\\[2\\]->isObject\\(\\) && args\\[2\\]->oValue->UIObjectType==UI_OBJECT_SCRIPT");
}
