// The route search's records and node store, its open lists, the segment cost and permission
// rules, the set-up constants and the seeding of both end points, on a writer-built street
// grid of one area (3 x 3 junctions) with extra rules where a case needs them.
#include <gtest/gtest.h>

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/binaryheap.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/mapformat.h"
#include "tests/gpslib/algorithm/routetesting.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <queue>
#include <random>
#include <vector>

namespace
{

// Junction index of (row, column) in the one-area grid, and its segments in plan order: the
// west-east segments row by row, then the north-south segments.
int J(int r, int c)
{
    // Rows have three junctions, so J(1, 1) = 4 is the centre and J(2, 2) = 8 the last corner.
    return r * 3 + c;
}
// An id carries the area number in its upper 16 bits and the index within the area in the lower
// 16. The grid has only area 1, so junction 4 becomes 0x10004. Segments use the same form, so the
// caller must know which kind an id names.
DWORD Id(int nIndex)
{
    return (1u << 16) | DWORD(nIndex);
}
// Each row has two west-east segments, numbered 0 to 5: EastSeg(2, 1) = 2 * 2 + 1 = 5. The segment
// runs from J(r, c) to J(r, c + 1), so c may only be 0 or 1.
int EastSeg(int r, int c)
{
    return r * 2 + c;
}

// Builds a segment rule from the values the cost and permission code reads. Everything not named
// stays zero, and the speed goes into both speed fields so that they can't disagree.
SEGRULE Rule(int nSpeed, BYTE nFlags, BYTE nFow = 3, DWORD nRestrictions = 0)
{
    SEGRULE rule = {};
    rule.nRestrictions = nRestrictions;
    rule.Num_SpeedLimit = rule.nSpeedLimitOriginal = int16_t(nSpeed);
    rule.nFlags = nFlags;
    rule.FOW = nFow;
    return rule;
}

const BYTE TWO_WAY = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD;

} // namespace

// Fixture that writes a map, opens it and hands out one search at a time over it. A test first
// changes the plan, then calls Open, then sets the preferences in algo, makes a search and calls
// Init. Init reads many of the preferences once, so a change after it may come too late.
class FINDPATHTEST : public ROUTETEST
{
protected:
    void TearDown() override
    {
        // The search keeps references to areas of the database, so it has to go before the base
        // class takes the fixture down.
        pSearch.reset();
        ROUTETEST::TearDown();
    }

    // The one-area grid; extra segment rules of level 0 category 0 are numbered from 2.
    static GRIDMAP Grid()
    {
        // One column and one row of areas give the nine junctions that J, Id and Pos count on.
        GRIDMAPPLAN plan;
        plan.nCols = plan.nRows = 1;
        return BuildGridMap(plan);
    }
    // Gives the segment a rule of its own (bent like the grid's rule it had).
    static void SetRule(GRIDMAP& g, int nSegment, SEGRULE rule)
    {
        // Works on the plan, so it must run before Open writes the map. The old rule is looked up
        // through s.nRule, which is why the curved flag is copied before that number is replaced.
        AREASEGPLAN& s = g.roads.aAreas[0].aSegments[size_t(nSegment)];
        if (g.roads.helper.aSegRules[0][size_t(s.nRule)].IsCurved())
            rule.nFlags |= SEGFLAG_CURVED;
        // The rule is appended rather than written over the old one, because other segments of the
        // grid may share that. The first call yields number 2, the second 3.
        g.roads.helper.aSegRules[0].push_back(rule);
        s.nRule = int(g.roads.helper.aSegRules[0].size()) - 1;
    }
    // Writes the plan as a map file, opens it and keeps a copy of the plan. Pos reads that copy,
    // so positions are only meaningful after Open.
    void Open(const GRIDMAP& g)
    {
        OpenOne(WriteRoadMap(g.map, g.roads, &layout));
        positions = g;
    }
    // Undoes J: index 5 is row 1, column 2. It holds for the nine grid junctions only, not for a
    // junction a test appends.
    GEOCOORD Pos(int nIndex) const { return positions.Position(nIndex / 3, nIndex % 3); }
    // The fixture owns the search, and the returned pointer dies with the next call. The new
    // search is built before the old one is deleted, so for a moment both exist on the same
    // database and the same algo.
    FINDPATH* NewSearch()
    {
        pSearch.reset(new FINDPATH(pDB.get(), &algo, nullptr, 0));
        return pSearch.get();
    }
    // Returns the index in the result's waypoint list, which is the number a search takes as its
    // start or target waypoint.
    int AddWaypoint(int nArrivalDirection = 0)
    {
        WAYPOINT* w = new WAYPOINT;
        w->nArrivalDirection = nArrivalDirection;
        return algo.result.lWaypoints.Add(w);
    }
    // A search from junction a to junction b (route points on junctions).
    FINDPATH* JunctionSearch(int a, int b)
    {
        // Only the first junction id of each end is set. OnSegment may then move one end onto a
        // segment, and the test may change positions too; nothing is evaluated until Init.
        FINDPATH* p = NewSearch();
        p->nStartJuncId = int(Id(a));
        p->nTargetJuncId = int(Id(b));
        p->gcStartPos = Pos(a);
        p->gcTargetPos = Pos(b);
        return p;
    }
    // The start (or the target) on a segment, nDist metres from junction a towards b.
    static void OnSegment(FINDPATH* p, bool bStart, int a, int b, int nSegment, int nDist,
                          int nWaypoint)
    {
        (bStart ? p->nStartJuncId : p->nTargetJuncId) = int(Id(a));
        (bStart ? p->nStartJuncId2 : p->nTargetJuncId2) = int(Id(b));
        (bStart ? p->nStartSegmentId : p->nTargetSegmentId) = int(Id(nSegment));
        (bStart ? p->nStartPointDist : p->nTargetPointDist) = nDist;
        (bStart ? p->nStartWaypointId : p->nTargetWaypointId) = nWaypoint;
    }
    // The cost of the labels of junction j (direction d) arriving by segment s; -2 when the
    // junction has no such connection or no labels.
    int LabelCost(FINDPATH* p, int d, int j, int s)
    {
        // Reads a label through the same hold the search uses. Taking a junction that was never
        // touched creates fresh labels, so an unreached connection reads as -1 and not as an
        // error.
        JUNCTIONHOLD hold;
        p->TakeJunction(&hold, 0, Id(j), d, nullptr);
        // Differs from -1, the cost of an unreached label, so that a test expecting "not seeded"
        // can't pass by looking up a segment that doesn't meet the junction.
        int nCost = -2;
        for (int i = 0; i < hold.pJunc->pRule->nConnectedSegments; i++) {
            // The position of a connection in the junction's path descriptions is also the index
            // of its label, so the segment id found here selects the label.
            if (hold.pArea->GetPathDesc(hold.pJunc, i)->nSegmentId == Id(s))
                nCost = p->GetCon(hold.pNode, i)->path_cost;
        }
        p->ReleaseJunction(&hold);
        return nCost;
    }
    // Reads the speed back from the opened map, so expectations follow the grid's own rules
    // without repeating their numbers. It takes the plain index, not an Id, and must give back the
    // area reference it gets.
    int SegmentSpeed(int nSegment)
    {
        AREA* pArea = pDB->GetArea(0, 1);
        int n = pArea->GetSegment(nSegment)->pRule->Num_SpeedLimit;
        pDB->ReleaseObject(pArea);
        return n;
    }

    // Every search holds a pointer to this object. It is declared before pSearch, so it is
    // destroyed after it.
    ALGORITHM algo;
    std::unique_ptr<FINDPATH> pSearch;
    GRIDMAP positions;
    // Filled by the writer. It maps plan indices to the indices in the written file, which a test
    // needs for a junction it appended.
    ROADMAPLAYOUT layout;
};
using FINDPATHRECORDS = FINDPATHTEST;
using FINDPATHRECORDSDeathTest = FINDPATHTEST;
using SEGMENTCOST = FINDPATHTEST;
using SEEDEND = FINDPATHTEST;
using SEEDENDDeathTest = FINDPATHTEST;

// ---- Records and the node store -------------------------------------------------------------

TEST(FINDPATHRECORDSIZES, LabelsAndNodesStayPacked)
{
    // Labels and nodes are allocated in large numbers, and other cases count on these sizes: a
    // node array for nine junctions is 9 x 10 = 90 bytes.
    EXPECT_EQ(sizeof(PATHLABEL), 6u);
    EXPECT_EQ(sizeof(JUNCTIONNODE), 10u);
    // The flag bits of a label: visited 0-2, r2 3, border 4-6.
    PATHLABEL label = {};
    // Each field gets a value that would show a shift or an overlap: 3 stays in bits 0-2, 1
    // becomes 0x08 and 5 becomes 5 << 4 = 0x50, together 0x5B. The placing of bit fields is up to
    // the compiler, so it's checked and not assumed.
    label.visited = 3;
    label.r2 = 1;
    label.border = 5;
    BYTE nFlags;
    // The flags are the last of the six bytes, at offset 5. Copying the byte out avoids naming a
    // bit field's address, which the language doesn't allow.
    memcpy(&nFlags, reinterpret_cast<const BYTE*>(&label) + 5, 1);
    EXPECT_EQ(nFlags, 0x03 | 0x08 | 0x50);
}

TEST_F(FINDPATHRECORDS, MinCostByKmHasAnEntryPerWholeKilometre)
{
    Open(Grid());
    struct CASE {
        int nDx;
        int nEntries;
    };
    // The count is the distance in whole kilometres but at least one: 900 m gives 0 and is raised
    // to 1, 3500 m gives 3. Without the minimum, two end points close together would leave no
    // entry for kilometre 0.
    for (CASE c : {CASE{0, 1}, CASE{900, 1}, CASE{3500, 3}}) {
        SCOPED_TRACE(c.nDx);
        FINDPATH* p = JunctionSearch(J(0, 0), J(2, 2));
        // Only the position moves; the target junction stays J(2, 2). The table is therefore sized
        // from the positions handed in, not from the junctions.
        p->gcTargetPos = Offset(p->gcStartPos, c.nDx, 0);
        p->Init();
        for (int d = 0; d < 2; d++) {
            ASSERT_EQ(p->lMinCostByKm[d].GetCount(), c.nEntries);
            // Kilometre 0 starts at cost 0 and the others at a huge value, so that a later minimum
            // can replace them. nMaxKm is 0 to match, as only the first entry holds a real cost.
            EXPECT_EQ(p->lMinCostByKm[d][0], 0);
            for (int k = 1; k < c.nEntries; k++)
                EXPECT_EQ(p->lMinCostByKm[d][k], 0x7FFF0000);
            EXPECT_EQ(p->nMaxKm[d], 0);
        }
    }
}

TEST_F(FINDPATHRECORDS, NodeBlocksOfBothDirectionsAreTwins)
{
    Open(Grid());
    FINDPATH* p = NewSearch();
    // The arguments are file, area, direction and whether to create. With the last one 0 the call
    // only looks up, so a block that doesn't exist gives null and isn't made as a side effect.
    EXPECT_EQ(p->GetAreaNodeBlock(0, 1, 0, 0), nullptr);
    AREANODEBLOCK* pForward = p->GetAreaNodeBlock(0, 1, 0, 1);
    ASSERT_NE(pForward, nullptr);
    EXPECT_EQ(pForward->pTwin, nullptr);
    // A block starts without its junction array; that is filled when a junction of the area is
    // first taken. Code that looks up a block must expect null here.
    EXPECT_EQ(pForward->pJunctions, nullptr);
    AREANODEBLOCK* pOther = p->GetAreaNodeBlock(0, 2, 1, 1); // another area: no twin
    EXPECT_EQ(pOther->pTwin, nullptr);
    // Same file and area in the other direction. Creating the second block links both sides, so
    // either search can step from its node to the one the opposite search has for the same
    // junction.
    AREANODEBLOCK* pReverse = p->GetAreaNodeBlock(0, 1, 1, 1);
    EXPECT_EQ(pReverse->pTwin, pForward);
    EXPECT_EQ(pForward->pTwin, pReverse);
    EXPECT_EQ(p->GetAreaNodeBlock(0, 1, 0, 1), pForward);
    EXPECT_EQ(p->GetAreaNodeBlock(1, 1, 0, 0), nullptr); // keyed by file too
}

TEST_F(FINDPATHRECORDS, JunctionsOfOneAreaLoadItOnceAndGiveItBack)
{
    Open(Grid());
    FINDPATH* p = NewSearch();
    // The counter is shared by the whole process, so only the difference from this value counts.
    DWORD nLoads = anGeoDBLoadCount[GDBKIND_AREA];
    JUNCTIONHOLD a, b;
    p->TakeJunction(&a, 0, Id(J(0, 0)), 0, nullptr);
    p->ReleaseJunction(&a);
    // The first hold was already released, yet the area isn't loaded again: the search keeps a
    // reference of its own for the direction's current area.
    p->TakeJunction(&b, 0, Id(J(1, 1)), 0, nullptr);
    EXPECT_EQ(anGeoDBLoadCount[GDBKIND_AREA], nLoads + 1);
    EXPECT_EQ(b.pBlock->nJuncNum, 9);
    // The index part of the junction id is the position in the block's array, so no search is
    // needed to find a node.
    EXPECT_EQ(b.pNode, &b.pBlock->pJunctions[J(1, 1)]);
    EXPECT_EQ(b.pJunc->pRule->nConnectedSegments, 4);
    // Fresh labels and nodes.
    for (int i = 0; i < 4; i++) {
        // A fresh label has cost -1 for "not reached" and previous segment 255 for "none". Zero
        // would be wrong for both, as 0 is a valid cost and a valid connection index.
        const PATHLABEL* pLabel = p->GetCon(b.pNode, i);
        EXPECT_EQ(int(pLabel->path_cost), -1);
        EXPECT_EQ(pLabel->prev_segment, 255);
        EXPECT_EQ(pLabel->visited + pLabel->r2 + pLabel->border, 0);
    }
    EXPECT_EQ(int(b.pNode->nHeuristic), -1);
    EXPECT_EQ(b.pNode->bReached, 0);
    // Labels are made per junction when it's first taken, while nodes are made for the whole area.
    // The untouched corner has a node but no labels yet, so GetCon must not be called on it.
    EXPECT_TRUE(b.pNode->ConnectionInited());
    EXPECT_FALSE(b.pBlock->pJunctions[J(2, 2)].ConnectionInited());
    // The hold and the direction's slot each keep one reference.
    AREA* pArea = pDB->GetArea(0, 1);
    // This count includes the test's own reference from GetArea, the hold b and the slot. The
    // test's reference keeps the area alive so that its count can still be read after the search
    // is gone.
    int nHeld = pArea->nRefCnt;
    p->ReleaseJunction(&b);
    EXPECT_EQ(pArea->nRefCnt, nHeld - 1);
    // Deleting the search gives back the slot's reference, the second of the two.
    pSearch.reset();
    EXPECT_EQ(pArea->nRefCnt, nHeld - 2);
    pDB->ReleaseObject(pArea);
}

TEST_F(FINDPATHRECORDS, AJunctionBesideAHeldOneBorrowsItsAreaAndBlock)
{
    Open(Grid());
    FINDPATH* p = NewSearch();
    JUNCTIONHOLD held;
    p->TakeJunction(&held, 0, Id(J(1, 1)), 1, nullptr);
    AREA* pArea = held.pArea;
    int nHeld = pArea->nRefCnt;
    JUNCTIONHOLD beside;
    // A cheaper way to reach a neighbour when its area is already held. It copies area and block
    // from the given hold and takes no reference, so the borrowed hold may only be used while the
    // first one lasts.
    p->TakeJunctionBeside(&beside, held, 0, Id(J(1, 2)), 1);
    // The same area and node block, no reference of its own to give back.
    EXPECT_EQ(beside.pArea, pArea);
    EXPECT_EQ(beside.pBlock, held.pBlock);
    EXPECT_EQ(beside.pNode, &held.pBlock->pJunctions[J(1, 2)]);
    EXPECT_EQ(beside.pJunc, pArea->GetJunction(J(1, 2)));
    EXPECT_TRUE(beside.pNode->ConnectionInited());
    EXPECT_EQ(pArea->nRefCnt, nHeld);
    // Releasing a borrowed hold clears it but leaves the count alone. Giving back a reference here
    // would take away the one that belongs to held.
    p->ReleaseJunction(&beside);
    EXPECT_EQ(beside.pArea, nullptr);
    EXPECT_EQ(pArea->nRefCnt, nHeld);
    // A hold taken the ordinary way after it owns its reference again.
    p->TakeJunction(&beside, 0, Id(J(0, 0)), 1, nullptr);
    // Checks that the hold doesn't still count itself as borrowed after being used that way. If it
    // did, its release would leave the area referenced for good.
    EXPECT_EQ(pArea->nRefCnt, nHeld + 1);
    p->ReleaseJunction(&beside);
    p->ReleaseJunction(&held);
    EXPECT_EQ(pArea->nRefCnt, nHeld - 1);
}

TEST(FINDPATHRECORDSIZES, LabelRangesAreContiguousAndNeverCrossABlock)
{
    // A range has to lie in one block, because callers walk a junction's labels by pointer from
    // the first one.
    const uint32_t B = LABELPOOL::LABELBLOCK;
    LABELPOOL pool;
    // Sizes that fill a block exactly (index 0 is never handed out), leave a label at its
    // end, and take a whole block.
    std::vector<uint32_t> aSizes = {1, 5, B - 7, 3, B - 4, 2, B, 1, 7};
    std::vector<uint32_t> aFirst;
    for (uint32_t n : aSizes) {
        // Traced: 1 and 5 take indices 1 to 6, and B - 7 from index 7 ends exactly at B. Then 3
        // starts at B and B - 4 at B + 3, leaving one free label. The next 2 don't fit there and
        // go to 2B, and the full block can't follow them and goes to 3B.
        uint32_t nFirst = pool.Allocate(n);
        SCOPED_TRACE(nFirst);
        EXPECT_LE(nFirst % B + n, B);
        // Every label of the range is the one after the other in memory.
        EXPECT_EQ(pool.Get(nFirst + n - 1), pool.Get(nFirst) + (n - 1));
        aFirst.push_back(nFirst);
    }
    EXPECT_EQ(aFirst, (std::vector<uint32_t>{1, 2, 7, B, B + 3, 2 * B, 3 * B, 4 * B, 4 * B + 1}));
    // Whole blocks are counted, including their unused ends, so the last ranges at 4B make five
    // blocks.
    EXPECT_EQ(pool.GetBytes(), 5 * B * sizeof(PATHLABEL));
    pool.Clear();
    EXPECT_EQ(pool.GetBytes(), 0u);
    // Clear also resets the numbering, and index 0 is skipped again. Any label index kept from
    // before the Clear is worthless.
    EXPECT_EQ(pool.Allocate(3), 1u);
}

// Random sizes, mostly junction-sized: each range starts where the last ended unless it would
// cross into the next block, then at that block's start.
TEST(FINDPATHRECORDSIZES, LabelRangesFollowOneAnotherInRandomSizes)
{
    const uint32_t B = LABELPOOL::LABELBLOCK;
    std::mt19937 rng(63);
    LABELPOOL pool;
    // The expected next index, kept beside the pool. It starts at 1 because 0 is never handed out.
    uint32_t nNext = 1;
    for (int i = 0; i < 20000; i++) {
        // One size in eight may be up to a whole block, so block ends are hit often; the others
        // are 1 to 6 labels. The fixed seed makes each run the same.
        uint32_t n = rng() % 8 == 0 ? 1 + rng() % B : 1 + rng() % 6;
        // At a block start the remainder is 0, so any size up to B fits and no block is skipped.
        // One past that, a full block no longer fits and the index is rounded up to the next
        // start.
        if (nNext % B + n > B)
            nNext = (nNext / B + 1) * B;
        ASSERT_EQ(pool.Allocate(n), nNext) << "range " << i << " of " << n;
        nNext += n;
    }
    // nNext is one past the last label, hence the - 1: when the last range ends exactly at B, the
    // result is (B - 1) / B + 1 = 1 block and not 2.
    EXPECT_EQ(pool.GetBytes(), size_t((nNext - 1) / B + 1) * B * sizeof(PATHLABEL));
}

TEST(FINDPATHRECORDSIZES, NodeArenaHandsOutAlignedDisjointMemory)
{
    NODEARENA arena;
    struct RANGE {
        BYTE* p;
        size_t n;
    };
    std::vector<RANGE> aRanges;
    // Small records, node arrays of up to a quarter chunk, and an area larger than a chunk.
    for (size_t n : {size_t(24), size_t(10), size_t(90), NODEARENA::CHUNK_BYTES / 4, size_t(24),
                     NODEARENA::CHUNK_BYTES / 4 + 1, size_t(3) * NODEARENA::CHUNK_BYTES, size_t(24),
                     NODEARENA::CHUNK_BYTES / 2, size_t(10)}) {
        auto* p = static_cast<BYTE*>(arena.Allocate(n));
        SCOPED_TRACE(n);
        ASSERT_NE(p, nullptr);
        // The arena serves records of different types, so each address must suit the strictest
        // alignment, even right after a request of 10 bytes.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
        memset(p, 0xA5, n); // the sanitizer tree sees a range beyond its memory
        // Each new range is compared with all earlier ones. Ranges may touch, but not share a
        // byte.
        for (const RANGE& r : aRanges)
            EXPECT_TRUE(p + n <= r.p || r.p + r.n <= p);
        aRanges.push_back({p, n});
    }
    // From here on the pointers in aRanges are dead; the arena itself must be usable again.
    arena.Clear();
    EXPECT_NE(arena.Allocate(24), nullptr);
}

TEST_F(FINDPATHRECORDS, ABorderJunctionHasOneMoreLabel)
{
    GRIDMAP g = Grid();
    // The border rule is a copy with one flag added, and only junction (0, 0) is switched to it.
    // The other corners keep the plain rule and serve as the comparison.
    JUNCRULE border = g.roads.helper.aJuncRules[2]; // the corners' two connections
    border.nFlags |= 1;
    g.roads.helper.aJuncRules.push_back(border);
    g.roads.aAreas[0].aJunctions[J(0, 0)].nRule = int(g.roads.helper.aJuncRules.size()) - 1;
    Open(g);
    FINDPATH* p = NewSearch();
    ResetFindPathStatistics();
    struct CASE {
        int j;
        int nLabels;
    };
    for (CASE c : {CASE{J(0, 0), 3}, CASE{J(0, 2), 2}, CASE{J(1, 1), 4}}) {
        SCOPED_TRACE(c.j);
        // The statistics add up over the loop, so each case looks at the growth since this value.
        int nBytes = theFindPathStatistics.nJAllocBytes;
        JUNCTIONHOLD hold;
        p->TakeJunction(&hold, 0, Id(c.j), 0, nullptr);
        // Each label is 6 bytes: the border corner with its two connections comes to 3 x 6 + 4 =
        // 22, the plain corner to 16 and the centre to 28.
        EXPECT_EQ(theFindPathStatistics.nJAllocBytes - nBytes, c.nLabels * 6 + 4);
        // The additional label sits after those of the connections, at index 2 for the border
        // corner, and starts out unreached like them.
        EXPECT_EQ(int(p->GetCon(hold.pNode, c.nLabels - 1)->path_cost), -1);
        p->ReleaseJunction(&hold);
    }
    EXPECT_EQ(theFindPathStatistics.nJAlloc, 3);
    // All three junctions lie in one area and are taken in one direction, so a single node array
    // of 9 x 10 bytes serves them.
    EXPECT_EQ(theFindPathStatistics.nJNew, 1);
    EXPECT_EQ(theFindPathStatistics.nJNewBytes, 90);
}

TEST_F(FINDPATHRECORDS, RestrictedJunctionsAreMarkedWhenTheirAreaIsFirstTouched)
{
    Open(Grid());
    RESTRICTIONTABLE tables[1];
    // The counts come first, because Allocate sizes its arrays from them.
    tables[0].nRestrictedJunctions = 3;
    tables[0].nRestrictedSegments = 0;
    tables[0].Allocate();
    int32_t aIds[] = {int32_t(Id(J(0, 1))), int32_t(Id(J(2, 2))), int32_t((2u << 16) | 1)};
    memcpy(tables[0].lpRestrictedJunctions, aIds, sizeof aIds);
    algo.pRestrictionTables = tables;
    algo.nRestrictionTables = 1;
    FINDPATH* p = JunctionSearch(J(0, 0), J(1, 0));
    // Init seeds the start junction and so touches area 1. That's when the ids of the table are
    // turned into marks on the nodes, which spares the search a table lookup per junction.
    p->Init();
    // Looked up without creating, so a block found here is one that Init made.
    AREANODEBLOCK* pBlock = p->GetAreaNodeBlock(0, 1, 0, 0);
    ASSERT_NE(pBlock, nullptr);
    for (int j = 0; j < 9; j++) {
        SCOPED_TRACE(j);
        bool bMarked = j == J(0, 1) || j == J(2, 2);
        EXPECT_EQ(pBlock->pJunctions[j].nMarks & JUNCMARK_RESTRICTED, bMarked ? 1 : 0);
    }
    // The tables are a local array, while algo lives as long as the fixture. The search goes first
    // and the pointer is cleared next, so nothing is left pointing at the array once the test
    // returns.
    pSearch.reset();
    algo.pRestrictionTables = nullptr;
    algo.nRestrictionTables = 0;
}

TEST_F(FINDPATHRECORDSDeathTest, BrokenNodeStoreCallsAreFatal)
{
    // Each death check runs its statement in a child process, so the parent's pool, search and
    // hold stay as they were and can be used for the next check.
    LABELPOOL pool;
    EXPECT_DEATH(pool.Allocate(0), "n >= 1 && n <= LABELBLOCK");
    EXPECT_DEATH(pool.Allocate(LABELPOOL::LABELBLOCK + 1), "n >= 1 && n <= LABELBLOCK");
    pool.Allocate(5); // the same refused with a block in hand
    EXPECT_DEATH(pool.Allocate(0), "n >= 1 && n <= LABELBLOCK");
    Open(Grid());
    FINDPATH* p = NewSearch();
    // Area numbers start at 1, so 0 is refused, and file numbers end at 1999. Both are checked
    // even though the call asks to create the block.
    EXPECT_DEATH(p->GetAreaNodeBlock(0, 0, 0, 1), "area_id");
    EXPECT_DEATH(p->GetAreaNodeBlock(2000, 1, 0, 1), "file_id >=0 && file_id < 2000");
    JUNCTIONHOLD hold;
    p->TakeJunction(&hold, 0, Id(J(0, 0)), 0, nullptr);
    EXPECT_DEATH(p->GetCon(hold.pNode, -1), "segment_index>=0");
    p->ReleaseJunction(&hold);
}

TEST(FINDPATHHELPERS, NormalizeAngleLiesInMinusPiToPi)
{
    struct CASE {
        double x, fExpected;
        const char* szWhy;
    };
    // The range is half open: -pi belongs to it and +pi doesn't, so each direction has just one
    // value. For 1.5 pi one turn is taken off, giving -0.5 pi.
    static const CASE aCases[] = {
        {M_PI, -M_PI, "pi itself maps to -pi"},
        {-M_PI, -M_PI, "-pi stays"},
        {0, 0, "zero"},
        {3 * M_PI, -M_PI, "odd multiples of pi"},
        {1.5 * M_PI, -0.5 * M_PI, "past pi wraps"},
        {-1.5 * M_PI, 0.5 * M_PI, "below -pi wraps"},
        {0.25, 0.25, "inside"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // The closeness check matters beside the range check: a result just below +pi for an input
        // of pi would lie in the range and still be nearly a full turn from the expected value.
        EXPECT_NEAR(NormalizeAngle(c.x), c.fExpected, 1e-12);
        EXPECT_GE(NormalizeAngle(c.x), -M_PI);
        EXPECT_LT(NormalizeAngle(c.x), M_PI);
    }
}

TEST(FINDPATHHELPERS, RectsOverlapCountsTouchingBordersInBothCornerOrders)
{
    struct CASE {
        GEOCOORD a1, a2, b1, b2;
        bool bExpected;
        const char* szWhy;
    };
    // Each rectangle is given by two opposite corners, and the vertical order may be either way
    // round. A shared edge or corner counts as overlap; a gap of one unit, 10 against 11, doesn't.
    static const CASE aCases[] = {
        {{0, 0}, {10, 10}, {5, 5}, {15, 15}, true, "overlap, y upwards"},
        {{0, 10}, {10, 0}, {5, 15}, {15, 5}, true, "overlap, y downwards"},
        {{0, 0}, {10, 10}, {10, 10}, {20, 20}, true, "touching corner, y upwards"},
        {{0, 10}, {10, 0}, {10, 0}, {20, -10}, true, "touching corner, y downwards"},
        {{0, 0}, {10, 10}, {0, 10}, {10, 20}, true, "touching edge"},
        {{0, 0}, {10, 10}, {11, 0}, {20, 10}, false, "apart in x"},
        {{0, 0}, {10, 10}, {0, 11}, {10, 20}, false, "apart in y, upwards"},
        {{0, 10}, {10, 0}, {0, 21}, {10, 11}, false, "apart in y, downwards"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(RectsOverlap(c.a1, c.a2, c.b1, c.b2), c.bExpected);
    }
}

// ---- The binary heap ------------------------------------------------------------------------

namespace
{

// Entries name slots of a key array, so that a key can change under the heap.
struct KEYED {
    int nSlot;
};
struct KEYLESS {
    // Points to the vector and not to its data, so keys may be appended while the heap is in use.
    // The heap stores just slots and sees a changed key at once, which is why a change must be
    // followed by Reposition before any other operation.
    const std::vector<int64_t>* pKeys;
    bool operator()(KEYED a, KEYED b) const
    {
        return (*pKeys)[size_t(a.nSlot)] < (*pKeys)[size_t(b.nSlot)];
    }
};
struct KEYEQUAL {
    // Compares the slot and not the key, so that Reposition finds the right entry among entries
    // with equal keys.
    bool operator()(KEYED a, KEYED b) const { return a.nSlot == b.nSlot; }
};
typedef binaryheap<KEYED, KEYLESS, KEYEQUAL> KEYHEAP;

} // namespace

TEST(BINARYHEAP, PoppingTheLastEntryLeavesAnEmptyHeap)
{
    std::vector<int64_t> aKeys = {7, 3};
    KEYHEAP heap(KEYLESS{&aKeys});
    heap.Push({0});
    EXPECT_EQ(heap.Pop().nSlot, 0);
    EXPECT_TRUE(heap.IsEmpty());
    // A push after the heap ran empty must land at index 0 again; a pop that left the count or the
    // last entry wrong would show here.
    heap.Push({1});
    EXPECT_EQ(heap.GetCount(), 1);
    EXPECT_EQ(heap.GetAt(0).nSlot, 1);
    EXPECT_EQ(heap.Top().nSlot, 1);
}

TEST(BINARYHEAP, CapacityStartsAt512AndDoubles)
{
    std::vector<int64_t> aKeys;
    // 7919 and 1100 have no common factor, so the keys are a shuffled 0 to 1099 without repeats.
    // That allows the strict comparison when they are popped.
    for (int i = 0; i < 1100; i++)
        aKeys.push_back((i * 7919) % 1100);
    KEYHEAP heap(KEYLESS{&aKeys});
    EXPECT_EQ(heap.GetCapacity(), 512);
    // 512 entries fit without growing; the 513th doubles the room. The 1100 entries then pass
    // 1024, which leads to 2048.
    for (int i = 0; i < 512; i++)
        heap.Push({i});
    EXPECT_EQ(heap.GetCapacity(), 512);
    heap.Push({512});
    EXPECT_EQ(heap.GetCapacity(), 1024);
    for (int i = 513; i < 1100; i++)
        heap.Push({i});
    EXPECT_EQ(heap.GetCapacity(), 2048);
    int64_t nLast = -1;
    while (!heap.IsEmpty()) {
        int64_t nKey = aKeys[size_t(heap.Pop().nSlot)];
        EXPECT_GT(nKey, nLast);
        nLast = nKey;
    }
}

// Repositions in the standard queue are re-insertions whose stale copies are skipped; keys
// are distinct, so both must pop the same sequence.
TEST(BINARYHEAP, RandomOperationsMatchTheStandardQueue)
{
    const int OPS = 100000;
    std::mt19937 rng(60);
    std::vector<int64_t> aKeys;
    std::vector<int> aInHeap; // slots in the heap, for picking one to reposition
    std::vector<int> aWhere;  // slot -> index in aInHeap, -1 when out
    KEYHEAP heap(KEYLESS{&aKeys});
    typedef std::pair<int64_t, int> QITEM; // key, slot
    std::priority_queue<QITEM, std::vector<QITEM>, std::greater<QITEM>> queue;
    int64_t nUnique = 0;
    // The running number in the lower digits makes each key different. It stays below 1000000, as
    // an operation draws at most one key and there are 100000 operations. Without ties there is
    // only one right order of popping.
    auto NewKey = [&]() { return int64_t(rng() % 1000000) * 1000000 + nUnique++; };
    // Fills the gap with the last slot of the list. The removed slot's own mark is set last, so
    // the case where it is itself the last one also ends with -1.
    auto Remove = [&](int nSlot) {
        int nAt = aWhere[size_t(nSlot)];
        aWhere[size_t(aInHeap.back())] = nAt;
        aInHeap[size_t(nAt)] = aInHeap.back();
        aInHeap.pop_back();
        aWhere[size_t(nSlot)] = -1;
    };
    int nPops = 0;
    for (int op = 0; op < OPS; op++) {
        // Of ten draws one repositions, four push and five pop. An empty heap turns any draw into
        // a push, so nothing is popped or repositioned when there is nothing there.
        unsigned nChoice = rng() % 10;
        if (nChoice == 0 && !aInHeap.empty()) {
            int nSlot = aInHeap[rng() % aInHeap.size()];
            // The key changes first and Reposition follows, as the heap has to compare with the
            // new key. The new key may be smaller or larger, so both directions of movement are
            // covered.
            aKeys[size_t(nSlot)] = NewKey();
            heap.Reposition({nSlot});
            queue.push({aKeys[size_t(nSlot)], nSlot});
        } else if (nChoice < 5 || aInHeap.empty()) {
            int nSlot = int(aKeys.size());
            aKeys.push_back(NewKey());
            aWhere.push_back(int(aInHeap.size()));
            aInHeap.push_back(nSlot);
            heap.Push({nSlot});
            queue.push({aKeys.back(), nSlot});
        } else {
            // The standard queue can't move an entry, so old copies remain in it. A copy is stale
            // if its key isn't the slot's present one or the slot was already popped. The loop
            // ends, because each slot still in the heap has a current copy in the queue.
            while (queue.top().first != aKeys[size_t(queue.top().second)] ||
                   aWhere[size_t(queue.top().second)] == -1)
                queue.pop();
            int nSlot = heap.Pop().nSlot;
            ASSERT_EQ(nSlot, queue.top().second) << "pop " << nPops;
            queue.pop();
            Remove(nSlot);
            nPops++;
        }
    }
    // Guards against a run that mostly pushed and so proved little.
    EXPECT_GT(nPops, OPS / 4);
}

// The search pops equal keys in the order the heap's layout gives them, so a pop must leave
// the layout a plain sink from the top leaves, ties and all: keys of five values, checked
// entry by entry after every operation against a textbook heap kept beside it.
TEST(BINARYHEAP, PopsLeaveTheLayoutOfASinkFromTheTopWithEqualKeys)
{
    std::mt19937 rng(61);
    std::vector<int64_t> aKeys;
    KEYHEAP heap(KEYLESS{&aKeys});
    std::vector<int> aPlain; // slots, in the textbook heap's order
    auto Key = [&](int nSlot) { return aKeys[size_t(nSlot)]; };
    // Moves up only past a strictly larger parent, so an entry with an equal key stays below it.
    // Returns where the entry ended.
    auto PlainSiftUp = [&](size_t i) {
        while (i > 0 && Key(aPlain[i]) < Key(aPlain[(i - 1) / 2])) {
            std::swap(aPlain[i], aPlain[(i - 1) / 2]);
            i = (i - 1) / 2;
        }
        return i;
    };
    auto PlainSink = [&](size_t i) {
        for (;;) {
            size_t c = 2 * i + 1;
            if (c >= aPlain.size())
                return;
            // On equal children the left one is taken, and below an entry equal to its child the
            // sink stops. These two tie rules decide the layout the heap has to match.
            if (c + 1 < aPlain.size() && Key(aPlain[c + 1]) < Key(aPlain[c]))
                c++;
            if (!(Key(aPlain[c]) < Key(aPlain[i])))
                return;
            std::swap(aPlain[i], aPlain[c]);
            i = c;
        }
    };
    int nPops = 0;
    for (int op = 0; op < 20000; op++) {
        unsigned nChoice = rng() % 10;
        if (nChoice == 0 && !aPlain.empty()) {
            size_t nAt = rng() % aPlain.size();
            int nSlot = aPlain[nAt];
            // Only the keys 0 to 4 occur, so nearly every comparison meets ties.
            aKeys[size_t(nSlot)] = int64_t(rng() % 5);
            heap.Reposition({nSlot});
            // At most one of the two moves does anything: an entry that rose is smaller than what
            // is now below it, and one that didn't rise may have to sink.
            PlainSink(PlainSiftUp(nAt));
        } else if (nChoice < 6 || aPlain.empty()) {
            int nSlot = int(aKeys.size());
            aKeys.push_back(int64_t(rng() % 5));
            heap.Push({nSlot});
            aPlain.push_back(nSlot);
            PlainSiftUp(aPlain.size() - 1);
        } else {
            int nSlot = heap.Pop().nSlot;
            ASSERT_EQ(nSlot, aPlain[0]) << "pop " << nPops;
            // The last entry goes to the top and sinks from there. With a single entry this copies
            // it onto itself, the list becomes empty and the sink returns at once.
            aPlain[0] = aPlain.back();
            aPlain.pop_back();
            PlainSink(0);
            nPops++;
        }
        ASSERT_EQ(heap.GetCount(), int(aPlain.size()));
        // Comparing the full layout reports a wrong tie at the operation that caused it, not at
        // some later pop.
        for (size_t i = 0; i < aPlain.size(); i++)
            ASSERT_EQ(heap.GetAt(int(i)).nSlot, aPlain[i]) << "operation " << op << ", entry " << i;
    }
    EXPECT_GT(nPops, 5000);
}

TEST(BINARYHEAPDeathTest, RepositionOfAMissingEntryIsFatal)
{
    std::vector<int64_t> aKeys = {1, 2};
    KEYHEAP heap(KEYLESS{&aKeys});
    heap.Push({0});
    // Slot 1 has a key but was never pushed, so no entry equals it. The expected message is a line
    // holding nothing but 0.
    EXPECT_DEATH(heap.Reposition({1}), "\n0\n");
}

// ---- Segment costs and permissions ----------------------------------------------------------

TEST_F(SEGMENTCOST, CostFollowsTheRouteTypeWeights)
{
    Open(Grid());
    struct CASE {
        int nShortest, nFrcPenalty, nMaxSpeed;
        int frc, length, speed, cap;
        int nExpected;
        const char* szWhy;
    };
    // Order of the steps: cap by MaxSpeed, blend towards 100, apply the cap of the segment (0
    // means none), then divide with truncation. Example with Shortest 30: 50 + (100 - 50) x 30 /
    // 100 = 65, and 1000 x 100 / 65 = 1538. With class 10 at half penalty, 2000 x 140 / 100 =
    // 2800.
    static const CASE aCases[] = {
        {0, 0, 120, 0, 1000, 50, 0, 2000, "length x 100 / speed"},
        {0, 0, 120, 11, 1000, 50, 0, 2000, "FRC penalty 0: the class does not count"},
        {0, 100, 120, 0, 1000, 50, 0, 2000, "FRC 0 costs 100 %"},
        {0, 100, 120, 4, 1000, 50, 0, 2400, "FRC 4 costs 120 %"},
        {0, 100, 120, 10, 1000, 50, 0, 3600, "FRC 10 costs 180 %"},
        {0, 50, 120, 10, 1000, 50, 0, 2800, "half the penalty, half the surcharge"},
        {30, 0, 120, 0, 1000, 50, 0, 1538, "Shortest 30 blends 50 to 65"},
        {100, 0, 120, 0, 1000, 50, 0, 1000, "Shortest 100: every speed is 100"},
        {100, 0, 120, 0, 1000, 10, 0, 1000, "Shortest 100 ignores a slow road"},
        {0, 0, 120, 0, 1000, 130, 0, 833, "MaxSpeed caps the map speed"},
        {0, 0, 30, 0, 1000, 50, 0, 3333, "a low MaxSpeed"},
        {30, 0, 30, 0, 1000, 50, 0, 1960, "MaxSpeed before the blend: 30 to 51"},
        {0, 0, 120, 0, 1000, 50, 5, 20000, "a speed cap below the speed"},
        {0, 0, 120, 0, 1000, 50, 80, 2000, "a cap above the speed does nothing"},
        {100, 0, 120, 0, 1000, 50, 1, 100000, "the cap after the blend"},
        {0, 0, 120, 0, 1000, 0, 0, 100000, "speed 0 counts as 1"},
        {0, 0, 120, 0, 1000, -5, 0, 100000, "a negative speed counts as 1"},
        {0, 0, 120, 0, 0, 50, 0, 0, "no length, no cost"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // The preferences are set before the search is made and initialised, since Init turns them
        // into the factors that SegmentCost uses.
        algo.nShortestWeight = c.nShortest;
        algo.nFrcPenalty = c.nFrcPenalty;
        algo.nMaxSpeed = c.nMaxSpeed;
        FINDPATH* p = JunctionSearch(J(0, 0), J(2, 2));
        p->Init();
        EXPECT_EQ(p->SegmentCost(c.frc, c.length, c.speed, c.cap), c.nExpected);
    }
}

// The search's own distances must be the projection's to the metre: the estimate, the fronts
// and the distance table read them. Origins from the equator to near the pole, offsets from
// metres to the whole coordinate range, and a cosine beyond what the short form takes.
TEST_F(SEGMENTCOST, SearchMetresEqualTheProjectionsDistance)
{
    Open(Grid());
    FINDPATH* p = NewSearch();
    std::mt19937 rng(62);
    const double afLatitudes[] = {0, 43.7, -33.9, 60, 78.2, -89.9};
    const int32_t anSpans[] = {1000, 1 << 20, INT32_MAX};
    for (double fLat : afLatitudes) {
        SCOPED_TRACE(fLat);
        int32_t y0 = int32_t(fLat * GEO_UNITS_PER_DEGREE);
        // The origin's latitude decides how much a unit of longitude is worth in metres, so the
        // comparison is repeated for each of them.
        p->projDist.SetOrigin(7 * GEO_UNITS_PER_DEGREE, y0);
        for (int32_t nSpan : anSpans) {
            for (int n = 0; n < 3000; n++) {
                // Picks a coordinate within nSpan of c. The sum is done in 64 bits and then
                // clamped, as c plus a span of INT32_MAX would overflow 32 bits.
                auto Near = [&](int32_t c) {
                    int64_t v = int64_t(c) + int64_t(rng() % (2 * uint64_t(nSpan) + 1)) - nSpan;
                    return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
                };
                int32_t x1 = Near(p->projDist.gpHorizontal), y1 = Near(y0);
                // The second point is chosen around the first, so the small spans really test
                // short distances and the large one differences that no longer fit in 32 bits.
                int32_t x2 = Near(x1), y2 = Near(y1);
                ASSERT_EQ(p->Metres(x1, y1, x2, y2), p->projDist.Distance(x1, y1, x2, y2))
                    << x1 << "," << y1 << " to " << x2 << "," << y2;
            }
        }
        // The two extreme corners are 2^32 - 1 units apart on both axes, a case the random points
        // are unlikely to hit.
        EXPECT_EQ(p->Metres(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
                  p->projDist.Distance(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    }
    // Set by hand, because it is a value to force the other branch and not one taken from an
    // origin.
    p->projDist.nCos = 1 << 22; // beyond the short form: measured the long way
    EXPECT_EQ(p->Metres(INT32_MIN, 0, INT32_MAX, 0),
              p->projDist.Distance(INT32_MIN, 0, INT32_MAX, 0));
}

TEST_F(SEGMENTCOST, PermissionFollowsVehicleOneWayFormOfWayAndTolls)
{
    struct CASE {
        SEGRULE rule;
        int nDirection;
        int nVehicleMask;
        int bIgnoreOneWay;
        int nFowMask;
        int bToll;
        int bAllowed;
        int bRelaxed; // with the relaxed mask 0x7FFFDFFF
        const char* szWhy;
    };
    // A road's form of way is the number of a bit in this mask. Bit 13 is clear (0xDFFF), so
    // pedestrian roads are closed unless a case adds it.
    const int ALL = 0x7FFFDFFF;
    // A road is closed if a bit of the vehicle mask is also in its restrictions: 160 is 0x80 +
    // 0x20, so it meets 0x20 but not 0x01. The relaxed check swaps the form-of-way mask and drops
    // the toll rule, but keeps vehicle and one-way. With its own mask it can even be stricter, as
    // the allowed pedestrian road shows.
    const CASE aCases[] = {
        {Rule(50, TWO_WAY), 0, 1, 0, ALL, 1, 1, 1, "an open road"},
        {Rule(50, TWO_WAY, 3, 0x80), 0, 1, 0, ALL, 1, 1, 1, "car without special roads"},
        {Rule(50, TWO_WAY, 3, 0x80), 0, 129, 0, ALL, 1, 0, 0, "special road closed to 129"},
        {Rule(50, TWO_WAY, 3, 0x4000), 0, 0x4000, 0, ALL, 1, 0, 0, "closed to class 0-3"},
        {Rule(50, TWO_WAY, 3, 0x4000), 0, 1, 0, ALL, 1, 1, 1, "bit 14 is its own bit"},
        {Rule(50, TWO_WAY, 3, 0x40), 0, 64, 0, ALL, 1, 0, 0, "no pedestrians"},
        {Rule(50, TWO_WAY, 3, 0x20), 0, 160, 0, ALL, 1, 0, 0, "160 shares bit 5"},
        {Rule(50, TWO_WAY, 3, 0x01), 0, 160, 0, ALL, 1, 1, 1, "160 is not bit 0"},
        {Rule(50, SEGFLAG_OPEN_FORWARD), 0, 1, 0, ALL, 1, 1, 1, "one-way, forward"},
        {Rule(50, SEGFLAG_OPEN_FORWARD), 1, 1, 0, ALL, 1, 0, 0, "one-way, against it"},
        {Rule(50, SEGFLAG_OPEN_BACKWARD), 1, 1, 0, ALL, 1, 1, 1, "backward one-way"},
        {Rule(50, SEGFLAG_OPEN_BACKWARD), 0, 1, 0, ALL, 1, 0, 0, "backward, driven forward"},
        {Rule(50, SEGFLAG_OPEN_FORWARD), 1, 1, 1, ALL, 1, 1, 1, "one-way override"},
        {Rule(50, 0), 0, 1, 0, ALL, 1, 0, 0, "closed both ways"},
        {Rule(50, TWO_WAY, 1), 0, 1, 0, ALL & ~2, 1, 0, 1, "no highways"},
        {Rule(50, TWO_WAY, 13), 0, 1, 0, ALL, 1, 0, 0, "pedestrian road not allowed"},
        {Rule(50, TWO_WAY, 13), 0, 1, 0, ALL | (1 << 13), 1, 1, 0, "pedestrian road allowed"},
        {Rule(50, TWO_WAY, 24), 0, 1, 0, ALL & ~(1 << 24), 1, 0, 1, "no ferries"},
        {Rule(50, TWO_WAY | SEGFLAG_TOLL), 0, 1, 0, ALL, 0, 0, 1, "toll road, no tolls"},
        {Rule(50, TWO_WAY | SEGFLAG_TOLL), 0, 1, 0, ALL, 1, 1, 1, "toll road, tolls allowed"},
        {Rule(50, TWO_WAY), 0, 1, 0, ALL, 0, 1, 1, "no tolls, free road"},
    };
    // One search serves all cases and is never initialised: unlike the costs, permissions are read
    // from algo at the time of the call.
    FINDPATH* p = NewSearch();
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // A segment made by hand is enough, since the checks need just its rule and the driving
        // direction.
        SEGMENT segment = {100, 0, &c.rule};
        algo.nVehicleMask = c.nVehicleMask;
        algo.bIgnoreOneWay = c.bIgnoreOneWay;
        algo.nFowMask = c.nFowMask;
        algo.nRelaxedFowMask = ALL;
        algo.bToll = c.bToll;
        EXPECT_EQ(p->IsSegmentAllowed(&segment, c.nDirection), c.bAllowed);
        EXPECT_EQ(p->IsSegmentAllowedRelaxed(&segment, c.nDirection), c.bRelaxed);
    }
}

TEST_F(SEGMENTCOST, PropertiesOfAMapSegment)
{
    GRIDMAP g = Grid();
    // One segment may be driven from its start only, the other has speed 0. Both rules must be in
    // the plan before Open writes the map.
    SetRule(g, EastSeg(1, 0), Rule(60, SEGFLAG_OPEN_FORWARD));
    SetRule(g, EastSeg(1, 1), Rule(0, TWO_WAY));
    Open(g);
    FINDPATH* p = NewSearch();
    int nLength = SegmentLength(0, Id(EastSeg(1, 0)));
    struct CASE {
        int nJunction, nSegment;
        int nDirection, bForward, bBackward;
        const char* szWhy;
    };
    // Direction is 0 when the junction is the segment's start and 1 when it is its end. The two
    // permissions are turned with it: the same one-way segment is open forward from J(1, 0) and,
    // seen from J(1, 1), open only backward.
    static const CASE aCases[] = {
        {J(1, 0), EastSeg(1, 0), 0, 1, 0, "one-way, seen from its start"},
        {J(1, 1), EastSeg(1, 0), 1, 0, 1, "one-way, seen from its end"},
        {J(1, 1), EastSeg(1, 1), 0, 1, 1, "two-way"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        SEGMENTPROPERTIES props;
        p->GetSegmentProperties(0, Id(c.nJunction), Id(c.nSegment), &props);
        EXPECT_EQ(props.direction, c.nDirection);
        EXPECT_EQ(props.allowed_fwd, c.bForward);
        EXPECT_EQ(props.allowed_bwd, c.bBackward);
        EXPECT_EQ(props.frc, 0);
        EXPECT_EQ(props.speed, SegmentSpeed(c.nSegment));
    }
    SEGMENTPROPERTIES props;
    p->GetSegmentProperties(0, Id(J(1, 0)), Id(EastSeg(1, 0)), &props);
    EXPECT_EQ(props.length, nLength);
    // A map speed of 0 costs like a closed road instead of dividing by zero.
    p->GetSegmentProperties(0, Id(J(1, 1)), Id(EastSeg(1, 1)), &props);
    EXPECT_EQ(props.speed, 0);
    // The property keeps the raw 0; it is SegmentCost that counts it as 1, which gives length x
    // 100 / 1.
    EXPECT_EQ(p->SegmentCost(props.frc, props.length, props.speed, 0), props.length * 100);
}

TEST_F(SEGMENTCOST, SegmentReferenceCachesItsClass)
{
    Open(Grid());
    PathNode segment;
    // Init just notes what the reference points at. The class is unknown (-1) until it's asked
    // for; the first question loads the area, stores the class and keeps the area held until
    // Release.
    segment.Init(pDB.get(), 0, Id(EastSeg(0, 0)));
    EXPECT_EQ(segment.nFrc, -1);
    EXPECT_EQ(segment.GetSegmentFrc(), 0);
    EXPECT_EQ(segment.nFrc, 0);
    EXPECT_TRUE(segment.bHeld);
    EXPECT_EQ(segment.GetDesc()->nSegmentLen, DWORD(SegmentLength(0, Id(EastSeg(0, 0)))));
    segment.Release();
    EXPECT_EQ(segment.pArea, nullptr);
    // A borrowed area is not given back.
    AREA* pArea = pDB->GetArea(0, 1);
    int nRefs = pArea->nRefCnt;
    PathNode borrowed;
    borrowed.Init(pDB.get(), 0, Id(EastSeg(0, 1)));
    // The offered area is taken only if its number matches the area in the segment's id. Accepting
    // another one would read a segment of the same index in the wrong area.
    borrowed.UseArea(2, pArea); // another area: not used
    EXPECT_EQ(borrowed.pArea, nullptr);
    borrowed.UseArea(1, pArea);
    EXPECT_EQ(borrowed.GetArea(), pArea);
    // The mark tells Release whether there is a reference to give back; an area lent by the caller
    // has none, so the count stays the same.
    EXPECT_FALSE(borrowed.bHeld);
    borrowed.Release();
    EXPECT_EQ(pArea->nRefCnt, nRefs);
    pDB->ReleaseObject(pArea);
}

TEST(SEGMENTCOSTPERCENT, EffectiveCorrectnessAndHeuristicPercent)
{
    struct CASE {
        int c, nShortest, d;
        int e, P;
        const char* szWhy;
    };
    // Up to 20 km the correctness is doubled and capped at 100, and the addition fades out until
    // 100 km: for 40 at 60 km it is 40 x (100 - 60) / 80 = 20, giving 60. The percentage can
    // differ from it: with ECO a correctness of 0 still gives 18, as 50 blended by 30 % is 59 and
    // -41 + 59 = 18.
    static const CASE aCases[] = {
        {90, 0, 10000, 100, 100, "doubled below 20 km and capped"},
        {90, 0, 150000, 90, 90, "itself beyond 100 km"},
        {40, 0, 19999, 80, 80, "doubled up to 19,999 m"},
        {40, 0, 60000, 60, 60, "falling between 20 and 100 km"},
        {100, 100, 10000, 100, 100, "SHORT near"},
        {100, 100, 260000, 100, 94, "SHORT at 260 km: b falls to 87"},
        {100, 100, 400000, 100, 100, "SHORT at 400 km: b is back"},
        {100, 100, 400001, 100, 94, "SHORT beyond 400 km"},
        {100, 0, 325000, 100, 93, "halfway back"},
        {0, 0, 10000, 0, 0, "correctness 0 with FAST"},
        {0, 30, 10000, 0, 18, "correctness 0 with ECO: (0 - 50) x 41 / 50 + 59"},
    };
    // Both functions work on the preferences alone, so no map or search is needed.
    ALGORITHM algo;
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        algo.nCorrectness = c.c;
        algo.nShortestWeight = c.nShortest;
        EXPECT_EQ(algo.GetEffectiveCorrectness(c.d), c.e);
        EXPECT_EQ(algo.GetHeuristicPercent(c.d), c.P);
    }
}

// ---- Set-up ---------------------------------------------------------------------------------

TEST_F(SEEDEND, SetUpTurnsThePreferencesIntoConstants)
{
    Open(Grid());
    struct CASE {
        int nCorrectness, nShortest, nFrcPenalty, nFowMask, nMaxSpeed, nDistance;
        double fOverhead;
        int nHeuristicSpeed;
        const char* szWhy;
    };
    const int ALL = 0x7FFFDFFF, NOHIGHWAY = 0x7FFFDFFD;
    // The heuristic speed is a top speed times the percentage: for correctness 25, doubled to 50,
    // 120 x 50 / 100 = 60. Without highways the top speed is 100, and with the full class penalty
    // 100 / 1.2 = 83. The result is kept at 1 or more, as it serves as a divisor for distances.
    // The overhead runs from 0.9 at 50 to 1.0 at 100, so 75 gives 0.95.
    static const CASE aCases[] = {
        {100, 0, 0, ALL, 120, 500, 1.0, 120, "correctness 100, highways: MaxSpeed"},
        {25, 0, 0, ALL, 120, 500, 0.9, 60, "effective 50"},
        {20, 0, 0, ALL, 120, 500, 0.9, 48, "effective 40 stays at 0.9"},
        {50, 0, 0, ALL, 120, 59000, 0.95, 90, "effective 75 at 59 km"},
        {100, 0, 0, NOHIGHWAY, 120, 500, 1.0, 100, "no highways: 100"},
        {100, 0, 100, NOHIGHWAY, 120, 500, 1.0, 83, "no highways, SIMPLE: / FRC 4 factor"},
        {100, 100, 0, ALL, 120, 500, 1.0, 100, "SHORT: the speed blends to 100"},
        {100, 30, 0, ALL, 120, 500, 1.0, 114, "ECO"},
        {0, 0, 0, ALL, 120, 500, 0.9, 1, "correctness 0 with FAST: at least 1"},
        {0, 0, 100, NOHIGHWAY, 120, 500, 0.9, 1, "SIMPLE without highways: at least 1"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        algo.nCorrectness = c.nCorrectness;
        algo.nShortestWeight = c.nShortest;
        algo.nFrcPenalty = c.nFrcPenalty;
        algo.nFowMask = c.nFowMask;
        algo.nMaxSpeed = c.nMaxSpeed;
        FINDPATH* p = JunctionSearch(J(0, 0), J(2, 2));
        p->gcTargetPos = Offset(p->gcStartPos, c.nDistance, 0);
        p->Init();
        // The position is rounded to whole map units and measured back in metres, so a few metres
        // of difference are allowed.
        EXPECT_NEAR(p->nStraightDist, c.nDistance, 10);
        EXPECT_DOUBLE_EQ(p->fProperTerminationOverhead, c.fOverhead);
        EXPECT_EQ(p->nHeuristicSpeed, c.nHeuristicSpeed);
    }
}

TEST_F(SEEDEND, SetUpFrcFactors)
{
    Open(Grid());
    // Surcharge table at full penalty, by road class; classes 0 to 3 carry none. A smaller penalty
    // scales only the part above 100, with truncation: class 6 at 50 gives 35 x 50 / 100 = 17, so
    // 117.
    static const int aBase[16] = {100, 100, 100, 100, 120, 130, 135, 140,
                                  150, 155, 180, 200, 200, 200, 200, 200};
    for (int q : {0, 50, 100}) {
        SCOPED_TRACE(q);
        algo.nFrcPenalty = q;
        FINDPATH* p = JunctionSearch(J(0, 0), J(2, 2));
        p->Init();
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(p->nFrcFactor[i], q ? (aBase[i] - 100) * q / 100 + 100 : 100);
    }
}

TEST_F(SEEDEND, SetUpLevelThresholds)
{
    Open(Grid());
    struct CASE {
        int nCorrectness, nVehicleMask, bTiltDown, bTiltUp;
        FINDPATHLEVELS expected; // base step, R2 step, R2 switch, R2 continuation
        const char* szWhy;
    };
    // The distance is short, so correctness 40 counts as 80 and 43 as 86, one on each side of the
    // limit 85. The vehicle bit changes the R2 switch alone. A held tilt key replaces the whole
    // set, also the vehicle's value, and TILTDOWN wins if both are held.
    static const CASE aCases[] = {
        {40, 1, 0, 0, {100, 300, 0, 0}, "P 80 is below 85"},
        {43, 1, 0, 0, {200, 1000, 100, 0}, "P 86 is from 85"},
        {100, 0x20, 0, 0, {200, 1000, 1000, 0}, "vehicle bit 0x20"},
        {40, 0x20, 0, 0, {100, 300, 1000, 0}, "vehicle bit 0x20 below 85"},
        {40, 1, 1, 0, {10000000, 10000000, 0, 10000000}, "TILTDOWN lifts the limits"},
        {40, 0x20, 0, 1, {200, 1000, 100, 0}, "TILTUP"},
        {40, 1, 1, 1, {10000000, 10000000, 0, 10000000}, "TILTDOWN before TILTUP"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        algo.nCorrectness = c.nCorrectness;
        algo.nVehicleMask = c.nVehicleMask;
        algo.bTiltDownHeld = c.bTiltDown;
        algo.bTiltUpHeld = c.bTiltUp;
        FINDPATH* p = JunctionSearch(J(0, 0), J(2, 2));
        p->Init();
        // The thresholds are global and rewritten by each Init, so they belong to the search
        // initialised last and must be read before the next one.
        const FINDPATHLEVELS& l = theFindPathLevels;
        EXPECT_EQ(l.nBaseStepThreshold, c.expected.nBaseStepThreshold);
        EXPECT_EQ(l.nR2StepLimit, c.expected.nR2StepLimit);
        EXPECT_EQ(l.nR2SwitchThreshold, c.expected.nR2SwitchThreshold);
        EXPECT_EQ(l.nR2ContinuationDist, c.expected.nR2ContinuationDist);
    }
}

TEST_F(SEEDEND, SetUpStartsEveryCounterAfresh)
{
    Open(Grid());
    int nStart = AddWaypoint(), nTarget = AddWaypoint();
    // Leftovers of an earlier run. Init has to clear them, or a repeated calculation would report
    // old failures and old record numbers.
    algo.result.lWaypoints[nStart]->bStartFailed = 1;
    algo.result.lWaypoints[nStart]->nStartRecord = 4;
    algo.result.lWaypoints[nTarget]->bTargetFailed = 1;
    algo.result.lWaypoints[nTarget]->nEndRecord = 5;
    FINDPATH* p = NewSearch();
    OnSegment(p, true, J(0, 0), J(0, 1), EastSeg(0, 0), 10, nStart);
    OnSegment(p, false, J(2, 1), J(2, 2), EastSeg(2, 1), 10, nTarget);
    p->gcStartPos = Pos(J(0, 0));
    p->gcTargetPos = Pos(J(2, 2));
    // A global count that Init raises. It's put back at the end of the test, so that this test
    // leaves it as it found it.
    int nRunning = nRunningFindPaths;
    theFindPathStatistics.nTotalSteps = 9;
    p->Init();
    EXPECT_EQ(nRunningFindPaths, nRunning + 1);
    EXPECT_EQ(theFindPathStatistics.nTotalSteps, 0);
    EXPECT_EQ(theFindPathStatistics.anFrcDist[0], -1);
    EXPECT_EQ(p->bSearchStarted, 1);
    EXPECT_EQ(p->nBestCost, -1);
    // -2 stands for "no meeting yet"; -1 wouldn't do, because it is already used as a segment
    // index for entries that stand for a whole junction.
    EXPECT_EQ(p->nMeetSegment[0], -2);
    EXPECT_EQ(p->nMeetingAtR2Switch, -2);
    EXPECT_EQ(p->bContinueAfterMeeting, 1);
    EXPECT_EQ(p->nForwardPerReverse, 1);
    EXPECT_EQ(p->nFrontDist, p->nStraightDist);
    EXPECT_EQ(p->closest_junc[0].nJuncId, p->nStartJuncId);
    EXPECT_EQ(p->closest_junc[1].nJuncId, p->nTargetJuncId);
    EXPECT_EQ(p->closest_junc[1].nSegIndex, -1);
    EXPECT_EQ(algo.result.lWaypoints[nStart]->bStartFailed, 0);
    EXPECT_EQ(algo.result.lWaypoints[nStart]->nStartRecord, -1);
    EXPECT_EQ(algo.result.lWaypoints[nTarget]->bTargetFailed, 0);
    EXPECT_EQ(algo.result.lWaypoints[nTarget]->nEndRecord, -1);
    // Both ends of both segments are seeded.
    EXPECT_EQ(p->pOpen[0]->GetCount(), 2);
    EXPECT_EQ(p->pOpen[1]->GetCount(), 2);
    nRunningFindPaths = nRunning;
}

// ---- Seeding --------------------------------------------------------------------------------

TEST_F(SEEDEND, APointOnAJunctionSeedsEveryConnectionAtCostZero)
{
    Open(Grid());
    FINDPATH* p = JunctionSearch(J(1, 1), J(2, 2));
    // A deliberately wrong position: with the route point on a junction, Init replaces it with the
    // junction's own.
    p->gcStartPos = {0, 0};
    p->Init();
    EXPECT_EQ(p->gcStartPos.gpHorizontal, Pos(J(1, 1)).gpHorizontal);
    EXPECT_EQ(p->gcStartPos.gpVertical, Pos(J(1, 1)).gpVertical);
    // One entry stands for all four connections. Its segment index of -1 says that the whole
    // junction is to be expanded, not a single label.
    ASSERT_EQ(p->pOpen[0]->GetCount(), 1);
    const OPENENTRY& entry = p->pOpen[0]->Top();
    EXPECT_EQ(entry.nSegIndex, -1);
    EXPECT_EQ(entry.nJuncIndex, J(1, 1));
    EXPECT_EQ(entry.pBlock->nAreaId, 1);
    const JUNCTIONNODE& node = entry.pBlock->pJunctions[J(1, 1)];
    EXPECT_EQ(int(node.nHeuristic), 0);
    EXPECT_EQ(node.bReached, 1);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(int(p->GetCon(&node, i)->path_cost), 0);
    // The key is the label's cost plus the node's estimate, here 0 + 0.
    EXPECT_EQ(p->OpenKey(entry), 0);
    // The target in the reverse direction, likewise.
    ASSERT_EQ(p->pOpen[1]->GetCount(), 1);
    EXPECT_EQ(p->pOpen[1]->Top().nJuncIndex, J(2, 2));
    // The reverse search works on its own block of the same area. It is linked to the forward one
    // during set-up, so meetings can be found from the first step.
    EXPECT_EQ(p->pOpen[1]->Top().pBlock->pTwin, entry.pBlock);
}

TEST_F(SEEDEND, APointOnASegmentSeedsWhereItMayBeLeft)
{
    GRIDMAP g = Grid();
    // The rules go in before Open: row 1 becomes one-way eastwards, row 2 closed to vehicle mask
    // 129 but open to 1. Row 0 keeps the grid's rule.
    SetRule(g, EastSeg(1, 0), Rule(50, SEGFLAG_OPEN_FORWARD)); // from J(1,0) to J(1,1)
    SetRule(g, EastSeg(2, 0), Rule(50, TWO_WAY, 3, 0x80));     // closed to 129
    Open(g);
    const int nDist = 30;
    int nLength = SegmentLength(0, Id(EastSeg(1, 0)));
    int nSpeed = SegmentSpeed(EastSeg(1, 0));
    // The segment's cost is split at the route point: 30 m at speed 50 cost 30 x 100 / 50 = 60,
    // and the rest of the length is charged to the other end. The closed segment is charged at
    // speed 1, so its near part costs 3000.
    int nNear = nDist * 100 / nSpeed, nFar = (nLength - nDist) * 100 / nSpeed;
    int nNearClosed = nDist * 100, nFarClosed = (SegmentLength(0, Id(EastSeg(2, 0))) - nDist) * 100;
    struct CASE {
        bool bStart;   // start (forward search) or target (reverse search)
        int nRow;      // the segment east of junction (row, 0)
        int nWaypoint; // 0 the first start point, 1 a via point
        int nArrival;  // the waypoint's direction restriction
        int nVehicle;
        int nCost1, nCost2; // the labels at the segment's west and east junctions; -1 none
        const char* szWhy;
    };
    // A start must be able to leave towards a junction, a target to be reached from it, so the
    // same one-way segment seeds opposite ends for the two. If neither end is open, both are
    // seeded at speed 1, as otherwise the search would have nothing to start from.
    const CASE aCases[] = {
        {true, 0, 0, 0, 1, nDist * 100 / SegmentSpeed(EastSeg(0, 0)),
         (SegmentLength(0, Id(EastSeg(0, 0))) - nDist) * 100 / SegmentSpeed(EastSeg(0, 0)),
         "two-way: both ends"},
        {true, 1, 0, 0, 1, -1, nFar, "one-way start: only towards its end"},
        {false, 1, 0, 0, 1, nNear, -1, "one-way target: only reached from its start"},
        {true, 2, 0, 0, 129, nNearClosed, nFarClosed, "closed both ways: at speed 1"},
        {true, 2, 0, 0, 1, nDist * 100 / SegmentSpeed(EastSeg(2, 0)),
         (SegmentLength(0, Id(EastSeg(2, 0))) - nDist) * 100 / SegmentSpeed(EastSeg(2, 0)),
         "open to a car without special roads"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // The waypoint list is emptied so that the two added ones always get the indices 0 and 1
        // that the cases name.
        algo.result.lWaypoints.Clear();
        AddWaypoint(c.nArrival);
        AddWaypoint(c.nArrival);
        algo.nVehicleMask = c.nVehicle;
        // Both ends are first placed on junctions; OnSegment then moves only the one under test.
        FINDPATH* p = JunctionSearch(J(0, 0), J(2, 2));
        int a = J(c.nRow, 0), b = J(c.nRow, 1), s = EastSeg(c.nRow, 0);
        OnSegment(p, c.bStart, a, b, s, nDist, c.nWaypoint);
        p->Init();
        int d = c.bStart ? 0 : 1;
        EXPECT_EQ(LabelCost(p, d, a, s), c.nCost1);
        EXPECT_EQ(LabelCost(p, d, b, s), c.nCost2);
        // Each seeded label brings one entry. An end that is closed must leave no entry, not just
        // no cost.
        EXPECT_EQ(p->pOpen[d]->GetCount(), (c.nCost1 != -1) + (c.nCost2 != -1));
    }
}

TEST_F(SEEDEND, ADirectionRestrictionClosesTheFirstStartAndCostsElsewhere)
{
    Open(Grid());
    const int nDist = 30;
    int s = EastSeg(0, 0), a = J(0, 0), b = J(0, 1);
    int nSpeed = SegmentSpeed(s);
    int nNear = nDist * 100 / nSpeed;
    int nFar = (SegmentLength(0, Id(s)) - nDist) * 100 / nSpeed;
    // The penalty is turned into cost like a length at speed 50: 40 x 100 / 50 = 80.
    int nPenalty = 40 * 100 / 50;
    struct CASE {
        bool bStart;
        int nWaypoint, nArrival, bIgnore;
        int nCost1, nCost2;
        const char* szWhy;
    };
    // Direction 1 means leaving towards junction 1, so junction 2 is the wrong side for a start.
    // For a target it is reversed: a route coming from junction 1 drives towards junction 2, so
    // the label at junction 1 pays. Only waypoint 0 as a start closes the wrong side; elsewhere it
    // stays possible at a higher cost.
    const CASE aCases[] = {
        {true, 0, 1, 0, nNear, -1, "first start, direction 1: not towards junction 2"},
        {true, 0, 2, 0, -1, nFar, "first start, direction 2: not towards junction 1"},
        {true, 1, 1, 0, nNear, nFar + nPenalty, "via point: the penalty"},
        {true, 1, 2, 0, nNear + nPenalty, nFar, "via point, other direction"},
        {false, 0, 1, 0, nNear + nPenalty, nFar, "a target pays, never closes"},
        {false, 1, 2, 0, nNear, nFar + nPenalty, "a target, other direction"},
        {true, 0, 1, 1, nNear, nFar, "directions ignored"},
        {true, 0, 0, 0, nNear, nFar, "no restriction"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        algo.result.lWaypoints.Clear();
        AddWaypoint(c.nArrival);
        AddWaypoint(c.nArrival);
        algo.nDirectionPenalty = 40;
        algo.bIgnoreDirections = c.bIgnore;
        FINDPATH* p = JunctionSearch(J(2, 2), J(2, 2));
        OnSegment(p, c.bStart, a, b, s, nDist, c.nWaypoint);
        p->Init();
        int d = c.bStart ? 0 : 1;
        EXPECT_EQ(LabelCost(p, d, a, s), c.nCost1);
        EXPECT_EQ(LabelCost(p, d, b, s), c.nCost2);
    }
}

TEST_F(SEEDEND, RelaxedSeedingAddsOnlyUnreachedLabels)
{
    Open(Grid());
    int nWaypoint = AddWaypoint();
    FINDPATH* p = JunctionSearch(J(2, 2), J(2, 2));
    OnSegment(p, true, J(0, 0), J(0, 1), EastSeg(0, 0), 30, nWaypoint);
    p->Init();
    EXPECT_EQ(p->pOpen[0]->GetCount(), 2);
    // Takes one entry out but leaves its label reached. If the relaxed seeding looked at the list
    // and not at the labels, it would put that entry back and the count would be 2 or more.
    p->pOpen[0]->Pop();
    p->SeedEnd(SEEDEND_START, SEEDEND_RELAXED);
    EXPECT_EQ(p->pOpen[0]->GetCount(), 1);
}

TEST_F(SEEDENDDeathTest, BrokenRoutePointsAreFatal)
{
    GRIDMAP g = Grid();
    // A copy of the centre junction moved a little to the east and given a rule without
    // connections. It is the tenth junction of the plan, index 9.
    AREAJUNCPLAN lonely = g.roads.aAreas[0].aJunctions[J(1, 1)];
    lonely.x += 64;
    lonely.nRule = 0; // no connection
    g.roads.aAreas[0].aJunctions.push_back(lonely);
    Open(g);
    int nWaypoint = AddWaypoint();
    int nLength = SegmentLength(0, Id(EastSeg(0, 0)));
    struct CASE {
        int a, b, nWaypoint, nDist;
        const char* szText;
    };
    // Each case breaks one condition and leaves the others intact, so the expected text names the
    // check that fired. A distance of nLength + 1 leaves -1 metres to the far end, and J(1, 0)
    // isn't an end of the segment, so the scan of its connections runs out.
    const CASE aCases[] = {
        {J(0, 0), J(0, 1), -1, 10, "nWaypointId!=-1"},
        {J(0, 0), J(0, 1), nWaypoint, -1, "nPointDistFromJunction>=0"},
        {J(0, 0), -1, nWaypoint, 10, "nJuncId2!=0"},
        {J(0, 0), J(0, 1), nWaypoint, nLength + 1,
         "SegmentProperties.length-nPointDistFromJunction>=0"},
        {J(0, 0), J(1, 0), nWaypoint, 10, "i<sj_lock2.pJunc->pRule->nConnectedSegments"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szText);
        FINDPATH* p = JunctionSearch(J(2, 2), J(2, 2));
        OnSegment(p, true, c.a, c.b, EastSeg(0, 0), c.nDist, c.nWaypoint);
        // Id(-1) sets all bits and gives -1, not 0, so the missing second junction has to be
        // written as 0 here.
        if (c.b == -1)
            p->nStartJuncId2 = 0;
        EXPECT_DEATH(p->Init(), c.szText);
    }
    // The writer may place junctions in another order than the plan, so the index in the file is
    // taken from the layout.
    FINDPATH* p = JunctionSearch(layout.aAreaLayouts[0].aJunctionIndex[9], J(2, 2));
    EXPECT_DEATH(p->Init(), "sj_lock2.pJunc->pRule->nConnectedSegments != 0");
}

TEST_F(FINDPATHRECORDSDeathTest, RestrictionTableAllocatesOnceAndFreesToZero)
{
    RESTRICTIONTABLE table;
    EXPECT_EQ(table.lpRestrictedJunctions, nullptr);
    table.nRestrictedJunctions = 2;
    // Different counts, so that mixing up the two arrays would show when the last segment entry is
    // written.
    table.nRestrictedSegments = 3;
    table.Allocate();
    ASSERT_NE(table.lpRestrictedJunctions, nullptr);
    ASSERT_NE(table.lpRestrictedSegments, nullptr);
    table.lpRestrictedSegments[2] = 7;
    // A second Allocate would lose the first arrays, so it is refused until Free has set both
    // pointers back to null.
    EXPECT_DEATH(table.Allocate(), "lpRestrictedJunctions == NULL");
    table.Free();
    EXPECT_EQ(table.nRestrictedJunctions, 0);
    EXPECT_EQ(table.nRestrictedSegments, 0);
    EXPECT_EQ(table.lpRestrictedJunctions, nullptr);
    EXPECT_EQ(table.lpRestrictedSegments, nullptr);
    // Only the segment pointer is set, so the check on the junction pointer passes and the second
    // one is reached.
    table.nRestrictedSegments = 1;
    table.lpRestrictedSegments = new int32_t[1];
    EXPECT_DEATH(table.Allocate(), "lpRestrictedSegments == NULL");
}

TEST_F(SEEDEND, OpenListsPutTheCheapestLabelOnTop)
{
    Open(Grid());
    int nWaypoint = AddWaypoint();
    FINDPATH* p = JunctionSearch(J(2, 2), J(2, 2));
    OnSegment(p, true, J(0, 0), J(0, 1), EastSeg(0, 0), 30, nWaypoint);
    p->Init();
    OPENLIST& open = *p->pOpen[0];
    ASSERT_EQ(open.GetCount(), 2);
    EXPECT_EQ(open.Top().nJuncIndex, J(0, 0)); // 30 m away
    // The far junction's label gets cheaper: it moves to the top.
    OPENENTRY far = open.GetAt(1);
    EXPECT_EQ(far.nJuncIndex, J(0, 1));
    // The key is stored in the entry, unlike in the slot heap above. So the order is fixed: change
    // the label, recompute the key, then call Reposition with the updated entry. Leaving out the
    // middle step would sort by the old cost.
    p->GetCon(&far.pBlock->pJunctions[J(0, 1)], far.nSegIndex)->path_cost = 1;
    far.nKey = p->OpenKey(far);
    open.Reposition(far);
    EXPECT_EQ(open.Top().nJuncIndex, J(0, 1));
    EXPECT_EQ(p->OpenKey(open.Top()), 1);
    // The estimate counts as well.
    far.pBlock->pJunctions[J(0, 1)].nHeuristic = 1000;
    far.nKey = p->OpenKey(far);
    open.Reposition(far);
    EXPECT_EQ(open.Pop().nJuncIndex, J(0, 0));
    EXPECT_EQ(open.Pop().nJuncIndex, J(0, 1));
    EXPECT_TRUE(open.IsEmpty());
}
