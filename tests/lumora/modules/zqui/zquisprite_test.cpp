/*
 * Checks how a sprite name becomes a picture path and a phase count, and how a sprite loads,
 * unloads and shares its picture. The fixture sets the folder ui/, no theme and a host that
 * answers the question about double resolution from a test flag. Tests put picture bytes into the
 * stock under the path the name leads to, construct the sprite and then call Load, which reads the
 * picture. Host and theme are global settings, so TearDown resets them.
 */
#include "lumora/modules/zqui/zquisprite.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "tests/tools/stocktesting.h"

#include <gtest/gtest.h>

// The host takes a plain function pointer, so the answer has to live at file level; SetUp sets it
// back to 0 for each test.
static int bDoubleMode = 0;
static int IsDoubleForTest()
{
    return bDoubleMode;
}

// A w x h 24-bit picture whose rows are coloured by row index, so phases can be told apart.
static BYTES RowPicture(int w, int h)
{
    BMPPICTURE bmp;
    bmp.nWidth = w;
    bmp.nHeight = h;
    // The row goes into bits 16 to 23 as y * 8, so up to 32 rows differ: row 31 gives 248, and row
    // 32 would leave the byte.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            bmp.aPixels.push_back(uint32_t(y * 8) << 16);
    return WriteBmp(bmp);
}

class ZQUISPRITETEST : public STOCKFIXTURE
{
protected:
    void SetUp() override
    {
        STOCKFIXTURE::SetUp();
        SetUiFolder("ui/");
        SetUiTheme("");
        bDoubleMode = 0;
        ZQUIHOST host{};
        host.pfnIsDoubleResolution = IsDoubleForTest;
        ZQUISetHost(&host);
    }
    void TearDown() override
    {
        ZQUISetHost(nullptr);
        SetUiTheme("");
        STOCKFIXTURE::TearDown();
    }
};

TEST(ZQUISPRITE, PicturePathFromName)
{
    struct CASE {
        const char* szTheme;
        const char* szName;
        const char* szPath;
        int nPhases;
    };
    // The theme becomes a folder for plain and "$" names, not for "&"; without one, "$" leaves an
    // empty part, hence the double slash. A name with no "#" gives 0 phases, while "#0" and "#-3"
    // are raised to 1.
    const CASE aCases[] = {
        {"", "icons/arrow.bmp", "icons/arrow.bmp", 0},
        {"", "icons\\arrow.bmp", "icons\\arrow.bmp", 0},
        {"", "$arrow.bmp", "uicommon//arrow.bmp", 0},
        {"night", "$arrow.bmp", "uicommon/night/arrow.bmp", 0},
        {"", "&flag.bmp", "ui/langspec/flag.bmp", 0},
        {"night", "&flag.bmp", "ui/langspec/flag.bmp", 0},
        {"", "arrow.bmp", "ui/arrow.bmp", 0},
        {"night", "arrow.bmp", "ui/night/arrow.bmp", 0},
        {"", "digits.bmp#10", "ui/digits.bmp", 10},
        {"", "digits.bmp#0", "ui/digits.bmp", 1},
        {"", "digits.bmp#-3", "ui/digits.bmp", 1},
        {"", "arrow.spr", "ui/arrow.spr", 0},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szTheme) + " " + c.szName);
        SetUiTheme(c.szTheme);
        int nPhases = -5;
        EXPECT_EQ(ZQUIPicturePath(c.szName, &nPhases), c.szPath);
        EXPECT_EQ(nPhases, c.nPhases);
    }
    SetUiTheme("");
}

TEST_F(ZQUISPRITETEST, PhasesFromTheNameCutThePicture)
{
    Put("ui/digits.bmp", RowPicture(4, 20));
    ZQUISPRITE spr("digits.bmp#10");
    EXPECT_FALSE(spr.IsLoaded());
    ASSERT_TRUE(spr.Load());
    EXPECT_TRUE(spr.IsLoaded());
    EXPECT_EQ(spr.nPhaseCount, 10);
    EXPECT_EQ(spr.GetPhaseCount(), 10);
    EXPECT_EQ(spr.SizeX, 4);
    EXPECT_EQ(spr.SizeY, 2);
    EXPECT_EQ(spr.nPhase, 0);

    ZQUISPRITE one("digits.bmp#0");
    ASSERT_TRUE(one.Load());
    EXPECT_EQ(one.nPhaseCount, 1);
    EXPECT_EQ(one.SizeY, 20);
}

TEST_F(ZQUISPRITETEST, UnloadAndLoadKeepPhaseAndForcedSize)
{
    Put("ui/digits.bmp", RowPicture(4, 20));
    ZQUISPRITE spr("digits.bmp#10");
    ASSERT_TRUE(spr.Load());
    spr.SetPhase(7);
    spr.nForcedWidth = 3;
    spr.ApplyPhases();
    EXPECT_EQ(spr.SizeX, 3);
    spr.Unload();
    EXPECT_FALSE(spr.IsLoaded());
    EXPECT_EQ(spr.pBase, nullptr);
    ASSERT_TRUE(spr.Load());
    EXPECT_EQ(spr.nPhase, 7);
    // The offset counts pixels of the picture: phase 7 times 2 rows times the picture's width of
    // 4, 56 in all; the forced width of 3 does not enter.
    EXPECT_EQ(spr.nPhaseOffset, 7 * 2 * 4);
    EXPECT_EQ(spr.SizeX, 3);
    EXPECT_EQ(spr.SizeY, 2);
    // Load of a loaded sprite changes nothing.
    ASSERT_TRUE(spr.Load());
    EXPECT_EQ(spr.nPhase, 7);
}

TEST_F(ZQUISPRITETEST, CopyIsLoadedAndNeverUnloaded)
{
    Put("ui/logo.bmp", RowPicture(6, 6));
    ZQUISPRITE named("logo.bmp");
    ASSERT_TRUE(named.Load());
    // The copy shares pBase with named, so its Unload does nothing. Declared later, it is also
    // destroyed before the sprite it shares with.
    ZQUISPRITE copy(&named);
    EXPECT_TRUE(copy.IsLoaded());
    EXPECT_EQ(copy.pBase, named.pBase);
    EXPECT_EQ(copy.nSavedPhase, 0);
    EXPECT_EQ(copy.nForcedWidth, -1);
    EXPECT_EQ(copy.nForcedHeight, -1);
    copy.Unload();
    EXPECT_TRUE(copy.IsLoaded());
    EXPECT_NE(copy.pBase, nullptr);
}

TEST_F(ZQUISPRITETEST, DoubleResolutionPrefersVgaThenDoubles)
{
    Put("ui/arrow.bmp", RowPicture(5, 4));
    // sharp.bmp exists in both places with different sizes: 7 x 9 shows that the vga picture wins
    // and is not doubled. arrow.bmp has no vga picture, so its 5 x 4 becomes 10 x 8.
    Put("vga/ui/sharp.bmp", RowPicture(7, 9));
    Put("ui/sharp.bmp", RowPicture(5, 4));
    bDoubleMode = 1;
    ZQUISPRITE vga("sharp.bmp");
    ASSERT_TRUE(vga.Load());
    EXPECT_EQ(vga.SizeX, 7);
    EXPECT_EQ(vga.SizeY, 9);
    ZQUISPRITE doubled("arrow.bmp");
    ASSERT_TRUE(doubled.Load());
    EXPECT_EQ(doubled.SizeX, 10);
    EXPECT_EQ(doubled.SizeY, 8);
}

TEST_F(ZQUISPRITETEST, PerPixelAlphaPictureBlendsByItsPlane)
{
    BMPPICTURE bmp;
    bmp.nWidth = 2;
    bmp.nHeight = 2;
    bmp.nBits = 32;
    bmp.aPixels = {0x80FF0000, 0xFF00FF00, 0x000000FF, 0xFFFFFFFF};
    Put("ui/glass.bmp", WriteBmp(bmp));
    Put("ui/plain.bmp", RowPicture(2, 2));
    ZQUISPRITE glass("glass.bmp");
    ASSERT_TRUE(glass.Load());
    EXPECT_TRUE(glass.Flags & ALPHA_PIXEL);
    ZQUISPRITE plain("plain.bmp");
    ASSERT_TRUE(plain.Load());
    EXPECT_FALSE(plain.Flags & ALPHA_PIXEL);
}

TEST_F(ZQUISPRITETEST, MissingOrEscapingPictureEndsTheProgram)
{
    const char* aNames[] = {"absent.bmp", "../outside.bmp", "/etc/passwd.bmp", "$../../x.bmp",
                            "icons/../../x.bmp"};
    // Each name runs in a child process, so the loop goes on after the exit. The first is absent;
    // the others climb out by ".." or start at the root, and end with the same message.
    for (const char* szName : aNames) {
        SCOPED_TRACE(szName);
        EXPECT_EXIT(
            {
                ZQUISPRITE spr(szName);
                spr.Load();
            },
            testing::ExitedWithCode(1), "Failed to open file");
    }
}

#ifdef ZQ_UI_PICTURES_DIR
// The start screen's drawn pictures load as the skin names them.
TEST_F(ZQUISPRITETEST, DrawnStartScreenPictures)
{
    Put("ui/button.bmp", ReadBytes(ZQ_UI_PICTURES_DIR "/button.bmp"));
    Put("ui/logo.bmp", ReadBytes(ZQ_UI_PICTURES_DIR "/logo.bmp"));
    ZQUISPRITE button("button.bmp#3");
    ASSERT_TRUE(button.Load());
    EXPECT_EQ(button.GetPhaseCount(), 3);
    EXPECT_EQ(button.SizeY * 3, button.pBase->pBmp->SizeY);
    // Up, down and disabled differ in the middle of the face.
    ZQBITMAP* pBmp = button.pBase->pBmp;
    // The phases lie one below the other, so the same spot of the face is h rows further down in
    // each: h / 4, h + h / 4 and 2 * h + h / 4.
    int xm = pBmp->SizeX / 2, h = button.SizeY;
    ZQPIXEL up = pBmp->GetPixel(xm, h / 4), down = pBmp->GetPixel(xm, h + h / 4);
    ZQPIXEL off = pBmp->GetPixel(xm, 2 * h + h / 4);
    EXPECT_NE(up, down);
    EXPECT_NE(up, off);
    EXPECT_NE(down, off);

    ZQUISPRITE logo("logo.bmp");
    ASSERT_TRUE(logo.Load());
    pBmp = logo.pBase->pBmp;
    EXPECT_EQ(pBmp->GetPixel(0, 0), ZQPIXEL(0xF81F));
    EXPECT_EQ(pBmp->GetPixel(pBmp->SizeX - 1, pBmp->SizeY - 1), ZQPIXEL(0xF81F));
    EXPECT_NE(pBmp->GetPixel(pBmp->SizeX / 2, pBmp->SizeY / 2), ZQPIXEL(0xF81F));
}
#endif
