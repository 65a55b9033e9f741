#pragma once
// The nearest-road benches of a writer-built grid and of the converted demo map share this:
// one map opened by itself, the random points asked, every segment of the map as a polyline
// held ready in memory, and the two measured loops: the map database's nearest road, and
// its floor, a brute-force scan of the same point against every polyline.
#include "gpslib/geodb/geodb.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

const int NEARESTROADS_POINTS = 10000;

struct NEARESTROADS {
    GEODB db;
    std::vector<GEOCOORD> aPoints;
    std::vector<std::vector<GEOCOORD>> aPolylines; // every segment, start to end
};

// The globals the map database needs, and the map (nSize bytes at sPath) as file 0 of the
// world's database; exits when it cannot be opened.
void OpenNearestRoadsMap(NEARESTROADS* pWorld, const std::string& sPath, DWORD nSize);
// Every segment of the map's areas 1 to nLastArea, once, from its start to its end.
void CollectSegmentPolylines(NEARESTROADS* pWorld, DWORD nLastArea);

// The map database's nearest road for the points in turn.
void RunFindNearestRoad(benchmark::State& state, NEARESTROADS& w);
// The floor: every polyline scanned for the same points in turn.
void RunBruteForceSegmentScan(benchmark::State& state, const NEARESTROADS& w);
