#pragma once
// What every sprite blitter shares: the clip record, the variant word, the per-pixel
// operations on RGB565, the usage log and the report of a flag word no loop serves. The
// blitters themselves are members of ZQLAYER (BlitSprite, BlitUnscaled, BlitScaled,
// BlitScaledSmooth, BlitRotated, BlitRle). Main thread only.
#include "lumora/base/tools/zqbase.h"

// Where a sprite goes and where it may be drawn: the sprite's x, y minus the shifts give its
// destination position; only columns nLeft..nRight-1 of rows nTop..nBottom-1 are written.
struct ZQBLITCLIP {
    int nShiftX; // layer shift x - layer x
    int nShiftY; // layer shift y - layer y
    int nTop;
    int nLeft;
    int nRight;  // exclusive
    int nBottom; // exclusive
};

// Bits of the sprite flag word that choose the pixel loop.
constexpr DWORD BLIT_VARIANT_MASK = 0xFFF0F7;

// The 26 variant words that have a pixel loop in every member.
constexpr DWORD aBlitVariants[] = {
    0x0,    0x1,    0x2,    0x3,    0x4,    0x10,   0x11,   0x12,   0x13,
    0x14,   0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1010, 0x1011, 0x1014,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2010, 0x2011, 0x2014,
};

// Per-pixel operations. Channels: red bits 11-15, green 5-10, blue 0-4; alpha 0..32, where
// bit 0x20 alone decides "opaque".

// floor((S * a + D * (32 - a)) / 32) per channel, computed on a widened word in which the
// channels cannot carry into each other.
inline ZQPIXEL ZQBlend(ZQPIXEL S, ZQPIXEL D, DWORD a)
{
    if (a & 0x20)
        return S;
    if (S == D || a == 0)
        return D;
    auto Widen = [](DWORD p) { return (p & 0x1F) | (p & 0x7E0) << 5 | (p & 0xF800) << 10; };
    DWORD T = (Widen(S) * a + Widen(D) * (32 - a)) >> 5;
    return ZQPIXEL(((T >> 10) & 0xF800) | ((T >> 5) & 0x7E0) | (T & 0x1F));
}

// The source weighted against black.
inline ZQPIXEL ZQScale(ZQPIXEL S, DWORD a)
{
    if (a & 0x20)
        return S;
    if (S == 0 || a == 0)
        return 0;
    return ZQBlend(S, 0, a);
}

// Half of each, after dropping every channel's lowest bit.
inline ZQPIXEL ZQHalfMix(ZQPIXEL S, ZQPIXEL D)
{
    return ZQPIXEL(((S & 0xF7DE) >> 1) + ((D & 0xF7DE) >> 1));
}

// Channels without their lowest bit added, saturating; bits 11, 5 and 0 catch the carries.
inline ZQPIXEL ZQAddSat(ZQPIXEL X, ZQPIXEL D)
{
    if (X == 0)
        return D;
    DWORD c = DWORD(X & 0xF7DE) + DWORD(D & 0xF7DE);
    if (c & 0x10820) {
        if (c & 0x10000)
            c |= 0xF000;
        if (c & 0x800)
            c |= 0x7C0;
        if (c & 0x20)
            c |= 0x1E;
    }
    return ZQPIXEL(c & 0xF7DE);
}

// Destination minus source per channel (without lowest bits), floored at 0; the guard bits
// 0x10820 above each channel catch the borrows.
inline ZQPIXEL ZQSubSat(ZQPIXEL X, ZQPIXEL D)
{
    if (X == 0)
        return D;
    DWORD c = (DWORD(D) | 0x10820) - DWORD(X & 0xF7DE);
    if ((c & 0x10820) != 0x10820) {
        if (!(c & 0x10000))
            c &= ~DWORD(0xF000);
        if (!(c & 0x800))
            c &= ~DWORD(0x7C0);
        if (!(c & 0x20))
            c &= ~DWORD(0x1E);
    }
    return ZQPIXEL(c & 0xF7DE);
}

inline DWORD ZQCombinedAlpha(DWORD nPlane, DWORD nSpriteAlpha)
{
    return nPlane && nSpriteAlpha ? (nPlane * nSpriteAlpha) >> 5 : 0;
}

// One destination pixel of variant V: the whole pixel operation, decided at compile time.
// nPlane is the alpha-plane value of the source pixel (read only by variants with 0x2).
template <DWORD V> inline void ZQBlitPixel(ZQPIXEL S, DWORD nPlane, DWORD nSpriteAlpha, ZQPIXEL* pD)
{
    if ((V & 0x10) && S == 0xF81F)
        return;
    constexpr DWORD ALPHA = V & 0x3;
    DWORD a = ALPHA == 1   ? nSpriteAlpha
              : ALPHA == 2 ? nPlane
              : ALPHA == 3 ? ZQCombinedAlpha(nPlane, nSpriteAlpha)
                           : 32;
    ZQPIXEL D = *pD;
    if constexpr ((V & 0x3000) != 0) {
        ZQPIXEL X;
        if constexpr ((V & 0x4) != 0) {
            X = ZQHalfMix(S, D); // the mix of source and destination is added, not half of S
        } else {
            X = ALPHA ? ZQScale(S, a) : S;
        }
        *pD = (V & 0x1000) ? ZQAddSat(X, D) : ZQSubSat(X, D);
    } else if constexpr ((V & 0x4) != 0) {
        *pD = ZQHalfMix(S, D);
    } else if constexpr (ALPHA != 0) {
        *pD = ZQBlend(S, D, a);
    } else {
        *pD = S;
    }
}

// One row of the unscaled blitter for a variant of aBlitVariants: bFast takes the loop the
// blitter uses (SSE2 where the machine and the variant have one), otherwise the scalar
// loop, the reference it must match bit for bit. False for a variant without a loop.
bool ZQBlitUnscaledRow(DWORD nVariant, const ZQPIXEL* pSrc, const BYTE* pAlpha, ZQPIXEL* pDst,
                       int nColumns, DWORD nSpriteAlpha, bool bFast);

// Mean brightness (0..255) of a destination rectangle: red, green and blue widened to
// 8 bits, summed and divided by three times the pixel count. nRowStep in bytes.
DWORD ZQMeasureBackground(const ZQPIXEL* pFirst, int nRowStep, int nColumns, int nRows);

// Records a flag word in the blitter usage log "c:\blitters.dat" (the program folder):
// every distinct value (low 24 bits, bit 3 cleared) once, in order of first use, at most
// 1,024 values.
void ZQLogBlitterUse(DWORD nFlags);
// Forgets what the usage log has loaded, so that the next use reads the file again.
void ZQResetBlitterLog();

// Reports that no blitter serves a flag word ("Blitter not found", or "RLE Blitter not
// found" for run-length pictures); each word is reported once per run, not once per frame.
enum BLITTERKIND { BLITTER_PIXELS, BLITTER_RLE };
void ZQBlitterNotFound(DWORD nFlags, BLITTERKIND nKind);
