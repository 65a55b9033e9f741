// A whole screen of the graphics core, drawn headless the way the program draws a frame and
// written with the screenshot key F8, compared with a golden picture kept beside this test.
// The golden is this program's own output, checked once by eye; the probe pixels below say
// what it must show. To write it anew: ZQ_WRITE_GOLDEN=1.
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqfont.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/layers/2dsprite/zqlayer_sprites.h"
#include "lumora/modules/layers/fade/zqlayer_fade.h"
#include "lumora/modules/layers/zqlayer_solid.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "tests/tools/blittesting.h"
#include "tests/tools/picturewriters.h"
#include "tests/tools/stocktesting.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>

// At 160 pixels a BMP row is 480 bytes, a multiple of four, so rows carry no padding. The file
// size check and the byte-to-pixel sum at the end of the test both rely on that.
static const int SCREEN_W = 160, SCREEN_H = 160;
// Red 5, green 10, blue 5 in 5-6-5: dark, but not black, so the fade to black still changes it.
static const ZQPIXEL BACKGROUND = 0x2945;
static const char* const GOLDEN =
    ZQ_SOURCE_DIR "/tests/lumora/modules/layers/golden/testscreen.bmp";

// A file that cannot be opened gives an empty string, which is how the test notices a missing
// golden.
static std::string ReadAll(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The screenshot files in a folder.
static std::vector<std::string> Screenshots(const std::string& sFolder)
{
    std::vector<std::string> a;
    // A folder that cannot be opened gives a null handle; the loop is then skipped and the list
    // stays empty.
    DIR* pDir = opendir(sFolder.c_str());
    while (pDir) {
        dirent* pEntry = readdir(pDir);
        if (!pEntry)
            break;
        std::string sName = pEntry->d_name;
        // Searching backwards from position 0 can match only at the start of the name, so this is
        // a prefix test.
        if (sName.rfind("zqscreen_", 0) == 0)
            a.push_back(sFolder + "/" + sName);
    }
    if (pDir)
        closedir(pDir);
    return a;
}

// Gives up ownership with release(), so the caller has to hand the sprite on; Build passes it to
// the sprite layer.
static ZQSPRITE* Square(int nSize, ZQPIXEL nColor, DWORD nFlags)
{
    ZQBITMAP* pBmp = ZQBITMAP::Create(nSize, nSize, false);
    std::fill(pBmp->pData, pBmp->pData + nSize * nSize, nColor);
    return MakeSprite(pBmp, nFlags, 0, 0).release();
}

// A 16 x 16 picture with a gradient, a frame and transparent corners.
static ZQSPRITE* Pattern(DWORD nFlags)
{
    ZQBITMAP* pBmp = ZQBITMAP::Create(16, 16, false);
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            // All three channels stay in range: red reaches 30, green falls from 63 to 3, blue
            // from 31 to 16. Pixel (8, 8) is Rgb(16, 31, 23), the colour probed at the turned
            // sprite's centre.
            ZQPIXEL p = Rgb(x * 2, 63 - y * 4, 31 - x);
            if (x == 0 || y == 0 || x == 15 || y == 15)
                p = 0xFFFF;
            // Comes after the frame so that the key colour wins over the white edge: six pixels at
            // the upper left, from (0, 0) to (2, 0) and (0, 2).
            if (x + y < 3)
                p = ZQ_KEY_COLOR;
            pBmp->pData[y * 16 + x] = p;
        }
    }
    return MakeSprite(pBmp, nFlags | TRANS_COLOR, 0, 0).release();
}

class TESTSCREEN : public STOCKFIXTURE
{
protected:
    // The font files must be in place before Build asks for the font.
    void SetUp() override
    {
        STOCKFIXTURE::SetUp();
        PutFontFiles();
        ASSERT_TRUE(display.Create(1, SCREEN_W, SCREEN_H));
        pScreen = new ZQSCREEN(&display, "test");
        theScreen = pScreen;
    }
    void TearDown() override
    {
        // Cleared before the delete so that the global never points at a destroyed screen.
        theScreen = nullptr;
        delete pScreen; // the layers and sprites go back to the stocks while they exist
        STOCKFIXTURE::TearDown();
    }
    // A two-glyph font: 'A' four columns wide and 'B' two, white ink on magenta.
    void PutFontFiles()
    {
        BMPPICTURE bmp;
        bmp.nWidth = 8;
        bmp.nHeight = 7;
        const char* aRows[7] = {"M...M..M", "....M..M", ".M..M.MM", "....M..M",
                                ".M..M.MM", ".M..M..M", ".M..M..M"};
        // Rows go in from top to bottom, giving 8 * 7 = 56 pixels to match the width and height
        // set above.
        for (const char* szRow : aRows) {
            for (int x = 0; x < 8; x++)
                bmp.aPixels.push_back(szRow[x] == 'M' ? 0xFF00FF : 0xFFFFFF);
        }
        Put("fonts/test.bmp", WriteBmp(bmp));
        PutText("fonts/test.spr", "bmp = \"fonts/test.bmp\"\n");
        PutText("fonts/test.chr", "AB");
        PutText("fonts/test.fnt", "Sprite = \"fonts/test.spr\"\nChars = \"fonts/test.chr\"\n"
                                  "Mode = MAGENTA\nCharDist = 1\n");
    }
    void Build();

    ZQDISPLAY display;
    ZQSCREEN* pScreen = nullptr;
};

// Stacks three layers in one full window: the solid background at depth 0, the sprites at 10 and
// the fade at 20. Positions are chosen so that each probe pixel of the test shows one effect;
// moving a sprite means moving its probe and writing a new golden.
void TESTSCREEN::Build()
{
    ZQWINDOW* pWindow = pScreen->CreateFullWindow();
    ZQSOLIDLAYER* pSolid = new ZQSOLIDLAYER;
    pSolid->SetColor(BACKGROUND);
    pWindow->AddLayerFull(pSolid, 0);

    ZQSPRITELAYER* pSprites = new ZQSPRITELAYER;
    pWindow->AddLayerFull(pSprites, 10);
    pSprites->AddSprite(Square(24, 0xF800, 0), 10, 10, 1, 0, 0, 0);
    pSprites->AddSprite(Square(24, 0x07E0, 0), 20, 20, 2, 0, 0, 0);
    pSprites->AddSprite(Square(24, 0x001F, 0), 30, 30, -1, 0, 0, 0); // on top of all
    ZQSPRITE* pHalf = Square(20, 0xFFFF, ALPHA_LAYER);
    // Half of the alpha scale of 32. The square covers x 40 to 59 and y 0 to 19, clear of the
    // coloured squares, so it blends with the background alone.
    pHalf->nAlpha = 16;
    pSprites->AddSprite(pHalf, 40, 0, 3, 0, 0, 0);

    ZQSPRITE* pZoomed = Pattern(RZ_ZOOMED);
    // A zoom of 1024 is life size: 1536 draws the 16 pixels 24 wide, 2048 below draws them 32 wide
    // and 1280 makes them 20.
    pZoomed->nZoom = 1536;
    pSprites->AddSprite(pZoomed, 90, 10, 5, 0, 0, 0);
    ZQSPRITE* pSmooth = Pattern(RZ_HQZOOMED);
    pSmooth->nZoom = 2048;
    pSprites->AddSprite(pSmooth, 120, 40, 5, 0, 0, 0);
    ZQSPRITE* pTurned = Pattern(RZ_ROTOZOOMED);
    // The angle carries sixteen fraction bits. A turned sprite is placed by its centre, so (40,
    // 90) is where source pixel (8, 8) is expected.
    pTurned->nRotate = 30 * 65536;
    pTurned->nZoom = 1280;
    pSprites->AddSprite(pTurned, 40, 90, 5, 0, 0, 0);

    ZQFONT* pFont = ZQGetFont("test", nullptr, 0);
    char16_t aText[] = u"AB BA\nBAAB";
    // The colour has red in its lowest byte: 0x00FFFF is full red and green without blue, which
    // arrives in the frame as yellow, 0xFFE0.
    ZQSPRITE* pText =
        pFont->Render(aText, 200, 1, 0x00FFFF, FONT_OUTLINE_BLACK, FONT_ALIGN_CENTER, 1, 0);
    pText->Flags |= TRANS_COLOR;
    pSprites->AddSprite(pText, 80, 80, 6, 0, 0, 0);
    // The rendered text is a sprite of its own and is drawn after the font has been given back.
    ZQReleaseFont(pFont);

    ZQFADELAYER* pFade = new ZQFADELAYER;
    // Covers only rows 120 to 159, so the probes higher up see unfaded colours.
    pWindow->AddLayer(pFade, 0, 120, SCREEN_W, 40, 20);
    pFade->SetValue(16);
}

TEST_F(TESTSCREEN, FrameWrittenWithF8MatchesTheGolden)
{
    Build();
    // F8 as the user presses it, then one frame as the engine clock draws it.
    ZQMainWndProc(nullptr, WM_SETFOCUS, 0, 0);
    // The key press leaves a request pending; the picture is expected once the next frame has been
    // drawn.
    ZQMainWndProc(nullptr, WM_KEYDOWN, VK_F8, 0);
    EXPECT_EQ(bScreenshotRequested, 1);
    ZQUpdateScreen();
    std::vector<std::string> aShots = Screenshots(sFolder);
    // Fatal on failure, because aShots[0] is read further down.
    ASSERT_EQ(aShots.size(), 1u);

    // Probe pixels of the frame itself.
    auto At = [&](int x, int y) { return display.pFrameBuffer[y * SCREEN_W + x]; };
    EXPECT_EQ(At(5, 5), BACKGROUND);
    EXPECT_EQ(At(15, 15), 0xF800) << "red alone";
    EXPECT_EQ(At(25, 25), 0x07E0) << "green (z 2) over red (z 1)";
    EXPECT_EQ(At(35, 35), 0x001F) << "blue (z -1) over every other depth";
    EXPECT_EQ(At(50, 5), ZQBlend(0xFFFF, BACKGROUND, 16)) << "white at alpha 16";
    // Column 113 is the last of the 24 and maps back to source column 23 / 1.5 = 15, the white
    // frame. The next column must be background again.
    EXPECT_EQ(At(90 + 23, 20), 0xFFFF) << "16 pixels at zoom 1536: 24 wide";
    EXPECT_EQ(At(90 + 24, 20), BACKGROUND);
    EXPECT_EQ(At(90, 10), BACKGROUND) << "transparent corner";
    EXPECT_EQ(At(40, 90), Rgb(16, 63 - 32, 31 - 8)) << "the turned sprite's centre";
    EXPECT_EQ(At(5, 150), ZQBlend(0, BACKGROUND, 16)) << "fade to black at alpha 16";
    // Yellow pixels are counted over the text's area rather than probed one by one, so the check
    // does not depend on the exact glyph positions.
    int nYellow = 0;
    for (int y = 80; y < 110; y++) {
        for (int x = 80; x < 120; x++)
            nYellow += At(x, y) == 0xFFE0;
    }
    EXPECT_GT(nYellow, 20) << "the text in yellow";

    std::string sShot = ReadAll(aShots[0]);
    EXPECT_EQ(sShot.size(), 54u + SCREEN_W * SCREEN_H * 3);
    // The probes above are non-fatal, so a failed one is reported but does not keep the golden
    // from being written. The skip then leaves the test before the comparison.
    if (getenv("ZQ_WRITE_GOLDEN")) {
        std::ofstream(GOLDEN, std::ios::binary) << sShot;
        GTEST_SKIP() << "golden written";
    }
    std::string sGolden = ReadAll(GOLDEN);
    ASSERT_FALSE(sGolden.empty()) << "no golden picture at " << GOLDEN;
    if (sShot != sGolden) {
        // Finds the first differing byte; if one file is a prefix of the other, n stops at the
        // shorter one's end.
        size_t n = 0;
        while (n < sShot.size() && n < sGolden.size() && sShot[n] == sGolden[n])
            n++;
        // Turns the byte offset into a pixel after the 54 header bytes. BMP rows run from the
        // bottom up: byte 534 gives pixel 160, reported as (0, 158). A difference in the header is
        // reported as pixel 0.
        size_t nPixel = n < 54 ? 0 : (n - 54) / 3;
        ADD_FAILURE() << "differs from the golden at byte " << n << " (pixel " << nPixel % SCREEN_W
                      << ", " << SCREEN_H - 1 - nPixel / SCREEN_W << "); the frame is "
                      << aShots[0];
    }
}
