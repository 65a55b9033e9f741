// The map view's debug overlay over the demo map: the lines "show" selects, in table order,
// where they start, how a long line wraps, the frame rate by the test's clock, the maps drawn
// since the last moving frame, no line below the layer, and the figures of the route search,
// the map matcher, the power rules and the keys that their owners keep.
#include "tests/tools/mapviewhost.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/debugfigures.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/debugrenderer.h"
#include "gpslib/visuals/renderer/labels.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

const int32_t DEBUG_VADUZ_X = int32_t(std::lround(9.5227962 * 8388608));
const int32_t DEBUG_VADUZ_Y = int32_t(std::lround(47.1392862 * 8388608));
const ZQPIXEL DEBUG_BACK = 0x1234;

// The figures their owners keep for the overlay, as a finished route search, a driving map
// matcher, the power rules and a key press leave them (whatever ran before in this process).
void SetKnownFigures(int nCategoryLookups)
{
    theFindPathStatistics = FINDPATHSTATISTICS();
    theFindPathStatistics.nTotalSteps = 2000;
    theFindPathStatistics.nFirstMeetStep = 1500;
    theFindPathStatistics.anExpansions[0] = 1200;
    theFindPathStatistics.anExpansions[1] = 800;
    theFindPathStatistics.nAreaBlocks = 12;
    theFindPathStatistics.nJAlloc = 340;
    theFindPathStatistics.nIrrelevant = 50;
    theFindPathStatistics.nJLoad = 900;
    theFindPathStatistics.anFrcDist[0] = theFindPathStatistics.anFrcDist[1] = -1;
    theFindPathStatistics.nJNewBytes = 1234567;
    theFindPathStatistics.nJAllocBytes = 1000;
    theFindPathStatistics.nCategoryLookups = nCategoryLookups;
    theFindPathStatistics.nCategoryRejected = nCategoryLookups / 4;
    snprintf(szFindPathStatistics, sizeof szFindPathStatistics, "%s", "1234m 2:05 [0.150s 1950]");
    theMapMatcherFigures = {42, 3, 5};
    thePowerFigures = {7, 0};
    theShell.nLastRawKey = 38;
    theMainKeyFigures = {2, 38};
}

// Before any search, matcher update, power check or key.
void ClearFigures()
{
    theFindPathStatistics = FINDPATHSTATISTICS();
    szFindPathStatistics[0] = 0;
    theMapMatcherFigures = MAPMATCHERFIGURES();
    thePowerFigures = POWERFIGURES();
    theShell.nLastRawKey = 0;
    theMainKeyFigures = MAINKEYFIGURES();
}

class DEBUGOVERLAY : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.Start(ZQ_APP_DIR, ZQ_DEMO_MAP, 240, 320));
        pMap = host.pMap;
        pDebug = static_cast<DEBUGRENDERER*>(pMap->apRenderers[RENDERER_DEBUG]);
        ASSERT_NE(pDebug, nullptr);
        aFrame.assign(240 * 320 + 64, DEBUG_BACK);
    }
    void TearDown() override
    {
        ZQUISetHost(nullptr);
        ClearFigures();
    }
    // The overlay's lines alone, drawn into a frame of its own.
    void DrawAlone()
    {
        std::fill(aFrame.begin(), aFrame.end(), DEBUG_BACK);
        pMap->pTargetPixels = aFrame.data();
        pMap->nTargetStride = 240;
        pDebug->Draw(nullptr);
    }
    void Show(const char* szValues)
    {
        ASSERT_TRUE(theSysIni->Parse((std::string("[debug]\nshow = ") + szValues + "\n").c_str()));
        pDebug->Init();
    }
    void Look(int32_t x, int32_t y, int nScale)
    {
        pMap->gcCenter.Set(x, y);
        pMap->SetZoom(nScale, 0, 0);
        pMap->UpdateView();
        pMap->Refresh(0);
    }
    // Rows of the frame with any pixel the overlay wrote.
    int FirstTextRow() const
    {
        for (int y = 0; y < 320; y++)
            for (int x = 0; x < 240; x++)
                if (aFrame[size_t(y * 240 + x)] != DEBUG_BACK)
                    return y;
        return -1;
    }
    MAPVIEWHOST host;
    ZQMAPLAYER* pMap = nullptr;
    DEBUGRENDERER* pDebug = nullptr;
    std::vector<ZQPIXEL> aFrame;
};

bool StartsWith(const std::string& s, const char* szPrefix)
{
    return s.compare(0, strlen(szPrefix), szPrefix) == 0;
}

} // namespace

TEST_F(DEBUGOVERLAY, WithoutShowNothingIsDrawn)
{
    pDebug->Init();
    EXPECT_TRUE(pDebug->aKeys.empty()) << "the shipped sys.txt shows nothing";
    DrawAlone();
    EXPECT_TRUE(pDebug->aLastLines.empty());
    EXPECT_EQ(FirstTextRow(), -1);
}

TEST_F(DEBUGOVERLAY, AllPrintsEveryLineInTableOrder)
{
    Show("\"fps\", \"all\"");
    ASSERT_EQ(pDebug->aKeys, (std::vector<std::string>{"fps", "all"}));
    Look(DEBUG_VADUZ_X, DEBUG_VADUZ_Y, 400);
    host.PaintUntilComplete();
    SetKnownFigures(0);
    DrawAlone();
    const char* aszPrefixes[] = {
        "zoom :400", "Junc:",     "Seg :", "Segl :", "Total PE:", "AF:",   "Tazzle:",
        "Layers:",   "fps:",      "l0:",   "l1:",    "1234m",     "2000(", "pm ",
        "7 0",       "frcdist: ", "key: ", "p1:",    "p2:",       "p3:",   "",
        "",          "H:",        "GMM:",  "maps: "};
    const std::vector<std::string>& a = pDebug->aLastLines;
    ASSERT_EQ(a.size(), std::size(aszPrefixes));
    for (size_t i = 0; i < a.size(); i++)
        EXPECT_TRUE(StartsWith(a[i], aszPrefixes[i])) << i << ": " << a[i];
    // No "gcoor" line: the host's cursor texts are not strings. The figures of the route
    // search, the map matcher, the power rules and the keys:
    EXPECT_EQ(a[6], "Tazzle:42 3 5") << "updates, candidates kept, updates without a road";
    EXPECT_EQ(a[11], "1234m 2:05 [0.150s 1950]") << "the route search's status text";
    EXPECT_EQ(a[12], "2000(75%) 60.00%-40.00% 12 340 2.50% 900") << "pathstat";
    EXPECT_EQ(a[13], "pm 1,235,567") << "junction nodes and labels";
    EXPECT_EQ(a[14], "7 0") << "quiet checks, not dimmed";
    EXPECT_EQ(a[15], "frcdist: -1 -1");
    EXPECT_EQ(a[16], "key: 38/26  [2/2 38/26]");
    // The far search's category test adds its share of rejections.
    SetKnownFigures(200);
    DrawAlone();
    EXPECT_EQ(pDebug->aLastLines.at(12), "2000(75%) 60.00%-40.00% 12 340 2.50% 900 !!!25.0000%");
    // Before any search "pathstat" is left out; the others print their start values.
    ClearFigures();
    DrawAlone();
    ASSERT_EQ(pDebug->aLastLines.size(), std::size(aszPrefixes) - 1);
    EXPECT_EQ(pDebug->aLastLines[11], "");
    EXPECT_EQ(pDebug->aLastLines[12], "pm 0,000,000");
    EXPECT_EQ(pDebug->aLastLines[15], "key: 0/0  [0/0 0/0]");
    SetKnownFigures(0);
    // The label pass's figures: the labels its last pass placed, and its candidates.
    auto* pLabels = static_cast<LABELRENDERER*>(pMap->apRenderers[RENDERER_LABEL]);
    ASSERT_NE(pLabels, nullptr);
    pLabels->nPlacedCount = 17;
    DrawAlone();
    EXPECT_EQ(pDebug->aLastLines[9], "l0:17");
    EXPECT_EQ(pDebug->aLastLines[10], "l1:0") << "no pass running";
    EXPECT_EQ(FirstTextRow(), 40);
    // Selected keys print their lines only, still in table order.
    pDebug->aKeys = {"maps", "zoom"};
    DrawAlone();
    ASSERT_EQ(pDebug->aLastLines.size(), 2u);
    EXPECT_TRUE(StartsWith(pDebug->aLastLines[0], "zoom :"));
    EXPECT_TRUE(StartsWith(pDebug->aLastLines[1], "maps: "));
}

TEST_F(DEBUGOVERLAY, TheFirstLineStartsLowerOnTheDoubleResolutionScreen)
{
    Show("\"zoom\"");
    DrawAlone();
    EXPECT_EQ(FirstTextRow(), 40);
    ZQUIHOST vga = {};
    vga.pfnIsDoubleResolution = [] { return 1; };
    ZQUISetHost(&vga);
    DrawAlone();
    EXPECT_EQ(FirstTextRow(), 120);
    EXPECT_EQ(pDebug->aLastLines[0], "zoom :" + std::to_string(pMap->nScale * 2));
}

TEST_F(DEBUGOVERLAY, ALongLineWrapsIndentedAndNoLineLeavesTheLayer)
{
    Show("\"zoom\"");
    std::fill(aFrame.begin(), aFrame.end(), DEBUG_BACK);
    pMap->pTargetPixels = aFrame.data();
    pMap->nTargetStride = 240;
    pDebug->nLine = 0;
    // 240 / 8 - 1 = 29 characters a line: 40 full blocks take two lines.
    pDebug->Print("%s", std::string(40, '\xDB').c_str());
    auto At = [&](int x, int y) { return aFrame[size_t(y * 240 + x)]; };
    EXPECT_EQ(At(0, 40), 0xFFFF);
    EXPECT_EQ(At(29 * 8 - 1, 40), 0xFFFF);
    EXPECT_EQ(At(29 * 8, 40), DEBUG_BACK);
    EXPECT_EQ(At(3, 48), DEBUG_BACK) << "the continuation is indented";
    EXPECT_EQ(At(4, 48), 0xFFFF);
    EXPECT_EQ(At(4 + 11 * 8 - 1, 55), 0xFFFF);
    EXPECT_EQ(At(4 + 11 * 8, 48), DEBUG_BACK);
    EXPECT_EQ(pDebug->nLine, 2);
    // Lines that would run below the layer are left out.
    for (int i = 0; i < 40; i++)
        pDebug->Print("%s", "\xDB");
    for (size_t i = 240 * 320; i < aFrame.size(); i++)
        EXPECT_EQ(aFrame[i], DEBUG_BACK) << "past the frame";
    EXPECT_EQ(At(0, 319), 0xFFFF) << "the last line that fits, rows 312 to 319";
    EXPECT_GT(pDebug->nLine, 35) << "the lines below were counted, not drawn";
}

TEST_F(DEBUGOVERLAY, TheFrameRateCountsAFullSecondOfTheClock)
{
    Show("\"fps\"");
    auto Fps = [&] {
        DrawAlone();
        return pDebug->aLastLines.at(0);
    };
    EXPECT_EQ(Fps(), "fps:0");
    MAPVIEWHOST::nNow += 400;
    EXPECT_EQ(Fps(), "fps:0");
    MAPVIEWHOST::nNow += 599;
    EXPECT_EQ(Fps(), "fps:0") << "999 ms: not yet a second";
    MAPVIEWHOST::nNow += 1;
    EXPECT_EQ(Fps(), "fps:3") << "three frames in the first second";
    EXPECT_EQ(Fps(), "fps:3");
}

TEST_F(DEBUGOVERLAY, MapsListsTheMapsDrawnSinceTheLastMovingFrame)
{
    Show("\"maps\"");
    auto Maps = [&] {
        host.Paint();
        return pDebug->aLastLines.at(0);
    };
    Look(DEBUG_VADUZ_X, DEBUG_VADUZ_Y, 400);
    EXPECT_EQ(Maps(), "maps: liechtenstein, ") << "a moving frame at Vaduz";
    pMap->Refresh(0);
    EXPECT_EQ(Maps(), "maps: liechtenstein, ") << "the still frame";
    // Far from the map: the moving frame there still lists what was drawn since the last
    // moving frame, then forgets it; the still frame that follows draws no map.
    Look(0, 0, 400);
    EXPECT_EQ(Maps(), "maps: liechtenstein, ");
    pMap->Refresh(0);
    EXPECT_EQ(Maps(), "maps: ");
    EXPECT_EQ(Maps(), "maps: ") << "a paint without a new frame";
}

namespace
{

// A frame of the demo map at Vaduz with every line of the overlay over it, on the plain or the
// double-resolution screen. The clock, the machine's free memory, the heap's figures and those
// of the route search, the matcher, the power rules and the keys are fixed, so the frame is the
// same in every build; to write the goldens anew run the test with ZQ_WRITE_GOLDEN set.
void ExpectEveryLineFrame(int w, int h, bool bDouble)
{
    ZQOSSetTickSource([] { return uint32_t(5000); });
    ZQOSSetMemorySource([] { return uint32_t(12345678); });
    DebugSetHeapFigureSource([](int* pCommittedKb, int* pFreeKb) {
        *pCommittedKb = 4096;
        *pFreeKb = 2048;
    });
    ZQUIHOST vga = {};
    vga.pfnIsDoubleResolution = [] { return 1; };
    {
        MAPVIEWHOST host;
        ASSERT_TRUE(host.Start(ZQ_APP_DIR, ZQ_DEMO_MAP, w, h));
        if (bDouble)
            ZQUISetHost(&vga);
        ASSERT_TRUE(theSysIni->Parse("[debug]\nshow = \"all\"\n"));
        host.pMap->apRenderers[RENDERER_DEBUG]->Init();
        SetKnownFigures(200);
        host.pMap->gcCenter.Set(DEBUG_VADUZ_X, DEBUG_VADUZ_Y);
        host.pMap->SetZoom(400, 0, 0);
        host.pMap->UpdateView();
        host.pMap->Refresh(0);
        const std::vector<ZQPIXEL> a = host.PaintUntilComplete();
        const std::string sName = "debug_all_" + std::to_string(w) + "x" + std::to_string(h);
        const std::string sGolden = ZQ_SOURCE_DIR "/tests/src/main/golden/" + sName + ".bmp";
        if (getenv("ZQ_WRITE_GOLDEN")) {
            EXPECT_TRUE(WriteMapPaintBmp(sGolden, a, w, h));
        } else {
            const std::string sActual = ZQMakeTempDir("debuggolden") + "/" + sName + ".bmp";
            EXPECT_TRUE(MapPaintMatchesGolden(sGolden, sActual, a, w, h)) << sName;
        }
        ASSERT_TRUE(theSysIni->Parse("[debug]\n"));
        ZQUISetHost(nullptr);
        ClearFigures();
    }
    DebugSetHeapFigureSource(nullptr);
    ZQOSSetMemorySource(nullptr);
    ZQOSSetTickSource(nullptr);
}

} // namespace

TEST(DEBUGOVERLAYGOLDEN, EveryLineOverTheMapAt240x320)
{
    ExpectEveryLineFrame(240, 320, false);
}

TEST(DEBUGOVERLAYGOLDEN, EveryLineOverTheMapAt480x640)
{
    ExpectEveryLineFrame(480, 640, true);
}
