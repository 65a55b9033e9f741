#pragma once
// The anti-aliased polygon rasterizer: edges in 24.8 fixed point become exact per-pixel area
// coverage (cells), which is sorted, swept row by row through a fill rule and a gamma table,
// and handed as runs of 8-bit coverage to a renderer that blends them into an RGB565 render
// buffer. One lives inside every vector layer. Main thread only. Allocation failures drop
// cells or skip the fill; nothing is ever written outside the render buffer.
#include "lumora/base/tools/zqbase.h"

#include <algorithm>

class ZQRENDERBUF;

enum ZQFILLRULE {
    ZQFILL_NONZERO = 0,
    ZQFILL_EVENODD = 1,
};

// Colour of one fill; alpha 0..255 is used by the alpha-blend renderer only.
struct ZQFILLCOLOR {
    BYTE r, g, b, alpha;
};

// One pixel's accumulated edge contributions.
struct ZQCELL {
    int16_t x;     // pixel column
    int16_t y;     // pixel row
    int32_t key;   // x + y * 65536: the sort key
    int32_t cover; // signed vertical extent of the edge pieces, 1/256 pixel
    int32_t area;  // twice the signed area left of them, 1/65536 pixel
};

// The cells of the path being collected, in 64 KB blocks kept for reuse, and their sorted
// order. Owned by its rasterizer.
class ZQOUTLINE
{
public:
    ZQOUTLINE();
    ~ZQOUTLINE();
    ZQOUTLINE(const ZQOUTLINE&) = delete;
    ZQOUTLINE& operator=(const ZQOUTLINE&) = delete;

    void Reset();
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    // Copies of the stored cells in key order (GetCellCount of them); null when there are
    // none.
    const ZQCELL* Cells();
    // Ends the path as Cells does, without sorting; false when there are no cells (the
    // outline then keeps collecting, as with Cells).
    bool Close();

    int GetMinX() const { return nMinX; }
    int GetMaxX() const { return nMaxX; }
    int GetMinY() const { return nMinY; }
    int GetMaxY() const { return nMaxY; }
    uint32_t GetCellCount() const { return nCellCount; }
    bool IsCollecting() const { return (nFlags & OUTLINE_SORT_REQUIRED) != 0; }

    static constexpr int BLOCK_CELLS = 4096;     // 64 KB of cells per block
    static constexpr uint32_t MAX_BLOCKS = 1024; // 4,194,304 cells; further cells are dropped

private:
    enum {
        OUTLINE_NOT_CLOSED = 1,    // an edge was added since the last move
        OUTLINE_SORT_REQUIRED = 2, // cells are being collected
        OUTLINE_UNSORTED = 4,      // collecting ended without a sort
    };

    void SetCurCell(int cx, int cy);
    void StoreCurCell();
    bool TakeNextBlock();
    void RenderLine(int x1, int y1, int x2, int y2);
    void RenderVerticalLine(int x, int ey1, int fy1, int ey2, int fy2, bool bDown);
    void RenderRowPiece(int ey, int x1, int fy1, int x2, int fy2);
    void AddCurCell(int nCover, int nArea)
    {
        curCell.cover += nCover;
        curCell.area += nArea;
    }
    bool SortCells();
    void CollectAndSortByKey();

public:
    // Every stored cell, in the order they were made.
    template <class F> void ForEachStoredCell(F f) const
    {
        uint32_t nLeft = nCellCount;
        for (uint32_t nBlock = 0; nLeft; nBlock++) {
            const uint32_t nInBlock = nLeft < uint32_t(BLOCK_CELLS) ? nLeft : BLOCK_CELLS;
            const ZQCELL* pCell = pBlocks[nBlock];
            for (uint32_t n = 0; n < nInBlock; n++)
                f(*pCell++);
            nLeft -= nInBlock;
        }
    }

private:
    uint32_t nBlockCount;     // blocks allocated; kept for reuse until destruction
    uint32_t nBlockTableSize; // entries of pBlocks
    uint32_t nCurBlock;       // index of the block being filled
    uint32_t nCellCount;      // cells stored
    ZQCELL** pBlocks;         // owned; each block owned
    ZQCELL* pWrite;           // next free cell in the current block
    ZQCELL* pSorted;          // owned; copies of the cells in key order
    uint32_t nSortedCapacity; // cells allocated in pSorted
    ZQCELL curCell;           // being accumulated, not yet stored
    int nCurX, nCurY;         // 24.8, end of the last edge
    int nCloseX, nCloseY;     // 24.8, start of the current sub-path
    int nMinX, nMinY;         // cell bounds of the path
    int nMaxX, nMaxY;         // last column or row + 1
    uint32_t nFlags;          // OUTLINE_*
};

// One row of coverage values in spans, ready for a renderer. Owned by its rasterizer.
class ZQSCANLINE
{
public:
    ZQSCANLINE();
    ~ZQSCANLINE();
    ZQSCANLINE(const ZQSCANLINE&) = delete;
    ZQSCANLINE& operator=(const ZQSCANLINE&) = delete;

    bool Reset(int nMinX, int nMaxX); // false when the arrays cannot grow
    void ResetSpans();
    void AddCell(int x, int y, BYTE nCover);
    void AddSpan(int x, int y, int nLength, BYTE nCover);

    int GetMinX() const { return nMinX; }
    int GetY() const { return nLastY; }
    int GetSpanCount() const { return nSpans; }
    const BYTE* GetSpanCovers(int n) const { return pSpanStarts[n]; }
    int GetSpanStart(int n) const { return int(pSpanStarts[n] - pCovers); }
    int GetSpanLength(int n) const { return pSpanLengths[n]; }

private:
    int nMinX;              // column of pCovers[0]
    int nCapacity;          // entries of each array
    int nLastX;             // index of the last value written; 0x7FFF when empty
    int nLastY;             // row of the spans; 0x7FFF when empty
    BYTE* pCovers;          // owned; one value per column
    BYTE** pSpanStarts;     // owned; first value of each span
    uint16_t* pSpanLengths; // owned; pixels in each span
    int nSpans;             // spans in the row
};

// Base of the six renderers: clips one scanline to the render buffer and hands each span
// to the routine of the concrete renderer. Created by the owner of a vector layer over its
// render buffer, which it must outlive.
class ZQRENDERER
{
public:
    explicit ZQRENDERER(ZQRENDERBUF* pRenderBuf) : pRenderBuf(pRenderBuf) {}
    virtual ~ZQRENDERER() = default;

    ZQRENDERBUF* GetRenderBuf() const { return pRenderBuf; }
    void RenderScanline(const ZQSCANLINE& scanline, const ZQFILLCOLOR& color);
    // True for a renderer whose spans paint the same pixels whatever their coverage (a
    // solid colour or a texture copy): the rasterizer then finds the runs of covered pixels
    // straight from the path's edges, without making cells, and hands them on with null
    // pCovers.
    virtual bool IgnoresCoverage() const { return false; }
    // True, with the pixel value in *pColor, for a renderer whose every span is a plain fill
    // of that value: the covered-run search then writes its runs itself.
    virtual bool FillsWith(const ZQFILLCOLOR&, ZQPIXEL* /* pColor */) const { return false; }
    // A run of n covered pixels of row y from column x on, inside the render buffer.
    void Run(int x, int y, int n, const ZQFILLCOLOR& color);

protected:
    // n pixels of row pRow from column x on; pCovers holds one coverage value per pixel
    // (null for a renderer that ignores coverage).
    virtual void Span(ZQPIXEL* pRow, int x, int y, int n, const BYTE* pCovers,
                      const ZQFILLCOLOR& color) = 0;

    ZQRENDERBUF* pRenderBuf; // owner's
};

// Length of the run of 255 values that starts pCovers (pCovers[0] is 255), at most n.
int FullCoverageRun(const BYTE* pCovers, int n);

enum ZQSPANKIND {
    ZQSPAN_SOLID,      // fill mode 0: the colour, coverage ignored
    ZQSPAN_COVERBLEND, // fill modes 1 and 8: blended by coverage
    ZQSPAN_ALPHABLEND, // fill mode 4: blended by coverage times the colour's alpha
};

class ZQSPANRENDERER : public ZQRENDERER
{
public:
    ZQSPANRENDERER(ZQRENDERBUF* pRenderBuf, ZQSPANKIND nKind) : ZQRENDERER(pRenderBuf), nKind(nKind)
    {
    }
    bool IgnoresCoverage() const override { return nKind == ZQSPAN_SOLID; }
    bool FillsWith(const ZQFILLCOLOR& color, ZQPIXEL* pColor) const override;

protected:
    // ZQRENDERER overrides
    void Span(ZQPIXEL* pRow, int x, int y, int n, const BYTE* pCovers,
              const ZQFILLCOLOR& color) override;

private:
    ZQSPANKIND nKind;
};

enum ZQPATTERNKIND {
    ZQPATTERN_COPY,  // fill mode 2: texels, coverage ignored
    ZQPATTERN_BLEND, // fill mode 3: texels blended by coverage
};

// Fills with a repeating square texture of (1 << shift)^2 RGB565 texels, row after row.
class ZQPATTERNRENDERER : public ZQRENDERER
{
public:
    ZQPATTERNRENDERER(ZQRENDERBUF* pRenderBuf, ZQPATTERNKIND nKind)
        : ZQRENDERER(pRenderBuf), pTexture(nullptr), nShift(5), nOriginX(0), nOriginY(0),
          nKind(nKind)
    {
    }

    // Texel (0, 0) lands on pixel (nOriginX, nOriginY).
    void SetTexture(const ZQPIXEL* pTexels, int nShift, int nOriginX, int nOriginY);
    bool IgnoresCoverage() const override { return nKind == ZQPATTERN_COPY; }

protected:
    // ZQRENDERER overrides
    void Span(ZQPIXEL* pRow, int x, int y, int n, const BYTE* pCovers,
              const ZQFILLCOLOR& color) override;

private:
    const ZQPIXEL* pTexture; // owner's; null draws nothing
    uint16_t nShift;         // log2 of the texture's side
    int16_t nOriginX;        // pixels
    int16_t nOriginY;        // pixels
    ZQPATTERNKIND nKind;
};

// One command of the path being collected, in 24.8 after clamping.
struct ZQPATHPOINT {
    int32_t x;
    int32_t y;
    int32_t bMove; // starts a sub-path
};

// One column's sums of cover and area in one row of the covered-run search.
struct ZQCOLUMNSUM {
    int32_t cover;
    int32_t area;
};

// One edge on its walk down the rows, for the covered-run search: the pieces it leaves in
// each row are those the outline would make of it, row after row from the top.
struct ZQROWEDGE {
    int64_t x;       // 24.8 crossing of the top of row nRow (past the top point: extended)
    int64_t nLift;   // whole part of the crossing's move per row
    int32_t nMod;    // remainder of x, 0 <= nMod < nDiv
    int32_t nRem;    // remainder of the move per row, 0 <= nRem < nDiv
    int32_t nDiv;    // height of the edge, 24.8
    int32_t nRow;    // next row walked
    int32_t nEnd;    // last row walked, inside the render buffer
    int32_t nTop;    // row of the top point
    int32_t nBottom; // row of the bottom point
    int32_t xTop;    // 24.8 column of the top point
    int32_t fyTop;   // its place inside its row, 0..255
    int32_t xBottom; // the same for the bottom point
    int32_t fyBottom;
    int32_t bUp; // drawn from the bottom point to the top point
};

class ZQRASTERIZER
{
public:
    ZQRASTERIZER();
    ~ZQRASTERIZER();
    ZQRASTERIZER(const ZQRASTERIZER&) = delete;
    ZQRASTERIZER& operator=(const ZQRASTERIZER&) = delete;

    int GetFillRule() const { return nFillRule; }
    const BYTE* GetGamma() const { return aGamma; }
    bool IsCollecting() const { return !bRendered; }

    // 24.8 points. A move after a render starts a new path; a line while rendered is ignored.
    void MoveTo(int x, int y);
    // Inline: a path of many points costs a store each while the kept commands have room.
    void LineTo(int x, int y)
    {
        if (bRendered)
            return;
        x = std::max(-COORD_LIMIT, std::min(x, COORD_LIMIT - 1));
        y = std::max(-COORD_LIMIT, std::min(y, COORD_LIMIT - 1));
        if (nPointCount < nPointCapacity && !bDirect)
            pPoints[nPointCount++] = {x, y, 0};
        else
            AddClampedLine(x, y);
    }
    // Sorts the collected cells (closing the path) and sweeps them into the renderer. The
    // cells stay and can be rendered again, through any renderer.
    void Render(ZQRENDERER* pRenderer, const ZQFILLCOLOR& color);
    // table[i] = pow(i / 255, exponent) * 255, truncated.
    void SetGamma(double dExponent);
    void SetFillRule(int nRule);

    // Points are kept within this distance of the origin (24.8), so cells stay inside the
    // 16-bit cell coordinates and no product overflows.
    static constexpr int COORD_LIMIT = 16384 << 8;

private:
    int Alpha(int64_t nArea) const;
    void FlushRow(int y, ZQRENDERER* pRenderer, const ZQFILLCOLOR& color);
    void Sweep(const ZQCELL* pCells, const ZQCELL* pEnd, ZQRENDERER* pRenderer,
               const ZQFILLCOLOR& color);
    bool AddPoint(int x, int y, bool bMove);
    void AddClampedLine(int x, int y);
    void FeedOutline();
    bool RenderRuns(ZQRENDERER* pRenderer, const ZQFILLCOLOR& color);
    template <bool EVENODD>
    void RowRuns(int y, ZQCOLUMNSUM* pSums, uint64_t* pBits, uint64_t nWordMask, int nShift,
                 int64_t nCover, int nWidth, int32_t* pBounds, ZQRENDERER* pRenderer,
                 const ZQFILLCOLOR& color, bool bFill, ZQPIXEL nFill);
    template <class T> static bool Reserve(T*& p, uint32_t& nCapacity, uint32_t nNeeded);

    ZQOUTLINE outline;
    ZQSCANLINE scanline;
    // The path as given, clamped: the outline's cells are made from it when a renderer needs
    // coverage, and the covered-run search walks its edges row by row. If it cannot grow,
    // the path goes straight into the outline instead (bDirect) until the next path.
    ZQPATHPOINT* pPoints;
    uint32_t nPointCount;
    uint32_t nPointCapacity;
    uint32_t nPointsFed;  // points already given to the outline
    int nCloseX, nCloseY; // 24.8, start of the current sub-path
    bool bRendered;       // the path was rendered: lines are ignored, a move starts afresh
    bool bDirect;
    // The covered-run search: the edges inside the buffer's rows, their order by first row,
    // those of them that go on below the current band of rows, and the band's sums per column
    // with a bit per column that has any, all zero between bands.
    ZQROWEDGE* pEdges;
    uint32_t nEdgeCapacity;
    uint32_t nEdgeCount;
    uint32_t* pEdgeOrder;
    uint32_t nEdgeOrderCapacity;
    uint32_t* pActive;
    uint32_t nActiveCapacity;
    uint32_t* pRowCounts;
    uint32_t nRowCountCapacity;
    ZQCOLUMNSUM* pColumnSums; // a band of rows of column sums, column by column
    uint64_t* pColumnBits;    // their bits, a band of rows too
    int32_t* pRunBounds;      // one row's changes between covered and not, 2 per column + 4
    uint32_t nColumnCapacity; // columns of each row of pColumnSums and pColumnBits
    int nFillRule;            // ZQFILLRULE
    BYTE aGamma[256];         // raw coverage -> stored coverage
};
