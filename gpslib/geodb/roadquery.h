#pragma once
// The records the road queries of GEODB hand out: the segments of one named road as they were
// reached, and the roads that cross it. Plain values, copied freely.
#include "lumora/base/tools/zqbase.h"

const int RSSIMPREC = 100;              // distances along segments in 1/100 metre
const int32_t NEARESTROAD_LIMIT = 5000; // metres: a file's answer from this on is none

// One segment of a road: reached from nFromJunction, its other end nOtherJunction.
struct ROADSEGREF {
    DWORD nSegmentId;
    DWORD nFromJunction;
    DWORD nOtherJunction;
};

// A road that meets another: its road record id and the junction where they meet.
struct CROSSROAD {
    DWORD nRoadId;
    DWORD nJunctionId;
};
