#pragma once
// Turns an OpenStreetMap extract into the map writer's plan and writes the map: the road
// graph cut into areas by road class, road records with names and settlements, house numbers,
// POIs, settlements and the background areas. Never linked into the program.
#include "tools/mapwriter/roadmap.h"
#include "tools/osm2tzq/osmextract.h"

#include <string>

struct OSMMAPOPTIONS {
    std::string sCountry = "LIE";
    std::string sCountryName = "Liechtenstein"; // the boundary that the map covers
    std::string sStartSettlement = "Vaduz";
    std::string sAttribution = "map data \xC2\xA9 OpenStreetMap contributors, ODbL 1.0";
    DWORD nMapId = 0x0A4C0400;
    DWORD nDataVersion = 0x07EA000C;
    // Most junctions, segments and POIs one area of a level holds; areas are split further
    // when a record would not fit its 16-bit length.
    size_t nMaxPerArea = 400;
    // The folder of "charmap.txt", "separators.txt" and "collation.txt", with which index
    // words are made as the program makes them from what is typed.
    std::string sConfigDir = "config";
};

// What the converter made: the plans, the written map, and the report's numbers.
struct OSMMAP {
    MAPPLAN map;
    ROADMAPPLAN roads;
    ROADMAPLAYOUT layout;
    MAPBYTES bytes;
};

// Throws std::runtime_error with a clear message when the map cannot be stored.
OSMMAP BuildOsmMap(const OSMEXTRACT& extract, const OSMMAPOPTIONS& options, OSMREPORT* pReport);

// UTF-8 to UTF-16 (bad bytes become U+FFFD).
std::u16string OsmWiden(const std::string& s);
