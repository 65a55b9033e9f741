#pragma once
// ZQ3DMODEL: one 3D model instance of the map view's 3D mode. It holds three slots of the
// program-wide mesh table (-1 when empty) with a value each, its 16.16 placement, its bounding
// radius and extent, and whether faces turned away from the viewer are drawn (two-sided).
// Meshes are reference-counted in the table: a model releases its slots' meshes when it dies.
// Main thread only. The table grows on demand; CreateMesh answers -1 when a mesh cannot be had.
//
// FIXME: the model files are not read yet (LoadFiles loads nothing), no drawing routine is
// chosen, and a mesh keeps its triangles in a plain array.
#include "lumora/base/tools/zqbase.h"

#include <cstdint>
#include <vector>

struct VECTOR3I {
    int32_t x, y, z;
    void Set(int32_t nX, int32_t nY, int32_t nZ)
    {
        x = nX;
        y = nY;
        z = nZ;
    }
};

// One triangle of a mesh: three 16.16 vertices and an RGB565 colour.
struct ZQ3DTRIANGLE {
    VECTOR3I aVertex[3];
    WORD nColor;
};

// A mesh of the table: room for a fixed number of triangles.
struct ZQ3DMESH {
    int nRefs = 0;
    int nRoom = 0;
    std::vector<ZQ3DTRIANGLE> aTriangles;
};

// Triangles of one mesh at most; a larger request gets no mesh.
enum { ZQ3D_MAX_TRIANGLES = 65536 };
enum { ZQ3D_SLOTS = 3 };

class ZQ3DMODEL
{
public:
    ZQ3DMODEL();
    virtual ~ZQ3DMODEL();
    ZQ3DMODEL(const ZQ3DMODEL&) = delete;
    ZQ3DMODEL& operator=(const ZQ3DMODEL&) = delete;

    // A new mesh with room for nTriangles in the table, put into all three slots with the
    // value; its index, or -1 (slots unchanged) for a count outside 1..ZQ3D_MAX_TRIANGLES or
    // when memory cannot be had.
    int CreateMesh(int nTriangles, int32_t nValue);
    // Appends a triangle to the mesh of slot 0: 1, or 0 when there is no mesh or it is full.
    int AddTriangle(const VECTOR3I& a, const VECTOR3I& b, const VECTOR3I& c, WORD nColor);
    // The radius becomes the length of the longest vertex vector of slot 0's mesh (16.16).
    void CalcRadius();
    // The extent of slot 0's mesh into vMin and vMax; clears nBoundsWord.
    void CheckBounds();
    // Loads the meshes of the three model files: 1 when loaded. Nothing is loaded yet: 0.
    int LoadFiles(const char* szFile1, int nLength1, const char* szFile2, int nLength2,
                  const char* szFile3, int nLength3, int nOption);
    void SelectDrawMode(int bA, int bB, int bC, int bD);

    const ZQ3DMESH* GetMesh(int nSlot) const;
    int GetTriangleCount() const;

    int aSlot[ZQ3D_SLOTS];
    int32_t aSlotValue[ZQ3D_SLOTS];
    VECTOR3I vPlacement;
    int nDrawMode = 0;
    int bTwoSided = 0;
    int32_t nRadius = 0;
    VECTOR3I vMin;
    VECTOR3I vMax;
    DWORD nBoundsWord = 0;
    ZQ3DMODEL* pNext = nullptr; // the 3D scene's list

private:
    void ReleaseSlots();
};

// Meshes alive in the table (tests).
int ZQ3DCountMeshes();
