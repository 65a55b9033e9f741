/*
 * Works out where the sides of road bands run and meet, and whether points, shapes and segments
 * can touch the camera's view. RoadSideOffsets starts a side piece, RoadMitreJoin links successive
 * pieces into nodes, and RoadSidesIntersect finds where two bands' facing sides meet. These share
 * one scheme: CrossOf forms determinants, Div16 turns their quotient into a 16.16 parameter, and
 * Along turns that back into a distance. The view tests ask the map clip in the 3D view and use
 * screen pixels or the view box otherwise. No state is kept, so calls may come in any order.
 */
#include "gpslib/visuals/renderer/roadgeometry.h"

#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/visuals/maplayer/zqmaplayer_render_3dmath.h"

#include <cmath>
#include <cstdlib>

namespace
{
// 40 and 200 metres in map units, at 40000000 metres per 360 degrees.
const double SIDES_BOTH_LIMIT = 3019.89888;
const double SIDES_ONE_LIMIT = 15099.4944;
// The 3D view's widening of the quadrilateral for a point's outcode (30 metres).
const int POINT_OUTCODE_MARGIN_3D = 2264;

// (n << 16) / d, truncated towards zero, without overflow for any 64-bit n.
int64_t Div16(int64_t n, int64_t d)
{
    // The divisor must not be zero; both callers rule that out before they divide.
    __int128 q = (__int128(n) * 65536) / d;
    if (q > INT64_MAX)
        return INT64_MAX;
    if (q < INT64_MIN)
        return INT64_MIN;
    return int64_t(q);
}

// (v * t) >> 16 with an arithmetic shift; t is a parameter inside [-65536 * 2^31, 65536 * 2^31].
int32_t Along(int32_t v, int64_t t)
{
    __int128 p = __int128(v) * t;
    return int32_t(int64_t(p >> 16));
}

// Positive when b points to the left of a (counter-clockwise, with y north), zero when they are
// parallel.
int64_t CrossOf(const ZQPOINT& a, int64_t bx, int64_t by)
{
    return int64_t(a.x) * by - int64_t(a.y) * bx;
}
} // namespace

int RoadSideOffsets(ZQPOINT* pSideA, ZQPOINT* pSideB, const ROADLOOK& look, const ZQPOINT& ptCentre,
                    const ZQPOINT& vDir, int32_t nInvCosLat)
{
    int64_t nx = -int64_t(vDir.y), ny = vDir.x;
    // The first stretch gives the normal its ground proportions for the length; the second, after
    // the root, turns its east part back into map units. At 1/cos = 2, width 50 and vDir (0,
    // 1000), nx goes -1000, -2000, -4000, the length is 2000, and side A lies 100 units east,
    // which is 50 on the ground.
    nx = (nx * nInvCosLat) >> 16;
    double dLength = std::sqrt(double(nx) * double(nx) + double(ny) * double(ny));
    nx = (nx * nInvCosLat) >> 16;
    if (!(dLength > 0)) {
        *pSideA = ptCentre;
        *pSideB = ptCentre;
        return 0;
    }
    double s = double(look.fRealWidth) / dLength;
    int32_t ox = int32_t(std::trunc(double(nx) * s)), oy = int32_t(std::trunc(double(ny) * s));
    // The normal (-y, x) points left of the direction, so side A is the right side and side B the
    // left one.
    pSideA->Set(ptCentre.x - ox, ptCentre.y - oy);
    pSideB->Set(ptCentre.x + ox, ptCentre.y + oy);
    return 1;
}

int RoadMitreJoin(ZQPOINT* pResult, const ZQPOINT& p1, const ZQPOINT& d1, const ZQPOINT& p2,
                  const ZQPOINT& d2)
{
    int64_t m = CrossOf(d1, d2.x, d2.y);
    int64_t n = CrossOf(d1, int64_t(p1.x) - p2.x, int64_t(p1.y) - p2.y);
    // Nearly parallel lines meet far away or nowhere: the second piece's start is the node.
    if (std::llabs(m) <= 65536) {
        *pResult = p2;
        return 1;
    }
    // t is the meeting point's place on piece 2. With P1 (0, 0), D1 (1000, 0), P2 (1000, 100) and
    // D2 (0, 1000), m is 1000000, n is -100000 and t is -6553, which gives the node (1000, 0).
    int64_t t = Div16(n, m);
    if (t >= 65536)
        *pResult = p1;
    else if (t <= -65536)
        *pResult = p2; // a very sharp turn: no spike reaching back a whole piece
    else
        pResult->Set(p2.x + Along(d2.x, t), p2.y + Along(d2.y, t));
    return 1;
}

int RoadSidesIntersect(ZQPOINT* pResult, const ZQPOINT& p1, const ZQPOINT& d1, const ZQPOINT& p2,
                       const ZQPOINT& d2, int bExtendFirst, int bExtendSecond)
{
    int64_t m = CrossOf(d1, d2.x, d2.y);
    if (m == 0) {
        // Each coordinate is halved before the sum, which therefore cannot overflow.
        pResult->Set(p1.x / 2 + p2.x / 2, p1.y / 2 + p2.y / 2);
        return ROADSIDES_NONE;
    }
    int64_t dx = int64_t(p1.x) - p2.x, dy = int64_t(p1.y) - p2.y;
    int64_t t2 = Div16(CrossOf(d1, dx, dy), m);
    int64_t t1 = Div16(CrossOf(d2, dx, dy), m);
    bool bOn1 = t1 >= 0 && t1 <= 65536, bOn2 = t2 >= 0 && t2 <= 65536;
    auto Manhattan = [](int32_t x, int32_t y) {
        return std::fabs(double(x)) + std::fabs(double(y));
    };
    if (bOn1 && bOn2) {
        pResult->Set(p2.x + Along(d2.x, t2), p2.y + Along(d2.y, t2));
        return ROADSIDES_CROSS;
    }
    // A negative parameter lies behind a piece's start. The 40 m limit is measured on piece 2's
    // extension, as the sum of its x and y parts.
    if (bExtendFirst && bExtendSecond && t1 < 0 && t2 < 0) {
        int32_t vx = Along(d2.x, t2), vy = Along(d2.y, t2);
        if (Manhattan(vx, vy) < SIDES_BOTH_LIMIT) {
            pResult->Set(p2.x + vx, p2.y + vy);
            return ROADSIDES_EXTENDED;
        }
    }
    if (bExtendFirst && t1 < 0 && bOn2) {
        int32_t vx = Along(d1.x, t1), vy = Along(d1.y, t1);
        if (Manhattan(vx, vy) < SIDES_ONE_LIMIT) {
            pResult->Set(p1.x + vx, p1.y + vy);
            return ROADSIDES_EXTENDED;
        }
    }
    if (bExtendSecond && t2 < 0 && bOn1) {
        int32_t vx = Along(d2.x, t2), vy = Along(d2.y, t2);
        if (Manhattan(vx, vy) < SIDES_ONE_LIMIT) {
            pResult->Set(p2.x + vx, p2.y + vy);
            return ROADSIDES_EXTENDED;
        }
    }
    return ROADSIDES_NONE;
}

int RoadPointOutcode(const ZQMAPCAMERA& cam, const ZQPOINT& pt, int nViewMargin)
{
    if (cam.GetViewMode() == MAPVIEW_3D)
        return cam.MapClip.PointOutCode(pt, -POINT_OUTCODE_MARGIN_3D);
    // The margin is in quarter pixels here: 35 gives 8 pixels on each side.
    int m = nViewMargin >> 2;
    int x = 0, y = 0;
    cam.GeoToScreen(&x, &y, pt.x, pt.y);
    int nCode = 0;
    if (x < -m)
        nCode |= 4;
    if (x > cam.nLayerWidth + m)
        nCode |= 1;
    if (y > cam.nLayerHeight + m)
        nCode |= 2;
    if (y < -m)
        nCode |= 8;
    return nCode;
}

int RoadShapeVisible(const ZQMAPCAMERA& cam, const ZQPOINT& ptStart, const ZQPOINT& ptEnd,
                     const GFXPOINT* pSteps, int nSteps, int nViewMargin)
{
    int nCode = RoadPointOutcode(cam, ptStart, nViewMargin);
    if (nCode == 0)
        return 1;
    ZQPOINT pt = ptStart;
    for (int i = 0; i <= nSteps; i++) {
        if (i < nSteps)
            pt.Set(int32_t(int64_t(pt.x) + int64_t(pSteps[i].dx) * 64),
                   int32_t(int64_t(pt.y) + int64_t(pSteps[i].dy) * 64));
        else
            pt = ptEnd;
        int nNext = RoadPointOutcode(cam, pt, nViewMargin);
        // Codes are compared between neighbouring points, not over the whole shape: 4, 12, 8 stays
        // hidden because each pair shares a bit, while 4 followed by 8 counts as visible although
        // the piece may just pass the corner.
        if ((nNext & nCode) == 0)
            return 1;
        nCode = nNext;
    }
    return 0;
}

int RoadReachTest(const ZQMAPCAMERA& cam, const ZQPOINT& pt, uint32_t nLength)
{
    if (cam.GetViewMode() == MAPVIEW_3D) {
        double dMargin = std::trunc(double(nLength) * 360.0 / 40000000.0 * 8388608.0);
        // The cap keeps the conversion inside int; it takes effect from about 13245 km.
        int nMargin = dMargin > 1e9 ? 1000000000 : int(dMargin);
        for (int i = 0; i < 4; i++)
            if (cam.MapClip.EdgeTest(pt, i, -nMargin))
                return 0;
        return 1;
    }
    int x = 0, y = 0;
    cam.GeoToScreen(&x, &y, pt.x, pt.y);
    auto Outside = [](int v, int nSize) -> int64_t {
        if (v > nSize)
            return int64_t(v) - nSize;
        return v > 0 ? 0 : v;
    };
    // Pixels times the scale in 64 bits: far-off points at coarse scales overflow 32.
    uint64_t mx = uint64_t(std::llabs(Outside(x, cam.nLayerWidth)) * int64_t(cam.nScale) / 128);
    // At nScale 1280 a pixel is 10 m: a point 30 pixels right of and 40 above the screen is 300 m
    // and 400 m away, so a length of 500 just reaches it.
    uint64_t my = uint64_t(std::llabs(Outside(y, cam.nLayerHeight)) * int64_t(cam.nScale) / 128);
    if (mx > nLength || my > nLength)
        return 0;
    return uint64_t(nLength) * nLength >= mx * mx + my * my;
}

int RoadSegmentVisible(const ZQMAPCAMERA& cam, const ZQPOINT& ptStart, const ZQPOINT& ptEnd)
{
    if (cam.GetViewMode() == MAPVIEW_3D)
        return (cam.MapClip.PointOutCode(ptStart, 0) & cam.MapClip.PointOutCode(ptEnd, 0)) == 0;
    // y grows northwards, so the top of the box is the larger y.
    int32_t nLeft = ptStart.x < ptEnd.x ? ptStart.x : ptEnd.x;
    int32_t nRight = ptStart.x < ptEnd.x ? ptEnd.x : ptStart.x;
    int32_t nTop = ptStart.y > ptEnd.y ? ptStart.y : ptEnd.y;
    int32_t nBottom = ptStart.y > ptEnd.y ? ptEnd.y : ptStart.y;
    const ZQPOINT& nw = cam.gcViewBox[0];
    const ZQPOINT& se = cam.gcViewBox[1];
    return !(nRight < nw.x || nLeft > se.x || nBottom > nw.y || nTop < se.y);
}
