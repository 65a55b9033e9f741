// The road renderers' geometry: side offsets, joins and meeting points of road sides, and the
// view tests against a real camera in the 2D and 3D views.
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer_render_3dmath.h"
#include "gpslib/visuals/renderer/roadgeometry.h"

#include <gtest/gtest.h>

// Checks the road renderers' geometry functions against small tables of whole-number cases whose
// results can be worked out by hand. The first three tests pass points and directions straight in
// and use no camera. The others go through the fixture's camera, a 240 by 320 view centred at 9
// degrees east and 47 north: a test changes the scale or view mode, calls Update, then asks about
// map points found from pixels or from the camera's own view box. Map units are 8388608 to a
// degree, about 75.5 to a metre, and y grows northwards.
static const int32_t GEO_DEG = 8388608;

class ROADGEOMETRY : public ::testing::Test
{
protected:
    // The tables and the global options are put in order before Update first computes the camera,
    // so a test starts from the same state whichever test ran before it.
    void SetUp() override
    {
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        cam.nLayerWidth = 240;
        cam.nLayerHeight = 320;
        cam.gcCenter.Set(9 * GEO_DEG, 47 * GEO_DEG);
        cam.nScale = 128; // one metre per pixel
        cam.dScale = 128;
        Update();
    }
    void TearDown() override
    {
        ResetDebugOptions();
        ResetMapViewState();
    }
    // Call this after each change of scale or view mode, or the tests below would use the previous
    // view. The factors are computed before the view that is built from them.
    void Update()
    {
        cam.ComputeCameraFactors();
        cam.UpdateView();
    }
    // A map point that projects exactly onto pixel (x, y) of the 2D view.
    ZQPOINT AtPixel(int x, int y)
    {
        ZQPOINT pt;
        int nOver = 0;
        cam.ScreenPointToGeo(x, y, &pt, &nOver);
        // The inverse projection may land on a neighbouring pixel after rounding, so the points
        // around it are projected until one hits. 300 units are about 4 metres north-south, some
        // four pixels at scale 128 but less than half a pixel at 1280. The first hit in scan order
        // is returned, not the pixel's middle.
        for (int dx = -300; dx <= 300; dx++)
            for (int dy = -300; dy <= 300; dy++) {
                int px = 0, py = 0;
                cam.GeoToScreen(&px, &py, pt.x + dx, pt.y + dy);
                if (px == x && py == y)
                    return ZQPOINT(pt.x + dx, pt.y + dy);
            }
        ADD_FAILURE() << "no map point on pixel " << x << "," << y;
        return pt;
    }
    // The test framework builds a new fixture for each test, so a scale or 3D mode set in one test
    // does not reach the next.
    ZQMAPCAMERA cam;
};

TEST_F(ROADGEOMETRY, SidesMeetOnThePiecesWithinTheirExtensionsOrNotAtAll)
{
    // A value no case produces: finding it unchanged afterwards shows that the function left the
    // result alone.
    const ZQPOINT keep(-7, -7);
    // Piece 1 runs east from the origin; piece 2 runs north, placed so that the lines meet at
    // (x, 0) with the given parameters. 3019 units are 40 metres, 15099 are 200.
    struct CASE {
        const char* szName;
        ZQPOINT p1, d1, p2, d2;
        // Whether piece 1 and piece 2 may be lengthened backwards past their starts. No flag
        // allows lengthening past an end: in the "ahead of both" case the lines meet at three
        // times each direction, and the answer is 0 with both flags set.
        int bExt1, bExt2;
        // 3 when the meeting point lies on both pieces, ends included; 2 when an extension was
        // needed; 0 when there is none. Parallel pieces also give 0 but still write the midpoint
        // of their starts, as (0 + 301) / 2 = 150.
        int nKind;
        ZQPOINT result;
    } aCases[] = {
        {"parallel: the midpoint", {0, 0}, {1000, 0}, {301, 101}, {2000, 0}, 1, 1, 0, {150, 50}},
        {"parallel, negative halves truncate",
         {-3, -3},
         {10, 10},
         {0, 0},
         {5, 5},
         1,
         1,
         0,
         {-1, -1}},
        {"crossing on both", {0, 0}, {1000, 0}, {500, -500}, {0, 1000}, 0, 0, 3, {500, 0}},
        {"crossing at both ends", {0, 0}, {1000, 0}, {1000, 0}, {0, 1000}, 0, 0, 3, {1000, 0}},
        {"both backwards, 39 m", {0, 0}, {1000, 0}, {-2000, 1000}, {0, 1000}, 1, 1, 2, {-2000, 0}},
        {"both backwards, but the second not allowed",
         {0, 0},
         {1000, 0},
         {-2000, 1000},
         {0, 1000},
         1,
         0,
         0,
         keep},
        {"both backwards beyond 40 m", {0, 0}, {1000, 0}, {-2000, 3100}, {0, 1000}, 1, 1, 0, keep},
        {"first extended 199 m",
         {0, 0},
         {1000, 0},
         {-15000, -500},
         {0, 1000},
         1,
         0,
         2,
         {-15000, 0}},
        {"first extended beyond 200 m",
         {0, 0},
         {1000, 0},
         {-15100, -500},
         {0, 1000},
         1,
         0,
         0,
         keep},
        {"first extension not allowed",
         {0, 0},
         {1000, 0},
         {-15000, -500},
         {0, 1000},
         0,
         1,
         0,
         keep},
        {"second extended 199 m", {0, 0}, {1000, 0}, {500, 15000}, {0, 1000}, 0, 1, 2, {500, 0}},
        {"second extended beyond 200 m", {0, 0}, {1000, 0}, {500, 15100}, {0, 1000}, 0, 1, 0, keep},
        {"ahead of both: never", {0, 0}, {1000, 0}, {3000, -3000}, {0, 1000}, 1, 1, 0, keep},
        {"map-wide directions do not overflow",
         {0, 0},
         {2000000000, 0},
         {1000000000, -268435456},
         {0, 1073741824},
         0,
         0,
         3,
         {1000000000, 0}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        ZQPOINT result = keep;
        // Worked case "first extended 199 m": the lines meet at (-15000, 0), 15 lengths behind
        // piece 1's start and halfway along piece 2. 15000 units are under the 15099 allowed, so
        // the kind is 2; at 15100 it is 0.
        EXPECT_EQ(RoadSidesIntersect(&result, c.p1, c.d1, c.p2, c.d2, c.bExt1, c.bExt2), c.nKind);
        EXPECT_EQ(result.x, c.result.x);
        EXPECT_EQ(result.y, c.result.y);
    }
}

TEST_F(ROADGEOMETRY, MitreJoinsMeetWhereTheLinesDoAndFallBackOnTheEnds)
{
    struct CASE {
        const char* szName;
        // The position of the meeting point along piece 2 picks the result. For p2 = (1000, -2000)
        // it lies two lengths ahead, so p1 is taken; for p2 = (1000, 2000) it lies two lengths
        // behind, so p2 is taken.
        ZQPOINT p1, d1, p2, d2, result;
    } aCases[] = {
        {"a right turn: the corner", {0, 0}, {1000, 0}, {1010, 10}, {0, 1000}, {1010, 0}},
        {"meeting behind the second start", {0, 0}, {1000, 0}, {1010, 100}, {0, 1000}, {1010, 0}},
        {"parallel: the second start", {0, 0}, {1000, 0}, {1000, 5}, {1000, 0}, {1000, 5}},
        {"nearly parallel either way", {0, 0}, {60000, 0}, {1000, 5}, {60000, -1}, {1000, 5}},
        {"beyond the second piece: the first start",
         {0, 0},
         {1000, 0},
         {1000, -2000},
         {0, 1000},
         {0, 0}},
        {"a whole piece behind: the second start",
         {0, 0},
         {1000, 0},
         {1000, 2000},
         {0, 1000},
         {1000, 2000}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        ZQPOINT result(-1, -1);
        // The join returns 1 for the fallbacks too, so a caller has a usable point in each of
        // these cases.
        EXPECT_EQ(RoadMitreJoin(&result, c.p1, c.d1, c.p2, c.d2), 1);
        EXPECT_EQ(result.x, c.result.x);
        EXPECT_EQ(result.y, c.result.y);
    }
}

TEST_F(ROADGEOMETRY, SideOffsetsLieAWidthAcrossThePiece)
{
    ROADLOOK look = {};
    look.fRealWidth = 300;
    ZQPOINT a, b, centre(1000, 2000);
    // East: the sides lie north and south.
    EXPECT_EQ(RoadSideOffsets(&a, &b, look, centre, ZQPOINT(500, 0), 65536), 1);
    // For a piece running east, a is the southern side and b the northern: a lies to the right of
    // the direction of travel, b to the left.
    EXPECT_EQ(a.x, 1000);
    EXPECT_EQ(a.y, 1700);
    EXPECT_EQ(b.y, 2300);
    // North with the east-west stretch of 2: the sides lie 600 units east and west.
    EXPECT_EQ(RoadSideOffsets(&a, &b, look, centre, ZQPOINT(0, 500), 131072), 1);
    // The last argument is a 16.16 fixed-point factor, so 131072 is 2 and the offset is 300 x 2 =
    // 600 units. It stretches only the east-west part. Heading north, a is again on the right.
    EXPECT_EQ(a.x, 1600);
    EXPECT_EQ(b.x, 400);
    EXPECT_EQ(b.y, 2000);
    // No length: both at the centre.
    EXPECT_EQ(RoadSideOffsets(&a, &b, look, centre, ZQPOINT(0, 0), 65536), 0);
    // The return value 0 marks the missing direction, but both outputs are still written.
    EXPECT_EQ(a.x, centre.x);
    EXPECT_EQ(b.y, centre.y);
}

TEST_F(ROADGEOMETRY, ReachCountsMetresOutsideTheScreen)
{
    // A point on the right edge is 0 metres away; others are pixels x scale / 128 away.
    struct CASE {
        const char* szName;
        int x, y, nScale;
        // In metres, and the limit is inclusive: 30 and 40 pixels outside at one metre a pixel
        // make sqrt(900 + 1600) = 50, which a length of 50 reaches and 49 does not.
        uint32_t nLength;
        int bReach;
    } aCases[] = {
        {"on the right edge, length 0", 240, 100, 128, 0, 1},
        {"inside", 100, 100, 128, 0, 1},
        {"10 px right at 10 m per px: 100 m", 250, 100, 1280, 100, 1},
        {"10 px right at 10 m per px: 99 m short", 250, 100, 1280, 99, 0},
        {"30 px left and 40 px down: 50 m", -30, 360, 128, 50, 1},
        {"30 px left and 40 px down: 49 m short", -30, 360, 128, 49, 0},
        {"above: 20 px", 100, -20, 128, 19, 0},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        cam.nScale = c.nScale;
        cam.dScale = c.nScale;
        Update();
        ZQPOINT pt = AtPixel(c.x, c.y);
        EXPECT_EQ(RoadReachTest(cam, pt, c.nLength), c.bReach);
    }
    // Far outside at the coarsest scale, a pixel is 58 km.
    cam.nScale = 7500000;
    cam.dScale = 7500000;
    Update();
    int x = 0, y = 0;
    ZQPOINT far(cam.gcCenter.x + 100 * GEO_DEG, cam.gcCenter.y);
    cam.GeoToScreen(&x, &y, far.x, far.y);
    ASSERT_GT(x, 240);
    // The product is formed in 64 bits because 287 pixels x 7500000 would already pass the signed
    // 32-bit range.
    uint32_t nMetres = uint32_t(int64_t(x - 240) * 7500000 / 128);
    EXPECT_EQ(RoadReachTest(cam, far, nMetres), 1);
    EXPECT_EQ(RoadReachTest(cam, far, nMetres - 1), 0);
}

TEST_F(ROADGEOMETRY, OutcodesShapesAndSegmentsAgainstThe2DView)
{
    ZQPOINT left = AtPixel(-100, 100), right = AtPixel(340, 100), inside = AtPixel(120, 160);
    ZQPOINT leftBelow = AtPixel(-100, 400);
    // The margin widens the screen by a quarter of it.
    EXPECT_EQ(RoadPointOutcode(cam, left, 0), 4);
    EXPECT_EQ(RoadPointOutcode(cam, left, 400), 0);
    EXPECT_EQ(RoadPointOutcode(cam, right, 0), 1);
    EXPECT_EQ(RoadPointOutcode(cam, leftBelow, 0), 6);
    EXPECT_EQ(RoadPointOutcode(cam, AtPixel(120, -30), 0), 8);

    // A shape from the left across to the right passes the view; one that stays left does not.
    GFXPOINT aAcross[1] = {{(inside.x - left.x) / 64, (inside.y - left.y) / 64}};
    EXPECT_EQ(RoadShapeVisible(cam, left, right, aAcross, 1, 0), 1);
    // With no inner points the two ends decide. Their codes, 4 and 1, share no bit, so no single
    // side has both outside and the line may cross the view.
    EXPECT_EQ(RoadShapeVisible(cam, left, right, nullptr, 0, 0), 1);
    // Inner points are steps in units of 64 map units, so dividing by 128 places this one halfway
    // down. All three points are then left of the screen.
    GFXPOINT aStays[1] = {{0, (leftBelow.y - left.y) / 128}};
    EXPECT_EQ(RoadShapeVisible(cam, left, leftBelow, aStays, 1, 0), 0);
    EXPECT_EQ(RoadShapeVisible(cam, inside, left, nullptr, 0, 0), 1);

    // Box corner 0 is the north-west and corner 1 the south-east, so nw.y is the larger y. The
    // cases below step one unit past an edge, and a segment that just touches the edge still
    // counts as visible.
    const ZQPOINT& nw = cam.gcViewBox[0];
    const ZQPOINT& se = cam.gcViewBox[1];
    struct CASE {
        const char* szName;
        ZQPOINT a, b;
        int bVisible;
    } aCases[] = {
        {"touching the west edge", {nw.x - 100, se.y}, {nw.x, se.y + 10}, 1},
        {"one unit west", {nw.x - 100, se.y}, {nw.x - 1, se.y + 10}, 0},
        {"one unit north, points either way", {se.x, nw.y + 5}, {nw.x, nw.y + 1}, 0},
        {"across the whole view", {nw.x - 5, nw.y + 5}, {se.x + 5, se.y - 5}, 1},
        {"one unit east", {se.x + 1, se.y}, {se.x + 9, nw.y}, 0},
        {"one unit south", {nw.x, se.y - 1}, {se.x, se.y - 9}, 0},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(RoadSegmentVisible(cam, c.a, c.b), c.bVisible);
    }
}

TEST_F(ROADGEOMETRY, The3DViewTestsAgainstTheGroundQuadrilateral)
{
    cam.nScale = 1280;
    cam.dScale = 1280;
    cam.SetViewMode(MAPVIEW_3D);
    Update();
    ZQPOINT centre = cam.gcLookAt;
    // Far behind the camera: outside the near edge, and a segment there is out of view.
    ZQPOINT behind(centre.x, centre.y - GEO_DEG / 2),
        behind2(centre.x + 1000, centre.y - GEO_DEG / 2);
    EXPECT_NE(RoadPointOutcode(cam, behind, 0), 0);
    EXPECT_EQ(RoadPointOutcode(cam, centre, 0), 0);
    EXPECT_EQ(RoadSegmentVisible(cam, behind, behind2), 0);
    EXPECT_EQ(RoadSegmentVisible(cam, behind, centre), 1);
    // Reach: the distance to the view quadrilateral decides; the centre is always reached.
    EXPECT_EQ(RoadReachTest(cam, centre, 0), 1);
    EXPECT_EQ(RoadReachTest(cam, behind, 10), 0);
    // Half a degree is about 55.6 km. The look-at point is inside the view, so the view's distance
    // from the point behind cannot be more than that, and 100 km is enough while 10 m is not.
    EXPECT_EQ(RoadReachTest(cam, behind, 100000), 1);
}
