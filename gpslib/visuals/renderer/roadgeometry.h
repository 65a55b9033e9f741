#pragma once
// Geometry and view tests that the road renderers and the road-name labels share: the side
// offsets and joins of road bands, where the sides of two pieces meet, and whether a point, a
// shape or a segment can be seen or reached in the camera's current view. Points and
// directions are map positions and their differences (x east, y north); a parameter along a
// direction is 16.16 (65536 = the whole direction). Products that can grow past 32 bits are
// formed in 64 (or 128) bits. Pure functions of their arguments and the camera; main thread.
#include "lumora/base/tools/zqfixed.h"

#include <cstdint>

class ZQMAPCAMERA;
struct GFXPOINT;
struct ROADLOOK;

// Kinds of RoadSidesIntersect.
enum {
    ROADSIDES_NONE = 0,     // parallel, or too far apart: the result is not a meeting point
    ROADSIDES_EXTENDED = 2, // they meet once one or both are extended a little
    ROADSIDES_CROSS = 3,    // the pieces themselves cross
};

// The two points a road's width (the look's width in map units) away on both sides of a
// piece that starts at ptCentre and runs along vDir, the east-west component stretched by the
// camera's 1/cos(latitude). 1; or 0 with both points at the centre for a piece of no length.
int RoadSideOffsets(ZQPOINT* pSideA, ZQPOINT* pSideB, const ROADLOOK& look, const ZQPOINT& ptCentre,
                    const ZQPOINT& vDir, int32_t nInvCosLat);

// The node where side piece 1 (from P1 along D1) turns into piece 2 (from P2 along D2): the
// meeting point of their lines when it lies less than one piece length before the end of
// piece 2; P1 when it lies beyond that end; P2 when the lines are (nearly) parallel or the
// meeting point lies a whole piece or more behind P2's start. Always 1.
int RoadMitreJoin(ZQPOINT* pResult, const ZQPOINT& p1, const ZQPOINT& d1, const ZQPOINT& p2,
                  const ZQPOINT& d2);

// Where two pieces of facing sides meet: ROADSIDES_CROSS on both pieces; ROADSIDES_EXTENDED
// when both extended backwards (less than 40 m) or one of them (an allowed extension, less
// than 200 m) meet; ROADSIDES_NONE otherwise. Parallel pieces give the midpoint of P1 and P2
// with ROADSIDES_NONE; other ROADSIDES_NONE answers leave *pResult as it was.
int RoadSidesIntersect(ZQPOINT* pResult, const ZQPOINT& p1, const ZQPOINT& d1, const ZQPOINT& p2,
                       const ZQPOINT& d2, int bExtendFirst, int bExtendSecond);

// Outside bits of a point (4 left, 1 right, 2 below, 8 above) against the screen widened by
// nViewMargin / 4 pixels in the 2D view, against the view quadrilateral widened by 2264 map
// units in the 3D view.
int RoadPointOutcode(const ZQMAPCAMERA& cam, const ZQPOINT& pt, int nViewMargin);

// Whether a segment's shape (nSteps steps of 64 units from the start, then on to the end) can
// touch the view: no point outside the view on a side all the points before it share.
int RoadShapeVisible(const ZQMAPCAMERA& cam, const ZQPOINT& ptStart, const ZQPOINT& ptEnd,
                     const GFXPOINT* pSteps, int nSteps, int nViewMargin);

// Whether a segment nLength metres long that starts at pt can reach into the view.
int RoadReachTest(const ZQMAPCAMERA& cam, const ZQPOINT& pt, uint32_t nLength);

// Whether the box of two points meets the view (edges count as meeting).
int RoadSegmentVisible(const ZQMAPCAMERA& cam, const ZQPOINT& ptStart, const ZQPOINT& ptEnd);
