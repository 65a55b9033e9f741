#pragma once
// Walking the road network of the open maps (theGeoDB) for tests and benches: the far end of a
// segment, and a segment's points from one of its ends. The caller links the map database.
#include "lumora/base/tools/zqbase.h"
#include "tests/tools/fixwriter.h"

#include <vector>

// The other end of a segment at a junction; 0 when the segment does not meet it.
DWORD SegmentOtherEnd(int nFile, DWORD nJunction, DWORD nSegment);
// The segment's points about every 5 m from one of its junctions to the other, both included.
void AppendSegmentPoints(int nFile, DWORD nFrom, DWORD nSegment, std::vector<LONLAT>* pOut);
