/*
 * Exercises the shared bitmap stock, which hands out reference-counted bitmaps keyed by file name
 * and load flags. The fixture writes two 2 x 2 pictures, and the tests then ask for them by name
 * and judge the stock by pointer identity, reference counts and number of entries. They follow an
 * entry from loading through sharing, unsharing and release, with and without keeping, and on to
 * reloading from a changed file. Bitmap pointers may dangle after a last release, so from then on
 * the tests look at the stock's count instead.
 */
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/base/sprites/zqspritestock.h"
#include "lumora/base/sprites/zqstocks_engine.h"

#include "tests/tools/stocktesting.h"

#include <gtest/gtest.h>

class BMPSTOCK : public STOCKFIXTURE
{
protected:
    // The base set-up runs before the files are written. The two colours differ so that a mixed-up
    // picture would show.
    void SetUp() override
    {
        STOCKFIXTURE::SetUp();
        Put("a.bmp", WriteBmp(Small(0x112233)));
        Put("b.bmp", WriteBmp(Small(0x445566)));
    }
    // aPixels must hold nWidth * nHeight values: 2 * 2 = 4 here. A test that changes the size has
    // to refill the pixels too.
    static BMPPICTURE Small(uint32_t nColor)
    {
        BMPPICTURE bmp;
        bmp.nWidth = 2;
        bmp.nHeight = 2;
        bmp.aPixels.assign(4, nColor);
        return bmp;
    }
};

TEST_F(BMPSTOCK, SameNameAndFlagsShareOneBitmap)
{
    ZQBITMAP* p1 = theBmpStock->Get(u"a.bmp", 0, 0);
    ZQBITMAP* p2 = theBmpStock->Get(u"a.BMP", 0, 0);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1, p2) << "later letters ignore case";
    EXPECT_EQ(theBmpStock->GetRefs(p1), 2);
    // Load flags are part of the key, so this loads the file a second time, doubled from 2 to 4
    // pixels wide.
    ZQBITMAP* p3 = theBmpStock->Get(u"a.bmp", LOAD_DOUBLE, 0);
    EXPECT_NE(p3, p1) << "other load flags, another bitmap";
    EXPECT_EQ(p3->SizeX, 4);
    EXPECT_EQ(theBmpStock->Find(u"A.bmp", 0), -1) << "the first letter compares exactly";
    EXPECT_EQ(theBmpStock->Find(u"a.BMP", 0), 0);
    EXPECT_EQ(theBmpStock->Get(u"missing.bmp", 0, 0), nullptr);
    // The file was written as "a.bmp" and still opens under this name. The entries are now a.bmp
    // plain, a.bmp doubled and A.bmp; the missing file added none, hence 3.
    ZQBITMAP* p4 = theBmpStock->Get(u"A.bmp", 0, 0);
    EXPECT_NE(p4, p1) << "a first letter in another case is another entry";
    EXPECT_EQ(theBmpStock->GetCount(), 3);
}

TEST_F(BMPSTOCK, ReleaseDeletesAtZeroAndUnknownObjectsAtOnce)
{
    ZQBITMAP* p = theBmpStock->Get(u"a.bmp", 0, 0);
    // The count goes 1 (Get), 2 (AddRef), 1, then 0, where the entry disappears.
    theBmpStock->AddRef(p);
    theBmpStock->Release(p);
    EXPECT_EQ(theBmpStock->GetRefs(p), 1);
    theBmpStock->Release(p);
    EXPECT_EQ(theBmpStock->GetCount(), 0);
    theBmpStock->Release(ZQBITMAP::Create(1, 1, false)); // not in the stock: deleted (ASan)
    theBmpStock->Release(nullptr);
}

TEST_F(BMPSTOCK, UnshareGivesCopiesOnlyToSharers)
{
    ZQBITMAP* p = theBmpStock->Get(u"a.bmp", 0, 0);
    theBmpStock->Get(u"a.bmp", 0, 0);
    theBmpStock->Get(u"a.bmp", 0, 0);
    // Three Gets made the count 3. Unshare moves one of those references to the copy, leaving 2 on
    // the original.
    ZQBITMAP* pCopy = theBmpStock->Unshare(p);
    ASSERT_NE(pCopy, p);
    EXPECT_EQ(theBmpStock->GetRefs(p), 2);
    EXPECT_EQ(theBmpStock->GetRefs(pCopy), -1) << "the copy is not registered";
    EXPECT_EQ(pCopy->pData[0], p->pData[0]);
    ZQBITMAP* pFresh = theBmpStock->Get(u"a.bmp", 0, 0);
    EXPECT_NE(pFresh, p) << "the entry lost its name: the file loads afresh";
    // The copy is unregistered, so this one Release deletes it.
    theBmpStock->Release(pCopy);

    ZQBITMAP* pOnly = theBmpStock->Get(u"b.bmp", 0, 0);
    EXPECT_EQ(theBmpStock->Unshare(pOnly), pOnly) << "the only holder keeps the object";
    // Unshare takes the name away from a sole holder as well, otherwise later callers would
    // receive a bitmap its holder means to change.
    EXPECT_NE(theBmpStock->Get(u"b.bmp", 0, 0), pOnly);
}

TEST_F(BMPSTOCK, KeptEntriesWaitForASweep)
{
    theBmpStock->SetKeep(1);
    Put("@c.bmp", WriteBmp(Small(1)));
    ZQBITMAP* pKept = theBmpStock->Get(u"a.bmp", 0, 0);
    ZQBITMAP* pAt = theBmpStock->Get(u"@c.bmp", 0, 0);
    ZQBITMAP* pAnonymous = ZQBITMAP::Create(1, 1, false);
    // A bitmap added without a name cannot be found again by Get, so keeping it at count 0 would
    // gain nothing. The name starting with '@' is likewise dropped at its last release.
    theBmpStock->Add(pAnonymous);
    theBmpStock->Release(pKept);
    theBmpStock->Release(pAt);
    theBmpStock->Release(pAnonymous);
    EXPECT_EQ(theBmpStock->GetCount(), 1) << "only the named entry stays, at count 0";
    EXPECT_EQ(theBmpStock->GetRefs(pKept), 0);
    // Get revives the waiting entry, count 0 to 1, without loading the file again.
    EXPECT_EQ(theBmpStock->Get(u"a.bmp", 0, 0), pKept);
    theBmpStock->Release(pKept);
    // The release above must come first: the sweep is for entries at count 0.
    theBmpStock->Sweep();
    EXPECT_EQ(theBmpStock->GetCount(), 0);
}

TEST_F(BMPSTOCK, TheApplicationsSwitchFreesEntriesAtTheirLastRelease)
{
    // One call sets the switch of both the bitmap and the sprite stock.
    ZQStocksSetKeep(1);
    EXPECT_EQ(theBmpStock->IsKeeping(), 1);
    EXPECT_EQ(theSpriteStock->IsKeeping(), 1);
    theBmpStock->Release(theBmpStock->Get(u"a.bmp", 0, 0));
    EXPECT_EQ(theBmpStock->GetCount(), 1) << "kept for reuse until a sweep";
    // Empties the stock, so the second half starts with a new entry.
    theBmpStock->Sweep();

    ZQStocksSetKeep(0); // what the application's start asks for
    EXPECT_EQ(theBmpStock->IsKeeping(), 0);
    EXPECT_EQ(theSpriteStock->IsKeeping(), 0);
    ZQBITMAP* p = theBmpStock->Get(u"a.bmp", 0, 0);
    theBmpStock->AddRef(p);
    theBmpStock->Release(p);
    EXPECT_EQ(theBmpStock->GetCount(), 1) << "still referenced";
    theBmpStock->Release(p);
    EXPECT_EQ(theBmpStock->GetCount(), 0) << "the last release removes the entry at once";
}

TEST_F(BMPSTOCK, PicturesAreChosenByTheirFirstBytes)
{
    RLPICTURE rl;
    rl.nWidth = 2;
    rl.nHeight = 1;
    // The row's first value, 1, selects the second colour, so pixel (0, 0) reads back as 0x1234.
    rl.aColors = {0, 0x1234};
    rl.aRows = {{1, 0}};
    Put("s.rl", WriteRl(rl));
    // The name says bitmap but the bytes do not, and the bytes decide.
    Put("junk.bmp", BYTES{'G', 'I', 'F', '8', '9'});
    Put("empty.bmp", BYTES{});
    // These are the JPEG start and end markers with nothing between them: recognized as a JPEG,
    // yet impossible to decode.
    Put("j.jpg", BYTES{0xFF, 0xD8, 0xFF, 0xD9});
    ZQBITMAP* pRl = theBmpStock->Get(u"s.rl", 0, 0);
    ASSERT_NE(pRl, nullptr);
    EXPECT_TRUE(pRl->IsRunLength());
    EXPECT_EQ(pRl->GetPixel(0, 0), 0x1234);
    EXPECT_EQ(theBmpStock->Get(u"junk.bmp", 0, 0), nullptr) << "unknown first bytes";
    EXPECT_EQ(theBmpStock->Get(u"empty.bmp", 0, 0), nullptr);
    EXPECT_EQ(theBmpStock->Get(u"j.jpg", 0, 0), nullptr) << "a JPEG without picture";
    EXPECT_EQ(theBmpStock->GetCount(), 1);
}

TEST_F(BMPSTOCK, MissingFileWithFatalFlagEndsTheProgram)
{
    // The last argument makes a missing file fatal; with 0 the same call returns null. EXPECT_EXIT
    // runs it in a child process, so this one lives on.
    EXPECT_EXIT(theBmpStock->Get(u"missing.bmp", 0, 1), testing::ExitedWithCode(1),
                "Failed to open file");
}

TEST_F(BMPSTOCK, ReloadSwapsOnlyPicturesOfTheSameSizeAndKind)
{
    ZQBITMAP* pA = theBmpStock->Get(u"a.bmp", 0, 0);
    ZQBITMAP* pB = theBmpStock->Get(u"b.bmp", 0, 0);
    // Has no file to reload from, so it must be passed over and not counted.
    ZQBITMAP* pAnonymous = ZQBITMAP::Create(1, 1, false);
    theBmpStock->Add(pAnonymous);
    Put("a.bmp", WriteBmp(Small(0xFFFFFF)));
    BMPPICTURE big = Small(0xFFFFFF);
    // 4 * 2 = 8 pixels, a valid picture that differs from the loaded one in width alone.
    big.nWidth = 4;
    big.aPixels.assign(8, 0xFFFFFF);
    Put("b.bmp", WriteBmp(big));
    // The result counts swapped pictures: a.bmp is, b.bmp is not.
    EXPECT_EQ(theBmpStock->ReloadAll(), 1);
    EXPECT_EQ(pA->pData[0], 0xFFFF) << "same size: new pixels in the same bitmap";
    EXPECT_EQ(pB->SizeX, 2) << "another size: the old picture stays whole";
    EXPECT_EQ(pB->pData[3], ZQConvertColor(0x800, 0x44, 0x55, 0x66));
    // The first bytes pass as a bitmap, but the header ends there. With b.bmp still the wrong
    // size, nothing is swapped.
    Put("a.bmp", BYTES{'B', 'M'});
    EXPECT_EQ(theBmpStock->ReloadAll(), 0);
    EXPECT_EQ(pA->pData[0], 0xFFFF) << "a damaged file keeps the old pixels";
}
