/*
 * Checks that a fatal map error writes crash.txt into the working directory, adds to what an
 * earlier run left there and ends with status 1. EXPECT_EXIT runs its call in a child process, so
 * the test survives the three errors and reads what the children left.
 */
#include <gtest/gtest.h>

#include "gpslib/geodb/geodb.h"
#include "tests/tools/tempdir.h"

#include <string>
#include <unistd.h>

// Two fatal errors in two runs leave two reports, one after the other.
TEST(CRASHREPORT, EachFatalMapErrorAppendsAReportAndEndsWithStatus1)
{
    std::string sDir = ZQMakeTempDir("crash");
    char szOld[4096];
    ASSERT_NE(getcwd(szOld, sizeof(szOld)), nullptr);
    ASSERT_EQ(chdir(sDir.c_str()), 0);
    GEODB db;
    EXPECT_EXIT(db.ShowError(GDB_ERROR_CORRUPT, u"maps\\x.tzq"), testing::ExitedWithCode(1),
                "File corrupt: maps\\\\x.tzq");
    EXPECT_EXIT(db.ShowError(GDB_ERROR_IO, nullptr), testing::ExitedWithCode(1), "File I/O Error");
    EXPECT_EXIT(db.ShowError(7, nullptr), testing::ExitedWithCode(1), "GEODB Error");
    std::string sReport = ZQReadFileText(sDir + "/crash.txt");
    // Goes back before the checks on the text, since a failing ASSERT returns at once and would
    // leave later tests in the temporary folder.
    ASSERT_EQ(chdir(szOld), 0);
    size_t nFirst = sReport.find("\nBuild 'Built @ ");
    ASSERT_NE(nFirst, std::string::npos);
    size_t nSecond = sReport.find("\nBuild 'Built @ ", nFirst + 1);
    EXPECT_NE(nSecond, std::string::npos);
    EXPECT_NE(sReport.find("' crashed at: "), std::string::npos);
    EXPECT_NE(sReport.find("\n\nProfile stack:\n-- Unavailable --\n\ncall addresses\n-- Unavailable --\n"
                           "\n------------------------------------------------------\n"),
              std::string::npos);
}
