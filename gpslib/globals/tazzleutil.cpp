/*
 * Converts map positions to metres or centimetres around an origin and back, and answers distance,
 * containment and overlap questions. A GEOPROJ takes its origin and cosine from SetOrigin,
 * directly or through SetOriginWithGradient, and the conversions only read them. The free
 * functions keep no state. Differences of positions are widened to 64 bits or double first, since
 * two 32-bit positions can lie further apart than 32 bits hold.
 */
#include "gpslib/globals/tazzleutil.h"

#include "lumora/base/tools/zqbase.h"
#include "lumora/base/tools/zqfixed.h"

#include <algorithm>
#include <cmath>

static const int64_t GRADIENT_LIMIT = 746586112; // 89 degrees in map units
static const double METERS_PER_UNIT_EXACT = 217.01388888888889;
static const int32_t FAR_OFFSET = 46000; // 46,000^2 still fits in 31 bits

static int64_t MagnitudeOf(int64_t v)
{
    return v < 0 ? -v : v;
}

// The latitude in table steps (4096 a turn), truncated toward zero, a quarter turn on.
int32_t GeoCosine(int32_t y)
{
    // The quarter turn makes the sine table yield a cosine: 45 degrees is step 512, and entry 1536
    // is the sine of 135 degrees, the same value. Truncating toward zero treats north and south
    // alike.
    int64_t nSteps = int64_t(y) * 2048 / (int64_t(180) * GEO_UNITS_PER_DEGREE);
    return ZQSinTable[(nSteps + 1024) & (ZQ_SIN_ENTRIES - 1)] >> 12;
}

void GEOPROJ::SetOrigin(int32_t x, int32_t y)
{
    gpHorizontal = x;
    gpVertical = y;
    nCos = GeoCosine(y);
    // A reused projection must not keep the gradient of its previous origin.
    nCosSouthDelta = 0;
    nCosNorthDelta = 0;
}

void GEOPROJ::SetOriginWithGradient(int32_t x, int32_t y)
{
    SetOrigin(x, y);
    int32_t nSouth = y <= -GRADIENT_LIMIT ? 0 : GeoCosine(y - GEO_UNITS_PER_DEGREE);
    int32_t nNorth = y >= GRADIENT_LIMIT ? 0 : GeoCosine(y + GEO_UNITS_PER_DEGREE);
    nCosSouthDelta = nSouth - nCos;
    nCosNorthDelta = nNorth - nCos;
}

// The shift of 32 removes 14 bits of the metre factor and 18 of the cosine. The floor is lopsided:
// one unit north gives 0 m, one unit south gives -1.
void GEOPROJ::ToMeters(int32_t x, int32_t y, int32_t* pDx, int32_t* pDy) const
{
    *pDx = int32_t(GeoFloorMulShift(int64_t(x) - gpHorizontal, nCos * GEO_METERS_PER_UNIT_NUM, 32));
    *pDy = int32_t(GeoFloorMulShift(int64_t(y) - gpVertical, GEO_METERS_PER_UNIT_NUM, 14));
}

void GEOPROJ::ToCentimeters(int32_t x, int32_t y, int32_t* pDx, int32_t* pDy) const
{
    *pDx = int32_t(
        GeoFloorMulShift((int64_t(x) - gpHorizontal) * 100, nCos * GEO_METERS_PER_UNIT_NUM, 32));
    *pDy = int32_t(GeoFloorMulShift((int64_t(y) - gpVertical) * 100, GEO_METERS_PER_UNIT_NUM, 14));
}

// The finer metre factor makes this differ slightly from ToCentimeters: one degree north is about
// 11,111,111 here and 11,110,400 there.
void GEOPROJ::ToCentimetersF(int32_t x, int32_t y, double* pDx, double* pDy) const
{
    *pDx = double(int64_t(x) - gpHorizontal) * 100 * nCos * METERS_PER_UNIT_EXACT / 4294967296.0;
    *pDy = double(int64_t(y) - gpVertical) * 100 * METERS_PER_UNIT_EXACT / 16384;
}

// 75.497472 units per metre = 2^14 * 360 / 78,125; the cosine divides first, in 2^-18.
void GEOPROJ::FromMeters(int32_t dx, int32_t dy, GEOCOORD* pOut) const
{
    double fCos = nCos ? nCos : 1;
    double fX = double(dx) / fCos * 16384 / 78125 * 360 * 262144;
    double fY = double(dy) / 78125 * 360 * 16384;
    // Truncation here and the floor in ToMeters add up, so a round trip can lose a metre: 1 m
    // north gives 75 units, which ToMeters reads as 0.
    pOut->gpHorizontal = int32_t(gpHorizontal + int64_t(fX));
    pOut->gpVertical = int32_t(gpVertical + int64_t(fY));
}

void GEOPROJ::FromCentimeters(int32_t dx, int32_t dy, GEOCOORD* pOut) const
{
    double fCos = nCos ? nCos : 1;
    double fX = double(dx) / 100 / fCos * 16384 / 78125 * 360 * 262144;
    double fY = double(dy) / 100 / 78125 * 360 * 16384;
    pOut->gpHorizontal = int32_t(gpHorizontal + int64_t(fX));
    pOut->gpVertical = int32_t(gpVertical + int64_t(fY));
}

double GEOPROJ::Angle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    // Millimetres let close points keep a direction: 10 units of latitude are 132 mm but 0 whole
    // metres.
    int64_t dx = GeoFloorMulShift((int64_t(x2) - x1) * 1000, nCos * GEO_METERS_PER_UNIT_NUM, 32);
    int64_t dy = GeoFloorMulShift((int64_t(y2) - y1) * 1000, GEO_METERS_PER_UNIT_NUM, 14);
    return std::atan2(double(dy), double(dx));
}

// The squares are summed in 32 bits as the callers' thresholds expect; an unsigned sum
// wraps where a signed one would be undefined, and a wrapped sum reads as negative.
int32_t SquaredDistance(const GEOCOORD& a, const GEOCOORD& b)
{
    int64_t dx = int64_t(b.gpHorizontal) - a.gpHorizontal;
    int64_t dy = int64_t(b.gpVertical) - a.gpVertical;
    int64_t nMaxOffset = std::max(MagnitudeOf(dx), MagnitudeOf(dy));
    if (nMaxOffset > FAR_OFFSET)
        return GEO_FAR_AWAY;
    // Two squares of 46,000 make 4,232,000,000, still below 2^32, so a sum too large for 31 bits
    // is sure to read as negative. Offsets of 40,000 and 40,000 give 3,200,000,000 and so
    // GEO_FAR_AWAY.
    int32_t nSum = int32_t(uint32_t(dx * dx) + uint32_t(dy * dy));
    if (nMaxOffset > GEO_SQUARE_EXACT && nSum < 0)
        return GEO_FAR_AWAY;
    return nSum;
}

static bool IsFarOffset(int64_t dx, int64_t dy)
{
    return MagnitudeOf(dx) > GEO_SQUARE_EXACT || MagnitudeOf(dy) > GEO_SQUARE_EXACT;
}

// Projects p on the line with a dot product and takes the distance from the cross product. For a
// (0,0), b (10,0), p (4,-3) the denominator is 100, the numerator 40 and the cross product 30, so
// the result is 900 / 100 = 9. A foot outside the segment is moved to the nearer end. When a
// equals b the outputs stay 0, 1 and 0, so dividing by the denominator remains defined.
int32_t PointSegmentDistance2(const GEOCOORD& p, const GEOCOORD& a, const GEOCOORD& b,
                              int32_t* pNumerator, int32_t* pDenominator, int32_t* pCross)
{
    *pNumerator = 0;
    *pDenominator = 1;
    *pCross = 0;
    if (a == b)
        return SquaredDistance(p, a);
    int64_t ux = int64_t(b.gpHorizontal) - a.gpHorizontal;
    int64_t uy = int64_t(b.gpVertical) - a.gpVertical;
    int64_t vx = int64_t(p.gpHorizontal) - a.gpHorizontal;
    int64_t vy = int64_t(p.gpVertical) - a.gpVertical;
    if (IsFarOffset(ux, uy) || IsFarOffset(vx, vy))
        return GEO_FAR_AWAY;
    // Within 32,760 every product and sum below fits in 31 bits.
    int32_t rdenom = int32_t(ux * ux + uy * uy);
    ZQASSERT(rdenom > 0);
    int32_t nDot = int32_t(vx * ux + vy * uy);
    int32_t nCross = int32_t(uy * vx - ux * vy);
    *pDenominator = rdenom;
    *pCross = nCross;
    if (nDot < 0)
        return SquaredDistance(p, a);
    if (nDot > rdenom) {
        *pNumerator = rdenom;
        return SquaredDistance(p, b);
    }
    *pNumerator = nDot;
    // 32,767 squared still fits in 32 bits; a larger cross product is squared in double.
    if (MagnitudeOf(nCross) <= 32767)
        return nCross * nCross / rdenom;
    return int32_t(double(nCross) * double(nCross) / rdenom);
}

// ZQSqrt64 answers in 1/256, as Distance relies on too. For 9 the argument is 589,824 with root
// 768, returned as 196,608, and the shift leaves 3.
int32_t FixSqrt(int32_t v)
{
    return int32_t(ZQSqrt64(int64_t(v) * 65536) >> 16);
}

bool RectsIntersect(const GEOCOORD& a1, const GEOCOORD& a2, const GEOCOORD& b1, const GEOCOORD& b2)
{
    bool bXMeets =
        std::max(a1.gpHorizontal, b1.gpHorizontal) <= std::min(a2.gpHorizontal, b2.gpHorizontal);
    // Both rectangles must use the same corner order; one of zero height fits either reading.
    if (a1.gpVertical > a2.gpVertical || b1.gpVertical > b2.gpVertical)
        return bXMeets &&
               std::min(a1.gpVertical, b1.gpVertical) >= std::max(a2.gpVertical, b2.gpVertical);
    return bXMeets &&
           std::max(a1.gpVertical, b1.gpVertical) <= std::min(a2.gpVertical, b2.gpVertical);
}

bool PointInRings(int32_t x, int32_t y, const GEORING* pRings, int nRings)
{
    bool bInside = false;
    for (int r = 0; r < nRings; r++) {
        const GEORING& ring = pRings[r];
        if (ring.nPoints <= 0)
            continue;
        GEOCOORD p = ring.ptFirst; // the edge runs from p to c
        for (int i = 0; i < ring.nPoints; i++) {
            GEOCOORD c = p;
            if (i + 1 < ring.nPoints)
                c.Add(ring.pDeltas[i].gpHorizontal, ring.pDeltas[i].gpVertical);
            else
                c = ring.ptFirst; // the ring closes
            // The half-open range counts a vertex shared by two edges once when the outline passes
            // through it. It also skips horizontal edges, so the division below never meets a zero
            // divisor.
            if ((c.gpVertical <= y && y < p.gpVertical) ||
                (p.gpVertical <= y && y < c.gpVertical)) {
                int64_t nCross = (int64_t(p.gpHorizontal) - c.gpHorizontal) *
                                     (int64_t(y) - c.gpVertical) /
                                     (int64_t(p.gpVertical) - c.gpVertical) +
                                 c.gpHorizontal;
                if (x < nCross)
                    bInside = !bInside;
            }
            p = c;
        }
    }
    return bInside;
}

namespace
{
enum { CLIP_RIGHT = 1, CLIP_TOP = 2, CLIP_LEFT = 4, CLIP_BOTTOM = 8 };

struct CLIPBOX {
    int64_t xL, xR, yB, yT;

    int CodeOf(const GEOCOORD& p) const
    {
        int nCode = p.gpHorizontal < xL ? CLIP_LEFT : p.gpHorizontal > xR ? CLIP_RIGHT : 0;
        return nCode | (p.gpVertical > yT ? CLIP_TOP : p.gpVertical < yB ? CLIP_BOTTOM : 0);
    }

    // Liang-Barsky: whether some part of the segment a-b lies in the box.
    bool SegmentMeets(const GEOCOORD& a, const GEOCOORD& b) const
    {
        double dx = double(b.gpHorizontal) - a.gpHorizontal;
        double dy = double(b.gpVertical) - a.gpVertical;
        double p[4] = {-dx, dx, -dy, dy};
        double q[4] = {double(a.gpHorizontal - xL), double(xR - a.gpHorizontal),
                       double(a.gpVertical - yB), double(yT - a.gpVertical)};
        double t0 = 0, t1 = 1;
        for (int i = 0; i < 4; i++) {
            if (p[i] == 0) {
                if (q[i] < 0)
                    return false;
                continue;
            }
            // A negative p enters the box across this border and raises t0; a positive one leaves
            // and lowers t1. From (-10,5) to (10,5) with a box of 0 to 10 both ways, t0 is 0.5 and
            // t1 is 1, so they meet.
            double t = q[i] / p[i];
            if (p[i] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
        return t0 <= t1;
    }
};

// 1: both ends inside; 0: apart; 2: the edge crosses the box.
int ClipEdge(const CLIPBOX& box, const GEOCOORD& a, const GEOCOORD& b, int nCodeA, int nCodeB)
{
    if (nCodeA == 0 && nCodeB == 0)
        return 1;
    // A shared bit puts both ends beyond the same border, where the edge cannot reach the box.
    if (nCodeA == nCodeB || (nCodeA & nCodeB))
        return 0;
    return box.SegmentMeets(a, b) ? 2 : 0;
}

// Codes 3 and 12 are the north-east and south-west corner regions, 6 and 9 north-west and
// south-east. An edge between opposite regions may pass the box on either side, so codes alone
// cannot place it.
bool IsDiagonal(int nCodeA, int nCodeB)
{
    int nLow = std::min(nCodeA, nCodeB), nHigh = std::max(nCodeA, nCodeB);
    return (nLow == 3 && nHigh == 12) || (nLow == 6 && nHigh == 9);
}
} // namespace

// Looks for contact first: a crossing edge, or four edges wholly inside, means partial overlap.
// After that no edge touches the box, so it is either enclosed or apart. Enclosing it takes
// corners beyond all four borders, which is what the code 15 tests.
int QueryRectClip(const GEOCOORD aQuad[4], int32_t xNW, int32_t yNW, int32_t xSE, int32_t ySE)
{
    CLIPBOX box = {xNW, xSE, ySE, yNW};
    int anCode[4], nAllCodes = 0, nInsideEdges = 0;
    for (int i = 0; i < 4; i++) {
        anCode[i] = box.CodeOf(aQuad[i]);
        nAllCodes |= anCode[i];
    }
    bool bDiagonal = false;
    for (int i = 0; i < 4; i++) {
        int j = (i + 1) % 4;
        int nEdge = ClipEdge(box, aQuad[i], aQuad[j], anCode[i], anCode[j]);
        if (nEdge == 2)
            return QUERYCLIP_PARTLY;
        nInsideEdges += nEdge;
        bDiagonal = bDiagonal || IsDiagonal(anCode[i], anCode[j]);
    }
    if (nInsideEdges == 4)
        return QUERYCLIP_PARTLY;
    if (nAllCodes != 15)
        return QUERYCLIP_OUTSIDE;
    if (!bDiagonal)
        return QUERYCLIP_INSIDE;
    // A corner of the box on the same side of every edge lies inside the quadrilateral.
    int nPositive = 0;
    for (int i = 0; i < 4; i++) {
        const GEOCOORD& a = aQuad[i];
        const GEOCOORD& b = aQuad[(i + 1) % 4];
        // The south-west corner can stand for the whole box, since no edge touches it. Accepting 0
        // or 4 positive signs allows for either direction around the quadrilateral.
        int64_t nCross = (int64_t(b.gpHorizontal) - a.gpHorizontal) * (box.yB - a.gpVertical) -
                         (int64_t(b.gpVertical) - a.gpVertical) * (box.xL - a.gpHorizontal);
        nPositive += nCross >= 0 ? 1 : 0;
    }
    return nPositive == 0 || nPositive == 4 ? QUERYCLIP_INSIDE : QUERYCLIP_OUTSIDE;
}
