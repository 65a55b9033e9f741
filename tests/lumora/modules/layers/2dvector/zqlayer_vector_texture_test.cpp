/*
 * Fills layer paths from a pattern sprite and reads single canvas pixels back, first in the
 * anti-aliased texture mode, then in the polyline mode. Each bitmap pixel holds a value of its
 * own, so what is read back names the texel it came from. Tiles are 32 x 32 blocks stacked down
 * the bitmap, and the last argument of the fill picks one.
 */
#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "tests/lumora/modules/layers/2dvector/raster_fixture.h"

#include <gtest/gtest.h>

TEST(ZQVECTORLAYER, TextureTilesComeFromThePatternSprite)
{
    VECTORFIXTURE f(40, 40);
    ZQBITMAP* pBmp = ZQBITMAP::Create(32, 64, false);
    ASSERT_TRUE(pBmp);
    for (int i = 0; i < 32 * 64; i++)
        pBmp->pData[i] = ZQPIXEL(i);
    ZQSPRITEBASE base;
    base.pBmp = pBmp;
    ZQSPRITE sprite;
    sprite.pBase = &base;
    f.layer.pPatternSprite = &sprite;
    f.layer.nPatternOriginX = 5;
    f.layer.nPatternOriginY = 3;
    f.layer.SetFillMode(ZQFILLMODE_TEXTURE_AA);
    f.layer.NewPath();
    f.layer.MoveTo(0, 0);
    f.layer.LineTo(40, 0);
    f.layer.LineTo(40, 40);
    f.layer.LineTo(0, 40);
    f.layer.Fill(0, 0, 0, 255, 1);
    // Tile 1 begins at index 32 * 32 = 1024. Pixel (7, 4) is two right of and one below the origin
    // (5, 3), hence 1058.
    EXPECT_EQ(f.canvas.At(5, 3), 1024) << "texel (0, 0) of tile 1";
    EXPECT_EQ(f.canvas.At(7, 4), 1024 + 32 + 2);

    // A tile beyond the bitmap draws nothing.
    f.layer.NewPath();
    f.layer.MoveTo(0, 0);
    f.layer.LineTo(40, 0);
    f.layer.LineTo(40, 40);
    // Tile 2 would start at row 64, just past the bitmap's last row.
    f.layer.Fill(0, 0, 0, 255, 2);
    EXPECT_EQ(f.canvas.At(5, 3), 1024);
    EXPECT_TRUE(f.canvas.GuardsIntact());
    sprite.pBase = nullptr;
    base.pBmp = nullptr;
    delete pBmp;
}

TEST(ZQVECTORLAYER, PolylineTextureFillUsesTheSpriteTile)
{
    VECTORFIXTURE f(40, 20);
    ZQBITMAP* pBmp = ZQBITMAP::Create(32, 32, false);
    ASSERT_TRUE(pBmp);
    for (int i = 0; i < 32 * 32; i++)
        pBmp->pData[i] = ZQPIXEL(0x4000 + i);
    ZQSPRITEBASE base;
    base.pBmp = pBmp;
    ZQSPRITE sprite;
    sprite.pBase = &base;
    f.layer.pPatternSprite = &sprite;
    ZQSetSpanTextureOrigin(0, 0);
    f.layer.SetFillMode(ZQFILLMODE_POLYLINE | ZQSPANFILL_PATTERN);
    f.layer.NewPath();
    f.layer.MoveTo(0, 0);
    f.layer.LineTo(39, 0);
    f.layer.LineTo(39, 19);
    f.layer.LineTo(0, 19);
    f.layer.Fill(0, 0, 0, 255, 0);
    // Column 33 wraps to texel column 1, in row 2.
    EXPECT_EQ(f.canvas.At(33, 2), 0x4000 + 2 * 32 + 1);
    f.layer.NewPath();
    f.layer.MoveTo(0, 0);
    f.layer.LineTo(39, 0);
    f.layer.LineTo(39, 19);
    f.layer.Fill(0x00, 0x00, 0xFF, 255, ZQTEXTURE_NONE); // texture 255: the solid routine
    EXPECT_EQ(f.canvas.At(38, 2), 0x001F);
    // The span texture outlasts the layer, so it is cleared before the bitmap's pixels are
    // deleted.
    ZQSetSpanTexture(nullptr);
    sprite.pBase = nullptr;
    base.pBmp = nullptr;
    delete pBmp;
}
