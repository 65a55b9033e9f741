// The demo's landmark: the shipped model list puts the castle model (drawn by our own writer at
// build time) on Schloss Vaduz, and the 3D map view shows its texture where the castle lies.
#include "gpslib/geodb/geodb.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/modelrenderer.h"
#include "lumora/modules/zq3d/model/3d/zq3dmesh.h"
#include "tests/tools/mapviewhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

namespace
{

// The centre of the castle's outline in the extract.
const int32_t CASTLE_X = 79896005, CASTLE_Y = 395435393;

struct SEEN {
    std::vector<ZQPIXEL> aPaint;
    int cx = 0, cy = 0; // where the castle lies on the screen
    size_t nModels = 0;
};

// A 3D frame looking north at the castle from the south, at 1:200 on the large screen.
SEEN LookAtTheCastle(bool bModels)
{
    MAPVIEWHOST host;
    host.bModels = bModels;
    SEEN seen;
    if (!host.Start(ZQ_APP_DIR, ZQ_DEMO_MAP, 480, 272)) {
        ADD_FAILURE() << "the host did not start";
        return seen;
    }
    theGeoDB->SetNightMode(0);
    ZQMAPLAYER* pMap = host.pMap;
    pMap->SetViewMode(MAPVIEW_3D);
    pMap->gcCenter.Set(CASTLE_X, CASTLE_Y);
    pMap->SetRotation(0, 0);
    pMap->SetZoom(200, 0, 0);
    pMap->UpdateView();
    pMap->Refresh(0);
    host.Paint();
    seen.aPaint = host.Paint();
    if (const char* szDump = getenv(bModels ? "ZQ_DUMP_FRAME" : "ZQ_DUMP_FRAME_BARE"))
        WriteMapPaintBmp(szDump, seen.aPaint, 480, 272); // a look at the frame, by hand
    int x = 0, y = 0;
    pMap->GeoToScreen(&x, &y, CASTLE_X, CASTLE_Y);
    seen.cx = x;
    seen.cy = y;
    if (auto* p = dynamic_cast<MODEL3DRENDERER*>(pMap->apRenderers[RENDERER_MODEL3D]))
        seen.nModels = p->lTempModels.size();
    return seen;
}

} // namespace

TEST(LANDMARK, TheCastleShowsItsTextureWhereItStands)
{
    SEEN with = LookAtTheCastle(true);
    SEEN without = LookAtTheCastle(false);
    ASSERT_EQ(with.nModels, 1u);
    EXPECT_EQ(without.nModels, 0u);
    ASSERT_EQ(with.aPaint.size(), without.aPaint.size());
    ASSERT_FALSE(with.aPaint.empty());
    // The castle's texture colours, as the loader makes them at the neutral settings.
    std::set<ZQPIXEL> aTexture;
    for (const auto& c : {std::array<int, 3>{96, 88, 80},
                          {196, 188, 170},
                          {176, 168, 150},
                          {214, 206, 188},
                          {160, 150, 136}})
        aTexture.insert(G3DPaletteColor(c[0], c[1], c[2]));
    auto TextureTexels = [&](const SEEN& s) {
        int n = 0;
        for (int y = std::max(0, s.cy - 60); y < std::min(272, s.cy + 20); y++)
            for (int x = std::max(0, s.cx - 60); x < std::min(480, s.cx + 60); x++)
                n += aTexture.count(s.aPaint[size_t(y) * 480 + x]) ? 1 : 0;
        return n;
    };
    EXPECT_GT(TextureTexels(with), 200) << "around " << with.cx << "," << with.cy;
    EXPECT_LT(TextureTexels(without), 20);
    // Far from the castle, along the top row, both frames agree.
    for (int x = 0; x < 480; x += 7)
        EXPECT_EQ(with.aPaint[size_t(x)], without.aPaint[size_t(x)]) << x;
}
