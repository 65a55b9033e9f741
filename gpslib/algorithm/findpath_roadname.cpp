// The nearest road with an indexed settlement name, reached along the road graph from both
// ends of a segment: the map database names a position by it when the position's own road
// belongs to no settlement. A short walk of its own on a temporary search: one label per
// junction, each costed when first seen.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/stables.h"

#include <vector>

// Upper bound on junctions popped from the open list; without it a road graph with no indexed name
// would be walked to its end.
static const int ROAD_NAME_EXPANSIONS = 1000;

// Both ends of the segment seed one forward search, and each newly seen junction has the road that
// led to it tested against the index. Returns that road's name key, or 0 when the file or area
// cannot be used, the list runs empty or the bound is reached.
DWORD FINDPATH::FindNearestIndexedRoadName(int nFile, DWORD nJunctionA, DWORD nJunctionB,
                                           DWORD nSegment, int nDistance)
{
    if (!pGeoDB || nFile < 0 || nFile >= pGeoDB->lDBFiles.GetCount())
        return 0;
    STABLES* pTables = pGeoDB->lDBFiles[nFile]->pSTables;
    AREA* pSegArea = pGeoDB->GetArea(nFile, nSegment >> 16);
    if (!pSegArea)
        return 0;
    // The upper half of a segment id is its area, the lower half its index there; an index out of
    // range counts as length 0.
    int nLength = int(nSegment & 0xFFFF) < pSegArea->GetSegNum()
                      ? int(pSegArea->GetSegment(int(nSegment & 0xFFFF))->nSegmentLen)
                      : 0;
    pGeoDB->ReleaseObject(pSegArea);
    // The layout is process-wide: a search that runs meanwhile keeps its own.
    int bOldSingle = bFindPathSingleLabel;
    // Must be set before the first TakeJunction, since labels are made on a junction's first use.
    // With one label per junction, index 0 is valid throughout below.
    bFindPathSingleLabel = 1;
    nUseFastAlgorithm = 1;
    DeleteOpenLists();
    pOpen[0] = new OPENLIST();

    // Setting nHeuristic marks the junction as seen, so the walk never costs a seed again. The
    // cost is written before PushOpen, which computes the entry's key.
    auto Seed = [&](DWORD nJunction, int nCost) {
        JUNCTIONHOLD hold;
        TakeJunction(&hold, nFile, nJunction, FINDPATH_FORWARD, nullptr);
        hold.pNode->nHeuristic = 0;
        hold.pNode->bReached = 1;
        GetCon(hold.pNode, 0)->path_cost = nCost;
        PushOpen(FINDPATH_FORWARD, hold.pBlock, int(nJunction & 0xFFFF), -1);
        ReleaseJunction(&hold);
    };
    // The distance counts from junction A: with nLength 100 and nDistance 30, A starts at 30 and B
    // at 70.
    Seed(nJunctionA, nDistance);
    Seed(nJunctionB, nLength - nDistance);

    DWORD nResult = 0;
    struct LINK {
        DWORD nSegmentId;
        DWORD nOtherEnd;
    };
    // Links are copied out so that the expanded junction can be released before its neighbours are
    // taken.
    std::vector<LINK> aLinks;
    for (int n = 0; n < ROAD_NAME_EXPANSIONS && !pOpen[0]->IsEmpty() && !nResult; n++) {
        OPENENTRY top = pOpen[0]->Pop();
        const JUNCTIONNODE& node = top.pBlock->pJunctions[top.nJuncIndex];
        int c = GetCon(&node, 0)->path_cost;
        DWORD nJunction = (DWORD(top.pBlock->nAreaId) << 16) | top.nJuncIndex;
        JUNCTIONHOLD hold;
        TakeJunction(&hold, nFile, nJunction, FINDPATH_FORWARD, nullptr);
        aLinks.clear();
        for (int i = 0; i < hold.pJunc->pRule->nConnectedSegments; i++) {
            const PATHDESC* pd = hold.pArea->GetPathDesc(hold.pJunc, i);
            aLinks.push_back({pd->nSegmentId, pd->GetOtherEnd()});
        }
        ReleaseJunction(&hold);
        for (const LINK& link : aLinks) {
            JUNCTIONHOLD next;
            TakeJunction(&next, nFile, link.nOtherEnd, FINDPATH_FORWARD, nullptr);
            // A blank node holds -1, so a junction is costed and queued once and a later, cheaper
            // way to it is ignored. With c = 40 and a segment of 25 it gets 65.
            if (next.pNode->nHeuristic == -1) {
                next.pNode->nHeuristic = 0;
                // The segment may lie in another area than either junction, so its area is fetched
                // by its own id.
                AREA* pArea = pGeoDB->GetArea(nFile, link.nSegmentId >> 16);
                int nSegLength = 0;
                DWORD nRoad = 0;
                if (pArea && int(link.nSegmentId & 0xFFFF) < pArea->GetSegNum()) {
                    const SEGMENT* pSeg = pArea->GetSegment(int(link.nSegmentId & 0xFFFF));
                    nSegLength = int(pSeg->nSegmentLen);
                    nRoad = pSeg->nRoadId;
                }
                if (pArea)
                    pGeoDB->ReleaseObject(pArea);
                if (nRoad) {
                    DWORD nKey = pGeoDB->GetRoadNameId(nFile, nRoad, nullptr, 0);
                    if (nKey && pTables && pTables->IsInIndex(nKey) == 1)
                        nResult = nKey;
                }
                GetCon(next.pNode, 0)->path_cost = c + nSegLength;
                next.pNode->bReached = 1;
                PushOpen(FINDPATH_FORWARD, next.pBlock, int(link.nOtherEnd & 0xFFFF), -1);
            }
            ReleaseJunction(&next);
        }
    }
    // Open entries point at node blocks, so the lists go before the store that owns those blocks.
    DeleteOpenLists();
    FreeNodeStore();
    bFindPathSingleLabel = bOldSingle;
    return nResult;
}

DWORD ALGORITHM::FindIndexedRoadName(int nFile, DWORD nJunctionA, DWORD nJunctionB, DWORD nSegment,
                                     int nDistance)
{
    FINDPATH search(theGeoDB, this, nullptr, 0);
    return search.FindNearestIndexedRoadName(nFile, nJunctionA, nJunctionB, nSegment, nDistance);
}
