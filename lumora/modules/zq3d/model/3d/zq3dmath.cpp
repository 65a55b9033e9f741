/*
 * Does the 3D view's fixed-point arithmetic: products are formed wide, shifted back to the scale
 * of their operands and then cut to the width of the result. Matrix products drop 30 bits, vector
 * products 16. Matrix and cross products are built in a temporary and copied at the end, so the
 * result may be one of the operands.
 */
#include "lumora/modules/zq3d/model/3d/zq3dmath.h"

#include <cmath>

static int64_t Product30(int32_t a, int32_t b)
{
    // Two 2.30 factors give 60 fraction bits and the shift leaves 30: 1.0 * 1.0 is 2^30 * 2^30 =
    // 2^60, which comes back as 2^30.
    return (int64_t(a) * b) >> 30;
}

// Kept in 64 bits so that the cross product's differences cannot overflow; cut afterwards.
static int64_t Product16(int32_t a, int32_t b)
{
    return (int64_t(a) * b) >> 16;
}

// 16.16 to 2.30 and back; a multiplication, as the values may be negative.
static int32_t To30(int32_t v)
{
    // 2.30 reaches from -2 to just below 2, so v must lie in that range.
    return int32_t(int64_t(v) * 16384);
}

void ZQMatMul(ZQMATRIX& r, const ZQMATRIX& a, const ZQMATRIX& b)
{
    ZQMATRIX t;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t.m[i * 3 + j] =
                int32_t(Product30(b.m[i * 3], a.m[j]) + Product30(b.m[i * 3 + 1], a.m[3 + j]) +
                        Product30(b.m[i * 3 + 2], a.m[6 + j]));
    r = t;
}

void ZQMatIdentity(ZQMATRIX& m)
{
    // Elements 0, 4 and 8 are the diagonal.
    for (int i = 0; i < 9; i++)
        m.m[i] = i % 4 == 0 ? ZQ_FIX30_ONE : 0;
}

void ZQMatTranspose(ZQMATRIX& r, const ZQMATRIX& m)
{
    ZQMATRIX t;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t.m[i * 3 + j] = m.m[j * 3 + i];
    r = t;
}

void ZQMatTranspose(ZQMATRIX& m)
{
    ZQMatTranspose(m, m);
}

void ZQMatColumn(FXVEC& v, const ZQMATRIX& m, int i)
{
    v = FXVEC(m.m[i] >> 14, m.m[3 + i] >> 14, m.m[6 + i] >> 14);
}

void ZQMatFromRows(ZQMATRIX& m, const FXVEC& a, const FXVEC& b, const FXVEC& c)
{
    const FXVEC* aRows[3] = {&a, &b, &c};
    for (int i = 0; i < 3; i++) {
        m.m[i * 3] = To30(aRows[i]->x);
        m.m[i * 3 + 1] = To30(aRows[i]->y);
        m.m[i * 3 + 2] = To30(aRows[i]->z);
    }
}

double ZQMatRowLength(const int32_t* pRow)
{
    double dSum = 0;
    for (int i = 0; i < 3; i++)
        dSum += double(pRow[i]) * pRow[i];
    return std::sqrt(dSum) / 1073741824.0;
}

// The squares of 64-bit components need 128 bits; a length beyond 64 bits saturates.
int64_t ZQVecLength64(const FXVEC64& v)
{
    __int128 nSum = __int128(v.x) * v.x + __int128(v.y) * v.y + __int128(v.z) * v.z;
    nSum >>= 16;
    if (nSum > INT64_MAX)
        nSum = INT64_MAX;
    return ZQSqrt64(int64_t(nSum));
}

void ZQVecSub(FXVEC& r, const FXVEC& a, const FXVEC& b)
{
    // Unsigned subtraction wraps modulo 2^32, where a signed overflow would be undefined.
    r = FXVEC(int32_t(uint32_t(a.x) - uint32_t(b.x)), int32_t(uint32_t(a.y) - uint32_t(b.y)),
              int32_t(uint32_t(a.z) - uint32_t(b.z)));
}

int64_t ZQVecDot(const FXVEC& a, const FXVEC& b)
{
    return ((int64_t(a.x) * b.x) >> 16) + ((int64_t(a.y) * b.y) >> 16) +
           ((int64_t(a.z) * b.z) >> 16);
}

void ZQVecCross(FXVEC& r, const FXVEC& a, const FXVEC& b)
{
    FXVEC t(int32_t(Product16(a.y, b.z) - Product16(a.z, b.y)),
            int32_t(Product16(a.z, b.x) - Product16(a.x, b.z)),
            int32_t(Product16(a.x, b.y) - Product16(a.y, b.x)));
    r = t;
}
