/*
 * Tests text drawing from a font file to finished pixels: load the face, lay the text out, create
 * a target of the measured size, draw, and pack the result as run lengths. The order is fixed,
 * because the layout supplies the size, the font draws into the target it created, and a layout
 * can be drawn only once. Coverage is kept as alpha from 0 to 32 beside a flat colour plane, so
 * most checks read the alpha. The last tests compare a font that has already drawn much with a new
 * one, to show that kept glyphs change nothing.
 */
#include "lumora/truetype/zqttffont.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/truetype/i_freetype.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

const char* const DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class TTFFONT : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQTTFInit();
        FILE* f = fopen(DEJAVU_SANS, "rb");
        ASSERT_NE(f, nullptr) << "fonts-dejavu-core is installed by make deps";
        fseek(f, 0, SEEK_END);
        long nSize = ftell(f);
        fseek(f, 0, SEEK_SET);
        BYTE* pBuffer = static_cast<BYTE*>(ZQMalloc(size_t(nSize) + 1));
        ASSERT_EQ(fread(pBuffer, 1, size_t(nSize), f), size_t(nSize));
        fclose(f);
        font.reset(new ZQTTFFONT);
        ASSERT_TRUE(font->LoadFromMemory(pBuffer, size_t(nSize)));
    }
    void TearDown() override
    {
        // The layout goes before the font and the font before the library is shut down, the
        // reverse of the order in which they were made.
        layout.reset();
        font.reset();
        ZQTTFDone();
    }

    // Lays the text out at 20 pixels and draws it into a fresh target of its size.
    std::unique_ptr<ZQBITMAP> Render(const char16_t* pText, ZQPIXEL nColor, ZQPIXEL nHighlight)
    {
        layout.reset(new ZQTTFLAYOUT);
        int nWidth = 0, nHeight = 0;
        // The scales are 16.16 fixed point, so 0x10000 is 1.0, and a maximum width of -1 means no
        // limit.
        font->Layout(layout.get(), pText, 20, 0x10000, 0x10000, &nWidth, &nHeight, nullptr, nullptr,
                     -1);
        // The font remembers this target, which is why DrawLayout is not given a bitmap; the
        // caller owns it and must keep it alive while drawing.
        std::unique_ptr<ZQBITMAP> bmp(font->CreateTargetBitmap(nWidth, nHeight, nColor));
        if (bmp)
            font->DrawLayout(layout.get(), nColor, nHighlight, 0, 0);
        return bmp;
    }

    std::unique_ptr<ZQTTFFONT> font;
    std::unique_ptr<ZQTTFLAYOUT> layout;
};

TEST_F(TTFFONT, LaysOutAndDrawsText)
{
    std::unique_ptr<ZQBITMAP> bmp = Render(u"Hello", 0x001F, 0);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(layout->nGlyphs, 5);
    EXPECT_GT(bmp->SizeX, 30);
    EXPECT_GT(bmp->SizeY, 10);
    int nMax = 0, nCovered = 0;
    // The colour plane holds the text colour at every pixel, even where nothing was drawn; the
    // glyph shapes exist only in the alpha.
    for (int i = 0; i < bmp->SizeX * bmp->SizeY; i++) {
        nMax = std::max(nMax, int(bmp->pAlpha[i]));
        nCovered += bmp->pAlpha[i] != 0;
        ASSERT_EQ(bmp->pData[i], 0x001F);
    }
    EXPECT_EQ(nMax, 32) << "full coverage is opaque";
    EXPECT_GT(nCovered, 50);
}

TEST_F(TTFFONT, CoverageToAlpha)
{
    struct ALPHACASE {
        int nCoverage, nAlpha;
    };
    // The pairs agree with (coverage + 1) / 8 rounded down: 255 gives 32, 128 gives 16, 7 gives 1
    // and 6 gives 0.
    static const ALPHACASE aCases[] = {{255, 32}, {7, 1}, {6, 0}, {0, 0}, {128, 16}};
    for (const ALPHACASE& c : aCases)
        EXPECT_EQ(ZQTTFAlphaOf(BYTE(c.nCoverage)), c.nAlpha) << c.nCoverage;
}

TEST_F(TTFFONT, MarksPaintTheHighlight)
{
    const ZQPIXEL K1 = 0x1111, K2 = 0xF800;
    layout.reset(new ZQTTFLAYOUT);
    int nWidth, nHeight;
    // The result counts all five characters, though the two carets make no glyphs. Each caret
    // instead records the index of the glyph after it, here 1 and 2, where the colour switches
    // over and back.
    EXPECT_EQ(font->Layout(layout.get(), u"X^Y^Z", 20, 0x10000, 0x10000, &nWidth, &nHeight, nullptr,
                           nullptr, -1),
              5);
    ASSERT_EQ(layout->nGlyphs, 3);
    ASSERT_EQ(layout->nMarks, 2);
    EXPECT_EQ(layout->aMarks[0], 1);
    EXPECT_EQ(layout->aMarks[1], 2);
    // The middle of each glyph's advance cell, halfway up.
    int aMiddle[3];
    // Pen positions are in 1/64 pixel, so the midpoint is shifted right by 6, and subtracting
    // nXMin turns it into a bitmap column. The array holds one position more than there are
    // glyphs, so i + 1 is valid for the last one.
    for (int i = 0; i < 3; i++)
        aMiddle[i] = int((layout->aPen[i] + layout->aPen[i + 1]) / 2 >> 6) - layout->nXMin;
    std::unique_ptr<ZQBITMAP> bmp(font->CreateTargetBitmap(nWidth, nHeight, K1));
    font->DrawLayout(layout.get(), K1, K2, 0, 0);
    int y = nHeight / 2;
    EXPECT_EQ(bmp->GetPixel(aMiddle[0], y), K1);
    EXPECT_EQ(bmp->GetPixel(aMiddle[1], y), K2);
    EXPECT_EQ(bmp->GetPixel(aMiddle[2], y), K1);
}

TEST_F(TTFFONT, GlyphCountLimits)
{
    struct COUNTCASE {
        std::u16string sText;
        int nGlyphs;
        const char* szWhy;
    };
    const COUNTCASE aCases[] = {
        {u"A\u7FAAB", 2, "U+7FAA makes no glyph"},
        {std::u16string(300, u'a'), 256, "cut after 256 glyphs"},
        {u"", 0, "empty text"},
        {u"a^^^^^^^^^^^^^^^^^^^^b", 2, "more than 16 marks"},
    };
    for (const COUNTCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQTTFLAYOUT l;
        // The width and height outputs may be null when only the glyphs matter.
        font->Layout(&l, c.sText.c_str(), 12, 0x10000, 0x10000, nullptr, nullptr, nullptr, nullptr,
                     -1);
        EXPECT_EQ(l.nGlyphs, c.nGlyphs);
        // Marks beyond the capacity are dropped, but the letter after them still gets its glyph.
        EXPECT_LE(l.nMarks, TTF_MAX_MARKS);
    }
}

TEST_F(TTFFONT, SqueezeKeepsTheHeight)
{
    ZQTTFLAYOUT l;
    int nWidth, nHeight, nSqueezedWidth, nSqueezedHeight;
    font->Layout(&l, u"Wide text here", 20, 0x10000, 0x10000, &nWidth, &nHeight, nullptr, nullptr,
                 -1);
    // The second call reuses the layout with half the measured width as its limit. The result must
    // fit, yet stay above a quarter, so that the squeeze does not overshoot.
    font->Layout(&l, u"Wide text here", 20, 0x10000, 0x10000, &nSqueezedWidth, &nSqueezedHeight,
                 nullptr, nullptr, nWidth / 2);
    EXPECT_LE(nSqueezedWidth, nWidth / 2);
    EXPECT_GT(nSqueezedWidth, nWidth / 4);
    EXPECT_EQ(nSqueezedHeight, nHeight);
    // A limit no text can meet ends the squeeze instead of looping.
    font->Layout(&l, u"Wide", 20, 0x10000, 0x10000, &nSqueezedWidth, nullptr, nullptr, nullptr, 0);
    EXPECT_GE(nSqueezedWidth, 0);
}

TEST_F(TTFFONT, LayoutIsDrawnOnce)
{
    std::unique_ptr<ZQBITMAP> bmp = Render(u"Once", 0xFFFF, 0);
    ASSERT_TRUE(bmp);
    // Wiping the alpha makes a second drawing visible: any nonzero value afterwards would mean
    // that the used layout was drawn again.
    memset(bmp->pAlpha, 0, size_t(bmp->SizeX * bmp->SizeY));
    font->DrawLayout(layout.get(), 0xFFFF, 0, 0, 0);
    for (int i = 0; i < bmp->SizeX * bmp->SizeY; i++)
        ASSERT_EQ(bmp->pAlpha[i], 0);
}

TEST_F(TTFFONT, MonochromeGlyphsAreOpaque)
{
    font->nFlags &= ~TTF_ANTIALIAS;
    std::unique_ptr<ZQBITMAP> bmp = Render(u"Mono", 0, 0);
    ASSERT_TRUE(bmp);
    int nSet = 0;
    for (int i = 0; i < bmp->SizeX * bmp->SizeY; i++) {
        // Without antialiasing a pixel is either fully covered or empty, so no value between 0 and
        // 32 may appear.
        ASSERT_TRUE(bmp->pAlpha[i] == 0 || bmp->pAlpha[i] == 32);
        nSet += bmp->pAlpha[i] == 32;
    }
    EXPECT_GT(nSet, 20);
}

// Decodes the run-length codes of a text bitmap back into alpha values.
std::vector<int> DecodeRow(const ZQBITMAP* pBmp, int nRow)
{
    // Row offsets are in bytes from the start of pData, where the palette also lies.
    const BYTE* p = reinterpret_cast<const BYTE*>(pBmp->pData) + pBmp->pRowOffsets[nRow];
    std::vector<int> aRow;
    // The loop stops on the bitmap's width, as no code marks the end of a row. A run of zeros is
    // 0xFF and a count, a run of another value is 0xFE, the value and a count, and any other byte
    // is one pixel. Alpha never exceeds 32, so a single pixel cannot be mistaken for a code.
    while (int(aRow.size()) < pBmp->SizeX) {
        if (p[0] == 0xFF) {
            aRow.insert(aRow.end(), p[1], 0);
            p += 2;
        } else if (p[0] == 0xFE) {
            aRow.insert(aRow.end(), p[2], p[1]);
            p += 3;
        } else {
            aRow.push_back(*p++);
        }
    }
    return aRow;
}

TEST_F(TTFFONT, RunLengthFormKeepsEveryAlphaValue)
{
    std::unique_ptr<ZQBITMAP> bmp = Render(u"Run length text", 0x07E0, 0);
    ASSERT_TRUE(bmp);
    // Bitmaps under 400 pixels are left unpacked, so the text must be big enough for the
    // conversion to happen.
    ASSERT_GE(bmp->SizeX * bmp->SizeY, 400);
    int nW = bmp->SizeX, nH = bmp->SizeY;
    // Copied first, because the conversion drops the alpha plane.
    std::vector<BYTE> aAlpha(bmp->pAlpha, bmp->pAlpha + nW * nH);
    ASSERT_TRUE(ZQTTFMakeRleBitmap(bmp.get()));
    EXPECT_EQ(bmp->Flags, DWORD(GFX_RLE | GFX_PALETTE_ALPHA));
    EXPECT_EQ(bmp->nColors, 33);
    EXPECT_EQ(bmp->pAlpha, nullptr);
    const BYTE* pPalette = reinterpret_cast<const BYTE*>(bmp->pData);
    // The palette is 33 two-byte colours, low byte first, which take 66 bytes, then 33 alpha
    // bytes. All colours are the same and entry i has alpha i, so a pixel's index is its alpha.
    for (int i = 0; i < 33; i++) {
        EXPECT_EQ(pPalette[2 * i] | pPalette[2 * i + 1] << 8, 0x07E0);
        EXPECT_EQ(pPalette[66 + i], i);
    }
    for (int r = 0; r < nH; r++) {
        std::vector<int> aRow = DecodeRow(bmp.get(), r);
        ASSERT_EQ(int(aRow.size()), nW) << r;
        for (int x = 0; x < nW; x++)
            ASSERT_EQ(aRow[x], aAlpha[size_t(r * nW + x)]) << r << "," << x;
    }
}

TEST_F(TTFFONT, RunLengthRunsAreCutAt250AndSmallBitmapsStay)
{
    std::unique_ptr<ZQBITMAP> wide(font->CreateTargetBitmap(600, 1, 0x1234));
    for (int x = 0; x < 600; x++)
        wide->pAlpha[x] = x < 300 ? 0 : 9;
    ASSERT_TRUE(ZQTTFMakeRleBitmap(wide.get()));
    const BYTE* p = reinterpret_cast<const BYTE*>(wide->pData) + wide->pRowOffsets[0];
    // The 300 empty pixels become runs of 250 and 50, and so do the 300 pixels of value 9.
    const BYTE aExpected[] = {0xFF, 250, 0xFF, 50, 0xFE, 9, 250, 0xFE, 9, 50};
    EXPECT_EQ(memcmp(p, aExpected, sizeof(aExpected)), 0);

    // 19 by 21 is 399 pixels, one short of the threshold: the call still reports success but
    // leaves the bitmap and its alpha plane as they were.
    std::unique_ptr<ZQBITMAP> small(font->CreateTargetBitmap(19, 21, 0x1234));
    ASSERT_TRUE(ZQTTFMakeRleBitmap(small.get()));
    EXPECT_FALSE(small->IsRunLength());
    EXPECT_NE(small->pAlpha, nullptr);
}

} // namespace

namespace
{

// A font of its own over the test face, as the stock loads one.
std::unique_ptr<ZQTTFFONT> FreshFont()
{
    FILE* f = fopen(DEJAVU_SANS, "rb");
    if (!f)
        return nullptr;
    fseek(f, 0, SEEK_END);
    long nSize = ftell(f);
    fseek(f, 0, SEEK_SET);
    BYTE* pBuffer = static_cast<BYTE*>(ZQMalloc(size_t(nSize) + 1));
    bool bRead = fread(pBuffer, 1, size_t(nSize), f) == size_t(nSize);
    fclose(f);
    std::unique_ptr<ZQTTFFONT> pFont(new ZQTTFFONT);
    // A file that cannot be read in full also yields null, which the callers assert against.
    if (!pFont->LoadFromMemory(pBuffer, size_t(nSize)) || !bRead)
        return nullptr;
    return pFont;
}

// The text's size and alpha plane as the font draws it.
std::vector<int> Drawn(ZQTTFFONT* pFont, const char16_t* pText, int nSize, int32_t nXScale,
                       int nMaxWidth)
{
    ZQTTFLAYOUT layout;
    int nWidth = 0, nHeight = 0;
    pFont->Layout(&layout, pText, nSize, nXScale, 0x10000, &nWidth, &nHeight, nullptr, nullptr,
                  nMaxWidth);
    // Size and advance come first and the alpha plane follows row by row, so two results are equal
    // only if the measurements and every pixel agree. Without a target only these three values
    // come back.
    std::vector<int> aDrawn = {nWidth, nHeight, int(layout.nAdvance)};
    std::unique_ptr<ZQBITMAP> bmp(pFont->CreateTargetBitmap(nWidth, nHeight, 0));
    if (!bmp)
        return aDrawn;
    pFont->DrawLayout(&layout, 0, 0, 0, 0);
    aDrawn.insert(aDrawn.end(), bmp->pAlpha, bmp->pAlpha + nWidth * nHeight);
    return aDrawn;
}

} // namespace

// The font keeps the glyphs it has loaded: whatever it laid out before, at other sizes, with
// other flags, squeezed or turned, a text comes out as a font that never drew anything draws it.
TEST_F(TTFFONT, KeptGlyphsDrawAsFreshlyLoadedOnes)
{
    struct CASE {
        const char16_t* pText;
        int nSize;
        DWORD nFlags;
        int32_t nXScale;
        int nMaxWidth;
    };
    const DWORD ALL = TTF_KERNING | TTF_HINTING | TTF_ANTIALIAS;
    // The last case repeats the first after size, hinting, antialiasing, scale and squeeze have
    // all changed, so a glyph kept under the wrong settings would show up there. 0x18000 is a
    // scale of 1.5, and 60 is a width limit that forces a squeeze.
    const CASE aCases[] = {
        {u"Hello AVA", 20, ALL, 0x10000, -1},
        {u"Hello AVA", 13, ALL, 0x10000, -1},
        {u"Hello AVA", 20, ALL & ~TTF_HINTING, 0x10000, -1},
        {u"Hello AVA", 20, ALL & ~TTF_ANTIALIAS, 0x10000, -1},
        {u"Hello AVA", 20, ALL, 0x18000, -1},
        {u"Hello AVA squeezed", 20, ALL, 0x10000, 60},
        {u"Hello AVA", 20, ALL, 0x10000, -1},
    };
    for (const CASE& c : aCases) {
        font->nFlags = c.nFlags; // the fixture's font has drawn every case before this one
        std::vector<int> aKept = Drawn(font.get(), c.pText, c.nSize, c.nXScale, c.nMaxWidth);
        std::unique_ptr<ZQTTFFONT> pFresh = FreshFont();
        ASSERT_TRUE(pFresh);
        pFresh->nFlags = c.nFlags;
        std::vector<int> aFresh = Drawn(pFresh.get(), c.pText, c.nSize, c.nXScale, c.nMaxWidth);
        EXPECT_EQ(aKept, aFresh) << "size " << c.nSize << ", flags " << c.nFlags << ", scale "
                                 << c.nXScale;
        // More than three values means that a bitmap was drawn, so two empty results cannot pass
        // as equal.
        EXPECT_GT(aKept.size(), 3u);
    }
}

// The font keeps each letter's bitmap once drawn: a letter drawn again, elsewhere in a text, at
// another whole pixel or the same fraction of one, comes out as a font drawing it for the first
// time draws it. The texts of the fresh fonts hold each letter once, so they render them all.
TEST_F(TTFFONT, KeptBitmapsDrawAsFreshlyRenderedOnes)
{
    const DWORD ALL = TTF_KERNING | TTF_HINTING | TTF_ANTIALIAS;
    const char16_t* const aWarm[] = {u"AVAWAVA Tqyjg", u"gjyqT AVAW", u"  jjj AVA TTT",
                                     u"WAVE ygq AT", u"qA gT yW jV"};
    const char16_t* const aTexts[] = {u"AVyj", u"WgqT", u"jA Vy", u"TW gq", u"yAVE"};
    for (DWORD nFlags : {ALL, ALL & ~TTF_HINTING, ALL & ~TTF_ANTIALIAS, ALL & ~TTF_KERNING}) {
        font->nFlags = nFlags;
        // Both sizes are drawn before either is compared, so the font holds bitmaps of 11 and 20
        // pixels together and must not mix them up.
        for (int nSize : {11, 20})
            for (const char16_t* pWarm : aWarm)
                Drawn(font.get(), pWarm, nSize, 0x10000, -1);
        for (int nSize : {11, 20}) {
            for (const char16_t* pText : aTexts) {
                // A new font for each text, so nothing kept from the previous text can slip into
                // the reference.
                std::unique_ptr<ZQTTFFONT> pFresh = FreshFont();
                ASSERT_TRUE(pFresh);
                pFresh->nFlags = nFlags;
                EXPECT_EQ(Drawn(font.get(), pText, nSize, 0x10000, -1),
                          Drawn(pFresh.get(), pText, nSize, 0x10000, -1))
                    << "flags " << nFlags << ", size " << nSize;
            }
        }
    }
}
