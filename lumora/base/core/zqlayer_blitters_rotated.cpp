// The rotated member of the blitter family: every destination pixel is mapped back into the
// sprite through a 16.16 matrix, and each row is walked only across the part that falls
// inside the sprite.
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/core/zqlayer_blitters_transform.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"

#include <algorithm>
#include <cmath>

// Signed division by 65536 rounding toward zero (not an arithmetic shift).
static inline int64_t Trunc(int64_t n)
{
    return n / 65536;
}

ZQROTMATRIX ZQRotationMatrix(int32_t nAngle, DWORD nZoom)
{
    ZQASSERT(nZoom != 0);
    int32_t nInverse = int32_t((0x4000000u / nZoom) >> 8); // 1024 / zoom, 8.8
    int32_t nCos = ZQSinDegWide(int64_t(nAngle) + ZQ_DEG_90);
    int32_t nSin = ZQSinDegWide(nAngle);
    int32_t nCos90 = ZQSinDegWide(int64_t(nAngle) + 2 * int64_t(ZQ_DEG_90)); // -sin
    int32_t nSin90 = nCos;
    ZQROTMATRIX m;
    m.a11 = (nCos / 256) * nInverse;
    m.a12 = (nCos90 / 256) * nInverse;
    m.a21 = (nSin / 256) * nInverse;
    m.a22 = (nSin90 / 256) * nInverse;
    return m;
}

ZQROTBOX ZQRotatedBox(int nSizeX, int nSizeY, int32_t nAngle, DWORD nZoom)
{
    // Corners relative to the centre (16.16), scaled by the zoom and turned forward: a
    // positive angle turns counter-clockwise with y pointing down.
    int64_t xl = (-(int64_t(nSizeX) << 16)) / 2, xr = (int64_t(nSizeX) << 16) + xl;
    int64_t yt = (-(int64_t(nSizeY) << 16)) / 2, yb = (int64_t(nSizeY) << 16) + yt;
    int64_t nCos = ZQCosDeg(nAngle), nSin = ZQSinDeg(nAngle);
    const int64_t aCorners[4][2] = {{xl, yt}, {xr, yt}, {xl, yb}, {xr, yb}};
    int64_t nMinX = INT64_MAX, nMaxX = INT64_MIN, nMinY = INT64_MAX, nMaxY = INT64_MIN;
    for (const auto& c : aCorners) {
        int64_t u = c[0] * int64_t(nZoom) / 1024, v = c[1] * int64_t(nZoom) / 1024;
        int64_t dx = Trunc(Trunc(nCos * u + nSin * v));
        int64_t dy = Trunc(Trunc(-nSin * u + nCos * v));
        nMinX = std::min(nMinX, dx);
        nMaxX = std::max(nMaxX, dx);
        nMinY = std::min(nMinY, dy);
        nMaxY = std::max(nMaxY, dy);
    }
    // The corners' estimate gets a pixel of margin below (the matrix is truncated, so a pixel
    // on the edge may map inside). But the blitter maps destination pixels back through its
    // own matrix, whose inverse zoom is truncated to 8.8: at zoom 3280 it draws 1.3 % larger
    // than the zoom says, at 20000 8 %, more than any margin. So the region it draws,
    // (-w/2, w/2) x (-h/2, h/2) in the source, is mapped forward through that matrix's
    // inverse too, and the box holds the pixels of both (nMin* stored one above, nMax* as the
    // last pixel, for the margin's steps below).
    ZQROTMATRIX m = ZQRotationMatrix(nAngle, nZoom);
    double dDet = double(m.a11) * m.a22 - double(m.a12) * m.a21;
    if (dDet != 0) {
        double hu = double(nSizeX / 2) * 65536, hv = double(nSizeY / 2) * 65536;
        const double aRegion[4][2] = {{-hu, -hv}, {hu, -hv}, {-hu, hv}, {hu, hv}};
        auto Whole = [](double d) { return int64_t(std::clamp(d, -1e9, 1e9)); };
        for (const auto& c : aRegion) {
            double dx = (double(m.a22) * c[0] - double(m.a12) * c[1]) / dDet;
            double dy = (double(m.a11) * c[1] - double(m.a21) * c[0]) / dDet;
            nMinX = std::min(nMinX, Whole(std::ceil(dx)) + 1);
            nMaxX = std::max(nMaxX, Whole(std::floor(dx)));
            nMinY = std::min(nMinY, Whole(std::ceil(dy)) + 1);
            nMaxY = std::max(nMaxY, Whole(std::floor(dy)));
        }
    }
    auto Clamp = [](int64_t n) { return int(std::clamp<int64_t>(n, -0x40000000, 0x40000000)); };
    return ZQROTBOX{Clamp(nMinX - 1), Clamp(nMinY - 1), Clamp(nMaxX + 1), Clamp(nMaxY + 1)};
}

// One rotated blit after the box is clipped. (U, V) is the source offset (16.16) of the
// clipped box's top-left pixel.
struct ROTATEDJOB {
    ZQBLITSOURCE src;
    int nHalfW, nHalfH;  // half the sprite's size, truncated: the centre's source pixel
    BYTE* pDst;          // destination pixel of the clipped box's top-left corner
    int nDstStride;      // bytes per destination row
    int nColumns, nRows; // clipped box
    ZQROTMATRIX m;
    int64_t U, V;
    DWORD nSpriteAlpha; // 0..32
};

// Pixels to step before u (moving by a per pixel) can come inside (-h, h); a lower bound,
// so that the walk after it finds the exact first pixel.
static inline int64_t EntrySkip(int64_t u, int32_t a, int h)
{
    if (a == 0)
        return 0;
    int64_t nEdge;
    if (Trunc(u) < -h)
        nEdge = -(int64_t(h) << 16);
    else if (Trunc(u) > h)
        nEdge = int64_t(h) << 16;
    else
        return 0;
    return Trunc((0x1000000 / a) * ((nEdge - u) / 256)) + 1;
}

static inline bool Inside(int64_t u, int64_t v, int hw, int hh)
{
    int64_t tu = Trunc(u), tv = Trunc(v);
    return tu > -hw && tu < hw && tv > -hh && tv < hh;
}

// Hot loop: one destination row after another; inside a row two additions per pixel. The
// sprite is convex, so a row ends at the first pixel that leaves it.
template <DWORD V> struct ROTATEDLOOP {
    static void Run(const ROTATEDJOB& job)
    {
        const int hw = job.nHalfW, hh = job.nHalfH;
        const ZQROTMATRIX& m = job.m;
        int64_t U = job.U, Vrow = job.V;
        BYTE* pDstRow = job.pDst;
        for (int r = 0; r < job.nRows; r++, U += m.a12, Vrow += m.a22, pDstRow += job.nDstStride) {
            int64_t u = U, v = Vrow;
            int64_t n = job.nColumns;
            int64_t nSkip =
                std::max<int64_t>({0, EntrySkip(u, m.a11, hw), EntrySkip(v, m.a21, hh)});
            nSkip = std::min(nSkip, n);
            u += m.a11 * nSkip;
            v += m.a21 * nSkip;
            ZQPIXEL* pDst = reinterpret_cast<ZQPIXEL*>(pDstRow) + nSkip;
            n -= nSkip;
            for (; n > 0 && !Inside(u, v, hw, hh); n--, pDst++) {
                u += m.a11;
                v += m.a21;
            }
            for (; n > 0 && Inside(u, v, hw, hh); n--, pDst++) {
                size_t nIndex = size_t(hh + Trunc(v)) * job.src.nStride + size_t(hw + Trunc(u));
                ZQBlitPixel<V>(job.src.pPhase[nIndex],
                               (V & ALPHA_PIXEL) ? job.src.pAlpha[nIndex] : 0, job.nSpriteAlpha,
                               pDst);
                u += m.a11;
                v += m.a21;
            }
        }
    }
};

static constexpr auto aRotatedLoops = ZQMakeBlitLoopTable<ROTATEDJOB, ROTATEDLOOP>();

void ZQLAYER::BlitRotated(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip)
{
    ZQBLITSOURCE src;
    if (!ZQOpenTransformedBlit(this, pPaintData, pSpr, pClip, true, &src))
        return;
    ROTATEDJOB job;
    job.m = ZQRotationMatrix(pSpr->nRotate, pSpr->nZoom);
    ZQROTBOX box = ZQRotatedBox(pSpr->SizeX, pSpr->SizeY, pSpr->nRotate, pSpr->nZoom);
    int64_t x0 = int64_t(pSpr->x) - pClip->nShiftX, y0 = int64_t(pSpr->y) - pClip->nShiftY;
    int64_t nLeft = std::max<int64_t>(pClip->nLeft, x0 + box.nMinX);
    int64_t nTop = std::max<int64_t>(pClip->nTop, y0 + box.nMinY);
    int64_t nRight = std::min<int64_t>(pClip->nRight, x0 + box.nMaxX);
    int64_t nBottom = std::min<int64_t>(pClip->nBottom, y0 + box.nMaxY);
    if (nRight <= nLeft || nBottom <= nTop)
        return;
    job.src = src;
    job.nHalfW = pSpr->SizeX / 2;
    job.nHalfH = pSpr->SizeY / 2;
    job.pDst = reinterpret_cast<BYTE*>(pPaintData->pPixels) + nTop * pPaintData->nRowStep +
               nLeft * pPaintData->nXStep;
    job.nDstStride = pPaintData->nRowStep;
    job.nColumns = int(nRight - nLeft);
    job.nRows = int(nBottom - nTop);
    job.U = int64_t(job.m.a11) * (nLeft - x0) + int64_t(job.m.a12) * (nTop - y0);
    job.V = int64_t(job.m.a21) * (nLeft - x0) + int64_t(job.m.a22) * (nTop - y0);
    job.nSpriteAlpha = pSpr->nAlpha;
    ZQRunBlitLoop(aRotatedLoops, pSpr->Flags, job);
}
