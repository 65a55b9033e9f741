/*
 * Walks the road graph outwards from a junction in two ways, over shared tests for drivable
 * segments and banned turns. ExploreAhead takes junctions from a priority queue by distance,
 * appends the segments leading away from each and scales their weights by that of the segment
 * driven in. CollectJunctionComplex uses the caller's list as its queue and reads on through the
 * items it appends. An id holds its area in the upper 16 bits and its index there in the lower:
 * 0x00050003 is index 3 of area 5.
 */
#include "gpslib/algorithm/roadexplore.h"

#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"

#include <cmath>
#include <map>
#include <queue>
#include <utility>
#include <vector>

// The exploration stops after this many junctions, whatever the distance.
static const int EXPLORE_MAX_STEPS = 100;

// Whether the segment may be driven away from a junction in the direction of the connection:
// the car's rules, or those of free movement.
static bool IsDrivable(const SEGMENT* pSeg, int nDirection, int bFreeMovement)
{
    const SEGRULE* pRule = pSeg->pRule;
    if (bFreeMovement)
        return (pRule->nRestrictions & 0x40) == 0;
    if (pRule->nRestrictions & 0x4000)
        return false;
    int nOpen = nDirection ? SEGFLAG_OPEN_BACKWARD : SEGFLAG_OPEN_FORWARD;
    if (!(pRule->nFlags & nOpen))
        return false;
    // Bits 13 and 31 of the mask are clear, so those FOW values are refused; & 31 keeps the shift
    // below the width of the word.
    return (0x7FFFDFFFu & (1u << (pRule->FOW & 31))) != 0;
}

// nFrom and nTo are slots, positions among the junction's connections, not segment ids.
static bool IsForbidden(const AREA* pArea, const JUNCTION* pJunc, int nFrom, int nTo)
{
    for (int i = 0; i < pJunc->pRule->GetProhibitedCount(); i++) {
        const PROHIBITEDMANUEVER* pm = pArea->GetProhibitedManuever(pJunc, i);
        if (pm->nIndexFrom == nFrom && pm->nIndexTo == nTo)
            return true;
    }
    return false;
}

// A segment the junction does not have gives the connection count, one past the last slot, so
// callers test the result first.
static int SlotOfSegment(const AREA* pArea, const JUNCTION* pJunc, DWORD nSegment)
{
    int i = 0;
    while (i < pJunc->pRule->nConnectedSegments &&
           pArea->GetPathDesc(pJunc, i)->nSegmentId != nSegment)
        i++;
    return i;
}

// A segment of the graph with what the explorations read of it.
struct SEGFACTS {
    const SEGMENT* pSeg = nullptr;
    int nClass = 0;
};

// pSeg points into the area pHold holds and may be read only while the caller keeps that hold.
static SEGFACTS Facts(GEODB* pDB, int nFile, DWORD nSegment, HELD<AREA>* pHold)
{
    SEGFACTS f;
    AREA* pArea = pHold->Get();
    ROUTE_CHECK(pArea != nullptr, u"pArea");
    f.pSeg = pArea->GetSegment(int(nSegment & 0xFFFF));
    f.nClass = GEODB::GetSegmentClass(pArea, nSegment, -1);
    (void)pDB;
    (void)nFile;
    return f;
}

namespace
{
struct LABEL {
    int nPathCost = 0;
    int nPrevSegment = 0;
    bool bExpanded = false;
};
struct OPENITEM {
    int nCost;
    int nOrder; // first in, first out among equal costs
    DWORD nJunction;
    int nSlot;
    AHEADCANDIDATE* pCandidate;
    bool operator>(const OPENITEM& o) const
    {
        // With std::greater the cheapest item is on top; of two at cost 50, the lower nOrder comes
        // out first.
        return nCost != o.nCost ? nCost > o.nCost : nOrder > o.nOrder;
    }
};
} // namespace

void ExploreAhead(GEODB* pDB, int bFreeMovement, int nFile, DWORD nJuncA, DWORD nJuncB,
                  DWORD nSegment, int nDistFromA, int bReverse, int nMaxDist,
                  listof<AHEADCANDIDATE>* pList)
{
    int nOwnLength = 0;
    {
        HELD<AREA> area(pDB, pDB->GetArea(nFile, nSegment >> 16));
        nOwnLength = int(Facts(pDB, nFile, nSegment, &area).pSeg->nSegmentLen);
    }
    // The distance left to the junction ahead: 120 m from A on a 300 m segment leaves 180 m
    // towards B, or 120 m towards A.
    int d0 = bReverse ? nDistFromA : nOwnLength - nDistFromA;
    auto* pOwn = new AHEADCANDIDATE{
        nFile, int32_t(nJuncA), int32_t(nJuncB), int32_t(nSegment), 0, 0, d0, 1.0, bReverse};
    pList->Add(pOwn);

    std::map<std::pair<DWORD, int>, LABEL> labels;
    std::priority_queue<OPENITEM, std::vector<OPENITEM>, std::greater<OPENITEM>> open;
    int nOrder = 0;
    DWORD nAhead = bReverse ? nJuncA : nJuncB;
    {
        HELD<AREA> area(pDB, pDB->GetArea(nFile, nAhead >> 16));
        ROUTE_CHECK(area.Get() != nullptr, u"pArea");
        const JUNCTION* pJunc = area->GetJunction(int(nAhead & 0xFFFF));
        int nSlot = SlotOfSegment(area.Get(), pJunc, nSegment);
        ROUTE_CHECK(nSlot < pJunc->pRule->nConnectedSegments,
                    u"segment_index_in_new < nj_lock.pJunc->pRule->nConnectedSegments");
        // This label keeps a loop back to the vehicle's own segment from adding it again in the
        // same direction.
        labels[{nAhead, nSlot}].nPathCost = d0;
        open.push({d0, nOrder++, nAhead, nSlot, pOwn});
    }

    // nLast is the distance of the junction expanded last, so the first one at or past nMaxDist is
    // still expanded: with a limit of 500 and junctions at 480 and 530, both are.
    int nLast = 0;
    for (int nSteps = 0; !open.empty() && nLast < nMaxDist && nSteps < EXPLORE_MAX_STEPS;
         nSteps++) {
        OPENITEM item = open.top();
        open.pop();
        LABEL& label = labels[{item.nJunction, item.nSlot}];
        int d = label.nPathCost;
        label.bExpanded = true;
        nLast = d;
        AHEADCANDIDATE* P = item.pCandidate;
        HELD<AREA> area(pDB, pDB->GetArea(nFile, item.nJunction >> 16));
        const JUNCTION* pJunc = area->GetJunction(int(item.nJunction & 0xFFFF));
        const PATHDESC* pIn = area->GetPathDesc(pJunc, item.nSlot);
        ROUTE_CHECK(int32_t(pIn->nSegmentId) == P->nSegmentId,
                    u"nPrevSegmentId == pSegDistFrom->nSegmentId");
        HELD<AREA> inArea(pDB, pDB->GetArea(nFile, pIn->nSegmentId >> 16));
        SEGFACTS in = Facts(pDB, nFile, pIn->nSegmentId, &inArea);
        double fIn = 0;
        pDB->GetTurnGeometry(nFile, item.nJunction, pIn->nSegmentId, &fIn, nullptr, nullptr);

        std::vector<AHEADCANDIDATE*> aChildren;
        for (int k = 0; k < pJunc->pRule->nConnectedSegments; k++) {
            if (k == item.nSlot)
                continue;
            const PATHDESC* pd = area->GetPathDesc(pJunc, k);
            if (!bFreeMovement && IsForbidden(area.Get(), pJunc, item.nSlot, k))
                continue;
            HELD<AREA> gArea(pDB, pDB->GetArea(nFile, pd->nSegmentId >> 16));
            SEGFACTS g = Facts(pDB, nFile, pd->nSegmentId, &gArea);
            if (!IsDrivable(g.pSeg, pd->GetDirection(), bFreeMovement))
                continue;
            DWORD nFar = pd->GetOtherEnd();
            HELD<AREA> farArea(pDB, pDB->GetArea(nFile, nFar >> 16));
            ROUTE_CHECK(farArea.Get() != nullptr, u"pArea");
            const JUNCTION* pFar = farArea->GetJunction(int(nFar & 0xFFFF));
            int nFarSlot = SlotOfSegment(farArea.Get(), pFar, pd->nSegmentId);
            ROUTE_CHECK(nFarSlot < pFar->pRule->nConnectedSegments,
                        u"segment_index_in_new < nj_lock.pJunc->pRule->nConnectedSegments");
            auto key = std::make_pair(nFar, nFarSlot);
            // Junctions leave the queue in rising distance, so the first arrival over this segment
            // in this direction is the shortest and later ones are dropped.
            if (labels.count(key))
                continue;
            int nScore = 0;
            // Before the angle is looked at, same road and same class give 70; another road from
            // class 2 to class 4 gives 15, from 4 to 2 nothing.
            if (g.pSeg->nRoadId == in.pSeg->nRoadId)
                nScore += 40;
            if (g.nClass == in.nClass)
                nScore += 30;
            else if (in.nClass < g.nClass)
                nScore += 15;
            double fOut = 0;
            pDB->GetTurnGeometry(nFile, item.nJunction, pd->nSegmentId, &fOut, nullptr, nullptr);
            double a = std::fabs(NormalizeAngle(fIn - fOut + M_PI));
            if (a < M_PI / 6)
                nScore = int(nScore + 20 * a / (M_PI / 6));
            int nLength = int(g.pSeg->nSegmentLen);
            bool bAgainst = pd->GetDirection() != 0;
            // The junctions keep the segment's stored order: driven from 7 to 9 against it, the
            // candidate holds 9 and 7. fWeight is the raw score for now.
            auto* c = new AHEADCANDIDATE{nFile,
                                         int32_t(bAgainst ? nFar : item.nJunction),
                                         int32_t(bAgainst ? item.nJunction : nFar),
                                         int32_t(pd->nSegmentId),
                                         P->nSegmentId,
                                         d,
                                         d + nLength,
                                         double(nScore),
                                         bAgainst ? 1 : 0};
            pList->Add(c);
            aChildren.push_back(c);
            LABEL& l = labels[key];
            l.nPathCost = d + nLength;
            l.nPrevSegment = int(pIn->nSegmentId);
            open.push({d + nLength, nOrder++, nFar, nFarSlot, c});
        }
        if (aChildren.empty())
            continue;
        // The best sibling takes over the full weight of the segment driven in: under 0.5, scores
        // 70 and 35 become 0.5 and 0.25. Starting at 1 avoids dividing by zero when every score is
        // 0.
        double m = 1;
        for (AHEADCANDIDATE* c : aChildren)
            m = std::max(m, c->fWeight);
        for (AHEADCANDIDATE* c : aChildren)
            c->fWeight = P->fWeight * c->fWeight / m;
    }
}

int IsBetween(GEODB* pDB, int nFile, DWORD nJunction, DWORD a, DWORD b, DWORD c)
{
    double fa = 0, fb = 0, fc = 0;
    pDB->GetTurnGeometry(nFile, nJunction, a, &fa, nullptr, nullptr);
    pDB->GetTurnGeometry(nFile, nJunction, b, &fb, nullptr, nullptr);
    pDB->GetTurnGeometry(nFile, nJunction, c, &fc, nullptr, nullptr);
    // Both become the turn from a, from 0 to below 2 pi. With a at 90, b at 30 and c at 200
    // degrees, b is 300 and c 110 further round, so the result is 1; equal turns give 0.
    double rb = fb - (fa + 2 * M_PI), rc = fc - (fa + 2 * M_PI);
    while (rb < 0)
        rb += 2 * M_PI;
    while (rc < 0)
        rc += 2 * M_PI;
    return rc < rb;
}

static int FindItem(const valuelistof<COMPLEXITEM>& list, DWORD nSegment)
{
    for (int i = 0; i < list.GetCount(); i++) {
        if (DWORD(list[i].nSegmentId) == nSegment)
            return i;
    }
    return -1;
}

void CollectJunctionComplex(GEODB* pDB, int nFile, DWORD nJunction, DWORD nSegment,
                            DWORD nNextSegment, valuelistof<COMPLEXITEM>* pList)
{
    // A road collected by an earlier call may be the route's next segment now, so it leaves the
    // list even if the call then returns early.
    int nOld = FindItem(*pList, nNextSegment);
    if (nOld >= 0)
        pList->Remove(nOld);
    if (FindItem(*pList, nSegment) >= 0)
        return;
    int nFirst = pList->Add(COMPLEXITEM{nFile, 0, int32_t(nJunction), int32_t(nSegment), -1, 2, 0,
                                        int32_t(nNextSegment)});
    // The list grows under this loop, so inner roads found here are followed in turn; items from
    // earlier calls lie before nFirst and are not walked again.
    for (int n = nFirst; n < pList->GetCount(); n++) {
        COMPLEXITEM item = (*pList)[n];
        if (item.nFollow == 0)
            continue;
        DWORD J = DWORD(item.nToJuncId);
        HELD<AREA> area(pDB, pDB->GetArea(nFile, J >> 16));
        ROUTE_CHECK(area.Get() != nullptr, u"pArea");
        const JUNCTION* pJunc = area->GetJunction(int(J & 0xFFFF));
        int i = SlotOfSegment(area.Get(), pJunc, DWORD(item.nSegmentId));
        ROUTE_CHECK(i < pJunc->pRule->nConnectedSegments, u"i<pJunc->pRule->nConnectedSegments");
        for (int k = 0; k < pJunc->pRule->nConnectedSegments; k++) {
            const PATHDESC* pd = area->GetPathDesc(pJunc, k);
            DWORD g = pd->nSegmentId;
            // The look-up in the list also ends the walk where inner roads form a ring.
            if (k == i || g == nNextSegment || FindItem(*pList, g) >= 0 ||
                IsForbidden(area.Get(), pJunc, i, k))
                continue;
            HELD<AREA> gArea(pDB, pDB->GetArea(nFile, g >> 16));
            SEGFACTS f = Facts(pDB, nFile, g, &gArea);
            if (!IsDrivable(f.pSeg, pd->GetDirection(), 0))
                continue;
            // Without the plural flag, a road of FOW 9 is inner at length 80 but leaves the
            // complex at 100.
            bool bInner = (f.pSeg->pRule->nFlags & SEGFLAG_PLURAL) ||
                          (f.pSeg->pRule->FOW == 9 && f.pSeg->nSegmentLen < 100);
            // The side is settled at the first junction and handed down to the roads behind.
            // Arriving from the south with the route going on north, a road to the east comes
            // first counter-clockwise and gets 1.
            int nSide = item.nSide;
            if (n == nFirst)
                nSide = nNextSegment
                            ? IsBetween(pDB, nFile, J, DWORD(item.nSegmentId), nNextSegment, g)
                            : 0;
            pList->Add(COMPLEXITEM{nFile, int32_t(J), int32_t(pd->GetOtherEnd()), int32_t(g),
                                   pd->GetDirection(), bInner ? 1 : 0, nSide, 0});
        }
    }
}
