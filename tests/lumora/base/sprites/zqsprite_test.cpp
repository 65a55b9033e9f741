/*
 * Checks single sprites without files: their rectangles, hit tests, phases, animations, blending
 * values, and the way they report changes to a layer. Bitmaps are made in memory by Solid or
 * MakeSprite, and tests often set the base's fields directly to reach a state. Phases depend on
 * the base: Stripes is the height of one phase, and the phase offset is counted in pixels of the
 * bitmap. Animations run on top of this, as each call to Animate may move the sprite to another
 * phase. In the layer tests a position change is collected first and turned into dirty areas by
 * UpdateDirty.
 */
#include "lumora/base/sprites/zqsprite.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/modules/layers/2dsprite/zqlayer_sprites.h"
#include "tests/tools/blittesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The one colour 0x1234 is not the key colour 0xF81F, so a sprite made here has no holes.
static std::unique_ptr<ZQSPRITE> Solid(int w, int h, DWORD nFlags, int x, int y)
{
    return MakeSprite(MakeBitmap(w, h, [](int, int) { return ZQPIXEL(0x1234); }), nFlags, x, y);
}

static bool SameRect(const ZQRECT& a, const ZQRECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(ZQSPRITE, GetRectByAnchorAndTransform)
{
    // The sprite stands at 50, 50 in each case. Right and bottom are exclusive: 10 pixels from 40
    // end at 50.
    struct CASE {
        int w, h;
        DWORD nFlags;
        // Degrees in 16.16 fixed point, so 90 degrees are 90 * 65536.
        int nRotate;
        // 1024 is the natural size and 2048 twice that: 10 pixels become 20, and with the margin
        // of 2 the rectangle ends at 72.
        DWORD nZoom;
        ZQRECT rcExpected;
        const char* szWhy;
    };
    // For the centred case the left edge is 50 - 5 = 45 and the right one 45 + 10 + 1 = 56. At 15
    // degrees a 40 x 10 sprite needs about 40 * 0.26 + 10 * 0.97 = 20 rows, more than the 18 of
    // the simple estimate, so the height has to grow.
    const CASE aCases[] = {
        {10, 10, GRAB_CENTER, 0, 1024, {45, 45, 56, 56}, "centred: one pixel added"},
        {10, 10, GRAB_RIGHT | GRAB_BOTTOM, 0, 1024, {40, 40, 50, 50}, "right and bottom"},
        {10, 10, GRAB_RIGHT | GRAB_HCENTER, 0, 1024, {50, 50, 60, 60}, "both bits: left stays"},
        {10, 10, RZ_ZOOMED, 0, 2048, {50, 50, 72, 72}, "zoomed twice, two pixels margin"},
        {40, 10, RZ_ROTOZOOMED, 90 * 65536, 1024, {19, 19, 82, 82}, "rotated 90: 63 x 63"},
        {40, 10, RZ_ROTOZOOMED, 0, 1024, {22, 42, 78, 58}, "rotated 0: 56 x 16"},
        {40, 10, RZ_ROTOZOOMED, -90 * 65536, 1024, {19, 19, 82, 82}, "-90 like 90"},
        {40, 10, RZ_ROTOZOOMED, -270 * 65536, 1024, {19, 19, 82, 82}, "-270 like 90"},
        {40,
         10,
         RZ_ROTOZOOMED,
         15 * 65536,
         1024,
         {19, 39, 82, 61},
         "15 degrees: 3/2 is 63 x 18, widened to the 22 rows the turned sprite needs"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        auto pSpr = Solid(c.w, c.h, c.nFlags, 50, 50);
        pSpr->nRotate = c.nRotate;
        pSpr->nZoom = c.nZoom;
        ZQRECT r = pSpr->GetRect(0, 0);
        EXPECT_TRUE(SameRect(r, c.rcExpected))
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    // The arguments are an origin that is subtracted from the position: 10 - 3 = 7 and 20 - 5 =
    // 15.
    auto pSpr = Solid(4, 4, 0, 10, 20);
    EXPECT_TRUE(SameRect(pSpr->GetRect(3, 5), ZQRECT{7, 15, 11, 19}));
}

TEST(ZQSPRITE, HitTests)
{
    // Column 0 is the key colour, column 1 has alpha 0, column 2 is solid in both respects, so
    // each column answers a different question.
    auto Picture = [](int x, int) { return ZQPIXEL(x == 0 ? 0xF81F : 0x1234); };
    auto Alpha = [](int x, int) { return BYTE(x == 1 ? 0 : 32); };
    auto pSpr = MakeSprite(MakeBitmap(3, 1, Picture, Alpha), 0, 10, 10);
    EXPECT_FALSE(pSpr->IsHit(10, 10, 0, 0)) << "the key is a hole";
    EXPECT_TRUE(pSpr->IsHit(11, 10, 0, 0)) << "alpha is not looked at without ALPHA_PIXEL";
    EXPECT_TRUE(pSpr->IsInRect(10, 10, 0, 0));
    EXPECT_FALSE(pSpr->IsHit(13, 10, 0, 0));
    pSpr->Flags = ALPHA_PIXEL;
    EXPECT_FALSE(pSpr->IsHit(11, 10, 0, 0)) << "alpha 0 is a hole with ALPHA_PIXEL";
    EXPECT_TRUE(pSpr->IsHit(12, 10, 0, 0));
    // The same key pixel that was a hole above now counts as hit, because the zoomed case does not
    // look up the bitmap.
    pSpr->Flags = RZ_ZOOMED;
    EXPECT_TRUE(pSpr->IsHit(10, 10, 0, 0)) << "zoomed sprites are hit anywhere";
}

// The shape a one-phase picture sprite gets when it is given stripes: its height stays the
// whole bitmap, so past phase 0 the lower rows of its rectangle lie beyond the bitmap.
TEST(ZQSPRITE, HitTestPastPhaseZeroStaysInsideTheBitmap)
{
    // Eight rows allocated, four of them the bitmap: rows beyond it are solid, so a read
    // past the bitmap would answer a hit.
    auto pSpr = Solid(2, 8, 0, 0, 0);
    // The height is cut only after eight rows were allocated, which keeps a wrong read inside
    // valid memory and visible as a hit.
    pSpr->pBase->pBmp->SizeY = 4;
    pSpr->SizeY = 4;
    pSpr->pBase->Stripes = 2;
    // Stripes has to be set first, since SetPhase does nothing on a sprite with one phase. Phase 1
    // starts at 1 * 2 rows * 2 pixels = 4, so sprite rows 0 and 1 are bitmap rows 2 and 3, and
    // sprite row 2 would be row 4.
    pSpr->SetPhase(1);
    ASSERT_EQ(pSpr->nPhaseOffset, 4);
    EXPECT_TRUE(pSpr->IsHit(0, 0, 0, 0));
    EXPECT_TRUE(pSpr->IsHit(1, 1, 0, 0));
    EXPECT_FALSE(pSpr->IsHit(0, 2, 0, 0)) << "bitmap row 4 does not exist";
    EXPECT_FALSE(pSpr->IsHit(1, 3, 0, 0));
}

TEST(ZQSPRITE, PhasesStayInRange)
{
    auto pSpr = Solid(2, 8, 0, 0, 0);
    pSpr->SetPhase(-1);
    EXPECT_EQ(pSpr->nPhase, 0) << "one phase: nothing happens";
    pSpr->pBase->Stripes = 2; // four phases
    pSpr->SizeY = 2;
    // Which phase -1 leads to is not checked, only that it is one of the four and that the offset
    // follows it. The repeats give a bad value more chances to show.
    for (int i = 0; i < 20; i++) {
        pSpr->SetPhase(-1);
        EXPECT_GE(pSpr->nPhase, 0);
        EXPECT_LT(pSpr->nPhase, 4);
        EXPECT_EQ(pSpr->nPhaseOffset, pSpr->nPhase * 2 * 2);
    }
    // Neither 4, one past the last phase, nor -2 may disturb the phase 1 set first.
    pSpr->SetPhase(1);
    pSpr->SetPhase(4);
    pSpr->SetPhase(-2);
    EXPECT_EQ(pSpr->nPhase, 1);
    EXPECT_EQ(pSpr->nPhaseOffset, 4);
}

// Ticks the sprite n times and returns the phase after each tick.
static std::vector<int> Tick(ZQSPRITE* pSpr, int n)
{
    std::vector<int> a;
    for (int i = 0; i < n; i++) {
        pSpr->Animate();
        // -1 stands for "no animation running", which the phase alone could not show, as the
        // sprite keeps a phase after a stop.
        a.push_back(pSpr->nAnim == -1 ? -1 : pSpr->nPhase);
    }
    return a;
}

class ANIMATION : public testing::Test
{
protected:
    void SetUp() override
    {
        // One column by five rows makes the letters easy to check: with Stripes 1, 'A' is phase 0
        // and 'E' phase 4, and the offset equals the phase.
        pSpr = Solid(1, 5, 0, 0, 0);
        pSpr->pBase->Stripes = 1; // five phases A to E
        pSpr->SizeY = 1;
        // The arguments are name, delay, intro, loop and outro. Part strings may also be null, as
        // in "Other".
        pSpr->pBase->AddAnimation("spin", 1, "", "ABC", "");
        pSpr->pBase->AddAnimation("full", 0, "AB", "C", "DE");
        pSpr->pBase->AddAnimation("Other", 0, nullptr, "E", nullptr);
    }
    std::unique_ptr<ZQSPRITE> pSpr;
};

// A delay of 1 means one extra tick per frame. The name is given in other case than it was added
// with, and is still found.
TEST_F(ANIMATION, LoopWithDelayShowsEachFrameTwoTicks)
{
    pSpr->SetAnimation("SPIN");
    EXPECT_EQ(Tick(pSpr.get(), 8), (std::vector<int>{0, 0, 1, 1, 2, 2, 0, 0}));
}

TEST_F(ANIMATION, StopFinishesTheLoopPassAndTheOutro)
{
    pSpr->SetAnimation("full");
    // The intro "AB" plays once, then the loop "C" repeats until something ends it.
    EXPECT_EQ(Tick(pSpr.get(), 4), (std::vector<int>{0, 1, 2, 2}));
    pSpr->StopAnimation();
    // The loop "C" ends its pass, then D and E, then the stop takes effect.
    EXPECT_EQ(Tick(pSpr.get(), 4), (std::vector<int>{2, 3, 4, -1}));
    EXPECT_EQ(pSpr->nNextAnim, -1);
}

TEST_F(ANIMATION, QueuedAnimationWaitsForTheLoopPass)
{
    pSpr->SetAnimation("spin");
    Tick(pSpr.get(), 2); // A shown twice
    // Setting an animation while another one runs only queues it. "spin" goes on with B and C
    // before E follows, and C is shown for one tick instead of two.
    pSpr->SetAnimation("other");
    // The last frame before the switch waits with the new animation's delay (0).
    EXPECT_EQ(Tick(pSpr.get(), 6), (std::vector<int>{1, 1, 2, 4, 4, 4}));
}

// Letter strings come from sprite files and may be of any length.
TEST_F(ANIMATION, LongLetterStringsPlayToTheirEnd)
{
    std::string sLetters(299, 'A');
    sLetters += 'B';
    pSpr->pBase->AddAnimation("long", 0, nullptr, sLetters.c_str(), nullptr);
    pSpr->SetAnimation("long");
    std::vector<int> aExpected(299, 0);
    aExpected.push_back(1);
    aExpected.push_back(0);
    // One tick more than there are letters shows that the loop starts again with the first letter
    // after the 300th.
    EXPECT_EQ(Tick(pSpr.get(), 301), aExpected);
}

TEST_F(ANIMATION, UnknownNameDropsTheQueuedOne)
{
    pSpr->SetAnimation("spin");
    Tick(pSpr.get(), 1);
    pSpr->SetAnimation("other");
    // An unknown name clears the queue but leaves the running animation alone: the second tick of
    // A comes next, as if nothing had been queued.
    pSpr->SetAnimation("nothing");
    EXPECT_EQ(pSpr->nNextAnim, -1);
    EXPECT_EQ(Tick(pSpr.get(), 7), (std::vector<int>{0, 1, 1, 2, 2, 0, 0}));
}

TEST(ZQSPRITE, AlphaZoomAndFlagsChecks)
{
    auto pSpr = Solid(2, 2, 0, 0, 0);
    // The default of 32 is full alpha. Subtracting 40 stops at 0 instead of going negative; adding
    // at 32 has no effect and gives 0.
    EXPECT_EQ(pSpr->AddAlpha(-40), 1);
    EXPECT_EQ(pSpr->nAlpha, 0);
    pSpr->SetAlpha(32);
    EXPECT_EQ(pSpr->AddAlpha(5), 0);
    EXPECT_DEATH(pSpr->SetZoom(0), "_Zoom");
    EXPECT_DEATH(pSpr->SetAlpha(33), "_Alpha <= 32");
    EXPECT_DEATH(pSpr->AddFlags(0), "_Flags");
    EXPECT_DEATH(pSpr->SetFlags(ALPHA_PIXEL), "GFX_RLE");
    // Death tests run in a child process, but this assignment is made in the test itself, so the
    // signature is put back before the sprite is destroyed.
    pSpr->Sign = 0;
    EXPECT_DEATH(pSpr->SetPos(1, 1, 1), "Sign == 'RPSZ'");
    pSpr->Sign = ZQSignature("RPSZ");
}

TEST(ZQSPRITE, CopyStartsFromTheBaseDefaults)
{
    auto pSpr = Solid(3, 3, 0, 0, 0);
    pSpr->pBase->DefFlags = TRANS_COLOR;
    pSpr->SetPos(5, 6, 7);
    // These changes belong to the sprite and not to its base, so the copy must show none of them.
    pSpr->Flags = ALPHA_LAYER;
    pSpr->nAlpha = 3;
    int nBefore = nSpriteCount;
    {
        ZQSPRITE copy(pSpr.get());
        EXPECT_EQ(nSpriteCount, nBefore + 1);
        EXPECT_EQ(copy.pBase, pSpr->pBase);
        EXPECT_EQ(copy.x + copy.y + copy.z, 0);
        EXPECT_EQ(copy.Flags, TRANS_COLOR);
        EXPECT_EQ(copy.nAlpha, 32);
        copy.pBase = nullptr; // the copy does not own the base without a stock
    }
    EXPECT_EQ(nSpriteCount, nBefore);
}

TEST(ZQSPRITE, MergeIsSourceOverDestination)
{
    // Alpha runs from 0 to 32. Each of the four columns is one case: source alpha 0, 32, 16 over
    // 16, and 16 over a transparent destination.
    auto Pixel = [](int x, int) { return ZQPIXEL(x < 2 ? 0xFFFF : 0x0000); };
    auto Alpha = [](int x, int) { return BYTE(x == 0 ? 0 : x == 1 ? 32 : 16); };
    auto pDst = MakeSprite(MakeBitmap(
                               4, 1, [](int, int) { return ZQPIXEL(0x0000); },
                               [](int x, int) { return BYTE(x == 3 ? 0 : 16); }),
                           0, 0, 0);
    auto pSrc = MakeSprite(MakeBitmap(4, 1, Pixel, Alpha), 0, 0, 0);
    // Column 3 was black like the destination; white makes it visible which of the two was taken.
    pSrc->pBase->pBmp->pData[3] = 0xFFFF;
    pDst->Merge(pSrc.get());
    const ZQBITMAP* p = pDst->pBase->pBmp;
    EXPECT_EQ(p->pAlpha[0], 16) << "alpha 0 leaves the destination";
    EXPECT_EQ(p->pData[1], 0xFFFF) << "alpha 32 copies";
    EXPECT_EQ(p->pAlpha[1], 32);
    // The source covers 16 of 32 and the destination fills half of the rest: 16 + 16 * (32 - 16) /
    // 32 = 24.
    EXPECT_EQ(p->pAlpha[2], 24) << "16 over 16 covers 24";
    EXPECT_EQ(p->pData[3], 0xFFFF) << "over a transparent pixel the source is taken";
    EXPECT_EQ(p->pAlpha[3], 16);
    auto pOther = Solid(3, 1, 0, 0, 0);
    EXPECT_DEATH(pDst->Merge(pOther.get()), "pSprite2->SizeX == SizeX");
}

TEST(ZQSPRITE, ChangesMarkTheOldRectangleOnceAndTheNewBeforePaint)
{
    ZQWINDOW window;
    window.nW = window.nH = 64;
    window.ResetDirty();
    ZQSPRITELAYER* pLayer = new ZQSPRITELAYER;
    window.AddLayer(pLayer, 0, 0, 64, 64, 0);
    // Adding the layer and the first update may mark areas of their own; clearing afterwards lets
    // the checks below see the sprite's marks alone.
    pLayer->UpdateDirty();
    window.gDirty.Clear();
    auto pOwned = Solid(4, 4, 0, 0, 0);
    ZQSPRITE* pSpr = pOwned.release();
    pLayer->AddSprite(pSpr, 10, 10, 0, 0, 0, 0);
    EXPECT_FALSE(window.gDirty.IsEmpty()) << "adding marks the sprite at once";
    window.gDirty.Clear();

    pSpr->SetPos(POS_KEEP, POS_KEEP, POS_KEEP);
    EXPECT_TRUE(window.gDirty.IsEmpty()) << "no change, nothing marked";
    pSpr->SetPos(20, 20, 0);
    int nOld = window.gDirty.Area();
    EXPECT_GT(nOld, 0);
    // The sprite was marked at 10, 10 by the first move and has not been painted since, so leaving
    // 20, 20 needs no mark.
    pSpr->SetPos(40, 40, 0);
    EXPECT_EQ(window.gDirty.Area(), nOld) << "the middle position is never marked";
    pLayer->UpdateDirty();
    // The places at 10, 10 and 40, 40 do not overlap and have the same size, so their areas simply
    // add up.
    EXPECT_EQ(window.gDirty.Area(), 2 * nOld) << "the new place once before the paint";
    EXPECT_EQ(pSpr->bDirty, 0);

    // Depth changes re-sort the layer's paint order.
    ZQSPRITE* pOther = Solid(2, 2, 0, 0, 0).release();
    pLayer->AddSprite(pOther, 0, 0, 5, 0, 0, 0);
    EXPECT_EQ(pLayer->lSprites[1], pOther);
    // Depth 9 is above the other sprite's 5, so the sprite moves from the front of the list to its
    // end, where it is painted last.
    pSpr->SetPos(POS_KEEP, POS_KEEP, 9);
    EXPECT_EQ(pLayer->lSprites[1], pSpr);
}

TEST(ZQSPRITE, PositionsInsideTheLayer)
{
    ZQSPRITELAYER layer;
    layer.nW = 100;
    layer.nH = 50;
    ZQSPRITE* pSpr = Solid(10, 6, 0, 0, 0).release();
    layer.AddSprite(pSpr, 0, 0, 0, 0, 0, 0);
    struct CASE {
        int x, y;
        int nExpectedX, nExpectedY;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {20, 10, 20, 10, "inside: unchanged"},
        {-5, 10, 1, 10, "left of the layer: pushed to 1"},
        {95, 48, 91, 45, "beyond right and bottom: pushed back inside"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // Positions pushed back count from 1: the largest x is 1 + 100 - 10 = 91 and the largest y
        // 1 + 50 - 6 = 45.
        pSpr->SetPosInLayer(c.x, c.y, 0);
        EXPECT_EQ(pSpr->x, c.nExpectedX);
        EXPECT_EQ(pSpr->y, c.nExpectedY);
    }
    pSpr->SetPosAligned(0x22, 0, 0);
    EXPECT_EQ(pSpr->x, 45) << "centred: (100 - 10) / 2";
    EXPECT_EQ(pSpr->y, 22) << "centred: (50 - 6) / 2";
    // The second argument is an offset added to the aligned place, here 1; POS_KEEP leaves that
    // axis as the previous call set it.
    pSpr->SetPosAligned(0x43, 1, POS_KEEP);
    EXPECT_EQ(pSpr->x, 91) << "right: 1 + 100 - 10";
    EXPECT_EQ(pSpr->y, 22) << "kept";
    ZQSPRITE loose;
    EXPECT_DEATH(loose.SetPosAligned(0, 1, 1), "pLayer");
}
