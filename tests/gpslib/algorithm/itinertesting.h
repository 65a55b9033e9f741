#pragma once
// Shared set-up of the itinerary tests: a controller whose itinerary reads a writer-built road
// graph with the shipped guidance tables, routes laid along the graph's junctions by hand, and
// what the tests read back of the descriptions.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "tests/gpslib/algorithm/graphtesting.h"

#include <string>
#include <vector>

class ITINERTEST : public GRAPHTEST
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the graph and points the itinerary at it.
    void Open(const ROADGRAPH& g);
    // The route through the junctions (graph indices) over the first segment joining each
    // pair: a leg from waypoint 0 to waypoint 1 driven whole, its entries and markers only.
    void LayRoute(const ROADGRAPH& g, const std::vector<int>& aJunctions);
    // The segment joining two junctions (graph index), or -1.
    static int Joining(const ROADGRAPH& g, int a, int b);
    // The descriptions of a type, in order.
    std::vector<const ITINERDESC*> Descs(int nType) const;
    // The name of a guidance rule.
    std::string RuleName(int nRule) const;

    ALGORITHM algo;
    ITINER& it = *algo.itiner;
};

std::string ItinerText(const char16_t* p);
