/*
 * Pins down the integer maths behind rotations, lengths and angles by comparing it with
 * hand-worked constants and with double-precision results. Three scales meet here: 16.16 for
 * vectors and distances, 2.30 for sines and matrix entries, and angles in which 0x10000000 is a
 * whole turn, while the sine table divides a turn into 4096 steps. The lookup tables are checked
 * first and the fixture fills them before each test body runs. Approximate results get a
 * tolerance; axes, clamps and overflow edges are compared exactly.
 */
#include "lumora/base/tools/zqfixed.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace
{
class ZQFIXED : public testing::Test
{
protected:
    // gtest calls this ahead of each test, so the tables are filled many times in one run. That
    // relies on a refill giving the same values, which the first test checks on one entry.
    void SetUp() override { ZQInitMathTables(); }
};

// 1.0 in 16.16, so ONE / 2 is 0x8000 and a raw 3 is only 3/65536.
const int32_t ONE = 0x10000;
} // namespace

TEST_F(ZQFIXED, TablesHoldTheirTellingEntries)
{
    struct CASE {
        const int32_t* pTable;
        int nIndex;
        int32_t nExpected;
        const char* szWhy;
    };
    // The tables have different index scales. A sqrt index counts 4096ths and its entry is 16.16:
    // entry 4095 is sqrt(4095/4096) x 65536, about 65527.9995, truncated to 65527. An arc cosine
    // index counts 1024ths, so 512 stands for 1/2.
    static const CASE aCases[] = {
        {ZQRecipTable, 1, 65536, "reciprocal of 1"},
        {ZQRecipTable, 1023, 64, "reciprocal of 1023"},
        {ZQSinTable, 0, 0, "sine 0"},
        {ZQSinTable, 1024, 0x40000000, "sine of a quarter turn is exactly 1.0"},
        {ZQSinTable, 2048, 0, "sine of half a turn truncates to 0"},
        {ZQSinTable, 3072, -0x40000000, "sine of three quarters is exactly -1.0"},
        {ZQSqrtTable, 0, 0, "sqrt 0"},
        {ZQSqrtTable, 1, 1024, "sqrt 1/4096"},
        {ZQSqrtTable, 1024, 32768, "sqrt 1/4"},
        {ZQSqrtTable, 2048, 46340, "sqrt 1/2 truncated"},
        {ZQSqrtTable, 4095, 65527, "last sqrt entry"},
        {ZQAcosTable, 0, 0x4000000, "acos 0 is a quarter turn"},
        {ZQAcosTable, 512, 0x10000000 / 6, "acos 1/2 is a sixth of a turn"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(c.pTable[c.nIndex], c.nExpected);
    }
    // Angles outside 0..4095 must wrap by whole turns instead of reading past the table: -1024
    // gives the value of entry 3072.
    EXPECT_EQ(ZQCos(0), 0x40000000);
    EXPECT_EQ(ZQCos(4096), ZQCos(0));
    EXPECT_EQ(ZQSin(-1024), -0x40000000);
    int32_t nBefore = ZQSinTable[100];
    ZQInitMathTables(); // a second call recomputes the same values
    EXPECT_EQ(ZQSinTable[100], nBefore);
}

TEST_F(ZQFIXED, SquareRoots)
{
    struct CASE {
        int64_t v;
        int64_t nExpected;
        const char* szWhy;
    };
    // Input and result are both 16.16, so the root of the raw number has to be scaled by 256:
    // 0x40000 has the raw root 512, and 512 x 256 is 0x20000.
    static const CASE aCases32[] = {
        {0, 0, "zero"},
        {ONE, ONE, "1.0"},
        {0x40000, 0x20000, "4.0 gives 2.0"},
        {0x1000, 0x4000, "1/16 gives 1/4"},
        {-5, 0, "negative gives 0"},
    };
    for (const CASE& c : aCases32) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(ZQISqrt(int32_t(c.v)), c.nExpected);
    }
    static const CASE aCases64[] = {
        {0, 0, "zero"},
        {ONE, ONE, "1.0"},
        {0x40000, 0x20000, "4.0 gives 2.0"},
        {int64_t(1) << 32, int64_t(1) << 24, "65536.0 gives 256.0"},
        {-1, 0, "negative gives 0"},
    };
    for (const CASE& c : aCases64) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(ZQSqrt64(c.v), c.nExpected);
    }
    // Across the range the table's precision holds (10 bits of index).
    for (int64_t v = 3; v < (int64_t(1) << 62); v = v * 3 + 1) {
        double dExpected = std::sqrt(double(v)) * 256.0;
        EXPECT_NEAR(double(ZQSqrt64(v)), dExpected, dExpected * 0.002 + 2) << v;
        // The 32-bit form cannot take larger inputs; the cast would cut them.
        if (v <= INT32_MAX) {
            // One input step of 16 covers true roots from 0 up to 1024, so a tiny input such as
            // 10, with a root near 810, may come back as 0. The fixed part of the tolerance is
            // just wider than one such step.
            EXPECT_NEAR(double(ZQISqrt(int32_t(v))), dExpected, dExpected * 0.002 + 1100)
                << v; // 16.16 steps of 16 below 1.0
        }
    }
}

TEST_F(ZQFIXED, BitHelpers)
{
    // Zero has no highest bit and is answered with -1, which callers must not use as a shift
    // count.
    EXPECT_EQ(ZQFloorLog2(0), -1);
    EXPECT_EQ(ZQFloorLog2(1), 0);
    EXPECT_EQ(ZQFloorLog2(0x80000000u), 31);
    EXPECT_EQ(ZQBitValue(0), 1);
    EXPECT_EQ(ZQBitValue(19), 0x80000);
    // Bits 0 to 19 have a value; an index outside that range gives 0 instead of an undefined
    // shift.
    EXPECT_EQ(ZQBitValue(20), 0);
    EXPECT_EQ(ZQBitValue(-1), 0);
    // The index of the highest two-bit pair that is not empty: 3 lies in pair 0, 4 in pair 1, and
    // bit 62 of INT64_MAX in pair 31. Zero shares the answer 0 with 1 to 3.
    EXPECT_EQ(ZQLeadPair64(0), 0);
    EXPECT_EQ(ZQLeadPair64(3), 0);
    EXPECT_EQ(ZQLeadPair64(4), 1);
    EXPECT_EQ(ZQLeadPair64(INT64_MAX), 31);
    // Counts the pairs needed above the low 16 bits. With the highest bit at 47 that is (47 - 16)
    // / 2 + 1 = 16.
    EXPECT_EQ(ZQHighPairs64(0xFFFF), 0);
    EXPECT_EQ(ZQHighPairs64(0x10000), 1);
    EXPECT_EQ(ZQHighPairs64(0x30000), 1);
    EXPECT_EQ(ZQHighPairs64(0x40000), 2);
    EXPECT_EQ(ZQHighPairs64((int64_t(1) << 47) + 5), 16);
    EXPECT_EQ(IntAbs(-7), 7);
    // INT32_MIN has no positive counterpart in 32 bits, so it stays negative and callers cannot
    // count on a result of 0 or more.
    EXPECT_EQ(IntAbs(INT32_MIN), INT32_MIN);
    EXPECT_EQ(ZQClampUnit(-0x8000), 0x8000);
    EXPECT_EQ(ZQClampUnit(0x30000), ONE);
    // A plain signed compare of IntAbs(INT32_MIN) with 1.0 would let the negative number through,
    // so this input needs its own check.
    EXPECT_EQ(ZQClampUnit(INT32_MIN), ONE);
}

TEST_F(ZQFIXED, AngleOfUnitVectors)
{
    struct CASE {
        int32_t x, y;
        int32_t nExpected;
        int32_t nTolerance;
        const char* szWhy;
    };
    const int32_t H = 46341; // about 1/sqrt(2)
    // The axes must come out exact. The diagonals may be off by 0x20000, which is 1/2048 of a turn
    // or about 0.18 degrees.
    static const CASE aCases[] = {
        {ONE, 0, 0, 0, "x axis"},
        {0, ONE, 0x4000000, 0, "y axis"},
        {-ONE, 0, 0x8000000, 0, "minus x axis"},
        {0, -ONE, 0xC000000, 0, "minus y axis"},
        {H, H, 0x2000000, 0x20000, "diagonal"},
        {-H, -H, 0xA000000, 0x20000, "opposite diagonal"},
        {ONE, -1, 0, 0, "a hair below the x axis is a whole turn, which is 0"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        int32_t a = ZQAngleOf(c.x, c.y);
        EXPECT_NEAR(a, c.nExpected, c.nTolerance);
        // The result lies in the half-open range of one turn; 0x10000000 itself must have become
        // 0.
        EXPECT_GE(a, 0);
        EXPECT_LT(a, 0x10000000);
    }
    // Not unit vectors, but a magnitude of exactly 1.0 must stay inside the table.
    EXPECT_EQ(ZQAngleOf(ONE, ONE), 0x4000000 - ZQAcosTable[1023]);
    // The same first-quadrant angle mirrored twice: half a turn minus it for the negative x, then
    // a whole turn minus that for the negative y.
    EXPECT_EQ(ZQAngleOf(-ONE, -ONE), 0x10000000 - (0x8000000 - (0x4000000 - ZQAcosTable[1023])));
    // This is the arc cosine of the negated argument: -1.0 gives nearly 0, 1.0 gives nearly half a
    // turn, and 1/2 gives half a turn less a sixth, which is a third.
    EXPECT_EQ(ZQAcosNeg(0), 0x4000000);
    EXPECT_EQ(ZQAcosNeg(-ONE), ZQAcosTable[1023]); // clamped, not one past the end
    EXPECT_EQ(ZQAcosNeg(ONE), 0x8000000 - ZQAcosTable[1023]);
    EXPECT_EQ(ZQAcosNeg(ONE / 2), 0x8000000 - 0x10000000 / 6);
}

TEST_F(ZQFIXED, RotationsTurnTheAxes)
{
    ZQMATRIX m;
    // Entries are stored row by row, so the image of x is the column 0, 3, 6. Here it reads 0,
    // 1.0, 0, which is the y axis.
    ZQRotZ(m, 1024); // a quarter turn: x onto y
    EXPECT_EQ(m.m[0], 0);
    EXPECT_EQ(m.m[3], 0x40000000);
    EXPECT_EQ(m.m[6], 0);
    EXPECT_EQ(m.m[1], -0x40000000);
    EXPECT_EQ(m.m[8], 0x40000000);

    // The matrix still holds the Z turn. Each call has to set it anew rather than multiply onto
    // it: entry 4 was the cosine 0 and must now be 1.0.
    ZQRotY(m, 1024); // z onto x
    EXPECT_EQ(m.m[2], 0x40000000);
    EXPECT_EQ(m.m[6], -0x40000000);
    EXPECT_EQ(m.m[4], 0x40000000);

    ZQRotX(m, 1024); // the negative sense: +s above the diagonal
    EXPECT_EQ(m.m[5], 0x40000000);
    EXPECT_EQ(m.m[7], -0x40000000);
    EXPECT_EQ(m.m[0], 0x40000000);

    ZQMATRIX64 m64;
    // The wide matrices must hold the very same numbers as the narrow ones, also for an angle
    // beyond one turn (5000) and a negative one.
    for (int nAngle : {0, 333, 1024, 5000, -77}) {
        ZQRotZ(m, nAngle);
        ZQRotZ64(m64, nAngle);
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(m64.m[i], m.m[i]);
        ZQRotX(m, nAngle);
        ZQRotX64(m64, nAngle);
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(m64.m[i], m.m[i]);
        ZQRotY(m, nAngle);
        ZQRotY64(m64, nAngle);
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(m64.m[i], m.m[i]);
    }
}

TEST_F(ZQFIXED, MulFix30)
{
    struct CASE {
        int64_t v;
        int32_t f;
        int64_t nExpected;
        const char* szWhy;
    };
    // Small values keep all their bits, as 1000 and 0xFFFFFFFF show. For large ones the low 30
    // bits are dropped before the product: INT64_MAX times 1.0 gives 0x7FFFFFFFC0000000.
    static const CASE aCases[] = {
        {1000, 0x40000000, 1000, "times 1.0"},
        {1000, 0x20000000, 500, "times 0.5"},
        {1000, -0x40000000, -1000, "times -1.0"},
        {0xFFFFFFFFLL, 0x40000000, 0xFFFFFFFFLL, "32 unsigned bits times 1.0 stays positive"},
        {int64_t(1) << 40, 0x20000000, int64_t(1) << 39, "large value times 0.5"},
        {-(int64_t(1) << 40), 0x40000000, -(int64_t(1) << 40), "large negative times 1.0"},
        {-1000, 0x40000000, -1000, "small negative times 1.0"},
        {INT64_MAX, 0x40000000, INT64_MAX - 0x3FFFFFFF, "the lowest 30 bits do not take part"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(ZQMulFix30(c.v, c.f), c.nExpected);
    }
}

TEST_F(ZQFIXED, VectorLengthAndNormalise)
{
    EXPECT_NEAR(double(FXVEC64(3 * ONE, 4 * ONE, 0).Length()), 5.0 * ONE, 5.0 * ONE * 0.002);
    EXPECT_NEAR(double(FXVEC64(-3, 0, 4).Length()), 5.0, 1.0);
    EXPECT_EQ(FXVEC64(0, 0, 0).Length(), 0);
    // Components from 2^30 up to 2^62 and negative: no overflow, length within precision.
    for (int nShift = 28; nShift <= 61; nShift++) {
        int64_t a = int64_t(1) << nShift;
        FXVEC64 v(a, -a, a + a / 3);
        double dExpected = std::sqrt(1.0 + 1.0 + (4.0 / 3) * (4.0 / 3)) * double(a);
        EXPECT_NEAR(double(v.Length()), dExpected, dExpected * 0.004) << nShift;
    }

    // Whatever the scale of the input, the vector becomes a 16.16 unit vector and the old length
    // is returned: (-3, 4, 0) turns into (-0.6, 0.8, 0).
    for (int64_t nScale : {int64_t(1), int64_t(1) << 20, int64_t(1) << 40, int64_t(1) << 58}) {
        FXVEC64 v(-3 * nScale, 4 * nScale, 0);
        int64_t nOld = v.Length();
        EXPECT_EQ(v.Normalise(), nOld);
        EXPECT_NEAR(double(v.x), -0.6 * ONE, 0.01 * ONE) << nScale;
        EXPECT_NEAR(double(v.y), 0.8 * ONE, 0.01 * ONE) << nScale;
        EXPECT_EQ(v.z, 0);
    }
    // A zero vector has no direction; it stays zero and returns 0 instead of dividing by its
    // length.
    FXVEC64 zero(0, 0, 0);
    EXPECT_EQ(zero.Normalise(), 0);
    EXPECT_EQ(zero.x, 0);
}

TEST_F(ZQFIXED, VectorArithmetic)
{
    FXVEC v(ONE, -2 * ONE, 3);
    FXVEC s = v.Scaled(ONE / 2);
    EXPECT_EQ(s.GetX(), ONE / 2);
    EXPECT_EQ(s.GetY(), -ONE);
    // Raw 3 times 0.5 is 1.5, and the fraction is dropped.
    EXPECT_EQ(s.GetZ(), 1);
    s += v;
    EXPECT_EQ(s.x, ONE + ONE / 2);

    FXVEC64 w;
    w.FromVec32(FXVEC(-1, 2, -3));
    EXPECT_EQ(w.GetX(), -1);
    EXPECT_EQ(w.GetZ(), -3);
    w += FXVEC(1, 1, 1);
    w.Add32(FXVEC(-10, 0, 0));
    EXPECT_EQ(w.x, -10);
    EXPECT_EQ(w.y, 3);
    FXVEC64 d = FXVEC64(int64_t(1) << 40, 5, 0) - FXVEC64(1, 5, 0);
    EXPECT_EQ(d.x, (int64_t(1) << 40) - 1);
    FXVEC low;
    // Narrowing keeps the low 32 bits without a range check: 2^32 + 7 becomes 7 and 0xFFFFFFFF
    // becomes -1. Callers must know beforehand that the vector fits.
    low.FromVec64(FXVEC64((int64_t(1) << 32) + 7, -1, int64_t(0xFFFFFFFF)));
    EXPECT_EQ(low.x, 7);
    EXPECT_EQ(low.y, -1);
    EXPECT_EQ(low.z, -1);
}

TEST_F(ZQFIXED, DirectionAndDistance)
{
    FXVEC64 from(ONE, ONE, 0), to(4 * ONE, 5 * ONE, 0);
    FXVEC dir;
    int32_t nDist = -1;
    EXPECT_TRUE(ZQDirDist(from, to, &dir, &nDist));
    EXPECT_NEAR(nDist, 5 * ONE, 5 * ONE * 0.002);
    EXPECT_NEAR(dir.x, 0.6 * ONE, 0.01 * ONE);
    EXPECT_NEAR(dir.y, 0.8 * ONE, 0.01 * ONE);

    FXVEC64 far(int64_t(1) << 40, 0, 0);
    nDist = -1;
    // A distance of 2^40 does not fit 32 bits. The answer is FALSE, yet the direction is still
    // valid, so callers can use one without the other.
    EXPECT_FALSE(ZQDirDist(FXVEC64(0, 0, 0), far, &dir, &nDist));
    EXPECT_EQ(nDist, -1); // not stored when it does not fit
    EXPECT_NEAR(dir.x, ONE, 0.01 * ONE);
    // The Free form answers TRUE for the pair that the plain form has just refused.
    EXPECT_TRUE(ZQDirDistFree(FXVEC64(0, 0, 0), far, &dir, &nDist));
    FXVEC64 dir64;
    int64_t nDist64;
    EXPECT_TRUE(ZQDirDist64(FXVEC64(0, 0, 0), far, &dir64, &nDist64));
    EXPECT_NEAR(double(nDist64), double(int64_t(1) << 40), double(int64_t(1) << 40) * 0.002);

    // Bent: going 10 along x with the offset (0, 1.0, 0) bends toward y by 1.4 x 10.
    FXVEC64 a(0, 0, 0), b(10 * ONE, 0, 0);
    FXVEC offset(0, ONE, 0);
    EXPECT_TRUE(ZQDirDistBent(a, b, offset, &dir, &nDist));
    // The bent path is (10, 10 x 1.4, 0) = (10, 14, 0), with a length of sqrt(296), about 17.2,
    // and a y share of 14 / 17.2.
    double dBent = std::sqrt(100.0 + 196.0) * ONE;
    EXPECT_NEAR(nDist, dBent, dBent * 0.003);
    EXPECT_NEAR(dir.y, 14.0 / std::sqrt(296.0) * ONE, 0.01 * ONE);
    EXPECT_TRUE(ZQDirDistBent64(a, b, offset, &dir64, &nDist64));
    EXPECT_NEAR(double(nDist64), dBent, dBent * 0.003);
    EXPECT_FALSE(ZQDirDistBent(a, far, offset, &dir, &nDist));
}

TEST_F(ZQFIXED, PointTransform)
{
    const int32_t M1 = 0x2000000; // 1.0 in 7.25
    ZQPOINT pt(10, -20);
    // The new y must be worked out from the old x: 10 gives 10, while the already replaced x would
    // give 20.
    pt.Transform(0, -M1, M1, 0); // a quarter turn
    EXPECT_EQ(pt.x, 20);
    EXPECT_EQ(pt.y, 10);
    pt.Set(-3, 3);
    pt.Transform(M1 / 2, M1 / 2, 0, M1);
    // Shifting the sum of both products once would give 0 instead of -1.
    EXPECT_EQ(pt.x, -2 + 1); // each product shifted on its own: floor(-1.5) + floor(1.5)
    EXPECT_EQ(pt.y, 3);
    pt.Offset(5, -5);
    EXPECT_EQ(pt.x, 4);
    EXPECT_EQ(pt.y, -2);
}
