// The fixture maps of the tests and of `zq_maptool fixtures`: maps of levels 2 and 3, plain and
// as set members, and broken variants of each fault the reader must catch.
#include "tools/mapwriter/mapwriter.h"

#include "tools/mapwriter/gridmap.h"

#include "tools/mapwriter/roadmap.h"

#include <cstring>

// Builds the fixtures in memory as a list of named map images, each flagged true when the reader
// must accept it and false when it must refuse it. BuildMapFixtures writes the plain maps and then
// passes the list to the road, style, traffic and search functions, which append their own. A
// fault is made either by changing a plan before it is written or by patching a copy of a good
// image at offsets from that image's layout. The style text here is shared by most plans, and its
// length also serves to make a wrong size claim.
std::string SampleStyleText()
{
    // Takes the place of a value for each of 32 characters; a road label with only two is one of
    // the broken style fixtures.
    const std::string sAll = "\"" + std::string(32, 'A') + "\"";
    return "[global]\nmaxzoom = 2000000\n"
           "[RPOLYTYPE]\n1 = 300\n2 = 600\n"
           "[Z0m-2km]\ndraw = MIXED_NOLEVEL\n"
           "show = 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15, " +
           sAll +
           "\n"
           "color = 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15, \"" +
           std::string(32, 'r') +
           "\"\n"
           "width = 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15, \"" +
           std::string(32, '2') +
           "\"\n"
           "[Z2km-*]\ndraw = WIREFRAME\n"
           "show = 0,1,2,3, \"" +
           std::string(32, 'S') +
           "\"\n"
           "[SHAPES]\nzone = 1, 0, \"land\"\nwater = 1, 0, \"water\"\nforest = 0, 0, \"forest\"\n"
           "[Label0m-1km]\narea = 0, 1\n"
           "road = 0,1,2,3, " +
           sAll + ", \"tahoma:12:roadlabel\", \"\"\n";
}

// A level-2 map: ids from 0xC8000000 up.
static MAPPLAN Level2Plan()
{
    MAPPLAN plan;
    // Gives 0xC8000408, which is below 0xCA000000, so the map is drawn with its own style.
    plan.nMapId = 0xC8000400 | (1 << 3);
    plan.sLanguage = "german";
    plan.sStyleText = SampleStyleText();
    return plan;
}

// The id is a parameter because the members of the set fixture need different ones.
static MAPPLAN Level3Plan(DWORD nMapId, DWORD nVersion)
{
    MAPPLAN plan;
    plan.nMapId = nMapId;
    plan.nVersion = nVersion;
    plan.sLanguage = "english US";
    plan.bQuoteLanguage = true;
    plan.sStyleText = SampleStyleText();
    plan.nFillerBytes = 20000; // the map spans three pages
    return plan;
}

// Takes the bytes by value, so the caller's map stays whole for the next variant. n must not
// exceed the size, or resize would append zeros instead of cutting.
static MAPBYTES Cut(MAPBYTES bytes, size_t n)
{
    bytes.resize(n);
    return bytes;
}

// The false marks a map the reader must refuse. The map comes in by value, so callers may go on
// patching their own copy.
static void AddBroken(std::vector<MAPFIXTURE>& a, const char* szName, MAPBYTES bytes)
{
    a.push_back({szName, std::move(bytes), false});
}

// A road map: three level-0 areas in a row joined by segments that cross their borders, an
// area tree whose root has an external child, border junctions, settlement keys, and a tree
// directory with one level tree whose leaf has a background polygon.
ROADMAPPLAN FixtureRoadNetwork(bool bBadReference)
{
    ROADMAPPLAN roads;
    // Each level ends at area 3, so level 0 holds areas 1 to 3 and the later levels hold none.
    for (WORD& nEnd : roads.helper.anLevelEnd)
        nEnd = 3;
    // Rule 0 serves a junction with one connection and rule 1 a junction with two, which is why
    // the outermost junctions of the row take rule 0.
    roads.helper.aJuncRules = {JUNCRULE{1 << 3, 5, 0, 1}, JUNCRULE{2 << 3, 5, 0, 2}};
    for (int t = 0; t < SEGRULE_TABLES; t++) {
        SEGRULE rule = {};
        rule.FOW = BYTE(t);
        rule.Num_SpeedLimit = rule.nSpeedLimitOriginal = 50;
        roads.helper.aSegRules[t] = {rule};
    }
    for (DWORD n = 1; n <= 3; n++) {
        AREAPLAN a;
        a.nArea = n;
        // The boxes adjoin: area 1 runs from x 64000 to 128000, area 3 from 192000 to 256000,
        // which together fill the box set in AddRoadFixtures.
        a.nWest = int32_t(64000 * n), a.nEast = a.nWest + 64000, a.nNorth = 64000, a.nSouth = 0;
        // Junction 0 ends the segment from the area to the west; junction 1 starts the one
        // into the area to the east.
        a.aJunctions = {{a.nWest + 640, 32000, 0, n == 1 ? 0 : 1, 0, {}},
                        {a.nWest + 6400, 32000, 0, n == 3 ? 0 : 1, 0, {}}};
        // Ids carry the area in the high 16 bits and a number within the area in the low 16, so (2
        // << 16) | 1 is number 1 of area 2.
        a.aSegments = {{0, 0, n << 16, (n << 16) | 1, n << 16, -1, 0}};
        if (n < 3)
            a.aSegments.push_back({0, 0, (n << 16) | 1, (n + 1) << 16, n << 16, 2000, 0});
        // The crossing segment belongs to the western area, so this area lists it as foreign at
        // its junction 0: first the segment's id, then the junction it comes from. Both are number
        // 1 there, hence the equal values.
        if (n > 1)
            a.aForeign = {{0, (n - 1) << 16 | 1, (n - 1) << 16 | 1}};
        if (bBadReference && n == 2)
            a.aForeign = {{0, 7 << 16 | 1, 7 << 16 | 1}}; // an area beyond the last
        roads.aAreas.push_back(a);
    }
    GEOCOORD nw(64000, 64000), se(256000, 0);
    TREENODEPLAN leaf1, external, root;
    leaf1.bArea = true;
    leaf1.boxNW = GEOCOORD(64000, 64000), leaf1.boxSE = GEOCOORD(128000, 0);
    external.bExternal = true;
    // Blocks are numbered in the order they are pushed: 0 to 7 are the eight area trees, so the
    // block pushed after them is 8.
    external.nBlock = 8;
    external.nAreas = 2;
    external.boxNW = GEOCOORD(128000, 64000), external.boxSE = GEOCOORD(256000, 0);
    root.nType = 1;
    root.aChildren = {leaf1, external};
    // Nine blocks are written, eight trees and one external block, and each is given this same
    // width.
    int nBits = BitWidth(9);
    roads.aTreeBlocks.push_back(WriteAreaTreeBlock(0, 3, nw, se, root, nBits));
    // Levels 1 to 7 have no areas but still need a block each, or the external block would not be
    // number 8.
    for (int b = 1; b < 8; b++)
        roads.aTreeBlocks.push_back(WriteAreaTreeBlock(0, 0, nw, se, TREENODEPLAN(), nBits));
    TREENODEPLAN sub;
    sub.nType = 1;
    sub.aChildren = {TREENODEPLAN(), TREENODEPLAN()};
    // Child 0 gets the box of area 2, from x 128000 to 192000, and child 1 that of area 3.
    for (int i = 0; i < 2; i++) {
        sub.aChildren[size_t(i)].bArea = true;
        sub.aChildren[size_t(i)].boxNW = GEOCOORD(128000 + 64000 * i, 64000);
        sub.aChildren[size_t(i)].boxSE = GEOCOORD(192000 + 64000 * i, 0);
    }
    // One area comes before this block and two are in it, so its leaves stand for areas 2 and 3.
    // The count and box must agree with the external child of the root.
    roads.aTreeBlocks.push_back(
        WriteAreaTreeBlock(1, 2, GEOCOORD(128000, 64000), GEOCOORD(256000, 0), sub, nBits));
    roads.aBorderJunctions = {{(3 << 16) | 1, 0x80000001, 256000, 32000, 1}};
    roads.aKeys = {{1, 1001}, {2, 1002}};
    roads.bTreeDirectory = true;
    TREEDIRPLAN& dir = roads.treeDirectory;
    dir.MapNW = nw, dir.MapSE = se;
    dir.aZones = {ZONEPLAN()};
    SAREADESCPLAN desc;
    desc.x0 = 64000, desc.y0 = 64000;
    SAREAITEMPLAN item;
    item.aRings = {{{64000, 0}, {128000, 0}, {128000, 64000}}};
    desc.aItems = {item};
    // Must be written before the level tree, whose single leaf is bounded by offset 0 and the size
    // of this data.
    dir.descriptorData = WriteSAreaDesc(desc, 1);
    dir.aLevels = {{0, 0, 1}};
    dir.aLevelTrees = {WriteLevelTree(TREENODEPLAN(), 1, 1, {0, DWORD(dir.descriptorData.size())})};
    // Area 1: a bent segment, house numbers, a junction note, POIs with brands and addresses.
    AREAPLAN& first = roads.aAreas[0];
    // Area 1 gets a bent segment, so the rules of table 0 must carry the curved flag. The
    // reference to the first area stays valid only while no further area is pushed.
    for (SEGRULE& rule : roads.helper.aSegRules[0])
        rule.nFlags |= SEGFLAG_CURVED;
    // One list for each segment of area 1: the inner one bends at x 67200, y 32320, and the one
    // crossing into area 2 has no bend.
    first.gfx.aShapes = {{{first.nWest + 640 + 64 * 40, 32000 + 64 * 5}}, {}};
    HOUSESIDEPLAN odd, list;
    // One side is coded as a range from 1 to 21, the other as a list of single numbers, so both
    // forms are read.
    odd.nType = 2, odd.nFirst = 1, odd.nLast = 21;
    list.nType = 4, list.aNumbers = {2, 4, 10};
    first.ext.aSides = {{odd, list}};
    first.ext.aNotes = {{1, 0, 0, 3}};
    roads.aBrands = {{3, 1, {{u"Fuel One", u""}, {u"Fuel Two", u"2"}}}};
    // The first POI has group 0 and brand 0; the other two belong to the group of the brand list
    // above, with brands 1 and 2.
    for (int i = 0; i < 3; i++) {
        GFXPOIPLAN poi;
        poi.x = first.nWest + 64 * (10 + i), poi.y = 64000 - 64 * 10;
        poi.nGroup = WORD(i == 0 ? 0 : 3), poi.nSubGroup = 1, poi.nBrand = WORD(i);
        poi.nNameKey = 1, poi.nSettlement = 1, poi.nPostcode = 1;
        poi.sHouseNumber = u"12";
        first.gfx.aPois.push_back(poi);
    }
    return roads;
}

static void AddRoadFixtures(std::vector<MAPFIXTURE>& a)
{
    MAPPLAN map;
    // The order is west, north, east, south, the same box as the road network's.
    map.aBox[0] = map.aRect[0] = 64000, map.aBox[1] = map.aRect[1] = 64000;
    map.aBox[2] = map.aRect[2] = 256000, map.aBox[3] = map.aRect[3] = 0;
    map.sStyleText = SampleStyleText();
    ROADMAPLAYOUT layout;
    // The layout describes this image alone. Patches below may use it only on copies of these
    // bytes, not on maps written from a changed plan.
    MAPBYTES roads = WriteRoadMap(map, FixtureRoadNetwork(false), &layout);
    a.push_back({"roads.tzq", roads, true});
    ROADMAPPLAN flipped = FixtureRoadNetwork(false);
    flipped.helper.bFlipCheckWord = true;
    AddBroken(a, "roads_checkword.tzq", WriteRoadMap(map, flipped));
    MAPBYTES bytes = roads; // area 2 keeps a single byte of its record
    // The 2 steps over the 16-bit entry of area 1 to reach that of area 2.
    WriteLE16(&bytes[layout.nOffsetBlocks + 4 + 2], 1);
    AddBroken(a, "roads_cut_area.tzq", bytes);
    AddBroken(a, "roads_bad_reference.tzq", WriteRoadMap(map, FixtureRoadNetwork(true)));
    bytes = roads; // more border junctions than the table holds
    // The plan has one border junction, so a count of 2 claims an entry that was not written.
    WriteLE16(&bytes[layout.nIdTableStart], 2);
    AddBroken(a, "roads_count_large.tzq", bytes);
    bytes = roads; // the tree's first block numbers its areas from the last one on
    // The good block has 0 here. With 3, its three areas would be numbered 4 to 6, while the map
    // ends at 3.
    WriteLE16(&bytes[layout.nKeyTableEnd], 3);
    AddBroken(a, "roads_tree_beyond_last.tzq", bytes);
    ROADMAPPLAN unending = FixtureRoadNetwork(false);
    unending.aAreas[0].ext.aSides.clear(); // its gaps alone code the list
    unending.aAreas[1].ext.aSides = {{HOUSESIDEPLAN(), HOUSESIDEPLAN()}};
    unending.aAreas[1].ext.aSides[0].first.nType = 4;
    unending.aAreas[1].ext.aSides[0].first.aNumbers = {1, 3, 5};
    unending.aAreas[1].ext.aSides[0].first.bUnending = true;
    AddBroken(a, "roads_unending_gaps.tzq", WriteRoadMap(map, unending));
    ROADMAPPLAN beyond = FixtureRoadNetwork(false);
    beyond.bPoiLinksBeyondTable = true;
    AddBroken(a, "roads_poi_links_beyond.tzq", WriteRoadMap(map, beyond));
    MAPPLAN noShapes = map; // zones that the map's own style cannot draw
    // The network still has a tree directory with a zone, but this text has no SHAPES section.
    noShapes.sStyleText = "[Z0m-*]\ndraw = 1\n";
    AddBroken(a, "roads_zones_without_shapes.tzq",
              WriteRoadMap(noShapes, FixtureRoadNetwork(false)));
}

// Maps whose own style section is read or passed over by their map id.
static void AddStyleFixtures(std::vector<MAPFIXTURE>& a)
{
    // Gives 0xC9FFFC08, still below the limit of 0xCA000000; the next map's 0xCA000008 is above
    // it. The pair holds the limit from both sides.
    MAPPLAN below = Level2Plan();
    below.nMapId = 0xC9FFFC00 | (1 << 3); // the last ids that draw with their own style
    a.push_back({"style_own.tzq", WriteMap(below), true});
    MAPPLAN overview = Level2Plan();
    overview.nMapId = 0xCA000000 | (1 << 3); // overview ids: the overview style
    a.push_back({"style_overview.tzq", WriteMap(overview), true});
    MAPPLAN unit = Level2Plan();
    // The good style gives its zoom ranges in m and km only.
    unit.sStyleText = "[Z0m-1mi]\ndraw = 1\n";
    AddBroken(a, "style_bad_unit.tzq", WriteMap(unit));
    MAPPLAN fow = Level2Plan();
    fow.sStyleText = "[Label0m-1km]\nroad = 1, \"SS\", \"tahoma:10:red\", \"\"\n";
    AddBroken(a, "style_short_fow.tzq", WriteMap(fow));
}

MAPPLAN TmcNetworkMap(const char* szCountry, DWORD nVersion)
{
    MAPPLAN map;
    map.nVersion = nVersion;
    // Copies exactly four bytes, so the caller must pass at least that many, such as three letters
    // and their closing zero.
    memcpy(map.szCountry, szCountry, 4);
    map.aBox[0] = map.aRect[0] = 64000, map.aBox[1] = map.aRect[1] = 64000;
    map.aBox[2] = map.aRect[2] = 192000, map.aBox[3] = map.aRect[3] = 0;
    return map;
}

// Two areas for the traffic paths: in area 1 the road runs over junctions 0 and 1 to junction 2
// and forks there to 3 and 4, and each branch crosses into area 2.
ROADMAPPLAN TmcNetworkRoads()
{
    ROADMAPPLAN roads;
    for (WORD& nEnd : roads.helper.anLevelEnd)
        nEnd = 2;
    for (WORD n = 1; n <= 3; n++)
        roads.helper.aJuncRules.push_back(JUNCRULE{BYTE(BitWidth(n) << 3), 5, 0, n});
    for (int t = 0; t < SEGRULE_TABLES; t++) {
        SEGRULE rule = {};
        rule.FOW = BYTE(t);
        rule.Num_SpeedLimit = rule.nSpeedLimitOriginal = 50;
        roads.helper.aSegRules[t] = {rule};
    }
    const DWORD A1 = 1 << 16, A2 = 2 << 16;
    AREAPLAN a1;
    a1.nArea = 1;
    a1.nWest = 64000, a1.nEast = 128000, a1.nNorth = 64000, a1.nSouth = 0;
    // Rules: index n - 1 has n connections. Junctions run north to south as listed.
    static const int anRule[] = {0, 1, 2, 1, 1};
    // The rule must match the segments below: junction 2 meets segments 1, 2 and 3, so it takes
    // rule 2, with three connections.
    for (int i = 0; i < 5; i++)
        a1.aJunctions.push_back({64640 + 6400 * i, 60000 - 10000 * i, 0, anRule[i], 0, {}});
    // A segment's number is its position here. Segments 4 and 5 cross the border, so A1 | 4 means
    // a different thing as a segment than as a junction.
    a1.aSegments = {{0, 0, A1 | 0, A1 | 1, 0, -1, 0},   {0, 0, A1 | 1, A1 | 2, 0, -1, 0},
                    {0, 0, A1 | 2, A1 | 3, 0, -1, 0},   {0, 0, A1 | 2, A1 | 4, 0, -1, 0},
                    {0, 0, A1 | 3, A2 | 0, 0, 2000, 0}, {0, 0, A1 | 4, A2 | 1, 0, 2000, 0}};
    AREAPLAN a2;
    a2.nArea = 2;
    a2.nWest = 128000, a2.nEast = 192000, a2.nNorth = 64000, a2.nSouth = 0;
    a2.aJunctions = {{130000, 50000, 0, 0, 0, {}}, {130000, 40000, 0, 1, 0, {}}};
    // Junction 1 has the rule for two connections, and segment 5 of area 1 is listed twice to fill
    // both.
    a2.aForeign = {{0, A1 | 4, A1 | 3}, {1, A1 | 5, A1 | 4}, {1, A1 | 5, A1 | 4}};
    roads.aAreas = {a1, a2};
    roads.bTmc = true;
    roads.tmc = TmcNetworkLocations();
    return roads;
}

TMCPLAN TmcNetworkLocations()
{
    const DWORD A1 = 1 << 16, A2 = 2 << 16;
    TMCPLAN tmc;
    TMCTABLEPLAN table;
    table.nCountry = 13, table.nTable = 5, table.nExtra = 0x12345678;
    for (WORD n = 1; n <= 130; n++)
        table.aCodes.push_back(n);
    tmc.aTables = {table};
    TMCLOCPLAN loc;
    loc.nFirstNeighbour = 2;
    loc.aPathSets[0].bPresent = true;
    // A path is a start junction and the segments followed from it: from junction 0 over segments
    // 0, 1, 2 and 4 to junction 0 of area 2.
    loc.aPathSets[0].aPaths = {{A1 | 0, {A1 | 0, A1 | 1, A1 | 2, A1 | 4}, false}};
    loc.aPathSets[2].bPresent = true;
    // The same road backwards, starting in area 2, with the segments in reverse order.
    loc.aPathSets[2].aPaths = {{A2 | 0, {A1 | 4, A1 | 2, A1 | 1, A1 | 0}, false}};
    loc.aValues = {7, 0xFFFFFFFF};
    TMCLOCPLAN second;
    second.nFirstNeighbour = 3, second.nSecondNeighbour = 1;
    tmc.aLocations = {loc, second};
    return tmc;
}

// The traffic fixture and a broken variant of each fault the block reader must catch.
static void AddTmcFixtures(std::vector<MAPFIXTURE>& a)
{
    MAPPLAN map = TmcNetworkMap();
    a.push_back({"roads_tmc.tzq", WriteRoadMap(map, TmcNetworkRoads()), true});
    const DWORD A1 = 1 << 16;
    struct VARIANT {
        const char* szName;
        TMCPATHPLAN path;
    } aVariants[] = {
        {"tmc_missing_area.tzq", {9 << 16, {A1 | 0}, true}},
        {"tmc_area_zero.tzq", {0, {A1 | 0}, true}},
        {"tmc_bad_connection.tzq", {A1 | 2, {A1 | 0}, true}}, // C has no s0
        {"tmc_twoway_both_previous.tzq", {A1 | 4, {A1 | 5, A1 | 5}, true}},
    };
    // Each variant starts from a fresh plan and replaces only the first path set, so a map carries
    // one fault. The last variant would enter and leave by the same segment.
    for (const VARIANT& v : aVariants) {
        ROADMAPPLAN roads = TmcNetworkRoads();
        roads.tmc.aLocations[0].aPathSets[0].aPaths = {v.path};
        AddBroken(a, v.szName, WriteRoadMap(map, roads));
    }
    ROADMAPPLAN roads = TmcNetworkRoads();
    roads.tmc.nShortBlock = 0;
    AddBroken(a, "tmc_block_length.tzq", WriteRoadMap(map, roads));
}

// A street grid with every kind of search index: a place trie, UK postcodes, a POI index of
// the index set and street indexes (a trie, an inline list, an alias of an alias); and the
// same with the place index's last record block cut short.
static void AddSearchFixtures(std::vector<MAPFIXTURE>& a)
{
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    GRIDMAP grid = BuildGridMap(gp);
    // A reference into the grid's road plan, so what is set here reaches both WriteRoadMap calls
    // below.
    SEARCHPLAN& plan = grid.roads.search;
    INDEXER indexer;
    // Space and hyphen separate words, so "Bad Ems" gives "bad" and "ems", and "ems" gets a second
    // record from the name "Ems".
    indexer.ParseTables(u"", u" -", u"");
    std::vector<NAMEDRECORDPLAN> aPlaces;
    const char16_t* apNames[] = {u"Berlin", u"Bern", u"Bonn", u"Bad Ems", u"Essen", u"Ems"};
    for (DWORD i = 0; i < 6; i++) {
        NAMEDRECORDPLAN n;
        n.sName = apNames[i];
        n.rec.nKey = i + 1;
        aPlaces.push_back(n);
    }
    plan.places = BuildWordIndex(RECTYPE_PLACE, aPlaces, indexer);
    // Small limits force a deep trie from six words: the root splits into b and e, the four b
    // words split again, and "ems" and "essen" fit in one block. Set after BuildWordIndex, whose
    // result replaces the whole plan.
    plan.places.nMaxBlockWords = 2, plan.places.nMinChildWords = 1;
    plan.uk = BuildUK7Index({{u"AB1 2CD", 64, 64}, {u"AB1 2CE", 128, 64}});
    INDEXPLAN poi;
    poi.nType = RECTYPE_POI;
    INDEXRECORDPLAN r;
    // Both values are multiples of 256, the step in which POI positions are stored.
    r.x = 64000, r.y = 192000;
    poi.aWords = {{u"fuel", {r}}};
    plan.aPoiIndexes = {poi};
    // The set's tree is a single leaf, which takes the one POI index; leaves with an index and the
    // list must match in number.
    plan.setTree.bIndex = true;
    STREETINDEXPLAN trie, list;
    trie.nId = 1, trie.index.nType = RECTYPE_STREET;
    // Clears the POI position before the record is used again for streets.
    r = INDEXRECORDPLAN();
    r.nKey = 0x10000;
    trie.index.aWords = {{u"row", {r}}, {u"street", {r}}};
    // Two words exceed the limit of one, and a child may hold a single word, so r and s each get a
    // child block.
    trie.index.nMaxBlockWords = 1, trie.index.nMinChildWords = 1;
    list.nId = 2, list.index.bInline = true, list.index.aInlineStreets = {0x10000, 0x10003};
    plan.aSettlements = {trie, list};
    // Positions 0 and 1 are the two indexes and 2 is the first alias. So id 3 leads to the inline
    // list of id 2, and id 4 leads to the alias of id 3.
    plan.aSettlementAliases = {{3, 1}, {4, 2}};
    a.push_back({"search.tzq", WriteRoadMap(grid.map, grid.roads), true});
    // Changes the shared plan for good, so the sound map has to be written before this.
    plan.places.bShortRecordBlock = true;
    AddBroken(a, "roads_index_short_records.tzq", WriteRoadMap(grid.map, grid.roads));
}

std::vector<MAPFIXTURE> BuildMapFixtures()
{
    ZQSYSTEMHEAPSCOPE systemHeap;
    std::vector<MAPFIXTURE> a;
    MAPLAYOUT layout;
    // The layout is kept for the patches below, each of which starts again from a copy of this map
    // so that it has a single fault.
    MAPBYTES level3 = WriteMap(Level3Plan(0x00400400, 101), &layout);
    a.push_back({"level2.tzq", WriteMap(Level2Plan()), true});
    a.push_back({"level3_v101.tzq", level3, true});
    // Below version 97, the first with a UK postcode index.
    MAPPLAN v96;
    v96.nVersion = 96;
    a.push_back({"level3_v96.tzq", WriteMap(v96), true});
    MAPPLAN tables = Level2Plan();
    tables.aTables[0].aPages =
        MakeTextPages({u"Hauptstra\u00DFe", u"~Am Markt~", u"Main St [Hauptstr]"});
    tables.aTables[1].aPages = MakeTextPages({u"10115", u"80331"});
    tables.aTables[2].aPages = MakeSettlementPages({{u"Berlin", 0, 0, 0}, {u"Mitte", 2, 1, 1}});
    tables.aTables[3].aPages = MakePoiPages({{0x00010002, 1, 1, u"12", u"+49 30 1234", u""}});
    a.push_back({"tables.tzq", WriteMap(tables), true});
    a.push_back({"set.tzq",
                 WriteMapSet({WriteMap(Level3Plan(0x00800400, 100)),
                              WriteMap(Level3Plan(0x00C00400, 101))}),
                 true});

    AddBroken(a, "cut_100.tzq", Cut(level3, 100));
    AddBroken(a, "cut_271.tzq", Cut(level3, 271));
    AddBroken(a, "cut_in_style.tzq", Cut(level3, (layout.nStyleStart + layout.nStyleEnd) / 2));
    // Only the last byte of the style section is missing.
    AddBroken(a, "cut_style_end.tzq", Cut(level3, layout.nStyleEnd - 1));
    MAPBYTES bytes = level3;
    PutWord(bytes, MAPH_MAGIC, MAP_MAGIC ^ 1);
    AddBroken(a, "bad_magic.tzq", bytes);
    bytes = level3;
    PutWord(bytes, MAPH_VERSION, MAP_VERSION_MIN - 1);
    AddBroken(a, "bad_version_low.tzq", bytes);
    bytes = level3;
    PutWord(bytes, MAPH_VERSION, MAP_VERSION_MAX + 1);
    AddBroken(a, "bad_version_high.tzq", bytes);
    bytes = level3;
    for (DWORD i = MAP_LANGUAGE_NAME_AT; i < MAP_HEADER_BLOCK_BYTES; i++)
        bytes[i] = 'x';
    AddBroken(a, "name_without_zero.tzq", bytes);
    bytes = level3; // a name whose TMC word would run past the block
    for (DWORD i = MAP_LANGUAGE_NAME_AT; i < MAP_HEADER_BLOCK_BYTES - 3; i++)
        bytes[i] = 'x';
    // Only two bytes of the block are left after the closing zero.
    bytes[MAP_HEADER_BLOCK_BYTES - 3] = 0;
    AddBroken(a, "name_tmc_outside.tzq", bytes);
    bytes = level3;
    // The style section ends where the decode helper starts, so this word puts its end one byte
    // past the map.
    PutWord(bytes, MAPH_DECODEHELPER, DWORD(level3.size()) + 1);
    AddBroken(a, "style_past_end.tzq", bytes);
    bytes = level3;
    PutWord(bytes, MAPH_STYLE, layout.nStyleEnd);
    PutWord(bytes, MAPH_DECODEHELPER, layout.nStyleStart);
    AddBroken(a, "style_reversed.tzq", bytes);
    bytes = level3;
    // Five bytes hold the LZMA properties and dictionary size, but not the unpacked size that
    // follows them.
    PutWord(bytes, MAPH_DECODEHELPER, layout.nStyleStart + 5);
    AddBroken(a, "lzma_short.tzq", bytes);
    bytes = level3;
    // Starts after the LZMA header, so the properties and the size stay right and only the packed
    // data is wrong.
    for (DWORD i = layout.nStyleStart + LZMABLOCK_HEADER_BYTES; i < layout.nStyleEnd; i++)
        bytes[i] ^= 0xA5;
    AddBroken(a, "lzma_corrupt.tzq", bytes);
    bytes = level3;
    bytes[layout.nStyleStart] = 4 + 9 * 1; // lc 4 + lp 1: more than liblzma decodes
    AddBroken(a, "lzma_lclp.tzq", bytes);
    bytes = level3;
    // Claims one byte more than it holds.
    DWORD nClaimed = DWORD(SampleStyleText().size() + 1);
    // The unpacked size begins at byte 5, lowest byte first. Three bytes are enough, as the text
    // is far shorter than 16 MB and the higher bytes are already zero.
    bytes[layout.nStyleStart + 5] = BYTE(nClaimed);
    bytes[layout.nStyleStart + 6] = BYTE(nClaimed >> 8);
    bytes[layout.nStyleStart + 7] = BYTE(nClaimed >> 16);
    AddBroken(a, "lzma_too_long.tzq", bytes);
    AddRoadFixtures(a);
    AddStyleFixtures(a);
    AddTmcFixtures(a);
    AddSearchFixtures(a);
    return a;
}
