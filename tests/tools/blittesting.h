#pragma once
// Helpers for blitter tests: a frame buffer to draw into, a layer that only blits, and
// sprites over given bitmaps.
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/core/zqlayer_blitters.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"

#include <memory>
#include <vector>

// A destination of nWidth x nHeight RGB565 pixels; rows may be wider than the picture
// (nPitch pixels) so that a blit that strays shows.
struct BLITFRAME {
    BLITFRAME(int nNewWidth, int nNewHeight, ZQPIXEL nFill = 0, int nExtra = 3)
        : nWidth(nNewWidth), nHeight(nNewHeight), nPitch(nNewWidth + nExtra),
          aPixels(size_t(nPitch) * nNewHeight, nFill)
    {
    }
    ZQPAINTDATA Paint()
    {
        return ZQPAINTDATA{16, 2, nPitch * 2, aPixels.data(), ZQRECT{0, 0, nWidth, nHeight}};
    }
    ZQPIXEL& At(int x, int y) { return aPixels[size_t(y) * nPitch + x]; }

    int nWidth, nHeight, nPitch;
    std::vector<ZQPIXEL> aPixels;
};

class BLITLAYER : public ZQLAYER
{
public:
    void Paint(ZQPAINTDATA*) override {}
};

// A sprite that owns the given bitmap (no stocks needed) with flags and position.
std::unique_ptr<ZQSPRITE> MakeSprite(ZQBITMAP* pBmp, DWORD nFlags, int x, int y);
// A plain bitmap filled from a function of (x, y); with alpha from a second one.
ZQBITMAP* MakeBitmap(int nWidth, int nHeight, ZQPIXEL (*pfnPixel)(int, int),
                     BYTE (*pfnAlpha)(int, int) = nullptr);
ZQBLITCLIP FullClip(const BLITFRAME& frame);

// Channels of an RGB565 pixel: red 0..31, green 0..63, blue 0..31.
inline int Red(ZQPIXEL p)
{
    return p >> 11;
}
inline int Green(ZQPIXEL p)
{
    return (p >> 5) & 63;
}
inline int Blue(ZQPIXEL p)
{
    return p & 31;
}
inline ZQPIXEL Rgb(int r, int g, int b)
{
    return ZQPIXEL(r << 11 | g << 5 | b);
}
