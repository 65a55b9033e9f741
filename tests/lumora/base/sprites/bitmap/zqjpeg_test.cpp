/*
 * Compares the JPEG loader with the command-line tools of libjpeg. TestPicture makes an image,
 * MakeJpeg compresses it with cjpeg and decodes it again with djpeg, and the loader's pixels must
 * equal that decoding reduced to RGB565. Further tests cut or alter the compressed bytes, or
 * declare huge sizes, and expect either null or a bitmap of the right size, with the process still
 * running.
 */
#include "lumora/base/sprites/bitmap/zqjpeg.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "tests/tools/picturewriters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>

#include <jpeglib.h>

// A smooth picture with some sharp edges, so that the decoder's work shows.
static RGBPICTURE TestPicture(int nWidth, int nHeight)
{
    RGBPICTURE pic;
    pic.nWidth = nWidth;
    pic.nHeight = nHeight;
    for (int y = 0; y < nHeight; y++) {
        for (int x = 0; x < nWidth; x++) {
            // Red rises from left to right and blue from top to bottom, while green jumps between
            // 30 and 220 in a chequerboard of 4 x 4 squares.
            pic.aRgb.push_back(uint8_t(x * 255 / nWidth));
            pic.aRgb.push_back(uint8_t((x / 4 + y / 4) % 2 ? 220 : 30));
            pic.aRgb.push_back(uint8_t(y * 255 / nHeight));
        }
    }
    return pic;
}

struct JPEGFILE {
    BYTES aJpeg;
    RGBPICTURE Reference; // djpeg's decoding of the same file
};

// Compresses the picture with cjpeg (extra options as given) and decodes it with djpeg.
static JPEGFILE MakeJpeg(const RGBPICTURE& pic, const std::string& sOptions)
{
    // Both tools work on files, so the picture passes through a temporary folder: in.ppm to a.jpg
    // to out.pnm.
    std::string sDir = MakeTempFolder("jpeg");
    WritePpm(sDir + "/in.ppm", pic);
    JPEGFILE f;
    // GoogleTest's ASSERT macros need a function that returns void. A failure here is therefore
    // recorded and the caller still gets a JPEGFILE, perhaps an empty one.
    EXPECT_EQ(
        RunCommand("cjpeg " + sOptions + " -outfile '" + sDir + "/a.jpg' '" + sDir + "/in.ppm'"), 0)
        << "cjpeg (package libjpeg-turbo-progs) is needed";
    EXPECT_EQ(RunCommand("djpeg -outfile '" + sDir + "/out.pnm' '" + sDir + "/a.jpg'"), 0);
    f.aJpeg = ReadBytes(sDir + "/a.jpg");
    EXPECT_TRUE(ReadPnm(sDir + "/out.pnm", f.Reference));
    return f;
}

static ZQPIXEL Pixel565(const uint8_t* p)
{
    // Drops the low bits without rounding: 200, 100, 50 becomes 25, 25, 6, which packs to 0xCB26.
    return ZQPIXEL((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
}

TEST(ZQLOADJPEG, DecodesLikeDjpeg)
{
    struct CASE {
        const char* szOptions;
        int nWidth, nHeight;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {"-quality 90", 37, 23, "colour, odd size"},
        {"-grayscale", 16, 9, "greyscale comes out grey"},
        {"-progressive -quality 75", 40, 30, "progressive"},
        {"-sample 1x1 -optimize", 8, 8, "no chroma subsampling, optimised tables"},
        {"-restart 1", 33, 17, "restart markers"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        JPEGFILE f = MakeJpeg(TestPicture(c.nWidth, c.nHeight), c.szOptions);
        // 0x800 asks for RGB565. The caller owns the returned bitmap, here through the unique_ptr.
        std::unique_ptr<ZQBITMAP> pBmp(ZQLoadJpeg(f.aJpeg.data(), int(f.aJpeg.size()), 0x800));
        ASSERT_NE(pBmp, nullptr);
        ASSERT_EQ(pBmp->SizeX, f.Reference.nWidth);
        ASSERT_EQ(pBmp->SizeY, f.Reference.nHeight);
        EXPECT_EQ(pBmp->pAlpha, nullptr);
        EXPECT_EQ(pBmp->Flags, 0u);
        int nDiffer = 0;
        // Three bytes a pixel are read in the greyscale case too, so ReadPnm has to give grey as
        // three channels.
        for (int i = 0; i < pBmp->SizeX * pBmp->SizeY; i++)
            nDiffer += pBmp->pData[i] != Pixel565(&f.Reference.aRgb[3 * i]);
        // No tolerance is allowed. A loader that used another inverse DCT or chroma upsampling
        // than djpeg does by default would fail here.
        EXPECT_EQ(nDiffer, 0);
    }
}

TEST(ZQLOADJPEG, DoubleSizeMakesTwoByTwoBlocks)
{
    JPEGFILE f = MakeJpeg(TestPicture(10, 7), "");
    // Bit 0x2000000 asks for double size, on top of the format bit 0x800.
    std::unique_ptr<ZQBITMAP> pBmp(ZQLoadJpeg(f.aJpeg.data(), int(f.aJpeg.size()), 0x2000800));
    ASSERT_NE(pBmp, nullptr);
    EXPECT_EQ(pBmp->SizeX, 20);
    EXPECT_EQ(pBmp->SizeY, 14);
    // Each target pixel is traced back to the 10-wide source: (19, 13) gives 6 * 10 + 9 = 69, the
    // last of the 70 pixels.
    for (int y = 0; y < 14; y++)
        for (int x = 0; x < 20; x++)
            EXPECT_EQ(pBmp->GetPixel(x, y),
                      Pixel565(&f.Reference.aRgb[3 * ((y / 2) * 10 + x / 2)]));
}

TEST(ZQLOADJPEG, LoadFlagsOtherThanDoubleAreIgnored)
{
    JPEGFILE f = MakeJpeg(TestPicture(12, 12), "");
    // 0x10000 is the grey step that ZQConvertColor obeys; the JPEG loader must give the same
    // pixels with it as without.
    std::unique_ptr<ZQBITMAP> pGrey(ZQLoadJpeg(f.aJpeg.data(), int(f.aJpeg.size()), 0x10800));
    std::unique_ptr<ZQBITMAP> pPlain(ZQLoadJpeg(f.aJpeg.data(), int(f.aJpeg.size()), 0x800));
    ASSERT_NE(pGrey, nullptr);
    EXPECT_EQ(memcmp(pGrey->pData, pPlain->pData, 12 * 12 * 2), 0);
}

// The standard error handler of libjpeg calls exit on a fatal error, so the loader has to catch
// such errors itself to return null.
TEST(ZQLOADJPEG, BadDataGivesNullWithoutEndingTheProgram)
{
    JPEGFILE f = MakeJpeg(TestPicture(32, 32), "-quality 80");
    BYTES aNoHeader(f.aJpeg.begin(), f.aJpeg.begin() + 2);
    BYTES aJunk = {0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    BYTES aHeadersCut(f.aJpeg.begin(), f.aJpeg.begin() + 40);
    BYTES aNoWidth = f.aJpeg;
    // Looks for the baseline frame header, marker FF C0. After the marker come 2 bytes of length,
    // 1 of precision, 2 of height and 2 of width, so the width is at i + 7 and i + 8. The loop
    // bound keeps those inside the data.
    for (size_t i = 0; i + 9 < aNoWidth.size(); i++) {
        if (aNoWidth[i] == 0xFF && aNoWidth[i + 1] == 0xC0) {
            aNoWidth[i + 7] = aNoWidth[i + 8] = 0; // frame width 0
            break;
        }
    }
    struct CASE {
        const BYTES* pData;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {&aNoHeader, "only the start marker"},
        {&aJunk, "junk after the start marker"},
        {&aHeadersCut, "cut before the picture starts"},
        {&aNoWidth, "frame of width 0"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(ZQLoadJpeg(c.pData->data(), int(c.pData->size()), 0x800), nullptr);
    }
    // An absent buffer of length 0 is refused as well.
    EXPECT_EQ(ZQLoadJpeg(nullptr, 0, 0x800), nullptr);
}

// A small file may declare a huge picture: the loader must refuse it from the header,
// before the decoder allocates buffers for it (a progressive picture's coefficients).
TEST(ZQLOADJPEG, HugeDeclaredSizeIsRefusedBeforeDecoding)
{
    JPEGFILE f = MakeJpeg(TestPicture(8, 8), "-progressive");
    // Rewrites the size in a copy of the small file. A progressive frame starts with FF C2, and
    // height comes before width, high byte first: 30000 is stored as 0x75, 0x30.
    auto Declare = [&](int nWidth, int nHeight) {
        BYTES a = f.aJpeg;
        for (size_t i = 0; i + 9 < a.size(); i++) {
            if (a[i] == 0xFF && a[i + 1] == 0xC2) {
                a[i + 5] = uint8_t(nHeight >> 8);
                a[i + 6] = uint8_t(nHeight);
                a[i + 7] = uint8_t(nWidth >> 8);
                a[i + 8] = uint8_t(nWidth);
                break;
            }
        }
        return a;
    };
    struct CASE {
        int nWidth, nHeight;
        const char* szWhy;
    };
    // 8000 x 8000 pixels of 2 bytes are 128 million bytes, so merely filling such a bitmap would
    // go over the memory limit checked below.
    const CASE aCases[] = {
        {30000, 30000, "both sides beyond any bitmap"},
        {16384, 16384, "sides fit, pixel count does not"},
        {8000, 8000, "small enough to decode before the check, too large to keep"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        BYTES a = Declare(c.nWidth, c.nHeight);
        // Four bytes were overwritten and none added, so the file is still tiny. The child below
        // exits with 0 only if the load gave null and its peak stayed under 100 * 1024, which
        // Linux counts in kilobytes.
        ASSERT_LT(a.size(), 1000u);
        // In a child process, so that its peak memory is its own.
        EXPECT_EXIT(
            {
                ZQBITMAP* pBmp = ZQLoadJpeg(a.data(), int(a.size()), 0x800);
                rusage usage;
                getrusage(RUSAGE_SELF, &usage);
                fprintf(stderr, "peak %ld kB\n", usage.ru_maxrss);
                exit(!pBmp && usage.ru_maxrss < 100 * 1024 ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(ZQLOADJPEG, TruncatedPictureKeepsWhatItHas)
{
    JPEGFILE f = MakeJpeg(TestPicture(64, 64), "-quality 95");
    // Cut in the middle of the scan: the decoder gets one end-of-image marker and
    // finishes the picture from what it has.
    BYTES aCut(f.aJpeg.begin(), f.aJpeg.begin() + f.aJpeg.size() * 2 / 3);
    std::unique_ptr<ZQBITMAP> pBmp(ZQLoadJpeg(aCut.data(), int(aCut.size()), 0x800));
    ASSERT_NE(pBmp, nullptr);
    EXPECT_EQ(pBmp->SizeX, 64);
    // The first pixel was decoded before the cut, so it must be exact. What fills the lost part is
    // not compared.
    EXPECT_EQ(pBmp->GetPixel(0, 0), Pixel565(&f.Reference.aRgb[0]));
}

// cjpeg cannot write four-colour files; libjpeg's compressor can.
static BYTES MakeCmykJpeg(int nWidth, int nHeight)
{
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The error manager must be set before jpeg_create_compress, which already reports its errors
    // through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* pOut = nullptr;
    unsigned long nOut = 0;
    // With a null pointer and size 0, libjpeg allocates the output buffer itself, and the caller
    // must release it with free.
    jpeg_mem_dest(&info, &pOut, &nOut);
    info.image_width = JDIMENSION(nWidth);
    info.image_height = JDIMENSION(nHeight);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // Must follow in_color_space, because the defaults for the file's colour space are chosen from
    // it.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> aRow(size_t(nWidth) * 4, 100);
    // jpeg_write_scanlines advances next_scanline, which ends the loop. The same row of 4 samples
    // a pixel is written each time, giving one flat colour.
    while (info.next_scanline < info.image_height) {
        JSAMPROW pRow = aRow.data();
        jpeg_write_scanlines(&info, &pRow, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copied after jpeg_finish_compress, which flushes the last bytes and sets the final pointer
    // and size.
    BYTES a(pOut, pOut + nOut);
    free(pOut);
    return a;
}

TEST(ZQLOADJPEG, CmykIsRefused)
{
    BYTES a = MakeCmykJpeg(8, 8);
    // Makes sure a real file was written, so that the null below is not just the answer to empty
    // input.
    ASSERT_GT(a.size(), 100u);
    EXPECT_EQ(ZQLoadJpeg(a.data(), int(a.size()), 0x800), nullptr);
}

TEST(ZQLOADJPEG, EveryTruncationEndsCleanly)
{
    for (const char* szOptions : {"-quality 80", "-progressive"}) {
        SCOPED_TRACE(szOptions);
        JPEGFILE f = MakeJpeg(TestPicture(24, 16), szOptions);
        // Tries each length from 0 to one byte short of the whole file. Null is accepted, and so
        // is a bitmap of the full 24 x 16, but not one of another size.
        for (size_t n = 0; n < f.aJpeg.size(); n++) {
            std::unique_ptr<ZQBITMAP> pBmp(ZQLoadJpeg(f.aJpeg.data(), int(n), 0x800));
            if (pBmp) {
                ASSERT_EQ(pBmp->SizeX, 24) << n;
                ASSERT_EQ(pBmp->SizeY, 16) << n;
            }
        }
    }
}
