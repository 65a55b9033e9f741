// The zoomed members of the blitter family: nearest source pixel (BlitScaled) and four
// samples averaged (BlitScaledSmooth); and the opening shared with the rotated member.
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/core/zqlayer_blitters_transform.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"

#include <algorithm>

bool ZQOpenTransformedBlit(ZQLAYER* pLayer, ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr,
                           const ZQBLITCLIP* pClip, bool bCentred, ZQBLITSOURCE* pSource)
{
    ZQASSERT(pPaintData);
    ZQASSERT(pSpr);
    ZQASSERT(pClip);
    ZQBITMAP* pBmp = pSpr->pBase ? pSpr->pBase->pBmp : nullptr;
    ZQASSERT(pBmp && pBmp->pData);
    if (pBmp->IsRunLength()) {
        // Run-length codes cannot be sampled: such a picture is drawn 1:1 by its own blitter,
        // where a turned sprite would have its centre.
        DWORD nFlags = pSpr->Flags;
        if (bCentred)
            pSpr->Flags = (nFlags & ~(GRAB_CENTER | GRAB_BOTTOM | GRAB_RIGHT)) | GRAB_CENTER;
        pLayer->BlitUnscaled(pPaintData, pSpr, pClip);
        pSpr->Flags = (pSpr->Flags & ~(GRAB_CENTER | GRAB_BOTTOM | GRAB_RIGHT)) |
                      (nFlags & (GRAB_CENTER | GRAB_BOTTOM | GRAB_RIGHT));
        return false;
    }
    if ((pSpr->Flags & ALPHA_PIXEL) && !pBmp->pAlpha)
        pSpr->Flags &= ~ALPHA_PIXEL; // for good: there is nothing to blend by
    if (pSpr->nZoom == 0)
        return false;
    // The members read anywhere inside the phase: it must lie inside the bitmap.
    int64_t nEnd = int64_t(pSpr->nPhaseOffset) + int64_t(pSpr->SizeY) * pBmp->SizeX;
    if (pSpr->SizeX <= 0 || pSpr->SizeY <= 0 || pSpr->SizeX > pBmp->SizeX ||
        pSpr->nPhaseOffset < 0 || nEnd > int64_t(pBmp->SizeX) * pBmp->SizeY)
        return false;
    pSource->pPhase = pBmp->pData + pSpr->nPhaseOffset;
    pSource->pAlpha = pBmp->pAlpha ? pBmp->pAlpha + pSpr->nPhaseOffset : nullptr;
    pSource->nStride = pBmp->SizeX;
    return true;
}

ZQSCALEDPLACE ZQPlaceScaled(const ZQSPRITE* pSpr, const ZQBLITCLIP* pClip)
{
    ZQSCALEDPLACE place;
    place.nW = ZQScaledSize(pSpr->SizeX, pSpr->nZoom);
    place.nH = ZQScaledSize(pSpr->SizeY, pSpr->nZoom);
    place.x0 = int64_t(pSpr->x) - pClip->nShiftX;
    place.y0 = int64_t(pSpr->y) - pClip->nShiftY;
    DWORD nHorizontal = pSpr->Flags & (GRAB_RIGHT | GRAB_HCENTER);
    if (nHorizontal == GRAB_RIGHT)
        place.x0 -= place.nW;
    else if (nHorizontal == GRAB_HCENTER)
        place.x0 -= place.nW / 2;
    DWORD nVertical = pSpr->Flags & (GRAB_BOTTOM | GRAB_VCENTER);
    if (nVertical == GRAB_BOTTOM)
        place.y0 -= place.nH;
    else if (nVertical == GRAB_VCENTER)
        place.y0 -= place.nH / 2;
    return place;
}

// One zoomed blit after placement and clipping. Source column of the k-th pixel of a row:
// nColumnBase + ((k * nStep) >> 10); source row of the r-th row: (nRowStart + r * nStep)
// >> 10. Every index stays inside the phase (the scaled size is rounded so that the last
// destination pixel maps below the phase's size).
struct SCALEDJOB {
    ZQBLITSOURCE src;
    int nSrcColumns;     // phase width: the smoothed samples are clamped to it
    int nSrcRows;        // phase height
    BYTE* pDst;          // destination pixel of the clipped rectangle's top-left corner
    int nDstStride;      // bytes per destination row
    int nColumns, nRows; // clipped size
    DWORD nStep;         // 1/1024 source pixel per destination pixel
    DWORD nColumnBase;   // source column of the clipped rectangle's left edge
    DWORD nRowStart;     // 1/1024 source row of its top edge
    DWORD nHalfStep;     // smoothed: offset of the right samples, 1/1024 pixel
    int nRowOffset;      // smoothed: source rows between the upper and the lower samples
    DWORD nSpriteAlpha;  // 0..32
};

// Hot loop: the nearest source pixel of each destination pixel.
template <DWORD V> struct SCALEDLOOP {
    static void Run(const SCALEDJOB& job)
    {
        DWORD nRowAcc = job.nRowStart;
        BYTE* pDstRow = job.pDst;
        for (int r = 0; r < job.nRows; r++, nRowAcc += job.nStep, pDstRow += job.nDstStride) {
            size_t nRow = size_t(nRowAcc >> 10) * job.src.nStride + job.nColumnBase;
            const ZQPIXEL* pSrc = job.src.pPhase + nRow;
            const BYTE* pAlpha = (V & ALPHA_PIXEL) ? job.src.pAlpha + nRow : nullptr;
            ZQPIXEL* pDst = reinterpret_cast<ZQPIXEL*>(pDstRow);
            DWORD nAcc = 0;
            for (int k = 0; k < job.nColumns; k++, nAcc += job.nStep) {
                DWORD sx = nAcc >> 10;
                ZQBlitPixel<V>(pSrc[sx], (V & ALPHA_PIXEL) ? pAlpha[sx] : 0, job.nSpriteAlpha,
                               pDst + k);
            }
        }
    }
};

static constexpr auto aScaledLoops = ZQMakeBlitLoopTable<SCALEDJOB, SCALEDLOOP>();

// The average of four samples per channel; blue rounds to nearest, red and green down.
static inline ZQPIXEL Average4(ZQPIXEL a, ZQPIXEL b, ZQPIXEL c, ZQPIXEL d)
{
    DWORD nRed = (DWORD(a >> 11) + (b >> 11) + (c >> 11) + (d >> 11)) / 4;
    DWORD nGreen =
        (DWORD((a >> 5) & 0x3F) + ((b >> 5) & 0x3F) + ((c >> 5) & 0x3F) + ((d >> 5) & 0x3F)) / 4;
    DWORD nBlue = (DWORD(a & 0x1F) + (b & 0x1F) + (c & 0x1F) + (d & 0x1F) + 2) / 4;
    return ZQPIXEL(nRed << 11 | nGreen << 5 | nBlue);
}

// Hot loop: nearest, right, lower and lower-right samples averaged. The key test is made
// on the nearest sample first; the variant's operation then runs on the averages, with the
// per-pixel alpha of variants 0x3 already combined with the sprite's alpha.
template <DWORD V> struct SMOOTHLOOP {
    static constexpr DWORD ALPHA = V & (ALPHA_LAYER | ALPHA_PIXEL);
    static constexpr DWORD OPERATION =
        (V & ~TRANS_COLOR) & ~(ALPHA == (ALPHA_LAYER | ALPHA_PIXEL) ? ALPHA_LAYER : 0);

    static DWORD PlaneAlpha(DWORD nPlane, DWORD nSpriteAlpha)
    {
        return ALPHA == (ALPHA_LAYER | ALPHA_PIXEL) ? ZQCombinedAlpha(nPlane, nSpriteAlpha)
                                                    : nPlane;
    }

    static void Run(const SCALEDJOB& job)
    {
        DWORD nRowAcc = job.nRowStart;
        BYTE* pDstRow = job.pDst;
        const DWORD nLastColumn = DWORD(job.nSrcColumns - 1) - job.nColumnBase;
        for (int r = 0; r < job.nRows; r++, nRowAcc += job.nStep, pDstRow += job.nDstStride) {
            int sy = int(nRowAcc >> 10);
            int sy2 = std::min(sy + job.nRowOffset, job.nSrcRows - 1);
            size_t nUpper = size_t(sy) * job.src.nStride + job.nColumnBase;
            size_t nLower = size_t(sy2) * job.src.nStride + job.nColumnBase;
            const ZQPIXEL* pUp = job.src.pPhase + nUpper;
            const ZQPIXEL* pLow = job.src.pPhase + nLower;
            const BYTE* pUpAlpha = (V & ALPHA_PIXEL) ? job.src.pAlpha + nUpper : nullptr;
            const BYTE* pLowAlpha = (V & ALPHA_PIXEL) ? job.src.pAlpha + nLower : nullptr;
            ZQPIXEL* pDst = reinterpret_cast<ZQPIXEL*>(pDstRow);
            DWORD nAcc = 0, nAccRight = job.nHalfStep;
            for (int k = 0; k < job.nColumns; k++, nAcc += job.nStep, nAccRight += job.nStep) {
                DWORD sx = nAcc >> 10;
                DWORD sxRight = std::min(nAccRight >> 10, nLastColumn);
                ZQPIXEL nNear = pUp[sx];
                if ((V & TRANS_COLOR) && nNear == ZQ_KEY_COLOR)
                    continue;
                ZQPIXEL nRight = pUp[sxRight], nDown = pLow[sx], nDownRight = pLow[sxRight];
                ZQPIXEL S = nNear;
                if (nRight != ZQ_KEY_COLOR && nDown != ZQ_KEY_COLOR && nDownRight != ZQ_KEY_COLOR)
                    S = Average4(nNear, nRight, nDown, nDownRight);
                DWORD a = 0;
                if constexpr ((V & ALPHA_PIXEL) != 0) {
                    a = (PlaneAlpha(pUpAlpha[sx], job.nSpriteAlpha) +
                         PlaneAlpha(pUpAlpha[sxRight], job.nSpriteAlpha) +
                         PlaneAlpha(pLowAlpha[sx], job.nSpriteAlpha) +
                         PlaneAlpha(pLowAlpha[sxRight], job.nSpriteAlpha) + 2) >>
                        2;
                }
                ZQBlitPixel<OPERATION>(S, a, job.nSpriteAlpha, pDst + k);
            }
        }
    }
};

static constexpr auto aSmoothLoops = ZQMakeBlitLoopTable<SCALEDJOB, SMOOTHLOOP>();

// Placement, clipping and stepping of a zoomed blit; false when nothing is to be drawn.
static bool PrepareScaled(ZQPAINTDATA* pPaintData, const ZQSPRITE* pSpr, const ZQBLITCLIP* pClip,
                          const ZQBLITSOURCE& src, SCALEDJOB* pJob)
{
    ZQSCALEDPLACE place = ZQPlaceScaled(pSpr, pClip);
    int64_t nLeft = std::max<int64_t>(pClip->nLeft, place.x0);
    int64_t nTop = std::max<int64_t>(pClip->nTop, place.y0);
    int64_t nRight = std::min<int64_t>(place.x0 + place.nW, pClip->nRight);
    int64_t nBottom = std::min<int64_t>(place.y0 + place.nH, pClip->nBottom);
    if (nRight <= nLeft || nBottom <= nTop)
        return false;
    pJob->src = src;
    pJob->nSrcColumns = pSpr->SizeX;
    pJob->nSrcRows = pSpr->SizeY;
    pJob->pDst = reinterpret_cast<BYTE*>(pPaintData->pPixels) + nTop * pPaintData->nRowStep +
                 nLeft * pPaintData->nXStep;
    pJob->nDstStride = pPaintData->nRowStep;
    pJob->nColumns = int(nRight - nLeft);
    pJob->nRows = int(nBottom - nTop);
    pJob->nStep = 0x100000 / pSpr->nZoom;
    pJob->nColumnBase = DWORD(((nLeft - place.x0) * pJob->nStep) >> 10);
    pJob->nRowStart = DWORD((nTop - place.y0) * pJob->nStep);
    pJob->nHalfStep = pJob->nStep >> 1;
    pJob->nRowOffset = int(pJob->nHalfStep >> 10);
    pJob->nSpriteAlpha = pSpr->nAlpha;
    return true;
}

void ZQLAYER::BlitScaled(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip)
{
    ZQBLITSOURCE src;
    SCALEDJOB job;
    if (!ZQOpenTransformedBlit(this, pPaintData, pSpr, pClip, false, &src) ||
        !PrepareScaled(pPaintData, pSpr, pClip, src, &job))
        return;
    ZQRunBlitLoop(aScaledLoops, pSpr->Flags, job);
}

void ZQLAYER::BlitScaledSmooth(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip)
{
    ZQBLITSOURCE src;
    SCALEDJOB job;
    if (!ZQOpenTransformedBlit(this, pPaintData, pSpr, pClip, false, &src) ||
        !PrepareScaled(pPaintData, pSpr, pClip, src, &job))
        return;
    ZQRunBlitLoop(aSmoothLoops, pSpr->Flags, job);
}
