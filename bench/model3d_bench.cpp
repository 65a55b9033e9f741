// The 3D models' share of a map frame: a moving 3D frame of the demo map at Vaduz, 800 x 480,
// scale 400, with 50 landmark models in view (the demo castle and 49 more around it), beside
// the same frame without the model renderer; and the model renderer's per-frame depth clear
// beside a memset of the same depth rows. Only the ratios mean anything on a shared machine.
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/modelrenderer.h"
#include "tests/tools/mapviewhost.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

const int MW = 800, MH = 480;

struct MODELSTAGE {
    MAPVIEWHOST host;
    ZQMAPLAYER* pMap = nullptr;
    MODEL3DRENDERER* pModels = nullptr;
    int nNudge = 0;

    MODELSTAGE()
    {
        host.bModels = true;
        if (!host.Start(ZQ_APP_DIR, ZQ_DEMO_MAP, MW, MH))
            abort();
        pMap = host.pMap;
        pModels = dynamic_cast<MODEL3DRENDERER*>(pMap->apRenderers[RENDERER_MODEL3D]);
        if (!pModels || pModels->lTempModels.empty())
            abort();
        const int32_t x0 = int32_t(std::lround(9.5227962 * 8388608));
        const int32_t y0 = int32_t(std::lround(47.1392862 * 8388608));
        const char* aszModel[3] = {"castle.g3d", "castle.g3d", "castle.g3d"};
        const int32_t anDist[3] = {20 << 16, 50 << 16, 120 << 16};
        // 7 x 7 castles 150 m apart north of the centre, where the 3D view looks.
        for (int i = 0; i < 49; i++) {
            int32_t x = x0 + (i % 7 - 3) * 20000, y = y0 + (i / 7) * 12000;
            if (KMLMODEL* p = pModels->MakeModel(aszModel, anDist, x, y, int16_t(i * 37)))
                pModels->lTempModels.push_back(p);
        }
        pMap->SetViewMode(MAPVIEW_3D);
        pMap->gcCenter.Set(x0, y0);
        pMap->SetZoom(400, 0, 0);
        pMap->UpdateView();
        pMap->Refresh(0);
        host.Paint();
    }
    void Moving()
    {
        pMap->gcCenter.x += (nNudge++ & 1) ? -1 : 1;
        pMap->Refresh(0);
        host.Paint();
    }
};

MODELSTAGE& Stage()
{
    static MODELSTAGE stage;
    return stage;
}

void BM_Frame3DWith50Models(benchmark::State& state)
{
    MODELSTAGE& s = Stage();
    s.pMap->apRenderers[RENDERER_MODEL3D] = s.pModels;
    for (auto _ : state)
        s.Moving();
}
BENCHMARK(BM_Frame3DWith50Models)->Unit(benchmark::kMillisecond);

void BM_Frame3DWithoutModels(benchmark::State& state)
{
    MODELSTAGE& s = Stage();
    s.pMap->apRenderers[RENDERER_MODEL3D] = nullptr;
    for (auto _ : state)
        s.Moving();
    s.pMap->apRenderers[RENDERER_MODEL3D] = s.pModels;
}
BENCHMARK(BM_Frame3DWithoutModels)->Unit(benchmark::kMillisecond);

void BM_ModelDepthClear(benchmark::State& state)
{
    ZQ3DCAMERA* pCam = Stage().pModels->pCamera;
    for (auto _ : state) {
        pCam->ClearViewport();
        benchmark::DoNotOptimize(pCam->Target.pDepth[0]);
    }
}
BENCHMARK(BM_ModelDepthClear)->Unit(benchmark::kMicrosecond);

void BM_ModelDepthMemset(benchmark::State& state)
{
    ZQ3DCAMERA* pCam = Stage().pModels->pCamera;
    size_t n = size_t(pCam->Target.nPitch) * size_t(pCam->nViewBottom - pCam->nViewTop);
    for (auto _ : state) {
        memset(pCam->Target.pDepth + size_t(pCam->nViewTop) * pCam->Target.nPitch, 0xFF, n * 2);
        benchmark::DoNotOptimize(pCam->Target.pDepth[0]);
    }
}
BENCHMARK(BM_ModelDepthMemset)->Unit(benchmark::kMicrosecond);

} // namespace
