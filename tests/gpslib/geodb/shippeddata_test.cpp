// The colour files, styles, fonts and icon strips that the program folder ships load and
// serve every name the program and the styles ask for, by day and by night.
#include "gpslib/geodb/geodb.h"

#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"
#include "tests/tools/programfolder.h"

#include <gtest/gtest.h>

namespace
{

// The hook is a plain function pointer with no place for state of its own, so its count lives
// here. SetUp sets it back to zero for each test, and the last check of the test reads it.
int nBoxes = 0;
// Answers 1 at once instead of showing a box, so a warning raised while loading neither stops the
// test to wait for a user nor goes unnoticed.
int CountBox(const char16_t*, const char16_t*, UINT)
{
    nBoxes++;
    return 1;
}

// Builds the global objects that the test's loading runs on around each test: file system, stocks,
// fonts, program state and the system settings, in that order.
class SHIPPEDDATA : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQLendProgramFolder(ZQ_APP_DIR, "shippeddata");
        // The count is cleared and the hook set before the first global is created, so a box
        // raised during the set-up counts against the test too.
        nBoxes = 0;
        ZQOSSetMessageBoxHook(CountBox);
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        ZQTTFInit();
        theState = new APPSTATE;
        theSysIni = new ZQINIREAD;
        theSysIni->LoadA("sys.txt");
    }
    // Takes everything down in the reverse order of SetUp and clears each global pointer after its
    // delete, so that no stale object is left for a later test. The hook goes last, which keeps
    // boxes raised by the destructors from being shown.
    void TearDown() override
    {
        delete theSysIni;
        theSysIni = nullptr;
        delete theState;
        theState = nullptr;
        ZQTTFDone();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQOSSetMessageBoxHook(nullptr);
    }
};

// Every name a style uses is served by the set.
void ExpectStyleServed(const VISUALCONFIG* pStyle, COLORPROFILE* pSet, const char* szWhich)
{
    // A look whose key is 0 names no colour and is skipped. Any other key must have led to a
    // colour, since 0 is taken here as not found.
    for (int z = 0; z < pStyle->lZoomStyles.GetCount(); z++) {
        const valuelistof<ROADLOOK>& lLooks = pStyle->lZoomStyles[z]->lLooks;
        for (int i = 0; i < lLooks.GetCount(); i++) {
            if (lLooks[i].nColorKey) {
                EXPECT_NE(lLooks[i].nColor, 0) << szWhich << " key " << char(lLooks[i].nColorKey);
            }
        }
    }
    // A shape style's colour attribute is its tile of the fill texture: a tile beyond the
    // picture fills nothing, so with texture fill on the area would vanish.
    const ZQSPRITE* pTexture = pSet->GetIconList("__shape_texture");
    // A failed ASSERT leaves only this helper, not the test that called it: the remaining styles
    // of this set go unchecked, but the caller goes on with the next set.
    ASSERT_NE(pTexture, nullptr) << szWhich;
    ASSERT_TRUE(pTexture->pBase && pTexture->pBase->pBmp) << szWhich;
    const ZQBITMAP* pTiles = pTexture->pBase->pBmp;
    EXPECT_EQ(pTiles->SizeX, 32) << szWhich;
    // A tile is 32 by 32 pixels, which is 1024, and the picture is one tile wide. A picture of 32
    // by 256 therefore holds 8 tiles, numbered 0 to 7.
    const int nTiles = pTiles->SizeX * pTiles->SizeY / 1024;
    for (int i = 0; i < pStyle->lShapeStyles.GetCount(); i++) {
        const SHAPESTYLE* s = pStyle->lShapeStyles[i];
        EXPECT_TRUE(pSet->HasColor(s->sColor.c_str())) << szWhich << " " << s->sColor;
        EXPECT_TRUE(s->bHasBorder) << szWhich << " " << s->sColor;
        EXPECT_LT(s->nColorAttribute, nTiles) << szWhich << " " << s->sColor;
        // EXPECT_LT above reports a tile number that is too high but does not stop, so this test
        // keeps the pixel loop from reading past the picture.
        if (s->nColorAttribute < nTiles) {
            // The tile is drawn in the area's own colour (give or take its motif).
            const ZQPIXEL* p = pTiles->pData + size_t(s->nColorAttribute) * 1024;
            // With one tile per row the pixels of a tile are contiguous: tile 2 starts at pixel
            // 2048 and ends before 3072.
            int nSame = 0;
            for (int t = 0; t < 1024; t++)
                nSame += p[t] == s->nColor;
            // More than half of the tile must match exactly, so 513 equal pixels pass and 512
            // fail. The rest is left to the motif.
            EXPECT_GT(nSame, 512) << szWhich << " " << s->sColor;
        }
    }
    // Colours are looked up by name in the set, while the font here and the icons below are
    // pointers that must already be resolved in the style.
    for (int i = 0; i < pStyle->lRoadLabelStyles.GetCount(); i++) {
        const ROADLABELSTYLE* s = pStyle->lRoadLabelStyles[i];
        EXPECT_TRUE(pSet->HasColor(s->sColor.c_str())) << szWhich << " " << s->sColor;
        EXPECT_TRUE(pSet->HasColor(s->sShieldColor.c_str())) << szWhich << " " << s->sShieldColor;
        EXPECT_TRUE(pSet->HasColor(s->sShieldExtColor.c_str())) << szWhich;
        EXPECT_NE(s->pFont, nullptr) << szWhich << " " << s->sFont;
    }
    for (int i = 0; i < pStyle->lPoiLabelStyles.GetCount(); i++) {
        const POILABELSTYLE* s = pStyle->lPoiLabelStyles[i];
        EXPECT_TRUE(pSet->HasColor(s->sColor.c_str())) << szWhich << " " << s->sColor;
        EXPECT_NE(s->pIcons, nullptr) << szWhich << " " << s->sIconList;
    }
}

} // namespace

TEST_F(SHIPPEDDATA, ColourFilesAndStylesServeEveryNameByDayAndNight)
{
    GEODB db;
    db.ColorConfig.LoadProfiles();
    db.LoadLevelStyles();
    ASSERT_NE(db.ColorConfig.pCurrent, nullptr);
    EXPECT_EQ(db.ColorConfig.pCurrent->sName, "Default");
    for (const VISUALCONFIG* pStyle : {db.pDefaultStyle, db.pOverviewStyle}) {
        EXPECT_GT(pStyle->lZoomStyles.GetCount(), 0);
        EXPECT_GT(pStyle->lLabelSets.GetCount(), 0);
        // Together with the four names looked up below, the count makes sure that no further shape
        // style has slipped in.
        EXPECT_EQ(pStyle->lShapeStyles.GetCount(), 4);
        EXPECT_GT(pStyle->nMaxZoom, 0);
        // The smallest scale and a very large one must both find a style, so neither end of the
        // range is left without a look.
        EXPECT_NE(pStyle->FindZoomStyle(0), nullptr);
        EXPECT_NE(pStyle->FindZoomStyle(1000000), nullptr);
        for (const char* szZone : {"water", "forest", "builtup", "country"})
            EXPECT_EQ(pStyle->FindShapeStyle(szZone)->sName, szZone);
    }
    // The active set is fetched again after each switch, as the day set must not be checked twice.
    // The database stays in night mode after the loop.
    for (int bNight = 0; bNight <= 1; bNight++) {
        db.SetNightMode(bNight);
        COLORPROFILE* pSet = db.ColorConfig.pActive;
        const char* szWhich = bNight ? "night" : "day";
        for (const char* szColor : aszProfileColorNames)
            EXPECT_TRUE(pSet->HasColor(szColor)) << szWhich << " " << szColor;
        EXPECT_NE(pSet->GetColorByKey('0'), 0) << szWhich;
        for (const char* szIcon : aszProfileIconNames)
            EXPECT_NE(pSet->GetIconList(szIcon), nullptr) << szWhich << " " << szIcon;
        EXPECT_NE(pSet->GetFont(pSet->sUserPoiFont.c_str()), nullptr);
        EXPECT_GT(pSet->lTrackColors.GetCount(), 0) << szWhich;
        ExpectStyleServed(db.pDefaultStyle, pSet, szWhich);
        ExpectStyleServed(db.pOverviewStyle, pSet, szWhich);
    }
    // The wider bands draw as wireframe: a town's (300 m to 3 km) every road as an outlined
    // band ("D"), the ones beyond as thin lines ("A"); the closest stays a road-polygon band.
    struct BAND {
        int32_t nScale;
        // The code is compared for wireframe bands only, so the 0 in the first row is never looked
        // at.
        BYTE nDraw, nCode;
    } aBands[] = {{100, RENDER_MIXED_NOLEVEL, 0},
                  {400, RENDER_WIREFRAME, DRAW_D},
                  {2000, RENDER_WIREFRAME, DRAW_D},
                  {20000, RENDER_WIREFRAME, DRAW_AUTO}};
    for (const BAND& b : aBands) {
        const ZOOMSTYLE* pZoom = db.pDefaultStyle->FindZoomStyle(b.nScale);
        ASSERT_NE(pZoom, nullptr) << b.nScale;
        EXPECT_EQ(pZoom->nDraw, b.nDraw) << b.nScale;
        // The test of the draw mode sits in the loop condition, so a band that is not wireframe
        // skips the whole table. A class may be left undrawn, but what is drawn must use the
        // band's one code.
        for (int k = 0; b.nDraw == RENDER_WIREFRAME && k < STYLE_CLASSES; k++)
            for (int f = 0; f < NUM_FOWS; f++) {
                BYTE nCode = pZoom->GetDrawCode(k, f);
                EXPECT_TRUE(nCode == DRAW_NONE || nCode == b.nCode) << b.nScale;
            }
    }
    // POI entries take their numbers from the POI type table.
    bool bFoodGroup = false;
    for (int i = 0; i < db.pDefaultStyle->lPoiLabelStyles.GetCount(); i++) {
        const POILABELSTYLE* s = db.pDefaultStyle->lPoiLabelStyles[i];
        // One entry with group 2 and subgroup -1 is enough, the -1 standing for the star in the
        // name, that is, for the whole group.
        bFoodGroup |= s->nGroup == 2 && s->nSubgroup == -1;
    }
    EXPECT_TRUE(bFoodGroup) << "\"Food and Drink.*\"";
    // If both sets held the same water colour, the night round above could pass on day data.
    EXPECT_NE(db.ColorConfig.pCurrent->Day.GetColor("water"),
              db.ColorConfig.pCurrent->Night.GetColor("water"));
    EXPECT_EQ(nBoxes, 0) << "no warning and no fatal report";
}
