// Whole map frames of the demo map at Vaduz, 800 x 480, scale 400, 2D, on one core: a moving
// frame and a still frame drawn to completion, with the object cache warm and cold, each beside
// one memcpy of the frame in the same run; and where the time goes: the full-frame passes
// alone (background), with the areas, with the roads.
#include "gpslib/geodb/geodb.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "src/main/mainview.h"
#include "tests/tools/mapviewhost.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

const int FW = 800, FH = 480;

struct FRAMESTAGE {
    MAPVIEWHOST host;
    ZQMAPLAYER* pMap = nullptr;
    MAPRENDERER* apSaved[RENDERER_NUM] = {};
    std::vector<ZQPIXEL> aFrom, aTo;
    int nNudge = 0;

    FRAMESTAGE() : aFrom(size_t(FW) * FH, 0x8410), aTo(size_t(FW) * FH, 0)
    {
        if (!host.Start(ZQ_APP_DIR, ZQ_DEMO_MAP, FW, FH))
            abort();
        pMap = host.pMap;
        pMap->gcCenter.Set(int32_t(std::lround(9.5227962 * 8388608)),
                           int32_t(std::lround(47.1392862 * 8388608)));
        pMap->SetZoom(400, 0, 0);
        pMap->UpdateView();
        pMap->Refresh(0);
        host.PaintUntilComplete();
        for (int i = 0; i < RENDERER_NUM; i++)
            apSaved[i] = pMap->apRenderers[i];
    }
    // Only these content renderers take part (the background always does).
    void Use(bool bAreas, bool bRoads)
    {
        pMap->apRenderers[RENDERER_GROUND] = bAreas ? apSaved[RENDERER_GROUND] : nullptr;
        pMap->apRenderers[RENDERER_WIREFRAME] = bRoads ? apSaved[RENDERER_WIREFRAME] : nullptr;
    }
    // A moving frame: the centre nudged by a map unit, drawn quickly.
    void Moving()
    {
        pMap->gcCenter.x += (nNudge++ & 1) ? -1 : 1;
        pMap->Refresh(0);
        host.Paint();
    }
    // A still frame: the same camera again, drawn and refined to completion.
    void Still()
    {
        pMap->Refresh(0);
        host.PaintUntilComplete();
    }
};

FRAMESTAGE& FrameStage()
{
    static FRAMESTAGE stage;
    return stage;
}

void FrameCopy(benchmark::State& state)
{
    FRAMESTAGE& s = FrameStage();
    for (auto _ : state) {
        memcpy(s.aTo.data(), s.aFrom.data(), s.aFrom.size() * sizeof(ZQPIXEL));
        benchmark::DoNotOptimize(s.aTo.data());
    }
}

void Frame(benchmark::State& state, bool bStill, bool bCold, bool bAreas, bool bRoads)
{
    FRAMESTAGE& s = FrameStage();
    s.Use(bAreas, bRoads);
    for (auto _ : state) {
        if (bCold) {
            state.PauseTiming();
            theGeoDB->PurgeCache();
            state.ResumeTiming();
        }
        if (bStill)
            s.Still();
        else
            s.Moving();
    }
    s.Use(true, true);
}

BENCHMARK(FrameCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Moving_Warm, false, false, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Moving_Cold, false, true, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Still_Warm, true, false, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Still_Cold, true, true, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Still_PassesOnly, true, false, false, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Still_Areas, true, false, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Still_Roads, true, false, false, true)->Unit(benchmark::kMicrosecond);

} // namespace
