#include "src/main/gpsapp.h"

#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqengine.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace
{

void WriteFile(const std::string& sPath, const std::string& sData)
{
    FILE* pFile = fopen(sPath.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    fwrite(sData.data(), 1, sData.size(), pFile);
    fclose(pFile);
}

// The user database and its backup live in the program folder of each test.
class ZQRESTORETEST : public testing::Test
{
protected:
    void SetUp() override
    {
        sDir = ZQMakeTempDir("restore");
        ASSERT_FALSE(sDir.empty());
        ZQSetProgramFolder((sDir + "/").c_str());
        WriteFile(sDir + "/Zerv.db", sCurrent);
    }
    void TearDown() override { ZQSetProgramFolder(""); }
    std::string sDir;
    const std::string sCurrent = std::string("current\0db", 10);
};

} // namespace

TEST_F(ZQRESTORETEST, ExitCodeThreeRestoresTheBackupByteForByte)
{
    std::string sBackup;
    for (int i = 0; i < 200000; i++)
        sBackup += char(i * 7);
    WriteFile(sDir + "/Zerv_backup.db", sBackup);
    AppOnExitCode(3);
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv.db"), sBackup);
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv_backup.db"), sBackup) << "the backup stays";
}

TEST_F(ZQRESTORETEST, OtherCodesAndFailedCopiesChangeNothing)
{
    WriteFile(sDir + "/Zerv_backup.db", "backup");
    AppOnExitCode(1);
    AppOnExitCode(2);
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv.db"), sCurrent);
    remove((sDir + "/Zerv_backup.db").c_str());
    EXPECT_EQ(AppRestoreUserDatabase(), 0) << "no backup";
    ASSERT_EQ(mkdir((sDir + "/Zerv_backup.db").c_str(), 0755), 0);
    EXPECT_EQ(AppRestoreUserDatabase(), 0) << "a backup that cannot be read";
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv.db"), sCurrent);
}

TEST_F(ZQRESTORETEST, NoTemporaryFileIsLeftBehind)
{
    WriteFile(sDir + "/Zerv_backup.db", "backup");
    ASSERT_EQ(AppRestoreUserDatabase(), 1);
    std::string sListing;
    FILE* pList = popen(("ls -A " + sDir).c_str(), "r");
    char szLine[256];
    while (pList && fgets(szLine, sizeof(szLine), pList))
        sListing += szLine;
    if (pList)
        pclose(pList);
    EXPECT_EQ(sListing, "Zerv.db\nZerv_backup.db\n");
}
