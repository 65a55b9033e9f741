#include "lumora/modules/rle/rle.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"

#include <new>

// Reads one entry of the row-length table at nPos: a byte below 0xFF, or 0xFF and a
// big-endian 16-bit length. Returns false when the entry runs past nEnd.
static bool ReadRowLength(const BYTE* pData, int& nPos, int nEnd, int& nLength)
{
    if (nPos >= nEnd)
        return false;
    if (pData[nPos] != 0xFF) {
        nLength = pData[nPos++];
        return true;
    }
    if (nPos + 3 > nEnd)
        return false;
    nLength = pData[nPos + 1] << 8 | pData[nPos + 2];
    nPos += 3;
    return true;
}

// Checks that a row's codes cover exactly nWidth pixels, end exactly at the row's end and
// name only palette entries below nColors.
static bool IsRowValid(const BYTE* pCodes, int nLength, int nWidth, int nColors)
{
    int nPos = 0, nCovered = 0;
    while (nPos < nLength) {
        BYTE nCode = pCodes[nPos];
        if (nCode == RLE_CODE_RUN) {
            if (nPos + 3 > nLength || pCodes[nPos + 1] >= nColors)
                return false;
            nCovered += pCodes[nPos + 2];
            nPos += 3;
        } else if (nCode == RLE_CODE_CLEAR_RUN) {
            if (nPos + 2 > nLength)
                return false;
            nCovered += pCodes[nPos + 1];
            nPos += 2;
        } else {
            if (nCode != RLE_CODE_CLEAR && nCode >= nColors)
                return false;
            nCovered++;
            nPos++;
        }
        if (nCovered > nWidth)
            return false;
    }
    return nCovered == nWidth;
}

static int PaletteBytes(int nColors, bool bAlpha)
{
    return nColors * (bAlpha ? 3 : 2);
}

// Builds the row table, checking every row against the payload; null when the file does
// not hold together.
static int32_t* BuildRowOffsets(const BYTE* pData, int nBytes, int nWidth, int nHeight, int nColors,
                                bool bAlpha)
{
    int nPos = PaletteBytes(nColors, bAlpha);
    if (nPos > nBytes)
        return nullptr;
    int32_t* pOffsets = new (std::nothrow) int32_t[nHeight];
    if (!pOffsets)
        return nullptr;
    int64_t nRowStart = 0;
    for (int r = 0; r < nHeight; r++) {
        int nLength = 0;
        if (!ReadRowLength(pData, nPos, nBytes, nLength)) {
            delete[] pOffsets;
            return nullptr;
        }
        pOffsets[r] = int32_t(nRowStart); // relative to the rows until the table's end is known
        nRowStart += nLength;
    }
    int nTableEnd = nPos;
    if (nTableEnd + nRowStart > nBytes) {
        delete[] pOffsets;
        return nullptr;
    }
    for (int r = 0; r < nHeight; r++) {
        pOffsets[r] += nTableEnd;
        int nLength =
            (r + 1 < nHeight ? pOffsets[r + 1] + nTableEnd : nTableEnd + nRowStart) - pOffsets[r];
        if (!IsRowValid(pData + pOffsets[r], int(nLength), nWidth, nColors)) {
            delete[] pOffsets;
            return nullptr;
        }
    }
    return pOffsets;
}

ZQBITMAP* ZQRleCreate(WORD nFileFlags, int nWidth, int nHeight, int nColors, BYTE* pPayload,
                      int nPayloadBytes, DWORD nLoadFlags)
{
    bool bAlpha = (nFileFlags & RLE_FILE_PALETTE_ALPHA) != 0;
    int32_t* pOffsets = nullptr;
    int nScale = (nLoadFlags & LOAD_DOUBLE) ? 2 : 1;
    // Held to the size of plain pictures as drawn, so that phase and row offsets fit.
    if (pPayload && ZQBitmapSizeFits(int64_t(nWidth) * nScale, int64_t(nHeight) * nScale) &&
        nColors >= 0 && nColors <= 256)
        pOffsets = BuildRowOffsets(pPayload, nPayloadBytes, nWidth, nHeight, nColors, bAlpha);
    ZQBITMAP* pBmp = pOffsets ? new (std::nothrow) ZQBITMAP : nullptr;
    if (!pBmp) {
        delete[] pOffsets;
        delete[] pPayload;
        return nullptr;
    }
    // The payload is kept as it came; palette colours are 16-bit values at even offsets.
    pBmp->pData = reinterpret_cast<ZQPIXEL*>(pPayload);
    pBmp->pRowOffsets = pOffsets;
    pBmp->nColors = WORD(nColors);
    pBmp->SizeX = nWidth;
    pBmp->SizeY = nHeight;
    pBmp->Flags = GFX_RLE | (bAlpha ? DWORD(GFX_PALETTE_ALPHA) : 0u);
    if (nLoadFlags & LOAD_DOUBLE) {
        pBmp->Flags |= GFX_DOUBLE;
        pBmp->SizeX *= 2;
        pBmp->SizeY *= 2;
    }
    return pBmp;
}

int ZQRleStoredRows(const ZQBITMAP* pBmp)
{
    return (pBmp->Flags & GFX_DOUBLE) ? pBmp->SizeY / 2 : pBmp->SizeY;
}

// Bytes taken by the codes of one stored row: rows were checked (or built) to cover exactly
// the stored width, so the walk ends at the row's last code.
static int64_t RowCodeBytes(const BYTE* pCodes, int nWidth)
{
    int64_t nPos = 0;
    for (int nCovered = 0; nCovered < nWidth;) {
        BYTE nCode = pCodes[nPos];
        if (nCode == RLE_CODE_RUN) {
            nCovered += pCodes[nPos + 2];
            nPos += 3;
        } else if (nCode == RLE_CODE_CLEAR_RUN) {
            nCovered += pCodes[nPos + 1];
            nPos += 2;
        } else {
            nCovered++;
            nPos++;
        }
    }
    return nPos;
}

// One rule for every layout of the payload (a file's palette, length table and rows, or a
// renderer's palette and rows): the payload ends where the furthest row's codes end.
int ZQRleDataSize(const ZQBITMAP* pBmp)
{
    const BYTE* pData = reinterpret_cast<const BYTE*>(pBmp->pData);
    int nRows = ZQRleStoredRows(pBmp);
    int nWidth = (pBmp->Flags & GFX_DOUBLE) ? pBmp->SizeX / 2 : pBmp->SizeX;
    int64_t nEnd = PaletteBytes(pBmp->nColors, (pBmp->Flags & GFX_PALETTE_ALPHA) != 0);
    for (int r = 0; r < nRows; r++) {
        int64_t nRowEnd = pBmp->pRowOffsets[r] + RowCodeBytes(pData + pBmp->pRowOffsets[r], nWidth);
        if (nRowEnd > nEnd)
            nEnd = nRowEnd;
    }
    return int(nEnd);
}

ZQPIXEL ZQRleGetPixel(const ZQBITMAP* pBmp, int x, int y)
{
    const BYTE* pData = reinterpret_cast<const BYTE*>(pBmp->pData);
    int nScale = (pBmp->Flags & GFX_DOUBLE) ? 2 : 1;
    int nRow = y / nScale;
    ZQASSERT(nRow >= 0 && nRow < ZQRleStoredRows(pBmp));
    const BYTE* pCodes = pData + pBmp->pRowOffsets[nRow];
    int nCovered = 0;
    // Rows were checked at load to cover exactly the width, so the walk ends inside the row.
    while (x >= 0 && x < pBmp->SizeX) {
        BYTE nCode = *pCodes;
        int nEntry = nCode, nPixels = 1, nCodeBytes = 1;
        // A single 0x00 is a transparent pixel, as the blitter draws it.
        bool bClear = nCode == RLE_CODE_CLEAR;
        if (nCode == RLE_CODE_RUN) {
            nEntry = pCodes[1];
            nPixels = pCodes[2];
            nCodeBytes = 3;
        } else if (nCode == RLE_CODE_CLEAR_RUN) {
            bClear = true;
            nPixels = pCodes[1];
            nCodeBytes = 2;
        }
        nCovered += nPixels * nScale;
        if (nCovered > x)
            return bClear ? ZQ_KEY_COLOR : pBmp->pData[nEntry];
        pCodes += nCodeBytes;
    }
    ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"false", nullptr, nullptr);
}

void ZQRleSetPixel(ZQBITMAP*, int, int, ZQPIXEL)
{
    ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"0",
                   "Run-length pictures cannot be changed pixel by pixel.", nullptr);
}

int ZQFillWords(WORD* pDst, WORD nValue, int nCount)
{
    for (int i = 0; i < nCount; i++)
        pDst[i] = nValue;
    return nCount;
}
