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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The scalar pixel loop of one row: the reference every faster form must match bit for bit.
template <DWORD V>
static void ScalarRow(const ZQPIXEL* pSrc, const BYTE* pAlpha, ZQPIXEL* pDst, int nColumns,
                      DWORD nSpriteAlpha)
{
    if constexpr (V == 0) {
        memcpy(pDst, pSrc, size_t(nColumns) * sizeof(ZQPIXEL));
    } else {
        for (int c = 0; c < nColumns; c++)
            ZQBlitPixel<V>(pSrc[c], (V & 0x2) ? pAlpha[c] : 0, nSpriteAlpha, pDst + c);
    }
}

// The colour key, constant and per-pixel alpha and their mixes, eight pixels at a time;
// the compiler cannot vectorise the scalar forms because of their early exits. Answers how
// many leading pixels it did; the scalar loop does the rest.
template <DWORD V>
constexpr bool HAS_VECTOR_ROW = V == 0x1 || V == 0x2 || V == 0x10 || V == 0x11 || V == 0x12;

#if defined(__SSE2__)

// floor((S * a + D * (32 - a)) / 32) per channel for a of 0..32, as ZQBlend computes it;
// the per-channel sums stay below 2^11, so 16-bit lanes hold them.
static inline __m128i BlendLanes(__m128i S, __m128i D, __m128i a, __m128i ia)
{
    const __m128i m5 = _mm_set1_epi16(0x1F), m6 = _mm_set1_epi16(0x3F);
    __m128i b = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(S, m5), a),
                              _mm_mullo_epi16(_mm_and_si128(D, m5), ia));
    __m128i g = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(S, 5), m6), a),
                              _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(D, 5), m6), ia));
    __m128i r = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(S, 11), a),
                              _mm_mullo_epi16(_mm_srli_epi16(D, 11), ia));
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 5), 11),
                                     _mm_slli_epi16(_mm_srli_epi16(g, 5), 5)),
                        _mm_srli_epi16(b, 5));
}

static inline __m128i Select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <DWORD V>
static int VectorRow(const ZQPIXEL* pSrc, const BYTE* pAlpha, ZQPIXEL* pDst, int nColumns,
                     DWORD nSpriteAlpha)
{
    constexpr DWORD ALPHA = V & 0x3;
    // A constant alpha outside 1..31 is left to the scalar loop, which knows its rules.
    if (ALPHA == 1 && (nSpriteAlpha == 0 || nSpriteAlpha >= 32))
        return 0;
    const __m128i key = _mm_set1_epi16(short(0xF81F));
    const __m128i a1 = _mm_set1_epi16(short(nSpriteAlpha));
    const __m128i ia1 = _mm_set1_epi16(short(32 - nSpriteAlpha));
    int c = 0;
    for (; c + 8 <= nColumns; c += 8) {
        __m128i S = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + c));
        __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pDst + c));
        __m128i R;
        if constexpr (ALPHA == 1) {
            R = BlendLanes(S, D, a1, ia1);
        } else if constexpr (ALPHA == 2) {
            __m128i a = _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pAlpha + c)), _mm_setzero_si128());
            // Plane values of 64 and more follow the scalar rule's wrap-around arithmetic;
            // they never occur in real pictures, so those eight pixels take the scalar loop.
            if (_mm_movemask_epi8(_mm_cmpgt_epi16(a, _mm_set1_epi16(63)))) {
                ScalarRow<V>(pSrc + c, pAlpha + c, pDst + c, 8, nSpriteAlpha);
                continue;
            }
            __m128i opaque = _mm_cmpgt_epi16(a, _mm_set1_epi16(31));
            __m128i a5 = _mm_and_si128(a, _mm_set1_epi16(0x1F));
            R = Select(opaque, S, BlendLanes(S, D, a5, _mm_sub_epi16(_mm_set1_epi16(32), a5)));
        } else {
            R = S;
        }
        if constexpr ((V & 0x10) != 0)
            R = Select(_mm_cmpeq_epi16(S, key), D, R);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + c), R);
    }
    return c;
}

#else

template <DWORD V> static int VectorRow(const ZQPIXEL*, const BYTE*, ZQPIXEL*, int, DWORD)
{
    return 0;
}

#endif

template <DWORD V>
static void FastRow(const ZQPIXEL* pSrc, const BYTE* pAlpha, ZQPIXEL* pDst, int nColumns,
                    DWORD nSpriteAlpha)
{
    int c = 0;
    if constexpr (HAS_VECTOR_ROW<V>)
        c = VectorRow<V>(pSrc, pAlpha, pDst, nColumns, nSpriteAlpha);
    ScalarRow<V>(pSrc + c, (V & 0x2) ? pAlpha + c : pAlpha, pDst + c, nColumns - c, nSpriteAlpha);
}

// The row loop of one variant; hot: the pixel operation is fixed at compile time.
template <DWORD V> static void UnscaledLoop(const UNSCALEDJOB& job)
{
    const ZQPIXEL* pSrc = job.pSrc;
    const BYTE* pAlpha = job.pAlpha;
    BYTE* pDstRow = reinterpret_cast<BYTE*>(job.pDst);
    for (int r = 0; r < job.nRows; r++) {
        FastRow<V>(pSrc, pAlpha, reinterpret_cast<ZQPIXEL*>(pDstRow), job.nColumns,
                   job.nSpriteAlpha);
        pSrc += job.nSrcStride;
        if (V & 0x2)
            pAlpha += job.nSrcStride;
        pDstRow += job.nDstStride;
    }
}

typedef void (*BLITROW)(const ZQPIXEL*, const BYTE*, ZQPIXEL*, int, DWORD);

struct ROWENTRY {
    DWORD nVariant;
    BLITROW pfnScalar;
    BLITROW pfnFast;
};

template <size_t... I> static constexpr auto MakeRowTable(std::index_sequence<I...>)
{
    return std::array<ROWENTRY, sizeof...(I)>{
        {{aBlitVariants[I], ScalarRow<aBlitVariants[I]>, FastRow<aBlitVariants[I]>}...}};
}

static const auto aRowLoops =
    MakeRowTable(std::make_index_sequence<sizeof(aBlitVariants) / sizeof(DWORD)>());

bool ZQBlitUnscaledRow(DWORD nVariant, const ZQPIXEL* pSrc, const BYTE* pAlpha, ZQPIXEL* pDst,
                       int nColumns, DWORD nSpriteAlpha, bool bFast)
{
    for (const ROWENTRY& e : aRowLoops) {
        if (e.nVariant == nVariant) {
            (bFast ? e.pfnFast : e.pfnScalar)(pSrc, pAlpha, pDst, nColumns, nSpriteAlpha);
            return true;
        }
    }
    return false;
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
