/*
 * Tests the sun that the map camera keeps: SunPosition alone at fixed instants, then the angles
 * and screen point that ZQMAPCAMERA derives from the GPS position in the view state. The fixture
 * puts tick and system time under two variables, so a test moves time by writing them, calls
 * Update and reads the camera's sun fields.
 */
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer_render_3dmath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <cmath>

// Map units per degree, 2^23: 9 degrees are 75497472 units, and 180 degrees still fit in an
// int32_t.
static const int32_t SUN_DEG = 8388608;

static uint32_t nSunTestTick = 1000;
static int64_t nSunTestTime = 0;

class SUNPOSITION : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        ZQOSSetTickSource([] { return nSunTestTick; });
        ZQOSSetSystemTimeSource([] { return nSunTestTime; });
        ZQOSCALENDAR noon{2006, 6, 21, 11, 0, 0, 3};
        ZQOSJoinTime(&noon, 0, &nSunTestTime);
        // The variable outlives each test, and one test advances it.
        nSunTestTick = 1000;
        cam.nLayerWidth = 240;
        cam.nLayerHeight = 320;
        cam.gcCenter.Set(9 * SUN_DEG, 47 * SUN_DEG);
        cam.SetViewMode(MAPVIEW_3D);
    }
    void TearDown() override
    {
        ZQOSSetTickSource(nullptr);
        ZQOSSetSystemTimeSource(nullptr);
        ResetMapViewState();
    }
    void Update()
    {
        cam.ComputeCameraFactors();
        cam.UpdateView();
    }
    ZQMAPCAMERA cam;
};

TEST_F(SUNPOSITION, SolarCoordinatesAtNoonAndMidnight)
{
    double az, el;
    SunPosition(9, 47, 2006, 6, 21, 11, 0, &az, &el);
    // At 9 degrees east, 11:00 UTC is about 11:36 by the sun, hence an azimuth still short of due
    // south, 180.
    EXPECT_NEAR(az, 165.4, 0.1);
    EXPECT_NEAR(el, 65.9, 0.1);
    SunPosition(9, 47, 2006, 6, 21, 0, 0, &az, &el);
    EXPECT_NEAR(el, -19.1, 0.1);
}

TEST_F(SUNPOSITION, WithoutAPositionTheSunIsOffScreen)
{
    Update();
    EXPECT_EQ(cam.nSunX, -500);
    EXPECT_EQ(cam.nSunY, -500);
}

TEST_F(SUNPOSITION, ComputedFromTheGpsPositionAndUtc)
{
    MAPVIEWSTATE& state = GetMapViewState();
    state.bGpsPositionKnown = 1;
    state.gcGpsPosition.Set(9 * SUN_DEG + 1000, 47 * SUN_DEG + 1000);
    Update();
    EXPECT_NEAR(cam.dSunAzimuth, 165.4, 0.1);
    EXPECT_NEAR(cam.dSunElevation, 65.9, 0.1);
    // The integer elevation drops the fraction towards zero: 65.9 gives 65, and further down -19.1
    // gives -19, not -20.
    EXPECT_EQ(cam.nSunElevation, 65);
}

// The sun's screen place as the camera defines it, computed here for each rotation: shown
// exactly when it lies in front of the eye.
TEST_F(SUNPOSITION, ProjectedInFrontOfTheEyeOnly)
{
    MAPVIEWSTATE& state = GetMapViewState();
    state.bGpsPositionKnown = 1;
    state.gcGpsPosition.Set(9 * SUN_DEG, 47 * SUN_DEG);
    // Z2 below can be positive only while the elevation is under the tilt, so the sun has to be
    // low here.
    ZQOSCALENDAR evening{2006, 6, 21, 18, 0, 0, 3};
    ZQOSJoinTime(&evening, 0, &nSunTestTime);
    int nShown = 0, nHidden = 0;
    // 4096 steps make a full turn; 128 are 11.25 degrees, giving 32 headings.
    for (int nRot = 0; nRot < 4096; nRot += 128) {
        cam.nRotation = uint32_t(nRot);
        Update();
        const double PI = 3.14159265358979323846;
        double az = cam.dSunAzimuth * PI / 180, el = cam.dSunElevation * PI / 180;
        // A vector towards the sun with horizontal length 1000, z counting downwards. The length
        // cancels in X / Z2.
        double sx = 1000 * sin(az), sy = 1000 * cos(az), sz = -1000 * tan(el);
        double r = nRot * PI / 2048, t = cam.dTiltRad;
        double X = cos(r) * sx - sin(r) * sy, Y = sin(r) * sx + cos(r) * sy;
        double Y2 = cos(t) * Y - sin(t) * sz, Z2 = sin(t) * Y + cos(t) * sz;
        if (Z2 > 0) {
            nShown++;
            EXPECT_EQ(cam.nSunX, int(cam.ptScreenCenter.x + X * 256 / Z2)) << nRot;
            EXPECT_EQ(cam.nSunY, int(cam.ptScreenCenter.y - Y2 * 256 / Z2)) << nRot;
        } else {
            nHidden++;
            EXPECT_EQ(cam.nSunX, -500) << nRot;
            EXPECT_EQ(cam.nSunY, -500) << nRot;
        }
    }
    // Both branches must have run, or the loop would prove only half the rule.
    EXPECT_GT(nShown, 0);
    EXPECT_GT(nHidden, 0);
}

TEST_F(SUNPOSITION, RecomputedAfterAMinuteOrAFarMove)
{
    MAPVIEWSTATE& state = GetMapViewState();
    state.bGpsPositionKnown = 1;
    state.gcGpsPosition.Set(9 * SUN_DEG, 47 * SUN_DEG);
    Update();
    double dFirst = cam.dSunElevation;
    // Midnight, but within the minute and near: the stored values stay.
    ZQOSCALENDAR midnight{2006, 6, 21, 0, 0, 0, 3};
    ZQOSJoinTime(&midnight, 0, &nSunTestTime);
    nSunTestTick += 60000;
    state.gcGpsPosition.Set(9 * SUN_DEG + 700000, 47 * SUN_DEG);
    Update();
    EXPECT_EQ(cam.dSunElevation, dFirst);
    // Farther than 750000 units: recomputed.
    state.gcGpsPosition.Set(9 * SUN_DEG + 750001, 47 * SUN_DEG);
    // The tick is still exactly 60000 past the first computation, so the distance alone triggers
    // this one.
    Update();
    EXPECT_NEAR(cam.dSunElevation, -19.1, 0.1);
    EXPECT_EQ(cam.nSunElevation, -19);
    // Back at noon: recomputed once more than a minute has passed.
    ZQOSCALENDAR noon{2006, 6, 21, 11, 0, 0, 3};
    ZQOSJoinTime(&noon, 0, &nSunTestTime);
    // The minute counts from the recomputation just made, not from the first Update.
    nSunTestTick += 60000;
    Update();
    EXPECT_NEAR(cam.dSunElevation, -19.1, 0.1); // exactly a minute: not yet
    nSunTestTick += 1;
    Update();
    EXPECT_NEAR(cam.dSunElevation, 65.9, 0.1);
}
