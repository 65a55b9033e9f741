/*
 * Drives the display from creation to screenshot and compares what comes out byte by byte: the
 * frame buffer, the BMP files, the window's pixels and the screenshot names. The BMP tests write a
 * file, read it back and check it against offsets and sizes worked out by hand. The display mode,
 * the screenshot format, the request flags and the program folder outlive a single display object,
 * so tests that change the format, the flags or the folder put them back. The screenshot fixture
 * depends on this: it looks for files under the default name format.
 */
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "tests/tools/testmainwindow.h"

#include "tests/tools/zipwriter.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Puts four bytes together with the lowest first, whatever the byte order of the machine: 36 84 03
// 00 in hex gives 0x38436, which is 230454. The index is not checked, so the caller must know that
// n + 3 lies inside the data.
static DWORD U32(const std::vector<BYTE>& a, size_t n)
{
    return DWORD(a[n]) | DWORD(a[n + 1]) << 8 | DWORD(a[n + 2]) << 16 | DWORD(a[n + 3]) << 24;
}

static WORD U16(const std::vector<BYTE>& a, size_t n)
{
    return WORD(a[n] | a[n + 1] << 8);
}

// The folder is made on the first call and shared by all later ones in the process, so only the
// file name keeps two tests apart. The file itself is not created.
static std::string TempPath(const char* szName)
{
    static const std::string sFolder = ZQMakeTempDir("display");
    return sFolder + "/" + szName;
}

// Widens each char to one UTF-16 unit, which is right only for ASCII paths.
static std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

struct BMPSIZECASE {
    int nWidth, nHeight;
    DWORD nFileSize, nImageSize;
    const char* szWhy;
};

TEST(ZQDISPLAYBMP, HeaderAndSizes)
{
    // Rows are three bytes a pixel, rounded up to a multiple of four, and 54 header bytes come
    // before them. 240 pixels make 720 bytes, which need no padding: 720 * 320 = 230400, plus 54
    // is 230454. 175 pixels make 525 bytes, rounded up to 528.
    static const BMPSIZECASE aCases[] = {
        {240, 320, 230454, 230400, "portrait device screen"},
        {320, 240, 230454, 230400, "landscape: same bytes, swapped sizes"},
        {175, 2, 54 + 2 * 528, 2 * 528, "525 pixel bytes padded by 3"},
        {1, 1, 58, 4, "one pixel padded to four bytes"},
    };
    for (const BMPSIZECASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQDISPLAY display;
        ASSERT_EQ(display.Create(1, c.nWidth, c.nHeight), 1);
        std::string sPath = TempPath("size.bmp");
        ASSERT_EQ(ZQDisplayWriteBmp(&display, Wide(sPath).c_str()), 1);
        std::vector<BYTE> a = ReadTestFile(sPath);
        // Removed before the checks, so that a failing one leaves no file behind.
        remove(sPath.c_str());
        // Must stay fatal and come first: the header reads below index the data without a bounds
        // check.
        ASSERT_EQ(a.size(), c.nFileSize);
        EXPECT_EQ(a[0], 'B');
        EXPECT_EQ(a[1], 'M');
        EXPECT_EQ(U32(a, 2), c.nFileSize);
        EXPECT_EQ(U32(a, 6), 0u);
        // The pixels start after the 14-byte file header and the 40-byte info header.
        EXPECT_EQ(U32(a, 10), 54u);
        EXPECT_EQ(U32(a, 14), 40u);
        EXPECT_EQ(U32(a, 18), DWORD(c.nWidth));
        // A positive height is what tells a BMP reader that the rows are stored bottom-up.
        EXPECT_EQ(U32(a, 22), DWORD(c.nHeight));
        EXPECT_EQ(U16(a, 26), 1);
        EXPECT_EQ(U16(a, 28), 24);
        EXPECT_EQ(U32(a, 30), 0u);
        EXPECT_EQ(U32(a, 34), c.nImageSize);
        // The resolution in pixels per metre: 200 dots per inch is 200 / 0.0254, about 7874.
        EXPECT_EQ(U32(a, 38), 7874u);
        EXPECT_EQ(U32(a, 42), 7874u);
        EXPECT_EQ(U32(a, 46), 0u);
        EXPECT_EQ(U32(a, 50), 0u);
    }
}

// A 16-bit pixel with five bits of red, six of green and five of blue, and the three bytes
// expected for it in file order.
struct COLOURCASE {
    ZQPIXEL c;
    BYTE b, g, r;
    const char* szWhy;
};

TEST(ZQDISPLAYBMP, PixelsAreBottomUpBlueGreenRedWithPadding)
{
    // Each channel is scaled to 0..255 and rounded down. Green 32 gives 32 * 255 / 63 = 129, where
    // repeating the top bits would give 130, so this row tells the two methods apart. In 0x0821
    // each channel is 1: 255 / 31 gives 8 and 255 / 63 gives 4.
    static const COLOURCASE aCases[] = {
        {0xFFFF, 255, 255, 255, "white"},        {0xF800, 0, 0, 255, "pure red"},
        {0x0400, 0, 129, 0, "green 32 of 63"},   {0x001F, 255, 0, 0, "pure blue"},
        {0x0821, 8, 4, 8, "lowest bit of each"}, {0x0000, 0, 0, 0, "black"},
    };
    const int nWidth = 175, nHeight = int(sizeof(aCases) / sizeof(aCases[0]));
    ZQDISPLAY display;
    ASSERT_EQ(display.Create(1, nWidth, nHeight), 1);
    // Row y carries the colour of case y in its first pixel and black elsewhere, so a colour that
    // spills into its neighbour shows up.
    for (int y = 0; y < nHeight; y++) {
        for (int x = 0; x < nWidth; x++)
            display.pFrameBuffer[y * nWidth + x] = x == 0 ? aCases[y].c : 0x0000;
    }
    std::string sPath = TempPath("colours.bmp");
    ASSERT_EQ(ZQDisplayWriteBmp(&display, Wide(sPath).c_str()), 1);
    std::vector<BYTE> a = ReadTestFile(sPath);
    remove(sPath.c_str());
    const size_t nRowSize = 528;
    ASSERT_EQ(a.size(), 54 + nRowSize * nHeight);
    for (int y = 0; y < nHeight; y++) {
        SCOPED_TRACE(aCases[y].szWhy);
        // With six rows, case 0 is the last row of the file, at 54 + 528 * 5 = 2694.
        size_t nRow = 54 + nRowSize * size_t(nHeight - 1 - y); // bottom-up
        EXPECT_EQ(a[nRow + 0], aCases[y].b);
        EXPECT_EQ(a[nRow + 1], aCases[y].g);
        EXPECT_EQ(a[nRow + 2], aCases[y].r);
        // This is already the blue byte of the second pixel, which is black.
        EXPECT_EQ(a[nRow + 3], 0);
        for (size_t i = 525; i < nRowSize; i++)
            EXPECT_EQ(a[nRow + i], 0) << "pad byte " << i;
    }
}

TEST(ZQDISPLAYBMP, UncreatableFileWritesNothing)
{
    ZQDISPLAY display;
    ASSERT_EQ(display.Create(1, 4, 4), 1);
    EXPECT_EQ(ZQDisplayWriteBmp(&display, u"/nonexistent-folder/x.bmp"), 0);
}

TEST(ZQDISPLAY, CreateGivesABlackTopDownBuffer)
{
    ZQDISPLAY display;
    ASSERT_EQ(display.Create(2, 320, 240), 1);
    EXPECT_EQ(nDisplayMode, 2);
    EXPECT_EQ(display.nBitsPerPixel, 16);
    EXPECT_EQ(display.nPixelStep, 2);
    EXPECT_EQ(display.nRowStep, 640);
    EXPECT_EQ(display.GetFirstPixel(), display.pFrameBuffer);
    // Fatal, so that a buffer that is not cleared reports one failure instead of thousands.
    for (int i = 0; i < 320 * 240; i++)
        ASSERT_EQ(display.pFrameBuffer[i], 0);
}

TEST(ZQDISPLAY, CreateSizesTheMainWindow)
{
    // The window has to exist before Create, which gives the main window the size of the display.
    TESTMAINWINDOW window;
    ZQDISPLAY display;
    ASSERT_EQ(display.Create(1, 240, 320), 1);
    int nWidth = 0, nHeight = 0;
    ZQOSGetClientSize(window.hWnd, &nWidth, &nHeight);
    EXPECT_EQ(nWidth, 240);
    EXPECT_EQ(nHeight, 320);
}

TEST(ZQDISPLAY, PresentCopiesOnlyTheGridsRectanglesAndClearsIt)
{
    TESTMAINWINDOW window;
    ZQDISPLAY display;
    ASSERT_EQ(display.Create(1, 240, 320), 1);
    for (int i = 0; i < 240 * 320; i++)
        display.pFrameBuffer[i] = 0x1234;
    ZQDIRTYGRID grid;
    grid.Init(ZQRECT{0, 0, 240, 320});
    grid.Mark(ZQRECT{16, 20, 23, 29}); // cell (2, 2): 16..24 x 20..30
    display.Present(&grid, window.hWnd);
    EXPECT_TRUE(grid.IsEmpty());
    // The pointer is read again after the second Present, so the window has to keep its pixels in
    // the same place.
    const ZQPIXEL* pShown = window.Presented();
    ASSERT_NE(pShown, nullptr);
    for (int y = 0; y < 320; y++) {
        for (int x = 0; x < 240; x++) {
            bool bInside = x >= 16 && x < 24 && y >= 20 && y < 30;
            ASSERT_EQ(pShown[y * 240 + x], bInside ? 0x1234 : 0) << x << "," << y;
        }
    }
    display.Present(nullptr, window.hWnd); // no grid: everything
    EXPECT_EQ(pShown[0], 0x1234);
    EXPECT_EQ(pShown[240 * 320 - 1], 0x1234);
}

TEST(ZQDISPLAY, ScreenshotFormatNeedsExactlyOneIntegerConversion)
{
    struct CASE {
        const char16_t* szFormat;
        int bAccepted;
    } aCases[] = {
        {u"\\zqscreen_%05d.bmp", 1},
        {u"shot%d.bmp", 1},
        {u"shot%x.bmp", 1},
        {u"shot.bmp", 0},
        {u"%d%d.bmp", 0},
        {u"%s.bmp", 0},
        {u"100%%_%d.bmp", 0},
        {u"%ld.bmp", 0},
        {u"%n%d", 0},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(ZQDisplaySetScreenshotFormat(c.szFormat), c.bAccepted);
    // Flags, widths and precisions count towards the 260 characters a name may take, in
    // the format and in the names it makes.
    std::u16string sZeros = u"%" + std::u16string(400, u'0') + u"d";
    std::u16string sWide = u"shot%0300d.bmp";
    std::u16string sPrecise = u"shot%.300x.bmp";
    // The width is above 2^64, so reading it into an integer without a limit could wrap round to a
    // small, acceptable number.
    std::u16string sHugeWidth = u"shot%99999999999999999999d";
    // This format and the next are only 250 and 251 characters long themselves. What decides
    // between them is the length of the name once the number is filled in.
    std::u16string sLongest = std::u16string(248, u'a') + u"%d";
    std::u16string sTooLong = std::u16string(249, u'a') + u"%d";
    for (const std::u16string* pFormat : {&sZeros, &sWide, &sPrecise, &sHugeWidth, &sTooLong})
        EXPECT_EQ(ZQDisplaySetScreenshotFormat(pFormat->c_str()), 0)
            << std::string(pFormat->begin(), pFormat->begin() + 12);
    EXPECT_EQ(ZQDisplaySetScreenshotFormat(sLongest.c_str()), 1);
    EXPECT_EQ(ZQDisplaySetScreenshotFormat(u"shot%0200d.bmp"), 1);
    EXPECT_EQ(ZQDisplaySetScreenshotFormat(nullptr), 0);
    // The format is shared by the whole process, and the screenshot fixture looks for files named
    // this way.
    ZQDisplaySetScreenshotFormat(u"\\zqscreen_%05d.bmp");
}

// Screenshots go to the program folder; numbers whose file exists are skipped.
class SCREENSHOTFIXTURE : public testing::Test
{
protected:
    // The old folder has to be read before the new one is set. If Create fails here, gtest skips
    // the test body but still runs TearDown, so the folder is put back.
    void SetUp() override
    {
        sFolder = TempPath("shots");
        mkdir(sFolder.c_str(), 0700);
        sOldFolder = ZQGetProgramFolderPath();
        ZQSetProgramFolder(sFolder.c_str());
        ASSERT_EQ(display.Create(1, 240, 320), 1);
    }
    // The two flags are globals and would make the next test's Present write files. The shots go
    // first because rmdir removes only an empty folder.
    void TearDown() override
    {
        bScreenshotRequested = 0;
        bSaveSequence = 0;
        for (int i = 1; i < 100; i++)
            remove(Shot(i).c_str());
        rmdir(sFolder.c_str());
        ZQSetProgramFolder(sOldFolder.c_str());
    }
    std::string Shot(int n) const
    {
        char szName[32];
        snprintf(szName, sizeof(szName), "/zqscreen_%05d.bmp", n);
        return sFolder + szName;
    }
    // The numbers of the screenshot files in the folder.
    std::vector<int> Shots() const
    {
        // Counting up from 1 gives the numbers in ascending order, which the tests rely on when
        // they index the result. Numbers from 100 on are not seen.
        std::vector<int> a;
        for (int i = 1; i < 100; i++) {
            if (access(Shot(i).c_str(), F_OK) == 0)
                a.push_back(i);
        }
        return a;
    }

    std::string sFolder, sOldFolder;
    ZQDISPLAY display;
};

TEST_F(SCREENSHOTFIXTURE, RequestWritesOneNumberedFileSkippingExistingOnes)
{
    // Empty files take numbers 1 and 2. A shot written over one of them would no longer have size
    // 0.
    for (int n : {1, 2}) {
        FILE* pFile = fopen(Shot(n).c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        fclose(pFile);
    }
    ZQDIRTYGRID grid;
    grid.Init(ZQRECT{0, 0, 240, 320}); // nothing dirty: nothing presented, still a shot
    bScreenshotRequested = 1;
    display.Present(&grid, nullptr);
    EXPECT_EQ(bScreenshotRequested, 0);
    std::vector<int> a = Shots();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_GE(a[2], 3); // 3 in a fresh process; later when this process took shots before
    EXPECT_EQ(ReadTestFile(Shot(1)).size(), 0u); // existing files untouched
    EXPECT_EQ(ReadTestFile(Shot(a[2])).size(), 230454u);
    display.Present(&grid, nullptr); // no request: no file
    EXPECT_EQ(Shots().size(), 3u);
}

TEST_F(SCREENSHOTFIXTURE, SequenceWritesEveryPresentedFrame)
{
    bSaveSequence = 1;
    display.Present(nullptr, nullptr);
    display.Present(nullptr, nullptr);
    display.Present(nullptr, nullptr);
    std::vector<int> a = Shots();
    ASSERT_EQ(a.size(), 3u);
    // Only the steps between the numbers are checked, since the first one depends on the shots
    // taken earlier in this process.
    EXPECT_EQ(a[1], a[0] + 1);
    EXPECT_EQ(a[2], a[0] + 2);
}

TEST_F(SCREENSHOTFIXTURE, UnwritableFolderClearsTheRequest)
{
    ZQSetProgramFolder("/nonexistent-folder");
    bScreenshotRequested = 1;
    display.Present(nullptr, nullptr);
    // If the request survived a failed write, every later Present would try to write the shot
    // again.
    EXPECT_EQ(bScreenshotRequested, 0);
}

TEST(ZQDISPLAY, FirstPixelForNegativeSteps)
{
    ZQDISPLAY display;
    ASSERT_EQ(display.Create(1, 4, 3), 1);
    BYTE* pStart = reinterpret_cast<BYTE*>(display.pFrameBuffer);
    display.nRowStep = -8; // bottom-up rows: row 0 is the last in memory
    // Rows are 8 bytes and there are three of them, so the last starts at 2 * 8 = 16. With the
    // pixels reversed as well, the first one lies 3 * 2 bytes further on, at 22.
    EXPECT_EQ(reinterpret_cast<BYTE*>(display.GetFirstPixel()), pStart + 16);
    display.nPixelStep = -2; // and right to left
    EXPECT_EQ(reinterpret_cast<BYTE*>(display.GetFirstPixel()), pStart + 22);
    display.nRowStep = 8;
    display.nPixelStep = 2;
}
