// Text drawn straight into a vector layer's pixels: each glyph is rendered by FreeType at
// its sub-pixel pen position and any angle, and blended into the RGB565 target at once;
// an optional one-pixel halo keeps labels readable on any background.
#include "lumora/modules/layers/2dvector/zqlayer_vector_font.h"
#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"

#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/zqmemory.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

static ZQDRAWSPANHOOK pfnTheDrawSpan = nullptr;

void ZQSetDrawSpanHook(ZQDRAWSPANHOOK pfnDrawSpan)
{
    pfnTheDrawSpan = pfnDrawSpan;
}

namespace
{

// Program-wide scratch, grown when too small and never shrunk. Main thread only.
BYTE* pHalo = nullptr;
size_t nHaloBytes = 0;
BYTE* pPrevious = nullptr; // the previous glyph's coverage
size_t nPreviousBytes = 0;
int nPrevX = 0, nPrevY = 0, nPrevW = 0, nPrevH = 0; // its box in layer pixels

// A buffer of at least nBytes; contents are not kept. False when memory is short.
bool Grow(BYTE*& p, size_t& nHave, size_t nBytes)
{
    if (nBytes <= nHave)
        return true;
    ZQFree(p);
    p = static_cast<BYTE*>(ZQMalloc(nBytes));
    nHave = p ? nBytes : 0;
    return p != nullptr;
}

struct RGB8 {
    int r, g, b;
};

RGB8 Expand(ZQPIXEL p)
{
    return RGB8{(p >> 8) & 0xF8, (p >> 3) & 0xFC, (p & 0x1F) << 3};
}

ZQPIXEL Pack(int r, int g, int b)
{
    return ZQPIXEL((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
}

// What DrawText needs of the layer and the text for one call.
struct TEXTPEN {
    ZQPIXEL* pPixels;
    int nStride, nWidth, nHeight; // pixels
    RGB8 text;
    bool bBright; // bright text gets a dark halo, dark text a light one
    FT_Pos x, y;  // 26.6, y downwards
};

int PreviousCoverage(int col, int row)
{
    int dx = col - nPrevX, dy = row - nPrevY;
    if (dx < 0 || dy < 0 || dx >= nPrevW || dy >= nPrevH)
        return 0;
    return pPrevious[size_t(dy) * size_t(nPrevW) + size_t(dx)];
}

int HaloChannel(int t, int p, int n, int E, bool bBright)
{
    if (bBright)
        return ((n * t * E >> 8) + p * (256 - E)) >> 8;
    return ((256 - n) * E + (n * t * E >> 8) + p * (256 - E)) >> 8;
}

// The glyph dilated by one pixel along the axes, blended towards black (bright text) or
// white (dark text), and towards the text colour over the previous glyph's body.
void DrawHalo(const TEXTPEN& pen, const FT_GlyphSlot slot)
{
    const FT_Bitmap& bm = slot->bitmap;
    int nW = int(bm.width), nRows = int(bm.rows), nPitch = std::abs(bm.pitch);
    int nHaloW = nW + 2, nHaloH = nRows + 2;
    if (!Grow(pHalo, nHaloBytes, size_t(nHaloW) * size_t(nHaloH)))
        return;
    memset(pHalo, 0, size_t(nHaloW) * size_t(nHaloH));
    static const int aNeighbours[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const int* d : aNeighbours) {
        for (int r = 0; r < nRows; r++) {
            for (int c = 0; c < nW; c++) {
                BYTE v = bm.buffer[size_t(r) * size_t(nPitch) + size_t(c)];
                BYTE& h = pHalo[size_t(r + 1 + d[1]) * size_t(nHaloW) + size_t(c + 1 + d[0])];
                if (v > h)
                    h = v;
            }
        }
    }
    int nRow0 = int(pen.y >> 6) - slot->bitmap_top - 1;
    int nCol0 = int(pen.x >> 6) + slot->bitmap_left - 1;
    for (int r = 0; r < nHaloH; r++) {
        int row = nRow0 + r;
        if (row < 0 || row >= pen.nHeight)
            continue;
        for (int c = 0; c < nHaloW; c++) {
            int col = nCol0 + c;
            if (!pHalo[size_t(r) * size_t(nHaloW) + size_t(c)] || col < 0 || col >= pen.nWidth)
                continue;
            ZQPIXEL& px = pen.pPixels[size_t(row) * size_t(pen.nStride) + size_t(col)];
            RGB8 p = Expand(px);
            int L = (p.r + p.g + p.b) / 3;
            int E = pen.bBright ? 255 * L / 256 : 255 * (255 - L) / 256;
            int n = PreviousCoverage(col, row);
            px = Pack(HaloChannel(pen.text.r, p.r, n, E, pen.bBright),
                      HaloChannel(pen.text.g, p.g, n, E, pen.bBright),
                      HaloChannel(pen.text.b, p.b, n, E, pen.bBright));
        }
    }
    // This glyph's body is the next glyph's "previous" coverage.
    nPrevW = 0;
    if (!Grow(pPrevious, nPreviousBytes, size_t(nW) * size_t(nRows)))
        return;
    for (int r = 0; r < nRows; r++)
        memcpy(pPrevious + size_t(r) * size_t(nW), bm.buffer + size_t(r) * size_t(nPitch),
               size_t(nW));
    nPrevX = nCol0 + 1;
    nPrevY = nRow0 + 1;
    nPrevW = nW;
    nPrevH = nRows;
}

void DrawGlyphBody(const TEXTPEN& pen, const FT_GlyphSlot slot)
{
    const FT_Bitmap& bm = slot->bitmap;
    int nPitch = std::abs(bm.pitch);
    int nRow0 = int(pen.y >> 6) - slot->bitmap_top;
    int nCol0 = int(pen.x >> 6) + slot->bitmap_left;
    for (int r = 0; r < int(bm.rows); r++) {
        int row = nRow0 + r;
        if (row < 0 || row >= pen.nHeight)
            continue;
        for (int c = 0; c < int(bm.width); c++) {
            int v = bm.buffer[size_t(r) * size_t(nPitch) + size_t(c)];
            int col = nCol0 + c;
            if (!v || col < 0 || col >= pen.nWidth)
                continue;
            ZQPIXEL& px = pen.pPixels[size_t(row) * size_t(pen.nStride) + size_t(col)];
            RGB8 p = Expand(px);
            px = Pack((pen.text.r * v + p.r * (256 - v)) >> 8,
                      (pen.text.g * v + p.g * (256 - v)) >> 8,
                      (pen.text.b * v + p.b * (256 - v)) >> 8);
        }
    }
}

} // namespace

void ZQVECTORLAYER::DrawText(const char16_t* pText, FT_FaceRec_* pFont, int nSize, int x, int y,
                             int nAngle, DWORD nFlags, ZQPIXEL nColor, int* pStartX, int* pStartY,
                             int* pAdvanceX, int* pAdvanceY, int nCount)
{
    ZQASSERT(pFont);
    FT_Face face = pFont;
    FT_Set_Char_Size(face, 0, nSize, 72, 72);
    // Sines are 2.30; shifted by 14 they are the 16.16 matrix FreeType takes.
    FT_Matrix m;
    m.xx = m.yy = ZQCos(nAngle) >> 14;
    m.xy = ZQSin(nAngle) >> 14;
    m.yx = ZQSin(nAngle + 2048) >> 14;
    int nLength = 0;
    while (pText[nLength] && (nCount < 0 || nLength < nCount))
        nLength++;
    // The estimated box: 0.55 em per character, 0.7 em high (26.6).
    int64_t W = int64_t(nLength) * (nSize * 55 / 100), H = nSize * 7 / 10;
    if (nFlags & TEXT_CENTERED) {
        x -= int((W * m.xx - H * m.yx) >> 23);
        y -= int((W * m.xy - H * m.yy) >> 23);
    }
    if (pStartX)
        *pStartX = x;
    if (pStartY)
        *pStartY = y;
    if ((nFlags & TEXT_BOX_OUTLINE) && pfnTheDrawSpan) {
        int x1 = x + int((W * m.xx) >> 22), y1 = y + int((W * m.xy) >> 22);
        int x2 = x + int((W * m.xx - H * m.yx) >> 22), y2 = y + int((W * m.xy - H * m.yy) >> 22);
        int x3 = x + int((-H * m.yx) >> 22), y3 = y + int((-H * m.yy) >> 22);
        pfnTheDrawSpan(this, x, y, x1, y1, TEXT_BOX_COLOR, 1);
        pfnTheDrawSpan(this, x1, y1, x2, y2, TEXT_BOX_COLOR, 1);
        pfnTheDrawSpan(this, x2, y2, x3, y3, TEXT_BOX_COLOR, 1);
        pfnTheDrawSpan(this, x3, y3, x, y, TEXT_BOX_COLOR, 1);
    }
    bool bMeasure = (nFlags & TEXT_MEASURE) != 0;
    bool bDraw = !bMeasure && pTargetPixels;
    TEXTPEN pen = {pTargetPixels,  TargetRowPixels(), nW, nH, Expand(nColor), false,
                   FT_Pos(x) * 64, FT_Pos(y) * 64};
    pen.bBright = pen.text.r + pen.text.g + pen.text.b > 381;
    FT_Vector zero = {0, 0};
    FT_Set_Transform(face, &m, &zero);
    bool bKerning = FT_HAS_KERNING(face);
    nPrevW = nPrevH = 0;
    FT_UInt nPrevious = 0;
    for (int i = 0; i < nLength; i++) {
        FT_UInt nGlyph = FT_Get_Char_Index(face, pText[i]);
        FT_Vector k = {0, 0};
        if (bKerning && FT_Get_Kerning(face, nPrevious, nGlyph, FT_KERNING_UNFITTED, &k) == 0 &&
            (k.x || k.y)) {
            pen.x += (k.x * m.xx - k.y * m.yx) >> 16;
            pen.y += (k.x * m.xy - k.y * m.yy) >> 16;
        }
        FT_Vector subpixel = {pen.x & 63, -(pen.y & 63)};
        FT_Set_Transform(face, &m, &subpixel);
        FT_Load_Glyph(face, nGlyph, bMeasure ? FT_LOAD_DEFAULT : FT_LOAD_RENDER);
        FT_GlyphSlot slot = face->glyph;
        bool bCoverage =
            slot->format == FT_GLYPH_FORMAT_BITMAP && slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
        if (bDraw && bCoverage && (nFlags & TEXT_HALO))
            DrawHalo(pen, slot);
        if (bDraw && bCoverage)
            DrawGlyphBody(pen, slot);
        pen.x += slot->advance.x;
        pen.y -= slot->advance.y;
        nPrevious = nGlyph;
    }
    if (pAdvanceX)
        *pAdvanceX = int(pen.x >> 6) - x;
    if (pAdvanceY)
        *pAdvanceY = int(pen.y >> 6) - y;
}
