// The map view's pixel mask: the plots, the brushes and thick lines drawn through it, the
// route's quadrilaterals and discs, and the two passes that read it after a frame.
#include "gpslib/visuals/maplayer/mapvector.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/modules/zqui/zquihost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// ---- Cells and plots ----------------------------------------------------------------------

namespace
{
// Each cell takes two bits, four cells to a byte, lowest bits first: cell 6 sits in bits 4 and 5
// of byte 1. A cell reads 0 when empty, 1 for fill, 2 for outline and 3 when both marks were made.
// Rows follow one another without padding, hence the index x + y * nW.
inline int CellAt(const BYTE* pMask, int i)
{
    return (pMask[i >> 2] >> (2 * (i & 3))) & 3;
}
// Empty cells from cell i on that can be passed over at once: 16, 8 or 4 when i starts an
// empty word, half-word or byte of the mask, else 0.
inline int EmptyRun(const BYTE* pMask, int i, int nLeft)
{
    // nLeft keeps a run from crossing the end of the caller's row, because cells of two rows can
    // share a byte when the width is not a multiple of 4. The memcpy reads the word without
    // needing an aligned pointer.
    if ((i & 15) == 0 && nLeft >= 16) {
        uint32_t w;
        memcpy(&w, pMask + (i >> 2), 4);
        if (w == 0)
            return 16;
    }
    if ((i & 7) == 0 && nLeft >= 8 && pMask[i >> 2] == 0 && pMask[(i >> 2) + 1] == 0)
        return 8;
    if ((i & 3) == 0 && nLeft >= 4 && pMask[i >> 2] == 0)
        return 4;
    // Zero does not mean the cell is marked: an empty cell off a byte boundary, or one sharing its
    // byte with a marked cell, ends here too. Callers must still test it with CellAt.
    return 0;
}
// Marks are only ever added, so fill over an outline cell gives 1 | 2 = 3, and no plot turns a
// marked cell back to empty.
inline void MarkCell(BYTE* pMask, int i, int nBit)
{
    pMask[i >> 2] = BYTE(pMask[i >> 2] | (nBit << (2 * (i & 3))));
}
} // namespace

// Fill wins over whatever the pixel held, outline included. There is no bounds check: the caller
// must keep x and y inside the layer. The frame and the mask are indexed separately because the
// frame has its own row length, TargetRowPixels().
void ZQMAPLAYER::PlotFill(int x, int y, ZQPIXEL c)
{
    pTargetPixels[ptrdiff_t(y) * TargetRowPixels() + x] = c;
    MarkCell(pPixelMask, x + y * ZQVECTORLAYER::nW, 1);
}

// Outline goes on empty cells only, so where shapes overlap it never cuts across fill already laid
// down, and a later PlotFill still covers it. Like PlotFill, it relies on the caller for bounds.
void ZQMAPLAYER::PlotOutline(int x, int y, ZQPIXEL c)
{
    const int i = x + y * ZQVECTORLAYER::nW;
    if (CellAt(pPixelMask, i))
        return;
    pTargetPixels[ptrdiff_t(y) * TargetRowPixels() + x] = c;
    MarkCell(pPixelMask, i, 2);
}

static inline bool InLayer(const ZQMAPLAYER* p, int x, int y)
{
    return x >= 0 && y >= 0 && x < p->ZQVECTORLAYER::nW && y < p->ZQVECTORLAYER::nH;
}

void ZQMAPLAYER::PlotFillClipped(int x, int y, ZQPIXEL c)
{
    if (InLayer(this, x, y))
        PlotFill(x, y, c);
}

void ZQMAPLAYER::PlotOutlineClipped(int x, int y, ZQPIXEL c)
{
    if (InLayer(this, x, y))
        PlotOutline(x, y, c);
}

// Marks the cell as fill but, unlike PlotFillClipped, gives way to anything already in the mask,
// so the new shape appears to lie beneath earlier ones.
void ZQMAPLAYER::PlotUnderClipped(int x, int y, ZQPIXEL c)
{
    if (!InLayer(this, x, y))
        return;
    const int i = x + y * ZQVECTORLAYER::nW;
    if (CellAt(pPixelMask, i))
        return;
    pTargetPixels[ptrdiff_t(y) * TargetRowPixels() + x] = c;
    MarkCell(pPixelMask, i, 1);
}

// Repaints the pixel even when its cell is marked, where PlotOutline would refuse. A fill cell
// becomes 3 and so still counts as fill.
void ZQMAPLAYER::PlotBorderClipped(int x, int y, ZQPIXEL c)
{
    if (!InLayer(this, x, y))
        return;
    pTargetPixels[ptrdiff_t(y) * TargetRowPixels() + x] = c;
    MarkCell(pPixelMask, x + y * ZQVECTORLAYER::nW, 2);
}

// The result is shifted by one so that 0 can mean outside the layer or no mask; 1 is an empty
// cell, 2 fill, 3 outline and 4 both.
int ZQMAPLAYER::GetMaskCell(int x, int y) const
{
    if (!InLayer(this, x, y) || !pPixelMask)
        return 0;
    return CellAt(pPixelMask, x + y * ZQVECTORLAYER::nW) + 1;
}

// ---- Brushes ------------------------------------------------------------------------------

namespace
{
struct SPAN {
    int dy, dx0, dx1; // row offset, first and last column offset
};
struct DOT {
    int dx, dy;
};
// Fill pixels of brushes 1, 2, 3, 4 and 6 as row spans.
const SPAN FILL1[] = {{0, 0, 0}};
// Even sizes have no centre pixel and reach one further right and down: brush 2 covers offsets 0
// to 1, brush 4 covers -1 to 2 and brush 6 covers -2 to 3.
const SPAN FILL2[] = {{0, 0, 1}, {1, 0, 1}};
const SPAN FILL3[] = {{-1, -1, 1}, {0, -1, 1}, {1, -1, 1}};
const SPAN FILL4[] = {{-1, 0, 1}, {0, -1, 2}, {1, -1, 2}, {2, 0, 1}};
const SPAN FILL6[] = {{-2, 0, 1}, {-1, -1, 2}, {0, -2, 3}, {1, -2, 3}, {2, -1, 2}, {3, 0, 1}};
// Ring pixels.
const DOT RING1[] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
const DOT RING2[] = {{0, -1}, {1, -1}, {-1, 0}, {2, 0}, {-1, 1}, {2, 1}, {0, 2}, {1, 2}};
const DOT RING3[] = {{-1, -2}, {0, -2}, {1, -2}, {-2, -1}, {2, -1}, {-2, 0},
                     {2, 0},   {-2, 1}, {2, 1},  {-1, 2},  {0, 2},  {1, 2}};
const DOT RING4[] = {{0, -2}, {1, -2}, {-1, -1}, {2, -1}, {-2, 0}, {3, 0},
                     {-2, 1}, {3, 1},  {-1, 2},  {2, 2},  {0, 3},  {1, 3}};
const DOT RING6[] = {{0, -3},  {1, -3}, {-3, 1}, {4, 1}, {-1, -2}, {2, -2}, {-2, 2}, {3, 2},
                     {-2, -1}, {3, -1}, {-1, 3}, {2, 3}, {-3, 0},  {4, 0},  {0, 4},  {1, 4}};

struct BRUSH {
    const SPAN* pFill;
    int nFill;
    const DOT* pRing;
    int nRing;
};

// Returns false for a type without a brush, 5 included, and leaves *p untouched; DrawBrush then
// draws nothing.
bool BrushOf(int nType, BRUSH* p)
{
    switch (nType) {
    case 1:
        *p = {FILL1, 1, RING1, 4};
        return true;
    case 2:
        *p = {FILL2, 2, RING2, 8};
        return true;
    case 3:
        *p = {FILL3, 3, RING3, 12};
        return true;
    case 4:
        *p = {FILL4, 4, RING4, 12};
        return true;
    case 6:
        *p = {FILL6, 6, RING6, 16};
        return true;
    default:
        return false;
    }
}
} // namespace

// Fill brush then ring brush of a type at (x, y): a cap, or a dot.
void ZQMAPLAYER::DrawBrush(int nType, int x, int y, ZQPIXEL nFill, ZQPIXEL nOutline, int bBounded)
{
    BRUSH brush;
    if (!BrushOf(nType, &brush))
        return;
    for (int i = 0; i < brush.nFill; i++)
        for (int dx = brush.pFill[i].dx0; dx <= brush.pFill[i].dx1; dx++) {
            if (bBounded)
                PlotFillClipped(x + dx, y + brush.pFill[i].dy, nFill);
            else
                PlotFill(x + dx, y + brush.pFill[i].dy, nFill);
        }
    for (int i = 0; i < brush.nRing; i++) {
        if (bBounded)
            PlotOutlineClipped(x + brush.pRing[i].dx, y + brush.pRing[i].dy, nOutline);
        else
            PlotOutline(x + brush.pRing[i].dx, y + brush.pRing[i].dy, nOutline);
    }
}

void ZQMAPLAYER::DrawThickLine(int x0, int y0, int x1, int y1, int nType, ZQPIXEL nFill,
                               ZQPIXEL nOutline)
{
    if (!pTargetPixels || !pPixelMask)
        return;
    ClearPixelMask();
    if (x0 == x1 && y0 == y1) {
        // A dot: drawn once however often it is repeated.
        if (nType != nLastDotType || x0 != nLastDotX || y0 != nLastDotY)
            DrawBrush(nType, x0, y0, nFill, nOutline, 1);
        nLastDotType = nType, nLastDotX = x0, nLastDotY = y0;
        return;
    }
    // The interior test, held to the layer as well as to the clip box.
    const unsigned nBottom = unsigned(std::min(nPlotY2 >> 8, ZQVECTORLAYER::nH) - nType);
    const unsigned nRight = unsigned(std::min(nPlotX2 >> 8, ZQVECTORLAYER::nW) - nType);
    auto Inside = [&](int x, int y) {
        return unsigned(nType) < unsigned(y) && unsigned(y) < nBottom &&
               unsigned(nType) < unsigned(x) && unsigned(x) < nRight;
    };
    // Testing the two ends is enough, since every point between them lies within the same box. If
    // either fails, each pixel goes through the clipped plots, which hold it to the layer and not
    // to the clip box.
    const int bBounded = !(Inside(x0, y0) && Inside(x1, y1));
    // Indexed by type. The offsets match the widest row of the same brush, so body and caps join
    // flush; entries 0 and 5 are empty ranges.
    static const struct {
        int nFrom, nTo; // fill offsets; the outline sits one beyond each
    } aBodies[7] = {{0, -1}, {0, 0}, {0, 1}, {-1, 1}, {-1, 2}, {0, -1}, {-2, 3}};
    // Walking the longer axis gives one step per row or column and leaves no gaps. A tie walks
    // along x.
    const bool bAlongY = std::abs(x1 - x0) < std::abs(y1 - y0);
    int a0 = bAlongY ? y0 : x0, a1 = bAlongY ? y1 : x1; // walked axis
    int b0 = bAlongY ? x0 : y0, b1 = bAlongY ? x1 : y1; // across
    if (a1 < a0) {
        std::swap(a0, a1);
        std::swap(b0, b1);
    }
    const int sx = bAlongY ? b0 : a0, sy = bAlongY ? a0 : b0;
    const int ex = bAlongY ? b1 : a1, ey = bAlongY ? a1 : b1;
    // Type 1 gets no caps, as its body already runs from end to end.
    if (nType == 2 || nType == 3 || nType == 4 || nType == 6) {
        DrawBrush(nType, sx, sy, nFill, nOutline, bBounded);
        DrawBrush(nType, ex, ey, nFill, nOutline, bBounded);
    }
    bool bBody = nType >= 1 && nType <= 6 && nType != 5;
    // On so short a line the two caps already meet: type 3 brushes two pixels apart cover -1 to 1
    // and 1 to 3.
    if ((nType == 3 || nType == 4) && a1 - a0 < 3)
        bBody = false;
    if (nType == 6 && a1 - a0 <= 3)
        bBody = false;
    if (bBody) {
        const int nFrom = aBodies[nType].nFrom, nTo = aBodies[nType].nTo;
        // The divisor cannot be zero: equal ends returned earlier, and the walked axis is the
        // longer one.
        const int64_t nStep = (int64_t(b1 - b0) * 65536) / (a1 - a0);
        // 16.16 fixed point, started just under half a pixel up so that the shift rounds to
        // nearest. Going from 10 to 13 over 6 steps, nStep is 32768 and c runs 10, 10, 11, 11, 12,
        // 12, 13.
        int64_t nAcc = int64_t(b0) * 65536 + 32767;
        for (int a = a0; a <= a1; a++, nAcc += nStep) {
            const int c = int(nAcc >> 16);
            for (int o = nFrom - 1; o <= nTo + 1; o++) {
                const int x = bAlongY ? c + o : a, y = bAlongY ? a : c + o;
                const bool bOutline = o < nFrom || o > nTo;
                if (bBounded) {
                    if (bOutline)
                        PlotOutlineClipped(x, y, nOutline);
                    else
                        PlotFillClipped(x, y, nFill);
                } else if (bOutline) {
                    PlotOutline(x, y, nOutline);
                } else {
                    PlotFill(x, y, nFill);
                }
            }
        }
    }
    // Remembering the end lets a dot of the same type at that spot be skipped, as it is already
    // covered. After a swap this is the end further along the walked axis, not necessarily (x1,
    // y1).
    nLastDotType = nType, nLastDotX = ex, nLastDotY = ey;
}

void ZQMAPLAYER::DrawThickLine6(int x0, int y0, int x1, int y1, ZQPIXEL nColor)
{
    DrawThickLine(x0, y0, x1, y1, 6, nColor, 0);
}

// Both ends on the screen in 24.8 and cut to the clip box widened by one pixel; false when
// nothing of the segment is left.
bool ZQMAPLAYER::ProjectSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int* pX, int* pY)
{
    ZQPOINT p0(x0, y0), p1(x1, y1);
    // The cut is made on the geographic points, in place, so the projection below receives the
    // shortened segment.
    if (nViewMode == MAPVIEW_3D && !ClipSegment3D(&p0, &p1))
        return false;
    if (!GeoToScreen24(&pX[0], &pY[0], p0.x, p0.y) || !GeoToScreen24(&pX[1], &pY[1], p1.x, p1.y))
        return false;
    const int aBox[4] = {nPlotX1 - 256, nPlotY1 - 256, nPlotX2 + 256, nPlotY2 + 256};
    return ClipPenLine(aBox, &pX[0], &pY[0], &pX[1], &pY[1]);
}

void ZQMAPLAYER::DrawRoadSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int nType,
                                 ZQPIXEL nFill, ZQPIXEL nOutline, const int* pRowBands,
                                 int nSpanWidth)
{
    // Told before projection and clipping, so the observer also hears of segments that end up off
    // the screen, with their original coordinates and type.
    if (pDrawObserver)
        pDrawObserver->RoadSegment(x0, y0, x1, y1, nType, nFill, nOutline);
    int ax[2], ay[2];
    if (!ProjectSegment(x0, y0, x1, y1, ax, ay))
        return;
    // Rounds 24.8 to the nearest pixel, an exact half going down: 2688 (10.5) gives 10, 2689 gives
    // 11.
    int px[2] = {(ax[0] + 127) >> 8, (ax[1] + 127) >> 8};
    int py[2] = {(ay[0] + 127) >> 8, (ay[1] + 127) >> 8};
    if (py[1] < py[0]) {
        std::swap(px[0], px[1]);
        std::swap(py[0], py[1]);
    }
    // Thinner on the far rows: each band above an end takes one step off its width.
    int nReduction = 0;
    // Bands are tried from the last entry to the first, and a zero entry matches at once. With
    // bands 20, 40, 80, 100, an end on row 90 passes 80 and loses 1, while one on row 10 passes
    // none and loses 4. The end with the larger loss decides for the whole segment.
    for (int e = 0; e < 2; e++) {
        int r = 4;
        for (int i = 3; i >= 0; i--)
            if (py[e] > pRowBands[i] || pRowBands[i] == 0) {
                r = 3 - i;
                break;
            }
        nReduction = std::max(nReduction, r);
    }
    // Type 4 less 1 gives 3, or 6 at double resolution. At exactly zero a plain span is drawn
    // instead, in the outline colour if thinning brought it there; below zero the segment
    // vanishes.
    const int nThin = nType - nReduction;
    if (nThin > 0)
        DrawThickLine(px[0], py[0], px[1], py[1], IsDoubleResolution() ? 2 * nThin : nThin, nFill,
                      nOutline);
    else if (nThin == 0)
        DrawSpanPx(this, px[0], py[0], px[1], py[1], nReduction > 0 ? nOutline : nFill, nSpanWidth);
}

void ZQMAPLAYER::DrawWideSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int nType,
                                 ZQPIXEL nFill, ZQPIXEL nOutline)
{
    if (pDrawObserver)
        pDrawObserver->RoadSegment(x0, y0, x1, y1, nType, nFill, nOutline);
    int ax[2], ay[2];
    if (!ProjectSegment(x0, y0, x1, y1, ax, ay))
        return;
    // Drops the fraction, where DrawRoadSegment rounds, and applies no thinning by row.
    DrawThickLine(ax[0] >> 8, ay[0] >> 8, ax[1] >> 8, ay[1] >> 8, nType, nFill, nOutline);
}

// ---- The route's shapes -------------------------------------------------------------------

void ZQMAPLAYER::FillQuad(const int* pX, const int* pY, ZQPIXEL c, int bStrong)
{
    if (!pTargetPixels || !pPixelMask)
        return;
    ClearPixelMask();
    int x[4] = {pX[0], pX[1], pX[2], pX[3]}, y[4] = {pY[0], pY[1], pY[2], pY[3]};
    // One winding for every quadrilateral.
    if (int64_t(y[0] - y[1]) * (x[3] - x[0]) + int64_t(x[1] - x[0]) * (y[3] - y[0]) > 0) {
        // Exchanging corners 1 and 3 reverses the order round the shape while 0 and 2 keep their
        // places.
        std::swap(x[1], x[3]);
        std::swap(y[1], y[3]);
    }
    const int n = (x[2] == x[3] && y[2] == y[3]) ? 3 : 4;
    int nTop = 0;
    for (int i = 1; i < n; i++)
        if (y[i] < y[nTop] || (y[i] == y[nTop] && x[i] < x[nTop]))
            nTop = i;
    // Two chains from the top corner down, one each way round.
    struct CHAIN {
        // nDir is added modulo n, so n - 1 steps backwards without a negative remainder: from
        // corner 0 of 4 it leads to 3.
        int nAt, nDir, nRows;
        int64_t nX, nStep;
    } chains[2] = {{nTop, 1, 0, 0, 0}, {nTop, n - 1, 0, 0, 0}};
    auto NextEdge = [&](CHAIN& ch) {
        const int nNext = (ch.nAt + ch.nDir) % n;
        const int h = y[nNext] - y[ch.nAt];
        // A next corner that is not lower means this chain has reached the bottom, which ends the
        // whole fill.
        if (h <= 0)
            return false;
        ch.nX = int64_t(x[ch.nAt]) * 65536;
        ch.nStep = (int64_t(x[nNext] - x[ch.nAt]) * 65536) / h;
        ch.nRows = h;
        ch.nAt = nNext;
        return true;
    };
    // A horizontal top edge: the chains start at its two ends.
    for (CHAIN& ch : chains) {
        const int nNext = (ch.nAt + ch.nDir) % n;
        if (y[nNext] == y[ch.nAt])
            ch.nAt = nNext;
    }
    if (!NextEdge(chains[0]) || !NextEdge(chains[1]))
        return;
    const int W = ZQVECTORLAYER::nW, H = ZQVECTORLAYER::nH;
    for (int row = y[nTop]; row <= H - 1; row++) {
        for (CHAIN& ch : chains) {
            if (ch.nRows == 0 && !NextEdge(ch))
                return;
            // The step comes before the row is drawn, so an edge from x 10 to 20 over 5 rows
            // starts at 12 on the top row, and the bottom corner's own row is not drawn.
            ch.nX += ch.nStep;
            ch.nRows--;
        }
        // Rows above the layer are skipped only after both chains have advanced, or the edges
        // would enter the layer at the wrong x.
        if (row < 0)
            continue;
        int l = int(chains[0].nX >> 16), r = int(chains[1].nX >> 16);
        if (l > r)
            std::swap(l, r);
        l = std::max(l, 0);
        r = std::min(r, W - 1);
        if (r <= l)
            continue;
        for (int px = l; px <= r; px++) {
            if (bStrong)
                PlotFillClipped(px, row, c);
            else
                PlotUnderClipped(px, row, c);
        }
    }
}

void ZQMAPLAYER::FillDisc(int x0, int y0, int nDiameter, ZQPIXEL c)
{
    if (nDiameter <= 0 || !pTargetPixels || !pPixelMask)
        return;
    ClearPixelMask();
    auto Span = [&](int xa, int xb, int row) {
        for (int x = xa; x <= xb; x++)
            PlotFillClipped(x, row, c);
    };
    const int r = nDiameter / 2;
    // s stays equal to r * r + r - h * h, so i * i >= s asks in whole numbers whether (i, h) lies
    // beyond about r + 1/2; h then drops by one.
    int s = r, h = r, i = 0;
    for (;;) {
        const int cc = i * i >= s ? h - 1 : h;
        Span(x0 - i + 1, x0 + i - 1, y0 + cc);
        Span(x0 - i + 1, x0 + i - 1, y0 - cc);
        // The second pair of spans is the first with the axes exchanged, so the loop can stop once
        // i reaches cc. Some rows are painted twice, which does no harm with an opaque colour.
        Span(x0 - cc + 1, x0 + cc - 1, y0 + i);
        Span(x0 - cc + 1, x0 + cc - 1, y0 - i);
        if (i * i >= s)
            s += 2 * h - 1;
        i++;
        if (i >= cc)
            break;
        h = cc;
    }
}

// ---- Passes over the mask -----------------------------------------------------------------

namespace
{
// own x (n - 1) / n + v / n per 8-bit channel, truncated.
inline ZQPIXEL Towards(ZQPIXEL p, ZQPIXEL v, int nShift)
{
    // The 5-6-5 fields are widened to 8 bits first and the low bits cut off again afterwards. Red
    // 0 drawn towards 0xF8 with shift 3 gives 31, which is stored as 3 of 31.
    auto Mix = [nShift](int a, int b) { return (((1 << nShift) - 1) * a + b) >> nShift; };
    const int r = Mix((p >> 8) & 0xF8, (v >> 8) & 0xF8);
    const int g = Mix((p >> 3) & 0xFC, (v >> 3) & 0xFC);
    const int b = Mix((p << 3) & 0xF8, (v << 3) & 0xF8);
    return ZQPIXEL(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xF8) >> 3));
}
} // namespace

void ZQMAPLAYER::SoftenMaskEdges()
{
    if (IsDoubleResolution() || !pTargetPixels || !pPixelMask)
        return;
    const int W = ZQVECTORLAYER::nW, H = ZQVECTORLAYER::nH;
    ZQPIXEL* pFrame = pTargetPixels;
    const int nRow = TargetRowPixels();
    static const int aNeighbours[8][3] = {{-1, -1, 1}, {0, -1, 0}, {1, -1, 1}, {-1, 0, 0},
                                          {1, 0, 0},   {-1, 1, 1}, {0, 1, 0},  {1, 1, 1}};
    // The first sweep bleeds outline colour into empty neighbours, the second bleeds fill into
    // cells that are outline only. The order matters: run the other way, outlines already tinted
    // by fill would colour the background. Neither sweep writes the mask, and within a sweep no
    // changed pixel is also a source.
    for (int nSweep = 0; nSweep < 2; nSweep++) {
        // The outermost rows and columns are left out as sources so that all eight neighbours
        // exist.
        for (int y = 1; y < H - 1; y++) {
            for (int x = 1; x < W - 1; x++) {
                const int i = x + y * W;
                // One less than the run, because the loop's own x++ adds the last step.
                if (const int nSkip = EmptyRun(pPixelMask, i, W - 1 - x)) {
                    x += nSkip - 1;
                    continue;
                }
                const int nCell = CellAt(pPixelMask, i);
                if (nSweep == 0 ? !(nCell & 2) : !(nCell & 1))
                    continue;
                const ZQPIXEL v = pFrame[ptrdiff_t(y) * nRow + x];
                for (const auto& d : aNeighbours) {
                    const int j = i + d[0] + d[1] * W;
                    const int nOther = CellAt(pPixelMask, j);
                    if (nSweep == 0 ? nOther != 0 : nOther != 2)
                        continue;
                    // Orthogonal 1/8 then 1/4; diagonal half of that.
                    const int nShift = (nSweep == 0 ? 3 : 2) + d[2];
                    ZQPIXEL& p = pFrame[ptrdiff_t(y + d[1]) * nRow + x + d[0]];
                    p = Towards(p, v, nShift);
                }
            }
        }
    }
}

void ZQMAPLAYER::OutlineMask(ZQPIXEL c)
{
    if (!pTargetPixels || !pPixelMask)
        return;
    const int W = ZQVECTORLAYER::nW, H = ZQVECTORLAYER::nH;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const int i = x + y * W;
            if (const int nSkip = EmptyRun(pPixelMask, i, W - x)) {
                x += nSkip - 1;
                continue;
            }
            if (!CellAt(pPixelMask, i))
                continue;
            // Only 1, an empty cell inside the layer, counts as a border; 0 does not, so a shape
            // cut off by the layer's edge gets no line along it. Marking during the scan is
            // harmless, since a marked cell stays non-empty for its neighbours' tests.
            if (GetMaskCell(x - 1, y) == 1 || GetMaskCell(x + 1, y) == 1 ||
                GetMaskCell(x, y - 1) == 1 || GetMaskCell(x, y + 1) == 1)
                PlotBorderClipped(x, y, c);
        }
    }
}
