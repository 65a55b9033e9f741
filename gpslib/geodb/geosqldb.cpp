/*
 * Stores rows of two integer keys and two blobs in SQLite tables of one fixed layout. A typical
 * table call checks the name, builds the statement around the quoted name, prepares it in a
 * SQLSTATEMENT, binds the values by position and turns the last step's code into its result. These
 * calls share the connection pDB, so Open must come first: without it nothing prepares and they
 * answer SQLITE_MISUSE. Header queries collect rows as SQLRECORD objects, which also convert to
 * and from a flat byte form. SaveList combines DeleteAll and Insert under a SQLTRANSACTION, so a
 * half-written list is rolled back.
 */
#include "gpslib/geodb/geosqldb.h"

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/rawreader.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>

GEOSQLDB theUserDB;

// Consulted on each GetDatabasePath call, so a hook has to be set before OpenAll to affect which
// file is opened.
static DBPATHSHOOK pfnPathsHook = nullptr;
static const char16_t* const szDefaultDatabaseName = u"Zerv.db";
static const int MAX_TABLE_NAME = 64;
static const int DB_PATH_CHARS = 260;

// Where a refused request is born: traced once, answered with a code callers treat as any
// other failure.
static int Refuse(const char* szWhat, const char* szName)
{
    char16_t szLine[160];
    // The name can be null here, because IsPlainTableName refuses a null pointer and its callers
    // pass the same pointer on.
    ZQSNPrintfW(szLine, sizeof(szLine) / sizeof(szLine[0]), u"GEOSQLDB: %S refused: %.64S\n",
                szWhat, szName ? szName : "(null)");
    ZQOSDebugOutput(szLine);
    return SQLITE_MISUSE;
}

bool IsPlainTableName(const char* szName)
{
    // The first character may not be a digit, and an empty name fails here too, since its first
    // character is the terminator. The explicit ASCII ranges keep the answer independent of the
    // locale.
    if (!szName || !((*szName >= 'A' && *szName <= 'Z') || (*szName >= 'a' && *szName <= 'z') ||
                     *szName == '_'))
        return false;
    int n = 0;
    for (const char* p = szName; *p; p++, n++) {
        bool bWord = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') ||
                     (*p >= '0' && *p <= '9') || *p == '_';
        // n counts the characters already accepted, so the 64th is tested with n = 63 and passes,
        // while a 65th meets n = 64 and is refused.
        if (!bWord || n >= MAX_TABLE_NAME)
            return false;
    }
    return true;
}

// The table name as it goes into a statement: checked, then quoted.
static std::string Quoted(const char* szName)
{
    // Does no checking or escaping itself: the caller must have passed the name through
    // IsPlainTableName, which rules out null and embedded quotes. The quotes let a name that is
    // also an SQL keyword work as a table name.
    return std::string("\"") + szName + "\"";
}

// One prepared statement, finalized when it goes out of scope.
class SQLSTATEMENT
{
public:
    SQLSTATEMENT(sqlite3* pDB, const std::string& sSql)
    {
        // The length counts the terminating zero, which lets SQLite read the text in place instead
        // of copying it first. With no connection nothing is prepared and pStmt stays null.
        nPrepare =
            pDB ? sqlite3_prepare_v2(pDB, sSql.c_str(), int(sSql.size() + 1), &pStmt, nullptr)
                : SQLITE_MISUSE;
    }
    ~SQLSTATEMENT() { Finalize(); }
    SQLSTATEMENT(const SQLSTATEMENT&) = delete;
    SQLSTATEMENT& operator=(const SQLSTATEMENT&) = delete;

    // Both tests are needed: text holding no statement, such as a bare comment, prepares with
    // SQLITE_OK but yields a null statement.
    bool IsReady() const { return nPrepare == SQLITE_OK && pStmt; }
    int BindInt(int nIndex, int nValue) { return sqlite3_bind_int(pStmt, nIndex, nValue); }
    // A null pointer binds NULL; with bEmptyIsNull, so does a length of 0.
    int BindBlob(int nIndex, const void* pData, int nLength, bool bEmptyIsNull)
    {
        if (!pData || (bEmptyIsNull && nLength <= 0))
            return sqlite3_bind_null(pStmt, nIndex);
        // SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the caller may free
        // or reuse its buffer before the statement is stepped. A negative length is stored as an
        // empty blob.
        return sqlite3_bind_blob(pStmt, nIndex, pData, nLength < 0 ? 0 : nLength, SQLITE_TRANSIENT);
    }
    // A write the disk has no room for comes back as a full database or, where SQLite met it
    // growing a file, as an I/O error: both are a full disk to the caller, who says so.
    int Step()
    {
        int nResult = sqlite3_step(pStmt);
        // The low byte is the primary code, and extended codes add detail above it:
        // SQLITE_IOERR_WRITE is 778, and 778 & 0xFF gives 10, SQLITE_IOERR. The system errno then
        // separates a full disk from other I/O errors.
        if ((nResult & 0xFF) == SQLITE_IOERR &&
            sqlite3_system_errno(sqlite3_db_handle(pStmt)) == ENOSPC)
            return SQLITE_FULL;
        return nResult;
    }
    int Finalize()
    {
        // Finalizing reports the error of the last step again, which lets Exec and Delete use it
        // as their result. Clearing pStmt makes the destructor's second call harmless, because
        // finalizing null does nothing and returns SQLITE_OK.
        int nResult = sqlite3_finalize(pStmt);
        pStmt = nullptr;
        return nResult;
    }
    sqlite3_stmt* Get() const { return pStmt; }

private:
    sqlite3_stmt* pStmt = nullptr;
    int nPrepare;
};

// ---- SQLRECORD --------------------------------------------------------------------------

SQLRECORD::~SQLRECORD()
{
    ZQFree(pHeader);
}

// The old copy is freed before the new data is read, so pData must not point into this record's
// own header. If the allocation fails, the record is left with no header and length 0, never with
// a length that lacks its bytes.
void SQLRECORD::SetHeader(const void* pData, int nLength)
{
    ZQFree(pHeader);
    pHeader = nullptr;
    nHeaderLength = 0;
    if (!pData || nLength <= 0)
        return;
    pHeader = static_cast<BYTE*>(ZQMalloc(size_t(nLength)));
    if (!pHeader)
        return;
    memcpy(pHeader, pData, size_t(nLength));
    nHeaderLength = nLength;
}

BYTE* SQLRECORD::SerializeHeader(int* pLength) const
{
    int nHeader = pHeader ? nHeaderLength : 0;
    BITWRITER writer;
    // The order is the wire format and must match the indexes DeserializeHeader reads, with the
    // header length last. A 5-byte header gives 7 * 4 + 5 = 33 bytes.
    const int aWords[SQLRECORD_FORM_WORDS] = {nRowId,       nF1,          nF2,    aReserved[0],
                                              aReserved[1], aReserved[2], nHeader};
    for (int nWord : aWords)
        writer.WriteInt(DWORD(nWord));
    for (int i = 0; i < nHeader; i++)
        writer.WriteByte(pHeader[i]);
    *pLength = int(writer.GetByteCount());
    return writer.DetachBuffer();
}

int SQLRECORD::DeserializeHeader(const BYTE* pBuffer, int nLength)
{
    // The seven fixed words take 28 bytes and must all be present before the reader touches them.
    if (!pBuffer || nLength < SQLRECORD_FORM_WORDS * 4)
        return 0;
    RAWREADER reader;
    reader.InitBuffer(pBuffer, DWORD(nLength));
    int aWords[SQLRECORD_FORM_WORDS];
    for (int& nWord : aWords)
        nWord = int(reader.ReadInt());
    int nHeader = aWords[SQLRECORD_FORM_WORDS - 1];
    // The sum is done in 64 bits because a claimed length near 2147483647 plus 28 would overflow
    // an int and could slip past the test. Bytes beyond the claimed header are ignored.
    if (nHeader < 0 || int64_t(nLength) < int64_t(SQLRECORD_FORM_WORDS) * 4 + nHeader)
        return 0; // a peer's length we cannot trust
    // Fields are assigned only after both length checks, which is what keeps a refused form from
    // changing the record.
    nRowId = aWords[0];
    nF1 = aWords[1];
    nF2 = aWords[2];
    for (int i = 0; i < 3; i++)
        aReserved[i] = aWords[3 + i];
    SetHeader(pBuffer + SQLRECORD_FORM_WORDS * 4, nHeader);
    return 1;
}

// ---- GEOSQLDB ---------------------------------------------------------------------------

GEOSQLDB::~GEOSQLDB()
{
    // Unlike sqlite3_close, the v2 call accepts a connection that still has unfinished statements
    // and releases it once the last one is finalized, so the destructor needs no failure path.
    if (pDB)
        sqlite3_close_v2(pDB);
}

void GEOSQLDBSetPathsHook(DBPATHSHOOK pfnHook)
{
    pfnPathsHook = pfnHook;
}

// nCapacity counts char16_t units, not bytes. A hook replaces the default name entirely and has to
// fill pPath itself.
void GetDatabasePath(char16_t* pPath, int nCapacity)
{
    if (pfnPathsHook)
        pfnPathsHook(pPath, nCapacity);
    else
        ZQStrCpyNW(pPath, size_t(nCapacity), szDefaultDatabaseName);
}

int GEOSQLDB::OpenAll()
{
    char16_t szPath[DB_PATH_CHARS];
    GetDatabasePath(szPath, DB_PATH_CHARS);
    return theUserDB.Open(szPath) == SQLITE_OK && theUserDB.IsOpen() ? 1 : 0;
}

int GEOSQLDB::CloseAll()
{
    theUserDB.Close();
    return 1;
}

int GEOSQLDB::Open(const char16_t* pPath)
{
    if (pDB)
        return SQLITE_OK;
    std::string sHost = ZQHostPath(pPath);
    // One UTF-16 unit per UTF-8 byte is always enough: sequences of 1 to 3 bytes become one unit
    // and a 4-byte sequence becomes two. The extra unit holds the terminator.
    std::u16string sWide(sHost.size() + 1, u'\0');
    ZQOSUtf8ToWide(sHost.c_str(), &sWide[0], sWide.size());
    sqlite3* pNew = nullptr;
    int nResult = sqlite3_open16(sWide.c_str(), &pNew);
    if (nResult != SQLITE_OK) {
        sqlite3_close_v2(pNew); // the open call hands out a handle even when it fails
        return nResult;
    }
    pDB = pNew;
    return Exec("PRAGMA synchronous = on;");
}

int GEOSQLDB::Close()
{
    if (!pDB)
        return SQLITE_OK;
    // sqlite3_close refuses with SQLITE_BUSY while a statement is unfinalized. pDB is kept in that
    // case, so the connection stays usable and Close can be called again.
    int nResult = sqlite3_close(pDB);
    if (nResult != SQLITE_OK)
        return nResult;
    pDB = nullptr;
    return SQLITE_OK;
}

// Reports on the most recent call made on the connection, so it must be read before another SQLite
// call replaces the code.
int GEOSQLDB::ErrorCode() const
{
    return pDB ? sqlite3_errcode(pDB) : SQLITE_MISUSE;
}

int GEOSQLDB::Exec(const char* szSql)
{
    SQLSTATEMENT stmt(pDB, szSql);
    if (!stmt.IsReady())
        return pDB ? ErrorCode() : SQLITE_MISUSE;
    // Rows are discarded and a failing step merely ends the loop; Finalize below returns that
    // step's error.
    while (stmt.Step() == SQLITE_ROW) {
    }
    return stmt.Finalize();
}

int GEOSQLDB::QuickCheck()
{
    SQLSTATEMENT stmt(pDB, "PRAGMA quick_check;");
    if (!stmt.IsReady())
        return pDB ? ErrorCode() : SQLITE_MISUSE;
    // The check answers with a single row reading "ok", or with rows describing the damage, so the
    // first row is enough to decide.
    int nStep = stmt.Step();
    bool bWhole =
        nStep == SQLITE_ROW &&
        strcmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt.Get(), 0)), "ok") == 0;
    if (nStep != SQLITE_ROW && nStep != SQLITE_DONE)
        return stmt.Finalize();
    return bWhole ? 0 : SQLITE_CORRUPT;
}

int GEOSQLDB::CreateTable(const char* szName)
{
    if (!IsPlainTableName(szName))
        return Refuse("table name", szName);
    // ID is declared INTEGER and is the sole primary key, which makes it an alias of SQLite's
    // ROWID. That is why Insert can leave it out and have it assigned, and why the other
    // statements can select by ROWID.
    std::string sName = Quoted(szName);
    std::string sSql = "CREATE TABLE " + sName +
                       "( ID INTEGER NOT NULL, F1 INTEGER, F2 INTEGER, HDR BLOB, DATA BLOB, "
                       "CONSTRAINT \"" +
                       szName + "_PK\" PRIMARY KEY (ID) );";
    Exec(sSql.c_str());
    return ErrorCode();
}

int GEOSQLDB::Drop(const char* szName)
{
    if (!IsPlainTableName(szName))
        return Refuse("table name", szName);
    Exec(("DROP TABLE " + Quoted(szName) + ";").c_str());
    return ErrorCode();
}

int GEOSQLDB::DeleteAll(const char* szName)
{
    if (!IsPlainTableName(szName))
        return Refuse("table name", szName);
    // The delete is tried first and its failure examined afterwards, so the usual case of an
    // existing table costs one statement.
    int nResult = Exec(("DELETE FROM " + Quoted(szName) + ";").c_str());
    if (nResult == SQLITE_OK)
        return SQLITE_OK;
    // A table that exists and could not be emptied (a full disk) gives the delete's answer.
    if (TableExists(szName))
        return nResult;
    return CreateTable(szName); // a table that did not exist yet
}

// The list is emptied even when the query then fails. A failure partway leaves the names read so
// far in it, so callers must look at the result code.
int GEOSQLDB::ListTables(listof<ZQSTRINGA>& lNames)
{
    lNames.Clear();
    SQLSTATEMENT stmt(pDB, "select name from sqlite_master where type='table'");
    if (!stmt.IsReady())
        return ErrorCode();
    int nStep;
    while ((nStep = stmt.Step()) == SQLITE_ROW) {
        const unsigned char* szTable = sqlite3_column_text(stmt.Get(), 0);
        lNames.Add(new ZQSTRINGA(reinterpret_cast<const char*>(szTable)));
    }
    return nStep == SQLITE_DONE ? SQLITE_OK : nStep;
}

// Answers 0 both for a missing table and for a list that could not be read. Case is ignored
// because SQLite itself treats table names that way.
int GEOSQLDB::TableExists(const char* szName)
{
    listof<ZQSTRINGA> lNames;
    if (!szName || ListTables(lNames) != SQLITE_OK)
        return 0;
    for (int i = 0; i < lNames.GetCount(); i++)
        if (ZQStrICmpA(lNames[i]->GetChars(), szName) == 0)
            return 1;
    return 0;
}

int GEOSQLDB::Insert(const char* szName, int nF1, int nF2, const void* pHeader, int nHeaderLength,
                     const void* pData, int nDataLength, int* pRowId)
{
    if (!IsPlainTableName(szName))
        return Refuse("table name", szName);
    SQLSTATEMENT stmt(pDB,
                      "insert into " + Quoted(szName) + " (F1, F2, HDR, DATA) values (?,?,?,?)");
    if (!stmt.IsReady())
        return ErrorCode();
    // The positions follow the question marks in the statement, counted from 1. Each bind runs
    // only if the one before succeeded, so the first error is the one returned.
    int nResult = stmt.BindInt(1, nF1);
    if (nResult == SQLITE_OK)
        nResult = stmt.BindInt(2, nF2);
    if (nResult == SQLITE_OK)
        nResult = stmt.BindBlob(3, pHeader, nHeaderLength, false);
    if (nResult == SQLITE_OK)
        nResult = stmt.BindBlob(4, pData, nDataLength, false);
    if (nResult != SQLITE_OK)
        return nResult;
    nResult = stmt.Step();
    if (nResult != SQLITE_DONE)
        return nResult;
    // Read straight after the step, since the connection remembers only its latest insert. Only
    // the low 32 bits are kept: row 4294967297 would be reported as 1.
    if (pRowId)
        *pRowId = int(uint32_t(uint64_t(sqlite3_last_insert_rowid(pDB))));
    stmt.Finalize();
    return ErrorCode();
}

// ---- Header queries ---------------------------------------------------------------------

// The condition of one filter with its bound values' places; false for an unknown operator.
static bool AddCondition(std::string& sWhere, int nKey, int nOp)
{
    // Indexed by operator value, so the order must follow the SQLOP constants. # stands for the
    // key's digit: key 2 with SQLOP_INRANGE becomes "F2>=? AND F2<=?". The parentheses around the
    // OR are needed because AND binds tighter when two filters are joined.
    static const char* const aConditions[] = {
        nullptr, "F#=?",  "F#<>?",           "F#<?",           "F#>?",
        "F#<=?", "F#>=?", "F#>=? AND F#<=?", "(F#<? OR F#>?)",
    };
    if (nOp < SQLOP_EQUAL || nOp > SQLOP_OUTSIDE)
        return false;
    if (!sWhere.empty())
        sWhere += " AND ";
    for (const char* p = aConditions[nOp]; *p; p++)
        sWhere += *p == '#' ? char('0' + nKey) : *p;
    return true;
}

// nIndex moves on by the number of places the condition used, so the next filter starts correctly.
// With SQLOP_OUTSIDE on F1 taking places 1 and 2, a following SQLOP_EQUAL on F2 binds at 3. For
// one-bound operators b is ignored.
static int BindCondition(SQLSTATEMENT& stmt, int& nIndex, int nOp, int a, int b)
{
    if (nOp == SQLOP_NONE)
        return SQLITE_OK;
    int nResult = stmt.BindInt(nIndex++, a);
    if (nResult == SQLITE_OK && (nOp == SQLOP_INRANGE || nOp == SQLOP_OUTSIDE))
        nResult = stmt.BindInt(nIndex++, b);
    return nResult;
}

static SQLRECORD* ReadHeaderRow(sqlite3_stmt* pStmt)
{
    SQLRECORD* pRecord = new SQLRECORD;
    if (!pRecord)
        return nullptr;
    // The column numbers rely on both callers selecting ROWID, F1, F2, HDR in that order.
    pRecord->nRowId = int(uint32_t(uint64_t(sqlite3_column_int64(pStmt, 0))));
    pRecord->nF1 = sqlite3_column_int(pStmt, 1);
    pRecord->nF2 = sqlite3_column_int(pStmt, 2);
    // The copy is required: SQLite's blob pointer is valid only until the statement is stepped
    // again or finalized.
    pRecord->SetHeader(sqlite3_column_blob(pStmt, 3), sqlite3_column_bytes(pStmt, 3));
    return pRecord;
}

// Steps a ready statement, collecting one record per row; 0 when it ran to the end.
static int ReadHeaderRows(SQLSTATEMENT& stmt, listof<SQLRECORD>& lResult)
{
    int nStep;
    // Records collected before a failing step stay in lResult, so a nonzero result can come with a
    // partial list.
    while ((nStep = stmt.Step()) == SQLITE_ROW) {
        SQLRECORD* pRecord = ReadHeaderRow(stmt.Get());
        if (!pRecord)
            return SQLITE_NOMEM;
        lResult.Add(pRecord);
    }
    return nStep == SQLITE_DONE ? SQLITE_OK : nStep;
}

int GEOSQLDB::SelectHeaders(const char* szName, listof<SQLRECORD>& lResult, int nOp1, int a1,
                            int b1, int nOp2, int a2, int b2)
{
    lResult.Clear();
    if (!IsPlainTableName(szName))
        return Refuse("table name", szName);
    std::string sWhere;
    // SQLOP_NONE adds no text, and with both filters off there is no WHERE clause, so the whole
    // table is read. The conditions go in as F1 then F2, the order in which the values are bound
    // below.
    if ((nOp1 != SQLOP_NONE && !AddCondition(sWhere, 1, nOp1)) ||
        (nOp2 != SQLOP_NONE && !AddCondition(sWhere, 2, nOp2))) {
        Refuse("filter operator", szName);
        return SQLITE_RANGE; // a peer can send any operator
    }
    std::string sSql = "select ROWID, F1, F2, HDR from " + Quoted(szName);
    if (!sWhere.empty())
        sSql += " WHERE " + sWhere;
    SQLSTATEMENT stmt(pDB, sSql);
    if (!stmt.IsReady())
        return ErrorCode();
    int nIndex = 1;
    int nResult = BindCondition(stmt, nIndex, nOp1, a1, b1);
    if (nResult == SQLITE_OK)
        nResult = BindCondition(stmt, nIndex, nOp2, a2, b2);
    if (nResult == SQLITE_OK)
        nResult = ReadHeaderRows(stmt, lResult);
    return nResult;
}

// A missing row is not an error here: the result is SQLITE_OK with a null record, whereas
// SelectData answers SQLITE_DONE.
int GEOSQLDB::SelectHeader(const char* szName, SQLRECORD** ppRecord, int nRowId)
{
    *ppRecord = nullptr;
    if (!IsPlainTableName(szName))
        return Refuse("table name", szName);
    SQLSTATEMENT stmt(pDB, "select ROWID, F1, F2, HDR from " + Quoted(szName) + " WHERE ROWID=?");
    if (!stmt.IsReady())
        return ErrorCode();
    listof<SQLRECORD> lResult;
    int nResult = stmt.BindInt(1, nRowId);
    if (nResult == SQLITE_OK)
        nResult = ReadHeaderRows(stmt, lResult);
    ZQASSERT(lResult.GetCount() < 2);
    if (lResult.GetCount() == 1) {
        *ppRecord = lResult[0];
        // Must happen before lResult goes out of scope, or the list would delete the record the
        // caller is about to receive.
        lResult.RemoveItem(*ppRecord); // handed over without deleting it
    }
    return nResult;
}

int GEOSQLDB::SelectData(const char* szName, int nRowId, BYTE** ppData, int* pLength)
{
    if (!IsPlainTableName(szName))
        return Refuse("table name", szName);
    SQLSTATEMENT stmt(pDB, "select DATA from " + Quoted(szName) + " WHERE ROWID=?");
    if (!stmt.IsReady())
        return ErrorCode();
    int nResult = stmt.BindInt(1, nRowId);
    if (nResult != SQLITE_OK)
        return nResult;
    nResult = stmt.Step();
    if (nResult != SQLITE_ROW)
        return nResult;
    const void* pBlob = sqlite3_column_blob(stmt.Get(), 0);
    int nLength = sqlite3_column_bytes(stmt.Get(), 0);
    BYTE* pCopy = nullptr;
    // SQLite hands out a null pointer for a zero-length blob as well as for NULL, so both end up
    // as a null copy with length 0.
    if (pBlob && nLength > 0) {
        pCopy = static_cast<BYTE*>(ZQMalloc(size_t(nLength)));
        if (!pCopy)
            return SQLITE_NOMEM;
        memcpy(pCopy, pBlob, size_t(nLength));
    } else {
        nLength = 0;
    }
    *ppData = pCopy;
    *pLength = nLength;
    return SQLITE_OK;
}

// ---- Updates ----------------------------------------------------------------------------

int GEOSQLDB::UpdateRow(const char* szName, int nRowId, int nF1, int nF2, const void* pHeader,
                        int nHeaderLength, const void* pData, int nDataLength)
{
    if (!IsPlainTableName(szName))
        return Refuse("table name", szName);
    // All four columns are overwritten, so a null pData erases the stored payload; UpdateKeys and
    // UpdateHeader leave it alone.
    SQLSTATEMENT stmt(pDB,
                      "update " + Quoted(szName) + " SET F1=?,F2=?,HDR=?,DATA=? where ROWID=?;");
    if (!stmt.IsReady())
        return ErrorCode();
    int nResult = stmt.BindInt(1, nF1);
    if (nResult == SQLITE_OK)
        nResult = stmt.BindInt(2, nF2);
    if (nResult == SQLITE_OK)
        nResult = stmt.BindBlob(3, pHeader, nHeaderLength, true);
    if (nResult == SQLITE_OK)
        nResult = stmt.BindBlob(4, pData, nDataLength, true);
    if (nResult == SQLITE_OK)
        nResult = stmt.BindInt(5, nRowId);
    if (nResult != SQLITE_OK)
        return nResult;
    nResult = stmt.Step();
    // An update that matches no row also finishes with SQLITE_DONE, so SQLITE_OK does not prove
    // that the row exists.
    return nResult == SQLITE_DONE ? SQLITE_OK : nResult;
}

int GEOSQLDB::UpdateKeys(const char* szName, int nRowId, int nF1, int nF2)
{
    if (!IsPlainTableName(szName))
        return Refuse("table name", szName);
    SQLSTATEMENT stmt(pDB, "update " + Quoted(szName) + " SET F1=?, F2=? where ROWID=?;");
    if (!stmt.IsReady())
        return ErrorCode();
    int nResult = stmt.BindInt(1, nF1);
    if (nResult == SQLITE_OK)
        nResult = stmt.BindInt(2, nF2);
    if (nResult == SQLITE_OK)
        nResult = stmt.BindInt(3, nRowId);
    if (nResult != SQLITE_OK)
        return nResult;
    nResult = stmt.Step();
    return nResult == SQLITE_DONE ? SQLITE_OK : nResult;
}

int GEOSQLDB::SetBlob(const char* szName, const char* szColumn, int nRowId, const void* pData,
                      int nLength)
{
    if (!IsPlainTableName(szName))
        return Refuse("table name", szName);
    // szColumn enters the text as given, because a column name cannot be a bound parameter. It
    // must be a fixed column name, such as the two literals passed below.
    SQLSTATEMENT stmt(pDB, "update " + Quoted(szName) + " SET " + szColumn + "=? where ROWID=?;");
    if (!stmt.IsReady())
        return ErrorCode();
    int nResult = stmt.BindBlob(1, pData, nLength, true);
    if (nResult == SQLITE_OK)
        nResult = stmt.BindInt(2, nRowId);
    if (nResult != SQLITE_OK)
        return nResult;
    nResult = stmt.Step();
    return nResult == SQLITE_DONE ? SQLITE_OK : nResult;
}

int GEOSQLDB::UpdateHeader(const char* szName, int nRowId, const void* pHeader, int nHeaderLength)
{
    return SetBlob(szName, "HDR", nRowId, pHeader, nHeaderLength);
}

int GEOSQLDB::UpdateData(const char* szName, int nRowId, const void* pData, int nDataLength)
{
    return SetBlob(szName, "DATA", nRowId, pData, nDataLength);
}

int GEOSQLDB::Delete(const char* szName, int nRowId)
{
    if (!IsPlainTableName(szName))
        return Refuse("table name", szName);
    SQLSTATEMENT stmt(pDB, "DELETE FROM " + Quoted(szName) + " where ROWID=?;");
    if (!stmt.IsReady())
        return ErrorCode();
    int nResult = stmt.BindInt(1, nRowId);
    if (nResult != SQLITE_OK)
        return nResult;
    // Deleting a row id that is not there counts as success as well.
    while ((nResult = stmt.Step()) == SQLITE_ROW) {
    }
    return stmt.Finalize();
}

// ---- Transactions -----------------------------------------------------------------------

int GEOSQLDB::Begin()
{
    // SQLite does not nest transactions, so this fails while one is already open.
    return Exec("begin transaction");
}

int GEOSQLDB::Commit()
{
    return Exec("commit");
}

int GEOSQLDB::Rollback()
{
    return Exec("rollback");
}

int GEOSQLDB::Vacuum()
{
    // SQLite refuses to vacuum inside an open transaction, so this must be called outside Begin
    // and Commit.
    return pDB && sqlite3_exec(pDB, "vacuum", nullptr, nullptr, nullptr) == SQLITE_OK ? 1 : 0;
}

int GEOSQLDB::SaveList(const char* szName, int nCount, LISTELEMENT pfnElement, void* pUser)
{
    // Declared first so that every early return below runs its destructor and rolls back,
    // including a table that DeleteAll had to create.
    SQLTRANSACTION transaction(this);
    if (transaction.GetBeginResult() != SQLITE_OK)
        return transaction.GetBeginResult();
    int nResult = DeleteAll(szName);
    for (int n = 0; nResult == SQLITE_OK && n < nCount; n++) {
        int nF2 = 0, nLength = 0;
        const void* pData = nullptr;
        // If the callback declines position 2, the rows for 0 and 1 are undone with the delete and
        // the old list remains.
        if (!pfnElement(pUser, n, &nF2, &pData, &nLength))
            return SQLITE_ABORT;
        // The data is copied while binding, so the callback may reuse one buffer for every
        // element. HDR is stored as NULL.
        nResult = Insert(szName, n, nF2, nullptr, 0, pData, nLength, nullptr);
    }
    if (nResult != SQLITE_OK)
        return nResult;
    return transaction.Commit();
}

SQLTRANSACTION::SQLTRANSACTION(GEOSQLDB* _pDB) : pDB(_pDB), nBegin(_pDB->Begin())
{
    // If Begin failed there is nothing of ours to undo. Marking it done keeps the destructor from
    // rolling back an outer transaction that caused the failure.
    bDone = nBegin != SQLITE_OK;
}

SQLTRANSACTION::~SQLTRANSACTION()
{
    // SQLite may already have rolled back by itself after an error such as a full disk; this call
    // then fails and its result is ignored.
    if (!bDone)
        pDB->Rollback();
}

int SQLTRANSACTION::Commit()
{
    // Repeats Begin's error if the transaction never opened, and answers SQLITE_MISUSE for a
    // second Commit after a successful one.
    if (bDone)
        return nBegin != SQLITE_OK ? nBegin : SQLITE_MISUSE;
    int nResult = pDB->Commit();
    if (nResult == SQLITE_OK)
        bDone = true; // a failed commit leaves the transaction open: the destructor rolls back
    return nResult;
}
