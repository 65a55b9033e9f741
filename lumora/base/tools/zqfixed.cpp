#include "lumora/base/tools/zqfixed.h"

#include <cmath>

int32_t ZQRecipTable[1024];
int32_t ZQSinTable[ZQ_SIN_ENTRIES];
int32_t ZQSqrtTable[4096];
int32_t ZQAcosTable[1024];

static const double PI = 3.14159265358979323846;

// Every entry is computed in double precision and truncated toward zero.
void ZQInitMathTables()
{
    for (int i = 1; i < 1024; i++)
        ZQRecipTable[i] = 65536 / i;
    for (int i = 0; i < ZQ_SIN_ENTRIES; i++)
        ZQSinTable[i] = int32_t(std::sin(i * PI / 2048) * 1073741824.0);
    for (int i = 0; i < 4096; i++)
        ZQSqrtTable[i] = int32_t(std::sqrt(i / 4096.0) * 65536.0);
    for (int i = 0; i < 1024; i++)
        ZQAcosTable[i] = int32_t(std::acos(i / 1024.0) * 65536.0 * 2048.0 / PI);
}

void ZQDoneMathTables() {}

static int FloorLog2_64(uint64_t v)
{
    return v ? 63 - __builtin_clzll(v) : -1;
}

static uint64_t Magnitude64(int64_t v)
{
    return v < 0 ? 0 - uint64_t(v) : uint64_t(v);
}

int ZQFloorLog2(uint32_t v)
{
    return v ? 31 - __builtin_clz(v) : -1;
}

int ZQHighPairs64(int64_t v)
{
    return v < 0x10000 ? 0 : (FloorLog2_64(uint64_t(v)) - 16) / 2 + 1;
}

int32_t ZQBitValue(int n)
{
    return n >= 0 && n <= 19 ? int32_t(1) << n : 0;
}

// INT32_MIN has no positive counterpart and stays as it is.
int32_t IntAbs(int32_t v)
{
    return v < 0 ? int32_t(0u - uint32_t(v)) : v;
}

int32_t ZQClampUnit(int32_t v)
{
    uint32_t n = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
    return n > uint32_t(ZQ_FIX16_ONE) ? ZQ_FIX16_ONE : int32_t(n);
}

// The table index is the top ten bits of the 16.16 fraction, so 0..1023 covers 0..1.0.
int32_t ZQISqrt(int32_t v)
{
    if (v <= 0)
        return 0;
    int b = ZQHighPairs64(v);
    return ZQSqrtTable[v >> (2 * b + 4)] << b;
}

// A magnitude of exactly 1.0 would index one past the table's end: it takes the last entry.
static int32_t AcosOf(int32_t v)
{
    int nIndex = ZQClampUnit(v) >> 6;
    return ZQAcosTable[nIndex > 1023 ? 1023 : nIndex];
}

// The smaller magnitude indexes the table, where the arc cosine is steepest least.
int32_t ZQAngleOf(int32_t x, int32_t y)
{
    int32_t a = IntAbs(x) < IntAbs(y) ? AcosOf(x) : ZQ_FINE_QUARTER - AcosOf(y);
    if (x < 0)
        a = ZQ_FINE_HALF - a;
    if (y < 0)
        a = int32_t(ZQ_FINE_TURN - a);
    return int32_t(a & (ZQ_FINE_TURN - 1)); // a full turn is angle 0
}

int32_t ZQAcosNeg(int32_t c)
{
    int32_t a = AcosOf(c);
    return c <= 0 ? a : ZQ_FINE_HALF - a;
}

// Fills a matrix of either element width from the pattern of signs of one rotation.
template <class M> static void FillRotation(M& mOut, int nAngle, const int aPattern[9])
{
    int32_t s = ZQSin(nAngle), c = ZQCos(nAngle);
    for (int i = 0; i < 9; i++) {
        switch (aPattern[i]) {
        case 0:
            mOut.m[i] = 0;
            break;
        case 1:
            mOut.m[i] = ZQ_FIX30_ONE;
            break;
        case 2:
            mOut.m[i] = c;
            break;
        case 3:
            mOut.m[i] = s;
            break;
        default:
            mOut.m[i] = -s;
            break;
        }
    }
}

// 0: zero, 1: one, 2: cosine, 3: sine, 4: minus sine.
static const int ROT_X[9] = {1, 0, 0, 0, 2, 3, 0, 4, 2};
static const int ROT_Y[9] = {2, 0, 3, 0, 1, 0, 4, 0, 2};
static const int ROT_Z[9] = {2, 4, 0, 3, 2, 0, 0, 0, 1};

void ZQRotX(ZQMATRIX& mOut, int nAngle)
{
    FillRotation(mOut, nAngle, ROT_X);
}

void ZQRotY(ZQMATRIX& mOut, int nAngle)
{
    FillRotation(mOut, nAngle, ROT_Y);
}

void ZQRotZ(ZQMATRIX& mOut, int nAngle)
{
    FillRotation(mOut, nAngle, ROT_Z);
}

void ZQRotX64(ZQMATRIX64& mOut, int nAngle)
{
    FillRotation(mOut, nAngle, ROT_X);
}

void ZQRotY64(ZQMATRIX64& mOut, int nAngle)
{
    FillRotation(mOut, nAngle, ROT_Y);
}

void ZQRotZ64(ZQMATRIX64& mOut, int nAngle)
{
    FillRotation(mOut, nAngle, ROT_Z);
}

// Values that fit 32 unsigned bits multiply directly. Larger ones drop their lowest d bits
// first (d from the magnitude of the upper word) so the product stays within range.
int64_t ZQMulFix30(int64_t v, int32_t f)
{
    if ((uint64_t(v) >> 32) == 0)
        return (int64_t(uint32_t(v)) * f) >> 30;
    int32_t nUpper = int32_t(uint64_t(v) >> 32);
    int d = ZQFloorLog2(uint32_t(IntAbs(nUpper)));
    __int128 p = __int128(Magnitude64(v) >> d) * f;
    p = d > 30 ? p * (__int128(1) << (d - 30)) : p >> (30 - d);
    int64_t nResult = int64_t(p);
    return v < 0 ? -nResult : nResult;
}

FXVEC& FXVEC::FromVec64(const FXVEC64& v)
{
    x = int32_t(uint32_t(uint64_t(v.x)));
    y = int32_t(uint32_t(uint64_t(v.y)));
    z = int32_t(uint32_t(uint64_t(v.z)));
    return *this;
}

FXVEC FXVEC::Scaled(int32_t f) const
{
    return FXVEC(int32_t((int64_t(x) * f) >> 16), int32_t((int64_t(y) * f) >> 16),
                 int32_t((int64_t(z) * f) >> 16));
}

FXVEC& FXVEC::operator+=(const FXVEC& v)
{
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
}

// Each product is shifted down before the sum, so a row of full 2.30 elements cannot overflow.
FXVEC& FXVEC::Transform(const ZQMATRIX& m)
{
    int64_t a = x, b = y, c = z;
    x = int32_t(((a * m.m[0]) >> 30) + ((b * m.m[1]) >> 30) + ((c * m.m[2]) >> 30));
    y = int32_t(((a * m.m[3]) >> 30) + ((b * m.m[4]) >> 30) + ((c * m.m[5]) >> 30));
    z = int32_t(((a * m.m[6]) >> 30) + ((b * m.m[7]) >> 30) + ((c * m.m[8]) >> 30));
    return *this;
}

int32_t FXVEC::Length() const
{
    // Three squares of 32-bit values fit 64 unsigned bits.
    uint64_t nSum = uint64_t(int64_t(x) * x) + uint64_t(int64_t(y) * y) + uint64_t(int64_t(z) * z);
    return ZQISqrt(int32_t((nSum >> 16) & 0x7FFFFFFF));
}

// Below 128/65536 the direction is mostly rounding noise: such a vector keeps its components.
FXVEC& FXVEC::Normalize()
{
    int64_t l = Length();
    if (l < 128)
        l = ZQ_FIX16_ONE;
    x = int32_t(int64_t(x) * 65536 / l);
    y = int32_t(int64_t(y) * 65536 / l);
    z = int32_t(int64_t(z) * 65536 / l);
    return *this;
}

FXVEC64& FXVEC64::FromVec32(const FXVEC& v)
{
    x = v.x;
    y = v.y;
    z = v.z;
    return *this;
}

FXVEC64& FXVEC64::operator+=(const FXVEC& v)
{
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
}

FXVEC64& FXVEC64::Add32(const FXVEC& v)
{
    return *this += v;
}

FXVEC64 FXVEC64::operator-(const FXVEC64& v) const
{
    return FXVEC64(x - v.x, y - v.y, z - v.z);
}

// Components of 2^30 and more are scaled down by whole bit pairs first, so the sum of the
// three squares stays within 63 bits.
int64_t FXVEC64::Length() const
{
    uint64_t ax = Magnitude64(x), ay = Magnitude64(y), az = Magnitude64(z);
    uint64_t nLargest = ax > ay ? ax : ay;
    nLargest = nLargest > az ? nLargest : az;
    int s = 0;
    if (nLargest >= (uint64_t(1) << 30)) {
        s = 2 * (FloorLog2_64(nLargest) / 2) - 28;
        ax >>= s;
        ay >>= s;
        az >>= s;
    }
    int64_t q = int64_t(ax * ax + ay * ay + az * az);
    if (q > 0x40000000)
        return ZQSqrt64((q + 0x8000) >> 16) << s;
    int64_t r = ZQSqrt64(q);
    return s > 8 ? r << (s - 8) : r >> (8 - s);
}

// Divides one component by the length so that the quotient comes out in 16.16 without
// overflowing: the larger the component, the more of the shift moves onto the divisor.
static int64_t NormalisedComponent(int64_t v, int64_t nLength)
{
    uint64_t nMagnitude = Magnitude64(v);
    int64_t nDivisor;
    int64_t nDividend;
    if (nMagnitude < (uint64_t(1) << 46)) {
        nDividend = v * 65536;
        nDivisor = nLength;
    } else if (nMagnitude < (uint64_t(1) << 55)) {
        nDividend = v * 256;
        nDivisor = nLength >> 8;
    } else {
        nDividend = v;
        nDivisor = nLength >> 16;
    }
    return nDivisor > 0 ? nDividend / nDivisor : 0;
}

int64_t FXVEC64::Normalise()
{
    int64_t nLength = Length();
    if (nLength <= 0)
        return nLength;
    x = NormalisedComponent(x, nLength);
    y = NormalisedComponent(y, nLength);
    z = NormalisedComponent(z, nLength);
    return nLength;
}

static const int64_t MAX_FITTING_DISTANCE = 0x40000000;

bool ZQDirDist(const FXVEC64& from, const FXVEC64& to, FXVEC* pDir, int32_t* pDist)
{
    FXVEC64 d = to - from;
    int64_t nLength = d.Normalise();
    pDir->FromVec64(d);
    if (nLength > MAX_FITTING_DISTANCE)
        return false;
    *pDist = int32_t(nLength);
    return true;
}

bool ZQDirDistFree(const FXVEC64& from, const FXVEC64& to, FXVEC* pDir, int32_t* pDist)
{
    FXVEC64 d = to - from;
    int64_t nLength = d.Normalise();
    pDir->FromVec64(d);
    *pDist = int32_t(uint32_t(uint64_t(nLength)));
    return true;
}

bool ZQDirDist64(const FXVEC64& from, const FXVEC64& to, FXVEC64* pDir, int64_t* pDist)
{
    FXVEC64 d = to - from;
    *pDist = d.Normalise();
    *pDir = d;
    return true;
}

// The offset scaled to 140/100 of a length; products in 128 bits since the length may be
// large where nothing checked that it fits.
static FXVEC64 BendOffset(const FXVEC& offset, int64_t nLength)
{
    __int128 f = __int128(nLength) * 140 / 100;
    return FXVEC64(int64_t((offset.x * f) >> 16), int64_t((offset.y * f) >> 16),
                   int64_t((offset.z * f) >> 16));
}

bool ZQDirDistBent(const FXVEC64& from, const FXVEC64& to, const FXVEC& offset, FXVEC* pDir,
                   int32_t* pDist)
{
    FXVEC64 d = to - from;
    int64_t nLength = d.Length();
    bool bFits = nLength <= MAX_FITTING_DISTANCE;
    if (bFits)
        d += offset.Scaled(int32_t(nLength * 140 / 100));
    int64_t nBent = d.Normalise();
    pDir->FromVec64(d);
    if (!bFits || nBent > MAX_FITTING_DISTANCE)
        return false;
    *pDist = int32_t(nBent);
    return true;
}

bool ZQDirDistBent64(const FXVEC64& from, const FXVEC64& to, const FXVEC& offset, FXVEC64* pDir,
                     int64_t* pDist)
{
    FXVEC64 d = to - from;
    FXVEC64 bend = BendOffset(offset, d.Length());
    d.x += bend.x;
    d.y += bend.y;
    d.z += bend.z;
    *pDist = d.Normalise();
    *pDir = d;
    return true;
}

// Each product is shifted on its own before the sum, as the transform was defined.
void ZQPOINT::Transform(int32_t m0, int32_t m1, int32_t m2, int32_t m3)
{
    int64_t nX = x, nY = y;
    x = int32_t(((nX * m0) >> 25) + ((nY * m1) >> 25));
    y = int32_t(((nX * m2) >> 25) + ((nY * m3) >> 25));
}
