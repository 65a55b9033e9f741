/*
 * Checks what the map layer records when polygons and lines are drawn, and how 3D drawing is
 * clipped. The fixture replaces the camera's view polygon by a plain square, so expected crossings
 * can be worked out by hand. Helpers draw a shape into a recording buffer and return the command
 * codes found there: 3 and 2 begin and continue a contour, 7 fills, 4 sets the pen, 8 and 9 begin
 * and continue a line. Nothing is drawn from the recordings; they are dropped before the next
 * shape and at the end.
 */
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

namespace
{

// A copy of a recorded command, which stays valid after the recording has been freed.
struct CMD {
    int nCode;
    int32_t v1, v2;
};

// The commands of one recording buffer (one block), in order.
std::vector<CMD> Recorded(ZQMAPLAYER* p, int n)
{
    std::vector<CMD> a;
    if (!p->pFirstBlocks[n])
        return a;
    for (int i = 0; i < p->nBlockCounts[n]; i++) {
        const ZQRECCOMMAND& c = p->pFirstBlocks[n]->aCommands[i];
        // Only the low four bits are the command code, so the others are masked off before codes
        // are compared.
        a.push_back({c.nCode & 0xF, c.nValue1, c.nValue2});
    }
    return a;
}

std::vector<int> Codes(const std::vector<CMD>& a)
{
    std::vector<int> v;
    for (const CMD& c : a)
        v.push_back(c.nCode);
    return v;
}

} // namespace

// A 3D map layer whose view quadrilateral is the square (0, 0)-(1000, 1000) in map units, so
// that what is clipped can be read off the recorded commands.
class MAPBLIT : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        pScreen = new ZQUISCREEN(nullptr, nullptr, "blittest");
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
        pLayer->SetSize(40, 30);
        pLayer->SetViewMode(MAPVIEW_3D);
        pLayer->ComputeCameraFactors();
        pLayer->UpdateView();
        const ZQPOINT aSquare[4] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
        ZQPOINT box1, box2;
        // This comes after UpdateView, which sets the polygon from the camera; another UpdateView
        // would replace the square again.
        pLayer->MapClip.SetViewPolygon(aSquare, &box1, &box2);
    }
    void TearDown() override
    {
        // The blocks hang on the layer, so they are freed while it still exists.
        for (int n = 0; n < ZQREC_BUFFERS; n++)
            ReplayFree(n);
        pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        ResetMapViewState();
    }
    // Drops a recording without drawing it.
    void ReplayFree(int n)
    {
        while (ZQRECBLOCK* p = pLayer->pFirstBlocks[n]) {
            // The list head moves on before the block is freed, because the link to the next one
            // is inside it. Clearing the current block and the count as well makes the next
            // recording start empty.
            pLayer->pFirstBlocks[n] = p->pNext;
            ZQFree(p);
        }
        pLayer->pCurBlocks[n] = nullptr;
        pLayer->nBlockCounts[n] = 0;
    }
    // Records a polygon of contours (each a run of points; the first begins the contour).
    std::vector<int> Polygon(const std::vector<std::vector<ZQPOINT>>& aContours)
    {
        // Drops the previous shape, so that the codes returned belong to this polygon alone.
        ReplayFree(0);
        pLayer->BltBeginRecordPolygon(0);
        for (const auto& contour : aContours)
            for (size_t i = 0; i < contour.size(); i++) {
                if (i == 0)
                    pLayer->BltMoveTo(contour[i].x, contour[i].y);
                else
                    pLayer->BltLineTo(contour[i].x, contour[i].y);
            }
        pLayer->BltFill(10, 20, 30, 255, -1);
        return Codes(Recorded(pLayer, 0));
    }
    // Draws a line into buffer 1 and returns its codes. A nonzero number beside a node starts a
    // new sub-line there; 0 draws on from the node before.
    std::vector<int> Line(const std::vector<std::pair<ZQPOINT, int>>& aNodes)
    {
        ReplayFree(1);
        pLayer->BltBeginRecordLine(1, 0xF800, 1, 0);
        for (const auto& n : aNodes) {
            if (n.second)
                pLayer->BltLineMoveTo(n.first.x, n.first.y);
            else
                pLayer->BltLineLineTo(n.first.x, n.first.y);
        }
        // In 3D the nodes are clipped and recorded as whole sub-lines, so the codes are read only
        // after the line has ended.
        pLayer->BltEndLine();
        EXPECT_FALSE(pLayer->IsRecording());
        return Codes(Recorded(pLayer, 1));
    }
    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
};

TEST_F(MAPBLIT, PolygonsInTheThreeDView)
{
    const std::vector<ZQPOINT> aInside = {{100, 100}, {900, 100}, {900, 900}, {100, 900}};
    const std::vector<ZQPOINT> aHole = {{300, 300}, {600, 300}, {600, 600}, {300, 600}};
    const std::vector<ZQPOINT> aOutside = {{2000, 100}, {2500, 100}, {2500, 600}};
    // The view ends at x = 1000, so this rectangle is cut to (500, 500), (1000, 500), (1000, 700),
    // (500, 700): still four points, hence 3, 2, 2, 2.
    const std::vector<ZQPOINT> aCrossing = {{500, 500}, {1500, 500}, {1500, 700}, {500, 700}};
    struct CASE {
        const char* szName;
        std::vector<std::vector<ZQPOINT>> aContours;
        std::vector<int> aCodes;
    } aCases[] = {
        {"no node", {}, {}},
        {"wholly outside", {aOutside}, {}},
        {"two contours inside: unclipped", {aInside, aHole}, {3, 2, 2, 2, 3, 2, 2, 2, 7}},
        {"one contour crossing", {aCrossing}, {3, 2, 2, 2, 7}},
        {"a contour clipped away, the other closed", {aOutside, aCrossing}, {3, 2, 2, 2, 2, 7}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(Polygon(c.aContours), c.aCodes);
        // A polygon leaves the recording open after its fill, unlike a line, which BltEndLine
        // closes.
        EXPECT_TRUE(pLayer->IsRecording()) << "until the next begin";
    }
    // The closed contour ends where it began.
    Polygon({aOutside, aCrossing});
    const std::vector<CMD> a = Recorded(pLayer, 0);
    EXPECT_EQ(a[0].v1, a[4].v1);
    EXPECT_EQ(a[0].v2, a[4].v2);
    // The colour is packed into 5, 6 and 5 bits, dropping the low ones: 10, 20, 30 give 2048 + 160
    // + 3 = 2211.
    EXPECT_EQ(a.back().v1, (10 & 0xF8) << 8 | (20 & 0xFC) << 3 | 30 >> 3) << "the fill";
}

// A line wholly outside leaves just the pen from its beginning. In the third case the line leaves
// at (1000, 500) and comes back at about (1000, 571), so one run of nodes gives two pairs of 8 and
// 9. In the fourth the second sub-line starts with a move, so nothing is drawn from (1500, 500) to
// it.
TEST_F(MAPBLIT, LinesInTheThreeDView)
{
    struct CASE {
        const char* szName;
        std::vector<std::pair<ZQPOINT, int>> aNodes;
        // The pen is recorded when the line begins and again when its nodes are drawn.
        std::vector<int> aCodes;
    } aCases[] = {
        {"inside", {{{100, 100}, 1}, {{900, 900}, 0}}, {4, 4, 8, 9}},
        {"outside", {{{1100, 100}, 1}, {{1900, 900}, 0}}, {4}},
        {"leaves and re-enters: two sub-lines",
         {{{100, 500}, 1}, {{1500, 500}, 0}, {{100, 700}, 0}},
         {4, 4, 8, 9, 8, 9}},
        {"sub-lines on both sides of an edge get no crossing",
         {{{500, 500}, 1}, {{1500, 500}, 0}, {{500, 700}, 1}, {{600, 700}, 0}},
         {4, 4, 8, 9, 8, 9}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(Line(c.aNodes), c.aCodes);
    }
}

TEST_F(MAPBLIT, SegmentsAreClippedToTheViewQuadrilateral)
{
    ZQPOINT p1(500, 500), p2(1500, 500);
    // The ends are changed in place: the outer one moves along the segment to the edge at x =
    // 1000, give or take a unit of rounding.
    ASSERT_TRUE(pLayer->ClipSegment3D(&p1, &p2));
    EXPECT_EQ(p1.x, 500) << "the inside end is kept";
    EXPECT_EQ(p1.y, 500);
    EXPECT_NEAR(p2.x, 1000, 1);
    EXPECT_EQ(p2.y, 500);
    ZQPOINT q1(-500, 200), q2(300, 200);
    ASSERT_TRUE(pLayer->ClipSegment3D(&q1, &q2));
    EXPECT_NEAR(q1.x, 0, 1);
    EXPECT_EQ(q2.x, 300);
    ZQPOINT r1(100, 100), r2(200, 300);
    ASSERT_TRUE(pLayer->ClipSegment3D(&r1, &r2));
    EXPECT_EQ(r2.y, 300) << "inside: unchanged";
    ZQPOINT s1(1100, 100), s2(1200, 900);
    // Both ends lie to the right of the square, so no part is left and the call returns false.
    EXPECT_FALSE(pLayer->ClipSegment3D(&s1, &s2));
}

TEST_F(MAPBLIT, TheTwoDViewHandsEveryPointOnAtOnce)
{
    pLayer->SetViewMode(MAPVIEW_2D);
    pLayer->ComputeCameraFactors();
    pLayer->UpdateView();
    ReplayFree(2);
    pLayer->BltBeginRecordLine(2, 0x07E0, 0, 1);
    pLayer->BltLineMoveTo(pLayer->gcCenter.x, pLayer->gcCenter.y);
    pLayer->BltLineLineTo(pLayer->gcCenter.x + 1000, pLayer->gcCenter.y);
    // Without clipping there are no nodes to hold back, so the pen is recorded once and each point
    // follows directly.
    EXPECT_EQ(Codes(Recorded(pLayer, 2)), (std::vector<int>{4, 8, 9}));
    const std::vector<CMD> a = Recorded(pLayer, 2);
    EXPECT_EQ(a[0].v2, 0 + 2 * 1) << "width + 2 x style";
    int sx, sy;
    pLayer->GeoToScreen24(&sx, &sy, pLayer->gcCenter.x, pLayer->gcCenter.y);
    // The recorded values are screen positions in 1/256 pixel, the same as GeoToScreen24 gives,
    // and not map units.
    EXPECT_EQ(a[1].v1, sx);
    EXPECT_TRUE(pLayer->IsRecording());
    pLayer->BltEndLine();
    EXPECT_FALSE(pLayer->IsRecording());
    EXPECT_EQ(pLayer->nBlockCounts[2], 3) << "ending a 2D line records nothing";
}
