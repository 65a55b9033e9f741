/*
 * Works out each row's address once per attach, so finding a row later is one table lookup; the
 * constructor clears the fields first because Attach reads the old capacity.
 */
#include "lumora/modules/layers/2dvector/zqrenderbuf.h"

#include "lumora/platform/zqmemory.h"

ZQRENDERBUF::ZQRENDERBUF(ZQPIXEL* pBuffer, int nWidth, int nHeight, int nStride)
    : pBuffer(nullptr), pRows(nullptr), nWidth(0), nHeight(0), nStride(0), nRowCapacity(0)
{
    Attach(pBuffer, nWidth, nHeight, nStride);
}

ZQRENDERBUF::~ZQRENDERBUF()
{
    ZQFree(pRows);
}

void ZQRENDERBUF::Attach(ZQPIXEL* pNewBuffer, int nNewWidth, int nNewHeight, int nNewStride)
{
    pBuffer = pNewBuffer;
    nWidth = nNewWidth > 0 ? nNewWidth : 0;
    nHeight = nNewHeight > 0 ? nNewHeight : 0;
    nStride = nNewStride;
    if (nRowCapacity < nHeight) {
        ZQFree(pRows);
        // Cleared before allocating, so that after a failure the next Attach tries again instead
        // of filling a null table.
        nRowCapacity = 0;
        pRows = static_cast<ZQPIXEL**>(ZQMalloc(sizeof(ZQPIXEL*) * size_t(nHeight)));
        if (!pRows) {
            nHeight = 0; // nothing can be drawn without the table
            return;
        }
        nRowCapacity = nHeight;
    }
    BYTE* pRow = reinterpret_cast<BYTE*>(pBuffer);
    // With 480 rows and a stride of -640, row 0 starts 306560 bytes past pBuffer and row 479 is
    // pBuffer itself.
    if (nStride < 0)
        pRow -= ptrdiff_t(nStride) * (nHeight - 1);
    for (int y = 0; y < nHeight; y++) {
        pRows[y] = reinterpret_cast<ZQPIXEL*>(pRow);
        pRow += nStride;
    }
}
