/*
 * Checks the helper functions that turn script values into layout and drawing: alignment strings,
 * key names, font sizes, content placing, text cutting, tags, glow and texture. The ZQUIRULES
 * fixture answers the host's resolution question from bDoubleMode and resets the language
 * direction around each test. The ZQUITEXTRULES tests run without that setup; those that need
 * sprites build tiny ones by hand and read the bitmap planes back.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorrules.h"

#include "lumora/base/core/zqlayer.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquihost.h"

#include <gtest/gtest.h>

#include <memory>

// Static because the host takes a plain function pointer, which cannot capture; a test switches
// the mode by writing it.
static int bDoubleMode = 0;
static int IsDoubleForTest()
{
    return bDoubleMode;
}

// Sets the resolution mode and the language direction for one test.
class ZQUIRULES : public testing::Test
{
protected:
    void SetUp() override
    {
        // The static outlives a test, so one that ended in double mode would otherwise change the
        // sizes in the next.
        bDoubleMode = 0;
        ZQUIHOST host{};
        host.pfnIsDoubleResolution = IsDoubleForTest;
        ZQUISetHost(&host);
        theDictionary.bR2L = 0;
    }
    void TearDown() override
    {
        ZQUISetHost(nullptr);
        theDictionary.bR2L = 0;
    }
};

TEST_F(ZQUIRULES, ParseAlignKeywordsOffsetsAndMirroring)
{
    struct CASE {
        const char* szValue;
        int bDouble, bR2L, bNoMirror, bMirrorOffset;
        int nCode, nOffset;
    };
    // Double mode doubles the offset, -4 giving -8. Right to left swaps LEFT and RIGHT unless
    // bNoMirror is set, and negates the offset only with bMirrorOffset, so LEFT+2 becomes the end
    // with -2. A number too large is capped at 0x100000.
    const CASE aCases[] = {
        {"JUSTIFIED+3", 0, 0, 0, 0, ALIGN_JUSTIFIED, 3},
        {"top", 0, 0, 0, 0, ALIGN_START, 0},
        {"LEFTMOST", 0, 0, 0, 0, ALIGN_START, 0}, // only the keyword's length counts
        {"middle", 0, 0, 0, 0, ALIGN_CENTER, 0},
        {"Center", 0, 0, 0, 0, ALIGN_CENTER, 0},
        {"bottom", 0, 0, 0, 0, ALIGN_END, 0},
        {"RIGHT-4", 0, 0, 0, 1, ALIGN_END, -4},
        {"RIGHT-4", 1, 0, 0, 1, ALIGN_END, -8},
        {"RIGHT-4", 0, 1, 0, 1, ALIGN_START, 4},  // mirrored, offset too
        {"RIGHT-4", 0, 1, 0, 0, ALIGN_START, -4}, // mirrored, offset kept
        {"RIGHT-4", 0, 1, 1, 1, ALIGN_END, -4},   // left to right: never mirrored
        {"LEFT+2", 0, 1, 0, 1, ALIGN_END, -2},
        {"TOP+5", 0, 1, 0, 1, ALIGN_START, 5 * -1}, // TOP is not mirrored, its offset is
        {"LEFT", 0, 0, 0, 0, ALIGN_START, 0},
        {"LEFT+", 0, 0, 0, 0, ALIGN_START, 0},
        {"LEFT+99999999999", 0, 0, 0, 0, ALIGN_START, 0x100000},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.szValue << " double " << c.bDouble << " r2l " << c.bR2L
                                        << " nomirror " << c.bNoMirror);
        bDoubleMode = c.bDouble;
        theDictionary.bR2L = c.bR2L;
        // A value no case expects, so rows without a number prove that the offset is written as 0
        // and not left alone.
        int nOffset = 12345;
        EXPECT_EQ(ZQUIParseAlign(c.szValue, &nOffset, c.bNoMirror, c.bMirrorOffset), c.nCode);
        EXPECT_EQ(nOffset, c.nOffset);
        EXPECT_EQ(ZQUIParseAlign(c.szValue, nullptr, c.bNoMirror, c.bMirrorOffset), c.nCode);
    }
    EXPECT_DEATH(ZQUIParseAlign(nullptr, nullptr, 0, 0), "Should be string type");
}

TEST_F(ZQUIRULES, RawKeyNames)
{
    EXPECT_EQ(RawKeyFromName("ESC"), 27);
    EXPECT_EQ(RawKeyFromName("MENU"), 27);
    EXPECT_EQ(RawKeyFromName("OK"), 13);
    EXPECT_EQ(RawKeyFromName("+"), 72);
    EXPECT_EQ(RawKeyFromName("TILTDOWN"), 78);
    // The lookup is case-sensitive, and a name without a match, the empty one included, ends in an
    // assertion. The pattern is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(RawKeyFromName("esc"), "strTrRawKeyName\\[i\\]");
    EXPECT_DEATH(RawKeyFromName(""), "strTrRawKeyName\\[i\\]");
}

TEST_F(ZQUIRULES, FontSizeInBothModes)
{
    struct CASE {
        int nValue, nSingle, nDouble;
    };
    // A positive size follows the mode; a negative one is a fixed size, so -14 means 14 in both.
    const CASE aCases[] = {{14, 14, 28}, {-14, 14, 14}, {0, 0, 0}, {1, 1, 2}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nValue);
        bDoubleMode = 0;
        EXPECT_EQ(ZQUIFontSizeFromScript(c.nValue), c.nSingle);
        bDoubleMode = 1;
        EXPECT_EQ(ZQUIFontSizeFromScript(c.nValue), c.nDouble);
    }
}

TEST_F(ZQUIRULES, PlaceContentInTheBox)
{
    struct CASE {
        int nAlign, X, Y, W, H;
        int aPad[4];
        int cw, ch;
        int nX, nY;
        const char* szWhy;
    };
    // Paddings run left, top, right, bottom. Across, 100 - 2 - 4 - 30 leaves 64: start is 10 + 2 =
    // 12, centre 12 + 32 = 44, end 12 + 64 = 76. Down, 40 - 3 - 5 - 10 leaves 22, so y is 20 + 3 +
    // 11 = 34. H -1 drops the paddings on both axes: x is 10 + 70 / 2 = 45.
    const CASE aCases[] = {
        {ALIGN_START,
         10,
         20,
         100,
         40,
         {2, 3, 4, 5},
         30,
         10,
         12,
         34,
         "start: padding left; "
         "y centred in the rest"},
        {ALIGN_CENTER, 10, 20, 100, 40, {2, 3, 4, 5}, 30, 10, 44, 34, "centre of the free 64"},
        {ALIGN_END, 10, 20, 100, 40, {2, 3, 4, 5}, 30, 10, 76, 34, "end"},
        {ALIGN_CENTER, 10, 20, 100, -1, {2, 3, 4, 5}, 30, 10, 45, 20, "H -1: no paddings"},
        {ALIGN_CENTER, 10, 20, -1, 40, {2, 3, 4, 5}, 30, 10, 12, 34, "no width: start"},
        {ALIGN_END, 10, 20, -1, 40, {2, 3, 4, 5}, 30, 10, 12, 34, "no width: start"},
        {ALIGN_CENTER, 0, 0, 31, 11, {0, 0, 0, 0}, 30, 10, 0, 0, "odd free space truncates"},
        {ALIGN_JUSTIFIED, 10, 20, 100, 40, {2, 3, 4, 5}, 30, 10, 777, 34, "justified keeps x"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // Markers: ALIGN_JUSTIFIED must leave x at 777, while y is written in each case.
        int x = 777, y = 888;
        ZQUIPlaceContent(c.nAlign, c.X, c.Y, c.W, c.H, c.aPad, c.cw, c.ch, &x, &y);
        EXPECT_EQ(x, c.nX);
        EXPECT_EQ(y, c.nY);
    }
}

TEST(ZQUITEXTRULES, FitCutsWithAnEllipsis)
{
    const std::u16string s = u"Navigation";
    struct CASE {
        int nFit;
        const char16_t* szShown;
    };
    // A count below the length keeps one character fewer than it says and adds three dots: 9
    // leaves 8 letters, 1 leaves none. -1 shows the text whole, but 0 still cuts.
    const CASE aCases[] = {{10, u"Navigation"}, {11, u"Navigation"}, {-1, u"Navigation"},
                           {9, u"Navigati..."}, {2, u"N..."},        {1, u"..."},
                           {0, u"..."}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nFit);
        EXPECT_EQ(ZQUIFitText(s, c.nFit), c.szShown);
    }
}

TEST(ZQUITEXTRULES, ReplaceTagsGrowsAsNeeded)
{
    EXPECT_EQ(ZQUIReplaceTags(u"Zerv $version$ of $date$", nullptr), u"Zerv v2.1.1 of May 8 2006");
    EXPECT_EQ(ZQUIReplaceTags(u"no tags", u"R"), u"no tags");
    EXPECT_EQ(ZQUIReplaceTags(u"$release$/$release$", u"Europe"), u"Europe/Europe");
    EXPECT_EQ(ZQUIReplaceTags(nullptr, nullptr), u"");
    // A text that grows far beyond any fixed buffer keeps every replacement.
    std::u16string sMany;
    for (int i = 0; i < 500; i++)
        sMany += u"$date$";
    std::u16string sOut = ZQUIReplaceTags(sMany.c_str(), nullptr);
    EXPECT_EQ(sOut.size(), 500u * 10u);
    EXPECT_EQ(sOut.substr(sOut.size() - 10), u"May 8 2006");
    // A replacement holding a tag is not replaced again.
    EXPECT_EQ(ZQUIReplaceTags(u"$release$", u"$date$"), u"$date$");
}

// A text sprite of w x h whose alpha plane is given row by row.
static std::unique_ptr<ZQSPRITE> AlphaSprite(int w, int h, const std::vector<int>& aAlpha)
{
    // The bitmap goes to the sprite and is not freed here. aAlpha is indexed unchecked, so it
    // needs at least w * h entries.
    ZQBITMAP* pBmp = ZQBITMAP::Create(w, h, true);
    for (int i = 0; i < w * h; i++) {
        pBmp->pData[i] = 0;
        pBmp->pAlpha[i] = BYTE(aAlpha[size_t(i)]);
    }
    auto pSpr = std::make_unique<ZQSPRITE>();
    pSpr->AttachBitmap(pBmp);
    return pSpr;
}

TEST(ZQUITEXTRULES, GlowRaisesADiamondAroundLetters)
{
    // One letter pixel of alpha 32 in the middle of a 3 x 3 text.
    auto pText = AlphaSprite(3, 3, {0, 0, 0, 0, 32, 0, 0, 0, 0});
    std::unique_ptr<ZQSPRITE> pGlow(MakeGlowSprite(pText.get(), 1, ZQPIXEL(0x07E0)));
    ASSERT_TRUE(pGlow);
    EXPECT_EQ(pGlow->Flags, ALPHA_PIXEL);
    ASSERT_EQ(pGlow->SizeX, 5);
    ASSERT_EQ(pGlow->SizeY, 5);
    const ZQBITMAP* pBmp = pGlow->pBase->pBmp;
    for (int y = 0; y < 5; y++) {
        for (int x = 0; x < 5; x++) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // Distance is counted in steps along the axes, hence the diamond. The letter's own
            // place stays 0 because a pixel does not raise itself; the colour is filled in even
            // where alpha is 0.
            int d = abs(x - 2) + abs(y - 2);
            EXPECT_EQ(pBmp->pAlpha[y * 5 + x], d == 1 ? 32 : 0);
            EXPECT_EQ(pBmp->pData[y * 5 + x], ZQPIXEL(0x07E0));
        }
    }

    // Size 3: rings 1, 2, 3 at 256, 170, 85 of 256; the strongest letter wins.
    auto pTwo = AlphaSprite(2, 1, {32, 16});
    std::unique_ptr<ZQSPRITE> pWide(MakeGlowSprite(pTwo.get(), 3, 0));
    ASSERT_TRUE(pWide);
    const ZQBITMAP* pW = pWide->pBase->pBmp;
    const int gw = 8;
    // Takes text coordinates: the glow starts 3 pixels up and left of the text, and its rows are 2
    // + 2 * 3 = 8 wide.
    auto At = [&](int x, int y) { return int(pW->pAlpha[(y + 3) * gw + x + 3]); };
    EXPECT_EQ(At(-1, 0), 32); // ring 1 of the strong letter
    EXPECT_EQ(At(-2, 0), 32 * 170 / 256);
    EXPECT_EQ(At(-3, 0), 32 * 85 / 256);
    // The strong letter gives 32 * 170 / 256 = 21 here and the weak one 16; the larger is taken,
    // they are not summed.
    EXPECT_EQ(At(2, 0), 32 * 170 / 256); // ring 2 of the strong letter beats ring 1 of the weak
    EXPECT_EQ(At(1, 0), 32);             // ring 1 of the strong letter covers the weak one
    EXPECT_EQ(At(0, 0), 16);             // under a letter: raised by its neighbour only
    EXPECT_EQ(At(0, -3), 32 * 85 / 256);
    // The strong letter is 4 steps away and out of reach, so the weak one counts alone: 16 * 85 /
    // 256 = 5.
    EXPECT_EQ(At(1, -3), 16 * 85 / 256);
    EXPECT_EQ(At(-2, -2), 0); // distance 4: outside

    // Without a plain alpha plane there is nothing to glow around.
    ZQSPRITE empty;
    EXPECT_EQ(MakeGlowSprite(&empty, 2, 0), nullptr);
}

namespace
{
// The least layer: only its blitters are used.
class BLITLAYER : public ZQLAYER
{
public:
    void Paint(ZQPAINTDATA*) override {}
};
} // namespace

TEST(ZQUITEXTRULES, TextureColoursTheLettersItCovers)
{
    auto pText = AlphaSprite(4, 2, {32, 16, 0, 32, 8, 32, 32, 0});
    ZQBITMAP* pBmp = pText->pBase->pBmp;
    for (int i = 0; i < 8; i++)
        pBmp->pData[i] = ZQPIXEL(0x1111);
    ZQBITMAP* pTex = ZQBITMAP::Create(2, 2, false);
    for (int i = 0; i < 4; i++)
        pTex->pData[i] = ZQPIXEL(0xABCD);
    ZQSPRITE texture;
    texture.AttachBitmap(pTex);
    BLITLAYER layer;
    ZQUIApplyTexture(&layer, pText.get(), &texture);
    const std::vector<int> aAlpha = {32, 16, 0, 32, 8, 32, 32, 0};
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 4; x++) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // The 2 x 2 texture is laid once from the top left and not repeated, so columns 2 and
            // 3 keep 0x1111. Alpha must not change, since it holds the letters' shape.
            EXPECT_EQ(pBmp->pData[y * 4 + x], ZQPIXEL(x < 2 ? 0xABCD : 0x1111));
            EXPECT_EQ(pBmp->pAlpha[y * 4 + x], aAlpha[size_t(y * 4 + x)]);
        }
    }
}
