#pragma once
// Fixed-point maths shared by the whole engine. Formats: 16.16 for coordinates, vectors,
// lengths and square roots (1.0 = 0x10000); 2.30 for sines and rotation matrices
// (1.0 = 0x40000000); 7.25 for 2 x 2 point transforms; 24.8 for vector paths.
// Table angles are integers in 4096ths of a turn (taken modulo 4096); fine angles are 16.16
// in 4096ths of a turn (a whole turn is 0x10000000).
//
// The tables are filled by ZQInitMathTables on the main thread before anything reads them
// and are read without locks afterwards. Nothing here allocates or fails; arguments outside
// the stated ranges give the documented clamped answers, never a read outside a table.
#include <cstdint>

constexpr int ZQ_SIN_ENTRIES = 4096;           // one per table angle
constexpr int32_t ZQ_FIX30_ONE = 0x40000000;   // 1.0 in 2.30
constexpr int32_t ZQ_FIX16_ONE = 0x10000;      // 1.0 in 16.16
constexpr int32_t ZQ_FINE_QUARTER = 0x4000000; // a quarter turn as a fine angle
constexpr int32_t ZQ_FINE_HALF = 0x8000000;
constexpr int64_t ZQ_FINE_TURN = 0x10000000;

extern int32_t ZQRecipTable[1024];         // 65536 / i for i >= 1; entry 0 unused
extern int32_t ZQSinTable[ZQ_SIN_ENTRIES]; // sin(i * pi / 2048) in 2.30
extern int32_t ZQSqrtTable[4096];          // sqrt(i / 4096) in 16.16
extern int32_t ZQAcosTable[1024];          // acos(i / 1024) as a fine angle

void ZQInitMathTables();
void ZQDoneMathTables();

inline int32_t ZQSin(int nAngle)
{
    return ZQSinTable[nAngle & (ZQ_SIN_ENTRIES - 1)];
}
inline int32_t ZQCos(int nAngle)
{
    return ZQSinTable[(nAngle + ZQ_SIN_ENTRIES / 4) & (ZQ_SIN_ENTRIES - 1)];
}

// k of the highest non-zero bit pair (bits 2k, 2k+1); 0 for 0.
inline int ZQLeadPair64(int64_t v)
{
    return v > 0 ? (63 - __builtin_clzll(uint64_t(v))) / 2 : 0;
}

// Square roots of 16.16 values, in 16.16; a negative argument gives 0. The 64-bit one is
// inline: distances in the route search take one each.
int32_t ZQISqrt(int32_t v);
inline int64_t ZQSqrt64(int64_t v)
{
    if (v <= 0)
        return 0;
    int k = ZQLeadPair64(v);
    int64_t nIndex = k >= 5 ? v >> (2 * k - 10) : v << (10 - 2 * k);
    int64_t e = ZQSqrtTable[nIndex];
    return k >= 7 ? e << (k - 7) : e >> (7 - k);
}

int ZQHighPairs64(int64_t v); // bit pairs from bit 16 up to the highest set one
int ZQFloorLog2(uint32_t v);  // index of the highest set bit; -1 for 0
int32_t ZQBitValue(int n);    // 1 << n for n in 0..19, else 0
int32_t IntAbs(int32_t v);
int32_t ZQClampUnit(int32_t v); // min(abs(v), 1.0)

// Fine angle of a unit vector (16.16 components), from the x axis toward the y axis,
// in 0 .. 0x0FFFFFFF.
int32_t ZQAngleOf(int32_t x, int32_t y);
// Fine angle whose cosine is -c (c in 16.16, magnitude up to 1.0).
int32_t ZQAcosNeg(int32_t c);

// Rotation matrices, nine elements in 2.30, row by row.
struct ZQMATRIX {
    int32_t m[9];
};
struct ZQMATRIX64 {
    int64_t m[9];
};

// ZQRotY and ZQRotZ turn by the angle in the right-handed sense; ZQRotX by its negative.
void ZQRotX(ZQMATRIX& mOut, int nAngle);
void ZQRotY(ZQMATRIX& mOut, int nAngle);
void ZQRotZ(ZQMATRIX& mOut, int nAngle);
void ZQRotX64(ZQMATRIX64& mOut, int nAngle);
void ZQRotY64(ZQMATRIX64& mOut, int nAngle);
void ZQRotZ64(ZQMATRIX64& mOut, int nAngle);

// v * f / 2^30 for f in 2.30.
int64_t ZQMulFix30(int64_t v, int32_t f);

struct FXVEC64;
struct ZQMATRIX;

// A vector of three 32-bit components (16.16 unless its user says otherwise). The empty
// constructor leaves the components undefined.
struct FXVEC {
    FXVEC() = default;
    FXVEC(int32_t x, int32_t y, int32_t z) : x(x), y(y), z(z) {}

    int32_t GetX() const { return x; }
    int32_t GetY() const { return y; }
    int32_t GetZ() const { return z; }
    void SetX(int32_t v) { x = v; }
    void SetY(int32_t v) { y = v; }
    void SetZ(int32_t v) { z = v; }

    FXVEC& FromVec64(const FXVEC64& v); // keeps the low 32 bits of each component
    FXVEC Scaled(int32_t f) const;      // each component times f (16.16)
    FXVEC& operator+=(const FXVEC& v);

    // The vector becomes m times the vector (m in 2.30, the vector taken as a column).
    FXVEC& Transform(const ZQMATRIX& m);
    // Length through the square-root table (16.16); the squares' sum is cut to 31 bits.
    int32_t Length() const;
    // Scales to length 1.0; a vector shorter than 128/65536 is left as it is.
    FXVEC& Normalize();

    int32_t x, y, z;
};

// A vector of three 64-bit components, for points and differences that exceed 32 bits.
struct FXVEC64 {
    FXVEC64() = default;
    FXVEC64(int64_t x, int64_t y, int64_t z) : x(x), y(y), z(z) {}

    int64_t GetX() const { return x; }
    int64_t GetY() const { return y; }
    int64_t GetZ() const { return z; }
    void Set(int64_t nX, int64_t nY, int64_t nZ)
    {
        x = nX;
        y = nY;
        z = nZ;
    }
    int64_t Length() const; // in the unit of the components

    FXVEC64& FromVec32(const FXVEC& v);
    FXVEC64& operator+=(const FXVEC& v);
    FXVEC64& Add32(const FXVEC& v);
    FXVEC64 operator-(const FXVEC64& v) const;
    int64_t Normalise(); // to length 1.0 (16.16); answers the old length

    int64_t x, y, z;
};

// Direction (normalised to - from) and distance from one point to another. A distance fits
// when it is at most 0x40000000.
bool ZQDirDist(const FXVEC64& from, const FXVEC64& to, FXVEC* pDir, int32_t* pDist);
bool ZQDirDistFree(const FXVEC64& from, const FXVEC64& to, FXVEC* pDir, int32_t* pDist);
bool ZQDirDist64(const FXVEC64& from, const FXVEC64& to, FXVEC64* pDir, int64_t* pDist);
// As ZQDirDist, with the difference first bent by the offset scaled to 1.4 times its length.
bool ZQDirDistBent(const FXVEC64& from, const FXVEC64& to, const FXVEC& offset, FXVEC* pDir,
                   int32_t* pDist);
bool ZQDirDistBent64(const FXVEC64& from, const FXVEC64& to, const FXVEC& offset, FXVEC64* pDir,
                     int64_t* pDist);

// A point of two 32-bit integers. The empty constructor leaves it undefined.
struct ZQPOINT {
    ZQPOINT() = default;
    ZQPOINT(int32_t x, int32_t y) : x(x), y(y) {}

    void Set(int32_t nX, int32_t nY)
    {
        x = nX;
        y = nY;
    }
    void Offset(int32_t dx, int32_t dy)
    {
        x += dx;
        y += dy;
    }
    // x' = x*m0 + y*m1, y' = x*m2 + y*m3 with m0..m3 in 7.25.
    void Transform(int32_t m0, int32_t m1, int32_t m2, int32_t m3);

    int32_t x, y;
};
