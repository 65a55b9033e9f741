// The nearest road on the demo map of Liechtenstein, as every GPS fix off the route asks it,
// beside its floor: a brute-force scan of the same point against every segment polyline of
// the map, held ready in memory. Both run over the same 10,000 random points inside the
// country's outline.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/sareadesc.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/tools/zqfixed.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
const int POINTS = 10000;

struct WORLD {
    GEODB db;
    std::vector<GEOCOORD> aPoints;
    std::vector<std::vector<GEOCOORD>> aPolylines; // every segment, start to end
};

GEOCOORD JunctionPosition(GEODB& db, DWORD nId)
{
    AREA* pArea = db.GetArea(0, nId >> 16);
    GEOCOORD p = pArea->GetJunction(int(nId & 0xFFFF))->gc_Pos;
    db.ReleaseObject(pArea);
    return p;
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
    GEODB& db = pWorld->db;
    db.InitCache(32 << 20);
    std::u16string sPath;
    for (const char* p = ZQ_DEMO_MAP; *p; p++)
        sPath.push_back(char16_t(*p));
    FILE* f = fopen(ZQ_DEMO_MAP, "rb");
    if (!f) {
        fprintf(stderr, "no demo map at %s\n", ZQ_DEMO_MAP);
        exit(1);
    }
    fseek(f, 0, SEEK_END);
    DWORD nSize = DWORD(ftell(f));
    fclose(f);
    db.AddDBFile(sPath.c_str(), 0, nSize, 0);
    for (int i = 0; i < 3; i++)
        db.anLevelEnd[i] = 1;
    DBFile* pFile = db.lDBFiles.Get(0);

    SAREADESC* pCountry = db.GetSAreaDesc(0, 0 * 8 + 1);
    std::mt19937 rng(11);
    int32_t x0 = int32_t(pFile->GetHeaderWord(MAPH_RECT_X1)), y0 = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y1));
    int32_t x1 = int32_t(pFile->GetHeaderWord(MAPH_RECT_X2)), y1 = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y2));
    while (pWorld->aPoints.size() < size_t(POINTS)) {
        GEOCOORD p(x0 + int32_t(rng() % DWORD(x1 - x0)), y1 + int32_t(rng() % DWORD(y0 - y1)));
        if (PointInPolygonSet(p.gpHorizontal, p.gpVertical, pCountry))
            pWorld->aPoints.push_back(p);
    }
    db.ReleaseObject(pCountry);

    DECODEHELPER* pHelper = db.GetDecodeHelper(0);
    DWORD nLast = pHelper->anLevelEnd[TREELEVELS - 1];
    db.ReleaseObject(pHelper);
    for (DWORD n = 1; n <= nLast; n++) {
        AREA* pArea = db.GetArea(0, n);
        for (int j = 0; j < pArea->nJuncNum; j++) {
            const JUNCTION* pJunc = pArea->GetJunction(j);
            for (int k = 0; k < pJunc->pRule->nConnectedSegments; k++) {
                const PATHDESC* pd = pArea->GetPathDesc(pJunc, k);
                if (pd->GetDirection())
                    continue;
                std::vector<GEOCOORD> line = {pJunc->gc_Pos};
                AREAGFXDESC* pGfx = db.GetGfxArea(0, pd->nSegmentId >> 16);
                const GFXSHAPE* pShape = pGfx->GetShape(int(pd->nSegmentId & 0xFFFF));
                GEOCOORD p = pJunc->gc_Pos;
                for (DWORD i = 0; i < pShape->nPoints; i++) {
                    const GFXPOINT* d = pGfx->GetPoint(pShape->nFirst + i);
                    p.Add(64 * d->dx, 64 * d->dy);
                    line.push_back(p);
                }
                db.ReleaseObject(pGfx);
                line.push_back(JunctionPosition(db, pd->GetOtherEnd()));
                pWorld->aPolylines.push_back(line);
            }
        }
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
