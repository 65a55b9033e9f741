// The polygon road renderer over writer-built junction sites: a crossing, a T, five and nine
// roads at one junction, dead ends, a bridge on raised junctions and a segment whose far end is
// never visited. What is collected (junction and segment records, their ends and states), what
// is drawn as recorded commands (junction polygons, bands, side lines and caps, their colours and
// buffers), the junction corners, the in-view margin, the outline buffer's growth and the 3D
// collection's far rows.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/roadlevel_polygon.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/roadmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace
{

const int32_t CX = 64 * 2000, CY = 64 * 4000; // the map's middle
const int32_t U = 1280;                       // about 17 metres

enum SITE {
    SITE_CROSSING = 1,
    SITE_T = 2,
    SITE_FIVE = 4,
    SITE_NINE = 8,
    SITE_BRIDGE = 16,
    SITE_FAR = 32,
    SITE_ALL = 63,
};

struct SITEPLAN {
    int nSites = SITE_ALL;
    int nGroundLayer = 0; // layer byte of the ground junctions
    int nBridgeLayer = 3;
    bool bCrossingShuffled = false; // the crossing's arms stored north, south, east, west
};

// Where the writer put the named junctions (stored index = plan index; one area).
struct SITEMAP {
    MAPBYTES bytes;
    std::map<std::string, int> aJunction;
    std::vector<std::pair<int32_t, int32_t>> aPositions;
    DWORD nFarId = 0; // the far segment's end in the east area
    ZQPOINT ptFar{0, 0};
};

int32_t Snap(double v)
{
    return int32_t(std::lround(v / 64.0)) * 64;
}

SITEMAP BuildSites(const SITEPLAN& plan)
{
    SITEMAP out;
    ROADMAPPLAN roads;
    for (WORD& nEnd : roads.helper.anLevelEnd)
        nEnd = 1;
    // Rule r: ground junction with r + 1 connections (r < 9); 9: a raised one with two.
    for (int n = 1; n <= 9; n++)
        roads.helper.aJuncRules.push_back(
            JUNCRULE{BYTE(BitWidth(DWORD(n)) << 3), BYTE(plan.nGroundLayer), 0, WORD(n)});
    roads.helper.aJuncRules.push_back(
        JUNCRULE{BYTE(BitWidth(2) << 3), BYTE(int8_t(plan.nBridgeLayer)), 0, 2});
    for (int t = 0; t < SEGRULE_TABLES; t++) {
        SEGRULE a = {}, b = {};
        a.FOW = 3, b.FOW = 4;
        a.nFlags = b.nFlags = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD;
        a.Num_SpeedLimit = a.nSpeedLimitOriginal = b.Num_SpeedLimit = b.nSpeedLimitOriginal = 50;
        roads.helper.aSegRules[t] = {a, b};
    }
    AREAPLAN area;
    area.nArea = 1;
    area.nWest = CX - 64 * U, area.nEast = CX + 10 * U;
    area.nNorth = CY + 64 * U, area.nSouth = CY - 64 * U;
    // Junction rules are filled in once every junction's connections are known.
    std::vector<int> aConnections, aRaised;
    auto junction = [&](const std::string& sName, double x, double y) {
        area.aJunctions.push_back({Snap(CX + x), Snap(CY + y), 0, 0, 0, {}});
        out.aPositions.push_back({Snap(CX + x), Snap(CY + y)});
        aConnections.push_back(0);
        aRaised.push_back(0);
        out.aJunction[sName] = int(area.aJunctions.size()) - 1;
        return int(area.aJunctions.size()) - 1;
    };
    auto segment = [&](int a, int b, int nRule, int32_t nLength) {
        AREASEGPLAN s;
        s.nRule = nRule;
        s.nFrom = (1u << 16) | DWORD(a), s.nTo = (1u << 16) | DWORD(b);
        s.nLength = nLength;
        area.aSegments.push_back(s);
        area.gfx.aShapes.push_back({});
        aConnections[size_t(a)]++;
        aConnections[size_t(b)]++;
    };
    // A star of n arms of 2U, clockwise from north; arms of rule 1 (form of way 4) first.
    auto star = [&](const std::string& sName, double x, double y, int n, int nFow4Arms) {
        int c = junction(sName, x, y);
        for (int k = 0; k < n; k++) {
            const int i = n == 4 && plan.bCrossingShuffled ? (k == 1 ? 2 : k == 2 ? 1 : k) : k;
            double a = 2 * M_PI * i / n;
            int e = junction(sName + std::to_string(i), x + 2 * U * std::sin(a),
                             y + 2 * U * std::cos(a));
            segment(c, e, i < nFow4Arms ? 1 : 0, -1);
        }
    };
    if (plan.nSites & SITE_CROSSING)
        star("C", 0, 0, 4, 3);
    if (plan.nSites & SITE_T) {
        int t = junction("T", -8 * U, 0);
        int w = junction("Tw", -10 * U, 0), n = junction("Tn", -8 * U, 2 * U),
            e = junction("Te", -6 * U, 0);
        segment(t, n, 0, -1);
        segment(t, e, 0, -1);
        segment(t, w, 0, -1);
    }
    if (plan.nSites & SITE_FIVE)
        star("F", 8 * U, 0, 5, 0);
    if (plan.nSites & SITE_NINE)
        star("N", 0, 8 * U, 9, 0);
    if (plan.nSites & SITE_BRIDGE) {
        int g1 = junction("G1", -2 * U, -8 * U), b1 = junction("B1", 0, -8 * U),
            b2 = junction("B2", 2 * U, -8 * U), g2 = junction("G2", 4 * U, -8 * U);
        aRaised[size_t(b1)] = aRaised[size_t(b2)] = 1;
        segment(g1, b1, 0, -1);
        segment(b1, b2, 0, -1);
        segment(b2, g2, 0, -1);
    }
    AREAPLAN east;
    east.nArea = 2;
    east.nWest = area.nEast, east.nEast = CX + 64 * U;
    east.nNorth = area.nNorth, east.nSouth = area.nSouth;
    if (plan.nSites & SITE_FAR) {
        // A segment into the next area, ten metres as stored: its far end, far outside, never
        // reaches the view, so it is not visited.
        int a = junction("R", 8 * U, -8 * U);
        east.aJunctions.push_back({Snap(CX + 48 * U), Snap(CY - 8 * U), 0, 0, 0, {}});
        segment(a, a, 0, 10);
        area.aSegments.back().nTo = (2u << 16) | 0;
        aConnections[size_t(a)]--;
        // The other area names the segment and this junction by their stored indexes: segments
        // keep the plan's order, junctions run from north to south.
        int nStoredR = 0;
        for (int i = 0; i < int(area.aJunctions.size()); i++)
            nStoredR += area.aJunctions[size_t(i)].y > area.aJunctions[size_t(a)].y ||
                        (area.aJunctions[size_t(i)].y == area.aJunctions[size_t(a)].y && i < a);
        east.aForeign.push_back(
            {0, (1u << 16) | DWORD(area.aSegments.size() - 1), (1u << 16) | DWORD(nStoredR)});
        out.nFarId = (2u << 16) | 0;
        out.ptFar = ZQPOINT(Snap(CX + 48 * U), Snap(CY - 8 * U));
    }
    for (size_t i = 0; i < area.aJunctions.size(); i++)
        area.aJunctions[i].nRule = aRaised[i] ? 9 : aConnections[i] - 1;
    roads.aAreas = {area, east};
    for (WORD& nEnd : roads.helper.anLevelEnd)
        nEnd = 2;
    const GEOCOORD nw(area.nWest, area.nNorth), se(east.nEast, east.nSouth);
    TREENODEPLAN root;
    root.nType = 1; // west, east
    root.aChildren.resize(2);
    root.aChildren[0].bArea = root.aChildren[1].bArea = true;
    root.aChildren[0].boxNW = nw, root.aChildren[0].boxSE = GEOCOORD(area.nEast, area.nSouth);
    root.aChildren[1].boxNW = GEOCOORD(east.nWest, east.nNorth), root.aChildren[1].boxSE = se;
    roads.aTreeBlocks.push_back(WriteAreaTreeBlock(0, 2, nw, se, root, BitWidth(8)));
    for (int b = 1; b < 8; b++)
        roads.aTreeBlocks.push_back(WriteAreaTreeBlock(0, 0, nw, se, TREENODEPLAN(), BitWidth(8)));
    MAPPLAN map;
    map.aBox[0] = map.aRect[0] = nw.gpHorizontal, map.aBox[1] = map.aRect[1] = nw.gpVertical;
    map.aBox[2] = map.aRect[2] = se.gpHorizontal, map.aBox[3] = map.aRect[3] = se.gpVertical;
    ROADMAPLAYOUT layout;
    out.bytes = WriteRoadMap(map, roads, &layout);
    // Names and positions by stored index.
    std::vector<std::pair<int32_t, int32_t>> aStored(out.aPositions.size());
    for (auto& named : out.aJunction) {
        const int nStored = layout.aAreaLayouts[0].aJunctionIndex[size_t(named.second)];
        aStored[size_t(nStored)] = out.aPositions[size_t(named.second)];
        named.second = nStored;
    }
    out.aPositions = aStored;
    return out;
}

// Level 0 alone, every class drawn with code nCode3 for form of way 3 and nCode4 for 4: the
// inner colour 0x1111, the outline 0x2222, five metres wide.
void MakePolyStyle(ZOOMSTYLE* pStyle, BYTE nCode3, BYTE nCode4, int nLevel = 0)
{
    ROADLOOK look = {};
    look.nWidth = 500;
    look.nColor = 0x1111;
    look.nColor2 = 0x2222;
    look.fRealWidth = float(500 * 360.0 / 100.0 * 8388608.0 / 40032058.0) / 2;
    pStyle->lLooks.Add(look);
    DRAWROW draw;
    LOOKROW looks;
    for (int f = 0; f < NUM_FOWS; f++)
        draw.a[f] = f == 4 ? nCode4 : nCode3, looks.a[f] = 0;
    pStyle->lDrawRows.Add(draw);
    pStyle->lLookRows.Add(looks);
    for (int k = 0; k < 4; k++)
        pStyle->anClassRow[nLevel * 4 + k] = 1;
    pStyle->anBlocks[nLevel] = std::max(nCode3, nCode4);
    pStyle->nDraw = RENDER_MIXED_NOLEVEL;
    pStyle->nFrom = 0;
    pStyle->nTo = 300;
}

struct CMD {
    int nCode;
    int32_t v1, v2;
};

// Route-search colours for every segment.
class SEARCHCOLOURS : public ALGORITHMSERVICE
{
public:
    ZQPIXEL GetRouteSegmentInfo(int, DWORD) override { return nColor; }
    ZQPIXEL nColor = 0;
};

} // namespace

class POLYGONROADS : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        pScreen = new ZQUISCREEN(nullptr, nullptr, "poly");
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
        pLayer->SetSize(480, 640);
        pRenderer = new POLYGONRENDERER(pLayer, nullptr);
        MakePolyStyle(&style, DRAW_POLY, DRAW_POLY);
    }
    void TearDown() override
    {
        for (int n = 0; n < ZQREC_BUFFERS; n++)
            DropRecording(n);
        delete pRenderer;
        pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        ResetMapViewState();
        GEODBTEST::TearDown();
    }
    void Open(const SITEPLAN& plan)
    {
        sites = BuildSites(plan);
        OpenOne(sites.bytes);
    }
    void Look(int nScale, int32_t x = CX, int32_t y = CY, int nMode = MAPVIEW_2D)
    {
        pLayer->SetViewMode(nMode);
        pLayer->gcCenter = ZQPOINT(x, y);
        pLayer->nScale = nScale;
        pLayer->dScale = nScale;
        pLayer->ComputeCameraFactors();
        pLayer->UpdateView();
    }
    bool Collect() { return Collect(style); }
    bool Collect(const ZOOMSTYLE& with)
    {
        entry.pFile = pDB->lDBFiles[0];
        entry.pObject = &with;
        return pRenderer->Collect(&entry);
    }
    // Drops what was not replayed, then ends the entry.
    void Finish()
    {
        for (int n = 0; n < ZQREC_BUFFERS; n++)
            DropRecording(n);
        pRenderer->Finish();
    }
    void DropRecording(int n)
    {
        while (ZQRECBLOCK* p = pLayer->pFirstBlocks[n]) {
            pLayer->pFirstBlocks[n] = p->pNext;
            ZQFree(p);
        }
        pLayer->pCurBlocks[n] = nullptr;
        pLayer->nBlockCounts[n] = 0;
    }
    std::vector<CMD> Recorded(int n) const
    {
        std::vector<CMD> a;
        for (const ZQRECBLOCK* p = pLayer->pFirstBlocks[n]; p; p = p->pNext) {
            int nCount = p->pNext ? ZQREC_BLOCK_COMMANDS : pLayer->nBlockCounts[n];
            for (int i = 0; i < nCount; i++)
                a.push_back({p->aCommands[i].nCode & 0xF, p->aCommands[i].nValue1,
                             p->aCommands[i].nValue2});
        }
        return a;
    }
    static int Count(const std::vector<CMD>& a, int nCode)
    {
        return int(
            std::count_if(a.begin(), a.end(), [&](const CMD& c) { return c.nCode == nCode; }));
    }
    int32_t Id(const std::string& sName) const
    {
        return int32_t((1u << 16) | DWORD(sites.aJunction.at(sName)));
    }
    CONNJUNCTION* Junction(const std::string& sName, int nState = 0) const
    {
        for (int i = 0; i < pRenderer->JunctionPool.GetCount(); i++) {
            CONNJUNCTION* p = pRenderer->JunctionPool.Get(i);
            if (p->nId == Id(sName) && (nState == 0 || p->nState == nState))
                return p;
        }
        return nullptr;
    }

    SITEMAP sites;
    ZOOMSTYLE style;
    ACTLAYER entry{RENDERER_POLYGON};
    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
    POLYGONRENDERER* pRenderer = nullptr;
};

TEST_F(POLYGONROADS, JunctionsKeepTheirSegmentsAndSegmentsBothTheirEnds)
{
    Open(SITEPLAN());
    Look(100);
    ASSERT_TRUE(Collect());
    struct CASE {
        const char* szJunction;
        int nSegments;
    } aCases[] = {
        {"C", 4},  {"T", 3},
        {"F", 5},  {"N", MAXCONNECTEDSEGMENTS}, // the ninth road does not join the junction
        {"C0", 1}, {"Tw", 1},
        {"N8", 1}, {"B1", 2},
        {"R", 1},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szJunction);
        const CONNJUNCTION* p = Junction(c.szJunction);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->nState, CONNJUNC_IN_VIEW);
        EXPECT_EQ(p->nConnectedSegments, c.nSegments);
    }
    // 4 + 3 + 5 + 9 + 3 + 1 segments, each once.
    EXPECT_EQ(pRenderer->ConnSegPool.GetCount(), 25);
    EXPECT_EQ(pRenderer->nConnSegs, 25);
    EXPECT_EQ(Junction("R")->apConnSegs[0]->pEndJunction, nullptr);
    // All nine arms of N are bands; eight join its polygon.
    int nAtN = 0;
    for (int i = 0; i < pRenderer->ConnSegPool.GetCount(); i++) {
        const CONNSEG* p = pRenderer->ConnSegPool.Get(i);
        nAtN += p->pStartJunction == Junction("N") || p->pEndJunction == Junction("N");
    }
    EXPECT_EQ(nAtN, 9);
    int nBoth = 0;
    for (int i = 0; i < pRenderer->ConnSegPool.GetCount(); i++) {
        const CONNSEG* p = pRenderer->ConnSegPool.Get(i);
        nBoth += p->pStartJunction && p->pEndJunction;
    }
    EXPECT_EQ(nBoth, 24);
    // The outlines give the far end a record of its own.
    pRenderer->BuildOutlines();
    const CONNJUNCTION* pFar = Junction("R")->apConnSegs[0]->pEndJunction;
    ASSERT_NE(pFar, nullptr);
    EXPECT_EQ(pFar->nState, CONNJUNC_FAR_END);
    EXPECT_EQ(pFar->nId, int32_t(sites.nFarId));
    ASSERT_NE(pFar->pJunction, nullptr);
    EXPECT_EQ(pFar->pJunction->gc_Pos.gpHorizontal, sites.ptFar.x);
    EXPECT_EQ(pRenderer->nNodes, 25 * 4); // no shape points: four nodes each
    Finish();
    EXPECT_EQ(pLayer->nStatConnSegs, 25);
    EXPECT_EQ(pLayer->nStatOutlines, 100);
}

// Everything on the ground recorded in buffer 2 shows what is drawn: a polygon (command 3 ...
// 7) per band and per junction of two or more bands, side lines (a move, command 8, per side)
// and a cap across every dead end.
TEST_F(POLYGONROADS, JunctionPolygonsBandsAndCapsAsDrawn)
{
    SITEPLAN plan;
    plan.nGroundLayer = 2;
    Open(plan);
    Look(100);
    ASSERT_TRUE(Collect());
    pRenderer->DrawCollected();
    const std::vector<CMD> ground = Recorded(2), bridge = Recorded(3);
    // Bands: 25 less the bridge's 3; junction polygons: C, T, F, N on the ground, B1 and B2
    // on the bridge; dead ends (one band) draw none.
    EXPECT_EQ(Count(ground, 3), 22 + 4);
    EXPECT_EQ(Count(bridge, 3), 3 + 2);
    EXPECT_EQ(Count(ground, 7), 22 + 4);
    // Caps: the 4 + 3 + 5 + 9 arm ends and both ends of the far segment (its far end's rule has
    // one connection too); the bridge's ground ends are capped in the bridge's buffer.
    EXPECT_EQ(Count(ground, 8), 2 * 22 + 21 + 2);
    EXPECT_EQ(Count(bridge, 8), 2 * 3 + 2);
    // Bands in the inner colour, junctions too, side lines in the outline colour.
    for (const CMD& c : ground) {
        if (c.nCode == 7) {
            EXPECT_EQ(c.v1, 0x1111);
        }
        if (c.nCode == 4) {
            EXPECT_EQ(c.v1 & 0xFFFF, 0x2222);
        }
    }
    Finish();
    for (int n = 0; n < ZQREC_BUFFERS; n++)
        EXPECT_EQ(pLayer->pFirstBlocks[n], nullptr) << n;
}

// A junction polygon takes the inner colour of its lowest class, ties to the lowest form of way,
// also when every class lies above 16.
TEST_F(POLYGONROADS, TheJunctionFillIsTheLowestClassColour)
{
    SITEPLAN plan;
    plan.nSites = SITE_CROSSING;
    plan.nGroundLayer = 2;
    Open(plan);
    struct CASE {
        const char* szName;
        BYTE anClass[4], anFow[4];
        int nExpected; // the arm whose colour fills
    } aCases[] = {
        {"low classes", {3, 1, 2, 1}, {3, 7, 3, 4}, 3},
        {"all above 16", {20, 18, 22, 19}, {3, 3, 3, 3}, 1},
        {"ties", {17, 17, 17, 17}, {9, 4, 6, 5}, 1},
    };
    ROADLOOK aLooks[4] = {};
    for (int i = 0; i < 4; i++) {
        aLooks[i] = *style.GetLook(0, 3);
        aLooks[i].nColor = ZQPIXEL(0x0841 * (i + 1));
    }
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        Look(100);
        ASSERT_TRUE(Collect());
        pRenderer->BuildOutlines();
        CONNJUNCTION* pC = Junction("C");
        ASSERT_EQ(pC->nConnectedSegments, 4);
        for (int i = 0; i < 4; i++) {
            pC->apConnSegs[i]->nClass = c.anClass[i];
            pC->apConnSegs[i]->nFow = c.anFow[i];
            pC->apConnSegs[i]->pColorSet = &aLooks[i];
        }
        pRenderer->DrawJunction(pC);
        const std::vector<CMD> a = Recorded(2);
        ASSERT_EQ(Count(a, 7), 1);
        for (const CMD& cmd : a)
            if (cmd.nCode == 7) {
                EXPECT_EQ(cmd.v1, aLooks[c.nExpected].nColor);
            }
        Finish();
    }
}

// A junction whose other roads are drawn as lines has one band: no junction polygon, and no cap
// where the rule counts more than one connection.
TEST_F(POLYGONROADS, OneBandAtAJunctionOfLineRoadsHasNoPolygonAndNoCap)
{
    SITEPLAN plan;
    plan.nSites = SITE_CROSSING;
    plan.nGroundLayer = 2;
    Open(plan);
    ZOOMSTYLE lines;
    MakePolyStyle(&lines, DRAW_POLY, DRAW_STRAIGHT);
    Look(100);
    ASSERT_TRUE(Collect(lines));
    EXPECT_EQ(Junction("C")->nConnectedSegments, 1);
    pRenderer->DrawCollected();
    const std::vector<CMD> a = Recorded(2);
    EXPECT_EQ(Count(a, 3), 1);     // the band alone
    EXPECT_EQ(Count(a, 8), 2 + 1); // two sides, the cap at the arm's own end
    Finish();
}

// Line modes in a band style are drawn at once as thin lines in the outline colour: mode 4 as
// a straight line, mode 0 not at all, in both views; neither makes a band record.
TEST_F(POLYGONROADS, LineModesZeroAndFourInBothViews)
{
    SITEPLAN plan;
    plan.nSites = SITE_CROSSING;
    Open(plan);
    struct CASE {
        BYTE nCode;
        int nMode;
        bool bDrawn;
    } aCases[] = {{DRAW_D, MAPVIEW_2D, true},
                  {DRAW_NONE, MAPVIEW_2D, false},
                  {DRAW_D, MAPVIEW_3D, true},
                  {DRAW_NONE, MAPVIEW_3D, false}};
    ZQPIXEL* pFrame = ZQMAPLAYER::FramePixels(pLayer->pBackFrame);
    ASSERT_NE(pFrame, nullptr);
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << int(c.nCode) << " " << c.nMode);
        ZOOMSTYLE lines;
        MakePolyStyle(&lines, c.nCode, c.nCode);
        lines.anBlocks[0] = 6; // the level is walked as a band level
        std::fill(pFrame, pFrame + 480 * 640, ZQPIXEL(0));
        Look(c.nMode == MAPVIEW_2D ? 100 : 50, CX, c.nMode == MAPVIEW_2D ? CY : CY - 2 * U,
             c.nMode);
        ASSERT_TRUE(Collect(lines));
        EXPECT_EQ(pRenderer->ConnSegPool.GetCount(), 0);
        EXPECT_EQ(pRenderer->JunctionPool.GetCount(), 0);
        const int nLine = int(std::count(pFrame, pFrame + 480 * 640, ZQPIXEL(0x2222)));
        EXPECT_EQ(nLine > 20, c.bDrawn) << nLine;
        Finish();
    }
}

// The bridge's junctions carry layer byte 3: its bands and junction polygons go to buffer 3,
// replayed after the ground roads drawn at once; the ground records nothing.
TEST_F(POLYGONROADS, TheBridgeIsRecordedInItsLayersBuffer)
{
    SITEPLAN plan;
    plan.nSites = SITE_BRIDGE;
    Open(plan);
    Look(100, CX, CY - 8 * U);
    ASSERT_TRUE(Collect());
    pRenderer->DrawCollected();
    for (int n = 0; n < ZQREC_BUFFERS; n++)
        EXPECT_EQ(Recorded(n).size() > 0, n == 3) << n;
    EXPECT_EQ(Count(Recorded(3), 3), 3 + 2); // three bands, the junction polygons of B1 and B2
    Finish();
}

TEST_F(POLYGONROADS, LayerBytesOutsideTheBuffersDrawAtOnce)
{
    SITEPLAN plan;
    plan.nSites = SITE_CROSSING;
    Open(plan);
    Look(100);
    ASSERT_TRUE(Collect());
    struct CASE {
        int nByte, nBuffer;
    } aCases[] = {{0, 0}, {1, 1}, {3, 3}, {5, 5}, {19, 19}, {20, 0}, {127, 0}, {-1, 0}, {-128, 0}};
    for (const CASE& c : aCases) {
        JUNCRULE rule = {8, BYTE(int8_t(c.nByte)), 0, 1};
        JUNCTION junc = {};
        junc.pRule = &rule;
        CONNJUNCTION cj = {};
        cj.pJunction = &junc;
        EXPECT_EQ(pRenderer->LayerBuffer(&cj), c.nBuffer) << c.nByte;
    }
    EXPECT_EQ(pRenderer->LayerBuffer(nullptr), 0);
    Finish();
}

TEST_F(POLYGONROADS, AJunctionWithinTheMarginOutsideTheScreenIsInView)
{
    SITEPLAN plan;
    plan.nSites = SITE_CROSSING;
    Open(plan);
    Look(100);
    ASSERT_TRUE(Collect());
    const int m = pRenderer->nViewMargin;
    ASSERT_EQ(m, 448);
    const int W = pLayer->nLayerWidth, H = pLayer->nLayerHeight;
    struct CASE {
        int x, y;
        int nState;
    } aCases[] = {
        {W / 2, H / 2, CONNJUNC_IN_VIEW},      {-m + 2, H / 2, CONNJUNC_IN_VIEW},
        {-m - 3, H / 2, CONNJUNC_OUT_OF_VIEW}, {W + m - 2, 10, CONNJUNC_IN_VIEW},
        {W + m + 3, 10, CONNJUNC_OUT_OF_VIEW}, {5, -m + 2, CONNJUNC_IN_VIEW},
        {5, H + m - 2, CONNJUNC_IN_VIEW},      {5, H + m + 3, CONNJUNC_OUT_OF_VIEW},
    };
    AREA* pArea = pDB->GetArea(0, 1);
    ASSERT_NE(pArea, nullptr);
    JUNCRULE rule = {8, 0, 0, 1};
    std::vector<JUNCTION> aJunctions(std::size(aCases));
    for (size_t i = 0; i < std::size(aCases); i++) {
        const CASE& c = aCases[i];
        ZQPOINT pt;
        int bOver = 0;
        pLayer->ScreenPointToGeo(c.x, c.y, &pt, &bOver);
        aJunctions[i].gc_Pos = GEOCOORD(pt.x, pt.y);
        aJunctions[i].pRule = &rule;
        const int nBefore = pRenderer->nJunctions;
        pRenderer->BeginJunction(pDB->lDBFiles[0], pArea, &aJunctions[i], 77);
        EXPECT_EQ(pRenderer->pCurrentJunction->nState, c.nState) << c.x << "," << c.y;
        // A junction in view is counted twice.
        EXPECT_EQ(pRenderer->nJunctions - nBefore, c.nState == CONNJUNC_IN_VIEW ? 2 : 1);
        pRenderer->EndJunction();
    }
    pDB->ReleaseObject(pArea);
    Finish();
}

// A segment met a second time from the same end is broken map data: the record stays as it
// was and the junction does not take it.
TEST_F(POLYGONROADS, ASegmentMetTwiceFromTheSameEndIsLeftAlone)
{
    SITEPLAN plan;
    plan.nSites = SITE_CROSSING;
    Open(plan);
    Look(100);
    ASSERT_TRUE(Collect());
    AREA* pArea = pDB->GetArea(0, 1);
    const JUNCTION* pC = pArea->GetJunction(sites.aJunction["C"]);
    const PATHDESC* pDesc = pArea->GetPathDesc(pC, 0);
    const SEGMENT* pSeg = pArea->GetSegment(int(pDesc->nSegmentId & 0xFFFF));
    const int nBefore = pRenderer->ConnSegPool.GetCount();
    const CONNSEG* p = Junction("C")->apConnSegs[0];
    ASSERT_EQ(p->pSegment, pSeg);
    const CONNJUNCTION* pStart = p->pStartJunction;
    const CONNJUNCTION* pEnd = p->pEndJunction;
    ASSERT_TRUE(pStart && pEnd);
    // Both ends are known: meeting it again from either end is meeting an end twice.
    for (int r = 0; r < 2; r++) {
        PATHDESC desc = *pDesc;
        desc.nOther = (desc.nOther & ~1u) | DWORD(r);
        pRenderer->BeginJunction(pDB->lDBFiles[0], pArea, pC, 99);
        CONNJUNCTION* pAgain = pRenderer->pCurrentJunction;
        pRenderer->AddConnSeg(pDB->lDBFiles[0], pArea, pSeg, &desc, 0, 3, style.GetLook(0, 3));
        pRenderer->EndJunction();
        EXPECT_EQ(pAgain->nConnectedSegments, 0) << r;
    }
    EXPECT_EQ(pRenderer->ConnSegPool.GetCount(), nBefore);
    EXPECT_EQ(p->pStartJunction, pStart);
    EXPECT_EQ(p->pEndJunction, pEnd);
    pDB->ReleaseObject(pArea);
    Finish();
}

// Special colours: the route search's colour fills the band; its side lines are 0x2134 for
// colour 1 and 0x2504 for any other; the junction polygon keeps the inner colour.
TEST_F(POLYGONROADS, RouteSearchColoursGiveTheSideLinesTheirColour)
{
    SITEPLAN plan;
    plan.nSites = SITE_CROSSING;
    plan.nGroundLayer = 2;
    Open(plan);
    SEARCHCOLOURS search;
    pRenderer->pAlgorithm = &search;
    struct CASE {
        ZQPIXEL nSearch, nFill, nSide;
    } aCases[] = {{0, 0x1111, 0x2222}, {1, 1, 0x2134}, {0x07E0, 0x07E0, 0x2504}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nSearch);
        search.nColor = c.nSearch;
        Look(100);
        ASSERT_TRUE(Collect());
        pRenderer->DrawCollected();
        std::set<int32_t> aFills, aPens;
        for (const CMD& cmd : Recorded(2)) {
            if (cmd.nCode == 7)
                aFills.insert(cmd.v1);
            if (cmd.nCode == 4)
                aPens.insert(cmd.v1 & 0xFFFF);
        }
        std::set<int32_t> aWantFills = {0x1111, c.nFill};
        EXPECT_EQ(aFills, aWantFills);
        EXPECT_EQ(aPens, std::set<int32_t>{c.nSide});
        Finish();
    }
    pRenderer->pAlgorithm = nullptr;
}

TEST_F(POLYGONROADS, JunctionCornersTrimBothBandsOrFallBackToTheNeighboursFirstNode)
{
    SITEPLAN plan;
    plan.nSites = SITE_CROSSING;
    Open(plan);
    Look(100);
    ASSERT_TRUE(Collect());
    JUNCTION junc = {};
    CONNJUNCTION J = {};
    J.pJunction = &junc;
    const int w = 100;
    struct CASE {
        const char* szName;
        ZQPOINT aB[4]; // b's side A first, last, side B first, last
        bool bCorner;
        ZQPOINT ptCorner;
    } aCases[] = {
        // b runs west: its side B lies on the line of a's side A, they never meet.
        {"parallel", {{0, w}, {-4000, w}, {0, -w}, {-4000, -w}}, false, {0, -w}},
        // b runs south: a's south side crosses b's east side near the junction.
        {"square", {{-w, 0}, {-w, -4000}, {w, 0}, {w, -4000}}, true, {w, -w}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        // a runs east from the junction at (0, 0): side A south, side B north.
        pRenderer->aNodes = {{0, -w}, {4000, -w}, {0, w},  {4000, w},
                             c.aB[0], c.aB[1],    c.aB[2], c.aB[3]};
        CONNSEG a = {}, b = {};
        a.pStartJunction = b.pStartJunction = &J;
        a.nFirstA = 0, a.nLastA = 1, a.nFirstB = 2, a.nLastB = 3;
        b.nFirstA = 4, b.nLastA = 5, b.nFirstB = 6, b.nLastB = 7;
        const std::vector<ZQPOINT> aBefore = pRenderer->aNodes;
        ZQPOINT pt = pRenderer->JunctionCorner(&J, &a, &b);
        if (!c.bCorner) {
            EXPECT_EQ(pt.x, aBefore[6].x);
            EXPECT_EQ(pt.y, aBefore[6].y);
            EXPECT_EQ(a.nFirstA, 0);
            EXPECT_EQ(b.nFirstB, 6);
            for (size_t i = 0; i < aBefore.size(); i++)
                EXPECT_TRUE(pRenderer->aNodes[i].x == aBefore[i].x &&
                            pRenderer->aNodes[i].y == aBefore[i].y);
            continue;
        }
        EXPECT_EQ(pt.x, c.ptCorner.x);
        EXPECT_EQ(pt.y, c.ptCorner.y);
        EXPECT_EQ(pRenderer->aNodes[size_t(a.nFirstA)].x, pt.x);
        EXPECT_EQ(pRenderer->aNodes[size_t(b.nFirstB)].y, pt.y);
    }
    pRenderer->aNodes.clear();
    Finish();
}

// More bands than the usual buffer holds: the buffer grows before a node is written.
TEST_F(POLYGONROADS, TheOutlineBufferGrowsForAnEntryThatNeedsMore)
{
    SITEPLAN plan;
    plan.nSites = SITE_CROSSING;
    Open(plan);
    Look(100);
    ASSERT_TRUE(Collect());
    pRenderer->ReleaseCollected();
    JUNCRULE rule = {8, 0, 0, 2};
    JUNCTION j1 = {}, j2 = {};
    j1.gc_Pos = GEOCOORD(CX, CY), j2.gc_Pos = GEOCOORD(CX + 64, CY);
    j1.pRule = j2.pRule = &rule;
    CONNJUNCTION* p1 = pRenderer->JunctionPool.Alloc();
    CONNJUNCTION* p2 = pRenderer->JunctionPool.Alloc();
    p1->pJunction = &j1, p2->pJunction = &j2;
    SEGMENT seg = {0, 0, nullptr}; // shorter than the straight limit
    const int nSegs = POLY_NODE_BUFFER / 4 + 10;
    for (int i = 0; i < nSegs; i++) {
        CONNSEG* p = pRenderer->ConnSegPool.Alloc();
        p->pSegment = &seg;
        p->pColorSet = style.GetLook(0, 3);
        p->pStartJunction = p1, p->pEndJunction = p2;
    }
    EXPECT_EQ(pRenderer->CountOutlineNodes(), 4 * nSegs);
    pRenderer->BuildOutlines();
    EXPECT_EQ(pRenderer->nNodes, 4 * nSegs);
    EXPECT_GE(pRenderer->aNodes.size(), size_t(4 * nSegs));
    const CONNSEG* pLast = pRenderer->ConnSegPool.Get(nSegs - 1);
    EXPECT_EQ(pLast->nLastB, 4 * nSegs - 1);
    pRenderer->JunctionPool.Empty();
    pRenderer->ConnSegPool.Empty();
    Finish();
}

// The overlay's figures for a lone crossing: five junctions, each in view (counted twice),
// four bands of four nodes.
TEST_F(POLYGONROADS, TheCountsOfALoneCrossing)
{
    SITEPLAN plan;
    plan.nSites = SITE_CROSSING;
    plan.nGroundLayer = 2;
    Open(plan);
    Look(20);
    ASSERT_TRUE(Collect());
    pRenderer->DrawCollected();
    Finish();
    EXPECT_EQ(pLayer->nStatJunctions, 10);
    EXPECT_EQ(pLayer->nStatConnSegs, 4);
    EXPECT_EQ(pLayer->nStatOutlines, 16);
}

// The corners pair each band's right side with the next band's left side going round the
// junction clockwise, whatever order the map stores the connections in: every corner of the
// crossing lies off both streets' centre lines, one in each quarter.
TEST_F(POLYGONROADS, CrossingCornersGoRoundClockwiseInAnyStoredOrder)
{
    for (bool bShuffled : {false, true}) {
        SCOPED_TRACE(bShuffled);
        SITEPLAN plan;
        plan.nSites = SITE_CROSSING;
        plan.bCrossingShuffled = bShuffled;
        sites = BuildSites(plan);
        OpenOne(sites.bytes, bShuffled ? "shuffled.tzq" : "plain.tzq");
        Look(100);
        ASSERT_TRUE(Collect());
        pRenderer->BuildOutlines();
        CONNSEG* apSegs[MAXCONNECTEDSEGMENTS];
        ASSERT_EQ(pRenderer->JunctionCorners(Junction("C"), apSegs), 4);
        const int32_t w = int32_t(style.GetLook(0, 3)->fRealWidth) / 2;
        std::set<int> aQuarters;
        for (int i = 0; i < 4; i++) {
            const int32_t dx = pRenderer->gc_JuncPool[i].x - CX,
                          dy = pRenderer->gc_JuncPool[i].y - CY;
            EXPECT_GT(std::abs(dx), w) << i;
            EXPECT_GT(std::abs(dy), w) << i;
            aQuarters.insert((dx > 0) * 2 + (dy > 0));
        }
        EXPECT_EQ(aQuarters.size(), 4u);
        Finish();
    }
}

// ---- The 3D collection ----------------------------------------------------------------------

class ROADS3D : public POLYGONROADS
{
};

TEST_F(ROADS3D, ALevelSwitchedOffAddsNoAreasAndNoFarRow)
{
    Open(SITEPLAN());
    struct CASE {
        int nLevel; // the style's level
        int nAreas;
    } aCases[] = {{0, 2}, {1, 0}};
    for (const CASE& c : aCases) {
        ZOOMSTYLE levelStyle;
        MakePolyStyle(&levelStyle, DRAW_POLY, DRAW_POLY, c.nLevel);
        Look(100, CX, CY - 12 * U, MAPVIEW_3D);
        ASSERT_TRUE(Collect(levelStyle));
        for (int q = 0; q < POLY_LEVELS; q++) {
            EXPECT_EQ(pRenderer->nFarRow[q] != 0, q == c.nLevel) << q;
            EXPECT_EQ(pRenderer->anLevelCount[q], q < c.nLevel ? 0 : c.nAreas) << q;
        }
        EXPECT_EQ(pRenderer->nConnSegs > 0, c.nAreas > 0);
        Finish();
    }
}

// Every junction that got a record in 3D lies at or below its level's far row, unless the
// camera cannot project it (behind the eye), which is always walked.
TEST_F(ROADS3D, JunctionsStopAtTheirLevelsFarRowAndThoseBehindTheEyeAreWalked)
{
    Open(SITEPLAN());
    Look(100, CX, CY + 2 * U, MAPVIEW_3D);
    ASSERT_TRUE(Collect());
    const int nFar = pRenderer->nFarRow[0];
    EXPECT_GT(nFar, 0);
    EXPECT_LT(nFar, pLayer->nLayerHeight);
    int nBehind = 0, nAbove = 0;
    for (int i = 0; i < pRenderer->JunctionPool.GetCount(); i++) {
        const CONNJUNCTION* p = pRenderer->JunctionPool.Get(i);
        int x, y;
        if (!pLayer->GeoToScreen(&x, &y, p->pJunction->gc_Pos.gpHorizontal,
                                 p->pJunction->gc_Pos.gpVertical))
            nBehind++;
        else if (y < nFar)
            nAbove++;
    }
    EXPECT_EQ(nAbove, 0);
    // The bridge and the far segment's start lie behind the camera looking north.
    std::set<std::string> aBehind;
    for (const auto& named : sites.aJunction) {
        int x, y;
        const auto& pos = sites.aPositions[size_t(named.second)];
        if (!pLayer->GeoToScreen(&x, &y, pos.first, pos.second))
            aBehind.insert(named.first);
    }
    ASSERT_FALSE(aBehind.empty());
    EXPECT_GT(nBehind, 0);
    // A junction above the far row but on screen got no record.
    std::set<std::string> aAboveFar;
    for (const auto& named : sites.aJunction) {
        int x, y;
        const auto& pos = sites.aPositions[size_t(named.second)];
        if (pLayer->GeoToScreen(&x, &y, pos.first, pos.second) && y >= 0 && y < nFar)
            aAboveFar.insert(named.first);
    }
    for (const std::string& s : aAboveFar)
        EXPECT_EQ(Junction(s), nullptr) << s;
    Finish();
}
