#pragma once
// The first column of every row one SQL query answers, as text, rows joined by "|" (NULL for
// a null value, "prepare failed" when the query does not compile).
#include <sqlite3.h>
#include <string>

std::string ZQQueryText(sqlite3* pDb, const char* szSql);
