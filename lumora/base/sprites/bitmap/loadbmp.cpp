#include "lumora/base/sprites/bitmap/loadbmp.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"

#include <cstring>
#include <memory>
#include <new>

static const int BMP_HEADER_BYTES = 52; // after "BM": file header rest + information header

// The fields of the header that the reader uses.
struct BMPHEADER {
    int nWidth;
    int nHeight;
    int nBits;
    DWORD nCompression;
    int nPaletteEntries; // read after the header (bit counts up to 8)
    int nRowBytes;       // pixel bytes of a row with its padding
    int nHeaderGap;      // bytes of a longer information header, before the palette
    int nPixelGap;       // bytes between the palette and the pixel data
};

static DWORD Le32(const BYTE* p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

static int RowBytes(int nWidth, int nBits)
{
    switch (nBits) {
    case 4:
        return ((nWidth + 1) / 2 + 3) & ~3;
    case 8:
        return (nWidth + 3) & ~3;
    case 16:
        return (2 * nWidth + 3) & ~3; // a row of odd width ends with one padding value
    case 24:
        return (3 * nWidth + 3) & ~3;
    default:
        return 4 * nWidth;
    }
}

// Checks the header against what we can show and against the file's size.
static bool ParseHeader(const BYTE* p, int nFileSize, BMPHEADER& h)
{
    int32_t nWidth = int32_t(Le32(p + 16)), nHeight = int32_t(Le32(p + 20));
    h.nBits = p[26] | p[27] << 8;
    h.nCompression = Le32(p + 28);
    DWORD nColorsUsed = Le32(p + 44);
    if (h.nCompression != 0)
        return false;
    if (h.nBits != 4 && h.nBits != 8 && h.nBits != 16 && h.nBits != 24 && h.nBits != 32)
        return false;
    // Top-down pictures (negative heights) are not supported; empty and huge ones neither.
    if (nWidth <= 0 || nHeight <= 0 || nWidth > 16384 || nHeight > 16384)
        return false;
    h.nWidth = nWidth;
    h.nHeight = nHeight;
    h.nPaletteEntries = 0;
    if (h.nBits <= 8) {
        DWORD nFull = DWORD(1) << h.nBits;
        if (nColorsUsed > nFull)
            return false;
        h.nPaletteEntries = int(nColorsUsed ? nColorsUsed : nFull);
    }
    h.nRowBytes = RowBytes(h.nWidth, h.nBits);
    // Newer writers use longer information headers (108 or 124 bytes) and may leave a gap
    // before the pixels; both are skipped. Classic files have neither.
    DWORD nInfoSize = Le32(p + 12), nPixelOffset = Le32(p + 8);
    if (nInfoSize < 40 || nInfoSize > 1024)
        return false;
    h.nHeaderGap = int(nInfoSize - 40);
    int64_t nPaletteEnd = 14 + int64_t(nInfoSize) + 4 * int64_t(h.nPaletteEntries);
    h.nPixelGap = nPixelOffset > nPaletteEnd && nPixelOffset < DWORD(nFileSize)
                      ? int(nPixelOffset - nPaletteEnd)
                      : 0;
    int64_t nNeeded = h.nHeaderGap + h.nPixelGap + 2 + BMP_HEADER_BYTES +
                      4 * int64_t(h.nPaletteEntries) + int64_t(h.nRowBytes) * h.nHeight;
    return nNeeded <= nFileSize;
}

// Converts one pixel's 8-bit channels by the load flags.
static ZQPIXEL Convert(DWORD nLoadFlags, int r, int g, int b)
{
    if (nLoadFlags == LOAD_RGB565)
        return ZQPIXEL((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
    return ZQConvertColor(nLoadFlags, r, g, b);
}

// Converts one row of pixels (and alpha values) from the file's bytes. Hot loop.
static void ConvertRow(const BYTE* pIn, const BMPHEADER& h, const ZQPIXEL* pPalette,
                       DWORD nLoadFlags, ZQPIXEL* pRow, BYTE* pAlphaRow)
{
    auto Indexed = [&](int n) { return pPalette[n < h.nPaletteEntries ? n : 0]; };
    const int nWidth = h.nWidth;
    switch (h.nBits) {
    case 4:
        for (int x = 0; x < nWidth; x += 2) {
            BYTE v = *pIn++;
            pRow[x] = Indexed(v >> 4);
            if (x + 1 < nWidth)
                pRow[x + 1] = Indexed(v & 0xF);
        }
        break;
    case 8:
        for (int x = 0; x < nWidth; x++)
            pRow[x] = Indexed(pIn[x]);
        break;
    case 16:
        for (int x = 0; x < nWidth; x++, pIn += 2) {
            WORD v = WORD(pIn[0] | pIn[1] << 8);
            if (nLoadFlags == LOAD_RGB565)
                pRow[x] = ZQPIXEL(((v >> 7) & 0xF8) << 8 | ((v >> 2) & 0xF8) << 3 | (v & 0x1F));
            else
                pRow[x] =
                    ZQConvertColor(nLoadFlags, (v >> 7) & 0xF8, (v >> 2) & 0xF8, (v << 3) & 0xF8);
        }
        break;
    case 24:
        // The usual request gets a loop of its own: the test per pixel kept the compiler
        // from making the loop tight, and most of a start's pictures are read here.
        if (nLoadFlags == LOAD_RGB565) {
            for (int x = 0; x < nWidth; x++, pIn += 3)
                pRow[x] = ZQPIXEL((pIn[2] & 0xF8) << 8 | (pIn[1] & 0xFC) << 3 | pIn[0] >> 3);
            break;
        }
        for (int x = 0; x < nWidth; x++, pIn += 3)
            pRow[x] = Convert(nLoadFlags, pIn[2], pIn[1], pIn[0]);
        break;
    default:
        if (nLoadFlags == LOAD_RGB565) {
            for (int x = 0; x < nWidth; x++, pIn += 4) {
                pRow[x] = ZQPIXEL((pIn[2] & 0xF8) << 8 | (pIn[1] & 0xFC) << 3 | pIn[0] >> 3);
                BYTE a = pIn[3];
                pAlphaRow[x] = a > 250 ? 32 : a >> 3;
            }
            break;
        }
        for (int x = 0; x < nWidth; x++, pIn += 4) {
            pRow[x] = Convert(nLoadFlags, pIn[2], pIn[1], pIn[0]);
            BYTE a = pIn[3];
            pAlphaRow[x] = a > 250 ? 32 : a >> 3;
        }
        break;
    }
}

// Passes over n bytes of the stream.
static bool Skip(ZQFILESTREAM* pStream, int n)
{
    BYTE aScratch[256];
    while (n > 0) {
        int nPart = n < int(sizeof(aScratch)) ? n : int(sizeof(aScratch));
        if (theFileSystem->Read(pStream, aScratch, unsigned(nPart)) != nPart)
            return false;
        n -= nPart;
    }
    return true;
}

// Reads the palette entries (blue, green, red, reserved) straight from the stream.
static bool ReadPalette(ZQFILESTREAM* pStream, const BMPHEADER& h, DWORD nLoadFlags,
                        ZQPIXEL* pPalette)
{
    BYTE aEntries[256 * 4];
    int nBytes = 4 * h.nPaletteEntries;
    if (theFileSystem->Read(pStream, aEntries, unsigned(nBytes)) != nBytes)
        return false;
    for (int i = 0; i < h.nPaletteEntries; i++)
        pPalette[i] =
            Convert(nLoadFlags, aEntries[4 * i + 2], aEntries[4 * i + 1], aEntries[4 * i]);
    return true;
}

ZQBITMAP* ZQLoadBmp(ZQFILESTREAM* pStream, DWORD nLoadFlags)
{
    ZQASSERT(pStream);
    BYTE aHeader[BMP_HEADER_BYTES];
    BMPHEADER h;
    if (theFileSystem->Read(pStream, aHeader, BMP_HEADER_BYTES) != BMP_HEADER_BYTES ||
        !ParseHeader(aHeader, pStream->nSize, h))
        return nullptr;
    // Colour correction at its fixed neutral settings changes nothing. Only the format and the
    // colour steps choose a pixel's value: with the other flags (doubling) left out, the
    // plain RGB565 request takes its fast path.
    nLoadFlags &= ~LOAD_COLORCORRECT;
    const DWORD nColourFlags = nLoadFlags & (LOAD_FORMAT_MASK | LOAD_COLOR_STEPS);
    ZQPIXEL aPalette[256] = {0};
    if (!Skip(pStream, h.nHeaderGap) || !ReadPalette(pStream, h, nColourFlags, aPalette) ||
        !Skip(pStream, h.nPixelGap))
        return nullptr;
    std::unique_ptr<ZQBITMAP> pBmp(ZQBITMAP::Create(h.nWidth, h.nHeight, h.nBits == 32));
    if (!pBmp)
        return nullptr;
    // Whole rows at a time; bytes the stream does not give (it was checked to be long
    // enough) read as 0.
    std::unique_ptr<BYTE[]> pIn(new (std::nothrow) BYTE[size_t(h.nRowBytes)]);
    if (!pIn)
        return nullptr;
    // Rows are stored bottom-up.
    for (int y = h.nHeight - 1; y >= 0; y--) {
        int nRead = theFileSystem->Read(pStream, pIn.get(), unsigned(h.nRowBytes));
        if (nRead < h.nRowBytes)
            memset(pIn.get() + (nRead > 0 ? nRead : 0), 0,
                   size_t(h.nRowBytes - (nRead > 0 ? nRead : 0)));
        size_t nRow = size_t(y) * size_t(h.nWidth);
        ConvertRow(pIn.get(), h, aPalette, nColourFlags, pBmp->pData + nRow,
                   pBmp->pAlpha ? pBmp->pAlpha + nRow : nullptr);
    }
    if ((nLoadFlags & LOAD_DOUBLE) && !ZQDoubleBitmap(pBmp.get()))
        return nullptr;
    return pBmp.release();
}
