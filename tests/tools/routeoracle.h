#pragma once
// The route tests' and the benchmark's reference for least-cost routes: the road graph of one
// map file read once into plain arrays, and a textbook bidirectional Dijkstra over
// (junction, connection) labels with the route search's per-move rules: one-way, vehicle,
// form-of-way and toll through the permission test, U-turns only on segments of 31 m and
// more that allow them (at a penalty), the roundabout entry penalty, resident-only roads
// entered only from the route points, prohibited turns, avoided segments and the street
// change penalty. Forward labels are (junction, connection arrived by), reverse labels
// (junction, connection left by); both directions run to exhaustion and the best meeting of
// two labels at one junction is the answer, so the result is exact for the rules, whatever
// the order of expansion. The segment cost and the permission test are functions the test
// plugs in. Never linked into the program.
#include "gpslib/geodb/huffmanrules.h"
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/tools/zqbase.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

class GEODB;

struct ORACLESEGMENT {
    DWORD nId;
    int nLength; // metres
    int nSpeed;  // the rule's routing speed
    int nFow;
    BYTE nFlags; // SEGFLAG_*
    DWORD nRestrictions;
    DWORD nRoad; // the segment record's road word
    int nFrc;    // segment class, less 16 from 16 on
};

struct ORACLECONNECTION {
    int nSegment;   // index in aSegments
    int nOther;     // junction index
    int nDirection; // 0: the segment runs from this junction
};

struct ORACLEJUNCTION {
    DWORD nId;
    GEOCOORD pos;
    std::vector<ORACLECONNECTION> aConns;
    std::vector<std::pair<int, int>> aBanned; // (from connection, to connection)
};

// The preferences the rules read; the defaults are those of a fresh controller.
struct ORACLERULES {
    // SegmentCost(frc, length, speed, speed cap); the default is length x 100 / speed.
    std::function<int(int, int, int, int)> segmentCost;
    // Whether the segment may be driven in the direction (0: as stored); the default is the
    // permission test over the preferences below.
    std::function<bool(const ORACLESEGMENT&, int)> allowed;
    int nVehicleMask = 1;
    int nFowMask = 0x7FFFDFFF;
    int bToll = 1;
    int bIgnoreOneWay = 0;
    int bUTurn = 0;
    int bManoeuvreRules = 1;
    int nUTurnPenalty = 0;
    int nShortestWeight = 0;
    int nTurnPenalty = 0;
    std::set<DWORD> avoided; // segment ids the user avoids
};

// A label to start from: a route point at a junction (nConnection -1), or a junction
// reached from a route point on one of its segments (forward: arrived by connection
// nConnection; reverse: left by it), with the cost of getting there.
struct ORACLESEED {
    int nJunction;
    int nCost = 0;
    int nConnection = -1;
};

struct ORACLEANSWER {
    int64_t nCost = -1; // -1: no route
    int nMeetJunction = -1;
    // The route in driving order: (segment index, junction index at its end).
    std::vector<std::pair<int, int>> aRoute;
    int nExpanded = 0; // labels expanded in both directions
};

class ROUTEORACLE
{
public:
    // Reads every road area of the file below tree level 4 (the base network). False when
    // the file has no road network.
    bool Load(GEODB* pDB, int nFile);
    int FindJunction(DWORD nId) const;
    int FindSegment(DWORD nId) const;
    ORACLEANSWER Search(const std::vector<ORACLESEED>& aStarts,
                        const std::vector<ORACLESEED>& aTargets, const ORACLERULES& rules) const;

    // The cost of one move: from junction j arrived by connection nArrived (-1: a route
    // point) on through connection i; -1 when the rules refuse it. In reverse (bReverse)
    // nArrived is the connection the route leaves j by, and the move drives i towards j.
    int64_t MoveCost(int j, int nArrived, int i, bool bReverse, const ORACLERULES& rules) const;
    // The extra cost of meeting at j arriving by a and leaving by b (-1 for a route point);
    // -1 when refused.
    int64_t MeetCost(int j, int a, int b, const ORACLERULES& rules) const;

    std::vector<ORACLEJUNCTION> aJunctions;
    std::vector<ORACLESEGMENT> aSegments;
};

// The default segment cost and permission test of ORACLERULES.
int OracleSegmentCost(int nFrc, int nLength, int nSpeed, int nCap);
bool OracleAllowed(const ORACLESEGMENT& s, int nDirection, const ORACLERULES& rules);
