#pragma once
// Small fixtures of the rasterizer tests: a frame and depth buffer pair, polygons built from
// corner lists, textures whose texels name their own position.
#include "lumora/modules/zq3d/model/3d/zq3draster.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

struct CORNER3D {
    int32_t x, y; // screen pixels
    int32_t z;    // 16.16 depth
    int32_t u, v; // 16.16 texels
};

// A frame of W x H RGB565 pixels and its depth buffer; both 4-byte aligned.
struct FRAME3D {
    FRAME3D(int nWidth, int nHeight, WORD wPixel = 0, WORD wDepth = 0xFFFF);
    void Fill(WORD wPixel, WORD wDepth);
    WORD Pixel(int x, int y) const { return aFrame[size_t(y) * nWidth + x]; }
    WORD Depth(int x, int y) const { return aDepth[size_t(y) * nWidth + x]; }
    ZQ3DTARGET Target();

    int nWidth, nHeight;
    std::vector<WORD> aFrame, aDepth;
};

// A polygon and the vertices its corners point to.
struct POLY3D {
    POLY3D(std::initializer_list<CORNER3D> aCorners, ZQ3DTEXTURE* pTexture = nullptr,
           WORD wFlat = 0xFFFF);
    POLY3D(const POLY3D& other);
    POLY3D& operator=(const POLY3D&) = delete;

    ZQ3DVERTEX aVertex[ZQ3D_POLY_SLOTS] = {};
    ZQ3DPOLYGON poly;
};

// A texture of 2^nExp x 2^nExp texels (or of any size) whose texel at column c, row r is
// r * width + c (low 16 bits).
std::unique_ptr<ZQ3DTEXTURE> PositionTexture(int nWidth, int nHeight);

struct MathTables3D {
    MathTables3D() { ZQInitMathTables(); }
};
