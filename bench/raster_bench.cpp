// Filling map-like polygons into RGB565 targets of the two screen sizes: the vector layer with
// its rasterizer (anti-aliased, solid, and the map view's even-odd rule with gamma 1.3) and the
// scanline span filler, beside a plain memset of the same buffer as the floor.
#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"
#include "lumora/modules/layers/2dvector/zqrenderbuf.h"

#include <benchmark/benchmark.h>
#ifdef ZQ_BENCH_CAIRO
#include <cairo.h>
#endif

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

// Times the fill modes of the vector layer on a repeatable set of random polygons. The layer
// benchmarks build a TARGET, which ties the layer and its renderers to one pixel buffer, count the
// covered pixels once outside the timed loop, then time FillAll and pass the count to Report.
// CountPixels borrows the layer's anti-aliasing slot for a counting renderer and puts the old one
// back. The cairo benchmarks draw polygons from the same generator, so their polygon rates can be
// set beside the layer's.
const int POLYGONS = 300;

struct POLYGON {
    // aX[i] and aY[i] are one vertex, in 1/256 pixel: 10.5 pixels is stored as 2688. The last
    // vertex doesn't repeat the first, so whoever draws the polygon has to close it.
    std::vector<int> aX, aY; // 24.8
};

// Blobs of 10 to 200 vertices around random centres, a few pixels to a third of the screen
// across, some reaching past the edges: the mix of areas, blocks and parks of a city map.
std::vector<POLYGON> MakePolygons(int nWidth, int nHeight)
{
    // The fixed seed gives the same polygons on each call with the same size, which makes the
    // modes and cairo comparable.
    std::mt19937 rng(2006);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<POLYGON> aPolygons(POLYGONS);
    for (POLYGON& p : aPolygons) {
        const int nVertices = 10 + int(rng() % 191);
        const double cx = unit(rng) * nWidth, cy = unit(rng) * nHeight;
        // Cubing favours small blobs: on a 480 pixel wide target a draw of 0.5 gives 4 + 0.125 *
        // 160 = 24 pixels, while the largest come close to 164.
        const double r = 4 + std::pow(unit(rng), 3) * nWidth / 3;
        for (int i = 0; i < nVertices; i++) {
            // The angles rise evenly through one turn and just the radius varies, between 0.6 and
            // 1.0 of r. The outline therefore doesn't cross itself, and the winding and even-odd
            // rules fill the same area.
            const double a = 2 * M_PI * i / nVertices;
            const double rr = r * (0.6 + 0.4 * unit(rng));
            p.aX.push_back(int((cx + rr * std::cos(a)) * 256));
            p.aY.push_back(int((cy + rr * std::sin(a)) * 256));
        }
    }
    return aPolygons;
}

// Counts the pixels the rasterizer hands out (to report pixels per second).
class COUNTER : public ZQRENDERER
{
public:
    using ZQRENDERER::ZQRENDERER;
    int64_t nPixels = 0;

protected:
    // Adds the span length and writes no pixel. A pixel the edge covers in part counts as a whole
    // one.
    void Span(ZQPIXEL*, int, int, int n, const BYTE*, const ZQFILLCOLOR&) override { nPixels += n; }
};

// The renderers point to renderBuf, which points into aPixels, and the layer points to them all,
// so a TARGET must not be copied or moved. The members are initialised in the order declared here,
// so aPixels has to stay ahead of renderBuf, and renderBuf ahead of the renderers.
struct TARGET {
    int nWidth, nHeight;
    std::vector<ZQPIXEL> aPixels;
    ZQRENDERBUF renderBuf;
    ZQSPANRENDERER solid, aa, alpha, aa2;
    ZQPATTERNRENDERER texture, textureAA;
    ZQVECTORLAYER layer;
    std::vector<POLYGON> aPolygons;

    TARGET(int w, int h)
        : nWidth(w), nHeight(h), aPixels(size_t(w) * h), renderBuf(aPixels.data(), w, h, w * 2),
          solid(&renderBuf, ZQSPAN_SOLID), aa(&renderBuf, ZQSPAN_COVERBLEND),
          alpha(&renderBuf, ZQSPAN_ALPHABLEND), aa2(&renderBuf, ZQSPAN_COVERBLEND),
          texture(&renderBuf, ZQPATTERN_COPY), textureAA(&renderBuf, ZQPATTERN_BLEND),
          aPolygons(MakePolygons(w, h))
    {
        layer.SetSize(w, h);
        layer.pRenderBuf = &renderBuf;
        // Copied slot by slot into layer.pRenderers, which is indexed by the ZQRENDERER_
        // constants, so the order here must follow theirs. A missing entry would become a null
        // pointer.
        ZQRENDERER* aRenderers[ZQRENDERER_COUNT] = {&solid,   &aa,    &textureAA,
                                                    &texture, &alpha, &aa2};
        for (int i = 0; i < ZQRENDERER_COUNT; i++)
            layer.pRenderers[i] = aRenderers[i];
    }

    // Draws the whole set once in the given mode. The colour restarts at 0 on each call, so every
    // iteration paints the same picture; the first polygon gets 37, 111 and 259 & 255 = 3.
    void FillAll(int nMode)
    {
        layer.SetFillMode(nMode);
        int nColor = 0;
        for (const POLYGON& p : aPolygons) {
            layer.NewPath();
            layer.MoveToSub(p.aX[0], p.aY[0]);
            for (size_t i = 1; i < p.aX.size(); i++)
                layer.LineToSub(p.aX[i], p.aY[i]);
            // Closes the outline by a line back to the first vertex.
            layer.LineToSub(p.aX[0], p.aY[0]);
            nColor += 37;
            layer.Fill(nColor & 255, (nColor * 3) & 255, (nColor * 7) & 255, 160, ZQTEXTURE_NONE);
        }
    }

    int64_t CountPixels(int nMode)
    {
        COUNTER counter(&renderBuf);
        ZQRENDERER* pSaved = layer.pRenderers[ZQRENDERER_AA];
        layer.pRenderers[ZQRENDERER_AA] = &counter;
        // The counter sits in the anti-aliasing slot, so solid mode is counted through
        // anti-aliased filling instead.
        FillAll(nMode == ZQFILLMODE_SOLID ? ZQFILLMODE_AA : nMode);
        // counter is a local object; without this the layer would keep a dangling pointer.
        layer.pRenderers[ZQRENDERER_AA] = pSaved;
        return counter.nPixels;
    }
};

void Report(benchmark::State& state, int64_t nPixels)
{
    // Call this after the timed loop: the count for one iteration is multiplied by the iterations
    // run, and kIsRate divides by the measured time. For instance, 300 polygons in 1000 iterations
    // taking 0.5 s give 600,000 a second.
    state.counters["pixels/s"] = benchmark::Counter(double(nPixels) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["polygons/s"] = benchmark::Counter(double(POLYGONS) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_FillAntiAliased(benchmark::State& state)
{
    TARGET target(int(state.range(0)), int(state.range(1)));
    const int64_t nPixels = target.CountPixels(ZQFILLMODE_AA);
    for (auto _ : state) {
        target.FillAll(ZQFILLMODE_AA);
        benchmark::DoNotOptimize(target.aPixels.data());
    }
    Report(state, nPixels);
}

void BM_FillMapStyle(benchmark::State& state)
{
    TARGET target(int(state.range(0)), int(state.range(1)));
    // Set before counting, so that the count and the timed fills use the same rule and gamma.
    target.layer.SetGammaEvenOdd();
    const int64_t nPixels = target.CountPixels(ZQFILLMODE_AA);
    for (auto _ : state) {
        target.FillAll(ZQFILLMODE_AA);
        benchmark::DoNotOptimize(target.aPixels.data());
    }
    Report(state, nPixels);
}

void BM_FillSolid(benchmark::State& state)
{
    TARGET target(int(state.range(0)), int(state.range(1)));
    const int64_t nPixels = target.CountPixels(ZQFILLMODE_SOLID);
    for (auto _ : state) {
        target.FillAll(ZQFILLMODE_SOLID);
        benchmark::DoNotOptimize(target.aPixels.data());
    }
    Report(state, nPixels);
}

void BM_FillAlpha(benchmark::State& state)
{
    TARGET target(int(state.range(0)), int(state.range(1)));
    // Counted in anti-aliased mode, where the counter is installed, while the loop below fills in
    // alpha mode.
    const int64_t nPixels = target.CountPixels(ZQFILLMODE_AA);
    for (auto _ : state) {
        target.FillAll(ZQFILLMODE_ALPHA);
        benchmark::DoNotOptimize(target.aPixels.data());
    }
    Report(state, nPixels);
}

void BM_SpanFiller(benchmark::State& state)
{
    TARGET target(int(state.range(0)), int(state.range(1)));
    const int64_t nPixels = target.CountPixels(ZQFILLMODE_AA); // about the same area
    for (auto _ : state) {
        target.FillAll(ZQFILLMODE_POLYLINE | ZQSPANFILL_SOLID_AA);
        benchmark::DoNotOptimize(target.aPixels.data());
    }
    Report(state, nPixels);
}

// The floor: clearing the whole target once.
void BM_MemsetFloor(benchmark::State& state)
{
    const size_t nPixels = size_t(state.range(0)) * size_t(state.range(1));
    std::vector<ZQPIXEL> aPixels(nPixels);
    int nValue = 0;
    for (auto _ : state) {
        // The fill byte changes with each iteration, so no pass writes what is already there.
        memset(aPixels.data(), ++nValue & 0xFF, nPixels * sizeof(ZQPIXEL));
        benchmark::DoNotOptimize(aPixels.data());
    }
    state.counters["pixels/s"] = benchmark::Counter(double(nPixels) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

#ifdef ZQ_BENCH_CAIRO
// The same polygons through cairo on an RGB16_565 image surface, with its default
// anti-aliasing and without (the peer of the solid mode).
void CairoFill(benchmark::State& state, cairo_antialias_t eAntialias)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<POLYGON> aPolygons = MakePolygons(w, h);
    cairo_surface_t* pSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, w, h);
    cairo_t* cr = cairo_create(pSurface);
    cairo_set_antialias(cr, eAntialias);
    // Matches the layer's area under either rule, since the blobs don't cross themselves.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (auto _ : state) {
        int nColor = 0;
        for (const POLYGON& p : aPolygons) {
            // Cairo takes pixels as doubles, so the 24.8 values are divided by 256.
            cairo_move_to(cr, p.aX[0] / 256.0, p.aY[0] / 256.0);
            for (size_t i = 1; i < p.aX.size(); i++)
                cairo_line_to(cr, p.aX[i] / 256.0, p.aY[i] / 256.0);
            cairo_close_path(cr);
            nColor += 37;
            // An opaque colour: the alpha of 160 that FillAll passes has no counterpart here.
            cairo_set_source_rgb(cr, (nColor & 255) / 255.0, ((nColor * 3) & 255) / 255.0,
                                 ((nColor * 7) & 255) / 255.0);
            // Filling also clears the path, so the next polygon starts afresh.
            cairo_fill(cr);
        }
        // Cairo requires a flush before the surface's pixels are read directly.
        cairo_surface_flush(pSurface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(pSurface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(pSurface);
    // No pixel rate is given, as nothing here counts the covered pixels.
    state.counters["polygons/s"] = benchmark::Counter(double(POLYGONS) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_CairoAntiAliased(benchmark::State& state)
{
    CairoFill(state, CAIRO_ANTIALIAS_DEFAULT);
}

void BM_CairoSolid(benchmark::State& state)
{
    CairoFill(state, CAIRO_ANTIALIAS_NONE);
}
#endif

// Begins without an arrow because it is used after one. Each benchmark using it runs at both sizes
// and reports in microseconds.
#define SCREEN_SIZES Args({480, 272})->Args({800, 480})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_FillAntiAliased)->SCREEN_SIZES;
BENCHMARK(BM_FillMapStyle)->SCREEN_SIZES;
BENCHMARK(BM_FillSolid)->SCREEN_SIZES;
BENCHMARK(BM_FillAlpha)->SCREEN_SIZES;
BENCHMARK(BM_SpanFiller)->SCREEN_SIZES;
BENCHMARK(BM_MemsetFloor)->SCREEN_SIZES;
#ifdef ZQ_BENCH_CAIRO
BENCHMARK(BM_CairoAntiAliased)->SCREEN_SIZES;
BENCHMARK(BM_CairoSolid)->SCREEN_SIZES;
#endif

} // namespace

BENCHMARK_MAIN();
