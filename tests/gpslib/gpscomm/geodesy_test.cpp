/*
 * Checks the geodetic helpers against worked values: whole-number powers, the conversion between
 * latitude, longitude and height and earth-centred coordinates, and UTC to GPS week time and back.
 * The forward conversion takes degrees but the inverse gives radians, so the round trips scale by
 * 180 / M_PI before they compare. The last test makes the system clock return nGeodesyNow and must
 * take that source out again at its end, or later tests would run on it.
 */
#include "gpslib/gpscomm/geodesy.h"
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
int64_t nGeodesyNow;
int64_t GeodesyClock()
{
    return nGeodesyNow;
}
} // namespace

TEST(GEODESY, IntPowSquaresOverTheBits)
{
    // A negative exponent gives the reciprocal: 1 / (2 * 2) = 0.25.
    EXPECT_EQ(IntPow(2, -2), 0.25);
    EXPECT_EQ(IntPow(7.5, 0), 1);
    EXPECT_EQ(IntPow(0, 0), 1);
    EXPECT_EQ(IntPow(3, 5), 243);
    EXPECT_EQ(IntPow(-2, 3), -8);
    // Powers of two are exact in a double, so plain equality holds even here, far beyond 32 bits.
    EXPECT_EQ(IntPow(2, 62), 4611686018427387904.0);
    EXPECT_DOUBLE_EQ(DegToRad(180), M_PI);
}

TEST(GEODESY, EcefRoundTripsOnTheEllipsoid)
{
    double x, y, z;
    GeodeticToEcef(0, 0, 0, &x, &y, &z);
    EXPECT_EQ(x, 6378137.4);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 0);
    double dLat, dLon, dHeight;
    EcefToGeodetic(x, y, z, &dLat, &dLon, &dHeight);
    EXPECT_NEAR(dLat, 0, 1e-9);
    EXPECT_NEAR(dLon, 0, 1e-9);
    EXPECT_NEAR(dHeight, 0, 1e-9);
    // Elsewhere one Bowring step is good to millimetres.
    struct {
        double dLat, dLon, dHeight;
    } aPlaces[] = {{47.1, 9.5, 450}, {-33.9, 151.2, 20}, {64.1, -21.9, 5}, {-80, -170, 3000}};
    for (const auto& p : aPlaces) {
        GeodeticToEcef(p.dLat, p.dLon, p.dHeight, &x, &y, &z);
        EcefToGeodetic(x, y, z, &dLat, &dLon, &dHeight);
        EXPECT_NEAR(dLat * 180 / M_PI, p.dLat, 1e-8);
        EXPECT_NEAR(dLon * 180 / M_PI, p.dLon, 1e-8);
        EXPECT_NEAR(dHeight, p.dHeight, 0.01);
    }
    // The north pole lies on the semi-minor axis.
    GeodeticToEcef(90, 0, 0, &x, &y, &z);
    EXPECT_NEAR(z, GEO_AXIS_B, 1e-6);
}

struct GPSTIMECASE {
    GPSUTCTIME utc;
    int16_t nWeek;
    int32_t nTimeOfWeek;
    const char* szWhy;
};

TEST(GEODESY, UtcBecomesGpsWeekAndTimeOfWeek)
{
    // Time of week counts hundredths of a second from Sunday 00:00 GPS time. In the second case
    // Saturday 23:59:47 plus 13 s is Sunday 00:00:00, hence week 1 and time 0.
    static const GPSTIMECASE aCases[] = {
        {{1980, 1, 6, 0, 0, 0, 0}, 0, 1300, "the epoch: 13 s of GPS time ahead"},
        {{1980, 1, 12, 23, 59, 47, 0}, 1, 0, "the week turns 13 s before UTC midnight"},
        {{2006, 7, 1, 12, 0, 0, 990},
         1381,
         (6 * 86400 + 12 * 3600 + 13) * 100 + 99,
         "a Saturday: hundredths from the milliseconds"},
    };
    for (const GPSTIMECASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // Starting from -1 shows that the outputs were written, since 0 is a right answer for some
        // cases.
        int32_t nTow = -1;
        int16_t nWeek = -1;
        ASSERT_TRUE(SystemTimeToGpsTime(c.utc, &nTow, &nWeek));
        EXPECT_EQ(nWeek, c.nWeek);
        EXPECT_EQ(nTow, c.nTimeOfWeek);
    }
}

TEST(GEODESY, TenBitWeeksTakeTheirRolloversFromTheClock)
{
    ZQOSSetSystemTimeSource(GeodesyClock);
    // With the clock in June 2006 one rollover is added: 345 + 1024 = 1369.
    ZQOSCALENDAR now = {2006, 6, 15, 10, 0, 0, 0};
    ASSERT_TRUE(ZQOSJoinTime(&now, 0, &nGeodesyNow));
    GPSUTCTIME utc;
    int32_t nFullWeek = 0;
    // Week 345 of the second epoch (1369, from 2 April 2006), Thursday 10:00:13 GPS time.
    ASSERT_TRUE(GpsTimeToUtc(345, (4 * 86400 + 10 * 3600 + 13) * 100 + 25, &utc, &nFullWeek));
    EXPECT_EQ(nFullWeek, 1369);
    EXPECT_EQ(utc.nYear, 2006);
    EXPECT_EQ(utc.nMonth, 4);
    EXPECT_EQ(utc.nDay, 6);
    EXPECT_EQ(utc.nHour, 10);
    EXPECT_EQ(utc.nMinute, 0);
    EXPECT_EQ(utc.nSecond, 0); // 13 s before GPS time
    EXPECT_EQ(utc.nMillisecond, 250);
    // A full week count is taken as it is, whatever the clock says.
    nGeodesyNow = 0;
    // 1369 is above 1023, the largest ten-bit week, so no rollover may be added.
    ASSERT_TRUE(GpsTimeToUtc(1369, (4 * 86400 + 10 * 3600 + 13) * 100, &utc, &nFullWeek));
    EXPECT_EQ(nFullWeek, 1369);
    EXPECT_EQ(utc.nDay, 6);
    EXPECT_EQ(utc.nSecond, 0);
    ZQOSSetSystemTimeSource(nullptr);
}
