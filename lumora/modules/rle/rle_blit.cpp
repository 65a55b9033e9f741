// The run-length blitter: draws a sprite over a run-length picture 1:1, or doubled for
// GFX_DOUBLE pictures, walking each row's codes so that transparent runs cost nothing and
// colour runs are filled without per-pixel tests.
#include "lumora/modules/rle/rle.h"

#include "lumora/base/core/zqlayer.h"
#include "lumora/base/core/zqlayer_blitters.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"

#include <array>
#include <utility>

struct RLEJOB {
    const BYTE* pData;    // the payload: palette, row table, rows
    const int32_t* pRows; // byte offset of each stored row
    int nStoredRows;
    int nScale;              // 1, or 2 for GFX_DOUBLE
    const ZQPIXEL* pPalette; // nColors colours
    const BYTE* pAlphas;     // palette alphas, or null
    int nLeft;               // destination column of the picture's first pixel
    int nClipLeft, nClipRight;
    ZQPIXEL* pDstRow; // destination pixel (0, first drawn row)
    int nDstStride;   // bytes
    int nFirstRow;    // stored-row position (in drawn rows) of the first drawn row
    int nRows;        // drawn rows
    DWORD nSpriteAlpha;
};

// The pixel operation of one variant for palette entry k.
template <DWORD V> static inline void RlePixel(const RLEJOB& job, int k, ZQPIXEL* pD)
{
    ZQPIXEL S = job.pPalette[k];
    constexpr DWORD ALPHA = V & 0x3;
    if constexpr ((V & 0x1000) != 0) {
        *pD = ZQAddSat(S, *pD);
    } else if constexpr ((V & 0x2000) != 0) {
        *pD = ZQSubSat(S, *pD);
    } else if constexpr (ALPHA == 1) {
        *pD = ZQBlend(S, *pD, job.nSpriteAlpha);
    } else if constexpr (ALPHA == 2) {
        *pD = ZQBlend(S, *pD, job.pAlphas[k]);
    } else if constexpr (ALPHA == 3) {
        *pD = ZQBlend(S, *pD, (job.nSpriteAlpha * job.pAlphas[k]) >> 5);
    } else {
        *pD = S;
    }
}

// Draws the part of one code's span [nFrom, nTo) that lies inside the clip.
template <DWORD V>
static inline void DrawSpan(const RLEJOB& job, int k, int nFrom, int nTo, ZQPIXEL* pRow)
{
    if (nFrom < job.nClipLeft)
        nFrom = job.nClipLeft;
    if (nTo > job.nClipRight)
        nTo = job.nClipRight;
    for (int x = nFrom; x < nTo; x++)
        RlePixel<V>(job, k, pRow + x);
}

// Walks one stored row's codes from the picture's left edge; stops at the clip's right edge.
// Hot loop.
template <DWORD V> static void DrawRow(const RLEJOB& job, const BYTE* pCodes, ZQPIXEL* pRow)
{
    int nPos = job.nLeft;
    while (nPos < job.nClipRight) {
        BYTE nCode = *pCodes;
        int nPixels = 1, nEntry = nCode;
        bool bDrawn = nCode != RLE_CODE_CLEAR;
        if (nCode == RLE_CODE_RUN) {
            nEntry = pCodes[1];
            nPixels = pCodes[2];
            pCodes += 3;
        } else if (nCode == RLE_CODE_CLEAR_RUN) {
            nPixels = pCodes[1];
            bDrawn = false;
            pCodes += 2;
        } else {
            pCodes++;
        }
        int nEnd = nPos + nPixels * job.nScale;
        if (bDrawn && nEnd > job.nClipLeft)
            DrawSpan<V>(job, nEntry, nPos, nEnd, pRow);
        nPos = nEnd;
        // Rows were checked at load to cover exactly the width, so the walk ends with them.
    }
}

template <DWORD V> static void RleLoop(const RLEJOB& job)
{
    BYTE* pDstRow = reinterpret_cast<BYTE*>(job.pDstRow);
    for (int r = 0; r < job.nRows; r++, pDstRow += job.nDstStride) {
        int nStored = (job.nFirstRow + r) / job.nScale;
        if (nStored >= job.nStoredRows)
            break;
        DrawRow<V>(job, job.pData + job.pRows[nStored], reinterpret_cast<ZQPIXEL*>(pDstRow));
    }
}

typedef void (*RLELOOP)(const RLEJOB& job);

struct RLEENTRY {
    DWORD nVariant;
    RLELOOP pfnLoop;
};

// Transparency lives in the codes, so the key bit changes nothing.
static constexpr DWORD aRleVariants[] = {0x0, 0x10, 0x1, 0x11, 0x2, 0x12, 0x3, 0x1000, 0x2000};

template <size_t... I> static constexpr auto MakeRleTable(std::index_sequence<I...>)
{
    return std::array<RLEENTRY, sizeof...(I)>{{{aRleVariants[I], RleLoop<aRleVariants[I]>}...}};
}

static const auto aRleLoops =
    MakeRleTable(std::make_index_sequence<sizeof(aRleVariants) / sizeof(DWORD)>());

static RLELOOP FindRleLoop(DWORD nVariant)
{
    for (const RLEENTRY& e : aRleLoops) {
        if (e.nVariant == nVariant)
            return e.pfnLoop;
    }
    return nullptr;
}

static int AnchoredLeft(const ZQSPRITE* pSpr, int nLeft)
{
    DWORD nHorizontal = pSpr->Flags & (GRAB_RIGHT | GRAB_HCENTER);
    if (nHorizontal == GRAB_RIGHT)
        return nLeft - pSpr->SizeX;
    if (nHorizontal == GRAB_HCENTER)
        return nLeft - pSpr->SizeX / 2;
    return nLeft;
}

static int AnchoredTop(const ZQSPRITE* pSpr, int nTop)
{
    DWORD nVertical = pSpr->Flags & (GRAB_BOTTOM | GRAB_VCENTER);
    if (nVertical == GRAB_BOTTOM)
        return nTop - pSpr->SizeY;
    if (nVertical == GRAB_VCENTER)
        return nTop - pSpr->SizeY / 2;
    return nTop;
}

void ZQRleBlit(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip)
{
    ZQASSERT(pPaintData);
    ZQASSERT(pSpr);
    ZQASSERT(pClip);
    const ZQBITMAP* pBmp = pSpr->pBase->pBmp;
    if (pBmp->Flags & GFX_PALETTE_ALPHA)
        pSpr->Flags |= ALPHA_PIXEL; // for good: the palette carries the alphas
    int nLeft = AnchoredLeft(pSpr, pSpr->x - pClip->nShiftX);
    int nTop = AnchoredTop(pSpr, pSpr->y - pClip->nShiftY);
    int nClipLeft = pClip->nLeft > nLeft ? pClip->nLeft : nLeft;
    int nClipRight = nLeft + pSpr->SizeX < pClip->nRight ? nLeft + pSpr->SizeX : pClip->nRight;
    int nClipTop = pClip->nTop > nTop ? pClip->nTop : nTop;
    int nClipBottom = nTop + pSpr->SizeY < pClip->nBottom ? nTop + pSpr->SizeY : pClip->nBottom;
    if (nClipRight <= nClipLeft || nClipBottom <= nClipTop)
        return;

    RLEJOB job;
    job.pDstRow = reinterpret_cast<ZQPIXEL*>(reinterpret_cast<BYTE*>(pPaintData->pPixels) +
                                             ptrdiff_t(nClipTop) * pPaintData->nRowStep);
    job.nDstStride = pPaintData->nRowStep;
    DWORD nSavedFlags = pSpr->Flags;
    if (pSpr->Flags & BLT_DYNAMIC) {
        const ZQPIXEL* pFirst = job.pDstRow + nClipLeft;
        DWORD nMean = ZQMeasureBackground(pFirst, job.nDstStride, nClipRight - nClipLeft,
                                          nClipBottom - nClipTop);
        pSpr->Flags = (pSpr->Flags & ~BLT_DYNAMIC) | (nMean > 127 ? BLT_DARKEN : BLT_LIGHTEN);
    }
    if (!(pBmp->Flags & GFX_PALETTE_ALPHA))
        pSpr->Flags &= ~ALPHA_PIXEL;
    RLELOOP pfnLoop = FindRleLoop(pSpr->Flags & BLIT_VARIANT_MASK);
    if (!pfnLoop) {
        ZQBlitterNotFound(pSpr->Flags, BLITTER_RLE);
        pSpr->Flags = nSavedFlags;
        return;
    }
    job.pData = reinterpret_cast<const BYTE*>(pBmp->pData);
    job.pRows = pBmp->pRowOffsets;
    job.nStoredRows = ZQRleStoredRows(pBmp);
    job.nScale = (pBmp->Flags & GFX_DOUBLE) ? 2 : 1;
    job.pPalette = pBmp->pData;
    job.pAlphas = (pBmp->Flags & GFX_PALETTE_ALPHA) ? job.pData + 2 * pBmp->nColors : nullptr;
    job.nLeft = nLeft;
    job.nClipLeft = nClipLeft;
    job.nClipRight = nClipRight;
    job.nFirstRow = (nClipTop - nTop) + pSpr->nPhaseOffset / pBmp->SizeX;
    job.nRows = nClipBottom - nClipTop;
    job.nSpriteAlpha = pSpr->nAlpha;
    pfnLoop(job);
    pSpr->Flags = nSavedFlags;
}
