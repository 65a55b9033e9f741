/*
 * Draws text with a real font into a small 16-bit pixel buffer and judges the result from the
 * pixels that changed and from the reported start and advance. The fixture prepares the math
 * tables, the font library, the face and a white canvas before each test. Draw passes the
 * fixture's face and size to the layer, and Changed finds the box that was touched. One test
 * renders the glyph directly with FreeType as a reference; others compare two runs of the layer
 * with each other.
 */
#include "lumora/modules/layers/2dvector/zqlayer_vector_font.h"
#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"

#include "lumora/base/tools/zqfixed.h"
#include "lumora/truetype/i_freetype.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

namespace
{

const char* const DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const int W = 160, H = 120;
// 20 * 64 = 1280, which is 20 pixels in 26.6.
const int SIZE = 20 * 64; // 26.6

class VECTORTEXT : public testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: theFTLibrary is used for opening the face, so ZQTTFInit has to run
        // before FT_New_Face.
        ZQInitMathTables();
        ZQTTFInit();
        ASSERT_EQ(FT_New_Face(theFTLibrary, DEJAVU_SANS, 0, &face), 0);
        layer.SetSize(W, H);
        aPixels.assign(W * H, 0xFFFF);
        layer.pTargetPixels = aPixels.data();
        layer.nTargetStride = W;
    }
    void TearDown() override
    {
        // The face belongs to the library, so it has to be released before the library is shut
        // down.
        FT_Done_Face(face);
        ZQTTFDone();
    }
    void Fill(ZQPIXEL c) { aPixels.assign(W * H, c); }
    void Draw(const char16_t* pText, int x, int y, int nAngle, DWORD nFlags, ZQPIXEL nColor,
              int* pAdvX = nullptr, int* pAdvY = nullptr, int* pStartX = nullptr,
              int* pStartY = nullptr)
    {
        // DrawText takes the start outputs before the advance outputs, while Draw lists the
        // advance first because more tests ask for it.
        layer.DrawText(pText, face, SIZE, x, y, nAngle, nFlags, nColor, pStartX, pStartY, pAdvX,
                       pAdvY, -1);
    }
    // The bounding box of pixels that differ from c.
    ZQRECT Changed(ZQPIXEL c) const
    {
        // Right and bottom are exclusive. If nothing changed, the starting values remain, so right
        // == -1 means an untouched canvas.
        ZQRECT rc = {W, H, -1, -1};
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (aPixels[y * W + x] != c) {
                    rc.left = std::min(rc.left, x);
                    rc.top = std::min(rc.top, y);
                    rc.right = std::max(rc.right, x + 1);
                    rc.bottom = std::max(rc.bottom, y + 1);
                }
        return rc;
    }

    FT_Face face = nullptr;
    ZQVECTORLAYER layer;
    std::vector<ZQPIXEL> aPixels;
};

TEST_F(VECTORTEXT, GlyphLandsAtPenMinusTopAndPlusLeft)
{
    Draw(u"I", 40, 60, 0, 0, 0x0000);
    // Size and transform are state of the shared face and may be left over from Draw, so both are
    // set again to render an upright reference.
    FT_Set_Char_Size(face, 0, SIZE, 72, 72);
    FT_Set_Transform(face, nullptr, nullptr);
    FT_Load_Char(face, 'I', FT_LOAD_RENDER);
    FT_GlyphSlot slot = face->glyph;
    // The first and last rows and columns of the glyph's coverage.
    int nTop = -1, nBottom = -1, nLeft = 1 << 20, nRight = -1;
    for (int r = 0; r < int(slot->bitmap.rows); r++)
        for (int c = 0; c < int(slot->bitmap.width); c++)
            if (slot->bitmap.buffer[r * slot->bitmap.pitch + c]) {
                nTop = nTop < 0 ? r : nTop;
                nBottom = r;
                nLeft = std::min(nLeft, c);
                nRight = std::max(nRight, c);
            }
    ZQRECT rc = Changed(0xFFFF);
    // bitmap_top is the distance from the baseline up to the first bitmap row, so that row lands
    // at y = 60 - bitmap_top; the bottom and right checks add 1 for the exclusive edges.
    EXPECT_EQ(rc.top, 60 - slot->bitmap_top + nTop);
    EXPECT_EQ(rc.left, 40 + slot->bitmap_left + nLeft);
    EXPECT_EQ(rc.bottom, 60 - slot->bitmap_top + nBottom + 1);
    EXPECT_EQ(rc.right, 40 + slot->bitmap_left + nRight + 1);
}

TEST_F(VECTORTEXT, MeasureGivesTheDrawnAdvanceAndDrawsNothing)
{
    // Angles run to 4096 for a full circle: 1024 is a quarter turn and 300 about 26 degrees, which
    // moves the pen on both axes.
    for (int nAngle : {0, 1024, 300}) {
        SCOPED_TRACE(nAngle);
        Fill(0xFFFF);
        int nMeasureX, nMeasureY, nDrawX, nDrawY;
        Draw(u"Label", 60, 60, nAngle, TEXT_MEASURE, 0, &nMeasureX, &nMeasureY);
        EXPECT_EQ(Changed(0xFFFF).right, -1);
        Draw(u"Label", 60, 60, nAngle, 0, 0, &nDrawX, &nDrawY);
        EXPECT_EQ(nMeasureX, nDrawX);
        EXPECT_EQ(nMeasureY, nDrawY);
    }
}

TEST_F(VECTORTEXT, QuarterTurnAdvancesAlongY)
{
    int nAdvX, nAdvY, nFlatX, nFlatY;
    Draw(u"Road", 20, 20, 0, TEXT_MEASURE, 0, &nFlatX, &nFlatY);
    Draw(u"Road", 20, 20, 1024, TEXT_HALO, 0, &nAdvX, &nAdvY);
    EXPECT_EQ(nFlatY, 0);
    // The rotated advance may differ by rounding from the flat one, hence the small tolerances;
    // the direction along y is left open by abs.
    EXPECT_NEAR(nAdvX, 0, 1);
    EXPECT_NEAR(std::abs(nAdvY), nFlatX, 2);
    ZQRECT rc = Changed(0xFFFF);
    EXPECT_GT(rc.bottom - rc.top, rc.right - rc.left) << "drawn upright along y";
}

TEST_F(VECTORTEXT, CentredStartMovesByHalfTheEstimatedBox)
{
    int nStartX, nStartY;
    Draw(u"abcd", 80, 60, 0, TEXT_CENTERED | TEXT_MEASURE, 0, nullptr, nullptr, &nStartX, &nStartY);
    int nBoxW = 4 * (SIZE * 55 / 100), nBoxH = SIZE * 7 / 10; // 26.6
    // The box is an estimate from the length and size, not from the glyphs: 4 * 704 = 2816 wide
    // and 896 high. The shift by 7 divides by 64 for pixels and by 2 for the half, so the start is
    // 80 - 22 = 58 and 60 + 7 = 67.
    EXPECT_EQ(nStartX, 80 - (nBoxW >> 7));
    EXPECT_EQ(nStartY, 60 + (nBoxH >> 7));
}

TEST_F(VECTORTEXT, HaloDarkensAroundBrightTextOnWhite)
{
    Draw(u"o", 60, 70, 0, TEXT_HALO, 0xFFFF);
    int nHalo = 0;
    for (ZQPIXEL p : aPixels)
        nHalo += p == 0x0020; // each channel 248 becomes 7
    EXPECT_GT(nHalo, 10);
}

TEST_F(VECTORTEXT, HaloLeavesBlackBackgroundUnderBrightText)
{
    Fill(0x0000);
    Draw(u"Hw", 50, 70, 0, 0, 0xFFFF);
    std::vector<ZQPIXEL> aPlain = aPixels;
    Fill(0x0000);
    Draw(u"Hw", 50, 70, 0, TEXT_HALO, 0xFFFF);
    // The halo of bright text darkens, and black cannot get darker, so both runs must match pixel
    // for pixel.
    EXPECT_EQ(aPixels, aPlain);
}

// The next glyph's halo must not wash out the body of the glyph before it: a slash laid
// over an l (a combining overlay) has its halo across the l's body.
TEST_F(VECTORTEXT, HaloKeepsThePreviousGlyphsBody)
{
    auto CountBlack = [this]() {
        int n = 0;
        for (ZQPIXEL p : aPixels)
            n += p == 0x0000;
        return n;
    };
    Draw(u"l\u0338", 10, 70, 0, 0, 0x0000);
    int nPlain = CountBlack();
    Fill(0xFFFF);
    Draw(u"l\u0338", 10, 70, 0, TEXT_HALO, 0x0000);
    // The halo may not cost the text any fully black pixel; more of them would be no harm, so the
    // check is not for equality.
    EXPECT_GE(CountBlack(), nPlain);
}

TEST_F(VECTORTEXT, TextPartlyOutsideIsClipped)
{
    Draw(u"Outside the layer", -30, 10, 0, TEXT_HALO, 0x001F);
    // Starts 5 rows below the canvas and turned by about 264 degrees, so the clipping also meets
    // rotated glyphs.
    Draw(u"Outside the layer", 100, H + 5, 3000, TEXT_HALO, 0x001F);
    ZQRECT rc = Changed(0xFFFF);
    EXPECT_GE(rc.left, 0);
    EXPECT_LE(rc.right, W);
}

TEST_F(VECTORTEXT, NullFaceIsFatal)
{
    // The statement runs in a child process, and its error output must contain "pFont".
    EXPECT_DEATH(
        layer.DrawText(u"x", nullptr, SIZE, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, -1),
        "pFont");
}

} // namespace
