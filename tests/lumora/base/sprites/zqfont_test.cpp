/*
 * Writes small bitmap fonts to disk and checks how ZQFONT loads, measures, wraps and draws text
 * with them. Outside the failure cases, a test calls PutFont to write a strip picture, a sprite
 * definition, a character file and a font file, then loads the font by its bare name, so the
 * expected sizes follow from the planned glyph widths. In the usual fixture 'A' is 4 columns wide,
 * 'B' 2, and the space as wide as 'A'. The sprites that Render returns are deleted by the test,
 * and pixels are compared as 16-bit 5-6-5 values.
 */
#include "lumora/base/sprites/zqfont.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "tests/tools/picturewriters.h"
#include "tests/tools/stocktesting.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

// In 5-6-5 red and blue become 31 and green 0: (31 << 11) + 31 is 0xF81F.
static const uint32_t KEY = 0xFF00FF; // becomes 0xF81F
// Pixel checks look at row 1 of a text line, because row 0 of the first glyph starts with the key
// pixel.
static const int GLYPH_HEIGHT = 5;

// One glyph of a fixture strip: its width in ink columns and its colour (0xRRGGBB).
struct GLYPHPLAN {
    // The first glyph of a strip comes out one column wider, because column 0 belongs to it as
    // well: a plan of 3 gives 4 columns.
    int nWidth;
    // Must differ from KEY, or the glyph's columns would look like separators.
    uint32_t nColor;
};

// A strip picture: column 0 (key colour at the top-left pixel, ink below), then each glyph's
// ink columns followed by one separator column of the key colour.
static BYTES StripPicture(const std::vector<GLYPHPLAN>& aGlyphs)
{
    // A plan of {3, red}, {2, green} gives 8 columns: 0 to 3 red, 4 separator, 5 and 6 green, 7
    // separator.
    BMPPICTURE bmp;
    bmp.nHeight = GLYPH_HEIGHT;
    std::vector<std::vector<uint32_t>> aColumns;
    bool bFirst = true;
    for (const GLYPHPLAN& g : aGlyphs) {
        for (int c = 0; c < g.nWidth + (bFirst ? 1 : 0); c++) {
            std::vector<uint32_t> aColumn(GLYPH_HEIGHT, g.nColor);
            // A single key pixel leaves ink in the rest of column 0, so the column still counts as
            // part of the glyph and not as a separator.
            if (bFirst && c == 0)
                aColumn[0] = KEY; // the key colour is read from the top-left pixel
            aColumns.push_back(aColumn);
        }
        bFirst = false;
        aColumns.push_back(std::vector<uint32_t>(GLYPH_HEIGHT, KEY));
    }
    bmp.nWidth = int(aColumns.size());
    // The columns are turned into rows here, since the picture stores its pixels row by row,
    // starting with the row that holds the key pixel.
    for (int y = 0; y < GLYPH_HEIGHT; y++) {
        for (int x = 0; x < bmp.nWidth; x++)
            bmp.aPixels.push_back(aColumns[size_t(x)][size_t(y)]);
    }
    return WriteBmp(bmp);
}

class FONTTEST : public STOCKFIXTURE
{
protected:
    // Writes "fonts/<name>.fnt" with its strip, sprite definition and Chars file.
    void PutFont(const std::string& sName, const std::vector<GLYPHPLAN>& aGlyphs,
                 const std::string& sChars, const std::string& sExtra = "")
    {
        // The files refer to each other with the "fonts/" prefix, while Load is given the bare
        // name. sExtra is appended as it stands, so each line in it must bring its own line end.
        Put("fonts/" + sName + ".bmp", StripPicture(aGlyphs));
        PutText("fonts/" + sName + ".spr", "bmp = \"fonts/" + sName + ".bmp\"\n");
        PutText("fonts/" + sName + ".chr", sChars);
        PutText("fonts/" + sName + ".fnt", "Sprite = \"fonts/" + sName +
                                               ".spr\"\nChars = \"fonts/" + sName +
                                               ".chr\"\nMode = MAGENTA\n" + sExtra);
    }
    // The first column of row y holding a pixel other than the background, or -1.
    static int FirstInk(const ZQBITMAP* pBmp, int y, ZQPIXEL nBackground = 0xF81F)
    {
        // SizeX serves as the row stride too; y is not checked and must be below SizeY.
        for (int x = 0; x < pBmp->SizeX; x++) {
            if (pBmp->pData[y * pBmp->SizeX + x] != nBackground)
                return x;
        }
        return -1;
    }
};

// A table entry holds the glyph's first column in the high word and the column after its last in
// the low word, so their difference is the width: (5 << 16) + 7 is 2 columns wide.
TEST_F(FONTTEST, StripColumnsBecomeGlyphs)
{
    PutFont("ab", {{3, 0xFF0000}, {2, 0x00FF00}}, "AB");
    ZQFONT font;
    EXPECT_EQ(font.Load(u"ab", 0), 1);
    EXPECT_EQ(font.aGlyphs[BYTE('A')], 4u) << "columns 0 to 3";
    EXPECT_EQ(font.aGlyphs[BYTE('B')], (5u << 16) + 7) << "columns 5 and 6";
    EXPECT_EQ(font.aGlyphs[BYTE(' ')], 4u) << "without 'e' or '1' the space takes 'A'";
    EXPECT_EQ(font.nKeyColor, 0xF81F);
    EXPECT_EQ(font.Mode, DWORD(FONT_MAGENTA));

    // The same object is loaded again with one glyph for three characters. Load reports this with
    // 0 instead of ending the program, and the entry 'B' had from the previous font must be gone.
    PutFont("short", {{3, 0xFF0000}}, "AB1");
    EXPECT_EQ(font.Load(u"short", 0), 0) << "characters beyond the strip";
    EXPECT_EQ(font.aGlyphs[BYTE('B')], 0u);
    EXPECT_EQ(font.GetAdvance('B'), 0);
}

TEST_F(FONTTEST, SpaceTakesTheWidthOfE)
{
    // 'e' covers columns 5 to 9 and '1' columns 11 and 12. Because '1' comes later in the
    // character file, the space gets its 2 columns and not the 5 of 'e'.
    PutFont("space", {{3, 0xFF0000}, {5, 0x00FF00}, {2, 0x0000FF}}, "Ae1");
    ZQFONT font;
    ASSERT_EQ(font.Load(u"space", 0), 1);
    EXPECT_EQ(font.aGlyphs[BYTE(' ')], font.aGlyphs[BYTE('1')]) << "the last 'e' or '1' wins";
}

TEST_F(FONTTEST, MeasureAddsMarginsAndOutline)
{
    // CharDist is added after each character, the last one included: 'A' advances 4 + 1 and 'B' 2
    // + 1, and 2 more pixels are added to the whole width.
    PutFont("ab", {{3, 0xFF0000}, {2, 0x00FF00}}, "AB", "CharDist = 1\n");
    ZQFONT font;
    ASSERT_EQ(font.Load(u"ab", 0), 1);
    int w = 0, h = 0;
    font.Measure(u"AB", &w, &h, -1, 0);
    EXPECT_EQ(w, 5 + 3 + 2);
    EXPECT_EQ(h, GLYPH_HEIGHT);
    // The line distance of 3 adds to the height and also puts 2 on the left of the sum; the
    // outline adds 4 to both width and height. That gives 16 by 12.
    font.Measure(u"AB", &w, &h, 3, 1);
    EXPECT_EQ(w, 2 + 5 + 3 + 4 + 2);
    EXPECT_EQ(h, GLYPH_HEIGHT + 3 + 4);
}

TEST_F(FONTTEST, RenderDrawsGlyphsAndOutlines)
{
    PutFont("ab", {{3, 0xFF0000}, {2, 0x00FF00}}, "AB");
    ZQFONT font;
    ASSERT_EQ(font.Load(u"ab", 0), 1);
    char16_t aText[] = u"AB";
    // The maximum width of 1000 is far above the 6 pixels of the text, so no wrapping interferes
    // with the pixel positions.
    ZQSPRITE* pPlain = font.Render(aText, 1000, 0, 0, FONT_OUTLINE_NONE, FONT_ALIGN_LEFT, -1, 0);
    const ZQBITMAP* pBmp = pPlain->pBase->pBmp;
    EXPECT_EQ(pBmp->SizeX, 6 + 2);
    EXPECT_EQ(pBmp->SizeY, GLYPH_HEIGHT);
    EXPECT_EQ(pBmp->pData[1 * pBmp->SizeX + 0], 0xF800) << "A's ink";
    EXPECT_EQ(pBmp->pData[1 * pBmp->SizeX + 4], 0x07E0) << "B right behind A";
    EXPECT_STREQ(pPlain->pName, "AB");

    // With the outline the text moves 2 pixels right and 2 down, so what was row 1, column 0 is
    // now row 3, column 2.
    ZQSPRITE* pOutlined =
        font.Render(aText, 1000, 0, 0, FONT_OUTLINE_BLACK, FONT_ALIGN_LEFT, -1, 0);
    const ZQBITMAP* pRing = pOutlined->pBase->pBmp;
    EXPECT_EQ(pRing->SizeX, pBmp->SizeX + 6);
    EXPECT_EQ(pRing->SizeY, pBmp->SizeY + 4);
    EXPECT_EQ(pRing->pData[3 * pRing->SizeX + 0], 0) << "two black pixels left of the glyph";
    EXPECT_EQ(pRing->pData[3 * pRing->SizeX + 1], 0);
    EXPECT_EQ(pRing->pData[3 * pRing->SizeX + 2], 0xF800);

    // Only the low byte of a character selects the glyph: 0x0141 gives 0x41, which is 'A'. The
    // colour arguments are tested in the same call.
    char16_t aHigh[] = {0x0141, 0}; // low byte 'A'
    ZQSPRITE* pHigh = font.Render(aHigh, 1000, 1, 0x0000FF, 0, FONT_ALIGN_LEFT, -1, 0);
    EXPECT_EQ(pHigh->pBase->pBmp->pData[pHigh->pBase->pBmp->SizeX], 0xF800)
        << "'A' in the colour 0x0000FF (red in the low byte)";
    delete pPlain;
    delete pOutlined;
    delete pHigh;
}

TEST_F(FONTTEST, CentredLinesStartAtHalfTheFreeWidth)
{
    PutFont("wide", {{20, 0xFFFFFF}}, "W");
    ZQFONT font;
    ASSERT_EQ(font.Load(u"wide", 0), 1);
    // 'W' is the first glyph and so 21 columns wide. The lines measure 63 and 42, and half of the
    // 21 free pixels, rounded down, is 10.
    char16_t aText[] = u"WWW\nWW";
    ZQSPRITE* pSprite = font.Render(aText, 1000, 0, 0, 0, FONT_ALIGN_CENTER, -1, 0);
    const ZQBITMAP* pBmp = pSprite->pBase->pBmp;
    EXPECT_EQ(pBmp->SizeY, 2 * GLYPH_HEIGHT);
    EXPECT_EQ(FirstInk(pBmp, 1), 0);
    EXPECT_EQ(FirstInk(pBmp, GLYPH_HEIGHT + 1), 10) << "a line of 40 in 60 starts at 10";
    delete pSprite;
}

TEST_F(FONTTEST, WrapsAtTheLastSpaceOrBetweenCharacters)
{
    PutFont("ab", {{3, 0xFF0000}, {2, 0x00FF00}}, "AB");
    ZQFONT font;
    ASSERT_EQ(font.Load(u"ab", 0), 1);
    // "AB AB" is 6 + 4 + 6 = 16 wide and fits into 17, the whole text with 26 does not. The second
    // space therefore becomes '\r', which needs a writable array.
    char16_t aText[] = u"AB AB AB";
    ZQSPRITE* pSprite = font.Render(aText, 17, 0, 0, 0, FONT_ALIGN_LEFT, 1, 1);
    EXPECT_EQ(std::u16string(aText), u"AB AB\rAB") << "in place: the wrap is written back";
    // The line distance of 1 counts for both lines, the last one too: 2 * (5 + 1) = 12.
    EXPECT_EQ(pSprite->pBase->pBmp->SizeY, 2 * (GLYPH_HEIGHT + 1));
    delete pSprite;

    // 18 pixels without a space cannot fit into 10. The last argument is 0 here, so the caller's
    // text has to stay unchanged.
    char16_t aWord[] = u"ABABAB";
    pSprite = font.Render(aWord, 10, 0, 0, 0, FONT_ALIGN_LEFT, -1, 0);
    EXPECT_EQ(std::u16string(aWord), u"ABABAB") << "a copy was laid out";
    EXPECT_GT(pSprite->pBase->pBmp->SizeY, GLYPH_HEIGHT) << "broken between characters";
    delete pSprite;

    char aNarrow[] = "AB AB AB";
    pSprite = font.RenderA(aNarrow, 17, 0, 0, 0, FONT_ALIGN_LEFT, -1, 1);
    EXPECT_STREQ(aNarrow, "AB AB\rAB");
    delete pSprite;
}

TEST_F(FONTTEST, JustifiedWrappedLinesReachTheMaximumWidth)
{
    PutFont("ab", {{3, 0xFF0000}, {2, 0x00FF00}}, "AB");
    ZQFONT font;
    ASSERT_EQ(font.Load(u"ab", 0), 1);
    // "A A" is 4 + 4 + 4 = 12 wide, wrapped at 20: its one space takes the 8 free pixels.
    char16_t aText[] = u"A A AAA";
    ZQSPRITE* pSprite = font.Render(aText, 20, 0, 0, 0, FONT_ALIGN_JUSTIFY, -1, 0);
    const ZQBITMAP* pBmp = pSprite->pBase->pBmp;
    // The sprite takes its width from the maximum of 20, not from the 12 pixels of the unstretched
    // line.
    EXPECT_EQ(pBmp->SizeX, 20 + 1 + 2);
    int nLast = -1;
    for (int x = 0; x < pBmp->SizeX; x++) {
        if (pBmp->pData[1 * pBmp->SizeX + x] != 0xF81F)
            nLast = x;
    }
    EXPECT_EQ(nLast, 19) << "the second 'A' ends at the maximum width";
    delete pSprite;
}

TEST_F(FONTTEST, LongTextsAreCutAtTheLastLine)
{
    PutFont("ab", {{3, 0xFF0000}, {2, 0x00FF00}}, "AB");
    ZQFONT font;
    ASSERT_EQ(font.Load(u"ab", 0), 1);
    std::u16string sText;
    // Each "A\n" is a line of its own, so the text has more lines than FONT_MAX_LINES before the
    // last word is reached.
    for (int i = 0; i < 300; i++)
        sText += u"A\n";
    sText += u"ABABABABABABAB"; // and a long last word that would wrap
    std::vector<char16_t> aText(sText.begin(), sText.end());
    aText.push_back(0);
    ZQSPRITE* pSprite = font.Render(aText.data(), 6, 0, 0, 1, FONT_ALIGN_CENTER, 0, 0);
    // The 4 extra rows come from the outline, which is added once to the sprite and not to each
    // line.
    EXPECT_EQ(pSprite->pBase->pBmp->SizeY, FONT_MAX_LINES * GLYPH_HEIGHT + 4);
    delete pSprite;
}

// Names are compared without regard to case. The holders go 1, 2, 1, 2, 1, 0 through the calls
// below, and bLoaded tells whether the font was already in the list.
TEST_F(FONTTEST, TheFontListCountsItsHolders)
{
    PutFont("Version", {{3, 0xFF0000}, {2, 0x00FF00}}, "AB");
    int bLoaded = -1;
    ZQFONT* pFirst = ZQGetFont("Version", &bLoaded, 0);
    EXPECT_EQ(bLoaded, 0);
    ZQFONT* pSecond = ZQGetFont("version", &bLoaded, 0);
    EXPECT_EQ(pSecond, pFirst);
    EXPECT_EQ(bLoaded, 1);
    ZQReleaseFont(pSecond);
    EXPECT_EQ(ZQGetFont("VERSION", &bLoaded, 0), pFirst) << "still held by the first caller";
    EXPECT_EQ(bLoaded, 1);
    ZQReleaseFont(pFirst);
    ZQReleaseFont(pFirst);
    ZQFONT* pAgain = ZQGetFont("Version", &bLoaded, 0);
    EXPECT_EQ(bLoaded, 0) << "the last release deleted it";
    ZQReleaseFont(pAgain);
}

TEST_F(FONTTEST, MissingFilesAreFatal)
{
    // A death test runs its statement in a child process, so this font object stays unloaded and
    // can be used for each case.
    ZQFONT font;
    EXPECT_DEATH(font.Load(u"none", 0), "Failed to open file:\n.*fonts/none.fnt");
    PutText("fonts/nochars.fnt", "Sprite = \"fonts/x.spr\"\n");
    EXPECT_DEATH(font.Load(u"nochars", 0), "fonts/nochars.fnt");
    // fonts/x.spr does not exist either; the message names the .chr file because that one fails
    // first.
    PutText("fonts/lost.fnt", "Sprite = \"fonts/x.spr\"\nChars = \"fonts/lost.chr\"\n");
    EXPECT_DEATH(font.Load(u"lost", 0), "fonts/lost.chr");
    EXPECT_DEATH(font.Load(u"../outside", 0), "fonts/../outside.fnt")
        << "names stay inside the fonts folder";
}

TEST_F(FONTTEST, AFontWithoutStripRendersNothing)
{
    ZQFONT font; // never loaded
    char16_t aText[] = u"AAA";
    ZQSPRITE* pSprite = font.Render(aText, 100, 0, 0, 0, FONT_ALIGN_LEFT, -1, 0);
    ASSERT_NE(pSprite, nullptr);
    // No glyph adds any width, so only the 2 extra pixels remain.
    EXPECT_EQ(pSprite->SizeX, 2);
    int w = -1, h = -1;
    font.Measure(aText, &w, &h, -1, 0);
    EXPECT_EQ(h, 0);
    delete pSprite;

    PutFont("broken", {{3, 0xFF0000}}, "A");
    // Overwrites the good strip after PutFont, so the definition is found and only its picture
    // fails; the message names the definition.
    Put("fonts/broken.bmp", BYTES{'B', 'M', 1, 2, 3}); // present, but no picture
    EXPECT_DEATH(font.Load(u"broken", 0), "fonts/broken.spr") << "the sprite stock's rule";
}

TEST_F(FONTTEST, CharactersFartherApartThanABitmapIsWideAreMeasuredButNotDrawn)
{
    // 'A' is 4 columns wide, 'B' 2; a distance beyond the widest bitmap counts as that width.
    struct CASE {
        const char* szCharDist;
        int nWidthOfAB;
    } aCases[] = {
        {"2147483647", (4 + ZQ_MAX_BITMAP_SIDE) + (2 + ZQ_MAX_BITMAP_SIDE) + 2},
        {"16384", (4 + 16384) + (2 + 16384) + 2},
        {"-2147483648", 2},
    };
    // The files are rewritten under the same name on each pass. With -2147483648 neither character
    // may move the pen backwards: both advances count as 0 and the width is the bare 2.
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szCharDist);
        PutFont("far", {{3, 0xFF0000}, {2, 0x00FF00}}, "AB",
                std::string("CharDist = ") + c.szCharDist + "\n");
        ZQFONT font;
        ASSERT_EQ(font.Load(u"far", 0), 1);
        int w = 0, h = 0;
        font.Measure(u"AB", &w, &h, -1, 0);
        EXPECT_EQ(w, c.nWidthOfAB);
    }
    ZQFONT font; // the last font loaded has the largest distance
    PutFont("far", {{3, 0xFF0000}, {2, 0x00FF00}}, "AB", "CharDist = 2147483647\n");
    ASSERT_EQ(font.Load(u"far", 0), 1);
    // 200,000 * 16,388 is 3,277,600,000, more than an int holds, so the width must stop at INT_MAX
    // instead of turning negative.
    std::u16string sLong(200000, u'A'); // 200,000 advances of 16,388 pixels
    int w = 0, h = 0;
    font.Measure(sLong.c_str(), &w, &h, -1, 0);
    EXPECT_EQ(w, INT_MAX);
    // A text that no bitmap could hold draws as nothing, as a font without a strip does.
    char16_t aText[] = u"AB A";
    ZQSPRITE* pSprite = font.Render(aText, 100, 0, 0, 0, FONT_ALIGN_LEFT, -1, 0);
    ASSERT_NE(pSprite, nullptr);
    EXPECT_EQ(pSprite->SizeX, 2);
    EXPECT_EQ(pSprite->SizeY, 1);
    delete pSprite;
}
