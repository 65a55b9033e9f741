#include "lumora/base/core/zqlayer_blitters.h"

#include "lumora/base/core/zqlayer.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/modules/rle/rle.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

// The blitter usage log: every distinct flag and variant word any blit has used, kept in
// "c:\blitters.dat" (mapped into the program folder) across runs.
static const char* const BLITTER_LOG_NAME = "c:\\blitters.dat";
static const int BLITTER_LOG_CAPACITY = 1024; // values; later new words are not recorded

static struct {
    bool bLoaded;
    int nCount;
    DWORD aValues[BLITTER_LOG_CAPACITY];
} theBlitterLog;

static void LoadBlitterLog()
{
    theBlitterLog.bLoaded = true;
    theBlitterLog.nCount = 0;
    FILE* pFile = ZQFileOpenA(BLITTER_LOG_NAME, "rb");
    if (!pFile)
        return;
    BYTE aValue[4];
    while (theBlitterLog.nCount < BLITTER_LOG_CAPACITY && fread(aValue, 4, 1, pFile) == 1) {
        theBlitterLog.aValues[theBlitterLog.nCount++] = DWORD(aValue[0]) | DWORD(aValue[1]) << 8 |
                                                        DWORD(aValue[2]) << 16 |
                                                        DWORD(aValue[3]) << 24;
    }
    fclose(pFile);
}

static void SaveBlitterLog()
{
    FILE* pFile = ZQFileOpenA(BLITTER_LOG_NAME, "wb");
    if (!pFile)
        return; // a debugging aid: a log that cannot be written is simply not kept
    for (int i = 0; i < theBlitterLog.nCount; i++) {
        DWORD v = theBlitterLog.aValues[i];
        BYTE aValue[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
        fwrite(aValue, 4, 1, pFile);
    }
    fclose(pFile);
}

void ZQLogBlitterUse(DWORD nFlags)
{
    if (!theBlitterLog.bLoaded)
        LoadBlitterLog();
    DWORD nValue = nFlags & 0xFFFFF7;
    for (int i = 0; i < theBlitterLog.nCount; i++) {
        if (theBlitterLog.aValues[i] == nValue)
            return;
    }
    if (theBlitterLog.nCount >= BLITTER_LOG_CAPACITY)
        return;
    theBlitterLog.aValues[theBlitterLog.nCount++] = nValue;
    SaveBlitterLog();
}

void ZQResetBlitterLog()
{
    theBlitterLog.bLoaded = false;
    theBlitterLog.nCount = 0;
}

void ZQBlitterNotFound(DWORD nFlags, BLITTERKIND nKind)
{
    // A sprite is painted every frame: one report per flag word is enough. A plain array
    // (no destructor) so that nothing is freed after the allocator at process exit.
    static struct {
        DWORD nFlags;
        BLITTERKIND nKind;
    } aReported[256];
    static int nReported = 0;
    for (int i = 0; i < nReported; i++) {
        if (aReported[i].nFlags == nFlags && aReported[i].nKind == nKind)
            return;
    }
    if (nReported == int(sizeof(aReported) / sizeof(aReported[0])))
        return; // that many broken sprites have been told about already
    aReported[nReported].nFlags = nFlags;
    aReported[nReported].nKind = nKind;
    nReported++;
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"0",
              nKind == BLITTER_RLE ? u"RLE Blitter not found" : u"Blitter not found");
}

DWORD ZQMeasureBackground(const ZQPIXEL* pFirst, int nRowStep, int nColumns, int nRows)
{
    DWORD nSum = 0;
    const BYTE* pRow = reinterpret_cast<const BYTE*>(pFirst);
    for (int r = 0; r < nRows; r++, pRow += nRowStep) {
        const ZQPIXEL* p = reinterpret_cast<const ZQPIXEL*>(pRow);
        for (int c = 0; c < nColumns; c++)
            nSum += ((p[c] >> 8) & 0xF8) + ((p[c] >> 3) & 0xFC) + ((p[c] << 3) & 0xF8);
    }
    return nSum / (DWORD(nRows) * 3 * DWORD(nColumns));
}

// One unscaled blit after placement and clipping: the source and destination of the
// clipped rectangle's first pixel and the steps to the next row.
struct UNSCALEDJOB {
    const ZQPIXEL* pSrc; // first source pixel
    const BYTE* pAlpha;  // its alpha value, or null
    int nSrcStride;      // pixels per source row
    ZQPIXEL* pDst;       // first destination pixel
    int nDstStride;      // bytes per destination row
    int nColumns;
    int nRows;
    DWORD nSpriteAlpha; // 0..32
};

// The row loop of one variant; hot: the pixel operation is fixed at compile time.
template <DWORD V> static void UnscaledLoop(const UNSCALEDJOB& job)
{
    const ZQPIXEL* pSrc = job.pSrc;
    const BYTE* pAlpha = job.pAlpha;
    BYTE* pDstRow = reinterpret_cast<BYTE*>(job.pDst);
    for (int r = 0; r < job.nRows; r++) {
        ZQPIXEL* pDst = reinterpret_cast<ZQPIXEL*>(pDstRow);
        if constexpr (V == 0) {
            memcpy(pDst, pSrc, size_t(job.nColumns) * sizeof(ZQPIXEL));
        } else {
            for (int c = 0; c < job.nColumns; c++)
                ZQBlitPixel<V>(pSrc[c], (V & 0x2) ? pAlpha[c] : 0, job.nSpriteAlpha, pDst + c);
        }
        pSrc += job.nSrcStride;
        if (V & 0x2)
            pAlpha += job.nSrcStride;
        pDstRow += job.nDstStride;
    }
}

typedef void (*UNSCALEDLOOP)(const UNSCALEDJOB& job);

struct UNSCALEDENTRY {
    DWORD nVariant;
    UNSCALEDLOOP pfnLoop;
};

template <size_t... I> static constexpr auto MakeUnscaledTable(std::index_sequence<I...>)
{
    return std::array<UNSCALEDENTRY, sizeof...(I)>{
        {{aBlitVariants[I], UnscaledLoop<aBlitVariants[I]>}...}};
}

static const auto aUnscaledLoops =
    MakeUnscaledTable(std::make_index_sequence<sizeof(aBlitVariants) / sizeof(DWORD)>());

static UNSCALEDLOOP FindUnscaledLoop(DWORD nVariant)
{
    for (const UNSCALEDENTRY& e : aUnscaledLoops) {
        if (e.nVariant == nVariant)
            return e.pfnLoop;
    }
    return nullptr;
}

// Destination rectangle of an unscaled sprite: position minus shifts, then the anchor.
struct PLACEMENT {
    int x0, y0;                       // the sprite's top-left pixel
    int nLeft, nTop, nRight, nBottom; // clipped, right and bottom exclusive
};

static bool PlaceUnscaled(const ZQSPRITE* pSpr, const ZQBLITCLIP* pClip, int nSourceRows,
                          PLACEMENT& place)
{
    place.x0 = pSpr->x - pClip->nShiftX;
    place.y0 = pSpr->y - pClip->nShiftY;
    DWORD nHorizontal = pSpr->Flags & (GRAB_RIGHT | GRAB_HCENTER);
    if (nHorizontal == GRAB_RIGHT)
        place.x0 -= pSpr->SizeX;
    else if (nHorizontal == GRAB_HCENTER)
        place.x0 -= pSpr->SizeX / 2;
    DWORD nVertical = pSpr->Flags & (GRAB_BOTTOM | GRAB_VCENTER);
    if (nVertical == GRAB_BOTTOM)
        place.y0 -= pSpr->SizeY;
    else if (nVertical == GRAB_VCENTER)
        place.y0 -= pSpr->SizeY / 2;
    // A phase never reads beyond its bitmap, whatever the sprite's size claims.
    int nRows = pSpr->SizeY < nSourceRows ? pSpr->SizeY : nSourceRows;
    place.nLeft = pClip->nLeft > place.x0 ? pClip->nLeft : place.x0;
    place.nTop = pClip->nTop > place.y0 ? pClip->nTop : place.y0;
    place.nRight = place.x0 + pSpr->SizeX < pClip->nRight ? place.x0 + pSpr->SizeX : pClip->nRight;
    place.nBottom = place.y0 + nRows < pClip->nBottom ? place.y0 + nRows : pClip->nBottom;
    return place.nRight > place.nLeft && place.nBottom > place.nTop;
}

static ZQPIXEL* DestinationPixel(const ZQPAINTDATA* pPaintData, int x, int y)
{
    return reinterpret_cast<ZQPIXEL*>(reinterpret_cast<BYTE*>(pPaintData->pPixels) +
                                      ptrdiff_t(y) * pPaintData->nRowStep +
                                      ptrdiff_t(x) * pPaintData->nXStep);
}

void ZQLAYER::BlitSprite(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip)
{
    ZQASSERT(pPaintData);
    ZQASSERT(pSpr);
    ZQBLITCLIP clip;
    if (!pClip) {
        const ZQRECT& rc = pPaintData->rcClip;
        clip.nShiftX = nShiftX - nX;
        clip.nShiftY = nShiftY - nY;
        clip.nTop = nY > rc.top ? nY : rc.top;
        clip.nLeft = nX > rc.left ? nX : rc.left;
        clip.nRight = nX + nW < rc.right ? nX + nW : rc.right;
        clip.nBottom = nY + nH < rc.bottom ? nY + nH : rc.bottom;
        pClip = &clip;
    }
    // A run-length picture with constant alpha is always drawn 1:1.
    if (pSpr->pBase && pSpr->pBase->pBmp && pSpr->pBase->pBmp->IsRunLength() &&
        (pSpr->Flags & ALPHA_LAYER))
        pSpr->Flags &= ~RZ_MASK;
    switch (pSpr->Flags & RZ_MASK) {
    case 0:
        BlitUnscaled(pPaintData, pSpr, pClip);
        break;
    case RZ_ZOOMED:
        BlitScaled(pPaintData, pSpr, pClip);
        break;
    case RZ_ROTOZOOMED:
        BlitRotated(pPaintData, pSpr, pClip);
        break;
    default:
        ZQBlitterNotFound(pSpr->Flags, BLITTER_PIXELS);
        break;
    }
}

void ZQLAYER::BlitRle(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip)
{
    ZQRleBlit(pPaintData, pSpr, pClip);
}

void ZQLAYER::BlitUnscaled(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip)
{
    ZQBITMAP* pBmp = pSpr && pSpr->pBase ? pSpr->pBase->pBmp : nullptr;
    if (pBmp && pBmp->IsRunLength()) {
        BlitRle(pPaintData, pSpr, pClip);
        return;
    }
    ZQASSERT(pPaintData);
    ZQASSERT(pSpr);
    ZQASSERT(pClip);
    ZQASSERT(pBmp && pBmp->pData);
    if ((pSpr->Flags & ALPHA_PIXEL) && !pBmp->pAlpha)
        pSpr->Flags &= ~ALPHA_PIXEL; // for good: there is nothing to blend by
    int nSourceRows = pBmp->SizeY - pSpr->nPhaseOffset / pBmp->SizeX;
    PLACEMENT place;
    if (!PlaceUnscaled(pSpr, pClip, nSourceRows, place))
        return;
    DWORD nSavedFlags = pSpr->Flags;
    if (pSpr->Flags & ALPHA_LAYER) {
        if (pSpr->nAlpha == 0)
            return;
        if (pSpr->nAlpha == SPRITE_ALPHA_OPAQUE)
            pSpr->Flags &= ~ALPHA_LAYER; // the cheaper loop without alpha
    }
    UNSCALEDJOB job;
    job.nColumns = place.nRight - place.nLeft;
    job.nRows = place.nBottom - place.nTop;
    job.pDst = DestinationPixel(pPaintData, place.nLeft, place.nTop);
    job.nDstStride = pPaintData->nRowStep;
    if (pSpr->Flags & BLT_DYNAMIC) {
        DWORD nMean = ZQMeasureBackground(job.pDst, job.nDstStride, job.nColumns, job.nRows);
        pSpr->Flags = (pSpr->Flags & ~BLT_DYNAMIC) | (nMean < 128 ? BLT_LIGHTEN : BLT_DARKEN);
    }
    DWORD nVariant = pSpr->Flags & BLIT_VARIANT_MASK;
    ZQLogBlitterUse(pSpr->Flags);
    ZQLogBlitterUse(nVariant);
    UNSCALEDLOOP pfnLoop = FindUnscaledLoop(nVariant);
    if (pfnLoop) {
        size_t nFirst = size_t(pSpr->nPhaseOffset) +
                        size_t(place.nTop - place.y0) * size_t(pBmp->SizeX) +
                        size_t(place.nLeft - place.x0);
        job.pSrc = pBmp->pData + nFirst;
        job.pAlpha = pBmp->pAlpha ? pBmp->pAlpha + nFirst : nullptr;
        job.nSrcStride = pBmp->SizeX;
        job.nSpriteAlpha = pSpr->nAlpha;
        pfnLoop(job);
    } else {
        ZQBlitterNotFound(pSpr->Flags, BLITTER_PIXELS);
    }
    pSpr->Flags = nSavedFlags;
}
