/*
 * Writes sprite definitions and pictures to disk and checks what the sprite stock makes of them.
 * Get reads a definition, asks the bitmap stock for its picture and returns a counted base, shared
 * by callers that give the same name and load flags; sprites add their own references through Load
 * or copying. Two counts are therefore in play, one for bases and one for bitmaps, and a base
 * holds one reference to its bitmap however many sprites use it. Bad values fall back or give no
 * base, while a missing picture ends the program.
 */
#include "lumora/base/sprites/zqspritestock.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "tests/tools/stocktesting.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>

class SPRITESTOCK : public STOCKFIXTURE
{
protected:
    void SetUp() override
    {
        STOCKFIXTURE::SetUp();
        // Both pictures are 2 x 8 and red. The first has no alpha plane, the 32-bit one brings
        // alpha 0x80, and the 8 rows set how many phases a definition can have.
        BMPPICTURE bmp;
        bmp.nWidth = 2;
        bmp.nHeight = 8;
        bmp.aPixels.assign(16, 0xFF0000);
        Put("pics/strip.bmp", WriteBmp(bmp));
        bmp.nBits = 32;
        bmp.aPixels.assign(16, 0x80FF0000);
        Put("pics/alpha.bmp", WriteBmp(bmp));
    }
};

TEST_F(SPRITESTOCK, DefinitionWithFlagNamesAndAnimations)
{
    // Flag names may be separated by '|' or just a space. 8 rows with Stripes 2 make four phases,
    // so DefPhase 3 is the last, and 655360 is 10 degrees in 16.16. The animations cover a full
    // entry, a name alone, and an entry with its intro left blank.
    PutText("arrow.spr", "bmp = \"pics/strip.bmp\"\n"
                         "bmpflags = GRAYSCALE\n"
                         "Stripes = 2\n"
                         "DefFlags = TRANS_COLOR | GRAB_CENTER ALPHA_LAYER\n"
                         "DefAlpha = 20\n"
                         "DefZoom = 2048\n"
                         "DefRotate = 655360\n"
                         "DefPhase = 3\n"
                         "Animation = \"blink\", 2, \"AB\", \"CD\", \"\"\n"
                         "Animation = \"still\"\n"
                         "Animation = \"spin\", 0, , \"ABCD\"\n");
    ZQSPRITEBASE* pBase = theSpriteStock->Get(u"arrow.spr", 0, 0);
    ASSERT_NE(pBase, nullptr);
    EXPECT_EQ(pBase->Stripes, 2);
    EXPECT_EQ(pBase->DefFlags, TRANS_COLOR | GRAB_CENTER | ALPHA_LAYER);
    EXPECT_EQ(pBase->DefAlpha, 20);
    EXPECT_EQ(pBase->DefZoom, 2048u);
    EXPECT_EQ(pBase->DefRotate, 655360);
    EXPECT_EQ(pBase->DefPhase, 3);
    ASSERT_EQ(pBase->lAnims.GetCount(), 3);
    EXPECT_STREQ(pBase->lAnims[0].pName, "blink");
    EXPECT_EQ(pBase->lAnims[0].nDelay, 2);
    EXPECT_STREQ(pBase->lAnims[0].pLoop, "CD");
    EXPECT_EQ(pBase->lAnims[0].pOutro, nullptr);
    EXPECT_STREQ(pBase->lAnims[1].pName, "still");
    EXPECT_EQ(pBase->lAnims[1].nDelay, 1) << "a name alone: delay 1, no letters";
    EXPECT_EQ(pBase->lAnims[1].pIntro, nullptr);
    EXPECT_STREQ(pBase->lAnims[2].pLoop, "ABCD");
    // The picture came through the bitmap stock, grey and colour-corrected (neutral).
    ASSERT_NE(pBase->pBmp, nullptr);
    EXPECT_EQ(theBmpStock->GetRefs(pBase->pBmp), 1);
    // Find answers with the index in the bitmap stock, so 0 means the first entry and not a
    // failure. Both load flags are part of the key: one comes from bmpflags, the other is added by
    // the sprite stock.
    EXPECT_EQ(theBmpStock->Find(u"pics/strip.bmp", LOAD_GRAYSCALE | LOAD_COLORCORRECT), 0);
    // In 5-6-5 this is red 7, green 15, blue 7. Green has one bit more, so the three are the same
    // shade of grey.
    EXPECT_EQ(pBase->pBmp->pData[0], 0x39E7);

    ZQSPRITE spr;
    ASSERT_EQ(spr.Load(u"arrow.spr", 0, 0), 1);
    EXPECT_EQ(spr.pBase, pBase);
    EXPECT_EQ(theSpriteStock->GetRefs(pBase), 2) << "asking twice shares the base";
    EXPECT_EQ(spr.SizeY, 2);
    EXPECT_EQ(spr.nPhase, 3);
    EXPECT_EQ(spr.nPhaseOffset, 3 * 2 * 2);
    EXPECT_EQ(spr.Flags, pBase->DefFlags);
    // Gives back the reference from Get. The one taken by Load belongs to spr.
    theSpriteStock->Release(pBase);
}

TEST_F(SPRITESTOCK, SharingDoubleSizeAndUnshare)
{
    PutText("a.spr", "bmp=\"pics/strip.bmp\"\nStripes=4\n");
    ZQSPRITEBASE* p1 = theSpriteStock->Get(u"a.spr", 0, 0);
    ZQSPRITEBASE* pDouble = theSpriteStock->Get(u"a.spr", LOAD_DOUBLE, 0);
    ASSERT_NE(pDouble, nullptr);
    EXPECT_NE(pDouble, p1) << "other load flags, another base";
    // Stripes doubles together with the picture, from 4 of 8 rows to 8 of 16, so the number of
    // phases stays 2.
    EXPECT_EQ(pDouble->Stripes, 8);
    EXPECT_EQ(pDouble->pBmp->SizeY, 16);
    // Together with the first Get this makes three holders of p1. Unshare gives up one of them for
    // the copy, which leaves 2.
    theSpriteStock->Get(u"a.spr", 0, 0);
    theSpriteStock->Get(u"a.spr", 0, 0);
    ZQSPRITEBASE* pCopy = theSpriteStock->Unshare(p1);
    ASSERT_NE(pCopy, p1);
    EXPECT_EQ(theSpriteStock->GetRefs(p1), 2);
    EXPECT_EQ(pCopy->pBmp, p1->pBmp) << "the copy shares the picture";
    EXPECT_EQ(theBmpStock->GetRefs(p1->pBmp), 2);
    EXPECT_EQ(pCopy->Stripes, 4);
    theSpriteStock->Release(pCopy);
    // The copy's base goes away with its last reference and returns the picture reference it held.
    EXPECT_EQ(theBmpStock->GetRefs(p1->pBmp), 1);
}

TEST_F(SPRITESTOCK, PictureFlagsFollowTheDrawingMode)
{
    PutText("dark.spr", "bmp=\"pics/strip.bmp\"\nDefFlags=BLT_DARKEN\n");
    PutText("pixel.spr", "bmp=\"pics/strip.bmp\"\nDefFlags=ALPHA_PIXEL|TRANS_COLOR\n");
    PutText("alpha.spr", "bmp=\"pics/alpha.bmp\"\nDefFlags=ALPHA_PIXEL\n");
    ZQSPRITEBASE* pDark = theSpriteStock->Get(u"dark.spr", 0, 0);
    ASSERT_NE(pDark, nullptr);
    // With BLT_DARKEN the picture is stored under flags 0; had colour correction been added, this
    // lookup would not find it.
    EXPECT_EQ(theBmpStock->Find(u"pics/strip.bmp", 0), 0) << "no colour correction";
    ZQSPRITEBASE* pPixel = theSpriteStock->Get(u"pixel.spr", 0, 0);
    ASSERT_NE(pPixel, nullptr);
    EXPECT_EQ(pPixel->DefFlags, TRANS_COLOR) << "no alpha plane: ALPHA_PIXEL is dropped";
    ZQSPRITEBASE* pAlpha = theSpriteStock->Get(u"alpha.spr", 0, 0);
    ASSERT_NE(pAlpha, nullptr);
    EXPECT_EQ(pAlpha->DefFlags, ALPHA_PIXEL);
}

TEST_F(SPRITESTOCK, BadDefinitionsGiveNoBase)
{
    struct CASE {
        const char* szText;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {"Stripes = 2\n", "no picture"},
        {"bmp = \"../strip.bmp\"\n", "picture outside the data folder"},
        {"bmp = \"/etc/passwd\"\n", "absolute picture name"},
        {"bmp = 5\n", "picture name not a text"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // The same file is rewritten for each case. A failed load must leave no entry in the
        // stock, or the next case would not start from an empty one.
        PutText("bad.spr", c.szText);
        EXPECT_EQ(theSpriteStock->Get(u"bad.spr", 0, 0), nullptr);
        EXPECT_EQ(theSpriteStock->GetCount(), 0);
    }
    PutText("stripes.spr", "bmp = \"pics/strip.bmp\"\nStripes = 100\n");
    ZQSPRITEBASE* pBase = theSpriteStock->Get(u"stripes.spr", 0, 0);
    ASSERT_NE(pBase, nullptr);
    EXPECT_EQ(pBase->Stripes, 0) << "phases taller than the picture are ignored";
    PutText("missing.spr", "bmp = \"pics/none.bmp\"\n");
    // A picture name that is refused gives nullptr, but an acceptable name without a file ends the
    // program with code 1. The check runs in a child process.
    EXPECT_EXIT(theSpriteStock->Get(u"missing.spr", 0, 0), testing::ExitedWithCode(1),
                "Failed to open file");
}

// Values from a file that the blend loops cannot take: an alpha above 32 is no blend factor,
// doubling a huge phase height must not overflow, and a zoom must be one the blitters and
// the sprite rectangles can take.
TEST_F(SPRITESTOCK, ValuesOutOfRangeFallBackToTheirDefaults)
{
    struct CASE {
        const char* szLines;
        DWORD nLoadFlags;
        DWORD nZoom;
        int nAlpha;
        int nStripes;
        const char* szWhy;
    };
    // The limits differ by side: a zoom that is too large is cut to 65536, while 0 and negative
    // ones become 1024. Twice 2,000,000,000 does not fit into a 32-bit int, so that phase height
    // is dropped to 0.
    static const CASE aCases[] = {
        {"DefZoom = 512\nDefAlpha = 0\n", 0, 512, 0, 0, "in range: kept"},
        {"DefAlpha = 33\n", 0, 1024, 32, 0, "alpha above opaque"},
        {"DefAlpha = -1\n", 0, 1024, 32, 0, "negative alpha"},
        {"Stripes = 2000000000\n", LOAD_DOUBLE, 1024, 32, 0, "doubling a huge phase height"},
        {"Stripes = 4\n", LOAD_DOUBLE, 1024, 32, 8, "doubling in range"},
        {"DefZoom = 2000000000\n", 0, 65536, 32, 0, "zoom beyond what the blitters draw"},
        {"DefZoom = -5\n", 0, 1024, 32, 0, "negative zoom"},
        {"DefZoom = 0\n", 0, 1024, 32, 0, "zoom 0 draws nothing"},
        {"DefZoom = 65536\n", 0, 65536, 32, 0, "largest zoom kept"},
    };
    int n = 0;
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // A name of its own for each case makes sure that the stock reads the new text and does
        // not answer with an earlier base.
        std::string sName = "range" + std::to_string(n++) + ".spr";
        PutText(sName, std::string("bmp = \"pics/strip.bmp\"\n") + c.szLines);
        std::u16string sWide(sName.begin(), sName.end());
        ZQSPRITEBASE* pBase = theSpriteStock->Get(sWide.c_str(), c.nLoadFlags, 0);
        ASSERT_NE(pBase, nullptr);
        EXPECT_EQ(pBase->DefZoom, c.nZoom);
        EXPECT_EQ(pBase->DefAlpha, c.nAlpha);
        EXPECT_EQ(pBase->Stripes, c.nStripes);
        theSpriteStock->Release(pBase);
    }
}

TEST_F(SPRITESTOCK, SpriteLoadingAndPrivateCopies)
{
    ZQSPRITE spr;
    // A missing definition is reported with 0, unlike a missing picture inside a definition.
    EXPECT_EQ(spr.Load(u"none.spr", 0, 0), 0);
    EXPECT_EQ(spr.pBase, nullptr);
    ASSERT_EQ(spr.LoadBmpAtA("pics/strip.bmp", 3, 4, 5, TRANS_COLOR, 0, 0), 1);
    // 3 + 4 + 5 = 12.
    EXPECT_EQ(spr.x + spr.y + spr.z, 12);
    EXPECT_EQ(spr.Flags, TRANS_COLOR);
    EXPECT_STREQ(spr.pName, "pics/strip.bmp");
    {
        ZQSPRITE copy(&spr);
        EXPECT_EQ(theSpriteStock->GetRefs(spr.pBase), 2);
        // MakePrivate must separate both levels, base and bitmap. The counts on the original fall
        // back to 1, and a pixel written to the copy must not show up there.
        copy.MakePrivate();
        EXPECT_NE(copy.pBase, spr.pBase);
        EXPECT_NE(copy.pBase->pBmp, spr.pBase->pBmp) << "a picture of its own";
        EXPECT_EQ(theSpriteStock->GetRefs(spr.pBase), 1);
        EXPECT_EQ(theBmpStock->GetRefs(spr.pBase->pBmp), 1);
        copy.pBase->pBmp->SetPixel(0, 0, 1);
        EXPECT_NE(spr.pBase->pBmp->GetPixel(0, 0), 1);
    }
    ZQSPRITE made;
    ASSERT_TRUE(made.Create(5, 3));
    EXPECT_EQ(theBmpStock->GetRefs(made.pBase->pBmp), 1) << "the base holds the only reference";
    EXPECT_EQ(made.SizeX, 5);
}

// A definition whose picture is missing ends the program from inside the load. Where that end
// is caught (the fuzz harnesses catch it and go on), the definition file is closed all the
// same: a thousand caught ends leave no file open.
namespace
{
// A type of its own, so that the catch below takes nothing but the exception from the hook.
struct CAUGHTEND {
};
[[noreturn]] void ThrowAtTheEnd()
{
    // Throwing instead of exiting unwinds the stack through the load, which lets the objects on it
    // release what they hold.
    throw CAUGHTEND();
}
int OpenFiles()
{
    int n = 0;
    DIR* pDir = opendir("/proc/self/fd");
    // Counts the entries "." and ".." and the descriptor of this directory as well. That does no
    // harm, because the result is only compared with another one from the same function.
    while (pDir && readdir(pDir))
        n++;
    if (pDir)
        closedir(pDir);
    return n;
}
} // namespace

TEST_F(SPRITESTOCK, ACaughtFatalEndOfALoadLeavesNoFileOpen)
{
    PutText("lost.spr", "bmp = \"pics/missing.bmp\"\n");
    ZQSetFatalHook(ThrowAtTheEnd);
    const int nBefore = OpenFiles();
    int nCaught = 0;
    for (int i = 0; i < 1000; i++) {
        try {
            theSpriteStock->Get(u"lost.spr", 0, 0);
        } catch (const CAUGHTEND&) {
            nCaught++;
        }
    }
    // Removed before the checks, so that a later fatal end in this process does not throw an
    // exception nobody catches.
    ZQSetFatalHook(nullptr);
    EXPECT_EQ(nCaught, 1000);
    EXPECT_EQ(OpenFiles(), nBefore);
    // The base that was being built when the load ended must not stay behind in the stock.
    EXPECT_EQ(theSpriteStock->GetCount(), 0);
}
