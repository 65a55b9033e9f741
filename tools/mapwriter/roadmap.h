#pragma once
// Writes whole maps with a road network: the map of WriteMap followed by the decode helper,
// the border junction table, the settlement key table, the area-tree blocks, the offset blocks
// and road areas, the search indexes, and the tree directory. Sections lie
// back to back in header order, so every header word names where the next one starts; a
// traffic location section comes last. Never linked into the program.
#include "gpslib/geodb/mapdirectory.h"
#include "tools/mapwriter/indexwriter.h"
#include "tools/mapwriter/mapwriter.h"
#include "tools/mapwriter/roadwriter.h"
#include "tools/mapwriter/tmcwriter.h"

// One zone of a tree directory.
struct ZONEPLAN {
    DWORD aScale[4] = {0, 1000, 2000, 3000};
    DWORD nValue = 0;
    std::string sName = "zone";
};

// A tree directory: the map box, levels (value, scale limit, descriptor count), zones, and
// the level trees' bytes, back to back after it, with the descriptor data after them.
struct TREEDIRPLAN {
    GEOCOORD MapNW{0, 1000}, MapSE{1000, 0};
    DWORD nTotal = 0;
    std::vector<SAREALEVEL> aLevels;
    std::vector<ZONEPLAN> aZones;
    std::vector<MAPBYTES> aLevelTrees; // one per level
    MAPBYTES descriptorData;           // the background-area descriptors
};

struct ROADMAPPLAN {
    DECODEHELPERPLAN helper; // version and map id are taken from the map
    std::vector<AREAPLAN> aAreas;
    std::vector<MAPBYTES> aTreeBlocks; // area-tree blocks; the helper's offsets follow them
    std::vector<BORDERJUNCTION> aBorderJunctions; // stored in this order
    std::vector<SETTLEMENTKEY> aKeys;             // stored in this order
    bool bTreeDirectory = false;
    TREEDIRPLAN treeDirectory;
    // The brand table; pair 0 of every list is written as an empty "no brand" entry, so that
    // brand number 0 names no brand (give the real brands from 1 on).
    std::vector<BRANDSETPLAN> aBrands;
    bool bPoiLinksBeyondTable = false; // a broken variant: links past data table 3
    // Version 101 on: the traffic location section, written last (otherwise the map keeps
    // the empty header of WriteMap).
    bool bTmc = false;
    TMCPLAN tmc;
    // The search indexes (empty indexes when nothing is given).
    SEARCHPLAN search;
};

// Where the writer put things, for the tests and the broken variants.
struct ROADMAPLAYOUT {
    DWORD nHelperStart = 0, nHelperEnd = 0;
    DWORD nIdTableStart = 0, nKeyTableStart = 0, nKeyTableEnd = 0;
    DWORD nAreaBase = 0;                  // where area 1 begins
    std::vector<DWORD> aAreaEnd;          // [n]: where area n ends (entry 0 is nAreaBase)
    std::vector<AREALAYOUT> aAreaLayouts; // per plan area
    DWORD nOffsetBlocks = 0;              // the area offset blocks
    DWORD nTreeDirStart = 0;
    DWORD nGfxBase = 0, nExtBase = 0;    // where graphics and extension record 1 begin
    std::vector<DWORD> aGfxEnd, aExtEnd; // [n]: where record n ends
    DWORD nBrandStart = 0, nStructureStart = 0, nExtHeaderStart = 0;
    // The POI number of each POI of each plan area, and the POIs in number order as
    // (plan area, POI index).
    std::vector<std::vector<DWORD>> aPoiNumbers;
    std::vector<std::pair<size_t, size_t>> aPoisByNumber;
    TMCLAYOUT tmc;
    SEARCHLAYOUT search;
};

// The POI structure section for POIs given by (group, subgroup, brand) in number order; a
// subgroup whose POIs store brand numbers is split into one range per brand of its list.
MAPBYTES WritePoiStructure(const std::vector<GFXPOIPLAN*>& aPois,
                           const std::vector<BRANDSETPLAN>& aBrands);

// The map must have no filler (its sections end the file). Throws std::runtime_error when
// the content cannot be stored.
// The fixture road network: three areas in a row, an area tree with an external child, and
// a tree directory with one zone "zone" (an area reference beyond the last when asked).
ROADMAPPLAN FixtureRoadNetwork(bool bBadReference = false);

MAPBYTES WriteRoadMap(const MAPPLAN& map, const ROADMAPPLAN& roads,
                      ROADMAPLAYOUT* pLayout = nullptr);
// The POI numbers WriteRoadMap gives the plan's POIs (the layout's aPoiNumbers and
// aPoisByNumber), without writing: records that name POIs by number are made from them.
void NumberRoadMapPois(const ROADMAPPLAN& roads, ROADMAPLAYOUT* pLayout);

// The road network of the traffic fixtures: areas 1 and 2 of level 0. Area 1 holds a chain
// A(0) -s0- B(1) -s1- C(2) -s2- D(3) -s4- X (area 2, junction 0), a branch C -s3- E(4) and
// E -s5- Y (area 2, junction 1). B and D have two connections, C three; Y has two that are
// both s5. Junction and segment indices are stored as listed.
ROADMAPPLAN TmcNetworkRoads();
// The header of the traffic fixtures' map: its box and rectangle hold areas 1 and 2.
MAPPLAN TmcNetworkMap(const char* szCountry = "DEU", DWORD nVersion = 101);
// The fixture's traffic section: one table (country 13, table 5) of codes 1..130, location 0
// with both paths of the chain in parts 0 and 2 and raw values in part 5, location 1 with
// neighbours only, the rest without data.
TMCPLAN TmcNetworkLocations();

// A tree directory section without its 32-bit length word.
MAPBYTES WriteTreeDirectory(const TREEDIRPLAN& plan);

// ---- Area trees, level trees and background descriptors ----------------------------------

// A node of a tree to write: a leaf (type NODE_LEAF) or an inner node with the children its
// type's layout asks for. Area trees: a leaf holds an area with its box or nothing; a child may
// instead be external (a block, its content box and its area count). Level trees: a leaf is
// numbered, empty or a reference (v, c); at level 0 it carries a coverage code.
struct TREENODEPLAN {
    int nType = NODE_LEAF;
    bool bArea = false;
    GEOCOORD boxNW{0, 0}, boxSE{0, 0};
    bool bExternal = false;
    DWORD nBlock = 0, nAreas = 0;
    enum { NUMBERED, EMPTY, REFERENCE } kind = NUMBERED;
    DWORD nRef = 0, nRefCode = 0, nCode = 0;
    std::vector<TREENODEPLAN> aChildren;
};

MAPBYTES WriteAreaTreeBlock(DWORD nFirst, DWORD nAreas, const GEOCOORD& nw, const GEOCOORD& se,
                            const TREENODEPLAN& root, int nTreeBits);
// A level tree and its descriptor offsets (nAreaDescNum + 1 values).
MAPBYTES WriteLevelTree(const TREENODEPLAN& root, int nLevel, int nTotalBits,
                        const std::vector<DWORD>& aDescOffsets);

// A background-area item: polygon rings or one polyline, points in map units (multiples of
// 64 from the origin).
struct SAREAITEMPLAN {
    DWORD nZone = 0, nClass = 0;
    bool bPoly = true;
    std::vector<std::vector<GEOCOORD>> aRings; // a polyline is aRings[0]
};
struct SAREADESCPLAN {
    int32_t x0 = 0, y0 = 0; // multiples of 64
    int nFirstBits = 12;    // width of a ring's first point, in 64-unit steps from (x0, y0)
    std::vector<SAREAITEMPLAN> aItems;
};
MAPBYTES WriteSAreaDesc(const SAREADESCPLAN& plan, int nZones);
