/*
 * Drives the lexer for UI texts and checks what it reads, where its cursor stops and how it
 * reports failures. The first tests hand strings to SetText, mostly from tables whose rows pair a
 * text with its expected outcome. The later ones write small files into a temporary program folder
 * and open them through the global file system, so that includes, imports and line numbers are
 * checked across files. Reports that end the program run as death tests in a child process, so the
 * test's own lexer lives on.
 */
#include "lumora/modules/zqui/zquilexer.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "tests/tools/zipwriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

// Restarts the lexer on a new text whose first line counts as 1. It returns the address of the
// lexer passed in, so a read can be chained to the call and the same object inspected afterwards.
ZQUILEXER* Lex(ZQUILEXER& lex, const std::string& sText)
{
    lex.SetText("ui/test.ui", sText, 1);
    return &lex;
}

// A program folder for files that include and import each other.
class ZQUIPARSERFILES : public testing::Test
{
protected:
    void SetUp() override
    {
        sFolder = MakeTestFolder("uilexer");
        std::filesystem::create_directories(sFolder + "/ui/deep");
        ZQSetProgramFolder(sFolder.c_str());
        // The plain backend passes empty files over; an empty file comes from the archive.
        ZIPWRITER data;
        data.Add("ui/empty.ui", "");
        ASSERT_TRUE(WriteTestFile(sFolder + "/data.zip", data.Build()));
        // Created last, when the program folder is set and the archive already lies in it.
        theFileSystem = new ZQFILESYS();
    }
    void TearDown() override
    {
        // The file system is a global, so it is deleted and nulled here; the next test must not
        // meet one made for this folder.
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
    }
    void Write(const std::string& sName, const std::string& sText)
    {
        // A failed ASSERT leaves this helper but not the test that called it, which runs on
        // without the file.
        ASSERT_TRUE(WriteTestFile(sFolder + "/" + sName, sText));
    }

    std::string sFolder;
};

} // namespace

TEST(ZQUIPARSER, ValuesAreKnownByTheirFirstCharacter)
{
    struct CASE {
        const char* szText;
        int nKind;
        int32_t nValue;
        const char* szValueText;
        const char* szRest; // what the next read starts with
    };
    // Colours are packed into 16 bits as five, six and five bits: F8 loses its low three bits,
    // giving 31, and 31 shifted by 11 is 0xF800. Reals are 16.16 fixed point, so 1.5 becomes 1.5 *
    // 65536 = 0x18000, and 0.000001 is too small to leave a bit. An integer stops at a point, so
    // "-1.5" gives -1 and leaves ".5". In strings a backslash with n becomes a line feed, while a
    // backslash with t stays two characters.
    const CASE aCases[] = {
        {"#F80000", ZQUILEX_INTEGER, 0xF800, "", ""},
        {"#00FC00", ZQUILEX_INTEGER, 0x07E0, "", ""},
        {"#0000F8", ZQUILEX_INTEGER, 0x001F, "", ""},
        {"#ffffff x", ZQUILEX_INTEGER, 0xFFFF, "", "x"},
        {"_1.5", ZQUILEX_REAL, 0x18000, "", ""},
        {"_-0.25", ZQUILEX_REAL, -0x4000, "", ""},
        {"_3", ZQUILEX_REAL, 3 << 16, "", ""},
        {"_0.000001", ZQUILEX_REAL, 0, "", ""},
        {"-1.5", ZQUILEX_INTEGER, -1, "", ".5"},
        {"-", ZQUILEX_INTEGER, 0, "", ""},
        {"2147483647", ZQUILEX_INTEGER, 2147483647, "", ""},
        {"-2147483648", ZQUILEX_INTEGER, INT32_MIN, "", ""},
        {"\" text\"", ZQUILEX_STRING, 0, "text", ""},
        {"\"\n  ; comment\n  text\"", ZQUILEX_STRING, 0, "text", ""},
        {"\"a\\nb\\t\"", ZQUILEX_STRING, 0, "a\nb\\t", ""},
        {"\"two\nlines\"", ZQUILEX_STRING, 0, "two\nlines", ""},
        {"\"\"", ZQUILEX_STRING, 0, "", ""},
        {"$2", ZQUILEX_ARGUMENT, 2, "", ""},
        {"'HIDE, 5 SHOW'", ZQUILEX_SCRIPT, 0, "HIDE, 5 SHOW", ""},
        {"vName_2$ rest", ZQUILEX_NAME, 0, "vName_2$", "rest"},
        {"  ; comment\n 7", ZQUILEX_INTEGER, 7, "", ""},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szText);
        ZQUILEXER lex;
        ZQUILEXVALUE v;
        ASSERT_EQ(Lex(lex, c.szText)->ReadValue(v), ZQUILEX_OK);
        EXPECT_EQ(v.nKind, c.nKind);
        EXPECT_EQ(v.nValue, c.nValue);
        EXPECT_EQ(v.sText, c.szValueText);
        lex.SkipBlanks();
        // For an empty rest this compares with the terminating zero, so the row also demands that
        // Peek answers 0 at the end of the text.
        EXPECT_EQ(lex.Peek(), c.szRest[0]);
    }
}

TEST(ZQUIPARSER, MalformedValuesAreErrorsAtTheirLine)
{
    // One character more than the longest accepted name; 63 characters are read successfully in
    // the next test. The table below keeps a pointer into this string, so the string must outlive
    // it.
    static const std::string sLongName(64, 'a');
    struct CASE {
        const char* szText;
        int nCode;
        int nLine;
        const char* szWhy;
    };
    // A value whose kind is known by its first character but whose number is bad gives a type
    // error. A character that starts no value, an unclosed quote and an overlong name give a parse
    // error. The range rows sit just past the limits: 2147483647 is still read, 2147483648 is
    // refused and does not wrap. A 16.16 real ends below 32768, so 40000 does not fit.
    const CASE aCases[] = {
        {"\n\"never closed\n\n", ZQUILEX_PARSE_ERROR, 2, "unclosed quote, at the quote's line"},
        {"'HIDE", ZQUILEX_PARSE_ERROR, 1, "unclosed inline list"},
        {"<", ZQUILEX_PARSE_ERROR, 1, "outside the values table"},
        {">", ZQUILEX_PARSE_ERROR, 1, "outside the values table"},
        {"", ZQUILEX_PARSE_ERROR, 1, "nothing"},
        {"#F800", ZQUILEX_TYPE_ERROR, 1, "colour of four digits"},
        {"#F80000F", ZQUILEX_TYPE_ERROR, 1, "colour of seven digits"},
        {"#GG0000", ZQUILEX_TYPE_ERROR, 1, "colour that is no number"},
        {"_1.1234567", ZQUILEX_TYPE_ERROR, 1, "seven fraction digits"},
        {"_.", ZQUILEX_TYPE_ERROR, 1, "lone point"},
        {"_5.", ZQUILEX_TYPE_ERROR, 1, "point without digits after it"},
        {"_", ZQUILEX_TYPE_ERROR, 1, "no digits"},
        {"_1.2.3", ZQUILEX_TYPE_ERROR, 1, "two points"},
        {"_1-2", ZQUILEX_TYPE_ERROR, 1, "minus inside"},
        {"_40000", ZQUILEX_TYPE_ERROR, 1, "real beyond 16.16"},
        {"2147483648", ZQUILEX_TYPE_ERROR, 1, "integer beyond 32 bits"},
        {"-2147483649", ZQUILEX_TYPE_ERROR, 1, "negative beyond 32 bits"},
        {"$", ZQUILEX_TYPE_ERROR, 1, "argument without number"},
        {"$99999999999", ZQUILEX_TYPE_ERROR, 1, "argument beyond 32 bits"},
        {sLongName.c_str(), ZQUILEX_PARSE_ERROR, 1, "identifier of 64 characters"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQUILEXER lex;
        ZQUILEXVALUE v;
        EXPECT_EQ(Lex(lex, c.szText)->ReadValue(v), c.nCode);
        EXPECT_EQ(lex.nErrorCode, c.nCode);
        EXPECT_EQ(lex.LineAt(lex.nErrorPos), c.nLine);
    }
}

TEST(ZQUIPARSER, IdentifiersAndTokensStopWhereTheFormatSays)
{
    ZQUILEXER lex;
    std::string s;
    ASSERT_EQ(Lex(lex, " ; c\n name_1$x+")->ReadIdentifier(s), ZQUILEX_OK);
    EXPECT_EQ(s, "name_1$x");
    // Finding no identifier is a success with an empty result and an unmoved cursor. A caller that
    // loops over identifiers has to test for the empty string, or it would stay at the '+'
    // forever.
    ASSERT_EQ(lex.ReadIdentifier(s), ZQUILEX_OK) << "none where none stands";
    EXPECT_EQ(s, "");
    EXPECT_EQ(lex.Peek(), '+');
    ASSERT_EQ(Lex(lex, std::string(63, 'n'))->ReadIdentifier(s), ZQUILEX_OK);
    EXPECT_EQ(s.size(), 63u);

    struct CASE {
        const char* szText;
        size_t nLimit;
        char cStop;
        int nStatus;
        const char* szToken;
        char cNext;
    };
    // A comma and '>' end a token even when no stop character is given, and the stop character
    // itself is left unread. The limit counts one more than the longest token: with 5, "abcd" is
    // read and "abcde" is an error, not a shortened token.
    const CASE aCases[] = {
        {"ONCLICK='x'", 63, '=', ZQUILEX_OK, "ONCLICK", '='},
        {"tgt.SHOW 1", 510, '.', ZQUILEX_OK, "tgt", '.'},
        {"ab,cd", 63, 0, ZQUILEX_OK, "ab", ','},
        {"ab>cd", 63, 0, ZQUILEX_OK, "ab", '>'},
        {",x", 63, 0, ZQUILEX_OK, "", ','},
        {"abcd", 5, 0, ZQUILEX_OK, "abcd", 0},
        {"abcde", 5, 0, ZQUILEX_PARSE_ERROR, "", 'a'},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szText);
        // Cleared because the same string serves all rows; otherwise the "abcd" of one row could
        // still stand there when the failing row expects nothing.
        s.clear();
        EXPECT_EQ(Lex(lex, c.szText)->ReadToken(s, c.nLimit, c.cStop), c.nStatus);
        EXPECT_EQ(s, c.szToken);
        // After a failed read the position is not checked, so cNext of the last row has no effect.
        if (c.nStatus == ZQUILEX_OK) {
            EXPECT_EQ(lex.Peek(), c.cNext);
        }
    }
}

TEST(ZQUIPARSER, KeywordsCompareFourCharactersAndConsumeTheirLength)
{
    struct CASE {
        const char* szText;
        const char* szKeyword;
        bool bMatch;
        char cNext;
    };
    // Four characters decide, without regard to case, and then the length of the keyword is
    // skipped whatever stands there. "/LAYXX>y" agrees with "/LAYER>" in "/LAY", so seven
    // characters go and 'y' is next. "LAYE" matches too, and skipping five characters of four ends
    // at the end of the text. Without a match the cursor stays where it was.
    const CASE aCases[] = {
        {"layer x", "LAYER", true, ' '},    {"LaYeR x", "LAYER", true, ' '},
        {"/LAYXX>y", "/LAYER>", true, 'y'}, {"</script>", "</SCRIPT>", true, 0},
        {"LAYS", "LAYER", false, 'L'},      {"LAYE", "LAYER", true, 0},
        {"LAY", "LAYER", false, 'L'},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szText);
        ZQUILEXER lex;
        EXPECT_EQ(Lex(lex, c.szText)->ExpectKeyword(c.szKeyword), c.bMatch);
        EXPECT_EQ(lex.Peek(), c.cNext);
    }
}

TEST(ZQUIPARSER, CommandsReadTickTargetMemberAndArguments)
{
    ZQUILEXER lex;
    ZQUIRAWCOMMAND cmd;
    // The line feed ends the arguments of the first command, so SHOW starts a command of its own.
    Lex(lex, "10 lay1.XBLEND 0 $1 \"s\"\n  SHOW, HIDE");
    ASSERT_EQ(lex.ReadCommand(cmd), ZQUILEX_OK);
    EXPECT_EQ(cmd.nTick, 10);
    EXPECT_EQ(cmd.sTarget, "lay1");
    EXPECT_EQ(cmd.sMember, "XBLEND");
    ASSERT_EQ(cmd.lArgs.size(), 3u);
    EXPECT_EQ(cmd.lArgs[1].nKind, ZQUILEX_ARGUMENT);
    // The same command object is read into again, so target and arguments left from the command
    // before must be gone.
    ASSERT_EQ(lex.ReadCommand(cmd), ZQUILEX_OK);
    EXPECT_EQ(cmd.nTick, 0) << "no digits: tick 0";
    EXPECT_EQ(cmd.sTarget, "");
    EXPECT_EQ(cmd.sMember, "SHOW");
    EXPECT_TRUE(cmd.lArgs.empty());
    // ReadCommand stops in front of the comma, and the caller has to take it before reading the
    // next command.
    EXPECT_TRUE(lex.Accept(','));
    ASSERT_EQ(lex.ReadCommand(cmd), ZQUILEX_OK);
    EXPECT_EQ(cmd.sMember, "HIDE");

    Lex(lex, "0 RUN sc_a ; a comment\n1 HIDE\n");
    ASSERT_EQ(lex.ReadCommand(cmd), ZQUILEX_OK);
    // Skipping the comment also passes the line feed behind it, so the arguments become sc_a, 1
    // and HIDE.
    ASSERT_EQ(cmd.lArgs.size(), 3u) << "a comment after a command joins the next line to it";
    EXPECT_EQ(cmd.lArgs[1].nValue, 1);
    EXPECT_EQ(cmd.lArgs[2].sText, "HIDE");
}

TEST(ZQUIPARSER, CommandReadsThatConsumeNothingAreErrors)
{
    // As a first word, 510 characters are already too many.
    static const std::string sLongWord = std::string(510, 'A') + " 1";
    struct CASE {
        const char* szText;
        int nLine;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {", HIDE", 1, "a comma among commands"},
        {"\n0 SHOW <x", 2, "a value starting with <"},
        {"0 SHOW >", 1, "a value starting with >"},
        {"0 RUN x ; last\n</SCRIPT>", 2, "a comment after the last command"},
        {"0 POPUP \"a\n\n", 1, "unclosed quote at the quote's line"},
        {"-5 HIDE", 1, "negative tick"},
        {"99999999999 HIDE", 1, "tick beyond 32 bits"},
        {"0 x.", 1, "target without member"},
        {sLongWord.c_str(), 1, "first word of 510 characters"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQUILEXER lex;
        ZQUIRAWCOMMAND cmd;
        Lex(lex, c.szText);
        EXPECT_EQ(lex.ReadCommand(cmd), ZQUILEX_PARSE_ERROR);
        EXPECT_EQ(lex.sErrorMessage, "rawcommand expected");
        EXPECT_EQ(lex.LineAt(lex.nErrorPos), c.nLine);
    }
}

TEST(ZQUIPARSER, ReportNamesFileLineMessageContextAndLabel)
{
    ZQUILEXER lex;
    Lex(lex, "<Header>\n\t  <LAYER lay1 TYPE=\"FADE\" with a tail longer than thirty four>\n");
    // Offset 30 lies inside the second line, which starts at offset 9.
    lex.FailAt(30, ZQUILEX_PARSE_ERROR, "Identifier expected");
    // The context is the whole line around the place, without its leading blanks, cut after thirty
    // characters and marked with three dots. A line as short as "short" is shown in full.
    EXPECT_EQ(lex.ContextAt(30), "\n\"<LAYER lay1 TYPE=\"FADE\" with a...\"\n");
    EXPECT_DEATH(lex.ReportError("main::Object"),
                 "In ui/test.ui:2\n\nParse error: Identifier expected\n\n\"<LAYER "
                 "lay1.*\"\n\nmain::Object");
    Lex(lex, "short");
    EXPECT_EQ(lex.ContextAt(3), "\n\"short\"\n");
    lex.FailAt(0, 7, "parse error");
    EXPECT_EXIT(lex.ReportError(""), testing::ExitedWithCode(1),
                "Attribute value type error: parse error");
    // A code without a name of its own is still reported, as UNDEFINED_ERROR.
    lex.FailAt(0, 42, "x");
    EXPECT_DEATH(lex.ReportError(""), "UNDEFINED_ERROR: x");
}

TEST_F(ZQUIPARSERFILES, IncludesAreExpandedWhereTheyStand)
{
    Write("ui/main.ui", "A\n#include \"ui/part.ui\"\nB\n#include \"ui/part.ui\"\nC");
    Write("ui/part.ui", "p1\n#include \"ui//deep/leaf.ui\"\n");
    Write("ui/deep/leaf.ui", "leaf");
    ZQUILEXER lex;
    lex.OpenSource("ui/main.ui");
    std::string s;
    std::string sAll;
    // Blanks are skipped before AtEnd is asked, since trailing blanks would otherwise count as
    // more text and the loop would read an empty name.
    for (lex.SkipBlanks(); !lex.AtEnd(); lex.SkipBlanks()) {
        ASSERT_EQ(lex.ReadIdentifier(s), ZQUILEX_OK);
        sAll += s + "@" + std::to_string(lex.GetLine()) + " ";
    }
    EXPECT_EQ(sAll, "A@1 p1@2 leaf@3 B@5 p1@6 leaf@7 C@9 ")
        << "twice included appears twice; lines count the included texts";
}

TEST_F(ZQUIPARSERFILES, ImportsInterruptAndResume)
{
    Write("ui/main.ui", "one two");
    Write("ui/imp.ui", "inner\n");
    Write("ui/blank.ui", " ; only a comment\n");
    ZQUILEXER lex;
    lex.OpenSource("ui/main.ui");
    std::string s;
    lex.ReadIdentifier(s);
    lex.PushImport("ui/empty.ui");
    lex.SkipBlanks();
    EXPECT_TRUE(lex.AtEnd()) << "an empty import is accepted";
    // This import is pushed while the finished empty one is still on the stack, so two pops are
    // needed later to get back to main.ui.
    lex.PushImport("ui/blank.ui");
    lex.SkipBlanks();
    EXPECT_TRUE(lex.AtEnd());
    EXPECT_TRUE(lex.PopImport());
    lex.PushImport("ui/imp.ui");
    lex.ReadIdentifier(s);
    EXPECT_EQ(s, "inner");
    EXPECT_EQ(lex.GetFileName(), "ui/imp.ui");
    EXPECT_TRUE(lex.PopImport());
    EXPECT_TRUE(lex.PopImport());
    lex.ReadIdentifier(s);
    EXPECT_EQ(s, "two");
    EXPECT_EQ(lex.GetFileName(), "ui/main.ui");
    // The opened source itself cannot be popped, so false tells the caller that no import is left.
    EXPECT_FALSE(lex.PopImport());
}

// The line of a place is remembered from the last one asked: places asked backwards, a new
// text and a resumed text must still answer their own lines.
TEST_F(ZQUIPARSERFILES, LinesAnswerInAnyOrderAndAcrossImports)
{
    Write("ui/main.ui", "a\nb\n\nc\nd");
    Write("ui/imp.ui", "x\ny\nz");
    ZQUILEXER lex;
    lex.OpenSource("ui/main.ui");
    struct PLACE {
        size_t nAt;
        int nLine;
    };
    const PLACE aPlaces[] = {{8, 5}, {0, 1}, {6, 4}, {2, 2}, {100, 5}, {4, 3}, {5, 4}};
    for (const PLACE& p : aPlaces)
        EXPECT_EQ(lex.LineAt(p.nAt), p.nLine) << "place " << p.nAt;
    lex.SetPos(6);
    lex.PushImport("ui/imp.ui");
    EXPECT_EQ(lex.LineAt(4), 3);
    EXPECT_EQ(lex.LineAt(1), 1);
    EXPECT_TRUE(lex.PopImport());
    EXPECT_EQ(lex.GetLine(), 4) << "the resumed text counts its own lines";
    lex.SetText("inline", "p\nq", 10);
    EXPECT_EQ(lex.LineAt(3), 11);
    EXPECT_EQ(lex.LineAt(0), 10);
}

TEST_F(ZQUIPARSERFILES, BadIncludesEndTheProgramNamingTheFile)
{
    // Names the including file itself in other letter case and with a backslash; it must still be
    // recognised as the same file.
    Write("ui/self.ui", "x\n#include \"UI\\SELF.ui\"");
    Write("ui/a.ui", "#include \"ui/b.ui\"");
    Write("ui/b.ui", "#include \"ui/a.ui\"");
    Write("ui/noquote.ui", "#include ui/a.ui");
    Write("ui/halfquote.ui", "#include \"ui/a.ui");
    std::string sChain;
    // A chain without a cycle, longer than the permitted depth, so the nesting limit must end it:
    // n32 is still opened, and its include of n33 is refused.
    for (int i = 0; i < 40; i++) {
        Write("ui/deep/n" + std::to_string(i) + ".ui",
              "#include \"ui/deep/n" + std::to_string(i + 1) + ".ui\"");
    }
    Write("ui/deep/n40.ui", "end");
    struct CASE {
        const char* szFile;
        const char* szReport;
    };
    // A refused include is reported at the line of the directive in the file that holds it, with
    // the name as written there. The patterns are regular expressions, hence the doubled backslash
    // in the first.
    const CASE aCases[] = {
        {"ui/self.ui", "In ui/self.ui:2\n\nParse error: UI\\\\SELF.ui"},
        {"ui/a.ui", "In ui/b.ui:1\n\nParse error: ui/a.ui"},
        {"ui/deep/n0.ui", "In ui/deep/n32.ui:1\n\nParse error: ui/deep/n33.ui"},
        {"ui/noquote.ui", "ptr"},
        {"ui/halfquote.ui", "ptr2"},
        {"../escape.ui", "Failed to open file:\n../escape.ui"},
        {"ui/missing.ui", "Failed to open file:\nui/missing.ui"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szFile);
        ZQUILEXER lex;
        EXPECT_EXIT(lex.OpenSource(c.szFile), testing::ExitedWithCode(1), c.szReport);
    }
    // Taken from the folder of up.ui this name would lead to an existing file, yet the open fails
    // and reports the name unchanged.
    Write("ui/up.ui", "#include \"../ui/a.ui\"");
    ZQUILEXER lex;
    EXPECT_EXIT(lex.OpenSource("ui/up.ui"), testing::ExitedWithCode(1),
                "Failed to open file:\n../ui/a.ui");
}
