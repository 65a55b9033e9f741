#pragma once
// Shared set-up of the route tests: writer-built street grids opened as map files, and route
// entries and markers made by hand.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/geodb.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"

#include <vector>

struct GRIDFILE {
    GRIDFILE(int32_t nWestEdge = 64 * 1000, const char* szCode = "DEU",
             std::vector<BORDERJUNCTION> aIds = {}, int nSide = 2)
        : nWest(nWestEdge), szCountry(szCode), aBorder(std::move(aIds)), nAreas(nSide)
    {
    }
    int32_t nWest;
    const char* szCountry;
    std::vector<BORDERJUNCTION> aBorder; // shared ids link neighbouring files
    int nAreas;                          // areas along each side of the grid
};

class ROUTETEST : public GEODBTEST
{
protected:
    void SetUp() override;
    // Opens one grid of n x n areas (3 x 3 junctions each) per file, map ids 0x400, 0x800, ...;
    // neighbours are linked through shared border ids.
    GEODB* OpenGrids(const std::vector<GRIDFILE>& aFiles);
    // The west-east segment east of junction (row, column) of the grid, and that junction.
    DWORD EastSegment(int r, int c) const;
    DWORD Junction(int r, int c) const { return grid.JunctionId(r, c); }
    GEOCOORD Position(int r, int c) const { return grid.Position(r, c); }
    int SegmentLength(int nFile, DWORD nSegment) const;
    // A waypoint made by hand in a file, at a position.
    static WAYPOINT* HandWaypoint(int nFile, const GEOCOORD& p);
    // The position dx, dy metres from p.
    static GEOCOORD Offset(const GEOCOORD& p, int32_t dx, int32_t dy);

    GRIDMAP grid;
};

// Adds a marker of the kind to the result and returns its index.
int AddStartNode(FINDPATHRESULT* pResult, int nWaypoint, int nOffset);
int AddEndNode(FINDPATHRESULT* pResult, int nWaypoint, int nOffset);
