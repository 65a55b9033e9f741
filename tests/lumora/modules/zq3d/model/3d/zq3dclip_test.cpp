// Frustum culling and clipping: the sphere test, the five planes, the wrap of the corner copy
// and the repeated-corner removal after projection.
#include "lumora/modules/zq3d/model/3d/zq3dclip.h"

#include "raster3dfixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace
{

const MathTables3D theClipTables;
// CONE is 1.0 in 16.16 and NEAR is 1/8, the near plane's distance.
const int32_t CONE = 0x10000;
const int32_t NEAR = 0x2000;

// Holds a camera and two polygons, one to read and one to write. A plane that cuts writes into
// *pBuffer and exchanges the two pointers, so after Clip the result must be read through pWork and
// not from aPolies[0].
struct CLIPSCENE {
    CLIPSCENE() : pCam(std::make_unique<ZQ3DCAMERA>(0, 320, 0, 240, 0, 0, NEAR, 240, 16))
    {
        aPolies[0] = aPolies[1] = ZQ3DPOLYGON();
        pWork = &aPolies[0];
        pBuffer = &aPolies[1];
    }
    // Corners as camera-space points with u = 16 * index texels; the vertices join the
    // camera's buffer as a model's own would.
    void Set(std::initializer_list<FXVEC> aPoints)
    {
        // Starting the count at zero gives corner i the vertex index i. Vertices the clipper adds
        // come after them, so in a triangle an index of 3 or more marks a cut.
        pCam->nVertexCount = 0;
        ZQ3DPOLYGON& p = *pWork;
        p.nVertexNum = uint32_t(aPoints.size());
        p.wFlatColor = 0x1234;
        int i = 0;
        for (const FXVEC& v : aPoints) {
            ZQ3DVERTEX& w = pCam->Vertices[pCam->nVertexCount++];
            w.vPos = v;
            w.nFlags = 0;
            p.Corners[i].pVertex = &w;
            p.Corners[i].u = 16 * CONE * i;
            p.Corners[i].v = 0;
            i++;
        }
    }
    int Clip() { return ZQ3DClipPolygon(pWork, pBuffer, *pCam); }
    // Valid only for vertices in the camera's own buffer, which is where both the corners of Set
    // and the cuts live.
    int IndexOf(const ZQ3DVERTEX* v) const { return int(v - pCam->Vertices); }

    std::unique_ptr<ZQ3DCAMERA> pCam;
    ZQ3DPOLYGON aPolies[2];
    ZQ3DPOLYGON* pWork;
    ZQ3DPOLYGON* pBuffer;
};

} // namespace

TEST(FRUSTUMCLIP, SphereTests)
{
    CLIPSCENE s;
    struct CASE {
        FXVEC c;
        int32_t r;
        int nExpected;
        const char* szWhy;
    };
    // The sign of the radius chooses the question: positive asks whether the sphere is wholly
    // inside, negative whether it can reach in. For a centre at z = 1/2 and radius 1, the nearest
    // point is at -1/2, before the near plane at 1/8, so the first answer is 0; the farthest is at
    // 3/2, so the second is 1.
    const CASE aCases[] = {
        {FXVEC(0, 0, 4 * CONE), CONE, 1, "wholly inside"},
        {FXVEC(0, 0, 4 * CONE), -CONE, 1, "can reach in"},
        {FXVEC(0, 0, CONE / 2), CONE, 0, "crosses the near plane: not wholly inside"},
        {FXVEC(0, 0, CONE / 2), -CONE, 1, "crossing the near plane reaches in"},
        {FXVEC(0, 0, -2 * CONE), -CONE, 0, "wholly behind the eye"},
        {FXVEC(8 * CONE, 0, 4 * CONE), -CONE, 0, "far to the right"},
        {FXVEC(-8 * CONE, 0, 4 * CONE), -CONE, 0, "far to the left"},
        {FXVEC(0, 8 * CONE, 4 * CONE), -CONE, 0, "far below"},
        {FXVEC(0, -8 * CONE, 4 * CONE), -CONE, 0, "far above"},
        {FXVEC(4 * CONE, 0, 4 * CONE), -CONE, 1, "right of the side plane, radius reaching in"},
        {FXVEC(4 * CONE, 0, 4 * CONE), CONE, 0, "cut by the right plane"},
        {FXVEC(INT32_MAX, 0, INT32_MAX), INT32_MIN, 1, "pushed points saturate"},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(ZQ3DSphereInFrustum(c.c, c.r, *s.pCam), c.nExpected) << c.szWhy;
}

TEST(FRUSTUMCLIP, CornerBehindTheNearPlaneMakesAQuadrilateral)
{
    CLIPSCENE s;
    s.Set({FXVEC(0, 0, 2 * CONE), FXVEC(CONE / 64, 0, -CONE), FXVEC(0, CONE / 64, 2 * CONE)});
    ZQ3DPOLYGON* pInput = s.pWork;
    ASSERT_EQ(s.Clip(), 1);
    // Only the near plane cuts here, so the pointers are exchanged exactly once; the planes that
    // cut nothing leave the polygon where it is.
    EXPECT_NE(s.pWork, pInput);
    ASSERT_EQ(s.pWork->nVertexNum, 4u);
    // Three corners of the model plus two cuts.
    EXPECT_EQ(s.pCam->nVertexCount, 5);
    EXPECT_EQ(s.pWork->wFlatColor, 0x1234);
    // Kept: corners 2 and 0 (from the first outside-to-inside change); then the two cuts.
    EXPECT_EQ(s.IndexOf(s.pWork->Corners[0].pVertex), 2);
    EXPECT_EQ(s.IndexOf(s.pWork->Corners[1].pVertex), 0);
    for (int i = 2; i < 4; i++) {
        const ZQ3DVERTEX& v = *s.pWork->Corners[i].pVertex;
        EXPECT_NEAR(v.vPos.z, NEAR, 2) << i;
        // The flags must be zero, or Project would take the new vertex as done and leave its
        // screen position unset.
        EXPECT_EQ(v.nFlags, 0);
        EXPECT_GE(s.IndexOf(&v), 3);
    }
    // The cut from corner 0 (z 2, u 0) towards corner 1 (z -1, u 16) lies 5/8 along the edge.
    EXPECT_NEAR(s.pWork->Corners[2].u, 10 * CONE, 16);
}

TEST(FRUSTUMCLIP, WhollyBehindAnswersZeroAtTheFirstPlane)
{
    CLIPSCENE s;
    // Corner 1 lies exactly on the near plane and still counts as outside, so no corner is left.
    // The rejected polygon costs no vertices and no exchange of pointers.
    s.Set({FXVEC(0, 0, -CONE), FXVEC(CONE, 0, NEAR), FXVEC(0, CONE, 0)});
    ZQ3DPOLYGON* pInput = s.pWork;
    EXPECT_EQ(s.Clip(), 0);
    EXPECT_EQ(s.pWork, pInput);
    EXPECT_EQ(s.pCam->nVertexCount, 3);
}

TEST(FRUSTUMCLIP, WhollyInsideStaysInPlace)
{
    CLIPSCENE s;
    s.Set({FXVEC(0, 0, 2 * CONE), FXVEC(CONE / 64, 0, 2 * CONE), FXVEC(0, CONE / 64, 3 * CONE)});
    ZQ3DPOLYGON* pInput = s.pWork;
    EXPECT_EQ(s.Clip(), 1);
    EXPECT_EQ(s.pWork, pInput);
    EXPECT_EQ(s.pCam->nVertexCount, 3);
}

TEST(FRUSTUMCLIP, CopyWrapsFromTheEndToTheStart)
{
    // Corner 0 inside, corners 1 and 2 behind the eye, corner 3 inside.
    CLIPSCENE s;
    // The kept run starts at corner 3, the first one inside after an outside one, and goes on past
    // the end of the array to corner 0.
    s.Set({FXVEC(0, 0, 2 * CONE), FXVEC(CONE / 64, 0, -CONE), FXVEC(CONE / 64, CONE / 64, -CONE),
           FXVEC(0, CONE / 64, 2 * CONE)});
    ASSERT_EQ(s.Clip(), 1);
    ASSERT_EQ(s.pWork->nVertexNum, 4u);
    EXPECT_EQ(s.IndexOf(s.pWork->Corners[0].pVertex), 3);
    EXPECT_EQ(s.IndexOf(s.pWork->Corners[1].pVertex), 0);
    // The cut after corner 0 runs towards corner 1 (y 0), the last towards corner 2.
    const FXVEC& a = s.pWork->Corners[2].pVertex->vPos;
    const FXVEC& b = s.pWork->Corners[3].pVertex->vPos;
    // Corners 3 and 2 share y = 1/64, so a cut between them must keep it; a cut joined to the
    // wrong neighbour would show another y.
    EXPECT_NEAR(a.y, 0, 1);
    EXPECT_GT(a.x, 0);
    EXPECT_NEAR(b.y, CONE / 64, 1);
    EXPECT_NEAR(a.z, NEAR, 2);
    EXPECT_NEAR(b.z, NEAR, 2);
}

TEST(FRUSTUMCLIP, CornerOnAPlaneIsReplaced)
{
    CLIPSCENE s;
    // Corner 1 is on the near plane, hence outside. Both its edges are cut at their very end,
    // which leaves two corners at one place; ZQ3DRemoveRepeatedCorners can drop one once they
    // project to the same pixel.
    s.Set({FXVEC(0, 0, 2 * CONE), FXVEC(CONE / 64, 0, NEAR), FXVEC(0, CONE / 64, 2 * CONE)});
    ASSERT_EQ(s.Clip(), 1);
    ASSERT_EQ(s.pWork->nVertexNum, 4u);
    for (unsigned i = 0; i < 4; i++)
        EXPECT_NE(s.IndexOf(s.pWork->Corners[i].pVertex), 1) << i;
    // Both cuts lie at the corner itself.
    for (int i = 2; i < 4; i++) {
        EXPECT_NEAR(s.pWork->Corners[i].pVertex->vPos.x, CONE / 64, 2);
        EXPECT_NEAR(s.pWork->Corners[i].pVertex->vPos.z, NEAR, 2);
    }
}

TEST(FRUSTUMCLIP, EverySidePlaneCuts)
{
    // A large triangle in front of the eye crossing all four sides: every kept corner projects
    // inside the frustum's pyramid.
    CLIPSCENE s;
    s.Set({FXVEC(-20 * CONE, -20 * CONE, 4 * CONE), FXVEC(20 * CONE, -20 * CONE, 4 * CONE),
           FXVEC(0, 30 * CONE, 4 * CONE)});
    ASSERT_EQ(s.Clip(), 1);
    EXPECT_GE(s.pWork->nVertexNum, 4u);
    // Cutting a convex polygon by a plane adds at most one corner. The near plane does not touch
    // this triangle at z = 4, so three corners and four side planes give at most seven.
    EXPECT_LE(s.pWork->nVertexNum, 7u);
    for (unsigned i = 0; i < s.pWork->nVertexNum; i++) {
        const FXVEC& p = s.pWork->Corners[i].pVertex->vPos;
        // At z = 4 the limit is 4 * 122 / 120, about 4.07. The right slope serves for the left
        // side too because the centre is in the middle.
        int64_t nSide = (int64_t(p.z) * s.pCam->nSlopeRight) >> 16;
        EXPECT_LE(p.x, nSide + 2) << i;
        EXPECT_GE(p.x, -nSide - 2) << i;
    }
}

TEST(FRUSTUMCLIP, FullVertexBufferDropsTheFace)
{
    CLIPSCENE s;
    s.Set({FXVEC(0, 0, 2 * CONE), FXVEC(CONE / 64, 0, -CONE), FXVEC(0, CONE / 64, 2 * CONE)});
    // A cut needs two free vertices. With one left the face is dropped and the count stays as it
    // was; with two left the cut fills the buffer exactly.
    s.pCam->nVertexCount = ZQ3D_MAX_VERTICES - 1;
    EXPECT_EQ(s.Clip(), 0);
    EXPECT_EQ(s.pCam->nVertexCount, ZQ3D_MAX_VERTICES - 1);
    s.pCam->nVertexCount = ZQ3D_MAX_VERTICES - 2;
    EXPECT_EQ(s.Clip(), 1);
    EXPECT_EQ(s.pCam->nVertexCount, ZQ3D_MAX_VERTICES);
}

// A plane test for ZQ3DClipPlane: inside means x below nValue.
static int InsideLowX(const FXVEC& p, int32_t nValue)
{
    return p.x < nValue;
}

// Reports no crossing for every edge, so that ZQ3DClipPlane meets an edge with one end inside and
// one outside but gets no point for the cut.
static int NoIntersection(const FXVEC&, const FXVEC&, int32_t, int64_t*)
{
    return 0;
}

TEST(FRUSTUMCLIP, EdgeWithoutAnIntersectionDropsTheFace)
{
    CLIPSCENE s;
    s.Set({FXVEC(0, 0, 2 * CONE), FXVEC(CONE, 0, 2 * CONE), FXVEC(0, CONE, 2 * CONE)});
    ZQ3DPOLYGON* pInput = s.pWork;
    // With the limit at x = 1/2 only corner 1 is outside, so its edges need an intersection.
    // Without one the answer is 0 and the input polygon stays in place.
    EXPECT_EQ(ZQ3DClipPlane(s.pWork, s.pBuffer, *s.pCam, NoIntersection, InsideLowX, CONE / 2), 0);
    EXPECT_EQ(s.pWork, pInput);
}

TEST(FRUSTUMCLIP, RandomPolygonsStayInsideAndInBounds)
{
    CLIPSCENE s;
    std::mt19937 rng(104);
    std::uniform_int_distribution<int32_t> d(-40 * CONE, 40 * CONE);
    for (int nTry = 0; nTry < 5000; nTry++) {
        int n = 3 + nTry % 3;
        // The previous try may have exchanged the pointers, so each try sets them again.
        s.pWork = &s.aPolies[0];
        s.pBuffer = &s.aPolies[1];
        // A convex polygon: points on an ellipse in a random plane.
        FXVEC c(d(rng), d(rng), d(rng)), a(d(rng) / 2, d(rng) / 2, d(rng) / 2);
        FXVEC b(d(rng) / 2, d(rng) / 2, d(rng) / 2);
        static const double aCos[5][2] = {
            {1, 0}, {0.31, 0.95}, {-0.81, 0.59}, {-0.81, -0.59}, {0.31, -0.95}};
        std::vector<FXVEC> aPoints;
        for (int i = 0; i < n; i++) {
            // The index i * 5 / n picks points in order around the ellipse: 0, 1, 3 for a
            // triangle, 0 to 3 for a quadrilateral. Any such choice is convex, as the clipper's
            // single kept run requires.
            double cs = aCos[i * 5 / n][0], sn = aCos[i * 5 / n][1];
            aPoints.push_back(FXVEC(int32_t(c.x + cs * a.x + sn * b.x),
                                    int32_t(c.y + cs * a.y + sn * b.y),
                                    int32_t(c.z + cs * a.z + sn * b.z)));
        }
        // Without this reset the vertices of 5000 tries would fill the buffer and the later faces
        // would be dropped instead of tested.
        s.pCam->nVertexCount = 0;
        ZQ3DPOLYGON& p = *s.pWork;
        p.nVertexNum = uint32_t(n);
        for (int i = 0; i < n; i++) {
            ZQ3DVERTEX& w = s.pCam->Vertices[s.pCam->nVertexCount++];
            w.vPos = aPoints[i];
            w.nFlags = 0;
            p.Corners[i].pVertex = &w;
            p.Corners[i].u = p.Corners[i].v = 0;
        }
        if (!s.Clip())
            continue;
        ASSERT_LE(s.pWork->nVertexNum, unsigned(ZQ3D_POLY_SLOTS));
        ASSERT_GE(s.pWork->nVertexNum, 3u);
        for (unsigned i = 0; i < s.pWork->nVertexNum; i++) {
            ZQ3DVERTEX& v = *s.pWork->Corners[i].pVertex;
            // The intersection is rounded, so a cut may fall a few 1/65536 short of the plane.
            EXPECT_GT(v.vPos.z, NEAR - 4);
            s.pCam->Project(v);
            EXPECT_GE(v.nScreenX, 0);
            EXPECT_LT(v.nScreenX, 240);
        }
    }
}

TEST(FRUSTUMCLIP, RepeatedCornersAfterProjection)
{
    struct CASE {
        std::vector<std::pair<int, int>> aIn;
        int nResult;
        unsigned nKept;
        const char* szWhy;
    };
    // The polygon is closed, so the last corner is also compared with the first: in the third case
    // the run of (5, 0) shrinks to one and the final (0, 0) goes, leaving three. Fewer than three
    // corners answer 0, though nVertexNum still holds what was kept.
    const CASE aCases[] = {
        {{{0, 0}, {5, 0}, {5, 5}}, 1, 3, "nothing repeated"},
        {{{0, 0}, {0, 0}, {5, 0}, {5, 0}, {5, 5}}, 1, 3, "two pairs"},
        {{{0, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 5}, {0, 0}},
         1,
         3,
         "a run, and the last on the first"},
        {{{0, 0}, {5, 0}, {5, 0}, {0, 0}}, 0, 2, "collapsed to two screen points"},
        {{{1, 1}, {1, 1}, {1, 1}}, 0, 1, "one point"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQ3DVERTEX aV[ZQ3D_POLY_SLOTS];
        ZQ3DPOLYGON p = ZQ3DPOLYGON();
        p.nVertexNum = uint32_t(c.aIn.size());
        for (size_t i = 0; i < c.aIn.size(); i++) {
            aV[i].nScreenX = c.aIn[i].first;
            aV[i].nScreenY = c.aIn[i].second;
            p.Corners[i].pVertex = &aV[i];
            // u carries the corner's original index, which shows which one of a run survived.
            p.Corners[i].u = int32_t(i);
        }
        EXPECT_EQ(ZQ3DRemoveRepeatedCorners(p), c.nResult);
        EXPECT_EQ(p.nVertexNum, c.nKept);
        // The first of each repeated run stays.
        EXPECT_EQ(p.Corners[0].u, 0);
    }
}
