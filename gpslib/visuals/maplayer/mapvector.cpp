// The map view's pen, recording replay and block fill over a vector layer. Coordinates are
// integers throughout; the clipper's parameters are 32.32 fixed point with 128-bit products, so
// no segment of 32-bit end points can overflow them.
#include "gpslib/visuals/maplayer/mapvector.h"

#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

enum {
    OUT_RIGHT = 1,
    OUT_BELOW = 2,
    OUT_LEFT = 4,
    OUT_ABOVE = 8,
};

const int64_t T_ONE = int64_t(1) << 32; // 1.0 in 32.32

typedef __int128 WIDE;

int64_t Saturate(WIDE v)
{
    if (v > WIDE(INT64_MAX))
        return INT64_MAX;
    if (v < WIDE(INT64_MIN))
        return INT64_MIN;
    return int64_t(v);
}

int OutCode(const int* pBox, int x, int y)
{
    int c = x < pBox[0] ? OUT_LEFT : x > pBox[2] ? OUT_RIGHT : 0;
    if (y > pBox[3])
        c |= OUT_BELOW;
    else if (y < pBox[1])
        c |= OUT_ABOVE;
    return c;
}

// (edge - start) x (2^32 / d), saturated: with d = +-1 the product needs more than 64 bits.
int64_t Param(int64_t nEdge, int64_t nStart, int64_t d)
{
    return Saturate(WIDE(nEdge - nStart) * WIDE(T_ONE / d));
}

// start + (t x d) >> 32.
int Lerp(int64_t nStart, int64_t t, int64_t d)
{
    return int(nStart + int64_t((WIDE(t) * WIDE(d)) >> 32));
}

// Where a line may draw: the layer's target, the clip box in whole pixels.
struct PENTARGET {
    ZQPIXEL* pPixels;
    int nRow; // pixels from one row to the next
    int nWidth, nHeight;
    int nMinX, nMinY, nMaxX, nMaxY; // minimum <= coordinate < maximum

    bool Inside(int x, int y) const { return x >= nMinX && x < nMaxX && y >= nMinY && y < nMaxY; }
    ZQPIXEL& At(int x, int y) const { return pPixels[ptrdiff_t(y) * nRow + x]; }
    void Put(int x, int y, ZQPIXEL c) const
    {
        if (Inside(x, y))
            At(x, y) = c;
    }
    // Moves the pixel towards c by a / 256 per 8-bit channel.
    void Blend(int x, int y, ZQPIXEL c, int a) const
    {
        if (!Inside(x, y))
            return;
        ZQPIXEL& p = At(x, y);
        const int r = (a * ((c >> 8) & 0xF8) + (256 - a) * ((p >> 8) & 0xF8)) >> 8;
        const int g = (a * ((c >> 3) & 0xFC) + (256 - a) * ((p >> 3) & 0xFC)) >> 8;
        const int b = (a * ((c << 3) & 0xF8) + (256 - a) * ((p << 3) & 0xF8)) >> 8;
        p = ZQPIXEL(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
    }
    // The three-pixel line is held to the frame, not to the clip box.
    void PutFrame(int x, int y, ZQPIXEL c) const
    {
        if (x >= 0 && x < nWidth && y >= 0 && y < nHeight)
            At(x, y) = c;
    }
};

PENTARGET TargetOf(const ZQVECTORLAYER* pLayer)
{
    PENTARGET t;
    t.pPixels = pLayer->pTargetPixels;
    t.nRow = pLayer->TargetRowPixels();
    t.nWidth = pLayer->nW;
    t.nHeight = pLayer->nH;
    t.nMinX = pLayer->nPlotX1 >> 8;
    t.nMinY = pLayer->nPlotY1 >> 8;
    t.nMaxX = pLayer->nPlotX2 >> 8;
    t.nMaxY = pLayer->nPlotY2 >> 8;
    return t;
}

void AliasedLine(const PENTARGET& t, int x1, int y1, int x2, int y2, ZQPIXEL c)
{
    if (std::abs(x2 - x1) >= std::abs(y2 - y1)) {
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int64_t nStep = x1 == x2 ? 0 : (int64_t(y2 - y1) * 65536) / (x2 - x1);
        int64_t y = int64_t(y1) * 65536;
        for (int x = x1; x <= x2; x++, y += nStep)
            t.Put(x, int(y >> 16), c);
    } else {
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int64_t nStep = (int64_t(x2 - x1) * 65536) / (y2 - y1);
        int64_t x = int64_t(x1) * 65536;
        for (int y = y1; y <= y2; y++, x += nStep)
            t.Put(int(x >> 16), y, c);
    }
}

// The walk shared by the anti-aliased and the three-pixel lines: along the major axis from the
// end with the smaller coordinate, the minor position u in 1/256 pixel. Plot(major, u) draws.
template <class PLOT> void WalkLine(const PENTARGET& t, int x1, int y1, int x2, int y2, PLOT Plot)
{
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    if (dx > dy) {
        int s = dy * 256 / dx;
        if (y2 > y1)
            s = -s;
        const bool bFromSecond = x2 < x1;
        int nNear = bFromSecond ? x2 : x1, nFar = bFromSecond ? x1 : x2;
        if (nNear > t.nMaxX)
            return;
        nFar = std::min(nFar, t.nMaxX);
        int u = (bFromSecond ? y2 : y1) * 256;
        for (int x = nNear; x <= nFar; x++) {
            Plot(x, u, false);
            u += bFromSecond ? s : -s;
        }
    } else {
        int s = dx * 256 / dy;
        if (x2 > x1)
            s = -s;
        const bool bFromSecond = y2 < y1;
        const int nNear = bFromSecond ? y2 : y1, nFar = bFromSecond ? y1 : y2;
        int u = (bFromSecond ? x2 : x1) * 256;
        for (int y = nNear; y <= nFar; y++) {
            Plot(y, u, true);
            u += bFromSecond ? s : -s;
        }
    }
}

void PenLine(ZQVECTORLAYER* pLayer, int x1, int y1, int x2, int y2, ZQPIXEL c, int nWidth)
{
    pLayer->nLineMinX = std::min(pLayer->nLineMinX, x1 >> 8);
    pLayer->nLineMinY = std::min(pLayer->nLineMinY, y1 >> 8);
    pLayer->nLineMaxX = std::max(pLayer->nLineMaxX, x2 >> 8);
    pLayer->nLineMaxY = std::max(pLayer->nLineMaxY, y2 >> 8);
    const int aBox[4] = {pLayer->nPlotX1, pLayer->nPlotY1, pLayer->nPlotX2, pLayer->nPlotY2};
    if (!pLayer->pTargetPixels || !ClipPenLine(aBox, &x1, &y1, &x2, &y2))
        return;
    const PENTARGET t = TargetOf(pLayer);
    x1 >>= 8, y1 >>= 8, x2 >>= 8, y2 >>= 8;
    if (x1 == x2 && y1 == y2) {
        t.Put(x1, y1, c);
        return;
    }
    if (x1 == x2 || y1 == y2) {
        AliasedLine(t, x1, y1, x2, y2, c);
        return;
    }
    if (pLayer->nLineWidth) { // three pixels, written without blending
        WalkLine(t, x1, y1, x2, y2, [&](int nMajor, int u, bool bSteep) {
            const int nMinor = u >> 8;
            if (bSteep) {
                if (nMinor >= 1 && nMinor < t.nWidth - 1)
                    for (int d : {0, 1, -1})
                        t.PutFrame(nMinor + d, nMajor, c);
            } else if (nMinor >= 1 && nMinor < t.nHeight - 1) {
                for (int d : {0, 1, -1})
                    t.PutFrame(nMajor, nMinor + d, c);
            }
        });
        return;
    }
    if (!nWidth) {
        AliasedLine(t, x1, y1, x2, y2, c);
        return;
    }
    WalkLine(t, x1, y1, x2, y2, [&](int nMajor, int u, bool bSteep) {
        const int nMinor = u >> 8, a = u & 255;
        if (bSteep) {
            t.Blend(nMinor, nMajor, c, 256 - a);
            t.Blend(nMinor + 1, nMajor, c, a);
        } else {
            t.Blend(nMajor, nMinor, c, 256 - a);
            t.Blend(nMajor, nMinor + 1, c, a);
        }
    });
}

} // namespace

bool ClipPenLine(const int* pBox, int* x1, int* y1, int* x2, int* y2)
{
    const int c1 = OutCode(pBox, *x1, *y1), c2 = OutCode(pBox, *x2, *y2);
    if (c1 == c2)
        return c1 == 0;
    if (c1 & c2)
        return false;
    const int64_t nStartX = *x1, nStartY = *y1;
    // The true differences interpolate; a zero one is replaced by a unit only for the
    // parameters, so a horizontal or vertical line keeps its row or column exactly.
    const int64_t nDiffX = int64_t(*x2) - nStartX, nDiffY = int64_t(*y2) - nStartY;
    const int64_t dx = nDiffX ? nDiffX : (pBox[0] < *x1 ? -1 : 1);
    const int64_t dy = nDiffY ? nDiffY : (pBox[1] < *y1 ? -1 : 1);
    const int nEnterX = dx <= 0 ? pBox[2] : pBox[0], nLeaveX = dx <= 0 ? pBox[0] : pBox[2];
    const int nEnterY = dy <= 0 ? pBox[3] : pBox[1], nLeaveY = dy <= 0 ? pBox[1] : pBox[3];
    const int64_t tEnterX = Param(nEnterX, nStartX, dx), tLeaveX = Param(nLeaveX, nStartX, dx);
    const int64_t tEnterY = Param(nEnterY, nStartY, dy), tLeaveY = Param(nLeaveY, nStartY, dy);
    const int64_t tEnter = std::max(tEnterX, tEnterY);
    if (tEnter >= 0 && tEnter <= T_ONE) {
        if (tEnterX >= tEnterY) {
            const int y = Lerp(nStartY, tEnter, nDiffY);
            if (dy > 0 ? y > nLeaveY : y < nLeaveY)
                return false;
            *x1 = nEnterX;
            *y1 = y;
        } else {
            const int x = Lerp(nStartX, tEnter, nDiffX);
            if (dx > 0 ? x > nLeaveX : x < nLeaveX)
                return false;
            *x1 = x;
            *y1 = nEnterY;
        }
    }
    const int64_t tLeave = std::min(tLeaveX, tLeaveY);
    if (tLeave >= 0 && tLeave <= T_ONE) {
        if (tLeaveX <= tLeaveY) {
            *x2 = nLeaveX;
            *y2 = Lerp(nStartY, tLeave, nDiffY);
        } else {
            *x2 = Lerp(nStartX, tLeave, nDiffX);
            *y2 = nLeaveY;
        }
    }
    return true;
}

void SetPen(ZQVECTORLAYER* pLayer, ZQPIXEL nColor, int nWidth, int nStyle)
{
    pLayer->nLineColor = nColor;
    pLayer->bLineAA = nWidth;
    pLayer->nLineWidth = nStyle;
    pLayer->bRecording = false;
    pLayer->nEdgeNum = 0;
}

void SetRecordedPen(ZQVECTORLAYER* pLayer, int nRecord, ZQPIXEL nColor, int nWidth, int nStyle)
{
    ZQASSERT(nRecord >= 0 && nRecord < ZQREC_BUFFERS);
    pLayer->nLineColor = nColor;
    pLayer->nRecordBuffer = nRecord;
    pLayer->bRecording = true;
    pLayer->nEdgeNum = 0;
    pLayer->RecordCommand(nColor, nWidth + 2 * nStyle, ZQREC_LINESTYLE);
}

void EndPen(ZQVECTORLAYER* pLayer)
{
    pLayer->bRecording = false;
}

void PenMoveTo(ZQVECTORLAYER* pLayer, int x, int y)
{
    pLayer->nLinePenX = x;
    pLayer->nLinePenY = y;
}

void PenLineTo(ZQVECTORLAYER* pLayer, int x, int y)
{
    PenLine(pLayer, pLayer->nLinePenX, pLayer->nLinePenY, x, y, ZQPIXEL(pLayer->nLineColor),
            pLayer->bLineAA);
    pLayer->nLinePenX = x;
    pLayer->nLinePenY = y;
}

void DrawSpanPx(ZQVECTORLAYER* pLayer, int x0, int y0, int x1, int y1, ZQPIXEL nColor, int nWidth)
{
    ZQASSERT(pLayer);
    // Text may hand over points far off the layer; held where 24.8 still fits 32 bits.
    auto Sub = [](int v) { return std::clamp(v, -(1 << 22), 1 << 22) * 256; };
    PenLine(pLayer, Sub(x0), Sub(y0), Sub(x1), Sub(y1), nColor, nWidth);
}

// What the last begin command started.
enum REPLAYITEM {
    ITEM_NONE,
    ITEM_FILL, // the vector layer's path: the end code fills it
    ITEM_PEN,  // pen lines: the end code ends the pen
};

static void ReplayCommand(ZQVECTORLAYER* pLayer, const ZQRECCOMMAND& command, REPLAYITEM& nItem)
{
    const int v1 = command.nValue1, v2 = command.nValue2;
    switch (command.nCode & 0xF) {
    case ZQREC_PATH:
        pLayer->SetPolylineMode(command.nCode >> 4);
        pLayer->PathMoveTo(v1, v2);
        nItem = ITEM_FILL;
        break;
    case ZQREC_MOVE:
        pLayer->PathMoveTo(v1, v2);
        break;
    case ZQREC_LINE:
        pLayer->PathLineTo(v1, v2);
        break;
    case ZQREC_LINESTYLE:
        pLayer->nLineColor = ZQPIXEL(v1);
        pLayer->bLineAA = v2 & 1;
        pLayer->nLineWidth = v2 >> 1;
        nItem = ITEM_PEN;
        break;
    case ZQREC_END:
        if (nItem == ITEM_FILL) {
            pLayer->nEdgeNum = 1;
            pLayer->bRecording = false;
            pLayer->Fill(v1 >> 8 & 0xF8, v1 >> 3 & 0xFC, v1 << 3 & 0xF8, 255, v2);
        } else if (nItem == ITEM_PEN) {
            EndPen(pLayer);
        }
        break;
    case ZQREC_LINEMOVE:
        PenMoveTo(pLayer, v1, v2);
        break;
    case ZQREC_LINETO:
        PenLineTo(pLayer, v1, v2);
        break;
    default: // codes the map view does not record
        break;
    }
}

void ReplayRecording(ZQVECTORLAYER* pLayer, int n)
{
    ZQASSERT(pLayer);
    ZQASSERT(n >= 0 && n < ZQREC_BUFFERS);
    REPLAYITEM nItem = ITEM_NONE;
    ZQRECBLOCK* pBlock = pLayer->pFirstBlocks[n];
    // Emptied before the walk: a command that records again starts a fresh chain.
    ZQRECBLOCK* pLast = pLayer->pCurBlocks[n];
    const int nLastCount = pLayer->nBlockCounts[n];
    pLayer->pFirstBlocks[n] = nullptr;
    pLayer->pCurBlocks[n] = nullptr;
    pLayer->nBlockCounts[n] = 0;
    while (pBlock) {
        const int nCommands = pBlock == pLast ? nLastCount : ZQREC_BLOCK_COMMANDS;
        for (int i = 0; i < nCommands; i++)
            ReplayCommand(pLayer, pBlock->aCommands[i], nItem);
        ZQRECBLOCK* pNext = pBlock->pNext;
        ZQFree(pBlock);
        pBlock = pNext;
    }
}

void ReplayAllRecordings(ZQVECTORLAYER* pLayer)
{
    for (int n = 0; n < ZQREC_BUFFERS; n++)
        ReplayRecording(pLayer, n);
}

void FillBlocks(ZQPIXEL* pPixels, ZQPIXEL nColor, int nBlocks)
{
    if (nBlocks <= 0)
        return;
    const size_t nPixels = size_t(nBlocks) * FILLBLOCK_PIXELS;
    if (nColor == 0) {
        memset(pPixels, 0, nPixels * sizeof(ZQPIXEL));
        return;
    }
    // The first pixel, then the filled part copied onto the rest, doubling each time: block
    // copies however the pixels are aligned.
    pPixels[0] = nColor;
    for (size_t nDone = 1; nDone < nPixels;) {
        const size_t nCopy = std::min(nDone, nPixels - nDone);
        memcpy(pPixels + nDone, pPixels, nCopy * sizeof(ZQPIXEL));
        nDone += nCopy;
    }
}
