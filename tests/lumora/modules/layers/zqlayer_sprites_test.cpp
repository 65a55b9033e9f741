/*
 * Exercises a sprite layer from two sides: which window cells it marks for repainting, and which
 * pixels it paints. One fixture puts the layer in a window and reads the dirty grid after sprites
 * are added, moved, hidden, faded, grouped or deleted; some changes mark at once, others wait for
 * UpdateDirty. The other fixture paints a layer without a window into a small frame and checks
 * depth order, zoom, rotation and bounds. Sprites belong to the layer once added, until they are
 * removed or deleted.
 */
#include "lumora/modules/layers/2dsprite/zqlayer_sprites.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/base/sprites/zqsprite.h"
#include "tests/tools/blittesting.h"
#include "tests/tools/picturewriters.h"
#include "tests/tools/stocktesting.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

// Builds a one-colour sprite and gives up ownership of it: the caller must add it to a layer or
// delete it. Uniform colours let the tests tell from one pixel which sprite was drawn there.
static ZQSPRITE* Solid(int w, int h, ZQPIXEL nColor, DWORD nFlags = 0)
{
    ZQBITMAP* pBmp = ZQBITMAP::Create(w, h, false);
    std::fill(pBmp->pData, pBmp->pData + w * h, nColor);
    return MakeSprite(pBmp, nFlags, 0, 0).release();
}

// A 320 x 320 window (dirty cells of 10 x 10 pixels) holding one sprite layer, with every
// mark of the layer's set-up collected, so that a test sees only its own marks.
class SPRITELAYER : public STOCKFIXTURE
{
protected:
    void SetUp() override
    {
        // The base set-up runs first so that the stocks are ready before the layer is made;
        // TearDown goes the other way round.
        STOCKFIXTURE::SetUp();
        window.nW = window.nH = 320;
        window.ResetDirty();
        pLayer = new ZQSPRITELAYER;
        window.AddLayerFull(pLayer, 0);
        Collect();
    }
    void TearDown() override
    {
        window.DeleteLayer(pLayer); // the sprites go back to the stocks while they exist
        STOCKFIXTURE::TearDown();
    }
    // UpdateDirty must come first: it turns pending sprite marks into window marks, which Clear
    // then drops. In the opposite order those pending marks would show up in the test.
    void Collect()
    {
        pLayer->UpdateDirty();
        window.gDirty.Clear();
    }
    // Looks up the cell that holds a window pixel: the row word is picked by y and the bit by x.
    // Pixel (2,152) is bit 0 of row 15. The answer is per cell, so things to be told apart must
    // lie in different cells.
    bool Dirty(int x, int y) const
    {
        return (window.gDirty.aRows[y / window.gDirty.nCellHeight] >>
                (x / window.gDirty.nCellWidth)) &
               1;
    }
    ZQWINDOW window;
    ZQSPRITELAYER* pLayer; // owned by the window
};

// Up to 19 sprites, DeleteAll marks each one's rectangle; from 20 on it marks the whole layer.
// Both counts sit on that border, and the cell at (305,5) tells the two ways apart.
TEST_F(SPRITELAYER, DeleteAllMarksEachSpriteOrTheWholeLayer)
{
    for (int nSprites : {19, 20}) {
        SCOPED_TRACE(nSprites);
        // Steps of 15 pixels put each sprite in a cell of its own; the 19th starts at 2 + 15 * 18
        // = 272.
        for (int i = 0; i < nSprites; i++)
            pLayer->AddSprite(Solid(2, 2, 0x1234), 2 + 15 * i, 152, 0, 0, 0, 0);
        Collect();
        pLayer->DeleteAll();
        EXPECT_EQ(pLayer->lSprites.GetCount(), 0);
        EXPECT_TRUE(Dirty(2, 152));
        EXPECT_TRUE(Dirty(2 + 15 * 18, 152)) << "the 19th sprite";
        EXPECT_EQ(Dirty(305, 5), nSprites >= 20) << "far from every sprite";
        Collect();
    }
}

// The first SetPos marks the old place at once and leaves the sprite dirty; the second adds no
// mark, as nothing was painted at (100,100). UpdateDirty then marks where the sprite finally
// stands.
TEST_F(SPRITELAYER, MovingTwiceMarksTheFirstOldAndTheLastNewRectangle)
{
    ZQSPRITE* pSprite = Solid(4, 4, 0x1234);
    pLayer->AddSprite(pSprite, 20, 20, 0, 0, 0, 0);
    Collect();
    pSprite->SetPos(100, 100, 0);
    pSprite->SetPos(200, 200, 0);
    pLayer->UpdateDirty();
    EXPECT_TRUE(Dirty(21, 21)) << "first old place";
    EXPECT_FALSE(Dirty(101, 101)) << "the place between";
    EXPECT_TRUE(Dirty(201, 201)) << "last new place";
    EXPECT_EQ(pSprite->bDirty, 0);
}

TEST_F(SPRITELAYER, AWholeLayerMarkSwallowsSpriteMarks)
{
    ZQSPRITE* pSprite = Solid(4, 4, 0x1234);
    pLayer->AddSprite(pSprite, 20, 20, 0, 0, 0, 0);
    Collect();
    // From here until the next UpdateDirty the layer counts as fully marked, so a moving sprite
    // need not mark its own rectangle.
    pLayer->Invalidate();
    window.gDirty.Clear(); // pretend the layer's own mark was handled
    pSprite->SetPos(100, 100, 0);
    EXPECT_TRUE(window.gDirty.IsEmpty());
    pLayer->UpdateDirty();
    EXPECT_TRUE(window.gDirty.IsEmpty()) << "only the dirty bytes are cleared";
    EXPECT_EQ(pSprite->bDirty, 0);
    pSprite->SetPos(200, 200, 0);
    // The mark at the old place (100,100) appears right after SetPos, without an UpdateDirty,
    // which shows that the whole-layer state has ended.
    EXPECT_TRUE(Dirty(101, 101)) << "afterwards sprites mark again";
}

TEST_F(SPRITELAYER, CreatedSpritesAreMarkedByTheNextUpdate)
{
    ZQSPRITE* pSource = Solid(4, 4, 0x1234);
    pLayer->AddSprite(pSource, 0, 0, 0, 0, 0, 0);
    Collect();
    // The clone shares the source's pBase instead of copying it and joins the layer already.
    // Unlike AddSprite it marks nothing yet; its cell turns dirty at the next UpdateDirty.
    ZQSPRITE* pClone = pLayer->CloneSprite(pSource, 50, 50, 3, 0, HIT_RECT, 0);
    EXPECT_EQ(pClone->pLayer, pLayer);
    EXPECT_EQ(pClone->pBase, pSource->pBase);
    EXPECT_EQ(pClone->Flags & HIT_RECT, HIT_RECT);
    EXPECT_TRUE(window.gDirty.IsEmpty());
    pLayer->UpdateDirty();
    EXPECT_TRUE(Dirty(51, 51));
}

TEST_F(SPRITELAYER, ShowAndPhaseMarkOnlyRealChanges)
{
    ZQSPRITE* pSprite = Solid(4, 4, 0x1234);
    pLayer->AddSprite(pSprite, 20, 20, 0, 0, 0, 0);
    Collect();
    // Only the low byte of the argument decides, so 0x100 hides the sprite although the number is
    // not zero.
    pLayer->ShowSprite(pSprite, 0x100); // low byte 0: hide
    EXPECT_TRUE(pSprite->Flags & INVISIBLE);
    EXPECT_TRUE(Dirty(21, 21));
    window.gDirty.Clear();
    pLayer->ShowSprite(pSprite, 0);
    EXPECT_TRUE(window.gDirty.IsEmpty()) << "already hidden";
    pLayer->SetSpritePhase(pSprite, pSprite->nPhase);
    EXPECT_TRUE(window.gDirty.IsEmpty()) << "same phase";
}

TEST_F(SPRITELAYER, AddSpriteSetsPhaseOnlyWhenAskedAndAppliesFlags)
{
    struct CASE {
        int nPhase;    // the phase argument
        int nExpected; // the sprite's phase afterwards (it was 2)
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {0, 2, "phase 0 keeps the sprite's phase"},
        {1, 1, "another phase is set"},
        {7, 2, "a phase the sprite lacks changes nothing"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQSPRITE* pSprite = Solid(4, 12, 0x1234, HIT_DIAMOND);
        // Stripes is the height of one phase: 12 / 4 gives phases 0 to 2. It has to be set before
        // SetPhase(2), which needs that third phase to exist.
        pSprite->pBase->Stripes = 4; // three phases of 4 x 4
        pSprite->SetPhase(2);
        ASSERT_EQ(pSprite->nPhase, 2);
        // The last two arguments are the flags to set and the flags to clear, so the sprite goes
        // from HIT_DIAMOND to HIT_RECT.
        pLayer->AddSprite(pSprite, 30, 40, 3, c.nPhase, HIT_RECT, HIT_DIAMOND);
        EXPECT_EQ(pSprite->nPhase, c.nExpected);
        EXPECT_EQ(pSprite->Flags & (HIT_RECT | HIT_DIAMOND), DWORD(HIT_RECT));
        EXPECT_EQ(pSprite->pLayer, pLayer);
        EXPECT_TRUE(Dirty(31, 41)) << "marked at once";
        pLayer->DeleteAll();
        Collect();
    }
}

TEST_F(SPRITELAYER, RemovingAForeignSpriteIsFatal)
{
    ZQSPRITELAYER* pOther = new ZQSPRITELAYER;
    ZQSPRITELAYER& other = *pOther;
    ZQSPRITE* pSprite = Solid(2, 2, 0x1234);
    other.AddSprite(pSprite, 0, 0, 0, 0, 0, 0);
    // The death checks run in a child process, so here the sprite still sits in the other layer
    // afterwards. The pattern is a regular expression, hence the escaped brackets and bars.
    EXPECT_DEATH(pLayer->RemoveSprite(pSprite),
                 "\\(!pSprite->pLayer \\|\\| pSprite->pLayer == this\\)");
    EXPECT_DEATH(pLayer->RemoveSprite(nullptr), "pSprite");
    // Adding takes the sprite out of its former layer without an explicit removal, which keeps it
    // from being owned twice.
    pLayer->AddSprite(pSprite, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(other.lSprites.GetCount(), 0) << "a sprite lives in one layer";
    EXPECT_EQ(pLayer->lSprites.GetCount(), 1);
    // RemoveSprite hands the sprite back to the caller with pLayer cleared, so from here the test
    // has to delete it.
    EXPECT_EQ(pLayer->RemoveSprite(pSprite), pSprite);
    EXPECT_EQ(pSprite->pLayer, nullptr);
    delete pSprite;
    delete pOther;
}

TEST_F(SPRITELAYER, HitTestsFindTheTopMostSprite)
{
    ZQSPRITE* pLow = Solid(20, 20, 0x1234, HIT_RECT);
    ZQSPRITE* pHigh = Solid(20, 20, 0x4321, HIT_RECT);
    // The higher sprite is added first, so the result must come from z and not from the order of
    // adding. The two overlap from 10 to 19 in both directions, and (15,15) lies in both.
    pLayer->AddSprite(pHigh, 10, 10, 5, 0, 0, 0);
    pLayer->AddSprite(pLow, 0, 0, 1, 0, 0, 0);
    EXPECT_EQ(pLayer->HitTest(15, 15, nullptr), pHigh) << "higher z wins";
    EXPECT_EQ(pLayer->HitTest(15, 15, pHigh), pLow) << "the excluded sprite is skipped";
    EXPECT_EQ(pLayer->HitTest(5, 5, nullptr), pLow);
    EXPECT_EQ(pLayer->HitTest(100, 100, nullptr), nullptr);
    EXPECT_EQ(pLayer->HitTestNear(15, 15, nullptr), pHigh);
    pLayer->ShowSprite(pHigh, 0);
    EXPECT_EQ(pLayer->HitTest(15, 15, nullptr), pLow) << "a hidden sprite is not hit";

    ZQSPRITE* pDiamond = Solid(10, 10, 0x1234, HIT_DIAMOND);
    pLayer->AddSprite(pDiamond, 200, 200, 0, 0, 0, 0);
    EXPECT_EQ(pLayer->HitTest(204, 205, nullptr), pDiamond) << "|4| + |5| < 10";
    EXPECT_EQ(pLayer->HitTest(205, 205, nullptr), nullptr) << "|5| + |5| is not below 10";
}

// A sprite takes over the layer's alpha only with ALPHA_AUTO; ALPHA_LAYER alone leaves its own
// value, here 32. Sums are clamped to 0..32, and the return value tells whether the layer's alpha
// really changed.
TEST_F(SPRITELAYER, AlphaFollowsTheLayerWhereAsked)
{
    ZQSPRITE* pAuto = Solid(2, 2, 0x1234, ALPHA_AUTO | ALPHA_LAYER);
    ZQSPRITE* pFixed = Solid(2, 2, 0x1234, ALPHA_LAYER);
    pLayer->AddSprite(pAuto, 0, 0, 0, 0, 0, 0);
    pLayer->AddSprite(pFixed, 10, 0, 0, 0, 0, 0);
    EXPECT_EQ(pLayer->AddLayerAlpha(-40), 1);
    EXPECT_EQ(pLayer->nLayerAlpha, 0);
    EXPECT_EQ(pAuto->nAlpha, 0);
    EXPECT_EQ(pFixed->nAlpha, 32);
    EXPECT_EQ(pLayer->AddLayerAlpha(-1), 0) << "nothing changed";
    pLayer->AddLayerAlpha(40);
    EXPECT_EQ(pLayer->nLayerAlpha, 32);
    pLayer->SetLayerAlpha(16);
    EXPECT_EQ(pAuto->nAlpha, 16);
    EXPECT_EQ(pLayer->nLayerAlpha, 16);
}

// Painting: the member chosen by transform bits, zoom and angle.
class SPRITEPAINT : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQSetProgramFolder(ZQMakeTempDir("spritepaint").c_str());
        // This layer has no window, so its size is set by hand to match the 16 x 16 frames.
        layer.nW = layer.nH = 16;
    }
    ZQPAINTDATA Paint(BLITFRAME& frame)
    {
        ZQPAINTDATA paint = frame.Paint();
        layer.Paint(&paint);
        return paint;
    }
    ZQSPRITELAYER layer;
};

// The first three sprites overlap in steps of one and two pixels: (0,0) lies in the first alone,
// (1,1) in two and (3,3) in all three, so each check names the one painted last there.
TEST_F(SPRITEPAINT, PaintsByDepthAndSkipsHiddenOrTransparentSprites)
{
    layer.AddSprite(Solid(4, 4, 0x1111), 0, 0, 2, 0, 0, 0);
    layer.AddSprite(Solid(4, 4, 0x2222), 1, 1, 2, 0, 0, 0);  // same z: painted later
    layer.AddSprite(Solid(4, 4, 0x3333), 2, 2, -1, 0, 0, 0); // negative z: on top
    layer.AddSprite(Solid(4, 4, 0x4444, INVISIBLE), 10, 10, 9, 0, 0, 0);
    ZQSPRITE* pClear = Solid(4, 4, 0x5555, ALPHA_LAYER);
    pClear->nAlpha = 0;
    layer.AddSprite(pClear, 10, 0, 9, 0, 0, 0);
    ZQSPRITE* pNoMember = Solid(4, 4, 0x6666, RZ_ROTOZOOMED | RZ_HQZOOMED);
    pNoMember->nZoom = 1023; // at 1024 the zoom bit alone would draw it unscaled
    layer.AddSprite(pNoMember, 0, 10, 9, 0, 0, 0);
    BLITFRAME frame(16, 16);
    Paint(frame);
    EXPECT_EQ(frame.At(0, 0), 0x1111);
    EXPECT_EQ(frame.At(1, 1), 0x2222);
    EXPECT_EQ(frame.At(3, 3), 0x3333);
    EXPECT_EQ(frame.At(11, 11), 0) << "hidden";
    EXPECT_EQ(frame.At(11, 1), 0) << "constant alpha 0";
    EXPECT_EQ(frame.At(1, 11), 0) << "0xA00 names no member";
}

TEST_F(SPRITEPAINT, ZoomBitsAtOneToOneDrawUnscaled)
{
    struct CASE {
        DWORD nFlags;
        DWORD nZoom;
        int nRotate;
        int nFirstColumn; // first painted column of row 4
        int nLastColumn;
        const char* szWhy;
    };
    // Zoom is in 1/1024 steps and the angle in 1/65536 degree, so 2048 doubles 4 pixels to columns
    // 4 to 11. Rotating flags treat the position as the middle: 4 - 4 / 2 = 2 gives columns 2 to
    // 5. Row 4 is crossed by both placements.
    const CASE aCases[] = {
        {RZ_ZOOMED, 1024, 0, 4, 7, "zoom 1024: unscaled at its position"},
        {RZ_ZOOMED, 1023, 0, 4, 7, "zoom 1023: the scaled member, still 4 wide"},
        {RZ_ZOOMED, 2048, 0, 4, 11, "zoom 2048: 8 wide"},
        {RZ_HQZOOMED, 1024, 0, 4, 7, "smoothed at 1024: unscaled"},
        {RZ_ROTOZOOMED, 1024, 0, 2, 5, "turned by 0 at 1024: unscaled, centred"},
        {RZ_ROTOZOOMED, 1024, 90 * 65536, 3, 5, "turned by 90: the rotated member"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        layer.DeleteAll();
        ZQSPRITE* pSprite = Solid(4, 4, 0x7777, c.nFlags);
        pSprite->nZoom = c.nZoom;
        pSprite->nRotate = c.nRotate;
        layer.AddSprite(pSprite, 4, 4, 0, 0, 0, 0);
        BLITFRAME frame(16, 16);
        Paint(frame);
        int nFirst = -1, nLast = -1;
        for (int x = 0; x < 16; x++) {
            if (frame.At(x, 4) == 0x7777) {
                nLast = x;
                if (nFirst < 0)
                    nFirst = x;
            }
        }
        EXPECT_EQ(nFirst, c.nFirstColumn);
        EXPECT_EQ(nLast, c.nLastColumn);
        // The unscaled draw of a centred sprite changes its flags for a moment; if they were not
        // put back, the next paint would choose another member.
        EXPECT_EQ(pSprite->Flags, c.nFlags) << "flags restored after the centred blit";
    }
}

// What a sprite draws must lie inside the rectangle it marks, or moving it leaves pieces
// of it behind on the screen.
TEST_F(SPRITEPAINT, EveryDrawnPixelLiesInsideTheSpritesRectangle)
{
    struct CASE {
        int w, h, nDegrees;
        DWORD nZoom, nFlags;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {4, 40, 15, 1024, RZ_ROTOZOOMED, "tall and narrow, turned a little"},
        {40, 10, 15, 1024, RZ_ROTOZOOMED, "four times wider than high"},
        {40, 4, 165, 1024, RZ_ROTOZOOMED, "wide and flat, nearly a half turn"},
        {30, 6, -15, 1024, RZ_ROTOZOOMED, "turned back"},
        {4, 40, 5, 1024, RZ_ROTOZOOMED, "barely turned"},
        {20, 20, 45, 1024, RZ_ROTOZOOMED, "square at 45 degrees"},
        {10, 30, 30, 2048, RZ_ROTOZOOMED, "turned and doubled"},
        {7, 9, 0, 3000, RZ_ZOOMED | GRAB_CENTER, "zoomed and centred"},
        {7, 9, 0, 1000, RZ_HQZOOMED, "smoothed"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        layer.DeleteAll();
        // The larger area leaves room around (80,80), so that a sprite drawn too big is not cut
        // off by the frame before it is counted.
        layer.nW = layer.nH = 160;
        ZQSPRITE* pSprite = Solid(c.w, c.h, 0x1234, c.nFlags);
        pSprite->nZoom = c.nZoom;
        pSprite->nRotate = c.nDegrees * 65536;
        layer.AddSprite(pSprite, 80, 80, 0, 0, 0, 0);
        BLITFRAME frame(160, 160);
        Paint(frame);
        // The rectangle is read after painting, with the zoom and angle the sprite was drawn with.
        // Right and bottom are exclusive, so a pixel at r.right already counts as outside.
        const ZQRECT r = pSprite->GetRect(0, 0);
        int nDrawn = 0, nOutside = 0;
        for (int y = 0; y < 160; y++) {
            for (int x = 0; x < 160; x++) {
                if (frame.At(x, y) == 0)
                    continue;
                nDrawn++;
                nOutside += x < r.left || x >= r.right || y < r.top || y >= r.bottom;
            }
        }
        // Without this check a sprite that draws nothing at all would pass, since it has no pixel
        // outside either.
        EXPECT_GT(nDrawn, 0);
        EXPECT_EQ(nOutside, 0);
    }
}

// The target is 6 x 5 and the sprite at (3,3) would reach column 6 and row 6, so it is cut.
// Drawing lands at (3,3) although the area starts at -10: the area limits the painting but does
// not shift it.
TEST_F(SPRITEPAINT, RenderToSpriteStaysInsideTheTarget)
{
    ZQSPRITE* pTarget = Solid(6, 5, 0);
    layer.AddSprite(Solid(4, 4, 0x1234), 3, 3, 0, 0, 0, 0);
    layer.RenderToSprite(pTarget, -10, -10, 100, 100); // an area larger than the target
    const ZQBITMAP* pBmp = pTarget->pBase->pBmp;
    EXPECT_EQ(pBmp->pData[3 * 6 + 3], 0x1234);
    EXPECT_EQ(pBmp->pData[4 * 6 + 5], 0x1234);
    EXPECT_EQ(pBmp->pData[2 * 6 + 2], 0);
    ZQSPRITE* pSmall = Solid(2, 2, 0x0F0F);
    pSmall->x = 1;
    pSmall->y = 0;
    // RenderSprite draws a sprite that belongs to no layer, at its own x and y. It does not take
    // ownership, so the test deletes both sprites.
    layer.RenderSprite(pTarget, pSmall);
    EXPECT_EQ(pBmp->pData[1], 0x0F0F);
    EXPECT_EQ(pBmp->pData[0], 0);
    delete pSmall;
    delete pTarget;
}

// Groups

TEST_F(SPRITELAYER, GroupsMoveZoomAndFadeTheirSprites)
{
    ZQSPRITEGROUP* pGroup = new ZQSPRITEGROUP;
    ZQSPRITE* pLeft = Solid(2, 2, 0x1234);
    ZQSPRITE* pRight = Solid(2, 2, 0x1234);
    // Entry offsets are in 1/65536 pixel and are scaled by the group's zoom before they are added
    // to its position. At zoom 1024, y is 50 + 1.5, which becomes 52; at 2048 the x offset of one
    // pixel becomes two, giving 102.
    pGroup->AddEntry(pLeft, 0, 0, 0, 1024);
    pGroup->AddEntry(pRight, 0x10000, 0x18000, 1, 1024);
    pLayer->AddGroup(pGroup);
    EXPECT_EQ(pLeft->pLayer, pLayer);
    pLayer->SetGroupPos(pGroup, 100, 50, 10);
    EXPECT_EQ(pRight->x, 101) << "0x10000 right of the origin is one pixel at zoom 1024";
    EXPECT_EQ(pRight->y, 52) << "1.5 rounds to 2 in y";
    EXPECT_EQ(pRight->z, 11);
    pLayer->SetGroupZoom(pGroup, 2048);
    EXPECT_EQ(pRight->x, 102);
    EXPECT_EQ(pRight->nZoom, 2048u);
    Collect();
    pLayer->SetGroupAlpha(pGroup, 7);
    EXPECT_EQ(pLeft->nAlpha, 7);
    // Both sprites lie in this one cell, so the check shows that the fade marks at once, not which
    // sprite did it.
    EXPECT_TRUE(Dirty(101, 51));

    int x = -1, y = -1;
    pGroup->GetEntry(pRight, &x, &y, nullptr);
    EXPECT_EQ(x, 0x10000);
    // Moving and zooming the group left the stored offset at 0x10000. StoreEntries replaces it by
    // what the sprite has now, here its x of 102, so later group moves would start from other
    // values.
    pGroup->StoreEntries();
    pGroup->GetEntry(pRight, &x, &y, nullptr);
    EXPECT_EQ(x, 102);

    // A sprite deleted from the layer leaves its group too.
    pLayer->DeleteSprite(pLeft);
    EXPECT_EQ(pGroup->lEntries.GetCount(), 1);
    // Deleting the group also deletes the sprites in it, so neither pGroup nor pRight may be used
    // after this line.
    pLayer->DeleteGroup(pGroup);
    EXPECT_EQ(pLayer->lSprites.GetCount(), 0);
    EXPECT_EQ(pLayer->lGroups.GetCount(), 0);
}

// Sprites and pictures from files, through the stocks.
TEST_F(SPRITELAYER, SpritesFromFilesJoinTheLayer)
{
    BMPPICTURE bmp;
    bmp.nWidth = 4;
    bmp.nHeight = 8;
    bmp.nBits = 32;
    bmp.aPixels.assign(32, 0x80FF0000); // half transparent red
    Put("pics/alpha.bmp", WriteBmp(bmp));
    bmp.nBits = 24;
    bmp.aPixels.assign(32, 0x00FF00);
    Put("pics/green.bmp", WriteBmp(bmp));
    // With pictures 8 high and Stripes at 4 the sprite has two phases, which makes the phase 1
    // asked for below a valid one.
    PutText("two.spr", "bmp = \"pics/green.bmp\"\nStripes = 4\n");

    ZQSPRITE* pSprite = pLayer->CreateSprite(u"two.spr", 10, 20, 3, 1, HIT_RECT, 0);
    ASSERT_NE(pSprite, nullptr);
    EXPECT_EQ(pSprite->pLayer, pLayer);
    EXPECT_EQ(pSprite->nPhase, 1);
    EXPECT_EQ(pSprite->Flags & HIT_RECT, HIT_RECT);
    EXPECT_EQ(pSprite->bDirty, 1) << "marked by the next update";
    pLayer->UpdateDirty();
    EXPECT_TRUE(Dirty(11, 21));

    ZQSPRITE* pPicture = pLayer->CreateBmpSprite(u"pics/alpha.bmp", 50, 50, 1);
    ASSERT_NE(pPicture, nullptr);
    EXPECT_EQ(pPicture->Flags & ALPHA_PIXEL, ALPHA_PIXEL) << "the picture has an alpha plane";
    // The flag is also stored in the shared base, so it belongs to the picture's defaults and not
    // just to this one sprite.
    EXPECT_EQ(pPicture->pBase->DefFlags & ALPHA_PIXEL, ALPHA_PIXEL);
    EXPECT_EQ(pLayer->lSprites[0], pPicture) << "z 1 before z 3";
    EXPECT_DEATH(pLayer->CreateSprite(u"none.spr", 0, 0, 0, 0, 0, 0), "none.spr");

    // Preloading keeps a picture only while the stock keeps unreferenced entries.
    pLayer->PreloadBitmap(u"pics/green.bmp");
    pLayer->DeleteAll();
    pLayer->PreloadBitmap(u"pics/green.bmp");
    // A negative index means not found. Neither preload kept a reference: once the sprites are
    // gone, the picture leaves the stock right after it is loaded.
    EXPECT_LT(theBmpStock->Find(u"pics/green.bmp", 0), 0);
    theBmpStock->SetKeep(1);
    pLayer->PreloadBitmap(u"pics/green.bmp");
    EXPECT_GE(theBmpStock->Find(u"pics/green.bmp", 0), 0);
    // Setting keep back to 0 comes before Sweep, so that the picture kept without references is
    // dropped and does not outlast the test.
    theBmpStock->SetKeep(0);
    theBmpStock->Sweep();
}
