// The nearest road to a point, as every GPS fix off the route asks it, beside its floor: a
// brute-force scan of the same point against every segment polyline of the map, held ready
// in memory. Both run over the same 10,000 random points of a writer-built grid of 50 areas.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "tools/mapwriter/gridmap.h"
#include "tests/tools/tempdir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
const int POINTS = 10000;

struct WORLD {
    GEODB db;
    GRIDMAP grid;
    std::vector<GEOCOORD> aPoints;
    std::vector<std::vector<GEOCOORD>> aPolylines; // every segment, start to end
};

char16_t* Wide(const std::string& s, char16_t* pOut)
{
    size_t i = 0;
    for (; i < s.size(); i++)
        pOut[i] = char16_t(s[i]);
    pOut[i] = 0;
    return pOut;
}

WORLD& World()
{
    static WORLD* pWorld = nullptr;
    if (pWorld)
        return *pWorld;
    ZQInitMathTables();
    theLanguageCfg = new LANGUAGECFG;
    theState = new APPSTATE;
    pWorld = new WORLD;
    GRIDMAPPLAN plan;
    plan.nCols = 10, plan.nRows = 5;
    pWorld->grid = BuildGridMap(plan);
    MAPBYTES bytes = WriteRoadMap(pWorld->grid.map, pWorld->grid.roads);
    std::string sPath = ZQMakeTempDir("bench_roads") + "/grid.tzq";
    FILE* f = fopen(sPath.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    GEODB& db = pWorld->db;
    db.InitCache(32 << 20);
    char16_t aPath[512];
    db.AddDBFile(Wide(sPath, aPath), 0, DWORD(bytes.size()), 0);
    for (int i = 0; i < 3; i++)
        db.anLevelEnd[i] = 1;

    std::mt19937 rng(11);
    const int32_t* aBox = pWorld->grid.map.aBox;
    for (int i = 0; i < POINTS; i++)
        pWorld->aPoints.push_back(GEOCOORD(aBox[0] + int32_t(rng() % DWORD(aBox[2] - aBox[0])),
                                           aBox[3] + int32_t(rng() % DWORD(aBox[1] - aBox[3]))));
    for (DWORD n = 1; n <= DWORD(plan.nCols * plan.nRows); n++) {
        AREA* pArea = db.GetArea(0, n);
        AREAGFXDESC* pGfx = db.GetGfxArea(0, n);
        for (int j = 0; j < pArea->nJuncNum; j++) {
            const JUNCTION* pJunc = pArea->GetJunction(j);
            for (int s = 0; s < pJunc->pRule->nConnectedSegments; s++) {
                const PATHDESC* pd = pArea->GetPathDesc(pJunc, s);
                if (pd->GetDirection())
                    continue;
                std::vector<GEOCOORD> line = {pJunc->gc_Pos};
                const GFXSHAPE* pShape = pGfx->GetShape(int(pd->nSegmentId & 0xFFFF));
                GEOCOORD p = pJunc->gc_Pos;
                for (DWORD k = 0; k < pShape->nPoints; k++) {
                    const GFXPOINT* d = pGfx->GetPoint(pShape->nFirst + k);
                    p.Add(64 * d->dx, 64 * d->dy);
                    line.push_back(p);
                }
                line.push_back(pArea->GetJunction(int(pd->GetOtherEnd() & 0xFFFF))->gc_Pos);
                pWorld->aPolylines.push_back(line);
            }
        }
        db.ReleaseObject(pGfx);
        db.ReleaseObject(pArea);
    }
    return *pWorld;
}

void BM_FindNearestRoad(benchmark::State& state)
{
    WORLD& w = World();
    size_t i = 0;
    for (auto _ : state) {
        const GEOCOORD& p = w.aPoints[i++ % POINTS];
        DWORD nSegment, nStart, nEnd;
        int32_t nPosition;
        int nSide, nFile;
        int32_t d = w.db.FindNearestRoad(p.gpHorizontal, p.gpVertical, &nSegment, &nStart, &nEnd,
                                         &nPosition, &nSide, &nFile);
        benchmark::DoNotOptimize(d);
    }
    state.counters["segments"] = double(w.aPolylines.size());
}
BENCHMARK(BM_FindNearestRoad);

void BM_BruteForceSegmentScan(benchmark::State& state)
{
    WORLD& w = World();
    size_t i = 0;
    for (auto _ : state) {
        const GEOCOORD& p = w.aPoints[i++ % POINTS];
        GEOPROJ proj;
        proj.SetOrigin(p.gpHorizontal, p.gpVertical);
        int32_t nBest = INT32_MAX;
        GEOCOORD origin(0, 0);
        for (const std::vector<GEOCOORD>& line : w.aPolylines) {
            GEOCOORD a;
            proj.ToMeters(line[0].gpHorizontal, line[0].gpVertical, &a.gpHorizontal, &a.gpVertical);
            for (size_t k = 1; k < line.size(); k++) {
                GEOCOORD b;
                proj.ToMeters(line[k].gpHorizontal, line[k].gpVertical, &b.gpHorizontal,
                              &b.gpVertical);
                int32_t nNum, nDen, nCross;
                nBest = std::min(nBest, PointSegmentDistance2(origin, a, b, &nNum, &nDen, &nCross));
                a = b;
            }
        }
        benchmark::DoNotOptimize(FixSqrt(nBest));
    }
}
BENCHMARK(BM_BruteForceSegmentScan);
} // namespace

BENCHMARK_MAIN();
