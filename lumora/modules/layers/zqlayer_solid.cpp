#include "lumora/modules/layers/zqlayer_solid.h"

#include "lumora/base/core/zqdebugline.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/modules/layers/2dvector/zqpixel565.h"

#include <algorithm>
#include <cstring>

static ZQPIXEL* PixelAt(const ZQPAINTDATA* pPaint, int x, int y)
{
    return (ZQPIXEL*)((BYTE*)pPaint->pPixels + (ptrdiff_t)y * pPaint->nRowStep +
                      (ptrdiff_t)x * pPaint->nXStep);
}

ZQSOLIDLAYER::ZQSOLIDLAYER() : nColor(0), pBitmap(nullptr)
{
    nClassCode = ZQLC_SPRITE;
    nLayerFlags = 0x78;
}

// The layer's reference goes back to the stock; without a stock the layer was the owner.
static void ReleaseBitmap(ZQBITMAP* pBmp)
{
    if (!pBmp)
        return;
    if (theBmpStock)
        theBmpStock->Release(pBmp);
    else
        delete pBmp;
}

ZQSOLIDLAYER::~ZQSOLIDLAYER()
{
    ReleaseBitmap(pBitmap);
}

void ZQSOLIDLAYER::SetColor(ZQPIXEL nNewColor)
{
    nColor = nNewColor;
    ZQLAYER::Invalidate();
}

void ZQSOLIDLAYER::SetBitmap(ZQBITMAP* pNewBitmap)
{
    if (pBitmap != pNewBitmap)
        ReleaseBitmap(pBitmap); // a picture set earlier would otherwise never be released
    pBitmap = pNewBitmap;
    ZQLAYER::Invalidate();
}

void ZQSOLIDLAYER::Paint(ZQPAINTDATA* pPaint)
{
    if (pBitmap)
        PaintBitmap(pPaint);
    else
        PaintColor(pPaint, nColor);
}

// The picture's pixel (x, y) lands on window pixel (x, y); the clip is cut to the picture.
void ZQSOLIDLAYER::PaintBitmap(ZQPAINTDATA* pPaint)
{
    ZQRECT& rc = pPaint->rcClip;
    rc.right = std::min(rc.right, (int)pBitmap->SizeX);
    rc.bottom = std::min(rc.bottom, (int)pBitmap->SizeY);
    if (rc.left >= rc.right || rc.top >= rc.bottom || pBitmap->IsRunLength())
        return;
    for (int y = rc.top; y < rc.bottom; ++y) {
        const ZQPIXEL* pSrc = pBitmap->pData + (ptrdiff_t)y * pBitmap->SizeX + rc.left;
        ZQPIXEL* pDst = PixelAt(pPaint, rc.left, y);
        for (int x = rc.left; x < rc.right; ++x, pDst = (ZQPIXEL*)((BYTE*)pDst + pPaint->nXStep))
            *pDst = *pSrc++;
    }
}

// Each row of the clip is filled as a run of pixels (SSE2 stores where the machine has
// them); a layer painted across rather than along its rows takes one pixel at a time.
void ZQSOLIDLAYER::PaintColor(ZQPAINTDATA* pPaint, ZQPIXEL nFill)
{
    const ZQRECT& rc = pPaint->rcClip;
    int nWidth = rc.right - rc.left;
    if (nWidth <= 0 || rc.top >= rc.bottom)
        return;
    for (int y = rc.top; y < rc.bottom; ++y) {
        ZQPIXEL* pDst = PixelAt(pPaint, rc.left, y);
        if (pPaint->nXStep == (int)sizeof(ZQPIXEL)) {
            FillPixels565(pDst, nWidth, nFill);
            continue;
        }
        for (int i = 0; i < nWidth; ++i, pDst = (ZQPIXEL*)((BYTE*)pDst + pPaint->nXStep))
            *pDst = nFill;
    }
}

void ZQSOLIDLAYER::Dump()
{
    ZQDebugLine("Solid Layer: Pos(%d,%d,%d), Size(%d,%d), Shift(%d,%d)", nX, nY, nZ, nW, nH,
                nShiftX, nShiftY);
}
