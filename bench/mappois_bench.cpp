// The map POIs at the cursor on the demo map at Vaduz, 800 x 480: RefreshItemsAtCursor at the
// Vaduz place node (scales 100 and 400), which asks each map's POI layer for the road areas
// of its levels that meet the cursor's square, beside a brute-force scan of every POI of every
// road area of levels 0 to 3 of the same maps for the same square and shown types; and the
// enumeration alone (CollectMapPois, without making the items) beside the same scan.
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/poilayer.h"
#include "gpslib/visuals/maplayer/poiview.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "tests/tools/mapviewhost.h"

#include <benchmark/benchmark.h>

#include <cmath>

MAPVIEWHOST& CityViewHost();

namespace
{

const ZQPOINT VADUZ(int32_t(std::lround(9.5227962 * 8388608)),
                    int32_t(std::lround(47.1392862 * 8388608)));

ZQMAPLAYER* AtVaduz(int nScale)
{
    ZQMAPLAYER* m = CityViewHost().pMap;
    m->SetViewMode(MAPVIEW_2D);
    m->SetZoom(nScale, 0, 0);
    m->gcCursor = VADUZ;
    return m;
}

void ItemsAtCursor(benchmark::State& state)
{
    ZQMAPLAYER* m = AtVaduz(int(state.range(0)));
    for (auto _ : state)
        m->RefreshItemsAtCursor();
    state.counters["items"] = m->lItemsAtCursor.GetCount();
}

// The enumeration alone: the same square through each map's POI layer, without the items.
void CollectAtCursor(benchmark::State& state)
{
    ZQMAPLAYER* m = AtVaduz(int(state.range(0)));
    const int nHalf = m->nScale * 32 / 128;
    GEOPROJ proj;
    proj.SetOrigin(VADUZ.x, VADUZ.y);
    GEOCOORD nw, se;
    proj.FromMeters(-nHalf, nHalf, &nw);
    proj.FromMeters(nHalf, -nHalf, &se);
    valuelistof<MAPPOIHIT> lHits;
    for (auto _ : state) {
        lHits.Clear();
        for (int f = 0; f < theGeoDB->lDBFiles.GetCount(); f++) {
            POILAYER layer;
            if (theGeoDB->lDBFiles[f]->GetPoiLayer(m->nScale, &layer))
                CollectMapPois(theGeoDB->lDBFiles[f], layer, nw, se, &lHits);
        }
    }
    state.counters["items"] = lHits.GetCount();
}

// Every POI of every road area of levels 0 to 3, tested against the same square and types.
void BruteForcePois(benchmark::State& state)
{
    ZQMAPLAYER* m = AtVaduz(int(state.range(0)));
    const int nHalf = m->nScale * 32 / 128;
    GEOPROJ proj;
    proj.SetOrigin(VADUZ.x, VADUZ.y);
    GEOCOORD nw, se;
    proj.FromMeters(-nHalf, nHalf, &nw);
    proj.FromMeters(nHalf, -nHalf, &se);
    int nFound = 0;
    for (auto _ : state) {
        nFound = 0;
        for (int f = 0; f < theGeoDB->lDBFiles.GetCount(); f++) {
            DBFile* pFile = theGeoDB->lDBFiles[f];
            POILAYER layer;
            if (!pFile->GetPoiLayer(m->nScale, &layer))
                continue;
            DECODEHELPER* pHelper = theGeoDB->GetDecodeHelper(f);
            const DWORD nLast = pHelper->anLevelEnd[POILAYER_LEVELS - 1];
            theGeoDB->ReleaseObject(pHelper);
            for (DWORD a = 1; a <= nLast; a++) {
                AREAGFXDESC* pGfx = theGeoDB->GetGfxArea(f, a);
                for (int i = 0; pGfx && i < pGfx->GetPoiCount(); i++) {
                    const GFXPOI* p = pGfx->GetPoi(i);
                    nFound += p->nGroupId != POIGROUP_NODATA && p->x >= nw.gpHorizontal &&
                              p->x <= se.gpHorizontal && p->y <= nw.gpVertical &&
                              p->y >= se.gpVertical && layer.ShowsType(p->nGroupId, p->nSubGroup);
                }
                if (pGfx)
                    theGeoDB->ReleaseObject(pGfx);
            }
        }
        benchmark::DoNotOptimize(nFound);
    }
    state.counters["items"] = nFound;
}

BENCHMARK(ItemsAtCursor)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(CollectAtCursor)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BruteForcePois)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

} // namespace
