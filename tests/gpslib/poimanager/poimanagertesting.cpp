/*
 * Builds one-area maps in memory, writes them to files and opens those in a new database.
 * QuadPoiMap makes the bytes that OpenFiles takes, and OpenFiles has to run before a test asks for
 * a file. PoiWords and HitIds convert between standard vectors and the lists that queries take and
 * return.
 */
#include "tests/gpslib/poimanager/poimanagertesting.h"

#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/geodb/searchindex.h"
#include "lumora/base/libc/zqstring.h"
#include "tools/mapwriter/gridmap.h"
#include "tools/mapwriter/indexwriter.h"

#include <cstring>

MAPBYTES QuadPoiMap(DWORD nMapId, const std::vector<std::vector<PLACEDPOI>>& aLeaves)
{
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    gp.nWest = QUAD_WEST, gp.nNorth = QUAD_NORTH, gp.nAreaSize = QUAD_SIZE;
    GRIDMAP grid = BuildGridMap(gp);
    grid.map.nMapId = nMapId;
    memcpy(grid.map.szCountry, "DEU", 3);
    SEARCHPLAN plan;
    plan.setTree.nType = 7;
    // Four leaves are made even when fewer lists are given: {A, {}, B} sets bIndex to 1, 0, 1, 0
    // and adds two POI indexes, in leaf order.
    for (size_t i = 0; i < 4; i++) {
        INDEXSETNODEPLAN leaf;
        leaf.bIndex = i < aLeaves.size() && !aLeaves[i].empty();
        plan.setTree.aChildren.push_back(leaf);
        if (!leaf.bIndex)
            continue;
        INDEXPLAN poi;
        poi.nType = RECTYPE_POI;
        INDEXWORDPLAN word;
        word.sWord = u"bank";
        for (const PLACEDPOI& p : aLeaves[i]) {
            INDEXRECORDPLAN r;
            r.nKey = p.nId, r.x = p.x, r.y = p.y;
            word.aRecords.push_back(r);
        }
        poi.aWords = {word};
        plan.aPoiIndexes.push_back(poi);
    }
    grid.roads.search = plan;
    return WriteRoadMap(grid.map, grid.roads);
}

std::unique_ptr<textlistof<char16_t>> PoiWords(const std::vector<std::u16string>& a)
{
    std::unique_ptr<textlistof<char16_t>> p(new textlistof<char16_t>);
    for (const std::u16string& s : a)
        p->Add(WStrDup(s.c_str()));
    return p;
}

std::vector<DWORD> HitIds(const RECORDLIST* p)
{
    std::vector<DWORD> a;
    // A null list gives an empty vector; otherwise the list's order is kept.
    for (int i = 0; p && i < p->GetCount(); i++)
        a.push_back((*p)[i].nId);
    return a;
}

void POIQUERYTEST::OpenFiles(const std::vector<MAPBYTES>& aFiles)
{
    pDB.reset(new GEODB);
    pDB->InitCache(16 << 20);
    for (size_t i = 0; i < aFiles.size(); i++) {
        std::string sPath = WriteMapFile("m" + std::to_string(i) + ".tzq", aFiles[i]);
        // Tests name maps by their position in aFiles, so the database must number them the same
        // way.
        ASSERT_EQ(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(aFiles[i].size()), 0), int(i));
    }
    // Levels 0 and 1 end at 0 and stay empty; with three maps, files 0..2 all fall to level 2.
    pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
    pDB->anLevelEnd[2] = int(aFiles.size());
    pDB->pIndexer->ParseTables(u"", u" -", u"");
}
