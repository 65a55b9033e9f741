/*
 * Converts between geodetic and earth-centred coordinates, and between calendar UTC and GPS week
 * with time of week. GeodeticToEcef takes its angles in degrees, but EcefToGeodetic returns them
 * in radians, so a round trip needs a conversion between the two. Both time functions go through
 * Unix seconds, apply the same fixed offset between GPS time and UTC, and count the time of week
 * in hundredths of a second.
 */
#include "gpslib/gpscomm/geodesy.h"

#include "gpslib/gpslibutils/timeconv.h"
#include "lumora/platform/linux/zqos.h"

#include <cmath>
#include <cstdlib>

double DegToRad(double dDegrees)
{
    return dDegrees * M_PI / 180;
}

// Squares x once per bit of the exponent and multiplies in the squares whose bit is set: n = 5
// takes x and x^4. A negative n gives the reciprocal, so 2 to the -3 is 0.125.
double IntPow(double x, int n)
{
    // Negating as unsigned stays defined even for the smallest int.
    unsigned nBits = n < 0 ? 0u - unsigned(n) : unsigned(n);
    double dResult = 1;
    for (double dSquare = x; nBits; nBits >>= 1, dSquare *= dSquare)
        if (nBits & 1)
            dResult *= dSquare;
    return n < 0 ? 1 / dResult : dResult;
}

void GeodeticToEcef(double dLatitude, double dLongitude, double dHeight, double* pX, double* pY,
                    double* pZ)
{
    double dPhi = DegToRad(dLatitude), dLambda = DegToRad(dLongitude);
    double dSinPhi = sin(dPhi);
    double dN = GEO_AXIS_A / sqrt(1 - GEO_E2 * dSinPhi * dSinPhi);
    *pX = cos(dLambda) * (dN + dHeight) * cos(dPhi);
    *pY = (dN + dHeight) * cos(dPhi) * sin(dLambda);
    *pZ = dSinPhi * (dHeight + dN * GEO_B2 / GEO_A2);
}

// A closed formula with the auxiliary angle dTheta gives the latitude without iterating.
void EcefToGeodetic(double dX, double dY, double dZ, double* pLatitude, double* pLongitude,
                    double* pHeight)
{
    double dP = sqrt(dX * dX + dY * dY);
    double dTheta = atan2(dZ * GEO_AXIS_A, dP * GEO_AXIS_B);
    *pLongitude = atan2(dY, dX);
    double dLatitude =
        atan2(dZ + GEO_EP2_B * IntPow(sin(dTheta), 3), dP - GEO_E2_A * IntPow(cos(dTheta), 3));
    double dSinLatitude = sin(dLatitude);
    double dN = GEO_AXIS_A / sqrt(1 - GEO_E2 * dSinLatitude * dSinLatitude);
    *pLatitude = dLatitude;
    *pHeight = dP / cos(dLatitude) - dN;
}

bool SystemTimeToGpsTime(const GPSUTCTIME& utc, int32_t* pTimeOfWeek, int16_t* pWeek)
{
    ZQOSCALENDAR cal = {utc.nYear, utc.nMonth, utc.nDay, utc.nHour, utc.nMinute, utc.nSecond, 0};
    int64_t nSeconds;
    // On failure neither output has been written.
    if (!ZQOSJoinTime(&cal, 0, &nSeconds))
        return false;
    // Hundredths of a second since the GPS epoch, GPS time running ahead of UTC.
    int64_t nHundredths =
        (nSeconds - GPS_EPOCH_UNIX + GPS_UTC_OFFSET_SECONDS) * 100 + utc.nMillisecond / 10;
    *pWeek = int16_t(nHundredths / GPS_TOW_PER_WEEK);
    *pTimeOfWeek = int32_t(nHundredths % GPS_TOW_PER_WEEK);
    return true;
}

bool GpsTimeToUtc(uint16_t nWeek, uint32_t nTimeOfWeek, GPSUTCTIME* pUtc, int32_t* pFullWeek)
{
    int64_t nSecondOfWeek = nTimeOfWeek / 100;
    int64_t nGpsSeconds;
    // A week up to 1023 is taken as a count since the last rollover and completed from the system
    // clock: week 100 after two rollovers becomes 2148. The result therefore depends on that clock
    // being right.
    if (nWeek <= 1023) {
        int64_t nRollovers =
            (int64_t(GetCurrentTimeT(nullptr)) - GPS_EPOCH_UNIX) / GPS_ROLLOVER_SECONDS;
        nGpsSeconds = nWeek * GPS_WEEK_SECONDS + nRollovers * GPS_ROLLOVER_SECONDS +
                      GPS_EPOCH_UNIX + nSecondOfWeek;
        *pFullWeek = int32_t(nWeek + 1024 * nRollovers);
    } else {
        nGpsSeconds = nWeek * GPS_WEEK_SECONDS + nSecondOfWeek + GPS_EPOCH_UNIX;
        *pFullWeek = nWeek;
    }
    ZQOSCALENDAR cal;
    // When this fails *pFullWeek is already set, but *pUtc is untouched.
    if (!ZQOSSplitTime(nGpsSeconds - GPS_UTC_OFFSET_SECONDS, 0, &cal))
        return false;
    *pUtc = GPSUTCTIME{cal.nYear,
                       cal.nMonth,
                       cal.nDay,
                       cal.nHour,
                       cal.nMinute,
                       cal.nSecond,
                       int(nTimeOfWeek % 100) * 10};
    return true;
}
