/*
 * Tests how the program backs up and restores its user database, how a start ends when something
 * it needs is absent, and how the debug switches are read. The restore tests share a fixture that
 * gives each test a temporary program folder with a small Zerv.db, and they compare whole files
 * byte for byte. Starts that end the process run as death tests: a child process prints its
 * message box to stderr, where the parent matches the text. Shell codes, hooks, the settings
 * object and the working directory are global, so a test that changes them puts them back before
 * it ends.
 */
#include "src/main/gpsapp.h"

#include "src/main/appmessagesink.h"
#include "src/view/mainview_packs.h"
#include "src/sound/soundsystem.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/shell/zqengine.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"
#include "tools/mapwriter/gridmap.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

void WriteFile(const std::string& sPath, const std::string& sData)
{
    FILE* pFile = fopen(sPath.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    fwrite(sData.data(), 1, sData.size(), pFile);
    fclose(pFile);
}

// A user database as the program writes it (SQLite with the settings table), padded with
// nBlobBytes of data so that a copy moves more than one block.
std::string UserDbBytes(const std::string& sDir, const char* szValue, int nBlobBytes = 0)
{
    std::string sPath = sDir + "/userdb.tmp";
    // A file left by an earlier call would already hold SETTINGS_V1, and the CREATE TABLE below
    // would fail on it.
    remove(sPath.c_str());
    sqlite3* pDB = nullptr;
    if (sqlite3_open(sPath.c_str(), &pDB) != SQLITE_OK)
        return "";
    std::string sSql = "CREATE TABLE SETTINGS_V1 (F1 INTEGER, DATA BLOB);"
                       "INSERT INTO SETTINGS_V1 VALUES (1, '" +
                       std::string(szValue) +
                       "');"
                       "INSERT INTO SETTINGS_V1 VALUES (2, zeroblob(" +
                       std::to_string(nBlobBytes) + "));";
    sqlite3_exec(pDB, sSql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(pDB);
    // The bytes are read only after the database is closed, when SQLite has written everything to
    // the file. The temporary file then goes, so that folder listings show only what the program
    // made.
    std::string sBytes = ZQReadFileText(sPath);
    remove(sPath.c_str());
    return sBytes;
}

// A small writer-built map in the folder's "maps", so that the start finds one.
void WriteGridMap(const std::string& sDir)
{
    // The folder must not exist yet, so this can be called once per temporary folder.
    ASSERT_EQ(mkdir((sDir + "/maps").c_str(), 0755), 0);
    GRIDMAP grid = BuildGridMap(GRIDMAPPLAN());
    ASSERT_TRUE(WriteBytesToFile(sDir + "/maps/grid.tzq", WriteRoadMap(grid.map, grid.roads)));
}

// The user database and its backup live in the program folder of each test.
class ZQRESTORETEST : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a new folder, so a backup or journal written by one test cannot reach the
        // next.
        sDir = ZQMakeTempDir("restore");
        ASSERT_FALSE(sDir.empty());
        ZQSetProgramFolder((sDir + "/").c_str());
        WriteFile(sDir + "/Zerv.db", sCurrent);
    }
    void TearDown() override { ZQSetProgramFolder(""); }
    std::string sDir;
    // The length is given because the text holds a zero byte: 7 letters, the zero and 2 letters
    // make 10. Without it the string would end at "current", and a copy that stops at a zero byte
    // would go unnoticed.
    const std::string sCurrent = std::string("current\0db", 10);
};

} // namespace

TEST_F(ZQRESTORETEST, ExitCodeThreeRestoresTheBackupByteForByte)
{
    std::string sBackup = UserDbBytes(sDir, "backup", 200000);
    // The blob alone is 200000 bytes, which proves that the backup really is a large file before
    // the copy is judged.
    ASSERT_GT(sBackup.size(), 200000u);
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
    // A folder with the backup's name exists but cannot be read as a file, which makes the copy
    // fail after the name has been found.
    ASSERT_EQ(mkdir((sDir + "/Zerv_backup.db").c_str(), 0755), 0);
    EXPECT_EQ(AppRestoreUserDatabase(), 0) << "a backup that cannot be read";
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv.db"), sCurrent);
}

TEST_F(ZQRESTORETEST, BackupAndRestoreUseTheStorageCardFolder)
{
    ASSERT_EQ(mkdir((sDir + "/card").c_str(), 0755), 0);
    CreateAppGlobals();
    // The card folder is relative, so the copy lands below the program folder, while
    // GetUserDBBackupPath returns the path just as the setting spells it.
    theSysIni->Parse("sdcardpath = \"card/\"\n[debug]\nlog_power = 0\n");
    char16_t szPath[64];
    EXPECT_EQ(std::u16string(GetUserDBBackupPath(szPath, 64)), u"card/Zerv_backup.db");
    EXPECT_EQ(MainViewBackupUserDatabase(), 1);
    EXPECT_EQ(ZQReadFileText(sDir + "/card/Zerv_backup.db"), ZQReadFileText(sDir + "/Zerv.db"));
    const std::string sFromCard = UserDbBytes(sDir, "from the card");
    WriteFile(sDir + "/card/Zerv_backup.db", sFromCard);
    // SQLite rolls a leftover journal back into the database it lies beside, so an old one would
    // damage the restored file. The restore therefore has to remove it.
    WriteFile(sDir + "/Zerv.db-journal", "stale");
    EXPECT_EQ(AppRestoreUserDatabase(), 1);
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv.db"), sFromCard);
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv.db-journal"), "") << "the old journal is gone";
    DestroyAppGlobals();
    EXPECT_EQ(std::u16string(GetUserDBBackupPath(szPath, 64)), u"Zerv_backup.db")
        << "without the setting the bare name";
}

// The command itself copies nothing. It checks both files and sets restart code 3, and the copy is
// made later by AppOnExitCode(3), so Zerv.db still has its old bytes when the command returns 1.
TEST_F(ZQRESTORETEST, RestoreCommandQuitsOnlyWhenBothFilesExistAndTheBackupIsSound)
{
    theShell.nRestartCode = 0;
    EXPECT_EQ(MainViewRestoreUserDatabase(), 0) << "no backup: the caller runs its script";
    EXPECT_EQ(theShell.nRestartCode, 0);
    WriteFile(sDir + "/Zerv_backup.db", "backup");
    EXPECT_EQ(MainViewRestoreUserDatabase(), 0) << "not a user database: nothing to restore";
    EXPECT_EQ(theShell.nRestartCode, 0);
    WriteFile(sDir + "/Zerv_backup.db", UserDbBytes(sDir, "backup"));
    remove((sDir + "/Zerv.db").c_str());
    EXPECT_EQ(MainViewRestoreUserDatabase(), 0) << "no database";
    EXPECT_EQ(theShell.nRestartCode, 0);
    // Any existing Zerv.db will do here: these ten bytes are no SQLite database, yet the command
    // accepts them, because only the backup's content is judged.
    WriteFile(sDir + "/Zerv.db", sCurrent);
    EXPECT_EQ(MainViewRestoreUserDatabase(), 1);
    EXPECT_EQ(theShell.nRestartCode, 3) << "the copy waits for the restart";
    EXPECT_EQ(ZQReadFileText(sDir + "/Zerv.db"), sCurrent);
    // The shell object outlives the test, and a code left at 3 would be seen by whatever runs
    // next.
    theShell.nRestartCode = 0;
}

// Boxes go to stderr, where the death test looks for them.
static int BoxToStderr(const char16_t* pText, const char16_t* pTitle, UINT)
{
    for (const char16_t* p = pTitle; p && *p; p++)
        fputc(char(*p), stderr);
    fputc(':', stderr);
    for (const char16_t* p = pText; p && *p; p++)
        fputc(char(*p), stderr);
    fputc('\n', stderr);
    return ZQID_OK;
}

TEST_F(ZQRESTORETEST, AnUnopenableDatabaseEndsTheStart)
{
    remove((sDir + "/Zerv.db").c_str());
    // A folder in place of the database cannot be opened by SQLite, not even by creating a new
    // file, so the start has to give up.
    ASSERT_EQ(mkdir((sDir + "/Zerv.db").c_str(), 0755), 0);
    // The hook is set before the death test because the child process inherits it. It is also what
    // keeps a real box from waiting for an answer.
    ZQOSSetMessageBoxHook(BoxToStderr);
    EXPECT_EXIT(AppStart(), testing::ExitedWithCode(1),
                "Fatal error:Unable to open application database");
    ZQOSSetMessageBoxHook(nullptr);
}

TEST_F(ZQRESTORETEST, NoTemporaryFileIsLeftBehind)
{
    WriteFile(sDir + "/Zerv_backup.db", UserDbBytes(sDir, "backup"));
    ASSERT_EQ(AppRestoreUserDatabase(), 1);
    std::string sListing;
    // With -A the listing includes names that begin with a dot, so a hidden temporary file would
    // show up too.
    FILE* pList = popen(("ls -A " + sDir).c_str(), "r");
    char szLine[256];
    while (pList && fgets(szLine, sizeof(szLine), pList))
        sListing += szLine;
    if (pList)
        pclose(pList);
    EXPECT_EQ(sListing, "Zerv.db\nZerv_backup.db\n");
}

namespace
{
std::vector<std::u16string> lWarnings;
int RecordBox(const char16_t* pText, const char16_t*, UINT)
{
    lWarnings.push_back(pText);
    return ZQID_OK;
}
} // namespace

TEST(APPCONTINUESTART, DebugSwitchesOfTheDisplay)
{
    struct SWITCHCASE {
        const char* szIni;
        int bSaveSequence;
        bool bWarned;
        const char* szWhy;
    };
    // The file name becomes a format for the frame number, so exactly one integer conversion is
    // accepted. Even the escaped "%%" in "a_%d%%.bmp" is refused. A refused name costs a warning
    // but does not stop the start, which still returns 1.
    static const SWITCHCASE aCases[] = {
        {"[debug]\nsavesequence = 1\n", 1, false, "every frame saved"},
        {"[debug]\nscreenshotfilename = \"shot_%03d.bmp\"\n", 0, false, "one conversion"},
        {"[debug]\nscreenshotfilename = \"%s%n.bmp\"\n", 0, true, "not an integer"},
        {"[debug]\nscreenshotfilename = \"a_%d_%d.bmp\"\n", 0, true, "two conversions"},
        {"[debug]\nscreenshotfilename = \"a_%d%%.bmp\"\n", 0, true, "another '%'"},
        {"", 0, false, "no switches"},
    };
    std::string sDir = ZQMakeTempDir("switches");
    WriteGridMap(sDir);
    char szOld[4096];
    ASSERT_EQ(getcwd(szOld, sizeof(szOld)), szOld);
    ASSERT_EQ(chdir(sDir.c_str()), 0); // the warning log goes here
    ZQOSSetMessageBoxHook(RecordBox);
    for (const SWITCHCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // Cleared for each case, so the count below covers only this case's boxes.
        lWarnings.clear();
        CreateAppGlobals();
        ASSERT_EQ(theSysIni->Parse(c.szIni), 1);
        EXPECT_EQ(AppContinueStart(), 1);
        EXPECT_EQ(bSaveSequence, c.bSaveSequence);
        // This must be an ASSERT, since the next check reads element 0.
        ASSERT_EQ(lWarnings.size(), c.bWarned ? 1u : 0u);
        if (c.bWarned) {
            EXPECT_NE(lWarnings[0].find(u"screenshotfilename"), std::u16string::npos);
        }
        DestroyAppGlobals();
    }
    // The save switch and the screenshot format are globals that the cases have changed; later
    // tests expect the usual values.
    bSaveSequence = 0;
    ZQDisplaySetScreenshotFormat(u"\\zqscreen_%05d.bmp");
    ZQOSSetMessageBoxHook(nullptr);
    ASSERT_EQ(chdir(szOld), 0);
}

// Before the settings exist, defaults are returned without being kept, so the first call after
// Parse can still build the real options. From then on the built options stay, even after the
// settings are destroyed, until ResetDebugOptions drops them.
TEST(DEBUGOPTIONS, DefaultsUntilSysTxtThenBuiltOnce)
{
    ResetDebugOptions();
    theShell.bMonkeyTest = 0;
    EXPECT_EQ(GetDebugOptions()->log_power, 0);
    CreateAppGlobals();
    ASSERT_EQ(theSysIni->Parse("[debug]\nmonkeytest = 1\nlog_power = 1\noverride_speed = 2\n"), 1);
    EXPECT_EQ(GetDebugOptions()->log_power, 1);
    EXPECT_EQ(GetDebugOptions()->override_speed, 2);
    // Building the options also passes the monkey test switch on to the shell, which is why the
    // test clears it at both ends.
    EXPECT_EQ(theShell.bMonkeyTest, 1);
    DestroyAppGlobals();
    EXPECT_EQ(GetDebugOptions()->log_power, 1) << "never rebuilt";
    ResetDebugOptions();
    theShell.bMonkeyTest = 0;
}

TEST_F(ZQRESTORETEST, NoLanguagePackEndsTheStart)
{
    // The fixture's ten bytes are no database and would end the start earlier, with another
    // message than the one expected here.
    remove((sDir + "/Zerv.db").c_str());
    ZQOSSetMessageBoxHook(BoxToStderr);
    // The block runs in the child process, so the file system made there never replaces the
    // parent's.
    EXPECT_EXIT(
        {
            ZQOSSetProgramPath((sDir + "/zerv").c_str());
            theFileSystem = new ZQFILESYS;
            AppStart();
        },
        testing::ExitedWithCode(1),
        "Fatal error:Initialization error: no language files were found in \\.\\\\lang");
    ZQOSSetMessageBoxHook(nullptr);
}

TEST_F(ZQRESTORETEST, ASecondSoundSystemIsFatal)
{
    remove((sDir + "/Zerv.db").c_str());
    // Both packs are needed so that the start gets past the language check of the test above. The
    // folder is the part before the last slash: "lang/english_us.zip" needs "lang".
    for (const char* szPack : {"lang/english_us.zip", "voice/english_m1_us.zip"}) {
        std::string sTo = sDir + "/" + szPack;
        mkdir(sTo.substr(0, sTo.rfind('/')).c_str(), 0755);
        WriteFile(sTo, ZQReadFileText(std::string(ZQ_APP_DIR "/") + szPack));
    }
    ZQOSSetMessageBoxHook(BoxToStderr);
    // The child makes a sound system before the start does, and the start's own check, whose text
    // is "!theSoundSystem", then ends the process with status 1.
    EXPECT_EXIT(
        {
            ZQOSSetProgramPath((sDir + "/zerv").c_str());
            theFileSystem = new ZQFILESYS;
            theSoundSystem = new SOUNDSYSTEM(nullptr);
            AppStart();
        },
        testing::ExitedWithCode(1), "!theSoundSystem");
    ZQOSSetMessageBoxHook(nullptr);
}
