#pragma once
// A small scene builder for the 3D engine's tests and benchmarks: meshes of cubes and quads
// with texture coordinates and face colours, textures of every size with a pattern that shows
// each texel, and the drawing of a mesh through a camera as a model draws it (transform,
// back-face test, sphere test, clip, project, repeated-corner removal, rasterizer). Also a
// writer of RGB565 BMP pictures for golden comparisons.
#include "lumora/modules/zq3d/model/3d/zq3dcamera.h"
#include "lumora/modules/zq3d/model/3d/zq3draster.h"

#include <cstdint>
#include <string>
#include <vector>

struct SCENE3DFACE {
    int nCorners;         // 3 or 4
    int aVertex[4];       // indices into the mesh's vertices
    int32_t aU[4], aV[4]; // in whole textures (0 or 1 and their multiples)
    WORD wColor;          // RGB565, for the flat and tint members
};

// Vertices in camera space (16.16) and faces whose front side winds clockwise on screen.
struct SCENE3DMESH {
    std::vector<FXVEC> aVertices;
    std::vector<SCENE3DFACE> aFaces;
};

// A cube of half side nHalf (16.16) turned by nAngleX then nAngleY (4096ths of a turn) about its
// centre, each face showing the whole texture nRepeat times in each direction.
void Scene3DAddCube(SCENE3DMESH& mesh, const FXVEC& vCentre, int32_t nHalf, int nAngleX,
                    int nAngleY, int nRepeat = 1);
// A quad from four camera-space corners given clockwise as seen from the eye.
void Scene3DAddQuad(SCENE3DMESH& mesh, const FXVEC& a, const FXVEC& b, const FXVEC& c,
                    const FXVEC& d, int nRepeat, WORD wColor);
// A square texture of 2^nSizeExp texels: a checkerboard of 4 x 4 texel cells shaded by
// position, so that every texel of a run can be told apart from its neighbours.
ZQ3DTEXTURE* Scene3DTexture(int nSizeExp);
// Draws every face as a model draw does and answers how many reached the rasterizer.
int Scene3DDraw(const SCENE3DMESH& mesh, ZQ3DCAMERA& cam, ZQ3DRASTERIZER pfnRaster,
                ZQ3DTEXTURE* pTexture);

// A 16-bit BMP (RGB565 bit fields, bottom-up) of a frame of nWidth x nHeight pixels.
std::string Scene3DBmp(const ZQPIXEL* pFrame, int nWidth, int nHeight);

// The same mesh with every quad split into two triangles (a, b, c) and (a, c, d).
SCENE3DMESH Scene3DTriangles(const SCENE3DMESH& mesh);
