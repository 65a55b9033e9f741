#pragma once
// Road graphs for the route tests, described in a few lines and written as map files through
// the map writer: areas of a tree level in one of several map files, junctions at positions
// in metres, segments with their length, speed, form of way, category, flags and restriction
// word, banned turns, R2 twins and border junctions shared between files. The tool lays the
// junctions and segments out as the writer stores them (junctions north to south, segments by
// category), so a test names every junction and segment by its index in the graph and asks
// the graph for the ids the map reader gives them. Broken descriptions throw
// std::runtime_error. Never linked into the program.
#include "tools/mapwriter/roadmap.h"

#include <string>
#include <utility>
#include <vector>

// A road record of an area: up to three names (texts of its file's name table), a street type
// (1-based into its file's street types), the next record of the same road (a graph area and
// its road number from 1; area -1: none) and whether it is the road's head record.
struct RGROAD {
    std::u16string asNames[3];
    int nStreetType = 0;
    int nLinkArea = -1;
    int nLinkRoad = 0;
    bool bBase = true;
    std::vector<std::u16string> asSettlements; // names in its file's settlement table
};

struct RGAREA {
    int nFile = 0;
    int nLevel = 0;             // tree level: 0 and 1 hold the main roads, 4 and above the R2 level
    bool bTraffic = false;      // the area has traffic records (its file is written as version 101)
    std::vector<RGROAD> aRoads; // road n is aRoads[n - 1]; empty: plain unnamed roads
};

// A manoeuvre record of a junction: from one graph segment into another, of a kind 2..5.
struct RGNOTE {
    int nFrom = 0, nTo = 0;
    int nCode = 2;
};

// What a map file of the graph says beside its roads.
struct RGFILE {
    std::string sCountry = "DEU";
    bool bLeftHand = false; // traffic keeps to the left
    std::vector<std::u16string> aStreetTypes;
};

struct RGJUNCTION {
    int nArea = 0;
    int32_t x = 0, y = 0; // metres east and north of the graph's origin
    int nTwin = -1;       // the R2 twin (graph index), or -1
    DWORD nBorderId = 0;  // the global id of a border junction, shared with the other file
    // Banned turns: (arriving segment, leaving segment), both meeting here (graph indices).
    std::vector<std::pair<int, int>> aBanned;
    std::vector<RGNOTE> aNotes;
};

// A segment runs from nFrom to nTo: its flags' forward direction is from nFrom. The map
// stores every segment from its end with the lower id; the tool turns the directions round
// where that end is nTo, so the connections read back give the driving directions described.
struct RGSEGMENT {
    int nFrom = 0, nTo = 0; // graph junctions
    int nArea = -1;         // the area holding it, that of one of its ends; -1: nFrom's
    // Metres; -1 takes the distance of the ends. A segment between two junctions of its own
    // area on a level below 4 is as long as its ends lie apart unless it is curved: a longer
    // length curves it and comes out at the length or one metre more (the stored extra is
    // counted twice). Other segments store their length, rounded up to even.
    int32_t nLength = -1;
    int nSpeed = 50; // km/h
    int nFow = 3;    // form of way, 0..31
    int nCategory = 0;
    BYTE nFlags = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD; // SEGFLAG_*
    DWORD nRestrictions = 0; // bits 0..9: closed to road user class i (bit 4 residents only)
    int nRoad = 0;           // road n (from 1) of the holding area, whose id names it; 0 none
    // Shape points in metres from the nFrom end to the nTo end; they need a curved segment (a
    // length above the ends' distance).
    std::vector<std::pair<int32_t, int32_t>> aShape;
};

// Every id of a graph at once (the accessors of ROADGRAPH lay the graph out on each call).
struct ROADGRAPHIDS {
    std::vector<int> aJunctionFile, aSegmentFile;
    std::vector<DWORD> aJunctionId, aSegmentId;
    std::vector<std::vector<int>> aConnections; // per junction: graph segments in stored order
};

// One map file of a graph, as the writer takes it.
struct ROADGRAPHFILE {
    MAPPLAN map;
    ROADMAPPLAN roads;
};

class ROADGRAPH
{
public:
    int AddArea(int nLevel = 0, int nFile = 0);
    int AddJunction(int nArea, int32_t x, int32_t y);
    int AddSegment(int nFrom, int nTo);
    int AddSegment(const RGSEGMENT& segment);
    // Makes a and b R2 twins of each other.
    void Twin(int a, int b);
    // A turn from segment nFrom into segment nTo at junction j is banned.
    void Ban(int j, int nFrom, int nTo);
    // a and b (junctions of two files at the same place) are one border junction.
    void Border(int a, int b, DWORD nGlobalId);

    // ---- The layout the writer gives the graph as it stands ----
    int GetFileCount() const;
    int FileOfJunction(int j) const
    {
        return aAreas.at(size_t(aJunctions.at(size_t(j)).nArea)).nFile;
    }
    int FileOfSegment(int s) const { return aAreas.at(size_t(HoldingArea(s))).nFile; }
    DWORD AreaIndex(int nArea) const; // the area's index in its file
    DWORD JunctionId(int j) const;
    DWORD SegmentId(int s) const;
    // The connection index of segment s at junction j, or -1 when s does not meet j.
    int Connection(int j, int s) const;
    // The connections of junction j as graph segment indices, in their stored order.
    std::vector<int> Connections(int j) const;
    // The graph junction and segment of stored ids, or -1.
    int JunctionOf(int nFile, DWORD nId) const;
    int SegmentOf(int nFile, DWORD nId) const;
    GEOCOORD Position(int j) const; // on the writer's 64-unit grid
    ROADGRAPHIDS Ids() const;
    int HoldingArea(int s) const;
    // Whether the map stores segment s from nTo to nFrom.
    bool IsStoredReversed(int s) const;

    // The files in order (map ids 0x400, 0x800, ...).
    std::vector<ROADGRAPHFILE> Plan() const;
    std::vector<MAPBYTES> Write() const;

    GEOCOORD origin{64 * 20000, 64 * 20000}; // a multiple of 64 in both
    std::vector<RGAREA> aAreas;
    std::vector<RGJUNCTION> aJunctions;
    std::vector<RGSEGMENT> aSegments;
    std::vector<RGFILE> aFileInfo; // per file; missing: the defaults

private:
    struct LAYOUT;
    LAYOUT Layout() const;
    void PlanRoadsAndNotes(int a, const LAYOUT& l, AREAPLAN* pArea,
                           std::vector<std::u16string>* pNames,
                           std::vector<std::u16string>* pSettlements) const;
};

// A random graph for property tests: a jittered grid of junctions, cut into square areas
// (levels drawn from aLevels), joined to their grid neighbours with probability nLinkPercent;
// speeds, forms of way, one-way roads, tolls, restriction words and banned turns drawn from
// the seed.
struct RANDOMGRAPHPLAN {
    unsigned nSeed = 1;
    int nRows = 4, nCols = 4;
    int nAreaSide = 2;   // junctions along each side of an area
    int32_t nStep = 300; // metres between grid neighbours
    int nLinkPercent = 80;
    int nOneWayPercent = 15;
    int nTollPercent = 5;
    int nRestrictedPercent = 5;
    int nBannedPercent = 10;
    std::vector<int> aLevels = {0, 2};
    std::vector<int> aSpeeds = {20, 30, 50, 70, 90, 130};
    std::vector<int> aFows = {1, 2, 3, 4, 6};
};
ROADGRAPH RandomRoadGraph(const RANDOMGRAPHPLAN& plan);

// Puts an R2 level over the graph's main roads (segments held by areas of levels 0 and 1):
// every junction a main road meets gets a twin in an area of its own on level 4 (5 over a
// level-1 area), and every main road a copy between the twins, alike in all but its level and road,
// so that the copy costs exactly what the road costs; banned turns between two main roads are
// banned between their copies too. The twins list their copies in the order their junctions
// list the main roads. Needs every main road to store its length, as a road between two areas
// does: a road with both ends in its own area throws. A road without a length gets the
// distance of its ends.
void AddR2Level(ROADGRAPH* pGraph);
