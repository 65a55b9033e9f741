#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"

#include <gtest/gtest.h>

namespace
{
const ZQPIXEL FILL = 0xFFE0, LINE = 0x001F, OTHER = 0xF800;
} // namespace

// A 32 x 32 map layer drawing into a frame of its own, with a guard run after it.
class PIXELMASK : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        pScreen = new ZQUISCREEN(nullptr, nullptr, "masktest");
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
        pLayer->SetSize(32, 32);
        aFrame.assign(32 * 32 + 64, 0);
        pLayer->pTargetPixels = aFrame.data();
        pLayer->nTargetStride = 32;
    }
    void TearDown() override
    {
        ZQUISetHost(nullptr);
        pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        ResetMapViewState();
    }
    // A new frame: the picture black, the mask to be cleared before the first plot.
    void NewFrame()
    {
        std::fill(aFrame.begin(), aFrame.begin() + 32 * 32, 0);
        pLayer->bMaskCleared = 0;
    }
    int Count(ZQPIXEL c) const { return int(std::count(aFrame.begin(), aFrame.begin() + 1024, c)); }
    ZQPIXEL At(int x, int y) const { return aFrame[size_t(y * 32 + x)]; }
    // Rows y0..y1 of columns x0..x1: '.' black, 'f' FILL, 'o' LINE, '?' other.
    std::vector<std::string> Rows(int x0, int y0, int x1, int y1) const
    {
        std::vector<std::string> a;
        for (int y = y0; y <= y1; y++) {
            std::string s;
            for (int x = x0; x <= x1; x++) {
                const ZQPIXEL p = At(x, y);
                s += p == 0 ? '.' : p == FILL ? 'f' : p == LINE ? 'o' : '?';
            }
            a.push_back(s);
        }
        return a;
    }
    bool GuardKept() const
    {
        return std::all_of(aFrame.begin() + 1024, aFrame.end(), [](ZQPIXEL p) { return p == 0; });
    }
    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
    std::vector<ZQPIXEL> aFrame;
};

TEST_F(PIXELMASK, BrushesAndTheirRings)
{
    struct CASE {
        int nType, nFill, nRing;
        std::vector<std::string> aRows; // columns 6..14, rows 6..14, dot at (10, 10)
    } aCases[] = {
        {1,
         1,
         4,
         {".........", ".........", ".........", "....o....", "...ofo...", "....o....", ".........",
          ".........", "........."}},
        {2,
         4,
         8,
         {".........", ".........", ".........", "....oo...", "...offo..", "...offo..", "....oo...",
          ".........", "........."}},
        {3,
         9,
         12,
         {".........", ".........", "...ooo...", "..offfo..", "..offfo..", "..offfo..", "...ooo...",
          ".........", "........."}},
        {4,
         12,
         12,
         {".........", ".........", "....oo...", "...offo..", "..offffo.", "..offffo.", "...offo..",
          "....oo...", "........."}},
        {6,
         24,
         16,
         {".........", "....oo...", "...offo..", "..offffo.", ".offffffo", ".offffffo", "..offffo.",
          "...offo..", "....oo..."}},
        {5, 0, 0, {}}, // no such brush
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nType);
        NewFrame();
        pLayer->DrawThickLine(10, 10, 10, 10, c.nType, FILL, LINE);
        EXPECT_EQ(Count(FILL), c.nFill);
        EXPECT_EQ(Count(LINE), c.nRing);
        if (!c.aRows.empty()) {
            EXPECT_EQ(Rows(6, 6, 14, 14), c.aRows);
        }
        EXPECT_EQ(pLayer->GetMaskCell(10, 10), c.nFill ? 2 : 1) << "fill cell + 1";
        EXPECT_EQ(pLayer->GetMaskCell(-1, 10), 0) << "outside the layer";
    }
}

TEST_F(PIXELMASK, CrossingRoadsJoinCleanly)
{
    NewFrame();
    pLayer->DrawThickLine(5, 10, 25, 10, 1, FILL, LINE);
    pLayer->DrawThickLine(15, 5, 15, 25, 1, OTHER, LINE);
    EXPECT_EQ(At(15, 9), OTHER) << "the later fill runs through the earlier outline";
    EXPECT_EQ(At(15, 11), OTHER);
    EXPECT_EQ(At(14, 10), FILL) << "outlines stop at fills";
    EXPECT_EQ(At(16, 10), FILL);
    EXPECT_EQ(At(15, 10), OTHER);
    EXPECT_EQ(pLayer->GetMaskCell(15, 9), 1 + 3) << "an outline later filled";
    EXPECT_TRUE(GuardKept());
}

TEST_F(PIXELMASK, DotsAreDrawnOnceAFrame)
{
    NewFrame();
    pLayer->DrawThickLine(10, 10, 10, 10, 2, FILL, LINE);
    aFrame[10 * 32 + 10] = 0;
    pLayer->DrawThickLine(10, 10, 10, 10, 2, FILL, LINE); // the same dot again
    EXPECT_EQ(At(10, 10), 0);
    pLayer->DrawThickLine(10, 10, 10, 10, 3, FILL, LINE); // another type
    EXPECT_EQ(At(10, 10), FILL);
    // A line's end is remembered too; a new frame forgets it with the mask.
    pLayer->DrawThickLine(3, 20, 20, 20, 2, FILL, LINE);
    NewFrame();
    pLayer->DrawThickLine(20, 20, 20, 20, 2, FILL, LINE);
    EXPECT_EQ(Count(FILL), 4) << "the junction dot of the new frame";
}

TEST_F(PIXELMASK, ShortLinesOfTypesThreeAndFourAreCapsOnly)
{
    for (int nType : {3, 4}) {
        SCOPED_TRACE(nType);
        NewFrame();
        pLayer->DrawThickLine(10, 10, 10, 12, nType, FILL, LINE);
        const std::vector<ZQPIXEL> aLine(aFrame.begin(), aFrame.begin() + 1024);
        NewFrame();
        pLayer->DrawThickLine(10, 10, 10, 10, nType, FILL, LINE);
        pLayer->DrawThickLine(10, 12, 10, 12, nType, FILL, LINE);
        EXPECT_EQ(std::vector<ZQPIXEL>(aFrame.begin(), aFrame.begin() + 1024), aLine);
    }
}

TEST_F(PIXELMASK, LinesOverTheBorderUseTheBoundedPlots)
{
    NewFrame();
    pLayer->DrawThickLine(-5, 5, 40, 5, 2, FILL, LINE);
    pLayer->DrawThickLine(30, -3, 31, 40, 6, FILL, LINE);
    pLayer->DrawThickLine(-100, -100, -90, -95, 4, FILL, LINE);
    EXPECT_TRUE(GuardKept());
    for (int x = 0; x < 28; x++)
        EXPECT_EQ(At(x, 5), FILL) << x;
    EXPECT_EQ(At(0, 4), LINE);
}

TEST_F(PIXELMASK, RoadSegmentsThinOnTheFarRows)
{
    pLayer->ComputeCameraFactors();
    pLayer->UpdateView();
    ZQPOINT a, b;
    pLayer->ScreenPointToGeo(4, 16, &a, nullptr);
    pLayer->ScreenPointToGeo(28, 16, &b, nullptr);
    struct CASE {
        const char* szName;
        int aBands[4];
        int nFill, nLine;
    } aCases[] = {
        {"no bands: full width", {0, 0, 0, 0}, 25, 0},
        {"a reduction equal to the type: a thin outline-coloured line", {0, 0, 5, 30}, 0, 25},
        {"a reduction above the type: nothing", {0, 5, 30, 30}, 0, 0},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        NewFrame();
        pLayer->DrawRoadSegment(a.x, a.y, b.x, b.y, 1, FILL, LINE, c.aBands, 0);
        EXPECT_NEAR(Count(FILL), c.nFill, 1);
        if (c.nFill)
            EXPECT_GE(Count(LINE), 2 * c.nFill - 2) << "outlined";
        else
            EXPECT_NEAR(Count(LINE), c.nLine, 1);
    }
}

TEST_F(PIXELMASK, DiscsAndQuadrilaterals)
{
    NewFrame();
    pLayer->FillDisc(10, 10, 0, FILL);
    EXPECT_EQ(Count(FILL), 0);
    pLayer->FillDisc(10, 10, 7, FILL);
    const int nDisc = Count(FILL);
    EXPECT_GT(nDisc, 20);
    EXPECT_LT(nDisc, 49);
    for (int d = 1; d <= 3; d++) { // symmetric about the centre
        EXPECT_EQ(At(10 + d, 10), At(10 - d, 10)) << d;
        EXPECT_EQ(At(10, 10 + d), At(10, 10 - d)) << d;
    }
    NewFrame();
    const int ax[4] = {4, 20, 20, 4}, ay[4] = {4, 4, 12, 12};
    pLayer->FillQuad(ax, ay, OTHER, 1);
    EXPECT_GT(Count(OTHER), 100);
    EXPECT_EQ(At(12, 8), OTHER);
    EXPECT_EQ(At(25, 8), 0);
    // A weak quadrilateral does not cover what is drawn.
    pLayer->DrawThickLine(12, 20, 12, 20, 1, FILL, LINE);
    const int bx[4] = {8, 16, 16, 8}, by[4] = {16, 16, 24, 24};
    pLayer->FillQuad(bx, by, OTHER, 0);
    EXPECT_EQ(At(12, 20), FILL);
    EXPECT_EQ(At(14, 22), OTHER);
    EXPECT_TRUE(GuardKept());
}

TEST_F(PIXELMASK, SofteningAndOutlining)
{
    NewFrame();
    pLayer->ClearPixelMask();
    pLayer->PlotOutlineClipped(5, 5, 0xFFFF);
    pLayer->SoftenMaskEdges();
    EXPECT_EQ(At(5, 4), 0x18E3) << "orthogonal: 1/8 towards the outline";
    EXPECT_EQ(At(4, 4), 0x0861) << "diagonal: 1/16";
    EXPECT_EQ(At(5, 5), 0xFFFF);
    EXPECT_EQ(At(7, 5), 0);
    // A fill next to a pure outline pulls it a quarter of the way.
    NewFrame();
    pLayer->ClearPixelMask();
    pLayer->PlotFillClipped(10, 10, 0xFFFF);
    pLayer->PlotOutlineClipped(11, 10, 0);
    pLayer->PlotFillClipped(20, 20, 0xFFFF);
    pLayer->SoftenMaskEdges();
    EXPECT_EQ(At(11, 10), ZQPIXEL((0x38 << 8) | (0x3C << 3) | (0x38 >> 3))) << "3/4 black";
    // Not on double-resolution screens.
    ZQUIHOST host = {};
    host.pfnIsDoubleResolution = [] { return 1; };
    ZQUISetHost(&host);
    NewFrame();
    pLayer->ClearPixelMask();
    pLayer->PlotOutlineClipped(5, 5, 0xFFFF);
    pLayer->SoftenMaskEdges();
    EXPECT_EQ(At(5, 4), 0);
    ZQUISetHost(nullptr);
    // The outline pass: a one-pixel border around every drawn region.
    NewFrame();
    const int ax[4] = {4, 12, 12, 4}, ay[4] = {4, 4, 10, 10};
    pLayer->FillQuad(ax, ay, FILL, 1);
    const int nFilled = Count(FILL);
    pLayer->OutlineMask(LINE);
    EXPECT_GT(Count(LINE), 0);
    EXPECT_EQ(Count(FILL) + Count(LINE), nFilled) << "drawn over the region's own edge";
    EXPECT_EQ(At(8, 7), FILL);
}
