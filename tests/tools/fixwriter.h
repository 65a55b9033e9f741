#pragma once
// Our own writer of GPS fixes along a path, for guided-drive tests: a vehicle that drives the
// path at a set speed with one fix per period, each position moved by a little noise and a
// fix now and then dropped, all drawn from a fixed seed so that a drive is the same on every
// run; and stops with the receiver's drift around a point.
#include <cstdint>
#include <random>
#include <vector>

struct LONLAT {
    double dLongitude, dLatitude; // degrees
};

struct ROUTEFIX {
    double dLongitude, dLatitude; // degrees, noise included
    double dSpeed;                // km/h
    double dHeading;              // degrees clockwise from north, 0 to below 360
    uint32_t dwTick;              // the clock of the fix, ms
};

struct FIXPLAN {
    double dSpeedKmh = 50;
    uint32_t dwPeriodMs = 1000;
    double dNoiseMetres = 0; // each position moved up to this far, north and east alike
    double dDropout = 0;     // the share of fixes lost (the clock still runs)
    uint32_t nSeed = 1;
};

class FIXWRITER
{
public:
    explicit FIXWRITER(const FIXPLAN& plan, uint32_t dwStartTick = 1000000);

    // Fixes along the path from its first point to its last, one period apart; the first
    // fix lies one period's travel beyond the start, the last on the end (never lost, no noise).
    void Drive(const std::vector<LONLAT>& aPath);
    // Standing at the last position (or the given one) for so many fixes, each moved up to
    // dDriftMetres, at speed below 1 km/h with the heading of the last fix.
    void Stand(int nFixes, double dDriftMetres);

    // The metres between two points (a local flat approximation, good for a town).
    static double Metres(const LONLAT& a, const LONLAT& b);

    FIXPLAN Plan;
    uint32_t dwClock;
    LONLAT Last{0, 0};
    double dLastHeading = 0;
    std::vector<ROUTEFIX> aFixes;

private:
    void Emit(const LONLAT& p, double dSpeed, double dHeading, double dNoise, bool bMayLose = true);
    std::mt19937 Random;
};
