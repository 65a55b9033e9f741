// The perspective-correct members: the iterative reciprocal, the vertex preparation and the
// span's exact points and linear runs.
#include "lumora/modules/zq3d/model/3d/zq3draster.h"

#include "raster3dfixture.h"
#include "raster3dref.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

const MathTables3D thePerspTables;
const int32_t PONE = 0x10000;

int32_t OneOverZ(int32_t z)
{
    return int32_t((int64_t(1) << 37) / z);
}

// The span of row 0 of a one-row strip from column x0 to x1: the first chain carries z0 and
// u0, the second z1 and u1 (its end values, reached only in the limit).
POLY3D Strip(int x0, int x1, int32_t z0, int32_t z1, int32_t u0, int32_t u1, ZQ3DTEXTURE* pTex)
{
    return POLY3D({{x0, 0, z0, u0, 0}, {x1, 0, z1, u1, 0}, {x1, 1, z1, u1, 0}, {x0, 1, z0, u0, 0}},
                  pTex);
}

// The exact z of pixel k of such a span of nCount pixels.
int32_t ExactZ(int32_t z0, int32_t z1, int nCount, int k)
{
    int32_t a = OneOverZ(z0), b = OneOverZ(z1);
    int32_t nStep = int32_t(((int64_t(b) - a) * ZQ3DRecip(nCount)) >> 16);
    int32_t z, u, v;
    RefReconstruct(int32_t(a + int64_t(nStep) * k), 0, 0, z, u, v);
    return z;
}

} // namespace

TEST(PERSPSPANS, NormShift)
{
    struct CASE {
        int32_t a;
        int n;
    };
    static const CASE aCases[] = {
        {1, 30},         {0x200000, 9},   {0, 31},      {-1, 1},      {INT32_MIN, 1},
        {0x40000000, 0}, {0x3FFFFFFF, 1}, {0x7FFF, 16}, {0x8000, 15},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(FixNormShift(c.a), c.n) << c.a;
    // The stepwise form (16, 8, 4, 2, 1) over every bit length.
    for (int b = 0; b < 31; b++) {
        for (int32_t a : {int32_t(1) << b, int32_t((uint32_t(2) << b) - 1)}) {
            uint32_t v = uint32_t(a);
            int n = 0;
            for (int s : {16, 8, 4, 2, 1}) {
                if (v < (0x80000000u >> s)) {
                    v <<= s;
                    n += s;
                }
            }
            EXPECT_EQ(FixNormShift(a), n) << a;
        }
    }
}

TEST(PERSPSPANS, IterativeReciprocal)
{
    EXPECT_EQ(FixReciprocal(0x200000), 0xFFFF);  // z = 1.0 less one unit
    EXPECT_EQ(FixReciprocal(0x100000), 0x1FFFF); // z = 2.0
    EXPECT_EQ(FixReciprocal(0x400000), 0x7FFF);  // z = 0.5
    // Over the depths a model is drawn at, within a few units of the last place.
    for (int32_t z = PONE / 2; z <= 32 * PONE; z += 977) {
        int32_t r = FixReciprocal(OneOverZ(z));
        EXPECT_NEAR(r, z, 4 + (z >> 13)) << z; // the iteration and 2^37 / z both truncate
    }
    // Inputs the iteration is not meant for still answer without undefined behaviour.
    for (int32_t a : {0, 1, -5, INT32_MAX})
        (void)FixReciprocal(a);
}

TEST(PERSPSPANS, VertexPreparation)
{
    auto pTex = PositionTexture(64, 64);
    FRAME3D f(16, 4);
    POLY3D p({{0, 0, PONE, 10 * PONE, 3 * PONE},
              {4, 0, 2 * PONE, 10 * PONE, -3 * PONE},
              {4, 2, 2 * PONE, 0, 0}},
             pTex.get());
    ZQ3DTARGET t = f.Target();
    RasterTexPerspZ(&p.poly, &t);
    const ZQ3DPOLYCORNER* c = p.poly.Corners;
    EXPECT_EQ(c[0].nOneOverZ, 0x200000);
    EXPECT_EQ(c[1].nOneOverZ, 0x100000);
    EXPECT_EQ(c[1].nUOverZ, 10 * 0x100000);
    EXPECT_EQ(c[1].nVOverZ, -3 * 0x100000);
    // Multiplied back by the reciprocal of one-over-z: 10.0 within the reciprocal's last place.
    for (int i = 0; i < 2; i++) {
        int32_t z, u, v;
        RefReconstruct(c[i].nOneOverZ, c[i].nUOverZ, c[i].nVOverZ, z, u, v);
        EXPECT_NEAR(u, 10 * PONE, 16) << i;
        EXPECT_NEAR(z, c[i].pVertex->vPos.z, 1) << i;
    }
}

TEST(PERSPSPANS, AlignedSpanIsExactEveryEighthPixel)
{
    // 16 pixels from column 0 (aligned), z from 1.0 to 31.0: far from linear in screen space.
    for (ZQ3DRASTERIZER pfn : {RasterTexPersp, RasterTexPerspZ}) {
        auto pTex = PositionTexture(32, 32);
        FRAME3D f(32, 2);
        POLY3D p = Strip(0, 15, PONE, 31 * PONE, 0, 0, pTex.get());
        ZQ3DTARGET t = f.Target();
        pfn(&p.poly, &t);
        int32_t z0 = ExactZ(PONE, 31 * PONE, 16, 0), z8 = ExactZ(PONE, 31 * PONE, 16, 8);
        int32_t z16 = ExactZ(PONE, 31 * PONE, 16, 16);
        EXPECT_EQ(f.Depth(0, 0), z0 >> 5);
        EXPECT_EQ(f.Depth(8, 0), z8 >> 5);
        int32_t d1 = (z8 - z0) >> 3, d2 = (z16 - z8) >> 3;
        for (int k = 1; k < 8; k++)
            EXPECT_EQ(f.Depth(k, 0), (z0 + k * d1) >> 5) << k;
        for (int k = 9; k < 16; k++)
            EXPECT_EQ(f.Depth(k, 0), (z8 + (k - 8) * d2) >> 5) << k;
        // Between the exact points the run is linear, not the curve.
        EXPECT_NE(f.Depth(4, 0), ExactZ(PONE, 31 * PONE, 16, 4) >> 5);
        EXPECT_EQ(f.Depth(16, 0), 0xFFFF);
    }
}

TEST(PERSPSPANS, UnalignedSpanHasExactEnds)
{
    // 23 pixels from column 1: one exact aligning pixel, 8 grouped pairs (two runs of 8), three
    // exact rest pairs, no odd pixel.
    auto pTex = PositionTexture(32, 32);
    FRAME3D f(32, 2);
    POLY3D p = Strip(1, 23, PONE, 31 * PONE, 0, 0, pTex.get());
    ZQ3DTARGET t = f.Target();
    RasterTexPerspZ(&p.poly, &t);
    auto exact = [](int k) { return ExactZ(PONE, 31 * PONE, 23, k) >> 5; };
    EXPECT_EQ(f.Depth(1, 0), exact(0));
    EXPECT_EQ(f.Depth(2, 0), exact(1)); // the grouped part starts exactly
    EXPECT_EQ(f.Depth(10, 0), exact(9));
    EXPECT_NE(f.Depth(6, 0), exact(5)); // inside a run
    for (int k = 17; k < 23; k++)
        EXPECT_EQ(f.Depth(1 + k, 0), exact(k)) << k;
    EXPECT_EQ(f.Depth(24, 0), 0xFFFF);
    EXPECT_EQ(f.Depth(0, 0), 0xFFFF);
}

TEST(PERSPSPANS, EqualDepthStepsTextureEvenly)
{
    // The same one-over-z at both ends: u runs as in an affine span, one texel a pixel.
    for (ZQ3DRASTERIZER pfn : {RasterTexPersp, RasterTexPerspZ}) {
        for (int x0 : {0, 1}) {
            auto pTex = PositionTexture(64, 64);
            FRAME3D f(64, 2);
            POLY3D p =
                Strip(x0, x0 + 39, 3 * PONE, 3 * PONE, PONE / 2, 40 * PONE + PONE / 2, pTex.get());
            ZQ3DTARGET t = f.Target();
            pfn(&p.poly, &t);
            for (int k = 0; k < 40; k++)
                EXPECT_EQ(f.Pixel(x0 + k, 0), k) << "from " << x0 << " pixel " << k;
        }
    }
}
