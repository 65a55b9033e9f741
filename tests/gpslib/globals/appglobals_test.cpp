/*
 * Checks that PowerLog writes tick and text to power.log only while log_power is set, and in which
 * folder the file appears. Both tests change state of the whole process, such as the current
 * folder and the switch, and put it back at the end.
 */
#include "gpslib/globals/appglobals.h"

#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(POWERLOG, WritesCallerTextsAsTheyStandWhenSwitchedOn)
{
    std::string sDir = ZQMakeTempDir("powerlog");
    char szOld[4096];
    ASSERT_EQ(getcwd(szOld, sizeof(szOld)), szOld);
    ASSERT_EQ(chdir(sDir.c_str()), 0);
    // A fixed tick makes the expected log text exact.
    ZQOSSetTickSource([]() -> uint32_t { return 1234; });
    ZQSetPowerLogHook(PowerLog); // as the program registers it at start-up

    PowerLog("off", "");
    EXPECT_EQ(ZQReadFileText(sDir + "/power.log"), "") << "logging is off by default";
    GetDebugOptions()->log_power = 1;
    // Read as a format string this text would be altered; it must arrive as it stands.
    PowerLog("%s%n%x", "");
    ZQKeepBackLightOnMIP(-1, 1);
    ZQKeepBackLightOnMIP(7, 0);
    EXPECT_EQ(ZQReadFileText(sDir + "/power.log"),
              "1234 %s%n%x\n1234 ZQKeepBackLightOnMIP(-1[RESTORE], reset 1)\n"
              "1234 ZQKeepBackLightOnMIP(7[?], reset 0)\n");

    GetDebugOptions()->log_power = 0;
    ZQSetPowerLogHook(nullptr);
    ZQOSSetTickSource(nullptr);
    ASSERT_EQ(chdir(szOld), 0);
}

TEST(POWERLOG, IsWrittenInTheProgramFolderWhateverTheCurrentOne)
{
    std::string sDir = ZQMakeTempDir("powerlogfolder");
    const std::string sProgram = sDir + "/prog";
    ASSERT_EQ(mkdir(sProgram.c_str(), 0755), 0);
    char szOld[4096];
    ASSERT_EQ(getcwd(szOld, sizeof(szOld)), szOld);
    // The current folder is the parent of the program folder, so a log in the wrong place would be
    // found there.
    ASSERT_EQ(chdir(sDir.c_str()), 0);
    ZQSetProgramFolder(sProgram.c_str());
    GetDebugOptions()->log_power = 1;
    PowerLog("on", "");
    GetDebugOptions()->log_power = 0;
    ZQSetProgramFolder("");
    ASSERT_EQ(chdir(szOld), 0);
    EXPECT_NE(ZQReadFileText(sProgram + "/power.log"), "");
    EXPECT_EQ(access((sDir + "/power.log").c_str(), F_OK), -1);
}

