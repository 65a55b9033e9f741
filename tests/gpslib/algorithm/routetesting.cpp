/*
 * Builds the map database and hand-made route data that the route tests run on. OpenGrids writes
 * each planned grid to a file, registers it and links the neighbours; it must run before
 * SegmentLength, EastSegment or the grid's junction helpers, which read the database and grid it
 * leaves in the fixture. The waypoint and marker helpers need no open map.
 */
#include "tests/gpslib/algorithm/routetesting.h"

#include "gpslib/geodb/areadesc.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

namespace
{
// The controller saves its route into the program folder after every change: the tests give
// it a folder of their own run, removed when they end.
class PROGRAMFOLDERENV : public ::testing::Environment
{
public:
    void SetUp() override { ZQSetProgramFolder(ZQMakeTempDir("routeprogram").c_str()); }
    void TearDown() override { ZQSetProgramFolder(""); }
};
::testing::Environment* const pProgramFolderEnv =
    ::testing::AddGlobalTestEnvironment(new PROGRAMFOLDERENV);
} // namespace

void ROUTETEST::SetUp()
{
    GEODBTEST::SetUp();
    ZQInitMathTables();
}

GEODB* ROUTETEST::OpenGrids(const std::vector<GRIDFILE>& aFiles)
{
    pDB.reset(new GEODB);
    pDB->InitCache(8 << 20);
    for (size_t i = 0; i < aFiles.size(); i++) {
        GRIDMAPPLAN plan;
        plan.nWest = aFiles[i].nWest;
        plan.nCols = plan.nRows = aFiles[i].nAreas;
        GRIDMAP g = BuildGridMap(plan);
        g.map.nMapId = DWORD(0x400 * (i + 1));
        // Exactly four bytes are copied, so the code must be three letters plus the terminator.
        memcpy(g.map.szCountry, aFiles[i].szCountry, 4);
        g.roads.aBorderJunctions = aFiles[i].aBorder;
        MAPBYTES bytes = WriteRoadMap(g.map, g.roads);
        std::string sPath = WriteMapFile("grid" + std::to_string(i) + ".tzq", bytes);
        EXPECT_EQ(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(bytes.size()), int(i)), int(i));
        // Only the first grid is kept, so EastSegment, Junction and Position describe file 0
        // whatever else is opened.
        if (i == 0)
            grid = g;
    }
    pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
    pDB->anLevelEnd[2] = pDB->lDBFiles.GetCount();
    pDB->LinkNeighbourFiles();
    return pDB.get();
}

DWORD ROUTETEST::EastSegment(int r, int c) const
{
    int k = grid.plan.k;
    // Area in the high word, index in the low: each junction row has k - 1 eastward segments, so
    // with k = 3, row 1, column 1 gives 1 * 2 + 1 = 3. The last column of an area has none; c % k
    // must stay below k - 1.
    return (grid.AreaOf(r, c) << 16) | DWORD(r % k * (k - 1) + c % k);
}

int ROUTETEST::SegmentLength(int nFile, DWORD nSegment) const
{
    AREA* pArea = pDB->GetArea(nFile, nSegment >> 16);
    // The length is copied out before the area is released.
    int n = int(pArea->GetSegment(int(nSegment & 0xFFFF))->nSegmentLen);
    pDB->ReleaseObject(pArea);
    return n;
}

WAYPOINT* ROUTETEST::HandWaypoint(int nFile, const GEOCOORD& p)
{
    WAYPOINT* w = new WAYPOINT;
    w->nFileId = nFile;
    w->gc_Pos = p;
    w->gc_RoadPos = p;
    return w;
}

GEOCOORD ROUTETEST::Offset(const GEOCOORD& p, int32_t dx, int32_t dy)
{
    GEOPROJ proj;
    // With the origin at p, dx and dy count from p itself.
    proj.SetOrigin(p.gpHorizontal, p.gpVertical);
    GEOCOORD out;
    proj.FromMeters(dx, dy, &out);
    return out;
}

int AddStartNode(FINDPATHRESULT* pResult, int nWaypoint, int nOffset)
{
    auto* pNode = new FINDPATHRESULTNODE_StartNode;
    pNode->nWaypointId = nWaypoint;
    pNode->nOffset = nOffset;
    return pResult->lNodes.Add(pNode);
}

int AddEndNode(FINDPATHRESULT* pResult, int nWaypoint, int nOffset)
{
    auto* pNode = new FINDPATHRESULTNODE_EndNode;
    pNode->nWaypointId = nWaypoint;
    pNode->nOffset = nOffset;
    return pResult->lNodes.Add(pNode);
}
