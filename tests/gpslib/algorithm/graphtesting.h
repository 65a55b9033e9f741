#pragma once
// Shared set-up of the tests that run on road graphs written by the road graph tool: each
// file of the graph written into the test's folder and opened in a fresh map database, with
// neighbouring files linked through their border junctions.
#include "gpslib/geodb/geodb.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tests/tools/roadgraph.h"

#include <string>
#include <vector>

class GRAPHTEST : public GEODBTEST
{
protected:
    void SetUp() override;
    // Opens every file of the graph as files 0, 1, ... of one database.
    GEODB* OpenGraph(const ROADGRAPH& g);

    std::vector<std::string> aGraphPaths; // the files written by the last OpenGraph
};
