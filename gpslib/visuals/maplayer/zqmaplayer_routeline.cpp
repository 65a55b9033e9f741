// The route line: the planned route as a band of quadrilaterals and round joints through the
// pixel mask, moved to the driving side, its pieces joined where their moved centre lines
// cross, with small arrowheads along it at close zoom.
#include "gpslib/geodb/dbfile.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapvector.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquihost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
const double ROUTE_PI = 3.14159265358979323846;
// Metres per map unit as the renderers compare lengths with the view: no latitude correction.
const double ROUTE_METRES_PER_UNIT = 40000000.0 / 360.0 / 8388608.0;
// Compared with the cross product of two directions that OffsetRouteSegment scales to about 28800
// units. At the equator that makes the limit a sine of about 0.2, or some 11 degrees between the
// segments.
const int64_t ROUTE_PARALLEL_LIMIT = 163840000;
const int64_t ROUTE_DET_LIMIT = 6553600;

double UnitsToMetres(int64_t dx, int64_t dy)
{
    return std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)) * ROUTE_METRES_PER_UNIT;
}

double CosLatitude(int32_t nLatitude)
{
    return std::cos(double(nLatitude) / 8388608.0 * ROUTE_PI / 180.0);
}

// A double to an integer only when it is one: NaN and infinities give false.
bool ToInt(double v, int32_t* pOut)
{
    // The range is tested on the double, since converting a value that does not fit is undefined.
    // On false the output is untouched, so callers can preset a fallback.
    if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0)
        return false;
    *pOut = int32_t(v);
    return true;
}

int64_t Dot(const ZQPOINT& a, const ZQPOINT& b)
{
    return int64_t(a.x) * b.x + int64_t(a.y) * b.y;
}

// Each channel of an RGB565 colour times two thirds on its own scale.
ZQPIXEL Darker(ZQPIXEL c)
{
    // White, with channels 31, 63 and 31, becomes 20, 42 and 20.
    const int r = ((c >> 11) & 31) * 2 / 3, g = ((c >> 5) & 63) * 2 / 3, b = (c & 31) * 2 / 3;
    return ZQPIXEL((r << 11) | (g << 5) | b);
}
} // namespace

void ZQMAPLAYER::ResetRouteLine()
{
    bRouteJoint = 0;
    bRoutePending = 0;
    gcRouteFrom = gcRouteTo = ZQPOINT(0, 0);
    nRouteColor = nRouteColor2 = 0;
    bRouteNoOffset = 0;
}

// Runs one segment behind: the held segment is drawn when the next one arrives, because where it
// ends depends on the next one's direction. Segments must come in route order, and FlushRouteLine
// must follow the last or it stays undrawn. A start that differs from the held end breaks the line
// there.
void ZQMAPLAYER::AddRouteSegment(ZQPOINT a, ZQPOINT b, ZQPIXEL nColor, ZQPIXEL nColor2,
                                 int bReverse, int bNoOffset)
{
    if (bReverse)
        std::swap(a, b);
    if (bRoutePending) {
        const ZQPOINT from = gcRouteFrom, to = gcRouteTo;
        if (to.x == a.x && to.y == a.y)
            DrawRouteJoin(from, to, &b, nRouteColor, nRouteColor2, bRouteNoOffset, bNoOffset);
        else
            DrawRouteJoin(from, to, nullptr, nRouteColor, nRouteColor2, bRouteNoOffset, 0);
    }
    // Stored after the drawing, because finishing a broken-off piece calls ResetRouteLine, which
    // would clear the new segment.
    bRoutePending = 1;
    gcRouteFrom = a;
    gcRouteTo = b;
    nRouteColor = nColor;
    nRouteColor2 = nColor2;
    bRouteNoOffset = bNoOffset;
}

void ZQMAPLAYER::FlushRouteLine()
{
    if (bRoutePending)
        DrawRouteJoin(gcRouteFrom, gcRouteTo, nullptr, nRouteColor, nRouteColor2, bRouteNoOffset,
                      0);
}

void ZQMAPLAYER::DrawRouteJoin(ZQPOINT a1, ZQPOINT b1, const ZQPOINT* pNext, ZQPIXEL nColor,
                               ZQPIXEL nColor2, int bNoOffset, int bNextNoOffset)
{
    if (a1.x == b1.x && a1.y == b1.y)
        return;
    if (!pNext) {
        OffsetRouteSegmentInPlace(&a1, &b1, bNoOffset);
        // The joint is taken over before the reset clears it, so the last piece still starts where
        // the previous one ended.
        if (bRouteJoint)
            a1 = gcRouteJoint;
        ResetRouteLine();
        DrawRouteSegment(a1, b1, nColor, nColor2);
        return;
    }
    const ZQPOINT a1Unmoved = a1;
    ZQPOINT a2 = b1, b2 = *pNext;
    ZQPOINT dir1, nrm1, dir2, nrm2;
    OffsetRouteSegment(&a1, &b1, &dir1, &nrm1, bNoOffset);
    OffsetRouteSegment(&a2, &b2, &dir2, &nrm2, bNextNoOffset);
    if (bRouteJoint) {
        // A joint far from this segment's start belongs to a piece that was not continued.
        if (UnitsToMetres(int64_t(gcRouteJoint.x) - a1Unmoved.x,
                          int64_t(gcRouteJoint.y) - a1Unmoved.y) > 10.0)
            a1 = a1Unmoved;
        else
            a1 = gcRouteJoint;
    }
    ZQPOINT pieceEnd = b1, joint = b1;
    int bBridge = 0;
    if (bNextNoOffset && !bNoOffset) {
        // The next segment stays on the centre line: this one ends at its own end.
    } else {
        const int64_t d1 = Dot(dir1, nrm2), d2 = Dot(dir2, nrm1);
        if (std::llabs(d1) < ROUTE_PARALLEL_LIMIT || std::llabs(d2) < ROUTE_PARALLEL_LIMIT) {
            // Nearly parallel: no crossing worth computing.
        } else {
            const ZQPOINT a21(a2.x - a1.x, a2.y - a1.y), a12(a1.x - a2.x, a1.y - a2.y);
            // The crossing is measured from a1 in 65536ths of dir1 and from a2 in 65536ths of
            // dir2: t = 32768 lies half of dir1 beyond a1. The test for nearly parallel lines has
            // already kept both divisors away from zero.
            const int64_t t = (Dot(a21, nrm2) * 65536) / d1;
            const int64_t u = (Dot(a12, nrm1) * 65536) / d2;
            if (t >= 100 && t <= 65536 && u >= 100 && u <= 65536) {
                // Each moved line is the set of points whose product with its normal is constant,
                // and the two equations are solved for the shared point. At high latitudes the
                // products can exceed 64 bits.
                const __int128 c1 = Dot(nrm1, a1), c2 = Dot(nrm2, a2);
                const int64_t det = int64_t(nrm1.x) * nrm2.y - int64_t(nrm1.y) * nrm2.x;
                // Tested before dividing: lines this close to parallel cross too far away.
                if (std::llabs(det) < ROUTE_DET_LIMIT) {
                    pieceEnd = joint = a2;
                } else {
                    const __int128 X = (c1 * nrm2.y - __int128(nrm1.y) * c2) / det;
                    const __int128 Y = (__int128(nrm1.x) * c2 - c1 * nrm2.x) / det;
                    pieceEnd = joint = ZQPOINT(int32_t(X), int32_t(Y));
                }
            } else if (bNoOffset && bNextNoOffset) {
                // Both on the centre line: they meet at the shared point.
            } else if (bNoOffset) {
                pieceEnd = joint = a2;
            } else {
                // Both lines are moved but do not cross within reach. This piece keeps its own
                // end, an extra piece spans the gap from b1 to a2, and the next one starts at a2.
                joint = a2;
                bBridge = 1;
            }
        }
    }
    bRouteJoint = 1;
    gcRouteJoint = joint;
    DrawRouteSegment(a1, pieceEnd, nColor, nColor2);
    if (bBridge)
        DrawRouteSegment(b1, a2, nColor, nColor2);
}

void ZQMAPLAYER::OffsetRouteSegment(ZQPOINT* p, ZQPOINT* q, ZQPOINT* pDir, ZQPOINT* pNormal,
                                    int bNoOffset)
{
    int64_t dx = int64_t(q->x) - p->x, dy = int64_t(q->y) - p->y;
    const int64_t ex = (dx * nCosLat) >> 16;
    // The table root works on 16.16 values: its answer carries 8 fractional bits here.
    const int64_t nLen = ZQSqrt64(ex * ex + dy * dy) >> 8;
    // A segment of 7500 units gives k = 100 and a scaled length of 19200, then 28800 after the
    // factor 3/2. Below 225 units k is at most 2 and the scaling is skipped, which also avoids
    // dividing by zero.
    const int64_t k = nLen / 75;
    if (k > 2) {
        // A direction of about 19200 units whatever the segment's length.
        dx = dx * 256 / k;
        dy = dy * 256 / k;
    }
    dx = dx * 3 / 2;
    dy = dy * 3 / 2;
    // The direction turned a quarter clockwise, so side 1 is the right of travel and -1 the left.
    // Longitude units shrink with latitude, hence the inverse squared cosine to keep the shift
    // perpendicular on the ground. Going north at the equator, ox is 28800 >> 8 = 112 units, about
    // 1.5 metres.
    const int64_t nx = dy, ny = -dx;
    const int32_t ox = int32_t(((nx * nInvCos2Lat) >> 16) >> 8), oy = int32_t(ny >> 8);
    if (!bNoOffset) {
        const int nSide = GetRouteEntryDirection();
        if (nSide == 1 || nSide == -1) {
            p->x += nSide * ox, p->y += nSide * oy;
            q->x += nSide * ox, q->y += nSide * oy;
        }
    }
    if (pDir)
        *pDir = ZQPOINT(int32_t(dx), int32_t(dy));
    // Returned without the latitude factor: the crossing is solved in map units, where this vector
    // is exactly perpendicular to the direction.
    if (pNormal)
        *pNormal = ZQPOINT(int32_t(nx), int32_t(ny));
}

void ZQMAPLAYER::OffsetRouteSegmentInPlace(ZQPOINT* p, ZQPOINT* q, int bNoOffset)
{
    OffsetRouteSegment(p, q, nullptr, nullptr, bNoOffset);
}

int ZQMAPLAYER::RouteWidth2D() const
{
    const int bVGA = IsDoubleResolution();
    int32_t w = 0;
    // A scale of 20 gives 26 pixels and a scale of 200 gives 2, raised to the minimum of 5. A
    // scale of 0 yields infinity, which ToInt refuses, leaving 400.
    if (!ToInt(528.482304 / double(nScale), &w))
        w = 400;
    if (bVGA)
        w = w > 400 ? 800 : w * 2;
    return std::clamp(w, bVGA ? 10 : 5, bVGA ? 800 : 400);
}

int ZQMAPLAYER::RouteWidthAt(ZQPOINT p) const
{
    int w = RouteWidth2D();
    if (nViewMode == MAPVIEW_3D) {
        const int32_t* m = GetViewMatrix();
        const int64_t dx = int64_t(p.x) - gcLookAt.x, dy = int64_t(p.y) - gcLookAt.y;
        const double y = double(((dx * m[2]) >> 33) + ((dy * m[3]) >> 33));
        // The width shrinks with distance from the eye: with an eye height of 256 and a depth of
        // 512, 40 pixels become 20. At a depth of 20 or less the flat width stays, before the
        // clamp.
        const double h = dEyeHeight + y * std::sin(dTiltRad);
        int32_t n = 0;
        if (h > 20 && ToInt(dEyeHeight * w / h, &n))
            w = n;
        w = std::clamp(w, 5, 400);
    }
    return w;
}

bool ZQMAPLAYER::ClipRouteSegment(int* x0, int* y0, int* x1, int* y1)
{
    nLineMinX = std::min(nLineMinX, *x0 >> 8);
    nLineMinY = std::min(nLineMinY, *y0 >> 8);
    nLineMaxX = std::max(nLineMaxX, *x1 >> 8);
    nLineMaxY = std::max(nLineMaxY, *y1 >> 8);
    return ClipPenLine(anRouteClip, x0, y0, x1, y1);
}

void ZQMAPLAYER::DrawRouteSegment(ZQPOINT p0, ZQPOINT p1, ZQPIXEL nColor, ZQPIXEL /*nColor2*/)
{
    // The unclipped ends are kept for the arrowheads, whose spacing would otherwise slide as the
    // view cuts the segment elsewhere.
    const ZQPOINT u0 = p0, u1 = p1;
    if (!ClipSegment3D(&p0, &p1))
        return;
    int x0, y0, x1, y1;
    if (!GeoToScreen24(&x0, &y0, p0.x, p0.y) || !GeoToScreen24(&x1, &y1, p1.x, p1.y))
        return;
    if (!ClipRouteSegment(&x0, &y0, &x1, &y1))
        return;
    const int bVGA = IsDoubleResolution();
    const int px0 = (x0 + 127) >> 8, py0 = (y0 + 127) >> 8;
    const int px1 = (x1 + 127) >> 8, py1 = (y1 + 127) >> 8;
    int w0, w1;
    if (nViewMode == MAPVIEW_3D) {
        w0 = RouteWidthAt(p0);
        w1 = RouteWidthAt(p1);
    } else {
        w0 = w1 = RouteWidth2D();
    }
    if (px0 == px1 && py0 == py1) {
        const int nDot = bVGA ? 12 : 6;
        if (w0 > nDot)
            FillDisc(px0, py0, std::max(w0 - 1, 4) - 1, nColor);
        if (w1 > nDot)
            FillDisc(px1, py1, std::max(w1 - 1, 4) - 1, nColor);
        return;
    }
    if (w0 <= 6 && w1 <= 6) {
        DrawThickLine6(px0, py0, px1, py1, nColor);
        nLastDotType = w1, nLastDotX = px1, nLastDotY = py1;
        return;
    }
    const int dxp = px1 - px0, dyp = py1 - py0;
    // Too short for a useful quadrilateral, so the end discs stand for the band: with widths of 20
    // and 20 this applies below 10 pixels.
    if (std::abs(dxp) + std::abs(dyp) < (w0 + w1) / 4) {
        FillDisc(px0, py0, w0 + 2, nColor);
        FillDisc(px1, py1, w1 + 2, nColor);
        return;
    }
    FillDisc(px0, py0, w0 + 2, nColor);
    FillDisc(px1, py1, w1 + 2, nColor);
    const double L = std::sqrt(double(dxp) * dxp + double(dyp) * dyp);
    if ((w0 + w1) / 3 > L)
        return;
    const double dx = -dxp / L, dy = -dyp / L; // from the end to the start
    double ax, ay, bx, by;
    if (w0 == w1) {
        ax = -dy, ay = dx, bx = dy, by = -dx;
    } else {
        // Tangents to the two discs; at most one over the length keeps the root real.
        const double s = std::clamp(-std::abs(w0 - w1) / L, -1.0, 1.0);
        const double c = std::sqrt(1 - s * s);
        ax = s * dx - c * dy, ay = c * dx + s * dy;
        bx = s * dx + c * dy, by = -c * dx + s * dy;
    }
    const int v0 = w0 + 1, v1 = w1 + 1;
    // Half the width to one side of the centre: for x = 100 and w = 21, ex of 1 gives 112 and -1
    // gives 91, which are 21 apart.
    auto Corner = [](int x, int y, int w, double ex, double ey, int* pX, int* pY) {
        *pX = int((w * ex + 1) / 2 + x + 1);
        *pY = int((w * ey + 1) / 2 + y + 1);
    };
    int qx[4], qy[4];
    // The corners go round the band, two at the start and two at the end in reverse order;
    // otherwise the outline would cross itself.
    Corner(px0, py0, v0, ax, ay, &qx[0], &qy[0]);
    Corner(px0, py0, v0, bx, by, &qx[1], &qy[1]);
    Corner(px1, py1, v1, bx, by, &qx[2], &qy[2]);
    Corner(px1, py1, v1, ax, ay, &qx[3], &qy[3]);
    FillQuad(qx, qy, nColor, 1);
    // Arrowheads along the band at close zoom.
    const double dMetres = UnitsToMetres(int64_t(u1.x) - u0.x, int64_t(u1.y) - u0.y);
    if (L > 20 && dMetres > (bVGA ? 28 : 14) && nScale < (bVGA ? 120 : 60)) {
        const ZQPIXEL nArrow = Darker(nColor);
        // One metre along the segment in 1/256 map units, so (a * u) >> 8 is a metres.
        const ZQPOINT u(int32_t((int64_t(u1.x) - u0.x) * 256 / dMetres),
                        int32_t((int64_t(u1.y) - u0.y) * 256 / dMetres));
        const int a = bVGA ? 10 : 5, b = bVGA ? 50 : 25;
        // The first arrowhead stands at 5 metres and the rest follow every 25, or double that at
        // double resolution. A segment of 70 metres gets them at 5, 30 and 55; the test for i == 0
        // grants one even to a segment of 15.
        for (int i = 0; i == 0 || i <= (dMetres - (b - a)) / b; i++) {
            const ZQPOINT at(u0.x + ((a * u.x) >> 8) + ((i * b * u.x) >> 8),
                             u0.y + ((a * u.y) >> 8) + ((i * b * u.y) >> 8));
            DrawRouteChevron(at, u, nArrow);
        }
    }
    nLastDotType = w1, nLastDotX = px1, nLastDotY = py1;
}

void ZQMAPLAYER::DrawRouteChevron(ZQPOINT pt, ZQPOINT dir, ZQPIXEL nColor)
{
    if (GetDebugOptions()->smart_2d_active || !pRenderBuf)
        return;
    int sx, sy;
    if (!GeoToScreen24(&sx, &sy, pt.x, pt.y))
        return;
    const double c = CosLatitude(pt.y);
    // Dividing dir by m gives one metre times 128, or two metres at double resolution; the >> 7
    // below removes the 128.
    double m = UnitsToMetres(int64_t(dir.x * c), dir.y) / 128;
    if (IsDoubleResolution())
        m /= 2;
    if (!(m >= 0.01))
        return;
    int32_t fx, fy, sxs;
    // At the pole the side has no longitude: nothing is drawn.
    if (!ToInt(dir.x / m, &fx) || !ToInt(dir.y / m, &fy) || !ToInt(fy / (c * c), &sxs))
        return;
    const int32_t sys = -fx;
    // The outline runs from one side to the notch one step ahead, to the other side, then to the
    // tip four steps ahead.
    const ZQPOINT aCorners[4] = {ZQPOINT(pt.x + (sxs >> 7), pt.y + (sys >> 7)),
                                 ZQPOINT(pt.x + (fx >> 7), pt.y + (fy >> 7)),
                                 ZQPOINT(pt.x - (sxs >> 7), pt.y - (sys >> 7)),
                                 ZQPOINT(pt.x + ((4 * fx) >> 7), pt.y + ((4 * fy) >> 7))};
    int ax[4], ay[4];
    // Projected before the path begins, so a corner that fails drops the whole arrowhead instead
    // of leaving part of it.
    for (int i = 0; i < 4; i++)
        if (!GeoToScreen24(&ax[i], &ay[i], aCorners[i].x, aCorners[i].y))
            return;
    NewPath();
    MoveToSub(ax[0], ay[0]);
    for (int i = 1; i < 4; i++)
        LineToSub(ax[i], ay[i]);
    LineToSub(ax[0], ay[0]);
    Fill((nColor >> 8) & 0xF8, (nColor >> 3) & 0xFC, (nColor << 3) & 0xF8, 255, ZQTEXTURE_NONE);
}
