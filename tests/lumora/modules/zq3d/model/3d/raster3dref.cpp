/*
 * Draws a polygon one pixel at a time in plain arithmetic, as a reference for the rasterizer
 * entries. RefRaster checks the polygon, prepares its corners and follows two chains of edges down
 * from the top vertex. For each row it works out both ends, and Span passes the pixels between
 * them to Plot, which tests depth and writes. Values are computed as start plus k steps with
 * 32-bit wrapping, which gives the same bits as adding the step k times.
 */
#include "raster3dref.h"

#include "lumora/base/tools/zqfixed.h"

#include <vector>

static const int aEntries[] = {0, 1, 2, 3, 4, 5, 6, 7, REF_TINT, REF_FLAT};

ZQ3DRASTERIZER RasterOfEntry(int nEntry)
{
    // The order has to match the bits ModeOf reads: 1 for dither, 2 for perspective, 4 for the
    // depth test. REF_TINT indexes the ninth place and so must be 8; REF_FLAT is handled apart.
    static const ZQ3DRASTERIZER aTable[] = {
        RasterTexAffine,      RasterTexAffineDither, RasterTexPersp,
        RasterTexPerspDither, RasterTexAffineZ,      RasterTexAffineDitherZ,
        RasterTexPerspZ,      RasterTexPerspDitherZ, RasterTintZ};
    return nEntry == REF_FLAT ? RasterFlatZ : aTable[nEntry];
}

const char* RasterName(int nEntry)
{
    static const char* const aNames[] = {"TexAffine",      "TexAffineDither", "TexPersp",
                                         "TexPerspDither", "TexAffineZ",      "TexAffineDitherZ",
                                         "TexPerspZ",      "TexPerspDitherZ", "TintZ"};
    (void)aEntries;
    return nEntry == REF_FLAT ? "FlatZ" : aNames[nEntry];
}

static int32_t Lo32(int64_t v)
{
    return int32_t(uint32_t(uint64_t(v)));
}

// a + k * step, wrapping as 32-bit sums do.
static int32_t After(int32_t a, int32_t nStep, int64_t k)
{
    return Lo32(int64_t(a) + int64_t(nStep) * k);
}

// A 16.16 reciprocal, cut off: n = 3 gives 21845. n must not be zero; the callers pass at least 1.
static int32_t Recip(int64_t n)
{
    return int32_t(65536 / n);
}

// Multiplies by the cut-off reciprocal instead of dividing. From 0 to 65536 in 3 steps this gives
// 21845, which ends at 65535, so a true division would give other bits.
static int32_t Step(int32_t a, int32_t b, int32_t r)
{
    return Lo32(((int64_t(b) - a) * r) >> 16);
}

// Undoes the perspective setup in RefRaster. That scales by 2^37 and shifts by 16; the shifts by 5
// and 16 here take away the rest, 16 + 5 + 16 = 37.
void RefReconstruct(int32_t nOZ, int32_t nUOZ, int32_t nVOZ, int32_t& z, int32_t& u, int32_t& v)
{
    z = FixReciprocal(nOZ);
    u = Lo32((int64_t(nUOZ >> 5) * z) >> 16);
    v = Lo32((int64_t(nVOZ >> 5) * z) >> 16);
}

namespace
{

struct REFMODE {
    bool bTextured, bPersp, bDither, bZTest, bTint;
};

REFMODE ModeOf(int nEntry)
{
    if (nEntry == REF_FLAT)
        return {false, false, false, true, false};
    if (nEntry == REF_TINT)
        return {false, false, false, true, true};
    // Entry 6 is binary 110: perspective and depth test, no dither.
    return {true, (nEntry & 2) != 0, (nEntry & 1) != 0, (nEntry & 4) != 0, false};
}

struct REFCORNER {
    int32_t x, y;
    int32_t a[3]; // z, u, v or their perspective triple
};

struct REFEDGE {
    int nFrom, nTo;
    int32_t y0, nRows;
};

// The edges of one chain from the top, each starting on the row where the previous one ended
// and skipping vertices on that row; stops at the bottom or where the chain turns upward.
std::vector<REFEDGE> Chain(const std::vector<REFCORNER>& c, int nTop, int nDir, int32_t nBottom)
{
    std::vector<REFEDGE> aEdges;
    int n = int(c.size());
    int nStart = nTop;
    int32_t y = c[nTop].y;
    while (y != nBottom) {
        // Adding n keeps the index from going negative: from vertex 0 backwards among 4, (0 - 1 +
        // 4) % 4 = 3.
        int nNext = (nStart + nDir + n) % n;
        int nSkipped = 0;
        while (c[nNext].y == y && nSkipped++ < n) {
            nStart = nNext;
            nNext = (nNext + nDir + n) % n;
        }
        // A chain that ends here leaves the rows below without an edge. EdgeAt then returns null
        // and RefRaster stops drawing.
        if (c[nNext].y <= y)
            break;
        aEdges.push_back({nStart, nNext, y, c[nNext].y - y});
        nStart = nNext;
        y = c[nNext].y;
    }
    return aEdges;
}

// The last row is left out: an edge from row 10 with 5 rows covers 10 to 14, and row 15 belongs to
// the next edge.
const REFEDGE* EdgeAt(const std::vector<REFEDGE>& aEdges, int32_t y)
{
    for (const REFEDGE& e : aEdges)
        if (y >= e.y0 && y < e.y0 + e.nRows)
            return &e;
    return nullptr;
}

struct ROWVALUES {
    int32_t x;
    int32_t a[3];
};

ROWVALUES ValuesAt(const std::vector<REFCORNER>& c, const REFEDGE& e, int32_t y)
{
    const REFCORNER& p = c[e.nFrom];
    const REFCORNER& q = c[e.nTo];
    int32_t r = Recip(e.nRows);
    int64_t k = y - e.y0;
    ROWVALUES v;
    // x is in whole pixels, so multiplying by the 16.16 reciprocal gives a 16.16 step without a
    // shift: 10 pixels over 4 rows is 10 * 16384, or 2.5 a row.
    v.x = After(Lo32(int64_t(p.x) * 65536), Lo32(int64_t(q.x - int64_t(p.x)) * r), k);
    for (int i = 0; i < 3; i++)
        v.a[i] = After(p.a[i], Step(p.a[i], q.a[i], r), k);
    return v;
}

// Fractions of a texel: a quarter, an eighth and a half. The pattern follows the position in the
// target, not the start of the span.
int32_t DitherOffset(int nRow, int nColumn)
{
    static const int32_t aOffsets[2][2] = {{0x4000, 0x2000}, {0x2000, 0x8000}};
    return aOffsets[nRow & 1][nColumn & 1];
}

void Plot(const REFMODE& m, const ZQ3DPOLYGON& poly, const ZQ3DTARGET& t, int nRow, int nColumn,
          int32_t z, int32_t u, int32_t v)
{
    ZQPIXEL& wPixel = t.pFrame[ptrdiff_t(nRow) * t.nPitch + nColumn];
    WORD& wDepth = t.pDepth[ptrdiff_t(nRow) * t.nPitch + nColumn];
    int32_t nDepth = z >> 5;
    // Equal depth is refused. The comparison uses the full 32-bit value, so a depth of 65536 fails
    // here instead of wrapping to 0 and passing.
    if (m.bZTest && !(int32_t(wDepth) > nDepth))
        return;
    // Tinting returns before the depth is written, so it leaves the depth buffer as it was.
    if (m.bTint) {
        wPixel = WORD((wPixel & poly.wTintMask) | poly.wTintColor);
        return;
    }
    if (m.bTextured) {
        if (m.bDither) {
            int32_t o = DitherOffset(nRow, nColumn);
            u = Lo32(int64_t(u) + o);
            v = Lo32(int64_t(v) + o);
        }
        int s = poly.pTexture->nSizeExp;
        // The mask repeats the texture, also for negative positions: with 32 texels, column 33
        // becomes 1 and column -1 becomes 31.
        int nMask = (1 << s) - 1;
        wPixel = poly.pTexture->pTexels[(((v >> 16) & nMask) << s) + ((u >> 16) & nMask)];
    } else {
        wPixel = poly.wFlatColor;
    }
    wDepth = WORD(nDepth & 0xFFFF);
}

void Span(const REFMODE& m, const ZQ3DPOLYGON& poly, const ZQ3DTARGET& t, int nRow,
          const ROWVALUES& from, const ROWVALUES& to, int32_t nCount)
{
    int nColumn0 = from.x >> 16;
    int32_t r = Recip(nCount);
    int32_t aStep[3];
    for (int i = 0; i < 3; i++)
        aStep[i] = Step(from.a[i], to.a[i], r);
    auto triple = [&](int64_t k, int i) { return After(from.a[i], aStep[i], k); };
    // A pixel not on a 4-byte boundary is handled singly, so the runs of eight start aligned. The
    // same polygon can therefore get other texels at an odd column.
    bool bUnaligned =
        (reinterpret_cast<uintptr_t>(t.pFrame + ptrdiff_t(nRow) * t.nPitch + nColumn0) & 2) != 0;
    int nFirst = bUnaligned ? 1 : 0;
    // Whole groups of four pixel pairs. With 21 pixels and one taken first, 20 / 2 = 10 pairs
    // round down to 8, which makes 16 pixels in runs and leaves 4 single ones.
    int nGroupedPixels = (((nCount - nFirst) / 2) & ~3) * 2;
    for (int k = 0; k < nCount; k++) {
        int32_t z = triple(k, 0), u = triple(k, 1), v = triple(k, 2);
        if (m.bPersp) {
            int j = k - nFirst;
            if (j >= 0 && j < nGroupedPixels) {
                // Perspective is exact at both ends of a run and linear between them. The far end
                // is the first pixel after the run, which can lie just past the span.
                int nRunStart = nFirst + j / 8 * 8;
                int32_t z0, u0, v0, z1, u1, v1;
                RefReconstruct(triple(nRunStart, 0), triple(nRunStart, 1), triple(nRunStart, 2), z0,
                               u0, v0);
                RefReconstruct(triple(nRunStart + 8, 0), triple(nRunStart + 8, 1),
                               triple(nRunStart + 8, 2), z1, u1, v1);
                int o = j % 8;
                z = After(z0, Lo32((int64_t(z1) - z0) >> 3), o);
                u = After(u0, Lo32((int64_t(u1) - u0) >> 3), o);
                v = After(v0, Lo32((int64_t(v1) - v0) >> 3), o);
            } else {
                RefReconstruct(triple(k, 0), triple(k, 1), triple(k, 2), z, u, v);
            }
        }
        Plot(m, poly, t, nRow, nColumn0 + k, z, u, v);
    }
}

} // namespace

void RefRaster(int nEntry, const ZQ3DPOLYGON& poly, const ZQ3DTARGET& t)
{
    REFMODE m = ModeOf(nEntry);
    int n = int(poly.nVertexNum);
    if (n < 3 || n > ZQ3D_POLY_SLOTS)
        return;
    const ZQ3DTEXTURE* pTex = poly.pTexture;
    if (m.bTextured && !pTex)
        return;
    // Textures must be square, from 32 to 256 texels a side. This also holds for flat and tinted
    // polygons that carry a texture.
    if (pTex && (pTex->nSizeExp < 5 || pTex->nSizeExp > 8 || pTex->nHeightExp != pTex->nSizeExp))
        return;
    std::vector<REFCORNER> c(n);
    for (int i = 0; i < n; i++) {
        const ZQ3DPOLYCORNER& k = poly.Corners[i];
        c[i].x = k.pVertex->nScreenX;
        c[i].y = k.pVertex->nScreenY;
        int32_t z = k.pVertex->vPos.z;
        if (m.bPersp) {
            // Must come before the division; one corner at or behind zero depth drops the whole
            // polygon.
            if (z <= 0)
                return;
            int32_t nOZ = Lo32((int64_t(1) << 37) / z);
            c[i].a[0] = nOZ;
            c[i].a[1] = Lo32((int64_t(k.u) * nOZ) >> 16);
            c[i].a[2] = Lo32((int64_t(k.v) * nOZ) >> 16);
        } else {
            c[i].a[0] = z;
            c[i].a[1] = m.bTextured ? k.u : 0;
            c[i].a[2] = m.bTextured ? k.v : 0;
        }
    }
    int nTop = 0;
    int32_t nBottom = c[0].y;
    for (int i = 0; i < n; i++) {
        // Among vertices on the top row the leftmost wins, so the start doesn't depend on the
        // corner order.
        if (c[i].y < c[nTop].y || (c[i].y == c[nTop].y && c[i].x < c[nTop].x))
            nTop = i;
        nBottom = c[i].y > nBottom ? c[i].y : nBottom;
    }
    std::vector<REFEDGE> aFirst = Chain(c, nTop, -1, nBottom);
    std::vector<REFEDGE> aSecond = Chain(c, nTop, 1, nBottom);
    // The bottom row is left out, so a polygon lying on a single row draws nothing.
    for (int32_t y = c[nTop].y; y < nBottom; y++) {
        const REFEDGE* pL = EdgeAt(aFirst, y);
        const REFEDGE* pR = EdgeAt(aSecond, y);
        if (!pL || !pR)
            return;
        ROWVALUES l = ValuesAt(c, *pL, y), r = ValuesAt(c, *pR, y);
        int64_t nWidth = (int64_t(r.x) - l.x) >> 16;
        // Leaves the whole polygon, not just this row; rows already drawn stay.
        if (nWidth >= t.nPitch || -nWidth >= t.nPitch)
            return;
        // The sign tells which chain is on the left. A width of 10 draws 11 pixels, a width of -10
        // swaps the ends and draws 10, and zero draws none.
        if (nWidth > 0)
            Span(m, poly, t, y, l, r, int32_t(nWidth + 1));
        else if (nWidth < 0)
            Span(m, poly, t, y, r, l, int32_t(-nWidth));
    }
}
