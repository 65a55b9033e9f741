#include "gpslib/visuals/maplayer/mapvector.h"
#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"

#include "tests/lumora/modules/layers/2dvector/raster_fixture.h"

#include <gtest/gtest.h>

// Records the colour of every fill that reaches it.
class COLOR_RECORDER : public COVERAGE_RECORDER
{
public:
    using COVERAGE_RECORDER::COVERAGE_RECORDER;
    std::vector<ZQFILLCOLOR> aColors;

protected:
    void Span(ZQPIXEL* pRow, int x, int y, int n, const BYTE* pCovers,
              const ZQFILLCOLOR& color) override
    {
        if (aColors.empty() || memcmp(&aColors.back(), &color, sizeof(color)) != 0)
            aColors.push_back(color);
        COVERAGE_RECORDER::Span(pRow, x, y, n, pCovers, color);
    }
};

static void RecordSquare(ZQVECTORLAYER& layer, int x, int y, int nSide)
{
    layer.MoveTo(x, y);
    layer.LineTo(x + nSide, y);
    layer.LineTo(x + nSide, y + nSide);
    layer.LineTo(x, y + nSide);
    layer.LineTo(x, y);
}

TEST(REPLAYRECORDING, RecordedFillReplaysWithFullAlphaAndRoundedColour)
{
    VECTORFIXTURE f(32, 32);
    COLOR_RECORDER rec(&f.canvas.renderBuf);
    f.layer.pRenderers[ZQRENDERER_ALPHA] = &rec;
    f.layer.SetFillMode(ZQFILLMODE_ALPHA);
    f.layer.BeginRecord(2);
    RecordSquare(f.layer, 4, 4, 10);
    f.layer.Fill(0x17, 0xFF, 0x0D, 40, ZQTEXTURE_NONE);
    EXPECT_FALSE(rec.Count(255)) << "nothing drawn while recording";

    ReplayRecording(&f.layer, 2);
    ASSERT_EQ(rec.aColors.size(), 1u);
    EXPECT_EQ(rec.aColors[0].r, 0x10);
    EXPECT_EQ(rec.aColors[0].g, 0xFC);
    EXPECT_EQ(rec.aColors[0].b, 0x08);
    EXPECT_EQ(rec.aColors[0].alpha, 255);
    EXPECT_EQ(rec.Count(255), 100);
    EXPECT_EQ(f.layer.pFirstBlocks[2], nullptr);
    EXPECT_EQ(f.layer.pCurBlocks[2], nullptr);
    EXPECT_EQ(f.layer.nBlockCounts[2], 0);
    EXPECT_FALSE(f.layer.IsRecording());
}

TEST(REPLAYRECORDING, ManyBlocksReplayInOrderAndEmptyTheBuffer)
{
    VECTORFIXTURE f(64, 64);
    f.layer.SetFillMode(ZQFILLMODE_SOLID);
    f.layer.BeginRecord(7);
    // 4,097 commands: a path of 4,095 points on a square's outline, then the fill and one more.
    f.layer.MoveToUnclipped(10 * 256, 10 * 256);
    for (int i = 1; i < 4094; i++)
        f.layer.LineToUnclipped((10 + 40 * (i & 1)) * 256, 10 * 256 + i * 10);
    f.layer.LineToUnclipped(10 * 256, 50 * 256);
    f.layer.nEdgeNum = 1;
    f.layer.Fill(255, 0, 0, 255, ZQTEXTURE_NONE);
    f.layer.RecordCommand(0, 0, ZQREC_LINESTYLE);
    ASSERT_NE(f.layer.pFirstBlocks[7], f.layer.pCurBlocks[7]) << "two blocks";
    EXPECT_EQ(f.layer.nBlockCounts[7], 1);

    ReplayRecording(&f.layer, 7);
    EXPECT_EQ(f.layer.pFirstBlocks[7], nullptr);
    EXPECT_EQ(f.layer.nBlockCounts[7], 0);
    EXPECT_EQ(f.canvas.At(11, 49), 0xF800) << "the fill at the end of block 0 ran";
    EXPECT_TRUE(f.canvas.GuardsIntact());
}

TEST(REPLAYRECORDING, PolylineSettingFromReplayStays)
{
    VECTORFIXTURE f(32, 32);
    f.layer.SetFillMode(ZQFILLMODE_POLYLINE | ZQSPANFILL_SOLID);
    f.layer.BeginRecord(0);
    RecordSquare(f.layer, 2, 2, 6);
    f.layer.Fill(0, 0, 255, 255, ZQTEXTURE_NONE);
    f.layer.SetFillMode(ZQFILLMODE_AA);
    ReplayRecording(&f.layer, 0);
    EXPECT_EQ(f.layer.GetFillMode(), ZQFILLMODE_POLYLINE | ZQFILLMODE_AA);
    EXPECT_EQ(f.canvas.At(5, 5), 0x001F);
    EXPECT_EQ(f.canvas.At(8, 8), 0x001F) << "the span filler includes the far edge";
}

// The pen items of a recording draw (code 4 sets the pen: colour, width + 2 x style; 8 and 9
// move and draw; 7 ends the pen); the callback parameters (5, 6) are not the map view's and
// are passed over.
TEST(REPLAYRECORDING, PenItemsReplayAndCallbackItemsAreSkipped)
{
    VECTORFIXTURE f(32, 32);
    f.layer.pTargetPixels = f.canvas.Pixels();
    f.layer.nTargetStride = 32;
    f.layer.BeginRecord(1);
    f.layer.RecordCommand(0x07E0, 1 + 2 * 3, ZQREC_LINESTYLE);
    f.layer.RecordCommand(1 * 256, 1 * 256, ZQREC_LINEMOVE);
    f.layer.RecordCommand(20 * 256, 20 * 256, ZQREC_LINETO);
    f.layer.RecordCommand(0xFFFF, 0, ZQREC_END); // ends the pen: no fill
    f.layer.RecordCommand(1, 2, ZQREC_CALLPARAM1);
    f.layer.RecordCommand(3, 0, ZQREC_CALLPARAM2);
    f.layer.RecordCommand(0, 0, ZQREC_END);
    RecordSquare(f.layer, 4, 4, 4);
    f.layer.Fill(255, 255, 255, 255, ZQTEXTURE_NONE);
    ReplayRecording(&f.layer, 1);
    // A three-pixel diagonal (style 3) over rows 1..20, then the square over ten of its pixels.
    EXPECT_EQ(f.canvas.Count(0x07E0), 60 - 10);
    EXPECT_EQ(f.canvas.Count(0xFFFF), 16) << "only the recorded path is filled";
    EXPECT_EQ(f.canvas.At(0, 1), 0x07E0);
    EXPECT_EQ(f.canvas.At(21, 20), 0x07E0);
    EXPECT_FALSE(f.layer.IsRecording());
    ReplayRecording(&f.layer, 1); // an empty buffer replays nothing
    EXPECT_EQ(f.canvas.Count(0xFFFF), 16);
    EXPECT_EQ(f.canvas.Count(0x07E0), 50);
}

// A layer whose target is a plain picture of its own size.
struct LINEFIXTURE {
    CANVAS canvas;
    ZQVECTORLAYER layer;
    LINEFIXTURE(int w, int h) : canvas(w, h)
    {
        layer.SetSize(w, h);
        layer.pTargetPixels = canvas.Pixels();
        layer.nTargetStride = w;
    }
};

TEST(DRAWSPANPX, AxisParallelLinesAreExactWithOrWithoutAntiAliasing)
{
    for (int bAA : {0, 1}) {
        SCOPED_TRACE(bAA ? "anti-aliased" : "plain");
        LINEFIXTURE f(20, 10);
        DrawSpanPx(&f.layer, 2, 3, 12, 3, 0xF800, bAA);
        DrawSpanPx(&f.layer, 15, 1, 15, 8, 0x07E0, bAA);
        EXPECT_EQ(f.canvas.Count(0xF800), 11);
        EXPECT_EQ(f.canvas.Count(0x07E0), 8);
        EXPECT_EQ(f.canvas.At(2, 3), 0xF800);
        EXPECT_EQ(f.canvas.At(12, 3), 0xF800);
        EXPECT_EQ(f.canvas.At(15, 8), 0x07E0);
        EXPECT_EQ(f.layer.nLineMinX, 2);
        EXPECT_EQ(f.layer.nLineMaxX, 15);
        EXPECT_EQ(f.layer.nLineMinY, 1);
        EXPECT_EQ(f.layer.nLineMaxY, 8);
    }
}

// A layer narrower than its frame (a map view beside a panel): lines go down by the frame's
// row step, as text does, and stay inside the layer's columns.
TEST(DRAWSPANPX, LayerNarrowerThanItsFrameUsesTheFrameRowStep)
{
    for (int bAA : {0, 1}) {
        SCOPED_TRACE(bAA ? "anti-aliased" : "plain");
        LINEFIXTURE f(40, 10);
        f.layer.SetSize(20, 10); // the frame stays 40 pixels wide
        DrawSpanPx(&f.layer, 2, 5, 12, 5, 0xF800, bAA);
        DrawSpanPx(&f.layer, 15, 1, 15, 8, 0x07E0, bAA);
        EXPECT_EQ(f.canvas.At(2, 5), 0xF800);
        EXPECT_EQ(f.canvas.At(12, 5), 0xF800);
        EXPECT_EQ(f.canvas.Count(0xF800), 11);
        for (int y = 1; y <= 8; y++)
            EXPECT_EQ(f.canvas.At(15, y), 0x07E0) << y;
        for (int y = 0; y < 10; y++)
            for (int x = 20; x < 40; x++)
                ASSERT_EQ(f.canvas.At(x, y), f.canvas.At(39, 0)) << x << "," << y;
    }
}

TEST(DRAWSPANPX, DiagonalLines)
{
    LINEFIXTURE plain(16, 16), smooth(16, 16);
    DrawSpanPx(&plain.layer, 1, 1, 11, 6, 0xFFFF, 0);
    DrawSpanPx(&smooth.layer, 1, 1, 11, 6, 0xFFFF, 1);
    EXPECT_EQ(plain.canvas.Count(0xFFFF), 11) << "one pixel per column";
    int nTouched = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            nTouched += smooth.canvas.At(x, y) != 0;
    EXPECT_GT(nTouched, 11) << "coverage shared between neighbouring rows";
    EXPECT_LE(nTouched, 22);
    // Every column of the line holds about one pixel's worth of light.
    for (int x = 2; x <= 10; x++) {
        int nGreen = 0;
        for (int y = 0; y < 16; y++)
            nGreen += (smooth.canvas.At(x, y) >> 5) & 63;
        EXPECT_NEAR(nGreen, 63, 3) << "column " << x;
    }
}

TEST(DRAWSPANPX, LinesAreClippedToThePlotBoxAndTheLayer)
{
    LINEFIXTURE f(12, 8);
    DrawSpanPx(&f.layer, -50, -40, 60, 70, 0xFFFF, 1);
    DrawSpanPx(&f.layer, -5000000, 3, 9000000, 3, 0xF800, 0);
    DrawSpanPx(&f.layer, 100, 100, 200, 300, 0x1234, 1);
    EXPECT_TRUE(f.canvas.GuardsIntact());
    EXPECT_EQ(f.canvas.Count(0xF800), 12);
    EXPECT_EQ(f.canvas.Count(0x1234), 0);
    EXPECT_EQ(f.layer.nLineMaxY, 300) << "bounds widen even when nothing is drawn";

    ZQVECTORLAYER noTarget;
    noTarget.SetSize(10, 10);
    DrawSpanPx(&noTarget, 1, 1, 5, 5, 0xFFFF, 1); // no target yet: only the bounds change
    EXPECT_EQ(noTarget.nLineMinX, 1);
}
