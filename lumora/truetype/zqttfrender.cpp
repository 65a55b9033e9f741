// Glyph placement, the layout box, drawing glyph bitmaps into a target's alpha plane and
// the run-length form of text bitmaps.
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/truetype/zqttffont.h"

#include <algorithm>
#include <cstring>
#include <new>

// Turns the characters of aText into glyph indices, one slot per character. TTF_NO_GLYPH
// characters take no slot, so a slot's number can be smaller than its character's: with one
// skipped between A and B, B sits in slot 1. Text beyond TTF_MAX_GLYPHS slots is cut off. Only
// nGlyph is written here; position and image come from PlaceGlyphs.
void ZQTTFFONT::MapGlyphs()
{
    ZQASSERT(face);
    pLayout->nGlyphs = 0;
    for (const char16_t* p = aText; *p && pLayout->nGlyphs < TTF_MAX_GLYPHS; p++) {
        if (*p == TTF_NO_GLYPH)
            continue;
        pLayout->aSlots[pLayout->nGlyphs++].nGlyph = FT_Get_Char_Index(face, *p);
    }
}

// Enough for the glyphs of a few sizes of a script with many letters.
static const size_t GLYPH_CACHE_LIMIT = 4096;

// The size (at most 2^21 in 1/64 pixel), the switches and the index in one key.
static uint64_t GlyphKey(FT_F26Dot6 nCharSize, FT_UInt nGlyph, FT_Int32 nLoadFlags)
{
    // A size of 2^21 shifted by 34 reaches bit 55 and no further, which is what leaves bits 56-63
    // to BitmapKey. Bits 33 and 32 hold the switches, bits 0-31 the index.
    return (uint64_t(uint32_t(nCharSize)) << 34) |
           (uint64_t((nLoadFlags & FT_LOAD_NO_HINTING) ? 1 : 0) << 33) |
           (uint64_t((nLoadFlags & FT_LOAD_MONOCHROME) ? 1 : 0) << 32) | uint64_t(uint32_t(nGlyph));
}

uint64_t ZQTTFFONT::GlyphKey(FT_UInt nGlyph, FT_Int32 nLoadFlags) const
{
    return ::GlyphKey(nCharSize, nGlyph, nLoadFlags);
}

// A glyph's key with the pen's fraction of a pixel in bits 56-61 (the glyph key leaves them
// free) and bit 63, so that no bitmap key is 0; drawing adds the rendering mode as bit 62.
static uint64_t BitmapKey(uint64_t nGlyphKey, FT_Pos x)
{
    return nGlyphKey | (uint64_t(x & 63) << 56) | (uint64_t(1) << 63);
}

// Answers a glyph's image and advance from the cache, loading them on a miss. The image still
// belongs to the cache, and a later call may empty it, so the caller must copy the image before
// asking for another glyph.
bool ZQTTFFONT::LoadGlyph(FT_UInt nGlyph, FT_Int32 nLoadFlags, FT_Glyph* ppImage, FT_Pos* pAdvance)
{
    const uint64_t nKey = GlyphKey(nGlyph, nLoadFlags);
    auto it = mGlyphs.find(nKey);
    if (it == mGlyphs.end()) {
        // A full cache is emptied as a whole, and before the new entry goes in, so the iterator
        // used below stays valid.
        if (mGlyphs.size() >= GLYPH_CACHE_LIMIT)
            ClearGlyphCache();
        CACHEDGLYPH entry = {nullptr, 0, false};
        // A failed load is kept too, with bLoaded false, so the same glyph is not tried again
        // until the cache is cleared. A load whose image cannot be fetched still counts as loaded:
        // its advance is used and nothing is drawn.
        if (FT_Load_Glyph(face, nGlyph, nLoadFlags) == 0) {
            entry.bLoaded = true;
            entry.nAdvance = face->glyph->advance.x;
            if (FT_Get_Glyph(face->glyph, &entry.pImage) != 0)
                entry.pImage = nullptr;
        }
        it = mGlyphs.emplace(nKey, entry).first;
    }
    *ppImage = it->second.pImage;
    *pAdvance = it->second.nAdvance;
    return it->second.bLoaded;
}

void ZQTTFFONT::ClearGlyphCache()
{
    for (auto& entry : mGlyphs) {
        if (entry.second.pImage)
            FT_Done_Glyph(entry.second.pImage);
    }
    mGlyphs.clear();
}

void ZQTTFFONT::ClearBitmapCache()
{
    for (auto& entry : mBitmaps)
        FT_Done_Glyph(reinterpret_cast<FT_Glyph>(entry.second.pGlyph));
    mBitmaps.clear();
}

// The whole pixels of a 26.6 position, rounded down.
static int WholePixels(FT_Pos x)
{
    // Taking off the low six bits first makes the division exact, so negative positions also round
    // down: -10 has the fraction 54, and (-10 - 54) / 64 is -1.
    return int((x - (x & 63)) / 64);
}

// Walks the pen along the line in 1/64 pixel, giving each slot its position and its own moved copy
// of the cached glyph. Needs the indices from MapGlyphs, and must run before ComputeBox and
// DrawLayout, which read the images.
void ZQTTFFONT::PlaceGlyphs()
{
    FT_Int32 nLoadFlags = FT_LOAD_DEFAULT;
    if (!(nFlags & TTF_HINTING))
        nLoadFlags |= FT_LOAD_NO_HINTING;
    if (!(nFlags & TTF_ANTIALIAS))
        nLoadFlags |= FT_LOAD_MONOCHROME;
    bool bKerning = (nFlags & TTF_KERNING) && FT_HAS_KERNING(face);
    // Hinted text takes kerning rounded to whole pixels, unhinted text keeps the fractions.
    FT_UInt nKernMode = (nFlags & TTF_HINTING) ? FT_KERNING_DEFAULT : FT_KERNING_UNFITTED;
    // Untransformed glyphs only move: their bitmaps can be kept.
    const bool bPlain =
        matrix.xx == 0x10000 && matrix.yy == 0x10000 && matrix.xy == 0 && matrix.yx == 0;
    FT_Pos nPen = 0;
    FT_UInt nPrevious = 0;
    for (int i = 0; i < pLayout->nGlyphs; i++) {
        ZQTTFGLYPHSLOT& slot = pLayout->aSlots[i];
        FT_Pos nStart = nPen;
        // Glyph index 0 doubles as "no previous glyph", so neither the first glyph nor one that
        // follows index 0 is kerned.
        if (bKerning && nPrevious) {
            FT_Vector kern;
            if (FT_Get_Kerning(face, nPrevious, slot.nGlyph, nKernMode, &kern) == 0)
                nPen += kern.x;
        }
        nPrevious = slot.nGlyph;
        slot.x = nPen;
        slot.y = 0;
        slot.nBitmapKey = 0;
        FT_Glyph pImage = nullptr;
        FT_Pos nAdvance = 0;
        if (LoadGlyph(slot.nGlyph, nLoadFlags, &pImage, &nAdvance)) {
            // An image left from an earlier placement is released before its pointer is
            // overwritten.
            if (slot.pImage)
                FT_Done_Glyph(slot.pImage);
            slot.pImage = nullptr;
            if (pImage && FT_Glyph_Copy(pImage, &slot.pImage) == 0) {
                // The matrix is applied to the offset as well as the outline, because
                // FT_Glyph_Transform adds delta after the matrix. With the untransformed offset,
                // rotated text would keep its glyphs on a horizontal line.
                FT_Vector delta = {slot.x, slot.y};
                FT_Vector_Transform(&delta, &matrix);
                FT_Glyph_Transform(slot.pImage, &matrix, &delta);
                // Only an outline under the identity matrix gets a key. The others keep 0, and
                // DrawLayout renders them without the bitmap cache.
                if (bPlain && pImage->format == FT_GLYPH_FORMAT_OUTLINE)
                    slot.nBitmapKey = BitmapKey(GlyphKey(slot.nGlyph, nLoadFlags), slot.x);
            } else {
                slot.pImage = nullptr;
            }
            nPen += nAdvance;
            // Kerning and advance together never move the pen back: from 640, a kerning of -128
            // and an advance of 64 give 576, which is raised to 640 again.
            if (nPen < nStart)
                nPen = nStart;
        }
        if (nSpacing) {
            // nSpacing is in font units; x_scale turns it into 1/64 pixel. Hinted text rounds it
            // to the nearest whole pixel: 90 becomes 64 and 100 becomes 128. It is added after the
            // check above, so a negative spacing can still pull the pen back.
            FT_Pos nExtra = FT_MulFix(nSpacing, face->size->metrics.x_scale);
            if (nFlags & TTF_HINTING)
                nExtra = (nExtra + 32) & ~63;
            nPen += nExtra;
        }
        // aPen[i + 1] is the pen after glyph i, so the array needs one entry more than there are
        // glyphs.
        pLayout->aPen[i + 1] = nPen;
    }
    pLayout->nAdvance = nPen;
}

void ZQTTFLAYOUT::ComputeBox(FT_Face face, const FT_Matrix& matrix)
{
    // The descender enters with its sign inverted: the box runs from below the ascender to
    // just above the baseline, and the glyphs' own boxes widen it to what they cover.
    FT_Pos nAscender = FT_MulFix(face->ascender, face->size->metrics.y_scale);
    FT_Pos nDescender = -FT_MulFix(face->descender, face->size->metrics.y_scale);
    FT_Vector aCorners[4] = {
        {0, nAscender}, {0, nDescender}, {nAdvance, nAscender}, {nAdvance, nDescender}};
    FT_Pos nLeft = 0, nRight = 0, nBottom = 0, nTop = 0;
    // All four corners are transformed and their extremes taken, since under a rotation or slant
    // any corner can become the outermost one.
    for (int i = 0; i < 4; i++) {
        FT_Vector_Transform(&aCorners[i], &matrix);
        if (i == 0 || aCorners[i].x < nLeft)
            nLeft = aCorners[i].x;
        if (i == 0 || aCorners[i].x > nRight)
            nRight = aCorners[i].x;
        if (i == 0 || aCorners[i].y < nBottom)
            nBottom = aCorners[i].y;
        if (i == 0 || aCorners[i].y > nTop)
            nTop = aCorners[i].y;
    }
    // Lower edges round down and upper edges up, so partly covered pixels stay inside: -10 gives
    // -1, and 70 gives (70 + 63) >> 6 = 2.
    nXMin = int(nLeft >> 6);
    nXMax = int((nRight + 63) >> 6);
    nYMin = int(nBottom >> 6);
    nYMax = int((nTop + 63) >> 6);
    // PlaceGlyphs has already moved the images to their places, so no pen position is added here.
    // A slot without an image contributes the empty box at the origin. DrawLayout gives the images
    // up, so the box must be computed first.
    for (int i = 0; i < nGlyphs; i++) {
        FT_BBox box = {0, 0, 0, 0};
        if (aSlots[i].pImage)
            FT_Glyph_Get_CBox(aSlots[i].pImage, FT_GLYPH_BBOX_PIXELS, &box);
        nXMin = std::min(nXMin, int(box.xMin));
        nYMin = std::min(nYMin, int(box.yMin));
        nXMax = std::max(nXMax, int(box.xMax));
        nYMax = std::max(nYMax, int(box.yMax));
    }
    nTopSum = nYMin + nYMax;
}

// Draws the placed glyphs and uses them up: each image is released or handed to the bitmap cache,
// and its slot is null afterwards. Drawing the same layout again therefore needs a new
// PlaceGlyphs.
void ZQTTFFONT::DrawLayout(ZQTTFLAYOUT* pDrawLayout, ZQPIXEL nNewColor, ZQPIXEL nNewHighlight,
                           int nNewXOffset, int nNewYOffset)
{
    pLayout = pDrawLayout;
    nColor = nNewColor;
    nHighlight = nNewHighlight;
    nXOffset = nNewXOffset;
    nYOffset = nNewYOffset;
    int nConsumed = 0;
    bool bHighlight = false;
    for (int j = 0; j < pLayout->nGlyphs; j++) {
        // Marks are slot numbers in rising order, each switching the highlight on or off: 2 and 5
        // highlight slots 2, 3 and 4. They are counted before the image is looked at, so a mark on
        // a slot without one still takes effect.
        if (nConsumed < pLayout->nMarks && pLayout->aMarks[nConsumed] == j) {
            nConsumed++;
            bHighlight = !bHighlight;
        }
        ZQTTFGLYPHSLOT& slot = pLayout->aSlots[j];
        FT_Glyph& image = slot.pImage;
        if (!image)
            continue;
        const FT_Render_Mode mode =
            (nFlags & TTF_ANTIALIAS) ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
        if (image->format != FT_GLYPH_FORMAT_BITMAP && slot.nBitmapKey) {
            const int nWhole = WholePixels(slot.x);
            const uint64_t nKey = (slot.nBitmapKey & ~(uint64_t(1) << 62)) |
                                  (uint64_t(mode == FT_RENDER_MODE_NORMAL ? 1 : 0) << 62);
            auto it = mBitmaps.find(nKey);
            if (it == mBitmaps.end()) {
                // With the last argument 1, success replaces the outline by the bitmap in the
                // slot. On failure the outline is still there and has to be released here.
                if (FT_Glyph_To_Bitmap(&image, mode, nullptr, 1) != 0) {
                    FT_Done_Glyph(image);
                    image = nullptr;
                    continue;
                }
                if (mBitmaps.size() >= GLYPH_CACHE_LIMIT)
                    ClearBitmapCache();
                FT_BitmapGlyph pNew = reinterpret_cast<FT_BitmapGlyph>(image);
                // The left edge is stored without the pen's whole pixels, so one bitmap serves
                // every position with the same fraction. At x = 650 (10 pixels and 10/64) a left
                // edge of 11 is stored as 1; at x = 330 (5 pixels and 10/64) it is drawn at 6.
                it = mBitmaps.emplace(nKey, CACHEDBITMAP{pNew, pNew->left - nWhole}).first;
                image = nullptr; // the cache keeps it
            } else {
                FT_Done_Glyph(image);
                image = nullptr;
            }
            const FT_BitmapGlyph pGlyph = it->second.pGlyph;
            int x = it->second.nLeft + nWhole + nXOffset - pLayout->nXMin;
            // Font heights grow upwards and target rows downwards: with nYMax 20, no offset and a
            // top of 15, the bitmap starts in row 5.
            int y = pLayout->nYMax + nYOffset - pGlyph->top;
            if (pTarget && pTarget->pAlpha)
                DrawGlyph(pGlyph->bitmap, x, y, bHighlight);
            continue;
        }
        if (image->format != FT_GLYPH_FORMAT_BITMAP) {
            if (FT_Glyph_To_Bitmap(&image, mode, nullptr, 1) != 0) {
                FT_Done_Glyph(image);
                image = nullptr;
                continue;
            }
        }
        FT_BitmapGlyph pGlyph = reinterpret_cast<FT_BitmapGlyph>(image);
        int x = pGlyph->left + nXOffset - pLayout->nXMin;
        int y = pLayout->nYMax + nYOffset - pGlyph->top;
        // A target already turned into run-length form has no alpha plane to draw into.
        if (pTarget && pTarget->pAlpha)
            DrawGlyph(pGlyph->bitmap, x, y, bHighlight);
        FT_Done_Glyph(image);
        image = nullptr;
    }
}

// Coverage raises the target's alpha: 8-bit gray v gives (v + 1) >> 3 (0..32), a set bit of
// a monochrome glyph full alpha. A highlighted glyph paints its whole cell.
void ZQTTFFONT::DrawGlyph(const FT_Bitmap& bm, int x, int y, bool bHighlight)
{
    int nW = nTargetWidth, nH = nTargetHeight;
    int nCols = int(bm.width), nRows = int(bm.rows);
    if (!pTarget || x + nCols < 0 || x >= nW || y + nRows < 0 || y >= nH)
        return;
    int nPitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
    bool bMono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
    for (int r = 0; r < nRows; r++) {
        int ty = y + r;
        if (ty < 0 || ty >= nH)
            continue;
        const BYTE* pRow = bm.buffer + size_t(r) * size_t(nPitch);
        BYTE* pAlpha = pTarget->pAlpha + size_t(ty) * size_t(nW);
        for (int c = 0; c < nCols; c++) {
            int tx = x + c;
            if (tx < 0 || tx >= nW)
                continue;
            // Monochrome rows hold eight pixels a byte, the leftmost in the highest bit: column 10
            // is bit 5 of byte 1.
            int a = bMono ? ((pRow[c >> 3] >> (7 - (c & 7))) & 1) * 32 : ZQTTFAlphaOf(pRow[c]);
            // The larger alpha wins instead of the sum, so overlapping glyphs stay within 32.
            if (a > pAlpha[tx])
                pAlpha[tx] = BYTE(a);
        }
    }
    if (!bHighlight)
        return;
    for (int ty = std::max(y, 0); ty < std::min(y + nRows, nH); ty++)
        for (int tx = std::max(x, 0); tx < std::min(x + nCols, nW); tx++)
            pTarget->pData[size_t(ty) * size_t(nW) + size_t(tx)] = nHighlight;
}

int ZQTTFAlphaOf(BYTE nCoverage)
{
    // The sum is computed as int, so 255 + 1 does not wrap: 255 gives 32, 7 gives 1, and 6 or less
    // gives 0.
    return (nCoverage + 1) >> 3;
}

// ---- Run-length text bitmaps -------------------------------------------------------------

namespace
{

const int RLE_TEXT_MIN_PIXELS = 400; // smaller texts are drawn faster from the alpha plane
const int RLE_TEXT_LEVELS = 33;      // alpha 0..32
// A run's length must fit in one byte; longer ones are split, 600 pixels into 250, 250 and 100.
const int RLE_MAX_RUN = 250;
const int RLE_MIN_RUN = 4; // shorter runs are cheaper as literal codes

// Writes one row's codes at pOut (or only counts them when pOut is null); answers the bytes.
size_t EncodeRow(const BYTE* pAlpha, int nWidth, BYTE* pOut)
{
    size_t n = 0;
    // The row 0 0 0 0 0 32 32 9 becomes FF 05 20 20 09. Literal codes are the alpha values
    // themselves, so these must stay below 0xFE to be told from the two markers. Runs end with the
    // row, so each row can be decoded from its own offset.
    for (int x = 0; x < nWidth;) {
        BYTE v = pAlpha[x];
        int nRun = 1;
        while (x + nRun < nWidth && nRun < RLE_MAX_RUN && pAlpha[x + nRun] == v)
            nRun++;
        if (nRun < RLE_MIN_RUN) {
            for (int k = 0; k < nRun; k++)
                if (pOut)
                    pOut[n + size_t(k)] = v;
            n += size_t(nRun);
        } else if (v == 0) {
            if (pOut) {
                pOut[n] = 0xFF;
                pOut[n + 1] = BYTE(nRun);
            }
            n += 2;
        } else {
            if (pOut) {
                pOut[n] = 0xFE;
                pOut[n + 1] = v;
                pOut[n + 2] = BYTE(nRun);
            }
            n += 3;
        }
        x += nRun;
    }
    return n;
}

} // namespace

// Answers false only when memory runs out, and the bitmap is then unchanged. A bitmap that is
// already run-length, has no alpha plane or is too small stays as it is and answers true.
bool ZQTTFMakeRleBitmap(ZQBITMAP* pBmp)
{
    int nW = pBmp->SizeX, nH = pBmp->SizeY;
    if (pBmp->IsRunLength() || !pBmp->pAlpha || nW * nH < RLE_TEXT_MIN_PIXELS)
        return true;
    size_t nPalette = RLE_TEXT_LEVELS * 3;
    size_t nBytes = nPalette;
    // The counting pass uses the same function as the writing pass below, so the size fits
    // exactly.
    for (int r = 0; r < nH; r++)
        nBytes += EncodeRow(pBmp->pAlpha + size_t(r) * size_t(nW), nW, nullptr);
    ZQPIXEL* pData = new (std::nothrow) ZQPIXEL[(nBytes + 1) / 2];
    int32_t* pOffsets = new (std::nothrow) int32_t[size_t(nH)];
    if (!pData || !pOffsets) {
        delete[] pData;
        delete[] pOffsets;
        return false;
    }
    BYTE* pOut = reinterpret_cast<BYTE*>(pData);
    // The first pixel's color is repeated for all 33 levels, so this form holds a text of one
    // color. The colors take bytes 0-65, low byte first, the alphas bytes 66-98.
    ZQPIXEL nColor = pBmp->pData[0];
    for (int i = 0; i < RLE_TEXT_LEVELS; i++) {
        pOut[2 * i] = BYTE(nColor & 0xFF);
        pOut[2 * i + 1] = BYTE(nColor >> 8);
        pOut[2 * RLE_TEXT_LEVELS + i] = BYTE(i);
    }
    size_t nAt = nPalette;
    for (int r = 0; r < nH; r++) {
        // Offsets count from the start of the data, palette included, so row 0 begins at 99.
        pOffsets[r] = int32_t(nAt);
        nAt += EncodeRow(pBmp->pAlpha + size_t(r) * size_t(nW), nW, pOut + nAt);
    }
    // The old planes go only now that both new blocks exist and the rows have been read from
    // pAlpha.
    delete[] pBmp->pData;
    delete[] pBmp->pAlpha;
    delete[] pBmp->pRowOffsets;
    pBmp->pData = pData;
    pBmp->pAlpha = nullptr;
    pBmp->pRowOffsets = pOffsets;
    pBmp->nColors = RLE_TEXT_LEVELS;
    pBmp->Flags = GFX_RLE | GFX_PALETTE_ALPHA;
    return true;
}
