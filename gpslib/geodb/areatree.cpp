/*
 * Decodes a map's tree records into flat node lists and walks them for queries that pass leaves to
 * a receiver. Loading is one recursive pass in which a node enters the list before its children,
 * so node 0 is the root, while a running counter numbers the areas. A query fetches a tree,
 * descends through WalkNode, crosses into another block where a slot names one, and releases each
 * tree when done with it. Receivers copy what they need from a leaf during the call, and the
 * lookups of the sorted lists depend on Sort having run first.
 */
#include "gpslib/geodb/areatree.h"

#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"

#include <algorithm>

static void ReadBox(RAWREADER& reader, GEOCOORD* pNW, GEOCOORD* pSE)
{
    pNW->gpHorizontal = int32_t(reader.Read32());
    pNW->gpVertical = int32_t(reader.Read32());
    pSE->gpHorizontal = int32_t(reader.Read32());
    pSE->gpVertical = int32_t(reader.Read32());
}

// Grows a node's content box by a child's box. Vertical values rise to the north, so (10, 50)-(20,
// 40) joined with (15, 60)-(30, 45) gives (10, 60)-(30, 40). bFirst replaces the box instead,
// because a new node starts out with its whole cell and could never shrink to its content.
static void Union(AREATREENODE* pNode, const GEOCOORD& nw, const GEOCOORD& se, bool bFirst)
{
    if (bFirst) {
        pNode->boxNW = nw;
        pNode->boxSE = se;
        return;
    }
    pNode->boxNW.gpHorizontal = std::min(pNode->boxNW.gpHorizontal, nw.gpHorizontal);
    pNode->boxNW.gpVertical = std::max(pNode->boxNW.gpVertical, nw.gpVertical);
    pNode->boxSE.gpHorizontal = std::max(pNode->boxSE.gpHorizontal, se.gpHorizontal);
    pNode->boxSE.gpVertical = std::min(pNode->boxSE.gpVertical, se.gpVertical);
}

static AREATREENODE NewNode(BYTE type, const GEOCOORD& nw, const GEOCOORD& se)
{
    AREATREENODE node = {};
    node.type = type;
    // SLOT_HERE is 0, so slots left zeroed would pass for children. SLOT_NONE is also what ends
    // the loop in WalkNode.
    for (int s = 0; s < 4; s++) {
        node.anState[s] = SLOT_NONE;
        node.anChild[s] = -1;
    }
    node.cellNW = node.boxNW = nw;
    node.cellSE = node.boxSE = se;
    return node;
}

// ---- Area-tree blocks --------------------------------------------------------------------

bool AREATREE::ReadNode(RAWREADER& reader, const GEOCOORD& nw, const GEOCOORD& se, int nTreeBits,
                        int nDepth)
{
    // Tested on entry at every level, so a damaged stream cannot keep the recursion going.
    if (nDepth > TREE_MAX_DEPTH || reader.IsOverrun())
        return false;
    int nNode = lNodes.Add(NewNode(BYTE(reader.ReadBits(3)), nw, se));
    BYTE type = lNodes[nNode].type;
    if (type == NODE_LEAF) {
        if (reader.ReadBits(1)) {
            // The counter starts at 1, so with first = 100 the first area is 101. A leaf whose bit
            // is clear keeps index 0, meaning no area, and uses up no number.
            lNodes[nNode].index = int32_t(first + nAreaCounter++);
            ReadBox(reader, &lNodes[nNode].boxNW, &lNodes[nNode].boxSE);
        }
        return !reader.IsOverrun();
    }
    for (int s = 0; s < TreeChildCount(type); s++) {
        GEOCOORD cnw, cse;
        TreeChildCell(type, s, nw, se, &cnw, &cse);
        // The next free number is the child's: both branches below add the child itself before
        // anything under it.
        int nChild = lNodes.GetCount();
        if (reader.ReadBits(1)) {
            AREATREENODE child = NewNode(NODE_EXTERNAL, cnw, cse);
            child.index = int32_t(reader.ReadBits(nTreeBits));
            ReadBox(reader, &child.boxNW, &child.boxSE);
            // The areas inside the external block are skipped in the numbering. With first = 100,
            // one leaf read (101) and a count of 5 here, the counter goes from 2 to 7 and the next
            // leaf is 107.
            nAreaCounter += reader.ReadVar(8, 8);
            lNodes.Add(child);
            lNodes[nNode].anState[s] = SLOT_EXTERNAL;
        } else {
            if (!ReadNode(reader, cnw, cse, nTreeBits, nDepth + 1))
                return false;
            lNodes[nNode].anState[s] = SLOT_HERE;
        }
        // The parent is looked up by number again, since adding children may have moved the list's
        // storage.
        lNodes[nNode].anChild[s] = nChild;
        AREATREENODE child = lNodes[nChild];
        Union(lNodes.Get(nNode), child.boxNW, child.boxSE, s == 0);
    }
    return !reader.IsOverrun();
}

bool AREATREE::Load(DBFile* pOwner, RAWREADER& reader, const DECODEHELPER& helper)
{
    pFile = pOwner;
    first = reader.Read16();
    // The value is not used, but it has to be read to bring the stream to the root cell's corners.
    reader.ReadVar(8, 8);
    GEOCOORD nw, se;
    ReadBox(reader, &nw, &se);
    bool bOk = ReadNode(reader, nw, se, helper.nTreeIndexBits, 0);
    nSize = sizeof(*this) + DWORD(lNodes.GetCount()) * sizeof(AREATREENODE);
    return bOk && !reader.IsOverrun();
}

// ---- Level trees -------------------------------------------------------------------------

bool SAREATREE::ReadNode(RAWREADER& reader, const GEOCOORD& nw, const GEOCOORD& se, int nTotalBits,
                         int nDepth)
{
    if (nDepth > TREE_MAX_DEPTH || reader.IsOverrun())
        return false;
    int nNode = lNodes.Add(NewNode(BYTE(reader.ReadBits(3)), nw, se));
    AREATREENODE* pNode = lNodes.Get(nNode);
    pNode->nLevel = BYTE(nLevel);
    if (pNode->isLeaf()) {
        // Level 0 leaves carry a two-bit code and keep index 0. On other levels a clear first bit
        // takes the next running number, counted from 0. A set bit is followed either by another
        // set bit, giving -1, or by a reference in two pieces: v = 5 with low bits 2 gives 5 * 4 +
        // 2 = 22.
        if (nLevel == 0) {
            pNode->code = BYTE(reader.ReadBits(2));
        } else if ((pNode->code = BYTE(reader.ReadBits(1))) == 0) {
            pNode->index = nAreaCounter++;
        } else if (reader.ReadBits(1)) {
            pNode->index = -1;
        } else {
            DWORD v = reader.ReadBits(nTotalBits);
            pNode->index = int32_t(v * 4 + reader.ReadBits(2));
        }
        return !reader.IsOverrun();
    }
    // Copied before the recursion, because pNode may no longer point into the list once children
    // are added.
    BYTE type = pNode->type;
    for (int s = 0; s < TreeChildCount(type); s++) {
        GEOCOORD cnw, cse;
        TreeChildCell(type, s, nw, se, &cnw, &cse);
        int nChild = lNodes.GetCount();
        if (!ReadNode(reader, cnw, cse, nTotalBits, nDepth + 1))
            return false;
        lNodes[nNode].anState[s] = SLOT_HERE;
        lNodes[nNode].anChild[s] = nChild;
        AREATREENODE child = lNodes[nChild];
        Union(lNodes.Get(nNode), child.boxNW, child.boxSE, s == 0);
    }
    return true;
}

bool SAREATREE::Load(DBFile* pOwner, RAWREADER& reader, const SAREAHEADER& dir, int nTreeLevel)
{
    pFile = pOwner;
    // Must be set before ReadNode, which chooses the leaf coding by it and stamps it on the nodes.
    nLevel = nTreeLevel;
    if (!ReadNode(reader, dir.MapNW, dir.MapSE, dir.TotalBits, 0))
        return false;
    reader.AlignByte();
    DWORD nDescs = dir.lLevels[nLevel].nAreaDescNum;
    // There is one offset more than descriptors, so that the last one has an end too. The sum is
    // made in 64 bits so a count of 0xFFFFFFFF does not wrap to 0, and it is checked before memory
    // is reserved for it.
    if (!CountFits(reader, uint64_t(nDescs) + 1, 32))
        return false;
    lDescOffsets.SetAlloc(int(nDescs) + 1);
    for (DWORD i = 0; i <= nDescs; i++)
        lDescOffsets.Add(reader.Read32());
    nSize = sizeof(*this) + DWORD(lNodes.GetCount()) * sizeof(AREATREENODE) +
            (nDescs + 1) * sizeof(DWORD);
    return !reader.IsOverrun();
}

bool SAREATREE::GetDescRange(DWORD n, DWORD* pFirst, DWORD* pSecond) const
{
    if (n + 1 >= DWORD(lDescOffsets.GetCount()))
        return false;
    *pFirst = lDescOffsets[int(n)];
    *pSecond = lDescOffsets[int(n) + 1];
    return true;
}

// ---- Receivers ---------------------------------------------------------------------------

void LISTHOLDER::OnArea(GEODB*, DBFile* pFile, const AREATREENODE* pLeaf, int32_t, int32_t, int32_t,
                        int32_t)
{
    if (pLeaf->index != 0)
        lAreas.Add({pFile, DWORD(pLeaf->index)});
}

// Copies the collected indices into a separate sorted array, so areas collected afterwards are not
// found by Contains. With nothing collected no array is built, and Contains then answers false.
void AREAIDLIST::Sort()
{
    ZQASSERT2(!plpAreaList, "!lpAreaList", nullptr);
    if (lAreas.GetCount() == 0)
        return;
    plpAreaList = new valuelistof<int32_t>;
    for (int i = 0; i < lAreas.GetCount(); i++)
        plpAreaList->Add(int32_t(lAreas[i].nIndex));
    std::sort(plpAreaList->Get(0), plpAreaList->Get(0) + plpAreaList->GetCount());
}

bool AREAIDLIST::Contains(int32_t nIndex) const
{
    if (!plpAreaList)
        return false;
    const int32_t* pFirst = plpAreaList->Get(0);
    const int32_t* pEnd = pFirst + plpAreaList->GetCount();
    // This finds the first entry not below nIndex, which need not be equal: 8 in {3, 7, 9} lands
    // on 9.
    const int32_t* p = std::lower_bound(pFirst, pEnd, nIndex);
    return p != pEnd && *p == nIndex;
}

void AREALIST::Take(DBFile* pFile, DWORD nIndex, int nLevel, int32_t xNW, int32_t yNW, int32_t xSE,
                    int32_t ySE)
{
    // Without a query polygon this value stays, so the item is stored with bInside 0.
    int nClip = QUERYCLIP_PARTLY;
    if (bQuerySet) {
        GEOCOORD boxNW(nBoxWest, nBoxNorth), boxSE(nBoxEast, nBoxSouth);
        // The plain box test comes first and spares the polygon test for leaves that are clearly
        // out of view.
        if (!RectsIntersect(GEOCOORD(xNW, yNW), GEOCOORD(xSE, ySE), boxNW, boxSE))
            return;
        nClip = QueryRectClip(aQuad, xNW, yNW, xSE, ySE);
        if (nClip == QUERYCLIP_OUTSIDE)
            return;
    }
    AREALISTITEM item = {pFile, nIndex, BYTE(nClip == QUERYCLIP_INSIDE), BYTE(nLevel), xNW, yNW,
                         xSE,   ySE};
    lItems.Add(item);
}

void AREALIST::SetQueryPolygon(const GEOCOORD aCorners[4], int32_t nWest, int32_t nSouth,
                               int32_t nEast, int32_t nNorth)
{
    std::copy(aCorners, aCorners + 4, aQuad);
    nBoxWest = nWest, nBoxSouth = nSouth, nBoxEast = nEast, nBoxNorth = nNorth;
    bQuerySet = 1;
}

void AREALIST::SetQueryPolygon(const ZQPOINT aCorners[4], const ZQPOINT aBox[2])
{
    GEOCOORD a[4];
    for (int i = 0; i < 4; i++)
        a[i] = GEOCOORD(aCorners[i].x, aCorners[i].y);
    // The box arrives as north-west and south-east corners, while the other overload wants west,
    // south, east, north; hence the crossed indices.
    SetQueryPolygon(a, aBox[0].x, aBox[1].y, aBox[1].x, aBox[0].y);
}

void AREALIST::OnArea(GEODB*, DBFile* pFile, const AREATREENODE* pLeaf, int32_t xNW, int32_t yNW,
                      int32_t xSE, int32_t ySE)
{
    if (pLeaf->index != 0)
        Take(pFile, DWORD(pLeaf->index), 0, xNW, yNW, xSE, ySE);
}

// Index 0 is kept here because level trees number their areas from 0. An index of -1 is passed on
// as 0xFFFFFFFF, which the unsigned Sort puts last.
void SAREALIST::OnArea(GEODB*, DBFile* pFile, const AREATREENODE* pLeaf, int32_t xNW, int32_t yNW,
                       int32_t xSE, int32_t ySE)
{
    Take(pFile, DWORD(pLeaf->index), pLeaf->nLevel, xNW, yNW, xSE, ySE);
}

// The sort is stable, so items with the same index stay in the order the query delivered them.
void AREALIST::Sort()
{
    if (lItems.GetCount())
        std::stable_sort(
            lItems.Get(0), lItems.Get(0) + lItems.GetCount(),
            [](const AREALISTITEM& a, const AREALISTITEM& b) { return a.index < b.index; });
}

// Narrows [lo, hi) to the first item not below nIndex. For 5 in {2, 5, 9} the range goes from [0,
// 3) to [0, 1) to [1, 1), and item 1 matches. The comparison is unsigned, as in Sort.
bool AREALIST::Contains(DWORD nIndex) const
{
    int lo = 0, hi = lItems.GetCount();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (lItems[mid].index < nIndex)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < lItems.GetCount() && lItems[lo].index == nIndex;
}

// ---- Queries -----------------------------------------------------------------------------

AREATREE* GEODB::GetAreaTree(int nFile, DWORD nBlock)
{
    return static_cast<AREATREE*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_AREATREE, nBlock & 0xFFFF)));
}

SAREATREE* GEODB::GetSAreaTree(int nFile, int nLevel)
{
    // The bit above the low 16 keeps level trees apart from area-tree blocks of the same kind:
    // level 2 becomes 65538, while block numbers are masked to 65535 at most.
    return static_cast<SAREATREE*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_AREATREE, 0x10000 | DWORD(nLevel & 0xFFFF))));
}

// The part of a query that stays the same through the whole recursion, across blocks too.
struct TREEWALK {
    GEODB* pDB;
    DBFile* pFile;
    GEOCOORD nw, se;
    bool bByContent;
    AREAENUMERATOR* pReceiver;
};

// Visits the leaves below a node whose cells (content boxes) meet the query box; external
// children are walked in their own blocks. A chain of blocks nested past the depth limit is
// a corrupt map.
static void WalkNode(const TREEWALK& walk, const valuelistof<AREATREENODE>& lNodes,
                     const AREATREENODE* pNode, int nDepth)
{
    if (nDepth > TREE_MAX_DEPTH)
        walk.pFile->Corrupt();
    // Children fill the slots from 0 upwards, so the first SLOT_NONE ends them.
    for (int s = 0; s < 4 && pNode->anState[s] != SLOT_NONE; s++) {
        const AREATREENODE* pChild = lNodes.Get(pNode->anChild[s]);
        const GEOCOORD& cnw = walk.bByContent ? pChild->boxNW : pChild->cellNW;
        const GEOCOORD& cse = walk.bByContent ? pChild->boxSE : pChild->cellSE;
        if (!RectsIntersect(cnw, cse, walk.nw, walk.se))
            continue;
        if (pNode->anState[s] == SLOT_EXTERNAL) {
            AREATREE* pBlock = walk.pDB->GetAreaTree(walk.pFile->nFileNumber, DWORD(pChild->index));
            if (!pBlock)
                walk.pFile->Corrupt();
            const AREATREENODE* pRoot = pBlock->GetRoot();
            // WalkNode looks only at a node's children, so a block that is a single leaf must be
            // reported here. Its own rectangle is tested again, as it comes from the block's
            // record and not from the slot that named it.
            if (pRoot->isLeaf()) {
                const GEOCOORD& rnw = walk.bByContent ? pRoot->boxNW : pRoot->cellNW;
                const GEOCOORD& rse = walk.bByContent ? pRoot->boxSE : pRoot->cellSE;
                if (RectsIntersect(rnw, rse, walk.nw, walk.se))
                    walk.pReceiver->OnArea(walk.pDB, walk.pFile, pRoot, rnw.gpHorizontal,
                                           rnw.gpVertical, rse.gpHorizontal, rse.gpVertical);
            } else {
                // The depth carries on into the other block, so blocks that name each other in a
                // circle also reach the limit.
                WalkNode(walk, pBlock->lNodes, pRoot, nDepth + 1);
            }
            walk.pDB->ReleaseObject(pBlock);
        } else if (pChild->isLeaf()) {
            walk.pReceiver->OnArea(walk.pDB, walk.pFile, pChild, cnw.gpHorizontal, cnw.gpVertical,
                                   cse.gpHorizontal, cse.gpVertical);
        } else {
            WalkNode(walk, lNodes, pChild, nDepth + 1);
        }
    }
}

void GEODB::EnumAreas(DBFile* pFile, const GEOCOORD& nw, const GEOCOORD& se, DWORD nSelector,
                      AREAENUMERATOR* pReceiver)
{
    SAREAHEADER* pDir = GetTreeDirectory(pFile->nFileNumber);
    if (!pDir)
        return;
    TREEWALK walk = {this, pFile, nw, se, false, pReceiver};
    for (int nLevel = 0; nLevel < pDir->nLevels; nLevel++) {
        // Selectors 0 and 1 name a level directly. Larger ones are compared with the scale limits
        // of levels 2 and up: with limits 100, 400 and 800 on levels 2 to 4, selector 300 takes
        // levels 3 and 4.
        bool bChosen = nSelector < 2
                           ? DWORD(nLevel) == nSelector
                           : nLevel >= 2 && pDir->lLevels[nLevel].LevelScaleLimit > nSelector;
        if (!bChosen)
            continue;
        SAREATREE* pTree = GetSAreaTree(pFile->nFileNumber, nLevel);
        if (!pTree)
            pFile->Corrupt();
        const AREATREENODE* pRoot = pTree->GetRoot();
        if (pRoot->isLeaf()) {
            if (RectsIntersect(pRoot->cellNW, pRoot->cellSE, nw, se))
                pReceiver->OnArea(this, pFile, pRoot, pRoot->cellNW.gpHorizontal,
                                  pRoot->cellNW.gpVertical, pRoot->cellSE.gpHorizontal,
                                  pRoot->cellSE.gpVertical);
        } else {
            WalkNode(walk, pTree->lNodes, pRoot, 0);
        }
        ReleaseObject(pTree);
    }
    ReleaseObject(pDir);
}

// Walks by cell. A tree that is one leaf is reported with the map's rectangle from the file
// header, which is why that rectangle is tested against the query first.
int GEODB::EnumLevelCells(DBFile* pFile, const GEOCOORD& nw, const GEOCOORD& se, DWORD nBlock,
                          AREAENUMERATOR* pReceiver)
{
    GEOCOORD r1(int32_t(pFile->GetHeaderWord(MAPH_RECT_X1)),
                int32_t(pFile->GetHeaderWord(MAPH_RECT_Y1)));
    GEOCOORD r2(int32_t(pFile->GetHeaderWord(MAPH_RECT_X2)),
                int32_t(pFile->GetHeaderWord(MAPH_RECT_Y2)));
    if (!RectsIntersect(r1, r2, nw, se))
        return 0;
    return EnumLevel(pFile, nw, se, nBlock, pReceiver, false, &r1, &r2);
}

int GEODB::EnumLevelAreas(DBFile* pFile, const GEOCOORD& nw, const GEOCOORD& se, DWORD nBlock,
                          AREAENUMERATOR* pReceiver)
{
    return EnumLevel(pFile, nw, se, nBlock, pReceiver, true, nullptr, nullptr);
}

// The result is 1 only when the whole tree is a single leaf. 0 does not mean that nothing was
// found, since leaves reached through WalkNode are not counted.
int GEODB::EnumLevel(DBFile* pFile, const GEOCOORD& nw, const GEOCOORD& se, DWORD nBlock,
                     AREAENUMERATOR* pReceiver, bool bByContent, const GEOCOORD* pRootNW,
                     const GEOCOORD* pRootSE)
{
    AREATREE* pTree = GetAreaTree(pFile->nFileNumber, nBlock);
    if (!pTree)
        pFile->Corrupt();
    const AREATREENODE* pRoot = pTree->GetRoot();
    int nRv = 0;
    if (pRoot->isLeaf()) {
        const GEOCOORD& rnw = pRootNW ? *pRootNW : pRoot->boxNW;
        const GEOCOORD& rse = pRootSE ? *pRootSE : pRoot->boxSE;
        pReceiver->OnArea(this, pFile, pRoot, rnw.gpHorizontal, rnw.gpVertical, rse.gpHorizontal,
                          rse.gpVertical);
        nRv = 1;
    } else {
        TREEWALK walk = {this, pFile, nw, se, bByContent, pReceiver};
        WalkNode(walk, pTree->lNodes, pRoot, 0);
    }
    ReleaseObject(pTree);
    return nRv;
}
