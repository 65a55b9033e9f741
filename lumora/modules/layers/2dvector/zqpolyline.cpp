/*
 * Collects polygon vertices clamped to a pixel target and fills the polygon by scanline. A fill
 * closes the vertex list, finds the 16.16 columns where edges cross each row, sorts them and hands
 * them in pairs to a span routine chosen by index. The target must be set before points are added:
 * they are clamped to its size on entry, and nothing clips them later. The crossing array and the
 * texture state are shared by all polylines, so texture and origin must be set before a pattern
 * fill.
 */
#include "lumora/modules/layers/2dvector/zqpolyline.h"

#include "lumora/modules/layers/2dvector/zqpixel565.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>

// Must stay a power of two, because the mask wraps texture coordinates with a bitwise and.
static const int TEXTURE_SIDE = 32;
static const int TEXTURE_MASK = TEXTURE_SIDE - 1;

static int32_t* pCrossings = nullptr; // 16.16 columns of one row
static int nCrossingCapacity = 0;
static const ZQPIXEL* pSpanTexture = nullptr;
static int nSpanOriginX = 0;
static int nSpanOriginY = 0;

// Indexed by ZQSPANINDEX, so both must keep the same order.
static const ZQSPANROUTINE aSpanRoutines[4] = {ZQSpanSolid, ZQSpanSolidAA, ZQSpanPattern,
                                               ZQSpanPatternAA};

// Nearest whole pixel of a 16.16 column; halves go up.
static inline int Nearest(int v)
{
    // Adds the top fraction bit to the floor: 2.5 (0x28000) gives 2 + 1 = 3, and -0.5 gives -1 + 1
    // = 0.
    return (v >> 16) + ((v >> 15) & 1);
}

// Blend of s into p with weight w (0..32), on 8-bit expansions.
static inline ZQPIXEL Blend32(ZQPIXEL p, ZQPIXEL s, int w)
{
    const int r = ((Red8(s) * w + Red8(p) * (32 - w)) >> 5) & 0xF8;
    const int g = ((Green8(s) * w + Green8(p) * (32 - w)) >> 5) & 0xFC;
    const int b = (Blue8(s) * w + Blue8(p) * (32 - w)) >> 5;
    return ZQPIXEL((r << 8) | (g << 3) | (b >> 3));
}

static inline const ZQPIXEL* TextureRow(int y)
{
    // The mask also wraps negative distances: one row above the origin reads texture row 31.
    // Callers check for a null texture first.
    return pSpanTexture + ((y - nSpanOriginY) & TEXTURE_MASK) * TEXTURE_SIDE;
}

static inline ZQPIXEL Texel(const ZQPIXEL* pTexRow, int x)
{
    return pTexRow[(x - nSpanOriginX) & TEXTURE_MASK];
}

// Copies the texels of pixels xa..xb in runs that end at the texture row's end.
static void CopyTexels(ZQPIXEL* pRow, int xa, int xb, const ZQPIXEL* pTexRow)
{
    int x = xa;
    while (x <= xb) {
        const int nTexX = (x - nSpanOriginX) & TEXTURE_MASK;
        // With origin 0, pixels 30..70 are copied in runs of 2, 32 and 7.
        const int nRun = std::min(TEXTURE_SIDE - nTexX, xb - x + 1);
        std::copy(pTexRow + nTexX, pTexRow + nTexX + nRun, pRow + x);
        x += nRun;
    }
}

void ZQSetSpanTexture(const ZQPIXEL* pTexels)
{
    // Only the pointer is kept, so the texels must outlive the fills that use them.
    pSpanTexture = pTexels;
}

void ZQSetSpanTextureOrigin(int x, int y)
{
    nSpanOriginX = x;
    nSpanOriginY = y;
}

void ZQSpanFillerShutdown()
{
    ZQFree(pCrossings);
    pCrossings = nullptr;
    nCrossingCapacity = 0;
}

void ZQSpanSolid(ZQPIXEL* pRow, int a, int b, ZQPIXEL nColor, int)
{
    // Both end pixels are painted: columns 2.0 to 5.0 give the four pixels 2..5.
    const int xa = Nearest(a), xb = Nearest(b);
    if (xb >= xa)
        FillPixels565(pRow + xa, xb - xa + 1, nColor);
}

void ZQSpanPattern(ZQPIXEL* pRow, int a, int b, ZQPIXEL, int y)
{
    const int xa = Nearest(a), xb = Nearest(b);
    if (xb >= xa && pSpanTexture)
        CopyTexels(pRow, xa, xb, TextureRow(y));
}

// The end pixels of the anti-aliased routines: left weight e is the part of pixel a to
// the right of a, right weight d the fraction of b, both in 32nds. The right weight goes
// to the pixel after b, so the interior a + 1 .. b stays whole.
struct AAENDS {
    int nLeft, nRight; // pixels
    int e, d;          // weights 0..32
};

static inline bool MeasureEnds(int a, int b, AAENDS* pEnds)
{
    pEnds->nLeft = a >> 16;
    pEnds->nRight = b >> 16;
    // For a = 2.75 and b = 5.5, e is 8 and d is 16: pixel 2 gets 8/32, pixels 3..5 are whole and
    // pixel 6 gets 16/32.
    pEnds->e = (65536 - (a & 0xFFFF)) >> 11;
    pEnds->d = (b >> 11) & 31;
    return pEnds->nRight >= pEnds->nLeft;
}

void ZQSpanSolidAA(ZQPIXEL* pRow, int a, int b, ZQPIXEL nColor, int)
{
    AAENDS ends;
    if (!MeasureEnds(a, b, &ends))
        return;
    if (ends.nLeft == ends.nRight) {
        // Both ends fall in one pixel, which is blended once with the mean of the two weights.
        const int w = (ends.e + ends.d) >> 1;
        if (w)
            pRow[ends.nLeft] = Blend32(pRow[ends.nLeft], nColor, w);
        return;
    }
    if (ends.e)
        pRow[ends.nLeft] = ends.e == 32 ? nColor : Blend32(pRow[ends.nLeft], nColor, ends.e);
    // A span ending exactly on the last column has d = 0, so the pixel past the row is never
    // touched.
    if (ends.d)
        pRow[ends.nRight + 1] = Blend32(pRow[ends.nRight + 1], nColor, ends.d);
    FillPixels565(pRow + ends.nLeft + 1, ends.nRight - ends.nLeft, nColor);
}

void ZQSpanPatternAA(ZQPIXEL* pRow, int a, int b, ZQPIXEL, int y)
{
    AAENDS ends;
    if (!pSpanTexture || !MeasureEnds(a, b, &ends))
        return;
    const ZQPIXEL* pTexRow = TextureRow(y);
    const int l = ends.nLeft, r = ends.nRight;
    if (l == r) {
        const int w = (ends.e + ends.d) >> 1;
        if (w)
            pRow[l] = Blend32(pRow[l], Texel(pTexRow, l), w);
        return;
    }
    if (ends.e)
        pRow[l] = ends.e == 32 ? Texel(pTexRow, l) : Blend32(pRow[l], Texel(pTexRow, l), ends.e);
    if (ends.d)
        pRow[r + 1] = Blend32(pRow[r + 1], Texel(pTexRow, r + 1), ends.d);
    CopyTexels(pRow, l + 1, r, pTexRow);
}

ZQPOLYLINE::ZQPOLYLINE()
    : pPixels(nullptr), nWidth(0), nHeight(0), pX(nullptr), pY(nullptr), nCount(0), nCapacity(0)
{
}

ZQPOLYLINE::~ZQPOLYLINE()
{
    ZQFree(pX);
    ZQFree(pY);
}

void ZQPOLYLINE::SetTarget(ZQPIXEL* pNewPixels, int nNewWidth, int nNewHeight)
{
    pPixels = pNewPixels;
    nWidth = std::max(nNewWidth, 0);
    nHeight = std::max(nNewHeight, 0);
}

void ZQPOLYLINE::Add(int x, int y)
{
    x >>= 8;
    y >>= 8;
    if (nCount && x == pX[nCount - 1] && y == pY[nCount - 1])
        return;
    x = std::max(0, std::min(x, nWidth - 1));
    y = std::max(0, std::min(y, nHeight - 1));
    Append(x, y);
}

bool ZQPOLYLINE::Append(int x, int y)
{
    if (nCount == nCapacity) {
        const size_t nNew = size_t(nCapacity) + GROW_STEP;
        int16_t* pNewX = static_cast<int16_t*>(ZQRealloc(pX, nNew * sizeof(int16_t)));
        if (!pNewX)
            return false;
        pX = pNewX;
        int16_t* pNewY = static_cast<int16_t*>(ZQRealloc(pY, nNew * sizeof(int16_t)));
        if (!pNewY)
            return false;
        // The capacity rises only once both arrays have grown; if the second fails, pX is merely
        // longer than needed.
        pY = pNewY;
        nCapacity = int(nNew);
    }
    pX[nCount] = int16_t(x);
    pY[nCount] = int16_t(y);
    nCount++;
    return true;
}

int ZQPOLYLINE::Fill(ZQPIXEL nColor, int nRoutine)
{
    ZQASSERT(nRoutine >= 0 && nRoutine < 4);
    return Scan(nColor, aSpanRoutines[nRoutine]);
}

// Crossings of every row with the polygon's edges, sorted and filled in pairs. Hot.
int ZQPOLYLINE::Scan(ZQPIXEL nColor, ZQSPANROUTINE pfnRoutine)
{
    if (nCount < 3)
        return -1;
    // Closing the list here makes the edge from last to first vertex explicit; a second fill finds
    // it closed and appends nothing.
    if ((pX[nCount - 1] != pX[0] || pY[nCount - 1] != pY[0]) && !Append(pX[0], pY[0]))
        return 0;
    // Each vertex ends one edge and an edge crosses a row at most once, so nCount entries are
    // enough.
    if (nCrossingCapacity < nCount) {
        int32_t* pNew = static_cast<int32_t*>(ZQRealloc(pCrossings, sizeof(int32_t) * nCount));
        if (!pNew)
            return 0;
        pCrossings = pNew;
        nCrossingCapacity = nCount;
    }
    if (!pPixels || nWidth <= 0 || nHeight <= 0)
        return 0;

    const int nTop = *std::min_element(pY, pY + nCount);
    const int nBottom = *std::max_element(pY, pY + nCount);
    ZQPIXEL* pRow = pPixels + ptrdiff_t(nTop) * nWidth;
    for (int i = nTop; i <= nBottom; i++, pRow += nWidth) {
        int nFound = 0;
        for (int k = 0; k < nCount; k++) {
            const int kPrev = k ? k - 1 : nCount - 1;
            int xt = pX[kPrev], yt = pY[kPrev], xb = pX[k], yb = pY[k];
            if (yt == yb)
                continue;
            if (yt > yb) {
                std::swap(xt, xb);
                std::swap(yt, yb);
            }
            // Edges own their top row but not their bottom one, so a vertex where two edges
            // continue downwards counts once. The polygon's last row would then stay empty, so
            // there edges count by their bottom end instead.
            const bool bCrosses = (yt <= i && i < yb) || (i == nBottom && yt < i && i <= yb);
            if (!bCrosses)
                continue;
            // An edge from (10, 0) to (13, 4) has t = 16384 in row 1, a quarter, and crosses at
            // column 10.75.
            const int64_t t = int64_t(i - yt) * 65536 / (yb - yt);
            pCrossings[nFound++] = int32_t(t * (xb - xt) + int64_t(xt) * 65536);
        }
        // Sorting gives the routines a <= b and makes alternate gaps inside, which is the even-odd
        // rule.
        std::sort(pCrossings, pCrossings + nFound);
        for (int j = 0; j + 1 < nFound; j += 2)
            pfnRoutine(pRow, pCrossings[j], pCrossings[j + 1], nColor, i);
    }
    return 0;
}
