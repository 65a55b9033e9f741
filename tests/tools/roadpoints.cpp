/*
 * Reads segments of the open maps through theGeoDB: far ends from a junction's connections, points
 * by distance along the segment.
 */
#include "tests/tools/roadpoints.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"

#include <algorithm>

DWORD SegmentOtherEnd(int nFile, DWORD nJunction, DWORD nSegment)
{
    // The junction id holds its area in the high 16 bits and its index there in the low 16.
    HELD<AREA> area(theGeoDB, theGeoDB->GetArea(nFile, nJunction >> 16));
    if (!area)
        return 0;
    const JUNCTION* pJ = area->GetJunction(int(nJunction & 0xFFFF));
    for (int k = 0; k < pJ->pRule->nConnectedSegments; k++)
        if (area->GetPathDesc(pJ, k)->nSegmentId == nSegment)
            return area->GetPathDesc(pJ, k)->GetOtherEnd();
    return 0;
}

void AppendSegmentPoints(int nFile, DWORD nFrom, DWORD nSegment, std::vector<LONLAT>* pOut)
{
    int32_t nLength = 0;
    GEOCOORD p;
    theGeoDB->GetPointOnSegment(nFile, nFrom, nSegment, 0, &nLength, &p, 0, nullptr, 1);
    // Clamping to the length gives the far end exactly once: 1200 yields 0, 500, 1000 and 1200.
    for (int32_t d = 0;; d += 500) {
        int32_t nAt = std::min(d, nLength);
        theGeoDB->GetPointOnSegment(nFile, nFrom, nSegment, nAt, nullptr, &p, 0, nullptr, 1);
        pOut->push_back(LONLAT{p.gpHorizontal / 8388608.0, p.gpVertical / 8388608.0});
        if (nAt == nLength)
            break;
    }
}
