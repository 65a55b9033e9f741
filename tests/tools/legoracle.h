#pragma once
// A textbook route oracle for the route search's tests and benchmark: the whole road graph of
// the open map files read once, then a bidirectional Dijkstra over directed segment
// traversals (a junction with its arriving segment), with the route search's own segment
// cost and permission tests handed in and its manoeuvre rules (banned turns, U-turns,
// roundabout entries, resident-only roads) applied as plain graph edges. It answers the least
// cost between two route points and one route of that cost. Never linked into the program.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/huffmanrules.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class GEODB;

// A route point: on a junction (nSegment 0), or on a segment nDist metres from nJunc towards
// nJunc2.
struct LEGPOINT {
    int nFile = 0;
    DWORD nJunc = 0;
    DWORD nJunc2 = 0;
    DWORD nSegment = 0;
    int nDist = 0;
};

struct LEGRULES {
    // The search's segment cost (frc, length, speed, speed cap) and permission (segment,
    // direction 0 from its start).
    std::function<int(int, int, int, int)> cost;
    std::function<int(const SEGMENT*, int)> allowed;
    int bRules = 1;          // banned turns and resident-only roads
    int bUTurn = 0;          // U-turns on segments of 31 m or more with the U-turn flag
    int nUTurnCost = 0;      // cost units
    int nRoundaboutCost = 0; // entering a roundabout, cost units (0: none)
    int bCrossBorder = 1;    // border junctions join files of other countries
    std::set<std::pair<int, DWORD>> avoided; // (file, segment) the user avoids
};

struct LEGANSWER {
    int nCost = -1;                               // -1: no route
    std::vector<std::pair<int, DWORD>> aSegments; // (file, segment) in driving order
    int nSettled = 0;                             // nodes taken from both queues
};

class LEGORACLE
{
public:
    // Reads every road area of every open file.
    void Load(GEODB* pDB);
    // Builds the search graph for the rules (once per rules).
    void Prepare(const LEGRULES& rules);
    LEGANSWER Solve(const LEGPOINT& start, const LEGPOINT& target) const;
    // The cost of one move at junction nJunc of file nFile, read off the prepared graph:
    // arriving by segment nArrived (0: from a route point there) in resident phase nPhase
    // (1: inside a resident-only area entered from a through road), then driving segment
    // nLeave away from the junction; -1 when the rules refuse it. *pPhase gets the phase the
    // move ends in. In reverse (bReverse) the move is read through the reverse graph: nArrived
    // is the segment the route leaves the junction by (0: a route point there), nPhase the
    // phase it leaves in, and nLeave the segment driven towards the junction.
    int MoveCost(int nFile, DWORD nJunc, DWORD nArrived, DWORD nLeave, int bReverse, int nPhase = 0,
                 int* pPhase = nullptr) const;

    int GetSegmentCount() const { return int(aSegs.size()); }
    // Segment i: its file and id, the junctions it runs from and to, its length.
    void GetSegment(int i, int* pFile, DWORD* pId, DWORD* pFrom, DWORD* pTo, int* pLength) const
    {
        const OSEG& s = aSegs[size_t(i)];
        *pFile = s.nFile;
        *pId = s.nId;
        *pFrom = s.nFrom >= 0 ? aJuncs[size_t(s.nFrom)].nId : 0;
        *pTo = s.nTo >= 0 ? aJuncs[size_t(s.nTo)].nId : 0;
        *pLength = int(s.seg.nSegmentLen);
    }
    int GetJunctionCount() const { return int(aJuncs.size()); }

private:
    struct OSEG {
        int nFile;
        DWORD nId;
        int nFrom, nTo; // oracle junctions: the stored start and end
        SEGRULE rule;
        SEGMENT seg; // its pRule points at rule once loading is done
        int nFrc;
        // The length the search costs: the stored length, or for a segment stored with none
        // the distance between its junctions, as the search measures it.
        int nCostLength;
    };
    struct OCONN {
        int nSeg;
        int bStart; // the segment starts here
    };
    struct OJUNC {
        int nFile;
        DWORD nId;
        GEOCOORD gcPos;
        std::vector<OCONN> aConns;
        std::vector<std::pair<int, int>> aBanned; // connection indexes
        std::vector<int> aBorderTwins;            // oracle junctions of the same border junction
    };
    struct EDGE {
        int nTo;
        int nCost;
    };
    int Traversal(int nSeg, int nDir) const { return nSeg * 2 + nDir; }
    // Node of a traversal's entry (0) or exit (1) in resident phase p.
    int Node(int t, int nEnd, int p) const { return ((t * 2 + nEnd) * 2) + p; }
    int JunctionOf(int nFile, DWORD nId) const;
    void Seed(const LEGPOINT& pt, int bStart, std::vector<EDGE>* pOut) const;

    std::vector<OSEG> aSegs;
    std::vector<OJUNC> aJuncs;
    std::map<std::pair<int, DWORD>, int> mJunc;
    std::map<std::pair<int, DWORD>, int> mSeg;
    LEGRULES Rules;
    std::vector<int> aHead, aRevHead; // CSR over the nodes
    std::vector<EDGE> aEdges, aRevEdges;
    std::vector<std::string> aCountries; // per file
    // Per query, reset through the touched lists.
    mutable std::vector<int> aDist[2], aParent[2];
    mutable std::vector<int> aTouched[2];
};
