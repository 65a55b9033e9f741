#pragma once
// The spatial indexes over a map's areas and the queries that walk them. Area trees (kind 1,
// blocks 0..7 the roots of the eight road-class levels, further blocks sub-trees that other
// blocks name) have road-network areas as leaves; level trees (kind 1, 65536 + level) have
// the background-area descriptors of one display level. A query hands every leaf that meets
// its box to a receiver. Trees are cached and immutable; queries take each block they need
// and give it back before returning. Main thread only. Reading answers false on a stream that
// is cut or nests deeper than TREE_MAX_DEPTH.
#include "gpslib/geodb/mapdirectory.h"
#include "lumora/base/tools/zqfixed.h"

class DBFile;
class GEODB;
class DECODEHELPER;

enum TREESLOT { SLOT_HERE = 0, SLOT_EXTERNAL = 1, SLOT_NONE = 2 };
const BYTE NODE_EXTERNAL = 255;

// One node of an area tree or a level tree.
struct AREATREENODE {
    BYTE type;       // NODE_LEAF, an inner layout, or NODE_EXTERNAL
    BYTE nLevel;     // level trees: the display level
    BYTE code;       // level trees: the coverage code (level 0) or the first leaf bit
    int32_t index;   // leaf: area / number / -1 / reference; external child: its block
    BYTE anState[4]; // TREESLOT per child slot
    int anChild[4];  // node numbers in the tree's list
    GEOCOORD cellNW, cellSE;
    GEOCOORD boxNW, boxSE; // the content box

    bool isLeaf() const { return type == NODE_LEAF; }
};

class AREATREE : public GEODBOBJ
{
public:
    bool Load(DBFile* pFile, RAWREADER& reader, const DECODEHELPER& helper);
    const AREATREENODE* GetRoot() const { return lNodes.Get(0); }

    DBFile* pFile = nullptr;
    DWORD first = 0;
    DWORD nAreaCounter = 1;
    valuelistof<AREATREENODE> lNodes; // node 0 is the root

private:
    bool ReadNode(RAWREADER& reader, const GEOCOORD& nw, const GEOCOORD& se, int nTreeBits,
                  int nDepth);
};

class SAREATREE : public GEODBOBJ
{
public:
    bool Load(DBFile* pFile, RAWREADER& reader, const SAREAHEADER& dir, int nLevel);
    const AREATREENODE* GetRoot() const { return lNodes.Get(0); }
    // Offsets n and n + 1 of descriptor n from the descriptor data start; false beyond.
    bool GetDescRange(DWORD n, DWORD* pFirst, DWORD* pSecond) const;

    DBFile* pFile = nullptr;
    int nLevel = 0;
    int nAreaCounter = 0;
    valuelistof<AREATREENODE> lNodes;
    valuelistof<DWORD> lDescOffsets; // nAreaDescNum + 1

private:
    bool ReadNode(RAWREADER& reader, const GEOCOORD& nw, const GEOCOORD& se, int nTotalBits,
                  int nDepth);
};

// ---- Receivers ---------------------------------------------------------------------------

class AREAENUMERATOR
{
public:
    virtual ~AREAENUMERATOR() = default;
    virtual void OnArea(GEODB* pDB, DBFile* pFile, const AREATREENODE* pLeaf, int32_t xNW,
                        int32_t yNW, int32_t xSE, int32_t ySE) = 0;
};

struct AREAREF {
    DBFile* pFile;
    DWORD nIndex;
};

// Collects {file, area index} of every leaf with an area.
class LISTHOLDER : public AREAENUMERATOR
{
public:
    void OnArea(GEODB* pDB, DBFile* pFile, const AREATREENODE* pLeaf, int32_t xNW, int32_t yNW,
                int32_t xSE, int32_t ySE) override;
    valuelistof<AREAREF> lAreas;
};

class AREAIDLIST : public LISTHOLDER
{
public:
    ~AREAIDLIST() override { delete plpAreaList; }
    // Builds the sorted index array; building it twice is a broken invariant.
    void Sort();
    bool Contains(int32_t nIndex) const;

    valuelistof<int32_t>* plpAreaList = nullptr; // absent until built
};

struct AREALISTITEM {
    DBFile* pFile;
    DWORD index;
    BYTE bInside; // 1: the box lies wholly inside the quadrilateral
    BYTE nLevel;  // level trees only
    int32_t xNW, yNW, xSE, ySE;
};

// The areas of one map file in view. Until a query polygon is set, the list takes every leaf
// the enumeration's box hands it (none counted as wholly inside); once set, a leaf must also
// meet the polygon's box and the polygon itself. The plain list skips area index 0.
class AREALIST : public AREAENUMERATOR
{
public:
    void OnArea(GEODB* pDB, DBFile* pFile, const AREATREENODE* pLeaf, int32_t xNW, int32_t yNW,
                int32_t xSE, int32_t ySE) override;
    // The view quadrilateral (in either turning order) and its box; later queries test it.
    void SetQueryPolygon(const GEOCOORD aCorners[4], int32_t nWest, int32_t nSouth, int32_t nEast,
                         int32_t nNorth);
    // The same from a camera's four view corners and its box (north-west, south-east).
    void SetQueryPolygon(const ZQPOINT aCorners[4], const ZQPOINT aBox[2]);
    void Sort();                       // by index, unsigned
    bool Contains(DWORD nIndex) const; // the list must be sorted

    GEOCOORD aQuad[4] = {};
    int32_t nBoxWest = 0, nBoxSouth = 0, nBoxEast = 0, nBoxNorth = 0;
    int bQuerySet = 0;
    valuelistof<AREALISTITEM> lItems;

protected:
    void Take(DBFile* pFile, DWORD nIndex, int nLevel, int32_t xNW, int32_t yNW, int32_t xSE,
              int32_t ySE);
};

// The graphics-area list of level trees: every leaf, index 0 included, with its level byte
// (the area's detail variant).
class SAREALIST : public AREALIST
{
public:
    void OnArea(GEODB* pDB, DBFile* pFile, const AREATREENODE* pLeaf, int32_t xNW, int32_t yNW,
                int32_t xSE, int32_t ySE) override;
};
