/*
 * Indexes map labels by position so that a rectangle query looks only into the leaves it touches.
 * Insert clamps a label into the world, descends from the root to one leaf and splits that leaf
 * first when it is full; queries and Serialize walk the same nodes recursively. Nodes own their
 * children and their pointer tables, while the labels belong to the container and must outlive
 * their entries here. The root may be null after Clear, and both Insert and a query then make a
 * new one.
 */
#include "gpslib/poimanager/userpoi/wareatree.h"

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>

bool PointInRect(const GEOCOORD& pt, const GEOCOORD& nw, const GEOCOORD& se)
{
    // Vertical values grow northwards, so the south-east corner holds the lower vertical bound and
    // the north-west corner the upper one.
    return nw.gpHorizontal <= pt.gpHorizontal && pt.gpHorizontal <= se.gpHorizontal &&
           se.gpVertical <= pt.gpVertical && pt.gpVertical <= nw.gpVertical;
}

// ---- WAREATREENODE ----

WAREATREENODE::WAREATREENODE(int32_t nX1, int32_t nY1, int32_t nX2, int32_t nY2)
    : x1(nX1), y1(nY1), x2(nX2), y2(nY2)
{
}

WAREATREENODE::~WAREATREENODE()
{
    for (WAREATREENODE*& pChild : lpNodes) {
        delete pChild;
        pChild = nullptr;
    }
    // Frees only the table of pointers; the labels it points to stay with the container.
    ZQFree(IdxTable.data);
}

bool WAREATREENODE::Contains(int32_t x, int32_t y) const
{
    return PointInRect(GEOCOORD(x, y), GEOCOORD(x1, y1), GEOCOORD(x2, y2));
}

WAREATREENODE* WAREATREENODE::FindLeaf(int32_t x, int32_t y)
{
    if (isLeaf())
        return Contains(x, y) ? this : nullptr;
    for (WAREATREENODE* pChild : lpNodes) {
        if (!pChild->Contains(x, y))
            continue;
        // The first child that contains the point wins, so a point on a shared border goes to the
        // child with the lower index. Siblings need no look, as the children together cover the
        // whole parent.
        return pChild->isLeaf() ? pChild : pChild->FindLeaf(x, y);
    }
    return nullptr;
}

void WAREATREENODE::Append(WPOILABEL* pPoi)
{
    WPOILABEL** pGrown = static_cast<WPOILABEL**>(
        ZQRealloc(IdxTable.data, size_t(IdxTable.nCount + 1) * sizeof(WPOILABEL*)));
    ZQASSERT(pGrown); // IdxTable.data
    IdxTable.data = pGrown;
    IdxTable.data[IdxTable.nCount++] = pPoi;
}

// Divides by count, not by coordinate: 64 labels give 32 west and 32 east, then 16 per child, even
// if all share one position. At least two labels are needed, because the median is read at h - 1.
void WAREATREENODE::Split()
{
    ZQASSERT(this->isLeaf());
    nType = WAREATREE_INNER;
    // Each child starts with the parent's full rectangle; only its inner edges are moved, once the
    // medians are known.
    for (WAREATREENODE*& pChild : lpNodes)
        pChild = new WAREATREENODE(x1, y1, x2, y2);
    ZQASSERT(this->lpNodes[0]);
    ZQASSERT(this->lpNodes[1]);
    ZQASSERT(this->lpNodes[2]);
    ZQASSERT(this->lpNodes[3]);

    int n = IdxTable.nCount;
    WPOILABEL** pBegin = IdxTable.data;
    std::stable_sort(pBegin, pBegin + n,
                     [](const WPOILABEL* a, const WPOILABEL* b) { return a->nX < b->nX; });
    int h = n / 2;
    int32_t nSplitX = pBegin[h - 1]->nX;
    auto byY = [](const WPOILABEL* a, const WPOILABEL* b) { return a->nY < b->nY; };
    // Each half: its southern half goes to the lower child, the rest to the upper one.
    auto splitHalf = [&](WPOILABEL** pHalf, int nHalf, WAREATREENODE* pNorth,
                         WAREATREENODE* pSouth) {
        std::stable_sort(pHalf, pHalf + nHalf, byY);
        int hw = nHalf / 2;
        for (int i = 0; i < nHalf; i++)
            (i < hw ? pSouth : pNorth)->Append(pHalf[i]);
        return pHalf[hw > 0 ? hw - 1 : 0]->nY;
    };
    int32_t nSplitYW = splitHalf(pBegin, h, lpNodes[0], lpNodes[1]);
    int32_t nSplitYE = splitHalf(pBegin + h, n - h, lpNodes[2], lpNodes[3]);
    ZQFree(IdxTable.data);
    // The node stays alive as an inner node, and its destructor frees this pointer again, so it
    // must be null.
    IdxTable.data = nullptr;
    IdxTable.nCount = 0;

    // Neighbours share the border value, which leaves no gap where a later point would find no
    // leaf. West and east have their own split latitudes.
    lpNodes[0]->x2 = lpNodes[1]->x2 = nSplitX;
    lpNodes[2]->x1 = lpNodes[3]->x1 = nSplitX;
    lpNodes[1]->y1 = lpNodes[0]->y2 = nSplitYW;
    lpNodes[3]->y1 = lpNodes[2]->y2 = nSplitYE;
}

// ---- WAREATREE ----

WAREATREE::WAREATREE(POICONTAINER* pOwner) : pContainer(pOwner)
{
    ResetRoot();
}

WAREATREE::~WAREATREE()
{
    Clear();
}

void WAREATREE::Clear()
{
    delete pRoot;
    pRoot = nullptr;
}

void WAREATREE::ResetRoot()
{
    if (!pRoot)
        pRoot =
            new WAREATREENODE(UPOI_WORLD_WEST, UPOI_WORLD_NORTH, UPOI_WORLD_EAST, UPOI_WORLD_SOUTH);
}

void WAREATREE::Insert(WPOILABEL* pPoi)
{
    ZQASSERT(pPoi);
    if (!pRoot)
        ResetRoot();
    // The clamped position is written back into the label itself, so that queries compare the same
    // position the tree filed it under.
    pPoi->nX = std::clamp(pPoi->nX, UPOI_WORLD_WEST, UPOI_WORLD_EAST);
    pPoi->nY = std::clamp(pPoi->nY, UPOI_WORLD_SOUTH, UPOI_WORLD_NORTH);
    WAREATREENODE* pLeaf = pRoot->FindLeaf(pPoi->nX, pPoi->nY);
    ZQASSERT(pLeaf);
    if (pLeaf->IdxTable.nCount >= WAREATREE_LEAF_LABELS) {
        pLeaf->Split();
        // The old leaf is now an inner node, so the search goes on below it; the child found has
        // room.
        pLeaf = pLeaf->FindLeaf(pPoi->nX, pPoi->nY);
        ZQASSERT(pLeaf);
    }
    pLeaf->Append(pPoi);
}

void WAREATREE::GetLabelsInRect(listof<WPOILABEL>* pList, int32_t x1, int32_t y1, int32_t x2,
                                int32_t y2)
{
    ZQASSERT(pList);
    if (!pRoot)
        ResetRoot();
    Collect(pRoot, pList, GEOCOORD(x1, y1), GEOCOORD(x2, y2));
}

void WAREATREE::Collect(WAREATREENODE* pNode, listof<WPOILABEL>* pList, const GEOCOORD& nw,
                        const GEOCOORD& se) const
{
    ZQASSERT(pNode);
    if (!pNode->isLeaf()) {
        for (WAREATREENODE* pChild : pNode->lpNodes)
            Collect(pChild, pList, nw, se);
        return;
    }
    if (!RectsIntersect(GEOCOORD(pNode->x1, pNode->y1), GEOCOORD(pNode->x2, pNode->y2), nw, se))
        return;
    for (int i = 0; i < pNode->IdxTable.nCount; i++) {
        WPOILABEL* pPoi = pNode->IdxTable.data[i];
        if (pPoi->IsLive() && pPoi->bVisible && PointInRect(GEOCOORD(pPoi->nX, pPoi->nY), nw, se))
            pList->Add(pPoi);
    }
}

void WAREATREE::Rebuild()
{
    // ResetRoot keeps an existing root, so without Clear every label would be entered a second
    // time.
    Clear();
    ResetRoot();
    for (int i = 0; i < pContainer->lLabels.GetCount(); i++)
        Insert(pContainer->lLabels[i]);
}

static void WriteNode(BITWRITER* pWriter, const WAREATREENODE* pNode)
{
    pWriter->WriteByte(pNode->nType);
    pWriter->WriteInt(DWORD(pNode->x1)).WriteInt(DWORD(pNode->y1));
    pWriter->WriteInt(DWORD(pNode->x2)).WriteInt(DWORD(pNode->y2));
    if (!pNode->isLeaf()) {
        for (const WAREATREENODE* pChild : pNode->lpNodes)
            WriteNode(pWriter, pChild);
        return;
    }
    // The count precedes the entries, so erased labels are counted out first, with the same test
    // as the loop below. A leaf holds at most 64 labels, which fits the byte.
    int nKept = 0;
    for (int i = 0; i < pNode->IdxTable.nCount; i++)
        nKept += (pNode->IdxTable.data[i]->nFlags & UPOI_ERASED) ? 0 : 1;
    pWriter->WriteByte(DWORD(nKept));
    for (int i = 0; i < pNode->IdxTable.nCount; i++) {
        // Group in the upper 16 bits, index in the lower: group 2, index 5 is written as
        // 0x00020005.
        const WPOILABEL* pPoi = pNode->IdxTable.data[i];
        if (!(pPoi->nFlags & UPOI_ERASED))
            pWriter->WriteInt(DWORD(pPoi->idx_group) << 16 | (DWORD(pPoi->nIndexInGroup) & 0xFFFF));
    }
}

int WAREATREE::Serialize(BITWRITER* pWriter) const
{
    ZQASSERT(pWriter);
    // Stands in for a null root, since a const method can't create one; it is written as an empty
    // leaf.
    WAREATREENODE world(UPOI_WORLD_WEST, UPOI_WORLD_NORTH, UPOI_WORLD_EAST, UPOI_WORLD_SOUTH);
    const WAREATREENODE* pNode = pRoot ? pRoot : &world;
    pWriter->WriteInt(1).WriteInt(1);
    pWriter->WriteInt(DWORD(pNode->x1)).WriteInt(DWORD(pNode->y1));
    pWriter->WriteInt(DWORD(pNode->x2)).WriteInt(DWORD(pNode->y2));
    WriteNode(pWriter, pNode);
    return 1;
}
