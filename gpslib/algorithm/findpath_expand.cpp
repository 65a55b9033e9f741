// The expansion of one label of the route search: meetings with the other direction, the
// fronts and the distance table, the switch up to the R2 level, pruning by area class, and
// the cost model of every connection (segment cost, traffic weight, U-turns, roundabout
// entries, resident-only roads, banned turns, avoided roads, the relaxed retry passes).
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"

#include <cstdint>
#include <cstdlib>

// Penalties are lengths driven at these speeds through the segment cost rule.
static const int EXPAND_PENALTY_FRC = 8;
static const int UTURN_PENALTY_SPEED = 50;
static const int ROUNDABOUT_PENALTY_LENGTH = 20;
static const int ROUNDABOUT_PENALTY_SPEED = 36;
// U-turns are only made on roads at least this long.
static const int UTURN_MIN_LENGTH = 31;
// The speed caps of the relaxed passes: a closed road at walking pace, an open one slowly.
static const int RELAXED_CLOSED_SPEED = 1;
static const int RELAXED_OPEN_SPEED = 5;
static const int EXPAND_FOW_ROUNDABOUT = 4;
static const int EXPAND_FOW_RESIDENT = 8;
static const int EXPAND_FOW_SLOW = 6; // its speed counts at 80 %
static const DWORD RESTRICTION_RESIDENTS = 0x10;
// Level pruning, metres from the nearer end point.
static const int PRUNE_CLASS3_DIST = 3000;
static const int PRUNE_CLASS23_DIST = 50000;
static const int PRUNE_R2_DIST = 300000;
static const int PRUNE_R2_MAX_CATEGORY = 21;
static const int R2_TWIN_MAX_OFFSET = 100;

static int IsResidentOnly(const SEGMENT* pSeg)
{
    return (pSeg->pRule->nRestrictions & RESTRICTION_RESIDENTS) ||
           pSeg->pRule->FOW == EXPAND_FOW_RESIDENT;
}

// The slot of a segment at a held junction: its label index there; the connection count when
// the segment does not meet it. The range of connections is checked once, not per slot.
static inline int SlotAt(const JUNCTIONHOLD& hold, DWORD nSegment)
{
    int n = hold.pJunc->pRule->nConnectedSegments;
    if (n <= 0)
        return n;
    const PATHDESC* pFirst = hold.pArea->GetPathDesc(hold.pJunc, 0);
    hold.pArea->GetPathDesc(hold.pJunc, n - 1); // the look-up of the last checks the range
    int j = 0;
    while (j < n && pFirst[j].nSegmentId != nSegment)
        j++;
    return j;
}

static int RoutingSpeed(const SEGMENT* pSeg)
{
    int speed = pSeg->pRule->Num_SpeedLimit;
    return pSeg->pRule->FOW == EXPAND_FOW_SLOW ? speed * 80 / 100 : speed;
}

int FINDPATH::IsTurnProhibited(const AREA* pArea, const JUNCTION* pJunc, int nFrom, int nTo)
{
    int n = pJunc->pRule->GetProhibitedCount();
    for (int i = 0; i < n; i++) {
        const PROHIBITEDMANUEVER* pm = pArea->GetProhibitedManuever(pJunc, i);
        if (pm->nIndexFrom == nFrom && pm->nIndexTo == nTo)
            return 1;
    }
    return 0;
}

int FINDPATH::GetAreaClass(int nFile, DWORD nAreaId) const
{
    DECODEHELPER* pHelper = pGeoDB->GetDecodeHelper(nFile);
    ROUTE_CHECK(pHelper != nullptr, u"pDecodeHelper");
    int c = pHelper->GetAreaClass(nAreaId);
    pGeoDB->ReleaseObject(pHelper);
    return c;
}

void FINDPATH::NewBest(int nTotal)
{
    nBestCost = nTotal;
    nStopAt = int(nTotal * fProperTerminationOverhead);
    if (theFindPathStatistics.nFirstMeetStep == -1)
        theFindPathStatistics.nFirstMeetStep = theFindPathStatistics.nTotalSteps;
}

int FINDPATH::IsRoundaboutConnection(const JUNCTIONHOLD& hold, DECODEHELPER* pHelper, int nFile,
                                     int nIndex)
{
    PathNode seg;
    seg.Init(pGeoDB, nFile, hold.pArea->GetPathDesc(hold.pJunc, nIndex)->nSegmentId, pHelper);
    seg.UseArea(hold.pArea->nAreaIndex, hold.pArea);
    int bRoundabout = seg.GetDesc()->pRule->FOW == EXPAND_FOW_ROUNDABOUT;
    seg.Release();
    return bRoundabout;
}

int FINDPATH::MeetAllowed(const JUNCTIONHOLD& hold, DECODEHELPER* pHelper, int nFile, int nPass,
                          int fwdIdx, int revIdx, int* pTotal)
{
    const ALGORITHM& algo = *pAlgorithm;
    const AREA* pArea = hold.pArea;
    const JUNCTION* pJunc = hold.pJunc;
    const int nConns = pJunc->pRule->nConnectedSegments;
    const int bRules = !algo.bNoManoeuvreRules;
    int bProhibit = 0;
    if (fwdIdx == revIdx) {
        bProhibit = 1;
        if (nPass == 2 || !bRules) {
            bProhibit = 0;
        } else if (fwdIdx >= 0 && fwdIdx < nConns) {
            DWORD nSeg = pArea->GetPathDesc(pJunc, fwdIdx)->nSegmentId;
            PathNode seg;
            seg.Init(pGeoDB, nFile, nSeg, pHelper);
            seg.UseArea(pArea->nAreaIndex, hold.pArea);
            const SEGMENT* pSeg = seg.GetDesc();
            if ((pSeg->pRule->nFlags & SEGFLAG_UTURN) && pSeg->nSegmentLen > 30)
                bProhibit = 0;
            seg.Release();
            if (nPass == 0 && !algo.bUTurn)
                bProhibit = 1;
        }
        if (!bProhibit)
            *pTotal += SegmentCost(EXPAND_PENALTY_FRC, algo.nUTurnPenalty, UTURN_PENALTY_SPEED, 0);
        Log("has to u-turn, prohibit=%d\n", bProhibit);
    }
    if (!bProhibit && bRules && nPass != 2 && fwdIdx >= 0 && revIdx >= 0 &&
        IsTurnProhibited(pArea, pJunc, fwdIdx, revIdx)) {
        bProhibit = 1;
        Log("turn prohibited\n");
    }
    // Neither half has charged the move made here: entering a roundabout at the meeting
    // costs what it costs anywhere else.
    if (!bProhibit && algo.nShortestWeight != 100 && revIdx >= 0 && revIdx < nConns &&
        IsRoundaboutConnection(hold, pHelper, nFile, revIdx) &&
        !(fwdIdx >= 0 && fwdIdx < nConns && IsRoundaboutConnection(hold, pHelper, nFile, fwdIdx))) {
        *pTotal +=
            SegmentCost(EXPAND_PENALTY_FRC, ROUNDABOUT_PENALTY_LENGTH, ROUNDABOUT_PENALTY_SPEED, 0);
        Log(" * meeting enters roundabout\n");
    }
    return !bProhibit;
}

int FINDPATH::Expand(int nFile, DWORD nJunctionId, int segIndex, int nDir, int nPass)
{
    const ALGORITHM& algo = *pAlgorithm;
    FINDPATHSTATISTICS& stats = theFindPathStatistics;
    stats.anExpansions[nDir]++;
    DECODEHELPER* pHelper = TakeDecodeHelper(nFile);
    ROUTE_CHECK(pHelper != nullptr, u"pDecodeHelper");
    JUNCTIONHOLD junc_lock;
    TakeJunction(&junc_lock, nFile, nJunctionId, nDir, nullptr);
    const JUNCTION* pJunc = junc_lock.pJunc;
    const AREA* pArea = junc_lock.pArea;
    JUNCTIONNODE* pNode = junc_lock.pNode;
    const int nConns = pJunc->pRule->nConnectedSegments;
    const int bBorder = pJunc->pRule->IsBorderJunction();
    const int nLabels = nConns + (bBorder ? 1 : 0);
    ROUTE_CHECK(segIndex < nConns || (segIndex == nConns && bBorder),
                u"segment_from_index < junc_pJunc->pRule->nConnectedSegments || "
                u"(segment_from_index == junc_pJunc->pRule->nConnectedSegments && "
                u"junc_pJunc->pRule->b_IsBorderJunction)");
    const int safe_segment_from_index = segIndex < 0 ? 0 : segIndex;
    // A junction's labels are one range of the pool: read from its first one on.
    PATHLABEL* const pLabels = GetCon(pNode, 0);
    PATHLABEL* pFrom = pLabels + safe_segment_from_index;
    const int g = pFrom->path_cost;
    const int bRules = !algo.bNoManoeuvreRules;
    // Most junctions ban no turn: their lists are not searched.
    const int bBans = pJunc->pRule->GetProhibitedCount() > 0;
    auto Done = [&](int nResult) {
        ReleaseJunction(&junc_lock);
        pGeoDB->ReleaseObject(pHelper);
        return nResult;
    };
    auto ClearTransient = [&]() {
        for (int k = 0; k < nLabels; k++) {
            PATHLABEL* p = pLabels + k;
            if (p->visited == PATHLABEL_TRANSIENT)
                p->visited = PATHLABEL_OPEN;
        }
    };

    // Distances from both end points.
    const GEOCOORD& gcOwn = nDir == FINDPATH_FORWARD ? gcStartPos : gcTargetPos;
    const GEOCOORD& gcOther = nDir == FINDPATH_FORWARD ? gcTargetPos : gcStartPos;
    const GEOCOORD& gcJunc = pJunc->gc_Pos;
    int dOwn = Metres(gcJunc.gpHorizontal, gcJunc.gpVertical, gcOwn.gpHorizontal, gcOwn.gpVertical);

    // The least cost this direction needed to get k km from its origin.
    valuelistof<int>& lKm = lMinCostByKm[nDir];
    int k = dOwn / 1000;
    if (k < lKm.GetCount() && g < lKm[k]) {
        lKm[k] = g;
        if (nMaxKm[nDir] < k)
            nMaxKm[nDir] = k;
        for (int i = k - 1; i >= 0 && lKm[i] > g; i--)
            lKm[i] = g;
    }

    ROUTE_CHECK(pFrom->visited != PATHLABEL_TRANSIENT,
                u"area_junc->GetCon(safe_segment_from_index)->visited!=3");
    if (pFrom->visited == PATHLABEL_IRRELEVANT) {
        if (pLog)
            Log("irrelevant direction\n");
        stats.nIrrelevant++;
        return Done(1);
    }
    // The other end's distance only counts for a label that is expanded.
    int dOther =
        Metres(gcJunc.gpHorizontal, gcJunc.gpVertical, gcOther.gpHorizontal, gcOther.gpVertical);
    int d = dOwn < dOther ? dOwn : dOther;

    // Meeting with the other direction (its rules: MeetAllowed).
    const int nJuncIndex = int(nJunctionId & 0xFFFF);

    AREANODEBLOCK* pOtherBlock = junc_lock.pBlock->pTwin;
    if (pOtherBlock && pOtherBlock->pJunctions &&
        pOtherBlock->pJunctions[nJuncIndex].ConnectionInited()) {
        const JUNCTIONNODE* pRev = &pOtherBlock->pJunctions[nJuncIndex];
        if (pLog)
            Log("rev junction found\n");
        int bExpandedMeeting = 0;
        const PATHLABEL* pRevLabels = GetCon(pRev, 0);
        for (int e = 0; e < nLabels; e++) {
            const PATHLABEL* pE = pRevLabels + e;
            if (pE->path_cost == -1)
                continue;
            int total = g + pE->path_cost;
            if (pLog)
                Log("rev junction (%d) inited, vis=%d, cost %d+%d=%d best so far %d, rev dist %d\n",
                    e, int(pE->visited), g, int(pE->path_cost), total, nBestCost, dOther);
            int fwdIdx = nDir == 0 ? segIndex : e;
            int revIdx = nDir == 0 ? e : segIndex;
            if (!MeetAllowed(junc_lock, pHelper, nFile, nPass, fwdIdx, revIdx, &total))
                continue;
            if (pE->visited == PATHLABEL_EXPANDED)
                bExpandedMeeting = 1;
            if (nDir == 1 && pE->prev_segment == PATHLABEL_KNOWN_ROUTE) {
                Log("reverse found perfect path as well\n");
            } else if (nBestCost == -1 || total < nBestCost) {
                Log("new best: %d\n", total);
                NewBest(total);
                nMeetJuncId = int(nJunctionId);
                nMeetFileId = nFile;
                nKnownRouteMeetIndex = -1;
                nMeetingAtR2Switch = -1;
                nMeetSegment[0] = fwdIdx;
                nMeetSegment[1] = revIdx;
            }
        }
        if (pLog)
            Log("Current best %d, stop at %d, min %d or %d\n", nBestCost, nStopAt, nMinTopCost,
                nMinTopBound);
        if (bExpandedMeeting) {
            pFrom->visited = PATHLABEL_EXPANDED;
            return Done(1);
        }
    }

    // The segment this label arrived by.
    DWORD nArrivingSeg = 0;
    if (segIndex >= 0 && segIndex < nConns)
        nArrivingSeg = pArea->GetPathDesc(pJunc, segIndex)->nSegmentId;
    if (nDir == FINDPATH_FORWARD && pKnownRoute && (pNode->nMarks & JUNCMARK_KNOWN_ROUTE) &&
        nArrivingSeg != 0) {
        const KNOWNROUTEJUNCTION* pKnown = FindKnownRouteJunction(nFile, nJunctionId, nArrivingSeg);
        if (pKnown) {
            int c = pKnown->nRemainingCost;
            int total = c + g;
            Log("Found perfect route, cost %d, cost so far %d, total %d\n", c, g, total);
            if (nBestCost == -1 || total < nBestCost) {
                int m = pKnown->nEntry;
                nMeetJuncId = int(nJunctionId);
                nMeetFileId = nFile;
                nMeetingAtR2Switch = -1;
                nKnownRouteMeetIndex = m;
                nKnownRouteCostOffset = g - pKnownRoute->lCosts[m].nCost;
                if (nKnownRouteMaxIndex < m)
                    nKnownRouteMaxIndex = m;
                NewBest(total);
                nKnownRouteStopAt = 2 * g;
                // While the way to the known route is short beside what remains of it, the
                // walk along it may run on without the early stop.
                int base = KnownSegmentCost(nFile, nJunctionId, nArrivingSeg, 0);
                if (g < base || c < base)
                    base = 0;
                if (int64_t(g - base) * 20 > c - base) {
                    nKnownRouteStopAt = -1;
                    nForwardPerReverse = 1;
                    Log("base_cost(%d)*N (%d) > route_cost (%d)\n", base, (g - base) * 20,
                        c - base);
                }
                Log("perfect-route new best: %d stop at %d\n", nBestCost, nKnownRouteStopAt);
                nMeetSegment[0] = segIndex;
            }
            pFrom->visited = PATHLABEL_EXPANDED;
            return Done(1);
        }
    }

    // The two fronts.
    const GEOCOORD& gcFront = closest_junc[1 - nDir].gcPos;
    int dFront =
        Metres(gcJunc.gpHorizontal, gcJunc.gpVertical, gcFront.gpHorizontal, gcFront.gpVertical);
    if (dFront < nFrontDist || closest_junc[nDir].nSegIndex == -1) {
        closest_junc[nDir] = {gcJunc, int(nJunctionId), nFile, g, segIndex};
        nFrontDist = dFront;
        if (nStraightDist != 0)
            pAlgorithm->nProgress = int(1000 - int64_t(nFrontDist) * 1000 / nStraightDist);
    }

    // Expanded; every other arrival not yet expanded is marked transiently, to be kept only
    // when some move of it is not covered by this one.
    if (segIndex == -1) {
        for (int i = 0; i < nLabels; i++)
            pLabels[i].visited = PATHLABEL_EXPANDED;
    } else {
        if (pLog)
            Log("Marking visible from %d -> 1, prev segment %d r2 %d border %d\n", segIndex,
                int(pFrom->prev_segment), int(pFrom->r2), int(pFrom->border));
        pFrom->visited = PATHLABEL_EXPANDED;
    }
    for (int i = 0; i < nLabels; i++) {
        PATHLABEL* p = pLabels + i;
        if (p->visited == PATHLABEL_OPEN)
            p->visited = PATHLABEL_TRANSIENT;
    }

    // The level.
    const int c = pHelper->GetAreaClass(pArea->nAreaIndex);
    const FINDPATHLEVELS& levels = theFindPathLevels;
    if (pJunc->pRule->HasR2Pair() && c <= 3 && nArrivingSeg != 0) {
        int cont = nBaseSteps[nDir] > levels.nBaseStepThreshold &&
                   nR2Switches[nDir] > levels.nR2SwitchThreshold && d > levels.nR2ContinuationDist;
        if (pLog)
            Log(" r2 pair %d, cont %d\n", int(pJunc->R2Pair), cont);
        DWORD nR2Junc = pJunc->R2Pair;
        int nR2Area = int(nR2Junc >> 16);
        // A meeting through the twin.
        AREANODEBLOCK* pR2Other = GetAreaNodeBlock(nFile, nR2Area, 1 - nDir, 0);
        if (pR2Other && pR2Other->pJunctions &&
            pR2Other->pJunctions[nR2Junc & 0xFFFF].ConnectionInited()) {
            const JUNCTIONNODE* pRev = &pR2Other->pJunctions[nR2Junc & 0xFFFF];
            Log("rev r2 junction found\n");
            AREA* pR2Area = pGeoDB->GetArea(nFile, DWORD(nR2Area));
            ROUTE_CHECK(pR2Area != nullptr, u"pR2JuncArea");
            const JUNCTION* pR2 = pR2Area->GetJunction(int(nR2Junc & 0xFFFF));
            for (int kk = 0; kk < pR2->pRule->nConnectedSegments; kk++) {
                const PATHLABEL* pK = GetCon(pRev, kk);
                if (pK->path_cost == -1)
                    continue;
                int total = g + pK->path_cost;
                Log("rev r2 junction (%d) inited, vis=%d, cost %d+%d=%d best so far %d\n", kk,
                    int(pK->visited), g, int(pK->path_cost), total, nBestCost);
                int nBase = pAlgorithm->GetBaseConnection(nFile, int(nJunctionId), kk, pHelper,
                                                          junc_lock.pArea);
                int fwdIdx = nDir == 0 ? segIndex : nBase;
                int revIdx = nDir == 0 ? nBase : segIndex;
                if (!MeetAllowed(junc_lock, pHelper, nFile, nPass, fwdIdx, revIdx, &total))
                    continue;
                if (nDir == 1 && pK->prev_segment == PATHLABEL_KNOWN_ROUTE) {
                    Log("reverse found perfect path as well\n");
                } else if (nBestCost == -1 || total < nBestCost) {
                    Log("new best: %d\n", total);
                    NewBest(total);
                    nMeetJuncId = int(nJunctionId);
                    nMeetFileId = nFile;
                    nKnownRouteMeetIndex = -1;
                    nMeetingAtR2Switch = nDir;
                    nMeetSegment[nDir] = segIndex;
                    nMeetSegment[1 - nDir] = kk;
                }
            }
            pGeoDB->ReleaseObject(pR2Area);
            Log("Current best %d, stop at %d, min %d or %d\n", nBestCost, nStopAt, nMinTopCost,
                nMinTopBound);
        }
        // The switch up.
        if (pHelper->GetAreaClass(nArrivingSeg >> 16) > 1) {
            if (pLog)
                Log(" prev segment low class\n");
        } else {
            AREA* pR2JuncArea = pGeoDB->GetArea(nFile, DWORD(nR2Area));
            ROUTE_CHECK(pR2JuncArea != nullptr, u"pR2JuncArea");
            ROUTE_CHECK(pR2JuncArea->nJuncNum > int(nR2Junc & 0xFFFF),
                        u"pR2JuncArea->nJuncNum > (nR2JuncId & 0xFFFF)");
            const JUNCTION* pR2 = pR2JuncArea->GetJunction(int(nR2Junc & 0xFFFF));
            ROUTE_CHECK(
                std::abs(pR2->gc_Pos.gpHorizontal - gcJunc.gpHorizontal) <= R2_TWIN_MAX_OFFSET &&
                    std::abs(pR2->gc_Pos.gpVertical - gcJunc.gpVertical) <= R2_TWIN_MAX_OFFSET,
                u"abs(pR2Junc->gc_Pos - pJunc->gc_Pos) <= 100");
            int r = pAlgorithm->GetR2Index(nFile, junc_lock.pArea, pJunc, int(nArrivingSeg),
                                           pHelper, 1);
            ROUTE_CHECK(r >= 0 && r < pR2->pRule->nConnectedSegments,
                        u"r2_index < pR2Junc->pRule->nConnectedSegments");
            pGeoDB->ReleaseObject(pR2JuncArea);
            JUNCTIONHOLD r2_lock;
            TakeJunction(&r2_lock, nFile, nR2Junc, nDir, nullptr);
            if (r2_lock.pNode->nHeuristic == -1)
                r2_lock.pNode->nHeuristic = pNode->nHeuristic;
            PATHLABEL* pR2Label = GetCon(r2_lock.pNode, r);
            if (pR2Label->path_cost == -1 || pR2Label->path_cost > g) {
                if (pR2Label->visited == PATHLABEL_IRRELEVANT)
                    pR2Label->visited = PATHLABEL_OPEN;
                Log("Init R2 of %d(%d): %d(%d)\n", int(nJunctionId), segIndex, int(nR2Junc), r);
                pR2Label->path_cost = g;
                pR2Label->prev_segment = BYTE(segIndex);
                pR2Label->r2 = 1;
                pR2Label->border = 0;
                r2_lock.pNode->bReached = 1;
                // A queued twin label moves with its new cost, like any other.
                if (pR2Label->bQueued)
                    QueueLabel(nDir, r2_lock.pBlock, int(nR2Junc & 0xFFFF), r, pR2Label);
                ReleaseJunction(&r2_lock);
                if (cont) {
                    ClearTransient();
                    int nResult = Expand(nFile, nR2Junc, r, nDir, nPass);
                    return Done(nResult);
                }
                nR2Switches[nDir]++;
                // The twin's expansion leaves this junction's records where they are: the
                // hold keeps the area, node blocks and labels never move.
                Expand(nFile, nR2Junc, r, nDir, nPass);
            } else {
                ReleaseJunction(&r2_lock);
                if (pLog)
                    Log(" r2 already visited\n");
                if (cont) {
                    ClearTransient();
                    return Done(1);
                }
            }
        }
    } else if (nR2Steps[nDir] > levels.nR2StepLimit && c < 4) {
        ClearTransient();
        pFrom->visited = PATHLABEL_EXPANDED;
        return Done(1);
    }

    stats.anClassExpansions[nDir][c & 7]++;
    // How far from both end points the level pruning let the minor classes be expanded.
    if (c >= 2 && c <= 3 && d > PRUNE_CLASS23_DIST && d > stats.anFarClass23Dist[nDir]) {
        stats.anFarClass23Dist[nDir] = d;
        stats.anFarClass23Step[nDir] = stats.anExpansions[nDir];
    }
    if (c == 3 && d > PRUNE_CLASS23_DIST && d > stats.anFarClass3Dist[nDir]) {
        stats.anFarClass3Dist[nDir] = d;
        stats.anFarClass3Step[nDir] = stats.anExpansions[nDir];
    }
    if (c < 4)
        nBaseSteps[nDir]++;
    else
        nR2Steps[nDir]++;
    // -1: not known yet.
    int nArrivalResident = nArrivingSeg == 0 ? 1 : -1;
    int nArrivalRoundabout = -1;

    if (bBorder && segIndex != nConns)
        ExpandBorder(nFile, nJunctionId, segIndex, nDir);

    // The arriving segment, read once when a rule needs it.
    PathNode arriving;
    arriving.Init(pGeoDB, nFile, nArrivingSeg, pHelper);
    arriving.UseArea(pArea->nAreaIndex, junc_lock.pArea);
    const GEOCOORD& gcFar = nDir == FINDPATH_FORWARD ? gcTargetPos : gcStartPos;
    // The level pruning needs the end points this far away at least: nearer, no connection
    // is pruned and the other end's class is only looked up for its estimate.
    const int bMayPrune = c < 4 ? d > PRUNE_CLASS3_DIST : d > PRUNE_R2_DIST;
    const DWORD nOwnArea = pArea->nAreaIndex;
    // What the loop asks of every connection, read once: the junction's marks (made with its
    // area's nodes, before it was reached), whether a turn ban can apply, and whether a
    // roundabout entry is charged.
    const int nMarks = pNode->nMarks;
    const int bCheckBans = bRules && bBans && segIndex >= 0;
    const int bChargeRoundabouts = algo.nShortestWeight != 100;
    // Filled by every take of a neighbour: one for the whole loop.
    JUNCTIONHOLD nj_lock;
    // The connections are one run of the area's list: its range is checked once, by the
    // look-ups of the first and the last.
    const PATHDESC* const pConnections = nConns > 0 ? pArea->GetPathDesc(pJunc, 0) : nullptr;
    if (nConns > 0)
        pArea->GetPathDesc(pJunc, nConns - 1);

    for (int i = 0; i < nConns; i++) {
        const PATHDESC* pd = pConnections + i;
        DWORD s = pd->nSegmentId;
        DWORD o = pd->GetOtherEnd();
        int b = pd->GetDirection() ^ nDir;
        if (pLog)
            Log(" %d. checking %d through %d\n", i, int(o), int(s));
        // The segment's record: one of the junction's own area is read there; one of another
        // area through a reference (seg) that takes that area, or borrows a slot's, and gives
        // it back at the end. A segment of the own area gets a reference only when its class
        // is asked for.
        const int bOwnSeg = (s >> 16) == nOwnArea;
        PathNode seg;
        const SEGMENT* pSeg;
        if (bOwnSeg) {
            pSeg = pArea->GetSegment(int(s & 0xFFFF));
        } else {
            seg.Init(pGeoDB, nFile, s, pHelper);
            LendSlotArea(&seg, nDir);
            pSeg = seg.GetDesc();
        }

        int bUserRestricted = 0;
        if (nMarks & JUNCMARK_RESTRICTED)
            bUserRestricted = pAlgorithm->IsSegmentRestricted(nFile, int(s));
        int w = 0;
        if (nMarks & JUNCMARK_TRAFFIC) {
            TRAFFICLOOKUP* pTraffic = GeoDBTrafficLookup();
            if (const void* pPartition = pTraffic->GetSegmentRecord(nFile, s >> 16))
                w = pTraffic->GetSegmentWeight(pPartition, s, b);
            if (w != 0)
                Log(" * tmc weight: %d\n", w);
        }

        // The other end's area class; -1 until needed.
        int oc = -1;
        if (bMayPrune) {
            oc = (o >> 16) == nOwnArea ? c : pHelper->GetAreaClass(o >> 16);
            int bPrune = 0;
            if (c < 4) {
                if (c != 3 && oc == 3 && d > PRUNE_CLASS3_DIST)
                    bPrune = 1;
                else if (c <= 1 && oc >= 2 && d > PRUNE_CLASS23_DIST)
                    bPrune = 1;
                else if (c <= 1 && d > PRUNE_CLASS23_DIST && (s >> 16) != (o >> 16) &&
                         pHelper->GetAreaClass(s >> 16) >= 2)
                    bPrune = 1;
            } else if (oc == 5 && d > PRUNE_R2_DIST) {
                stats.nCategoryLookups++;
                AREA* pSegArea = bOwnSeg ? junc_lock.pArea : seg.GetArea();
                if (GEODB::GetSegmentClass(pSegArea, s, -1) > PRUNE_R2_MAX_CATEGORY) {
                    stats.nCategoryRejected++;
                    bPrune = 1;
                }
            }
            if (bPrune) {
                if (!bOwnSeg)
                    seg.Release();
                continue;
            }
        }

        TakeJunctionBeside(&nj_lock, junc_lock, nFile, o, nDir);
        if (nj_lock.pNode->nHeuristic == -1) {
            if (oc < 0)
                oc = (o >> 16) == nOwnArea ? c : pHelper->GetAreaClass(o >> 16);
            SetHeuristic(o, nj_lock.pNode, nj_lock.pJunc, gcFar.gpHorizontal, gcFar.gpVertical,
                         oc - c > 0 ? oc - c : 0);
        }

        int bProhibited = 0;
        if (bCheckBans && (nDir == 0 ? IsTurnProhibited(pArea, pJunc, segIndex, i)
                                     : IsTurnProhibited(pArea, pJunc, i, segIndex))) {
            bProhibited = 1;
            if (pLog)
                Log("turn prohibited\n");
        }
        int penalty = 0;
        if (!bProhibited && i == segIndex) {
            if (algo.bUTurn && (pSeg->pRule->nFlags & SEGFLAG_UTURN) &&
                int(pSeg->nSegmentLen) >= UTURN_MIN_LENGTH) {
                int P = nDir == 0 && int(s) == nStartSegmentId ? algo.nStartUTurnPenalty
                                                               : algo.nUTurnPenalty;
                penalty = SegmentCost(EXPAND_PENALTY_FRC, P, UTURN_PENALTY_SPEED, 0);
                if (pLog)
                    Log(" * u-turn penalty=%d\n", penalty);
            } else {
                bProhibited = 1;
                if (pLog)
                    Log(" * U-turn prohibited\n");
            }
        }
        int allowed = IsSegmentAllowed(pSeg, b);

        int bResident = 0;
        if (bRules) {
            bResident = IsResidentOnly(pSeg);
            if (i == segIndex) {
                nArrivalResident = bResident;
                nArrivalRoundabout = pSeg->pRule->FOW == EXPAND_FOW_ROUNDABOUT;
            }
            if (bResident && nArrivalResident == -1) {
                if (segIndex == nConns) {
                    nArrivalResident = 0;
                } else {
                    ROUTE_CHECK(nArrivingSeg != 0, u"nPrevSegment!=0");
                    nArrivalResident = IsResidentOnly(arriving.GetDesc());
                    if (pLog)
                        Log(" * resident only restriction, inc: %d \n", nArrivalResident);
                }
                if (pLog)
                    Log(" * inc: %d \n", nArrivalResident);
            }
        }
        // Entering a roundabout is charged once, on the move that enters it. Forward that is
        // a move onto a roundabout from off it; in reverse s is driven before this junction
        // and the arrival after it, so the entry is a move from s off the roundabout to an
        // arrival on it (charging the exit instead would charge a passage twice or not at all,
        // depending on where the halves meet).
        int bEntry = 0;
        const int bOnRoundabout = pSeg->pRule->FOW == EXPAND_FOW_ROUNDABOUT;
        if (bChargeRoundabouts && (nDir == 0 ? bOnRoundabout : !bOnRoundabout)) {
            if (nArrivalRoundabout == -1) {
                nArrivalRoundabout =
                    nArrivingSeg == 0 ? 0 : arriving.GetDesc()->pRule->FOW == EXPAND_FOW_ROUNDABOUT;
                if (pLog)
                    Log(" * inc roundabout: %d \n", nArrivalRoundabout);
            }
            bEntry = nDir == 0 ? nArrivalRoundabout == 0 : nArrivalRoundabout == 1;
            if (bEntry) {
                penalty += SegmentCost(EXPAND_PENALTY_FRC, ROUNDABOUT_PENALTY_LENGTH,
                                       ROUNDABOUT_PENALTY_SPEED, 0);
                if (pLog)
                    Log(" * enter roundabout\n");
            }
        }
        if (!allowed) {
            if (pLog)
                Log(" * seg not ok\n");
            if (nPass == 1) {
                allowed = IsSegmentAllowedRelaxed(pSeg, b);
                if (pLog)
                    Log(" * seg ok without user res: %d\n", allowed);
            }
        }
        // The last pass takes every move; the first also keeps to the user's avoided roads
        // and the resident-only rule.
        int accept = 1;
        if (nPass != 2) {
            accept = allowed && !bProhibited && w != -1;
            if (nPass == 0 && accept)
                accept = !bUserRestricted && (!bResident || nArrivalResident == 1);
        }
        if (accept) {
            nAcceptedLength += int(pSeg->nSegmentLen);
            nAcceptedSegments++;
            if (nRetryPass[nDir] > nPass)
                nRetryPass[nDir] = nPass;
            int len = int(pSeg->nSegmentLen);
            if (len == 0) {
                // Measured from the segment's start whichever half relaxes it: the distance
                // rounds down, so the other order could cost the segment a metre more.
                const GEOCOORD& a = pd->GetDirection() == 0 ? gcJunc : nj_lock.pJunc->gc_Pos;
                const GEOCOORD& b = pd->GetDirection() == 0 ? nj_lock.pJunc->gc_Pos : gcJunc;
                len = projDist.Distance(a.gpHorizontal, a.gpVertical, b.gpHorizontal, b.gpVertical);
            }
            int cap = 0;
            if (nPass > 0)
                cap = !allowed ? RELAXED_CLOSED_SPEED : !bProhibited ? RELAXED_OPEN_SPEED : 0;
            // The class only counts with a class penalty: it is not looked up otherwise.
            int frc = 0;
            if (algo.nFrcPenalty != 0) {
                if (bOwnSeg) {
                    seg.Init(pGeoDB, nFile, s, pHelper);
                    seg.UseArea(nOwnArea, junc_lock.pArea);
                    seg.pDesc = pSeg;
                }
                frc = seg.GetSegmentFrc();
            }
            int cost = SegmentCost(frc, len, RoutingSpeed(pSeg), cap);
            if (w > 0 && cap == 0)
                cost = int(int64_t(cost) * 100 / w);
            cost += penalty;
            if (algo.nTurnPenalty != 0 && nPass == 0 && nArrivingSeg != 0 &&
                arriving.GetDesc()->nRoadId != pSeg->nRoadId)
                cost += algo.nTurnPenalty;
            int nj = nj_lock.pJunc->pRule->nConnectedSegments;
            int j = SlotAt(nj_lock, s);
            ROUTE_CHECK(j < nj, u"segment_index_in_new < nj_lock.pJunc->pRule->nConnectedSegments");
            int nNew = g + cost;
            PATHLABEL* const pNLabels = GetCon(nj_lock.pNode, 0);
            PATHLABEL* pJ = pNLabels + j;
            int bSkip = 0;
            if (pJ->visited != PATHLABEL_OPEN) {
                int nLabelsO = nj + (nj_lock.pJunc->pRule->IsBorderJunction() ? 1 : 0);
                for (int m = 0; m < nLabelsO && !bSkip; m++) {
                    int nc = pNLabels[m].path_cost;
                    if (nc != -1 && nc < nNew)
                        bSkip = 1;
                }
                if (bSkip && pLog)
                    Log(" * Tazzle: skipping direction (%d)\n", j);
            }
            if (!bSkip && (pJ->path_cost == -1 || pJ->path_cost > nNew)) {
                nj_lock.pNode->bReached = 1;
                if (pJ->visited == PATHLABEL_IRRELEVANT)
                    pJ->visited = PATHLABEL_OPEN;
                if (pLog)
                    Log(" * Found better path for %d (%d): from %d through %d, new cost is %d, "
                        "total %d\n",
                        int(o), j, int(nJunctionId), int(s), nNew,
                        nNew + nj_lock.pNode->nHeuristic);
                pJ->path_cost = nNew;
                pJ->prev_segment = BYTE(segIndex);
                pJ->r2 = 0;
                pJ->border = 0;
                QueueLabel(nDir, nj_lock.pBlock, int(o & 0xFFFF), j, pJ);
            }
            // This arrival paid the roundabout entry; an arrival that makes the same move
            // without it is not covered by this expansion and stays worth expanding.
            if (bEntry) {
                for (int kk = 0; kk < nLabels; kk++) {
                    PATHLABEL* p = pLabels + kk;
                    if (p->visited != PATHLABEL_TRANSIENT && p->visited != PATHLABEL_IRRELEVANT)
                        continue;
                    int bRound =
                        kk < nConns && IsRoundaboutConnection(junc_lock, pHelper, nFile, kk);
                    if (nDir == 0 ? !bRound : bRound)
                        continue;
                    int bWasSkipped =
                        p->visited == PATHLABEL_IRRELEVANT && p->path_cost != -1 && !p->bQueued;
                    p->visited = PATHLABEL_OPEN;
                    if (bWasSkipped)
                        QueueLabel(nDir, junc_lock.pBlock, nJuncIndex, kk, p);
                }
            }
        } else if (allowed && segIndex < nConns) {
            // Relevance: another arrival may make the move this one cannot.
            int nj = nj_lock.pJunc->pRule->nConnectedSegments;
            int j = SlotAt(nj_lock, s);
            if (j < nj && GetCon(nj_lock.pNode, j)->visited == PATHLABEL_OPEN) {
                int bCovered = 0;
                int aMask[256];
                for (int kk = 0; kk < nLabels && kk < 256; kk++) {
                    int m = nPass == 0 ? 1 : 0;
                    if (m && kk == i)
                        m = algo.bUTurn && (pSeg->pRule->nFlags & SEGFLAG_UTURN) &&
                            int(pSeg->nSegmentLen) >= UTURN_MIN_LENGTH;
                    if (m && bRules && bBans && kk < nConns &&
                        (nDir == 0 ? IsTurnProhibited(pArea, pJunc, kk, i)
                                   : IsTurnProhibited(pArea, pJunc, i, kk)))
                        m = 0;
                    if (m && bResident && kk != i) {
                        if (kk >= nConns) {
                            m = 0;
                        } else {
                            PathNode other;
                            other.Init(pGeoDB, nFile, pArea->GetPathDesc(pJunc, kk)->nSegmentId,
                                       pHelper);
                            other.UseArea(pArea->nAreaIndex, junc_lock.pArea);
                            m = IsResidentOnly(other.GetDesc());
                            other.Release();
                        }
                    }
                    aMask[kk] = m;
                    if (m && pLabels[kk].visited == PATHLABEL_EXPANDED)
                        bCovered = 1;
                }
                if (!bCovered) {
                    for (int kk = 0; kk < nLabels && kk < 256; kk++) {
                        PATHLABEL* p = pLabels + kk;
                        if (aMask[kk] && (p->visited == PATHLABEL_TRANSIENT ||
                                          p->visited == PATHLABEL_IRRELEVANT))
                            p->visited = PATHLABEL_OPEN;
                    }
                }
            }
        }
        ReleaseJunction(&nj_lock);
        if (!bOwnSeg)
            seg.Release();
    }
    arriving.Release();

    for (int i = 0; i < nLabels; i++) {
        PATHLABEL* p = pLabels + i;
        if (p->visited == PATHLABEL_TRANSIENT)
            p->visited = PATHLABEL_IRRELEVANT;
    }
    if (nPass < nRetryPass[nDir]) {
        ReleaseJunction(&junc_lock);
        pGeoDB->ReleaseObject(pHelper);
        Expand(nFile, nJunctionId, segIndex, nDir, nPass + 1);
        return 1;
    }
    return Done(1);
}
