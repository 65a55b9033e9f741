/*
 * Keeps a route as an ordered list of entries, each a junction with the segment taken there and
 * perhaps a marker node for a waypoint, and derives from it sorted segment lists per map file and
 * a shape of points in bounded blocks. Entries go in at nResultTarget, which moves on with each
 * insertion. Entries name their nodes by index and nodes name waypoints by index, so removing a
 * node or inserting a waypoint renumbers the references. The derived lists are stale after entries
 * change until Rebuild runs, while UpdateActiveEnd refreshes only the end of the active part.
 */
#include "gpslib/algorithm/findpathresult.h"

#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"

#include <algorithm>
#include <cstring>

// A target of -1 makes the checks in AddEntry and InsertEntries fail until a position has been
// set.
FINDPATHRESULT::FINDPATHRESULT()
    : nStartFlagWaypointId(-1), nEndFlagWaypointId(-1), nPassedLength(0), nReusedEntryId(0),
      nNextWaypointEntryId(0), nActiveEndEntryId(0), nResultTarget(-1)
{
}

void FINDPATHRESULT::Clear()
{
    ClearRoute();
    nStartFlagWaypointId = -1;
    nEndFlagWaypointId = -1;
    nPassedLength = 0;
    nReusedEntryId = 0;
    lWaypoints.Clear();
}

// Keeps the waypoints and their flags, so a new route can be filled in for the same stops. Shape
// points and file segments hold pointers to nodes, so they are emptied together with the nodes.
void FINDPATHRESULT::ClearRoute()
{
    nNextWaypointEntryId = 0;
    lEntries.Clear();
    lNodes.Clear();
    lFileSegments.Clear();
    Shape.lPoints.Clear();
    Shape.lBlocks.Clear();
}

void FINDPATHRESULT::AddEntry(int nFileId, int nJunctionId, int nSegmentId, int nNode,
                              int bRestricted)
{
    ROUTE_CHECK((nJunctionId & 0xFFFF) < 1000, u"(nJunctionId & 0xFFFF)<1000");
    ROUTE_CHECK(nResultTarget >= 0, u"nResultTarget>=0");
    ROUTE_CHECK(nResultTarget <= lEntries.GetCount(), u"nResultTarget<=lEntries.nCount");
    FINDPATHRESULTENTRY entry = {nFileId, nSegmentId, nJunctionId, nNode, bRestricted};
    InsertEntries(&entry, 1, 0);
}

// Inserts at nResultTarget and moves it past the new entries, so successive calls continue one
// another. With entries A B C, target 1 and items x y reversed, the result is A y x B C and target
// 3. The items must not lie in lEntries itself, whose contents shift before they are copied.
void FINDPATHRESULT::InsertEntries(const FINDPATHRESULTENTRY* pItems, int nCount, int bReversed)
{
    ROUTE_CHECK(nResultTarget >= 0, u"nResultTarget>=0");
    ROUTE_CHECK(nResultTarget <= lEntries.GetCount(), u"nResultTarget<=lEntries.nCount");
    ROUTE_CHECK(nCount >= 0, u"nCount>=0");
    if (nCount == 0)
        return;
    int nOld = lEntries.GetCount();
    // The ten spare places save a reallocation on each of the next single additions.
    if (lEntries.nAllocNum < nOld + nCount)
        lEntries.SetAlloc(nOld + nCount + 10);
    lEntries.SetCount(nOld + nCount);
    // Read only after the list has grown, as growing may move the storage.
    FINDPATHRESULTENTRY* pAll = lEntries.pItems;
    memmove(static_cast<void*>(pAll + nResultTarget + nCount),
            static_cast<const void*>(pAll + nResultTarget),
            size_t(nOld - nResultTarget) * sizeof(FINDPATHRESULTENTRY));
    for (int i = 0; i < nCount; i++)
        pAll[nResultTarget + i] = pItems[bReversed ? nCount - 1 - i : i];
    nResultTarget += nCount;
}

// Removes the inclusive range nFirst to nLast together with the nodes its entries refer to. Of 10
// entries, removing 2 to 4 shifts the last 5 down and leaves 7.
void FINDPATHRESULT::RemoveEntries(int nFirst, int nLast)
{
    ROUTE_CHECK(nFirst >= 0 && nFirst <= nLast && nLast < lEntries.GetCount(),
                u"nFirst>=0 && nFirst<=nLast && nLast<lEntries.nCount");
    // Markers are removed from the highest down, so that each index still names its marker.
    for (int i = nLast; i >= nFirst; i--) {
        int nNode = lEntries[i].nNode;
        if (nNode >= 0) {
            // Detached first, because RemoveNode leaves an entry that names the removed index
            // unchanged.
            lEntries[i].nNode = -1;
            RemoveNode(nNode);
        }
    }
    int nRemoved = nLast - nFirst + 1;
    int nCount = lEntries.GetCount();
    FINDPATHRESULTENTRY* pAll = lEntries.pItems;
    memmove(static_cast<void*>(pAll + nFirst), static_cast<const void*>(pAll + nLast + 1),
            size_t(nCount - nLast - 1) * sizeof(FINDPATHRESULTENTRY));
    lEntries.nCount = nCount - nRemoved;
    if (nFirst == 0)
        nReusedEntryId = 0;
}

// Closes the gap in the numbering: after node 2 is removed, entries naming 3 name 2, and those
// naming 1 stay. Pointers to the node in the derived lists are not updated here.
void FINDPATHRESULT::RemoveNode(int nIndex)
{
    lNodes.Remove(nIndex);
    for (int i = 0; i < lEntries.GetCount(); i++) {
        if (lEntries[i].nNode > nIndex)
            lEntries[i].nNode--;
    }
}

FINDPATHRESULTFILE* FINDPATHRESULT::FindFileSegments(int nFileId) const
{
    for (int i = 0; i < lFileSegments.GetCount(); i++) {
        if (lFileSegments[i]->nFileId == nFileId)
            return lFileSegments[i];
    }
    return nullptr;
}

// Compares pointers, not contents; a waypoint that is not in the list fails the check.
int FINDPATHRESULT::GetWaypointIndex(const WAYPOINT* pWaypoint) const
{
    int id = 0;
    while (id < lWaypoints.GetCount() && lWaypoints[id] != pWaypoint)
        id++;
    ROUTE_CHECK(id < lWaypoints.GetCount(), u"id<lWaypoints.nCount");
    return id;
}

// Puts the waypoint behind index nAfter, or in front for -1, and returns its index. The list takes
// the pointer over. With three waypoints and nAfter 0, nodes naming 1 and 2 now name 2 and 3, the
// end flag goes from 2 to 3 and the new waypoint gets index 1.
int FINDPATHRESULT::InsertWaypoint(int nAfter, WAYPOINT* pWaypoint)
{
    int nCount = lWaypoints.GetCount();
    if (nCount == 0) {
        // Nothing to insert into: the waypoint handed over is not kept.
        delete pWaypoint;
        return 0;
    }
    ROUTE_CHECK(nAfter >= -1 && nAfter < nCount, u"nAfter>=-1 && nAfter<lWaypoints.nCount");
    // From two waypoints on, the flags must sit on the first and the last one; the updates below
    // rely on it.
    if (nCount >= 2) {
        ROUTE_CHECK(nStartFlagWaypointId == 0, u"nStartFlagWaypointId == 0");
        ROUTE_CHECK(nEndFlagWaypointId == nCount - 1, u"nEndFlagWaypointId == lWaypoints.nCount-1");
    }
    for (int i = 0; i < lNodes.GetCount(); i++) {
        FINDPATHRESULTNODE* pNode = lNodes[i];
        switch (pNode->nKind) {
        case FINDPATHRESULTNODE_KIND_START:
        case FINDPATHRESULTNODE_KIND_END: {
            auto* pOne = static_cast<FINDPATHRESULTNODE_OneWaypoint*>(pNode);
            if (pOne->nWaypointId > nAfter)
                pOne->nWaypointId++;
            break;
        }
        case FINDPATHRESULTNODE_KIND_STARTANDEND: {
            auto* pBoth = static_cast<FINDPATHRESULTNODE_StartAndEndNode*>(pNode);
            if (pBoth->nStartWaypointId > nAfter)
                pBoth->nStartWaypointId++;
            if (pBoth->nEndWaypointId > nAfter)
                pBoth->nEndWaypointId++;
            break;
        }
        default:
            ROUTE_CHECK(false, u"0");
        }
    }
    // The second waypoint completes the pair, so the flags become 0 and 1 whichever side it was
    // added on.
    if (nCount + 1 == 2) {
        nStartFlagWaypointId = 0;
        nEndFlagWaypointId = 1;
    } else {
        if (nAfter == -1)
            nStartFlagWaypointId = 0;
        else
            ROUTE_CHECK(nStartFlagWaypointId <= nAfter, u"nStartFlagWaypointId <= nAfter");
        // Equality counts too: a waypoint added behind the last one becomes the new end.
        if (nEndFlagWaypointId >= nAfter)
            nEndFlagWaypointId++;
    }
    int nAt = nAfter + 1;
    // Add only makes room for one more; the tail is then shifted over that place and the pointer
    // written at its real index.
    lWaypoints.Add(pWaypoint);
    WAYPOINT** pAll = lWaypoints.pItems;
    memmove(static_cast<void*>(pAll + nAt + 1), static_cast<const void*>(pAll + nAt),
            size_t(nCount - nAt) * sizeof(WAYPOINT*));
    pAll[nAt] = pWaypoint;
    return nAt;
}

// Waypoint 0 is the result even when no flag is set, and a reached waypoint counts although one
// before it was not reached.
int FINDPATHRESULT::LastReachedWaypoint() const
{
    int nLast = 0;
    for (int i = 1; i < lWaypoints.GetCount(); i++) {
        if (lWaypoints[i]->bReached)
            nLast = i;
    }
    return nLast;
}

// A pure start node ends no leg and gives -1.
int FINDPATHRESULT::EndWaypointOf(const FINDPATHRESULTNODE* pNode)
{
    if (pNode->nKind == FINDPATHRESULTNODE_KIND_END)
        return static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId;
    if (pNode->nKind == FINDPATHRESULTNODE_KIND_STARTANDEND)
        return static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode)->nEndWaypointId;
    return -1;
}

// The result is exclusive, one past the entry with the end marker, and a marker on nEntry itself
// counts. Without a further end marker it is the entry count; a negative nEntry searches from the
// first entry.
int FINDPATHRESULT::LegEndAfter(int nEntry) const
{
    int n = lEntries.GetCount();
    for (int i = std::max(nEntry, 0); i < n; i++) {
        int nNode = lEntries[i].nNode;
        if (nNode >= 0 && nNode < lNodes.GetCount() && EndWaypointOf(lNodes[nNode]) >= 0)
            return i + 1;
    }
    return n;
}

// Widens a block so that it holds the point.
static void GrowBlock(FINDPATHRESULTBLOCK* pBlock, const GEOCOORD& p)
{
    // The vertical coordinate grows towards the top, so the top takes the maximum and the bottom
    // the minimum.
    pBlock->gcTopLeft.gpHorizontal = std::min(pBlock->gcTopLeft.gpHorizontal, p.gpHorizontal);
    pBlock->gcTopLeft.gpVertical = std::max(pBlock->gcTopLeft.gpVertical, p.gpVertical);
    pBlock->gcBottomRight.gpHorizontal =
        std::max(pBlock->gcBottomRight.gpHorizontal, p.gpHorizontal);
    pBlock->gcBottomRight.gpVertical = std::min(pBlock->gcBottomRight.gpVertical, p.gpVertical);
}

// The road area of one map file that Rebuild holds while consecutive entries stay in it.
namespace
{
// Owns one area reference at a time. A pointer from Get stays usable until Get is asked for
// another area or the holder is destroyed.
struct HELDAREA {
    GEODB* pDB;
    int nFile = -1;
    DWORD nArea = 0;
    AREA* pArea = nullptr;

    explicit HELDAREA(GEODB* pGeoDB) : pDB(pGeoDB) {}
    ~HELDAREA() { Release(); }
    AREA* Get(int nFileId, DWORD nAreaId)
    {
        // A failed load leaves pArea null, so the same area is tried again on the next call.
        if (nFileId != nFile || nAreaId != nArea || !pArea) {
            Release();
            nFile = nFileId;
            nArea = nAreaId;
            if (pDB && nFileId >= 0 && nFileId < pDB->lDBFiles.GetCount())
                pArea = pDB->GetArea(nFileId, nAreaId);
        }
        return pArea;
    }
    void Release()
    {
        if (pArea)
            pDB->ReleaseObject(pArea);
        pArea = nullptr;
    }
};
} // namespace

// Derives the file lists, shape, leg states and leg ends in one pass over the entries. Nodes are
// stored as pointers, so it has to run again after nodes were removed.
void FINDPATHRESULT::Rebuild()
{
    lFileSegments.Clear();
    Shape.lPoints.Clear();
    Shape.lBlocks.Clear();
    // -1 means that no leg end has been met yet, and it remains if the route has no end marker.
    nNextWaypointEntryId = -1;
    nActiveEndEntryId = 0;
    int nLegState = FINDPATHRESULT_LEG_ACTIVE;
    // If the first leg failed at its start or target, no entry is active: the active part ends at
    // 0 and everything counts as later.
    if (lWaypoints.GetCount() >= 2 &&
        (lWaypoints[0]->bStartFailed || lWaypoints[1]->bTargetFailed)) {
        nNextWaypointEntryId = 0;
        nLegState = FINDPATHRESULT_LEG_LATER;
    }
    int nLastReached = LastReachedWaypoint();

    // Two holders, because a segment may lie in another area than its junction; a single one would
    // reload at each change between them.
    HELDAREA junctionArea(theGeoDB), segmentArea(theGeoDB);
    FINDPATHRESULTFILE* pFile = nullptr;
    FINDPATHRESULTBLOCK block = {};
    int nBlockPoints = 0;
    int nPrevLength = 0;
    GEOCOORD gcPrev(0, 0);
    for (int i = 0; i < lEntries.GetCount(); i++) {
        const FINDPATHRESULTENTRY& entry = lEntries[i];
        if (!pFile || pFile->nFileId != entry.nFileId) {
            // A route may come back to a file it left, and then continues that file's existing
            // list.
            pFile = FindFileSegments(entry.nFileId);
            if (!pFile) {
                pFile = new FINDPATHRESULTFILE;
                pFile->nFileId = entry.nFileId;
                lFileSegments.Add(pFile);
            }
        }
        // A junction or segment the map cannot give keeps the previous position and counts
        // no length, so that a damaged area cannot stretch the blocks across the map.
        GEOCOORD gcJunction = gcPrev;
        DWORD nJunction = DWORD(entry.nJunctionId);
        AREA* pArea = junctionArea.Get(entry.nFileId, nJunction >> 16);
        if (pArea && int(nJunction & 0xFFFF) < pArea->nJuncNum)
            gcJunction = pArea->GetJunction(int(nJunction & 0xFFFF))->gc_Pos;
        int nLength = 0;
        if (entry.nSegmentId) {
            DWORD nSegment = DWORD(entry.nSegmentId);
            AREA* pSegArea = (nSegment >> 16) == (nJunction >> 16)
                                 ? pArea
                                 : segmentArea.Get(entry.nFileId, nSegment >> 16);
            if (pSegArea && int(nSegment & 0xFFFF) < pSegArea->GetSegNum())
                nLength = int(pSegArea->GetSegment(int(nSegment & 0xFFFF))->nSegmentLen);
        }

        // Tested before the point is added, so a full block holds 101 points.
        if (nBlockPoints > 100) {
            Shape.lBlocks.Add(block);
            nBlockPoints = 0;
        }
        // Padding by the longer of this segment and the previous one covers both, whichever way
        // they run from the junction. Lengths 120 and 300 give a square reaching 300 metres to
        // each side.
        int h = std::max(nLength, nPrevLength);
        GEOPROJ proj;
        proj.SetOrigin(gcJunction.gpHorizontal, gcJunction.gpVertical);
        GEOCOORD gcNW, gcSE;
        proj.FromMeters(-h, h, &gcNW);
        proj.FromMeters(h, -h, &gcSE);
        if (nBlockPoints == 0) {
            // Both corners start at the north-west point; growing by the south-east point below
            // completes the square.
            block.gcTopLeft = gcNW;
            block.gcBottomRight = gcNW;
            block.nMaxSegmentLen = h;
            block.nIndexFrom = Shape.lPoints.GetCount();
        } else {
            GrowBlock(&block, gcNW);
            block.nMaxSegmentLen = std::max(block.nMaxSegmentLen, h);
        }
        GrowBlock(&block, gcSE);
        block.nIndexTo = Shape.lPoints.GetCount();
        nBlockPoints++;

        FINDPATHRESULTNODE* pNode = entry.nNode >= 0 ? lNodes[entry.nNode] : nullptr;
        // An entry without a segment gives a point in the shape but nothing in the file list.
        if (entry.nSegmentId)
            pFile->lSegments.Add(
                {entry.nSegmentId, entry.nJunctionId, pNode, nLegState, entry.bRestricted});
        Shape.lPoints.Add({entry.nFileId, entry.nSegmentId, entry.nJunctionId, gcJunction, pNode,
                           nLegState, entry.bRestricted});
        // Evaluated after the entry was stored, so the entry with the end marker still belongs to
        // the leg it closes. With the first end marker on entry 4, entries 0 to 4 are active and
        // nNextWaypointEntryId is 5.
        int nEndWaypoint = pNode ? EndWaypointOf(pNode) : -1;
        if (nEndWaypoint >= 0) {
            if (nNextWaypointEntryId == -1) {
                nNextWaypointEntryId = i + 1;
                nLegState = FINDPATHRESULT_LEG_LATER;
            }
            // The active end reaches to the waypoint after the last reached one; with waypoint 1
            // reached, the end marker of waypoint 2 still counts and that of 3 does not.
            if (nEndWaypoint <= nLastReached + 1)
                nActiveEndEntryId = i + 1;
        }
        nPrevLength = nLength;
        gcPrev = gcJunction;
    }
    if (nBlockPoints > 0)
        Shape.lBlocks.Add(block);
    for (int f = 0; f < lFileSegments.GetCount(); f++) {
        valuelistof<FINDPATHRESULTSEGMENT>& l = lFileSegments[f]->lSegments;
        // Ordering by junction id also groups the segments by area, the upper half of the id. The
        // stable sort keeps travel order where the route passes a junction twice.
        std::stable_sort(l.pItems, l.pItems + l.GetCount(),
                         [](const FINDPATHRESULTSEGMENT& a, const FINDPATHRESULTSEGMENT& b) {
                             return a.nJunctionId < b.nJunctionId;
                         });
    }
}

// Applies the same rule as Rebuild after reached flags changed, without touching the shape or the
// leg states. The last matching marker wins, and 0 means none matched.
void FINDPATHRESULT::UpdateActiveEnd()
{
    int nLastReached = LastReachedWaypoint();
    nActiveEndEntryId = 0;
    for (int i = 0; i < lEntries.GetCount(); i++) {
        if (lEntries[i].nNode < 0)
            continue;
        int nEndWaypoint = EndWaypointOf(lNodes[lEntries[i].nNode]);
        if (nEndWaypoint >= 0 && nEndWaypoint <= nLastReached + 1)
            nActiveEndEntryId = i + 1;
    }
}

// For a start node the skipped part is what remains beyond the offset: length 200 and offset 150
// give 50. A node that is both start and end gives the offset itself, and any other entry gives 0.
int FINDPATHRESULT::GetSkippedStartLength(int nSegmentLen, const FINDPATHRESULTENTRY* pEntry) const
{
    if (pEntry->nNode < 0)
        return 0;
    const FINDPATHRESULTNODE* pNode = lNodes[pEntry->nNode];
    if (pNode->nKind == FINDPATHRESULTNODE_KIND_START)
        return nSegmentLen - pNode->nOffset;
    if (pNode->nKind == FINDPATHRESULTNODE_KIND_STARTANDEND)
        return pNode->nOffset;
    return 0;
}

// Hands out pointers to the live lists, so the view must not outlive this object. The flag ids are
// copies and go stale when a waypoint is inserted.
void FINDPATHRESULT::GetView(FINDPATHRESULTVIEW* pOut)
{
    pOut->pShape = &Shape;
    pOut->plWaypoints = &lWaypoints;
    pOut->plWaypoints2 = nullptr; // the second waypoint list is never filled
    pOut->plNodes = &lNodes;
    pOut->plFileSegments = &lFileSegments;
    pOut->nStartFlagWaypointId = nStartFlagWaypointId;
    pOut->nEndFlagWaypointId = nEndFlagWaypointId;
}
