#pragma once
// What the scaled, smoothed and rotated sprite blitters share beyond the family's common
// frame (zqlayer_blitters.h): the blitters' own sine and cosine, the geometry of a zoomed or
// turned sprite, and the tables that pick a member's row loop by variant word. The members
// themselves are ZQLAYER::BlitScaled, ZQLAYER::BlitScaledSmooth and ZQLAYER::BlitRotated.
// Main thread only.
#include "lumora/base/core/zqlayer_blitters.h"

#include <array>
#include <iterator>
#include <utility>

class ZQLAYER;
class ZQSPRITE;
struct ZQPAINTDATA;

constexpr int ZQ_SIN_DEG_ENTRIES = 3600; // one per tenth of a degree
constexpr int32_t ZQ_DEG_90 = 0x5A0000;  // 90 degrees in 16.16

// Sine and cosine of an angle in degrees (16.16, 65536 = 1 degree) as 16.16 (65536 = 1.0),
// from a table of tenths of a degree. Any angle is reduced to one turn first.
int32_t ZQSinDeg(int32_t nAngle);
int32_t ZQCosDeg(int32_t nAngle);
int32_t ZQSinDegWide(int64_t nAngle); // the same for angles beyond 32 bits
int ZQSinDegEntry(int nIndex);        // the table itself, 16384 = 1.0 (for the tests)

// Size of a sprite side at a zoom (1024 = 1:1), rounded to the nearest pixel.
inline int64_t ZQScaledSize(int nSize, DWORD nZoom)
{
    return (int64_t(nSize) * nZoom + 512) >> 10;
}

// Where a zoomed sprite lands: its unclipped top-left corner and its scaled size.
struct ZQSCALEDPLACE {
    int64_t x0, y0; // destination of the sprite's top-left corner
    int64_t nW, nH; // scaled size
};
ZQSCALEDPLACE ZQPlaceScaled(const ZQSPRITE* pSpr, const ZQBLITCLIP* pClip);

// The 16.16 matrix that maps a destination offset (dx, dy) from a turned sprite's centre to
// the source offset u = a11 dx + a12 dy, v = a21 dx + a22 dy.
struct ZQROTMATRIX {
    int32_t a11, a12, a21, a22;
};
ZQROTMATRIX ZQRotationMatrix(int32_t nAngle, DWORD nZoom); // nZoom not 0

// The destination pixels a turned sprite may cover, relative to its centre: columns
// nMinX..nMaxX-1 and rows nMinY..nMaxY-1. Generous by a pixel on every side, so that it
// holds every pixel the matrix maps inside the sprite.
struct ZQROTBOX {
    int nMinX, nMinY, nMaxX, nMaxY;
};
ZQROTBOX ZQRotatedBox(int nSizeX, int nSizeY, int32_t nAngle, DWORD nZoom);

// Where a transformed member reads: pixel (0, 0) of the sprite's current phase, its alpha
// value (or null), and the bitmap's row length.
struct ZQBLITSOURCE {
    const ZQPIXEL* pPhase;
    const BYTE* pAlpha;
    int nStride; // pixels per bitmap row
};

// The opening every transformed member shares: the fatal checks, per-pixel alpha without an
// alpha plane dropped for good, and a run-length picture handed to the run-length blitter
// (unscaled; by its centre when bCentred). Returns false when the member has nothing more to
// do: the picture went elsewhere, the zoom is 0, or the phase does not fit its bitmap.
bool ZQOpenTransformedBlit(ZQLAYER* pLayer, ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr,
                           const ZQBLITCLIP* pClip, bool bCentred, ZQBLITSOURCE* pSource);

// One table per member: the row loop of each of the variant words in aBlitVariants, built at
// compile time so that the loops themselves test no flags. LOOP<V>::Run(job) is the loop of
// variant V.
template <class JOB> struct ZQBLITLOOPENTRY {
    DWORD nVariant;
    void (*pfnRun)(const JOB& job);
};

template <class JOB, template <DWORD> class LOOP, size_t... I>
constexpr std::array<ZQBLITLOOPENTRY<JOB>, sizeof...(I)>
ZQMakeBlitLoopTable(std::index_sequence<I...>)
{
    return {{{aBlitVariants[I], &LOOP<aBlitVariants[I]>::Run}...}};
}

template <class JOB, template <DWORD> class LOOP> constexpr auto ZQMakeBlitLoopTable()
{
    return ZQMakeBlitLoopTable<JOB, LOOP>(std::make_index_sequence<std::size(aBlitVariants)>());
}

// Logs the flag and variant words, then runs the variant's loop, or reports that there is
// none (nothing drawn).
template <class JOB, size_t N>
void ZQRunBlitLoop(const std::array<ZQBLITLOOPENTRY<JOB>, N>& aLoops, DWORD nFlags, const JOB& job)
{
    DWORD nVariant = nFlags & BLIT_VARIANT_MASK;
    ZQLogBlitterUse(nFlags);
    ZQLogBlitterUse(nVariant);
    for (const ZQBLITLOOPENTRY<JOB>& e : aLoops) {
        if (e.nVariant == nVariant) {
            e.pfnRun(job);
            return;
        }
    }
    ZQBlitterNotFound(nFlags, BLITTER_PIXELS);
}
