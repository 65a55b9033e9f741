// The writer-built town the golden tests draw: a street grid of four road classes with
// segments of form of way 23, shaped and straight, one-way and closed ones; under it the
// country, a lake with an island, a river, a built-up area with a hole from the map's west
// edge across the edge of its two background tiles, and a forest kept in three detail
// variants.
#include "tests/src/main/townmap.h"

#include "gpslib/geodb/sareadesc.h"
#include "tests/tools/tempdir.h"

#include <fstream>

namespace
{

enum { ZONE_COUNTRY, ZONE_WATER, ZONE_FOREST, ZONE_BUILTUP, ZONES };

SEGRULE TownRule(BYTE nFow, BYTE nOpen, bool bCurved)
{
    SEGRULE rule = {};
    rule.FOW = nFow;
    rule.nFlags = BYTE(nOpen | (bCurved ? SEGFLAG_CURVED : 0));
    rule.Num_SpeedLimit = rule.nSpeedLimitOriginal = 50;
    return rule;
}

// A closed ring of points given in 64-unit steps from the town's north-west corner.
std::vector<GEOCOORD> Ring(const GRIDMAPPLAN& p, std::initializer_list<std::pair<int, int>> a)
{
    std::vector<GEOCOORD> r;
    for (const auto& xy : a)
        r.push_back(GEOCOORD(p.nWest + xy.first * 64, p.nNorth - xy.second * 64));
    return r;
}

} // namespace

MAPBYTES BuildTown(BYTE nFlags, int nPoisPerArea, const std::string& sStyle,
                   const std::u16string& sRow0Name)
{
    GRIDMAPPLAN p;
    p.nCols = 3, p.nRows = 3, p.k = 4;
    p.nPoisPerArea = nPoisPerArea;
    GRIDMAP g = BuildGridMap(p);
    // POIs are named after the street of their junction row.
    for (AREAPLAN& a : g.roads.aAreas)
        for (size_t i = 0; i < a.gfx.aPois.size(); i++)
            a.gfx.aPois[i].nNameKey = DWORD(1 + i % 4);
    if (!sRow0Name.empty()) {
        // The grid's names by key (rows from 1, columns from 1000), the first one replaced.
        std::vector<std::u16string> aNames;
        for (int i = 1; i < 1000 + g.nJunctionCols; i++) {
            std::string s =
                i < 1000 ? "Row " + std::to_string(i - 1) : "Column " + std::to_string(i - 1000);
            aNames.push_back(i == 1 ? sRow0Name : std::u16string(s.begin(), s.end()));
        }
        g.map.aTables[0].aPages = MakeTextPages(aNames);
    }
    g.map.nFlags = nFlags;
    g.map.sStyleText = sStyle;
    ROADMAPPLAN& roads = g.roads;
    // Rules 2.. beside the grid's straight (0) and bent (1) ones.
    const BYTE OPEN = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD;
    for (int t = 0; t < SEGRULE_TABLES; t++) {
        roads.helper.aSegRules[t].push_back(TownRule(23, OPEN, false));                // 2
        roads.helper.aSegRules[t].push_back(TownRule(3, SEGFLAG_OPEN_FORWARD, false)); // 3
        roads.helper.aSegRules[t].push_back(TownRule(3, 0, false));                    // 4
        roads.helper.aSegRules[t].push_back(TownRule(23, OPEN, true));                 // 5
    }
    const int k = p.k;
    for (size_t n = 0; n < roads.aAreas.size(); n++) {
        AREAPLAN& a = roads.aAreas[n];
        for (size_t i = 0; i < a.aSegments.size(); i++) {
            AREASEGPLAN& s = a.aSegments[i];
            const bool bWestEast = i < size_t(k * (k - 1));
            const int r = int(i) / (k - 1);
            // West-east streets of rows 0..3 are classes 0..3, north-south ones class 2.
            s.nCategory = bWestEast ? r : 2;
            if (s.nRule == 1 && (n + i) % 3 == 0)
                s.nRule = 5; // bent, form of way 23
            else if (s.nRule == 0)
                s.nRule = int(n + i) % 4 == 1   ? 2
                          : int(n + i) % 5 == 2 ? 3
                          : int(n + i) % 7 == 3 ? 4
                                                : 0;
        }
    }
    // The background areas: one descriptor of the whole town.
    roads.bTreeDirectory = true;
    TREEDIRPLAN& dir = roads.treeDirectory;
    const int nSpan = p.nCols * p.nAreaSize / 64; // the town's width in 64-unit steps
    dir.MapNW = GEOCOORD(p.nWest, p.nNorth);
    dir.MapSE = GEOCOORD(p.nWest + nSpan * 64, p.nNorth - nSpan * 64);
    const DWORD ALWAYS = 10000000;
    dir.aZones.resize(ZONES);
    const char* aszZones[ZONES] = {"country", "water", "forest", "builtup"};
    for (int z = 0; z < ZONES; z++) {
        dir.aZones[size_t(z)].sName = aszZones[z];
        for (int v = 1; v < 4; v++)
            dir.aZones[size_t(z)].aScale[v] = ALWAYS;
    }
    // The forest's variants: the detailed one up to 1000, a coarser up to 10000, the coarsest
    // beyond.
    dir.aZones[ZONE_FOREST].aScale[1] = 1000, dir.aZones[ZONE_FOREST].aScale[2] = 10000;
    // Two tiles, west and east of the town's middle, each with a descriptor of its own: what
    // crosses the middle is cut there, as a map's tiles cut their shapes.
    const int nMiddle = nSpan / 2;
    SAREADESCPLAN aTiles[2];
    for (SAREADESCPLAN& t : aTiles)
        t.x0 = p.nWest, t.y0 = p.nNorth;
    auto Poly = [&](int nTile, int nZone, int nVariant, std::vector<std::vector<GEOCOORD>> aRings) {
        SAREAITEMPLAN item;
        item.nZone = DWORD(nZone), item.nClass = DWORD(nVariant), item.aRings = aRings;
        aTiles[nTile].aItems.push_back(item);
    };
    auto Line = [&](int nTile, int nZone, std::vector<GEOCOORD> aPoints) {
        SAREAITEMPLAN item;
        item.nZone = DWORD(nZone), item.bPoly = false, item.aRings = {aPoints};
        aTiles[nTile].aItems.push_back(item);
    };
    Poly(0, ZONE_COUNTRY, 0, {Ring(p, {{0, 0}, {nMiddle, 0}, {nMiddle, nSpan}, {0, nSpan}})});
    Poly(1, ZONE_COUNTRY, 0,
         {Ring(p, {{nMiddle, 0}, {nSpan, 0}, {nSpan, nSpan}, {nMiddle, nSpan}})});
    // The built-up area runs from the map's west edge across the tiles' edge.
    Poly(0, ZONE_BUILTUP, 0,
         {Ring(p, {{0, 700}, {nMiddle, 670}, {nMiddle, 1190}, {0, 1200}}),
          Ring(p, {{200, 850}, {330, 850}, {330, 1000}, {200, 1000}})});
    Poly(1, ZONE_BUILTUP, 0, {Ring(p, {{nMiddle, 670}, {720, 664}, {740, 1186}, {nMiddle, 1190}})});
    Poly(0, ZONE_WATER, 0,
         {Ring(p, {{100, 100}, {330, 80}, {380, 300}, {120, 340}}),
          Ring(p, {{190, 170}, {260, 170}, {260, 240}, {190, 240}})});
    Poly(1, ZONE_FOREST, 0,
         {Ring(p, {{800, 800},
                   {900, 760},
                   {1000, 800},
                   {1040, 900},
                   {1000, 1000},
                   {900, 1040},
                   {800, 1000},
                   {760, 900}})});
    Poly(1, ZONE_FOREST, 1, {Ring(p, {{780, 780}, {1020, 780}, {1020, 1020}, {780, 1020}})});
    Poly(1, ZONE_FOREST, 2, {Ring(p, {{760, 1040}, {900, 740}, {1040, 1040}})});
    Line(0, ZONE_WATER, Ring(p, {{0, 560}, {300, 520}, {nMiddle, 600}}));
    Line(1, ZONE_WATER, Ring(p, {{nMiddle, 600}, {900, 560}, {nSpan, 620}}));
    const MAPBYTES west = WriteSAreaDesc(aTiles[0], ZONES), east = WriteSAreaDesc(aTiles[1], ZONES);
    dir.descriptorData = west;
    dir.descriptorData.insert(dir.descriptorData.end(), east.begin(), east.end());
    // Level 0 is the coverage (one leaf of code 1), level 1 the selector's level (empty);
    // level 2, drawn at every scale, holds the two tiles' descriptors.
    dir.nTotal = 3;
    dir.aLevels = {{0, 0, 0}, {0, 0, 0}, {0, ALWAYS, 2}};
    TREENODEPLAN coverage, none, tiles;
    coverage.nCode = 1;
    none.kind = TREENODEPLAN::EMPTY;
    tiles.nType = 1; // west and east halves
    tiles.aChildren = {TREENODEPLAN(), TREENODEPLAN()};
    dir.aLevelTrees = {
        WriteLevelTree(coverage, 0, 2, {0}), WriteLevelTree(none, 1, 2, {0}),
        WriteLevelTree(tiles, 2, 2, {0, DWORD(west.size()), DWORD(dir.descriptorData.size())})};
    return WriteRoadMap(g.map, roads);
}

MAPBYTES BuildTownRegion(int nMapLevel)
{
    // The regions begin at the origin, so that the town lies in their south-west area.
    const int32_t S = nMapLevel == 0 ? 64 * 16000 : 64 * 3000;
    GRIDMAPPLAN p;
    p.nCols = p.nRows = 2, p.k = 2;
    p.nAreaSize = S;
    p.nWest = 0, p.nNorth = 2 * S;
    p.nTreeLevel = nMapLevel == 0 ? 7 : 4;
    GRIDMAP g = BuildGridMap(p);
    // The base map is listed by the map manager; the overview map's id names an overview map.
    g.map.nMapId = nMapLevel == 0 ? 0x00000C00 : 0xCA000800;
    ROADMAPPLAN& roads = g.roads;
    roads.bTreeDirectory = true;
    TREEDIRPLAN& dir = roads.treeDirectory;
    const int nSpan = 2 * S / 64;
    dir.MapNW = GEOCOORD(p.nWest, p.nNorth);
    dir.MapSE = GEOCOORD(p.nWest + 2 * S, p.nNorth - 2 * S);
    const DWORD ALWAYS = 10000000;
    dir.aZones.resize(ZONES);
    const char* aszZones[ZONES] = {"country", "water", "forest", "builtup"};
    for (int z = 0; z < ZONES; z++) {
        dir.aZones[size_t(z)].sName = aszZones[z];
        for (int v = 1; v < 4; v++)
            dir.aZones[size_t(z)].aScale[v] = ALWAYS;
    }
    SAREADESCPLAN desc;
    desc.x0 = p.nWest, desc.y0 = p.nNorth;
    desc.nFirstBits = 16;
    auto Poly = [&](int nZone, std::vector<std::vector<GEOCOORD>> aRings) {
        SAREAITEMPLAN item;
        item.nZone = DWORD(nZone), item.aRings = aRings;
        desc.aItems.push_back(item);
    };
    const int q = nSpan / 8; // an eighth of the region, in 64-unit steps
    Poly(ZONE_COUNTRY, {Ring(p, {{0, 0}, {nSpan, 0}, {nSpan, nSpan}, {0, nSpan}})});
    // A lake in the north-east and a forest in the south-east, both away from the town.
    Poly(ZONE_WATER, {Ring(p, {{4 * q, q}, {7 * q, 2 * q}, {6 * q, 4 * q}, {5 * q, 3 * q}})});
    Poly(ZONE_FOREST, {Ring(p, {{5 * q, 5 * q}, {7 * q, 5 * q}, {7 * q, 7 * q}, {4 * q, 7 * q}})});
    dir.descriptorData = WriteSAreaDesc(desc, ZONES);
    dir.nTotal = 3;
    dir.aLevels = {{0, 0, 0}, {0, 0, 0}, {0, ALWAYS, 1}};
    TREENODEPLAN coverage, none;
    coverage.nCode = 1;
    none.kind = TREENODEPLAN::EMPTY;
    dir.aLevelTrees = {WriteLevelTree(coverage, 0, 2, {0}), WriteLevelTree(none, 1, 2, {0}),
                       WriteLevelTree(TREENODEPLAN(), 2, 2, {0, DWORD(dir.descriptorData.size())})};
    return WriteRoadMap(g.map, roads);
}

GEOCOORD TownMiddle()
{
    GRIDMAPPLAN p;
    p.nCols = 3, p.nRows = 3, p.k = 4;
    const int32_t nSpan = p.nCols * p.nAreaSize;
    return GEOCOORD(p.nWest + nSpan / 2, p.nNorth - nSpan / 2);
}

std::string WriteTownFile(const std::string& sName, BYTE nFlags, int nPoisPerArea,
                          const std::string& sStyle, const std::u16string& sRow0Name)
{
    const std::string sMap = ZQMakeTempDir("town") + "/" + sName;
    const MAPBYTES town = BuildTown(nFlags, nPoisPerArea, sStyle, sRow0Name);
    std::ofstream out(sMap, std::ios::binary);
    out.write(reinterpret_cast<const char*>(town.data()), std::streamsize(town.size()));
    out.close();
    return out ? sMap : std::string();
}

std::string WriteTownRegionFile(const std::string& sTownFile, int nMapLevel)
{
    const std::string sMap = sTownFile.substr(0, sTownFile.rfind('/') + 1) + "region" +
                             std::to_string(nMapLevel) + ".tzq";
    const MAPBYTES region = BuildTownRegion(nMapLevel);
    std::ofstream out(sMap, std::ios::binary);
    out.write(reinterpret_cast<const char*>(region.data()), std::streamsize(region.size()));
    out.close();
    return out ? sMap : std::string();
}
