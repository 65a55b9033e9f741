#include "lumora/modules/layers/fade/zqlayer_fade.h"

#include "lumora/base/core/zqdebugline.h"
#include "lumora/base/core/zqscreen.h"

#include <algorithm>

// Calls fn on every pixel of the clip.
template <class FN> static void ForEachPixel(ZQPAINTDATA* pPaint, FN fn)
{
    const ZQRECT& rc = pPaint->rcClip;
    for (int y = rc.top; y < rc.bottom; ++y) {
        BYTE* pRow = (BYTE*)pPaint->pPixels + (ptrdiff_t)y * pPaint->nRowStep;
        for (int x = rc.left; x < rc.right; ++x)
            fn(*(ZQPIXEL*)(pRow + (ptrdiff_t)x * pPaint->nXStep));
    }
}

// Spreads a pixel so that the three channels can be scaled by one multiplication:
// blue in bits 0-4, green in bits 10-15, red in bits 21-25, with room for a factor of 32.
static inline uint32_t Spread(ZQPIXEL c)
{
    return (c & 0x1Fu) | ((c & 0x7E0u) << 5) | ((c & 0xF800u) << 10);
}

static inline ZQPIXEL Pack(uint32_t w)
{
    return ZQPIXEL((w & 0x1F) | ((w >> 5) & 0x7E0) | ((w >> 10) & 0xF800));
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
    uint32_t nKeep = uint32_t(32 - std::clamp(nAlpha, 0, 32));
    uint32_t nAdd = Spread(nColor) * (32 - nKeep);
    ForEachPixel(pPaint, [=](ZQPIXEL& p) { p = Pack((Spread(p) * nKeep + nAdd) >> 5); });
}

// The masks keep each quotient inside its channel and clear the lowest bit of green and
// red; only the divisors (1, 2, 2) keep the red field whole, lowest bit included.
void ZQFADELAYER::DivideColors(ZQPAINTDATA* pPaint)
{
    const unsigned nR = nDivRed, nG = nDivGreen, nB = nDivBlue;
    const bool bKeepRed = nR == 1 && nG == 2 && nB == 2;
    const unsigned nRedMask = bKeepRed ? 0xF800u : 0xF000u;
    ForEachPixel(pPaint, [=](ZQPIXEL& p) {
        unsigned c = p;
        p = ZQPIXEL(((c & 0x1Fu) / nB) | (((c & 0x7E0u) / nG) & 0x7C0u) |
                    (((c & 0xF800u) / nR) & nRedMask));
    });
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
