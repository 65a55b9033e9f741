#pragma once
// The situation at one junction of the route, as the itinerary sees it: the arriving and the
// leaving road, the other roads that meet there, the inner roads of a junction complex and the
// manoeuvre's flags. The itinerary fills one per junction and hands it to the guidance rules
// (ITINERCONFIG::FindGuidanceRule), which only read it. Plain data; main thread.
#include "lumora/base/libc/listof.h"

#include <cstdint>

// Road classes that stand for no road: the route's start, a turn back onto the same segment,
// the destination and a via point.
enum {
    GUIDANCE_FRC_START = -100, // in_frc: no previous segment
    GUIDANCE_FRC_GOAL = -99,   // out_frc: the destination
    GUIDANCE_FRC_UTURN = -98,  // in_frc: back onto the same segment
    GUIDANCE_FRC_VIA = -95,    // out_frc: a via point
};

// Forms of way that the guidance reads by number.
enum {
    GUIDANCE_FOW_MOTORWAY = 1,
    GUIDANCE_FOW_ROUNDABOUT_LEFT_ACROSS = 3, // in_fow of a roundabout left across the traffic
    GUIDANCE_FOW_FORK = 99,                  // out_fow: more than one way out of the same kind
};

// Manoeuvre flag codes (GUIDANCEQUERY::lFlags), the names the properties filter uses.
enum {
    GUIDANCE_FLAG_SBIFURCATION = -91,
    GUIDANCE_FLAG_BIFURCATION = -90,
    GUIDANCE_FLAG_EBIFURCATION = -89,
    GUIDANCE_FLAG_PRIORITY = -88,
    GUIDANCE_FLAG_PLURAL = -87,
    GUIDANCE_FLAG_KEEP_LEFT = -86,
    GUIDANCE_FLAG_KEEP_RIGHT = -85,
    GUIDANCE_FLAG_LAST_LEFT_CROSS = -84,
    GUIDANCE_FLAG_LAST_RIGHT_CROSS = -83,
};

// Bits of SIDEROAD::flags.
enum {
    SIDEROAD_SBIFURCATION = 0x01, // a small bifurcation leads into it
    SIDEROAD_BIFURCATION = 0x02,
    SIDEROAD_PRIORITY = 0x04,
    SIDEROAD_UNUSABLE = 0x08,
    SIDEROAD_RESTRICTED = 0x10,
    SIDEROAD_SAME_AS_INCOMING = 0x20,
    SIDEROAD_SAME_AS_OUTGOING = 0x40,
    SIDEROAD_EBIFURCATION = 0x80,
};

// One of the other roads at the junction.
struct SIDEROAD {
    int32_t frc;       // functional road class, 0 the most important
    int32_t fow;       // form of way
    int32_t rel_angle; // degrees from the arriving road, -180..179, positive to the left
    int32_t abs_angle; // degrees, the road's own heading
    int32_t side;      // 0 left, 1 right
    int32_t flags;     // SIDEROAD_ bits
};

// One inner road of a junction complex.
struct INNERROAD {
    int32_t frc;
    int32_t fow;
};

struct GUIDANCEQUERY {
    GUIDANCEQUERY() { Reset(); }
    // Empties the three lists; no waypoint, no side. The road fields are the filler's.
    void Reset();

    int32_t in_frc = 0; // the arriving road, or GUIDANCE_FRC_START / GUIDANCE_FRC_UTURN
    int32_t in_fow = 0;
    int32_t out_frc = 0; // the leaving road, or GUIDANCE_FRC_GOAL / GUIDANCE_FRC_VIA
    int32_t out_fow = 0;
    valuelistof<SIDEROAD> lSideRoads;
    valuelistof<INNERROAD> lInnerRoads;
    valuelistof<int32_t> lFlags;  // GUIDANCE_FLAG_ codes
    int32_t rel_angle = 0;        // degrees, the turn from the arriving to the leaving road
    int32_t abs_angle = 0;        // degrees, the heading of the leaving road
    int32_t nNameChange = 0;      // 0 none, 1 the road changes, 3 a side road is the arriving one
    int32_t nWaypoint = -1;       // the waypoint reached here, -1 none
    int32_t bLeftHandTraffic = 0; // the leaving road's map drives on the left
    int32_t nSide = 0;            // the itinerary's crossing side when the query was taken
};
