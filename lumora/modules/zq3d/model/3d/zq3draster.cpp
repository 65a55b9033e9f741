#include "lumora/modules/zq3d/model/3d/zq3draster.h"

#include "lumora/base/tools/zqfixed.h"

#include <cstring>

// Pixel pairs are read and written as one 32-bit word: the pixel at the lower address is the
// word's low half.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel pairs assume little endian");

int32_t DitherRowParity = 0;

ZQ3DTEXTURE* ZQ3DTEXTURE::Create(int nWidth, int nHeight)
{
    if (nWidth < 1 || nWidth > 65536 || nHeight < 1 || nHeight > 65536)
        return nullptr;
    ZQ3DTEXTURE* pTexture = new ZQ3DTEXTURE;
    pTexture->nWidth = nWidth;
    pTexture->nHeight = nHeight;
    pTexture->nSizeExp = (nWidth & (nWidth - 1)) ? -1 : ZQFloorLog2(uint32_t(nWidth));
    pTexture->nHeightExp = (nHeight & (nHeight - 1)) ? -1 : ZQFloorLog2(uint32_t(nHeight));
    size_t nTexels = size_t(nWidth) * size_t(nHeight);
    pTexture->pTexels = new ZQPIXEL[nTexels];
    memset(pTexture->pTexels, 0, nTexels * sizeof(ZQPIXEL));
    return pTexture;
}

ZQ3DTEXTURE::~ZQ3DTEXTURE()
{
    delete[] pTexels;
}

int32_t ZQ3DRecip(int32_t n)
{
    return n < 1024 ? ZQRecipTable[n] : 65536 / n;
}

// Low 32 bits of a 64-bit product shifted right by 16.
static inline int32_t Mul16(int64_t a, int64_t b)
{
    return int32_t(uint32_t(uint64_t((a * b) >> 16)));
}

// The left shift that brings a positive a into [2^30, 2^31): one less than its leading zeros.
static inline int NormShift(int32_t a)
{
    if (a < 0)
        return 1;
    return a == 0 ? 31 : __builtin_clz(uint32_t(a)) - 1;
}

int FixNormShift(int32_t a)
{
    return NormShift(a);
}

// The normalising factor 3 << n puts d = a * f in [0.75, 1.5); each round multiplies d and y
// by 2 - d, driving d to 1.0 while y keeps 0x200000 / a in 16.16. Inline: the perspective
// spans call it at every exact point.
static inline int32_t Reciprocal(int32_t a)
{
    int n = NormShift(a);
    int32_t f = int32_t(uint32_t(3) << n); // wraps for inputs below 2, which are not valid
    int32_t d = Mul16(a, f);
    int32_t y = Mul16(0x200000, f);
    for (int i = 0; i < 3; i++) {
        int32_t t = int32_t(0x20000u - uint32_t(d));
        d = Mul16(d, t);
        y = Mul16(y, t);
    }
    int32_t t = int32_t(0x20000u - uint32_t(d));
    return Mul16(y, t);
}

int32_t FixReciprocal(int32_t a)
{
    return Reciprocal(a);
}

// Interpolated values advance with wrapping 32-bit additions: textures repeat, and a value
// that runs away on a degenerate face must not be undefined behaviour.
static inline int32_t Add(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) + uint32_t(b));
}

static inline int32_t Times(int32_t a, int32_t n)
{
    return int32_t(uint32_t(a) * uint32_t(n));
}

// Per-step change of a value from a to b over the steps whose reciprocal is r.
static inline int32_t StepOf(int32_t a, int32_t b, int32_t r)
{
    return Mul16(int64_t(b) - int64_t(a), r);
}

enum RASTERKIND { KIND_AFFINE, KIND_PERSP, KIND_FLAT, KIND_TINT };

// One row of one polygon: where it starts, how many pixels, the values at both ends (z, u, v
// for affine spans; one-over-z, u-over-z, v-over-z for perspective ones; z for flat and tint).
struct ZQ3DSPAN {
    ZQPIXEL* pFrameRow;
    WORD* pDepthRow;
    const ZQ3DPOLYGON* pPoly;
    int32_t nStartX; // 16.16
    int32_t nCount;  // pixels, 1..pitch
    int32_t aFrom[3];
    int32_t aTo[3];
};

typedef void (*ZQ3DSPANROUTINE)(const ZQ3DSPAN& span);

// Dither offsets: a row part of 0x2000 on odd rows, plus a column part that starts from the
// first pixel's column parity and alternates by exclusive-or with 0x6000.
static inline int32_t DitherRowPart()
{
    return DitherRowParity ? 0x2000 : 0;
}

static inline int32_t DitherColumnPart(int nColumn)
{
    int cp = nColumn & 1;
    return 0x2000 * cp + 0x4000 * ((cp + DitherRowParity + 1) & 1);
}

// What a span's pixels read of the polygon, held in locals: the frame writes could alias the
// polygon, and the compiler would read it again at every pixel.
struct ZQ3DSHADE {
    explicit ZQ3DSHADE(const ZQ3DPOLYGON& poly)
        : pTexels(poly.pTexture ? poly.pTexture->pTexels : nullptr), wFlatColor(poly.wFlatColor),
          wTintMask(poly.wTintMask), wTintColor(poly.wTintColor)
    {
    }
    const ZQPIXEL* pTexels;
    WORD wFlatColor, wTintMask, wTintColor;
};

// One pixel of a mode. Texture members read the texel at (u, v) with the texture size's
// constant masks; every member but the tint writes the depth z >> 5 it drew with.
template <int KIND, int SIZEEXP, bool ZTEST> struct ZQ3DPIXEL {
    static inline void Put(WORD& wPixel, WORD& wDepth, int32_t z, int32_t u, int32_t v,
                           const ZQ3DSHADE& poly)
    {
        constexpr int SIZE = 1 << SIZEEXP;
        int32_t nDepth = z >> 5;
        if (ZTEST && int32_t(wDepth) <= nDepth)
            return;
        if constexpr (KIND == KIND_TINT) {
            wPixel = WORD((wPixel & poly.wTintMask) | poly.wTintColor);
            return;
        } else if constexpr (KIND == KIND_FLAT) {
            wPixel = poly.wFlatColor;
        } else {
            wPixel = poly.pTexels[((v >> 16) & (SIZE - 1)) * SIZE + ((u >> 16) & (SIZE - 1))];
        }
        wDepth = WORD(nDepth);
    }
};

// Two pixels through one 32-bit word of frame and one of depth: the left pixel is the low half.
template <class PIXEL> struct ZQ3DPAIR {
    static inline void Put(ZQPIXEL* pFrame, WORD* pDepth, int32_t z0, int32_t u0, int32_t v0,
                           int32_t z1, int32_t u1, int32_t v1, const ZQ3DSHADE& poly)
    {
        uint32_t nFrame, nDepth;
        memcpy(&nFrame, pFrame, 4);
        memcpy(&nDepth, pDepth, 4);
        WORD f0 = WORD(nFrame), f1 = WORD(nFrame >> 16);
        WORD d0 = WORD(nDepth), d1 = WORD(nDepth >> 16);
        PIXEL::Put(f0, d0, z0, u0, v0, poly);
        PIXEL::Put(f1, d1, z1, u1, v1, poly);
        nFrame = uint32_t(f0) | uint32_t(f1) << 16;
        nDepth = uint32_t(d0) | uint32_t(d1) << 16;
        memcpy(pFrame, &nFrame, 4);
        memcpy(pDepth, &nDepth, 4);
    }
};

// The affine span (also the flat and tint spans, which carry z alone): every value steps
// linearly. A hot loop, kept whole: one aligning pixel, the pairs, one odd pixel.
template <int KIND, int SIZEEXP, bool DITHER, bool ZTEST> static void SpanAffine(const ZQ3DSPAN& s)
{
    typedef ZQ3DPIXEL<KIND, SIZEEXP, ZTEST> PIXEL;
    constexpr bool UV = KIND == KIND_AFFINE;
    int nColumn = s.nStartX >> 16;
    ZQPIXEL* pFrame = s.pFrameRow + nColumn;
    WORD* pDepth = s.pDepthRow + nColumn;
    int n = s.nCount;
    int32_t r = ZQ3DRecip(n);
    int32_t z = s.aFrom[0], dz = StepOf(s.aFrom[0], s.aTo[0], r);
    int32_t u = 0, du = 0, v = 0, dv = 0;
    if (UV) {
        u = s.aFrom[1], du = StepOf(s.aFrom[1], s.aTo[1], r);
        v = s.aFrom[2], dv = StepOf(s.aFrom[2], s.aTo[2], r);
    }
    int32_t nRowPart = DITHER ? DitherRowPart() : 0;
    int32_t nColPart = DITHER ? DitherColumnPart(nColumn) : 0;
    const ZQ3DSHADE poly(*s.pPoly);
    if (reinterpret_cast<uintptr_t>(pFrame) & 2) {
        int32_t o = nRowPart + nColPart;
        PIXEL::Put(*pFrame, *pDepth, z, Add(u, o), Add(v, o), poly);
        if (DITHER)
            nColPart ^= 0x6000;
        z = Add(z, dz), u = Add(u, du), v = Add(v, dv);
        pFrame++, pDepth++, n--;
    }
    for (; n >= 2; n -= 2) {
        int32_t o0 = nRowPart + nColPart, o1 = DITHER ? nRowPart + (nColPart ^ 0x6000) : 0;
        int32_t z1 = Add(z, dz), u1 = Add(u, du), v1 = Add(v, dv);
        ZQ3DPAIR<PIXEL>::Put(pFrame, pDepth, z, Add(u, o0), Add(v, o0), z1, Add(u1, o1),
                             Add(v1, o1), poly);
        z = Add(z1, dz), u = Add(u1, du), v = Add(v1, dv);
        pFrame += 2, pDepth += 2;
    }
    if (n) {
        int32_t o = nRowPart + nColPart;
        PIXEL::Put(*pFrame, *pDepth, z, Add(u, o), Add(v, o), poly);
    }
}

// z, u and v of one perspective triple: z from the iterative reciprocal of one-over-z, u and v
// by multiplying back (the shift by 5 undoes one-over-z's factor 32).
static inline void Reconstruct(int32_t nOZ, int32_t nUOZ, int32_t nVOZ, int32_t& z, int32_t& u,
                               int32_t& v)
{
    z = Reciprocal(nOZ);
    u = Mul16(nUOZ >> 5, z);
    v = Mul16(nVOZ >> 5, z);
}

// The perspective span: exact z, u, v at the ragged ends (aligning pixel, rest pairs, odd pixel)
// and at every eighth pixel of the grouped part, linear runs of eight pixels in between, each
// run starting from its exact value and aimed at the next. A hot loop, kept whole.
template <int SIZEEXP, bool DITHER, bool ZTEST> static void SpanPersp(const ZQ3DSPAN& s)
{
    typedef ZQ3DPIXEL<KIND_PERSP, SIZEEXP, ZTEST> PIXEL;
    int nColumn = s.nStartX >> 16;
    ZQPIXEL* pFrame = s.pFrameRow + nColumn;
    WORD* pDepth = s.pDepthRow + nColumn;
    int n = s.nCount;
    int32_t r = ZQ3DRecip(n);
    int32_t oz = s.aFrom[0], doz = StepOf(s.aFrom[0], s.aTo[0], r);
    int32_t uoz = s.aFrom[1], duoz = StepOf(s.aFrom[1], s.aTo[1], r);
    int32_t voz = s.aFrom[2], dvoz = StepOf(s.aFrom[2], s.aTo[2], r);
    int32_t nRowPart = DITHER ? DitherRowPart() : 0;
    int32_t nColPart = DITHER ? DitherColumnPart(nColumn) : 0;
    const ZQ3DSHADE poly(*s.pPoly);
    int32_t z, u, v;
    if (reinterpret_cast<uintptr_t>(pFrame) & 2) {
        int32_t o = nRowPart + nColPart;
        Reconstruct(oz, uoz, voz, z, u, v);
        PIXEL::Put(*pFrame, *pDepth, z, Add(u, o), Add(v, o), poly);
        if (DITHER)
            nColPart ^= 0x6000;
        oz = Add(oz, doz), uoz = Add(uoz, duoz), voz = Add(voz, dvoz);
        pFrame++, pDepth++, n--;
    }
    int nPairs = n / 2;
    int nGrouped = nPairs & ~3;
    int32_t o0 = nRowPart + nColPart, o1 = DITHER ? nRowPart + (nColPart ^ 0x6000) : 0;
    Reconstruct(oz, uoz, voz, z, u, v);
    int32_t dz = 0, du = 0, dv = 0;
    int32_t zEnd = z, uEnd = u, vEnd = v;
    for (int k = 0; k < nGrouped; k++) {
        if ((k & 3) == 0) {
            z = zEnd, u = uEnd, v = vEnd;
            Reconstruct(Add(oz, Times(doz, 8)), Add(uoz, Times(duoz, 8)), Add(voz, Times(dvoz, 8)),
                        zEnd, uEnd, vEnd);
            dz = int32_t((int64_t(zEnd) - z) >> 3);
            du = int32_t((int64_t(uEnd) - u) >> 3);
            dv = int32_t((int64_t(vEnd) - v) >> 3);
        }
        int32_t z1 = Add(z, dz), u1 = Add(u, du), v1 = Add(v, dv);
        ZQ3DPAIR<PIXEL>::Put(pFrame, pDepth, z, Add(u, o0), Add(v, o0), z1, Add(u1, o1),
                             Add(v1, o1), poly);
        z = Add(z1, dz), u = Add(u1, du), v = Add(v1, dv);
        oz = Add(oz, Times(doz, 2)), uoz = Add(uoz, Times(duoz, 2)), voz = Add(voz, Times(dvoz, 2));
        pFrame += 2, pDepth += 2;
    }
    for (int k = nGrouped; k < nPairs; k++) {
        int32_t z1, u1, v1;
        Reconstruct(oz, uoz, voz, z, u, v);
        Reconstruct(Add(oz, doz), Add(uoz, duoz), Add(voz, dvoz), z1, u1, v1);
        ZQ3DPAIR<PIXEL>::Put(pFrame, pDepth, z, Add(u, o0), Add(v, o0), z1, Add(u1, o1),
                             Add(v1, o1), poly);
        oz = Add(oz, Times(doz, 2)), uoz = Add(uoz, Times(duoz, 2)), voz = Add(voz, Times(dvoz, 2));
        pFrame += 2, pDepth += 2;
    }
    if (n & 1) {
        Reconstruct(oz, uoz, voz, z, u, v);
        PIXEL::Put(*pFrame, *pDepth, z, Add(u, o0), Add(v, o0), poly);
    }
}

// A member: its kind, dither and depth test, and its span routine per texture size.
template <int KIND, bool DITHER, bool ZTEST> struct ZQ3DMODE {
    static constexpr bool TEXTURED = KIND == KIND_AFFINE || KIND == KIND_PERSP;
    static constexpr bool PERSP = KIND == KIND_PERSP;
    static constexpr int VALUES = TEXTURED ? 3 : 1;

    template <int SIZEEXP> static void Span(const ZQ3DSPAN& s)
    {
        if constexpr (PERSP)
            SpanPersp<SIZEEXP, DITHER, ZTEST>(s);
        else
            SpanAffine<KIND, SIZEEXP, DITHER, ZTEST>(s);
    }

    // The span routine for the polygon's texture, chosen once per polygon; null when the
    // polygon cannot be drawn. A texture of another size, or not square (its rows would be
    // read as if it were), draws nothing in every member; a textured member without a
    // texture draws nothing either.
    static ZQ3DSPANROUTINE SpanFor(const ZQ3DTEXTURE* pTexture)
    {
        static const ZQ3DSPANROUTINE aSpans[4] = {Span<5>, Span<6>, Span<7>, Span<8>};
        if (!pTexture)
            return TEXTURED ? nullptr : aSpans[1];
        int s = pTexture->nSizeExp;
        if (s < 5 || s > 8 || pTexture->nHeightExp != s || !pTexture->pTexels)
            return nullptr;
        return aSpans[s - 5];
    }

    static void Values(const ZQ3DPOLYCORNER& c, int32_t* pValues)
    {
        if constexpr (PERSP) {
            pValues[0] = c.nOneOverZ, pValues[1] = c.nUOverZ, pValues[2] = c.nVOverZ;
        } else {
            pValues[0] = c.pVertex->vPos.GetZ();
            if (TEXTURED)
                pValues[1] = c.u, pValues[2] = c.v;
        }
    }
};

// One chain of edges from the top vertex down one side of the polygon.
struct ZQ3DEDGE {
    int nIndex;  // the vertex the current edge runs to
    int nRemain; // rows left on the current edge
    int32_t x;   // 16.16
    int32_t dx;
    int32_t aValue[3];
    int32_t aStep[3];
};

// Starts the next edge of a chain from row y, stepping by nDir through the vertex list and
// past vertices on row y (horizontal edges). False when the chain turns upward or runs out,
// which only a polygon that is not convex can make.
template <class MODE>
static bool NextEdge(ZQ3DEDGE& e, int nDir, int y, const ZQ3DPOLYGON& poly, int n)
{
    int nStart = e.nIndex;
    int nNext = (nStart + nDir + n) % n;
    for (int nSkipped = 0; poly.Corners[nNext].pVertex->nScreenY == y; nSkipped++) {
        if (nSkipped >= n)
            return false;
        nStart = nNext;
        nNext = (nNext + nDir + n) % n;
    }
    const ZQ3DPOLYCORNER& a = poly.Corners[nStart];
    const ZQ3DPOLYCORNER& b = poly.Corners[nNext];
    int32_t nRows = b.pVertex->nScreenY - y;
    if (nRows <= 0)
        return false;
    int32_t r = ZQ3DRecip(nRows);
    e.nIndex = nNext;
    e.nRemain = nRows;
    e.x = Times(a.pVertex->nScreenX, 65536);
    e.dx = int32_t(uint32_t(uint64_t((int64_t(b.pVertex->nScreenX) - a.pVertex->nScreenX) * r)));
    int32_t aFrom[3], aTo[3];
    MODE::Values(a, aFrom);
    MODE::Values(b, aTo);
    for (int i = 0; i < MODE::VALUES; i++) {
        e.aValue[i] = aFrom[i];
        e.aStep[i] = StepOf(aFrom[i], aTo[i], r);
    }
    return true;
}

template <class MODE> static void StepEdge(ZQ3DEDGE& e)
{
    e.x = Add(e.x, e.dx);
    for (int i = 0; i < MODE::VALUES; i++)
        e.aValue[i] = Add(e.aValue[i], e.aStep[i]);
}

// one-over-z = 2^37 / z, and u and v over z, into each corner's scratch. False for a corner at
// or behind the eye, which the clipper never lets through and which would divide by zero.
static bool PrepareVertices(ZQ3DPOLYGON& poly, int n)
{
    for (int i = 0; i < n; i++) {
        ZQ3DPOLYCORNER& c = poly.Corners[i];
        int32_t z = c.pVertex->vPos.GetZ();
        if (z <= 0)
            return false;
        int32_t nOZ = int32_t(uint32_t(uint64_t((int64_t(1) << 37) / z)));
        c.nOneOverZ = nOZ;
        c.nUOverZ = Mul16(c.u, nOZ);
        c.nVOverZ = Mul16(c.v, nOZ);
    }
    return true;
}

int ZQ3DFindTop(const ZQ3DPOLYGON& poly, int* pBottomY)
{
    int n = int(poly.nVertexNum);
    int nTop = 0;
    int& nBottomY = *pBottomY;
    nBottomY = poly.Corners[0].pVertex->nScreenY;
    for (int i = 1; i < n; i++) {
        const ZQ3DVERTEX& v = *poly.Corners[i].pVertex;
        const ZQ3DVERTEX& t = *poly.Corners[nTop].pVertex;
        if (v.nScreenY < t.nScreenY || (v.nScreenY == t.nScreenY && v.nScreenX < t.nScreenX))
            nTop = i;
        if (v.nScreenY > nBottomY)
            nBottomY = v.nScreenY;
    }
    return nTop;
}

// The polygon routine of every member: walk both chains down from the top vertex, one span per
// row between them; the top row is drawn, the bottom row is not.
template <class MODE> static void RasterPolygon(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget)
{
    ZQ3DPOLYGON& poly = *pPoly;
    int n = int(poly.nVertexNum);
    if (n < 3 || n > ZQ3D_POLY_SLOTS)
        return;
    ZQ3DSPANROUTINE pfnSpan = MODE::SpanFor(poly.pTexture);
    if (!pfnSpan)
        return;
    if (MODE::PERSP && !PrepareVertices(poly, n))
        return;
    int nBottomY;
    int nTop = ZQ3DFindTop(poly, &nBottomY);
    int y = poly.Corners[nTop].pVertex->nScreenY;
    int nPitch = pTarget->nPitch;
    ZQ3DSPAN span;
    span.pFrameRow = pTarget->pFrame + ptrdiff_t(y) * nPitch;
    span.pDepthRow = pTarget->pDepth + ptrdiff_t(y) * nPitch;
    span.pPoly = pPoly;
    ZQ3DEDGE l, r;
    l.nIndex = r.nIndex = nTop;
    l.nRemain = r.nRemain = 0;
    DitherRowParity = y & 1;
    while (y != nBottomY) {
        if (l.nRemain == 0 && !NextEdge<MODE>(l, -1, y, poly, n))
            return;
        if (r.nRemain == 0 && !NextEdge<MODE>(r, 1, y, poly, n))
            return;
        int nRows = l.nRemain < r.nRemain ? l.nRemain : r.nRemain;
        l.nRemain -= nRows;
        r.nRemain -= nRows;
        y += nRows;
        for (; nRows > 0; nRows--) {
            int64_t nWidth = (int64_t(r.x) - l.x) >> 16;
            if (nWidth >= nPitch || -nWidth >= nPitch)
                return;
            const ZQ3DEDGE& from = nWidth > 0 ? l : r;
            const ZQ3DEDGE& to = nWidth > 0 ? r : l;
            if (nWidth != 0) {
                span.nStartX = from.x;
                span.nCount = int32_t(nWidth > 0 ? nWidth + 1 : -nWidth);
                for (int i = 0; i < MODE::VALUES; i++) {
                    span.aFrom[i] = from.aValue[i];
                    span.aTo[i] = to.aValue[i];
                }
                pfnSpan(span);
            }
            StepEdge<MODE>(l);
            StepEdge<MODE>(r);
            span.pFrameRow += nPitch;
            span.pDepthRow += nPitch;
            DitherRowParity ^= 1;
        }
    }
}

void RasterTexAffine(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget)
{
    RasterPolygon<ZQ3DMODE<KIND_AFFINE, false, false>>(pPoly, pTarget);
}

void RasterTexAffineDither(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget)
{
    RasterPolygon<ZQ3DMODE<KIND_AFFINE, true, false>>(pPoly, pTarget);
}

void RasterTexPersp(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget)
{
    RasterPolygon<ZQ3DMODE<KIND_PERSP, false, false>>(pPoly, pTarget);
}

void RasterTexPerspDither(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget)
{
    RasterPolygon<ZQ3DMODE<KIND_PERSP, true, false>>(pPoly, pTarget);
}

void RasterTexAffineZ(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget)
{
    RasterPolygon<ZQ3DMODE<KIND_AFFINE, false, true>>(pPoly, pTarget);
}

void RasterTexAffineDitherZ(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget)
{
    RasterPolygon<ZQ3DMODE<KIND_AFFINE, true, true>>(pPoly, pTarget);
}

void RasterTexPerspZ(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget)
{
    RasterPolygon<ZQ3DMODE<KIND_PERSP, false, true>>(pPoly, pTarget);
}

void RasterTexPerspDitherZ(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget)
{
    RasterPolygon<ZQ3DMODE<KIND_PERSP, true, true>>(pPoly, pTarget);
}

void RasterTintZ(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget)
{
    RasterPolygon<ZQ3DMODE<KIND_TINT, false, true>>(pPoly, pTarget);
}

void RasterFlatZ(ZQ3DPOLYGON* pPoly, ZQ3DTARGET* pTarget)
{
    RasterPolygon<ZQ3DMODE<KIND_FLAT, false, true>>(pPoly, pTarget);
}
