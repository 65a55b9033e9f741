// The life of a route search outside its steps: construction, destruction, the set-up that
// turns the controller's preferences into the search's constants and seeds both end points,
// and the segment rules (properties, cost and permission) every other part of the search uses.
#include "gpslib/algorithm/findpath.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"
#include "lumora/base/libc/rbtree.h"

#include <cstdarg>

// Cost factors of the functional road classes in percent, applied when the route type asks
// for simple routes: the less important the road, the dearer each metre.
static const int anBaseFrcFactor[16] = {100, 100, 100, 100, 120, 130, 135, 140,
                                        150, 155, 180, 200, 200, 200, 200, 200};
// The penalties are lengths driven at these speeds through the segment cost rule.
static const int PENALTY_FRC = 8;
static const int DIRECTION_PENALTY_SPEED = 50;
static const int MIN_COST_UNSET = 0x7FFF0000;

FINDPATH::FINDPATH(GEODB* pDB, ALGORITHM* pAlgo, FILE* pPathLog, int nMode)
    : pGeoDB(pDB), pAlgorithm(pAlgo), pLog(pPathLog), pAreaSlots(new AREASLOT[2]),
      nSearchMode(nMode)
{
    for (int d = 0; d < 2; d++)
        lAreaNodes[d] = RbInit(CompareAreaNodeBlocks, nullptr);
}

FINDPATH::~FINDPATH()
{
    DeleteOpenLists();
    FreeNodeStore();
    delete pKnownRoute;
    pKnownRoute = nullptr;
    for (int d = 0; d < 2; d++) {
        if (pAreaSlots[d].pArea)
            pGeoDB->ReleaseObject(pAreaSlots[d].pArea);
    }
    delete[] pAreaSlots;
}

void FINDPATH::DeleteOpenLists()
{
    for (int d = 0; d < 2; d++) {
        delete pOpen[d];
        pOpen[d] = nullptr;
    }
}

void FINDPATH::Log(const char* szFormat, ...) const
{
    if (!pLog)
        return;
    va_list args;
    va_start(args, szFormat);
    vfprintf(pLog, szFormat, args);
    va_end(args);
}

// ---- Set-up ---------------------------------------------------------------------------------

void FINDPATH::Init()
{
    const ALGORITHM& algo = *pAlgorithm;
    nRunningFindPaths++;
    ResetFindPathStatistics();
    bSearchStarted = 1;

    nRetryPass[0] = nRetryPass[1] = 0;
    nForwardRun = 0;
    nMeetJuncId = nMeetFileId = -1;
    nMeetingAtR2Switch = -2;
    nKnownRouteMaxIndex = -1;
    nKnownRouteStopAt = -1;
    nMinTopCost = nMinTopBound = nStopAt = 0;

    Log("from %d (and %d) to %d (and %d)\n", nStartJuncId, nStartJuncId2, nTargetJuncId,
        nTargetJuncId2);
    DeleteOpenLists();
    for (int d = 0; d < 2; d++) {
        OPENLESS less;
        less.pSearch = this;
        pOpen[d] = new OPENLIST(less);
    }
    nBestCost = -1;

    int32_t x = (gcStartPos.gpHorizontal - gcTargetPos.gpHorizontal) / 2 + gcTargetPos.gpHorizontal;
    int32_t y = (gcStartPos.gpVertical - gcTargetPos.gpVertical) / 2 + gcTargetPos.gpVertical;
    projMid.SetOrigin(x, y);
    projDist.SetOrigin(x, y);
    nStraightDist = projDist.Distance(gcStartPos.gpHorizontal, gcStartPos.gpVertical,
                                      gcTargetPos.gpHorizontal, gcTargetPos.gpVertical);

    int nKm = nStraightDist / 1000 > 1 ? nStraightDist / 1000 : 1;
    for (int d = 0; d < 2; d++) {
        lMinCostByKm[d].Clear();
        for (int k = 0; k < nKm; k++)
            lMinCostByKm[d].Add(k == 0 ? 0 : MIN_COST_UNSET);
        nMaxKm[d] = 0;
    }

    int p = algo.GetEffectiveCorrectness(nStraightDist);
    fProperTerminationOverhead = double(p - 50) / 50.0 / 10.0 + 0.9;
    if (fProperTerminationOverhead < 0.9)
        fProperTerminationOverhead = 0.9;
    if (fProperTerminationOverhead > 1.0)
        fProperTerminationOverhead = 1.0;

    for (int i = 0; i < 16; i++) {
        int q = algo.nFrcPenalty;
        nFrcFactor[i] = q ? (anBaseFrcFactor[i] - 100) * q / 100 + 100 : 100;
    }

    int P = algo.GetHeuristicPercent(nStraightDist);
    int S = algo.nShortestWeight;
    int A = 100, R = nFrcFactor[4];
    if (algo.nFowMask & (1 << FOW_HIGHWAY)) {
        A = algo.nMaxSpeed;
        R = 100;
    }
    nHeuristicSpeed = (((A - 100) * (100 - S) / 100 + 100) * P) / R;
    // The estimate divides by this speed: a correctness of 0, or a simple route without
    // highways, would make it 0.
    if (nHeuristicSpeed < 1)
        nHeuristicSpeed = 1;

    FINDPATHLEVELS& levels = theFindPathLevels;
    levels.nR2ContinuationDist = 0;
    if (P < 85) {
        levels.nBaseStepThreshold = 100;
        levels.nR2StepLimit = 300;
        levels.nR2SwitchThreshold = 0;
    } else {
        levels.nBaseStepThreshold = 200;
        levels.nR2StepLimit = 1000;
        levels.nR2SwitchThreshold = 100;
    }
    if (algo.nVehicleMask & 0x20)
        levels.nR2SwitchThreshold = 1000;
    if (algo.bTiltDownHeld) {
        levels.nBaseStepThreshold = levels.nR2StepLimit = levels.nR2ContinuationDist = 10000000;
    } else if (algo.bTiltUpHeld) {
        levels.nBaseStepThreshold = 200;
        levels.nR2StepLimit = 1000;
        levels.nR2ContinuationDist = 0;
        levels.nR2SwitchThreshold = 100;
    }

    // FIXME: the known route is prepared here once known-route reuse exists.

    SeedEnd(SEEDEND_TARGET, SEEDEND_NORMAL);
    SeedEnd(SEEDEND_START, SEEDEND_NORMAL);

    nMeetSegment[0] = nMeetSegment[1] = -2;
    closest_junc[FINDPATH_FORWARD] = {gcStartPos, nStartJuncId, nStartFileId, 0, -1};
    closest_junc[FINDPATH_REVERSE] = {gcTargetPos, nTargetJuncId, nTargetFileId, 0, -1};
    nFrontDist = nStraightDist;
    nKnownRouteMeetIndex = -1;

    for (int d = 0; d < 2; d++)
        nR2Switches[d] = nR2Steps[d] = nBaseSteps[d] = nTopCost[d] = nTopBound[d] = 0;
    bContinueAfterMeeting = 1;
    nIsolationType = 0;

    listof<WAYPOINT>& lWaypoints = pAlgorithm->result.lWaypoints;
    if (nStartWaypointId >= 0 && nStartWaypointId < lWaypoints.GetCount()) {
        lWaypoints[nStartWaypointId]->bStartFailed = 0;
        lWaypoints[nStartWaypointId]->nStartRecord = -1;
    }
    if (nTargetWaypointId >= 0 && nTargetWaypointId < lWaypoints.GetCount()) {
        lWaypoints[nTargetWaypointId]->bTargetFailed = 0;
        lWaypoints[nTargetWaypointId]->nEndRecord = -1;
    }
    nForwardPerReverse = pKnownRoute ? 3 : 1;
    nStepCalls = 0;
}

// ---- Seeding --------------------------------------------------------------------------------

int FINDPATH::SeedSegmentLabels(const JUNCTIONHOLD& hold, DWORD nSegmentId, int nCost, int* pIndex)
{
    int bSeeded = 0;
    for (int i = 0; i < hold.pJunc->pRule->nConnectedSegments; i++) {
        const PATHDESC* pDesc = hold.pArea->GetPathDesc(hold.pJunc, i);
        if (pDesc->nSegmentId != nSegmentId)
            continue;
        PATHLABEL* pLabel = GetCon(hold.pNode, i);
        if (pLabel->path_cost == -1) {
            pLabel->path_cost = nCost;
            *pIndex = i;
            bSeeded = 1;
        }
    }
    return bSeeded;
}

void FINDPATH::SeedEnd(int nSide, int nMode)
{
    const ALGORITHM& algo = *pAlgorithm;
    bool bStart = nSide == SEEDEND_START;
    int nDir = bStart ? FINDPATH_FORWARD : FINDPATH_REVERSE;
    int nFile = bStart ? nStartFileId : nTargetFileId;
    DWORD nJuncId = DWORD(bStart ? nStartJuncId : nTargetJuncId);
    DWORD nJuncId2 = DWORD(bStart ? nStartJuncId2 : nTargetJuncId2);
    DWORD nSegmentId = DWORD(bStart ? nStartSegmentId : nTargetSegmentId);
    int nWaypointId = bStart ? nStartWaypointId : nTargetWaypointId;
    int nPointDistFromJunction = bStart ? nStartPointDist : nTargetPointDist;
    GEOCOORD& gcPoint = bStart ? gcStartPos : gcTargetPos;
    const WAYPOINT* pWaypoint = nWaypointId >= 0 && nWaypointId < algo.result.lWaypoints.GetCount()
                                    ? algo.result.lWaypoints[nWaypointId]
                                    : nullptr;
    int nArrivalDirection = pWaypoint ? pWaypoint->nArrivalDirection : 0;

    Log("adding start/end %d on foot %d\n  direction restriction %d\n", nSide, nMode,
        nArrivalDirection);
    JUNCTIONHOLD sj_lock;
    TakeJunction(&sj_lock, nFile, nJuncId, nDir, nullptr);
    int cost1 = 0, cost2 = -1;
    SEGMENTPROPERTIES SegmentProperties = {};
    if (nSegmentId == 0) {
        ROUTE_CHECK(nWaypointId == -1, u"nWaypointId == -1");
        gcPoint = sj_lock.pJunc->gc_Pos;
    } else {
        ROUTE_CHECK(nWaypointId != -1, u"nWaypointId!=-1");
        ROUTE_CHECK(nPointDistFromJunction >= 0, u"nPointDistFromJunction>=0");
        GetSegmentProperties(nFile, nJuncId, nSegmentId, &SegmentProperties);
        cost1 =
            SegmentCost(SegmentProperties.frc, nPointDistFromJunction, SegmentProperties.speed, 0);
    }
    ROUTE_CHECK(sj_lock.pJunc->pRule->nConnectedSegments != 0,
                u"sj_lock2.pJunc->pRule->nConnectedSegments != 0");

    if (nSegmentId != 0) {
        ROUTE_CHECK(nJuncId2 != 0, u"nJuncId2!=0");
        int nRest = SegmentProperties.length - nPointDistFromJunction;
        ROUTE_CHECK(nRest >= 0, u"SegmentProperties.length-nPointDistFromJunction>=0");
        JUNCTIONHOLD sj_lock2;
        TakeJunction(&sj_lock2, nFile, nJuncId2, nDir, sj_lock.pArea);
        const SEGMENTPROPERTIES& props = SegmentProperties;
        cost2 = SegmentCost(props.frc, nRest, props.speed, 0);
        int nConnections = sj_lock2.pJunc->pRule->nConnectedSegments;
        int i = 0;
        while (i < nConnections &&
               sj_lock2.pArea->GetPathDesc(sj_lock2.pJunc, i)->nSegmentId != nSegmentId)
            i++;
        ROUTE_CHECK(i < nConnections, u"i<sj_lock2.pJunc->pRule->nConnectedSegments");
        int b = sj_lock2.pArea->GetPathDesc(sj_lock2.pJunc, i)->GetDirection();
        PathNode segment;
        segment.Init(pGeoDB, nFile, nSegmentId);
        segment.UseArea(sj_lock2.pArea->nAreaIndex, sj_lock2.pArea);
        const SEGMENT* pSegment = segment.GetDesc();
        int A, B;
        if (nMode == SEEDEND_RELAXED) {
            A = IsSegmentAllowedRelaxed(pSegment, b ^ nDir);
            B = IsSegmentAllowedRelaxed(pSegment, b == nDir);
            cost1 = SegmentCost(props.frc, nPointDistFromJunction, props.speed, 1);
            cost2 = SegmentCost(props.frc, nRest, props.speed, 1);
        } else {
            A = IsSegmentAllowed(pSegment, b ^ nDir);
            B = IsSegmentAllowed(pSegment, b == nDir);
        }
        segment.Release();
        if (!A && !B) {
            // A point on a closed road still gets out, at walking pace.
            cost1 = SegmentCost(props.frc, nPointDistFromJunction, props.speed, 1);
            cost2 = SegmentCost(props.frc, nRest, props.speed, 1);
        } else if (!A) {
            cost1 = -1;
        } else if (!B) {
            cost2 = -1;
        } else if (!algo.bIgnoreDirections && nArrivalDirection != 0) {
            // The first start point may not be left against its direction; every later point
            // only pays for it.
            int nPenalty =
                SegmentCost(PENALTY_FRC, algo.nDirectionPenalty, DIRECTION_PENALTY_SPEED, 0);
            bool bPayOnly = !bStart || nStartWaypointId != 0;
            int& cost = (nArrivalDirection == 1) == !bStart ? cost1 : cost2;
            if (bPayOnly)
                cost += nPenalty;
            else
                cost = -1;
        }
        Log(" path cost 1=%d path cost 2=%d\n", cost1, cost2);
        if (cost2 != -1) {
            int nIndex = -1;
            if (SeedSegmentLabels(sj_lock2, nSegmentId, cost2, &nIndex)) {
                sj_lock2.pNode->nHeuristic = 0;
                sj_lock2.pNode->bReached = 1;
                PushOpen(nDir, sj_lock2.pBlock, int(nJuncId2 & 0xFFFF), nIndex);
            } else {
                sj_lock2.pNode->nHeuristic = 0;
            }
        }
        ReleaseJunction(&sj_lock2);
    }

    if (cost1 != -1) {
        int nIndex = -1, bSeeded = 0;
        if (nSegmentId == 0) {
            for (int i = 0; i < sj_lock.pJunc->pRule->nConnectedSegments; i++) {
                PATHLABEL* pLabel = GetCon(sj_lock.pNode, i);
                if (pLabel->path_cost == -1) {
                    pLabel->path_cost = 0;
                    bSeeded = 1;
                }
            }
        } else {
            bSeeded = SeedSegmentLabels(sj_lock, nSegmentId, cost1, &nIndex);
        }
        sj_lock.pNode->nHeuristic = 0;
        if (bSeeded) {
            sj_lock.pNode->bReached = 1;
            PushOpen(nDir, sj_lock.pBlock, int(nJuncId & 0xFFFF), nIndex);
        }
    }
    ReleaseJunction(&sj_lock);
}

// ---- Segments -------------------------------------------------------------------------------

void FINDPATH::GetSegmentProperties(int nFile, DWORD nJunctionId, DWORD nSegmentId,
                                    SEGMENTPROPERTIES* props)
{
    AREA* pJuncArea = pGeoDB->GetArea(nFile, nJunctionId >> 16);
    ROUTE_CHECK(pJuncArea != nullptr, u"pJuncArea");
    AREA* pSegArea = pJuncArea;
    if ((nSegmentId >> 16) != (nJunctionId >> 16)) {
        pSegArea = pGeoDB->GetArea(nFile, nSegmentId >> 16);
        ROUTE_CHECK(pSegArea != nullptr, u"pSegArea");
    }
    const JUNCTION* pJunc = pJuncArea->GetJunction(int(nJunctionId & 0xFFFF));
    int nConnections = pJunc->pRule->nConnectedSegments;
    int i = 0;
    while (i < nConnections && pJuncArea->GetPathDesc(pJunc, i)->nSegmentId != nSegmentId)
        i++;
    ROUTE_CHECK(i < nConnections, u"i<pJunc->pRule->nConnectedSegments");
    const SEGMENT* pSegment = pSegArea->GetSegment(int(nSegmentId & 0xFFFF));
    int bit = pJuncArea->GetPathDesc(pJunc, i)->GetDirection();
    props->direction = bit;
    props->length = int(pSegment->nSegmentLen);
    props->speed = pSegment->pRule->Num_SpeedLimit;
    props->allowed_fwd = IsSegmentAllowed(pSegment, bit);
    props->allowed_bwd = IsSegmentAllowed(pSegment, !bit);
    props->frc = GEODB::GetSegmentClass(pSegArea, nSegmentId, -1);
    if (props->frc > 15)
        props->frc -= 16;
    ROUTE_CHECK(props->frc >= 0 && props->frc < 16, u"props->frc>=0 && props->frc<16");
    if (pSegArea != pJuncArea)
        pGeoDB->ReleaseObject(pSegArea);
    pGeoDB->ReleaseObject(pJuncArea);
}

int FINDPATH::SegmentCost(int frc, int length, int speed, int speedCap) const
{
    const ALGORITHM& algo = *pAlgorithm;
    if (speed > algo.nMaxSpeed)
        speed = algo.nMaxSpeed;
    int S = algo.nShortestWeight;
    if (S != 0)
        speed = (S * 100 + (100 - S) * speed) / 100;
    if (speedCap != 0 && speedCap < speed)
        speed = speedCap;
    // A map speed of 0 (or 1 on a road whose speed counts at 80 %) is driven at the pace of a
    // closed road rather than dividing by zero.
    if (speed < 1)
        speed = 1;
    if (algo.nFrcPenalty != 0) {
        ROUTE_CHECK(frc >= 0 && frc < 16, u"frc>=0 && frc<16");
        length *= nFrcFactor[frc];
    } else {
        length *= 100;
    }
    return length / speed;
}

int FINDPATH::IsSegmentAllowedWith(const SEGMENT* pSegment, int nDirection, int nFowMask,
                                   int bTollTest) const
{
    const ALGORITHM& algo = *pAlgorithm;
    const SEGRULE* pRule = pSegment->pRule;
    if (pRule->nRestrictions & DWORD(algo.nVehicleMask))
        return 0;
    if (!algo.bIgnoreOneWay) {
        bool bOpen = nDirection != 0 ? (pRule->nFlags & SEGFLAG_OPEN_BACKWARD) != 0
                                     : (pRule->nFlags & SEGFLAG_OPEN_FORWARD) != 0;
        if (!bOpen)
            return 0;
    }
    if (!(DWORD(nFowMask) & (DWORD(1) << (pRule->FOW & 31))))
        return 0;
    if (bTollTest && !algo.bToll && (pRule->nFlags & SEGFLAG_TOLL))
        return 0;
    return 1;
}

int FINDPATH::IsSegmentAllowed(const SEGMENT* pSegment, int nDirection) const
{
    return IsSegmentAllowedWith(pSegment, nDirection, pAlgorithm->nFowMask, 1);
}

int FINDPATH::IsSegmentAllowedRelaxed(const SEGMENT* pSegment, int nDirection) const
{
    return IsSegmentAllowedWith(pSegment, nDirection, pAlgorithm->nRelaxedFowMask, 0);
}
