/*
 * Writes screen description files into a test folder, loads them through pScreen and checks either
 * what the parser built or how it gave up. Good input is judged on the live screen, by looking up
 * variables, layers, scripts and widgets and, for the full screen, by painting pixels after Load,
 * LoadScheme, Activate and SetState in that order. Broken input stands in tables of text and
 * expected report, and each such load runs in a child process because a parse error ends the
 * program. The screen reads "ui/test_240_320.ui", so a test chooses its input by writing that file
 * or by handing the text to Load.
 */
#include "lumora/modules/zqui/zquiparser.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/truetype/i_freetype.h"
#include "lumora/modules/zqui/zquifonttype.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/lumora/modules/zqui/zquiuitesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace
{

// A screen with every kind of Header tag, three states over two files, an include and theme
// files, one of them found as "uicommon//scheme.ui".
const char* const MAIN_UI = R"(; the test screen
<Header>
  <LAYER back TYPE="SOLID" COLOR=#F80000 Z=10>
  <LAYER fade TYPE="FADE" COLOR=#0000F8 Z=20>
  <LAYER block TYPE="disable" Z=30>
  <VAR vCount=5>
  <FONTTYPE ftTitle FONT="tahoma" FONTSIZE=12 COLOR=#FFFFFF>
#include "ui/vars.inc"
</Header>
<State main>
  <LAYER back>
  </LAYER>
  <SCRIPT init>
    0 vCount.SET 6
  </SCRIPT>
  <SCRIPT done>
    0 vCount.SET 7
  </SCRIPT>
</State>
<State faded>
  <LAYER back>
  </LAYER>
  <LAYER fade>
  </LAYER>
  <SCRIPT init>
    0 fade.BLENDALPHA 0 32 8
  </SCRIPT>
</State>
import "ui/more_240_320.ui"
)";
// A bare fragment with no Header of its own: it lands inside the Header of MAIN_UI, where the
// #include line stands, so it may hold only what can stand there.
const char* const VARS_INC = "  <VAR vTitle=\"Zerv\">\n";
// LoadAndRun looks this state up to prove the import, but does not enter it. Its scripts set 8 and
// 9 where those of main set 6 and 7, so the value of vCount tells which script ran last.
const char* const MORE_UI = R"(<State blocked>
  <LAYER back>
  </LAYER>
  <LAYER block MODAL>
  </LAYER>
  <SCRIPT init>
    0 vCount.SET 8
  </SCRIPT>
  <SCRIPT done>
    0 vCount.SET 9
  </SCRIPT>
</State>
)";

// The two helpers serve both tests of a complete screen, one reading loose files and one the same
// files from an archive, so LoadAndRun must not depend on where the files lie.
class ZQUIPARSERTEST : public UISCREENTEST
{
protected:
    // Only writes; nothing is read before LoadAndRun, which leaves the archive test room to pack
    // the files in between. The paths must match the import and #include lines of MAIN_UI.
    void WriteScreenFiles()
    {
        Write("ui/test_240_320.ui", MAIN_UI);
        Write("ui/vars.inc", VARS_INC);
        Write("ui/more_240_320.ui", MORE_UI);
        Write("ui/test_240_320_scheme.ui", "<FONTTYPE ftTitle FONT=\"tahoma\" COLOR=#00FC00>\n");
        Write("uicommon/scheme.ui", "<FONTTYPE ftBody FONTSIZE=10 COLOR3=#0000F8>\n");
    }
    // Loads, activates, fades and paints the screen; the probes of every step.
    void LoadAndRun()
    {
        // The theme comes after Load, so that its ftTitle meets the style the Header has already
        // declared. An ASSERT that fails further down leaves only this helper, and the calling
        // test goes on with its next line.
        pScreen->Load();
        EXPECT_EQ(pScreen->LoadScheme(), ZQUI_OK);
        ZQUIFONTTYPE* pTitle = static_cast<ZQUIFONTTYPE*>(pScreen->FindFontType("ftTitle"));
        ASSERT_NE(pTitle, nullptr);
        // Colours are kept in 16 bits as 5-6-5. The green 0xFC of #00FC00 is cut to six bits,
        // 0x3F, and shifted up by five to 0x07E0; the white from the Header would have given
        // 0xFFFF.
        EXPECT_EQ(pTitle->nColor, 0x07E0) << "the theme file reset and recoloured the style";
        ASSERT_NE(pScreen->FindFontType("ftBody"), nullptr) << "uicommon//scheme.ui was read";
        ASSERT_NE(Var("vTitle"), nullptr) << "the include was expanded";
        EXPECT_STREQ(Var("vTitle")->szValue, "Zerv");
        ASSERT_NE(pScreen->FindState("blocked"), nullptr) << "the import was read";

        // Activation enters the first state of the file and runs its init script, which takes
        // vCount from the declared 5 to 6.
        pScreen->Activate(nullptr);
        EXPECT_EQ(Var("vCount")->nValue, 6) << "the first state was entered";
        // The name is kept in upper case, although the file writes it as "main".
        EXPECT_STREQ(Var("vActiveState")->szValue, "MAIN");
        EXPECT_EQ(Paint(10, 10), 0xF800) << "the solid layer";

        // Leaving main runs its done script, then faded is entered and its init script starts the
        // fade. No script of faded touches vCount, so the 7 is still there to be checked.
        pScreen->SetState(pScreen->FindState("faded"));
        EXPECT_EQ(Var("vCount")->nValue, 7) << "main's exit script ran";
        ZQUILAYER_FADE* pFade = Layer<ZQUILAYER_FADE>("fade");
        // Seven ticks and the callback at entry make eight, the last number of the BLENDALPHA
        // command.
        for (int i = 1; i <= 7; i++) // the first callback came with the entry script's start
            pScreen->TickA();
        EXPECT_EQ(pFade->fade.nAlpha, 32) << "32 after eight callbacks";
        // A script inside a state is registered under the state's name, an underscore and its own
        // name. That is why main and faded can each have an "init" although names on a screen must
        // be unique.
        ZQUISCRIPT* pInit = pScreen->FindScript("faded_init");
        ASSERT_NE(pInit, nullptr);
        EXPECT_TRUE(pInit->bRunning) << "still registered";
        pScreen->TickA();
        EXPECT_FALSE(pInit->bRunning) << "unregistered on the ninth";
        // At alpha 32 the fade layer (Z 20) hides the red layer beneath it (Z 10) completely. The
        // pixel is #0000F8 alone, its blue cut to five bits, 0x1F.
        EXPECT_EQ(Paint(10, 10), 0x001F) << "the fade colour";
    }
};

} // namespace

TEST_F(ZQUIPARSERTEST, DescriptionAndThemeFilesMakeALiveScreen)
{
    WriteScreenFiles();
    LoadAndRun();
    EXPECT_EQ(pScreen->FindLayer("block")->bModal, 1);
    // The Header gives the layers Z 10, 20 and 30 in rising order, so finding block in front shows
    // that the list is sorted and not kept in the order of declaration.
    EXPECT_EQ(pScreen->lLayers[0], pScreen->FindLayer("block")) << "highest Z first";
}

TEST_F(ZQUIPARSERTEST, TheSameFilesInADataArchiveGiveTheSameScreen)
{
    if (system("zip -v >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zip is installed by make deps";
    WriteScreenFiles();
    // The steps are joined by "&&", so nothing is removed unless the folder was entered and the
    // archive written. With the loose folders gone, the load below can only succeed from data.zip.
    std::string sCommand =
        "cd '" + sFolder + "' && zip -q -r data.zip ui uicommon && rm -r ui uicommon";
    ASSERT_EQ(system(sCommand.c_str()), 0);
    // A file system that mounts the new data.zip, and the stocks over it.
    ZQTTFDone();
    // Taken down in the reverse order of the set-up that follows: fonts, stocks, file system. The
    // new file system must be made after data.zip exists.
    ZQStocksDelete();
    delete theFileSystem;
    theFileSystem = new ZQFILESYS();
    ZQStocksCreate();
    ZQTTFInit();
    LoadAndRun();
}

TEST_F(ZQUIPARSERTEST, ValuesReachTheMembersTheyAreWrittenFor)
{
    // The text uses both forms of an object, in angle brackets and in parentheses, and a leading
    // underscore for real numbers. The layer is closed by "</LAYXX>", which is accepted, while
    // "</Stxxx>" for a state is an error in the test of malformed files.
    Load(R"(<Header>
  <VAR vEarly=1>
  <VAR vRef=vEarly>
  <VAR vForward=vLate>
  <VAR vLate=2>
  <VAR vReal=_1.5>
  <VAR vNegative=_-0.25>
  <VAR vBlank=" text">
  <VAR vEmpty>
  <LAYER lay TYPE="TEST">
</Header>
<State s>
  <layer lay>
    <OBJ first TEXT="a" SHOW ONCLICK='HIDE, SHOW'>
    OBJ(TEXT=1)
    OBJ(SHOW )
    <OBJ xxx SHOW>
  </LAYXX>
</State>
)");
    EXPECT_TRUE(Var("vRef")->isObject());
    EXPECT_EQ(Var("vRef")->oValue, Var("vEarly")) << "declared before: a reference";
    EXPECT_TRUE(Var("vForward")->isObjectName()) << "declared after: still a name";
    // Reals are fixed point with 16 fraction bits: 1.5 * 65536 is 0x18000, and -0.25 * 65536 is
    // -0x4000.
    EXPECT_EQ(Var("vReal")->fValue, 0x18000);
    EXPECT_EQ(Var("vNegative")->fValue, -0x4000);
    EXPECT_STREQ(Var("vBlank")->szValue, "text") << "the blank after the quote is lost";
    EXPECT_TRUE(Var("vEmpty")->isEmpty());

    TESTOBJECT* pFirst = static_cast<TESTOBJECT*>(pScreen->FindWidget("first"));
    ASSERT_NE(pFirst, nullptr);
    // One entry for each attribute in the order written: TEXT, SHOW, ONCLICK.
    ASSERT_EQ(pFirst->aSeen.size(), 3u);
    EXPECT_EQ(pFirst->aSeen[1].nId, ZQUI_SHOW);
    EXPECT_EQ(pFirst->aSeen[1].nKind, 0) << "a bare attribute passes an empty value";
    ZQUISCRIPT* pClick = static_cast<ZQUISCRIPT*>(pFirst->aSeen[2].pObject);
    ASSERT_NE(pClick, nullptr);
    ASSERT_EQ(pClick->lCommands.GetCount(), 2) << "one script of two commands";
    // The inline script writes no times, so both of its commands are due at 0.
    EXPECT_EQ(pClick->lCommands[0]->when, 0u);
    EXPECT_EQ(pClick->lCommands[1]->when, 0u);
    // An object without a name is given a number in brackets. The count starts at 1 and the named
    // object "first" does not use one up; "xxx" takes the next number as a suffix and becomes
    // "xxx[3]".
    EXPECT_NE(pScreen->FindWidget("[1]"), nullptr);
    EXPECT_NE(pScreen->FindWidget("[2]"), nullptr);
    EXPECT_NE(pScreen->FindWidget("xxx[3]"), nullptr);
    EXPECT_EQ(pFirst->owner, Layer("lay")) << "children of their layer";
}

TEST_F(ZQUIPARSERTEST, IncludedTwiceAppearsTwiceAndEmptyImportsAreRead)
{
    // The object has no name, so each copy gets a number of its own. A named one would end the
    // second include with the duplicate name report.
    Write("ui/obj.inc", "OBJ(TEXT=1)\n");
    Write("ui/blank.ui", "; nothing here\n");
    Load(R"(<Header>
  <LAYER lay TYPE="TEST">
</Header>
import "ui/blank.ui"
<State s>
  <LAYER lay>
#include "ui/obj.inc"
#include "ui/obj.inc"
  </LAYER>
</State>
)");
    EXPECT_NE(pScreen->FindWidget("[1]"), nullptr);
    EXPECT_NE(pScreen->FindWidget("[2]"), nullptr);
}

TEST_F(ZQUIPARSERTEST, ThemeFoldersAndNamesStayInsideTheUiFolders)
{
    struct CASE {
        const char* szText;
        const char* szReport;
    };
    // One case for each way a file can name another: COMMON, import and #include. "/etc/passwd"
    // exists on an ordinary Linux system, so that report comes from refusing the path and not from
    // a missing file.
    const CASE aCases[] = {
        {"<Header>\n<COMMON ../up>\n</Header>", "Failed to open file:\n../up"},
        {"<Header>\n</Header>\nimport \"/etc/passwd\"", "Failed to open file:\n/etc/passwd"},
        {"<Header>\n#include \"../x.ui\"\n</Header>", "Failed to open file:\n../x.ui"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szText);
        Write("ui/test_240_320.ui", c.szText);
        // The load and its exit happen in a child process, so pScreen here stays unloaded and fit
        // for the next case. The report is a regular expression matched against stderr.
        EXPECT_EXIT(pScreen->Load(), testing::ExitedWithCode(1), c.szReport);
    }
}

TEST_F(ZQUIPARSERTEST, MalformedFilesEndTheProgramWithTheirPlace)
{
    struct CASE {
        const char* szBody; // after a Header that declares the layer "lay" and the VAR vA
        const char* szReport;
    };
    // Where a report holds ".*", it bridges the lines between the message and the place, such as
    // "s::o" for object o in state s. The last three cases are values of a wrong form: a colour of
    // five digits, a number too big for 32 bits, and a real with no digit after its point.
    const CASE aCases[] = {
        {"<State >", "ui/test_240_320.ui:5\n\nParse error: Identifier expected"},
        {"<Xtate s>", "Parse error: <state > tag expected"},
        {"<State s>\n<LAYER>", "Parse error: Identifier expected"},
        {"<State s>\n<LAYER nolayer>", "Unknown layer: nolayer\n\n\"<LAYER nolayer>\"\n\ns::"},
        {"<State s>\n<LAYER lay>\n<WIDGET w>", "Unknown object type: WIDGET"},
        {"<State s>\n<LAYER lay>\nOBJ SHOW)", "Parse error: \\( expected"},
        {"<State s>\n<LAYER lay>\n<OBJ o NOSUCH=1>", "Unknown attribute: NOSUCH.*s::o"},
        {"<State s>\n<LAYER lay>\n<OBJ o VALUE=1>", "Attribute value type error: VALUE"},
        {"<State s>\n<LAYER lay>\n<OBJ o>\n<OBJ o>", "CHKDUPOBJNAME"},
        {"<State s>\n<SCRIPT sc>\n0 HIDE\n, SHOW\n</SCRIPT>",
         "ui/test_240_320.ui:8\n\nParse error: rawcommand expected.*s::sc"},
        {"<State s>\n<SCRIPT sc>\n0 POPUP \"a\n</SCRIPT>\n</State>",
         ":7\n\nParse error: rawcommand expected"},
        {"<State s>\n<SCRIPT sc>\n0 HIDE ; last\n</SCRIPT>", "Parse error: rawcommand expected"},
        {"<State s>\n<SCRIPT sc>\n-1 HIDE\n</SCRIPT>", "Parse error: rawcommand expected"},
        {"<State s>\n<SCRIPT sc>\n0 HIDE <x\n</SCRIPT>", "Parse error: rawcommand expected"},
        {"<State s>\n<SCRIPT sc>\n0 HIDE\n", "Parse error: </script> expected>"},
        {"<State s>\n<SCRIPT sc>\n0 HIDE 'SHOW, >'\n</SCRIPT>", "Parse error: rawcommand expected"},
        {"<State s>\n<X>", "Parse error: parse error"},
        {"<State s>\n<LAYER lay>\n</LAYER>\n</Stxxx>", "Parse error: </state> expected"},
        {"<State s>\n<LAYER lay>\n<OBJ o TEXT=#12345>", "Attribute value type error"},
        {"<State s>\n<LAYER lay>\n<OBJ o TEXT=99999999999>", "Attribute value type error"},
        {"<State s>\n<LAYER lay>\n<OBJ o TEXT=_1.>", "Attribute value type error"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szBody);
        Write("ui/test_240_320.ui", std::string("<Header>\n<LAYER lay TYPE=\"TEST\">\n"
                                                "<VAR vA=1>\n</Header>\n") +
                                        c.szBody);
        EXPECT_EXIT(pScreen->Load(), testing::ExitedWithCode(1), c.szReport);
    }
}

TEST_F(ZQUIPARSERTEST, HeaderSectionsOutOfShapeAreFatal)
{
    struct CASE {
        const char* szText;
        const char* szReport;
    };
    // The last case collides because names are compared without regard to case, so v and V are one
    // name.
    const CASE aCases[] = {
        {"<State s>\n</State>", "FALSE"},
        {"<Header>\n<LAYERS x TYPE=\"SOLID\">\n</Header>", "FALSE"},
        {"<Header>\n<LAYER x TYP=\"SOLID\">\n</Header>", "Parse error: parse error"},
        {"<Header>\n<LAYER x TYPE=1>\n</Header>", "Attribute value type error: parse error"},
        {"<Header>\n<LAYER x TYPE=\"ROUND\">\n</Header>", "Unknown layer type: ROUND"},
        {"<Header>\n<VAR>\n</Header>", "Parse error: parse error"},
        {"<Header>\n<VAR v=1 w=2>\n</Header>", "Parse error: parse error"},
        {"<Header>\n</Header>\nimport 5", "tmpvar.isString\\(\\)"},
        {"<Header>\n<VAR v=1>\n<VAR V=2>\n</Header>", "CHKDUPOBJNAME"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szText);
        Write("ui/test_240_320.ui", c.szText);
        EXPECT_EXIT(pScreen->Load(), testing::ExitedWithCode(1), c.szReport);
    }
    // A theme file may not declare a VAR. The common file is written empty, so that this line is
    // the only thing LoadScheme can object to.
    Write("ui/test_240_320_scheme.ui", "<VAR v=1>");
    Write("uicommon/scheme.ui", "");
    EXPECT_EXIT(pScreen->LoadScheme(), testing::ExitedWithCode(1), "FALSE");
}

// A script whose parse ends fatally (never closed, named twice, its inline script broken) is
// let go with the parse, and with it its hold on the state its command names: a harness that
// catches the fatal end can take the screen down, and the program ends with the designed
// report alone.
TEST_F(ZQUIPARSERTEST, AScriptCutShortByAFatalEndIsLetGo)
{
    struct CASE {
        const char* szBody; // after a Header (the layer "lay", the VAR vA) and the state "a"
        const char* szReport;
    };
    // In each case a NEXTSTATE command comes before the fault, so a script already refers to state
    // "a" when the parse ends. In the last one the fault lies in the quoted inline script, which
    // leaves both it and the script around it unfinished.
    const CASE aCases[] = {
        {"<State b>\n<SCRIPT sc>\n0 NEXTSTATE a\n", "Parse error: </script> expected>"},
        {"<State b>\n<SCRIPT sc>\n0 NEXTSTATE a\n</SCRIPT>\n<SCRIPT sc>\n0 NEXTSTATE a\n"
         "</SCRIPT>\n</State>",
         "CHKDUPOBJNAME"},
        {"<State b>\n<SCRIPT sc>\n0 vA.SET '0 NEXTSTATE a, 0 HIDE ;'\n</SCRIPT>\n</State>",
         "Parse error: rawcommand expected"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szBody);
        Write("ui/test_240_320.ui", std::string("<Header>\n<LAYER lay TYPE=\"TEST\">\n"
                                                "<VAR vA=1>\n</Header>\n<State a>\n</State>\n") +
                                        c.szBody);
        EXPECT_EXIT(pScreen->Load(), testing::ExitedWithCode(1), c.szReport);
        // The exit code tells the outcomes apart: 3 when the screen was taken down, 2 when that
        // led to another fatal end.
        EXPECT_EXIT(
            {
                struct CAUGHT {
                };
                ZQSetFatalHook([] { throw CAUGHT(); });
                try {
                    // The hook throws instead of letting the program exit, so the parse is left by
                    // unwinding and the destructors of its locals run.
                    pScreen->Load();
                } catch (const CAUGHT&) {
                    fprintf(stderr, "caught\n");
                }
                ZQSetFatalHook([] {
                    // From here on a fatal end would come out of the screen's destruction, where
                    // an exception must not escape a destructor, so this hook prints and exits
                    // instead of throwing.
                    fprintf(stderr, "a second fatal end\n");
                    std::_Exit(2);
                });
                delete pScreen;
                fprintf(stderr, "taken down\n");
                std::_Exit(3);
            },
            testing::ExitedWithCode(3), "caught\ntaken down");
    }
}
