#pragma once
// One route search between two route points: one leg of a planned route. The controller
// creates one per leg still to plan, gives it the two route points and owns it until the
// planning run is over. Main thread only; never shared.
#include "gpslib/globals/tazzleutil.h"

#include <cstdio>

class ALGORITHM;
class GEODB;

// The previous route that a re-planned first leg may reuse; the search that receives it owns
// it.
class KNOWNROUTE
{
public:
    virtual ~KNOWNROUTE() = default;
};

class FINDPATH
{
public:
    FINDPATH(GEODB* pDB, ALGORITHM* pAlgo, FILE* pPathLog, int nMode)
        : pGeoDB(pDB), pAlgorithm(pAlgo), pLog(pPathLog), nSearchMode(nMode)
    {
    }
    ~FINDPATH() { delete pKnownRoute; }
    FINDPATH(const FINDPATH&) = delete;
    FINDPATH& operator=(const FINDPATH&) = delete;

    GEODB* pGeoDB;
    ALGORITHM* pAlgorithm; // preferences and route points are read through it
    FILE* pLog;            // the controller's path log, or null
    int nUseFastAlgorithm = 0;
    int bSearchStarted = 0;
    int nSearchMode; // 0: a leg of the planned route
    GEOCOORD gcTargetPos{0, 0};
    GEOCOORD gcStartPos{0, 0};
    int nStartFileId = 0;
    int nTargetFileId = 0;
    int nTargetJuncId = 0; // one end of the target segment
    int nStartJuncId = 0;
    int nTargetJuncId2 = 0; // the other end
    int nStartJuncId2 = 0;
    int nTargetSegmentId = 0; // 0 when the point is a junction
    int nStartSegmentId = 0;
    int nStartWaypointId = -1;
    int nTargetWaypointId = -1;
    int nCrossBorder = 0;
    KNOWNROUTE* pKnownRoute = nullptr; // owned
    int nStartPointDist = 0;           // metres from the segment's first junction
    int nTargetPointDist = 0;
};
