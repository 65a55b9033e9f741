/*
 * Builds BMP and RL pictures in memory for tests, and moves bytes between memory and files.
 * WriteBmp and WriteRl append fields to a growing byte array through Put16 and Put32, so the order
 * of the calls is the file layout. The picture structs are written as given, with no check that
 * sizes, palettes and rows agree, which lets a test describe odd files. ReadPnm and WritePpm
 * handle plain RGB pictures on top of ReadBytes and WriteBytes.
 */
#include "tests/tools/picturewriters.h"

#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

// Low byte first; bits above the low 16 of v are dropped.
static void Put16(BYTES& a, uint32_t v)
{
    a.push_back(uint8_t(v));
    a.push_back(uint8_t(v >> 8));
}

static void Put32(BYTES& a, uint32_t v)
{
    Put16(a, v & 0xFFFF);
    Put16(a, v >> 16);
}

static void PutRow(BYTES& a, const BMPPICTURE& bmp, int y)
{
    size_t nStart = a.size();
    const uint32_t* p = &bmp.aPixels[size_t(y) * bmp.nWidth];
    for (int x = 0; x < bmp.nWidth; x++) {
        switch (bmp.nBits) {
        case 4:
            // The left pixel of a pair takes the high half of the byte: indexes 3 and 10 give
            // 0x3A. With an odd width the last low half stays 0.
            if (x % 2 == 0)
                a.push_back(uint8_t(p[x] << 4));
            else
                a.back() |= uint8_t(p[x] & 0xF);
            break;
        case 8:
            a.push_back(uint8_t(p[x]));
            break;
        case 16:
            Put16(a, p[x]);
            break;
        case 24:
            a.push_back(uint8_t(p[x]));
            a.push_back(uint8_t(p[x] >> 8));
            a.push_back(uint8_t(p[x] >> 16));
            break;
        default:
            Put32(a, p[x]);
            break;
        }
    }
    // BMP rows fill whole groups of four bytes, counted from the row's own start because an odd
    // header or gap size may precede it. Three pixels at 24 bits take 9 bytes and get 3 of
    // padding.
    while ((a.size() - nStart) % 4)
        a.push_back(0);
}

BYTES WriteBmp(const BMPPICTURE& bmp)
{
    BYTES a = {'B', 'M'};
    size_t nPalette = bmp.nBits <= 8 ? bmp.aPalette.size() : 0;
    // 14 bytes of file header and 40 of information header make the 54. A 16-colour palette with
    // no extra header or gap gives 54 + 64 = 118.
    uint32_t nOffset = uint32_t(54 + bmp.nExtraHeader + 4 * nPalette + bmp.nGap);
    Put32(a, 0); // file size, patched below
    Put32(a, 0);
    Put32(a, nOffset);
    Put32(a, uint32_t(40 + bmp.nExtraHeader));
    Put32(a, uint32_t(bmp.nWidth));
    Put32(a, uint32_t(bmp.nHeight));
    Put16(a, 1);
    Put16(a, uint32_t(bmp.nBits));
    Put32(a, bmp.nCompression);
    Put32(a, 0);
    Put32(a, 2835);
    Put32(a, 2835);
    Put32(a, bmp.nColorsUsed);
    Put32(a, 0);
    a.insert(a.end(), size_t(bmp.nExtraHeader), 0xEE);
    for (size_t i = 0; i < nPalette; i++)
        Put32(a, bmp.aPalette[i] & 0xFFFFFF);
    a.insert(a.end(), size_t(bmp.nGap), 0xEE);
    // A positive height in a BMP means the bottom row is stored first, while aPixels starts at the
    // top. An empty aPixels gives a file without pixel data; otherwise it must hold nWidth x
    // nHeight values, as PutRow does not check.
    for (int y = bmp.nHeight - 1; y >= 0 && !bmp.aPixels.empty(); y--)
        PutRow(a, bmp, y);
    uint32_t nSize = uint32_t(a.size());
    for (int i = 0; i < 4; i++)
        a[2 + i] = uint8_t(nSize >> (8 * i));
    return a;
}

// Lengths up to 254 take one byte. From 255 on, 0xFF announces two more bytes, high byte first,
// unlike the header fields: 300 gives FF 01 2C.
BYTES RlRowLength(int nLength)
{
    if (nLength < 255)
        return {uint8_t(nLength)};
    return {0xFF, uint8_t(nLength >> 8), uint8_t(nLength)};
}

BYTES WriteRl(const RLPICTURE& rl)
{
    BYTES a = {'R', 'L'};
    Put16(a, rl.aAlphas.empty() ? 0 : 1);
    Put16(a, uint32_t(rl.nWidth));
    Put16(a, uint32_t(rl.nHeight));
    Put16(a, uint32_t(rl.aColors.size()));
    Put16(a, 0);
    for (uint16_t c : rl.aColors)
        Put16(a, c);
    a.insert(a.end(), rl.aAlphas.begin(), rl.aAlphas.end());
    // The length table for the rows comes complete before the first row's codes.
    for (const BYTES& row : rl.aRows) {
        BYTES len = RlRowLength(int(row.size()));
        a.insert(a.end(), len.begin(), len.end());
    }
    for (const BYTES& row : rl.aRows)
        a.insert(a.end(), row.begin(), row.end());
    return a;
}

// Turns runs of equal indexes into codes: 0 is one transparent pixel, 0xFF n a run of n
// transparent ones, 0xFE v n a run of colour v, and other bytes stand for themselves. So 5, 5, -1,
// -1, -1, 7, 7, 7 becomes 05 05 FF 03 FE 07 03.
BYTES EncodeRlRow(const std::vector<int>& aIndexes)
{
    BYTES a;
    size_t i = 0;
    while (i < aIndexes.size()) {
        size_t n = 1;
        // A run stops at 255 because its count is one byte; the rest starts a new run.
        while (i + n < aIndexes.size() && aIndexes[i + n] == aIndexes[i] && n < 255)
            n++;
        int v = aIndexes[i];
        if (v < 0 && n >= 2) {
            a.insert(a.end(), {0xFF, uint8_t(n)});
        } else if (v < 0) {
            a.push_back(0);
        } else if (n >= 3 || v == 0 || v > 0xFD) {
            a.insert(a.end(), {0xFE, uint8_t(v), uint8_t(n)});
        } else {
            for (size_t k = 0; k < n; k++)
                a.push_back(uint8_t(v));
        }
        i += n;
    }
    return a;
}

std::string MakeTempFolder(const std::string& sTag)
{
    return ZQMakeTempDir(sTag.c_str());
}

void WriteBytes(const std::string& sPath, const BYTES& aData)
{
    std::ofstream f(sPath, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(aData.data()), std::streamsize(aData.size()));
}

// A file that cannot be opened gives an empty array, which ReadPnm then rejects by its size.
BYTES ReadBytes(const std::string& sPath)
{
    std::ifstream f(sPath, std::ios::binary);
    return BYTES(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int RunCommand(const std::string& sCommand)
{
    int nStatus = system(sCommand.c_str());
    // A shell that did not exit normally gives -1, which no exit status can equal.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// Reads one header number of a PNM file, skipping blanks and comments.
static int ReadPnmNumber(const BYTES& a, size_t& nPos)
{
    while (nPos < a.size() && (isspace(a[nPos]) || a[nPos] == '#')) {
        if (a[nPos] == '#')
            while (nPos < a.size() && a[nPos] != '\n')
                nPos++;
        else
            nPos++;
    }
    int n = 0;
    while (nPos < a.size() && isdigit(a[nPos]))
        n = n * 10 + (a[nPos++] - '0');
    return n;
}

// Accepts binary files with a maximum value of 255. The size is changed before the later checks,
// so pic is meaningful only after true.
bool ReadPnm(const std::string& sPath, RGBPICTURE& pic)
{
    BYTES a = ReadBytes(sPath);
    if (a.size() < 2 || a[0] != 'P' || (a[1] != '5' && a[1] != '6'))
        return false;
    bool bGrey = a[1] == '5';
    size_t nPos = 2;
    pic.nWidth = ReadPnmNumber(a, nPos);
    pic.nHeight = ReadPnmNumber(a, nPos);
    if (ReadPnmNumber(a, nPos) != 255)
        return false;
    nPos++; // the single blank after the maximum value
    size_t nPixels = size_t(pic.nWidth) * pic.nHeight;
    if (a.size() < nPos + nPixels * (bGrey ? 1 : 3))
        return false;
    pic.aRgb.clear();
    for (size_t i = 0; i < nPixels; i++) {
        for (int c = 0; c < 3; c++)
            pic.aRgb.push_back(bGrey ? a[nPos + i] : a[nPos + 3 * i + c]);
    }
    return true;
}

void WritePpm(const std::string& sPath, const RGBPICTURE& pic)
{
    std::string sHeader =
        "P6\n" + std::to_string(pic.nWidth) + " " + std::to_string(pic.nHeight) + "\n255\n";
    BYTES a(sHeader.begin(), sHeader.end());
    a.insert(a.end(), pic.aRgb.begin(), pic.aRgb.end());
    WriteBytes(sPath, a);
}
