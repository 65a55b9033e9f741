/*
 * Maps camera-space vertices to viewport pixels, derives the side slopes for clipping, and sizes
 * and clears the depth buffer. The constructor sets the viewport fields before Setup, which works
 * out centre, slopes and depth size from them. Setup also drops the frame pointer, so a frame has
 * to be set after it before colour can be cleared.
 */
#include "lumora/modules/zq3d/model/3d/zq3dcamera.h"

#include "lumora/modules/zq3d/model/3d/zq3dmath.h"

#include <algorithm>

// The frustum's sides are worked out with 120 pixels per unit of x/z instead of the 256 the
// projection uses, plus a two-pixel margin: the frustum is about twice as wide and high as the
// viewport, and the projection's clamp pins what lies between to the viewport's edges.
static int32_t SideSlope(int32_t nPixels)
{
    // With 160 pixels from centre to edge this gives 162 * 65536 / 120 = 88473, a slope of 1.35,
    // where the projection with factor 16 reaches the edge at 160 / 256 = 0.625.
    return int32_t(int64_t(nPixels + 2) * 65536 / 120);
}

ZQ3DCAMERA::ZQ3DCAMERA(int nTop, int nBottom, int nLeft, int nRight, int, int, int32_t nNearDist,
                       int nPitch, int nProjectionFactor)
    : nVertexCount(0), nNear(nNearDist), nFar(0x7FFFFFFF)
{
    nViewTop = WORD(nTop);
    nViewBottom = WORD(nBottom);
    nViewLeft = WORD(nLeft);
    nViewRight = WORD(nRight);
    ZQMatIdentity(mCamera);
    // Setup deletes the old buffer first, so the pointer must be null before its first call.
    Target.pDepth = nullptr;
    nDepthRows = 0;
    Setup(nPitch, nProjectionFactor);
}

ZQ3DCAMERA::~ZQ3DCAMERA()
{
    delete[] Target.pDepth;
}

void ZQ3DCAMERA::Setup(int nPitch, int nProjectionFactor)
{
    nProjFactor = nProjectionFactor;
    nCenterX = (nViewLeft + nViewRight) >> 1;
    nCenterY = (nViewTop + nViewBottom) >> 1;
    nSlopeLeft = nSlopeRight = SideSlope(nViewRight - nCenterX);
    nSlopeTop = nSlopeBottom = SideSlope(nViewBottom - nCenterY);
    Target.nPitch = nPitch;
    Target.pFrame = nullptr;
    delete[] Target.pDepth;
    nDepthRows = nViewBottom + 1;
    nDepthCapacity = size_t(nDepthRows) * size_t(nPitch > 0 ? nPitch : 0);
    Target.pDepth = new WORD[nDepthCapacity];
    Target.nClipLeft = nViewLeft;
    Target.nClipTop = nViewTop;
    Target.nClipRight = nViewRight;
    Target.nClipBottom = nViewBottom;
}

void ZQ3DCAMERA::SetViewport(int nTop, int nBottom, int nLeft, int nRight, int nCX, int nCY, int)
{
    ZQASSERT(nBottom < nDepthRows);
    nViewTop = Target.nClipTop = nTop;
    nViewBottom = Target.nClipBottom = nBottom;
    nViewLeft = Target.nClipLeft = nLeft;
    nViewRight = Target.nClipRight = nRight;
    nCenterX = nCX;
    nCenterY = nCY;
    nSlopeLeft = SideSlope(nCX - nLeft);
    nSlopeRight = SideSlope(nRight - nCX);
    nSlopeBottom = SideSlope(nBottom - nCY);
    nSlopeTop = SideSlope(nCY - nTop);
}

void ZQ3DCAMERA::SetOrientation(const FXVEC& a, const FXVEC& b)
{
    FXVEC c;
    ZQVecCross(c, a, b);
    FXVEC nb(-b.x, -b.y, -b.z);
    const FXVEC* aColumns[3] = {&c, &nb, &a};
    for (int i = 0; i < 3; i++) {
        // 16.16 times 2^14 is 2.30: 65536 becomes 2^30. A component of 2.0 or more would not fit
        // in 32 bits.
        mCamera.m[i] = int32_t(int64_t(aColumns[i]->x) * 16384);
        mCamera.m[3 + i] = int32_t(int64_t(aColumns[i]->y) * 16384);
        mCamera.m[6 + i] = int32_t(int64_t(aColumns[i]->z) * 16384);
    }
}

void ZQ3DCAMERA::Project(ZQ3DVERTEX& v) const
{
    // Code that moves a projected vertex must clear the flag, or the vertex keeps its old pixel.
    if (v.nFlags & ZQ3DVERTEX::PROJECTED)
        return;
    ProjectVertex(v);
    v.nFlags |= ZQ3DVERTEX::PROJECTED;
}

// A depth below 16/65536 (at or behind the eye) would divide by zero: it divides by the
// smallest depth instead, and the clamp pins the point to the viewport's edge.
static int32_t ProjectAxis(int32_t nCoord, int32_t nDepth, int32_t nFactor, int32_t nCenter,
                           int32_t nLow, int32_t nHigh)
{
    // Dropping 4 bits of depth goes with a factor of 16: x = z = 65536 gives 65536 * 16 / 4096 =
    // 256 pixels from the centre.
    int64_t nDivisor = nDepth >> 4;
    if (nDivisor <= 0)
        nDivisor = 1;
    int64_t s = int64_t(nCoord) * nFactor / nDivisor + nCenter;
    if (s >= nHigh)
        return nHigh - 1;
    if (s < nLow)
        return nLow;
    return int32_t(s);
}

void ZQ3DCAMERA::ProjectVertex(ZQ3DVERTEX& v) const
{
    v.nScreenX = ProjectAxis(v.vPos.x, v.vPos.z, nProjFactor, nCenterX, nViewLeft, nViewRight);
    v.nScreenY = ProjectAxis(v.vPos.y, v.vPos.z, nProjFactor, nCenterY, nViewTop, nViewBottom);
}

void ZQ3DCAMERA::OnAddedToScene() {}

void ZQ3DCAMERA::SetTargetSize(int nPitch, int nRows)
{
    if (nPitch < 1 || nRows < 1)
        return;
    size_t nNeed = size_t(nPitch) * size_t(nRows);
    if (nNeed > nDepthCapacity) {
        delete[] Target.pDepth;
        Target.pDepth = new WORD[nNeed];
        nDepthCapacity = nNeed;
    }
    Target.nPitch = nPitch;
    // The rows follow from the capacity, not from nRows: 307200 values at pitch 320 make 960 rows.
    nDepthRows = int(std::min<size_t>(nDepthCapacity / size_t(nPitch), 0x7FFFFFFF));
}

void ZQ3DCAMERA::ClearViewport()
{
    if (nViewBottom <= nViewTop || nViewRight <= nViewLeft)
        return;
    int64_t nPitch = Target.nPitch;
    int64_t nStart = nViewTop * nPitch + nViewLeft;
    // One span from the first viewport pixel to the end of its last row, so depth values beside
    // the viewport in between are reset too. Columns 100 to 200 of two rows at pitch 640 give 640
    // + 200 - 100 = 740 values.
    int64_t nLength = (nViewBottom - 1) * nPitch + nViewRight - nStart;
    if (Target.pDepth)
        std::fill(Target.pDepth + nStart, Target.pDepth + nStart + nLength, WORD(0xFFFF));
    if (!(nClearFlags & CLEAR_COLOR) || !Target.pFrame)
        return;
    if (nViewLeft == 0) {
        std::fill(Target.pFrame + nStart, Target.pFrame + nStart + nLength, ZQPIXEL(0));
        return;
    }
    for (int y = nViewTop; y < nViewBottom; y++) {
        ZQPIXEL* pRow = Target.pFrame + y * nPitch;
        std::fill(pRow + nViewLeft, pRow + nViewRight, ZQPIXEL(0));
    }
}
