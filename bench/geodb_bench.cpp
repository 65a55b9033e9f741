// The map database's hot paths beside their floors: a cache hit (get and release) against a
// std::unordered_map lookup of the same keys, and unpacking one LZMA block of a 512-entry
// table page against a bare liblzma raw decode of the same block.
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/lzmablock.h"
#include "lumora/platform/zqmemory.h"
#include "tools/mapwriter/mapwriter.h"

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
    db.InitCache(64 << 20);
    std::vector<OBJID> aKeys = Keys();
    for (OBJID n : aKeys) {
        GEODBOBJ* p = new GEODBOBJ;
        p->nId = n;
        db.Insert(p);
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
    std::vector<GEODBOBJ> aObjects(OBJECTS);
    std::unordered_map<OBJID, GEODBOBJ*> map;
    for (int i = 0; i < OBJECTS; i++)
        map[aKeys[i]] = &aObjects[i];
    size_t i = 0;
    for (auto _ : state) {
        GEODBOBJ* p = map.find(aKeys[i++ % OBJECTS])->second;
        p->nRefCnt++;
        p->nRefCnt--;
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_UnorderedMapLookup);

// 512 entries of street-name-like text.
const MAPBYTES& PageBlock()
{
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
        LzmaUnpackBlock(block.data(), DWORD(block.size()), &p, &n);
        benchmark::DoNotOptimize(p);
        ZQFree(p);
    }
}
BENCHMARK(BM_LzmaUnpackBlock);

void BM_BareLzmaRawDecode(benchmark::State& state)
{
    const MAPBYTES& block = PageBlock();
    DWORD nUnpacked = block[5] | (block[6] << 8) | (block[7] << 16);
    std::vector<BYTE> out(nUnpacked);
    for (auto _ : state) {
        lzma_options_lzma options = {};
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
        if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END)
            state.SkipWithError("decode");
        lzma_end(&stream);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BareLzmaRawDecode);

} // namespace

BENCHMARK_MAIN();
