/*
 * Runs the query to its end, reading column 0 of each row.
 */
#include "tests/tools/sqltext.h"

std::string ZQQueryText(sqlite3* pDb, const char* szSql)
{
    std::string sResult;
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(pDb, szSql, -1, &pStmt, nullptr) != SQLITE_OK)
        return "prepare failed";
    // An error while stepping ends the loop like the last row does, keeping the text gathered so
    // far.
    while (sqlite3_step(pStmt) == SQLITE_ROW) {
        if (!sResult.empty())
            sResult += "|";
        const unsigned char* p = sqlite3_column_text(pStmt, 0);
        sResult += p ? reinterpret_cast<const char*>(p) : "NULL";
    }
    sqlite3_finalize(pStmt);
    return sResult;
}
