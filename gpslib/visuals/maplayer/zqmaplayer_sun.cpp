// The sun in the sky of the 3D view: where it stands for the vehicle's position and the time,
// recomputed at most once a minute unless the vehicle moved far, and projected to the screen.
// The solar coordinates are the low-precision formulas of the Astronomical Almanac.
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer_render_3dmath.h"
#include "lumora/platform/linux/zqos.h"

#include <cmath>

static const double SUN_PI = 3.14159265358979323846;
static const double SUN_MOVE_LIMIT = 750000; // map units, about 0.09 degree

// Truncates toward zero, so the sign stays: 725 gives 5 but -30 stays -30. Callers that need 0 to
// 360 add 360 first.
static double Reduce360(double a)
{
    return a - std::trunc(a / 360) * 360;
}

static double Rad(double d)
{
    return d * SUN_PI / 180;
}

static double Deg(double r)
{
    return r * 180 / SUN_PI;
}

// Takes whole degrees, east and north positive, and a UTC time; both results are in degrees.
void SunPosition(int nLongitude, int nLatitude, int nYear, int nMonth, int nDay, int nHour,
                 int nMinute, double* pAzimuth, double* pElevation)
{
    double y = nYear, m = nMonth;
    // Days since 1 January 2000, 12:00. That moment gives 734000 - 3500 + 30 + 1 - 730531.5 + 0.5
    // = 0. There is no century rule, so the count holds from March 1900 to February 2100.
    double D = 367 * y - std::trunc(1.75 * (y + std::trunc((m + 9) / 12))) +
               std::trunc(275 * m / 9) + nDay - 730531.5 + (nHour + nMinute / 60.0) / 24;
    double T = D / 36525;
    double g = Reduce360(357.5291 + 35999.0503 * T - 0.0001559 * T * T - 0.00000045 * T * T * T);
    double L = Reduce360(280.46645 + 36000.76983 * T + 0.0003032 * T * T);
    double lambda = L + (1.9146 - 0.004817 * T - 0.000014 * T * T) * std::sin(Rad(g)) +
                    (0.019993 - 0.000101 * T) * std::sin(Rad(2 * g)) +
                    0.00029 * std::sin(Rad(3 * g));
    double e = 23.43999 - 0.013 * T;
    double dec = std::asin(std::sin(Rad(e)) * std::sin(Rad(lambda)));
    double ra = Reduce360(
        Deg(std::atan2(std::cos(Rad(e)) * std::sin(Rad(lambda)), std::cos(Rad(lambda)))) + 360);
    // Sidereal time at Greenwich in degrees; adding the longitude and subtracting the right
    // ascension gives the hour angle, 0 when the sun is due south or north.
    double s = Reduce360(280.46061837 + 360.98564736629 * D + 0.000387933 * T * T -
                         T * T * T / 38710000 + 360);
    double h = Rad((nLongitude + s) - ra);
    double lat = Rad(nLatitude);
    *pAzimuth = Reduce360(
        Deg(std::atan2(-std::sin(h), std::tan(dec) * std::cos(lat) - std::sin(lat) * std::cos(h))) +
        360);
    *pElevation =
        Deg(std::asin(std::cos(h) * std::cos(dec) * std::cos(lat) + std::sin(dec) * std::sin(lat)));
}

void ZQMAPCAMERA::UpdateSunPosition()
{
    MAPVIEWSTATE& state = GetMapViewState();
    if (!state.bGpsPositionKnown) {
        nSunX = -500;
        nSunY = -500;
        return;
    }
    uint32_t nNow = ZQOSGetTickCount();
    // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFF00 to 0x100 is
    // 512.
    bool bRecompute = !bSunComputed || uint32_t(nNow - nSunTick) > 60000;
    if (!bRecompute) {
        double dx = double(state.gcGpsPosition.x) - gcSunReference.x;
        double dy = double(state.gcGpsPosition.y) - gcSunReference.y;
        // The distance is never more than |dx| + |dy|, so a small sum rules out a long move
        // without the square root. With dx = dy = 300000 the sum passes 528169, but the distance
        // of 424264 does not recompute.
        if (std::fabs(dx) + std::fabs(dy) > SUN_MOVE_LIMIT / 1.42)
            bRecompute = std::sqrt(dx * dx + dy * dy) > SUN_MOVE_LIMIT;
    }
    if (bRecompute) {
        gcSunReference = state.gcGpsPosition;
        nSunTick = nNow;
        bSunComputed = 1;
        double dLon = double(gcSunReference.x) / MAP_UNITS_PER_DEGREE;
        double dLat = double(gcSunReference.y) / MAP_UNITS_PER_DEGREE;
        ZQOSCALENDAR utc{1970, 1, 1, 0, 0, 0, 4};
        ZQOSSplitTime(ZQOSGetSystemTime(), 0, &utc);
        SunPosition(int(dLon), int(dLat), utc.nYear, utc.nMonth, utc.nDay, utc.nHour, utc.nMinute,
                    &dSunAzimuth, &dSunElevation);
    }
    nSunElevation = int(dSunElevation);
    // A direction with x east, y north and z down; its length of 1000 cancels in the projection.
    double sx = 1000 * std::sin(Rad(dSunAzimuth));
    double sy = 1000 * std::cos(Rad(dSunAzimuth));
    double sz = -1000 * std::tan(Rad(dSunElevation));
    // A full turn is 4096 units. A sun whose azimuth equals this angle gets X = 0 and lies
    // straight ahead.
    double r = double(nRotation) * SUN_PI / 2048;
    double X = std::cos(r) * sx - std::sin(r) * sy;
    double Y = std::sin(r) * sx + std::cos(r) * sy;
    double t = dTiltRad;
    double Y2 = std::cos(t) * Y - std::sin(t) * sz;
    double Z2 = std::sin(t) * Y + std::cos(t) * sz;
    // Z2 is the depth along the view. At zero or less the sun is not in front of the eye, and
    // dividing would mirror it onto the screen or fail.
    if (Z2 > 0) {
        double px = ptScreenCenter.x + X * dEyeHeight / Z2;
        double py = ptScreenCenter.y - Y2 * dEyeHeight / Z2;
        // Only a finite place on the screen's scale becomes a pixel.
        if (std::isfinite(px) && std::isfinite(py) && std::fabs(px) < 1e9 && std::fabs(py) < 1e9) {
            nSunX = int(px);
            nSunY = int(py);
            return;
        }
    }
    nSunX = -500;
    nSunY = -500;
}
