#pragma once
// Two small explorations of the road graph around a junction, neither a route search: which
// segments the vehicle may drive next from where it is, each with a likelihood weight
// (ExploreAhead, for the map matcher), and which short inner roads form one junction complex
// with the roads that leave it and their side (CollectJunctionComplex, for the itinerary). Both
// read the road graph of the given map database and leave no state behind. Main thread only;
// a segment that does not meet its junction is a fatal broken invariant.
#include "gpslib/geodb/geodbservices.h"
#include "lumora/base/libc/listof.h"

#include <cstdint>

class GEODB;

// A segment the vehicle may reach. New'ed, owned by the caller's list.
struct AHEADCANDIDATE {
    int32_t nFileId;
    int32_t nJuncId;  // the segment's first junction in its stored direction
    int32_t nJuncId2; // its second junction
    int32_t nSegmentId;
    int32_t nPrevSegmentId; // the segment driven before it; 0 for the vehicle's own
    int32_t nStartDist;     // metres from the vehicle to where it enters the segment
    int32_t nEndDist;       // metres to where it leaves the segment
    double fWeight;         // 1.0 for the likeliest way on
    int32_t bReverse;       // driven against its stored direction
};

// One piece of a junction complex, kept by value in the caller's list.
struct COMPLEXITEM {
    int32_t nFileId;
    int32_t nFromJuncId; // 0 for the entry item
    int32_t nToJuncId;
    int32_t nSegmentId;
    int32_t bReverse; // the direction bit at the from junction; -1 for the entry item
    int32_t nFollow;  // 2 the entry item, 1 an inner road, 0 a road that leaves the complex
    int32_t nSide;    // 1 right of the route, 0 left
    int32_t nArrivingSegmentId; // entry item only: the route's next segment
};

// Appends the candidates reachable within nMaxDist metres, the vehicle's own segment first.
// The vehicle is nDistFromA metres from A on the segment A-B and drives towards A when
// bReverse is set. bFreeMovement ignores one-way roads, banned turns and most restrictions.
void ExploreAhead(GEODB* pDB, int bFreeMovement, int nFile, DWORD nJuncA, DWORD nJuncB,
                  DWORD nSegment, int nDistFromA, int bReverse, int nMaxDist,
                  listof<AHEADCANDIDATE>* pList);

// Collects the complex from junction j, reached over segment s, the route going on over s0.
void CollectJunctionComplex(GEODB* pDB, int nFile, DWORD nJunction, DWORD nSegment,
                            DWORD nNextSegment, valuelistof<COMPLEXITEM>* pList);

// Whether, going counter-clockwise around the junction from segment a, segment c comes
// before segment b.
int IsBetween(GEODB* pDB, int nFile, DWORD nJunction, DWORD a, DWORD b, DWORD c);
