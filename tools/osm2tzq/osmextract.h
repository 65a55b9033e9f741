#pragma once
// What the converter keeps of an OpenStreetMap extract: car roads, turn restrictions, places,
// POIs, addresses and the assembled areas it draws or uses as boundaries. Read with libosmium
// (PBF, XML or OPL by the file's extension); positions are map units (1/8388608 degree),
// not yet snapped. Never linked into the program.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct OSMXY {
    int32_t x = 0, y = 0;
};

// Counts of what was kept and dropped, by kind, for the report.
struct OSMREPORT {
    std::map<std::string, long> counts;
    std::vector<std::string> aNotes;    // one line each: ids of dropped objects and the like
    std::vector<std::string> aWarnings; // what the user should look at: shown on standard error
    void Add(const std::string& sKind, long n = 1) { counts[sKind] += n; }
    long Get(const std::string& sKind) const
    {
        auto it = counts.find(sKind);
        return it == counts.end() ? 0 : it->second;
    }
};

struct OSMROAD {
    int64_t nId = 0;
    std::vector<int64_t> aNodes;
    std::vector<OSMXY> aPos;
    std::string sHighway, sName, sOneway, sJunction, sMaxSpeed, sSurface, sTrackType;
    std::string sAccess, sMotorVehicle, sMotorcar;
};

struct OSMRESTRICTION {
    int64_t nId = 0;
    std::string sKind; // no_left_turn, only_straight_on, ...
    std::vector<int64_t> aFrom, aTo, aViaNodes;
    int nViaWays = 0;
    bool bConditional = false;
};

// A place, POI or address point: nodes keep their position, closed ways their centre.
struct OSMPOINTOBJ {
    int64_t nId = 0;
    bool bWay = false;
    OSMXY pos;
    std::map<std::string, std::string> tags;
    std::string Tag(const char* szKey) const
    {
        auto it = tags.find(szKey);
        return it == tags.end() ? std::string() : it->second;
    }
};

typedef std::vector<OSMXY> OSMRING;

// An assembled area: outer rings and the inner rings (holes) of each.
struct OSMAREA {
    int64_t nId = 0; // the way or relation it came from
    bool bRelation = false;
    std::string sKind; // "water", "forest", "builtup", "admin"
    int nAdminLevel = 0;
    std::string sName, sIso, sIso3; // ISO3166-1 and ISO3166-1:alpha3
    std::vector<OSMRING> aOuter;
    std::vector<std::vector<OSMRING>> aInner; // per outer ring
};

// A country boundary relation (admin level 2), whether or not it assembles: its tags, and how
// much of it the extract holds.
struct OSMCOUNTRY {
    int64_t nId = 0;
    std::string sName, sIso, sIso3;
    double fPresent = 0; // the share of its member ways in the extract
};

struct OSMEXTRACT {
    std::vector<OSMCOUNTRY> aCountries;
    // Roads are many and large; a deque grows without moving those it holds (an array copied
    // them all at every doubling, into fresh pages each time).
    std::deque<OSMROAD> aRoads;
    std::vector<OSMRESTRICTION> aRestrictions;
    std::vector<OSMPOINTOBJ> aPlaces, aPois, aAddresses;
    std::vector<OSMAREA> aAreas;
};

// Map units of a longitude or latitude in degrees.
int32_t OsmToMapUnits(double fDegrees);

// Reads the file; throws std::runtime_error when it cannot be read at all. Broken objects
// (missing nodes, open rings, areas that do not assemble) are skipped and counted.
OSMEXTRACT ReadOsmExtract(const std::string& sPath, OSMREPORT* pReport);
