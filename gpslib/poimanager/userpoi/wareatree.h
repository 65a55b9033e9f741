#pragma once
// WAREATREE: the area index of the user POIs, a four-way tree over map positions whose leaves
// hold up to 64 POIs. A full leaf is split at the median longitude of its POIs and then at the
// median latitude of each half, so the rectangles follow the data. The tree points into the
// container's POI list and never deletes a POI; deleted and erased POIs stay in their leaves
// and are skipped by queries. Main thread only.
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "lumora/base/libc/listof.h"

class BITWRITER;
class POICONTAINER;
struct GEOCOORD;

enum { WAREATREE_LEAF_LABELS = 64 };
enum { WAREATREE_INNER = 4, WAREATREE_LEAF = 6 };

class WAREATREENODE
{
public:
    WAREATREENODE(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    ~WAREATREENODE();
    WAREATREENODE(const WAREATREENODE&) = delete;
    WAREATREENODE& operator=(const WAREATREENODE&) = delete;

    bool isLeaf() const { return nType == WAREATREE_LEAF; }
    bool Contains(int32_t x, int32_t y) const;
    // The leaf below this node whose rectangle holds the point, or null.
    WAREATREENODE* FindLeaf(int32_t x, int32_t y);
    void Append(WPOILABEL* pPoi);
    // Turns the full leaf into an inner node with four leaves split at the medians.
    void Split();

    BYTE nType = WAREATREE_LEAF;
    WAREATREENODE* lpNodes[4] = {nullptr, nullptr, nullptr, nullptr};
    struct {
        int32_t nCount = 0;
        WPOILABEL** data = nullptr; // engine memory; one slot per POI
    } IdxTable;
    int32_t x1, y1; // north-west corner
    int32_t x2, y2; // south-east corner
};

class WAREATREE
{
public:
    explicit WAREATREE(POICONTAINER* pOwner);
    virtual ~WAREATREE();
    WAREATREE(const WAREATREE&) = delete;
    WAREATREE& operator=(const WAREATREE&) = delete;

    // Places a POI by its position. A position outside the world rectangle is clamped into it
    // first (a stored row may hold one), so every POI has a leaf.
    void Insert(WPOILABEL* pPoi);
    // Appends the live, visible POIs inside the rectangle (north-west corner first).
    void GetLabelsInRect(listof<WPOILABEL>* pList, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void Clear();
    void ResetRoot();
    // Clear, then every POI of the container in list order, whatever its flags.
    void Rebuild();
    // The stored form of the tree; 1.
    int Serialize(BITWRITER* pWriter) const;

    POICONTAINER* pContainer;
    WAREATREENODE* pRoot = nullptr;

private:
    void Collect(WAREATREENODE* pNode, listof<WPOILABEL>* pList, const GEOCOORD& nw,
                 const GEOCOORD& se) const;
};

// Whether the point lies in the rectangle given north-west corner first, edges included.
bool PointInRect(const GEOCOORD& pt, const GEOCOORD& nw, const GEOCOORD& se);
