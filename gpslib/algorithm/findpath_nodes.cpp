// The route search's node store: per direction a tree of area node blocks, the junction nodes
// of a block made on the first use of one of its junctions, labels per junction made on its
// first use, the two area slots that keep the last area of each direction referenced, and
// the open lists' order. Also the process-wide statistics and the small helpers the search
// shares with the itinerary and the map matcher.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/mapformat.h"
#include "lumora/base/libc/rbtree.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

FINDPATHLEVELS theFindPathLevels = {100, 300, 0, 0};
int nRunningFindPaths = 0;
int bFindPathSingleLabel = 0;

static const int MAX_FILE_ID = 2000;
// What the statistics count per junction node and per label array beside its labels.
static const int JUNCTIONNODE_BYTES = 10;
static const int LABELS_OVERHEAD_BYTES = 4;
static const int SINGLE_LABEL_BYTES = 8;

void ResetFindPathStatistics()
{
    memset(&theFindPathStatistics, 0, sizeof theFindPathStatistics);
    theFindPathStatistics.anFrcDist[0] = theFindPathStatistics.anFrcDist[1] = -1;
    theFindPathStatistics.nFirstMeetStep = -1;
}

// ---- Label pool -----------------------------------------------------------------------------

uint32_t LABELPOOL::AllocateInNewBlock(uint32_t n)
{
    ROUTE_CHECK(n >= 1 && n <= LABELBLOCK, u"n >= 1 && n <= LABELBLOCK");
    if (nNext == 0)
        nNext = 1;
    // A range never crosses into the next block, so that its labels stay contiguous.
    if (nNext % LABELBLOCK + n > LABELBLOCK || nNext / LABELBLOCK >= aBlocks.size()) {
        if (nNext / LABELBLOCK < aBlocks.size())
            nNext = (nNext / LABELBLOCK + 1) * LABELBLOCK;
        while (nNext / LABELBLOCK >= aBlocks.size())
            aBlocks.push_back(new PATHLABEL[LABELBLOCK]);
    }
    uint32_t nFirst = nNext;
    nNext += n;
    // The ranges that follow come from the same block while they fit in it.
    nBlockLeft = (nFirst / LABELBLOCK + 1) * LABELBLOCK - nNext;
    return nFirst;
}

void LABELPOOL::Clear()
{
    for (PATHLABEL* pBlock : aBlocks)
        delete[] pBlock;
    aBlocks.clear();
    nNext = 0;
    nBlockLeft = 0;
}

// ---- Node arena -----------------------------------------------------------------------------

void* NODEARENA::Allocate(size_t nBytes)
{
    static const size_t ALIGN = alignof(std::max_align_t);
    nBytes = (nBytes + ALIGN - 1) / ALIGN * ALIGN;
    if (nBytes > CHUNK_BYTES / 4) {
        aChunks.push_back(::operator new(nBytes));
        return aChunks.back();
    }
    if (nBytes > nLeft) {
        aChunks.push_back(::operator new(CHUNK_BYTES));
        pFree = static_cast<BYTE*>(aChunks.back());
        nLeft = CHUNK_BYTES;
    }
    void* p = pFree;
    pFree += nBytes;
    nLeft -= nBytes;
    return p;
}

void NODEARENA::Clear()
{
    for (void* p : aChunks)
        ::operator delete(p);
    aChunks.clear();
    pFree = nullptr;
    nLeft = 0;
}

// ---- Comparators and open lists -------------------------------------------------------------

int CompareAreaNodeBlocks(const void* pA, const void* pB, const void* /*pUser*/)
{
    const AREANODEBLOCK* a = static_cast<const AREANODEBLOCK*>(pA);
    const AREANODEBLOCK* b = static_cast<const AREANODEBLOCK*>(pB);
    if (a->nFileId != b->nFileId)
        return a->nFileId < b->nFileId ? -1 : 1;
    if (a->nAreaId != b->nAreaId)
        return a->nAreaId < b->nAreaId ? -1 : 1;
    return 0;
}

void FINDPATH::PushOpen(int nDir, AREANODEBLOCK* pBlock, int nJuncIndex, int nSegIndex)
{
    OPENENTRY entry = {pBlock, WORD(nJuncIndex), int16_t(nSegIndex), 0};
    entry.nKey = OpenKey(entry);
    pOpen[nDir]->Push(entry);
    const JUNCTIONNODE& node = pBlock->pJunctions[nJuncIndex];
    LabelPool.Get(node.nLabels + uint32_t(nSegIndex < 0 ? 0 : nSegIndex))->bQueued = 1;
}

// ---- Node blocks ----------------------------------------------------------------------------

AREANODEBLOCK* FINDPATH::GetAreaNodeBlock(int nFile, int nAreaId, int nDir, int bCreate)
{
    AREANODEBLOCK*& pMemo = apBlockMemo[nDir][BlockMemoSlot(nFile, nAreaId)];
    if (pMemo && pMemo->nAreaId == nAreaId && pMemo->nFileId == nFile)
        return pMemo;
    AREANODEBLOCK probe = {WORD(nAreaId), 0, nFile, nullptr, nullptr};
    auto* pFound = static_cast<AREANODEBLOCK*>(RbFind(&probe, lAreaNodes[nDir]));
    if (pFound)
        pMemo = pFound;
    if (pFound || !bCreate)
        return pFound;
    int area_id = nAreaId, file_id = nFile;
    ROUTE_CHECK(area_id, u"area_id");
    ROUTE_CHECK(file_id >= 0 && file_id < MAX_FILE_ID, u"file_id >=0 && file_id < 2000");
    auto* pBlock = new (NodeArena.Allocate(sizeof(AREANODEBLOCK))) AREANODEBLOCK(probe);
    pMemo = pBlock;
    theFindPathStatistics.nAreaBlocks++;
    theFindPathStatistics.nAreaBlockBytes += int(sizeof(AREANODEBLOCK));
    RbSearch(pBlock, lAreaNodes[nDir]);
    auto* pTwin = static_cast<AREANODEBLOCK*>(RbFind(&probe, lAreaNodes[1 - nDir]));
    if (pTwin) {
        pBlock->pTwin = pTwin;
        pTwin->pTwin = pBlock;
    }
    return pBlock;
}

int FINDPATH::CreateJunctionNodes(AREANODEBLOCK* pBlock, const AREA* pArea)
{
    if (pBlock->pJunctions)
        return 0;
    pBlock->nJuncNum = pArea->nJuncNum;
    pBlock->pJunctions = static_cast<JUNCTIONNODE*>(
        NodeArena.Allocate(sizeof(JUNCTIONNODE) * (pBlock->nJuncNum ? pBlock->nJuncNum : 1)));
    // The blank node copied over the array in doubling runs: a store per packed field and
    // node costs more.
    const size_t n = pBlock->nJuncNum ? pBlock->nJuncNum : 1;
    JUNCTIONNODE* pNodes = pBlock->pJunctions;
    pNodes[0] = {0, -1, 0, 0};
    for (size_t nDone = 1; nDone < n;) {
        size_t k = nDone < n - nDone ? nDone : n - nDone;
        memcpy(static_cast<void*>(pNodes + nDone), pNodes, k * sizeof(JUNCTIONNODE));
        nDone += k;
    }
    theFindPathStatistics.nJNew++;
    theFindPathStatistics.nJNewBytes += JUNCTIONNODE_BYTES * pBlock->nJuncNum;
    return 1;
}

void FINDPATH::CreateLabels(JUNCTIONNODE* pNode, const JUNCTION* pJunc)
{
    theFindPathStatistics.nJLoad++;
    if (pNode->nLabels)
        return;
    int n = 1;
    if (!bFindPathSingleLabel)
        n = pJunc->pRule->nConnectedSegments + (pJunc->pRule->IsBorderJunction() ? 1 : 0);
    // A junction without connections still gets a label, so that it counts as reached.
    const int nMade = n > 0 ? n : 1;
    uint32_t nFirst = LabelPool.Allocate(uint32_t(nMade));
    PATHLABEL* pLabels = LabelPool.Get(nFirst);
    // Copied whole rather than field by field: the bit fields would each be read and written.
    PATHLABEL blank;
    blank.path_cost = -1;
    blank.prev_segment = PATHLABEL_NO_SEGMENT;
    blank.visited = PATHLABEL_OPEN;
    blank.r2 = 0;
    blank.border = 0;
    blank.bQueued = 0;
    for (int i = 0; i < nMade; i++)
        pLabels[i] = blank;
    pNode->nLabels = nFirst;
    theFindPathStatistics.nJAlloc++;
    theFindPathStatistics.nJAllocBytes += bFindPathSingleLabel
                                              ? SINGLE_LABEL_BYTES
                                              : n * int(sizeof(PATHLABEL)) + LABELS_OVERHEAD_BYTES;
}

void FINDPATH::FreeNodeStore()
{
    for (auto& aMemo : apBlockMemo)
        for (AREANODEBLOCK*& pMemo : aMemo)
            pMemo = nullptr;
    for (int d = 0; d < 2; d++) {
        if (!lAreaNodes[d])
            continue;
        for (int i = 0; i < AREASLOTS; i++) {
            AREASLOT& slot = pAreaSlots[d * AREASLOTS + i];
            if (slot.pArea)
                pGeoDB->ReleaseObject(slot.pArea);
            slot = AREASLOT();
        }
        // The blocks and their junction nodes live in the arena; the labels in the pool.
        RbDestroy(lAreaNodes[d]);
        lAreaNodes[d] = nullptr;
    }
    NodeArena.Clear();
    LabelPool.Clear();
    if (pHeldHelper)
        pGeoDB->ReleaseObject(pHeldHelper);
    pHeldHelper = nullptr;
    nHeldHelperFile = -1;
}

DECODEHELPER* FINDPATH::TakeOtherDecodeHelper(int nFile)
{
    if (!pHeldHelper || nHeldHelperFile != nFile) {
        if (pHeldHelper)
            pGeoDB->ReleaseObject(pHeldHelper);
        pHeldHelper = pGeoDB->GetDecodeHelper(nFile);
        nHeldHelperFile = pHeldHelper ? nFile : -1;
        if (!pHeldHelper)
            return nullptr;
    }
    pGeoDB->AddRefObject(pHeldHelper);
    return pHeldHelper;
}

void FINDPATH::LendSlotArea(PathNode* pSeg, int nDir) const
{
    if (pSeg->pArea)
        return;
    int nAreaId = int(pSeg->nElementId >> 16);
    const AREASLOT& slot = SlotOf(pSeg->nFile, nAreaId, nDir);
    if (slot.pArea && slot.nAreaId == nAreaId && slot.nFileId == pSeg->nFile) {
        pGeoDB->AddRefObject(slot.pArea);
        pSeg->pArea = slot.pArea;
        pSeg->bHeld = 1;
    }
}

// ---- Holding junctions ----------------------------------------------------------------------

void FINDPATH::TakeJunctionInNewSlot(JUNCTIONHOLD* pHold, int nFile, DWORD nJunctionId, int nDir,
                                     AREA* pHintArea)
{
    int nAreaId = int(nJunctionId >> 16);
    AREASLOT& slot = SlotOf(nFile, nAreaId, nDir);
    if (slot.pArea && slot.nFileId == nFile && slot.nAreaId == nAreaId) {
        pGeoDB->AddRefObject(slot.pArea);
    } else {
        if (slot.pArea)
            pGeoDB->ReleaseObject(slot.pArea);
        slot = AREASLOT();
        AREANODEBLOCK* pBlock = GetAreaNodeBlock(nFile, nAreaId, nDir, 1);
        AREA* pArea;
        if (pHintArea && int(pHintArea->nAreaIndex) == nAreaId &&
            ObjIdFile(pHintArea->nId) == nFile) {
            pArea = pHintArea;
            pGeoDB->AddRefObject(pArea);
        } else {
            pArea = pGeoDB->GetArea(nFile, DWORD(nAreaId));
            ROUTE_CHECK(pArea != nullptr, u"pArea");
        }
        slot.pArea = pArea;
        slot.pBlock = pBlock;
        slot.nAreaId = nAreaId;
        slot.nFileId = nFile;
        pGeoDB->AddRefObject(pArea);
    }
    if (!slot.pBlock->pJunctions && CreateJunctionNodes(slot.pBlock, slot.pArea) &&
        bSearchStarted) {
        MarkRestrictedJunctions(nFile, nAreaId, slot.pBlock);
        if (nDir == FINDPATH_FORWARD)
            MarkKnownRouteJunctions(nFile, nAreaId, slot.pBlock);
        if (slot.pArea->bHasTMC)
            MarkTrafficJunctions(nFile, nAreaId, slot.pBlock);
    }
    HoldJunction(pHold, slot.pArea, slot.pBlock, int(nJunctionId & 0xFFFF));
}

// ---- Junction marks -------------------------------------------------------------------------

void FINDPATH::MarkRestrictedJunctions(int nFile, int nAreaId, AREANODEBLOCK* pBlock)
{
    const RESTRICTIONTABLE* pTable = pAlgorithm->GetRestrictionTable(nFile);
    if (!pTable || pTable->nRestrictedJunctions <= 0)
        return;
    // The first junction of the area: ids are sorted, the area is the upper half.
    int lo = 0, hi = pTable->nRestrictedJunctions;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (int(DWORD(pTable->lpRestrictedJunctions[mid]) >> 16) < nAreaId)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int i = lo; i < pTable->nRestrictedJunctions; i++) {
        DWORD nId = DWORD(pTable->lpRestrictedJunctions[i]);
        if (int(nId >> 16) != nAreaId)
            break;
        int nJuncIndex = int(nId & 0xFFFF);
        ROUTE_CHECK(nJuncIndex < pBlock->nJuncNum, u"nJuncIndex < pArea->nJuncNum");
        pBlock->pJunctions[nJuncIndex].nMarks |= JUNCMARK_RESTRICTED;
    }
}

// ---- Shared helpers -------------------------------------------------------------------------

double NormalizeAngle(double x)
{
    double r = fmod(x + M_PI, 2 * M_PI);
    if (r < 0)
        r += 2 * M_PI;
    return r - M_PI;
}

bool RectsOverlap(const GEOCOORD& a1, const GEOCOORD& a2, const GEOCOORD& b1, const GEOCOORD& b2)
{
    return RectsIntersect(a1, a2, b1, b2);
}
