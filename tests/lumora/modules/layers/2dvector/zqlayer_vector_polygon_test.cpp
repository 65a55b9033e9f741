/*
 * Drives the vector layer from path calls to pixels and checks each stage: clipping to the layer
 * box, recording into command buffers, the choice of renderer, and the filled result. Clipping is
 * read back from a recording, where Recorded turns the command blocks into comparable points.
 * Fills go to a guarded canvas or to a recorder that notes the coverage of each pixel. The last
 * two tests use random polygons to compare clipped with unclipped fills and solid with
 * anti-aliased ones.
 */
#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"

#include "lumora/base/core/zqscreen.h"
#include "tests/lumora/modules/layers/2dvector/raster_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

// Holds one recorded command in a form that can be compared and printed. In the tables below code
// 3 is the first point of a new path, 1 a later move in the same path, 2 a line and 7 a fill.
struct POINT24 {
    int nCode;
    int x, y; // pixels (whole) for the tests below
    bool operator==(const POINT24& o) const { return nCode == o.nCode && x == o.x && y == o.y; }
};

static std::ostream& operator<<(std::ostream& os, const POINT24& p)
{
    return os << "{" << p.nCode << ", " << p.x << ", " << p.y << "}";
}

// The commands of recording buffer n, with 24.8 values turned into pixels (truncated).
static std::vector<POINT24> Recorded(const ZQVECTORLAYER& layer, int n)
{
    std::vector<POINT24> aOut;
    for (const ZQRECBLOCK* p = layer.pFirstBlocks[n]; p; p = p->pNext) {
        // Only the current block can be partly filled, and nBlockCounts belongs to it; the blocks
        // before it hold the full 4096 commands.
        const int nCount = p == layer.pCurBlocks[n] ? layer.nBlockCounts[n] : 4096;
        for (int i = 0; i < nCount; i++) {
            const ZQRECCOMMAND& c = p->aCommands[i];
            // An end command carries a colour and a texture index instead of coordinates, so its
            // values must not be divided. The mask drops the flag bits above the low four.
            const int nScale = (c.nCode & 0xF) == ZQREC_END ? 1 : 256;
            // Integer division cuts towards zero: a point just above row 10, at 2559 / 256, shows
            // as 9.
            aOut.push_back({c.nCode, c.nValue1 / nScale, c.nValue2 / nScale});
        }
    }
    return aOut;
}

// Records a whole-pixel polygon (clipped) into buffer 0 of a 20 x 20 layer.
static std::vector<POINT24> ClipThrough(std::initializer_list<std::pair<int, int>> aPoints)
{
    ZQVECTORLAYER layer;
    layer.SetSize(20, 20);
    // While recording, the clipped points are stored and not rasterized, so the layer needs no
    // render buffer or renderers here.
    layer.BeginRecord(0);
    bool bFirst = true;
    for (auto [x, y] : aPoints) {
        if (bFirst)
            layer.MoveTo(x, y);
        else
            layer.LineTo(x, y);
        bFirst = false;
    }
    return Recorded(layer, 0);
}

TEST(ZQVECTORLAYER, ConstructionAndSize)
{
    ZQVECTORLAYER layer;
    EXPECT_EQ(layer.nClassCode, DWORD(ZQLC_VECTOR));
    EXPECT_EQ(layer.nLayerFlags, DWORD(ZQLF_REPAINT_ON_SHIFT));
    EXPECT_EQ(layer.GetFillMode(), ZQFILLMODE_AA);
    EXPECT_EQ(layer.rasterizer.GetFillRule(), ZQFILL_NONZERO);
    layer.Resize(30, 12);
    EXPECT_EQ(layer.nW, 30);
    EXPECT_EQ(layer.nClipX2, 30 * 256);
    EXPECT_EQ(layer.nClipY2, 12 * 256);
    EXPECT_EQ(layer.nPlotX2, 30 * 256);
    EXPECT_EQ(layer.nPlotY1, 0);
    ZQPIXEL aPixels[4];
    // The 960 is the row length in bytes, which gives a stride of 480 pixels of two bytes each.
    ZQPAINTDATA paint = {16, 2, 960, aPixels, {0, 0, 1, 1}};
    layer.Paint(&paint);
    EXPECT_EQ(layer.pTargetPixels, aPixels);
    EXPECT_EQ(layer.nTargetStride, 480);
    layer.SetGammaEvenOdd();
    EXPECT_EQ(layer.rasterizer.GetFillRule(), ZQFILL_EVENODD);
    EXPECT_EQ(layer.rasterizer.GetGamma()[128], 104);
}

TEST(ZQVECTORLAYER, SetSizeRepaintsEvenWhenTheSizeIsUnchanged)
{
    ZQWINDOW window;
    window.SetSize(64, 64);
    ZQVECTORLAYER* pLayer = new ZQVECTORLAYER;
    window.AddLayer(pLayer, 0, 0, 0, 0, 0);
    pLayer->SetSize(20, 10);
    // The dirty region is emptied before each step, so what is found afterwards comes from that
    // step alone.
    window.ResetDirty();
    pLayer->SetSize(20, 10);
    EXPECT_FALSE(window.gDirty.IsEmpty()) << "same size: repainted all the same";
    window.ResetDirty();
    pLayer->SetShift(3, 0);
    EXPECT_FALSE(window.gDirty.IsEmpty()) << "a new shift repaints the layer";
    window.ResetDirty();
    // With no change since the reset, updating must not mark anything.
    pLayer->UpdateDirty();
    EXPECT_TRUE(window.gDirty.IsEmpty());
    // The layer was created with new but is not deleted here; it is taken out through its window.
    EXPECT_EQ(window.DeleteLayer(pLayer), 1);
}

TEST(ZQVECTORLAYER, ClippingEmitsBorderPointsAndCorners)
{
    struct CASE {
        std::vector<POINT24> aGot, aWant;
        const char* szWhy;
    };
    // Border points are computed along the edge: from (10, 10) to (-30, 5) the line meets x = 0 at
    // y = 8.75, shown as 8. The edge from (10, -10) to (30, 5) is still at y = -2.5 when it
    // reaches x = 20, so it misses the box and leaves only the corner (20, 0). Corners are kept
    // because the area inside depends on how the outline goes round them. The return to the start
    // adds no fifth point in the enclosing case.
    const CASE aCases[] = {
        {ClipThrough({{2, 2}, {10, 2}, {10, 10}}),
         {{3, 2, 2}, {2, 10, 2}, {2, 10, 10}},
         "inside: a path of its own points"},
        {ClipThrough({{-5, 3}, {-9, 8}, {-2, 15}}), {}, "all left of the box: nothing"},
        // A horizontal segment clips with dy = -1/256: its border point lies 1/256 higher.
        {ClipThrough({{-10, 10}, {10, 10}}),
         {{3, 0, 9}, {2, 10, 10}},
         "move outside, line in: the path starts at the border point"},
        {ClipThrough({{10, -10}, {30, 5}}), {{3, 20, 0}}, "passing outside a corner: the corner"},
        {ClipThrough({{10, 10}, {-30, 5}, {50, 5}, {10, 10}}),
         {{3, 10, 10}, {2, 0, 8}, {2, 0, 4}, {2, 20, 4}, {2, 20, 8}, {2, 10, 10}},
         "one vertex inside, two outside left and right"},
        {ClipThrough({{10, 10}, {-30, -20}, {50, -20}, {10, 10}}),
         {{3, 10, 10}, {2, 0, 2}, {2, 0, 0}, {2, 20, 0}, {2, 20, 2}, {2, 10, 10}},
         "outline passes outside two corners"},
        {ClipThrough({{-10, -10}, {30, -10}, {30, 30}, {-10, 30}, {-10, -10}}),
         {{3, 0, 0}, {2, 20, 0}, {2, 20, 20}, {2, 0, 20}},
         "enclosing the whole box becomes the box"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(c.aGot, c.aWant);
    }
}

TEST(ZQVECTORLAYER, SquareLargerThanTheClipBoxFillsExactlyTheBox)
{
    VECTORFIXTURE f(24, 16);
    f.layer.NewPath();
    // The corners lie far outside on all sides, so no vertex survives clipping and the box corners
    // alone must carry the fill.
    f.layer.MoveTo(-100, -50);
    f.layer.LineTo(300, -50);
    f.layer.LineTo(300, 200);
    f.layer.LineTo(-100, 200);
    f.layer.LineTo(-100, -50);
    f.layer.Fill(255, 255, 255, 255, ZQTEXTURE_NONE);
    EXPECT_EQ(f.canvas.Count(0xFFFF), 24 * 16);
    EXPECT_TRUE(f.canvas.GuardsIntact());
}

TEST(ZQVECTORLAYER, PathOutsideFillsNothing)
{
    VECTORFIXTURE f(16, 16);
    f.layer.NewPath();
    f.layer.MoveTo(-5, 3);
    f.layer.LineTo(-9, 8);
    f.layer.LineTo(-2, 15);
    // With no point stored nEdgeNum stays 0, and the fill that follows must leave the canvas as it
    // was.
    EXPECT_EQ(f.layer.nEdgeNum, 0);
    f.layer.Fill(255, 255, 255, 255, ZQTEXTURE_NONE);
    EXPECT_EQ(f.canvas.Count(0), 16 * 16);
}

// Which renderer a fill reaches, by mode and texture index.
TEST(ZQVECTORLAYER, FillModeChoosesTheRenderer)
{
    struct CASE {
        int nMode;
        int nTexture;
        int nSlot; // -1: none
        const char* szWhy;
    };
    const CASE aCases[] = {
        {0, 255, ZQRENDERER_SOLID, "solid"},
        {1, 255, ZQRENDERER_AA, "anti-aliased"},
        {2, 0, ZQRENDERER_TEXTURE, "texture"},
        {3, 0, ZQRENDERER_TEXTURE_AA, "anti-aliased texture"},
        {3, 255, ZQRENDERER_AA, "texture 255 in mode 3 draws as mode 1"},
        {2, 255, ZQRENDERER_SOLID, "texture 255 in mode 2 draws as mode 0"},
        {4, 255, ZQRENDERER_ALPHA, "mode 4 stays mode 4"},
        {8, 255, ZQRENDERER_AA2, "mode 8"},
        {5, 255, -1, "not a fill mode"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        CANVAS canvas(16, 16);
        ZQVECTORLAYER layer;
        layer.SetSize(16, 16);
        // The layer only gets raw pointers, so this vector keeps the recorders alive until the
        // fill is done.
        std::vector<std::unique_ptr<COVERAGE_RECORDER>> aRecorders;
        for (int i = 0; i < ZQRENDERER_COUNT; i++) {
            aRecorders.emplace_back(new COVERAGE_RECORDER(&canvas.renderBuf));
            layer.pRenderers[i] = aRecorders.back().get();
        }
        layer.pRenderBuf = &canvas.renderBuf;
        // Comes after pRenderBuf is set, because SetFillMode stops the program without a render
        // buffer.
        layer.SetFillMode(c.nMode);
        EXPECT_EQ(layer.GetFillMode(), c.nMode);
        layer.NewPath();
        layer.MoveTo(2, 2);
        layer.LineTo(6, 2);
        layer.LineTo(6, 6);
        if (c.nMode == 2 || c.nMode == 3) {
            // Texture fills reach only pattern renderers; count through a real one instead.
            ZQPATTERNRENDERER pattern(&canvas.renderBuf, ZQPATTERN_COPY);
            // The expected slot gets a real pattern renderer in place of its recorder, also in the
            // rows where texture 255 falls back to a plain mode. The check is therefore indirect:
            // none of the other slots may have been reached.
            layer.pRenderers[c.nSlot] = &pattern;
            layer.Fill(255, 255, 255, 255, c.nTexture);
            for (int i = 0; i < ZQRENDERER_COUNT; i++) {
                if (i != c.nSlot) {
                    // The canvas has 16 * 16 = 256 pixels, so 256 entries of -1 mean that this
                    // recorder was handed nothing.
                    EXPECT_EQ(aRecorders[i]->Count(-1), 256) << "slot " << i;
                }
            }
            continue;
        }
        layer.Fill(255, 255, 255, 255, c.nTexture);
        // A slot counts as used when fewer than 256 entries are still -1, and that must be true
        // for the expected slot alone. With nSlot -1 no slot may be used.
        for (int i = 0; i < ZQRENDERER_COUNT; i++)
            EXPECT_EQ(aRecorders[i]->Count(-1) < 256, i == c.nSlot) << "slot " << i;
    }
}

TEST(ZQVECTORLAYER, PolylineSubPathsFillInTurn)
{
    VECTORFIXTURE f(20, 10);
    f.layer.SetFillMode(ZQFILLMODE_POLYLINE | ZQSPANFILL_SOLID);
    f.layer.NewPath();
    // Neither square returns to its first point; the fill has to close each outline by itself.
    f.layer.MoveTo(1, 1);
    f.layer.LineTo(5, 1);
    f.layer.LineTo(5, 5);
    f.layer.LineTo(1, 5);
    f.layer.MoveTo(10, 1); // fills the first square in the sub-path colour
    EXPECT_EQ(f.canvas.At(3, 3), ZQPOLYLINE_SUBPATH_COLOR);
    f.layer.LineTo(15, 1);
    f.layer.LineTo(15, 5);
    f.layer.LineTo(10, 5);
    // Only the sub-path still open takes this colour: red 255 becomes 31 << 11 = 0xF800, while the
    // first square keeps the colour it was filled with earlier.
    f.layer.Fill(255, 0, 0, 255, ZQTEXTURE_NONE);
    EXPECT_EQ(f.canvas.At(12, 3), 0xF800);
    EXPECT_EQ(f.canvas.At(3, 3), ZQPOLYLINE_SUBPATH_COLOR);
    EXPECT_EQ(f.layer.polyline.GetCount(), 0) << "emptied after the fill";
}

TEST(ZQVECTORLAYER, PolylinePentagramLeavesItsCentreEmpty)
{
    VECTORFIXTURE f(21, 21);
    f.layer.SetFillMode(ZQFILLMODE_POLYLINE | ZQSPANFILL_SOLID_AA);
    f.layer.NewPath();
    // The star's outline winds twice around its centre and once around each tip. The layer's
    // rasterizer rule is still non-zero, which would fill the centre, so the empty pixel shows
    // that the polyline fill goes by even-odd crossings.
    f.layer.MoveTo(10, 0);
    f.layer.LineTo(16, 19);
    f.layer.LineTo(0, 7);
    f.layer.LineTo(20, 7);
    f.layer.LineTo(4, 19);
    f.layer.Fill(255, 255, 255, 255, ZQTEXTURE_NONE);
    EXPECT_EQ(f.canvas.At(10, 11), 0);
    EXPECT_EQ(f.canvas.At(10, 3), 0xFFFF);
}

TEST(ZQVECTORLAYER, RecordingBuffersChainBlocks)
{
    ZQVECTORLAYER layer;
    layer.SetSize(100, 100);
    layer.BeginRecord(19);
    // One command more than a block holds: numbers 0 to 4095 fill the first block, and number 4096
    // opens a second one, which becomes the current block with a count of 1.
    for (int i = 0; i < 4097; i++)
        layer.RecordCommand(i, -i, ZQREC_LINE);
    ASSERT_TRUE(layer.pFirstBlocks[19]);
    EXPECT_EQ(layer.pFirstBlocks[19]->pNext, layer.pCurBlocks[19]);
    EXPECT_EQ(layer.pCurBlocks[19]->pNext, nullptr);
    EXPECT_EQ(layer.nBlockCounts[19], 1);
    EXPECT_EQ(layer.pCurBlocks[19]->aCommands[0].nValue1, 4096);
    EXPECT_EQ(layer.pFirstBlocks[19]->aCommands[4095].nValue2, -4095);
    EXPECT_EQ(sizeof(ZQRECCOMMAND), 12u);
    // The layer is destroyed with the buffer unreplayed: its blocks must not leak.
}

TEST(ZQVECTORLAYER, RecordedPathAndFill)
{
    VECTORFIXTURE f(16, 16);
    f.layer.BeginRecord(4);
    f.layer.MoveTo(2, 3);
    f.layer.LineTo(9, 3);
    // A second move in the same path is stored with code 1; the first point after BeginRecord got
    // 3.
    f.layer.MoveTo(1, 1);
    f.layer.Fill(0x12, 0x34, 0x56, 77, 9);
    f.layer.SetPolylineMode(1);
    // The unclipped calls take 24.8 values and not whole pixels: -800 / 256 is -3.125, shown as
    // -3, and it stays negative although it lies outside the box. Polyline mode adds 0x20 to the
    // code of the move but not to that of the line.
    f.layer.MoveToUnclipped(-800, 5);
    f.layer.LineToUnclipped(3, 4);
    const std::vector<POINT24> aWant = {{3, 2, 3},      {2, 9, 3},     {1, 1, 1},
                                        {7, 0x11AA, 9}, {0x23, -3, 0}, {2, 0, 0}};
    EXPECT_EQ(Recorded(f.layer, 4), aWant);
    const ZQRECCOMMAND& fill = f.layer.pFirstBlocks[4]->aCommands[3];
    // The colour is stored in 16 bits, as 0x1000 + 0x1A0 + 0xA = 0x11AA. The alpha of 77 shows up
    // in none of the fields compared above.
    EXPECT_EQ(fill.nValue1, (0x10 << 8) | (0x34 << 3) | (0x56 >> 3));
    EXPECT_EQ(f.canvas.Count(0), 16 * 16) << "recording draws nothing";
}

TEST(ZQVECTORLAYER, LineRecordedBeforeAnyPointIsFatal)
{
    ZQVECTORLAYER layer;
    layer.SetSize(10, 10);
    layer.BeginRecord(0);
    // A line needs a point to start from; the pattern is the text of the failed condition.
    EXPECT_DEATH(layer.LineTo(3, 3), "nEdgeNum !=0");
}

TEST(ZQVECTORLAYER, FillWithoutRenderersIsFatal)
{
    ZQVECTORLAYER layer;
    layer.SetSize(10, 10);
    // The death happens in a child process, so the layer here is unchanged and still in its
    // initial anti-aliased mode for the next part.
    EXPECT_DEATH(layer.SetFillMode(0), "pRenderBuf");
    layer.NewPath();
    layer.MoveTo(1, 1);
    layer.LineTo(5, 1);
    layer.LineTo(5, 5);
    // Building the path works without renderers; only the fill looks one up.
    EXPECT_DEATH(layer.Fill(1, 2, 3, 255, ZQTEXTURE_NONE), "pRenderer");
}

TEST(ZQVECTORLAYER, HugeCoordinatesClipWithoutOverflow)
{
    VECTORFIXTURE f(32, 24);
    f.layer.NewPath();
    // The Sub calls take 24.8 values directly. Differences between these corners do not fit in 32
    // bits, so the clipping arithmetic has to be wider, and the shape must still cover the box
    // completely.
    f.layer.MoveToSub(INT32_MIN, INT32_MIN);
    f.layer.LineToSub(INT32_MAX, INT32_MIN + 7);
    f.layer.LineToSub(INT32_MAX - 3, INT32_MAX);
    f.layer.LineToSub(INT32_MIN, INT32_MAX);
    f.layer.LineToSub(INT32_MIN, INT32_MIN);
    f.layer.Fill(255, 255, 255, 255, ZQTEXTURE_NONE);
    EXPECT_EQ(f.canvas.Count(0xFFFF), 32 * 24);
    f.layer.NewPath();
    // MoveTo takes whole pixels, so INT32_MAX also has to survive the scaling by 256. This part
    // has no expected picture; it only must not write outside the canvas.
    f.layer.MoveTo(INT32_MAX, 5);
    f.layer.LineTo(INT32_MIN, 5);
    f.layer.LineTo(INT32_MIN, 9);
    f.layer.MoveToUnclipped(INT32_MIN, INT32_MAX);
    f.layer.LineToUnclipped(INT32_MAX, INT32_MIN);
    f.layer.LineToUnclipped(INT32_MAX, INT32_MAX);
    f.layer.Fill(0, 0, 0, 255, ZQTEXTURE_NONE);
    EXPECT_TRUE(f.canvas.GuardsIntact());
}

// Clipping a polygon to the box must not change what is drawn inside it: random polygons
// filled clipped match the same polygons filled unclipped, pixel for pixel up to rounding.
TEST(ZQVECTORLAYER, ClippedFillMatchesUnclippedFillInsideTheBox)
{
    // The fixed seed gives the same polygons on each run, so a reported case number can be
    // repeated.
    std::mt19937 rng(3);
    // Coordinates reach from -30 to 60 pixels around a 32 x 24 box, so many edges cross its
    // borders or pass round its corners. Each polygon has 3 to 8 vertices.
    std::uniform_int_distribution<int> coord(-30 * 256, 60 * 256);
    const int W = 32, H = 24;
    for (int nCase = 0; nCase < 200; nCase++) {
        std::vector<std::pair<int, int>> aPts(3 + nCase % 6);
        for (auto& p : aPts)
            p = {coord(rng), coord(rng)};
        VECTORFIXTURE clipped(W, H), unclipped(W, H);
        COVERAGE_RECORDER recClipped(&clipped.canvas.renderBuf),
            recUnclipped(&unclipped.canvas.renderBuf);
        // The recorders replace the anti-aliased renderers of both fixtures, so coverage is
        // compared and not blended colour.
        clipped.layer.pRenderers[ZQRENDERER_AA] = &recClipped;
        unclipped.layer.pRenderers[ZQRENDERER_AA] = &recUnclipped;
        clipped.layer.NewPath();
        unclipped.layer.NewPath();
        for (size_t i = 0; i < aPts.size(); i++) {
            if (i == 0) {
                clipped.layer.MoveToSub(aPts[i].first, aPts[i].second);
                unclipped.layer.MoveToUnclipped(aPts[i].first, aPts[i].second);
            } else {
                clipped.layer.LineToSub(aPts[i].first, aPts[i].second);
                unclipped.layer.LineToUnclipped(aPts[i].first, aPts[i].second);
            }
        }
        clipped.layer.LineToSub(aPts[0].first, aPts[0].second);
        // nEdgeNum stands at 0 for a path without stored points, so it is set by hand for the path
        // built with the unclipped calls before Fill.
        unclipped.layer.nEdgeNum = 1;
        clipped.layer.Fill(255, 255, 255, 255, ZQTEXTURE_NONE);
        unclipped.layer.Fill(255, 255, 255, 255, ZQTEXTURE_NONE);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                // One fill may hand out a pixel with coverage 0 where the other leaves it out as
                // -1; both mean that nothing is drawn, so they are made equal.
                const int a = std::max(recClipped.At(x, y), 0);
                const int b = std::max(recUnclipped.At(x, y), 0);
                // Border points are rounded to 1/256 pixel, which can shift the coverage a little;
                // 3 steps are allowed for that.
                ASSERT_LE(std::abs(a - b), 3) << "case " << nCase << " at " << x << "," << y;
            }
    }
}

// The solid fill walks the clipped path's edges; with a clip box smaller than the render
// buffer, many of them run along its borders or collapse onto them. It must still paint
// exactly the pixels the anti-aliased fill hands out, under both fill rules.
TEST(ZQVECTORLAYER, SolidFillPaintsWhatTheAntiAliasedFillCoversInsideTheClipBox)
{
    std::mt19937 rng(2118);
    std::uniform_int_distribution<int> coord(-20 * 256, 60 * 256);
    const int W = 48, H = 40;
    for (int nCase = 0; nCase < 200; nCase++) {
        std::vector<std::pair<int, int>> aPts(3 + nCase % 9);
        for (auto& p : aPts)
            p = {coord(rng), coord(rng)};
        VECTORFIXTURE solid(W, H), aa(W, H);
        COVERAGE_RECORDER rec(&aa.canvas.renderBuf);
        aa.layer.pRenderers[ZQRENDERER_AA] = &rec;
        for (VECTORFIXTURE* f : {&solid, &aa}) {
            // Smaller than the 48 x 40 canvas, so paint that leaks past the clip box lands on real
            // pixels and is seen.
            f->layer.SetSize(31, 26); // the clip box
            // Odd cases use even-odd and even cases keep non-zero, so 100 polygons go through each
            // rule.
            if (nCase % 2)
                f->layer.SetGammaEvenOdd();
            f->layer.SetFillMode(f == &solid ? ZQFILLMODE_SOLID : ZQFILLMODE_AA);
            f->layer.NewPath();
            for (size_t i = 0; i < aPts.size(); i++) {
                if (i == 0)
                    f->layer.MoveToSub(aPts[i].first, aPts[i].second);
                else
                    f->layer.LineToSub(aPts[i].first, aPts[i].second);
            }
            f->layer.LineToSub(aPts[0].first, aPts[0].second);
            f->layer.Fill(255, 255, 255, 255, ZQTEXTURE_NONE);
        }
        // The match is exact here, with no tolerance: a pixel is white in the solid fill if and
        // only if the other fill handed it out, even with coverage 0.
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                ASSERT_EQ(solid.canvas.At(x, y) == 0xFFFF, rec.At(x, y) >= 0)
                    << "case " << nCase << " at " << x << "," << y;
        EXPECT_TRUE(solid.canvas.GuardsIntact());
    }
}
