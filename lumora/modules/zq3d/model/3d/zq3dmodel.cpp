#include "lumora/modules/zq3d/model/3d/zq3dmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

// The program-wide mesh table; a slot whose mesh has no reference left is free again.
static std::vector<ZQ3DMESH*> aMeshTable;

static void ReleaseMesh(int nIndex)
{
    if (nIndex < 0 || nIndex >= int(aMeshTable.size()) || !aMeshTable[size_t(nIndex)])
        return;
    ZQ3DMESH*& pMesh = aMeshTable[size_t(nIndex)];
    if (--pMesh->nRefs <= 0) {
        delete pMesh;
        pMesh = nullptr;
    }
}

int ZQ3DCountMeshes()
{
    int n = 0;
    for (const ZQ3DMESH* pMesh : aMeshTable)
        n += pMesh ? 1 : 0;
    return n;
}

ZQ3DMODEL::ZQ3DMODEL()
{
    for (int i = 0; i < ZQ3D_SLOTS; i++) {
        aSlot[i] = -1;
        aSlotValue[i] = 0;
    }
    vPlacement.Set(0, 0, 0);
    vMin.Set(0, 0, 0);
    vMax.Set(0, 0, 0);
}

ZQ3DMODEL::~ZQ3DMODEL()
{
    ReleaseSlots();
}

void ZQ3DMODEL::ReleaseSlots()
{
    for (int i = 0; i < ZQ3D_SLOTS; i++) {
        ReleaseMesh(aSlot[i]);
        aSlot[i] = -1;
    }
}

int ZQ3DMODEL::CreateMesh(int nTriangles, int32_t nValue)
{
    if (nTriangles < 1 || nTriangles > ZQ3D_MAX_TRIANGLES)
        return -1;
    ZQ3DMESH* pMesh = new (std::nothrow) ZQ3DMESH;
    if (!pMesh)
        return -1;
    try {
        pMesh->aTriangles.reserve(size_t(nTriangles));
    } catch (const std::bad_alloc&) {
        delete pMesh;
        return -1;
    }
    pMesh->nRoom = nTriangles;
    size_t nIndex = 0;
    while (nIndex < aMeshTable.size() && aMeshTable[nIndex])
        nIndex++;
    if (nIndex == aMeshTable.size())
        aMeshTable.push_back(nullptr);
    aMeshTable[nIndex] = pMesh;
    ReleaseSlots();
    for (int i = 0; i < ZQ3D_SLOTS; i++) {
        aSlot[i] = int(nIndex);
        aSlotValue[i] = nValue;
        pMesh->nRefs++;
    }
    nDrawMode = 1; // a mesh made in memory: plain coloured triangles
    return int(nIndex);
}

const ZQ3DMESH* ZQ3DMODEL::GetMesh(int nSlot) const
{
    if (nSlot < 0 || nSlot >= ZQ3D_SLOTS || aSlot[nSlot] < 0)
        return nullptr;
    return aMeshTable[size_t(aSlot[nSlot])];
}

int ZQ3DMODEL::GetTriangleCount() const
{
    const ZQ3DMESH* pMesh = GetMesh(0);
    return pMesh ? int(pMesh->aTriangles.size()) : 0;
}

int ZQ3DMODEL::AddTriangle(const VECTOR3I& a, const VECTOR3I& b, const VECTOR3I& c, WORD nColor)
{
    ZQ3DMESH* pMesh = aSlot[0] < 0 ? nullptr : aMeshTable[size_t(aSlot[0])];
    if (!pMesh || int(pMesh->aTriangles.size()) >= pMesh->nRoom)
        return 0;
    pMesh->aTriangles.push_back({{a, b, c}, nColor});
    return 1;
}

void ZQ3DMODEL::CalcRadius()
{
    double fLongest = 0;
    if (const ZQ3DMESH* pMesh = GetMesh(0)) {
        for (const ZQ3DTRIANGLE& t : pMesh->aTriangles) {
            for (const VECTOR3I& v : t.aVertex) {
                double x = v.x, y = v.y, z = v.z;
                fLongest = std::max(fLongest, std::sqrt(x * x + y * y + z * z));
            }
        }
    }
    nRadius = fLongest >= double(INT32_MAX) ? INT32_MAX : int32_t(fLongest);
}

void ZQ3DMODEL::CheckBounds()
{
    const ZQ3DMESH* pMesh = GetMesh(0);
    bool bFirst = true;
    for (size_t i = 0; pMesh && i < pMesh->aTriangles.size(); i++) {
        for (const VECTOR3I& v : pMesh->aTriangles[i].aVertex) {
            if (bFirst) {
                vMin = vMax = v;
                bFirst = false;
                continue;
            }
            vMin.Set(std::min(vMin.x, v.x), std::min(vMin.y, v.y), std::min(vMin.z, v.z));
            vMax.Set(std::max(vMax.x, v.x), std::max(vMax.y, v.y), std::max(vMax.z, v.z));
        }
    }
    nBoundsWord = 0;
}

int ZQ3DMODEL::LoadFiles(const char*, int, const char*, int, const char*, int, int)
{
    return 0;
}

void ZQ3DMODEL::SelectDrawMode(int bA, int bB, int bC, int bD)
{
    nDrawMode = (bA ? 1 : 0) | (bB ? 2 : 0) | (bC ? 4 : 0) | (bD ? 8 : 0);
}
