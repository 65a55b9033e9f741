/*
 * Turns a graph of junctions and segments into the bytes of road map files for tests. The Add
 * calls append to plain lists and return positions in them. Layout derives the stored form from
 * those lists: grid positions, area boxes, stored orders and area numbers. The id lookups and Plan
 * both start from it, so they agree as long as the graph stays unchanged. Plan fills one plan per
 * file and Write turns the plans into bytes. RandomRoadGraph makes a graph from a seed, and
 * AddR2Level copies the main roads of a graph onto higher levels.
 */
#include "tests/tools/roadgraph.h"

#include "gpslib/geodb/mapformat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <tuple>

// How far an area's box reaches beyond its outermost junctions (map units, on the grid).
static const int32_t AREA_MARGIN = 64 * 64;
// Plan reads a level end and a tree for each of these blocks, so the number must not exceed
// TREELEVELS.
static const int TREE_BLOCKS = 8;

// The stored form of the graph, rebuilt from scratch by each Layout call. aJuncStored and
// aSegStored are the inverse of aAreaJuncs and aAreaSegs: they give the place within the area,
// which becomes the low half of an id.
struct ROADGRAPH::LAYOUT {
    std::vector<GEOCOORD> aPos;               // per junction, on the grid
    std::vector<GEOCOORD> aBoxNW, aBoxSE;     // per area
    // Counted from 1 anew in each file, so it names an area only together with its file.
    std::vector<DWORD> aAreaIndex;            // per area
    std::vector<std::vector<int>> aAreaJuncs; // per area: junctions in stored order
    std::vector<std::vector<int>> aAreaSegs;  // per area: segments in stored order
    std::vector<int> aJuncStored, aSegStored;
    // Banned turns and manoeuvre records are stored as places in this list, so another order
    // changes what they mean.
    std::vector<std::vector<int>> aSlots; // per junction: its segments in connection order
    // Per file and level: the level's area tree and its areas in leaf order.
    std::vector<std::vector<TREENODEPLAN>> aTrees;
    std::vector<GEOCOORD> aFileNW, aFileSE;
};

// Returns the area's number in the graph. The stored index is a different number, which depends on
// level and position and comes from AreaIndex.
int ROADGRAPH::AddArea(int nLevel, int nFile)
{
    if (nLevel < 0 || nLevel >= TREELEVELS || nFile < 0)
        throw std::runtime_error("an area needs a level 0..7 and a file");
    RGAREA area;
    area.nFile = nFile;
    area.nLevel = nLevel;
    aAreas.push_back(area);
    return int(aAreas.size()) - 1;
}

int ROADGRAPH::AddJunction(int nArea, int32_t x, int32_t y)
{
    RGJUNCTION j;
    j.nArea = nArea;
    j.x = x, j.y = y;
    aJunctions.push_back(j);
    return int(aJunctions.size()) - 1;
}

int ROADGRAPH::AddSegment(int nFrom, int nTo)
{
    RGSEGMENT s;
    s.nFrom = nFrom, s.nTo = nTo;
    return AddSegment(s);
}

// Ends, category and holding area are not checked here but in Layout, so a segment may be added
// before its junctions.
int ROADGRAPH::AddSegment(const RGSEGMENT& segment)
{
    aSegments.push_back(segment);
    return int(aSegments.size()) - 1;
}

// Sets both sides, because Plan rejects a twin that is not named back. Pairing a junction again
// replaces its twin and leaves the former one pointing at it, which Plan also rejects.
void ROADGRAPH::Twin(int a, int b)
{
    aJunctions.at(size_t(a)).nTwin = b;
    aJunctions.at(size_t(b)).nTwin = a;
}

// nFrom and nTo are segment numbers from AddSegment. Both segments must meet junction j, which is
// checked in Plan.
void ROADGRAPH::Ban(int j, int nFrom, int nTo)
{
    aJunctions.at(size_t(j)).aBanned.push_back({nFrom, nTo});
}

// Plan takes 0 as "no border", so nGlobalId has to be another value.
void ROADGRAPH::Border(int a, int b, DWORD nGlobalId)
{
    aJunctions.at(size_t(a)).nBorderId = nGlobalId;
    aJunctions.at(size_t(b)).nBorderId = nGlobalId;
}

// The highest file number plus one, so a skipped number counts too: areas in files 0 and 2 give 3,
// and Plan then throws for file 1.
int ROADGRAPH::GetFileCount() const
{
    int n = 0;
    for (const RGAREA& a : aAreas)
        n = std::max(n, a.nFile + 1);
    return n;
}

// A negative nArea stands for the area of the segment's start. A given one must be the area of
// either end, as the segment is listed through its ends' areas.
int ROADGRAPH::HoldingArea(int s) const
{
    const RGSEGMENT& seg = aSegments.at(size_t(s));
    int nFromArea = aJunctions.at(size_t(seg.nFrom)).nArea;
    int nToArea = aJunctions.at(size_t(seg.nTo)).nArea;
    int nArea = seg.nArea < 0 ? nFromArea : seg.nArea;
    if (nArea != nFromArea && nArea != nToArea)
        throw std::runtime_error("a segment lies in the area of one of its ends");
    return nArea;
}

// Integer division cuts towards zero, so negative values need their own rounding to reach the
// lower multiple: 100 gives 64, -1 gives -64, and -64 stays as it is.
static int32_t FloorTo64(int64_t n)
{
    return int32_t((n >= 0 ? n / 64 : -((-n + 63) / 64)) * 64);
}

// Splits the cell until each holds one area; leaves are the areas in the order they appear.
static TREENODEPLAN BuildTree(const std::vector<int>& aAreas, const std::vector<GEOCOORD>& aNW,
                              const std::vector<GEOCOORD>& aSE, GEOCOORD nw, GEOCOORD se,
                              int nDepth, std::vector<int>* pOrder)
{
    TREENODEPLAN node;
    if (aAreas.size() == 1) {
        node.bArea = true;
        node.boxNW = aNW[size_t(aAreas[0])];
        node.boxSE = aSE[size_t(aAreas[0])];
        pOrder->push_back(aAreas[0]);
        return node;
    }
    // A half without areas still gets a node, neither an area nor a parent, so that a split node
    // has two children.
    if (aAreas.empty())
        return node;
    // Areas with the same centre fall into the same half at each split, so the depth limit is what
    // ends the recursion for them.
    if (nDepth > 24)
        throw std::runtime_error("two areas of one level share their centre");
    // Computed in 64 bits, since the distance between two 32-bit coordinates may not fit in 32.
    int64_t mx = nw.gpHorizontal + (int64_t(se.gpHorizontal) - nw.gpHorizontal) / 2;
    int64_t my = nw.gpVertical + (int64_t(se.gpVertical) - nw.gpVertical) / 2;
    // The longer side is cut, and a square cell is cut west to east. Vertical values grow to the
    // north, hence north minus south.
    bool bWestEast =
        int64_t(se.gpHorizontal) - nw.gpHorizontal >= int64_t(nw.gpVertical) - se.gpVertical;
    std::vector<int> aFirst, aSecond;
    // Areas are sorted by the centre of their box, so a box may reach over the cut. A centre
    // exactly on the cut goes to the east half or to the north half.
    for (int a : aAreas) {
        int64_t cx = (int64_t(aNW[size_t(a)].gpHorizontal) + aSE[size_t(a)].gpHorizontal) / 2;
        int64_t cy = (int64_t(aNW[size_t(a)].gpVertical) + aSE[size_t(a)].gpVertical) / 2;
        bool bFirst = bWestEast ? cx < mx : cy >= my;
        (bFirst ? aFirst : aSecond).push_back(a);
    }
    GEOCOORD firstSE = se, secondNW = nw;
    if (bWestEast) {
        firstSE.gpHorizontal = int32_t(mx);
        secondNW.gpHorizontal = int32_t(mx);
    } else {
        firstSE.gpVertical = int32_t(my);
        secondNW.gpVertical = int32_t(my);
    }
    node.nType = bWestEast ? 1 : 0;
    // The first half has to be built before the second: pOrder collects the leaves as they are
    // met, and Layout numbers the areas in that order.
    node.aChildren.push_back(BuildTree(aFirst, aNW, aSE, nw, firstSE, nDepth + 1, pOrder));
    node.aChildren.push_back(BuildTree(aSecond, aNW, aSE, secondNW, se, nDepth + 1, pOrder));
    return node;
}

// A position in metres on the writer's grid.
static GEOCOORD GridPosition(const GEOPROJ& proj, const GEOCOORD& origin, int32_t x, int32_t y)
{
    GEOCOORD p;
    proj.FromMeters(x, y, &p);
    // Snapped relative to the origin, as Layout does for junctions, so shape points and junctions
    // share one grid.
    p.gpHorizontal = origin.gpHorizontal + FloorTo64(int64_t(p.gpHorizontal) - origin.gpHorizontal);
    p.gpVertical = origin.gpVertical + FloorTo64(int64_t(p.gpVertical) - origin.gpVertical);
    return p;
}

// The steps run in a fixed order, since later ones use earlier results: positions, area boxes,
// stored junctions, trees with area numbers, stored segments, and slots last. It throws when the
// graph breaks a rule, so the id lookups throw too while an area has no junction or a segment is
// invalid.
ROADGRAPH::LAYOUT ROADGRAPH::Layout() const
{
    LAYOUT l;
    size_t nAreas = aAreas.size();
    GEOPROJ proj;
    proj.SetOrigin(origin.gpHorizontal, origin.gpVertical);
    for (const RGJUNCTION& j : aJunctions) {
        if (j.nArea < 0 || size_t(j.nArea) >= nAreas)
            throw std::runtime_error("a junction names no area");
        GEOCOORD p;
        proj.FromMeters(j.x, j.y, &p);
        p.gpHorizontal =
            origin.gpHorizontal + FloorTo64(int64_t(p.gpHorizontal) - origin.gpHorizontal);
        p.gpVertical = origin.gpVertical + FloorTo64(int64_t(p.gpVertical) - origin.gpVertical);
        l.aPos.push_back(p);
    }
    // Boxes start inside out, so the first junction sets all four sides through min and max.
    l.aBoxNW.assign(nAreas, GEOCOORD(INT32_MAX, INT32_MIN));
    l.aBoxSE.assign(nAreas, GEOCOORD(INT32_MIN, INT32_MAX));
    l.aAreaJuncs.resize(nAreas);
    for (size_t i = 0; i < aJunctions.size(); i++) {
        size_t a = size_t(aJunctions[i].nArea);
        const GEOCOORD& p = l.aPos[i];
        l.aBoxNW[a].gpHorizontal = std::min(l.aBoxNW[a].gpHorizontal, p.gpHorizontal - AREA_MARGIN);
        l.aBoxNW[a].gpVertical = std::max(l.aBoxNW[a].gpVertical, p.gpVertical + AREA_MARGIN);
        l.aBoxSE[a].gpHorizontal = std::max(l.aBoxSE[a].gpHorizontal, p.gpHorizontal + AREA_MARGIN);
        l.aBoxSE[a].gpVertical = std::min(l.aBoxSE[a].gpVertical, p.gpVertical - AREA_MARGIN);
        l.aAreaJuncs[a].push_back(int(i));
    }
    for (size_t a = 0; a < nAreas; a++) {
        if (l.aAreaJuncs[a].empty())
            throw std::runtime_error("an area needs a junction");
        // North to south. The stable sort keeps junctions of equal height in the order they were
        // added, which makes their ids predictable.
        std::stable_sort(l.aAreaJuncs[a].begin(), l.aAreaJuncs[a].end(), [&](int x, int y) {
            return l.aPos[size_t(x)].gpVertical > l.aPos[size_t(y)].gpVertical;
        });
    }
    l.aJuncStored.resize(aJunctions.size());
    for (size_t a = 0; a < nAreas; a++)
        for (size_t k = 0; k < l.aAreaJuncs[a].size(); k++)
            l.aJuncStored[size_t(l.aAreaJuncs[a][k])] = int(k);

    // Areas are numbered level by level, each level in the order of its tree's leaves.
    int nFiles = GetFileCount();
    l.aAreaIndex.assign(nAreas, 0);
    l.aTrees.resize(size_t(nFiles));
    l.aFileNW.assign(size_t(nFiles), GEOCOORD(INT32_MAX, INT32_MIN));
    l.aFileSE.assign(size_t(nFiles), GEOCOORD(INT32_MIN, INT32_MAX));
    for (size_t a = 0; a < nAreas; a++) {
        size_t f = size_t(aAreas[a].nFile);
        l.aFileNW[f].gpHorizontal = std::min(l.aFileNW[f].gpHorizontal, l.aBoxNW[a].gpHorizontal);
        l.aFileNW[f].gpVertical = std::max(l.aFileNW[f].gpVertical, l.aBoxNW[a].gpVertical);
        l.aFileSE[f].gpHorizontal = std::max(l.aFileSE[f].gpHorizontal, l.aBoxSE[a].gpHorizontal);
        l.aFileSE[f].gpVertical = std::min(l.aFileSE[f].gpVertical, l.aBoxSE[a].gpVertical);
    }
    for (int f = 0; f < nFiles; f++) {
        // Two areas at level 0 and one at level 2 get the indexes 1, 2 and 3; the next file starts
        // at 1 again.
        DWORD nNext = 1;
        for (int nLevel = 0; nLevel < TREELEVELS; nLevel++) {
            std::vector<int> aLevel, aOrder;
            for (size_t a = 0; a < nAreas; a++)
                if (aAreas[a].nFile == f && aAreas[a].nLevel == nLevel)
                    aLevel.push_back(int(a));
            // Levels without areas get a tree too, so aTrees[f] can be indexed by level. The
            // levels of a file all split the same file box.
            l.aTrees[size_t(f)].push_back(BuildTree(aLevel, l.aBoxNW, l.aBoxSE,
                                                    l.aFileNW[size_t(f)], l.aFileSE[size_t(f)], 0,
                                                    &aOrder));
            for (int a : aOrder)
                l.aAreaIndex[size_t(a)] = nNext++;
        }
    }

    l.aAreaSegs.resize(nAreas);
    for (size_t s = 0; s < aSegments.size(); s++) {
        const RGSEGMENT& seg = aSegments[s];
        // The ends are checked first because FileOfJunction and HoldingArea look junctions up by
        // them.
        if (seg.nFrom < 0 || seg.nTo < 0 || size_t(seg.nFrom) >= aJunctions.size() ||
            size_t(seg.nTo) >= aJunctions.size() || seg.nFrom == seg.nTo)
            throw std::runtime_error("a segment joins two junctions of the graph");
        if (FileOfJunction(seg.nFrom) != FileOfJunction(seg.nTo))
            throw std::runtime_error("a segment joins junctions of one file");
        if (seg.nCategory < 0 || seg.nCategory > 3)
            throw std::runtime_error("a segment category is 0..3");
        l.aAreaSegs[size_t(HoldingArea(int(s)))].push_back(int(s));
    }
    l.aSegStored.resize(aSegments.size());
    for (size_t a = 0; a < nAreas; a++) {
        // Sorted by category, then by graph order. Changing one segment's category can therefore
        // change the ids of others in its area.
        std::stable_sort(l.aAreaSegs[a].begin(), l.aAreaSegs[a].end(), [&](int x, int y) {
            return aSegments[size_t(x)].nCategory < aSegments[size_t(y)].nCategory;
        });
        for (size_t k = 0; k < l.aAreaSegs[a].size(); k++)
            l.aSegStored[size_t(l.aAreaSegs[a][k])] = int(k);
    }
    // A junction lists its own area's segments in their stored order, then those that other
    // areas hold in graph order.
    l.aSlots.resize(aJunctions.size());
    // Suppose a junction meets segments 4 and 7 of its own area, with categories 2 and 0, and
    // segment 1 held by another area. Its slots are then 7, 4, 1: category decides among its own,
    // and the foreign one follows although its number is lower.
    for (size_t j = 0; j < aJunctions.size(); j++) {
        for (int s : l.aAreaSegs[size_t(aJunctions[j].nArea)])
            if (aSegments[size_t(s)].nFrom == int(j) || aSegments[size_t(s)].nTo == int(j))
                l.aSlots[j].push_back(s);
    }
    for (size_t s = 0; s < aSegments.size(); s++) {
        int nHolder = HoldingArea(int(s));
        for (int j : {aSegments[s].nFrom, aSegments[s].nTo})
            if (aJunctions[size_t(j)].nArea != nHolder)
                l.aSlots[size_t(j)].push_back(int(s));
    }
    return l;
}

DWORD ROADGRAPH::AreaIndex(int nArea) const
{
    return Layout().aAreaIndex.at(size_t(nArea));
}

// The high 16 bits hold the area index and the low 16 the stored place from 0: the third junction
// from the north in area 2 has id 0x20002. An id holds until the graph changes. Each call computes
// a whole Layout, so Ids is the better choice for many.
DWORD ROADGRAPH::JunctionId(int j) const
{
    LAYOUT l = Layout();
    return (l.aAreaIndex[size_t(aJunctions.at(size_t(j)).nArea)] << 16) |
           DWORD(l.aJuncStored[size_t(j)]);
}

DWORD ROADGRAPH::SegmentId(int s) const
{
    LAYOUT l = Layout();
    return (l.aAreaIndex[size_t(HoldingArea(s))] << 16) | DWORD(l.aSegStored.at(size_t(s)));
}

std::vector<int> ROADGRAPH::Connections(int j) const
{
    return Layout().aSlots.at(size_t(j));
}

// The place of segment s in the junction's slots, or -1 when the segment does not meet the
// junction.
int ROADGRAPH::Connection(int j, int s) const
{
    std::vector<int> a = Connections(j);
    auto it = std::find(a.begin(), a.end(), s);
    return it == a.end() ? -1 : int(it - a.begin());
}

// The file is needed as well as the id, because ids repeat between files: area numbers start at 1
// in each. Gives -1 when nothing matches.
int ROADGRAPH::JunctionOf(int nFile, DWORD nId) const
{
    LAYOUT l = Layout();
    for (size_t j = 0; j < aJunctions.size(); j++) {
        int nArea = aJunctions[j].nArea;
        if (aAreas[size_t(nArea)].nFile == nFile &&
            ((l.aAreaIndex[size_t(nArea)] << 16) | DWORD(l.aJuncStored[j])) == nId)
            return int(j);
    }
    return -1;
}

int ROADGRAPH::SegmentOf(int nFile, DWORD nId) const
{
    LAYOUT l = Layout();
    for (size_t s = 0; s < aSegments.size(); s++) {
        int nArea = HoldingArea(int(s));
        if (aAreas[size_t(nArea)].nFile == nFile &&
            ((l.aAreaIndex[size_t(nArea)] << 16) | DWORD(l.aSegStored[s])) == nId)
            return int(s);
    }
    return -1;
}

// One Layout serves the whole answer. The entries follow graph numbering, so entry j describes
// junction j.
ROADGRAPHIDS ROADGRAPH::Ids() const
{
    LAYOUT l = Layout();
    ROADGRAPHIDS ids;
    for (size_t j = 0; j < aJunctions.size(); j++) {
        size_t a = size_t(aJunctions[j].nArea);
        ids.aJunctionFile.push_back(aAreas[a].nFile);
        ids.aJunctionId.push_back((l.aAreaIndex[a] << 16) | DWORD(l.aJuncStored[j]));
    }
    for (size_t s = 0; s < aSegments.size(); s++) {
        size_t a = size_t(HoldingArea(int(s)));
        ids.aSegmentFile.push_back(aAreas[a].nFile);
        ids.aSegmentId.push_back((l.aAreaIndex[a] << 16) | DWORD(l.aSegStored[s]));
    }
    ids.aConnections = l.aSlots;
    return ids;
}

// Compares ids, not graph numbers. Plan makes the same comparison when it decides whether to turn
// a segment's directions.
bool ROADGRAPH::IsStoredReversed(int s) const
{
    const RGSEGMENT& seg = aSegments.at(size_t(s));
    return JunctionId(seg.nFrom) > JunctionId(seg.nTo);
}

GEOCOORD ROADGRAPH::Position(int j) const
{
    return Layout().aPos.at(size_t(j));
}

// The distance the reader computes between two junctions of an area.
static int32_t StraightLength(const AREAPLAN& area, const GEOCOORD& a, const GEOCOORD& b)
{
    GEOPROJ proj;
    // Halving before adding keeps the sum within 32 bits. The origin is the middle of the area's
    // box, so the same two points may measure differently in another area.
    proj.SetOrigin(area.nWest / 2 + area.nEast / 2, area.nNorth / 2 + area.nSouth / 2);
    return proj.Distance(a.gpHorizontal, a.gpVertical, b.gpHorizontal, b.gpVertical);
}

// Fills the plans file by file from a single Layout. It adds the checks that Layout does not make:
// twins, banned turns, road links, manoeuvre records and lengths that are too short.
std::vector<ROADGRAPHFILE> ROADGRAPH::Plan() const
{
    LAYOUT l = Layout();
    int nFiles = GetFileCount();
    std::vector<ROADGRAPHFILE> aFiles(static_cast<size_t>(nFiles));
    auto id = [&](int j) {
        return (l.aAreaIndex[size_t(aJunctions[size_t(j)].nArea)] << 16) |
               DWORD(l.aJuncStored[size_t(j)]);
    };
    auto segId = [&](int s) {
        return (l.aAreaIndex[size_t(HoldingArea(s))] << 16) | DWORD(l.aSegStored[size_t(s)]);
    };
    for (int f = 0; f < nFiles; f++) {
        ROADGRAPHFILE& file = aFiles[size_t(f)];
        MAPPLAN& map = file.map;
        ROADMAPPLAN& roads = file.roads;
        map.nMapId = DWORD(0x400 * (f + 1));
        GEOCOORD nw = l.aFileNW[size_t(f)], se = l.aFileSE[size_t(f)];
        // The box is still inside out when no area belongs to this file number.
        if (nw.gpHorizontal > se.gpHorizontal)
            throw std::runtime_error("a file needs an area");
        map.aBox[0] = map.aRect[0] = nw.gpHorizontal;
        map.aBox[1] = map.aRect[1] = nw.gpVertical;
        map.aBox[2] = map.aRect[2] = se.gpHorizontal;
        map.aBox[3] = map.aRect[3] = se.gpVertical;

        std::vector<int> aFileAreas;
        for (size_t a = 0; a < aAreas.size(); a++)
            if (aAreas[a].nFile == f)
                aFileAreas.push_back(int(a));
        // Running totals: 2 areas at level 0, none at level 1 and 3 at level 2 give the ends 2, 2,
        // 5.
        for (int nLevel = 0; nLevel < TREELEVELS; nLevel++) {
            WORD nEnd = 0;
            for (int a : aFileAreas)
                nEnd = WORD(nEnd + (aAreas[size_t(a)].nLevel <= nLevel ? 1 : 0));
            roads.helper.anLevelEnd[nLevel] = nEnd;
        }
        // First and count come from neighbouring level ends: with ends 2, 2, 5, level 2 gets first
        // 2 and count 3. This fits the trees because Layout numbered the areas level by level in
        // leaf order.
        for (int nLevel = 0; nLevel < TREE_BLOCKS; nLevel++) {
            DWORD nFirst = nLevel == 0 ? 0 : roads.helper.anLevelEnd[nLevel - 1];
            DWORD nCount = roads.helper.anLevelEnd[nLevel] - nFirst;
            roads.aTreeBlocks.push_back(WriteAreaTreeBlock(nFirst, nCount, nw, se,
                                                           l.aTrees[size_t(f)][size_t(nLevel)],
                                                           BitWidth(TREE_BLOCKS)));
        }

        // Rules: one per distinct kind of junction and segment.
        std::map<std::tuple<BYTE, BYTE, WORD>, int> juncRules;
        // Gives the index of the junction's rule, adding the rule on first use. The key holds the
        // fields that vary between rules, so a new varying field has to join the key as well, or
        // unlike junctions would share a rule.
        auto juncRule = [&](int j) {
            const RGJUNCTION& junc = aJunctions[size_t(j)];
            WORD nConnected = WORD(l.aSlots[size_t(j)].size());
            // Bit 0 marks a border junction and bit 1 a twin; BitWidth of the slot count goes in
            // from bit 3 up.
            BYTE nFlags = BYTE((BitWidth(nConnected) << 3) | (junc.nBorderId ? 1 : 0) |
                               (junc.nTwin >= 0 ? 2 : 0));
            auto key = std::make_tuple(nFlags, BYTE(junc.aBanned.size()), nConnected);
            auto it = juncRules.find(key);
            if (it != juncRules.end())
                return it->second;
            roads.helper.aJuncRules.push_back(
                JUNCRULE{nFlags, 5, BYTE(junc.aBanned.size()), nConnected});
            return juncRules[key] = int(roads.helper.aJuncRules.size()) - 1;
        };
        std::map<std::tuple<int, DWORD, int, BYTE, int>, int> segRules;
        auto segRule = [&](int nTable, const RGSEGMENT& s, BYTE nFlags) {
            // The table belongs to the key because the returned index counts within one table:
            // equal segments of another level or category need a rule of their own there.
            auto key = std::make_tuple(nTable, s.nRestrictions & 0x3FF, s.nSpeed, nFlags, s.nFow);
            auto it = segRules.find(key);
            if (it != segRules.end())
                return it->second;
            SEGRULE rule = {};
            rule.nRestrictions = s.nRestrictions & 0x3FF;
            rule.Num_SpeedLimit = rule.nSpeedLimitReal = rule.nSpeedLimitOriginal =
                int16_t(s.nSpeed);
            rule.nFlags = nFlags;
            rule.FOW = BYTE(s.nFow & 31);
            roads.helper.aSegRules[nTable].push_back(rule);
            return segRules[key] = int(roads.helper.aSegRules[nTable].size()) - 1;
        };

        std::vector<std::u16string> aNames, aSettlements; // the file's name tables
        // The list of file details may be shorter than the number of files; a file without an
        // entry keeps the plan's defaults.
        if (size_t(f) < aFileInfo.size()) {
            const RGFILE& rf = aFileInfo[size_t(f)];
            snprintf(map.szCountry, sizeof map.szCountry, "%s", rf.sCountry.c_str());
            if (rf.bLeftHand)
                map.nFlags |= MAP_FLAG_LEFT;
            roads.helper.aStreetTypes = rf.aStreetTypes;
        }
        // Areas are visited in graph order, which may differ from their stored index, so nArea
        // carries the index along.
        for (int a : aFileAreas) {
            AREAPLAN area;
            area.nArea = l.aAreaIndex[size_t(a)];
            // One area with bTraffic set is enough to change the version of the whole map.
            if (aAreas[size_t(a)].bTraffic) {
                area.bHasTMC = 1;
                map.nVersion = 101;
            }
            area.nWest = l.aBoxNW[size_t(a)].gpHorizontal;
            area.nNorth = l.aBoxNW[size_t(a)].gpVertical;
            area.nEast = l.aBoxSE[size_t(a)].gpHorizontal;
            area.nSouth = l.aBoxSE[size_t(a)].gpVertical;
            int nLevel = aAreas[size_t(a)].nLevel;
            for (int j : l.aAreaJuncs[size_t(a)]) {
                const RGJUNCTION& junc = aJunctions[size_t(j)];
                AREAJUNCPLAN p;
                p.x = l.aPos[size_t(j)].gpHorizontal;
                p.y = l.aPos[size_t(j)].gpVertical;
                p.nRule = juncRule(j);
                if (junc.nTwin >= 0) {
                    // The twin is stored as an id without a file number, so it has to lie in the
                    // same file.
                    if (FileOfJunction(junc.nTwin) != f ||
                        aJunctions.at(size_t(junc.nTwin)).nTwin != j)
                        throw std::runtime_error("R2 twins name each other in one file");
                    p.R2Pair = id(junc.nTwin);
                }
                const std::vector<int>& slots = l.aSlots[size_t(j)];
                // Segment numbers become places in the junction's slots, one byte each. With slots
                // 7, 4, 1 a ban from 4 to 1 is stored as 1, 2.
                for (const std::pair<int, int>& ban : junc.aBanned) {
                    auto from = std::find(slots.begin(), slots.end(), ban.first);
                    auto to = std::find(slots.begin(), slots.end(), ban.second);
                    if (from == slots.end() || to == slots.end())
                        throw std::runtime_error("a banned turn names a segment elsewhere");
                    p.aProhibited.push_back({BYTE(from - slots.begin()), BYTE(to - slots.begin())});
                }
                if (junc.nBorderId)
                    roads.aBorderJunctions.push_back({id(j), junc.nBorderId, p.x, p.y, 0});
                area.aJunctions.push_back(p);
            }
            for (int s : l.aAreaSegs[size_t(a)]) {
                const RGSEGMENT& seg = aSegments[size_t(s)];
                AREASEGPLAN p;
                p.nCategory = seg.nCategory;
                p.nFrom = id(seg.nFrom);
                p.nTo = id(seg.nTo);
                // Roads count from 1 in a segment, where 0 means none, but from 0 in the id: road
                // 5 of area 3 gives 0x30004.
                if (seg.nRoad > 0)
                    p.nRoadId = (area.nArea << 16) | DWORD(seg.nRoad - 1);
                // A stored segment runs from its end with the lower id: the reader measures
                // it that way, and its driving directions are seen from there.
                bool bReversed = p.nFrom > p.nTo;
                GEOCOORD pa = l.aPos[size_t(bReversed ? seg.nTo : seg.nFrom)];
                GEOCOORD pb = l.aPos[size_t(bReversed ? seg.nFrom : seg.nTo)];
                bool bLocal = aJunctions[size_t(seg.nFrom)].nArea == a &&
                              aJunctions[size_t(seg.nTo)].nArea == a;
                // The curved bit follows from the lengths further down, so the caller's value is
                // dropped.
                BYTE nFlags = BYTE(seg.nFlags & ~SEGFLAG_CURVED);
                // Seen from the other end the directions change places: a road open forward only
                // becomes one open backward only. The remaining flags stay.
                if (bReversed)
                    nFlags = BYTE((nFlags & ~(SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD)) |
                                  (seg.nFlags & SEGFLAG_OPEN_FORWARD ? SEGFLAG_OPEN_BACKWARD : 0) |
                                  (seg.nFlags & SEGFLAG_OPEN_BACKWARD ? SEGFLAG_OPEN_FORWARD : 0));
                // From level 4 up, and for a segment between two areas, the whole length is
                // stored, rounded up to an even number: 101 becomes 102. An unset length is
                // measured here.
                if (nLevel >= 4 || !bLocal) {
                    int32_t n = seg.nLength >= 0 ? seg.nLength : StraightLength(area, pa, pb);
                    p.nLength = n + (n & 1);
                } else if (seg.nLength >= 0) {
                    // Inside an area below level 4 the straight distance is left to the reader,
                    // and the plan carries half of the excess, rounded up: 125 over a straight 100
                    // gives (25 + 1) / 2 = 13. A length equal to the straight one, or unset, adds
                    // nothing.
                    int32_t nStraight = StraightLength(area, pa, pb);
                    if (seg.nLength < nStraight)
                        throw std::runtime_error("a segment is shorter than its ends lie apart");
                    if (seg.nLength > nStraight) {
                        nFlags |= SEGFLAG_CURVED;
                        p.nCurveExtra = DWORD(seg.nLength - nStraight + 1) / 2;
                    }
                }
                // This has to wait until the flags are final, as the turned directions and the
                // curved bit are part of the rule. Level 2 with category 3 uses table 4 * 2 + 3 =
                // 11.
                p.nRule = segRule(4 * nLevel + seg.nCategory, seg, nFlags);
                area.aSegments.push_back(p);
                std::vector<std::pair<int32_t, int32_t>> aShape;
                GEOPROJ proj;
                proj.SetOrigin(origin.gpHorizontal, origin.gpVertical);
                for (const auto& pt : seg.aShape) {
                    GEOCOORD c = GridPosition(proj, origin, pt.first, pt.second);
                    aShape.push_back({c.gpHorizontal, c.gpVertical});
                }
                // Added even when empty, so that shape k belongs to segment k of the area.
                area.gfx.aShapes.push_back(aShape);
            }
            PlanRoadsAndNotes(a, l, &area, &aNames, &aSettlements);
            // Lists segments that end in this area but are held by another, with the junction at
            // their far end. Going in graph order matches the tail of the slots built by Layout.
            // The holder owns one end, so at most one end can lie here.
            for (size_t s = 0; s < aSegments.size(); s++) {
                if (HoldingArea(int(s)) == a)
                    continue;
                for (int j : {aSegments[s].nFrom, aSegments[s].nTo}) {
                    int nOther = j == aSegments[s].nFrom ? aSegments[s].nTo : aSegments[s].nFrom;
                    if (aJunctions[size_t(j)].nArea == a)
                        area.aForeign.push_back(
                            {l.aJuncStored[size_t(j)], segId(int(s)), id(nOther)});
                }
            }
            roads.aAreas.push_back(area);
        }
        // The names are shared by the areas of the file, so the tables wait until the last area
        // has added its own.
        if (!aNames.empty())
            map.aTables[0].aPages = MakeTextPages(aNames);
        std::vector<SETTLEMENTENTRY> aPlaces;
        for (const std::u16string& sPlace : aSettlements)
            aPlaces.push_back({sPlace, 1, 0, 0});
        if (!aPlaces.empty())
            map.aTables[2].aPages = MakeSettlementPages(aPlaces);
        // Areas were visited in graph order, so the collected ids are not yet in ascending order.
        std::sort(roads.aBorderJunctions.begin(), roads.aBorderJunctions.end(),
                  [](const BORDERJUNCTION& x, const BORDERJUNCTION& y) {
                      return x.nLocalId < y.nLocalId;
                  });
    }
    return aFiles;
}

// Adds one area's roads and manoeuvre records to its plan. The two name lists belong to the file
// and grow from area to area; new names go to the end, so keys handed out for earlier areas stay
// right.
void ROADGRAPH::PlanRoadsAndNotes(int a, const LAYOUT& l, AREAPLAN* pArea,
                                  std::vector<std::u16string>* pNames,
                                  std::vector<std::u16string>* pSettlements) const
{
    const RGAREA& rg = aAreas[size_t(a)];
    // Keys count from 1, leaving 0 for an empty name. A name met before gets its first key again:
    // "A", "B", "A" give 1, 2, 1.
    auto key = [&](const std::u16string& sName) -> DWORD {
        if (sName.empty())
            return 0;
        auto it = std::find(pNames->begin(), pNames->end(), sName);
        if (it == pNames->end())
            it = pNames->insert(pNames->end(), sName);
        return DWORD(it - pNames->begin()) + 1;
    };
    for (size_t r = 0; r < rg.aRoads.size(); r++) {
        const RGROAD& road = rg.aRoads[r];
        GFXROADPLAN p;
        for (int k = 0; k < 3; k++)
            p.anNameKey[k] = key(road.asNames[k]);
        p.nStreetType = road.nStreetType;
        p.bBase = road.bBase;
        for (const std::u16string& sPlace : road.asSettlements) {
            auto it = std::find(pSettlements->begin(), pSettlements->end(), sPlace);
            if (it == pSettlements->end())
                it = pSettlements->insert(pSettlements->end(), sPlace);
            p.aSettlements.push_back(DWORD(it - pSettlements->begin()) + 1);
        }
        // A negative nLinkArea means no link. nLinkArea is a graph number and becomes a stored
        // index here; as indexes count per file, the link has to stay within one file. Road
        // numbers again go from 1-based to 0-based.
        if (road.nLinkArea >= 0) {
            if (road.nLinkRoad < 1)
                throw std::runtime_error("a road link names road 1 or later");
            p.nLink = (l.aAreaIndex.at(size_t(road.nLinkArea)) << 16) | DWORD(road.nLinkRoad - 1);
        }
        // Anchored at a junction of this area that one of the road's segments meets.
        for (size_t s = 0; s < aSegments.size(); s++) {
            // The first matching segment in graph order wins. It must be held by this area and
            // start in it, so that aJuncStored gives a place in this area. Without a match nAnchor
            // keeps its default.
            if (HoldingArea(int(s)) == a && aSegments[s].nRoad == int(r) + 1 &&
                aJunctions[size_t(aSegments[s].nFrom)].nArea == a) {
                p.nAnchor = l.aJuncStored[size_t(aSegments[s].nFrom)];
                break;
            }
        }
        pArea->gfx.aRoads.push_back(p);
    }
    for (int j : l.aAreaJuncs[size_t(a)]) {
        const std::vector<int>& slots = l.aSlots[size_t(j)];
        for (const RGNOTE& n : aJunctions[size_t(j)].aNotes) {
            // As with banned turns, segment numbers become places in the slots, so both segments
            // must meet this junction.
            auto from = std::find(slots.begin(), slots.end(), n.nFrom);
            auto to = std::find(slots.begin(), slots.end(), n.nTo);
            if (from == slots.end() || to == slots.end())
                throw std::runtime_error("a manoeuvre record names a segment elsewhere");
            JUNCNOTEPLAN p;
            p.nJunction = l.aJuncStored[size_t(j)];
            p.nFrom = BYTE(from - slots.begin());
            p.nTo = BYTE(to - slots.begin());
            p.nCode = BYTE(n.nCode);
            pArea->ext.aNotes.push_back(p);
        }
    }
}

// Entry f holds the bytes of file f.
std::vector<MAPBYTES> ROADGRAPH::Write() const
{
    std::vector<MAPBYTES> aBytes;
    for (const ROADGRAPHFILE& file : Plan())
        aBytes.push_back(WriteRoadMap(file.map, file.roads));
    return aBytes;
}

// Lays junctions on a jittered grid, groups them into square areas, links neighbours to the east
// and south, then sets curved lengths and banned turns. The same plan gives the same graph,
// because the numbers are drawn in a fixed order; an extra draw in the middle changes what follows
// it.
ROADGRAPH RandomRoadGraph(const RANDOMGRAPHPLAN& plan)
{
    std::mt19937 rng(plan.nSeed);
    // Takes the remainder directly, since the standard fixes the output of mt19937 but not that of
    // its distributions. n must not be 0, so the plan's lists of levels, speeds and FOW values
    // need an entry.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto chance = [&](int nPercent) { return pick(100) < nPercent; };
    ROADGRAPH g;
    // Rounded up, so a partly filled area at the edge counts: 10 rows with a side of 4 give (10 +
    // 3) / 4 = 3.
    int nAreaRows = (plan.nRows + plan.nAreaSide - 1) / plan.nAreaSide;
    int nAreaCols = (plan.nCols + plan.nAreaSide - 1) / plan.nAreaSide;
    for (int a = 0; a < nAreaRows * nAreaCols; a++)
        g.AddArea(plan.aLevels[size_t(pick(int(plan.aLevels.size())))]);
    std::vector<int> aAt(size_t(plan.nRows * plan.nCols));
    // A junction moves by less than a quarter step, which keeps neighbours apart: with a step of
    // 100 the shift is 0..24, leaving at least 76. The lower bound of 1 keeps pick from dividing
    // by 0 at tiny steps.
    int32_t nJitter = std::max(1, plan.nStep / 4);
    for (int r = 0; r < plan.nRows; r++) {
        for (int c = 0; c < plan.nCols; c++) {
            // With a side of 4 and 3 area columns, row 5 and column 9 fall into area 5 / 4 * 3 + 9
            // / 4 = 5.
            int nArea = r / plan.nAreaSide * nAreaCols + c / plan.nAreaSide;
            int32_t x = c * plan.nStep + pick(nJitter), y = -r * plan.nStep - pick(nJitter);
            aAt[size_t(r * plan.nCols + c)] = g.AddJunction(nArea, x, y);
        }
    }
    auto link = [&](int a, int b) {
        if (!chance(plan.nLinkPercent))
            return;
        RGSEGMENT s;
        // Half of the segments run the other way. As the start's area holds a segment by default,
        // this also varies which of two areas holds it.
        bool bSwap = chance(50);
        s.nFrom = bSwap ? b : a;
        s.nTo = bSwap ? a : b;
        s.nSpeed = plan.aSpeeds[size_t(pick(int(plan.aSpeeds.size())))];
        s.nFow = plan.aFows[size_t(pick(int(plan.aFows.size())))];
        s.nCategory = pick(4);
        // This assigns the flags, so it has to come before the toll and U-turn bits are added.
        if (chance(plan.nOneWayPercent))
            s.nFlags = chance(50) ? SEGFLAG_OPEN_FORWARD : SEGFLAG_OPEN_BACKWARD;
        if (chance(plan.nTollPercent))
            s.nFlags |= SEGFLAG_TOLL;
        if (chance(30))
            s.nFlags |= SEGFLAG_UTURN;
        // One of ten bits, matching the 0x3FF mask that Plan applies.
        if (chance(plan.nRestrictedPercent))
            s.nRestrictions = 1u << pick(10);
        // A marker for the loop below. It must not stay, since Plan treats a negative length as
        // unset and would make the segment straight.
        if (chance(25))
            s.nLength = -2; // curved: set once the positions are known
        g.AddSegment(s);
    };
    for (int r = 0; r < plan.nRows; r++) {
        for (int c = 0; c < plan.nCols; c++) {
            int a = aAt[size_t(r * plan.nCols + c)];
            if (c + 1 < plan.nCols)
                link(a, aAt[size_t(r * plan.nCols + c + 1)]);
            if (r + 1 < plan.nRows)
                link(a, aAt[size_t((r + 1) * plan.nCols + c)]);
        }
    }
    // Curved segments are a fifth longer than their ends lie apart.
    for (RGSEGMENT& s : g.aSegments) {
        if (s.nLength != -2)
            continue;
        const RGJUNCTION &a = g.aJunctions[size_t(s.nFrom)], &b = g.aJunctions[size_t(s.nTo)];
        int32_t dx = a.x - b.x, dy = a.y - b.y;
        int32_t d = int32_t(std::sqrt(double(dx) * dx + double(dy) * dy));
        // A distance of 100 gives 100 + 20 + 20 = 140. The length has to stay above the straight
        // distance, or Plan throws for a segment inside one area.
        s.nLength = d + d / 5 + 20;
    }
    // Banned turns between two segments of a junction.
    for (size_t j = 0; j < g.aJunctions.size(); j++) {
        std::vector<int> aMeeting;
        for (size_t s = 0; s < g.aSegments.size(); s++)
            if (g.aSegments[s].nFrom == int(j) || g.aSegments[s].nTo == int(j))
                aMeeting.push_back(int(s));
        // The two picks may hit the same segment, and then no turn is banned, so fewer junctions
        // than nBannedPercent end up with one.
        if (aMeeting.size() >= 2 && chance(plan.nBannedPercent)) {
            int x = aMeeting[size_t(pick(int(aMeeting.size())))];
            int y = aMeeting[size_t(pick(int(aMeeting.size())))];
            if (x != y)
                g.Ban(int(j), x, y);
        }
    }
    return g;
}

// Gives the ends of main roads, those held by areas of level 0 or 1, a twin in a new area of level
// 4 or 5, and copies the roads and their banned turns between the twins. Call it once per graph: a
// second call would pair the junctions anew, and Plan would reject the first twins. Take ids
// afterwards, as areas are added.
void AddR2Level(ROADGRAPH* pGraph)
{
    ROADGRAPH& g = *pGraph;
    // Counted before anything is added, so the loops below cover the original junctions and
    // segments and not the copies.
    const size_t nJunctions = g.aJunctions.size(), nSegments = g.aSegments.size();
    auto isMain = [&](size_t s) { return g.aAreas[size_t(g.HoldingArea(int(s)))].nLevel <= 1; };
    std::vector<int> aTwin(nJunctions, -1);
    for (size_t s = 0; s < nSegments; s++) {
        if (!isMain(s))
            continue;
        const RGSEGMENT& seg = g.aSegments[s];
        int nHolder = g.HoldingArea(int(s));
        // With its ends in two areas, a main road stores its whole length in Plan, as its copy
        // does at level 4 and up, so the two get equal lengths.
        if (g.aJunctions[size_t(seg.nFrom)].nArea == nHolder &&
            g.aJunctions[size_t(seg.nTo)].nArea == nHolder)
            throw std::runtime_error("a main road under the R2 level joins two areas");
        for (int j : {seg.nFrom, seg.nTo}) {
            if (aTwin[size_t(j)] >= 0)
                continue;
            const RGJUNCTION& junc = g.aJunctions[size_t(j)];
            int nLevel = g.aAreas[size_t(junc.nArea)].nLevel;
            // Each twin gets an area of its own, at level 5 when the junction's area is level 1
            // and at level 4 otherwise. A junction shared by several main roads gets one twin.
            int nArea = g.AddArea(4 + (nLevel == 1 ? 1 : 0), g.aAreas[size_t(junc.nArea)].nFile);
            aTwin[size_t(j)] = g.AddJunction(nArea, junc.x, junc.y);
            g.Twin(j, aTwin[size_t(j)]);
        }
    }
    // The copies in the roads' order, each held by its start's twin as the road is held by
    // its start's area: the twins then list them as the junctions list the roads.
    std::vector<int> aCopy(nSegments, -1);
    for (size_t s = 0; s < nSegments; s++) {
        if (!isMain(s))
            continue;
        RGSEGMENT& road = g.aSegments[s];
        // Writes the length into the original road before it is copied, so both carry the same
        // number. Ends 300 and 400 apart along the two axes give 500.
        if (road.nLength < 0) {
            // The map would measure the two in their own areas' projections.
            const RGJUNCTION &a = g.aJunctions[size_t(road.nFrom)],
                             &b = g.aJunctions[size_t(road.nTo)];
            road.nLength = int32_t(std::lround(std::hypot(double(a.x - b.x), double(a.y - b.y))));
        }
        // A copy by value is needed, because AddSegment may move the list that the road reference
        // points into.
        RGSEGMENT copy = road;
        if (copy.nArea >= 0 && copy.nArea != g.aJunctions[size_t(copy.nFrom)].nArea)
            throw std::runtime_error("a main road under the R2 level is held by its start");
        copy.nFrom = aTwin[size_t(copy.nFrom)];
        copy.nTo = aTwin[size_t(copy.nTo)];
        // Back to the default holder, the area of the start's twin, since the old area holds
        // neither of the new ends. Road numbers count within an area, and the new one has no
        // roads, hence nRoad 0.
        copy.nArea = -1;
        copy.nRoad = 0;
        aCopy[s] = g.AddSegment(copy);
    }
    for (size_t j = 0; j < nJunctions; j++) {
        if (aTwin[j] < 0)
            continue;
        // A ban is carried over when both of its segments were copied; the twin does not meet the
        // others, and Plan would throw for them.
        for (const std::pair<int, int>& ban : g.aJunctions[j].aBanned)
            if (aCopy[size_t(ban.first)] >= 0 && aCopy[size_t(ban.second)] >= 0)
                g.Ban(aTwin[j], aCopy[size_t(ban.first)], aCopy[size_t(ban.second)]);
    }
}
