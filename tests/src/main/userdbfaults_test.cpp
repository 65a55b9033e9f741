// The user's data through faults: a table SQLite cannot read, a database file it cannot read
// at all, and a program folder that cannot be written or fills up during a save. Each case
// says what the user is told, how the program ends, what files are left in the folder and
// which rows are kept.
#include "src/main/gpsapp.h"

#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/userdbfiles.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/sqltext.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace userdbfaults_test
{

// Any earlier file of that name is replaced, and an empty string leaves an empty file. The ASSERT
// ends only this helper when the file cannot be opened: the failure is recorded and the calling
// test runs on.
void WriteBytes(const std::string& sPath, const std::string& sData)
{
    FILE* pFile = fopen(sPath.c_str(), "wb");
    ASSERT_NE(pFile, nullptr) << sPath;
    fwrite(sData.data(), 1, sData.size(), pFile);
    fclose(pFile);
}

// The names in a folder, sorted, joined by spaces.
std::string Listing(const std::string& sDir)
{
    std::vector<std::string> aNames;
    // A folder that cannot be opened gives the same empty string as an empty one. lost+found is
    // left out because some file systems put it in the root of a fresh volume.
    if (DIR* pDir = opendir(sDir.c_str())) {
        while (dirent* pEntry = readdir(pDir)) {
            std::string s = pEntry->d_name;
            if (s != "." && s != ".." && s != "lost+found")
                aNames.push_back(s);
        }
        closedir(pDir);
    }
    std::sort(aNames.begin(), aNames.end());
    std::string sOut;
    for (const std::string& s : aNames)
        sOut += (sOut.empty() ? "" : " ") + s;
    return sOut;
}

// The first column of a query over a database file, opened read-only.
std::string Query(const std::string& sPath, const char* szSql)
{
    sqlite3* pDb = nullptr;
    // Read-only mode never creates the file, so a check on a missing database cannot produce one.
    // SQLite normally hands back a handle even when the open fails, and it has to be closed too.
    // Since SQLite reads the file lazily, a damaged one may still open here and fail only inside
    // the query.
    if (sqlite3_open_v2(sPath.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(pDb);
        return "open failed";
    }
    std::string s = ZQQueryText(pDb, szSql);
    sqlite3_close_v2(pDb);
    return s;
}

// A database of several pages with one marker row that says which it is.
std::string ValidDatabase(const std::string& sPath, const char* szMarker)
{
    sqlite3* pDb = nullptr;
    EXPECT_EQ(sqlite3_open(sPath.c_str(), &pDb), SQLITE_OK);
    // The 40 blobs of 1000 bytes fill about ten pages of 4096 bytes, so a cut in the third page
    // really loses data. The marker row later tells a restored backup from the current database.
    std::string sSql =
        "CREATE TABLE MARKER(T TEXT); INSERT INTO MARKER VALUES('" + std::string(szMarker) +
        "'); CREATE TABLE FILLER(B BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)"
        " INSERT INTO FILLER SELECT randomblob(1000) FROM n;";
    EXPECT_EQ(sqlite3_exec(pDb, sSql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(pDb);
    return ZQReadFileText(sPath);
}

// Overwrites the root page of a table with bytes that are no b-tree page; the page as it was.
std::string ClobberRootPage(const std::string& sPath, const char* szTable)
{
    // Both values are read through SQLite before the damage is done, because afterwards the file
    // may no longer answer queries.
    std::string sRoot = Query(
        sPath,
        ("SELECT rootpage FROM sqlite_master WHERE name='" + std::string(szTable) + "'").c_str());
    std::string sPageSize = Query(sPath, "PRAGMA page_size");
    long nPage = atol(sRoot.c_str()), nSize = atol(sPageSize.c_str());
    // Page 1 holds the schema table and the file header, so a result of 1 or less means the table
    // was not found or the wrong page would be hit.
    EXPECT_GT(nPage, 1) << sRoot;
    std::string sFile = ZQReadFileText(sPath);
    // SQLite numbers pages from 1, hence the minus one: root page 2 with a page size of 4096
    // starts at byte 4096.
    std::string sOld = sFile.substr(size_t((nPage - 1) * nSize), size_t(nSize));
    // The first byte becomes 0xA5, which is none of the b-tree page types 2, 5, 10 and 13, so
    // SQLite rejects the page. The pattern is fixed, so each run does the same damage, and the
    // file keeps its length.
    for (long i = 0; i < nSize; i++)
        sFile[size_t((nPage - 1) * nSize + i)] = char(0xA5 ^ (i * 31));
    WriteBytes(sPath, sFile);
    return sOld;
}

// ---- A database SQLite cannot read ----

class USERDBFAULTS : public testing::Test
{
protected:
    void SetUp() override
    {
        sDir = ZQMakeTempDir("userdbfaults");
        ASSERT_FALSE(sDir.empty());
        // The tests pass bare names such as Zerv.db to the program, and these resolve against this
        // folder. The same files are reached by full path through Path().
        ZQSetProgramFolder((sDir + "/").c_str());
    }
    void TearDown() override
    {
        // The database object is global and a failed ASSERT can leave a test with it open, so it
        // is closed here before the next test gets another folder.
        theUserDB.Close();
        ZQSetProgramFolder("");
    }
    // Runs the recovery once and closes the database straight away, so that the test can inspect
    // the files from outside. The name of the file set aside stays in aAside, whose 64 elements
    // match the size passed.
    int Open(const char16_t* pBackup = u"Zerv_backup.db")
    {
        nOutcome = OpenOrRecoverUserDatabase(u"Zerv.db", pBackup, aAside, 64);
        theUserDB.Close();
        return nOutcome;
    }
    std::string Path(const char* szName) const { return sDir + "/" + szName; }

    std::string sDir;
    char16_t aAside[64] = {};
    int nOutcome = -1;
};

TEST_F(USERDBFAULTS, BrokenDatabasesAreSetAsideAndReplaced)
{
    // Kind 4, used by the second entry, is also a truncation, but a later one than kind 0.
    struct CASE {
        const char* szWhat;
        int nKind; // 0 truncated, 1 random, 2 header clobbered, 3 root page clobbered
    } aCases[] = {
        {"truncated in its first page", 0},
        {"truncated in its third page", 4},
        {"random bytes", 1},
        {"a clobbered header", 2},
        {"a table's root page overwritten (opens, fails the quick check)", 3},
    };
    for (const CASE& c : aCases) {
        for (bool bBackup : {true, false}) {
            SCOPED_TRACE(std::string(c.szWhat) + (bBackup ? ", with a backup" : ", no backup"));
            // Each round starts from an empty folder. A Zerv.db.broken left by the round before
            // would push the next one to a numbered name and break the expected listing.
            ZQRemoveTree(sDir);
            ASSERT_EQ(mkdir(sDir.c_str(), 0755), 0);
            std::string sValid = ValidDatabase(Path("Zerv.db"), "current");
            std::string sBroken = sValid;
            // 1500 bytes end inside the first page but after the 100-byte file header. Kind 4 cuts
            // at 2 * 4096 + 100 = 8292 bytes, which keeps two whole pages and 100 bytes of the
            // third.
            if (c.nKind == 0)
                sBroken.resize(1500);
            else if (c.nKind == 4)
                sBroken.resize(2 * 4096 + 100);
            else if (c.nKind == 1) {
                // A multiplicative scramble stands in for random data, so a failure can be
                // repeated. Byte 0 becomes 0 and byte 1 becomes 0xBB, which already rules out the
                // text that begins an SQLite file.
                for (size_t i = 0; i < sBroken.size(); i++)
                    sBroken[i] = char((i * 2654435761u) >> 13);
            } else if (c.nKind == 2)
                sBroken.replace(0, 100, std::string(100, 'x'));
            // This damage is made in the file itself, so the broken bytes are read back for the
            // later comparison. The other kinds are built in memory and written over the valid
            // database.
            if (c.nKind == 3) {
                ClobberRootPage(Path("Zerv.db"), "MARKER");
                sBroken = ZQReadFileText(Path("Zerv.db"));
            } else {
                WriteBytes(Path("Zerv.db"), sBroken);
            }
            if (bBackup)
                ValidDatabase(Path("Zerv_backup.db"), "backup");
            // Taken before the recovery runs, to show that restoring copies the backup and leaves
            // it unchanged. Without a backup the value is not used.
            std::string sBackupBytes = ZQReadFileText(Path("Zerv_backup.db"));

            EXPECT_EQ(Open(), bBackup ? USERDB_RESTORED : USERDB_CREATED);
            EXPECT_EQ(std::u16string(aAside), u"Zerv.db.broken");
            EXPECT_EQ(Listing(sDir),
                      bBackup ? "Zerv.db Zerv.db.broken Zerv_backup.db" : "Zerv.db Zerv.db.broken");
            EXPECT_TRUE(ZQReadFileText(Path("Zerv.db.broken")) == sBroken) << "kept byte for byte";
            EXPECT_EQ(Query(Path("Zerv.db"), "PRAGMA integrity_check"), "ok");
            // A restored database carries the backup's marker. A newly created one has no MARKER
            // table, so the query cannot even be prepared.
            EXPECT_EQ(Query(Path("Zerv.db"), "SELECT T FROM MARKER"),
                      bBackup ? "backup" : "prepare failed");
            if (bBackup) {
                EXPECT_TRUE(ZQReadFileText(Path("Zerv_backup.db")) == sBackupBytes);
            }
        }
    }
}

// The name for a broken file must be a free one: with .broken and .broken.1 taken, the third goes
// to .broken.2 and the older two keep their contents.
TEST_F(USERDBFAULTS, EarlierBrokenFilesAreKept)
{
    WriteBytes(Path("Zerv.db.broken"), "first");
    WriteBytes(Path("Zerv.db.broken.1"), "second");
    WriteBytes(Path("Zerv.db"), std::string(4096, 'z'));
    // A journal left in place would belong to the broken file, yet SQLite would look at it when
    // opening the new database of the same name.
    WriteBytes(Path("Zerv.db-journal"), "not a journal SQLite can use");
    EXPECT_EQ(Open(), USERDB_CREATED);
    EXPECT_EQ(std::u16string(aAside), u"Zerv.db.broken.2");
    // Whatever became of the journal, none is left beside the new database.
    std::string sListing = Listing(sDir);
    EXPECT_EQ(sListing.substr(0, 57), "Zerv.db Zerv.db.broken Zerv.db.broken.1 Zerv.db.broken.2");
    EXPECT_EQ(sListing.find("Zerv.db-journal"), std::string::npos);
    EXPECT_EQ(ZQReadFileText(Path("Zerv.db.broken")), "first");
    EXPECT_EQ(ZQReadFileText(Path("Zerv.db.broken.1")), "second");
    EXPECT_EQ(ZQReadFileText(Path("Zerv.db.broken.2")), std::string(4096, 'z'));
}

// A backup has to be readable before it is used. This one is not, so the outcome is a new
// database, the same as with no backup at all.
TEST_F(USERDBFAULTS, ABrokenBackupIsNotRestored)
{
    WriteBytes(Path("Zerv.db"), std::string(3000, 'z'));
    WriteBytes(Path("Zerv_backup.db"), "no database either");
    EXPECT_EQ(Open(), USERDB_CREATED);
    EXPECT_EQ(ZQReadFileText(Path("Zerv_backup.db")), "no database either") << "left alone";
    EXPECT_EQ(Query(Path("Zerv.db"), "PRAGMA integrity_check"), "ok");
}

TEST_F(USERDBFAULTS, SoundOrUnopenableFilesAreNeverMoved)
{
    ValidDatabase(Path("Zerv.db"), "current");
    EXPECT_EQ(Open(), USERDB_OPENED);
    EXPECT_EQ(std::u16string(aAside), u"");
    EXPECT_EQ(Listing(sDir), "Zerv.db");
    remove(Path("Zerv.db").c_str());
    WriteBytes(Path("Zerv.db"), "");
    // SQLite treats a file of zero bytes as a database without tables, so this counts as opened
    // and nothing is set aside.
    EXPECT_EQ(Open(), USERDB_OPENED) << "an empty file is an empty database";
    remove(Path("Zerv.db").c_str());
    ASSERT_EQ(mkdir(Path("Zerv.db").c_str(), 0755), 0);
    // Failing to open is kept apart from being unreadable: the outcome is a failure, and the
    // listing after it shows that the folder was neither renamed nor replaced.
    EXPECT_EQ(Open(), USERDB_FAILED) << "a folder in its place";
    EXPECT_EQ(Listing(sDir), "Zerv.db");
}

// The start tells the user which of the two happened, in one box, and goes on.
std::string sBoxes;
// Writes a box as one line, title:text, to stderr, where the exit test looks for it. Each
// character is cut to one byte, so only ASCII text comes through intact. Returning ZQID_OK answers
// the box, so no one has to press a button.
int BoxesToStderr(const char16_t* pText, const char16_t* pTitle, UINT)
{
    for (const char16_t* p = pTitle; p && *p; p++)
        fputc(char(*p), stderr);
    fputc(':', stderr);
    for (const char16_t* p = pText; p && *p; p++)
        fputc(char(*p), stderr);
    fputc('\n', stderr);
    return ZQID_OK;
}

// Runs AppStart in a child, which ends at the missing language pack (status 1) after the
// database step when that went on.
void StartWithoutLanguages(const std::string& sDir, const char* szExpected)
{
    // Set before the child starts, so that it is in force there. What the child changes in memory,
    // such as the file system object and the program path, is lost with it, but the files it
    // writes stay for the caller to examine. The expected text is a regular expression, hence the
    // escaped full stops.
    ZQOSSetMessageBoxHook(BoxesToStderr);
    EXPECT_EXIT(
        {
            ZQOSSetProgramPath((sDir + "/zerv").c_str());
            ZQGetProgramFolder();
            theFileSystem = new ZQFILESYS;
            AppStart();
        },
        testing::ExitedWithCode(1), szExpected);
    ZQOSSetMessageBoxHook(nullptr);
}

TEST_F(USERDBFAULTS, TheStartSaysWhichHappened)
{
    ASSERT_EQ(mkdir(Path("card").c_str(), 0755), 0);
    // The backup is looked for under the sdcardpath given here, so the box names it as
    // card/Zerv_backup.db.
    WriteBytes(Path("sys.txt"), "sdcardpath = \"card/\"\n");
    WriteBytes(Path("Zerv.db"), std::string(5000, 'z'));
    ValidDatabase(Path("card/Zerv_backup.db"), "backup");
    StartWithoutLanguages(sDir, "Application database:The application database Zerv.db could "
                                "not be read\\. It was kept as Zerv.db.broken, and the backup "
                                "card/Zerv_backup.db was restored\\.");
    EXPECT_EQ(Query(Path("Zerv.db"), "SELECT T FROM MARKER"), "backup");
    EXPECT_EQ(ZQReadFileText(Path("Zerv.db.broken")), std::string(5000, 'z'));

    // The second start runs in the same folder with the first broken file still there, so this one
    // becomes .broken.1. With the backup removed, only a new database is possible.
    WriteBytes(Path("Zerv.db"), std::string(5000, 'y'));
    remove(Path("card/Zerv_backup.db").c_str());
    StartWithoutLanguages(sDir, "Application database:The application database Zerv.db could "
                                "not be read\\. It was kept as Zerv.db.broken.1, and a new, "
                                "empty database was created\\.");
    EXPECT_EQ(ZQReadFileText(Path("Zerv.db.broken.1")), std::string(5000, 'y'));
    EXPECT_EQ(Query(Path("Zerv.db"), "PRAGMA integrity_check"), "ok");
}

// ---- A table SQLite cannot read ----

TEST_F(USERDBFAULTS, AnUnreadableTableIsReportedAndLeftAlone)
{
    ZQInitMathTables();
    std::vector<std::u16string> aWarnings;
    // A lambda without captures can be used as a plain function hook, but it cannot reach a local
    // vector. It goes through this static pointer, which is set anew for the run and cleared at
    // the end.
    static std::vector<std::u16string>* pWarnings = nullptr;
    pWarnings = &aWarnings;
    ZQOSSetMessageBoxHook([](const char16_t* pText, const char16_t*, UINT) {
        pWarnings->push_back(pText);
        return int(ZQID_OK);
    });
    // Three POIs in a group, then the table's root page is overwritten.
    ASSERT_EQ(theUserDB.Open(u"Zerv.db"), 0);
    {
        POICONTAINER container;
        container.Load();
        for (const char16_t* pName : {u"Home", u"Work", u"Gym"})
            ASSERT_NE(WPOILABEL::Create(u"Mine", pName, nullptr, 100, 200, 0, 1), nullptr);
    }
    // The file is edited directly next, so SQLite must have written everything and let go of it
    // first.
    ASSERT_EQ(theUserDB.Close(), 0);
    // The original page is kept so that it can be put back at the end. sDamaged records the file
    // right after the damage, to prove later that the page was not touched.
    std::string sPage = ClobberRootPage(Path("Zerv.db"), UPOI_LABEL_TABLE);
    std::string sDamaged = ZQReadFileText(Path("Zerv.db"));

    ASSERT_EQ(theUserDB.Open(u"Zerv.db"), 0);
    {
        POICONTAINER container;
        container.Load();
        ASSERT_EQ(aWarnings.size(), 1u);
        EXPECT_NE(aWarnings[0].find(u"WPOILABEL_V1"), std::u16string::npos);
        EXPECT_NE(aWarnings[0].find(u"cannot be read"), std::u16string::npos);
        EXPECT_TRUE(container.IsTableUnreadable(UPOI_LABEL_TABLE));
        // The damage is confined to one table: the group table still loads its single group while
        // the labels come up empty.
        EXPECT_FALSE(container.IsTableUnreadable(UPOI_GROUP_TABLE));
        EXPECT_EQ(container.lGroups.GetCount(), 1);
        EXPECT_EQ(container.lLabels.GetCount(), 0);
        // Everything the program saves afterwards: a new POI, a hidden group, every record.
        // The table's rows stay; the other tables are written.
        WPOILABEL::Create(u"Mine", u"New", nullptr, 1, 1, 0, 1);
        // A POI in a group that does not exist yet adds a second row to the group table, which is
        // why the count after closing is 2. Neither new label may reach the unreadable table.
        WPOILABEL::Create(u"Other", u"Also new", nullptr, 1, 1, 0, 1);
        container.HideGroup(container.lGroups[0], 1);
        EXPECT_EQ(container.WriteAll(), 0) << "the save of the other tables goes on";
        EXPECT_EQ(theUserDB.DeleteAll("OTHER_V1"), 0);
        EXPECT_EQ(theUserDB.Insert("OTHER_V1", 1, 2, nullptr, 0, "x", 1, nullptr), 0);
    }
    ASSERT_EQ(theUserDB.Close(), 0);
    EXPECT_EQ(aWarnings.size(), 1u) << "one warning, at the load";
    EXPECT_EQ(Query(Path("Zerv.db"), "SELECT count(*) FROM WPOIGLOUP_V1"), "2");
    EXPECT_EQ(Query(Path("Zerv.db"), "SELECT count(*) FROM OTHER_V1"), "1");

    // Putting the page back shows the three rows exactly as they were stored.
    std::string sFile = ZQReadFileText(Path("Zerv.db"));
    std::string sRoot = Query(Path("Zerv.db"), "SELECT rootpage FROM sqlite_master WHERE "
                                               "name='WPOILABEL_V1'");
    // The saved page is exactly one page long, so its size serves as the page size in the offset.
    size_t nOffset = size_t(atol(sRoot.c_str()) - 1) * sPage.size();
    EXPECT_TRUE(sFile.compare(nOffset, sPage.size(), sDamaged, nOffset, sPage.size()) == 0)
        << "the damaged page was not written";
    sFile.replace(nOffset, sPage.size(), sPage);
    WriteBytes(Path("Zerv.db"), sFile);
    EXPECT_EQ(Query(Path("Zerv.db"), "PRAGMA integrity_check"), "ok");
    // Three rows, not five: the two labels created while the table was unreadable were not stored.
    EXPECT_EQ(Query(Path("Zerv.db"), "SELECT count(*) FROM WPOILABEL_V1"), "3");
    aWarnings.clear();
    ASSERT_EQ(theUserDB.Open(u"Zerv.db"), 0);
    {
        POICONTAINER container;
        container.Load();
        EXPECT_TRUE(aWarnings.empty());
        ASSERT_EQ(container.lLabels.GetCount(), 3);
        EXPECT_EQ(std::u16string(container.lLabels[0]->szName), u"Home");
    }
    // The hook writes to a vector that dies with this test, so it is removed before the function
    // ends.
    ZQOSSetMessageBoxHook(nullptr);
    pWarnings = nullptr;
}

// ---- A program folder that cannot be written ----

// A small tmpfs mounted for one test, unmounted when it ends; empty sWhy when it mounted.
struct SMALLDISK {
    // Mounting usually needs privileges the test run may not have. A failure is therefore kept in
    // sWhy instead of being raised here, and the test decides whether to skip. The destructor
    // unmounts only what was mounted.
    SMALLDISK(const std::string& sPath, unsigned long nFlags, const char* szOptions) : sDir(sPath)
    {
        mkdir(sDir.c_str(), 0755);
        if (mount("tmpfs", sDir.c_str(), "tmpfs", nFlags, szOptions) != 0)
            sWhy = std::string("mounting a tmpfs is not allowed here: ") + strerror(errno);
    }
    ~SMALLDISK()
    {
        // Detached even while a failed test still holds a file open in it, so that the
        // test folder can be removed.
        if (sWhy.empty())
            umount2(sDir.c_str(), MNT_DETACH);
    }
    std::string sDir, sWhy;
};

// Fills the disk of the folder, then frees nLeave bytes again.
void FillDisk(const std::string& sDir, long nLeave)
{
    std::string sFiller = sDir + "/filler";
    // Truncating first gives back the space of an earlier filler, so a second call measures the
    // disk afresh.
    int fd = open(sFiller.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string sBlock(65536, 'f');
    long nWritten = 0;
    // Short writes are counted by what was really written, and the loop ends when write fails
    // because no space is left.
    for (ssize_t n; (n = write(fd, sBlock.data(), sBlock.size())) > 0;)
        nWritten += n;
    // The filler is shortened by nLeave: with 48 * 1024, its last 49152 bytes become free. If less
    // than that was written, it shrinks to nothing.
    ASSERT_EQ(ftruncate(fd, nWritten > nLeave ? nWritten - nLeave : 0), 0);
    close(fd);
}

TEST_F(USERDBFAULTS, AFolderThatCannotBeWrittenEndsTheStartWithItsReason)
{
    // This case needs no mount, so it is checked even where the rest of the test is skipped.
    StartWithoutLanguages(sDir + "/missing",
                          "Fatal error:Unable to write registry\\.ini in the program folder "
                          ".*/missing/: No such file or directory");

    SMALLDISK readOnly(sDir + "/ro", MS_RDONLY, "size=256k");
    if (!readOnly.sWhy.empty())
        GTEST_SKIP() << readOnly.sWhy;
    StartWithoutLanguages(readOnly.sDir, "Fatal error:Unable to write registry\\.ini in the "
                                         "program folder .*/ro/: Read-only file system");

    SMALLDISK full(sDir + "/full", 0, "size=256k");
    ASSERT_EQ(full.sWhy, "");
    // Written before the disk is filled, since there would be no room for it afterwards. It must
    // survive the failed write unchanged, which an overwrite in place could not promise.
    WriteBytes(full.sDir + "/registry.ini", "; an earlier run's values\n");
    FillDisk(full.sDir, 0);
    StartWithoutLanguages(full.sDir, "Fatal error:Unable to write registry\\.ini in the "
                                     "program folder .*/full/: No space left on device");
    EXPECT_EQ(ZQReadFileText(full.sDir + "/registry.ini"), "; an earlier run's values\n");
    EXPECT_EQ(Listing(full.sDir), "filler registry.ini") << "no temporary file is left";
}

TEST_F(USERDBFAULTS, ADiskThatFillsDuringASaveKeepsThePreviousFiles)
{
    SMALLDISK disk(sDir + "/disk", 0, "size=512k");
    if (!disk.sWhy.empty())
        GTEST_SKIP() << disk.sWhy;
    ZQSetProgramFolder((disk.sDir + "/").c_str());
    ZQOSSetProgramPath((disk.sDir + "/zerv").c_str());
    // Locals are destroyed in reverse order, so this object, declared after the disk, closes the
    // database before the unmount. That also holds when an ASSERT leaves the test early.
    struct CLOSEFIRST { // the database closes before the disk goes
        ~CLOSEFIRST()
        {
            theUserDB.Close();
            ZQOSSetProgramPath(nullptr);
        }
    } closeFirst;
    ASSERT_EQ(theUserDB.Open(u"Zerv.db"), 0);
    {
        SQLTRANSACTION transaction(&theUserDB);
        ASSERT_EQ(theUserDB.DeleteAll("HISTORY_V4"), 0);
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(theUserDB.Insert("HISTORY_V4", i, 0, nullptr, 0, "old", 3, nullptr), 0);
        ASSERT_EQ(transaction.Commit(), 0);
    }
    // The result is 1 when the value was saved. The same call gives 0 further down, once the disk
    // is full.
    ASSERT_EQ(ZQRegSetString(u"Marker", u"old"), 1);
    WriteBytes(disk.sDir + "/Zerv_backup.db", "the previous backup");
    std::string sRegistry = ZQReadFileText(disk.sDir + "/registry.ini");
    // The rows, the registry and the old backup are in place by now. Only 48 KB stay free for all
    // that follows.
    FillDisk(disk.sDir, 48 * 1024);

    // A save far larger than the room left: rolled back, the old rows stay.
    std::string sBig(200 * 1024, 'n');
    {
        SQLTRANSACTION transaction(&theUserDB);
        EXPECT_EQ(theUserDB.DeleteAll("HISTORY_V4"), 0);
        int nResult = 0;
        // Three rows of 200 KB need about 600 KB. The loop stops at the first insert that fails,
        // so the error is not covered by a later result.
        for (int i = 0; i < 3 && nResult == 0; i++)
            nResult = theUserDB.Insert("HISTORY_V4", i, 0, nullptr, 0, sBig.data(),
                                       int(sBig.size()), nullptr);
        // SQLite may hold changes in memory and notice the full disk only at the commit, so a
        // failure at either point counts. Commit is not tried after a failed insert, and the
        // transaction then ends with its scope.
        EXPECT_NE(nResult == 0 ? transaction.Commit() : nResult, 0);
    }
    ASSERT_EQ(theUserDB.Close(), 0);
    // 6F 6C 64 is "old" in hex, once for each of the three rows, joined by a bar.
    EXPECT_EQ(Query(disk.sDir + "/Zerv.db", "SELECT hex(DATA) FROM HISTORY_V4"),
              "6F6C64|6F6C64|6F6C64");
    EXPECT_EQ(Query(disk.sDir + "/Zerv.db", "PRAGMA integrity_check"), "ok");

    // A backup larger than the room left, and a registry value that does not fit.
    WriteBytes(disk.sDir + "/big.db", std::string(300 * 1024, 'b'));
    // big.db asks for 300 KB and gets only what the disk still has, which leaves no room for a
    // second copy. The result 0 reports the failure, and the previous backup must still be whole.
    EXPECT_EQ(CopyDatabaseFile(u"big.db", u"Zerv_backup.db"), 0);
    EXPECT_EQ(ZQReadFileText(disk.sDir + "/Zerv_backup.db"), "the previous backup");
    // The filler is rebuilt with nothing left over, so the registry write has no space at all.
    FillDisk(disk.sDir, 0);
    EXPECT_EQ(ZQRegSetString(u"Marker", std::u16string(100 * 1024, u'r').c_str()), 0);
    EXPECT_EQ(ZQReadFileText(disk.sDir + "/registry.ini"), sRegistry);
    // The test's own big file goes first, so that the listing shows only the files that belong
    // there, and a leftover from the failed copy or registry write would stand out.
    remove((disk.sDir + "/big.db").c_str());
    EXPECT_EQ(Listing(disk.sDir), "Zerv.db Zerv_backup.db filler registry.ini")
        << "no temporary file is left";
    ZQOSSetProgramPath(nullptr);
}

} // namespace userdbfaults_test
