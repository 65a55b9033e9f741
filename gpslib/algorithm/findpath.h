#pragma once
// One route search between two route points: one leg of a planned route. The controller
// creates one per leg still to plan, gives it the two route points and owns it until the
// planning run is over. Main thread only; never shared.
//
// The search is bidirectional (direction 0 grows from the start, 1 from the target), each a
// best-first search over labels kept per junction and arriving segment. Its node store holds,
// per direction and per touched area, a node block with one junction node per junction of the
// area; a junction node's labels live in the search's label pool. Broken invariants of the map
// data or of the search state are fatal reports naming the condition.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/binaryheap.h"
#include "gpslib/algorithm/findpathresult.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/debugfigures.h"
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqfixed.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class ALGORITHM;
class AREA;
class DECODEHELPER;
class GEODB;
struct JUNCTION;
struct PathNode;
struct RBTREE;
struct SEGMENT;

// One junction of the known route as the search looks it up: sorted by file, junction and
// segment.
struct KNOWNROUTEJUNCTION {
    int nFileId;
    int nJunctionId;
    int nSegmentId;     // the entry's segment, or the matching segment at the R2 twin
    int nRemainingCost; // from this junction to the end of the known route
    int nEntry;         // index in lEntries
};

// Per known-route entry.
struct KNOWNROUTECOST {
    int nDistEstimate; // straight distance to the target point in the A* estimate's unit
    int nCost;         // from the start of the known route up to and including this segment
    int nR2Pair;       // the entry junction's R2 twin, 0 when none
};

// The previous route that a re-planned first leg may reuse: from where the vehicle left it to
// the next waypoint. The controller builds it, the search that receives it owns it.
class KNOWNROUTE
{
public:
    virtual ~KNOWNROUTE() = default;
    // Takes the result's entries first..last: only those after the last start marker, up to
    // the end marker that must close the range; a start-and-end marker leaves nothing usable.
    void Build(const FINDPATHRESULT& result, int nFirst, int nLast);

    valuelistof<KNOWNROUTEJUNCTION> lJunctionIndex;
    int nEndNodeOffset = 0; // metres of the last segment beyond the target point
    valuelistof<FINDPATHRESULTENTRY> lEntries;
    valuelistof<KNOWNROUTECOST> lCosts;
};

// ---- Records of the node store ----------------------------------------------------------------

// One label: a way of arriving at a junction (by one of its connections, or through the
// map-file border). Packed to 6 bytes: a search may hold millions.
#pragma pack(push, 1)
struct PATHLABEL {
    int32_t path_cost; // from this direction's origin; -1 = unreached
    BYTE prev_segment; // connection index used to arrive, at the junction expanded before
    BYTE visited : 3;  // PATHLABEL_OPEN ... PATHLABEL_TRANSIENT
    BYTE r2 : 1;       // set by a switch up to the R2 level
    BYTE border : 3;   // index in the border list of the junction it came from
    BYTE bQueued : 1;  // the label has an entry in its direction's open list
};
#pragma pack(pop)
static_assert(sizeof(PATHLABEL) == 6, "a label is a 32-bit cost and two bytes");

enum {
    PATHLABEL_OPEN = 0, // open or unreached
    PATHLABEL_EXPANDED = 1,
    PATHLABEL_IRRELEVANT = 2,    // another arrival was expanded first and covers its moves
    PATHLABEL_TRANSIENT = 3,     // a mark used inside one expansion
    PATHLABEL_NO_SEGMENT = 255,  // prev_segment: none
    PATHLABEL_KNOWN_ROUTE = 253, // prev_segment: arrived along the known route
};

// Bits of JUNCTIONNODE::nMarks.
enum {
    JUNCMARK_RESTRICTED = 1,  // its segments are checked against the user's avoided roads
    JUNCMARK_KNOWN_ROUTE = 2, // on the known route
    JUNCMARK_TRAFFIC = 4,     // its area has traffic records
};

// One junction of a touched area, in one direction. Its labels are a range of the search's
// label pool named by a 32-bit index (0: none yet), so that a node stays 10 bytes on every
// platform instead of growing with the pointer size.
#pragma pack(push, 1)
struct JUNCTIONNODE {
    uint32_t nLabels;   // first label in the label pool; 0 until the junction is reached
    int32_t nHeuristic; // A* estimate to the far end point, cost units; -1 until computed
    BYTE bReached;      // some label has a cost
    BYTE nMarks;        // JUNCMARK_*

    int ConnectionInited() const { return nLabels != 0; }
};
#pragma pack(pop)
static_assert(sizeof(JUNCTIONNODE) == 10, "a junction node is 80 bits");

// The junction nodes of one area in one direction, made on first touch.
struct AREANODEBLOCK {
    WORD nAreaId;             // never 0
    WORD nJuncNum;            // the area's junction count, once the nodes exist
    int nFileId;              // 0..1999
    JUNCTIONNODE* pJunctions; // nJuncNum nodes, owned; null until a junction is used
    AREANODEBLOCK* pTwin;     // the same area's block in the other direction, or null
};

// One entry of an open list; its key is the label's cost plus the junction's estimate, taken
// when the label is queued or moved (every change of a queued label's cost moves its entry),
// so that the list's comparisons read no label.
struct OPENENTRY {
    AREANODEBLOCK* pBlock;
    WORD nJuncIndex;   // index in the area
    int16_t nSegIndex; // label index; -1 for a route point on the junction (label 0 is read)
    int64_t nKey;
};

// An area and node block a direction used lately: kept referenced between steps so the cache
// cannot evict an area the next step most likely needs. A direction has AREASLOTS of them,
// chosen by area id, so that a front on the line between two areas does not look both up
// again at every junction it takes.
enum { AREASLOTS = 32 };
struct AREASLOT {
    AREA* pArea = nullptr; // one reference, or null
    AREANODEBLOCK* pBlock = nullptr;
    int nAreaId = -1;
    int nFileId = -1;
};

// A junction held while the search works on it (on the caller's stack).
struct JUNCTIONHOLD {
    AREA* pArea = nullptr; // one reference, given back by ReleaseJunction, unless borrowed
    const JUNCTION* pJunc = nullptr;
    class FINDPATH* pSearch = nullptr;
    AREANODEBLOCK* pBlock = nullptr;
    JUNCTIONNODE* pNode = nullptr;
    int bBorrowed = 0; // pArea is another hold's reference, which outlives this one
};

// One junction of a border-junction list.
struct BORDERENTRY {
    int nFileId;
    DWORD nJunctionId;
};

// Per direction, the point of that search nearest to the other search's front.
struct CLOSESTJUNC {
    GEOCOORD gcPos{0, 0};
    int nJuncId = 0;
    int nFileId = 0;
    int nCost = 0;
    int nSegIndex = -1; // -1 before the first expansion
};

struct ROUTEEND {
    int nJuncId = -1;
    int nFileId = -1;
};

// What GetSegmentProperties reports of a segment seen from one of its junctions.
struct SEGMENTPROPERTIES {
    int length;    // metres
    int speed;     // the rule's routing speed
    int direction; // bit 0 of the connection: 1 when run against its stored direction
    int allowed_fwd;
    int allowed_bwd;
    int frc; // 0..15
};

// The labels of one search. Labels are handed out in ranges that never move (blocks of
// LABELBLOCK labels), named by a 32-bit index whose 0 names nothing; everything is given
// back at once when the node store is freed.
class LABELPOOL
{
public:
    static const uint32_t LABELBLOCK = 4096; // more than the labels of any junction
    LABELPOOL() = default;
    ~LABELPOOL() { Clear(); }
    LABELPOOL(const LABELPOOL&) = delete;
    LABELPOOL& operator=(const LABELPOOL&) = delete;

    // n new labels (1..LABELBLOCK), uninitialised; the index of the first. Inline while the
    // range fits in the last block: a search takes one range per junction it reaches.
    uint32_t Allocate(uint32_t n)
    {
        // n = 0 wraps and takes the slow way, which refuses it.
        if (n - 1 < nBlockLeft) {
            uint32_t nFirst = nNext;
            nNext += n;
            nBlockLeft -= n;
            return nFirst;
        }
        return AllocateInNewBlock(n);
    }
    PATHLABEL* Get(uint32_t nIndex) const
    {
        return aBlocks[nIndex / LABELBLOCK] + nIndex % LABELBLOCK;
    }
    void Clear();
    size_t GetBytes() const { return aBlocks.size() * LABELBLOCK * sizeof(PATHLABEL); }

private:
    uint32_t AllocateInNewBlock(uint32_t n);

    std::vector<PATHLABEL*> aBlocks; // owned
    uint32_t nNext = 0;              // next free index; 0 is never handed out
    uint32_t nBlockLeft = 0;         // free labels from nNext to the end of its block
};

// The node blocks and junction nodes of one search, carved from large chunks and given back
// all at once when the node store is freed: a search touches tens of areas per leg, and a
// heap allocation and release for each block and node array cost more than their use.
class NODEARENA
{
public:
    static const size_t CHUNK_BYTES = 32768;
    NODEARENA() = default;
    ~NODEARENA() { Clear(); }
    NODEARENA(const NODEARENA&) = delete;
    NODEARENA& operator=(const NODEARENA&) = delete;

    // nBytes of uninitialised memory aligned for any record of the store; a request larger
    // than a quarter chunk gets memory of its own.
    void* Allocate(size_t nBytes);
    void Clear();

private:
    std::vector<void*> aChunks; // owned (operator new)
    BYTE* pFree = nullptr;      // in the last chunk
    size_t nLeft = 0;
};

// ---- Process-wide state of the route searches ------------------------------------------------

// The search statistics (theFindPathStatistics) back to a search's start values.
void ResetFindPathStatistics();

// The level limits of the expansion, set by each search's set-up.
struct FINDPATHLEVELS {
    int nBaseStepThreshold;
    int nR2StepLimit;
    int nR2SwitchThreshold;
    int nR2ContinuationDist;
};
extern FINDPATHLEVELS theFindPathLevels;
extern int nRunningFindPaths; // raised by set-up, lowered by the finishing step
// Set by the nearest-road-name search: every junction gets a single label.
extern int bFindPathSingleLabel;

// ---- The open lists --------------------------------------------------------------------------

struct OPENLESS {
    bool operator()(const OPENENTRY& a, const OPENENTRY& b) const { return a.nKey < b.nKey; }
};
struct OPENEQUAL {
    bool operator()(const OPENENTRY& a, const OPENENTRY& b) const
    {
        return a.pBlock == b.pBlock && a.nJuncIndex == b.nJuncIndex && a.nSegIndex == b.nSegIndex;
    }
};
typedef binaryheap<OPENENTRY, OPENLESS, OPENEQUAL> OPENLIST;

// Node trees: file id first, then area index.
int CompareAreaNodeBlocks(const void* pA, const void* pB, const void* pUser);

// ---- The search ------------------------------------------------------------------------------

enum {
    FINDPATH_FORWARD = 0,
    FINDPATH_REVERSE = 1,
    SEEDEND_TARGET = 0,
    SEEDEND_START = 1,
    SEEDEND_NORMAL = 0,
    SEEDEND_RELAXED = 1,
};

class FINDPATH
{
public:
    FINDPATH(GEODB* pDB, ALGORITHM* pAlgo, FILE* pPathLog, int nMode);
    ~FINDPATH();
    FINDPATH(const FINDPATH&) = delete;
    FINDPATH& operator=(const FINDPATH&) = delete;

    // ---- Set-up ----
    void Init();
    // Side SEEDEND_START seeds the forward search at the start point, SEEDEND_TARGET the
    // reverse search at the target point; SEEDEND_RELAXED is the retry of a dry direction.
    void SeedEnd(int nSide, int nMode);

    // ---- Segments ----
    void GetSegmentProperties(int nFile, DWORD nJunctionId, DWORD nSegmentId,
                              SEGMENTPROPERTIES* pProps);
    // length x factor / speed, one cost unit being one metre at speed 100.
    int SegmentCost(int frc, int length, int speed, int speedCap) const;
    // Direction 0 drives the segment from its start to its end.
    int IsSegmentAllowed(const SEGMENT* pSegment, int nDirection) const;
    int IsSegmentAllowedRelaxed(const SEGMENT* pSegment, int nDirection) const;

    // ---- Node store ----
    AREANODEBLOCK* GetAreaNodeBlock(int nFile, int nAreaId, int nDir, int bCreate);
    // The junction is held (its area referenced) until ReleaseJunction; hintArea, when it is
    // the junction's area, saves a look-up in the cache.
    // Inline while the direction's slot for the area holds it with its junction nodes made:
    // nearly every take, the expansion's own junction and its neighbours in other areas.
    void TakeJunction(JUNCTIONHOLD* pHold, int nFile, DWORD nJunctionId, int nDir, AREA* pHintArea)
    {
        int nAreaId = int(nJunctionId >> 16);
        AREASLOT& slot = SlotOf(nFile, nAreaId, nDir);
        if (slot.pArea && slot.nFileId == nFile && slot.nAreaId == nAreaId &&
            slot.pBlock->pJunctions) {
            pGeoDB->AddRefObject(slot.pArea);
            HoldJunction(pHold, slot.pArea, slot.pBlock, int(nJunctionId & 0xFFFF));
            return;
        }
        TakeJunctionInNewSlot(pHold, nFile, nJunctionId, nDir, pHintArea);
    }
    void ReleaseJunction(JUNCTIONHOLD* pHold)
    {
        if (pHold->pArea && !pHold->bBorrowed)
            pGeoDB->ReleaseObject(pHold->pArea);
        pHold->pArea = nullptr;
    }
    // TakeJunction for a junction of the file of a held junction, from the held junction's
    // expansion, released before the held one: one of the held area borrows the held
    // junction's reference and node block, without looking up a slot. Inline with the
    // hold: the expansion takes one per connection.
    void TakeJunctionBeside(JUNCTIONHOLD* pHold, const JUNCTIONHOLD& held, int nFile,
                            DWORD nJunctionId, int nDir)
    {
        if ((nJunctionId >> 16) != held.pArea->nAreaIndex) {
            TakeJunction(pHold, nFile, nJunctionId, nDir, held.pArea);
            return;
        }
        HoldJunction(pHold, held.pArea, held.pBlock, int(nJunctionId & 0xFFFF));
        pHold->bBorrowed = 1;
    }
    // The hold's junction in an area and node block (its junction nodes made) already
    // referenced for it; the junction's labels are made when it has none.
    __attribute__((always_inline)) void HoldJunction(JUNCTIONHOLD* pHold, AREA* pArea,
                                                     AREANODEBLOCK* pBlock, int nJuncIndex)
    {
        pHold->pSearch = this;
        pHold->pArea = pArea;
        pHold->pBlock = pBlock;
        pHold->bBorrowed = 0;
        pHold->pJunc = pArea->GetJunction(nJuncIndex);
        pHold->pNode = &pBlock->pJunctions[nJuncIndex];
        if (pHold->pNode->nLabels)
            theFindPathStatistics.nJLoad++;
        else
            CreateLabels(pHold->pNode, pHold->pJunc);
    }
    // The file's decode helper with one reference for the caller; the search keeps one more
    // until its node store goes, so that an expansion does not look it up in the cache.
    DECODEHELPER* TakeDecodeHelper(int nFile)
    {
        if (pHeldHelper && nHeldHelperFile == nFile) {
            pGeoDB->AddRefObject(pHeldHelper);
            return pHeldHelper;
        }
        return TakeOtherDecodeHelper(nFile);
    }
    // Lends the segment the area of a direction's slot when it holds the segment's area, so
    // that a segment beyond its junction's area is not looked up in the cache either.
    void LendSlotArea(PathNode* pSeg, int nDir) const;
    PATHLABEL* GetCon(const JUNCTIONNODE* pNode, int segment_index) const
    {
        ROUTE_CHECK(segment_index >= 0, u"segment_index>=0");
        ROUTE_CHECK(pNode->ConnectionInited(), u"ConnectionInited()");
        return LabelPool.Get(pNode->nLabels + uint32_t(segment_index));
    }
    // 1 when the block's junction nodes were made now.
    int CreateJunctionNodes(AREANODEBLOCK* pBlock, const AREA* pArea);
    void CreateLabels(JUNCTIONNODE* pNode, const JUNCTION* pJunc);
    void FreeNodeStore();
    void MarkRestrictedJunctions(int nFile, int nAreaId, AREANODEBLOCK* pBlock);
    void MarkTrafficJunctions(int nFile, int nAreaId, AREANODEBLOCK* pBlock);

    // ---- Expansion ----
    // Relaxes every connection leaving label segIndex of the junction (-1: a route point on
    // the junction; nConnectedSegments: the border label); pass 1 and 2 are the retries of a
    // dry direction. Returns 1 to go on.
    int Expand(int nFile, DWORD nJunctionId, int segIndex, int nDir, int nPass);
    void NewBest(int nTotal);
    // The A* estimate of a junction towards (x, y), lowered for a rise in area class. Inline:
    // the expansion makes one for nearly every junction it expands.
    __attribute__((always_inline)) void SetHeuristic(DWORD nJunctionId, JUNCTIONNODE* pNode,
                                                     const JUNCTION* pJunc, int32_t x, int32_t y,
                                                     int nClassDifference)
    {
        static const int anClassSpeed[4] = {100, 60, 50, 40};
        int d = Metres(pJunc->gc_Pos.gpHorizontal, pJunc->gc_Pos.gpVertical, x, y);
        int k = nClassDifference > 3 ? 3 : nClassDifference;
        int W = pAlgorithm->nMainroadWeight;
        int v = nHeuristicSpeed;
        if (W != 0) {
            int f = (anClassSpeed[k] * W + (100 - W) * 100) / 100;
            v = nHeuristicSpeed * f / 100;
        }
        if (v < 1)
            v = 1;
        // In 32 bits while the product fits (any distance on Earth): the wide division is slow.
        pNode->nHeuristic = uint32_t(d) <= UINT32_MAX / 100 ? int(uint32_t(d) * 100u / uint32_t(v))
                                                            : int(int64_t(d) * 100 / v);
        if (pLog)
            Log(" ** Created junction %d distace from target %d estimated speed: %d cost: %d\n",
                int(nJunctionId), d, v, pNode->nHeuristic);
    }
    // projDist.Distance, the same metres to the bit, in 64-bit products where they fit: an
    // offset of two map coordinates (under 2^33) times the cosine factor (under 2^27 while
    // the cosine is within 2^19) needs no 128-bit product. The expansion measures three or
    // four per junction.
    __attribute__((always_inline)) int32_t Metres(int32_t x1, int32_t y1, int32_t x2,
                                                  int32_t y2) const
    {
        const int32_t nCos = projDist.nCos;
        if (nCos > (1 << 19) || nCos < -(1 << 19))
            return projDist.Distance(x1, y1, x2, y2);
        int64_t dx = ((int64_t(x1) - x2) * (nCos * GEO_METERS_PER_UNIT_NUM)) >> 32;
        int64_t dy = ((int64_t(y1) - y2) * GEO_METERS_PER_UNIT_NUM) >> 14;
        return int32_t(ZQSqrt64(dx * dx + dy * dy) >> 8);
    }
    // Reopens a direction that ran dry; 1 when its open list is no longer empty.
    int AddNonvisitedJunctions(int nDir);
    // The junction itself and its twins in the other open map files near it, by file index.
    void BorderJunctions(int nFile, DWORD nJunctionId, const GEOCOORD& gcPos,
                         valuelistof<BORDERENTRY>* pList);
    void ExpandBorder(int nFile, DWORD nJunctionId, int segIndex, int nDir);
    void SetSearchMode(int nMode);
    void ApplySearchMode();
    int GetAreaClass(int nFile, DWORD nAreaId) const;

    // ---- Time slice ----
    // One slice of the search; 1 while work remains, 0 once the finishing step has run.
    int Step();
    int MemoryGuard(DWORD nBytesNeeded, int bStrict);
    int SearchOneStep();
    int BoundedKey(int nDir, int h, int g) const;
    void AddFindPathProgress(int* pLength, int* pCount) const;

    // ---- Nearest indexed road name (findpath_roadname.cpp) ----
    // The settlement key of the nearest road, walking outward from both ends of the segment,
    // whose settlement is in the file's index; 0 when none within 1,000 expansions.
    DWORD FindNearestIndexedRoadName(int nFile, DWORD nJunctionA, DWORD nJunctionB, DWORD nSegment,
                                     int nDistance);

    // ---- Known route (findpath_known.cpp) ----
    // The index of the known route's junctions and its per-entry costs; by Init.
    void InitPerfectRouteInfo();
    // Marks the area's junctions that lie on the known route (forward blocks only).
    void MarkKnownRouteJunctions(int nFile, int nAreaId, AREANODEBLOCK* pBlock);
    // Takes known-route entry i as reached along the known route; 0 once the reverse search
    // has expanded the way on, so that the search can finish.
    int VisitPerfectRoute(int i, int bOnR2);
    // Appends the known route's entries from nFrom on, the last with a new end marker of
    // waypoint 1 in *pNodes.
    void AppendKnownRouteTail(int nFrom, valuelistof<FINDPATHRESULTENTRY>* pList,
                              listof<FINDPATHRESULTNODE>* pNodes);
    // The known-route record of the junction reached by the segment, or null.
    const KNOWNROUTEJUNCTION* FindKnownRouteJunction(int nFile, DWORD nJunctionId,
                                                     DWORD nSegmentId) const;
    // The cost of a known-route segment seen from its end junction, nCut metres short.
    int KnownSegmentCost(int nFile, DWORD nJunctionId, DWORD nSegmentId, int nCut);

    // ---- Completion ----
    // Turns the search's outcome into a leg of the route result (or records the failure);
    // always 0.
    int Finish(int nFile, int nMeetJunc);
    int DirectRouteOnSegment(int nFile, int nMeetJunc);

    // ---- Open lists ----
    // The label's cost plus the junction's estimate.
    static int64_t LabelKey(const PATHLABEL& label, const JUNCTIONNODE& node)
    {
        return int64_t(label.path_cost) + node.nHeuristic;
    }
    int64_t OpenKey(const OPENENTRY& entry) const
    {
        const JUNCTIONNODE& node = entry.pBlock->pJunctions[entry.nJuncIndex];
        int nLabel = entry.nSegIndex < 0 ? 0 : entry.nSegIndex;
        return LabelKey(*LabelPool.Get(node.nLabels + uint32_t(nLabel)), node);
    }
    const LABELPOOL& GetLabelPool() const { return LabelPool; }

    GEODB* pGeoDB;
    ALGORITHM* pAlgorithm; // preferences and route points are read through it
    FILE* pLog;            // the controller's path log, or null
    int nUseFastAlgorithm = 0;
    int bSearchStarted = 0;
    RBTREE* lAreaNodes[2] = {}; // per direction, AREANODEBLOCK by file, then area
    AREASLOT* pAreaSlots;       // [2 * AREASLOTS], owned
    int nRetryPass[2] = {0, 0};
    GEOCOORD gcTargetPos{0, 0};
    GEOCOORD gcStartPos{0, 0};
    int nStartFileId = 0;
    int nTargetFileId = 0;
    int nTargetJuncId = 0; // one end of the target segment
    int nStartJuncId = 0;
    int nTargetJuncId2 = 0; // the other end
    int nStartJuncId2 = 0;
    int nTargetSegmentId = 0; // 0 when the point is a junction
    int nStartSegmentId = 0;
    int nStartWaypointId = -1;
    int nTargetWaypointId = -1;
    int nCrossBorder = 0;
    KNOWNROUTE* pKnownRoute = nullptr; // owned
    int nKnownRouteMeetIndex = -1;
    int nKnownRouteStopAt = -1;
    int nKnownRouteMaxIndex = -1;
    int nKnownRouteCostOffset = 0;
    int nForwardPerReverse = 1;
    ROUTEEND RouteEnd[2];
    int nStartPointDist = 0; // metres from the segment's first junction
    int nTargetPointDist = 0;
    int nStraightDist = 0; // metres
    int nHeuristicSpeed = 0;
    CLOSESTJUNC closest_junc[2];
    int nFrontDist = 0; // metres
    int nMeetSegment[2] = {-2, -2};
    int nMeetJuncId = -1;
    int nMeetFileId = -1;
    int nBestCost = -1;
    int nMeetingAtR2Switch = -2;
    int nR2Switches[2] = {0, 0};
    int nR2Steps[2] = {0, 0};
    int nBaseSteps[2] = {0, 0};
    int nTopCost[2] = {0, 0};
    int nMinTopCost = 0;
    int nTopBound[2] = {0, 0};
    int nMinTopBound = 0;
    int nStopAt = 0;
    double fProperTerminationOverhead = 1.0;
    int bContinueAfterMeeting = 0;
    valuelistof<int> lMinCostByKm[2]; // by whole km from the direction's own origin
    int nMaxKm[2] = {0, 0};
    int nIsolationType = 0; // 0 none, 1 start isolated, 2 target isolated, 3 out of memory
    int nForwardRun = 0;
    int nAcceptedLength = 0;
    int nAcceptedSegments = 0;
    OPENLIST* pOpen[2] = {}; // forward, reverse; owned, null outside a running search
    int nFrcFactor[16] = {};
    GEOPROJ projMid;
    GEOPROJ projDist; // distances in metres
    int nStepCalls = 0;
    int nSearchMode; // 0: a leg of the planned route
    int nRequestedSearchMode = 0;
    // The longest run of steps between two clock reads in the last Step call and the most
    // steps one call did: the benchmark's checks of the time slice.
    int nLongestUnclockedRun = 0;
    int nLastStepCount = 0;
    uint32_t nSearchStartTick = 0; // the clock at the first Step call

private:
    void Log(const char* szFormat, ...) const
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void DeleteOpenLists();
    void MeasureStraightDistance();
    void SetCostConstants();
    void SetLevelLimits(int nHeuristicPercent);
    void ResetFronts();
    void MarkWaypointsUnfailed();
    struct SEEDPOINT GetSeedPoint(int nSide);
    int SeedFarEnd(const struct SEEDPOINT& pt, int nMode, AREA* pHintArea);
    void PushOpen(int nDir, AREANODEBLOCK* pBlock, int nJuncIndex, int nSegIndex);
    // Queues the label, or moves its entry when it is queued already. Inline: the expansion
    // queues most of the labels it reaches.
    __attribute__((always_inline)) void QueueLabel(int nDir, AREANODEBLOCK* pBlock, int nJuncIndex,
                                                   int nSegIndex, PATHLABEL* pLabel)
    {
        // The key from the label in hand, without looking it up again.
        OPENENTRY entry = {pBlock, WORD(nJuncIndex), int16_t(nSegIndex),
                           LabelKey(*pLabel, pBlock->pJunctions[nJuncIndex])};
        if (pLabel->bQueued) {
            pOpen[nDir]->Reposition(entry);
        } else {
            pOpen[nDir]->Push(entry);
            pLabel->bQueued = 1;
        }
    }
    // The meeting rules at the junction held for an expansion: whether the two halves may join
    // there, arriving by fwdIdx and leaving by revIdx; adds the U-turn and roundabout-entry
    // penalties to *pTotal.
    int MeetAllowed(const JUNCTIONHOLD& hold, DECODEHELPER* pHelper, int nFile, int nPass,
                    int fwdIdx, int revIdx, int* pTotal);
    // Whether connection nIndex of the held junction runs on a roundabout.
    int IsRoundaboutConnection(const JUNCTIONHOLD& hold, DECODEHELPER* pHelper, int nFile,
                               int nIndex);
    // Whether the junction's banned-turn list holds (from, to).
    static int IsTurnProhibited(const AREA* pArea, const JUNCTION* pJunc, int nFrom, int nTo);
    void AddBorderEntry(int nFile, DWORD nJunctionId, int nFrom, int nDir,
                        valuelistof<FINDPATHRESULTENTRY>* pList, int* pBreach);
    // The path log's account of an R2 segment of the leg and the base segments it stands for
    // (items 1 on of the controller's R2 expansion).
    void LogR2Segment(DWORD nR2Segment, int nLength, int nSpeed, double fTime,
                      const valuelistof<FINDPATHRESULTENTRY>& lItems);
    void ReportIsolation();
    void ReportBreach(const int* anBreach);
    void WriteStatistics(int nRouteLength, double fRouteTime, int nSegments);
    void UpdateBreach(int* pBreach, const JUNCTIONNODE* pNode, int nFile, const SEGMENT* pSeg,
                      DWORD nSegmentId, int nDir, int ok);
    // Seeds the labels of the point's segment at one of its junctions; 1 when one was set.
    int SeedSegmentLabels(const JUNCTIONHOLD& hold, DWORD nSegmentId, int nCost, int* pIndex);
    int IsSegmentAllowedWith(const SEGMENT* pSegment, int nDirection, int nFowMask,
                             int bTollTest) const;

    LABELPOOL LabelPool;
    NODEARENA NodeArena;
    // Per direction, a direct-mapped memo of the node-block trees by file and area: a front
    // that crosses between areas finds their blocks without walking the tree. Blocks live
    // until the node store goes, which empties it.
    enum { BLOCKMEMO = 256 };
    static unsigned BlockMemoSlot(int nFile, int nAreaId)
    {
        return ((unsigned(nFile) << 16 | unsigned(nAreaId)) * 2654435761u) >> 24;
    }
    AREANODEBLOCK* apBlockMemo[2][BLOCKMEMO] = {};
    // TakeDecodeHelper of a file other than the held helper's.
    DECODEHELPER* TakeOtherDecodeHelper(int nFile);
    DECODEHELPER* pHeldHelper = nullptr; // one reference, or null
    int nHeldHelperFile = -1;
    // The direction's area slot for an area (both ids are positive: the low bits of their
    // sum).
    AREASLOT& SlotOf(int nFile, int nAreaId, int nDir) const
    {
        return pAreaSlots[nDir * AREASLOTS + unsigned(nAreaId + nFile) % AREASLOTS];
    }
    // TakeJunction when the slot holds another area, or the area's junction nodes are not
    // made yet.
    void TakeJunctionInNewSlot(JUNCTIONHOLD* pHold, int nFile, DWORD nJunctionId, int nDir,
                               AREA* pHintArea);
};

// The segment rules, inline: the expansion asks them for every connection it looks at.
inline int FINDPATH::SegmentCost(int frc, int length, int speed, int speedCap) const
{
    const ALGORITHM& algo = *pAlgorithm;
    if (speed > algo.nMaxSpeed)
        speed = algo.nMaxSpeed;
    int S = algo.nShortestWeight;
    if (S != 0)
        speed = (S * 100 + (100 - S) * speed) / 100;
    if (speedCap != 0 && speedCap < speed)
        speed = speedCap;
    // A map speed of 0 (or 1 on a road whose speed counts at 80 %) is driven at the pace of a
    // closed road rather than dividing by zero.
    if (speed < 1)
        speed = 1;
    if (algo.nFrcPenalty != 0) {
        ROUTE_CHECK(frc >= 0 && frc < 16, u"frc>=0 && frc<16");
        length *= nFrcFactor[frc];
    } else {
        length *= 100;
    }
    return length / speed;
}

inline int FINDPATH::IsSegmentAllowedWith(const SEGMENT* pSegment, int nDirection, int nFowMask,
                                          int bTollTest) const
{
    const ALGORITHM& algo = *pAlgorithm;
    const SEGRULE* pRule = pSegment->pRule;
    if (pRule->nRestrictions & DWORD(algo.nVehicleMask))
        return 0;
    if (!algo.bIgnoreOneWay) {
        bool bOpen = nDirection != 0 ? (pRule->nFlags & SEGFLAG_OPEN_BACKWARD) != 0
                                     : (pRule->nFlags & SEGFLAG_OPEN_FORWARD) != 0;
        if (!bOpen)
            return 0;
    }
    if (!(DWORD(nFowMask) & (DWORD(1) << (pRule->FOW & 31))))
        return 0;
    if (bTollTest && !algo.bToll && (pRule->nFlags & SEGFLAG_TOLL))
        return 0;
    return 1;
}

inline int FINDPATH::IsSegmentAllowed(const SEGMENT* pSegment, int nDirection) const
{
    return IsSegmentAllowedWith(pSegment, nDirection, pAlgorithm->nFowMask, 1);
}

// Angles in radians into [-pi, pi).
double NormalizeAngle(double x);
// Whether two rectangles (two corners each) overlap, borders included.
bool RectsOverlap(const GEOCOORD& a1, const GEOCOORD& a2, const GEOCOORD& b1, const GEOCOORD& b2);
