#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/zqmaplayer_3d.h"

#include <gtest/gtest.h>

#include <random>

// A square 0..10000 x 0..10000, corners counter-clockwise from the bottom left: edge 0 the
// bottom, 1 the right, 2 the top, 3 the left.
static void SetSquare(ZQMAPCLIP& clip, int nSide = 10000)
{
    ZQPOINT aCorners[4] = {{0, 0}, {nSide, 0}, {nSide, nSide}, {0, nSide}};
    ZQPOINT box1{0, 0}, box2{0, 0};
    clip.SetViewPolygon(aCorners, &box1, &box2);
}

static MeshNode Node(int x, int y)
{
    return MeshNode{x, y, 0, 0, {0, 0}};
}

static void FillMesh(ZQMAPCLIP& clip, std::initializer_list<ZQPOINT> points)
{
    clip.PolyMesh.Clear();
    for (const ZQPOINT& p : points)
        clip.PolyMesh.AddNode(Node(p.x, p.y));
}

TEST(MAPCLIP, NormalsPointInwardsAtUnitLength)
{
    ZQMAPCLIP clip;
    SetSquare(clip);
    EXPECT_EQ(clip.vNormal[0].x, 0);
    EXPECT_EQ(clip.vNormal[0].y, 65536); // bottom edge: inside is north
    EXPECT_EQ(clip.vNormal[1].x, -65536);
    EXPECT_EQ(clip.vNormal[2].y, -65536);
    EXPECT_EQ(clip.vNormal[3].x, 65536);
}

TEST(MAPCLIP, OutcodesOfPointsAndMargins)
{
    ZQMAPCLIP clip;
    SetSquare(clip);
    struct CASE {
        ZQPOINT pt;
        int nMargin;
        int nCode;
    } aCases[] = {
        {{5000, 5000}, 0, 0},      {{5000, 0}, 0, 1}, // on the bottom edge: outside it
        {{0, 0}, 0, 1 | 8},                           // a corner lies on two edges
        {{10000, 5000}, 0, 2},                        //
        {{5000, 10001}, 0, 4},                        //
        {{-3000, 5000}, -3774, 0}, // 3000 units outside still counts with the margin
        {{-4000, 5000}, -3774, 8}, // 4000 does not
        {{5000, 100}, 200, 1},     // a positive margin moves the edge inwards
        {{5000, 300}, 200, 0},     //
    };
    for (const CASE& c : aCases) {
        EXPECT_EQ(clip.PointOutCode(c.pt, c.nMargin), c.nCode)
            << c.pt.x << "," << c.pt.y << " margin " << c.nMargin;
        MeshNode node = Node(c.pt.x, c.pt.y);
        if (c.nMargin == 0) {
            EXPECT_EQ(clip.OutCode(&node), c.nCode);
        }
    }
    EXPECT_EQ(clip.EdgeTest({5000, -1}, 0, 0), 1);
    EXPECT_EQ(clip.EdgeTest({5000, -1}, 1, 0), 0);
}

TEST(MAPCLIP, IntersectionOfSegmentsWithAnEdge)
{
    ZQMAPCLIP clip;
    SetSquare(clip);
    MeshNode cut;
    // Across the left edge at x = 0.
    clip.IntersectEdge(Node(-1000, 2000), Node(1000, 4000), 3, &cut);
    EXPECT_EQ(cut.x, 0);
    EXPECT_EQ(cut.y, 3000);
    EXPECT_EQ(cut.bMoveto, 0);
    // Parallel to the edge: the first point.
    clip.IntersectEdge(Node(-500, 2000), Node(-500, 9000), 3, &cut);
    EXPECT_EQ(cut.x, -500);
    EXPECT_EQ(cut.y, 2000);
    // Crossing by less than a unit: the first point.
    clip.IntersectEdge(Node(0, 2000), Node(0, 9000), 3, &cut);
    EXPECT_EQ(cut.y, 2000);
    // A segment spanning the globe keeps its cut on the edge.
    clip.IntersectEdge(Node(-2000000000, 5000), Node(2000000000, 5000), 3, &cut);
    EXPECT_EQ(cut.x, 0);
    EXPECT_EQ(cut.y, 5000);
}

TEST(MAPCLIP, MeshClassification)
{
    ZQMAPCLIP clip;
    SetSquare(clip);
    struct CASE {
        const char* szName;
        std::initializer_list<ZQPOINT> points;
        int nResult;
        int nMask;
    } aCases[] = {
        {"inside", {{100, 100}, {9000, 100}, {5000, 9000}}, MAPCLIP_INSIDE, 0},
        {"on one edge", {{0, 1000}, {0, 5000}, {0, 9000}}, MAPCLIP_OUTSIDE, 0},
        {"beyond the right", {{20000, 100}, {30000, 100}, {25000, 9000}}, MAPCLIP_OUTSIDE, 0},
        {"crossing only the top", {{100, 100}, {9000, 100}, {5000, 19000}}, MAPCLIP_CROSSING, 4},
        {"crossing two", {{-100, 100}, {9000, 100}, {5000, 19000}}, MAPCLIP_CROSSING, 4 | 8},
    };
    for (const CASE& c : aCases) {
        FillMesh(clip, c.points);
        int nMask = -1;
        int nResult = clip.ClassifyMesh(&nMask);
        EXPECT_EQ(nResult, c.nResult) << c.szName;
        if (c.nResult != MAPCLIP_OUTSIDE) {
            EXPECT_EQ(nMask, c.nMask) << c.szName;
        }
    }
}

TEST(MAPCLIP, AClipStepThatLeavesNothingAnswersFalse)
{
    ZQMAPCLIP clip;
    SetSquare(clip);
    FillMesh(clip, {{20000, 100}, {30000, 100}, {25000, 9000}});
    for (int i = 0; i < clip.PolyMesh.GetCount(); i++)
        clip.OutCode(&clip.PolyMesh.lPolynodes[i]);
    EXPECT_FALSE(clip.ClipToEdge(&clip.PolyMesh, clip.pPolyTo, 1));
    EXPECT_EQ(clip.pPolyTo->GetCount(), 0);
}

TEST(MAPCLIP, SpaceViewKeepsTheBoxOutputs)
{
    ZQMAPCLIP clip;
    ZQPOINT aCorners[4] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    ZQPOINT box1{7, 7}, box2{9, 9};
    GetDebugOptions()->smart_2d_active = 1;
    clip.SetViewPolygon(aCorners, &box1, &box2);
    GetDebugOptions()->smart_2d_active = 0;
    EXPECT_EQ(box1.x, 7);
    EXPECT_EQ(box2.y, 9);
    EXPECT_EQ(clip.ptCorner[2].x, 100);
    EXPECT_EQ(clip.vNormal[0].y, 65536);
    clip.SetViewPolygon(aCorners, &box1, &box2);
    EXPECT_EQ(box1.x, 0);
    EXPECT_EQ(box1.y, 50);
    EXPECT_EQ(box2.x, 100);
    EXPECT_EQ(box2.y, 0);
}

// Sutherland-Hodgman against every edge, as the blitter runs it.
static POLYMESH* ClipAll(ZQMAPCLIP& clip, int nMask)
{
    POLYMESH* pFrom = &clip.PolyMesh;
    clip.pPolyFrom = &clip.Poly1;
    clip.pPolyTo = &clip.Poly2;
    for (int i = 0; i < 4; i++) {
        if (!(nMask & (1 << i)))
            continue;
        for (int k = 0; k < pFrom->GetCount(); k++)
            clip.EdgeOutCode(&pFrom->lPolynodes[k], i);
        if (!clip.ClipToEdge(pFrom, clip.pPolyTo, i))
            return nullptr;
        pFrom = clip.pPolyTo;
        std::swap(clip.pPolyFrom, clip.pPolyTo);
    }
    return pFrom;
}

TEST(MAPCLIP, RandomPolygonsClippedAgainstRandomQuadrilateralsStayInside)
{
    std::mt19937 rng(49);
    std::uniform_int_distribution<int> coord(-200000, 200000);
    ZQMAPCLIP clip;
    int nClipped = 0;
    for (int nRound = 0; nRound < 300; nRound++) {
        // A random convex quadrilateral: a rotated, sheared box around a random centre.
        double a = rng() % 4096 * 3.14159265358979 / 2048;
        int cx = coord(rng), cy = coord(rng);
        double w = 20000 + rng() % 80000, h = 20000 + rng() % 80000;
        double k = (rng() % 100) / 200.0; // trapezoid: the top narrower
        double ax[4] = {-w, w, w * (1 - k), -w * (1 - k)}, ay[4] = {-h, -h, h, h};
        ZQPOINT aCorners[4];
        for (int i = 0; i < 4; i++)
            aCorners[i].Set(cx + int(ax[i] * cos(a) - ay[i] * sin(a)),
                            cy + int(ax[i] * sin(a) + ay[i] * cos(a)));
        ZQPOINT box1, box2;
        clip.SetViewPolygon(aCorners, &box1, &box2);
        clip.PolyMesh.Clear();
        int nNodes = 3 + rng() % 20;
        for (int i = 0; i < nNodes; i++)
            clip.PolyMesh.AddNode(Node(cx + coord(rng) / 2, cy + coord(rng) / 2));
        int nMask = 0;
        int nResult = clip.ClassifyMesh(&nMask);
        if (nResult != MAPCLIP_CROSSING)
            continue;
        POLYMESH* pOut = ClipAll(clip, nMask);
        if (!pOut)
            continue;
        nClipped++;
        // Inside or on the region: a cut lies on its edge within the precision of its 16.16
        // fraction of the segment (at most 400000 / 65536 units here) and a unit of rounding.
        for (int i = 0; i < pOut->GetCount(); i++) {
            ZQPOINT p(pOut->lPolynodes[i].x, pOut->lPolynodes[i].y);
            EXPECT_EQ(clip.PointOutCode(p, -8), 0) << "round " << nRound << " node " << i;
        }
    }
    EXPECT_GT(nClipped, 100);
}
