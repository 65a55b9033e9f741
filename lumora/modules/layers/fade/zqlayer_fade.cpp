#include "lumora/modules/layers/fade/zqlayer_fade.h"

#include "lumora/base/core/zqdebugline.h"
#include "lumora/base/core/zqscreen.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Spreads a pixel so that the three channels can be scaled by one multiplication:
// blue in bits 0-4, green in bits 10-15, red in bits 21-25, with room for a factor of 32.
static inline uint32_t Spread(ZQPIXEL c)
{
    return (c & 0x1Fu) | ((c & 0x7E0u) << 5) | ((c & 0xF800u) << 10);
}

static inline ZQPIXEL PackSpread(uint32_t w)
{
    return ZQPIXEL((w & 0x1F) | ((w >> 5) & 0x7E0) | ((w >> 10) & 0xF800));
}

namespace
{

// The blend toward a colour: each channel becomes floor((channel x keep + colour's channel
// x alpha) / 32), keep = 32 - alpha.
struct BLEND {
    uint32_t nKeep, nAdd;
    BLEND(ZQPIXEL nColor, int nAlpha)
        : nKeep(uint32_t(32 - std::clamp(nAlpha, 0, 32))), nAdd(Spread(nColor) * (32 - nKeep))
    {
    }
    ZQPIXEL operator()(ZQPIXEL p) const { return PackSpread((Spread(p) * nKeep + nAdd) >> 5); }
};

// The masks keep each quotient inside its channel and clear the lowest bit of green and
// red; only the divisors (1, 2, 2) keep the red field whole, lowest bit included.
struct DIVIDE {
    unsigned nR, nG, nB, nRedMask;
    DIVIDE(int nRed, int nGreen, int nBlue)
        : nR(unsigned(std::max(nRed, 1))), nG(unsigned(std::max(nGreen, 1))),
          nB(unsigned(std::max(nBlue, 1))),
          nRedMask(nR == 1 && nG == 2 && nB == 2 ? 0xF800u : 0xF000u)
    {
    }
    ZQPIXEL operator()(ZQPIXEL p) const
    {
        unsigned c = p;
        return ZQPIXEL(((c & 0x1Fu) / nB) | (((c & 0x7E0u) / nG) & 0x7C0u) |
                       (((c & 0xF800u) / nR) & nRedMask));
    }
};

#if defined(__SSE2__)

// Eight pixels of the blend: 16-bit lanes hold every channel sum (at most 63 x 32).
int BlendVector(ZQPIXEL* pRow, int nPixels, ZQPIXEL nColor, int nAlpha)
{
    const int a = std::clamp(nAlpha, 0, 32);
    const __m128i keep = _mm_set1_epi16(short(32 - a));
    const __m128i addB = _mm_set1_epi16(short((nColor & 0x1F) * a));
    const __m128i addG = _mm_set1_epi16(short(((nColor >> 5) & 0x3F) * a));
    const __m128i addR = _mm_set1_epi16(short((nColor >> 11) * a));
    const __m128i m5 = _mm_set1_epi16(0x1F), m6 = _mm_set1_epi16(0x3F);
    int i = 0;
    for (; i + 8 <= nPixels; i += 8) {
        __m128i* p = reinterpret_cast<__m128i*>(pRow + i);
        const __m128i D = _mm_loadu_si128(p);
        const __m128i b = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(D, m5), keep), addB);
        const __m128i g =
            _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(D, 5), m6), keep), addG);
        const __m128i r = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(D, 11), keep), addR);
        const __m128i R = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 5), 11),
                                                    _mm_slli_epi16(_mm_srli_epi16(g, 5), 5)),
                                       _mm_srli_epi16(b, 5));
        _mm_storeu_si128(p, R);
    }
    return i;
}

// floor(x / d) of four 32-bit lanes below 2^16, as (x x m) >> 32 with m = floor(2^32 / d)
// + 1: the error stays below 2^16 / 2^32, less than the 1 / d that separates x / d from
// the next whole number for every d up to 2^16, and a quotient of a larger d is 0 either
// way.
inline __m128i DivideLanes(__m128i x, __m128i m)
{
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(x, m), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), m);
    return _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
}

// Eight 16-bit lanes divided by d (via its m); a divisor of 1 leaves them.
inline __m128i DivideChannel(__m128i x, bool bOne, __m128i m)
{
    if (bOne)
        return x;
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = DivideLanes(_mm_unpacklo_epi16(x, zero), m);
    __m128i hi = DivideLanes(_mm_unpackhi_epi16(x, zero), m);
    // Quotients fit 16 bits; sign-extend them so the saturating pack keeps them as they are.
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

__m128i Reciprocal(unsigned d)
{
    return _mm_set1_epi32(int(uint32_t((uint64_t(1) << 32) / d + 1)));
}

int DivideVector(ZQPIXEL* pRow, int nPixels, const DIVIDE& div)
{
    const __m128i mR = Reciprocal(div.nR), mG = Reciprocal(div.nG), mB = Reciprocal(div.nB);
    const bool bR = div.nR == 1, bG = div.nG == 1, bB = div.nB == 1;
    const __m128i maskB = _mm_set1_epi16(0x1F), maskG = _mm_set1_epi16(0x7E0);
    const __m128i maskR = _mm_set1_epi16(short(0xF800)), maskG2 = _mm_set1_epi16(0x7C0);
    const __m128i redMask = _mm_set1_epi16(short(div.nRedMask));
    int i = 0;
    for (; i + 8 <= nPixels; i += 8) {
        __m128i* p = reinterpret_cast<__m128i*>(pRow + i);
        const __m128i c = _mm_loadu_si128(p);
        const __m128i b = DivideChannel(_mm_and_si128(c, maskB), bB, mB);
        const __m128i g = _mm_and_si128(DivideChannel(_mm_and_si128(c, maskG), bG, mG), maskG2);
        const __m128i r = _mm_and_si128(DivideChannel(_mm_and_si128(c, maskR), bR, mR), redMask);
        _mm_storeu_si128(p, _mm_or_si128(_mm_or_si128(b, g), r));
    }
    return i;
}

#endif

// Calls fn on every pixel of the clip; contiguous rows go through fnRow.
template <class FN, class ROW> void ForEachPixel(ZQPAINTDATA* pPaint, FN fn, ROW fnRow)
{
    const ZQRECT& rc = pPaint->rcClip;
    if (rc.right <= rc.left)
        return;
    for (int y = rc.top; y < rc.bottom; ++y) {
        BYTE* pRow = (BYTE*)pPaint->pPixels + (ptrdiff_t)y * pPaint->nRowStep;
        if (pPaint->nXStep == int(sizeof(ZQPIXEL))) {
            fnRow((ZQPIXEL*)(pRow + (ptrdiff_t)rc.left * pPaint->nXStep), rc.right - rc.left);
            continue;
        }
        for (int x = rc.left; x < rc.right; ++x) {
            ZQPIXEL& p = *(ZQPIXEL*)(pRow + (ptrdiff_t)x * pPaint->nXStep);
            p = fn(p);
        }
    }
}

} // namespace

void ZQFadeBlendRow(ZQPIXEL* pRow, int nPixels, ZQPIXEL nColor, int nAlpha, bool bFast)
{
    int i = 0;
#if defined(__SSE2__)
    if (bFast)
        i = BlendVector(pRow, nPixels, nColor, nAlpha);
#else
    (void)bFast;
#endif
    const BLEND blend(nColor, nAlpha);
    for (; i < nPixels; ++i)
        pRow[i] = blend(pRow[i]);
}

void ZQFadeDivideRow(ZQPIXEL* pRow, int nPixels, int nRed, int nGreen, int nBlue, bool bFast)
{
    const DIVIDE divide(nRed, nGreen, nBlue);
    int i = 0;
#if defined(__SSE2__)
    if (bFast)
        i = DivideVector(pRow, nPixels, divide);
#else
    (void)bFast;
#endif
    for (; i < nPixels; ++i)
        pRow[i] = divide(pRow[i]);
}

ZQFADELAYER::ZQFADELAYER()
    : nColor(0), nAlpha(0), nDivRed(1), nDivGreen(1), nDivBlue(1), nMode(ZQFADE_BLEND)
{
    nClassCode = ZQLC_SPRITE;
    nLayerFlags = 0x78;
}

void ZQFADELAYER::SetColor(ZQPIXEL nNewColor)
{
    nColor = nNewColor;
    nMode = ZQFADE_BLEND;
    RepaintWindow();
}

void ZQFADELAYER::SetValue(int nNewAlpha)
{
    nAlpha = nNewAlpha;
    nMode = ZQFADE_BLEND;
    RepaintWindow();
}

int ZQFADELAYER::AddValue(int nStep)
{
    int nNew = std::clamp(nAlpha + nStep, 0, 32);
    if (nNew == nAlpha)
        return 0;
    SetValue(nNew);
    return 1;
}

void ZQFADELAYER::SetColorDiv(int nRed, int nGreen, int nBlue)
{
    // A divisor below 1 would divide by zero; it means "leave the channel".
    nDivRed = std::max(nRed, 1);
    nDivGreen = std::max(nGreen, 1);
    nDivBlue = std::max(nBlue, 1);
    nMode = ZQFADE_COLORDIV;
}

void ZQFADELAYER::RepaintWindow()
{
    if (pParent)
        pParent->InvalidateAll();
}

void ZQFADELAYER::Paint(ZQPAINTDATA* pPaintData)
{
    ZQASSERT(pPaintData);
    if (nW == 0 || nH == 0)
        return;
    if (nMode == ZQFADE_BLEND && nAlpha != 0)
        Blend(pPaintData);
    else if (nMode == ZQFADE_COLORDIV && (nDivRed != 1 || nDivGreen != 1 || nDivBlue != 1))
        DivideColors(pPaintData);
}

void ZQFADELAYER::Blend(ZQPAINTDATA* pPaint)
{
    const BLEND blend(nColor, nAlpha);
    const ZQPIXEL nBlendColor = nColor;
    const int nBlendAlpha = nAlpha;
    ForEachPixel(pPaint, blend, [=](ZQPIXEL* pRow, int n) {
        ZQFadeBlendRow(pRow, n, nBlendColor, nBlendAlpha, true);
    });
}

void ZQFADELAYER::DivideColors(ZQPAINTDATA* pPaint)
{
    const DIVIDE divide(nDivRed, nDivGreen, nDivBlue);
    const int nR = nDivRed, nG = nDivGreen, nB = nDivBlue;
    ForEachPixel(pPaint, divide,
                 [=](ZQPIXEL* pRow, int n) { ZQFadeDivideRow(pRow, n, nR, nG, nB, true); });
}

void ZQFADELAYER::Dump()
{
    if (nMode == ZQFADE_BLEND) {
        ZQDebugLine("Fade Layer: Alpha(%d) Pos(%d,%d,%d), Size(%d,%d), Shift(%d,%d)", nAlpha, nX,
                    nY, nZ, nW, nH, nShiftX, nShiftY);
        return;
    }
    ZQDebugLine("Fade Layer: Alpha(%d) Pos(%d,%d,%d), Size(%d,%d), Shift(%d,%d) ColorDiv(%d,%d,%d)",
                nAlpha, nX, nY, nZ, nW, nH, nShiftX, nShiftY, nDivRed, nDivGreen, nDivBlue);
}
