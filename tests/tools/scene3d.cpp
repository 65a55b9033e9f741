/*
 * Builds meshes by appending vertices and faces, then draws them through a camera. Scene3DDraw
 * copies the mesh's vertices into the camera's own array first, because the back-face test,
 * clipping and projection then work on those copies through the faces' indices. Faces that survive
 * go one by one to the rasterizer function the caller passes. The mesh itself stays unchanged, so
 * one mesh can be drawn repeatedly.
 */
#include "scene3d.h"

#include "lumora/modules/zq3d/model/3d/zq3dclip.h"
#include "lumora/modules/zq3d/model/3d/zq3dmath.h"

#include <cstring>

void Scene3DAddCube(SCENE3DMESH& mesh, const FXVEC& vCentre, int32_t nHalf, int nAngleX,
                    int nAngleY, int nRepeat)
{
    ZQMATRIX mx, my, m;
    ZQRotX(mx, nAngleX);
    ZQRotY(my, nAngleY);
    ZQMatMul(m, mx, my);
    // Taken before the corners are added, so the face indices stay right when the mesh already
    // holds other shapes.
    int nBase = int(mesh.aVertices.size());
    for (int i = 0; i < 8; i++) {
        FXVEC v((i & 1) ? nHalf : -nHalf, (i & 2) ? nHalf : -nHalf, (i & 4) ? nHalf : -nHalf);
        v.Transform(m);
        // The centre is added after the turn; added before it, the cube would swing around the
        // origin instead of its own centre.
        v += vCentre;
        mesh.aVertices.push_back(v);
    }
    // Corner bits: 1 x, 2 y, 4 z. Each face wound the same way seen from outside.
    static const int aFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                     {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    static const WORD aColors[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF};
    static const int aU[4] = {0, 1, 1, 0}, aV[4] = {0, 0, 1, 1};
    for (int f = 0; f < 6; f++) {
        SCENE3DFACE face;
        face.nCorners = 4;
        for (int k = 0; k < 4; k++) {
            face.aVertex[k] = nBase + aFaces[f][k];
            face.aU[k] = aU[k] * nRepeat;
            face.aV[k] = aV[k] * nRepeat;
        }
        face.wColor = aColors[f];
        mesh.aFaces.push_back(face);
    }
}

void Scene3DAddQuad(SCENE3DMESH& mesh, const FXVEC& a, const FXVEC& b, const FXVEC& c,
                    const FXVEC& d, int nRepeat, WORD wColor)
{
    int nBase = int(mesh.aVertices.size());
    for (const FXVEC* p : {&a, &b, &c, &d})
        mesh.aVertices.push_back(*p);
    SCENE3DFACE face;
    face.nCorners = 4;
    static const int aU[4] = {0, 1, 1, 0}, aV[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; k++) {
        face.aVertex[k] = nBase + k;
        face.aU[k] = aU[k] * nRepeat;
        face.aV[k] = aV[k] * nRepeat;
    }
    face.wColor = wColor;
    mesh.aFaces.push_back(face);
}

// nSizeExp must be at least 1, because the colour ramps divide by nSize - 1.
ZQ3DTEXTURE* Scene3DTexture(int nSizeExp)
{
    int nSize = 1 << nSizeExp;
    ZQ3DTEXTURE* pTex = ZQ3DTEXTURE::Create(nSize, nSize);
    for (int r = 0; r < nSize; r++) {
        for (int c = 0; c < nSize; c++) {
            // Red rises from 0 to 31 across the columns and green from 0 to 63 down the rows; at
            // 64 texels, column 32 gives red 32 * 31 / 63 = 15.
            int nRed = c * 31 / (nSize - 1), nGreen = r * 63 / (nSize - 1);
            // Cells whose column and row numbers add to an odd sum are full blue, the others ramp.
            // Texel (5, 0) lies in cells 1 + 0 and gets 31; (5, 6) lies in 1 + 1 and gets 11.
            int nBlue = ((c >> 2) + (r >> 2)) & 1 ? 31 : (c + r) & 15;
            pTex->pTexels[r * nSize + c] = WORD(nRed << 11 | nGreen << 5 | nBlue);
        }
    }
    return pTex;
}

// Reads the camera's vertex copies, so they must be filled first. With the eye at the origin, p is
// also the line of sight to the face, and a normal pointing along it means the back is seen. A
// face seen edge-on gives 0 and counts as turned away. Only the first three corners are used, so a
// quad must be flat.
static bool FacesAway(const SCENE3DFACE& f, const ZQ3DCAMERA& cam)
{
    const FXVEC& p = cam.Vertices[f.aVertex[0]].vPos;
    FXVEC e1, e2, n;
    ZQVecSub(e1, cam.Vertices[f.aVertex[1]].vPos, p);
    ZQVecSub(e2, cam.Vertices[f.aVertex[2]].vPos, p);
    ZQVecCross(n, e1, e2);
    return ZQVecDot(n, p) >= 0;
}

// The mesh needs at least one vertex, since the bounding box starts from the first.
int Scene3DDraw(const SCENE3DMESH& mesh, ZQ3DCAMERA& cam, ZQ3DRASTERIZER pfnRaster,
                ZQ3DTEXTURE* pTexture)
{
    cam.nVertexCount = int(mesh.aVertices.size());
    FXVEC vMin = mesh.aVertices[0], vMax = vMin;
    for (int i = 0; i < cam.nVertexCount; i++) {
        ZQ3DVERTEX& v = cam.Vertices[i];
        v.vPos = mesh.aVertices[i];
        v.nFlags = 0;
        const FXVEC& p = v.vPos;
        vMin = FXVEC(std::min(vMin.x, p.x), std::min(vMin.y, p.y), std::min(vMin.z, p.z));
        vMax = FXVEC(std::max(vMax.x, p.x), std::max(vMax.y, p.y), std::max(vMax.z, p.z));
    }
    // A sphere around the box's centre: wholly inside skips the clipper.
    FXVEC vCentre((vMin.x + vMax.x) / 2, (vMin.y + vMax.y) / 2, (vMin.z + vMax.z) / 2);
    FXVEC vHalf((vMax.x - vMin.x) / 2, (vMax.y - vMin.y) / 2, (vMax.z - vMin.z) / 2);
    // Half the box's diagonal, with 2 units of 1/65536 added to cover what the integer halving
    // cuts off.
    int32_t nRadius = vHalf.Length() + 2;
    // The sign of the radius picks the question: negative asks whether the sphere reaches into the
    // frustum at all, positive whether it lies wholly inside.
    if (!ZQ3DSphereInFrustum(vCentre, -nRadius, cam))
        return 0;
    bool bInside = ZQ3DSphereInFrustum(vCentre, nRadius, cam) != 0;
    // Without a usable texture the coordinates are scaled as if it were 64 texels wide.
    int nSize = pTexture && pTexture->nSizeExp > 0 ? 1 << pTexture->nSizeExp : 64;
    int nDrawn = 0;
    ZQ3DPOLYGON aPolies[2];
    for (const SCENE3DFACE& f : mesh.aFaces) {
        if (FacesAway(f, cam))
            continue;
        ZQ3DPOLYGON* pWork = &aPolies[0];
        ZQ3DPOLYGON* pBuffer = &aPolies[1];
        ZQ3DPOLYGON& poly = *pWork;
        poly.nVertexNum = uint32_t(f.nCorners);
        poly.pTexture = pTexture;
        poly.wFlatColor = f.wColor;
        poly.wTintMask = 0x07FF;
        poly.wTintColor = WORD(f.wColor & 0xF800);
        for (int k = 0; k < f.nCorners; k++) {
            poly.Corners[k].pVertex = &cam.Vertices[f.aVertex[k]];
            // Whole textures become 16.16 texels: 1 on a 64-texel texture gives 64 * 65536 =
            // 4194304. The product is formed in 64 bits, but the result must fit 32, so it has to
            // stay below 32768 texels.
            poly.Corners[k].u = int32_t(int64_t(f.aU[k]) * nSize * 65536);
            poly.Corners[k].v = int32_t(int64_t(f.aV[k]) * nSize * 65536);
        }
        if (!bInside && !ZQ3DClipPolygon(pWork, pBuffer, cam))
            continue;
        pWork->pTexture = pTexture;
        // Projection waits until after clipping, so that it covers the corners of the clipped
        // polygon.
        for (uint32_t k = 0; k < pWork->nVertexNum; k++)
            cam.Project(*pWork->Corners[k].pVertex);
        // A polygon that collapses once its repeated corners are gone is neither drawn nor
        // counted.
        if (!ZQ3DRemoveRepeatedCorners(*pWork))
            continue;
        pfnRaster(pWork, &cam.Target);
        nDrawn++;
    }
    return nDrawn;
}

static void Put16(std::string& s, uint16_t v)
{
    s += char(v & 0xFF);
    s += char(v >> 8);
}

static void Put32(std::string& s, uint32_t v)
{
    Put16(s, uint16_t(v));
    Put16(s, uint16_t(v >> 16));
}

std::string Scene3DBmp(const ZQPIXEL* pFrame, int nWidth, int nHeight)
{
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 10 bytes and are stored as 12.
    int nRow = (nWidth * 2 + 3) & ~3;
    uint32_t nOffset = 14 + 40 + 12;
    std::string s;
    s += "BM";
    Put32(s, nOffset + uint32_t(nRow) * nHeight);
    Put32(s, 0);
    Put32(s, nOffset);
    Put32(s, 40);
    Put32(s, uint32_t(nWidth));
    Put32(s, uint32_t(nHeight));
    Put16(s, 1);
    Put16(s, 16);
    Put32(s, 3); // bit fields
    Put32(s, uint32_t(nRow) * nHeight);
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, 0);
    Put32(s, 0);
    // The red, green and blue masks follow the 40-byte header and are the last 12 bytes counted in
    // nOffset.
    Put32(s, 0xF800);
    Put32(s, 0x07E0);
    Put32(s, 0x001F);
    for (int y = nHeight - 1; y >= 0; y--) {
        for (int x = 0; x < nWidth; x++)
            Put16(s, pFrame[size_t(y) * nWidth + x]);
        for (int k = nWidth * 2; k < nRow; k++)
            s += '\0';
    }
    return s;
}

SCENE3DMESH Scene3DTriangles(const SCENE3DMESH& mesh)
{
    SCENE3DMESH out;
    out.aVertices = mesh.aVertices;
    for (const SCENE3DFACE& f : mesh.aFaces) {
        // A triangle passes once and a quad twice. Copying the whole face first keeps its colour,
        // and the vertices are shared rather than duplicated.
        for (int t = 0; t + 2 < f.nCorners; t++) {
            SCENE3DFACE tri = f;
            tri.nCorners = 3;
            static const int aPick[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (int k = 0; k < 3; k++) {
                int i = aPick[t][k];
                tri.aVertex[k] = f.aVertex[i];
                tri.aU[k] = f.aU[i];
                tri.aV[k] = f.aV[i];
            }
            out.aFaces.push_back(tri);
        }
    }
    return out;
}
