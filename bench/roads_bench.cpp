// The nearest road to a point, as every GPS fix off the route asks it, beside its floor: a
// brute-force scan of the same point against every segment polyline of the map, held ready
// in memory. Both run over the same 10,000 random points of a writer-built grid of 50 areas.
#include "bench/nearestroads.h"
#include "tools/mapwriter/gridmap.h"
#include "tests/tools/tempdir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

namespace
{

NEARESTROADS& World()
{
    static NEARESTROADS* pWorld = nullptr;
    if (pWorld)
        return *pWorld;
    pWorld = new NEARESTROADS;
    GRIDMAPPLAN plan;
    plan.nCols = 10, plan.nRows = 5;
    GRIDMAP grid = BuildGridMap(plan);
    MAPBYTES bytes = WriteRoadMap(grid.map, grid.roads);
    std::string sPath = ZQMakeTempDir("bench_roads") + "/grid.tzq";
    FILE* f = fopen(sPath.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    OpenNearestRoadsMap(pWorld, sPath, DWORD(bytes.size()));

    std::mt19937 rng(11);
    const int32_t* aBox = grid.map.aBox;
    for (int i = 0; i < NEARESTROADS_POINTS; i++)
        pWorld->aPoints.push_back(GEOCOORD(aBox[0] + int32_t(rng() % DWORD(aBox[2] - aBox[0])),
                                           aBox[3] + int32_t(rng() % DWORD(aBox[1] - aBox[3]))));
    CollectSegmentPolylines(pWorld, DWORD(plan.nCols * plan.nRows));
    return *pWorld;
}

void BM_FindNearestRoad(benchmark::State& state)
{
    RunFindNearestRoad(state, World());
}
BENCHMARK(BM_FindNearestRoad);

void BM_BruteForceSegmentScan(benchmark::State& state)
{
    RunBruteForceSegmentScan(state, World());
}
BENCHMARK(BM_BruteForceSegmentScan);
} // namespace

BENCHMARK_MAIN();
