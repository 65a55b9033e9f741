#pragma once
// The small per-map records that describe the rest of a map (kind 0): the border junctions
// where the road network goes on in a neighbouring map, the search index root and the index
// set over the POI indexes, the tree directory of the background areas, and the settlement
// keys shared by the maps of a country. Each is read once per map, cached and immutable; main
// thread only. Read answers false on a stream that is cut or holds counts or nesting its bytes
// cannot; the loader then reports the map corrupt.
#include "gpslib/geodb/geodbobj.h"
#include "gpslib/geodb/huffmanrules.h"
#include "gpslib/globals/tazzleutil.h"

class SHAPESTYLE;
class VISUALCONFIG;

const int TREE_MAX_DEPTH = 64; // deeper nesting is a corrupt map
const int NODE_LEAF = 6;       // node type of a leaf in the spatial trees
const int ZONE_NAME_MAX = 64;  // 63 characters and the terminating zero

// Child count of an inner node of the spatial trees by its type.
inline int TreeChildCount(int nType)
{
    return 2 + ((nType >> 1) & 1) + ((nType >> 2) & 1);
}
// The cell of child nSlot of an inner node of type nType whose cell is nw / se.
void TreeChildCell(int nType, int nSlot, const GEOCOORD& nw, const GEOCOORD& se, GEOCOORD* pNW,
                   GEOCOORD* pSE);

// ---- Border junctions (kind 0 index 3) --------------------------------------------------

struct BORDERJUNCTION {
    DWORD nLocalId;  // junction id in this map
    DWORD nGlobalId; // the same in every map that holds the junction; 0 is none
    int32_t x, y;    // read and not used
    DWORD Flags;     // combined when neighbouring maps are linked
};

class BORDERJUNCTIONDESC : public GEODBOBJ
{
public:
    bool Read(RAWREADER& reader);
    const BORDERJUNCTION* FindByLocalId(DWORD nLocalId) const;
    const BORDERJUNCTION* FindByGlobalId(DWORD nGlobalId) const;
    int GetCount() const { return lRecords.GetCount(); }

    valuelistof<BORDERJUNCTION> lRecords;   // ascending local id, one per global id
    valuelistof<BORDERJUNCTION*> lByGlobal; // ascending global id (unsigned)
};

// ---- Settlement keys (kind 0 index 11) ---------------------------------------------------

struct SETTLEMENTKEY {
    DWORD LocalKey;   // the settlement in this map, also its street index number
    DWORD CountryKey; // the same settlement in every map of the country
};

class SETTLEMENTKEYTABLE : public GEODBOBJ
{
public:
    bool Read(RAWREADER& reader);
    const SETTLEMENTKEY* FindByLocalKey(DWORD nKey) const;
    const SETTLEMENTKEY* FindByCountryKey(DWORD nKey) const;
    int GetCount() const { return lPairs.GetCount(); }

    valuelistof<SETTLEMENTKEY> lPairs;     // file order: ascending local key
    valuelistof<SETTLEMENTKEY> lByCountry; // ascending country key (unsigned)
};

// ---- Search index root and index set (kind 0 indexes 7 and 8) ----------------------------

struct INDEXDESC {
    WORD nNLETBase;     // first NLET block of the index among the map's
    WORD nRecBlockBase; // first record-list block
    WORD nNLETCount;
    WORD nRecBlockCount;
    DWORD nIndexId;      // number within its family
    DWORD nHeaderOffset; // file offset of the index header
};

// Sums the two counts into running totals and sets the descriptor's bases from them.
struct INDEXTOTALS {
    DWORD nNLET = 0;
    DWORD nRec = 0;
    void Take(INDEXDESC* pDesc, DWORD nNLETCount, DWORD nRecCount);
};

class INDEXROOT : public GEODBOBJ
{
public:
    // nStart: the file offset of the section's length word; nLength: its bytes.
    bool Read(RAWREADER& reader, DWORD nVersion, DWORD nStart, DWORD nLength);

    CODEDTABLE<WORD> CharTree;
    INDEXDESC IndexDesc1 = {};
    INDEXDESC IndexDesc2 = {}; // counts 0 below version 97
    DWORD nSetNLETBlocks = 0;
    DWORD nSetRecBlocks = 0;
    DWORD IndexSetOffset = 0;
    DWORD IndexDescOffset = 0;
};

struct INDEXSETNODE {
    BYTE type;       // NODE_LEAF or an inner node's layout
    int32_t nRecord; // leaf: its index, -1 when empty
    GEOCOORD nw, se; // the leaf's box (its cell)
    int anChild[4];  // inner node: node numbers, -1 past the child count
};

struct INDEXSETHIT {
    int nFile;       // position of the map in lDBFiles
    WORD nRecord;    // the leaf's index number
    GEOCOORD nw, se; // the leaf's box
    DWORD nDistance; // metres from the query point, 0xFFFFFFFF when very far
    DWORD anUser[2]; // the caller's
};

class INDEXSET : public GEODBOBJ
{
public:
    // nStart: the file offset of the section's length word; nLength: its bytes; mapNW / mapSE
    // the map rectangle, the root's cell.
    bool Read(RAWREADER& reader, DWORD nStart, DWORD nLength, const INDEXROOT& root,
              const GEOCOORD& mapNW, const GEOCOORD& mapSE);
    const INDEXDESC* GetDesc(int nRecord) const { return lDescs.Get(nRecord); }
    int GetCount() const { return lDescs.GetCount(); }
    const INDEXDESC* FindByNLETBlock(DWORD nBlock) const;
    const INDEXDESC* FindByRecBlock(DWORD nBlock) const;
    // Appends a hit for every leaf with an index whose box meets the query box; distances
    // are measured from the projection's origin.
    void QueryBox(valuelistof<INDEXSETHIT>* pHits, const GEOPROJ& origin, const GEOCOORD& nw,
                  const GEOCOORD& se) const;

    valuelistof<INDEXSETNODE> lNodes; // node 0 is the root; empty when the set is
    valuelistof<INDEXDESC> lDescs;
    int nCounter = 0; // leaves with an index read so far

private:
    bool ReadNode(RAWREADER& reader, const GEOCOORD& nw, const GEOCOORD& se, int nDepth);
};

// Metres from a point to a box (0 inside), 0xFFFFFFFF beyond 8,192 km in either direction.
DWORD DistanceToBox(const GEOPROJ& origin, const GEOCOORD& nw, const GEOCOORD& se);

// ---- Tree directory (kind 0 index 10) ----------------------------------------------------

struct SAREALEVEL {
    DWORD LevelValue;      // read and not used
    DWORD LevelScaleLimit; // drawn only at scales below it
    DWORD nAreaDescNum;    // background-area descriptors of the level
};

struct SAREAZONE {
    DWORD ZoneScale[4]; // ascending scale bounds
    DWORD ZoneValue;    // read and not used
    char ZoneName[ZONE_NAME_MAX];
    const SHAPESTYLE* ZoneStyle; // the map's shape style of that name; none without a style
};

class SAREAHEADER : public GEODBOBJ
{
public:
    bool Read(RAWREADER& reader, DWORD nStart);
    // Names each zone's shape style from the map's drawing style; a style without shape
    // styles cannot draw the zones and is fatal. Without a style the zones keep none.
    void ResolveZoneStyles(const VISUALCONFIG* pStyle);
    // Whether items of type nType in zone nZone are drawn at scale s.
    bool IsZoneVisible(DWORD s, int nZone, int nType) const;
    // Where the background-area descriptors begin (the last level offset).
    DWORD GetDescBase() const { return lLevelOffsets[lLevelOffsets.GetCount() - 1]; }

    GEOCOORD MapNW, MapSE;
    int nLevels = 0;
    int nZones = 0;
    DWORD nTotal = 0;
    int TotalBits = 1;
    valuelistof<SAREALEVEL> lLevels;
    valuelistof<SAREAZONE> lZones;
    valuelistof<DWORD> lLevelOffsets; // nLevels + 1 file offsets
};
