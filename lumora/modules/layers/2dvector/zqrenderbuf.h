#pragma once
// A row-pointer view of a 16-bit pixel buffer owned by someone else. Row y is always the
// y-th row from the top of the picture, whatever the sign of the stride (a negative stride
// means the rows are stored bottom-up). Created and re-attached by the owner of the
// picture; main thread only. A row table that cannot be allocated leaves the view empty.
#include "lumora/base/tools/zqbase.h"

class ZQRENDERBUF
{
public:
    ZQRENDERBUF(ZQPIXEL* pBuffer, int nWidth, int nHeight, int nStride);
    ~ZQRENDERBUF();
    ZQRENDERBUF(const ZQRENDERBUF&) = delete;
    ZQRENDERBUF& operator=(const ZQRENDERBUF&) = delete;

    ZQPIXEL* GetBuffer() const { return pBuffer; }
    int GetWidth() const { return nWidth; }
    int GetHeight() const { return nHeight; }
    int GetStride() const { return nStride; }
    ZQPIXEL* Row(int y) const
    {
        ZQASSERT(y >= 0 && y < nHeight);
        return pRows[y];
    }

    // nStride is in bytes; negative when the buffer's rows run bottom-up.
    void Attach(ZQPIXEL* pBuffer, int nWidth, int nHeight, int nStride);

private:
    ZQPIXEL* pBuffer; // the address given to Attach
    ZQPIXEL** pRows;  // owned; address of each row, top row first
    int nWidth;       // pixels
    int nHeight;      // pixels
    int nStride;      // bytes between rows
    int nRowCapacity; // rows allocated in pRows
};
