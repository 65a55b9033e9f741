// The end of a route search: its outcome becomes a leg of the route result, read back from
// the two searches' labels from the meeting junction to both end points (through map-file
// borders, R2 switches and R2 segments), or the failure is recorded on the waypoints with one
// message for the user. Then the route is rebuilt and saved, routes that had to break the
// preferences are reported, and the statistics are written.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

// DirectRouteOnSegment costs a segment whose rule has this FOW at 80 percent of its speed.
// KnownSegmentCost holds the same value in a local constant, so a change in one place needs the
// same change in the other, or direct drives and known routes are costed differently.
static const int FINISH_FOW_SLOW = 6;
// Upper bound, exclusive, for the low 16 bits of a junction id. The high 16 bits are the area, the
// low 16 the junction's index in it, and Finish checks the bound before it stores the id of a base
// segment or of an end piece.
static const int FINISH_MAX_JUNCTION_INDEX = 1000;

// Stores the translated text as the pending message unless one is pending already.
static void FinishStoreMessage(ALGORITHM* pAlgo, const char* szKey)
{
    // The first message of a run wins. Finish relies on this: a failure text stored early is not
    // replaced by the preference report that follows at its end.
    if (pAlgo->nMessageState != 0)
        return;
    // The old text can outlive its pending state, so it is released here before the pointer is
    // overwritten. The state turns 1 last, when the new text is in place.
    ZQFree(pAlgo->pMessageBoxText);
    pAlgo->pMessageBoxText = WStrDup(theDictionary.Translate(szKey));
    pAlgo->nMessageState = 1;
}

// Gives null for an id outside the waypoint list, such as -1, so callers test the pointer before
// they read or mark the waypoint.
static WAYPOINT* LegWaypoint(ALGORITHM* pAlgo, int nId)
{
    listof<WAYPOINT>& l = pAlgo->result.lWaypoints;
    return nId >= 0 && nId < l.GetCount() ? l[nId] : nullptr;
}

static void AppendStatistics(const char* szText)
{
    // The buffer must already be zero-terminated, because its current length decides where the new
    // text goes. The remaining size includes the terminator, so text that doesn't fit is cut off
    // instead of running past the end.
    size_t n = strlen(szFindPathStatistics);
    snprintf(szFindPathStatistics + n, sizeof szFindPathStatistics - n, "%s", szText);
}

// A segment of the route and how it is driven.
struct DRIVENSEGMENT {
    PathNode node;
    const SEGMENT* pSeg = nullptr;
    int nDirection = 0; // 0: from its start to its end
};

// Handles start and target on the same segment. The drive straight from one to the other is
// compared with the cost the searches found, and if it is permitted and no dearer, the leg is
// written here and 1 is returned. A return of 0 has added nothing to the result and leaves the leg
// to the walk over the labels in Finish.
int FINDPATH::DirectRouteOnSegment(int nFile, int nMeetJunc)
{
    // A segment id of 0 means the route point lies on a junction, so there is no shared segment to
    // drive along.
    if (nStartSegmentId == 0 || nTargetSegmentId == 0 || nStartSegmentId != nTargetSegmentId ||
        nStartFileId != nTargetFileId)
        return 0;
    SEGMENTPROPERTIES props;
    GetSegmentProperties(nStartFileId, DWORD(nStartJuncId), DWORD(nStartSegmentId), &props);
    PathNode segment;
    segment.Init(pGeoDB, nStartFileId, DWORD(nStartSegmentId));
    const SEGMENT* pSeg = segment.GetDesc();
    int L = props.length;
    int d = props.direction;
    int A = nStartJuncId, B = nStartJuncId2;
    // From here on s and t are the positions of start and target measured from junction A, and d
    // is the direction of a drive from A to B. r is 0 when A is the target's first junction and 1
    // when it is its second.
    int s = nStartPointDist, t, r;
    if (nStartJuncId == nTargetJuncId) {
        ROUTE_CHECK(nStartJuncId2 == nTargetJuncId2, u"nStartJuncId2==nTargetJuncId2");
        t = nTargetPointDist;
        r = 0;
    } else {
        ROUTE_CHECK(nStartJuncId2 == nTargetJuncId && nStartJuncId == nTargetJuncId2,
                    u"nStartJuncId2==nTargetJuncId && nStartJuncId==nTargetJuncId2");
        // The target's distance counts from its own first junction, which is B here, so it is
        // mirrored: on a segment of length 100, a target 30 from B is 70 from A.
        t = L - nTargetPointDist;
        r = 1;
    }
    int f = 0;
    // A target behind the start is reached by driving the other way. Swapping the ends makes t at
    // least s again: with L = 100, s = 80 and t = 30 become s = 20 and t = 70, still 50 apart. All
    // of d, f and r must flip with the ends, since they describe the drive relative to A.
    if (t < s) {
        int x = A;
        A = B;
        B = x;
        s = L - s;
        t = L - t;
        d = !d;
        f = !f;
        r = !r;
    }
    int bForbidden = 0;
    if (!pAlgorithm->bIgnoreDirections) {
        const WAYPOINT* pStart = LegWaypoint(pAlgorithm, nStartWaypointId);
        const WAYPOINT* pTarget = LegWaypoint(pAlgorithm, nTargetWaypointId);
        // Arrival direction 1 means driven towards the waypoint's first junction, 2 towards its
        // second. With f at 0 the drive leaves towards the second, so a recorded 1 would mean
        // turning round on the spot. A recorded 0 restricts nothing.
        if (pStart &&
            ((pStart->nArrivalDirection == 1 && !f) || (pStart->nArrivalDirection == 2 && f)))
            bForbidden = 1;
        // The same test for the target: this drive would arrive with direction 2 when r is 0 and
        // with 1 when r is 1, and a different direction already recorded there rules it out.
        if (pTarget &&
            ((pTarget->nArrivalDirection == 1 && !r) || (pTarget->nArrivalDirection == 2 && r)))
            bForbidden = 1;
    }
    // With start and target at the same position nothing is driven, so neither the direction nor
    // the segment's permission matters.
    int ok = s == t || (!bForbidden && IsSegmentAllowed(pSeg, d));
    // If the opposite direction is allowed, the refusal stands. If neither direction is, the
    // relaxed rules decide, and a segment they close both ways is accepted too, because no
    // direction would be better.
    if (!ok && !IsSegmentAllowed(pSeg, !d))
        ok = IsSegmentAllowedRelaxed(pSeg, d) || !IsSegmentAllowedRelaxed(pSeg, !d);
    int bTake = 0;
    if (ok) {
        // The cost to beat is the sum of both searches' label costs at the meeting junction. A
        // side with a negative meeting segment has no label there and adds nothing. The node's
        // connections must be initialised before GetCon can read a label.
        int nSum = 0;
        for (int dir = 0; dir < 2; dir++) {
            if (nMeetSegment[dir] < 0)
                continue;
            AREANODEBLOCK* pBlock = GetAreaNodeBlock(nFile, nMeetJunc >> 16, dir, 0);
            const JUNCTIONNODE* pNode =
                pBlock && pBlock->pJunctions ? &pBlock->pJunctions[nMeetJunc & 0xFFFF] : nullptr;
            if (dir == 0)
                ROUTE_CHECK(pNode && pNode->ConnectionInited(), u"fwd_junc->ConnectionInited()");
            else
                ROUTE_CHECK(pNode && pNode->ConnectionInited(), u"rev_junc->ConnectionInited()");
            nSum += GetCon(pNode, nMeetSegment[dir])->path_cost;
        }
        int speed = pSeg->pRule->FOW == FINISH_FOW_SLOW ? props.speed * 80 / 100 : props.speed;
        // Only the stretch between the two points is costed, at the reduced speed where the FOW
        // asks for it (50 becomes 40). On equal cost the direct drive wins.
        bTake = nSum >= SegmentCost(props.frc, t - s, speed, 0);
    }
    // pSeg was obtained from this node, so the release waits until its rule has been read for the
    // speed.
    segment.Release();
    if (!bTake)
        return 0;
    FINDPATHRESULT& result = pAlgorithm->result;
    // The leg takes two entries: junction A with segment 0 as the place where it begins, then B
    // with the segment itself. One marker on the second entry holds both route points, with
    // offsets counted from A, so nOffset never exceeds nEndOffset.
    result.AddEntry(nStartFileId, A, 0, -1, 0);
    auto* pMarker = new FINDPATHRESULTNODE_StartAndEndNode;
    pMarker->nOffset = s;
    pMarker->nEndOffset = t;
    pMarker->nStartWaypointId = nStartWaypointId;
    pMarker->nEndWaypointId = nTargetWaypointId;
    int nNode = result.lNodes.Add(pMarker);
    result.AddEntry(nStartFileId, B, nStartSegmentId, nNode, 0);
    // Recorded with the same meaning as in Finish, so that a leg leaving this waypoint can tell
    // whether it would turn round. r already includes the flip made above.
    if (WAYPOINT* pTarget = LegWaypoint(pAlgorithm, nTargetWaypointId))
        pTarget->nArrivalDirection = r ? 1 : 2;
    return 1;
}

// Raises the breach level of one side of the route: 0 is none, 1 a restricted segment or one
// allowed only under the relaxed rules, 2 a segment that even those forbid. The level never falls,
// so after the walk it holds the worst segment met.
void FINDPATH::UpdateBreach(int* pBreach, const JUNCTIONNODE* pNode, int nFile, const SEGMENT* pSeg,
                            DWORD nSegmentId, int nDir, int ok)
{
    // The junction's mark is tested first, so the lookup for the segment runs just where a
    // restriction was noted and the level can still rise from 0.
    if (pNode && (pNode->nMarks & JUNCMARK_RESTRICTED) && *pBreach == 0 &&
        pAlgorithm->IsSegmentRestricted(nFile, int(nSegmentId)))
        *pBreach = 1;
    if (!ok && *pBreach != 2)
        *pBreach = IsSegmentAllowedRelaxed(pSeg, nDir) ? 1 : 2;
}

// Logs an R2 segment's own length and time beside the sums over the base segments it stands for,
// so the two levels can be compared. Item 0 of the list carries just the starting junction, hence
// the count less one and the loop from 1.
void FINDPATH::LogR2Segment(DWORD nR2Segment, int nLength, int nSpeed, double fTime,
                            const valuelistof<FINDPATHRESULTENTRY>& lItems)
{
    Log("Stats of R2: %d has %d segments, length %d speed %d time %.3f\n", int(nR2Segment),
        lItems.GetCount() - 1, nLength, nSpeed, fTime);
    int nTotalLength = 0;
    double fTotalTime = 0;
    for (int k = 1; k < lItems.GetCount(); k++) {
        const FINDPATHRESULTENTRY& item = lItems[k];
        AREA* pArea = pGeoDB->GetArea(item.nFileId, DWORD(item.nSegmentId) >> 16);
        ROUTE_CHECK(pArea != nullptr, u"pArea");
        const SEGMENT* pSeg = pArea->GetSegment(item.nSegmentId & 0xFFFF);
        // Length and speed are copied out before the area is released, because pSeg points into
        // it.
        int nLen = int(pSeg->nSegmentLen);
        int nItemSpeed = pSeg->pRule->Num_SpeedLimit;
        pGeoDB->ReleaseObject(pArea);
        if (nItemSpeed > pAlgorithm->nMaxSpeed)
            nItemSpeed = pAlgorithm->nMaxSpeed;
        // Times are length divided by speed with no conversion, the unit WriteStatistics expects.
        // A speed of 0 counts as no time, which avoids the division.
        double fItemTime = nItemSpeed > 0 ? double(nLen) / nItemSpeed : 0;
        Log("  %d  length %d speed %d time %.3f\n", item.nSegmentId, nLen, nItemSpeed, fItemTime);
        nTotalLength += nLen;
        fTotalTime += fItemTime;
    }
    Log("---- Total %d length %.3f speed %.3f time\n", nTotalLength,
        fTotalTime > 0 ? nTotalLength / fTotalTime : 0.0, fTotalTime);
}

// Ends a search in one of three ways: no meeting (nMeetJunc is 0), a direct drive on one segment,
// or a walk back over the labels on both sides. It returns 0 in every case, so the outcome has to
// be read from the result and the waypoint flags. Each exit lowers nRunningFindPaths once, and a
// new exit must do so too.
int FINDPATH::Finish(int nFile, int nMeetJunc)
{
    ALGORITHM* pAlgo = pAlgorithm;
    FINDPATHRESULT& result = pAlgo->result;
    if (pLog)
        fflush(pLog);
    pAlgo->nProgress = -1;
    // The open lists are no longer needed, but the node store has to stay until the walk is over,
    // because the labels are read from it.
    DeleteOpenLists();
    Log("LastJunc: %d, segs fwd %d rev %d\n", nMeetJunc, nMeetSegment[0], nMeetSegment[1]);

    int anBreach[2] = {0, 0};
    int bLeg = 0;
    // The length and time come from segments walked between the end pieces; the pieces at the
    // route points and a reused known tail are not added. nSegments counts label steps, so border
    // crossings and R2 switches are included.
    int nRouteLength = 0, nSegments = 0;
    double fRouteTime = 0;
    // Both lists are filled from the meeting outwards. List 1 is therefore in driving order, while
    // list 0 runs backwards from the meeting to the start and is turned round when it is inserted.
    valuelistof<FINDPATHRESULTENTRY> lList[2];

    if (nMeetJunc == 0) {
        WAYPOINT* pStart = LegWaypoint(pAlgo, nStartWaypointId);
        WAYPOINT* pTarget = LegWaypoint(pAlgo, nTargetWaypointId);
        ROUTE_CHECK(nIsolationType != 0, u"nIsolationType!=0");
        // Type 3 is a failure of the search itself: it marks the start waypoint as failed both
        // ways and is reported even when bReportErrors is off. Types 1 and 2 blame the start or
        // the target, and set the waypoint's flag whether or not the user is told.
        if (nIsolationType == 3) {
            if (pStart)
                pStart->bStartFailed = pStart->bTargetFailed = 1;
            FinishStoreMessage(pAlgo, "Out of memory, try adjusting\nmethod in route parameters");
        } else if (nIsolationType == 1) {
            if (pStart)
                pStart->bStartFailed = 1;
            if (pAlgo->bReportErrors)
                FinishStoreMessage(pAlgo, nStartWaypointId == 0
                                              ? "Can't find path,\nstarting point is isolated"
                                              : "Can't find path,\nviapoint is isolated");
        } else if (nIsolationType == 2) {
            if (pTarget)
                pTarget->bTargetFailed = 1;
            // The end flag's waypoint is the final target; a leg that ends anywhere else ends at a
            // viapoint, and the text says so.
            if (pAlgo->bReportErrors)
                FinishStoreMessage(pAlgo, nTargetWaypointId == result.nEndFlagWaypointId
                                              ? "Can't find path,\ntarget is isolated"
                                              : "Can't find path,\nviapoint is isolated");
        }
    } else if (!DirectRouteOnSegment(nFile, nMeetJunc)) {
        // Stays 0 after a failure or a direct drive, which keeps the assembly below from adding an
        // empty leg to the result.
        bLeg = 1;
        for (int d = 0; d < 2; d++) {
            // The entry at the meeting index ends at the meeting junction, and the forward walk
            // supplies the way there, so the tail starts one entry later. The reverse labels are
            // not read at all in this case.
            if (d == 1 && pKnownRoute && nKnownRouteMeetIndex != -1) {
                // The reverse part is the known route beyond the meeting.
                AppendKnownRouteTail(nKnownRouteMeetIndex + 1, &lList[1], &result.lNodes);
                continue;
            }
            // The value -2 must not be left in either meeting variable here, while -1 is valid and
            // means there is nothing to walk on that side.
            ROUTE_CHECK(nMeetingAtR2Switch != -2, u"nMeetingAtR2Switch!=-2");
            ROUTE_CHECK(nMeetSegment[d] != -2,
                        d == 0 ? u"forward_seg_from!=-2" : u"reverse_seg_from!=-2");
            int F = nFile;
            DWORD J = DWORD(nMeetJunc);
            int s = nMeetSegment[d];
            // When the searches met across an R2 switch, one of them was on the twin of the
            // meeting junction. A value of 1 moves the forward walk to the twin, 0 the reverse
            // walk; otherwise both begin at the same junction.
            if (nMeetingAtR2Switch == 1 - d) {
                AREA* pArea = pGeoDB->GetArea(F, J >> 16);
                ROUTE_CHECK(pArea != nullptr, u"pArea");
                DWORD nPair = pArea->GetJunction(int(J & 0xFFFF))->R2Pair;
                pGeoDB->ReleaseObject(pArea);
                ROUTE_CHECK(nPair != 0, u"pJunc->R2Pair!=0");
                Log("R2 switching from %d up to %d\n", int(J), int(nPair));
                J = nPair;
            }
            Log("going back on %s path from %d on seg %d\n", d == 0 ? "fwd" : "rev", int(J), s);
            // A side with no segment at the meeting has its end right there and gives no entries.
            if (J == 0 || s == -1) {
                ROUTE_CHECK(J != 0, u"nLastJuncId!=0");
                RouteEnd[d] = {int(J), F};
                continue;
            }
            int bFirst = 1;
            int nLastClass = -1; // the area class of the previous step's entry junction
            // Each pass handles one label: J and F are the current junction and its file, s the
            // label's index there. The pass works out the neighbouring junction, adds the entries
            // for the step, and moves J, F and s on together. It ends when a label has no arrival.
            for (;;) {
                if (s == -1) {
                    RouteEnd[d] = {int(J), F};
                    break;
                }
                JUNCTIONHOLD hold;
                AREANODEBLOCK* last_area = GetAreaNodeBlock(F, int(J >> 16), d, bFirst ? 0 : 1);
                ROUTE_CHECK(last_area != nullptr, u"last_area!=NULL");
                // The hold keeps the junction, its area and its node available for this pass. Each
                // break, return or next step below releases it first.
                TakeJunction(&hold, F, J, d, nullptr);
                const JUNCTION* pJunc = hold.pJunc;
                int nConns = pJunc->pRule->nConnectedSegments;
                // A junction has one label for each connected segment, and a border junction one
                // more for the crossing into another file. With 3 connections the segments are
                // labels 0 to 2 and the crossing is label 3, so s equal to nConns means a
                // crossing.
                int nLabels = nConns + (pJunc->pRule->IsBorderJunction() ? 1 : 0);
                ROUTE_CHECK(s >= 0 && s < nLabels, u"segment_index < label count");
                PATHLABEL* pLabel = GetCon(hold.pNode, s);
                if (bFirst)
                    Log("Total path cost: %d\n", int(pLabel->path_cost));
                bFirst = 0;
                nSegments++;
                // Taken as a signed byte, so that the stored "no arrival" value compares equal to
                // -1.
                int p = int(int8_t(pLabel->prev_segment));
                const int nPointSeg = d == 0 ? nStartSegmentId : nTargetSegmentId;
                const int nPointJunc = d == 0 ? nStartJuncId : nTargetJuncId;
                // A route point on a junction seeds every label of it with no arrival, so
                // the labels its expansion reached read "no arrival" too: the walk goes on
                // to the point's junction and ends there.
                if (p == -1 && nPointSeg == 0 && int(J) == nPointJunc) {
                    RouteEnd[d] = {int(J), F};
                    ReleaseJunction(&hold);
                    break;
                }
                // With the route point on a segment, a label without arrival is the last step: the
                // segment that holds the point. It is driven in part, which is why it gets its own
                // entry with a node.
                if (p == -1 && nPointSeg != 0) {
                    int nEndFile = d == 0 ? nStartFileId : nTargetFileId;
                    int nEndA = d == 0 ? nStartJuncId : nTargetJuncId;
                    int nEndB = d == 0 ? nStartJuncId2 : nTargetJuncId2;
                    int nEndSeg = d == 0 ? nStartSegmentId : nTargetSegmentId;
                    // The last label must belong to one of the two junctions of the point's
                    // segment and be a real connection, not a border crossing. Otherwise the
                    // labels don't lead to the route point, and the leg is given up before
                    // anything of it reaches the result's entries.
                    if (F != nEndFile || (int(J) != nEndA && int(J) != nEndB) || s >= nConns) {
                        // The hold points into the node store, so it is released before the store
                        // is freed.
                        ReleaseJunction(&hold);
                        FreeNodeStore();
                        if (WAYPOINT* pStart = LegWaypoint(pAlgo, nStartWaypointId))
                            pStart->bStartFailed = pStart->bTargetFailed = 1;
                        FinishStoreMessage(pAlgo, "Routing error,\ndestination is unreachable");
                        // The search is over here too: it no longer counts as running.
                        nRunningFindPaths--;
                        return 0;
                    }
                    Log("next is the end\n");
                    const PATHDESC* pd = hold.pArea->GetPathDesc(pJunc, s);
                    ROUTE_CHECK(int(pd->nSegmentId) == nEndSeg,
                                d == 0 ? u"segment_id == nStartSegmentId"
                                       : u"segment_id == nTargetSegmentId");
                    PathNode seg;
                    seg.Init(pGeoDB, F, pd->nSegmentId);
                    seg.UseArea(hold.pArea->nAreaIndex, hold.pArea);
                    const SEGMENT* pSeg = seg.GetDesc();
                    // The direction is that of leaving J. The forward search drove the segment
                    // towards J, hence the flip; the reverse part of the route leaves J along it,
                    // so the direction stands.
                    int nDrive = d == 0 ? pd->GetDirection() ^ 1 : pd->GetDirection();
                    int ok = IsSegmentAllowed(pSeg, nDrive);
                    UpdateBreach(&anBreach[d], hold.pNode, F, pSeg, pd->nSegmentId, nDrive, ok);
                    int nLen = int(pSeg->nSegmentLen);
                    seg.Release();
                    // J is where the forward segment ends in driving direction. For the reverse
                    // side the segment ends at its far junction, so the id is replaced below.
                    FINDPATHRESULTENTRY entry = {F, int(pd->nSegmentId), int(J), -1, !ok};
                    if (d == 0) {
                        ROUTE_CHECK(nStartWaypointId != -1, u"nStartWaypointId!=-1");
                        auto* pNode = new FINDPATHRESULTNODE_StartNode;
                        // The offset is the distance from the start to the end of the segment
                        // being driven to. On a segment of 100 with the start 30 from its first
                        // junction, it is 30 when driving to that junction and 70 when driving to
                        // the other. RouteEnd gets the junction behind the start.
                        if (int(J) == nStartJuncId) {
                            RouteEnd[0] = {nStartJuncId2, nStartFileId};
                            pNode->nOffset = nStartPointDist;
                        } else {
                            RouteEnd[0] = {nStartJuncId, nStartFileId};
                            pNode->nOffset = nLen - nStartPointDist;
                        }
                        pNode->nWaypointId = nStartWaypointId;
                        entry.nNode = result.lNodes.Add(pNode);
                    } else {
                        ROUTE_CHECK(nTargetWaypointId != -1, u"nTargetWaypointId!=-1");
                        auto* pNode = new FINDPATHRESULTNODE_EndNode;
                        WAYPOINT* pTarget = LegWaypoint(pAlgo, nTargetWaypointId);
                        // The offset is the part of the segment beyond the target. On a segment of
                        // 100 with the target 30 from its first junction, entering there leaves 70
                        // beyond it, and entering from the second junction leaves 30.
                        if (int(J) == nTargetJuncId) {
                            RouteEnd[1] = {nTargetJuncId, nTargetFileId};
                            entry.nJunctionId = nTargetJuncId2;
                            pNode->nOffset = nLen - nTargetPointDist;
                            if (pTarget)
                                pTarget->nArrivalDirection = 2;
                        } else {
                            RouteEnd[1] = {nTargetJuncId2, nTargetFileId};
                            entry.nJunctionId = nTargetJuncId;
                            pNode->nOffset = nTargetPointDist;
                            if (pTarget)
                                pTarget->nArrivalDirection = 1;
                        }
                        pNode->nWaypointId = nTargetWaypointId;
                        entry.nNode = result.lNodes.Add(pNode);
                    }
                    ROUTE_CHECK((entry.nJunctionId & 0xFFFF) < FINISH_MAX_JUNCTION_INDEX,
                                u"(entry.nJunctionId & 0xFFFF)<1000");
                    lList[d].Add(entry);
                    ReleaseJunction(&hold);
                    break;
                }

                // p is the connection index at the junction before.
                int b = pLabel->border;
                int bR2 = pLabel->r2;
                int Fn = F;
                DWORD Jn;
                int bBorderStep = 0;
                if (pJunc->pRule->IsBorderJunction() && s == nConns) {
                    ROUTE_CHECK(!bR2, u"!bLastR2Switch");
                    // Classes 4 and up are the R2 level. Border junctions are looked up through
                    // the base level, so the crossing goes down to the twin, over the border, and
                    // up again through the twin on the other side.
                    int bUsePair = GetAreaClass(F, J >> 16) >= 4;
                    DWORD nB = J;
                    if (bUsePair) {
                        ROUTE_CHECK(pJunc->pRule->HasR2Pair(), u"pJunc->pRule->b_HasR2Pair");
                        nB = pJunc->R2Pair;
                    }
                    valuelistof<BORDERENTRY> lBorder;
                    // The label stores just an index into this list, so BorderJunctions has to
                    // return the same order here as it did during the search. Otherwise the walk
                    // would go on in the wrong file or at the wrong junction.
                    BorderJunctions(F, nB, pJunc->gc_Pos, &lBorder);
                    ROUTE_CHECK(b < lBorder.GetCount(), u"border_index<lList.nCount");
                    Fn = lBorder[b].nFileId;
                    Jn = lBorder[b].nJunctionId;
                    Log("border junction, R2:%d, index %d, new file %d new junction %d\n", bUsePair,
                        b, Fn, int(Jn));
                    if (bUsePair) {
                        AREA* pA = pGeoDB->GetArea(Fn, Jn >> 16);
                        ROUTE_CHECK(pA != nullptr, u"pArea");
                        const JUNCTION* pJn = pA->GetJunction(int(Jn & 0xFFFF));
                        ROUTE_CHECK(pJn->pRule->HasR2Pair(), u"pJunc->pRule->b_HasR2Pair");
                        Jn = pJn->R2Pair;
                        pGeoDB->ReleaseObject(pA);
                        Log("border R2 %d\n", int(Jn));
                    }
                    bBorderStep = 1;
                } else if (!bR2) {
                    Jn = hold.pArea->GetPathDesc(pJunc, s)->GetOtherEnd();
                } else {
                    ROUTE_CHECK(pJunc->pRule->HasR2Pair(), u"next_junc_pJunc->pRule->b_HasR2Pair");
                    // An R2 switch changes level in place: the file stays the same and no segment
                    // is driven, so the step adds no entry.
                    Jn = pJunc->R2Pair;
                    Log("R2 switch to %d\n", int(Jn));
                }
                Log("next: %d / %d%s\n", int(Jn), p, bR2 ? " ->R2" : "");
                // A label without arrival gets this far just when the route point lies on a
                // junction, and then the step has to lead to that junction. The next pass finds s
                // at -1 and ends there.
                if (p == -1 && int(Jn) != nPointJunc) {
                    // Reached from a junction route point that is not here: broken labels.
                    ReleaseJunction(&hold);
                    FreeNodeStore();
                    if (WAYPOINT* pStart = LegWaypoint(pAlgo, nStartWaypointId))
                        pStart->bStartFailed = pStart->bTargetFailed = 1;
                    FinishStoreMessage(pAlgo, "Routing error,\ndestination is unreachable");
                    nRunningFindPaths--;
                    return 0;
                }

                // The entry's place: the junction at the step's end in driving direction. A
                // border crossing on the R2 level is entered at the base junction.
                const int nEntryFile = d == 0 ? F : Fn;
                const DWORD nEntryJunc = d == 0 ? J : Jn;
                const int nEntryClass = GetAreaClass(nEntryFile, nEntryJunc >> 16);
                DWORD nChosen = nEntryJunc;
                if (bBorderStep && nEntryClass >= 4) {
                    AREA* pA = pGeoDB->GetArea(nEntryFile, nEntryJunc >> 16);
                    ROUTE_CHECK(pA != nullptr, u"pArea");
                    nChosen = pA->GetJunction(int(nEntryJunc & 0xFFFF))->R2Pair;
                    pGeoDB->ReleaseObject(pA);
                    ROUTE_CHECK(nChosen != 0, u"pJunc->R2Pair!=0");
                }
                // Needed for the log alone. A border label or an R2 switch has no segment of its
                // own to name, so the connection is not read for them and 0 is printed.
                if (pLog && (bR2 || (nLastClass >= 0 && (nLastClass >= 4) != (nEntryClass >= 4)))) {
                    int nStepSegment =
                        bBorderStep || bR2 ? 0 : int(hold.pArea->GetPathDesc(pJunc, s)->nSegmentId);
                    Log("R2 seg=%d junc=%d insert=%d last=%d next=%d chosen=%d\n", nStepSegment,
                        int(nEntryJunc), lList[d].GetCount(), nLastClass, nEntryClass,
                        int(nChosen));
                }
                nLastClass = nEntryClass;

                if (!bBorderStep && !bR2) {
                    const PATHDESC* pd = hold.pArea->GetPathDesc(pJunc, s);
                    PathNode seg;
                    seg.Init(pGeoDB, F, pd->nSegmentId);
                    seg.UseArea(hold.pArea->nAreaIndex, hold.pArea);
                    const SEGMENT* pSeg = seg.GetDesc();
                    Log("adding segment %d\n", int(pd->nSegmentId));
                    int nDrive = d == 0 ? pd->GetDirection() ^ 1 : pd->GetDirection();
                    int ok = IsSegmentAllowed(pSeg, nDrive);
                    UpdateBreach(&anBreach[d], hold.pNode, F, pSeg, pd->nSegmentId, nDrive, ok);
                    int nSpeed = pSeg->pRule->Num_SpeedLimit;
                    if (nSpeed > pAlgo->nMaxSpeed)
                        nSpeed = pAlgo->nMaxSpeed;
                    // Length over speed, with the speed capped at the user's maximum: 1000 at 50
                    // gives 20, which WriteStatistics turns into 72 seconds.
                    double fTime = nSpeed > 0 ? double(pSeg->nSegmentLen) / nSpeed : 0;
                    nRouteLength += int(pSeg->nSegmentLen);
                    fRouteTime += fTime;
                    Log("seg %d.%d len %d time %.2f\n", F, int(pd->nSegmentId),
                        int(pSeg->nSegmentLen), fTime);
                    seg.Release();
                    int nClass = GetAreaClass(F, J >> 16);
                    if (nClass < 4) {
                        int junc_id = d == 0 ? int(J) : int(Jn);
                        ROUTE_CHECK((junc_id & 0xFFFF) < FINISH_MAX_JUNCTION_INDEX,
                                    u"(junc_id & 0xFFFF)<1000");
                        lList[d].Add({F, int(pd->nSegmentId), junc_id, -1, !ok});
                    } else {
                        // An R2 segment stands for the run of base segments under it,
                        // listed from the twin of its end at the meeting's side.
                        valuelistof<FINDPATHRESULTENTRY> lItems;
                        pAlgo->ExpandR2Segment(F, int(d == 0 ? J : Jn), int(pd->nSegmentId),
                                               &lItems);
                        // Each entry carries the junction at its segment's end in driving
                        // direction: the item before it.
                        int n = lItems.GetCount();
                        // The expansion starts at the driving-direction end, J for the forward
                        // side and Jn for the reverse side. With 4 items the forward side takes 1,
                        // 2, 3 and the reverse side 3, 2, 1, which keeps both lists running away
                        // from the meeting. In either case a segment gets the junction of the item
                        // before it.
                        for (int k = 1; k < n; k++) {
                            const FINDPATHRESULTENTRY& item = lItems[d == 0 ? k : n - k];
                            const FINDPATHRESULTENTRY& before = lItems[d == 0 ? k - 1 : n - k - 1];
                            lList[d].Add(
                                {item.nFileId, item.nSegmentId, before.nJunctionId, -1, !ok});
                        }
                        if (pLog)
                            LogR2Segment(pd->nSegmentId, int(pSeg->nSegmentLen), nSpeed, fTime,
                                         lItems);
                    }
                } else if (bBorderStep) {
                    // A crossing drives no segment, so its entry has segment 0 and just names the
                    // junction reached, in the file it lies in.
                    lList[d].Add({nEntryFile, 0, int(nChosen), -1, 0});
                }
                ReleaseJunction(&hold);
                J = Jn;
                F = Fn;
                s = p;
            }
        }
    }

    FreeNodeStore();
    if (bLeg) {
        // Points at the first entry taken over from the known route. The opening entry comes first
        // and the forward list after it, so 5 forward entries give 6; 0 means that nothing was
        // reused.
        if (nStartWaypointId == 0)
            result.nReusedEntryId =
                pKnownRoute && nKnownRouteMeetIndex != -1 ? lList[0].GetCount() + 1 : 0;
        // The opening entry names the place where the leg begins, without a segment. The lists are
        // tested for content because taking the address of item 0 needs an item.
        result.AddEntry(RouteEnd[0].nFileId, RouteEnd[0].nJuncId, 0, -1, 0);
        if (lList[0].GetCount())
            result.InsertEntries(&lList[0][0], lList[0].GetCount(), 1);
        if (lList[1].GetCount())
            result.InsertEntries(&lList[1][0], lList[1].GetCount(), 0);
        if (pLog) {
            Log("--- complete:\n");
            int nPrev = -1;
            for (int i = 0; i < result.lEntries.GetCount(); i++) {
                const FINDPATHRESULTENTRY& e = result.lEntries[i];
                int nClass = GetAreaClass(e.nFileId, DWORD(e.nJunctionId) >> 16);
                int nFrom = 0;
                DWORD nPair = 0;
                AREA* pArea = pGeoDB->GetArea(e.nFileId, DWORD(e.nJunctionId) >> 16);
                if (pArea) {
                    const JUNCTION* pJ = pArea->GetJunction(e.nJunctionId & 0xFFFF);
                    nPair = pJ->R2Pair;
                    // Finds the junction at the other end of the entry's segment. An X in the log
                    // marks an entry whose segment does not begin at the previous entry's
                    // junction, that is, a break in the chain.
                    for (int k = 0; k < pJ->pRule->nConnectedSegments; k++) {
                        const PATHDESC* pd = pArea->GetPathDesc(pJ, k);
                        if (int(pd->nSegmentId) == e.nSegmentId)
                            nFrom = int(pd->GetOtherEnd());
                    }
                    pGeoDB->ReleaseObject(pArea);
                }
                Log("%s%d %d[%d] %d (from %d) pair: %d\n",
                    e.nSegmentId != 0 && nFrom != nPrev ? "X " : "", e.nFileId, e.nJunctionId,
                    nClass, e.nSegmentId, nFrom, int(nPair));
                nPrev = e.nJunctionId;
            }
            Log("---\n");
        }
    }

    // Emptied here because WriteStatistics appends to whatever the buffer holds.
    szFindPathStatistics[0] = 0;
    // Runs after a failure and a direct drive as well. The itinerary, where there is one, is built
    // after the result has been rebuilt.
    result.Rebuild();
    if (pAlgo->itiner)
        pAlgo->itiner->Build();
    pAlgo->RouteChanged(); // written when the run ends, with every leg
    ReportBreach(anBreach);
    WriteStatistics(nRouteLength, fRouteTime, nSegments);
    nRunningFindPaths--;
    return 0;
}

// Tells the user about a route that broke the preferences, with one text chosen from both breach
// levels. It stays silent if a message is already pending.
void FINDPATH::ReportBreach(const int* anBreach)
{
    ALGORITHM* pAlgo = pAlgorithm;
    if ((anBreach[0] == 0 && anBreach[1] == 0) || !pAlgo->bReportErrors ||
        pAlgo->nMessageState != 0)
        return;
    const char* szKey;
    // The target's side goes first: the start's breach is mentioned just when the target's side
    // has none. Level 2 reads as an unreachable area, level 1 as unreachable with the user's
    // preferences.
    if (anBreach[1] == 0) {
        if (nStartWaypointId == 0)
            szKey = anBreach[0] == 2 ? "Your route starts from\nan unreachable area"
                                     : "Your route start is unreachable\nwith your preferences";
        else
            szKey = anBreach[0] == 2 ? "The viapoint is in\nan unreachable area"
                                     : "The viapoint is unreachable\nwith your preferences";
    } else if (nTargetWaypointId == pAlgo->result.nEndFlagWaypointId) {
        szKey = anBreach[1] == 2 ? "Your target is in\nan unreachable area"
                                 : "Your target is unreachable\nwith your preferences";
    } else {
        szKey = anBreach[1] == 2 ? "The viapoint is in\nan unreachable area"
                                 : "The viapoint is unreachable\nwith your preferences";
    }
    FinishStoreMessage(pAlgo, szKey);
}

void FINDPATH::WriteStatistics(int nRouteLength, double fRouteTime, int nSegments)
{
    const FINDPATHSTATISTICS& st = theFindPathStatistics;
    // Cutting the difference to 32 unsigned bits gives the right time even if a 32-bit tick count
    // wrapped round during the search.
    uint32_t nElapsed = uint32_t(ZQOSGetTickCount() - nSearchStartTick);
    // Turns metres divided by km/h into seconds: 1000 m at 50 km/h arrives as 20, and 20 / 1000 *
    // 3600 is 72.
    int T = int(fRouteTime / 1000 * 3600);
    char szSteps[32], szText[96];
    snprintf(szSteps, sizeof szSteps, "%d", st.nTotalSteps - st.nIrrelevant);
    // The milliseconds are padded to three digits, so 1050 ms and 420 steps read " [1.050s 420]".
    // This part is added even when no log is open.
    snprintf(szText, sizeof szText, " [%u.%03us %s]", nElapsed / 1000, nElapsed % 1000, szSteps);
    AppendStatistics(szText);
    if (!pLog)
        return;
    const ALGORITHM& a = *pAlgorithm;
    // A route without time would divide by zero in the average speeds, so it counts as one second
    // there. T itself stays 0 for the last line.
    int Tn = T ? T : 1;
    Log("JLoad: %d\n", st.nJLoad);
    Log("JAlloc: %d (%d bytes)\n", st.nJAlloc, st.nJAllocBytes);
    Log("JNew: %d (%d bytes)\n", st.nJNew, st.nJNewBytes);
    Log("Steps: %d\n", st.nTotalSteps);
    Log("Relaxed passes: %d\n", st.nRelaxedPasses);
    Log("Misc: %d %d  %d  %d %d      %d %d  %d  %d %d\n", st.anFarClass23Dist[0],
        st.anFarClass23Step[0], st.anFarClass3Dist[0], st.anFarClass3Step[0], st.anExpansions[0],
        st.anFarClass23Dist[1], st.anFarClass23Step[1], st.anFarClass3Dist[1],
        st.anFarClass3Step[1], st.anExpansions[1]);
    Log("FRC dist: %d %d\n", st.anFrcDist[0], st.anFrcDist[1]);
    Log("fwd base %d r2 init %d r2 step %d     rev base %d r2 init %d r2 step %d\n", nBaseSteps[0],
        nR2Switches[0], nR2Steps[0], nBaseSteps[1], nR2Switches[1], nR2Steps[1]);
    Log("steps by FRC: %d %d %d %d | %d %d       %d %d %d %d | %d %d\n", st.anClassExpansions[0][0],
        st.anClassExpansions[0][1], st.anClassExpansions[0][2], st.anClassExpansions[0][3],
        st.anClassExpansions[0][4], st.anClassExpansions[0][5], st.anClassExpansions[1][0],
        st.anClassExpansions[1][1], st.anClassExpansions[1][2], st.anClassExpansions[1][3],
        st.anClassExpansions[1][4], st.anClassExpansions[1][5]);
    Log("Correct: %d Mainroad: %d FRC penalty: %d Shortest: %d TurnPen: %d MaxSpeed: %d\n",
        a.nCorrectness, a.nMainroadWeight, a.nFrcPenalty, a.nShortestWeight, a.nTurnPenalty,
        a.nMaxSpeed);
    Log("Number of segments: %d\n", nSegments);
    Log("Avg speed: %.3f as the bird flies dist: %d speed: %.3f, heuristic: %d\n",
        nRouteLength * 3.6 / Tn, nStraightDist, nStraightDist * 3.6 / Tn, nHeuristicSpeed);
    Log("stat: %s\n", szFindPathStatistics);
    Log("Time: %u.%03u\n", nElapsed / 1000, nElapsed % 1000);
    // Minutes are not split into hours: 3700 seconds print as 61:40.
    Log("Route: %dm %d:%02d", nRouteLength, T / 60, T % 60);
}
