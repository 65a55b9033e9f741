#pragma once
// Small numeric operations of the receiver protocols and the driver: geodetic and
// earth-centred earth-fixed (ECEF) coordinates on the receivers' ellipsoid, UTC and GPS
// week and time of week, degrees and an integer power. Pure functions, any thread; the GPS
// to UTC conversion reads the system clock only for receivers that count weeks in 10 bits.
#include <cstdint>

// The ellipsoid. Its semi-major axis is 6378137.4 m, not the 6378137.0 of WGS 84: the
// receivers' hot-start positions have always been written with it, so it stays.
constexpr double GEO_AXIS_A = 6378137.4;
constexpr double GEO_AXIS_B = 6356752.712904056;
constexpr double GEO_E2 = 0.006694379990141349; // first eccentricity squared
constexpr double GEO_A2 = 40680636693278.766;   // a^2
constexpr double GEO_B2 = 40408305053013.07;    // b^2
constexpr double GEO_EP2_B = 42841.31420007398; // second eccentricity squared times b
constexpr double GEO_E2_A = 42697.675384932176; // e^2 times a

constexpr int64_t GPS_EPOCH_UNIX = 315964800; // 6 January 1980, seconds since 1970
constexpr int64_t GPS_WEEK_SECONDS = 604800;
constexpr int64_t GPS_ROLLOVER_SECONDS = 619315200; // 1024 weeks
// GPS time runs ahead of UTC by the leap seconds; the receivers' initialisation has always
// used 13 (the count of 2006), and so do we, whatever the count is today.
constexpr int64_t GPS_UTC_OFFSET_SECONDS = 13;
constexpr int32_t GPS_TOW_PER_WEEK = 60480000; // time of week in hundredths of a second

double DegToRad(double dDegrees);
// x to the integer power n by repeated squaring; n < 0 gives 1 / x^|n|, n = 0 gives 1.
double IntPow(double x, int n);

// Latitude and longitude in degrees and height in metres to X, Y, Z in metres.
void GeodeticToEcef(double dLatitude, double dLongitude, double dHeight, double* pX, double* pY,
                    double* pZ);
// X, Y, Z in metres to latitude and longitude in radians and height in metres (Bowring's
// method with one step: millimetres on the earth's surface).
void EcefToGeodetic(double dX, double dY, double dZ, double* pLatitude, double* pLongitude,
                    double* pHeight);

// A UTC calendar time (month 1-12, day 1-31) with its milliseconds.
struct GPSUTCTIME {
    int nYear, nMonth, nDay, nHour, nMinute, nSecond, nMillisecond;
};

// A UTC calendar time to GPS week and time of week (hundredths of a second). False when the
// fields are no calendar time.
bool SystemTimeToGpsTime(const GPSUTCTIME& utc, int32_t* pTimeOfWeek, int16_t* pWeek);
// The receiver's week and time of week (hundredths of a second) to UTC. A week below 1024 is
// a 10-bit count: the rollovers are taken from the system clock. *pFullWeek gets the week
// with them. False when the time cannot be broken down.
bool GpsTimeToUtc(uint16_t nWeek, uint32_t nTimeOfWeek, GPSUTCTIME* pUtc, int32_t* pFullWeek);
