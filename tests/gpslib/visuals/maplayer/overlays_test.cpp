// The overlays over the presented frame: the pins' phases, the flags' zoom and phases, the turn
// arrows' fading, the live and ghost vehicle arrow and its lane offset, the compass, the cursor
// in the 3D view and the space view's longitude test, drawn into a frame of the test's own.
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
const ZQPIXEL CAR_IN = 0xF800, CAR_OUT = 0x001F, GHOST_IN = 0x07E0, GHOST_OUT = 0xFFE0;
const int32_t LON = 9 * 8388608, LAT = 47 * 8388608;

void AddProfileColor(COLORPROFILE* p, const char* szName, ZQPIXEL c)
{
    PROFILECOLOR color = {};
    color.szName = static_cast<char*>(ZQMalloc(strlen(szName) + 1));
    memcpy(color.szName, szName, strlen(szName) + 1);
    color.nColor = c;
    p->lColors.Add(color);
}

// Whether a pixel is the colour up to the last step of each channel (the fills blend at
// 255/256).
bool Near(ZQPIXEL p, ZQPIXEL c)
{
    auto Close = [](int a, int b, int nTolerance) { return std::abs(a - b) <= nTolerance; };
    return Close(p >> 11, c >> 11, 1) && Close((p >> 5) & 63, (c >> 5) & 63, 2) &&
           Close(p & 31, c & 31, 1);
}

// Gives a sprite a plain picture of nPhases phases of w x h pixels in one colour.
void MakeSprite(ZQSPRITE* pSprite, int w, int h, int nPhases, ZQPIXEL c)
{
    ASSERT_TRUE(pSprite->Create(w, h * nPhases));
    ZQPIXEL* p = ZQMAPLAYER::FramePixels(pSprite);
    std::fill(p, p + w * h * nPhases, c);
    pSprite->pBase->Stripes = h;
    pSprite->SizeY = h;
}
} // namespace

class MAPOVERLAYS : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        AddProfileColor(&profile, "carcolorint", CAR_IN);
        AddProfileColor(&profile, "carcolorext", CAR_OUT);
        AddProfileColor(&profile, "carcolorghostint", GHOST_IN);
        AddProfileColor(&profile, "carcolorghostext", GHOST_OUT);
        pScreen = new ZQUISCREEN(nullptr, nullptr, "overlays");
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
        delete pLayer->pCircleSprite;
        delete pLayer->pNorthLockSprite;
        pLayer->pCircleSprite = pLayer->pNorthLockSprite = nullptr;
        pLayer->nCompassX = -1000; // off the layer unless a test looks at it
        pLayer->SetSize(W, H);
        aFrame.assign(size_t(W * H), 0);
        pLayer->pTargetPixels = aFrame.data();
        pLayer->nTargetStride = W;
    }
    void TearDown() override
    {
        pLayer->pCursorSprite = nullptr;
        pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        if (pDB)
            pDB->ColorConfig.pActive = nullptr;
        ResetMapViewState();
        GEODBTEST::TearDown();
    }
    // A map whose driving side the vehicle's record names, and the camera at 9 E 47 N.
    void Open(int nSide)
    {
        MAPPLAN plan;
        plan.nFlags = nSide < 0 ? 1 : 0;
        OpenOne(WriteMap(plan));
        pDB->ColorConfig.pActive = &profile;
        Look(100, MAPVIEW_2D);
    }
    void Look(int nScale, int nMode)
    {
        pLayer->gcCenter = ZQPOINT(LON, LAT);
        pLayer->nScale = nScale;
        pLayer->dScale = nScale;
        pLayer->SetViewMode(nMode);
        pLayer->ComputeCameraFactors();
        pLayer->UpdateView();
    }
    void Paint()
    {
        std::fill(aFrame.begin(), aFrame.end(), 0);
        ZQPAINTDATA paint = {16, 2, W * 2, aFrame.data(), {0, 0, W, H}};
        pLayer->pTargetPixels = aFrame.data();
        pLayer->DrawOverlays(&paint, 1);
    }
    ZQPIXEL At(int x, int y) const
    {
        return x < 0 || y < 0 || x >= W || y >= H ? 0xDEAD : aFrame[size_t(y * W + x)];
    }
    // The mean column of the pixels of a colour.
    double MeanX(ZQPIXEL c) const
    {
        double s = 0;
        int n = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (Near(aFrame[size_t(y * W + x)], c))
                    s += x, n++;
        return n ? s / n : -1;
    }
    int Count(ZQPIXEL c) const
    {
        return int(
            std::count_if(aFrame.begin(), aFrame.end(), [c](ZQPIXEL p) { return Near(p, c); }));
    }

    static constexpr int W = 120, H = 120;
    COLORPROFILE profile;
    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
    std::vector<ZQPIXEL> aFrame;
};

TEST_F(MAPOVERLAYS, PinPhasesFlagZoomAndTurnArrowAlpha)
{
    struct PIN {
        int32_t nId;
        int nPhases, nPhase;
    } aPins[] = {
        {-1, 4, 3},
        {0, 4, 0},
        {3, 4, 0},
        {6, 4, 0},
        {4, 4, 1},
        {5, 1, 0},
        {-1, 1, 0},
        {7, 0, 0},                                             // one phase or none: phase 0
        {INT32_MIN + 2, 4, int(uint32_t(INT32_MIN + 2) % 3u)}, // tick ids past 2^31
    };
    for (const PIN& c : aPins)
        EXPECT_EQ(ZQMAPLAYER::PinPhase(c.nId, c.nPhases), c.nPhase) << c.nId << " " << c.nPhases;
    struct ZOOM {
        int nScale, nZoom;
    } aZooms[] = {{1000, 1024},  {49999, 1024}, {50000, 1024}, {125000, 768},
                  {199999, 512}, {200000, 512}, {5000000, 512}};
    for (const ZOOM& c : aZooms)
        EXPECT_EQ(ZQMAPLAYER::FlagZoom(c.nScale), c.nZoom) << c.nScale;
    struct ALPHA {
        int nDistance, nAlpha;
    } aAlphas[] = {{1000, 0}, {0, 255}, {-20, 255}, {500, 128}, {999, 1}};
    for (const ALPHA& c : aAlphas)
        EXPECT_EQ(ZQMAPLAYER::TurnArrowAlpha(c.nDistance), c.nAlpha) << c.nDistance;
}

TEST_F(MAPOVERLAYS, TheVehicleArrowLiveGhostOrNone)
{
    Open(1);
    MAPVIEWSTATE& state = GetMapViewState();
    MAPVIEWRECORD* pRecord = GetViewRecord();
    pRecord->gcPosition = ZQPOINT(LON, LAT);
    pRecord->dHeading = 0;
    pRecord->bNotBothWays = 1;
    // Nothing valid and nothing ever received: no arrow.
    Paint();
    EXPECT_EQ(Count(0), W * H);
    // A live position: the car's colours, pointing north.
    pRecord->bPositionValid = 1;
    pLayer->dLastHeading = 0;
    Paint();
    EXPECT_TRUE(Near(At(60, 60 - 19), CAR_IN)) << "three forward steps ahead";
    EXPECT_EQ(At(60 + 19, 60), 0);
    EXPECT_GT(Count(CAR_OUT), 0);
    // Lost after one was received: the ghost, with the last valid heading (east).
    pRecord->bPositionValid = 0;
    state.bGpsPositionKnown = 1;
    pLayer->dLastHeading = 90;
    pRecord->dHeading = 0;
    Paint();
    EXPECT_EQ(Count(CAR_IN), 0);
    const ZQPIXEL ghost = At(60 + 19, 60);
    EXPECT_NE(ghost, 0);
    EXPECT_FALSE(Near(ghost, GHOST_IN)) << "alpha 150 blends it with the frame";
    EXPECT_GT((ghost >> 5) & 63, 20) << "the ghost's inner green over its outer yellow";
    EXPECT_EQ(At(60, 60 - 19), 0);
}

TEST_F(MAPOVERLAYS, TheArrowKeepsToTheDrivingSideOfATwoWayRoad)
{
    struct CASE {
        int nSide, bOneWay;
        int nDirection; // of the arrow's mean column from the position: 1 east, -1 west
    } aCases[] = {{1, 0, 1}, {-1, 0, -1}, {1, 1, 0}, {-1, 1, 0}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nSide << " " << c.bOneWay);
        Open(c.nSide);
        MAPVIEWRECORD* pRecord = GetViewRecord();
        pRecord->bPositionValid = 1;
        pRecord->nFileId = 0;
        pRecord->gcPosition = ZQPOINT(LON, LAT);
        pRecord->dHeading = 0;
        pRecord->bNotBothWays = c.bOneWay;
        Paint();
        const double dx = MeanX(CAR_IN) - 60;
        if (c.nDirection == 0)
            EXPECT_LT(std::abs(dx), 1.0) << dx;
        else
            EXPECT_GT(dx * c.nDirection, 1.5) << dx;
    }
}

TEST_F(MAPOVERLAYS, TheCompassShowsTheNorthLockInOverview)
{
    Open(1);
    pLayer->nCompassX = 40, pLayer->nCompassY = 40;
    pLayer->pNorthLockSprite = new ZQUISPRITE("$northlock.spr");
    MakeSprite(pLayer->pNorthLockSprite, 30, 30, 2, 0x1234);
    MAPVIEWSTATE& state = GetMapViewState();
    struct CASE {
        int bOverview, bNorthUp, nPhase;
        bool bNeedle;
    } aCases[] = {{1, 0, 1, false}, {0, 1, 0, false}, {1, 1, 1, false}, {0, 0, -1, true}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.bOverview << c.bNorthUp);
        state.bOverview = c.bOverview, state.bNorthUp = c.bNorthUp;
        pLayer->pNorthLockSprite->nPhase = 5;
        pLayer->wCompassColor[0] = pLayer->wCompassColor[1] = 0x4321;
        Paint();
        if (c.nPhase >= 0) {
            EXPECT_EQ(pLayer->pNorthLockSprite->nPhase, c.nPhase);
            EXPECT_EQ(At(40, 40), 0x1234);
        } else {
            EXPECT_EQ(pLayer->pNorthLockSprite->nPhase, 5);
            // The needle's tip points north: above the centre, not below.
            EXPECT_TRUE(Near(At(40, 40 - 8), 0x4321));
            EXPECT_EQ(At(40, 40 + 14), 0);
        }
    }
    delete pLayer->pNorthLockSprite;
    pLayer->pNorthLockSprite = nullptr;
}

TEST_F(MAPOVERLAYS, TheCursorBehindTheViewerAndTheSpaceViewTest)
{
    Open(1);
    std::unique_ptr<ZQSPRITE> pCursor(new ZQSPRITE);
    MakeSprite(pCursor.get(), 4, 4, 1, 0x0F0F);
    pLayer->pCursorSprite = pCursor.get();
    pLayer->nMapMode = MAPMODE_BROWSE;
    pLayer->SetTiltValue(4000);
    Look(100, MAPVIEW_3D);
    // Ahead of the viewer: drawn.
    ZQPOINT ahead;
    pLayer->ScreenPointToGeo(W / 2, H / 2, &ahead, nullptr);
    pLayer->gcCursor = ahead;
    Paint();
    EXPECT_GT(Count(0x0F0F), 0);
    // Far behind the viewer: never projected, so never mirrored onto the screen.
    const int32_t dy = ahead.y - pLayer->gcLookAt.y;
    pLayer->gcCursor =
        ZQPOINT(pLayer->gcLookAt.x, pLayer->gcLookAt.y - 40 * (dy ? dy : 1000) - 200000);
    Paint();
    EXPECT_EQ(Count(0x0F0F), 0);
    // The space view draws only what lies strictly between the view box's west and east edges
    // (or, wrapped, outside them).
    GetDebugOptions()->smart_2d_active = 1;
    pLayer->gcViewBox[0] = ZQPOINT(100, 50);
    pLayer->gcViewBox[1] = ZQPOINT(200, 0);
    struct CASE {
        int bWrap;
        int32_t x;
        int bPasses;
    } aCases[] = {{0, 150, 1}, {0, 100, 0}, {0, 200, 0}, {0, 50, 0},
                  {1, 150, 0}, {1, 100, 1}, {1, 250, 1}};
    for (const CASE& c : aCases) {
        pLayer->bWrapView = c.bWrap;
        EXPECT_EQ(pLayer->PassesSpaceViewTest(c.x), c.bPasses) << c.bWrap << " " << c.x;
    }
    GetDebugOptions()->smart_2d_active = 0;
    EXPECT_EQ(pLayer->PassesSpaceViewTest(50), 1);
}

// The 3D view's sky strip stands on the horizon row, tiled across the layer, and scrolls half
// a pixel per rotation unit; a horizon above the top edge (in this small layer, at the steeper
// tilt that the 3D button sets) leaves it unseen, and the 2D view has none.
TEST_F(MAPOVERLAYS, TheSkyStripStandsOnTheHorizonAndTurnsWithTheView)
{
    const ZQPIXEL SKY = 0x841F, MARK = 0xF81F;
    Open(1);
    std::unique_ptr<ZQSPRITE> pSky(new ZQSPRITE);
    MakeSprite(pSky.get(), 32, 8, 1, SKY);
    ZQPIXEL* pPixels = ZQMAPLAYER::FramePixels(pSky.get());
    for (int y = 0; y < 8; y++)
        pPixels[y * 32] = MARK; // the tile's first column
    PROFILEICON* pIcon = new PROFILEICON;
    pIcon->sName = "__bmp_sky";
    pIcon->pSprite = pSky.get();
    profile.lIcons.Add(pIcon);
    struct CASE {
        int nTilt, nRotation, nMode;
    } aCases[] = {{9000, 0, MAPVIEW_3D},
                  {9000, 20, MAPVIEW_3D},
                  {9000, 4096 + 20, MAPVIEW_3D},
                  {6000, 0, MAPVIEW_3D},
                  {9000, 0, MAPVIEW_2D}};
    for (const CASE& c : aCases) {
        pLayer->SetTiltValue(c.nTilt);
        pLayer->nRotation = c.nRotation;
        Look(100, c.nMode);
        Paint();
        const int nRow = H / 2 + pLayer->nHorizon; // the horizon row
        int nSky = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const ZQPIXEL p = At(x, y);
                if (p != SKY && p != MARK)
                    continue;
                nSky++;
                EXPECT_TRUE(y >= nRow - 8 && y < nRow) << c.nTilt << ": row " << y;
                // The tiles start half the rotation (mod a turn) left of the edge.
                const int nColumn = ((x + (c.nRotation % 4096) / 2) % 32 + 32) % 32;
                EXPECT_EQ(p == MARK, nColumn == 0) << c.nRotation << ": column " << x;
            }
        if (c.nMode == MAPVIEW_3D) {
            // In a layer this low the 3D button's tilt looks down too steeply for the horizon
            // to show; the flattest tilt shows it.
            EXPECT_EQ(nRow < 0, c.nTilt == 6000) << c.nTilt << ": horizon at row " << nRow;
        }
        if (c.nMode == MAPVIEW_3D && nRow >= 8 && nRow <= H) {
            EXPECT_EQ(nSky, W * 8) << c.nTilt << ": a full strip";
        } else {
            EXPECT_EQ(nSky, 0) << c.nTilt << " " << c.nMode << ": horizon at row " << nRow;
        }
    }
    pIcon->pSprite = nullptr;
}

// The route's flags wave through their own kind's six pictures of the shipped sheet at every
// tick: the start's green flag, the destination's chequered one, a via point's blue one; no
// tick shows another kind's colours.
TEST_F(MAPOVERLAYS, TheRouteFlagsWaveWithinTheirKindsPictures)
{
    Open(1);
    // The shipped sheet, 20 pixels a phase, as the program folder holds it (24-bit BMP).
    std::ifstream in(std::string(ZQ_APP_DIR) + "/icons/flags.bmp", std::ios::binary);
    std::vector<unsigned char> a((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    ASSERT_GT(a.size(), 54u);
    auto Int = [&a](size_t i) {
        return int(a[i] | a[i + 1] << 8 | a[i + 2] << 16 | a[i + 3] << 24);
    };
    const int w = Int(18), h = Int(22), nOffset = Int(10), nStride = (w * 3 + 3) & ~3;
    ASSERT_EQ(w, 20);
    ASSERT_EQ(h, 20 * 18) << "six phases for each of the three kinds";
    std::unique_ptr<ZQSPRITE> pFlags(new ZQSPRITE);
    MakeSprite(pFlags.get(), w, 20, 18, 0);
    ZQPIXEL* p = ZQMAPLAYER::FramePixels(pFlags.get());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char* c = &a[size_t(nOffset + (h - 1 - y) * nStride + 3 * x)];
            p[y * w + x] = ZQPIXEL((c[2] >> 3) << 11 | (c[1] >> 2) << 5 | c[0] >> 3);
        }
    pFlags->AddFlags(TRANS_COLOR);
    PROFILEICON* pIcon = new PROFILEICON;
    pIcon->sName = "flags";
    pIcon->pSprite = pFlags.get();
    profile.lIcons.Add(pIcon);
    // The kinds' colours as the generator draws them: green, black and white, blue.
    auto Kinds = [this]() {
        int nGreen = 0, nChequer = 0, nBlue = 0;
        for (ZQPIXEL c : aFrame) {
            const int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
            nGreen += r < 10 && g > 40 && b < 10;
            nChequer += (r < 4 && g < 8 && b < 4) || (r > 28 && g > 58 && b > 28);
            nBlue += r < 10 && g < 30 && b > 24;
        }
        return std::vector<int>{nGreen, nChequer, nBlue};
    };
    ZQPAINTDATA paint = {16, 2, W * 2, aFrame.data(), {0, 0, W, H}};
    for (int nKind = 0; nKind < 3; nKind++)
        for (int nTick = 0; nTick < 107; nTick++) {
            SCOPED_TRACE(testing::Message() << "kind " << nKind << " tick " << nTick);
            pLayer->nTickPhase = nTick;
            std::fill(aFrame.begin(), aFrame.end(), 0x8410); // grey
            pLayer->DrawWaypointFlag(&paint, nullptr, LON, LAT, nKind);
            const std::vector<int> n = Kinds();
            for (int k = 0; k < 3; k++) {
                if (k == nKind)
                    EXPECT_GT(n[size_t(k)], 20) << "its own colours";
                else
                    EXPECT_LT(n[size_t(k)], k == 1 ? 12 : 3) << "kind " << k << "'s colours";
            }
        }
    pIcon->pSprite = nullptr;
}
