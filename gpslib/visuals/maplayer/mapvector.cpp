// The map view's services over a vector layer: its one-pixel line drawing and the replay of
// recording buffers. The map view's own items in a recording (lines, callbacks) are skipped
// until the map view draws them.
#include "gpslib/visuals/maplayer/mapvector.h"

#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"
#include "lumora/modules/layers/2dvector/zqpixel565.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cstdlib>

// Where a line may draw: the layer's target, rows of nRowPixels, nWidth x nHeight.
struct LINETARGET {
    ZQPIXEL* pPixels;
    int nRowPixels;
    int nWidth, nHeight;
    ZQPIXEL nColor;

    void Plot(int x, int y, int nCover) const
    {
        if (x < 0 || y < 0 || x >= nWidth || y >= nHeight || nCover <= 0)
            return;
        ZQPIXEL& p = pPixels[ptrdiff_t(y) * nRowPixels + x];
        p = nCover >= 255 ? nColor : BlendCover565(p, nColor, nCover);
    }
};

// Cuts the segment (24.8) to the box; false when nothing of it lies inside. Cohen-Sutherland
// with 64-bit interpolation.
static bool ClipToBox(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1, int64_t nLeft,
                      int64_t nTop, int64_t nRight, int64_t nBottom)
{
    auto Code = [&](int64_t x, int64_t y) {
        return (x < nLeft ? 1 : 0) | (x > nRight ? 2 : 0) | (y < nTop ? 4 : 0) |
               (y > nBottom ? 8 : 0);
    };
    int c0 = Code(x0, y0), c1 = Code(x1, y1);
    for (int nRound = 0; nRound < 8; nRound++) {
        if (!(c0 | c1))
            return true;
        if (c0 & c1)
            return false;
        const int c = c0 ? c0 : c1;
        int64_t x, y;
        if (c & 1) {
            x = nLeft;
            y = y0 + (y1 - y0) * (nLeft - x0) / (x1 - x0);
        } else if (c & 2) {
            x = nRight;
            y = y0 + (y1 - y0) * (nRight - x0) / (x1 - x0);
        } else if (c & 4) {
            y = nTop;
            x = x0 + (x1 - x0) * (nTop - y0) / (y1 - y0);
        } else {
            y = nBottom;
            x = x0 + (x1 - x0) * (nBottom - y0) / (y1 - y0);
        }
        if (c == c0) {
            x0 = x, y0 = y, c0 = Code(x0, y0);
        } else {
            x1 = x, y1 = y, c1 = Code(x1, y1);
        }
    }
    return !(c0 | c1);
}

// Bresenham between the pixels holding the two 24.8 points.
static void DrawThinLine(const LINETARGET& t, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    int px = int(x0 >> 8), py = int(y0 >> 8);
    const int qx = int(x1 >> 8), qy = int(y1 >> 8);
    const int dx = std::abs(qx - px), sx = px < qx ? 1 : -1;
    const int dy = -std::abs(qy - py), sy = py < qy ? 1 : -1;
    int nError = dx + dy;
    for (;;) {
        t.Plot(px, py, 255);
        if (px == qx && py == qy)
            return;
        const int e2 = 2 * nError;
        if (e2 >= dy) {
            nError += dy;
            px += sx;
        }
        if (e2 <= dx) {
            nError += dx;
            py += sy;
        }
    }
}

// Wu's anti-aliased line: one step per pixel along the major axis, the coverage split
// between the two pixels nearest the exact line across it.
static void DrawSmoothLine(const LINETARGET& t, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    const bool bSteep = std::llabs(y1 - y0) > std::llabs(x1 - x0);
    if (bSteep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int64_t dx = x1 - x0, dy = y1 - y0;
    for (int64_t nMajor = x0 >> 8; nMajor <= x1 >> 8; nMajor++) {
        const int64_t nCentre = nMajor * 256 + 128;
        const int64_t nAt = std::clamp(nCentre, x0, x1);
        const int64_t nMinor = y0 + (dx ? dy * (nAt - x0) / dx : 0) - 128;
        const int nRow = int(nMinor >> 8), nFraction = int(nMinor & 255);
        if (bSteep) {
            t.Plot(nRow, int(nMajor), 255 - nFraction);
            t.Plot(nRow + 1, int(nMajor), nFraction);
        } else {
            t.Plot(int(nMajor), nRow, 255 - nFraction);
            t.Plot(int(nMajor), nRow + 1, nFraction);
        }
    }
}

// The map view's line drawing of one segment in 24.8.
static void DrawLineSub(ZQVECTORLAYER* pLayer, int x0, int y0, int x1, int y1)
{
    pLayer->nLineMinX = std::min(pLayer->nLineMinX, std::min(x0, x1) >> 8);
    pLayer->nLineMinY = std::min(pLayer->nLineMinY, std::min(y0, y1) >> 8);
    pLayer->nLineMaxX = std::max(pLayer->nLineMaxX, std::max(x0, x1) >> 8);
    pLayer->nLineMaxY = std::max(pLayer->nLineMaxY, std::max(y0, y1) >> 8);
    pLayer->nLinePenX = x1;
    pLayer->nLinePenY = y1;
    if (!pLayer->pTargetPixels)
        return;
    int64_t ax = x0, ay = y0, bx = x1, by = y1;
    if (!ClipToBox(ax, ay, bx, by, pLayer->nPlotX1, pLayer->nPlotY1, pLayer->nPlotX2,
                   pLayer->nPlotY2))
        return;
    // Rows at the target's row step, as text is drawn: the layer may be narrower than its
    // frame.
    const LINETARGET target = {pLayer->pTargetPixels, pLayer->TargetRowPixels(), pLayer->nW,
                               pLayer->nH, ZQPIXEL(pLayer->nLineColor)};
    // FIXME: lines of nLineWidth > 0 are drawn thin until the map view's wide lines exist.
    const bool bAxisParallel = (ax >> 8) == (bx >> 8) || (ay >> 8) == (by >> 8);
    if (pLayer->bLineAA && !bAxisParallel)
        DrawSmoothLine(target, ax, ay, bx, by);
    else
        DrawThinLine(target, ax, ay, bx, by);
}

void DrawSpanPx(ZQVECTORLAYER* pLayer, int x0, int y0, int x1, int y1, ZQPIXEL nColor, int bAA)
{
    ZQASSERT(pLayer);
    pLayer->nLineColor = nColor;
    pLayer->bLineAA = bAA ? 1 : 0;
    auto Sub = [](int v) { return std::clamp(v, -(1 << 22), 1 << 22) * 256; };
    DrawLineSub(pLayer, Sub(x0), Sub(y0), Sub(x1), Sub(y1));
}

// What the commands since the last end code describe.
enum REPLAYITEM {
    ITEM_NONE,
    ITEM_PATH,    // the vector layer's path: the end code fills it
    ITEM_MAPVIEW, // a map view line or callback item
};

static void ReplayCommand(ZQVECTORLAYER* pLayer, const ZQRECCOMMAND& command, REPLAYITEM& nItem)
{
    const int v1 = command.nValue1, v2 = command.nValue2;
    switch (command.nCode & 0xF) {
    case ZQREC_PATH:
        pLayer->SetPolylineMode(command.nCode >> 4);
        pLayer->PathMoveTo(v1, v2);
        nItem = ITEM_PATH;
        break;
    case ZQREC_MOVE:
        pLayer->PathMoveTo(v1, v2);
        break;
    case ZQREC_LINE:
        pLayer->PathLineTo(v1, v2);
        break;
    case ZQREC_END:
        if (nItem == ITEM_PATH) {
            pLayer->nEdgeNum = 1;
            pLayer->bRecording = false;
            pLayer->Fill(v1 >> 8 & 0xF8, v1 >> 3 & 0xFC, v1 << 3 & 0xF8, 255, v2);
        }
        nItem = ITEM_NONE;
        break;
    default: // FIXME: line style, line and callback items wait for the map view
        nItem = ITEM_MAPVIEW;
        break;
    }
}

void ReplayRecording(ZQVECTORLAYER* pLayer, int n)
{
    ZQASSERT(pLayer);
    ZQASSERT(n >= 0 && n < ZQREC_BUFFERS);
    REPLAYITEM nItem = ITEM_NONE;
    ZQRECBLOCK* pBlock = pLayer->pFirstBlocks[n];
    while (pBlock) {
        const int nCommands =
            pBlock == pLayer->pCurBlocks[n] ? pLayer->nBlockCounts[n] : ZQREC_BLOCK_COMMANDS;
        for (int i = 0; i < nCommands; i++)
            ReplayCommand(pLayer, pBlock->aCommands[i], nItem);
        ZQRECBLOCK* pNext = pBlock->pNext;
        ZQFree(pBlock);
        pBlock = pNext;
    }
    pLayer->pFirstBlocks[n] = nullptr;
    pLayer->pCurBlocks[n] = nullptr;
    pLayer->nBlockCounts[n] = 0;
}
