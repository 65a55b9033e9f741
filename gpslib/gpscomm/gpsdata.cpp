/*
 * Keeps the record of the current GPS fix and derives speed and heading from successive positions
 * when the receiver gives none. The speed and heading setters normalise a value and set its tick
 * only when told that the receiver reported it, so reported and derived values can be told apart.
 * The position ring measures the step between its two newest entries and limits how far the
 * heading may turn in that time. Speed has to be stored before heading, as the stored speed
 * decides whether a heading is taken.
 */
#include "gpslib/gpscomm/gpsdata.h"

#include "gpslib/gpscomm/gpstrace.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"

#include <cmath>
#include <cstring>

// ---- GPSHDOP -----------------------------------------------------------------------------

void GPSHDOP::Set(double dNew)
{
    // A dilution of 0 counts as unknown and is stored as 1000, so it can't pass for a perfect fix.
    dValue = dNew == 0 ? GPS_HDOP_UNKNOWN : dNew;
}

double GPSHDOP::Get() const
{
    ZQASSERT(dValue <= 1000);
    return dValue;
}

// ---- GPSDATA -----------------------------------------------------------------------------

void GPSDATA::Clear()
{
    memset(this, 0, sizeof(*this));
}

void GPSDATA::Reset()
{
    dHeading = 0;
    dSpeed = 0;
    nFixStatus = GPSFIXSTATUS_NO_FIX;
    nFixMode = GPSFIXMODE_NO_FIX;
    dwTimeTick = 0;
    dwDateTick = 0;
    dwSpeedTick = 0;
    dwHeadingTick = 0;
    Position.hdop.dValue = GPS_HDOP_UNKNOWN;
    Position.dLatitude = 0;
    Position.dLongitude = 0;
    Position.dAltitude = 0;
    Position.dwTick = 0;
    Satellites.nChannels = 0;
    for (int i = 0; i < GPS_CHANNELS; i++) {
        Satellites.dSNR[i] = 0;
        Satellites.bUsed[i] = 0;
    }
}

void GPSDATA::SetSpeed(double dKmh, bool bStamp)
{
    dSpeed = dKmh < GPS_MIN_SPEED ? 0 : dKmh;
    if (bStamp)
        dwSpeedTick = ZQOSGetTickCount();
}

void GPSDATA::SetHeading(double dDegrees, bool bStamp)
{
    if (dSpeed > GPS_MIN_SPEED)
        dHeading = dDegrees < 0 ? dDegrees + 360 : dDegrees;
    // The tick is set even when the heading above was refused for low speed: the receiver does
    // report headings, so none need be derived.
    if (bStamp)
        dwHeadingTick = ZQOSGetTickCount();
}

bool GPSDATA::SetFixState(int nMode, int nStatus)
{
    if (nMode == nFixMode && nStatus == nFixStatus)
        return false;
    nFixMode = nMode;
    nFixStatus = nStatus;
    GpsTrace("fix changed mode: %s status: %s", GpsFixModeName(nMode), GpsFixStatusName(nStatus));
    return true;
}

const char* GpsFixModeName(int nMode)
{
    switch (nMode) {
    case GPSFIXMODE_NO_FIX:
        return "NO_FIX";
    case GPSFIXMODE_2D:
        return "2D";
    case GPSFIXMODE_3D:
        return "3D";
    }
    return "<unknown>";
}

const char* GpsFixStatusName(int nStatus)
{
    switch (nStatus) {
    case GPSFIXSTATUS_NO_FIX:
        return "NO_FIX";
    case GPSFIXSTATUS_FIX:
        return "FIX";
    case GPSFIXSTATUS_DGPS_FIX:
        return "DGPS_FIX";
    }
    return "<unknown>";
}

// ---- GPSFIXRING --------------------------------------------------------------------------

static const double FIXRING_TURN_RATE = 3.5; // degrees per second per km/h

// Brings a heading into [0, 360).
static double WrapHeading(double d)
{
    if (d < 0)
        d += 360;
    else if (d >= 360)
        d -= 360;
    return d;
}

GPSFIXRING::GPSFIXRING() : Pos(), dwTick(), dLastHeading(0)
{
    Clear();
}

void GPSFIXRING::Clear()
{
    dSpeed = 0;
    dHeading = 0;
    nCount = 0;
    nNext = 0;
}

void GPSFIXRING::AddFix(int32_t gpHorizontal, int32_t gpVertical, uint32_t dwFixTick)
{
    Pos[nNext] = GEOCOORD(gpHorizontal, gpVertical);
    dwTick[nNext] = dwFixTick;
    nNext = (nNext + 1) % GPS_FIXRING_SIZE;
    nCount = nCount + 1 < GPS_FIXRING_SIZE ? nCount + 1 : GPS_FIXRING_SIZE;
    if (nCount == 1) {
        dSpeed = 0;
        dHeading = 0;
        return;
    }
    nCount = 2;
    // After a write to slot 4 nNext is 0: the newest is (0 + 4) % 5 = 4, the previous 3. Adding
    // the size first keeps the operand from going negative.
    int nNewest = (nNext + GPS_FIXRING_SIZE - 1) % GPS_FIXRING_SIZE;
    int nPrevious = (nNext + GPS_FIXRING_SIZE - 2) % GPS_FIXRING_SIZE;
    const GEOCOORD& a = Pos[nPrevious];
    const GEOCOORD& b = Pos[nNewest];
    // The unsigned difference stays right when the tick counter wraps between the two fixes.
    uint32_t dwElapsed = dwTick[nNewest] - dwTick[nPrevious];
    double dKmh = 0, dRaw = 0;
    // Without movement or elapsed time, speed and raw heading stay 0. The allowed turn is then 0
    // as well, so smoothing keeps the last heading instead of jumping to north.
    if (dwElapsed != 0 && !(a == b)) {
        // The flat projection around the midpoint keeps the error of both ends alike.
        GEOPROJ proj;
        // Each end is halved before the sum: two longitudes near 180 degrees, about 1.5 billion
        // units each, would together overflow 32 bits.
        proj.SetOrigin(a.gpHorizontal / 2 + b.gpHorizontal / 2,
                       a.gpVertical / 2 + b.gpVertical / 2);
        double dxA, dyA, dxB, dyB;
        proj.ToCentimetersF(a.gpHorizontal, a.gpVertical, &dxA, &dyA);
        proj.ToCentimetersF(b.gpHorizontal, b.gpVertical, &dxB, &dyB);
        double dEast = dxB - dxA, dNorth = dyB - dyA;
        int64_t nCentimetres = ZQSqrt64(int64_t(dEast * dEast + dNorth * dNorth)) >> 8;
        // Centimetres times 10 over milliseconds is metres per second: 1000 cm in 1000 ms give 10
        // m/s, or 36 km/h.
        dKmh = double(nCentimetres) * 10 / double(dwElapsed) * 3.6;
        // Turns the mathematical angle (0 at east, anticlockwise) into a compass heading: due west
        // is 90 - 180 = -90, which WrapHeading makes 270.
        dRaw = 90 - atan2(dNorth, dEast) * 180 / M_PI;
    }
    double dSmoothed = SmoothHeading(WrapHeading(dRaw), dKmh, dwElapsed);
    dSpeed = dKmh;
    dHeading = dSmoothed;
    dLastHeading = dSmoothed;
}

double GPSFIXRING::SmoothHeading(double dRaw, double dKmh, uint32_t dwElapsed) const
{
    if (fabs(dRaw - dLastHeading) < 1.0)
        return dLastHeading;
    // 1000 ms at 2 km/h allow a turn of 7 degrees.
    double dAllowed = double(dwElapsed) * dKmh * FIXRING_TURN_RATE / 1000;
    // The 720 keeps the operand positive. From 350 to 10 the clockwise turn is fmod(380, 360) =
    // 20, the other way 340; with 7 degrees allowed the result is 357.
    double dClockwise = fmod(dRaw - dLastHeading + 720, 360);
    double dAnticlockwise = 360 - dClockwise;
    if (dClockwise <= dAnticlockwise)
        return dClockwise > dAllowed ? WrapHeading(dLastHeading + dAllowed) : dRaw;
    return dAnticlockwise > dAllowed ? WrapHeading(dLastHeading - dAllowed) : dRaw;
}
