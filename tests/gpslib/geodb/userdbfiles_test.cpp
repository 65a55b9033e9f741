/*
 * Checks that copying or restoring a database file either replaces the target whole or leaves it
 * as it was, and that the folder holds no stray file afterwards. Each test works in a temporary
 * folder that is also set as the program folder, so the bare names passed to the calls meet the
 * files written through sDir.
 */
#include "gpslib/geodb/userdbfiles.h"

#include "lumora/base/filesys/zqpath.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>

namespace
{

// ASSERT_NE returns from this helper alone; the calling test goes on with the failure recorded.
void WriteFile(const std::string& sPath, const std::string& sText)
{
    FILE* pFile = fopen(sPath.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    fwrite(sText.data(), 1, sText.size(), pFile);
    fclose(pFile);
}

// ls -A also lists names that begin with a dot, so a hidden temporary file would show up too.
std::string Listing(const std::string& sDir)
{
    std::string sListing;
    FILE* pList = popen(("ls -A " + sDir).c_str(), "r");
    char szLine[256];
    while (pList && fgets(szLine, sizeof(szLine), pList))
        sListing += szLine;
    if (pList)
        pclose(pList);
    return sListing;
}

// The i >> 8 term keeps blocks of 256 bytes from repeating: with seed 7, byte 0 is 0 and byte 256
// is 1793, stored as 1. A misplaced block therefore changes the comparison.
std::string Bytes(int nCount, int nSeed)
{
    std::string s;
    for (int i = 0; i < nCount; i++)
        s += char(i * nSeed + (i >> 8));
    return s;
}

// In a child process: the disk fills up after 64 KB, so writes beyond it fail as on a full
// storage card. Exits with 0 when the restore reported its failure.
void RestoreOnAFullDisk()
{
    // Past the limit the kernel sends SIGXFSZ, which would end the process; with the signal
    // ignored, the write itself fails and the restore can report it.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    exit(RestoreDatabaseFile(u"Zerv_backup.db", u"Zerv.db") == 0 ? 0 : 1);
}

class USERDBFILES : public testing::Test
{
protected:
    void SetUp() override
    {
        sDir = ZQMakeTempDir("userdbfiles");
        ZQSetProgramFolder(sDir.c_str());
    }
    void TearDown() override { ZQSetProgramFolder(""); }
    std::string sDir;
};

} // namespace

TEST_F(USERDBFILES, ACopyReplacesTheTargetWhole)
{
    std::string sDatabase = Bytes(200000, 7);
    WriteFile(sDir + "/Zerv.db", sDatabase);
    WriteFile(sDir + "/Zerv_backup.db", "older backup, longer than nothing");
    EXPECT_EQ(CopyDatabaseFile(u"Zerv.db", u"Zerv_backup.db"), 1);
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv_backup.db"), sDatabase);
    EXPECT_EQ(Listing(sDir), "Zerv.db\nZerv_backup.db\n") << "no temporary file is left";
}

TEST_F(USERDBFILES, ACopyCutShortLeavesTheTargetByteIdentical)
{
    std::string sTarget = Bytes(1000, 3);
    WriteFile(sDir + "/Zerv.db", sTarget);
    WriteFile(sDir + "/Zerv_backup.db", Bytes(300000, 11));
    // The size limit is set in the child process alone, so the parent can still write. The backup
    // of 300000 bytes is well past 65536 and cannot be written in full.
    EXPECT_EXIT(RestoreOnAFullDisk(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv.db"), sTarget);
    EXPECT_EQ(Listing(sDir), "Zerv.db\nZerv_backup.db\n");
}

TEST_F(USERDBFILES, ARestoreRemovesTheStaleJournal)
{
    std::string sBackup = Bytes(5000, 5);
    WriteFile(sDir + "/Zerv.db", "current");
    WriteFile(sDir + "/Zerv.db-journal", "journal of the current file");
    WriteFile(sDir + "/Zerv_backup.db", sBackup);
    EXPECT_EQ(RestoreDatabaseFile(u"Zerv_backup.db", u"Zerv.db"), 1);
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv.db"), sBackup);
    EXPECT_EQ(Listing(sDir), "Zerv.db\nZerv_backup.db\n");
}

TEST_F(USERDBFILES, AFailedRestoreKeepsDatabaseAndJournal)
{
    WriteFile(sDir + "/Zerv.db", "current");
    WriteFile(sDir + "/Zerv.db-journal", "journal");
    // No backup was written here, so the restore must fail with both files still in place.
    EXPECT_EQ(RestoreDatabaseFile(u"Zerv_backup.db", u"Zerv.db"), 0) << "no backup";
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv.db"), "current");
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv.db-journal"), "journal");
    EXPECT_EQ(CopyDatabaseFile(u"Zerv.db", u"missing/Zerv_backup.db"), 0)
        << "a backup folder that does not exist";
}
