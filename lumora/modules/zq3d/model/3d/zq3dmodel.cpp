/*
 * Turns entries of the model table into pixels and keeps the linked list of nodes that a scene
 * draws and updates. A model holds indexes, not meshes: Load or CreateMesh fills nModelIdx, and
 * the later calls look the entry up again through it, so a change made to an entry shows wherever
 * else that index is used. A drawing pass runs from ZQ3DSCENE::Draw through each node's Draw to
 * DrawOverridden and DrawLevel, which uses the camera's vertex buffer as scratch space shared by
 * the models. DrawLevel culls by nRadius, so CalcRadius has to follow a change to the level-0
 * vertices.
 */
#include "lumora/modules/zq3d/model/3d/zq3dmodel.h"

#include "lumora/base/core/zqlayer.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/modules/zq3d/model/3d/zq3dclip.h"
#include "lumora/modules/zq3d/model/3d/zq3dmath.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// ---- ZQ3DMODEL ----

ZQ3DMODEL::ZQ3DMODEL()
    : pTextureOverride(nullptr), bDoubleSided(0), vViewPos(0, 0, 0), nAngleX(0), nAngleY(0),
      nAngleZ(0), nAngleW(0), nRadius(0), bDrawn(0), nForcedLod(-1), bSharedMeshes(0), wTintMask(0),
      wTintColor(0), nNear(ZQ3D_DEFAULT_NEAR), nRasterIdx(0), vExtentMin(0, 0, 0),
      vExtentMax(0, 0, 0)
{
    ZQMatIdentity(mOrient);
    for (int k = 0; k < ZQ3D_LEVELS; k++) {
        nModelIdx[k] = -1;
        nLodDist[k] = 0;
    }
    for (FACEKEY& key : FaceKeys)
        key = FACEKEY{0, 0, 0};
    // Slots not filled below stay null. Selecting one is allowed: DrawLevel returns before drawing
    // when its rasterizer is null.
    for (ZQ3DRASTERIZER& pfn : RasterTable)
        pfn = nullptr;
    // In slots 0 to 7 the index is a sum of bits: 1 for dither, 2 for perspective, 4 for the depth
    // test. SelectRaster builds its index from the same weights, so the order of these lines
    // matters.
    RasterTable[0] = RasterTexAffine;
    RasterTable[1] = RasterTexAffineDither;
    RasterTable[2] = RasterTexPersp;
    RasterTable[3] = RasterTexPerspDither;
    RasterTable[4] = RasterTexAffineZ;
    RasterTable[5] = RasterTexAffineDitherZ;
    RasterTable[6] = RasterTexPerspZ;
    RasterTable[7] = RasterTexPerspDitherZ;
    RasterTable[ZQ3D_RASTER_TINT] = RasterTintZ;
    RasterTable[ZQ3D_RASTER_FLAT] = RasterFlatZ;
    // The plain draw starts with the depth-tested affine routine, while nRasterIdx stays 0, so the
    // sorted draw starts with slot 0, which has no depth test.
    pRasterizer = RasterTable[4];
}

ZQ3DMODEL::~ZQ3DMODEL()
{
    ReleaseLevels();
}

void ZQ3DMODEL::ReleaseLevels()
{
    // One reference per place: a built model's three places hold one, so the first release
    // frees the entry and the others find the slot empty.
    for (int k = 0; k < ZQ3D_LEVELS; k++) {
        if (nModelIdx[k] != -1 && RES_Models)
            RESModelsRelease(nModelIdx[k]);
        // The index is cleared even when the table is already gone, so a second call releases
        // nothing twice.
        nModelIdx[k] = -1;
    }
}

void ZQ3DMODEL::Load(const char* szModel0, const char* szTexture0, int32_t nDist0,
                     const char* szModel1, const char* szTexture1, int32_t nDist1,
                     const char* szModel2, const char* szTexture2, int32_t nDist2)
{
    vPos = FXVEC64(0, 0, 0);
    ReleaseLevels();
    const char* aszModel[ZQ3D_LEVELS] = {szModel0, szModel1, szModel2};
    const char* aszTexture[ZQ3D_LEVELS] = {szTexture0, szTexture1, szTexture2};
    int32_t anDist[ZQ3D_LEVELS] = {nDist0, nDist1, nDist2};
    int nFound = 0;
    for (int k = 0; k < ZQ3D_LEVELS; k++) {
        int bFound = 0;
        // A null model name leaves the level at -1, and that level then draws nothing.
        nModelIdx[k] = aszModel[k] ? RESModelsLoad(aszModel[k], aszTexture[k], 0, &bFound) : -1;
        nFound += bFound ? 1 : 0;
    }
    // Set when all three loads report a find. Scale takes the flag as "already scaled" and leaves
    // such meshes alone, so a model that shares its entries is not scaled a second time.
    bSharedMeshes = nFound == ZQ3D_LEVELS ? 1 : 0;
    for (int k = 0; k < ZQ3D_LEVELS; k++)
        nLodDist[k] = anDist[k];
    CalcRadius();
    pTextureOverride = nullptr;
}

int ZQ3DMODEL::CreateMesh(int nTriangles, int32_t nDist)
{
    // The new entry is made before the old levels are released, so a failure leaves the model as
    // it was.
    int nIndex = RESModelsCreateEmpty(nTriangles);
    if (nIndex < 0)
        return -1;
    ReleaseLevels();
    // With one limit in all three places ChooseLevel answers 0 up to nDist and -1 beyond it, so
    // levels 1 and 2 come up only when forced.
    for (int k = 0; k < ZQ3D_LEVELS; k++) {
        nModelIdx[k] = nIndex;
        nLodDist[k] = nDist;
    }
    nForcedLod = -1;
    if (RESModelsEntry(nIndex)->pTexture[0])
        SelectRaster(0, 1, 1, 0);
    else
        SelectRasterIdx(ZQ3D_RASTER_FLAT);
    return nIndex;
}

const ZQ3DMODELENTRY* ZQ3DMODEL::Entry(int nLevel) const
{
    // ChooseLevel can answer -1, and it passes nForcedLod on unchecked. Both cases end here as "no
    // entry".
    if (nLevel < 0 || nLevel >= ZQ3D_LEVELS)
        return nullptr;
    return RESModelsEntry(nModelIdx[nLevel]);
}

const ZQ3DMESH* ZQ3DMODEL::GetMesh(int nLevel) const
{
    const ZQ3DMODELENTRY* e = Entry(nLevel);
    return e ? e->pMesh : nullptr;
}

int ZQ3DMODEL::GetTriangleCount() const
{
    const ZQ3DMESH* pMesh = GetMesh(0);
    return pMesh ? pMesh->nTriangleNum : 0;
}

int ZQ3DMODEL::AddTriangle(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
                           int32_t x2, int32_t y2, int32_t z2, WORD wColor)
{
    const ZQ3DMODELENTRY* e = Entry(0);
    if (!e)
        return 0;
    // The radius is not updated here. Call CalcRadius after the last triangle, or DrawLevel culls
    // and skips clipping by the old size.
    e->pMesh->AddTriangle(FXVEC(x0, y0, z0), FXVEC(x1, y1, z1), FXVEC(x2, y2, z2), wColor);
    return 1;
}

void ZQ3DMODEL::CalcRadius()
{
    // The squares' sum is kept whole in 64 bits, so a model larger than 181 units (the most
    // a 31-bit sum allows) is not culled by a radius that wrapped.
    int64_t nLongest = 0;
    if (const ZQ3DMESH* pMesh = GetMesh(0)) {
        for (const FXVEC& v : pMesh->aVertices) {
            // Each square can reach 2^62, so three of them fit in an unsigned 64-bit sum but not
            // in a signed one; after the shift the value fits int64_t again. For a vertex at (3.0,
            // 4.0, 0) the shifted sum is 25.0 in 16.16.
            uint64_t s = uint64_t(int64_t(v.x) * v.x) + uint64_t(int64_t(v.y) * v.y) +
                         uint64_t(int64_t(v.z) * v.z);
            nLongest = std::max(nLongest, ZQSqrt64(int64_t(s >> 16)));
        }
    }
    nRadius = int32_t(std::min<int64_t>(nLongest, INT32_MAX));
}

void ZQ3DMODEL::CheckBounds()
{
    // The limits start crossed at +16384.0 and -16384.0, so a missing or empty mesh leaves
    // vExtentMin above vExtentMax.
    FXVEC vLo(0x40000000, 0x40000000, 0x40000000);
    FXVEC vHi(-0x40000000, -0x40000000, -0x40000000);
    if (const ZQ3DMESH* pMesh = GetMesh(0)) {
        for (const FXVEC& v : pMesh->aVertices) {
            vLo = FXVEC(std::min(vLo.x, v.x), std::min(vLo.y, v.y), std::min(vLo.z, v.z));
            vHi = FXVEC(std::max(vHi.x, v.x), std::max(vHi.y, v.y), std::max(vHi.z, v.z));
        }
    }
    // Stored before the key is looked at, so the result is there whether or not the box is shown.
    vExtentMin = vLo;
    vExtentMax = vHi;
    if (!ZQOSIsKeyDown(' '))
        return;
    // 1.0 stands for 100 m: 0x8000 gives 32768 * 100 / 65536 = 50. The 64-bit argument also holds
    // the difference of two far apart 32-bit coordinates.
    auto Metres = [](int64_t n) { return int(n * 100 / 65536); };
    char szText[200];
    snprintf(szText, sizeof szText,
             "magassag = %d m\r\nalap = %d m * %d m\r\norigo magassaga = %d m",
             Metres(int64_t(vHi.z) - vLo.z), Metres(int64_t(vHi.x) - vLo.x),
             Metres(int64_t(vHi.y) - vLo.y), Metres(std::abs(int64_t(vLo.z))));
    std::string s(szText);
    // Widening byte by byte is right only while the text is plain ASCII; an accented letter in the
    // format would come out wrong.
    std::u16string sText(s.begin(), s.end());
    ZQOSMessageBox(ZQGetMainWindow(), sText.c_str(), u"Model", ZQMB_OK);
}

void ZQ3DMODEL::SelectRaster(int a, int b, int c, int d)
{
    // SelectRaster(0, 1, 1, 0) gives 4 + 2 = 6, the depth-tested perspective routine. A nonzero a
    // leads to slots 16 to 23, which the constructor leaves null.
    int nIndex = (a ? 16 : 0) + (b ? 4 : 0) + (c ? 2 : 0) + (d ? 1 : 0);
    pRasterizer = RasterTable[nIndex];
}

void ZQ3DMODEL::SelectRasterIdx(int nIndex)
{
    if (nIndex < 0 || nIndex >= ZQ3D_RASTER_SLOTS)
        return;
    // Both fields are set because the plain draw calls pRasterizer while the sorted draw looks up
    // nRasterIdx. SelectRaster and SelectTint change pRasterizer alone.
    pRasterizer = RasterTable[nIndex];
    nRasterIdx = nIndex;
}

void ZQ3DMODEL::SelectTint(WORD wMask, WORD wColor)
{
    pRasterizer = RasterTable[ZQ3D_RASTER_TINT];
    wTintMask = wMask;
    wTintColor = wColor;
}

// The distinct entries of the three levels, in level order.
static int DistinctLevels(const int32_t* pIdx, ZQ3DMODELENTRY** apEntry)
{
    // Levels may share one entry, as after CreateMesh. Visiting it twice would make a caller save
    // the new texture as the old one, or take a reference too many. The caller's array needs room
    // for ZQ3D_LEVELS pointers.
    int n = 0;
    for (int k = 0; k < ZQ3D_LEVELS; k++) {
        ZQ3DMODELENTRY* e = RESModelsEntry(pIdx[k]);
        if (e && std::find(apEntry, apEntry + n, e) == apEntry + n)
            apEntry[n++] = e;
    }
    return n;
}

ZQ3DTEXTURE* ZQ3DMODEL::SwapTexture(ZQ3DTEXTURE* pTexture)
{
    ZQ3DMODELENTRY* apEntry[ZQ3D_LEVELS];
    int n = DistinctLevels(nModelIdx, apEntry);
    ZQ3DTEXTURE* pOld = nullptr;
    for (int i = 0; i < n; i++) {
        // Only pointers move here, with no reference taken or released, unlike SetTexture. When
        // the levels had different textures, the result tells just the last one, so it is not
        // enough to undo the swap.
        pOld = apEntry[i]->pTexture[0];
        apEntry[i]->pTexture[0] = pTexture;
    }
    return pOld;
}

void ZQ3DMODEL::SetAngles(int nAx, int nAy, int nAz, int32_t nW)
{
    // The angle goes into the high half: a quarter turn, 1024, is stored as 0x04000000. The shift
    // is done unsigned because negative angles are allowed. nW is stored but takes no part in the
    // matrix.
    nAngleX = int32_t(uint32_t(nAx) << 16);
    nAngleY = int32_t(uint32_t(nAy) << 16);
    nAngleZ = int32_t(uint32_t(nAz) << 16);
    nAngleW = nW;
    ZQMATRIX mX, mY, mZ, mYX;
    ZQRotX(mX, nAx);
    ZQRotY(mY, nAy);
    ZQRotZ(mZ, nAz);
    // The turns are combined in the order X, Y, Z; another order gives another orientation.
    ZQMatMul(mYX, mX, mY);
    ZQMatMul(mOrient, mYX, mZ);
}

void ZQ3DMODEL::SetTexture(ZQ3DTEXTURE* pTexture)
{
    ZQ3DTextureStockInit();
    ZQ3DMODELENTRY* apEntry[ZQ3D_LEVELS];
    // Without any entry the loop does not run, and a texture made in memory stays with the caller.
    int n = DistinctLevels(nModelIdx, apEntry);
    for (int i = 0; i < n; i++) {
        // A texture made in memory joins the stock, which then releases it with its entry.
        if (pTexture && theTextureStock->IndexOf(pTexture) < 0)
            theTextureStock->Add(pTexture);
        else if (pTexture)
            theTextureStock->AddRef(pTexture);
        // The old texture is released after the new one is taken. In the other order, setting the
        // texture an entry already has could free it while it is still needed.
        theTextureStock->Release(apEntry[i]->pTexture[0]);
        apEntry[i]->pTexture[0] = pTexture;
        apEntry[i]->nKind = ZQ3D_KIND_PRIVATE;
    }
}

void ZQ3DMODEL::MakeMeshPrivate(int nLevel)
{
    ZQ3DMODELENTRY* e = RESModelsEntry(nModelIdx[nLevel]);
    if (!e || !theMeshStock)
        return;
    // The count decides how the mesh is parted from the stock: negative means it is not a stock
    // mesh, 1 means nobody else uses it and it can be changed in place, and otherwise the entry is
    // made private.
    int nRefs = theMeshStock->GetRefs(e->pMesh);
    if (nRefs < 0)
        return; // built in memory: the entry's own
    if (nRefs == 1)
        theMeshStock->Unshare(e->pMesh); // only the name goes: later loads read the file anew
    else
        RESModelsMakePrivate(nModelIdx[nLevel]);
}

void ZQ3DMODEL::ScaleLod(int32_t nFactor, int nLevel)
{
    if (nLevel < 0 || nLevel >= ZQ3D_LEVELS)
        return;
    // Must come first, since the vertices are changed in place and other users of a shared mesh
    // would be scaled too. The entry is looked up again afterwards because this call may have
    // changed it.
    MakeMeshPrivate(nLevel);
    ZQ3DMODELENTRY* e = RESModelsEntry(nModelIdx[nLevel]);
    if (!e)
        return;
    for (FXVEC& v : e->pMesh->aVertices) {
        // The product is taken in 64 bits, and the shift rounds down: with a factor of 0x8000, 3
        // becomes 1 and -3 becomes -2. nRadius is left to the caller.
        v.x = int32_t((int64_t(v.x) * nFactor) >> 16);
        v.y = int32_t((int64_t(v.y) * nFactor) >> 16);
        v.z = int32_t((int64_t(v.z) * nFactor) >> 16);
    }
}

void ZQ3DMODEL::Scale(int32_t nFactor)
{
    if (bSharedMeshes)
        return;
    // From here on the flag means "done", so a second Scale has no effect until Load clears it.
    bSharedMeshes = 1;
    ScaleLod(nFactor, 0);
    // When both levels are one entry, a second pass would apply the factor twice: 2.0 would
    // enlarge the mesh four times.
    if (nModelIdx[1] != nModelIdx[0])
        ScaleLod(nFactor, 1);
    CalcRadius();
}

int ZQ3DMODEL::ChooseLevel(int32_t z) const
{
    // Tested before the forced level, so forcing a level does not make the model visible beyond
    // its last limit. With limits 1.0, 3.0 and 8.0 and nothing forced, depth 1.0 gives level 0,
    // 2.0 gives 1, 5.0 gives 2 and 9.0 gives -1.
    if (z > nLodDist[2])
        return -1;
    if (nForcedLod != -1)
        return nForcedLod;
    if (z > nLodDist[1])
        return 2;
    if (z > nLodDist[0])
        return 1;
    return 0;
}

void ZQ3DMODEL::MeasureDistance(ZQ3DNODE* pViewer)
{
    // Differences are 16.16, and the shift brings each square back to 16.16: offsets of 3.0, 4.0
    // and 0 give 9.0 + 16.0 = 25.0. No root is taken.
    int64_t d[3] = {pViewer->vPos.x - vPos.x, pViewer->vPos.y - vPos.y, pViewer->vPos.z - vPos.z};
    int64_t nSum = 0;
    for (int64_t c : d)
        nSum += int64_t(int32_t(uint32_t(uint64_t(c * c) >> 16)));
    llDist2 = nSum;
}

void ZQ3DMODEL::Draw(ZQ3DSCENE*, ZQ3DCAMERA* pCamera)
{
    DrawOverridden(pCamera, false);
}

void ZQ3DMODEL::DrawSorted(ZQ3DSCENE*, ZQ3DCAMERA* pCamera)
{
    DrawOverridden(pCamera, true);
}

void ZQ3DMODEL::DrawOverridden(ZQ3DCAMERA* pCamera, bool bSorted)
{
    if (!pTextureOverride) {
        DrawLevel(pCamera, bSorted);
        return;
    }
    // Each entry gets its own texture back, even when the levels' textures differ.
    ZQ3DMODELENTRY* apEntry[ZQ3D_LEVELS];
    ZQ3DTEXTURE* apOld[ZQ3D_LEVELS];
    int n = DistinctLevels(nModelIdx, apEntry);
    for (int i = 0; i < n; i++)
        apOld[i] = apEntry[i]->pTexture[0];
    // The old textures must be saved before this line, which overwrites them.
    SwapTexture(pTextureOverride);
    // DrawLevel has many early returns. Keeping the restore out here makes it run after each of
    // them, so the override does not stay in an entry that other models may use.
    DrawLevel(pCamera, bSorted);
    for (int i = 0; i < n; i++)
        apEntry[i]->pTexture[0] = apOld[i];
}

// The flat colour lit along the viewing axis with a quarter of ambient light.
static WORD ShadeColor(WORD wColor, int32_t nDot)
{
    // Capping at 1.0 and adding a quarter keeps the factor at 1.0 or less for the non-negative
    // values DrawLevel passes. An edge-on face keeps 0.25; a value of 0x8000 gives 0x6000 + 0x4000
    // = 0xA000, or 0.625, which turns red 31 into 19.
    int32_t s = std::min<int32_t>(nDot, 0x10000);
    s = s * 3 / 4 + 0x4000;
    int r = std::min(int((int64_t(wColor >> 11) * s) >> 16), 31);
    int g = std::min(int((int64_t((wColor >> 5) & 63) * s) >> 16), 63);
    int b = std::min(int((int64_t(wColor & 31) * s) >> 16), 31);
    return WORD((r << 11) | (g << 5) | b);
}

void ZQ3DMODEL::DrawLevel(ZQ3DCAMERA* pCam, bool bSorted)
{
    if (!pCam)
        return;
    // The camera serves all models, so each one sets its own near distance before the sphere test
    // and the clipper use the camera.
    pCam->SetNear(nNear);
    FXVEC d;
    // The subtraction is done on the 64-bit world positions, and only the offset from the camera
    // is narrowed.
    d.FromVec64(vPos - pCam->vPos);
    // Set before the level and sphere tests, so a model that is culled below has it as well.
    bDrawn = 1;
    ZQMATRIX mCamSys;
    // Orientation and camera turn are joined in one matrix, so each vertex is multiplied once; the
    // model's offset, already in camera space, is then added as vViewPos.
    ZQMatMul(mCamSys, mOrient, pCam->mCamera);
    vViewPos = d;
    vViewPos.Transform(pCam->mCamera);
    int nLevel = ChooseLevel(vViewPos.z);
    const ZQ3DMODELENTRY* e = Entry(nLevel);
    if (!e || !e->pMesh)
        return;
    const ZQ3DMESH& mesh = *e->pMesh;
    bool bInside = false; // the sorted draw clips every face
    if (!bSorted) {
        // The same test is used twice. Failing it with -nRadius drops the whole model; passing it
        // with +nRadius lets every face skip the clipper. A radius that is too small would
        // therefore send unclipped faces to projection.
        if (!ZQ3DSphereInFrustum(vViewPos, -nRadius, *pCam))
            return;
        bInside = ZQ3DSphereInFrustum(vViewPos, nRadius, *pCam) != 0;
    }
    // The clipper appends its vertices after the model's own: a level that leaves it too
    // little room is not drawn at all rather than drawn with faces missing at random.
    if (mesh.nVertexNum > ZQ3D_MAX_VERTICES - ZQ3D_CLIP_ROOM)
        return;
    for (int i = 0; i < mesh.nVertexNum; i++) {
        ZQ3DVERTEX& v = pCam->Vertices[i];
        v.vPos = mesh.aVertices[size_t(i)];
        v.vPos.Transform(mCamSys);
        v.vPos += vViewPos;
        v.nFlags = 0;
    }
    pCam->nVertexCount = mesh.nVertexNum;
    ZQ3DTEXTURE* pTexture = e->pTexture[0];
    // 0x20 is the bit of slot ZQ3D_RASTER_FLAT. A flat face needs no texture and gets a lit colour
    // instead of u and v.
    bool bFlat = (nRasterIdx & 0x20) != 0;
    if (bSorted)
        bFlat = false;
    ZQ3DRASTERIZER pfnRaster = bSorted ? RasterTable[nRasterIdx] : pRasterizer;
    if (!pfnRaster)
        return;
    if (!bFlat && !pTexture)
        return; // a textured mode has nothing to show without a texture
    // Corner u and v count 256ths of the texture, and the rasterizer wants 16.16 texels. For a
    // width of 64 the shift is 8 + 6 = 14, so u = 128 becomes 128 << 14, which is texel 32.0. A
    // width that is no power of two has exponent -1; the rasterizers draw nothing with it.
    int nTextureShift = bFlat ? 0 : 8 + std::max(0, pTexture->nSizeExp);

    std::vector<int> aOrder;
    aOrder.reserve(size_t(mesh.nFaceNum));
    if (bSorted) {
        std::vector<FACEKEY> aKeys;
        for (int i = 0; i < mesh.nFaceNum; i++) {
            const ZQ3DFACE& f = mesh.aFaces[size_t(i)];
            // A face is sorted by the farthest of its first three corners; a fourth does not
            // count. A face with too few corners gets 0 and is skipped in the drawing loop.
            int32_t nKey = 0;
            for (int k = 0; k < 3 && f.CornerCount() >= 3; k++)
                nKey = std::max(nKey, pCam->Vertices[f.Corners[k].nVertex].vPos.z);
            // All faces are sorted through aKeys. FaceKeys receives only the first ZQ3D_FACE_KEYS
            // of them, in mesh order.
            aKeys.push_back(FACEKEY{i, std::max(nKey, 0), 0});
            if (i < ZQ3D_FACE_KEYS)
                FaceKeys[i] = aKeys.back();
        }
        // Far faces come first, so nearer ones are painted over them. The stable sort keeps faces
        // of equal depth in mesh order, which keeps the picture from changing between draws.
        std::stable_sort(aKeys.begin(), aKeys.end(),
                         [](const FACEKEY& a, const FACEKEY& b) { return a.nKey > b.nKey; });
        for (const FACEKEY& k : aKeys)
            aOrder.push_back(k.nFace);
    } else {
        for (int i = 0; i < mesh.nFaceNum; i++)
            aOrder.push_back(i);
    }

    ZQ3DPOLYGON aPolies[2];
    for (int nFace : aOrder) {
        const ZQ3DFACE& f = mesh.aFaces[size_t(nFace)];
        int nCorners = f.CornerCount();
        if (nCorners < 3 || nCorners > ZQ3D_FACE_CORNERS)
            continue;
        // Drops the vertices the clipper added for the previous face, so ZQ3D_CLIP_ROOM has to
        // suffice for one face, not for the whole mesh.
        pCam->nVertexCount = mesh.nVertexNum;
        const FXVEC& P = pCam->Vertices[f.Corners[0].nVertex].vPos;
        const FXVEC& Q = pCam->Vertices[f.Corners[1].nVertex].vPos;
        const FXVEC& R = pCam->Vertices[f.Corners[2].nVertex].vPos;
        FXVEC e1, e2, n;
        ZQVecSub(e1, Q, P);
        ZQVecSub(e2, R, P);
        int32_t nShadeDot = 0;
        if (bFlat) {
            // Normalised whatever the face's size: a large face would overflow the 16.16
            // length and keep full light from every side.
            n = ZQ3DUnitNormal(e1, e2);
            // The normal's z tells how squarely the face meets the viewing axis. The absolute
            // value lights both sides of a double-sided face alike.
            nShadeDot = IntAbs(n.z);
        } else {
            ZQVecCross(n, e1, e2);
        }
        // The eye is at the origin, so P is also the direction from the eye to the face. With P =
        // (0, 0, 5), a normal of (0, 0, -1) gives -5 and is drawn, while (0, 0, 1) gives 5 and is
        // dropped. bDoubleSided counts in the plain draw alone.
        if (ZQVecDot(n, P) >= 0 && (bSorted || !bDoubleSided))
            continue;
        ZQ3DPOLYGON* pWork = &aPolies[0];
        ZQ3DPOLYGON* pBuffer = &aPolies[1];
        pWork->nVertexNum = uint32_t(nCorners);
        pWork->pTexture = pTexture;
        pWork->wFlatColor = f.wColor;
        for (int k = 0; k < nCorners; k++) {
            ZQ3DPOLYCORNER& c = pWork->Corners[k];
            c.pVertex = &pCam->Vertices[f.Corners[k].nVertex];
            c.u = bFlat ? 0 : int32_t(uint32_t(f.Corners[k].u) << nTextureShift);
            c.v = bFlat ? 0 : int32_t(uint32_t(f.Corners[k].v) << nTextureShift);
        }
        if (!bInside && !ZQ3DClipPolygon(pWork, pBuffer, *pCam))
            continue;
        pWork->pTexture = pTexture;
        // Follows the clipping because a corner at or behind the eye cannot be projected. Faces
        // share vertices, so one may be projected several times, and later faces still read its
        // vPos.
        for (uint32_t k = 0; k < pWork->nVertexNum; k++)
            pCam->Project(*pWork->Corners[k].pVertex);
        if (!ZQ3DRemoveRepeatedCorners(*pWork))
            continue;
        // Tint and lit colour are put on the polygon that came out of the clipper, right before
        // the rasterizer reads them.
        pWork->wTintMask = wTintMask;
        pWork->wTintColor = wTintColor;
        if (bFlat)
            pWork->wFlatColor = ShadeColor(f.wColor, nShadeDot);
        pfnRaster(pWork, &pCam->Target);
    }
}

// ---- ZQ3DSCENE ----

ZQ3DSCENE::ZQ3DSCENE(ZQLAYER* pOwnerLayer) : pCamera(nullptr), pFirst(nullptr), pLayer(pOwnerLayer)
{
}

ZQ3DSCENE::~ZQ3DSCENE()
{
    // The nodes are not the scene's: they are only unlinked.
    while (pFirst)
        RemoveNode(pFirst);
}

void ZQ3DSCENE::AddNode(ZQ3DNODE* pNode)
{
    // A node that is in any scene, this one or another, is ignored; it must be removed there
    // first.
    if (!pNode || pNode->bInScene)
        return;
    pNode->bInScene = 1;
    pNode->pScene = this;
    pNode->pPrev = nullptr;
    pNode->pNext = pFirst;
    if (pFirst)
        pFirst->pPrev = pNode;
    pFirst = pNode;
    // Called last, so the node's hook already sees itself linked, with pScene set.
    pNode->OnAddedToScene();
}

void ZQ3DSCENE::RemoveNode(ZQ3DNODE* pNode)
{
    // The pScene test keeps a node of another scene from being cut out of that list through this
    // one.
    if (!pNode || !pNode->bInScene || pNode->pScene != this)
        return;
    pNode->bInScene = 0;
    pNode->pScene = nullptr;
    if (pNode->pPrev)
        pNode->pPrev->pNext = pNode->pNext;
    else if (pFirst == pNode)
        pFirst = pNode->pNext;
    if (pNode->pNext)
        pNode->pNext->pPrev = pNode->pPrev;
    // Cleared links mean that a loop standing on this node cannot go on from it, which is why
    // Update reads pNext beforehand.
    pNode->pNext = pNode->pPrev = nullptr;
}

void ZQ3DSCENE::Draw(ZQPAINTDATA* pPaint, ZQ3DCAMERA*)
{
    // The scene's own pCamera is used; the camera argument is ignored. Without a paint the camera
    // keeps the frame buffer it had.
    if (!pCamera)
        return;
    if (pPaint)
        pCamera->SetFrameBuffer(pPaint->pPixels);
    // New nodes go in at the head, so the last one added is drawn first. pNext is read after the
    // node's Draw, so a node that removed itself there would end the loop early.
    for (ZQ3DNODE* p = pFirst; p; p = p->pNext)
        p->Draw(this, pCamera);
}

void ZQ3DSCENE::Update(int)
{
    for (ZQ3DNODE* p = pFirst; p;) {
        // Read before Update, since p may be unlinked and deleted below. The next node must
        // therefore outlive p's Update.
        ZQ3DNODE* pNext = p->pNext;
        if (!p->Update(this, pCamera)) {
            // Unlinked while still whole; its destructor then finds bInScene at 0 and does not
            // call back. A node that answers 0 must come from new and have no other owner that
            // deletes it.
            RemoveNode(p);
            delete p;
        }
        p = pNext;
    }
}

int ZQ3DSCENE::CountNodes() const
{
    int n = 0;
    for (const ZQ3DNODE* p = pFirst; p; p = p->pNext)
        n++;
    return n;
}
