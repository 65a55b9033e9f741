// The map view's per-point conversions over a million points: map to screen in the 2D and the
// 3D view and screen to map, and the clip region's classification of 100-node polygons, each
// beside a plain pass over the same array (the floor: reading the points and summing them).
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer_render_3dmath.h"
#include "lumora/base/tools/zqfixed.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

const int POINTS = 1000000;
const int MESH_NODES = 100;
const int32_t DEG = 8388608;

// A camera over Vaduz at street scale, 240 x 320.
struct STAGE {
    ZQMAPCAMERA cam;
    std::vector<ZQPOINT> aMap;    // map points around the centre, most of them on the screen
    std::vector<ZQPOINT> aScreen; // screen offsets from the middle
    std::vector<MeshNode> aNodes; // polygons of MESH_NODES nodes, one after another

    STAGE()
    {
        ZQInitMathTables();
        cam.nLayerWidth = 240;
        cam.nLayerHeight = 320;
        cam.gcCenter.Set(int32_t(9.52 * DEG), int32_t(47.14 * DEG));
        cam.nRotation = 300;
        std::mt19937 rng(49);
        std::uniform_int_distribution<int32_t> spread(-60000, 60000);
        for (int i = 0; i < POINTS; i++)
            aMap.push_back({cam.gcCenter.x + spread(rng), cam.gcCenter.y + spread(rng)});
        for (int i = 0; i < POINTS; i++)
            aScreen.push_back({int32_t(rng() % 240) - 120, int32_t(rng() % 320) - 160});
        // Rings around random centres, some inside the view, some across it, most outside.
        std::uniform_int_distribution<int32_t> place(-400000, 400000);
        for (int p = 0; p < POINTS / MESH_NODES; p++) {
            int32_t cx = cam.gcCenter.x + place(rng), cy = cam.gcCenter.y + place(rng);
            int32_t r = 2000 + int32_t(rng() % 60000);
            for (int i = 0; i < MESH_NODES; i++) {
                double a = 6.283185307179586 * i / MESH_NODES;
                aNodes.push_back(
                    {cx + int32_t(r * std::cos(a)), cy + int32_t(r * std::sin(a)), 0, 0, {0, 0}});
            }
        }
    }
    void View(int nMode)
    {
        cam.SetViewMode(nMode);
        cam.ComputeCameraFactors();
        cam.UpdateView();
    }
};

STAGE& Stage()
{
    static STAGE stage;
    return stage;
}

void Floor(benchmark::State& state)
{
    STAGE& s = Stage();
    for (auto _ : state) {
        int64_t nSum = 0;
        for (const ZQPOINT& p : s.aMap)
            nSum += p.x + p.y;
        benchmark::DoNotOptimize(nSum);
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}

void GeoToScreen24(benchmark::State& state, int nMode)
{
    STAGE& s = Stage();
    s.View(nMode);
    for (auto _ : state) {
        int64_t nSum = 0;
        for (const ZQPOINT& p : s.aMap) {
            int x, y;
            nSum += s.cam.GeoToScreen24(&x, &y, p.x, p.y) + x + y;
        }
        benchmark::DoNotOptimize(nSum);
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}

void GeoToScreen24In2D(benchmark::State& state)
{
    GeoToScreen24(state, MAPVIEW_2D);
}

void GeoToScreen24In3D(benchmark::State& state)
{
    GeoToScreen24(state, MAPVIEW_3D);
}

void ScreenToGeo2D(benchmark::State& state)
{
    STAGE& s = Stage();
    s.View(MAPVIEW_2D);
    for (auto _ : state) {
        int64_t nSum = 0;
        for (const ZQPOINT& d : s.aScreen) {
            ZQPOINT p;
            s.cam.ScreenToGeo(&p, d.x, d.y, s.cam.gcCenter.x, s.cam.gcCenter.y, nullptr);
            nSum += p.x + p.y;
        }
        benchmark::DoNotOptimize(nSum);
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}

void FloorNodes(benchmark::State& state)
{
    STAGE& s = Stage();
    for (auto _ : state) {
        int64_t nSum = 0;
        for (const MeshNode& n : s.aNodes)
            nSum += n.x + n.y;
        benchmark::DoNotOptimize(nSum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(s.aNodes.size()));
}

void ClassifyMesh(benchmark::State& state)
{
    STAGE& s = Stage();
    s.View(MAPVIEW_3D);
    ZQMAPCLIP& clip = s.cam.MapClip;
    // One polygon at a time in the mesh buffer, as the blitter hands them over.
    clip.PolyMesh.lPolynodes.SetAlloc(MESH_NODES);
    for (auto _ : state) {
        int nSum = 0;
        for (size_t p = 0; p < s.aNodes.size(); p += MESH_NODES) {
            clip.PolyMesh.lPolynodes.nCount = 0; // keeps the storage
            for (int i = 0; i < MESH_NODES; i++)
                clip.PolyMesh.lPolynodes.Add(s.aNodes[p + size_t(i)]);
            int nMask = 0;
            nSum += clip.ClassifyMesh(&nMask) + nMask;
        }
        benchmark::DoNotOptimize(nSum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(s.aNodes.size()));
}

} // namespace

BENCHMARK(Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(GeoToScreen24In2D)->Unit(benchmark::kMillisecond);
BENCHMARK(GeoToScreen24In3D)->Unit(benchmark::kMillisecond);
BENCHMARK(ScreenToGeo2D)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(ClassifyMesh)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
