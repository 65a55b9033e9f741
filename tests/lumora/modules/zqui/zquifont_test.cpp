/*
 * Lays out texts of one or two lines with a TrueType UI font, draws them, and checks the widths,
 * heights, colours, alignment and reference counts that result. The work goes in two steps that
 * share the state of one font object: Layout splits the text and fills the line fields, then
 * Render turns them into a sprite and frees the lines. Line texts must therefore be read between
 * the two calls, while measures such as nLine2Top are still read after Render.
 */
#include "lumora/modules/zqui/zquifont.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/truetype/i_freetype.h"
#include "lumora/truetype/zqttfstock.h"
#include "tests/tools/zipwriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace
{

const char* const DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// RED fills the top five bits of a 16-bit pixel and BLUE the lowest five; they share no bit, so a
// plain comparison tells the two text colours apart.
const ZQPIXEL RED = 0xF800, BLUE = 0x001F;

struct SPRITEDELETER {
    void operator()(ZQSPRITE* p) const { delete p; }
};
using SPRITEPTR = std::unique_ptr<ZQSPRITE, SPRITEDELETER>;

// A program folder whose system font "tahoma" is DejaVu Sans, with the engine's file system,
// stocks and TrueType running, and one UI font loaded from it.
class ZQUIFONTTEST : public testing::Test
{
protected:
    // The order matters: the font file has to lie in the program folder before Load looks for
    // "tahoma", and the file system, stocks and TrueType support have to run by then. TearDown
    // undoes the steps in reverse.
    void SetUp() override
    {
        sFolder = MakeTestFolder("uifont");
        std::filesystem::create_directories(sFolder + "/fonts");
        // copy_file throws when the source is missing or the target exists, so DejaVu Sans must be
        // installed and the test folder must start without this file.
        std::filesystem::copy_file(DEJAVU_SANS, sFolder + "/fonts/tahoma.ttf");
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS();
        ZQStocksCreate();
        ZQTTFInit();
        pFont = new ZQUIFONT;
        ASSERT_EQ(pFont->Load("tahoma"), 1);
    }
    void TearDown() override
    {
        // Google Test calls TearDown even when SetUp failed, and pFont is still null if the
        // failure came before the font was made. The font is released first because it holds a
        // reference to a face in the TrueType stock.
        if (pFont)
            pFont->Release();
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
    }

    // The width comes from Layout alone; the Render that follows is there to free the laid-out
    // lines, and its sprite is thrown away.
    int Width(const char16_t* pText, int nSize, int nFlags = 0)
    {
        int nWidth = 0;
        pFont->Layout(pText, nSize, 0x10000, 0x10000, &nWidth, nullptr, 0, 0, -1, nFlags);
        delete pFont->Render(0, 0, 0, 0, nullptr, nullptr, 0);
        return nWidth;
    }

    // Uses a fixed size of 20 with RED as first and BLUE as second colour. The caller owns the
    // sprite, and the font keeps its measures, so tests can read nLine2Top afterwards.
    SPRITEPTR Draw(const char16_t* pText, int nAlign, int bConvert = 0)
    {
        pFont->Layout(pText, 20, 0x10000, 0x10000, nullptr, nullptr, 0, 0, -1, 0);
        return SPRITEPTR(pFont->Render(RED, BLUE, nAlign, 0, nullptr, nullptr, bConvert));
    }

    // The colours of the covered pixels in rows from nTop on: 1 red, 2 blue, 4 other.
    static int ColoursFrom(const ZQSPRITE* pSprite, int nTop)
    {
        // The loops read pData and pAlpha as one entry per pixel, which needs a bitmap that is not
        // run-length; Draw with its default bConvert of 0 gives one.
        const ZQBITMAP* pBmp = pSprite->pBase->pBmp;
        int nFound = 0;
        for (int y = nTop; y < pBmp->SizeY; y++) {
            for (int x = 0; x < pBmp->SizeX; x++) {
                // Rows follow one another: in a bitmap 40 wide, the pixel at x 3, y 2 has index 2
                // * 40 + 3 = 83.
                size_t i = size_t(y) * size_t(pBmp->SizeX) + size_t(x);
                if (pBmp->pAlpha[i] == 0)
                    continue;
                // The bits add up, so 3 means both colours were found and 0 that nothing was
                // covered. An expected 1 or 2 also demands that no covered pixel has a mixed
                // shade.
                nFound |= pBmp->pData[i] == RED ? 1 : pBmp->pData[i] == BLUE ? 2 : 4;
            }
        }
        return nFound;
    }

    std::string sFolder;
    ZQUIFONT* pFont = nullptr;
};

} // namespace

TEST_F(ZQUIFONTTEST, ALineFeedSplitsTheTextIntoTwoLinesOnce)
{
    struct CASE {
        const char16_t* pText;
        int bTwoLines;
        std::u16string sLine1, sLine2;
    };
    const CASE aCases[] = {
        {u"XYZ", 0, u"XYZ", u""},
        {u"X\nY\nZ", 1, u"X", u"Y\nZ"},
        {u"\nY", 1, u"", u"Y"},
    };
    for (const CASE& c : aCases) {
        int nCount = pFont->Layout(c.pText, 16, 0x10000, 0x10000, nullptr, nullptr, 0, 0, -1, 0);
        EXPECT_EQ(pFont->bTwoLines, c.bTwoLines);
        EXPECT_EQ(std::u16string(pFont->pLine1), c.sLine1);
        // pLine2 may be null when there is no second line, and a string must not be built from a
        // null pointer.
        EXPECT_EQ(pFont->pLine2 ? std::u16string(pFont->pLine2) : u"", c.sLine2);
        // "X\nY\nZ" counts 5: three letters and two line feeds, including the one that splits the
        // text and belongs to neither line.
        EXPECT_EQ(nCount, int(std::u16string(c.pText).size())) << "line feed counted once";
        delete pFont->Render(0, 0, 0, 0, nullptr, nullptr, 0);
        EXPECT_EQ(pFont->pLine1, nullptr) << "render frees the lines";
    }
}

TEST_F(ZQUIFONTTEST, FlagsMakeOneLineSmallerOrPlaceTheSecondBelow)
{
    // Expected widths are measured with the same font instead of being written as pixel numbers.
    // The assertion makes sure the two sizes differ, without which the cases would prove nothing.
    const int nAt12 = Width(u"WWW", 12), nAt16 = Width(u"WWW", 16);
    ASSERT_LT(nAt12, nAt16);
    struct CASE {
        const char16_t* pText;
        int nFlags, nLine1, nLine2;
        const char* szWhy;
    };
    const CASE aCases[] = {
        {u"WWW\nWWW", ZQUIFONT_FIRST_SMALL, nAt12, nAt16, "flag 4 at 16 lays the first at 12"},
        {u"WWW\nWWW", ZQUIFONT_SECOND_SMALL, nAt16, nAt12, "flag 2 the second"},
        {u"WWW", ZQUIFONT_FIRST_SMALL, nAt16, 0, "one line: flag 4 has no effect"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // The font object is reused, so the case before leaves its second width behind. Clearing
        // it gives the 0 expected for a one-line text a clear meaning.
        pFont->nLine2Width = 0;
        int nWidth = 0;
        pFont->Layout(c.pText, 16, 0x10000, 0x10000, &nWidth, nullptr, 0, 0, -1, c.nFlags);
        EXPECT_EQ(pFont->nLine1Width, c.nLine1);
        EXPECT_EQ(pFont->nLine2Width, c.nLine2);
        EXPECT_EQ(nWidth, std::max(c.nLine1, c.nLine2));
        delete pFont->Render(0, 0, 0, 0, nullptr, nullptr, 0);
    }
    int nHeight = 0;
    pFont->Layout(u"A\nB", 16, 0x10000, 0x10000, nullptr, &nHeight, 0, 0, -1, 0);
    // Without a flag the second line starts a quarter of the font size below the first line's
    // bottom: 4 pixels at size 16.
    EXPECT_EQ(pFont->nLine2Top, 16 / 4 + pFont->nLine1Bottom);
    EXPECT_EQ(nHeight, pFont->nLine2Top + pFont->nLine2Height);
    int nLine1Height = 0;
    Width(u"A", 16);
    pFont->Layout(u"A", 16, 0x10000, 0x10000, nullptr, &nLine1Height, 0, 0, -1, 0);
    delete pFont->Render(0, 0, 0, 0, nullptr, nullptr, 0);
    pFont->Layout(u"A\nB", 16, 0x10000, 0x10000, nullptr, nullptr, 0, 0, -1, ZQUIFONT_SECOND_BELOW);
    EXPECT_EQ(pFont->nLine2Top, nLine1Height) << "flag 1: right below the first line";
    delete pFont->Render(0, 0, 0, 0, nullptr, nullptr, 0);
}

TEST_F(ZQUIFONTTEST, AnOddNumberOfMarksSwapsTheSecondLinesColours)
{
    struct CASE {
        const char16_t* pText;
        int nLine2Colours;
    };
    // Each ^ switches between the two colours, and the state carries over the line feed: one mark
    // leaves the second line blue (2), two marks bring it back to red (1).
    const CASE aCases[] = {
        {u"AB\nCD", 1},
        {u"A^B\nCD", 2},
        {u"A^B^C\nCD", 1},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.pText, c.pText + std::u16string(c.pText).size()));
        SPRITEPTR spr = Draw(c.pText, ZQUIFONT_ALIGN_LEFT);
        ASSERT_TRUE(spr);
        // Rows below the second line's top hold only the second line's glyphs.
        EXPECT_EQ(ColoursFrom(spr.get(), pFont->nLine2Top + 1), c.nLine2Colours);
    }
}

TEST_F(ZQUIFONTTEST, OnlySingleColouredTextsBecomeRunLength)
{
    const char16_t* pPlain = u"A long single coloured text";
    const char16_t* pMarked = u"A long ^marked^ text of two";
    struct CASE {
        const char16_t* pText;
        int bConvert;
        bool bRunLength;
    };
    // Conversion needs both the request and a text without marks; the last case shows that a mark
    // in the second line alone is enough to prevent it.
    const CASE aCases[] = {
        {pPlain, 1, true},
        {pPlain, 0, false},
        {pMarked, 1, false},
        {u"Plain first line\n^marked second", 1, false},
    };
    for (const CASE& c : aCases) {
        SPRITEPTR spr = Draw(c.pText, ZQUIFONT_ALIGN_LEFT, c.bConvert);
        ASSERT_TRUE(spr);
        EXPECT_EQ(spr->pBase->pBmp->IsRunLength(), c.bRunLength);
    }
}

TEST_F(ZQUIFONTTEST, JustifiedTwoLinesDrawLikeLeftAligned)
{
    SPRITEPTR left = Draw(u"Wide first line\nShort", ZQUIFONT_ALIGN_LEFT);
    SPRITEPTR justified = Draw(u"Wide first line\nShort", ZQUIFONT_ALIGN_JUSTIFIED);
    const ZQBITMAP* a = left->pBase->pBmp;
    const ZQBITMAP* b = justified->pBase->pBmp;
    ASSERT_EQ(a->SizeX, b->SizeX);
    ASSERT_EQ(a->SizeY, b->SizeY);
    // The size is taken from the first bitmap and used to read both, so the assertions on SizeX
    // and SizeY have to stop the test before this when they differ.
    size_t n = size_t(a->SizeX) * size_t(a->SizeY);
    EXPECT_EQ(std::string(a->pAlpha, a->pAlpha + n), std::string(b->pAlpha, b->pAlpha + n));
    EXPECT_NE(ColoursFrom(justified.get(), 0), 0) << "not an empty sprite";
}

TEST_F(ZQUIFONTTEST, SecondLineFollowsTheAlignment)
{
    // The second line's leftmost covered column for each alignment.
    auto firstColumn = [&](int nAlign) {
        // Columns are the outer loop, so the first covered pixel found is the leftmost one. The
        // sprite's width is returned along with it because the expected places depend on it.
        SPRITEPTR spr = Draw(u"Wide first line\nI", nAlign);
        const ZQBITMAP* p = spr->pBase->pBmp;
        for (int x = 0; x < p->SizeX; x++)
            for (int y = pFont->nLine2Top + 1; y < p->SizeY; y++)
                if (p->pAlpha[size_t(y) * size_t(p->SizeX) + size_t(x)])
                    return std::make_pair(x, p->SizeX);
        return std::make_pair(-1, p->SizeX);
    };
    auto left = firstColumn(ZQUIFONT_ALIGN_LEFT);
    auto centre = firstColumn(ZQUIFONT_ALIGN_CENTER);
    auto right = firstColumn(ZQUIFONT_ALIGN_RIGHT);
    // For a sprite 120 wide the "I" has to start before column 5, between 54 and 66, or after 112.
    EXPECT_LT(left.first, 5);
    EXPECT_NEAR(centre.first, centre.second / 2, 6);
    EXPECT_GT(right.first, right.second - 8);
}

TEST_F(ZQUIFONTTEST, AnchorKindsReportTheirEdges)
{
    struct CASE {
        const char16_t* pText;
        int nAnchor;
        bool bSecondLineEnd, bWritten;
    };
    // Kinds 0 and 1 report the end of the first line, kind 2 the end of the last line there is,
    // and kind 3 leaves the caller's variables untouched.
    const CASE aCases[] = {
        {u"One", 2, false, true},     {u"One\nTwo", 0, false, true},  {u"One\nTwo", 1, false, true},
        {u"One\nTwo", 2, true, true}, {u"One\nTwo", 3, false, false},
    };
    for (const CASE& c : aCases) {
        pFont->Layout(c.pText, 16, 0x10000, 0x10000, nullptr, nullptr, 0, 0, -1, 0);
        int nExpectX =
            c.bSecondLineEnd ? pFont->nLine1Width + pFont->nLine2Right : pFont->nLine1Right;
        int nExpectY =
            c.bSecondLineEnd ? pFont->nLine2Top + pFont->nLine2Bottom : pFont->nLine1Bottom;
        // A value no layout here should give, so finding it again shows that Render wrote nothing.
        int x = -777, y = -777;
        delete pFont->Render(0, 0, 0, c.nAnchor, &x, &y, 0);
        EXPECT_EQ(x, c.bWritten ? nExpectX : -777);
        EXPECT_EQ(y, c.bWritten ? nExpectY : -777);
    }
}

TEST_F(ZQUIFONTTEST, UsersShareTheStocksFace)
{
    ZQTTFFONT* pFace = pFont->pFace;
    ASSERT_NE(pFace, nullptr);
    // Taken as a starting value, since the test is about the change: AddRef and Release on the
    // font move its own count and the face's count in the stock together.
    int nRefs = theTTFStock->GetRefs(pFace);
    pFont->AddRef();
    EXPECT_EQ(theTTFStock->GetRefs(pFace), nRefs + 1);
    EXPECT_EQ(pFont->nUseCount, 2);
    pFont->Release();
    EXPECT_EQ(theTTFStock->GetRefs(pFace), nRefs);
    EXPECT_TRUE(pFont->HasGlyph(u'A'));
    // U+FFFF is a noncharacter in Unicode, so a font is not expected to have a glyph for it.
    EXPECT_FALSE(pFont->HasGlyph(u'\xFFFF'));
    ZQUIFONT* pEmpty = new ZQUIFONT;
    pEmpty->Release(); // never loaded: releases no face
    EXPECT_EQ(theTTFStock->GetRefs(pFace), nRefs);
}

TEST_F(ZQUIFONTTEST, EmptyFontAndSecondLoadAreFatal)
{
    // EXPECT_DEATH runs its statement in a child process and matches the text against its error
    // output, so the fixture's font is unchanged here after each check.
    ZQUIFONT empty;
    EXPECT_DEATH(empty.Layout(u"x", 10, 0x10000, 0x10000, nullptr, nullptr, 0, 0, -1, 0),
                 "!bIsEmpty");
    EXPECT_DEATH(empty.Render(0, 0, 0, 0, nullptr, nullptr, 0), "!bIsEmpty");
    EXPECT_DEATH(pFont->Load("tahoma"), "FALSE");
}
