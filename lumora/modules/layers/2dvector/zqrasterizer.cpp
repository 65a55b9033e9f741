#include "lumora/modules/layers/2dvector/zqrasterizer.h"

#include "lumora/modules/layers/2dvector/zqpixel565.h"
#include "lumora/modules/layers/2dvector/zqrenderbuf.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <type_traits>

// The cell method is the exact-area scanline algorithm of the Anti-Grain Geometry library
// (Maxim Shemanarev): every edge adds signed cover and area to the pixels it crosses, and a
// left-to-right sweep of each row turns accumulated cover into coverage.

static const int CELL_SHIFT = 8; // 24.8 subpixels
static const int CELL_SCALE = 1 << CELL_SHIFT;
static const int CELL_MASK = CELL_SCALE - 1;
static const int EMPTY_CELL = 0x7FFF; // column and row of "no span yet"
static const uint32_t BLOCK_TABLE_STEP = 256;
static const int BAND_ROWS = 32; // rows the covered-run search walks at a time
// Edges of one path the covered-run search walks at most: the column sums are 32-bit, and
// one edge adds at most 256 to a column's cover and 255 * 2 * 256 to its area.
static const uint32_t MAX_WALKED_EDGES = 16000;

// Perceptual default: raw area coverage to stored coverage.
static const BYTE aBuiltInGamma[256] = {
    0,   0,   1,   1,   2,   2,   3,   4,   4,   5,   5,   6,   7,   7,   8,   8,   9,   10,  10,
    11,  11,  12,  13,  13,  14,  14,  15,  16,  16,  17,  18,  18,  19,  19,  20,  21,  21,  22,
    22,  23,  24,  24,  25,  25,  26,  27,  27,  28,  29,  29,  30,  30,  31,  32,  32,  33,  34,
    34,  35,  36,  36,  37,  37,  38,  39,  39,  40,  41,  41,  42,  43,  43,  44,  45,  45,  46,
    47,  47,  48,  49,  49,  50,  51,  51,  52,  53,  53,  54,  55,  55,  56,  57,  57,  58,  59,
    60,  60,  61,  62,  62,  63,  64,  65,  65,  66,  67,  68,  68,  69,  70,  71,  71,  72,  73,
    74,  74,  75,  76,  77,  78,  78,  79,  80,  81,  82,  83,  83,  84,  85,  86,  87,  88,  89,
    89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 101, 102, 103, 104, 105, 106,
    107, 108, 109, 110, 111, 112, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 126, 127,
    128, 129, 130, 131, 132, 134, 135, 136, 137, 139, 140, 141, 142, 144, 145, 146, 147, 149, 150,
    151, 153, 154, 155, 157, 158, 159, 161, 162, 164, 165, 166, 168, 169, 171, 172, 174, 175, 177,
    178, 180, 181, 183, 184, 186, 188, 189, 191, 192, 194, 195, 197, 199, 200, 202, 204, 205, 207,
    209, 210, 212, 214, 215, 217, 219, 220, 222, 224, 225, 227, 229, 230, 232, 234, 236, 237, 239,
    241, 242, 244, 246, 248, 249, 251, 253, 255,
};

// Floor division by a positive divisor; the remainder is 0 <= m < d. The 32-bit form serves
// every row piece and most edges: the narrower division is the cheaper one on every x86-64.
// The sign of p follows an edge's direction, in no pattern a branch predictor could learn:
// the correction of a negative remainder is taken without a branch.
template <typename T> static inline T FloorDiv(T p, T d, T* pMod)
{
    const T q = p / d;
    const T m = p - q * d;
    const T nNegative = m >> (sizeof(T) * 8 - 1); // -1 for a negative remainder, else 0
    *pMod = m + (d & nNegative);
    return q + nNegative;
}

static inline int64_t FloorDivAny(int64_t p, int64_t d, int64_t* pMod)
{
    if (p >= INT_MIN && p <= INT_MAX && d <= INT_MAX) {
        int m;
        const int q = FloorDiv<int>(int(p), int(d), &m);
        *pMod = m;
        return q;
    }
    return FloorDiv<int64_t>(p, d, pMod);
}

static inline int ClampRasterCoord(int v)
{
    if (v < -ZQRASTERIZER::COORD_LIMIT)
        return -ZQRASTERIZER::COORD_LIMIT;
    if (v > ZQRASTERIZER::COORD_LIMIT - 1)
        return ZQRASTERIZER::COORD_LIMIT - 1;
    return v;
}

// ---------------------------------------------------------------------------------------
// ZQOUTLINE

ZQOUTLINE::ZQOUTLINE()
    : nBlockCount(0), nBlockTableSize(0), nCurBlock(0), nCellCount(0), pBlocks(nullptr),
      pWrite(nullptr), pSorted(nullptr), nSortedCapacity(0)
{
    Reset();
}

ZQOUTLINE::~ZQOUTLINE()
{
    ZQFree(pSorted);
    for (uint32_t n = 0; n < nBlockCount; n++)
        ZQFree(pBlocks[n]);
    ZQFree(pBlocks);
}

void ZQOUTLINE::Reset()
{
    nCellCount = 0;
    nCurBlock = 0;
    pWrite = nullptr;
    // A path that starts with a line starts at the origin: its first pieces belong to the
    // origin's cell, not to a cell far outside every buffer that the sweep would write.
    curCell.x = 0;
    curCell.y = 0;
    curCell.key = 0;
    curCell.cover = 0;
    curCell.area = 0;
    nCurX = nCurY = nCloseX = nCloseY = 0;
    nFlags = OUTLINE_SORT_REQUIRED;
    nMinX = nMinY = INT_MAX;
    nMaxX = nMaxY = -INT_MAX;
}

void ZQOUTLINE::MoveTo(int x, int y)
{
    if (!(nFlags & OUTLINE_SORT_REQUIRED))
        Reset();
    if (nFlags & OUTLINE_NOT_CLOSED)
        LineTo(nCloseX, nCloseY);
    SetCurCell(x >> CELL_SHIFT, y >> CELL_SHIFT);
    nCloseX = nCurX = x;
    nCloseY = nCurY = y;
}

void ZQOUTLINE::LineTo(int x, int y)
{
    if (!(nFlags & OUTLINE_SORT_REQUIRED) || (x == nCurX && y == nCurY))
        return;
    const int c1 = nCurX >> CELL_SHIFT, c2 = x >> CELL_SHIFT;
    nMinX = std::min(nMinX, std::min(c1, c2));
    nMaxX = std::max(nMaxX, std::max(c1, c2) + 1);
    RenderLine(nCurX, nCurY, x, y);
    nCurX = x;
    nCurY = y;
    nFlags |= OUTLINE_NOT_CLOSED;
}

__attribute__((always_inline)) inline void ZQOUTLINE::SetCurCell(int cx, int cy)
{
    const int32_t nKey = cx + cy * 65536;
    if (nKey == curCell.key)
        return;
    StoreCurCell();
    // Column and row as one 32-bit store, read back as one by StoreCurCell.
    const uint32_t nXY = uint32_t(uint16_t(cx)) | uint32_t(uint16_t(cy)) << 16;
    static_assert(offsetof(ZQCELL, y) == offsetof(ZQCELL, x) + 2, "x and y share a word");
    memcpy(&curCell.x, &nXY, sizeof(nXY));
    curCell.key = nKey;
    curCell.cover = 0;
    curCell.area = 0;
}

__attribute__((always_inline)) inline void ZQOUTLINE::StoreCurCell()
{
    if (curCell.cover == 0 && curCell.area == 0)
        return;
    if (nCellCount % BLOCK_CELLS == 0 && !TakeNextBlock())
        return; // over the cap or out of memory: the cell is dropped
    // Word by word, as the current cell was written: a wider load over two of those stores
    // would wait for them to reach the cache instead of taking their values. The empty asm
    // keeps the compiler from merging the loads again.
    uint32_t nXY;
    memcpy(&nXY, &curCell.x, sizeof(nXY));
    int32_t nKey = curCell.key, nCover = curCell.cover, nArea = curCell.area;
    __asm__("" : "+r"(nXY), "+r"(nKey), "+r"(nCover), "+r"(nArea));
    ZQCELL* pCell = pWrite++;
    memcpy(&pCell->x, &nXY, sizeof(nXY));
    pCell->key = nKey;
    pCell->cover = nCover;
    pCell->area = nArea;
    nCellCount++;
}

// Makes the block for cell nCellCount current, reusing blocks of earlier paths.
bool ZQOUTLINE::TakeNextBlock()
{
    const uint32_t nBlock = nCellCount / BLOCK_CELLS;
    if (nBlock >= MAX_BLOCKS)
        return false;
    if (nBlock >= nBlockCount) {
        if (nBlockCount >= nBlockTableSize) {
            const uint32_t nNewSize = nBlockTableSize + BLOCK_TABLE_STEP;
            ZQCELL** pNewTable = static_cast<ZQCELL**>(ZQMalloc(sizeof(ZQCELL*) * nNewSize));
            if (!pNewTable)
                return false;
            if (pBlocks)
                memcpy(pNewTable, pBlocks, sizeof(ZQCELL*) * nBlockTableSize);
            ZQFree(pBlocks);
            pBlocks = pNewTable;
            nBlockTableSize = nNewSize;
        }
        ZQCELL* pBlock = static_cast<ZQCELL*>(ZQMalloc(sizeof(ZQCELL) * BLOCK_CELLS));
        if (!pBlock)
            return false;
        pBlocks[nBlockCount++] = pBlock;
    }
    nCurBlock = nBlock;
    pWrite = pBlocks[nBlock];
    return true;
}

void ZQOUTLINE::RenderLine(int x1, int y1, int x2, int y2)
{
    int ey1 = y1 >> CELL_SHIFT;
    const int ey2 = y2 >> CELL_SHIFT;
    const int fy1 = y1 & CELL_MASK;
    const int fy2 = y2 & CELL_MASK;
    nMinY = std::min(nMinY, std::min(ey1, ey2));
    nMaxY = std::max(nMaxY, std::max(ey1, ey2) + 1);
    const int dx = x2 - x1;
    int dy = y2 - y1;

    if (ey1 == ey2) {
        RenderRowPiece(ey1, x1, fy1, x2, fy2);
        return;
    }

    if (dx == 0) {
        RenderVerticalLine(x1, ey1, fy1, ey2, fy2, dy > 0);
        return;
    }

    int first, incr;
    // 64-bit products: dx may span the whole coordinate range.
    int64_t p;
    if (dy > 0) {
        p = int64_t(CELL_SCALE - fy1) * dx;
        first = CELL_SCALE;
        incr = 1;
    } else {
        p = int64_t(fy1) * dx;
        first = 0;
        incr = -1;
        dy = -dy;
    }
    int64_t mod;
    int xFrom = x1 + int(FloorDivAny(p, dy, &mod));
    RenderRowPiece(ey1, x1, fy1, xFrom, first);
    ey1 += incr;
    SetCurCell(xFrom >> CELL_SHIFT, ey1);

    if (ey1 != ey2) {
        int64_t rem;
        const int64_t lift = FloorDivAny(int64_t(CELL_SCALE) * dx, dy, &rem);
        mod -= dy;
        // A whole row crossed inside one column (a steep edge) is the common step: its cell
        // takes the row's full cover, as RenderRowPiece would give it.
        const int nRowCover = 2 * first - CELL_SCALE;
        while (ey1 != ey2) {
            int64_t delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dy;
                delta++;
            }
            const int xTo = xFrom + int(delta);
            if ((xFrom >> CELL_SHIFT) == (xTo >> CELL_SHIFT))
                AddCurCell(nRowCover, ((xFrom & CELL_MASK) + (xTo & CELL_MASK)) * nRowCover);
            else
                RenderRowPiece(ey1, xFrom, CELL_SCALE - first, xTo, first);
            xFrom = xTo;
            ey1 += incr;
            SetCurCell(xFrom >> CELL_SHIFT, ey1);
        }
    }
    RenderRowPiece(ey1, xFrom, CELL_SCALE - first, x2, fy2);
}

// A vertical edge: one cell per row, no row pieces needed.
void ZQOUTLINE::RenderVerticalLine(int x, int ey1, int fy1, int ey2, int fy2, bool bDown)
{
    const int ex = x >> CELL_SHIFT;
    const int nTwoFx = (x & CELL_MASK) * 2;
    const int first = bDown ? CELL_SCALE : 0;
    const int incr = bDown ? 1 : -1;
    int delta = first - fy1;
    AddCurCell(delta, nTwoFx * delta);
    ey1 += incr;
    SetCurCell(ex, ey1);
    delta = incr * CELL_SCALE;
    while (ey1 != ey2) {
        curCell.cover = delta;
        curCell.area = nTwoFx * delta;
        ey1 += incr;
        SetCurCell(ex, ey1);
    }
    delta = fy2 - CELL_SCALE + first;
    AddCurCell(delta, nTwoFx * delta);
}

// The part of an edge inside row ey, from (x1, fy1) to (x2, fy2), fy 0..256 within the row,
// as cover and area of the cells it crosses, left to right or right to left. The sink's
// current cell is that of (x1, ey) on entry, and of (x2, ey) on return. Shared by the
// outline and the covered-run search, which must make the same sums of every edge.
template <class SINK>
__attribute__((always_inline)) static inline void RowPieceCells(SINK& sink, int ey, int x1, int fy1,
                                                                int x2, int fy2)
{
    int ex1 = x1 >> CELL_SHIFT;
    const int ex2 = x2 >> CELL_SHIFT;
    const int fx1 = x1 & CELL_MASK;
    const int fx2 = x2 & CELL_MASK;

    if (fy1 == fy2) {
        sink.SetCell(ex2, ey);
        return;
    }
    if (ex1 == ex2) {
        const int delta = fy2 - fy1;
        sink.AddCell(delta, (fx1 + fx2) * delta);
        return;
    }

    int dx = x2 - x1;
    int p, first, incr;
    if (dx >= 0) {
        p = (CELL_SCALE - fx1) * (fy2 - fy1);
        first = CELL_SCALE;
        incr = 1;
    } else {
        p = fx1 * (fy2 - fy1);
        first = 0;
        incr = -1;
        dx = -dx;
    }
    int mod;
    int delta = FloorDiv<int>(p, dx, &mod);
    sink.AddCell(delta, (fx1 + first) * delta);
    ex1 += incr;
    sink.SetCell(ex1, ey);
    fy1 += delta;

    if (ex1 != ex2) {
        int rem;
        const int lift = FloorDiv<int>(CELL_SCALE * (fy2 - fy1 + delta), dx, &rem);
        mod -= dx;
        while (ex1 != ex2) {
            mod += rem;
            const int nCarry = ~mod >> 31 & 1; // taken without a branch: no pattern to learn
            mod -= dx & -nCarry;
            delta = lift + nCarry;
            sink.AddCell(delta, CELL_SCALE * delta);
            fy1 += delta;
            ex1 += incr;
            sink.SetCell(ex1, ey);
        }
    }
    delta = fy2 - fy1;
    sink.AddCell(delta, (fx2 + CELL_SCALE - first) * delta);
}

void ZQOUTLINE::RenderRowPiece(int ey, int x1, int fy1, int x2, int fy2)
{
    struct SINK {
        ZQOUTLINE& outline;
        void SetCell(int cx, int cy) { outline.SetCurCell(cx, cy); }
        void AddCell(int nCover, int nArea) { outline.AddCurCell(nCover, nArea); }
    } sink{*this};
    RowPieceCells(sink, ey, x1, fy1, x2, fy2);
}

const ZQCELL* ZQOUTLINE::Cells()
{
    if (nFlags & OUTLINE_NOT_CLOSED) {
        LineTo(nCloseX, nCloseY); // every path is closed implicitly
        nFlags &= ~OUTLINE_NOT_CLOSED;
    }
    if (nFlags & OUTLINE_SORT_REQUIRED) {
        StoreCurCell();
        if (nCellCount == 0 || !SortCells())
            return nullptr; // keeps collecting
        nFlags &= ~OUTLINE_SORT_REQUIRED;
    } else if (nFlags & OUTLINE_UNSORTED) {
        if (!SortCells())
            return nullptr;
        nFlags &= ~OUTLINE_UNSORTED;
    }
    return pSorted;
}

bool ZQOUTLINE::Close()
{
    if (nFlags & OUTLINE_NOT_CLOSED) {
        LineTo(nCloseX, nCloseY);
        nFlags &= ~OUTLINE_NOT_CLOSED;
    }
    if (nFlags & OUTLINE_SORT_REQUIRED) {
        StoreCurCell();
        if (nCellCount == 0)
            return false; // keeps collecting
        nFlags = (nFlags & ~OUTLINE_SORT_REQUIRED) | OUTLINE_UNSORTED;
    }
    return true;
}

static void InsertionSortByColumn(ZQCELL* a, uint32_t n)
{
    for (uint32_t i = 1; i < n; i++) {
        if (a[i].x >= a[i - 1].x)
            continue;
        const ZQCELL c = a[i];
        uint32_t j = i;
        for (; j > 0 && c.x < a[j - 1].x; j--)
            a[j] = a[j - 1];
        a[j] = c;
    }
}

// Sorts one row by column. A row crosses a few edges and each edge leaves its cells in
// one direction, so a row is a few runs that rise or fall: falling runs are turned round
// and the runs merged through pScratch (room for n cells). Rows of many short runs take
// the general sort. Cells of one column may end in any order; the sweep adds them up.
static void SortRowByColumn(ZQCELL* a, uint32_t n, ZQCELL* pScratch)
{
    if (n <= 6) {
        InsertionSortByColumn(a, n);
        return;
    }
    const int MAX_RUNS = 16;
    uint32_t aRunEnd[MAX_RUNS];
    int nRuns = 0;
    for (uint32_t i = 0; i < n;) {
        uint32_t j = i + 1;
        if (j < n && a[j].x < a[j - 1].x) {
            while (j < n && a[j].x < a[j - 1].x)
                j++;
            std::reverse(a + i, a + j);
        } else {
            while (j < n && a[j].x >= a[j - 1].x)
                j++;
        }
        if (nRuns == MAX_RUNS || !pScratch) {
            std::sort(a, a + n, [](const ZQCELL& l, const ZQCELL& r) { return l.x < r.x; });
            return;
        }
        aRunEnd[nRuns++] = j;
        i = j;
    }
    ZQCELL* pFrom = a;
    ZQCELL* pTo = pScratch;
    while (nRuns > 1) {
        int nMerged = 0;
        uint32_t nBegin = 0;
        for (int r = 0; r < nRuns; r += 2) {
            const uint32_t nMid = aRunEnd[r];
            const uint32_t nEnd = r + 1 < nRuns ? aRunEnd[r + 1] : nMid;
            std::merge(pFrom + nBegin, pFrom + nMid, pFrom + nMid, pFrom + nEnd, pTo + nBegin,
                       [](const ZQCELL& l, const ZQCELL& r) { return l.x < r.x; });
            aRunEnd[nMerged++] = nEnd;
            nBegin = nEnd;
        }
        nRuns = nMerged;
        std::swap(pFrom, pTo);
    }
    if (pFrom != a)
        memcpy(a, pFrom, sizeof(ZQCELL) * n);
}

bool ZQOUTLINE::SortCells()
{
    if (nSortedCapacity < nCellCount) {
        ZQFree(pSorted);
        nSortedCapacity = 0;
        pSorted = static_cast<ZQCELL*>(ZQMalloc(sizeof(ZQCELL) * nCellCount));
        if (!pSorted)
            return false;
        nSortedCapacity = nCellCount;
    }
    // Cells by row first (a counting sort, stable), then by column inside each row; the
    // cells are copied by value, so the sweep reads them in order. The order is that of the
    // key, y * 65536 + x.
    int nMinY = INT_MAX, nMaxY = INT_MIN;
    ForEachStoredCell([&](const ZQCELL& cell) {
        nMinY = std::min(nMinY, int(cell.y));
        nMaxY = std::max(nMaxY, int(cell.y));
    });
    const uint32_t nRows = uint32_t(nMaxY - nMinY + 1);
    uint32_t* aRowStart = static_cast<uint32_t*>(ZQCalloc(nRows + 1, sizeof(uint32_t)));
    if (!aRowStart) {
        CollectAndSortByKey();
        return true;
    }
    ForEachStoredCell([&](const ZQCELL& cell) { aRowStart[cell.y - nMinY + 1]++; });
    uint32_t nWidest = 0;
    for (uint32_t r = 1; r <= nRows; r++) {
        nWidest = std::max(nWidest, aRowStart[r]);
        aRowStart[r] += aRowStart[r - 1];
    }
    ForEachStoredCell([&](const ZQCELL& cell) { pSorted[aRowStart[cell.y - nMinY]++] = cell; });
    // aRowStart[r] is now the end of row r. Without room for merging, rows take the general
    // sort, which needs none.
    ZQCELL aSmall[64];
    ZQCELL* pScratch =
        nWidest <= 64 ? aSmall : static_cast<ZQCELL*>(ZQMalloc(sizeof(ZQCELL) * nWidest));
    uint32_t nBegin = 0;
    for (uint32_t r = 0; r < nRows; r++) {
        const uint32_t nEnd = aRowStart[r];
        SortRowByColumn(pSorted + nBegin, nEnd - nBegin, pScratch);
        nBegin = nEnd;
    }
    if (pScratch != aSmall)
        ZQFree(pScratch);
    ZQFree(aRowStart);
    return true;
}

// Without room for the row counts: every cell in storage order, then a sort on the key
// that needs no memory. Cells of one key may come in any order; the sweep adds them up.
void ZQOUTLINE::CollectAndSortByKey()
{
    ZQCELL* pOut = pSorted;
    ForEachStoredCell([&](const ZQCELL& cell) { *pOut++ = cell; });
    std::sort(pSorted, pSorted + nCellCount,
              [](const ZQCELL& l, const ZQCELL& r) { return l.key < r.key; });
}

// ---------------------------------------------------------------------------------------
// ZQSCANLINE

ZQSCANLINE::ZQSCANLINE()
    : nMinX(0), nCapacity(0), nLastX(EMPTY_CELL), nLastY(EMPTY_CELL), pCovers(nullptr),
      pSpanStarts(nullptr), pSpanLengths(nullptr), nSpans(0)
{
}

ZQSCANLINE::~ZQSCANLINE()
{
    ZQFree(pCovers);
    ZQFree(pSpanStarts);
    ZQFree(pSpanLengths);
}

bool ZQSCANLINE::Reset(int nNewMinX, int nMaxX)
{
    const int nNeeded = nMaxX - nNewMinX + 2;
    if (nNeeded > nCapacity) {
        ZQFree(pCovers);
        ZQFree(pSpanStarts);
        ZQFree(pSpanLengths);
        pCovers = static_cast<BYTE*>(ZQMalloc(size_t(nNeeded)));
        pSpanStarts = static_cast<BYTE**>(ZQMalloc(sizeof(BYTE*) * size_t(nNeeded)));
        pSpanLengths = static_cast<uint16_t*>(ZQMalloc(sizeof(uint16_t) * size_t(nNeeded)));
        nCapacity = nNeeded;
        if (!pCovers || !pSpanStarts || !pSpanLengths) {
            nCapacity = 0;
            return false;
        }
    }
    nMinX = nNewMinX;
    ResetSpans();
    return true;
}

void ZQSCANLINE::ResetSpans()
{
    nLastX = EMPTY_CELL;
    nLastY = EMPTY_CELL;
    nSpans = 0;
}

void ZQSCANLINE::AddCell(int x, int y, BYTE nCover)
{
    const int nIndex = x - nMinX;
    pCovers[nIndex] = nCover;
    if (nSpans && nIndex == nLastX + 1) {
        pSpanLengths[nSpans - 1]++;
    } else {
        pSpanStarts[nSpans] = pCovers + nIndex;
        pSpanLengths[nSpans] = 1;
        nSpans++;
    }
    nLastX = nIndex;
    nLastY = y;
}

void ZQSCANLINE::AddSpan(int x, int y, int nLength, BYTE nCover)
{
    const int nIndex = x - nMinX;
    memset(pCovers + nIndex, nCover, size_t(nLength));
    if (nSpans && nIndex == nLastX + 1) {
        pSpanLengths[nSpans - 1] = uint16_t(pSpanLengths[nSpans - 1] + nLength);
    } else {
        pSpanStarts[nSpans] = pCovers + nIndex;
        pSpanLengths[nSpans] = uint16_t(nLength);
        nSpans++;
    }
    nLastX = nIndex + nLength - 1;
    nLastY = y;
}

// ---------------------------------------------------------------------------------------
// Renderers

void ZQRENDERER::RenderScanline(const ZQSCANLINE& scanline, const ZQFILLCOLOR& color)
{
    const int y = scanline.GetY();
    if (y < 0 || y >= pRenderBuf->GetHeight())
        return;
    ZQPIXEL* pRow = pRenderBuf->Row(y);
    const int nWidth = pRenderBuf->GetWidth();
    for (int nSpan = 0; nSpan < scanline.GetSpanCount(); nSpan++) {
        int x = scanline.GetMinX() + scanline.GetSpanStart(nSpan);
        const BYTE* pCovers = scanline.GetSpanCovers(nSpan);
        int n = scanline.GetSpanLength(nSpan);
        if (x < 0) {
            n += x;
            if (n <= 0)
                continue;
            pCovers -= x;
            x = 0;
        }
        if (x + n >= nWidth) {
            n = nWidth - x;
            if (n <= 0)
                continue;
        }
        Span(pRow, x, y, n, pCovers, color);
    }
}

void ZQRENDERER::Run(int x, int y, int n, const ZQFILLCOLOR& color)
{
    Span(pRenderBuf->Row(y), x, y, n, nullptr, color);
}

static inline ZQPIXEL BlendAlpha565(ZQPIXEL d, int sr, int sg, int sb, int w)
{
    const int r = (Red8(d) << 16) + (sr - Red8(d)) * w;
    const int g = (Green8(d) << 16) + (sg - Green8(d)) * w;
    const int b = (Blue8(d) << 16) + (sb - Blue8(d)) * w;
    return ZQPIXEL(((r >> 19) << 11) | (((g >> 18) & 63) << 5) | (b >> 19));
}

// Length of the run of 255 values at the start of pCovers (whose first value is 255), at
// most n: eight values at a time, then one by one.
int FullCoverageRun(const BYTE* pCovers, int n)
{
    int nRun = 1;
    while (nRun + 8 <= n) {
        uint64_t nWord;
        memcpy(&nWord, pCovers + nRun, sizeof(nWord));
        const uint64_t nNotFull = ~nWord;
        if (nNotFull) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return nRun + (__builtin_ctzll(nNotFull) >> 3);
#else
            return nRun + (__builtin_clzll(nNotFull) >> 3);
#endif
        }
        nRun += 8;
    }
    while (nRun < n && pCovers[nRun] == 255)
        nRun++;
    return nRun;
}

bool ZQSPANRENDERER::FillsWith(const ZQFILLCOLOR& color, ZQPIXEL* pColor) const
{
    if (nKind != ZQSPAN_SOLID)
        return false;
    *pColor = Pack565(color.r, color.g, color.b);
    return true;
}

// Per-pixel loops over one clipped span; hot.
void ZQSPANRENDERER::Span(ZQPIXEL* pRow, int x, int, int n, const BYTE* pCovers,
                          const ZQFILLCOLOR& color)
{
    const ZQPIXEL nColor = Pack565(color.r, color.g, color.b);
    ZQPIXEL* p = pRow + x;
    switch (nKind) {
    case ZQSPAN_SOLID:
        FillPixels565(p, n, nColor);
        break;
    case ZQSPAN_COVERBLEND:
        for (int i = 0; i < n;) {
            if (pCovers[i] == 255) { // full-coverage runs are written word-wise
                const int nRun = FullCoverageRun(pCovers + i, n - i);
                FillPixels565(p + i, nRun, nColor);
                i += nRun;
            } else {
                p[i] = BlendCover565(p[i], nColor, pCovers[i]);
                i++;
            }
        }
        break;
    case ZQSPAN_ALPHABLEND: {
        const int sr = Red8(nColor), sg = Green8(nColor), sb = Blue8(nColor);
        for (int i = 0; i < n; i++)
            p[i] = BlendAlpha565(p[i], sr, sg, sb, pCovers[i] * color.alpha);
        break;
    }
    }
}

void ZQPATTERNRENDERER::SetTexture(const ZQPIXEL* pTexels, int nNewShift, int nNewOriginX,
                                   int nNewOriginY)
{
    ZQASSERT(nNewShift >= 0 && nNewShift <= 8);
    pTexture = pTexels;
    nShift = uint16_t(nNewShift);
    nOriginX = int16_t(nNewOriginX);
    nOriginY = int16_t(nNewOriginY);
}

void ZQPATTERNRENDERER::Span(ZQPIXEL* pRow, int x, int y, int n, const BYTE* pCovers,
                             const ZQFILLCOLOR&)
{
    if (!pTexture)
        return;
    const int nMask = (1 << nShift) - 1;
    const ZQPIXEL* pTexRow = pTexture + (((y - nOriginY) & nMask) << nShift);
    ZQPIXEL* p = pRow + x;
    if (nKind == ZQPATTERN_COPY) {
        for (int i = 0; i < n; i++)
            p[i] = pTexRow[(x + i - nOriginX) & nMask];
        return;
    }
    for (int i = 0; i < n; i++) {
        const ZQPIXEL nTexel = pTexRow[(x + i - nOriginX) & nMask];
        p[i] = pCovers[i] == 255 ? nTexel : BlendCover565(p[i], nTexel, pCovers[i]);
    }
}

// ---------------------------------------------------------------------------------------
// ZQRASTERIZER

ZQRASTERIZER::ZQRASTERIZER()
    : pPoints(nullptr), nPointCount(0), nPointCapacity(0), nPointsFed(0), nCloseX(0), nCloseY(0),
      bRendered(false), bDirect(false), pEdges(nullptr), nEdgeCapacity(0), nEdgeCount(0),
      pEdgeOrder(nullptr), nEdgeOrderCapacity(0), pActive(nullptr), nActiveCapacity(0),
      pRowCounts(nullptr), nRowCountCapacity(0), pColumnSums(nullptr), pColumnBits(nullptr),
      pRunBounds(nullptr), nColumnCapacity(0), nFillRule(ZQFILL_NONZERO)
{
    memcpy(aGamma, aBuiltInGamma, sizeof(aGamma));
}

ZQRASTERIZER::~ZQRASTERIZER()
{
    ZQFree(pPoints);
    ZQFree(pEdges);
    ZQFree(pEdgeOrder);
    ZQFree(pActive);
    ZQFree(pRowCounts);
    ZQFree(pColumnSums);
    ZQFree(pColumnBits);
    ZQFree(pRunBounds);
}

void ZQRASTERIZER::MoveTo(int x, int y)
{
    if (bRendered) { // a new path
        bRendered = false;
        bDirect = false;
        nPointCount = 0;
        nPointsFed = 0;
        outline.Reset();
    }
    x = ClampRasterCoord(x);
    y = ClampRasterCoord(y);
    nCloseX = x;
    nCloseY = y;
    if (!AddPoint(x, y, true))
        outline.MoveTo(x, y);
}

// A line whose point LineTo could not simply store: the commands grow, or go to the outline.
void ZQRASTERIZER::AddClampedLine(int x, int y)
{
    if (!AddPoint(x, y, false))
        outline.LineTo(x, y);
}

// Keeps one command of the path; false when the path goes straight into the outline.
bool ZQRASTERIZER::AddPoint(int x, int y, bool bMove)
{
    if (bDirect)
        return false;
    if (nPointCount == nPointCapacity) {
        const uint32_t nNewCapacity = nPointCapacity ? nPointCapacity * 2 : 256;
        ZQPATHPOINT* pNew =
            nPointCapacity < (1u << 26)
                ? static_cast<ZQPATHPOINT*>(ZQMalloc(sizeof(ZQPATHPOINT) * nNewCapacity))
                : nullptr;
        if (!pNew) {
            FeedOutline();
            bDirect = true;
            return false;
        }
        if (nPointCount)
            memcpy(pNew, pPoints, sizeof(ZQPATHPOINT) * nPointCount);
        ZQFree(pPoints);
        pPoints = pNew;
        nPointCapacity = nNewCapacity;
    }
    pPoints[nPointCount++] = {x, y, bMove};
    return true;
}

// Hands the commands the outline has not seen yet to it.
void ZQRASTERIZER::FeedOutline()
{
    for (; nPointsFed < nPointCount; nPointsFed++) {
        const ZQPATHPOINT& pt = pPoints[nPointsFed];
        if (pt.bMove)
            outline.MoveTo(pt.x, pt.y);
        else
            outline.LineTo(pt.x, pt.y);
    }
}

void ZQRASTERIZER::SetGamma(double dExponent)
{
    for (int i = 0; i < 256; i++)
        aGamma[i] = BYTE(std::pow(i / 255.0, dExponent) * 255.0);
}

void ZQRASTERIZER::SetFillRule(int nRule)
{
    ZQASSERT(nRule == ZQFILL_NONZERO || nRule == ZQFILL_EVENODD);
    nFillRule = nRule;
}

// Raw coverage 0..255 of twice-the-area v (a fully covered pixel gives 256 before the cap).
int ZQRASTERIZER::Alpha(int64_t v) const
{
    int64_t c = (v < 0 ? -v : v) >> 9; // area is in 1/65536 pixel and doubled
    if (nFillRule == ZQFILL_EVENODD) {
        c &= 511;
        if (c > 256)
            c = 512 - c;
    }
    return c > 255 ? 255 : int(c);
}

void ZQRASTERIZER::Render(ZQRENDERER* pRenderer, const ZQFILLCOLOR& color)
{
    ZQASSERT(pRenderer);
    if (!bRendered && !bDirect && nPointCount) {
        // Every path is closed implicitly, and stays so if it is collected further.
        const ZQPATHPOINT& last = pPoints[nPointCount - 1];
        if (last.x != nCloseX || last.y != nCloseY)
            AddPoint(nCloseX, nCloseY, false);
    }
    if (pRenderer->IgnoresCoverage() && !bDirect && RenderRuns(pRenderer, color)) {
        bRendered = true;
        return;
    }
    // Without memory for the run search, or for paths it leaves to the outline, the sorted
    // sweep paints the same pixels.
    FeedOutline();
    const ZQCELL* pCells = outline.Cells();
    if (!bRendered)
        bRendered = !outline.IsCollecting();
    if (!pCells)
        return;
    if (!scanline.Reset(outline.GetMinX(), outline.GetMaxX()))
        return;
    Sweep(pCells, pCells + outline.GetCellCount(), pRenderer, color);
}

// Hands the collected row to the renderer when the next value lies on another row.
void ZQRASTERIZER::FlushRow(int y, ZQRENDERER* pRenderer, const ZQFILLCOLOR& color)
{
    if (scanline.GetSpanCount() && scanline.GetY() != y) {
        pRenderer->RenderScanline(scanline, color);
        scanline.ResetSpans();
    }
}

// Walks the sorted cells row by row; cover accumulates from the left. Hot.
void ZQRASTERIZER::Sweep(const ZQCELL* pCur, const ZQCELL* pEnd, ZQRENDERER* pRenderer,
                         const ZQFILLCOLOR& color)
{
    int64_t nCover = 0;
    while (pCur < pEnd) {
        const ZQCELL* pStart = pCur;
        int x = pStart->x;
        const int y = pStart->y;
        int64_t nArea = pStart->area;
        nCover += pStart->cover;
        while (++pCur < pEnd && pCur->key == pStart->key) {
            nArea += pCur->area;
            nCover += pCur->cover;
        }
        if (nArea) {
            const int a = Alpha(nCover * 512 - nArea);
            if (a) {
                FlushRow(y, pRenderer, color);
                scanline.AddCell(x, y, aGamma[a]);
            }
            x++;
        }
        if (pCur == pEnd)
            break;
        if (pCur->y != y) {
            // A closed path brings cover back to 0 at each row end; starting every row
            // from 0 keeps cells lost to the cap from smearing into later rows.
            nCover = 0;
            continue;
        }
        if (pCur->x > x) {
            const int a = Alpha(nCover * 512);
            if (a) {
                FlushRow(y, pRenderer, color);
                scanline.AddSpan(x, y, pCur->x - x, aGamma[a]);
            }
        }
    }
    if (scanline.GetSpanCount())
        pRenderer->RenderScanline(scanline, color);
}

// ---------------------------------------------------------------------------------------
// Runs of covered pixels, for renderers that ignore coverage

template <class T> bool ZQRASTERIZER::Reserve(T*& p, uint32_t& nCapacity, uint32_t nNeeded)
{
    if (nNeeded <= nCapacity)
        return true;
    ZQFree(p);
    nCapacity = 0;
    p = static_cast<T*>(ZQMalloc(sizeof(T) * size_t(nNeeded)));
    if (!p)
        return false;
    nCapacity = nNeeded;
    return true;
}

// A band of rows of the covered-run search: per row, the column sums and bits of the
// columns inside the buffer, and the cover of the cells left of it. The sums of a column
// lie together, a row after the other (sum of column c in row k at c * BAND_ROWS + k): a
// steep edge, which leaves most pieces, walks down a few cache lines, not one per row.
struct ROWBAND {
    ZQCOLUMNSUM* pSums;
    uint64_t* pBits;
    uint32_t nWords; // per row of pBits
    int nWidth;
    int y;      // the band's first row
    int nShift; // words per bit of aWordMask: 1 << nShift
    int64_t aLeftCover[BAND_ROWS];
    uint64_t aWordMask[BAND_ROWS]; // groups of words of pBits that may hold bits
};

// A row piece that crosses columns or leaves the buffer's columns: its cells as the
// outline makes them. Cells right of the buffer change nothing inside.
static __attribute__((noinline)) void AddRowPiece(ROWBAND& band, int y, int x1, int fy1, int x2,
                                                  int fy2)
{
    const int k = y - band.y;
    ZQCOLUMNSUM* const pSums = band.pSums + k;
    uint64_t* const pBits = band.pBits + size_t(k) * band.nWords;
    const int c0 = std::min(x1, x2) >> CELL_SHIFT, c1 = std::max(x1, x2) >> CELL_SHIFT;
    if (c0 >= 0 && c1 < band.nWidth) {
        // Wholly inside: its columns are marked at once, its cells added without checks.
        if (c0 >> 6 == c1 >> 6) {
            pBits[c0 >> 6] |= (~uint64_t(0) >> (63 - (c1 & 63))) & (~uint64_t(0) << (c0 & 63));
            band.aWordMask[k] |= uint64_t(1) << ((c0 >> 6) >> band.nShift);
        } else {
            for (int w = c0 >> 6; w <= c1 >> 6; w++) {
                const int b0 = w == c0 >> 6 ? c0 & 63 : 0;
                const int b1 = w == c1 >> 6 ? c1 & 63 : 63;
                pBits[w] |= (~uint64_t(0) >> (63 - b1)) & (~uint64_t(0) << b0);
                band.aWordMask[k] |= uint64_t(1) << (w >> band.nShift);
            }
        }
        struct SINK {
            ZQCOLUMNSUM* pSums;
            int cx;
            void SetCell(int x, int) { cx = x; }
            void AddCell(int nCover, int nArea)
            {
                pSums[size_t(cx) * BAND_ROWS].cover += nCover;
                pSums[size_t(cx) * BAND_ROWS].area += nArea;
            }
        } sink{pSums, x1 >> CELL_SHIFT};
        RowPieceCells(sink, y, x1, fy1, x2, fy2);
        return;
    }
    struct SINK {
        ZQCOLUMNSUM* pSums;
        uint64_t* pBits;
        int nWidth;
        int cx;
        int64_t nLeftCover;
        void SetCell(int x, int) { cx = x; }
        void AddCell(int nCover, int nArea)
        {
            if (uint32_t(cx) < uint32_t(nWidth)) {
                pSums[size_t(cx) * BAND_ROWS].cover += nCover;
                pSums[size_t(cx) * BAND_ROWS].area += nArea;
                pBits[cx >> 6] |= uint64_t(1) << (cx & 63);
            } else if (cx < 0) {
                nLeftCover += nCover;
            }
        }
    } sink{pSums, pBits, band.nWidth, x1 >> CELL_SHIFT, 0};
    RowPieceCells(sink, y, x1, fy1, x2, fy2);
    band.aLeftCover[k] += sink.nLeftCover;
    const int w0 = std::max(c0, 0) >> 6, w1 = std::min(c1, band.nWidth - 1) >> 6;
    for (int w = w0; w <= w1; w++)
        band.aWordMask[k] |= uint64_t(1) << (w >> band.nShift);
}

// The piece an edge leaves in row y, from (xa, fa) at its top to (xb, fb) at its bottom (fa
// and fb 0..256 within the row), as the outline makes it. Most pieces lie inside one column
// (steep edges) or over two neighbouring ones (the slopes of a detailed outline): those two
// kinds are added here; the rest go to AddRowPiece.
template <bool UP>
static __attribute__((always_inline)) inline void
WalkedPiece(ROWBAND& band, int y, ZQCOLUMNSUM* pSums, uint64_t* pBits, uint64_t* pWordMask,
            int nShift, int xa, int fa, int xb, int fb)
{
    const uint32_t nWidth = uint32_t(band.nWidth);
    const int c = xa >> CELL_SHIFT, cb = xb >> CELL_SHIFT;
    if (c == cb && uint32_t(c) < nWidth) {
        // Drawn either way, the piece adds the same cover and area but for the sign.
        const int nCover = UP ? fa - fb : fb - fa;
        ZQCOLUMNSUM& sum = pSums[size_t(c) * BAND_ROWS];
        sum.cover += nCover;
        sum.area += ((xa & CELL_MASK) + (xb & CELL_MASK)) * nCover;
        pBits[c >> 6] |= uint64_t(1) << (c & 63);
        *pWordMask |= uint64_t(1) << (c >> nShift);
        return;
    }
    // Drawn from (x1, fy1) to (x2, fy2), as the outline draws it.
    const int x1 = UP ? xb : xa, fy1 = UP ? fb : fa;
    const int x2 = UP ? xa : xb, fy2 = UP ? fa : fb;
    const int c1 = x1 >> CELL_SHIFT, c2 = x2 >> CELL_SHIFT;
    if (uint32_t(c2 - c1 + 1) <= 2 && uint32_t(std::min(c1, c2)) < nWidth - 1) {
        // Over two columns: the outline's split of the cover at the column boundary, without
        // its loop over the columns between.
        // Which way it goes follows the outline's turns: the choices are masks, not branches.
        const int nDy = fy2 - fy1;
        const int fx1 = x1 & CELL_MASK, fx2 = x2 & CELL_MASK;
        const int nRightMask = -int(c2 > c1);
        const int nFirst = CELL_SCALE & nRightMask;
        const int nDx = ((x2 - x1) ^ ~nRightMask) + 1 + nRightMask;         // |x2 - x1|
        const int nLeftOfLine = ((fx1 ^ nRightMask) - nRightMask) + nFirst; // 256 - fx1 or fx1
        int nMod;
        const int nDelta = FloorDiv<int>(nLeftOfLine * nDy, nDx, &nMod);
        ZQCOLUMNSUM& sum1 = pSums[size_t(c1) * BAND_ROWS];
        sum1.cover += nDelta;
        sum1.area += (fx1 + nFirst) * nDelta;
        ZQCOLUMNSUM& sum2 = pSums[size_t(c2) * BAND_ROWS];
        sum2.cover += nDy - nDelta;
        sum2.area += (fx2 + CELL_SCALE - nFirst) * (nDy - nDelta);
        pBits[c1 >> 6] |= uint64_t(1) << (c1 & 63);
        pBits[c2 >> 6] |= uint64_t(1) << (c2 & 63);
        *pWordMask |= uint64_t(1) << (c1 >> nShift) | uint64_t(1) << (c2 >> nShift);
        return;
    }
    AddRowPiece(band, y, x1, fy1, x2, fy2);
}

// Walks edge e down from row e.nRow to row yStop - 1, inside the band: the pieces it
// leaves in those rows are those the outline makes of it. Hot: the rows between the edge's
// end rows, crossed whole, take a loop of their own.
template <bool UP>
static __attribute__((noinline)) void WalkEdgeRows(ZQROWEDGE& e, int yStop, ROWBAND& band)
{
    int64_t x = e.x;
    int32_t nMod = e.nMod;
    const int64_t nLift = e.nLift;
    const int32_t nRem = e.nRem, nDiv = e.nDiv;
    const int nBottom = e.nBottom;
    const uint32_t nWords = band.nWords;
    const int nShift = band.nShift + 6;
    int y = e.nRow;
    ZQCOLUMNSUM* pSums = band.pSums + (y - band.y);
    uint64_t* pBits = band.pBits + size_t(y - band.y) * nWords;
    uint64_t* pWordMask = band.aWordMask + (y - band.y);
    // The crossing of the bottom of the row, from that of its top. The carry comes as often
    // as the slope says, in no pattern a branch predictor could learn: taken without a
    // branch.
    auto Step = [&]() {
        const int32_t nNext = nMod + nRem - nDiv;
        const int32_t nNoCarry = nNext >> 31; // -1 without a carry, else 0
        nMod = nNext + (nDiv & nNoCarry);
        x += nLift + 1 + nNoCarry;
    };
    if (y == e.nTop) { // the row of the top point, which may be the bottom point's too
        int xb = e.xBottom, fb = e.fyBottom;
        if (y != nBottom) {
            Step();
            xb = int(x);
            fb = CELL_SCALE;
        }
        WalkedPiece<UP>(band, y, pSums, pBits, pWordMask, nShift, e.xTop, e.fyTop, xb, fb);
        y++, pSums++, pBits += nWords, pWordMask++;
    }
    const int yCrossed = std::min(yStop, nBottom);
    for (; y < yCrossed; y++, pSums++, pBits += nWords, pWordMask++) {
        const int xa = int(x);
        Step();
        WalkedPiece<UP>(band, y, pSums, pBits, pWordMask, nShift, xa, 0, int(x), CELL_SCALE);
    }
    if (y < yStop) // the row of the bottom point
        WalkedPiece<UP>(band, y, pSums, pBits, pWordMask, nShift, int(x), 0, e.xBottom, e.fyBottom);
    e.x = x;
    e.nMod = nMod;
    e.nRow = yStop;
}

// An edge over one row, or over two rows of the band, both inside the buffer (half the edges
// of a detailed outline): its pieces straight, without the walk's set-up. False, with
// nothing added, for any other edge.
template <bool UP>
static __attribute__((always_inline)) inline bool WalkShortEdge(const ZQROWEDGE& e, int yBandEnd,
                                                                ROWBAND& band)
{
    const int y = e.nRow;
    if (y != e.nTop || e.nEnd != e.nBottom || e.nBottom > y + 1 || e.nBottom >= yBandEnd)
        return false;
    const int k = y - band.y;
    const int nShift = band.nShift + 6;
    ZQCOLUMNSUM* const pSums = band.pSums + k;
    uint64_t* const pBits = band.pBits + size_t(k) * band.nWords;
    uint64_t* const pWordMask = band.aWordMask + k;
    if (e.nBottom == y) {
        WalkedPiece<UP>(band, y, pSums, pBits, pWordMask, nShift, e.xTop, e.fyTop, e.xBottom,
                        e.fyBottom);
        return true;
    }
    // Over two rows, x is the crossing of the line between them.
    const int x = int(e.x);
    WalkedPiece<UP>(band, y, pSums, pBits, pWordMask, nShift, e.xTop, e.fyTop, x, CELL_SCALE);
    WalkedPiece<UP>(band, y + 1, pSums + 1, pBits + band.nWords, pWordMask + 1, nShift, x, 0,
                    e.xBottom, e.fyBottom);
    return true;
}

// What the outline would make of the walked path: cells at most, and whether surely some.
struct ROWEDGECOUNT {
    int64_t nCellBound;
    int bSurelyCells;
};

// Writes the edge from (x1, y1) to (x2, y2) to *pOut for the walk when it reaches into the
// buffer's rows and not only right of its columns (true then), and counts what the outline
// would make of it.
static __attribute__((always_inline)) inline bool AddRowEdge(ZQROWEDGE* pOut, int x1, int y1,
                                                             int x2, int y2, int nWidth,
                                                             int nHeight, ROWEDGECOUNT& count)
{
    const int ey1 = y1 >> CELL_SHIFT, ey2 = y2 >> CELL_SHIFT;
    const int nRowSpan = std::abs(ey2 - ey1);
    count.nCellBound += std::abs((x2 >> CELL_SHIFT) - (x1 >> CELL_SHIFT)) + nRowSpan + 1;
    // A row crossed whole takes cells whose cover adds up to a full row.
    count.bSurelyCells |= int(nRowSpan >= 2);
    if (y1 == y2)
        return false; // pieces that stay on one line leave no cover and no area
    const bool bUp = y2 < y1;
    // The direction follows the outline's turns, in no pattern a branch predictor could
    // learn: the ends are swapped through a mask, without a branch.
    const int nUpMask = -int(bUp);
    const int xSwap = (x1 ^ x2) & nUpMask, ySwap = (y1 ^ y2) & nUpMask;
    const int xTop = x1 ^ xSwap, yTop = y1 ^ ySwap;
    const int xBottom = x2 ^ xSwap, yBottom = y2 ^ ySwap;
    const int nTop = yTop >> CELL_SHIFT, nBottom = yBottom >> CELL_SHIFT;
    const int nStart = std::max(nTop, 0), nEnd = std::min(nBottom, nHeight - 1);
    if (nStart > nEnd || (std::min(x1, x2) >> CELL_SHIFT) >= nWidth)
        return false;
    ZQROWEDGE& e = *pOut;
    e.nRow = nStart;
    e.nEnd = nEnd;
    e.nTop = nTop;
    e.nBottom = nBottom;
    e.xTop = xTop;
    e.fyTop = yTop & CELL_MASK;
    e.xBottom = xBottom;
    e.fyBottom = yBottom & CELL_MASK;
    e.bUp = bUp;
    e.x = 0;
    e.nLift = 0;
    e.nMod = 0;
    e.nRem = 0;
    e.nDiv = 1;
    if (nTop != nBottom) {
        // The outline steps an edge's row crossings from its first point on, each one
        // rounded down: the crossing of line Y is x1 + floor(dx * |Y - y1| / |y2 - y1|).
        // Walking down, |Y - y1| grows by a row for an edge drawn downwards and shrinks by
        // one for an edge drawn upwards. x starts at the crossing of the top of row nStart.
        const int64_t dx = int64_t(x2) - x1;
        const int64_t nDiv = int64_t(yBottom) - yTop;
        // Over two rows (many edges of a detailed outline) it crosses one line, the one
        // between them: x starts at that crossing and, without a lift, stays there.
        const bool bTwoRows = nBottom == nTop + 1;
        const int64_t nY = int64_t(bTwoRows ? nBottom : nStart) * CELL_SCALE;
        int64_t nMod;
        e.x = x1 + FloorDivAny(dx * (bUp ? y1 - nY : nY - y1), nDiv, &nMod);
        if (bTwoRows)
            return true;
        e.nMod = int32_t(nMod);
        e.nLift = FloorDivAny((bUp ? -dx : dx) * CELL_SCALE, nDiv, &nMod);
        e.nRem = int32_t(nMod);
        e.nDiv = int32_t(nDiv);
    }
    return true;
}

// The pixels the sorted sweep would hand to the renderer, found without making cells: the
// path's edges are walked down the buffer's rows together, each leaving in a row the same
// cover and area the outline would store for it, summed per column, where a bit per column
// gives them back in column order. A pixel is painted when its column's sums, with the cover
// of every column left of it, cover some area; a closed path brings the cover back to 0 at
// each row's end, so nothing past its last cell is painted. False, with nothing drawn, for
// paths left to the outline: a path that paints nothing and may make no cell at all (the
// outline then keeps collecting it; a path whose edges all stay within two rows is walked
// first, as the small shapes of a map are), one that may make more cells than the outline
// keeps or has too many edges, and when the memory for the search cannot be had.
bool ZQRASTERIZER::RenderRuns(ZQRENDERER* pRenderer, const ZQFILLCOLOR& color)
{
    if (!nPointCount)
        return false;
    ZQRENDERBUF* pBuf = pRenderer->GetRenderBuf();
    const int nWidth = pBuf->GetWidth();
    const int nHeight = pBuf->GetHeight();
    const uint32_t nMaxEdges = nPointCount + 1;
    if (!Reserve(pEdges, nEdgeCapacity, nMaxEdges))
        return false;
    // The commands as the outline takes them: a move closes the sub-path before it.
    ROWEDGECOUNT count = {1, 0};
    ZQROWEDGE* pOut = pEdges;
    // Inlined at its three calls: the output pointer and the counts then stay in registers.
    auto Edge = [&](int x1, int y1, int x2, int y2) __attribute__((always_inline))
    {
        pOut += AddRowEdge(pOut, x1, y1, x2, y2, nWidth, nHeight, count);
    };
    int xCur = 0, yCur = 0, xClose = 0, yClose = 0;
    for (uint32_t n = 0; n < nPointCount; n++) {
        const ZQPATHPOINT& pt = pPoints[n];
        if (pt.bMove) {
            if (xCur != xClose || yCur != yClose)
                Edge(xCur, yCur, xClose, yClose);
            xClose = pt.x;
            yClose = pt.y;
        } else if (pt.x != xCur || pt.y != yCur) {
            Edge(xCur, yCur, pt.x, pt.y);
        }
        xCur = pt.x;
        yCur = pt.y;
    }
    if (xCur != xClose || yCur != yClose)
        Edge(xCur, yCur, xClose, yClose);
    nEdgeCount = uint32_t(pOut - pEdges);
    if (count.nCellBound > int64_t(ZQOUTLINE::MAX_BLOCKS) * ZQOUTLINE::BLOCK_CELLS)
        return false;
    if (nEdgeCount == 0 || nWidth <= 0)
        return count.bSurelyCells; // nothing inside the buffer
    if (nEdgeCount > MAX_WALKED_EDGES)
        return false;

    // Edges in order of their first row (a counting sort), those drawn downwards before those
    // drawn upwards: the two kinds are walked apart, so the direction of an edge, which
    // changes in no pattern a branch predictor could learn, takes no branch.
    int nFirstRow = INT_MAX, nLastRow = INT_MIN;
    for (uint32_t n = 0; n < nEdgeCount; n++) {
        nFirstRow = std::min(nFirstRow, pEdges[n].nRow);
        nLastRow = std::max(nLastRow, pEdges[n].nRow);
    }
    const uint32_t nRows = uint32_t(nLastRow - nFirstRow + 1);
    const uint32_t nColumns = uint32_t(nWidth + 63) & ~63u;
    if (!Reserve(pEdgeOrder, nEdgeOrderCapacity, nEdgeCount) ||
        !Reserve(pActive, nActiveCapacity, nEdgeCount * 2) ||
        !Reserve(pRowCounts, nRowCountCapacity, nRows * 2 + 1))
        return false;
    if (nColumns > nColumnCapacity) {
        // The column sums and bits stay zero between rows; fresh ones start so.
        ZQFree(pColumnSums);
        ZQFree(pColumnBits);
        ZQFree(pRunBounds);
        nColumnCapacity = 0;
        pColumnSums =
            static_cast<ZQCOLUMNSUM*>(ZQCalloc(size_t(nColumns) * BAND_ROWS, sizeof(ZQCOLUMNSUM)));
        pColumnBits =
            static_cast<uint64_t*>(ZQCalloc(size_t(nColumns / 64) * BAND_ROWS, sizeof(uint64_t)));
        pRunBounds = static_cast<int32_t*>(ZQMalloc(sizeof(int32_t) * (size_t(nColumns) * 2 + 4)));
        if (!pColumnSums || !pColumnBits || !pRunBounds)
            return false;
        nColumnCapacity = nColumns;
    }
    auto SortKey = [&](const ZQROWEDGE& e) {
        return uint32_t(e.nRow - nFirstRow) + (nRows & -uint32_t(e.bUp)); // without a branch
    };
    memset(pRowCounts, 0, sizeof(uint32_t) * (nRows * 2 + 1));
    for (uint32_t n = 0; n < nEdgeCount; n++)
        pRowCounts[SortKey(pEdges[n]) + 1]++;
    for (uint32_t r = 1; r <= nRows * 2; r++)
        pRowCounts[r] += pRowCounts[r - 1];
    const uint32_t nDownEdges = pRowCounts[nRows];
    for (uint32_t n = 0; n < nEdgeCount; n++)
        pEdgeOrder[pRowCounts[SortKey(pEdges[n])]++] = n;

    // Rows are walked in bands: each edge of a band walks its rows there in one go, its
    // state in registers, and then the band's rows are swept.
    ZQPIXEL nFill = 0;
    const bool bFill = pRenderer->FillsWith(color, &nFill);
    ROWBAND band;
    band.pSums = pColumnSums;
    band.pBits = pColumnBits;
    band.nWords = nColumns / 64;
    band.nWidth = nWidth;
    band.nShift = 0;
    while ((band.nWords - 1) >> band.nShift >= 64)
        band.nShift++;
    for (int k = 0; k < BAND_ROWS; k++) {
        band.aLeftCover[k] = 0;
        band.aWordMask[k] = 0;
    }
    // The edges of one direction: their next one in pEdgeOrder, the end of their part of it,
    // and those still active below the band walked.
    struct EDGESET {
        uint32_t nNext, nEnd;
        uint32_t* pActive;
        uint32_t nActive;
    };
    EDGESET aSets[2] = {{0, nDownEdges, pActive, 0},
                        {nDownEdges, nEdgeCount, pActive + nEdgeCount, 0}};
    int yBand = nFirstRow;
    int nPainted = 0; // runs found
    // Each edge of the set walks the band's rows it reaches; those that go on below stay active.
    auto WalkSet = [&](auto up, EDGESET& set, int yBandEnd) {
        constexpr bool UP = decltype(up)::value;
        auto Walk = [&](ZQROWEDGE& e) {
            const int yStop = std::min(e.nEnd + 1, yBandEnd);
            WalkEdgeRows<UP>(e, yStop, band);
            return yStop <= e.nEnd;
        };
        uint32_t* const pSetActive = set.pActive;
        uint32_t nActive = set.nActive;
        for (uint32_t n = 0; n < nActive;) {
            if (Walk(pEdges[pSetActive[n]]))
                n++;
            else
                pSetActive[n] = pSetActive[--nActive];
        }
        uint32_t nNext = set.nNext;
        while (nNext < set.nEnd && pEdges[pEdgeOrder[nNext]].nRow < yBandEnd) {
            const uint32_t nEdge = pEdgeOrder[nNext++];
            ZQROWEDGE& e = pEdges[nEdge];
            if (WalkShortEdge<UP>(e, yBandEnd, band))
                continue;
            if (Walk(e))
                pSetActive[nActive++] = nEdge;
        }
        set.nNext = nNext;
        set.nActive = nActive;
    };
    for (;;) {
        if (aSets[0].nActive == 0 && aSets[1].nActive == 0) {
            // Past a gap of rows without edges: the band starts at the next edge's first row.
            int yNext = INT_MAX;
            for (const EDGESET& set : aSets)
                if (set.nNext < set.nEnd)
                    yNext = std::min(yNext, pEdges[pEdgeOrder[set.nNext]].nRow);
            if (yNext == INT_MAX)
                break;
            yBand = yNext;
        }
        const int yBandEnd = yBand + BAND_ROWS;
        band.y = yBand;
        WalkSet(std::false_type(), aSets[0], yBandEnd);
        WalkSet(std::true_type(), aSets[1], yBandEnd);
        const int nBandRows = std::min(BAND_ROWS, nHeight - yBand);
        for (int k = 0; k < nBandRows; k++) {
            // A row without sums and without cover from the left paints nothing: the rows of
            // the last band below the path.
            if ((band.aWordMask[k] | uint64_t(band.aLeftCover[k])) == 0)
                continue;
            ZQCOLUMNSUM* const pSums = pColumnSums + k;
            uint64_t* const pBits = pColumnBits + size_t(k) * band.nWords;
            if (nFillRule == ZQFILL_EVENODD)
                nPainted |= RowRuns<true>(yBand + k, pSums, pBits, band.aWordMask[k], band.nShift,
                                          band.aLeftCover[k], nWidth, pRunBounds, pRenderer, color,
                                          bFill, nFill);
            else
                nPainted |= RowRuns<false>(yBand + k, pSums, pBits, band.aWordMask[k], band.nShift,
                                           band.aLeftCover[k], nWidth, pRunBounds, pRenderer, color,
                                           bFill, nFill);
            band.aLeftCover[k] = 0;
            band.aWordMask[k] = 0;
        }
        yBand = yBandEnd;
    }
    // A painted pixel has cells of its own or left of it: the outline surely makes some.
    return count.bSurelyCells || nPainted != 0;
}

// n pixels of pRow from column x on, in a row of nWidth pixels. Run lengths change a little
// from row to row, so a loop over them would end at a place the branch predictor keeps
// missing: up to 64 pixels, a run is written by a fixed set of overlapping stores for its
// class of length instead (the class mostly stays that of the row above). A run shorter than
// 8 pixels, away from the row's end, is blended into the 8 pixels from x on through a mask.
static inline void FillRun565(ZQPIXEL* pRow, int x, int n, int nWidth, ZQPIXEL nFill)
{
#if defined(__SSE2__)
    alignas(16) static const uint16_t aLanes[16] = {
        0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0};
    const __m128i nNew = _mm_set1_epi16(short(nFill));
    ZQPIXEL* const p = pRow + x;
    if (n < 8) {
        if (x > nWidth - 8) {
            FillPixels565(p, n, nFill);
            return;
        }
        __m128i* const q = reinterpret_cast<__m128i*>(p);
        const __m128i nMask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aLanes + 8 - n));
        const __m128i nOld = _mm_loadu_si128(q);
        _mm_storeu_si128(q,
                         _mm_or_si128(_mm_and_si128(nMask, nNew), _mm_andnot_si128(nMask, nOld)));
        return;
    }
    if (n > 64) {
        FillPixels565(p, n, nFill);
        return;
    }
    // [0, 8k) and [n - 8k, n) cover the run for n <= 16k.
    ZQPIXEL* const pLast = p + n - 8;
    auto Store = [nNew](ZQPIXEL* q) { _mm_storeu_si128(reinterpret_cast<__m128i*>(q), nNew); };
    Store(p);
    Store(pLast);
    if (n > 16) {
        Store(p + 8);
        Store(pLast - 8);
        if (n > 32) {
            Store(p + 16);
            Store(p + 24);
            Store(pLast - 16);
            Store(pLast - 24);
        }
    }
#else
    (void)nWidth;
    FillPixels565(pRow + x, n, nFill);
#endif
}

// Whether Alpha of twice-the-area v is non-zero, per fill rule (the even-odd fold keeps
// every non-zero value non-zero).
template <bool EVENODD> static inline bool CoversArea(int64_t v)
{
    if (EVENODD)
        return (((v < 0 ? -v : v) >> 9) & 511) != 0;
    return uint64_t(v + 511) > 1022; // |v| >= 512
}

// CoversArea of the area of a column crossed by no edge, nCover * 512.
template <bool EVENODD> static inline bool CoversColumn(int64_t nCover)
{
    return (EVENODD ? nCover & 511 : nCover) != 0;
}

// One row's runs from its column sums (column c at pSums[c * BAND_ROWS]); a bit of nWordMask stands
// for 1 << nShift words of pBits, and the words of no bit hold none. Cover accumulates from the
// left, from nCover of the cells left of the buffer; a column with sums is covered by its cover and
// area, the columns up to the next one by the cover alone. Each change between covered and not is
// written to pBounds (room for two per column and two more) without a branch, so the runs are their
// pairs. Leaves the column sums and bits zero; returns twice the number of runs.
template <bool EVENODD>
int ZQRASTERIZER::RowRuns(int y, ZQCOLUMNSUM* pSums, uint64_t* pBits, uint64_t nWordMask,
                          int nShift, int64_t nCover, int nWidth, int32_t* pBounds,
                          ZQRENDERER* pRenderer, const ZQFILLCOLOR& color, bool bFill,
                          ZQPIXEL nFill)
{
    int nBounds = 0;
    int nInside = 0; // whether the last column decided is covered; none is, before column 0
    int nNext = 0;   // first column not decided yet
    // The columns of word w with sums, left to right.
    auto Word = [&](int w) {
        uint64_t nBits = pBits[w];
        pBits[w] = 0;
        const int nBase = w * 64;
        while (nBits) {
            const int c = nBase + __builtin_ctzll(nBits);
            nBits &= nBits - 1;
            // The columns from nNext up to c, by the cover alone (none when c == nNext).
            const int nGap = int(CoversColumn<EVENODD>(nCover));
            const int nGapFlip = int(c > nNext) & (nGap ^ nInside);
            pBounds[nBounds] = nNext;
            nBounds += nGapFlip;
            nInside ^= nGapFlip;
            ZQCOLUMNSUM& sum = pSums[size_t(c) * BAND_ROWS];
            nCover += sum.cover;
            const int64_t nArea = sum.area;
            sum.cover = 0;
            sum.area = 0;
            const int nColumn = int(CoversArea<EVENODD>(nCover * 512 - nArea));
            pBounds[nBounds] = c;
            nBounds += nColumn ^ nInside;
            nInside = nColumn;
            nNext = c + 1;
        }
    };
    if (nShift == 0) { // a bit a word
        for (; nWordMask; nWordMask &= nWordMask - 1)
            Word(__builtin_ctzll(nWordMask));
    } else {
        const int nWords = (nWidth + 63) >> 6;
        for (; nWordMask; nWordMask &= nWordMask - 1) {
            const int nGroup = __builtin_ctzll(nWordMask);
            const int wEnd = std::min((nGroup + 1) << nShift, nWords);
            for (int w = nGroup << nShift; w < wEnd; w++)
                Word(w);
        }
    }
    // Past the last column with sums, the row's final cover: 0, once every cell of the row is
    // counted, unless some lie right of the buffer.
    const int nTailFlip = int(nWidth > nNext) & (int(CoversColumn<EVENODD>(nCover)) ^ nInside);
    pBounds[nBounds] = nNext;
    nBounds += nTailFlip;
    nInside ^= nTailFlip;
    pBounds[nBounds] = nWidth;
    nBounds += nInside;
    if (bFill) {
        ZQPIXEL* const pRow = pRenderer->GetRenderBuf()->Row(y);
        for (int n = 0; n < nBounds; n += 2)
            FillRun565(pRow, pBounds[n], pBounds[n + 1] - pBounds[n], nWidth, nFill);
        return nBounds;
    }
    for (int n = 0; n < nBounds; n += 2)
        pRenderer->Run(pBounds[n], y, pBounds[n + 1] - pBounds[n], color);
    return nBounds;
}
