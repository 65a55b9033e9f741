#pragma once
// zq_maptool nmea: a drive along a route the program's own route planner finds on a map,
// written as the receiver would send it: $GPRMC, $GPGGA and $GPGSA once a second along the
// route's shape at a steady speed, from the start point's road to the destination's. Never
// linked into the program.
#include <string>

struct MAPNMEAREQUEST {
    std::string sMap, sOut;
    double dFromLon = 0, dFromLat = 0, dToLon = 0, dToLat = 0;
    double dKmh = 0;
};

// Reads the options after "nmea MAP" (argv[3] on): false with the reason on standard error.
bool ParseMapNmeaArgs(int argc, char** argv, MAPNMEAREQUEST* pRequest);
// 0 when the file was written; 1 with the reason on standard error (no road near a point, no
// route between them, a file that cannot be written). Needs the least engine of mapcheck.h.
int WriteRouteNmea(const MAPNMEAREQUEST& request);
