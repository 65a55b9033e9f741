#pragma once
// Shared set-up of the route search tests: a controller with its preferences, one search at
// a time between two route points of a writer-built road graph, run to its end, and the
// textbook oracle over the same graph and rules.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "tests/gpslib/algorithm/graphtesting.h"
#include "tests/tools/legoracle.h"

#include <memory>

// A route point on graph segment s, nDist metres from its nFrom junction; or on junction j.
struct GRAPHPOINT {
    int nSegment = -1;
    int nJunction = -1;
    int nDist = 0;
};
inline GRAPHPOINT OnSegment(int s, int nDist)
{
    return {s, -1, nDist};
}
inline GRAPHPOINT OnJunction(int j)
{
    return {-1, j, 0};
}

class SEARCHTEST : public GRAPHTEST
{
protected:
    void TearDown() override;
    // A new search between the points, set up (Init) but not stepped.
    FINDPATH* Prepare(const ROADGRAPH& g, GRAPHPOINT a, GRAPHPOINT b);
    // The same between points named by their ids, placed by the map itself (a graph lays
    // itself out on every id asked, which many searches on one graph should not repeat).
    FINDPATH* Prepare(const LEGPOINT& a, const LEGPOINT& b);
    // Steps the search to its end; the number of Step calls.
    int RunToEnd(FINDPATH* p);
    // Prepare and run; the leg's cost (the best meeting), or -1.
    int Route(const ROADGRAPH& g, GRAPHPOINT a, GRAPHPOINT b);
    LEGRULES OracleRules(FINDPATH* p) const;
    // The last retry's graph: every connection, closed or banned, may be used.
    LEGRULES RelaxedOracleRules(FINDPATH* p) const;
    LEGPOINT OraclePoint(const ROADGRAPH& g, GRAPHPOINT pt) const;
    // Every entry's segment starts at the previous entry's junction.
    void ExpectConnected();
    // The graph segments of the route's entries with a segment, in order.
    std::vector<int> RouteSegments(const ROADGRAPH& g) const;

    ALGORITHM algo;
    std::unique_ptr<FINDPATH> pSearch;
    FILE* pLog = nullptr; // the path log of the searches Prepare makes
};
