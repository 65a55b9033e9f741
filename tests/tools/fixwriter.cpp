/*
 * Turns a path into timed fixes by stepping a constant distance per period. Clock, last position,
 * heading and random state carry over between calls, so Drive and Stand can be chained into one
 * journey. Each fix passes through Emit, which alone advances the clock and adds the noise.
 */
#include "tests/tools/fixwriter.h"

#include <cmath>

namespace
{
const double METRES_PER_DEGREE = 111320.0;
const double PI = 3.14159265358979323846;

// A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half as long
// as one of latitude.
double EastScale(double dLatitude)
{
    return std::cos(dLatitude * PI / 180);
}
} // namespace

FIXWRITER::FIXWRITER(const FIXPLAN& plan, uint32_t dwStartTick)
    : Plan(plan), dwClock(dwStartTick), Random(plan.nSeed)
{
}

double FIXWRITER::Metres(const LONLAT& a, const LONLAT& b)
{
    double dx = (b.dLongitude - a.dLongitude) * METRES_PER_DEGREE * EastScale(a.dLatitude);
    double dy = (b.dLatitude - a.dLatitude) * METRES_PER_DEGREE;
    return std::sqrt(dx * dx + dy * dy);
}

void FIXWRITER::Emit(const LONLAT& p, double dSpeed, double dHeading, double dNoise, bool bMayLose)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    double dx = unit(Random) * dNoise, dy = unit(Random) * dNoise;
    // The chance is drawn before bMayLose is looked at, so the random sequence stays the same
    // whether or not a fix may be lost.
    bool bLost = chance(Random) < Plan.dDropout && bMayLose;
    dwClock += Plan.dwPeriodMs;
    if (bLost)
        return;
    ROUTEFIX f;
    f.dLatitude = p.dLatitude + dy / METRES_PER_DEGREE;
    f.dLongitude = p.dLongitude + dx / (METRES_PER_DEGREE * EastScale(p.dLatitude));
    f.dSpeed = dSpeed;
    f.dHeading = dHeading;
    f.dwTick = dwClock;
    aFixes.push_back(f);
}

void FIXWRITER::Drive(const std::vector<LONLAT>& aPath)
{
    if (aPath.empty())
        return;
    double dStep = Plan.dSpeedKmh / 3.6 * Plan.dwPeriodMs / 1000.0;
    double dAt = dStep; // metres from the start of the current piece
    for (size_t k = 0; k + 1 < aPath.size(); k++) {
        const LONLAT& a = aPath[k];
        const LONLAT& b = aPath[k + 1];
        double dLength = Metres(a, b);
        // Repeated points would divide by zero below and have no heading.
        if (dLength <= 0)
            continue;
        double dEast = (b.dLongitude - a.dLongitude) * EastScale(a.dLatitude);
        double dNorth = b.dLatitude - a.dLatitude;
        // East before north gives degrees clockwise from north; due west comes out as -90 and
        // becomes 270.
        double dHeading = std::atan2(dEast, dNorth) * 180 / PI;
        if (dHeading < 0)
            dHeading += 360;
        dLastHeading = dHeading;
        while (dAt <= dLength) {
            double t = dAt / dLength;
            LONLAT p{a.dLongitude + (b.dLongitude - a.dLongitude) * t,
                     a.dLatitude + (b.dLatitude - a.dLatitude) * t};
            Emit(p, Plan.dSpeedKmh, dHeading, Plan.dNoiseMetres);
            dAt += dStep;
        }
        // The overshoot carries into the next piece: with steps of 10 m, a piece of 25 m has fixes
        // at 10 and 20, and the next piece begins at 5.
        dAt -= dLength;
    }
    Last = aPath.back();
    // The last fix on the end itself, without noise: the drive ends where the path does.
    Emit(Last, Plan.dSpeedKmh, dLastHeading, 0, false);
}

void FIXWRITER::Stand(int nFixes, double dDriftMetres)
{
    std::uniform_real_distribution<double> slow(0.0, 1.0);
    for (int i = 0; i < nFixes; i++)
        Emit(Last, slow(Random), dLastHeading, dDriftMetres);
}
