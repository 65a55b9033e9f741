/*
 * Runs the SQLite wrapper ::GEOSQLDB against a real database file in a fresh folder. Rows are
 * written through the wrapper and then checked through its own select methods or by plain SQL,
 * which Query sends over the same connection, so a write can be judged without trusting the
 * wrapper's reads. Further tests make a list save fail halfway and look for the old rows, and
 * check the transaction guard and the global theUserDB. The SQLRECORD tests at the end need no
 * database, since they cover only the byte form of a record header.
 */
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/userdbfiles.h"

#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/zqmemory.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/sqltext.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The suite carries the class's name, so the tests live in a namespace where GEOSQLDB names
// the fixture and ::GEOSQLDB the class.
namespace geosqldb_test
{

// A fresh database file in a folder of its own, which is also the program folder.
class GEOSQLDB : public ::testing::Test
{
protected:
    // The program folder must be set before Open, because the bare name test.db is resolved
    // against it. A failed ASSERT here keeps the test body from running on a closed database.
    void SetUp() override
    {
        sFolder = ZQMakeTempDir("geosqldb");
        ZQSetProgramFolder(sFolder.c_str());
        ASSERT_EQ(db.Open(u"test.db"), SQLITE_OK);
    }
    // Close is checked after each test, so a connection that will not close shows up in the test
    // that caused it.
    void TearDown() override
    {
        EXPECT_EQ(db.Close(), SQLITE_OK);
        ZQSetProgramFolder("");
    }
    // Answers of one SQL query as text, rows joined by "|".
    std::string Query(const char* szSql) { return ZQQueryText(db.GetConnection(), szSql); }
    // Each row gets a one-byte header and one byte of data, as only the keys matter to the
    // callers. A failed ASSERT leaves just this helper: the test goes on with the failure
    // recorded.
    void InsertKeys(const char* szTable, const std::vector<std::pair<int, int>>& aKeys)
    {
        for (const auto& k : aKeys)
            ASSERT_EQ(db.Insert(szTable, k.first, k.second, "h", 1, "d", 1, nullptr), SQLITE_OK);
    }
    // Runs a select with two filters and returns the F1 values found. EXPECT is used because
    // ASSERT cannot be used in a function that returns a value.
    std::vector<int> SelectF1(int nOp1, int a1, int b1, int nOp2, int a2, int b2)
    {
        listof<SQLRECORD> lRows;
        std::vector<int> aF1;
        EXPECT_EQ(db.SelectHeaders("T", lRows, nOp1, a1, b1, nOp2, a2, b2), SQLITE_OK);
        for (int i = 0; i < lRows.GetCount(); i++)
            aF1.push_back(lRows[i]->nF1);
        // Sorting makes the comparison independent of the order in which the rows arrive.
        std::sort(aF1.begin(), aF1.end());
        return aF1;
    }

    std::string sFolder;
    ::GEOSQLDB db;
};

TEST_F(GEOSQLDB, OpenKeepsTheConnectionAndSetsUpTheFile)
{
    // The pointer is kept to show that the second Open reports success yet leaves the first
    // connection in place, although it names another file.
    sqlite3* pFirst = db.GetConnection();
    EXPECT_EQ(db.Open(u"other.db"), SQLITE_OK) << "a second open changes nothing";
    EXPECT_EQ(db.GetConnection(), pFirst);
    EXPECT_EQ(Query("PRAGMA synchronous"), "1") << "synchronous writes are on";
    // SQLite fixes the text encoding when a database is created. Its UTF-16 open call picks the
    // machine's own byte order, hence "le" on a little-endian machine.
    EXPECT_EQ(Query("PRAGMA encoding"), "UTF-16le") << "opened with the UTF-16 call";
    FILE* pFile = fopen((sFolder + "/test.db").c_str(), "rb");
    EXPECT_NE(pFile, nullptr) << "the name resolves into the program folder";
    if (pFile)
        fclose(pFile);
}

TEST_F(GEOSQLDB, CloseAndVacuumWithoutConnection)
{
    ::GEOSQLDB closed;
    // Closing nothing counts as success, while a statement without a connection is an error.
    // Vacuum does not follow the SQLite codes, where 0 is success: it gives 0 without a connection
    // and 1 when it worked.
    EXPECT_EQ(closed.Close(), SQLITE_OK);
    EXPECT_EQ(closed.Vacuum(), 0);
    EXPECT_NE(closed.Exec("select 1"), SQLITE_OK);
    EXPECT_EQ(db.Vacuum(), 1) << "success is 1 here";
}

TEST_F(GEOSQLDB, DeleteAllCreatesAMissingTableInTheGenericLayout)
{
    EXPECT_EQ(db.TableExists("HISTORY_V4"), 0);
    EXPECT_EQ(db.DeleteAll("HISTORY_V4"), SQLITE_OK);
    EXPECT_EQ(db.TableExists("history_v4"), 1) << "names compare ignoring case";
    // table_info gives one row per column of the table, and its first field is the column's
    // position. Query returns just that first field, which is why later queries join several
    // columns with || into one.
    EXPECT_EQ(Query("PRAGMA table_info(HISTORY_V4)"), "0|1|2|3|4");
    // SQLite keeps the text of the CREATE statement, so this comparison depends on the exact
    // spacing and order used there.
    std::string sSchema = Query("select sql from sqlite_master where name='HISTORY_V4'");
    EXPECT_NE(sSchema.find("ID INTEGER NOT NULL, F1 INTEGER, F2 INTEGER, HDR BLOB, DATA BLOB"),
              std::string::npos)
        << sSchema;
    // A single INTEGER primary key is SQLite's own row number, so an insert that gives no ID still
    // gets one.
    EXPECT_NE(sSchema.find("PRIMARY KEY (ID)"), std::string::npos);

    // The first DeleteAll only had to create the table. With a row in it, the second call must
    // empty the table.
    ASSERT_EQ(db.Insert("HISTORY_V4", 1, 2, nullptr, 0, nullptr, 0, nullptr), SQLITE_OK);
    EXPECT_EQ(db.DeleteAll("HISTORY_V4"), SQLITE_OK);
    EXPECT_EQ(Query("select count(*) from HISTORY_V4"), "0");

    listof<ZQSTRINGA> lNames;
    EXPECT_EQ(db.ListTables(lNames), SQLITE_OK);
    ASSERT_EQ(lNames.GetCount(), 1);
    EXPECT_STREQ(lNames[0]->GetChars(), "HISTORY_V4");
    EXPECT_EQ(db.Drop("HISTORY_V4"), SQLITE_OK);
    EXPECT_EQ(db.TableExists("HISTORY_V4"), 0);
    EXPECT_NE(db.Drop("HISTORY_V4"), SQLITE_OK);
}

TEST_F(GEOSQLDB, SelectHeadersOnAMissingTableFailsWithAnEmptyList)
{
    listof<SQLRECORD> lRows;
    // The list starts with one record, so the count of 0 below shows that a failing select clears
    // what the caller passed in.
    lRows.Add(new SQLRECORD);
    EXPECT_NE(db.SelectHeaders("NOPE", lRows, 0, 0, 0, 0, 0, 0), SQLITE_OK);
    EXPECT_EQ(lRows.GetCount(), 0);
}

TEST_F(GEOSQLDB, FiltersOnEitherKeyBothOrNeither)
{
    ASSERT_EQ(db.CreateTable("T"), SQLITE_OK);
    // F2 alternates between 0 and 1 while F1 rises in steps of 5. Range bounds such as 10 and 20
    // therefore fall exactly on rows, and a filter on F2 picks rows that no single range of F1
    // would.
    InsertKeys("T", {{5, 0}, {10, 1}, {15, 0}, {20, 1}, {25, 0}});
    // One row of the table: operator, first and second value for F1, then the same for F2. The
    // second value matters to the two range operators, and the others pass 0. With F1 above 5 and
    // F2 equal to 0, the first filter leaves 10, 15, 20 and 25, and the second reduces them to 15
    // and 25.
    struct CASE {
        int nOp1, a1, b1, nOp2, a2, b2;
        std::vector<int> aExpected;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0, {5, 10, 15, 20, 25}, "no filter selects all"},
        {SQLOP_EQUAL, 15, 0, SQLOP_NONE, 0, 0, {15}, "equal"},
        {SQLOP_NOTEQUAL, 15, 0, SQLOP_NONE, 0, 0, {5, 10, 20, 25}, "not equal"},
        {SQLOP_LESS, 15, 0, SQLOP_NONE, 0, 0, {5, 10}, "below"},
        {SQLOP_GREATER, 15, 0, SQLOP_NONE, 0, 0, {20, 25}, "above"},
        {SQLOP_LESSEQUAL, 15, 0, SQLOP_NONE, 0, 0, {5, 10, 15}, "at most"},
        {SQLOP_GREATEREQUAL, 15, 0, SQLOP_NONE, 0, 0, {15, 20, 25}, "at least"},
        {SQLOP_INRANGE, 10, 20, SQLOP_NONE, 0, 0, {10, 15, 20}, "range includes both bounds"},
        {SQLOP_OUTSIDE, 10, 20, SQLOP_NONE, 0, 0, {5, 25}, "outside excludes both bounds"},
        {SQLOP_NONE, 0, 0, SQLOP_EQUAL, 1, 0, {10, 20}, "a filter on F2 alone"},
        {SQLOP_GREATER, 5, 0, SQLOP_EQUAL, 0, 0, {15, 25}, "both filters"},
        {SQLOP_OUTSIDE, 10, 20, SQLOP_EQUAL, 0, 0, {5, 25}, "OR inside its own brackets"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(SelectF1(c.nOp1, c.a1, c.b1, c.nOp2, c.a2, c.b2), c.aExpected);
    }
}

TEST_F(GEOSQLDB, UnknownOperatorIsAnErrorNotACrash)
{
    ASSERT_EQ(db.CreateTable("T"), SQLITE_OK);
    InsertKeys("T", {{1, 1}});
    listof<SQLRECORD> lRows;
    // The unknown operator is tried in the first filter and then, as a negative number, in the
    // second. The table holds a row, so an ignored filter would show up as a non-empty list.
    EXPECT_NE(db.SelectHeaders("T", lRows, 9, 0, 0, 0, 0, 0), SQLITE_OK);
    EXPECT_NE(db.SelectHeaders("T", lRows, 0, 0, 0, -1, 0, 0), SQLITE_OK);
    EXPECT_EQ(lRows.GetCount(), 0);
}

TEST_F(GEOSQLDB, HostileTableNamesAreRefusedBeforeAnyStatement)
{
    ASSERT_EQ(db.CreateTable("KEEP"), SQLITE_OK);
    // SQLite cannot bind a table name as a parameter, so the name has to become part of the
    // statement text and must be checked first. The entries break different rules: a foreign
    // character, a leading digit, no character at all, or more than 64 characters.
    static const char* const aNames[] = {
        "KEEP; DROP TABLE KEEP",
        "KEEP\"",
        "a b",
        "1abc",
        "",
        "T--",
        "sqlite_master WHERE 1",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLM", // 65 characters
    };
    for (const char* szName : aNames) {
        SCOPED_TRACE(szName);
        listof<SQLRECORD> lRows;
        SQLRECORD* pRecord = nullptr;
        BYTE* pData = nullptr;
        int nLength = 0;
        // Every method that takes a table name has to refuse it with the same code. A new method
        // of that kind belongs in this list.
        EXPECT_EQ(db.CreateTable(szName), SQLITE_MISUSE);
        EXPECT_EQ(db.DeleteAll(szName), SQLITE_MISUSE);
        EXPECT_EQ(db.Drop(szName), SQLITE_MISUSE);
        EXPECT_EQ(db.Insert(szName, 1, 1, nullptr, 0, nullptr, 0, nullptr), SQLITE_MISUSE);
        EXPECT_EQ(db.SelectHeaders(szName, lRows, 0, 0, 0, 0, 0, 0), SQLITE_MISUSE);
        EXPECT_EQ(db.SelectHeader(szName, &pRecord, 1), SQLITE_MISUSE);
        EXPECT_EQ(db.SelectData(szName, 1, &pData, &nLength), SQLITE_MISUSE);
        EXPECT_EQ(db.UpdateRow(szName, 1, 1, 1, nullptr, 0, nullptr, 0), SQLITE_MISUSE);
        EXPECT_EQ(db.UpdateKeys(szName, 1, 1, 1), SQLITE_MISUSE);
        EXPECT_EQ(db.UpdateData(szName, 1, "x", 1), SQLITE_MISUSE);
        EXPECT_EQ(db.Delete(szName, 1), SQLITE_MISUSE);
    }
    // A null name is refused too, with no callback needed to find out.
    EXPECT_EQ(db.SaveList(nullptr, 0, nullptr, nullptr), SQLITE_MISUSE);
    // KEEP must still be there, which shows that no DROP hidden in a name was carried out.
    EXPECT_EQ(db.TableExists("KEEP"), 1);
    EXPECT_TRUE(
        IsPlainTableName("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKL"))
        << "64 characters are allowed";
    EXPECT_TRUE(IsPlainTableName("_x9"));
}

TEST_F(GEOSQLDB, RowsReadBackWithTheirBlobs)
{
    ASSERT_EQ(db.CreateTable("T"), SQLITE_OK);
    const char aHeader[] = "Default";
    // The zero byte would cut the value short if it were handled as a C string, and the quotes and
    // semicolon would break a statement built from text. All six bytes must come back.
    const BYTE aData[] = {0, 1, '\'', '"', ';', 0xFF};
    int nWithHeader = 0, nWithout = 0;
    ASSERT_EQ(db.Insert("T", 43, -7, aHeader, 7, aData, sizeof(aData), &nWithHeader), SQLITE_OK);
    ASSERT_EQ(db.Insert("T", 1, 2, nullptr, 0, nullptr, 0, &nWithout), SQLITE_OK);
    EXPECT_NE(nWithHeader, nWithout);

    // The record handed out belongs to the caller, who deletes it. The data block of SelectData
    // further down is a plain buffer and goes back through ZQFree instead.
    SQLRECORD* pRecord = nullptr;
    ASSERT_EQ(db.SelectHeader("T", &pRecord, nWithHeader), SQLITE_OK);
    ASSERT_NE(pRecord, nullptr);
    EXPECT_EQ(pRecord->nRowId, nWithHeader);
    EXPECT_EQ(pRecord->nF1, 43);
    EXPECT_EQ(pRecord->nF2, -7);
    ASSERT_EQ(pRecord->nHeaderLength, 7);
    EXPECT_EQ(memcmp(pRecord->pHeader, "Default", 7), 0);
    delete pRecord;

    ASSERT_EQ(db.SelectHeader("T", &pRecord, nWithout), SQLITE_OK);
    ASSERT_NE(pRecord, nullptr);
    EXPECT_EQ(pRecord->nHeaderLength, 0) << "a NULL header reads back empty";
    EXPECT_EQ(pRecord->pHeader, nullptr);
    delete pRecord;
    EXPECT_EQ(Query("select count(*) from T where HDR is NULL"), "1");

    BYTE* pData = nullptr;
    int nLength = 0;
    ASSERT_EQ(db.SelectData("T", nWithHeader, &pData, &nLength), SQLITE_OK);
    ASSERT_EQ(nLength, int(sizeof(aData)));
    EXPECT_EQ(memcmp(pData, aData, sizeof(aData)), 0) << "quotes in values are only bytes";
    ZQFree(pData);
}

TEST_F(GEOSQLDB, MissingRowsGiveNothing)
{
    ASSERT_EQ(db.CreateTable("T"), SQLITE_OK);
    // The pointer starts out as a non-null dummy, so the null afterwards must come from
    // SelectHeader.
    SQLRECORD* pRecord = reinterpret_cast<SQLRECORD*>(1);
    EXPECT_EQ(db.SelectHeader("T", &pRecord, 99), SQLITE_OK);
    EXPECT_EQ(pRecord, nullptr);
    BYTE aUntouched[1];
    BYTE* pData = aUntouched;
    int nLength = 12345;
    // The two selects report a missing row differently. SelectHeader succeeds with a null record,
    // while SelectData returns SQLITE_DONE and leaves both outputs alone, so its caller must look
    // at the result before using them.
    EXPECT_EQ(db.SelectData("T", 99, &pData, &nLength), SQLITE_DONE);
    EXPECT_EQ(pData, aUntouched);
    EXPECT_EQ(nLength, 12345);
}

TEST_F(GEOSQLDB, UpdatesStoreEmptyBlobsAsNull)
{
    ASSERT_EQ(db.CreateTable("T"), SQLITE_OK);
    int nRow = 0, nOther = 0;
    ASSERT_EQ(db.Insert("T", 1, 2, "h", 1, "d", 1, &nRow), SQLITE_OK);
    ASSERT_EQ(db.Insert("T", 3, 4, "h", 1, "d", 1, &nOther), SQLITE_OK);

    // The header has a pointer but length 0, and the data has length 3 but no pointer. Either one
    // is enough for NULL to be stored. The second row must keep its blobs.
    EXPECT_EQ(db.UpdateRow("T", nRow, 5, 6, "hh", 0, nullptr, 3), SQLITE_OK);
    EXPECT_EQ(Query("select F1||','||F2||','||typeof(HDR)||','||typeof(DATA) from T order by ID"),
              "5,6,null,null|3,4,blob,blob");
    EXPECT_EQ(db.UpdateKeys("T", nRow, 7, 8), SQLITE_OK);
    EXPECT_EQ(db.UpdateHeader("T", nRow, "HDR", 3), SQLITE_OK);
    EXPECT_EQ(db.UpdateData("T", nRow, "DATA", 4), SQLITE_OK);
    // In hex, "HDR" is 48 44 52 and "DATA" is 44 41 54 41. The other row still shows 68 and 64,
    // its original "h" and "d".
    EXPECT_EQ(Query("select F1||','||F2||','||hex(HDR)||','||hex(DATA) from T order by ID"),
              "7,8,484452,44415441|3,4,68,64");
    EXPECT_EQ(db.UpdateData("T", nRow, "", 0), SQLITE_OK);
    EXPECT_EQ(Query("select count(*) from T where DATA is NULL"), "1");

    EXPECT_EQ(db.Delete("T", nRow), SQLITE_OK);
    EXPECT_EQ(Query("select F1 from T"), "3") << "only the named row goes";
}

// Elements of an ordered list for SaveList: their texts as DATA.
static int ListElement(void* pUser, int nPosition, int* pF2, const void** ppData, int* pLength)
{
    // The data pointer leads straight into the caller's vector, so the vector must stay unchanged
    // until SaveList has returned.
    const std::vector<std::string>& aItems = *static_cast<std::vector<std::string>*>(pUser);
    *pF2 = 100 + nPosition;
    *ppData = aItems[size_t(nPosition)].data();
    *pLength = int(aItems[size_t(nPosition)].size());
    return 1;
}

TEST_F(GEOSQLDB, SaveListRewritesTheListByPosition)
{
    std::vector<std::string> aOld = {"a", "b", "c"}, aNew = {"x", "y"};
    ASSERT_EQ(db.SaveList("LIST", 3, ListElement, &aOld), SQLITE_OK) << "creates the table";
    // The new list is shorter than the old one, so a leftover third row would be seen. In the
    // expected text, 010078 is F1 = 0, F2 = 100 and hex 78 for "x".
    ASSERT_EQ(db.SaveList("LIST", 2, ListElement, &aNew), SQLITE_OK);
    EXPECT_EQ(Query("select F1||F2||hex(DATA) from LIST order by F1"), "010078|110179");
}

// Makes the third insert of a list save fail in the way given.
struct FAULTCASE {
    const char* szSetup;
    const char* szWhy;
};

TEST_F(GEOSQLDB, AFailingInsertLeavesTheOldRows)
{
    // F1 is the position counted from 0, so the trigger strikes at the third element, after two
    // new rows went in. ABORT undoes just the failing statement and leaves the transaction open
    // for SaveList to end. ROLLBACK has already ended it when SaveList sees the error. The old
    // rows must survive both ways.
    static const FAULTCASE aCases[] = {
        {"CREATE TRIGGER FAIL BEFORE INSERT ON LIST WHEN NEW.F1 = 2 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         "a trigger aborts the statement"},
        {"CREATE TRIGGER FAIL BEFORE INSERT ON LIST WHEN NEW.F1 = 2 "
         "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END;",
         "a trigger ends the transaction itself"},
    };
    for (const FAULTCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // In the first round there is no table yet, so the result is not checked.
        db.Drop("LIST"); // the previous case's table
        std::vector<std::string> aOld = {"a", "b"}, aNew = {"x", "y", "z"};
        ASSERT_EQ(db.SaveList("LIST", 2, ListElement, &aOld), SQLITE_OK);
        ASSERT_EQ(db.Exec(c.szSetup), SQLITE_OK);
        EXPECT_NE(db.SaveList("LIST", 3, ListElement, &aNew), SQLITE_OK);
        EXPECT_EQ(Query("select hex(DATA) from LIST order by F1"), "61|62");
        // SQLite refuses a BEGIN inside a transaction, so success here proves that the failed save
        // ended its own.
        EXPECT_EQ(db.Begin(), SQLITE_OK) << "no transaction was left open";
        EXPECT_EQ(db.Rollback(), SQLITE_OK);
        ASSERT_EQ(db.Exec("DROP TRIGGER FAIL"), SQLITE_OK);
    }
}

TEST_F(GEOSQLDB, AFullDiskLeavesTheOldRows)
{
    std::vector<std::string> aOld = {"a", "b"};
    ASSERT_EQ(db.SaveList("LIST", 2, ListElement, &aOld), SQLITE_OK);
    std::string sPages = Query("PRAGMA page_count");
    // With the limit set to the present page count, the file cannot grow. The short first element
    // fits, but the 200000 bytes of the second do not, so the save fails when part of the work is
    // done.
    ASSERT_EQ(db.Exec(("PRAGMA max_page_count = " + sPages).c_str()), SQLITE_OK);
    std::vector<std::string> aNew = {"x", std::string(200000, 'y')};
    EXPECT_EQ(db.SaveList("LIST", 2, ListElement, &aNew), SQLITE_FULL);
    EXPECT_EQ(Query("select hex(DATA) from LIST order by F1"), "61|62");
    EXPECT_EQ(Query("PRAGMA integrity_check"), "ok");
}

TEST_F(GEOSQLDB, TransactionGuardRollsBackUnlessCommitted)
{
    ASSERT_EQ(db.CreateTable("T"), SQLITE_OK);
    {
        // The block ends without Commit, so the guard's destructor has to undo the insert.
        SQLTRANSACTION transaction(&db);
        ASSERT_EQ(transaction.GetBeginResult(), SQLITE_OK);
        ASSERT_EQ(db.Insert("T", 1, 1, nullptr, 0, nullptr, 0, nullptr), SQLITE_OK);
    }
    EXPECT_EQ(Query("select count(*) from T"), "0");
    {
        SQLTRANSACTION transaction(&db);
        ASSERT_EQ(db.Insert("T", 1, 1, nullptr, 0, nullptr, 0, nullptr), SQLITE_OK);
        EXPECT_EQ(transaction.Commit(), SQLITE_OK);
    }
    EXPECT_EQ(Query("select count(*) from T"), "1");
    {
        // SQLite has no nested BEGIN, so the inner guard fails to begin. Its Commit must report an
        // error too and not end the transaction that the outer guard holds.
        SQLTRANSACTION outer(&db);
        SQLTRANSACTION inner(&db);
        EXPECT_NE(inner.GetBeginResult(), SQLITE_OK) << "transactions do not nest";
        EXPECT_NE(inner.Commit(), SQLITE_OK);
    }
}

TEST_F(GEOSQLDB, OpenAllUsesTheApplicationsName)
{
    // The hook supplies the file name for OpenAll. It is a bare name, so the file is expected in
    // the program folder, like test.db.
    GEOSQLDBSetPathsHook(
        [](char16_t* pPath, int nCapacity) { ZQStrCpyNW(pPath, size_t(nCapacity), u"app.db"); });
    EXPECT_EQ(::GEOSQLDB::OpenAll(), 1);
    EXPECT_EQ(theUserDB.IsOpen(), 1);
    EXPECT_EQ(::GEOSQLDB::CloseAll(), 1);
    EXPECT_EQ(theUserDB.IsOpen(), 0);
    GEOSQLDBSetPathsHook(nullptr);
    FILE* pFile = fopen((sFolder + "/app.db").c_str(), "rb");
    EXPECT_NE(pFile, nullptr);
    if (pFile)
        fclose(pFile);

    // With the hook removed, the built-in name applies again.
    char16_t szPath[32];
    GetDatabasePath(szPath, 32);
    EXPECT_EQ(std::u16string(szPath), u"Zerv.db");
    // SQLite creates a missing file but not a missing folder, so the open fails and theUserDB must
    // stay closed.
    ZQSetProgramFolder((sFolder + "/missing/folder").c_str());
    EXPECT_EQ(::GEOSQLDB::OpenAll(), 0) << "a folder that does not exist";
    EXPECT_EQ(theUserDB.IsOpen(), 0);
}

} // namespace geosqldb_test

// The form is seven 4-byte words followed by the header bytes: row number, F1, F2, three reserved
// words and the header length n. Here that makes 28 + 3 = 31 bytes. The value -2 is stored as FE
// FF FF FF.
TEST(SQLRECORD, HeaderTransferFormRoundTrips)
{
    SQLRECORD record;
    record.nRowId = 7;
    record.nF1 = -2;
    record.nF2 = 0x12345678;
    record.aReserved[1] = 9;
    record.SetHeader("abc", 3);
    int nLength = 0;
    BYTE* pForm = record.SerializeHeader(&nLength);
    ASSERT_NE(pForm, nullptr);
    ASSERT_EQ(nLength, 31);
    static const BYTE aExpected[] = {7,    0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34,
                                     0x12, 0, 0, 0, 0,    9,    0,    0,    0,    0,    0,
                                     0,    0, 3, 0, 0,    0,    'a',  'b',  'c'};
    EXPECT_EQ(memcmp(pForm, aExpected, sizeof(aExpected)), 0) << "little-endian words";
    SQLRECORD copy;
    ASSERT_EQ(copy.DeserializeHeader(pForm, nLength), 1);
    EXPECT_EQ(copy.nRowId, 7);
    EXPECT_EQ(copy.nF1, -2);
    EXPECT_EQ(copy.nF2, 0x12345678);
    EXPECT_EQ(copy.aReserved[1], 9);
    ASSERT_EQ(copy.nHeaderLength, 3);
    EXPECT_EQ(memcmp(copy.pHeader, "abc", 3), 0);
    ZQFree(pForm);

    SQLRECORD empty;
    pForm = empty.SerializeHeader(&nLength);
    ASSERT_EQ(nLength, 28);
    // The target still holds "abc" from the first round, so this also shows that reading a form
    // without a header drops the old one.
    ASSERT_EQ(copy.DeserializeHeader(pForm, nLength), 1);
    EXPECT_EQ(copy.nRowId, -1);
    EXPECT_EQ(copy.pHeader, nullptr) << "n = 0 gives no header copy";
    ZQFree(pForm);
}

static void PutLittleEndian(BYTE* p, int n)
{
    // The cast to an unsigned type makes the shifts well defined for negative numbers. -1 becomes
    // four bytes of FF.
    for (int i = 0; i < 4; i++)
        p[i] = BYTE(DWORD(n) >> (8 * i));
}

TEST(SQLRECORD, AShortOrNegativeFormIsRefused)
{
    // Apart from the first byte the form is zero, so an accepted form sets nF1 to 0, while a
    // refused one leaves the 99 set below.
    BYTE aForm[40] = {1};
    struct CASE {
        int nHeaderLength;
        int nReceived;
        int nExpected;
        const char* szWhy;
    };
    // A form needs 28 + n bytes, so n = 5 fails with 32 and passes with 33. For n = 0x7FFFFFFF the
    // sum does not fit an int, so a check that simply added could wrap to a negative number and
    // accept it.
    static const CASE aCases[] = {
        {0, 27, 0, "shorter than the seven words"},
        {5, 32, 0, "one header byte missing"},
        {5, 33, 1, "exactly 28 + n"},
        {-1, 40, 0, "a negative length"},
        {0x7FFFFFFF, 40, 0, "a length that would overflow"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // The length is the seventh word, hence offset 6 * 4 = 24.
        PutLittleEndian(aForm + 24, c.nHeaderLength);
        SQLRECORD record;
        record.nF1 = 99;
        EXPECT_EQ(record.DeserializeHeader(aForm, c.nReceived), c.nExpected);
        EXPECT_EQ(record.nF1, c.nExpected ? 0 : 99) << "a refused form changes nothing";
    }
    SQLRECORD record;
    EXPECT_EQ(record.DeserializeHeader(nullptr, 40), 0);
}
