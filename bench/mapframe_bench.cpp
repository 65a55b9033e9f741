// The map view's frame work at 800 x 480, each beside its floor in the same run: a paint that
// only shows the last frame (frame copy and scale bar), the block fill, the mask's softening
// and outline passes at 0, 10 and 50 % cover, and the haze band, beside one memcpy of the
// frame; thick lines and Wu lines per pixel drawn, beside a memset of as many pixels.
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/mapvector.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{

// A frame is 800 x 480 = 384,000 pixels.
const int W = 800, H = 480, N = W * H;

// One stage serves all benchmarks, so the target, mask, pen and horizon that one sets are still
// there for the next. A benchmark must set up whatever it depends on before its loop.
struct STAGE {
    ZQUISCREEN* pScreen;
    ZQMAPLAYER* pLayer;
    std::vector<ZQPIXEL> aWindow, aSource;

    STAGE() : aWindow(N, 0), aSource(N, 0x8410)
    {
        ZQInitMathTables();
        ResetMapViewState();
        CreateAppGlobals();
        pScreen = new ZQUISCREEN(nullptr, nullptr, "bench");
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
        // Without these two sprites the paint has less to draw than a full view would. The
        // pointers are cleared so that the layer does not use the deleted objects.
        delete pLayer->pCircleSprite;
        delete pLayer->pNorthLockSprite;
        pLayer->pCircleSprite = pLayer->pNorthLockSprite = nullptr;
        // The size comes before the fill, which writes N pixels and needs a front frame that
        // large.
        pLayer->SetSize(W, H);
        ZQPIXEL* pFront = ZQMAPLAYER::FramePixels(pLayer->pFrontFrame);
        std::fill(pFront, pFront + N, 0x8410);
        // With no request pending and the frame marked complete, Render has a finished frame to
        // show and nothing to wait for. PaintWithoutRequest depends on these two flags.
        pLayer->bFrameRequested = 0;
        pLayer->bFrameComplete = 1;
        pLayer->nScale = 3000;
    }
    ZQPIXEL* Back()
    {
        ZQPIXEL* p = ZQMAPLAYER::FramePixels(pLayer->pBackFrame);
        // Drawing goes to the layer's target, so the benchmarks that draw call this first. The
        // stride counts pixels, not bytes.
        pLayer->pTargetPixels = p;
        pLayer->nTargetStride = W;
        return p;
    }
    // About nPercent of the cells set, in 8 x 8 blocks of fill ringed by outline.
    void Cover(int nPercent)
    {
        // The flag is lowered before the clear, here and in ThickLines, so that the mask is not
        // taken for one already cleared.
        pLayer->bMaskCleared = 0;
        pLayer->ClearPixelMask();
        // The fixed seed gives the same blocks on every run, which keeps the figures comparable.
        std::mt19937 rng(50);
        // 10 % gives 384,000 * 10 / 100 / 64 = 600 blocks and 50 % gives 3,000. Blocks may
        // overlap, so the real cover can be lower than the percentage.
        const int nBlocks = N * nPercent / 100 / 64;
        for (int b = 0; b < nBlocks; b++) {
            // The corner is at most 791, so the block's last column is 798 and stays inside the
            // frame; the rows are limited the same way.
            const int x = int(rng() % (W - 8)), y = int(rng() % (H - 8));
            for (int j = 0; j < 8; j++)
                for (int i = 0; i < 8; i++) {
                    // Of the 64 cells in a block, 28 form the outline and 36 the fill.
                    const bool bRing = i == 0 || j == 0 || i == 7 || j == 7;
                    if (bRing)
                        pLayer->PlotOutline(x + i, y + j, 0);
                    else
                        pLayer->PlotFill(x + i, y + j, 0xFFFF);
                }
        }
    }
};

STAGE& Stage()
{
    // Built on the first call. The benchmarks call this ahead of their timed loops, so the set-up
    // is not measured.
    static STAGE stage;
    return stage;
}

void FrameCopyFloor(benchmark::State& state)
{
    STAGE& s = Stage();
    for (auto _ : state) {
        memcpy(s.aWindow.data(), s.aSource.data(), N * sizeof(ZQPIXEL));
        // Makes the compiler treat the written memory as read, so the copy cannot be dropped or
        // merged across iterations.
        benchmark::ClobberMemory();
    }
}

void PaintWithoutRequest(benchmark::State& state)
{
    STAGE& s = Stage();
    // The row length here is in bytes, 800 * 2 = 1,600, unlike the layer's own stride in pixels.
    ZQPAINTDATA paint = {16, 2, W * 2, s.aWindow.data(), {0, 0, W, H}};
    for (auto _ : state) {
        s.pLayer->Render(&paint);
        benchmark::ClobberMemory();
    }
}

void FillBlocksFrame(benchmark::State& state)
{
    STAGE& s = Stage();
    ZQPIXEL* p = s.Back();
    // The last argument counts blocks of FILLBLOCK_PIXELS, not pixels.
    for (auto _ : state) {
        FillBlocks(p, 0x1234, N / FILLBLOCK_PIXELS);
        benchmark::ClobberMemory();
    }
}

void SoftenMaskEdges(benchmark::State& state)
{
    STAGE& s = Stage();
    s.Back();
    // The cover is plotted once, before the timing. From the second iteration on, the pass works
    // on what the pass before it left; OutlineMask is set up the same way.
    s.Cover(int(state.range(0)));
    for (auto _ : state) {
        s.pLayer->SoftenMaskEdges();
        benchmark::ClobberMemory();
    }
}

void OutlineMask(benchmark::State& state)
{
    STAGE& s = Stage();
    s.Back();
    s.Cover(int(state.range(0)));
    for (auto _ : state) {
        s.pLayer->OutlineMask(0x0000);
        benchmark::ClobberMemory();
    }
}

void HazeBand(benchmark::State& state)
{
    STAGE& s = Stage();
    s.Back();
    s.pLayer->nHorizon = -H / 2; // the band from the top row down 200 rows
    s.pLayer->dTiltRad = 0;
    for (auto _ : state) {
        s.pLayer->apRenderers[RENDERER_HAZE]->Draw(nullptr);
        benchmark::ClobberMemory();
    }
}

// Lines across the frame; the items are the pixels along them.
const int LINES = 200;

void PixelFloor(benchmark::State& state)
{
    STAGE& s = Stage();
    // 200 lines of 760 pixels are 152,000 pixels, one memset at argument 1. At 6 they are 912,000,
    // more than the buffer holds, so the loop splits them into 384,000, 384,000 and 144,000.
    const int64_t nPixels = int64_t(LINES) * (W - 40) * state.range(0);
    for (auto _ : state) {
        for (int64_t n = nPixels; n > 0; n -= N)
            memset(s.aWindow.data(), 0x5A, size_t(std::min<int64_t>(n, N)) * sizeof(ZQPIXEL));
        benchmark::ClobberMemory();
    }
    // The argument is left out of the item count, as in ThickLines, so both report per pixel of
    // line length and can be compared at the same argument.
    state.SetItemsProcessed(state.iterations() * LINES * (W - 40));
}

void ThickLines(benchmark::State& state)
{
    STAGE& s = Stage();
    s.Back();
    const int nType = int(state.range(0));
    for (auto _ : state) {
        // The mask is cleared inside the timed loop, so that each iteration draws on an empty
        // mask; the figure therefore includes the clear.
        s.pLayer->bMaskCleared = 0;
        s.pLayer->ClearPixelMask();
        // The last line, i = 199, runs from row 418 to row 438, so the set stays within the 480
        // rows.
        for (int i = 0; i < LINES; i++)
            s.pLayer->DrawThickLine(20, 20 + i * 2, W - 20, 40 + i * 2, nType, 0xFFE0, 0x8410);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * LINES * (W - 40));
}

void WuLines(benchmark::State& state)
{
    STAGE& s = Stage();
    s.Back();
    SetPen(s.pLayer, 0x001F, 1, 0);
    for (auto _ : state) {
        for (int i = 0; i < LINES; i++) {
            // Pen coordinates are in 1/256 of a pixel. The added 40 and 200 put the ends at
            // fractions of about 0.16 and 0.78, so the lines do not lie on whole rows.
            PenMoveTo(s.pLayer, 20 * 256, (20 + i * 2) * 256 + 40);
            PenLineTo(s.pLayer, (W - 20) * 256, (60 + i * 2) * 256 + 200);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * LINES * (W - 40));
}

} // namespace

BENCHMARK(FrameCopyFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(PaintWithoutRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(FillBlocksFrame)->Unit(benchmark::kMicrosecond);
// The arguments are the percentages given to Cover; 0 shows what the pass costs on an empty mask.
BENCHMARK(SoftenMaskEdges)->Arg(0)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(OutlineMask)->Arg(0)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(HazeBand)->Unit(benchmark::kMicrosecond);
// The floor takes the same arguments, 1 and 6, as ThickLines below, so each line type has its own
// floor.
BENCHMARK(PixelFloor)->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond);
BENCHMARK(ThickLines)->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond);
BENCHMARK(WuLines)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
