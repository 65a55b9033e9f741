#include "lumora/base/tools/zqerror.h"

#include "lumora/base/filesys/zqpath.h"

#include "lumora/platform/linux/shell/zqconsole_linux.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Runs each test inside its own folder, since the reporters write into the current one,
// and records the boxes instead of showing them.
class ZQERRORTEST : public testing::Test
{
protected:
    void SetUp() override
    {
        sDir = ZQMakeTempDir("zqerror");
        ASSERT_FALSE(sDir.empty());
        ASSERT_EQ(getcwd(szOldDir, sizeof(szOldDir)), szOldDir);
        ASSERT_EQ(chdir(sDir.c_str()), 0);
        nBoxes = 0;
        nPausedDuringBox = -1;
        ZQOSSetMessageBoxHook(RecordBox);
    }
    void TearDown() override
    {
        ZQOSSetMessageBoxHook(nullptr);
        ASSERT_EQ(chdir(szOldDir), 0);
    }
    static int RecordBox(const char16_t* pText, const char16_t* pTitle, UINT)
    {
        nBoxes++;
        sLastText = pText;
        sLastTitle = pTitle;
        nPausedDuringBox = bEnginePaused;
        return ZQID_OK;
    }

    std::string sDir;
    char szOldDir[4096];
    static int nBoxes;
    static int nPausedDuringBox;
    static std::u16string sLastText, sLastTitle;
};
int ZQERRORTEST::nBoxes;
int ZQERRORTEST::nPausedDuringBox;
std::u16string ZQERRORTEST::sLastText, ZQERRORTEST::sLastTitle;

} // namespace

TEST_F(ZQERRORTEST, AssertFailedLogsTheReportAndExitsWithOne)
{
    EXPECT_EXIT(ZQAssertFailed(u"src/a.cpp", 42, u"n >= 0 && n < nCount", nullptr, nullptr),
                testing::ExitedWithCode(1), "");
    EXPECT_EQ(ZQReadFileText(sDir + "/lumora_error.txt"),
              "In src/a.cpp:42\n\nn >= 0 && n < nCount\n<NULL>\n<NULL>\n\nexiting application.");
}

TEST_F(ZQERRORTEST, SecondFatalReportReplacesTheFirst)
{
    EXPECT_EXIT(ZQAssertFailed(u"a.cpp", 1, u"first", "one", nullptr), testing::ExitedWithCode(1),
                "");
    EXPECT_EXIT(ZQAssertFailed(u"b.cpp", 2, u"second", "Overlapped ZQWINDOWs are not supported.",
                               "Software error!"),
                testing::ExitedWithCode(1), "");
    EXPECT_EQ(ZQReadFileText(sDir + "/lumora_error.txt"),
              "In b.cpp:2\n\nsecond\nOverlapped ZQWINDOWs are not supported.\nSoftware "
              "error!\n\nexiting application.");
}

TEST_F(ZQERRORTEST, AssertShowsItsBoxPausedAndTitled)
{
    // The box hook runs in the dying child: it reports what it saw on stderr.
    ZQOSSetMessageBoxHook([](const char16_t* pText, const char16_t* pTitle, UINT) {
        fprintf(stderr, "box paused=%d title=%d text=%d\n", bEnginePaused.load(),
                std::u16string(pTitle) == u"Zerv 2006",
                std::u16string(pText).find(u"1 > 2") != std::u16string::npos);
        return int(ZQID_OK);
    });
    EXPECT_EXIT(ZQASSERT(1 > 2), testing::ExitedWithCode(1), "box paused=1 title=1 text=1");
}

// The box names the source file from the source tree's root, however the build named it.
TEST_F(ZQERRORTEST, AssertNamesTheSourceRelativeToTheSourceTree)
{
    EXPECT_EXIT(ZQASSERT(1 > 2), testing::ExitedWithCode(1), "");
    const std::string sReport = ZQReadFileText(sDir + "/lumora_error.txt");
    EXPECT_EQ(sReport.rfind("In tests/lumora/base/tools/zqerror_test.cpp:", 0), 0u) << sReport;
    EXPECT_EXIT(ZQAssertFailed(u"elsewhere/x.cpp", 3, u"e", nullptr, nullptr),
                testing::ExitedWithCode(1), "");
    EXPECT_EQ(ZQReadFileText(sDir + "/lumora_error.txt").rfind("In elsewhere/x.cpp:3", 0), 0u)
        << "a path outside the tree is shown as given";
}

// SIGTERM or Ctrl-C while a fatal box is up: the box closes, the program shuts down as
// asked and still ends with status 1; a fatal end met during that shut-down shows no second
// box.
TEST_F(ZQERRORTEST, TerminationDuringAFatalBoxShutsDownWithStatusOne)
{
    EXPECT_EXIT(
        {
            ZQOSCatchTermination();
            ZQOSSetMessageBoxHook([](const char16_t* pText, const char16_t*, UINT) {
                std::u16string s = pText;
                fprintf(stderr, "box: %s\n", std::string(s.begin(), s.end()).c_str());
                raise(SIGTERM); // the user, while the box is up
                return int(ZQID_OK);
            });
            ZQSetFatalShutdownHook([] {
                fprintf(stderr, "shut-down ran\n");
                ZQASSERT(2 < 1); // a fault on the way out
            });
            ZQASSERT(1 > 2);
        },
        testing::ExitedWithCode(1), "box: In (.|\n)*1 > 2(.|\n)*shut-down ran\n$");
}

TEST_F(ZQERRORTEST, LongFatalTextIsCut)
{
    std::u16string sLong(3000, u'x');
    EXPECT_EXIT(ZQAssertFailed(u"a.cpp", 1, sLong.c_str(), nullptr, nullptr),
                testing::ExitedWithCode(1), "");
    EXPECT_EQ(ZQReadFileText(sDir + "/lumora_error.txt").size(), 1023u);
}

TEST_F(ZQERRORTEST, FatalFileErrorExitsWithOne)
{
    EXPECT_EXIT(ZQFatalFileError(u"ctype.dat"), testing::ExitedWithCode(1), "");
    EXPECT_EQ(ZQReadFileText(sDir + "/lumora_error.txt"),
              "Failed to open file:\nctype.dat\nexiting application.");
}

// Engine paths written with "\\" are shown as this platform writes them, inside the program
// folder; a file that is there but unusable says what is wrong with it.
TEST_F(ZQERRORTEST, FileReportsShowSlashesAndTheProblem)
{
    struct CASE {
        const char16_t* pName;
        const char16_t* pProblem; // null: the file could not be opened
        const char* szLog;
    };
    const CASE aCases[] = {
        {u"\\fonts\\tahoma.ttf", nullptr,
         "Failed to open file:\nfonts/tahoma.ttf\nexiting application."},
        {u"ui\\x.bmp", nullptr, "Failed to open file:\nui/x.bmp\nexiting application."},
        {u"/etc/passwd", nullptr, "Failed to open file:\n/etc/passwd\nexiting application."},
        {u"ui\\e.ui", u"The file is empty.",
         "Failed to read file:\nui/e.ui\nThe file is empty.\nexiting application."},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szLog);
        if (c.pProblem)
            EXPECT_EXIT(ZQFatalFileProblem(c.pName, c.pProblem), testing::ExitedWithCode(1), "");
        else
            EXPECT_EXIT(ZQFatalFileError(c.pName), testing::ExitedWithCode(1), "");
        EXPECT_EQ(ZQReadFileText(sDir + "/lumora_error.txt"), c.szLog);
    }
}

TEST_F(ZQERRORTEST, TwoWarningsLeaveTwoEntriesAndTheClockRunning)
{
    const std::string sDashes(36, '-');
    EXPECT_EQ(ZQWarning(u"w.cpp", 7, u"pBmp", u"no picture"), ZQID_OK);
    EXPECT_EQ(nPausedDuringBox, 1);
    EXPECT_EQ(bEnginePaused, 0);
    EXPECT_EQ(ZQWarning(u"w.cpp", 9, u"n < 3", nullptr), ZQID_OK);
    EXPECT_EQ(bEnginePaused, 0);
    EXPECT_EQ(nBoxes, 2);
    EXPECT_EQ(sLastTitle, u"Zerv 2006");
    EXPECT_EQ(ZQReadFileText(sDir + "/lumora_warning.txt"),
              sDashes + "\npBmp\ncondition has failed in\nw.cpp:7\ncomment:no picture" + sDashes +
                  "\nn < 3\ncondition has failed in\nw.cpp:9\ncomment:(null)");
}

TEST_F(ZQERRORTEST, WarningGoesOnWhenItsLogCannotBeWritten)
{
    ASSERT_EQ(mkdir((sDir + "/lumora_warning.txt").c_str(), 0755), 0); // a folder in the way
    EXPECT_EQ(ZQWarning(u"w.cpp", 1, u"c", u"d"), ZQID_OK);
    EXPECT_EQ(nBoxes, 1);
}

// Once the program folder is known, both logs land there, not in the current folder the
// program happened to be started from.
TEST_F(ZQERRORTEST, LogsGoToTheProgramFolderNotTheCurrentOne)
{
    const std::string sProgram = sDir + "/prog";
    ASSERT_EQ(mkdir(sProgram.c_str(), 0755), 0);
    ZQSetProgramFolder(sProgram.c_str());
    ZQWarning(u"w.cpp", 3, u"c", u"d");
    EXPECT_EXIT(ZQFatalFileError(u"ctype.dat"), testing::ExitedWithCode(1), "");
    ZQSetProgramFolder("");
    EXPECT_NE(ZQReadFileText(sProgram + "/lumora_warning.txt"), "");
    EXPECT_EQ(ZQReadFileText(sProgram + "/lumora_error.txt"),
              "Failed to open file:\nctype.dat\nexiting application.");
    EXPECT_EQ(access((sDir + "/lumora_warning.txt").c_str(), F_OK), -1);
    EXPECT_EQ(access((sDir + "/lumora_error.txt").c_str(), F_OK), -1);
}

// The reporters may run on a worker thread while the main thread owns the window.
TEST_F(ZQERRORTEST, WarningFromAnotherThreadPausesAndLogs)
{
    int nAnswer = 0;
    std::thread worker([&] { nAnswer = ZQWarning(u"t.cpp", 1, u"c", nullptr); });
    worker.join();
    EXPECT_EQ(nAnswer, ZQID_OK);
    EXPECT_EQ(nPausedDuringBox, 1);
    EXPECT_EQ(bEnginePaused.load(), 0);
    EXPECT_NE(ZQReadFileText(sDir + "/lumora_warning.txt"), "");
}

TEST(ZQDEBUGPRINT, WritesToTheConsoleOnlyWhileItExists)
{
    ZQDebugPrint(u"lost");
    ZQConsoleCreate();
    ZQConsoleClearDump();
    ZQDebugPrint(u"Screen: main");
    ZQDebugPrint(nullptr);
    EXPECT_EQ(std::u16string(ZQConsoleGetDump()), u"Screen: main\r\n(null)\r\n");
    ZQConsoleDestroy();
    ZQDebugPrint(u"after");
    EXPECT_FALSE(ZQConsoleExists());
}
