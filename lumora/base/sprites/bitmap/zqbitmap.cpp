/*
 * Creates, copies, outlines and doubles bitmaps, and packs 8-bit colours into the pixel format
 * that the load flags ask for. A bitmap starts with null buffers and its destructor frees whatever
 * it has by then, so a half-built one can simply be deleted when memory runs short. Outlining and
 * doubling fill new buffers completely before they replace the old ones. Run-length pictures rely
 * on the run-length module for pixel lookup and for the sizes that a copy needs.
 */
#include "lumora/base/sprites/bitmap/zqbitmap.h"

#include "lumora/modules/rle/rle.h"

#include <cstring>
#include <new>

static void FailSignature(int nLine)
{
    ZQAssertFailed(ZQ_WIDEN(__FILE__), nLine, u"Sign == 'PMBZ'", nullptr, nullptr);
}

ZQBITMAP::ZQBITMAP()
    : Sign(ZQSignature("PMBZ")), SizeX(0), SizeY(0), Flags(0), pData(nullptr), pAlpha(nullptr),
      nColors(0), pRowOffsets(nullptr)
{
}

ZQBITMAP::~ZQBITMAP()
{
    delete[] pRowOffsets;
    delete[] pData;
    delete[] pAlpha;
}

ZQBITMAP* ZQBITMAP::Create(int nWidth, int nHeight, bool bWithAlpha)
{
    // The limits also keep the pixel count at or below 16,777,216, so the products below cannot
    // overflow.
    if (!ZQBitmapSizeFits(nWidth, nHeight))
        return nullptr;
    ZQBITMAP* pBmp = new (std::nothrow) ZQBITMAP;
    if (!pBmp)
        return nullptr;
    size_t nPixels = size_t(nWidth) * size_t(nHeight);
    pBmp->SizeX = nWidth;
    pBmp->SizeY = nHeight;
    pBmp->pData = new (std::nothrow) ZQPIXEL[nPixels];
    if (bWithAlpha)
        pBmp->pAlpha = new (std::nothrow) BYTE[nPixels];
    if (!pBmp->pData || (bWithAlpha && !pBmp->pAlpha)) {
        delete pBmp;
        return nullptr;
    }
    return pBmp;
}

ZQPIXEL ZQBITMAP::GetPixel(int x, int y) const
{
    if (IsRunLength())
        return ZQRleGetPixel(this, x, y);
    return pData[ptrdiff_t(y) * SizeX + x];
}

void ZQBITMAP::SetPixel(int x, int y, ZQPIXEL nColor)
{
    ZQASSERT2(!IsRunLength(), "Run-length bitmaps cannot be written pixel by pixel.", nullptr);
    pData[ptrdiff_t(y) * SizeX + x] = nColor;
}

ZQBITMAP* ZQBITMAP::Clone() const
{
    ZQBITMAP* pCopy = new (std::nothrow) ZQBITMAP;
    if (!pCopy)
        return nullptr;
    pCopy->SizeX = SizeX;
    pCopy->SizeY = SizeY;
    pCopy->Flags = Flags;
    pCopy->nColors = nColors;
    // A run-length payload is not SizeX x SizeY pixels: copy exactly its bytes and its own
    // row table, so the copy shares nothing with the original.
    size_t nDataBytes =
        IsRunLength() ? size_t(ZQRleDataSize(this)) : size_t(SizeX) * size_t(SizeY) * 2;
    // From here a failure deletes pCopy, which frees just the buffers already made, since the
    // constructor set the others to null.
    if (pData) {
        // Rounds up to whole pixels, as a run-length payload may have an odd length: 7 bytes take
        // 4 pixels.
        pCopy->pData = new (std::nothrow) ZQPIXEL[(nDataBytes + 1) / 2];
        if (!pCopy->pData) {
            delete pCopy;
            return nullptr;
        }
        memcpy(pCopy->pData, pData, nDataBytes);
    }
    if (pAlpha) {
        size_t nAlphaBytes = size_t(SizeX) * size_t(SizeY);
        pCopy->pAlpha = new (std::nothrow) BYTE[nAlphaBytes];
        if (!pCopy->pAlpha) {
            delete pCopy;
            return nullptr;
        }
        memcpy(pCopy->pAlpha, pAlpha, nAlphaBytes);
    }
    if (pRowOffsets) {
        int nRows = ZQRleStoredRows(this);
        pCopy->pRowOffsets = new (std::nothrow) int32_t[nRows];
        if (!pCopy->pRowOffsets) {
            delete pCopy;
            return nullptr;
        }
        memcpy(pCopy->pRowOffsets, pRowOffsets, size_t(nRows) * sizeof(int32_t));
    }
    return pCopy;
}

void ZQBITMAP::AddOutline(ZQPIXEL nColor)
{
    Outline(nColor, true);
}

void ZQBITMAP::AddOutline4(ZQPIXEL nColor)
{
    Outline(nColor, false);
}

// Only key-coloured pixels can change. The new contour is itself non-key unless nColor is the key,
// so a second call widens it by another pixel.
void ZQBITMAP::Outline(ZQPIXEL nColor, bool bDiagonals)
{
    if (Sign != ZQSignature("PMBZ"))
        FailSignature(__LINE__);
    ZQASSERT2(!IsRunLength(), "Outlines need plain pixels.", nullptr);
    ZQPIXEL* pNew = new (std::nothrow) ZQPIXEL[size_t(SizeX) * size_t(SizeY)];
    if (!pNew)
        return; // no memory: the glyph keeps its shape without a contour
    for (int y = 0; y < SizeY; y++) {
        for (int x = 0; x < SizeX; x++) {
            ZQPIXEL nOld = pData[y * SizeX + x];
            bool bEdge = false;
            // Neighbours are read from the old pixels, so one call grows exactly one pixel.
            for (int dy = -1; dy <= 1 && nOld == ZQ_KEY_COLOR && !bEdge; dy++) {
                for (int dx = -1; dx <= 1 && !bEdge; dx++) {
                    // Skips the pixel itself and, for the four-neighbour contour, the corners,
                    // where both offsets are non-zero.
                    if ((dx == 0 && dy == 0) || (!bDiagonals && dx != 0 && dy != 0))
                        continue;
                    int nx = x + dx, ny = y + dy;
                    // Positions outside the bitmap count as empty. The bitmap does not grow, so a
                    // shape touching its border gets no contour on that side.
                    if (nx >= 0 && ny >= 0 && nx < SizeX && ny < SizeY &&
                        pData[ny * SizeX + nx] != ZQ_KEY_COLOR)
                        bEdge = true;
                }
            }
            pNew[y * SizeX + x] = bEdge ? nColor : nOld;
        }
    }
    delete[] pData;
    delete[] pAlpha;
    pData = pNew;
    pAlpha = nullptr;
}

static ZQPIXEL Pack565(int r, int g, int b)
{
    // Keeps the top 5, 6 and 5 bits: (255, 128, 8) gives 0xF800 | 0x0400 | 0x0001 = 0xFC01.
    return ZQPIXEL((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
}

ZQPIXEL ZQConvertColor(DWORD nLoadFlags, int r, int g, int b)
{
    // Equality, not a bit test: any further flag must go through the steps below.
    if (nLoadFlags == LOAD_RGB565)
        return Pack565(r, g, b);
    if (nLoadFlags & LOAD_COLOR_STEPS) {
        // Inversion comes before the channel removal, so a removed channel ends at 0 and not at
        // 255. Grey comes last and averages what is left.
        if (nLoadFlags & LOAD_INVERT) {
            r = 255 - r;
            g = 255 - g;
            b = 255 - b;
        }
        if (nLoadFlags & LOAD_NO_RED)
            r = 0;
        if (nLoadFlags & LOAD_NO_GREEN)
            g = 0;
        if (nLoadFlags & LOAD_NO_BLUE)
            b = 0;
        // Green counts twice: (100, 200, 40) gives 540 / 4 = 135.
        if (nLoadFlags & LOAD_GRAYSCALE)
            r = g = b = (r + 2 * g + b) / 4;
    }
    // Colour correction at its fixed neutral contrast and brightness changes nothing.
    if (nLoadFlags & LOAD_RGB565)
        return Pack565(r, g, b);
    // If several format bits are set, the first one tested wins: 565, then 555, then 444.
    if (nLoadFlags & LOAD_RGB555)
        return ZQPIXEL((r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3);
    if (nLoadFlags & LOAD_RGB444)
        return ZQPIXEL((r & 0xF0) << 4 | (g & 0xF0) | b >> 4);
    // Without a format bit every colour becomes 0, so the caller must have chosen a format, as
    // LoadPicture does by adding LOAD_RGB565.
    return 0;
}

// Doubles one plane of nWidth x nHeight elements into a new block.
template <typename T> static T* DoublePlane(const T* pSrc, int nWidth, int nHeight)
{
    T* pDst = new (std::nothrow) T[size_t(nWidth) * size_t(nHeight) * 4];
    if (!pDst)
        return nullptr;
    int nDstWidth = nWidth * 2;
    for (int y = 0; y < nHeight; y++) {
        // Source row y fills destination rows 2y and 2y + 1. With nWidth 3, row 1 starts at
        // element 12, and its pixel x = 2 goes to elements 16, 17, 22 and 23.
        T* pRow = pDst + size_t(y) * 2 * nDstWidth;
        for (int x = 0; x < nWidth; x++) {
            T v = pSrc[size_t(y) * nWidth + x];
            pRow[2 * x] = pRow[2 * x + 1] = v;
            pRow[nDstWidth + 2 * x] = pRow[nDstWidth + 2 * x + 1] = v;
        }
    }
    return pDst;
}

bool ZQDoubleBitmap(ZQBITMAP* pBmp)
{
    ZQASSERT(pBmp && !pBmp->IsRunLength());
    // The doubled size must fit too: 3000 x 3000 is refused, because 6000 x 6000 is 36,000,000
    // pixels although each side is within its limit.
    if (!ZQBitmapSizeFits(int64_t(pBmp->SizeX) * 2, int64_t(pBmp->SizeY) * 2))
        return false;
    ZQPIXEL* pData = DoublePlane(pBmp->pData, pBmp->SizeX, pBmp->SizeY);
    BYTE* pAlpha = pBmp->pAlpha ? DoublePlane(pBmp->pAlpha, pBmp->SizeX, pBmp->SizeY) : nullptr;
    // Both planes must exist before either is replaced, or pixels and alpha would differ in size.
    // Deleting the null one does nothing.
    if (!pData || (pBmp->pAlpha && !pAlpha)) {
        delete[] pData;
        delete[] pAlpha;
        return false;
    }
    delete[] pBmp->pData;
    delete[] pBmp->pAlpha;
    pBmp->pData = pData;
    pBmp->pAlpha = pAlpha;
    pBmp->SizeX *= 2;
    pBmp->SizeY *= 2;
    return true;
}
