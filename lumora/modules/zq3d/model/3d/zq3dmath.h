#pragma once
// The 3D engine's small matrix and vector operations over the engine's fixed-point types:
// matrices are ZQMATRIX (3 x 3, 2.30, row after row, applied to column vectors), vectors FXVEC
// (16.16) or FXVEC64. Every product is formed in 64 bits. Pure functions; any thread.
#include "lumora/base/tools/zqfixed.h"

#include <cstdint>

// r = b * a (so a is applied first). r may be a or b.
void ZQMatMul(ZQMATRIX& r, const ZQMATRIX& a, const ZQMATRIX& b);
void ZQMatIdentity(ZQMATRIX& m);
void ZQMatTranspose(ZQMATRIX& r, const ZQMATRIX& m);
void ZQMatTranspose(ZQMATRIX& m);
// Column i (0..2) of m as a 16.16 vector.
void ZQMatColumn(FXVEC& v, const ZQMATRIX& m, int i);
// m from three 16.16 row vectors.
void ZQMatFromRows(ZQMATRIX& m, const FXVEC& a, const FXVEC& b, const FXVEC& c);
// Length of a row of three 2.30 elements, as a real number.
double ZQMatRowLength(const int32_t* pRow);

// Length of a 64-bit vector (16.16), through the square-root table.
int64_t ZQVecLength64(const FXVEC64& v);
void ZQVecSub(FXVEC& r, const FXVEC& a, const FXVEC& b);
// Sum of the three 16.16 products; 64 bits, so that long vectors do not wrap.
int64_t ZQVecDot(const FXVEC& a, const FXVEC& b);
void ZQVecCross(FXVEC& r, const FXVEC& a, const FXVEC& b);
