/*
 * Checks a text widget from the setting of its text to the pixels it draws. Commands and setters
 * change the text or a property, and Render then builds pTextSprite and, with a glow size,
 * pGlowSprite. The tests therefore render before they look at sprites, and fetch the pointers
 * again after a change. IsContentChanged tells whether a rebuild is due; Render clears it, so a
 * test renders first to see what one step does to it.
 */
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class ZQUITEXT : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        // Both colours are checked later as 16-bit pixels: white text as 0xFFFF, and the second
        // colour, #F80000, as 0xF800 in the glow.
        LoadWidgets(R"(    <TEXT t TEXT="Hello" X=10 Y=20>)", "COLOR=#FFFFFF COLOR2=#F80000");
    }
    ZQUI_VECTOR_TEXT* T() { return W<ZQUI_VECTOR_TEXT>("t"); }
    // A null text reads as "(none)", which keeps a removed text apart from an empty one.
    std::u16string Text() { return T()->GetText() ? T()->GetText() : u"(none)"; }
};

const char* ReleaseText()
{
    return "rel";
}

} // namespace

TEST_F(ZQUITEXT, TextComesFromKeysWideTextsAndNumbers)
{
    struct CASE {
        const char* szCommand;
        const char16_t* pText;
    };
    const CASE aCases[] = {
        {"0 t.TEXT \"Welcome\"", u"Welcome"},
        {"0 t.TEXT L\"wide\"", u"wide"},
        {"0 t.TEXT 42", u"42"},
        {"0 t.SET -7", u"-7"},
        {"0 t.SET L\"set wide\"", u"set wide"},
        {"0 t.SET -", u"(none)"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szCommand);
        // Clears the changed flag left by the previous case, so that the check below sees only
        // this command.
        Render();
        Command(c.szCommand);
        EXPECT_EQ(Text(), c.pText);
        EXPECT_TRUE(T()->IsContentChanged());
    }
    Render();
    // The last case, SET with a bare "-", removed the text.
    EXPECT_EQ(T()->pTextSprite, nullptr) << "no text: no sprite";
    EXPECT_EQ(T()->nContentW, 0);
    EXPECT_EQ(T()->nContentH, 0);
    ZQUIVAR* pReal = new ZQUIVAR;
    pReal->SetReal(0x18000);
    ZQUIARGS args(0);
    args.Add(pReal);
    // Neither member accepts a real number. A death test runs its statement in a child process, so
    // args and pReal are still intact for the second call.
    EXPECT_DEATH(T()->Invoke(nullptr, ZQUI_TEXT, args), "false");
    EXPECT_DEATH(T()->Invoke(nullptr, ZQUI_SET, args), "FALSE");
    // The list must let go of pReal before the reference is released.
    args.Clear();
    pReal->Release(); // the list holds no reference
}

TEST_F(ZQUITEXT, AnEqualTextChangesNothingFromCodeButTheMemberRebuilds)
{
    Render();
    T()->SetText("Hello");
    EXPECT_FALSE(T()->IsContentChanged());
    T()->SetTextW(u"Hello");
    EXPECT_FALSE(T()->IsContentChanged());
    // The script member marks the content as changed even for an equal text, unlike the two
    // setters above.
    Command("0 t.TEXT \"Hello\"");
    EXPECT_TRUE(T()->IsContentChanged());
    Render();
    T()->SetTextW(u"Other");
    EXPECT_TRUE(T()->IsContentChanged());
}

TEST_F(ZQUITEXT, RenderedTextFitsItsBoxAndIsPlaced)
{
    Render();
    ZQSPRITE* s = T()->pTextSprite;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pLayer, &Lay()->SpriteLayer);
    EXPECT_EQ(T()->nContentW, s->SizeX);
    EXPECT_EQ(T()->nContentH, s->SizeY);
    EXPECT_EQ(s->x, 10);
    EXPECT_EQ(s->y, 20);
    // Kept as a number, since the next Render may replace the sprite.
    const int nWide = s->SizeX;
    Command("0 t.W 20");
    Render();
    EXPECT_LE(T()->pTextSprite->SizeX, 20) << "squeezed into W";
    EXPECT_LT(T()->pTextSprite->SizeX, nWide);
    // A width of -1 lifts the limit again.
    Command("0 t.W -1");
    Command("0 t.TEXT \"Hello Hello Hello Hello Hello Hello Hello\"");
    Render();
    EXPECT_GT(T()->pTextSprite->SizeX, 200) << "no limit";

    // BY makes the given position the baseline, so the sprite starts nBaselineOffset higher;
    // setting Y afterwards returns to placing the top edge.
    Command("0 t.BY 30");
    Render();
    EXPECT_EQ(T()->pTextSprite->y, 30 - T()->nBaselineOffset) << "Y is the baseline";
    Command("0 t.Y 30");
    Render();
    EXPECT_EQ(T()->pTextSprite->y, 30);
}

TEST_F(ZQUITEXT, ReplaceTagsFillsInVersionDateAndRelease)
{
    // Starts from the current host, so only the release text is replaced.
    ZQUIHOST host = ZQUIGetHost();
    host.pfnGetReleaseText = ReleaseText;
    ZQUISetHost(&host);
    Command("0 t.TEXT \"$version$ of $date$ ($release$)\"");
    Render();
    Command("0 t.REPLACETAGS");
    EXPECT_EQ(Text(), u"v2.1.1 of May 8 2006 (rel)");
    EXPECT_TRUE(T()->IsContentChanged());
    Render();
    Command("0 t.REPLACETAGS");
    EXPECT_FALSE(T()->IsContentChanged()) << "no tags: unchanged";
    Command("0 t.SET -");
    // With no text at all the command has nothing to search and leaves it so.
    Command("0 t.REPLACETAGS");
    EXPECT_EQ(Text(), u"(none)");
}

TEST_F(ZQUITEXT, GlowSurroundsTheTextAtItsOwnAlpha)
{
    Command("0 t.GLOWSIZE 1");
    Render();
    ZQSPRITE* pText = T()->pTextSprite;
    ZQSPRITE* pGlow = T()->pGlowSprite;
    ASSERT_NE(pGlow, nullptr);
    // A glow of 1 adds one pixel on every side: 2 to each dimension, and a start one pixel further
    // up and left.
    EXPECT_EQ(pGlow->SizeX, pText->SizeX + 2);
    EXPECT_EQ(pGlow->SizeY, pText->SizeY + 2);
    EXPECT_EQ(pGlow->x, pText->x - 1);
    EXPECT_EQ(pGlow->y, pText->y - 1);
    EXPECT_EQ(pGlow->pBase->pBmp->pData[0], 0xF800) << "in the second colour";
    EXPECT_FALSE(pText->pBase->pBmp->IsRunLength()) << "a glowing text keeps its alpha plane";
    EXPECT_EQ(pGlow->nAlpha, 32);

    Command("0 t.GLOWALPHA 16");
    EXPECT_EQ(T()->pGlowSprite->nAlpha, 32) << "at the next render";
    // A new glow alpha alone does not reach the sprite; REDRAW asks for the render that applies
    // it.
    Command("0 t.REDRAW");
    Render();
    EXPECT_EQ(T()->pGlowSprite->nAlpha, 16);
    EXPECT_TRUE(T()->pGlowSprite->Flags & ALPHA_LAYER);
    EXPECT_EQ(T()->pTextSprite->nAlpha, 32);
    Command("0 t.GLOWALPHA 64");
    Command("0 t.ALPHA 16");
    Render();
    EXPECT_EQ(T()->pGlowSprite->nAlpha, 16) << "64 is kept at 32: 16 x 32 / 32";

    // Doubling makes each glow pixel count twice: 2 pixels x 2 sides x 2 = 8.
    bDouble = 1;
    Command("0 t.GLOWSIZE 2");
    Render();
    EXPECT_EQ(T()->pGlowSprite->SizeX, T()->pTextSprite->SizeX + 8);
}

TEST_F(ZQUITEXT, TextureColoursTheLettersItCovers)
{
    // Only 4 pixels wide, so it covers columns 0 to 3 of the text and leaves the others alone.
    Picture("ui/tex.bmp", 4, 200, [](int, int) -> uint32_t { return 0x0000FF; });
    Command("0 t.FONTTEXTURE \"tex.bmp\"");
    Render();
    const ZQBITMAP* b = T()->pTextSprite->pBase->pBmp;
    // The loop indexes pData and pAlpha as plain rows of SizeX pixels, which needs an uncompressed
    // bitmap.
    ASSERT_FALSE(b->IsRunLength());
    int nCovered = 0, nUncovered = 0;
    for (int y = 0; y < b->SizeY; y++) {
        for (int x = 0; x < b->SizeX; x++) {
            // Pixels with zero alpha belong to no letter, so their colour does not count.
            if (!b->pAlpha[y * b->SizeX + x])
                continue;
            ZQPIXEL c = b->pData[y * b->SizeX + x];
            if (x < 4)
                nCovered += c == 0x001F;
            else
                nUncovered += c == 0xFFFF;
            if (x < 4)
                EXPECT_EQ(c, 0x001F);
            else
                EXPECT_EQ(c, 0xFFFF) << "letters the texture misses keep the text colour";
        }
    }
    // Without these two checks the loop would also pass if no letter pixel fell on one side of
    // column 4.
    EXPECT_GT(nCovered, 0);
    EXPECT_GT(nUncovered, 0);
}
