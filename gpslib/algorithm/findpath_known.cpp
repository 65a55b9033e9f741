// Reusing the previous route when the first leg is planned again from the vehicle: the known
// route's junctions are indexed with their remaining cost, marked in the forward node blocks,
// met by the forward search, walked at their known cost instead of searched, and appended as
// the leg's tail once the reverse search confirms that nothing better exists.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"

#include <algorithm>

// Orders by file, junction and segment; cost and entry index take no part. The ids compare as
// unsigned numbers, so an area number with its top bit set still sorts last and the junctions of
// an area stay together, which the binary search in MarkKnownRouteJunctions needs.
static bool KnownJunctionLess(const KNOWNROUTEJUNCTION& a, const KNOWNROUTEJUNCTION& b)
{
    if (a.nFileId != b.nFileId)
        return a.nFileId < b.nFileId;
    if (a.nJunctionId != b.nJunctionId)
        return DWORD(a.nJunctionId) < DWORD(b.nJunctionId);
    return DWORD(a.nSegmentId) < DWORD(b.nSegmentId);
}

// The connection of the junction that is the segment, or the connection count.
static int ConnectionOf(const AREA* pArea, const JUNCTION* pJunc, DWORD nSegmentId)
{
    int i = 0;
    while (i < pJunc->pRule->nConnectedSegments &&
           pArea->GetPathDesc(pJunc, i)->nSegmentId != nSegmentId)
        i++;
    return i;
}

// Costs one known segment, less nCut at its end, through the same SegmentCost that
// DirectRouteOnSegment uses, so that known and searched costs can be compared.
int FINDPATH::KnownSegmentCost(int nFile, DWORD nJunctionId, DWORD nSegmentId, int nCut)
{
    SEGMENTPROPERTIES props;
    GetSegmentProperties(nFile, nJunctionId, nSegmentId, &props);
    AREA* pSegArea = pGeoDB->GetArea(nFile, nSegmentId >> 16);
    ROUTE_CHECK(pSegArea != nullptr, u"pSegArea");
    const int FOW_SLOW = 6; // its speed counts at 80 %
    int speed = props.speed;
    if (pSegArea->GetSegment(int(nSegmentId & 0xFFFF))->pRule->FOW == FOW_SLOW)
        speed = speed * 80 / 100;
    pGeoDB->ReleaseObject(pSegArea);
    return SegmentCost(props.frc, props.length - nCut, speed, 0);
}

// Prepares the known route for the forward search. It walks from the target back, with c as the
// cost left from an entry's junction to the target, and fills an index for lookups by junction and
// segment, and a list of costs by entry. Needs a known route to be set.
void FINDPATH::InitPerfectRouteInfo()
{
    KNOWNROUTE& k = *pKnownRoute;
    Log("--- InitPerfectRouteInfo\n");
    int n = k.lEntries.GetCount();
    k.lJunctionIndex.Clear();
    k.lJunctionIndex.SetAlloc(n + 2);
    k.lCosts.Clear();
    k.lCosts.SetAlloc(n > 0 ? n : 1);
    k.lCosts.SetCount(n);
    int c = 0;
    int nSpeed = nHeuristicSpeed > 0 ? nHeuristicSpeed : 1;
    for (int i = n - 1; i >= 0; i--) {
        const FINDPATHRESULTENTRY& e = k.lEntries[i];
        DWORD nJunction = DWORD(e.nJunctionId);
        AREA* pArea = pGeoDB->GetArea(e.nFileId, nJunction >> 16);
        ROUTE_CHECK(pArea != nullptr, u"pArea");
        const JUNCTION* pJunc = pArea->GetJunction(int(nJunction & 0xFFFF));
        KNOWNROUTECOST& cost = k.lCosts[i];
        // The product is formed in 64 bits, since a long distance times 100 can exceed an int. A
        // distance of 5000 at a speed of 80 gives 6250.
        cost.nDistEstimate =
            int(int64_t(projDist.Distance(pJunc->gc_Pos.gpHorizontal, pJunc->gc_Pos.gpVertical,
                                          gcTargetPos.gpHorizontal, gcTargetPos.gpVertical)) *
                100 / nSpeed);
        // An entry without a segment leaves the loop early and keeps this 0, so it adds nothing to
        // the running sums made at the end.
        cost.nCost = 0;
        cost.nR2Pair = int(pJunc->R2Pair);
        DWORD nTwinSegment = 0;
        // Looks for the same road on the R2 level, where the junction has a twin. A negative index
        // means the segment has no counterpart there, and the junction is indexed on the base
        // level alone.
        if (pJunc->R2Pair && e.nSegmentId) {
            int r =
                pAlgorithm->GetR2Index(int(e.nFileId), pArea, pJunc, int(e.nSegmentId), nullptr, 1);
            if (r >= 0) {
                AREA* pR2Area = pGeoDB->GetArea(e.nFileId, pJunc->R2Pair >> 16);
                ROUTE_CHECK(pR2Area != nullptr, u"pR2Area");
                const JUNCTION* pR2Junc = pR2Area->GetJunction(int(pJunc->R2Pair & 0xFFFF));
                ROUTE_CHECK(r < pR2Junc->pRule->nConnectedSegments,
                            u"seg_idx < pR2Junc->pRule->nConnectedSegments");
                nTwinSegment = pR2Area->GetPathDesc(pR2Junc, r)->nSegmentId;
                pGeoDB->ReleaseObject(pR2Area);
            }
        }
        pGeoDB->ReleaseObject(pArea);
        if (!e.nSegmentId)
            continue;
        // The segment leads to this junction, so its own cost is not part of what is left; c is
        // therefore stored before it grows.
        k.lJunctionIndex.Add({e.nFileId, e.nJunctionId, e.nSegmentId, c, i});
        // The last segment counts only up to the target point.
        int nCut = e.nNode >= 0 ? k.nEndNodeOffset : 0;
        int nCost = KnownSegmentCost(e.nFileId, nJunction, DWORD(e.nSegmentId), nCut);
        Log(" Junction %d has cost of %d, dist of %d, through %d cost of %d\n", e.nJunctionId, c,
            cost.nDistEstimate, e.nSegmentId, nCost);
        // The twin gets the same remaining cost and entry index, so a search that arrives on the
        // R2 level finds the same place on the known route.
        if (nTwinSegment) {
            k.lJunctionIndex.Add({e.nFileId, cost.nR2Pair, int(nTwinSegment), c, i});
            Log(" R2 Junction %d has cost of %d, dist of %d, through %d cost of %d\n", cost.nR2Pair,
                c, cost.nDistEstimate, int(nTwinSegment), nCost);
        }
        cost.nCost = nCost;
        c += nCost;
    }
    // Turns the single costs into costs from the route's beginning. Segments of 10, 20 and 30
    // become 10, 30 and 60 here, while the index holds what is left after them: 50, 30 and 0.
    for (int i = 1; i < n; i++)
        k.lCosts[i].nCost += k.lCosts[i - 1].nCost;
    // Both lookups below are binary searches and depend on this order.
    std::sort(k.lJunctionIndex.pItems, k.lJunctionIndex.pItems + k.lJunctionIndex.GetCount(),
              KnownJunctionLess);
    Log("--- InitPerfectRouteInfo finished\n");
}

// Sets the known-route mark on those junctions of one area that the index contains, so the search
// can tell from the node whether a lookup is worth while. Without a known route it does nothing.
void FINDPATH::MarkKnownRouteJunctions(int nFile, int nAreaId, AREANODEBLOCK* pBlock)
{
    if (!pKnownRoute)
        return;
    const valuelistof<KNOWNROUTEJUNCTION>& l = pKnownRoute->lJunctionIndex;
    auto Before = [&](const KNOWNROUTEJUNCTION& r) {
        return r.nFileId < nFile ||
               (r.nFileId == nFile && int(DWORD(r.nJunctionId) >> 16) < nAreaId);
    };
    // Finds the first index entry of the area, or the place where it would be; the loop after it
    // then runs until the file or area changes. A junction indexed more than once is just marked
    // again.
    int lo = 0, hi = l.GetCount();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (Before(l[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int i = lo;
         i < l.GetCount() && l[i].nFileId == nFile && int(DWORD(l[i].nJunctionId) >> 16) == nAreaId;
         i++) {
        int nJuncIndex = int(l[i].nJunctionId & 0xFFFF);
        ROUTE_CHECK(nJuncIndex < pBlock->nJuncNum, u"nJuncIndex < pArea->nJuncNum");
        pBlock->pJunctions[nJuncIndex].nMarks |= JUNCMARK_KNOWN_ROUTE;
    }
}

const KNOWNROUTEJUNCTION* FINDPATH::FindKnownRouteJunction(int nFile, DWORD nJunctionId,
                                                           DWORD nSegmentId) const
{
    const valuelistof<KNOWNROUTEJUNCTION>& l = pKnownRoute->lJunctionIndex;
    KNOWNROUTEJUNCTION key = {nFile, int(nJunctionId), int(nSegmentId), 0, 0};
    const KNOWNROUTEJUNCTION* pBegin = l.pItems;
    const KNOWNROUTEJUNCTION* pEnd = pBegin + l.GetCount();
    // lower_bound gives the first entry not less than the key. If the key is less than that entry,
    // the exact combination is missing and the result is null. A junction on the route reached by
    // another segment is therefore not a match.
    const KNOWNROUTEJUNCTION* p = std::lower_bound(pBegin, pEnd, key, KnownJunctionLess);
    if (p == pEnd || KnownJunctionLess(key, *p))
        return nullptr;
    return p;
}

// Steps over entry i of the known route in place of searching it. It gives the junction's forward
// label the known cost, then looks whether the reverse search has already expanded the segment
// that leads on. Returns 0 if it has, otherwise 1, and 1 for entries it skips.
int FINDPATH::VisitPerfectRoute(int i, int bOnR2)
{
    KNOWNROUTE& k = *pKnownRoute;
    const FINDPATHRESULTENTRY& e = k.lEntries[i];
    const KNOWNROUTECOST& cost = k.lCosts[i];
    DWORD nJunction = bOnR2 ? DWORD(cost.nR2Pair) : DWORD(e.nJunctionId);
    DWORD nSegment = DWORD(e.nSegmentId);
    DWORD nNext = i + 1 < k.lEntries.GetCount() ? DWORD(k.lEntries[i + 1].nSegmentId) : 0;
    Log("VisitPerfectRoute(%d,%d) file %d junc %d seg %d\n", i, bOnR2, e.nFileId, int(nJunction),
        int(nSegment));
    if (!nSegment) {
        Log("  skipping\n");
        return 1;
    }
    JUNCTIONHOLD junc_lock;
    TakeJunction(&junc_lock, e.nFileId, nJunction, FINDPATH_FORWARD, nullptr);
    const JUNCTION* pJunc = junc_lock.pJunc;
    if (junc_lock.pNode->nHeuristic == -1) {
        Log("  set distance\n");
        SetHeuristic(nJunction, junc_lock.pNode, pJunc, gcTargetPos.gpHorizontal,
                     gcTargetPos.gpVertical, 0);
    }
    // a is the connection by which the route arrives, b the one by which it leaves. b stays -1 at
    // the last entry, and then there is no reverse label to look at.
    int a, b = -1;
    if (!bOnR2) {
        a = ConnectionOf(junc_lock.pArea, pJunc, nSegment);
        ROUTE_CHECK(a < pJunc->pRule->nConnectedSegments,
                    u"safe_segment_from_index<junc_lock.pJunc->pRule->nConnectedSegments");
        if (nNext) {
            b = ConnectionOf(junc_lock.pArea, pJunc, nNext);
            ROUTE_CHECK(b < pJunc->pRule->nConnectedSegments,
                        u"seg_to<junc_lock.pJunc->pRule->nConnectedSegments");
            Log("  reverse %d (%d)\n", b, int(nNext));
        }
    } else {
        // The twin's connections are the base junction's main roads, in the same order.
        AREA* pBase = pGeoDB->GetArea(e.nFileId, DWORD(e.nJunctionId) >> 16);
        ROUTE_CHECK(pBase != nullptr, u"pArea");
        const JUNCTION* pBaseJunc = pBase->GetJunction(int(e.nJunctionId & 0xFFFF));
        a = pAlgorithm->GetR2Index(int(e.nFileId), pBase, pBaseJunc, int(nSegment), nullptr, 1);
        if (nNext)
            b = pAlgorithm->GetR2Index(int(e.nFileId), pBase, pBaseJunc, int(nNext), nullptr, 1);
        pGeoDB->ReleaseObject(pBase);
        // A road missing on the R2 level is normal, unlike on the base level, where the checks
        // insist on it. The last entry also ends here, as it has no next segment.
        if (a == -1 || b == -1) {
            ReleaseJunction(&junc_lock);
            return 1;
        }
    }
    PATHLABEL* pA = GetCon(junc_lock.pNode, a);
    if (pA->visited != PATHLABEL_EXPANDED) {
        // A label that the search has already given an arrival keeps its values; only an untouched
        // one takes the known cost.
        if (pA->prev_segment == PATHLABEL_NO_SEGMENT) {
            Log("  %d not visited (vis %d, prev seg %d)\n", a, int(pA->visited),
                int(pA->prev_segment));
            // The cost from the known route's beginning is shifted by the offset to fit the costs
            // of the current search. Marking the label as expanded means it counts as settled at
            // that cost.
            pA->path_cost = cost.nCost + nKnownRouteCostOffset;
            pA->prev_segment = PATHLABEL_KNOWN_ROUTE;
            pA->visited = PATHLABEL_EXPANDED;
            pA->r2 = 0;
            pA->border = 0;
            junc_lock.pNode->bReached = 1;
            // QueueLabel comes after the new values are stored, so it sees the changed cost.
            if (pA->bQueued)
                QueueLabel(FINDPATH_FORWARD, junc_lock.pBlock, int(nJunction & 0xFFFF), a, pA);
        } else {
            Log("  %d not visited but seems like inited (vis %d, prev seg %d)\n", a,
                int(pA->visited), int(pA->prev_segment));
        }
    }
    int nResult = 1;
    if (b != -1) {
        // The twin block holds the reverse search's nodes for the same area. It may not exist, or
        // the junction may have no labels yet, and both count as not reached.
        AREANODEBLOCK* pRevBlock = junc_lock.pBlock->pTwin;
        int nJuncIndex = int(nJunction & 0xFFFF);
        if (pRevBlock && pRevBlock->pJunctions &&
            pRevBlock->pJunctions[nJuncIndex].ConnectionInited()) {
            const PATHLABEL* pB = GetCon(&pRevBlock->pJunctions[nJuncIndex], b);
            Log("  rev junction found, vis=%d\n", int(pB->visited));
            if (pB->visited == PATHLABEL_EXPANDED)
                nResult = 0;
        }
        // If the base level shows no contact, the junction's R2 twin is tried. The bOnR2 test
        // keeps this to a single level of recursion, and the twin's answer becomes the result.
        if (nResult == 1 && !bOnR2 && cost.nR2Pair != 0)
            nResult = VisitPerfectRoute(i, 1);
    }
    ReleaseJunction(&junc_lock);
    return nResult;
}

// Copies the known route from entry nFrom to its end, in driving order. A start past the last
// entry, as when the meeting is at the route's end, appends nothing.
void FINDPATH::AppendKnownRouteTail(int nFrom, valuelistof<FINDPATHRESULTENTRY>* pList,
                                    listof<FINDPATHRESULTNODE>* pNodes)
{
    const KNOWNROUTE& k = *pKnownRoute;
    int n = k.lEntries.GetCount();
    if (nFrom >= n)
        return;
    pList->SetAlloc(pList->GetCount() + n - nFrom);
    for (int i = nFrom; i < n; i++) {
        FINDPATHRESULTENTRY e = k.lEntries[i];
        // The node index in the copy refers to the known route's nodes, so the entry gets a new
        // end node in the new result and that node's index. The known route itself is not changed.
        if (e.nNode >= 0) {
            auto* pEnd = new FINDPATHRESULTNODE_EndNode;
            pEnd->nOffset = k.nEndNodeOffset;
            pEnd->nWaypointId = 1;
            e.nNode = pNodes->Add(pEnd);
        }
        pList->Add(e);
    }
}
