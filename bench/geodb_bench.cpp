// The map database's hot paths beside their floors: a cache hit (get and release) against a
// std::unordered_map lookup of the same keys; unpacking one LZMA block of a 512-entry table
// page against a bare liblzma raw decode of the same block; decoding a road area of 500
// junctions against a memcpy of the arrays it decodes to; and a view-box query of an area
// tree of 1024 areas against a brute-force scan of every area box.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/lzmablock.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "tools/mapwriter/mapwriter.h"
#include "tools/mapwriter/roadmap.h"
#include "tests/tools/tempdir.h"

#include <benchmark/benchmark.h>
#include <lzma.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

const int OBJECTS = 4096;

// The fixed seed gives both lookup benchmarks the same keys in the same order. The running number
// i is part of each key, so no two are alike even when their random map and kind agree; the
// shuffle keeps the numbers from being looked up in rising order.
std::vector<OBJID> Keys()
{
    std::vector<OBJID> a;
    std::mt19937 rng(3);
    for (int i = 0; i < OBJECTS; i++)
        a.push_back(MakeObjId(rng() % 8, GDBKIND_AREA + rng() % 3, DWORD(i)));
    std::shuffle(a.begin(), a.end(), rng);
    return a;
}

void BM_CacheHit(benchmark::State& state)
{
    GEODB db;
    // 64 MB leaves 16 KB for each of the 4096 bare objects, so that they can all stay in the cache
    // and the loop measures hits, not loads.
    db.InitCache(64 << 20);
    std::vector<OBJID> aKeys = Keys();
    for (OBJID n : aKeys) {
        GEODBOBJ* p = new GEODBOBJ;
        p->nId = n;
        db.Insert(p);
        // The filling loop gives its reference back, so the objects lie in the cache unused, and
        // each timed pair takes one reference and returns it.
        db.ReleaseObject(p);
    }
    size_t i = 0;
    for (auto _ : state) {
        GEODBOBJ* p = db.GetObject(aKeys[i++ % OBJECTS]);
        db.ReleaseObject(p);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_CacheHit);

void BM_UnorderedMapLookup(benchmark::State& state)
{
    std::vector<OBJID> aKeys = Keys();
    // The map stores plain pointers into this vector, which must keep its size while the map is in
    // use.
    std::vector<GEODBOBJ> aObjects(OBJECTS);
    std::unordered_map<OBJID, GEODBOBJ*> map;
    for (int i = 0; i < OBJECTS; i++)
        map[aKeys[i]] = &aObjects[i];
    size_t i = 0;
    for (auto _ : state) {
        GEODBOBJ* p = map.find(aKeys[i++ % OBJECTS])->second;
        // The count goes up and down as it does for a get and a release, so the floor includes
        // touching the object and not just finding it.
        p->nRefCnt++;
        p->nRefCnt--;
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_UnorderedMapLookup);

// 512 entries of street-name-like text.
const MAPBYTES& PageBlock()
{
    // Packed once, on the first call, and then shared, so both decoders read identical bytes and
    // the packing stays out of their loops. The '\0' is added as a char to a std::string, so every
    // entry keeps its terminator as data; one entry in three ends in "gasse", the others in "weg".
    static MAPBYTES block;
    if (block.empty()) {
        std::string s;
        std::mt19937 rng(5);
        for (int i = 0; i < 512; i++)
            s += "Strasse " + std::to_string(rng() % 5000) + (i % 3 ? "weg" : "gasse") + '\0';
        block = LzmaPackBlock(s.data(), s.size());
    }
    return block;
}

void BM_LzmaUnpackBlock(benchmark::State& state)
{
    const MAPBYTES& block = PageBlock();
    for (auto _ : state) {
        BYTE* p = nullptr;
        DWORD n = 0;
        // The unpacker allocates its output itself and the caller frees it with ZQFree. That
        // allocation is part of the measured time, while the bare decoder below reuses one buffer.
        LzmaUnpackBlock(block.data(), DWORD(block.size()), &p, &n);
        benchmark::DoNotOptimize(p);
        ZQFree(p);
    }
}
BENCHMARK(BM_LzmaUnpackBlock);

void BM_BareLzmaRawDecode(benchmark::State& state)
{
    const MAPBYTES& block = PageBlock();
    // The block starts with an 8-byte header: the dictionary size in bytes 1 to 4 and the unpacked
    // size in bytes 5 to 7, both with the low byte first. Bytes 0x10, 0x27, 0x00 mean 10000 bytes.
    // The compressed data begins at byte 8.
    DWORD nUnpacked = block[5] | (block[6] << 8) | (block[7] << 16);
    std::vector<BYTE> out(nUnpacked);
    for (auto _ : state) {
        lzma_options_lzma options = {};
        // Raw LZMA data does not describe itself, so the decoder must be told these settings; lp
        // stays 0 from the zeroed struct. LZMA1EXT also takes the unpacked size, which lets the
        // decoder report the stream's end after exactly that many bytes without an end marker.
        options.lc = 3, options.pb = 2, options.dict_size = ReadLE32(&block[1]);
        options.ext_size_low = nUnpacked;
        lzma_filter aFilters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream stream = LZMA_STREAM_INIT;
        if (lzma_raw_decoder(&stream, aFilters) != LZMA_OK)
            state.SkipWithError("decoder");
        stream.next_in = block.data() + 8;
        stream.avail_in = block.size() - 8;
        stream.next_out = out.data();
        stream.avail_out = out.size();
        // All the input and room for all the output are there from the start, so one call must
        // reach the end of the stream; any other result is an error.
        if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END)
            state.SkipWithError("decode");
        lzma_end(&stream);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BareLzmaRawDecode);

// ---- Road areas ------------------------------------------------------------------------------

const int GRID_COLUMNS = 25, GRID_ROWS = 20; // 500 junctions, 955 segments

// A junction rule for nConnected streets. The first byte carries the bit width of that number,
// shifted above its low three bits.
JUNCRULE Junc(int nConnected)
{
    return JUNCRULE{BYTE(BitWidth(DWORD(nConnected)) << 3), 5, 0, WORD(nConnected)};
}

// A street grid: every junction joined to its east and south neighbours.
struct GRIDAREA {
    DECODEHELPER helper;
    MAPBYTES record;

    // Plans the grid, writes the decode helper and the area record from the same plan, then reads
    // the helper back as a map reader would. The record can only be decoded with a helper that
    // matches its plan.
    GRIDAREA()
    {
        ZQInitMathTables();
        DECODEHELPERPLAN plan;
        plan.aJuncRules = {Junc(1), Junc(2), Junc(3), Junc(4)};
        for (int t = 0; t < SEGRULE_TABLES; t++) {
            SEGRULE rule = {};
            rule.FOW = BYTE(t);
            rule.Num_SpeedLimit = rule.nSpeedLimitOriginal = 50;
            plan.aSegRules[t] = {rule};
        }
        AREAPLAN area;
        area.nWest = 0, area.nEast = 64000, area.nNorth = 64000, area.nSouth = 0;
        // A junction's id has 1 in the upper 16 bits, the same number the benchmarks pass to
        // Decode, and its index in the lower ones: column 3 of row 2 is index 53, so 65589. The
        // index holds only because the loops below add the junctions row by row.
        auto id = [](int x, int y) { return DWORD(1 << 16) | DWORD(y * GRID_COLUMNS + x); };
        for (int y = 0; y < GRID_ROWS; y++) {
            for (int x = 0; x < GRID_COLUMNS; x++) {
                // Counts the neighbours that exist: 2 at a corner, 3 along an edge, 4 inside. The
                // rules above are listed from one connection up, so the rule's index is one less:
                // a corner uses rule 1, Junc(2).
                int nLinks = (x > 0) + (x + 1 < GRID_COLUMNS) + (y > 0) + (y + 1 < GRID_ROWS);
                // Each row drops by 64 units per column, so the streets running east are not
                // exactly level. x runs from 640 to 60640 and y from 4464 to 63000, inside the
                // area's box of 0 to 64000.
                area.aJunctions.push_back(
                    {640 + 2500 * x, 63000 - 3000 * y - x * 64, 0, nLinks - 1, 0, {}});
                // Each street is added once, from its western or northern end. Its other junction
                // may not be in the list yet, which is fine because ids are computed, not looked
                // up.
                if (x + 1 < GRID_COLUMNS)
                    area.aSegments.push_back({0, 0, id(x, y), id(x + 1, y), 0, -1, 0});
                if (y + 1 < GRID_ROWS)
                    area.aSegments.push_back({0, 0, id(x, y), id(x, y + 1), 0, -1, 0});
            }
        }
        MAPBYTES helperBytes = WriteDecodeHelper(plan);
        RAWREADER reader;
        reader.InitBuffer(helperBytes.data(), DWORD(helperBytes.size()));
        DECODEHELPERINFO info;
        info.nMapId = plan.nMapId;
        if (!helper.Read(reader, info))
            abort();
        record = WriteArea(area, plan, 16);
        record.resize(record.size() + 4, 0); // the reader's spare word
    }
};

const GRIDAREA& Grid()
{
    static GRIDAREA grid;
    return grid;
}

void BM_AreaDecode(benchmark::State& state)
{
    const GRIDAREA& grid = Grid();
    for (auto _ : state) {
        // A new area each time, so allocating its arrays and freeing them at the end of the pass
        // are both measured.
        AREA area;
        RAWREADER reader;
        reader.InitBuffer(grid.record.data(), DWORD(grid.record.size() - 4));
        // Decode takes a helper that is not const, while the shared grid is handed out as const,
        // hence the cast.
        if (!area.Decode(reader, 1, const_cast<DECODEHELPER*>(&grid.helper), nullptr,
                         AREADECODEINFO()))
            state.SkipWithError("decode");
        benchmark::DoNotOptimize(area.pJunctions);
    }
}
BENCHMARK(BM_AreaDecode);

// The floor: copying out the arrays a decoded area holds (junctions, segments, path
// descriptors, slot order), each into a fresh block as the decoder allocates them.
void BM_AreaArraysMemcpy(benchmark::State& state)
{
    const GRIDAREA& grid = Grid();
    // Decoded once, outside the loop. It has to outlive the loop, since apSource points into its
    // arrays.
    AREA area;
    RAWREADER reader;
    reader.InitBuffer(grid.record.data(), DWORD(grid.record.size() - 4));
    if (!area.Decode(reader, 1, const_cast<DECODEHELPER*>(&grid.helper), nullptr, AREADECODEINFO()))
        state.SkipWithError("decode");
    const void* apSource[] = {area.pJunctions, area.pSegments, area.lPathDesc.pItems,
                              area.lSlotOrder.pItems};
    // The sizes follow the order of apSource. The slot order holds one byte per entry, so its
    // count is already its size.
    size_t anBytes[] = {
        size_t(area.nJuncNum) * sizeof(JUNCTION), size_t(area.GetSegNum()) * sizeof(SEGMENT),
        size_t(area.lPathDesc.GetCount()) * sizeof(PATHDESC), size_t(area.lSlotOrder.GetCount())};
    for (auto _ : state) {
        for (int i = 0; i < 4; i++) {
            void* p = ZQMalloc(anBytes[i]);
            memcpy(p, apSource[i], anBytes[i]);
            benchmark::DoNotOptimize(p);
            ZQFree(p);
        }
    }
    state.counters["junctions"] = area.nJuncNum;
}
BENCHMARK(BM_AreaArraysMemcpy);

// ---- Area-tree queries -----------------------------------------------------------------------

const int TREE_DEPTH = 5; // 32 x 32 leaves
const int CELL = 2048;    // map units per leaf cell

// Builds a map file whose area tree is a full quadtree, opens it as a database and keeps the area
// boxes beside it, so that the tree query and the plain scan search the same areas.
struct TREEMAP {
    GEODB* pDB = nullptr;
    DBFile* pFile = nullptr;
    std::vector<std::pair<GEOCOORD, GEOCOORD>> aBoxes; // area n + 1's box
    GEOCOORD viewNW, viewSE;                           // about 17 x 17 areas

    TREEMAP()
    {
        ZQInitMathTables();
        int nSide = 1 << TREE_DEPTH;
        GEOCOORD nw(0, nSide * CELL), se(nSide * CELL, 0);
        // Quad also fills aBoxes, so it must run before the list's size, 1024, is used for the
        // level ends and the first tree block.
        TREENODEPLAN root = Quad(0, 0, nSide);
        ROADMAPPLAN roads;
        for (WORD& nEnd : roads.helper.anLevelEnd)
            nEnd = WORD(aBoxes.size());
        roads.helper.aJuncRules = {Junc(1)};
        int nBits = BitWidth(8);
        roads.aTreeBlocks.push_back(
            WriteAreaTreeBlock(0, DWORD(aBoxes.size()), nw, se, root, nBits));
        // The map gets eight tree blocks; all the areas are in the first, and the other seven are
        // written with no areas and an empty root.
        for (int b = 1; b < 8; b++)
            roads.aTreeBlocks.push_back(WriteAreaTreeBlock(0, 0, nw, se, TREENODEPLAN(), nBits));
        MAPPLAN map;
        // Both rectangles list the north-west corner and then the south-east one, as x, y, x, y:
        // 0, 65536, 65536, 0.
        map.aBox[0] = map.aRect[0] = 0, map.aBox[1] = map.aRect[1] = nSide * CELL;
        map.aBox[2] = map.aRect[2] = nSide * CELL, map.aBox[3] = map.aRect[3] = 0;
        MAPBYTES bytes = WriteRoadMap(map, roads);
        std::string sPath = ZQMakeTempDir("bench_geodb") + "/tree.tzq";
        WriteBytesToFile(sPath, bytes);
        GmmInit();
        theState = new APPSTATE;
        theLanguageCfg = new LANGUAGECFG;
        char16_t aPath[1024];
        ZQOSUtf8ToWide(sPath.c_str(), aPath, 1024);
        pDB = new GEODB;
        pDB->InitCache(16 << 20);
        if (pDB->AddDBFile(aPath, 0, DWORD(bytes.size()), 0) != 0)
            abort();
        pFile = pDB->lDBFiles.Get(0);
        // The view runs from 15360 to 48128 in x and cuts columns 7 to 23, and likewise rows 7 to
        // 23: 17 x 17, or 289 areas. The half cells put its edges inside boxes, not on a border.
        viewNW = GEOCOORD(int32_t(7.5 * CELL), int32_t((nSide - 7.5) * CELL));
        viewSE = GEOCOORD(int32_t(23.5 * CELL), int32_t((nSide - 23.5) * CELL));
    }
    // A quadrant of nSide cells at column x, row y (rows from the north); leaves in pre-order
    // are the areas, each box a little inside its cell.
    TREENODEPLAN Quad(int x, int y, int nSide)
    {
        TREENODEPLAN node;
        int nTop = (1 << TREE_DEPTH) * CELL;
        if (nSide == 1) {
            node.bArea = true;
            // Rows count from the north while y grows northwards, hence the subtraction from nTop.
            // The first leaf reaches from (64, 65472) to (1984, 63552), and neighbouring boxes
            // stay 128 units apart.
            node.boxNW = GEOCOORD(x * CELL + 64, nTop - y * CELL - 64);
            node.boxSE = GEOCOORD((x + 1) * CELL - 64, nTop - (y + 1) * CELL + 64);
            aBoxes.push_back({node.boxNW, node.boxSE});
            return node;
        }
        int h = nSide / 2;
        node.nType = 7; // NW, SW, NE, SE
        // The order of these calls numbers the areas, and braces guarantee that they are evaluated
        // from left to right. Areas 1 to 4 are thus the cells (0,0), (0,1), (1,0) and (1,1), given
        // as column and row.
        node.aChildren = {Quad(x, y, h), Quad(x, y + h, h), Quad(x + h, y, h),
                          Quad(x + h, y + h, h)};
        return node;
    }
};

TREEMAP& Tree()
{
    static TREEMAP tree;
    return tree;
}

void BM_EnumLevelAreas(benchmark::State& state)
{
    TREEMAP& tree = Tree();
    size_t nFound = 0;
    for (auto _ : state) {
        // The list is new in each pass, here and in the scan below, so both sides pay for growing
        // it.
        LISTHOLDER list;
        tree.pDB->EnumLevelAreas(tree.pFile, tree.viewNW, tree.viewSE, 0, &list);
        nFound = size_t(list.lAreas.GetCount());
        benchmark::DoNotOptimize(list.lAreas.pItems);
    }
    state.counters["areas"] = double(nFound);
}
BENCHMARK(BM_EnumLevelAreas);

// The floor: every area box tested against the view box, the hits kept in the same list.
void BM_BruteForceAreaBoxes(benchmark::State& state)
{
    TREEMAP& tree = Tree();
    size_t nFound = 0;
    for (auto _ : state) {
        LISTHOLDER list;
        for (size_t i = 0; i < tree.aBoxes.size(); i++) {
            // Areas are numbered from 1, so box i belongs to area i + 1. The scan should count
            // 289, and the counter shows whether the tree query finds as many.
            if (RectsIntersect(tree.aBoxes[i].first, tree.aBoxes[i].second, tree.viewNW,
                               tree.viewSE))
                list.lAreas.Add({tree.pFile, DWORD(i + 1)});
        }
        nFound = size_t(list.lAreas.GetCount());
        benchmark::DoNotOptimize(list.lAreas.pItems);
    }
    state.counters["areas"] = double(nFound);
}
BENCHMARK(BM_BruteForceAreaBoxes);

} // namespace

// The grid, the tree map and the packed block are built when a benchmark first asks for them, so a
// run filtered to some benchmarks only builds what those use.
BENCHMARK_MAIN();
