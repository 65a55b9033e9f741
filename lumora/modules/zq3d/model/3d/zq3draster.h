#pragma once
// The span rasterizers: ten routines of one type, ZQ3DRASTERIZER, that fill one projected,
// clipped, convex polygon into an RGB565 frame with a 16-bit depth buffer beside it. Each
// draws in one fixed mode (affine or perspective-correct texture, texel dither, depth test,
// flat colour, tint of what is drawn), so no pixel tests a mode. Everything is integer and
// division-free: edge heights and span lengths divide through ZQRecipTable. The routines
// report nothing: what they cannot draw (no or an unsupported texture, a row as wide as the
// pitch) they skip. Main thread only: the dithering members share DitherRowParity.
#include "lumora/base/tools/zqbase.h"
#include "lumora/modules/zq3d/model/3d/zq3dcamera.h"

#include <cstdint>

// A texture: texels row after row (row = v, column = u), with the size exponents the
// rasterizers address it by (-1 when a side is not a power of two). Only square textures of
// 32 to 256 texels are drawn.
struct ZQ3DTEXTURE {
    int32_t nSizeExp;   // log2 of the width, or -1
    int32_t nHeightExp; // log2 of the height, or -1
    int32_t nWidth, nHeight;
    ZQPIXEL* pTexels; // nWidth x nHeight; owned

    // A texture of that size with its texels cleared; null for a side outside 1..65536.
    static ZQ3DTEXTURE* Create(int nWidth, int nHeight);
    ~ZQ3DTEXTURE();
    ZQ3DTEXTURE(const ZQ3DTEXTURE&) = delete;
    ZQ3DTEXTURE& operator=(const ZQ3DTEXTURE&) = delete;

private:
    ZQ3DTEXTURE() = default;
};

enum { ZQ3D_POLY_SLOTS = 10 };

// One corner of a polygon: its transformed vertex, its texture position in 16.16 texels, and
// scratch that the perspective members write.
struct ZQ3DPOLYCORNER {
    ZQ3DVERTEX* pVertex;
    int32_t u, v;                        // 16.16 texels
    int32_t nOneOverZ, nUOverZ, nVOverZ; // scratch of the perspective members
    int32_t nSpare;
};

// The rasterizers' input, filled by a model's draw and the frustum clipper.
struct ZQ3DPOLYGON {
    uint32_t nVertexNum;   // 3..ZQ3D_POLY_SLOTS
    ZQ3DTEXTURE* pTexture; // null for an untextured face
    WORD wTintMask;        // the tint member: (pixel AND mask) OR colour
    WORD wTintColor;
    ZQ3DPOLYCORNER Corners[ZQ3D_POLY_SLOTS]; // polygon order, either winding
    WORD wFlatColor;                         // the flat member's colour, already shaded
};

typedef void (*ZQ3DRASTERIZER)(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget);

// Parity (0 or 1) of the screen row a dithering member is drawing.
extern int32_t DitherRowParity;

// Texture members: affine or perspective-correct (Persp), texel dither (Dither), depth test
// (Z; members without it write every pixel and its depth).
void RasterTexAffine(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget);
void RasterTexAffineDither(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget);
void RasterTexPersp(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget);
void RasterTexPerspDither(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget);
void RasterTexAffineZ(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget);
void RasterTexAffineDitherZ(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget);
void RasterTexPerspZ(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget);
void RasterTexPerspDitherZ(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget);
// Depth-tested tint of what is drawn; the depth buffer is only read.
void RasterTintZ(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget);
// Depth-tested flat colour.
void RasterFlatZ(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget);

// The vertex a member starts from: the smallest screen y, then the smallest x, then the first
// in polygon order; *pBottomY is the largest screen y. The polygon has at least one corner.
int ZQ3DFindTop(const ZQ3DPOLYGON& poly, int* pBottomY);

// The left shift that brings a positive value into [2^30, 2^31); 31 for 0, 1 for a negative.
int FixNormShift(int32_t a);
// About 2^37 / a, by a Goldschmidt iteration without a division; a below 2 is not valid.
int32_t FixReciprocal(int32_t a);
// 65536 / n for a span length or edge height n >= 1: the table below 1024, divided above.
int32_t ZQ3DRecip(int32_t n);
