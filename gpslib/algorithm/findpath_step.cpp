// The route search's time slice: each call of Step does a bounded number of search steps and
// reads the clock now and then, so that the main screen stays responsive; the memory guard
// in front of it; the single step (which direction, when to stop); and the bounded key the
// stop rule compares.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/geodb/geodb.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

// The first calls do few steps so the frames right after a route request stay fluid.
static const int STEPS_PER_CALL_UNIT = 100;
static const int STEPS_PER_CALL_MAX = 1000;
static const int FULL_BUDGET_CALL = 10;
static const int STRICT_MEMORY_CALL = 10; // later calls also count on the map cache
static const DWORD BYTES_PER_STEP = 200;
static const int CLOCK_READ_STEPS = 111;
static const uint32_t SLICE_MS = 1000;
static const size_t PURGE_BYTES = 0x80000;
// A walk along the known route that grew dearer than its stop mark ends the search only once
// the forward search has done this many steps of its own.
static const int KNOWN_ROUTE_MIN_STEPS = 500;
static const DWORD STRICT_MARGIN_BYTES = 1048576;

int FINDPATH::Step()
{
    nStepCalls++;
    if (nStepCalls == 1)
        nSearchStartTick = ZQOSGetTickCount();
    int n = nStepCalls < FULL_BUDGET_CALL ? nStepCalls * STEPS_PER_CALL_UNIT : STEPS_PER_CALL_MAX;
    nLastStepCount = 0;
    nLongestUnclockedRun = 0;
    if (!MemoryGuard(DWORD(n) * BYTES_PER_STEP, nStepCalls > STRICT_MEMORY_CALL))
        return 0;
    uint32_t t0 = ZQOSGetTickCount();
    int nSinceClock = 0;
    for (int i = 0; i < n; i++) {
        if ((i + 1) % CLOCK_READ_STEPS == 0) {
            nSinceClock = 0;
            // Ticks wrap: only their difference means anything.
            if (uint32_t(ZQOSGetTickCount() - t0) > SLICE_MS)
                return 1;
        }
        nLastStepCount++;
        if (++nSinceClock > nLongestUnclockedRun)
            nLongestUnclockedRun = nSinceClock;
        if (!SearchOneStep())
            return 0;
    }
    return 1;
}

int FINDPATH::MemoryGuard(DWORD nBytesNeeded, int bStrict)
{
    auto Obtainable = []() {
        int n = GmmGetFreeBytes();
        return n < 0 ? int64_t(0) : int64_t(n);
    };
    if (Obtainable() > int64_t(nBytesNeeded))
        return 1;
    while (Obtainable() <= int64_t(nBytesNeeded)) {
        if (!AppPurgeMemory(PURGE_BYTES))
            break;
    }
    if (Obtainable() > int64_t(nBytesNeeded)) {
        if (!bStrict)
            return 1;
        if (Obtainable() + int64_t(pGeoDB->nUsedBytes) >
            int64_t(nBytesNeeded) + STRICT_MARGIN_BYTES)
            return 1;
    }
    if (nBestCost != -1) {
        Log("Stopping, out of memory\n");
        return Finish(nMeetFileId, nMeetJuncId);
    }
    nIsolationType = 3;
    return Finish(0, 0);
}

inline int FINDPATH::BoundedKey(int nDir, int h, int g) const
{
    int k = h / 1000;
    if (k < 0)
        return h + g;
    int other = 1 - nDir;
    if (k > nMaxKm[other])
        k = nMaxKm[other];
    if (k >= lMinCostByKm[other].GetCount())
        return g + h;
    int v = h - 1000 * k + lMinCostByKm[other][k];
    return v >= h ? g + v : g + h;
}

void FINDPATH::AddFindPathProgress(int* pLength, int* pCount) const
{
    *pLength += nAcceptedLength;
    *pCount += nAcceptedSegments;
}

int FINDPATH::SearchOneStep()
{
    if (pLog)
        Log("Selecting closest for A*\n");
    if (pOpen[0]->IsEmpty()) {
        if (nBestCost != -1)
            return Finish(nMeetFileId, nMeetJuncId);
        if (!AddNonvisitedJunctions(FINDPATH_FORWARD)) {
            Log("can't find path\n");
            nIsolationType = 1;
            return Finish(0, 0);
        }
    }
    if (pOpen[1]->IsEmpty()) {
        if (nBestCost != -1)
            return Finish(nMeetFileId, nMeetJuncId);
        if (!AddNonvisitedJunctions(FINDPATH_REVERSE)) {
            Log("can't find path\n");
            nIsolationType = 2;
            return Finish(0, 0);
        }
    }

    int nDir;
    if (nRetryPass[0] < nRetryPass[1])
        nDir = FINDPATH_REVERSE;
    else if (nRetryPass[1] < nRetryPass[0])
        nDir = FINDPATH_FORWARD;
    else
        nDir = nForwardRun >= nForwardPerReverse ? FINDPATH_REVERSE : FINDPATH_FORWARD;
    if (nDir == FINDPATH_FORWARD)
        nForwardRun++;
    else
        nForwardRun = 0;

    OPENENTRY top = pOpen[nDir]->Pop();
    const JUNCTIONNODE& node = top.pBlock->pJunctions[top.nJuncIndex];
    PATHLABEL* pLabel =
        GetLabelPool().Get(node.nLabels + uint32_t(top.nSegIndex < 0 ? 0 : top.nSegIndex));
    pLabel->bQueued = 0;
    DWORD nJunctionId = (DWORD(top.pBlock->nAreaId) << 16) | top.nJuncIndex;
    int nFile = top.pBlock->nFileId;
    int g = pLabel->path_cost;
    int h = node.nHeuristic;
    int key = g + h;

    if (pLog)
        Log("%s, cost=%d (%d+%d)\n", nDir == FINDPATH_FORWARD ? "forward" : "reverse", key, g, h);
    nTopCost[nDir] = key;
    nTopBound[nDir] = BoundedKey(nDir, h, g);
    nMinTopCost = nTopCost[0] < nTopCost[1] ? nTopCost[0] : nTopCost[1];
    nMinTopBound = nTopBound[0] < nTopBound[1] ? nTopBound[0] : nTopBound[1];

    if (nBestCost != -1 && nMinTopBound > nStopAt) {
        Log("Stopping, best cost %d, current %d current modified %d, which is %d (modif %d) %d "
            "(modif %d)\n",
            nBestCost, nMinTopCost, nMinTopBound, nTopCost[0], nTopBound[0], nTopCost[1],
            nTopBound[1]);
        return Finish(nMeetFileId, nMeetJuncId);
    }
    // Along the known route the forward search walks at the known cost for as long as that
    // is no dearer than the label just taken.
    if (nDir == FINDPATH_FORWARD && top.nSegIndex != -1 && pKnownRoute &&
        nKnownRouteMaxIndex != -1) {
        const valuelistof<KNOWNROUTECOST>& lCosts = pKnownRoute->lCosts;
        while (nKnownRouteMaxIndex < lCosts.GetCount() - 1) {
            const KNOWNROUTECOST& next = lCosts[nKnownRouteMaxIndex + 1];
            int nNextCost = next.nCost + nKnownRouteCostOffset;
            int nNextDist = next.nDistEstimate;
            if (nKnownRouteStopAt != -1 && nNextCost > nKnownRouteStopAt &&
                nR2Steps[0] + nBaseSteps[0] > KNOWN_ROUTE_MIN_STEPS) {
                Log("Stopping, cost %d dist %d stop %d steps %d+%d, current cost was %d\n",
                    nNextCost, nNextDist, nKnownRouteStopAt, nBaseSteps[0], nR2Steps[0], key);
                return Finish(nMeetFileId, nMeetJuncId);
            }
            if (nNextCost + nNextDist > key)
                break;
            Log("VisitPerfectRoute, next cost+dist: %d + %d = %d, compared to %d, stop at %d\n",
                nNextCost, nNextDist, nNextCost + nNextDist, key, nKnownRouteStopAt);
            nKnownRouteMaxIndex++;
            if (!VisitPerfectRoute(nKnownRouteMaxIndex, 0))
                return Finish(nMeetFileId, nMeetJuncId);
        }
    }

    theFindPathStatistics.nTotalSteps++;
    if (pLog)
        Log("Examining %d.%d from %d\n", nFile, int(nJunctionId), int(top.nSegIndex));
    if (!Expand(nFile, nJunctionId, top.nSegIndex, nDir, 0))
        return Finish(nMeetFileId, nMeetJuncId);
    return 1;
}
