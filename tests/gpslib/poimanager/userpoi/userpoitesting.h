#pragma once
// A user database of its own for each test, thePOIContainer over it, and the rows read back
// through SQLite.
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class UserPoiDatabase : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh container over the same database, loaded (a restart).
    void Restart();
    int CountRows(const char* szTable);
    std::vector<BYTE> RowData(const char* szTable, int nRowId);
    // F1 of every row, in row order.
    std::vector<int> RowF1(const char* szTable);

    POICONTAINER* pContainer = nullptr;
    int nWarnings = 0;
};
