/*
 * Tests spheres against the frustum and cuts polygons down to it, one plane after another. Each
 * plane is an inside test and an intersection function that ZQ3DClipPlane calls with the plane's
 * value. A cut builds its result in the spare polygon, swaps the two pointers and appends two
 * vertices to the camera's buffer, which is not emptied here. Those vertices must be projected
 * before ZQ3DRemoveRepeatedCorners compares screen pixels.
 */
#include "lumora/modules/zq3d/model/3d/zq3dclip.h"

#include "lumora/modules/zq3d/model/3d/zq3dmath.h"

// (z * s) >> 16 in 64 bits.
static int64_t AlongSlope(int32_t z, int32_t s)
{
    return (int64_t(z) * s) >> 16;
}

static int InsideNear(const FXVEC& p, int32_t nNear)
{
    return p.z > nNear;
}

static int InsideRight(const FXVEC& p, int32_t s)
{
    return p.x < AlongSlope(p.z, s);
}

static int InsideLeft(const FXVEC& p, int32_t s)
{
    return AlongSlope(p.z, -s) < p.x;
}

static int InsideBottom(const FXVEC& p, int32_t s)
{
    return p.y < AlongSlope(p.z, s);
}

static int InsideTop(const FXVEC& p, int32_t s)
{
    return AlongSlope(p.z, -s) < p.y;
}

// t = numerator / denominator as a 16.16 fraction; the numerator is scaled by a product, as it
// may be negative.
static int Fraction(int64_t nNumerator, int64_t nDenominator, int64_t* pT)
{
    if (nDenominator == 0)
        return 0;
    *pT = nNumerator * 65536 / nDenominator;
    return 1;
}

static int IntersectNear(const FXVEC& a, const FXVEC& d, int32_t nNear, int64_t* pT)
{
    // With a at depth 3.0, b at -1.0 and near 1.0, t is (1 - 3) / -4 = 0.5, stored as 32768.
    return Fraction(int64_t(nNear) - a.z, d.z, pT);
}

static int IntersectRight(const FXVEC& a, const FXVEC& d, int32_t s, int64_t* pT)
{
    // Solves a.x + t * d.x = (a.z + t * d.z) * s for t; the left plane uses the same equation with
    // x negated.
    return Fraction(a.x - AlongSlope(a.z, s), AlongSlope(d.z, s) - d.x, pT);
}

static int IntersectLeft(const FXVEC& a, const FXVEC& d, int32_t s, int64_t* pT)
{
    return Fraction(-int64_t(a.x) - AlongSlope(a.z, s), AlongSlope(d.z, s) + d.x, pT);
}

static int IntersectBottom(const FXVEC& a, const FXVEC& d, int32_t s, int64_t* pT)
{
    return Fraction(a.y - AlongSlope(a.z, s), AlongSlope(d.z, s) - d.y, pT);
}

static int IntersectTop(const FXVEC& a, const FXVEC& d, int32_t s, int64_t* pT)
{
    return Fraction(-int64_t(a.y) - AlongSlope(a.z, s), AlongSlope(d.z, s) + d.y, pT);
}

// A coordinate pushed by r, held within 32 bits (a point beyond them is as far out as one on
// their edge).
static int32_t Pushed(int32_t v, int64_t r)
{
    int64_t s = v + r;
    return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : int32_t(s);
}

int ZQ3DSphereInFrustum(const FXVEC& c, int32_t r, const ZQ3DCAMERA& cam)
{
    int64_t r64 = r;
    // A negative r pushes the centre inward for each test. With near 1.0 and the centre at depth
    // 0.5, r = -1.0 tests depth 1.5 and passes, r = +1.0 tests -0.5 and fails.
    return InsideNear(FXVEC(c.x, c.y, Pushed(c.z, -r64)), cam.nNear) &&
           InsideRight(FXVEC(Pushed(c.x, r64), c.y, c.z), cam.nSlopeRight) &&
           InsideLeft(FXVEC(Pushed(c.x, -r64), c.y, c.z), cam.nSlopeLeft) &&
           InsideBottom(FXVEC(c.x, Pushed(c.y, r64), c.z), cam.nSlopeBottom) &&
           InsideTop(FXVEC(c.x, Pushed(c.y, -r64), c.z), cam.nSlopeTop);
}

static const FXVEC& PosOf(const ZQ3DPOLYCORNER& c)
{
    return c.pVertex->vPos;
}

static int32_t Lerp(int32_t a, int32_t b, int64_t t)
{
    return int32_t(uint32_t(uint64_t(a + (((int64_t(b) - a) * t) >> 16))));
}

// The corner where the edge from the inside corner a to the outside corner b meets the plane,
// in a new vertex of the camera's buffer.
static int Cut(const ZQ3DPOLYCORNER& a, const ZQ3DPOLYCORNER& b, ZQ3DCAMERA& cam,
               ZQ3DINTERSECTION pfnIntersect, int32_t nPlaneValue, ZQ3DPOLYCORNER& out)
{
    FXVEC d;
    ZQVecSub(d, PosOf(b), PosOf(a));
    int64_t t;
    if (!pfnIntersect(PosOf(a), d, nPlaneValue, &t))
        return 0;
    // The caller has made sure that two slots are free. Clearing the flags below lets Project work
    // out this vertex's pixel later.
    ZQ3DVERTEX& v = cam.Vertices[cam.nVertexCount++];
    const FXVEC& p = PosOf(a);
    v.vPos = FXVEC(Lerp(p.x, p.x + int64_t(d.x), t), Lerp(p.y, p.y + int64_t(d.y), t),
                   Lerp(p.z, p.z + int64_t(d.z), t));
    v.nScreenX = v.nScreenY = 0;
    v.nFlags = 0;
    v.nSpare = 0;
    out = a;
    out.pVertex = &v;
    out.u = Lerp(a.u, b.u, t);
    out.v = Lerp(a.v, b.v, t);
    return 1;
}

int ZQ3DClipPlane(ZQ3DPOLYGON*& pPoly, ZQ3DPOLYGON*& pSpare, ZQ3DCAMERA& cam,
                  ZQ3DINTERSECTION pfnIntersect, ZQ3DINSIDETEST pfnInside, int32_t nPlaneValue)
{
    const ZQ3DPOLYGON& src = *pPoly;
    int n = int(src.nVertexNum);
    if (n < 1 || n > ZQ3D_POLY_SLOTS)
        return 0;
    int bFirstInside = pfnInside(PosOf(src.Corners[0]), nPlaneValue);
    int nIn = -1, nOut = -1;
    int bPrev = bFirstInside;
    // Running to n closes the loop, so a change between the last corner and corner 0 is found at i
    // = n. For a square with corners 0 and 1 inside, nOut is 2 and nIn is 4.
    for (int i = 1; i <= n; i++) {
        int bCur = i == n ? bFirstInside : pfnInside(PosOf(src.Corners[i]), nPlaneValue);
        if (!bPrev && bCur && nIn < 0)
            nIn = i;
        if (bPrev && !bCur && nOut < 0)
            nOut = i;
        bPrev = bCur;
    }
    if (nIn < 0 && nOut < 0)
        return bFirstInside;
    if (nIn < 0 || nOut < 0)
        return 0; // only a polygon that is not closed could change one way only
    // Unwraps the inside run so that nOut follows nIn: in the square 2 becomes 6, corners 4 and 5
    // (0 and 1 modulo 4) are copied, and nCount is 6 - 4 + 2 = 4.
    if (nOut < nIn)
        nOut += n;
    int nCount = nOut - nIn + 2;
    // Checked before anything is written, because Cut itself tests no limit.
    if (nCount > ZQ3D_POLY_SLOTS || cam.nVertexCount + 2 > ZQ3D_MAX_VERTICES)
        return 0;
    ZQ3DPOLYGON& dst = *pSpare;
    for (int i = nIn; i < nOut; i++)
        dst.Corners[i - nIn] = src.Corners[i % n];
    const ZQ3DPOLYCORNER& last = src.Corners[(nOut - 1) % n];
    const ZQ3DPOLYCORNER& first = src.Corners[nIn % n];
    // The cut where the outline leaves comes first, then the one where it enters, which keeps the
    // corners in order around the polygon.
    if (!Cut(last, src.Corners[nOut % n], cam, pfnIntersect, nPlaneValue,
             dst.Corners[nOut - nIn]) ||
        !Cut(first, src.Corners[(nIn - 1) % n], cam, pfnIntersect, nPlaneValue,
             dst.Corners[nOut - nIn + 1]))
        return 0;
    dst.nVertexNum = uint32_t(nCount);
    dst.wFlatColor = src.wFlatColor;
    dst.pTexture = src.pTexture;
    dst.wTintMask = src.wTintMask;
    dst.wTintColor = src.wTintColor;
    ZQ3DPOLYGON* pSwap = pPoly;
    pPoly = pSpare;
    pSpare = pSwap;
    return 1;
}

int ZQ3DClipPolygon(ZQ3DPOLYGON*& pWorkPoly, ZQ3DPOLYGON*& pBufferPoly, ZQ3DCAMERA& cam)
{
    // Each plane takes the polygon the one before it left in pWorkPoly and uses at most two new
    // vertices, so one polygon needs at most ten.
    return ZQ3DClipPlane(pWorkPoly, pBufferPoly, cam, IntersectNear, InsideNear, cam.nNear) &&
           ZQ3DClipPlane(pWorkPoly, pBufferPoly, cam, IntersectRight, InsideRight,
                         cam.nSlopeRight) &&
           ZQ3DClipPlane(pWorkPoly, pBufferPoly, cam, IntersectLeft, InsideLeft, cam.nSlopeLeft) &&
           ZQ3DClipPlane(pWorkPoly, pBufferPoly, cam, IntersectBottom, InsideBottom,
                         cam.nSlopeBottom) &&
           ZQ3DClipPlane(pWorkPoly, pBufferPoly, cam, IntersectTop, InsideTop, cam.nSlopeTop);
}

static bool SamePixel(const ZQ3DPOLYCORNER& a, const ZQ3DPOLYCORNER& b)
{
    return a.pVertex->nScreenX == b.pVertex->nScreenX && a.pVertex->nScreenY == b.pVertex->nScreenY;
}

int ZQ3DRemoveRepeatedCorners(ZQ3DPOLYGON& poly)
{
    int n = int(poly.nVertexNum);
    if (n > ZQ3D_POLY_SLOTS)
        n = ZQ3D_POLY_SLOTS;
    int nKept = n > 0 ? 1 : 0;
    // Comparing with the last kept corner removes whole runs: pixels A A B C A become A B C A, and
    // the check after the loop drops the final A.
    for (int i = 1; i < n; i++)
        if (!SamePixel(poly.Corners[i], poly.Corners[nKept - 1]))
            poly.Corners[nKept++] = poly.Corners[i];
    // One step is enough, as neighbouring kept corners differ.
    if (nKept > 1 && SamePixel(poly.Corners[nKept - 1], poly.Corners[0]))
        nKept--;
    poly.nVertexNum = uint32_t(nKept);
    return nKept > 2;
}
