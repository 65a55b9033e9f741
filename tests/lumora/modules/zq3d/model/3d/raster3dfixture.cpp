/*
 * Builds the inputs of a rasterizer test: a frame and depth buffer seen through a target, polygons
 * with projected corners, and numbered textures. A target points into the frame's vectors and a
 * polygon into its own vertex array, so FRAME3D and POLY3D must outlive their use.
 */
#include "raster3dfixture.h"

#include "lumora/base/tools/zqfixed.h"

FRAME3D::FRAME3D(int nW, int nH, WORD wPixel, WORD wDepth)
    : nWidth(nW), nHeight(nH), aFrame(size_t(nW) * nH, wPixel), aDepth(size_t(nW) * nH, wDepth)
{
    ZQInitMathTables();
}

void FRAME3D::Fill(WORD wPixel, WORD wDepth)
{
    std::fill(aFrame.begin(), aFrame.end(), wPixel);
    std::fill(aDepth.begin(), aDepth.end(), wDepth);
}

ZQ3DTARGET FRAME3D::Target()
{
    ZQ3DTARGET t;
    t.nPitch = nWidth;
    t.nClipLeft = t.nClipTop = 0;
    t.nClipRight = nWidth;
    t.nClipBottom = nHeight;
    t.pFrame = aFrame.data();
    t.pDepth = aDepth.data();
    return t;
}

POLY3D::POLY3D(std::initializer_list<CORNER3D> aCorners, ZQ3DTEXTURE* pTexture, WORD wFlat)
{
    poly = ZQ3DPOLYGON();
    poly.nVertexNum = uint32_t(aCorners.size());
    poly.pTexture = pTexture;
    // The tint keeps green and blue (0x07FF) and sets red to full (0xF800).
    poly.wTintMask = 0x07FF;
    poly.wTintColor = 0xF800;
    poly.wFlatColor = wFlat;
    int i = 0;
    for (const CORNER3D& c : aCorners) {
        ZQ3DVERTEX& v = aVertex[i];
        v.vPos = FXVEC(0, 0, c.z);
        v.nScreenX = c.x;
        v.nScreenY = c.y;
        v.nFlags = ZQ3DVERTEX::PROJECTED;
        v.nSpare = 0;
        poly.Corners[i].pVertex = &v;
        poly.Corners[i].u = c.u;
        poly.Corners[i].v = c.v;
        i++;
    }
}

// The copied corners still point into the other object, so each is turned to this object's
// vertices.
POLY3D::POLY3D(const POLY3D& other) : poly(other.poly)
{
    for (int i = 0; i < ZQ3D_POLY_SLOTS; i++) {
        aVertex[i] = other.aVertex[i];
        poly.Corners[i].pVertex = &aVertex[i];
    }
}

std::unique_ptr<ZQ3DTEXTURE> PositionTexture(int nWidth, int nHeight)
{
    std::unique_ptr<ZQ3DTEXTURE> pTex(ZQ3DTEXTURE::Create(nWidth, nHeight));
    // Values stay distinct up to 256 x 256 texels, where the last is 65535.
    for (int r = 0; r < nHeight; r++)
        for (int c = 0; c < nWidth; c++)
            pTex->pTexels[r * nWidth + c] = WORD(r * nWidth + c);
    return pTex;
}
