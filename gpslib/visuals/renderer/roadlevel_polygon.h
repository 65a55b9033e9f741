#pragma once
// The roads of one map file at close scales, at their real width: every road segment a band
// outlined on both sides, a filled junction polygon where bands meet, whose corners are where
// the bands' sides cross, and a cap line at dead ends. Minor roads whose style asks for lines
// are drawn at once as thin lines. A queue entry is drawn in two steps: the junctions and
// segments in view are collected (in 2D over the view; in 3D each area-tree level only up to
// its own far row, so that minor roads stop with distance), then the outlines are built and
// drawn. Pieces raised above the ground are recorded by their junctions' layer bytes into the
// vector layer's recording buffers and replayed in buffer order at the end of the entry.
// Records come from two paged pools and live only within one Draw. Map data is outside input:
// an index the file does not hold, a segment met twice from the same side or a layer byte
// outside the recording buffers skips or flattens that piece, with one warning per file.
// Main thread only.
#include "gpslib/visuals/renderer/maprenderer.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/objpool.h"
#include "lumora/base/tools/zqfixed.h"

#include <cstdint>
#include <vector>

class AREA;
class AREAGFXDESC;
class AREALIST;
class DBFile;
class DECODEHELPER;
class ZOOMSTYLE;
struct JUNCTION;
struct PATHDESC;
struct RBTREE;
struct ROADLOOK;
struct SEGMENT;

enum {
    MAXCONNECTEDSEGMENTS = 8,   // segments that join one junction polygon
    POLY_POOL_SHIFT = 7,        // pages of 128 records
    POLY_NODE_BUFFER = 12500,   // outline nodes held from the start; grown when an entry needs more
    POLY_JUNCTION_CORNERS = 20, // corners of one junction polygon
    POLY_LEVELS = 8,
};

// States of a collected junction.
enum {
    CONNJUNC_IN_VIEW = 1,
    CONNJUNC_OUT_OF_VIEW = 2,
    CONNJUNC_FAR_END = 3, // only the far end of a segment: its junction was not visited
};

struct CONNSEG;

// A junction that carries polygon roads, or the far end of one.
struct CONNJUNCTION {
    int32_t nId;               // area index << 16 | junction index in the area
    AREA* pArea;               // one reference held; null when a far end's area is missing
    const JUNCTION* pJunction; // null when a far end's junction is missing
    int nState;                // CONNJUNC_*
    CONNSEG* apConnSegs[MAXCONNECTEDSEGMENTS]; // in the order they were added
    int nConnectedSegments;
};

// A road segment drawn as a band. Its outline is side A from its first to its last node, then
// side B back from its last to its first node; both sides run from the start to the end.
struct CONNSEG {
    DWORD nSegmentRef; // area index << 16 | segment index
    BYTE nClass;       // area-tree level x 4 + category
    BYTE nFow;
    const ROADLOOK* pColorSet;
    const SEGMENT* pSegment;
    AREA* pArea;       // one reference held
    AREAGFXDESC* pGfx; // one reference held, or null
    DWORD nFirstShapePoint;
    int nShapePoints;
    int bShapeFlag;
    CONNJUNCTION* pStartJunction;
    CONNJUNCTION* pEndJunction;
    DWORD nMissingStart, nMissingEnd; // junction ids of ends not visited
    // Indexes into the outline nodes; -1 when the segment could not be outlined.
    int nFirstA, nLastA, nFirstB, nLastB;
};

class POLYGONRENDERER : public ROADRENDERER
{
public:
    POLYGONRENDERER(ZQMAPLAYER* pLayer, ALGORITHMSERVICE* pAlgo);
    ~POLYGONRENDERER() override;

    // Collect, DrawCollected, Finish.
    void Draw(ACTLAYER* pEntry) override;
    // The collection of an entry's junctions and segments; false when there is nothing to draw
    // (Finish is then not called).
    bool Collect(ACTLAYER* pEntry);
    // Releases what the collection held, replays the recordings and hands on the counts.
    void Finish();
    // The 2D and 3D collection of one area (the 3D one of tree level nLevel).
    void DrawArea(DBFile* pFile, DWORD nArea);
    void DrawArea3D(DBFile* pFile, DWORD nArea, int bFullyInView);
    void Collect3D();
    void BeginJunction(DBFile* pFile, AREA* pArea, const JUNCTION* pJunction, int32_t nId);
    void EndJunction();
    // A polygon-mode segment at the current junction, met through pDesc.
    void AddConnSeg(DBFile* pFile, AREA* pSegArea, const SEGMENT* pSegment, const PATHDESC* pDesc,
                    int nClass, int nFow, const ROADLOOK* pColorSet);
    CONNJUNCTION* AddFarJunction(DBFile* pFile, DWORD nJunctionId);
    void DrawCollected(); // BuildOutlines, DrawJunctions, DrawConnSegs
    // The nodes the collected segments' outlines take: 4 for a straight segment, 2 x (shape
    // points + 2) for a shaped one.
    int CountOutlineNodes() const;
    void BuildOutlines();
    void DrawJunctions();
    void DrawJunction(CONNJUNCTION* pJunction);
    // The junction polygon's corners into gc_JuncPool, its bands clockwise into apSegs (room
    // for MAXCONNECTEDSEGMENTS); the corner count, 0 with fewer than two outlined bands.
    int JunctionCorners(CONNJUNCTION* pJunction, CONNSEG** apSegs);
    // Where the band of a meets the band of b at the junction; trims both sides to it.
    ZQPOINT JunctionCorner(const CONNJUNCTION* pJunction, CONNSEG* a, CONNSEG* b);
    void DrawConnSegs();
    void ReleaseCollected();
    // The recording buffer of a junction's layer byte: 0 (drawn at once) outside 1..19.
    int LayerBuffer(const CONNJUNCTION* pJunction);
    bool IsStraight(const CONNSEG* pSeg) const;

    int nViewMargin = 0;
    int nLevel = 0;
    ACTLAYER* pEntry = nullptr;
    CONNJUNCTION* pCurrentJunction = nullptr;
    int nJunctions = 0;
    int nConnSegs = 0;
    DECODEHELPER* pDecodeHelper = nullptr;
    AREALIST* pAreaList = nullptr;
    objpool<CONNSEG> ConnSegPool;
    objpool<CONNJUNCTION> JunctionPool;
    RBTREE* pSegTree = nullptr;
    std::vector<ZQPOINT> aNodes; // the outline nodes, POLY_NODE_BUFFER or more
    int nNodes = 0;              // nodes used by the last BuildOutlines
    int nSavedFillMode = 0;
    int nFarRow[POLY_LEVELS] = {};
    int anLevelCount[POLY_LEVELS] = {}; // the area list's running count after each level
    ZQPOINT gc_JuncPool[POLY_JUNCTION_CORNERS] = {};

private:
    const ZOOMSTYLE* Style() const;
    void Collect2D();
    void CollectArea(DBFile* pFile, DWORD nArea, int b3D);
    void CollectJunction(DBFile* pFile, AREA* pArea, int nJunction, int b3D);
    void DrawLineSegment(DBFile* pFile, AREA* pArea, AREA* pSegArea, const SEGMENT* pSegment,
                         const PATHDESC* pDesc, const ZQPOINT& ptJunction, int nMode,
                         const ROADLOOK* pColorSet);
    // The position of junction nId, read through the areas already held where they match.
    bool JunctionPosition(DBFile* pFile, DWORD nId, AREA* pHeld1, AREA* pHeld2, ZQPOINT* pOut);
    // The shape entry of a segment; false (nothing held) when the graphics area lacks it.
    bool TakeShape(DBFile* pFile, DWORD nSegmentRef, AREAGFXDESC** ppGfx, DWORD* pFirst,
                   int* pPoints, int* pFlag);
    void AddToJunction(CONNJUNCTION* pJunction, CONNSEG* pSeg);
    ZQPIXEL SpecialColor(const CONNSEG* pSeg);
    void Warn(DBFile* pFile, const char16_t* pWhat);

    valuelistof<DBFile*> lWarnedFiles;
    std::vector<ZQPOINT> aCentre; // a shaped segment's centre line while it is outlined
};

// Replays what the road and area renderers recorded, in buffer order, at its place in the
// 3D frame's queue.
class POLYGON3DRENDERER : public MAPRENDERER
{
public:
    using MAPRENDERER::MAPRENDERER;
    // Collect, DrawCollected, Finish.
    void Draw(ACTLAYER* pEntry) override;
    // The collection of an entry's junctions and segments; false when there is nothing to draw
    // (Finish is then not called).
    bool Collect(ACTLAYER* pEntry);
    // Releases what the collection held, replays the recordings and hands on the counts.
    void Finish();
};
