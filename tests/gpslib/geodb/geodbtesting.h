#pragma once
// Shared set-up of the map database tests: fixture maps written into a fresh folder, a map
// list the tests fill, and a database built over them.
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/maplist.h"
#include "tools/mapwriter/mapwriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class TESTMAPLIST : public MAPLISTSERVICE
{
public:
    int ScanMaps() override { return 1; }
    valuelistof<MAPRECORD>* GetMapList() override { return &lMaps; }
    void ClearMapList() override { lMaps.Clear(); }
    // Adds a record for a file of the test folder (a whole file unless a range is given).
    void Add(const std::string& sHostPath, int nLevel, int32_t nOffset = 0, int32_t nEnd = -1);
    valuelistof<MAPRECORD> lMaps;
};

// Each test gets its own folder, a registered map list, a UI language, an application state,
// and no retry pauses.
class GEODBTEST : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the map into the test folder and returns its host path.
    std::string WriteMapFile(const std::string& sName, const MAPBYTES& bytes);
    // A database with one map open as file 0 (the map is written first).
    GEODB* OpenOne(const MAPBYTES& bytes, const char* szName = "one.tzq");

    std::string sDir;
    TESTMAPLIST mapList;
    std::unique_ptr<GEODB> pDB;
};

std::u16string Widen(const std::string& s);
