/*
 * Pins down the integer geometry of map coordinates: projection to metres and back, distances, and
 * the clip and inside tests for areas. A GEOPROJ gets its origin first, and that call fixes the
 * cosine its later conversions use for longitudes. Much of the expected behaviour is rounding,
 * which differs by direction: the integer conversions to metres and centimetres floor, while those
 * back to map units truncate toward zero. Distances that would not fit are reported as
 * GEO_FAR_AWAY. The tables of cases put the limits next to ordinary values.
 */
#include "gpslib/globals/tazzleutil.h"

#include "lumora/base/tools/zqfixed.h"

#include <gtest/gtest.h>

#include <cmath>

static const int32_t DEG = GEO_UNITS_PER_DEGREE;

// The projection reads the engine's sine table, filled once at engine start.
[[maybe_unused]] static const bool bTablesFilled = (ZQInitMathTables(), true);

TEST(GEOPROJ, CosineComesFromTheSineTableAtTruncatedSteps)
{
    struct CASE {
        int32_t y;
        int32_t nCos;
        const char* szWhy;
    };
    // Cosines are fixed point with 262144 as 1.0, and the table has 4096 steps to a full turn. 60
    // degrees is step 682.67, and the cosine of step 682 (59.94 degrees) is a little over one
    // half, hence 131304 instead of 131072.
    static const CASE aCases[] = {
        {0, 262144, "1.0 at the equator"},
        {60 * DEG, 131304, "682.67 steps truncate to 682, not 131,072"},
        {-60 * DEG, 131304, "south mirrors north"},
        {90 * DEG, 0, "a pole has no width"},
        {-90 * DEG, 0, "the south pole too"},
        {DEG / 12, 262144, "below one step rounds toward zero"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        GEOPROJ proj;
        proj.SetOrigin(5 * DEG, c.y);
        EXPECT_EQ(proj.nCos, c.nCos);
        EXPECT_EQ(proj.nCosSouthDelta, 0);
        EXPECT_EQ(proj.nCosNorthDelta, 0);
    }
}

TEST(GEOPROJ, ToMetersFloorsTheExactProduct)
{
    struct CASE {
        int32_t x, y;
        int32_t dx, dy;
        const char* szWhy;
    };
    // A unit is 217 / 16384 m, about 0.0132 m. A degree has 8,388,608 units, so it gives 512 x 217
    // = 111,104 m. Flooring turns -0.0132 into -1 but 0.0132 into 0.
    static const CASE aCases[] = {
        {0, DEG, 0, 111104, "one degree north is slightly below 111,111 m"},
        {DEG, 0, 111104, 0, "one degree east at the equator"},
        {0, -1, 0, -1, "a negative unit rounds down to -1 m"},
        {0, 1, 0, 0, "a positive unit rounds down to 0 m"},
        {-1, 0, -1, 0, "negative longitude offsets round down too"},
        {0, -90 * DEG, 0, -9999360, "a whole quarter turn"},
    };
    GEOPROJ proj;
    proj.SetOrigin(0, 0);
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        int32_t dx = 7, dy = 7;
        proj.ToMeters(c.x, c.y, &dx, &dy);
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dy, c.dy);
    }
}

TEST(GEOPROJ, OffsetsAreTakenFromTheOrigin)
{
    GEOPROJ proj;
    proj.SetOrigin(10 * DEG, 60 * DEG);
    int32_t dx, dy;
    proj.ToMeters(11 * DEG, 61 * DEG, &dx, &dy);
    // The point lies at 61 degrees, yet its longitude is scaled with the cosine at 60, giving
    // 55,650 m. The product is taken in 64 bits, and the shift by 32 removes 18 bits of cosine and
    // 14 bits of the factor 217 / 16384.
    EXPECT_EQ(dx, int32_t((int64_t(DEG) * 131304 * 217) >> 32)) << "the origin's cosine";
    EXPECT_EQ(dy, 111104);
    proj.ToCentimeters(10 * DEG, 60 * DEG + 1, &dx, &dy);
    EXPECT_EQ(dy, 1) << "100 x 217 / 16384 = 1.32";
    proj.ToCentimeters(10 * DEG, 60 * DEG - 1, &dx, &dy);
    EXPECT_EQ(dy, -2) << "floor, not truncation";
    double fx, fy;
    proj.ToCentimetersF(10 * DEG, 60 * DEG + 1, &fx, &fy);
    // The floating-point form uses 78125 / 360 = 217.0138..., not the rounded 217, so its results
    // differ slightly from the integer ones even before rounding.
    EXPECT_DOUBLE_EQ(fy, 100 * 217.01388888888889 / 16384);
    EXPECT_DOUBLE_EQ(fx, 0.0);
}

TEST(GEOPROJ, FromMetersTruncatesEachAxis)
{
    struct CASE {
        int32_t nOriginY;
        int32_t dx, dy;
        int32_t nMovedX, nMovedY;
        const char* szWhy;
    };
    // One metre is 16384 / 78125 x 360 = 75.497472 units of latitude. For longitude that is
    // divided by the cosine: at 60 degrees, 100 m become 15,072 units, about twice the 7549 at the
    // equator.
    static const CASE aCases[] = {
        {0, 0, 100, 0, 7549, "100 x 75.497472 truncated"},
        {0, 0, -100, 0, -7549, "toward zero, not down"},
        {0, 100, 0, 7549, 0, "the cosine 1.0 leaves longitudes as latitudes"},
        {60 * DEG, 100, 0, int32_t(100.0 / 131304 * 16384 / 78125 * 360 * 262144), 0,
         "the cosine divides first"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        GEOPROJ proj;
        proj.SetOrigin(1000, c.nOriginY);
        GEOCOORD pt;
        proj.FromMeters(c.dx, c.dy, &pt);
        EXPECT_EQ(pt.gpHorizontal - 1000, c.nMovedX);
        EXPECT_EQ(pt.gpVertical - c.nOriginY, c.nMovedY);
        // The same distance in centimetres has to land on the same unit as in metres.
        proj.FromCentimeters(c.dx * 100, c.dy * 100, &pt);
        EXPECT_EQ(pt.gpHorizontal - 1000, c.nMovedX);
        EXPECT_EQ(pt.gpVertical - c.nOriginY, c.nMovedY);
    }
}

TEST(GEOPROJ, FromMetersAtAPoleTakesTheCosineAsOne)
{
    GEOPROJ proj;
    proj.SetOrigin(0, 90 * DEG);
    ASSERT_EQ(proj.nCos, 0);
    GEOCOORD pt;
    proj.FromMeters(1, 0, &pt);
    // The zero cosine is replaced by the raw value 1, not by the fixed-point 1.0 (262144). This
    // avoids a division by zero, but one metre then moves 19,791,209 units, more than two degrees,
    // instead of 75.
    EXPECT_EQ(pt.gpHorizontal, int32_t(1.0 * 16384 / 78125 * 360 * 262144));
    proj.FromCentimeters(100, 0, &pt);
    EXPECT_EQ(pt.gpHorizontal, int32_t(1.0 * 16384 / 78125 * 360 * 262144));
}

TEST(GEOPROJ, GradientStoresTheNeighbouringCosinesLessTheOrigins)
{
    GEOPROJ proj;
    proj.SetOriginWithGradient(0, 60 * DEG);
    // The deltas belong to the latitudes one degree away on each side. North of the equator the
    // southern cosine is the larger one, so the south delta is positive.
    EXPECT_EQ(proj.nCosSouthDelta, GeoCosine(59 * DEG) - proj.nCos);
    EXPECT_EQ(proj.nCosNorthDelta, GeoCosine(61 * DEG) - proj.nCos);
    EXPECT_GT(proj.nCosSouthDelta, 0);

    proj.SetOriginWithGradient(0, 89 * DEG + DEG / 2);
    // One degree north of 89.5 would lie past the pole. The neighbour's cosine counts as 0 there,
    // which leaves 0 - nCos as the delta.
    EXPECT_EQ(proj.nCosNorthDelta, -proj.nCos) << "no cosine north of 89 degrees";
    EXPECT_EQ(proj.nCosSouthDelta, GeoCosine(88 * DEG + DEG / 2) - proj.nCos);
    proj.SetOriginWithGradient(0, -89 * DEG);
    EXPECT_EQ(proj.nCosSouthDelta, -proj.nCos) << "the bound itself counts";
    proj.SetOriginWithGradient(0, 0);
    proj.SetOrigin(0, 0);
    EXPECT_EQ(proj.nCosNorthDelta, 0) << "the plain form clears the gradient";
}

TEST(GEOPROJ, DistanceAndAngleUseTheProjectionsCosine)
{
    GEOPROJ proj;
    proj.SetOrigin(0, 0);
    EXPECT_EQ(proj.Distance(0, 0, 0, 0), 0);
    int32_t nNorth = proj.Distance(0, DEG, 0, 0);
    EXPECT_NEAR(nNorth, 111104, 111104 / 2048) << "the square-root table has 12 bits";
    EXPECT_LE(nNorth, 111104) << "rounded down";
    // The offsets are floored, so the first point's side of the second matters by a metre.
    EXPECT_EQ(proj.Distance(3 * 8388, 4 * 8388, 0, 0), 554) << "333 and 444 m";
    // The offsets are the first point minus the second. Here -333.29 and -444.38 floor to -334 and
    // -445, so swapping the points can change the result.
    EXPECT_EQ(proj.Distance(0, 0, 3 * 8388, 4 * 8388), 556) << "-334 and -445 m";
    EXPECT_NEAR(proj.Distance(0, 0, 30000, 40000), 5 * int64_t(10000) * 217 / 16384, 2);

    // Angles are in radians and run from the first point to the second, with 0 for east and
    // counterclockwise as positive. Due west gives +pi, not -pi.
    EXPECT_DOUBLE_EQ(proj.Angle(0, 0, 100, 0), 0.0);
    EXPECT_DOUBLE_EQ(proj.Angle(0, 0, 0, 100), M_PI / 2);
    EXPECT_DOUBLE_EQ(proj.Angle(0, 0, -100, 0), M_PI);
    EXPECT_DOUBLE_EQ(proj.Angle(0, 0, 0, -100), -M_PI / 2);
}

TEST(GEOPROJ, GeocoordAddsAndSubtractsInPlace)
{
    GEOCOORD pt(10, 20);
    pt.Add(5, -30);
    EXPECT_EQ(pt, GEOCOORD(15, -10));
    pt.Sub(15, -10);
    EXPECT_EQ(pt, GEOCOORD(0, 0));
}

TEST(GEOPROJ, SquaredDistanceSaturatesBeyondWhatFits)
{
    struct CASE {
        int32_t dx, dy;
        int32_t nExpected;
        const char* szWhy;
    };
    // With both offsets at most 46,000 the sum is at most 4,232,000,000, which is below 2^32. A
    // sum too large for a signed 32-bit number therefore reads as negative, and that sign is
    // enough to detect it.
    static const CASE aCases[] = {
        {3, 4, 25, "small"},
        {-3, -4, 25, "signs do not matter"},
        {32760, 32760, 2146435200, "the largest exact square pair"},
        {40000, 40000, GEO_FAR_AWAY, "the 32-bit sum turns negative"},
        {46001, 0, GEO_FAR_AWAY, "one offset beyond 46,000"},
        {0, -46001, GEO_FAR_AWAY, "beyond 46,000 southward"},
        {46000, 0, 2116000000, "46,000 squared still fits"},
        {40000, 10000, 1700000000, "beyond 32,760 but the sum fits"},
        {INT32_MAX, 0, GEO_FAR_AWAY, "huge offsets never overflow"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        GEOCOORD a(-5, 7);
        GEOCOORD b(int32_t(int64_t(-5) + c.dx), 7 + c.dy);
        // INT32_MAX in dx just marks this row. The two longitudes lie 4,294,967,295 apart, which
        // in 32 bits would wrap to -1 and pass for a squared distance of 1.
        if (c.dx == INT32_MAX)
            a = GEOCOORD(INT32_MIN, 0), b = GEOCOORD(INT32_MAX, 0);
        EXPECT_EQ(SquaredDistance(a, b), c.nExpected);
    }
}

TEST(GEOPROJ, PointSegmentDistanceFindsTheFootAndTheSide)
{
    struct CASE {
        GEOCOORD p, a, b;
        int32_t nResult, nNum, nDen, nCross;
        const char* szWhy;
    };
    // num / den tells how far along a to b the foot lies: 50 / 100 is halfway. In the first row
    // the cross product is 30, so the squared distance is 30 x 30 / 100 = 9. Past an end, num is
    // held at 0 or den and the distance goes to that end, while cross keeps its value. A point
    // segment or a far result sets 0, 1 and 0, so the quotient stays defined.
    static const CASE aCases[] = {
        {{5, -3}, {0, 0}, {10, 0}, 9, 50, 100, 30, "foot in the middle, p to the right"},
        {{5, 3}, {0, 0}, {10, 0}, 9, 50, 100, -30, "p to the left"},
        {{14, 3}, {0, 0}, {10, 0}, 25, 100, 100, -30, "beyond b: distance to b, num = den"},
        {{-3, 4}, {0, 0}, {10, 0}, 25, 0, 100, -40, "before a: distance to a, num 0"},
        {{3, 4}, {2, 2}, {2, 2}, 5, 0, 1, 0, "a point segment"},
        {{0, 0}, {0, 0}, {32761, 0}, GEO_FAR_AWAY, 0, 1, 0, "segment too long"},
        {{0, 32761}, {0, 0}, {5, 0}, GEO_FAR_AWAY, 0, 1, 0, "point too far"},
        {{100, 40000}, {0, 0}, {30000, 0}, GEO_FAR_AWAY, 0, 1, 0, "far from a"},
        {{15000, 30000},
         {0, 0},
         {30000, 0},
         900000000,
         450000000,
         900000000,
         -900000000,
         "a large cross goes through floating point"},
        {{1, 1}, {0, 0}, {3, 3}, 0, 6, 18, 0, "on the segment"},
        {{1, 0}, {0, 0}, {3, 1}, 0, 3, 10, 1, "cross^2 / den truncates"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // Starting from -7, a value the table never expects, shows that the three outputs are
        // written on every path, including the far ones.
        int32_t nNum = -7, nDen = -7, nCross = -7;
        EXPECT_EQ(PointSegmentDistance2(c.p, c.a, c.b, &nNum, &nDen, &nCross), c.nResult);
        EXPECT_EQ(nNum, c.nNum);
        EXPECT_EQ(nDen, c.nDen);
        EXPECT_EQ(nCross, c.nCross);
    }
}

TEST(GEOPROJ, FixSqrtIsTheIntegerRootToTwelveBits)
{
    struct CASE {
        int32_t v, nRoot;
    };
    static const CASE aCases[] = {{0, 0}, {1, 1}, {4, 2}, {100, 10}, {1 << 30, 32768}};
    for (const CASE& c : aCases)
        EXPECT_EQ(FixSqrt(c.v), c.nRoot) << c.v;
    // The step keeps v + 7777777 below the 32-bit limit when the loop ends. The root may be at
    // most 1 too high, but up to one part in 1024 plus 1 too low: near 2,000,000,000 that is about
    // 45 below 44,721.
    for (int32_t v = 1; v < 2000000000; v += 7777777) {
        double fRoot = std::sqrt(double(v));
        EXPECT_LE(FixSqrt(v), fRoot + 1) << v;
        EXPECT_GE(FixSqrt(v), fRoot * (1 - 1.0 / 1024) - 1) << v;
    }
}

TEST(GEOPROJ, RectsIntersectReadsBothCornerOrders)
{
    struct CASE {
        GEOCOORD a1, a2, b1, b2;
        bool bMeets;
        const char* szWhy;
    };
    // Borders belong to the boxes, so touching counts as meeting. A box whose first corner has the
    // higher latitude is given north-west to south-east, otherwise south-west to north-east. A
    // point is passed as a box with two equal corners.
    static const CASE aCases[] = {
        {{0, 10}, {10, 0}, {5, 5}, {5, 5}, true, "a point inside a north-west box"},
        {{0, 10}, {10, 0}, {10, 0}, {10, 0}, true, "a point on the corner"},
        {{0, 10}, {10, 0}, {11, 5}, {11, 5}, false, "a point east of it"},
        {{0, 10}, {10, 0}, {5, 11}, {5, 11}, false, "a point north of it"},
        {{0, 0}, {10, 10}, {10, 10}, {20, 20}, true, "south-west boxes touching"},
        {{0, 0}, {10, 10}, {11, 0}, {20, 20}, false, "south-west boxes apart"},
        {{0, 10}, {10, 0}, {10, 20}, {20, 10}, true, "north-west boxes touching"},
        {{0, 10}, {10, 0}, {5, 30}, {20, 11}, false, "north-west boxes apart in latitude"},
        {{0, 0}, {10, 10}, {5, 30}, {20, 11}, false, "either box north-first reads both so"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(RectsIntersect(c.a1, c.a2, c.b1, c.b2), c.bMeets);
    }
}

TEST(AREATREE, QueryRectClipClassifiesBoxAgainstTheView)
{
    struct CASE {
        GEOCOORD aQuad[4];
        int nExpected;
        const char* szWhy;
    };
    // The result describes the box, 0 to 100 on both axes, as seen from the view: a view lying
    // wholly within the box gives PARTLY, not INSIDE. Corner positions alone can't decide it. In
    // the fourth row the edge from (150, 400) to (-400, -50) passes x = 0 at about y = 277, above
    // the box, and the rest of the view lies beyond it.
    static const CASE aCases[] = {
        {{{10, 10}, {90, 10}, {90, 90}, {10, 90}}, QUERYCLIP_PARTLY, "view inside the box"},
        {{{-100, -100}, {200, -100}, {200, 200}, {-100, 200}},
         QUERYCLIP_INSIDE,
         "box inside the view"},
        {{{50, 300}, {300, 50}, {50, -200}, {-200, 50}},
         QUERYCLIP_INSIDE,
         "a turned view around the box"},
        {{{-300, 500}, {150, 400}, {-400, -50}, {-500, 300}},
         QUERYCLIP_OUTSIDE,
         "corners all around, but an edge cuts the box off"},
        {{{-100, 200}, {300, 200}, {-100, -400}, {-200, -100}},
         QUERYCLIP_INSIDE,
         "an edge across opposite regions that passes the box by"},
        {{{50, 50}, {300, 50}, {300, 300}, {50, 300}}, QUERYCLIP_PARTLY, "overlapping corner"},
        {{{200, 200}, {300, 200}, {300, 300}, {200, 300}}, QUERYCLIP_OUTSIDE, "apart"},
        {{{100, 0}, {200, 0}, {200, 50}, {100, 50}}, QUERYCLIP_PARTLY, "touching an edge"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(QueryRectClip(c.aQuad, 0, 100, 100, 0), c.nExpected);
    }
}

TEST(AREATREE, PointInRingsUsesTheEvenOddRule)
{
    static const GEOCOORD aOuter[] = {{100, 0}, {0, 100}, {-100, 0}};
    static const GEOCOORD aHole[] = {{20, 0}, {0, 20}, {-20, 0}};
    // A ring is its first corner, then steps from each corner to the next, and a count that
    // includes the first. The outer ring is the square 0 to 100, the hole the square 40 to 60.
    GEORING aRings[] = {{{0, 0}, aOuter, 4}, {{40, 40}, aHole, 4}};
    struct CASE {
        int32_t x, y;
        bool bInside;
        const char* szWhy;
    };
    // A point in the hole is enclosed by both rings, an even number, and so counts as outside.
    // Borders are not treated alike: the corner (0, 0) is inside, while a point on the top edge is
    // not.
    static const CASE aCases[] = {
        {20, 20, true, "inside the outer ring"}, {50, 50, false, "in the hole"},
        {150, 50, false, "east of everything"},  {-1, 50, false, "just west"},
        {0, 0, true, "on the first corner"},     {50, 100, false, "on the top edge"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(PointInRings(c.x, c.y, aRings, 2), c.bInside);
    }
    // The count of 1 covers just the first corner, so there are no steps to read and the pointer
    // may be null.
    GEORING single = {{7, 7}, nullptr, 1};
    EXPECT_FALSE(PointInRings(7, 7, &single, 1)) << "a one-point ring has no inside";
}
