/*
 * Defines the simulated vehicle's position, which is zero until first written.
 */
#include "gpslib/algorithm/simposition.h"

int32_t theSimOffset = 0;
DWORD theSimFromJunction = 0;
DWORD theSimSegment = 0;
