// The pieces around the expansion: the retry that reopens a direction that ran dry, the
// crossing of map-file borders at junctions shared by several files, the traffic marks of a
// newly touched area, and the search mode.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/geodb/mapformat.h"
#include "lumora/base/libc/rbtree.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Border twins are looked for in files whose extent comes this near the junction.
static const int BORDER_SEARCH_METRES = 1000;
// The count includes the junction the search comes from. A label keeps its position in this list
// in a field masked with 7, so positions 0 to 5 fit.
static const int MAX_BORDER_ENTRIES = 6;

// Repeats expansions already made, under looser rules: pass 1 opens roads that the relaxed access
// check admits, pass 2 takes every move. Returns 1 after the first pass that leaves something in
// the open queue, and 0 when both leave it empty.
int FINDPATH::AddNonvisitedJunctions(int nDir)
{
    for (int nPass = 1; nPass <= 2; nPass++) {
        Log("AddNonvisitedJunctions(%d) pass %d\n", nDir, nPass);
        SeedEnd(nDir == FINDPATH_FORWARD ? SEEDEND_START : SEEDEND_TARGET, SEEDEND_RELAXED);
        // The expansions below add blocks to the tree: walk a copy of it.
        std::vector<AREANODEBLOCK*> aBlocks;
        RBLIST* pList = RbOpenList(lAreaNodes[nDir]);
        while (void* p = RbReadList(pList))
            aBlocks.push_back(static_cast<AREANODEBLOCK*>(p));
        RbCloseList(pList);
        for (AREANODEBLOCK* pBlock : aBlocks) {
            if (!pBlock->pJunctions)
                continue;
            int nFile = pBlock->nFileId;
            // Held until all junctions of the block are done, because pJunc points into it while
            // the expansions run.
            AREA* pArea = pGeoDB->GetArea(nFile, pBlock->nAreaId);
            ROUTE_CHECK(pArea != nullptr, u"pArea");
            for (int j = 0; j < pBlock->nJuncNum; j++) {
                const JUNCTIONNODE& node = pBlock->pJunctions[j];
                // Expand sets a neighbour's heuristic before it judges the move, so a node with a
                // heuristic that was not reached is one that was looked at and refused. This is
                // tested once per junction: after one neighbour reaches it, the others are still
                // retried and may lower its cost.
                if (node.nHeuristic == -1 || node.bReached)
                    continue;
                const JUNCTION* pJunc = pArea->GetJunction(j);
                for (int i = 0; i < pJunc->pRule->nConnectedSegments; i++) {
                    // The id holds the area in its high 16 bits and the junction's index within
                    // that area in the low 16.
                    DWORD n = pArea->GetPathDesc(pJunc, i)->GetOtherEnd();
                    AREANODEBLOCK* pNb = GetAreaNodeBlock(nFile, int(n >> 16), nDir, 0);
                    if (!pNb || !pNb->pJunctions)
                        continue;
                    const JUNCTIONNODE& nb = pNb->pJunctions[n & 0xFFFF];
                    if (nb.nHeuristic == -1 || !nb.bReached || !nb.ConnectionInited())
                        continue;
                    // The neighbour's label count: its connections, and the border label.
                    AREA* pNbArea = pGeoDB->GetArea(nFile, n >> 16);
                    ROUTE_CHECK(pNbArea != nullptr, u"pArea");
                    const JUNCRULE* pRule = pNbArea->GetJunction(int(n & 0xFFFF))->pRule;
                    int nLabels = pRule->nConnectedSegments + (pRule->IsBorderJunction() ? 1 : 0);
                    pGeoDB->ReleaseObject(pNbArea);
                    for (int k = 0; k < nLabels; k++) {
                        // Only arrivals that have already made their moves are repeated. Expand
                        // would turn an irrelevant label away at once.
                        if (GetCon(&nb, k)->visited != PATHLABEL_EXPANDED)
                            continue;
                        Log("retry %d.%d from %d\n", nFile, int(n), k);
                        Expand(nFile, n, k, nDir, nPass);
                    }
                }
            }
            pGeoDB->ReleaseObject(pArea);
        }
        // Lets later expansions escalate by themselves. With 2 here, an Expand at pass 0 that
        // accepts no move runs again at pass 1 and then 2, while a move accepted at pass 0 sets
        // the value back to 0.
        nRetryPass[nDir] = nPass;
        theFindPathStatistics.nRelaxedPasses++;
        if (!pOpen[nDir]->IsEmpty())
            return 1;
    }
    return 0;
}

// The casts to a signed type keep coordinates below zero negative.
static void FileBox(const DBFile* pFile, GEOCOORD* p1, GEOCOORD* p2)
{
    *p1 = GEOCOORD(int32_t(pFile->GetHeaderWord(MAPH_BOX_X1)),
                   int32_t(pFile->GetHeaderWord(MAPH_BOX_Y1)));
    *p2 = GEOCOORD(int32_t(pFile->GetHeaderWord(MAPH_BOX_X2)),
                   int32_t(pFile->GetHeaderWord(MAPH_BOX_Y2)));
}

// Lists the junction and its twins in other files, going from local id to global id in its own
// file and from global id back to a local id in each nearby file. The result has at least one
// entry and at most one per file.
void FINDPATH::BorderJunctions(int nFile, DWORD nJunctionId, const GEOCOORD& gcPos,
                               valuelistof<BORDERENTRY>* pList)
{
    // Added before any look-up, so a junction without a border record still yields a list of one,
    // which ExpandBorder takes as nothing to cross.
    pList->Add({nFile, nJunctionId});
    BORDERJUNCTIONDESC* pFrom = pGeoDB->GetIdTable(nFile);
    ROUTE_CHECK(pFrom != nullptr && pFrom->GetCount() != 0,
                u"pBorderJunctionDescFrom->nBorderJunctionCount!=0");
    const BORDERJUNCTION* pRec = pFrom->FindByLocalId(nJunctionId);
    if (!pRec) {
        pGeoDB->ReleaseObject(pFrom);
        return;
    }
    // Copied out because the record belongs to the table released just below.
    DWORD nGlobal = pRec->nGlobalId;
    ROUTE_CHECK(nGlobal != 0, u"pBorderJunctionFrom->nGlobalId!=0");
    pGeoDB->ReleaseObject(pFrom);

    GEOPROJ proj;
    proj.SetOrigin(gcPos.gpHorizontal, gcPos.gpVertical);
    GEOCOORD a, b;
    // North-west and south-east corners, as the files' boxes are stored.
    proj.FromMeters(-BORDER_SEARCH_METRES, BORDER_SEARCH_METRES, &a);
    proj.FromMeters(BORDER_SEARCH_METRES, -BORDER_SEARCH_METRES, &b);
    for (int f = 0; f < pGeoDB->lDBFiles.GetCount(); f++) {
        if (f == nFile)
            continue;
        GEOCOORD f1, f2;
        FileBox(pGeoDB->lDBFiles[f], &f1, &f2);
        if (!RectsOverlap(a, b, f1, f2))
            continue;
        BORDERJUNCTIONDESC* pTable = pGeoDB->GetIdTable(f);
        if (!pTable)
            continue;
        if (const BORDERJUNCTION* pOther = pTable->FindByGlobalId(nGlobal))
            pList->Add({f, pOther->nLocalId});
        pGeoDB->ReleaseObject(pTable);
    }
    // Labels store positions in this list, so the order must not depend on the file the search
    // came from. For twins in files 2, 5 and 7, a search from 5 collects 5, 2, 7 and one from 2
    // collects 2, 5, 7; sorted, file 5 has position 1 in both.
    std::stable_sort(
        &(*pList)[0], &(*pList)[0] + pList->GetCount(),
        [](const BORDERENTRY& x, const BORDERENTRY& y) { return x.nFileId < y.nFileId; });
}

// Carries the cost of one label, unchanged, to the border label of each twin. Expand does not call
// this for a label that is itself a border label, so an arrival over a border is not passed
// straight on to the next file.
void FINDPATH::ExpandBorder(int nFile, DWORD nJunctionId, int segIndex, int nDir)
{
    JUNCTIONHOLD junc_lock;
    TakeJunction(&junc_lock, nFile, nJunctionId, nDir, nullptr);
    const JUNCTION* pJunc = junc_lock.pJunc;
    int nConns = pJunc->pRule->nConnectedSegments;
    ROUTE_CHECK(segIndex < nConns || (segIndex == nConns && pJunc->pRule->IsBorderJunction()),
                u"segment_from_index < junc_pJunc->pRule->nConnectedSegments || "
                u"(segment_from_index == junc_pJunc->pRule->nConnectedSegments && "
                u"junc_pJunc->pRule->b_IsBorderJunction)");
    // Cost and position are copied because the hold is given up before the twins are taken. A
    // segIndex of -1 reads label 0.
    int c = GetCon(junc_lock.pNode, segIndex < 0 ? 0 : segIndex)->path_cost;
    GEOCOORD gcPos = pJunc->gc_Pos;
    // From area class 4 up, the id table is searched with the junction's R2 pair instead of its
    // own id.
    int bR2 = GetAreaClass(nFile, nJunctionId >> 16) >= 4;
    DWORD nB = nJunctionId;
    if (bR2) {
        ROUTE_CHECK(pJunc->pRule->HasR2Pair(), u"junc_pJunc->pRule->b_HasR2Pair");
        nB = pJunc->R2Pair;
    }
    ReleaseJunction(&junc_lock);

    valuelistof<BORDERENTRY> lList;
    BorderJunctions(nFile, nB, gcPos, &lList);
    ROUTE_CHECK(lList.GetCount() != 0, u"lList.nCount!=0");
    if (lList.GetCount() == 1)
        return;
    ROUTE_CHECK(lList.GetCount() <= MAX_BORDER_ENTRIES, u"lList.nCount<7");
    int from_border_junction_index = 0;
    // Sorting may have moved the own entry from the front. It is compared with nB, the id the list
    // was built from.
    while (from_border_junction_index < lList.GetCount() &&
           !(lList[from_border_junction_index].nFileId == nFile &&
             lList[from_border_junction_index].nJunctionId == nB))
        from_border_junction_index++;
    ROUTE_CHECK(from_border_junction_index < lList.GetCount(),
                u"from_border_junction_index<lList.nCount");
    char szCountry[5], szOther[5];
    pGeoDB->lDBFiles[nFile]->GetCountryCode(szCountry);
    const GEOCOORD& gcFar = nDir == FINDPATH_FORWARD ? gcTargetPos : gcStartPos;

    for (int e = 0; e < lList.GetCount(); e++) {
        if (e == from_border_junction_index)
            continue;
        int nFile2 = lList[e].nFileId;
        if (!nCrossBorder &&
            strcmp(pGeoDB->lDBFiles[nFile2]->GetCountryCode(szOther), szCountry) != 0)
            continue;
        DWORD nJ2 = lList[e].nJunctionId;
        JUNCTIONHOLD nj_lock;
        TakeJunction(&nj_lock, nFile2, nJ2, nDir, nullptr);
        // Returns to the level the search came from when the twin has a pair; otherwise the twin
        // itself is used.
        if (bR2 && nj_lock.pJunc->pRule->HasR2Pair()) {
            nJ2 = nj_lock.pJunc->R2Pair;
            ReleaseJunction(&nj_lock);
            TakeJunction(&nj_lock, nFile2, nJ2, nDir, nullptr);
        }
        if (nj_lock.pNode->nHeuristic == -1)
            SetHeuristic(nJ2, nj_lock.pNode, nj_lock.pJunc, gcFar.gpHorizontal, gcFar.gpVertical,
                         0);
        int border_junction_distance =
            projDist.Distance(gcPos.gpHorizontal, gcPos.gpVertical,
                              nj_lock.pJunc->gc_Pos.gpHorizontal, nj_lock.pJunc->gc_Pos.gpVertical);
        ROUTE_CHECK(border_junction_distance < 1000, u"border_junction_distance < 1000");
        // The border label follows the connection labels: with 3 connections these are 0 to 2 and
        // the border label is 3.
        int nBorderLabel = nj_lock.pJunc->pRule->nConnectedSegments;
        ROUTE_CHECK(nj_lock.pJunc->pRule->IsBorderJunction(),
                    u"nj_lock.pJunc->pRule->b_IsBorderJunction");
        PATHLABEL* L = GetCon(nj_lock.pNode, nBorderLabel);
        // Only a strictly lower cost replaces an existing one, so crossing back and forth at equal
        // cost changes nothing.
        if (L->path_cost == -1 || c < L->path_cost) {
            Log("[Through border] Found better path for %d (%d) border %d: from %d idx %d, new "
                "cost is %d\n",
                int(nJ2), nBorderLabel, from_border_junction_index, int(nJunctionId), segIndex, c);
            // Expand drops irrelevant labels, so without this the cheaper arrival would be queued
            // in vain.
            if (L->visited == PATHLABEL_IRRELEVANT)
                L->visited = PATHLABEL_OPEN;
            L->path_cost = c;
            // Together with the border position this names the label the path came from; a
            // segIndex of -1 is stored as 255.
            L->prev_segment = BYTE(segIndex);
            L->r2 = 0;
            L->border = BYTE(from_border_junction_index) & 7;
            nj_lock.pNode->bReached = 1;
            QueueLabel(nDir, nj_lock.pBlock, int(nJ2 & 0xFFFF), nBorderLabel, L);
        }
        ReleaseJunction(&nj_lock);
    }
}

// Expand asks for a segment's traffic weight only at junctions marked here, so an unmarked
// junction is searched as if it had no traffic.
void FINDPATH::MarkTrafficJunctions(int nFile, int nAreaId, AREANODEBLOCK* pBlock)
{
    TRAFFICLOOKUP* pTraffic = GeoDBTrafficLookup();
    const void* pPartition = pTraffic->GetSegmentRecord(nFile, DWORD(nAreaId));
    if (!pPartition)
        return;
    valuelistof<DWORD> lJunctions;
    pTraffic->GetPartitionJunctions(pPartition, &lJunctions);
    for (int i = 0; i < lJunctions.GetCount(); i++) {
        int nIndex = int(lJunctions[i] & 0xFFFF);
        // Indexes beyond the block's nodes are skipped, which keeps the write inside the array.
        // The OR preserves marks set for other reasons.
        if (nIndex < pBlock->nJuncNum)
            pBlock->pJunctions[nIndex].nMarks |= JUNCMARK_TRAFFIC;
    }
}

// Route searches always run one exact pass with a label per arrival: the single-label layout
// belongs to the nearest-road-name search.
static const int bForceExactSearch = 1;

// Keeps the caller's mode but, while the exact search is forced, stores 0 as the mode in effect: a
// request for 1 leaves nRequestedSearchMode at 1 and nUseFastAlgorithm at 0.
void FINDPATH::SetSearchMode(int nMode)
{
    nRequestedSearchMode = nMode;
    nUseFastAlgorithm = bForceExactSearch ? 0 : nMode;
}

// Has to run after SetSearchMode for a new mode to reach the label layout.
void FINDPATH::ApplySearchMode()
{
    bFindPathSingleLabel = nUseFastAlgorithm;
}
