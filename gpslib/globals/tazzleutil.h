#pragma once
// Integer map geometry shared by the map database, route planning, the map view and the
// tracks: map positions, the local flat projection that turns offsets around a reference
// point into metres and back, and squared distances on small metre coordinates.
//
// Map positions are 1/8388608 degree (2^23 units per degree), west and south negative. The
// earth is a sphere of 40,000 km circumference: one degree of latitude is 10,000,000 / 90 m,
// 217 / 2^14 m per unit in integers. Every user must get the same numbers, so the order of
// the operations and every rounding below are fixed. Nothing here allocates; the only fatal
// case is a broken invariant. The sine table (ZQInitMathTables) must be filled first.
#include "lumora/base/tools/zqfixed.h"

#include <cstdint>

constexpr int32_t GEO_UNITS_PER_DEGREE = 1 << 23;
constexpr int64_t GEO_METERS_PER_UNIT_NUM = 217; // metres per 2^14 units of latitude
constexpr int32_t GEO_FAR_AWAY = 0x7FFFF000;     // saturated squared distance
constexpr int32_t GEO_SQUARE_EXACT = 32760;      // offsets up to this square without overflow

// One map position.
struct GEOCOORD {
    GEOCOORD() = default;
    GEOCOORD(int32_t x, int32_t y) : gpHorizontal(x), gpVertical(y) {}

    void Add(int32_t dx, int32_t dy)
    {
        gpHorizontal += dx;
        gpVertical += dy;
    }
    void Sub(int32_t dx, int32_t dy)
    {
        gpHorizontal -= dx;
        gpVertical -= dy;
    }
    bool operator==(const GEOCOORD& o) const
    {
        return gpHorizontal == o.gpHorizontal && gpVertical == o.gpVertical;
    }

    int32_t gpHorizontal; // longitude, map units
    int32_t gpVertical;   // latitude, map units
};

// The exact product v * f shifted right arithmetically: the floor of v * f / 2^shift.
// 128 bits, because offsets of a whole turn times centimetres overflow 64.
inline int64_t GeoFloorMulShift(int64_t v, int64_t f, int nShift)
{
    return int64_t((__int128(v) * f) >> nShift);
}

// A local projection around an origin: offsets from the origin in map units become metres
// (floor of the exact product), metres become map units (truncated). The cosine of the
// origin's latitude is used over the whole neighbourhood. A value object; any thread.
struct GEOPROJ {
    void SetOrigin(int32_t x, int32_t y);
    // Also keeps the cosine one degree south and north of the origin, less nCos (0 beyond
    // 89 degrees), so that distances across latitudes can be estimated.
    void SetOriginWithGradient(int32_t x, int32_t y);

    void ToMeters(int32_t x, int32_t y, int32_t* pDx, int32_t* pDy) const;
    void ToCentimeters(int32_t x, int32_t y, int32_t* pDx, int32_t* pDy) const;
    void ToCentimetersF(int32_t x, int32_t y, double* pDx, double* pDy) const;
    // At a pole the cosine is 0; it is taken as 1 there.
    void FromMeters(int32_t dx, int32_t dy, GEOCOORD* pOut) const;
    void FromCentimeters(int32_t dx, int32_t dy, GEOCOORD* pOut) const;
    // Whole metres between two positions, rounded down, with this projection's cosine.
    // Inline: the route search measures several per junction it expands.
    int32_t Distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
    {
        int64_t dx = GeoFloorMulShift(int64_t(x1) - x2, nCos * GEO_METERS_PER_UNIT_NUM, 32);
        int64_t dy = GeoFloorMulShift(int64_t(y1) - y2, GEO_METERS_PER_UNIT_NUM, 14);
        return int32_t(ZQSqrt64(dx * dx + dy * dy) >> 8);
    }
    // Direction from the first position to the second: 0 east, pi/2 north.
    double Angle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;

    int32_t gpHorizontal = 0;   // origin, map units
    int32_t gpVertical = 0;     // origin, map units
    int32_t nCos = 1 << 18;     // cosine of the origin's latitude, 2^-18 units
    int32_t nCosSouthDelta = 0; // cosine one degree south less nCos (gradient form only)
    int32_t nCosNorthDelta = 0; // cosine one degree north less nCos (gradient form only)
};

// Cosine of a latitude in map units, in 2^-18 units, from the engine's sine table.
int32_t GeoCosine(int32_t y);

// dx^2 + dy^2 of b - a in 32 bits; GEO_FAR_AWAY when an offset exceeds 46,000 or the sum
// does not fit.
int32_t SquaredDistance(const GEOCOORD& a, const GEOCOORD& b);

// Squared distance of p from the segment a-b. The foot of the perpendicular lies at
// *pNumerator / *pDenominator of the way from a to b; *pCross is positive when p lies to
// the right of a -> b. Offsets beyond 32,760 give GEO_FAR_AWAY.
int32_t PointSegmentDistance2(const GEOCOORD& p, const GEOCOORD& a, const GEOCOORD& b,
                              int32_t* pNumerator, int32_t* pDenominator, int32_t* pCross);

// Integer square root of a non-negative value, to the square-root table's precision.
int32_t FixSqrt(int32_t v);

// Whether two rectangles, each given by two opposite corners, overlap (edges included).
// When either first corner lies north of its second, both are read as north-west /
// south-east; otherwise both as south-west / north-east.
bool RectsIntersect(const GEOCOORD& a1, const GEOCOORD& a2, const GEOCOORD& b1, const GEOCOORD& b2);

// One ring of a polygon: its first point and the offsets from each point to the next.
struct GEORING {
    GEOCOORD ptFirst;
    const GEOCOORD* pDeltas; // nPoints - 1 offsets in map units
    int nPoints;
};

// Whether a point lies inside a set of rings by the even-odd rule (a point in a hole is
// outside). Crossings are computed in 64 bits and truncated toward zero.
bool PointInRings(int32_t x, int32_t y, const GEORING* pRings, int nRings);

enum QUERYCLIP {
    QUERYCLIP_OUTSIDE = 0, // box and quadrilateral are disjoint
    QUERYCLIP_PARTLY = 1,  // they overlap in part
    QUERYCLIP_INSIDE = 2,  // the box lies wholly inside the quadrilateral
};

// Classifies a north-west / south-east box against a quadrilateral given by its four corners
// in order around it (a view turned on the map).
int QueryRectClip(const GEOCOORD aQuad[4], int32_t xNW, int32_t yNW, int32_t xSE, int32_t ySE);
