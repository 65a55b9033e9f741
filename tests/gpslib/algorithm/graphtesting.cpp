/*
 * Writes a road graph to map files and opens them in a new database, where every file is added
 * before neighbours are linked.
 */
#include "tests/gpslib/algorithm/graphtesting.h"

#include "lumora/base/tools/zqfixed.h"

void GRAPHTEST::SetUp()
{
    GEODBTEST::SetUp();
    ZQInitMathTables();
}

GEODB* GRAPHTEST::OpenGraph(const ROADGRAPH& g)
{
    std::vector<MAPBYTES> aFiles = g.Write();
    pDB.reset(new GEODB);
    pDB->InitCache(8 << 20);
    aGraphPaths.clear();
    for (size_t i = 0; i < aFiles.size(); i++) {
        std::string sPath = WriteMapFile("graph" + std::to_string(i) + ".tzq", aFiles[i]);
        aGraphPaths.push_back(sPath);
        EXPECT_EQ(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(aFiles[i].size()), int(i)), int(i));
    }
    // Levels 0 and 1 end at 0 and are empty, so all files belong to level 2.
    pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
    pDB->anLevelEnd[2] = pDB->lDBFiles.GetCount();
    pDB->LinkNeighbourFiles();
    return pDB.get();
}
