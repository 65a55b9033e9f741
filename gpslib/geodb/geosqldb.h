#pragma once
// GEOSQLDB: the record-table layer over SQLite 3 that keeps every piece of user data. Every
// table has the same five columns: the row id, two integer keys F1 and F2 that readers
// filter on, and two blobs, HDR (a short header, read with the keys) and DATA (the payload,
// read one row at a time). What the blobs hold is the owning table's business.
//
// Operations return SQLite's result code of the failing step, 0 on success (Vacuum alone
// answers 1 for success). Values reach SQLite only as bound parameters; a table name must
// be a plain identifier ([A-Za-z_][A-Za-z0-9_]{0,63}) and anything else is refused with
// SQLITE_MISUSE before a statement is built. Main thread only: other threads hand their
// database work to it. theUserDB ("Zerv.db") lives for the whole process.
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqbase.h"

struct sqlite3;

enum { SQLRECORD_FORM_WORDS = 7 }; // the words before the header bytes
struct sqlite3_stmt;

// SelectHeaders' filter operators on F1 or F2 (a and b are the bounds).
enum {
    SQLOP_NONE = 0,
    SQLOP_EQUAL = 1,        // key = a
    SQLOP_NOTEQUAL = 2,     // key <> a
    SQLOP_LESS = 3,         // key < a
    SQLOP_GREATER = 4,      // key > a
    SQLOP_LESSEQUAL = 5,    // key <= a
    SQLOP_GREATEREQUAL = 6, // key >= a
    SQLOP_INRANGE = 7,      // a <= key <= b
    SQLOP_OUTSIDE = 8,      // key < a or key > b
};

// One row's keys and header as the header queries read it. Owns its header copy.
class SQLRECORD
{
public:
    SQLRECORD() = default;
    ~SQLRECORD();
    SQLRECORD(const SQLRECORD&) = delete;
    SQLRECORD& operator=(const SQLRECORD&) = delete;

    // Takes a copy of the header (none for a null pointer or length 0).
    void SetHeader(const void* pData, int nLength);

    // The header transfer form the desktop link sends and receives: row id, F1, F2, the
    // three reserved words and the header length n as little-endian 32-bit words, then the
    // n header bytes. Serialize answers a new buffer (engine memory; the caller frees it
    // with ZQFree) and its length, or null. Deserialize takes the received length and
    // refuses (0, record unchanged) a form shorter than its 28 + n bytes or with n < 0.
    BYTE* SerializeHeader(int* pLength) const;
    int DeserializeHeader(const BYTE* pBuffer, int nLength);

    int nRowId = -1; // ROWID, low 32 bits; -1 until filled
    int nF1 = 0;
    int nF2 = 0;
    int nHeaderLength = 0;        // bytes of pHeader; 0 for a NULL or empty HDR
    BYTE* pHeader = nullptr;      // owned (engine memory), or null
    int aReserved[3] = {0, 0, 0}; // 0 when read from a table; carried by the transfer form
};

class GEOSQLDB
{
public:
    GEOSQLDB() = default;
    ~GEOSQLDB(); // closes a connection still open
    GEOSQLDB(const GEOSQLDB&) = delete;
    GEOSQLDB& operator=(const GEOSQLDB&) = delete;

    // Opens theUserDB at the application's database name; 1 when it is open, else 0.
    static int OpenAll();
    static int CloseAll(); // 1

    int IsOpen() const { return pDB != nullptr; }
    // Opens (creating) an engine file name with the UTF-16 open call and switches
    // synchronous writes on. 0 without doing anything when already open.
    int Open(const char16_t* pPath);
    // On failure the connection stays open and the code is returned.
    int Close();

    // Prepares one statement of our own text, steps it to the end, finalizes it; the
    // finalize result, or the connection's code when it does not prepare.
    int Exec(const char* szSql);
    // "PRAGMA quick_check": 0 when the database reads as whole, SQLITE_CORRUPT when the check
    // finds damage, else the code of the failing step (SQLITE_NOTADB for a file that is no
    // database at all).
    int QuickCheck();
    int CreateTable(const char* szName);
    int Drop(const char* szName);
    // Empties the table, creating it when it does not exist.
    int DeleteAll(const char* szName);
    int ListTables(listof<ZQSTRINGA>& lNames);
    int TableExists(const char* szName); // 1 or 0, names compared ignoring case

    // The blobs are stored as they are given (a null pointer stores NULL). The new row id
    // goes to *pRowId when it is given.
    int Insert(const char* szName, int nF1, int nF2, const void* pHeader, int nHeaderLength,
               const void* pData, int nDataLength, int* pRowId);
    // Empties lResult and fills it with the rows whose keys pass both filters, in SQLite's
    // order. An unknown operator is refused with SQLITE_RANGE.
    int SelectHeaders(const char* szName, listof<SQLRECORD>& lResult, int nOp1, int a1, int b1,
                      int nOp2, int a2, int b2);
    // *ppRecord receives the row (the caller deletes it), or null when there is none.
    int SelectHeader(const char* szName, SQLRECORD** ppRecord, int nRowId);
    // A copy of the row's DATA (engine memory, the caller frees it with ZQFree; null for a
    // NULL or empty blob). A missing row gives SQLITE_DONE and leaves the outputs alone.
    int SelectData(const char* szName, int nRowId, BYTE** ppData, int* pLength);
    // Blobs given as null or with length 0 are stored as NULL.
    int UpdateRow(const char* szName, int nRowId, int nF1, int nF2, const void* pHeader,
                  int nHeaderLength, const void* pData, int nDataLength);
    int UpdateKeys(const char* szName, int nRowId, int nF1, int nF2);
    int UpdateHeader(const char* szName, int nRowId, const void* pHeader, int nHeaderLength);
    int UpdateData(const char* szName, int nRowId, const void* pData, int nDataLength);
    int Delete(const char* szName, int nRowId);

    int Begin();
    int Commit();
    int Rollback();
    int Vacuum(); // 1 on success, 0 on failure

    // Rewrites an ordered list whole in one transaction: the old rows go, then one row per
    // element with F1 = its position 0, 1, 2 ... and F2 and DATA from pfnElement. Any
    // failing step rolls everything back, so the old rows survive.
    typedef int (*LISTELEMENT)(void* pUser, int nPosition, int* pF2, const void** ppData,
                               int* pDataLength); // 1 when the element is ready
    int SaveList(const char* szName, int nCount, LISTELEMENT pfnElement, void* pUser);

    sqlite3* GetConnection() const { return pDB; }

private:
    int ErrorCode() const;
    int SetBlob(const char* szName, const char* szColumn, int nRowId, const void* pData,
                int nLength);

    sqlite3* pDB = nullptr; // the open connection (owned), or null when closed
};

// Every save that deletes rows and then inserts runs inside one of these: it begins at
// construction, and unless Commit succeeded the destructor rolls back, so a failing step
// leaves the old rows whole.
class SQLTRANSACTION
{
public:
    explicit SQLTRANSACTION(GEOSQLDB* pDB);
    ~SQLTRANSACTION();
    SQLTRANSACTION(const SQLTRANSACTION&) = delete;
    SQLTRANSACTION& operator=(const SQLTRANSACTION&) = delete;

    int GetBeginResult() const { return nBegin; } // 0 when the transaction is open
    int Commit();                                 // 0 when everything was written

private:
    GEOSQLDB* pDB;
    int nBegin;         // Begin's result
    bool bDone = false; // committed, or nothing to roll back
};

// The application's database name for OpenAll; without a hook it is "Zerv.db" in the
// program folder.
typedef void (*DBPATHSHOOK)(char16_t* pPath, int nCapacity);
void GEOSQLDBSetPathsHook(DBPATHSHOOK pfnHook);
void GetDatabasePath(char16_t* pPath, int nCapacity);

// A plain identifier, safe to put into a statement as a quoted name.
bool IsPlainTableName(const char* szName);

extern GEOSQLDB theUserDB;
