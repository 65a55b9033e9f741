/*
 * The tests drive a GPS data record and its ring of fixes directly, with no receiver, and compare
 * the stored values. Each test builds a test bed first: it prepares the maths tables, clears the
 * record, and points the tick source and the trace sink at this file's globals, which its
 * destructor unhooks again. Time therefore moves only when a test changes the clock or passes its
 * own ticks to the ring. The first tests cover the record's setters and its reset, the last two
 * the speed and heading that the ring works out from pairs of positions.
 */
#include "gpslib/gpscomm/gpsdata.h"
#include "gpslib/gpscomm/gpstrace.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

uint32_t nDataNow = 5000;
uint32_t DataTick()
{
    return nDataNow;
}

std::vector<std::string> lDataTrace;
void DataTraceSink(const char* szLine)
{
    lDataTrace.push_back(szLine);
}

// A cleared record, the test's clock and the trace captured while it lives.
struct DATATESTBED {
    DATATESTBED()
    {
        // The ring's projection and square root work from these tables, so they must be filled
        // before the first AddFix.
        ZQInitMathTables();
        nDataNow = 5000;
        ZQOSSetTickSource(DataTick);
        GpsSetTraceSink(DataTraceSink);
        lDataTrace.clear();
        data.Clear();
    }
    // Both hooks point to functions of this file, so they are taken out before another test can
    // run with them.
    ~DATATESTBED()
    {
        GpsSetTraceSink(nullptr);
        ZQOSSetTickSource(nullptr);
    }
    GPSDATA data;
};

// Map units of a distance north, on the sphere of 40,000 km the projection uses.
int32_t MetresNorth(double dMetres)
{
    // A quarter of the meridian is 10,000,000 m for 90 degrees. Adding 0.5 before the cast rounds
    // to the nearest unit for distances of zero or more: 10 m is 0.00009 degrees, about 754.97
    // units, so 755.
    return int32_t(dMetres * 90 / 10000000 * GEO_UNITS_PER_DEGREE + 0.5);
}

} // namespace

// One speed and heading as handed to the setters, and what the record must hold afterwards. A
// stored heading of 123 means that the setter left the preset value alone.
struct SPEEDCASE {
    double dSpeed;
    double dHeading;
    double dStoredSpeed;
    double dStoredHeading;
    const char* szWhy;
};

TEST(GPSDATA, SpeedBelowTheLimitIsZeroAndAHeadingNeedsMore)
{
    DATATESTBED bed;
    GPSDATA& data = bed.data;
    static const SPEEDCASE aCases[] = {
        {0.29, 90, 0, 123, "below 0.3 the vehicle stands: speed 0, heading kept"},
        {0.3, 90, 0.3, 123, "exactly 0.3 is stored, but a heading needs more"},
        {0.31, 90, 0.31, 90, "just above: both stored"},
        {20, -10, 20, 350, "a negative heading turns by 360"},
    };
    for (const SPEEDCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        data.Clear();
        data.dHeading = 123;
        // Every case gets its own tick (5010, 5020 and so on), so a tick left over from an earlier
        // case can't pass.
        nDataNow += 10;
        // The speed goes in first because SetHeading gets no speed of its own: it judges by the
        // one already in the record.
        data.SetSpeed(c.dSpeed, true);
        data.SetHeading(c.dHeading, true);
        EXPECT_DOUBLE_EQ(data.dSpeed, c.dStoredSpeed);
        EXPECT_DOUBLE_EQ(data.dHeading, c.dStoredHeading);
        EXPECT_EQ(data.dwSpeedTick, nDataNow);
        EXPECT_EQ(data.dwHeadingTick, nDataNow); // the tick is set, stored or not
    }
    // With false as the second argument the values don't count as reported by the receiver, and
    // the ticks stay 0.
    data.Clear();
    data.SetSpeed(50, false);
    data.SetHeading(45, false);
    EXPECT_EQ(data.dwSpeedTick, 0u);
    EXPECT_EQ(data.dwHeadingTick, 0u);
}

TEST(GPSDATA, HdopZeroMeansUnknown)
{
    DATATESTBED bed;
    GPSDATA& data = bed.data;
    data.Position.hdop.Set(0);
    EXPECT_EQ(data.Position.hdop.Get(), GPS_HDOP_UNKNOWN);
    EXPECT_FALSE(data.HasHdop());
    data.Position.hdop.Set(1.5);
    EXPECT_TRUE(data.HasHdop());
    EXPECT_EQ(data.Position.hdop.Get(), 1.5);
}

TEST(GPSDATA, AnHdopAboveTheUnknownValueIsABrokenInvariant)
{
    DATATESTBED bed;
    GPSDATA& data = bed.data;
    // The field is written directly, past Set, so it is Get that must stop on it. The death test
    // runs Get in a child process, and this one goes on.
    data.Position.hdop.dValue = 1000.5;
    EXPECT_DEATH(data.Position.hdop.Get(), "dValue <= 1000");
}

TEST(GPSDATA, SetFixStateTracesOnlyAChange)
{
    DATATESTBED bed;
    GPSDATA& data = bed.data;
    EXPECT_TRUE(data.SetFixState(GPSFIXMODE_3D, GPSFIXSTATUS_DGPS_FIX));
    EXPECT_FALSE(data.SetFixState(GPSFIXMODE_3D, GPSFIXSTATUS_DGPS_FIX));
    // Mode 7 has no name: the trace shows a placeholder, yet the number itself is stored and read
    // back unchanged.
    EXPECT_TRUE(data.SetFixState(7, GPSFIXSTATUS_FIX));
    ASSERT_EQ(lDataTrace.size(), 2u);
    EXPECT_EQ(lDataTrace[0], "fix changed mode: 3D status: DGPS_FIX");
    EXPECT_EQ(lDataTrace[1], "fix changed mode: <unknown> status: FIX");
    EXPECT_EQ(data.GetFixMode(), 7);
    EXPECT_EQ(data.GetFixStatus(), GPSFIXSTATUS_FIX);
}

TEST(GPSDATA, ResetKeepsTheSkyAndTheClockValues)
{
    DATATESTBED bed;
    GPSDATA& data = bed.data;
    data.nHour = 12;
    data.nYear = 2006;
    // Non-zero ticks everywhere, so that a reset which forgets one shows up: a single 77 left over
    // makes the sum checked below non-zero.
    data.dwTimeTick = data.dwDateTick = data.dwSpeedTick = data.dwHeadingTick = 77;
    data.SetFixState(GPSFIXMODE_3D, GPSFIXSTATUS_FIX);
    data.dSpeed = 50;
    data.Position.dLatitude = 48;
    data.Position.hdop.Set(2);
    data.Position.dwTick = 77;
    data.Satellites.nChannels = 2;
    data.Satellites.dwTick = 77;
    for (int i = 0; i < 2; i++) {
        data.Satellites.nPRN[i] = 10 + i;
        data.Satellites.dAzimuth[i] = 100 + i;
        data.Satellites.dElevation[i] = 30 + i;
        data.Satellites.dSNR[i] = 40;
        data.Satellites.bUsed[i] = 1;
    }
    data.Reset();
    EXPECT_EQ(data.GetFixMode(), GPSFIXMODE_NO_FIX);
    EXPECT_EQ(data.GetFixStatus(), GPSFIXSTATUS_NO_FIX);
    EXPECT_EQ(data.dSpeed, 0);
    EXPECT_EQ(data.nHour, 12);
    EXPECT_EQ(data.nYear, 2006);
    EXPECT_EQ(data.dwTimeTick + data.dwDateTick + data.dwSpeedTick + data.dwHeadingTick, 0u);
    EXPECT_EQ(data.Position.dLatitude, 0);
    EXPECT_FALSE(data.HasHdop());
    EXPECT_EQ(data.Position.dwTick, 0u);
    EXPECT_EQ(data.Satellites.nChannels, 0);
    // The sky's tick survives although the position's is cleared.
    EXPECT_EQ(data.Satellites.dwTick, 77u);
    // The channel count is 0 by now, so the arrays are read past it on purpose: number, azimuth
    // and elevation stay in their slots, while signal strength and the used mark are wiped.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(data.Satellites.nPRN[i], 10 + i);
        EXPECT_EQ(data.Satellites.dAzimuth[i], 100 + i);
        EXPECT_EQ(data.Satellites.dElevation[i], 30 + i);
        EXPECT_EQ(data.Satellites.dSNR[i], 0);
        EXPECT_EQ(data.Satellites.bUsed[i], 0);
    }
}

TEST(GPSDATA, TheRingDerivesSpeedAndHeadingFromTwoFixes)
{
    DATATESTBED bed;
    const int32_t x = 9 * GEO_UNITS_PER_DEGREE, y = 47 * GEO_UNITS_PER_DEGREE;
    GPSFIXRING ring;
    ring.dLastHeading = 77;
    ring.AddFix(x, y, 1000);
    // The first fix after a clear has neither, and the last heading stays.
    EXPECT_EQ(ring.dSpeed, 0);
    EXPECT_EQ(ring.dHeading, 0);
    EXPECT_EQ(ring.dLastHeading, 77);
    // North becomes the last heading, so the northward step needs no turn and the turn limit can't
    // alter the result. 10 m in one second is 36 km/h.
    ring.dLastHeading = 0;
    ring.AddFix(x, y + MetresNorth(10), 2000);
    EXPECT_NEAR(ring.dSpeed, 36, 0.04); // the engine's table root is good to 0.2 %
    EXPECT_EQ(ring.dHeading, 0);
    EXPECT_EQ(ring.nCount, 2);
    // A repeated position: no speed, the heading stays.
    ring.dLastHeading = 200;
    ring.AddFix(x, y + MetresNorth(10), 3000);
    EXPECT_EQ(ring.dSpeed, 0);
    EXPECT_EQ(ring.dHeading, 200);
    // Two fixes with the same tick are skipped alike.
    ring.AddFix(x + 1000, y, 3000);
    EXPECT_EQ(ring.dSpeed, 0);
    EXPECT_EQ(ring.dHeading, 200);
    // Clear empties the ring but keeps the last heading, from which the next derived heading will
    // turn.
    ring.Clear();
    EXPECT_EQ(ring.nCount, 0);
    EXPECT_EQ(ring.nNext, 0);
    EXPECT_EQ(ring.dLastHeading, 200);
}

// A step between two fixes and the heading it must give. Headings are in degrees clockwise from
// north, and dLast is the one held before the step.
struct TURNCASE {
    double dLast;
    double dEastMetres, dNorthMetres; // one second apart
    double dExpected;
    const char* szWhy;
};

TEST(GPSDATA, TheDerivedHeadingTurnsAtMostByTheSpeed)
{
    DATATESTBED bed;
    // About 2.78 m in a second is 10 km/h: at most 35 degrees of turn.
    static const TURNCASE aCases[] = {
        {0, 2.78, 0, 35, "due east from north: 35 clockwise"},
        {0, -2.78, 0, 325, "due west from north: 35 anticlockwise, through 0"},
        {350, 0, -2.78, 315, "due south from 350: the short way is anticlockwise"},
        {10, 0.48, 2.74, 10, "a turn under one degree keeps the last heading"},
        {60, 2.0, 1.9, 46.47, "within the allowed turn: the heading itself"},
    };
    const int32_t x = 9 * GEO_UNITS_PER_DEGREE, y = 47 * GEO_UNITS_PER_DEGREE;
    // The projection is centred on the first fix and turns metres east and north into map units,
    // which MetresNorth does for north alone.
    GEOPROJ proj;
    proj.SetOrigin(x, y);
    for (const TURNCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // A fresh ring for each case: its first fix leaves dLastHeading as set here, so the turn
        // starts from the case's own value.
        GPSFIXRING ring;
        ring.dLastHeading = c.dLast;
        GEOCOORD to;
        // The casts drop what is below a centimetre. Over one second that is at most 0.036 km/h
        // for each axis, well within the tolerances below.
        proj.FromCentimeters(int32_t(c.dEastMetres * 100), int32_t(c.dNorthMetres * 100), &to);
        ring.AddFix(x, y, 1000);
        ring.AddFix(to.gpHorizontal, to.gpVertical, 2000);
        EXPECT_NEAR(ring.dSpeed, 10, 0.3);
        EXPECT_NEAR(ring.dHeading, c.dExpected, 0.5);
        // The limited heading, not the raw direction, is what the next fix turns from.
        EXPECT_EQ(ring.dLastHeading, ring.dHeading);
    }
}
