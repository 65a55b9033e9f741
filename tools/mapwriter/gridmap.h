#pragma once
// A writer-built street grid: nCols x nRows square areas of one tree level, each with k x k
// junctions joined west-east and north-south, every other west-east segment bent north through one
// shape point. The west-east segments of one row of junctions form a street across the whole map,
// as one road record per area linked in a ring (the westernmost the base record); north-south
// streets likewise. Houses: west-east segments odd on the left, even on the right; north-south
// segments every number on the left. Area n is the n-th leaf of the area tree. Never linked
// into the program.
#include "tools/mapwriter/roadmap.h"

struct GRIDMAPPLAN {
    int nCols = 2, nRows = 2;
    int k = 3;                    // junctions per area side
    int32_t nWest = 64 * 1000;    // the map's west edge
    int32_t nNorth = 64 * 3000;   // its north edge
    int32_t nAreaSize = 64 * 400; // side of one area in map units (about 340 m)
    int32_t nBend = 64 * 12;      // how far the bent segments reach north
    int nPoisPerArea = 0;         // POIs at junction positions, groups 1, 2, ...
    int nTreeLevel = 0;           // the area-tree level of every area (0 to 7)
};

// Street names are data table 0 keys: west-east street of junction row r (over the whole map)
// has key 1 + r, north-south street of junction column c has key 1000 + c.
struct GRIDMAP {
    MAPPLAN map;
    ROADMAPPLAN roads;
    int nJunctionRows = 0, nJunctionCols = 0;
    // Area, junction index (plan order = stored order) of junction (row, column) of the map.
    DWORD AreaOf(int nRow, int nCol) const;
    DWORD JunctionId(int nRow, int nCol) const;
    GEOCOORD Position(int nRow, int nCol) const;
    GRIDMAPPLAN plan;
    std::vector<DWORD> aAreaAt; // row-major area number of each grid cell
};

GRIDMAP BuildGridMap(const GRIDMAPPLAN& plan);
