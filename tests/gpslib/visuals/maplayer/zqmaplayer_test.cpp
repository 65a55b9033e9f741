/*
 * Tests ZQMAPLAYER as a whole object, built over a real screen, a user database in a temporary
 * folder and the application globals. The constructor takes its start values from screen variables
 * and its pins from the database, so a test that needs them adds them first and then calls Make.
 * After that it sets fields or variables directly, calls the layer and compares fields, variables
 * and return values.
 */
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Map units per degree, 2^23. The latitude limit of 90 degrees is therefore 754974720.
static const int32_t LAYER_DEG = 8388608;
// No test advances this, so the layer sees time standing still.
static uint32_t nLayerTestTick = 5000;

// A screen of its own in a program folder of its own, with a user database and the state,
// and the layer built over them as the main screen builds it.
class MAPLAYER : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string sFolder = ZQMakeTempDir("maplayer");
        // The folder is set before the database is opened, because Open gets a bare file name.
        ZQSetProgramFolder(sFolder.c_str());
        ZQOSSetProgramPath((sFolder + "/zerv").c_str());
        ASSERT_EQ(theUserDB.Open(u"Zerv.db"), 0);
        ZQOSSetTickSource([] { return nLayerTestTick; });
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        CreateAppGlobals();
        pScreen = new ZQUISCREEN(nullptr, nullptr, "maptest");
    }
    void TearDown() override
    {
        // The layer goes first, while the screen it was built on still exists. It is null in a
        // test that never calls Make, such as RectanglesAndAngles.
        if (pLayer)
            pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        // Needs theState, so it runs before the globals are destroyed.
        theState->ResetAllToDefaults();
        DestroyAppGlobals();
        ZQUISetHost(nullptr);
        ZQOSSetTickSource(nullptr);
        theUserDB.Close();
        ZQOSSetProgramPath(nullptr);
        ZQSetProgramFolder("");
        ResetMapViewState();
    }
    // Registers an integer variable on the screen. Call it before Make if the constructor is to
    // read the value.
    void AddIntVar(const char* szName, int nValue)
    {
        ZQUIVAR* pVar = new ZQUIVAR;
        pVar->SetName(szName);
        pVar->SetInteger(nValue);
        pScreen->RegisterVar(pVar);
        // Drops only the creator's reference; the screen keeps the variable, and FindVar returns
        // it later.
        pVar->Release();
    }
    // Kept out of SetUp so that variables and rows can be prepared first. Call it once per test:
    // TearDown releases only the layer stored last.
    ZQMAPLAYER* Make()
    {
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
        return pLayer;
    }
    // Reads a text variable of either width. Wide characters are cut to one byte each, which is
    // enough for the ASCII texts compared here; a variable that is no string gives an empty
    // result.
    static std::string Narrow(const ZQUIVAR* pVar)
    {
        std::string s;
        if (pVar->isWString())
            for (const char16_t* p = pVar->wValue; *p; p++)
                s += char(*p);
        else if (pVar->isString())
            s = pVar->szValue;
        return s;
    }

    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
};

TEST_F(MAPLAYER, WithoutItsVariablesTheMapStartsAtTheDefaults)
{
    Make();
    EXPECT_EQ(pLayer->nScale, 4096);
    EXPECT_EQ(pLayer->nRotation, 0u);
    EXPECT_EQ(pLayer->nTilt, 6000);
    // The tilt counts hundredths of a degree, so 18000 is half a turn and 6000 is 60 degrees.
    EXPECT_DOUBLE_EQ(pLayer->dTiltRad, 6000 * 3.14159265358979323846 / 18000);
    EXPECT_EQ(pLayer->nViewMode, MAPVIEW_2D);
    EXPECT_EQ(pLayer->nMapMode, MAPMODE_UNSET);
    EXPECT_EQ(pLayer->nZoomControlX, 87);
    EXPECT_EQ(pLayer->nCompassX, 20);
    EXPECT_EQ(pLayer->bShowCursor, 1);
    EXPECT_EQ(pLayer->bFollowCenter, 1);
    EXPECT_EQ(pLayer->nNextPinId, 5000);
    // The layer has a member with the same name as the fixture's, pointing to itself. The cast
    // yields the address of its ZQLAYER base, which need not equal that of the whole object.
    EXPECT_EQ(pLayer->pLayer, static_cast<ZQLAYER*>(pLayer));
    // Every renderer has landed: each slot is filled.
    for (int i = 0; i < RENDERER_NUM; i++)
        EXPECT_NE(pLayer->apRenderers[i], nullptr) << i;
    EXPECT_EQ(pLayer->lPins.GetCount(), 0);
    // The cursor's texts are the screen's variables.
    ZQUIVAR* pLat = pScreen->FindVar("vCursorLatitudeStr");
    ASSERT_NE(pLat, nullptr);
    EXPECT_EQ(Narrow(pLat), "  0.000000 N");
    EXPECT_NE(pScreen->FindVar("vCursorLongitudeStr"), nullptr);
}

TEST_F(MAPLAYER, ItsVariablesAreReadAndAZeroTiltTakesTheMinimumInMemoryOnly)
{
    AddIntVar("nZoomLevel", 1000);
    AddIntVar("nRotationAngle", 512);
    AddIntVar("nPerspectivAngleModifier", 0);
    Make();
    EXPECT_EQ(pLayer->nScale, 1000);
    EXPECT_EQ(pLayer->nRotation, 512u);
    // 225 is 2.25 degrees, enough to keep the sine above zero.
    EXPECT_EQ(pLayer->nTilt, 225);
    EXPECT_GT(std::sin(pLayer->dTiltRad), 0.0);
    // The replacement is not written back: the screen variable keeps its 0.
    EXPECT_EQ(pScreen->FindVar("nPerspectivAngleModifier")->GetInteger(), 0);
    // The 3D camera divides by the tilt's sine: finite everywhere.
    pLayer->SetViewMode(MAPVIEW_3D);
    pLayer->SetSize(240, 320);
    EXPECT_LT(pLayer->nHorizon, 0);
    ZQPOINT p;
    // The point lies above the layer's top row. Its result is not compared; the call only has to
    // come back.
    pLayer->ScreenToGeo(&p, 0, -300, pLayer->gcLookAt.x, pLayer->gcLookAt.y, nullptr);
}

TEST_F(MAPLAYER, DoubleResolutionPutsTheZoomBarAt174)
{
    ZQUIHOST host{};
    host.pfnIsDoubleResolution = [] { return 1; };
    ZQUISetHost(&host);
    // The host is set before this call because the bar's position is chosen during construction;
    // 174 is twice the normal 87.
    Make();
    EXPECT_EQ(pLayer->nZoomControlX, 174);
}

// Below 500000 detail 0 halves the scale and detail 2 doubles it: 499999 gives 249999 (integer
// division) or 999998. From 500000 on the scale stays as it is, and details 1 and 7 leave it
// unchanged too.
TEST_F(MAPLAYER, DetailScale)
{
    AddIntVar("vNavMapDetail", 0);
    Make();
    pLayer->nMapMode = MAPMODE_NAVIGATE;
    ZQUIVAR* pDetail = pScreen->FindVar("vNavMapDetail");
    struct CASE {
        int nScale, nDetail, nExpected;
    } aCases[] = {
        {499999, 0, 249999}, {500000, 0, 500000}, {499999, 2, 999998},
        {1000, 1, 1000},     {1000, 7, 1000},     {800000, 2, 800000},
    };
    for (const CASE& c : aCases) {
        pLayer->nScale = c.nScale;
        pDetail->SetInteger(c.nDetail);
        EXPECT_EQ(pLayer->GetDetailScale(), c.nExpected) << c.nScale << " " << c.nDetail;
    }
    // Browse mode reads its own variable, which is missing here: detail 1.
    pLayer->nMapMode = MAPMODE_BROWSE;
    pLayer->nScale = 1000;
    EXPECT_EQ(pLayer->GetMapDetail(), 1);
    // Double resolution doubles the scale before the limit.
    ZQUIHOST host{};
    host.pfnIsDoubleResolution = [] { return 1; };
    ZQUISetHost(&host);
    pLayer->nMapMode = MAPMODE_NAVIGATE;
    pDetail->SetInteger(0);
    // Doubled to 500000, this reaches the limit and is not halved. One less gives 499998, which is
    // below it and is halved back to 249999.
    pLayer->nScale = 250000;
    EXPECT_EQ(pLayer->GetDetailScale(), 500000);
    pLayer->nScale = 249999;
    EXPECT_EQ(pLayer->GetDetailScale(), 249999);
}

TEST_F(MAPLAYER, LabelsShown)
{
    AddIntVar("bShowLabel", 1);
    Make();
    ZQUIVAR* pShow = pScreen->FindVar("bShowLabel");
    MAPVIEWSTATE& state = GetMapViewState();
    struct CASE {
        int nZ, bFollow, bShowLabel, bLabelsOff, bExpected;
    } aCases[] = {
        {0, 0, 0, 1, 1},     // not following: always
        {0, 1, 1, 0, 1},     //
        {0, 1, 0, 0, 0},     //
        {0, 1, 1, 1, 0},     // suppressed while following
        {20000, 1, 0, 1, 1}, // a top layer: the debug switch, on by default
    };
    for (const CASE& c : aCases) {
        // The qualifier selects the nZ of the ZQUILAYER base, the one the label rule depends on.
        pLayer->ZQUILAYER::nZ = c.nZ;
        state.bFollowGps = c.bFollow;
        pShow->SetInteger(c.bShowLabel);
        pLayer->bLabelsOff = c.bLabelsOff;
        EXPECT_EQ(pLayer->AreLabelsShown(), c.bExpected) << c.nZ << c.bFollow << c.bShowLabel;
    }
    // The setter works through the screen variable, so the value is read back there.
    pLayer->SetLabelsShown(0);
    EXPECT_EQ(pShow->GetInteger(), 0);
}

TEST_F(MAPLAYER, UnreadablePinRowsAreDroppedAndClearPinsEmptiesTheLayer)
{
    // Table and rows must exist before Make, since the layer loads its pins while it is built.
    theUserDB.CreateTable("PIN_V1");
    HISTORYITEM_POSITION pin(3 * LAYER_DEG, 47 * LAYER_DEG, 77, u"Home");
    BYTE* pData = nullptr;
    int nLength = pin.Serialize(&pData);
    ASSERT_GT(nLength, 0);
    theUserDB.Insert("PIN_V1", 0, 0, nullptr, 0, pData, nLength, nullptr);
    // Serialize allocates the buffer and leaves it to the caller to free with ZQFree.
    ZQFree(pData);
    theUserDB.Insert("PIN_V1", 0, 0, nullptr, 0, "xy", 2, nullptr);    // cut short
    theUserDB.Insert("PIN_V1", 0, 0, nullptr, 0, nullptr, 0, nullptr); // no data
    Make();
    // Fatal on a mismatch, because the next line takes element 0.
    ASSERT_EQ(pLayer->lPins.GetCount(), 1);
    const HISTORYITEM_POSITION* pRead = static_cast<HISTORYITEM_POSITION*>(pLayer->lPins[0]);
    // A loaded pin keeps its stored id; it is not renumbered from nNextPinId.
    EXPECT_EQ(pRead->nPinId, 77);
    EXPECT_EQ(pRead->x, 3 * LAYER_DEG);
    EXPECT_EQ(theState->ClearPins(pLayer), 1);
    EXPECT_EQ(pLayer->lPins.GetCount(), 0);
}

TEST_F(MAPLAYER, TheCursorTextsAndLatitudeLimit)
{
    Make();
    // Longitude comes first, then latitude: -0.5 and 47.5 degrees.
    pLayer->SetCursor(-LAYER_DEG / 2, 47 * LAYER_DEG + LAYER_DEG / 2, 0);
    EXPECT_EQ(Narrow(pScreen->FindVar("vCursorLatitudeStr")), " 47.500000 N");
    EXPECT_EQ(Narrow(pScreen->FindVar("vCursorLongitudeStr")), " -0.500000 E");
    EXPECT_EQ(pLayer->bCursorZoomAnchor, 1);
    pLayer->SetCursor(0, 100 * LAYER_DEG, 0);
    // 100 degrees are 838860800 units, which still fit in an int, and are cut to 90 degrees.
    EXPECT_EQ(pLayer->gcCursor.y, 754974720);
    pLayer->SetCursor(0, -100 * LAYER_DEG, 0);
    EXPECT_EQ(pLayer->gcCursor.y, -754974720);
    // The hemisphere letter is fixed; a southern latitude shows only by its minus sign.
    EXPECT_EQ(Narrow(pScreen->FindVar("vCursorLatitudeStr")), "-90.000000 N");
}

TEST_F(MAPLAYER, ZoomStaysInItsLimitsAndIsWrittenBack)
{
    AddIntVar("nZoomLevel", 4096);
    Make();
    struct CASE {
        // The limits are 20 and 7500000, both included.
        int nAsked, nExpected;
    } aCases[] = {{5, 20}, {20, 20}, {9000000, 7500000}, {1234, 1234}};
    for (const CASE& c : aCases) {
        pLayer->SetZoom(c.nAsked, 0, 0);
        EXPECT_EQ(pLayer->nScale, c.nExpected);
        // The upper limit also keeps this product in an int: 7500000 * 256 is 1920000000, while
        // 9000000 * 256 would exceed 2147483647.
        EXPECT_EQ(pLayer->nScale256, c.nExpected * 256);
        EXPECT_EQ(pScreen->FindVar("nZoomLevel")->GetInteger(), c.nExpected);
    }
    EXPECT_EQ(pLayer->bFrameRequested, 1);
    EXPECT_EQ(pLayer->bAutoRefresh, 1);
}

TEST_F(MAPLAYER, FrameBuffersFollowTheSize)
{
    Make();
    pLayer->SetSize(240, 320);
    pLayer->CreateFrameBuffers();
    ASSERT_NE(pLayer->pFrontFrame, nullptr);
    ASSERT_NE(pLayer->pBackFrame, nullptr);
    ASSERT_NE(pLayer->pCompositeFrame, nullptr);
    ASSERT_NE(pLayer->pPixelMask, nullptr);
    EXPECT_EQ(pLayer->nLayerWidth, 240);
    // A marker byte shows whether a clear took place: the first call wipes it, the second, with no
    // new frame in between, leaves it.
    pLayer->pPixelMask[0] = 0xFF;
    pLayer->ClearPixelMask();
    EXPECT_EQ(pLayer->pPixelMask[0], 0);
    pLayer->pPixelMask[0] = 0xFF;
    pLayer->ClearPixelMask(); // once per frame
    EXPECT_EQ(pLayer->pPixelMask[0], 0xFF);
    pLayer->SetSize(800, 480);
    EXPECT_EQ(pLayer->nLayerWidth, 800);
}

TEST_F(MAPLAYER, RectanglesAndAngles)
{
    struct CASE {
        ZQPOINT a1, a2, b1, b2;
        int bOverlap;
    } aCases[] = {
        {{0, 10}, {10, 0}, {5, 15}, {15, 5}, 1},
        {{0, 0}, {10, 10}, {5, 15}, {15, 5}, 1}, // latitude axis either way
        {{0, 10}, {10, 0}, {11, 15}, {15, 5}, 0},
        {{0, 10}, {10, 0}, {10, 10}, {20, 20}, 1}, // touching
        {{0, 10}, {10, 0}, {0, 30}, {10, 20}, 0},
    };
    // Corners run left to right, while their y values may come in either order. Edges count as
    // part of the rectangle: sharing x = 10 overlaps, starting at x = 11 does not.
    for (const CASE& c : aCases)
        EXPECT_EQ(RectsOverlap(c.a1, c.a2, c.b1, c.b2), c.bOverlap);
    EXPECT_DOUBLE_EQ(RadToDeg(3.14159265358979323846), 180.0);
}
