#include "gpslib/geodb/userdbfiles.h"

#include "gpslib/geodb/geosqldb.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

static const size_t COPY_BLOCK = 65536;

int CopyDatabaseFile(const char16_t* pFrom, const char16_t* pTo)
{
    FILE* pSource = ZQFileOpen(pFrom, "rb");
    if (!pSource)
        return 0;
    ZQATOMICFILE target;
    FILE* pCopy = target.Open(pTo, "wb");
    bool bOk = pCopy != nullptr;
    char aBlock[COPY_BLOCK];
    size_t n;
    while (bOk && (n = fread(aBlock, 1, sizeof(aBlock), pSource)) > 0)
        bOk = fwrite(aBlock, 1, n, pCopy) == n;
    bOk = bOk && !ferror(pSource);
    fclose(pSource);
    if (!bOk) {
        target.Abort();
        return 0;
    }
    return target.Commit() ? 1 : 0;
}

int RestoreDatabaseFile(const char16_t* pBackup, const char16_t* pDatabase)
{
    if (!CopyDatabaseFile(pBackup, pDatabase))
        return 0;
    std::string sJournal = ZQHostPath(pDatabase) + "-journal";
    remove(sJournal.c_str());
    return 1;
}

// ---- Opening, and a damaged database ----

static bool UserDbFileExists(const std::string& sHostPath)
{
    struct stat st;
    return lstat(sHostPath.c_str(), &st) == 0;
}

// The codes by which SQLite says the file is not a database it can read.
static bool IsUserDbDamage(int nResult)
{
    return nResult == SQLITE_NOTADB || nResult == SQLITE_CORRUPT;
}

// 0 when the file at the engine path opens read-only and passes the quick check.
static int CheckUserDbFile(const char16_t* pPath)
{
    std::string sHost = ZQHostPath(pPath);
    if (!UserDbFileExists(sHost))
        return SQLITE_CANTOPEN;
    sqlite3* pDB = nullptr;
    int nResult = sqlite3_open_v2(sHost.c_str(), &pDB, SQLITE_OPEN_READONLY, nullptr);
    if (nResult == SQLITE_OK) {
        sqlite3_stmt* pStmt = nullptr;
        nResult = sqlite3_prepare_v2(pDB, "PRAGMA quick_check;", -1, &pStmt, nullptr);
        if (nResult == SQLITE_OK) {
            int nStep = sqlite3_step(pStmt);
            const unsigned char* pText =
                nStep == SQLITE_ROW ? sqlite3_column_text(pStmt, 0) : nullptr;
            nResult = pText && strcmp(reinterpret_cast<const char*>(pText), "ok") == 0
                          ? SQLITE_OK
                          : SQLITE_CORRUPT;
        }
        sqlite3_finalize(pStmt);
    }
    sqlite3_close_v2(pDB);
    return nResult;
}

int IsUsableUserDbBackup(const char16_t* pPath)
{
    if (CheckUserDbFile(pPath) != SQLITE_OK)
        return 0;
    sqlite3* pDB = nullptr;
    int bUsable = 0;
    if (sqlite3_open_v2(ZQHostPath(pPath).c_str(), &pDB, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* pStmt = nullptr;
        if (sqlite3_prepare_v2(pDB,
                               "SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                               "name = 'SETTINGS_V1';",
                               -1, &pStmt, nullptr) == SQLITE_OK)
            bUsable = sqlite3_step(pStmt) == SQLITE_ROW;
        sqlite3_finalize(pStmt);
    }
    sqlite3_close_v2(pDB);
    return bUsable;
}

// Renames the damaged file and its companions aside; the new engine path in pAside. False
// when it could not be moved (the file then stays where it is).
static bool SetDamagedFileAside(const char16_t* pDatabase, char16_t* pAside, int nAsideCapacity)
{
    std::string sHost = ZQHostPath(pDatabase);
    std::u16string sAside;
    std::string sHostAside;
    for (int i = 0; i < 1000; i++) {
        std::u16string sSuffix = u".broken";
        if (i > 0) {
            std::string sNumber = "." + std::to_string(i);
            sSuffix += std::u16string(sNumber.begin(), sNumber.end());
        }
        sAside = std::u16string(pDatabase) + sSuffix;
        sHostAside = ZQHostPath(sAside.c_str());
        if (!UserDbFileExists(sHostAside) && !UserDbFileExists(sHostAside + "-journal"))
            break;
        sHostAside.clear();
    }
    if (sHostAside.empty() || rename(sHost.c_str(), sHostAside.c_str()) != 0)
        return false;
    // A journal belongs to the file it was written for: rolled back into a new or restored
    // database it would damage that one.
    for (const char* szCompanion : {"-journal", "-wal", "-shm"}) {
        if (UserDbFileExists(sHost + szCompanion))
            rename((sHost + szCompanion).c_str(), (sHostAside + szCompanion).c_str());
    }
    if (pAside && nAsideCapacity > 0)
        ZQStrCpyNW(pAside, size_t(nAsideCapacity), sAside.c_str());
    return true;
}

// Opens theUserDB and checks it: 0, or the failing code.
static int OpenAndCheckUserDb(const char16_t* pDatabase)
{
    int nResult = theUserDB.Open(pDatabase);
    if (nResult == SQLITE_OK)
        nResult = theUserDB.QuickCheck();
    if (nResult != SQLITE_OK)
        theUserDB.Close();
    return nResult;
}

int OpenOrRecoverUserDatabase(const char16_t* pDatabase, const char16_t* pBackup, char16_t* pAside,
                              int nAsideCapacity)
{
    if (pAside && nAsideCapacity > 0)
        pAside[0] = 0;
    int nResult = OpenAndCheckUserDb(pDatabase);
    if (nResult == SQLITE_OK)
        return USERDB_OPENED;
    if (!IsUserDbDamage(nResult) || !SetDamagedFileAside(pDatabase, pAside, nAsideCapacity))
        return USERDB_FAILED;
    if (pBackup && CheckUserDbFile(pBackup) == SQLITE_OK &&
        RestoreDatabaseFile(pBackup, pDatabase)) {
        if (OpenAndCheckUserDb(pDatabase) == SQLITE_OK)
            return USERDB_RESTORED;
        remove(ZQHostPath(pDatabase).c_str()); // our own copy of the backup, which stays
    }
    return OpenAndCheckUserDb(pDatabase) == SQLITE_OK ? USERDB_CREATED : USERDB_FAILED;
}
