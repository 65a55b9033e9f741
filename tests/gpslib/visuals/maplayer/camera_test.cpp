/*
 * Checks the map camera's arithmetic against formulas worked out here in doubles or 64-bit
 * integers. Each test sets fields of one camera, runs Update() to derive matrices, tilt factors
 * and view corners from them, and then projects points to the screen and back. Map coordinates are
 * integers with 8388608 units to the degree, and screen results are mostly in 1/256 pixel. The
 * debug options, the map view state and the UI host are shared by the whole process, so the
 * fixture resets them around the tests.
 */
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer_render_3dmath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquihost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

static const double TEST_PI = 3.14159265358979323846;
// At this scale 180 degrees are 1509949440 units, which fits a signed 32-bit integer, but the
// difference of two longitudes may not.
static const int32_t DEG = 8388608;

class MAPCAMERA : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        // The middle of this layer is pixel (120, 160), which is where the 120 * 256 and 160 * 256
        // in the tests come from.
        cam.nLayerWidth = 240;
        cam.nLayerHeight = 320;
        cam.gcCenter.Set(9 * DEG, 47 * DEG);
    }
    void TearDown() override
    {
        ResetDebugOptions();
        ResetMapViewState();
        ZQUISetHost(nullptr);
    }
    // Derived values follow a changed field only after this runs, so tests call it after each
    // change and before they project.
    void Update()
    {
        cam.ComputeCameraFactors();
        cam.UpdateView();
    }
    ZQMAPCAMERA cam;
};

// The matrix as the camera defines it, computed here in doubles.
static void ReferenceMatrix(int32_t* m, int nAngle, double dLat, double dScale)
{
    const double E = 40032058.5476333;
    double c = cos(dLat / DEG * TEST_PI / 180);
    double Lx = c * E / 360 * 128, Ly = E / 360 * 128;
    double s = ZQSin(nAngle), co = ZQCos(nAngle);
    // The casts cut towards zero, and the tests compare for equality, so the order of these
    // operations matters as much as the formula.
    m[0] = int32_t(co * Lx / dScale / 1048576);
    m[1] = int32_t(-s * Ly / dScale / 1048576);
    m[2] = int32_t(s * Lx / dScale / 1048576);
    m[3] = int32_t(co * Ly / dScale / 1048576);
}

TEST_F(MAPCAMERA, MatricesAndFactorsFollowTheirDefinitions)
{
    for (int nRot : {0, 1, 500, 1024, 3000, 4095}) {
        for (int nScale : {20, 4096, 600000, 7500000}) {
            cam.nRotation = uint32_t(nRot);
            cam.nScale = nScale;
            Update();
            int32_t m[4];
            ReferenceMatrix(m, nRot, cam.gcCenter.y, nScale);
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(cam.mView[i], m[i]) << nRot << " " << nScale << " " << i;
            // The way back turns by the opposite angle. The mask keeps it within 0 to 4095:
            // rotation 0 stays 0, and 1 becomes 4095.
            ReferenceMatrix(m, (4096 - nRot) & 4095, cam.gcCenter.y, nScale);
            EXPECT_EQ(cam.mBack[0], m[0]);
            EXPECT_EQ(cam.mBack[1], m[1]);
            // A quarter turn is 1024 steps, less the rotation: for 3000 this is -1976, which the
            // mask turns into 2120.
            ReferenceMatrix(m, (1024 - nRot) & 4095, cam.gcCenter.y, nScale);
            EXPECT_EQ(cam.mQuarter[2], m[2]);
            EXPECT_EQ(cam.mQuarter[3], m[3]);
        }
    }
    // These factors depend on the latitude alone, so the rotation and scale left by the last round
    // do not matter. At 47 degrees nCosLat is 44695.
    double c = cos(47.0 * TEST_PI / 180);
    EXPECT_EQ(cam.nCosLat, int32_t(c * 65536));
    EXPECT_EQ(cam.nInvCosLat, int32_t(65536 / c));
    EXPECT_EQ(cam.nInvCos2Lat, int32_t(65536 / (c * c)));
    // At the pole the reciprocal has no finite value: it saturates instead.
    cam.gcCenter.y = 90 * DEG;
    Update();
    EXPECT_EQ(cam.nInvCos2Lat, INT32_MAX);
}

TEST_F(MAPCAMERA, TwoDimensionalViewAtRotationZeroHasNorthUp)
{
    Update();
    int x0, y0, x1, y1;
    cam.GeoToScreen24(&x0, &y0, cam.gcCenter.x, cam.gcCenter.y);
    EXPECT_EQ(x0, 120 * 256);
    EXPECT_EQ(y0, 160 * 256);
    // The result 1 says that the point is in view. North is up while screen rows count downwards,
    // so y gets smaller.
    EXPECT_EQ(cam.GeoToScreen24(&x1, &y1, cam.gcCenter.x, cam.gcCenter.y + 10000), 1);
    EXPECT_LT(y1, y0);
    EXPECT_EQ(x1, x0);
    cam.GeoToScreen24(&x1, &y1, cam.gcCenter.x + 10000, cam.gcCenter.y);
    EXPECT_GT(x1, x0);
    // Integer products exactly as defined.
    int64_t dx = 10000;
    EXPECT_EQ(x1, 120 * 256 + ((dx * cam.mView[0]) >> 25));
    int px, py;
    cam.GeoToScreen(&px, &py, cam.gcCenter.x + 10000, cam.gcCenter.y);
    // Shifting by 33 instead of 25 drops the 8 fraction bits as well, which gives whole pixels.
    EXPECT_EQ(px, 120 + ((dx * cam.mView[0]) >> 33));
    ZQPOINT p;
    // ScreenToGeo takes offsets from the screen middle, so (0, 50) is 50 pixels below it and
    // therefore south.
    cam.ScreenToGeo(&p, 0, 50, cam.gcCenter.x, cam.gcCenter.y, nullptr);
    EXPECT_LT(p.y, cam.gcCenter.y);
    EXPECT_EQ(p.x, cam.gcCenter.x);
}

TEST_F(MAPCAMERA, BeyondHalfATurnOfLongitudeTakesTheCoarsePath)
{
    // The centre at 179 E and the point at 179 W are 2 degrees apart across the date line, but
    // their plain difference is -358 degrees, too large for 32 bits.
    cam.gcCenter.Set(179 * DEG, 10 * DEG);
    cam.nScale = 7500000;
    Update();
    int32_t px = -179 * DEG, py = 12 * DEG;
    int x, y;
    cam.GeoToScreen24(&x, &y, px, py);
    // Dropping 8 bits first leaves 32768 units to the degree: the difference is -358 * 32768 =
    // -11730944, past the half turn at -5898240.
    int64_t dLon = int64_t(px >> 8) - (cam.gcCenter.x >> 8);
    int64_t dLat = (int64_t(py) - cam.gcCenter.y) >> 8;
    ASSERT_LT(dLon, -5898240);
    int64_t tx = ((dLon * cam.mView[0]) >> 25) + ((dLat * cam.mView[1]) >> 25);
    int64_t ty = ((dLon * cam.mView[2]) >> 25) + ((dLat * cam.mView[3]) >> 25);
    // The inputs have already lost 8 bits, so the sums are whole pixels and the result is a
    // multiple of 256.
    EXPECT_EQ(x, (120 + tx) * 256);
    EXPECT_EQ(y, (160 - ty) * 256);
    // 358 degrees to the west at this scale: far off the screen, not wrapped round.
    EXPECT_LT(x, -100000);
}

TEST_F(MAPCAMERA, ScreenToGeoInvertsGeoToScreenWithinAPixel)
{
    // The fixed seed makes a run repeatable, so a failing case can be looked at again.
    std::mt19937 rng(4907);
    double aScales[] = {20, 100, 1000, 4096, 50000, 500000, 2000000, 7500000};
    int nWorst = 0;
    for (double dScale : aScales) {
        for (int nRound = 0; nRound < 60; nRound++) {
            cam.nScale = int(dScale);
            cam.nRotation = rng() % 4096;
            cam.gcCenter.Set(int32_t(int64_t(rng() % 340 - 170) * DEG),
                             int32_t((int64_t(rng() % 120000) - 60000) * DEG / 1000));
            Update();
            // The offsets run from -120 to 119 and from -160 to 159, which covers the whole layer.
            int dx = int(rng() % 240) - 120, dy = int(rng() % 320) - 160;
            ZQPOINT p;
            cam.ScreenToGeo(&p, dx, dy, cam.gcCenter.x, cam.gcCenter.y, nullptr);
            // Longitudes end at 180 degrees and latitudes at the poles: only points of the
            // world go round.
            if (std::abs(double(p.x)) > 179.0 * DEG || std::abs(double(p.y)) > 89.0 * DEG)
                continue;
            int x, y;
            cam.GeoToScreen24(&x, &y, p.x, p.y);
            int ex = std::abs(x - (120 + dx) * 256), ey = std::abs(y - (160 + dy) * 256);
            nWorst = std::max(nWorst, std::max(ex, ey));
            // 256 is one pixel in screen units, which is the error allowed for rounding on the way
            // there and back.
            EXPECT_LE(ex, 256) << "scale " << dScale << " rot " << cam.nRotation << " lat "
                               << cam.gcCenter.y / double(DEG);
            EXPECT_LE(ey, 256) << "scale " << dScale << " rot " << cam.nRotation;
        }
    }
    RecordProperty("WorstSubpixels", nWorst);
}

TEST_F(MAPCAMERA, ThePoleSkipsTheDivision)
{
    cam.gcCenter.Set(0, 90 * DEG);
    Update();
    ZQPOINT p;
    cam.ScreenToGeo(&p, 100, 0, 0, 90 * DEG, nullptr);
    // The parallel there has no length: the offset stays undivided and finite.
    EXPECT_EQ(p.y, 90 * DEG);
    EXPECT_GT(p.x, 0);
}

TEST_F(MAPCAMERA, ThreeDimensionalNearLimitIsTwentyPixels)
{
    cam.SetViewMode(MAPVIEW_3D);
    cam.SetTiltValue(9000); // straight down: cos 0, sin 1, so Z = v * 65536 + eye
    cam.nRotation = 0;
    Update();
    ASSERT_EQ(cam.nSinTilt, 65536);
    ASSERT_EQ(cam.nCosTilt, 0);
    // v (1/256 pixel forward) whose depth is exactly 20 pixels: v + 256 * 256 = 5120.
    const int64_t vLimit = 5120 - 65536;
    int32_t yAt = 0, yNearer = 0;
    bool bAt = false, bNearer = false;
    // The limit applies to the shifted integer v, so the loop looks for one map offset that gives
    // exactly the limit and one that gives a step less. It runs from south to north, so v only
    // grows and the nearer offset turns up first.
    for (int64_t dy = -800000; dy < 0 && !(bAt && bNearer); dy++) {
        int64_t v = (dy * cam.mView[3]) >> 25;
        if (v == vLimit && !bAt) {
            yAt = int32_t(dy);
            bAt = true;
        }
        if (v == vLimit - 1 && !bNearer) {
            yNearer = int32_t(dy);
            bNearer = true;
        }
    }
    ASSERT_TRUE(bAt && bNearer);
    int x, y;
    cam.GeoToScreen24(&x, &y, cam.gcLookAt.x, cam.gcLookAt.y + yAt);
    EXPECT_TRUE(x != 0 || y != 0);
    // One step nearer than the limit the point is refused, and both outputs are set to 0.
    EXPECT_EQ(cam.GeoToScreen24(&x, &y, cam.gcLookAt.x, cam.gcLookAt.y + yNearer), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(MAPCAMERA, AboveTheHorizonLandsTenPixelsBelowIt)
{
    cam.SetViewMode(MAPVIEW_3D);
    Update();
    double H = cam.dEyeHeight, t = cam.dTiltRad;
    // The row, counted from the screen middle, at which the line of sight runs level and the depth
    // becomes 0. At a tilt of 45 degrees it lies H above the middle.
    double dLine = -H * cos(t) / sin(t);
    EXPECT_EQ(cam.nHorizon, int(dLine + 5 - 10));
    double x1, y1, x2, y2;
    int bOver = 0;
    cam.Project3D(30, dLine - 40, &x1, &y1, &bOver);
    EXPECT_EQ(bOver, 1);
    cam.Project3D(30, dLine + 10, &x2, &y2, &bOver);
    EXPECT_EQ(bOver, 0);
    // A point 40 rows above the line gives the same result as one 10 rows below it: the row is
    // held there, while the column offset of 30 is kept.
    EXPECT_DOUBLE_EQ(x1, x2);
    EXPECT_DOUBLE_EQ(y1, y2);
    ZQPOINT p;
    int bFlag = 0;
    cam.ScreenToGeo(&p, 0, int(dLine) - 30, cam.gcLookAt.x, cam.gcLookAt.y, &bFlag);
    EXPECT_EQ(bFlag, 1);
}

TEST_F(MAPCAMERA, TiltWithoutTheMinimumNeverDividesBySineZero)
{
    cam.SetViewMode(MAPVIEW_3D);
    // The tilt is in hundredths of a degree. The values lie on, next to and far outside the limits
    // of 225 and 9000.
    for (int nTilt : {0, -500, 224, 225, 226, 9000, 20000}) {
        cam.SetTiltValue(nTilt);
        EXPECT_GE(cam.nTilt, 225);
        EXPECT_LE(cam.nTilt, 9000);
        Update();
        // This holds even when looking straight down: the line is then at 0, and 0 + 5 - 10 leaves
        // -5.
        EXPECT_LT(cam.nHorizon, 0);
        ZQPOINT p;
        cam.ScreenToGeo(&p, 10, -1000, cam.gcLookAt.x, cam.gcLookAt.y, nullptr);
    }
    cam.SetTiltValue(226);
    EXPECT_EQ(cam.nTilt, 226);
}

TEST_F(MAPCAMERA, SpaceViewBlendsAndWraps)
{
    GetDebugOptions()->smart_2d = 1;
    // The space view needs this option and a scale above 600000; the limit itself still gives the
    // flat map.
    cam.nScale = 600000;
    Update();
    EXPECT_EQ(GetDebugOptions()->smart_2d_active, 0);
    cam.nScale = 600001;
    Update();
    EXPECT_EQ(GetDebugOptions()->smart_2d_active, 1);
    EXPECT_EQ(cam.bWrapView, 0);
    // The corners reach both poles: 754974720 units are 90 degrees.
    EXPECT_EQ(cam.gcCorners[2].y, 754974720);
    EXPECT_EQ(cam.gcCorners[0].y, -754974720);
    // Half blended at 750000: halfway between the map's own offset and the globe's.
    cam.nScale = 750000;
    cam.gcCenter.Set(0, 0);
    Update();
    int x, y;
    cam.GeoToScreen24(&x, &y, 60 * DEG, 0);
    double dFlat = 60.0 * DEG;
    // On the globe 60 degrees of longitude appear as sin(60) in radians, or 49.62 degrees; halfway
    // to the flat 60 is 54.81.
    double dGlobe = sin(60 * TEST_PI / 180) * 180 / TEST_PI * DEG;
    double dExpected = 120 * 256 + (dFlat + dGlobe) / 2 * cam.mView[0] / 33554432.0;
    EXPECT_NEAR(x, dExpected, 256);
    // Beyond 90 degrees east the corners enclose the hidden hemisphere.
    cam.gcCenter.Set(100 * DEG, 0);
    Update();
    EXPECT_EQ(cam.bWrapView, 1);
    // The corner lies three quarter turns west of the centre: 100 - 270 = -170 degrees. The sum is
    // done in 64 bits because 270 degrees do not fit in 32.
    EXPECT_EQ(cam.gcCorners[0].x, int32_t(100 * int64_t(DEG) - 3 * 754974720LL));
    // On a double-resolution screen the space view begins at half the scale.
    ZQUIHOST host{};
    host.pfnIsDoubleResolution = [] { return 1; };
    ZQUISetHost(&host);
    // Doubled, 300001 counts as 600002 and is over the limit, while 300000 counts as exactly
    // 600000 and is not.
    cam.nScale = 300001;
    cam.gcCenter.Set(0, 0);
    Update();
    EXPECT_EQ(GetDebugOptions()->smart_2d_active, 1);
    cam.nScale = 300000;
    Update();
    EXPECT_EQ(GetDebugOptions()->smart_2d_active, 0);
}

TEST_F(MAPCAMERA, RowBandsInEitherOrderGiveOneBox)
{
    cam.SetViewMode(MAPVIEW_3D);
    Update();
    cam.SetRowBandCorners(-40, 100, 0);
    ZQPOINT a0 = cam.gcView3DBox[0], a1 = cam.gcView3DBox[1];
    cam.SetRowBandCorners(100, -40, 0);
    EXPECT_EQ(cam.gcView3DBox[0].x, a0.x);
    EXPECT_EQ(cam.gcView3DBox[0].y, a0.y);
    EXPECT_EQ(cam.gcView3DBox[1].x, a1.x);
    EXPECT_EQ(cam.gcView3DBox[1].y, a1.y);
    // The upper row first runs counter-clockwise: the look-at lies inside the band's region.
    cam.SetRowBandCorners(-40, 100, 1);
    EXPECT_EQ(cam.MapClip.PointOutCode(cam.gcLookAt, 0), 0);
    EXPECT_GT(a0.y, a1.y);
}

TEST_F(MAPCAMERA, RowForDistanceStaysOnTheLayer)
{
    cam.SetViewMode(MAPVIEW_3D);
    Update();
    // One more than the largest row, so that the first distance passes the comparison with its
    // predecessor.
    int nPrevious = cam.nLayerHeight + 1;
    for (int d : {0, 10, 100, 1000, 10000, 1000000}) {
        int nRow = cam.RowForDistance(d);
        EXPECT_GE(nRow, 0);
        EXPECT_LE(nRow, cam.nLayerHeight);
        EXPECT_LE(nRow, nPrevious) << d; // farther ground lies higher on the screen
        nPrevious = nRow;
    }
}

TEST_F(MAPCAMERA, EndingFollowInNavigateModeKeepsWhatTheLookAheadShowed)
{
    MAPVIEWSTATE& state = GetMapViewState();
    cam.SetViewMode(MAPVIEW_3D);
    cam.nMapMode = MAPMODE_NAVIGATE;
    state.bFollowGps = 1;
    GetViewRecord()->dHeading = 30;
    Update();
    ZQPOINT lookAt = cam.gcLookAt;
    EXPECT_EQ(cam.bLookAhead, 1);
    state.bFollowGps = 0;
    Update(); // the centre moves to the point the look-ahead showed
    EXPECT_EQ(cam.bLookAhead, 0);
    // The update before this one moved the centre; this one derives the look-at point from it,
    // which must match the earlier one to within rounding.
    Update();
    EXPECT_NEAR(cam.gcLookAt.x, lookAt.x, 2 * cam.nScale);
    EXPECT_NEAR(cam.gcLookAt.y, lookAt.y, 2 * cam.nScale);
}

TEST_F(MAPCAMERA, TwoDimensionalLookAheadMovesTheCentreOnEnding)
{
    MAPVIEWSTATE& state = GetMapViewState();
    cam.nMapMode = MAPMODE_NAVIGATE;
    state.bFollowGps = 1;
    state.bValidFix = 1;
    Update();
    // Heading 0, north up: the vehicle sits 3/8 of the height below the middle.
    EXPECT_EQ(cam.ptScreenCenter.x, 120);
    // Screen rows count downwards: 3/8 of 320 is 120, so the vehicle is at row 280.
    EXPECT_EQ(cam.ptScreenCenter.y, 160 + 120);
    ZQPOINT before = cam.gcCenter;
    cam.gcCenterShown = cam.gcCenter;
    state.bFollowGps = 0;
    Update();
    EXPECT_EQ(cam.ptScreenCenter.y, 160);
    EXPECT_GT(cam.gcCenter.y, before.y); // the middle of the old view, north of the vehicle
}

TEST_F(MAPCAMERA, AnalyseViewChangeTellsStillFromMoving)
{
    Update();
    cam.AnalyseViewChange();
    EXPECT_EQ(cam.bMoving, 1);
    cam.AnalyseViewChange();
    EXPECT_EQ(cam.bMoving, 0);
    cam.nRotation = 100;
    // Set by hand, so that the 0 found below can only come from the change of rotation.
    cam.bShiftable = 1;
    cam.AnalyseViewChange();
    EXPECT_EQ(cam.bMoving, 1);
    EXPECT_EQ(cam.bShiftable, 0);
    EXPECT_EQ(cam.gcRotationPivot.x, cam.gcCenter.x);
    EXPECT_EQ(GetMapViewState().gcLastMapPosition.y, cam.gcCenter.y);
}

TEST_F(MAPCAMERA, ThreeDimensionalProjectionFollowsItsDefinition)
{
    std::mt19937 rng(3107);
    cam.SetViewMode(MAPVIEW_3D);
    int nChecked = 0;
    for (int nTilt : {2000, 4500, 6000, 8100}) {
        cam.SetTiltValue(nTilt);
        cam.nRotation = rng() % 4096;
        Update();
        double t = nTilt * TEST_PI / 18000;
        EXPECT_EQ(cam.nCosTilt, int32_t(cos(t) * 65536));
        EXPECT_EQ(cam.nSinTilt, int32_t(sin(t) * 65536));
        for (int i = 0; i < 200; i++) {
            int32_t px = cam.gcLookAt.x + int32_t(rng() % 40000) - 20000;
            int32_t py = cam.gcLookAt.y + int32_t(rng() % 40000) - 20000;
            int64_t dx = int64_t(px) - cam.gcLookAt.x, dy = int64_t(py) - cam.gcLookAt.y;
            const int32_t* m = cam.mView;
            // u runs to the right and v forwards on the ground, both in 1/256 pixel from the
            // look-at point.
            int64_t u = ((dx * m[0]) >> 25) + ((dy * m[1]) >> 25);
            int64_t v = ((dx * m[2]) >> 25) + ((dy * m[3]) >> 25);
            double Y = double(v) * cam.nCosTilt;
            // The eye is 256 pixels away, or 65536 in 1/256 pixel, times the 65536 of the
            // fixed-point sine. At v = 0 the division below cancels this, so x is simply 120 * 256
            // + u.
            double Z = double(v) * cam.nSinTilt + 65536.0 * 65536.0;
            int x, y;
            int bVisible = cam.GeoToScreen24(&x, &y, px, py);
            // 5120 is 20 pixels, the near limit; nearer points have no position to compare.
            if (Z < 5120.0 * 65536) {
                EXPECT_EQ(bVisible, 0);
                continue;
            }
            double xr = 120 * 256 + double(u) * 65536 / Z * 65536;
            double yr = 160 * 256 - Y / Z * 65536;
            EXPECT_NEAR(x, xr, 4) << nTilt << " " << i;
            EXPECT_NEAR(y, yr, 4) << nTilt << " " << i;
            // A point counts as visible up to 80 pixels outside the 240 x 320 layer, hence the
            // ends at 320 and 400.
            bool bIn = (x >> 8) >= -80 && (x >> 8) < 320 && (y >> 8) >= -80 && (y >> 8) < 400;
            EXPECT_EQ(bVisible, bIn ? 1 : 0);
            nChecked++;
        }
    }
    // At least half of the 800 points must have been compared, so the test cannot pass by skipping
    // them.
    EXPECT_GT(nChecked, 400);
}
