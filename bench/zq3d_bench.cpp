// The software 3D engine over an 800 x 480 RGB565 frame: a few hundred triangles of turned
// cubes with a depth test, textured perspective-correct from a 64-texel texture and flat, drawn
// by our rasterizers (clipping and projection included) and by Mesa's llvmpipe through OSMesa on
// one thread with the same triangles, texture, nearest filtering and depth test; and beside our
// spans a memset of the frame and depth pixels they cover as the floor. Only the ratios mean
// anything on a shared machine.
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zq3d/model/3d/zq3dcamera.h"
#include "lumora/modules/zq3d/model/3d/zq3draster.h"
#include "tests/tools/scene3d.h"

#include <benchmark/benchmark.h>
#ifdef ZQ_BENCH_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

const int WIDTH = 800, HEIGHT = 480;
const int32_t BONE = 0x10000;
const int32_t NEAR_DIST = 0x2000;

// 8 x 5 cubes, turned differently, at depths 4 to 5.2: 480 triangles, about half facing the eye.
const SCENE3DMESH& Scene()
{
    static SCENE3DMESH mesh = [] {
        SCENE3DMESH quads;
        for (int row = 0; row < 5; row++)
            for (int col = 0; col < 8; col++)
                Scene3DAddCube(quads,
                               FXVEC(int32_t((col - 3.5) * 1.6 * BONE),
                                     int32_t((row - 2) * 1.6 * BONE),
                                     4 * BONE + ((col + row) % 3) * BONE * 6 / 10),
                               BONE * 6 / 10, 200 + 370 * col, 150 + 290 * row, 1);
        return Scene3DTriangles(quads);
    }();
    return mesh;
}

struct OURS {
    OURS() : cam(0, HEIGHT, 0, WIDTH, 0, 0, NEAR_DIST, WIDTH, 16), aFrame(size_t(WIDTH) * HEIGHT)
    {
        ZQInitMathTables();
        pTexture.reset(Scene3DTexture(6));
        cam.SetFrameBuffer(aFrame.data());
    }
    void Draw(ZQ3DRASTERIZER pfn)
    {
        memset(aFrame.data(), 0, aFrame.size() * 2);
        memset(cam.Target.pDepth, 0xFF, size_t(WIDTH) * (HEIGHT + 1) * 2);
        Scene3DDraw(Scene(), cam, pfn, pTexture.get());
    }
    // Pixels that hold a face after a frame.
    int64_t Covered()
    {
        int64_t n = 0;
        for (int i = 0; i < WIDTH * HEIGHT; i++)
            n += cam.Target.pDepth[i] != 0xFFFF;
        return n;
    }

    ZQ3DCAMERA cam;
    std::vector<ZQPIXEL> aFrame;
    std::unique_ptr<ZQ3DTEXTURE> pTexture;
};

OURS& Ours()
{
    static OURS ours;
    return ours;
}

void Report(benchmark::State& state, int64_t nPixels)
{
    state.counters["pixels"] = double(nPixels);
    state.counters["triangles/s"] = benchmark::Counter(
        double(Scene().aFaces.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OursTexPerspZ(benchmark::State& state)
{
    OURS& o = Ours();
    for (auto _ : state) {
        o.Draw(RasterTexPerspZ);
        benchmark::DoNotOptimize(o.aFrame.data());
    }
    Report(state, o.Covered());
}

void BM_OursFlatZ(benchmark::State& state)
{
    OURS& o = Ours();
    for (auto _ : state) {
        o.Draw(RasterFlatZ);
        benchmark::DoNotOptimize(o.aFrame.data());
    }
    Report(state, o.Covered());
}

// The floor: clearing the frame and the depth buffer as our frame does, then writing the frame
// and depth pixels the faces cover once each.
void BM_MemsetFloor(benchmark::State& state)
{
    OURS& o = Ours();
    o.Draw(RasterTexPerspZ);
    int64_t nCovered = o.Covered();
    std::vector<ZQPIXEL> aFrame(size_t(WIDTH) * HEIGHT);
    std::vector<WORD> aDepth(size_t(WIDTH) * (HEIGHT + 1));
    for (auto _ : state) {
        memset(aFrame.data(), 0, aFrame.size() * 2);
        memset(aDepth.data(), 0xFF, aDepth.size() * 2);
        memset(aFrame.data(), 0x5A, size_t(nCovered) * 2);
        memset(aDepth.data(), 0x12, size_t(nCovered) * 2);
        benchmark::DoNotOptimize(aFrame.data());
        benchmark::DoNotOptimize(aDepth.data());
    }
    Report(state, nCovered);
}

#ifdef ZQ_BENCH_OSMESA
// Mesa with the same triangles: our camera space (y down, z ahead) turned into GL's eye space,
// a frustum that maps x/z = 1 to 256 pixels from the centre, nearest texels, GL_LESS depth.
struct MESA {
    MESA() : aFrame(size_t(WIDTH) * HEIGHT)
    {
        ctx = OSMesaCreateContextExt(OSMESA_RGB_565, 16, 0, 0, nullptr);
        if (!ctx || !OSMesaMakeCurrent(ctx, aFrame.data(), GL_UNSIGNED_SHORT_5_6_5, WIDTH, HEIGHT))
            return;
        bReady = true;
        glViewport(0, 0, WIDTH, HEIGHT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        double n = NEAR_DIST / 65536.0;
        glFrustum(-n * WIDTH / 2 / 256, n * WIDTH / 2 / 256, -n * HEIGHT / 2 / 256,
                  n * HEIGHT / 2 / 256, n, 64.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
        std::unique_ptr<ZQ3DTEXTURE> pTex(Scene3DTexture(6));
        glGenTextures(1, &nTexture);
        glBindTexture(GL_TEXTURE_2D, nTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 64, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                     pTex->pTexels);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glShadeModel(GL_FLAT);
        const SCENE3DMESH& mesh = Scene();
        for (const SCENE3DFACE& f : mesh.aFaces) {
            for (int k = 0; k < 3; k++) {
                const FXVEC& p = mesh.aVertices[f.aVertex[k]];
                aXyz.insert(aXyz.end(), {p.x / 65536.0f, -p.y / 65536.0f, -p.z / 65536.0f});
                aUv.insert(aUv.end(), {float(f.aU[k]), float(f.aV[k])});
                aRgb.insert(aRgb.end(),
                            {GLubyte((f.wColor >> 8) & 0xF8), GLubyte((f.wColor >> 3) & 0xFC),
                             GLubyte((f.wColor << 3) & 0xF8)});
            }
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, aXyz.data());
        glTexCoordPointer(2, GL_FLOAT, 0, aUv.data());
        glColorPointer(3, GL_UNSIGNED_BYTE, 0, aRgb.data());
    }
    ~MESA()
    {
        if (ctx)
            OSMesaDestroyContext(ctx);
    }
    void Draw(bool bTextured)
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (bTextured) {
            glEnable(GL_TEXTURE_2D);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glDisableClientState(GL_COLOR_ARRAY);
        } else {
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
        }
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(aXyz.size() / 3));
        glFinish();
    }
    int64_t Covered() const
    {
        int64_t n = 0;
        for (ZQPIXEL p : aFrame)
            n += p != 0;
        return n;
    }

    OSMesaContext ctx = nullptr;
    bool bReady = false;
    GLuint nTexture = 0;
    std::vector<ZQPIXEL> aFrame;
    std::vector<float> aXyz, aUv;
    std::vector<GLubyte> aRgb;
};

MESA& Mesa()
{
    static MESA mesa;
    return mesa;
}

void BM_MesaTexPerspZ(benchmark::State& state)
{
    MESA& m = Mesa();
    if (!m.bReady) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    for (auto _ : state)
        m.Draw(true);
    Report(state, m.Covered());
}

void BM_MesaFlatZ(benchmark::State& state)
{
    MESA& m = Mesa();
    if (!m.bReady) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    for (auto _ : state)
        m.Draw(false);
    Report(state, m.Covered());
}
#endif

} // namespace

BENCHMARK(BM_OursTexPerspZ)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursFlatZ)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemsetFloor)->Unit(benchmark::kMicrosecond);
#ifdef ZQ_BENCH_OSMESA
BENCHMARK(BM_MesaTexPerspZ)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MesaFlatZ)->Unit(benchmark::kMicrosecond);
#endif

// llvmpipe draws in the calling thread only when it is told before its first context.
int main(int argc, char** argv)
{
    setenv("LP_NUM_THREADS", "0", 1);
    ZQInitMathTables(); // before the first scene is built, whichever side runs first
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
