#include "tools/mapwriter/gridmap.h"

#include "gpslib/geodb/areaext.h"

#include <algorithm>
#include <stdexcept>

static JUNCRULE GridJunc(int nConnected)
{
    return JUNCRULE{BYTE(BitWidth(DWORD(nConnected)) << 3), 5, 0, WORD(nConnected)};
}

static SEGRULE GridSeg(bool bCurved)
{
    SEGRULE rule = {};
    rule.FOW = 3;
    rule.nFlags = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD | (bCurved ? SEGFLAG_CURVED : 0);
    rule.Num_SpeedLimit = rule.nSpeedLimitOriginal = 50;
    return rule;
}

static int32_t Step(const GRIDMAPPLAN& s)
{
    return s.nAreaSize / s.k / 64 * 64;
}

static int32_t Margin(const GRIDMAPPLAN& s)
{
    return Step(s) / 2 / 64 * 64;
}

DWORD GRIDMAP::AreaOf(int nRow, int nCol) const
{
    return aAreaAt.at(size_t(nRow / plan.k * plan.nCols + nCol / plan.k));
}

DWORD GRIDMAP::JunctionId(int nRow, int nCol) const
{
    return (AreaOf(nRow, nCol) << 16) | DWORD(nRow % plan.k * plan.k + nCol % plan.k);
}

GEOCOORD GRIDMAP::Position(int nRow, int nCol) const
{
    int32_t x =
        plan.nWest + nCol / plan.k * plan.nAreaSize + Margin(plan) + nCol % plan.k * Step(plan);
    int32_t y =
        plan.nNorth - nRow / plan.k * plan.nAreaSize - Margin(plan) - nRow % plan.k * Step(plan);
    return GEOCOORD(x, y);
}

// Splits the cells [c0, c1) x [r0, r1) until one is left; leaves take area numbers in order.
static TREENODEPLAN GridTree(GRIDMAP& g, int c0, int c1, int r0, int r1, DWORD* pNext)
{
    TREENODEPLAN node;
    if (c1 - c0 == 1 && r1 - r0 == 1) {
        DWORD nArea = ++*pNext;
        g.aAreaAt[size_t(r0 * g.plan.nCols + c0)] = nArea;
        int32_t w = g.plan.nWest + c0 * g.plan.nAreaSize, n = g.plan.nNorth - r0 * g.plan.nAreaSize;
        node.bArea = true;
        node.boxNW = GEOCOORD(w, n);
        node.boxSE = GEOCOORD(w + g.plan.nAreaSize, n - g.plan.nAreaSize);
        return node;
    }
    if (c1 - c0 >= r1 - r0) {
        int cm = (c0 + c1) / 2;
        node.nType = 1; // west, east
        node.aChildren = {GridTree(g, c0, cm, r0, r1, pNext), GridTree(g, cm, c1, r0, r1, pNext)};
    } else {
        int rm = (r0 + r1) / 2;
        node.nType = 0; // north, south
        node.aChildren = {GridTree(g, c0, c1, r0, rm, pNext), GridTree(g, c0, c1, rm, r1, pNext)};
    }
    return node;
}

GRIDMAP BuildGridMap(const GRIDMAPPLAN& plan)
{
    if (plan.k < 2 || plan.nCols < 1 || plan.nRows < 1)
        throw std::runtime_error("a grid needs two junctions a side and one area");
    MapWriterInitMathTables();
    GRIDMAP g;
    g.plan = plan;
    g.nJunctionRows = plan.nRows * plan.k;
    g.nJunctionCols = plan.nCols * plan.k;
    int nAreas = plan.nCols * plan.nRows;
    g.aAreaAt.resize(size_t(nAreas));
    DWORD nNext = 0;
    GEOCOORD mapNW(plan.nWest, plan.nNorth);
    GEOCOORD mapSE(plan.nWest + plan.nCols * plan.nAreaSize,
                   plan.nNorth - plan.nRows * plan.nAreaSize);
    TREENODEPLAN root = GridTree(g, 0, plan.nCols, 0, plan.nRows, &nNext);

    MAPPLAN& map = g.map;
    map.aBox[0] = map.aRect[0] = mapNW.gpHorizontal;
    map.aBox[1] = map.aRect[1] = mapNW.gpVertical;
    map.aBox[2] = map.aRect[2] = mapSE.gpHorizontal;
    map.aBox[3] = map.aRect[3] = mapSE.gpVertical;
    std::vector<std::u16string> aNames;
    for (int i = 1; i < 1000 + g.nJunctionCols; i++) {
        std::string s =
            (i < 1000 ? "Row " + std::to_string(i - 1) : "Column " + std::to_string(i - 1000));
        aNames.push_back(std::u16string(s.begin(), s.end()));
    }
    map.aTables[0].aPages = MakeTextPages(aNames);

    ROADMAPPLAN& roads = g.roads;
    if (plan.nTreeLevel < 0 || plan.nTreeLevel >= TREELEVELS)
        throw std::runtime_error("a grid's tree level is 0 to 7");
    for (int l = 0; l < TREELEVELS; l++)
        roads.helper.anLevelEnd[l] = l < plan.nTreeLevel ? 0 : WORD(nAreas);
    for (int n = 0; n <= 4; n++)
        roads.helper.aJuncRules.push_back(GridJunc(n));
    for (int t = 0; t < SEGRULE_TABLES; t++)
        roads.helper.aSegRules[t] = {GridSeg(false), GridSeg(true)};
    roads.helper.aStreetTypes = {u"Street", u"Avenue"};
    int nTreeBits = BitWidth(8);
    for (int b = 0; b < TREELEVELS; b++)
        roads.aTreeBlocks.push_back(
            b == plan.nTreeLevel
                ? WriteAreaTreeBlock(0, DWORD(nAreas), mapNW, mapSE, root, nTreeBits)
                : WriteAreaTreeBlock(0, 0, mapNW, mapSE, TREENODEPLAN(), nTreeBits));

    const int k = plan.k;
    for (int ar = 0; ar < plan.nRows; ar++) {
        for (int ac = 0; ac < plan.nCols; ac++) {
            AREAPLAN a;
            a.nArea = g.aAreaAt[size_t(ar * plan.nCols + ac)];
            DWORD nBase = a.nArea << 16;
            a.nWest = plan.nWest + ac * plan.nAreaSize;
            a.nNorth = plan.nNorth - ar * plan.nAreaSize;
            a.nEast = a.nWest + plan.nAreaSize;
            a.nSouth = a.nNorth - plan.nAreaSize;
            GEOPROJ proj;
            proj.SetOrigin(a.nWest / 2 + a.nEast / 2, a.nNorth / 2 + a.nSouth / 2);
            for (int r = 0; r < k; r++) {
                for (int c = 0; c < k; c++) {
                    GEOCOORD p = g.Position(ar * k + r, ac * k + c);
                    int nConnected = (c > 0) + (c < k - 1) + (r > 0) + (r < k - 1);
                    a.aJunctions.push_back({p.gpHorizontal, p.gpVertical, 0, nConnected, 0, {}});
                }
            }
            auto id = [&](int r, int c) { return nBase | DWORD(r * k + c); };
            for (int r = 0; r < k; r++) {
                for (int c = 0; c + 1 < k; c++) {
                    int gr = ar * k + r, gc = ac * k + c;
                    bool bCurved = (gr + gc) % 2 == 0;
                    AREASEGPLAN s;
                    s.nRule = bCurved ? 1 : 0;
                    s.nFrom = id(r, c), s.nTo = id(r, c + 1);
                    s.nRoadId = nBase | DWORD(r);
                    std::vector<std::pair<int32_t, int32_t>> aShape;
                    if (bCurved) {
                        GEOCOORD p = g.Position(gr, gc), q = g.Position(gr, gc + 1);
                        int32_t mx =
                            p.gpHorizontal + (q.gpHorizontal - p.gpHorizontal) / 2 / 64 * 64;
                        int32_t my = p.gpVertical + plan.nBend;
                        aShape.push_back({mx, my});
                        int32_t nStraight = proj.Distance(p.gpHorizontal, p.gpVertical,
                                                          q.gpHorizontal, q.gpVertical);
                        int32_t nBent = proj.Distance(p.gpHorizontal, p.gpVertical, mx, my) +
                                        proj.Distance(mx, my, q.gpHorizontal, q.gpVertical);
                        s.nCurveExtra = DWORD(std::max(0, (nBent - nStraight) / 2));
                    }
                    a.aSegments.push_back(s);
                    a.gfx.aShapes.push_back(aShape);
                    HOUSESIDEPLAN left, right;
                    left.nType = HOUSE_ODD, left.nFirst = 10 * gc + 1, left.nLast = 10 * gc + 9;
                    right.nType = HOUSE_EVEN, right.nFirst = 10 * gc + 2,
                    right.nLast = 10 * gc + 10;
                    a.ext.aSides.push_back({left, right});
                }
            }
            for (int c = 0; c < k; c++) {
                for (int r = 0; r + 1 < k; r++) {
                    int gr = ar * k + r;
                    AREASEGPLAN s;
                    s.nFrom = id(r, c), s.nTo = id(r + 1, c);
                    s.nRoadId = nBase | DWORD(k + c);
                    a.aSegments.push_back(s);
                    a.gfx.aShapes.push_back({});
                    HOUSESIDEPLAN left;
                    left.nType = HOUSE_ALL, left.nFirst = 10 * gr + 1, left.nLast = 10 * gr + 9;
                    a.ext.aSides.push_back({left, HOUSESIDEPLAN()});
                }
            }
            for (int r = 0; r < k; r++) {
                GFXROADPLAN road;
                road.anNameKey[0] = DWORD(1 + ar * k + r);
                road.nStreetType = 1;
                road.nAnchor = r * k;
                road.bBase = ac == 0;
                if (road.bBase)
                    road.aSettlements = {1}, road.aPostcodes = {1};
                if (plan.nCols > 1)
                    road.nLink =
                        (g.aAreaAt[size_t(ar * plan.nCols + (ac + 1) % plan.nCols)] << 16) |
                        DWORD(r);
                a.gfx.aRoads.push_back(road);
            }
            for (int c = 0; c < k; c++) {
                GFXROADPLAN road;
                road.anNameKey[0] = DWORD(1000 + ac * k + c);
                road.nStreetType = 2;
                road.nAnchor = c;
                road.bBase = ar == 0;
                if (road.bBase)
                    road.aSettlements = {1}, road.aPostcodes = {1};
                if (plan.nRows > 1)
                    road.nLink =
                        (g.aAreaAt[size_t((ar + 1) % plan.nRows * plan.nCols + ac)] << 16) |
                        DWORD(k + c);
                a.gfx.aRoads.push_back(road);
            }
            for (int i = 0; i < plan.nPoisPerArea; i++) {
                GFXPOIPLAN poi;
                GEOCOORD p = g.Position(ar * k + i / k % k, ac * k + i % k);
                poi.x = p.gpHorizontal, poi.y = p.gpVertical;
                poi.nGroup = WORD(1 + i % 3), poi.nSubGroup = WORD(i % 4);
                poi.nSettlement = 1, poi.nPostcode = 1;
                a.gfx.aPois.push_back(poi);
            }
            if (plan.nTreeLevel >= 4) {
                // Areas of the upper levels store their lengths: the junctions' distance and
                // the bend, even.
                for (AREASEGPLAN& s : a.aSegments) {
                    const AREAJUNCPLAN& from = a.aJunctions[s.nFrom & 0xFFFF];
                    const AREAJUNCPLAN& to = a.aJunctions[s.nTo & 0xFFFF];
                    int32_t n =
                        proj.Distance(from.x, from.y, to.x, to.y) + 2 * int32_t(s.nCurveExtra);
                    s.nLength = n & ~1;
                }
            }
            roads.aAreas.push_back(a);
        }
    }
    return g;
}
