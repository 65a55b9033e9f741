#pragma once
// Where the route simulation's vehicle stands, for the itinerary that follows it: the offset
// along the current route entry's segment, counted from the junction it came from, that
// junction, and the segment. The simulation writes them on every step; the itinerary reads
// them on the same (main) thread.
#include "lumora/base/tools/zqbase.h"

#include <cstdint>

extern int32_t theSimOffset;     // centimetres along theSimSegment from theSimFromJunction
extern DWORD theSimFromJunction; // area << 16 | index, as the previous route entry holds it
extern DWORD theSimSegment;      // area << 16 | index of the current route entry's segment
