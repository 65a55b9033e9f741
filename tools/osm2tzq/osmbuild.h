#pragma once
// Turns an OpenStreetMap extract into the map writer's plan and writes the map: the road
// graph cut into areas by road class, road records with names and settlements, house numbers,
// POIs, settlements and the background areas. Never linked into the program.
#include "tools/mapwriter/roadmap.h"
#include "tools/osm2tzq/osmextract.h"

#include <string>

// What the map claims to be. Empty or 0: derived from the data (the country boundary is the
// admin level 2 boundary holding most roads; its ISO3166-1:alpha3 or ISO3166-1 code and its
// name; the capital place inside it, else the largest city; a map id made of the code, or
// for an overview map the overview id of that).
struct OSMMAPOPTIONS {
    std::string sCountry;         // two or three letters (ISO 3166-1)
    std::string sCountryName;     // the boundary that the map covers
    std::string sStartSettlement; // a municipality's name
    // The licence, one line per line of the map information (8-bit text whose byte 0xAC is
    // the copyright sign); the description's head names the map itself.
    std::string sAttribution = "Map data \xAC OpenStreetMap contributors\nLicence: ODbL 1.0";
    DWORD nMapId = 0;
    // The admin level of the municipalities; 0: the lowest level below the country whose
    // boundaries hold most city, town and village places.
    int nMunicipalityLevel = 0;
    DWORD nDataVersion = 0x07EA000C;
    // Most junctions, segments and POIs one area of a level holds; areas are split further
    // when a record would not fit its 16-bit length.
    size_t nMaxPerArea = 400;
    // An overview map of the country instead of the detail map: the major roads (motorways
    // to secondary roads, in the upper tree levels), the country's outline, water and
    // built-up areas; no POIs, house numbers or search indexes, no start settlement.
    bool bOverview = false;
    // The folder of "charmap.txt", "separators.txt" and "collation.txt", with which index
    // words are made as the program makes them from what is typed.
    std::string sConfigDir = "config";
};

// What the converter made: the plans, the written map, and the report's numbers.
struct OSMMAP {
    OSMMAPOPTIONS chosen; // the options as used, derived values filled in
    MAPPLAN map;
    ROADMAPPLAN roads;
    ROADMAPLAYOUT layout;
    MAPBYTES bytes;
};

// The map id a country code gives: its letters in bits 10 to 24 (an edition of 0, not an
// overview map, drawn with its own style).
DWORD OsmMapIdOf(const std::string& sCountry);

// The id of the overview map of a detail map: bits 25 to 31 make it an overview map (listed at
// the overview level, drawn with the overview style), the rest is the detail map's, so that
// the two are neither copies nor a map and its filtered overview of one another.
DWORD OsmOverviewMapId(DWORD nDetailMapId);

// The map's description as the map header stores it (8-bit, at most 255 bytes): the map's
// name (the country), a second line with the data's source and edition, then the licence's
// lines. Lines are parted by the two characters "\n"; the name's non-Latin-1 characters
// become "?", and the characters that the reader takes for markup ("\", "[" and "]") are
// replaced. The lines past the first two are the map information's further lines.
std::string OsmMapDescription(const std::string& sCountryName, DWORD nDataVersion,
                              const std::string& sAttribution);

// Throws std::runtime_error with a clear message when the map cannot be stored.
OSMMAP BuildOsmMap(const OSMEXTRACT& extract, const OSMMAPOPTIONS& options, OSMREPORT* pReport);

// UTF-8 to UTF-16 (bad bytes become U+FFFD).
std::u16string OsmWiden(const std::string& s);
