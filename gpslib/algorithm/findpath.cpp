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
// With no class penalty, no shortest weight and a maximum speed of at least 50, a direction
// penalty of 100 m costs 100 * 100 / 50 = 200 units.
static const int DIRECTION_PENALTY_SPEED = 50;
static const int MIN_COST_UNSET = 0x7FFF0000;
static const int LEVELS_UNLIMITED = 10000000;

// The open lists stay null until Init makes them, so destroying a search that was never set up
// finds nothing to delete there.
FINDPATH::FINDPATH(GEODB* pDB, ALGORITHM* pAlgo, FILE* pPathLog, int nMode)
    : pGeoDB(pDB), pAlgorithm(pAlgo), pLog(pPathLog), pAreaSlots(new AREASLOT[2 * AREASLOTS]),
      nSearchMode(nMode)
{
    for (int d = 0; d < 2; d++)
        lAreaNodes[d] = RbInit(CompareAreaNodeBlocks, nullptr);
}

// Open-list entries point into the node blocks, so the lists go before the node store that owns
// those blocks.
FINDPATH::~FINDPATH()
{
    DeleteOpenLists();
    FreeNodeStore();
    delete pKnownRoute;
    pKnownRoute = nullptr;
    // An occupied slot owns one reference to its area; it has to be given back or the area would
    // stay referenced after the search is gone.
    for (int i = 0; i < 2 * AREASLOTS; i++) {
        if (pAreaSlots[i].pArea)
            pGeoDB->ReleaseObject(pAreaSlots[i].pArea);
    }
    delete[] pAreaSlots;
}

// Nulling the pointers makes this repeatable: Init calls it before making new lists and the
// destructor calls it again.
void FINDPATH::DeleteOpenLists()
{
    for (int d = 0; d < 2; d++) {
        delete pOpen[d];
        pOpen[d] = nullptr;
    }
}

void FINDPATH::Log(const char* szFormat, ...) const
{
    // Without a path log nothing is formatted, though callers still evaluate their arguments.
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
    nRunningFindPaths++;
    ResetFindPathStatistics();
    bSearchStarted = 1;
    ApplySearchMode();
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
        pOpen[d] = new OPENLIST();
    }
    nBestCost = -1;
    // The order matters: the distance feeds both the cost constants and the heuristic percentage,
    // and seeding needs the class factors and the speed rules ready before it calls SegmentCost.
    MeasureStraightDistance();
    SetCostConstants();
    SetLevelLimits(pAlgorithm->GetHeuristicPercent(nStraightDist));
    if (pKnownRoute)
        InitPerfectRouteInfo();
    SeedEnd(SEEDEND_TARGET, SEEDEND_NORMAL);
    SeedEnd(SEEDEND_START, SEEDEND_NORMAL);
    // Comes after seeding because SeedEnd moves the position of a point without a segment onto its
    // junction, and the fronts copy those positions.
    ResetFronts();
    MarkWaypointsUnfailed();
    nForwardPerReverse = pKnownRoute ? 3 : 1;
    nStepCalls = 0;
}

// Both projections centre on the midpoint of the two points; one km-list entry per whole
// kilometre between them, at least one.
void FINDPATH::MeasureStraightDistance()
{
    // Half the difference is added to the target: a start of 300 and a target of 100 give 200 / 2
    // + 100 = 200.
    int32_t x = (gcStartPos.gpHorizontal - gcTargetPos.gpHorizontal) / 2 + gcTargetPos.gpHorizontal;
    int32_t y = (gcStartPos.gpVertical - gcTargetPos.gpVertical) / 2 + gcTargetPos.gpVertical;
    projMid.SetOrigin(x, y);
    projDist.SetOrigin(x, y);
    nStraightDist = projDist.Distance(gcStartPos.gpHorizontal, gcStartPos.gpVertical,
                                      gcTargetPos.gpHorizontal, gcTargetPos.gpVertical);
    // 12,700 m gives 12 entries; 800 m divides to 0 and is raised to 1, so entry 0 exists even
    // when the points coincide.
    int nKm = nStraightDist / 1000 > 1 ? nStraightDist / 1000 : 1;
    for (int d = 0; d < 2; d++) {
        lMinCostByKm[d].Clear();
        // Entry 0 starts at 0, the cost at the direction's own origin; the rest start at a huge
        // value that a real cost can undercut. 3,400 m gives 0, unset, unset.
        for (int k = 0; k < nKm; k++)
            lMinCostByKm[d].Add(k == 0 ? 0 : MIN_COST_UNSET);
        nMaxKm[d] = 0;
    }
}

// The stop margin, the road-class factors and the estimate's speed.
void FINDPATH::SetCostConstants()
{
    const ALGORITHM& algo = *pAlgorithm;
    int p = algo.GetEffectiveCorrectness(nStraightDist);
    // Maps a correctness of 50 to 0.9, 75 to 0.95 and 100 to 1.0; values outside that range are
    // clamped to its ends.
    fProperTerminationOverhead = double(p - 50) / 50.0 / 10.0 + 0.9;
    if (fProperTerminationOverhead < 0.9)
        fProperTerminationOverhead = 0.9;
    if (fProperTerminationOverhead > 1.0)
        fProperTerminationOverhead = 1.0;

    int q = algo.nFrcPenalty;
    // Only the surcharge above 100 is scaled by the penalty: a base of 150 with a penalty of 50
    // gives 50 * 50 / 100 + 100 = 125. A penalty of 0 makes every class 100.
    for (int i = 0; i < 16; i++)
        nFrcFactor[i] = q ? (anBaseFrcFactor[i] - 100) * q / 100 + 100 : 100;

    int P = algo.GetHeuristicPercent(nStraightDist);
    int S = algo.nShortestWeight;
    // Read after the loop above, which has just computed the factor; class 4 is the first whose
    // base factor exceeds 100.
    int A = 100, R = nFrcFactor[4];
    if (algo.nFowMask & (1 << FOW_HIGHWAY)) {
        A = algo.nMaxSpeed;
        R = 100;
    }
    // Blends the speed towards 100 by the shortest weight, as SegmentCost does, then scales it by
    // the heuristic percentage. A = 130, S = 0, P = 80, R = 100 gives 130 * 80 / 100 = 104; with S
    // = 100 the blend is 100 whatever A is. A higher result lowers the estimate and so widens the
    // search.
    nHeuristicSpeed = (((A - 100) * (100 - S) / 100 + 100) * P) / R;
    // The estimate divides by this speed: a correctness of 0, or a simple route without
    // highways, would make it 0.
    if (nHeuristicSpeed < 1)
        nHeuristicSpeed = 1;
}

// How far the expansion keeps to the base level; the held-key switches lift or narrow it.
void FINDPATH::SetLevelLimits(int nHeuristicPercent)
{
    const ALGORITHM& algo = *pAlgorithm;
    // The limits are one process-wide record, so the search set up last decides them for any other
    // still under way.
    FINDPATHLEVELS& levels = theFindPathLevels;
    levels.nR2ContinuationDist = 0;
    if (nHeuristicPercent < 85) {
        levels.nBaseStepThreshold = 100;
        levels.nR2StepLimit = 300;
        levels.nR2SwitchThreshold = 0;
    } else {
        levels.nBaseStepThreshold = 200;
        levels.nR2StepLimit = 1000;
        levels.nR2SwitchThreshold = 100;
    }
    // Overrides the threshold chosen by percentage. It survives the tilt-down case below, which
    // leaves this field alone, but the tilt-up case sets it back to 100.
    if (algo.nVehicleMask & 0x20)
        levels.nR2SwitchThreshold = 1000;
    // Tilt down wins when both are held. Tilt up applies the limits of the 85-and-above case
    // whatever the percentage was.
    if (algo.bTiltDownHeld) {
        levels.nBaseStepThreshold = levels.nR2StepLimit = levels.nR2ContinuationDist =
            LEVELS_UNLIMITED;
    } else if (algo.bTiltUpHeld) {
        levels.nBaseStepThreshold = 200;
        levels.nR2StepLimit = 1000;
        levels.nR2ContinuationDist = 0;
        levels.nR2SwitchThreshold = 100;
    }
}

void FINDPATH::ResetFronts()
{
    // -2 stays distinct from -1, which as a label index stands for a route point lying on the
    // junction.
    nMeetSegment[0] = nMeetSegment[1] = -2;
    // The values follow the field order of CLOSESTJUNC: position, junction, file, cost, label
    // index. The final -1 says that nothing has been expanded yet.
    closest_junc[FINDPATH_FORWARD] = {gcStartPos, nStartJuncId, nStartFileId, 0, -1};
    closest_junc[FINDPATH_REVERSE] = {gcTargetPos, nTargetJuncId, nTargetFileId, 0, -1};
    // Before any expansion the two fronts are the route points themselves, so their gap is the
    // straight distance.
    nFrontDist = nStraightDist;
    nKnownRouteMeetIndex = -1;
    for (int d = 0; d < 2; d++)
        nR2Switches[d] = nR2Steps[d] = nBaseSteps[d] = nTopCost[d] = nTopBound[d] = 0;
    bContinueAfterMeeting = 1;
    nIsolationType = 0;
}

void FINDPATH::MarkWaypointsUnfailed()
{
    listof<WAYPOINT>& lWaypoints = pAlgorithm->result.lWaypoints;
    // The range test also covers -1, the id of a point without a waypoint.
    if (nStartWaypointId >= 0 && nStartWaypointId < lWaypoints.GetCount()) {
        lWaypoints[nStartWaypointId]->bStartFailed = 0;
        lWaypoints[nStartWaypointId]->nStartRecord = -1;
    }
    if (nTargetWaypointId >= 0 && nTargetWaypointId < lWaypoints.GetCount()) {
        lWaypoints[nTargetWaypointId]->bTargetFailed = 0;
        lWaypoints[nTargetWaypointId]->nEndRecord = -1;
    }
}

// ---- Seeding --------------------------------------------------------------------------------

// One route point as its side's fields give it.
struct SEEDPOINT {
    bool bStart;
    int nDir;
    int nFile;
    DWORD nJuncId, nJuncId2, nSegmentId;
    int nWaypointId;
    // Metres along the segment from nJuncId; the rest of the segment's length leads to nJuncId2.
    int nPointDistFromJunction;
    // Points at the search's own start or target position, so that seeding can correct it in
    // place.
    GEOCOORD* pPos;
    int nArrivalDirection; // the waypoint's direction restriction; 0 without a waypoint
};

SEEDPOINT FINDPATH::GetSeedPoint(int nSide)
{
    SEEDPOINT pt;
    pt.bStart = nSide == SEEDEND_START;
    // Side and direction numbers run opposite ways: SEEDEND_START is 1 but its search direction is
    // 0, so one must not be used for the other.
    pt.nDir = pt.bStart ? FINDPATH_FORWARD : FINDPATH_REVERSE;
    pt.nFile = pt.bStart ? nStartFileId : nTargetFileId;
    pt.nJuncId = DWORD(pt.bStart ? nStartJuncId : nTargetJuncId);
    pt.nJuncId2 = DWORD(pt.bStart ? nStartJuncId2 : nTargetJuncId2);
    pt.nSegmentId = DWORD(pt.bStart ? nStartSegmentId : nTargetSegmentId);
    pt.nWaypointId = pt.bStart ? nStartWaypointId : nTargetWaypointId;
    pt.nPointDistFromJunction = pt.bStart ? nStartPointDist : nTargetPointDist;
    pt.pPos = pt.bStart ? &gcStartPos : &gcTargetPos;
    const listof<WAYPOINT>& lWaypoints = pAlgorithm->result.lWaypoints;
    pt.nArrivalDirection = pt.nWaypointId >= 0 && pt.nWaypointId < lWaypoints.GetCount()
                               ? lWaypoints[pt.nWaypointId]->nArrivalDirection
                               : 0;
    return pt;
}

int FINDPATH::SeedSegmentLabels(const JUNCTIONHOLD& hold, DWORD nSegmentId, int nCost, int* pIndex)
{
    int bSeeded = 0;
    // Goes on after a match, since a segment that loops back to its junction can be connected
    // there twice. With two labels seeded, the index reported is the last one.
    for (int i = 0; i < hold.pJunc->pRule->nConnectedSegments; i++) {
        const PATHDESC* pDesc = hold.pArea->GetPathDesc(hold.pJunc, i);
        if (pDesc->nSegmentId != nSegmentId)
            continue;
        PATHLABEL* pLabel = GetCon(hold.pNode, i);
        // A label that already has a cost keeps it, even if the new one is lower, so a repeated
        // seeding leaves earlier work alone.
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
    SEEDPOINT pt = GetSeedPoint(nSide);
    Log("adding start/end %d on foot %d\n  direction restriction %d\n", nSide, nMode,
        pt.nArrivalDirection);
    JUNCTIONHOLD sj_lock;
    TakeJunction(&sj_lock, pt.nFile, pt.nJuncId, pt.nDir, nullptr);
    int cost1 = 0;
    // Segment 0 means the point is the junction itself: it has no waypoint, and its position is
    // taken over from the map.
    if (pt.nSegmentId == 0) {
        ROUTE_CHECK(pt.nWaypointId == -1, u"nWaypointId == -1");
        *pt.pPos = sj_lock.pJunc->gc_Pos;
    }
    ROUTE_CHECK(sj_lock.pJunc->pRule->nConnectedSegments != 0,
                u"sj_lock2.pJunc->pRule->nConnectedSegments != 0");
    // The far junction is seeded first; the answer is the cost for the junction held here, or -1
    // to leave it unseeded. The held area serves as the look-up hint.
    if (pt.nSegmentId != 0)
        cost1 = SeedFarEnd(pt, nMode, sj_lock.pArea);

    if (cost1 != -1) {
        int nIndex = -1, bSeeded = 0;
        if (pt.nSegmentId == 0) {
            // From a point on the junction every connection is open at no cost. One queue entry
            // with index -1 then stands for all these labels.
            for (int i = 0; i < sj_lock.pJunc->pRule->nConnectedSegments; i++) {
                PATHLABEL* pLabel = GetCon(sj_lock.pNode, i);
                if (pLabel->path_cost == -1) {
                    pLabel->path_cost = 0;
                    bSeeded = 1;
                }
            }
        } else {
            bSeeded = SeedSegmentLabels(sj_lock, pt.nSegmentId, cost1, &nIndex);
        }
        // Must be set before PushOpen, because an entry's key is the label's cost plus this
        // estimate. With 0, seeds are ordered by cost alone.
        sj_lock.pNode->nHeuristic = 0;
        // If all labels concerned had costs already, nothing is queued, which avoids a second
        // entry for the same junction.
        if (bSeeded) {
            sj_lock.pNode->bReached = 1;
            // The low 16 bits of a junction id are its index in the area, the high 16 bits the
            // area: 0x00030012 is junction 18 of area 3.
            PushOpen(pt.nDir, sj_lock.pBlock, int(pt.nJuncId & 0xFFFF), nIndex);
        }
    }
    ReleaseJunction(&sj_lock);
}

// A point on a segment: decides which ways it may be left, seeds the segment's second junction
// and answers the cost of the way to the first one (-1 when it is closed).
int FINDPATH::SeedFarEnd(const SEEDPOINT& pt, int nMode, AREA* pHintArea)
{
    const ALGORITHM& algo = *pAlgorithm;
    ROUTE_CHECK(pt.nWaypointId != -1, u"nWaypointId!=-1");
    ROUTE_CHECK(pt.nPointDistFromJunction >= 0, u"nPointDistFromJunction>=0");
    SEGMENTPROPERTIES props;
    GetSegmentProperties(pt.nFile, pt.nJuncId, pt.nSegmentId, &props);
    int nNear = pt.nPointDistFromJunction;
    // 300 m at speed 60 cost 300 * 100 / 60 = 500 units when no class penalty, shortest weight or
    // lower maximum speed applies.
    int cost1 = SegmentCost(props.frc, nNear, props.speed, 0);
    ROUTE_CHECK(pt.nJuncId2 != 0, u"nJuncId2!=0");
    // A 1,000 m segment with the point 300 m from junction 1 leaves 700 m to junction 2; a
    // negative rest means the point does not fit the segment.
    int nFar = props.length - nNear;
    ROUTE_CHECK(nFar >= 0, u"SegmentProperties.length-nPointDistFromJunction>=0");
    JUNCTIONHOLD sj_lock2;
    TakeJunction(&sj_lock2, pt.nFile, pt.nJuncId2, pt.nDir, pHintArea);
    int cost2 = SegmentCost(props.frc, nFar, props.speed, 0);
    int nConnections = sj_lock2.pJunc->pRule->nConnectedSegments;
    int i = 0;
    while (i < nConnections &&
           sj_lock2.pArea->GetPathDesc(sj_lock2.pJunc, i)->nSegmentId != pt.nSegmentId)
        i++;
    ROUTE_CHECK(i < nConnections, u"i<sj_lock2.pJunc->pRule->nConnectedSegments");
    // 1 when leaving junction 2 along the segment runs against its stored direction, which puts
    // junction 2 at the segment's end.
    int b = sj_lock2.pArea->GetPathDesc(sj_lock2.pJunc, i)->GetDirection();

    // A leaves the point towards junction 1, B towards junction 2.
    PathNode segment;
    segment.Init(pGeoDB, pt.nFile, pt.nSegmentId);
    segment.UseArea(sj_lock2.pArea->nAreaIndex, sj_lock2.pArea);
    const SEGMENT* pSegment = segment.GetDesc();
    int A, B;
    // With b = 1 in the forward search, A asks for direction 1 (driven backwards to junction 1)
    // and B for direction 0. The reverse search flips both, because there the vehicle drives from
    // the junction to the point.
    if (nMode == SEEDEND_RELAXED) {
        A = IsSegmentAllowedRelaxed(pSegment, b ^ pt.nDir);
        B = IsSegmentAllowedRelaxed(pSegment, b == pt.nDir);
    } else {
        A = IsSegmentAllowed(pSegment, b ^ pt.nDir);
        B = IsSegmentAllowed(pSegment, b == pt.nDir);
    }
    // Released only now, since pSegment was obtained through it and both permission tests read it.
    segment.Release();
    if (nMode == SEEDEND_RELAXED || (!A && !B)) {
        // A point on a closed road still gets out, at walking pace.
        cost1 = SegmentCost(props.frc, nNear, props.speed, 1);
        // The cap of 1 makes 100 m cost 10,000 units before any class factor, so such a way out
        // loses to nearly any ordinary road.
        cost2 = SegmentCost(props.frc, nFar, props.speed, 1);
    }
    // If neither way is allowed, no branch here applies: both costs stay and the point is seeded
    // at both junctions.
    if (A && !B) {
        cost2 = -1;
    } else if (B && !A) {
        cost1 = -1;
    } else if (A && B && !algo.bIgnoreDirections && pt.nArrivalDirection != 0) {
        // The first start point may not be left against its direction; every later point
        // only pays for it.
        int nPenalty = SegmentCost(PENALTY_FRC, algo.nDirectionPenalty, DIRECTION_PENALTY_SPEED, 0);
        // A start at waypoint 0 loses the way against its direction altogether; elsewhere a cost
        // of 500 with a penalty of 200 becomes 700.
        bool bPayOnly = !pt.bStart || nStartWaypointId != 0;
        // Picks the way that runs against the restriction. For direction 1 that is cost2 at a
        // start, leaving towards junction 2, and cost1 at a target, arriving from junction 1;
        // other nonzero values swap the two.
        int& cost = (pt.nArrivalDirection == 1) == !pt.bStart ? cost1 : cost2;
        cost = bPayOnly ? cost + nPenalty : -1;
    }
    Log(" path cost 1=%d path cost 2=%d\n", cost1, cost2);
    if (cost2 != -1) {
        int nIndex = -1;
        int bSeeded = SeedSegmentLabels(sj_lock2, pt.nSegmentId, cost2, &nIndex);
        sj_lock2.pNode->nHeuristic = 0;
        if (bSeeded) {
            sj_lock2.pNode->bReached = 1;
            PushOpen(pt.nDir, sj_lock2.pBlock, int(pt.nJuncId2 & 0xFFFF), nIndex);
        }
    }
    ReleaseJunction(&sj_lock2);
    return cost1;
}

// ---- Segments -------------------------------------------------------------------------------

void FINDPATH::GetSegmentProperties(int nFile, DWORD nJunctionId, DWORD nSegmentId,
                                    SEGMENTPROPERTIES* props)
{
    AREA* pJuncArea = pGeoDB->GetArea(nFile, nJunctionId >> 16);
    ROUTE_CHECK(pJuncArea != nullptr, u"pJuncArea");
    AREA* pSegArea = pJuncArea;
    // A segment may be stored in another area than its junction; only then is a second area
    // reference taken.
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
    // Forward here means leaving the given junction, not the segment's stored direction; the
    // direction bit translates between them.
    props->allowed_fwd = IsSegmentAllowed(pSegment, bit);
    props->allowed_bwd = IsSegmentAllowed(pSegment, !bit);
    props->frc = GEODB::GetSegmentClass(pSegArea, nSegmentId, -1);
    // Folds classes 16 to 31 onto 0 to 15, so 18 becomes 2; anything still outside fails the
    // check, as the factor table has 16 entries.
    if (props->frc > 15)
        props->frc -= 16;
    ROUTE_CHECK(props->frc >= 0 && props->frc < 16, u"props->frc>=0 && props->frc<16");
    // Mirrors the fetch above: when both pointers name one area, only one reference was taken and
    // a second release would be one too many.
    if (pSegArea != pJuncArea)
        pGeoDB->ReleaseObject(pSegArea);
    pGeoDB->ReleaseObject(pJuncArea);
}

int FINDPATH::IsSegmentAllowedRelaxed(const SEGMENT* pSegment, int nDirection) const
{
    // Relaxing swaps in the wider-purpose road mask and skips the toll test; vehicle restrictions
    // and one-way rules still apply.
    return IsSegmentAllowedWith(pSegment, nDirection, pAlgorithm->nRelaxedFowMask, 0);
}
