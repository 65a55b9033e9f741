/*
 * Tests how layers, windows and a screen pass changes on to the back buffer and from there to the
 * presented pixels. A change to a layer marks cells in its window's and its screen's dirty grids;
 * ZQUpdateScreen then repaints marked windows into the back buffer and presents the marked screen
 * cells. The fixture watches both ends: TESTLAYER counts the calls it gets, and PresentedExactly
 * compares presented pixels with the back buffer and an earlier snapshot. Further tests need no
 * frame at all and check ownership, follow flags, window order and overlap, key bits, states and
 * dumps, some of them by expecting the process to exit.
 */
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/core/zqscreen.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/shell/zqconsole_linux.h"
#include "tests/tools/testmainwindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// A layer that fills its clip with one colour and records what the window asked of it.
class TESTLAYER : public ZQLAYER
{
public:
    // pOrder may be shared by several layers, so that their paint order ends up in one list. The
    // list is not owned and must outlive every paint; null turns the recording off.
    TESTLAYER(ZQPIXEL colour, std::vector<TESTLAYER*>* pOrder = nullptr)
        : nColour(colour), pPaintOrder(pOrder)
    {
    }
    void Paint(ZQPAINTDATA* pPaint) override
    {
        nPaints++;
        // The clip arrives in window coordinates: a layer 20 high at y = 100 in the bottom window
        // sees bottom = 120, not 280.
        rcLastClip = pPaint->rcClip;
        if (pPaintOrder)
            pPaintOrder->push_back(this);
        // Both steps count bytes, hence the BYTE pointer. With steps of 2 and 480, pixel (10, 20)
        // lies at 20 * 480 + 10 * 2 = 9620 bytes from pPixels. Right and bottom are exclusive, so
        // an empty clip writes nothing.
        for (int y = pPaint->rcClip.top; y < pPaint->rcClip.bottom; y++) {
            BYTE* pRow = reinterpret_cast<BYTE*>(pPaint->pPixels) + y * pPaint->nRowStep;
            for (int x = pPaint->rcClip.left; x < pPaint->rcClip.right; x++)
                *reinterpret_cast<ZQPIXEL*>(pRow + x * pPaint->nXStep) = nColour;
        }
    }
    void UpdateDirty() override { nUpdates++; }

    ZQPIXEL nColour;
    std::vector<TESTLAYER*>* pPaintOrder;
    int nPaints = 0;
    int nUpdates = 0;
    ZQRECT rcLastClip{0, 0, 0, 0};
};

// A 240 x 320 display and a screen with two windows that share the edge y = 160, each
// with one test layer; the screen is current.
class SCREENFIXTURE : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here returns from SetUp and the test body is skipped, so no test runs
        // without a frame buffer.
        ASSERT_EQ(display.Create(1, 240, 320), 1);
        pScreen = new ZQSCREEN(&display, "test");
        pTop = pScreen->CreateWindow(0, 0, 240, 160, 0);
        pBottom = pScreen->CreateWindow(0, 160, 240, 160, 0);
        pTopLayer = new TESTLAYER(0x001F);
        pTop->AddLayer(pTopLayer, 0, 0, 240, 160, 0);
        // The size passed to AddLayer is taken only by layers that follow the window's size, so it
        // has to be set separately.
        pTopLayer->SetSize(240, 160);
        pBottomLayer = new TESTLAYER(0xF800);
        pBottom->AddLayer(pBottomLayer, 10, 20, 0, 0, 0);
        // The layer covers (10,20)-(60,60) in its window. With the window at y = 160 that is
        // (10,180)-(60,220) on the display, the numbers the pixel checks below rely on.
        pBottomLayer->SetSize(50, 40);
        theScreen = pScreen;
    }
    void TearDown() override
    {
        theScreen = nullptr;
        // TearDown runs before the fixture's members are destroyed, so the screen goes while the
        // display it was built on still exists.
        delete pScreen;
    }
    // Presented reads what the main window was given, Buffer what the layers painted. Both are row
    // by row, 240 pixels to a row, and neither checks its coordinates.
    ZQPIXEL Presented(int x, int y) const { return window.Presented()[y * 240 + x]; }
    ZQPIXEL Buffer(int x, int y) const { return display.pFrameBuffer[y * 240 + x]; }
    // Fills the back buffer without presenting it, so a later present shows what it copies.
    void Scribble(ZQPIXEL c)
    {
        for (int i = 0; i < 240 * 320; i++)
            display.pFrameBuffer[i] = c;
    }
    std::vector<ZQPIXEL> Snapshot() const
    {
        return std::vector<ZQPIXEL>(window.Presented(), window.Presented() + 240 * 320);
    }
    // Whether the presented pixels inside r equal the back buffer and those outside are
    // as they were in the snapshot.
    ::testing::AssertionResult PresentedExactly(const ZQRECT& r, const std::vector<ZQPIXEL>& aOld)
    {
        // r is half open: its right column and bottom row count as outside. aOld is read only for
        // pixels outside r, so a rectangle over the whole display needs no meaningful snapshot.
        // The first wrong pixel ends the scan and is named in the failure.
        for (int y = 0; y < 320; y++) {
            for (int x = 0; x < 240; x++) {
                bool bInside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                ZQPIXEL cWant = bInside ? Buffer(x, y) : aOld[size_t(y) * 240 + x];
                if (Presented(x, y) != cWant)
                    return ::testing::AssertionFailure()
                           << "pixel " << x << "," << y << " is " << Presented(x, y)
                           << ", expected " << cWant;
            }
        }
        return ::testing::AssertionSuccess();
    }

    TESTMAINWINDOW window; // before the display, which sizes it
    ZQDISPLAY display;
    ZQSCREEN* pScreen = nullptr;
    ZQWINDOW* pTop = nullptr;
    ZQWINDOW* pBottom = nullptr;
    TESTLAYER* pTopLayer = nullptr;
    TESTLAYER* pBottomLayer = nullptr;
};

TEST_F(SCREENFIXTURE, FirstFramePaintsAndPresentsEverything)
{
    ZQUpdateScreen();
    EXPECT_EQ(pTopLayer->nPaints, 1);
    EXPECT_EQ(pBottomLayer->nPaints, 1);
    EXPECT_EQ(Buffer(5, 5), 0x001F);
    EXPECT_EQ(Buffer(10, 180), 0xF800); // bottom layer at its window's place
    EXPECT_EQ(Buffer(9, 180), 0x0000);
    // (59, 219) is the last pixel of the layer: 10 + 50 - 1 and 160 + 20 + 40 - 1. The next one
    // diagonally must still be background.
    EXPECT_EQ(Buffer(59, 219), 0xF800);
    EXPECT_EQ(Buffer(60, 220), 0x0000);
    EXPECT_TRUE(PresentedExactly(ZQRECT{0, 0, 240, 320}, std::vector<ZQPIXEL>(240 * 320)));
    EXPECT_TRUE(pScreen->gDirty.IsEmpty());
    EXPECT_TRUE(pTop->gDirty.IsEmpty());
}

TEST_F(SCREENFIXTURE, AChangePresentsOnlyItsWindowsCells)
{
    ZQUpdateScreen();
    std::vector<ZQPIXEL> aOld = Snapshot();
    // The back buffer now differs from what is presented, so any cell presented without need would
    // show up as a changed pixel.
    Scribble(0x07E0);
    pBottomLayer->SetPos(30, 30);
    // Setting up took one frame that painted both layers; only the paints of the next frame should
    // count.
    pTopLayer->nPaints = pBottomLayer->nPaints = 0;
    ZQUpdateScreen();
    EXPECT_EQ(pTopLayer->nPaints, 0);
    EXPECT_EQ(pBottomLayer->nPaints, 1);
    // The whole bottom window is repainted and presented; the top one keeps its old pixels.
    EXPECT_TRUE(PresentedExactly(ZQRECT{0, 160, 240, 320}, aOld));
    EXPECT_EQ(Presented(30, 190), 0xF800);
    EXPECT_EQ(Presented(10, 180), 0x07E0); // scribbled, then presented as the window's background
}

TEST_F(SCREENFIXTURE, ScreenCellsMarkedWithoutAWindowChangeArePresentedOnly)
{
    ZQUpdateScreen();
    std::vector<ZQPIXEL> aOld = Snapshot();
    Scribble(0x07E0);
    pScreen->Invalidate(ZQRECT{16, 20, 23, 29}); // cell (2, 2): x 16..23, y 20..29
    pTopLayer->nPaints = pBottomLayer->nPaints = 0;
    ZQUpdateScreen();
    EXPECT_EQ(pTopLayer->nPaints + pBottomLayer->nPaints, 0);
    // Presenting works in whole cells. The rectangle passed in ends at 23 and 29, but the area
    // expected here runs to the cell's exclusive edges, 24 and 30.
    EXPECT_TRUE(PresentedExactly(ZQRECT{16, 20, 24, 30}, aOld));
}

TEST_F(SCREENFIXTURE, ACleanWindowIsNotRepainted)
{
    ZQUpdateScreen();
    pTopLayer->nPaints = pBottomLayer->nPaints = 0;
    // UpdateDirty is a layer's chance to mark itself before painting is decided, so it has to be
    // called on every frame, even when nothing is marked yet.
    pTopLayer->nUpdates = pBottomLayer->nUpdates = 0;
    ZQUpdateScreen();
    EXPECT_EQ(pTopLayer->nPaints + pBottomLayer->nPaints, 0);
    EXPECT_EQ(pTopLayer->nUpdates, 1); // asked for changes all the same
    EXPECT_EQ(pBottomLayer->nUpdates, 1);
}

TEST_F(SCREENFIXTURE, OneDirtyCellRepaintsEveryShownLayerWhole)
{
    TESTLAYER* pSecond = new TESTLAYER(0x1234);
    pBottom->AddLayer(pSecond, 100, 100, 0, 0, 5);
    pSecond->SetSize(20, 20);
    ZQUpdateScreen();
    // This marks only the cell at the window's top left corner, which neither layer touches: they
    // start at (10, 20) and (100, 100). Both are painted all the same, because a marked window is
    // not painted in part.
    pBottom->Invalidate(ZQRECT{0, 0, 1, 1});
    ZQUpdateScreen();
    // One paint from the first frame and one from the marked cell.
    EXPECT_EQ(pBottomLayer->nPaints, 2);
    EXPECT_EQ(pSecond->nPaints, 2);
    EXPECT_EQ(pSecond->rcLastClip.left, 100);
    EXPECT_EQ(pSecond->rcLastClip.bottom, 120);
}

TEST_F(SCREENFIXTURE, Every200thFramePresentsAllAndRepaintsWindowZero)
{
    std::vector<int> aFull; // frames (counted here) on which window 0 was repainted
    // Frame 0 always counts, since a new screen starts wholly marked. The 400 frames after it hold
    // exactly two multiples of 200, whatever frame count the process had reached before this test;
    // with fewer frames the distance between two could not be measured.
    for (int i = 0; i < 401; i++) {
        // A new colour for each frame makes cells that were not presented differ from the back
        // buffer.
        Scribble(ZQPIXEL(i));
        pTopLayer->nPaints = 0;
        ZQUpdateScreen();
        if (pTopLayer->nPaints) {
            aFull.push_back(i);
            EXPECT_TRUE(PresentedExactly(ZQRECT{0, 0, 240, 320}, Snapshot())) << "frame " << i;
        }
    }
    ASSERT_GE(aFull.size(), 2u);
    // The first frame here may be the process's first; after it only every 200th.
    size_t nFirst = aFull[0] == 0 ? 1 : 0;
    ASSERT_GE(aFull.size(), nFirst + 2);
    EXPECT_EQ(aFull[nFirst + 1] - aFull[nFirst], 200);
    // The periodic frame presents the bottom window's cells from the back buffer without painting
    // its layer again.
    EXPECT_EQ(pBottomLayer->nPaints, 1); // window 1 only on the first frame
}

TEST_F(SCREENFIXTURE, HiddenLayerGetsNeitherUpdateDirtyNorPaint)
{
    pBottomLayer->Show(0);
    EXPECT_FALSE(pBottomLayer->IsShown());
    ZQUpdateScreen();
    EXPECT_EQ(pBottomLayer->nUpdates, 0);
    EXPECT_EQ(pBottomLayer->nPaints, 0);
    EXPECT_EQ(Buffer(10, 180), 0x0000);
}

TEST_F(SCREENFIXTURE, NegativeDepthPaintsLast)
{
    std::vector<TESTLAYER*> order;
    // Windows may not overlap when created. This one starts at y = 320, where the bottom window
    // ends (160 + 160), so the two only share an edge.
    ZQWINDOW* pWindow = pScreen->CreateWindow(0, 320, 10, 10, 0); // below the display
    TESTLAYER* pNegative = new TESTLAYER(1, &order);
    TESTLAYER* pHigh = new TESTLAYER(2, &order);
    TESTLAYER* pLow = new TESTLAYER(3, &order);
    // The keys are added as -1, 1000, 0 and must paint as 0, 1000, -1: a negative key sorts behind
    // every positive one and so ends up on top.
    pWindow->AddLayerFull(pNegative, -1);
    pWindow->AddLayerFull(pHigh, 1000);
    pWindow->AddLayerFull(pLow, 0);
    for (TESTLAYER* p : {pNegative, pHigh, pLow})
        p->SetSize(10, 10);
    EXPECT_EQ(pNegative->nZ, -1);
    // The steps are in bytes: 240 pixels of 2 bytes make a row of 480.
    ZQPAINTDATA paint{16, 2, 480, display.pFrameBuffer, {0, 0, 0, 0}};
    // Window painted on its own: its origin would be below the buffer, so paint it at 0,0.
    pWindow->SetPos(0, 0);
    pWindow->InvalidateAll();
    pWindow->Paint(&paint);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], pLow);
    EXPECT_EQ(order[1], pHigh);
    EXPECT_EQ(order[2], pNegative);
}

TEST_F(SCREENFIXTURE, MovingAWindowRepaintsNothing)
{
    ZQUpdateScreen();
    pTopLayer->nPaints = 0;
    // The first call keeps the position and the second really moves the window. Neither marks a
    // cell, unlike moving a layer, so code that wants a moved window redrawn has to mark it
    // itself, as NegativeDepthPaintsLast does with InvalidateAll.
    pTop->SetPos(0, 0);
    pTop->SetPos(1, 0);
    EXPECT_TRUE(pScreen->gDirty.IsEmpty());
    EXPECT_TRUE(pTop->gDirty.IsEmpty());
}

// ---------------------------------------------------------------------------------------
// Layer invalidation rules

TEST_F(SCREENFIXTURE, LayerChangesMarkTheRightCells)
{
    ZQUpdateScreen();
    struct CASE {
        const char* szWhy;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*pfnChange)(TESTLAYER*);
        bool bMarks;
    };
    // The cases share one layer and keep its state, so their order matters. "show when shown" must
    // come before "hide", and the last shift must differ from the (3, 4) set earlier. That last
    // case runs on a layer that is already hidden and 1 x 1, and is still expected to mark.
    static const CASE aCases[] = {
        {"same position", [](TESTLAYER* p) { p->SetPos(p->nX, p->nY); }, false},
        {"same size", [](TESTLAYER* p) { p->SetSize(p->nW, p->nH); }, false},
        {"shift without repaint flag", [](TESTLAYER* p) { p->SetShift(3, 4); }, false},
        {"show when shown", [](TESTLAYER* p) { p->Show(1); }, false},
        {"new position", [](TESTLAYER* p) { p->SetPos(100, 100); }, true},
        {"new size", [](TESTLAYER* p) { p->SetSize(1, 1); }, true},
        {"hide", [](TESTLAYER* p) { p->Show(0); }, true},
        {"shift with repaint flag",
         [](TESTLAYER* p) {
             p->nLayerFlags |= ZQLF_REPAINT_ON_SHIFT;
             p->SetShift(7, 8);
         },
         true},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // A mark is kept in three places: the screen's grid, the window's grid and the layer's own
        // flag. All three are cleared so that no case sees the marks of the one before.
        pScreen->gDirty.Clear();
        pBottom->ResetDirty();
        pBottomLayer->bDirty = 0;
        c.pfnChange(pBottomLayer);
        EXPECT_EQ(!pBottom->gDirty.IsEmpty(), c.bMarks);
        EXPECT_EQ(!pScreen->gDirty.IsEmpty(), c.bMarks);
        EXPECT_EQ(pBottomLayer->bDirty, c.bMarks ? 1 : 0);
    }
}

TEST_F(SCREENFIXTURE, SetPosMarksOldAndNewRectangleInWindowAndScreen)
{
    ZQUpdateScreen();
    // Columns are x / 8 and rows y / 10. The old rectangle spans x 10..59, columns 1 to 7, which
    // are the bits of 0xFE; its top is in row 20 / 10 = 2. The new corner (120, 100) falls in
    // column 15, row 10.
    pBottomLayer->SetPos(120, 100); // from (10,20)-(60,60) to (120,100)-(170,140)
    // Window grid over 240 x 320 window-edge coordinates: cells 8 x 10.
    EXPECT_EQ(pBottom->gDirty.aRows[2], 0xFEu);         // old: columns 1..7
    EXPECT_EQ(pBottom->gDirty.aRows[10] >> 15 & 1, 1u); // new: column 15, row 10
    // Screen grid (display pixels, cells 8 x 10): the window starts at y = 160.
    EXPECT_EQ(pScreen->gDirty.aRows[18] & 0x2, 0x2u);   // old top at y = 180
    // The screen's rows include the window's origin: (160 + 100) / 10 = 26.
    EXPECT_EQ(pScreen->gDirty.aRows[26] >> 15 & 1, 1u); // new top at y = 260
    // Row 10 is where the new place would be marked if the window's y were not added.
    EXPECT_EQ(pScreen->gDirty.aRows[10], 0u);           // the top window is untouched
}

TEST(ZQLAYER, DetachedLayerInvalidateLeavesDirtyUnchanged)
{
    TESTLAYER layer(0);
    // A new layer starts out dirty, so the flag is cleared first to show that neither call sets
    // it. Without a parent the position is stored but nothing is marked.
    layer.bDirty = 0;
    layer.Invalidate();
    EXPECT_EQ(layer.bDirty, 0);
    layer.SetPos(5, 5);
    EXPECT_EQ(layer.nX, 5);
    EXPECT_EQ(layer.bDirty, 0);
}

TEST(ZQLAYER, ConstructedShownDirtyAndEmpty)
{
    TESTLAYER layer(0);
    EXPECT_EQ(layer.nClassCode, 0u);
    EXPECT_EQ(layer.nLayerFlags, 0u);
    EXPECT_EQ(layer.bDirty, 1);
    EXPECT_EQ(layer.IsShown(), 1);
    EXPECT_EQ(layer.nW, 0);
    EXPECT_EQ(layer.pParent, nullptr);
}

TEST(ZQWINDOW, DeletingAnAttachedLayerRemovesIt)
{
    ZQWINDOW window;
    TESTLAYER* pLayer = new TESTLAYER(0);
    TESTLAYER* pOther = new TESTLAYER(0);
    window.AddLayer(pLayer, 0, 0, 0, 0, 1);
    window.AddLayer(pOther, 0, 0, 0, 0, 2);
    delete pLayer;
    // An ASSERT, because the next line indexes the list.
    ASSERT_EQ(window.lLayers.GetCount(), 1);
    EXPECT_EQ(window.lLayers[0], pOther);
    EXPECT_EQ(window.RemoveLayer(pOther), 1);
    EXPECT_EQ(pOther->pParent, nullptr);
    // Removing a layer that is not listed returns 0 and is no error.
    EXPECT_EQ(window.RemoveLayer(pOther), 0);
    // RemoveLayer only detaches; the caller owns the layer again. DeleteLayer, in contrast, also
    // destroys it.
    delete pOther;
}

TEST(ZQWINDOW, FollowFlagsTakeTheWindowsSizeAndShift)
{
    ZQWINDOW window;
    window.SetSize(100, 50);
    window.SetShift(4, 5);
    TESTLAYER* pFollows = new TESTLAYER(0);
    // The flags must be set before the layer is added, since the window hands over its size and
    // shift at that moment.
    pFollows->nLayerFlags = ZQLF_FOLLOW_SIZE | ZQLF_FOLLOW_SHIFT;
    TESTLAYER* pFixed = new TESTLAYER(0);
    window.AddLayerFull(pFollows, 0);
    window.AddLayer(pFixed, 3, 4, 70, 80, 1);
    EXPECT_EQ(pFollows->nW, 100);
    EXPECT_EQ(pFollows->nShiftY, 5);
    EXPECT_EQ(pFixed->nX, 3);
    EXPECT_EQ(pFixed->nW, 0); // no follow flag: the size is not taken
    EXPECT_EQ(pFixed->nZ, 0); // AddLayer leaves the depth field alone
    // Later changes reach the following layer too, not just the values present when it was added.
    window.SetSize(30, 20);
    window.SetShift(1, 2);
    EXPECT_EQ(pFollows->nH, 20);
    EXPECT_EQ(pFollows->nShiftX, 1);
    EXPECT_EQ(pFixed->nShiftX, 0);
}

TEST(ZQWINDOW, DeleteLayerDeletesAndInvalidatesTheWindow)
{
    ZQWINDOW window;
    window.SetSize(64, 64);
    TESTLAYER* pLayer = new TESTLAYER(0);
    window.AddLayer(pLayer, 0, 0, 0, 0, 0);
    // Neither sizing the window nor adding a layer marks anything, so the marks found below come
    // from the deletion.
    EXPECT_TRUE(window.gDirty.IsEmpty());
    EXPECT_EQ(window.DeleteLayer(pLayer), 1);
    EXPECT_EQ(window.lLayers.GetCount(), 0);
    EXPECT_FALSE(window.gDirty.IsEmpty());
}

// ---------------------------------------------------------------------------------------
// Windows, keys and states

TEST(ZQSCREEN, WindowsThatShareAnEdgeAreAllowed)
{
    ZQDISPLAY display;
    ASSERT_EQ(display.Create(1, 240, 320), 1);
    ZQSCREEN screen(&display, "edges");
    screen.CreateWindow(0, 0, 120, 320, 1);
    screen.CreateWindow(120, 0, 120, 160, 1);
    screen.CreateWindow(120, 160, 120, 160, 1);
    EXPECT_EQ(screen.lWindows.GetCount(), 3);
}

TEST(ZQSCREENDEATH, OverlappingWindowsEndTheProgram)
{
    ZQDISPLAY display;
    ASSERT_EQ(display.Create(1, 240, 320), 1);
    ZQSCREEN screen(&display, "overlap");
    screen.CreateWindow(0, 0, 120, 320, 1);
    // EXPECT_EXIT runs the call in a child process, so the exit does not stop the test run. The
    // first window ends at x = 120, exclusive; starting at 119 overlaps it by a single column. The
    // text is a regular expression matched against the child's error output.
    EXPECT_EXIT(screen.CreateWindow(119, 0, 10, 10, 1), testing::ExitedWithCode(1),
                "IntersectRect\\(&r1,&r2,&r3\\)==false\n"
                "Overlapped ZQWINDOWs are not supported.\nSoftware error!");
}

TEST(ZQSCREEN, ConstructionAndWindowKinds)
{
    ZQDISPLAY display;
    ASSERT_EQ(display.Create(1, 240, 320), 1);
    ZQSCREEN screen(&display, "main");
    EXPECT_STREQ(screen.pName, "main");
    EXPECT_EQ(screen.nTickPeriodA, 100u);
    EXPECT_EQ(screen.nTickPeriodB, 100u);
    // 1024 * 80 = 81920 is more than the display's 240 * 320 = 76800 pixels, so the area also
    // counts cells beyond the display.
    EXPECT_EQ(screen.gDirty.Area(), 1024 * 80); // starts wholly marked
    ZQWINDOW* pFull = screen.CreateFullWindow();
    EXPECT_EQ(pFull->nW, 240);
    EXPECT_EQ(pFull->nH, 320);
    ZQWINDOW* pKeyed = screen.CreateWindow(0, 400, 10, 10, 7);
    ZQWINDOW* pAttached = new ZQWINDOW;
    screen.AttachWindow(pAttached);
    // Key 0 windows in the order added, then key 7.
    EXPECT_EQ(screen.lWindows[0], pFull);
    // Attached last, yet listed before the window with key 7: the key decides first, the order of
    // adding only between equal keys.
    EXPECT_EQ(screen.lWindows[1], pAttached);
    EXPECT_EQ(screen.lWindows[2], pKeyed);
    EXPECT_EQ(pAttached->pScreen, &screen);
    EXPECT_EQ(screen.DeleteWindow(pKeyed), 1);
    EXPECT_EQ(screen.lWindows.GetCount(), 2);
}

TEST(ZQSCREEN, KeyMask)
{
    ZQDISPLAY display;
    ASSERT_EQ(display.Create(1, 240, 320), 1);
    ZQSCREEN screen(&display, "keys");
    // A first argument of 1 sets the bit numbered by the second, and 2 clears it. Bits 0 to 19 are
    // kept; other numbers, negative ones included, leave the mask as it is.
    screen.SetKeyState(1, 3, 0);
    screen.SetKeyState(1, 19, 0);
    EXPECT_EQ(screen.nKeyMask, (1u << 3) | (1u << 19));
    screen.SetKeyState(1, 20, 0); // beyond the mask
    screen.SetKeyState(1, -1, 0);
    EXPECT_EQ(screen.nKeyMask, (1u << 3) | (1u << 19));
    screen.SetKeyState(2, 3, 0);
    EXPECT_EQ(screen.nKeyMask, 1u << 19);
}

class TESTSTATE : public ZQSCREENSTATE
{
public:
    // In pLog(pLog) the outer name is the member and the inner one the parameter. The string is
    // not owned and has to outlive the calls that append to it.
    explicit TESTSTATE(std::string* pLog) : pLog(pLog) {}
    void Activate(void* pArgument) override
    {
        *pLog += std::string("+") + pName + (pArgument ? "*" : "");
    }
    void Deactivate() override { *pLog += std::string("-") + pName; }
    std::string* pLog;
};

TEST(ZQSCREEN, StatesActivateAndDeactivate)
{
    ZQDISPLAY display;
    ASSERT_EQ(display.Create(1, 240, 320), 1);
    ZQSCREEN* pScreen = new ZQSCREEN(&display, "states");
    theScreen = pScreen;
    std::string log;
    // A writable array rather than a literal, so that the name can be changed after AddState.
    char szName[] = "one";
    pScreen->AddState(szName, new TESTSTATE(&log));
    pScreen->AddState("two", new TESTSTATE(&log));
    szName[0] = 'X';                               // the screen keeps its own copy
    EXPECT_EQ(pScreen->FindState("One"), nullptr); // case-sensitive
    EXPECT_EQ(pScreen->FindState("one"), pScreen->lStates[0]);
    EXPECT_EQ(pScreen->lStates[1]->pScreen, pScreen);
    int nArgument = 0;
    pScreen->SetState("one", nullptr);
    pScreen->SetState("two", &nArgument);
    pScreen->SetState(nullptr, nullptr);
    // Each switch deactivates the old state before activating the new one: "+one", then
    // "-one+two*", where the star shows that the argument arrived, then "-two" for the null name,
    // which leaves no state current.
    EXPECT_EQ(log, "+one-one+two*-two");
    EXPECT_EQ(pScreen->pCurrentState, nullptr);
    delete pScreen;
    // Deleting the current screen also clears the global pointer, so later code cannot reach the
    // deleted screen through it.
    EXPECT_EQ(theScreen, nullptr);
}

TEST(ZQSCREENDEATH, UnknownStateEndsTheProgram)
{
    ZQDISPLAY display;
    ASSERT_EQ(display.Create(1, 240, 320), 1);
    ZQSCREEN screen(&display, "states");
    std::string log;
    screen.AddState("one", new TESTSTATE(&log));
    EXPECT_EXIT(screen.SetState("none", nullptr), testing::ExitedWithCode(1), "pCurrentState");
}

// ---------------------------------------------------------------------------------------
// Dumps (the shell's F1) go to the debug console

static std::string Narrow(const char16_t* p)
{
    std::string s;
    // A null pointer gives an empty string. The cast keeps one byte per character, which is enough
    // for the ASCII text compared here.
    for (; p && *p; p++)
        s += char(*p);
    return s;
}

TEST_F(SCREENFIXTURE, DumpWritesScreenWindowAndLayerLines)
{
    ZQConsoleCreate();
    ZQConsoleClearDump();
    // Set directly, because AddLayer does not store its depth argument in the layer.
    pBottomLayer->nZ = 4;
    pBottomLayer->SetShift(1, -2);
    pScreen->Dump();
    // The text is copied before ZQConsoleDestroy, so the comparison does not depend on the
    // console's buffer.
    std::string sDump = Narrow(ZQConsoleGetDump());
    ZQConsoleDestroy();
    // Window lines give position and size, not two corners: (0,160)-(240,160) is the window that
    // reaches down to y = 320.
    EXPECT_EQ(sDump, "Screen: test\r\n"
                     "--Window (0,0)-(240,160):\r\n"
                     "Unknown Layer: Pos(0,0,0), Size(240,160), Shift(0,0)\r\n"
                     "--Window (0,160)-(240,160):\r\n"
                     "Unknown Layer: Pos(10,20,4), Size(50,40), Shift(1,-2)\r\n");
}

TEST(ZQLAYERDEATH, LayerThatItsWindowDoesNotListEndsTheProgram)
{
    // The whole block runs in the child process. Removing a listed layer clears its pParent; here
    // the window has nothing to remove, so the pointer stays set and the check on it ends the
    // program.
    EXPECT_EXIT(
        {
            ZQWINDOW window;
            TESTLAYER* pLayer = new TESTLAYER(0);
            pLayer->pParent = &window; // claims a window that never listed it
            delete pLayer;
        },
        testing::ExitedWithCode(1), "!pParent");
}
